// Text helpers shared by the readers of the menu and dialog languages: both
// read their files line by line, skip comment lines (";" or "//") and parse
// each statement from the command processor's parse text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/cbf.h"

namespace langtext {

inline std::size_t FirstNonBlank(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// The position of the line end ("\n") at or after at, or the text's end.
inline std::size_t LineEndOf(std::string_view text, std::size_t at) {
  std::size_t e = text.find('\n', at);
  return e == std::string_view::npos ? text.size() : e;
}

inline bool IsComment(std::string_view line) {
  std::size_t c = FirstNonBlank(line, 0);
  if (c >= line.size()) return false;
  return line[c] == ';' || line.substr(c, 2) == "//";
}

inline bool LineEnd(char c) { return c == '\0' || c == '\n'; }

// A character of the parse text; '\0' beyond its end.
inline char At(std::size_t c) {
  const char* t = CBF_ParseText();
  return c < std::strlen(t) ? t[c] : '\0';
}

}  // namespace langtext
