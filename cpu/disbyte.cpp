// Byte-code decoder of the Java space: Java byte code of the J2ME CLDC,
// J2ME CDC and KAFFE virtual machines, or the interpreter code of a PEARL90
// run time, as the selected machine says.  It fills the same record as the
// NIOS II decoder and lays out its texts the same way, with the operands in
// column 19.  Nothing is read past the bytes the caller gives: an
// instruction whose operands lie beyond them decodes as undefined.
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "cpu/cputarget.h"
#include "cpu/dis.h"
#include "cpu/dislayout.h"
#include "cpu/javavm.h"

namespace {

using dislayout::Add;
using dislayout::Context;
using dislayout::Slot;

constexpr std::size_t kByteCodeOperandColumn = 19;

struct Row {
  const char* name;
  std::uint8_t length;  // Java: bytes (0: from the operands, or undefined); PEARL90: operand count
};

// Opcodes 0x00 to 0xCA of every Java machine.
constexpr Row kJavaRows[] = {
    {"nop", 1}, {"aconst_null", 1}, {"iconst_m1", 1}, {"iconst_0", 1}, {"iconst_1", 1},
    {"iconst_2", 1}, {"iconst_3", 1}, {"iconst_4", 1}, {"iconst_5", 1}, {"lconst_0", 1},
    {"lconst_1", 1}, {"fconst_0", 1}, {"fconst_1", 1}, {"fconst_2", 1}, {"dconst_0", 1},
    {"dconst_1", 1}, {"bipush", 2}, {"sipush", 3}, {"ldc", 2}, {"ldc_w", 3},
    {"ldc2_w", 3}, {"iload", 2}, {"lload", 2}, {"fload", 2}, {"dload", 2},
    {"aload", 2}, {"iload_0", 1}, {"iload_1", 1}, {"iload_2", 1}, {"iload_3", 1},
    {"lload_0", 1}, {"lload_1", 1}, {"lload_2", 1}, {"lload_3", 1}, {"fload_0", 1},
    {"fload_1", 1}, {"fload_2", 1}, {"fload_3", 1}, {"dload_0", 1}, {"dload_1", 1},
    {"dload_2", 1}, {"dload_3", 1}, {"aload_0", 1}, {"aload_1", 1}, {"aload_2", 1},
    {"aload_3", 1}, {"iaload", 1}, {"laload", 1}, {"faload", 1}, {"daload", 1},
    {"aaload", 1}, {"baload", 1}, {"caload", 1}, {"saload", 1}, {"istore", 2},
    {"lstore", 2}, {"fstore", 2}, {"dstore", 2}, {"astore", 2}, {"istore_0", 1},
    {"istore_1", 1}, {"istore_2", 1}, {"istore_3", 1}, {"lstore_0", 1}, {"lstore_1", 1},
    {"lstore_2", 1}, {"lstore_3", 1}, {"fstore_0", 1}, {"fstore_1", 1}, {"fstore_2", 1},
    {"fstore_3", 1}, {"dstore_0", 1}, {"dstore_1", 1}, {"dstore_2", 1}, {"dstore_3", 1},
    {"astore_0", 1}, {"astore_1", 1}, {"astore_2", 1}, {"astore_3", 1}, {"iastore", 1},
    {"lastore", 1}, {"fastore", 1}, {"dastore", 1}, {"aastore", 1}, {"bastore", 1},
    {"castore", 1}, {"sastore", 1}, {"pop", 1}, {"pop2", 1}, {"dup", 1},
    {"dup_x1", 1}, {"dup_x2", 1}, {"dup2", 1}, {"dup2_x1", 1}, {"dup2_x2", 1},
    {"swap", 1}, {"iadd", 1}, {"ladd", 1}, {"fadd", 1}, {"dadd", 1},
    {"isub", 1}, {"lsub", 1}, {"fsub", 1}, {"dsub", 1}, {"imul", 1},
    {"lmul", 1}, {"fmul", 1}, {"dmul", 1}, {"idiv", 1}, {"ldiv", 1},
    {"fdiv", 1}, {"ddiv", 1}, {"irem", 1}, {"lrem", 1}, {"frem", 1},
    {"drem", 1}, {"ineg", 1}, {"lneg", 1}, {"fneg", 1}, {"dneg", 1},
    {"ishl", 1}, {"lshl", 1}, {"ishr", 1}, {"lshr", 1}, {"iushr", 1},
    {"lushr", 1}, {"iand", 1}, {"land", 1}, {"ior", 1}, {"lor", 1},
    {"ixor", 1}, {"lxor", 1}, {"iinc", 3}, {"i2l", 1}, {"i2f", 1},
    {"i2d", 1}, {"l2i", 1}, {"l2f", 1}, {"l2d", 1}, {"f2i", 1},
    {"f2l", 1}, {"f2d", 1}, {"d2i", 1}, {"d2l", 1}, {"d2f", 1},
    {"i2b", 1}, {"i2c", 1}, {"i2s", 1}, {"lcmp", 1}, {"fcmpl", 1},
    {"fcmpg", 1}, {"dcmpl", 1}, {"dcmpg", 1}, {"ifeq", 3}, {"ifne", 3},
    {"iflt", 3}, {"ifge", 3}, {"ifgt", 3}, {"ifle", 3}, {"if_icmpeq", 3},
    {"if_icmpne", 3}, {"if_icmplt", 3}, {"if_icmpge", 3}, {"if_icmpgt", 3}, {"if_icmple", 3},
    {"if_acmpeq", 3}, {"if_acmpne", 3}, {"goto", 3}, {"jsr", 3}, {"ret", 2},
    {"tableswitch", 0}, {"lookupswitch", 0}, {"ireturn", 1}, {"lreturn", 1}, {"freturn", 1},
    {"dreturn", 1}, {"areturn", 1}, {"return", 1}, {"getstatic", 3}, {"putstatic", 3},
    {"getfield", 3}, {"putfield", 3}, {"invokevirtual", 3}, {"invokespecial", 3},
    {"invokestatic", 3}, {"invokeinterface", 5}, {"unused", 0}, {"new", 3}, {"newarray", 2},
    {"anewarray", 3}, {"arraylength", 1}, {"athrow", 1}, {"checkcast", 3}, {"instanceof", 3},
    {"monitorenter", 1}, {"monitorexit", 1}, {"wide", 0}, {"multianewarray", 4}, {"ifnull", 3},
    {"ifnonnull", 3}, {"goto_w", 5}, {"jsr_w", 5}, {"breakpoint", 1},
};
static_assert(std::size(kJavaRows) == 0xCB);

constexpr std::uint8_t kFirstExtended = 0xCB;

// J2ME CDC quick opcodes from 0xCB.
constexpr Row kQuickRows[] = {
    {"aldc_ind_quick", 2}, {"aldc_ind_w_quick", 3}, {"aldc_quick", 2}, {"ldc_quick", 2},
    {"aldc_w_quick", 3}, {"ldc_w_quick", 3}, {"ldc2_w_quick", 3}, {"invokestatic_quick", 3},
    {"invokestatic_checkinit_quick", 3}, {"invokevirtual_quick", 3}, {"ainvokevirtual_quick", 3},
    {"dinvokevirtual_quick", 3}, {"vinvokevirtual_quick", 3}, {"invokevirtual_quick_w", 3},
    {"invokevirtualobject_quick", 3}, {"invokenonvirtual_quick", 3}, {"invokesuper_quick", 3},
    {"invokeignored_quick", 3}, {"invokeinterface_quick", 5}, {"checkcast_quick", 3},
    {"instanceof_quick", 3}, {"nonnull_quick", 1}, {"exittransition", 1}, {"agetstatic_quick", 3},
    {"getstatic_quick", 3}, {"getstatic2_quick", 3}, {"aputstatic_quick", 3}, {"putstatic_quick", 3},
    {"putstatic2_quick", 3}, {"agetstatic_checkinit_quick", 3}, {"getstatic_checkinit_quick", 3},
    {"getstatic2_checkinit_quick", 3}, {"aputstatic_checkinit_quick", 3},
    {"putstatic_checkinit_quick", 3}, {"putstatic2_checkinit_quick", 3}, {"getfield_quick", 3},
    {"putfield_quick", 3}, {"getfield2_quick", 3}, {"putfield2_quick", 3}, {"agetfield_quick", 3},
    {"aputfield_quick", 3}, {"getfield_quick_w", 3}, {"putfield_quick_w", 3},
    {"new_checkinit_quick", 3}, {"new_quick", 3}, {"anewarray_quick", 4},
    {"multianewarray_quick", 0},
};
static_assert(std::size(kQuickRows) == 0xFA - kFirstExtended);

// J2ME CLDC fast opcodes from 0xCB.
constexpr Row kFastRows[] = {
    {"getfield_fast", 3}, {"getfieldp_fast", 3}, {"getfield2_fast", 3}, {"putfield_fast", 3},
    {"putfield2_fast", 3}, {"getstatic_fast", 3}, {"getstaticp_fast", 3}, {"getstatic2_fast", 3},
    {"putstatic_fast", 3}, {"putstatic2_fast", 3}, {"unused_d5", 0}, {"invokevirtual_fast", 3},
    {"invokespecial_fast", 3}, {"invokestatic_fast", 3}, {"invokeinterface_fast", 5},
    {"new_fast", 3}, {"anewarray_fast", 3}, {"multianewarray_fast", 4}, {"checkcast_fast", 3},
    {"instanceof_fast", 3}, {"customcode", 1},
};
static_assert(std::size(kFastRows) == 0xE0 - kFirstExtended);

// PEARL90 operations 0x00 to 0x97 with their operand counts.
constexpr Row kPearlRows[] = {
    {"TOREAL", 0}, {"MOVU", 2}, {"(ADDF)", 1}, {"(ADDD)", 1}, {"(SUBF)", 1}, {"(SUBD)", 1},
    {"(MULX)", 1}, {"(MULD)", 1}, {"(DIVX)", 1}, {"(DIVD)", 1}, {"VARW", 1}, {"VARX", 1},
    {"VARF", 1}, {"VARD", 1}, {"INVW", 1}, {"INVX", 1},
    {"INVF", 1}, {"INVD", 1}, {"CALL", 1}, {"EPAR", 0}, {"SHFS", 2}, {"SHFL", 2},
    {"CVXF", 0}, {"CVWD", 0}, {"CVXD", 0}, {"CVFD", 0}, {"CATC", 4}, {"PUT", 4},
    {"GET", 3}, {"ENTR", 1}, {"EFR2", 2}, {"EFR3", 3},
    {"PAGE", 1}, {"XFOR", 1}, {"RLFO", 1}, {"EALW", 1}, {"EALX", 1}, {"EALF", 1},
    {"EALD", 1}, {"EADU", 1}, {"EACL", 1}, {"LBRK", 0}, {"RBRK", 0}, {"FESP", 0},
    {"FACT", 1}, {"AFOL", 1}, {"LIFO", 0}, {"SKFO", 1},
    {"OPN3", 3}, {"RWND", 1}, {"SYNC", 1}, {"APND", 1}, {"EORL", 1}, {"CSHL", 2},
    {"IOBS", 2}, {"CSHS", 2}, {"SEEK", 2}, {"SAVP", 2}, {"CVTO", 4}, {"NEBS", 3},
    {"NECS", 3}, {"undef", 1}, {"undef", 1}, {"EQUD", 1},
    {"SUSE", 1}, {"CVFM", 4}, {"NEQD", 1}, {"undef", 1}, {"undef", 1}, {"undef", 1},
    {"undef", 1}, {"undef", 1}, {"LTST", 1}, {"(LTHF)", 1}, {"(LTHD)", 1}, {"undef", 1},
    {"undef", 1}, {"undef", 1}, {"undef", 1}, {"undef", 1},
    {"undef", 1}, {"undef", 1}, {"undef", 1}, {"POWW", 1}, {"POWX", 1}, {"POWF", 1},
    {"POWD", 1}, {"TERM", 1}, {"PREV", 1}, {"CONT", 1}, {"LIMV", 1}, {"ODAT", 1},
    {"CDAT", 1}, {"WCON", 1}, {"TCON", 1}, {"ACTI", 2},
    {"WACT", 2}, {"TACT", 2}, {"WRES", 0}, {"TRES", 0}, {"STSC", 0}, {"ATCL", 1},
    {"AFTR", 1}, {"ALLD", 1}, {"UNIL", 1}, {"DUDU", 1}, {"WHEV", 1}, {"WRIT", 3},
    {"READ", 3}, {"undef", 0}, {"undef", 3}, {"EOLI", 1},
    {"RFEN", 0}, {"EACS", 2}, {"FFOR", 3}, {"undef", 2}, {"undef", 4}, {"undef", 3},
    {"EQBS", 3}, {"EQCS", 3}, {"MVBS", 3}, {"MVCS", 3}, {"ARNS", 3}, {"ARBS", 3},
    {"ARCS", 3}, {"BFOR", 2}, {"DFOR", 2}, {"TFOR", 2},
    {"undef", 1}, {"undef", 1}, {"undef", 1}, {"(MULF)", 1}, {"(DIVF)", 1}, {"EORW", 1},
    {"(CVWF)", 0}, {"(LDAD)", 1}, {"(STAD)", 1}, {"DMYD", 1}, {"DMYI", 1}, {"MPXF", 2},
    {"(ABSF)", 0}, {"(ABSD)", 0}, {"(ENTI)", 1}, {"(ROUN)", 1},
    {"(SIGN)", 1}, {"undef", 3}, {"undef", 3}, {"undef", 1}, {"undef", 1}, {"undef", 1},
    {"undef", 1}, {"undef", 1},
};
static_assert(std::size(kPearlRows) == 0x98);

constexpr std::uint32_t kFlagsCall = kDisFlagCall | kDisFlagIndirect;  // 0x44
constexpr std::uint32_t kFlagsReturn = kDisFlagReturn | kDisFlagIndirect;  // 0x14

// The instruction's bytes; a read past them marks the instruction short.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Short() const { return short_; }
  std::uint32_t U8(std::size_t at) { return Has(at, 1) ? bytes_[at] : 0; }
  std::uint32_t S8(std::size_t at) { return Sext(U8(at), 8); }
  std::uint32_t U16BE(std::size_t at) { return Has(at, 2) ? LoadU16BE(&bytes_[at]) : 0; }
  std::uint32_t S16BE(std::size_t at) { return Sext(U16BE(at), 16); }
  std::uint32_t U32BE(std::size_t at) { return Has(at, 4) ? LoadU32BE(&bytes_[at]) : 0; }
  std::uint32_t U16Target(std::size_t at) {
    if (!Has(at, 2)) return 0;
    return CPU_IsLittleEndian() ? LoadU16LE(&bytes_[at]) : LoadU16BE(&bytes_[at]);
  }
  std::uint32_t U32Target(std::size_t at) {
    if (!Has(at, 4)) return 0;
    return CPU_IsLittleEndian() ? LoadU32LE(&bytes_[at]) : LoadU32BE(&bytes_[at]);
  }

