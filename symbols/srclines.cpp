// Completion of the line records of a source file when its text is loaded.
#include "symbols/srclines.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "symbols/srcpath.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"

namespace {

std::uint32_t g_largestLine = 0;

constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

bool Extended() { return SYMLOAD_ColumnsEnabled(); }

// The columns of a record of the extended form (one of the short form has
// none to change).
void SetColumns(LineRecord* r, std::uint16_t first, std::uint16_t last) {
  if (!(r->rowFlags & kLineRowColumns)) return;
  auto* c = static_cast<LineRecordColumns*>(r);
  c->firstColumn = first;
  c->lastColumn = last;
}

bool SameLines(const LineRecord* a, const LineRecord* b) {
  if (a->firstLine != b->firstLine || a->lastLine != b->lastLine) return false;
  return !Extended() ||
         (SYM_LineFirstColumn(a) == SYM_LineFirstColumn(b) && SYM_LineLastColumn(a) == SYM_LineLastColumn(b));
}

// The records of each source in index order, kept while the line index
// is the one they were collected from (the loads here keep them up to
// date when they drop folded records).
struct RecordsBySource {
  std::uint32_t counter = 0xFFFFFFFFu;
  const void* data = nullptr;
  std::size_t size = 0;
  std::unordered_map<const SourceFileRecord*, std::vector<LineRecord*>> map;
};
RecordsBySource g_bySource;

std::vector<LineRecord*>& RecordsOf(const SourceFileRecord* source) {
  const SymIndexes& ix = SYM_Indexes();
  if (g_bySource.counter != ix.changeCounter || g_bySource.data != ix.line.entries.data() ||
      g_bySource.size != ix.line.entries.size()) {
    g_bySource.map.clear();
    for (LineRecord* r : ix.line.entries)
      if (r->source) g_bySource.map[r->source].push_back(r);
    g_bySource.counter = ix.changeCounter;
    g_bySource.data = ix.line.entries.data();
    g_bySource.size = ix.line.entries.size();
  }
  return g_bySource.map[source];
}

// The sources whose missing text was reported, while the line index is the
// one they belong to.
struct MissingReports {
  std::uint32_t counter = 0xFFFFFFFFu;
  std::unordered_set<const SourceFileRecord*> sources;
};
MissingReports g_missing;

void SrcLinesReset() {
  g_largestLine = 0;
  g_bySource = RecordsBySource{};
  g_missing = MissingReports{};
}
KvnResetRegistration g_srcLinesReset(SrcLinesReset);

// Completes the line ranges of the source's records (in any order): the
// records that stay, in line order, and the folded ones.
// Rows that begin no statement (in loose) keep their own line, which they
// give their addresses, and take no place in the line table: the lines
// between statements belong to the statements, as breakpoints by line and
// the source order of the lists want them.
void CompleteRanges(std::vector<LineRecord*>& records, std::unordered_set<const LineRecord*>& folded,
                    std::vector<LineRecord*>& loose) {
  std::erase_if(records, [&loose](LineRecord* r) {
    if (!(r->rowFlags & kLineRowNotStatement)) return false;
    r->lastLine = r->firstLine;
    if (Extended()) SetColumns(r, 0xFFFF, 0xFFFF);
    loose.push_back(r);
    return true;
  });
  const std::uint32_t mode = SYM_LineModeFlags();
  const bool columns = Extended() && (mode & kLineModeColumns);
  std::stable_sort(records.begin(), records.end(), [columns](const LineRecord* a, const LineRecord* b) {
    if (a->firstLine != b->firstLine) return a->firstLine < b->firstLine;
    if (columns && a->lastLine != b->lastLine) return a->lastLine < b->lastLine;
    return a->start < b->start;
  });
  const bool forward = (mode & kLineModeForward) != 0;
  std::vector<LineRecord*> kept;
  kept.reserve(records.size());
  std::uint32_t previousLine = 0;  // the source line of the record before
  for (LineRecord* r : records) {
    const std::uint32_t line = r->firstLine;
    if (kept.empty()) {
      r->lastLine = line;
      r->firstLine = forward ? line : 1;
      if (!forward && Extended()) SetColumns(r, 0xFFFF, 0xFFFF);
      kept.push_back(r);
      previousLine = line;
      continue;
    }
    LineRecord* p = kept.back();
    if (line == previousLine) {
      if (mode & kLineModeKeepEqual) {
        r->firstLine = p->firstLine;
        r->lastLine = p->lastLine;
        if (Extended()) SetColumns(r, SYM_LineFirstColumn(p), SYM_LineLastColumn(p));
        kept.push_back(r);
        continue;
      }
      if (columns) {
        // The two share the line: their column ranges are split.
        const std::uint16_t rf = SYM_LineFirstColumn(r), pl = SYM_LineLastColumn(p);
        if (mode & kLineModeSplitBefore) {
          if (rf > 0 && rf != 0xFFFF) SetColumns(p, SYM_LineFirstColumn(p), static_cast<std::uint16_t>(rf - 1));
        } else if (pl != 0xFFFF && rf <= pl) {
          SetColumns(r, static_cast<std::uint16_t>(pl + 1), SYM_LineLastColumn(r));
        }
      }
      r->firstLine = p->firstLine;
      r->lastLine = p->lastLine;
      folded.insert(r);
      continue;
    }
    if (forward) {
      // The records before end one line before this one.
      for (auto it = kept.rbegin(); it != kept.rend() && (*it)->lastLine == previousLine; ++it)
        (*it)->lastLine = std::max((*it)->firstLine, line - 1);
      r->firstLine = r->lastLine = line;
    } else {
      r->lastLine = line;
      r->firstLine = previousLine + 1;
      if (Extended()) SetColumns(r, 0xFFFF, 0xFFFF);
    }
    kept.push_back(r);
    previousLine = line;
  }
  records = std::move(kept);
}

}  // namespace

