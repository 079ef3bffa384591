// The built-in NIOS II simulator back end.
#include "cpu/simcore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/bytes.h"
#include "core/state.h"
#include "drivers/os.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "simul/simul.h"

namespace {

// tlbmisc bits.
constexpr std::uint32_t kMiscD = 1u << 0;
constexpr std::uint32_t kMiscPerm = 1u << 1;
constexpr std::uint32_t kMiscBad = 1u << 2;
constexpr std::uint32_t kMiscDbl = 1u << 3;
constexpr std::uint32_t kMiscPidField = 0x3FFF0u;  // bits 4-17
constexpr std::uint32_t kMiscWe = 1u << 18;
constexpr std::uint32_t kMiscRd = 1u << 19;
constexpr std::uint32_t kMiscWayShift = 20;
constexpr std::uint32_t kMiscWayMask = 0xFu << kMiscWayShift;
// status bits.
constexpr std::uint32_t kStatusPie = 1u << 0;
constexpr std::uint32_t kStatusUser = 1u << 1;
constexpr std::uint32_t kStatusEh = 1u << 2;
// pteaddr: VPN in bits 2-21.
constexpr std::uint32_t kPteVpnMask = 0xFFFFFu << 2;

constexpr std::uint32_t kPageSize = 4096;
// RunSlice can overrun its deadline by up to one such block. Message 44 also starts a run with a
// single block of this size.
constexpr int kBlock = 100;  // instructions between checks of the host clock

// There is one simulated core, and every function here works on it. Without an MMU, ways, entries
// and both masks are 0, so code that indexes tlb has to test mmu first.
struct SimCoreState {
  NiosSimState core;
  // Cleared on system down, so that the next SIMCORE_Reset fills the general registers afresh. A
  // reset while it is set leaves r1 to r31 as they are.
  bool initialised = false;
  bool mmu = false;
  std::uint32_t mmuWord = 0;  // SIMMMU configuration (12 bits)
  int ways = 0;
  int entries = 0;
  std::uint32_t lineMask = 0;
  std::uint32_t pidMask = 0;
  std::array<SimTlbEntry, kSimMaxTlbEntries> tlb{};
  std::uint32_t excAddr = 0x20;
  std::uint32_t fexcAddr = 0;
};
SimCoreState g;

// ---- What a run keeps between instructions ----------------------------------------------------
//
// Decoded instructions: bus-0 memory in blocks of 4 KB, one slot per word
// with the instruction's handler and word, filled when the instruction is
// first fetched.  Only blocks of plain RAM pages are kept.  Every write
// that reaches a kept block empties the slots it touches: the core's own
// stores here, every other write (debugger, loads, breakpoints) through the
// write observer of the simulator memory.  Everything is forgotten when the
// memory's pages go.
//
// Besides, the plain RAM page of the last load or store, the byte order,
// and the planned simulator breakpoints as plain address ranges, so that
// an access or an instruction away from every breakpoint costs no lookup in
// the plan.
constexpr std::uint32_t kCodeBlockBits = 12;
constexpr std::uint32_t kCodeBlockSlots = 1u << (kCodeBlockBits - 2);
// This makes 2^20 block numbers, so the kept bitmap takes 16384 words of 64 bits once it is
// allocated.
constexpr std::uint32_t kCodeBlockCount = 1u << (32 - kCodeBlockBits);
// At most this many blocks (16 KB each) are kept; then all are forgotten.
constexpr std::size_t kCodeBlocksKept = 512;
// Block numbers end at 0xFFFFF, so this value matches no block. As the low end of a span whose
// high end is 0, it makes the span empty.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Only the handler tells whether a slot is valid. The word may be stale while the handler is null,
// so both are filled before use.
struct DecodedSlot {
  NiosHandler handler = nullptr;  // null: not decoded
  std::uint32_t word = 0;
};
struct CodeBlock {
  std::array<DecodedSlot, kCodeBlockSlots> slots{};
};
struct BreakRange {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t types;
};

struct RunCache {
  // The blocks are held by pointer so that they keep their address when the map grows. c.current
  // and the copy of it in SIMCORE_Run depend on that.
  std::unordered_map<std::uint32_t, std::unique_ptr<CodeBlock>> blocks;
  // Empty until the first block is kept. It lets a store find out without a map lookup that it
  // touches no decoded code, which is the usual case.
  std::vector<std::uint64_t> kept;  // one bit per block number: the block is in blocks
  std::uint32_t generation = 0;     // memory generation that blocks and the RAM page belong to
  std::uint32_t currentNumber = kNone;
  CodeBlock* current = nullptr;     // the block of currentNumber, null when not kept
  std::uint32_t ramPage = kNone;
  std::uint8_t* ramBytes = nullptr;
  bool little = true;
  std::vector<BreakRange> breakpoints;
  bool programBreakpoints = false;
  bool dataBreakpoints = false;
  std::uint32_t programLow = kNone;  // the span of all program breakpoints
  std::uint32_t programHigh = 0;
  std::uint32_t channelLow = kNone;  // the span of the host-channel addresses
  std::uint32_t channelHigh = 0;
};
RunCache c;

void SimCoreReset() {
  g = SimCoreState{};
  c = RunCache{};
}
KvnResetRegistration g_simCoreReset(SimCoreReset);

// Address 0x5123 lies in block 5, so bit 5 of word 0 is tested. The check for an empty vector must
// come first, since nothing is allocated before the first block is kept.
inline bool Kept(std::uint32_t address) {
  const std::uint32_t n = address >> kCodeBlockBits;
  return !c.kept.empty() && ((c.kept[n >> 6] >> (n & 63)) & 1u);
}

void ForgetSlot(std::uint32_t address) {
  const std::uint32_t n = address >> kCodeBlockBits;
  // A write near the running code usually hits the current block, which needs no map lookup. If
  // the current page is not kept, current is null and the map decides.
  CodeBlock* block = n == c.currentNumber ? c.current : nullptr;
  if (!block) {
    const auto it = c.blocks.find(n);
    if (it == c.blocks.end()) return;
    block = it->second.get();
  }
  block->slots[(address >> 2) & (kCodeBlockSlots - 1)].handler = nullptr;
}

// A write of width bytes (1 to 4) at a bus address: the slots it touches
// are decoded again when they are fetched.
void ForgetCode(std::uint32_t address, int width) {
  // A width of 0 counts as 1, otherwise last would lie before address.
  const std::uint32_t last = address + static_cast<std::uint32_t>(std::max(width, 1)) - 1;
  if (Kept(address)) ForgetSlot(address);
  // Up to 4 bytes touch at most two words. Two bytes at 0x1003 end at 0x1004, so the slots of
  // 0x1000 and 0x1004 are both emptied. The second word may lie in the next block and therefore
  // has its own Kept test.
  if ((last >> 2) != (address >> 2) && Kept(last)) ForgetSlot(last);
}

// The bitmap, the map and the current block must go together: a bit or pointer left behind would
// refer to a freed block. The cached RAM page is independent of them and stays.
void ForgetAllCode() {
  c.blocks.clear();
  c.kept.clear();
  c.currentNumber = kNone;
  c.current = nullptr;
}

// Makes the block of a bus address current: kept already, or kept now when
// its page is plain RAM; else current is null and the fetch takes the bus.
void EnterCodeBlock(std::uint32_t address) {
  const std::uint32_t n = address >> kCodeBlockBits;
  // The number is recorded even when the page cannot be kept. SIMCORE_Run compares against it, so
  // code outside plain RAM costs one attempt on entering the block and not one per instruction.
  c.currentNumber = n;
  const auto it = c.blocks.find(n);
  if (it != c.blocks.end()) {
    c.current = it->second.get();
    return;
  }
  c.current = nullptr;
  if (!SIMUL_PlainRamPage(address)) return;
  if (c.blocks.size() >= kCodeBlocksKept) {
    ForgetAllCode();
    // ForgetAllCode has just set the number to kNone, and the block made below must be found under
    // n.
    c.currentNumber = n;
  }
  if (c.kept.empty()) c.kept.assign(kCodeBlockCount / 64, 0);
  auto block = std::make_unique<CodeBlock>();
  c.current = block.get();
  c.blocks.emplace(n, std::move(block));
  c.kept[n >> 6] |= std::uint64_t{1} << (n & 63);
  // From the first kept block on, writes that go through the simulator memory report here.
  // PlainStore writes host bytes directly and calls ForgetCode itself.
  SIMUL_SetWriteObserver(&ForgetCode);
}

// Called before instructions run: drops what belonged to memory pages that
// have gone or to another byte order, and takes the planned breakpoints.
void PrepareRun() {
  // A changed generation means that the host pointer in ramBytes may refer to a page that is gone,
  // so the RAM page is dropped together with the decoded code.
  const std::uint32_t generation = SIMUL_MemoryGeneration();
  if (generation != c.generation) {
    ForgetAllCode();
    c.ramPage = kNone;
    c.ramBytes = nullptr;
    c.generation = generation;
  }
  // The decoded words were read in the byte order of their time.
  const bool little = EMU_IsLittleEndian() != 0;
  if (little != c.little) ForgetAllCode();
  c.little = little;
  SIMUL_HostChannelSpan(&c.channelLow, &c.channelHigh);
  // The plan is copied anew on every SIMCORE_Run, so a change to the breakpoints takes effect with
  // the next block of instructions.
  c.breakpoints.clear();
  c.programBreakpoints = c.dataBreakpoints = false;
  c.programLow = kNone;
  c.programHigh = 0;
  const BreakpointTable& plan = EMU_OnchipPlan();
  for (const std::uint32_t slot : plan.sorted) {
    const BreakpointEntry& e = plan.entries[slot];
    c.breakpoints.push_back({e.start.offset, e.end.offset, e.types});
    // An entry can carry program and data types at once, so the two tests are independent. Only
    // program breakpoints widen the span that SIMCORE_Run compares the PC with.
    if (e.types & kBpProgram) {
      c.programBreakpoints = true;
      c.programLow = std::min(c.programLow, e.start.offset);
      c.programHigh = std::max(c.programHigh, e.end.offset);
    }
    if (e.types & (kBpRead | kBpWrite)) c.dataBreakpoints = true;
  }
}

// Whether a planned breakpoint of one of the types covers part of first to last.
bool NearBreakpoint(std::uint32_t first, std::uint32_t last, std::uint32_t types) {
  // Two ranges overlap when each starts no later than the other ends. A hit only means that the
  // full lookup is worth its cost; the callers then ask the breakpoint code itself.
  for (const BreakRange& r : c.breakpoints)
    if ((r.types & types) && r.first <= last && r.last >= first) return true;
  return false;
}

// The host bytes of size bytes at a bus address when they lie in one plain
// RAM page; else null.
std::uint8_t* RamAt(std::uint32_t address, std::uint32_t size) {
  constexpr std::uint32_t kPageMask = (1u << kSimulPageBits) - 1;
  const std::uint32_t page = address >> kSimulPageBits;
  // Only a successful lookup replaces the cached page. An access to a peripheral in between
  // therefore leaves the last RAM page at hand.
  if (page != c.ramPage) {
    std::uint8_t* bytes = SIMUL_PlainRamPage(address);
    if (!bytes) return nullptr;
    c.ramPage = page;
    c.ramBytes = bytes;
  }
  const std::uint32_t offset = address & kPageMask;
  // Adjacent bus pages need not be adjacent in host memory, so an access that runs past the page
  // end gets null and the caller takes the bus.
  if (offset + size > kPageMask + 1) return nullptr;
  return c.ramBytes + offset;
}

// The order comes from c.little, which PrepareRun sets before any instruction runs. Sizes other
// than 2 and 4 read one byte.
std::uint32_t LoadRam(const std::uint8_t* p, std::uint32_t size) {
  switch (size) {
    case 4: return c.little ? LoadU32LE(p) : LoadU32BE(p);
    case 2: return c.little ? LoadU16LE(p) : LoadU16BE(p);
    default: return p[0];
  }
}

void StoreRam(std::uint8_t* p, std::uint32_t size, std::uint32_t v) {
  switch (size) {
    case 4:
      if (c.little) StoreU32LE(p, v);
      else StoreU32BE(p, v);
      break;
    case 2:
      if (c.little) StoreU16LE(p, static_cast<std::uint16_t>(v));
      else StoreU16BE(p, static_cast<std::uint16_t>(v));
      break;
    default: p[0] = static_cast<std::uint8_t>(v); break;
  }
}

inline std::uint32_t& Reg(NiosSimState& s, int n) { return s.registers[n]; }
// Values computed by the simulated core itself are known, so the validity word is set along with
// the value.
inline void SetReg(NiosSimState& s, int n, std::uint32_t v) {
  s.registers[n] = v;
  s.validity[n] = kRegKnown;
}

// ---- Breakpoints of data accesses -------------------------------------------------------------

void CheckData(std::uint32_t address, std::uint32_t size, std::uint32_t value, std::uint32_t type) {
  if (!c.dataBreakpoints) return;
  const std::uint32_t last = address + size - 1;
  // The lookup is given the address of the last byte: a word at 0x1000 is reported as 0x1003, and
  // last - size + 1 leads back to 0x1000. The callers come here after the access, so a stop shows
  // its effect.
  if (NearBreakpoint(last - size + 1, last, type) && EMU_SimulatorBreakpointHit(last, value, size, type))
    SIMUL_CallBreakCallbacks();
}

// ---- Memory callbacks without MMU ------------------------------------------------------------------

std::uint32_t PlainFetch(void* context) {
  NiosSimState& s = *static_cast<NiosSimState*>(context);
  const std::uint32_t pc = Reg(s, kNiosRegPc);
  Reg(s, kNiosRegPc) = pc + 4;
  // Bit 31 does not take part in bus addressing without an MMU: PCs 0x80000100 and 0x100 read the
  // same word.
  return SIMUL_FetchWord(pc & 0x7FFFFFFFu);
}

void PlainLoad(void*, std::uint32_t address, std::uint32_t size, std::int32_t* value, std::int32_t,
               std::int32_t* validity) {
  const std::uint32_t a = address & 0x7FFFFFFFu;
  // A read that fails on the bus and leaves v alone thus delivers 0 and not an undefined value.
  std::uint32_t v = 0;
  // Reads near a host channel go through the bus, which ends the slice.
  const bool nearChannel = a <= c.channelHigh && a + size - 1 >= c.channelLow;
  if (const std::uint8_t* p = nearChannel ? nullptr : RamAt(a, size))
    v = LoadRam(p, size);
  else if (SIMUL_BusRead(0, a, static_cast<int>(size), 4, &v) < 0)
    SIMUL_CallBreakCallbacks();
  *value = static_cast<std::int32_t>(v);
  *validity = kRegKnown;
  // The address is compared as the program used it, with bit 31 still in place, and not as the
  // masked bus address.
  CheckData(address, size, v, kBpRead);
}

void PlainStore(void*, std::uint32_t address, std::uint32_t size, std::int32_t value, std::int32_t, std::int32_t) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint32_t a = address & 0x7FFFFFFFu;
  if (std::uint8_t* p = RamAt(a, size)) {
    StoreRam(p, size, v);
    // This store bypasses the write observer, so code the program overwrites has to be dropped
    // here or the old instructions would go on running. Both ends are tested because the access
    // may straddle two blocks.
    if (Kept(a) || Kept(a + size - 1)) ForgetCode(a, static_cast<int>(size));
  } else if (SIMUL_BusWrite(0, a, static_cast<int>(size), 5, v) < 0) {
    SIMUL_CallBreakCallbacks();
  }
  CheckData(address, size, v, kBpWrite);
}

