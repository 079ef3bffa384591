// HLL expressions of the Modula-2 family and PL/M grammars: arbitrary text
// parsed into an item list in an evaluation context with the basic types
// of the default language, whose flags the first byte chooses (its two low
// bits: Modula-2, Pascal, Ada or PL/M).  The rest of the input is the text.
#include <algorithm>
#include <cstring>
#include <string>

#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllitem.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartCore();
  fuzz::Guarded([&] {
    SYM_Init();
    LoadedFileEntry* language = SYM_CurrentLanguage();
    if (!language) return;
    static constexpr std::uint32_t kFlags[] = {0x04, 0x08, 0x20, 0x10};
    const std::uint32_t saved = language->languageBits;
    language->languageBits = kFlags[data[0] & 3];
    static HllContext context;
    HLL_CurrentContext = &context;
    if (HLL_ExprContextInit()) {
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
    }
    HLL_CurrentContext = nullptr;
    language->languageBits = saved;
  });
  return 0;
}
