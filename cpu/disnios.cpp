// NIOS II instruction decoder: two 64-entry tables (OP, and OPX for OP 0x3A)
// name the mnemonic and the operand layout of every instruction; one decode
// is two table look-ups and one layout step.  Nothing is allocated: the
// context lives on the stack of the entry operation and the texts go into
// the caller's buffers with explicit sizes.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "cpu/cputarget.h"
#include "cpu/dis.h"
#include "cpu/dislayout.h"

namespace {

// ---- Tables -------------------------------------------------------------------

// Operand layouts of the OP table.
enum class OpForm : std::uint8_t {
  Undefined,
  Opx,       // OP 0x3A: look up OPX
  Call,      // absolute-region target
  Jmpi,      // absolute-region target
  Br,        // PC-relative target
  CondBr,    // rA, rB, PC-relative target
  Load,      // rB, memory; read
  Store,     // rB, memory; write
  Addi,      // movi when A = 0
  Ori,       // movui when A = 0
  Orhi,      // movhi when A = 0
  ImmS,      // rB, rA, signed IMM16
  CacheMem,  // memory, no access
  Custom,    // N, xC, xA, xB
};

// Operand layouts of the OPX table.
enum class OpxForm : std::uint8_t {
  Undefined,
  R3,      // rC, rA, rB
  Add,     // mov / nop
  Shift5,  // rC, rA, IMM5
  RegA,    // rA
  RegC,    // rC
  RegCA,   // rC, rA
  Rdctl,   // rC, ctlN
  Wrctl,   // ctlN, rA
  None,
  Number,  // unsigned IMM5 when not 0
};

struct OpEntry {
  const char* name;
  OpForm form;
};
struct OpxEntry {
  const char* name;
  OpxForm form;
  std::uint32_t flags;
};

constexpr std::uint32_t kFlagsBr = kDisFlagPcRelative | kDisFlagJump;                    // 0x1001
constexpr std::uint32_t kFlagsCall = kDisFlagPcRelative | kDisFlagCall | kDisFlagJump;   // 0x1041
constexpr std::uint32_t kFlagsCond = kDisFlagPcRelative | kDisFlagBranch;                // 0x1002
constexpr std::uint32_t kFlagsCallr = kDisFlagPcRelative | kDisFlagCall | kDisFlagIndirect;
constexpr std::uint32_t kFlagsRet = kDisFlagReturn | kDisFlagIndirect;                   // 0x14

struct Tables {
  OpEntry op[64];
  OpxEntry opx[64];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (auto& e : t.op) e = {"undef", OpForm::Undefined};
  for (auto& e : t.opx) e = {"undef", OpxForm::Undefined, 0};
  t.op[0x00] = {"call", OpForm::Call};
  t.op[0x01] = {"jmpi", OpForm::Jmpi};
  t.op[0x06] = {"br", OpForm::Br};
  t.op[0x26] = {"beq", OpForm::CondBr};
  t.op[0x1E] = {"bne", OpForm::CondBr};
  t.op[0x0E] = {"bge", OpForm::CondBr};
  t.op[0x2E] = {"bgeu", OpForm::CondBr};
  t.op[0x16] = {"blt", OpForm::CondBr};
  t.op[0x36] = {"bltu", OpForm::CondBr};
  t.op[0x07] = {"ldb", OpForm::Load};
  t.op[0x03] = {"ldbu", OpForm::Load};
  t.op[0x0F] = {"ldh", OpForm::Load};
  t.op[0x0B] = {"ldhu", OpForm::Load};
  t.op[0x17] = {"ldw", OpForm::Load};
  t.op[0x27] = {"ldbio", OpForm::Load};
  t.op[0x23] = {"ldbuio", OpForm::Load};
  t.op[0x2F] = {"ldhio", OpForm::Load};
  t.op[0x2B] = {"ldhuio", OpForm::Load};
  t.op[0x37] = {"ldwio", OpForm::Load};
  t.op[0x05] = {"stb", OpForm::Store};
  t.op[0x0D] = {"sth", OpForm::Store};
  t.op[0x15] = {"stw", OpForm::Store};
  t.op[0x25] = {"stbio", OpForm::Store};
  t.op[0x2D] = {"sthio", OpForm::Store};
  t.op[0x35] = {"stwio", OpForm::Store};
  t.op[0x04] = {"addi", OpForm::Addi};
  t.op[0x14] = {"ori", OpForm::Ori};
  t.op[0x34] = {"orhi", OpForm::Orhi};
  t.op[0x08] = {"cmpgei", OpForm::ImmS};
  t.op[0x0C] = {"andi", OpForm::ImmS};
  t.op[0x10] = {"cmplti", OpForm::ImmS};
  t.op[0x18] = {"cmpnei", OpForm::ImmS};
  t.op[0x1C] = {"xori", OpForm::ImmS};
  t.op[0x20] = {"cmpeqi", OpForm::ImmS};
  t.op[0x24] = {"muli", OpForm::ImmS};
  t.op[0x28] = {"cmpgeui", OpForm::ImmS};
  t.op[0x2C] = {"andhi", OpForm::ImmS};
  t.op[0x30] = {"cmpltui", OpForm::ImmS};
  t.op[0x3C] = {"xorhi", OpForm::ImmS};
  t.op[0x13] = {"initda", OpForm::CacheMem};
  t.op[0x1B] = {"flushda", OpForm::CacheMem};
  t.op[0x33] = {"initd", OpForm::CacheMem};
  t.op[0x3B] = {"flushd", OpForm::CacheMem};
  t.op[0x38] = {"rdprs", OpForm::ImmS};
  t.op[0x32] = {"custom", OpForm::Custom};
  t.op[0x3A] = {"", OpForm::Opx};

