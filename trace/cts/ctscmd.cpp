// Context tracking: the CTS command group and its options (see
// trace/cts/ctscmd.h).
#include "trace/cts/ctscmd.h"
#include "trace/display/listwin.h"

#include <array>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "cpu/mmu.h"
#include "emu/emuvm.h"
#include "symbols/symbuild.h"
#include "symbols/symrec.h"
#include "trace/core/tracemethod.h"
#include "trace/ctsrun.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctsexport.h"
#include "trace/cts/ctsmemsvc.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsstatewin.h"
#include "trace/display/chartwin.h"
#include "trace/methods/anagroup.h"
#include "trace/stat/statgroup.h"
#include "views/cacheview.h"
#include "views/register.h"

namespace {

// Keeps the CTS option record and builds the command table that changes it, then answers script
// functions from that record and the cache model. An option row carries the address of its byte in
// the record as the row value, so one handler serves them all: it parses into the byte, applies
// the exclusions and has the model recomputed. Mode changes and the reset drop the present
// analysis before they write the record, because its results belong to the old settings.
// CTS_RegisterCommands hooks the group into the command tables and then sets the defaults.
CtsOptions g_options;

bool OnSimulator() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

// The MMU tables of the target: this build reads none.
bool MMU_ReadTables() { return false; }

// The cache capture of the target into the cache views.  The built-in
// simulator knows its caches from SIM.CACHE but keeps no line of them (its
// accesses do not consult the settings), so what it delivers is their
// geometry with every line unknown, the state the cache model starts from;
// that is also the contents at the start of the recording.  Other targets
// offer no capture.
bool CACHE_CaptureContents() {
  if (!OnSimulator()) return false;
  const CpuCacheConfig cpu = EMU_CpuCacheConfig();
  // The position in this list is the view index: instruction, data, second, third. The geometry
  // array is filled by the same index, so both must keep this order.
  const CpuCacheConfig::Cache* caches[kCacheViews] = {&cpu.instruction, &cpu.data, &cpu.second, &cpu.third};
  std::array<CacheGeometry, kCacheViews> geometry{};
  for (std::size_t i = 0; i < geometry.size(); ++i) {
    const CpuCacheConfig::Cache& c = *caches[i];
    // Only PIPT tags count as physical; any other tag kind is passed on as 0.
    const std::uint8_t physical = c.tags == kCtsTagsPipt ? 1 : 0;
    geometry[i] = CacheGeometry{static_cast<std::int32_t>(c.sets), static_cast<std::int32_t>(c.ways),
                                static_cast<std::int32_t>(c.lineWidth), physical};
  }
  // The geometry goes in before the snapshot, so that the snapshot is taken of the views in their
  // new layout.
  CACHE_SetupViews(geometry);
  CACHE_SnapshotViews();
  return true;
}

// Goes further than CTS_Reset: the whole cache model object is replaced first, and the start
// variant of the model reset runs last, after CTS_Reset has already run the ordinary
// CTS_ResetCacheModel.
void CtsResetAll() {
  CTS_CacheModel() = CtsCacheModel{};
  CTS_Reset();
  // The simulator's cache settings may not be reset yet.
  CTS_ResetCacheModelAtStart();
}
KvnResetRegistration g_ctsCmdReset(CtsResetAll);

// The zero flags mark the end of the table. CTS_FnOption walks the rows until it meets them, so
// this row must stay last and no row before it may have flags of 0.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

// The address of the option byte travels as an integer in the row value. CTS_CmdUseOption and
// CTS_FnOption cast it back, so the cell must be a std::uint8_t that lives as long as the table,
// as the members of g_options do.
CommandEntry Option(const char* shortName, const char* longName, const char* label, std::uint8_t* cell,
                    const char* help) {
  return {kCmdCommand, shortName, longName, label, reinterpret_cast<std::uintptr_t>(cell), &CTS_CmdUseOption, help};
}

}  // namespace

CtsOptions& CTS_Options() { return g_options; }

bool CTS_CacheCaptureAvailable() { return OnSimulator(); }

