// Evaluation contexts of HLL expressions.
//
// Every user of an expression in the language of the debugged program (a
// variable window line, a command argument, a breakpoint condition, a script
// function) owns an HllContext: the expression text, the arena that every
// node of the parser and the evaluator comes from, and the results of the
// last parse and evaluation.  The user makes the context current, copies
// the text into it, calls one entry point inside an error trap and reads the
// result.
//
// Errors of the parser and the evaluator never return: HLL_Throw and its
// relatives record the key, the argument name and the column and throw
// HllThrow, which the user's trap catches (HLL_Try).  Everything allocated
// until then stays in the arena and goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/host/address.h"
#include "core/host/mem.h"

struct HllItemList;
struct HllValue;

inline constexpr std::size_t kHllTextSize = 4096;
inline constexpr std::size_t kHllErrorNameMax = 39;

struct HllContext {
  std::unique_ptr<MemoryPool> pool;  // null: not initialised
  void* mark = nullptr;              // arena cursor after the last cached parse
  std::int32_t generation = -1;      // SymbolGeneration at the last parse
  HllItemList* items = nullptr;
  HllValue* result = nullptr;
  std::uint32_t flags = 0;
  std::uint32_t owner[14] = {};
  char text[kHllTextSize] = {};
};

// The exception of the error exit.  The key, name and column are in the
// globals below; the exception carries nothing of its own.
struct HllThrow {};

// ---- Global state of the evaluator -----------------------------------------------------------
extern HllContext* HLL_CurrentContext;
extern const char* HLL_PendingErrorKey;              // null: none
extern char HLL_ErrorName[kHllErrorNameMax + 1];
extern std::int32_t HLL_ErrorColumn;
extern const char* HLL_ExprStart;
extern const char* HLL_ScanCursor;

// Runs fn under the evaluator's error trap: true when it returned, false
// when it left through the error exit (the pending key says why).  The trap
// is a try block: no destructor between the raiser and here is skipped.
template <typename Fn>
bool HLL_Try(Fn&& fn) {
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (const HllThrow&) {
    return false;
  }
}

// ---- Contexts ------------------------------------------------------------------------------------
int HLL_ExprContextInit();
void HLL_ExprContextFree();
void HLL_ExprReset();
void HLL_ExprReleaseTemps();
void HLL_ExprEval();
void HLL_ExprEvalRvalue();
HllValue* HLL_ExprEvalTypeOnly();
void HLL_ExprParse();
void HLL_ExprEvalCached();
// The target range of an lvalue result: address and access word to out,
// the size in bytes as result; "#hll_nolvalue" for any other result.
std::int32_t HLL_ExprGetAddressRange(AddressValue* out);

// ---- Arena ---------------------------------------------------------------------------------------
// Never returns null: "!out of memory" when the pool cannot grow.
void* HLL_ArenaAlloc(std::uint32_t size);
// A zero-terminated copy of length bytes of text (the text need not be
// terminated there: the zero is written here).
char* HLL_ArenaStrdup(const char* text, std::int32_t length);
void* HLL_ArenaRealloc(void* old, std::uint32_t newSize, std::uint32_t oldSize);
template <typename T>
T* HLL_ArenaNew() {
  static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
  return new (HLL_ArenaAlloc(static_cast<std::uint32_t>(sizeof(T)))) T();
}

// ---- Error exit ------------------------------------------------------------------------------------
[[noreturn]] void HLL_Throw(const char* key);
[[noreturn]] void HLL_ThrowWithName(const char* key, const char* name);
[[noreturn]] void HLL_ThrowAt(const char* key, std::int32_t column);

// The three ways to report a pending error.
const char* HLL_GetPendingError();   // the key (name set as message argument), or null
void HLL_ReportErrorAtCursor();      // command-line error at the column; does not return when pending
void HLL_ReportErrorAtStart();       // shown at the start of the line; the command goes on

// The evaluator's entries that the contexts call.  The parser fills the
// item list; the evaluation walk turns it into a value.
HllItemList* HLL_ParseExpression(char* text);
HllValue* HLL_EvalItems(HllItemList* items);
HllValue* HLL_EvalItemsRvalue(HllItemList* items);
HllValue* HLL_EvalItemsTypeOnly(HllItemList* items);
