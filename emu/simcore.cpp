// The built-in NIOS II simulator back end.
#include "emu/simcore.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "emu/simxlate.h"
#include "simul/simplugin.h"
#include "simul/simrec.h"
#include "simul/simtime.h"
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
constexpr int kBlock = 100;  // instructions of a block of a run slice

struct SimCoreState {
  NiosSimState core;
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
  std::uint32_t sliceSeed = 1;  // the random lengths of sampled slices
  std::uint64_t lastSliceEndUs = 0;  // OS_GetMicros64 at the end of the last run slice
  double instructionsPerUs = 0;  // the rate the core ran at, 0 not known yet
  std::uint64_t sampleEndUs = 0;  // the sampler's end the count below is for
  std::uint64_t sampleLeft = 0;   // instructions left to it
  bool sampleByCount = false;     // the end is a count of instructions
};
SimCoreState g;

// ---- What a run keeps between instructions ----------------------------------------------------
//
// Decoded instructions: bus-0 memory in blocks of 4 KB, one slot per word
// with the instruction's word and its operands taken apart (register
// numbers, the extended immediate, the absolute target of a branch), made
// when the instruction is first reached: from there on to the end of its
// straight-line run (the next control transfer, or the block's end).  Only
// blocks of plain RAM pages are kept.  Every write that reaches a kept
// block empties the slots it touches: the core's own stores here, every
// other write (debugger, loads, breakpoints) through the write observer of
// the simulator memory.  Everything is forgotten when the memory's pages go.
//
// Besides, the plain RAM page of the last load or store, the byte order,
// and the planned simulator breakpoints as plain address ranges, so that
// an access or an instruction away from every breakpoint costs no lookup in
// the plan.  Slots on a program breakpoint are marked, so that a run stops
// before them without looking at any address.
//
// For the decoded run, loads and stores reach plain RAM through two
// direct-mapped tables of 4 KB pages (one for loads, one for stores) that
// give the host bytes of a page.  A page enters a table only when every
// access to it has no effect besides its bytes: plain RAM with no device,
// no data breakpoint of the access type and (for loads) no host-channel
// address in it.  The store table also names the kept code block of the
// page, whose slots a store empties.
constexpr std::uint32_t kCodeBlockBits = 12;
constexpr std::uint32_t kCodeBlockSlots = 1u << (kCodeBlockBits - 2);
constexpr std::uint32_t kCodeBlockCount = 1u << (32 - kCodeBlockBits);
// At most this many blocks (16 KB each) are kept; then all are forgotten.
constexpr std::size_t kCodeBlocksKept = 512;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kBlockCacheSize = 1024;  // direct-mapped block lookup
constexpr std::uint32_t kDataPageBits = 12;
constexpr std::uint32_t kDataPageSize = 1u << kDataPageBits;
constexpr std::uint32_t kDataPages = 256;  // entries of each page table
// The register of the decoded run that takes what an instruction writes to r0.
constexpr std::uint8_t kSink = 32;

// What a decoded slot does in a run.  From Br on, the operation transfers
// control and ends its straight-line run.
enum class SlotOp : std::uint8_t {
  Undecoded,  // not decoded: the run decodes it and goes on there
  Marked,     // a program breakpoint lies on it: the run stops before it
  Step,       // the interpreter executes it one instruction at a time
  Nop,
  AddI, AndI, OrI, XorI, CmpgeI, CmpltI, CmpneI, CmpeqI, CmpgeuI, CmpltuI, MulI,
  Add, Sub, And, Or, Xor, Nor, Sll, Srl, Sra, Rol, Ror, SllI, SrlI, SraI, RolI,
  Cmpeq, Cmpne, Cmpge, Cmplt, Cmpgeu, Cmpltu, Mul, Mulxss, Mulxsu, Mulxuu, Div, Divu, Nextpc,
  Ldb, Ldbu, Ldh, Ldhu, Ldw, Stb, Sth, Stw,
  Br, Beq, Bne, Bge, Blt, Bgeu, Bltu, Call, Jmpi, Jmp, Callr,
};

// How the decoded run dispatches a slot: its SlotOp, or (from kPairFirst on)
// the slot's operation together with the conditional branch in the next
// slot, in one step: a pair.  The pairs' first operations are those from
// AddI to Ldw, in the order of SlotOp.
constexpr std::uint8_t kPairFirst = static_cast<std::uint8_t>(SlotOp::Callr) + 1;
constexpr bool Pairable(SlotOp op) { return op >= SlotOp::AddI && op <= SlotOp::Ldw && op != SlotOp::Nextpc; }
constexpr bool ConditionalBranch(SlotOp op) { return op >= SlotOp::Beq && op <= SlotOp::Bltu; }
constexpr std::uint8_t PairDispatch(SlotOp first) {
  return static_cast<std::uint8_t>(kPairFirst + static_cast<std::uint8_t>(first) - static_cast<std::uint8_t>(SlotOp::AddI));
}

struct DecodedSlot {
  std::uint32_t word = 0;
  std::uint32_t imm = 0;          // immediate operand; absolute target of br, bCC, call, jmpi
  SlotOp op = SlotOp::Undecoded;
  std::uint8_t a = 0;             // source register A
  std::uint8_t b = 0;             // source register B
  std::uint8_t d = 0;             // destination register (kSink for r0)
  std::uint16_t length = 0;       // most instructions a run entered here executes
  std::uint8_t ends : 1 = 0;      // the instruction ends its straight-line run
  std::uint8_t decoded : 1 = 0;   // word and operands are valid
  // What the decoded run jumps to: op, a pair (PairDispatch) with the next
  // slot, or Marked where a run's count ends.
  std::uint8_t dispatch = 0;
};
static_assert(sizeof(DecodedSlot) == 16);
struct CodeBlock {
  explicit CodeBlock(std::uint32_t n) : number(n) {}
  std::uint32_t number;
  // One slot more than the block holds: never decoded, it sends a run that
  // leaves the block's last word on to the next block.
  std::array<DecodedSlot, kCodeBlockSlots + 1> slots{};
};
struct BreakRange {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t types;
  bool operator==(const BreakRange&) const = default;
};
struct BlockCacheEntry {
  std::uint32_t number = kNone;
  CodeBlock* block = nullptr;
};
struct DataPage {
  std::uint32_t page = kNone;  // address bits 12-31 of the entry's page
  std::uint8_t* host = nullptr;
  CodeBlock* code = nullptr;   // store table: the kept code block of the page
};

struct RunCache {
  std::unordered_map<std::uint32_t, std::unique_ptr<CodeBlock>> blocks;
  std::vector<std::uint64_t> kept;  // one bit per block number: the block is in blocks
  std::array<BlockCacheEntry, kBlockCacheSize> blockCache{};
  std::uint32_t generation = 0;     // memory generation that blocks and the RAM page belong to
  std::uint32_t decodeOptions = 0;  // core options the slots were decoded with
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
  std::array<DataPage, kDataPages> loadPages{};
  std::array<DataPage, kDataPages> storePages{};
  bool decodedRuns = true;  // SIMCORE_UseDecodedRuns
  bool translate = false;     // runs go to the translator first (SYStem.Option SIMXLATE)
  bool decodedFetch = false;  // the fetch without the MMU: from decoded slots
  bool runsUsable = false;    // the state allows decoded runs
};
RunCache c;

void SimCoreReset() {
  g = SimCoreState{};
  c = RunCache{};
}
KvnResetRegistration g_simCoreReset(SimCoreReset);

inline bool Kept(std::uint32_t address) {
  const std::uint32_t n = address >> kCodeBlockBits;
  return !c.kept.empty() && ((c.kept[n >> 6] >> (n & 63)) & 1u);
}

CodeBlock* KeptBlock(std::uint32_t n) {
  BlockCacheEntry& e = c.blockCache[n & (kBlockCacheSize - 1)];
  if (e.number == n) return e.block;
  const auto it = c.blocks.find(n);
  if (it == c.blocks.end()) return nullptr;
  e.number = n;
  e.block = it->second.get();
  return e.block;
}

// Slot k and the next as a pair when they can be one: a pairable operation
// followed by a conditional branch, neither marked.
void PairSlot(CodeBlock& block, std::uint32_t k) {
  DecodedSlot& slot = block.slots[k];
  if (!slot.decoded) return;
  const DecodedSlot& next = block.slots[k + 1];
  const bool pair = Pairable(slot.op) && next.decoded && ConditionalBranch(next.op);
  slot.dispatch = pair ? PairDispatch(slot.op) : static_cast<std::uint8_t>(slot.op);
}

// The slot is decoded again when it is reached; a pair that ends in it
// becomes two slots again.
void EmptySlot(CodeBlock& block, std::uint32_t k) {
  DecodedSlot& slot = block.slots[k];
  slot.decoded = 0;
  slot.op = SlotOp::Undecoded;
  slot.dispatch = static_cast<std::uint8_t>(SlotOp::Undecoded);
  if (k > 0) PairSlot(block, k - 1);
}

void ForgetSlot(std::uint32_t address) {
  if (CodeBlock* block = KeptBlock(address >> kCodeBlockBits))
    EmptySlot(*block, (address >> 2) & (kCodeBlockSlots - 1));
}

