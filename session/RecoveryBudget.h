// How often a lamp session resets and reconnects a failed link before it
// gives up and asks for a re-plug. The rules, in one place:
//  - every reset and reconnect of a failed link spends one recovery; with
//    none left the session gives up, and only a re-plug (or the owner
//    opening the board anew) brings the board back;
//  - the budget is whole again only once a link has answered every step of
//    the connect sequence, or when a board is plugged in or chosen anew: a
//    board that answers some steps and never another is given up like one
//    that answers none;
//  - a request the owner waits on also counts the link failures it sees, and
//    fails after kPerRequest of them, so that a board that fails, comes back
//    and fails again does not hold one request for ever.
#pragma once

namespace session {

class RecoveryBudget {
 public:
  static constexpr int kPerLink = 2;
  static constexpr int kPerRequest = 2;

  // Whether a failed link may be reset and reconnected once more.
  bool MayRecover() const { return spent_ < kPerLink; }
  // One reset and reconnect; the how-manieth since the budget was whole.
  int Spend() {
    ++total_;
    return ++spent_;
  }
  void Refill() { spent_ = 0; }
  int Spent() const { return spent_; }
  // Every reset and reconnect so far.
  int Total() const { return total_; }

  // The link failures one request has seen.
  class Request {
   public:
    // One more failure: false once it is one more than the request takes.
    bool Spend() { return seen_++ < kPerRequest; }

   private:
    int seen_ = 0;
  };

 private:
  int spent_ = 0;
  int total_ = 0;
};

}  // namespace session
