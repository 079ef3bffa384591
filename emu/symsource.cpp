// The in-memory source file of the program and its reader.
#include "emu/symsource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/state.h"
#include "emu/emusym.h"
#include "symbols/symindex.h"

namespace {

constexpr std::size_t kSourceLineMax = 4000;

struct SourceState {
  std::string fileName;
  std::vector<std::string> lines;
  std::map<std::uint32_t, std::uint8_t> foldFlags;  // 8 and 0x10 of first locations
};
SourceState g_source;
void SourceReset() { g_source = SourceState{}; }
KvnResetRegistration g_sourceReset(SourceReset);

}  // namespace

void SYM_SetSourceText(std::string_view fileName, std::string_view text) {
  g_source.fileName.assign(fileName);
  g_source.lines.clear();
  g_source.foldFlags.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\n' && text[j] != '\r') ++j;
    g_source.lines.emplace_back(text.substr(i, j - i));
    if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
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
