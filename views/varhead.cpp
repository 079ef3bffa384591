// The element bands above the bodies of the TABle, CHAIN and Watch
// windows: the index fields and the buttons that move to the first and the
// last element, the Compress box, the Scan choice and the resume counts,
// and the Watch window's field and buttons.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "tools/hist.h"
#include "views/datamem.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "views/varsvc.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winsel.h"

namespace {

using HeaderElement = VarBandElement;
// Several of these names serve more than one element. kHeadCompress also marks the Track box, and
// the Watch band has two kHeadSeparator entries, so the name alone does not single out one entry
// of a band.
constexpr HeaderElement kHeadIndex = kVarBandIndex, kHeadToFirst = kVarBandToFirst, kHeadToEnd = kVarBandToEnd,
                        kHeadFind = kVarBandFind, kHeadSeparator = kVarBandSeparator, kHeadCompress = kVarBandCheck,
                        kHeadResume = kVarBandCount, kHeadScanLabel = kVarBandScanLabel,
                        kHeadScanFull = kVarBandScanFull, kHeadScanPartial = kVarBandScanPartial,
                        kHeadScanAuto = kVarBandScanAuto, kHeadWatchText = kVarBandWatchText,
                        kHeadSymbols = kVarBandSymbols, kHeadWatch = kVarBandWatch, kHeadView = kVarBandView,
                        kHeadRemoveAll = kVarBandRemoveAll;

// Makes a row that carries only a label, with no command behind it. The rows are constants at
// namespace scope because the elements keep pointers to them and to their texts.
constexpr CommandEntry Label(const char* text) { return {kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }
const CommandEntry kLabelIndex = Label("");
const CommandEntry kLabelToFirst = Label("[:FULLUP3D]");
const CommandEntry kLabelToEnd = Label("[:FULLDOWN3D]");
const CommandEntry kLabelFind = Label("[:FIND]Find...");
const CommandEntry kLabelSeparator = Label("");
const CommandEntry kLabelCompress = Label("Compress");
const CommandEntry kLabelTrack = Label("Track");
const CommandEntry kLabelResume = Label("");
const CommandEntry kLabelScan = Label("Scan:");
const CommandEntry kLabelFull = Label("Full");
const CommandEntry kLabelPartial = Label("Partial");
const CommandEntry kLabelAuto = Label("Auto");
const CommandEntry kLabelSymbols = Label("[:symbols]");
const CommandEntry kLabelWatch = Label("[:varwatchex]Watch");
const CommandEntry kLabelView = Label("[:varviewex]View");
const CommandEntry kLabelRemoveAll = Label("[:removeall]");

// Element kinds: label, check box, radio button, button, frame (the
// separator), text field.
constexpr int kLabel = 0, kCheck = 1, kRadio = 2, kButton = 3, kFrame = 4, kField = 5;
// A field whose drop-down offers a list of texts (on X it also takes the keyboard
// in a band above a text pane, where a plain field does not).
constexpr int kFieldWithList = 36;
// Marks an element as a field in its value word, and is also the most characters the Watch field
// takes from typed text.
constexpr std::uint32_t kFieldSlot = 255;

// Cuts the text to the buffer and ends it with a zero. It returns the characters copied, not the
// length wanted: "0x1F" into a capacity of 4 gives "0x1" and 3. Without a buffer nothing is
// written and the result is 0.
int CopyOut(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::copy_n(text.data(), n, args.buffer);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

// Declared ahead of its body because Entry takes it as the default callback.
int HeaderValue(const ElementEntry& e, ElementValueArgs& args);

// Builds one enabled element in row 0 of the band. The end column is exclusive: column 16 with
// width 10 ends at 26, where the next element may start. Widths in the callers must add up this
// way, or elements overlap.
ElementEntry Entry(int window, HeaderElement what, const CommandEntry* label, int kind, int column, int width,
                   ElementValueFn value = &HeaderValue) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = value;
  e.valueWord = kind == kField || kind == kFieldWithList ? kFieldSlot : kind == kRadio ? 1 : 0;
  e.entry = label;
  // Starts out as the label; the Watch field later replaces it with the text of its drop-down
  // list.
  e.text = label->label;
  // The window is kept by number, not by pointer, so that HeaderValue looks it up anew at each
  // call and can tell when it is gone.
  e.number = window;
  e.reserved = what;
  return e;
}

// The text of the index field: "0x" and hex digits when it was typed in
// hex, else signed decimal; empty without an index.
std::string IndexText(const VarWindow& v) {
  // -1 is the mark for "no index", as stored by VAR_TableToFirst and VAR_ChainScanMode.
  if (v.firstIndex == -1) return {};
  char text[16] = {};
  if (v.indexRadix == 16) {
    text[0] = '0';
    text[1] = 'x';
    // The cast shows a negative index as its 32-bit pattern, so -2 gives 0xFFFFFFFE. Upper case is
    // applied only behind the prefix, which keeps the "x" small: 31 gives 0x1F.
    const auto r = std::to_chars(text + 2, text + sizeof text, static_cast<std::uint32_t>(v.firstIndex), 16);
    std::transform(text + 2, r.ptr, text + 2, [](char c) { return static_cast<char>(std::toupper(c)); });
    return std::string(text, r.ptr);
  }
  const auto r = std::to_chars(text, text + sizeof text, v.firstIndex);
  return std::string(text, r.ptr);
}

// The current Watch window's text field.
std::string& WatchText(VarWindow& v) { return v.headerText; }

void Redraw(WindowRecord& w) { w.redraw |= kRedrawFull; }

// The one callback behind the elements of the Table, Chain and Watch bands. The element's reserved
// word says which one is meant and args.call says what is asked: whether it has a state, the
// state, its text, or to carry out its command. A window that is gone or holds no variable data
// answers 0.
int HeaderValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(e.number);
  VarWindow* v = w ? VAR_WindowOf(w) : nullptr;
  if (!v) return 0;
  const auto what = static_cast<HeaderElement>(e.reserved);
  switch (args.call) {
    case ElementCall::Query:
      // Only the check box and the three radio buttons have an on/off state to ask for.
      return what == kHeadCompress || what == kHeadScanFull || what == kHeadScanPartial || what == kHeadScanAuto ? 1
                                                                                                               : 0;
    case ElementCall::State:
      switch (what) {
        case kHeadCompress: return v->compress ? 1 : 0;
        // The three radio buttons compare the same field with their own mode, so at most one of
        // them is on.
        case kHeadScanFull: return v->fullChain == kVarScanFull ? 1 : 0;
        case kHeadScanPartial: return v->fullChain == kVarScanPartial ? 1 : 0;
        case kHeadScanAuto: return v->fullChain == kVarScanAuto ? 1 : 0;
        default: return 0;
      }
    case ElementCall::Text:
      switch (what) {
        case kHeadIndex: return CopyOut(args, IndexText(*v));
        // The count is shown only while it is above 0; otherwise the label stays blank.
        case kHeadResume: return CopyOut(args, v->resumeIndex > 0 ? std::to_string(v->resumeIndex) : std::string());
        case kHeadWatchText: return CopyOut(args, WatchText(*v));
        default: return CopyOut(args, e.entry ? e.entry->label : "");
      }
    case ElementCall::Command: {
      const std::string_view text = args.text ? args.text : "";
      switch (what) {
        case kHeadIndex:
          // The index field and the move and find buttons are shared by both kinds of list, so the
          // window kind decides which set of functions carries them out.
          if (v->kind == kVarKindChain || v->kind == kVarKindFixedChain) VAR_ChainIndexField(*w, text);
          else VAR_TableIndexField(*w, text);
          break;
        case kHeadToFirst:
          if (v->kind == kVarKindChain || v->kind == kVarKindFixedChain) VAR_ChainToFirst(*w);
          else VAR_TableToFirst(*w);
          break;
        case kHeadToEnd:
          if (v->kind == kVarKindChain || v->kind == kVarKindFixedChain) VAR_ChainToEnd(*w);
          else VAR_TableToEnd(*w);
          break;
        case kHeadCompress:
          v->compress = !v->compress;
          // The chain state is dropped after the switch, so the next pass does not go on from
          // positions kept under the other setting.
          VAR_ResetChainState(*v);
          break;
        case kHeadScanFull: VAR_ChainScanMode(*w, kVarScanFull); break;
        case kHeadScanPartial: VAR_ChainScanMode(*w, kVarScanPartial); break;
        case kHeadScanAuto: VAR_ChainScanMode(*w, kVarScanAuto); break;
        case kHeadFind:
          if (v->kind == kVarKindChain || v->kind == kVarKindFixedChain) VAR_ChainFindButton(*w);
          else VAR_TableFindButton(*w);
          break;
        // Typing only stores the text; nothing is evaluated until Watch or View is pressed.
        case kHeadWatchText: WatchText(*v).assign(text.substr(0, kFieldSlot)); break;
        case kHeadWatch: VAR_WatchAddButton(*w); break;
        case kHeadView: VAR_WatchViewButton(*w); break;
        case kHeadSymbols: VAR_WatchBrowseButton(*w); break;
        case kHeadRemoveAll: VAR_RemoveAllWatches(*w); break;
        // Labels and separators have no command and leave without a redraw.
        default: return 0;
      }
      // Also reached when an index field refused its text, so the field is drawn again from the
      // stored index in place of what was typed.
      Redraw(*w);
      return 0;
    }
    default: return 0;
  }
}

// Parses an index as typed: decimal, or hex after "0x"; the radix used
// in *radix (also when the text is no number).  True when the whole text
// was a number in the range of an index.
bool ParseIndex(std::string_view text, std::int32_t& value, int& radix) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // The sign is taken off before the "0x" prefix is looked for, since std::from_chars accepts
  // neither "+" nor a prefix. " -0x10 " is trimmed, noted as negative, read as hex 10 and becomes
  // -16.
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Set before the first way out, so the caller's radix changes even when the text is refused;
  // value is written only on success.
  radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  // Read in 64 bits so that the range is checked after the sign is applied: 2147483648 is refused,
  // but -2147483648 is accepted.
  std::int64_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n, radix);
  // Comparing the end pointer refuses trailing characters, as in "12abc".
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return false;
  if (negative) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return false;
  value = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace

