// Source line tables: when a source file's text is loaded, the line
// records of that file get the range of source lines each stands for,
// records of one line are folded, the file gets its table of records in
// line order with group marks, and the records go back into the line index.
#pragma once

#include <cstdint>

#include "symbols/symrec.h"

inline constexpr std::uint32_t kSrcAllRecords = 0x7FFFFFFF;

// Marks of the line table's flag bytes.
inline constexpr std::uint8_t kLineGroupFirst = 0x01;
inline constexpr std::uint8_t kLineGroupInner = 0x02;
inline constexpr std::uint8_t kLineGroupLast = 0x04;

// Line-mode flags of the completion.
inline constexpr std::uint32_t kLineModeColumns = 0x01;
inline constexpr std::uint32_t kLineModeKeepEqual = 0x02;
inline constexpr std::uint32_t kLineModeSplitBefore = 0x08;
inline constexpr std::uint32_t kLineModeForward = 0x20;

// The text check that a source carries until its text is loaded.
int SYM_SourceTextCheck(SourceFileRecord* source, LineRecord** lines, std::uint32_t count);

// 1 loaded, 0 nothing to do, -1 text not available.  The records' line
// ranges are completed and the line table built in both the first and the
// last case: the lines come from the line table, the text is only shown.
int SYM_LoadSourceLines(SourceFileRecord* source, std::uint32_t position, std::uint32_t count);
int SYM_LoadSourceText(SourceFileRecord* source);
void SYM_ReloadSourceFiles();
std::int32_t SYM_LoadSourceAt(std::int32_t position, const char* pattern);
void SYM_LoadAllSourceLines();
void SYM_BuildSourceLineTable(SourceFileRecord* source, LineRecord** lines, std::uint32_t count,
                              std::uint32_t highestLine);
void SYM_ResetSourceSearch();
// Shows that the text of a source searched in vain was not found, naming
// the file and the directories of the search path: once for each source,
// until the search path changes or the line index does.
void SYM_ReportMissingSource(const SourceFileRecord* source);
void SYM_SetSourceLanguage(const SourceFileRecord* source);
int SYM_IsIdentifierChar(int c);
// The source line a record stands for: the line the debug information
// gave it, also after its range of lines was completed.
std::uint32_t SYM_RecordSourceLine(const LineRecord* record);
// The highest first line of any loaded source.
std::uint32_t SYM_LargestLineNumber();

// The line table of a source: its records in line order and their marks.
inline LineRecord** SYM_SourceLineTable(const SourceFileRecord* source) {
  return static_cast<LineRecord**>(source->lineTable);
}