  t.opx[0x0E] = {"and", OpxForm::R3, 0};
  t.opx[0x20] = {"cmpeq", OpxForm::R3, 0};
  t.opx[0x08] = {"cmpge", OpxForm::R3, 0};
  t.opx[0x28] = {"cmpgeu", OpxForm::R3, 0};
  t.opx[0x10] = {"cmplt", OpxForm::R3, 0};
  t.opx[0x30] = {"cmpltu", OpxForm::R3, 0};
  t.opx[0x18] = {"cmpne", OpxForm::R3, 0};
  t.opx[0x25] = {"div", OpxForm::R3, 0};
  t.opx[0x24] = {"divu", OpxForm::R3, 0};
  t.opx[0x27] = {"mul", OpxForm::R3, 0};
  t.opx[0x1F] = {"mulxss", OpxForm::R3, 0};
  t.opx[0x17] = {"mulxsu", OpxForm::R3, 0};
  t.opx[0x07] = {"mulxuu", OpxForm::R3, 0};
  t.opx[0x06] = {"nor", OpxForm::R3, 0};
  t.opx[0x16] = {"or", OpxForm::R3, 0};
  t.opx[0x03] = {"rol", OpxForm::R3, 0};
  t.opx[0x0B] = {"ror", OpxForm::R3, 0};
  t.opx[0x13] = {"sll", OpxForm::R3, 0};
  t.opx[0x3B] = {"sra", OpxForm::R3, 0};
  t.opx[0x1B] = {"srl", OpxForm::R3, 0};
  t.opx[0x39] = {"sub", OpxForm::R3, 0};
  t.opx[0x1E] = {"xor", OpxForm::R3, 0};
  t.opx[0x31] = {"add", OpxForm::Add, 0};
  t.opx[0x02] = {"roli", OpxForm::Shift5, 0};
  t.opx[0x12] = {"slli", OpxForm::Shift5, 0};
  t.opx[0x3A] = {"srai", OpxForm::Shift5, 0};
  t.opx[0x1A] = {"srli", OpxForm::Shift5, 0};
  t.opx[0x0D] = {"jmp", OpxForm::RegA, kDisFlagIndirect};
  t.opx[0x1D] = {"callr", OpxForm::RegA, kFlagsCallr};
  t.opx[0x0C] = {"flushi", OpxForm::RegA, 0};
  t.opx[0x29] = {"initi", OpxForm::RegA, 0};
  t.opx[0x1C] = {"nextpc", OpxForm::RegC, kDisFlagPcRelative};
  t.opx[0x26] = {"rdctl", OpxForm::Rdctl, 0};
  t.opx[0x2E] = {"wrctl", OpxForm::Wrctl, 0};
  t.opx[0x05] = {"ret", OpxForm::None, kFlagsRet};
  t.opx[0x09] = {"bret", OpxForm::None, kFlagsRet};
  t.opx[0x01] = {"eret", OpxForm::None, kFlagsRet | kDisFlagExceptionReturn};
  t.opx[0x14] = {"wrprs", OpxForm::RegCA, 0};
  t.opx[0x2D] = {"trap", OpxForm::Number, kDisFlagIndirect};
  t.opx[0x04] = {"flushp", OpxForm::None, 0};
  t.opx[0x36] = {"sync", OpxForm::None, 0};
  t.opx[0x34] = {"break", OpxForm::Number, kDisFlagBreak};
  return t;
}

constexpr Tables kTables = MakeTables();

using dislayout::Add;
using dislayout::Context;
using dislayout::Slot;
using dislayout::SlotTarget;

std::uint32_t Sext16(std::uint32_t v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFF)));
}

