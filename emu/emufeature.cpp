// The feature bits of the debug interface.
#include "emu/emufeature.h"

namespace {
std::uint32_t g_features = 0;
}

std::uint32_t EMU_FeatureFlags() { return g_features; }

void EMU_SetFeatureFlags(std::uint32_t flags) { g_features = flags; }
