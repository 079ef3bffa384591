// Disassembly list windows: the commands and options, SETUP.DIS, the set-up
// of a window, the location history and the window's menu actions.  The
// passes that draw and scroll a window are in dislistdraw.cpp.
#include "views/dislist.h"
#include "trace/cts/ctscachelist.h"
#include "trace/cts/ctsservice.h"
#include "trace/stat/covlist.h"
#include "trace/stat/istatview.h"
#include "views/cacheview.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "views/apu.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "tools/store.h"
#include "core/host/fmt.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"

namespace {

// Keeps one module-wide state, g_list, and turns list commands into windows that afterwards live
// on their own copy of it. A command row packs its variant into a number that DIS_CmdList unpacks
// for DIS_OpenListWindow. There the option handlers leave their choices in the pending part of
// g_list, and these are moved into the window's DisListState with the column widths and display
// switches of the setup. The order matters: pending choices and option validity are reset before
// parsing, and the window is defined only after all arguments are accepted. The location history
// is a ring in the same state, filled by DIS_RecordLocation once DIS_NoteNewLocation has raised a
// flag.
struct PendingOptions {
  int track = 0;
  int orderOption = -1;
  int ignoreSymbols = 0;
};

// All module state sits in this one struct so that DisListReset can restore it with a single
// assignment. A field added here takes part in the reset through its default initialiser.
struct DisListModule {
  DisSetup setup;
  PendingOptions pending;
  DisLocation history[kDisHistory];
  int historyIndex = 0;
  bool newLocation = false;
  std::uint8_t stepTrace = 0;
};
DisListModule g_list;
void DisListReset() { g_list = DisListModule{}; }
// This object hands DisListReset to the reset registration, so nothing in this file calls the
// function directly.
KvnResetRegistration g_disListReset(DisListReset);

constexpr std::uint32_t kAddressFlags = 0xB300;  // address or simple range, options, may be absent
// Bit in a row's flags that MarkInvalidOptions sets for options the current command must not
// accept.
constexpr std::uint32_t kOptionInvalid = 0x40;

// These four adapters give the formatters the one signature of DisNumberFormatter. The unsigned
// ones reinterpret the 32 bits: -1 becomes 4294967295 in DecUnsigned but stays -1 in DecSigned.
int HexUnsigned(char* buffer, std::int32_t value) { return FMT_HexPrefixed(buffer, static_cast<std::uint32_t>(value)); }
int HexSigned(char* buffer, std::int32_t value) { return FMT_SignedHexPrefixed(buffer, value); }
int DecUnsigned(char* buffer, std::int32_t value) { return FMT_Dec(buffer, static_cast<std::uint32_t>(value)); }
int DecSigned(char* buffer, std::int32_t value) { return FMT_SignedDec(buffer, value); }

// ---- Option handlers -------------------------------------------------------------------------

int OptTrack(std::uintptr_t) {
  // Handlers only ever switch a choice on, so DIS_OpenListWindow has to clear the pending options
  // before each parse.
  g_list.pending.track = 1;
  return 1;
}
int OptOrder(std::uintptr_t value) {
  // The row value is the order itself, 0 for TOrder and 1 for SOrder. If both are given, the later
  // one overwrites the earlier; -1 remains when neither is given.
  g_list.pending.orderOption = static_cast<int>(value);
  return 1;
}
int OptIgnoreSymbols(std::uintptr_t) {
  g_list.pending.ignoreSymbols = 1;
  return 1;
}
int OptSearchFlag(std::uintptr_t value) {
  // The search flags bypass the pending options, which is why DIS_OpenListWindow clears them
  // separately with DIS_ClearGrepOptions.
  DIS_SetGrepOption(static_cast<std::uint32_t>(value));
  return 1;
}

// Fills one option row in the field order of CommandEntry; the value is what the handler receives
// as its argument.
#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}

}  // namespace

