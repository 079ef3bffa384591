// The element bands above the bodies of the TABle, CHAIN and Watch
// windows: the index fields and the buttons that move to the first and the
// last element, the Compress box, the Scan choice and the resume counts,
// and the Watch window's field and buttons.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "views/varsel.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

enum HeaderElement : std::uint32_t {
  kHeadIndex,
  kHeadToFirst,
  kHeadToEnd,
  kHeadFind,
  kHeadSeparator,
  kHeadCompress,
  kHeadResume,
  kHeadScanLabel,
  kHeadScanFull,
  kHeadScanPartial,
  kHeadScanAuto,
  kHeadWatchText,
  kHeadSymbols,
  kHeadWatch,
  kHeadView,
  kHeadRemoveAll,
};

constexpr CommandEntry Label(const char* text) { return {kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }
const CommandEntry kLabelIndex = Label("");
const CommandEntry kLabelToFirst = Label("[:FULLUP3D]");
const CommandEntry kLabelToEnd = Label("[:FULLDOWN3D]");
const CommandEntry kLabelFind = Label("[:FIND]Find...");
const CommandEntry kLabelSeparator = Label("");
const CommandEntry kLabelCompress = Label("Compress");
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
constexpr std::uint32_t kFieldSlot = 255;

int CopyOut(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::copy_n(text.data(), n, args.buffer);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

int HeaderValue(const ElementEntry& e, ElementValueArgs& args);

ElementEntry Entry(int window, HeaderElement what, const CommandEntry* label, int kind, int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = &HeaderValue;
  e.valueWord = kind == kField ? kFieldSlot : kind == kRadio ? 1 : 0;
  e.entry = label;
  e.text = label->label;
  e.number = window;
  e.reserved = what;
  return e;
}

// The text of the index field: "0x" and hex digits when it was typed in
// hex, else signed decimal; empty without an index.
std::string IndexText(const VarWindow& v) {
  if (v.firstIndex == -1) return {};
  char text[16] = {};
  if (v.indexRadix == 16) {
    text[0] = '0';
    text[1] = 'x';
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

int HeaderValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(e.number);
  VarWindow* v = w ? VAR_WindowOf(w) : nullptr;
  if (!v) return 0;
  const auto what = static_cast<HeaderElement>(e.reserved);
  switch (args.call) {
    case ElementCall::Query:
      return what == kHeadCompress || what == kHeadScanFull || what == kHeadScanPartial || what == kHeadScanAuto ? 1
                                                                                                               : 0;
    case ElementCall::State:
      switch (what) {
        case kHeadCompress: return v->compress ? 1 : 0;
        case kHeadScanFull: return v->scanMode == kVarScanFull ? 1 : 0;
        case kHeadScanPartial: return v->scanMode == kVarScanPartial ? 1 : 0;
        case kHeadScanAuto: return v->scanMode == kVarScanAuto ? 1 : 0;
        default: return 0;
      }
    case ElementCall::Text:
      switch (what) {
        case kHeadIndex: return CopyOut(args, IndexText(*v));
        case kHeadResume: return CopyOut(args, v->resumeIndex > 0 ? std::to_string(v->resumeIndex) : std::string());
        case kHeadWatchText: return CopyOut(args, WatchText(*v));
        default: return CopyOut(args, e.entry ? e.entry->label : "");
      }
    case ElementCall::Command: {
      const std::string_view text = args.text ? args.text : "";
      switch (what) {
        case kHeadIndex:
          if (v->kind == kVarKindChain || v->kind == kVarKindFixedChain) VAR_ChainIndexField(*w, text);
          else VAR_TableIndexField(*w, text);
          break;
        case kHeadToFirst:
          if (v->kind == kVarKindChain || v->kind == kVarKindFixedChain) VAR_ChainGoTo(*w, 0);
          else VAR_TableToFirst(*w);
          break;
        case kHeadToEnd:
          if (v->kind == kVarKindChain || v->kind == kVarKindFixedChain) VAR_ChainToEnd(*w);
          else VAR_TableToEnd(*w);
          break;
        case kHeadCompress:
          v->compress = !v->compress;
          VAR_ResetChainState(*v);
          break;
        case kHeadScanFull:
        case kHeadScanPartial:
        case kHeadScanAuto:
          v->scanMode = what == kHeadScanFull ? kVarScanFull : what == kHeadScanAuto ? kVarScanAuto : kVarScanPartial;
          v->fullChain = v->scanMode == kVarScanFull ? 1 : 0;
          break;
        case kHeadWatchText: WatchText(*v).assign(text.substr(0, kFieldSlot)); break;
        case kHeadWatch:
        case kHeadView: {
          if (WatchText(*v).empty()) break;
          const std::string command = (what == kHeadWatch ? "Var.AddWatch " : "Var.View ") + WatchText(*v);
          WIN_SetCurrent(w);
          WIN_ExecWindowCommand(command.c_str());
          break;
        }
        case kHeadRemoveAll: VAR_RemoveAllWatches(*w); break;
        default: return 0;  // Find..., [:symbols]: not yet
      }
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
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::int64_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n, radix);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return false;
  if (negative) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return false;
  value = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace

void VAR_PutHeaderElements(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  std::vector<ElementEntry>& list = v->header;
  list.clear();
  const int n = w.number;
  switch (v->kind) {
    case kVarKindTable:
    case kVarKindFixedTable:
      list.push_back(Entry(n, kHeadIndex, &kLabelIndex, kField, 0, 10));
      list.push_back(Entry(n, kHeadToFirst, &kLabelToFirst, kButton, 10, 3));
      list.push_back(Entry(n, kHeadToEnd, &kLabelToEnd, kButton, 13, 3));
      list.push_back(Entry(n, kHeadFind, &kLabelFind, kButton, 16, 10));
      list.push_back(Entry(n, kHeadSeparator, &kLabelSeparator, kFrame, 26, 1));
      list.push_back(Entry(n, kHeadCompress, &kLabelCompress, kCheck, 27, 11));
      list.push_back(Entry(n, kHeadResume, &kLabelResume, kLabel, 38, 12));
      break;
    case kVarKindChain:
    case kVarKindFixedChain:
      list.push_back(Entry(n, kHeadIndex, &kLabelIndex, kField, 0, 10));
      list.push_back(Entry(n, kHeadToFirst, &kLabelToFirst, kButton, 10, 3));
      list.push_back(Entry(n, kHeadToEnd, &kLabelToEnd, kButton, 13, 3));
      list.push_back(Entry(n, kHeadFind, &kLabelFind, kButton, 16, 10));
      list.push_back(Entry(n, kHeadSeparator, &kLabelSeparator, kFrame, 26, 1));
      list.push_back(Entry(n, kHeadScanLabel, &kLabelScan, kLabel, 27, 6));
      list.push_back(Entry(n, kHeadScanFull, &kLabelFull, kRadio, 33, 7));
      list.push_back(Entry(n, kHeadScanPartial, &kLabelPartial, kRadio, 40, 10));
      list.push_back(Entry(n, kHeadScanAuto, &kLabelAuto, kRadio, 50, 7));
      list.push_back(Entry(n, kHeadResume, &kLabelResume, kLabel, 57, 12));
      break;
    case kVarKindWatch:
      list.push_back(Entry(n, kHeadWatchText, &kLabelIndex, kField, 0, 30));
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
  w.geometry.elements = list.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

std::string VAR_IndexFieldText(const VarWindow& window) { return IndexText(window); }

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
  v->firstIndex = -1;
  VAR_ScrollTableToIndex(w, 0);
  w.redraw |= kRedrawFull;
}

void VAR_TableToEnd(WindowRecord& w) {
  VAR_ScrollTableToIndex(w, INT32_MAX);
  w.redraw |= kRedrawFull;
}

void VAR_ChainIndexField(WindowRecord& w, std::string_view text) {
  VarWindow* v = VAR_WindowOf(&w);
  if (!v) return;
  std::int32_t n = 0;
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
  if (VAR_Selection().markerPart == v) VAR_Selection() = Selection{};
  w.contentHeight = 0;
  w.geometry.scrollLine = 0;
  w.redraw |= kRedrawFull;
}