// Appends the band common to tables and chains, columns 0 to 26, then either the scan choice or a
// check box from column 27. With chain set, check is ignored; with neither, only the common part
// remains. The callback is a parameter so that other windows can use the same band with their own
// state.
void VAR_PutListBand(std::vector<ElementEntry>& list, int n, bool chain, const char* check, ElementValueFn value) {
  list.push_back(Entry(n, kHeadIndex, &kLabelIndex, kField, 0, 10, value));
  list.push_back(Entry(n, kHeadToFirst, &kLabelToFirst, kButton, 10, 3, value));
  list.push_back(Entry(n, kHeadToEnd, &kLabelToEnd, kButton, 13, 3, value));
  list.push_back(Entry(n, kHeadFind, &kLabelFind, kButton, 16, 10, value));
  list.push_back(Entry(n, kHeadSeparator, &kLabelSeparator, kFrame, 26, 1, value));
  if (chain) {
    list.push_back(Entry(n, kHeadScanLabel, &kLabelScan, kLabel, 27, 6, value));
    list.push_back(Entry(n, kHeadScanFull, &kLabelFull, kRadio, 33, 7, value));
    list.push_back(Entry(n, kHeadScanPartial, &kLabelPartial, kRadio, 40, 10, value));
    list.push_back(Entry(n, kHeadScanAuto, &kLabelAuto, kRadio, 50, 7, value));
    list.push_back(Entry(n, kHeadResume, &kLabelResume, kLabel, 57, 12, value));
  } else if (check) {
    // A check text other than these two gives a box without a label. Whatever the label, the box
    // reports as kHeadCompress, so the callback must know which setting it stands for.
    const CommandEntry* label = std::string_view(check) == "Compress" ? &kLabelCompress
                                : std::string_view(check) == "Track"  ? &kLabelTrack
                                                                      : &kLabelSeparator;
    list.push_back(Entry(n, kHeadCompress, label, kCheck, 27, 11, value));
    list.push_back(Entry(n, kHeadResume, &kLabelResume, kLabel, 38, 12, value));
  }
  // An empty entry closes the list. A caller that wants to add more elements has to take it off
  // first, as VAR_PutHeaderElements does.
  list.push_back(ElementEntry{});
}

