// Placeholder bodies until the service traps are built.
#include "rtos/extsvc.h"

// The reference lets callers assign the run kind through this function, and the static keeps the
// value between calls.
std::uint8_t& EXT_RunKind() {
  static std::uint8_t kind = 0;
  return kind;
}
ExtServiceEntries& EXT_Services() {
  static ExtServiceEntries entries;
  return entries;
}
void EXT_ServiceTrap(ExtSimContext&) {}
void EXT_ServiceAddress(const ExtSimContext&, AddressValue&) {}
ExtFunctionError& EXT_FunctionError() {
  static ExtFunctionError error;
  return error;
}
void EXT_ClearServices() { EXT_Services() = ExtServiceEntries{}; }
