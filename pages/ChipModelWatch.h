// Tells a page, on its own thread, that the chip model (chip::Journal())
// moved: a write, a read, a reset, a re-plug or an interrupt, from whichever
// thread noted it. A burst of changes before the page's turn comes is told
// once. The pages redraw from it instead of asking the model every tick, so a
// window that nobody uses does not wake up.
#pragma once

#include <QObject>
#include <cstdint>

class ChipModelWatch final : public QObject {
  Q_OBJECT
 public:
  explicit ChipModelWatch(QObject* parent);
  ~ChipModelWatch() override;
  ChipModelWatch(const ChipModelWatch&) = delete;
  ChipModelWatch& operator=(const ChipModelWatch&) = delete;

 signals:
  void Changed();

 private:
  std::uint64_t m_listener = 0;
};
