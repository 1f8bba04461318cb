#include "platform/qt/QueuedWake.h"

#include <mutex>

namespace platform {

// What a waker holds: it may be called on another thread while the object
// goes, so it reaches the object only under this lock.
struct QueuedWake::Shared {
  std::mutex mutex;
  QueuedWake* wake = nullptr;
  bool queued = false;
};

QueuedWake::QueuedWake(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->wake = this;
}

QueuedWake::~QueuedWake() {
  std::lock_guard lock(m_shared->mutex);
  m_shared->wake = nullptr;
}

std::function<void()> QueuedWake::Waker() const {
  return [shared = m_shared] {
    std::lock_guard lock(shared->mutex);
    if (!shared->wake || shared->queued) return;
    shared->queued = true;
    // Queued even on the object's own thread: never in the middle of the
    // handler that woke it. A call still queued when the object is deleted
    // is dropped with it.
    QueuedWake* wake = shared->wake;
    QMetaObject::invokeMethod(
        wake,
        [wake, shared] {
          {
            std::lock_guard inner(shared->mutex);
            shared->queued = false;
          }
          emit wake->Woken();
        },
        Qt::QueuedConnection);
  };
}

}  // namespace platform
