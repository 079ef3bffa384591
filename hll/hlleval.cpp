// The evaluation walk: the prefix item list of an expression becomes one
// value.  Every item consumes its own cells, then evaluates (or skips) its
// operands in order, so that the index always moves to the next sibling.
// Skipping and computing only the type walk the same way but never touch
// the target: fetches are blocked and nothing is written or called.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>
#include <cstring>
#include <strings.h>

#include "core/host/softfloat.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "hll/hlleval.h"
#include "hll/hllitem.h"
#include "hll/hllmember.h"
#include "hll/hlloverload.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"

namespace {

constexpr std::uint8_t kPointer = 1, kArray = 4, kStruct = 6, kUnion = 7, kEnum = 9, kFunction = 11,
                       kBoolean = 19, kReference = 20, kSlice = 21;
constexpr int kQualifiersMax = 15;
constexpr std::uint8_t kSetKind = 17, kRangeKind = 24, kMemberPointerKind = 25, kMethodPointerKind = 26;

// The result types of the walk come from here, so that an int or a bool is the target program's
// one and not the host's.
TypeRecord* Basic(BasicType b) { return HLL_BasicType(static_cast<int>(b)); }
TypeRecord* Plain(TypeRecord* t) { return const_cast<TypeRecord*>(HLL_PlainType(t)); }
// The 0xFF for a missing type equals none of the kind constants, so callers compare the answer
// without testing for null first.
std::uint8_t KindOf(const TypeRecord* t) {
  const TypeRecord* p = HLL_PlainType(t);
  return p ? p->kind : 0xFF;
}

// Blocks target access for the lifetime of the guard.
class NoTargetAccess {
 public:
  // A counter and not a flag, so that guards nest: EvalWhole holds one for a whole type walk while
  // Logical and others add their own. The destructor also counts down when an HllThrow unwinds.
  // With on false the guard does nothing, which lets callers write guard(typeOnly) without a
  // branch.
  explicit NoTargetAccess(bool on) : on_(on) {
    if (on_) ++HLL_TargetAccessBlocked;
  }
  ~NoTargetAccess() {
    if (on_) --HLL_TargetAccessBlocked;
  }
  NoTargetAccess(const NoTargetAccess&) = delete;
  NoTargetAccess& operator=(const NoTargetAccess&) = delete;

 private:
  bool on_;
};

// Null until HLL_SetBuiltinCaller installs a caller; until then BuiltinCall refuses with
// "#hll_fcnoni".
HllBuiltinCaller g_builtinCaller = nullptr;

// Comparisons and logical operators answer an int 1 or 0; the set test HLLITEM_IN answers a Bool
// instead.
HllValue* Truth(bool b) { return HLL_MakeInteger(Basic(BasicType::Int), b ? 1 : 0); }

// Reads one item list from front to back with index_ as its cursor. For a + b * 2 the cells are
// ADD at 0, the symbol a at 1 to 3, MUL at 4, b at 5 to 7 and the constant at 8 to 11; Item closes
// ADD, walks a, then walks MUL, which takes b and the constant, and the index ends at 12. Each
// handler must leave the index just behind its own subtree, in every mode, or the next sibling is
// read from the wrong cell.
class Walk {
 public:
  explicit Walk(const HllItemList* items) : items_(items) {}

  bool AtEnd() const { return index_ >= items_->count; }

  // Works like Item, except that a symbol of array type becomes a pointer to its first element
  // without the array being read. The array's type goes to arrayType_, because the pointer no
  // longer knows the bounds. A caller that needs it must copy it before the next Operand call
  // overwrites it.
  HllValue* Operand(TypeRecord* expected, HllEvalMode mode) {
    if (Kind() == HLLITEM_SYMBOL) {
      const auto* symbol = HLL_CellPointer<const SymbolRecord>(Cell(1));
      if (symbol && symbol->kind != 2) {
        TypeRecord* type = HLL_SymbolType(symbol);
        const TypeRecord* plain = HLL_PlainType(type);
        if (plain && plain->kind == kArray && plain->first) {
          // Taken before Close, since Cell counts from the current index and would read the next
          // item afterwards.
          const std::uint32_t scope = Cell(1).w2;
          Close(HLLITEM_SYMBOL, 2);
          if (mode == HllEvalMode::Skip) return Dummy();
          const auto* dim = static_cast<const TypeDimension*>(plain->first);
          // The second byte of count holds a byte distance plus one, with 0 for none: a 5 there
          // passes 4 to HLL_SymbolAddress, and Slice takes the same 4 off again when it goes back
          // to the whole array.
          const std::uint32_t header = (plain->count >> 8) & 0xFF;
          HllValue* p = nullptr;
          if (mode == HllEvalMode::TypeOnly) {
            p = HLL_MakeZeroValue(HLL_NewPointerType(dim->element), HllValueKind::Immediate);
          } else {
            HllValue* a = HLL_SymbolAddress(symbol, static_cast<std::int32_t>(scope),
                                            header ? static_cast<std::int32_t>(header - 1) : 0);
            p = HLL_MakeAddressValue(HLL_NewPointerType(dim->element), a->littleEndian, HLL_ValueAsAddress(a), -1);
            p->displayFlags = a->displayFlags;
          }
          arrayType_ = type;
          return p;
        }
      }
    }
    // Cleared so that the type left by an earlier array operand is not taken for this one's.
    arrayType_ = nullptr;
    return Item(expected, mode);
  }

