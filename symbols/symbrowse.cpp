// The symbol browsers and the commands that search symbols by pattern.
#include "symbols/symbrowse.h"
#include "symbols/symwin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emuaddr.h"
#include "core/toolsvc.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvTip = 3;
constexpr int kEvDouble = 4;
constexpr int kEvTrack = 100;
constexpr int kEvCopy = 107;
constexpr std::size_t kCopyMax = 4199;
constexpr int kEvBackspace = 264;
constexpr int kEvEnter = 269;
constexpr int kEvFirstCharacter = 289;
constexpr int kEvLastCharacter = 511;

// The path in front of a name (cut at its left end) and the kind column.
constexpr int kPathWidth = 16;
constexpr int kKindWidth = 14;

constexpr std::uint32_t kAttrPathNode = 0x2007E00;
constexpr std::uint32_t kAttrSymbol = 0x2000000;

// One browse window.
struct BrowseWindow {
  SymBrowseRequest request;
  std::string parts[kSymPathComponents];
  int count = 3;
  std::vector<const SymbolRecord*> results;
  std::uint32_t stamp = 0;
  std::string typeAhead;
  int selection = -1;
  int number = -1;
  std::vector<ElementEntry> controls;  // the header band (full browsers only)
  const SymbolRecord* current = nullptr;
  std::string selectionText;
  bool addressSelected = false;  // a static symbol's start is the selected address
  AddressValue address{};
};

// One type browse window.
struct TypeBrowseWindow {
  std::string pattern;
  int kind = 0;
  std::vector<const TypeRecord*> results;
  std::uint32_t stamp = 0;
  std::string typeAhead;
  int selection = -1;
  std::vector<ElementEntry> controls;
};

struct BrowseState {
  std::map<int, std::unique_ptr<BrowseWindow>> windows;  // by window number
  std::map<int, std::unique_ptr<TypeBrowseWindow>> typeWindows;
  int newest = -1;
  std::int32_t lastMatches = 0;
  SymDetailsHandler details = nullptr;
};
BrowseState g_browse;
void ResetBrowse() {
  g_browse.windows.clear();
  g_browse.typeWindows.clear();
  g_browse.newest = -1;
  g_browse.lastMatches = 0;
  // The details handler is registered at start-up and stays.
}
KvnResetRegistration g_browseReset(ResetBrowse);

// The pattern split into components; an empty pattern is "*".  -1 with the
// splitter's key for an invalid one.
int Split(const std::string& pattern, std::string (&parts)[kSymPathComponents]) {
  return SYM_SplitSymbolPath(pattern.empty() ? "*" : pattern.c_str(), parts);
}

// The search flags of a browse flag word.
std::uint32_t SearchFlags(std::uint32_t flags) {
  std::uint32_t f = flags & 0xFFE;
  if (flags & kBrowseSelection) f |= kSymMatchAnyKind;
  return f;
}

std::vector<const SymbolRecord*> Search(const std::string (&parts)[kSymPathComponents], int count,
                                        const std::string& typePattern, std::uint32_t flags) {
  std::vector<const SymbolRecord*> found(SYM_SearchListRowCount());
  const std::size_t n = SYM_FindMatchingSymbols(parts, count, found.data(), typePattern.c_str(),
                                                SearchFlags(flags), found.size());
  found.resize(n);
  return found;
}

// The kind text of the type column.
const char* KindText(const SymbolRecord* r) {
  switch (r->kind) {
    case kSymKindProgram: return "(program)";
    case kSymKindModule: return "(module)";
    case kSymKindFunction: return "(func)";
    case kSymKindLabel:
    case kSymKindAbsoluteLabel: return "(label)";
    case kSymKindVariable:
      if (r->flags & kSymFlagRegister) return "(register var)";
      if (r->flags & kSymFlagBased) return "(auto var)";
      return "(static var)";
    default: return "";
  }
}

bool PathNode(const BrowseWindow& b, const SymbolRecord* r) {
  if (r->kind == kSymKindProgram) return true;
  if (r->kind == kSymKindModule) return !(b.request.flags & kBrowseModules);
  return r->kind == kSymKindFunction && (b.request.flags & kBrowseVariables);
}

std::string ScopedPath(const SymbolRecord* r, bool sourceNames, int* last) {
  char text[kBrowsePatternMax + 1];
  int lastLength = 0;
  const int n = SYM_FormatScopedPath(text, sizeof text, r, &lastLength, sourceNames ? kSymPathSourceNames : 0);
  if (last) *last = lastLength;
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

// The path from the program down: "\\program\module\...\name".
std::string FullPath(const SymbolRecord* r) {
  const std::string scoped = ScopedPath(r, false, nullptr);
  if (scoped.compare(0, 2, "\\\\") == 0 || r->kind == kSymKindProgram) return scoped;
  const ProgramRecord* p = SYM_ProgramOf(r);
  if (!p) return scoped;
  std::string path = "\\\\";
  path.append(p->name, p->nameLength);
  if (scoped.empty() || scoped[0] != '\\') path += '\\';
  return path + scoped;
}

// The pattern as the window shows it.
std::string JoinedPattern(const BrowseWindow& b) {
  std::string text = "\\\\";
  for (int i = 0; i < b.count; ++i) {
    if (i) text += '\\';
    text += b.parts[i].empty() ? "*" : b.parts[i];
  }
  return text;
}

void SetPattern(BrowseWindow& b, const std::string& pattern) {
  b.request.pattern = pattern;
  if (Split(pattern, b.parts) < 0) Split("*", b.parts);
  // Every component in use: empty ones match anything.
  const std::uint32_t f = b.request.flags;
  b.count = (f & (kBrowseModules | kBrowseTwoLevels)) ? 2 : 3;
  if (b.count == 2 && !b.parts[2].empty()) {
    b.parts[1] = b.parts[2];
    b.parts[2].clear();
  }
  for (int i = b.count; i < kSymPathComponents; ++i)
    if (!b.parts[i].empty()) b.count = i + 1;
}

void Refilter(BrowseWindow& b) {
  b.results = Search(b.parts, b.count, b.request.typePattern, b.request.flags);
  b.stamp = SYM_SymbolGeneration();
  b.typeAhead.clear();
  b.selection = b.results.empty() ? -1 : std::min(b.selection, static_cast<int>(b.results.size()) - 1);
  g_browse.lastMatches = static_cast<std::int32_t>(b.results.size());
}

BrowseWindow* BrowseOf(const WindowRecord& w) {
  const auto at = g_browse.windows.find(w.number);
  return at == g_browse.windows.end() ? nullptr : at->second.get();
}

void CloseBrowse(WindowRecord& w) {
  g_browse.windows.erase(w.number);
  if (g_browse.newest == w.number) g_browse.newest = -1;
}

int DrawBrowse(WindowRecord& w) {
  BrowseWindow* b = BrowseOf(w);
  if (!b) return 1;
  if (b->stamp != SYM_SymbolGeneration()) Refilter(*b);
  const int typeWidth = std::max(SYM_DisplaySettings().typeWidth, 12);
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  const bool source = (b->request.flags & kBrowseSource) != 0;
  for (int i = 0; i < visible; ++i) {
    const int index = y0 + i;
    WIN_GoTo(0, index);
    WIN_SetAttribute(kAttrPlain);
    if (index >= static_cast<int>(b->results.size())) {
      WIN_ClearToEol(' ');
      continue;
    }
    const SymbolRecord* r = b->results[static_cast<std::size_t>(index)];
    int last = 0;
    const std::string path = ScopedPath(r, source, &last);
    const std::size_t cut = path.size() - std::min(path.size(), static_cast<std::size_t>(std::max(last, 0)));
    WIN_PrintFitted(path.substr(0, cut).c_str(), kPathWidth);
    WIN_PutChar(0x10);
    WIN_SetAttribute(PathNode(*b, r) ? kAttrPathNode : kAttrSymbol);
    WIN_PrintPadded(path.substr(cut).c_str(), typeWidth);
    WIN_SetAttribute(kAttrPlain);
    WIN_PutChar(' ');
    if (!PathNode(*b, r)) {
      WIN_PrintPadded(KindText(r), kKindWidth);
      WIN_PutChar(' ');
      if (r->end + 1 != r->start || r->kind != kSymKindModule) {
        char text[64];
        AddressValue at{r->start, r->access};
        const int n = EMU_FormatAddress(text, &at);
        WIN_PutText(text, std::max(n, 0));
      }
    }
    WIN_ClearToEol(' ');
    if (index == b->selection) WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index);
  }
  w.contentHeight = std::max<int>(1, static_cast<int>(b->results.size()));
  return 1;
}

