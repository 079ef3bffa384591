// The translator of the built-in simulator (x86-64 Linux hosts).
#include "emu/simxlate.h"

#if defined(__x86_64__) && defined(__linux__) && defined(KVN_HAVE_XBYAK)
#define KVN_SIMXLATE 1
#else
#define KVN_SIMXLATE 0
#endif

#if KVN_SIMXLATE

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include <xbyak/xbyak.h>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/simcore.h"
#include "simul/simul.h"

namespace {

// ---- What translated code works with ------------------------------------------------------------
//
// Translated code runs with rbx = the core's registers (PC at word 64),
// r12 = the context below and r13d = the instructions it may still run.
// Every run starts by taking its length off r13d (and leaves at once when
// that does not fit); an exit before or after an instruction gives back
// what it did not run.  Translations made while bus cycles are recorded
// append them as they go, with r14 = the next record and r15 = the time of
// the instruction recorded last (taken from the context at the entry, put
// back at the exit): a fetch record per instruction, at the time one cycle
// on, and after a load or store that went through a second one for its
// data cycle at the same time.  The entry has made sure of the room.
//
// Loads and stores reach plain RAM through the 4 KB page of their last
// access, kept in a slot of each translated load or store; a slot is filled
// from two direct-mapped tables of pages (loads, stores), with the same
// rules as the core's decoded runs: a page enters a table only when every
// access of that kind to it has no effect besides its bytes (plain RAM, no
// data breakpoint of the access type, for loads no host-channel address).
// A store into a page that holds code the core keeps always takes the slow
// path, StoreMiss: the bytes, then the core forgets what it decoded there
// and the translations under them go.  An access that cannot go so is left
// to the core: the translated code leaves before it.

constexpr std::uint32_t kPageBits = 12;
constexpr std::uint32_t kPageSize = 1u << kPageBits;
constexpr std::uint32_t kDataEntries = 256;
constexpr std::uint32_t kJumpEntries = 4096;
// The longest run translated as one piece.
constexpr std::uint32_t kMaxRun = 32;
// Host code: when less than kCodeReserve is left, everything is dropped.
constexpr std::size_t kCodeSize = std::size_t{32} << 20;
constexpr std::size_t kCodeReserve = std::size_t{256} << 10;
// Dropped runs kept (their links may still be named) before everything goes.
constexpr std::size_t kDeadRuns = 20000;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A table of pages: the page (address bits 12-31) of each entry, and what
// added to an address of that page gives its host byte.  A store page whose
// code the core keeps is entered with no page, so that every store there
// takes the slow path.
struct DataTable {
  std::array<std::uint32_t, kDataEntries> page;
  std::array<std::uintptr_t, kDataEntries> add;
  std::array<std::uint8_t, kDataEntries> code;  // the entry's page holds kept code
  DataTable() { Clear(); }
  void Clear() {
    page.fill(kNone);
    add.fill(0);
    code.fill(0);
  }
  void Drop(std::uint32_t index) {
    page[index] = kNone;
    code[index] = 0;
  }
};

// Each load and store instruction translated has a slot of its own with
// the page of its last access (plus 1; 0 = none) and that page's addend, so
// that its fast path loads the addend without waiting for the address.
struct AccessSlot {
  std::uint32_t tag;
  std::uint32_t spare;
  std::uintptr_t add;
};
static_assert(sizeof(AccessSlot) == 16);
constexpr std::uint32_t kSlots = 32768;

struct Run;

struct JumpEntry {
  std::uint32_t pc = kNone;
  std::uint32_t count = 0;
  const std::uint8_t* code = nullptr;  // empty entries lead to the lookup exit
  Run* run = nullptr;
  std::uint64_t spare = 0;
};
static_assert(sizeof(JumpEntry) == 32);
constexpr int kJumpShift = 5;

// An exit of a run to a direct target: a jmp whose rel32 field leads to the
// exit stub until the target is translated, then to the target itself.
struct Link {
  Run* owner = nullptr;
  std::uint8_t* field = nullptr;  // the rel32 of the jmp
  const std::uint8_t* stub = nullptr;
};

struct Context {
  DataTable loads;
  DataTable stores;
  std::array<JumpEntry, kJumpEntries> jumps{};
  Link* link = nullptr;    // the link of the last exit (null: none)
  std::uint32_t stop = 0;  // the last exit stopped before what translated code cannot do
  std::uint32_t drops = 0;  // translations dropped (counts up)
  // The bus ring lent for a recorded entry.
  BusCycleRecord* recordNext = nullptr;
  std::int64_t recordCursor = 0;
  std::int64_t recordPeriod = 0;
  // Left as the zeroed pages give them (all empty) until used.
  std::array<AccessSlot, kSlots> slots;
};

// The context in pages of its own (its slots stay untouched until used).
struct ContextPages {
  Context* context = nullptr;
  ContextPages() {
    void* p = mmap(nullptr, sizeof(Context), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) context = new (p) Context;
  }
  ~ContextPages() {
    if (!context) return;
    context->~Context();
    munmap(context, sizeof(Context));
  }
  ContextPages(const ContextPages&) = delete;
  ContextPages& operator=(const ContextPages&) = delete;
};

struct Run {
  std::uint32_t pc = 0;
  std::uint32_t count = 0;  // instructions; 0: the instruction at pc is not translated
  const std::uint8_t* code = nullptr;
  std::uint32_t size = 0;
  bool live = true;
  std::array<Link, 2> links{};
  // The code of its first k instructions alone, for a budget that ends
  // inside it (made when first needed).
  std::array<const std::uint8_t*, kMaxRun> partial{};
  std::vector<Link*> incoming;  // links patched to jump here
};

struct BreakRange {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t types;
  bool operator==(const BreakRange&) const = default;
};

// The runs that cover words of one 4 KB page.
struct CodePage {
  std::bitset<kPageSize / 4> words;
  std::vector<Run*> runs;
};

using EnterFn = std::uint32_t (*)(std::uint32_t* registers, Context* context, std::uint32_t left,
                                  const std::uint8_t* code);

struct Translator {
  std::uint8_t* buffer = nullptr;  // kCodeSize bytes, read, write and execute
  std::size_t used = 0;
  EnterFn enter = nullptr;
  const std::uint8_t* exitCommon = nullptr;
  const std::uint8_t* exitLookup = nullptr;  // indirect target not in the table
  std::unique_ptr<ContextPages> pages_;
  Context* context = nullptr;
  std::uint32_t slotsUsed = 0;
  std::vector<std::unique_ptr<Run>> runs;
  std::size_t dead = 0;
  std::unordered_map<std::uint32_t, Run*> byPc;
  std::unordered_map<std::uint32_t, CodePage> pages;
  // What the translations and tables were made for.
  bool prepared = false;
  std::uint32_t generation = kNone;
  bool little = true;
  std::uint32_t options = kNone;
  std::uint32_t channelLow = kNone;
  std::uint32_t channelHigh = 0;
  std::vector<BreakRange> breakpoints;
  bool programBreakpoints = false;
  bool dataBreakpoints = false;
  std::uint32_t programLow = kNone;
  std::uint32_t programHigh = 0;
  bool recording = false;  // the translations append bus cycles
  SimXlateStats stats;
};
Translator x;

void ReleaseBuffer() {
  if (x.buffer) munmap(x.buffer, kCodeSize);
}

void TranslatorReset() {
  ReleaseBuffer();
  x.buffer = nullptr;
  x = Translator{};
}
KvnResetRegistration g_simXlateReset(TranslatorReset);

// ---- Breakpoints and data pages -----------------------------------------------------------------------

bool NearBreakpoint(std::uint32_t first, std::uint32_t last, std::uint32_t types) {
  for (const BreakRange& r : x.breakpoints)
    if ((r.types & types) && r.first <= last && r.last >= first) return true;
  return false;
}

bool OnProgramBreakpoint(std::uint32_t address) {
  return x.programBreakpoints && address >= x.programLow && address <= x.programHigh &&
         NearBreakpoint(address, address, kBpProgram);
}

void ClearSlots() {
  if (x.slotsUsed) std::memset(x.context->slots.data(), 0, x.slotsUsed * sizeof(AccessSlot));
}

void ForgetDataPages() {
  if (!x.context) return;
  x.context->loads.Clear();
  x.context->stores.Clear();
  ClearSlots();
}

// Enters the 4 KB page of an address (bit 31 and all) into the load or
// store table when every access of that kind has no effect besides its
// bytes; false when it cannot be entered.
bool EnterPage(std::uint32_t address, bool store) {
  const std::uint32_t first = address & ~(kPageSize - 1);
  const std::uint32_t last = first + (kPageSize - 1);
  const std::uint32_t bus = first & 0x7FFFFFFFu;
  if (x.dataBreakpoints && NearBreakpoint(first, last, store ? kBpWrite : kBpRead)) return false;
  if (!store && bus <= x.channelHigh && bus + (kPageSize - 1) >= x.channelLow) return false;
  std::uint8_t* bytes = SIMUL_PlainRamPage(bus);
  if (!bytes) return false;
  DataTable& t = store ? x.context->stores : x.context->loads;
  const std::uint32_t index = (address >> kPageBits) & (kDataEntries - 1);
  const bool code = store && SIMCORE_KeepsCode(bus);
  t.page[index] = code ? kNone : address >> kPageBits;
  t.code[index] = code ? 1 : 0;
  t.add[index] = reinterpret_cast<std::uintptr_t>(bytes + (bus & ((1u << kSimulPageBits) - 1))) - first;
  return true;
}

// Called by translated code (System V calls; the context in rdi).
// The slow paths of a load and of a store: 0 when the access is left to the
// core, 1 when it can now go through the table; stores into kept code are
// done here (2), 3 when that dropped translations (the run ends after the
// store).
bool StoreIntoCode(Context* context, std::uint32_t address, std::uint32_t value, std::uint32_t size);
void FillSlot(Context* context, const DataTable& t, std::uint32_t address, std::uint32_t slot) {
  AccessSlot& a = context->slots[slot];
  a.tag = (address >> kPageBits) + 1;
  a.add = t.add[(address >> kPageBits) & (kDataEntries - 1)];
}
int LoadMiss(Context* context, std::uint32_t address, std::uint32_t slot) {
  if (!EnterPage(address, false)) return 0;
  FillSlot(context, context->loads, address, slot);
  return 1;
}
int StoreMiss(Context* context, std::uint32_t address, std::uint32_t value, std::uint32_t size, std::uint32_t slot) {
  if (!EnterPage(address, true)) return 0;
  if (!context->stores.code[(address >> kPageBits) & (kDataEntries - 1)]) {
    FillSlot(context, context->stores, address, slot);
    return 1;
  }
  return StoreIntoCode(context, address, value, size) ? 3 : 2;
}

// A store into a page with kept code: the bytes, then the core forgets what
// it decoded there and the translations under it go.  True when
// translations were dropped.
bool StoreIntoCode(Context* context, std::uint32_t address, std::uint32_t value, std::uint32_t size) {
  const std::uint32_t index = (address >> kPageBits) & (kDataEntries - 1);
  std::uint8_t* p = reinterpret_cast<std::uint8_t*>(context->stores.add[index] + (address & ~(kPageSize - 1))) +
                    (address & (kPageSize - 1));
  StoreUnit(p, size, value, x.little);
  const std::uint32_t drops = context->drops;
  SIMCORE_ForgetCode(address & 0x7FFFFFFFu, static_cast<int>(size));
  return context->drops != drops;
}

// ---- Decoding -------------------------------------------------------------------------------------------

enum class Class : std::uint8_t { Refused, Plain, Transfer };

// What the translator makes of an instruction word: not translated, one
// that goes on to the next, or a control transfer that ends the run.
Class Classify(std::uint32_t word) {
  const bool multiplier = (x.options & kNiosOptionMultiplier) != 0;
  const bool divider = (x.options & kNiosOptionDivider) != 0;
  switch (word & 63) {
    case 0x00: case 0x01: case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x36:
      return Class::Transfer;
    case 0x03: case 0x23: case 0x04: case 0x05: case 0x25: case 0x07: case 0x27: case 0x08: case 0x0B: case 0x2B:
    case 0x0C: case 0x0D: case 0x2D: case 0x0F: case 0x2F: case 0x10: case 0x13: case 0x1B: case 0x33: case 0x3B:
    case 0x14: case 0x15: case 0x35: case 0x17: case 0x37: case 0x18: case 0x1C: case 0x20: case 0x28: case 0x2C:
    case 0x30: case 0x34: case 0x3C:
      return Class::Plain;
    case 0x24: return multiplier ? Class::Plain : Class::Refused;
    case 0x3A:
      switch ((word >> 11) & 63) {
        case 0x05: case 0x0D: case 0x1D: return Class::Transfer;
        case 0x02: case 0x03: case 0x04: case 0x06: case 0x08: case 0x0B: case 0x0C: case 0x0E: case 0x10: case 0x12:
        case 0x13: case 0x16: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x1E: case 0x20: case 0x28: case 0x29:
        case 0x30: case 0x31: case 0x36: case 0x39: case 0x3A: case 0x3B:
          return Class::Plain;
        case 0x07: case 0x17: case 0x1F: case 0x27: return multiplier ? Class::Plain : Class::Refused;
        case 0x24: case 0x25: return divider ? Class::Plain : Class::Refused;
        default: return Class::Refused;  // eret, bret, rdctl, wrctl, trap, break, what is not supported
      }
    default: return Class::Refused;  // custom, rdprs and what is not supported
  }
}

// Whether an instruction word is a load or a store.
bool IsAccess(std::uint32_t word) {
  switch (word & 63) {
    case 0x03: case 0x23: case 0x05: case 0x25: case 0x07: case 0x27: case 0x0B: case 0x2B: case 0x0D: case 0x2D:
    case 0x0F: case 0x2F: case 0x15: case 0x35: case 0x17: case 0x37:
      return true;
    default: return false;
  }
}

std::uint32_t ReadWord(std::uint32_t address) {
  const std::uint8_t* page = SIMUL_PlainRamPage(address);
  const std::uint8_t* p = page + (address & ((1u << kSimulPageBits) - 1));
  return x.little ? LoadU32LE(p) : LoadU32BE(p);
}

// ---- The emitter ---------------------------------------------------------------------------------------

using namespace Xbyak::util;

constexpr int kPcOffset = 4 * kNiosRegPc;
constexpr int kSlotsOffset = static_cast<int>(offsetof(Context, slots));
constexpr int kJumpsOffset = static_cast<int>(offsetof(Context, jumps));
constexpr int kLinkOffset = static_cast<int>(offsetof(Context, link));
constexpr int kStopOffset = static_cast<int>(offsetof(Context, stop));
constexpr int kRecordNextOffset = static_cast<int>(offsetof(Context, recordNext));
constexpr int kRecordCursorOffset = static_cast<int>(offsetof(Context, recordCursor));
constexpr int kRecordPeriodOffset = static_cast<int>(offsetof(Context, recordPeriod));

std::int32_t S32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t Sext16(std::uint32_t word) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>((word >> 6) & 0xFFFF)));
}

