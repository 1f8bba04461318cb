// Where a lamp session's link is, as one state, and the moves between the
// states. The session makes every move through LampSession::MoveTo, which
// takes the next state from NextLinkPhase: a move this table does not list
// is a fault of the session's, logged and caught by an assertion.
#pragma once

#include <optional>

namespace session {

enum class LinkPhase {
  kNoBoard,     // nothing open: at the start, or the owner was told the board went
  kOpening,     // a board is open: its settle pause and handshake are under way
  kConnecting,  // the handshake was answered; the later connect steps are under way
  kUp,          // every connect step was answered on this link
  kRecovering,  // the link failed and is being reset and reconnected
  kGivenUp,     // reconnecting did not help: the board needs a re-plug
  kBootloader,  // the open device is the board's bootloader
};

enum class LinkEvent {
  kOpened,             // a board was opened (start, arrival, reconnect)
  kReopened,           // the board was removed and is back already: a new link is on its way
  kHandshakeAnswered,  // the board answered its handshake correctly: a new link
  kStepsAnswered,      // the last connect step was answered on the link
  kDown,               // the link went down without failing (a wrong handshake answer, a removal)
  kFailed,             // the link failed and recovering it is within the budget
  kGaveUp,             // the link failed with the budget spent
  kGone,               // the board went and nothing is open
  kInBootloader,       // the open device is the bootloader
  kRetry,              // the owner opens a board anew after the session gave up
};

inline constexpr int kLinkPhases = 7;
inline constexpr int kLinkEvents = 10;

// The state after `event` in `from`; nothing for a move that cannot happen.
std::optional<LinkPhase> NextLinkPhase(LinkPhase from, LinkEvent event);

const char* LinkPhaseName(LinkPhase phase);
const char* LinkEventName(LinkEvent event);

}  // namespace session
