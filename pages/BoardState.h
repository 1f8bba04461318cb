// The lamp board as the windows see it: which board is selected and
// identified, the per-LED data, the LED layout's selection, the dial's value,
// the effect and GPIO pages' settings, and the pages that exist (null while
// they do not). One object per board: the program's application object owns
// the one its window shows, a test owns its own, so nothing of one board or
// test case is left for the next. The members keep the names the pages have
// always used for them.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "chip/RegisterMap.h"
#include "link/BoardIds.h"

class CPage;
class CRound;
class CRound_LED_Layout;
class CLamp_Effect_Play;

// Board selection on the LED board page.
inline constexpr std::uint8_t kBoardKindStart = 8;
inline constexpr std::uint8_t kBoardKindPage = kBoardKindRoundPage;  // once the page exists
inline constexpr std::uint8_t kBoardKindSelected = kBoardKindChosen;
inline constexpr std::uint8_t kNoBoardId = 2;  // matches no board
inline constexpr auto& kI2cAddresses = kChipAddresses;  // the address list, in the board table's order
inline constexpr int kMaxLeds = 36;

// The dial's value. Whoever sets it (the dial, a click on an LED, a loaded
// setup) wakes the layout page at once instead of leaving it to a tick, so a
// new value is on its way to the chip without waiting.
class DialValue {
 public:
  DialValue(std::uint8_t value) : value_(value) {}
  DialValue(const DialValue&) = delete;
  DialValue& operator=(const DialValue& other) { return *this = other.value_; }
  DialValue& operator=(std::uint8_t value) {
    value_ = value;
    if (listener_) listener_();
    return *this;
  }
  operator std::uint8_t() const { return value_; }
  // Told after every assignment (the layout page listens).
  void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  std::uint8_t value_;
  std::function<void()> listener_;
};

struct BoardState {
  BoardState();
  BoardState(const BoardState&) = delete;
  BoardState& operator=(const BoardState&) = delete;

  // Board selection.
  std::uint8_t g_boardKind = kBoardKindStart;
  std::uint8_t g_selectedBoardId = kNoBoardId;
  int g_i2cAddressIndex = 3;
  // Number of LEDs (pins) of the selected board; the six-LED layout until a
  // board says otherwise.
  int g_ledCount = 6;

  // Per-LED data shared by the LED board page, the layout and the dial.
  std::array<std::uint8_t, kMaxLeds> g_ledBrightness{};  // as edited
  std::array<std::uint8_t, 32> g_ledBrightnessSent{};    // as written to the chip
  std::array<QColor, kMaxLeds> g_ledColors{};
  int g_bBrightnessPending = 1;

  // Selection on the LED layout page. The current LED is the one clicked last
  // (or the source of a Ctrl-click copy); the list holds a Shift-built
  // selection; the dial's value and the colour go to the selection.
  int g_selectedLed = 0;
  std::array<std::uint8_t, 100> g_selectionList{};
  int g_selectionCount = 1;
  int g_bMultiSelection = 0;   // the list was built by Shift-clicks
  int g_anchorLed = 0;         // the LED clicked last: source of a Ctrl-click
  int g_bMultiSelectMode = 0;  // Shift (not Ctrl) was held over an LED
  int g_bCloneMode = 0;        // Ctrl (not Shift) was held over an LED
  int g_bClickPending = 0;     // a click waits for the layout page's next tick
  DialValue g_currentBrightness{255};
  std::uint8_t g_lastBrightness = 0xFF;  // the dial's value last handed to the LEDs
  QColor g_currentColor{0, 0, 0};        // the colour to give to the selection
  // The colour last given. Not black, so that the first tick hands the start
  // colour to the LEDs.
  QColor g_lastColor = QColor::fromRgb(0xFF0000);

  // The brightness dial: the value the knob shows now, and whether it is
  // being dragged.
  std::uint8_t g_dialDisplayed = 255;
  int g_bDialDragging = 0;

  // The effect pages. 1: the next "Blink Go" may start the effect; anything
  // else: a reset must come first. Which fade button started the current
  // fade chain.
  int g_blinkGoCount = 1;
  int g_bFadeOn = 0;
  int g_bFadeOff = 0;
  // The text the effect dialog shows (the page that opens it sets it first),
  // and the open effect dialog, null while none is open.
  QString g_strEffectMessage;
  CLamp_Effect_Play* g_pEffectDialog = nullptr;

  // GPIO pages. Per pin, 1 = "Disable" chosen on the input page, 0 =
  // "Enable"; 1 = "high-level" chosen on the output page, 0 = "low-level".
  // Zeroed when such a page initialises.
  std::array<std::uint8_t, chip::kMaxPins> g_interruptDisabled{};
  std::array<std::uint8_t, chip::kMaxPins> g_outputHigh{};

  // Pages.
  CRound* g_pRoundPage = nullptr;
  CRound_LED_Layout* g_pLayoutPage = nullptr;
  CPage* g_pBrightnessPage = nullptr;  // the dial (CSetBrightnessLevel)
  CPage* g_pFadeMode = nullptr;
  CPage* g_pBlinkMode = nullptr;
  CPage* g_pGpioInputPage = nullptr;
  CPage* g_pGpioOutputPage = nullptr;
  int g_bBlinkActive = 0;
  int g_bFadeActive = 0;
};

// The state of the board the windows show: the one its owner put in place
// (BoardStateScope). Pages, the main window and their helpers run on the UI
// thread only, and so does this.
BoardState& Board();

// What a page holds of its board: the state its host handed it when it made
// the page (by default the one in place). Inside the page, Board() names that
// state; the page never looks for another.
class BoardStateRef {
 public:
  explicit BoardStateRef(BoardState& board) : board_(&board) {}
  BoardState& Board() const { return *board_; }

 private:
  BoardState* board_;
};

// Owns one board's state and makes it the one Board() gives for the scope's
// life; the one before comes back when the scope ends. The application object
// holds one for its window; a test that makes pages without the application
// holds one, so each case starts from the start values.
class BoardStateScope {
 public:
  BoardStateScope();
  ~BoardStateScope();
  BoardStateScope(const BoardStateScope&) = delete;
  BoardStateScope& operator=(const BoardStateScope&) = delete;
  BoardState& State() { return state_; }

 private:
  BoardState state_;
  BoardState* previous_;
};