// The entry and the common exit, at the start of the buffer.
class Trampoline : public Xbyak::CodeGenerator {
 public:
  Trampoline(std::size_t size, void* at) : Xbyak::CodeGenerator(size, at) {
    // rdi registers, rsi context, edx left, rcx code.  Five pushes keep
    // the stack 16-byte aligned for the helpers that translated code calls.
    push(rbx);
    push(r12);
    push(r13);
    push(r14);
    push(r15);
    mov(rbx, rdi);
    mov(r12, rsi);
    mov(r13d, edx);
    mov(r14, qword[rsi + kRecordNextOffset]);
    mov(r15, qword[rsi + kRecordCursorOffset]);
    jmp(rcx);
    exitCommon = getCurr();
    mov(qword[r12 + kRecordNextOffset], r14);
    mov(qword[r12 + kRecordCursorOffset], r15);
    mov(eax, r13d);
    pop(r15);
    pop(r14);
    pop(r13);
    pop(r12);
    pop(rbx);
    ret();
    exitLookup = getCurr();
    jmp(exitCommon, T_NEAR);
  }
  const std::uint8_t* exitCommon = nullptr;
  const std::uint8_t* exitLookup = nullptr;
};

class RunEmitter : public Xbyak::CodeGenerator {
 public:
  // The run's code, or with partial, that of its first n instructions
  // alone, which leaves after them.
  RunEmitter(std::size_t size, void* at, Run& run, std::uint32_t n, bool partial)
      : Xbyak::CodeGenerator(size, at), run_(run), n_(n), partial_(partial) {}

