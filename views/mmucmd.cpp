#include "views/mmucmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "cpu/mmu.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "emu/emucmd.h"
#include "emu/emudev.h"
#include "emu/emusystem.h"
#include "emu/mmuwalk.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kArgRange = kParAddress | kParAddressRange | kAdrEmpty | kAdrSimple | kAdrOption;

struct Range {
  bool given = false;
  AddressValue start{}, end{};
};

AccessWord WithClass(AccessWord a) { return (a & kMmuClassMask) == 0 ? a | kMmuGeneric : a; }
AccessWord PhysicalClass(AccessWord a) { return (a & kMmuClassMask) == 0 ? kMmuGeneric : a; }

// An optional address or address range; a single address is the range of
// one byte.
Range RangeArg() {
  Range r;
  const int kind = CBF_GetAddressArgument(kArgRange);
  if (kind == static_cast<int>(kAdrEmpty)) return r;
  r.given = true;
  r.start = EMU_ResultAddress(0);
  r.end = PAR_Result().type == kParAddressRange ? EMU_ResultAddress(1) : r.start;
  return r;
}

int CmdOnOff(std::uintptr_t value) {
  MMU_ShowState();
  CBF_EndOfArgs();
  MMU_SetTranslation(value != 0);
  MMU_ShowState();
  return 1;
}

int CmdAutoScan(std::uintptr_t) {
  MMU_ShowState();
  std::uint8_t on = MMU_State().option == 1;
  CBF_OnOffArg(&on);
  CBF_EndOfArgs();
  MMU_State().option = on ? 1 : 0;
  MMU_State().scanGuard = false;
  MMU_InvalidateTranslation(1);
  MMU_ShowState();
  return 1;
}

int CmdTableWalk(std::uintptr_t) {
  MMU_ShowState();
  std::uint8_t on = MMU_State().option == 2;
  CBF_OnOffArg(&on);
  CBF_EndOfArgs();
  MMU_State().option = on ? 2 : 0;
  MMU_State().scanGuard = false;
  MMU_ResetWalkDepth();
  MMU_InvalidateTranslation(1);
  MMU_ShowState();
  // The walk starts from the current space: it is read again.
  if (MMU_Hooks().updateContext) MMU_Hooks().updateContext();
  return 1;
}

void RemoveAll(const AddressValue& start, const AddressValue& end) {
  while (MMU_RemoveOverlapping(start, end)) {
  }
}

int CmdProtect(std::uintptr_t) {
  const Range r = RangeArg();
  CBF_EndOfArgs();
  if (!r.given) {
    MMU_State().protection = true;
    MMU_InvalidateTranslation(0);
    MMU_ShowState();
    return 1;
  }
  MMU_State().protection = false;
  const AddressValue ls{r.start.offset, WithClass(r.start.access)};
  const AddressValue le{r.end.offset, WithClass(r.end.access)};
  // Out of memory was shown by MMU_AddEntry; the command ends there.
  if (MMU_AddEntry(ls, le, {0, kMmuProtected}, {0, kMmuProtected}, 0) < 0) return 0;
  MMU_TablesChanged();
  return 1;
}

int CmdNoProtect(std::uintptr_t) {
  const Range r = RangeArg();
  CBF_EndOfArgs();
  MMU_State().protection = false;
  if (!r.given) {
    MMU_InvalidateTranslation(0);
    MMU_ShowState();
    return 1;
  }
  RemoveAll({r.start.offset, WithClass(r.start.access)}, {r.end.offset, WithClass(r.end.access)});
  MMU_TablesChanged();
  return 1;
}

int CmdTrans(std::uintptr_t) {
  const Range r = RangeArg();
  CBF_EndOfArgs();
  if (!r.given) WIN_Error("##cbf_serror");
  if (MMU_AddEntry({r.start.offset, WithClass(r.start.access)}, {r.end.offset, WithClass(r.end.access)},
                   {0, kMmuTransparent}, {0, kMmuTransparent}, 0) < 0)
    return 0;
  MMU_TablesChanged();
  return 1;
}

int CmdDelete(std::uintptr_t) {
  // An argument of only an access word ("D:") parses as empty but leaves
  // the class in the result and moves the cursor.
  CBF_SkipBlanks();
  const std::size_t before = CBF_ParseCursor();
  const bool option = CBF_ParseText()[before] == '/';
  const Range r = RangeArg();
  const bool accessOnly = !r.given && !option && CBF_ParseCursor() != before && EMU_ResultAddress(0).access != 0;
  const AccessWord access = accessOnly ? EMU_ResultAddress(0).access : 0;
  CBF_EndOfArgs();
  if (r.given) {
    RemoveAll({r.start.offset, WithClass(r.start.access)}, {r.end.offset, WithClass(r.end.access)});
  } else if (accessOnly) {
    RemoveAll({0, WithClass(access)}, {0xFFFFFFFFu, WithClass(access)});
    MMU_State().scanGuard = false;
  } else {
    MMU_ClearTable();
    MMU_State().scanGuard = false;
  }
  MMU_TablesChanged();
  return 1;
}

