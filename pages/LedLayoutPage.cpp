#include "pages/LedLayoutPage.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

#include "pages/BoardGlobals.h"
#include "pages/ChipModelWatch.h"
#include "chip/PinLevels.h"
#include "chip/RegisterJournal.h"
#include "chip/RegisterMap.h"
#include "resources/dialogs/LedLayoutDialog.h"
#include "ui/CMyRoundButton.h"
#include "ui/CMyStaticFont.h"
#include "ui/ControlFactory.h"
#include "ui/PagePainting.h"
#include "ui/Scaling.h"

using namespace dialogs;

namespace {

const QString kTipSelectOnly = QStringLiteral("Select only this LED");
const QString kTipRemove = QStringLiteral("Remove this LED from Selected LED(s)");
// The closing parenthesis is the full-width one.
const QString kTipAdd = QString::fromUtf8("Add this LED to Selected LED(s\xEF\xBC\x89");

const QColor kKeyCapGrey(200, 200, 200);
// A pin's level under it: high in the status line's teal, a little darker to
// read as text; low in the page's grey.
const QColor kLevelHighColour(0, 130, 150);
const QColor kLevelLowColour(110, 110, 110);

// Row heights of the cells, in pixels of the page; not scaled.
constexpr int kFirstRowY = 150;
constexpr int kSecondRowY = 250;
constexpr int kRowOffsetX = 30;

// The two hint lines under the cells: "Hold Ctrl …" and "Hold Shift …".
constexpr int kHintIds[] = {IDC_HINT_HOLD_CTRL, IDC_KEY_CTRL, IDC_HINT_CLONE, IDC_HINT_HOLD_SHIFT, IDC_KEY_SHIFT, IDC_HINT_MULTI};

int Trunc(double v) { return static_cast<int>(v); }

bool ShiftOnly(Qt::KeyboardModifiers m) { return (m & Qt::ShiftModifier) && !(m & Qt::ControlModifier); }
bool CtrlOnly(Qt::KeyboardModifiers m) { return (m & Qt::ControlModifier) && !(m & Qt::ShiftModifier); }

}  // namespace

CRound_LED_Layout::CRound_LED_Layout(QWidget* parent, BoardState& board) : CPage(parent), BoardStateRef(board) {
  BuildStandardDialog(this, kLedLayoutDialog);
  for (int i = 0; i < kLedButtonCount; ++i) {
    m_leds[static_cast<std::size_t>(i)] = platform::Control<CMyRoundButton>(this, LedButtonId(i));
    CMyRoundButton* b = m_leds[static_cast<std::size_t>(i)];
    b->setMouseTracking(true);  // the Shift/Ctrl look follows the pointer
    b->setFocusPolicy(Qt::NoFocus);
    b->installEventFilter(this);
  }
  m_caption = platform::Control<CMyStaticFont>(this, IDC_LAYOUT_CAPTION);
  setMouseTracking(true);
  installEventFilter(this);
  // The glow of each LED and the levels under the pins follow the chip model
  // when it moves, not at a tick.
  connect(new ChipModelWatch(this), &ChipModelWatch::Changed, this, &CRound_LED_Layout::ShowChipModel);
}

CRound_LED_Layout::~CRound_LED_Layout() {
  if (Board().g_pLayoutPage == this) {
    Board().g_pLayoutPage = nullptr;
    Board().g_currentBrightness.SetListener({});
  }
}

bool CRound_LED_Layout::TickHasWork() const {
  return Board().g_bClickPending || Board().g_currentColor != Board().g_lastColor || Board().g_currentBrightness != Board().g_lastBrightness;
}

void CRound_LED_Layout::WakeTick() {
  // An armed tick keeps its phase: waking it again must not put it off.
  if (!Timers().IsTimerArmed(kTickTimer)) SetTimer(kTickTimer, kTickPeriodMs);
}

void CRound_LED_Layout::QueueTick() {
  if (m_tickQueued) return;
  m_tickQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_tickQueued = false;
        OnTimer(kTickTimer);
      },
      Qt::QueuedConnection);
}