// A write of width bytes (1 to 4) at a bus address: the slots it touches
// are decoded again when they are reached.
void ForgetCode(std::uint32_t address, int width) {
  SIMXLATE_ForgetCode(address, width);
  const std::uint32_t last = address + static_cast<std::uint32_t>(std::max(width, 1)) - 1;
  if (Kept(address)) ForgetSlot(address);
  if ((last >> 2) != (address >> 2) && Kept(last)) ForgetSlot(last);
}

void ForgetDataPages() {
  c.loadPages.fill(DataPage{});
  c.storePages.fill(DataPage{});
}

void ForgetAllCode() {
  SIMXLATE_ForgetAll();
  c.blocks.clear();
  c.kept.clear();
  c.blockCache.fill(BlockCacheEntry{});
  // The store table names code blocks.
  c.storePages.fill(DataPage{});
}

// Whether a planned breakpoint of one of the types covers part of first to last.
bool NearBreakpoint(std::uint32_t first, std::uint32_t last, std::uint32_t types) {
  for (const BreakRange& r : c.breakpoints)
    if ((r.types & types) && r.first <= last && r.last >= first) return true;
  return false;
}

// Whether the run stops before an instruction at the address to ask the
// plan (the test SIMCORE_Run makes after each instruction, before its
// exact question to the plan).
bool OnProgramBreakpoint(std::uint32_t address) {
  return c.programBreakpoints && address >= c.programLow && address <= c.programHigh &&
         NearBreakpoint(address, address, kBpProgram);
}

// ---- Decoding -----------------------------------------------------------------------------------------

std::uint32_t Sext16(std::uint32_t word) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>((word >> 6) & 0xFFFF)));
}

// Takes the instruction word at a bus address apart into the slot.
void DecodeSlot(DecodedSlot& slot, std::uint32_t address, std::uint32_t word) {
  const std::uint32_t op = word & 63;
  const std::uint8_t a = static_cast<std::uint8_t>(word >> 27);
  const std::uint8_t b = static_cast<std::uint8_t>((word >> 22) & 31);
  const std::uint8_t cField = static_cast<std::uint8_t>((word >> 17) & 31);
  const std::uint32_t imm16 = (word >> 6) & 0xFFFF;
  const std::uint32_t sext = Sext16(word);
  const std::uint32_t next = address + 4;
  const std::uint32_t options = NIOSSIM_Globals().coreOptions;
  const bool multiplier = (options & kNiosOptionMultiplier) != 0;
  const bool divider = (options & kNiosOptionDivider) != 0;
  slot.word = word;
  slot.decoded = 1;
  slot.a = a;
  slot.b = b;
  slot.d = b ? b : kSink;
  slot.imm = 0;
  slot.op = SlotOp::Step;
  // rB = f(rA, immediate); nothing to do when rB is r0.
  const auto immediate = [&](SlotOp o, std::uint32_t value) {
    slot.op = b ? o : SlotOp::Nop;
    slot.imm = value;
  };
  const auto branch = [&](SlotOp o) {
    slot.op = o;
    slot.imm = next + sext;
  };
  switch (op) {
    case 0x00: slot.op = SlotOp::Call; slot.imm = (next & 0xF0000000u) | ((word >> 6) << 2); break;
    case 0x01: slot.op = SlotOp::Jmpi; slot.imm = (next & 0xF0000000u) | ((word >> 6) << 2); break;
    case 0x03: case 0x23: slot.op = SlotOp::Ldbu; slot.imm = sext; break;
    case 0x04: immediate(SlotOp::AddI, sext); break;
    case 0x05: case 0x25: slot.op = SlotOp::Stb; slot.imm = sext; break;
    case 0x06: branch(SlotOp::Br); break;
    case 0x07: case 0x27: slot.op = SlotOp::Ldb; slot.imm = sext; break;
    case 0x08: immediate(SlotOp::CmpgeI, sext); break;
    case 0x0B: case 0x2B: slot.op = SlotOp::Ldhu; slot.imm = sext; break;
    case 0x0C: immediate(SlotOp::AndI, imm16); break;
    case 0x0D: case 0x2D: slot.op = SlotOp::Sth; slot.imm = sext; break;
    case 0x0E: branch(SlotOp::Bge); break;
    case 0x0F: case 0x2F: slot.op = SlotOp::Ldh; slot.imm = sext; break;
    case 0x10: immediate(SlotOp::CmpltI, sext); break;
    case 0x13: case 0x1B: case 0x33: case 0x3B: slot.op = SlotOp::Nop; break;  // initda, flushda, initd, flushd
    case 0x14: immediate(SlotOp::OrI, imm16); break;
    case 0x15: case 0x35: slot.op = SlotOp::Stw; slot.imm = sext; break;
    case 0x16: branch(SlotOp::Blt); break;
    case 0x17: case 0x37: slot.op = SlotOp::Ldw; slot.imm = sext; break;
    case 0x18: immediate(SlotOp::CmpneI, sext); break;
    case 0x1C: immediate(SlotOp::XorI, imm16); break;
    case 0x1E: branch(SlotOp::Bne); break;
    case 0x20: immediate(SlotOp::CmpeqI, sext); break;
    case 0x24: if (multiplier) immediate(SlotOp::MulI, sext); break;
    case 0x26: branch(SlotOp::Beq); break;
    case 0x28: immediate(SlotOp::CmpgeuI, imm16); break;
    case 0x2C: immediate(SlotOp::AndI, imm16 << 16); break;
    case 0x2E: branch(SlotOp::Bgeu); break;
    case 0x30: immediate(SlotOp::CmpltuI, imm16); break;
    case 0x34: immediate(SlotOp::OrI, imm16 << 16); break;
    case 0x36: branch(SlotOp::Bltu); break;
    case 0x3C: immediate(SlotOp::XorI, imm16 << 16); break;
    case 0x3A: {
      // rC = f(rA, rB) or f(rA, IMM5); nothing to do when rC is r0.
      slot.d = cField ? cField : kSink;
      const auto rType = [&](SlotOp o) { slot.op = cField ? o : SlotOp::Nop; };
      const auto shift = [&](SlotOp o) {
        rType(o);
        slot.imm = (word >> 6) & 31;
      };
      switch ((word >> 11) & 63) {
        case 0x02: shift(SlotOp::RolI); break;
        case 0x03: rType(SlotOp::Rol); break;
        case 0x04: case 0x0C: case 0x29: case 0x36: slot.op = SlotOp::Nop; break;  // flushp, flushi, initi, sync
        case 0x05: slot.op = SlotOp::Jmp; slot.a = kNiosRegRa; break;            // ret
        case 0x06: rType(SlotOp::Nor); break;
        case 0x07: if (multiplier) rType(SlotOp::Mulxuu); break;
        case 0x08: rType(SlotOp::Cmpge); break;
        case 0x0B: rType(SlotOp::Ror); break;
        case 0x0D: slot.op = SlotOp::Jmp; break;
        case 0x0E: rType(SlotOp::And); break;
        case 0x10: rType(SlotOp::Cmplt); break;
        case 0x12: shift(SlotOp::SllI); break;
        case 0x13: rType(SlotOp::Sll); break;
        case 0x16: rType(SlotOp::Or); break;
        case 0x17: if (multiplier) rType(SlotOp::Mulxsu); break;
        case 0x18: rType(SlotOp::Cmpne); break;
        case 0x1A: shift(SlotOp::SrlI); break;
        case 0x1B: rType(SlotOp::Srl); break;
        case 0x1C: rType(SlotOp::Nextpc); break;
        case 0x1D: slot.op = SlotOp::Callr; break;
        case 0x1E: rType(SlotOp::Xor); break;
        case 0x1F: if (multiplier) rType(SlotOp::Mulxss); break;
        case 0x20: rType(SlotOp::Cmpeq); break;
        case 0x24: if (divider) rType(SlotOp::Divu); break;
        case 0x25: if (divider) rType(SlotOp::Div); break;
        case 0x27: if (multiplier) rType(SlotOp::Mul); break;
        case 0x28: rType(SlotOp::Cmpgeu); break;
        case 0x30: rType(SlotOp::Cmpltu); break;
        case 0x31: rType(SlotOp::Add); break;
        case 0x39: rType(SlotOp::Sub); break;
        case 0x3A: shift(SlotOp::SraI); break;
        case 0x3B: rType(SlotOp::Sra); break;
        default: break;  // eret, bret, rdctl, wrctl, trap, break and what is not supported
      }
      break;
    }
    default: break;  // custom and what is not supported
  }
  slot.ends = slot.op >= SlotOp::Br || slot.op == SlotOp::Step;
  if (OnProgramBreakpoint(address)) slot.op = SlotOp::Marked;
  slot.dispatch = static_cast<std::uint8_t>(slot.op);
}

// The lengths of the slots up to last, after the slots from first to last
// were decoded: how many instructions a run entered there can execute at
// most before it leaves its straight-line run; and their pairs.
void LinkSlots(CodeBlock& block, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t k = last + 1; k-- > 0;) {
    DecodedSlot& slot = block.slots[k];
    if (!slot.decoded) break;
    const DecodedSlot& next = block.slots[k + 1];
    slot.length = slot.ends || !next.decoded ? 1 : static_cast<std::uint16_t>(next.length + 1);
    PairSlot(block, k);
    if (k < first && slot.ends) break;
  }
}

