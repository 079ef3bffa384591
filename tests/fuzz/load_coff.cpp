// COFF objects loaded with Data.LOAD.COFF into the simulator target.  The
// first byte chooses: bit 0 NOCODE, bit 1 ANYSYM, bit 2 INT16, bit 3 COFF
// (the DWARF sections ignored), bit 4 PACK, bit 5 a load offset, bit 6
// NOSYMBOL, bit 7 placed sections (RELOC, the debugging sections
// relocated); the rest is the file.
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.o", data + 1, size - 1);
  const std::uint8_t o = data[0];
  std::string command = "Data.LOAD.COFF " + path;
  if (o & 0x20) command += " 0x100";
  if (o & 1) command += " /NOCODE";
  if (o & 2) command += " /ANYSYM";
  if (o & 4) command += " /INT16";
  if (o & 8) command += " /COFF";
  if (o & 0x10) command += " /PACK";
  if (o & 0x40) command += " /NOSYMBOL";
  if (o & 0x80) command += " /RELOC .text AT 0x10001000 /RELOC .data AFTER .text /ALLLINE";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
