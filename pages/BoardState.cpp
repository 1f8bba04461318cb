#include "pages/BoardState.h"

#include "chip/ChipAccess.h"

namespace {
BoardState* g_current = nullptr;  // the scope in place, if any
}  // namespace

BoardState::BoardState() {
  g_ledBrightness.fill(0xFF);
  g_ledBrightnessSent.fill(0xFF);
  g_ledColors.fill(QColor(0, 0, 0));
}

BoardState& Board() {
  if (g_current) return *g_current;
  // Code that runs with no owner in place (a unit test of one helper) gets a
  // state of its own that lives as long as the process.
  static BoardState unowned;
  return unowned;
}

// The chip knowledge belongs to the board as much as this state does: it
// starts and ends with it.
BoardStateScope::BoardStateScope() : previous_(g_current) {
  g_current = &state_;
  chip::StartWithNoBoardKnown();
}

BoardStateScope::~BoardStateScope() {
  g_current = previous_;
  chip::StartWithNoBoardKnown();
}
