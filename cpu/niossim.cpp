// NIOS II instruction-set simulator: two 64-entry handler tables indexed by
// OP and OPX, one indirect call per instruction, no allocation.
#include "cpu/niossim.h"

#include <bit>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/state.h"

namespace {

// Settings shared by the simulated states. A reset assigns a fresh object, so a setting added here
// returns to its default along with the hooks, the core options and the exception flag.
struct SimModule {
  NiosSimGlobals globals;
};
SimModule g_sim;
void SimReset() { g_sim = SimModule{}; }
KvnResetRegistration g_simReset(SimReset);

// The hooks a state's steps call.
const NiosSimHooks& Hooks(const NiosSimState& s) { return s.hooks ? *s.hooks : g_sim.globals.hooks; }

using Handler = NiosHandler;

// ---- Fields and register helpers -----------------------------------------------------------

inline unsigned FieldA(std::uint32_t w) { return w >> 27; }
inline unsigned FieldB(std::uint32_t w) { return (w >> 22) & 31; }
inline unsigned FieldC(std::uint32_t w) { return (w >> 17) & 31; }
inline unsigned Imm5(std::uint32_t w) { return (w >> 6) & 31; }
inline std::uint32_t Imm16(std::uint32_t w) { return (w >> 6) & 0xFFFF; }
// The 16 bits are widened with their sign, and the result stays unsigned so that additions wrap: a
// field of 0xFFFC becomes 0xFFFFFFFC, and adding it subtracts 4.
inline std::uint32_t Sext16(std::uint32_t w) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(Imm16(w))));
}

// The index covers more than r0-r31: control register n sits at 32 + n, and PC and the pseudo
// registers share the array. The index is not checked here.
inline std::uint32_t& R(NiosSimState& s, unsigned n) { return s.registers[n]; }
inline std::int32_t& V(NiosSimState& s, unsigned n) { return s.validity[n]; }

inline void Set(NiosSimState& s, unsigned n, std::uint32_t value, std::int32_t validity) {
  s.registers[n] = value;
  s.validity[n] = validity;
}

// rC = f(rA, rB), validity the AND of both.
template <typename F>
inline int RType(NiosSimState& s, std::uint32_t w, F f) {
  const unsigned a = FieldA(w), b = FieldB(w);
  // The arguments are evaluated before Set writes, so rC may be the same register as rA or rB.
  Set(s, FieldC(w), f(R(s, a), R(s, b)), V(s, a) & V(s, b));
  return kNiosExecuted;
}

// rB = f(rA, immediate), validity of rA.
template <typename F>
inline int IType(NiosSimState& s, std::uint32_t w, F f) {
  const unsigned a = FieldA(w);
  Set(s, FieldB(w), f(R(s, a)), V(s, a));
  return kNiosExecuted;
}

// ---- Exceptions ----------------------------------------------------------------------------

void OwnExceptionEntry(NiosSimState& s) {
  // The entry of the simulated core, made on the executing state itself.
  const bool mmu = g_sim.globals.simMmu != 0;
  // With the MMU model, bit 2 of status marks an exception in progress. A nested exception then
  // leaves estatus and ea alone, so they still lead back to the first interruption. Example:
  // status 1 enters with estatus 1 and status 4; a second entry keeps estatus at 1.
  if (!(mmu && (R(s, kNiosRegStatus) & 4))) {
    Set(s, kNiosRegEstatus, R(s, kNiosRegStatus), V(s, kNiosRegStatus));
    Set(s, kNiosRegEa, R(s, kNiosRegPc), V(s, kNiosRegPc));
  }
  // Both new values have bit 0 clear, so interrupts are off in the handler. Status must be written
  // after its copy to estatus, or the old value would be lost.
  Set(s, kNiosRegStatus, mmu ? 4u : 0u, kRegKnown);
}

// Saves the return state through the hook or the built-in entry, then sets PC here for both. PC
// already points behind the instruction, which makes ea the address of the next one. The result is
// still "executed", because the exception is the normal outcome of the instruction.
int Exception(NiosSimState& s) {
  const NiosSimHooks& h = Hooks(s);
  if (h.exceptionEntry)
    h.exceptionEntry(s);
  else
    OwnExceptionEntry(s);
  Set(s, kNiosRegPc, R(s, kNiosRegExceptionAddress), V(s, kNiosRegExceptionAddress));
  s.exceptionTaken = 1;
  return kNiosExecuted;
}