int SYM_IsIdentifierChar(int c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$') return 1;
  return c == '.' && SRC_Settings().dottedIdentifiers ? 1 : 0;
}

std::uint32_t SYM_LargestLineNumber() { return g_largestLine; }

std::uint32_t SYM_RecordSourceLine(const LineRecord* record) {
  if (!record) return 0;
  return (SYM_LineModeFlags() & kLineModeForward) ? record->firstLine : record->lastLine;
}

void SYM_SetSourceLanguage(const SourceFileRecord* source) {
  std::uint32_t context = 0;
  if (SRC_Settings().languageDisplay && source) {
    const SymbolRecord* m = source->parent;
    while (m && m->kind != kSymKindModule && m->kind != 5) m = m->parent;
    if (m && m->kind == kSymKindModule) {
      const auto* module = static_cast<const ModuleRecord*>(m);
      if (const LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(module->loadedFileIndex)))
        context = e->languageBits & 0xFFF;
    }
  }
  SRC_Settings().languageContext = context;
}

int SYM_SourceTextCheck(SourceFileRecord* source, LineRecord** lines, std::uint32_t count) {
  return SRC_LoadText(source, lines, count);
}

void SYM_BuildSourceLineTable(SourceFileRecord* source, LineRecord** lines, std::uint32_t count,
                              std::uint32_t highestLine) {
  // The pointers, the terminating slots, the dummy record and the marks in
  // one block of the program's arena.
  const std::size_t pointers = (static_cast<std::size_t>(count) + 2) * sizeof(LineRecord*);
  const std::size_t size = pointers + sizeof(LineRecordColumns) + count + 1;
  void* block = SYMLOAD_AllocInProgram(source, static_cast<std::uint32_t>(size));
  if (!block) return;
  auto** table = static_cast<LineRecord**>(block);
  auto* dummy = new (static_cast<char*>(block) + pointers) LineRecordColumns{};
  auto* marks = reinterpret_cast<std::uint8_t*>(static_cast<char*>(block) + pointers + sizeof(LineRecordColumns));
  std::uint32_t n = 0;
  const LineRecord* groupFirst = nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    LineRecord* r = lines[i];
    r->source = source;
    table[n] = r;
    marks[n] = 0;
    if (groupFirst && SameLines(r, groupFirst)) {
      marks[n] = kLineGroupLast;
      if (marks[n - 1] == kLineGroupLast) marks[n - 1] = kLineGroupInner;
      else if (marks[n - 1] == 0) marks[n - 1] = kLineGroupFirst;
    } else {
      groupFirst = r;
    }
    ++n;
  }
  // The dummy entry makes the lines after the last record reachable in
  // line order.
  dummy->start = 0xFFFFFFFFu;
  dummy->end = 0;
  dummy->firstLine = dummy->lastLine = highestLine + 1;
  dummy->textPosition = kNoPosition;
  dummy->source = source;
  dummy->rowFlags = kLineRowColumns;  // in no list
  dummy->access = 0x3F10FFFFu;
  dummy->firstColumn = dummy->lastColumn = 0xFFFF;
  std::uint32_t entries = n;
  if (n > 0) {
    table[entries] = dummy;
    marks[entries] = 0;
    ++entries;
  }
  table[entries] = nullptr;
  source->lineTable = table;
  source->lineTableCount = entries;
  source->lineFlags = marks;
}

