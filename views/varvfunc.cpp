// The V. script functions: V.VALUE, V.FVALUE, V.ADDRESS, V.END, V.RANGE,
// V.SIZEOF, V.ISBIT, V.BITPOS and V.BITSIZE.
#include "views/varvfunc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "views/varformat.h"
#include "views/varscope.h"

namespace {

constexpr std::uint32_t kAddressType = 32;
constexpr std::int32_t kRangeElements = 2;

// The expression of the argument text; an expression in double quotes (as
// the Var windows' menu commands write it) is the text between them.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
      text.substr(1, text.size() - 2).find('"') == std::string_view::npos) {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  return text;
}

// The common frame: evaluates the argument text with full access and the
// default format, then compute(result value).  False when nothing was
// evaluated (the syntax pass of a script, or an evaluation abandoned
// without a key); an error with a key is raised as the function's error.
template <typename Compute>
bool Evaluate(const void* const* args, bool rvalue, Compute&& compute) {
  if (CBF_ExecutionMode() == kCbfPreview) return false;
  const std::string_view text = Trimmed(ZevArgText(args, 0));
  const VarFormatRestore restore;
  VAR_UseDefaultFormat();
  VAR_CurrentFormat.open = static_cast<std::int8_t>(kHllFullAccess);
  VAR_CurrentFormat.spotlight = 0;
  HLL_SetAccessMode(kHllFullAccess);
  VarPrivateContext scope(text);
  if (!scope.ok()) PAR_FunctionError("!out of memory");
  const bool ok = HLL_Try([&] {
    if (rvalue)
      HLL_ExprEvalRvalue();
    else
      HLL_ExprEval();
    HllValue* v = scope.context().result;
    if (!v) HLL_Throw("#hll_faterr");
    compute(v);
  });
  if (ok) return true;
  // The key lives in the context: raised before the context goes.
  if (const char* key = HLL_GetPendingError()) PAR_FunctionError(key);
  return false;
}

// The bytes of the value in its window from its start.
void Fetched(HllValue* v) {
  if (v->refetch || v->cacheStart != 0 || v->cacheLength < std::min(v->size, kHllCacheMax))
    HLL_ValueFetch(v, 0, 0, 0);
}

struct Range {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  AccessWord access = 0;
};

// The lvalue's range; false (range 0..0) when nothing was evaluated.
bool LvalueRange(const void* const* args, Range& out) {
  out = Range{};
  return Evaluate(args, false, [&](HllValue*) {
    AddressValue a;
    const std::int32_t size = HLL_ExprGetAddressRange(&a);
    out.first = a.offset;
    out.last = size > 0 ? a.offset + static_cast<std::uint32_t>(size) - 1 : a.offset;
    out.access = a.access;
  });
}

void WriteAddress(void* at, std::uint32_t offset, AccessWord access) {
  ParAddress a;
  a.type = kAddressType;
  a.offset = offset;
  a.access = access;
  PAR_WriteAdr(at, a);
}

struct BitField {
  std::int32_t width = 0;
  std::int32_t position = 0;
};

BitField BitFieldOf(const void* const* args) {
  BitField b;
  Evaluate(args, false, [&](HllValue* v) {
    b.width = v->bitWidth;
    b.position = v->bitPosition;
  });
  return b;
}

}  // namespace

void VAR_FuncValue(void* result, const void* const* args) {
  std::int64_t value = 0;
  Evaluate(args, true, [&](HllValue* v) {
    Fetched(v);
    value = HLL_ValueAsInt64(v);
  });
  ZevResult64(result, static_cast<std::uint64_t>(value));
}

void VAR_FuncFValue(void* result, const void* const* args) {
  SoftFloat value{};
  Evaluate(args, false, [&](HllValue* v) {
    Fetched(v);
    value = HLL_BytesToFloat(v->type, v->cache, v->littleEndian);
  });
  ZevResultFloat(result, value);
}

void VAR_FuncRange(void* result, const void* const* args) {
  Range r;
  LvalueRange(args, r);
  std::memcpy(result, &kRangeElements, sizeof kRangeElements);
  auto* bytes = static_cast<unsigned char*>(result);
  WriteAddress(bytes + 8, r.first, r.access);
  WriteAddress(bytes + 8 + kParAdrSize, r.last, r.access);
}

void VAR_FuncAddress(void* result, const void* const* args) {
  Range r;
  LvalueRange(args, r);
  WriteAddress(result, r.first, r.access);
}

void VAR_FuncEnd(void* result, const void* const* args) {
  Range r;
  LvalueRange(args, r);
  WriteAddress(result, r.last, r.access);
}

void VAR_FuncSizeof(void* result, const void* const* args) {
  Range r;
  const bool evaluated = LvalueRange(args, r);
  ZevResult64(result, evaluated ? std::uint64_t{r.last - r.first + 1} : 0);
}

void VAR_FuncIsBit(void* result, const void* const* args) { ZevResultBool(result, BitFieldOf(args).width != 0); }

void VAR_FuncBitPos(void* result, const void* const* args) {
  const BitField b = BitFieldOf(args);
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(b.width != 0 ? b.position : 0)));
}

void VAR_FuncBitSize(void* result, const void* const* args) {
  // The width without the mark of reversed bit numbering.
  ZevResult64(result, static_cast<std::uint64_t>(std::abs(BitFieldOf(args).width) & 0x3F));
}