// Options of MMU.Create.
int g_createOption = 0;
int SetCreateOption(std::uintptr_t value) {
  g_createOption = static_cast<int>(value);
  return 1;
}
CommandEntry g_createOptions[] = {
    {kCmdOption, "M", "MORE", "  More   ", 3, &SetCreateOption, nullptr},
    {kCmdOption, "L", "LOGICAL", " Logical ", 1, &SetCreateOption, nullptr},
    {kCmdOption, "P", "PHYSICAL", "Physical ", 2, &SetCreateOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Adds one entry for the logical range; the physical side given or
// computed by translation.
void AddCreated(const AddressValue& ls, const AddressValue& le, const Range& phys, int origin) {
  AddressValue ps, pe;
  if (phys.given) {
    ps = {phys.start.offset, PhysicalClass(phys.start.access)};
    pe = phys.start.offset == phys.end.offset ? AddressValue{ps.offset + (le.offset - ls.offset), ps.access}
                                              : AddressValue{phys.end.offset, ps.access};
  } else {
    MMU_InvalidateTranslation(0);
    MMU_TranslateLogical(&ls, &ps, nullptr, nullptr, kMmuFlagAlways);
    MMU_TranslateLogical(&le, &pe, nullptr, nullptr, kMmuFlagAlways);
    MMU_InvalidateTranslation(0);
    if (pe.offset - ps.offset != le.offset - ls.offset) WIN_Error("##emu_invmmuc");
    ps.access = PhysicalClass(ps.access);
    pe.access = ps.access;
  }
  if (MMU_AddEntry(ls, le, ps, pe, origin) < 0) WIN_ErrInterrupted();
}

int CmdCreate(std::uintptr_t value) {
  Range base;
  std::uint32_t step = 0;
  if (value == 1) {
    base = RangeArg();
    if (!base.given) WIN_Error("##cbf_serror");
    if (CBF_ValueArg(" <step> ") == static_cast<int>(kParEmpty)) WIN_Error("##cbf_serror");
    step = static_cast<std::uint32_t>(CBF_ArgResult().value);
  }
  const Range logical = RangeArg();
  if (!logical.given) WIN_Error("##cbf_serror");
  const Range phys = RangeArg();
  g_createOption = 0;
  CBF_Options(g_createOptions);
  CBF_EndOfArgs();
  const int origin = g_createOption == 1 ? 1 : g_createOption == 2 ? 2 : 0;
  AddressValue ls{logical.start.offset, WithClass(logical.start.access)};
  AddressValue le{logical.end.offset, WithClass(logical.end.access)};
  if (value == 1) {
    const std::uint32_t length = le.offset - ls.offset;
    std::uint64_t at = static_cast<std::uint64_t>(ls.offset) + base.start.offset;
    for (int guard = 0; at <= base.end.offset && at + length <= 0xFFFFFFFFull && guard < 0x100000; ++guard) {
      AddCreated({static_cast<std::uint32_t>(at), ls.access}, {static_cast<std::uint32_t>(at + length), le.access},
                 phys, origin);
      if (step == 0) break;
      at += step;
    }
  } else {
    AddCreated(ls, le, phys, origin);
  }
  if (g_createOption != 3) MMU_TablesChanged();
  return 1;
}

int CmdCommon(std::uintptr_t) {
  const Range a = RangeArg();
  const Range b = a.given ? RangeArg() : Range{};
  if (b.given && CBF_GetAddressArgument(kArgRange) != static_cast<int>(kAdrEmpty)) WIN_Error("##cbf_serror");
  CBF_EndOfArgs();
  MmuCommonRanges& sym = SYM_MmuCommonRanges();
  if (!a.given) {
    MMU_SetCommonRanges(0, nullptr, nullptr);
    sym = MmuCommonRanges{};
    return 1;
  }
  std::uint32_t starts[2] = {a.start.offset, b.start.offset};
  std::uint32_t ends[2] = {a.end.offset, b.end.offset};
  const int count = b.given ? 2 : 1;
  if (count == 2 && !(sym.start2 > starts[0])) {
    std::swap(starts[0], starts[1]);
    std::swap(ends[0], ends[1]);
  }
  MMU_SetCommonRanges(count, starts, ends);
  sym.count = count;
  sym.start1 = starts[0];
  sym.end1 = ends[0];
  sym.start2 = count == 2 ? starts[1] : 0xFFFFFFFFu;
  sym.end2 = count == 2 ? ends[1] : 0;
  for (MmuTableEntry* e : MMU_LogicalIndex())
    for (int i = 0; i < count; ++i)
      if (e->logicalStart >= starts[i] && e->logicalEnd <= ends[i]) {
        e->logicalStartAccess &= ~kAccessSpaceMask;
        e->logicalEndAccess &= ~kAccessSpaceMask;
      }
  MMU_TablesChanged();
  SYM_InvalidateCaches();
  if (EMU_System().systemState != kSysDown) EMU_ReadRegisters();
  return 1;
}

int CmdScanAll(std::uintptr_t) {
  CBF_EndOfArgs();
  MMU_ScanAll();
  return 1;
}

int CmdCleanup(std::uintptr_t) {
  CBF_EndOfArgs();
  MMU_Cleanup();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  MMU_Reset();
  return 1;
}

// MMU.FORMAT: the keyword, then an optional kernel table base and default
// range.
int g_formatCode = 0;
int SetFormat(std::uintptr_t value) {
  g_formatCode = static_cast<int>(value);
  return 1;
}
CommandEntry g_formatTable[] = {
    {kCmdKeyword, "STD", nullptr, "   STD   ", kMmuFormatStd, &SetFormat, "emu:mmu.format"},
    {kCmdKeyword, "LINUX", nullptr, "  LINUX  ", kMmuFormatLinux, &SetFormat, "emu:mmu.format"},
    {kCmdKeyword, "LINUX26", nullptr, " LINUX26 ", kMmuFormatLinux26, &SetFormat, "emu:mmu.format"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// While the format keyword is looked up, a word that names none is refused
// as an unknown keyword (the error's text names what was not known).
struct KeywordLookup {
  KeywordLookup() { WIN_SetMessageArg(kMessageArgUnknownWord, "keyword"); }
  ~KeywordLookup() { WIN_SetMessageArg(kMessageArgUnknownWord, "command"); }
  KeywordLookup(const KeywordLookup&) = delete;
  KeywordLookup& operator=(const KeywordLookup&) = delete;
};

int CmdFormat(std::uintptr_t) {
  g_formatCode = kMmuFormatStd;
  {
    const KeywordLookup lookup;
    CBF_OptionalKeyword(g_formatTable);
  }
  MmuFormatSettings f;
  f.code = g_formatCode;
  const Range base = RangeArg();
  if (base.given) f.kernelBase = {base.start.offset, base.start.access == 0 ? kMmuGeneric : base.start.access};
  const Range logical = base.given ? RangeArg() : Range{};
  if (logical.given) {
    const Range phys = RangeArg();
    if (!phys.given) WIN_Error("##cbf_serror");
    f.hasDefault = true;
    f.defaultStart = {logical.start.offset, WithClass(logical.start.access)};
    f.defaultEnd = {logical.end.offset, WithClass(logical.end.access)};
    f.defaultPhysStart = {phys.start.offset, PhysicalClass(phys.start.access)};
    const std::uint32_t end = phys.start.offset == phys.end.offset
                                  ? phys.start.offset + (logical.end.offset - logical.start.offset)
                                  : phys.end.offset;
    f.defaultPhysEnd = {end, f.defaultPhysStart.access};
  }
  CBF_EndOfArgs();
  MMU_Format() = f;
  if (f.code & 1) {
    if (!EMU_SystemConfig().mmuSpaces) WIN_Error("##cbf_invcomb");
    MMU_SetCommonDefault();
    if (EMU_System().systemState != kSysDown) EMU_ReadRegisters();
  }
  return 1;
}

int CmdCreateId(std::uintptr_t) {
  const Range space = RangeArg();
  const Range base = RangeArg();
  CBF_EndOfArgs();
  if (!space.given || !base.given) WIN_Error("##cbf_serror");
  MMU_CreateSpaceId(static_cast<std::uint16_t>(space.start.access & kAccessSpaceMask), base.start.offset);
  return 1;
}

int CmdDeleteId(std::uintptr_t) {
  const Range space = RangeArg();
  CBF_EndOfArgs();
  if (!space.given) WIN_Error("##cbf_serror");
  MMU_DeleteSpaceId(static_cast<std::uint16_t>(space.start.access & kAccessSpaceMask));
  return 1;
}

int CmdScanId(std::uintptr_t) {
  CBF_EndOfArgs();
  // No RTOS extension names the translation list: the list stays as it is.
  return 1;
}

// ---- Windows ------------------------------------------------------------------------------

std::string RangeField(const AddressValue& start, const AddressValue& end) {
  char buffer[64] = {};
  const int n = EMU_FormatAddressRangeField(buffer, start, end);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

std::string Hex(std::uint32_t value, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, value);
  return b;
}

struct LinesWindow {
  int kind;      // 0 table, 1 space ids, 2 TLB, 3 page-table dump, 4 page-table list
  int option;    // physical view; TLB kind; by-task flag
  std::uint32_t start, end, base;
  AccessWord startAccess, baseAccess;
  int firstIndex;
  // A range was given: the dump scrolls only over its pages.
  bool bounded = false;
  // The selected row's logical start (TLB and page-table windows).
  bool selected = false;
  AddressValue selection{};
};

// One drawn row; rows of pages carry their logical start for selection.
struct Row {
  std::string text;
  bool addressed = false;
  AddressValue start{};
};

std::vector<Row> TextRows(std::vector<std::string> lines) {
  std::vector<Row> rows(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) rows[i].text = std::move(lines[i]);
  return rows;
}

std::vector<Row> PageTableRows(const LinesWindow& d, bool list);
std::vector<Row> TlbRows(int kind);

// The pages the dump window scrolls over: the range's pages when one was
// given, else every page of the 32-bit space; the window opens at the start
// page.
std::uint32_t DumpFirstPage(const LinesWindow& d) { return d.bounded ? d.start >> 12 : 0; }
int DumpLineCount(const LinesWindow& d) {
  const std::uint32_t last = d.bounded ? d.end >> 12 : 0xFFFFFu;
  const std::uint32_t first = DumpFirstPage(d);
  return last < first ? 0 : static_cast<int>(last - first + 1);
}
AccessWord DumpClass(const LinesWindow& d) {
  return kMmuGeneric | (d.option ? (d.startAccess & kAccessSpaceMask) : 0);
}
bool DumpWalker(const LinesWindow& d, MmuWalker& w);
// The text of one page's row; false on a walker error.
bool DumpRowText(MmuWalker& w, const AddressValue& at, std::string& text);

std::vector<Row> RowsOf(const LinesWindow& d) {
  switch (d.kind) {
    case 0: return TextRows(MMU_TableListLines(d.option != 0));
    case 1: return TextRows(MMU_SpaceIdLines());
    case 2: return TlbRows(d.option);
    default: return PageTableRows(d, d.kind == 4);
  }
}

bool SameAddress(const AddressValue& a, const AddressValue& b) { return a.offset == b.offset && a.access == b.access; }

int DrawLines(WindowRecord& window) {
  const LinesWindow& d = window.PrivateAs<LinesWindow>();
  const std::vector<Row> rows = RowsOf(d);
  WIN_SelectArea(kAreaBody);
  int width = 20;
  int selectedLine = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    WIN_GoTo(0, static_cast<int>(i));
    WIN_SetAttribute(i == 0 ? kAttrHeader : kAttrBody);
    WIN_PutString(rows[i].text.c_str());
    WIN_ClearToEol((i == 0 ? kAttrHeader : kAttrBody) | ' ');
    width = std::max(width, static_cast<int>(rows[i].text.size()));
    if (d.selected && rows[i].addressed && SameAddress(rows[i].start, d.selection)) selectedLine = static_cast<int>(i);
  }
  WIN_GoTo(0, static_cast<int>(rows.size()));
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEnd();
  window.contentWidth = width;
  window.contentHeight = std::max<int>(2, static_cast<int>(rows.size()));
  if (selectedLine >= 0) WIN_SetSelection(window, 0, width - 1, selectedLine);
  return 1;
}

constexpr const char* kDumpHeading =
    "logical                physical               pageflags                tablewalk";

// The page-table dump draws only its visible lines, each walked when drawn.
int DrawPageDump(WindowRecord& window) {
  const LinesWindow& d = window.PrivateAs<LinesWindow>();
  const int count = DumpLineCount(d);
  window.contentHeight = std::max(count, 1);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(kDumpHeading);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  int width = std::max(window.contentWidth, static_cast<int>(std::strlen(kDumpHeading)));
  MmuWalker w;
  const bool walks = DumpWalker(d, w);
  const AccessWord cls = DumpClass(d);
  int line = y0;
  for (; line <= y1 && line < count; ++line) {
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrBody);
    const AddressValue at{(DumpFirstPage(d) + static_cast<std::uint32_t>(line)) << 12, cls};
    std::string text;
    const bool ok = walks && DumpRowText(w, at, text);
    WIN_PutString(ok ? text.c_str() : walks ? "(read error)" : "(no page table for this space)");
    WIN_ClearToEol(kAttrBody | ' ');
    width = std::max(width, static_cast<int>(text.size()));
    if (!ok) {
      ++line;
      break;
    }
    if (d.selected && SameAddress(at, d.selection)) WIN_SetSelection(window, 0, width - 1, line);
  }
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearRest();
  window.contentWidth = width;
  // The bar spans every page, its thumb at the first drawn one.
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  return 1;
}

// Window events of the rows.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvTrack = 100;
constexpr int kEvMenuUnfocused = 114;

int LinesEvent(WindowRecord& window, int code) {
  LinesWindow& d = window.PrivateAs<LinesWindow>();
  if (d.kind < 2) return 0;
  WIN_SetLastEventWindow(&window);
  const auto select = [&]() -> bool {
    const int line = WIN_Pointer().contentLine;
    if (line < 0) return false;
    if (d.kind == 3) {
      if (line >= DumpLineCount(d)) return false;
      d.selected = true;
      d.selection = {(DumpFirstPage(d) + static_cast<std::uint32_t>(line)) << 12, DumpClass(d)};
      EMU_SelectAddress(d.selection, window.number);
      window.redraw |= kRedrawFull;
      return true;
    }
    const std::vector<Row> rows = RowsOf(d);
    if (static_cast<std::size_t>(line) >= rows.size() || !rows[static_cast<std::size_t>(line)].addressed) return false;
    d.selected = true;
    d.selection = rows[static_cast<std::size_t>(line)].start;
    EMU_SelectAddress(d.selection, window.number);
    window.redraw |= kRedrawFull;
    return true;
  };
  switch (code) {
    case kEvMenu:
    case kEvMenuUnfocused:
      select();
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvSelect:
      if (!select()) return 0;
      WIN_SetInputFocus(window);
      return 1;
    case kEvTrack:
      if (!d.selected) return 0;
      EMU_SetTrackDataAddress(&d.selection);
      return 1;
    default:
      return 0;
  }
}

// The status text of the focused window: the selected address and its
// symbol.
void LinesStatus() {
  WindowRecord* w = WIN_FocusWindow();
  if (!w || (w->draw != &DrawLines && w->draw != &DrawPageDump)) return;
  const LinesWindow& d = w->PrivateAs<LinesWindow>();
  if (d.kind < 2 || !d.selected) return;
  char text[96];
  const int n = EMU_FormatAddress(text, &d.selection);
  WIN_PutText(text, std::max(n, 0));
  WIN_PutString("  ");
  SYM_PrintAddressSymbol(d.selection, 60);
}

void OpenLines(const LinesWindow& data, int width) {
  const bool dump = data.kind == 3;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, dump ? 2 : 0, 0, dump ? 1 : 0, sizeof(LinesWindow));
  if (!w) return;
  w->PrivateAs<LinesWindow>() = data;
  w->draw = dump ? &DrawPageDump : &DrawLines;
  if (dump) {
    w->contentHeight = std::max(DumpLineCount(data), 1);
    w->geometry.scrollLine = static_cast<std::int32_t>((data.start >> 12) - DumpFirstPage(data));
  }
  w->requestedWidth = width;
  w->requestedHeight = 12;
  if (data.kind >= 2) {
    w->elementCommand = &LinesEvent;
    w->statusPainter = &LinesStatus;
    w->localTables[1] = EMU_AddressPopupMenu;
  }
  WIN_Open();
}

CommandEntry g_listOptions[] = {
    {kCmdOption, "L", "LOGICAL", " Logical ", 0, &SetCreateOption, nullptr},
    {kCmdOption, "P", "PHYSICAL", "Physical ", 1, &SetCreateOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdList(std::uintptr_t) {
  g_createOption = 0;
  CBF_Options(g_listOptions);
  CBF_EndOfArgs();
  OpenLines(LinesWindow{0, g_createOption, 0, 0, 0, 0, 0, -1}, 60);
  return 1;
}

int CmdListId(std::uintptr_t) {
  CBF_EndOfArgs();
  OpenLines(LinesWindow{1, 0, 0, 0, 0, 0, 0, -1}, 20);
  return 1;
}

int CmdTlb(std::uintptr_t kind) {
  CBF_EndOfArgs();
  if (MMU_View(0).count == 0 && MMU_View(1).count == 0) MMU_InitViews();
  OpenLines(LinesWindow{2, static_cast<int>(kind), 0, 0, 0, 0, 0, -1}, 110);
  return 1;
}

// The arguments of the page-table windows and scans.
LinesWindow PageTableArgs(std::uintptr_t value) {
  LinesWindow d{3, value == 0x10 ? 1 : 0, 0, 0xFFFFFFFFu, 0, 0, 0, -1};
  const Range r = RangeArg();
  if (r.given) {
    d.start = r.start.offset;
    d.bounded = PAR_Result().type == kParAddressRange;
    d.end = d.bounded ? r.end.offset : 0xFFFFFFFFu;
    d.startAccess = r.start.access;
  }
  if (d.startAccess == 0) d.startAccess = kMmuGeneric;
  if (value == 0) {
    const Range base = RangeArg();
    if (base.given) {
      d.base = base.start.offset;
      d.baseAccess = base.start.access == 0 ? kMmuGeneric : base.start.access;
      if (CBF_ValueArg(" <index> ") != static_cast<int>(kParEmpty))
        d.firstIndex = static_cast<int>(CBF_ArgResult().value & 0x3FF);
    }
  }
  CBF_EndOfArgs();
  return d;
}

int CmdPageTable(std::uintptr_t value) {
  LinesWindow d = PageTableArgs(value & 0x10);
  d.kind = (value & 1) ? 4 : 3;
  OpenLines(d, 100);
  return 1;
}

int CmdScan(std::uintptr_t value) {
  const LinesWindow d = PageTableArgs(value & 0x10);
  MMU_ScanTable({d.start, d.startAccess}, d.end, {d.base, d.baseAccess}, d.startAccess & kAccessSpaceMask,
                d.firstIndex, MMU_Format().code, d.option != 0);
  MMU_TablesChanged();
  return 1;
}

CommandEntry g_pageTableRows[] = {
    {kCmdSubCommand, nullptr, "DUMP", "  dump   ", 0, &CmdPageTable, "+MMU_PT_DUMP"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 1, &CmdPageTable, "+MMU_PT_L"},
    {kCmdSubCommand, "SCAN", nullptr, "  SCAN   ", 0, &CmdScan, "+MMU_PT_SCAN"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_taskTableRows[] = {
    {kCmdSubCommand, nullptr, "DUMP", "  dump   ", 0x10, &CmdPageTable, nullptr},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0x11, &CmdPageTable, nullptr},
    {kCmdSubCommand, "SCAN", nullptr, "  SCAN   ", 0x10, &CmdScan, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_itlbRows[] = {
    {kCmdSubCommand, nullptr, "DUMP", "  dump   ", 0, &CmdTlb, "+MMU_ITLB_DUMP"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_dtlbRows[] = {
    {kCmdSubCommand, nullptr, "DUMP", "  dump   ", 1, &CmdTlb, "+MMU_DTLB_DUMP"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int Nothing(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

std::string FlagLetters(std::uint32_t word, const int* bits, const char* const* names, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const bool on = (word >> bits[i]) & 1;
    const std::size_t len = std::strlen(names[i]);
    s += on ? std::string(names[i]) : std::string(len, ' ');
    s += ' ';
  }
  return s;
}

std::string PageFlags(std::uint32_t flags) {
  static const int bits[] = {7, 6, 4, 3, 2, 1, 0};
  static const char* const names[] = {"MOD", "ACC", "C", "R", "W", "X", "G"};
  return FlagLetters(flags, bits, names, 7);
}

bool DumpWalker(const LinesWindow& d, MmuWalker& w) {
  const std::uint32_t space = d.option ? (d.startAccess & kAccessSpaceMask) : 0;
  return MMU_WalkerInit(w, 256, {d.base, d.baseAccess}, space, d.firstIndex, MMU_Format().code, d.option != 0) == 1;
}

std::string PhysicalText(const MmuWalker& w, const AddressValue& phys) {
  return w.mapped ? RangeField({phys.offset & ~0xFFFu, phys.access}, {(phys.offset & ~0xFFFu) + 0xFFFu, phys.access})
                  : std::string(22, ' ');
}

std::string FlagsText(const MmuWalker& w) {
  const bool linux = MMU_Format().code & 1;
  return w.mapped && linux ? PageFlags(w.flags) : std::string(22, ' ');
}

bool DumpRowText(MmuWalker& w, const AddressValue& at, std::string& text) {
  AddressValue phys;
  if (MMU_WalkerStep(w, at, &phys) != 1) return false;
  std::string walk;
  if (w.readFirst)
    walk += Hex(w.firstTable + w.firstIndexRead * 4, 8) + "[" + Hex(w.firstIndexRead, 3) + "]=" + Hex(w.firstEntry, 8);
  if (w.readSecond) {
    if (!walk.empty()) walk += ' ';
    walk += Hex(w.secondTable + w.secondIndexRead * 4, 8) + "[" + Hex(w.secondIndexRead, 3) +
            "]=" + Hex(w.secondEntry, 8);
  }
  text = RangeField(at, {at.offset + 0xFFFu, at.access}) + " " + PhysicalText(w, phys) + " " + FlagsText(w) + " " + walk;
  return true;
}

std::vector<Row> PageTableRows(const LinesWindow& d, bool list) {
  std::vector<Row> out;
  out.push_back({list ? "logical                physical               pageflags" : kDumpHeading});
  MmuWalker w;
  if (!DumpWalker(d, w)) {
    out.push_back({"(no page table for this space)"});
    return out;
  }
  const AccessWord cls = DumpClass(d);
  constexpr int kMaxRows = 4096;
  std::uint64_t page = d.start & ~0xFFFu;
  std::string runText;
  std::uint32_t runFill = 0, runStart = 0, runEnd = 0;
  bool open = false;
  const auto closeRun = [&] {
    if (open) out.push_back({RangeField({runStart, cls}, {runEnd, cls}) + runText, true, {runStart, cls}});
    open = false;
  };
  for (int rows = 0; page <= d.end && rows < kMaxRows; ++rows) {
    const AddressValue at{static_cast<std::uint32_t>(page), cls};
    if (!list) {
      std::string text;
      if (!DumpRowText(w, at, text)) {
        out.push_back({"(read error)"});
        break;
      }
      out.push_back({std::move(text), true, at});
      page += 0x1000;
      continue;
    }
    AddressValue phys;
    if (MMU_WalkerStep(w, at, &phys) != 1) {
      closeRun();
      out.push_back({"(read error)"});
      break;
    }
    const std::string physText = PhysicalText(w, phys);
    const std::string flags = FlagsText(w);
    const std::uint32_t step = w.step;
    const std::uint32_t fill =
        w.mapped ? (((phys.offset - at.offset) & ~(step - 1)) | (w.secondEntry & (step - 1))) : 0;
    const std::uint32_t end = at.offset + step - 1;
    if (open && fill == runFill && runEnd + 1 == at.offset) {
      runEnd = end;
    } else {
      closeRun();
      open = true;
      runFill = fill;
      runStart = at.offset;
      runEnd = end;
      runText = " " + physText + " " + flags;
    }
    page = (page & ~static_cast<std::uint64_t>(step - 1)) + step;
  }
  closeRun();
  return out;
}

}  // namespace

std::vector<std::string> MMU_TableListLines(bool physical) {
  std::vector<std::string> out;
  out.push_back("logical                physical");
  for (const MmuTableEntry* e : physical ? MMU_PhysicalIndex() : MMU_LogicalIndex()) {
    std::string line = RangeField({e->logicalStart, e->logicalStartAccess}, {e->logicalEnd, e->logicalEndAccess});
    if (e->mode == kMmuModeProtected)
      line += "   protected  ";
    else if (e->mode == kMmuModeTransparent)
      line += "   transparent";
    else
      line += " " + RangeField({e->physicalStart, e->physicalStartAccess}, {e->physicalEnd, e->physicalEndAccess});
    out.push_back(line);
  }
  const MmuState& s = MMU_State();
  if (!physical)
    for (int i = 0; i < s.commonCount && i < 2; ++i)
      out.push_back(RangeField({s.commonStart[i], kMmuGeneric}, {s.commonEnd[i], kMmuGeneric}) + " COMMON");
  return out;
}

std::vector<std::string> MMU_SpaceIdLines() {
  std::vector<std::string> out;
  out.push_back("space  ttb");
  for (const MmuSpaceRecord* r : MMU_ActiveSpaceIds()) out.push_back(Hex(r->spaceId, 4) + "   " + Hex(r->tableBase, 8));
  return out;
}

namespace {

std::vector<Row> TlbRows(int kind) {
  std::vector<Row> out;
  out.push_back({"logical                physical               idx way  pid    pageflags   ctl8     ctl9     ctl10"});
  const TlbView& v = MMU_View(kind);
  const std::uint32_t config = MMU_ConfigWord();
  int nibble = static_cast<int>(kind == 0 ? (config >> 4) & 0xF : (config >> 12) & 0xF);
  if (kind != 0 && MMU_Revision() >= 3) nibble = static_cast<int>((config >> 4) & 0xF);
  int wayBits = nibble;
  if (MMU_Revision() < 3) {
    wayBits = 0;
    while ((1 << wayBits) < nibble) ++wayBits;
  }
  for (int i = 0; i < v.count; ++i) {
    const int status = MMU_ReadTlbEntry(kind, i);
    if (status != 1) {
      out.push_back({"(TLB not readable: " + std::to_string(status) + ")"});
      break;
    }
    const TlbEntry& e = MMU_View(kind).entries[static_cast<std::size_t>(i)];
    std::string line;
    if (e.read && e.valid) {
      static const int bits[] = {20, 21, 22, 23, 24};
      static const char* const names[] = {"G", "X", "W", "R", "C"};
      line = RangeField(e.logicalStart, e.logicalEnd) + " " + RangeField(e.physicalStart, e.physicalEnd) + " " +
             Hex(static_cast<std::uint32_t>(i >> wayBits), 2) + "  " +
             Hex(static_cast<std::uint32_t>(i & ((1 << wayBits) - 1)), 2) + "  " + Hex((e.ctl10 >> 4) & 0x3FFF, 4) +
             "   " + FlagLetters(e.ctl9, bits, names, 5) + " ";
    } else {
      line = std::string(22 + 1 + 22 + 1 + 2 + 2 + 2 + 2 + 4 + 3 + 10 + 1, ' ');
    }
    if (e.read) line += " " + Hex(e.ctl8, 8) + " " + Hex(e.ctl9, 8) + " " + Hex(e.ctl10, 8);
    out.push_back({line, e.read && e.valid, e.logicalStart});
  }
  return out;
}

}  // namespace

std::vector<std::string> MMU_TlbLines(int kind) {
  std::vector<std::string> out;
  for (Row& r : TlbRows(kind)) out.push_back(std::move(r.text));
  return out;
}

std::vector<std::string> MMU_PageTableLines(std::uint32_t start, std::uint32_t end, bool list) {
  std::vector<std::string> out;
  for (Row& r : PageTableRows(LinesWindow{list ? 4 : 3, 0, start, end, 0, kMmuGeneric, 0, -1}, list))
    out.push_back(std::move(r.text));
  return out;
}

std::string MMU_StateText() {
  const MmuState& s = MMU_State();
  std::string t = "mmu translation: ";
  if (!s.translationOn) return t + "OFF";
  t += "ON";
  if (s.protection) t += " protection: ON";
  if (s.option == 1) t += " autoscan: ON";
  if (s.option == 2) t += " tablewalk: ON";
  return t;
}

void MMU_ShowState() { WIN_StateMessage(MMU_StateText()); }

void MMU_FnMmu(void*, const void* const* args) {
  const std::string text(ZevArgText(args, 0));
  PAR_FunctionSyntaxErrorWithArgN("##EMU_WRONGREG", text.c_str(), 1);
}

CommandEntry MMU_CommandTable[] = {
    {kCmdCommand | kCmdLocked, nullptr, "VIEW", "  view   ", 0, &Nothing, "emu:mmu."},
    {kCmdCommand | kCmdLocked, "S", "SET", "   Set   ", 0, &Nothing, "emu:mmu.s"},
    {kCmdGroup | kCmdDisabled, "PT", "PAGETABLE", "PageTable", CBF_TableValue(g_pageTableRows), &CBF_SubCommand,
     "emu:mmu.pt"},
    {kCmdGroup | kCmdDisabled, "TPT", "TASKPAGETABLE", "TaskPageTable", CBF_TableValue(g_taskTableRows),
     &CBF_SubCommand, "emu:mmu.tpt"},
    {kCmdCommand, "SCANALL", nullptr, " SCANALL ", 0, &CmdScanAll, "emu:mmu.scanall"},
    {kCmdCommand, "ASCAN", "AUTOSCAN", "AutoSCAN ", 0, &CmdAutoScan, "emu:mmu.ascan"},
    {kCmdCommand, "TW", "TABLEWALK", "TableWalk", 0, &CmdTableWalk, "emu:mmu.tw"},
    {kCmdCommand, "FORMAT", nullptr, " FORMAT  ", 0, &CmdFormat, "emu:mmu.format"},
    {kCmdGroup, "ITLB", nullptr, "  ITLB   ", CBF_TableValue(g_itlbRows), &CBF_SubCommand, "+MMU_ITLB"},
    {kCmdGroup, "DTLB", nullptr, "  DTLB   ", CBF_TableValue(g_dtlbRows), &CBF_SubCommand, "+MMU_DTLB"},
    {kCmdGroup, "TLB", nullptr, "  TLB   ", CBF_TableValue(g_itlbRows), &CBF_SubCommand, "+MMU_ITLB"},
    {kCmdCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:mmu.l"},
    {kCmdCommand, "C", "CREATE", " Create  ", 0, &CmdCreate, "emu:mmu.c"},
    {kCmdCommand, "CT", "CREATETAB", "CreateTab", 1, &CmdCreate, "emu:mmu.ct"},
    {kCmdCommand, "TRANS", nullptr, "  TRANS  ", 0, &CmdTrans, "emu:mmu.trans"},
    {kCmdCommand, "P", "PROTECT", " Protect ", 0, &CmdProtect, "emu:mmu.p"},
    {kCmdCommand, "NP", "NOPROTECT", "NoProtect", 0, &CmdNoProtect, "emu:mmu.np"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, "emu:mmu.d"},
    {kCmdCommand, "COMMON", nullptr, " COMMON  ", 0, &CmdCommon, "emu:mmu.common"},
    {kCmdCommand, "CLEANUP", nullptr, " CLEANUP ", 0, &CmdCleanup, "emu:mmu.cleanup"},
    {kCmdCommand, "LID", "LISTID", " ListID  ", 0, &CmdListId, "emu:mmu.lid"},
    {kCmdCommand, "CID", "CREATEID", "CreateID ", 0, &CmdCreateId, "emu:mmu.cid"},
    {kCmdCommand, "DID", "DELETEID", "DeleteID ", 0, &CmdDeleteId, "emu:mmu.did"},
    {kCmdCommand, "SID", "SCANID", " ScanID  ", 0, &CmdScanId, "emu:mmu.sid"},
    {kCmdCommand, "ON", nullptr, "   ON    ", 1, &CmdOnOff, "emu:mmu.on"},
    {kCmdCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOnOff, "emu:mmu.off"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:mmu.res"},
    {kCmdCommand, "DUMP", nullptr, nullptr, 0, &CmdPageTable, "emu:mmu.dump"},
    {kCmdCommand, "SCAN", nullptr, nullptr, 0, &CmdScan, "emu:mmu.scan"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int MMU_CmdGroup(std::uintptr_t table) {
  const bool mmu = (MMU_ConfigWord() & 0x80000000u) != 0;
  CBF_LockKeyword(MMU_CommandTable, "VIEW", mmu ? 0 : 1);
  CBF_DisableKeyword(MMU_CommandTable, "PT", mmu ? 0 : 1);
  CBF_DisableKeyword(MMU_CommandTable, "TPT", mmu ? 0 : 1);
  // No RTOS awareness offers task page tables.
  CBF_LockKeyword(MMU_CommandTable, "TPT", 1);
  const bool unified = MMU_Revision() > 2;
  CBF_DisableKeyword(MMU_CommandTable, "ITLB", unified || !mmu ? 1 : 0);
  CBF_DisableKeyword(MMU_CommandTable, "DTLB", unified || !mmu ? 1 : 0);
  CBF_DisableKeyword(MMU_CommandTable, "TLB", unified && mmu ? 0 : 1);
  return CBF_SubCommand(table);
}

void MMU_InstallCommands() {
  MMU_InstallWalker();
  MmuHooks h = MMU_Hooks();
  h.spaceIdsOn = [] { return SYM_SpaceMode() != 0; };
  MMU_SetHooks(h);
  static CommandEntry rows[] = {
      {kCmdGroup, "MMU", nullptr, "   MMU   ", CBF_TableValue(MMU_CommandTable), &MMU_CmdGroup, "emu:mmu"},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  EMU_RegisterRootRows(rows);
}