bool VAR_ParseIndexText(std::string_view text, std::int32_t& value, int& radix) {
  return ParseIndex(text, value, radix);
}

// Rebuilds the band from nothing for the window's kind and hands it to the window geometry. Kinds
// without a band here leave with an empty list and do not touch the geometry.
void VAR_PutHeaderElements(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  std::vector<ElementEntry>& list = v->header;
  list.clear();
  const int n = w.number;
  switch (v->kind) {
    case kVarKindTable:
    case kVarKindFixedTable:
      VAR_PutListBand(list, n, false, "Compress", &HeaderValue);
      // The closing entry comes off here because one is added below for all kinds.
      list.pop_back();
      break;
    case kVarKindChain:
    case kVarKindFixedChain:
      VAR_PutListBand(list, n, true, nullptr, &HeaderValue);
      list.pop_back();
      break;
    case kVarKindWatch:
      list.push_back(Entry(n, kHeadWatchText, &kLabelIndex, kFieldWithList, 0, 30));
      // The expanded list is stored in the window because the element keeps only a pointer into
      // it. It must be assigned before c_str() is taken.
      v->watchList = VAR_ExpandCommandTemplate();
      list.back().text = v->watchList.c_str();
      list.push_back(Entry(n, kHeadSymbols, &kLabelSymbols, kButton, 30, 3));
      list.push_back(Entry(n, kHeadSeparator, &kLabelSeparator, kFrame, 33, 1));
      list.push_back(Entry(n, kHeadWatch, &kLabelWatch, kButton, 34, 9));
      list.push_back(Entry(n, kHeadView, &kLabelView, kButton, 43, 8));
      list.push_back(Entry(n, kHeadSeparator, &kLabelSeparator, kFrame, 51, 1));
      list.push_back(Entry(n, kHeadRemoveAll, &kLabelRemoveAll, kButton, 52, 3));
      break;
    default: return;
  }
  list.push_back(ElementEntry{});
  // The geometry gets a bare pointer into the vector, so this comes after the last push_back; an
  // entry added later could move the storage and leave the pointer dangling.
  w.geometry.elements = list.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

std::string VAR_IndexFieldText(const VarWindow& window) { return IndexText(window); }

// Brings the drop-down texts of the Watch field up to date without rebuilding the band. An
// unchanged list returns early and keeps the old pointer.
void VAR_RefreshWatchList(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v || v->kind != kVarKindWatch) return;
  std::string list = VAR_ExpandCommandTemplate();
  if (list == v->watchList) return;
  v->watchList = std::move(list);
  // The assignment above may have released the old characters, so the element that pointed at them
  // must be pointed at the new ones before it is used again.
  for (ElementEntry& e : v->header)
    if (e.enable && e.reserved == kHeadWatchText) e.text = v->watchList.c_str();
}