 private:
  bool Has(std::size_t at, std::size_t n) {
    if (at + n <= bytes_.size()) return true;
    short_ = true;
    return false;
  }
  static std::uint32_t Sext(std::uint32_t v, int bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    return (v ^ sign) - sign;
  }
  std::span<const std::uint8_t> bytes_;
  bool short_ = false;
};

bool InRange(std::uint32_t op, std::uint32_t first, std::uint32_t last) { return op >= first && op <= last; }

bool IsLocalLoadStore(std::uint32_t op) { return InRange(op, 0x15, 0x19) || InRange(op, 0x36, 0x3A); }

// The mnemonic buffer of "wide" and its modified opcode.
struct Mnemonic {
  char text[32];
};

void SetUpWide(Context& c, Bytes& b, Mnemonic& m) {
  const std::uint32_t op = b.U8(1);
  c.length = 0;
  if (IsLocalLoadStore(op) || op == 0xA9) {
    c.length = 4;
    Add(c, Slot::Index, b.U16BE(2));
    if (op == 0xA9) c.flags = kFlagsReturn;
  } else if (op == 0x84) {
    c.length = 6;
    Add(c, Slot::Index, b.U16BE(2));
    Add(c, Slot::Number, b.S16BE(4));
  } else {
    return;
  }
  std::snprintf(m.text, sizeof m.text, "wide %s", kJavaRows[op].name);
  c.mnemonic = m.text;
}

