// The feature bits of the debug interface that its detection learned: bit
// 0x10 its waits poll the status, 0x40 a bus snooper counts accesses to
// loaded ranges, 0x400 bus snooping through the analyzer.  Cleared at start.
#pragma once

#include <cstdint>

std::uint32_t EMU_FeatureFlags();
void EMU_SetFeatureFlags(std::uint32_t flags);
