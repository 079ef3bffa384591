// The instruction statistic table, its collection from the program flow,
// the PERF samples and the commands that change the table.
#include "trace/stat/istat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "trace/stat/statstatus.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowclient.h"
#include "trace/stat/istatfile.h"
#include "trace/stat/istatview.h"
#include "trace/stat/statsort.h"

namespace {

// Instructions that count nothing (a software breakpoint), and conditional
// branches, by the disassembler's class flags.
constexpr std::uint32_t kDisBreakClass = kDisFlagBreak;
constexpr std::uint32_t kDisConditionalClass = kDisFlagBranch | kDisFlagCondIndirect;
// The record fields the walk reads.
constexpr std::uint32_t kIstatFieldMask = 0x2003;

}  // namespace

// ---- Pages and the table ---------------------------------------------------------------------------

void IstatPage::Clear() {
  std::memset(flags, 0, sizeof flags);
  std::memset(static_cast<void*>(word), 0, sizeof word);
  other.reset();
}

IstatCounts& IstatPage::Counts(std::uint32_t low) {
  if ((low & 3) == 0) return word[low >> 2];
  if (!other) other = std::make_unique<IstatCounts[]>(kIstatOtherSlots);  // zeroed
  return other[OtherIndex(low)];
}

IstatEntry IstatPage::Entry(std::uint32_t low) const {
  IstatEntry e;
  e.flags = flags[low];
  if (const IstatCounts* c = FindCounts(low)) {
    e.execCount = c->execCount;
    e.notExecCount = c->notExecCount;
    e.timeSum = c->timeSum;
  }
  return e;
}

void IstatPage::SetEntry(std::uint32_t low, const IstatEntry& e) {
  flags[low] = e.flags;
  if ((e.execCount | e.notExecCount | e.timeSum) == 0 && (low & 3) != 0 && !other) return;
  IstatCounts& c = Counts(low);
  c = IstatCounts{e.execCount, e.notExecCount, e.timeSum};
}

IstatPage* IstatTable::NewPage() {
  if (blockUsed_ == kPagesPerBlock) {
    blocks_.push_back(std::make_unique<IstatPage[]>(kPagesPerBlock));  // the pages' memory is not touched
    blockUsed_ = 0;
  }
  return &blocks_.back()[blockUsed_++];
}

IstatPage* IstatTable::FindPage(std::uint32_t address, AccessWord access) const {
  const std::uint64_t key = Key(SpaceOf(access), address);
  if (key == lastKey_) return lastPage_;
  const auto it = pages_.find(key);
  if (it == pages_.end()) return nullptr;
  lastKey_ = key;
  lastPage_ = it->second;
  return lastPage_;
}

IstatPage* IstatTable::GetPage(std::uint32_t address, AccessWord access) {
  if (IstatPage* p = FindPage(address, access)) return p;
  const std::uint64_t key = Key(SpaceOf(access), address);
  IstatPage* p = NewPage();
  pages_.emplace(key, p);
  p->Clear();
  lastKey_ = key;
  lastPage_ = p;
  return p;
}

IstatPage* IstatTable::PageForOverwrite(std::uint32_t space, std::uint32_t pageAddress, bool* fresh) {
  const std::uint64_t key = Key(multiSpace_ ? space : 0, pageAddress);
  // Files list their pages in order: a new page goes to the end.
  auto hint = pages_.end();
  if (!pages_.empty()) {
    const auto last = std::prev(pages_.end());
    if (last->first == key) {
      *fresh = false;
      return last->second;
    }
    if (last->first > key) {
      hint = pages_.lower_bound(key);
      if (hint != pages_.end() && hint->first == key) {
        *fresh = false;
        return hint->second;
      }
    }
  }
  IstatPage* p = NewPage();
  pages_.emplace_hint(hint, key, p);
  lastKey_ = ~std::uint64_t{0};
  *fresh = true;
  return p;
}

IstatEntry IstatTable::Entry(std::uint32_t address, AccessWord access) const {
  const IstatPage* p = FindPage(address, access);
  return p ? p->Entry(address & 0xFF) : IstatEntry{};
}

// ---- The program's table ------------------------------------------------------------------------------

namespace {

struct Globals {
  IstatState state;
  PerfIstatRatesFn perfRates = nullptr;
};
Globals g_istat;
void ResetIstat() {
  // The registration of the PERF side outlives a reset.
  const PerfIstatRatesFn rates = g_istat.perfRates;
  g_istat = Globals{};
  g_istat.perfRates = rates;
}
KvnResetRegistration g_istatReset(&ResetIstat);

}  // namespace

bool ISTAT_TargetHasSpaces() { return EMU_SpaceIdsInUse(); }