// A switch: its 32-bit fields start at the first multiple of 4 after the
// opcode, counted in target addresses.
void SetUpSwitch(Context& c, Bytes& b, std::uint32_t op) {
  const std::size_t pad = (4 - ((c.address + 1) & 3)) & 3;
  const std::size_t at = 1 + pad;
  const std::uint32_t defaultOffset = b.U32BE(at);
  c.flags = kDisFlagIndirect;
  c.length = 0;
  if (op == 0xAA) {
    const std::uint32_t low = b.U32BE(at + 4);
    const std::uint32_t high = b.U32BE(at + 8);
    if (high - low > 255) return;
    c.length = static_cast<std::uint32_t>(at + 16 + 4 * (high - low));
    Add(c, Slot::Target, defaultOffset);
    Add(c, Slot::Number, low);
    Add(c, Slot::Number, high);
  } else {
    const std::uint32_t pairs = b.U32BE(at + 4);
    if (pairs < 1 || pairs > 256) return;
    c.length = static_cast<std::uint32_t>(at + 8 + 8 * pairs);
    Add(c, Slot::Target, defaultOffset);
    Add(c, Slot::Number, pairs);
  }
}

void SetUpStandard(Context& c, Bytes& b, std::uint32_t op, Mnemonic& m) {
  if (op == 0x10) {
    Add(c, Slot::Number, b.S8(1));
  } else if (op == 0x11) {
    Add(c, Slot::Number, b.S16BE(1));
  } else if (op == 0x12 || IsLocalLoadStore(op) || op == 0xBC) {
    Add(c, Slot::Index, b.U8(1));
  } else if (op == 0x13 || op == 0x14 || InRange(op, 0xB2, 0xB5) || op == 0xBB || op == 0xBD ||
             op == 0xC0 || op == 0xC1) {
    Add(c, Slot::Index, b.U16BE(1));
  } else if (op == 0x84) {
    Add(c, Slot::Index, b.U8(1));
    Add(c, Slot::Number, b.S8(2));
  } else if (InRange(op, 0x99, 0xA8) || op == 0xC6 || op == 0xC7) {
    c.flags = op == 0xA7 ? kDisFlagJump : op == 0xA8 ? kDisFlagJump | kDisFlagCall : kDisFlagBranch;
    Add(c, Slot::Target, b.S16BE(1));
  } else if (op == 0xC8 || op == 0xC9) {
    c.flags = op == 0xC8 ? kDisFlagJump : kDisFlagJump | kDisFlagCall;
    Add(c, Slot::Target, b.U32BE(1));
  } else if (op == 0xA9) {
    c.flags = kFlagsReturn;
    Add(c, Slot::Index, b.U8(1));
  } else if (InRange(op, 0xAC, 0xB1)) {
    c.flags = kFlagsReturn;
  } else if (InRange(op, 0xB6, 0xB8)) {
    c.flags = kFlagsCall;
    Add(c, Slot::Index, b.U16BE(1));
  } else if (op == 0xB9) {
    c.flags = kFlagsCall;
    Add(c, Slot::Index, b.U16BE(1));
    Add(c, Slot::Index, b.U8(3));
  } else if (op == 0xC5) {
    Add(c, Slot::Index, b.U16BE(1));
    Add(c, Slot::Number, b.S8(3));
  } else if (op == 0xCA) {
    c.flags = kDisFlagBreak;
  } else if (op == 0xAA || op == 0xAB) {
    SetUpSwitch(c, b, op);
  } else if (op == 0xC4) {
    SetUpWide(c, b, m);
  }
}

