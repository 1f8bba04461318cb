// What the pages and the link still have under way on the board they show,
// told in words so that a wait that does not end can say what it waited for.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "chip/ChipAccess.h"
#include "link/ProtocolEngine.h"
#include "pages/BoardGlobals.h"
#include "pages/LedLayoutPage.h"
#include "tests/ui/UiTestSupport.h"

namespace pagestest {

// Empty when nothing is under way: no frame on the link or waiting for it, no
// click, colour, dial value, brightness or dial glide waiting to go out, no
// reply awaited.
inline std::string PagesBusy() {
  // A write still in the engine is in the program's picture already, not yet
  // on the chip.
  const ProtocolEngine::Stats link = ProtocolEngine::Instance().GetStats();
  if (link.inFlight || link.windowCount > 0 || link.queuedReports > 0 || link.reassembling) return "frames on the link";
  if (Board().g_bClickPending) return "the click";
  if (Board().g_pLayoutPage && Board().g_pLayoutPage->TickHasWork()) return "the drawing's tick";
  if (Board().g_bBrightnessPending) return "the brightness write";
  if (Board().g_pBrightnessPage && Board().g_dialDisplayed != Board().g_currentBrightness) return "the dial's glide";
  if (const auto waits = chip::ReplyWaitsUnderWay(); !waits.empty()) return "a reply wait: " + waits.front();
  return {};
}

// Turns the event loop until nothing is under way at three looks in a row (a
// tick or a reply queued between two looks shows at the next), at most
// `timeoutMs`. What was still under way at the end, or empty.
inline std::string SettlePages(int timeoutMs = 5000) {
  std::string busy;
  int idleLooks = 0;
  uitest::PumpUntil(
      [&] {
        busy = PagesBusy();
        idleLooks = busy.empty() ? idleLooks + 1 : 0;
        return idleLooks >= 3;
      },
      timeoutMs);
  return idleLooks >= 3 ? std::string{} : (busy.empty() ? std::string("the last looks") : busy);
}

// The fixtures' Settle(): waits until the board has answered everything in
// flight and nothing else waits to go out, and fails the test when that does
// not come. A check that nothing happens waits a stated time instead.
inline void ExpectSettled() {
  const std::string busy = SettlePages();
  EXPECT_TRUE(busy.empty()) << "still under way: " << busy;
}

}  // namespace pagestest
