// Context tracking: the state windows and the status texts (see
// trace/cts/ctsstatewin.h).
#include "trace/cts/ctsstatewin.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmodel.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"

namespace {

constexpr int kStatic = 0, kCheck = 1, kRadio = 2, kButton = 3, kField = 5, kText = 11, kMeter = 18,
              kPullDown = 20;

enum Element : int {
  kElNone = 0,
  kElOff = 1, kElOn,
  kElReset = 10, kElInit, kElTakeover, kElProcess, kElList, kElTrace, kElCache,
  kElProgress = 20, kElShown, kElWarnings, kElFifoFulls,
  kElModeFull = 30, kElModeMemory, kElModeCache,
  kElOption = 40,  // + index of kOptions
  kElCacheReset = 60, kElCacheProcess, kElCacheOff, kElCacheOn, kElCts, kElCacheTrace,
  kElL1Architecture = 70, kElTlbArchitecture, kElMmuArchitecture, kElCycles,
  kElView = 80, kElViewBpu, kElViewStalls, kElViewBus, kElResultList,
  kElUnit = 100,  // + unit row x 10 + column of kColumns
};

// The columns of the unit grid.
enum Column : int { kSets, kWays, kWidth, kMode, kAllocation, kTags, kReplacement };
constexpr const char* kColumnCommands[] = {"SETS", "WAYS", "WIDTH", "MODE", "A", "TAGS", "R"};
constexpr const char* kUnitNames[] = {"IC", "DC", "L2", "L3", "ITLB", "DTLB", "TLB0", "TLB1"};
constexpr int kCacheRows = 4;
constexpr const char* kCacheModes = "CopyBack,WriteThrough,MMU";
constexpr const char* kAllocations = "ReadAlloc,WriteAlloc";
constexpr const char* kTagKinds = "VIVT,PIPT,VIPT,AVIVT";
constexpr const char* kCacheReplacements = "Cyclic,FreeCyclic,PseudoCyclic,FreePseudoCyclic,Random,FreeRandom,LRU,MMU";
constexpr const char* kTlbReplacements = "NONE,Cyclic,Random,LRU,MMU";
constexpr const char* kL1Architectures = "Unified,Harvard,UnifiedSplit";
constexpr const char* kTlbArchitectures = "Unified,Harvard";
constexpr const char* kMmuArchitectures = "NONE,NIOS2E,NIOS2S,NIOS2F";
constexpr const char* kCycleModes = "Core,Bus,NonSequential,CoreHOM,BusHOM,NonSequentialHOM,Special";

// The option rows of the CTS group, in the order of the form.
constexpr const char* kOptions[] = {"USIM", "UVM", "UC", "UM", "UR", "UCACHE", "URC", "UWC", "ST", "INC"};
constexpr int kUseCacheOption = 5;

struct Button {
  int number;
  CommandEntry label;
  const char* command;
};
const Button kButtons[] = {
    {kElReset, {kCmdCommand, nullptr, nullptr, "  RESet  ", 0, nullptr, nullptr}, "CTS.RES"},
    {kElInit, {kCmdCommand, nullptr, nullptr, "[:init]Init  ", 0, nullptr, nullptr}, "CTS.INIT"},
    {kElTakeover, {kCmdCommand, nullptr, nullptr, "TAKEOVER ", 0, nullptr, nullptr}, "CTS.TAKEOVER"},
    {kElProcess, {kCmdCommand, nullptr, nullptr, "[:ctsprocess]PROCESS", 0, nullptr, nullptr}, "CTS.PROCESS"},
    {kElList, {kCmdCommand, nullptr, nullptr, "[:alistcts]List  ", 0, nullptr, nullptr}, "CTS.List"},
    {kElTrace, {kCmdCommand, nullptr, nullptr, "[:aconfig]Trace ", 0, nullptr, nullptr}, "Trace"},
    {kElCache, {kCmdCommand, nullptr, nullptr, "[:ctsconfig]CACHE ", 0, nullptr, nullptr}, "CTS.CACHE"},
    {kElCacheReset, {kCmdCommand, nullptr, nullptr, "  RESet  ", 0, nullptr, nullptr}, "CTS.CACHE.RES"},
    {kElCacheProcess, {kCmdCommand, nullptr, nullptr, "[:ctsprocess]PROCESS", 0, nullptr, nullptr}, nullptr},
    {kElCacheOff, {kCmdCommand, nullptr, nullptr, "[:off]OFF   ", 0, nullptr, nullptr}, "CTS.OFF"},
    {kElCacheOn, {kCmdCommand, nullptr, nullptr, "[:on]ON   ", 0, nullptr, nullptr}, "CTS.ON"},
    {kElCts, {kCmdCommand, nullptr, nullptr, "[:ctsconfig]CTS  ", 0, nullptr, nullptr}, "CTS"},
    {kElCacheTrace, {kCmdCommand, nullptr, nullptr, "[:aconfig]Trace  ", 0, nullptr, nullptr}, "Trace"},
    {kElView, {kCmdCommand, nullptr, nullptr, "[:ctscache]View  ", 0, nullptr, nullptr}, "CTS.CACHE.View"},
    {kElViewBpu, {kCmdCommand, nullptr, nullptr, "[:ctscache]ViewBPU  ", 0, nullptr, nullptr}, "CTS.CACHE.ViewBPU"},
    {kElViewStalls, {kCmdCommand, nullptr, nullptr, "[:ctscache]ViewStalls  ", 0, nullptr, nullptr},
     "CTS.CACHE.ViewStalls"},
    {kElViewBus, {kCmdCommand, nullptr, nullptr, "[:ctscache]ViewBus ", 0, nullptr, nullptr}, "CTS.CACHE.ViewBus"},
    {kElResultList, {kCmdCommand, nullptr, nullptr, "[:alistcts]List ", 0, nullptr, nullptr}, "CTS.List"},
};
const Button* ButtonOf(int number) {
  for (const Button& b : kButtons)
    if (b.number == number) return &b;
  return nullptr;
}

// The ON/OFF display byte of CTS.state.
std::uint8_t g_onOff = 0;

const CtsAnalysis* Current() { return CTS_AnalysisCell().get(); }
const CtsAnalysis* Background() { return CTS_BackgroundCell().get(); }

// The n-th name of a comma-separated list ("" beyond its end).
std::string Choice(std::string_view list, unsigned n) {
  for (unsigned i = 0;; ++i) {
    const std::size_t comma = list.find(',');
    if (i == n) return std::string(list.substr(0, comma));
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

std::string Decimal(std::uint64_t value) { return std::to_string(value) + "."; }

// The setting a unit grid field shows.
std::string UnitFieldText(int row, int column) {
  const CtsCacheModel& m = CTS_CacheModel();
  if (row < kCacheRows) {
    const CtsCacheConfig& c = m.caches[static_cast<std::size_t>(row)];
    switch (column) {
      case kSets: return Decimal(c.sets);
      case kWays: return Decimal(c.ways);
      case kWidth: return Decimal(c.lineWidth);
      case kMode: return Choice(kCacheModes, c.mode);
      case kAllocation: return Choice(kAllocations, c.allocation);
      case kTags: return Choice(kTagKinds, c.tags);
      case kReplacement: return Choice(kCacheReplacements, c.replacement);
      default: return {};
    }
  }
  const CtsTlbConfig& t = m.tlbs[static_cast<std::size_t>(row - kCacheRows)];
  switch (column) {
    case kSets: return Decimal(t.sets);
    case kWays: return Decimal(t.ways);
    case kReplacement: return Choice(kTlbReplacements, t.replacement);
    default: return {};
  }
}

int Text(const ElementEntry& e, ElementValueArgs& args) {
  const CtsCacheModel& m = CTS_CacheModel();
  switch (e.number) {
    case kElShown: return CTS_ShownField(e, args);
    case kElWarnings: return CTS_WarningsField(e, args);
    case kElFifoFulls: return CTS_FifoFullsField(e, args);
    case kElL1Architecture: return WIN_PutElementText(args, Choice(kL1Architectures, m.l1Architecture));
    // The command also takes UnifiedSplit for the TLBs, which the list does
    // not offer: the field shows it all the same.
    case kElTlbArchitecture: return WIN_PutElementText(args, Choice(kL1Architectures, m.tlbArchitecture));
    case kElMmuArchitecture: return WIN_PutElementText(args, Choice(kMmuArchitectures, m.mmuArchitecture));
    case kElCycles: return WIN_PutElementText(args, Choice(kCycleModes, m.cycleMode));
    default:
      if (e.number >= kElUnit)
        return WIN_PutElementText(args, UnitFieldText((e.number - kElUnit) / 10, (e.number - kElUnit) % 10));
      return WIN_PutElementText(args, WIN_ElementLabel(e));
  }
}

std::uint8_t* OptionByte(int index) {
  CommandEntry* row = CBF_FindByName(CTS_CommandTable, kOptions[index]);
  return row ? reinterpret_cast<std::uint8_t*>(row->value) : nullptr;
}

int State(const ElementEntry& e) {
  const CtsOptions& o = CTS_Options();
  if (e.number == kElOff || e.number == kElOn) return g_onOff == e.valueWord ? 1 : 0;
  if (e.number >= kElModeFull && e.number <= kElModeCache) return o.mode == e.valueWord ? 1 : 0;
  if (e.number >= kElOption && e.number < kElOption + static_cast<int>(std::size(kOptions))) {
    const std::uint8_t* cell = OptionByte(e.number - kElOption);
    const int on = cell && *cell ? 1 : 0;
    if (e.number - kElOption == kUseCacheOption) {
      ElementValueArgs args;
      CTS_UseCacheState(e, args);
      return args.state;
    }
    return on;
  }
  return WIN_ElementLabelDisabled(e) ? 2 : 0;
}

// The element lists and the command prefixes of their fields.
struct Lists {
  std::vector<ElementEntry> state;
  std::vector<ElementEntry> cache;
  std::map<int, std::string> prefixes;  // of the fields, by element number
};
Lists& TheLists() {
  static Lists lists;
  return lists;
}

int Value(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Meter: return e.number == kElProgress ? CTS_ProgressField(e, args) : 0;
    case ElementCall::State: return State(e);
    case ElementCall::Text: return Text(e, args);
    case ElementCall::Command: {
      if (!args.command) return 0;
      if (e.number == kElCacheProcess) {
        if (!CTS_ProcessField(e, args)) return 0;
      } else if (const auto p = TheLists().prefixes.find(e.number); p != TheLists().prefixes.end()) {
        // A field: its command prefix and what was typed or chosen.
        *args.command = p->second + (args.text ? args.text : "");
      }
      if (args.command->empty()) return 0;
      // The command runs as if typed, and the history keeps it.
      TOOL_Services().historyLogCommand(args.command->c_str());
      return 1;
    }
  }
  return 0;
}

class Builder {
 public:
  explicit Builder(std::vector<ElementEntry>& list) : list_(list) {}
  ElementEntry& Add(int kind, int number, const char* text, const CommandEntry* label, int row, int column, int width,
                    std::uint32_t word = 0) {
    list_.push_back(WIN_PlacedElement(kind, number, text, row, column, width, label, number ? &Value : nullptr, word));
    return list_.back();
  }
  void Label(const char* text, int row, int column, int width) { Add(kStatic, 0, text, nullptr, row, column, width); }
  void ButtonAt(int number, int row, int column, int width) {
    const Button* b = ButtonOf(number);
    Add(kButton, number, nullptr, &b->label, row, column, width).command = b->command;
  }
  void Field(int kind, int number, const char* choices, std::string command, int row, int column, int width) {
    TheLists().prefixes[number] = std::move(command);
    Add(kind, number, choices, nullptr, row, column, width, kind == kField ? 32 : 0);
  }
  // The progress group of both windows.
  void Progress(int row) {
    Label(" progress", row, 0, 10);
    Add(kMeter, kElProgress, nullptr, nullptr, row, 10, 20);
    Add(kText, kElShown, nullptr, nullptr, row, 31, 16, 32);
    Label("warnings", row + 1, 10, 9);
    Add(kText, kElWarnings, nullptr, nullptr, row + 1, 19, 11, 32);
    Label("fifofulls", row + 1, 31, 10);
    Add(kText, kElFifoFulls, nullptr, nullptr, row + 1, 41, 11, 32);
  }
  void End() { list_.push_back(ElementEntry{}); }

 private:
  std::vector<ElementEntry>& list_;
};

void BuildState(std::vector<ElementEntry>& list) {
  Builder b(list);
  b.Label("  state", 0, 0, 10);
  // The radio buttons are bound to the ON/OFF display byte and to the mode.
  ElementEntry& off = b.Add(kRadio, kElOff, nullptr, CBF_FindByName(CTS_CommandTable, "OFF"), 0, 10, 11, 0);
  off.command = "CTS.OFF";
  off.state = &g_onOff;
  ElementEntry& on = b.Add(kRadio, kElOn, nullptr, CBF_FindByName(CTS_CommandTable, "ON"), 0, 22, 11, 1);
  on.command = "CTS.ON";
  on.state = &g_onOff;
  b.Label(" commands", 1, 0, 10);
  const int commands[] = {kElReset, kElInit, kElTakeover, kElProcess, kElList, kElTrace, kElCache};
  for (int i = 0; i < static_cast<int>(std::size(commands)); ++i) b.ButtonAt(commands[i], 1 + i / 4, 10 + (i % 4) * 16, 15);
  b.Progress(3);
  b.Label("   Mode", 5, 0, 10);
  const char* modes[] = {"CTS.M F", "CTS.M M", "CTS.M CACHE"};
  const char* modeRows[] = {"F", "M", "CACHE"};
  for (int i = 0; i < 3; ++i) {
    ElementEntry& mode = b.Add(kRadio, kElModeFull + i, nullptr, CBF_FindByName(CTS_ModeTable, modeRows[i]), 5,
                               10 + i * 12, 11, static_cast<std::uint32_t>(i));
    mode.command = modes[i];
    mode.state = &CTS_Options().mode;
  }
  b.Label(" options", 6, 0, 10);
  for (int i = 0; i < static_cast<int>(std::size(kOptions)); ++i) {
    static std::array<std::string, std::size(kOptions)> commandTexts;
    commandTexts[static_cast<std::size_t>(i)] = std::string("CTS.") + kOptions[i];
    b.Add(kCheck, kElOption + i, nullptr, CBF_FindByName(CTS_CommandTable, kOptions[i]), 6 + i / 5,
          10 + (i % 5) * 16, 15)
        .command = commandTexts[static_cast<std::size_t>(i)].c_str();
  }
  b.End();
}

void BuildCacheState(std::vector<ElementEntry>& list) {
  Builder b(list);
  b.Label(" commands", 0, 0, 10);
  const int commands[] = {kElCacheReset, kElCacheProcess, kElCacheOff, kElCacheOn, kElCts, kElCacheTrace};
  for (int i = 0; i < static_cast<int>(std::size(commands)); ++i) b.ButtonAt(commands[i], 0, 10 + i * 14, 13);
  b.Progress(1);
  b.Label("L1Architecture", 3, 0, 15);
  b.Field(kPullDown, kElL1Architecture, kL1Architectures, "CTS.CACHE.L1ARCHITECTURE ", 3, 15, 14);
  b.Label("TLBArchitecture", 3, 30, 16);
  b.Field(kPullDown, kElTlbArchitecture, kTlbArchitectures, "CTS.CACHE.TLBARCHITECTURE ", 3, 46, 10);
  b.Label("MMUArchitecture", 3, 57, 16);
  b.Field(kPullDown, kElMmuArchitecture, kMmuArchitectures, "CTS.CACHE.MMUARCHITECTURE ", 3, 73, 8);
  b.Label("CYcles", 4, 0, 15);
  b.Field(kPullDown, kElCycles, kCycleModes, "CTS.CACHE.CYCLES ", 4, 15, 18);
  b.Label(" results", 5, 0, 10);
  const int results[] = {kElView, kElViewBpu, kElViewStalls, kElViewBus, kElResultList};
  for (int i = 0; i < static_cast<int>(std::size(results)); ++i) b.ButtonAt(results[i], 5, 10 + i * 16, 15);
  b.Label("\tcache  SETS      WAYS      Width     Mode     Allocation Tags     Replacement", 6, 0, 80);
  // Columns of the grid: SETS, WAYS and Width 10 wide from column 7, then
  // the choices.
  constexpr int kAt[] = {7, 17, 27, 37, 50, 61, 70};
  constexpr int kWide[] = {9, 9, 9, 12, 10, 8, 18};
  for (int row = 0; row < static_cast<int>(std::size(kUnitNames)); ++row) {
    const int line = 7 + row;
    b.Label(kUnitNames[row], line, 1, 5);
    const std::string unit = std::string(kUnitNames[row]) + " ";
    const auto field = [&](int column, int kind, const char* choices) {
      b.Field(kind, kElUnit + row * 10 + column, choices,
              std::string("CTS.CACHE.") + kColumnCommands[column] + " " + unit, line, kAt[column], kWide[column]);
    };
    if (row < kCacheRows) {
      field(kSets, kField, nullptr);
      field(kWays, kField, nullptr);
      field(kWidth, kField, nullptr);
      field(kMode, kPullDown, kCacheModes);
      field(kAllocation, kPullDown, kAllocations);
      field(kTags, kPullDown, kTagKinds);
      field(kReplacement, kPullDown, kCacheReplacements);
    } else {
      if (row >= kCacheRows + 2) field(kSets, kField, nullptr);
      field(kWays, kField, nullptr);
      field(kReplacement, kPullDown, kTlbReplacements);
    }
  }
  b.End();
}

int OpenForm(const ElementEntry* elements, int (*draw)(WindowRecord&), const char* help) {
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = draw;
  w->update = [](WindowRecord& window) { window.redraw |= kRedrawFull; };
  w->helpKey = help;
  w->geometry.elements = elements;
  w->geometry.elementMask = 1;
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}

}  // namespace

const ElementEntry* CTS_StateElements() {
  Lists& l = TheLists();
  if (l.state.empty()) BuildState(l.state);
  return l.state.data();
}

const ElementEntry* CTS_CacheStateElements() {
  Lists& l = TheLists();
  if (l.cache.empty()) BuildCacheState(l.cache);
  return l.cache.data();
}

int CTS_CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return OpenForm(CTS_StateElements(), &CTS_RefreshState, kHelpKeyCtsState);
}

