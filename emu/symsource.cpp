// The in-memory source file of the program and its reader.
#include "emu/symsource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/file.h"
#include "core/message.h"
#include "core/state.h"
#include "emu/emusym.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

constexpr std::size_t kSourceLineMax = 4000;

// The text of one file of the source list, read for the text search.
struct LoadedSource {
  std::vector<std::string> lines;
  bool loaded = false;
  bool unreadable = false;
  bool recordsKnown = false;
  std::map<std::uint32_t, const LineRecord*> records;  // line number -> lowest record
};

struct SourceState {
  std::string fileName;
  std::vector<std::string> lines;
  std::map<std::uint32_t, std::uint8_t> foldFlags;  // 8 and 0x10 of first locations
  std::uint32_t textChanges = 0;
  std::uint32_t loadedGeneration = 0;
  std::map<const SourceFileRecord*, LoadedSource> loaded;
};
SourceState g_source;
void SourceReset() {
  const std::uint32_t changes = g_source.textChanges + 1;
  g_source = SourceState{};
  g_source.textChanges = changes;
}
KvnResetRegistration g_sourceReset(SourceReset);

// Lines end in "\n", "\r\n" or "\r"; each keeps at most `limit` characters.
void SplitLines(std::string_view text, std::vector<std::string>& lines, std::size_t limit) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\n' && text[j] != '\r') ++j;
    lines.emplace_back(text.substr(i, std::min(j - i, limit)));
    if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
}

}  // namespace

void SYM_SetSourceText(std::string_view fileName, std::string_view text) {
  g_source.fileName.assign(fileName);
  g_source.lines.clear();
  g_source.foldFlags.clear();
  ++g_source.textChanges;
  SplitLines(text, g_source.lines, text.size());
}

const std::string& SYM_SourceFileName() { return g_source.fileName; }

std::uint32_t SYM_SourceLineCount() { return static_cast<std::uint32_t>(g_source.lines.size()); }

bool SYM_SourceLineText(std::uint32_t line, std::string& text) {
  if (line == 0 || line > g_source.lines.size()) return false;
  const std::string& s = g_source.lines[line - 1];
  text.assign(s, 0, std::min(s.size(), kSourceLineMax));
  return true;
}

namespace {
// Calls visit for every line record that shares its start with a record
// with code, in address order, until visit answers true.
template <class Visit>
const LineRecord* WalkLocatedRecords(Visit visit) {
  const SymIndexes& ix = SYM_Indexes();
  if (ix.unsorted) return nullptr;
  const auto& v = ix.line.entries;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i;
    bool code = false;
    for (; j < v.size() && v[j]->start == v[i]->start; ++j) code = code || v[j]->end + 1 != v[j]->start;
    if (code)
      for (std::size_t k = i; k < j; ++k)
        if (visit(v[k])) return v[k];
    i = j;
  }
  return nullptr;
}
}  // namespace

const LineRecord* SYM_LineAtCursor(std::uint32_t line) {
  // The records with code in address order: the first one of the line.
  return WalkLocatedRecords([line](const LineRecord* r) { return r->firstLine == line; });
}

// Records of one source line: the same line of the same source file.
bool SameSourceLine(const LineRecord* a, const LineRecord* b) {
  return a->firstLine == b->firstLine && a->source == b->source;
}

const LineRecord* SYM_FirstLocation(const LineRecord* record) {
  if (!record) return nullptr;
  return WalkLocatedRecords([record](const LineRecord* r) { return SameSourceLine(r, record); });
}

std::uint8_t SYM_RecordFoldFlags(const LineRecord* record) {
  const LineRecord* first = SYM_FirstLocation(record);
  if (!first) return 0;
  if (first != record) return 2;
  // The first location: flag 1 only when there is a further one.
  int locations = 0;
  WalkLocatedRecords([&](const LineRecord* r) {
    if (SameSourceLine(r, record)) ++locations;
    return false;
  });
  if (locations < 2) return 0;
  const auto kept = g_source.foldFlags.find(record->firstLine);
  return static_cast<std::uint8_t>(1 | (kept != g_source.foldFlags.end() ? kept->second : 0));
}