// With the MMU model, a jump to a misaligned address raises the bad-address
// exception instead of jumping; true when it did.
bool BadJumpTarget(NiosSimState& s, std::uint32_t target) {
  if (g_sim.globals.simMmu == 0 || (target & 3) == 0) return false;
  const NiosSimHooks& h = Hooks(s);
  // Unlike in Exception, PC is not set here after the hook has run, so a badAddress hook has to
  // redirect PC itself.
  if (h.badAddress) {
    h.badAddress(s, target);
  } else {
    OwnExceptionEntry(s);
    Set(s, kNiosRegPc, R(s, kNiosRegExceptionAddress), V(s, kNiosRegExceptionAddress));
  }
  // A caller that sees true must return at once: writing PC, ra or status afterwards would undo
  // the exception entry.
  s.exceptionTaken = 1;
  return true;
}

bool HasMultiplier() { return g_sim.globals.coreOptions & kNiosOptionMultiplier; }
bool HasDivider() { return g_sim.globals.coreOptions & kNiosOptionDivider; }

// ---- Memory ----------------------------------------------------------------------------------

// The address assist: the trace supplies the address, which wins.
void AddressAssist(NiosSimState& s, unsigned base, std::uint32_t imm, std::uint32_t expected,
                   const char* text) {
  const std::uint32_t old = R(s, base);
  // The base is solved from the traced address. With 0x1010 expected and an offset of 0x10, the
  // base must be 0x1000; if it held 0x0FF0, the delta recorded below is 0x10.
  const std::uint32_t wanted = expected - imm;
  // An unknown base is filled in silently. One with a value is reported when it gives another
  // address, and is then overwritten anyway; when it agrees, its validity stays as it was.
  if (V(s, base) != kRegUnknown) {
    if (old + imm != expected) {
      if (Hooks(s).reportMismatch) Hooks(s).reportMismatch(text, expected, old + imm);
      V(s, base) = kRegKnown;
    }
  } else {
    V(s, base) = kRegKnown;
  }
  // Mode 1 of NIOSSIM_SnapshotRegisters adds this delta to the stack pointer of the register
  // image. It has to be taken from the old value, before the base is overwritten.
  s.stackDelta = static_cast<std::int32_t>(wanted - old);
  R(s, base) = wanted;
}

enum class Ext : std::uint8_t { Zero, Sign };

template <std::uint32_t Size, Ext E>
int Load(NiosSimState& s, std::uint32_t w) {
  const unsigned a = FieldA(w), b = FieldB(w);
  const std::uint32_t imm = Sext16(w);
  // An expected address of 0 means that none is given. The assist runs first because the address
  // and the validity passed to the callback are both read from the corrected base.
  if (s.expectedLoadAddress) AddressAssist(s, a, imm, s.expectedLoadAddress, "unexpected load address");
  const std::uint32_t address = R(s, a) + imm;
  std::int32_t value = 0;
  // Without a load callback the destination becomes 0 and unknown, so that it does not keep a
  // stale value that looks valid.
  std::int32_t validity = kRegUnknown;
  if (s.load) s.load(s.context, address, Size, &value, V(s, a), &validity);
  // While the global exception flag is set, the destination register keeps its old value and
  // validity.
  if (g_sim.globals.exception) return kNiosExecuted;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  // Bits above the access size are dropped, so the callback may leave anything there. A loaded
  // byte 0x80 becomes 0xFFFFFF80 with sign extension and 0x80 without. Words pass unchanged, which
  // makes the extension irrelevant for them.
  if constexpr (Size == 1) v = E == Ext::Sign ? static_cast<std::uint32_t>(static_cast<std::int8_t>(v)) : (v & 0xFF);
  if constexpr (Size == 2) v = E == Ext::Sign ? static_cast<std::uint32_t>(static_cast<std::int16_t>(v)) : (v & 0xFFFF);
  Set(s, b, v, validity);
  return kNiosExecuted;
}