// The word at a bus address of a kept block, read ahead for decoding: no
// fetch of the core (the block is plain RAM, read in the byte order the run
// was prepared with).
std::uint32_t PeekWord(std::uint32_t address) {
  const std::uint8_t* page = SIMUL_PlainRamPage(address);
  if (!page) {
    std::uint32_t word = 0;
    return SIMUL_BusRead(0, address, 4, 0, &word) < 0 ? 0xFFFFFFFFu : word;
  }
  const std::uint8_t* p = page + (address & ((1u << kSimulPageBits) - 1));
  return c.little ? LoadU32LE(p) : LoadU32BE(p);
}

// Decodes the slot at index and the slots after it to the end of their
// straight-line run (the block is plain RAM: reading ahead has no effect).
void DecodeRun(CodeBlock& block, std::uint32_t index) {
  const std::uint32_t base = block.number << kCodeBlockBits;
  std::uint32_t k = index;
  for (; k < kCodeBlockSlots; ++k) {
    DecodedSlot& slot = block.slots[k];
    if (!slot.decoded) DecodeSlot(slot, base + 4 * k, PeekWord(base + 4 * k));
    if (slot.ends) break;
  }
  LinkSlots(block, index, std::min(k, kCodeBlockSlots - 1));
}

// Marks or unmarks the decoded slots after the program breakpoints have
// changed: the blocks that meet a program breakpoint of before or of now.
void MarkBreakpoints(const std::vector<BreakRange>& before) {
  const auto meets = [](const std::vector<BreakRange>& list, std::uint32_t first, std::uint32_t last) {
    for (const BreakRange& r : list)
      if ((r.types & kBpProgram) && r.first <= last && r.last >= first) return true;
    return false;
  };
  for (auto& [n, block] : c.blocks) {
    const std::uint32_t first = n << kCodeBlockBits;
    const std::uint32_t last = first + ((1u << kCodeBlockBits) - 1);
    if (!meets(before, first, last) && !meets(c.breakpoints, first, last)) continue;
    for (std::uint32_t k = 0; k < kCodeBlockSlots; ++k) {
      DecodedSlot& slot = block->slots[k];
      if (slot.decoded) DecodeSlot(slot, first + 4 * k, slot.word);
    }
    // A slot marked now ends the pair before it; one unmarked may begin one.
    for (std::uint32_t k = 0; k < kCodeBlockSlots; ++k) PairSlot(*block, k);
  }
}

// Makes the block of a bus address kept when its page is plain RAM; the
// block, or null (the fetch then takes the bus).
CodeBlock* EnterCodeBlock(std::uint32_t address) {
  const std::uint32_t n = address >> kCodeBlockBits;
  if (CodeBlock* block = KeptBlock(n)) return block;
  if (!SIMUL_PlainRamPage(address)) return nullptr;
  if (c.blocks.size() >= kCodeBlocksKept) ForgetAllCode();
  if (c.kept.empty()) c.kept.assign(kCodeBlockCount / 64, 0);
  auto made = std::make_unique<CodeBlock>(n);
  CodeBlock* block = made.get();
  c.blocks.emplace(n, std::move(made));
  c.kept[n >> 6] |= std::uint64_t{1} << (n & 63);
  c.blockCache[n & (kBlockCacheSize - 1)] = BlockCacheEntry{n, block};
  // Stores into the page must now empty its slots.
  c.storePages[n & (kDataPages - 1)] = DataPage{};
  SIMXLATE_CodePageKept(address);
  SIMUL_SetWriteObserver(&ForgetCode);
  return block;
}

// Takes the planned breakpoints when they differ from those of the last run.
void TakeBreakpoints() {
  const BreakpointTable& plan = EMU_OnchipPlan();
  bool same = plan.sorted.size() == c.breakpoints.size();
  for (std::size_t k = 0; same && k < plan.sorted.size(); ++k) {
    const BreakpointEntry& e = plan.entries[plan.sorted[k]];
    same = c.breakpoints[k] == BreakRange{e.start.offset, e.end.offset, e.types};
  }
  if (same) return;
  std::vector<BreakRange> before = std::move(c.breakpoints);
  c.breakpoints.clear();
  c.programBreakpoints = c.dataBreakpoints = false;
  c.programLow = kNone;
  c.programHigh = 0;
  for (const std::uint32_t slot : plan.sorted) {
    const BreakpointEntry& e = plan.entries[slot];
    c.breakpoints.push_back({e.start.offset, e.end.offset, e.types});
    if (e.types & kBpProgram) {
      c.programBreakpoints = true;
      c.programLow = std::min(c.programLow, e.start.offset);
      c.programHigh = std::max(c.programHigh, e.end.offset);
    }
    if (e.types & (kBpRead | kBpWrite)) c.dataBreakpoints = true;
  }
  ForgetDataPages();
  MarkBreakpoints(before);
}

// Called before instructions run: drops what belonged to memory pages that
// have gone, to another byte order or to other core options, and takes the
// planned breakpoints.
void PrepareRun() {
  const std::uint32_t generation = SIMUL_MemoryGeneration();
  if (generation != c.generation) {
    ForgetAllCode();
    ForgetDataPages();
    c.ramPage = kNone;
    c.ramBytes = nullptr;
    c.generation = generation;
  }
  // The decoded words were read in the byte order of their time, and the
  // multiplier and divider were decoded as present or not.
  const bool little = EMU_IsLittleEndian() != 0;
  const std::uint32_t options = NIOSSIM_Globals().coreOptions;
  if (little != c.little || options != c.decodeOptions) {
    ForgetAllCode();
    ForgetDataPages();
  }
  c.little = little;
  c.decodeOptions = options;
  std::uint32_t low = kNone, high = 0;
  SIMUL_HostChannelSpan(&low, &high);
  if (low != c.channelLow || high != c.channelHigh) ForgetDataPages();
  c.channelLow = low;
  c.channelHigh = high;
  TakeBreakpoints();
}

// The host bytes of size bytes at a bus address when they lie in one plain
// RAM page; else null.
std::uint8_t* RamAt(std::uint32_t address, std::uint32_t size) {
  constexpr std::uint32_t kPageMask = (1u << kSimulPageBits) - 1;
  const std::uint32_t page = address >> kSimulPageBits;
  if (page != c.ramPage) {
    std::uint8_t* bytes = SIMUL_PlainRamPage(address);
    if (!bytes) return nullptr;
    c.ramPage = page;
    c.ramBytes = bytes;
  }
  const std::uint32_t offset = address & kPageMask;
  if (offset + size > kPageMask + 1) return nullptr;
  return c.ramBytes + offset;
}

// Enters the 4 KB page of an address (as the core gives it, bit 31 and
// all) into the load or store table when every access of that kind to it
// has no effect besides its bytes; false when it cannot be entered.
bool EnterDataPage(std::uint32_t address, bool store) {
  const std::uint32_t first = address & ~(kDataPageSize - 1);
  const std::uint32_t last = first + (kDataPageSize - 1);
  const std::uint32_t bus = first & 0x7FFFFFFFu;
  if (c.dataBreakpoints && NearBreakpoint(first, last, store ? kBpWrite : kBpRead)) return false;
  if (!store && bus <= c.channelHigh && bus + (kDataPageSize - 1) >= c.channelLow) return false;
  std::uint8_t* bytes = SIMUL_PlainRamPage(bus);
  if (!bytes) return false;
  DataPage& e = (store ? c.storePages : c.loadPages)[(address >> kDataPageBits) & (kDataPages - 1)];
  e.page = address >> kDataPageBits;
  e.host = bytes + (bus & ((1u << kSimulPageBits) - 1));
  e.code = store ? KeptBlock(bus >> kCodeBlockBits) : nullptr;
  return true;
}

inline std::uint32_t& Reg(NiosSimState& s, int n) { return s.registers[n]; }
inline void SetReg(NiosSimState& s, int n, std::uint32_t v) {
  s.registers[n] = v;
  s.validity[n] = kRegKnown;
}

// ---- Breakpoints of data accesses -------------------------------------------------------------

void CheckData(std::uint32_t address, std::uint32_t size, std::uint32_t value, std::uint32_t type) {
  if (!c.dataBreakpoints) return;
  const std::uint32_t last = address + size - 1;
  if (NearBreakpoint(last - size + 1, last, type) && EMU_SimulatorBreakpointHit(last, value, size, type))
    SIMUL_CallBreakCallbacks();
}

// ---- Memory callbacks without MMU ------------------------------------------------------------------

std::uint32_t PlainFetch(void* context) {
  NiosSimState& s = *static_cast<NiosSimState*>(context);
  const std::uint32_t pc = Reg(s, kNiosRegPc);
  Reg(s, kNiosRegPc) = pc + 4;
  return SIMUL_FetchWord(pc & 0x7FFFFFFFu);
}

