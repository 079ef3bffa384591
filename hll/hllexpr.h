// Expression text of HLL expressions: where an expression argument ends on
// a command line, macro expansion, the choice of the grammar, the item
// emitters that the grammars append through, their auxiliary stacks, and
// the rewrite of the grammars' postfix output into prefix order.
#pragma once

#include <cstdint>

#include "hll/hllformat.h"
#include "hll/hllitem.h"

struct TypeRecord;

// The expression at the command processor's argument cursor: its length;
// start (when given) receives its start.  The cursor moves past it and a
// following separator.  "##cbf_serror" for more than 4096 characters.
std::int32_t HLL_ScanExpressionArg(char** start);
// Where the expression argument scanned last begins in the typed line (the
// place a symbol chosen in the browser takes).
std::size_t HLL_ExpressionArgPosition();


// ---- Item list under construction ----------------------------------------------------------------
std::uint32_t HLL_AppendCell(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2);
std::uint32_t HLL_EmitItem(std::uint32_t kind);
std::uint32_t HLL_EmitItemPointer(const void* pointer);
std::uint32_t HLL_EmitItemSymbol(const void* symbol);
std::uint32_t HLL_EmitItemLength(std::uint32_t value);
// A symbol cell: the record and the scope word of its lookup.
std::uint32_t HLL_EmitItemWithBuffer(const void* pointer, std::uint32_t word);
std::uint32_t HLL_EmitItemInt64(std::uint32_t low, std::uint32_t high);
std::uint32_t HLL_EmitItemTriple(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2);
void HLL_EmitStringN(const char* text, std::uint32_t length);
void HLL_EmitString(const char* text);
void HLL_EmitScopedName2(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength);
void HLL_EmitScopedName3(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength, const char* c,
                         std::uint32_t cLength);
// The cell count of the list under construction.
std::uint32_t HLL_ItemCount();

// ---- Auxiliary stacks ---------------------------------------------------------------------------
extern std::int32_t HLL_ArgCount;
void HLL_PushArgCount();
std::int32_t HLL_PopArgCount();
void HLL_PushDeclarator(std::int32_t word);
std::int32_t HLL_PopDeclarator();       // -1 when empty
std::int32_t HLL_PopDeclaratorValue();  // 0 when empty
std::uint32_t HLL_DeclaratorDepth();

// The scratch string: len bytes of text and a zero (one buffer, overwritten
// by every call).
char* HLL_TempString(const char* text, std::int32_t length);

// Postfix to prefix order, in place.
void HLL_ReorderItems(HllItemList* list);

// One escape after a backslash; the cursor is advanced past it.  -2 for a
// continued line.
std::int32_t HLL_CEscape(char** cursor);
inline std::int32_t HLL_CEscape(const char** cursor) {
  char* p = const_cast<char*>(*cursor);
  const std::int32_t value = HLL_CEscape(&p);
  *cursor = p;
  return value;
}

// The type an operand of that type is promoted to in the current language.
TypeRecord* HLL_PromoteType(TypeRecord* type);

// Nesting depth of parentheses seen by the scanner.
extern std::int32_t HLL_ParenDepth;

// The grammar of C and C++: 0 when the whole input was accepted.
int HLL_ParseC();

// The grammars of the Modula-2 family (one instance for Ada, one for
// Modula-2, Pascal and CHILL) and of PL/M: 0 when the input was accepted.
enum class HllModulaInstance : std::uint8_t { Family, Ada };
int HLL_ParseModula(HllModulaInstance instance);
int HLL_ParsePlm();

// The current language: its flags and call flags (the entry of the
// loaded-file table that the symbol settings made current).
std::uint32_t HLL_LanguageFlags();
std::uint32_t HLL_CallFlags();
