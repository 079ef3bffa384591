/*
 * Interprets 32-bit PowerPC routines on the host, one instruction at a time, and lets a debugger
 * watch and steer them. PPCSIM_InitContext binds a context to its memory images; PPCSIM_Run then
 * marshals the arguments, prepares stack and link register and drives Interpreter until the
 * routine returns to address 0 or faults. Guest data accesses are mapped to host bytes by Locate,
 * and a fault inside a run is reported through PPCSIM_Error and ends as errorFlag in the context.
 * g_sim is shared by the current run, its nested runs and the debugger: PPCSIM_DebugStop parks a
 * run, and requests answered by PPCSIM_DebugReply release it.
 */
#include "rtos/ppcsim.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "emu/emumsg.h"
#include "window/winhost.h"

namespace {

// One instance serves all runs. It describes the innermost run; PPCSIM_Run keeps the outer run's
// values on the host stack meanwhile.
struct SimState {
  ExtSimContext* running = nullptr;
  std::uint32_t deadline = 0;   // OS_GetTimeMs at which the running run times out
  std::uint32_t nextPoll = 0;   // OS_GetTimeMs of the next user-break poll
  bool capped = false;          // inside a nested run: no deadline past cap
  std::uint32_t cap = 0;
  // 0: no debugger; 1: attached, the code runs until a breakpoint or a fault; 2: attached, the run
  // stops before its first or after its current instruction.
  int debugMode = 0;
  // Nonzero while PPCSIM_DebugStop waits; clearing it resumes the run.
  std::int32_t stopped = 0;
  // Called by a trap instruction whose condition holds; with null such a trap has no effect.
  PpcsimServiceHandler service = nullptr;
};
SimState g_sim;

// A program reset ends every run and the debugger link; the service handler
// and the time-out stay as their owners set them.
void ResetSim() {
  // Clearing stopped also lets a wait in PPCSIM_DebugStop come to its end.
  g_sim.running = nullptr;
  g_sim.capped = false;
  g_sim.debugMode = 0;
  g_sim.stopped = 0;
}
KvnResetRegistration g_simReset(ResetSim);

// Time stamps of OS_GetTimeMs wrap; a is after b when the difference is positive.
bool After(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

// A negative setting counts as 0: the run then times out at its first taken branch in a later
// millisecond.
std::uint32_t RunLengthMs() {
  if (!EMU_MessageTimeoutEnabled()) return kPpcsimNoTimeoutMs;
  return static_cast<std::uint32_t>(std::max<std::int32_t>(EXT_Settings().timeOut, 0));
}

// The deadline of a run (or of a run resumed by the debugger) starting now.
std::uint32_t NewDeadline() {
  const std::uint32_t deadline = OS_GetTimeMs() + RunLengthMs();
  // At time 1000 with a length of 5000 the deadline is 6000, but inside an outer run that ends at
  // 4000 it is 4000.
  return g_sim.capped && After(deadline, g_sim.cap) ? g_sim.cap : deadline;
}

// 0xFFFC becomes 0xFFFFFFFC, that is -4; 0x7FFF stays as it is.
std::uint32_t SignExtend16(std::uint32_t v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFF)));
}

// Most significant byte first, the order of the guest, whatever the order or alignment rules of
// the host.
void Store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The host bytes of an access of size bytes at address, or null when it does
// not lie wholly inside one segment.  Its first byte decides the segment;
// the text segment is never writable.
std::uint8_t* Locate(ExtMemoryRecord& mem, std::uint32_t address, std::uint32_t size, bool write) {
  // Summed in 64 bits: 4 bytes at 0xFFFFFFFE would wrap to 2 in 32 bits and pass the end checks.
  const std::uint64_t end = static_cast<std::uint64_t>(address) + size;
  // Data is tested first, so an address that lies in both ranges belongs to the data. An access
  // that starts in the data and runs past its end fails and is not tried as text.
  if (address >= mem.dataLow && address < mem.dataHigh) {
    if (end > mem.dataHigh || mem.dataImage == nullptr) return nullptr;
    return mem.dataImage + (address - mem.dataLow);
  }
  if (address < mem.textEnd) {
    if (write || end > mem.textEnd || mem.textImage == nullptr) return nullptr;
    // Text is addressed from 0, so the guest address is itself the offset into the image.
    return mem.textImage + address;
  }
  return nullptr;
}

// The ending of one instruction.
enum class Step { Next, Jumped, End, Fault };

// Executes on the caller's context in place: registers and memory are references, so services and
// the debugger see and change the live state. Only the current instruction word is its own.
class Interpreter {
 public:
  explicit Interpreter(ExtSimContext& c) : c_(c), r_(c.regs) {}

  // Runs until the routine returns or faults.
  bool Run() {
    for (;;) {
      const Step s = One();
      if (s == Step::End) return true;
      if (s == Step::Fault) return false;
      // Mode 2 is a single step. PPCSIM_DebugStop falls back to mode 1, so another step needs
      // another request.
      if (g_sim.debugMode == 2) PPCSIM_DebugStop();
    }
  }

 private:
  ExtSimContext& c_;
  ExtSimRegisters& r_;
  std::uint32_t w_ = 0;

  // The error is reported while the PC still points at the faulting instruction, so an attached
  // debugger finds the run where it went wrong.
  Step Fail(int kind, std::uint32_t value) {
    PPCSIM_Error(kind, value);
    return Step::Fault;
  }
  Step Unknown() { return Fail(kPpcsimUnknownCmd, w_); }

  // The three 5-bit fields after the opcode. In 0x38610008 the opcode is 14, D is 3 and A is 1: r3
  // = r1 + 8. D also serves as source register, branch option, trap condition or CR bit, depending
  // on the instruction.
  unsigned D() const { return (w_ >> 21) & 31; }
  unsigned A() const { return (w_ >> 16) & 31; }
  unsigned B() const { return (w_ >> 11) & 31; }
  bool Rc() const { return (w_ & 1) != 0; }
  // As a base, register number 0 means the value 0 and not r0. The update forms take g[A()]
  // instead, since they write the address back.
  std::uint32_t BaseA() const { return A() == 0 ? 0 : r_.gpr[A()]; }

