// The coverage table, its collection from the program flow and the commands
// of the COVerage group that change it.
#include "trace/stat/coverage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "trace/stat/statstatus.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "symbols/symrec.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowclient.h"
#include "trace/stat/codeextract.h"
#include "trace/stat/covfile.h"
#include "trace/stat/covlist.h"

// ---- The table -------------------------------------------------------------------------------

CoverageTable::Node* CoverageTable::NewNode() {
  void* block = MEM_PoolAlloc(pool_, sizeof(Node));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(Node));
  return static_cast<Node*>(block);
}

bool CoverageTable::Create(bool multiSpace) {
  if (root_ != nullptr) return true;
  pool_ = MEM_PoolCreate(0, 0, false);
  if (!pool_) return false;
  multiSpace_ = multiSpace;
  root_ = NewNode();
  if (root_ == nullptr) {
    pool_ = MemoryPool{};
    return false;
  }
  pages_ = 0;
  return true;
}

void CoverageTable::Release() {
  root_ = nullptr;
  pages_ = 0;
  pool_ = MemoryPool{};
}

CoveragePage* CoverageTable::FindPage(std::uint32_t address, AccessWord access) const {
  const Node* n = root_;
  if (n == nullptr) return nullptr;
  if (multiSpace_) {
    const std::uint32_t space = SpaceOf(access);
    n = static_cast<const Node*>(n->slot[space >> 8]);
    if (n == nullptr) return nullptr;
    n = static_cast<const Node*>(n->slot[space & 0xFF]);
    if (n == nullptr) return nullptr;
  }
  n = static_cast<const Node*>(n->slot[address >> 24]);
  if (n == nullptr) return nullptr;
  n = static_cast<const Node*>(n->slot[(address >> 16) & 0xFF]);
  if (n == nullptr) return nullptr;
  return static_cast<CoveragePage*>(n->slot[(address >> 8) & 0xFF]);
}

CoveragePage* CoverageTable::GetPage(std::uint32_t address, AccessWord access) {
  if (root_ == nullptr && !Create(false)) return nullptr;
  Node* n = root_;
  auto down = [this](Node* at, std::uint32_t index) -> Node* {
    void*& slot = at->slot[index];
    if (slot == nullptr) slot = NewNode();
    return static_cast<Node*>(slot);
  };
  if (multiSpace_) {
    const std::uint32_t space = SpaceOf(access);
    if ((n = down(n, space >> 8)) == nullptr) return nullptr;
    if ((n = down(n, space & 0xFF)) == nullptr) return nullptr;
  }
  if ((n = down(n, address >> 24)) == nullptr) return nullptr;
  if ((n = down(n, (address >> 16) & 0xFF)) == nullptr) return nullptr;
  void*& slot = n->slot[(address >> 8) & 0xFF];
  if (slot == nullptr) {
    void* page = MEM_PoolAlloc(pool_, sizeof(CoveragePage));
    if (page == nullptr) return nullptr;
    std::memset(page, 0, sizeof(CoveragePage));
    slot = page;
    ++pages_;
  }
  return static_cast<CoveragePage*>(slot);
}

// ---- The program's table ---------------------------------------------------------------------

namespace {

struct CoverageModule {
  CoverageTable table;
  std::uint32_t changes = 0;
};
CoverageModule g_cov;
void CoverageReset() {
  g_cov.table.Release();
  g_cov.changes = 0;
}
KvnResetRegistration g_coverageReset(CoverageReset);

}  // namespace

CoverageTable& COV_Table() { return g_cov.table; }
std::uint32_t COV_ChangeCount() { return g_cov.changes; }
void COV_CountChange() { ++g_cov.changes; }
bool COV_TargetHasSpaces() { return EMU_SpaceIdsInUse(); }

void COV_Create() {
  if (!g_cov.table.Exists() && !g_cov.table.Create(COV_TargetHasSpaces())) WIN_ErrMemory();
  COV_CountChange();
}

void COV_Release() {
  if (!g_cov.table.Exists()) return;
  g_cov.table.Release();
  COV_CountChange();
}

void COV_Replace(CoverageTable&& table) {
  g_cov.table = std::move(table);
  COV_CountChange();
}

CoveragePage* COV_GetPage(std::uint32_t address, AccessWord access) {
  if (!g_cov.table.Exists()) COV_Create();
  CoveragePage* page = g_cov.table.GetPage(address, access);
  if (page == nullptr) WIN_ErrMemory();
  return page;
}