IstatState& ISTAT_State() { return g_istat.state; }
IstatTable* ISTAT_Table() { return g_istat.state.table.get(); }
std::uint32_t ISTAT_ChangeCount() { return g_istat.state.changeCount; }
void ISTAT_CountChange() { ++g_istat.state.changeCount; }

void ISTAT_Open() {
  if (!g_istat.state.table) g_istat.state.table = std::make_unique<IstatTable>(ISTAT_TargetHasSpaces());
  ISTAT_CountChange();
}

void ISTAT_Close() {
  g_istat.state.table.reset();
  g_istat.state.runTime = 0;
  ISTAT_CountChange();
}

void ISTAT_Replace(IstatTable&& table) {
  g_istat.state.table = std::make_unique<IstatTable>(std::move(table));
  ISTAT_CountChange();
}

IstatPage* ISTAT_FindPage(const AddressValue& address) {
  const IstatTable* t = ISTAT_Table();
  return t ? t->FindPage(address.offset, address.access) : nullptr;
}

IstatPage* ISTAT_GetPage(const AddressValue& address) {
  try {
    if (!g_istat.state.table) ISTAT_Open();
    return g_istat.state.table->GetPage(address.offset, address.access);
  } catch (const std::bad_alloc&) {
    WIN_ErrMemory();
  }
}

bool ISTAT_SetRange(const AddressValue& from, const AddressValue& to, std::uint8_t flags) {
  ISTAT_Open();
  IstatTable& t = *g_istat.state.table;
  const std::uint64_t last = std::max(from.offset, to.offset);
  std::uint64_t a = std::min(from.offset, to.offset);
  bool completed = true;
  while (a <= last) {
    if (WIN_CheckBreak()) {
      completed = false;
      break;
    }
    IstatPage* p = nullptr;
    try {
      p = t.GetPage(static_cast<std::uint32_t>(a), from.access);
    } catch (const std::bad_alloc&) {
      ISTAT_CountChange();
      WIN_ErrMemory();
    }
    const std::uint64_t pageEnd = std::min<std::uint64_t>(last, a | 0xFF);
    std::memset(p->flags + (a & 0xFF), flags, static_cast<std::size_t>(pageEnd - a + 1));
    a = pageEnd + 1;
  }
  ISTAT_CountChange();
  if (!completed) WIN_ErrInterrupted();
  return completed;
}

std::uint64_t ISTAT_ClockFactor() {
  const TraceObject* object = TRACE_Current();
  return object ? STAT_TimeBaseOf(object).clockFactor : 0;
}

// ---- The PERF source -------------------------------------------------------------------------------------

void ISTAT_AddSample(const AddressValue& pc, std::uint64_t samples) {
  IstatPage* p = ISTAT_GetPage(pc);
  const std::uint32_t low = pc.offset & 0xFF;
  p->flags[low] |= kCovExecuted | kCovFirstByte;
  p->Counts(low).timeSum += samples;
  const AddressValue next{pc.offset + 1, pc.access};
  IstatPage* n = low == 0xFF ? ISTAT_GetPage(next) : p;
  n->flags[next.offset & 0xFF] |= kCovFirstByte;
  ISTAT_CountChange();
}

void ISTAT_RegisterPerfRates(PerfIstatRatesFn fn) { g_istat.perfRates = fn; }

PerfIstatRates PERF_IstatCounters() {
  PerfIstatRates r;
  if (g_istat.perfRates) {
    std::int32_t flag = 0;
    g_istat.perfRates(&flag, &r.timePerSample, &r.clocksPerSample, &r.runTime);
  }
  return r;
}

// ---- Collection -----------------------------------------------------------------------------------------

IstatPage* IstatCollector::Page(std::uint32_t address, AccessWord access) {
  const std::uint64_t key = (std::uint64_t{table_.SpaceOf(access)} << 24) | (address >> 8);
  if (key != pageKey_) {
    try {
      page_ = table_.GetPage(address, access);
    } catch (const std::bad_alloc&) {
      WIN_ErrMemory();
    }
    pageKey_ = key;
  }
  return page_;
}

