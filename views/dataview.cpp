// Data.View: the command, its format prefix and options, and the window
// that shows one element of memory per line: marks column, address, the
// element's bytes, its value in the chosen format and the symbol there.
#include "views/dataview.h"
#include "views/datarec.h"
#include "views/cacheview.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "symbols/symdisplay.h"
#include "trace/cts/ctscachelist.h"
#include "trace/cts/ctsservice.h"
#include "trace/stat/covlist.h"
#include "views/varpath.h"
#include "views/varscope.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kAddressFlags = 0x1B300;  // address or simple range, options, format, may be absent
constexpr std::size_t kTextMax = 256;

struct ViewWindowData {
  AddressValue first;      // the element at the top
  AddressValue base;       // the address given (the range start)
  AddressValue end;        // the range end (range set)
  RecordColumn column;     // kind, element size and byte order
  int formatGiven;
  int range;
  int track;
  int centre;              // centre on the tracked address in the next redraw
  AddressValue tracked;
  RecordLayout layout;
  int reevaluate;          // the address text is evaluated before each redraw
  int scrolled;            // the user moved the window since
  int visible;
  RecordLineMap map;
  std::array<char, kTextMax> addressText;
};

// The options of the command as the parse left them.
struct PendingView {
  int track = 0;
};
PendingView g_pending;
void ViewReset() { g_pending = PendingView{}; }
KvnResetRegistration g_viewReset(ViewReset);

ViewWindowData& Data(WindowRecord& w) { return w.PrivateAs<ViewWindowData>(); }

// ---- The format prefix ---------------------------------------------------------------------

struct PrefixState {
  ViewFormat* format = nullptr;
  bool kindGiven = false;
  bool floatGiven = false;
};
PrefixState g_prefix;

int SetKind(std::uintptr_t value) {
  std::uint32_t& w = g_prefix.format->word;
  w = (w & 0xF000) | static_cast<std::uint32_t>(value);
  g_prefix.kindGiven = true;
  return 1;
}
int SetFloat(std::uintptr_t) {
  g_prefix.floatGiven = true;
  return 1;
}
int SetSize(std::uintptr_t value) {
  std::uint32_t& w = g_prefix.format->word;
  w = (w & 0xFFF) | static_cast<std::uint32_t>(value);
  return 1;
}
int SetOrder(std::uintptr_t value) {
  g_prefix.format->order = static_cast<int>(value) - 1;
  return 1;
}

// Rows that a full stop and a further keyword may follow are of the command
// kind; the byte order ends the chain.
#define ROW(shortName, longName, label, value, handler) \
  {kCmdCommand, shortName, longName, label, value, handler, nullptr}
#define LAST(shortName, longName, label, value, handler) \
  {kCmdKeyword, shortName, longName, label, value, handler, nullptr}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_orderRows[] = {
    LAST("DEF", "DEFAULT", " DEFault ", 0, &SetOrder),
    LAST("BE", nullptr, "   BE    ", 1, &SetOrder),
    LAST("LE", nullptr, "   LE    ", 2, &SetOrder),
    kEnd,
};
CommandEntry g_sizeRows[] = {
    ROW("DEF", "DEFAULT", " DEFault ", 0, &SetSize),
    ROW("B", "BYTE", "  Byte   ", 0x1000, &SetSize),
    ROW("W", "WORD", "  Word   ", 0x2000, &SetSize),
    ROW("TB", "TBYTE", "  TByte  ", 0x3000, &SetSize),
    ROW("L", "LONG", "  Long   ", 0x4000, &SetSize),
    ROW("TW", "TWORD", "  TWord  ", 0x6000, &SetSize),
    ROW("Q", "QUAD", "  Quad   ", 0x8000, &SetSize),
    kEnd,
};
// The first keyword: a kind, or a size directly.
enum FirstRow { kRowDecimal, kRowDecimalU, kRowHex, kRowOctal, kRowAscii, kRowBinary, kRowDump, kRowSymbol, kRowVar };
CommandEntry g_firstRows[] = {
    ROW("D", "DECIMAL", " Decimal ", kViewDecimal, &SetKind),
    ROW("DU", "DECIMALU", "DecimalU ", kViewDecimalU, &SetKind),
    ROW("H", "HEX", "   Hex   ", kViewHex, &SetKind),
    ROW("O", "OCTAL", "  Octal  ", kViewOctal, &SetKind),
    ROW("A", "ASCII", "  Ascii  ", kViewAscii, &SetKind),
    ROW("BIN", "BINARY", " BINary  ", kViewBinary, &SetKind),
    ROW("DUMP", nullptr, "  DUMP   ", kViewDump, &SetKind),
    ROW("Y", "SYMBOL", " sYmbol  ", kViewSymbol, &SetKind),
    ROW("VAR", nullptr, "   Var   ", kViewVar, &SetKind),
    ROW("F", "FLOAT", "  Float  ", 0, &SetFloat),
    ROW("B", "BYTE", "  Byte   ", 0x1000, &SetSize),
    ROW("W", "WORD", "  Word   ", 0x2000, &SetSize),
    ROW("TB", "TBYTE", "  TByte  ", 0x3000, &SetSize),
    ROW("L", "LONG", "  Long   ", 0x4000, &SetSize),
    ROW("TW", "TWORD", "  TWord  ", 0x6000, &SetSize),
    ROW("Q", "QUAD", "  Quad   ", 0x8000, &SetSize),
    kEnd,
};
#undef ROW
#undef LAST

