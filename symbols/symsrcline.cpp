/*
 * Steps one process-wide reader through the source lines of a code address and turns prepared
 * source text into coloured cells or plain text. SYM_OpenSourceLines picks the line record and
 * fills g_src.reader; the reading and skipping calls work on that state, so an open has to come
 * first. Line numbers and counts come from the line records, while the text comes from a temporary
 * file shared with the brace matcher and SYM_ReadSourceLineAt. The reader therefore stores its own
 * file position and returns to it before it reads. When the text fails, it goes on counting with
 * empty lines.
 */
#include "symbols/symsrcline.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "symbols/srclines.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "window/srccolour.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kTextPending = 0xFFFFFFFFu;
constexpr std::uint32_t kTextMissing = 0xFFFFFFFEu;
// As a record's textPosition this means that no place in the text is known; StartRecord then runs
// without a file.
constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr std::uint16_t kNoColumn = 0xFFFF;

// inRecord and total are lowered together as line goes up. inRecord reaching 0 makes AdvanceRecord
// look for a following record; a total of 0 means closed or finished, which is also the state
// after a reset.
struct Reader {
  LineRecord* record = nullptr;
  BufferedFile* file = nullptr;  // null: no text
  std::uint32_t inRecord = 0;     // lines left in the current record
  std::uint32_t total = 0;        // lines left in total
  std::uint32_t line = 0;         // the next line's number
  // Most lines taken from one record, 0 for no cut.
  std::uint32_t limit = 0;
  bool skip = false;              // the next line is shown as "..."
  bool firstOfRange = false;
  bool firstOfRecord = false;
  int codeFlag = 0;
  std::int64_t position = -1;  // of the next line in the text file
};

struct SourceLineState {
  SymSourceSettings settings;
  // The source texts' own loader unless another was registered.
  SymSourceTextLoader loader = &SYM_LoadSourceText;
  Reader reader;
};
SourceLineState g_src;
// Settings and reader return to their defaults, but the registered loader is carried over; without
// the copy a reset would put SYM_LoadSourceText back in its place.
void SourceLineReset() {
  const SymSourceTextLoader loader = g_src.loader;
  g_src = SourceLineState{};
  g_src.loader = loader;
}
KvnResetRegistration g_sourceLineReset(SourceLineReset);

// At least 1, because the tabulator arithmetic divides by this width.
int TabWidth() { return std::max(WIN_TabWidth(), 1); }

// The dot and the dollar sign belong to words, so a.b goes to the keyword lookup as one word.
bool IsWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$';
}
bool IsBracket(char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}'; }

std::uint32_t LinesOf(const LineRecord* r) {
  return r->lastLine >= r->firstLine ? r->lastLine - r->firstLine + 1 : 1;
}
// A limit of 0 means no limit: 20 lines stay 20 with limit 0 and become 5 with limit 5.
std::uint32_t Capped(std::uint32_t n, std::uint32_t limit) { return limit && n > limit ? limit : n; }

// Shows the file error of the source text once and forgets the record's
// position, so that it is not tried again until the text is loaded again.
void TextError(LineRecord* record) {
  FILE_FatalErrorWithName();
  if (record) record->textPosition = kNoPosition;
}

// Opens the text of the record's source: the shared source-text file, or
// null when the source has no text.
BufferedFile* OpenText(LineRecord* record) {
  SourceFileRecord* source = record->source;
  if (!source) return nullptr;
  if (source->textWord == kTextPending) {
    // The outcome is read from textWord afterwards; the loader's return value is not used.
    if (g_src.loader) g_src.loader(source);
    // A source whose records were completed without its text (it was not
    // found then) is searched again after the search path changed.
    if (source->textWord == kTextPending && !source->textCheck && source->translatedPath[0])
      SRC_LoadText(source, nullptr, 0);
  }
  // Without text the lines stay (they come from the line table) and are
  // shown empty; the file is named once.
  if (source->textWord == kTextMissing) SYM_ReportMissingSource(source);
  if (source->textWord == kTextPending || source->textWord == kTextMissing) return nullptr;
  BufferedFile* file = SYM_GetTempFile();
  if (!file) {
    const char* why = FILE_LastErrorText();
    WIN_Warning(why && *why ? why : "source text not available");
    // Marking the source as missing keeps later opens from asking for the file again; they take
    // the missing-source path above.
    source->textWord = kTextMissing;
    return nullptr;
  }
  return file;
}