// Rows 0..7: the validity of each is set per command before parsing.
CommandEntry DIS_ListOptionTable[] = {
    OPT("M", "MARK", "  Mark   ", 0, &DATA_MarkOption),
    OPT("T", "TRACK", "  Track  ", 0, &OptTrack),
    OPT("TO", "TORDER", " TOrder  ", 0, &OptOrder),
    OPT("SO", "SORDER", " SOrder  ", 1, &OptOrder),
    OPT("IS", "IGNORESYMBOLS", "IgnoreSymbols", 0, &OptIgnoreSymbols),
    // The columns of the trace analysis: coverage and instruction statistics.
    OPT("COV", "COVERAGE", "COVerage ", 0, &COV_OptCoverageColumn),
    OPT("ISTAT", nullptr, "  ISTAT  ", 0, &ISTAT_SelectFlagColumn),
    OPT("F", "FLAG", "  Flag   ", 0, &DATA_FlagOption),
    // The source search only.
    OPT("W", "WORD", "  Word   ", kSourceSearchWord, &OptSearchFlag),
    OPT("C", "CASE", "  Case   ", kSourceSearchCase, &OptSearchFlag),
    // The cache columns.
    OPT("ICACHE", nullptr, " ICACHE  ", 0, &CACHE_MarksOption),
    OPT("DCACHE", nullptr, " DCACHE  ", 1, &CACHE_MarksOption),
    OPT("L2CACHE", nullptr, " L2CACHE ", 2, &CACHE_MarksOption),
    // The cache hit columns of the context tracking's cache model.
    OPT("ICACHEHITS", nullptr, "ICacheHits", 0, &CTS_OptCacheHits),
    OPT("DCACHEHITS", nullptr, "DCacheHits", 1, &CTS_OptCacheHits),
    OPT("L2CACHEHITS", nullptr, "L2CacheHits", 2, &CTS_OptCacheHits),
    OPT("L3CACHEHITS", nullptr, "L3CacheHits", 3, &CTS_OptCacheHits),
    // The access column of the context tracking.
    OPT("CTS", nullptr, "   CTS   ", 0, &CTS_OptDataCtsColumn),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

#undef OPT

// Hands out the live values by reference, so a write through it affects windows opened later; an
// open window has its own column widths and options.
DisSetup& DIS_Setup() { return g_list.setup; }

// Signedness picks one formatter of each base, then the hex switch decides which base comes first.
// With the default setup, signed and hex, primary is HexSigned and secondary is DecSigned; with
// hex at 0 the two swap places.
ListDisplayOptions DIS_CurrentDisplayOptions() {
  const DisSetup& s = g_list.setup;
  ListDisplayOptions o{};
  o.isSigned = s.isSigned;
  DisNumberFormatter hex = s.isSigned ? &HexSigned : &HexUnsigned;
  DisNumberFormatter dec = s.isSigned ? &DecSigned : &DecUnsigned;
  o.primary = s.hex ? hex : dec;
  o.secondary = s.hex ? dec : hex;
  o.absolute = s.absolute;
  return o;
}

DisListState& DIS_ListState(WindowRecord& window) { return window.PrivateAs<DisListState>(); }

// ---- SETUP.DIS and SETUP.StepTrace ----------------------------------------------------------------

namespace {

constexpr CommandEntry kKeyEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
// The values 0 to 5 are the case numbers of the switch in DIS_CmdSetupDis, so rows and cases must
// be changed together.
CommandEntry g_disKeywords[] = {
    {kCmdKeyword, "A", "ABSOLUT", " Absolut ", 0, nullptr, nullptr},
    {kCmdKeyword, "Y", "SYMBOL", " sYmbol  ", 1, nullptr, nullptr},
    {kCmdKeyword, "S", "SIGNED", " Signed  ", 2, nullptr, nullptr},
    {kCmdKeyword, "U", "UNSIGNED", "Unsigned ", 3, nullptr, nullptr},
    {kCmdKeyword, "H", "HEX", "   Hex   ", 4, nullptr, nullptr},
    {kCmdKeyword, "D", "DECIMAL", " Decimal ", 5, nullptr, nullptr},
    kKeyEnd,
};

// One optional value in [low, high]; out of range raises the parser's error
// (values parsed before it are already set).
void SetupValue(const char* label, int low, int high, int& target) {
  // An omitted value leaves the target as it was, which lets a command change only some of the
  // settings.
  if (CBF_ValueArg(label) == static_cast<int>(kParEmpty)) return;
  const std::uint64_t v = CBF_ArgResult().value;
  // The limits are compared as signed 64-bit values, so a negative input fails the lower limit
  // instead of passing as a huge number, and nothing is cut to int before the check.
  const auto sv = static_cast<std::int64_t>(v);
  if (sv < low) CBF_ErrValueTooSmall();
  if (sv > high) CBF_ErrValueTooLarge();
  // The target is written only while the command really executes; otherwise the argument is just
  // parsed and checked.
  if (CBF_Executing()) target = static_cast<int>(sv);
}

}  // namespace

int DIS_CmdSetupDis(std::uintptr_t) {
  DisSetup& s = g_list.setup;
  SetupValue(" <code>  ", 0, 16, s.code);
  SetupValue(" <label> ", 0, 32, s.label);
  SetupValue(" <mnemo> ", 5, 50, s.mnemonic);
  SetupValue("<comment>", 10, 100, s.comment);
  SetupValue(" <head>  ", 0, 50, s.head);
  SetupValue("<bottom> ", 0, 50, s.bottom);
  // The keywords work on a copy, and the three switches reach the setup only after CBF_EndOfArgs
  // has accepted the rest of the line. Within a pair the last keyword wins: "Hex Decimal" ends
  // with hex at 0.
  DisSetup keys = s;
  while (CBF_TryKeyword(g_disKeywords)) {
    switch (CBF_FoundEntry()->value) {
      case 0: keys.absolute = 1; break;
      case 1: keys.absolute = 0; break;
      case 2: keys.isSigned = 1; break;
      case 3: keys.isSigned = 0; break;
      case 4: keys.hex = 1; break;
      default: keys.hex = 0; break;
    }
  }
  CBF_EndOfArgs();
  s.absolute = keys.absolute;
  s.isSigned = keys.isSigned;
  s.hex = keys.hex;
  return 1;
}

int DIS_CmdSetupStepTrace(std::uintptr_t) {
  // The lambda reads the switch each time it is called, so the first call reports the old state
  // and the second the state after the argument was read.
  const auto show = [] {
    std::string text = "show stepping trace in list window";
    text += g_list.stepTrace ? " ON" : " OFF";
    WIN_Info(text);
  };
  show();
  CBF_LastOnOff(&g_list.stepTrace);
  show();
  return 1;
}

bool DIS_StepTrace() { return g_list.stepTrace != 0; }

int DIS_StoreSetup(std::uintptr_t) {
  const DisSetup& s = g_list.setup;
  std::string line = "SETUP.DIS";
  char number[24];
  // The order must match the order in which DIS_CmdSetupDis reads its values. The default setup
  // gives "SETUP.DIS 4. 10. 25. 60. 20. 40. Absolut Signed Hex".
  for (const int v : {s.code, s.label, s.mnemonic, s.comment, s.head, s.bottom}) {
    const int n = FMT_SignedDec(number, v);
    line += ' ';
    line.append(number, static_cast<std::size_t>(n));
    line += '.';
  }
  // One keyword of each pair is written in either case, so replaying the line sets all three
  // switches whatever their state was.
  line += s.absolute ? " Absolut" : " sYmbol";
  line += s.isSigned ? " Signed" : " Unsigned";
  line += s.hex ? " Hex" : " Decimal";
  COM_StoreLine(line.c_str());
  COM_StoreOnOff("SETUP.StepTrace", g_list.stepTrace);
  COM_StoreNewline();
  return 1;
}

// ---- Opening a window ------------------------------------------------------------------------------

namespace {

// The rows are shared by all list commands and keep their flags between them, so the bit is first
// cleared everywhere and then set for the current kind. The row numbers are positions in
// DIS_ListOptionTable; inserting or moving a row there means changing them here. IgnoreSymbols
// stays valid for the ASM kind only.
void MarkInvalidOptions(int kind) {
  // Rows: 0 Mark, 1 Track, 2 TOrder, 3 SOrder, 4 IgnoreSymbols, 7 Flag,
  // 8 Word, 9 Case.
  for (int i : {0, 1, 2, 3, 4, 7, 8, 9}) DIS_ListOptionTable[i].flags &= ~kOptionInvalid;
  if (kind == kDisKindGrep) {
    for (int i = 1; i <= 3; ++i) DIS_ListOptionTable[i].flags |= kOptionInvalid;
  } else {
    for (int i : {8, 9}) DIS_ListOptionTable[i].flags |= kOptionInvalid;
  }
  if (kind != kDisKindAsm) DIS_ListOptionTable[4].flags |= kOptionInvalid;
}

// Zero and 0x3F100000 count as no explicit class, each with or without bit 31; every other value
// was chosen explicitly.
bool ExplicitClass(AccessWord a) {
  return a != 0 && a != 0x80000000u && a != 0x3F100000u && a != 0xBF100000u;
}

// The width is measured by formatting a default address rather than fixed as a constant; the text
// itself is dropped.
int AddressColumnWidth() {
  char text[32];
  return EMU_FormatAddressField(text, AddressValue{});
}

// The positions follow from leftWidth = flagWidth + address width + 3. With a flag width of 10 and
// an address width of 13, leftWidth is 26: the title starts in column 0, the address heading in
// column 12, and the single cell goes into column 25, directly behind the 13 address columns.
void PutLeftHeader(const DisListState& d) {
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 1);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(d.provider && d.provider->title ? d.provider->title : "");
  WIN_SetColumn(d.flagWidth + 2);
  WIN_PutString("addr/line");
  WIN_GoTo(d.leftWidth - 1, 1);
  WIN_PutCell(0xCC10);
  WIN_ClearToEol(kAttrHeader | ' ');
}

// Empty on purpose of its slot: DIS_OpenListWindow installs it as the status painter, and it
// paints nothing.
void ListStatusPainter() {}

// The title suffix: the name of the source file shown.
void ListTitle(WindowRecord& w) {
  const DisListState& d = DIS_ListState(w);
  // Without a shown source no suffix is added; a long file name is cut to 255 characters.
  if (d.shownSource) WIN_PutTextView(" " + SYM_SourceFileName(d.shownSource).substr(0, 255));
}

}  // namespace

