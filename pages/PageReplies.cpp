#include "pages/PageReplies.h"

#include "chip/ChipAccess.h"
#include "chip/RegisterJournal.h"
#include "pages/BoardGlobals.h"
#include "pages/RoundPage.h"
#include "platform/Messages.h"
#include "session/ReplyRouter.h"

namespace {

// The pages as the reply router sees them: the page globals and the effect
// flags, as they are when a reply arrives.
class WindowPages final : public session::PageDirectory {
 public:
  explicit WindowPages(const BoardState& board) : board_(board) {}
  platform::Handle PageHandle(session::PageRole page) const override {
    using session::PageRole;
    const CPage* p = nullptr;
    switch (page) {
      case PageRole::kRoundPage: p = board_.g_pRoundPage; break;
      case PageRole::kBlinkMode: p = board_.g_pBlinkMode; break;
      case PageRole::kFadeMode: p = board_.g_pFadeMode; break;
      case PageRole::kGpioInput: p = board_.g_pGpioInputPage; break;
      case PageRole::kGpioOutput: p = board_.g_pGpioOutputPage; break;
    }
    return p ? p->Handle() : platform::kNoHandle;
  }
  bool Holds(session::RouteCondition condition) const override {
    using session::RouteCondition;
    switch (condition) {
      case RouteCondition::kAlways: return true;
      case RouteCondition::kBlinkActive: return board_.g_bBlinkActive != 0;
      case RouteCondition::kFadeActive: return board_.g_bFadeActive != 0;
      case RouteCondition::kBrightnessPagePresent: return board_.g_pBrightnessPage != nullptr;
    }
    return false;
  }

 private:
  const BoardState& board_;
};

}  // namespace

int DeliverPageReply(const BoardState& board, const platform::Message& reply) {
  // Noted before any page acts on it, so that a write a page makes in answer
  // is the newer of the two.
  if (reply.id == platform::kMsgRegisterRead)
    if (const auto* bytes = reply.Bytes())
      if (const auto parsed = chip::ParseRegisterReply(*bytes)) chip::Journal().RecordRead(parsed->first, parsed->data);
  // An interrupt, too, in the order it came among the replies: a port read
  // that answers after it is current, even when it is in before the LED
  // board page hears of the interrupt (that goes through one more post).
  if (reply.id == platform::kMsgInterrupt)
    if (const auto* bytes = reply.Bytes(); bytes && !bytes->empty() && (*bytes)[0] == 1) chip::Journal().NoteInterrupt();
  static const session::ReplyRouter router;
  return router.Route(reply, WindowPages(board));
}