// The address tells which option was just set, and that one wins over the options it excludes.
// With SelectiveTrace on, switching UseMemory on clears selectiveTrace, while useRegister and
// useCache stay 0. Switching one of these options off excludes nothing.
void CTS_ApplyOptionExclusions(const std::uint8_t* changed) {
  CtsOptions& o = g_options;
  if (changed == &o.useMemory && o.useMemory) o.selectiveTrace = 0;
  if (changed == &o.useRegister && o.useRegister) o.selectiveTrace = 0;
  if (changed == &o.useCache && o.useCache) o.selectiveTrace = 0;
  if (changed == &o.selectiveTrace && o.selectiveTrace) o.useRegister = o.useMemory = o.useCache = 0;
  // Does not depend on which option changed: while useSim is 0, registers and cache are held at 0
  // even if one of them was just switched on. Switching useSim on again does not bring their
  // former values back.
  if (!o.useSim) o.useRegister = o.useCache = 0;
}

void CTS_Reset() {
  // The analysis is dropped before the options change, since it was made under the old ones.
  CTS_Invalidate();
  CTS_ReleaseAll();
  CtsOptions& o = g_options;
  o.useVm = 0;
  // With no object set, the next CTS_Execute takes the current trace object, and the cache chart
  // follows the trace its command selects.
  CTS_TraceObject() = nullptr;
  o.useConst = o.useMemory = o.useRegister = o.useCache = o.useReadCycle = o.useWriteCycle = 1;
  o.selectiveTrace = 0;
  o.incremental = 1;
  o.mode = kCtsModeFull;
  o.useSim = 1;
  CTS_ResetCacheModel();
  // Comes last, when the options and the cache model both hold their defaults.
  CTS_RecomputeModel();
}

// ---- Handlers ------------------------------------------------------------------------------------

int CTS_CmdGroup(std::uintptr_t) {
  TRACE_SelectDefaultObjects();
  // Set again on each entry to the group, because the answer hangs on the emulator's mode flags at
  // that moment. The row is found by its short name, so the text must match the table.
  CBF_LockKeyword(CTS_CommandTable, "UCACHE", CTS_CacheCaptureAvailable() ? 0 : 1);
  return CBF_SubCommand(CBF_TableValue(CTS_CommandTable));
}

int CTS_CmdUseOption(std::uintptr_t option) {
  auto* cell = reinterpret_cast<std::uint8_t*>(option);
  // The byte must hold its new value before the exclusions run, because they test it to see
  // whether the option was switched on.
  CBF_LastOnOff(cell);
  CTS_ApplyOptionExclusions(cell);
  CTS_RecomputeModel();
  return 1;
}

int CTS_CmdMode(std::uintptr_t) {
  // CTS.Mode alone is CTS.Mode Full.
  if (!CBF_TryKeyword(CTS_ModeTable)) CTS_CmdModeValue(kCtsModeFull);
  return 1;
}

int CTS_CmdModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  // Results gained in the old mode are given up before the new mode is stored.
  CTS_Invalidate();
  CTS_ReleaseAll();
  g_options.mode = static_cast<std::uint8_t>(value);
  CTS_RecomputeModel();
  return 1;
}

int CTS_CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  CTS_Reset();
  return 1;
}

int CTS_OptRegister(std::uintptr_t flag) {
  // The flag is ORed in, so several options of one export add up: CORE (1) followed by Register
  // (8) gives 9.
  g_options.exportSelection |= static_cast<std::uint32_t>(flag);
  // The keyword buffer is read only when a name was found. A missing name becomes -1, and the
  // check below treats any negative number as a syntax error.
  const int number = CBF_NameArg("<register>", static_cast<int>(kCbfTokenMax), nullptr) > 0
                         ? REG_ParseRegisterName(CBF_KeywordBuffer())
                         : -1;
  if (number < 0) CBF_ErrSyntax();
  g_options.exportRegister = number;
  return 1;
}

namespace {

// The trace slot of the cache chart: the chart shows the samples that the
// analysis of the CTS trace object took, so it charts that object and takes
// its time base, as the CTS lists take their records and times from it.  A
// slot of the trace selection that holds the object keeps its name in the
// chart's commands ("Trace", or the method's FILE object); else the chart
// follows the CTS trace object itself.  Without a CTS trace object the
// chart takes the trace its command selects.
TraceSlot CacheChartSlot() {
  // Must be a reference: the fallback below returns the address of this cell, which has to be the
  // lasting one and not that of a local copy.
  TraceObject*& object = CTS_TraceObject();
  if (!object) return nullptr;
  // The current slot is tried first, so it gives the name when both slots hold the object. Either
  // slot pointer may be null.
  for (TraceSlot slot : {TRACE_CurrentSlot, TRACE_CtsSlot})
    if (slot && *slot == object) return slot;
  return &object;
}

}  // namespace