int SYM_LoadSourceLines(SourceFileRecord* source, std::uint32_t position, std::uint32_t count) {
  if (!source || !source->textCheck) return 0;
  std::vector<LineRecord*>& index = SYM_LineIndexEntries();
  std::vector<LineRecord*> records;
  if (count) {
    const std::vector<LineRecord*>& all = RecordsOf(source);
    if (position == 0 || count >= all.size()) {
      records.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, all.size())));
    } else {
      for (std::size_t i = position; i < index.size() && records.size() < count; ++i)
        if (index[i]->source == source) records.push_back(index[i]);
    }
  }
  // The lines come from the line table: the records' ranges are completed
  // also when the text is not found, which only leaves the lines without
  // text (a source searched in vain is not searched again until the search
  // path changes).
  int loaded = -1;
  if (source->textWord != kSourceNotFound) {
    WIN_Service();
    loaded = source->textCheck(source, records.empty() ? nullptr : records.data(),
                               static_cast<std::uint32_t>(records.size()));
  }
  if (loaded < 0) source->textWord = kSourceNotFound;
  WIN_Service();
  std::unordered_set<const LineRecord*> folded;
  if (source->translatedPath[0] && !records.empty()) {
    std::uint32_t highest = 0;
    for (const LineRecord* r : records) highest = std::max(highest, r->firstLine);
    g_largestLine = std::max(g_largestLine, highest);
    std::vector<LineRecord*> loose;
    CompleteRanges(records, folded, loose);
    std::uint32_t last = 0;
    for (const LineRecord* r : records) last = std::max(last, r->lastLine);
    SYM_BuildSourceLineTable(source, records.data(), static_cast<std::uint32_t>(records.size()), last);
    // The text positions follow the first lines of the completed ranges.
    if (const std::vector<std::uint32_t>* offsets = SRC_LineOffsets(source)) {
      const auto position = [offsets](std::uint32_t line) {
        return line >= 1 && line < offsets->size() ? (*offsets)[line] : 0xFFFFFFFFu;
      };
      for (LineRecord* r : records) r->textPosition = position(r->firstLine);
      for (const LineRecord* f : folded) const_cast<LineRecord*>(f)->textPosition = position(f->firstLine);
      for (LineRecord* r : loose) r->textPosition = position(r->firstLine);
    }
    SRC_PlaceTableDummy(source);
  }
  // Folded records (further locations of a line) leave the line table but
  // stay in the line index with the lines of the line's first location:
  // their addresses keep the line the compiler gave them.  The starts do
  // not change, so the index stays as it is.
  source->textCheck = nullptr;
  SRC_LineListChanged();
  return loaded < 0 ? -1 : 1;
}

