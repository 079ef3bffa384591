// HLL expressions of the C grammar: arbitrary text parsed into an item list
// in an evaluation context, with the basic types of the default language and,
// when the first byte's bit 0 is set, a few preprocessor macros (one
// function-like, one naming itself).  The rest of the input is the text.
#include <algorithm>
#include <cstring>
#include <string>

#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllitem.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartCore();
  fuzz::Guarded([&] {
    SYM_Init();
    if (data[0] & 1) {
      SYMLOAD_NewMacro("(a)*(b)", "MUL2(a,b)");
      SYMLOAD_NewMacro("SELF+SELF", "SELF");
      SYMLOAD_NewMacro("int", "T");
      SYMLOAD_CommitChanges();
    }
    static HllContext context;
    HLL_CurrentContext = &context;
    if (!HLL_ExprContextInit()) return;
    const std::string_view text = fuzz::Text(data + 1, size - 1);
    const std::size_t n = std::min(text.size(), kHllTextSize - 1);
    std::memcpy(context.text, text.data(), n);
    context.text[n] = 0;
    if (HLL_Try([] { HLL_ExprParse(); })) {
      // The list must come out whole: its cells inside the arena.
      volatile std::uint32_t sum = 0;
      for (std::uint32_t i = 0; i < context.items->count; ++i) sum = sum + context.items->cells()[i].w0;
    }
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
  });
  return 0;
}