  void Emit() {
    const std::uint32_t n = n_;
    Xbyak::Label& budget = NewLabel();
    // The run's length off the budget; when it does not fit, leave with
    // nothing done.
    sub(r13d, n);
    jb(budget, T_NEAR);
    Later([this, &budget, n] {
      L(budget);
      add(r13d, n);
      mov(dword[rbx + kPcOffset], run_.pc);
      mov(dword[r12 + kStopOffset], 1);
      jmp(static_cast<const void*>(x.exitCommon), T_NEAR);
    });
    bool ended = false;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t pc = run_.pc + 4 * k;
      ended = Instruction(k, pc, ReadWord(pc));
    }
    if (partial_) {
      mov(dword[rbx + kPcOffset], run_.pc + 4 * n);
      jmp(static_cast<const void*>(x.exitCommon), T_NEAR);
    } else if (!ended) {
      EmitLink(0, run_.pc + 4 * n);
    }
    // What runs later may add more of it: each piece is taken out first.
    for (std::size_t i = 0; i < later_.size(); ++i) {
      const std::function<void()> piece = std::move(later_[i]);
      piece();
    }
  }

 private:
  Xbyak::Label& NewLabel() { return labels_.emplace_back(); }
  void Later(std::function<void()> f) { later_.push_back(std::move(f)); }

  Xbyak::Address Guest(int n) { return dword[rbx + 4 * n]; }
  void LoadGuest(const Xbyak::Reg32& r, int n) {
    if (n == 0) xor_(r, r);
    else mov(r, Guest(n));
  }
  void StoreGuest(int n, const Xbyak::Reg32& r) {
    if (n != 0) mov(Guest(n), r);
  }

  // The fetch record of the instruction at pc: the time one cycle on, then
  // its address, word, access word and port record in one store of a
  // constant kept after the run's code (xmm0 is taken).
  void RecordFetch(std::uint32_t pc, std::uint32_t word) {
    if (!x.recording) return;
    Xbyak::Label& fields = NewLabel();
    add(r15, qword[r12 + kRecordPeriodOffset]);
    mov(qword[r14], r15);
    movups(xmm0, ptr[rip + fields]);
    movups(ptr[r14 + 8], xmm0);
    add(r14, static_cast<std::uint32_t>(sizeof(BusCycleRecord)));
    Later([this, &fields, pc, word] {
      L(fields);
      dq(std::uint64_t{word} << 32 | pc);
      dq(std::uint64_t{0xFFFFFFFFu} << 32 | SIMUL_AccessWord(kSimulCycleFetch, 4));
    });
  }

  // The fetch record of a load or store, then that of its data cycle of
  // size bytes at the address in eax with the value in r10d (ecx, edx, r11
  // and xmm0 are taken).
  void RecordAccess(std::uint32_t pc, std::uint32_t word, std::uint32_t size, std::uint32_t cycle) {
    if (!x.recording) return;
    RecordFetch(pc, word);
    mov(qword[r14], r15);
    switch (size) {
      case 1: movzx(edx, r10b); break;
      case 2: movzx(edx, r10w); break;
      default: mov(edx, r10d); break;
    }
    shl(rdx, 32);
    mov(ecx, eax);
    and_(ecx, 0x7FFFFFFFu);
    or_(rcx, rdx);
    mov(qword[r14 + 8], rcx);
    mov(r11, std::uint64_t{0xFFFFFFFFu} << 32 | SIMUL_AccessWord(cycle, static_cast<int>(size)));
    mov(qword[r14 + 16], r11);
    add(r14, static_cast<std::uint32_t>(sizeof(BusCycleRecord)));
  }

  // Leaves before instruction k (it is left to the core).
  void ExitBefore(std::uint32_t k) {
    mov(dword[rbx + kPcOffset], run_.pc + 4 * k);
    add(r13d, n_ - k);
    mov(dword[r12 + kStopOffset], 1);
    jmp(static_cast<const void*>(x.exitCommon), T_NEAR);
  }

  // The direct exit to target through link i.
  void EmitLink(int i, std::uint32_t target) {
    Xbyak::Label& stub = NewLabel();
    jmp(stub, T_NEAR);
    Link& link = run_.links[static_cast<std::size_t>(i)];
    link.owner = &run_;
    link.field = const_cast<std::uint8_t*>(getCurr()) - 4;
    Later([this, &stub, &link, target] {
      L(stub);
      link.stub = getCurr();
      mov(dword[rbx + kPcOffset], target);
      mov(rax, reinterpret_cast<std::uint64_t>(&link));
      mov(qword[r12 + kLinkOffset], rax);
      jmp(static_cast<const void*>(x.exitCommon), T_NEAR);
    });
  }

  // The indirect exit to the address in eax.
  void EmitIndirect() {
    mov(dword[rbx + kPcOffset], eax);
    mov(ecx, eax);
    shr(ecx, 2);
    and_(ecx, kJumpEntries - 1);
    shl(ecx, kJumpShift);
    cmp(dword[r12 + rcx + kJumpsOffset], eax);
    jne(static_cast<const void*>(x.exitLookup));
    jmp(qword[r12 + rcx + (kJumpsOffset + 8)]);
  }

  // eax = register a + immediate.
  void Address(int a, std::uint32_t imm) {
    LoadGuest(eax, a);
    if (imm != 0) add(eax, imm);
  }

  // The page of the address in eax checked against the access's slot: r9 =
  // what added to the address gives its host byte.  Jumps to before when
  // the access of size bytes crosses its page, to miss when the slot holds
  // another page.
  void Lookup(std::uint32_t size, std::uint32_t slot, Xbyak::Label& miss, std::uint32_t k) {
    Xbyak::Label& before = NewLabel();
    const int at = kSlotsOffset + static_cast<int>(slot * sizeof(AccessSlot));
    mov(r9, qword[r12 + (at + 8)]);
    mov(edx, eax);
    shr(edx, kPageBits);
    add(edx, 1);
    cmp(edx, dword[r12 + at]);
    jne(miss, T_NEAR);
    if (size > 1) {
      mov(ecx, eax);
      and_(ecx, kPageSize - 1);
      cmp(ecx, kPageSize - size);
      ja(before, T_NEAR);
    }
    Later([this, &before, k] {
      L(before);
      ExitBefore(k);
    });
  }

  std::uint32_t NewSlot() { return x.slotsUsed++; }

  void LoadMissPath(Xbyak::Label& miss, Xbyak::Label& retry, std::uint32_t slot, std::uint32_t k) {
    Later([this, &miss, &retry, slot, k] {
      L(miss);
      mov(rdi, r12);
      mov(esi, eax);
      mov(edx, slot);
      mov(rax, reinterpret_cast<std::uint64_t>(&LoadMiss));
      call(rax);
      test(eax, eax);
      jnz(retry, T_NEAR);
      ExitBefore(k);
    });
  }

  // The slow path of the store of register b: into the table and again, or
  // done by StoreMiss into kept code (the run goes on, or leaves after the
  // store when translations went, maybe this one), or left to the core.
  void StoreMissPath(Xbyak::Label& miss, Xbyak::Label& retry, Xbyak::Label& done, std::uint32_t insn,
                     std::uint32_t size, std::uint32_t slot, std::uint32_t k) {
    const int a = static_cast<int>(insn >> 27);
    const int b = static_cast<int>((insn >> 22) & 31);
    Later([this, &miss, &retry, &done, a, b, insn, size, slot, k] {
      Xbyak::Label& left = NewLabel();
      L(miss);
      mov(rdi, r12);
      mov(esi, eax);
      LoadGuest(edx, b);
      mov(ecx, size);
      mov(r8d, slot);
      mov(rax, reinterpret_cast<std::uint64_t>(&StoreMiss));
      call(rax);
      cmp(eax, 1);
      je(retry, T_NEAR);
      jb(left, T_NEAR);
      if (x.recording) {
        // Done by StoreMiss: its records from the registers it took.
        mov(esi, eax);
        Address(a, Sext16(insn));
        LoadGuest(r10d, b);
        RecordAccess(run_.pc + 4 * k, insn, size, kSimulCycleWrite);
        mov(eax, esi);
      }
      cmp(eax, 2);
      je(done, T_NEAR);
      mov(dword[rbx + kPcOffset], run_.pc + 4 * k + 4);
      if (n_ - k - 1 != 0) add(r13d, n_ - k - 1);
      jmp(static_cast<const void*>(x.exitCommon), T_NEAR);
      L(left);
      ExitBefore(k);
    });
  }

  void EmitLoad(std::uint32_t k, std::uint32_t insn, std::uint32_t size, bool sign) {
    const int a = static_cast<int>(insn >> 27);
    const int b = static_cast<int>((insn >> 22) & 31);
    Xbyak::Label& retry = NewLabel();
    Xbyak::Label& miss = NewLabel();
    const std::uint32_t slot = NewSlot();
    L(retry);
    Address(a, Sext16(insn));
    Lookup(size, slot, miss, k);
    switch (size) {
      case 1:
        if (sign) movsx(r10d, byte[r9 + rax]);
        else movzx(r10d, byte[r9 + rax]);
        break;
      case 2:
        if (x.little) {
          if (sign) movsx(r10d, word[r9 + rax]);
          else movzx(r10d, word[r9 + rax]);
        } else {
          movzx(r10d, word[r9 + rax]);
          rol(r10w, 8);
          if (sign) movsx(r10d, r10w);
        }
        break;
      default:
        mov(r10d, dword[r9 + rax]);
        if (!x.little) bswap(r10d);
        break;
    }
    StoreGuest(b, r10d);
    RecordAccess(run_.pc + 4 * k, insn, size, kSimulCycleRead);
    LoadMissPath(miss, retry, slot, k);
  }

  void EmitStore(std::uint32_t k, std::uint32_t insn, std::uint32_t size) {
    const int a = static_cast<int>(insn >> 27);
    const int b = static_cast<int>((insn >> 22) & 31);
    Xbyak::Label& retry = NewLabel();
    Xbyak::Label& miss = NewLabel();
    Xbyak::Label& done = NewLabel();
    const std::uint32_t slot = NewSlot();
    L(retry);
    Address(a, Sext16(insn));
    Lookup(size, slot, miss, k);
    LoadGuest(r10d, b);
    RecordAccess(run_.pc + 4 * k, insn, size, kSimulCycleWrite);
    switch (size) {
      case 1: mov(byte[r9 + rax], r10b); break;
      case 2:
        if (!x.little) rol(r10w, 8);
        mov(word[r9 + rax], r10w);
        break;
      default:
        if (!x.little) bswap(r10d);
        mov(dword[r9 + rax], r10d);
        break;
    }
    L(done);
    StoreMissPath(miss, retry, done, insn, size, slot, k);
  }

  // d = f(a, immediate) through eax.
  template <typename Op>
  void Immediate(int a, int d, Op op) {
    if (d == 0) return;
    LoadGuest(eax, a);
    op();
    StoreGuest(d, eax);
  }

  // d = (a compared with the operand) through a setcc.
  void Compare(int a, int d, const std::function<void()>& cmpOp, void (Xbyak::CodeGenerator::*set)(const Xbyak::Operand&)) {
    if (d == 0) return;
    xor_(ecx, ecx);
    LoadGuest(eax, a);
    cmpOp();
    (this->*set)(cl);
    StoreGuest(d, ecx);
  }

  // The operand of register b as the second source of an x86 operation.
  template <typename F>
  void WithB(int b, F op) {
    if (b == 0) {
      xor_(edx, edx);
      op(edx);
    } else {
      op(Guest(b));
    }
  }

  void Branch(std::uint32_t pc, std::uint32_t word,
              void (Xbyak::CodeGenerator::*jcc)(const Xbyak::Label&, Xbyak::CodeGenerator::LabelType)) {
    const int a = static_cast<int>(word >> 27);
    const int b = static_cast<int>((word >> 22) & 31);
    Xbyak::Label& taken = NewLabel();
    LoadGuest(eax, a);
    WithB(b, [this](const Xbyak::Operand& o) { cmp(eax, o); });
    (this->*jcc)(taken, T_NEAR);
    EmitLink(0, pc + 4);
    L(taken);
    EmitLink(1, pc + 4 + Sext16(word));
  }

  // Emits instruction k; true when it ended the run.
  bool Instruction(std::uint32_t k, std::uint32_t pc, std::uint32_t word) {
    const int a = static_cast<int>(word >> 27);
    const int b = static_cast<int>((word >> 22) & 31);
    const std::uint32_t imm16 = (word >> 6) & 0xFFFF;
    const std::uint32_t sext = Sext16(word);
    const std::uint32_t next = pc + 4;
    const std::uint32_t jTarget = (next & 0xF0000000u) | ((word >> 6) << 2);
    using G = Xbyak::CodeGenerator;
    // A load or store offers its fetch with its data cycle.
    if (!IsAccess(word)) RecordFetch(pc, word);
    switch (word & 63) {
      case 0x00:  // call
        mov(Guest(kNiosRegRa), next);
        EmitLink(0, jTarget);
        return true;
      case 0x01: EmitLink(0, jTarget); return true;  // jmpi
      case 0x03: case 0x23: EmitLoad(k, word, 1, false); return false;
      case 0x04:  // addi
        if (b == 0) return false;
        if (a == 0) mov(Guest(b), sext);
        else if (a == b) { if (sext) add(Guest(b), sext); }
        else Immediate(a, b, [&] { add(eax, sext); });
        return false;
      case 0x05: case 0x25: EmitStore(k, word, 1); return false;
      case 0x06: EmitLink(0, next + sext); return true;  // br
      case 0x07: case 0x27: EmitLoad(k, word, 1, true); return false;
      case 0x08: Compare(a, b, [&] { cmp(eax, S32(sext)); }, &G::setge); return false;
      case 0x0B: case 0x2B: EmitLoad(k, word, 2, false); return false;
      case 0x0C: Immediate(a, b, [&] { and_(eax, imm16); }); return false;
      case 0x0D: case 0x2D: EmitStore(k, word, 2); return false;
      case 0x0E: Branch(pc, word, &G::jge); return true;
      case 0x0F: case 0x2F: EmitLoad(k, word, 2, true); return false;
      case 0x10: Compare(a, b, [&] { cmp(eax, S32(sext)); }, &G::setl); return false;
      case 0x13: case 0x1B: case 0x33: case 0x3B: return false;  // initda, flushda, initd, flushd
      case 0x14: Immediate(a, b, [&] { or_(eax, imm16); }); return false;
      case 0x15: case 0x35: EmitStore(k, word, 4); return false;
      case 0x16: Branch(pc, word, &G::jl); return true;
      case 0x17: case 0x37: EmitLoad(k, word, 4, false); return false;
      case 0x18: Compare(a, b, [&] { cmp(eax, S32(sext)); }, &G::setne); return false;
      case 0x1C: Immediate(a, b, [&] { xor_(eax, imm16); }); return false;
      case 0x1E: Branch(pc, word, &G::jne); return true;
      case 0x20: Compare(a, b, [&] { cmp(eax, S32(sext)); }, &G::sete); return false;
      case 0x24: Immediate(a, b, [&] { imul(eax, eax, S32(sext)); }); return false;
      case 0x26: Branch(pc, word, &G::je); return true;
      case 0x28: Compare(a, b, [&] { cmp(eax, imm16); }, &G::setae); return false;
      case 0x2C: Immediate(a, b, [&] { and_(eax, imm16 << 16); }); return false;
      case 0x2E: Branch(pc, word, &G::jae); return true;
      case 0x30: Compare(a, b, [&] { cmp(eax, imm16); }, &G::setb); return false;
      case 0x34: Immediate(a, b, [&] { or_(eax, imm16 << 16); }); return false;
      case 0x36: Branch(pc, word, &G::jb); return true;
      case 0x3C: Immediate(a, b, [&] { xor_(eax, imm16 << 16); }); return false;
      case 0x3A: return RType(pc, word);
      default: return false;  // not reached: Classify refuses it
    }
  }

  bool RType(std::uint32_t pc, std::uint32_t word) {
    const int a = static_cast<int>(word >> 27);
    const int b = static_cast<int>((word >> 22) & 31);
    const int c = static_cast<int>((word >> 17) & 31);
    const int imm5 = static_cast<int>((word >> 6) & 31);
    using G = Xbyak::CodeGenerator;
    const auto binary = [&](auto op) {
      if (c == 0) return;
      LoadGuest(eax, a);
      WithB(b, op);
      StoreGuest(c, eax);
    };
    const auto shiftBy = [&](auto op) {
      if (c == 0) return;
      LoadGuest(ecx, b);
      LoadGuest(eax, a);
      op();
      StoreGuest(c, eax);
    };
    const auto shiftImm = [&](auto op) {
      if (c == 0) return;
      LoadGuest(eax, a);
      if (imm5 != 0) op();
      StoreGuest(c, eax);
    };
    const auto compare = [&](void (G::*set)(const Xbyak::Operand&)) {
      Compare(a, c, [&] { WithB(b, [this](const Xbyak::Operand& o) { cmp(eax, o); }); }, set);
    };
    const auto high = [&](bool signedA, bool signedB) {
      if (c == 0) return;
      LoadGuest(eax, a);
      if (signedA) movsxd(rax, eax);
      LoadGuest(ecx, b);
      if (signedB) movsxd(rcx, ecx);
      imul(rax, rcx);
      shr(rax, 32);
      StoreGuest(c, eax);
    };
    switch ((word >> 11) & 63) {
      case 0x02: shiftImm([&] { rol(eax, imm5); }); return false;
      case 0x03: shiftBy([&] { rol(eax, cl); }); return false;
      case 0x04: case 0x0C: case 0x29: case 0x36: return false;  // flushp, flushi, initi, sync
      case 0x05: LoadGuest(eax, kNiosRegRa); EmitIndirect(); return true;  // ret
      case 0x06:
        binary([this](const Xbyak::Operand& o) { or_(eax, o); });
        if (c != 0) not_(Guest(c));
        return false;
      case 0x07: high(false, false); return false;  // mulxuu
      case 0x08: compare(&G::setge); return false;
      case 0x0B: shiftBy([&] { ror(eax, cl); }); return false;
      case 0x0D: LoadGuest(eax, a); EmitIndirect(); return true;  // jmp
      case 0x0E: binary([this](const Xbyak::Operand& o) { and_(eax, o); }); return false;
      case 0x10: compare(&G::setl); return false;
      case 0x12: shiftImm([&] { shl(eax, imm5); }); return false;
      case 0x13: shiftBy([&] { shl(eax, cl); }); return false;
      case 0x16: binary([this](const Xbyak::Operand& o) { or_(eax, o); }); return false;
      case 0x17: high(true, false); return false;  // mulxsu
      case 0x18: compare(&G::setne); return false;
      case 0x1A: shiftImm([&] { shr(eax, imm5); }); return false;
      case 0x1B: shiftBy([&] { shr(eax, cl); }); return false;
      case 0x1C:  // nextpc
        if (c != 0) mov(Guest(c), pc + 4);
        return false;
      case 0x1D:  // callr: the target is read before ra is written
        LoadGuest(eax, a);
        mov(Guest(kNiosRegRa), pc + 4);
        EmitIndirect();
        return true;
      case 0x1E: binary([this](const Xbyak::Operand& o) { xor_(eax, o); }); return false;
      case 0x1F: high(true, true); return false;  // mulxss
      case 0x20: compare(&G::sete); return false;
      case 0x24: Divide(a, b, c, false); return false;
      case 0x25: Divide(a, b, c, true); return false;
      case 0x27:  // mul
        if (c == 0) return false;
        LoadGuest(eax, a);
        LoadGuest(ecx, b);
        imul(eax, ecx);
        StoreGuest(c, eax);
        return false;
      case 0x28: compare(&G::setae); return false;
      case 0x30: compare(&G::setb); return false;
      case 0x31: binary([this](const Xbyak::Operand& o) { add(eax, o); }); return false;
      case 0x39: binary([this](const Xbyak::Operand& o) { sub(eax, o); }); return false;
      case 0x3A: shiftImm([&] { sar(eax, imm5); }); return false;
      case 0x3B: shiftBy([&] { sar(eax, cl); }); return false;
      default: return false;  // not reached: Classify refuses it
    }
  }

  // 0 for a division by 0; the most negative number divided by -1 gives
  // itself.
  void Divide(int a, int b, int c, bool sign) {
    if (c == 0) return;
    Xbyak::Label zero, done;
    LoadGuest(ecx, b);
    LoadGuest(eax, a);
    test(ecx, ecx);
    jz(zero, T_NEAR);
    if (sign) {
      Xbyak::Label divide;
      cmp(ecx, -1);
      jne(divide, T_NEAR);
      cmp(eax, 0x80000000u);
      je(done, T_NEAR);
      L(divide);
      cdq();
      idiv(ecx);
    } else {
      xor_(edx, edx);
      div(ecx);
    }
    jmp(done, T_NEAR);
    L(zero);
    xor_(eax, eax);
    L(done);
    StoreGuest(c, eax);
  }

  Run& run_;
  std::uint32_t n_;
  bool partial_;
  std::deque<Xbyak::Label> labels_;
  std::vector<std::function<void()>> later_;
};

