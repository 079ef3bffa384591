// Element layout and the cell drawing of element lists: the text element
// lists of ordinary windows, the extent of element windows, and element
// windows drawn in cells (for printing and for displays without native
// controls).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host/state.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

struct LayoutState {
  std::uint32_t mask = 0xFFFFFFFFu;
  ElementExtent extent;
};
LayoutState g_layout;

void LayoutReset() { g_layout = LayoutState{}; }
KvnResetRegistration g_layoutReset(LayoutReset);

bool IsGroup(const ElementEntry& e) { return (e.enable & kElemGroup) != 0; }

// ---- Text element lists ------------------------------------------------------------------
// Offsets: top two bits 0 from the origin, 0x4000 the low 14 bits signed
// from the end of the previous entry; negative values hide the entry.

struct Offset {
  bool hidden;
  bool relative;
  int value;
};

Offset DecodeOffset(std::int16_t v) {
  Offset o{v < 0, false, 0};
  std::uint16_t bits = static_cast<std::uint16_t>(v) & 0x7FFF;
  if (bits & 0x4000) {
    o.relative = true;
    o.value = static_cast<int>((bits & 0x3FFF) ^ 0x2000) - 0x2000;
  } else {
    o.value = bits;
  }
  return o;
}

// Position and end of one axis.
void Place(std::int16_t offsetValue, std::int16_t endValue, int origin, int previousEnd, int& start, int& end) {
  Offset o = DecodeOffset(offsetValue);
  start = o.relative ? previousEnd + o.value : origin + o.value;
  if (endValue == -1)
    end = start;
  else
    end = o.relative ? start + endValue - 1 : origin + endValue;
}

bool Overlaps(const OutputCursor& c, int column, int row, int endColumn, int endRow, const ElementEntry& e) {
  return row <= c.lastLine && (endRow >= c.firstLine || e.endRow == -1) && column <= c.lastColumn &&
         (endColumn >= c.firstColumn || e.endColumn == -1);
}

void DrawList(const ElementEntry* list, int originColumn, int originRow) {
  if (!list) return;
  int previousEndColumn = originColumn;
  int previousEndRow = originRow;
  for (const ElementEntry* e = list; e->enable != 0; ++e) {
    if (!(e->enable & g_layout.mask)) continue;
    int row, endRow, column, endColumn;
    Place(e->row, e->endRow, originRow, previousEndRow, row, endRow);
    Place(e->column, e->endColumn, originColumn, previousEndColumn, column, endColumn);
    previousEndRow = endRow;
    if (e->row < 0 || e->column < 0) continue;  // hidden; its row part is taken over
    previousEndColumn = endColumn;
    g_layout.extent.endColumn = std::max(g_layout.extent.endColumn, endColumn);
    g_layout.extent.endRow = std::max(g_layout.extent.endRow, endRow);
    WIN_GoTo(column, row);
    if (IsGroup(*e)) {
      DrawList(e->children, column, row);
      continue;
    }
    if (!Overlaps(WIN_Cursor(), column, row, endColumn, endRow, *e)) continue;
    if (e->draw) {
      e->draw(*e);
    } else {
      WIN_SetAttribute(e->valueWord);
      WIN_PutString(WIN_ElementLabel(*e));
    }
  }
}

// ---- Element window layout ------------------------------------------------------------------

struct LayoutContext {
  int lineUnits;
  ElementExtent extent;
};

void LayoutOne(const ElementPlace& p, void* context) {
  auto& c = *static_cast<LayoutContext*>(context);
  const ElementEntry& e = *p.entry;
  int end = e.endRow == -1 ? p.runningRow + (c.lineUnits == 4 ? 3 : 0) : p.endRow;
  c.extent.endRow = std::max(c.extent.endRow, end);
  c.extent.endColumn = std::max(c.extent.endColumn, p.endColumn);
}

