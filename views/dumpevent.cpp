// Selection, pointer events and cursor keys of dump windows.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "views/marks.h"
#include "emu/emuvalue.h"
#include "views/dump.h"
#include "core/host/fmt.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Window event codes.
constexpr int kEvMenu = 1;
constexpr int kEvMenuUnfocused = 114;  // the context menu of a window without the input focus
constexpr int kEvPress = 2;
constexpr int kEvRelease = 3;
constexpr int kEvDouble = 4;
constexpr int kEvDrag = 8;
constexpr int kEvAccepted = 100;
constexpr int kEvClickSame = 101;
constexpr int kEvListPress = 104;
constexpr int kEvDrop = 106;
constexpr int kEvDragStart = 107;
constexpr int kEvRight = 513;
constexpr int kEvDown = 514;
constexpr int kEvLeft = 516;
constexpr int kEvUp = 520;

int LittleEndian(const DumpWindowData& d) { return d.byteOrder < 0 ? EMU_IsLittleEndian() : d.byteOrder; }

AddressValue At(const DumpWindowData& d, std::uint32_t offset) { return AddressValue{offset, d.start.access}; }

// The highest address the selection may reach: the last visible byte or the
// range end.
std::uint32_t SelectionLimit(const DumpWindowData& d) {
  const std::uint64_t lastVisible =
      static_cast<std::uint64_t>(d.firstLine) +
      static_cast<std::uint64_t>(d.bytesPerLine) * static_cast<std::uint64_t>(std::max(d.visibleLines, 1)) - 1;
  std::uint64_t limit = std::min<std::uint64_t>(lastVisible, 0xFFFFFFFFu);
  if (d.rangeMode) limit = std::min<std::uint64_t>(limit, d.rangeEnd.offset);
  return static_cast<std::uint32_t>(limit);
}

void Publish(WindowRecord& w, DumpWindowData& d) {
  if (d.selState == 0) return;
  if (d.selState == 1) {
    EMU_SelectAddress(At(d, d.selAddress), w.number);
  } else {
    const std::uint32_t lo = std::min(d.selAnchor, d.selAddress);
    const std::uint32_t hi = std::max(d.selAnchor, d.selAddress) + static_cast<std::uint32_t>(std::max(d.selUnit, 1)) - 1;
    EMU_SelectRange(At(d, lo), At(d, std::min(hi, SelectionLimit(d))), w.number);
  }
  if (d.mode != 2) {
    const AddressValue a = At(d, d.selAddress);
    EMU_SetTrackDataAddress(&a);
  }
}

void ShowTooltip(WindowRecord& w, DumpWindowData& d) {
  std::uint64_t value = 0;
  if (!DATA_SelectDumpValue(w, &value)) return;
  char text[64];
  int n = FMT_Hex64Prefixed(text, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32));
  text[n++] = ' ';
  text[n++] = '(';
  n += FMT_SignedDecWideDot(text + n, static_cast<std::int64_t>(value)) ;
  text[n++] = ')';
  const WinPointer& p = WIN_Pointer();
  WIN_SetPending(w, std::string_view(text, static_cast<std::size_t>(n)), 0, p.contentColumn, p.contentLine,
                 p.contentColumn, p.contentLine);
  (void)d;
}

// Selects the unit at the pointed cell; false when no byte was hit.
bool SelectPointed(WindowRecord& w, DumpWindowData& d) {
  const WinPointer& p = WIN_Pointer();
  std::uint32_t address = 0;
  bool hex = false;
  const int line = p.contentLine - w.geometry.scrollLine;
  if (!DATA_PointToAddress(w, line, p.cell, &address, &hex)) return false;
  const int g = std::max(d.groupSize, 1);
  if (hex) {
    const std::uint32_t index = address - d.firstLine;
    address = d.firstLine + index - index % static_cast<std::uint32_t>(g);
    d.selUnit = g;
  } else {
    d.selUnit = 1;
  }
  d.selHex = hex ? 1 : 0;
  d.selState = 1;
  d.selAnchor = address;
  d.selAddress = address;
  d.trackFollow = 0;
  w.redraw |= kRedrawPartial;
  return true;
}

// A dropped text: ":A" forms take the pointed address of the drag source,
// other texts are evaluated as an address.
void Dropped(WindowRecord& w, DumpWindowData& d, const char* text) {
  AddressValue a;
  const bool source = text[0] == ':' && (text[1] == 'A' || (text[1] && text[2] == 'A'));
  const SelectedAddress& s = EMU_Selection();
  if (source) {
    if (s.state == kSelNone) return;
    a = s.address;
  } else {
    const int kind = CBF_EvaluateAddressText(text, 0x8100);
    if (kind != static_cast<int>(kParAddress)) return;
    a = EMU_ResultAddress();
  }
  a.access = (a.access & ~kAccessE) | (d.start.access & kAccessE);
  d.start = a;
  d.tracked = a;
  d.scrollOrigin = a.offset;
  const std::uint32_t step = static_cast<std::uint32_t>(std::max(d.bytesPerLine, 1));
  d.firstLine = (d.orient & 1) ? a.offset - a.offset % step : a.offset;
  d.trackFollow = 1;
  d.userScrolled = 1;
  w.redraw |= kRedrawFull;
}

}  // namespace

