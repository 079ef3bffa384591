// The breakpoint list window (Break.List): one line per entry with the
// address, the kinds, the implementation the planner chose, the action, the
// options, the counter, the data condition, the condition and the commands.
#include "emu/emubreaklist.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emubreakdlg.h"
#include "emu/emucore.h"
#include "emu/emusymhooks.h"
#include "emu/emuvalue.h"
#include "core/par.h"
#include "core/host/trap.h"
#include "window/scr.h"
#include "window/winsel.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

struct BreakListData {
  int selector = 0;
  // The selected entry, found again by its address and kinds.
  bool selected = false;
  AddressValue start;
  AddressValue end;
  std::uint32_t types = 0;
  std::uint32_t options = 0;
};

void ListStatusPainter();

const BreakpointTable& Listed(int selector) {
  if (selector == 1) return EMU_OnchipPlan();
  if (selector >= 10) return EMU_ComparatorPlan();
  return EMU_MainBreakpointTable();
}

std::string Fit(const std::string& text, int width) {
  if (width <= 0) return "";
  std::string s = text;
  if (static_cast<int>(s.size()) > width - 1) {
    s.resize(static_cast<std::size_t>(width - 2));
    s += static_cast<char>(29);  // the continuation mark
  }
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

// The register of a register kind by its name.
std::string RegisterNameOf(const BreakpointEntry& e) {
  const auto reg = static_cast<std::uint32_t>(e.dataValue);
  if (const auto name = EMU_BreakpointHllServices().registerName)
    if (const char* text = name(reg)) return text;
  return "R" + std::to_string(reg);
}

// The range of a memory kind in hexadecimal.
std::string MemoryRangeOf(const BreakpointEntry& e) {
  const AccessWord data = EMU_CoreState().dataAccessDefault;
  const AddressValue start{static_cast<std::uint32_t>(e.dataValue), data};
  const AddressValue end{static_cast<std::uint32_t>(e.dataValue2), data};
  return EMU_FormatBreakpointRange(start, end, e.dataValue2 != e.dataValue, false, false, nullptr);
}

}  // namespace

std::vector<std::uint32_t> EMU_BreakListOrder(const BreakpointTable& table) {
  if (&table != &EMU_MainBreakpointTable()) return table.sorted;
  // The positions of the further entries of each breakpoint on a function.
  std::unordered_map<std::string, std::vector<std::uint32_t>> further;
  std::vector<bool> first(table.sorted.size(), true);
  for (std::size_t p = 0; p < table.sorted.size(); ++p) {
    const std::string& f = table.entries[table.sorted[p]].function;
    if (f.empty()) continue;
    auto [at, added] = further.try_emplace(f);
    if (!added) {
      at->second.push_back(table.sorted[p]);
      first[p] = false;
    }
  }
  std::vector<std::uint32_t> out;
  out.reserve(table.sorted.size());
  for (std::size_t p = 0; p < table.sorted.size(); ++p) {
    if (!first[p]) continue;
    const std::uint32_t slot = table.sorted[p];
    out.push_back(slot);
    const std::string& f = table.entries[slot].function;
    if (f.empty()) continue;
    const auto at = further.find(f);
    if (at != further.end()) out.insert(out.end(), at->second.begin(), at->second.end());
  }
  return out;
}

BreakListColumns EMU_BreakListColumns() {
  BreakListColumns c;
  for (std::size_t i : EMU_MainBreakpointTable().sorted) {
    const BreakpointEntry& e = EMU_MainBreakpointTable().entries[i];
    if (e.options & (kBpActions | kBpOptSpot | kBpOptWatch) || (e.types & kBpNamedKinds)) c.action = 13;
    if (e.options & (kBpOptTemporary | kBpOptDisableHit | kBpOptExclude | kBpOptNoMark)) c.options = 16;
    if (e.options & kBpOptTask) c.task = 20;
    if (e.options & kBpOptCount) c.count = 11;
    if (e.options & kBpOptData) c.data = 20;
    if (e.options & kBpOptCondition) c.condition = 20;
    if (e.options & kBpOptCommand) c.cmd = 20;
  }
  return c;
}

std::string EMU_BreakListHeader() {
  const BreakListColumns c = EMU_BreakListColumns();
  std::string s = Fit("address", 22) + Fit("types", c.types) + "impl    " + " ";
  s += Fit("action", c.action) + Fit("options", c.options) + Fit("task", c.task) + Fit("count", c.count) +
       Fit("data", c.data) + Fit("condition", c.condition);
  if (c.cmd) s += Fit("cmd", c.cmd - 1) + "R";
  return s;
}