int CTS_CmdCacheState(std::uintptr_t) {
  CBF_EndOfArgs();
  return OpenForm(CTS_CacheStateElements(), &CTS_RefreshCacheState, kHelpKeyCtsCacheState);
}

int CTS_RefreshState(WindowRecord& window) {
  g_onOff = CTS_State().active ? 1 : 0;
  return WIN_RefreshContent(window);
}

int CTS_RefreshCacheState(WindowRecord& window) { return WIN_RefreshContent(window); }

int CTS_ProgressField(const ElementEntry&, ElementValueArgs& args) {
  const CtsAnalysis* a = Background() ? Background() : Current();
  if (!a || a->progress == -1) {
    args.state = 2;
    args.first = 0;
    return 1;
  }
  args.state = 0;
  args.first = std::clamp(a->progress, 1, 200);
  return 1;
}

int CTS_GetProgress() {
  const CtsAnalysis* a = Current();
  return a ? std::min(a->progress, 200) : 0;
}

std::string CTS_ShownText(const CtsAnalysis& a) {
  std::int64_t whole = std::int64_t{a.endRecord} - a.firstRecord + 1;
  std::int64_t shown = std::int64_t{a.windowEnd} - a.windowStart + 1;
  if (whole > 0x100000) {
    whole /= 256;
    shown /= 256;
  }
  if (whole <= 0) return {};
  const std::int64_t percent = shown * 100 / whole;
  if (percent >= 2) return "shown: " + std::to_string(percent) + "%";
  const std::int64_t milli = shown * 100000 / whole;
  const std::string fraction = std::to_string(1000 + milli % 1000).substr(1);
  return "shown: " + std::to_string(milli / 1000) + "." + fraction + "%";
}

