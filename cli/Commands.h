// The commands of corvelctl, runnable in-process (the tests call Run directly).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class Session;
namespace session {
class SessionClock;
}

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // no board, timeout, refused, bad file
inline constexpr int kExitUsage = 2;

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with every session the commands open on `clock` (null: the real
// one): a test's clock lets them skip waits in which the board does nothing.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::shared_ptr<session::SessionClock> clock);

// For tests that run the commands in-process: called with each session the
// commands open, once it is set up and again just before it closes, so that a
// test can reach the simulated board behind it (Session::Sim).
struct SessionHooks {
  std::function<void(Session&)> opened;
  std::function<void(Session&)> closing;
};
void SetSessionHooks(SessionHooks hooks);

}  // namespace cli