// The row value carries kind, code kind and the follow flag in its three low bytes. For 0x10001
// the kind is 1, the code kind 0 and the follow flag 1; the kind is then replaced by the one for
// the current debug mode, so with mode 2 the window opens as HLL.
int DIS_CmdList(std::uintptr_t value) {
  const int kind = static_cast<int>(value & 0xFF);
  const int codeKind = static_cast<int>((value >> 8) & 0xFF);
  const int follows = static_cast<int>((value >> 16) & 0xFF);
  int k = kind;
  if (follows) {
    const std::uint32_t mode = EMU_DeviceState().debugMode & 3;
    k = mode == 1 ? kDisKindMix : mode == 2 ? kDisKindHll : kDisKindAsm;
  }
  return DIS_OpenListWindow(0, k, codeKind, follows);
}

int DIS_OpenListWindow(int apu, int kind, int codeKind, int followsDebugMode) {
  g_list.pending = PendingOptions{};
  DATA_ResetPendingMarks();
  // A window that follows the debug mode is checked as an ASM list, so IgnoreSymbols is accepted
  // whatever kind the mode gives at this moment.
  MarkInvalidOptions(followsDebugMode ? kDisKindAsm : kind);
  DIS_ClearGrepOptions();
  CBF_SkipBlanks();
  const bool grep = kind == kDisKindGrep;
  if (grep) DIS_ReadGrepArguments();
  // The parse positions around the address argument are kept so that its source text can be stored
  // in the window. For a source search both are equal and the text stays empty.
  const std::size_t textStart = CBF_ParseCursor();
  const int argKind = grep ? 0 : CBF_GetAddressArgument(kAddressFlags);
  const std::size_t textEnd = grep ? textStart : CBF_ParseCursor();
  const ParserResult& r = PAR_Result();
  bool given = false;
  bool range = false;
  AddressValue start{};
  AddressValue end{};
  if (argKind == static_cast<int>(kParAddress)) {
    start = end = EMU_ResultAddress();
    given = true;
  } else if (argKind == static_cast<int>(kParAddressRange)) {
    start = EMU_ResultAddress(0);
    end = EMU_ResultAddress(1);
    given = range = true;
  }
  // A missing class is filled in before scaling, and the end of a range inherits the class of its
  // start. A single address takes the scaled start as its end, so it is not scaled as a range end.
  if (apu && given) {
    // APU addresses are in the units of their space.
    if (start.access == 0) start.access = kApuProgram;
    if (end.access == 0) end.access = start.access;
    start = APU_ScaleAddress(start);
    end = range ? APU_ScaleRangeEnd(end) : start;
  }
  std::string text(CBF_ParseText() + textStart, textEnd - textStart);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // The limit includes the terminating zero: 255 characters still fit into the 256 bytes of the
  // argument field.
  if (text.size() >= kDisArgumentMax) {
    // The stored text is evaluated again later: a cut text would name
    // another address.
    CBF_SetParseCursor(textStart);
    CBF_ErrValueTooLarge();
  }
  const int reevaluate = given && r.s_variable ? 1 : 0;
  CBF_Options(DIS_ListOptionTable);
  CBF_EndOfArgs();
  // From here on only this copy of the handlers' results is used.
  const PendingOptions o = g_list.pending;
  // Marks requested by an option take precedence; without them the default columns depend on
  // whether the list shows APU code.
  const MarksColumn* provider =
      DATA_PendingMarks() ? DATA_PendingMarks() : (apu ? APU_Marks() : DATA_BreakpointMarks());
  const std::uint32_t markMask = DATA_PendingMarkMask();

  const int flagWidth = provider->width > 0 ? provider->width : 10;
  const int left = flagWidth + AddressColumnWidth() + 3;
  // A search window gets its DisGrepState directly behind the DisListState in the same private
  // data, hence the larger size. The private data starts zero-filled, so fields not assigned below
  // are 0.
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | (grep ? kDefElements : 0), left, 2, left, 1,
                               sizeof(DisListState) + (grep ? sizeof(DisGrepState) : 0));
  if (!w) return 0;
  DisListState& d = DIS_ListState(*w);
  d.kind = kind;
  d.codeKind = codeKind;
  d.followsDebugMode = followsDebugMode;
  d.apu = apu;
  d.provider = provider;
  d.flagWidth = flagWidth;
  d.markMask = markMask;
  d.leftWidth = left;
  const DisSetup& s = g_list.setup;
  // A code width of 0 removes the column entirely instead of leaving the two extra cells; the
  // default 4 gives 10 cells.
  d.columns[0] = s.code ? 2 * s.code + 2 : 0;
  d.columns[1] = s.label;
  d.columns[2] = s.mnemonic;
  d.columns[3] = s.comment + 2;
  d.columns[4] = -1;
  d.options = DIS_CurrentDisplayOptions();
  d.ignoreSymbols = static_cast<std::uint8_t>(o.ignoreSymbols);
  d.range = range ? 1 : 0;
  d.rangeStart = start.offset;
  d.rangeEnd = end.offset;
  // The class is saved before EMU_ResolveProgramAccess may change the start address: givenAccess
  // and explicitClass describe what was entered, while topAccess takes the resolved class.
  AccessWord access = start.access;
  if (given && !apu) EMU_ResolveProgramAccess(&start);
  d.givenAccess = access;
  d.explicitClass = given && ExplicitClass(access) ? 1 : 0;
  d.topAccess = given ? start.access : (apu ? kApuProgram : EMU_CoreState().programAccessDefault);
  std::memcpy(d.argument, text.c_str(), text.size() + 1);
  // A tracked address is evaluated again on every pass even if it contains no variable.
  d.reevaluate = reevaluate || (o.track && given) ? 1 : 0;
  if (o.track) {
    // Head and bottom margin together take up the whole window, which leaves the tracked line no
    // room to move away from the middle.
    d.headPercent = 50;
    d.bottomPercent = 50;
    if (given) {
      d.trackingMode = 1;
      d.tracked = start;
      d.hasTracked = 1;
    } else {
      d.trackingMode = 3;
      // The tracked program address (before any was set: address 0 in the
      // list's own class).
      const TrackAddress& t = EMU_CoreState().trackProgram;
      d.tracked = t.address;
      if (d.tracked.access == 0) d.tracked.access = d.topAccess;
      d.hasTracked = 1;
      d.repositionRequest = 1;
    }
  } else {
    d.headPercent = s.head;
    d.bottomPercent = s.bottom;
    // Without Track, a given address makes a fixed list and no address makes one that follows the
    // program counter.
    d.trackingMode = given ? 0 : 2;
  }
  d.orderOption = o.orderOption;
  // An explicit order option wins; otherwise only HLL lists start in source order.
  d.sourceOrder = o.orderOption >= 0 ? o.orderOption : (kind == kDisKindHll ? 1 : 0);
  d.topAddress = given ? start.offset : 0;
  d.topLineKind = -1;
  d.topLinePosition = -1;
  d.barLine = -1;
  d.previousKind = kind;
  d.needHeader = 1;
  // Zero-filled entries would look valid, since 0 is a real address, a real line kind and a real
  // table index. Each entry is therefore set to its "none" values before the first draw.
  for (DisLine& line : d.lines) {
    line = DisLine{};
    line.offset = kDisNoAddress;
    line.lineKind = -1;
    line.linePosition = -1;
    line.foldNext = -1;
  }
  // The first entry carries the top position: a source line for an HLL list, an instruction for
  // the other kinds.
  d.lines[0].offset = d.topAddress;
  d.lines[0].access = d.topAccess;
  d.lines[0].lineKind = kind == kDisKindHll ? 1 : 0;

  w->draw = &DIS_DrawListWindow;
  w->update = &DIS_ListWindowUpdate;
  w->scroll = &DIS_ListScrollHandler;
  w->elementCommand = &DIS_ListWindowEvent;
  w->statusPainter = &ListStatusPainter;
  w->titleHandler = &ListTitle;
  w->helpKey = kHelpKeyListWindow;
  w->localTables[0] = EMU_AddressPopupMenu;
  w->localTables[1] = DIS_ListWindowMenu;
  w->geometry.shownLeft = static_cast<std::int16_t>(left);
  int width = 0;
  // Only the four real columns are added, not the -1 that ends the array. The default setup gives
  // 10 + 10 + 25 + 62 = 107.
  for (int i = 0; i < 4; ++i) width += d.columns[i];
  w->contentWidth = width;
  // Runs after the common fields and handlers are filled in, so the search set-up starts from a
  // complete list window.
  if (grep) DIS_SetUpGrepWindow(*w);
  PutLeftHeader(d);
  WIN_Open();
  return 1;
}

