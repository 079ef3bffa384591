// The palette lines of a configuration text: read at start and rewritten by
// SETUP.COLOR; the rewritten text must read back to the same palette.
#include <array>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_env.h"
#include "window/setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  const std::string text(reinterpret_cast<const char*>(data), size);
  SETUP_ReadPalette(text);
  std::array<SetupColour, kSetupPaletteEntries> read{};
  for (int i = 0; i < kSetupPaletteEntries; ++i) read[static_cast<std::size_t>(i)] = SETUP_PaletteEntry(i);
  const std::string rewritten = SETUP_RewritePalette(text);
  SETUP_ReadPalette(rewritten);
  for (int i = 0; i < kSetupPaletteEntries; ++i)
    if (SETUP_PaletteEntry(i) != read[static_cast<std::size_t>(i)]) std::abort();
  return 0;
}
