// SIM.CACHE: the cache settings of the simulated core, their checks and the
// settings window (see simul/simcache.h).
#include "simul/simcache.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/par.h"
#include "emu/emucpu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kOwnerTag = 0x48434353u;  // "SCCH"

// The settings that take a unit.
enum class Setting { Sets, Ways, Width, Mode, Tags, Replacement, Allocation, Size, Base };

constexpr const char* kUnitNames[kSimCacheUnits] = {"IC",   "DC",   "L2",   "L3",   "ITLB",
                                                     "DTLB", "TLB0", "TLB1", "ITCM", "DTCM"};

struct CacheState {
  SimCacheSettings settings;
  // What the keyword rows of the command being parsed chose.
  int unit = 0;
  int keyword = 0;
  // The labels and command texts of the window's elements (the entries
  // point at them; deques keep them in place as they grow).
  std::deque<CommandEntry> labels;
  std::deque<std::string> commands;
  std::vector<ElementEntry> elements;
};
CacheState g;
void CacheReset() { g = CacheState{}; }
KvnResetRegistration g_cacheReset(CacheReset);

bool IsCache(int unit) { return unit <= static_cast<int>(SimCacheUnit::L3); }
bool IsTlb(int unit) { return unit >= static_cast<int>(SimCacheUnit::ITLB) && unit <= static_cast<int>(SimCacheUnit::TLB1); }
bool IsTcm(int unit) { return unit >= static_cast<int>(SimCacheUnit::ITCM); }
bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool Applies(Setting s, int unit) {
  switch (s) {
    case Setting::Sets:
      return IsCache(unit) || unit == static_cast<int>(SimCacheUnit::TLB0) ||
             unit == static_cast<int>(SimCacheUnit::TLB1);
    case Setting::Ways:
    case Setting::Replacement: return IsCache(unit) || IsTlb(unit);
    case Setting::Width:
    case Setting::Mode:
    case Setting::Tags:
    case Setting::Allocation: return IsCache(unit);
    case Setting::Size:
    case Setting::Base: return IsTcm(unit);
  }
  return false;
}

int TakeUnit(std::uintptr_t value) {
  g.unit = static_cast<int>(value);
  return 1;
}
int TakeKeyword(std::uintptr_t value) {
  g.keyword = static_cast<int>(value);
  return 1;
}