// ---- Memory callbacks with MMU ----------------------------------------------------------------------

std::uint32_t MmuFetch(void* context) {
  NiosSimState& s = *static_cast<NiosSimState*>(context);
  const std::uint32_t pc = Reg(s, kNiosRegPc);
  std::uint32_t physical = 0;
  const int r = SIMCORE_Translate(pc, kSimAccessExecute, &physical);
  // The PC moves on before the exception is raised, because exception entry copies it to ea. The
  // handler thus finds pc + 4 there, as it does after any other instruction.
  Reg(s, kNiosRegPc) = pc + 4;
  if (r != kSimMmuOk) {
    SIMCORE_RaiseException(s, r, pc, 0);
    return 0;
  }
  return SIMUL_FetchWord(physical);
}

void MmuLoad(void* context, std::uint32_t address, std::uint32_t size, std::int32_t* value, std::int32_t,
             std::int32_t* validity) {
  NiosSimState& s = *static_cast<NiosSimState*>(context);
  std::uint32_t physical = 0;
  const int r = SIMCORE_Translate(address, kSimAccessRead, &physical);
  *validity = kRegKnown;
  *value = 0;
  // A failed load has already redirected the PC to the handler when it returns. The instruction
  // still completes with the value 0, and neither the bus nor the breakpoints see the access.
  if (r != kSimMmuOk) {
    SIMCORE_RaiseException(s, r, address, 1);
    return;
  }
  std::uint32_t v = 0;
  if (SIMUL_BusRead(0, physical, static_cast<int>(size), 4, &v) < 0) SIMUL_CallBreakCallbacks();
  *value = static_cast<std::int32_t>(v);
  CheckData(address, size, v, kBpRead);
}

