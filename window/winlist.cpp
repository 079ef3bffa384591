// Window records and the window list.
#include <algorithm>
#include <cstring>

#include "core/area.h"
#include "core/host/state.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

struct WinListState {
  std::array<std::unique_ptr<WindowRecord>, kMaxWindows> slots;  // by window number
  std::vector<WindowRecord*> order;                              // z-order, 0 on top
  WindowRecord* current = nullptr;
  WindowRecord* lastEvent = nullptr;
  std::uint32_t globalRedraw = 0;
  WinPointer pointer;
};
WinListState g_list;
void WinListReset() { g_list = WinListState{}; }
KvnResetRegistration g_winListReset(WinListReset);

void Renumber(std::size_t from = 0) {
  for (std::size_t i = from; i < g_list.order.size(); ++i) g_list.order[i]->zIndex = static_cast<int>(i);
}

// Moves a window to another list position; the windows between shift by one.
void MoveTo(WindowRecord& w, std::size_t to) {
  auto& order = g_list.order;
  auto it = std::find(order.begin(), order.end(), &w);
  if (it == order.end()) return;
  order.erase(it);
  to = std::min(to, order.size());
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), &w);
  Renumber();
  g_list.globalRedraw |= kGlobalStacking;
}

}  // namespace

// ---- Default handlers ---------------------------------------------------------------------------

int WIN_DrawDefault(WindowRecord&) { return 1; }
int WIN_StubReturnZero(WindowRecord&) { return 0; }
void WIN_StubNothing(WindowRecord&) {}
void WIN_StubGraphicCells(int, int, int, std::uint32_t, std::uint8_t*, std::uint8_t*, int, int, WindowRecord&) {}
void WIN_StubPrintCell(void*, int, int, std::uint32_t, const std::uint8_t*) {}
int WIN_StubElementCommand(WindowRecord&, int) { return 0; }
const ElementEntry* WIN_StubOpenElements() { return g_list.current ? g_list.current->openElements : nullptr; }

// ---- The list -----------------------------------------------------------------------------------------

int WIN_Count() { return static_cast<int>(g_list.order.size()); }

WindowRecord* WIN_At(int index) {
  return index >= 0 && index < WIN_Count() ? g_list.order[static_cast<std::size_t>(index)] : nullptr;
}

WindowRecord* WIN_ByNumber(int number) {
  return number >= 0 && number < kMaxWindows ? g_list.slots[static_cast<std::size_t>(number)].get() : nullptr;
}

WindowRecord* WIN_Current() { return g_list.current; }
void WIN_SetCurrent(WindowRecord* window) { g_list.current = window; }
std::uint32_t& WIN_GlobalRedraw() { return g_list.globalRedraw; }
WindowRecord* WIN_LastEventWindow() { return g_list.lastEvent; }
void WIN_SetLastEventWindow(WindowRecord* window) { g_list.lastEvent = window; }
WinPointer& WIN_Pointer() { return g_list.pointer; }

WindowRecord* WIN_CreateRecord() {
  auto free = std::find_if(g_list.slots.begin(), g_list.slots.end(), [](const auto& s) { return !s; });
  if (free == g_list.slots.end() || WIN_Count() >= kMaxWindows) return nullptr;
  *free = std::make_unique<WindowRecord>();
  WindowRecord* w = free->get();
  w->number = static_cast<int>(free - g_list.slots.begin());
  g_list.order.insert(g_list.order.begin(), w);
  Renumber();
  return w;
}

void WIN_DestroyRecord(WindowRecord* window) {
  if (!window) return;
  auto& order = g_list.order;
  auto it = std::find(order.begin(), order.end(), window);
  if (it != order.end()) {
    order.erase(it);
    Renumber();
  }
  if (g_list.current == window) g_list.current = nullptr;
  if (g_list.lastEvent == window) g_list.lastEvent = nullptr;
  for (auto& slot : g_list.slots) {
    if (slot.get() == window) {
      slot.reset();
      break;
    }
  }
}

void WIN_BringToFront(WindowRecord& window) {
  MoveTo(window, 0);
  window.visibility = 0;
}

void WIN_RaiseOnScreen(WindowRecord& window) {
  MoveTo(window, 0);
  WIN_SendShowState(window, SCR_DriverLevel() >= 50 ? 4 : 2);
}

void WIN_SendBehind(WindowRecord& window) {
  auto& order = g_list.order;
  auto it = std::find(order.begin(), order.end(), &window);
  if (it == order.end()) return;
  std::size_t to = static_cast<std::size_t>(it - order.begin());
  while (to + 1 < order.size() && order[to + 1]->visibility == 0) ++to;
  MoveTo(window, to);
}

void WIN_Iconify(WindowRecord& window) {
  WIN_SendBehind(window);
  window.visibility |= kWinIconified;
}

void WIN_ApplyBackFlag() {
  if (g_list.current && g_list.current->back) WIN_SendBehind(*g_list.current);
}