int SYM_LoadSourceText(SourceFileRecord* source) {
  const int result = SYM_LoadSourceLines(source, 0, kSrcAllRecords);
  SYM_InvalidateCaches();
  return result;
}

void SYM_ReloadSourceFiles() {
  std::vector<SourceFileRecord*> sources(SYM_Indexes().source.begin(), SYM_Indexes().source.end());
  for (SourceFileRecord* s : sources) {
    if (!s->translatedPath[0] || (s->textWord != kSourceNotSearched && s->textWord != kSourceNotFound)) continue;
    s->textWord = kSourceNotSearched;
    if (s->textCheck) {
      SYM_LoadSourceText(s);
    } else if (SRC_LoadText(s, nullptr, 0) < 0) {
      FILE_FatalErrorWithName();
    }
  }
  SYM_InvalidateCaches();
}

std::int32_t SYM_LoadSourceAt(std::int32_t position, const char* pattern) {
  const std::vector<LineRecord*>& index = SYM_LineIndexEntries();
  for (std::size_t i = static_cast<std::size_t>(std::max(position, 0)); i < index.size(); ++i) {
    SourceFileRecord* s = index[i]->source;
    if (!s || s->textWord != kSourceNotSearched || !s->textCheck) continue;
    if (!s->translatedPath[0]) continue;
    if (pattern && *pattern) {
      const char* path = s->translatedPath;
      if (SYM_WildcardMatch(pattern, path) != 0 && SYM_WildcardMatch(pattern, STR_BaseName(path)) != 0) continue;
    }
    SYM_LoadSourceText(s);
    return static_cast<std::int32_t>(i);
  }
  return -1;
}

void SYM_LoadAllSourceLines() {
  // The number of each source's records in the index and the position of
  // its first one.
  std::unordered_map<const SourceFileRecord*, std::pair<std::uint32_t, std::uint32_t>> counters;
  const std::vector<LineRecord*>& index = SYM_LineIndexEntries();
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (!index[i]->source) continue;
    auto [it, added] = counters.try_emplace(index[i]->source, 0u, static_cast<std::uint32_t>(i));
    ++it->second.first;
  }
  std::vector<SourceFileRecord*> sources(SYM_Indexes().source.begin(), SYM_Indexes().source.end());
  std::size_t removed = 0;
  for (SourceFileRecord* s : sources) {
    if (!s->textCheck) continue;
    const auto c = counters.find(s);
    const std::size_t before = SYM_LineIndexEntries().size();
    if (c == counters.end()) {
      SYM_LoadSourceLines(s, 0, 0);
    } else {
      const std::int64_t from = std::int64_t{c->second.second} - 10 - static_cast<std::int64_t>(removed);
      SYM_LoadSourceLines(s, static_cast<std::uint32_t>(std::max<std::int64_t>(from, 0)), c->second.first);
    }
    removed += before - SYM_LineIndexEntries().size();
  }
  SYM_InvalidateCaches();
}

void SYM_ResetSourceSearch() {
  for (SourceFileRecord* s : SYM_Indexes().source)
    if (s->textWord == kSourceNotFound) s->textWord = kSourceNotSearched;
  g_missing.sources.clear();
  SYM_InvalidateCaches();
}

void SYM_ReportMissingSource(const SourceFileRecord* source) {
  if (!source || source->textWord != kSourceNotFound) return;
  if (g_missing.counter != SYM_Indexes().changeCounter) {
    g_missing.sources.clear();
    g_missing.counter = SYM_Indexes().changeCounter;
  }
  if (!g_missing.sources.insert(source).second) return;
  const std::string file =
      source->translatedPath[0] ? std::string(source->translatedPath) : std::string(source->name, source->nameLength);
  std::string directories;
  for (const SourcePathEntry& e : SPATH_Entries()) {
    if (!directories.empty()) directories += "; ";
    directories += e.name;
  }
  WIN_SetMessageArg(0, file);
  WIN_SetMessageArg(1, directories.empty() ? std::string("no directory") : directories);
  WIN_Warning("#sym_srcnotfound");
}