// The source-text file is shared (brace matching, the plain line reads and
// other readers move it): the reader goes back to its own position first.
bool Resume(Reader& r) {
  if (!r.file) return false;
  // The seek is made only when something else has moved the file. If it fails, the file is dropped
  // and the following lines of the record come out empty, with their numbers intact.
  if (FILE_Tell64(r.file) != r.position && FILE_Seek64(r.file, r.position) != r.position) {
    TextError(r.record);
    r.file = nullptr;
    return false;
  }
  return true;
}
// Has to follow each move the reader makes itself; otherwise the next Resume would go back to the
// place before it.
void Remember(Reader& r) {
  if (r.file) r.position = FILE_Tell64(r.file);
}
// Moves the text on by n lines.
void SkipText(Reader& r, std::uint32_t n) {
  // Without a file nothing is moved, and the callers still advance their line counts.
  if (n == 0 || !Resume(r)) return;
  long moved = 0;
  if (FILE_SeekLines(r.file, static_cast<long>(n), &moved) < 0) {
    TextError(r.record);
    r.file = nullptr;
    return;
  }
  Remember(r);
}

// Starts a record: positions its text and cuts it to its last lines.  The
// text is loaded first: the record's lines are completed with it.
void StartRecord(Reader& r, LineRecord* record) {
  r.file = OpenText(record);
  r.record = record;
  r.line = record->firstLine;
  r.inRecord = LinesOf(record);
  r.skip = false;
  r.firstOfRecord = true;
  if (r.file && record->textPosition == kNoPosition) r.file = nullptr;
  if (r.file && FILE_SetPosition(r.file, static_cast<std::int32_t>(record->textPosition)) !=
                    static_cast<long>(record->textPosition)) {
    TextError(record);
    r.file = nullptr;
  }
  // Stored before the cut below, because SkipText resumes from this position.
  Remember(r);
  if (r.limit && r.limit < r.inRecord) {
    const std::uint32_t cut = r.inRecord - r.limit;
    r.line += cut;
    r.inRecord = r.limit;
    r.skip = true;
    SkipText(r, cut);
  }
}

// Moves on to the next record of the line chain when the current one is
// exhausted; false when there is none.
bool AdvanceRecord(Reader& r) {
  if (r.inRecord > 0) return true;
  if (!r.record || !SYM_NextLine(r.record)) return false;
  StartRecord(r, SYM_NextLine(r.record));
  return true;
}

// Reads the current line's text (cut at 4000 characters); false without it.
bool ReadLineText(Reader& r, std::string& text, std::int64_t* position) {
  text.clear();
  if (position) *position = -1;
  if (!Resume(r)) return false;
  if (position) *position = FILE_Tell64(r.file);
  // The extra zero byte ends the string even when a line fills all kSrcLineMax characters.
  std::vector<char> buffer(kSrcLineMax + 1);
  const long n = FILE_ReadLine(r.file, buffer.data(), static_cast<long>(kSrcLineMax));
  if (n < 0) {
    TextError(r.record);
    r.file = nullptr;
    return false;
  }
  const std::size_t length = std::strlen(buffer.data());
  // A full count with a non-zero last character means that the line goes on. The remainder is read
  // chunk by chunk until one comes back short; otherwise the next read would return the tail of
  // this line as a new one.
  if (n == static_cast<long>(kSrcLineMax) && buffer[kSrcLineMax - 1] != 0) {
    // The rest of a longer line is dropped.
    std::vector<char> rest;
    for (bool more = true; more;) {
      // Cleared in each round, so that the test of the last byte cannot see a character of the
      // previous chunk.
      rest.assign(kSrcLineMax + 1, 0);
      const long m = FILE_ReadLine(r.file, rest.data(), static_cast<long>(kSrcLineMax));
      more = m == static_cast<long>(kSrcLineMax) && rest[kSrcLineMax - 1] != 0;
    }
  }
  text.assign(buffer.data(), length);
  // Taken after the remainder was read, so the next read begins at the following line.
  Remember(r);
  return true;
}

