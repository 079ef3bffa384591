// Menu, toolbar and dialog files as the icon editor reads them: every icon
// it finds loads, is written back in its own form (inline icons also in the
// compact form) with the rest of the text unchanged, and loads again to the
// same pixels.
#include <string>

#include "tests/fuzz/fuzz_env.h"
#include "tools/iconedit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::Text(data, size));
  for (int n = 1; n <= 8; ++n) {
    IconEditorContext editor;
    if (!ICONED_LoadFromText(editor, text, n)) break;
    if (editor.number != n || editor.start > editor.end || editor.end > static_cast<std::int64_t>(text.size()))
      __builtin_trap();
    const IconEditorContext loaded = editor;
    for (IconForm form : {editor.form, IconForm::Signature}) {
      if (form == IconForm::Signature && editor.block) continue;
      editor.form = form;
      const std::string saved = ICONED_SavedText(editor, text);
      if (saved.compare(0, static_cast<std::size_t>(editor.start), text, 0, static_cast<std::size_t>(editor.start)) != 0)
        __builtin_trap();
      IconEditorContext again;
      if (!ICONED_LoadFromText(again, saved, n)) __builtin_trap();
      // Letters past the 7 bits of the compact table, or more than it holds, are not kept.
      if (form != IconForm::Signature && again.pixels != loaded.pixels) __builtin_trap();
      if (saved.substr(static_cast<std::size_t>(again.end)) != text.substr(static_cast<std::size_t>(loaded.end)))
        __builtin_trap();
    }
  }
  return 0;
}
