// The bus dump window (BUS): the bytes of a bus in lines of units, hex and
// as characters, read with one bus read per redraw.  A double click puts a
// BUSSET command for the unit into the command line.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emubus.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kReadLimit = 4096;  // bytes one redraw reads
constexpr int kAddressColumns = 13;         // "FD:000000000" and a blank
constexpr int kLineLimit = 255;             // columns of a line
constexpr int kEeRows = 16;

struct BusWindowData {
  BusAddress start;
  int units = 0;      // units per line; 0 automatic
  int unitBytes = 1;  // 1, 2 or 4
  bool noHex = false;
  bool bigEndian = false;
  bool noAscii = false;
  int shownUnits = 0;  // as laid out at the last redraw
};

struct BusViewOptions {
  int units = 0;
  int unitBytes = 1;
  bool noHex = false;
  bool bigEndian = false;
  bool noAscii = false;
};
BusViewOptions g_options;

int OptWidth(std::uintptr_t) {
  const int type = CBF_ValueArg(" <units> ");
  g_options.units = type == static_cast<int>(kParEmpty) ? 0 : static_cast<int>(std::min<std::uint64_t>(CBF_ArgResult().value, 4096));
  return 1;
}
int OptNoHex(std::uintptr_t) {
  g_options.noHex = true;
  return 1;
}
int OptUnit(std::uintptr_t v) {
  g_options.unitBytes = static_cast<int>(v);
  return 1;
}
int OptOrder(std::uintptr_t v) {
  g_options.bigEndian = v != 0;
  return 1;
}
int OptNoAscii(std::uintptr_t) {
  g_options.noAscii = true;
  return 1;
}

