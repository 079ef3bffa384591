// Minimal for now: the AREA command group with its windows, ring sizes and
// log files comes later; message area 0 keeps its last lines in memory.
#include "core/area.h"

#include <algorithm>
#include <deque>

#include "core/state.h"

namespace {

constexpr std::size_t kAreaLines = 1000;
constexpr std::size_t kAreaColumns = 1023;

struct AreaState {
  std::deque<std::string> lines;  // area 0, oldest first
};
AreaState g_area;

void AreaReset() { g_area = AreaState{}; }
KvnResetRegistration g_areaReset(AreaReset);

}  // namespace

void AREA_PutLine(int area, const std::uint32_t* cells, std::size_t count) {
  if (area != 0) return;
  std::string line;
  count = cells ? std::min(count, kAreaColumns) : 0;
  line.reserve(count);
  for (std::size_t i = 0; i < count; ++i) line.push_back(static_cast<char>(cells[i] & 0xFF));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (g_area.lines.size() == kAreaLines) g_area.lines.pop_front();
  g_area.lines.push_back(std::move(line));
}

std::size_t AREA_LineCount(int area) { return area == 0 ? g_area.lines.size() : 0; }

std::string AREA_LineText(int area, std::size_t index) {
  if (area != 0 || index >= g_area.lines.size()) return {};
  return g_area.lines[index];
}
