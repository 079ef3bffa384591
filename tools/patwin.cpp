// The state window of a pattern generator (PATTERN.STATE): the settings as
// radio buttons, the program file, the status ticker, the used part of the
// step buffer and the commands and states of the generator.  Every redraw
// asks the generator for its status.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "tools/pattern.h"
#include "trace/core/traceobj.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// The radios are of the kind whose mark the value handler gives (the
// plain radio kind marks by a bound byte).
constexpr int kCheck = 1, kRadio = 7, kButton = 3, kFrame = 4, kField = 5, kText = 11, kStatic = 0, kMeter = 18;

// Element numbers: the radios of a setting are its base plus the row of
// the keyword in its table.
enum : int {
  // Element numbers below 100 are single elements and those from 100 up are setting radios, which
  // Value tells apart by n >= kElTSelect. Bases lie 100 apart, so a keyword table must stay below
  // 100 rows. Number 0 stays free because Add gives such elements no value handler.
  kElTSelect = 100, kElTMode = 200, kElCEnable = 300, kElCMode = 400,
  kElTLatch = 1, kElFile, kElEdit, kElBrowse, kElTicker, kElGauge, kElCount, kElDuration, kElLength,
  kElReset, kElInit, kElSnapShot, kElStep, kElTiming, kElStateFirst = 20,  // five state radios, OFF to stopped
};

