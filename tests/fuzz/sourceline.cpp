// Prepared source lines as the source display draws them: the first byte
// chooses the line mode and the statement columns, the rest is lines of
// prepared text (region bytes 5 to 8, tabulators, control bytes).  The
// cells of a line and its plain form have the same length.
#include <string>
#include <string_view>
#include <vector>

#include "symbols/symsrcline.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t form = data[0];
  const std::string text(fuzz::Text(data + 1, size - 1));
  SYM_SourceSettings().lineMode = form & 0x34u;
  SYM_SourceSettings().colourCode = (form & 0x01u) != 0;
  SrcColumnMarks marks;
  marks.kind = (form & 0x02u) ? SrcColumnMarks::Kind::Range
                              : (form & 0x08u) ? SrcColumnMarks::Kind::All : SrcColumnMarks::Kind::None;
  marks.first = (form >> 6) + 1;
  marks.last = (form & 0x80u) ? 0xFFFF : marks.first + 4;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > kSrcLineMax) line = line.substr(0, kSrcLineMax);
    std::vector<std::uint32_t> cells;
    const int code = SYM_SourceLineCells(line, kSrcAttrText, marks, cells);
    std::string plain;
    const std::uint32_t result = SYM_PlainSourceLine(plain, line);
    if (code < 0 || code > 1) __builtin_trap();
    if ((result & 0xFFFF) != plain.size()) __builtin_trap();
    if (plain.size() < kSrcLineMax && cells.size() != plain.size()) __builtin_trap();
  }
  SYM_SourceSettings() = SymSourceSettings{};
  return 0;
}