  // Field 0 is the top nibble of CR, field 7 the lowest. Bits above the low four of bits are
  // ignored, which lets callers pass a shifted register unmasked.
  void SetCrField(unsigned field, std::uint32_t bits) {
    const unsigned shift = 28 - 4 * field;
    r_.cr = (r_.cr & ~(0xFu << shift)) | ((bits & 0xF) << shift);
  }
  std::uint32_t So() const { return (r_.xer & kPpcsimXerSo) ? 1u : 0u; }
  // Compares value with 0 as a signed number: 8 is less, 4 greater, 2 equal, and the lowest bit
  // copies the summary overflow from XER. 0xFFFFFFFF therefore sets 8 and not 4.
  void SetCr0(std::uint32_t value) {
    const auto s = static_cast<std::int32_t>(value);
    SetCrField(0, (s < 0 ? 8u : s > 0 ? 4u : 2u) | So());
  }
  void Compare(unsigned field, bool lt, bool gt) { SetCrField(field, (lt ? 8u : gt ? 4u : 2u) | So()); }
  // CR bits count from the most significant end: bit 0 is "less" of field 0 and bit 2 its "equal".
  bool CrBit(unsigned bit) const { return ((r_.cr >> (31 - bit)) & 1) != 0; }
  void SetCrBit(unsigned bit, bool on) {
    const std::uint32_t m = 1u << (31 - bit);
    r_.cr = on ? (r_.cr | m) : (r_.cr & ~m);
  }
  std::uint32_t Ca() const { return (r_.xer & kPpcsimXerCa) ? 1u : 0u; }
  void SetCa(bool on) { r_.xer = on ? (r_.xer | kPpcsimXerCa) : (r_.xer & ~kPpcsimXerCa); }

  // a + b + carry, with the carry out into XER[CA].
  std::uint32_t AddCarrying(std::uint32_t a, std::uint32_t b, std::uint32_t carry) {
    // Subtraction uses this too, as ~a + b + 1. For 5 - 3 the sum is 0x100000002, result 2 with
    // carry set; for 3 - 5 it is 0xFFFFFFFE with carry clear, so a clear carry means a borrow.
    const std::uint64_t sum = static_cast<std::uint64_t>(a) + b + carry;
    SetCa((sum >> 32) != 0);
    return static_cast<std::uint32_t>(sum);
  }

  // ---- memory ----
  bool Read(std::uint32_t address, std::uint32_t size, std::uint32_t& value) {
    // A refused access leaves value alone, so a faulting load does not disturb its register.
    const std::uint8_t* p = Locate(c_.mem, address, size, false);
    if (p == nullptr) return false;
    value = 0;
    for (std::uint32_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    return true;
  }
  bool Write(std::uint32_t address, std::uint32_t size, std::uint32_t value) {
    std::uint8_t* p = Locate(c_.mem, address, size, true);
    if (p == nullptr) return false;
    // Big-endian: the 16-bit value 0x1234 stores 0x12 first. Going by bytes also allows unaligned
    // addresses.
    for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    return true;
  }
  // Reports the address of the instruction, not the data address it tried to reach.
  Step DataFault() { return Fail(kPpcsimDataAddress, r_.pc); }

  // Reverses the low size bytes and drops the rest: 0x1234 with size 2 gives 0x3412.
  static std::uint32_t Swap(std::uint32_t v, std::uint32_t size) {
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < size; ++i, v >>= 8) out = (out << 8) | (v & 0xFF);
    return out;
  }

  // A load of size bytes into rD; sign extends 16-bit loads when asked,
  // writes the address back into rA for the update forms.
  Step LoadTo(std::uint32_t ea, std::uint32_t size, bool algebraic, bool update, bool reversed = false) {
    std::uint32_t v = 0;
    if (!Read(ea, size, v)) return DataFault();
    if (reversed) v = Swap(v, size);
    if (algebraic) v = SignExtend16(v);
    // rD is written before rA, so if an update form names the same register twice the address is
    // what remains. On a fault neither has changed.
    r_.gpr[D()] = v;
    if (update) r_.gpr[A()] = ea;
    return Step::Next;
  }
  Step StoreFrom(std::uint32_t ea, std::uint32_t size, bool update, bool reversed = false) {
    // Read before rA is updated: a store with update of r1 through r1 thus saves the old stack
    // pointer, which links the stack frames.
    std::uint32_t v = r_.gpr[D()];
    // Cuts to the stored width first. Size 4 is left out because shifting a 32-bit value by 32 is
    // undefined.
    if (size < 4) v &= (1u << (8 * size)) - 1;
    if (reversed) v = Swap(v, size);
    if (!Write(ea, size, v)) return DataFault();
    if (update) r_.gpr[A()] = ea;
    return Step::Next;
  }
  // Whole-word string moves of count bytes (lswi, lswx, stswi, stswx).
  Step StringMove(std::uint32_t ea, std::uint32_t count, bool store) {
    unsigned reg = D();
    // After r31 the registers go on with r0. A fault part way leaves the words already moved in
    // place.
    for (std::uint32_t done = 0; done < count; done += 4, reg = (reg + 1) & 31, ea += 4) {
      if (store) {
        if (!Write(ea, 4, r_.gpr[reg])) return DataFault();
      } else if (!Read(ea, 4, r_.gpr[reg])) {
        return DataFault();
      }
    }
    return Step::Next;
  }