// Only the text is filled in and the handler is null: the command of a button comes from Value,
// not from its entry.
CommandEntry Label(const char* text) { return {kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }

const CommandEntry kEditLabel = Label("[:program]edit ");
const CommandEntry kBrowseLabel = Label("browse...");
const CommandEntry kResetLabel = Label("  RESet  ");
const CommandEntry kInitLabel = Label("[:init]Init  ");
const CommandEntry kSnapShotLabel = Label("[:snapshot]SnapShot ");
const CommandEntry kStepLabel = Label("[:step]Step  ");
const CommandEntry kTimingLabel = Label("[:ATIMING]Timing");
const CommandEntry kLatchLabel = Label("TLatch");
const CommandEntry kStateLabels[5] = {Label("   OFF   "), Label("   Arm   "), Label("  wait   "), Label("triggered"),
                                      Label(" stopped ")};

// The two instances are told apart by address (&b == &kProbe), so they must be passed on by
// reference; a copy of kProbe would be taken for the other build.
struct Build {
  PatGenerator& (*generator)();
  const char* prefix;  // "PATTERN." or "P."
};
const Build kProbe{&PAT_ProbeGenerator, "PATTERN."};
const Build kJex{&PAT_JexGenerator, "P."};

int PutText(ElementValueArgs& args, const std::string& text) { return WIN_PutElementText(args, text); }

// The keyword rows of a setting: those of the generator's table.
// The setting of a radio's number: 0 TMode, 1 TSelect, 2 CMode, 3 CEnable.
int SettingOf(int number) {
  // Integer division drops the row: 203 / 100 * 100 is 200, so setting 0.
  switch (number / 100 * 100) {
    case kElTMode: return 0;
    case kElTSelect: return 1;
    case kElCMode: return 2;
    default: return 3;
  }
}
// The reverse of SettingOf. The bases stand in setting order, not in the numeric order of the
// enum, and the index is not checked.
int SettingBase(int setting) {
  static constexpr int kBases[] = {kElTMode, kElTSelect, kElCMode, kElCEnable};
  return kBases[setting];
}
// Indexed by setting number like kBases; the trailing blank separates the command from the keyword
// that Value appends.
const char* const kSettingCommands[] = {"TM ", "TS ", "CM ", "CE "};

std::uint8_t SettingValue(const PatGenerator& g, int setting) {
  switch (setting) {
    case 0: return g.settings.tmode;
    case 1: return g.settings.tselect;
    case 2: return g.settings.cmode;
    default: return g.settings.cenable;
  }
}

// Fill level from 0 to 200. The ends are exact: 0 means no step and 200 a full buffer, so a single
// step still gives at least 1 and a nearly full buffer at most 199.
int Gauge(const PatGenerator& g) {
  if (g.lastStep < 0) return 0;
  const int used = (g.lastStep + 1) * 200 / kPatSteps;
  if (g.lastStep + 1 >= kPatSteps) return 200;
  return std::clamp(used, 1, 199);
}

// The span between the first and last stamps leaves out the last step itself, so one step time is
// added: stamps 0, 10 and 20 with a step time of 10 give 30.
std::uint64_t Duration(const PatGenerator& g) {
  const std::vector<PatStep>& s = g.program.steps;
  if (g.lastStep < 0 || s.empty()) return 0;
  if (g.build == PatBuild::Probe) {
    // The probe's: from the first and last time stamps of its trace object.
    TraceObject& o = PAT_TraceObject();
    // PAT_TraceProgramChanged sets first 0 and last -1 for a program without steps, which ends
    // here.
    if (o.Last() < o.First()) return 0;
    TraceRecord first{}, last{};
    o.readFn(&o, o.First(), &first, kTraceReadTime);
    o.readFn(&o, o.Last(), &last, kTraceReadTime);
    return static_cast<std::uint64_t>(last.timestamp - first.timestamp) + g.program.StepTime();
  }
  // The trace object covers the probe's generator alone, so the other build takes its stamps
  // straight from the step buffer.
  return s.back().time - s.front().time + g.program.StepTime();
}

// Shared by both builds. What the return value means depends on args.call: a mark for State,
// otherwise whether the call was served.
int Value(const Build& b, const ElementEntry& e, ElementValueArgs& args) {
  PatGenerator& g = b.generator();
  const int n = e.number;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      if (n >= kElTSelect) {
        const int setting = SettingOf(n);
        // The row is found by offset from the base: radio 203 has setting 0 and base 200, so it is
        // row 3 of the table. This relies on AddSetting numbering the radios in table order.
        const CommandEntry* row = PAT_SettingTable(g, setting) + (n - SettingBase(setting));
        return row->value == SettingValue(g, setting);
      }
      if (n == kElTLatch) return g.settings.tlatch != 0;
      // The radio of the current state returns 1. Of the others, the last three, which have no
      // command below, return 2, while OFF and Arm return 0. In state 1 the five radios give 0, 1,
      // 2, 2, 2.
      if (n >= kElStateFirst && n < kElStateFirst + 5) return g.state == n - kElStateFirst ? 1 : (n >= kElStateFirst + 2 ? 2 : 0);
      return 0;
    case ElementCall::Meter:
      args.first = Gauge(g);
      args.second = Gauge(g);
      return 1;
    case ElementCall::Text:
      switch (n) {
        case kElFile: return PutText(args, g.fileName);
        case kElTicker: return PutText(args, std::string(g.ticker.begin(), g.ticker.end()));
        // lastStep is an index, -1 when there is no step, so an empty buffer shows "0.".
        case kElCount: return PutText(args, std::to_string(g.lastStep + 1) + ".");
        case kElDuration: {
          char text[48] = {};
          // A negative length from the formatter becomes an empty text instead of a huge size.
          const int k = FMT_TimeTrim(text, static_cast<std::int64_t>(Duration(g)));
          return PutText(args, std::string(text, static_cast<std::size_t>(std::max(k, 0))));
        }
        // Length in step times, not in steps: stamps 0, 10 and 40 with a step time of 10 give a
        // duration of 50 and "5.", while the count shows "3.".
        case kElLength: return PutText(args, std::to_string(Duration(g) / g.program.StepTime()) + ".");
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      if (!args.command) return 0;
      const std::string p = b.prefix;
      if (n >= kElTSelect) {
        const int setting = SettingOf(n);
        // Same row lookup as for State; radio 201 of the P. build gives "P.TM " followed by the
        // short name of row 1.
        const CommandEntry* row = PAT_SettingTable(g, setting) + (n - SettingBase(setting));
        *args.command = p + kSettingCommands[setting] + row->shortName;
        return 1;
      }
      switch (n) {
        case kElTLatch: *args.command = p + "TL"; return 1;
        // Without entered text the command goes out with an empty argument.
        case kElFile: *args.command = p + "RP " + (args.text ? args.text : ""); return 1;
        case kElEdit: *args.command = p + "P"; return 1;
        case kElBrowse: *args.command = p + "P *"; return 1;
        case kElReset: *args.command = p + "RES"; return 1;
        case kElInit: *args.command = p + "I"; return 1;
        case kElSnapShot: *args.command = p + "SS"; return 1;
        case kElStep: *args.command = p + "S"; return 1;
        case kElTiming: *args.command = p + "T"; return 1;
        case kElStateFirst: *args.command = p + "OFF"; return 1;
        case kElStateFirst + 1: *args.command = p + "A"; return 1;
        // The radios for wait, triggered and stopped end here: they only display a state and
        // cannot be used to set it.
        default: return 0;
      }
    }
    default: return 0;
  }
}