CoveragePage* COV_FindPage(std::uint32_t address, AccessWord access) { return g_cov.table.FindPage(address, access); }

std::uint8_t COV_Flags(std::uint32_t address, AccessWord access) {
  const CoveragePage* page = g_cov.table.FindPage(address, access);
  return page ? page->flags[address & 0xFF] : 0;
}

// ---- Collection ------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kBranchClasses = kDisFlagBranch | kDisFlagCondIndirect;
// Instructions that are not code: undefined words and the breakpoint fetch.
constexpr std::uint32_t kNotCode = kDisFlagUndefined | kDisFlagBreak;
// The flags of the four bytes of an executed instruction word, as a word of
// the host (the first byte first in memory).
constexpr std::uint32_t kCovWordFlags = std::endian::native == std::endian::little ? 0x01010103u : 0x03010101u;

}  // namespace

CoverageCollector::CoverageCollector(CoverageTable& table, CoverageOptions options)
    : table_(table), options_(options) {}

std::uint8_t* CoverageCollector::FlagOf(std::uint32_t address, AccessWord access) {
  const std::uint32_t base = address & ~0xFFu;
  CachedPage& c = code_[(address >> 8) & (kCodePages - 1)];
  if (c.page == nullptr || base != c.base || access != c.access) {
    CoveragePage* page = table_.GetPage(address, access);
    if (page == nullptr) return nullptr;
    c = CachedPage{page, base, access};
  }
  return &c.page->flags[address & 0xFF];
}

std::uint8_t* CoverageCollector::DataFlagOf(std::uint32_t address, AccessWord access) {
  const std::uint32_t base = address & ~0xFFu;
  if (data_.page == nullptr || base != data_.base || access != data_.access) {
    CoveragePage* page = table_.GetPage(address, access);
    if (page == nullptr) return nullptr;
    data_ = CachedPage{page, base, access};
  }
  return &data_.page->flags[address & 0xFF];
}

void CoverageCollector::MarkAlpha(std::uint32_t start, std::uint32_t end, AccessWord access) {
  SymbolRecord range;
  range.start = start;
  range.end = end;
  range.access = access;
  EMU_SetBreakpointEntry(kBpAlpha, kBpEntryRange, range);
}

bool CoverageCollector::Add(const FlowInstruction& insn) {
  ++instructions_;
  // The branch before this instruction: taken when this one was reached by
  // a jump.  (The NIOS II has no delay slots.)  Without a pending branch
  // the scratch byte takes the change: the common path has no branches on
  // the flow's own data.
  const std::uint8_t resolve = (insn.discontinuity & 0x2000) ? static_cast<std::uint8_t>(~kCovNotYetTaken)
                                                               : static_cast<std::uint8_t>(~kCovNotYetNotTaken);
  const std::uint8_t before = *pending_;
  *pending_ &= resolve;
  if (options_.alphaMark && pending_ != &scratch_ && (before & kCovPending) != 0 && (*pending_ & kCovPending) == 0)
    MarkAlpha(lastStart_, lastEnd_, lastAccess_);
  pending_ = &scratch_;
  if (insn.code == nullptr || (insn.cls & kNotCode) != 0 || insn.length == 0) return true;
  const std::uint32_t address = insn.address.offset;
  const AccessWord access = insn.address.access;
  std::uint8_t* b = FlagOf(address, access);
  if (b == nullptr) return false;
  const std::uint8_t was = *b;
  const bool branch = (insn.cls & kBranchClasses) != 0;
  // The bits of the first byte besides executed and first byte; written
  // with the others in one store (a byte store right before the word would
  // stall the word's load).
  const std::uint8_t first =
      branch && !(was & kCovCondBranch) ? static_cast<std::uint8_t>(kCovCondBranch | kCovPending) : 0;
  pending_ = branch ? b : pending_;
  if (options_.alphaMark) {
    lastStart_ = address;
    lastEnd_ = address + insn.length - 1;
    lastAccess_ = access;
    if (was == 0) MarkAlpha(lastStart_, lastEnd_, lastAccess_);
  }
  const std::uint32_t offset = address & 0xFF;
  if (insn.length == 4 && offset <= kCovPageBytes - 4) {
    // The common case: one word inside the page.
    std::uint32_t word;
    std::memcpy(&word, b, 4);
    word |= kCovWordFlags | (std::endian::native == std::endian::little ? first : std::uint32_t{first} << 24);
    std::memcpy(b, &word, 4);
  } else if (offset + insn.length <= kCovPageBytes) {
    *b |= first | kCovExecuted | kCovFirstByte;
    for (std::uint32_t i = 1; i < insn.length; ++i) b[i] |= kCovExecuted;
  } else {
    *b |= first | kCovExecuted | kCovFirstByte;
    for (std::uint32_t i = 1; i < insn.length; ++i) {
      std::uint8_t* f = FlagOf(address + i, access);
      if (f == nullptr) return false;
      *f |= kCovExecuted;
    }
  }
  // The bytes the instruction read and wrote.
  for (std::int32_t k = 0; k < insn.dataCount; ++k) {
    const FlowSlot& d = insn.data[k];
    if (!(d.flags & kFlowData)) continue;
    std::uint8_t* f = DataFlagOf(d.address.offset, d.address.access);
    if (f == nullptr) return false;
    *f |= (d.flags & kFlowWrite) ? kCovWritten : kCovRead;
  }
  return true;
}