void SetUpQuick(Context& c, Bytes& b, std::uint32_t op) {
  if (op == 203 || op == 205 || op == 206) {
    Add(c, Slot::Index, b.U8(1));
  } else if (op == 204 || InRange(op, 207, 209)) {
    Add(c, Slot::Index, b.U8(2));
  } else if (op == 210 || op == 211 || InRange(op, 216, 219)) {
    c.flags = kFlagsCall;
    Add(c, Slot::Index, b.U16BE(1));
  } else if (InRange(op, 212, 215)) {
    c.flags = kFlagsCall;
    Add(c, Slot::Index, b.U8(1));
    Add(c, Slot::Number, b.U8(2));
  } else if (op == 222) {
    c.flags = kFlagsCall;
    Add(c, Slot::Index, b.U16BE(1));
    Add(c, Slot::Index, b.U8(3));
  } else if (op == 223 || op == 224 || InRange(op, 227, 233) || InRange(op, 239, 248)) {
    Add(c, Slot::Index, b.U16BE(1));
  }
}

void SetUpFast(Context& c, Bytes& b, std::uint32_t op) {
  if (InRange(op, 203, 207)) {
    Add(c, Slot::Number, b.S16BE(1));
  } else if (InRange(op, 208, 212) || op == 218 || op == 219 || op == 221 || op == 222) {
    Add(c, Slot::Index, b.U16BE(1));
  } else if (InRange(op, 214, 216)) {
    c.flags = kFlagsCall;
    Add(c, Slot::Index, b.U16BE(1));
  } else if (op == 217) {
    c.flags = kFlagsCall;
    Add(c, Slot::Index, b.U16BE(1));
    Add(c, Slot::Index, b.U8(3));
  } else if (op == 220) {
    Add(c, Slot::Index, b.U16BE(1));
    Add(c, Slot::Number, b.S8(3));
  }
}