// ---- Location history ---------------------------------------------------------------------------

void DIS_NoteNewLocation() { g_list.newLocation = true; }

// Does nothing until DIS_NoteNewLocation has raised the flag, and then stores one entry however
// often the flag was raised. The index names the slot to write next, which is also the oldest
// entry once the ring is full; after slot 4 it returns to 0.
void DIS_RecordLocation() {
  if (!g_list.newLocation) return;
  g_list.newLocation = false;
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  DisLocation& e = g_list.history[g_list.historyIndex];
  e.kind = (EMU_DeviceState().debugMode & 3) == 2 ? 2u : 1u;
  e.address = AddressValue{regs[kRegWordPc], EMU_CoreState().programAccessDefault};
  g_list.historyIndex = (g_list.historyIndex + 1) % kDisHistory;
}

// Empties the ring but leaves a raised newLocation flag alone, so the next DIS_RecordLocation
// still stores its entry.
void DIS_ClearLocationHistory() {
  for (DisLocation& e : g_list.history) e = DisLocation{};
  g_list.historyIndex = 0;
}

// The entries are in storage order, not by age; DIS_LocationIndex is needed to find the oldest.
const DisLocation* DIS_LocationHistory() { return g_list.history; }
int DIS_LocationIndex() { return g_list.historyIndex; }