void MmuStore(void* context, std::uint32_t address, std::uint32_t size, std::int32_t value, std::int32_t,
              std::int32_t) {
  NiosSimState& s = *static_cast<NiosSimState*>(context);
  std::uint32_t physical = 0;
  const int r = SIMCORE_Translate(address, kSimAccessWrite, &physical);
  // Nothing is written when the translation fails, so the instruction can be repeated once the
  // handler has mended the TLB.
  if (r != kSimMmuOk) {
    SIMCORE_RaiseException(s, r, address, 1);
    return;
  }
  const auto v = static_cast<std::uint32_t>(value);
  if (SIMUL_BusWrite(0, physical, static_cast<int>(size), 5, v) < 0) SIMUL_CallBreakCallbacks();
  CheckData(address, size, v, kBpWrite);
}

// ---- TLB access through wrctl -----------------------------------------------------------------------

int TlbIndex(std::uint32_t pteaddr, std::uint32_t tlbmisc) {
  const std::uint32_t way = ((tlbmisc & kMiscWayMask) >> kMiscWayShift) & static_cast<std::uint32_t>(g.ways - 1);
  const std::uint32_t line = ((pteaddr & kPteVpnMask) >> 2) & g.lineMask;
  return static_cast<int>(line * static_cast<std::uint32_t>(g.ways) + way);
}