bool DATA_PointToAddress(WindowRecord& w, int line, std::uint32_t cell, std::uint32_t* address, bool* hex) {
  DumpWindowData& d = DATA_DumpData(w);
  const std::uint32_t tag = cell >> 24;
  if (tag < 2 || line < 0) return false;
  const std::uint32_t B = static_cast<std::uint32_t>(d.bytesPerLine);
  std::uint32_t index = tag - 2;
  bool inHex = d.groupWidth != 0;
  if (index >= B) {
    if (d.groupWidth != 0) index -= B;
    inHex = false;
  }
  if (index >= B) return false;
  *address = d.firstLine + static_cast<std::uint32_t>(line) * B + index;
  *hex = inHex;
  return true;
}

bool DATA_SelectDumpValue(WindowRecord& w, std::uint64_t* value) {
  DumpWindowData& d = DATA_DumpData(w);
  if (d.selState == 0) return false;
  const int width = std::clamp(d.selUnit, 1, 8);
  std::uint8_t bytes[8] = {};
  const AddressValue a = At(d, d.selAddress);
  if (EMU_ReadMemoryWidth(&a, static_cast<std::uint32_t>(width), width, bytes) != 1) return false;
  *value = EMU_DecodeTargetValue(bytes, width, LittleEndian(d));
  return true;
}

int DATA_DumpWindowEvent(WindowRecord& w, int code) {
  DumpWindowData& d = DATA_DumpData(w);
  switch (code) {
    case kEvMenu:
    case kEvMenuUnfocused:
      // The dump selects by itself without taking the focus: its menu is
      // for the byte the press selected either way.
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvPress:
      if (!SelectPointed(w, d)) return 0;
      [[fallthrough]];
    case kEvAccepted:
      Publish(w, d);
      return 1;
    case kEvRelease:
      if (d.selState == 1) ShowTooltip(w, d);
      return 1;
    case kEvDouble:
      WIN_ClearPending();
      return DATA_SetHereMenu(0);
    case kEvDrag: {
      if (d.selState == 0) return 0;
      const WinPointer& p = WIN_Pointer();
      std::uint32_t address = 0;
      bool hex = false;
      if (!DATA_PointToAddress(w, p.contentLine - w.geometry.scrollLine, p.cell, &address, &hex)) return 0;
      address = std::min(address, SelectionLimit(d));
      const std::uint32_t unit = static_cast<std::uint32_t>(std::max(d.selUnit, 1));
      if (hex && unit > 1) address -= (address - d.firstLine) % unit;
      if (address < d.selAnchor || address >= d.selAnchor + unit) d.selState = 3;
      d.selAddress = address;
      w.redraw |= kRedrawPartial;
      Publish(w, d);
      return 1;
    }
    case kEvListPress: {
      if (!d.marks || d.marks->wide) return 0;
      const int line = WIN_Pointer().contentLine - w.geometry.scrollLine;
      if (line < 0) return 0;
      d.selAddress = d.firstLine + static_cast<std::uint32_t>(line) * static_cast<std::uint32_t>(d.bytesPerLine);
      d.selAnchor = d.selAddress;
      d.selUnit = 1;
      d.selState = 1;
      Publish(w, d);
      return 1;
    }
    case kEvClickSame: {
      if (!d.marks || d.marks->wide) return 0;
      const int column = WIN_Pointer().column + w.geometry.shownLeft;
      return EMU_SelectionBreakpointCommand(column);
    }
    case kEvDrop: {
      char text[kDumpTextMax] = {};
      WIN_GetLastPickedText(text, sizeof text);
      Dropped(w, d, text);
      return 1;
    }
    case kElementUsed:
      // A control of the DIALOG header.
      return WIN_ElementCommand(w, code);
    case kEvDragStart:
      SCR_StartDrag(0, ":A:");
      return 1;
    case kEvRight:
    case kEvLeft:
    case kEvDown:
    case kEvUp: {
      if (d.selState != 1) return 0;
      const std::uint32_t unit = static_cast<std::uint32_t>(d.selHex ? std::max(d.groupSize, 1) : 1);
      const std::uint32_t B = static_cast<std::uint32_t>(d.bytesPerLine);
      switch (code) {
        case kEvRight: d.selAddress += unit; break;
        case kEvLeft: d.selAddress -= unit; break;
        case kEvDown: d.selAddress += B; break;
        default: d.selAddress -= B; break;
      }
      d.selAnchor = d.selAddress;
      w.redraw |= kRedrawPartial;
      Publish(w, d);
      ShowTooltip(w, d);
      return 1;
    }
    default:
      return 0;
  }
}
