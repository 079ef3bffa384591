// Memory images loaded with Data.LOAD into the simulator target: PureHex
// texts, DAB record files and gzip-packed Binary images.  The first byte
// chooses: bits 0-1 the format (0 PureHex, 1 DAB, 2 Binary /UNZIP, 3 the
// automatic choice), bit 2 a load range, bit 3 /OFFSET (/SKIP) for PureHex
// and Binary; the rest is the file.
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.img", data + 1, size - 1);
  static const char* const kCommands[] = {"Data.LOAD.PureHex ", "Data.LOAD.DAB ", "Data.LOAD.Binary ", "Data.LOAD "};
  const int format = data[0] & 3;
  std::string command = kCommands[format] + path;
  if (data[0] & 4) command += " 0x10000000--0x1000FFFF";
  if (format == 2) command += " /UNZIP";
  if ((format == 0 || format == 2) && (data[0] & 8)) command += " /OFFSET 3";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