// Compares offsets only, not the access class. With the index at 2 and the address in slots 3 and
// 1, the loop meets slot 3 at i = 1 and slot 1 at i = 4, and returns 4.
int DIS_HistoryAge(std::uint32_t address) {
  int age = -1;
  // From the oldest (the entry at the index) to the newest: the newest match wins.
  for (int i = 0; i < kDisHistory; ++i) {
    const DisLocation& e = g_list.history[(g_list.historyIndex + i) % kDisHistory];
    // Unused entries have kind 0 and are skipped; otherwise their zero offset would match address
    // 0.
    if (e.kind != 0 && e.address.offset == address) age = i;
  }
  return age;
}

// ---- Menu actions ---------------------------------------------------------------------------------

std::string DIS_AssembleHereText(const AddressValue& address, bool modify) {
  char buffer[64];
  const int n = EMU_FormatAddress(buffer, &address);
  // A negative result is taken as an empty text, since as a size it would become a huge length.
  std::string text(buffer, static_cast<std::size_t>(std::max(n, 0)));
  text += ' ';
  if (!modify) return text;
  // Reading starts at the 4-byte boundary at or below the address. For offset 0x1006 the base is
  // 0x1004, and decoding starts 2 bytes into the buffer, with 18 of the 20 bytes left.
  const AddressValue base{address.offset & ~3u, address.access};
  std::uint8_t bytes[20];
  // If the memory can't be read, "Modify here" falls back to the text of "Assemble here", the
  // address alone.
  if (EMU_ReadMemoryForDisplay(base, bytes, sizeof bytes) != 1) return text;
  char plain[150];
  char symbolic[4];
  DecodedInstruction out;
  // The symbolic output gets a span of length 0 because only the plain text goes into the command
  // line.
  DIS_FormatInstruction(address, bytes + (address.offset - base.offset), 0, std::span<char>(plain, sizeof plain),
                        std::span<char>(symbolic, 0), 0, out);
  // The reported length is limited to the buffer, so the append can't read past its 150 bytes.
  text.append(plain, std::min<std::size_t>(out.textLength, sizeof plain));
  return text;
}

