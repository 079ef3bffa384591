// Trigger programs of the debug interface's analyzer: the first byte picks
// the editor's softkey pass (bit 0) or a compilation, the Classic radix
// (bit 1) and whether warnings are shown (bit 3); the rest is the program
// text.  What a compilation leaves stays within the limits of the name
// table, the levels, the slots and the multiplexer positions.
#include <string>

#include "core/cbf.h"
#include "core/filearg.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdimage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::uint8_t control = data[0];
  CBF_SetRadixMode((control & 2) ? 0 : 16);
  ANAICD_Download() = IcdDownload{nullptr, nullptr};
  const std::string text(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([&] {
    if (control & 1) {
      struct Run {
        static int Load(const char*) {
          CBF_SetExecutionMode(kCbfPreview);
          return TRIG_RunTrapped(ANAICD_Compiler(), [](void*) { ANAICD_EditorPass(); }, nullptr);
        }
      };
      FILE_LoadText("", text, &Run::Load);
      ANAICD_Compiler().editor = false;
      return;
    }
    if (!ANAICD_TryCompileText(text, (control & 8) == 0)) return;
    const TriggerCompiler& c = ANAICD_Compiler();
    if (TRIG_NameCount(c) > 127) __builtin_trap();
    const IcdPass1& p = ANAICD_Pass1();
    if (p.levelCount > icd::kMaxLevels) __builtin_trap();
    if (p.globalMux.count > icd::kMuxPositions) __builtin_trap();
    for (const IcdMuxList& l : p.levelMux)
      if (p.globalMux.count + l.count > icd::kMuxPositions) __builtin_trap();
    if (ANAICD_Image().size() != kIcdImageBytes / 8) __builtin_trap();
  });
  return 0;
}
