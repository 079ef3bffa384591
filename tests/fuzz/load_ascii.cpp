// Character-coded memory images and printed dumps loaded with Data.LOAD into
// the simulator target.  The first byte chooses: bits 0-3 the format
// (AsciiHex and its variants, AsciiOct and its variants, AsciiDump, or the
// automatic choice), bit 4 a load range, bit 5 /OFFSET; the rest is the file.
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  static const char* const kFormats[] = {"AH", "AHP", "AHA", "AHS", "AHC", "AHB", "AO", "AOP",
                                         "AOA", "AOS", "AD", "",  "AH",  "AO",  "AD", ""};
  const std::string path = fuzz::WriteTemp("fuzz.asc", data + 1, size - 1);
  const char* format = kFormats[data[0] & 15];
  std::string command = std::string("Data.LOAD") + (*format ? "." : "") + format + " " + path + " 0x10000000";
  if (data[0] & 16) command += "--0x1000FFFF";
  if (*format && (data[0] & 32)) command += " /OFFSET 0x100";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