void PlainLoad(void*, std::uint32_t address, std::uint32_t size, std::int32_t* value, std::int32_t,
               std::int32_t* validity) {
  const std::uint32_t a = address & 0x7FFFFFFFu;
  std::uint32_t v = 0;
  // Reads near a host channel go through the bus, which ends the slice.
  const bool nearChannel = a <= c.channelHigh && a + size - 1 >= c.channelLow;
  if (const std::uint8_t* p = nearChannel ? nullptr : RamAt(a, size)) {
    v = LoadUnit(p, size, c.little);
    SIMUL_RecordAccess(a, v, kSimulCycleRead, static_cast<int>(size));
  } else if (SIMUL_BusRead(0, a, static_cast<int>(size), 4, &v) < 0)
    SIMUL_CallBreakCallbacks();
  *value = static_cast<std::int32_t>(v);
  *validity = kRegKnown;
  CheckData(address, size, v, kBpRead);
}

void PlainStore(void*, std::uint32_t address, std::uint32_t size, std::int32_t value, std::int32_t, std::int32_t) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint32_t a = address & 0x7FFFFFFFu;
  if (std::uint8_t* p = RamAt(a, size)) {
    StoreUnit(p, size, v, c.little);
    if (Kept(a) || Kept(a + size - 1)) ForgetCode(a, static_cast<int>(size));
    SIMUL_RecordAccess(a, v, kSimulCycleWrite, static_cast<int>(size));
  } else if (SIMUL_BusWrite(0, a, static_cast<int>(size), 5, v) < 0) {
    SIMUL_CallBreakCallbacks();
  }
  CheckData(address, size, v, kBpWrite);
}

// ---- Decoded runs ------------------------------------------------------------------------------------
//
// Without the MMU, SIMCORE_Run executes whole straight-line runs of decoded
// slots at a time, with the general registers in a local file and PC kept
// by the slot's place.  A run stops before whatever it cannot do exactly as
// the interpreter would (a marked slot, an instruction left to the
// interpreter, a load or store that is not to a page of the tables, a slot
// of its last run beyond the count) and leaves that instruction to the
// interpreter's step.  So between two instructions of a run nothing that
// SIMCORE_Run checks after each instruction can have changed: no breakpoint
// lies on the next slot, the run flag, the interrupt inputs, ienable and
// status stay as they were, and the count is checked once per straight-line
// run against the slot's length.

// After a store through the store table into a page with kept code: the
// slots under the store are emptied; true when there were decoded ones.
bool StoreEmptiesSlots(CodeBlock& block, std::uint32_t address, std::uint32_t size) {
  SIMXLATE_ForgetCode(address & 0x7FFFFFFFu, static_cast<int>(size));
  const std::uint32_t first = (address >> 2) & (kCodeBlockSlots - 1);
  const std::uint32_t last = ((address + size - 1) >> 2) & (kCodeBlockSlots - 1);
  bool emptied = false;
  for (std::uint32_t k = first; k <= last; ++k) {
    if (!block.slots[k].decoded) continue;
    EmptySlot(block, k);
    emptied = true;
  }
  return emptied;
}

// The host bytes of the data page of the last load or of the last store of
// a decoded run, so that the next access to the same page needs no lookup
// in the page tables.  `first` is the page's first address (64 bits wide,
// so that kNoPage lies away from every address).
struct LastPage {
  static constexpr std::uint64_t kNoPage = std::uint64_t{1} << 40;
  std::uint64_t first = kNoPage;
  std::uint8_t* host = nullptr;
  CodeBlock* code = nullptr;  // stores: the kept code block of the page
};

// A load of Size bytes into *d, through the last page or the load table;
// false when it is left to the interpreter.
template <bool Little, std::uint32_t Size>
[[gnu::always_inline]] inline bool Load(const DecodedSlot& i, std::uint32_t base, std::uint32_t* d, LastPage& last) {
  const std::uint32_t address = base + i.imm;
  const std::uint64_t within = address - last.first;
  if (within <= kDataPageSize - Size) [[likely]] {
    *d = LoadUnit<Little>(last.host + within, Size);
    return true;
  }
  const std::uint32_t offset = address & (kDataPageSize - 1);
  if (offset > kDataPageSize - Size) return false;
  const DataPage& e = c.loadPages[(address >> kDataPageBits) & (kDataPages - 1)];
  if (e.page != address >> kDataPageBits && !EnterDataPage(address, false)) return false;
  last.first = address - offset;
  last.host = e.host;
  *d = LoadUnit<Little>(e.host + offset, Size);
  return true;
}

enum class StoreResult : std::uint8_t { Done, IntoCode, Left };

// A store of Size bytes through the last page or the store table.
template <bool Little, std::uint32_t Size>
[[gnu::always_inline]] inline StoreResult Store(const DecodedSlot& i, std::uint32_t base, std::uint32_t value,
                                                LastPage& last) {
  const std::uint32_t address = base + i.imm;
  std::uint64_t within = address - last.first;
  if (within > kDataPageSize - Size) [[unlikely]] {
    const std::uint32_t offset = address & (kDataPageSize - 1);
    if (offset > kDataPageSize - Size) return StoreResult::Left;
    const DataPage& e = c.storePages[(address >> kDataPageBits) & (kDataPages - 1)];
    if (e.page != address >> kDataPageBits && !EnterDataPage(address, true)) return StoreResult::Left;
    last.first = address - offset;
    last.host = e.host;
    last.code = e.code;
    within = offset;
  }
  StoreUnit<Little>(last.host + within, Size, value);
  if (last.code && StoreEmptiesSlots(*last.code, address, Size)) return StoreResult::IntoCode;
  return StoreResult::Done;
}

// The operations of the decoded run that compute a register from registers
// and immediates, in the order of SlotOp from AddI to Nextpc: name and the
// value (of va = register A, r[i->b] = register B, i->imm).
#define KVN_ALU_OPS(X)                                                                                      \
  X(AddI, va + i->imm)                                                                                      \
  X(AndI, va & i->imm)                                                                                      \
  X(OrI, va | i->imm)                                                                                       \
  X(XorI, va ^ i->imm)                                                                                      \
  X(CmpgeI, s32(va) >= s32(i->imm))                                                                         \
  X(CmpltI, s32(va) < s32(i->imm))                                                                          \
  X(CmpneI, va != i->imm)                                                                                   \
  X(CmpeqI, va == i->imm)                                                                                   \
  X(CmpgeuI, va >= i->imm)                                                                                  \
  X(CmpltuI, va < i->imm)                                                                                   \
  X(MulI, va * i->imm)                                                                                      \
  X(Add, va + r[i->b])                                                                                      \
  X(Sub, va - r[i->b])                                                                                      \
  X(And, va & r[i->b])                                                                                      \
  X(Or, va | r[i->b])                                                                                       \
  X(Xor, va ^ r[i->b])                                                                                      \
  X(Nor, ~(va | r[i->b]))                                                                                   \
  X(Sll, va << (r[i->b] & 31))                                                                              \
  X(Srl, va >> (r[i->b] & 31))                                                                              \
  X(Sra, static_cast<std::uint32_t>(s32(va) >> (r[i->b] & 31)))                                             \
  X(Rol, std::rotl(va, static_cast<int>(r[i->b] & 31)))                                                     \
  X(Ror, std::rotr(va, static_cast<int>(r[i->b] & 31)))                                                     \
  X(SllI, va << i->imm)                                                                                     \
  X(SrlI, va >> i->imm)                                                                                     \
  X(SraI, static_cast<std::uint32_t>(s32(va) >> i->imm))                                                    \
  X(RolI, std::rotl(va, static_cast<int>(i->imm)))                                                          \
  X(Cmpeq, va == r[i->b])                                                                                   \
  X(Cmpne, va != r[i->b])                                                                                   \
  X(Cmpge, s32(va) >= s32(r[i->b]))                                                                         \
  X(Cmplt, s32(va) < s32(r[i->b]))                                                                          \
  X(Cmpgeu, va >= r[i->b])                                                                                  \
  X(Cmpltu, va < r[i->b])                                                                                   \
  X(Mul, va * r[i->b])                                                                                      \
  X(Mulxss, static_cast<std::uint32_t>(                                                                     \
                static_cast<std::uint64_t>(static_cast<std::int64_t>(s32(va)) * s32(r[i->b])) >> 32))       \
  X(Mulxsu, static_cast<std::uint32_t>(                                                                     \
                static_cast<std::uint64_t>(static_cast<std::int64_t>(s32(va)) * static_cast<std::int64_t>(r[i->b])) >> \
                32))                                                                                        \
  X(Mulxuu, static_cast<std::uint32_t>((static_cast<std::uint64_t>(va) * r[i->b]) >> 32))                    \
  /* 0 for a division by 0; the most negative number divided by -1 wraps, */                                \
  /* as the interpreter has it. */                                                                          \
  X(Div, r[i->b] == 0                                          ? 0u                                         \
         : va == 0x80000000u && r[i->b] == 0xFFFFFFFFu ? 0x80000000u                                        \
                                                       : static_cast<std::uint32_t>(s32(va) / s32(r[i->b]))) \
  X(Divu, r[i->b] == 0 ? 0u : va / r[i->b])                                                                 \
  X(Nextpc, at(slot) + 4)