void WriteMmuControl(NiosSimState& s, int reg, std::uint32_t value) {
  if (!g.mmu) {
    SetReg(s, reg, value);
    return;
  }
  switch (reg) {
    case kNiosRegPteaddr: SetReg(s, reg, value & ~3u); break;
    case kNiosRegTlbacc: {
      // The register has 25 bits: the frame number in bits 0-19 and the five flags in bits 20-24.
      const std::uint32_t acc = value & 0x1FFFFFFu;
      SetReg(s, reg, acc);
      std::uint32_t misc = Reg(s, kNiosRegTlbmisc);
      if (misc & kMiscWe) {
        const std::uint32_t pte = Reg(s, kNiosRegPteaddr);
        SimTlbEntry& e = g.tlb[static_cast<std::size_t>(TlbIndex(pte, misc))];
        e.vpn = (pte & kPteVpnMask) >> 2;
        e.pid = ((misc & kMiscPidField) >> 4) & g.pidMask;
        e.pfn = acc & 0xFFFFFu;
        e.flags = (acc >> 20) & 31u;
        // The way advances after each write, so a series of tlbacc writes fills one way after
        // another. With 4 ways, way 3 is followed by way 0.
        const std::uint32_t way = (((misc & kMiscWayMask) >> kMiscWayShift) + 1) & static_cast<std::uint32_t>(g.ways - 1);
        misc = (misc & ~kMiscWayMask) | (way << kMiscWayShift);
        SetReg(s, kNiosRegTlbmisc, misc);
      }
      break;
    }
    case kNiosRegTlbmisc: {
      const std::uint32_t old = Reg(s, kNiosRegTlbmisc);
      // The low four bits report the cause of the last exception. They keep their old value
      // because a wrctl cannot change them; the written value supplies only PID, WE, RD and way.
      std::uint32_t misc = (old & 0xFu) | (value & (kMiscPidField | 0xFC0000u));
      // RD acts once and is not stored. The entry is chosen by the newly written way and the VPN
      // in pteaddr, and its contents then replace that VPN, tlbacc and the PID just written.
      if (misc & kMiscRd) {
        const std::uint32_t pte = Reg(s, kNiosRegPteaddr);
        const SimTlbEntry& e = g.tlb[static_cast<std::size_t>(TlbIndex(pte, misc))];
        SetReg(s, kNiosRegPteaddr, (pte & ~kPteVpnMask) | ((e.vpn << 2) & kPteVpnMask));
        SetReg(s, kNiosRegTlbacc, (e.pfn | (e.flags << 20)) & 0x1FFFFFFu);
        misc &= ~(kMiscPidField | kMiscRd);
        misc |= ((e.pid & g.pidMask) << 4) & kMiscPidField;
      }
      SetReg(s, kNiosRegTlbmisc, misc);
      break;
    }
    default: SetReg(s, reg, value); break;
  }
}

// The address is a jump target, hence the data flag 0.
void BadAddress(NiosSimState& s, std::uint32_t address) { SIMCORE_RaiseException(s, kSimMmuBadAddress, address, 0); }

// Only the hooks of the processor model are set. The mismatch, re-base and compare hooks of
// context tracking are left alone, here and in RemoveHooks.
void InstallHooks() {
  NiosSimGlobals& n = NIOSSIM_Globals();
  n.hooks.exceptionEntry = &SIMCORE_ExceptionEntry;
  n.hooks.badAddress = &BadAddress;
  n.hooks.breakCallbacks = &SIMUL_CallBreakCallbacks;
  n.hooks.writeMmuControl = &WriteMmuControl;
  n.hooks.pendingCycles = &SIMUL_RunState().pendingCycles;
}

void RemoveHooks() {
  NiosSimHooks& h = NIOSSIM_Globals().hooks;
  h.exceptionEntry = nullptr;
  h.badAddress = nullptr;
  h.breakCallbacks = nullptr;
  h.writeMmuControl = nullptr;
  h.pendingCycles = nullptr;
}

// Takes the MMU configuration; false when it cannot be modelled (no MMU then).
bool TakeMmuConfig(std::uint32_t word) {
  // Everything is cleared first, so a refused word leaves the core without an MMU and not with the
  // former one.
  g.mmu = false;
  g.mmuWord = 0;
  g.ways = g.entries = 0;
  g.lineMask = g.pidMask = 0;
  if (word == 0) return true;
  if (!SIMCORE_MmuConfigValid(word)) return false;
  // The nibbles hold, from the lowest, the log of the entries, the log of the ways and the number
  // of PID bits. 0x847 gives 128 entries, 16 ways, line mask 128 / 16 - 1 = 7 and PID mask 0xFF.
  const std::uint32_t c = word & 0xFFFu;
  g.mmu = true;
  g.mmuWord = c;
  g.entries = 1 << (c & 0xF);
  g.ways = 1 << ((c >> 4) & 0xF);
  g.lineMask = static_cast<std::uint32_t>(g.entries / g.ways - 1);
  g.pidMask = (1u << ((c >> 8) & 0xF)) - 1;
  return true;
}

void BuildTlb() {
  // These pages start at 0xC0000000, which SIMCORE_Translate maps without the TLB. No initial
  // entry can therefore match, and every translated page misses until the program writes an entry.
  // With 2 ways the first four VPNs are 0xC0000, 0xC0100, 0xC0201 and 0xC0301.
  std::uint32_t vpn = 0xC0000;
  for (int i = 0; i < g.entries; ++i) {
    SimTlbEntry& e = g.tlb[static_cast<std::size_t>(i)];
    e.pid = 0;
    e.pfn = 0xFFFFF;
    e.flags = 31;
    e.vpn = vpn;
    vpn += 0x100;
    if (i % g.ways == g.ways - 1) vpn += 1;
  }
}

