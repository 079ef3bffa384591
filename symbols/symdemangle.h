// C++ names in the symbol database: the demangling settings and the
// demangler that the symbol layer shows and looks up names through.
//
// The settings (style word, args setting, switch) belong to the database
// and go back to their defaults with it.  The demangler itself is owned by
// the HLL evaluator, which registers it at start-up; until then names are
// shown and searched as they are stored.
#pragma once

#include <cstdint>

struct SymDemangleSettings {
  std::uint32_t style = 0x0001;  // the mangling convention in force
  std::int32_t args = -1;        // 0: parameter lists shown, -1: left out
  bool enabled = false;          // the demangling switch
};
SymDemangleSettings& SYM_DemangleSettings();

// The lookup names of a typed C++ name: the candidate table that the name
// search walks (slots 0 to 15; a slot whose text is null or kLookupEndMark
// ends the list) and the two flags of the typed name.
struct LookupCandidate {
  const char* text = nullptr;
  std::int32_t length = 0;
};
inline const char* const kLookupEndMark = reinterpret_cast<const char*>(1);
inline constexpr int kLookupCandidateSlots = 16;
struct SymLookupNames {
  LookupCandidate slot[kLookupCandidateSlots];
  bool parameterList = false;  // the typed text holds a parameter list
  bool qualified = false;      // the typed name holds "::"
};
SymLookupNames& SYM_LookupNames();

// The demangler's entries.  Results live in the demangler's output area
// until its next call; length receives the length of the text.
struct SymDemangler {
  // Prepares the demangler when demangling is switched on.
  void (*enable)() = nullptr;
  // The C++ text of a mangled symbol name (args < 0: without parameter
  // list), or null when the name is no mangled name of the style.
  const char* (*symbol)(const char* name, int args, int* length) = nullptr;
  const char* (*typeName)(const char* name, int args, int* length) = nullptr;
  // Fills SYM_LookupNames for a typed name; the first slot to try.
  int (*lookupNames)(const char* typed) = nullptr;
};
void SYM_SetDemangler(const SymDemangler& demangler);
const SymDemangler& SYM_Demangler();

// The name of a style word as the state of the demangling shows it
// (" (ARM)", " (IA64)" ...); "" for a word with none of the style bits.
const char* SYM_DemangleStyleName(std::uint32_t style);

// Switches demangling on (preparing the demangler) or off.
void SYM_EnableDemangling(bool on);
inline bool SYM_DemanglingOn() { return SYM_DemangleSettings().enabled; }
