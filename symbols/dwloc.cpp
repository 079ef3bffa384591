// DWARF location expressions: the simple forms that compilers emit for
// variables, parameters and members become a location kind and a value; any
// other expression is translated into the location byte code, stored in the
// program's location-code table and referred to by index.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "emu/emucore.h"
#include "symbols/dwarf.h"
#include "symbols/ldelf.h"
#include "symbols/symbuild.h"
#include "symbols/symcallsite.h"
#include "symbols/symlookup.h"

namespace {

// DWARF operations.
enum : std::uint8_t {
  kOpAddr = 0x03,
  kOpDeref = 0x06,
  kOpConst1u = 0x08,
  kOpConst1s = 0x09,
  kOpConst2u = 0x0a,
  kOpConst2s = 0x0b,
  kOpConst4u = 0x0c,
  kOpConst4s = 0x0d,
  kOpConst8u = 0x0e,
  kOpConst8s = 0x0f,
  kOpConstu = 0x10,
  kOpConsts = 0x11,
  kOpDup = 0x12,
  kOpPick = 0x15,
  kOpMinus = 0x1c,
  kOpMul = 0x1e,
  kOpOr = 0x21,
  kOpPlus = 0x22,
  kOpPlusUconst = 0x23,
  kOpShl = 0x24,
  kOpBra = 0x28,
  kOpSkip = 0x2f,
  kOpLit0 = 0x30,
  kOpLit31 = 0x4f,
  kOpReg0 = 0x50,
  kOpReg31 = 0x6f,
  kOpBreg0 = 0x70,
  kOpBreg31 = 0x8f,
  kOpRegx = 0x90,
  kOpFbreg = 0x91,
  kOpBregx = 0x92,
  kOpPiece = 0x93,
  kOpDerefSize = 0x94,
  kOpXderefSize = 0x95,
  kOpNop = 0x96,
  kOpPushObjectAddress = 0x97,
  kOpCall2 = 0x98,
  kOpCall4 = 0x99,
  kOpCallRef = 0x9a,
  kOpTlsAddress = 0x9b,
  kOpCallFrameCfa = 0x9c,
  kOpBitPiece = 0x9d,
  kOpImplicitValue = 0x9e,
  kOpStackValue = 0x9f,
  kOpImplicitPointer = 0xa0,
  kOpAddrx = 0xa1,
  kOpConstx = 0xa2,
  kOpEntryValue = 0xa3,
  kOpConstType = 0xa4,
  kOpRegvalType = 0xa5,
  kOpDerefType = 0xa6,
  kOpXderefType = 0xa7,
  kOpConvert = 0xa8,
  kOpReinterpret = 0xa9,
  kOpGnuPushTlsAddress = 0xe0,
  kOpGnuUninit = 0xf0,
  kOpGnuImplicitPointer = 0xf2,
  kOpGnuEntryValue = 0xf3,
  kOpGnuConstType = 0xf4,
  kOpGnuRegvalType = 0xf5,
  kOpGnuDerefType = 0xf6,
  kOpGnuConvert = 0xf7,
  kOpGnuReinterpret = 0xf9,
  kOpGnuParameterRef = 0xfa,
  kOpGnuAddrIndex = 0xfb,
  kOpGnuConstIndex = 0xfc,
  kOpGnuVariableValue = 0xfd,
};

// Location byte code.
enum : std::uint8_t {
  kCodeAddress = 3,
  kCodeConstU = 12,
  kCodeConstS = 13,
  kCodeConst8U = 14,
  kCodeConst8S = 15,
  kCodePick = 21,
  kCodePlus = 34,
  kCodeBranch = 40,
  kCodeSkip = 47,
  kCodeRegister = 144,
  kCodeBased = 146,
  kCodePiece = 147,
  kCodeDerefSize = 148,
  kCodeXderefSize = 149,
  kCodeCall = 153,
  kCodeBitPiece = 157,
  kCodeStackValue = 159,   // the value is the top of the stack, not its place
  kCodeEntryValue = 243,   // 32-bit call-site parameter key: its value at the call
  kCodeConstType = 244,    // type byte, 64-bit value
  kCodeRegvalType = 245,   // register byte, type byte
  kCodeDerefType = 246,    // size byte, type byte
  kCodeConvert = 247,      // type byte
  kCodeReinterpret = 249,  // type byte
};

// Location codes that leave room for the expressions of the operations
// above: past this many the table keeps its last entries for the forms it
// always held, and such an expression is not available instead.
constexpr std::uint32_t kValueCodeRoom = 0xFF00;

constexpr std::size_t kSourceMax = 1024;   // the source-offset map
constexpr std::size_t kOutputMax = 1008;   // checked before each operation
constexpr int kBranchMax = 101;

std::uint8_t g_frameBase = kDwarfDefaultFrameRegister;

std::uint8_t MapRegister(std::uint32_t reg) {
  return reg < 32 ? static_cast<std::uint8_t>(reg) : kDwarfUnknownRegister;
}

// The base register of a register-relative operation: with the GHS
// producers it is the frame register of the symbol pointer settings.
std::uint8_t BaseRegister(std::uint32_t reg) {
  if (ELF_Settings().compiler != 0) return MapRegister(static_cast<std::uint32_t>(SYM_FramePointerRegister()));
  return MapRegister(reg);
}

bool IsLit(std::uint8_t op) { return op >= kOpLit0 && op <= kOpLit31; }
bool IsReg(std::uint8_t op) { return op >= kOpReg0 && op <= kOpReg31; }
bool IsBreg(std::uint8_t op) { return op >= kOpBreg0 && op <= kOpBreg31; }

// Reads operands from one expression; a read past its end fails.
class Cursor {
 public:
  Cursor(const std::uint8_t* p, const std::uint8_t* end, bool bigEndian) : p_(p), end_(end), big_(bigEndian) {}
  bool AtEnd() const { return p_ >= end_; }
  std::ptrdiff_t Remaining() const { return end_ - p_; }
  const std::uint8_t* Position() const { return p_; }
  void Seek(const std::uint8_t* p) { p_ = p; }
  bool Peek(std::uint8_t* op) const {
    if (p_ >= end_) return false;
    *op = *p_;
    return true;
  }
  bool Byte(std::uint8_t* v) {
    if (p_ >= end_) return false;
    *v = *p_++;
    return true;
  }
  bool U16(std::uint32_t* v) {
    if (end_ - p_ < 2) return false;
    *v = DWARF_U16(p_, big_);
    p_ += 2;
    return true;
  }
  bool U32(std::uint32_t* v) {
    if (end_ - p_ < 4) return false;
    *v = DWARF_U32(p_, big_);
    p_ += 4;
    return true;
  }
  bool U64(std::uint64_t* v) {
    if (end_ - p_ < 8) return false;
    *v = DWARF_U64(p_, big_);
    p_ += 8;
    return true;
  }
  bool Uleb(std::uint32_t* v) { return DWARF_DecodeULEB128(p_, end_, v); }
  bool Sleb(std::int32_t* v) { return DWARF_DecodeSLEB128(p_, end_, v); }
  // The operand of a constant operation (1, 2, 4 bytes or LEB128); a
  // signed form is sign-extended.
  bool Constant(std::uint8_t op, std::uint32_t* v) {
    switch (op) {
      case kOpConst1u: {
        std::uint8_t b;
        if (!Byte(&b)) return false;
        *v = b;
        return true;
      }
      case kOpConst1s: {
        std::uint8_t b;
        if (!Byte(&b)) return false;
        *v = static_cast<std::uint32_t>(static_cast<std::int8_t>(b));
        return true;
      }
      case kOpConst2u: return U16(v);
      case kOpConst2s:
        if (!U16(v)) return false;
        *v = static_cast<std::uint32_t>(static_cast<std::int16_t>(*v));
        return true;
      case kOpConst4u:
      case kOpConst4s: return U32(v);
      case kOpConstu: return Uleb(v);
      case kOpConsts: {
        std::int32_t s;
        if (!Sleb(&s)) return false;
        *v = static_cast<std::uint32_t>(s);
        return true;
      }
      default: return false;
    }
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool big_;
};

enum class Outcome { Done, General, Refused };

bool IsShortConstant(std::uint8_t op) {
  return op == kOpConst1u || op == kOpConst1s || op == kOpConst2u || op == kOpConst2s || op == kOpConst4u ||
         op == kOpConst4s || op == kOpConsts;
}

// ---- Pieces ----

// The piece rules, with the cursor just behind a DW_OP_piece opcode.
Outcome Pieces(Cursor& c, DwarfLocation& r) {
  std::uint8_t size = 0;
  if (!c.Byte(&size)) return Outcome::Refused;
  // A size of more than one LEB128 byte is not a simple piece.
  if (size & 0x80) return Outcome::General;
  auto skipNops = [&c] {
    std::uint8_t op;
    while (c.Peek(&op) && op == kOpNop) c.Byte(&op);
  };
  skipNops();
  if (c.AtEnd()) {
    if (r.kind == kDwarfLocNone) r.kind = kDwarfLocRegister;
    return Outcome::Done;
  }
  std::uint8_t op = 0;
  c.Peek(&op);
  if (r.kind == kDwarfLocNone || r.kind == kDwarfLocRegister) {
    // Register pieces: up to four registers packed into one word.
    if (r.kind == kDwarfLocNone && r.value != 255) return Outcome::General;
    if (size > 4) return Outcome::General;
    std::uint32_t word = r.value & 0xFF;
    for (int n = 2; n <= 4; ++n) {
      if (!c.Peek(&op) || !IsReg(op)) return Outcome::General;
      c.Byte(&op);
      const std::uint32_t reg = MapRegister(op - kOpReg0);
      if (n == 2) {
        word |= reg << 8 | 1u << 29;
      } else if (n == 3) {
        word = (word & ~(1u << 29)) | reg << 16 | 1u << 30;
      } else {
        word = (word & ~(1u << 30)) | reg << 24 | 1u << 31;
        if (((word >> 16) & 0xFF) == 0 && reg == 0) word |= 1u << 23;
      }
      skipNops();
      if (!c.Peek(&op) || op != kOpPiece) return Outcome::General;
      c.Byte(&op);
      std::uint8_t pieceSize = 0;
      if (!c.Byte(&pieceSize)) return Outcome::Refused;
      if (pieceSize & 0x80) return Outcome::General;
      if (n < 4 && pieceSize > 4) {
        // A second or third piece wider than a register: not representable.
        skipNops();
        if (!c.AtEnd()) return Outcome::Refused;
      }
      skipNops();
      if (c.AtEnd()) {
        r.kind = kDwarfLocRegister;
        r.value = word;
        return Outcome::Done;
      }
    }
    return Outcome::General;
  }
  if (r.kind == kDwarfLocBased && r.firstOpcode == kOpFbreg) {
    // Memory pieces next to each other in the frame.
    std::uint32_t next = r.value + size;
    for (;;) {
      if (!c.Peek(&op) || op != kOpFbreg) return Outcome::General;
      c.Byte(&op);
      std::int32_t offset = 0;
      if (!c.Sleb(&offset)) return Outcome::Refused;
      if (static_cast<std::uint32_t>(offset) != next) return Outcome::General;
      skipNops();
      if (!c.Peek(&op) || op != kOpPiece) return Outcome::General;
      c.Byte(&op);
      std::uint8_t pieceSize = 0;
      if (!c.Byte(&pieceSize)) return Outcome::Refused;
      if (pieceSize & 0x80) return Outcome::General;
      next += pieceSize;
      skipNops();
      if (c.AtEnd()) return Outcome::Done;
      if (!c.Peek(&op) || op != kOpFbreg) return Outcome::General;
    }
  }
  return Outcome::General;
}

// ---- Continuations after a simple location ----

Outcome Continue(Cursor& c, DwarfLocation& r) {
  std::uint8_t op = 0;
  while (c.Byte(&op)) {
    if (op == kOpNop) continue;
    if (op == kOpPiece) return Pieces(c, r);
    // Once the object's address has been loaded nothing may change the value.
    if (r.indirection) return Outcome::General;
    if (r.kind == kDwarfLocRegister && IsShortConstant(op)) {
      std::uint32_t v = 0;
      if (!c.Constant(op, &v)) return Outcome::Refused;
      std::uint8_t next = 0;
      if (!c.Byte(&next)) return Outcome::Refused;
      if (next != kOpPlus) return Outcome::General;
      r.reg = static_cast<std::uint8_t>(r.value);
      r.kind = kDwarfLocBased;
      r.value = v;
      continue;
    }
    if (IsLit(op)) {
      const std::uint32_t n = op - kOpLit0;
      std::uint8_t next = 0;
      if (!c.Byte(&next)) return Outcome::General;
      if (next == kOpShl) {
        // lit n, shl, bregx r o, or [deref_size s]
        std::uint8_t b = 0;
        if (!c.Byte(&b) || b != kOpBregx) return Outcome::General;
        std::uint32_t reg = 0;
        std::int32_t offset = 0;
        if (!c.Uleb(&reg) || !c.Sleb(&offset)) return Outcome::Refused;
        if (!c.Byte(&b) || b != kOpOr) return Outcome::General;
        r.kind = kDwarfLocBased;
        r.reg = BaseRegister(reg);
        r.value = static_cast<std::uint32_t>(offset);
        if (c.Peek(&b) && b == kOpDerefSize) {
          c.Byte(&b);
          if (!c.Byte(&b)) return Outcome::Refused;
          r.indirection = 1;
        }
        continue;
      }
      if (r.kind == kDwarfLocRegister) return Outcome::General;
      if (next == kOpPlus) {
        r.value += n;
      } else if (next == kOpMinus) {
        r.value -= n;
      } else {
        return Outcome::General;
      }
      continue;
    }
    if (op == kOpDeref) {
      r.indirection = 1;
      continue;
    }
    if (op == kOpDerefSize) {
      std::uint8_t size = 0;
      if (!c.Byte(&size)) return Outcome::Refused;
      r.indirection = 1;
      continue;
    }
    if (op == kOpConstu) {
      std::uint32_t a = 0, b = 0;
      std::uint8_t next = 0;
      if (!c.Uleb(&a)) return Outcome::Refused;
      if (!c.Byte(&next) || next != kOpConstu) return Outcome::General;
      if (!c.Uleb(&b)) return Outcome::Refused;
      if (!c.Byte(&next)) return Outcome::General;
      if (next == kOpMul && !c.Byte(&next)) return Outcome::General;
      if (next != kOpPlus) return Outcome::General;
      continue;
    }
    return Outcome::General;
  }
  return Outcome::Done;
}

// After a register-relative first operation: const4s c or addr c with plus
// adds c.
Outcome BasedContinuation(Cursor& c, DwarfLocation& r) {
  std::uint8_t op = 0;
  if (c.Peek(&op) && (op == kOpConst4s || op == kOpAddr)) {
    const std::uint8_t* keep = c.Position();
    c.Byte(&op);
    std::uint32_t v = 0;
    if (!c.U32(&v)) return Outcome::Refused;
    std::uint8_t next = 0;
    if (c.Byte(&next) && next == kOpPlus) {
      r.value += v;
    } else {
      c.Seek(keep);
    }
  }
  return Continue(c, r);
}

Outcome Simple(Cursor& c, DwarfLocation& r) {
  std::uint8_t op = 0;
  do {
    if (!c.Byte(&op)) return Outcome::Done;
  } while (op == kOpNop);
  r.firstOpcode = op;
  switch (op) {
    case kOpAddr: {
      if (!c.U32(&r.value)) return Outcome::Refused;
      r.kind = kDwarfLocAddress;
      return Continue(c, r);
    }
    case kOpConst1u:
    case kOpConst2u:
    case kOpConst4u:
      if (!c.Constant(op, &r.value)) return Outcome::Refused;
      r.kind = kDwarfLocAddress;
      return Continue(c, r);
    case kOpConstu:
    case kOpConsts: {
      if (!c.Constant(op, &r.value)) return Outcome::Refused;
      r.kind = kDwarfLocAddress;
      std::uint8_t next = 0;
      if (c.AtEnd()) return Outcome::Done;
      c.Byte(&next);
      if (next != kOpPlus) return Outcome::General;
      return Continue(c, r);
    }
    case kOpConst4s: {
      std::uint32_t value = 0;
      if (!c.U32(&value)) return Outcome::Refused;
      std::uint8_t next = 0;
      if (c.Peek(&next) && IsBreg(next)) {
        c.Byte(&next);
        std::int32_t offset = 0;
        if (!c.Sleb(&offset)) return Outcome::Refused;
        r.kind = kDwarfLocBased;
        r.reg = BaseRegister(next - kOpBreg0);
        r.value = value + static_cast<std::uint32_t>(offset);
        if (c.AtEnd()) return Outcome::Done;
        c.Byte(&next);
        if (next != kOpPlus) return Outcome::General;
        return Continue(c, r);
      }
      r.kind = kDwarfLocAddress;
      r.value = value;
      return Continue(c, r);
    }
    case kOpPlusUconst:
      if (!c.Uleb(&r.value)) return Outcome::Refused;
      r.kind = kDwarfLocAddress;
      return Continue(c, r);
    case kOpRegx: {
      std::uint32_t reg = 0;
      if (!c.Uleb(&reg)) return Outcome::Refused;
      r.kind = kDwarfLocRegister;
      r.value = MapRegister(reg);
      return Continue(c, r);
    }
    case kOpBregx: {
      std::uint32_t reg = 0;
      std::int32_t offset = 0;
      if (!c.Uleb(&reg) || !c.Sleb(&offset)) return Outcome::Refused;
      r.kind = kDwarfLocBased;
      r.reg = BaseRegister(reg);
      r.value = static_cast<std::uint32_t>(offset);
      return BasedContinuation(c, r);
    }
    case kOpFbreg: {
      std::int32_t offset = 0;
      if (!c.Sleb(&offset)) return Outcome::Refused;
      r.kind = kDwarfLocBased;
      r.reg = ELF_Settings().compiler != 0 ? BaseRegister(0) : g_frameBase;
      r.value = static_cast<std::uint32_t>(offset);
      return BasedContinuation(c, r);
    }
    case kOpDup: {
      // dup, deref, (lit n | const1u n | consts n), (minus | plus), deref, plus
      std::uint8_t b = 0;
      if (!c.Byte(&b) || b != kOpDeref || !c.Byte(&b)) return Outcome::General;
      std::uint32_t n = 0;
      if (IsLit(b)) {
        n = b - kOpLit0;
      } else if (b == kOpConst1u || b == kOpConsts) {
        if (!c.Constant(b, &n)) return Outcome::Refused;
      } else {
        return Outcome::General;
      }
      std::uint8_t sign = 0;
      if (!c.Byte(&sign) || (sign != kOpMinus && sign != kOpPlus)) return Outcome::General;
      if (!c.Byte(&b) || b != kOpDeref || !c.Byte(&b) || b != kOpPlus) return Outcome::General;
      r.kind = kDwarfLocAddress;
      r.value = 0;
      r.indirection = 2;
      r.virtualBaseOffset = sign == kOpMinus ? -static_cast<std::int32_t>(n) : static_cast<std::int32_t>(n);
      return c.AtEnd() ? Outcome::Done : Outcome::General;
    }
    case kOpPiece:
      r.kind = kDwarfLocNone;
      r.value = 255;
      return Pieces(c, r);
    default:
      break;
  }
  if (IsLit(op)) {
    r.kind = kDwarfLocNone;
    r.value = op - kOpLit0;
    return Continue(c, r);
  }
  if (IsReg(op)) {
    r.kind = kDwarfLocRegister;
    r.value = MapRegister(op - kOpReg0);
    return Continue(c, r);
  }
  if (IsBreg(op)) {
    std::int32_t offset = 0;
    if (!c.Sleb(&offset)) return Outcome::Refused;
    r.kind = kDwarfLocBased;
    r.reg = BaseRegister(op - kOpBreg0);
    r.value = static_cast<std::uint32_t>(offset);
    return BasedContinuation(c, r);
  }
  return Outcome::General;
}

// ---- General form ----

class CodeWriter {
 public:
  explicit CodeWriter(std::vector<std::uint8_t>& buffer) : out_(buffer) { out_.clear(); }
  void Byte(std::uint8_t b) { out_.push_back(b); }
  void Word(std::uint32_t v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out_.insert(out_.end(), b, b + 4);
  }
  void Wide(std::uint64_t v) {
    std::uint8_t b[8];
    std::memcpy(b, &v, 8);
    out_.insert(out_.end(), b, b + 8);
  }
  std::size_t Size() const { return out_.size(); }
  void Truncate(std::size_t size) { out_.resize(std::min(size, out_.size())); }
  std::vector<std::uint8_t>& Bytes() { return out_; }