// ---- Decoding the word -------------------------------------------------------------

void DecodeOpx(Context& c, std::uint32_t w) {
  const std::uint8_t a = static_cast<std::uint8_t>(w >> 27);
  const std::uint8_t b = static_cast<std::uint8_t>((w >> 22) & 31);
  const std::uint8_t cc = static_cast<std::uint8_t>((w >> 17) & 31);
  const std::uint32_t imm5 = (w >> 6) & 31;
  const OpxEntry& e = kTables.opx[(w >> 11) & 63];
  c.mnemonic = e.name;
  c.flags = e.flags;
  switch (e.form) {
    case OpxForm::Undefined:
      c.undefined = true;
      Add(c, Slot::Raw, w);
      break;
    case OpxForm::R3:
      Add(c, Slot::Reg, cc);
      Add(c, Slot::Reg, a);
      Add(c, Slot::Reg, b);
      break;
    case OpxForm::Add:
      if (a == 0 && b == 0 && cc == 0) {
        c.mnemonic = "nop";
      } else if (b == 0) {
        c.mnemonic = "mov";
        Add(c, Slot::Reg, cc);
        Add(c, Slot::Reg, a);
      } else {
        Add(c, Slot::Reg, cc);
        Add(c, Slot::Reg, a);
        Add(c, Slot::Reg, b);
      }
      break;
    case OpxForm::Shift5:
      Add(c, Slot::Reg, cc);
      Add(c, Slot::Reg, a);
      Add(c, Slot::SImm, imm5);
      break;
    case OpxForm::RegA:
      Add(c, Slot::Reg, a);
      break;
    case OpxForm::RegC:
      Add(c, Slot::Reg, cc);
      break;
    case OpxForm::RegCA:
      Add(c, Slot::Reg, cc);
      Add(c, Slot::Reg, a);
      break;
    case OpxForm::Rdctl:
      Add(c, Slot::Reg, cc);
      Add(c, Slot::CtlReg, imm5);
      break;
    case OpxForm::Wrctl:
      Add(c, Slot::CtlReg, imm5);
      Add(c, Slot::Reg, a);
      break;
    case OpxForm::None:
      break;
    case OpxForm::Number:
      if (imm5 != 0) Add(c, Slot::UImm, imm5);
      break;
  }
}