// ---- Messages ------------------------------------------------------------------------------------------

int Done(EmuMessage& m, int reply) {
  m.SetStatus(1);
  return reply;
}

int SystemUpDown(EmuMessage& m) {
  const EmuSystemConfig& cfg = EMU_SystemConfig();
  NiosSimGlobals& n = NIOSSIM_Globals();
  // A nonzero sub code brings the system up and zero takes it down. A refused MMU configuration
  // returns before callbacks and hooks are installed.
  if (m.Sub() != 0) {
    if (!TakeMmuConfig(cfg.simMmu)) {
      m.SetStatus(kSimStatusRefused);
      return 16;
    }
    n.exception = false;
    n.simMmu = g.mmuWord;
    n.coreOptions = cfg.mulDiv & 3u;
    n.ivrCode = cfg.ivrCode < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cfg.ivrCode);
    g.excAddr = cfg.excAddr;
    g.fexcAddr = cfg.fexcAddr;
    NiosSimState& s = g.core;
    s.expectedLoadAddress = 0;
    s.expectedStoreAddress = 0;
    s.storeDataFlag = 0;
    // The MMU callbacks and PlainFetch get the core back from the context word, so it has to be in
    // place before the first fetch.
    s.context = &s;
    // All three callbacks are switched together. The choice of fetch also tells SIMCORE_Run
    // whether it may use decoded instructions, which are addressed without translation.
    s.fetch = g.mmu ? &MmuFetch : &PlainFetch;
    s.load = g.mmu ? &MmuLoad : &PlainLoad;
    s.store = g.mmu ? &MmuStore : &PlainStore;
    InstallHooks();
    SIMCORE_WriteConfigWords();
    if (g.mmu) BuildTlb();
    SIMCORE_Reset();
  } else {
    g.initialised = false;
    SIMUL_RunState().running = false;
    SIMUL_RunState().runFlag = 0;
    RemoveHooks();
  }
  SIMUL_ResetMemory(m.Sub() != 0 ? 1 : 0);
  return Done(m, 16);
}

int RunSlice(EmuMessage& m) {
  SimulRunState& run = SIMUL_RunState();
  std::uint8_t* p = m.Payload();
  const std::uint32_t deadline = SIMUL_BeginRunSlice();
  // The signed difference survives a wrap of the millisecond clock: at 0xFFFFFFF0 with deadline
  // 0x10 it is -32, so the slice goes on.
  while (run.running && run.runFlag == 1 && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) < 0)
    SIMCORE_Run(kBlock);
  SIMUL_PaceRealTime();
  // The state after the slice: a core that stopped in it is seen as stopped
  // by this poll, not one wait round later.
  p[0] = run.running ? 1 : 0;
  p[1] = p[2] = p[3] = 0;
  m.SetReplyLength(4);
  return Done(m, 148);
}

bool DebugSpace(std::uint32_t access) { return (access & 0x008F0000u) == 0x000C0000u; }
// Bit 30 of the access word marks a physical address, for which the TLB is passed over.
bool Absolute(std::uint32_t access) { return (access & 0x40000000u) != 0; }

int Width(const EmuMessage& m) {
  const int w = m.bytes[kEmuParam3];
  // Eight-byte accesses are made as words, and any width other than 2, 4 or 8 as bytes.
  if (w == 8) return 4;
  return (w == 2 || w == 4) ? w : 1;
}

// Reads or writes the range page by page through the TLB; the status.
int TranslatedBlock(std::uint8_t* data, std::uint32_t address, std::uint32_t length, int width, bool write) {
  NiosSimState& s = g.core;
  const std::uint32_t status = Reg(s, kNiosRegStatus);
  // In user mode SIMCORE_Translate refuses the upper half of the address space. The saved status
  // goes back on every way out, so the program does not notice the access.
  Reg(s, kNiosRegStatus) = status & ~kStatusUser;  // the debugger's access is never a user access
  int result = 1;
  if (length == 0 || (length & 0x80000000u)) {
    Reg(s, kNiosRegStatus) = status;
    return 1;
  }
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t v = address + done;
    // Neighbouring virtual pages may map to unrelated frames, so each is translated by itself.
    // 0x20 bytes at 0x1FF0 become 0x10 bytes up to 0x1FFF and 0x10 bytes from 0x2000.
    const std::uint32_t n = std::min(length - done, kPageSize - (v & (kPageSize - 1)));
    std::uint32_t physical = 0;
    // The translation uses the PID now in tlbmisc, so the debugger sees the current address space.
    // A miss raises no exception in the core; the pages before it have already been transferred.
    if (SIMCORE_Translate(v, kSimAccessNone, &physical) != kSimMmuOk) {
      result = kSimStatusNoTranslation;
      break;
    }
    result = write ? SIMUL_WriteBlock(data + done, 0, physical, n, width)
                   : SIMUL_ReadBlock(data + done, 0, physical, n, width);
    if (result != 1) break;
    done += n;
  }
  Reg(s, kNiosRegStatus) = status;
  return result;
}

int ReadMemory(EmuMessage& m) {
  const std::uint32_t address = m.Word(kEmuParam0);
  const std::uint32_t access = m.Word(kEmuParam1);
  const std::uint32_t length = m.Word(kEmuParam2);
  std::uint8_t* data = m.Payload();
  if (DebugSpace(access)) {
    if (address >= 0x10000000u && address <= 0x2FFFFFFFu && g.mmu) {
      // The low address bits number the entry: with 128 entries, 0x10000005 reads entry 5. The
      // three words follow the layouts of pteaddr, tlbacc and tlbmisc, and are little-endian
      // whatever the byte order of the target.
      const std::uint32_t i = address & static_cast<std::uint32_t>(g.entries - 1);
      const SimTlbEntry& e = g.tlb[i];
      const std::uint32_t words[3] = {
          (e.vpn << 2) & kPteVpnMask, (e.pfn | (e.flags << 20)) & 0x1FFFFFFu,
          ((address & static_cast<std::uint32_t>(g.ways - 1)) << kMiscWayShift) |
              (((e.pid & g.pidMask) << 4) & kMiscPidField) | kMiscWe};
      const std::uint32_t n = std::min<std::uint32_t>(length, 12);
      std::uint8_t bytes[12];
      for (int k = 0; k < 3; ++k) StoreU32LE(bytes + 4 * k, words[k]);
      std::memcpy(data, bytes, n);
      m.SetReplyLength(static_cast<std::uint16_t>(n));
      return Done(m, static_cast<int>(kEmuHeaderSize + n));
    }
    return Done(m, 16);
  }
  int status;
  if (!g.mmu || Absolute(access))
    status = SIMUL_ReadBlock(data, 0, address & 0x7FFFFFFFu, length, Width(m));
  else
    status = TranslatedBlock(data, address, length, Width(m), false);
  m.SetStatus(static_cast<std::uint8_t>(status));
  // A failed read returns the header alone, with the status telling why.
  if (status != 1) return 16;
  m.SetReplyLength(static_cast<std::uint16_t>(length));
  return static_cast<int>(kEmuHeaderSize + length);
}