 private:
  std::vector<std::uint8_t>& out_;
};

struct Branch {
  std::size_t operand = 0;   // where the target goes in the code
  std::size_t target = 0;    // source offset of the target operation
};

// The loaders translate one expression at a time: its code, the code of a
// piece left out, the map of its offsets and its branches are built in
// buffers kept from one expression to the next.
struct Scratch {
  std::vector<std::uint8_t> code;
  std::vector<std::uint8_t> discarded;
  std::vector<std::int32_t> map;
  std::vector<Branch> branches;
};
Scratch& Buffers() {
  static Scratch s;
  return s;
}

void Unknown(DwarfLocationFault* fault, std::uint8_t op) {
  if (fault) {
    fault->unknownOperation = true;
    fault->opcode = op;
  }
}

// The call-site parameter key of an entry value's sub-expression:
// DW_OP_reg0..31 or DW_OP_regx alone (the value the register had at the
// function's entry), or DW_OP_breg0..31 0 and a DW_OP_deref of 4 bytes (the
// value at the address it had).
bool EntryKey(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* key) {
  if (p >= end) return false;
  const std::uint8_t op = *p++;
  std::uint32_t reg = 0;
  if (IsReg(op)) {
    reg = op - kOpReg0;
  } else if (op == kOpRegx) {
    if (!DWARF_DecodeULEB128(p, end, &reg) || reg >= 32) return false;
  } else if (IsBreg(op)) {
    reg = op - kOpBreg0;
    if (end - p < 2 || *p++ != 0) return false;  // offset 0, one byte
    const std::uint8_t deref = *p++;
    if (deref == kOpDerefSize) {
      if (p >= end || *p++ != 4) return false;
    } else if (deref != kOpDeref) {
      return false;
    }
    reg |= kCallSiteDataValue;
  } else {
    return false;
  }
  *key = reg;
  return p == end;
}

// The type byte of a typed operation's base type (a unit-relative entry
// offset; 0 the generic type); false for a type the byte code cannot carry
// (a size other than 1, 2, 4 or 8, a float other than 4 or 8 bytes, a
// complex or decimal type).
DwarfBaseTypeResolver g_baseTypes = &DWARF_BaseTypeOfUnitEntry;

bool TypeByte(std::uint32_t offset, std::uint8_t* type) {
  if (offset == 0) {
    *type = kLocationTypeGeneric;
    return true;
  }
  DwarfBaseType t;
  if (!g_baseTypes || !g_baseTypes(offset, &t)) return false;
  if (t.size != 1 && t.size != 2 && t.size != 4 && t.size != 8) return false;
  switch (t.encoding) {
    case 0x04:  // float
      if (t.size != 4 && t.size != 8) return false;
      *type = kLocationTypeFloat | t.size;
      return true;
    case 0x05:  // signed
    case 0x06:  // signed char
      *type = kLocationTypeSigned | t.size;
      return true;
    case 0x01:  // address
    case 0x02:  // boolean
    case 0x07:  // unsigned
    case 0x08:  // unsigned char
    case 0x10:  // UTF
      *type = kLocationTypeUnsigned | t.size;
      return true;
    default: return false;
  }
}

// Skips the operands of an operation that the byte code does not hold but
// whose form is known; false for an operation of unknown form.
bool SkipOperands(std::uint8_t op, Cursor& c) {
  std::uint32_t v = 0;
  std::uint8_t b = 0;
  switch (op) {
    case kOpGnuPushTlsAddress:
    case kOpGnuUninit: return true;
    case kOpAddrx:
    case kOpConstx:
    case kOpGnuAddrIndex:
    case kOpGnuConstIndex: return c.Uleb(&v);
    case kOpImplicitPointer:
    case kOpGnuImplicitPointer: {
      std::int32_t offset = 0;
      return c.U32(&v) && c.Sleb(&offset);
    }
    case kOpGnuVariableValue:
    case kOpGnuParameterRef: return c.U32(&v);
    case kOpXderefType: return c.Byte(&b) && c.Uleb(&v);
    case kOpImplicitValue:
    case kOpEntryValue:
    case kOpGnuEntryValue:
      if (!c.Uleb(&v) || v > static_cast<std::uint32_t>(c.Remaining())) return false;
      c.Seek(c.Position() + v);
      return true;
    default: return false;
  }
}

// The location code of [start, end) into code, its end byte included; with
// asValue, the code leaves the value it computes.  valueOperations tells
// whether the code holds an operation that computes a value.
//
// An operation the code cannot hold costs the piece it is in: the piece's
// operations are left out, so that the piece locates nothing, and the
// fault is noted.  Without a piece in the expression (or with an operation
// of unknown form before any) the whole expression is refused.
bool Encode(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian, bool asValue, CodeWriter& w,
            bool* valueOperations, DwarfLocationFault* fault) {
  const std::size_t length = static_cast<std::size_t>(end - start);
  if (length > kSourceMax) return false;
  // The code offset of every source offset that starts an operation, and of
  // the end (-1: inside an operation or in a piece left out).
  std::vector<std::int32_t>& map = Buffers().map;
  map.assign(length + 1, -1);
  std::vector<Branch>& branches = Buffers().branches;
  branches.clear();
  Cursor c(start, end, bigEndian);
  // The piece being read: where its code begins, the branches before it,
  // and whether it is left out (its code goes nowhere).
  std::size_t pieceCode = 0;
  std::size_t pieceBranches = 0;
  bool pieceEnded = false;  // a piece of the expression ended
  bool lost = false;
  CodeWriter discarded(Buffers().discarded);
  CodeWriter* out = &w;
  const auto lose = [&](std::uint8_t op) {
    Unknown(fault, op);
    if (out == &discarded) return;
    w.Truncate(pieceCode);
    branches.resize(pieceBranches);
    for (std::int32_t& m : map)
      if (m >= static_cast<std::int32_t>(pieceCode)) m = -1;
    out = &discarded;
  };
  bool stopped = false;  // an operation of unknown form ended the reading
  while (!c.AtEnd()) {
    if (w.Size() > kOutputMax) return false;
    map[static_cast<std::size_t>(c.Position() - start)] = out == &w ? static_cast<std::int32_t>(w.Size()) : -1;
    std::uint8_t op = 0;
    c.Byte(&op);
    if (op == kOpStackValue) {
      out->Byte(kCodeStackValue);
      *valueOperations = true;
      continue;
    }
    if (op == kOpGnuEntryValue || op == kOpEntryValue) {
      std::uint32_t size = 0, key = 0;
      if (!c.Uleb(&size)) return false;
      if (size > static_cast<std::size_t>(end - c.Position())) return false;
      const std::uint8_t* sub = c.Position();
      c.Seek(sub + size);
      // Only a register's value at the entry, or the value it pointed to,
      // is found through the call site.
      if (!EntryKey(sub, sub + size, &key)) {
        lose(op);
        continue;
      }
      out->Byte(kCodeEntryValue);
      out->Word(key);
      *valueOperations = true;
      continue;
    }
    if (op == kOpGnuParameterRef) {
      // A parameter of the function by its entry (unit-relative offset).
      std::uint32_t offset = 0;
      if (!c.U32(&offset)) return false;
      const std::int64_t index =
          DWARF_ReferenceIndex(offset + DWARF_UnitStart() + DWARF_Sections().referenceBias);
      if (index < 0 || index >= kCallSiteParameterRef) {
        lose(op);
        continue;
      }
      out->Byte(kCodeEntryValue);
      out->Word(kCallSiteParameterRef | static_cast<std::uint32_t>(index));
      *valueOperations = true;
      continue;
    }
    if (op == kOpGnuConvert || op == kOpConvert || op == kOpGnuReinterpret || op == kOpReinterpret) {
      std::uint32_t offset = 0;
      std::uint8_t type = 0;
      if (!c.Uleb(&offset)) return false;
      if (!TypeByte(offset, &type)) {
        lose(op);
        continue;
      }
      out->Byte(op == kOpGnuConvert || op == kOpConvert ? kCodeConvert : kCodeReinterpret);
      out->Byte(type);
      *valueOperations = true;
      continue;
    }
    if (op == kOpGnuRegvalType || op == kOpRegvalType) {
      std::uint32_t reg = 0, offset = 0;
      std::uint8_t type = 0;
      if (!c.Uleb(&reg) || !c.Uleb(&offset)) return false;
      if (!TypeByte(offset, &type) || type == kLocationTypeGeneric) {
        lose(op);
        continue;
      }
      out->Byte(kCodeRegvalType);
      out->Byte(MapRegister(reg));
      out->Byte(type);
      *valueOperations = true;
      continue;
    }
    if (op == kOpGnuDerefType || op == kOpDerefType) {
      std::uint8_t size = 0;
      std::uint32_t offset = 0;
      std::uint8_t type = 0;
      if (!c.Byte(&size) || !c.Uleb(&offset)) return false;
      if (!TypeByte(offset, &type) || type == kLocationTypeGeneric || size > 8) {
        lose(op);
        continue;
      }
      out->Byte(kCodeDerefType);
      out->Byte(size);
      out->Byte(type);
      *valueOperations = true;
      continue;
    }
    if (op == kOpGnuConstType || op == kOpConstType) {
      std::uint32_t offset = 0;
      std::uint8_t size = 0;
      if (!c.Uleb(&offset) || !c.Byte(&size)) return false;
      if (size > static_cast<std::size_t>(end - c.Position())) return false;
      const std::uint8_t* bytes = c.Position();
      c.Seek(bytes + size);
      std::uint8_t type = 0;
      if (!TypeByte(offset, &type) || type == kLocationTypeGeneric || size != (type & kLocationTypeSize)) {
        lose(op);
        continue;
      }
      // The constant's bytes in the target's order, as a number of its type.
      std::uint64_t v = 0;
      for (std::uint8_t i = 0; i < size; ++i)
        v |= std::uint64_t{bytes[bigEndian ? size - 1 - i : i]} << (8 * i);
      if ((type & kLocationTypeKind) == kLocationTypeSigned && size < 8 && (v >> (8 * size - 1)) & 1)
        v |= ~std::uint64_t{0} << (8 * size);
      out->Byte(kCodeConstType);
      out->Byte(type);
      out->Wide(v);
      *valueOperations = true;
      continue;
    }
    if (op == kOpImplicitValue) {
      // Up to 8 bytes of the value itself, in the target's order.
      std::uint32_t size = 0;
      if (!c.Uleb(&size) || size > static_cast<std::size_t>(end - c.Position())) return false;
      const std::uint8_t* bytes = c.Position();
      c.Seek(bytes + size);
      if (size == 0 || size > 8) {
        lose(op);
        continue;
      }
      std::uint64_t v = 0;
      for (std::uint32_t i = 0; i < size; ++i)
        v |= std::uint64_t{bytes[bigEndian ? size - 1 - i : i]} << (8 * i);
      out->Byte(kCodeConst8U);
      out->Wide(v);
      out->Byte(kCodeStackValue);
      *valueOperations = true;
      continue;
    }
    if (op <= 0x02 || op == 0x04 || op == 0x05 || op == 0x07 || op >= 0x9e) {
      lose(op);
      if (!SkipOperands(op, c)) {
        // The rest cannot be read: the pieces before stay.
        stopped = true;
        break;
      }
      continue;
    }
    switch (op) {
      case kOpAddr: {
        std::uint32_t a = 0;
        if (!c.U32(&a)) return false;
        out->Byte(kCodeAddress);
        out->Wide(a);
        break;
      }
      case kOpConst1u:
      case kOpConst2u:
      case kOpConst4u:
      case kOpConstu:
      case kOpConst1s:
      case kOpConst2s:
      case kOpConst4s:
      case kOpConsts: {
        std::uint32_t v = 0;
        if (!c.Constant(op, &v)) return false;
        const bool isSigned = op == kOpConst1s || op == kOpConst2s || op == kOpConst4s || op == kOpConsts;
        out->Byte(isSigned ? kCodeConstS : kCodeConstU);
        out->Word(v);
        break;
      }
      case kOpConst8u:
      case kOpConst8s: {
        std::uint64_t v = 0;
        if (!c.U64(&v)) return false;
        out->Byte(op == kOpConst8u ? kCodeConst8U : kCodeConst8S);
        out->Wide(v);
        break;
      }
      case kOpPick: {
        std::uint8_t i = 0;
        if (!c.Byte(&i)) return false;
        out->Byte(kCodePick);
        out->Byte(i);
        break;
      }
      case kOpPlusUconst: {
        std::uint32_t v = 0;
        if (!c.Uleb(&v)) return false;
        out->Byte(kCodeConstU);
        out->Word(v);
        out->Byte(kCodePlus);
        break;
      }
      case kOpBra:
      case kOpSkip: {
        std::uint32_t raw = 0;
        if (!c.U16(&raw)) return false;
        if (static_cast<int>(branches.size()) >= kBranchMax) return false;
        const std::int64_t target =
            static_cast<std::int64_t>(c.Position() - start) + static_cast<std::int16_t>(raw);
        if (target < 0 || target > static_cast<std::int64_t>(length)) return false;
        out->Byte(op == kOpBra ? kCodeBranch : kCodeSkip);
        if (out == &w) branches.push_back(Branch{w.Size(), static_cast<std::size_t>(target)});
        out->Word(0);
        break;
      }
      case kOpRegx: {
        std::uint32_t reg = 0;
        if (!c.Uleb(&reg)) return false;
        out->Byte(kCodeRegister);
        out->Byte(MapRegister(reg));
        break;
      }
      case kOpBregx: {
        std::uint32_t reg = 0;
        std::int32_t offset = 0;
        if (!c.Uleb(&reg) || !c.Sleb(&offset)) return false;
        out->Byte(kCodeBased);
        out->Byte(BaseRegister(reg));
        out->Word(static_cast<std::uint32_t>(offset));
        break;
      }
      case kOpFbreg: {
        std::int32_t offset = 0;
        if (!c.Sleb(&offset)) return false;
        out->Byte(kCodeBased);
        out->Byte(ELF_Settings().compiler != 0 ? BaseRegister(0) : g_frameBase);
        out->Word(static_cast<std::uint32_t>(offset));
        break;
      }
      case kOpPiece:
      case kOpBitPiece: {
        std::uint32_t size = 0, offset = 0;
        if (!c.Uleb(&size)) return false;
        if (op == kOpBitPiece && !c.Uleb(&offset)) return false;
        // A piece left out ends here: it is empty, so it locates nothing.
        if (out == &discarded) {
          out = &w;
          lost = true;
        }
        w.Byte(op == kOpPiece ? kCodePiece : kCodeBitPiece);
        w.Word(size);
        if (op == kOpBitPiece) w.Word(offset);
        pieceEnded = true;
        pieceCode = w.Size();
        pieceBranches = branches.size();
        break;
      }
      case kOpDerefSize:
      case kOpXderefSize: {
        std::uint8_t size = 0;
        if (!c.Byte(&size)) return false;
        out->Byte(op == kOpDerefSize ? kCodeDerefSize : kCodeXderefSize);
        out->Byte(size);
        break;
      }
      case kOpCall2:
      case kOpCall4:
      case kOpCallRef: {
        std::uint32_t offset = 0;
        if (!(op == kOpCall2 ? c.U16(&offset) : c.U32(&offset))) return false;
        out->Byte(kCodeCall);
        out->Word(offset);
        break;
      }
      case kOpNop: break;
      default:
        if (IsReg(op)) {
          out->Byte(kCodeRegister);
          out->Byte(MapRegister(op - kOpReg0));
        } else if (IsBreg(op)) {
          std::int32_t offset = 0;
          if (!c.Sleb(&offset)) return false;
          out->Byte(kCodeBased);
          out->Byte(BaseRegister(op - kOpBreg0));
          out->Word(static_cast<std::uint32_t>(offset));
        } else if (IsLit(op)) {
          out->Byte(kCodeConstU);
          out->Word(op - kOpLit0);
        } else {
          // push_object_address, the thread-local address, call_frame_cfa
          // and the operations without operands keep their byte.
          out->Byte(op);
        }
        break;
    }
  }
  if (out == &discarded) {
    // The last piece is left out (after an earlier one that stays), or the
    // whole expression is.
    if (!pieceEnded) return false;
    lost = true;
  }
  if (!stopped) map[length] = static_cast<std::int32_t>(w.Size());
  if (asValue && !lost) {
    w.Byte(kCodeStackValue);
    *valueOperations = true;
  }
  if (lost && fault) fault->piecesLost = true;
  w.Byte(0);
  const bool littleEndianTarget = EMU_IsLittleEndian() != 0;
  std::vector<std::uint8_t>& code = w.Bytes();
  for (const Branch& b : branches) {
    const std::int32_t to = map[b.target];
    if (to < 0) return false;  // into the middle of an operation, or into a piece left out
    auto v = static_cast<std::uint32_t>(to);
    if (littleEndianTarget) {
      std::memcpy(&code[b.operand], &v, 4);
    } else {
      const std::uint8_t be[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                  static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
      std::memcpy(&code[b.operand], be, 4);
    }
  }
  return true;
}

bool General(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian, DwarfLocation& r,
             DwarfLocationFault* fault) {
  CodeWriter w(Buffers().code);
  bool valueOperations = false;
  if (!Encode(start, end, bigEndian, false, w, &valueOperations, fault)) return false;
  if (valueOperations && SYM_LocationCodeAt(kValueCodeRoom)) {
    Unknown(fault, kOpStackValue);
    return false;
  }
  std::vector<std::uint8_t>& code = w.Bytes();
  const std::uint32_t index = SYMLOAD_AddLocationCode(code.data(), static_cast<std::uint32_t>(code.size()));
  r.kind = kDwarfLocRegister;
  r.value = index | 0x80000000u;
  r.reg = 0;
  r.indirection = 0;
  r.virtualBaseOffset = 0;
  return true;
}

}  // namespace

void DWARF_SetFrameBaseRegister(std::uint8_t reg) { g_frameBase = reg; }

DwarfBaseTypeResolver DWARF_SetBaseTypeResolver(DwarfBaseTypeResolver resolver) {
  const DwarfBaseTypeResolver previous = g_baseTypes;
  g_baseTypes = resolver;
  return previous;
}
std::uint8_t DWARF_FrameBaseRegister() { return g_frameBase; }

const std::uint8_t* DWARF_TranslateLocation(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian,
                                            DwarfLocation* result, DwarfLocationFault* fault) {
  if (fault) *fault = DwarfLocationFault{};
  DwarfLocation r;
  if (!start || end < start) return nullptr;
  if (static_cast<std::size_t>(end - start) > kSourceMax) return nullptr;
  Cursor c(start, end, bigEndian);
  switch (Simple(c, r)) {
    case Outcome::Done:
      *result = r;
      return end;
    case Outcome::Refused:
      return nullptr;
    case Outcome::General:
      break;
  }
  // A constant computed as the value is the caller's (as a constant symbol).
  std::uint64_t constant = 0;
  if (DWARF_StackValueConstant(start, end, bigEndian, &constant)) return nullptr;
  const std::uint8_t first = r.firstOpcode;
  r = DwarfLocation{};
  r.firstOpcode = first;
  if (!General(start, end, bigEndian, r, fault)) return nullptr;
  *result = r;
  return end;
}

bool DWARF_TranslateValue(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian,
                          std::vector<std::uint8_t>* code, DwarfLocationFault* fault) {
  if (fault) *fault = DwarfLocationFault{};
  if (!start || end <= start || !code) return false;
  CodeWriter w(Buffers().code);
  bool valueOperations = false;
  if (!Encode(start, end, bigEndian, true, w, &valueOperations, fault)) return false;
  code->assign(w.Bytes().begin(), w.Bytes().end());
  return true;
}

bool DWARF_StackValueConstant(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian,
                              std::uint64_t* value) {
  if (!start || end <= start) return false;
  Cursor c(start, end, bigEndian);
  std::uint8_t op = 0;
  c.Byte(&op);
  if (op == kOpImplicitValue) {
    // The value's bytes, in the target's order.
    std::uint32_t length = 0;
    if (!c.Uleb(&length) || length == 0 || length > 8 || static_cast<std::size_t>(end - c.Position()) != length)
      return false;
    std::uint64_t v = 0;
    const std::uint8_t* p = c.Position();
    for (std::uint32_t i = 0; i < length; ++i)
      v |= static_cast<std::uint64_t>(p[bigEndian ? i : length - 1 - i]) << (8 * (length - 1 - i));
    *value = v;
    return true;
  }
  std::uint64_t v = 0;
  if (IsLit(op)) {
    v = op - kOpLit0;
  } else if (op == kOpConst8u || op == kOpConst8s) {
    if (!c.U64(&v)) return false;
  } else {
    std::uint32_t w = 0;
    if (!c.Constant(op, &w)) return false;
    const bool isSigned = op == kOpConst1s || op == kOpConst2s || op == kOpConst4s || op == kOpConsts;
    v = isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(w))) : w;
  }
  if (!c.Byte(&op) || op != kOpStackValue || !c.AtEnd()) return false;
  *value = v;
  return true;
}

