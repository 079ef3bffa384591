// The operand slots and the text layout that the NIOS II decoder and the
// byte-code decoder share: a decoder fills a context with the mnemonic and
// its operand slots, then lays out the plain and the symbolic text in passes
// that shrink the symbolic fields until they fit the caller's width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cpu/dis.h"

namespace dislayout {

enum class Slot : std::uint8_t {
  End,
  Reg,        // r0 .. r31
  CustomReg,  // c0 .. c31
  CtlReg,     // ctl0 .. ctl31
  SImm,       // signed immediate (value sign-extended)
  UImm,       // unsigned immediate
  Mem,        // displacement (sign-extended) and base register
  PcRel,      // sign-extended 16-bit offset from address + 4
  AbsRegion,  // IMM26
  Raw,        // the whole word (undefined instruction)
  // Byte code.
  Number,         // signed number in the number formatters
  Index,          // hex, plain text only
  Target,         // branch target: address + value
  Frame,          // frame operand: value(a5)
  IndirectFrame,  // (value(a5))
  CodeRel,        // address + value + 2, then (pc)
  Absolute,       // absolute address
};

struct Operand {
  Slot kind;
  std::uint32_t value;
  std::uint8_t reg;
};

inline constexpr int kMaxSlots = 5;
inline constexpr int kMaxFields = 64;

struct Context {
  std::uint32_t address = 0;
  std::uint32_t word = 0;
  const char* mnemonic = "";
  std::uint32_t length = 4;
  std::uint32_t flags = 0;
  bool undefined = false;
  Operand slots[kMaxSlots + 1];
  int slotCount = 0;
  DisAccess access0;

  // Text layout.
  std::size_t operandColumn = kDisOperandColumn;
  std::span<char> text;
  std::size_t textPos = 0;
  std::span<char> sym;
  std::size_t symPos = 0;
  int width = 0;
  int widths[kMaxFields];  // set up by the layout only
  int fieldCount = 0;
  bool content = false;
};

inline void Add(Context& c, Slot kind, std::uint32_t value, std::uint8_t reg = 0) {
  if (c.slotCount < kMaxSlots) c.slots[c.slotCount++] = {kind, value, reg};
  c.slots[c.slotCount].kind = Slot::End;
}

// The target an operand slot computes (0: none).
std::uint32_t SlotTarget(const Context& c, const Operand& s);

// Lays out both texts: the mnemonic padded to the operand column (the
// undefined mark shows "undef"), then the operands.
void LayOut(Context& c, DecodedInstruction& out);

}  // namespace dislayout