// ---- Runs ----------------------------------------------------------------------------------------------

// An entry that matches no translated run leads to the lookup exit.
JumpEntry EmptyJump() { return JumpEntry{kNone, 0, x.exitLookup, nullptr, 0}; }

void ClearJumps() { x.context->jumps.fill(EmptyJump()); }

bool MakeBuffer() {
  if (x.buffer) return true;
  void* p = mmap(nullptr, kCodeSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  x.buffer = static_cast<std::uint8_t*>(p);
  Trampoline t(4096, x.buffer);
  x.enter = reinterpret_cast<EnterFn>(x.buffer);
  x.exitCommon = t.exitCommon;
  x.exitLookup = t.exitLookup;
  x.used = (t.getSize() + 63) & ~std::size_t{63};
  x.pages_ = std::make_unique<ContextPages>();
  x.context = x.pages_->context;
  if (!x.context) return false;
  ClearJumps();
  return true;
}


// Everything goes: runs, links, the code, the lookup table.
void Flush() {
  if (!x.buffer) return;
  x.runs.clear();
  x.byPc.clear();
  x.pages.clear();
  x.dead = 0;
  x.used = 4096;
  ClearSlots();
  x.slotsUsed = 0;
  ClearJumps();
  x.context->link = nullptr;
  ++x.context->drops;
  ++x.stats.flushes;
}

JumpEntry& JumpSlot(std::uint32_t pc) { return x.context->jumps[(pc >> 2) & (kJumpEntries - 1)]; }

void Drop(Run& run) {
  if (!run.live) return;
  run.live = false;
  ++x.dead;
  ++x.stats.dropped;
  ++x.context->drops;
  const auto it = x.byPc.find(run.pc);
  if (it != x.byPc.end() && it->second == &run) x.byPc.erase(it);
  JumpEntry& e = JumpSlot(run.pc);
  if (e.pc == run.pc) e = EmptyJump();
  // The links into it lead to their exits again.
  for (Link* link : run.incoming) {
    const auto rel = static_cast<std::int32_t>(link->stub - (link->field + 4));
    std::memcpy(link->field, &rel, 4);
  }
  run.incoming.clear();
}

void Chain(Link& link, Run& target) {
  const auto rel = static_cast<std::int32_t>(target.code - (link.field + 4));
  std::memcpy(link.field, &rel, 4);
  target.incoming.push_back(&link);
  ++x.stats.chained;
}

// Translates the run at pc; null when the instruction at pc cannot be
// executed by translated code at all (not in plain RAM, a breakpoint).
Run* Translate(std::uint32_t pc) {
  if (!SIMCORE_KeepsCode(pc) && !SIMCORE_KeepCode(pc)) return nullptr;
  if (OnProgramBreakpoint(pc)) return nullptr;
  if (!MakeBuffer()) return nullptr;
  if (kCodeSize - x.used < kCodeReserve || x.dead > kDeadRuns || x.slotsUsed + kMaxRun > kSlots) Flush();
  // Its length: up to its control transfer, the next breakpoint, an
  // instruction not translated, the end of the 4 KB page or kMaxRun.
  std::uint32_t n = 0;
  for (; n < kMaxRun; ++n) {
    const std::uint32_t address = pc + 4 * n;
    if ((address >> kPageBits) != (pc >> kPageBits)) break;
    if (n > 0 && OnProgramBreakpoint(address)) break;
    const Class c = Classify(ReadWord(address));
    if (c == Class::Refused) break;
    if (c == Class::Transfer) {
      ++n;
      break;
    }
  }
  auto made = std::make_unique<Run>();
  Run& run = *made;
  run.pc = pc;
  run.count = n;
  if (n != 0) {
    RunEmitter e(kCodeSize - x.used, x.buffer + x.used, run, n, false);
    e.Emit();
    run.code = x.buffer + x.used;
    run.size = static_cast<std::uint32_t>(e.getSize());
    x.used += (e.getSize() + 15) & ~std::size_t{15};
    ++x.stats.translations;
  }
  x.runs.push_back(std::move(made));
  x.byPc[pc] = &run;
  CodePage& page = x.pages[pc >> kPageBits];
  page.runs.push_back(&run);
  for (std::uint32_t k = 0; k < std::max(n, 1u); ++k) page.words.set(((pc >> 2) + k) & (kPageSize / 4 - 1));
  // Stores into the page must now tell the core and the translator.
  SIMXLATE_CodePageKept(pc);
  return &run;
}

// The code of the first k instructions of a run; null when there is no
// room for it now.
const std::uint8_t* Partial(Run& run, std::uint32_t k) {
  if (k == 0) return nullptr;
  const std::uint8_t*& code = run.partial[k];
  if (code) return code;
  if (kCodeSize - x.used < kCodeReserve || x.slotsUsed + kMaxRun > kSlots) return nullptr;
  RunEmitter e(kCodeSize - x.used, x.buffer + x.used, run, k, true);
  e.Emit();
  code = x.buffer + x.used;
  x.used += (e.getSize() + 15) & ~std::size_t{15};
  return code;
}

Run* Find(std::uint32_t pc) {
  if (pc & 0x80000003u) return nullptr;
  const auto it = x.byPc.find(pc);
  Run* run = it != x.byPc.end() ? it->second : Translate(pc);
  if (run && run->count) {
    JumpEntry& e = JumpSlot(pc);
    e.pc = pc;
    e.count = run->count;
    e.code = run->code;
    e.run = run;
  }
  return run;
}

void ForgetWords(std::uint32_t pageNumber, std::uint32_t firstWord, std::uint32_t lastWord) {
  const auto it = x.pages.find(pageNumber);
  if (it == x.pages.end()) return;
  CodePage& page = it->second;
  bool any = false;
  for (std::uint32_t w = firstWord; w <= lastWord; ++w) any = any || page.words.test(w);
  if (!any) return;
  const std::uint32_t base = pageNumber << kPageBits;
  page.words.reset();
  std::vector<Run*> kept;
  for (Run* run : page.runs) {
    const std::uint32_t first = (run->pc - base) >> 2;
    const std::uint32_t last = first + std::max(run->count, 1u) - 1;
    if (run->live && first <= lastWord && last >= firstWord) Drop(*run);
    if (!run->live) continue;
    kept.push_back(run);
    for (std::uint32_t w = first; w <= last; ++w) page.words.set(w);
  }
  page.runs = std::move(kept);
}

void TakeBreakpoints() {
  const BreakpointTable& plan = EMU_OnchipPlan();
  std::vector<BreakRange> now;
  now.reserve(plan.sorted.size());
  for (const std::uint32_t slot : plan.sorted) {
    const BreakpointEntry& e = plan.entries[slot];
    now.push_back({e.start.offset, e.end.offset, e.types});
  }
  if (now == x.breakpoints) return;
  const auto program = [](const std::vector<BreakRange>& list) {
    std::vector<BreakRange> p;
    for (const BreakRange& r : list)
      if (r.types & kBpProgram) p.push_back(r);
    return p;
  };
  if (program(now) != program(x.breakpoints)) Flush();
  x.breakpoints = std::move(now);
  x.programBreakpoints = x.dataBreakpoints = false;
  x.programLow = kNone;
  x.programHigh = 0;
  for (const BreakRange& r : x.breakpoints) {
    if (r.types & kBpProgram) {
      x.programBreakpoints = true;
      x.programLow = std::min(x.programLow, r.first);
      x.programHigh = std::max(x.programHigh, r.last);
    }
    if (r.types & (kBpRead | kBpWrite)) x.dataBreakpoints = true;
  }
  ForgetDataPages();
}

}  // namespace