ElementExtent Layout(const WindowRecord& window, const ElementEntry* list, std::uint32_t mask, int column, int row) {
  LayoutContext c{(window.defineFlags & kDefHalfCoordinates) ? 4 : 1, {}};
  WIN_WalkElementLayout(list, mask, column, row, c.lineUnits, &LayoutOne, &c);
  return c.extent;
}

int Ceil(int value, int units) { return units <= 1 ? value : (value + units - 1) / units; }

// ---- Cell forms ----------------------------------------------------------------------------------

std::uint32_t Glyph(std::uint8_t glyph, std::uint32_t attribute) { return (attribute << 8) | glyph; }

std::string_view SkipIcon(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    std::size_t close = s.find(']');
    if (close != std::string_view::npos) s.remove_prefix(close + 1);
  }
  return s;
}

// Puts the text at the cursor, cut or padded with blanks up to the column.
void PutTo(std::string_view text, int endColumn) {
  int room = endColumn - WIN_Cursor().column;
  if (room <= 0) return;
  int n = std::min(room, static_cast<int>(text.size()));
  WIN_PutText(text.data(), n);
  if (room > n) WIN_PrintRepeated(' ', room - n);
}

bool Selected(std::uint32_t k) {
  switch (k) {
    case 15: case 26: case 16: case 13: case 12: case 14: case 27: case 35: case 17: case 28: case 40: case 41:
    case 46:
      return true;
    default:
      return false;
  }
}

void DrawCheck(const ElementEntry& e, int column, int width, bool radio) {
  const ScrGlyphSet& g = SCR_Glyphs();
  const std::uint32_t k = e.kind;
  const bool selected = Selected(k);
  const int state = WIN_ElementState(e);
  const bool set = radio ? (state & 0xFF) == 1 : (state & 1) != 0;
  std::string_view label = SkipIcon(WIN_ElementLabel(e));
  const int edgeColumn = column + std::max(width, 2) - 1;
  if (set) {
    WIN_SetAttribute(0x2006C00);
    WIN_PutCell(0x601F);
    PutTo(label, edgeColumn);
    WIN_PutCell(selected ? Glyph(g.setSelectedEdge, 0x60) : Glyph(g.setEdge, 0x6E));
  } else {
    bool disabled = WIN_ElementLabelDisabled(e) || (state & 2);
    if (radio && (k == 7 || k == 13) && state >= 2) disabled = true;
    WIN_SetAttribute(disabled ? 0x6A00 : 0x2006800);
    WIN_PutCell(Glyph(g.leftEdge, 0x60));
    PutTo(label, edgeColumn);
    WIN_PutCell(selected ? Glyph(g.selectedEdge, 0x60) : Glyph(g.endEdge, 0x6E));
  }
}

void DrawButton(const ElementEntry& e, int column, int width) {
  const ScrGlyphSet& g = SCR_Glyphs();
  const int state = WIN_ElementState(e);
  const bool disabled = WIN_ElementLabelDisabled(e) || (state & 2);
  WIN_PutCell(Glyph(g.leftEdge, 0x60));
  WIN_SetAttribute(disabled ? 0x6A00 : 0x2006800);
  PutTo(SkipIcon(WIN_ElementLabel(e)), column + std::max(width, 2) - 1);
  WIN_PutCell(Selected(e.kind) ? Glyph(g.selectedEdge, 0x60) : Glyph(g.endEdge, 0x6E));
}

void FieldEnd(bool selected, bool cell6020) {
  if (selected || cell6020)
    WIN_PutCell(0x6020);
  else
    WIN_PutCell(Glyph(SCR_Glyphs().fieldEnd, 0x6E));
}

void DrawValueField(const ElementEntry& e, int column, int width, bool selected) {
  int state = 0;
  std::string text = WIN_ElementValueText(e, 4096, &state, false);
  std::uint32_t attribute = state == 3 ? 0x6000 : (state & 2) ? 0x7E00 : 0x2000000;
  WIN_SetAttribute(attribute);
  PutTo(text, column + std::max(width, 1) - 1);
  FieldEnd(selected, false);
}

