// ELF files loaded with Data.LOAD.Elf into the simulator target.  The first
// byte chooses: bit 0 the automatic choice of the format, bit 1 CODESEC,
// bit 2 NOCODE, bit 3 ANYSYM, bit 4 GHS, bit 5 a load offset, bit 6 a
// placed load (sections placed with RELOC, debugging sections relocated),
// bit 7 the overlay tables written to their file (MISC 0x400); the rest is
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
  std::string command = ((o & 1) ? "Data.LOAD " : "Data.LOAD.Elf ") + path;
  if (o & 0x20) command += " 0x100";
  if (!(o & 1)) {
    if (o & 2) command += " /CODESEC";
    if (o & 8) command += " /ANYSYM";
    if (o & 0x10) command += " /GHS";
  }
  if (o & 4) command += " /NOCODE";
  if (o & 0x40)
    command += " /RELOC .text AT 0x10000000 /RELOC .data AFTER .text /RELOC .bss AFTER .data"
               " /RELOC COMMON AFTER .bss";
  if (o & 0x80) command += " /MISC 0x400";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
