// Data.View: the command, its format prefix and options, and the window
// that shows one element of memory per line: marks column, address, the
// element's bytes, its value in the chosen format and the symbol there.
#include "views/dataview.h"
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
constexpr int kMarksColumns = 11;                 // ten characters and a blank
constexpr int kDataWidth = 13;                    // the bytes of an element
constexpr int kValueWidth = 17;
constexpr int kSymbolWidth = 40;
constexpr std::uint32_t kReadMax = 4096;          // one request per redraw
constexpr int kLineMap = 255;
constexpr std::size_t kTextMax = 256;

// Window events of the view (the window system's event numbers).
constexpr int kEvMenu = 1;
constexpr int kEvPress = 2;
constexpr int kEvRelease = 3;
constexpr int kEvDouble = 4;
constexpr int kEvClickSame = 101;
constexpr int kEvMenuUnfocused = 114;  // the context menu of a window without the input focus

struct ViewWindowData {
  AddressValue first;      // the element at the top
  AddressValue base;       // the address given (the range start)
  AddressValue end;        // the range end (range set)
  std::uint32_t format;    // kind and element size
  int order;               // -1 target, 0 big-endian, 1 little-endian
  int range;
  int track;
  int centre;              // centre on the tracked address in the next redraw
  AddressValue tracked;
  const MarksColumn* marks;
  std::uint32_t markMask;
  int reevaluate;          // the address text is evaluated before each redraw
  int scrolled;            // the user moved the window since
  int visible;
  int selected;            // an element was selected
  std::uint32_t selectedOffset;
  int lines;               // lines of the map
  std::array<std::uint32_t, kLineMap> lineAddress;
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

std::uint32_t Kind(std::uint32_t format) { return format & 0xFFF; }
std::uint32_t Size(std::uint32_t format) {
  const std::uint32_t s = (format >> 12) & 0xF;
  return s == 0 ? 1 : s;
}

// ---- The format prefix ---------------------------------------------------------------------

struct PrefixState {
  ViewFormat* format = nullptr;
  bool kindGiven = false;
};
PrefixState g_prefix;

int SetKind(std::uintptr_t value) {
  std::uint32_t& w = g_prefix.format->word;
  w = (w & 0xF000) | static_cast<std::uint32_t>(value);
  g_prefix.kindGiven = true;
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
    // Coverage and CTS marks come with the trace analysis; their rows are
    // refused until then.
    {kCmdOption | kCmdDisabled, "COV", "COVERAGE", "COVerage ", 0, nullptr, nullptr},
    {kCmdOption | kCmdDisabled, "CTS", nullptr, "   CTS   ", 0, nullptr, nullptr},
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

// ---- Values ---------------------------------------------------------------------------------

bool LittleEndian(const ViewWindowData& d) { return d.order < 0 ? EMU_IsLittleEndian() != 0 : d.order == 1; }

// The element's bytes as a number (size at most 8).
std::uint64_t ValueOf(const std::uint8_t* bytes, std::uint32_t size, bool little) {
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::uint8_t b = little ? bytes[size - 1 - i] : bytes[i];
    v = (v << 8) | b;
  }
  return v;
}

std::string Octal(std::uint64_t v, std::uint32_t size) {
  char text[32];
  if (size <= 4) {
    std::snprintf(text, sizeof text, "%llo", static_cast<unsigned long long>(v));
    return text;
  }
  // Wider values as groups of 1 and then 9 bits each, most significant first.
  std::string out;
  const int bits = static_cast<int>(size) * 8;
  int top = bits % 9 == 0 ? 9 : bits % 9;
  for (int shift = bits - top; shift >= 0; shift -= 9) {
    const std::uint64_t group = (v >> shift) & ((1u << (shift == bits - top ? top : 9)) - 1);
    std::snprintf(text, sizeof text, shift == bits - top ? "%llo" : "%03llo", static_cast<unsigned long long>(group));
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

// The value text of an element of one of the number kinds.
std::string ValueText(std::uint32_t kind, const std::uint8_t* bytes, std::uint32_t size, bool little) {
  const std::uint64_t v = ValueOf(bytes, size, little);
  char text[80];
  switch (kind) {
    case kViewAscii: {
      std::string out = "'";
      for (std::uint32_t i = 0; i < size; ++i) out += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
      return out + "'";
    }
    case kViewDecimal: {
      std::int64_t s = static_cast<std::int64_t>(v);
      if (size < 8 && size != 6) {
        const int shift = 64 - static_cast<int>(size) * 8;
        s = static_cast<std::int64_t>(v << shift) >> shift;
      }
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(s));
      return text;
    }
    case kViewDecimalU:
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
      return text;
    case kViewBinary: {
      std::string out;
      for (int bit = static_cast<int>(size) * 8 - 1; bit >= 0; --bit) out += (v >> bit) & 1 ? '1' : '0';
      return out;
    }
    case kViewOctal:
      return Octal(v, size);
    case kViewDump:
      return {};
    default:
      std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
      return text;
  }
}

// The text that stands for a byte the target did not give.
const char* StatusText(std::uint8_t status) {
  if (status == 16) return "BUSERR";
  if (status == 17) return "DTACKERR";
  return "???";
}

int AddressColumnWidth() {
  char text[32];
  return EMU_FormatAddressField(text, AddressValue{});
}

int ReadWithStatus(const AddressValue& address, std::uint32_t count, std::uint32_t size, std::uint8_t* bytes,
                   std::uint8_t* status) {
  int width = static_cast<int>(size);
  if (width != 1 && width != 2 && width != 4 && width != 8) width = 1;
  if (address.offset % static_cast<std::uint32_t>(width) || count % static_cast<std::uint32_t>(width)) width = 1;
  EmuMessage* m = EMU_BuildReadMessage(&address, count, width, 0);
  return EMU_ReadMemoryStatusMap(&address, count, m, bytes, status);
}

void DrawHeader(const ViewWindowData& d) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(d.marks ? d.marks->title : "");
  WIN_SetColumn(kMarksColumns);
  WIN_PutString("address");
  const int data = kMarksColumns + AddressColumnWidth() + 1;
  WIN_SetColumn(data);
  WIN_PutString(" data");
  WIN_SetColumn(data + kDataWidth);
  WIN_PutString("value");
  WIN_SetColumn(data + kDataWidth + kValueWidth);
  WIN_PutString("symbol");
  WIN_ClearToEol(kAttrHeader | ' ');
}

// Before each redraw: the tracked address, and memory read again when it
// may have changed.
void TrackView(WindowRecord& w) {
  ViewWindowData& d = Data(w);
  if (EMU_UpdateFlags() & (kUpdMemory | kUpdRan | kUpdRunning2)) w.redraw |= kRedrawPartial;
  if (!d.track) return;
  const SelectedAddress& s = EMU_Selection();
  AddressValue a;
  if (s.state != kSelNone && s.window != w.number) {
    a = s.address;
  } else if (s.state == kSelNone && s.lastValid) {
    a = s.last;
  } else {
    return;
  }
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
  const std::uint32_t size = Size(d.format);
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
  if (d.format == 0) EMU_ResolveDataAccess(&a);
  if (kind == static_cast<int>(kParAddressRange)) d.end = EMU_ResultAddress(1);
  d.base = a;
  d.first = a;
  return true;
}

// The line of the window under the pointer, or -1.
int PointedLine(WindowRecord& w) {
  const int line = WIN_Pointer().contentLine - w.geometry.scrollLine;
  const ViewWindowData& d = Data(w);
  return line >= 0 && line < d.lines ? line : -1;
}

void SelectLine(WindowRecord& w, int line) {
  ViewWindowData& d = Data(w);
  d.selected = 1;
  d.selectedOffset = d.lineAddress[static_cast<std::size_t>(line)];
  const AddressValue a{d.lineAddress[static_cast<std::size_t>(line)], d.first.access};
  EMU_SelectAddress(a, w.number);
  EMU_SetTrackDataAddress(&a);
}

// The D.S command of an element for editing in the command line.
int EditLine(WindowRecord& w, int line) {
  ViewWindowData& d = Data(w);
  const AddressValue a{d.lineAddress[static_cast<std::size_t>(line)], d.first.access};
  if (Kind(d.format) == kViewVar) return CBF_ExecuteIn("V ", "", -1);
  char address[64];
  const int n = EMU_FormatAddress(address, &a);
  std::string text(address, static_cast<std::size_t>(std::max(n, 0)));
  text += ' ';
  if (d.order == 0) text += "%BE ";
  if (d.order == 1) text += "%LE ";
  const std::uint32_t kind = Kind(d.format);
  if (kind != kViewAscii && kind != kViewDump) {
    static constexpr const char* kSizes[9] = {"", "%B ", "%W ", "%TB ", "%L ", "", "%TW ", "", "%Q "};
    text += kSizes[Size(d.format) <= 8 ? Size(d.format) : 0];
  }
  return CBF_ExecuteIn("D.S ", text.c_str(), -1);
}

// The value of the element under the pointer as the pointer's text: hex
// and decimal in the element's size and byte order.
void ShowTooltip(WindowRecord& w, int line) {
  ViewWindowData& d = Data(w);
  const std::uint32_t size = std::min<std::uint32_t>(Size(d.format), 8);
  const AddressValue a{d.lineAddress[static_cast<std::size_t>(line)], d.first.access};
  std::array<std::uint8_t, 8> bytes{};
  std::array<std::uint8_t, 8> status{};
  if (ReadWithStatus(a, size, size, bytes.data(), status.data()) != 1) return;
  for (std::uint32_t i = 0; i < size; ++i)
    if (status[i] != 1) return;
  const std::uint64_t v = ValueOf(bytes.data(), size, LittleEndian(d));
  char text[64];
  std::snprintf(text, sizeof text, "0x%llX (%llu.)", static_cast<unsigned long long>(v), static_cast<unsigned long long>(v));
  const WinPointer& p = WIN_Pointer();
  WIN_SetPending(w, text, 0, p.contentColumn, p.contentLine, p.contentColumn, p.contentLine);
}

int ViewEvent(WindowRecord& w, int code) {
  const int line = PointedLine(w);
  switch (code) {
    case kEvMenu:
    case kEvMenuUnfocused:
      // The menu is for the line under the pointer at the press.
      if (line >= 0) SelectLine(w, line);
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvPress:
      if (line < 0) return 0;
      SelectLine(w, line);
      return 1;
    case kEvRelease:
      if (line < 0) return 0;
      ShowTooltip(w, line);
      return 1;
    case kEvClickSame: {
      // A click in the breakpoint marks column of a memory line.
      const int column = WIN_Pointer().column;
      if (line < 0 || column < 0 || column >= kMarksColumns - 1) return 0;
      SelectLine(w, line);
      return EMU_SelectionBreakpointCommand(column);
    }
    case kEvDouble:
      if (line < 0) return 0;
      WIN_ClearPending();
      return EditLine(w, line);
    default:
      return 0;
  }
}

// The status text of the selected line: its address and the symbol there.
void ViewStatusPainter() {
  WindowRecord* w = WIN_FocusWindow();
  if (!w || w->draw != &DATA_DrawViewWindow) return;
  const ViewWindowData& d = Data(*w);
  if (!d.selected) return;
  const AddressValue a{d.selectedOffset, d.first.access};
  EMU_PrintAddress(a);
  char symbol[256];
  const int n = SYM_CopySymbolName(symbol, a, a.offset, -1, 200);
  if (n > 0) {
    WIN_PutString("  ");
    WIN_PutText(symbol, n);
  }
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
  CBF_Keyword(g_firstRows);
  // A kind may be followed by a size, a size by a byte order (each after a
  // full stop).
  if (g_prefix.kindGiven) CBF_SubKeyword(g_sizeRows);
  CBF_SubKeyword(g_orderRows);
  return 1;
}

void DATA_ItemValueFormat(int lock) {
  ViewFormat format;
  if (DATA_ParseFormatPrefix(format, lock != 0)) EMU_CoreState().dataFormatWord = format.word;
}

int DATA_ViewCommand(std::uintptr_t) {
  g_pending = PendingView{};
  DATA_ResetPendingMarks();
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
  d.format = format.word == 0 ? kViewDefaultFormat : format.word;
  d.order = format.order;
  d.base = start;
  d.first = start;
  d.end = end;
  d.range = range ? 1 : 0;
  d.track = g_pending.track;
  d.marks = DATA_PendingMarks() ? DATA_PendingMarks() : DATA_BreakpointMarks();
  d.markMask = DATA_PendingMarkMask();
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
  w->statusPainter = &ViewStatusPainter;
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
  const int visible = std::clamp(c.lastLine - y0 + 1, 0, kLineMap);
  d.visible = visible;
  const std::uint32_t size = Size(d.format);
  const std::uint32_t kind = Kind(d.format);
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
    const std::uint64_t left = d.first.offset > d.end.offset ? 0 : (static_cast<std::uint64_t>(d.end.offset) - d.first.offset) / size + 1;
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  }
  const std::uint64_t bytes64 = static_cast<std::uint64_t>(count) * size;
  if (bytes64 > kReadMax) {
    WIN_ShowNotice("too large");
    return 1;
  }
  const std::uint32_t total = static_cast<std::uint32_t>(bytes64);
  std::vector<std::uint8_t> bytes(total), status(total, 0);
  if (total > 0 && ReadWithStatus(d.first, total, size, bytes.data(), status.data()) != 1) {
    EMU_ShowLastMessage();
    w.redraw |= kRedrawFull;
    return -1;
  }
  std::vector<std::uint32_t> flags(total, 0);
  const MarksColumn* marks = d.marks ? d.marks : DATA_BreakpointMarks();
  if (total > 0 && (!marks->fetch || !marks->fetch(d.first, total, flags.data(), -1)))
    std::fill(flags.begin(), flags.end(), 0u);