namespace {

constexpr std::uint32_t kCoverageFieldMask = 0x2001;
constexpr std::uint64_t kProgressEvery = 1u << 16;
constexpr std::int32_t kProgressMs = 1000;
constexpr const char* kProcessing = "Processing Coverage...";

class AddWalk final : public FlowClient {
 public:
  AddWalk(CoverageTable& table, CoverageOptions options, std::int32_t first, std::int32_t last)
      : collector_(table, options), first_(first), span_(static_cast<std::int64_t>(last) - first + 1) {}
  bool Instruction(const FlowInstruction& insn) override {
    if (!collector_.Add(insn)) {
      outOfMemory = true;
      return false;
    }
    if (++sinceCheck_ >= kProgressEvery) {
      sinceCheck_ = 0;
      // The progress is shown once a second at most (a headless run prints
      // each text on the console).
      const std::uint32_t now = OS_GetTimeMs();
      if (static_cast<std::int32_t>(now - shown_) >= kProgressMs) {
        shown_ = now;
        const std::int64_t done = (insn.position >> 16) - first_;
        WIN_StatusText(
            static_cast<int>(std::clamp<std::int64_t>(done * 200 / std::max<std::int64_t>(span_, 1), 0, 200)),
            kProcessing);
      }
      if (WIN_CheckBreak()) {
        interrupted = true;
        return false;
      }
    }
    return true;
  }
  bool Record(const FlowRecordValue& r) override {
    if (r.flags & kFlowContextMarkers) collector_.Gap();
    return true;
  }
  bool outOfMemory = false;
  bool interrupted = false;

 private:
  CoverageCollector collector_;
  std::int32_t first_;
  std::int64_t span_;
  std::uint64_t sinceCheck_ = 0;
  std::uint32_t shown_ = OS_GetTimeMs();
};

}  // namespace

int COV_AddFromTrace(TraceObject* object, CoverageOptions options) {
  COV_Create();
  WIN_StatusText(0, kProcessing);
  // DIAG goes to the reconstruction for this walk only, also when the walk
  // raises an error (an Alpha breakpoint that cannot be set).
  struct Diagnostics {
    bool saved = TRACE_FlowVerbose;
    ~Diagnostics() { TRACE_FlowVerbose = saved; }
  } diagnostics;
  TRACE_FlowVerbose = options.diagnostics;
  AddWalk walk(g_cov.table, options, object->First(), object->Last());
  const int rc = TRACE_WalkFlow(object, object->First(), object->Last(), kFlowModeCoverage, kCoverageFieldMask, walk);
  TRACE_FlowVerbose = diagnostics.saved;
  COV_CountChange();
  if (walk.outOfMemory) WIN_ErrMemory();
  if (walk.interrupted) {
    WIN_ErrInterrupted();
    return 0;
  }
  // Any other result of the reconstruction (a read error) ends the walk.
  (void)rc;
  WIN_StatusText(200, kProcessing);
  if (options.diagnostics) WIN_Info("flow diagnostics: " + std::to_string(TRACE_FlowDiagnostics));
  STAT_WarnTraceErrors(object);
  return 1;
}

// ---- Commands --------------------------------------------------------------------------------