CommandEntry g_unitTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "IC", nullptr, "   IC    ", 0, &TakeUnit, "emu:sim.cache.ic"},
    {kCmdKeyword, "DC", nullptr, "   DC    ", 1, &TakeUnit, "emu:sim.cache.dc"},
    {kCmdKeyword, "L2", nullptr, "   L2    ", 2, &TakeUnit, "emu:sim.cache.l2"},
    {kCmdKeyword, "L3", nullptr, "   L3    ", 3, &TakeUnit, "emu:sim.cache.l3"},
    {kCmdKeyword, "ITLB", nullptr, "  ITLB   ", 4, &TakeUnit, "emu:sim.cache.itlb"},
    {kCmdKeyword, "DTLB", nullptr, "  DTLB   ", 5, &TakeUnit, "emu:sim.cache.dtlb"},
    {kCmdKeyword, "TLB0", nullptr, "  TLB0   ", 6, &TakeUnit, "emu:sim.cache.tlb0"},
    {kCmdKeyword, "TLB1", nullptr, "  TLB1   ", 7, &TakeUnit, "emu:sim.cache.tlb1"},
    {kCmdKeyword, "ITCM", nullptr, "  ITCM   ", 8, &TakeUnit, "emu:sim.cache.itcm"},
    {kCmdKeyword, "DTCM", nullptr, "  DTCM   ", 9, &TakeUnit, "emu:sim.cache.dtcm"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_modeTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "CB", "COPYBACK", "CopyBack ", 0, &TakeKeyword, "emu:sim.cache.m"},
    {kCmdKeyword, "WT", "WRITETHROUGH", "WriteThrough", 1, &TakeKeyword, "emu:sim.cache.m"},
    {kCmdKeyword, "MMU", nullptr, "   MMU   ", 2, &TakeKeyword, "emu:sim.cache.m"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_tagsTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "VIVT", nullptr, "  VIVT   ", 0, &TakeKeyword, "emu:sim.cache.t"},
    {kCmdKeyword, "PIPT", nullptr, "  PIPT   ", 1, &TakeKeyword, "emu:sim.cache.t"},
    {kCmdKeyword, "VIPT", nullptr, "  VIPT   ", 2, &TakeKeyword, "emu:sim.cache.t"},
    {kCmdKeyword, "AVIVT", nullptr, "  AVIVT  ", 3, &TakeKeyword, "emu:sim.cache.t"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_cacheReplacementTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "C", "CYCLIC", " Cyclic  ", 0, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "FC", "FREECYCLIC", "FreeCyclic", 1, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "PC", "PSEUDOCYCLIC", "PseudoCyclic", 2, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "FPC", "FREEPSEUDOCYCLIC", "FreePseudoCyclic", 3, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "R", "RANDOM", " Random  ", 4, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "FR", "FREERANDOM", "FreeRandom", 5, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "LRU", nullptr, "   LRU   ", 6, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "MMU", nullptr, "   MMU   ", 7, &TakeKeyword, "emu:sim.cache.r"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_tlbReplacementTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "NONE", nullptr, "  NONE   ", 0, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "C", "CYCLIC", " Cyclic  ", 1, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "R", "RANDOM", " Random  ", 2, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "LRU", nullptr, "   LRU   ", 3, &TakeKeyword, "emu:sim.cache.r"},
    {kCmdKeyword, "MMU", nullptr, "   MMU   ", 4, &TakeKeyword, "emu:sim.cache.r"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_allocationTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "RA", "READALLOC", "ReadAlloc", 0, &TakeKeyword, "emu:sim.cache.a"},
    {kCmdKeyword, "WA", "WRITEALLOC", "WriteAlloc", 1, &TakeKeyword, "emu:sim.cache.a"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_traceTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "BT", "BUSTRACE", "BusTrace ", 0, &TakeKeyword, "emu:sim.cache.trace.bt"},
    {kCmdKeyword, "CT", "CORETRACE", "CoreTrace", 1, &TakeKeyword, "emu:sim.cache.trace.ft"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Reading the arguments -------------------------------------------------------------------

// The word at the parse position in capitals (letters and digits).
std::string NextWord() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  std::string word;
  while (std::isalnum(static_cast<unsigned char>(*text)) && word.size() < 16)
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*text++))));
  return word;
}

// The unit of a setting: the units it does not apply to are refused as
// invalid keywords, the translation buffers are locked on the cores that
// have none; without a unit keyword a setting applies to IC, except SIZE
// and BaseAddress, which need theirs.
int UnitArg(Setting s) {
  const std::uint16_t core = EMU_CpuNumber();
  const bool noTlbs = core == 5 || core == 10;
  for (int unit = 0; unit < kSimCacheUnits; ++unit) {
    CommandEntry& row = g_unitTable[unit + 1];
    row.flags = kCmdKeyword | (Applies(s, unit) ? 0 : kCmdDisabled) | (IsTlb(unit) && noTlbs ? kCmdLocked : 0);
  }
  const std::string word = NextWord();
  const bool named = std::any_of(std::begin(kUnitNames), std::end(kUnitNames),
                                 [&word](const char* n) { return word == n; });
  g.unit = 0;
  if (named || (s == Setting::Size || s == Setting::Base)) {
    if (!named && CBF_AtEnd()) {
      CBF_Push(g_unitTable);
      CBF_ErrInvalidCommand();
    }
    CBF_Keyword(g_unitTable);
  }
  return g.unit;
}

// An optional number (0 when omitted) from low to high.
std::uint64_t NumberArg(const char* label, std::int64_t low, std::int64_t high, bool* given = nullptr) {
  const bool present = CBF_ValueArg(label) != static_cast<int>(kParEmpty);
  if (given) *given = present;
  if (!present) return 0;
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v < low) CBF_ErrValueTooSmall();
  if (v > high) CBF_ErrValueTooLarge();
  return static_cast<std::uint64_t>(v);
}