void SYM_SetFoldFlag(std::uint32_t line, std::uint8_t flag, bool on) {
  std::uint8_t& f = g_source.foldFlags[line];
  f = static_cast<std::uint8_t>(on ? (f | (flag & 0x18)) : (f & ~flag));
}

std::uint32_t SYM_FindTextInSource(std::uint32_t line, std::string_view text, int* column, std::uint32_t* foundLine) {
  if (text.empty() || line == 0) return 0;
  std::size_t from = column && *column > 0 ? static_cast<std::size_t>(*column) : 0;
  for (std::uint32_t n = line; n <= g_source.lines.size(); ++n, from = 0) {
    const std::string& s = g_source.lines[n - 1];
    if (from > s.size()) continue;
    const std::size_t hit = s.find(text, from);
    if (hit == std::string::npos || !SYM_LineAtCursor(n)) continue;
    if (column) *column = static_cast<int>(hit);
    if (foundLine) *foundLine = n;
    return n;
  }
  return 0;
}

int SYM_FormatSelectionLine(char* buffer, std::size_t size, std::uint32_t line) {
  if (size == 0) return 0;
  const std::string text = g_source.fileName + "\\" + std::to_string(line);
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// ---- The source list and its text search --------------------------------------------------

std::uint32_t SYM_SourceGeneration() { return SYM_Indexes().changeCounter + g_source.textChanges; }

namespace {

const std::vector<SourceFileRecord*>& SourceList() { return SYM_Indexes().source; }

// The loaded texts belong to one generation of the database.
std::map<const SourceFileRecord*, LoadedSource>& LoadedTexts() {
  const std::uint32_t generation = SYM_SourceGeneration();
  if (g_source.loadedGeneration != generation) {
    g_source.loaded.clear();
    g_source.loadedGeneration = generation;
  }
  return g_source.loaded;
}

std::string RecordName(const SourceFileRecord* file) {
  if (!file) return {};
  if (file->translatedPath[0]) return file->translatedPath;
  return std::string(file->name, file->nameLength);
}

bool NameMatches(const SourceFileRecord* file, std::string_view pattern) {
  if (pattern.empty() || pattern == "*") return true;
  const std::string p(pattern);
  const std::string name = RecordName(file);
  return SYM_WildcardMatch(p.c_str(), name.c_str()) == 0 || SYM_WildcardMatch(p.c_str(), STR_BaseName(name.c_str())) == 0;
}

// Reads the file's text; false (with the file layer's text on the message
// line) when it cannot be read.
bool LoadText(const SourceFileRecord* file, LoadedSource& out) {
  const std::string name = RecordName(file);
  if (!g_source.fileName.empty() && (FILE_CompareNames(name.c_str(), g_source.fileName.c_str()) == 0 ||
                                     FILE_CompareNames(STR_BaseName(name.c_str()), g_source.fileName.c_str()) == 0)) {
    for (const std::string& line : g_source.lines) out.lines.push_back(line.substr(0, kSourceLineMax));
    return true;
  }
  BufferedFile* f = FILE_Open(name.c_str(), kFileRead);
  if (!f) {
    const char* why = FILE_LastErrorText();
    WIN_Message(std::string(why && *why ? why : "file not found") + ": " + name);
    return false;
  }
  std::string text;
  char buffer[16384];
  for (long n; (n = FILE_Read(f, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  FILE_Close(f);
  SplitLines(text, out.lines, kSourceLineMax);
  return true;
}

bool IsIdentifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the line holds the text (already in capitals without `Case`).
bool LineHolds(const std::string& line, std::string_view text, std::uint32_t flags) {
  const bool exact = (flags & kSourceSearchCase) != 0;
  const std::size_t n = text.size();
  if (n == 0 || line.size() < n) return false;
  const char first = text[0];
  for (std::size_t at = 0; at + n <= line.size(); ++at) {
    const char c = line[at];
    if (exact ? c != first : Upper(c) != first) continue;
    std::size_t k = 1;
    for (; k < n; ++k)
      if (exact ? line[at + k] != text[k] : Upper(line[at + k]) != text[k]) break;
    if (k < n) continue;
    if (flags & kSourceSearchWord) {
      if (at > 0 && IsIdentifier(line[at - 1])) continue;
      if (at + n < line.size() && IsIdentifier(line[at + n])) continue;
    }
    return true;
  }
  return false;
}

void KnowRecords(const SourceFileRecord* file, LoadedSource& text) {
  if (text.recordsKnown) return;
  text.recordsKnown = true;
  // The line index is in address order: the first record of a line is its
  // lowest location.
  for (const LineRecord* r : SYM_Indexes().line.entries)
    if (r->source == file && r->end + 1 != r->start) text.records.emplace(r->firstLine, r);
}

}  // namespace

std::int32_t SYM_SourceListLength() { return static_cast<std::int32_t>(SourceList().size()); }

std::int32_t SYM_LoadNextSourceFile(std::int32_t position, std::string_view pattern) {
  auto& texts = LoadedTexts();
  const auto& list = SourceList();
  for (std::int32_t p = std::max(position, 0); p < static_cast<std::int32_t>(list.size()); ++p) {
    const SourceFileRecord* file = list[static_cast<std::size_t>(p)];
    LoadedSource& text = texts[file];
    if (text.loaded || text.unreadable || !NameMatches(file, pattern)) continue;
    if (LoadText(file, text)) text.loaded = true;
    else text.unreadable = true;
    return p;
  }
  return -1;
}

std::int32_t SYM_SearchSourceFile(std::int32_t position, std::string_view pattern, std::string_view text,
                                  std::uint32_t flags, SourceHit* table, std::uint32_t* stored,
                                  std::uint32_t capacity, std::uint32_t* hits) {
  auto& texts = LoadedTexts();
  const auto& list = SourceList();
  const auto size = static_cast<std::int32_t>(list.size());
  std::int32_t p = std::max(position, 0);
  // Files that cannot be read are passed over.
  while (p < size) {
    const auto found = texts.find(list[static_cast<std::size_t>(p)]);
    if (found != texts.end() && found->second.loaded) break;
    ++p;
  }
  if (p >= size) return -1;
  const SourceFileRecord* file = list[static_cast<std::size_t>(p)];
  const std::int32_t next = p + 1 < size ? p + 1 : -1;
  if (!NameMatches(file, pattern)) return next;
  std::string wanted(text);
  if (!(flags & kSourceSearchCase))
    for (char& c : wanted) c = Upper(c);
  const LoadedSource& source = texts[file];
  bool first = true;
  for (std::size_t i = 0; i < source.lines.size(); ++i) {
    if (!LineHolds(source.lines[i], wanted, flags)) continue;
    const std::uint32_t need = first ? 2u : 1u;
    if (*stored + need > capacity) return -1;
    if (first) table[(*stored)++] = SourceHit{file, -1};
    first = false;
    table[(*stored)++] = SourceHit{file, static_cast<std::int32_t>(i)};
    ++*hits;
  }
  return next;
}

std::string SYM_SourceHitFileName(const SourceFileRecord* file) { return RecordName(file); }

bool SYM_SourceHitText(const SourceFileRecord* file, std::int32_t line, std::string& text) {
  auto& texts = LoadedTexts();
  const auto found = texts.find(file);
  if (found == texts.end() || !found->second.loaded || line < 0 ||
      static_cast<std::size_t>(line) >= found->second.lines.size())
    return false;
  text = found->second.lines[static_cast<std::size_t>(line)];
  return true;
}

const LineRecord* SYM_SourceHitRecord(const SourceFileRecord* file, std::int32_t line) {
  auto& texts = LoadedTexts();
  LoadedSource& source = texts[file];
  KnowRecords(file, source);
  if (source.records.empty()) return nullptr;
  if (line < 0) return source.records.begin()->second;
  const auto found = source.records.find(static_cast<std::uint32_t>(line) + 1);
  return found == source.records.end() ? nullptr : found->second;
}