int WriteMemory(EmuMessage& m) {
  const std::uint32_t address = m.Word(kEmuParam0);
  const std::uint32_t access = m.Word(kEmuParam1);
  const std::uint32_t length = m.Word(kEmuParam2);
  // Writes to the debug space are acknowledged without effect.
  if (DebugSpace(access)) return Done(m, 16);
  int status;
  if (!g.mmu || Absolute(access))
    status = SIMUL_WriteBlock(m.Payload(), 0, address & 0x7FFFFFFFu, length, Width(m));
  else
    status = TranslatedBlock(m.Payload(), address, length, Width(m), true);
  m.SetStatus(static_cast<std::uint8_t>(status));
  return 16;
}

int ReadRegisters(EmuMessage& m, int first, int count) {
  for (int i = 0; i < count; ++i)
    m.SetWord(kEmuPayload + 4u * static_cast<unsigned>(i), g.core.registers[first + i]);
  m.SetReplyLength(static_cast<std::uint16_t>(4 * count));
  return Done(m, static_cast<int>(kEmuHeaderSize) + 4 * count);
}

int WriteRegister(EmuMessage& m) {
  const std::uint32_t offset = m.Word(kEmuParam0);
  if (m.Word(kEmuParam2) == 0) return Done(m, 16);
  // The offset counts bytes, so offset 256 is register 64, the PC. The value goes straight into
  // the register image: writing tlbacc this way changes no TLB entry.
  const std::uint32_t index = offset / 4;
  if (index >= static_cast<std::uint32_t>(kSimMessageRegisters)) {
    m.SetStatus(kSimStatusRefused);
    return 16;
  }
  SetReg(g.core, static_cast<int>(index), m.Word(kEmuPayload));
  // Register 0 must read 0 even after a write aimed at it.
  g.core.registers[0] = 0;
  return Done(m, 16);
}

int ReadPc(EmuMessage& m) {
  std::uint8_t* p = m.Payload();
  std::memset(p, 0, 8);
  // The PC is the third word of the reply, after two zero words, and is big-endian whatever the
  // byte order of the target.
  StoreU32BE(p + 8, g.core.registers[kNiosRegPc]);
  return Done(m, static_cast<int>(kEmuHeaderSize) + 12);
}

}  // namespace

// ---- Interfaces ---------------------------------------------------------------------------------------------

NiosSimState& SIMCORE_State() { return g.core; }
// The index wraps at the size of the array, not at the configured number of entries, so it cannot
// leave the array.
const SimTlbEntry& SIMCORE_TlbEntry(int index) { return g.tlb[static_cast<std::size_t>(index) % g.tlb.size()]; }
int SIMCORE_TlbEntries() { return g.entries; }
int SIMCORE_TlbWays() { return g.ways; }

bool SIMCORE_MmuConfigValid(std::uint32_t config) {
  const std::uint32_t c = config & 0xFFFu;
  if (c == 0) return true;
  const std::uint32_t entriesLog = c & 0xF;
  const std::uint32_t waysLog = (c >> 4) & 0xF;
  // No more ways than entries means at least one line, which keeps the line mask from going below
  // 0. 0x21, with 2 entries and 4 ways, is refused for that reason.
  return entriesLog <= 10 && waysLog <= entriesLog;
}

// SIMCORE_RaiseException takes its vectors from these registers and not from g. Each run writes
// them again, so a changed value does not last beyond the start of the next run.
void SIMCORE_WriteConfigWords() {
  NiosSimState& s = g.core;
  SetReg(s, kSimRegMmuConfig, g.mmu ? (g.mmuWord | 0x80000000u) : 0);
  SetReg(s, kNiosRegExceptionAddress, g.excAddr);
  SetReg(s, kSimRegFastTlbMiss, g.fexcAddr);
  SetReg(s, kSimRegWord72, 3);
}

void SIMCORE_Reset() {
  NiosSimState& s = g.core;
  if (!g.initialised) {
    // The first reset after system up clears the whole image, including the configuration words
    // above the PC. That is why they are written last.
    std::memset(s.registers, 0, sizeof s.registers);
    std::memset(s.validity, 0, sizeof s.validity);
    for (int i = 1; i <= 31; ++i) SetReg(s, i, 0xDEADBEEFu);
    g.initialised = true;
  }
  SetReg(s, 0, 0);
  for (int i = 32; i < 64; ++i) SetReg(s, i, 0);
  SetReg(s, kNiosRegPc, 0);
  SIMCORE_WriteConfigWords();
}

void SIMCORE_ExceptionEntry(NiosSimState& s) {
  // With the MMU, an exception inside a handler must not overwrite ea and estatus, which the outer
  // handler still needs to return. The PC is only read here; callers set the vector afterwards,
  // since doing it earlier would put the vector into ea.
  if (!(g.mmu && (Reg(s, kNiosRegStatus) & kStatusEh))) {
    s.registers[kNiosRegEstatus] = s.registers[kNiosRegStatus];
    s.validity[kNiosRegEstatus] = s.validity[kNiosRegStatus];
    s.registers[kNiosRegEa] = s.registers[kNiosRegPc];
    s.validity[kNiosRegEa] = s.validity[kNiosRegPc];
  }
  // The whole register is replaced, which also turns interrupts off and leaves user mode.
  SetReg(s, kNiosRegStatus, g.mmu ? kStatusEh : 0);
}

