// Where a lamp session's time comes from. A program runs on the real clock
// and waits its pauses and answer times out; a test hands in a clock that
// lets the session's own loop skip a wait in which nothing can happen (the
// settle pause before a handshake, the wait for an answer the board has
// already lost), so that it waits for what the board does, not for time.
#pragma once

#include <atomic>
#include <chrono>

namespace session {

class SessionClock {
 public:
  using Time = std::chrono::steady_clock::time_point;
  virtual ~SessionClock() = default;
  virtual Time Now() const = 0;
  // The session's own loop has nothing to do until `due` (a pause, a step's
  // wait for its answer), the link has been quiet for a while and everything
  // sent was acknowledged: whether that time may count as come now. Only
  // the session's own deadlines are skipped, never a wait its owner asked for.
  virtual bool SkipIdleWaitTo(Time due) { return false; }
};

// The real time: every wait is waited out.
class SteadySessionClock final : public SessionClock {
 public:
  Time Now() const override { return std::chrono::steady_clock::now(); }
};

// Real time plus every idle wait skipped so far.
class SkippingSessionClock final : public SessionClock {
 public:
  Time Now() const override { return std::chrono::steady_clock::now() + std::chrono::nanoseconds(skipped_.load()); }
  bool SkipIdleWaitTo(Time due) override {
    const auto ahead = due - Now();
    if (ahead.count() > 0) skipped_ += std::chrono::duration_cast<std::chrono::nanoseconds>(ahead).count();
    return true;
  }
  // Time skipped so far.
  std::chrono::milliseconds Skipped() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(skipped_.load()));
  }

 private:
  std::atomic<long long> skipped_{0};
};

}  // namespace session