// A double click or enter on a row.
void Choose(WindowRecord& w, BrowseWindow& b, const SymbolRecord* r) {
  const std::uint32_t f = b.request.flags;
  const bool fullBrowser = !(f & kBrowseSelection);
  const bool descends = fullBrowser && (r->kind == kSymKindProgram ||
                                        (r->kind == kSymKindModule && !(f & kBrowseModules)) ||
                                        (r->kind == kSymKindFunction && (f & kBrowseVariables)));
  if (descends && b.count < kSymPathComponents) {
    std::string name(r->name, r->nameLength);
    if (r->kind == kSymKindModule && (f & kBrowseSource)) {
      const auto* m = static_cast<const ModuleRecord*>(r);
      if (m->primarySource) name.assign(m->primarySource->name, m->primarySource->nameLength);
    }
    b.parts[b.count - 1] = name;
    b.parts[b.count] = "*";
    ++b.count;
    b.request.pattern = JoinedPattern(b);
    Refilter(b);
    w.redraw |= kRedrawFull;
    return;
  }
  WIN_ClearInputFocus();
  const int number = w.number;
  const bool close = b.request.closeAfterSelection;
  if (b.request.callback) {
    const SymBrowseCallback callback = b.request.callback;
    callback(r);
  } else {
    if (b.request.stopScript) ZEV_Halt();
    if (!b.request.commandLine.empty()) {
      std::string line = b.request.commandLine;
      const std::size_t from = std::min(b.request.position, line.size());
      std::size_t to = from;
      while (to < line.size() && line[to] != ' ' && line[to] != '\t') ++to;
      const std::string path = SYM_QuoteNameForCommand(FullPath(r));
      if (path.empty()) return;
      line.replace(from, to - from, path);
      if (line.size() > kCbfLineMax) {
        WIN_ShowError("#cbf_linetoolong");
        return;
      }
      WIN_Close(w);
      TOOL_Services().historyLogCommand(line.c_str());
      CBF_Execute(line.c_str());
      return;
    }
    if (!b.request.clickTemplate.empty()) {
      std::string line;
      const int question = SYM_SubstituteClickTemplate(line, b.request.clickTemplate, r);
      if (question < 0) {
        WIN_ShowError("#cbf_linetoolong");
        return;
      }
      if (b.request.clickTemplate.find('?') != std::string::npos)
        CBF_SetCommandLineText(line.c_str());
      else
        WIN_ExecWindowCommand(line.c_str());
    } else {
      // The symbol lists' view command: variables are shown, the rest listed.
      const std::string path = SYM_QuoteNameForCommand(FullPath(r));
      if (path.empty()) return;
      std::string line;
      if (r->kind == kSymKindVariable) {
        line = "Var.View " + path;
      } else {
        char text[64];
        AddressValue at{r->start, r->access};
        const int n = EMU_FormatAddress(text, &at);
        line = "Data.List " + std::string(text, static_cast<std::size_t>(std::max(n, 0)));
      }
      WIN_ExecWindowCommand(line.c_str());
    }
  }
  if (close)
    if (WindowRecord* still = WIN_ByNumber(number)) WIN_Close(*still);
}

// The first row whose display name starts with the typed prefix (case
// ignored) becomes selected; a prefix that matches nothing loses its last
// character.
template <class Name>
void TypeAhead(WindowRecord& w, std::string& prefix, int& selection, std::size_t rows, Name name) {
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  while (!prefix.empty()) {
    const std::string p = lower(prefix);
    for (std::size_t i = 0; i < rows; ++i) {
      const std::string n = lower(name(i));
      if (n.compare(0, p.size(), p) == 0) {
        selection = static_cast<int>(i);
        w.redraw |= kRedrawFull;
        return;
      }
    }
    prefix.pop_back();
  }
}

std::string DisplayName(const SymbolRecord* r) { return SYM_DisplayName(std::string_view(r->name, r->nameLength)); }