// The column marks of the line about to be written.
SrcColumnMarks MarksOf(const Reader& r) {
  if (!r.record) return {};
  return SYM_StatementColumns(*r.record, r.line, r.firstOfRecord);
}

void PutCells(const std::vector<std::uint32_t>& cells) {
  if (!cells.empty()) WIN_PutCells(cells.data(), static_cast<int>(cells.size()));
}

// Plain text: printable characters kept, tabulators expanded, the rest
// dropped.
std::string Printable(std::string_view line, std::size_t limit) {
  std::string out;
  const int tab = TabWidth();
  for (char c : line) {
    if (out.size() >= limit) break;
    if (c == '\t') {
      // Blanks go up to the next multiple of the width: with width 4, a tabulator after two
      // characters gives 2 and after four gives 4. The limit also stops the filling; the callers
      // copy the result into buffers sized by it.
      do out += ' ';
      while (out.size() % static_cast<std::size_t>(tab) != 0 && out.size() < limit);
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      // Bytes below 0x20, the region bytes among them, do not get here, while the text inside
      // regions is kept.
      out += c;
    }
  }
  return out;
}

// The line records of a source that hold a line: exactly one, else null.
const LineRecord* SoleRecordOf(const SourceFileRecord* source, std::uint32_t line) {
  const LineRecord* found = nullptr;
  for (const LineRecord* r : SYM_Indexes().line.entries) {
    if (r->source != source || line < r->firstLine || line > r->lastLine) continue;
    if (found && found != r) return nullptr;
    found = r;
  }
  return found;
}

// Puts the shared file at a line for the brace search. It does not load text: a source still
// pending or missing gives null, as does a negative position.
BufferedFile* BraceText(const SourceFileRecord* source, std::int64_t position) {
  if (!source || source->textWord == kTextPending || source->textWord == kTextMissing || position < 0) return nullptr;
  BufferedFile* file = SYM_GetTempFile();
  if (!file) return nullptr;
  if (FILE_Seek64(file, position) != position) return nullptr;
  return file;
}

// Reads the plain form of the line at the file's position.
bool ReadPlain(BufferedFile* file, std::string& plain) {
  std::vector<char> buffer(kSrcLineMax + 1);
  const long n = FILE_ReadLine(file, buffer.data(), static_cast<long>(kSrcLineMax));
  // The brace searches take this failure as the end of the text.
  if (n <= 0) return false;
  // The count is capped so that the terminator stays within the kSrcLineMax + 1 bytes.
  buffer[std::min<std::size_t>(static_cast<std::size_t>(n), kSrcLineMax)] = 0;
  SYM_PlainSourceLine(plain, std::string_view(buffer.data(), std::strlen(buffer.data())));
  return true;
}

}  // namespace

// Hands out the live settings: colouring and line mode are looked up for each line, while
// lineLimit is taken over when the reader is opened.
SymSourceSettings& SYM_SourceSettings() { return g_src.settings; }
// Null is accepted; OpenText then goes straight to its own search.
void SYM_SetSourceTextLoader(SymSourceTextLoader loader) { g_src.loader = loader; }

// ---- The reader ------------------------------------------------------------------------------

std::uint32_t SYM_OpenSourceLines(const AddressValue& address, const LineRecord* position,
                                  const LineRecord** record, bool positionFlag, std::uint32_t limit) {
  if (record) *record = nullptr;
  Reader& r = g_src.reader;
  // Clearing first leaves total at 0 if no record is found, so later reads return 0 instead of
  // going on with the previous range.
  r = Reader{};
  const std::uint32_t setting = g_src.settings.lineLimit;
  // A limit of 10 with a setting of 5 gives 5, 10 with a setting of 0 stays 10, and 0 takes the
  // setting.
  if (!limit || (setting && setting < limit)) limit = setting;
  r.limit = limit;
  const LineRecord* found = nullptr;
  if (position && positionFlag) {
    found = position;
    if (found->start != address.offset) found = SYM_FindExactLineRecord(address);
  } else {
    // Several records can start at one offset. The walk follows the chain only while the access
    // space is the same too, since equal offsets in different spaces are different addresses.
    found = SYM_FindExactLineRecord(address);
    while (found && SYM_NextLine(found) && SYM_NextLine(found)->start == found->start &&
           (SYM_LineRecordAccess(SYM_NextLine(found)) & kAccessSpaceMask) == (SYM_LineRecordAccess(found) & kAccessSpaceMask))
      found = SYM_NextLine(found);
  }
  if (!found) return 0;
  // The reader needs write access, because TextError clears textPosition in the record.
  auto* rec = const_cast<LineRecord*>(found);
  StartRecord(r, rec);
  // Counted after StartRecord, since loading the text there can complete the record's lines.
  r.total = Capped(LinesOf(rec), limit);
  r.firstOfRange = true;
  if (record) *record = rec;
  return r.line;
}