void IstatCollector::Instruction(const FlowInstruction& insn) {
  if (havePosition_ && insn.position <= lastPosition_) return;
  havePosition_ = true;
  lastPosition_ = insn.position;
  Core& c = cores_[std::min<std::uint32_t>(insn.core, kIstatCores - 1)];
  if (c.waitingTime.page) {
    // A time running backwards (a damaged trace) adds nothing.
    if (insn.time > c.lastTime)
      c.waitingTime.page->Counts(c.waitingTime.low).timeSum += static_cast<std::uint64_t>(insn.time - c.lastTime);
    c.waitingTime.page = nullptr;
  }
  if (c.waitingBranch.page) {
    // NIOS II has no delay slots: the next instruction tells the outcome.
    IstatPage& p = *c.waitingBranch.page;
    const std::uint32_t low = c.waitingBranch.low;
    if (insn.discontinuity & 0x2000) {
      p.flags[low] &= static_cast<std::uint8_t>(~kCovNotYetTaken);
    } else {
      p.flags[low] &= static_cast<std::uint8_t>(~kCovNotYetNotTaken);
      IstatCounts& counts = p.Counts(low);
      ++counts.notExecCount;
      --counts.execCount;
    }
    c.waitingBranch.page = nullptr;
  }
  if (!insn.code || insn.length == 0 || (insn.cls & kDisBreakClass)) return;
  if (!c.haveTime) {
    c.haveTime = true;
    c.firstTime = insn.time;
  }
  const std::uint32_t address = insn.address.offset;
  const AccessWord access = insn.address.access;
  IstatPage* p = Page(address, access);
  const std::uint32_t low = address & 0xFF;
  std::uint8_t& f = p->flags[low];
  if (insn.cls & kDisConditionalClass) {
    if (!(f & kCovCondBranch)) f |= kCovCondBranch | kCovPending;
    c.waitingBranch = Place{p, low};
  }
  f |= kCovExecuted | kCovFirstByte;
  ++p->Counts(low).execCount;
  c.waitingTime = Place{p, low};
  c.lastTime = insn.time;
  // The other bytes of the instruction, and the start of the next one.
  std::uint32_t a = address + 1;
  const std::uint32_t end = address + insn.length;
  if ((low + insn.length) < kIstatPageBytes) {
    for (std::uint32_t i = low + 1; i < low + insn.length; ++i) p->flags[i] |= kCovExecuted;
    p->flags[low + insn.length] |= kCovFirstByte;
    return;
  }
  for (; a != end; ++a) Page(a, access)->flags[a & 0xFF] |= kCovExecuted;
  Page(end, access)->flags[end & 0xFF] |= kCovFirstByte;
}

void IstatCollector::Gap(std::uint32_t core) {
  Core& c = cores_[std::min<std::uint32_t>(core, kIstatCores - 1)];
  c.waitingTime = Place{};
  c.waitingBranch = Place{};
}

std::int64_t IstatCollector::RunTime() const {
  std::int64_t longest = 0;
  for (const Core& c : cores_)
    if (c.haveTime) longest = std::max(longest, c.lastTime - c.firstTime);
  return longest;
}

namespace {

// Walks the flow into the collector, with the progress in the status line
// and the user break.
class AddWalk : public FlowClient {
 public:
  AddWalk(IstatCollector& collector, std::int32_t first, std::int32_t last)
      : collector_(collector), first_(first), records_(static_cast<std::int64_t>(last) - first + 1) {}
  bool Instruction(const FlowInstruction& insn) override {
    collector_.Instruction(insn);
    if ((++count_ & 0xFFF) == 0) {
      if (records_ >= 256) {
        const std::int64_t record = (insn.position >> 16) - first_;
        const std::int64_t total = records_ / 256;
        WIN_StatusText(static_cast<int>(std::clamp<std::int64_t>(record / 256 * 200 / std::max<std::int64_t>(total, 1), 0, 200)),
                       "Processing IStat...");
      }
      if (WIN_CheckBreak()) {
        interrupted_ = true;
        return false;
      }
    }
    return true;
  }
  bool Record(const FlowRecordValue& r) override {
    if (r.flags & kFlowContextMarkers) collector_.Gap(r.core);
    return true;
  }
  bool Interrupted() const { return interrupted_; }

 private:
  IstatCollector& collector_;
  std::int32_t first_;
  std::int64_t records_;
  std::uint64_t count_ = 0;
  bool interrupted_ = false;
};

}  // namespace

bool ISTAT_AddFromTrace(TraceObject* object, bool diagnostics) {
  IstatState& s = g_istat.state;
  s.owner = kIstatSourceTrace;
  ANA_CheckLoaded(object);
  ISTAT_Open();
  s.timeBase = TRACE_TimesCountClocks(object) ? kIstatTimeBaseClocks : kIstatTimeBaseTimes;
  IstatCollector collector(*s.table);
  const std::int32_t first = object->First();
  const std::int32_t last = object->Last();
  WIN_StatusText(-1, "Processing IStat...");
  AddWalk walk(collector, first, last);
  int rc = 0;
  try {
    rc = TRACE_WalkFlow(object, first, last, kFlowModeIstat, kIstatFieldMask, walk);
  } catch (...) {
    ISTAT_CountChange();
    throw;
  }
  s.runTime = std::max(s.runTime, collector.RunTime());
  ISTAT_CountChange();
  WIN_StatusText(-1, "");
  if (walk.Interrupted()) {
    WIN_ErrInterrupted();
    return false;
  }
  if (diagnostics) WIN_Info(std::to_string(TRACE_FlowDiagnostics));
  if (rc != 0 && rc != kFlowBufferFull) WIN_Error(FILE_LastErrorKey());
  STAT_WarnTraceErrors(object);
  return true;
}

