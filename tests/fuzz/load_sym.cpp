// Text symbol files loaded with Data.LOAD.sYm.  The first byte chooses: bit 0
// /NOLOC, bit 1 /LOC, bit 2 a load offset; the rest is the symbol file.  A
// ".loc" file for the modules MOD and M2 lies beside it: after the symbol
// file, the bytes after the first 0x1A are that file (without one, a small
// valid one).
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t end = text.find('\x1a');
  const std::string symbols = end == std::string::npos ? text : text.substr(0, end + 1);
  const std::string loc = end == std::string::npos ? std::string(":c:x:y\n;text\n0000'1\n0010 label\n")
                                                   : text.substr(end + 1);
  const std::string path = fuzz::WriteTemp("fuzz.sym", reinterpret_cast<const std::uint8_t*>(symbols.data()),
                                           symbols.size());
  fuzz::WriteTemp("MOD.loc", reinterpret_cast<const std::uint8_t*>(loc.data()), loc.size());
  fuzz::WriteTemp("M2.loc", reinterpret_cast<const std::uint8_t*>(loc.data()), loc.size());
  std::string command = "Data.LOAD.sYm " + path;
  if (data[0] & 4) command += " 0x1000";
  if (data[0] & 1) command += " /NOLOC";
  if (data[0] & 2) command += " /LOC";
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
  });
  return 0;
}
