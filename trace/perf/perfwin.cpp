// The PERF state window: the settings of the performance analyser as
// radio buttons, check boxes and fields, each running its PERF command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "emu/emuaddr.h"
#include "trace/perf/perf.h"
#include "trace/perf/perfcmd.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"

namespace {

enum Element : int {
  kElNone = 0,
  kElMode = 1,        // + row index of the mode table
  kElSort = 40,       // + row index of the sort table
  kElMethod = 50,     // + row index of the method table
  kElProgram = 60, kElToProgram, kElList, kElInit, kElReset,
  kElAnyAccess = 70, kElPreFetch, kElEntry, kElScan, kElMmuSpaces,
  kElGate = 80, kElProgramFile, kElEdit, kElBrowse, kElAddress,
  kElScansDone = 90, kElCurrScan, kElCovTime, kElRunTime, kElSnoopFails,
  kElSnoopAddress = 100, kElSnoopSize,
};

constexpr int kStatic = 0, kCheck = 1, kRadio = 2, kButton = 3, kField = 5, kText = 11, kPullDown = 20;

const char* const kModeCommands[] = {"OFF", "P", "TREE", "LINE", "F", "M", "FM", "LABEL", "RANGE",
                                     "S10", "S100", "S1000", "S10000", "DB", "VS", "TASK", "LV"};
const char* const kSortCommands[] = {"OFF", "A", "Y", "R"};
const char* const kMethodCommands[] = {"H", "BS", "SAG", "T", "S", "COMM"};

struct ButtonLabel {
  int number;
  CommandEntry row;
  const char* command;
};
const ButtonLabel kButtons[] = {
    {kElProgram, {kCmdCommand, nullptr, nullptr, "[:program]Program", 0, nullptr, nullptr}, "PERF.P"},
    {kElToProgram, {kCmdCommand, nullptr, nullptr, "ToProgram", 0, nullptr, nullptr}, "PERF.TP"},
    {kElList, {kCmdCommand, nullptr, nullptr, "[:pperf]List", 0, nullptr, nullptr}, "PERF.L"},
    {kElInit, {kCmdCommand, nullptr, nullptr, "[:init]Init", 0, nullptr, nullptr}, "PERF.I"},
    {kElReset, {kCmdCommand, nullptr, nullptr, "  RESet  ", 0, nullptr, nullptr}, "PERF.RES"},
    {kElAnyAccess, {kCmdCommand, nullptr, nullptr, "AnyAccess", 0, nullptr, nullptr}, "PERF.AA"},
    {kElPreFetch, {kCmdCommand, nullptr, nullptr, "PreFetch", 0, nullptr, nullptr}, "PERF.PF"},
    {kElEntry, {kCmdCommand, nullptr, nullptr, "Entry", 0, nullptr, nullptr}, "PERF.E"},
    {kElScan, {kCmdCommand, nullptr, nullptr, "SCAN", 0, nullptr, nullptr}, "PERF.SCAN"},
    {kElMmuSpaces, {kCmdCommand, nullptr, nullptr, "MMUSPACES", 0, nullptr, nullptr}, "PERF.MMUSPACES"},
    {kElEdit, {kCmdCommand, nullptr, nullptr, " edit ", 0, nullptr, nullptr}, "PERF.P"},
    {kElBrowse, {kCmdCommand, nullptr, nullptr, "browse", 0, nullptr, nullptr}, "PERF.P *"},
};

const ButtonLabel* ButtonOf(int number) {
  for (const ButtonLabel& b : kButtons)
    if (b.number == number) return &b;
  return nullptr;
}

// The row of a keyword table named by its short name.
const CommandEntry* RowNamed(const CommandEntry* table, const char* name) {
  for (const CommandEntry* r = table; r->flags; ++r)
    if (r->shortName && std::strcmp(r->shortName, name) == 0) return r;
  return nullptr;
}

std::string PercentText(std::int64_t value) {
  char text[16] = {};
  FMT_Percent(text, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 100000)));
  return std::string(text, 8);
}

bool SymbolicOrProgram(PerfMode m) { return PERF_IsSymbolic(m) || m == PerfMode::Program; }

