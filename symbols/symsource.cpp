// Source lines of the list windows and the source search window, read
// from the source texts of the symbol database.
#include "symbols/symsource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "symbols/srclines.h"
#include "symbols/srctext.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

// Only the settable flags are stored here; flags 1 and 2 are worked out afresh at each call of
// SYM_RecordFoldFlags.
struct SourceState {
  // Flags 8 and 0x10 of the first locations of source lines.
  std::map<std::pair<const SourceFileRecord*, std::uint32_t>, std::uint8_t> foldFlags;
  // Part of the sum that SYM_SourceGeneration returns, so it is carried over the assignment in
  // SourceReset, which would otherwise set it back to 0.
  std::uint32_t resets = 0;
};
SourceState g_source;
void SourceReset() {
  const std::uint32_t resets = g_source.resets + 1;
  g_source = SourceState{};
  g_source.resets = resets;
}
KvnResetRegistration g_sourceReset(SourceReset);

// The prepared text without its marks.
void Unmark(std::string& text) {
  // Columns found in the result count only the characters left, not the marks.
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return c >= kSrcStringBegin && c <= kSrcCommentEnd; }),
             text.end());
}

}  // namespace

std::string SYM_SourceFileName(const SourceFileRecord* source) {
  if (!source) return {};
  if (source->translatedPath[0]) return source->translatedPath;
  // The length comes from the record, so the name need not end in a zero.
  return std::string(source->name, source->nameLength);
}

bool SYM_SourceTextReady(const SourceFileRecord* source) {
  if (!source) return false;
  // Asking for the text may load it, which changes the record although callers hold it as const.
  auto* s = const_cast<SourceFileRecord*>(source);
  // A pending check goes through SYM_LoadSourceText; otherwise only a file not yet searched for,
  // whose path is known, is read directly. In other states nothing is loaded and the present state
  // decides.
  if (s->textCheck) {
    SYM_LoadSourceText(s);
  } else if (s->textWord == kSourceNotSearched && s->translatedPath[0]) {
    SRC_LoadText(s, nullptr, 0);
  }
  // The offset table is required as well, because the callers below dereference it without a test
  // of their own.
  return s->textWord == kSourceTextLoaded && SRC_LineOffsets(s);
}

std::uint32_t SYM_SourceLineCount(const SourceFileRecord* source) {
  if (!SYM_SourceTextReady(source)) return 0;
  return static_cast<std::uint32_t>(SRC_LineOffsets(source)->size() - 1);
}

bool SYM_SourceLineText(const SourceFileRecord* source, std::uint32_t line, std::string& text) {
  // Emptied first, so that no failing return leaves the caller's previous line in place.
  text.clear();
  if (line == 0) return false;
  if (!SYM_SourceTextReady(source)) {
    // The line is shown without its text; the file is named once.
    SYM_ReportMissingSource(source);
    return false;
  }
  const std::vector<std::uint32_t>& offsets = *SRC_LineOffsets(source);
  if (line >= offsets.size()) return false;
  std::vector<std::string> lines;
  if (!SRC_ReadLines(offsets[line], 1, lines) || lines.empty()) return false;
  text = std::move(lines[0]);
  Unmark(text);
  return true;
}

namespace {
// Calls visit for every line record of the source that shares its start
// with a record with code, in address order, until visit answers true.
template <class Visit>
const LineRecord* WalkLocatedRecords(const SourceFileRecord* source, Visit visit) {
  const SymIndexes& ix = SYM_Indexes();
  // The walk relies on records of equal start lying side by side, so while the index is unsorted
  // it finds nothing and its callers answer as if no line had a location.
  if (ix.unsorted || !source) return nullptr;
  const auto& v = ix.line.entries;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i;
    bool code = false;
    // A record whose end is one below its start is empty: 0x100 to 0xFF has no code, 0x100 to
    // 0x103 has. One record with code makes the whole group count, its empty records included.
    for (; j < v.size() && v[j]->start == v[i]->start; ++j) code = code || v[j]->end + 1 != v[j]->start;
    if (code)
      for (std::size_t k = i; k < j; ++k)
        if (v[k]->source == source && visit(v[k])) return v[k];
    i = j;
  }
  return nullptr;
}
}  // namespace

const LineRecord* SYM_LineAtCursor(const SourceFileRecord* source, std::uint32_t line) {
  // The records with code in address order: the first one of the line.
  return WalkLocatedRecords(source, [line](const LineRecord* r) { return SYM_RecordSourceLine(r) == line; });
}