  DrawHeader(d);
  WIN_SelectArea(kAreaBody);
  const bool little = LittleEndian(d);
  const int data = kMarksColumns + AddressColumnWidth() + 1;
  w.contentWidth = data + kDataWidth + kValueWidth + kSymbolWidth;
  d.lines = static_cast<int>(count);
  for (int line = 0; line < visible; ++line) {
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(kAttrBody);
    if (static_cast<std::uint32_t>(line) >= count) {
      WIN_ClearToEol(kAttrBody | ' ');
      continue;
    }
    const std::uint32_t index = static_cast<std::uint32_t>(line) * size;
    const AddressValue at{d.first.offset + index, d.first.access};
    d.lineAddress[static_cast<std::size_t>(line)] = at.offset;
    if (marks->print) {
      marks->print(at, flags.data() + index, size);
      WIN_SetAttribute(kAttrBody);
      WIN_PutChar(' ');
    }
    WIN_SetColumn(kMarksColumns);
    EMU_PrintAddress(at);
    // The element's bytes; a wider element is cut with the cut mark.
    WIN_SetColumn(data);
    const std::uint8_t* b = bytes.data() + index;
    const std::uint8_t* st = status.data() + index;
    const std::uint32_t shown = std::min<std::uint32_t>(size, kDataWidth / 3);
    bool readable = true;
    for (std::uint32_t i = 0; i < size; ++i) readable = readable && st[i] == 1;
    for (std::uint32_t i = 0; i < shown; ++i) {
      char cell[4];
      if (st[i] == 1) {
        std::snprintf(cell, sizeof cell, "%02X", b[i]);
      } else {
        std::strcpy(cell, "??");
      }
      WIN_PutChar(' ');
      WIN_PutString(cell);
    }
    if (shown < size) WIN_PutChar(0x1D);
    // The value.
    WIN_SetColumn(data + kDataWidth);
    if (!readable) {
      std::uint8_t bad = 1;
      for (std::uint32_t i = 0; i < size && bad == 1; ++i) bad = st[i];
      WIN_PutString(StatusText(bad));
    } else if (kind == kViewVar) {
      // The variable is read through an expression context of its own.
      const VarPrivateContext scope("");
      if (scope.ok()) VAR_PrintVariableAt(at, size);
    } else {
      WIN_PutString(ValueText(kind, b, size, little).c_str());
    }
    // The symbol of the address, or of the value for the symbol kind.
    WIN_SetColumn(data + kDataWidth + kValueWidth);
    WIN_SetAttribute(kAttrBody);
    if (kind == kViewSymbol && readable) {
      const AddressValue target{static_cast<std::uint32_t>(ValueOf(b, std::min<std::uint32_t>(size, 4), little)),
                                d.first.access};
      SYM_PrintAddressSymbol(target, kSymbolWidth);
    } else if (kind != kViewVar) {
      SYM_PrintAddressSymbol(at, kSymbolWidth);
    }
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_SetAttribute(kAttrPlain);
  return 1;
}

bool DATA_ViewLineAddress(WindowRecord& w, int line, AddressValue* address) {
  if (w.draw != &DATA_DrawViewWindow) return false;
  const ViewWindowData& d = Data(w);
  if (line < 0 || line >= d.lines) return false;
  *address = AddressValue{d.lineAddress[static_cast<std::size_t>(line)], d.first.access};
  return true;
}