std::string EMU_BreakListLine(const BreakpointEntry& e, bool furtherLocation) {
  const BreakListColumns c = EMU_BreakListColumns();
  char a[96];
  const int n = (e.range && e.end.offset != e.start.offset) ? EMU_FormatAddressRangeField(a, e.start, e.end)
                                                             : EMU_FormatAddressField(a, e.start);
  // The further code locations of a breakpoint on a function stand
  // indented under its first one.
  std::string s = Fit((furtherLocation ? "  " : "") + std::string(a, static_cast<std::size_t>(n)), 22);
  // Types.
  const std::uint32_t t = (e.qualifiers & kBpQualifierKinds) ? e.qualifiers : e.types;
  std::string types;
  switch (t & (kBpQualifierKinds | kBpValueKinds)) {
    case kBpProgram: types = "Program"; break;
    case kBpRead: types = "Read"; break;
    case kBpWrite: types = "Write"; break;
    case kBpRead | kBpWrite: types = "ReadWrite"; break;
    case kBpProgramPass: types = "ProgramPass"; break;
    case kBpProgramFail: types = "ProgramFail"; break;
    case 0x400: types = "RegisterRead " + RegisterNameOf(e); break;
    case 0x800: types = "RegisterWrite " + RegisterNameOf(e); break;
    case 0xC00: types = "RegisterReadWrite " + RegisterNameOf(e); break;
    case 0x1000: types = "MemoryRead " + MemoryRangeOf(e); break;
    case 0x2000: types = "MemoryWrite " + MemoryRangeOf(e); break;
    case 0x3000: types = "MemoryReadWrite " + MemoryRangeOf(e); break;
    default:
      types = std::string() + ((t & kBpProgramPass) ? 'P' : ' ') + ((t & kBpProgramFail) ? 'F' : ' ') +
              ((t & kBpWrite) ? 'W' : ' ') + ((t & kBpRead) ? 'R' : ' ') + ((t & kBpProgram) ? 'P' : ' ');
  }
  s += Fit(types, c.types);
  // Implementation.
  switch (e.state & kBpStateImplMask) {
    case 0: s += (e.options & kBpOptDisable) ? "DISABLE " : "ERROR   "; break;
    case kBpStateSoft: s += (e.state & kBpStateNoTranslation) ? "PAGED   " : "SOFT    "; break;
    case kBpStateOnchip: s += "ONCHIP  "; break;
    case kBpStateHard: s += "HARD    "; break;
    case kBpStateEvent: s += "MARK    "; break;
    default: s += "XXXXXXXX"; break;
  }
  s += ' ';
  // Action.
  if (c.action) {
    struct A {
      std::uint32_t bit;
      const char* text;
    };
    static constexpr A kActions[] = {{kBpOptSpot, "SPOT"},         {kBpOptTraceEnable, "TraceEnable"},
                                     {kBpOptTraceData, "TraceData"}, {kBpOptTraceOn, "TraceON"},
                                     {kBpOptTraceOff, "TraceOFF"},   {kBpOptTraceTrigger, "TraceTrigger"},
                                     {kBpOptBusTrigger, "BusTrigger"}, {kBpOptBusCount, "BusCount"},
                                     {kBpOptWatch, "WATCH"}};
    std::string action;
    for (const A& x : kActions)
      if (e.options & x.bit) {
        action = x.text;
        break;
      }
    if (action.empty()) {
      static const char* const kNamed[] = {"Alpha", "Beta", "Charly", "Delta", "Echo"};
      const std::uint32_t named = (e.types & kBpNamedKinds) >> 5;
      if (named && !(named & (named - 1))) {
        action = kNamed[__builtin_ctz(named)];
      } else if (named) {
        for (int i = 4; i >= 0; --i) action += (named & (1u << i)) ? "EDCBA"[4 - i] : ' ';
      }
    }
    s += Fit(action, c.action);
  }
  if (c.options) {
    std::string o;
    if (e.options & kBpOptTemporary) o += "Temporary ";
    if (e.options & kBpOptDisableHit) o += "DISableHIT ";
    if (e.options & kBpOptExclude) o += "EXclude ";
    if (e.options & kBpOptNoMark) o += "NOMARK ";
    s += Fit(o, c.options);
  }
  if (c.task) s += Fit((e.options & kBpOptTask) ? std::to_string(e.task) : "", c.task);
  if (c.count)
    s += Fit((e.options & kBpOptCount) ? std::to_string(e.count) + "./" + std::to_string(e.countLimit) + "." : "",
             c.count);
  if (c.data) s += Fit((e.options & kBpOptData) ? EMU_FormatDataCondition(e.data, true) : "", c.data);
  if (c.condition) s += Fit((e.options & kBpOptCondition) ? e.condition : "", c.condition);
  if (c.cmd) {
    std::string cmd = (e.options & kBpOptCommand) ? e.commands : "";
    std::replace(cmd.begin(), cmd.end(), '\n', ' ');
    s += Fit(cmd, c.cmd - 1) + ((e.commandResume && (e.options & kBpOptCommand)) ? "R" : " ");
  }
  s += ' ';
  const std::string into = e.function.empty() ? std::string() : EMU_Symbols().inlinedInto(e.start, e.function);
  if (!into.empty())
    s += e.function + " (inlined into " + into + ")";
  else if (!e.function.empty())
    s += e.function;
  else if (const std::string line = EMU_FormatBreakpointLine(e); !line.empty())
    s += line;
  else
    s += EMU_FormatBreakpointAddress(e, true);
  if (e.types & kBpValueKinds) s += " | " + EMU_FormatBreakpointAccessObject(e, nullptr);
  return s;
}