std::uint32_t SYM_ReadSourceLine(std::uint32_t* recordLastLine, int markFlags, std::int64_t* filePosition) {
  Reader& r = g_src.reader;
  if (filePosition) *filePosition = -1;
  // Tested before AdvanceRecord, which could otherwise step into the next record of the chain
  // after the range has ended.
  if (r.total == 0) return 0;
  if (!AdvanceRecord(r)) {
    r.total = 0;
    return 0;
  }
  std::string text;
  // The result is not needed: a failed read leaves text empty, and the line is written and counted
  // all the same. The "..." line is read too, so that the file moves past it.
  ReadLineText(r, text, filePosition);
  std::uint32_t attribute = kSrcAttrText;
  if ((markFlags & kSrcMarkFirst) && r.firstOfRange) attribute |= kSrcMarkFirstLine;
  // The total still includes this line, so 1 means that it is the last.
  if ((markFlags & kSrcMarkLast) && r.total == 1) attribute |= kSrcMarkLastLine;
  std::vector<std::uint32_t> cells;
  if (r.skip) {
    // The dots carry the same attribute as text, so a cut range keeps its first-line mark.
    for (char c : std::string_view("...")) cells.push_back(attribute | static_cast<std::uint8_t>(c));
    r.codeFlag = 2;
    r.skip = false;
  } else {
    // MarksOf looks at line and firstOfRecord, so it has to run before both are changed below.
    r.codeFlag = SYM_SourceLineCells(text, attribute, MarksOf(r), cells);
  }
  PutCells(cells);
  r.firstOfRange = false;
  r.firstOfRecord = false;
  if (recordLastLine && r.inRecord == 1) *recordLastLine = r.line;
  ++r.line;
  --r.inRecord;
  --r.total;
  if (r.total == 0) return 0;
  if (r.inRecord > 0) return r.line;
  // The following record is only looked at here; AdvanceRecord enters it on the next call.
  return SYM_NextLine(r.record) ? SYM_NextLine(r.record)->firstLine : (r.total = 0);
}

int SYM_SourceLineCodeFlag() { return g_src.reader.codeFlag; }

std::uint32_t SYM_ReadSourceText(std::uint32_t line, char* buffer, std::size_t size) {
  Reader& r = g_src.reader;
  if (buffer && size) buffer[0] = 0;
  if (r.total == 0 || !AdvanceRecord(r)) return 0;
  if (line != 0 && line != r.line) {
    if (line < r.line || line - r.line >= r.inRecord) return 0;
    const std::uint32_t skipped = line - r.line;
    SkipText(r, skipped);
    r.line += skipped;
    r.inRecord -= skipped;
    r.total = r.total > skipped ? r.total - skipped : 1;
  }
  std::string text;
  ReadLineText(r, text, nullptr);
  // A size of 10 or less leaves no room: the caller gets an empty string, and the line still
  // counts as read.
  const std::size_t room = size > 10 ? size - 10 : 0;
  const std::string plain = Printable(text, room);
  if (buffer && size) {
    std::memcpy(buffer, plain.data(), plain.size());
    buffer[plain.size()] = 0;
  }
  // The real text was delivered here even for a line due to be shown as "...", so the mark must
  // not pass to the next line.
  r.skip = false;
  const std::uint32_t shown = r.line;
  ++r.line;
  --r.inRecord;
  --r.total;
  return shown;
}

