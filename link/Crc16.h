// Checksums of the framed link: CRC-16/ARC (polynomial 0x8005 reflected, start
// 0, no final XOR), reached through the algorithm selector the protocol object
// uses. The selector knows more algorithm numbers than the board speaks; for
// those it says so and yields 0.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

enum ChecksumAlgorithm : std::uint32_t {
  kChecksumCrc8 = 0,
  kChecksumCrc16 = 1,
  kChecksumCrc32 = 2,
  kChecksumParity = 3,
  kChecksumSum = 4,
  kChecksumNone = 5,
};

class CCRC16 {
 public:
  // CRC of `length` bytes continued from `start`; length 0 returns start.
  static std::uint16_t Update(std::uint16_t start, const std::uint8_t* data, std::uint32_t length);
  static std::uint16_t Update(std::uint16_t start, std::span<const std::uint8_t> data) {
    return Update(start, data.data(), static_cast<std::uint32_t>(data.size()));
  }
};

// One checksum computation: the caller selects an algorithm, then calculates.
// The selection belongs to this object, so two users of checksums (two boards,
// two tests) never see each other's choice.
class CALGORITHM {
 public:
  // Stores the selection; the CRC-16 calculator is made the first time it is
  // chosen. For algorithms the board does not speak it shows an error box.
  void SelectAlgorithm(std::uint32_t number);
  std::uint16_t Calculate(const std::uint8_t* data, std::uint32_t length) const;

  std::uint32_t Selected() const { return m_selected; }
  const CCRC16* Crc16() const { return m_crc16.get(); }  // null until CRC-16 was first chosen

 private:
  std::uint32_t m_selected = kChecksumNone;
  std::unique_ptr<CCRC16> m_crc16;
};