CommandEntry g_viewOptions[] = {
    {kCmdOption, "WIDTH", nullptr, "WIDTH", 0, &OptWidth, nullptr},
    {kCmdOption, "NH", "NOHEX", "NoHex", 0, &OptNoHex, nullptr},
    {kCmdOption, "B", "BYTE", "Byte", 1, &OptUnit, nullptr},
    {kCmdOption, "W", "WORD", "Word", 2, &OptUnit, nullptr},
    {kCmdOption, "L", "LONG", "Long", 4, &OptUnit, nullptr},
    {kCmdOption, "BE", nullptr, "BE", 1, &OptOrder, nullptr},
    {kCmdOption, "LE", nullptr, "LE", 0, &OptOrder, nullptr},
    {kCmdOption, "NA", "NOASCII", "Noascii", 0, &OptNoAscii, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int UnitColumns(const BusWindowData& d) { return d.noHex ? 3 : 2 * d.unitBytes + 1; }

// The columns of a line of n units (address column included).
int LineColumns(const BusWindowData& d, int n) {
  return kAddressColumns + n * UnitColumns(d) + (d.noAscii ? 0 : n * d.unitBytes + 1);
}

// The units per line for a body of the given width.
int LayoutUnits(const BusWindowData& d, int bodyColumns) {
  const int given = d.units;
  if (given > 0 && given * d.unitBytes <= 128 && LineColumns(d, given) <= kLineLimit - 1) return given;
  for (int n = 128; n > 1; n /= 2)
    if (LineColumns(d, n) - kAddressColumns <= bodyColumns && LineColumns(d, n) < kLineLimit) return n;
  return 1;
}

char Printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.'; }

int DrawBusWindow(WindowRecord& w) {
  BusWindowData& d = w.PrivateAs<BusWindowData>();
  WIN_SelectArea(kAreaBody);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 1);
  const int bodyColumns = std::max(WIN_Cursor().lastColumn - WIN_Cursor().firstColumn + 1, 1);
  const int units = LayoutUnits(d, bodyColumns);
  d.shownUnits = units;
  const std::uint32_t perLine = static_cast<std::uint32_t>(units * d.unitBytes);
  d.start.offset -= d.start.offset % perLine;
  const bool ee = d.start.cycle == BusCycle::EE;
  const int rows = ee ? std::min(visible, kEeRows) : visible;
  w.contentWidth = LineColumns(d, units) - kAddressColumns;
  w.contentHeight = ee ? kEeRows : visible;

  // Header: the column labels over the units and the characters.
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  for (int u = 0; u < units; ++u) {
    char label[12];
    std::snprintf(label, sizeof label, "%*x ", UnitColumns(d) - 1, (u * d.unitBytes) & 0xFF);
    WIN_PutString(label + std::max(0, static_cast<int>(std::strlen(label)) - UnitColumns(d)));
  }
  if (!d.noAscii) {
    WIN_PutChar(' ');
    for (std::uint32_t i = 0; i < perLine; ++i) WIN_PutChar(static_cast<std::uint8_t>("0123456789abcdef"[i & 0xF]));
  }
  WIN_ClearToEol(kAttrHeader | ' ');

  const std::uint64_t need = static_cast<std::uint64_t>(perLine) * static_cast<std::uint64_t>(rows + 1);
  WIN_SelectArea(kAreaBody);
  if (need > kReadLimit) {
    WIN_GoTo(0, y0);
    WIN_SetAttribute(kAttrNotice);
    WIN_PutString("too large");
    WIN_ClearToEnd();
    return 1;
  }
  std::array<std::uint8_t, kReadLimit> bytes{};
  BUS_Read(d.start, bytes.data(), static_cast<std::uint32_t>(need), d.unitBytes);

  for (int line = 0; line < rows; ++line) {
    const std::uint32_t at = static_cast<std::uint32_t>(line) * perLine;
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(kAttrBody);
    BUS_PrintAddress(BusAddress{d.start.offset + at, d.start.cycle});
    WIN_PutChar(' ');
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(kAttrBody);
    for (int u = 0; u < units; ++u) {
      const std::uint8_t* unit = bytes.data() + at + static_cast<std::uint32_t>(u * d.unitBytes);
      if (d.noHex) {
        WIN_PutString("   ");
        continue;
      }
      char hex[3];
      for (int i = 0; i < d.unitBytes; ++i) {
        const int from = d.bigEndian ? i : d.unitBytes - 1 - i;
        std::snprintf(hex, sizeof hex, "%02x", unit[from]);
        WIN_PutString(hex);
      }
      WIN_PutChar(' ');
    }
    if (!d.noAscii) {
      WIN_PutChar(' ');
      for (std::uint32_t i = 0; i < perLine; ++i) WIN_PutChar(static_cast<std::uint8_t>(Printable(bytes[at + i])));
    }
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, y0 + rows);
  WIN_ClearToEnd();
  return 1;
}

int ScrollBusWindow(WindowRecord& w) {
  BusWindowData& d = w.PrivateAs<BusWindowData>();
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int64_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  request = WinScrollRequest{};
  const std::int64_t perLine = static_cast<std::int64_t>(std::max(d.shownUnits, 1) * d.unitBytes);
  std::int64_t next = static_cast<std::int64_t>(d.start.offset) + lines * perLine;
  next = std::clamp<std::int64_t>(next, 0, 0xFFFFFFFFll);
  d.start.offset = static_cast<std::uint32_t>(next);
  if (columns != 0) w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  w.redraw |= kRedrawFull;
  return 1;
}

constexpr int kEvDouble = 4;

// A double click on a unit: BUSSET of its address with its format word.
int BusWindowEvent(WindowRecord& w, int code) {
  if (code != kEvDouble) return 0;
  const BusWindowData& d = w.PrivateAs<BusWindowData>();
  const WinPointer& p = WIN_Pointer();
  if (p.outside || p.contentLine < 0 || d.shownUnits <= 0) return 0;
  const int unitColumns = UnitColumns(d);
  const int hexColumns = d.shownUnits * unitColumns;
  const std::uint32_t perLine = static_cast<std::uint32_t>(d.shownUnits * d.unitBytes);
  const std::uint32_t lineStart = d.start.offset + static_cast<std::uint32_t>(p.contentLine) * perLine;
  std::string text = "BUSSET ";
  if (p.contentColumn < hexColumns) {
    const auto unit = static_cast<std::uint32_t>(p.contentColumn / unitColumns);
    text += BUS_AddressText(BusAddress{lineStart + unit * static_cast<std::uint32_t>(d.unitBytes), d.start.cycle});
    if (d.unitBytes == 2) text += d.bigEndian ? " %BE %WORD" : " %WORD";
    if (d.unitBytes == 4) text += d.bigEndian ? " %BE %LONG" : " %LONG";
    text += " ";
    WIN_SetCurrent(&w);
    CBF_ExecuteIn("", text.c_str(), -1);
    return 1;
  }
  if (d.noAscii) return 0;
  const int index = p.contentColumn - hexColumns - 1;
  if (index < 0 || index >= static_cast<int>(perLine)) return 0;
  text += BUS_AddressText(BusAddress{lineStart + static_cast<std::uint32_t>(index), d.start.cycle});
  text += " \"";
  const int cursor = static_cast<int>(text.size());
  text += "\"";
  WIN_SetCurrent(&w);
  CBF_ExecuteIn("", text.c_str(), cursor);
  return 1;
}

}  // namespace

int BUS_CmdBus(std::uintptr_t) {
  g_options = BusViewOptions{};
  const BusArgKind kind = BUS_ParseAddress(kBusArgSingleRange);
  const BusArgument a = BUS_Argument();
  CBF_Options(g_viewOptions);
  CBF_EndOfArgs();
  if (kind == BusArgKind::String) WIN_Error("#notimp");
  if (!CBF_Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, kAddressColumns, 2, kAddressColumns, 1, sizeof(BusWindowData));
  if (!w) return 1;
  BusWindowData& d = w->PrivateAs<BusWindowData>();
  d.start = kind == BusArgKind::Absent ? BusAddress{0, a.cycle} : a.address;
  d.units = g_options.units;
  d.unitBytes = g_options.unitBytes;
  d.noHex = g_options.noHex;
  d.bigEndian = g_options.bigEndian;
  d.noAscii = g_options.noAscii;
  w->draw = &DrawBusWindow;
  w->scroll = &ScrollBusWindow;
  w->elementCommand = &BusWindowEvent;
  w->requestedWidth = std::min(LineColumns(d, d.units > 0 ? d.units : 16), kLineLimit - 1);
  w->requestedHeight = d.start.cycle == BusCycle::EE ? kEeRows : 16;
  WIN_Open();
  return 1;
}