CMyRoundButton* CRound_LED_Layout::LedButton(int led) const {
  return led >= 0 && led < kLedButtonCount ? m_leds[static_cast<std::size_t>(led)] : nullptr;
}

void CRound_LED_Layout::InitDialog() {
  m_caption->SetCtrlFont(21, 8, 400, QStringLiteral("Arial"));
  for (int id : {IDC_HINT_HOLD_CTRL, IDC_HINT_HOLD_SHIFT, IDC_HINT_CLONE, IDC_HINT_MULTI})
    platform::Control<CMyStaticFont>(this, id)->SetCtrlFont(19, 7, 400, QStringLiteral("Arial"));
  for (int id : {IDC_KEY_CTRL, IDC_KEY_SHIFT}) {
    auto* cap = platform::Control<CMyStaticFont>(this, id);
    cap->SetCtrlFont(19, 8, 400, QStringLiteral("Arial"));
    cap->SetCtrlBkColor(kKeyCapGrey);
  }

  Board().g_selectionList.fill(0);
  Board().g_selectedLed = 0;
  Board().g_selectionList[0] = 0;
  Board().g_selectionCount = 1;

  for (int i = 0; i < Board().g_ledCount && i < kLedButtonCount; ++i) LedButton(i)->setToolTip(kTipSelectOnly);
  ShowLeds();
  ScaleLayout();
  SetTimer(kTickTimer, kTickPeriodMs);
  // A new dial value is handed on at once, not at the next tick. Queued:
  // whoever set it may be in the middle of its own work (this tick sets it
  // too, when a click picks another LED).
  Board().g_currentBrightness.SetListener([page = QPointer<CRound_LED_Layout>(this)] {
    if (page) page->QueueTick();
  });
}

QRect CRound_LED_Layout::LedRect(int led, int count, int width) {
  if (count == 16) {
    const int d = width / 9;
    const int s = Trunc(60 * g_scaleX);
    return led <= 7 ? QRect((led + 1) * d - kRowOffsetX, kFirstRowY, s, s)
                    : QRect((led - 7) * d - kRowOffsetX, kSecondRowY, s, s);
  }
  if (count == 10) {
    const int d = width / 11;
    const int s = Trunc(50 * g_scaleX);
    return QRect((led + 1) * d - kRowOffsetX, kFirstRowY, s, s);
  }
  const int d = width / (std::max(count, 0) + 1);
  const int s = Trunc(60 * g_scaleX);
  return QRect((led + 1) * d - kRowOffsetX, kFirstRowY, s, s);
}

void CRound_LED_Layout::PlaceLeds() {
  const int count = std::clamp(Board().g_ledCount, 0, kLedButtonCount);
  for (int i = 0; i < count; ++i) LedButton(i)->setGeometry(LedRect(i, count, width()));
  PlaceHints(count);
}

void CRound_LED_Layout::MoveHints(int dy) {
  if (dy == 0) return;
  for (int id : kHintIds) {
    QWidget* hint = platform::FindControl(this, id);
    hint->move(hint->x(), hint->y() + dy);
  }
}

void CRound_LED_Layout::PlaceHints(int count) {
  MoveHints(-m_hintShift);
  m_hintShift = 0;
  if (count != 16) return;
  QRect hints;
  for (int id : kHintIds) hints = hints.united(platform::FindControl(this, id)->geometry());
  const QRect lastRow = LedRect(8, count, width());
  if (hints.top() > lastRow.bottom() || hints.bottom() < kFirstRowY) return;  // clear of both rows
  const int gap = std::max(2, Trunc(6 * g_scaleY));
  if (lastRow.bottom() + gap + hints.height() <= height()) {
    m_hintShift = lastRow.bottom() + gap - hints.top();
  } else {
    // Between the caption and the first row.
    m_hintShift = m_caption->geometry().bottom() + gap - hints.top();
  }
  MoveHints(m_hintShift);
}

