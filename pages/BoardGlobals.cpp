#include "pages/BoardGlobals.h"

#include <algorithm>
#include <span>

#include "chip/RegisterJournal.h"
#include "chip/RegisterMap.h"
#include "link/LinkHost.h"

// Told after every assignment of the dial's value.
void SetDialValueListener(std::function<void()> listener) { Board().g_currentBrightness.SetListener(std::move(listener)); }

void WriteLedBrightness() {
  chip::WriteChipRegisters(chip::kRegEffectControl, std::array{chip::kEffectStop});
  const auto count = static_cast<std::size_t>(std::clamp(Board().g_ledCount, 0, static_cast<int>(Board().g_ledBrightnessSent.size())));
  chip::WriteChipRegisters(chip::kRegBrightness, std::span(Board().g_ledBrightnessSent.data(), count));
}

bool ChipRegistryExists() { return corvel::ChipRegistryPresent(); }

void TakeChipBrightness() {
  const chip::RegisterJournal& journal = chip::Journal();
  const int count = std::clamp(Board().g_ledCount, 0, std::min(chip::kMaxChipLeds, static_cast<int>(Board().g_ledBrightnessSent.size())));
  for (int i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const auto known = journal.Known(static_cast<std::uint8_t>(chip::kRegBrightness + i));
    if (!known || *known == Board().g_ledBrightnessSent[k] || Board().g_ledBrightness[k] != Board().g_ledBrightnessSent[k]) continue;
    Board().g_ledBrightness[k] = *known;
    Board().g_ledBrightnessSent[k] = *known;
  }
}
