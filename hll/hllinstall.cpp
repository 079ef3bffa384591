// Registration of the HLL services at start-up.
#include "hll/hllinstall.h"

#include "hll/demangle.h"
#include "hll/hlleval.h"
#include "hll/hllreg.h"
#include "symbols/symdemangle.h"

namespace {

// Adapts HLL_DemangleSymbol to the hook's signature, passing the length out through a pointer that
// may be null.
const char* DemangleSymbol(const char* name, int args, int* length) {
  const char* text = HLL_DemangleSymbol(name, args);
  // Read after the call above; a null text reports length 0, whatever DemangledLength holds.
  if (length) *length = text ? DemangledLength : 0;
  return text;
}

const char* DemangleTypeName(const char* name, int args, int* length) {
  const char* text = HLL_DemangleTypeName(name, args);
  // Both wrappers read the same DemangledLength, so it is picked up right after this call.
  if (length) *length = text ? DemangledLength : 0;
  return text;
}

}  // namespace

void HLL_InstallServices() {
  SymDemangler demangler;
  demangler.enable = &HLL_EnableDemangling;
  // These two hooks need the wrappers for their length argument; the others take HLL functions
  // directly.
  demangler.symbol = &DemangleSymbol;
  demangler.typeName = &DemangleTypeName;
  demangler.lookupNames = &HLL_MangleLookupName;
  SYM_SetDemangler(demangler);
  // Built-in script functions called from expressions.
  HLL_SetBuiltinCaller(&HLL_CallBuiltinRecord);
}