// The selection text of a record: its symbol path.
std::string SelectionText(const SymbolRecord* r) {
  if (!r) return {};
  char text[kBrowsePatternMax + 1];
  const int n = SYM_FormatSymbolPath(text, sizeof text, r);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

bool ModuleOrFunction(const SymbolRecord* r) {
  return r && (r->kind == kSymKindModule || r->kind == kSymKindFunction);
}

// ---- The context menu ---------------------------------------------------------------------------

int g_menuWindow = -1;      // the browse window whose menu was built last
int g_typeMenuWindow = -1;  // the same for the type browsers

int MenuRow(std::uintptr_t value);
CommandEntry g_browseMenu[] = {
    {kCmdTextItem, nullptr, nullptr, "[:symbols]View Details", 0, &MenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:newgroup]Create Group", 1, &MenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:var]View Variables", 2, &MenuRow, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void UpdateMenu(const BrowseWindow& b) {
  g_menuWindow = b.number;
  const bool enabled = ModuleOrFunction(b.current);
  for (int i = 1; i <= 2; ++i) {
    g_browseMenu[i].flags &= ~kCmdLocked;
    if (!enabled) g_browseMenu[i].flags |= kCmdLocked;
  }
}

int MenuRow(std::uintptr_t value) {
  const auto at = g_browse.windows.find(g_menuWindow);
  if (at == g_browse.windows.end()) return 0;
  const BrowseWindow& b = *at->second;
  WIN_ClearInputFocus();
  std::string line;
  switch (value) {
    case 0: return g_browse.details && b.current ? g_browse.details(kSymDetailsMenuCommand, b.selectionText) : 0;
    case 1: line = SYM_CreateGroupCommand(b.current, b.selectionText); break;
    case 2: line = SYM_ViewVariablesCommand(b.current); break;
    default: return 0;
  }
  if (line.empty()) return 0;
  return WIN_ExecWindowCommand(line.c_str());
}

// ---- The header controls ------------------------------------------------------------------------

CommandEntry kUpLabel{kCmdCommand, nullptr, nullptr, "[:BACKTREE]", 0, nullptr, nullptr};
CommandEntry kDownLabel{kCmdCommand, nullptr, nullptr, "[:DOWNTREE]", 0, nullptr, nullptr};
CommandEntry kSourceLabel{kCmdCommand, nullptr, nullptr, "Source", 0, nullptr, nullptr};

// Element kinds of the band: a field that takes the keys typed in the
// window, a button, a fixed text, a pull-down list and a check box.
constexpr std::uint32_t kKindField = 36;
constexpr std::uint32_t kKindButton = 3;
constexpr std::uint32_t kKindText = 37;
constexpr std::uint32_t kKindPullDown = 19;
constexpr std::uint32_t kKindCheck = 1;
constexpr std::uint32_t kFieldSlot = 255;

int CopyOut(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

// Every change: no input focus, no type-ahead, a new search.
void RefilterBrowse(WindowRecord& w, BrowseWindow& b) {
  WIN_ClearInputFocus();
  b.request.pattern = JoinedPattern(b);
  Refilter(b);
  b.current = nullptr;
  b.selectionText.clear();
  w.contentHeight = std::max<int>(1, static_cast<int>(b.results.size()));
  w.redraw |= kRedrawFull | kRedrawElements;
}

void BrowseUp(WindowRecord& w, BrowseWindow& b) {
  if (b.count <= 1) return;
  b.parts[--b.count].clear();
  const std::string parent = b.parts[b.count - 1];
  b.parts[b.count - 1] = "*";
  RefilterBrowse(w, b);
  // The level left is selected again.
  if (parent.empty() || parent == "*") return;
  b.typeAhead = parent.substr(0, kBrowseTypeAheadMax);
  TypeAhead(w, b.typeAhead, b.selection, b.results.size(),
            [&](std::size_t i) { return DisplayName(b.results[i]); });
  if (b.selection >= 0 && b.selection < static_cast<int>(b.results.size())) {
    b.current = b.results[static_cast<std::size_t>(b.selection)];
    b.selectionText = SelectionText(b.current);
  }
}

int ControlValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(e.number);
  BrowseWindow* b = w ? BrowseOf(*w) : nullptr;
  if (!b) return 0;
  const auto what = static_cast<BrowseControl>(e.reserved);
  switch (args.call) {
    case ElementCall::Query: return what == BrowseControl::Source ? 1 : 0;
    case ElementCall::State:
      return what == BrowseControl::Source && (b->request.flags & kBrowseSource) ? 1 : 0;
    case ElementCall::Text:
      if (what == BrowseControl::Pattern) return CopyOut(args, JoinedPattern(*b));
      if (what == BrowseControl::Type) return CopyOut(args, b->request.typePattern);
      if (what == BrowseControl::Kind) return CopyOut(args, SYM_BrowseKindText(b->request.flags));
      return 0;
    case ElementCall::Command: {
      const std::string_view text = args.text ? args.text : "";
      switch (what) {
        case BrowseControl::Pattern:
          SetPattern(*b, std::string(text.substr(0, kBrowsePatternMax)));
          break;
        case BrowseControl::Up: BrowseUp(*w, *b); return 0;
        case BrowseControl::Down:
          if (b->count >= kSymPathComponents) return 0;
          b->parts[b->count++] = "*";
          break;
        case BrowseControl::Type: b->request.typePattern = std::string(text.substr(0, kBrowsePatternMax)); break;
        case BrowseControl::Kind: b->request.flags = SYM_BrowseKindChoice(b->request.flags, text); break;
        case BrowseControl::Source: b->request.flags ^= kBrowseSource; break;
        default: return 0;
      }
      RefilterBrowse(*w, *b);
      return 0;
    }
    default: return 0;
  }
}

ElementEntry Control(int window, BrowseControl what, std::uint32_t kind, const CommandEntry* label, const char* text,
                     int column, int end, ElementValueFn value = &ControlValue) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.endRow = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(end);
  e.kind = kind;
  e.value = value;
  e.entry = label;
  e.text = text;
  e.number = window;
  e.reserved = static_cast<std::uint32_t>(what);
  if (kind == kKindField) e.valueWord = kFieldSlot;
  return e;
}

void PutControls(WindowRecord& w, BrowseWindow& b) {
  std::vector<ElementEntry>& l = b.controls;
  const int n = w.number;
  l.clear();
  l.push_back(Control(n, BrowseControl::Pattern, kKindField, nullptr, "", 0, 30));
  l.push_back(Control(n, BrowseControl::Up, kKindButton, &kUpLabel, nullptr, 31, 35));
  l.push_back(Control(n, BrowseControl::Down, kKindButton, &kDownLabel, nullptr, 35, 39));
  l.push_back(Control(n, BrowseControl::TypeLabel, kKindText, nullptr, "Type:", 40, 46));
  l.push_back(Control(n, BrowseControl::Type, kKindField, nullptr, "", 46, 62));
  l.push_back(Control(n, BrowseControl::Kind, kKindPullDown, nullptr, "Symbols,Variables,Functions,Modules", 63, 76));
  l.push_back(Control(n, BrowseControl::Source, kKindCheck, &kSourceLabel, nullptr, 77, 87));
  l.push_back(ElementEntry{});
  w.geometry.elements = l.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

int BrowseEvent(WindowRecord& w, int code) {
  BrowseWindow* b = BrowseOf(w);
  if (!b) return 0;
  if (code == kElementUsed) return WIN_ElementCommand(w, code);
  WIN_SetLastEventWindow(&w);
  const auto row = [&](int index) -> const SymbolRecord* {
    if (index < 0 || index >= static_cast<int>(b->results.size())) return nullptr;
    return b->results[static_cast<std::size_t>(index)];
  };
  switch (code) {
    case kEvMenu:
    case kEvSelect: {
      if (!row(WIN_Pointer().contentLine)) return 0;
      b->selection = WIN_Pointer().contentLine;
      b->current = row(b->selection);
      b->selectionText = SelectionText(b->current);
      b->addressSelected = false;
      if (b->current && (b->current->flags & kSymFlagMemory) && b->current->start != 0xFFFFFFFFu) {
        b->address = AddressValue{b->current->start, b->current->access};
        b->addressSelected = true;
        EMU_SelectAddress(b->address, w.number);
      }
      UpdateMenu(*b);
      if (code == kEvMenu) EMU_BuildAddressPopupMenu();
      w.redraw |= kRedrawFull;
      WIN_SetInputFocus(w);
      return 1;
    }
    case kEvDouble: {
      const SymbolRecord* r = row(WIN_Pointer().contentLine);
      if (!r) return 0;
      b->selection = WIN_Pointer().contentLine;
      Choose(w, *b, r);
      return 1;
    }
    case kEvTip:
      return SYM_ShowValueTip(w, b->current, b->selectionText) ? 1 : 0;
    case kEvTrack:
      if (!b->addressSelected) return 0;
      EMU_SetTrackDataAddress(&b->address);
      return 1;
    case kEvCopy:
      if (b->selectionText.empty() || b->selectionText.size() > kCopyMax) return 0;
      CBF_SetCommandLineText(b->selectionText.c_str());
      return 1;
    case kEvEnter:
      return 0;
    case kEvBackspace:
      if (!b->typeAhead.empty()) b->typeAhead.pop_back();
      TypeAhead(w, b->typeAhead, b->selection, b->results.size(),
                [&](std::size_t i) { return DisplayName(b->results[i]); });
      return 1;
    default:
      if (code >= kEvFirstCharacter && code <= kEvLastCharacter) {
        if (b->typeAhead.size() < kBrowseTypeAheadMax) b->typeAhead += static_cast<char>(code - 256);
        TypeAhead(w, b->typeAhead, b->selection, b->results.size(),
                  [&](std::size_t i) { return DisplayName(b->results[i]); });
        return 1;
      }
      return 0;
  }
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

bool PassesKindFilter(const SymbolRecord* r, std::uint32_t filter) {
  if (!filter) return true;
  bool ok = false;
  if (r->kind == kSymKindVariable) {
    if (filter & kEachVar) ok = true;
    if ((filter & kEachStaticVar) && (r->flags & kSymFlagMemory) &&
        !(r->flags & (kSymFlagRegister | kSymFlagBased)))
      ok = true;
  }
  if (r->kind == kSymKindFunction && (filter & kEachFunction)) ok = true;
  if (!(filter & (kEachVar | kEachStaticVar | kEachFunction))) ok = true;
  if ((filter & kEachGlobal) && !(r->flags & kSymFlagGlobal)) ok = false;
  return ok;
}

SymElementWalker g_elementWalker = nullptr;

// Runs one completed template line; false when the user broke.
void RunLine(const std::string& line) {
  if (line.size() > kCbfLineMax) CBF_Error("#cbf_linetoolong");
  CBF_ExecuteLine(line.c_str(), 1);
}

void ForEach(const SymBrowseRequest& q, const std::vector<const SymbolRecord*>& matches) {
  if (q.clickTemplate.empty()) return;
  for (const SymbolRecord* r : matches) {
    if (WIN_CheckBreak()) WIN_ErrInterrupted();
    if (!PassesKindFilter(r, q.kindFilter)) continue;
    if (q.elementWalk && r->kind == kSymKindVariable && g_elementWalker) {
      g_elementWalker(
          r,
          [&](std::string_view path) {
            if (HasControl(path)) return;
            const std::size_t marker = q.clickTemplate.find_first_of("*?");
            std::string line = q.clickTemplate;
            if (marker == std::string::npos) {
              line += ' ';
              line += path;
            } else {
              line.replace(marker, 1, path);
            }
            RunLine(line);
          },
          q.elementWalk);
      continue;
    }
    std::string line;
    if (SYM_SubstituteClickTemplate(line, q.clickTemplate, r) < 0) continue;
    RunLine(line);
  }
}

}  // namespace

// ---- Command texts --------------------------------------------------------------------------

std::string SYM_QuoteNameForCommand(std::string_view name) {
  if (HasControl(name)) return {};
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  out += '`';
  return out;
}

int SYM_SubstituteClickTemplate(std::string& out, std::string_view tmpl, const SymbolRecord* record) {
  out.clear();
  const std::size_t marker = tmpl.find_first_of("*?");
  const bool scoped = marker != std::string_view::npos && marker + 1 < tmpl.size() && tmpl[marker + 1] == '`';
  const bool quotedInTemplate = scoped && marker > 0 && tmpl[marker - 1] == '`';
  std::string path = scoped ? ScopedPath(record, false, nullptr) : FullPath(record);
  if (HasControl(path)) return -1;
  if (quotedInTemplate) {
    std::string doubled;
    for (char c : path) {
      doubled += c;
      if (c == '`') doubled += '`';
    }
    path = doubled;
  } else {
    path = SYM_QuoteNameForCommand(path);
  }
  out.assign(tmpl.substr(0, marker == std::string_view::npos ? tmpl.size() : marker));
  if (marker == std::string_view::npos || marker + 1 == tmpl.size()) {
    if (!out.empty() && out.back() != ' ') out += ' ';
  }
  const std::size_t at = out.size();
  out += path;
  if (marker != std::string_view::npos) out.append(tmpl.substr(marker + 1));
  if (out.size() > kCbfLineMax) return -1;
  return marker != std::string_view::npos && tmpl[marker] == '?' ? static_cast<int>(at) : 0;
}

std::string SYM_ReadPathArgument() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  std::size_t c = CBF_ParseCursor();
  const std::size_t start = c;
  bool quoted = false;
  while (text[c] && text[c] != '\n' && (quoted || (text[c] != ' ' && text[c] != '\t'))) {
    if (text[c] == '`') {
      if (quoted && text[c + 1] == '`') {
        c += 2;
        continue;
      }
      quoted = !quoted;
    }
    ++c;
  }
  if (c - start > kBrowsePatternMax) {
    CBF_SetParseCursor(start);
    CBF_ErrorAtArg("##cbf_toolongspec");
  }
  CBF_SetParseCursor(c);
  std::string raw(text + start, c - start);
  CBF_SkipBlanks();
  return raw;
}

std::string SYM_UnquoteName(std::string_view raw) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '`') {
      if (quoted && i + 1 < raw.size() && raw[i + 1] == '`') {
        out += '`';
        ++i;
        continue;
      }
      quoted = !quoted;
      continue;
    }
    out += raw[i];
  }
  return out;
}

