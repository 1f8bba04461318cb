// What is known about the lamp boards, in one place: the ids a board reports
// in its answer to the board query, the chip board each one carries, how its
// drawing pins are wired to the chip's ports, what it can do, and where its
// chip may sit on the I2C bus. The window's pages, corvelctl and the library,
// the setup files, the recorder and the simulated board all read this table;
// a new board is one more row here.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct ChipBoardEntry {
  std::uint8_t boardId;
  const char* name;
  std::uint8_t ledCount;  // LEDs, and GPIO pins: the brightness block's length
  // The relationship table's wiring: drawing pins below this number are the
  // chip's P1_0, P1_1, ..., the rest P0_0, P0_1, ... A board without a wiring
  // (0) keeps drawing pin i on chip pin i, port 0 first.
  std::uint8_t port1Pins;
  bool gpioOnly;     // its pins cannot drive LEDs: GPIO mode only, no button of its own
  bool effects;      // the blink and fade pages work on it
  bool speedChoice;  // the I2C bus speed can be chosen for it
};

inline constexpr ChipBoardEntry kChipBoards[] = {
    // id  name      LEDs port1 gpioOnly effects speed
    {0, "QV6031", 16, 8, false, false, false},
    {1, "QV6033", 6, 4, false, true, false},
    {3, "QV6032", 10, 4, false, true, false},
    {5, "QV6035", 16, 8, false, true, true},
    {128, "QV6034", 16, 0, true, false, false},
};

inline const ChipBoardEntry* FindChipBoard(std::uint8_t boardId) {
  for (const auto& e : kChipBoards)
    if (e.boardId == boardId) return &e;
  return nullptr;
}

// The row of a chip board by its name, for tables that are written by name
// (the page's buttons carry the chip's name); an unknown name does not compile.
consteval const ChipBoardEntry& ChipBoardNamed(std::string_view name) {
  for (const auto& e : kChipBoards)
    if (name == e.name) return e;
  throw "no chip board of that name";
}

// The ids as a person reads them: "0, 1, 3, 5 or 128" with lastSeparator
// " or ", "0, 1, 3, 5, 128" with ", ".
inline std::string BoardIdsText(const char* lastSeparator = " or ") {
  std::string s;
  const std::size_t n = std::size(kChipBoards);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += i + 1 == n ? lastSeparator : ", ";
    s += std::to_string(kChipBoards[i].boardId);
  }
  return s;
}

// The id is byte 2 of the reply; a reply too short to hold it names no board.
inline std::optional<std::uint8_t> BoardIdFromReply(std::span<const std::uint8_t> payload) {
  if (payload.size() < 3) return std::nullopt;
  return payload[2];
}

// ---- where the chip sits on the I2C bus ----------------------------------------

// Every board's chip is strapped to one of these 7-bit addresses; the last is
// where a board's chip is at start (and where the window's list starts).
inline constexpr std::array<std::uint8_t, 4> kChipAddresses = {0x58, 0x59, 0x5A, 0x5B};
inline constexpr std::uint8_t kChipAddressLowest = kChipAddresses.front();
inline constexpr std::uint8_t kChipAddressHighest = kChipAddresses.back();
inline constexpr std::uint8_t kChipAddressAtStart = kChipAddresses.back();

inline constexpr bool IsChipAddress(long address) {
  return address >= kChipAddressLowest && address <= kChipAddressHighest;
}

// "0x5B": how addresses are written everywhere a person reads or types them.
inline std::string ChipAddressText(std::uint8_t address) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", address);
  return buf;
}

// Every address, e.g. "0x58, 0x59, 0x5A or 0x5B" (lastSeparator " or "), each
// between quotes if given ("\"0x58\", ...").
inline std::string ChipAddressListText(const char* lastSeparator, const char* quote = "") {
  std::string s;
  for (std::size_t i = 0; i < kChipAddresses.size(); ++i) {
    if (i > 0) s += i + 1 == kChipAddresses.size() ? lastSeparator : ", ";
    s += quote + ChipAddressText(kChipAddresses[i]) + quote;
  }
  return s;
}

// "0x58..0x5B"
inline std::string ChipAddressRangeText() {
  return ChipAddressText(kChipAddressLowest) + ".." + ChipAddressText(kChipAddressHighest);
}

// Board kind sent in the chip block header once the LED board page exists.
inline constexpr std::uint8_t kBoardKindRoundPage = 4;
// Board kind once a chip board is chosen. The board query's answer chooses
// one for every board that matches (none is chosen at start), so this is
// the kind an effect upload carries.
inline constexpr std::uint8_t kBoardKindChosen = 5;
