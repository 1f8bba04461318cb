// A wake-up that any thread may give and that arrives on the object's own
// thread as the signal Woken(), after the handler that gave it is through.
// Wakes given before the object's turn comes arrive once. A worker that
// outlives the object may still call the waker: it then does nothing.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace platform {

class QueuedWake final : public QObject {
  Q_OBJECT
 public:
  explicit QueuedWake(QObject* parent);
  ~QueuedWake() override;
  QueuedWake(const QueuedWake&) = delete;
  QueuedWake& operator=(const QueuedWake&) = delete;

  // Safe to copy to and call from any thread, also after the object is gone.
  std::function<void()> Waker() const;

 signals:
  void Woken();

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};

}  // namespace platform