void DecodeWord(Context& c, std::uint32_t w) {
  const std::uint32_t opcode = w & 63;
  const std::uint8_t a = static_cast<std::uint8_t>(w >> 27);
  const std::uint8_t b = static_cast<std::uint8_t>((w >> 22) & 31);
  const std::uint32_t imm16 = (w >> 6) & 0xFFFF;
  const OpEntry& e = kTables.op[opcode];
  c.mnemonic = e.name;
  switch (e.form) {
    case OpForm::Undefined:
      c.undefined = true;
      Add(c, Slot::Raw, w);
      break;
    case OpForm::Opx:
      DecodeOpx(c, w);
      break;
    case OpForm::Call:
      c.flags = kFlagsCall;
      Add(c, Slot::AbsRegion, w >> 6);
      break;
    case OpForm::Jmpi:
      c.flags = kFlagsBr;
      Add(c, Slot::AbsRegion, w >> 6);
      break;
    case OpForm::Br:
      c.flags = kFlagsBr;
      Add(c, Slot::PcRel, Sext16(imm16));
      break;
    case OpForm::CondBr:
      c.flags = kFlagsCond;
      Add(c, Slot::Reg, a);
      Add(c, Slot::Reg, b);
      Add(c, Slot::PcRel, Sext16(imm16));
      break;
    case OpForm::Load:
    case OpForm::Store:
      c.access0.kind = e.form == OpForm::Load ? kDisAccessRead : kDisAccessWrite;
      c.access0.width = static_cast<std::uint8_t>(1u << ((opcode >> 3) & 3));
      Add(c, Slot::Reg, b);
      Add(c, Slot::Mem, Sext16(imm16), a);
      break;
    case OpForm::Addi:
      if (a == 0) {
        c.mnemonic = "movi";
        Add(c, Slot::Reg, b);
        Add(c, Slot::SImm, Sext16(imm16));
        break;
      }
      [[fallthrough]];
    case OpForm::ImmS:
      Add(c, Slot::Reg, b);
      Add(c, Slot::Reg, a);
      Add(c, Slot::SImm, Sext16(imm16));
      break;
    case OpForm::Ori:
    case OpForm::Orhi:
      if (a == 0) {
        c.mnemonic = e.form == OpForm::Ori ? "movui" : "movhi";
        Add(c, Slot::Reg, b);
        Add(c, Slot::UImm, imm16);
      } else {
        Add(c, Slot::Reg, b);
        Add(c, Slot::Reg, a);
        Add(c, Slot::SImm, Sext16(imm16));
      }
      break;
    case OpForm::CacheMem:
      Add(c, Slot::Mem, Sext16(imm16), a);
      break;
    case OpForm::Custom: {
      const std::uint8_t cc = static_cast<std::uint8_t>((w >> 17) & 31);
      Add(c, Slot::SImm, (w >> 6) & 0xFF);
      Add(c, (w & (1u << 14)) ? Slot::Reg : Slot::CustomReg, cc);
      Add(c, (w & (1u << 16)) ? Slot::Reg : Slot::CustomReg, a);
      Add(c, (w & (1u << 15)) ? Slot::Reg : Slot::CustomReg, b);
      break;
    }
  }
  c.slots[c.slotCount].kind = Slot::End;
}

}  // namespace

