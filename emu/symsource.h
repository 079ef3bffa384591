// Source texts of the program's line records: the source reader that the
// list windows print source lines with, the text search in the source and
// the description of a source line.
//
// Minimal for now: one source file held in memory (SYM_SetSourceText), its
// lines numbered from 1, and one source line per line record (the record's
// own line); the symbol loaders bring the real source files, line positions
// in source order and the fold flags of further locations later.  The
// source list of the text search has one group per source file of the
// database; a file's text is read from its name as the file layer finds it
// (the text of SYM_SetSourceText for a file of that name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Replaces the source file: its name and its text (lines end in "\n",
// "\r\n" or "\r").
void SYM_SetSourceText(std::string_view fileName, std::string_view text);
const std::string& SYM_SourceFileName();
std::uint32_t SYM_SourceLineCount();
// The text of a source line (from 1), false past the file's end.
bool SYM_SourceLineText(std::uint32_t line, std::string& text);

// Searches the text in the source from a line (from 1) and a column (from
// 0, in that line) on; on a hit the line and the column of the hit are
// written back and the result is the line, else 0.  Only lines for which a
// line record exists count as hits (the lines the list windows can show).
std::uint32_t SYM_FindTextInSource(std::uint32_t line, std::string_view text, int* column, std::uint32_t* foundLine);
// The line record of a source line, or null.
struct LineRecord;
const LineRecord* SYM_LineAtCursor(std::uint32_t line);
// Fold flags of a line record: 1 the first location (lowest address) of a
// source line that has further locations, 2 a further location; the first
// location also keeps 8 (its further locations are shown, expanded) and
// 0x10 (they differ from it).  0 for a line with one location.
std::uint8_t SYM_RecordFoldFlags(const LineRecord* record);
// The first location of the record's source line (the same line of the
// same source file).
const LineRecord* SYM_FirstLocation(const LineRecord* record);
// Sets or clears flag 8 or 0x10 of the first location of a source line.
void SYM_SetFoldFlag(std::uint32_t line, std::uint8_t flag, bool on);

// The description of a selected source line: the file name, "\" and the
// line number.  Returns the length (cut to size - 1 characters).
int SYM_FormatSelectionLine(char* buffer, std::size_t size, std::uint32_t line);

// ---- The source list and its text search --------------------------------------------------

struct SourceFileRecord;

// One entry of a search's hit table: the source file and the index of the
// line in it (from 0; -1 the file's header entry).
struct SourceHit {
  const SourceFileRecord* file = nullptr;
  std::int32_t line = -1;
};

// Search flags.
inline constexpr std::uint32_t kSourceSearchWord = 1;  // whole words only
inline constexpr std::uint32_t kSourceSearchCase = 2;  // letters in their case

// Counted up whenever programs or source texts are added or removed.
std::uint32_t SYM_SourceGeneration();
// The number of groups of the source list.
std::int32_t SYM_SourceListLength();
// From a position, skips files whose text is loaded already or that the
// pattern (case-insensitive wildcards "*" and "?", quoted parts; empty or
// "*" all files) does not name, and loads the next one's text; a file that
// cannot be read is reported on the message line and marked unreadable.
// The position handled, or -1 at the end of the list.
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
