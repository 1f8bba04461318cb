// The link's state as the session moves it: the paths a board's life takes
// through the states, the moves that cannot happen, and the recovery
// budget's rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session/LinkPhase.h"
#include "session/RecoveryBudget.h"

using session::LinkEvent;
using session::LinkPhase;
using session::NextLinkPhase;

namespace {

// The states a sequence of events passes through from `start`; a move that
// cannot happen ends the path with nothing.
std::vector<std::optional<LinkPhase>> Path(LinkPhase start, const std::vector<LinkEvent>& events) {
  std::vector<std::optional<LinkPhase>> path;
  std::optional<LinkPhase> at = start;
  for (LinkEvent e : events) {
    at = NextLinkPhase(*at, e);
    path.push_back(at);
    if (!at) break;
  }
  return path;
}

}  // namespace

TEST(LinkPhaseTest, ABoardsLifeTakesThesePaths) {
  using E = LinkEvent;
  using P = LinkPhase;
  const struct {
    const char* name;
    LinkPhase start;
    std::vector<LinkEvent> events;
    std::vector<std::optional<LinkPhase>> path;
  } cases[] = {
      {"plugged in and brought up", P::kNoBoard, {E::kOpened, E::kHandshakeAnswered, E::kStepsAnswered},
       {P::kOpening, P::kConnecting, P::kUp}},
      {"an arrival of another device while up changes nothing", P::kUp, {E::kOpened}, {P::kUp}},
      {"a failure, recovered", P::kUp,
       {E::kFailed, E::kOpened, E::kHandshakeAnswered, E::kStepsAnswered},
       {P::kRecovering, P::kRecovering, P::kConnecting, P::kUp}},
      {"a failure while a step is asked: still failed while reopening", P::kConnecting,
       {E::kFailed, E::kOpened, E::kDown}, {P::kRecovering, P::kRecovering, P::kRecovering}},
      {"given up, then the owner tries again", P::kRecovering, {E::kGaveUp, E::kRetry, E::kHandshakeAnswered},
       {P::kGivenUp, P::kRecovering, P::kConnecting}},
      {"given up, then re-plugged", P::kGivenUp, {E::kGone, E::kOpened}, {P::kNoBoard, P::kOpening}},
      {"given up, and the board restarted meanwhile", P::kGivenUp, {E::kReopened}, {P::kOpening}},
      {"a wrong handshake answer leaves the board open, not up", P::kConnecting, {E::kDown}, {P::kOpening}},
      {"pulled out while up", P::kUp, {E::kDown, E::kGone}, {P::kOpening, P::kNoBoard}},
      {"restarted into its bootloader and back", P::kUp,
       {E::kDown, E::kInBootloader, E::kOpened, E::kHandshakeAnswered},
       {P::kOpening, P::kBootloader, P::kOpening, P::kConnecting}},
      {"no board, no retry: nothing to retry", P::kNoBoard, {E::kRetry}, {P::kNoBoard}},
      // Moves that cannot happen: the session asserts against them.
      {"steps answered on no link", P::kOpening, {E::kStepsAnswered}, {std::nullopt}},
      {"steps answered again once up", P::kUp, {E::kStepsAnswered}, {std::nullopt}},
      {"a recovery after giving up", P::kGivenUp, {E::kFailed}, {std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(Path(c.start, c.events), c.path) << c.name;
}

// The budget: spent by each recovery, whole again only when refilled, and a
// request's own count apart from it.
TEST(RecoveryBudgetTest, SpentByEachRecoveryAndWholeOnlyWhenRefilled) {
  session::RecoveryBudget budget;
  for (int i = 1; i <= session::RecoveryBudget::kPerLink; ++i) {
    ASSERT_TRUE(budget.MayRecover());
    EXPECT_EQ(budget.Spend(), i);
  }
  EXPECT_FALSE(budget.MayRecover()) << "spent: give up";
  budget.Refill();
  EXPECT_TRUE(budget.MayRecover());
  budget.Spend();
  EXPECT_EQ(budget.Spent(), 1);
  EXPECT_EQ(budget.Total(), session::RecoveryBudget::kPerLink + 1) << "the total is never refilled";

  session::RecoveryBudget::Request request;
  for (int i = 0; i < session::RecoveryBudget::kPerRequest; ++i) EXPECT_TRUE(request.Spend());
  EXPECT_FALSE(request.Spend());
}
