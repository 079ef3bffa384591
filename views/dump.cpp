// Data.dump: the command, its options, SETUP.DUMP, the line layout, the
// tracking of other windows' selection and the scrolling of dump windows.
#include "views/dump.h"
#include "trace/cts/ctsservice.h"
#include "trace/stat/covlist.h"
#include "views/cacheview.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/cbf.h"
#include "views/apu.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "views/varformat.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

struct DumpState {
  DumpOptions options;
  DumpDefaults defaults;
};
DumpState g_dump;
DumpVarHooks g_varHooks;
void DumpReset() { g_dump = DumpState{}; }
KvnResetRegistration g_dumpReset(DumpReset);

constexpr std::uint32_t kAddressFlags = 0xB300;  // address or simple range, options, may be absent
constexpr int kMarksColumns = 11;                // ten characters and a blank
constexpr std::uint32_t kSpotBuffers = 2 * kDumpMaxBytes;

int AddressColumnWidth() {
  char text[32];
  return EMU_FormatAddressField(text, AddressValue{});
}

// ---- Option handlers --------------------------------------------------------------------------

int SetWidth(std::uintptr_t value) {
  g_dump.options.groupWidth = static_cast<int>(value);
  return 1;
}
int SetFormat(std::uintptr_t value) {
  g_dump.options.numberFormat = static_cast<int>(value);
  return 1;
}
int SetOrder(std::uintptr_t value) {
  g_dump.options.byteOrder = static_cast<int>(value);
  return 1;
}
int SetAscii(std::uintptr_t value) {
  g_dump.options.ascii = static_cast<int>(value);
  return 1;
}
int SetOrient(std::uintptr_t value) {
  g_dump.options.orient = static_cast<int>(value);
  return 1;
}
int SetSpotLight(std::uintptr_t value) {
  g_dump.options.spotLight = static_cast<int>(value);
  return 1;
}
int SetTrack(std::uintptr_t) {
  g_dump.options.track = 1;
  return 1;
}
int SetDialog(std::uintptr_t) {
  g_dump.options.dialog = 1;
  return 1;
}
int SetGroups(std::uintptr_t) {
  if (CBF_ValueArg(" <width> ") == static_cast<int>(kParEmpty)) {
    g_dump.options.requestedGroups = 0;
  } else {
    const std::uint64_t v = CBF_ArgResult().value;
    g_dump.options.requestedGroups = v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
  }
  return 1;
}
int MarkOption(std::uintptr_t value) {
  DATA_MarkOption(value);
  g_dump.options.markMask = DATA_PendingMarkMask();
  return 1;
}
int CacheOption(std::uintptr_t value) {
  CACHE_MarksOption(value);
  g_dump.options.marks = DATA_PendingMarks();
  return 1;
}
int CoverageOption(std::uintptr_t value) {
  COV_OptCoverageColumn(value);
  g_dump.options.marks = DATA_PendingMarks();
  return 1;
}
int CtsOption(std::uintptr_t value) {
  CTS_OptDataCtsColumn(value);
  g_dump.options.marks = DATA_PendingMarks();
  return 1;
}
int FlagOption(std::uintptr_t value) {
  DATA_FlagOption(value);
  g_dump.options.marks = DATA_PendingMarks();
  g_dump.options.markMask = DATA_PendingMarkMask();
  return 1;
}

#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}