std::string CTS_ShownText() {
  // Only while a background analysis exists (the window is then limited).
  if (!Background() || !Current()) return {};
  return CTS_ShownText(*Current());
}

int CTS_ShownField(const ElementEntry&, ElementValueArgs& args) {
  const std::string text = CTS_ShownText();
  args.state = text.empty() ? 2 : 0;
  return WIN_PutElementText(args, text);
}

namespace {
int CountField(ElementValueArgs& args, std::uint32_t CtsContextCounters::*count) {
  if (!Current()) {
    args.state = 2;
    return WIN_PutElementText(args, "");
  }
  args.state = Background() ? 2 : 0;
  return WIN_PutElementText(args, Decimal(CTS_CurrentContext().counters.*count));
}
}  // namespace

int CTS_WarningsField(const ElementEntry&, ElementValueArgs& args) {
  return CountField(args, &CtsContextCounters::warnings);
}

int CTS_FifoFullsField(const ElementEntry&, ElementValueArgs& args) {
  return CountField(args, &CtsContextCounters::fifoFull);
}

int CTS_UseCacheState(const ElementEntry&, ElementValueArgs& args) {
  if (!CTS_CacheCaptureAvailable()) {
    args.state = 2;
    return 2;
  }
  args.state = CTS_Options().useCache ? 1 : 0;
  return args.state;
}

int CTS_ProcessField(const ElementEntry&, ElementValueArgs& args) {
  if (!args.command) return 0;
  // The mode first, as a command of its own; the processing runs as the
  // element's command.
  TOOL_Services().historyLogCommand("CTS.MODE CACHE");
  if (WIN_ExecWindowCommand("CTS.MODE CACHE") != 1) return 0;
  *args.command = "CTS.PROCESS";
  return 1;
}

std::string CTS_FormatStatus() {
  const std::int64_t position = CTS_Engine().position;
  std::string text = "CTS (" + std::to_string(position >> 16);
  if (const std::int64_t index = position & 0x7FFF; index != 0) text += "." + std::to_string(index);
  text += ".)";
  if (const CtsAnalysis* a = Current(); a && a->windowLimited) text += " busy";
  text.append(11, ' ');
  return text;
}

std::string CTS_StatusText() { return CTS_State().active ? CTS_FormatStatus() : std::string(); }
