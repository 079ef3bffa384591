// Trigger programs of the trace analyzer: the first byte picks the editor's
// softkey pass (bit 0) or a compilation, the Classic radix (bit 1), the
// trigger hardware with 8 levels (bit 2) and whether warnings are shown
// (bit 3); the rest is the program text.  What a compilation leaves stays
// within the limits of the name table and the levels.
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/methods/anahw.h"
#include "trace/trigger/fana.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::uint8_t control = data[0];
  CBF_SetRadixMode((control & 2) ? 0 : 16);
  ANA_Hardware().triggerRevision = (control & 4) ? 4 : 3;
  const std::string text(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([&] {
    if (control & 1) {
      FANA_TryEditorPass(text);
      return;
    }
    if (!FANA_TryCompileText(text, (control & 8) == 0)) return;
    const TriggerCompiler& c = FANA_Compiler();
    if (TRIG_NameCount(c) > 127) __builtin_trap();
    for (int i = 1; i <= TRIG_NameCount(c); ++i)
      if (c.names[static_cast<std::size_t>(i)].name.size() > 255) __builtin_trap();
    const FanaPass1& p = FANA_Pass1();
    if (p.level.count > p.allocatedLevels) __builtin_trap();
  });
  return 0;
}