CommandEntry g_formats[] = {
    OPT("NH", "NOHEX", "  NoHex  ", 0, &SetWidth),
    OPT("DECIMAL", nullptr, " Decimal ", 2, &SetFormat),
    OPT("DECIMALU", nullptr, "DecimalU ", 1, &SetFormat),
    OPT("HEX", nullptr, "   Hex   ", 0, &SetFormat),
    OPT("B", "BYTE", "  Byte   ", 1, &SetWidth),
    OPT("W", "WORD", "  Word   ", 2, &SetWidth),
    OPT("L", "LONG", "  Long   ", 4, &SetWidth),
    OPT("Q", "QUAD", "  Quad   ", 8, &SetWidth),
    OPT("TB", "TBYTE", "  TByte  ", 3, &SetWidth),
    OPT("TW", "TWORD", "  TWord  ", 6, &SetWidth),
    OPT("BE", nullptr, "   BE    ", 0, &SetOrder),
    OPT("LE", nullptr, "   LE    ", 1, &SetOrder),
    OPT("A", "ASCII", "  Ascii  ", 1, &SetAscii),
    OPT("NA", "NOASCII", " NoAscii ", 0, &SetAscii),
    OPT("U", "UP", nullptr, 0, &SetOrder),
    OPT("D", "DOWN", nullptr, 1, &SetOrder),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry DATA_DumpOptionTable[] = {
    {kCmdNested, nullptr, nullptr, " formats ", CBF_TableValue(g_formats), nullptr, nullptr},
    OPT("M", "MARK", "  Mark   ", 0, &MarkOption),
    OPT("T", "TRACK", "  Track  ", 0, &SetTrack),
    OPT("WIDTH", nullptr, "  WIDTH  ", 0, &SetGroups),
    OPT("O", "ORIENT", " Orient  ", 1, &SetOrient),
    OPT("NO", "NOORIENT", "NoOrient ", 0, &SetOrient),
    OPT("COV", "COVERAGE", "COVerage ", 0, &CoverageOption),
    OPT("CTS", nullptr, "   CTS   ", 0, &CtsOption),
    OPT("F", "FLAG", "  Flag   ", 0, &FlagOption),
    OPT("ICACHE", nullptr, " ICACHE  ", 0, &CacheOption),
    OPT("DCACHE", nullptr, " DCACHE  ", 1, &CacheOption),
    OPT("L2CACHE", nullptr, " L2CACHE ", 2, &CacheOption),
    OPT("DIALOG", nullptr, " DIALOG  ", 0, &SetDialog),
    OPT("SL", "SPOTLIGHT", "SpotLight", 1, &SetSpotLight),
    OPT("NSL", "NOSPOTLIGHT", "NoSpotLight", 0, &SetSpotLight),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

namespace {

// APU dumps have no marks, tracking, coverage or CTS of their own.
CommandEntry g_apuDumpOptions[] = {
    {kCmdNested, nullptr, nullptr, " formats ", CBF_TableValue(g_formats), nullptr, nullptr},
    OPT("WIDTH", nullptr, "  WIDTH  ", 0, &SetGroups),
    OPT("O", "ORIENT", " Orient  ", 1, &SetOrient),
    OPT("NO", "NOORIENT", "NoOrient ", 0, &SetOrient),
    OPT("DIALOG", nullptr, " DIALOG  ", 0, &SetDialog),
    OPT("SL", "SPOTLIGHT", "SpotLight", 1, &SetSpotLight),
    OPT("NSL", "NOSPOTLIGHT", "NoSpotLight", 0, &SetSpotLight),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A group width the layout can show, or 0.
int ApuGroupWidth(std::uint32_t bytes) {
  switch (bytes) {
    case 2: case 3: case 4: case 6: case 8: return static_cast<int>(bytes);
    default: return 0;
  }
}

}  // namespace

#undef OPT

DumpOptions& DATA_DumpOptions() { return g_dump.options; }
DumpDefaults& DATA_DumpDefaults() { return g_dump.defaults; }

void DATA_ResetDumpOptions() {
  DumpOptions o;
  o.orient = g_dump.defaults.orient;
  o.ascii = g_dump.defaults.ascii;
  o.groupWidth = g_dump.defaults.groupWidth;
  o.spotLight = VAR_SpotLightDefault();
  o.marks = DATA_BreakpointMarks();
  g_dump.options = o;
  DATA_ResetPendingMarks();
}

void DATA_SetDefaultDumpWidth() { g_dump.defaults.groupWidth = 4; }

DumpWindowData& DATA_DumpData(WindowRecord& window) { return window.PrivateAs<DumpWindowData>(); }

int DATA_DumpAddressUnit(const DumpWindowData& d) {
  if (d.mode == 2) return 1;
  AddressValue one{1, d.start.access};
  EMU_ResolveDataAccess(&one);
  return one.offset >= 1 && one.offset <= 16 ? static_cast<int>(one.offset) : 1;
}

// ---- Layout -----------------------------------------------------------------------------------

void DATA_LayoutDumpLine(WindowRecord& w, int available) {
  DumpWindowData& d = DATA_DumpData(w);
  const bool hex = d.groupWidth != 0;
  const int g = hex ? d.groupWidth : 1;
  int c = 0;
  if (hex) {
    if (d.numberFormat == 0) {
      c = 2 * g + 1;
    } else {
      static constexpr int kDigits[9] = {0, 3, 5, 8, 10, 0, 15, 0, 20};
      c = kDigits[g] + (d.numberFormat == 2 ? 1 : 0) + 1;
    }
  }
  const auto lineWidth = [&](long n) -> long {
    return (hex ? c * n : 0) + (d.ascii ? (hex ? 1 : 0) + n * g : 0);
  };
  long n = d.requestedGroups;
  if (n <= 0 || n * g > 256 || lineWidth(n) > 254) {
    d.fittedWidth = available;
    n = 512;
    for (;;) {
      if (d.orient != 0) {
        n /= 2;
      } else {
        n -= 1;
      }
      if (n <= 1) {
        n = 1;
        break;
      }
      const long L = lineWidth(n);
      if (L <= available && L <= 254) break;
    }
  }
  d.groupSize = g;
  d.cellWidth = c;
  d.groupsPerLine = hex ? static_cast<int>(n) : 0;
  d.bytesPerLine = static_cast<int>(g * n);
  w.contentWidth = static_cast<std::int32_t>(lineWidth(n));
  const std::uint32_t step = static_cast<std::uint32_t>(d.bytesPerLine / DATA_DumpAddressUnit(d));
  d.firstLine = (d.orient & 1) && step ? d.scrollOrigin - d.scrollOrigin % step : d.scrollOrigin;
}

// ---- The command ----------------------------------------------------------------------------------

namespace {

void DumpStatusPainter() {
  if (WindowRecord* w = WIN_FocusWindow()) {
    if (w->draw == &DATA_DrawDumpWindow) DATA_DumpSelectionText(*w);
  }
}

void PutHeader(WindowRecord& w, const DumpWindowData& d) {
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 1);
  WIN_SetAttribute(kAttrHeader);
  const char* title = d.marks ? d.marks->title : "";
  WIN_PutString(title);
  WIN_SetColumn(kMarksColumns);
  WIN_PutString("    address");
  WIN_GoTo(d.leftWidth - 1, 1);
  WIN_PutCell(0xCC10);
  WIN_ClearToEol(kAttrHeader | ' ');
  (void)w;
}

}  // namespace

int DATA_Dump(std::uintptr_t mode) {
  DATA_ResetDumpOptions();
  // The APU's back end chooses whether its dumps start with SpotLight.
  if (mode == 2) g_dump.options.spotLight = APU_GetDumpFlag() != 0;
  CBF_SkipBlanks();
  const std::size_t textStart = CBF_ParseCursor();
  const int kind = CBF_GetAddressArgument(kAddressFlags);
  const std::size_t textEnd = CBF_ParseCursor();
  const ParserResult& r = PAR_Result();
  DumpWindowStart at;
  if (kind == static_cast<int>(kParAddress)) {
    at.start = at.end = EMU_ResultAddress();
    at.given = true;
  } else if (kind == static_cast<int>(kParAddressRange)) {
    at.start = EMU_ResultAddress(0);
    at.end = EMU_ResultAddress(1);
    at.given = true;
    at.range = true;
  }
  if (mode == 2) {
    // APU memory in the APU's byte order, byte by byte unless its space
    // holds wider units or its back end reads it in wider accesses; the
    // options below may still choose otherwise.
    g_dump.options.byteOrder = APU_DefaultByteOrder();
    const AccessWord access = at.given ? at.start.access : kApuData;
    const int unitWidth = ApuGroupWidth(APU_FindSpace(access));
    const int accessWidth = ApuGroupWidth(APU_AccessWidth(access));
    g_dump.options.groupWidth = unitWidth ? unitWidth : accessWidth ? accessWidth : 1;
  }
  if (mode == 2 && at.given) {
    // APU addresses are in the units of their space.
    at.start = APU_ScaleAddress(at.start);
    at.end = at.range ? APU_ScaleRangeEnd(at.end) : at.start;
  }
  at.reevaluate = at.given && r.s_variable ? 1 : 0;
  at.text.assign(CBF_ParseText() + textStart, textEnd - textStart);
  while (!at.text.empty() && (at.text.back() == ' ' || at.text.back() == '\t')) at.text.pop_back();
  if (at.text.size() >= kDumpTextMax) {
    // The stored text is evaluated again later: a cut text would name
    // another address.
    CBF_SetParseCursor(textStart);
    CBF_ErrValueTooLarge();
  }
  if (mode == 2) {
    CBF_Options(g_apuDumpOptions);
  } else {
    DATA_ParseDumpOptions();
  }
  CBF_EndOfArgs();
  DATA_OpenDumpWindow(static_cast<int>(mode), at, nullptr);
  return 1;
}

void DATA_ParseDumpOptions() { CBF_Options(DATA_DumpOptionTable); }

void DATA_SetDumpVarHooks(const DumpVarHooks& hooks) { g_varHooks = hooks; }
const DumpVarHooks& DATA_DumpVarHooks() { return g_varHooks; }

bool DATA_OpenDumpWindow(int mode, const DumpWindowStart& at, DumpVarItems* items) {
  // The items belong to the window from here on (or go now).
  struct ItemsGuard {
    DumpVarItems* items;
    ~ItemsGuard() {
      if (items && g_varHooks.release) g_varHooks.release(items);
    }
  } guard{items};
  const DumpOptions o = g_dump.options;
  if (!at.given && !o.track) {
    DATA_OpenDumpDialog(mode);
    return false;
  }
  const bool given = at.given;
  const bool range = at.range;
  const AddressValue start = at.start;
  const AddressValue end = at.end;
  const std::string& text = at.text;

  const int addressWidth = AddressColumnWidth();
  const int left = kMarksColumns + addressWidth + 1;
  const std::size_t size = sizeof(DumpWindowData) + (o.spotLight ? kSpotBuffers : 0);
  // With DIALOG the window gets a row of elements above the dump.
  const std::uint32_t flags = kDefReusable | kDefTextPane | (o.dialog ? kDefElements : 0);
  WindowRecord* w = WIN_Define(flags, left, 2, left, 1, size);
  if (!w) return false;
  DumpWindowData& d = DATA_DumpData(*w);
  d.mode = mode;
  d.varItems = guard.items;
  guard.items = nullptr;
  d.spotState = o.spotLight ? 1 : 0;
  d.spotSize = static_cast<std::int32_t>(kDumpMaxBytes);
  d.leftWidth = left;
  d.marks = o.marks ? o.marks : (mode == 2 ? APU_Marks() : DATA_BreakpointMarks());
  const bool wide = d.marks->wide != 0 || o.markMask != 0;
  w->geometry.shownLeft = static_cast<std::int16_t>(wide ? left : addressWidth + 1);
  w->draw = &DATA_DrawDumpWindow;
  w->update = &DATA_TrackDumpWindow;
  w->scroll = &DATA_ScrollDumpWindow;
  w->elementCommand = &DATA_DumpWindowEvent;
  w->close = &DATA_CloseDumpWindow;
  w->statusPainter = &DumpStatusPainter;
  // The context menu: the address menu of the selection (with the menu
  // file's block for memory dumps), then "Set here ..." and "Modify here ...".
  w->localTables[0] = EMU_AddressPopupMenu;
  w->localTables[1] = DATA_DumpWindowMenu;
  MENU_RegisterTableBlock(EMU_AddressPopupMenu, "EMU:DATA");

  d.requestedGroups = o.requestedGroups;
  d.ascii = o.ascii;
  d.byteOrder = o.byteOrder;
  d.groupWidth = o.groupWidth;
  d.savedWidth = o.groupWidth ? o.groupWidth : 4;
  d.numberFormat = o.numberFormat;
  d.markMask = o.markMask;
  d.orient = static_cast<std::uint32_t>(o.orient ? 1 : 0) | 2u;
  d.start = start;
  d.rangeStart = start;
  d.rangeEnd = end;
  d.rangeMode = range ? 1 : 0;
  d.reevaluate = at.reevaluate;
  d.scrollOrigin = start.offset;
  const std::size_t n = std::min(text.size(), sizeof d.addressText - 1);
  std::memcpy(d.addressText, text.data(), n);
  d.addressText[n] = 0;
  if (o.track) {
    if (given && !range) {
      d.centre = 1;
      d.tracked = start;
    } else {
      d.tracking = 1;
      const SelectedAddress& s = EMU_Selection();
      if (s.lastValid) {
        const AccessWord e = d.start.access & kAccessE;
        d.start = s.last;
        d.start.access = (d.start.access & ~kAccessE) | e;
        d.tracked = d.start;
        d.scrollOrigin = d.start.offset;
      }
    }
    d.trackFollow = 1;
  }
  d.dialog = o.dialog;
  if (o.dialog) DATA_PutDialogHeader(*w);
  PutHeader(*w, d);
  const int available = std::min<int>(w->geometry.width, 80) - (wide ? left : addressWidth + 1);
  DATA_LayoutDumpLine(*w, std::max(available, 1));
  d.orient &= ~2u;
  WIN_Open();
  return true;
}

int DATA_SetupDump(std::uintptr_t) {
  DATA_ResetDumpOptions();
  CBF_Options(DATA_DumpOptionTable);
  CBF_EndOfArgs();
  g_dump.defaults.orient = g_dump.options.orient;
  g_dump.defaults.ascii = g_dump.options.ascii;
  g_dump.defaults.groupWidth = g_dump.options.groupWidth;
  return 1;
}

// ---- Tracking and scrolling -----------------------------------------------------------------------

void DATA_TrackDumpWindow(WindowRecord& w) {
  DumpWindowData& d = DATA_DumpData(w);
  const std::uint32_t flags = EMU_UpdateFlags();
  if (flags & kUpdRunning2) d.targetRan = 1;
  if ((flags & kUpdTrace) && d.reevaluate == 0 && d.addressText[0]) d.reevaluate = 2;
  // Memory is read again in every pass in which it may have changed.
  if (flags & (kUpdMemory | kUpdRan | kUpdRunning2)) w.redraw |= kRedrawPartial;
  if (d.mode == 2 || d.tracking == 0) return;
  const SelectedAddress& s = EMU_Selection();
  AddressValue a;
  if (s.state != kSelNone && s.window != w.number) {
    a = s.address;
  } else if (s.state == kSelNone && s.lastValid) {
    a = s.last;
  } else {
    return;
  }
  const AccessWord e = d.start.access & kAccessE;
  a.access = (a.access & ~kAccessE) | e;
  EMU_ResolveDataAccess(&a);
  if (a.offset == d.tracked.offset && a.access == d.tracked.access && d.start.offset == a.offset) return;
  d.start = a;
  d.tracked = a;
  const std::uint32_t back = static_cast<std::uint32_t>(d.bytesPerLine) *
                             static_cast<std::uint32_t>(std::max(d.visibleLines, 1) / 2);
  d.scrollOrigin = a.offset >= back ? a.offset - back : 0;
  const std::uint32_t step = static_cast<std::uint32_t>(std::max(d.bytesPerLine, 1));
  d.firstLine = (d.orient & 1) ? d.scrollOrigin - d.scrollOrigin % step : d.scrollOrigin;
  w.redraw |= kRedrawPartial;
}

int DATA_ScrollDumpWindow(WindowRecord& w) {
  DumpWindowData& d = DATA_DumpData(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  request = WinScrollRequest{};
  const int u = DATA_DumpAddressUnit(d);
  const std::uint32_t B = static_cast<std::uint32_t>(d.bytesPerLine);
  const std::uint32_t step = B / static_cast<std::uint32_t>(u);
  const std::uint32_t g = static_cast<std::uint32_t>(std::max(d.groupSize, 1)) / static_cast<std::uint32_t>(u);
  constexpr std::int32_t kToEnd = 0x10000000;
  if (lines <= -kToEnd || lines >= kToEnd) {
    // To the start or the end of the range (outside range mode the
    // position stays).
    if (d.rangeMode && step) {
      if (lines < 0) {
        d.scrollOrigin = g ? d.rangeStart.offset - d.rangeStart.offset % g : d.rangeStart.offset;
      } else {
        const std::uint32_t endUnit = g ? d.rangeEnd.offset - d.rangeEnd.offset % g : d.rangeEnd.offset;
        const std::uint32_t back = step * static_cast<std::uint32_t>(std::max(d.visibleLines - 1, 0));
        d.scrollOrigin = endUnit >= back ? endUnit - back : 0;
      }
      d.firstLine = (d.orient & 1) ? d.scrollOrigin - d.scrollOrigin % step : d.scrollOrigin;
      d.userScrolled = 1;
    }
  } else if (lines != 0 && step) {
    std::int64_t move = static_cast<std::int64_t>(lines) * step;
    if (move < 0 && d.firstLine <= 0x7FFFFFFEu && static_cast<std::uint64_t>(-move) > d.firstLine)
      move = -static_cast<std::int64_t>(d.firstLine);
    d.scrollOrigin = static_cast<std::uint32_t>(d.scrollOrigin + move);
    d.firstLine = static_cast<std::uint32_t>(d.firstLine + move);
    d.userScrolled = 1;
  }
  if (columns != 0) {
    w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  }
  w.redraw |= kRedrawFull;
  return 1;
}

void DATA_ReleaseAllDumpItems() {
  WIN_ForEachWithDrawHandler(&DATA_DrawDumpWindow, [](WindowRecord& w) {
    DumpWindowData& d = DATA_DumpData(w);
    if (d.varItems && g_varHooks.release) g_varHooks.release(d.varItems);
    d.varItems = nullptr;
  });
}

void DATA_CloseDumpWindow(WindowRecord& w) {
  DumpWindowData& d = DATA_DumpData(w);
  // The Var item list of Var.DUMP windows lives with the variable views.
  if (d.varItems && g_varHooks.release) g_varHooks.release(d.varItems);
  d.varItems = nullptr;
  d.selState = 0;
  if (d.dialog) DATA_DropDialogHeader(w);
  SelectedAddress& s = EMU_Selection();
  if (s.window == w.number) s.window = -1;
}
