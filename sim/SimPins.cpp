#include "sim/SimPins.h"

// The register map's addresses and fields only (constants, nothing to link):
// the simulated chip holds its registers where the tool writes them.
#include "chip/RegisterMap.h"

namespace sim {
namespace {

PinMask PortPair(std::span<const std::uint8_t, 256> registers, std::uint8_t port0) {
  return static_cast<PinMask>(registers[port0] | registers[port0 + 1u] << 8);
}

}  // namespace

PinRegisters PinRegisters::FromRegisters(std::span<const std::uint8_t, 256> registers) {
  PinRegisters r;
  r.gpio = PortPair(registers, chip::kRegMode);
  r.input = PortPair(registers, chip::kRegDirection);
  r.outputHigh = PortPair(registers, chip::kRegOutputLevels);
  r.irqDisabled = PortPair(registers, chip::kRegInterruptDisable);
  r.pushPull = chip::IsPushPull(registers[chip::kFieldDriverType.address]);
  return r;
}

PinMask SimPins::Levels(const PinRegisters& r) const {
  const PinMask outputs = r.Outputs();
  // An open-drain output only ever pulls low; high, it leaves the pin to
  // whatever is outside.
  const PinMask driving = r.pushPull ? r.outputHigh : static_cast<PinMask>(r.outputHigh & driven_);
  return static_cast<PinMask>((driven_ & ~outputs) | (driving & outputs));
}

std::uint8_t SimPins::PortLevels(int port, const PinRegisters& r) const {
  return static_cast<std::uint8_t>(Levels(r) >> (port == 0 ? 0 : 8));
}

bool SimPins::Drive(PinMask levels, const PinRegisters& r) {
  // Watched pins are inputs: their level is what is outside, so a change
  // outside is a change of level. Reconfiguring the chip is no input edge
  // and raises nothing.
  const PinMask changed = static_cast<PinMask>((driven_ ^ levels) & r.Watched());
  driven_ = levels;
  return changed != 0;
}

void SimPins::SetPort(int port, std::uint8_t levels) {
  driven_ = port == 0 ? static_cast<PinMask>((driven_ & 0xFF00) | levels)
                      : static_cast<PinMask>((driven_ & 0x00FF) | levels << 8);
}

std::string PinName(int pin) {
  if (pin < 0 || pin >= kPinCount) return "?";
  return "P" + std::to_string(pin / 8) + "_" + std::to_string(pin % 8);
}

std::optional<int> PinFromName(const std::string& name) {
  if (name.size() != 4 || (name[0] != 'P' && name[0] != 'p') || name[2] != '_') return std::nullopt;
  if (name[1] < '0' || name[1] > '1' || name[3] < '0' || name[3] > '7') return std::nullopt;
  return (name[1] - '0') * 8 + (name[3] - '0');
}

}  // namespace sim
