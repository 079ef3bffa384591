// C++ names: demangling by compiler style and the mangled lookup names of
// typed C++ names.
//
// The style word, the args setting and the demangling switch are settings of
// the symbol database (SYM_DemangleSettings); the symbol layer reaches the
// services below through the hooks that HLL_InstallServices registers.
//
// Styles: cfront/ARM (0x0001), with its Green Hills (0x0002) and Metaware
// (0x2000) variants; GNU version 2 (0x0010) with "$" (0x0020) or "." (0x0040)
// as the joiner of special names; the Itanium C++ ABI (0x4000), whose names
// go to libiberty.
//
// Results live in the demangler's output area until the next demangling
// call; their length is left in DemangledLength.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kDemangleArm = 0x0001;
inline constexpr std::uint32_t kDemangleGreenHills = 0x0002;
inline constexpr std::uint32_t kDemangleGnu = 0x0010;
inline constexpr std::uint32_t kDemangleGnuDollar = 0x0020;
inline constexpr std::uint32_t kDemangleGnuDot = 0x0040;
inline constexpr std::uint32_t kDemangleMetaware = 0x2000;
inline constexpr std::uint32_t kDemangleItanium = 0x4000;

// Size of the output area: a result that would not fit gives no result.
inline constexpr std::size_t kDemangleOutputSize = 4096;
// Size of each of the three candidate buffers of the lookup names.
inline constexpr std::size_t kLookupBufferSize = 16 * 1024;

// Length of the last result of a demangling call.
extern std::int32_t DemangledLength;

// Prepares the demangler (work area and operator tables, once) and switches
// demangling on.
void HLL_EnableDemangling();

// The C++ text of a mangled symbol name in the selected style, or null when
// it is none.  args < 0 leaves the parameter list out.
const char* HLL_DemangleSymbol(const char* name, int args);
// The C++ text of a mangled type name (cfront/ARM styles), or null.
const char* HLL_DemangleTypeName(const char* name, int args);
// Decodes a special method name (__pl, op$assign_plus, type$i ...) in place:
// the new length, or the old one when the name is not special.  The buffer
// holds capacity characters; a decoded text that would not fit (with its
// terminator) leaves the name unchanged.
int HLL_DemangleOperatorName(char* buffer, int length, std::size_t capacity);

// The state text of a style word (" (ARM)", " (GCC2$)" ...).
const char* HLL_DemangleStyleName(std::uint32_t style);

// ---- Lookup names -----------------------------------------------------------------------------

// Fills SYM_LookupNames for a typed C++ name; the first slot to try (0, 2
// or 4).
int HLL_MangleLookupName(const char* typed);
// The mangled name of a static class member; output holds
// kDemangleOutputSize characters.  The length written.
int HLL_MangleMemberName(char* output, const char* className, const char* member);
// The lookup form of a name with typed-out template arguments; output holds
// at least length + 9 characters.  The length of the prefix to search.
int HLL_MangleTemplateName(char* output, const char* text, int length);
// Set by HLL_MangleTemplateName when it replaced or dropped template
// arguments; cleared at the start of HLL_MangleLookupName.
bool HLL_TemplateFlag();
// The mangled code of an operator text in the table of the style, or null.
const char* HLL_FindOperatorByText(const char* text, int length);
