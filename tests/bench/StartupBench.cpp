// How long the program takes from its start until its window is mapped on the
// X server, against a bare Qt window of the same size: each started in turn,
// N times, on the display in DISPLAY (an Xvfb without a window manager, so
// that the map is the program's own and not a frame's). Medians and their
// ratio, measured in the same run.
//
// A third yardstick, the bare window with one line of text, shows what the
// font system's start costs any window that draws text.
//
//   Xvfb :NN -screen 0 1920x1080x24 &
//   DISPLAY=:NN build/default/tests/bench/startup_bench
// STARTUP_PROGRAM=path measures another build of the program against the
// same yardsticks.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Mapped {
  double ms = -1;  // from fork to the map, or -1: it did not map in time
  int width = 0, height = 0;
};

// Starts `argv`, waits for its first top-level window (not a popup) to be
// mapped, then ends the process.
Mapped StartAndWaitForMap(xcb_connection_t* x, const std::vector<std::string>& argv) {
  // What is left of earlier runs is not this one's.
  while (xcb_generic_event_t* e = xcb_poll_for_event(x)) free(e);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Mapped result;
  const int fd = xcb_get_file_descriptor(x);
  while (Clock::now() - start < std::chrono::seconds(10)) {
    xcb_generic_event_t* e = xcb_poll_for_event(x);
    if (!e) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      timeval tv{0, 20000};
      select(fd + 1, &set, nullptr, nullptr, &tv);
      continue;
    }
    const bool map = (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
    const auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(e);
    if (map && !m->override_redirect) {
      result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, m->window), nullptr)) {
        result.width = g->width;
        result.height = g->height;
        free(g);
      }
      free(e);
      break;
    }
    free(e);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_StartToMapped(benchmark::State& state) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (!x || xcb_connection_has_error(x)) return state.SkipWithError("no X display (DISPLAY)");
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  const char* other = std::getenv("STARTUP_PROGRAM");
  const std::vector<std::string> program = {other && *other ? other : CORVELGUI_PROGRAM, "--simulate", "1"};
  // The bare window's size is the program's, as mapped.
  const Mapped first = StartAndWaitForMap(x, program);
  if (first.ms < 0) {
    xcb_disconnect(x);
    return state.SkipWithError("the program's window was not mapped");
  }
  const std::vector<std::string> bare = {BARE_WINDOW_PROGRAM, std::to_string(first.width),
                                         std::to_string(first.height)};
  std::vector<std::string> bareText = bare;
  bareText.push_back("--text");
  std::vector<double> programMs, bareMs, bareTextMs;
  for (auto _ : state) {
    // In turn, so that all meet the same load.
    const Mapped b = StartAndWaitForMap(x, bare);
    const Mapped t = StartAndWaitForMap(x, bareText);
    const Mapped p = StartAndWaitForMap(x, program);
    if (b.ms >= 0) bareMs.push_back(b.ms);
    if (t.ms >= 0) bareTextMs.push_back(t.ms);
    if (p.ms >= 0) programMs.push_back(p.ms);
  }
  xcb_disconnect(x);
  const double pm = Median(programMs), bm = Median(bareMs), tm = Median(bareTextMs);
  state.counters["program_ms"] = pm;
  state.counters["bare_ms"] = bm;
  state.counters["bare_text_ms"] = tm;
  state.counters["ratio"] = bm > 0 ? pm / bm : 0;
  state.counters["ratio_to_text"] = tm > 0 ? pm / tm : 0;
  state.counters["width"] = first.width;
  state.counters["height"] = first.height;
}
BENCHMARK(BM_StartToMapped)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