// ---- The browse engine ------------------------------------------------------------------------

void SYM_Browse(const SymBrowseRequest& q) {
  auto b = std::make_unique<BrowseWindow>();
  b->request = q;
  if (b->request.clickTemplate.size() > kBrowseTemplateMax) b->request.clickTemplate.resize(kBrowseTemplateMax);
  const bool emptySelection = q.pattern.empty() && (q.flags & kBrowseSelection);
  SetPattern(*b, q.pattern);
  const bool search = !(q.pattern.empty() && q.typePattern.empty()) || !(q.flags & kBrowseSelection);
  if (search && !emptySelection) {
    b->results = Search(b->parts, b->count, q.typePattern, q.flags);
    b->stamp = SYM_SymbolGeneration();
    g_browse.lastMatches = static_cast<std::int32_t>(b->results.size());
    const bool quietForEach = (q.flags & kBrowseForEach) && q.clickTemplate.empty();
    if (b->results.empty() && (q.flags & kBrowseSelection) && !quietForEach && !(q.flags & kBrowseCallback))
      CBF_ErrorAtArg("##sym_notfnd");
  } else {
    g_browse.lastMatches = 0;
  }
  if (q.flags & kBrowseForEach) {
    ForEach(b->request, b->results);
    return;
  }
  if (q.flags & kBrowseCallback) {
    if (q.callback)
      for (const SymbolRecord* r : b->results) q.callback(r);
    return;
  }
  const bool fullBrowser = !(q.flags & kBrowseSelection);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefOwnKeys | (fullBrowser ? kDefElements : 0), 0, 2, 0, 1, 0);
  if (!w) return;
  const int typeWidth = std::max(SYM_DisplaySettings().typeWidth, 12);
  b->number = w->number;
  BrowseWindow& kept = *(g_browse.windows[w->number] = std::move(b));
  g_browse.newest = w->number;
  w->draw = &DrawBrowse;
  w->elementCommand = &BrowseEvent;
  w->close = &CloseBrowse;
  // The context menu: the browser's rows, then the address menu of the row.
  w->localTables[0] = g_browseMenu;
  w->localTables[1] = EMU_AddressPopupMenu;
  if (q.callback) w->name = "Browse Symbols";
  if (fullBrowser) PutControls(*w, kept);
  w->contentWidth = kPathWidth + 1 + typeWidth + 1 + kKindWidth + 1 + 24;
  w->contentHeight = std::max<int>(1, static_cast<int>(kept.results.size()));
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintPadded("path", kPathWidth + 1);
  WIN_PrintPadded("symbol", typeWidth + 1);
  WIN_PrintPadded("type", kKindWidth + 1);
  WIN_PutString("address");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_Open();
}