int CTS_CmdCacheChart(std::uintptr_t) {
  const CtsUnit unit = CTS_SelectUnit(CtsUnit::IC, true, 0, true, true);
  // The chart window in cache mode: the unit number is its cache-chart kind.
  return CHART_CacheChart(static_cast<std::int32_t>(unit), CacheChartSlot());
}

namespace {

// Makes the VM page of a logical address exist when it translates.
void CapturePage(std::uint32_t address, AccessWord access) {
  const AddressValue logical{address, access};
  AddressValue physical;
  std::uint32_t count = 0, start = 0;
  MMU_TranslateLogical(&logical, &physical, &count, &start, 0);
  // An access of 0 means that the address did not translate; no page is made for it.
  if (physical.access == 0) return;
  std::uint32_t chunk = 0;
  // Called for its effect of making the page; the returned buffer and the chunk size are not
  // needed.
  VM_GetPageBuffer(physical.offset, physical.access, 1, &chunk, true);
}

}  // namespace

int CTS_CmdCapture(std::uintptr_t) {
  CBF_EndOfArgs();
  MMU_ReadTables();
  // The pages of the loaded programs' sections.  The page of a range's last
  // address is made too: steps of 64 KB from an unaligned start can pass it.
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i)
    for (const LoadedRangeEntry* r = p->loadedRanges.head; r; r = r->next) {
      // The end address is inclusive. A range that ends before it starts is skipped whole, or the
      // call after the loop would still make a page for its end.
      if (r->end < r->start) continue;
      // The counter has 64 bits so that a range up to 0xFFFFFFFF ends: after 0xFFFF0000 comes
      // 0x100000000, which is past the end, where a 32-bit counter would wrap to 0 and run on.
      for (std::uint64_t address = r->start; address <= r->end; address += kVmPageSize)
        CapturePage(static_cast<std::uint32_t>(address), r->access);
      // For a range from 0x18000 to 0x20010 the loop visits 0x18000 only, as the next step is
      // 0x28000; this call makes the page at 0x20000.
      CapturePage(r->end, r->access);
    }
  // Runs once, after the pages of all ranges have been requested, so that they exist when the copy
  // is made.
  VM_CopyTargetToImage();
  // UseCACHE alone is not enough; the mode must be CACHE too. NeedsTargetAccess in the driver
  // tests the same three conditions when there is no analysis, so keep the two in step.
  if (g_options.useCache && g_options.mode == kCtsModeCache && CTS_CacheCaptureAvailable()) CACHE_CaptureContents();
  return 1;
}

// ---- The table ----------------------------------------------------------------------------------

CommandEntry CTS_CommandTable[] = {
    kOk,
    {kCmdCommand, "VIEW", "STATE", "  state  ", 0, &CTS_CmdState, "emu:cts."},
    {kCmdSubCommand, "L", "LIST", "  List   ", 1, &TRACE_List, "emu:cts.l"},
    {kCmdSubCommand, "LN", "LISTNESTING", "ListNesting", 1, &TRACE_ListNesting, "emu:cts.ln"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &STAT_CtsGroup, "emu:cts.stat"},
    {kCmdSubCommand, "C", "CHART", "  Chart  ", 0, &CHART_GroupCtsChart, "emu:cts.c"},
    {kCmdSubCommand, "PROC", "PROFILECHART", "PROfileChart", 0, &CHART_GroupCtsProfileChart, "emu:cts.proc"},
    {kCmdCommand, "GOTO", nullptr, "  GOTO   ", 0, &CTS_CmdGoto, "emu:cts.goto"},
    {kCmdCommand, "SKIP", nullptr, "  SKIP   ", 1, &CTS_CmdGoto, "emu:cts.skip"},
    {kCmdCommand, "UNDO", nullptr, "  UNDO   ", 0, &CTS_CmdUndo, "emu:cts.undo"},
    {kCmdCommand, "I", "INIT", "  Init   ", 0, &CTS_CmdInit, "emu:cts.i"},
    {kCmdCommand, "ON", nullptr, "   ON    ", 1, &CTS_CmdOnOff, "emu:cts.on"},
    {kCmdCommand, "OFF", nullptr, "   OFF   ", 0, &CTS_CmdOnOff, "emu:cts.off"},
    {kCmdCommand, "TAKEOVER", nullptr, "TAKEOVER ", 0, &CTS_CmdTakeover, "emu:cts.takeover"},
    {kCmdCommand, "CAPTURE", nullptr, " CAPTURE ", 0, &CTS_CmdCapture, "emu:cts.capture"},
    {kCmdCommand, "M", "MODE", "  Mode   ", 0, &CTS_CmdMode, "emu:cts.m"},
    Option("USIM", "USESIM", " UseSIM  ", &g_options.useSim, "emu:cts.usim"),
    Option("UVM", "USEVM", "  UseVM  ", &g_options.useVm, "emu:cts.uvm"),
    Option("UC", "USECONST", "UseConst ", &g_options.useConst, "emu:cts.uc"),
    Option("UM", "USEMEMORY", "UseMemory", &g_options.useMemory, "emu:cts.um"),
    Option("UR", "USEREGISTER", "UseRegister", &g_options.useRegister, "emu:cts.ur"),
    Option("UCACHE", "USECACHE", "UseCACHE", &g_options.useCache, "emu:cts.ucache"),
    Option("URC", "USEREADCYCLE", "UseReadCycle", &g_options.useReadCycle, "emu:cts.urc"),
    Option("UWC", "USEWRITECYCLE", "UseWriteCycle ", &g_options.useWriteCycle, "emu:cts.uwc"),
    Option("ST", "SELECTIVETRACE", "SelectiveTrace", &g_options.selectiveTrace, "emu:cts.st"),
    Option("INC", "INCREMENTAL", "INCremental", &g_options.incremental, "emu:cts.inc"),
    {kCmdCommand, "PROCESS", nullptr, " PROCESS ", 0, &CTS_CmdProcess, "emu:cts.process"},
    {kCmdCommand, "EXPORT", nullptr, " EXPORT  ", 0, &CTS_CmdExport, "emu:cts.export"},
    {kCmdSubCommand, "CACHE", nullptr, "  CACHE  ", 0, &CTS_CmdCache, "emu:cts.cache"},
    {kCmdCommand, "RES", "RESET", "  RESet   ", 0, &CTS_CmdReset, "emu:cts.res"},
    kEnd,
};

