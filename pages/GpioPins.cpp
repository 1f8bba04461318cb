#include "pages/GpioPins.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

#include "pages/BoardGlobals.h"
#include "pages/LedLayoutPage.h"
#include "ui/CMyRoundButton.h"


namespace gpio {

void ColourPins(BoardState& board, CRound_LED_Layout* drawing, std::span<const std::uint8_t, chip::kMaxPins> marks,
                Redraw redraw) {
  for (std::size_t i = 0; i < marks.size(); ++i)
    board.g_ledColors[i] = marks[i] == 1 ? QColor::fromRgb(kMarkedPin) : QColor(0, 0, 0);
  if (!drawing) return;
  if (redraw == Redraw::kMarkSelected) {
    drawing->RefreshLedsMarkSelected();
    return;
  }
  const int count = std::clamp(board.g_ledCount, 0, chip::kMaxPins);
  for (int i = 0; i < count; ++i)
    if (CMyRoundButton* pin = drawing->LedButton(i)) pin->SetButtonColor(board.g_ledColors[static_cast<std::size_t>(i)]);
}

int SelectedPin(const BoardState& board) { return board.g_selectedLed >= 0 && board.g_selectedLed < chip::kMaxPins ? board.g_selectedLed : -1; }

LeftPressWatcher::LeftPressWatcher(QWidget* watched, std::function<void()> pressed)
    : QObject(watched), m_pressed(std::move(pressed)) {
  watched->installEventFilter(this);
}

bool LeftPressWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      m_pressed)
    m_pressed();
  return QObject::eventFilter(watched, event);
}

}  // namespace gpio