// Byte 1 holds two bits of kind per operand, the first in bits 7-6; the
// operands follow from byte 2.
void SetUpPearl(Context& c, Bytes& b, const Row& row) {
  const std::uint32_t kinds = b.U8(1);
  std::size_t at = 2;
  for (int i = 0; i < row.length; ++i) {
    switch ((kinds >> (6 - 2 * i)) & 3) {
      case 0:
        Add(c, Slot::Frame, static_cast<std::uint32_t>(static_cast<std::int16_t>(b.U16Target(at))));
        at += 2;
        break;
      case 1:
        Add(c, Slot::IndirectFrame, static_cast<std::uint32_t>(static_cast<std::int16_t>(b.U16Target(at))));
        at += 2;
        break;
      case 2:
        Add(c, Slot::CodeRel, b.U16Target(at));
        at += 2;
        break;
      default:
        Add(c, Slot::Absolute, b.U32Target(at));
        at += 4;
        break;
    }
  }
  c.length = 2 + 2 * static_cast<std::uint32_t>(row.length);
}

// The "unused" record of an undefined opcode.
void SetUpUnused(Context& c, std::span<const std::uint8_t> bytes, bool pearl) {
  c.slotCount = 0;
  c.mnemonic = "unused";
  c.flags = kDisFlagUndefined;
  std::uint32_t value = bytes.empty() ? 0 : bytes[0];
  if (pearl) {
    const std::uint32_t second = bytes.size() > 1 ? bytes[1] : 0;
    value = CPU_IsLittleEndian() ? value | second << 8 : value << 8 | second;
  }
  c.length = pearl ? 2 : 1;
  Add(c, Slot::Index, value);
}

}  // namespace

