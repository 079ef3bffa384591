// Symbols by name: the name search over the search list with its prefix,
// postfix and case rules, plain names resolved in the scope of an address,
// backslash symbol paths and section paths, and the wildcard matching of
// the browsers and symbol lists.
//
// Resolutions never raise: a failure leaves a "##sym_" message key and the
// offset of the failing path component in the result state, for the caller
// to raise or show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/host/address.h"
#include "symbols/symrec.h"

// Settings of the name resolution (set by the symbol commands).
struct SymPathSettings {
  int matchMode = 1;                  // 0 Exact, 1 Best, 2 Choose
  std::uint32_t significantLength = 0;  // 0: unlimited
  std::uint32_t languageFlags = 0;    // 0x10: "$" is not part of names
};
SymPathSettings& SYM_PathSettings();

// The scope address of plain names: the register set's scope address.  Its
// owner registers the provider; without one (or while it answers false)
// there is no scope and every scope check fails.
using SymScopeProvider = bool (*)(AddressValue* scope);
void SYM_SetScopeProvider(SymScopeProvider provider);
SymScopeProvider SYM_ScopeProvider();
// The frame that plain names are resolved in, where inlined copies hold
// the scope address: how many of them, from the innermost, the frame lies
// outside of (0: the innermost copy's frame, or the function's where no
// copy holds the address; the copies' count: the function's).  The owner
// of the register set registers it; without one the frame is the
// innermost.
using SymScopeInlineProvider = int (*)();
void SYM_SetScopeInlineProvider(SymScopeInlineProvider provider);
// The inlined copy whose frame the scope is (as the scope of the copy's
// symbols), or null for the function's own frame.
const SymbolRecord* SYM_ScopeInlinedCopy(const AddressValue& scope);

// The result state of the last resolution.
struct SymPathResult {
  const char* errorKey = nullptr;  // null: no failure
  std::size_t errorPos = 0;        // offset of the failing component
  const LineRecord* line = nullptr;  // a line path's record
  bool ambiguous = false;          // resolved ambiguously under match mode Choose
};
const SymPathResult& SYM_PathResult();
// Leaves a failure of a lookup by name (no line, no ambiguity).
void SYM_SetPathError(const char* key, std::size_t position);

inline constexpr std::size_t kSymPathComponentMax = 4096;  // with its terminating zero
inline constexpr int kSymPathComponents = 10;

// Name iteration (one at a time, process-wide).
const SymbolRecord* SYM_FindFirstByName(const char* name, bool prefixFlag);
const SymbolRecord* SYM_FindNextByName(const char* name, bool prefixFlag);
const SymbolRecord* SYM_FindVariableByName(const char* name);

// 0 found, 1 found with a competitor noted, -1 no such name, -2 no visible
// symbol of that name, -3 ambiguous.
int SYM_ResolveInScope(const char* name, bool prefixFlag, const AddressValue& scope, const SymbolRecord** out);
const SymbolRecord* SYM_FindVariableInScope(const char* name, const AddressValue& scope);

const SymbolRecord* SYM_ResolveSymbolPath(const char* text);
// The line record at which a breakpoint by a source line goes, as a line
// path ("\module\line") resolves it: the first statement row (by address)
// of the source whose lines hold the line; null when the line has none.
const LineRecord* SYM_LineBreakRecord(const SourceFileRecord* source, std::uint32_t line);
// The line path ("\module\line") that resolves to the address, for an
// address at which the breakpoint of its source line goes; "" otherwise.
std::string SYM_LineBreakPath(const AddressValue& address);
// Splits a path into components 0 program, 1 module, 2 name, 3.. locals;
// the number of components filled from 0, or -1 with the result state set.
int SYM_SplitSymbolPath(const char* text, std::string (&components)[kSymPathComponents]);
const RangeRecord* SYM_ResolveSectionPath(const char* text);
const ModuleRecord* SYM_FindModuleAt(const AddressValue& address);
// The next source file (after previous, null: the first) whose name agrees
// with the file name.
const SourceFileRecord* SYM_FindNextSourceByName(const char* name, const SourceFileRecord* previous);
// Copies one component up to "\" or the end into destination; the position
// of its end, or null when the component does not fit ("##sym_syntax").
const char* SYM_CopyPathComponent(std::string& destination, const char* text);

// ---- Matching ------------------------------------------------------------------------------------
// 0 when the whole text matches the whole pattern, else a non-zero key
// difference.
int SYM_WildcardMatch(const char* pattern, const char* text);

inline constexpr std::uint32_t kSymMatchLabels = 0x02;
inline constexpr std::uint32_t kSymMatchNoVariables = 0x08;
inline constexpr std::uint32_t kSymMatchAnyKind = 0x20;
inline constexpr std::uint32_t kSymMatchSourceFile = 0x100;
inline constexpr std::uint32_t kSymMatchNoFunctions = 0x400;
inline constexpr std::uint32_t kSymMatchNoRegisterVariables = 0x800;
// Stores the symbols whose path matches the split path (up to capacity)
// and returns their number.
std::size_t SYM_FindMatchingSymbols(const std::string* components, int count, const SymbolRecord** output,
                                    const char* typePattern, std::uint32_t flags, std::size_t capacity);

int SYM_ParseListingHex(const char* text, std::uint32_t* out, std::size_t length);
const char* SYM_ParseListingDecimal(const char* text, std::uint32_t* out);