// The handler signature carries no build, so each generator gets its own function that binds it.
int ProbeValue(const ElementEntry& e, ElementValueArgs& args) { return Value(kProbe, e, args); }
int JexValue(const ElementEntry& e, ElementValueArgs& args) { return Value(kJex, e, args); }

// Appends one element a single row high; callers enlarge endRow afterwards for frames. The text
// and entry pointers are stored as they are, so they must outlive the list.
void Add(std::vector<ElementEntry>& list, ElementValueFn fn, int kind, int number, const char* text,
         const CommandEntry* entry, int row, int column, int width, std::uint32_t word = 0) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.endRow = static_cast<std::int16_t>(row);
  e.text = text;
  e.entry = entry;
  e.value = number ? fn : nullptr;
  e.valueWord = word;
  list.push_back(e);
}

// One frame of radio buttons for a setting, a button per keyword row.
int AddSetting(std::vector<ElementEntry>& list, ElementValueFn fn, const PatGenerator& g, int setting,
               const char* title, int row) {
  Add(list, fn, kFrame, 0, title, nullptr, row, 0, 72);
  const CommandEntry* table = PAT_SettingTable(g, setting);
  int column = 1;
  int i = 0;
  // The table ends at the row whose flags are 0. Buttons start at column 1 and take 10 columns
  // each, so seven fit into the frame of 72.
  for (const CommandEntry* r = table; r->flags; ++r, ++i) {
    Add(list, fn, kRadio, SettingBase(setting) + i, nullptr, r, row + 1, column, 10);
    column += 10;
  }
  // The frame was added before its i radios, so it sits i + 1 places from the end: with four
  // radios and a list size of 5, index 0. It is stretched over the button row.
  list[list.size() - static_cast<std::size_t>(i) - 1].endRow = static_cast<std::int16_t>(row + 1);
  return row + 2;
}