// The loads, in the order of SlotOp from Ldb to Ldw: name, size and the
// value from the bytes loaded into *d.
#define KVN_LOAD_OPS(X)                                                \
  X(Ldb, 1, static_cast<std::uint32_t>(static_cast<std::int8_t>(*d)))  \
  X(Ldbu, 1, *d)                                                       \
  X(Ldh, 2, static_cast<std::uint32_t>(static_cast<std::int16_t>(*d))) \
  X(Ldhu, 2, *d)                                                       \
  X(Ldw, 4, *d)

#define KVN_ALU_NAME(name, value) SlotOp::name,
#define KVN_LOAD_NAME(name, size, value) SlotOp::name,
constexpr SlotOp kPairFirstOps[] = {KVN_ALU_OPS(KVN_ALU_NAME) KVN_LOAD_OPS(KVN_LOAD_NAME)};
#undef KVN_LOAD_NAME
#undef KVN_ALU_NAME
constexpr bool InSlotOpOrder() {
  for (std::size_t k = 0; k < std::size(kPairFirstOps); ++k)
    if (kPairFirstOps[k] != static_cast<SlotOp>(static_cast<std::size_t>(SlotOp::AddI) + k)) return false;
  return kPairFirstOps[std::size(kPairFirstOps) - 1] == SlotOp::Ldw;
}
static_assert(InSlotOpOrder(), "the pair tables follow SlotOp");
constexpr std::size_t kDispatchCount = kPairFirst + std::size(kPairFirstOps);
static_assert(kDispatchCount <= 256);

// The dispatch codes whose fetch the dispatch offers: every operation that
// executes, and every pair but those of a load, which offer it with their
// data cycle (a pair's branch offers its own).
constexpr std::array<bool, kDispatchCount> kFetchOffered = [] {
  std::array<bool, kDispatchCount> offered{};
  const auto load = [](unsigned op) {
    return op >= static_cast<unsigned>(SlotOp::Ldb) && op <= static_cast<unsigned>(SlotOp::Stw);
  };
  for (unsigned op = static_cast<unsigned>(SlotOp::Nop); op <= static_cast<unsigned>(SlotOp::Callr); ++op)
    offered[op] = !load(op);
  for (std::size_t k = 0; k < std::size(kPairFirstOps); ++k)
    offered[kPairFirst + k] = !load(static_cast<unsigned>(kPairFirstOps[k]));
  return offered;
}();

// Executes up to budget instructions from PC in decoded runs; the number
// executed (0 when the first instruction is left to the interpreter).
// Used without the MMU, when no register a run touches is unknown.
//
// Each straight-line run starts with the check of the count against the
// length of its first slot.  When the run may be longer than the count
// allows, the slot where the count ends is marked for the run's time, so
// that the run leaves there as before a breakpoint (and a pair that would
// end there is taken apart).  Each operation jumps straight to the code of
// the next one (by its dispatch code); a pair executes its first operation
// and then the conditional branch of the next slot without a jump between.
//
// Record: bus cycles are being recorded.  Each instruction the run executes
// offers its fetch, and a load or store its data cycle, to the recorder; a
// load or store left to the interpreter offers nothing here (the
// interpreter fetches it again).
template <bool Little, bool Record>
std::uint32_t RunDecoded(NiosSimState& s, std::uint32_t budget) {
#define KVN_ALU_LABEL(name, value) &&name,
#define KVN_LOAD_LABEL(name, size, value) &&name,
#define KVN_ALU_PAIR_LABEL(name, value) &&name##Pair,
#define KVN_LOAD_PAIR_LABEL(name, size, value) &&name##Pair,
  static void* const kOps[] = {
      &&Undecoded, &&Marked, &&Step, &&Nop, KVN_ALU_OPS(KVN_ALU_LABEL) KVN_LOAD_OPS(KVN_LOAD_LABEL) &&Stb, &&Sth,
      &&Stw, &&Br, &&Beq, &&Bne, &&Bge, &&Blt, &&Bgeu, &&Bltu, &&Call, &&Jmpi, &&Jmp, &&Callr,
      KVN_ALU_OPS(KVN_ALU_PAIR_LABEL) KVN_LOAD_OPS(KVN_LOAD_PAIR_LABEL)};
#undef KVN_LOAD_PAIR_LABEL
#undef KVN_ALU_PAIR_LABEL
#undef KVN_LOAD_LABEL
#undef KVN_ALU_LABEL
  static_assert(std::size(kOps) == kDispatchCount);
  const auto s32 = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  std::uint32_t r[kSink + 1];
  std::memcpy(r, s.registers, 32 * sizeof r[0]);
  r[kSink] = 0;
  std::uint32_t pc = s.registers[kNiosRegPc];
  std::uint32_t left = budget;
  CodeBlock* block = nullptr;
  std::uint32_t blockNumber = kNone;
  std::uint32_t base = 0;
  DecodedSlot* slots = nullptr;
  DecodedSlot* first = nullptr;
  DecodedSlot* limit = nullptr;  // the slot marked where the count ends
  const DecodedSlot* slot = nullptr;
  const DecodedSlot* i = nullptr;
  std::uint32_t* d = nullptr;
  std::uint32_t va = 0;
  StoreResult stored = StoreResult::Done;
  bool goOn = false;
  LastPage lastLoad, lastStore;
  const auto at = [&](const DecodedSlot* p) { return base + 4 * static_cast<std::uint32_t>(p - slots); };
  [[maybe_unused]] SimulRunRecorder recorder;
  if constexpr (Record) recorder.Take();
#define KVN_SLOT_DISPATCH()                                                        \
  do {                                                                             \
    i = slot;                                                                      \
    d = &r[i->d];                                                                  \
    va = r[i->a];                                                                  \
    if constexpr (Record)                                                          \
      if (kFetchOffered[i->dispatch]) recorder.Fetch(at(i), i->word);              \
    goto* kOps[i->dispatch];                                                       \
  } while (0)
#define KVN_SLOT_NEXT()  \
  do {                   \
    ++slot;              \
    KVN_SLOT_DISPATCH(); \
  } while (0)
// The run ends before the slot (the next run starts there when goOn), or
// after it with the next PC given.
#define KVN_SLOT_BEFORE(next) \
  do {                        \
    pc = at(slot);            \
    left -= static_cast<std::uint32_t>(slot - first); \
    goOn = (next);            \
    goto runEnd;              \
  } while (0)
// A control transfer to a decoded slot of the same block whose run fits in
// what the count leaves enters that run at once.
#define KVN_SLOT_AFTER(next)                                                        \
  do {                                                                              \
    pc = (next);                                                                    \
    left -= static_cast<std::uint32_t>(slot - first) + 1;                           \
    if (!limit && (pc >> kCodeBlockBits) == blockNumber && (pc & 3) == 0) {         \
      first = &slots[(pc >> 2) & (kCodeBlockSlots - 1)];                            \
      if (first->decoded && first->length <= left) {                                \
        slot = first;                                                               \
        KVN_SLOT_DISPATCH();                                                        \
      }                                                                             \
    }                                                                               \
    goOn = true;                                                                    \
    goto runEnd;                                                                    \
  } while (0)
#define KVN_SLOT_LOAD(size, extend, then)                                         \
  do {                                                                            \
    if (!Load<Little, size>(*i, va, d, lastLoad)) KVN_SLOT_BEFORE(false);          \
    if constexpr (Record)                                                         \
      recorder.FetchAndData<size>(at(i), i->word, (va + i->imm) & 0x7FFFFFFFu, *d, \
                                  kSimulCycleRead);                               \
    *d = extend;                                                                  \
    then;                                                                         \
  } while (0)
#define KVN_SLOT_STORE(size)                                                          \
  do {                                                                                \
    stored = Store<Little, size>(*i, va, r[i->b], lastStore);                         \
    if (stored == StoreResult::Left) KVN_SLOT_BEFORE(false);                          \
    if constexpr (Record)                                                             \
      recorder.FetchAndData<size>(at(i), i->word, (va + i->imm) & 0x7FFFFFFFu, r[i->b], \
                                  kSimulCycleWrite);                                 \
    /* A store into decoded code: the instructions after it are read anew. */ \
    if (stored == StoreResult::IntoCode) KVN_SLOT_AFTER(at(slot) + 4);        \
    KVN_SLOT_NEXT();                                                          \
  } while (0)

runStart:
  if (left == 0 || (pc & 0x80000003u) != 0) goto leave;
  if ((pc >> kCodeBlockBits) != blockNumber) {
    block = EnterCodeBlock(pc);
    if (!block) goto leave;
    blockNumber = pc >> kCodeBlockBits;
    base = blockNumber << kCodeBlockBits;
    slots = block->slots.data();
    // Entering the block may have made the page of the last store one
    // with kept code.
    lastLoad = lastStore = LastPage{};
  }
  first = &slots[(pc >> 2) & (kCodeBlockSlots - 1)];
  if (!first->decoded) DecodeRun(*block, (pc >> 2) & (kCodeBlockSlots - 1));
  if (first->length > left) {
    limit = first + left;
    limit->dispatch = static_cast<std::uint8_t>(SlotOp::Marked);
    if (limit != first) limit[-1].dispatch = static_cast<std::uint8_t>(limit[-1].op);
  }
  slot = first;
  KVN_SLOT_DISPATCH();

runEnd:
  if (limit) {
    // The slots take their dispatch back (unless a store emptied them).
    const auto k = static_cast<std::uint32_t>(limit - slots);
    PairSlot(*block, k);
    if (k > 0) PairSlot(*block, k - 1);
    limit = nullptr;
  }
  if (goOn) goto runStart;
leave:
  if constexpr (Record) recorder.Give();
  std::memcpy(s.registers, r, 32 * sizeof r[0]);
  s.registers[kNiosRegPc] = pc;
  return budget - left;

Undecoded:
  // A slot emptied since the run's entry, or the block's end: the next run
  // starts there.
  KVN_SLOT_BEFORE(true);
Marked:
Step:
  KVN_SLOT_BEFORE(false);
Nop:
  KVN_SLOT_NEXT();

#define KVN_ALU_HANDLERS(name, value) \
  name:                               \
  *d = (value);                       \
  KVN_SLOT_NEXT();                    \
  name##Pair:                         \
  *d = (value);                       \
  goto pairBranch;
  KVN_ALU_OPS(KVN_ALU_HANDLERS)
#undef KVN_ALU_HANDLERS
#define KVN_LOAD_HANDLERS(name, size, value) \
  name:                                      \
  KVN_SLOT_LOAD(size, value, KVN_SLOT_NEXT()); \
  name##Pair:                                \
  KVN_SLOT_LOAD(size, value, goto pairBranch);
  KVN_LOAD_OPS(KVN_LOAD_HANDLERS)
#undef KVN_LOAD_HANDLERS

pairBranch: {
  // The conditional branch in the slot after a pair's first operation:
  // equal, signed less and unsigned less of its registers, of which the
  // branch takes one, or its negation (Beq, Bne, Bge, Blt, Bgeu, Bltu).
  ++slot;
  i = slot;
  if constexpr (Record) recorder.Fetch(at(i), i->word);
  const std::uint32_t x = r[i->a];
  const std::uint32_t y = r[i->b];
  const unsigned kind = static_cast<unsigned>(i->op) - static_cast<unsigned>(SlotOp::Beq);
  const unsigned tests = static_cast<unsigned>(x == y) | static_cast<unsigned>(s32(x) < s32(y)) << 1 |
                         static_cast<unsigned>(x < y) << 2;
  const bool taken = ((tests >> (kind >> 1)) ^ (0x16u >> kind)) & 1u;
  KVN_SLOT_AFTER(taken ? i->imm : at(slot) + 4);
}
Stb:
  KVN_SLOT_STORE(1);
Sth:
  KVN_SLOT_STORE(2);
Stw:
  KVN_SLOT_STORE(4);
Br:
  KVN_SLOT_AFTER(i->imm);
Beq:
  KVN_SLOT_AFTER(va == r[i->b] ? i->imm : at(slot) + 4);
Bne:
  KVN_SLOT_AFTER(va != r[i->b] ? i->imm : at(slot) + 4);
Bge:
  KVN_SLOT_AFTER(s32(va) >= s32(r[i->b]) ? i->imm : at(slot) + 4);
Blt:
  KVN_SLOT_AFTER(s32(va) < s32(r[i->b]) ? i->imm : at(slot) + 4);
Bgeu:
  KVN_SLOT_AFTER(va >= r[i->b] ? i->imm : at(slot) + 4);
Bltu:
  KVN_SLOT_AFTER(va < r[i->b] ? i->imm : at(slot) + 4);
Call:
  r[kNiosRegRa] = at(slot) + 4;
  KVN_SLOT_AFTER(i->imm);
Jmpi:
  KVN_SLOT_AFTER(i->imm);
Jmp:
  KVN_SLOT_AFTER(va);
Callr:
  r[kNiosRegRa] = at(slot) + 4;
  KVN_SLOT_AFTER(va);
#undef KVN_SLOT_STORE
#undef KVN_SLOT_LOAD
#undef KVN_SLOT_AFTER
#undef KVN_SLOT_BEFORE
#undef KVN_SLOT_NEXT
#undef KVN_SLOT_DISPATCH
}
#undef KVN_LOAD_OPS
#undef KVN_ALU_OPS

