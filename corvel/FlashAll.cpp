#include "corvel/FlashAll.h"

#include <memory>
#include <thread>

#include "corvel/Session.h"
#include "corvel/TrafficTap.h"
#include "link/HidapiBackend.h"
#include "link/MUSBHid.h"
#include "platform/DeviceMonitor.h"
#include "session/LampSession.h"
#include "sim/SimBackend.h"

namespace corvel {

const char* const kInterruptedBeforeUpdate =
    "Interrupted before the update began: nothing was sent to the board, which runs its firmware as before.";

namespace {

// One board, on the calling thread.
void FlashOne(Session& process, BoardUpdate& board, std::span<const std::uint8_t> image, std::uint32_t length,
              std::uint32_t checkWord, const std::atomic<bool>& interrupted, const EveryBoardEvents& events) {
  const SessionOptions& options = process.Options();
  session::LampSessionOptions o;
  o.ownLink = true;
  o.timeoutMs = options.timeoutMs;
  o.interrupted = &interrupted;
  o.clock = options.clock;
  // By serial number where the board has one: its path may change when it
  // restarts into its bootloader.
  if (board.device.serialNumber.empty()) o.choice.path = board.device.path;
  else o.choice.serial = board.device.serialNumber;
  std::unique_ptr<HidBackend> backend;
  std::unique_ptr<platform::DeviceMonitor> monitor;
  sim::SimBoard* simBoard = nullptr;
  if (options.sim) {
    std::vector<sim::SimBoard*> bench;
    for (const auto& b : process.SimBoards()) {
      bench.push_back(b.get());
      if (b->SerialNumber() == board.device.serialNumber) simBoard = b.get();
    }
    backend = std::make_unique<SimBackend>(std::move(bench));
  } else {
    monitor = std::make_unique<platform::DeviceMonitor>();
    backend = std::make_unique<HidapiBackend>();
  }
  session::LampSession lamp(std::move(backend), o, std::move(monitor));
  if (simBoard) process.RouteSimEvents(*simBoard, lamp.Handle());
  if (events.trace) {
    auto tap = std::make_shared<TrafficTap>(
        [&events, &board](const std::string& text) { events.trace(board, text); }, nullptr);
    lamp.Communication().Hid()->SetReportTap([tap](bool outgoing, const std::uint8_t* report, std::size_t size) {
      tap->Feed(TrafficClock::now(), outgoing, CMUSBHid::TappedReportIsBootloader(), report, size);
    });
  }
  {
    Flasher flasher(lamp);
    std::string error;
    bool ready = flasher.BootloaderAttached();
    if (!ready) {
      // As for one board: only a board identified as one of ours is updated.
      BoardInfo info;
      if (!lamp.Identify(info, options.chipAddress, error)) {
        board.error = interrupted.load() ? kInterruptedBeforeUpdate : error;
      } else if (interrupted.load()) {
        board.error = kInterruptedBeforeUpdate;
        board.outcome = FlashOutcome::kStopped;
      } else if (info.chipBoard.empty()) {
        board.error = "The board reports id " + (info.boardId ? std::to_string(*info.boardId) : std::string("(none)")) +
                      ", which names no known chip board: it is not updated.";
      } else {
        ready = true;
      }
    }
    if (ready) {
      const FlashEvents flashEvents = events.eventsFor ? events.eventsFor(board) : FlashEvents{};
      board.outcome = flasher.Run(image, length, checkWord, interrupted, flashEvents, error);
      board.error = board.outcome == FlashOutcome::kDone ? std::string() : error;
    }
  }
  if (simBoard) process.RouteSimEvents(*simBoard, platform::kNoHandle);
  if (events.finished) events.finished(board);
}

}  // namespace

std::vector<BoardUpdate> FlashEveryBoard(Session& process, std::span<const std::uint8_t> image, std::uint32_t length,
                                         std::uint32_t checkWord, const std::atomic<bool>& interrupted,
                                         const EveryBoardEvents& events) {
  std::vector<BoardUpdate> boards;
  for (const auto& d : process.List()) {
    BoardUpdate b;
    b.device = d;
    b.name = d.serialNumber.empty() ? d.path : d.serialNumber;
    boards.push_back(std::move(b));
  }
  if (boards.empty()) return boards;
  if (events.start) events.start(boards);
  std::vector<std::thread> workers;
  workers.reserve(boards.size());
  for (BoardUpdate& board : boards)
    workers.emplace_back([&, &b = board] { FlashOne(process, b, image, length, checkWord, interrupted, events); });
  for (auto& w : workers) w.join();
  return boards;
}

}  // namespace corvel
