// S-record files (with symbol lines and S6 records) loaded with Data.LOAD
// into the simulator target.  The first byte chooses: bit 0 the automatic
// choice of the format instead of Data.LOAD.S3Record, bit 1 a load range,
// bit 2 /OFFSET; the rest is the file.
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.srec", data + 1, size - 1);
  std::string command = ((data[0] & 1) ? "Data.LOAD " : "Data.LOAD.S3Record ") + path;
  if (data[0] & 2) command += " 0x10000000--0x1000FFFF";
  if (!(data[0] & 1) && (data[0] & 4)) command += " /OFFSET 0x100";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