std::uint32_t SYM_SkipSourceLines(std::uint32_t count) {
  Reader& r = g_src.reader;
  r.skip = false;
  while (count > 0) {
    // Running out before count is used up closes the reader, so later reads return 0 as well.
    if (r.total == 0 || !AdvanceRecord(r)) {
      r.total = 0;
      return 0;
    }
    // One record at most is handled in each round; a count larger than what is left of it goes on
    // in the next record.
    const std::uint32_t n = std::min({count, r.inRecord, r.total});
    SkipText(r, n);
    r.line += n;
    r.inRecord -= n;
    r.total -= n;
    r.firstOfRecord = false;
    count -= n;
  }
  if (r.total == 0) return 0;
  if (r.inRecord > 0) return r.line;
  return SYM_NextLine(r.record) ? SYM_NextLine(r.record)->firstLine : 0;
}

std::uint32_t SYM_SourceLinesLeft() { return g_src.reader.total; }

int SYM_ReadSourceLineAt(char* buffer, std::size_t size, std::int64_t filePosition) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  BufferedFile* file = SYM_GetTempFile();
  // Moves the shared file without regard to the reader, whose Resume corrects the position before
  // its next read.
  if (!file || filePosition < 0 || FILE_Seek64(file, filePosition) != filePosition) return 0;
  std::vector<char> line(kSrcLineMax + 1);
  const long n = FILE_ReadLine(file, line.data(), static_cast<long>(kSrcLineMax));
  if (n <= 0) return 0;
  line[std::min<std::size_t>(static_cast<std::size_t>(n), kSrcLineMax)] = 0;
  // One byte is kept for the terminator. A line without printable characters gives 0, the same as
  // a failure.
  const std::string plain = Printable(std::string_view(line.data(), std::strlen(line.data())), size - 1);
  std::memcpy(buffer, plain.data(), plain.size());
  buffer[plain.size()] = 0;
  return static_cast<int>(plain.size());
}

// ---- Lines as cells ---------------------------------------------------------------------------

SrcColumnMarks SYM_StatementColumns(const LineRecord& rec, std::uint32_t line, bool firstShown) {
  SrcColumnMarks m;
  if (!SYMLOAD_ColumnsEnabled() || (SYM_LineFirstColumn(&rec) == kNoColumn && SYM_LineLastColumn(&rec) == kNoColumn)) return m;
  const bool firstLineMode = (g_src.settings.lineMode & kSrcLineModeFirstLine) != 0;
  const bool statementLine = firstLineMode ? firstShown : line == rec.lastLine;
  if (statementLine) {
    m.kind = SrcColumnMarks::Kind::Range;
    m.first = SYM_LineFirstColumn(&rec);
    m.last = SYM_LineLastColumn(&rec);
    return m;
  }
  // A known first column means that the statement begins on the last line, so the lines before it
  // lie outside; in first-line mode a known last column says the same of the lines after.
  const std::uint16_t key = firstLineMode ? SYM_LineLastColumn(&rec) : SYM_LineFirstColumn(&rec);
  if (key != kNoColumn) m.kind = SrcColumnMarks::Kind::All;
  return m;
}

