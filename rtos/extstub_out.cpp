// Placeholder bodies until the window output services are built.
#include "rtos/extsvc.h"

ExtOutputState& EXT_Output() {
  static ExtOutputState state;
  return state;
}
bool EXT_OutputService(std::uint32_t, ExtSimContext&) { return false; }
std::string EXT_FormatBuffer(ExtSimContext&, std::uint32_t, int) { return {}; }
