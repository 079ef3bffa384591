// The decoders of the cfront/ARM, Green Hills, Metaware and GNU version 2
// names.
#include "hll/demanglelegacy.h"

#include "hll/demangleint.h"

namespace {
char g_lastSeparator = 0;
}  // namespace

char HLL_LastQualifierSeparator() { return g_lastSeparator; }

const char* HLL_DemangleLegacySymbol(const char*, int, std::uint32_t) { return nullptr; }
const char* HLL_DemangleLegacyTypeName(const char*, int, std::uint32_t) { return nullptr; }
int HLL_DemangleLegacyOperatorName(char*, int length, std::size_t, std::uint32_t) { return length; }
