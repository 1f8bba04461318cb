#include "session/LinkPhase.h"

namespace session {

std::optional<LinkPhase> NextLinkPhase(LinkPhase from, LinkEvent event) {
  using P = LinkPhase;
  switch (event) {
    case LinkEvent::kOpened:
      // A board opened while nothing was (or only its bootloader) is coming
      // up; opened again while failed, it is still being recovered (the
      // failure is what the owner shows until the handshake is answered);
      // an arrival while linked changes nothing.
      if (from == P::kNoBoard || from == P::kBootloader) return P::kOpening;
      return from;
    case LinkEvent::kReopened:
      // A new board (or the same one restarted): what failed was the old one's.
      return P::kOpening;
    case LinkEvent::kHandshakeAnswered:
      // From anywhere: a new link, whatever the last one answered.
      return P::kConnecting;
    case LinkEvent::kStepsAnswered:
      if (from == P::kConnecting) return P::kUp;
      return std::nullopt;  // steps are answered only on a link that answered its handshake
    case LinkEvent::kDown:
      // The link answers nothing more, but the board may still be open (a
      // wrong handshake answer): open, not up. A failed link stays failed.
      if (from == P::kConnecting || from == P::kUp) return P::kOpening;
      return from;
    case LinkEvent::kFailed:
      if (from == P::kGivenUp) return std::nullopt;  // given up: only a retry or a new board moves on
      return P::kRecovering;
    case LinkEvent::kGaveUp: return P::kGivenUp;
    case LinkEvent::kGone: return P::kNoBoard;
    case LinkEvent::kInBootloader: return P::kBootloader;
    case LinkEvent::kRetry:
      if (from == P::kGivenUp) return P::kRecovering;
      return from;
  }
  return std::nullopt;
}

const char* LinkPhaseName(LinkPhase phase) {
  switch (phase) {
    case LinkPhase::kNoBoard: return "no board";
    case LinkPhase::kOpening: return "opening";
    case LinkPhase::kConnecting: return "connecting";
    case LinkPhase::kUp: return "up";
    case LinkPhase::kRecovering: return "recovering";
    case LinkPhase::kGivenUp: return "given up";
    case LinkPhase::kBootloader: return "bootloader";
  }
  return "?";
}

const char* LinkEventName(LinkEvent event) {
  switch (event) {
    case LinkEvent::kOpened: return "opened";
    case LinkEvent::kReopened: return "reopened";
    case LinkEvent::kHandshakeAnswered: return "handshake answered";
    case LinkEvent::kStepsAnswered: return "steps answered";
    case LinkEvent::kDown: return "down";
    case LinkEvent::kFailed: return "failed";
    case LinkEvent::kGaveUp: return "gave up";
    case LinkEvent::kGone: return "gone";
    case LinkEvent::kInBootloader: return "in bootloader";
    case LinkEvent::kRetry: return "retry";
  }
  return "?";
}

}  // namespace session