void CRound_LED_Layout::ShowLeds() {
  const int count = std::clamp(Board().g_ledCount, 0, kLedButtonCount);
  for (int i = 0; i < kLedButtonCount; ++i) LedButton(i)->setVisible(i < count);
  PlaceLeds();
  update();
  WakeTick();  // the glows of the LEDs now shown
}

void CRound_LED_Layout::RefreshLeds() {
  const int count = std::clamp(Board().g_ledCount, 0, kLedButtonCount);
  for (int i = 0; i < count; ++i) {
    LedButton(i)->SetSelected(false);
    LedButton(i)->SetButtonColor(Board().g_ledColors[static_cast<std::size_t>(i)]);
  }
}

void CRound_LED_Layout::RefreshLedsMarkSelected() {
  RefreshLeds();
  MarkLed(Board().g_selectedLed);
}

void CRound_LED_Layout::MarkLed(int led) {
  if (CMyRoundButton* b = LedButton(led)) {
    b->SetSelected(true);
    b->SetButtonColor(Board().g_ledColors[static_cast<std::size_t>(led)]);
  }
}

void CRound_LED_Layout::RelayoutPage() { ScaleLayout(); }

void CRound_LED_Layout::ScaleLayout() {
  // The hints are scaled from where the dialog puts them, and placed again
  // once the page has its new size.
  MoveHints(-m_hintShift);
  m_hintShift = 0;
  m_scaling = true;
  ScaleDialogLayout(this, g_ratioX, g_ratioY, false);
  m_scaling = false;
  PlaceLeds();
}

void CRound_LED_Layout::SetGpioMode(bool gpio) {
  m_gpioMode = gpio;
  m_caption->setText(gpio ? QStringLiteral("Select a Port to configure")
                          : QStringLiteral("Select an LED light to configure"));
  for (int id : kHintIds) platform::FindControl(this, id)->setVisible(!gpio);
  WakeTick();  // glows in LED mode, levels in GPIO mode
}

int CRound_LED_Layout::LedAt(const QPoint& pagePos) const {
  const int count = std::clamp(Board().g_ledCount, 0, kLedButtonCount);
  for (int i = 0; i < count; ++i)
    if (LedButton(i)->isVisible() && LedButton(i)->geometry().contains(pagePos)) return i;
  return -1;
}

bool CRound_LED_Layout::InSelection(int led) const {
  const int n = std::clamp(Board().g_selectionCount, 0, static_cast<int>(Board().g_selectionList.size()));
  return std::find(Board().g_selectionList.begin(), Board().g_selectionList.begin() + n, static_cast<std::uint8_t>(led)) !=
         Board().g_selectionList.begin() + n;
}

QString CRound_LED_Layout::LedToolTip(int led) const {
  const CMyRoundButton* b = LedButton(led);
  return b ? b->toolTip() : QString();
}

void CRound_LED_Layout::SetAllToolTips(const QString& text) {
  const int count = std::clamp(Board().g_ledCount, 0, kLedButtonCount);
  for (int i = 0; i < count; ++i) LedButton(i)->setToolTip(text);
}

void CRound_LED_Layout::SetPageCursor(const QCursor& cursor) {
  // The cell under the pointer shows it; the page keeps it as its own, the
  // way a window class cursor stays until it is replaced.
  setCursor(cursor);
  const int count = std::clamp(Board().g_ledCount, 0, kLedButtonCount);
  for (int i = 0; i < count; ++i) LedButton(i)->setCursor(cursor);
}