namespace {

CoverageOptions g_addOptions;

int OptAlpha(std::uintptr_t) {
  g_addOptions.alphaMark = true;
  return 1;
}
int OptDiag(std::uintptr_t) {
  g_addOptions.diagnostics = true;
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

}  // namespace

// FILE HT FT BT Alpha DIAG: the options of COVerage.add and of the code
// checks over the flow.
CommandEntry COV_AddOptions[] = {
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {kCmdOption, "ALPHA", nullptr, "  Alpha  ", 0, &OptAlpha, "emu:a.cov.add"},
    {kCmdOption, "DIAG", nullptr, "  DIAG   ", 0, &OptDiag, "emu:a.cov.add"},
    kEnd,
};

CoverageOptions COV_ParseAddOptions() {
  g_addOptions = CoverageOptions{};
  CBF_Options(COV_AddOptions);
  return g_addOptions;
}

int COV_CmdAdd(std::uintptr_t) {
  const CoverageOptions options = COV_ParseAddOptions();
  CBF_EndOfArgs();
  TraceObject* object = TRACE_Current();
  ANA_CheckLoaded(object);
  return COV_AddFromTrace(object, options);
}

int COV_SetRange(const AddressValue& start, const AddressValue& end, std::uint8_t flag) {
  COV_Create();
  std::uint64_t address = start.offset;
  const std::uint64_t last = end.offset;
  int result = 1;
  while (address <= last) {
    const auto at = static_cast<std::uint32_t>(address);
    const std::uint64_t pageEnd = std::min<std::uint64_t>((address | 0xFF), last);
    CoveragePage* page = flag ? COV_GetPage(at, start.access) : COV_FindPage(at, start.access);
    if (page != nullptr)
      std::memset(&page->flags[at & 0xFF], flag, static_cast<std::size_t>(pageEnd - address + 1));
    address = pageEnd + 1;
    if (address <= last && WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      result = 0;
      break;
    }
  }
  COV_CountChange();
  return result;
}

int COV_CmdSetDelete(std::uintptr_t value) {
  const int kind = CBF_GetAddressArgument(0xa300 | kParEmpty);
  CBF_EndOfArgs();
  if (kind == static_cast<int>(kParEmpty)) return 1;
  AddressValue start = EMU_ResultAddress(0);
  AddressValue end = kind == static_cast<int>(kParAddressRange) ? EMU_ResultAddress(1) : start;
  if (start.access == 0) start.access = EMU_CoreState().programAccessDefault;
  end.access = start.access;
  if (end.offset < start.offset) std::swap(start.offset, end.offset);
  return COV_SetRange(start, end, value ? 0x00 : kCovExecuted);
}

int COV_CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  COV_Release();
  return 1;
}

namespace {

constexpr CommandEntry Row(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                           CommandHandler handler, const char* help) {
  return CommandEntry{kCmdSubCommand, shortName, longName, label, value, handler, help};
}

}  // namespace

CommandEntry COV_CommandTable[] = {
    Row("ADD", nullptr, "   add   ", 0, &COV_CmdAdd, "emu:a.cov.add"),
    Row("L", "LIST", "  List   ", 0, &COV_CmdList, "emu:a.cov.l"),
    Row("LM", "LISTMODULE", "ListModule", 0, &COV_CmdListSymbols, "emu:a.cov.lm"),
    Row("LF", "LISTFUNC", "ListFunc ", 0x100, &COV_CmdListSymbols, "emu:a.cov.lf"),
    Row("LL", "LISTLINE", "ListLine ", 0x400, &COV_CmdListSymbols, "emu:a.cov.ll"),
    Row("LV", "LISTVAR", " ListVar ", 0x200, &COV_CmdListSymbols, "emu:a.cov.lv"),
    Row("S", "SET", "   Set   ", 0, &COV_CmdSetDelete, "emu:a.cov.s"),
    Row("D", "DELETE", " Delete  ", 1, &COV_CmdSetDelete, "emu:a.cov.d"),
    Row("LOAD", nullptr, "  LOAD   ", 0, &COV_CmdLoad, "emu:a.cov.load"),
    Row("SAVE", nullptr, "  SAVE   ", 0, &COV_CmdSave, "emu:a.cov.save"),
    Row("I", "INIT", "  Init   ", 0, &COV_CmdInit, "emu:a.cov.i"),
    Row("RES", "RESET", "  RESet  ", 0, &COV_CmdInit, "emu:a.cov.res"),
    Row("CHECK", nullptr, nullptr, 0, &COV_CmdCheck, "emu:a.cov.check"),
    kEnd,
};

int COV_Commands(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(COV_CommandTable)); }