void DrawTextField(const ElementEntry& e, int column, int width) {
  const std::uint32_t k = e.kind;
  int state = 0;
  const bool labelFallback = k == 11 || k == 17 || k == 25 || k == 46;
  std::string text = WIN_ElementValueText(e, 4096, &state, labelFallback);
  WIN_SetAttribute(k == 21 || k == 22 ? 0x2006000 : 0x6000);
  PutTo(text, column + std::max(width, 1) - 1);
  FieldEnd(Selected(k), k == 22 || k == 24);
}

void DrawFrame(const ElementEntry& e, int column, int row, int width, int endRow) {
  const int last = column + std::max(width, 2) - 1;
  WIN_SetAttribute(0x6E00);
  WIN_GoTo(column, row);
  WIN_PutChar(1);
  PutTo(WIN_ElementLabel(e), last);
  WIN_PutChar(3);
  for (int r = row + 1; r < endRow; ++r) {
    WIN_GoTo(column, r);
    WIN_PutChar(24);
  }
  if (endRow > row) {
    WIN_GoTo(column, endRow);
    WIN_PutChar(16);
    if (last - column - 1 > 0) WIN_PrintRepeated(17, last - column - 1);
    WIN_PutChar(18);
  }
}

void DrawMeter(const ElementEntry& e) {
  ElementValueArgs args;
  args.call = ElementCall::Meter;
  if (e.value) e.value(e, args);
  const int a = std::clamp(args.first, 0, 255);
  const int b = std::clamp(args.second, 0, 255);
  int p = a * 9 / 200;
  if (a >= 1 && a <= 22) p = 1;
  if (a > 199) p = 9;
  int q = (9 * b + 199) / 200;
  if (b > 0) q = std::max(q, 1);
  if (b > 199) q = 10;
  WIN_SetAttribute(0x6000);
  for (int i = 0; i < 10; ++i) {
    bool bar = (i >= p && i < q) || (p >= q && a < b && i == p);
    WIN_PutChar(bar ? 5 : ' ');
  }
  WIN_PutCell(Glyph(SCR_Glyphs().endEdge, 0x6E));
}

struct CellContext {
  int lineUnits;
  int columnUnits;
};

void DrawCellsOne(const ElementPlace& p, void* context) {
  auto& c = *static_cast<CellContext*>(context);
  const ElementEntry& e = *p.entry;
  if (IsGroup(e)) return;
  const int column = p.column / c.columnUnits;
  const int row = p.row / c.lineUnits;
  const int endRow = p.endRow < p.row ? row : p.endRow / c.lineUnits;
  const int endColumn = e.endColumn < 0 ? column + static_cast<int>(std::strlen(WIN_ElementLabel(e))) + 2
                                        : p.endColumn / c.columnUnits;
  const int width = std::max(endColumn - column, 1);
  const OutputCursor& cursor = WIN_Cursor();
  if (!Overlaps(cursor, column, row, endColumn, endRow, e)) return;
  WIN_GoTo(column, row);
  if (e.draw) {
    e.draw(e);
    return;
  }
  switch (e.kind) {
    case 0: {
      std::string_view label = WIN_ElementLabel(e);
      if (!label.empty() && label.front() == '\t') label.remove_prefix(1);
      WIN_SetAttribute(0x6E00);
      WIN_PutTextView(label);
      break;
    }
    case 1: case 15: case 8: case 12:
      DrawCheck(e, column, width, false);
      break;
    case 2: case 26: case 7: case 13:
      DrawCheck(e, column, width, true);
      break;
    case 3: case 9: case 14: case 27: case 35:
      DrawButton(e, column, width);
      break;
    case 4:
      DrawFrame(e, column, row, width, endRow);
      break;
    case 37: {
      std::string text = WIN_ElementValueText(e, 4096, nullptr, true);
      WIN_SetAttribute(0x6000);
      WIN_PutTextView(SkipIcon(text));
      break;
    }
    case 6:
      WIN_GoTo(column + 10, row);
      WIN_PutCell(Glyph(SCR_Glyphs().endEdge, 0x6E));
      break;
    case 5: case 10: case 19: case 20: case 31: case 32: case 33: case 34: case 36: case 38: case 39: case 42:
    case 43: case 44: case 45:
      DrawValueField(e, column, width, false);
      break;
    case 16: case 28: case 40: case 41:
      DrawValueField(e, column, width, true);
      break;
    case 11: case 17: case 21: case 22: case 23: case 24: case 25: case 46:
      DrawTextField(e, column, width);
      break;
    case 18: case 47:
      DrawMeter(e);
      break;
    default:  // 29, 30: nothing
      break;
  }
}

}  // namespace