void CRound_LED_Layout::OnPointerOverLed(Qt::KeyboardModifiers modifiers) {
  if (ShiftOnly(modifiers)) {
    const int n = std::clamp(Board().g_selectionCount, 0, static_cast<int>(Board().g_selectionList.size()));
    for (int i = 0; i < n; ++i)
      if (CMyRoundButton* b = LedButton(Board().g_selectionList[static_cast<std::size_t>(i)])) b->setToolTip(kTipRemove);
    if (!Board().g_bMultiSelectMode) {
      Board().g_bMultiSelectMode = 1;
      SetAllToolTips(kTipAdd);
    }
  } else if (Board().g_bMultiSelectMode) {
    Board().g_bMultiSelectMode = 0;
    SetAllToolTips(kTipSelectOnly);
  }
  if (CtrlOnly(modifiers)) {
    Board().g_bCloneMode = 1;
    SetPageCursor(CopyCursor());
  } else {
    Board().g_bCloneMode = 0;
    SetPageCursor(QCursor(Qt::PointingHandCursor));
  }
}

void CRound_LED_Layout::OnPointerAway() { SetPageCursor(QCursor(Qt::ArrowCursor)); }

bool CRound_LED_Layout::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || (widget != this && widget->parentWidget() != this)) return CPage::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return true;
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint pagePos = widget == this ? me->position().toPoint() : widget->mapToParent(me->position().toPoint());
      const int led = LedAt(pagePos);
      if (led < 0) {
        if (event->type() == QEvent::MouseMove) OnPointerAway();
        break;
      }
      // The keys held decide what a click does; read them at the click too,
      // so that pressing Shift or Ctrl without moving the pointer counts.
      OnPointerOverLed(me->modifiers());
      if (event->type() != QEvent::MouseMove && me->button() == Qt::LeftButton) {
        Board().g_selectedLed = led;
        Board().g_bClickPending = 1;
        WakeTick();
      }
      return true;  // the cell itself never sees the click
    }
    case QEvent::MouseButtonRelease: {
      if (widget != this) return true;
      break;
    }
    default: break;
  }
  return CPage::eventFilter(watched, event);
}

