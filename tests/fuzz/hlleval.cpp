// HLL expressions of the C grammar parsed and evaluated over the
// simulator's memory with the basic types of the default language.  The
// first byte chooses: bit 0 only the type walk, bit 1 writes allowed
// (otherwise no side effects; target calls are made up to the start of the
// target), bit 2 the rvalue form.  The rest is the text.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

// Target calls build their frames but never start the target: a call to
// wherever an input points would run until its time-out.
void NoRun(const AddressValue&) {}
int Stopped(std::uint32_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  HllCallHooks hooks = HLL_CallHooks();
  hooks.runToAddress = &NoRun;
  hooks.waitForStop = &Stopped;
  HLL_SetCallHooks(hooks);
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
