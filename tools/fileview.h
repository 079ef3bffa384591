// The file viewers of the host: TYPE shows a text file by lines, DUMP any
// file as hexadecimal and characters, FIND searches a file for a byte
// pattern and PATCH overwrites bytes of a file.  They share one current
// position, which tracking TYPE and DUMP windows follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CommandEntry;
struct WindowRecord;

extern CommandEntry VIEW_FileCommands[];

// A TYPE window on the text file (the file is read while it is shown), at
// the line (from 1).
WindowRecord* VIEW_OpenTextViewer(const std::string& path, std::int64_t line = 1);

inline constexpr std::size_t kFindPatternMax = 63;
inline constexpr std::size_t kFindBlock = 4096;

// The shared position: the offset, line and column (from 0) of the last
// find or of the position picked in a viewer window; -1 when none.
struct ViewerPosition {
  std::int64_t offset = -1;
  std::int64_t line = 0;
  std::int64_t column = 0;
  bool valid = false;
  std::uint32_t sequence = 0;  // counts every change
};
const ViewerPosition& VIEW_SharedPosition();
// Publishes an offset of the file of the window (its line and column unknown)
// as the shared position; the window becomes the pointed one.
void VIEW_PublishPosition(std::int64_t offset, int window);
// The window that set the shared position last, -1 none.
int VIEW_SharedOwner();

// Searches the file between start and end (-1: its end) for the pattern:
// forwards from `from` (the first offset tried) or backwards for the match
// nearest before `from`.  foldCase compares the letters a to z in any
// case.  The offset of the match, or -1.  Blocks of 4096
// bytes are read; a match across two blocks is found.  A user break raises
// nothing: it answers -2.
std::int64_t VIEW_FindInFile(struct BufferedFile* file, std::string_view pattern, std::int64_t from,
                             std::int64_t start, std::int64_t end, bool backwards, bool foldCase);
