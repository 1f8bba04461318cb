// Every attached board updated at once, each on a lamp session of its own
// (its own link, engine and transfer worker) driven by a thread of its own:
// the boards wait on the USB link, not on each other, so four take about as
// long as one. A board that fails is reported and the others go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "corvel/Flasher.h"
#include "link/HidBackend.h"

class Session;

namespace corvel {

// One board of an update of every board: what it is called, and how it went.
struct BoardUpdate {
  HidDeviceInfo device;
  std::string name;  // its serial number, or its path when it has none
  FlashOutcome outcome = FlashOutcome::kFailed;
  std::string error;  // empty when done
};

// What an update of every board reports; each is called on that board's
// thread, several at once.
struct EveryBoardEvents {
  // Before any board is touched: what will be updated (never called when no
  // board is attached).
  std::function<void(const std::vector<BoardUpdate>& boards)> start;
  // A board's notes and progress.
  std::function<FlashEvents(const BoardUpdate& board)> eventsFor;
  // A board's frames, decoded (empty: no trace).
  std::function<void(const BoardUpdate& board, const std::string& text)> trace;
  // A board's update ended (its outcome and error are set).
  std::function<void(const BoardUpdate& board)> finished;
};

// What a board that was never sent anything says when a stop signal came
// before its update began.
extern const char* const kInterruptedBeforeUpdate;

// Updates every board `process` lists (a real board's session, or the
// process's simulated bench) with the image; only a board identified as one
// of ours is updated, or one already in its bootloader. Returns each board's
// outcome, in the order of the list (empty: no board attached). `interrupted`
// stops every board after its current block.
std::vector<BoardUpdate> FlashEveryBoard(Session& process, std::span<const std::uint8_t> image, std::uint32_t length,
                                         std::uint32_t checkWord, const std::atomic<bool>& interrupted,
                                         const EveryBoardEvents& events = {});

}  // namespace corvel
