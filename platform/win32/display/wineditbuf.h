// The texts of kvnview-win's editor windows as plain strings: the chunks
// the core loads (line feeds as carriage return and line feed), the text
// sent back in chunks (carriage return and line feed as line feed, a lone
// carriage return kept), and the search of the Find and Replace dialogs.
// Plain C++, so that it runs off Windows too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kWin32EditorChunk = 4096;

// A loaded chunk in the control's line ends.
std::string WIN32_EditorLoadChunk(std::string_view chunk);
// The control's text as the core reads it: a carriage return before a
// line feed dropped.
std::string WIN32_EditorSentText(std::string_view text);

struct Win32EditorChunk {
  std::uint32_t offset = 0;
  std::string text;
  bool operator==(const Win32EditorChunk&) const = default;
};
// The chunks of a sent text, then the end chunk (empty, the total length
// as offset).
std::vector<Win32EditorChunk> WIN32_EditorChunks(std::string_view text);

// Whether the match at `at` of `length` characters is a whole word: the
// characters around it are a tab, a line end, a blank, "," or "." (or the
// text's ends).
bool WIN32_IsWholeWord(std::string_view text, std::size_t at, std::size_t length);

struct Win32FindOptions {
  bool forward = true;
  bool matchCase = false;
  bool wholeWord = false;
};
// The next match of `what` in `text` from the selection [selStart,
// selEnd): a selection that is exactly the search text (in any case)
// starts the search one character after (forward) or before (backward) its
// start, any other selection at its start.
std::optional<std::size_t> WIN32_FindInText(std::string_view text, std::string_view what, std::size_t selStart,
                                            std::size_t selEnd, const Win32FindOptions& options);