  // ---- branches ----
  // A taken branch to target: the time-out and the user break first, then
  // the target must lie in the text.
  Step Branch(std::uint32_t target) {
    // Checking here is enough to end endless loops, since a loop needs a taken branch; straight
    // code runs into the end of the text. It also spares other instructions the clock call.
    const std::uint32_t now = OS_GetTimeMs();
    if (After(now, g_sim.deadline)) return Fail(kPpcsimTimeout, r_.pc);
    // True once now has reached nextPoll, so the user break is asked for at intervals and not at
    // each branch.
    if (!After(g_sim.nextPoll, now)) {
      g_sim.nextPoll = now + kPpcsimBreakPollMs;
      if (WIN_CheckBreak() != 0) return Fail(kPpcsimBreak, r_.pc);
    }
    if (target >= c_.mem.textEnd) return Fail(kPpcsimCodeAddress, r_.pc);
    r_.pc = target;
    return Step::Jumped;
  }
  // The condition of a conditional branch; decrements CTR when BO asks.
  bool Condition(bool useCtr) {
    // BO sits in the D field and the CR bit number in A. BO 16 decrements CTR and branches while
    // it is not 0, so CTR 1 falls through; BO 12 branches if the CR bit is set; BO 20 branches in
    // any case and leaves CTR alone.
    const unsigned bo = D();
    bool ctrOk = true;
    if (useCtr && (bo & 4) == 0) {
      --r_.ctr;
      ctrOk = (r_.ctr != 0) != ((bo & 2) != 0);
    }
    // CTR has been decremented by now even if this part fails the branch.
    const bool condOk = (bo & 16) != 0 || CrBit(A()) == ((bo & 8) != 0);
    return ctrOk && condOk;
  }

  // Ones from bit mb to bit me, bit 0 being the most significant. Mask(24, 31) is 0xFF; with mb
  // after me the run wraps, so Mask(30, 1) is 0xC0000003.
  static std::uint32_t Mask(unsigned mb, unsigned me) {
    const std::uint32_t from = 0xFFFFFFFFu >> mb;
    const std::uint32_t to = 0xFFFFFFFFu << (31 - me);
    return mb <= me ? (from & to) : (from | to);
  }

  Step One() {
    for (;;) {
      const std::uint32_t pc = r_.pc;
      // The second test refuses a word of which only a part lies in the text.
      if (pc >= c_.mem.textEnd || static_cast<std::uint64_t>(pc) + 4 > c_.mem.textEnd) {
        return Fail(kPpcsimCodeAddress, pc);
      }
      w_ = PPCSIM_Be32(c_.mem.textImage + pc);
      // A zero word counts as a breakpoint while a debugger is attached. Without one it goes on to
      // Execute, which knows no opcode 0 and reports it.
      if (w_ != 0 || g_sim.debugMode == 0) break;
      // A breakpoint: once resumed, the instruction that the debugger has
      // put back (at the PC it may have changed) is the one that runs, also
      // for a single step.
      PPCSIM_DebugStop();
    }
    // Read again, since the debugger may have moved the PC during a stop; Execute may change r_.pc
    // as well, so the next address is taken from this copy.
    const std::uint32_t pc = r_.pc;
    const Step s = Execute();
    if (s == Step::Next) r_.pc = pc + 4;
    return s;
  }

  Step Execute() {
    auto& g = r_.gpr;
    // Arithmetic and addresses use the sign-extended immediate, logical instructions and unsigned
    // compares the plain one.
    const std::uint32_t simm = SignExtend16(w_);
    const std::uint32_t uimm = w_ & 0xFFFF;
    switch (w_ >> 26) {
      case 7: g[D()] = g[A()] * simm; return Step::Next;
      case 8: g[D()] = AddCarrying(~g[A()], simm, 1); return Step::Next;
      case 10:
      case 11: {
        // This bit asks for a 64-bit compare, which a 32-bit register set cannot do.
        if ((w_ >> 21) & 1) return Unknown();
        const unsigned field = (w_ >> 23) & 7;
        if ((w_ >> 26) == 10) {
          Compare(field, g[A()] < uimm, g[A()] > uimm);
        } else {
          const auto a = static_cast<std::int32_t>(g[A()]);
          const auto b = static_cast<std::int32_t>(simm);
          Compare(field, a < b, a > b);
        }
        return Step::Next;
      }
      case 12: g[D()] = AddCarrying(g[A()], simm, 0); return Step::Next;
      case 13: g[D()] = AddCarrying(g[A()], simm, 0); SetCr0(g[D()]); return Step::Next;
      case 14: g[D()] = BaseA() + simm; return Step::Next;
      case 15: g[D()] = BaseA() + (uimm << 16); return Step::Next;
      case 16: {
        if (!Condition(true)) return Step::Next;
        // The low two bits of the displacement field are flags: 2 makes the target absolute, 1
        // saves the return address.
        const std::uint32_t bd = SignExtend16(w_ & 0xFFFC);
        const std::uint32_t target = (w_ & 2) ? bd : r_.pc + bd;
        // Taken before Branch, which replaces the PC. LR changes only if the jump happens, so a
        // branch not taken or refused keeps the old one.
        const std::uint32_t link = r_.pc + 4;
        const Step s = Branch(target);
        if (s == Step::Jumped && (w_ & 1)) r_.lr = link;
        return s;
      }
      case 18: {
        std::uint32_t li = w_ & 0x03FFFFFC;
        // Sign extends the 26-bit displacement: 0x4BFFFFF8 yields 0x03FFFFF8 and then 0xFFFFFFF8,
        // a jump back by 8.
        if (li & 0x02000000) li |= 0xFC000000;
        const std::uint32_t target = (w_ & 2) ? li : r_.pc + li;
        if (w_ & 1) r_.lr = r_.pc + 4;
        return Branch(target);
      }
      case 19: return Op19();
      case 20: {
        const std::uint32_t m = Mask((w_ >> 6) & 31, (w_ >> 1) & 31);
        // Inserts the rotated bits under the mask and keeps the other bits of rA, unlike the two
        // rotates below, which clear them.
        g[A()] = (std::rotl(g[D()], static_cast<int>(B())) & m) | (g[A()] & ~m);
        if (Rc()) SetCr0(g[A()]);
        return Step::Next;
      }
      case 21:
      case 23: {
        // The two differ in the shift count alone: from the instruction for 21, from the low five
        // bits of rB for 23.
        const unsigned sh = (w_ >> 26) == 21 ? B() : (g[B()] & 31);
        g[A()] = std::rotl(g[D()], static_cast<int>(sh)) & Mask((w_ >> 6) & 31, (w_ >> 1) & 31);
        if (Rc()) SetCr0(g[A()]);
        return Step::Next;
      }
      case 24: g[A()] = g[D()] | uimm; return Step::Next;
      case 25: g[A()] = g[D()] | (uimm << 16); return Step::Next;
      case 26: g[A()] = g[D()] ^ uimm; return Step::Next;
      case 27: g[A()] = g[D()] ^ (uimm << 16); return Step::Next;
      case 28: g[A()] = g[D()] & uimm; SetCr0(g[A()]); return Step::Next;
      case 29: g[A()] = g[D()] & (uimm << 16); SetCr0(g[A()]); return Step::Next;
      case 31: return Op31();
      case 32: return LoadTo(BaseA() + simm, 4, false, false);
      case 33: return LoadTo(g[A()] + simm, 4, false, true);
      case 34: return LoadTo(BaseA() + simm, 1, false, false);
      case 35: return LoadTo(g[A()] + simm, 1, false, true);
      case 36: return StoreFrom(BaseA() + simm, 4, false);
      case 37: return StoreFrom(g[A()] + simm, 4, true);
      case 38: return StoreFrom(BaseA() + simm, 1, false);
      case 39: return StoreFrom(g[A()] + simm, 1, true);
      case 40: return LoadTo(BaseA() + simm, 2, false, false);
      case 41: return LoadTo(g[A()] + simm, 2, false, true);
      case 42: return LoadTo(BaseA() + simm, 2, true, false);
      case 43: return LoadTo(g[A()] + simm, 2, true, true);
      case 44: return StoreFrom(BaseA() + simm, 2, false);
      case 45: return StoreFrom(g[A()] + simm, 2, true);
      case 46:
      case 47: {
        // Computed once before the loop, because a multiple load may overwrite its own base
        // register. The loop runs from rD through r31: D = 29 moves three words.
        std::uint32_t ea = BaseA() + simm;
        for (unsigned reg = D(); reg < 32; ++reg, ea += 4) {
          const bool ok = (w_ >> 26) == 46 ? Read(ea, 4, g[reg]) : Write(ea, 4, g[reg]);
          if (!ok) return DataFault();
        }
        return Step::Next;
      }
      default: return Unknown();
    }
  }

