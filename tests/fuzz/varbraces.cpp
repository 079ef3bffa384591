// Source lines as the expression finder of the list windows reads them:
// every column of every line (the first 300) is matched, and the parent of
// each line's text is taken.  A match lies inside its line and starts at or
// before the column and ends at or after it; a parent is shorter than its
// text.
#include <algorithm>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_env.h"
#include "views/varsvc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::Text(data, size));
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const int columns = static_cast<int>(std::min<std::size_t>(line.size(), 300)) + 1;
    for (int column = -1; column < columns; ++column) {
      int first = -1, last = -1;
      const int kind = SYM_MatchBraces(line, column, &first, &last);
      if (kind < 0 || kind > 2) __builtin_trap();
      if (kind == 0) continue;
      if (first < 0 || last < first || static_cast<std::size_t>(last) >= line.size()) __builtin_trap();
      if (kind == 2 && (first != column || last != column)) __builtin_trap();
    }
    std::string parent;
    if (VAR_ParentExpression(&parent, line) && parent.size() >= line.size()) __builtin_trap();
  }
  return 0;
}