// ---- Options --------------------------------------------------------------------------------

int TrackOption(std::uintptr_t) {
  g_pending.track = 1;
  return 1;
}

#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}
CommandEntry g_optionRows[] = {
    OPT("M", "MARK", "  Mark   ", 0, &DATA_MarkOption),
    OPT("T", "TRACK", "  Track  ", 0, &TrackOption),
    // The marks columns of the trace analysis, as in the dump and the code
    // list: the coverage flags and the access column of the context tracking.
    OPT("COV", "COVERAGE", "COVerage ", 0, &COV_OptCoverageColumn),
    OPT("CTS", nullptr, "   CTS   ", 0, &CTS_OptDataCtsColumn),
    OPT("F", "FLAG", "  Flag   ", 0, &DATA_FlagOption),
    OPT("ICACHE", nullptr, " ICACHE  ", 0, &CACHE_MarksOption),
    OPT("DCACHE", nullptr, " DCACHE  ", 1, &CACHE_MarksOption),
    OPT("L2CACHE", nullptr, " L2CACHE ", 2, &CACHE_MarksOption),
    // The cache hit columns of the context tracking's cache model.
    OPT("ICACHEHITS", nullptr, "ICacheHits", 0, &CTS_OptCacheHits),
    OPT("DCACHEHITS", nullptr, "DCacheHits", 1, &CTS_OptCacheHits),
    OPT("L2CACHEHITS", nullptr, "L2CacheHits", 2, &CTS_OptCacheHits),
    OPT("L3CACHEHITS", nullptr, "L3CacheHits", 3, &CTS_OptCacheHits),
    kEnd,
};
#undef OPT

// Before each redraw: the tracked address, and memory read again when it
// may have changed.
void TrackView(WindowRecord& w) {
  ViewWindowData& d = Data(w);
  if (EMU_UpdateFlags() & (kUpdMemory | kUpdRan | kUpdRunning2)) w.redraw |= kRedrawPartial;
  if (!d.track) return;
  AddressValue a;
  if (!DATA_TrackedAddress(w, &a)) return;
  if (a.offset == d.tracked.offset && a.access == d.tracked.access) return;
  d.tracked = a;
  d.centre = 1;
  w.redraw |= kRedrawPartial;
}

int ScrollView(WindowRecord& w) {
  ViewWindowData& d = Data(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t lines = request.lineStep;
  request = WinScrollRequest{};
  const std::uint32_t size = d.column.size;
  constexpr std::int32_t kToEnd = 0x10000000;
  if (lines <= -kToEnd) {
    d.first.offset = d.base.offset;
  } else if (lines >= kToEnd) {
    if (d.range) {
      const std::uint32_t back = size * static_cast<std::uint32_t>(std::max(d.visible - 1, 0));
      const std::uint32_t last = d.end.offset - (d.end.offset - d.base.offset) % size;
      d.first.offset = last - std::min(back, last - d.base.offset);
    }
  } else if (lines != 0) {
    std::int64_t move = static_cast<std::int64_t>(lines) * size;
    // Scrolling up stops at the lowest address.
    if (move < 0 && static_cast<std::uint64_t>(-move) > d.first.offset)
      move = -static_cast<std::int64_t>(d.first.offset - d.first.offset % size);
    d.first.offset = static_cast<std::uint32_t>(d.first.offset + move);
  }
  d.scrolled = 1;
  w.redraw |= kRedrawFull;
  return 1;
}

bool Reevaluate(ViewWindowData& d) {
  const int kind = CBF_EvaluateAddressText(d.addressText.data(), kAddressFlags & ~0x10000u);
  if (kind == 0) return false;
  const AccessWord e = d.base.access & kAccessE;
  AddressValue a = EMU_ResultAddress(0);
  a.access = (a.access & ~kAccessE) | e;
  if (!d.formatGiven) EMU_ResolveDataAccess(&a);
  if (kind == static_cast<int>(kParAddressRange)) d.end = EMU_ResultAddress(1);
  d.base = a;
  d.first = a;
  return true;
}

int ViewEvent(WindowRecord& w, int code) {
  return DATA_RecordWindowEvent(w, code, DATA_PointedRecordLine(w, Data(w).map));
}

}  // namespace