// ---- Memory callbacks with MMU ----------------------------------------------------------------------

std::uint32_t MmuFetch(void* context) {
  NiosSimState& s = *static_cast<NiosSimState*>(context);
  const std::uint32_t pc = Reg(s, kNiosRegPc);
  std::uint32_t physical = 0;
  const int r = SIMCORE_Translate(pc, kSimAccessExecute, &physical);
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
        const std::uint32_t way = (((misc & kMiscWayMask) >> kMiscWayShift) + 1) & static_cast<std::uint32_t>(g.ways - 1);
        misc = (misc & ~kMiscWayMask) | (way << kMiscWayShift);
        SetReg(s, kNiosRegTlbmisc, misc);
      }
      break;
    }
    case kNiosRegTlbmisc: {
      const std::uint32_t old = Reg(s, kNiosRegTlbmisc);
      std::uint32_t misc = (old & 0xFu) | (value & (kMiscPidField | 0xFC0000u));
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

void BadAddress(NiosSimState& s, std::uint32_t address) { SIMCORE_RaiseException(s, kSimMmuBadAddress, address, 0); }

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
  g.mmu = false;
  g.mmuWord = 0;
  g.ways = g.entries = 0;
  g.lineMask = g.pidMask = 0;
  if (word == 0) return true;
  if (!SIMCORE_MmuConfigValid(word)) return false;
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
    s.context = &s;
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
  SIMUL_Reset(m.Sub() != 0 ? 1 : 0);
  return Done(m, 16);
}

std::uint32_t RunBlock(std::uint32_t count, bool prepared);

// The blocks until the next read of the host clock: as many as, at the
// rate of the slice's blocks so far, take a quarter of the time left to the
// nearest end of the slice (deadline or sampler's end), and at most
// kClockReadUs, so that a slice ends within about a block of its end, as
// with a read before every block, and input is still looked for as often
// as SIMUL_SliceInterrupted asks.
constexpr std::uint64_t kClockReadUs = 500;
std::uint32_t BlocksUntilClockRead(std::uint64_t elapsedUs, std::uint64_t blocks, std::uint64_t leftUs) {
  if (blocks == 0 || elapsedUs == 0) return 1;
  const std::uint64_t span = std::min(leftUs / 4, kClockReadUs);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(span * blocks / elapsedUs, 1, 1u << 16));
}

// A sampler's end of the slice is turned into a number of instructions at
// the rate the core ran so far, and the slice stops there: a stop by the
// host clock would fall more often into code the host simulates slowly
// than into code it runs fast, as no stop of a real target does.  The
// count is random to the instruction, as the sampler's time is random.
std::uint64_t SampleInstructions(std::uint64_t spanUs) {
  g.sliceSeed = g.sliceSeed * 1103515245u + 12345u;
  const std::uint64_t jitter = (g.sliceSeed >> 16) % kBlock;
  if (g.instructionsPerUs <= 0) return 0;  // no rate yet: the clock decides
  return static_cast<std::uint64_t>(static_cast<double>(spanUs) * g.instructionsPerUs) + jitter + 1;
}

// The instructions a microsecond of this slice ran, folded into the rate.
void NoteRate(std::uint64_t instructions, std::uint64_t us) {
  if (us < 50 || instructions == 0) return;
  const double rate = static_cast<double>(instructions) / static_cast<double>(us);
  g.instructionsPerUs = g.instructionsPerUs <= 0 ? rate : 0.75 * g.instructionsPerUs + 0.25 * rate;
}

// While a script runs its statements, the poll between two of them gives
// the core as much host time as the script took since the core's last
// slice (at most a slice): a script that starts and breaks the core does
// not wait a whole slice for each break, and one that loops while the core
// runs still shares the host half and half with it; the slice runs a block
// at least, so that the core moves on.  0: no limit.
std::uint64_t ScriptShareUs(std::uint64_t nowUs) {
  if (!ZEV_IsRunning() || !SYS_InLightUpdate() || g.lastSliceEndUs == 0 || nowUs < g.lastSliceEndUs) return 0;
  return std::max<std::uint64_t>(nowUs - g.lastSliceEndUs, 1);
}