namespace dislayout {

std::uint32_t SlotTarget(const Context& c, const Operand& s) {
  switch (s.kind) {
    case Slot::PcRel:
      return c.address + 4 + s.value;
    case Slot::AbsRegion:
      return (c.address & 0xF0000000u) | ((s.value & 0x03FFFFFFu) << 2);
    case Slot::Target:
      return c.address + s.value;
    default:
      return 0;
  }
}

namespace {

constexpr int kNameScratch = 256;

// ---- Text layout --------------------------------------------------------------------

void PutPlain(Context& c, const char* s, std::size_t n) {
  const std::size_t room = c.textPos < c.text.size() ? c.text.size() - c.textPos : 0;
  const std::size_t k = std::min(n, room);
  if (k) std::memcpy(c.text.data() + c.textPos, s, k);
  c.textPos += k;
}
void PutSym(Context& c, const char* s, std::size_t n) {
  const std::size_t room = c.symPos < c.sym.size() ? c.sym.size() - c.symPos : 0;
  const std::size_t k = std::min(n, room);
  if (k) std::memcpy(c.sym.data() + c.symPos, s, k);
  c.symPos += k;
}
void PutBoth(Context& c, const char* s, std::size_t n) {
  PutPlain(c, s, n);
  PutSym(c, s, n);
}

int RegName(char* buf, char prefix0, const char* prefix, std::uint32_t n) {
  int len = 0;
  if (prefix) {
    while (prefix[len]) {
      buf[len] = prefix[len];
      ++len;
    }
  } else {
    buf[len++] = prefix0;
  }
  if (n >= 10) buf[len++] = static_cast<char>('0' + n / 10);
  buf[len++] = static_cast<char>('0' + n % 10);
  return len;
}

// Asks the symbol layer for a name; on success the name is a symbolic field.
bool SymbolField(Context& c, std::uint32_t value, int registerIndex) {
  const DisSymbolLookup lookup = DIS_Settings().symbolLookup;
  int fieldWidth = c.widths[c.fieldCount];
  if (!lookup || fieldWidth <= 0) return false;
  fieldWidth = std::min(fieldWidth, kNameScratch - 1);
  char name[kNameScratch];
  const AddressValue place{c.address, 0};
  int n = lookup(name, place, value, registerIndex, fieldWidth);
  if (n <= 0) return false;
  n = std::min(n, fieldWidth);
  PutSym(c, name, static_cast<std::size_t>(n));
  c.widths[c.fieldCount] = n;
  if (c.fieldCount < kMaxFields - 1) ++c.fieldCount;
  return true;
}

void FormatSlot(Context& c, const Operand& s) {
  const DisSettings& settings = DIS_Settings();
  char buf[32];
  int n = 0;
  switch (s.kind) {
    case Slot::End:
      return;
    case Slot::Reg:
      n = RegName(buf, 'r', nullptr, s.value);
      PutPlain(c, buf, n);
      if (!SymbolField(c, s.value, -2)) PutSym(c, buf, n);
      return;
    case Slot::CustomReg:
      n = RegName(buf, 'c', nullptr, s.value);
      PutBoth(c, buf, n);
      return;
    case Slot::CtlReg:
      n = RegName(buf, 0, "ctl", s.value);
      PutBoth(c, buf, n);
      return;
    case Slot::SImm:
    case Slot::UImm:
      n = s.kind == Slot::SImm ? FMT_SignedHexPrefixed(buf, static_cast<std::int32_t>(s.value))
                               : FMT_HexPrefixed(buf, s.value);
      PutPlain(c, buf, n);
      if (!SymbolField(c, s.value, -1)) {
        n = settings.symbolicNumber(buf, static_cast<std::int32_t>(s.value));
        PutSym(c, buf, n);
      }
      c.content = true;
      return;
    case Slot::Mem: {
      char base[8];
      base[0] = '(';
      const int bl = 1 + RegName(base + 1, 'r', nullptr, s.reg);
      base[bl] = ')';
      n = settings.plainNumber(buf, static_cast<std::int32_t>(s.value));
      PutPlain(c, buf, n);
      PutPlain(c, base, bl + 1);
      if (!SymbolField(c, s.value, s.reg)) {
        n = settings.symbolicNumber(buf, static_cast<std::int32_t>(s.value));
        PutSym(c, buf, n);
      }
      PutSym(c, base, bl + 1);
      c.content = true;
      return;
    }
    case Slot::PcRel:
    case Slot::AbsRegion: {
      const std::uint32_t target = SlotTarget(c, s);
      n = FMT_HexPrefixed(buf, target);
      PutPlain(c, buf, n);
      if (SymbolField(c, target, -1))
        c.content = true;
      else
        PutSym(c, buf, n);
      return;
    }
    case Slot::Raw:
    case Slot::Index:
      n = FMT_HexPrefixed(buf, s.value);
      PutPlain(c, buf, n);
      return;
    case Slot::Number:
      n = settings.plainNumber(buf, static_cast<std::int32_t>(s.value));
      PutPlain(c, buf, n);
      n = settings.symbolicNumber(buf, static_cast<std::int32_t>(s.value));
      PutSym(c, buf, n);
      c.content = true;
      return;
    case Slot::Frame:
    case Slot::IndirectFrame: {
      const bool indirect = s.kind == Slot::IndirectFrame;
      if (indirect) PutBoth(c, "(", 1);
      n = settings.plainNumber(buf, static_cast<std::int32_t>(s.value));
      PutPlain(c, buf, n);
      n = settings.symbolicNumber(buf, static_cast<std::int32_t>(s.value));
      PutSym(c, buf, n);
      PutBoth(c, indirect ? "(a5))" : "(a5)", indirect ? 5 : 4);
      c.content = true;
      return;
    }
    case Slot::Target:
    case Slot::CodeRel:
    case Slot::Absolute: {
      const std::uint32_t at = s.kind == Slot::Target    ? SlotTarget(c, s)
                               : s.kind == Slot::CodeRel ? c.address + s.value + 2
                                                         : s.value;
      n = FMT_HexPrefixed(buf, at);
      PutPlain(c, buf, n);
      if (SymbolField(c, at, -1))
        c.content = true;
      else
        PutSym(c, buf, n);
      if (s.kind == Slot::CodeRel) PutBoth(c, "(pc)", 4);
      return;
    }
  }
}

}  // namespace

constexpr int kMaxPasses = 11;

void LayOut(Context& c, DecodedInstruction& out) {
  out.operandColumn = static_cast<std::uint32_t>(c.operandColumn);
  std::fill(std::begin(c.widths), std::end(c.widths), 0);
  for (int i = 0; i < c.slotCount; ++i) c.widths[i] = c.width;
  if (!c.sym.empty()) c.sym[0] = 0;

  // The mnemonic, padded to the operand column.
  c.textPos = 0;
  const char* m = c.undefined ? "undef" : c.mnemonic;
  const std::size_t ml = std::strlen(m);
  PutPlain(c, m, ml);
  static constexpr char kBlanks[] = "                                ";
  const std::size_t pad = ml < c.operandColumn ? c.operandColumn - ml : 1;
  PutPlain(c, kBlanks, std::min(pad, sizeof kBlanks - 1));
  const std::size_t operandStart = c.textPos;

  for (int pass = 1;; ++pass) {
    c.textPos = operandStart;
    c.symPos = 0;
    c.fieldCount = 0;
    c.content = false;
    for (int i = 0; i < c.slotCount; ++i) {
      if (c.widths[c.fieldCount] == 0) c.widths[c.fieldCount] = c.width;
      if (i > 0) PutBoth(c, ",", 1);
      FormatSlot(c, c.slots[i]);
    }
    out.textLength = static_cast<std::uint32_t>(c.textPos);
    out.symTextLength = static_cast<std::uint32_t>(c.symPos);
    if (c.fieldCount == 0 && !c.content && !c.sym.empty()) c.sym[0] = 0;

    int sum = 0;
    for (int k = 0; k < c.fieldCount; ++k) sum += c.widths[k];
    const long excess = static_cast<long>(c.symPos) - c.width;
    if (excess <= 0 || sum <= 2 * c.fieldCount || pass >= kMaxPasses) break;

    // Shrink the symbolic fields and try again.
    if (c.fieldCount == 1) {
      c.widths[0] = static_cast<int>(std::max<long>(2, c.widths[0] - excess));
    } else {
      for (int k = 0; k < c.fieldCount; ++k)
        if (c.widths[k] > 2) --c.widths[k];
    }
    if (!c.sym.empty()) c.sym[0] = 0;
  }
}

}  // namespace dislayout