void CRound_LED_Layout::OnTimer(std::uint32_t id) {
  if (id != kTickTimer) return;
  ShowChipModel();
  const int pendingBefore = Board().g_bBrightnessPending;
  const int count = std::clamp(Board().g_ledCount, 0, kLedButtonCount);
  const int listed = std::clamp(Board().g_selectionCount, 0, static_cast<int>(Board().g_selectionList.size()));
  auto forSelection = [&](auto&& apply) {
    if (Board().g_bMultiSelection) {
      for (int i = 0; i < listed; ++i) apply(static_cast<int>(Board().g_selectionList[static_cast<std::size_t>(i)]));
    } else {
      apply(Board().g_selectedLed);
    }
  };

  // 1. A new colour for the selection.
  if (Board().g_currentColor != Board().g_lastColor) {
    if (m_bActive) {
      forSelection([&](int led) {
        if (led < 0 || led >= kMaxLeds) return;
        Board().g_ledColors[static_cast<std::size_t>(led)] = Board().g_currentColor;
        if (Board().g_bMultiSelection) MarkLed(led);
      });
      if (!Board().g_bMultiSelection) RefreshLedsMarkSelected();
    }
    Board().g_lastColor = Board().g_currentColor;
    Board().g_bBrightnessPending = 1;
  }

  // 2. A new dial value for the selection.
  if (Board().g_currentBrightness != Board().g_lastBrightness) {
    forSelection([&](int led) {
      if (led >= 0 && led < kMaxLeds) Board().g_ledBrightness[static_cast<std::size_t>(led)] = Board().g_currentBrightness;
    });
    Board().g_lastBrightness = Board().g_currentBrightness;
    Board().g_bBrightnessPending = 1;
  }

  // 3. A click.
  const bool clickTaken = Board().g_bClickPending;
  if (Board().g_bClickPending) {
    // The LEDs' values as the chip holds them when someone else set them:
    // the dial shows and the copy takes the chip's.
    TakeChipBrightness(Board());
    const int clicked = std::clamp(Board().g_selectedLed, 0, kMaxLeds - 1);
    if (Board().g_bCloneMode) {
      const auto anchor = static_cast<std::size_t>(std::clamp(Board().g_anchorLed, 0, kMaxLeds - 1));
      // A pin's colour in GPIO mode is its mark (high, interrupt disabled):
      // the pin's own setting, which a copy does not change.
      if (!m_gpioMode) Board().g_ledColors[static_cast<std::size_t>(clicked)] = Board().g_ledColors[anchor];
      Board().g_ledBrightness[static_cast<std::size_t>(clicked)] = Board().g_ledBrightness[anchor];
      Board().g_selectedLed = static_cast<int>(anchor);
    }
    if (Board().g_bMultiSelectMode) {
      const auto begin = Board().g_selectionList.begin();
      const auto end = begin + listed;
      const auto found = std::find(begin, end, static_cast<std::uint8_t>(Board().g_selectedLed));
      if (found != end) {
        if (CMyRoundButton* b = LedButton(Board().g_selectedLed)) {
          b->SetSelected(false);
          b->update();
        }
        std::copy(found + 1, end, found);
        Board().g_selectionCount = listed - 1;
      } else if (listed < static_cast<int>(Board().g_selectionList.size())) {
        Board().g_selectionList[static_cast<std::size_t>(listed)] = static_cast<std::uint8_t>(Board().g_selectedLed);
        Board().g_selectionCount = listed + 1;
      }
      for (int i = 0; i < Board().g_selectionCount; ++i) MarkLed(Board().g_selectionList[static_cast<std::size_t>(i)]);
      Board().g_bMultiSelection = 1;
    } else {
      const auto sel = static_cast<std::size_t>(std::clamp(Board().g_selectedLed, 0, kMaxLeds - 1));
      Board().g_currentColor = Board().g_ledColors[sel];
      Board().g_currentBrightness = Board().g_ledBrightness[sel];  // the dial follows
      RefreshLedsMarkSelected();
      std::fill_n(Board().g_selectionList.begin(), std::min<std::size_t>(static_cast<std::size_t>(count), Board().g_selectionList.size()), 0);
      Board().g_selectionList[0] = static_cast<std::uint8_t>(sel);
      Board().g_selectionCount = 1;
      Board().g_bMultiSelection = 0;
    }
    Board().g_anchorLed = Board().g_selectedLed;
    Board().g_bBrightnessPending = 1;
    Board().g_bClickPending = 0;
  }
  if (Board().g_bBrightnessPending && !pendingBefore) emit BrightnessPending();
  if (clickTaken) emit SelectionTaken();
  // Done: nothing waits to be handed on, so the tick rests until a click or
  // a new value wakes it. A plain click leaves the LED's colour for the next
  // tick, which therefore still comes.
  if (!TickHasWork()) KillTimer(kTickTimer);
}

void CRound_LED_Layout::resizeEvent(QResizeEvent* event) {
  CPage::resizeEvent(event);
  if (!m_scaling) PlaceLeds();
}

void CRound_LED_Layout::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintPlainBackground(this, painter);
  if (!m_gpioMode) return;
  painter.setRenderHint(QPainter::TextAntialiasing);
  const int count = std::clamp(Board().g_ledCount, 0, chip::kMaxPins);
  for (int i = 0; i < count; ++i) {
    const auto& level = m_levels[static_cast<std::size_t>(i)];
    if (!level || !LedButton(i)->isVisible()) continue;
    const QRect box = LevelRect(i);
    QFont font = ScaledFont(17, 7, *level ? 700 : 400);
    // The rows keep their places whatever the scale; the text fits the gap.
    if (font.pixelSize() > box.height()) font.setPixelSize(std::max(8, box.height()));
    painter.setFont(font);
    painter.setPen(*level ? kLevelHighColour : kLevelLowColour);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, LevelText(*level));
  }
}

QString CRound_LED_Layout::LevelText(bool high) { return high ? QStringLiteral("high") : QStringLiteral("low"); }

