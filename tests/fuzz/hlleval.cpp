// HLL expressions of the C grammar parsed and evaluated over the
// simulator's memory with the basic types of the default language.  The
// first byte chooses: bit 0 only the type walk, bit 1 writes allowed
// (otherwise no side effects), bit 2 the rvalue form.  The rest is the text.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  fuzz::Guarded([&] {
    SYM_Init();
    CBF_Execute("B::SYStem.Up");
    static HllContext context;
    HLL_CurrentContext = &context;
    if (!HLL_ExprContextInit()) return;
    HLL_SetAccessMode((data[0] & 2) ? kHllFullAccess : kHllNoSideEffects);
    const std::string_view text = fuzz::Text(data + 1, size - 1);
    const std::size_t n = std::min(text.size(), kHllTextSize - 1);
    std::memcpy(context.text, text.data(), n);
    context.text[n] = 0;
    HLL_Try([&] {
      if (data[0] & 1) {
        HLL_ExprEvalTypeOnly();
      } else if (data[0] & 4) {
        HLL_ExprEvalRvalue();
      } else {
        HLL_ExprEval();
      }
      if (context.result) {
        volatile std::int64_t v = 0;
        HLL_Try([&] { v = HLL_ValueAsInt64(context.result); });
        (void)v;
      }
    });
    HLL_SetAccessMode(kHllFullAccess);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
  });
  return 0;
}