void SYM_OpenBrowse(std::uint32_t flags, const char* pattern, const char* typePattern, SymBrowseCallback callback) {
  SymBrowseRequest q;
  q.flags = flags;
  q.pattern = pattern ? pattern : "";
  q.typePattern = typePattern ? typePattern : "";
  q.callback = std::move(callback);
  q.closeAfterSelection = true;
  SYM_Browse(q);
}

void SYM_BrowseWith(std::uint32_t flags, const char* pattern, const char* typePattern, SymBrowseCallback callback) {
  SymBrowseRequest q;
  q.flags = flags;
  q.pattern = pattern ? pattern : "";
  q.typePattern = typePattern ? typePattern : "";
  q.callback = std::move(callback);
  SYM_Browse(q);
}

void SYM_ForEachMatch(const char* pattern, SymBrowseCallback callback) {
  SYM_BrowseWith(kBrowseCallback | kBrowseSelection, pattern, nullptr, std::move(callback));
}

void SYM_ForEachMatchNoLabels(const char* pattern, SymBrowseCallback callback) {
  SYM_BrowseWith(kBrowseCallback | kBrowseLabels, pattern, nullptr, std::move(callback));
}

void SYM_ForEachTypedMatch(const char* pattern, const char* typePattern, SymBrowseCallback callback) {
  SYM_BrowseWith(kBrowseCallback | kBrowseSelection, pattern, typePattern, std::move(callback));
}

int SYM_BrowseOnWildcard(const char* text, std::size_t length, std::size_t position, std::uint32_t flags) {
  if (!text) return 0;
  std::string t(text, std::min(length, std::strlen(text)));
  if (t.size() >= 2 && t.front() == '`' && t.back() == '`') t = t.substr(1, t.size() - 2);
  if (!(flags & kBrowseAlways) && (t.empty() || t.back() != '*')) return 0;
  if (CBF_CommandSource() != kCbfSourceTyped || CBF_TypedText().empty()) return 1;
  SymBrowseRequest q;
  q.flags = flags;
  q.pattern = t;
  q.commandLine = CBF_TypedText();
  q.position = position;
  q.helpKey = "emu:y.b.";
  SYM_Browse(q);
  return 2;
}

std::int32_t SYM_LastMatchCount() { return g_browse.lastMatches; }

// ---- Referenced types ------------------------------------------------------------------------------

bool SYM_CollectType(std::vector<const TypeRecord*>& list, const TypeRecord* type) {
  if (!type || list.size() >= kReferencedTypesMax) return false;
  for (const TypeRecord* t : list) {
    if (t == type) return false;
    if (t->kind == type->kind && t->size == type->size && t->count == type->count &&
        t->nameLength == type->nameLength && (t->nameLength == 0 || std::memcmp(t->name, type->name, t->nameLength) == 0))
      return false;
  }
  list.push_back(type);
  return true;
}

std::vector<const TypeRecord*> SYM_CollectReferencedTypes(const TypeRecord* type) {
  std::vector<const TypeRecord*> list;
  SYM_CollectType(list, type);
  // Every listed type is walked once, in the order it was added.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TypeRecord* t = list[i];
    switch (t->kind) {
      case 1: case 11: case 16: case 17: case 20: case 25: case 26: case 30:
        SYM_CollectType(list, static_cast<const TypeRecord*>(t->first));
        break;
      case 4:
      case 27:
        if (const auto* d = static_cast<const TypeDimension*>(t->first)) SYM_CollectType(list, d->element);
        break;
      case 14:
        if (const auto* b = static_cast<const TypeBounds*>(t->first)) SYM_CollectType(list, b->indexType);
        break;
      case 6:
      case 7: {
        const auto* members = static_cast<const TypeMember*>(t->first);
        if (!members) break;
        for (std::uint32_t m = 0; m < t->count; ++m) SYM_CollectType(list, members[m].type);
        if (t->kind == 6 && (t->flags & kTypeFlagClassHeader)) {
          const ClassHeader* h = SYM_ClassHeaderOf(const_cast<TypeMember*>(members));
          for (std::uint16_t m = 0; h->methods && m < h->methodCount; ++m) SYM_CollectType(list, h->methods[m].type);
        }
        break;
      }
      default: break;
    }
  }
  return list;
}

std::int64_t SYM_CountMatches(const char* pattern, const char** errorKey) {
  std::string parts[kSymPathComponents];
  const std::string p = pattern ? pattern : "";
  if (p.size() > kBrowsePatternMax) {
    if (errorKey) *errorKey = "##sym_syntax";
    return -1;
  }
  const int n = Split(p, parts);
  if (n < 0) {
    if (errorKey) *errorKey = SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_syntax";
    return -1;
  }
  // The symbol table's label of a variable or function that the debug
  // information describes as well is the same symbol: counted once.
  const std::vector<const SymbolRecord*> found = Search(parts, n, std::string(), kBrowseSelection);
  std::set<std::pair<std::string_view, std::uint32_t>> typed;
  for (const SymbolRecord* r : found)
    if (r->kind == kSymKindVariable || r->kind == kSymKindFunction) typed.emplace(std::string_view(r->name, r->nameLength), r->start);
  std::int64_t count = 0;
  for (const SymbolRecord* r : found) {
    const bool label = r->kind == kSymKindLabel || r->kind == kSymKindAbsoluteLabel;
    if (label && typed.count({std::string_view(r->name, r->nameLength), r->start})) continue;
    ++count;
  }
  return count;
}