QRect CRound_LED_Layout::LevelRect(int pin) const {
  const QRect cell = LedButton(pin)->geometry();
  // Under the cell, as wide as the step between cells, down to the next row
  // (or as high as one line where nothing follows).
  const int bottom = pin <= 7 && Board().g_ledCount == 16 ? kSecondRowY - 1 : cell.bottom() + 1 + cell.height() / 2;
  return QRect(cell.center().x() - cell.width(), cell.bottom() + 1, 2 * cell.width(), std::max(1, bottom - cell.bottom()));
}

void CRound_LED_Layout::ShowChipModel() {
  const chip::RegisterJournal& journal = chip::Journal();
  const ModelSeen now{journal.Version(), m_gpioMode, Board().g_ledCount, Board().g_selectedBoardId};
  if (now == m_modelSeen) return;
  m_modelSeen = now;
  const int count = std::clamp(Board().g_ledCount, 0, chip::kMaxChipLeds);
  for (int i = 0; i < kLedButtonCount; ++i) {
    int glow = CMyRoundButton::kNoGlow;
    if (!m_gpioMode && i < count) {
      const auto value = journal.Known(static_cast<std::uint8_t>(chip::kRegBrightness + i));
      glow = value ? *value : CMyRoundButton::kGlowUnknown;
    }
    LedButton(i)->SetGlow(glow);
  }
  const chip::PinLevelArray levels =
      // Only levels that are current: a level read before the outputs, the
      // direction or the pins' mode changed (or an interrupt came) is gone.
      m_gpioMode ? chip::InputPinLevels(chip::CurrentPortValue(journal, chip::kRegPort0Input),
                                        chip::CurrentPortValue(journal, chip::kRegPort1Input),
                                        Board().g_ledCount, static_cast<std::uint8_t>(Board().g_selectedBoardId))
                 : chip::PinLevelArray{};
  if (levels != m_levels) {
    m_levels = levels;
    update();
  }
}

QCursor CRound_LED_Layout::CopyCursor() {
  // Cursor 119: the arrow with a small "+" box, 32 x 32, hot spot at the tip.
  static const QCursor cursor = [] {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 19);
    arrow.lineTo(5.5, 14.5);
    arrow.lineTo(9, 22);
    arrow.lineTo(12, 20.5);
    arrow.lineTo(8.5, 13.5);
    arrow.lineTo(14.5, 13.5);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    const QRectF box(15.5, 17.5, 12, 12);
    p.setBrush(Qt::white);
    p.drawRect(box);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(box.center().x(), box.top() + 3), QPointF(box.center().x(), box.bottom() - 3));
    p.drawLine(QPointF(box.left() + 3, box.center().y()), QPointF(box.right() - 3, box.center().y()));
    p.end();
    return QCursor(pm, 1, 1);
  }();
  return cursor;
}

chip::ChipClaims CRound_LED_Layout::Claims() const {
  chip::ChipClaims claims;
  const int count = std::clamp(Board().g_ledCount, 0, chip::kMaxChipLeds);
  for (int i = 0; i < count; ++i) {
    const int glow = LedButton(i)->Glow();
    if (glow == CMyRoundButton::kNoGlow) continue;
    claims.push_back({"glow of LED " + std::to_string(i), static_cast<std::uint8_t>(chip::kRegBrightness + i), 0xFF,
                      glow >= 0 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(glow)) : std::nullopt});
  }
  // The level under a pin speaks of its bit of an input port.
  for (int pin = 0; pin < count && pin < chip::kMaxPins; ++pin) {
    const auto bit = chip::InterruptDisableBit(pin, Board().g_selectedBoardId);
    const auto& level = m_levels[static_cast<std::size_t>(pin)];
    if (!bit || !level) continue;
    const auto mask = static_cast<std::uint8_t>(1u << bit->bit);
    claims.push_back({"level under pin " + std::to_string(pin),
                      static_cast<std::uint8_t>(bit->byte == 0 ? chip::kRegPort0Input : chip::kRegPort1Input), mask,
                      static_cast<std::uint8_t>(*level ? mask : 0)});
  }
  return claims;
}