  Step Op19() {
    const unsigned bd = D(), ba = A(), bb = B();
    switch ((w_ >> 1) & 0x3FF) {
      // Copies a whole CR field; the source shift leaves higher fields in the value, which
      // SetCrField masks off.
      case 0: SetCrField((w_ >> 23) & 7, r_.cr >> (28 - 4 * ((w_ >> 18) & 7))); return Step::Next;
      case 16: {
        const std::uint32_t target = r_.lr & ~3u;
        if (!Condition(true)) return Step::Next;
        const std::uint32_t link = r_.pc + 4;
        // PPCSIM_Run starts a routine with LR 0, so a return to 0 is the return to the host. It
        // must be caught before Branch, which would take 0 for an ordinary text address.
        if (target == 0) {
          r_.pc = 0;
          return Step::End;
        }
        const Step s = Branch(target);
        if (s == Step::Jumped && (w_ & 1)) r_.lr = link;
        return s;
      }
      case 528: {
        // Passes false because CTR holds the target here and must not be counted down.
        if (!Condition(false)) return Step::Next;
        const std::uint32_t link = r_.pc + 4;
        const Step s = Branch(r_.ctr & ~3u);
        if (s == Step::Jumped && (w_ & 1)) r_.lr = link;
        return s;
      }
      case 33: SetCrBit(bd, !(CrBit(ba) || CrBit(bb))); return Step::Next;
      case 129: SetCrBit(bd, CrBit(ba) && !CrBit(bb)); return Step::Next;
      case 193: SetCrBit(bd, CrBit(ba) != CrBit(bb)); return Step::Next;
      case 225: SetCrBit(bd, !(CrBit(ba) && CrBit(bb))); return Step::Next;
      case 257: SetCrBit(bd, CrBit(ba) && CrBit(bb)); return Step::Next;
      case 289: SetCrBit(bd, CrBit(ba) == CrBit(bb)); return Step::Next;
      case 417: SetCrBit(bd, CrBit(ba) || !CrBit(bb)); return Step::Next;
      case 449: SetCrBit(bd, CrBit(ba) || CrBit(bb)); return Step::Next;
      case 150: return Step::Next;  // isync
      default: return Unknown();
    }
  }

