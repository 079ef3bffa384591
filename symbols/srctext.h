// Source texts of the source files: each file is found along the source
// search path, read line by line, prepared for display (comment and string
// marks, the re-indentation of C-like code, Japanese character sets) and
// written into the one shared source-text file.  A line record keeps the
// position of its first line's prepared text in that file.
//
// Also here: the text search over all loaded sources, the search for the
// next occurrence inside one source and the line orders of the line sorts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/symrec.h"

struct BufferedFile;

// Text words of a source record.
inline constexpr std::uint32_t kSourceTextLoaded = 0;            // in the source-text file
inline constexpr std::uint32_t kSourceNotSearched = 0xFFFFFFFFu;  // -1
inline constexpr std::uint32_t kSourceNotFound = 0xFFFFFFFEu;     // -2

// Control bytes of prepared text.
inline constexpr char kSrcStringBegin = 5;
inline constexpr char kSrcStringEnd = 6;
inline constexpr char kSrcCommentBegin = 7;
inline constexpr char kSrcCommentEnd = 8;

// Lines are read with at most this many characters; the rest of a longer
// line is prepared (for the region state) but dropped.
inline constexpr std::size_t kSrcReadMax = 3999;
// A prepared line holds at most this many characters.
inline constexpr std::size_t kSrcLineMax = 4000;

// Language groups of the preparation (language bits of the loaded file).
inline constexpr std::uint32_t kSrcLangC = 0xD3;
inline constexpr std::uint32_t kSrcLangDashComment = 0x20;
inline constexpr std::uint32_t kSrcLangPascal = 0x0C;
inline constexpr std::uint32_t kSrcLangAssembler = 0x100;
inline constexpr std::uint32_t kSrcLangCNoIndent = 0x400;
inline constexpr std::uint32_t kSrcLangCommentChar = 0x200;
inline constexpr std::uint32_t kSrcLangBracket = 0x800;

// Conversion of the read text.
inline constexpr int kSrcConvertNone = 0;
inline constexpr int kSrcConvertEucJp = 1;
inline constexpr int kSrcConvertUtf8 = 2;

struct SrcTextSettings {
  std::uint32_t languageContext = 0;  // 0: lines are taken as read
  bool beautifier = false;            // re-indent C-like code by its braces
  bool languageDisplay = true;        // the language context follows the source's language
  bool dottedIdentifiers = false;     // "." belongs to identifiers
  char commentCharacter = ';';        // line comments of the comment-character group
  int conversion = kSrcConvertNone;
  std::string alternativeExtension;   // tried when a source does not open (without ".")
  int indentStep = 0;                 // 0: the display's tab size
};
SrcTextSettings& SRC_Settings();

// The state carried from one prepared line to the next.
struct SrcPrepareState {
  std::uint32_t regions = 0;  // 0x01 block comment, 0x02 line comment or directive, 0x04 brace comment, 0x80 string
  int level = 0;              // indentation in columns
  bool pending = false;       // one-statement indentation
  int parentheses = 0;
};
inline constexpr std::uint32_t kSrcInBlockComment = 0x01;
inline constexpr std::uint32_t kSrcInLineComment = 0x02;
inline constexpr std::uint32_t kSrcInBraceComment = 0x04;
inline constexpr std::uint32_t kSrcInString = 0x80;

SrcPrepareState& SRC_PrepareState();
// Prepares one input line (without its line end) into out with the
// language context of the settings and the carried state; its length.
std::size_t SRC_PrepareLine(std::string& out, std::string_view line);

// Opens the file of a source record along the search path (null when it
// opens nowhere); the record's translated path becomes the path found.
BufferedFile* SRC_OpenSourceFile(SourceFileRecord* source);

// Loads the text of a source record and sets the text positions of its
// line records (given in line order, or collected here when null): 1
// loaded or nothing to load, -1 not available.
int SRC_LoadText(SourceFileRecord* source, LineRecord** lines, std::uint32_t count);
int SRC_LoadTextTable(SourceFileRecord* source);
int SRC_LoadTextSorted(SourceFileRecord* source, LineRecord** lines, std::uint32_t count);

// Makes lines that a loader prepared and wrote to the source-text file the
// loaded text of the source: their positions by line number (entry 0
// unused, 0xFFFFFFFF for a line without text).
void SRC_AdoptText(SourceFileRecord* source, std::vector<std::uint32_t> offsets);

// Reads count prepared lines from a text position of the source-text file
// (each cut at kSrcLineMax characters); false on a read error.
bool SRC_ReadLines(std::uint32_t position, std::uint32_t count, std::vector<std::string>& lines);

// Forgets every loaded text: the temporary files are closed, every line
// record loses its text position and every source is searched again.
void SRC_ResetTexts();

// The line list: every line record of the index, ordered by source file
// and line (SRC_CompareLineRecordsByEnd); rebuilt when the index changed.
const std::vector<LineRecord*>& SRC_LineList();

// One entry of a search result: the record and the index of the line in
// it (-1 the source's header entry).
struct SrcGrepHit {
  const LineRecord* record = nullptr;
  std::int32_t line = -1;
};
inline constexpr std::uint32_t kSrcGrepWord = 1;
inline constexpr std::uint32_t kSrcGrepCase = 2;
// Searches the source at the list position: see the source file.  The
// next list position, or -1 at the end or when the results are full.
std::int32_t SRC_Grep(std::int32_t position, const char* filePattern, std::string_view text, std::uint32_t flags,
                      SrcGrepHit* results, std::uint32_t* resultCount, std::uint32_t capacity,
                      std::uint32_t* matches);

// From the record at position (of `list`, the records of one source in
// line order), the line within it and after the column (tab stops of the
// tab size counted), the next occurrence of the text, wrapping to the
// first record: its position with line and column updated, or -1.
std::int32_t SRC_FindNext(const std::vector<const LineRecord*>& list, std::int32_t position, std::string_view text,
                          int* column, std::int32_t* line);

// The records of the chain that belong to the source, null-terminated in
// out, sorted by first line; their count.
std::uint32_t SRC_CollectSourceLines(const SourceFileRecord* source, LineRecord* chain,
                                     std::vector<LineRecord*>& out);

int SRC_CompareLines(const LineRecord* a, const LineRecord* b);
int SRC_CompareLineRecords(LineRecord* a, LineRecord* b);
int SRC_CompareLineRecordsByEnd(const LineRecord* a, const LineRecord* b);

// The positions of the prepared lines of a loaded source (index: line
// number from 1), or null while its text is not loaded.
const std::vector<std::uint32_t>* SRC_LineOffsets(const SourceFileRecord* source);
// Sets the dummy last entry of the source's line table after the text.
void SRC_PlaceTableDummy(SourceFileRecord* source);
// The line list is built again at its next use.
void SRC_LineListChanged();