int RunSlice(EmuMessage& m) {
  SimulRunState& run = SIMUL_RunState();
  std::uint8_t* p = m.Payload();
  const std::uint32_t deadline = SIMUL_BeginRunSlice();
  const std::uint64_t endUs = SIMUL_SliceEnd();
  const std::uint64_t startUs = OS_GetMicros64();
  const std::uint64_t shareUs = ScriptShareUs(startUs);
  if (endUs != g.sampleEndUs) {
    // A new end: the instructions it stands for (0: none known, the clock
    // ends the slice).
    g.sampleEndUs = endUs;
    g.sampleLeft = endUs && startUs < endUs ? SampleInstructions(endUs - startUs) : 0;
    g.sampleByCount = g.sampleLeft != 0;
  }
  const bool byCount = endUs && g.sampleByCount;
  const bool ended = endUs && (byCount ? g.sampleLeft == 0 : startUs >= endUs);
  // Without a rate the first block has a random length, so that the stop
  // does not fall on a multiple of the block length.
  std::uint32_t first = 0;
  if (endUs && !ended && !byCount) {
    g.sliceSeed = g.sliceSeed * 1103515245u + 12345u;
    first = 1 + (g.sliceSeed >> 16) % kBlock;
  }
  std::uint64_t blocks = 0;
  std::uint64_t executed = 0;
  std::uint32_t untilRead = 0;
  for (bool prepared = false; !ended && run.running && run.runFlag == 1; prepared = true) {
    if (byCount && g.sampleLeft == 0) break;
    if (untilRead == 0) {
      const std::uint32_t now = OS_GetTimeMs();
      // The first block of a run runs whatever the clock says: a host that
      // was busy elsewhere past the deadline still sees the core move on.  A
      // sampler's slice keeps to its end (a late block would move the sample).
      const bool late = static_cast<std::int32_t>(now - deadline) >= 0;
      if ((late && (prepared || endUs)) || (prepared && SIMUL_SliceInterrupted(now))) break;
      const std::uint64_t us = OS_GetMicros64();
      if (endUs && !byCount && prepared && us >= endUs) break;
      if (shareUs && prepared && us - startUs >= shareUs) break;
      // The deadline is a whole millisecond: at least (deadline - now - 1) ms are left.
      std::uint64_t leftUs =
          static_cast<std::int32_t>(now - deadline) >= 0 ? 0 : (static_cast<std::uint64_t>(deadline - now) - 1) * 1000;
      if (endUs && !byCount) leftUs = std::min(leftUs, endUs - us);
      if (shareUs) leftUs = std::min(leftUs, shareUs - (us - startUs));
      untilRead = BlocksUntilClockRead(us - startUs, blocks, leftUs);
    }
    --untilRead;
    std::uint32_t block = first ? first : kBlock;
    first = 0;
    if (byCount) block = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, g.sampleLeft));
    // Simulated time moves on by a clock-0 cycle for each instruction; a
    // block ends just past the next timer's expiry so that it runs there.
    const std::uint32_t done = RunBlock(SIMUL_CoreInstructionsAllowed(block), prepared);
    SIMUL_AdvanceCore(done);
    executed += done;
    if (byCount) g.sampleLeft -= std::min<std::uint64_t>(g.sampleLeft, done);
    ++blocks;
    if (run.runFlag == 2) run.runFlag = 1;  // pins changed: the core reads them anyway
  }
  NoteRate(executed, OS_GetMicros64() - startUs);
  SIMUL_PaceRealTime();
  g.lastSliceEndUs = OS_GetMicros64();
  // The state after the slice: a core that stopped in it is seen as stopped
  // by this poll, not one wait round later.
  p[0] = run.running ? 1 : 0;
  p[1] = p[2] = p[3] = 0;
  m.SetReplyLength(4);
  return Done(m, 148);
}

bool DebugSpace(std::uint32_t access) { return (access & 0x008F0000u) == 0x000C0000u; }
bool Absolute(std::uint32_t access) { return (access & 0x40000000u) != 0; }

int Width(const EmuMessage& m) {
  const int w = m.bytes[kEmuParam3];
  if (w == 8) return 4;
  return (w == 2 || w == 4) ? w : 1;
}

// Reads or writes the range page by page through the TLB; the status.
int TranslatedBlock(std::uint8_t* data, std::uint32_t address, std::uint32_t length, int width, bool write) {
  NiosSimState& s = g.core;
  const std::uint32_t status = Reg(s, kNiosRegStatus);
  Reg(s, kNiosRegStatus) = status & ~kStatusUser;  // the debugger's access is never a user access
  int result = 1;
  if (length == 0 || (length & 0x80000000u)) {
    Reg(s, kNiosRegStatus) = status;
    return 1;
  }
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t v = address + done;
    const std::uint32_t n = std::min(length - done, kPageSize - (v & (kPageSize - 1)));
    std::uint32_t physical = 0;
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
  if (status != 1) return 16;
  m.SetReplyLength(static_cast<std::uint16_t>(length));
  return static_cast<int>(kEmuHeaderSize + length);
}

int WriteMemory(EmuMessage& m) {
  const std::uint32_t address = m.Word(kEmuParam0);
  const std::uint32_t access = m.Word(kEmuParam1);
  const std::uint32_t length = m.Word(kEmuParam2);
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
  const std::uint32_t index = offset / 4;
  if (index >= static_cast<std::uint32_t>(kSimMessageRegisters)) {
    m.SetStatus(kSimStatusRefused);
    return 16;
  }
  SetReg(g.core, static_cast<int>(index), m.Word(kEmuPayload));
  g.core.registers[0] = 0;
  return Done(m, 16);
}

int ReadPc(EmuMessage& m) {
  std::uint8_t* p = m.Payload();
  std::memset(p, 0, 8);
  StoreU32BE(p + 8, g.core.registers[kNiosRegPc]);
  return Done(m, static_cast<int>(kEmuHeaderSize) + 12);
}

}  // namespace

// ---- Interfaces ---------------------------------------------------------------------------------------------

NiosSimState& SIMCORE_State() { return g.core; }
const SimTlbEntry& SIMCORE_TlbEntry(int index) { return g.tlb[static_cast<std::size_t>(index) % g.tlb.size()]; }
int SIMCORE_TlbEntries() { return g.entries; }
int SIMCORE_TlbWays() { return g.ways; }

bool SIMCORE_KeepsCode(std::uint32_t address) { return Kept(address & 0x7FFFFFFFu); }
bool SIMCORE_KeepCode(std::uint32_t address) { return EnterCodeBlock(address & 0x7FFFFFFFu) != nullptr; }
void SIMCORE_ForgetCode(std::uint32_t address, int width) {
  if (Kept(address) || Kept(address + static_cast<std::uint32_t>(width) - 1)) ForgetCode(address, width);
}

bool SIMCORE_IsDecoded(std::uint32_t address) {
  const CodeBlock* block = KeptBlock((address & 0x7FFFFFFFu) >> kCodeBlockBits);
  return block && block->slots[(address >> 2) & (kCodeBlockSlots - 1)].decoded;
}

bool SIMCORE_MmuConfigValid(std::uint32_t config) {
  const std::uint32_t c = config & 0xFFFu;
  if (c == 0) return true;
  const std::uint32_t entriesLog = c & 0xF;
  const std::uint32_t waysLog = (c >> 4) & 0xF;
  return entriesLog <= 10 && waysLog <= entriesLog;
}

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
  if (!(g.mmu && (Reg(s, kNiosRegStatus) & kStatusEh))) {
    s.registers[kNiosRegEstatus] = s.registers[kNiosRegStatus];
    s.validity[kNiosRegEstatus] = s.validity[kNiosRegStatus];
    s.registers[kNiosRegEa] = s.registers[kNiosRegPc];
    s.validity[kNiosRegEa] = s.validity[kNiosRegPc];
  }
  SetReg(s, kNiosRegStatus, g.mmu ? kStatusEh : 0);
}

int SIMCORE_Translate(std::uint32_t v, int access, std::uint32_t* physical) {
  const NiosSimState& s = g.core;
  if ((v & 0x80000000u) && (s.registers[kNiosRegStatus] & kStatusUser)) return kSimMmuBadAddress;
  if (v > 0xBFFFFFFFu) {
    *physical = v & 0x1FFFFFFFu;
    return kSimMmuOk;
  }
  const std::uint32_t vpn = v >> 12;
  const std::uint32_t line = vpn & g.lineMask;
  const std::uint32_t pid = ((s.registers[kNiosRegTlbmisc] & kMiscPidField) >> 4) & g.pidMask;
  const SimTlbEntry* match = nullptr;
  int matches = 0;
  for (int way = 0; way < g.ways; ++way) {
    const SimTlbEntry& e = g.tlb[line * static_cast<std::uint32_t>(g.ways) + static_cast<std::uint32_t>(way)];
    if (e.vpn == vpn && ((e.flags & 1u) || e.pid == pid)) {
      match = &e;
      ++matches;
    }
  }
  if (matches != 1) return kSimMmuMiss;
  const auto bits = static_cast<std::uint32_t>(access);
  if ((match->flags & bits) != bits) return kSimMmuPermission;
  *physical = match->pfn * kPageSize + (v & (kPageSize - 1));
  return kSimMmuOk;
}

