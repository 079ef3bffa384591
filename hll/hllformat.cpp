// The evaluator's view of the current variable display format.
#include "hll/hllformat.h"

#include "core/host/state.h"
#include "hll/hlleval.h"

namespace {

HllFormatSource g_source = nullptr;
HllAccessModeSink g_sink = nullptr;
int g_ownAccessMode = kHllFullAccess;  // without a format that holds it

void SourceReset() {
  g_source = nullptr;
  g_sink = nullptr;
  g_ownAccessMode = kHllFullAccess;
}
KvnResetRegistration g_sourceReset(SourceReset);

}  // namespace

void HLL_SetFormatSource(HllFormatSource source, HllAccessModeSink sink) {
  g_source = source;
  // A sink without a source is dropped, so a set g_sink implies a set g_source, and HLL_AccessMode
  // can read back through the source what the sink has stored.
  g_sink = source ? sink : nullptr;
}

HllFormatOptions HLL_FormatOptions() { return g_source ? g_source() : HllFormatOptions{}; }

bool VAR_FormatSpaces() { return HLL_FormatOptions().spaces; }
bool VAR_FormatOptionE() { return HLL_FormatOptions().e; }

int HLL_AccessMode() { return g_sink ? HLL_FormatOptions().accessMode : g_ownAccessMode; }

void HLL_SetAccessMode(int mode) {
  if (g_sink)
    g_sink(static_cast<std::int8_t>(mode));
  else
    g_ownAccessMode = mode;
}

// Only a negative mode other than kHllNoSideEffects writes: the -1 of full access answers true, 0
// and above answer false.
bool HLL_AccessModeWrites() {
  const int mode = HLL_AccessMode();
  return mode < 0 && mode != kHllNoSideEffects;
}