const char* DWARF_OperationName(std::uint8_t opcode) {
  switch (opcode) {
    case 0x9e: return "DW_OP_implicit_value";
    case kOpStackValue: return "DW_OP_stack_value";
    case 0xa0: return "DW_OP_implicit_pointer";
    case 0xa1: return "DW_OP_addrx";
    case 0xa2: return "DW_OP_constx";
    case 0xa3: return "DW_OP_entry_value";
    case 0xa4: return "DW_OP_const_type";
    case 0xa5: return "DW_OP_regval_type";
    case 0xa6: return "DW_OP_deref_type";
    case 0xa7: return "DW_OP_xderef_type";
    case 0xa8: return "DW_OP_convert";
    case 0xa9: return "DW_OP_reinterpret";
    case 0xe0: return "DW_OP_GNU_push_tls_address";
    case 0xf0: return "DW_OP_GNU_uninit";
    case 0xf1: return "DW_OP_GNU_encoded_addr";
    case 0xf2: return "DW_OP_GNU_implicit_pointer";
    case 0xf3: return "DW_OP_GNU_entry_value";
    case 0xf4: return "DW_OP_GNU_const_type";
    case 0xf5: return "DW_OP_GNU_regval_type";
    case 0xf6: return "DW_OP_GNU_deref_type";
    case 0xf7: return "DW_OP_GNU_convert";
    case 0xf9: return "DW_OP_GNU_reinterpret";
    case 0xfa: return "DW_OP_GNU_parameter_ref";
    case 0xfb: return "DW_OP_GNU_addr_index";
    case 0xfc: return "DW_OP_GNU_const_index";
    case 0xfd: return "DW_OP_GNU_variable_value";
    default: return nullptr;
  }
}