// An optional keyword of the table; 0 when omitted.
std::uint8_t KeywordArg(CommandEntry* table) {
  g.keyword = 0;
  CBF_TryKeyword(table);
  return static_cast<std::uint8_t>(g.keyword);
}

// ---- After every setting ---------------------------------------------------------------------

void Refresh() {
  SimCacheSettings& s = g.settings;
  for (SimCacheConfig& c : s.caches) {
    if (EMU_CpuNumber() == 0 && c.mode == kSimCacheModeMmu) c.mode = kSimCacheModeWriteThrough;
    if (!IsPowerOfTwo(c.width) || c.width < 4 || c.width > 256 || !IsPowerOfTwo(c.sets)) c.sets = 0;
  }
  if (WindowRecord* w = SIMUL_CacheWindow()) w->redraw |= kRedrawFull;
}

// ---- The commands ------------------------------------------------------------------------------

int CmdSetting(std::uintptr_t value) {
  const auto which = static_cast<Setting>(value);
  const int unit = UnitArg(which);
  SimCacheSettings& s = g.settings;
  SimCacheConfig* cache = IsCache(unit) ? &s.caches[unit] : nullptr;
  SimTlbConfig* tlb = IsTlb(unit) ? &s.tlbs[unit - static_cast<int>(SimCacheUnit::ITLB)] : nullptr;
  SimTcmConfig* tcm = IsTcm(unit) ? &s.tcms[unit - static_cast<int>(SimCacheUnit::ITCM)] : nullptr;
  switch (which) {
    case Setting::Sets: {
      const std::uint64_t sets = NumberArg(" <sets> ", 0, 65536);
      if (sets != 0 && !IsPowerOfTwo(sets)) CBF_ErrSyntax();
      CBF_EndOfArgs();
      (cache ? cache->sets : tlb->sets) = static_cast<std::uint32_t>(sets);
      break;
    }
    case Setting::Ways: {
      const std::uint64_t ways = NumberArg(" <ways> ", 0, 65536);
      CBF_EndOfArgs();
      (cache ? cache->ways : tlb->ways) = static_cast<std::uint32_t>(ways);
      break;
    }
    case Setting::Width: {
      bool given = false;
      std::uint64_t width = NumberArg(" <width> ", INT64_MIN, INT64_MAX, &given);
      if (!given) width = 16;
      if (width != 16 && width != 32 && width != 64) CBF_ErrSyntax();
      CBF_EndOfArgs();
      cache->width = static_cast<std::uint32_t>(width);
      break;
    }
    case Setting::Mode: {
      const std::uint8_t mode = KeywordArg(g_modeTable);
      CBF_EndOfArgs();
      cache->mode = mode;
      break;
    }
    case Setting::Tags: {
      const std::uint8_t tags = KeywordArg(g_tagsTable);
      CBF_EndOfArgs();
      cache->tags = tags;
      break;
    }
    case Setting::Replacement: {
      const std::uint8_t r = KeywordArg(cache ? g_cacheReplacementTable : g_tlbReplacementTable);
      CBF_EndOfArgs();
      (cache ? cache->replacement : tlb->replacement) = r;
      break;
    }
    case Setting::Allocation: {
      const std::uint8_t a = KeywordArg(g_allocationTable);
      CBF_EndOfArgs();
      cache->allocation = a;
      break;
    }
    case Setting::Size: {
      const std::uint64_t size = NumberArg(" <size> ", 0, 8388608);
      if (size != 0 && size < 4096) CBF_ErrValueTooSmall();
      if (size != 0 && !IsPowerOfTwo(size)) CBF_ErrSyntax();
      CBF_EndOfArgs();
      tcm->size = static_cast<std::uint32_t>(size);
      break;
    }
    case Setting::Base: {
      const std::uint64_t base = NumberArg(" <address> ", 0, 0xFFFFFFFFll);
      CBF_EndOfArgs();
      // A multiple of the size (a power of two, or 0 for no alignment).
      const std::uint32_t size = tcm->size;
      tcm->base = static_cast<std::uint32_t>(base) & (size ? ~(size - 1) : ~0u);
      break;
    }
  }
  Refresh();
  return 1;
}