void WIN_SortByPage() {
  const int page = WIN_CurrentPage();
  auto rank = [page](const WindowRecord* w) {
    if (w->page != page) return 3;
    if (w->visibility != 0) return 2;
    return w->back ? 1 : 0;
  };
  std::stable_sort(g_list.order.begin(), g_list.order.end(),
                   [&](const WindowRecord* a, const WindowRecord* b) { return rank(a) < rank(b); });
  Renumber();
  g_list.globalRedraw |= kGlobalStacking | kGlobalReopened;
}

int WIN_FindByName(std::uint64_t* result, const char* name) {
  int found = 0;
  for (WindowRecord* w : g_list.order) {
    if (w->name == name) {
      found = 1;
      break;
    }
  }
  if (result) *result = static_cast<std::uint64_t>(found);
  return found;
}

WindowRecord* WIN_FindByOwner(std::uint32_t tag) {
  WindowRecord* first = nullptr;
  int matches = 0;
  for (WindowRecord* w : g_list.order) {
    if (w->visibility != 0 || w->ownerTag != tag) continue;
    if (w == g_list.lastEvent || w->pointerIn) return w;
    if (!first) first = w;
    ++matches;
  }
  if (matches <= 1) return first;
  // Several: the display's latest input may change which one the user means.
  SCR_RequestMainGeometry();
  for (WindowRecord* w : g_list.order)
    if (w->visibility == 0 && w->ownerTag == tag) return w;
  return nullptr;
}

void WIN_ForEachWithDrawHandler(WinDrawHandler handler, void (*function)(WindowRecord& window)) {
  // The function may close windows: it is applied to a copy of the list.
  std::vector<WindowRecord*> windows = g_list.order;
  for (WindowRecord* w : windows) {
    if (std::find(g_list.order.begin(), g_list.order.end(), w) == g_list.order.end()) continue;
    if (w->draw != handler) continue;
    g_list.current = w;
    function(*w);
  }
}

void WIN_SetFontKind(WindowRecord& window, int kind) {
  const ScrCapabilities& d = SCR_Display();
  const WinScreenGeometry& s = WIN_Screen();
  window.fontKind = std::clamp(kind, 0, 2);
  int width = s.cellWidth, height = s.cellHeight;
  if (window.fontKind == 1 && d.font1Width > 0 && d.font1Height > 0) {
    width = d.font1Width;
    height = d.font1Height;
  } else if (window.fontKind == 2 && d.font2Width > 0 && d.font2Height > 0) {
    width = d.font2Width;
    height = d.font2Height;
  }
  window.cellWidth = std::max(width, 1);
  window.cellHeight = std::max(height, 1);
  window.stepX = window.cellWidth > 8 ? window.cellWidth / 2 : window.cellWidth;
  window.stepY = window.cellHeight > 16 ? window.cellHeight / 2 : window.cellHeight;
  const std::uint32_t flags = window.defineFlags;
  if (flags & (kDefGraphic | kDefGraphic12)) {
    if (flags & 0x2000000) {
      window.bytesPerCell = 384;
      window.graphicDataCode = 0;
    } else if (flags & 0x800000) {
      window.bytesPerCell = 128;
      window.graphicDataCode = 255;
    } else if (flags & 0x400000) {
      window.bytesPerCell = 76;
      window.graphicDataCode = 143;
    } else if (flags & 0x20000) {
      window.bytesPerCell = 60;
      window.graphicDataCode = 135;
    } else {
      window.bytesPerCell = 28;
      window.graphicDataCode = 129;
    }
    if (flags & kDefGraphic12) window.bytesPerCell = 12;
  }
}

int WIN_PointAtCursor() {
  WindowRecord* w = g_list.current;
  WinPointer& p = g_list.pointer;
  const OutputCursor& c = WIN_Cursor();
  p.column = c.column;
  p.line = c.line;
  p.outside = p.column < 0 || p.line < 0;
  p.inside = false;
  if (!w) return 1;
  p.inside = p.column >= 0 && p.line >= 0 && p.column < w->maxWidth && p.line < w->maxHeight;
  p.contentColumn = p.column + w->geometry.scrollColumn;
  p.contentLine = p.line + w->geometry.scrollLine;
  if (p.inside && !w->cells.empty()) {
    std::size_t at = static_cast<std::size_t>(w->bufferTop + p.line) * w->bufferWidth + w->bufferLeft + p.column;
    if (at < w->cells.size()) {
      p.cell = w->cells[at];
      p.cellUpper = p.cell >> 16;
    }
  }
  return 1;
}

int WIN_PointPixelX(const WindowRecord& window) {
  const WinPointer& p = g_list.pointer;
  return p.column * window.stepX + p.subX * window.stepX / std::max(window.cellWidth, 1);
}

int WIN_PointPixelY(const WindowRecord& window) {
  const WinPointer& p = g_list.pointer;
  return p.line * window.stepY + p.subY * window.stepY / std::max(window.cellHeight, 1);
}

// ---- Start ------------------------------------------------------------------------------------------

void WIN_Init() {
  // The window list is emptied without telling the display: WIN_Init runs
  // before the display is started.
  g_list = WinListState{};
  WIN_ResetOutput();
  WIN_InitDefinitions();
  // The message log gets the screen's size; made before it was known, it
  // kept only the least number of lines.
  AREA_Init();
}