namespace {

// ---- Settings ----------------------------------------------------------------------------

int PlainNumberDefault(char* buffer, std::int32_t value) { return FMT_SignedHexPrefixed(buffer, value); }
int SymbolicNumberDefault(char* buffer, std::int32_t value) { return FMT_SignedDec(buffer, value); }

// The symbol layer's look-up, once registered; not program state.
DisSymbolLookup g_registeredLookup = nullptr;

struct DisState {
  DisSettings settings{&PlainNumberDefault, &SymbolicNumberDefault, nullptr};
};
DisState g_dis;
void DisReset() {
  g_dis = DisState{};
  g_dis.settings.symbolLookup = g_registeredLookup;
}
KvnResetRegistration g_disReset(DisReset);

}  // namespace

DisSettings& DIS_Settings() { return g_dis.settings; }

void DIS_RegisterSymbolLookup(DisSymbolLookup lookup) {
  g_registeredLookup = lookup;
  g_dis.settings.symbolLookup = lookup;
}

void DIS_Decode(const AddressValue& address, const std::uint8_t* opcode, std::uint32_t request,
                std::span<char> text, std::span<char> symText, int width,
                DecodedInstruction& out, std::size_t opcodeBytes) {
  if ((address.access & 0x0F8F0000u) == 0x000B0000u || (request & kDisRequestByteCode)) {
    DIS_DecodeByteCode(address, std::span<const std::uint8_t>(opcode, opcodeBytes), request, text,
                       symText, width, out);
    return;
  }
  for (auto& a : out.accesses) a = DisAccess{};
  out.endMark = 0;
  std::memset(out.accessDetails, 0, sizeof out.accessDetails);
  out.flags = request;

  Context c;
  c.address = address.offset;
  c.word = CPU_IsLittleEndian() ? LoadU32LE(opcode) : LoadU32BE(opcode);
  DecodeWord(c, c.word);

  out.length = c.length;
  out.flags = c.flags;
  out.accesses[0] = c.access0;
  if (c.undefined) {
    out.flags |= kDisFlagUndefined;
    out.accesses[0].kind = 0;
  }

  if (out.flags & (kDisFlagJump | kDisFlagBranch)) {
    out.targetAccess = address.access;
    std::uint32_t target = 0;
    for (int i = 0; i < c.slotCount && target == 0; ++i) target = SlotTarget(c, c.slots[i]);
    out.target = target;
    if (target == 0) out.flags = (out.flags & ~0xFu) | ((out.flags << 2) & 0xFu);
  }

  if (request & kDisRequestNoText) return;
  c.text = text;
  c.sym = symText;
  c.width = width;
  LayOut(c, out);
}