namespace {

// The float formats of the prefix: the rows of the Float table, each of
// which a byte order may follow after a full stop as it follows a size.
CommandEntry* FloatRows() {
  static std::vector<CommandEntry> rows = [] {
    std::vector<CommandEntry> out;
    for (const CommandEntry* row = EMU_FloatFormatTable; row->flags != 0; ++row) {
      out.push_back(*row);
      if (CBF_Kind(*row) == kCmdKeyword) out.back().flags = (row->flags & ~kCmdKindMask) | kCmdCommand;
    }
    out.push_back(kEnd);
    return out;
  }();
  return rows.data();
}

}  // namespace

int DATA_ParseFormatPrefix(ViewFormat& format, bool lock) {
  CBF_SkipBlanks();
  if (CBF_ParseText()[CBF_ParseCursor()] != '%') return 0;
  CBF_SetParseCursor(CBF_ParseCursor() + 1);
  for (int row : {kRowOctal, kRowAscii, kRowBinary, kRowDump, kRowSymbol, kRowVar}) {
    if (lock) {
      g_firstRows[row].flags |= kCmdLocked;
    } else {
      g_firstRows[row].flags &= ~kCmdLocked;
    }
  }
  g_prefix.format = &format;
  g_prefix.kindGiven = false;
  g_prefix.floatGiven = false;
  CBF_Keyword(g_firstRows);
  // A kind may be followed by a size, a size by a byte order (each after a
  // full stop); Float by one of its formats, which carry their size.
  if (g_prefix.floatGiven) {
    std::uint32_t& word = EMU_CoreState().dataFormatWord;
    const std::uint32_t saved = word;
    word = kViewFloatDefault;
    CBF_SubKeyword(FloatRows());
    format.word = word;
    word = saved;
  } else if (g_prefix.kindGiven) {
    CBF_SubKeyword(g_sizeRows);
  }
  CBF_SubKeyword(g_orderRows);
  return 1;
}

void DATA_ItemValueFormat(int lock) {
  ViewFormat format;
  if (DATA_ParseFormatPrefix(format, lock != 0)) EMU_CoreState().dataFormatWord = format.word;
}

CommandEntry* DATA_RecordOptions() { return g_optionRows; }
void DATA_ResetRecordOptions() {
  g_pending = PendingView{};
  DATA_ResetPendingMarks();
}
bool DATA_PendingTrack() { return g_pending.track != 0; }