// Goes to a typed table index. Refused text leaves index and scroll position alone, but the radix
// may have changed: with index 31, typing "0xZZ" makes the field show 0x1F.
void VAR_TableIndexField(WindowRecord& w, std::string_view text) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  std::int32_t n = 0;
  const bool number = ParseIndex(text, n, v->indexRadix);
  if (!number) return;
  v->firstIndex = n;
  VAR_ScrollTableToIndex(w, n);
  w.redraw |= kRedrawFull;
}

void VAR_TableToFirst(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  // Clears the index field, although the table is scrolled to element 0.
  v->firstIndex = -1;
  VAR_ScrollTableToIndex(w, 0);
  w.redraw |= kRedrawFull;
}

void VAR_TableToEnd(WindowRecord& w) {
  // The largest index stands for the end; the index kept for the field is not changed here.
  VAR_ScrollTableToIndex(w, INT32_MAX);
  w.redraw |= kRedrawFull;
}

void VAR_ChainIndexField(WindowRecord& w, std::string_view text) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  std::int32_t n = 0;
  // Parsed before the reset, so a typing error does not lose the current place in the chain.
  if (!ParseIndex(text, n, v->indexRadix)) return;
  VAR_ResetChainState(*v);
  VAR_ChainGoTo(w, n);
  w.redraw |= kRedrawFull;
}

void VAR_ChainToEnd(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  VAR_ResetChainState(*v);
  VAR_ChainGoTo(w, INT32_MAX);
  w.redraw |= kRedrawFull;
}

void VAR_RemoveAllWatches(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  v->exprCount = 0;
  // The selection is global to all windows, so it is cleared only when it marks something in this
  // one; otherwise it would go on pointing at a watch that was removed.
  if (VAR_Selection().markerPart == v) VAR_Selection() = Selection{};
  w.contentHeight = 0;
  w.geometry.scrollLine = 0;
  w.redraw |= kRedrawFull;
  WIN_ClearInputFocus();
}

// ---- CHAIN controls ---------------------------------------------------------------------------------

namespace {
// Lines per element, taken from the first expression and used for the whole chain. At least 1,
// because VAR_ChainScanMode divides by it.
std::int32_t ElementLines(const VarWindow& v) {
  return v.exprCount > 0 && v.exprs[0] ? std::max(v.exprs[0]->shownLines, 1) : 1;
}
}  // namespace