  // The register arithmetic of opcode 31 (OE already removed); false when
  // xo is none of them.
  bool Arithmetic(unsigned xo, std::uint32_t& out) {
    auto& g = r_.gpr;
    // Copied because the caller writes rD only afterwards. The subtractions compute b - a, the
    // reverse of the operand order.
    const std::uint32_t a = g[A()], b = g[B()];
    switch (xo) {
      case 8: out = AddCarrying(~a, b, 1); return true;
      case 10: out = AddCarrying(a, b, 0); return true;
      case 11: out = static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) * b) >> 32); return true;
      case 40: out = b - a; return true;
      case 75:
        out = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(a)) *
                                       static_cast<std::int32_t>(b)) >> 32);
        return true;
      case 104: out = 0u - a; return true;
      case 136: out = AddCarrying(~a, b, Ca()); return true;
      case 138: out = AddCarrying(a, b, Ca()); return true;
      case 200: out = AddCarrying(~a, 0, Ca()); return true;
      case 202: out = AddCarrying(a, 0, Ca()); return true;
      case 232: out = AddCarrying(~a, 0xFFFFFFFFu, Ca()); return true;
      case 234: out = AddCarrying(a, 0xFFFFFFFFu, Ca()); return true;
      case 235: out = a * b; return true;
      case 266: out = a + b; return true;
      // A division by zero keeps the old rD and raises nothing; the host must not perform it.
      case 459: out = b == 0 ? g[D()] : a / b; return true;
      case 491:
        if (b == 0) {
          out = g[D()];
        } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
          out = 0x80000000u;  // the quotient wrapped to 32 bits; the host must not divide
        } else {
          out = static_cast<std::uint32_t>(static_cast<std::int32_t>(a) / static_cast<std::int32_t>(b));
        }
        return true;
      default: return false;
    }
  }

  Step Op31() {
    auto& g = r_.gpr;
    const unsigned xo = (w_ >> 1) & 0x3FF;
    const std::uint32_t s = g[D()], b = g[B()];
    std::uint32_t result = 0;
    // The overflow forms that compute as the plain form (after a report).
    switch (xo) {
      case 520: case 522: case 552: case 648: case 650: case 746: case 778: case 971: case 1003:
        PPCSIM_NotImplemented(w_);
        // Clearing the top bit of the 10-bit code gives the plain form: 522 becomes 10, add with
        // carry. XER's overflow bits are not touched.
        Arithmetic(xo & 0x1FF, result);
        g[D()] = result;
        if (Rc()) SetCr0(result);
        return Step::Next;
      default: break;
    }
    // The limit keeps codes with the overflow bit out of Arithmetic. Codes it does not know return
    // false and fall through to the groups below.
    if (xo < 512 && Arithmetic(xo, result)) {
      g[D()] = result;
      if (Rc()) SetCr0(result);
      return Step::Next;
    }
    // Logical and shifts: rS in D, result to rA.
    auto logical = [&](std::uint32_t v) {
      g[A()] = v;
      if (Rc()) SetCr0(v);
      return Step::Next;
    };
    switch (xo) {
      case 0:
      case 32: {
        if ((w_ >> 21) & 1) return Unknown();
        const unsigned field = (w_ >> 23) & 7;
        const std::uint32_t a = g[A()];
        if (xo == 32) {
          Compare(field, a < b, a > b);
        } else {
          Compare(field, static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b),
                  static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b));
        }
        return Step::Next;
      }
      case 4: {
        const std::uint32_t a = g[A()];
        const unsigned to = D();
        const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
        // The five condition bits of the trap: signed less, signed greater, equal, unsigned less,
        // unsigned greater. All five set means an unconditional trap.
        const bool hit = ((to & 16) && sa < sb) || ((to & 8) && sa > sb) || ((to & 4) && a == b) ||
                         ((to & 2) && a < b) || ((to & 1) && a > b);
        if (!hit) return Step::Next;
        // Traps are the guest's way to call the host; the handler works on the live registers.
        if (g_sim.service != nullptr) g_sim.service(c_);
        // A service ends the run by setting the PC to 0. Any other value it sets is lost, since
        // One then continues after the trap.
        if (r_.pc == 0) return Step::End;
        return Step::Next;
      }
      case 19: g[D()] = r_.cr; return Step::Next;
      case 144: {
        const unsigned crm = (w_ >> 12) & 0xFF;
        for (unsigned f = 0; f < 8; ++f) {
          // The leftmost mask bit selects field 0; unselected fields keep their value.
          if (crm & (0x80u >> f)) SetCrField(f, s >> (28 - 4 * f));
        }
        return Step::Next;
      }
      case 512:
        SetCrField((w_ >> 23) & 7, r_.xer >> 28);
        r_.xer &= 0x0FFFFFFFu;
        return Step::Next;
      // Six bits of the count matter: 32 to 63 shift everything out. The test is needed because a
      // C++ shift by 32 or more is undefined.
      case 24: return logical((b & 63) >= 32 ? 0 : s << (b & 31));
      case 536: return logical((b & 63) >= 32 ? 0 : s >> (b & 31));
      case 792:
      case 824: {
        const unsigned n = xo == 824 ? B() : (b & 63);
        const bool negative = (s & 0x80000000u) != 0;
        if (n >= 32) {
          SetCa(negative);
          return logical(negative ? 0xFFFFFFFFu : 0);
        }
        // Carry tells that a negative value lost one bits. -5 shifted by 1 gives -3 with carry;
        // adding the carry gives -2, the quotient of -5 / 2 rounded towards zero.
        SetCa(negative && n != 0 && (s & ((1u << n) - 1)) != 0);
        return logical(static_cast<std::uint32_t>(static_cast<std::int32_t>(s) >> n));
      }
      case 28: return logical(s & b);
      case 60: return logical(s & ~b);
      case 124: return logical(~(s | b));
      case 284: return logical(~(s ^ b));
      case 316: return logical(s ^ b);
      case 412: return logical(s | ~b);
      case 444: return logical(s | b);
      case 476: return logical(~(s & b));
      case 26: return logical(static_cast<std::uint32_t>(std::countl_zero(s)));
      case 922: return logical(SignExtend16(s));
      case 954: return logical(static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(s & 0xFF))));
      // loads
      case 20: case 23: return LoadTo(BaseA() + b, 4, false, false);
      case 55: return LoadTo(g[A()] + b, 4, false, true);
      case 87: return LoadTo(BaseA() + b, 1, false, false);
      case 119: return LoadTo(g[A()] + b, 1, false, true);
      case 279: return LoadTo(BaseA() + b, 2, false, false);
      case 311: return LoadTo(g[A()] + b, 2, false, true);
      case 343: return LoadTo(BaseA() + b, 2, true, false);
      case 375: return LoadTo(g[A()] + b, 2, true, true);
      case 534: return LoadTo(BaseA() + b, 4, false, false, true);
      case 790: return LoadTo(BaseA() + b, 2, false, false, true);
      case 533: return StringMove(BaseA() + b, r_.xer & 0xFF, false);
      // A count field of 0 stands for 32 bytes.
      case 597: return StringMove(BaseA(), B() == 0 ? 32 : B(), false);
      // stores
      case 150: {
        const Step st = StoreFrom(BaseA() + b, 4, false);
        // The conditional store. No reservation is kept by the matching load, so it reports
        // "equal", meaning success, whenever the store itself went through.
        if (st == Step::Next) SetCrField(0, 2 | So());
        return st;
      }
      case 151: return StoreFrom(BaseA() + b, 4, false);
      case 183: return StoreFrom(g[A()] + b, 4, true);
      case 215: return StoreFrom(BaseA() + b, 1, false);
      case 247: return StoreFrom(g[A()] + b, 1, true);
      case 407: return StoreFrom(BaseA() + b, 2, false);
      case 439: return StoreFrom(g[A()] + b, 2, true);
      case 662: return StoreFrom(BaseA() + b, 4, false, true);
      case 918: return StoreFrom(BaseA() + b, 2, false, true);
      case 661: return StringMove(BaseA() + b, r_.xer & 0xFF, true);
      case 725: return StringMove(BaseA(), B() == 0 ? 32 : B(), true);
      // special registers
      case 339:
      case 467: {
        // The number is encoded with its two 5-bit halves swapped: A holds the low half. LR,
        // number 8, has A = 8 and B = 0.
        const unsigned spr = A() | (B() << 5);
        std::uint32_t* reg = spr == 1 ? &r_.xer : spr == 8 ? &r_.lr : spr == 9 ? &r_.ctr : nullptr;
        if (reg == nullptr) return Fail(kPpcsimRegisterInvalid, w_);
        if (xo == 339) {
          g[D()] = *reg;
        } else {
          *reg = s;
        }
        return Step::Next;
      }
      case 83: g[D()] = r_.msr; return Step::Next;
      case 146: r_.msr = s; return Step::Next;
      // Only the external interrupt enable bit changes; the form below takes it from the
      // instruction word instead of rS.
      case 131: r_.msr = (r_.msr & ~kPpcsimMsrEe) | (s & kPpcsimMsrEe); return Step::Next;
      case 163: r_.msr = (r_.msr & ~kPpcsimMsrEe) | (w_ & kPpcsimMsrEe); return Step::Next;
      // no effect: synchronisation, caches, TLB
      case 598: case 854:
      case 54: case 86: case 246: case 278: case 470: case 982: case 1014:
      case 306: case 370: case 566: case 978: case 1010:
        return Step::Next;
      default: return Unknown();
    }
  }
};