std::string SYM_NewestBrowsePattern() {
  const auto at = g_browse.windows.find(g_browse.newest);
  return at == g_browse.windows.end() ? std::string() : at->second->request.pattern;
}

bool SYM_BrowseChoose(const SymbolRecord* record) {
  const auto at = g_browse.windows.find(g_browse.newest);
  if (at == g_browse.windows.end() || !record) return false;
  WindowRecord* w = WIN_ByNumber(at->first);
  if (!w) return false;
  Choose(*w, *at->second, record);
  return true;
}

// ---- Type browsers -----------------------------------------------------------------------------

namespace {

std::vector<const TypeRecord*> FindTypes(const std::string& pattern, int kind) {
  std::vector<TypeRecord*> found(SYM_Indexes().namedTypes);
  found.resize(SYM_CollectTypes(pattern.c_str(), found.data(), found.size(), kind));
  return std::vector<const TypeRecord*>(found.begin(), found.end());
}

TypeBrowseWindow* TypeBrowseOf(const WindowRecord& w) {
  const auto at = g_browse.typeWindows.find(w.number);
  return at == g_browse.typeWindows.end() ? nullptr : at->second.get();
}

void CloseTypeBrowse(WindowRecord& w) { g_browse.typeWindows.erase(w.number); }

int DrawTypeBrowse(WindowRecord& w) {
  TypeBrowseWindow* b = TypeBrowseOf(w);
  if (!b) return 1;
  if (b->stamp != SYM_SymbolGeneration()) {
    b->results = FindTypes(b->pattern, b->kind);
    b->stamp = SYM_SymbolGeneration();
  }
  const int width = std::max(SYM_DisplaySettings().typeWidth, 12);
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  for (int i = 0; i < visible; ++i) {
    const int index = y0 + i;
    WIN_GoTo(0, index);
    WIN_SetAttribute(kAttrPlain);
    if (index >= static_cast<int>(b->results.size())) {
      WIN_ClearToEol(' ');
      continue;
    }
    const TypeRecord* t = b->results[static_cast<std::size_t>(index)];
    WIN_PrintPadded(std::string(t->name, t->nameLength).c_str(), width + 1);
    WIN_PutString((std::to_string(t->size) + ".").c_str());
    WIN_ClearToEol(' ');
    if (index == b->selection) WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index);
  }
  w.contentHeight = std::max<int>(1, static_cast<int>(b->results.size()));
  return 1;
}

int TypeBrowseEvent(WindowRecord& w, int code) {
  TypeBrowseWindow* b = TypeBrowseOf(w);
  if (!b) return 0;
  if (code == kElementUsed) return WIN_ElementCommand(w, code);
  WIN_SetLastEventWindow(&w);
  const int index = WIN_Pointer().contentLine;
  const bool valid = index >= 0 && index < static_cast<int>(b->results.size());
  switch (code) {
    case kEvMenu:
    case kEvSelect:
      g_typeMenuWindow = w.number;
      if (!valid) return 0;
      b->selection = index;
      w.redraw |= kRedrawFull;
      WIN_SetInputFocus(w);
      return 1;
    case kEvDouble: {
      if (!valid) return 0;
      const TypeRecord* t = b->results[static_cast<std::size_t>(index)];
      const std::string name(t->name, t->nameLength);
      if (HasControl(name)) return 1;
      WIN_ExecWindowCommand(("v.type % %m %l %hi %sp " + name).c_str());
      return 1;
    }
    case kEvBackspace:
      if (!b->typeAhead.empty()) b->typeAhead.pop_back();
      TypeAhead(w, b->typeAhead, b->selection, b->results.size(), [&](std::size_t i) {
        return std::string(b->results[i]->name, b->results[i]->nameLength);
      });
      return 1;
    default:
      if (code >= kEvFirstCharacter && code <= kEvLastCharacter) {
        if (b->typeAhead.size() < kBrowseTypeAheadMax) b->typeAhead += static_cast<char>(code - 256);
        TypeAhead(w, b->typeAhead, b->selection, b->results.size(), [&](std::size_t i) {
          return std::string(b->results[i]->name, b->results[i]->nameLength);
        });
        return 1;
      }
      return 0;
  }
}

// The type menu: the row values give the commands.
int TypeMenuRow(std::uintptr_t value) {
  const auto at = g_browse.typeWindows.find(g_typeMenuWindow);
  if (at == g_browse.typeWindows.end()) return 0;
  const TypeBrowseWindow& b = *at->second;
  if (b.selection < 0 || b.selection >= static_cast<int>(b.results.size())) return 0;
  const TypeRecord* t = b.results[static_cast<std::size_t>(b.selection)];
  const std::string name(t->name, t->nameLength);
  if (HasControl(name)) return 0;
  const std::string line = SYM_TypeMenuCommand(static_cast<int>(value), name);
  WIN_ClearInputFocus();
  return line.empty() ? 0 : WIN_ExecWindowCommand(line.c_str());
}
CommandEntry g_typeMenu[] = {
    {kCmdTextItem, nullptr, nullptr, "[:symbols]View Details", 0, &TypeMenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:symbols]View Class Hierarchy", 1, &TypeMenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:symbols]View Type Hierarchy", 6, &TypeMenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:symbols]Browse Symbols of this type", 2, &TypeMenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:symbols]Browse Class Symbols", 3, &TypeMenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:symbols]Browse Class Methods", 4, &TypeMenuRow, nullptr},
    {kCmdTextItem, nullptr, nullptr, "[:var]View Static Class Members", 5, &TypeMenuRow, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A change of the type band searches again and starts at the top.
int TypeControlValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(e.number);
  TypeBrowseWindow* b = w ? TypeBrowseOf(*w) : nullptr;
  if (!b) return 0;
  const auto what = static_cast<BrowseControl>(e.reserved);
  switch (args.call) {
    case ElementCall::Text:
      if (what == BrowseControl::Pattern) return CopyOut(args, b->pattern);
      if (what == BrowseControl::Kind) return CopyOut(args, SYM_TypeBrowseKindText(b->kind));
      return 0;
    case ElementCall::Command: {
      const std::string_view text = args.text ? args.text : "";
      if (what == BrowseControl::Pattern) b->pattern = std::string(text.substr(0, kBrowsePatternMax + 4));
      else if (what == BrowseControl::Kind) b->kind = SYM_TypeBrowseKindChoice(text);
      else return 0;
      WIN_ClearInputFocus();
      b->results = FindTypes(b->pattern, b->kind);
      b->stamp = SYM_SymbolGeneration();
      b->typeAhead.clear();
      b->selection = -1;
      g_browse.lastMatches = static_cast<std::int32_t>(b->results.size());
      w->geometry.scrollLine = 0;
      w->contentHeight = std::max<int>(1, static_cast<int>(b->results.size()));
      w->redraw |= kRedrawFull | kRedrawElements;
      return 0;
    }
    default: return 0;
  }
}