// Returns to the head of the chain by setting the start index and start address together; they
// describe the same element and must not be changed singly. The scan mode stays as it is.
void VAR_ChainToFirst(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  w.geometry.scrollLine = 0;
  v->chainStartIndex = 0;
  v->firstIndex = -1;
  v->chainStartAddress = v->chainFirstAddress;
  v->userScrolled = false;
  w.redraw |= kRedrawFull;
}

// Changes the scan mode while keeping the visible place. Full and Auto count scroll lines from the
// first element of the chain, Partial from the element at chainStartIndex, so each change converts
// the scroll line between the two.
void VAR_ChainScanMode(WindowRecord& w, int mode) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  const std::int32_t lines = ElementLines(*v);
  const auto advance = [&] {
    const std::int64_t line = std::int64_t{w.geometry.scrollLine} + std::int64_t{v->chainStartIndex} * lines;
    w.geometry.scrollLine = static_cast<std::int32_t>(std::clamp<std::int64_t>(line, 0, kWinScrollMax));
  };
  switch (mode) {
    case kVarScanAuto:
      v->fullChain = kVarScanAuto;
      v->resumeIndex = 0;
      // Has to run before chainStartIndex is set to 0, since it reads it.
      advance();
      v->chainStartIndex = 0;
      v->chainStartAddress = v->chainFirstAddress;
      v->resumeAddress = v->chainFirstAddress;
      v->firstIndex = -1;
      v->userScrolled = true;
      break;
    case kVarScanPartial:
      v->fullChain = kVarScanPartial;
      // The chain starts at the first element the last pass drew.
      if (v->firstIndex > 0 && v->firstDrawnAddress != 0) {
        // For element 0, or when no address was recorded, the old start is kept.
        v->chainStartIndex = v->firstIndex;
        v->chainStartAddress = v->firstDrawnAddress;
      }
      v->resumeIndex = 0;
      v->firstIndex = -1;
      w.geometry.scrollLine = std::max(w.geometry.scrollLine, 0) % lines;
      v->userScrolled = true;
      break;
    case kVarScanFull:
      v->fullChain = kVarScanFull;
      advance();
      v->chainStartIndex = 0;
      v->chainStartAddress = v->chainFirstAddress;
      v->resumeIndex = 0;
      v->firstIndex = -1;
      v->userScrolled = false;
      break;
    // An unknown mode changes nothing and asks for no redraw.
    default: return;
  }
  v->firstDrawnKnown = false;
  w.redraw |= kRedrawFull;
}

// Builds the search command from the head of the chain and the link offset in hex; an offset of 8
// ends it in "0x8 ". The closing space separates whatever is appended.
std::string VAR_ChainFindCommand(const VarWindow& v) {
  char address[64];
  AddressValue first{v.chainFirstAddress, 0};
  EMU_ResolveDataAccess(&first);
  const int n = EMU_FormatAddress(address, &first);
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%X", static_cast<std::uint32_t>(v.linkOffset));
  // A negative length from the formatter is taken as an empty address, so the string constructor
  // never gets a huge size.
  return "D.CHAINFIND " + std::string(address, static_cast<std::size_t>(std::max(n, 0))) + " " + offset + " ";
}

void VAR_ChainFindButton(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  const std::string command = VAR_ChainFindCommand(*v);
  // The window is made current first, so the command runs with it as the current window.
  WIN_SetCurrent(&w);
  WIN_ExecWindowCommand(command.c_str());
}

void VAR_TableFindButton(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v || v->exprCount < 1 || !v->exprs[0] || !v->exprs[0]->context.pool) return;
  VarExpr& e = *v->exprs[0];
  AddressValue start{};
  std::int32_t size = 0;
  // Evaluation works on the global context and format, so both are switched to those of this
  // expression and put back below. HLL_Try turns a failed evaluation into false, so the restoring
  // lines run in that case too; do not return between the switch and the restore.
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = &e.context;
  VAR_UseWindowFormat(&e.format);
  const bool ok = HLL_Try([&] {
    HLL_ExprEval();
    size = HLL_ExprGetAddressRange(&start);
  });
  VAR_UseWindowFormat(nullptr);
  HLL_CurrentContext = saved;
  if (!ok || size <= 0) return;
  // The end address is inclusive: start 0x1000 with size 16 ends at 0x100F. The size check above
  // keeps the subtraction from going below the start.
  const AddressValue end{start.offset + static_cast<std::uint32_t>(size) - 1, start.access};
  DATA_OpenFindDialog(&start, end);
}

// ---- Watch controls ---------------------------------------------------------------------------------