// Writes bytes into the data segment below the stack pointer during marshalling.
bool PutBytes(ExtSimContext& c, std::uint32_t address, const void* bytes, std::uint32_t size) {
  if (size == 0) return true;
  std::uint8_t* p = Locate(c.mem, address, size, true);
  if (p == nullptr) return false;
  std::memcpy(p, bytes, size);
  return true;
}

// Places the host arguments of format into r3 upwards; false on a stack
// outside the data segment.
bool Marshal(ExtSimContext& c, const char* format, std::span<const ExtSimArg> args) {
  if (format == nullptr) return true;
  auto& g = c.regs.gpr;
  std::size_t next = 0;
  auto value = [&]() -> std::uint32_t {
    // Missing arguments read as 0, and so does a string where a number is expected, which is
    // consumed all the same.
    if (next >= args.size()) return 0;
    const ExtSimArg& a = args[next++];
    return std::holds_alternative<std::uint32_t>(a) ? std::get<std::uint32_t>(a) : 0;
  };
  unsigned reg = 3;
  // Each format letter takes one register, an unknown letter too, which leaves that register as it
  // was. Letters beyond r31 are ignored.
  for (const char* f = format; *f != 0 && reg < 32; ++f, ++reg) {
    if (*f == 'i') {
      g[reg] = value();
    } else if (*f == 's') {
      std::string_view text;
      if (next < args.size()) {
        if (const auto* t = std::get_if<std::string_view>(&args[next])) text = *t;
        ++next;
      }
      // The copy ends at the first zero byte and gives a terminated string, which a string_view
      // alone does not promise.
      std::string copy(text.substr(0, text.find('\0')));
      const auto size = static_cast<std::uint32_t>(copy.size() + 1);
      // Strings grow down from the stack pointer. "ab" needs 3 bytes: with r1 at 0x1000 it lies at
      // 0xFFD, and r1 is then rounded down to 0xFFC to stay word aligned.
      const std::uint32_t at = g[1] - size;
      if (size > g[1] || !PutBytes(c, at, copy.c_str(), size)) return false;
      g[reg] = at;
      g[1] = at & ~3u;
    } else if (*f == 't') {
      const unsigned n = (f[1] >= '1' && f[1] <= '9') ? static_cast<unsigned>(f[1] - '0') : 0;
      // Steps over the count character, so it is not taken for a letter with a register of its
      // own.
      if (f[1] != 0) ++f;
      for (unsigned k = 0; k < n; ++k) {
        std::uint8_t word[4];
        Store32(word, value());
        // The first value gets the highest address. "t2" with 7 and 9 and r1 at 0x1000 puts 7 at
        // 0xFFC and 9 at 0xFF8, and both r1 and the argument register become 0xFF8.
        if (!PutBytes(c, g[1] - 4 * (k + 1), word, 4)) return false;
      }
      g[1] -= 4 * n;
      g[reg] = g[1];
    }
  }
  return true;
}

}  // namespace

void PPCSIM_InitContext(ExtSimContext& context, const ExtMemoryRecord& loaded, ExtMemoryRecord* call,
                        bool reinitialise) {
  context.mem.textBase = loaded.textBase;
  context.mem.textEnd = loaded.textEnd;
  context.mem.dataLow = loaded.dataLow;
  context.mem.dataHigh = loaded.dataHigh;
  context.mem.dataAddress = loaded.dataAddress;
  context.mem.textImage = loaded.textImage;
  context.mem.dataImage = loaded.dataImage;
  // Without call memory the context works on the loaded image itself, so what the routine writes
  // stays there.
  if (call == nullptr) return;
  // A first call, or call memory made for other data bounds, gets a fresh copy. Otherwise the copy
  // is kept with the values of the last call, unless reinitialise restores the loaded ones.
  if (call->dataImage == nullptr || call->dataLow != loaded.dataLow || call->dataHigh != loaded.dataHigh) {
    TASK_ExtFreeCallData(*call);
    EXT_CopyDataImage(*call, ExtCopyMode::Permanent, loaded);
  } else if (reinitialise && loaded.dataImage != nullptr) {
    std::memcpy(call->dataImage, loaded.dataImage, loaded.dataHigh - loaded.dataLow);
  }
  context.mem.dataImage = call->dataImage;
}