int StateText(const ElementEntry& e, ElementValueArgs& args) {
  const PerfSettings& s = PERF_Settings();
  const PerfState* st = PERF_GetState();
  char text[128] = {};
  switch (e.number) {
    case kElGate: {
      const int n = FMT_TimeTrim(text, static_cast<std::int64_t>(s.gate) * 12800000);
      return WIN_PutElementText(args, std::string_view(text, static_cast<std::size_t>(std::max(n, 0))));
    }
    case kElProgramFile: return WIN_PutElementText(args, st ? st->programFile : std::string());
    case kElAddress: {
      if (PERF_IsValueMode(s.mode)) args.state = 3;
      const int n = EMU_FormatAddressRange(text, &s.rangeStart, &s.rangeEnd);
      return WIN_PutElementText(args, std::string_view(text, static_cast<std::size_t>(std::max(n, 0))));
    }
    case kElSnoopAddress: {
      if (SymbolicOrProgram(s.mode)) args.state = 3;
      const int n = EMU_FormatAddress(text, &s.snoopAddress);
      return WIN_PutElementText(args, std::string_view(text, static_cast<std::size_t>(std::max(n, 0))));
    }
    case kElSnoopSize:
      if (SymbolicOrProgram(s.mode)) args.state = 3;
      return WIN_PutElementText(args, s.snoopSize == 1 ? "Byte" : s.snoopSize == 2 ? "Word" : "Long");
    case kElScansDone:
      if (!st || !PERF_IsSymbolic(s.mode) || s.sort == PerfSortOrder::Off) return WIN_PutElementText(args, "");
      if (st->scanTotal <= st->limit - 1) return WIN_PutElementText(args, "no scan");
      return WIN_PutElementText(args, std::to_string(st->scansDone) + ".");
    case kElCurrScan:
      if (!st || !s.scan || st->scanTotal <= 0 || st->scanTotal <= st->limit - 1) return WIN_PutElementText(args, "");
      return WIN_PutElementText(
          args, PercentText(static_cast<std::int64_t>(st->scanNext - st->scanFirst) * 100000 / st->scanTotal));
    case kElCovTime:
      if (!st || !PERF_IsSymbolic(s.mode) || s.runTime <= 0 || st->count == 0) return WIN_PutElementText(args, "");
      return WIN_PutElementText(args, PercentText(100000 - st->entries[0].dratio));
    case kElRunTime:
      if (s.method != PerfMethod::StopAndGo || s.runTime <= 0 || s.hostTime <= 0) return WIN_PutElementText(args, "");
      return WIN_PutElementText(
          args, PercentText(static_cast<std::int64_t>(static_cast<__int128>(s.runTime) * 100000 / s.hostTime)));
    case kElSnoopFails:
      if (s.fails == 0 && s.method != PerfMethod::Trace) return WIN_PutElementText(args, "");
      return WIN_PutElementText(args, std::to_string(s.fails) + ".");
    default:
      return WIN_PutElementText(args, WIN_ElementLabel(e));
  }
}

int StateOf(const ElementEntry& e) {
  const PerfSettings& s = PERF_Settings();
  const int disabled = WIN_ElementLabelDisabled(e) ? 2 : 0;
  if (e.number >= kElMode && e.number < kElSort) return (static_cast<std::uint32_t>(s.mode) == e.valueWord) | disabled;
  if (e.number >= kElSort && e.number < kElMethod) return (static_cast<std::uint32_t>(s.sort) == e.valueWord) | disabled;
  if (e.number >= kElMethod && e.number < kElProgram)
    return (static_cast<std::uint32_t>(s.method) == e.valueWord) | disabled;
  switch (e.number) {
    case kElAnyAccess: return s.anyAccess ? 1 : 0;
    case kElPreFetch: return s.preFetch ? 1 : 0;
    case kElEntry: return (s.entry ? 1 : 0) | 2;  // always locked
    case kElScan: return s.scan ? 1 : 0;
    case kElMmuSpaces: return s.mmuSpaces ? 1 : 0;
    default: return disabled;
  }
}

std::string CommandOf(const ElementEntry& e, const std::string& returned) {
  const PerfSettings& s = PERF_Settings();
  if (e.number >= kElMode && e.number < kElSort) return std::string("PERF.M ") + kModeCommands[e.number - kElMode];
  if (e.number >= kElSort && e.number < kElMethod) return std::string("PERF.S ") + kSortCommands[e.number - kElSort];
  if (e.number >= kElMethod && e.number < kElProgram)
    return std::string("PERF.METHOD ") + kMethodCommands[e.number - kElMethod];
  auto toggle = [](const char* command, std::uint8_t on) { return std::string(command) + (on ? " OFF" : " ON"); };
  switch (e.number) {
    case kElAnyAccess: return toggle("PERF.AA", s.anyAccess);
    case kElPreFetch: return toggle("PERF.PF", s.preFetch);
    case kElEntry: return toggle("PERF.E", s.entry);
    case kElScan: return toggle("PERF.SCAN", s.scan);
    case kElMmuSpaces: return toggle("PERF.MMUSPACES", s.mmuSpaces);
    case kElGate: return "PERF.G " + returned;
    case kElProgramFile: return "PERF.RP " + returned;
    case kElAddress: return "PERF.A " + returned;
    case kElSnoopAddress: return "PERF.SA " + returned;
    case kElSnoopSize: return "PERF.SS " + returned;
    default:
      if (const ButtonLabel* b = ButtonOf(e.number)) return b->command;
      return {};
  }
}

int StateValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Meter: return 0;
    case ElementCall::State: return StateOf(e);
    case ElementCall::Text: return StateText(e, args);
    case ElementCall::Command: {
      if (!args.command) return 0;
      const std::string command = CommandOf(e, args.text ? args.text : "");
      if (command.empty()) return 0;
      *args.command = command;
      return 1;
    }
  }
  return 0;
}

