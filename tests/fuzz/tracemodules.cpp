// Arguments of the STM and OCP set-up commands as the user types them: the
// first byte picks the command, the rest is its argument text; the line is
// executed with the system down, so only the settings, the watchpoint
// definitions and the decoder tables change.
#include <iterator>
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kCommands[] = {
      "OCP.TO0 ", "OCP.TO1 ", "OCP.ETON ", "OCP.ETOFF ", "OCP.TON ", "OCP.TOFF ", "OCP.TE ", "OCP.TRI ",
      "OCP.TI ", "OCP.TDMAC ", "OCP.TB ", "OCP.DP ", "OCP.ETW ", "OCP.T ", "STM.PS ", "STM.PM ", "STM.ST ",
      "STM.IC ", "STM.PATTERN ", "STM.SWM ", "STM.HWM ", "STM.UR ", "SYStem.CONFIG TIOCPBASE ",
  };
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::string line = kCommands[data[0] % std::size(kCommands)] + std::string(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([] {
    CBF_Execute("SYStem.CONFIG TISTMBASE 0x2000");
    CBF_Execute("SYStem.CONFIG TIOCPBASE 0x3000");
    CBF_Execute("OCP.RESET");
  });
  fuzz::Guarded([&] { CBF_Execute(line.c_str()); });
  // A second definition meets what the first one left.
  fuzz::Guarded([&] { CBF_Execute(("OCP.TO1 0x100 " + line.substr(line.find(' ') + 1)).c_str()); });
  return 0;
}