int DATA_ViewCommand(std::uintptr_t) {
  DATA_ResetRecordOptions();
  ViewFormat format;
  CBF_SkipBlanks();
  std::size_t textStart = CBF_ParseCursor();
  int kind = CBF_GetAddressArgument(kAddressFlags);
  if (kind == static_cast<int>(kParEmpty) && DATA_ParseFormatPrefix(format, false)) {
    CBF_SkipBlanks();
    textStart = CBF_ParseCursor();
    kind = CBF_GetAddressArgument(kAddressFlags & ~0x10000u);
  }
  const std::size_t textEnd = CBF_ParseCursor();
  const ParserResult& r = PAR_Result();
  const bool given = kind == static_cast<int>(kParAddress) || kind == static_cast<int>(kParAddressRange);
  const bool range = kind == static_cast<int>(kParAddressRange);
  AddressValue start = given ? EMU_ResultAddress(0) : AddressValue{};
  const AddressValue end = range ? EMU_ResultAddress(1) : start;
  const bool variable = given && r.s_variable;
  std::string text(CBF_ParseText() + textStart, textEnd - textStart);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.size() >= kTextMax) {
    // The kept text is evaluated again later: a cut text would name
    // another address.
    CBF_SetParseCursor(textStart);
    CBF_ErrValueTooLarge();
  }
  CBF_Options(g_optionRows);
  CBF_EndOfArgs();
  if (range && g_pending.track) WIN_Error("#cbf_optconf");

  if (format.word == 0) EMU_ResolveDataAccess(&start);
  const std::size_t size = sizeof(ViewWindowData);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, size);
  if (!w) return 1;
  ViewWindowData& d = Data(*w);
  d.column = DATA_MakeColumn(start.offset, start.offset, true, start.access, format);
  d.formatGiven = format.word != 0 ? 1 : 0;
  d.base = start;
  d.first = start;
  d.end = end;
  d.range = range ? 1 : 0;
  d.track = g_pending.track;
  d.layout = RecordLayout{};
  d.layout.marks = DATA_PendingMarks() ? DATA_PendingMarks() : DATA_BreakpointMarks();
  d.layout.markMask = DATA_PendingMarkMask();
  d.reevaluate = variable ? 1 : 0;
  std::memcpy(d.addressText.data(), text.data(), text.size());
  d.addressText[text.size()] = 0;
  if (d.track && given) {
    d.tracked = start;
    d.centre = 1;
  } else if (d.track && EMU_Selection().lastValid) {
    d.tracked = EMU_Selection().last;
    d.centre = 1;
  }
  w->draw = &DATA_DrawViewWindow;
  w->update = &TrackView;
  w->scroll = &ScrollView;
  w->elementCommand = &ViewEvent;
  w->statusPainter = &DATA_RecordStatusPainter;
  w->helpKey = "emu:d.v";
  w->localTables[0] = EMU_AddressPopupMenu;
  MENU_RegisterTableBlock(EMU_AddressPopupMenu, "EMU:DATA");
  WIN_Open();
  return 1;
}

int DATA_DrawViewWindow(WindowRecord& w) {
  ViewWindowData& d = Data(w);
  if (d.reevaluate && !d.scrolled && !Reevaluate(d)) {
    EMU_ShowLastMessage();
    w.redraw |= kRedrawFull;
    return -1;
  }
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int y0 = c.firstLine;
  const int visible = std::clamp(c.lastLine - y0 + 1, 0, kRecordLineMax);
  d.visible = visible;
  const std::uint32_t size = d.column.size;
  if (d.centre && d.track) {
    // The tracked address in the middle of the page (0 when that would wrap).
    const std::uint32_t back = size * static_cast<std::uint32_t>(visible / 2);
    const AccessWord e = d.first.access & kAccessE;
    d.first = d.tracked;
    d.first.access = (d.first.access & ~kAccessE) | e;
    d.first.offset = d.tracked.offset >= back ? d.tracked.offset - back : 0;
    d.centre = 0;
  }
  // The elements of the page; in range mode those up to the range end.
  std::uint32_t count = static_cast<std::uint32_t>(visible);
  if (d.range) {
    const std::uint64_t left =
        d.first.offset > d.end.offset ? 0 : (static_cast<std::uint64_t>(d.end.offset) - d.first.offset) / size + 1;
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  }
  // Elements past the top of the space are not shown.
  count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, (0x100000000ull - d.first.offset) / size));
  d.column.start = d.first.offset;
  d.column.access = d.first.access;
  d.map.Clear();
  DATA_DrawRecordHeader(d.layout);
  WIN_SelectArea(kAreaBody);
  const int drawn = DATA_DrawRecordColumn(d.layout, d.column, d.first, count, y0, y0, d.map);
  if (drawn == 0) return 1;
  if (drawn < 0) {
    w.redraw |= kRedrawFull;
    return -1;
  }
  DATA_FinishRecordLines(d.layout, d.map, y0);
  w.contentWidth = DATA_RecordContentWidth(d.layout);
  WIN_SetAttribute(kAttrBody);
  for (int line = static_cast<int>(count); line < visible; ++line) {
    WIN_GoTo(0, y0 + line);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_SetAttribute(kAttrPlain);
  return 1;
}

bool DATA_ViewLineAddress(WindowRecord& w, int line, AddressValue* address) {
  if (w.draw != &DATA_DrawViewWindow) return false;
  const RecordLine* l = Data(w).map.At(line);
  if (!l) return false;
  *address = l->address;
  return true;
}