int EMU_DrawBreakpointList(WindowRecord& window) {
  const BreakListData& d = window.PrivateAs<BreakListData>();
  const BreakpointTable& t = Listed(d.selector);
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  const std::string header = EMU_BreakListHeader();
  WIN_PutString(header.c_str());
  WIN_ClearToEol(kAttrHeader | ' ');
  int width = std::max<int>(30, static_cast<int>(header.size()));
  int line = 1;
  const std::string* group = nullptr;
  for (std::uint32_t i : EMU_BreakListOrder(t)) {
    const BreakpointEntry& e = t.entries[i];
    const bool further = group && !e.function.empty() && e.function == *group;
    group = e.function.empty() ? nullptr : &e.function;
    const std::string text = EMU_BreakListLine(e, further);
    width = std::max<int>(width, static_cast<int>(text.size()));
    WIN_GoTo(0, line++);
    WIN_SetAttribute((e.options & kBpOptDisable) ? kAttrNotice : kAttrBody);
    WIN_PutString(text.c_str());
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEnd();
  window.contentWidth = width;
  window.contentHeight = std::max<int>(2, line);
  return 1;
}

int EMU_OpenBreakpointList(int selector) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(BreakListData));
  if (!w) return 1;
  w->PrivateAs<BreakListData>().selector = selector;
  w->draw = &EMU_DrawBreakpointList;
  w->elementCommand = &EMU_BreakpointListEvent;
  w->statusPainter = &ListStatusPainter;
  w->localTables[0] = EMU_BreakpointListMenu;
  w->localTables[1] = EMU_AddressPopupMenu;
  w->requestedWidth = 80;
  w->requestedHeight = 8;
  WIN_Open();
  return 1;
}

namespace {

// Window event codes.
constexpr int kEvMenu = 1;
constexpr int kEvPress = 2;
constexpr int kEvDouble = 4;
constexpr int kEvSelect2 = 5;
constexpr int kEvDeleteKey = 16;
constexpr int kEvPaste = 17;
constexpr int kEvDelete = 18;
constexpr int kEvDrop = 106;

// The entry of the main table that the window's selection names.
BreakpointEntry* SelectedEntry(const BreakListData& d) {
  if (!d.selected) return nullptr;
  for (BreakpointEntry& e : EMU_Breakpoints())
    if (e.state && e.start.offset == d.start.offset && e.start.access == d.start.access && e.types == d.types)
      return &e;
  return nullptr;
}

// Selects the entry on the pointed line; false on the header or below the table.
bool SelectPointed(WindowRecord& w, BreakListData& d) {
  const BreakpointTable& t = Listed(d.selector);
  const int index = WIN_Pointer().contentLine - 1;
  d.selected = false;
  if (index < 0 || index >= static_cast<int>(t.sorted.size())) return false;
  const BreakpointEntry& e = t.entries[EMU_BreakListOrder(t)[static_cast<std::size_t>(index)]];
  d.selected = true;
  d.start = e.start;
  d.end = e.end;
  d.types = e.types;
  d.options = e.options;
  WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index + 1);
  EMU_SelectAddress(e.start, w.number);
  return true;
}

int MenuChange(std::uintptr_t) { return EMU_BreakpointListAction(2); }
int MenuDelete(std::uintptr_t) { return EMU_BreakpointListAction(0); }
int MenuEnable(std::uintptr_t) { return EMU_BreakpointListAction(1); }

void ListStatusPainter() {
  if (WindowRecord* w = WIN_FocusWindow())
    if (w->draw == &EMU_DrawBreakpointList) {
      const std::string text = EMU_BreakListInfoLine(*w);
      WIN_PutTextView(text);
    }
}

}  // namespace

