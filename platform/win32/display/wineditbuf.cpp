// Editor texts: line ends, chunks and the search.
#include "platform/win32/display/wineditbuf.h"

#include <algorithm>
#include <cctype>

namespace {

// Converts editor texts between plain line feeds and the control's pairs of carriage return and
// line feed, cuts a text into chunks, and searches it from a selection. The functions share no
// state and work on plain strings. A text has to be converted back before it is cut, since a pair
// split between two chunks would keep its carriage return. The search tries one position after
// another and compares bytes, folded to lower case unless case matters.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameAt(std::string_view text, std::size_t at, std::string_view what, bool matchCase) {
  if (at + what.size() > text.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    const char a = text[at + i], b = what[i];
    if (matchCase ? a != b : Fold(a) != Fold(b)) return false;
  }
  return true;
}

// A line feed ends a word too: the plain edit control keeps a line end as
// a carriage return and a line feed, and the text is read with line feeds,
// so a word at the start of a line would otherwise never be whole.
bool Delimiter(char c) { return c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' || c == '.'; }

}  // namespace

std::string WIN32_EditorLoadChunk(std::string_view chunk) {
  std::string out;
  out.reserve(chunk.size() + chunk.size() / 16);
  for (char c : chunk) {
    // Looks at one character at a time, so chunks can be converted independently wherever the text
    // was cut.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string WIN32_EditorSentText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::vector<Win32EditorChunk> WIN32_EditorChunks(std::string_view text) {
  std::vector<Win32EditorChunk> chunks;
  for (std::size_t at = 0; at < text.size(); at += kWin32EditorChunk)
    chunks.push_back({static_cast<std::uint32_t>(at), std::string(text.substr(at, kWin32EditorChunk))});
  // A text of 5000 bytes gives chunks at 0 (4096 bytes) and 4096 (904 bytes), then the end chunk
  // at 5000; an empty text gives the end chunk alone.
  chunks.push_back({static_cast<std::uint32_t>(text.size()), {}});
  return chunks;
}

bool WIN32_IsWholeWord(std::string_view text, std::size_t at, std::size_t length) {
  if (at > 0 && !Delimiter(text[at - 1])) return false;
  if (at + length < text.size() && !Delimiter(text[at + length])) return false;
  return true;
}

std::optional<std::size_t> WIN32_FindInText(std::string_view text, std::string_view what, std::size_t selStart,
                                            std::size_t selEnd, const Win32FindOptions& o) {
  if (what.empty() || what.size() > text.size()) return std::nullopt;
  selStart = std::min(selStart, text.size());
  selEnd = std::clamp(selEnd, selStart, text.size());
  const bool selected = SameAt(text, selStart, what, false) && selEnd - selStart == what.size();
  const auto matches = [&](std::size_t at) {
    return Fold(text[at]) == Fold(what[0]) && SameAt(text, at, what, o.matchCase) &&
           (!o.wholeWord || WIN32_IsWholeWord(text, at, what.size()));
  };
  if (o.forward) {
    for (std::size_t at = selected ? selStart + 1 : selStart; at + what.size() <= text.size(); ++at)
      if (matches(at)) return at;
    return std::nullopt;
  }
  // Nothing lies before the text's start, and selStart - 1 would wrap round as an unsigned number.
  if (selected && selStart == 0) return std::nullopt;
  std::size_t at = selected ? selStart - 1 : selStart;
  // Pulled back to the last position where a match still fits: 7 for 3 characters in a text of 10.
  at = std::min(at, text.size() - what.size());
  for (;;) {
    if (matches(at)) return at;
    if (at == 0) return std::nullopt;
    --at;
  }
}