int CmdMpuRegions(std::uintptr_t) {
  const bool given = CBF_ValueArg(" <regions> ") != static_cast<int>(kParEmpty);
  const std::uint64_t regions = given ? CBF_ArgResult().value : 0;
  CBF_EndOfArgs();
  if (regions == 0 || regions == 8 || regions == 12) g.settings.mpuRegions = static_cast<std::uint32_t>(regions);
  Refresh();
  return 1;
}

int CmdTrace(std::uintptr_t) {
  g.keyword = 0;
  // "SIM.CACHE.TRACE.BT" as well as "SIM.CACHE.TRACE BusTrace".
  if (!CBF_SubKeyword(g_traceTable)) CBF_Keyword(g_traceTable);
  const int trace = g.keyword;
  CBF_EndOfArgs();
  g.settings.trace = static_cast<std::uint8_t>(trace);
  Refresh();
  return 1;
}

int CmdOnOff(std::uintptr_t value) {
  CBF_EndOfArgs();
  g.settings.on = value ? 1 : 0;
  Refresh();
  return 1;
}

// ---- The settings window ---------------------------------------------------------------------

constexpr int kStatic = 0, kRadio = 2, kField = 5, kPullDown = 20;

enum Element : int { kElNone, kElSets, kElWays, kElWidth, kElMode, kElTags, kElReplacement, kElAllocation,
                     kElSize, kElBase, kElMpu };

constexpr const char* kModeItems = "CopyBack,WriteThrough,MMU";
constexpr const char* kAllocationItems = "ReadAlloc,WriteAlloc";
constexpr const char* kTagItems = "VIVT,PIPT,VIPT,AVIVT";
constexpr const char* kCacheReplacementItems =
    "Cyclic,FreeCyclic,PseudoCyclic,FreePseudoCyclic,Random,FreeRandom,LRU,MMU";
constexpr const char* kTlbReplacementItems = "NONE,Cyclic,Random,LRU,MMU";

std::string_view Item(std::string_view items, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t comma = items.find(',');
    if (comma == std::string_view::npos) return {};
    items.remove_prefix(comma + 1);
  }
  return items.substr(0, items.find(','));
}

int PutText(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string Decimal(std::uint64_t v) { return std::to_string(v) + "."; }
std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

std::string ValueText(const ElementEntry& e) {
  const SimCacheSettings& s = g.settings;
  const int unit = static_cast<int>(e.reserved);
  const SimCacheConfig* c = IsCache(unit) ? &s.caches[unit] : nullptr;
  const SimTlbConfig* t = IsTlb(unit) ? &s.tlbs[unit - static_cast<int>(SimCacheUnit::ITLB)] : nullptr;
  const SimTcmConfig* m = IsTcm(unit) ? &s.tcms[unit - static_cast<int>(SimCacheUnit::ITCM)] : nullptr;
  switch (e.number) {
    case kElSets: return Decimal(c ? c->sets : t ? t->sets : 0);
    case kElWays: return Decimal(c ? c->ways : t ? t->ways : 0);
    case kElWidth: return c ? Decimal(c->width) : std::string();
    case kElMode: return c ? std::string(Item(kModeItems, c->mode)) : std::string();
    case kElTags: return c ? std::string(Item(kTagItems, c->tags)) : std::string();
    case kElAllocation: return c ? std::string(Item(kAllocationItems, c->allocation)) : std::string();
    case kElReplacement:
      if (c) return std::string(Item(kCacheReplacementItems, c->replacement));
      return t ? std::string(Item(kTlbReplacementItems, t->replacement)) : std::string();
    case kElSize: return m ? Decimal(m->size) : std::string();
    case kElBase: return m ? Hex(m->base) : std::string();
    case kElMpu: return Decimal(s.mpuRegions);
    default: return WIN_ElementLabel(e) ? WIN_ElementLabel(e) : "";
  }
}

int WindowValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Text: return PutText(args, ValueText(e));
    case ElementCall::Command: return 1;  // the element's command with the value
    default: return 0;
  }
}

