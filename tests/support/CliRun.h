// Runs corvelctl in-process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "session/SessionClock.h"

struct CliResult {
  int rc;
  std::string out;
  std::string err;
};

// The sessions skip the waits in which the board does nothing (the settle
// pause before each handshake, an answer's time once the board has lost it):
// the tests wait for what the board does, not for the clock.
inline CliResult Ctl(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int rc = cli::Run(args, out, err, std::make_shared<session::SkippingSessionClock>());
  return {rc, out.str(), err.str()};
}
