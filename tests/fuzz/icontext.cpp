// Icon texts from menu, toolbar, dialog and script files: the text-row
// reader and the compact-icon decoder, in every bracket form, and the
// compact writer, whose output the decoder must read back to the same
// pixels.
#include <algorithm>
#include <string>
#include <vector>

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

  const IconPixels pixels = ICONED_PixelsFromRows(rows);
  std::vector<char> letters;
  std::string expected;
  for (const auto& row : pixels) {
    for (char c : row) {
      if (std::find(letters.begin(), letters.end(), c) == letters.end()) letters.push_back(c);
      expected += c;
    }
    expected += ',';
  }
  const bool sevenBit = std::all_of(expected.begin(), expected.end(), [](char c) { return (c & 0x80) == 0; });
  const std::string written = ICONED_CompactForm(pixels);
  if (written.empty()) {
    if (letters.size() != 1 || letters[0] != ' ') __builtin_trap();
  } else {
    if (written[0] != '=') __builtin_trap();
    // The table holds 31 letters of 7 bits.
    if (sevenBit && letters.size() <= 31 && X11_DecodeCompactIcon(written.substr(1)) != expected) __builtin_trap();
  }
  return 0;
}
