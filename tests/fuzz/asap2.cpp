// ASAP2 descriptions: the first byte chooses the command (bit 0: Data.LOAD.ASAP2,
// which makes variables and scalings; else sYmbol.AddInfo.LOADASAP2, the
// scalings only); the rest is the A2L file.
#include <string>

#include "core/cbf.h"
#include "symbols/load.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  const std::string path = fuzz::WriteTemp("fuzz.a2l", data + 1, size - 1);
  const std::string command = (data[0] & 1 ? "Data.LOAD.ASAP2 " : "sYmbol.AddInfo.LOADASAP2 ") + path;
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(command.c_str());
    CBF_Execute("sYmbol.AddInfo.RESet");
  });
  return 0;
}