int SIMCORE_Translate(std::uint32_t v, int access, std::uint32_t* physical) {
  const NiosSimState& s = g.core;
  if ((v & 0x80000000u) && (s.registers[kNiosRegStatus] & kStatusUser)) return kSimMmuBadAddress;
  // From 0xC0000000 up the address maps directly, without the TLB: 0xE0001000 becomes 0x00001000.
  if (v > 0xBFFFFFFFu) {
    *physical = v & 0x1FFFFFFFu;
    return kSimMmuOk;
  }
  const std::uint32_t vpn = v >> 12;
  const std::uint32_t line = vpn & g.lineMask;
  const std::uint32_t pid = ((s.registers[kNiosRegTlbmisc] & kMiscPidField) >> 4) & g.pidMask;
  const SimTlbEntry* match = nullptr;
  int matches = 0;
  // The search goes through all ways, even after a hit, to count the matches. Flag bit 0 makes an
  // entry valid for every PID.
  for (int way = 0; way < g.ways; ++way) {
    const SimTlbEntry& e = g.tlb[line * static_cast<std::uint32_t>(g.ways) + static_cast<std::uint32_t>(way)];
    if (e.vpn == vpn && ((e.flags & 1u) || e.pid == pid)) {
      match = &e;
      ++matches;
    }
  }
  // Two entries for the same page count as a miss, just like none.
  if (matches != 1) return kSimMmuMiss;
  const auto bits = static_cast<std::uint32_t>(access);
  // The access kinds are bit masks in the layout of the entry's flags, and every requested bit has
  // to be set.
  if ((match->flags & bits) != bits) return kSimMmuPermission;
  *physical = match->pfn * kPageSize + (v & (kPageSize - 1));
  return kSimMmuOk;
}

int SIMCORE_RaiseException(NiosSimState& s, int kind, std::uint32_t v, int dataAccess) {
  if (kind == kSimMmuOk) return 0;
  // The flag tells SIMCORE_Run that a fetch failed and its word must not be executed.
  NIOSSIM_Globals().exception = true;
  const std::uint32_t d = dataAccess ? kMiscD : 0;
  // Taken before SIMCORE_ExceptionEntry, which sets EH itself; read later, every exception would
  // look nested.
  const bool eh = (Reg(s, kNiosRegStatus) & kStatusEh) != 0;
  const std::uint32_t vpnField = ((v >> 12) << 2) & kPteVpnMask;
  switch (kind) {
    case kSimMmuMiss:
      // A miss inside a handler goes to the general exception address and not to the fast miss
      // vector. ea, estatus and pteaddr keep describing the first exception.
      if (eh) {
        SetReg(s, kNiosRegTlbmisc, Reg(s, kNiosRegTlbmisc) | kMiscDbl);
        SetReg(s, kNiosRegPc, Reg(s, kNiosRegExceptionAddress));
        SetReg(s, kNiosRegStatus, kStatusEh);
        return 4;
      }
      SIMCORE_ExceptionEntry(s);
      // Only the VPN field changes and the top ten bits stay. Address 0x00403ABC has VPN 0x403,
      // stored as 0x100C.
      SetReg(s, kNiosRegPteaddr, (Reg(s, kNiosRegPteaddr) & 0xFFC00000u) | vpnField);
      // With WE set, the handler only has to write tlbacc to fill the entry for the page that
      // missed.
      SetReg(s, kNiosRegTlbmisc, (Reg(s, kNiosRegTlbmisc) & ~0xFu) | d | kMiscWe);
      SetReg(s, kNiosRegPc, Reg(s, kSimRegFastTlbMiss));
      break;
    case kSimMmuBadAddress:
      if (!eh) SetReg(s, kNiosRegTlbmisc, (Reg(s, kNiosRegTlbmisc) & ~0xFu) | d);
      SIMCORE_ExceptionEntry(s);
      // The cause bit is added even for a nested exception, while the data flag keeps its earlier
      // value in that case.
      SetReg(s, kNiosRegTlbmisc, Reg(s, kNiosRegTlbmisc) | kMiscBad);
      SetReg(s, kNiosRegPc, Reg(s, kNiosRegExceptionAddress));
      break;
    case kSimMmuPermission:
      if (!eh) {
        SetReg(s, kNiosRegPteaddr, (Reg(s, kNiosRegPteaddr) & 0xFFC00000u) | vpnField);
        SetReg(s, kNiosRegTlbmisc, (Reg(s, kNiosRegTlbmisc) & ~0xFu) | d | kMiscWe);
      }
      SIMCORE_ExceptionEntry(s);
      SetReg(s, kNiosRegTlbmisc, Reg(s, kNiosRegTlbmisc) | kMiscPerm);
      SetReg(s, kNiosRegPc, Reg(s, kNiosRegExceptionAddress));
      break;
    default: break;
  }
  return kind;
}

void SIMCORE_SetInterrupt(int line, bool on) {
  if (line < 0 || line > 30) return;
  SIMUL_SetPortBit(-2 - line, 1, on ? 1u : 0u);
}

