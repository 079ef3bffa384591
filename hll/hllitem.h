// The item list of a parsed HLL expression.
//
// The grammars emit items after their operands (postfix); the parser driver
// rewrites the list into prefix order, which the evaluation walk reads.
// The list is one array of 32-bit words in the evaluation arena: word 0
// the number of cells, then the cells of three words each.  An item is its
// kind cell [kind, 0, 0], for bracketed items followed by payload cells and
// the kind cell again.
#pragma once

#include <cstdint>

struct HllItemCell {
  std::uint32_t w0 = 0, w1 = 0, w2 = 0;
};

struct HllItemList {
  std::uint32_t count = 0;  // cells that follow
  HllItemCell* cells() { return reinterpret_cast<HllItemCell*>(this + 1); }
  const HllItemCell* cells() const { return reinterpret_cast<const HllItemCell*>(this + 1); }
};
static_assert(sizeof(HllItemList) == 4 && sizeof(HllItemCell) == 12);

enum HllItemKind : std::uint32_t {
  HLLITEM_ADD = 1,
  HLLITEM_SUB = 2,
  HLLITEM_MUL = 3,
  HLLITEM_DIV = 4,
  HLLITEM_MOD = 5,
  HLLITEM_SHL = 6,
  HLLITEM_SHR = 7,
  HLLITEM_LAND = 8,
  HLLITEM_LOR = 9,
  HLLITEM_LXOR = 10,
  HLLITEM_BITAND = 11,
  HLLITEM_BITOR = 12,
  HLLITEM_BITXOR = 13,
  HLLITEM_EQ = 14,
  HLLITEM_NE = 15,
  HLLITEM_LT = 16,
  HLLITEM_GT = 17,
  HLLITEM_LE = 18,
  HLLITEM_GE = 19,
  HLLITEM_ASSIGN = 20,
  HLLITEM_COMMA = 21,
  HLLITEM_INDEX = 22,
  HLLITEM_MULTIINDEX = 23,
  HLLITEM_MEMBERPTR = 28,
  HLLITEM_MEMBERPTR_ARROW = 29,
  HLLITEM_IDIV = 30,
  HLLITEM_ASSIGNOP = 31,
  HLLITEM_IN = 35,
  HLLITEM_RANGE = 36,
  HLLITEM_COND = 38,
  HLLITEM_INTCONST = 39,
  HLLITEM_INT64CONST = 40,
  HLLITEM_FLOATCONST = 41,
  HLLITEM_SYMBOL = 42,
  HLLITEM_HOSTNAME = 43,
  HLLITEM_OTHERSYMBOL = 44,
  HLLITEM_LINE = 45,
  HLLITEM_CALL = 46,
  HLLITEM_CALLORINDEX = 47,
  HLLITEM_STRING = 48,
  HLLITEM_UNKNOWN = 49,
  HLLITEM_SET = 50,
  HLLITEM_CAST = 52,
  HLLITEM_NEG = 53,
  HLLITEM_NOT = 54,
  HLLITEM_BITNOT = 55,
  HLLITEM_DEREF = 56,
  HLLITEM_ADDROF = 57,
  HLLITEM_PREINC = 58,
  HLLITEM_POSTINC = 59,
  HLLITEM_PREDEC = 60,
  HLLITEM_POSTDEC = 61,
  HLLITEM_SIZEOF = 62,
  HLLITEM_PLUS = 63,
  HLLITEM_DEREF_BRACKET = 74,
  HLLITEM_ADDROF_BRACKET = 75,
  HLLITEM_MEMBER = 77,
  HLLITEM_MEMBER_ARROW = 78,
  HLLITEM_THIS = 79,
  HLLITEM_SCOPED_TYPE = 80,
  HLLITEM_SCOPED_NAME = 81,
  HLLITEM_QUALIFY_TYPE = 82,
  HLLITEM_QUALIFY_NAME = 83,
  HLLITEM_GLOBAL_NAME = 84,
  HLLITEM_TYPE = 85,
};

// Pointers in cells.  A host pointer takes two words: a pointer cell is
// [low, high, 0], and a symbol cell keeps its scope word in the third word:
// [low, high, scope].
inline void HLL_SetCellPointer(HllItemCell& cell, const void* pointer) {
  const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
  cell.w0 = static_cast<std::uint32_t>(v);
  cell.w1 = static_cast<std::uint32_t>(v >> 32);
}
template <typename T = void>
T* HLL_CellPointer(const HllItemCell& cell) {
  const std::uint64_t v = (static_cast<std::uint64_t>(cell.w1) << 32) | cell.w0;
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(v));
}
