// Intel HEX object files loaded with Data.LOAD.IntelHex into the simulator
// target.  The first byte chooses the options: bit 0 /NOCOMBINE, bits 1-2
// the address unit (/ADDR16, /ADDR24, /ADDR32), bit 3 a load range, bit 4
// /OFFSET; the rest is the file.
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.hex", data + 1, size - 1);
  std::string command = "Data.LOAD.IntelHex " + path;
  if (data[0] & 8) command += " 0x10000000--0x1000FFFF";
  if (data[0] & 1) command += " /NOCOMBINE";
  static const char* const kUnits[] = {"", " /ADDR16", " /ADDR24", " /ADDR32"};
  command += kUnits[(data[0] >> 1) & 3];
  if (data[0] & 16) command += " /OFFSET 0x10000000";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