std::vector<ElementEntry>& StateElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  auto add = [](int kind, int number, const char* text, const CommandEntry* label, int row, int column, int width,
                std::uint32_t word = 0) {
    list.push_back(WIN_PlacedElement(kind, number, text, row, column, width, label, number ? &StateValue : nullptr,
                                     word));
  };
  auto button = [&](int kind, int number, int row, int column, int width) {
    add(kind, number, nullptr, &ButtonOf(number)->row, row, column, width);
  };
  int row = 0;
  add(kStatic, 0, "   Mode", nullptr, row, 0, 10);
  for (int i = 0; i < 17; ++i) {
    const CommandEntry* label = RowNamed(PERF_ModeTable, kModeCommands[i]);
    add(kRadio, kElMode + i, nullptr, label, row + i / 6, 10 + (i % 6) * 13, 13,
        label ? static_cast<std::uint32_t>(label->value) : 0);
  }
  row += 3;
  add(kStatic, 0, " commands", nullptr, row, 0, 10);
  button(kButton, kElProgram, row, 10, 12);
  button(kButton, kElToProgram, row, 23, 12);
  button(kButton, kElList, row, 36, 10);
  button(kButton, kElInit, row, 47, 10);
  button(kButton, kElReset, row, 58, 11);
  ++row;
  add(kStatic, 0, "  options", nullptr, row, 0, 10);
  button(kCheck, kElAnyAccess, row, 10, 12);
  button(kCheck, kElPreFetch, row, 23, 12);
  button(kCheck, kElEntry, row, 36, 10);
  button(kCheck, kElScan, row, 47, 10);
  button(kCheck, kElMmuSpaces, row, 58, 13);
  ++row;
  add(kStatic, 0, "   Gate", nullptr, row, 0, 10);
  add(kField, kElGate, nullptr, nullptr, row, 10, 16, 32);
  ++row;
  add(kStatic, 0, "performance program file", nullptr, row, 0, 25);
  ++row;
  add(kField, kElProgramFile, nullptr, nullptr, row, 0, 48, 256);
  button(kButton, kElEdit, row, 49, 8);
  button(kButton, kElBrowse, row, 58, 8);
  ++row;
  add(kStatic, 0, "   Sort", nullptr, row, 0, 10);
  for (int i = 0; i < 4; ++i) {
    const CommandEntry* label = RowNamed(PERF_SortTable, kSortCommands[i]);
    add(kRadio, kElSort + i, nullptr, label, row, 10 + i * 13, 13, label ? static_cast<std::uint32_t>(label->value) : 0);
  }
  ++row;
  add(kStatic, 0, "  METHOD", nullptr, row, 0, 10);
  for (int i = 0; i < 6; ++i) {
    const CommandEntry* label = RowNamed(PERF_MethodTable, kMethodCommands[i]);
    add(kRadio, kElMethod + i, nullptr, label, row, 10 + i * 12, 12,
        label ? static_cast<std::uint32_t>(label->value) : 0);
  }
  ++row;
  add(kStatic, 0, "        Address", nullptr, row, 0, 16);
  add(kField, kElAddress, nullptr, nullptr, row, 16, 40, 128);
  ++row;
  add(kStatic, 0, "scans done", nullptr, row, 0, 11);
  add(kStatic, 0, "\x14 curr.scan\x16", nullptr, row, 12, 12);
  add(kStatic, 0, "\x14 cov.time \x16", nullptr, row, 25, 12);
  add(kStatic, 0, "\x14 run.time \x16", nullptr, row, 38, 12);
  add(kStatic, 0, "\x14snoop.fails\x16", nullptr, row, 51, 13);
  ++row;
  add(kText, kElScansDone, nullptr, nullptr, row, 0, 11, 32);
  add(kText, kElCurrScan, nullptr, nullptr, row, 12, 12, 32);
  add(kText, kElCovTime, nullptr, nullptr, row, 25, 12, 32);
  add(kText, kElRunTime, nullptr, nullptr, row, 38, 12, 32);
  add(kText, kElSnoopFails, nullptr, nullptr, row, 51, 13, 32);
  ++row;
  add(kStatic, 0, "SnoopAddress", nullptr, row, 0, 13);
  add(kField, kElSnoopAddress, nullptr, nullptr, row, 13, 24, 64);
  add(kStatic, 0, "\x14SnoopSize\x16", nullptr, row, 38, 11);
  add(kPullDown, kElSnoopSize, "Byte,Word,Long", nullptr, row, 50, 10);
  list.push_back(ElementEntry{});
  return list;
}

int DrawStateWindow(WindowRecord& window) { return WIN_RefreshContent(window); }
void StateTimer(WindowRecord& window) { window.redraw |= kRedrawFull; }

}  // namespace

int PERF_CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawStateWindow;
  w->update = &StateTimer;
  w->helpKey = kHelpKeyPerfWindow;
  w->geometry.elements = StateElements().data();
  w->geometry.elementMask = 1;
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}
