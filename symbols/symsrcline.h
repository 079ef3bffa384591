// The source lines of a code address for the mixed and source listings,
// the source view of the variable windows and the trace listings.
//
// One reader (process-wide) is positioned at the line records of an
// address and reads their lines one at a time from the prepared source
// text (the shared source-text file, symbols/srcpath.h): long records are
// cut to their last lines behind a "..." line, tabulators are expanded,
// keywords and brackets are coloured, the characters outside the columns
// of the current statement are dimmed.  Brace matching works on the same
// text.
//
// Prepared text carries four control bytes: 5 and 6 enclose a region shown
// without syntax colouring (strings), 7 and 8 a region shown in the
// comment attribute (comments and directives; a line inside one begins
// with 7).  They are never shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/address.h"
#include "symbols/srctext.h"
#include "symbols/symrec.h"

inline constexpr std::uint32_t kSrcAttrText = 0x1C00;        // the default attribute of source text
inline constexpr std::uint32_t kSrcAttrRegion = 0x1400;      // marked regions and keyword class 5
inline constexpr std::uint32_t kSrcMarkFirstLine = 0x200000;  // the first line of a range
inline constexpr std::uint32_t kSrcMarkLastLine = 0x100000;   // the last line of the whole output

// Line-mode flags: the columns of a statement apply on the first line shown
// of its record (else on its last line); a tabulator counts as the blanks it
// expands to (0x04), as no column (0x10 without 0x04) or as one column.
inline constexpr std::uint32_t kSrcLineModeFirstLine = 0x20;
inline constexpr std::uint32_t kSrcLineModeTabBlanks = 0x04;
inline constexpr std::uint32_t kSrcLineModeTabNone = 0x10;

// The symbol settings of the source display.
struct SymSourceSettings {
  bool colourCode = true;       // sYmbol.ColorCode
  std::uint32_t lineLimit = 0;  // lines shown of one record, 0 all
  std::uint32_t lineMode = 0;
};
SymSourceSettings& SYM_SourceSettings();

// The source text of a source file is loaded on first need by the owner of
// the source texts, which registers its loader here: it answers a negative
// value when the load failed; a file that was not found keeps the text word
// "not found" (0xFFFFFFFE).
using SymSourceTextLoader = int (*)(SourceFileRecord* source);
void SYM_SetSourceTextLoader(SymSourceTextLoader loader);

// ---- The reader ------------------------------------------------------------------------------
// Positions the reader at the line records of the address: with a position
// record and the position flag that record (the one starting exactly at the
// address when it does not), else the last record starting at the address.
// The limit (and the setting's, the smaller non-zero one) cuts a record to
// its last lines.  The number of the first line to show, 0 when the address
// has no line record.
std::uint32_t SYM_OpenSourceLines(const AddressValue& address, const LineRecord* position,
                                  const LineRecord** record, bool positionFlag, std::uint32_t limit);
// Mark flags of SYM_ReadSourceLine.
inline constexpr int kSrcMarkFirst = 1;  // mark the first line of the range
inline constexpr int kSrcMarkLast = 2;   // mark the last line of the output
// Writes the next line as cells at the output cursor; *recordLastLine
// (when given) gets the line number when the line was its record's last,
// *filePosition the text position of the line (-1 without text).  The
// next line's number, 0 after the last line.
std::uint32_t SYM_ReadSourceLine(std::uint32_t* recordLastLine, int markFlags, std::int64_t* filePosition);
// The code flag of the line written last: 2 the "..." line, 1 a line with
// code characters, 0 none.
int SYM_SourceLineCodeFlag();
// The next line (line 0) or the line of that number in the current record
// as plain text into buffer (cut at size - 10); its number, 0 at the end.
std::uint32_t SYM_ReadSourceText(std::uint32_t line, char* buffer, std::size_t size);
// Skips count lines; the line number after them, 0 at the end.
std::uint32_t SYM_SkipSourceLines(std::uint32_t count);
std::uint32_t SYM_SourceLinesLeft();
// The printable text of the line at a position of the source-text file,
// tabulators expanded; its length, 0 on failure.
int SYM_ReadSourceLineAt(char* buffer, std::size_t size, std::int64_t filePosition);

// ---- Lines as cells ---------------------------------------------------------------------------
// The statement columns of a line: none, a range [first, last] (columns
// from 1, last 0xFFFF to the end of the line) or every character dimmed.
struct SrcColumnMarks {
  enum class Kind { None, Range, All } kind = Kind::None;
  std::uint32_t first = 0;
  std::uint32_t last = 0xFFFF;
};
// The marks of a line of a record (firstShown: the first line shown of it)
// by the extended line records' columns and the line mode.
SrcColumnMarks SYM_StatementColumns(const LineRecord& record, std::uint32_t line, bool firstShown);
// Turns one prepared line into cells: regions, tabulators, colours and
// dimmed columns; answers the code flag (0 or 1).
int SYM_SourceLineCells(std::string_view line, std::uint32_t attribute, const SrcColumnMarks& marks,
                        std::vector<std::uint32_t>& cells);

// ---- Plain text and braces ---------------------------------------------------------------------
// The line with its region bytes removed, the characters inside regions
// blanked and tabulators expanded.  The length, in the upper half the region
// flags at its end (1 a plain region, 2 a comment region).
std::uint32_t SYM_PlainSourceLine(std::string& out, std::string_view line);
// The colour class (1 to 5) of a word, -1 when it is no keyword.
int SYM_LookupKeyword(const char* start, const char* end);
// The text check of the source records of listing-file loads: always 1.
int SYM_AlwaysValid(SourceFileRecord* source);

// From the brace at (line, column) of a source (the line's text at the
// file position): the matching "{" above or "}" below.  On a match 1 with
// the line and column of the match and, when exactly one line record of the
// source holds that line, that record (else null).  0 when there is none or
// the text cannot be read.
int SYM_MatchBraceBackward(const SourceFileRecord* source, std::int64_t filePosition, std::uint32_t* line,
                           int* column, const LineRecord** record);
int SYM_MatchBraceForward(const SourceFileRecord* source, std::int64_t filePosition, std::uint32_t* line,
                          int* column, const LineRecord** record);