void PutTypeControls(WindowRecord& w, TypeBrowseWindow& b) {
  std::vector<ElementEntry>& l = b.controls;
  l.clear();
  l.push_back(Control(w.number, BrowseControl::Pattern, kKindField, nullptr, "", 0, 30, &TypeControlValue));
  l.push_back(Control(w.number, BrowseControl::Kind, kKindPullDown, nullptr, "Types,Enums,Structs,Classes", 31, 42,
                      &TypeControlValue));
  l.push_back(ElementEntry{});
  w.geometry.elements = l.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

}  // namespace

void SYM_BrowseTypes(int kind, const char* pattern) {
  auto b = std::make_unique<TypeBrowseWindow>();
  b->pattern = pattern ? pattern : "";
  b->kind = kind;
  b->results = FindTypes(b->pattern, kind);
  b->stamp = SYM_SymbolGeneration();
  g_browse.lastMatches = static_cast<std::int32_t>(b->results.size());
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefOwnKeys | kDefElements, 0, 2, 0, 1, 0);
  if (!w) return;
  const int width = std::max(SYM_DisplaySettings().typeWidth, 12);
  TypeBrowseWindow& kept = *(g_browse.typeWindows[w->number] = std::move(b));
  PutTypeControls(*w, kept);
  w->draw = &DrawTypeBrowse;
  w->elementCommand = &TypeBrowseEvent;
  w->close = &CloseTypeBrowse;
  w->localTables[0] = g_typeMenu;
  w->contentWidth = width + 12;
  w->contentHeight = std::max<int>(1, static_cast<int>(kept.results.size()));
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintPadded("type", width + 1);
  WIN_PutString("info");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_Open();
}

// ---- Script functions ---------------------------------------------------------------------------

void SYM_FnCount(void* result, const void* const* args) {
  const std::string pattern = ZevRawName(ZevArgText(args, 0));
  const char* key = nullptr;
  const std::int64_t n = SYM_CountMatches(pattern.c_str(), &key);
  if (n < 0) PAR_FunctionError(key ? key : "##sym_syntax");
  ZevResult64(result, static_cast<std::uint64_t>(n));
}

void SYM_FnMatches(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(g_browse.lastMatches)));
}

// ---- Commands -----------------------------------------------------------------------------------