bool SIMXLATE_Available() { return true; }

void SIMXLATE_Prepare() {
  if (!MakeBuffer()) return;
  const std::uint32_t generation = SIMUL_MemoryGeneration();
  const bool little = EMU_IsLittleEndian() != 0;
  const std::uint32_t options = NIOSSIM_Globals().coreOptions;
  if (generation != x.generation || little != x.little || options != x.options) {
    Flush();
    ForgetDataPages();
  }
  x.generation = generation;
  x.little = little;
  x.options = options;
  std::uint32_t low = kNone, high = 0;
  SIMUL_HostChannelSpan(&low, &high);
  if (low != x.channelLow || high != x.channelHigh) ForgetDataPages();
  x.channelLow = low;
  x.channelHigh = high;
  TakeBreakpoints();
  x.prepared = true;
}

std::uint32_t SIMXLATE_Run(NiosSimState& s, std::uint32_t budget, SimulBusLease* record) {
  if (!x.prepared) return 0;
  if (x.recording != (record != nullptr)) {
    SIMXLATE_ForgetAll();
    x.recording = record != nullptr;
  }
  std::uint32_t left = budget;
  Context& context = *x.context;
  if (record) {
    context.recordNext = record->next;
    context.recordCursor = record->cursor;
    context.recordPeriod = record->period;
  }
  // The run at PC from the lookup table when it is there.
  const std::uint32_t pc = s.registers[kNiosRegPc];
  const JumpEntry& e = JumpSlot(pc);
  Run* run = e.pc == pc ? e.run : Find(pc);
  while (run && run->count != 0) {
    // A budget that ends inside the run takes the code of its first
    // instructions alone.
    const bool last = run->count > left;
    const std::uint8_t* code = last ? Partial(*run, left) : run->code;
    if (!code) break;
    context.link = nullptr;
    context.stop = 0;
    ++x.stats.entries;
    left = x.enter(s.registers, &context, left, code);
    if (last || context.stop || left == 0) break;
    Link* link = context.link;
    const std::uint64_t flushes = x.stats.flushes;
    Run* next = Find(s.registers[kNiosRegPc]);
    if (next && next->count != 0 && link && x.stats.flushes == flushes && link->owner->live) Chain(*link, *next);
    run = next;
  }
  if (record) {
    record->next = context.recordNext;
    record->cursor = context.recordCursor;
  }
  return budget - left;
}

