// Evaluation contexts: the arena, the error exit and the entry points.
#include "hll/hll.h"

#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symindex.h"
#include "symbols/symrec.h"

// The entry points below work on this context. Whoever starts an evaluation must point it at an
// HllContext first; nothing here creates or frees that object.
HllContext* HLL_CurrentContext = nullptr;
// Null means that no error is pending. The key is kept as a pointer and not copied, so its text
// has to outlive the unwinding: a literal, or a string in the arena.
const char* HLL_PendingErrorKey = nullptr;
char HLL_ErrorName[kHllErrorNameMax + 1] = {};
std::int32_t HLL_ErrorColumn = 0;
const char* HLL_ExprStart = nullptr;
const char* HLL_ScanCursor = nullptr;

namespace {

constexpr const char* kOutOfMemory = "!out of memory";

HllContext& Current() {
  // Every entry point works on the current context; a missing one is a
  // fault of the caller, reported like an arena without memory.
  if (!HLL_CurrentContext) HLL_Throw(kOutOfMemory);
  return *HLL_CurrentContext;
}

HllContext& CurrentWithPool() {
  HllContext& c = Current();
  if (!c.pool) HLL_Throw(kOutOfMemory);
  return c;
}

void ResetState() {
  HLL_CurrentContext = nullptr;
  HLL_PendingErrorKey = nullptr;
  HLL_ErrorName[0] = 0;
  HLL_ErrorColumn = 0;
  HLL_ExprStart = nullptr;
  HLL_ScanCursor = nullptr;
}
KvnResetRegistration g_reset(ResetState);

}  // namespace

// ---- Contexts ------------------------------------------------------------------------------------

int HLL_ExprContextInit() {
  // The current context is dereferenced at once, so it must be set before this call. When the pool
  // cannot be made, pool stays null and the answer is 0; CurrentWithPool then throws.
  HllContext& c = *HLL_CurrentContext;
  MemoryPool pool = MEM_PoolCreate(4096, 0, false);
  c.pool = pool ? std::make_unique<MemoryPool>(std::move(pool)) : nullptr;
  c.mark = nullptr;
  c.items = nullptr;
  c.result = nullptr;
  c.flags = 0;
  c.generation = -1;
  HLL_ErrorColumn = 0;
  HLL_PendingErrorKey = nullptr;
  return c.pool ? 1 : 0;
}

void HLL_ExprContextFree() {
  if (!HLL_CurrentContext) return;
  HllContext& c = *HLL_CurrentContext;
  c.pool.reset();
  c.mark = nullptr;
  c.items = nullptr;
  c.result = nullptr;
}

void HLL_ExprReset() {
  HllContext& c = Current();
  // Items and values of earlier evaluations live in this pool and become invalid here, which is
  // why the pointers to them are cleared as well.
  if (c.pool) MEM_PoolReset(*c.pool);
  c.mark = nullptr;
  c.result = nullptr;
  c.items = nullptr;
}

void HLL_ExprReleaseTemps() {
  HllContext& c = Current();
  // Frees what was allocated after the mark, so the parsed items below it survive. The result lay
  // above it and is dropped; without a mark nothing is freed.
  if (c.mark && c.pool) MEM_PoolFreeTo(*c.pool, c.mark);
  c.result = nullptr;
}

void HLL_ExprEval() {
  HllContext& c = CurrentWithPool();
  HLL_ExprReset();
  c.items = HLL_ParseExpression(c.text);
  c.result = HLL_EvalItems(c.items);
}

void HLL_ExprEvalRvalue() {
  HllContext& c = CurrentWithPool();
  HLL_ExprReset();
  c.items = HLL_ParseExpression(c.text);
  // Unlike HLL_ExprEval this answers a value ready for use: an array variable comes back as a
  // pointer to its first element.
  c.result = HLL_EvalItemsRvalue(c.items);
}

HllValue* HLL_ExprEvalTypeOnly() {
  HllContext& c = CurrentWithPool();
  HLL_ExprReset();
  c.items = HLL_ParseExpression(c.text);
  c.result = HLL_EvalItemsTypeOnly(c.items);
  return c.result;
}

void HLL_ExprParse() {
  HllContext& c = CurrentWithPool();
  HLL_ExprReset();
  c.items = HLL_ParseExpression(c.text);
}

void HLL_ExprEvalCached() {
  HllContext& c = CurrentWithPool();
  const auto generation = static_cast<std::int32_t>(SYM_SymbolGeneration());
  if (c.generation != generation || !c.items) {
    HLL_ExprReset();
    // Invalid until the parse has succeeded: if the parser throws, -1 remains and the next call
    // parses again.
    c.generation = -1;
    c.items = HLL_ParseExpression(c.text);
    c.mark = MEM_PoolCursor(*c.pool);
    c.generation = generation;
  }
  // Frees the values of the previous evaluation. Without this, repeated evaluation of the same
  // text would make the arena grow each time.
  HLL_ExprReleaseTemps();
  c.result = HLL_EvalItemsRvalue(c.items);
}