std::uint32_t SYM_LastCodeLine(const SourceFileRecord* source) {
  std::uint32_t last = 0;
  WalkLocatedRecords(source, [&last](const LineRecord* r) {
    // Address order need not be line order, so the walk goes through the whole index and keeps the
    // maximum.
    last = std::max(last, SYM_RecordSourceLine(r));
    return false;
  });
  return last;
}

const LineRecord* SYM_FirstLocation(const LineRecord* record) {
  if (!record) return nullptr;
  return SYM_LineAtCursor(record->source, SYM_RecordSourceLine(record));
}

std::uint8_t SYM_RecordFoldFlags(const LineRecord* record) {
  const LineRecord* first = SYM_FirstLocation(record);
  if (!first) return 0;
  // Identity of the record decides, so the result is 2 also for a record that the walk does not
  // visit, as long as its line has a first location.
  if (first != record) return 2;
  // The first location: flag 1 only when there is a further one.
  const std::uint32_t line = SYM_RecordSourceLine(record);
  int locations = 0;
  WalkLocatedRecords(record->source, [&](const LineRecord* r) {
    if (SYM_RecordSourceLine(r) == line) ++locations;
    return false;
  });
  if (locations < 2) return 0;
  // Kept flags count only from two locations on: a kept 8 gives 9 here, while a line with one
  // location has returned 0 above.
  const auto kept = g_source.foldFlags.find({record->source, line});
  return static_cast<std::uint8_t>(1 | (kept != g_source.foldFlags.end() ? kept->second : 0));
}

void SYM_SetFoldFlag(const SourceFileRecord* source, std::uint32_t line, std::uint8_t flag, bool on) {
  std::uint8_t& f = g_source.foldFlags[{source, line}];
  // The mask 0x18 keeps the computed flags 1 and 2 out of the map. Setting 0x10 on a kept 8 gives
  // 0x18, and clearing 8 then leaves 0x10.
  f = static_cast<std::uint8_t>(on ? (f | (flag & 0x18)) : (f & ~flag));
}

std::uint32_t SYM_FindTextInSource(const SourceFileRecord* source, std::uint32_t line, std::string_view text,
                                   int* column, std::uint32_t* foundLine) {
  if (text.empty() || line == 0) return 0;
  const std::uint32_t count = SYM_SourceLineCount(source);
  // A null or negative column means the line's beginning. A hit at the given column itself counts,
  // so a caller that wants the next hit must pass a column beyond the last one.
  std::size_t from = column && *column > 0 ? static_cast<std::size_t>(*column) : 0;
  std::string s;
  // The column holds for the first line only; later lines are searched from 0.
  for (std::uint32_t n = line; n <= count; ++n, from = 0) {
    if (!SYM_SourceLineText(source, n, s) || from > s.size()) continue;
    const std::size_t hit = s.find(text, from);
    // The costlier walk over the line records is made only for lines that contain the text.
    if (hit == std::string::npos || !SYM_LineAtCursor(source, n)) continue;
    if (column) *column = static_cast<int>(hit);
    if (foundLine) *foundLine = n;
    return n;
  }
  return 0;
}

