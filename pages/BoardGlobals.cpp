#include "pages/BoardGlobals.h"

#include <algorithm>
#include <span>

#include "chip/RegisterJournal.h"
#include "chip/RegisterMap.h"
#include "link/LinkHost.h"

void WriteLedBrightness(const BoardState& board) {
  chip::WriteChipRegisters(chip::kRegEffectControl, std::array{chip::kEffectStop});
  const auto count = static_cast<std::size_t>(std::clamp(board.g_ledCount, 0, static_cast<int>(board.g_ledBrightnessSent.size())));
  chip::WriteChipRegisters(chip::kRegBrightness, std::span(board.g_ledBrightnessSent.data(), count));
}

bool ChipRegistryExists() { return corvel::ChipRegistryPresent(); }

void TakeChipBrightness(BoardState& board) {
  const chip::RegisterJournal& journal = chip::Journal();
  const int count = std::clamp(board.g_ledCount, 0, std::min(chip::kMaxChipLeds, static_cast<int>(board.g_ledBrightnessSent.size())));
  for (int i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const auto known = journal.Known(static_cast<std::uint8_t>(chip::kRegBrightness + i));
    if (!known || *known == board.g_ledBrightnessSent[k] || board.g_ledBrightness[k] != board.g_ledBrightnessSent[k]) continue;
    board.g_ledBrightness[k] = *known;
    board.g_ledBrightnessSent[k] = *known;
  }
}
