#include "pages/GpioPins.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

#include "pages/BoardGlobals.h"
#include "pages/LedLayoutPage.h"
#include "ui/CMyRoundButton.h"


namespace gpio {

void ColourPins(CRound_LED_Layout* drawing, std::span<const std::uint8_t, chip::kMaxPins> marks, Redraw redraw) {
  for (std::size_t i = 0; i < marks.size(); ++i)
    Board().g_ledColors[i] = marks[i] == 1 ? QColor::fromRgb(kMarkedPin) : QColor(0, 0, 0);
  if (!drawing) return;
  if (redraw == Redraw::kMarkSelected) {
    drawing->RefreshLedsMarkSelected();
    return;
  }
  const int count = std::clamp(Board().g_ledCount, 0, chip::kMaxPins);
  for (int i = 0; i < count; ++i)
    if (CMyRoundButton* pin = drawing->LedButton(i)) pin->SetButtonColor(Board().g_ledColors[static_cast<std::size_t>(i)]);
}

int SelectedPin() { return Board().g_selectedLed >= 0 && Board().g_selectedLed < chip::kMaxPins ? Board().g_selectedLed : -1; }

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
