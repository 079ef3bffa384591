// Byte-code files: the loader and the executor over a shift service that
// only counts clocks.  The first byte chooses a workspace, the reset flag
// and the /D list; the rest is the file.  A run is bounded by its steps and
// its array storage, and its clocks by the shift service, which abandons
// the run (as a failed message would) beyond its bound; delays pass on a
// clock that does not wait.
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emubus.h"
#include "jtag/jbc.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/support/kvn_test.h"

namespace {

constexpr std::uint64_t kMaxClocks = 1u << 22;
std::uint64_t g_clocks = 0;

int CountClocks(int, std::uint32_t, std::uint8_t* buffer, std::uint32_t length, bool readBack) {
  g_clocks += length;
  if (g_clocks > kMaxClocks) WIN_Throw();
  if (readBack)
    for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(buffer[i] ^ (i & 1));
  return 1;
}

void Quiet(std::string_view, bool) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  if (size < 1) return 0;
  FakeClock::Install();
  EMU_BusHooks().jtagShift = &CountClocks;
  EMU_BusHooks().jtagDevice = nullptr;
  JTAG_SetPrintSink(&Quiet);
  g_clocks = 0;
  JTAG_BeginPlay();

  const std::uint8_t options = data[0];
  std::vector<std::uint8_t> image(data + 1, data + size);
  image.insert(image.end(), 16, 0xFF);
  std::vector<std::uint8_t> workspace((options & 1) ? 640 + (options >> 4) : 0);
  JtagRunParams params;
  params.image = image.data();
  params.length = size - 1;
  params.workspace = workspace.empty() ? nullptr : workspace.data();
  params.workspaceSize = workspace.size();
  params.action = (options & 2) ? "RUN" : "PROGRAM";
  params.reset = (options & 4) == 0;
  if (options & 8)
    params.initList = {"DO_VERIFY=0", "DO_BLANK_CHECK=1", "COUNT=3"};
  else
    params.initList = {"DO_PROGRAM=1", "DO_VERIFY=1"};
  JbcLimits limits;
  limits.maxSteps = 200000;
  limits.maxStorageBytes = 8u << 20;
  fuzz::Guarded([&] {
    JBC_CheckCrc(params.image, params.length);
    JBC_Execute(params, limits);
  });
  JTAG_SetPrintSink(nullptr);
  EMU_BusHooks().jtagShift = nullptr;
  FakeClock::Uninstall();
  return 0;
}