int SYM_SourceLineCells(std::string_view line, std::uint32_t attribute, const SrcColumnMarks& marks,
                        std::vector<std::uint32_t>& cells) {
  const WinSourceColours& colours = WIN_SourceColours();
  const bool colouring = g_src.settings.colourCode;
  const std::uint32_t mode = g_src.settings.lineMode;
  // Kept apart so that the range marks survive where a colour replaces the base attribute.
  const std::uint32_t marksBits = attribute & (kSrcMarkFirstLine | kSrcMarkLastLine);
  const std::uint32_t base = attribute;
  const int tab = TabWidth();
  bool plainRegion = false, commentRegion = false;
  int code = 0;
  // Columns count source characters for the dimming, shown counts cells for the tabulator stops; a
  // tabulator can drive the two apart.
  std::uint32_t column = 1;  // of the next source character
  std::size_t shown = 0;     // characters written
  auto dimmed = [&](std::uint32_t c) {
    switch (marks.kind) {
      case SrcColumnMarks::Kind::None: return false;
      case SrcColumnMarks::Kind::All: return true;
      case SrcColumnMarks::Kind::Range: {
        // 0xFFFF is raised to the largest value so that nothing after the first column is dimmed.
        // With 5 to 20, columns 4 and 21 are dimmed, 5 and 20 are not.
        const std::uint32_t last = marks.last == 0xFFFF ? 0xFFFFFFFFu : marks.last;
        return c < marks.first || c > last;
      }
    }
    return false;
  };
  auto put = [&](char c, std::uint32_t attr, std::uint32_t col) {
    // Dimming overrides keyword, bracket and region colours. The character takes the low byte:
    // 0x1C00 with 'a' gives 0x1C61.
    const std::uint32_t a = dimmed(col) ? (colours.dimmed | marksBits) : attr;
    cells.push_back(a | static_cast<std::uint8_t>(c));
    ++shown;
  };
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    // Region bytes produce no cell and take no column, so they do not shift the statement columns.
    if (c == kSrcStringBegin || c == kSrcStringEnd || c == kSrcCommentBegin || c == kSrcCommentEnd) {
      if (c == kSrcStringBegin) plainRegion = true;
      else if (c == kSrcStringEnd) plainRegion = false;
      else if (c == kSrcCommentBegin) commentRegion = true;
      else commentRegion = false;
      ++i;
      continue;
    }
    const bool inRegion = plainRegion || commentRegion;
    // The comment attribute wins if both regions are open; a plain region keeps the base
    // attribute.
    const std::uint32_t regionAttr = commentRegion ? (kSrcAttrRegion | marksBits) : base;
    if (c == '\t') {
      // With width 4 and 5 cells shown, stop is 8 and 3 blanks follow. The column then moves on by
      // 3, by 1 or not at all, depending on the mode; in the last two cases the blanks share one
      // column and are dimmed alike.
      const std::size_t stop = (shown / static_cast<std::size_t>(tab) + 1) * static_cast<std::size_t>(tab);
      const std::uint32_t attr = inRegion ? regionAttr : base;
      while (shown < stop) {
        put(' ', attr, column);
        if (mode & kSrcLineModeTabBlanks) ++column;
      }
      if (!(mode & (kSrcLineModeTabBlanks | kSrcLineModeTabNone))) ++column;
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      ++i;
      continue;
    }
    if (inRegion) {
      if (c != ' ') code = 1;
      put(c, regionAttr, column++);
      ++i;
      continue;
    }
    if (!colouring) {
      if (c != ' ') code = 1;
      put(c, base, column++);
      ++i;
      continue;
    }
    if (IsWordCharacter(c)) {
      // The whole run of word characters is looked up at once, so a keyword inside a longer name
      // is not coloured.
      std::size_t j = i;
      while (j < line.size() && IsWordCharacter(line[j])) ++j;
      const int keywordClass = SYM_LookupKeyword(line.data() + i, line.data() + j);
      std::uint32_t attr = base;
      // Classes 1 to 4 index the colours from 0, so class 3 takes keyword[2]; a word that is no
      // keyword keeps the base attribute.
      if (keywordClass >= 1 && keywordClass <= 4) attr = colours.keyword[keywordClass - 1] | marksBits;
      else if (keywordClass == 5) attr = kSrcAttrRegion | marksBits;
      for (; i < j; ++i) put(line[i], attr, column++);
      continue;
    }
    if (c != ' ') code = 1;
    // Brackets share the colour of keyword class 4.
    put(c, IsBracket(c) ? (colours.keyword[3] | marksBits) : base, column++);
    ++i;
  }
  return code;
}

// ---- Plain text and braces ---------------------------------------------------------------------

std::uint32_t SYM_PlainSourceLine(std::string& out, std::string_view line) {
  out.clear();
  bool plainRegion = false, commentRegion = false;
  const int tab = TabWidth();
  for (char c : line) {
    if (out.size() >= kSrcLineMax) break;
    switch (c) {
      case kSrcStringBegin: plainRegion = true; continue;
      case kSrcStringEnd: plainRegion = false; continue;
      case kSrcCommentBegin: commentRegion = true; continue;
      case kSrcCommentEnd: commentRegion = false; continue;
      default: break;
    }
    if (c == '\t') {
      // Expands to the same stops as SYM_SourceLineCells, so columns found in this text match the
      // cells on the screen.
      do out += ' ';
      while (out.size() % static_cast<std::size_t>(tab) != 0);
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) continue;
    // Blanks instead of removal keep the columns, while braces in strings and comments are hidden
    // from the brace search.
    out += plainRegion || commentRegion ? ' ' : c;
  }
  const std::uint32_t flags = (plainRegion ? 1u : 0u) | (commentRegion ? 2u : 0u);
  // The length is capped at 16 bits so that it cannot run into the flags: 12 characters with an
  // open comment region give 0x2000C.
  return static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), 0xFFFF)) | (flags << 16);
}