template <std::uint32_t Size>
int Store(NiosSimState& s, std::uint32_t w) {
  const unsigned a = FieldA(w), b = FieldB(w);
  if constexpr (Size == 4) {
    // For word stores, recorded store data can supply a register whose value is unknown. This has
    // to happen before the store call below, which then passes the value on as known. The bytes
    // are read in the target's byte order.
    if (s.storeDataFlag && V(s, b) == kRegUnknown) {
      const std::uint8_t* d = g_sim.globals.storeData;
      Set(s, b, CPU_IsLittleEndian() ? LoadU32LE(d) : LoadU32BE(d), kRegKnown);
    }
  }
  const std::uint32_t imm = Sext16(w);
  if (s.expectedStoreAddress) AddressAssist(s, a, imm, s.expectedStoreAddress, "unexpected store address");
  const std::uint32_t address = R(s, a) + imm;
  // The whole register goes to the callback even for a byte or halfword; Size tells it how much to
  // write. The validities of address and data are passed separately.
  if (s.store) s.store(s.context, address, Size, static_cast<std::int32_t>(R(s, b)), V(s, a), V(s, b));
  return kNiosExecuted;
}

// ---- Control transfer ---------------------------------------------------------------------------

int Branch(NiosSimState& s, std::uint32_t w, bool taken) {
  // The offset counts from the next instruction, to which PC already points. A branch at 0x1000
  // with a field of 0xFFFC gives 0x1004 - 4 = 0x1000, a loop onto itself.
  if (taken) R(s, kNiosRegPc) += Sext16(w);
  return kNiosExecuted;
}
int Br(NiosSimState& s, std::uint32_t w) { return Branch(s, w, true); }
int Beq(NiosSimState& s, std::uint32_t w) { return Branch(s, w, R(s, FieldA(w)) == R(s, FieldB(w))); }
int Bne(NiosSimState& s, std::uint32_t w) { return Branch(s, w, R(s, FieldA(w)) != R(s, FieldB(w))); }
int Bge(NiosSimState& s, std::uint32_t w) {
  return Branch(s, w, static_cast<std::int32_t>(R(s, FieldA(w))) >= static_cast<std::int32_t>(R(s, FieldB(w))));
}
// The casts decide the order: 0xFFFFFFFF is -1 here and less than 0, while Bltu takes it as the
// largest value.
int Blt(NiosSimState& s, std::uint32_t w) {
  return Branch(s, w, static_cast<std::int32_t>(R(s, FieldA(w))) < static_cast<std::int32_t>(R(s, FieldB(w))));
}
int Bgeu(NiosSimState& s, std::uint32_t w) { return Branch(s, w, R(s, FieldA(w)) >= R(s, FieldB(w))); }
int Bltu(NiosSimState& s, std::uint32_t w) { return Branch(s, w, R(s, FieldA(w)) < R(s, FieldB(w))); }

std::uint32_t RegionTarget(NiosSimState& s, std::uint32_t w) {
  // The 26-bit field counts words and replaces the low 28 bits of PC, so the target stays in the
  // same 256 MB region. PC 0x10000004 with a field of 0x40 gives 0x10000100. The result is a
  // multiple of 4, so Call and Jmpi need no BadJumpTarget check.
  return (R(s, kNiosRegPc) & 0xF0000000u) | ((w >> 6) << 2);
}
int Call(NiosSimState& s, std::uint32_t w) {
  const std::uint32_t target = RegionTarget(s, w);
  Set(s, kNiosRegRa, R(s, kNiosRegPc), V(s, kNiosRegPc));
  R(s, kNiosRegPc) = target;
  return kNiosExecuted;
}
int Jmpi(NiosSimState& s, std::uint32_t w) {
  R(s, kNiosRegPc) = RegionTarget(s, w);
  return kNiosExecuted;
}

// PC = register n (jmp, ret, eret, bret share it).
int JumpTo(NiosSimState& s, unsigned n, bool checked) {
  const std::uint32_t target = R(s, n);
  if (checked && BadJumpTarget(s, target)) return kNiosExecuted;
  // PC takes over the validity of the register, so a return through an unknown ra leaves PC
  // unknown too.
  Set(s, kNiosRegPc, target, V(s, n));
  return kNiosExecuted;
}

// ---- OP handlers ----------------------------------------------------------------------------------

int Unsupported(NiosSimState&, std::uint32_t) { return kNiosUnsupported; }
// Serves cache and pipeline instructions, which change no register or memory contents in this
// model.
int NoOperation(NiosSimState&, std::uint32_t) { return kNiosExecuted; }