// The menu row passes 0 to assemble and 1 to modify. Without a selection the action ends quietly
// with 1, as it does after opening the command.
int DIS_AssembleHere(std::uintptr_t modify) {
  const SelectedAddress& s = EMU_Selection();
  if (s.state == kSelNone) return 1;
  const std::string text = DIS_AssembleHereText(s.address, modify != 0);
  CBF_ExecuteIn("D.A ", text.c_str(), static_cast<int>(text.size()));
  return 1;
}

// ---- Button bars -----------------------------------------------------------------------------------

#define BUTTON(command, label) {kCmdCommand, command, nullptr, label, 0, nullptr, nullptr}
// Every bar ends with the source browser's button and the "Find:" field.
#define BAR_END                                                                  \
  BUTTON("sYmbol.Browse.Source", "[:symbols]Browse"),                            \
      {kCmdKeyword, nullptr, nullptr, "Find:", 2, nullptr, nullptr},             \
  {                                                                              \
    0, nullptr, nullptr, nullptr, 0, nullptr, nullptr                            \
  }

CommandEntry DIS_ListButtonsNormal[] = {
    BUTTON("S", "[:step]Step"),  BUTTON("S.O", "[:stepover]Over"), BUTTON("G.N", "[:gonext]Next"),
    BUTTON("G.R", "[:goret]Return"), BUTTON("G.U", "[:goup]Up"),   BUTTON("G", "[:go]Go"),
    BUTTON("B", "[:break]Break"), BUTTON("M", "[:mode]Mode"),      BAR_END,
};

