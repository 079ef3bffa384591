// The module list of the debug box as the analyzer detection takes it: the
// first byte chooses the hardware flag word (Ombrelquin, Ombrelquin with the
// OQ2 bits, QORN, the simulator, none), the second the positions in use;
// the rest are the module ids (255 ends them).  The detection must leave a
// consistent record whatever the box reports, and the start-up must run on it.
#include <cstdlib>
#include <vector>

#include "emu/emubox.h"
#include "emu/emumsg.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/methods/anahw.h"

namespace {

constexpr std::uint32_t kFlags[] = {0x8000, 0x808020, 0x40, 0x10, 0};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::StartCore();
  const std::vector<std::uint8_t> types(data + 2, data + size);
  fuzz::Guarded([&] {
    EMU_SelectMessageEntry(kFlags[data[0] % std::size(kFlags)]);
    EMU_SetModuleList(types);
    EMU_AssignModuleRoles(types, data[1]);
    ANA_DetectModules();
    const AnalyzerHardware& h = ANA_Hardware();
    Check(h.glandoverId == 0 || (h.glandoverId >= 19 && h.glandoverId <= 23));
    Check(h.secondGlandover == 0 || (h.secondGlandover == 2 && h.glandoverId != 0));
    Check(!h.glandoverId || h.sampleSize == (h.secondGlandover ? 32 : 16));
    Check(h.maxDepth > 0 && h.maxDepth <= 0x1000000);
    Check(ANA_Control().hardwareDepth >= 0 && ANA_Control().hardwareDepth <= 0x1000000);
    ANA_StartAnalyzer();
  });
  return 0;
}