std::int32_t HLL_ExprGetAddressRange(AddressValue* out) {
  HllContext& c = Current();
  const HllValue* r = c.result;
  if (!r || r->kind != HllValueKind::TargetMemory) HLL_Throw("#hll_nolvalue");
  AddressValue address{r->address.offset + static_cast<std::uint32_t>(r->offset), r->address.access};
  if (VAR_FormatOptionE()) address.access |= kAccessE;
  std::int32_t size = r->size;
  constexpr std::uint8_t kArrayExtract = 21;
  if (r->type && r->type->kind == kArrayExtract && r->type->first) {
    const auto* info = static_cast<const HllSliceInfo*>(r->type->first);
    const std::int32_t element = info->element ? static_cast<std::int32_t>(info->element->size) : 0;
    // For a slice the range covers the chosen elements alone: with 4-byte elements, lower bound 0
    // and slice 2 to 4, the address moves by 8 and the size is 12.
    address.offset += static_cast<std::uint32_t>(element * (info->first - info->lower));
    size = element * (info->last - info->first + 1);
  }
  if (out) *out = address;
  return size;
}

// ---- Arena ---------------------------------------------------------------------------------------

void* HLL_ArenaAlloc(std::uint32_t size) {
  HllContext& c = CurrentWithPool();
  // Sizes are rounded to words; the pool aligns every block further, as
  // the nodes hold host pointers.
  const std::size_t rounded = (static_cast<std::size_t>(size) + 3) & ~static_cast<std::size_t>(3);
  // A size of 5 takes 8 bytes, and a size of 0 still takes 4.
  void* p = MEM_PoolAlloc(*c.pool, rounded ? rounded : 4);
  if (!p) HLL_Throw(kOutOfMemory);
  return p;
}

char* HLL_ArenaStrdup(const char* text, std::int32_t length) {
  if (length < 0) length = 0;
  auto* p = static_cast<char*>(HLL_ArenaAlloc(static_cast<std::uint32_t>(length) + 1));
  if (length) std::memcpy(p, text, static_cast<std::size_t>(length));
  p[length] = 0;  // callers pass slices of longer texts
  return p;
}

void* HLL_ArenaRealloc(void* old, std::uint32_t newSize, std::uint32_t oldSize) {
  void* p = HLL_ArenaAlloc(newSize);
  // The old block is not freed; it stays in the arena until a reset or a release to the mark.
  // Bytes beyond the old size are not filled here.
  if (old && oldSize) std::memcpy(p, old, oldSize < newSize ? oldSize : newSize);
  return p;
}

// ---- Error exit ------------------------------------------------------------------------------------

void HLL_Throw(const char* key) {
  HLL_PendingErrorKey = key;
  HLL_ErrorColumn = (HLL_ScanCursor && HLL_ExprStart) ? static_cast<std::int32_t>(HLL_ScanCursor - HLL_ExprStart) : 0;
  throw HllThrow{};
}

void HLL_ThrowWithName(const char* key, const char* name) {
  std::size_t n = 0;
  if (name)
    while (n < kHllErrorNameMax && name[n]) ++n;
  // Copied before the throw because the name may sit in a buffer of a frame that unwinds. Longer
  // names are cut at kHllErrorNameMax.
  if (n) std::memcpy(HLL_ErrorName, name, n);
  HLL_ErrorName[n] = 0;
  HLL_Throw(key);
}

void HLL_ThrowAt(const char* key, std::int32_t column) {
  HLL_PendingErrorKey = key;
  HLL_ErrorColumn = column;
  throw HllThrow{};
}

const char* HLL_GetPendingError() {
  if (!HLL_PendingErrorKey) return nullptr;
  // Passes the name on for the message text; the error stays pending afterwards.
  WIN_SetSearchItem(HLL_ErrorName);
  return HLL_PendingErrorKey;
}

void HLL_ReportErrorAtCursor() {
  if (!HLL_PendingErrorKey) return;
  // Expects the cursor at the start of the expression and leaves it at the error column.
  CBF_SetParseCursor(CBF_ParseCursor() + static_cast<std::size_t>(HLL_ErrorColumn < 0 ? 0 : HLL_ErrorColumn));
  WIN_SetSearchItem(HLL_ErrorName);
  CBF_Error(HLL_PendingErrorKey);
}

void HLL_ReportErrorAtStart() {
  if (!HLL_PendingErrorKey) return;
  const std::size_t saved = CBF_ParseCursor();
  CBF_SetParseCursor(0);
  WIN_SetSearchItem(HLL_ErrorName);
  CBF_ReportError(HLL_PendingErrorKey);
  CBF_SetParseCursor(saved);
}