void CTS_RegisterCommands() {
  EMU_FillRow(EMU_DebuggerTable, "CTS", CBF_TableValue(CTS_CommandTable), &CTS_CmdGroup);
  // These tables may already have a CTS row, which only gets its handler and loses its lock here.
  // A table without such a row is left as it is.
  for (CommandEntry* table : {TRACE_TraceList, ANA_CommandTable})
    if (CommandEntry* row = CBF_FindByName(table, "CTS")) {
      row->handler = &CTS_CmdGroup;
      row->flags &= ~kCmdLocked;
    }
  if (CommandEntry* row = CBF_FindByName(CHART_CtsProfileTable, "CACHE")) {
    row->handler = &CTS_CmdCacheChart;
    row->flags &= ~kCmdLocked;
  }
  // Announced once, after all rows have been altered.
  CBF_NoteTableChange();
  CTS_Reset();
}

// ---- Script functions ---------------------------------------------------------------------------

namespace {

// All 64 bits set, which reads as -1 when taken as a signed number.
constexpr std::uint64_t kNoValue = ~std::uint64_t{0};

std::string Upper(std::string_view text) {
  std::string s(text);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char above 0x7F can give.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The unit number of a unit keyword, or -1.
int UnitOf(const void* const* arguments) {
  // The index in this list is the unit number, which the helpers below compare with CtsUnit
  // values, so the order must follow that enumeration. "dtlb" is raised to "DTLB" and gives 11.
  // The empty entry keeps number 5 occupied without a keyword; the test for an empty name keeps a
  // blank argument from matching it.
  static constexpr const char* kNames[] = {"IC",   "DC",   "L2",   "L3",   "STALLS", "",     "BUS0", "BUS1", "BUS2",
                                           "BUS3", "ITLB", "DTLB", "TLB0", "TLB1",   "MIPS", "BTAC", "STATIC", "RSTACK"};
  const std::string name = Upper(ZevArgText(arguments, 0));
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i)
    if (!name.empty() && name == kNames[i]) return i;
  return -1;
}

// Cache units are numbered from 0 and index the model directly. The -1 of an unknown keyword fails
// the range test and gives nullptr.
const CtsCacheConfig* CacheOf(int unit) {
  return unit >= 0 && unit < kCtsCaches ? &CTS_CacheModel().caches[static_cast<std::size_t>(unit)] : nullptr;
}
const CtsTlbConfig* TlbOf(int unit) {
  // TLB numbers follow one another from Itlb, so the difference is the index: DTLB is one above
  // ITLB and gives 1. Units below Itlb, and -1, turn negative and are refused.
  const int i = unit - static_cast<int>(CtsUnit::Itlb);
  return i >= 0 && i < kCtsTlbs ? &CTS_CacheModel().tlbs[static_cast<std::size_t>(i)] : nullptr;
}
const CtsBusConfig* BusOf(int unit) {
  const int i = unit - static_cast<int>(CtsUnit::Bus0);
  return i >= 0 && i < kCtsBuses ? &CTS_CacheModel().buses[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace

void CTS_FnOption(void* result, const void* const* arguments) {
  const std::string name = Upper(ZevArgText(arguments, 0));
  // The table itself is the list of option names. The handler test must come before the value is
  // used, since only option rows hold an address there; other rows hold plain numbers such as 0 or
  // 1. Short names do not match: "USEMEMORY" answers, "UM" gives -1.
  for (const CommandEntry* row = CTS_CommandTable; row->flags != 0; ++row)
    if (row->handler == &CTS_CmdUseOption && row->longName && name == row->longName)
      return ZevResult64(result, *reinterpret_cast<const std::uint8_t*>(row->value));
  ZevResult64(result, kNoValue);
}

void CTS_FnMode(void* result, const void* const*) { ZevResult64(result, g_options.mode); }

void CTS_FnCacheSets(void* result, const void* const* arguments) {
  const int unit = UnitOf(arguments);
  // The ranges of cache and TLB units do not overlap, so at most one of the two lookups succeeds.
  // STALLS or a bus matches neither and answers -1.
  if (const CtsCacheConfig* c = CacheOf(unit)) return ZevResult64(result, c->sets);
  if (const CtsTlbConfig* t = TlbOf(unit)) return ZevResult64(result, t->sets);
  ZevResult64(result, kNoValue);
}

void CTS_FnCacheWays(void* result, const void* const* arguments) {
  const int unit = UnitOf(arguments);
  if (const CtsCacheConfig* c = CacheOf(unit)) return ZevResult64(result, c->ways);
  if (const CtsTlbConfig* t = TlbOf(unit)) return ZevResult64(result, t->ways);
  ZevResult64(result, kNoValue);
}

void CTS_FnCacheWidth(void* result, const void* const* arguments) {
  // Only caches have a line width here; a TLB keyword answers -1.
  const CtsCacheConfig* c = CacheOf(UnitOf(arguments));
  ZevResult64(result, c ? c->lineWidth : kNoValue);
}

void CTS_FnCacheEntries(void* result, const void* const* arguments) {
  const int unit = UnitOf(arguments);
  // One factor is widened first so that the product is formed in 64 bits; 256 sets of 4 ways give
  // 1024. A TLB reports its own entry count instead of a product.
  if (const CtsCacheConfig* c = CacheOf(unit)) return ZevResult64(result, std::uint64_t{c->sets} * c->ways);
  if (const CtsTlbConfig* t = TlbOf(unit)) return ZevResult64(result, t->entries);
  ZevResult64(result, kNoValue);
}

void CTS_FnCacheMode(void* result, const void* const* arguments) {
  const CtsCacheConfig* c = CacheOf(UnitOf(arguments));
  ZevResult64(result, c ? c->mode : kNoValue);
}

void CTS_FnCacheBuses(void* result, const void* const*) { ZevResult64(result, CTS_CacheModel().busCount); }

void CTS_FnCacheBus(void* result, const void* const* arguments) {
  // The order is that of the cycles array of a bus: "READLINE" stands at 3 and so reads cycles[3].
  // A new transfer kind needs its name at the matching place.
  static constexpr const char* kCycles[kCtsBusTransferKinds] = {"UNKNOWN", "READ",  "READSEQ",   "READLINE",
                                                                "WRITE",   "WRITESEQ", "WRITELINE", "WRITEHALF"};
  const CtsBusConfig* b = BusOf(UnitOf(arguments));
  const std::string field = Upper(ZevArgText(arguments, 1));
  if (!b) return ZevResult64(result, kNoValue);
  if (field == "START") return ZevResult64(result, b->start);
  if (field == "END") return ZevResult64(result, b->end);
  if (field == "SIDES") return ZevResult64(result, b->sides);
  if (field == "WIDTH") return ZevResult64(result, b->width);
  if (field == "CLOCK") return ZevResult64(result, b->clock);
  // Reached when none of the fixed fields matched; a name that is no cycle kind either falls
  // through to -1.
  for (int i = 0; i < kCtsBusTransferKinds; ++i)
    if (field == kCycles[i]) return ZevResult64(result, b->cycles[static_cast<std::size_t>(i)]);
  ZevResult64(result, kNoValue);
}
