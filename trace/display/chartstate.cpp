// The state registry of chart windows, the chart-area geometry and the cell
// helpers that the run routines share.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/host/state.h"
#include "trace/display/chartwin.h"
#include "window/chart.h"
#include "window/win.h"

namespace {

// Pairs a window, known only by its address, with the state it owns. The state sits on the heap,
// so a reference to it survives the vector growing or other entries being erased.
struct Entry {
  WindowRecord* window;
  std::unique_ptr<ChartWindowState> state;
};

std::vector<Entry>& States() {
  static std::vector<Entry> states;
  return states;
}

// A reset forgets the states of every window (the windows go with it).
void StatesReset() { States().clear(); }
KvnResetRegistration g_statesReset(StatesReset);

}  // namespace

ChartWindowState* CHART_State(WindowRecord& window) {
  for (Entry& e : States())
    if (e.window == &window) return e.state.get();
  return nullptr;
}

// An older state of the same window is destroyed first, so a window has at most one entry and
// pointers to its old state become invalid.
ChartWindowState& CHART_CreateState(WindowRecord& window) {
  CHART_ReleaseState(window);
  States().push_back(Entry{&window, std::make_unique<ChartWindowState>()});
  return *States().back().state;
}

void CHART_ReleaseState(WindowRecord& window) {
  auto& s = States();
  s.erase(std::remove_if(s.begin(), s.end(), [&](const Entry& e) { return e.window == &window; }), s.end());
}

bool CHART_IsChartWindow(const WindowRecord& window) { return window.draw == &CHART_DrawWindow; }

std::int64_t CHART_ZoomFactor(std::int32_t code) { return CHART_ScaleValue(code, 16); }

int CHART_AreaColumns(WindowRecord& window) {
  // The smaller of what the window shows and what its buffer still holds wins: width 80, shownLeft
  // 5, bufferWidth 200 and bufferLeft 150 give min(75, 50) = 50. A negative result becomes 0.
  const int visible = std::min<int>(window.geometry.width - window.geometry.shownLeft, window.bufferWidth - window.bufferLeft);
  return std::clamp(visible, 0, kChartColumns);
}

int CHART_AreaRows(WindowRecord& window) {
  return std::max(0, std::min<int>(window.geometry.height - window.geometry.shownTop, window.bufferHeight - window.bufferTop));
}

int CHART_AreaPixelWidth(WindowRecord& window) { return CHART_AreaColumns(window) * CHART_CellWidth(window); }
int CHART_AreaPixelHeight(WindowRecord& window) { return CHART_AreaRows(window) * CHART_CellHeight(window); }

std::uint8_t* CHART_AreaCell(WindowRecord& window, std::int32_t column, std::int32_t row) {
  if (column >= kChartColumns) return nullptr;
  return CHART_CellGlyph(window, column, row);
}

// Sets or clears the pixels from x0 up to but not including x1 in one byte layer of a cell row,
// one cell per pass. An empty range changes nothing.
void CHART_SetLayerPixels(WindowRecord& window, std::int32_t row, std::int32_t x0, std::int32_t x1, int layer,
                          bool set) {
  const int W = CHART_CellWidth(window);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, CHART_AreaPixelWidth(window));
  if (layer < 0 || layer >= kChartCellBytes) return;
  const std::uint8_t full = static_cast<std::uint8_t>((1u << W) - 1u);
  for (int x = x0; x < x1;) {
    std::uint8_t* cell = CHART_AreaCell(window, x / W, row);
    // Cells already handled keep their change when a later one is missing.
    if (!cell) return;
    const int offset = x % W;
    // With W = 8, x0 = 10 and x1 = 13, cell 1 gets offset 2 and n = 3, so bits is 0x3F & ~0x07 =
    // 0x38.
    const int n = std::min(W - offset, x1 - x);
    // Bits of pixels offset .. offset + n - 1 (the most significant bit is the leftmost pixel).
    const std::uint8_t bits = static_cast<std::uint8_t>((full >> offset) & ~(full >> (offset + n)) & full);
    if (set)
      cell[layer] = static_cast<std::uint8_t>(cell[layer] | bits);
    else
      cell[layer] = static_cast<std::uint8_t>(cell[layer] & ~bits);
    x += n;
  }
}

bool CHART_IsFullBar(const std::uint8_t* cell, std::uint8_t fullPattern) {
  return cell && cell[0] == fullPattern && cell[1] == fullPattern && cell[2] == fullPattern && cell[3] == 0;
}

// Returns -1 for a cell to be treated as blank, 0 for content that has no character, else the
// character code.
int CHART_PrintCharacter(const WindowRecord& window, const std::uint8_t* cell) {
  if (!cell || window.bytesPerCell <= 0) return -1;
  // Cells of another size have no known layers here, so only blank and non-blank are told apart.
  if (window.bytesPerCell != kChartCellBytes)
    return std::all_of(cell, cell + window.bytesPerCell, [](std::uint8_t b) { return b == 0; }) ? -1 : 0;
  if ((cell[0] | cell[1] | cell[3] | cell[4]) != 0) return 0;
  const std::uint8_t upper = cell[2], last = cell[kChartLayerCharacter];
  if (upper == 0 && last == 0) return -1;
  // Both halves of a connector in the same pixels: a line from a row above
  // to a row below that passes through this one.
  if (upper != 0 && upper == last) return -1;
  if (upper != 0) return 0;
  // 0x41 is returned as it is, while control codes and values from 0x7F on give 0.
  return last >= ' ' && last < 0x7F ? last : 0;
}
