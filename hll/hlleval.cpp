// The evaluation walk over the item list, for now a stand-in: it yields the
// values that come straight from one item (constants, strings, symbols,
// lines, host names, "this", types).  Operators come with the full
// evaluation walk; until then any other item is refused.
#include <cstring>

#include "core/softfloat.h"
#include "hll/hll.h"
#include "hll/hllitem.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symrec.h"

namespace {

enum class Mode { Evaluate, TypeOnly };

// The item at index with its own cells; index moves past it.
class Walk {
 public:
  explicit Walk(const HllItemList* items) : items_(items) {}

  HllValue* Item(Mode mode) {
    const HllItemCell& head = Cell(0);
    switch (head.w0) {
      case HLLITEM_INTCONST: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        const auto v = static_cast<std::int32_t>(Cell(2).w0);
        Close(HLLITEM_INTCONST, 3);
        return HLL_MakeInteger(type, v);
      }
      case HLLITEM_INT64CONST: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        const HllItemCell& v = Cell(2);
        Close(HLLITEM_INT64CONST, 3);
        return HLL_MakeInteger64(type, v.w0, v.w1);
      }
      case HLLITEM_FLOATCONST: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        const HllItemCell& c = Cell(2);
        // The three words of the number as it is laid out in memory.
        SoftFloat f;
        static_assert(sizeof f == sizeof c);
        std::memcpy(static_cast<void*>(&f), &c, sizeof f);
        Close(HLLITEM_FLOATCONST, 3);
        return HLL_MakeFloat(type, f);
      }
      case HLLITEM_STRING: {
        // The bytes (and a zero) from the cell after the kind cell on, then
        // the length cell and the kind cell: the first place where they
        // agree with each other.
        const std::uint32_t capacity = items_->count - index_;
        std::uint32_t cells = 2;
        for (; cells + 1 < capacity; ++cells) {
          const HllItemCell& l = Cell(cells);
          if (Cell(cells + 1).w0 == HLLITEM_STRING && l.w1 == 0 && l.w2 == 0 && l.w0 / 12 + 1 == cells - 1 &&
              reinterpret_cast<const char*>(&Cell(1))[l.w0] == 0)
            break;
        }
        if (cells + 1 >= capacity) HLL_Throw("#hll_faterr");
        const std::uint32_t length = Cell(cells).w0;
        const auto* text = reinterpret_cast<const char*>(&Cell(1));
        Close(HLLITEM_STRING, cells + 1);
        return HLL_StringLiteral(text, length, nullptr, nullptr, 0);
      }
      case HLLITEM_SYMBOL:
      case HLLITEM_OTHERSYMBOL: {
        const std::uint32_t kind = head.w0;
        const HllItemCell& s = Cell(1);
        const auto* symbol = HLL_CellPointer<const SymbolRecord>(s);
        Close(kind, 2);
        if (mode == Mode::TypeOnly) return SymbolTypeOnly(symbol, kind == HLLITEM_OTHERSYMBOL);
        return HLL_SymbolValue(symbol, static_cast<std::int32_t>(s.w2));
      }
      case HLLITEM_LINE: {
        const auto* line = HLL_CellPointer<const LineRecord>(Cell(1));
        Close(HLLITEM_LINE, 2);
        if (mode == Mode::TypeOnly)
          return HLL_MakeZeroValue(HLL_BasicType(static_cast<int>(BasicType::Void)), HllValueKind::TargetMemory);
        return HLL_RangeValue(line);
      }
      case HLLITEM_HOSTNAME: {
        auto* record = HLL_CellPointer<HllHostRecord>(Cell(1));
        Close(HLLITEM_HOSTNAME, 2);
        return HLL_HostVariableValue(record);
      }
      case HLLITEM_THIS:
        Close(HLLITEM_THIS, 1);
        return HLL_ThisValue();
      case HLLITEM_TYPE: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        Close(HLLITEM_TYPE, 2);
        return HLL_MakeZeroValue(type, HllValueKind::Immediate);
      }
      default:
        HLL_Throw("#hll_faterr");
    }
  }

  bool AtEnd() const { return index_ >= items_->count; }

 private:
  const HllItemCell& Cell(std::uint32_t k) const {
    if (index_ + k >= items_->count) HLL_Throw("#hll_faterr");
    return items_->cells()[index_ + k];
  }
  // The item's closing kind cell is at `last`; the index moves past it.
  void Close(std::uint32_t kind, std::uint32_t last) {
    if (Cell(last).w0 != kind) HLL_Throw("#hll_faterr");
    index_ += last + 1;
  }

  static HllValue* SymbolTypeOnly(const SymbolRecord* symbol, bool other) {
    if (!symbol) HLL_Throw("#hll_faterr");
    HllValueKind kind = HllValueKind::TargetMemory;
    switch (symbol->flags) {
      case 0: case 1: case 2: case 4:
        kind = HllValueKind::Immediate;
        break;
      case 17:
        kind = other ? HllValueKind::TargetMemory : HllValueKind::Register;
        break;
      case 18: case 20: case 148:
        kind = HllValueKind::Register;
        break;
      default:
        break;
    }
    TypeRecord* type = other ? HLL_BasicType(static_cast<int>(BasicType::Void)) : HLL_SymbolType(symbol);
    return HLL_MakeZeroValue(type, kind);
  }

  const HllItemList* items_;
  std::uint32_t index_ = 0;
};

HllValue* EvalWhole(const HllItemList* items, Mode mode) {
  if (!items || items->count == 0) HLL_Throw("#hll_faterr");
  Walk walk(items);
  HllValue* v = walk.Item(mode);
  // A list of more than one item holds operators, which come with the full
  // evaluation walk.
  if (!walk.AtEnd()) HLL_Throw("#hll_faterr");
  return v;
}

}  // namespace

HllValue* HLL_EvalItems(HllItemList* items) { return EvalWhole(items, Mode::Evaluate); }

HllValue* HLL_EvalItemsTypeOnly(HllItemList* items) { return EvalWhole(items, Mode::TypeOnly); }

HllValue* HLL_EvalItemsRvalue(HllItemList* items) {
  HllValue* v = EvalWhole(items, Mode::Evaluate);
  // Arrays and functions in memory stand for their address; the
  // conversions of references, ranges, bit fields, enums and characters
  // come with the full evaluation walk.
  const TypeRecord* t = v->type;
  if (v->kind == HllValueKind::TargetMemory && t && (t->kind == 4 || t->kind == 11)) {
    TypeRecord* target = v->type;
    std::int32_t elementOffset = 0;
    if (t->kind == 4 && t->first) {
      target = static_cast<const TypeDimension*>(t->first)->element;
      const std::uint32_t header = (t->count >> 8) & 0xFF;  // 1 + the offset of the first element
      if (header) elementOffset = static_cast<std::int32_t>(header - 1);
    }
    return HLL_MakePointer(target, AddressValue{v->address.offset + static_cast<std::uint32_t>(v->offset),
                                                v->address.access},
                           elementOffset);
  }
  return v;
}