// Arithmetic and signed compares extend the immediate with its sign; the logical operations below
// take it zero-extended. Mixing them up goes unnoticed until bit 15 of the immediate is set.
int Addi(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Sext16(w); return IType(s, w, [i](std::uint32_t a) { return a + i; }); }
int Andi(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w); return IType(s, w, [i](std::uint32_t a) { return a & i; }); }
int Ori(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w); return IType(s, w, [i](std::uint32_t a) { return a | i; }); }
int Xori(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w); return IType(s, w, [i](std::uint32_t a) { return a ^ i; }); }
// The immediate moves to the upper half, so its low 16 bits are zero: andhi therefore clears the
// lower half of the result, while orhi and xorhi keep that of rA.
int Andhi(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w) << 16; return IType(s, w, [i](std::uint32_t a) { return a & i; }); }
int Orhi(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w) << 16; return IType(s, w, [i](std::uint32_t a) { return a | i; }); }
int Xorhi(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w) << 16; return IType(s, w, [i](std::uint32_t a) { return a ^ i; }); }
int Cmpgei(NiosSimState& s, std::uint32_t w) {
  const std::int32_t i = static_cast<std::int32_t>(Sext16(w));
  return IType(s, w, [i](std::uint32_t a) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >= i); });
}
int Cmplti(NiosSimState& s, std::uint32_t w) {
  const std::int32_t i = static_cast<std::int32_t>(Sext16(w));
  return IType(s, w, [i](std::uint32_t a) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) < i); });
}
int Cmpnei(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Sext16(w); return IType(s, w, [i](std::uint32_t a) { return static_cast<std::uint32_t>(a != i); }); }
int Cmpeqi(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Sext16(w); return IType(s, w, [i](std::uint32_t a) { return static_cast<std::uint32_t>(a == i); }); }
// The unsigned compares zero-extend: a field of 0xFFFF means 65535 here, but 0xFFFFFFFF in Cmpeqi.
int Cmpgeui(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w); return IType(s, w, [i](std::uint32_t a) { return static_cast<std::uint32_t>(a >= i); }); }
int Cmpltui(NiosSimState& s, std::uint32_t w) { const std::uint32_t i = Imm16(w); return IType(s, w, [i](std::uint32_t a) { return static_cast<std::uint32_t>(a < i); }); }
int Muli(NiosSimState& s, std::uint32_t w) {
  // A core without the multiplier takes the exception before the destination is touched. The other
  // multiply and divide handlers follow the same pattern.
  if (!HasMultiplier()) return Exception(s);
  const std::uint32_t i = Sext16(w);
  return IType(s, w, [i](std::uint32_t a) { return a * i; });
}

int Custom(NiosSimState& s, std::uint32_t w) {
  // Bits 6-13 select the custom instruction. One that does not match the configured code counts as
  // executed and changes nothing.
  if (((w >> 6) & 0xFF) != g_sim.globals.ivrCode) return kNiosExecuted;
  const std::uint32_t pending = R(s, kNiosRegIpending);
  // Gives the lowest pending interrupt as an offset into a table of 8-byte entries: pending 0x14
  // has bit 2 lowest and gives 16. Bit 31 set means nothing to serve, either because nothing is
  // pending or because interrupts were off in estatus. The zero test also keeps countr_zero from
  // returning 32.
  R(s, FieldC(w)) = pending != 0 && (R(s, kNiosRegEstatus) & 1)
                        ? 8u * static_cast<std::uint32_t>(std::countr_zero(pending))
                        : 0x80000000u;
  return kNiosExecuted;
}

// Declared ahead because the OP table needs its address while its body reads the finished tables.
int Opx(NiosSimState& s, std::uint32_t w);

// ---- OPX handlers ------------------------------------------------------------------------------------