int SYM_LookupKeyword(const char* start, const char* end) {
  if (!start || end <= start) return -1;
  const std::uintptr_t value = SYM_FindKeyword(start, static_cast<std::size_t>(end - start));
  if (value >= 1 && value <= 5) return static_cast<int>(value);
  return -1;
}

int SYM_AlwaysValid(SourceFileRecord*) { return 1; }

int SYM_MatchBraceBackward(const SourceFileRecord* source, std::int64_t filePosition, std::uint32_t* line,
                           int* column, const LineRecord** record) {
  if (record) *record = nullptr;
  // Both serve as input and output, and are changed only on a match.
  if (!line || !column) return 0;
  BufferedFile* file = BraceText(source, filePosition);
  if (!file) return 0;
  std::string plain;
  if (!ReadPlain(file, plain)) return 0;
  // Reading moves the file on, so the start of the current line is kept as the place to step up
  // from.
  std::int64_t lineStart = filePosition;
  std::uint32_t n = *line;
  int depth = 0;
  // Clamped to the text; an empty line gives -1 and the inner loop does not run.
  int from = std::min(*column, static_cast<int>(plain.size()) - 1);
  for (;;) {
    // The starting brace is included, as it supplies the first count. From column 6 of "{ { } }"
    // the braces at 6 and 4 raise depth to 2, the one at 2 lowers it to 1, and the one at 0 finds
    // 1 and matches.
    for (int i = from; i >= 0; --i) {
      const char c = plain[static_cast<std::size_t>(i)];
      if (c == '}') ++depth;
      else if (c == '{' && depth-- == 1) {
        *line = n;
        *column = i;
        if (record) *record = SoleRecordOf(source, n);
        return 1;
      }
    }
    // The line above.
    if (n <= 1 || lineStart <= 0) return 0;
    if (FILE_Seek64(file, lineStart) != lineStart) return 0;
    long moved = 0;
    const std::int64_t above = FILE_SeekLines(file, -1, &moved);
    // Anything but a move of exactly one line up would put n out of step with the text.
    if (above < 0 || moved != -1) return 0;
    lineStart = above;
    --n;
    if (!ReadPlain(file, plain)) return 0;
    from = static_cast<int>(plain.size()) - 1;
  }
}

int SYM_MatchBraceForward(const SourceFileRecord* source, std::int64_t filePosition, std::uint32_t* line,
                          int* column, const LineRecord** record) {
  if (record) *record = nullptr;
  if (!line || !column) return 0;
  BufferedFile* file = BraceText(source, filePosition);
  if (!file) return 0;
  // The last line of the source text (the source's line count is the lines
  // read plus one).
  const std::uint32_t lastLine =
      source->lineCount != 0xFFFFFFFFu && source->lineCount > 0 ? source->lineCount - 1 : 0xFFFFFFFFu;
  std::string plain;
  if (!ReadPlain(file, plain)) return 0;
  std::uint32_t n = *line;
  int depth = 0;
  std::size_t from = static_cast<std::size_t>(std::max(*column, 0));
  for (;;) {
    for (std::size_t i = from; i < plain.size(); ++i) {
      const char c = plain[i];
      // Mirrors the backward search: the closing brace that finds depth at 1 is the match.
      if (c == '{') ++depth;
      else if (c == '}' && depth-- == 1) {
        *line = n;
        *column = static_cast<int>(i);
        if (record) *record = SoleRecordOf(source, n);
        return 1;
      }
    }
    if (n >= lastLine) return 0;
    ++n;
    // Reads on from where the last read stopped, so going down needs no seeks.
    if (!ReadPlain(file, plain)) return 0;
    from = 0;
  }
}
