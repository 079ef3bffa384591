// Jam programs in text form, played by the text executor against a null
// shift service.  The first byte chooses the options (bit 0: the action
// PROGRAM, bit 1: a workspace, bit 2: no final reset); the rest is the
// program.  The run is bounded: the shift service fails after a few million
// clocks (which abandons the play), and the executor stops after a number
// of statements; delays pass on the fake clock.
#include <string_view>
#include <vector>

#include "emu/emubus.h"
#include "jtag/jam.h"
#include "jtag/jtagpins.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/support/kvn_test.h"

namespace {

constexpr std::uint64_t kClockLimit = 4'000'000;
constexpr std::uint64_t kStatementLimit = 20'000;
std::uint64_t g_clocks = 0;

int NullShift(int, std::uint32_t, std::uint8_t* entries, std::uint32_t count, bool readBack) {
  g_clocks += count;
  if (readBack)
    for (std::uint32_t i = 0; i < count; ++i) entries[i] = static_cast<std::uint8_t>(entries[i] ^ (i & 1));
  return g_clocks > kClockLimit ? 2 : 1;
}

void Quiet(std::string_view, bool) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartCore();
  FakeClock::Install();
  const EmuBusHooks saved = EMU_BusHooks();
  EMU_BusHooks().jtagShift = &NullShift;
  EMU_BusHooks().jtagDevice = nullptr;
  JTAG_SetPrintSink(&Quiet);
  g_clocks = 0;
  std::vector<std::uint8_t> image(data + 1, data + size);
  image.insert(image.end(), 16, 0xFF);
  std::vector<std::uint8_t> workspace(12000);
  JtagRunParams p;
  p.image = image.data();
  p.length = size - 1;
  p.action = (data[0] & 1) ? "PROGRAM" : nullptr;
  p.initList = {"DO_PROGRAM=1", "DO_VERIFY=1"};
  if (data[0] & 2) {
    p.workspace = workspace.data();
    p.workspaceSize = workspace.size();
  }
  p.reset = (data[0] & 4) == 0;
  p.stepLimit = kStatementLimit;
  fuzz::Guarded([&] {
    JTAG_BeginPlay();
    JAM_CheckCrc(p.image, p.length);
    JAM_Execute(p);
    JTAG_EndPlay();
  });
  JTAG_SetPrintSink(nullptr);
  EMU_BusHooks() = saved;
  FakeClock::Uninstall();
  return 0;
}