int Eret(NiosSimState& s, std::uint32_t) {
  // The check precedes the restore of status. After a misaligned ea the entry still sees the
  // handler's status, and with bit 2 set there it preserves ea and estatus.
  if (BadJumpTarget(s, R(s, kNiosRegEa))) return kNiosExecuted;
  Set(s, kNiosRegPc, R(s, kNiosRegEa), V(s, kNiosRegEa));
  Set(s, kNiosRegStatus, R(s, kNiosRegEstatus), V(s, kNiosRegEstatus));
  return kNiosExecuted;
}
int Bret(NiosSimState& s, std::uint32_t) {
  Set(s, kNiosRegPc, R(s, kNiosRegBa), V(s, kNiosRegBa));
  Set(s, kNiosRegStatus, R(s, kNiosRegBstatus), V(s, kNiosRegBstatus));
  return kNiosExecuted;
}
int Ret(NiosSimState& s, std::uint32_t) { return JumpTo(s, kNiosRegRa, true); }
int Jmp(NiosSimState& s, std::uint32_t w) { return JumpTo(s, FieldA(w), true); }
int Callr(NiosSimState& s, std::uint32_t w) {
  // The target is read before ra is written, so callr ra works.
  const unsigned a = FieldA(w);
  const std::uint32_t target = R(s, a);
  const std::int32_t targetValidity = V(s, a);
  // ra is written after this check, so a rejected target leaves the old return address in place.
  if (BadJumpTarget(s, target)) return kNiosExecuted;
  Set(s, kNiosRegRa, R(s, kNiosRegPc), V(s, kNiosRegPc));
  Set(s, kNiosRegPc, target, targetValidity);
  return kNiosExecuted;
}
int Nextpc(NiosSimState& s, std::uint32_t w) {
  Set(s, FieldC(w), R(s, kNiosRegPc), V(s, kNiosRegPc));
  return kNiosExecuted;
}
int Rdctl(NiosSimState& s, std::uint32_t w) {
  const unsigned ctl = 32 + Imm5(w);
  Set(s, FieldC(w), R(s, ctl), V(s, ctl));
  return kNiosExecuted;
}
int Wrctl(NiosSimState& s, std::uint32_t w) {
  const unsigned ctl = 32 + Imm5(w);
  const unsigned a = FieldA(w);
  const NiosSimHooks& h = Hooks(s);
  // With the MMU model, writes to these three registers are handed to the hook instead of being
  // stored here, so the hook must update the register itself. Without the model or the hook they
  // are plain registers.
  if (g_sim.globals.simMmu && h.writeMmuControl &&
      (ctl == kNiosRegPteaddr || ctl == kNiosRegTlbacc || ctl == kNiosRegTlbmisc)) {
    h.writeMmuControl(s, static_cast<int>(ctl), R(s, a));
    return kNiosExecuted;
  }
  Set(s, ctl, R(s, a), V(s, a));
  return kNiosExecuted;
}
int Trap(NiosSimState& s, std::uint32_t) { return Exception(s); }
int Break(NiosSimState& s, std::uint32_t) {
  if (Hooks(s).breakCallbacks) Hooks(s).breakCallbacks();
  // PC was already advanced by 4, so this puts it back on the break instruction; the next step
  // from PC meets the break again.
  R(s, kNiosRegPc) -= 4;
  return kNiosExecuted;
}

int Roli(NiosSimState& s, std::uint32_t w) {
  const unsigned a = FieldA(w);
  Set(s, FieldC(w), std::rotl(R(s, a), static_cast<int>(Imm5(w))), V(s, a));
  return kNiosExecuted;
}
int Slli(NiosSimState& s, std::uint32_t w) { const unsigned a = FieldA(w); Set(s, FieldC(w), R(s, a) << Imm5(w), V(s, a)); return kNiosExecuted; }
int Srli(NiosSimState& s, std::uint32_t w) { const unsigned a = FieldA(w); Set(s, FieldC(w), R(s, a) >> Imm5(w), V(s, a)); return kNiosExecuted; }
int Srai(NiosSimState& s, std::uint32_t w) {
  const unsigned a = FieldA(w);
  // The signed cast makes the shift copy the sign bit: 0x80000000 shifted by 4 gives 0xF8000000,
  // where Srli gives 0x08000000.
  Set(s, FieldC(w), static_cast<std::uint32_t>(static_cast<std::int32_t>(R(s, a)) >> Imm5(w)), V(s, a));
  return kNiosExecuted;
}

// The count is reduced to its low 5 bits here and in the shifts below, so 33 acts as 1. For << and
// >> this is required: a count of 32 or more is undefined in C++.
int Rol(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return std::rotl(a, static_cast<int>(b & 31)); }); }
int Ror(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return std::rotr(a, static_cast<int>(b & 31)); }); }
int Sll(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a << (b & 31); }); }
int Srl(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a >> (b & 31); }); }
int Sra(NiosSimState& s, std::uint32_t w) {
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >> (b & 31)); });
}
int Nor(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return ~(a | b); }); }
int And(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a & b; }); }
int Or(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a | b; }); }
int Xor(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a ^ b; }); }
int Add(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a + b; }); }
int Sub(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a - b; }); }
int Cmpeq(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(a == b); }); }
int Cmpne(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(a != b); }); }
int Cmpge(NiosSimState& s, std::uint32_t w) {
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b)); });
}
int Cmplt(NiosSimState& s, std::uint32_t w) {
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b)); });
}
int Cmpgeu(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(a >= b); }); }
int Cmpltu(NiosSimState& s, std::uint32_t w) { return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(a < b); }); }