std::string& VAR_WatchFieldText(WindowRecord& w) {
  // Stands in for windows without variable data, so that callers always get a valid reference. It
  // is emptied at each such call, so text written to it does not show up later.
  static std::string none;
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) {
    none.clear();
    return none;
  }
  return v->headerText;
}

namespace {

// Modula-2, Pascal, PL/M, Ada and CHILL assign with ":=".
constexpr std::uint32_t kPascalLike = 0xbc;

// Whether the text assigns: "=" outside backquoted parts that is no part
// of a comparison ("==", "!=", "<=", ">=", "=<", "=>"); ":=" in the
// languages that assign so.
bool IsAssignment(std::string_view t) {
  const bool pascal = (HLL_LanguageFlags() & kPascalLike) != 0;
  bool quoted = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '`') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (pascal) {
      // In these languages a plain "=" compares, so only ":=" counts: "a:=1" assigns, "a=1" does
      // not.
      if (c == ':' && i + 1 < t.size() && t[i + 1] == '=') return true;
      continue;
    }
    if (c != '=') continue;
    const char next = i + 1 < t.size() ? t[i + 1] : '\0';
    const char previous = i > 0 ? t[i - 1] : '\0';
    if (next == '=' || next == '<' || next == '>') {
      // Steps over the second character, or the second "=" of "==" would be looked at on its own
      // and could pass for an assignment.
      ++i;
      continue;
    }
    // Catches "!=", "<=" and ">=", where the comparison sign comes first. "x+=1" passes and counts
    // as an assignment.
    if (previous == '!' || previous == '<' || previous == '>') continue;
    return true;
  }
  return false;
}

// Empties the field, then runs the command in the window. The command must be a string of its own,
// not a reference to the field text, which is cleared first.
void RunFieldCommand(WindowRecord& w, const std::string& command) {
  VAR_WatchFieldText(w).clear();
  w.redraw |= kRedrawElements;
  WIN_SetCurrent(&w);
  WIN_ExecWindowCommand(command.c_str());
}

// Kept by number so that a window closed in the meantime is noticed. There is one for all Watch
// windows, so the latest browse decides where a choice goes.
int g_browseWatch = -1;  // the Watch window whose field a browse choice fills

}  // namespace

// An assignment is carried out, anything else is added as a watch: "x=5" gives "V %sp x=5", "x"
// gives "V.AW %sp x", and an empty text gives "V.AW %sp *".
std::string VAR_WatchAddCommand(std::string_view text) {
  if (IsAssignment(text)) return "V %sp " + std::string(text);
  return "V.AW %sp " + (text.empty() ? std::string("*") : std::string(text));
}

void VAR_WatchAddButton(WindowRecord& w) {
  // A copy is needed, since RunFieldCommand clears the field. Empty text is not entered into the
  // history.
  const std::string text = VAR_WatchFieldText(w);
  if (!text.empty()) HIST_Add(kHistListHll, text.c_str(), -1);
  RunFieldCommand(w, VAR_WatchAddCommand(text));
}

// Unlike the Watch button, this does not look for an assignment; the text goes to Var.View as
// typed.
void VAR_WatchViewButton(WindowRecord& w) {
  const std::string text = VAR_WatchFieldText(w);
  if (!text.empty()) HIST_Add(kHistListHll, text.c_str(), -1);
  RunFieldCommand(w, "Var.View %sp " + (text.empty() ? std::string("*") : text));
}

// Opens the symbol browser to fill the field. Text with "*" or "?" becomes the browser's pattern;
// other text is not passed on and the pattern is empty.
void VAR_WatchBrowseButton(WindowRecord& w) {
  const std::string& text = VAR_WatchFieldText(w);
  const bool pattern = text.find_first_of("*?") != std::string::npos;
  g_browseWatch = w.number;
  SYM_OpenBrowse(4, pattern ? text.c_str() : "", nullptr, [](const SymbolRecord* symbol) {
    WindowRecord* watch = WIN_ByNumber(g_browseWatch);
    // The choice may come without a symbol, after the window was closed, or when its number
    // belongs to a window of another type; the field is then left alone.
    if (!symbol || !watch || !VAR_WindowOf(watch)) return;
    char path[1024];
    const int n = SYM_FormatSymbolPath(path, sizeof path, symbol);
    // The chosen path replaces the whole field, including a pattern typed there, and is cut to the
    // same 255 characters as typed text. A negative length gives an empty field.
    VAR_WatchFieldText(*watch).assign(path, static_cast<std::size_t>(std::clamp(n, 0, 255)));
    watch->redraw |= kRedrawElements;
  });
}