void DIS_DecodeByteCode(const AddressValue& address, std::span<const std::uint8_t> opcode,
                        std::uint32_t request, std::span<char> text, std::span<char> symText,
                        int width, DecodedInstruction& out) {
  for (auto& a : out.accesses) a = DisAccess{};
  out.endMark = 0;
  std::memset(out.accessDetails, 0, sizeof out.accessDetails);

  Context c;
  c.address = address.offset;
  c.operandColumn = kByteCodeOperandColumn;
  c.slots[0].kind = Slot::End;
  Mnemonic wide{};
  Bytes b(opcode);
  const JavaVmKind machine = JAVA_MachineKind();
  const bool pearl = machine == JavaVmKind::PEARL90;
  const std::uint32_t op = opcode.empty() ? 0 : opcode[0];

  const Row* row = nullptr;
  if (pearl) {
    if (op < std::size(kPearlRows)) row = &kPearlRows[op];
  } else if (op < kFirstExtended) {
    row = &kJavaRows[op];
  } else if (machine == JavaVmKind::J2ME_CDC && op < kFirstExtended + std::size(kQuickRows)) {
    row = &kQuickRows[op - kFirstExtended];
  } else if (machine == JavaVmKind::J2ME_CLDC && op < kFirstExtended + std::size(kFastRows)) {
    row = &kFastRows[op - kFirstExtended];
  }
  if (row) {
    c.mnemonic = row->name;
    c.length = row->length;
    if (pearl)
      SetUpPearl(c, b, *row);
    else if (op < kFirstExtended)
      SetUpStandard(c, b, op, wide);
    else if (machine == JavaVmKind::J2ME_CDC)
      SetUpQuick(c, b, op);
    else
      SetUpFast(c, b, op);
  }
  if (!row || c.length == 0 || b.Short() || opcode.empty()) SetUpUnused(c, opcode, pearl);

  out.length = c.length;
  out.flags = c.flags;
  if (out.flags & (kDisFlagJump | kDisFlagBranch)) {
    out.targetAccess = address.access;
    std::uint32_t target = 0;
    for (int i = 0; i < c.slotCount && target == 0; ++i) target = dislayout::SlotTarget(c, c.slots[i]);
    out.target = target;
    if (target == 0) out.flags = (out.flags & ~0xFu) | ((out.flags << 2) & 0xFu);
  }

  if (request & kDisRequestNoText) return;
  c.text = text;
  c.sym = symText;
  c.width = width;
  dislayout::LayOut(c, out);
}