CommandEntry EMU_BreakpointListMenu[] = {
    {kPopupTitle, nullptr, nullptr, "Breakpoint", 0, nullptr, nullptr},
    {kPopupItem, nullptr, nullptr, "[:breaknew]Change...", 0, &MenuChange, nullptr},
    {kPopupItem, nullptr, nullptr, "[:remove]Delete", 0, &MenuDelete, nullptr},
    {kPopupItem, nullptr, nullptr, "Enable", 0, &MenuEnable, nullptr},
    {kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
    {kPopupSub, nullptr, nullptr, "here", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int EMU_BreakpointListAction(int action) {
  WindowRecord* w = WIN_LastEventWindow();
  if (!w || w->draw != &EMU_DrawBreakpointList) return 0;
  BreakListData& d = w->PrivateAs<BreakListData>();
  BreakpointEntry* e = SelectedEntry(d);
  if (!e) return 0;
  switch (action) {
    case 0:
      if (!e->function.empty()) {
        // A breakpoint on a function goes with all of its code locations.
        // (Each deletion plans, which may move the entries: they are found
        // again each time, at most as often as there are entries.)
        const std::string function = e->function;
        for (std::size_t guard = EMU_Breakpoints().size(); guard > 0; --guard) {
          std::vector<BreakpointEntry>& entries = EMU_Breakpoints();
          const auto at = std::find_if(entries.begin(), entries.end(), [&](const BreakpointEntry& x) {
            return x.state != 0 && x.function == function;
          });
          if (at == entries.end()) break;
          EMU_DeleteBreakpointNow(*at);
        }
      } else {
        EMU_DeleteBreakpointNow(*e);
      }
      d.selected = false;
      break;
    case 1: EMU_SetBreakpointDisabled(*e, !(e->options & kBpOptDisable)); break;
    default: EMU_OpenBreakpointDialog(false, "", nullptr, 0, e, false); break;
  }
  w->redraw |= kRedrawFull;
  return 1;
}

std::string EMU_BreakListInfoLine(WindowRecord& w) {
  const BreakListData& d = w.PrivateAs<BreakListData>();
  if (!d.selected) return "";
  char a[96];
  const int n = EMU_FormatAddress(a, &d.start);
  std::string text(a, static_cast<std::size_t>(std::max(n, 0)));
  char symbol[256];
  const int k = EMU_Symbols().copySymbolName(symbol, d.start, d.start.offset, -1, 200);
  if (k > 0) text += "  " + std::string(symbol, static_cast<std::size_t>(k));
  return text;
}

int EMU_BreakpointListEvent(WindowRecord& w, int code) {
  BreakListData& d = w.PrivateAs<BreakListData>();
  WIN_SetLastEventWindow(&w);
  switch (code) {
    case kEvMenu: {
      SelectPointed(w, d);
      EMU_BuildAddressPopupMenu();
      const BreakpointEntry* e = SelectedEntry(d);
      CommandEntry& enable = EMU_BreakpointListMenu[3];
      enable.flags = kPopupItem | ((e && !(e->options & kBpOptDisable)) ? kPopupChecked : 0u) |
                     (e ? 0u : kPopupDisabled);
      return 1;
    }
    case kEvPress:
    case kEvSelect2:
      if (!SelectPointed(w, d)) return 0;
      WIN_SetInputFocus(w);
      return 1;
    case kEvDouble: {
      if (!SelectPointed(w, d)) return 0;
      char a[96];
      const int n = EMU_FormatAddress(a, &d.start);
      const std::string address(a, static_cast<std::size_t>(std::max(n, 0)));
      // Data kinds (and variables) open a view of the data, others the code.
      const bool data = ((d.types | d.options) & (kBpRead | kBpWrite)) ||
                        ((d.options & kBpOptVariable) && !(d.options & 0xC001));
      const std::string line = (data ? "Data.View %var " : "Data.List ") + address;
      WIN_ExecWindowCommand(line.c_str());
      return 1;
    }
    case kEvPaste:
      SCR_PasteClipboard();
      return 1;
    case kEvDeleteKey:
    case kEvDelete: {
      BreakpointEntry* e = SelectedEntry(d);
      if (!e) return 0;
      EMU_DeleteBreakpointNow(*e);
      d.selected = false;
      w.redraw |= kRedrawFull;
      return 1;
    }
    case kEvDrop: {
      char text[1024] = {};
      WIN_GetLastPickedText(text, sizeof text);
      EMU_BreakpointListDrop(text);
      return 1;
    }
    default:
      return 0;
  }
}

std::string EMU_FormatBreakpointAccessObject(const BreakpointEntry& e, bool* variable) {
  if (variable) *variable = false;
  if (e.types & 0x3000) {
    // A memory range is named as an entry's address is: the variable that
    // it is exactly, else the symbols of its ends, else in hexadecimal.
    const AccessWord data = EMU_CoreState().dataAccessDefault;
    const AddressValue start{static_cast<std::uint32_t>(e.dataValue), data};
    const AddressValue end{static_cast<std::uint32_t>(e.dataValue2), data};
    return EMU_FormatBreakpointRange(start, end, e.dataValue2 != e.dataValue, true, true, variable);
  }
  const BreakpointHllServices& hll = EMU_BreakpointHllServices();
  const auto reg = static_cast<std::uint32_t>(e.dataValue);
  if ((e.options & kBpOptVariableAccess) && hll.registerVariable) {
    // The local that the register holds in the scope of the breakpoint
    // (the middle of its range, as the variable was read there).
    const std::uint32_t half = e.range && e.end.offset > e.start.offset ? (e.end.offset - e.start.offset) / 2 : 0;
    const AddressValue scope{e.start.offset + half, kAccessProgram};
    char name[1024];
    const int n = hll.registerVariable(name, sizeof name, scope, reg);
    if (n > 0) {
      if (variable) *variable = true;
      return std::string(name, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof name))));
    }
  }
  return RegisterNameOf(e);
}