int SIMCORE_RaiseException(NiosSimState& s, int kind, std::uint32_t v, int dataAccess) {
  if (kind == kSimMmuOk) return 0;
  NIOSSIM_Globals().exception = true;
  const std::uint32_t d = dataAccess ? kMiscD : 0;
  const bool eh = (Reg(s, kNiosRegStatus) & kStatusEh) != 0;
  const std::uint32_t vpnField = ((v >> 12) << 2) & kPteVpnMask;
  switch (kind) {
    case kSimMmuMiss:
      if (eh) {
        SetReg(s, kNiosRegTlbmisc, Reg(s, kNiosRegTlbmisc) | kMiscDbl);
        SetReg(s, kNiosRegPc, Reg(s, kNiosRegExceptionAddress));
        SetReg(s, kNiosRegStatus, kStatusEh);
        return 4;
      }
      SIMCORE_ExceptionEntry(s);
      SetReg(s, kNiosRegPteaddr, (Reg(s, kNiosRegPteaddr) & 0xFFC00000u) | vpnField);
      SetReg(s, kNiosRegTlbmisc, (Reg(s, kNiosRegTlbmisc) & ~0xFu) | d | kMiscWe);
      SetReg(s, kNiosRegPc, Reg(s, kSimRegFastTlbMiss));
      break;
    case kSimMmuBadAddress:
      if (!eh) SetReg(s, kNiosRegTlbmisc, (Reg(s, kNiosRegTlbmisc) & ~0xFu) | d);
      SIMCORE_ExceptionEntry(s);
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

namespace {

// Whether the core's state lets SIMCORE_Run use decoded runs: no MMU, the
// plain callbacks, no trace assist and every register a run touches known
// (so every result is known too, as the interpreter would make it).
bool DecodedRunsUsable(const NiosSimState& s, const NiosSimGlobals& n) {
  if (!c.decodedRuns || s.fetch != &PlainFetch || s.load != &PlainLoad || s.store != &PlainStore) return false;
  if (n.simMmu != 0 || n.exception || s.expectedLoadAddress || s.expectedStoreAddress || s.storeDataFlag) return false;
  std::int32_t known = s.validity[kNiosRegPc];
  for (int i = 0; i < 32; ++i) known &= s.validity[i];
  return known == kRegKnown;
}

// ipending from the interrupt inputs and ienable; true when an interrupt
// is taken before the next instruction.
bool InterruptDue(NiosSimState& s, const SimulRunState& run) {
  const std::uint32_t pending = (run.interruptInputs >> 1) & s.registers[kNiosRegIenable];
  s.registers[kNiosRegIpending] = pending;
  return pending != 0 && (s.registers[kNiosRegStatus] & kStatusPie);
}

// One instruction as the interpreter executes it: the interrupt entry, or
// the fetch and the dispatch.  False when the instruction is not supported
// (the run has stopped with PC on it).
bool StepInstruction(NiosSimState& s, NiosSimGlobals& n, const SimulRunState& run, bool decoded,
                     std::uint32_t* cycles) {
  const std::uint32_t pc = s.registers[kNiosRegPc];
  if (InterruptDue(s, run)) {
    s.registers[kNiosRegPc] = pc + 4;
    SIMCORE_ExceptionEntry(s);
    SetReg(s, kNiosRegPc, s.registers[kNiosRegExceptionAddress]);
    return true;
  }
  // Without the MMU the fetch of an aligned PC is taken from the decoded
  // instructions; it reads what PlainFetch would read.
  DecodedSlot* slot = nullptr;
  const std::uint32_t a = pc & 0x7FFFFFFFu;
  if (decoded && (a & 3) == 0) {
    if (CodeBlock* block = EnterCodeBlock(a)) {
      const std::uint32_t index = (a >> 2) & (kCodeBlockSlots - 1);
      slot = &block->slots[index];
      if (!slot->decoded) DecodeRun(*block, index);
    }
  }
  int r;
  if (slot) {
    SIMUL_RecordFetch(a, slot->word);
    s.registers[kNiosRegPc] = pc + 4;
    r = NIOSSIM_Execute(s, NIOSSIM_Decode(slot->word), slot->word, cycles);
  } else {
    const std::uint32_t word = s.fetch(s.context);
    if (n.exception) {
      n.exception = false;
      r = kNiosExecuted;
    } else {
      r = NIOSSIM_Dispatch(s, word);
    }
  }
  n.exception = false;
  if (r != kNiosExecuted) {
    s.registers[kNiosRegPc] = pc;
    SIMUL_CallBreakCallbacks();
    return false;
  }
  return true;
}

// The checks after each instruction: a program breakpoint at the next PC
// stops the run; false when the run is to end.
bool AfterInstruction(const NiosSimState& s, const SimulRunState& run) {
  if (c.programBreakpoints) {
    const std::uint32_t next = s.registers[kNiosRegPc];
    if (next >= c.programLow && next <= c.programHigh && NearBreakpoint(next, next, kBpProgram) &&
        SIMUL_IsBreakpoint(next))
      SIMUL_CallBreakCallbacks();
  }
  return run.runFlag == 1;
}

}  // namespace

void SIMCORE_UseDecodedRuns(bool on) { c.decodedRuns = on; }

namespace {

// What the interpreter runs at a time near the bus ring's limit.
constexpr std::uint32_t kRecordedInterpreterSteps = 64;

// Translated code that records its bus cycles: as many instructions as
// leave room for two records each before the ring's limit, whose slow part
// the interpreter then meets.  0 when the recording has stopped since the
// block began or there is no room for a run.
std::uint32_t RunTranslatedRecorded(NiosSimState& s, std::uint32_t budget) {
  if (!SIMUL_BusRecordingOn()) return 0;
  budget = std::min(budget, static_cast<std::uint32_t>(SIMUL_BusRoom()) / 2);
  if (budget == 0) return 0;
  SimulBusLease lease = SIMUL_LeaseBus();
  const std::uint32_t done = SIMXLATE_Run(s, budget, &lease);
  SIMUL_ReturnBus(lease);
  return done;
}

// Executes up to count instructions and returns how many ran.  Prepared: the block follows another
// of the same run slice, after which only the core's own instructions ran;
// what SIMCORE_Run takes before its instructions (the planned breakpoints,
// the byte order, whether decoded runs can be used) is as it was then,
// unless the memory's pages changed.
std::uint32_t RunBlock(std::uint32_t count, bool prepared) {
  NiosSimState& s = g.core;
  NiosSimGlobals& n = NIOSSIM_Globals();
  SimulRunState& run = SIMUL_RunState();
  SIMCORE_WriteConfigWords();
  SetReg(s, 0, 0);
  if (run.interruptInputs & 1u) {
    SIMCORE_Reset();
    SIMUL_CallResetCallbacks();
    prepared = false;
  }
  if (!prepared || SIMUL_MemoryGeneration() != c.generation) {
    PrepareRun();
    c.decodedFetch = s.fetch == &PlainFetch;
    c.runsUsable = DecodedRunsUsable(s, n);
    c.translate = c.runsUsable && EMU_SystemConfig().simTranslate && SIMXLATE_Available();
    if (c.translate) SIMXLATE_Prepare();
  }
  const bool decoded = c.decodedFetch;
  const bool runs = c.runsUsable;
  const bool record = SIMUL_BusRecordingOn();
  // Single steps stay with the interpreter.
  const bool translate = c.translate && count > 1;
  SIMUL_RecordRunStart();
  // The block's clocks count from its first instruction.
  run.blockSteps = run.blockCharged = 0;
  run.inBlock = true;
  const auto runDecoded = c.little ? (record ? &RunDecoded<true, true> : &RunDecoded<true, false>)
                                   : (record ? &RunDecoded<false, true> : &RunDecoded<false, false>);
  std::uint32_t* const cycles = n.hooks.pendingCycles;
  std::uint32_t i = 0;
  while (i < count) {
    if (runs && !InterruptDue(s, run)) {
      std::uint32_t done = 0;
      std::uint32_t budget = count - i;
      if (translate && !record) {
        done = SIMXLATE_Run(s, budget);
      } else if (translate) {
        done = RunTranslatedRecorded(s, budget);
        // Near the limit (the end of a chunk of the ring, or of the ring)
        // the interpreter takes a few instructions (and the limit), then
        // translated code goes on; a limit that stops the core leaves the
        // rest to the interpreter, as without translated code.
        if (done == 0 && SIMUL_BusRecordingOn() && !SIMUL_BusLimitStopsCore())
          budget = std::min(budget, kRecordedInterpreterSteps);
      }
      if (done == 0) done = runDecoded(s, budget);
      if (done != 0) {
        // Each instruction set the pending-cycle count to 1.
        if (cycles) *cycles = 1;
        i += done;
        if (!AfterInstruction(s, run)) break;
        continue;
      }
    }
    run.blockSteps = i;  // the bus brings the time up to here for an access
    if (!StepInstruction(s, n, run, decoded, cycles)) return i;
    ++i;
    if (!AfterInstruction(s, run)) break;
  }
  return i;
}

}  // namespace

void SIMCORE_Run(std::uint32_t count) { SIMUL_AdvanceCore(RunBlock(count, false)); }

bool SIMCORE_SampleEndPending() {
  const std::uint64_t endUs = SIMUL_SliceEnd();
  return endUs != 0 && endUs == g.sampleEndUs && g.sampleByCount && g.sampleLeft != 0;
}

int SIMCORE_ExecuteMessage(EmuMessage& m) {
  switch (m.Code()) {
    case 1: return SystemUpDown(m);
    case 2: return RunSlice(m);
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
      if (m.Sub() == 3) return ReadRegisters(m, 65, 8);
      return m.Word(kEmuParam1) != 0 ? ReadMemory(m) : Done(m, 16);
    default: m.SetStatus(kSimStatusRefused); return 16;
  }
}

int ISS_ExecuteMessage(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
  const std::uint32_t request = lengthWord & 0xFFFFu;
  const std::uint32_t limit = lengthWord >> 16;
  const std::uint32_t room = static_cast<std::uint32_t>(kEmuSlotPayload);
  if (m.Code() == 10 || m.Code() == 11) {
    const std::uint32_t length = m.Word(kEmuParam2);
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