void SIMXLATE_ForgetCode(std::uint32_t address, int width) {
  if (x.pages.empty()) return;
  const std::uint32_t last = address + static_cast<std::uint32_t>(std::max(width, 1)) - 1;
  for (std::uint32_t p = address >> kPageBits; p <= (last >> kPageBits); ++p) {
    const std::uint32_t first = p == (address >> kPageBits) ? (address & (kPageSize - 1)) >> 2 : 0;
    const std::uint32_t end = p == (last >> kPageBits) ? (last & (kPageSize - 1)) >> 2 : kPageSize / 4 - 1;
    ForgetWords(p, first, end);
  }
}

void SIMXLATE_ForgetAll() {
  Flush();
  ForgetDataPages();
}

void SIMXLATE_CodePageKept(std::uint32_t address) {
  if (!x.context) return;
  // Both halves of the address space reach the page.
  for (const std::uint32_t a : {address & 0x7FFFFFFFu, address | 0x80000000u}) {
    const std::uint32_t index = (a >> kPageBits) & (kDataEntries - 1);
    if (x.context->stores.page[index] == a >> kPageBits) x.context->stores.Drop(index);
  }
  // The slots of stores into the page (and of loads, which cannot tell).
  const std::uint32_t tag = ((address & 0x7FFFFFFFu) >> kPageBits) + 1;
  for (std::uint32_t i = 0; i < x.slotsUsed; ++i) {
    AccessSlot& a = x.context->slots[i];
    if (a.tag == tag || a.tag == (tag | 0x80000u)) a.tag = 0;
  }
}

