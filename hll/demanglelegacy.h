// The decoders of the cfront/ARM, Green Hills, Metaware and GNU version 2
// names.  Results are written into the output area of the work area.
#pragma once

#include <cstddef>
#include <cstdint>

const char* HLL_DemangleLegacySymbol(const char* name, int args, std::uint32_t style);
const char* HLL_DemangleLegacyTypeName(const char* name, int args, std::uint32_t style);
int HLL_DemangleLegacyOperatorName(char* buffer, int length, std::size_t capacity, std::uint32_t style);