int EMU_BreakpointListDrop(const std::string& text) {
  // One drop is one command: a text with a line break would run several.
  if (text.find_first_of("\r\n") != std::string::npos) WIN_Error("##cbf_invcomm");
  std::string line;
  if (text.size() > 1 && text[0] == ':' && (text[1] == 'A' || (text.size() > 2 && text[2] == 'A'))) {
    // The pointed address of the drag source: read/write on data addresses.
    const SelectedAddress& s = EMU_Selection();
    if (s.state == kSelNone) return 0;
    char a[96];
    const int n = EMU_FormatAddress(a, &s.address);
    line = "b.s " + std::string(a, static_cast<std::size_t>(std::max(n, 0)));
    if (((s.address.access >> 28) & 3) == 2) line += " /rw";
  } else {
    // An expression of the program's language is a variable breakpoint;
    // a symbol or an address a plain one.
    const BreakpointHllServices& hll = EMU_BreakpointHllServices();
    bool address = false;
    if (hll.isExpression) {
      address = hll.isExpression(text.c_str()) == 0;
    } else {
      try {
        const int kind = CBF_EvaluateAddressText(text.c_str(), 0x8100);
        address = kind == static_cast<int>(kParAddress) || kind == static_cast<int>(kParAddressRange);
      } catch (const TrapJump&) {
        address = false;
      }
    }
    line = (address ? "b.s " : "v.b.s ") + text;
  }
  return WIN_ExecWindowCommand(line.c_str());
}

std::vector<std::string> EMU_BreakSelectLines() {
  struct Kind {
    const char* name;
    std::uint32_t bit;
  };
  static constexpr Kind kKinds[] = {{"Program", kBpProgram}, {"H", kBpH},         {"S", kBpSpotType},
                                    {"Read", kBpRead},       {"Write", kBpWrite}, {"Alpha", kBpAlpha},
                                    {"Beta", kBpBeta},       {"Charly", kBpCharly}, {"Delta", kBpDelta},
                                    {"Echo", kBpEcho}};
  const BreakSelectMasks& m = EMU_BreakSelectMasks();
  std::vector<std::string> lines;
  for (const Kind& k : kKinds) {
    const int value = (m.soft & k.bit) ? 1 : (m.hard & k.bit) ? 2 : (m.onchip & k.bit) ? 4 : 0;
    char line[32];
    std::snprintf(line, sizeof line, "%-8s %d", k.name, value);
    lines.emplace_back(line);
  }
  return lines;
}

namespace {

// Redrawn from the masks every time, so that it follows Break.SELect.
int DrawBreakSelect(WindowRecord&) {
  WIN_SelectArea(kAreaBody);
  int line = 0;
  for (const std::string& text : EMU_BreakSelectLines()) {
    WIN_GoTo(0, line++);
    WIN_SetAttribute(kAttrBody);
    WIN_PutString(text.c_str());
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, line);
  WIN_ClearToEnd();
  return 1;
}

}  // namespace

int EMU_OpenBreakSelectWindow() {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawBreakSelect;
  w->contentWidth = 12;
  w->contentHeight = 10;
  w->requestedWidth = 12;
  w->requestedHeight = 10;
  WIN_Open();
  return 1;
}