SimXlateStats SIMXLATE_Stats() {
  SimXlateStats s = x.stats;
  s.blocks = static_cast<std::uint32_t>(x.byPc.size());
  return s;
}

bool SIMXLATE_IsTranslated(std::uint32_t address) {
  const auto it = x.byPc.find(address);
  return it != x.byPc.end() && it->second->count != 0;
}

const std::uint8_t* SIMXLATE_Code(std::uint32_t address, std::uint32_t* size) {
  const auto it = x.byPc.find(address);
  if (it == x.byPc.end() || it->second->count == 0) return nullptr;
  if (size) *size = it->second->size;
  return it->second->code;
}

#else  // no translator on this host

bool SIMXLATE_Available() { return false; }
std::uint32_t SIMXLATE_Run(NiosSimState&, std::uint32_t, SimulBusLease*) { return 0; }
void SIMXLATE_Prepare() {}
void SIMXLATE_ForgetCode(std::uint32_t, int) {}
void SIMXLATE_ForgetAll() {}
void SIMXLATE_CodePageKept(std::uint32_t) {}
SimXlateStats SIMXLATE_Stats() { return {}; }
bool SIMXLATE_IsTranslated(std::uint32_t) { return false; }
const std::uint8_t* SIMXLATE_Code(std::uint32_t, std::uint32_t*) { return nullptr; }

#endif
