// Context tracking: the state windows and the status texts (see
// trace/cts/ctsstatewin.h).
#include "trace/cts/ctsstatewin.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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
#include "trace/methods/methodwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"

namespace {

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

// The ON/OFF display byte of CTS.state.
std::uint8_t g_onOff = 0;
void* OnOff() { return &g_onOff; }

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

// ---- The state form ------------------------------------------------------------------------------

template <const char* Name>
const CommandEntry* CtsRow() {
  return CBF_FindByName(CTS_CommandTable, Name);
}
template <const char* Name>
const CommandEntry* ModeRow() {
  return CBF_FindByName(CTS_ModeTable, Name);
}
constexpr char kOff[] = "OFF", kOn[] = "ON", kFull[] = "F", kMemory[] = "M", kCache[] = "CACHE";
constexpr char kUseSim[] = "USIM", kUseVm[] = "UVM", kUseConst[] = "UC", kUseMemory[] = "UM", kUseRegisters[] = "UR",
               kUseCache[] = "UCACHE", kUseReadCache[] = "URC", kUseWriteCache[] = "UWC", kStrict[] = "ST",
               kIncremental[] = "INC";

template <int Option>
int OptionShown() {
  if (Option == kUseCacheOption) {
    ElementValueArgs args;
    CTS_UseCacheState(ElementEntry{}, args);
    return args.state;
  }
  const CommandEntry* row = CBF_FindByName(CTS_CommandTable, kOptions[Option]);
  const auto* cell = row ? reinterpret_cast<const std::uint8_t*>(row->value) : nullptr;
  return cell && *cell ? 1 : 0;
}
template <int Option, const char* Name>
constexpr StateRow OptionCheck(const char* command) {
  return StateRow::Check(6 + Option / 5, 10 + (Option % 5) * 16, 15, nullptr, command, &OptionShown<Option>)
      .LabelledBy(&CtsRow<Name>);
}
template <int Mode, const char* Name>
constexpr StateRow ModeRadio(const char* command) {
  return StateRow::Radio(5, 10 + Mode * 12, 11, nullptr, command, +[] { return int{CTS_Options().mode == Mode}; })
      .LabelledBy(&ModeRow<Name>)
      .BoundTo(+[] { return static_cast<void*>(&CTS_Options().mode); })
      .Valued(Mode);
}

// The progress group of both forms.
constexpr std::array<StateRow, 7> kProgressRows = {
    StateRow::Label(0, 0, 10, " progress"),
    StateRow::Bar(0, 10, 20, nullptr).FilledBy(&CTS_ProgressField),
    StateRow::Text(0, 31, 16, 32, nullptr).FilledBy(&CTS_ShownField),
    StateRow::Label(1, 10, 9, "warnings"),
    StateRow::Text(1, 19, 11, 32, nullptr).FilledBy(&CTS_WarningsField),
    StateRow::Label(1, 31, 10, "fifofulls"),
    StateRow::Text(1, 41, 11, 32, nullptr).FilledBy(&CTS_FifoFullsField),
};

using R = StateRow;
const StateRow kStateRows[] = {
    R::Label(0, 0, 10, "  state"),
    // The radio buttons follow the ON/OFF display byte.
    R::Radio(0, 10, 11, nullptr, "CTS.OFF", +[] { return int{g_onOff == 0}; }).LabelledBy(&CtsRow<kOff>).BoundTo(&OnOff),
    R::Radio(0, 22, 11, nullptr, "CTS.ON", +[] { return int{g_onOff == 1}; })
        .LabelledBy(&CtsRow<kOn>)
        .BoundTo(&OnOff)
        .Valued(1),
    R::Label(1, 0, 10, " commands"),
    R::Button(1, 10, 15, "  RESet  ", "CTS.RES"),
    R::Button(1, 26, 15, "[:init]Init  ", "CTS.INIT"),
    R::Button(1, 42, 15, "TAKEOVER ", "CTS.TAKEOVER"),
    R::Button(1, 58, 15, "[:ctsprocess]PROCESS", "CTS.PROCESS"),
    R::Button(2, 10, 15, "[:alistcts]List  ", "CTS.List"),
    R::Button(2, 26, 15, "[:aconfig]Trace ", "Trace"),
    R::Button(2, 42, 15, "[:ctsconfig]CACHE ", "CTS.CACHE"),
    R::Rows(3, kProgressRows),
    R::Label(5, 0, 10, "   Mode"),
    ModeRadio<0, kFull>("CTS.M F"),
    ModeRadio<1, kMemory>("CTS.M M"),
    ModeRadio<2, kCache>("CTS.M CACHE"),
    R::Label(6, 0, 10, " options"),
    OptionCheck<0, kUseSim>("CTS.USIM"),
    OptionCheck<1, kUseVm>("CTS.UVM"),
    OptionCheck<2, kUseConst>("CTS.UC"),
    OptionCheck<3, kUseMemory>("CTS.UM"),
    OptionCheck<4, kUseRegisters>("CTS.UR"),
    OptionCheck<5, kUseCache>("CTS.UCACHE"),
    OptionCheck<6, kUseReadCache>("CTS.URC"),
    OptionCheck<7, kUseWriteCache>("CTS.UWC"),
    OptionCheck<8, kStrict>("CTS.ST"),
    OptionCheck<9, kIncremental>("CTS.INC"),
};
const StateForm kStateForm{.rows = kStateRows, .help = kHelpKeyCtsState, .draw = &CTS_RefreshState, .history = true};

// ---- The cache form ------------------------------------------------------------------------------

constexpr std::array<char, 40> UnitCommandText(int unit, int column) {
  std::array<char, 40> text{};
  std::size_t n = 0;
  for (const char* part : {"CTS.CACHE.", kColumnCommands[column], " ", kUnitNames[unit], " "})
    for (; *part; ++part) text[n++] = *part;
  return text;
}
template <int Unit, int Column>
constexpr std::array<char, 40> kUnitCommand = UnitCommandText(Unit, Column);
template <int Unit, int Column>
std::string UnitText() {
  return UnitFieldText(Unit, Column);
}
constexpr const char* ColumnChoices(int unit, int column) {
  switch (column) {
    case kMode: return kCacheModes;
    case kAllocation: return kAllocations;
    case kTags: return kTagKinds;
    case kReplacement: return unit < kCacheRows ? kCacheReplacements : kTlbReplacements;
    default: return nullptr;
  }
}
// A field of the unit grid: SETS, WAYS and Width 10 wide from column 7, then
// the choices.
template <int Unit, int Column>
constexpr StateRow UnitField() {
  constexpr int kAt[] = {7, 17, 27, 37, 50, 61, 70};
  constexpr int kWide[] = {9, 9, 9, 12, 10, 8, 18};
  constexpr const char* choices = ColumnChoices(Unit, Column);
  if (choices)
    return StateRow::PullDown(0, kAt[Column], kWide[Column], choices, kUnitCommand<Unit, Column>.data(),
                              &UnitText<Unit, Column>);
  return StateRow::Field(0, kAt[Column], kWide[Column], 32, kUnitCommand<Unit, Column>.data(), &UnitText<Unit, Column>);
}
template <int Unit>
constexpr std::array<StateRow, 8> kCacheUnit = {
    StateRow::Label(0, 1, 5, kUnitNames[Unit]), UnitField<Unit, kSets>(),       UnitField<Unit, kWays>(),
    UnitField<Unit, kWidth>(),                  UnitField<Unit, kMode>(),       UnitField<Unit, kAllocation>(),
    UnitField<Unit, kTags>(),                   UnitField<Unit, kReplacement>(),
};
template <int Unit>
constexpr std::array<StateRow, 3> kTlbUnit = {
    StateRow::Label(0, 1, 5, kUnitNames[Unit]), UnitField<Unit, kWays>(), UnitField<Unit, kReplacement>()};
template <int Unit>
constexpr std::array<StateRow, 4> kSetTlbUnit = {StateRow::Label(0, 1, 5, kUnitNames[Unit]), UnitField<Unit, kSets>(),
                                                 UnitField<Unit, kWays>(), UnitField<Unit, kReplacement>()};

const CtsCacheModel& M() { return CTS_CacheModel(); }

// The mode first, as a command of its own; the processing runs as the
// button's command.
std::string ProcessCommand() {
  std::string command;
  ElementValueArgs args;
  args.command = &command;
  return CTS_ProcessField(ElementEntry{}, args) ? command : std::string();
}

const StateRow kCacheFormRows[] = {
    R::Label(0, 0, 10, " commands"),
    R::Button(0, 10, 13, "  RESet  ", "CTS.CACHE.RES"),
    R::Button(0, 24, 13, "[:ctsprocess]PROCESS", nullptr).Issuing(&ProcessCommand),
    R::Button(0, 38, 13, "[:off]OFF   ", "CTS.OFF"),
    R::Button(0, 52, 13, "[:on]ON   ", "CTS.ON"),
    R::Button(0, 66, 13, "[:ctsconfig]CTS  ", "CTS"),
    R::Button(0, 80, 13, "[:aconfig]Trace  ", "Trace"),
    R::Rows(1, kProgressRows),
    R::Label(3, 0, 15, "L1Architecture"),
    R::PullDown(3, 15, 14, kL1Architectures, "CTS.CACHE.L1ARCHITECTURE ",
                +[] { return Choice(kL1Architectures, M().l1Architecture); }),
    R::Label(3, 30, 16, "TLBArchitecture"),
    // The command also takes UnifiedSplit for the TLBs, which the list does
    // not offer: the field shows it all the same.
    R::PullDown(3, 46, 10, kTlbArchitectures, "CTS.CACHE.TLBARCHITECTURE ",
                +[] { return Choice(kL1Architectures, M().tlbArchitecture); }),
    R::Label(3, 57, 16, "MMUArchitecture"),
    R::PullDown(3, 73, 8, kMmuArchitectures, "CTS.CACHE.MMUARCHITECTURE ",
                +[] { return Choice(kMmuArchitectures, M().mmuArchitecture); }),
    R::Label(4, 0, 15, "CYcles"),
    R::PullDown(4, 15, 18, kCycleModes, "CTS.CACHE.CYCLES ", +[] { return Choice(kCycleModes, M().cycleMode); }),
    R::Label(5, 0, 10, " results"),
    R::Button(5, 10, 15, "[:ctscache]View  ", "CTS.CACHE.View"),
    R::Button(5, 26, 15, "[:ctscache]ViewBPU  ", "CTS.CACHE.ViewBPU"),
    R::Button(5, 42, 15, "[:ctscache]ViewStalls  ", "CTS.CACHE.ViewStalls"),
    R::Button(5, 58, 15, "[:ctscache]ViewBus ", "CTS.CACHE.ViewBus"),
    R::Button(5, 74, 15, "[:alistcts]List ", "CTS.List"),
    R::Label(6, 0, 80, "\tcache  SETS      WAYS      Width     Mode     Allocation Tags     Replacement"),
    R::Rows(7, kCacheUnit<0>),
    R::Rows(8, kCacheUnit<1>),
    R::Rows(9, kCacheUnit<2>),
    R::Rows(10, kCacheUnit<3>),
    R::Rows(11, kTlbUnit<4>),
    R::Rows(12, kTlbUnit<5>),
    R::Rows(13, kSetTlbUnit<6>),
    R::Rows(14, kSetTlbUnit<7>),
};
const StateForm kCacheForm{
    .rows = kCacheFormRows, .help = kHelpKeyCtsCacheState, .draw = &CTS_RefreshCacheState, .history = true};

}  // namespace

int CTS_CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return TRACE_OpenStateForm(kStateForm);
}

int CTS_CmdCacheState(std::uintptr_t) {
  CBF_EndOfArgs();
  return TRACE_OpenStateForm(kCacheForm);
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