namespace {

struct CommandState {
  std::string clickTemplate;
  bool deleteAfter = false;
  std::uint32_t kindFilter = 0;
  std::uint32_t walk = 0;
};
CommandState g_cmd;

int OptClick(std::uintptr_t) {
  CBF_GetAddressArgument(0x40 | kAdrEmpty);
  const ParserResult& r = PAR_Result();
  if (r.type == kParString) {
    g_cmd.clickTemplate = r.S();
    if (g_cmd.clickTemplate.size() > kBrowseTemplateMax) g_cmd.clickTemplate.resize(kBrowseTemplateMax);
  }
  return 1;
}
int OptDelete(std::uintptr_t) {
  g_cmd.deleteAfter = true;
  return 1;
}
int OptKind(std::uintptr_t value) {
  g_cmd.kindFilter |= static_cast<std::uint32_t>(value);
  return 1;
}
int OptWalk(std::uintptr_t value) {
  g_cmd.walk |= static_cast<std::uint32_t>(value);
  return 1;
}

CommandEntry g_browseOptions[] = {
    {kCmdOption, "C", "CLICK", "  Click  ", 0, &OptClick, "emu:y.b."},
    {kCmdOption, "D", "DELETE", " Delete  ", 0, &OptDelete, "emu:y.b."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_forEachOptions[] = {
    {kCmdOption, "VAR", nullptr, "   Var   ", kEachVar, &OptKind, "emu:y.fe"},
    {kCmdOption, "STATICVAR", nullptr, "StaticVar", kEachStaticVar, &OptKind, "emu:y.fe"},
    {kCmdOption, "FUNCTION", nullptr, "Function ", kEachFunction, &OptKind, "emu:y.fe"},
    {kCmdOption, "GLOBAL", nullptr, " Global  ", kEachGlobal, &OptKind, "emu:y.fe"},
    {kCmdOption, "MEMBERS", nullptr, " Members ", kSymEachMembers, &OptWalk, "emu:y.fe"},
    {kCmdOption, "POINTERS", nullptr, "Pointers ", kSymEachPointers, &OptWalk, "emu:y.fe"},
    {kCmdOption, "ARRAYS", nullptr, " Arrays  ", kSymEachArrays, &OptWalk, "emu:y.fe"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The pattern, the type pattern up to the first "/", then the options.
int NameCommand(std::uintptr_t value) {
  const auto flags = static_cast<std::uint32_t>(value);
  g_cmd = CommandState{};
  if (flags & kBrowseForEach) {
    g_cmd.clickTemplate = "b.s `*`";
    CBF_GetAddressArgument(0x40 | kAdrEmpty);
    const ParserResult& r = PAR_Result();
    if (r.type == kParString) {
      g_cmd.clickTemplate = r.S();
      if (g_cmd.clickTemplate.size() > kBrowseTemplateMax) g_cmd.clickTemplate.resize(kBrowseTemplateMax);
    }
  }
  std::string pattern;
  CBF_SkipBlanks();
  if (!CBF_AtEnd() && CBF_ParseText()[CBF_ParseCursor()] != '/') {
    pattern = SYM_ReadPathArgument();
    std::string parts[kSymPathComponents];
    if (SYM_SplitSymbolPath(pattern.c_str(), parts) < 0)
      CBF_Error(SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_syntax");
  }
  std::string typePattern;
  {
    const char* text = CBF_ParseText();
    std::size_t c = CBF_ParseCursor();
    const std::size_t start = c;
    while (text[c] && text[c] != '\n' && text[c] != '/') ++c;
    typePattern.assign(text + start, c - start);
    while (!typePattern.empty() && (typePattern.back() == ' ' || typePattern.back() == '\t')) typePattern.pop_back();
    if (typePattern.size() > kBrowsePatternMax) CBF_ErrorAtArg("##cbf_toolongspec");
    CBF_SetParseCursor(c);
  }
  CBF_Options((flags & kBrowseForEach) ? g_forEachOptions : g_browseOptions);
  CBF_EndOfArgs();
  if (flags & kBrowseForEach) CBF_FinishLine(0);
  SymBrowseRequest q;
  q.flags = flags;
  q.pattern = pattern;
  q.typePattern = typePattern;
  q.clickTemplate = g_cmd.clickTemplate;
  q.closeAfterSelection = g_cmd.deleteAfter;
  q.kindFilter = g_cmd.kindFilter;
  q.elementWalk = g_cmd.walk;
  SYM_Browse(q);
  return 1;
}

int TypeCommand(std::uintptr_t value) {
  std::string pattern;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) pattern = SYM_ReadPathArgument();
  if (pattern.size() > 4099) CBF_ErrorAtArg("##cbf_toolongspec");
  CBF_EndOfArgs();
  SYM_BrowseTypes(static_cast<int>(value), pattern.c_str());
  return 1;
}

CommandEntry g_browseTable[] = {
    {kCmdSubCommand, "Y", "SYMBOL", " sYmbol  ", kBrowseLabels, &NameCommand, "emu:y.b.y"},
    {kCmdSubCommand, "F", "FUNCTION", "Function ", kBrowseNoVariables, &NameCommand, "emu:y.b.f"},
    {kCmdSubCommand, "V", "VAR", "   Var   ", kBrowseVariables, &NameCommand, "emu:y.b.v"},
    {kCmdSubCommand, "M", "MODULE", " Module  ", kBrowseModules, &NameCommand, "emu:y.b.m"},
    {kCmdSubCommand, "SF", "SFUNCTION", "SFunction", kBrowseSource | kBrowseNoVariables, &NameCommand, "emu:y.b.sf"},
    {kCmdSubCommand, "SM", "SMODULE", " SModule ", kBrowseSource | kBrowseModules, &NameCommand, "emu:y.b.sm"},
    {kCmdSubCommand, "SOURCE", nullptr, " SOURCE  ", kBrowseTwoLevels | kBrowseSource | kBrowseNoVariables,
     &NameCommand, "emu:y.b.source"},
    {kCmdSubCommand, "T", "TYPE", "  Type   ", 0, &TypeCommand, "emu:y.b.t"},
    {kCmdSubCommand, "E", "ENUM", "  Enum   ", 1, &TypeCommand, "emu:y.b.e"},
    {kCmdSubCommand, "S", "STRUCT", " Struct  ", 2, &TypeCommand, "emu:y.b.s"},
    {kCmdSubCommand, "C", "CLASS", "  Class  ", 3, &TypeCommand, "emu:y.b.c"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const CommandEntry kRows[] = {
    {kCmdSubCommand, "FE", "FOREACH", " ForEach ", kBrowseForEach | kBrowseSelection, &NameCommand, "emu:y.fe"},
    {kCmdGroup, "B", "BROWSE", " Browse  ", CBF_TableValue(g_browseTable), &CBF_SubCommand, "emu:y.b."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void SYM_RegisterBrowseCommands() {
  SYM_SetDefaultCommand(&NameCommand, kBrowseSelection);
  SYM_RegisterCommandRows(kRows);
  SYM_RegisterClassCommand();
}

void SYM_SetElementWalker(SymElementWalker walker) { g_elementWalker = walker; }

// ---- Header controls and context menus ---------------------------------------------------------

const char* SYM_BrowseKindText(std::uint32_t flags) {
  if (flags & kBrowseVariables) return "Variables";
  if (flags & kBrowseNoVariables) return "Functions";
  if (flags & kBrowseModules) return "Modules";
  return "Symbols";
}

const char* SYM_TypeBrowseKindText(int kind) {
  switch (kind) {
    case 1: return "Enums";
    case 2: return "Structs";
    case 3: return "Classes";
    default: return "Types";
  }
}

std::uint32_t SYM_BrowseKindChoice(std::uint32_t flags, std::string_view choice) {
  std::uint32_t kind = kBrowseLabels;
  switch (choice.empty() ? '\0' : std::toupper(static_cast<unsigned char>(choice[0]))) {
    case 'M': kind = kBrowseModules; break;
    case 'V': kind = kBrowseVariables; break;
    case 'F': kind = kBrowseNoVariables; break;
    default: break;
  }
  constexpr std::uint32_t kKindBits = kBrowseLabels | kBrowseVariables | kBrowseNoVariables | kBrowseModules;
  return (flags & ~kKindBits) | kind;
}

int SYM_TypeBrowseKindChoice(std::string_view choice) {
  switch (choice.empty() ? '\0' : std::toupper(static_cast<unsigned char>(choice[0]))) {
    case 'S': return 2;
    case 'T': return 0;
    case 'E': return 1;
    default: return 3;
  }
}

void SYM_SetDetailsHandler(SymDetailsHandler handler) { g_browse.details = handler; }

std::string SYM_CreateGroupCommand(const SymbolRecord* record, std::string_view selection) {
  if (!ModuleOrFunction(record) || record->nameLength >= 32 || selection.empty()) return {};
  const std::string name(record->name, record->nameLength);
  if (HasControl(name) || HasControl(selection) || name.find('"') != std::string::npos) return {};
  return "GROUP.Create \"" + name + "\" " + std::string(selection) + " /DIALOG";
}

std::string SYM_ViewVariablesCommand(const SymbolRecord* record) {
  if (!ModuleOrFunction(record)) return {};
  const std::string name(record->name, record->nameLength);
  if (name.empty() || HasControl(name)) return {};
  return std::string("Var.PATTERN ") + (record->kind == kSymKindModule ? "\\" : "") + name + "\\*";
}

std::string SYM_TypeMenuCommand(int value, std::string_view typeName) {
  if (typeName.empty()) return {};
  const std::string name(typeName);
  switch (value) {
    case 0: return "Var.TYPE % %m %l %hi %sp " + name;
    case 1: return "sYmbol.Class " + name;
    case 6: return "sYmbol.Class " + name + " /Nested";
    case 2: return "sYmbol.Browse * *" + name + "*";
    case 3: return "sYmbol.Browse " + name + "::*";
    case 4: return "sYmbol.Browse.Function " + name + "::*";
    case 5: return "Var.PATTERN " + name + "::*";
    default: return {};
  }
}

const ElementEntry* SYM_BrowseControls(int window) {
  const auto at = g_browse.windows.find(window);
  if (at == g_browse.windows.end() || at->second->controls.empty()) return nullptr;
  return at->second->controls.data();
}

const CommandEntry* SYM_BrowseMenu(int window) {
  const auto at = g_browse.windows.find(window);
  if (at == g_browse.windows.end()) return nullptr;
  UpdateMenu(*at->second);
  return g_browseMenu;
}

const SymbolRecord* SYM_BrowseCurrent(int window) {
  const auto at = g_browse.windows.find(window);
  return at == g_browse.windows.end() ? nullptr : at->second->current;
}

const ElementEntry* SYM_TypeBrowseControls(int window) {
  const auto at = g_browse.typeWindows.find(window);
  if (at == g_browse.typeWindows.end() || at->second->controls.empty()) return nullptr;
  return at->second->controls.data();
}

const CommandEntry* SYM_TypeBrowseMenu() { return g_typeMenu; }

std::size_t SYM_TypeBrowseCount(int window) {
  const auto at = g_browse.typeWindows.find(window);
  return at == g_browse.typeWindows.end() ? 0 : at->second->results.size();
}