void SIMCORE_Run(std::uint32_t count) {
  NiosSimState& s = g.core;
  NiosSimGlobals& n = NIOSSIM_Globals();
  SimulRunState& run = SIMUL_RunState();
  SIMCORE_WriteConfigWords();
  SetReg(s, 0, 0);
  // Bit 0 is the reset input. It is looked at once per call, so while it stays set each run starts
  // again from PC 0.
  if (run.interruptInputs & 1u) {
    SIMCORE_Reset();
    SIMUL_CallResetCallbacks();
  }
  PrepareRun();
  // Without the MMU the fetch of an aligned PC is taken from the decoded
  // instructions; it reads what PlainFetch would read.
  const bool decoded = s.fetch == &PlainFetch;
  std::uint32_t* const cycles = n.hooks.pendingCycles;
  // The current code block, kept from the last run; blocks stay where they
  // are while instructions run (only EnterCodeBlock and PrepareRun forget
  // them, and then the current block with them).
  CodeBlock* block = c.current;
  // Without a block the number is kNone, so the first aligned fetch calls EnterCodeBlock and a
  // page that has become plain RAM since is picked up.
  std::uint32_t blockNumber = block ? c.currentNumber : kNone;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t pc = s.registers[kNiosRegPc];
    const std::uint32_t pending = (run.interruptInputs >> 1) & s.registers[kNiosRegIenable];
    s.registers[kNiosRegIpending] = pending;
    if (pending != 0 && (s.registers[kNiosRegStatus] & kStatusPie)) {
      // The instruction at pc has not run yet, but ea receives pc + 4 as with every other
      // exception; the handler has to subtract 4 to return. The entry uses up one turn of the
      // loop.
      s.registers[kNiosRegPc] = pc + 4;
      SIMCORE_ExceptionEntry(s);
      SetReg(s, kNiosRegPc, s.registers[kNiosRegExceptionAddress]);
    } else {
      DecodedSlot* slot = nullptr;
      const std::uint32_t a = pc & 0x7FFFFFFFu;
      // A misaligned PC takes the fetch callback, because a slot stands for a whole aligned word.
      if (decoded && (a & 3) == 0) {
        if ((a >> kCodeBlockBits) != blockNumber) {
          EnterCodeBlock(a);
          blockNumber = c.currentNumber;
          block = c.current;
        }
        if (block) slot = &block->slots[(a >> 2) & (kCodeBlockSlots - 1)];
      }
      int r;
      if (slot) {
        if (!slot->handler) {
          slot->word = SIMUL_FetchWord(a);
          slot->handler = NIOSSIM_Decode(slot->word);
        }
        // The handler expects the PC to be past the instruction already. On the other path the
        // fetch callback does this.
        s.registers[kNiosRegPc] = pc + 4;
        r = NIOSSIM_Execute(s, slot->handler, slot->word, cycles);
      } else {
        const std::uint32_t word = s.fetch(s.context);
        // The fetch has raised an exception and the PC is at the handler already. The word is
        // meaningless, so the turn counts as executed.
        if (n.exception) {
          n.exception = false;
          r = kNiosExecuted;
        } else {
          r = NIOSSIM_Dispatch(s, word);
        }
      }
      // A load or store may have set the flag too. Left standing, it would make the next fetch
      // look failed and its instruction would be skipped.
      n.exception = false;
      if (r != kNiosExecuted) {
        // The PC goes back to the unsupported instruction, so the stop shows where it lies.
        s.registers[kNiosRegPc] = pc;
        SIMUL_CallBreakCallbacks();
        return;
      }
    }
    if (c.programBreakpoints) {
      // The check looks at the instruction that comes next, so the core stops before executing it.
      // The one at the starting PC is not checked, which lets a run continue from a breakpoint.
      // The cheap span test comes first and the full lookup last.
      const std::uint32_t next = s.registers[kNiosRegPc];
      if (next >= c.programLow && next <= c.programHigh && NearBreakpoint(next, next, kBpProgram) &&
          SIMUL_IsBreakpoint(next))
        SIMUL_CallBreakCallbacks();
    }
    // Tested after the instruction, so at least one is executed whatever the flag says. Callbacks
    // end a run by changing it.
    if (run.runFlag != 1) break;
  }
}

int SIMCORE_ExecuteMessage(EmuMessage& m) {
  switch (m.Code()) {
    case 1: return SystemUpDown(m);
    case 2: return RunSlice(m);
    // These requests need nothing from the simulator and are acknowledged.
    case 8:
    case 29:
    case 32:
    case 33:
    case 39: return Done(m, 16);
    // Module registers of the target (trace modules) are 32-bit words of
    // its memory: an access with an access word reads or writes there.
    case 66: return m.Word(kEmuParam1) != 0 ? WriteMemory(m) : Done(m, 16);
    case 10: return ReadMemory(m);
    case 11: return WriteMemory(m);
    case 12:
    case 19: return Done(m, 128);
    case 30: return ReadRegisters(m, 0, kSimMessageRegisters);
    case 31: return WriteRegister(m);
    case 38: return ReadPc(m);
    // A single step reports its stop itself, since SIMCORE_Run returns without a break when the
    // count runs out.
    case 41:
      SIMUL_CallGoCallbacks();
      SIMCORE_Run(1);
      SIMUL_CallBreakCallbacks();
      return Done(m, 16);
    case 44:
      SIMUL_CallGoCallbacks();
      SIMCORE_Run(kBlock);
      return Done(m, 16);
    case 45:
      SIMUL_CallBreakCallbacks();
      return Done(m, 16);
    case 65:
      // Registers 65 to 72 lie above the PC and include the exception address in 66.
      if (m.Sub() == 3) return ReadRegisters(m, 65, 8);
      return m.Word(kEmuParam1) != 0 ? ReadMemory(m) : Done(m, 16);
    default: m.SetStatus(kSimStatusRefused); return 16;
  }
}

int ISS_ExecuteMessage(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
  // The low half of the length word is the size of the request and the high half the room for the
  // reply.
  const std::uint32_t request = lengthWord & 0xFFFFu;
  const std::uint32_t limit = lengthWord >> 16;
  const std::uint32_t room = static_cast<std::uint32_t>(kEmuSlotPayload);
  if (m.Code() == 10 || m.Code() == 11) {
    const std::uint32_t length = m.Word(kEmuParam2);
    // The length is checked before anything touches the payload: against the message slot, then
    // against the reply room for a read or the bytes sent for a write. The header counts towards
    // both of the latter.
    bool ok = length <= room;
    // A length of 0 in the length word means that the caller gave no bound.
    if (ok && m.Code() == 10 && limit != 0) ok = kEmuHeaderSize + length <= limit;
    if (ok && m.Code() == 11 && request != 0) ok = kEmuHeaderSize + length <= request;
    if (!ok) {
      m.SetStatus(kSimStatusRefused);
      return 16;
    }
  }
  return SIMCORE_ExecuteMessage(m);
}

void SIMCORE_RegisterBackEnd() { EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &ISS_ExecuteMessage); }
