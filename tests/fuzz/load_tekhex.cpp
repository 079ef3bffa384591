// TekHex files (data and symbol records) loaded with Data.LOAD.TekHex into
// the simulator target.  The first byte chooses: bit 0 a load range, bit 1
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
  const std::string path = fuzz::WriteTemp("fuzz.tek", data + 1, size - 1);
  std::string command = "Data.LOAD.TekHex " + path;
  if (data[0] & 1) command += " 0x10000000--0x1000FFFF";
  if (data[0] & 2) command += " /OFFSET 0x100";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