ElementEntry& Add(int kind, int number, const char* label, const std::string& command, int row, int column,
                  int width, std::uint32_t word = 0) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.valueWord = word;
  if (kind != kRadio && kind != kStatic) e.value = &WindowValue;
  if (kind == kRadio) {
    g.labels.push_back(CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, nullptr, nullptr});
    e.entry = &g.labels.back();
  } else {
    e.text = label;
  }
  if (!command.empty()) {
    g.commands.push_back(command);
    e.command = g.commands.back().c_str();
  }
  g.elements.push_back(e);
  return g.elements.back();
}

void Build() {
  g.labels.clear();
  g.commands.clear();
  g.elements.clear();
  // One line for each unit: its name, then the fields that apply to it in
  // fixed columns, under a heading line.
  constexpr int kSetsColumn = 5, kWaysColumn = 13, kWidthColumn = 21, kModeColumn = 28, kTagsColumn = 42,
                kReplacementColumn = 49, kAllocationColumn = 67;
  Add(kStatic, kElNone, "sets", "", 0, kSetsColumn, 7);
  Add(kStatic, kElNone, "ways", "", 0, kWaysColumn, 7);
  Add(kStatic, kElNone, "width", "", 0, kWidthColumn, 6);
  Add(kStatic, kElNone, "mode", "", 0, kModeColumn, 13);
  Add(kStatic, kElNone, "tags", "", 0, kTagsColumn, 6);
  Add(kStatic, kElNone, "replacement", "", 0, kReplacementColumn, 17);
  Add(kStatic, kElNone, "allocation", "", 0, kAllocationColumn, 11);
  for (int unit = 0; unit < static_cast<int>(SimCacheUnit::ITCM); ++unit) {
    const int row = 1 + unit;
    const std::string name = kUnitNames[unit];
    Add(kStatic, kElNone, kUnitNames[unit], "", row, 0, 4);
    auto field = [&](int number, const char* command, int column, int width) {
      Add(kField, number, command, "SIM.CACHE." + std::string(command) + " " + name + " ", row, column, width, 24)
          .reserved = static_cast<std::uint32_t>(unit);
    };
    auto list = [&](int number, const char* items, const char* command, int column, int width) {
      Add(kPullDown, number, items, "SIM.CACHE." + std::string(command) + " " + name + " ", row, column, width)
          .reserved = static_cast<std::uint32_t>(unit);
    };
    if (Applies(Setting::Sets, unit)) field(kElSets, "SETS", kSetsColumn, 7);
    field(kElWays, "WAYS", kWaysColumn, 7);
    if (IsCache(unit)) {
      field(kElWidth, "W", kWidthColumn, 6);
      list(kElMode, kModeItems, "M", kModeColumn, 13);
      list(kElTags, kTagItems, "T", kTagsColumn, 6);
      list(kElReplacement, kCacheReplacementItems, "R", kReplacementColumn, 17);
      list(kElAllocation, kAllocationItems, "A", kAllocationColumn, 11);
    } else {
      list(kElReplacement, kTlbReplacementItems, "R", kReplacementColumn, 17);
    }
  }
  // The tightly coupled memories: size and base.
  for (int unit = static_cast<int>(SimCacheUnit::ITCM); unit < kSimCacheUnits; ++unit) {
    const int row = 10 + (unit - static_cast<int>(SimCacheUnit::ITCM));
    const std::string name = kUnitNames[unit];
    Add(kStatic, kElNone, kUnitNames[unit], "", row, 0, 5);
    Add(kStatic, kElNone, "size", "", row, kSetsColumn, 5);
    Add(kField, kElSize, "SIZE", "SIM.CACHE.SIZE " + name + " ", row, kSetsColumn + 5, 10, 24).reserved =
        static_cast<std::uint32_t>(unit);
    Add(kStatic, kElNone, "base", "", row, kWidthColumn, 5);
    Add(kField, kElBase, "BA", "SIM.CACHE.BA " + name + " ", row, kWidthColumn + 5, 12, 24).reserved =
        static_cast<std::uint32_t>(unit);
  }
  Add(kStatic, kElNone, "MPU", "", 10, kTagsColumn, 6);
  Add(kField, kElMpu, "MPU", "SIM.CACHE.MPU ", 10, kReplacementColumn, 8, 24);
  // The trace choice and the switch of cache simulation.
  Add(kStatic, kElNone, "trace", "", 13, 0, 5);
  Add(kRadio, kElNone, "   Bus    ", "SIM.CACHE.TRACE.BT", 13, 6, 11, 0).state = &g.settings.trace;
  Add(kRadio, kElNone, "   Core   ", "SIM.CACHE.TRACE.CT", 13, 18, 11, 1).state = &g.settings.trace;
  Add(kStatic, kElNone, "cache", "", 13, 31, 5);
  Add(kRadio, kElNone, "   ON    ", "SIM.CACHE.ON", 13, 37, 10, 1).state = &g.settings.on;
  Add(kRadio, kElNone, "   OFF   ", "SIM.CACHE.OFF", 13, 48, 10, 0).state = &g.settings.on;
  g.elements.push_back(ElementEntry{});
}