std::uint32_t PPCSIM_Run(ExtSimContext& context, std::uint32_t entry, const char* format,
                         std::span<const ExtSimArg> args) {
  // A nested run (from a service of a running routine) keeps the outer run's
  // state and never outlives the outer run's deadline.
  ExtSimContext* const outer = g_sim.running;
  const std::uint32_t outerDeadline = g_sim.deadline;
  const bool outerCapped = g_sim.capped;
  const std::uint32_t outerCap = g_sim.cap;
  // A service that raises a command error abandons the run: the outer
  // run's state comes back on that way out as well.
  struct Restore {
    ExtSimContext* outer;
    std::uint32_t deadline, cap;
    bool capped;
    ~Restore() {
      g_sim.running = outer;
      g_sim.deadline = deadline;
      g_sim.capped = capped;
      g_sim.cap = cap;
    }
  } const restore{outer, outerDeadline, outerCap, outerCapped};
  if (outer != nullptr) {
    g_sim.capped = true;
    // NewDeadline cuts nested deadlines to this value, also after a debugger stop inside the
    // nested run.
    g_sim.cap = outerDeadline;
  }
  auto& r = context.regs;
  context.accessClass = 0;
  // The return address 0 is what Op19 recognises as the end of the routine.
  r.lr = 0;
  r.pc = entry;
  // The stack starts at dataAddress and grows down inside the data segment; Marshal takes its
  // space from here first.
  r.gpr[1] = context.mem.dataAddress;
  g_sim.running = &context;

  bool ok = Marshal(context, format, args);
  if (!ok) PPCSIM_Error(kPpcsimDataAddress, r.pc);
  // Leaves a frame header below the marshalled arguments: by the PowerPC calling convention the
  // routine saves LR in its caller's frame, at 4(r1), and would overwrite them otherwise.
  r.gpr[1] -= 8;
  g_sim.deadline = NewDeadline();
  // A nested run keeps the outer poll time; otherwise frequent short runs could put off the user
  // break again and again.
  if (outer == nullptr) g_sim.nextPoll = OS_GetTimeMs() + kPpcsimBreakPollMs;
  // Branch checks targets, but the entry address does not pass through it.
  if (ok && r.pc >= context.mem.textEnd) {
    PPCSIM_Error(kPpcsimCodeAddress, r.pc);
    ok = false;
  }
  if (ok) {
    if (g_sim.debugMode == 2) PPCSIM_DebugStop();
    ok = Interpreter(context).Run();
  }
  context.errorFlag = ok ? 0 : 1;
  // r3 is returned after a failure as well, so errorFlag decides whether it is a result.
  return r.gpr[3];
}

// Checks one byte only; a caller that uses more has to know the length. After an error it returns
// the start of the data image, not null.
std::uint8_t* PPCSIM_HostPointer(ExtSimContext& context, std::uint32_t address) {
  if (std::uint8_t* p = Locate(context.mem, address, 1, false)) return p;
  PPCSIM_Error(kPpcsimDataAddress, context.regs.pc);
  return context.mem.dataImage;
}

std::uint32_t PPCSIM_ReadWord(ExtSimContext& context, std::uint32_t address) {
  if (const std::uint8_t* p = Locate(context.mem, address, 4, false)) return PPCSIM_Be32(p);
  PPCSIM_Error(kPpcsimDataAddress, context.regs.pc);
  // Looks the same as a stored 0; the error report is what tells them apart.
  return 0;
}

std::string PPCSIM_ErrorText(int kind, std::uint32_t value) {
  const char* text = nullptr;
  switch (kind) {
    case kPpcsimUnknownCmd: text = "PPCSIM: unknown cmd: "; break;
    case kPpcsimNotImplemented: text = "PPCSIM: cmd not implemented: "; break;
    case kPpcsimRegisterInvalid: text = "PPCSIM: register invalid in cmd: "; break;
    case kPpcsimCodeAddress: text = "PPCSIM: code address exceeded: "; break;
    case kPpcsimDataAddress: text = "PPCSIM: data address exceeded: "; break;
    case kPpcsimTimeout: text = "PPCSIM: timeout: "; break;
    case kPpcsimBreak: text = "PPCSIM: break: "; break;
    default: break;
  }
  char digits[16];
  // An unknown kind prints the kind itself in four digits and ignores value: kind 18 ends in
  // "0012".
  if (text == nullptr) {
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(kind) & 0xFFFF);
    return std::string("PPCSIM: unknown error: ") + digits;
  }
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
  return std::string(text) + digits;
}

void PPCSIM_Error(int kind, std::uint32_t value) {
  if (g_sim.debugMode != 0) {
    // The debugger sees the fault where it happened; a break that detaches
    // it leaves the report to the message line.
    PPCSIM_DebugStop();
    // Still attached: the debugger has dealt with the fault, so no message is shown. The caller's
    // own failure handling goes on.
    if (g_sim.debugMode != 0) return;
  }
  WIN_FatalError(PPCSIM_ErrorText(kind, value));
}

void PPCSIM_NotImplemented(std::uint32_t instruction) { PPCSIM_Error(kPpcsimNotImplemented, instruction); }

ExtSimContext* PPCSIM_RunningContext() { return g_sim.running; }

// Writes the shared setting directly. A run under way keeps its deadline until a debugger stop
// makes a new one.
void PPCSIM_SetTimeoutMs(std::int32_t ms) { EXT_Settings().timeOut = ms; }
std::int32_t PPCSIM_TimeoutMs() { return EXT_Settings().timeOut; }

void PPCSIM_SetServiceHandler(PpcsimServiceHandler handler) { g_sim.service = handler; }

int PPCSIM_DebugMode() { return g_sim.debugMode; }

