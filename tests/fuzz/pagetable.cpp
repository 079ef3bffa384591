// Page tables in target memory: the bytes become the first-level table at
// physical 0x10000 and the memory after it, then the table is scanned,
// cleaned up, listed and dumped, and the TLB of the simulator's MMU is
// shown.  The first byte chooses the format (bit 0 LINUX26 instead of
// LINUX, bit 1 STD) and whether the walk uses one table (bit 2).
#include <algorithm>
#include <string>

#include "core/cbf.h"
#include "simul/simul.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/mmucmd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::uint8_t mode = data[0];
  const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(size - 1, 0x10000));
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Option SIMMMU 0x815");
    CBF_Execute("SYStem.Option MMUSPACES ON");
    CBF_Execute("SYStem.Up");
    if (length != 0) SIMUL_WriteBlock(data + 1, 0, 0x10000, length, 1);
    const std::string format = (mode & 2) ? "STD" : (mode & 1) ? "LINUX26" : "LINUX";
    CBF_Execute(("MMU.FORMAT " + format + " A:0x10000").c_str());
    // The first 16 MB: four first-level entries, at most 4096 pages.
    CBF_Execute((mode & 4) ? "MMU.SCAN 0x0--0xFFFFFF A:0x11000 0x0" : "MMU.SCAN 0x0--0xFFFFFF");
    CBF_Execute("MMU.CLEANUP");
    CBF_Execute("MMU.ON");
    CBF_Execute("Data.dump D:0x0--0xFF");
    MMU_TableListLines(false);
    MMU_TableListLines(true);
    MMU_TlbLines(0);
  });
  return 0;
}
