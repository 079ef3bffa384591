// The evaluator's view of the current variable display format.
#include "hll/hllformat.h"

#include "core/state.h"

namespace {

HllFormatSource g_source = nullptr;

void SourceReset() { g_source = nullptr; }
KvnResetRegistration g_sourceReset(SourceReset);

}  // namespace

void HLL_SetFormatSource(HllFormatSource source) { g_source = source; }

HllFormatOptions HLL_FormatOptions() { return g_source ? g_source() : HllFormatOptions{}; }

bool VAR_FormatSpaces() { return HLL_FormatOptions().spaces; }
bool VAR_FormatOptionE() { return HLL_FormatOptions().e; }