  // The expected type is what the context would like and may be null. It matters for names the
  // parser did not know, set constructors, ranges and member pointer constants; other items ignore
  // it or hand one down. In Skip mode the answer is a dummy value and not null, so callers may
  // still read its type.
  HllValue* Item(TypeRecord* expected, HllEvalMode mode) {
    const std::uint32_t kind = Kind();
    const bool skip = mode == HllEvalMode::Skip;
    const bool typeOnly = mode == HllEvalMode::TypeOnly;
    switch (kind) {
      case HLLITEM_ADD:
      case HLLITEM_SUB: {
        Close(kind, 0);
        // Operand and not Item: in array + 1 the array variable has to be a pointer before the
        // addition. The multiplicative operators below use Item, as pointers play no part there.
        HllValue* l = Operand(nullptr, mode);
        HllValue* r = Operand(nullptr, mode);
        if (skip) return Dummy();
        // Class operands are sorted out before the built-in arithmetic, which could do nothing
        // with a struct value.
        if (HLL_IsClassOperand(kind, l, r)) return ClassBinary(l, r, kind, kind, mode);
        NoTargetAccess guard(typeOnly);
        return kind == HLLITEM_ADD ? HLL_Add(l, r) : HLL_Subtract(l, r);
      }
      case HLLITEM_MUL: case HLLITEM_DIV: case HLLITEM_MOD: case HLLITEM_SHL: case HLLITEM_SHR:
      case HLLITEM_BITAND: case HLLITEM_BITOR: case HLLITEM_BITXOR: case HLLITEM_IDIV: {
        Close(kind, 0);
        HllValue* l = Item(nullptr, mode);
        HllValue* r = Item(nullptr, mode);
        if (skip) return Dummy();
        if (HLL_IsClassOperand(kind, l, r)) return ClassBinary(l, r, kind, kind, mode);
        if (typeOnly) {
          NoTargetAccess guard(true);
          // No division in a type walk: the operand types decide, not the
          // values, and a product has the type of a quotient.
          const bool divides = kind == HLLITEM_DIV || kind == HLLITEM_IDIV || kind == HLLITEM_MOD;
          return Zero(HLL_Arithmetic(l, r, divides ? HLLITEM_MUL : kind));
        }
        return HLL_Arithmetic(l, r, kind);
      }
      case HLLITEM_LAND:
      case HLLITEM_LOR:
      case HLLITEM_LXOR:
        return Logical(kind, mode);
      case HLLITEM_EQ:
      case HLLITEM_NE:
        return Equality(kind, mode);
      case HLLITEM_LT: case HLLITEM_GT: case HLLITEM_LE: case HLLITEM_GE: {
        Close(kind, 0);
        HllValue* l = Item(nullptr, mode);
        // The left type is the expected one, so that an enumerator name on the right is looked up
        // in the enum of the left operand first.
        HllValue* r = Item(l->type, mode);
        if (skip) return Dummy();
        if (HLL_IsClassOperand(kind, l, r)) return ClassBinary(l, r, kind, kind, mode);
        NoTargetAccess guard(typeOnly);
        int v = 0;
        // The four relations are built on HLL_Less alone: a > b is tested as b < a, and a <= b as
        // not b < a.
        switch (kind) {
          case HLLITEM_LT: v = HLL_Less(l, r); break;
          case HLLITEM_GT: v = HLL_Less(r, l); break;
          case HLLITEM_LE: v = !HLL_Less(r, l); break;
          default: v = !HLL_Less(l, r); break;
        }
        return Truth(v != 0);
      }
      case HLLITEM_ASSIGN:
        return Assignment(mode);
      case HLLITEM_COMMA: {
        Close(kind, 0);
        // Evaluated for its effects; its value is dropped.
        Item(nullptr, mode);
        HllValue* r = Item(nullptr, mode);
        return skip ? Dummy() : r;
      }
      case HLLITEM_INDEX:
        return Subscript(mode);
      case HLLITEM_MULTIINDEX:
      case HLLITEM_CALLORINDEX:
        return MultiIndex(kind, mode);
      case HLLITEM_SET:
        return Set(expected, mode);
      case HLLITEM_MEMBERPTR:
      case HLLITEM_MEMBERPTR_ARROW: {
        Close(kind, 0);
        // For .* the address of the object is taken, for ->* the operand already is a pointer, so
        // both forms go on with a pointer value.
        HllValue* object = kind == HLLITEM_MEMBERPTR ? Address(mode) : Item(nullptr, mode);
        HllValue* pm = Item(nullptr, mode);
        if (skip) return Dummy();
        if (KindOf(object->type) != kPointer)
          HLL_ThrowWithName("#hll_noptrtomem", object->type ? object->type->name : "");
        TypeRecord* pt = Plain(pm->type);
        // A pointer to a method is handed back unresolved. Calls through one do not come this way;
        // MethodPointerCall reads the item itself and works out the function.
        if (pt && pt->kind == kMethodPointerKind) return pm;
        if (!pt || pt->kind != kMemberPointerKind) HLL_ThrowWithName("#hll_noptrtomem", pt ? pt->name : "");
        TypeRecord* member = pt->first ? static_cast<TypeRecord*>(pt->first) : Basic(BasicType::Void);
        if (typeOnly) return HLL_MakeZeroValue(member, HllValueKind::TargetMemory);
        // The offset is the first int of the member pointer; the cfront
        // convention stores it plus one.
        std::int32_t second = 0;
        std::int32_t offset = HLL_ValueAsMemberPointer(pm, &second);
        // With the flag set, a stored 5 means offset 4.
        if (pt->flags & 0x08) offset -= 1;
        const AddressValue a = HLL_ValueAsAddress(object);
        return HLL_MakeLvalue(member, a.offset + static_cast<std::uint32_t>(offset), a.access);
      }
      case HLLITEM_IN: {
        Close(kind, 0);
        HllValue* l = Item(nullptr, mode);
        // The right side is expected to be a set over the left operand's type; a set constructor
        // there needs this to know its element type and size.
        HllValue* r = Item(HLL_NewSetType(l->type), mode);
        if (skip) return Dummy();
        const TypeRecord* st = HLL_PlainType(r->type);
        if (!st || st->kind != kSetKind) HLL_Throw("#hll_notset");
        if (typeOnly) return HLL_MakeZeroValue(Basic(BasicType::Bool), l->kind);
        // The membership test reads the bits from the value's cache, so a set larger than the
        // cache is refused.
        if (st->size > static_cast<std::uint32_t>(kHllCacheMax)) HLL_Throw("#hll_faterr");
        HLL_ValueFetch(r, 0, 0, 0);
        const std::int64_t v = HLL_ValueAsInt64(HLL_PrepareOperand(l));
        // Value 10 is bit 2 of byte 1. A value that is negative, beyond the set's size or beyond
        // the bytes fetched is simply no member; the tests stand before the cache access because
        // they also keep it in range.
        const bool in = v >= 0 && v < 8 * static_cast<std::int64_t>(st->size) && r->cacheLength > v / 8 &&
                        ((r->cache[v / 8] >> (v % 8)) & 1) != 0;
        return HLL_MakeInteger(Basic(BasicType::Bool), in ? 1 : 0);
      }
      case HLLITEM_ASSIGNOP: {
        const std::uint32_t op = Cell(1).w0;
        Close(kind, 2);
        // The left operand is walked once and then serves as source and destination, so effects
        // inside it happen a single time.
        HllValue* l = Item(nullptr, mode);
        HllValue* r = Item(l->type, mode);
        if (skip) return Dummy();
        if (HLL_IsClassOperand(kind, l, r)) {
          if (op == HLLITEM_SHL || op == HLLITEM_SHR) HLL_Throw("#hll_invop");
          return ClassBinary(l, r, kind, op, mode);
        }
        if (typeOnly) return l;
        HllValue* v = op == HLLITEM_ADD ? HLL_Add(l, r) : op == HLLITEM_SUB ? HLL_Subtract(l, r) : HLL_Arithmetic(l, r, op);
        return HLL_Assign(l, v);
      }
      case HLLITEM_RANGE: {
        Close(kind, 0);
        HllValue* a = Item(expected, mode);
        HllValue* b = Item(expected, mode);
        if (skip) return Dummy();
        NoTargetAccess guard(typeOnly);
        return MakeRange(expected, HLL_ValueAsInt32(HLL_PrepareOperand(a)), HLL_ValueAsInt32(HLL_PrepareOperand(b)));
      }
      case HLLITEM_COND: {
        Close(kind, 0);
        HllValue* c = Item(nullptr, mode);
        // Without evaluation the condition has no meaningful value, so both branches are walked
        // and a type walk answers with the type of the first one.
        if (mode != HllEvalMode::Evaluate) {
          HllValue* second = Item(expected, mode);
          Item(expected, mode);
          return skip ? Dummy() : second;
        }
        if (HLL_IsZero(c)) {
          // The branch not taken is still walked, in Skip mode: the index passes it while nothing
          // in it is read, written or called.
          Item(expected, HllEvalMode::Skip);
          return Item(expected, mode);
        }
        HllValue* second = Item(expected, mode);
        Item(expected, HllEvalMode::Skip);
        return second;
      }
      case HLLITEM_INTCONST: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        const auto v = static_cast<std::int32_t>(Cell(2).w0);
        Close(kind, 3);
        return skip ? Dummy() : HLL_MakeInteger(type, v);
      }
      case HLLITEM_INT64CONST: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        // The low word is in w0 and the high word in w1, the order in which HLL_MakeInteger64
        // takes them.
        const HllItemCell v = Cell(2);
        Close(kind, 3);
        return skip ? Dummy() : HLL_MakeInteger64(type, v.w0, v.w1);
      }
      case HLLITEM_FLOATCONST: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        const HllItemCell c = Cell(2);
        SoftFloat f;
        static_assert(sizeof f == sizeof c);
        // The whole cell is the number's host representation, copied bit by bit; the assertion
        // above stops the build if the two sizes ever differ.
        std::memcpy(static_cast<void*>(&f), &c, sizeof f);
        Close(kind, 3);
        return skip ? Dummy() : HLL_MakeFloat(type, f);
      }
      case HLLITEM_SYMBOL:
      case HLLITEM_OTHERSYMBOL: {
        const HllItemCell s = Cell(1);
        const auto* symbol = HLL_CellPointer<const SymbolRecord>(s);
        Close(kind, 2);
        if (skip) return Dummy();
        // Remembers a function symbol for Call and MultiIndex, which need the record and not just
        // the value to choose among overloads.
        Named(symbol);
        if (typeOnly) return SymbolTypeOnly(symbol, kind == HLLITEM_OTHERSYMBOL);
        return HLL_SymbolValue(symbol, static_cast<std::int32_t>(s.w2));
      }
      case HLLITEM_HOSTNAME: {
        auto* record = HLL_CellPointer<HllHostRecord>(Cell(1));
        Close(kind, 2);
        return skip ? Dummy() : HLL_HostVariableValue(record);
      }
      case HLLITEM_LINE: {
        const auto* line = HLL_CellPointer<const LineRecord>(Cell(1));
        Close(kind, 2);
        if (skip) return Dummy();
        if (typeOnly) return HLL_MakeZeroValue(Basic(BasicType::Void), HllValueKind::TargetMemory);
        return HLL_RangeValue(line);
      }
      case HLLITEM_CALL:
        return Call(mode);
      case HLLITEM_STRING: {
        const Text t = String(1);
        Close(kind, t.next);
        // No address is given, so the literal is not placed in target memory here; Arguments does
        // that for string arguments of target calls.
        return skip ? Dummy() : HLL_StringLiteral(t.text, t.length, nullptr, nullptr, 0);
      }
      case HLLITEM_UNKNOWN:
        return Unknown(expected, mode);
      case HLLITEM_CAST: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        Close(kind, 2);
        HllValue* v = Item(expected, mode);
        if (skip) return Dummy();
        NoTargetAccess guard(typeOnly);
        // The operand's byte order is handed on to the result. In a type walk the cast runs with
        // target access blocked, and Zero then keeps just what the type walk needs.
        HllValue* r = HLL_CastValue(type, v->littleEndian, v);
        return typeOnly ? Zero(r) : r;
      }
      case HLLITEM_PLUS: {
        Close(kind, 0);
        HllValue* v = Item(expected, mode);
        return skip ? Dummy() : v;
      }
      case HLLITEM_NEG:
      case HLLITEM_NOT:
      case HLLITEM_BITNOT: {
        Close(kind, 0);
        // Checked before the operand is walked: a ~ in front of a class-scoped name is refused and
        // not taken as a complement.
        if (kind == HLLITEM_BITNOT && Kind() == HLLITEM_SCOPED_TYPE) HLL_Throw("#hll_nolvalue");
        HllValue* v = Item(nullptr, mode);
        if (skip) return Dummy();
        if (HLL_IsClassOperandUnary(kind, v)) return ClassUnary(v, kind, mode);
        NoTargetAccess guard(typeOnly);
        if (kind == HLLITEM_NEG) return HLL_Negate(v);
        if (kind == HLLITEM_NOT) return Truth(HLL_IsZero(v) != 0);
        return HLL_Complement(v);
      }
      case HLLITEM_DEREF: {
        Close(kind, 0);
        TypeRecord* pass = KindOf(expected) == kPointer ? Plain(expected) : nullptr;
        HllValue* v = Item(pass ? static_cast<TypeRecord*>(pass->first) : nullptr, mode);
        if (skip) return Dummy();
        // In a type walk integers may be dereferenced as well and give a char, hence the true.
        if (typeOnly) return DerefType(v->type, true);
        return HLL_Dereference(v);
      }
      case HLLITEM_ADDROF: {
        Close(kind, 0);
        // &Class::member is a pointer to a member; &Namespace::name the
        // address of what it names.
        if (Kind() == HLLITEM_SCOPED_TYPE && (KindOf(HLL_CellPointer<TypeRecord>(Cell(1))) == kStruct ||
                                              KindOf(HLL_CellPointer<TypeRecord>(Cell(1))) == kUnion)) {
          TypeRecord* cls = HLL_CellPointer<TypeRecord>(Cell(1));
          const Text name = String(2);
          Close(HLLITEM_SCOPED_TYPE, name.next);
          if (skip) return Dummy();
          const char* text = Copy(name);
          HllValue* r = HLL_MemberPointerConstant(cls, expected, text);
          if (!r) HLL_ThrowWithName("#hll_nofield", text);
          return r;
        }
        // The address of an overloaded function names none of them.
        const bool name = IsNameItem(Kind());
        // Emptied first, as it may still hold a function named earlier in the walk. A plain symbol
        // must be recorded here, since Address handles it without going through Item; the other
        // name items record themselves.
        named_ = nullptr;
        if (Kind() == HLLITEM_SYMBOL) Named(HLL_CellPointer<const SymbolRecord>(Cell(1)));
        HllValue* address = Address(mode);
        if (name && !skip) HLL_RefuseOverloadedAddress(named_);
        return address;
      }
      case HLLITEM_PREINC: case HLLITEM_POSTINC: case HLLITEM_PREDEC: case HLLITEM_POSTDEC: {
        Close(kind, 0);
        HllValue* v = Item(expected, mode);
        if (skip) return Dummy();
        if (HLL_IsClassOperandUnary(kind, v)) return ClassUnary(v, kind, mode);
        // A type walk stops before the assignment; the result has the operand's type.
        if (typeOnly) return v;
        HllValue* one = HLL_MakeInteger(Basic(BasicType::Char), 1);
        const bool inc = kind == HLLITEM_PREINC || kind == HLLITEM_POSTINC;
        HllValue* before = v;
        if (kind == HLLITEM_POSTINC || kind == HLLITEM_POSTDEC) {
          // The operand as it was read, kept apart from the stored value.
          HLL_ValueFetch(v, 0, 0, 0);
          before = HLL_ArenaNew<HllValue>();
          *before = *v;
        }
        // The prefix forms answer the stored value, the postfix forms the copy: with i at 5, i++
        // stores 6 and answers 5, while ++i answers 6.
        HllValue* stored = HLL_Assign(v, inc ? HLL_Add(v, one) : HLL_Subtract(v, one));
        return (kind == HLLITEM_PREINC || kind == HLLITEM_PREDEC) ? stored : before;
      }
      case HLLITEM_SIZEOF:
        return Size(mode);
      case HLLITEM_DEREF_BRACKET:
      case HLLITEM_ADDROF_BRACKET: {
        Close(kind, 0);
        HllValue* p = nullptr;
        if (kind == HLLITEM_DEREF_BRACKET) {
          TypeRecord* pass = KindOf(expected) == kPointer ? Plain(expected) : nullptr;
          p = Item(pass ? static_cast<TypeRecord*>(pass->first) : nullptr, mode);
        } else {
          p = Address(mode);
        }
        if (skip) return Dummy();
        if (KindOf(p->type) != kPointer) HLL_Throw("#hll_noptr");
        TypeRecord* target = static_cast<TypeRecord*>(Plain(p->type)->first);
        // A pointer without a target type is treated as a pointer to void.
        if (!target) target = Basic(BasicType::Void);
        if (typeOnly) return HLL_MakeZeroValue(target, HllValueKind::TargetMemory);
        // The most-derived class found through the object's virtual-table
        // pointer; the pointer's own target type otherwise.
        AddressValue a = HLL_ValueAsAddress(p);
        // The resolver gets the address by pointer and may change it, so the lvalue below is built
        // from a after this call and not before.
        if (TypeRecord* dynamic = SYM_ResolveDynamicType(target, &a)) target = dynamic;
        return HLL_MakeLvalue(target, a.offset, a.access);
      }
      case HLLITEM_MEMBER:
      case HLLITEM_MEMBER_ARROW:
        return Member(kind, mode);
      case HLLITEM_THIS:
        Close(kind, 1);
        return skip ? Dummy() : HLL_ThisValue();
      case HLLITEM_GLOBAL_NAME: {
        const Text t = String(1);
        Close(kind, t.next);
        if (skip) return Dummy();
        char name[256];
        // Longer names are cut to 255 characters plus the zero.
        const std::size_t n = std::min<std::size_t>(t.length, sizeof name - 1);
        std::memcpy(name, t.text, n);
        name[n] = 0;
        std::uint32_t scope = 0;
        // The name is looked up at each evaluation and not bound by the parser, so it follows
        // whatever symbols are loaded at that moment.
        const SymbolRecord* symbol = HLL_LookupSymbolPath(name, &scope);
        if (!symbol) HLL_ThrowWithName("#hll_noglobal", name);
        Named(symbol);
        if (typeOnly) return SymbolTypeOnly(symbol, false);
        return HLL_SymbolValue(symbol, static_cast<std::int32_t>(scope));
      }
      case HLLITEM_SCOPED_TYPE: {
        TypeRecord* cls = HLL_CellPointer<TypeRecord>(Cell(1));
        const Text name = String(2);
        Close(kind, name.next);
        if (skip) return Dummy();
        return Scoped(cls, nullptr, Copy(name), mode);
      }
      case HLLITEM_SCOPED_NAME: {
        const Text scope = String(1);
        const Text name = String(scope.next);
        Close(kind, name.next);
        if (skip) return Dummy();
        return Scoped(nullptr, Copy(scope), Copy(name), mode);
      }
      case HLLITEM_TYPE: {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        Close(kind, 2);
        // A bare type counts as a zero value of it; sizeof relies on this to get at the type's
        // size.
        return skip ? Dummy() : HLL_MakeZeroValue(type, HllValueKind::Immediate);
      }
      default:
        // Sets, member pointers, scoped names and the subscripts of the
        // other grammars come with the class operations.
        HLL_Throw("#hll_faterr");
    }
  }

  // The address of the operand as a pointer value.
  HllValue* Address(HllEvalMode mode) {
    const std::uint32_t kind = Kind();
    if (kind == HLLITEM_SYMBOL || kind == HLLITEM_OTHERSYMBOL) {
      const HllItemCell s = Cell(1);
      const auto* symbol = HLL_CellPointer<const SymbolRecord>(s);
      Close(kind, 2);
      // Tested even in Skip mode, after the index has moved on: a symbol item without a record is
      // a broken list and not an operand to pass over.
      if (!symbol) HLL_Throw("#hll_faterr");
      if (mode == HllEvalMode::Skip) return Dummy();
      if (mode == HllEvalMode::TypeOnly) {
        if ((symbol->flags & 0x60) == 0) HLL_Throw("#hll_nolvalue");
        return HLL_MakeZeroValue(HLL_NewPointerType(HLL_SymbolType(symbol)), HllValueKind::Immediate);
      }
      return HLL_SymbolAddress(symbol, static_cast<std::int32_t>(s.w2), 0);
    }
    if (kind == HLLITEM_LINE) {
      const auto* line = HLL_CellPointer<const LineRecord>(Cell(1));
      Close(kind, 2);
      if (mode == HllEvalMode::Skip) return Dummy();
      if (mode == HllEvalMode::TypeOnly)
        return HLL_MakeZeroValue(HLL_NewPointerType(Basic(BasicType::Void)), HllValueKind::Immediate);
      return HLL_LineAddress(line);
    }
    // The address of a dereference is the pointer itself, so &*p gives p without reading what p
    // points to.
    if (kind == HLLITEM_DEREF) {
      Close(kind, 0);
      return Item(nullptr, mode);
    }
    HllValue* v = Item(nullptr, mode);
    if (mode == HllEvalMode::Skip) return Dummy();
    if (mode == HllEvalMode::TypeOnly) {
      // An array's address is taken as a pointer to its element, not as a pointer to the whole
      // array.
      const std::uint8_t k = KindOf(v->type);
      if (k == kArray || k == kSlice) {
        NoTargetAccess guard(true);
        return Zero(HLL_ArrayToPointer(v));
      }
      // Constants and register values have no address in memory, and this check lets a type walk
      // refuse them too.
      if (v->kind != HllValueKind::TargetMemory) HLL_Throw("#hll_nolvalue");
      return HLL_MakeZeroValue(HLL_NewPointerType(v->type), HllValueKind::Immediate);
    }
    return HLL_AddressOf(v);
  }

 private:
  // Points into the item list without copying, so it is valid as long as the list is. The bytes
  // are followed by a zero.
  struct Text {
    const char* text;
    std::uint32_t length;
    std::uint32_t next;  // the cell after the length cell, relative to the item
  };

  std::uint32_t Kind() const { return Cell(0).w0; }
  // Cells are counted from the current item, and a list that ends too early throws instead of
  // being read past its end. Read what an item holds before closing it: after Close the same
  // number means a cell of the next item.
  const HllItemCell& Cell(std::uint32_t k) const {
    if (index_ + k >= items_->count) HLL_Throw("#hll_faterr");
    return items_->cells()[index_ + k];
  }
  // The item's closing kind cell is at `last` (0 for items of one cell); the
  // index moves past it.
  void Close(std::uint32_t kind, std::uint32_t last) {
    // The repeated kind shows that the item had the length its handler assumed; a mismatch means
    // list and walk have lost step.
    if (Cell(last).w0 != kind) HLL_Throw("#hll_faterr");
    index_ += last + 1;
  }
  // A text that starts at cell `from` of the item: its bytes with a zero,
  // then the length cell.
  Text String(std::uint32_t from) const {
    // The length stands behind the text, so the loop tries cell counts until one fits. A text of
    // 14 bytes and its zero fill 14 / 12 + 1 = 2 cells; starting at cell 1 they take cells 1 and
    // 2, the length is in cell 3 and next is 4. Text bytes that happen to look like a length cell
    // are mostly ruled out by the two zero words, the matching count and the zero required at the
    // end.
    const std::uint32_t capacity = items_->count - index_;
    for (std::uint32_t c = 1; from + c < capacity; ++c) {
      const HllItemCell& l = Cell(from + c);
      if (l.w1 == 0 && l.w2 == 0 && l.w0 / 12 + 1 == c) {
        const auto* text = reinterpret_cast<const char*>(&Cell(from));
        if (text[l.w0] == 0) return Text{text, l.w0, from + c + 1};
      }
    }
    HLL_Throw("#hll_faterr");
  }

  // A zero-terminated copy of a text of the list.
  static const char* Copy(const Text& t) { return HLL_ArenaStrdup(t.text, static_cast<std::int32_t>(t.length)); }

  // class::name (cls given) or scope::name: a value of the class or scope,
  // else a symbol, else a type (its zero value).
  HllValue* Scoped(TypeRecord* cls, const char* scope, const char* name, HllEvalMode mode) {
    // The members must be known before the lookups below search the class.
    if (cls && (cls->kind == kStruct || cls->kind == kUnion)) SYM_CompleteType(cls);
    if (!scope) scope = cls ? HLL_TypeTagName(cls) : nullptr;
    HllValue* v = nullptr;
    {
      // The lookup may build its value from target memory, which a type walk must not read.
      NoTargetAccess guard(mode == HllEvalMode::TypeOnly);
      v = cls ? HLL_LookupTypeScopedValue(cls, name) : HLL_LookupQualifiedValue(scope, name);
    }
    if (v) {
      // A function found as a value comes without its symbol record, so it is searched by address;
      // otherwise a call could not pick among overloads.
      if (KindOf(v->type) == kFunction) NamedAt(v);
      return mode == HllEvalMode::TypeOnly ? Zero(v) : v;
    }
    std::uint32_t word = 0;
    // Tried after the value lookup has found nothing; a symbol found here is recorded as a
    // possible callee like any other name.
    const SymbolRecord* symbol =
        cls ? HLL_LookupScopedSymbol(cls, name, &word) : HLL_LookupScoped(scope, name, nullptr);
    if (symbol) {
      Named(symbol);
      if (mode == HllEvalMode::TypeOnly) return SymbolTypeOnly(symbol, false);
      return HLL_SymbolValue(symbol, static_cast<std::int32_t>(word));
    }
    if (scope)
      if (TypeRecord* type = HLL_FindScopedType(scope, name)) return HLL_MakeZeroValue(type, HllValueKind::Immediate);
    // A static member or a method of the class itself: classes inside a
    // namespace are known by their own names, so that the joined names
    // above do not find them.
    if (cls && (cls->kind == kStruct || cls->kind == kUnion)) {
      NoTargetAccess guard(mode == HllEvalMode::TypeOnly);
      if (HllValue* member = HLL_ClassScopedValue(cls, name)) return mode == HllEvalMode::TypeOnly ? Zero(member) : member;
    }
    HLL_ThrowWithName("#hll_nofield", name);
  }

  // Stands for the result in Skip mode. It is a real value because callers go on to use l->type of
  // a skipped left operand as the expected type of the right one.
  static HllValue* Dummy() { return HLL_MakeInteger(Basic(BasicType::Long), 1); }
  // The value's type only, as in a type walk.
  static HllValue* Zero(HllValue* v) {
    // Type, kind and address are carried over, the contents are not.
    HllValue* z = HLL_MakeZeroValue(v->type, v->kind);
    z->address = v->address;
    return z;
  }

  static HllValue* SymbolTypeOnly(const SymbolRecord* symbol, bool other) {
    if (!symbol) HLL_Throw("#hll_faterr");
    HllValueKind kind = HllValueKind::TargetMemory;
    // Works out from the flags which kind of value the symbol would give, without reading it. The
    // kind matters even in a type walk: Address, for one, refuses operands that are not in target
    // memory.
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
    TypeRecord* type = other ? Basic(BasicType::Void) : HLL_SymbolType(symbol);
    return HLL_MakeZeroValue(type, kind);
  }

  // The zero value a dereference yields in a type walk.
  static HllValue* DerefType(TypeRecord* type, bool integers) {
    TypeRecord* t = Plain(type);
    if (t && (t->kind == kPointer || t->kind == kReference))
      return HLL_MakeZeroValue(t->first ? static_cast<TypeRecord*>(t->first) : Basic(BasicType::Void),
                               HllValueKind::TargetMemory);
    // An array dereferences to its element, just as the pointer it stands for would.
    if (t && t->kind == kArray && t->first)
      return HLL_MakeZeroValue(static_cast<const TypeDimension*>(t->first)->element, HllValueKind::TargetMemory);
    // Under unary * these kinds are taken as addresses of a char. Subscript passes false, so that
    // an index on such a value ends in "#hll_noptr".
    if (integers && t && (t->kind == 0 || t->kind == 2 || t->kind == 3))
      return HLL_MakeZeroValue(Basic(BasicType::Char), HllValueKind::TargetMemory);
    HLL_Throw("#hll_noptr");
  }

  // The item says which kind of expression it is and the code which operator: they differ for a
  // compound assignment, where the item is HLLITEM_ASSIGNOP and the code is HLLITEM_ADD, say. A
  // type walk must not call into the target, so there the left operand supplies the result type.
  HllValue* ClassBinary(HllValue* l, HllValue* r, std::uint32_t item, std::uint32_t code, HllEvalMode mode) {
    if (mode == HllEvalMode::TypeOnly) return l;
    return HLL_CallBinaryOperator(l, r, item, code);
  }
  HllValue* ClassUnary(HllValue* v, std::uint32_t item, HllEvalMode mode) {
    if (mode == HllEvalMode::TypeOnly) return v;
    return HLL_CallUnaryOperator(v, item);
  }

  // Evaluates the right operand only when the left one leaves the result open, unless a class
  // operator takes over. The right operand's cells may therefore be walked twice: once for the
  // type, once for the value or in Skip mode.
  HllValue* Logical(std::uint32_t kind, HllEvalMode mode) {
    Close(kind, 0);
    HllValue* l = Item(nullptr, mode);
    // A look at the right operand's type decides whether a class operator applies.
    const std::uint32_t right = index_;
    HllValue* rt = nullptr;
    {
      // A right operand whose type cannot be told (an unknown name, say)
      // is no class operand; its error counts only when it is evaluated.
      NoTargetAccess guard(true);
      // A failing look overwrites the global error state. The old state is saved and put back, so
      // that an error caught here is not reported later as if it were pending.
      const char* pendingKey = HLL_PendingErrorKey;
      char pendingName[kHllErrorNameMax + 1];
      std::memcpy(pendingName, HLL_ErrorName, sizeof pendingName);
      const std::int32_t pendingColumn = HLL_ErrorColumn;
      if (!HLL_Try([&] { rt = Item(nullptr, HllEvalMode::TypeOnly); })) {
        rt = nullptr;
        HLL_PendingErrorKey = pendingKey;
        std::memcpy(HLL_ErrorName, pendingName, sizeof pendingName);
        HLL_ErrorColumn = pendingColumn;
      }
    }
    // Goes back to the right operand in any case; after a caught error the index may even stand in
    // the middle of an item.
    index_ = right;
    if (mode == HllEvalMode::Skip) {
      Item(nullptr, mode);
      return Dummy();
    }
    if (rt && HLL_IsClassOperand(kind, l, rt)) {
      // With a class operand there is no short cut: both sides are evaluated as arguments of the
      // operator.
      HllValue* r = Item(nullptr, mode);
      if (kind == HLLITEM_LXOR) HLL_Throw("#hll_invop");
      return ClassBinary(l, r, kind, kind, mode);
    }
    if (mode == HllEvalMode::TypeOnly) {
      Item(nullptr, mode);
      return Truth(false);
    }
    const bool a = !HLL_IsZero(l);
    if (kind == HLLITEM_LAND) {
      if (!a) {
        // In p && p->x with p null the right side is passed over without any target access.
        Item(nullptr, HllEvalMode::Skip);
        return Truth(false);
      }
      return Truth(!HLL_IsZero(Item(nullptr, mode)));
    }
    if (kind == HLLITEM_LOR) {
      if (a) {
        Item(nullptr, HllEvalMode::Skip);
        return Truth(true);
      }
      return Truth(!HLL_IsZero(Item(nullptr, mode)));
    }
    // An exclusive or depends on both sides, so neither can be skipped.
    const bool b = !HLL_IsZero(Item(nullptr, mode));
    return Truth(a != b);
  }

  HllValue* Equality(std::uint32_t kind, HllEvalMode mode) {
    Close(kind, 0);
    HllValue* l = Item(nullptr, mode);
    const bool ne = kind == HLLITEM_NE;
    if (mode == HllEvalMode::Evaluate && Kind() == HLLITEM_STRING) {
      const Text t = String(1);
      Close(HLLITEM_STRING, t.next);
      // The last argument of HLL_StringLiteral picks the job: 3 and 4 compare for equal and
      // unequal with a host variable, 1 and 5 do so with target memory.
      if (l->kind == HllValueKind::HostMemory) return HLL_StringLiteral(t.text, t.length, nullptr, l, ne ? 4 : 3);
      // The literal's characters and its zero against the target bytes there.
      return HLL_StringLiteral(t.text, t.length, nullptr, HLL_PrepareOperand(l), ne ? 5 : 1);
    }
    const std::uint8_t lk = KindOf(l->type);
    // A comma chain on the right of a struct, union or slice is read as a list of element values
    // and not as a comma operator.
    const bool list = Kind() == HLLITEM_COMMA && (lk == kStruct || lk == kUnion || lk == kSlice);
    if (mode == HllEvalMode::Evaluate && list) {
      const bool equal = lk == kSlice ? SliceList(l, false) : MemberList(l, false);
      // Both helpers tell whether the lists are equal; comparing that with ne turns the answer
      // round for the unequal operator.
      return Truth(equal != ne);
    }
    if (mode == HllEvalMode::TypeOnly && (list || Kind() == HLLITEM_STRING)) {
      // Compared element by element or character by character: an int.
      Item(nullptr, HllEvalMode::Skip);
      return Truth(false);
    }
    // As with the relations, an enumerator name on the right resolves against the left operand's
    // enum.
    HllValue* r = Item(l->type, mode);
    if (mode == HllEvalMode::Skip) return Dummy();
    if (lk == kSlice) {
      NoTargetAccess guard(mode == HllEvalMode::TypeOnly);
      return Truth((HLL_SliceEquals(l, r) != 0) != ne);
    }
    if (HLL_IsClassOperand(kind, l, r)) return ClassBinary(l, r, kind, kind, mode);
    NoTargetAccess guard(mode == HllEvalMode::TypeOnly);
    return Truth((HLL_Equal(l, r) != 0) != ne);
  }

  // The elements of a comma chain (nested to the left: ((a, b), c)) in order.
  void ChainStarts(std::uint32_t* starts, std::uint32_t* count, std::uint32_t max) {
    // Walk down the left spine, remembering where each right operand starts.
    std::uint32_t depth = 0;
    // For ((a, b), c) the cells are COMMA COMMA a b c. The loop steps over two commas, one cell
    // each, and the loop after it then finds three elements in a row. The index ends behind the
    // chain, which the callers remember as their end.
    while (Kind() == HLLITEM_COMMA) {
      ++depth;
      ++index_;
    }
    // The leftmost element is at index_ now; each comma's right operand
    // follows the subtree before it.
    *count = 0;
    for (std::uint32_t i = 0; i <= depth; ++i) {
      // More elements than the caller's array holds are an error and not cut off.
      if (*count >= max) HLL_Throw("#hll_tmvalues");
      starts[(*count)++] = index_;
      Item(nullptr, HllEvalMode::Skip);
    }
  }

  // Compares (assign false) or assigns the chain to the data members of a struct.
  bool MemberList(HllValue* l, bool assign) {
    TypeRecord* t = Plain(l->type);
    constexpr std::uint32_t kMax = 256;
    std::uint32_t starts[kMax];
    std::uint32_t n = 0;
    ChainStarts(starts, &n, kMax);
    const std::uint32_t end = index_;
    auto* members = static_cast<TypeMember*>(t->first);
    std::uint32_t bases = 0;
    // The member array of a class with a header starts with its base classes. They take no value
    // from the list, so the count of bases is where the data members begin.
    if (members && (t->flags & kTypeFlagClassHeader)) bases = SYM_ClassHeaderOf(members)->baseCount;
    if (bases > t->count) HLL_Throw("#hll_faterr");
    std::uint32_t member = bases;
    bool equal = true;
    for (std::uint32_t e = 0; e < n; ++e) {
      while (member < t->count && (members[member].access & 0x20)) ++member;
      // More values than members is an error. With fewer values the remaining members are neither
      // compared nor assigned.
      if (member >= t->count) HLL_Throw("#hll_tmvalues");
      const TypeMember& m = members[member];
      // A static member lies at its variable's own address and not inside the object.
      HllValue* field = (m.access & kMemberStatic)
                            ? HLL_MakeLvalue(m.type, m.staticVariable ? m.staticVariable->start : 0,
                                             m.staticVariable ? m.staticVariable->access : 0)
                            : HLL_MemberValue(l, 0, member, t);
      index_ = starts[e];
      // Evaluated with the member's type expected, and also after a mismatch: the comparison stops
      // there, but the effects of the later elements still take place.
      HllValue* v = Item(m.type, HllEvalMode::Evaluate);
      if (assign) {
        HLL_Assign(field, v);
      } else if (equal && !HLL_Equal(field, v)) {
        equal = false;
      }
      ++member;
    }
    // The index jumped from element to element; it now goes behind the whole chain, where the
    // caller continues.
    index_ = end;
    // The members were written one by one past this node, so the bytes it had cached are out of
    // date.
    if (assign) l->refetch = 1;
    return equal;
  }

  bool SliceList(HllValue* l, bool assign) {
    constexpr std::uint32_t kMax = 256;
    std::uint32_t starts[kMax];
    std::uint32_t n = 0;
    ChainStarts(starts, &n, kMax);
    const std::uint32_t end = index_;
    const auto* info = static_cast<const HllSliceInfo*>(Plain(l->type)->first);
    bool equal = true;
    for (std::uint32_t e = 0; e < n; ++e) {
      index_ = starts[e];
      HllValue* v = Item(info->element, HllEvalMode::Evaluate);
      if (assign) {
        HLL_AssignSliceElement(l, v, static_cast<std::int32_t>(e));
      } else if (equal) {
        // A slice 2 to 4 takes three values, so e may reach 2; a fourth value is an error.
        if (static_cast<std::int32_t>(e) > info->last - info->first) HLL_Throw("#hll_tmvalues");
        // The place starts at the array's lower bound and not at the slice. With lower 0, first 2,
        // element 1 and a size of 4 the address is (2 + 1) * 4 = 12 bytes in.
        const std::uint32_t at = l->address.offset + static_cast<std::uint32_t>(l->offset) +
                                 static_cast<std::uint32_t>(info->first - info->lower + static_cast<std::int32_t>(e)) *
                                     info->element->size;
        if (!HLL_Equal(HLL_MakeLvalue(info->element, at, l->address.access), v)) equal = false;
      }
    }
    index_ = end;
    if (assign) l->refetch = 1;
    return equal;
  }

  HllValue* Assignment(HllEvalMode mode) {
    Close(HLLITEM_ASSIGN, 0);
    HllValue* l = Item(nullptr, mode);
    const std::uint8_t lk = KindOf(l->type);
    if (mode == HllEvalMode::Evaluate && Kind() == HLLITEM_STRING) {
      // Kept so that the literal can be read again as an ordinary right operand when there is no
      // address to write to.
      const std::uint32_t at = index_;
      const Text t = String(1);
      Close(HLLITEM_STRING, t.next);
      if (l->kind == HllValueKind::HostMemory) return HLL_StringLiteral(t.text, t.length, nullptr, l, 2);
      // Never past the end of a character array (the characters after
      // their escapes are counted).
      const std::uint32_t characters = HLL_StringLiteral(t.text, t.length, nullptr, nullptr, 0)->type->size;
      // One place is reserved for the zero: a char[4] takes three characters, and a fourth raises
      // the error before anything is written.
      if (lk == kArray && static_cast<std::int64_t>(characters) > static_cast<std::int64_t>(l->size) - 1)
        HLL_Throw("#hll_tmvalues");
      // The text goes to where the left value points. For an array that is the array itself, for a
      // pointer variable the memory it points to; the pointer is not changed.
      const AddressValue a = HLL_ValueAsAddress(HLL_PrepareOperand(l));
      if (a.offset != 0) {
        // When the access mode does not write, the assignment ends normally and still answers the
        // left operand.
        if (HLL_AccessModeWrites()) HLL_StringLiteral(t.text, t.length, &a, nullptr, 0);
        l->refetch = 1;
        return l;
      }
      // Reached with an address of 0, such as a null pointer: the literal is then assigned as a
      // value below.
      index_ = at;
    }
    if (mode == HllEvalMode::Evaluate && Kind() == HLLITEM_COMMA && (lk == kStruct || lk == kUnion || lk == kSlice)) {
      if (lk == kSlice)
        SliceList(l, true);
      else
        MemberList(l, true);
      return l;
    }
    HllValue* r = Item(l->type, mode);
    if (mode == HllEvalMode::Skip) return Dummy();
    if (mode == HllEvalMode::TypeOnly) return l;
    if (lk == kSlice) return HLL_AssignSlice(l, r);
    return HLL_Assign(l, r);
  }

  HllValue* MakeRange(TypeRecord* expected, std::int32_t a, std::int32_t b) {
    // Without an expected type the range is one of int.
    TypeRecord* type = HLL_NewRangeType(expected ? expected : Basic(BasicType::Int));
    HllValue* r = HLL_NewValueOfType(type);
    // Both bounds as 32-bit integers, in the node's byte order.
    const auto put = [&](int at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i)
        r->cache[at + (r->littleEndian ? i : 3 - i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // RangeBounds reads this layout back: the low bound in bytes 0 to 3, the high one in 4 to 7.
    // The range 2 to 5 is 02 00 00 00 05 00 00 00 in a little-endian node and 00 00 00 02 00 00 00
    // 05 in a big-endian one.
    put(0, static_cast<std::uint32_t>(a));
    put(4, static_cast<std::uint32_t>(b));
    return r;
  }

  static void RangeBounds(HllValue* range, std::int32_t* a, std::int32_t* b) {
    const auto get = [&](int at) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(range->cache[at + (range->littleEndian ? i : 3 - i)]) << (8 * i);
      return static_cast<std::int32_t>(v);
    };
    *a = get(0);
    *b = get(4);
  }

  HllValue* Subscript(HllEvalMode mode) {
    Close(HLLITEM_INDEX, 0);
    HllValue* a = Operand(nullptr, mode);
    // Copied now, as walking the index below changes arrayType_.
    TypeRecord* remembered = arrayType_;
    HllValue* i = Operand(nullptr, mode);
    if (mode == HllEvalMode::Skip) return Dummy();
    const std::uint8_t ik = KindOf(i->type);
    const std::uint8_t ak = KindOf(a->type);
    // A range index makes a slice, and indexing a slice gives a slice again; a single index counts
    // as a range from itself to itself.
    if (ik == 24 || ak == kSlice) {
      NoTargetAccess guard(mode == HllEvalMode::TypeOnly);
      std::int32_t low = 0, high = 0;
      if (ik == 24)
        RangeBounds(i, &low, &high);
      else
        low = high = HLL_ValueAsInt32(HLL_PrepareOperand(i));
      return Slice(a, remembered, low, high, mode);
    }
    if (HLL_IsClassOperand(HLLITEM_INDEX, a, i)) return ClassBinary(a, i, HLLITEM_INDEX, HLLITEM_INDEX, mode);
    if (ak == kUnion) {
      NoTargetAccess guard(mode == HllEvalMode::TypeOnly);
      const TypeRecord* u = HLL_PlainType(a->type);
      const std::int64_t n = HLL_ValueAsInt64(HLL_PrepareOperand(i));
      // On a union the index is the number of a member. One that is out of range answers the union
      // itself and raises no error.
      if (n < 0 || n >= static_cast<std::int64_t>(u->count)) return a;
      HllValue* m = HLL_MemberValue(a, 0, static_cast<std::uint32_t>(n), u);
      return mode == HllEvalMode::TypeOnly ? Zero(m) : m;
    }
    if (mode == HllEvalMode::TypeOnly) {
      HllValue* e = nullptr;
      // An array variable came as a pointer, so its element is taken from the remembered array
      // type; other operands go by their own type.
      if (remembered && remembered->first) {
        e = HLL_MakeZeroValue(static_cast<const TypeDimension*>(Plain(remembered)->first)->element, HllValueKind::TargetMemory);
      } else {
        e = DerefType(a->type, false);
      }
      // Elements of a host array stay host values in a type walk too.
      if (a->kind == HllValueKind::HostMemory) e->kind = HllValueKind::HostMemory;
      return e;
    }
    // An array variable came as a pointer to its first element: its lower
    // bound still counts.
    std::int32_t lower = 0;
    if (remembered && Plain(remembered)->first)
      lower = static_cast<std::int32_t>(static_cast<const TypeDimension*>(Plain(remembered)->first)->lower);
    return HLL_Index(a, i, lower);
  }

  // A set constructor: its elements (single values and ranges) set bits.
  HllValue* Set(TypeRecord* expected, HllEvalMode mode) {
    // The cell holds the number of elements less one: a 2 there means three elements follow.
    const std::uint32_t count = Cell(1).w0 + 1;
    Close(HLLITEM_SET, 2);
    TypeRecord* set = Plain(expected);
    // A constructor has no type of its own, so without an expected set type it cannot be
    // evaluated.
    if (mode != HllEvalMode::Skip && (!set || set->kind != kSetKind)) HLL_Throw("#hll_notset");
    if (count > 4096) HLL_Throw("#hll_faterr");
    TypeRecord* element = set ? static_cast<TypeRecord*>(set->first) : nullptr;
    const std::uint32_t size = set ? set->size : 0;
    // Keeps the bits within the local buffer and within the cache they are copied to.
    if (size > static_cast<std::uint32_t>(kHllCacheMax)) HLL_Throw("#hll_faterr");
    std::uint8_t bits[kHllCacheMax] = {};
    // Sets the bits low to high and cuts the range to the set. With a size of 4 bytes the bits are
    // 0 to 31, so -3 to 2 sets 0, 1 and 2, and 40 sets nothing. The cut also keeps the writes
    // inside the buffer.
    const auto mark = [&](std::int64_t low, std::int64_t high) {
      low = std::max<std::int64_t>(low, 0);
      high = std::min<std::int64_t>(high, static_cast<std::int64_t>(size) * 8 - 1);
      for (std::int64_t b = low; b <= high; ++b) bits[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    };
    for (std::uint32_t k = 0; k < count; ++k) {
      // Walked in every mode, since the index has to pass each element; the bits are set during
      // evaluation alone.
      HllValue* e = Item(element, mode);
      if (mode != HllEvalMode::Evaluate) continue;
      if (KindOf(e->type) == kRangeKind) {
        std::int32_t low = 0, high = 0;
        RangeBounds(e, &low, &high);
        mark(low, high);
      } else {
        const std::int64_t v = HLL_ValueAsInt64(HLL_PrepareOperand(e));
        mark(v, v);
      }
    }
    if (mode == HllEvalMode::Skip) return Dummy();
    if (mode == HllEvalMode::TypeOnly) return HLL_MakeZeroValue(set, HllValueKind::Immediate);
    HllValue* r = HLL_NewValueOfType(set);
    std::memcpy(r->cache, bits, size);
    r->cacheLength = static_cast<std::int32_t>(size);
    return r;
  }

  // a[i, j, ...]: the indices applied one dimension after the other; a
  // range turns this and every later dimension into slices.  What is
  // neither an array variable nor an array is called instead.
  HllValue* MultiIndex(std::uint32_t kind, HllEvalMode mode) {
    const std::uint32_t count = Cell(1).w0;
    if (count > 256) HLL_Throw("#hll_faterr");
    // Remembered from before Close because the item may turn out to be a call, which CallAt reads
    // again from its first cell.
    const std::uint32_t start = index_;
    Close(kind, 2);
    const bool name = IsNameItem(Kind());
    // Must be empty before the operand is walked, or a function named earlier could pass for this
    // callee.
    named_ = nullptr;
    HllValue* a = Operand(nullptr, mode);
    const SymbolRecord* function = name ? named_ : nullptr;
    TypeRecord* remembered = arrayType_;
    // Only an array variable, an array or a slice is indexed under this item; a pointer, for
    // instance, is called.
    if (kind == HLLITEM_CALLORINDEX && !remembered) {
      const std::uint8_t k = KindOf(a->type);
      if (k != kArray && k != kSlice) {
        // A call: the same cells read as one.
        index_ = start;
        return CallAt(count, mode, a, function);
      }
    }
    HllValue* v = a;
    TypeRecord* type = remembered ? remembered : a->type;
    bool slicing = false;
    for (std::uint32_t k = 0; k < count; ++k) {
      // Follows the type one dimension inwards per index, and v follows with the value. A type
      // walk moves the type alone.
      TypeRecord* dim = Plain(type);
      TypeRecord* indexType = nullptr;
      if (dim && dim->kind == kArray && dim->first) indexType = nullptr;
      HllValue* i = Item(indexType, mode);
      if (mode == HllEvalMode::Skip) continue;
      if (!dim) HLL_Throw("#hll_faterr");
      TypeRecord* next = nullptr;
      if (dim->kind == kPointer) {
        if (slicing) HLL_ThrowWithName("#hll_noarray", dim->name);
        next = static_cast<TypeRecord*>(dim->first);
      } else if (dim->kind == kArray && dim->first) {
        next = static_cast<const TypeDimension*>(dim->first)->element;
      } else if (dim->kind == kSlice && dim->first) {
        next = static_cast<const HllSliceInfo*>(dim->first)->element;
      } else {
        HLL_ThrowWithName("#hll_noarray", dim->name);
      }
      if (mode == HllEvalMode::TypeOnly) {
        type = next;
        continue;
      }
      if (KindOf(i->type) == kRangeKind || slicing) {
        // So a[2, 1..3] works, while a[1..3, 2] ends in "#hll_invop".
        if (k + 1 != count) HLL_Throw("#hll_invop");  // slices of inner dimensions: one level only
        std::int32_t low = 0, high = 0;
        if (KindOf(i->type) == kRangeKind)
          RangeBounds(i, &low, &high);
        else
          low = high = HLL_ValueAsInt32(HLL_PrepareOperand(i));
        v = Slice(v, k == 0 ? remembered : nullptr, low, high, mode);
        slicing = true;
        type = next;
        continue;
      }
      std::int32_t lower = 0;
      // Passed for the first index of an array variable alone: that operand came as a pointer,
      // which has lost the bound.
      if (k == 0 && remembered && Plain(remembered)->first)
        lower = static_cast<std::int32_t>(static_cast<const TypeDimension*>(Plain(remembered)->first)->lower);
      v = HLL_Index(v, i, lower);
      type = next;
    }
    if (mode == HllEvalMode::Skip) return Dummy();
    if (mode == HllEvalMode::TypeOnly) {
      if (!type) HLL_Throw("#hll_faterr");
      return HLL_MakeZeroValue(type, a->kind == HllValueKind::HostMemory ? HllValueKind::HostMemory
                                                                          : HllValueKind::TargetMemory);
    }
    return v;
  }

  // Makes a value that covers the array together with the slice's bounds inside its type. The base
  // may be an array variable (with its remembered type), a pointer, an array or another slice;
  // anything else is refused.
  HllValue* Slice(HllValue* a, TypeRecord* remembered, std::int32_t low, std::int32_t high, HllEvalMode mode) {
    TypeRecord* arrayType = remembered;
    HllValue* base = a;
    if (arrayType) {
      // The pointer that an array variable became stands for the array.
      const AddressValue at = HLL_ValueAsAddress(a);
      const std::uint32_t header = (Plain(arrayType)->count >> 8) & 0xFF;
      // Operand added the distance to the first element; it is taken off again so that the lvalue
      // starts where the array itself does.
      base = HLL_MakeLvalue(arrayType, at.offset - (header ? header - 1 : 0), at.access);
    } else {
      const std::uint8_t k = KindOf(a->type);
      if (k == kPointer) {
        const AddressValue at = HLL_ValueAsAddress(a);
        // A pointer has no bounds, so an array type is made up from its target type.
        arrayType = HLL_NewArrayType(static_cast<TypeRecord*>(Plain(a->type)->first), 0);
        base = HLL_MakeLvalue(arrayType, at.offset, at.access);
      } else if (k == kArray || k == kSlice) {
        arrayType = a->type;
      } else {
        HLL_Throw("#hll_noptr");
      }
    }
    TypeRecord* x = HLL_NewSliceType(arrayType, low, high);
    auto* info = static_cast<HllSliceInfo*>(x->first);
    if (!info->element) HLL_Throw("#hll_faterr");
    // The array's bounds widen to take in the slice; the value then starts
    // at the widened lower bound.
    std::int64_t move = 0;
    // Take an array 0 to 9 of 4-byte elements and the slice -2 to 3. The lower bound becomes -2
    // and move 2, so the value covers 12 elements or 48 bytes and its offset goes back by 8.
    if (high > info->upper) info->upper = high;
    if (low < info->lower) {
      move = static_cast<std::int64_t>(info->lower) - low;
      info->lower = low;
    }
    // Computed in 64 bits, so that bounds far apart are caught by the check below and do not wrap
    // into a small size.
    const std::int64_t bytes =
        (static_cast<std::int64_t>(info->upper) - info->lower + 1) * static_cast<std::int64_t>(info->element->size);
    if (bytes > 0x7FFFFFFF) HLL_Throw("#hll_aidxovf");
    x->size = static_cast<std::uint32_t>(bytes);
    HllValue* r = HLL_NewValue(x, base->littleEndian);
    HLL_CopyPlace(r, base);
    r->offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(base->offset) -
                                          static_cast<std::uint32_t>(move * info->element->size));
    // The place differs from the base's, so no bytes are taken over and the contents are read
    // afresh when needed.
    r->refetch = 1;
    r->cacheLength = 0;
    if (mode == HllEvalMode::TypeOnly) return Zero(r);
    return r;
  }

  // The qualifier items between a member item and its object, which the
  // list holds last first, in the order they were written (obj.A::B::m
  // gives "A", "B"); the class type of the last one when it is typed.
  struct Qualifiers {
    const char* names[kQualifiersMax];
    std::int32_t count = 0;
    TypeRecord* lastType = nullptr;
  };
  Qualifiers ReadQualifiers() {
    Qualifiers q;
    while (Kind() == HLLITEM_QUALIFY_TYPE || Kind() == HLLITEM_QUALIFY_NAME) {
      // The limit is the size of the names array.
      if (q.count >= kQualifiersMax) HLL_Throw("#hll_faterr");
      if (Kind() == HLLITEM_QUALIFY_TYPE) {
        TypeRecord* type = HLL_CellPointer<TypeRecord>(Cell(1));
        Close(HLLITEM_QUALIFY_TYPE, 2);
        const char* tag = type ? HLL_TypeTagName(type) : nullptr;
        if (!tag) tag = type && type->name ? type->name : "";
        // The list has the last qualifier first, so the first one read is the one that finally
        // decides the class.
        if (q.count == 0) q.lastType = type;
        q.names[q.count++] = tag;
      } else {
        const Text t = String(1);
        q.names[q.count++] = Copy(t);
        Close(HLLITEM_QUALIFY_NAME, t.next);
      }
    }
    std::reverse(q.names, q.names + q.count);
    return q;
  }

  static void ApplyQualifiers(HllValue** o, const Qualifiers& q) {
    for (std::int32_t at = 0; at < q.count;) {
      // One call may use up several names; it answers how many and replaces the object through o.
      // An answer of zero or less has to throw, as the loop would otherwise not advance.
      const std::int32_t used = HLL_ApplyBaseQualifier(o, q.names + at, q.count - at);
      if (used <= 0) HLL_Throw("#hll_faterr");
      at += used;
    }
  }

  HllValue* Member(std::uint32_t kind, HllEvalMode mode) {
    const Text name = String(1);
    Close(kind, name.next);
    const Qualifiers q = ReadQualifiers();
    HllValue* o = Item(nullptr, mode);
    if (mode == HllEvalMode::Skip) return Dummy();
    char text[256];
    const std::size_t n = std::min<std::size_t>(name.length, sizeof text - 1);
    std::memcpy(text, name.text, n);
    text[n] = 0;
    if (mode == HllEvalMode::TypeOnly) {
      // With a typed qualifier the object's own type is not needed; otherwise it is the object's
      // class or, for ->, the class the pointer leads to.
      TypeRecord* cls = q.lastType;
      if (!cls) {
        cls = o->type;
        if (kind == HLLITEM_MEMBER_ARROW) {
          TypeRecord* p = Plain(cls);
          if (!p || (p->kind != kPointer && p->kind != kReference)) HLL_ThrowWithName("#hll_smnotstrp", text);
          cls = static_cast<TypeRecord*>(p->first);
        }
      }
      return HLL_MakeZeroValue(HLL_FindMemberType(cls, text, true), HllValueKind::TargetMemory);
    }
    if (kind == HLLITEM_MEMBER_ARROW) {
      if (KindOf(o->type) != kPointer && KindOf(o->type) != kReference) HLL_ThrowWithName("#hll_smnotstrp", text);
      o = HLL_Dereference(o);
    }
    // Done after the dereference, because the qualifiers move from the object to one of its bases
    // and not from the pointer.
    ApplyQualifiers(&o, q);
    bool isStatic = false;
    return HLL_SelectMember(&o, nullptr, 0, text, &isStatic,
                            kind == HLLITEM_MEMBER_ARROW ? "#hll_smnotstrp" : "#hll_smnotstr", nullptr, q.count > 0);
  }

  HllValue* Call(HllEvalMode mode) {
    const std::uint32_t count = Cell(1).w0;
    Close(HLLITEM_CALL, 2);
    // The limit matches the argument arrays: 256 entries, or 257 where the object is passed first.
    if (count > 256) HLL_Throw("#hll_faterr");
    // The callee's kind decides the path. Built-ins, members and member pointers need their callee
    // item unread, so these checks come before anything is evaluated.
    if (Kind() == HLLITEM_HOSTNAME) return BuiltinCall(count, mode);
    if (Kind() == HLLITEM_MEMBER || Kind() == HLLITEM_MEMBER_ARROW) return MethodCall(count, mode);
    if (Kind() == HLLITEM_MEMBERPTR || Kind() == HLLITEM_MEMBERPTR_ARROW) return MethodPointerCall(count, mode);
    const bool name = IsNameItem(Kind());
    named_ = nullptr;
    HllValue* callee = Operand(nullptr, mode);
    // A callee that is an expression, such as a dereferenced pointer, gives its function directly
    // and takes no part in overload choice.
    return CallAt(count, mode, callee, name ? named_ : nullptr);
  }

  static bool IsNameItem(std::uint32_t kind) {
    return kind == HLLITEM_SYMBOL || kind == HLLITEM_SCOPED_TYPE || kind == HLLITEM_SCOPED_NAME ||
           kind == HLLITEM_GLOBAL_NAME;
  }
  // The function a name item evaluated last named (the callee of a call).
  void Named(const SymbolRecord* symbol) {
    if (symbol && symbol->kind == kSymKindFunction) named_ = symbol;
  }
  void NamedAt(const HllValue* v) {
    const AddressValue at{v->address.offset + static_cast<std::uint32_t>(v->offset), v->address.access};
    const SymbolRecord* s = SYM_FindSymbolAtAddress(at);
    // The start must match exactly; the lookup may also answer a symbol that merely contains the
    // address.
    if (s && s->start == at.offset) Named(s);
  }

  // The parameter types the arguments of a call of the functions are
  // evaluated with (an enumerator name for an enum parameter): of the
  // function; of overloads those that they all have at a position.
  static std::vector<TypeRecord*> ExpectedTypes(const std::vector<const SymbolRecord*>& functions) {
    std::vector<TypeRecord*> common;
    for (std::size_t k = 0; k < functions.size(); ++k) {
      const std::vector<TypeRecord*> types = HLL_ParameterTypes(functions[k]);
      if (k == 0) {
        common = types;
        continue;
      }
      // For f(Color, int) and f(Color, char*) the result is Color and null: the second argument is
      // evaluated without a hint, as the overloads disagree there.
      for (std::size_t i = 0; i < common.size(); ++i)
        if (i >= types.size() || Plain(types[i]) != Plain(common[i])) common[i] = nullptr;
    }
    return common;
  }

  // (obj.*pmf)(args), (p->*pmf)(args): the function that the member pointer
  // gives for the object; the object pointer is the first argument.
  HllValue* MethodPointerCall(std::uint32_t count, HllEvalMode mode) {
    const std::uint32_t kind = Kind();
    const std::uint32_t at = index_;
    Close(kind, 0);
    HllValue* object = kind == HLLITEM_MEMBERPTR ? Address(mode) : Item(nullptr, mode);
    HllValue* pm = Item(nullptr, mode);
    if (mode != HllEvalMode::Skip && KindOf(pm->type) != kMethodPointerKind) {
      // A pointer to a data member that holds a function pointer.
      index_ = at;
      // The item is walked again from its start, and the value found through the member becomes
      // the callee.
      return CallAt(count, mode, Item(nullptr, mode));
    }
    HllValue* arguments[257];
    std::optional<HllCallScope> scope;
    // Saves the registers before the first argument is evaluated, since string arguments move the
    // stack pointer.
    if (mode == HllEvalMode::Evaluate) scope.emplace();
    // Written from the second entry on; the first one is kept for the object pointer.
    Arguments(count, mode, arguments + 1, scope);
    if (mode == HllEvalMode::Skip) return Dummy();
    TypeRecord* function = Plain(static_cast<TypeRecord*>(Plain(pm->type)->first));
    if (mode == HllEvalMode::TypeOnly) {
      if (!function || function->kind != kFunction || !function->first) HLL_Throw("#hll_noftype");
      return HLL_MakeZeroValue(static_cast<TypeRecord*>(function->first), HllValueKind::Immediate);
    }
    if (KindOf(object->type) != kPointer)
      HLL_ThrowWithName("#hll_noptrtomem", object->type ? object->type->name : "");
    // The object is passed by pointer and may be changed for the method's class, so it goes into
    // the argument list only after this call.
    HllValue* callee = HLL_MethodPointerTarget(pm, &object);
    arguments[0] = object;
    return HLL_CallFunction(callee, static_cast<std::int32_t>(count + 1), arguments);
  }

  // obj.f(args), p->f(args): the method is chosen among the class's
  // members after the arguments, by their types; a non-static method gets
  // the object's address (of the base that has the method) as its first
  // argument.  A data member (a pointer to a function, say) is called
  // through its value.
  HllValue* MethodCall(std::uint32_t count, HllEvalMode mode) {
    const std::uint32_t kind = Kind();
    const Text name = String(1);
    Close(kind, name.next);
    const Qualifiers q = ReadQualifiers();
    HllValue* object = Item(nullptr, mode);
    // Kept in the arena with its zero, because it is needed for the lookup and for errors after
    // the arguments have been walked.
    const char* text = Copy(name);
    HllValue* arguments[257];
    std::vector<HllArgument> ranked;
    std::optional<HllCallScope> scope;
    if (mode == HllEvalMode::Evaluate) scope.emplace();
    Arguments(count, mode, arguments + 1, scope, nullptr, &ranked);
    if (mode == HllEvalMode::Skip) return Dummy();
    const char* key = kind == HLLITEM_MEMBER ? "#hll_smnotstr" : "#hll_smnotstrp";
    if (mode == HllEvalMode::TypeOnly) return MethodResultType(object, kind, q, text, key);
    if (kind == HLLITEM_MEMBER_ARROW) {
      if (KindOf(object->type) != kPointer && KindOf(object->type) != kReference) HLL_ThrowWithName(key, text);
      object = HLL_Dereference(object);
    }
    ApplyQualifiers(&object, q);
    bool isStatic = false, isMethod = false;
    // The selection sees the arguments and their ranking to pick an overload, and may replace the
    // object by the base that has the method.
    HllValue* callee = HLL_SelectMember(&object, arguments + 1, static_cast<std::int32_t>(count), text, &isStatic,
                                        key, &isMethod, q.count > 0, ranked.data());
    // Static methods and data members take no object, so the list starts at its second entry.
    if (!isMethod || isStatic) return HLL_CallFunction(callee, static_cast<std::int32_t>(count), arguments + 1);
    arguments[0] = HLL_AddressOf(object);
    return HLL_CallFunction(callee, static_cast<std::int32_t>(count + 1), arguments);
  }

  // The result type of obj.f(args) in a type walk: of the data member, else
  // of the method of that name.
  static HllValue* MethodResultType(HllValue* object, std::uint32_t kind, const Qualifiers& q, const char* name,
                                    const char* key) {
    TypeRecord* cls = q.lastType ? q.lastType : object->type;
    if (!q.lastType && kind == HLLITEM_MEMBER_ARROW) {
      TypeRecord* p = Plain(cls);
      cls = p && (p->kind == kPointer || p->kind == kReference) ? static_cast<TypeRecord*>(p->first) : nullptr;
      if (!cls) HLL_ThrowWithName(key, name);
    }
    const std::uint8_t ck = KindOf(cls);
    if (ck != kStruct && ck != kUnion) HLL_ThrowWithName(key, name);
    TypeRecord* t = HLL_FindMemberType(cls, name, false);
    if (!t) {
      // The method's function type; nothing is read in a type walk.
      HllValue* o = HLL_MakeZeroValue(cls, HllValueKind::TargetMemory);
      bool isStatic = false;
      HllValue* m = HLL_SelectMember(&o, nullptr, 0, name, &isStatic, key);
      t = m->type;
    }
    t = Plain(t);
    // A data member that points to a function answers through to the function's type.
    if (t && t->kind == kPointer) t = Plain(static_cast<TypeRecord*>(t->first));
    if (!t || t->kind != kFunction || !t->first) HLL_Throw("#hll_noftype");
    return HLL_MakeZeroValue(static_cast<TypeRecord*>(t->first), HllValueKind::Immediate);
  }

  // A built-in script function: string literals and names unknown to the
  // parser are passed as string constants of their text.
  HllValue* BuiltinCall(std::uint32_t count, HllEvalMode mode) {
    auto* record = HLL_CellPointer<HllHostRecord>(Cell(1));
    Close(HLLITEM_HOSTNAME, 2);
    HllValue* arguments[256];
    for (std::uint32_t i = 0; i < count; ++i) {
      if (mode == HllEvalMode::Evaluate && Kind() == HLLITEM_UNKNOWN) {
        const Text key = String(1);
        // The item holds two texts, the error key and the name, with one cell for the column
        // between them.
        const Text name = String(key.next + 1);
        Close(HLLITEM_UNKNOWN, name.next);
        arguments[i] = HLL_StringLiteral(name.text, name.length, nullptr, nullptr, 0);
      } else {
        arguments[i] = Item(nullptr, mode);
      }
    }
    if (mode == HllEvalMode::Skip) return Dummy();
    if (mode == HllEvalMode::TypeOnly) {
      TypeRecord* function = record && record->templateValue ? Plain(record->templateValue->type) : nullptr;
      // A type walk does not run the function, so its result type must be known from the record.
      if (!function || function->kind != kFunction || !function->first) HLL_Throw("#hll_noftype");
      return HLL_MakeZeroValue(static_cast<TypeRecord*>(function->first), HllValueKind::Immediate);
    }
    if (!g_builtinCaller || !record) HLL_Throw("#hll_fcnoni");
    return g_builtinCaller(record, static_cast<std::int32_t>(count), arguments);
  }

  // The arguments of a target call.  While they are evaluated the scope
  // keeps the registers the call restores; a string literal is placed in
  // the target below the stack pointer and passed as a char pointer, and
  // the stack pointer moves below it.
  // With the parameter types of the callee an argument is evaluated with
  // its parameter's type expected (an enumerator name of an enum
  // parameter), the argument of a reference parameter as an address.
  void Arguments(std::uint32_t count, HllEvalMode mode, HllValue** out, std::optional<HllCallScope>& scope,
                 const std::vector<TypeRecord*>* parameters = nullptr, std::vector<HllArgument>* ranked = nullptr) {
    for (std::uint32_t i = 0; i < count; ++i) {
      TypeRecord* expected = parameters && i < parameters->size() ? (*parameters)[i] : nullptr;
      if (ranked) {
        // A literal 0 is a null pointer constant; an enumerator that names
        // one of the expected enum's is of that enum.
        const bool zero = IsZeroLiteral();
        // The end of the list is tested first because Kind throws there.
        const bool enumerator = !AtEnd() && Kind() == HLLITEM_UNKNOWN && KindOf(expected) == kEnum;
        ranked->push_back(HllArgument{});
        ranked->back().nullPointerConstant = zero;
        if (enumerator) ranked->back().type = expected;
      }
      // Without a scope (not evaluating) or without write access the literal falls through to Item
      // and stays out of target memory.
      if (scope && HLL_AccessModeWrites() && Kind() == HLLITEM_STRING) {
        const Text t = String(1);
        Close(HLLITEM_STRING, t.next);
        // A text of 5 characters lowers the bound by 5 + 4 = 9 rounded down to 8 bytes, enough for
        // the text and its zero.
        const AddressValue at = scope->PlaceString(t.length);
        out[i] = HLL_StringLiteral(t.text, t.length, &at, nullptr, 0);
        if (ranked) ranked->back() = HLL_ArgumentOf(out[i], false);
        // At once: a call in a later argument builds its frame below.
        scope->CommitStack();
        continue;
      }
      if (expected && KindOf(expected) == kReference) {
        // With a reference parameter the argument is walked as an address, so a constant, having
        // none, is refused.
        out[i] = Address(mode);
        if (ranked) {
          // Ranked as the object whose address it is.
          const TypeRecord* p = HLL_PlainType(out[i]->type);
          ranked->back().type = p && p->kind == kPointer ? static_cast<const TypeRecord*>(p->first) : nullptr;
          ranked->back().lvalue = true;
        }
        continue;
      }
      out[i] = Item(expected, mode);
      if (ranked) {
        const TypeRecord* enumeration = ranked->back().type;
        ranked->back() = HLL_ArgumentOf(out[i], ranked->back().nullPointerConstant);
        // HLL_ArgumentOf has just replaced the entry, so the enum type noted above is put back;
        // otherwise the enumerator would rank as a plain int.
        if (enumeration) ranked->back().type = enumeration;
      }
    }
  }

  // An argument of a derived class for a parameter of a base class (or a
  // reference to one) passes its base subobject.
  static void ToParameterClasses(const SymbolRecord* function, HllValue** arguments, std::uint32_t count) {
    const std::vector<TypeRecord*> types = HLL_ParameterTypes(function);
    for (std::uint32_t i = 0; i < count && i < types.size(); ++i) {
      TypeRecord* target = Plain(types[i]);
      // A reference to a class and the class itself are treated alike.
      if (target && target->kind == kReference) target = Plain(static_cast<TypeRecord*>(target->first));
      if (!target || (target->kind != kStruct && target->kind != kUnion)) continue;
      HllValue* a = arguments[i];
      if (KindOf(a->type) == kReference) a = HLL_PrepareOperand(a);
      // Left alone unless the argument's class is truly derived from the parameter's: the same
      // class and unrelated classes pass unchanged.
      if (a->kind != HllValueKind::TargetMemory || Plain(a->type) == target || HLL_BaseSteps(a->type, target) <= 0)
        continue;
      // The detour through a pointer lets the cast find the base's place inside the object; the
      // dereference makes an object of it again.
      arguments[i] = HLL_Dereference(HLL_CastValue(HLL_NewPointerType(target), a->littleEndian, HLL_AddressOf(a)));
    }
  }

  // An integer literal 0: a null pointer constant.
  bool IsZeroLiteral() const {
    // Judges the item and not its value: a variable that holds 0 or an expression that yields 0 is
    // no null pointer constant.
    if (AtEnd()) return false;
    if (Kind() == HLLITEM_INTCONST) return Cell(2).w0 == 0;
    if (Kind() == HLLITEM_INT64CONST) return Cell(2).w0 == 0 && Cell(2).w1 == 0;
    return false;
  }

  // The arguments of a call whose callee is evaluated; the index is at
  // the first argument (or, for a call read from a subscript item, at the
  // item itself, whose callee is then passed over).
  // A callee that names a C++ function is chosen among its overloads (the
  // function itself when it has none) by the arguments.
  HllValue* CallAt(std::uint32_t count, HllEvalMode mode, HllValue* callee, const SymbolRecord* function = nullptr) {
    if (!AtEnd() && Kind() == HLLITEM_CALLORINDEX) {
      Close(HLLITEM_CALLORINDEX, 2);
      Item(nullptr, HllEvalMode::Skip);
    }
    const std::string overloadName = HLL_OverloadName(function);
    const std::vector<const SymbolRecord*> overloads =
        function ? HLL_OverloadSet(function) : std::vector<const SymbolRecord*>{};
    const std::vector<TypeRecord*> parameters = ExpectedTypes(overloads);
    // With an empty overload name nothing is chosen, but the parameter types still guide the
    // evaluation of the arguments.
    const bool choose = !overloadName.empty();
    HllValue* arguments[256];
    std::vector<HllArgument> ranked;
    std::optional<HllCallScope> scope;
    if (mode == HllEvalMode::Evaluate) scope.emplace();
    // The arguments are ranked as they are: a reference parameter takes the
    // address of its argument when the call is made.
    Arguments(count, mode, arguments, scope, &parameters, choose ? &ranked : nullptr);
    if (mode == HllEvalMode::Skip) return Dummy();
    if (choose) {
      const SymbolRecord* chosen = HLL_ChooseOverload(overloads, ranked, overloadName.c_str());
      // The callee was evaluated before the arguments were known; its value is replaced if another
      // overload wins.
      if (chosen != function)
        callee = mode == HllEvalMode::TypeOnly ? SymbolTypeOnly(chosen, false) : HLL_SymbolValue(chosen, -1);
      if (mode == HllEvalMode::Evaluate) ToParameterClasses(chosen, arguments, count);
    }
    if (mode == HllEvalMode::TypeOnly) {
      TypeRecord* t = Plain(callee->type);
      // A function pointer as callee is followed to the function type, whose first entry is the
      // result type.
      if (t && t->kind == kPointer) t = Plain(static_cast<TypeRecord*>(t->first));
      if (!t || t->kind != kFunction || !t->first) HLL_Throw("#hll_noftype");
      return HLL_MakeZeroValue(static_cast<TypeRecord*>(t->first), HllValueKind::Immediate);
    }
    return HLL_CallFunction(callee, static_cast<std::int32_t>(count), arguments);
  }

  // Finds the size from types, with target access blocked where an operand has to be walked, so
  // sizeof(i++) leaves i as it is. In Skip mode the operand's cells are still passed over.
  HllValue* Size(HllEvalMode mode) {
    Close(HLLITEM_SIZEOF, 0);
    std::int64_t size = 0;
    const std::uint32_t kind = Kind();
    if (kind == HLLITEM_SYMBOL || kind == HLLITEM_OTHERSYMBOL) {
      const auto* symbol = HLL_CellPointer<const SymbolRecord>(Cell(1));
      Close(kind, 2);
      if (!symbol) HLL_Throw("#hll_faterr");
      if (kind == HLLITEM_SYMBOL && symbol->kind != 2) {
        // Taken from the declared type, so an array variable gives the size of the whole array and
        // not of a pointer.
        const TypeRecord* t = HLL_SymbolType(symbol);
        size = t ? t->size : 0;
      }
    } else if (kind == HLLITEM_HOSTNAME) {
      const auto* record = HLL_CellPointer<const HllHostRecord>(Cell(1));
      Close(kind, 2);
      if (record && record->templateValue && record->templateValue->type) size = record->templateValue->type->size;
    } else if (kind == HLLITEM_LINE) {
      const auto* line = HLL_CellPointer<const LineRecord>(Cell(1));
      Close(kind, 2);
      if (mode != HllEvalMode::Skip) {
        NoTargetAccess guard(true);
        HllValue* range = HLL_RangeValue(line);
        size = range ? range->size : 0;
      }
    } else if (kind == HLLITEM_DEREF) {
      Close(kind, 0);
      NoTargetAccess guard(true);
      HllValue* p = Item(nullptr, mode == HllEvalMode::Skip ? mode : HllEvalMode::TypeOnly);
      const TypeRecord* t = HLL_PlainType(p->type);
      // Stays 1 when the operand is no pointer or its target type is not known.
      size = 1;
      if (t && t->kind == kPointer && t->first) size = static_cast<const TypeRecord*>(t->first)->size;
    } else {
      NoTargetAccess guard(true);
      HllValue* v = Item(nullptr, mode == HllEvalMode::Skip ? mode : HllEvalMode::TypeOnly);
      size = v->type ? v->type->size : 0;
    }
    if (mode == HllEvalMode::Skip) return Dummy();
    return HLL_MakeInteger(Basic(BasicType::Int), static_cast<std::int32_t>(size));
  }

  HllValue* Unknown(TypeRecord* expected, HllEvalMode mode) {
    const Text key = String(1);
    const std::uint32_t nameAt = key.next + 1;  // past the column cell
    const Text name = String(nameAt);
    Close(HLLITEM_UNKNOWN, name.next);
    // The parser's error waits in the item until the name is really needed: 1 ? 5 : nosuch answers
    // 5, because the last operand is skipped here.
    if (mode == HllEvalMode::Skip) return Dummy();
    char text[256];
    const std::size_t n = std::min<std::size_t>(name.length, sizeof text - 1);
    std::memcpy(text, name.text, n);
    text[n] = 0;
    const TypeRecord* t = HLL_PlainType(expected);
    // An expected enum comes first, so that a name shared by several enums is taken from the one
    // in question.
    if (t && t->kind == kEnum) {
      const std::uint32_t v = HLL_FindEnumerator(t, text, static_cast<std::uint32_t>(n));
      // The high word carries the sign: 0xFFFFFFFF becomes -1 and not 4294967295.
      return HLL_MakeInteger64(Basic(BasicType::Int), v, (v & 0x80000000u) ? 0xFFFFFFFFu : 0);
    }
    if (t && t->kind == kBoolean) {
      if (strcasecmp(text, "TRUE") == 0) return HLL_MakeInteger(Basic(BasicType::Bool), 1);
      if (strcasecmp(text, "FALSE") == 0) return HLL_MakeInteger(Basic(BasicType::Bool), 0);
    }
    // An enumerator on its own is a constant of its enum.
    std::uint32_t value = 0;
    if (TypeRecord* type = HLL_FindEnumeratorType(text, static_cast<std::uint32_t>(n), &value)) {
      if (mode == HllEvalMode::TypeOnly) return HLL_MakeZeroValue(type, HllValueKind::Immediate);
      return HLL_MakeInteger(type, static_cast<std::int32_t>(value));
    }
    char keyText[64];
    const std::size_t k = std::min<std::size_t>(key.length, sizeof keyText - 1);
    std::memcpy(keyText, key.text, k);
    keyText[k] = 0;
    // The key must outlive this frame: it is kept in the arena.
    HLL_ThrowWithName(k ? HLL_ArenaStrdup(keyText, static_cast<std::int32_t>(k)) : "#hll_faterr", text);
  }

  // Borrowed: the list must outlive the walk, which does not change it.
  const HllItemList* items_;
  // The first cell of the item to be read next. The look ahead in Logical, element lists and calls
  // read a second time save it and set it back.
  std::uint32_t index_ = 0;
  // Set by Operand for an array variable, null after other operands unless walking them set it
  // again.
  TypeRecord* arrayType_ = nullptr;
  const SymbolRecord* named_ = nullptr;  // the function of the last name item
};