std::vector<ElementEntry> MakeElements(const Build& b, ElementValueFn fn) {
  std::vector<ElementEntry> list;
  const PatGenerator& g = b.generator();
  int row = 0;
  row = AddSetting(list, fn, g, 1, "trigger select", row);
  row = AddSetting(list, fn, g, 0, "trigger mode", row);
  // row already points below the trigger mode frame, so row - 1 is its button row. Column 50
  // leaves room for four mode radios, the fourth ending at 41.
  Add(list, fn, kCheck, kElTLatch, nullptr, &kLatchLabel, row - 1, 50, 10);
  row = AddSetting(list, fn, g, 3, "clock enable", row);
  row = AddSetting(list, fn, g, 2, "clock mode", row);
  Add(list, fn, kStatic, 0, "pattern program file", nullptr, row, 0, 22);
  Add(list, fn, kField, kElFile, nullptr, nullptr, row + 1, 0, 40, 255);
  Add(list, fn, kButton, kElEdit, nullptr, &kEditLabel, row + 1, 41, 8);
  Add(list, fn, kButton, kElBrowse, nullptr, &kBrowseLabel, row + 1, 50, 10);
  row += 2;
  Add(list, fn, kStatic, 0, "  clock", nullptr, row, 0, 8);
  Add(list, fn, kText, kElTicker, nullptr, nullptr, row, 8, 10, 10);
  ++row;
  Add(list, fn, kStatic, 0, "   used", nullptr, row, 0, 8);
  Add(list, fn, kMeter, kElGauge, nullptr, nullptr, row, 8, 20);
  Add(list, fn, kText, kElCount, nullptr, nullptr, row, 29, 6, 8);
  Add(list, fn, kText, kElDuration, nullptr, nullptr, row, 36, 14, 16);
  Add(list, fn, kText, kElLength, nullptr, nullptr, row, 51, 12, 12);
  ++row;
  Add(list, fn, kFrame, 0, " commands", nullptr, row, 0, 72);
  // back() is the frame only until the first button is added, so this must come before the
  // buttons.
  list.back().endRow = static_cast<std::int16_t>(row + 1);
  Add(list, fn, kButton, kElReset, nullptr, &kResetLabel, row + 1, 1, 10);
  Add(list, fn, kButton, kElInit, nullptr, &kInitLabel, row + 1, 12, 10);
  Add(list, fn, kButton, kElSnapShot, nullptr, &kSnapShotLabel, row + 1, 23, 10);
  Add(list, fn, kButton, kElStep, nullptr, &kStepLabel, row + 1, 34, 10);
  // The timing command runs on the trace object, which shows the probe's program only.
  if (&b == &kProbe) Add(list, fn, kButton, kElTiming, nullptr, &kTimingLabel, row + 1, 45, 10);
  row += 2;
  Add(list, fn, kFrame, 0, "   state", nullptr, row, 0, 72);
  list.back().endRow = static_cast<std::int16_t>(row + 1);
  // The index doubles as the state number compared in Value, so kStateLabels must keep the order
  // of g.state.
  for (int i = 0; i < 5; ++i) Add(list, fn, kRadio, kElStateFirst + i, nullptr, &kStateLabels[i], row + 1, 1 + 11 * i, 10);
  // The window gets only a pointer to the elements, without a count; this empty element marks the
  // end.
  list.push_back(ElementEntry{});
  return list;
}

// Each list is built on the first open and then kept, since windows hold its data pointer:
// changing its size later could leave them dangling. The terminator keeps a built list from ever
// being empty, so fn matters only on the first call.
std::vector<ElementEntry>& Elements(const Build& b, ElementValueFn fn) {
  static std::vector<ElementEntry> probe, jex;
  std::vector<ElementEntry>& list = &b == &kProbe ? probe : jex;
  if (list.empty()) list = MakeElements(b, fn);
  return list;
}

int DrawProbe(WindowRecord& window) {
  // Polled before the refresh, so that the values drawn come from the new status.
  PAT_Poll(PAT_ProbeGenerator(), OS_GetTimeMs());
  return WIN_RefreshContent(window);
}
int DrawJex(WindowRecord& window) {
  PAT_Poll(PAT_JexGenerator(), OS_GetTimeMs());
  return WIN_RefreshContent(window);
}
// Requests a full redraw; the draw handler then polls the generator again, which keeps the ticker
// and state current.
void Timer(WindowRecord& window) { window.redraw |= kRedrawFull; }

int Open(std::vector<ElementEntry>& elements, int (*draw)(WindowRecord&)) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = draw;
  w->update = &Timer;
  w->geometry.elements = elements.data();
  w->geometry.elementMask = 1;
  // The layout comes before the content size is copied into the requested size, and both need the
  // elements set above.
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}

}  // namespace

// List, value handler and draw handler must belong to the same build, otherwise the window would
// poll one generator and show the other. Any build but Probe gets the P. window.
int PAT_OpenStateWindow(PatBuild build) {
  if (build == PatBuild::Probe) return Open(Elements(kProbe, &ProbeValue), &DrawProbe);
  return Open(Elements(kJex, &JexValue), &DrawJex);
}