int SYM_FormatSelectionLine(char* buffer, std::size_t size, const SourceFileRecord* source, std::uint32_t line) {
  if (size == 0) return 0;
  const std::string name = source ? std::string(source->name, source->nameLength) : std::string();
  const std::string text = name + "\\" + std::to_string(line);
  // One byte is kept for the closing zero: with size 8, "main.c\12" is cut to "main.c\" and 7 is
  // returned.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// ---- The source list and its text search --------------------------------------------------

std::uint32_t SYM_SourceGeneration() { return SYM_Indexes().changeCounter + g_source.resets; }

namespace {

const std::vector<SourceFileRecord*>& SourceList() { return SYM_Indexes().source; }

bool NameMatches(const SourceFileRecord* file, std::string_view pattern) {
  if (pattern.empty() || pattern == "*") return true;
  const std::string p(pattern);
  const std::string name = SYM_SourceFileName(file);
  // The matcher answers 0 for a match. The base name is tried too, so a pattern need not include
  // the path.
  return SYM_WildcardMatch(p.c_str(), name.c_str()) == 0 || SYM_WildcardMatch(p.c_str(), STR_BaseName(name.c_str())) == 0;
}

// The first position of the source's records in the line list.
std::int32_t FirstInLineList(const SourceFileRecord* source) {
  const std::vector<LineRecord*>& list = SRC_LineList();
  LineRecord probe;
  probe.source = const_cast<SourceFileRecord*>(source);
  probe.firstLine = probe.lastLine = 0x80000000u;
  probe.end = 0xFFFFFFFFu;
  // The binary search needs the list in the order of this same comparator.
  const auto it = std::lower_bound(list.begin(), list.end(), &probe, [](const LineRecord* a, const LineRecord* b) {
    return SRC_CompareLineRecordsByEnd(a, b) < 0;
  });
  // Without records of this source the search lands on another file's record or the end, hence the
  // check of the source.
  return it != list.end() && (*it)->source == source ? static_cast<std::int32_t>(it - list.begin()) : -1;
}

}  // namespace

std::int32_t SYM_SourceListLength() { return static_cast<std::int32_t>(SourceList().size()); }

// Handles at most one file per call and returns that file's own position, unlike
// SYM_SearchSourceFile, which returns the position to go on with.
std::int32_t SYM_LoadNextSourceFile(std::int32_t position, std::string_view pattern) {
  const auto& list = SourceList();
  for (std::int32_t p = std::max(position, 0); p < static_cast<std::int32_t>(list.size()); ++p) {
    SourceFileRecord* file = list[static_cast<std::size_t>(p)];
    if (file->textWord != kSourceNotSearched || !NameMatches(file, pattern)) continue;
    if (!SYM_SourceTextReady(file)) {
      const char* why = FILE_LastErrorText();
      WIN_Message(std::string(why && *why ? why : "file not found") + ": " + SYM_SourceFileName(file));
    }
    return p;
  }
  return -1;
}

std::int32_t SYM_SearchSourceFile(std::int32_t position, std::string_view pattern, std::string_view text,
                                  std::uint32_t flags, SourceHit* table, std::uint32_t* stored,
                                  std::uint32_t capacity, std::uint32_t* hits) {
  const auto& list = SourceList();
  const auto size = static_cast<std::int32_t>(list.size());
  std::int32_t p = std::max(position, 0);
  // Files without text are passed over.
  while (p < size && list[static_cast<std::size_t>(p)]->textWord != kSourceTextLoaded) ++p;
  if (p >= size) return -1;
  const SourceFileRecord* file = list[static_cast<std::size_t>(p)];
  // Worked out before the early returns, so that a file that is passed over still moves the search
  // on; of three files, position 2 gives -1.
  const std::int32_t next = p + 1 < size ? p + 1 : -1;
  if (!NameMatches(file, pattern)) return next;
  const std::int32_t first = FirstInLineList(file);
  if (first < 0) return next;
  // The comparison keeps the unsigned subtraction from wrapping when the table already holds as
  // many entries as the capacity or more.
  const std::uint32_t room = capacity > *stored ? capacity - *stored : 0;
  std::vector<SrcGrepHit> found(room);
  std::uint32_t count = 0;
  const std::string wanted(text);
  const std::int32_t after =
      SRC_Grep(first, nullptr, wanted, flags & (kSrcGrepWord | kSrcGrepCase), found.data(), &count, room, hits);
  for (std::uint32_t i = 0; i < count; ++i) {
    const SrcGrepHit& h = found[i];
    const std::int32_t line = h.line < 0 ? -1 : static_cast<std::int32_t>(h.record->firstLine) - 1 + h.line;
    table[(*stored)++] = SourceHit{h.record->source, line};
  }
  // The search of the file stopped at a full table.
  const auto& lines = SRC_LineList();
  if (after < 0) {
    std::size_t end = static_cast<std::size_t>(first);
    while (end < lines.size() && lines[end]->source == file) ++end;
    // A negative answer is taken as a full table only if another file's records follow in the line
    // list. If this file's records are the last ones, it is taken as the list's end and the search
    // goes on with the next source file.
    if (end < lines.size()) return -1;
  }
  return next;
}

std::string SYM_SourceHitFileName(const SourceFileRecord* file) { return SYM_SourceFileName(file); }

bool SYM_SourceHitText(const SourceFileRecord* file, std::int32_t line, std::string& text) {
  // Tested here because SYM_SourceLineText would otherwise try to load the file and report it as
  // missing.
  if (line < 0 || !file || file->textWord != kSourceTextLoaded) return false;
  return SYM_SourceLineText(file, static_cast<std::uint32_t>(line) + 1, text);
}

const LineRecord* SYM_SourceHitRecord(const SourceFileRecord* file, std::int32_t line) {
  if (!file) return nullptr;
  // The visitor accepts the first record it is shown, which is the file's lowest in address order.
  if (line < 0) return WalkLocatedRecords(file, [](const LineRecord*) { return true; });
  return SYM_LineAtCursor(file, static_cast<std::uint32_t>(line) + 1);
}