// Runs one walk over the whole list. With operand set the outermost array variable becomes a
// pointer, as it would inside an expression.
HllValue* EvalWhole(const HllItemList* items, HllEvalMode mode, bool operand) {
  if (!items || items->count == 0) HLL_Throw("#hll_faterr");
  Walk walk(items);
  // Covers the complete walk, so in a type walk even the handlers without a guard of their own
  // cannot read the target.
  NoTargetAccess guard(mode != HllEvalMode::Evaluate);
  HllValue* v = operand ? walk.Operand(nullptr, mode) : walk.Item(nullptr, mode);
  // Cells left over mean that the list holds more than one expression or that a handler lost step.
  if (!walk.AtEnd()) HLL_Throw("#hll_faterr");
  return v;
}

}  // namespace

// Answers the previous caller so that it can be put back later; null switches built-in calls off.
HllBuiltinCaller HLL_SetBuiltinCaller(HllBuiltinCaller caller) {
  const HllBuiltinCaller old = g_builtinCaller;
  g_builtinCaller = caller;
  return old;
}

// An array variable stays an array here and a result in memory keeps its place, which
// HLL_ExprGetAddressRange depends on.
HllValue* HLL_EvalItems(HllItemList* items) { return EvalWhole(items, HllEvalMode::Evaluate, false); }

HllValue* HLL_EvalTypeOnly(HllItemList* items) { return EvalWhole(items, HllEvalMode::TypeOnly, false); }
HllValue* HLL_EvalItemsTypeOnly(HllItemList* items) { return HLL_EvalTypeOnly(items); }

HllValue* HLL_EvalItemsRvalue(HllItemList* items) {
  HllValue* v = EvalWhole(items, HllEvalMode::Evaluate, true);
  // Runs after the walk's guards are gone, so the preparation may read the target to turn the
  // result into a plain value.
  return HLL_PrepareOperand(v);
}
