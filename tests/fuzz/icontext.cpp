// Icon texts from menu, toolbar, dialog and script files: the text-row
// reader and the compact-icon decoder, in every bracket form.
#include <string>

#include "tests/fuzz/fuzz_env.h"
#include "window/icontext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::Text(data, size));
  const std::string rows = X11_IconRows(text);
  X11_RenderIconText(rows, 16, 16);
  X11_RenderIconText(text, 48, 48);
  const std::string compact = X11_DecodeCompactIcon(text);
  if (compact.size() != 16 * 17) __builtin_trap();
  X11_IconExists(text);
  return 0;
}