void DIS_FormatInstruction(const AddressValue& address, const std::uint8_t* opcode,
                           std::uint32_t request, std::span<char> text, std::span<char> symText,
                           int width, DecodedInstruction& out, std::size_t opcodeBytes) {
  DIS_Decode(address, opcode, request & ~kDisRequestNoText, text, symText, width, out, opcodeBytes);
}

void DIS_DecodeOpcode(const AddressValue& address, const std::uint8_t* opcode,
                      std::uint32_t request, DecodedInstruction& out, std::size_t opcodeBytes) {
  DIS_Decode(address, opcode, request | kDisRequestNoText, {}, {}, 0, out, opcodeBytes);
}

int DIS_DisassembleAt(AddressValue& address, std::span<std::uint8_t> opcodeBuffer,
                      std::uint32_t request, DecodedInstruction* out) {
  std::uint8_t bytes[kDisByteCodeMaxBytes];
  int status = CPU_ReadCode(address, bytes, 4);
  if (status != kCpuReadDone) return status;
  if (CPU_IsByteCode(address)) request |= kDisRequestByteCode;
  // Byte code can need more than a word.  Where all of it cannot be read
  // (the end of readable memory), less is tried; the decoder sees what was
  // read and takes an instruction that needs more as undefined.
  std::size_t count = 4;
  if ((request & kDisRequestByteCode) || (address.access & 0x0F8F0000u) == 0x000B0000u) {
    AddressValue rest = address;
    rest.offset += 4;
    for (std::size_t more = sizeof bytes - 4; more > 0; more /= 2) {
      if (CPU_ReadCode(rest, bytes + 4, static_cast<std::uint32_t>(more)) == kCpuReadDone) {
        count += more;
        break;
      }
    }
  }
  DecodedInstruction scratch;
  DecodedInstruction& record = out ? *out : scratch;
  DIS_DecodeOpcode(address, bytes, request, record, count);
  const std::size_t n = std::min<std::size_t>({record.length, count, opcodeBuffer.size()});
  if (n) std::memcpy(opcodeBuffer.data(), bytes, n);
  address.offset += record.length;
  return 1;
}