void PPCSIM_DebugStop() {
  // Drops a pending single step, so a plain resume lets the code run on.
  g_sim.debugMode = 1;
  g_sim.stopped = 1;
  while (g_sim.stopped != 0) {
    // The wait ends when stopped becomes 0, so debugger requests must be able to reach
    // PPCSIM_DebugReply meanwhile. The loop goes round at the time limit to look for a user break.
    SYS_WaitWhileSet(&g_sim.stopped, kPpcsimDebugWaitMs, 1);
    // A debugger that went away never resumes: the user breaks the wait,
    // which detaches the link; the run then goes on without it.
    if (g_sim.stopped != 0 && WIN_CheckBreak() != 0) {
      g_sim.debugMode = 0;
      g_sim.stopped = 0;
    }
  }
  // The time spent at the stop must not count against the run, so it gets its full length again,
  // within the cap of a nested run.
  g_sim.deadline = NewDeadline();
}

bool PPCSIM_DebugStopped() { return g_sim.stopped != 0; }

namespace {

constexpr std::size_t kDebugMessageMin = 176;  // the longest fixed reply (registers)

// Header fields of a request are little-endian, while register values travel big-endian. The four
// bytes from at must exist; the caller pads the message first.
std::uint32_t Le32(const std::vector<std::uint8_t>& m, std::size_t at) {
  return m[at] | (std::uint32_t{m[at + 1]} << 8) | (std::uint32_t{m[at + 2]} << 16) | (std::uint32_t{m[at + 3]} << 24);
}

// The register of number n of the register write request, or null.
std::uint32_t* DebugRegister(ExtSimRegisters& r, unsigned n) {
  // Numbers are those of the register reply, where register n lies at 16 + 4 * n: 33, the PC, is
  // at 148. Number 32 has no register.
  if (n < 32) return &r.gpr[n];
  switch (n) {
    case 33: return &r.pc;
    case 34: return &r.cr;
    case 35: return &r.msr;
    case 36: return &r.lr;
    case 37: return &r.ctr;
    case 38: return &r.xer;
    default: return nullptr;
  }
}

}  // namespace

std::size_t PPCSIM_DebugReply(std::vector<std::uint8_t>& m) {
  // Kept before the padding, because it bounds the bytes that a memory request may move.
  const std::size_t received = m.size();
  // Makes the fixed offsets used below valid even for a very short request.
  if (m.size() < kDebugMessageMin) m.resize(kDebugMessageMin, 0);
  m[0] = 16;
  m[1] = 4;
  // The status byte: 1 is success, 16 no running context or a bad address, 255 an unknown request.
  m[12] = 1;
  ExtSimContext* const c = g_sim.running;
  std::size_t length = 16;
  switch (m[8]) {
    case 1:
      if (m[9] != 0) {
        // Attaching does not halt at once: mode 2 takes effect at the next instruction or at the
        // start of the next run, mode 1 at a breakpoint.
        g_sim.debugMode = m[9] == 4 ? 1 : 2;
        WIN_Message("Hyperprocessor Debugger Attached.");
      }
      break;
    case 2:
      m[16] = g_sim.stopped == 0 ? 1 : 0;
      m[17] = 0;
      length = 18;
      break;
    case 10:
    case 11: {
      const bool write = m[8] == 11;
      // Address and count are fetched before the copy, since the data of a read starts at 16 and
      // overwrites them.
      std::uint32_t address = Le32(m, 16);
      std::size_t count = m[24] | (std::size_t{m[25]} << 8);
      const std::size_t from = write ? 32 : 16;
      // The reply is the request changed in place: a write moves no more
      // bytes than the request carries, a read no more than it has room for.
      count = std::min(count, received > from ? received - from : 0);
      if (m.size() < from + count) m.resize(from + count, 0);
      std::size_t done = 0;
      if (c == nullptr) m[12] = 16;
      for (; c != nullptr && done < count; ++done, ++address) {
        // Asks as for a read even when writing: breakpoints are put into the text, which Locate
        // refuses for writes. Going byte by byte lets a transfer stop at the segment end.
        std::uint8_t* p = Locate(c->mem, address, 1, false);
        if (p == nullptr) {
          m[12] = 16;
          break;
        }
        if (write) {
          *p = m[from + done];
        } else {
          m[from + done] = *p;
        }
      }
      // After a bad address the length covers the bytes done so far, which tells the debugger how
      // far it got.
      length = from + done;
      break;
    }
    case 30:
      if (c == nullptr) {
        m[12] = 16;
        length = 18;
        break;
      }
      for (unsigned n = 0; n < 32; ++n) Store32(&m[16 + 4 * n], c->regs.gpr[n]);
      Store32(&m[148], c->regs.pc);
      Store32(&m[152], c->regs.cr);
      Store32(&m[156], c->regs.msr);
      Store32(&m[160], c->regs.lr);
      Store32(&m[164], c->regs.ctr);
      Store32(&m[168], c->regs.xer);
      length = 176;
      break;
    case 31:
      if (c == nullptr) {
        m[12] = 16;
        length = 18;
        break;
      }
      // The size field must be nonzero. m[16] is a byte offset, so 132 / 4 picks register 33, the
      // PC; numbers without a register are ignored.
      if ((m[24] | m[25]) != 0) {
        if (std::uint32_t* reg = DebugRegister(c->regs, m[16] / 4u)) *reg = PPCSIM_Be32(&m[144]);
      }
      break;
    case 41:
      // Single step: the parked run goes on and stops again after one instruction.
      g_sim.debugMode = 2;
      g_sim.stopped = 0;
      break;
    // Resume: the mode stays 1, so the code runs to the next breakpoint or fault.
    case 44: g_sim.stopped = 0; break;
    // Halt request for running code; stopped is left alone, so this does not release a parked run.
    case 45: g_sim.debugMode = 2; break;
    default: m[12] = 255; break;
  }
  return length;
}

void PPCSIM_DebugRequest(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender) {
  // A copy, because the reply is built in place and may outgrow the request.
  std::vector<std::uint8_t> reply(message, message + length);
  const std::size_t n = PPCSIM_DebugReply(reply);
  IC_SendReply(reply.data(), n, sender);
}
