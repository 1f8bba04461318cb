#include "corvel/TrafficTap.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "firmware/BootRecordText.h"

namespace {

// Whether the file's last byte ends a line (an empty or unreadable file counts as ended).
bool EndsWithNewline(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return true;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  in.get(last);
  return !in || last == '\n';
}

}  // namespace

TrafficTap::TrafficTap(Sink trace, Sink log)
    : trace_(std::move(trace)), log_(std::move(log)), decoder_(MakeTrafficDecoder()) {}

void TrafficTap::Feed(TrafficClock::time_point time, bool out, bool bootloader, const std::uint8_t* report,
                      std::size_t length) {
  std::lock_guard lock(mutex_);
  rows_.clear();
  decoder_.Feed(TrafficReport::From(time, out, bootloader, report, length), rows_);
  // A sink that fails (a program's callback that throws) loses its lines,
  // never the link: this runs on the reader thread and inside the engine's
  // writes.
  try {
    if (trace_) {
      trace_((out ? "> " : "< ") + HexBytes(std::span<const std::uint8_t>(report, report ? length : 0)) + "\n");
      for (const auto& row : rows_) trace_("  " + TraceText(row) + "\n");
    }
    if (log_)
      for (const auto& row : rows_) log_(CsvLine(row));
  } catch (...) {
  }
}

bool OpenTrafficLog(const std::string& path, std::ofstream& log, std::string& reason) {
  std::error_code ec;
  const bool fresh = !std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0;
  errno = 0;
  log.open(path, std::ios::binary | std::ios::app);
  if (log && fresh) log << CsvHeader() << std::flush;
  if (log && !fresh && !EndsWithNewline(path)) log << "\r\n" << std::flush;
  if (log) return true;
  reason = errno ? std::strerror(errno) : "";
  return false;
}