// The commands are those of the normal bar; only the icon names differ, marking an upper stack
// frame.
CommandEntry DIS_ListButtonsFrame[] = {
    BUTTON("S", "[:stepx]Step"),  BUTTON("S.O", "[:stepoverx]Over"), BUTTON("G.N", "[:gonextx]Next"),
    BUTTON("G.R", "[:goretx]Return"), BUTTON("G.U", "[:goupx]Up"),   BUTTON("G", "[:gox]Go"),
    BUTTON("B", "[:breakx]Break"), BUTTON("M", "[:modex]Mode"),      BAR_END,
};

CommandEntry DIS_ListButtonsTrace[] = {
    BUTTON("S", "[:step]Step"),  BUTTON("S.O", "[:stepover]Over"), BUTTON("G.N", "[:gonext]Next"),
    BUTTON("G.R", "[:goret]Return"), BUTTON("G.U", "[:goup]Up"),   BUTTON("G", "[:go]Go"),
    BUTTON("B", "[:off]Off"), BUTTON("M", "[:mode]Mode"),          BAR_END,
};

// Adds the three backward commands and has no plain Go button.
CommandEntry DIS_ListButtonsBackStep[] = {
    BUTTON("S", "[:step]Step"),          BUTTON("S.O", "[:stepover]Over"),    BUTTON("G.N", "[:gonext]Next"),
    BUTTON("G.R", "[:goret]Return"),     BUTTON("G.U", "[:goup]Up"),          BUTTON("S.B", "[:stepback]Step"),
    BUTTON("S.BO", "[:stepoverback]Over"), BUTTON("G.BE", "[:goentryback]Entry"), BUTTON("B", "[:off]Off"),
    BUTTON("M", "[:mode]Mode"),          BAR_END,
};

