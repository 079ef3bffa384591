// Source lines for the list windows and the source search window: the text
// of a line of a source file, the line record of a source line, the fold
// flags of the further locations of a line, the text search in one source
// and over all sources.
//
// The texts are the source texts of the symbol database: a source file's
// text is loaded along the source search path when it is first needed, and
// its line records are completed then.  The text handed out here is the
// prepared text without its comment and string marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "symbols/srclines.h"

struct LineRecord;
struct SourceFileRecord;

// The name of a source file as the windows show it: the path under which
// it was found, else its name in the debug information.
std::string SYM_SourceFileName(const SourceFileRecord* source);
// Loads the source's text when that was not tried yet; false when the
// source has no text.
bool SYM_SourceTextReady(const SourceFileRecord* source);
// The number of lines of the source's text (0 without text).
std::uint32_t SYM_SourceLineCount(const SourceFileRecord* source);
// The text of a source line (from 1), false past the file's end or
// without text.
bool SYM_SourceLineText(const SourceFileRecord* source, std::uint32_t line, std::string& text);

// Searches the text in the source from a line (from 1) and a column (from
// 0, in that line) on; on a hit the line and the column of the hit are
// written back and the result is the line, else 0.  Only lines for which a
// line record exists count as hits (the lines the list windows can show).
std::uint32_t SYM_FindTextInSource(const SourceFileRecord* source, std::uint32_t line, std::string_view text,
                                   int* column, std::uint32_t* foundLine);
// The first line record (in line order: the lowest address) of a source
// line, or null when the line has no record.
const LineRecord* SYM_LineAtCursor(const SourceFileRecord* source, std::uint32_t line);
// The last source line for which a line record with code exists (0 when
// the source has none): the lines after it have no code.
std::uint32_t SYM_LastCodeLine(const SourceFileRecord* source);
// Fold flags of a line record: 1 the first location (lowest address) of a
// source line that has further locations, 2 a further location; the first
// location also keeps 8 (its further locations are shown, expanded) and
// 0x10 (they differ from it).  0 for a line with one location.
std::uint8_t SYM_RecordFoldFlags(const LineRecord* record);
// The first location of the record's source line (the same line of the
// same source file).
const LineRecord* SYM_FirstLocation(const LineRecord* record);
// Sets or clears flag 8 or 0x10 of the first location of a source line.
void SYM_SetFoldFlag(const SourceFileRecord* source, std::uint32_t line, std::uint8_t flag, bool on);

// The description of a selected source line: the file name, "\" and the
// line number.  Returns the length (cut to size - 1 characters).
int SYM_FormatSelectionLine(char* buffer, std::size_t size, const SourceFileRecord* source, std::uint32_t line);

// ---- The source list and its text search --------------------------------------------------

// One entry of a search's hit table: the source file and the index of the
// line in it (from 0; -1 the file's header entry).
struct SourceHit {
  const SourceFileRecord* file = nullptr;
  std::int32_t line = -1;
};

// Search flags.
inline constexpr std::uint32_t kSourceSearchWord = 1;  // whole words only
inline constexpr std::uint32_t kSourceSearchCase = 2;  // letters in their case

// Counted up whenever programs are added or removed or the loaded texts
// are dropped.
std::uint32_t SYM_SourceGeneration();
// The number of groups of the source list.
std::int32_t SYM_SourceListLength();
// From a position, skips files whose text was loaded (or searched for)
// already or that the pattern (case-insensitive wildcards "*" and "?";
// empty or "*" all files) does not name, and loads the next one's text; a
// file that cannot be read is reported on the message line.  The position
// handled, or -1 at the end of the list.
std::int32_t SYM_LoadNextSourceFile(std::int32_t position, std::string_view pattern);
// Searches the lines of the file at the position for the text: each line
// with an occurrence adds an entry (after the file's header entry at its
// first hit) while the table has room, and counts one hit.  The next
// position, or -1 at the end of the list or when the table is full.
std::int32_t SYM_SearchSourceFile(std::int32_t position, std::string_view pattern, std::string_view text,
                                  std::uint32_t flags, SourceHit* table, std::uint32_t* stored,
                                  std::uint32_t capacity, std::uint32_t* hits);
// The name of a source file as the search window shows it.
std::string SYM_SourceHitFileName(const SourceFileRecord* file);
// The text of a line (index from 0) of a loaded source file; false when
// the file is not loaded or the line does not exist.
bool SYM_SourceHitText(const SourceFileRecord* file, std::int32_t line, std::string& text);
// The line record of a source line (index from 0) with the lowest address,
// or null when the line has no code; for line -1 the file's first record.
const LineRecord* SYM_SourceHitRecord(const SourceFileRecord* file, std::int32_t line);