// ---- Commands -------------------------------------------------------------------------------------------

namespace {

struct AddOptions {
  bool diagnostics = false;
};
AddOptions g_add;

int OptAlpha(std::uintptr_t) { return 1; }  // accepted without further effect
int OptDiag(std::uintptr_t) {
  g_add.diagnostics = true;
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

}  // namespace

CommandEntry ISTAT_AddOptions[] = {
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {kCmdOption, "ALPHA", nullptr, "  Alpha  ", 0, &OptAlpha, nullptr},
    {kCmdOption, "DIAG", nullptr, "  DIAG   ", 0, &OptDiag, nullptr},
    kEnd,
};

int ISTAT_CmdAdd(std::uintptr_t) {
  g_add = AddOptions{};
  ANA_UpdateCommandFlags(ISTAT_AddOptions, 1);
  CBF_Options(ISTAT_AddOptions);
  CBF_EndOfArgs();
  ISTAT_State().owner = kIstatSourceTrace;
  TraceObject* object = TRACE_Current();
  if (!object) WIN_Error("#ana_notload");
  ISTAT_AddFromTrace(object, g_add.diagnostics);
  return 1;
}

int ISTAT_CmdSetDelete(std::uintptr_t value) {
  const int kind = CBF_GetAddressArgument(kAdrProgram | kAdrEmpty | kAdrSimple | kParAddressRange | kParAddress);
  AddressValue from{}, to{};
  bool given = false;
  if (kind == static_cast<int>(kParAddress)) {
    from = to = EMU_ResultAddress();
    given = true;
  } else if (kind == static_cast<int>(kParAddressRange)) {
    from = EMU_ResultAddress(0);
    to = EMU_ResultAddress(1);
    given = true;
  }
  CBF_EndOfArgs();
  if (!given) return 1;
  if (from.access == 0) EMU_ResolveProgramAccess(&from);
  to.access = from.access;
  ISTAT_SetRange(from, to, value == 0 ? kCovExecuted : 0);
  return 1;
}

int ISTAT_CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  ISTAT_Close();
  return 1;
}

namespace {

constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

}  // namespace

CommandEntry ISTAT_CommandTable[] = {
    kOk,
    {kCmdSubCommand, "ADD", nullptr, "   add   ", 0, &ISTAT_CmdAdd, "emu:a.istat.add"},
    {kCmdSubCommand, "LM", "LISTMODULE", "ListModule", 0, &ISTAT_OpenList, "emu:a.istat.lm"},
    {kCmdSubCommand, "LF", "LISTFUNC", "ListFunc ", 0x100, &ISTAT_OpenList, "emu:a.istat.lf"},
    {kCmdSubCommand, "LL", "LISTLINE", "ListLine ", 0x400, &ISTAT_OpenList, "emu:a.istat.ll"},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &ISTAT_CmdSetDelete, "emu:a.istat.s"},
    {kCmdSubCommand, "D", "DELETE", " Delete  ", 1, &ISTAT_CmdSetDelete, "emu:a.istat.d"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &ISTAT_CmdLoad, "emu:a.istat.load"},
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &ISTAT_CmdSave, "emu:a.istat.save"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, &ISTAT_CmdInit, "emu:a.istat.i"},
    {kCmdSubCommand, "RES", "RESET", " RESet   ", 0, &ISTAT_CmdInit, "emu:a.istat.res"},
    kEnd,
};

CommandEntry ISTAT_PerfCommandTable[] = {
    kOk,
    {kCmdSubCommand, "LM", "LISTMODULE", "ListModule", 0, &ISTAT_OpenList, "emu:perf.istat.lm"},
    {kCmdSubCommand, "LF", "LISTFUNC", "ListFunc ", 0x100, &ISTAT_OpenList, "emu:perf.istat.lf"},
    {kCmdSubCommand, "LL", "LISTLINE", "ListLine ", 0x400, &ISTAT_OpenList, "emu:perf.istat.ll"},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &ISTAT_CmdSetDelete, "emu:perf.istat.s"},
    {kCmdSubCommand, "D", "DELETE", " Delete  ", 1, &ISTAT_CmdSetDelete, "emu:perf.istat.d"},
    kEnd,
};

int ISTAT_TraceGroup(std::uintptr_t) {
  ISTAT_State().commandSource = kIstatSourceTrace;
  return CBF_SubCommand(CBF_TableValue(ISTAT_CommandTable));
}

int ISTAT_PerfGroup(std::uintptr_t) {
  ISTAT_State().commandSource = kIstatSourcePerf;
  return CBF_SubCommand(CBF_TableValue(ISTAT_PerfCommandTable));
}