int Mul(NiosSimState& s, std::uint32_t w) {
  if (!HasMultiplier()) return Exception(s);
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return a * b; });
}
int Mulxss(NiosSimState& s, std::uint32_t w) {
  if (!HasMultiplier()) return Exception(s);
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) {
    const std::int64_t p = static_cast<std::int64_t>(static_cast<std::int32_t>(a)) * static_cast<std::int32_t>(b);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
  });
}
int Mulxsu(NiosSimState& s, std::uint32_t w) {
  if (!HasMultiplier()) return Exception(s);
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) {
    // rA is signed and rB unsigned, and the product still fits 64 signed bits. For 0xFFFFFFFF
    // times 0xFFFFFFFF the upper half is 0xFFFFFFFF here, 0 in Mulxss and 0xFFFFFFFE in Mulxuu.
    const std::int64_t p = static_cast<std::int64_t>(static_cast<std::int32_t>(a)) * static_cast<std::int64_t>(b);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
  });
}
int Mulxuu(NiosSimState& s, std::uint32_t w) {
  if (!HasMultiplier()) return Exception(s);
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) * b) >> 32);
  });
}
int Div(NiosSimState& s, std::uint32_t w) {
  if (!HasDivider()) return Exception(s);
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) -> std::uint32_t {
    // A zero divisor gives 0, since the division would be undefined on the host.
    if (b == 0) return 0;
    // INT_MIN / -1 wraps instead of trapping on the host.
    if (a == 0x80000000u && b == 0xFFFFFFFFu) return 0x80000000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) / static_cast<std::int32_t>(b));
  });
}
int Divu(NiosSimState& s, std::uint32_t w) {
  if (!HasDivider()) return Exception(s);
  return RType(s, w, [](std::uint32_t a, std::uint32_t b) { return b == 0 ? 0u : a / b; });
}

// ---- Tables -------------------------------------------------------------------------------------

struct HandlerTables {
  Handler op[64];
  Handler opx[64];
};

constexpr HandlerTables MakeHandlers() {
  HandlerTables t{};
  // Filling both tables first leaves no null entry, so the callers can index with 6 bits and call
  // without a check.
  for (auto& h : t.op) h = &Unsupported;
  for (auto& h : t.opx) h = &Unsupported;
  t.op[0x00] = &Call;
  t.op[0x01] = &Jmpi;
  t.op[0x03] = &Load<1, Ext::Zero>;
  // Opcodes with bit 5 added, such as 0x23 beside 0x03, are the I/O forms that bypass the cache.
  // No cache is modelled here, so both forms share a handler.
  t.op[0x23] = &Load<1, Ext::Zero>;
  t.op[0x04] = &Addi;
  t.op[0x05] = &Store<1>;
  t.op[0x25] = &Store<1>;
  t.op[0x06] = &Br;
  t.op[0x07] = &Load<1, Ext::Sign>;
  t.op[0x27] = &Load<1, Ext::Sign>;
  t.op[0x08] = &Cmpgei;
  t.op[0x0B] = &Load<2, Ext::Zero>;
  t.op[0x2B] = &Load<2, Ext::Zero>;
  t.op[0x0C] = &Andi;
  t.op[0x0D] = &Store<2>;
  t.op[0x2D] = &Store<2>;
  t.op[0x0E] = &Bge;
  t.op[0x0F] = &Load<2, Ext::Sign>;
  t.op[0x2F] = &Load<2, Ext::Sign>;
  t.op[0x10] = &Cmplti;
  t.op[0x13] = &NoOperation;  // initda
  t.op[0x14] = &Ori;
  t.op[0x15] = &Store<4>;
  t.op[0x35] = &Store<4>;
  t.op[0x16] = &Blt;
  t.op[0x17] = &Load<4, Ext::Zero>;
  t.op[0x37] = &Load<4, Ext::Zero>;
  t.op[0x18] = &Cmpnei;
  t.op[0x1B] = &NoOperation;  // flushda
  t.op[0x1C] = &Xori;
  t.op[0x1E] = &Bne;
  t.op[0x20] = &Cmpeqi;
  t.op[0x24] = &Muli;
  t.op[0x26] = &Beq;
  t.op[0x28] = &Cmpgeui;
  t.op[0x2C] = &Andhi;
  t.op[0x2E] = &Bgeu;
  t.op[0x30] = &Cmpltui;
  t.op[0x32] = &Custom;
  t.op[0x33] = &NoOperation;  // initd
  t.op[0x34] = &Orhi;
  t.op[0x36] = &Bltu;
  t.op[0x3A] = &Opx;
  t.op[0x3B] = &NoOperation;  // flushd
  t.op[0x3C] = &Xorhi;

  t.opx[0x01] = &Eret;
  t.opx[0x02] = &Roli;
  t.opx[0x03] = &Rol;
  t.opx[0x04] = &NoOperation;  // flushp
  t.opx[0x05] = &Ret;
  t.opx[0x06] = &Nor;
  t.opx[0x07] = &Mulxuu;
  t.opx[0x08] = &Cmpge;
  t.opx[0x09] = &Bret;
  t.opx[0x0B] = &Ror;
  t.opx[0x0C] = &NoOperation;  // flushi
  t.opx[0x0D] = &Jmp;
  t.opx[0x0E] = &And;
  t.opx[0x10] = &Cmplt;
  t.opx[0x12] = &Slli;
  t.opx[0x13] = &Sll;
  t.opx[0x16] = &Or;
  t.opx[0x17] = &Mulxsu;
  t.opx[0x18] = &Cmpne;
  t.opx[0x1A] = &Srli;
  t.opx[0x1B] = &Srl;
  t.opx[0x1C] = &Nextpc;
  t.opx[0x1D] = &Callr;
  t.opx[0x1E] = &Xor;
  t.opx[0x1F] = &Mulxss;
  t.opx[0x20] = &Cmpeq;
  t.opx[0x24] = &Divu;
  t.opx[0x25] = &Div;
  t.opx[0x26] = &Rdctl;
  t.opx[0x27] = &Mul;
  t.opx[0x28] = &Cmpgeu;
  t.opx[0x29] = &NoOperation;  // initi
  t.opx[0x2D] = &Trap;
  t.opx[0x2E] = &Wrctl;
  t.opx[0x30] = &Cmpltu;
  t.opx[0x31] = &Add;
  t.opx[0x34] = &Break;
  t.opx[0x36] = &NoOperation;  // sync
  t.opx[0x39] = &Sub;
  t.opx[0x3A] = &Srai;
  t.opx[0x3B] = &Sra;
  return t;
}

