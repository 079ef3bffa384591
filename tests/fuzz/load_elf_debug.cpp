// ELF files with DWARF 1 entries and line rows, or DWARF 2 macro tables,
// loaded with Data.LOAD.Elf.  The first byte chooses: bit 0 NOCODE, bit 1
// MACRO, bit 2 ZEROSYM, bit 3 MODULEPATH, bit 4 PACK, bit 5 NOLINES, bit 6
// places ".text" and ".data" (RELOC), bit 7 GHS with ENUMCONSTS; the rest is
// the file.
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.elf", data + 1, size - 1);
  const std::uint8_t o = data[0];
  std::string command = "Data.LOAD.Elf " + path;
  if (o & 1) command += " /NOCODE";
  if (o & 2) command += " /MACRO";
  if (o & 4) command += " /ZEROSYM";
  if (o & 8) command += " /MODULEPATH";
  if (o & 0x10) command += " /PACK";
  if (o & 0x20) command += " /NOLINES";
  if (o & 0x40) command += " /RELOC .text AT 0x10000000 /RELOC .data AT 0x10008000";
  if (o & 0x80) command += " /GHS /ENUMCONSTS";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