DisStackEffect DIS_StackPointerEffect(const std::uint8_t* opcode, std::int32_t* delta) {
  constexpr std::uint32_t kSp = 27;
  constexpr std::uint32_t kNoRegister = 32;
  const std::uint32_t w = CPU_IsLittleEndian() ? LoadU32LE(opcode) : LoadU32BE(opcode);
  const std::uint32_t a = w >> 27;
  const std::uint32_t b = (w >> 22) & 31;
  const std::uint32_t c = (w >> 17) & 31;
  const OpEntry& e = kTables.op[w & 63];
  std::uint32_t written = kNoRegister;
  switch (e.form) {
    case OpForm::Load:
    case OpForm::Addi:
    case OpForm::ImmS:
    case OpForm::Ori:
    case OpForm::Orhi:
      written = b;
      break;
    case OpForm::Custom:
      if (w & (1u << 14)) written = c;  // writerc: the result goes to rC
      break;
    case OpForm::Opx:
      switch (kTables.opx[(w >> 11) & 63].form) {
        case OpxForm::R3:
        case OpxForm::Add:
        case OpxForm::Shift5:
        case OpxForm::RegC:
        case OpxForm::Rdctl:
          written = c;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (written != kSp) return DisStackEffect::kNone;
  if (e.form == OpForm::Addi && a == kSp) {
    if (delta) *delta = static_cast<std::int32_t>(Sext16((w >> 6) & 0xFFFF));
    return DisStackEffect::kAdjust;
  }
  return DisStackEffect::kOther;
}

bool DIS_RedirectTransfer(const AddressValue& address, std::uint8_t* opcode, std::uint32_t target) {
  const bool little = CPU_IsLittleEndian();
  std::uint32_t w = little ? LoadU32LE(opcode) : LoadU32BE(opcode);
  if (target & 3) return false;
  switch (kTables.op[w & 63].form) {
    case OpForm::Call:
    case OpForm::Jmpi:
      // The target keeps the top four bits of the instruction's address.
      if ((target & 0xF0000000u) != (address.offset & 0xF0000000u)) return false;
      w = (w & 63) | ((target & 0x0FFFFFFCu) << 4);
      break;
    case OpForm::Br:
    case OpForm::CondBr: {
      const std::int64_t displacement =
          static_cast<std::int64_t>(target) - (static_cast<std::int64_t>(address.offset) + 4);
      if (displacement < -0x8000 || displacement > 0x7FFF) return false;
      w = (w & ~(0xFFFFu << 6)) | ((static_cast<std::uint32_t>(displacement) & 0xFFFFu) << 6);
      break;
    }
    default:
      return false;
  }
  if (little)
    StoreU32LE(opcode, w);
  else
    StoreU32BE(opcode, w);
  return true;
}

void DIS_BeginSequence() {}

std::size_t DIS_MemoryReferences(const AddressValue& address, std::span<const std::uint8_t> code,
                                 const std::uint32_t* registers, std::span<DisReference> table) {
  if (code.size() < 4 || (address.access & 0x0F8F0000u) == 0x000B0000u || CPU_IsByteCode(address)) return 0;
  const std::uint32_t w = CPU_IsLittleEndian() ? LoadU32LE(code.data()) : LoadU32BE(code.data());
  const std::uint32_t opcode = w & 63;
  const OpForm form = kTables.op[opcode].form;
  if (form != OpForm::Load && form != OpForm::Store) return 0;
  const std::uint32_t a = w >> 27;
  const std::uint32_t b = (w >> 22) & 31;
  // The same width as the decoder's access list: 1, 2 or 4 bytes.
  const std::uint32_t width = 1u << ((opcode >> 3) & 3);
  DisReference found[kDisReferenceMax];
  std::size_t n = 0;
  // r0 reads as zero whatever the image holds.
  if (registers) found[n++] = {(a == 0 ? 0 : registers[a]) + Sext16((w >> 6) & 0xFFFF), kAccessData, width};
  found[n++] = {a, 0, 4};
  if (b != a) found[n++] = {b, 0, 4};
  n = std::min(n, table.size());
  std::copy(found, found + n, table.begin());
  return n;
}