// Built at compile time, so the tables are ready before any static constructor runs.
constexpr HandlerTables kHandlers = MakeHandlers();

int Opx(NiosSimState& s, std::uint32_t w) { return kHandlers.opx[(w >> 11) & 63](s, w); }

// Copies registers 0-88 of the register image into the state.
constexpr int kSnapshotRegisters = 89;
constexpr int kTrackedRegisters = 65;  // r0-r31, ctl0-ctl31, PC

void CopyImage(NiosSimState& s, bool withValidity) {
  const EmuRegisterImage& image = CPU_RegisterImage();
  std::memcpy(s.registers, image.regs, kSnapshotRegisters * sizeof s.registers[0]);
  // Mode 2 of NIOSSIM_SnapshotRegisters skips this copy to keep the validity that it has just
  // worked out.
  if (withValidity) std::memcpy(s.validity, image.validity, kSnapshotRegisters * sizeof s.validity[0]);
}

void MarkUnchanged(NiosSimState& s) {
  // "Unchanged" says that the register still holds its value from the image. Mode 2 later looks
  // for registers that kept this mark.
  for (int i = 0; i < kTrackedRegisters; ++i) s.validity[i] = kRegUnchanged;
  Set(s, 0, 0, kRegKnown);
}

}  // namespace

NiosSimGlobals& NIOSSIM_Globals() { return g_sim.globals; }

void NIOSSIM_InitState(NiosSimState& state, const std::uint32_t* registers,
                       const std::int32_t* validity) {
  // This clears the state's own hooks pointer and the snapshot data as well, so a caller must set
  // them after this call.
  state = NiosSimState{};
  if (!registers) return;
  // The full array of the state is copied, so the source must be at least that long; the same
  // holds for the validity array.
  std::memcpy(state.registers, registers, sizeof state.registers);
  if (validity)
    std::memcpy(state.validity, validity, sizeof state.validity);
  else
    for (auto& v : state.validity) v = kRegKnown;
}

int NIOSSIM_Dispatch(NiosSimState& state, std::uint32_t instruction) {
  return NIOSSIM_Execute(state, kHandlers.op[instruction & 63], instruction, Hooks(state).pendingCycles);
}