void WIN_SetElementMask(std::uint32_t mask) { g_layout.mask = mask; }
std::uint32_t WIN_ElementMask() { return g_layout.mask; }
const ElementExtent& WIN_ElementExtent() { return g_layout.extent; }

void WIN_DrawElements(const ElementEntry* list) {
  g_layout.extent = ElementExtent{};
  const OutputCursor& c = WIN_Cursor();
  DrawList(list, c.column, c.line);
}

void WIN_DrawElementArea(const ElementEntry* list, std::uint32_t fullMask, std::uint32_t partialMask) {
  WindowRecord* w = WIN_Current();
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  std::uint32_t mask = partialMask;
  if (w && (w->redraw & kRedrawFull)) {
    WIN_ClearArea();
    WIN_SetColumnScroll();
    WIN_SetLineScroll();
    mask = fullMask;
  }
  WIN_GoTo(0, 0);
  WIN_SetElementMask(mask);
  WIN_DrawElements(list);
}

void WIN_DrawElementAreaDefault(const ElementEntry* list) {
  WIN_SetAttribute(0);
  WIN_DrawElementArea(list, 0xFFFFFFFFu, 0xFFFFFFFEu);
}

void WIN_LayoutElements(WindowRecord& window, int column, int row, const ElementEntry* list, std::uint32_t mask) {
  g_layout.extent = Layout(window, list, mask, column, row);
}

int WIN_ElementBandHeight(WindowRecord& window) {
  const int units = (window.defineFlags & kDefHalfCoordinates) ? 4 : 1;
  int band = 0;
  if (window.openElements) {
    WIN_LayoutElements(window, 0, 0, window.openElements, window.openElementMask);
    band = g_layout.extent.endRow < 0 ? 0 : Ceil(g_layout.extent.endRow + 1, units);
  }
  window.elementBand = band;
  return band;
}

int WIN_LayoutHeight(WindowRecord& window) {
  const bool half = (window.defineFlags & kDefHalfCoordinates) != 0;
  const ElementEntry* list = window.openElements ? window.openElements : window.geometry.elements;
  const std::uint32_t mask = window.openElements ? window.openElementMask : window.geometry.elementMask;
  WIN_LayoutElements(window, 0, 0, list, mask);
  const ElementExtent& x = g_layout.extent;
  window.contentWidth = x.endColumn < 0 ? 13 : Ceil(x.endColumn + 1, half ? 2 : 1);
  window.contentHeight = x.endRow < 0 ? 0 : Ceil(x.endRow + 1, half ? 4 : 1);
  return window.contentHeight;
}

void WIN_DrawElementWindowCells() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  const bool half = (w->defineFlags & kDefHalfCoordinates) != 0;
  WIN_SetAttribute(0x6000);
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_ClearArea();
  CellContext c{half ? 4 : 1, half ? 2 : 1};
  WIN_WalkElementLayout(w->openElements, w->openElementMask, 0, 0, c.lineUnits, &DrawCellsOne, &c);
}
