// The breakpoint list window (Break.List): one line per entry with the
// address, the kinds, the implementation the planner chose, the action, the
// options, the counter, the data condition, the condition and the commands.
#include "emu/emubreaklist.h"

#include <algorithm>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

struct BreakListData {
  int selector = 0;
};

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

}  // namespace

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

std::string EMU_BreakListLine(const BreakpointEntry& e) {
  const BreakListColumns c = EMU_BreakListColumns();
  char a[96];
  const int n = (e.range && e.end.offset != e.start.offset) ? EMU_FormatAddressRangeField(a, e.start, e.end)
                                                             : EMU_FormatAddressField(a, e.start);
  std::string s = Fit(std::string(a, static_cast<std::size_t>(n)), 22);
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
  s += EMU_FormatBreakpointAddress(e, true);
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
  for (std::size_t i : t.sorted) {
    const BreakpointEntry& e = t.entries[i];
    const std::string text = EMU_BreakListLine(e);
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
  w->requestedWidth = 80;
  w->requestedHeight = 8;
  WIN_Open();
  return 1;
}

int EMU_BreakpointListDrop(const std::string& text) {
  // One drop is one command: a text with a line break would run several.
  if (text.find_first_of("\r\n") != std::string::npos) WIN_Error("##cbf_invcomm");
  std::string line;
  if (text.size() > 1 && text[0] == ':' && text[1] == 'A')
    line = "b.s " + text.substr(2);
  else
    line = "b.s " + text;
  return WIN_ExecWindowCommand(line.c_str());
}