// Resolves the second table at once, so a caller that keeps the handler saves the detour through
// Opx. Undefined codes yield the Unsupported handler, not null.
NiosHandler NIOSSIM_Decode(std::uint32_t instruction) {
  const unsigned op = instruction & 63;
  return op == 0x3A ? kHandlers.opx[(instruction >> 11) & 63] : kHandlers.op[op];
}

int NIOSSIM_StepInstruction(std::uint32_t address, const std::uint8_t* bytes, NiosSimState& state) {
  state.exceptionTaken = 0;
  if (!bytes) return 0;
  Set(state, kNiosRegPc, address, kRegKnown);
  const std::uint32_t word = CPU_IsLittleEndian() ? LoadU32LE(bytes) : LoadU32BE(bytes);
  // Handlers expect PC behind the instruction: branches, calls, exceptions and Break all rely on
  // it. The validity set above remains.
  state.registers[kNiosRegPc] = address + 4;
  if (NIOSSIM_Dispatch(state, word) != kNiosExecuted) return 1;
  // With a snapshot active, -1 tells the caller that the stack pointer has become known, which is
  // what mode 1 of NIOSSIM_SnapshotRegisters can rebase from.
  if (state.snapshot && state.validity[kNiosRegSp] == kRegKnown) return -1;
  return 0;
}

int NIOSSIM_SnapshotRegisters(NiosSimState& state, int mode, int argument) {
  // Each call ends a running snapshot; mode 0 with a non-zero argument starts a new one.
  state.snapshot = 0;
  const EmuRegisterImage& image = CPU_RegisterImage();
  switch (mode) {
    case 0:
      CopyImage(state, true);
      if (argument == 0) return 0;
      MarkUnchanged(state);
      state.snapshot = 1;
      state.stackDelta = kNiosNoStackDelta;
      return 1;
    case 1: {
      const std::uint32_t imageSp = image.regs[kNiosRegSp];
      std::uint32_t sp;
      std::int32_t spValidity;
      if (state.validity[kNiosRegSp] == kRegKnown) {
        if (state.stackDelta != kNiosNoStackDelta) {
          // The address assist found how far the assumed stack pointer was off. An image value of
          // 0x8000 with a delta of -0x20 gives 0x7FE0.
          sp = imageSp + static_cast<std::uint32_t>(state.stackDelta);
          spValidity = kRegKnown;
        } else {
          sp = imageSp;
          spValidity = kRegUnchanged;
        }
      } else {
        // The simulated code moved the stack pointer away from the image value, so the start lies
        // as far on the other side. With 0x8000 in the image and 0x8010 after the run, the start
        // is 0x7FF0, and running the same code from there ends at 0x8000.
        sp = 2 * imageSp - state.registers[kNiosRegSp];
        spValidity = kRegKnown;
      }
      // The copy overwrites the stack pointer, so the new one had to be computed first and is put
      // in afterwards.
      CopyImage(state, true);
      MarkUnchanged(state);
      Set(state, kNiosRegSp, sp, spValidity);
      state.rebasedSp = sp;
      state.rebasedSpValidity = spValidity;
      if (Hooks(state).rebaseHook) Hooks(state).rebaseHook(state);
      return 2;
    }
    case 2: {
      // A register counts as known if no step changed it and the image at the end still holds the
      // same value. This must run before CopyImage replaces the simulated values.
      for (int i = 0; i < kTrackedRegisters; ++i)
        state.validity[i] = state.validity[i] == kRegUnchanged && state.registers[i] == image.regs[i]
                                ? kRegKnown
                                : kRegUnknown;
      const bool spKnown = state.validity[kNiosRegSp] == kRegKnown;
      CopyImage(state, false);
      // A stack pointer that was not confirmed takes the value saved by mode 1, not the one just
      // copied from the image.
      if (!spKnown) Set(state, kNiosRegSp, state.rebasedSp, state.rebasedSpValidity);
      if (argument == 2)
        for (int i = 0; i < kTrackedRegisters; ++i) state.validity[i] = kRegUnknown;
      // r0 carries the known mark, not the unchanged one, so the loops above turn it unknown; it
      // has to be restored after them.
      Set(state, 0, 0, kRegKnown);
      if (Hooks(state).compareHook) Hooks(state).compareHook(state);
      return 0;
    }
    default:
      return 0;
  }
}

void NIOSSIM_AfterStateLoad(NiosSimState&) {}

void NIOSSIM_BeforeStateSave(NiosSimState&) {}