int DrawWindow(WindowRecord& w) { return WIN_RefreshContent(w); }

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  if (WindowRecord* open = SIMUL_CacheWindow()) WIN_Close(*open);
  Build();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kOwnerTag);
  if (!w) return 1;
  w->ownerTag = kOwnerTag;
  w->title = "SIM.CACHE";
  w->draw = &DrawWindow;
  w->geometry.elements = g.elements.data();
  w->geometry.elementMask = 1;
  w->requestedWidth = 78;
  w->requestedHeight = 15;
  WIN_Open();
  return 1;
}

}  // namespace

SimCacheSettings& SIMUL_CacheSettings() { return g.settings; }

WindowRecord* SIMUL_CacheWindow() { return WIN_FindByOwner(kOwnerTag); }

CommandEntry SIMUL_CacheTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:t.sim.cache."},
    {kCmdSubCommand, "SETS", nullptr, "  SETS   ", static_cast<std::uintptr_t>(Setting::Sets), &CmdSetting,
     "emu:sim.cache.sets"},
    {kCmdSubCommand, "WAYS", nullptr, "  WAYS   ", static_cast<std::uintptr_t>(Setting::Ways), &CmdSetting,
     "emu:sim.cache.ways"},
    {kCmdSubCommand, "W", "WIDTH", "  Width  ", static_cast<std::uintptr_t>(Setting::Width), &CmdSetting,
     "emu:sim.cache.w"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", static_cast<std::uintptr_t>(Setting::Mode), &CmdSetting,
     "emu:sim.cache.m"},
    {kCmdSubCommand, "T", "TAGS", "  Tags   ", static_cast<std::uintptr_t>(Setting::Tags), &CmdSetting,
     "emu:sim.cache.t"},
    {kCmdSubCommand, "R", "REPLACEMENT", "Replacement", static_cast<std::uintptr_t>(Setting::Replacement),
     &CmdSetting, "emu:sim.cache.r"},
    {kCmdSubCommand, "A", "ALLOCATION", "Allocation", static_cast<std::uintptr_t>(Setting::Allocation),
     &CmdSetting, "emu:sim.cache.a"},
    {kCmdSubCommand, "MPU", "MPUREGIONS", "MPURegions", 0, &CmdMpuRegions, "emu:sim.cache.mpu"},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", static_cast<std::uintptr_t>(Setting::Size), &CmdSetting,
     "emu:sim.cache.size"},
    {kCmdSubCommand, "BA", "BASEADDRESS", "BaseAddress", static_cast<std::uintptr_t>(Setting::Base), &CmdSetting,
     "emu:sim.cache.ba"},
    {kCmdSubCommand, "TRACE", nullptr, "  TRACE  ", 0, &CmdTrace, "emu:sim.cache.trace"},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 1, &CmdOnOff, "emu:sim.cache.off"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOnOff, "emu:sim.cache.off"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