#undef BAR_END
#undef BUTTON

// The tests are in order of priority: back-stepping hides both other states, and a trace view
// hides the upper frame. With backStepping and upperFrame both true the result is the back-step
// bar.
CommandEntry* DIS_ListButtonBar(bool backStepping, bool fromTrace, bool upperFrame) {
  if (backStepping) return DIS_ListButtonsBackStep;
  if (fromTrace) return DIS_ListButtonsTrace;
  if (upperFrame) return DIS_ListButtonsFrame;
  return DIS_ListButtonsNormal;
}

// Each row starts out hidden, and its value is the argument of its handler. Both "Go Till There"
// rows pass 1 and differ only in their icon, so they run the same action.
CommandEntry DIS_ListWindowMenu[] = {
    {kPopupItem | kPopupHidden, nullptr, nullptr, "[:gobacktillc]Go Back Till There", 2, &DIS_GoOrListThere, nullptr},
    {kPopupItem | kPopupHidden, nullptr, nullptr, "[:gotillc]Go Till There", 1, &DIS_GoOrListThere, nullptr},
    {kPopupItem | kPopupHidden, nullptr, nullptr, "[:gotill]Go Till There", 1, &DIS_GoOrListThere, nullptr},
    {kPopupItem | kPopupHidden, nullptr, nullptr, "[:ilist]List There", 0, &DIS_GoOrListThere, nullptr},
    {kPopupItem | kPopupHidden, nullptr, nullptr, "Assemble here ...", 0, &DIS_AssembleHere, nullptr},
    {kPopupItem | kPopupHidden, nullptr, nullptr, "Modify here ...", 1, &DIS_AssembleHere, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
