// The value formatter of the variable views.
#include "views/varfmt.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/host/softfloat.h"
#include "emu/emucore.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "emu/hllnum.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symaddinfo.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "views/varformat.h"
#include "views/varprim.h"
#include "window/win.h"
#include "window/winout.h"

// Turns a typed value into text at the window cursor. VAR_FormatExprLine resets the per-line state
// in g_state, prints the name and calls VAR_FormatValue, which fetches bytes through the value's
// cache and hands them to the function for the type kind; pointers, arrays and structures come
// back to VAR_FormatValue for their parts. CountLines, CountMembers and the FindItem walk predict
// the same layout without reading value bytes, so a change to the printed line structure must be
// made in them too. Measure estimates widths from the types alone.
const VarAttributeTable VAR_WindowAttributes = {{0x4000, 0x4200, 0x4400, 0x4600, 0x4800, 0x4A00, 0x4C00, 0x4E00, 0x7E00,
                                                 0x4020, 0x401B, 0x4020, 0x10000, 0}};
// Word 12 is zero here, so NestStep and NextField return at once and printed cells carry no
// nesting bits. Word 13 is nonzero, which drops the quotes around strings printed in this file.
const VarAttributeTable VAR_PrintAttributes = {{0x8000, 0x8200, 0x8400, 0x8600, 0x8800, 0x8A00, 0x8C00, 0x8E00, 0x8000,
                                                0x8020, 0x801B, 0x8020, 0, 1}};
// Differs from the print table only in word 13: zero here, so strings keep their quotes.
const VarAttributeTable VAR_LogAttributes = {{0x8000, 0x8200, 0x8400, 0x8600, 0x8800, 0x8A00, 0x8C00, 0x8E00, 0x8000,
                                              0x8020, 0x801B, 0x8020, 0, 0}};
// Has the same nesting step in word 12 as the window table, so cells drawn with it carry nesting
// bits as well.
const VarAttributeTable VAR_SymbolicAttributes = {{0x7E00, 0x4200, 0x7E00, 0x4600, 0x7400, 0x4A00, 0x7400, 0x4E00,
                                                   0x7E00, 0x7E20, 0x7E1B, 0x7E20, 0x10000, 0}};

// Nonzero leaves out the brackets of structures and arrays and the member names, and puts a space
// instead of " = " after the expression; the commas between elements stay.
std::uint32_t VAR_DataCopyMode = 0;

namespace {

// Type kinds.
constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStruct = 6, kUnion = 7, kReal = 8,
                       kEnum = 9, kFunction = 11, kTypedef = 12, kRange = 14, kSet = 17, kCharacter = 18,
                       kBoolean = 19, kReference = 20, kSlice = 21, kMemberPointer = 25, kMethodPointer = 26,
                       kPacked = 27, kModifier = 28, kStringConstant = 29, kBitType = 30;

// Bounds typedef chains, the recursion of the line counter and of the width estimate, and the walk
// through bases for a member pointer. Past it the counter answers one line and the estimate zero.
constexpr int kDepthMax = 32;
// Bounds the recursion of VAR_FormatValue itself, which is larger than kDepthMax because pointers
// and references followed at print time nest there too.
constexpr int kNestingMax = 200;
// Caps the elements taken into line counts, and FindItem uses the same cap, so that both agree on
// where an array ends.
constexpr std::int64_t kCountElementsMax = kVarDynamicCountMax;
// Time allowed for one array printed on a single line. An open array is not cut by it, since it
// ends at the last visible line.
constexpr auto kArrayDeadline = std::chrono::milliseconds(250);

// Shared by the whole walk. Code that changes attributeIndex, indentColumn or pendingPrefix for a
// nested value must put the old contents back, because the caller goes on with them. The
// attributes pointer must be set before printing, as Attr reads through it.
VarFormatterState g_state;

// Strips typedefs and modifiers down to the type that decides the layout. A null type stays null,
// and a typedef without a target comes back as itself, so callers must still expect kTypedef and
// send it to their default case.
const TypeRecord* Plain(const TypeRecord* t) {
  // The hop limit ends a chain that leads back to itself.
  for (int hops = 0; t && (t->kind == kTypedef || t->kind == kModifier) && t->first && hops < kDepthMax; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}
TypeRecord* PlainMutable(TypeRecord* t) { return const_cast<TypeRecord*>(Plain(t)); }

OutputCursor& C() { return WIN_Cursor(); }

// The index is a combination of flag bits such as kVarAttrError and kVarAttrCharacter, so or-ing a
// bit into attributeIndex picks another of the words 0 to 7. The nesting bits are or-ed on top.
std::uint32_t Attr(std::uint32_t index) { return g_state.attributes->word[index & 7] | g_state.nestingOffset; }
std::uint32_t BaseAttr() { return Attr(0); }

void TextAttr(std::string_view s, std::uint32_t attribute) {
  WIN_SetAttribute(attribute);
  WIN_PutText(s.data(), static_cast<int>(s.size()));
}
void Text(std::string_view s) { TextAttr(s, Attr(g_state.attributeIndex)); }
// Writes the cells with their attribute included and leaves the attribute set by WIN_SetAttribute
// out of it, so punctuation keeps the base colour even inside an error or a highlighted value.
void Punct(std::string_view s) {
  for (char ch : s) WIN_PutCell(BaseAttr() | static_cast<std::uint8_t>(ch));
}

// Counts values within a line in bits 16 to 23 of the nesting offset. With a step of 0x10000,
// 0x02010000 becomes 0x02020000; an overflow wraps inside the byte, 0x02FF0000 to 0x02000000, and
// does not carry into the top byte.
void NestStep() {
  const std::uint32_t step = g_state.attributes->word[12];
  if (!step) return;
  std::uint32_t& n = g_state.nestingOffset;
  n = (n & ~0xFF0000u) | ((n + step) & 0xFF0000u);
}
// After a base-class part or a pointed-to object: a field of its own.
void NextField() {
  // Clears the counter of NestStep and adds 4 to the top byte: 0x02030000 becomes 0x06000000. What
  // follows the object thus differs in its nesting bits from the object's own members.
  if (!g_state.attributes->word[12]) return;
  std::uint32_t& n = g_state.nestingOffset;
  n = (n & ~0xFF0000u);
  n = (n & 0x00FFFFFFu) | (((n >> 24) + 4) << 24);
}

// The mask keeps bit 25 and the low 16 bits, so both counters start again on the new line:
// 0x06030000 becomes 0x02000000. The nesting bits hence depend on the position within a line and
// not on the lines above.
void LineBreak(int column) {
  WIN_GoTo(column, C().line + 1);
  g_state.nestingOffset &= 0x200FFFFu;
}

// Assembles four bytes by the target's byte order, whatever the host's: 78 56 34 12 gives
// 0x12345678 when littleEndian is set and 0x78563412 when it is not.
std::uint32_t Word32(const std::uint8_t* b, int littleEndian) {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w = (w << 8) | b[littleEndian ? 3 - i : i];
  return w;
}

bool CopyMode() { return VAR_DataCopyMode != 0; }
bool PastLastColumn() { return C().column > C().lastColumn; }
bool BelowLastLine() { return C().line > C().lastLine; }

// Answers 0, no stored state, for a negative index, a missing table or a line past its end, so the
// table needs to reach only as far as the last line with a state.
std::uint8_t LineStateAt(int index) {
  if (index < 0 || !VAR_CurrentFormat.lines) return 0;
  const auto& s = VAR_CurrentFormat.lines->state;
  return static_cast<std::size_t>(index) < s.size() ? s[static_cast<std::size_t>(index)] : 0;
}
// Line states are numbered from the first line of the expression, not of the window. They stay
// with their nodes when the window scrolls, provided exprFirstLine was set before the value is
// printed.
int LineIndex() { return C().line - g_state.exprFirstLine; }

// A negative open depth means the value lies inside something shown on one line, where no node can
// be opened.
bool TreeLine(int open) { return VAR_CurrentFormat.tree && open >= 0; }

// The state of the line a tree node starts on; none for a value that
// shares the line of the node before it.
std::uint8_t StateOf(int lineIndex, int open, VarDisplayFlags flags) {
  // Without this filter the object shown after a pointer would pick up the state stored for the
  // pointer on the same line and be opened or shown as a string because of it.
  return TreeLine(open) && !(flags & kVarNoTreeMarkers) ? LineStateAt(lineIndex) : 0;
}

// Open state of an expandable node at the line index: -1 not a tree node,
// else 0 closed and 1 open; *open is raised to 1 by an open state.
int NodeOpen(int lineIndex, int* open, VarDisplayFlags flags, bool force) {
  // A value that shares the line of the node before it (an object shown
  // after its pointer, the first member of such an object) is no node of
  // that line.
  if (!TreeLine(*open) || force || (flags & (kVarInPlace | kVarNoTreeMarkers))) return -1;
  // Removes the radix bits, which share the byte with the kind, so that a line switched to
  // hexadecimal does not look like one with a stored open state.
  const std::uint8_t st = LineStateAt(lineIndex) & kVarLineKindMask;
  // A stored open state wins over the depth: with *open at 0 it becomes 1, so the members of this
  // node show closed at depth 0. A larger depth is kept.
  if (st & kVarLineOpen) {
    *open = std::max(*open, 1);
    return 1;
  }
  // A line with no stored state follows the open depth: 2 is open, 0 is closed. A stored state
  // without the open bit falls through to closed even at a positive depth.
  if (st == 0 && *open > 0) return 1;
  return 0;
}

// ---- Types --------------------------------------------------------------------------------------

const TypeDimension* Dimension(const TypeRecord* t) {
  // Plain and packed arrays both start with these fields; a packed one continues with its bit
  // width, which ShapeOf reads through BitArrayDimension.
  return t && (t->kind == kArray || t->kind == kPacked) ? static_cast<const TypeDimension*>(t->first) : nullptr;
}

// One form for plain arrays, packed arrays and slices. The elements shown are first to upper
// inclusive, upper - first + 1 of them, so the initial 0 and -1 describe an empty array.
struct ArrayShape {
  const TypeRecord* element = nullptr;
  const TypeRecord* indexType = nullptr;
  std::int64_t lower = 0;
  std::int64_t first = 0;  // the first index shown
  std::int64_t upper = -1;
  std::int32_t header = 0;  // bytes before the first element
  std::uint32_t bitWidth = 0;  // packed arrays
  int countPosition = 0;       // byte position + 1 of a dynamic count
};

// Fills the shape from the type alone and fails when no element type is known. A dynamic count is
// only located here; FormatArray reads it, because that takes the value's bytes.
bool ShapeOf(const TypeRecord* t, ArrayShape& s) {
  if (!t) return false;
  if (t->kind == kArray || t->kind == kPacked) {
    const TypeDimension* d = Dimension(t);
    if (!d) return false;
    s.element = d->element;
    // The bounds are stored unsigned but mean signed numbers: 0xFFFFFFFE is the index -2.
    s.lower = static_cast<std::int32_t>(d->lower);
    s.first = s.lower;
    // An upper bound of 0xFFFFFFFF over a lower bound of 0 gives -1, thus -1 - 0 + 1 = 0 elements.
    s.upper = d->upper == 0xFFFFFFFFu && d->lower == 0 ? -1 : static_cast<std::int32_t>(d->upper);
    if (t->kind == kArray) {
      // Bits 8 to 15 hold the header length plus 1, so that zero can mean none: 5 stands for four
      // bytes before the first element. The count position in bits 16 to 23 is kept one too high
      // for the same reason.
      const std::uint32_t header = (t->count >> 8) & 0xFF;
      s.header = header ? static_cast<std::int32_t>(header - 1) : 0;
      s.countPosition = static_cast<int>((t->count >> 16) & 0xFF);
    } else {
      s.bitWidth = static_cast<const BitArrayDimension*>(d)->bitWidth;
    }
    return s.element != nullptr;
  }
  if (t->kind == kSlice) {
    // A slice keeps the lower bound of the array beside the first index shown. FormatArray needs
    // both to find the offset of the first element.
    const auto* info = static_cast<const HllSliceInfo*>(t->first);
    if (!info || !info->element) return false;
    s.element = info->element;
    s.indexType = info->indexType;
    s.lower = info->lower;
    s.first = info->first;
    s.upper = info->last;
    return true;
  }
  return false;
}

std::int64_t ElementSize(const ArrayShape& s) {
  const TypeRecord* e = Plain(s.element);
  return e ? static_cast<std::int64_t>(e->size) : 0;
}

// Tells whether a type holds self by value, directly, through arrays or through nested members;
// pointers are not followed. The walk compares stripped types, so self must be a stripped type as
// well. Such a member prints as SELF, as expanding it would not end.
bool EmbedsType(const TypeRecord* type, const TypeRecord* self, int depth) {
  const TypeRecord* t = Plain(type);
  // The depth limit ends the search in types that contain each other without containing self; the
  // answer is then false.
  if (!t || depth > 8) return false;
  if (t == self) return true;
  if (t->kind == kArray) {
    const TypeDimension* d = Dimension(t);
    return d && EmbedsType(d->element, self, depth + 1);
  }
  if ((t->kind == kStruct || t->kind == kUnion) && t->first) {
    const auto* m = static_cast<const TypeMember*>(t->first);
    for (std::uint32_t i = 0; i < t->count; ++i) {
      // Skips static members inside the type. A static member handed in by the caller is still
      // compared with self, so a class with a static instance of itself shows SELF for it.
      if (m[i].access & (kMemberStatic | kMemberDeclaredOnly)) continue;
      if (EmbedsType(m[i].type, self, depth + 1)) return true;
    }
  }
  return false;
}

std::uint32_t BaseCount(const TypeRecord* t) {
  if (!(t->flags & kTypeFlagClassHeader) || !t->first) return 0;
  // Base classes come first in the member array, so this count is also the index of the first data
  // member. The minimum keeps that index within the array if the header claims more bases than
  // there are members.
  return std::min<std::uint32_t>(SYM_ClassHeaderOf(t->first)->baseCount, t->count);
}
const ClassHeader* HeaderOf(const TypeRecord* t) {
  return (t->flags & kTypeFlagClassHeader) && t->first ? SYM_ClassHeaderOf(t->first) : nullptr;
}

// CountLines and VAR_FormatMembers call this before they walk the members, so that both see the
// same member list and give the same number of lines.
void Complete(const TypeRecord* t) {
  if (t && (t->flags & kTypeFlagComplete)) SYM_CompleteType(const_cast<TypeRecord*>(t));
}

// The one test for a visible member, shared by counting, finding, measuring and printing. A
// different test in one of them would shift the lines of the members that follow.
bool MemberShown(const TypeMember& m) {
  if (m.access & kMemberDeclaredOnly) return false;
  if (!m.type) return false;
  if ((m.access & kMemberHidden) && !VAR_CurrentFormat.hidden) return false;
  return true;
}

// An unnamed structure or union inside another has its members listed as if they belonged to the
// outer one, with no name, brackets or node of its own.
bool AnonymousAggregate(const TypeMember& m) {
  if (m.nameLength || (m.access & kMemberStatic)) return false;
  const TypeRecord* t = Plain(m.type);
  return t && (t->kind == kStruct || t->kind == kUnion);
}

// The string option applies to one-byte elements and wideString to two-byte ones, while a flag or
// the state of the line turns either size into a string. Elements of another size or kind are
// shown one by one.
bool StringElement(const TypeRecord* element, VarDisplayFlags flags, int lineState) {
  const TypeRecord* e = Plain(element);
  if (!e) return false;
  const bool asString = flags & (kVarStringSlice | kVarAsString);
  const bool stateString = (lineState & kVarLineKindMask) == kVarLineString;
  if (e->size == 1 && (e->kind == kCharacter || e->kind == kSigned || e->kind == kUnsigned))
    return VAR_CurrentFormat.string || asString || stateString;
  if (e->size == 2 && (e->kind == kCharacter || e->kind == kSigned || e->kind == kUnsigned))
    return VAR_CurrentFormat.wideString || asString || stateString;
  return false;
}

// The display flags of an AddInfo record: a string (0x8), shown as the
// most-derived type (0x10, while that type exists), scaled (0x20).
VarDisplayFlags RecordFlags(const AddInfoEntry* e) {
  if (!e) return 0;
  switch (e->kindWord & 0xFF) {
    case 1:
      return kVarAsString;
    case 3:
      // Either name may be missing. The flag is given when one of them finds a type at this
      // moment, otherwise the member is shown by its declared type.
      for (const std::optional<std::string>* name : {&e->secondName, &e->secondText})
        if (*name && SYM_FindTypeByName((*name)->c_str())) return kVarNamedDerived;
      return 0;
    case 5:
      return kVarScaled;
    default:
      return 0;
  }
}

// The scaling of a Scaled or RScaled record: the reverse flag, the factor
// and the offset (software floats, three words each; all zero: not given)
// from its value words, the unit as the format text.
// A software float from three words (mantissa low, mantissa high, then
// exponent, sign and class); all zero: not given.
SoftFloat FloatOfWords(const std::uint32_t* w, SoftFloat otherwise) {
  // Three zero words mean the number was left out, hence the default of the caller: 1 for a
  // factor, 0 for an offset.
  if (!w[0] && !w[1] && !w[2]) return otherwise;
  SoftFloat f;
  f.mantLow = w[0];
  f.mantHigh = w[1];
  // The last word carries three fields: 0x01020005 splits into exponent 5, sign byte 2 and class
  // 1. The casts to signed types let exponent and class be negative.
  f.exponent = static_cast<std::int16_t>(w[2] & 0xFFFF);
  f.sign = static_cast<std::uint8_t>(w[2] >> 16);
  f.cls = static_cast<std::int8_t>(w[2] >> 24);
  return f;
}

// Overwrites the one shared scaling that VAR_PrintScaled works with. It must therefore run just
// before the value is formatted; loaded earlier, it could be replaced by the scaling of another
// member.
void LoadScaling(const AddInfoEntry& e) {
  VarScaling& s = VAR_Scaling();
  s.divide = e.values[2] != 0;
  s.factor = FloatOfWords(&e.values[3], MATH_IntToFloat(1));
  s.offset = FloatOfWords(&e.values[6], SoftFloat{});
  s.format = e.secondName ? *e.secondName : std::string();
}

// The scaling record of an address (sYmbol.AddInfo.Address): true when one
// holds the address and its scaling is loaded.
bool LoadAddressScaling(std::uint32_t address) {
  // The first record that covers the address wins, so the list order decides between overlapping
  // ranges.
  for (const ScalingRecord* r = SYM_FirstScaling(); r; r = r->next) {
    if ((r->kind & 0xFF) != 5) continue;
    // The end is inclusive, and an end below the start means a single address: start 0x100 with
    // end 0 covers 0x100 alone.
    const std::uint32_t end = r->end < r->start ? r->start : r->end;
    if (address < r->start || address > end) continue;
    VarScaling& s = VAR_Scaling();
    // The words lie one place further on than in an AddInfoEntry: the direction flag is word 3
    // here and value 2 there, with factor and offset following at three words each.
    s.divide = r->callerB[3] != 0;
    s.factor = FloatOfWords(&r->callerB[4], MATH_IntToFloat(1));
    s.offset = FloatOfWords(&r->callerB[7], SoftFloat{});
    s.format = r->text.value_or(std::string());
    return true;
  }
  return false;
}

// A ZSTRING record of a pointer or array type.
bool StringRecord(const TypeRecord* type) {
  // A type without a name cannot have a record. The test for an empty index avoids a lookup for
  // each pointer and array when no records were loaded.
  if (!type || !type->nameLength || SYM_AddInfoIndex().empty()) return false;
  return (RecordFlags(SYM_FindTypeAddInfo(type)) & kVarAsString) != 0;
}

// The most-derived types found for Derived lines: a line's word holds the
// index + 1 of its type here (while the database is unchanged).
std::vector<TypeRecord*> g_derived;
// The database generation that the pointers in g_derived belong to. With another generation they
// may refer to records that no longer exist, so they must not be read.
std::uint32_t g_derivedGeneration = 0;

// Returns null for a line without a word, a word past the list or a list from an older generation;
// callers then use the declared target type. Word 1 is the first entry, since 0 means none.
TypeRecord* DerivedOfLine(int lineIndex) {
  const VarFormatLines* l = VAR_CurrentFormat.lines.get();
  if (!l || lineIndex < 0 || static_cast<std::size_t>(lineIndex) >= l->words.size()) return nullptr;
  const std::uint32_t w = l->words[static_cast<std::size_t>(lineIndex)];
  if (w == 0 || w > g_derived.size() || g_derivedGeneration != SYM_CacheGeneration()) return nullptr;
  return g_derived[w - 1];
}

// Remembers the type found while printing, so that later line counts need no target access to know
// how many lines the object takes. A null type stores 0 and removes an earlier answer.
void StoreDerived(int lineIndex, TypeRecord* type) {
  if (lineIndex < 0 || !VAR_GrowFormatLines(lineIndex) || !VAR_AddLineWords()) return;
  VarFormatLines* l = VAR_CurrentFormat.lines.get();
  if (!l || static_cast<std::size_t>(lineIndex) >= l->words.size()) return;
  if (g_derivedGeneration != SYM_CacheGeneration()) {
    g_derived.clear();
    g_derivedGeneration = SYM_CacheGeneration();
  }
  std::uint32_t w = 0;
  if (type) {
    const auto it = std::find(g_derived.begin(), g_derived.end(), type);
    if (it == g_derived.end()) g_derived.push_back(type);
    w = static_cast<std::uint32_t>((it == g_derived.end() ? g_derived.size() : (it - g_derived.begin()) + 1));
  }
  l->words[static_cast<std::size_t>(lineIndex)] = w;
}

// The string descriptor of the structure being formatted (flag 0x4): the
// first character and the count of a character pointer or array in it.
struct StringSlice {
  // Start and length count characters, not bytes; users multiply the start by the character size.
  // A length of -1 means that none was given.
  std::int64_t start = 0;
  std::int64_t length = -1;
};
// Has meaning only while kVarStringSlice is set in the flags. VAR_FormatMembers saves and restores
// it, so a descriptor nested in another leaves the outer one unchanged.
StringSlice g_slice;

// ---- Line counting --------------------------------------------------------------------------------

int CountLines(const TypeRecord* type, int lineIndex, int open, int recursive, VarDisplayFlags flags, int depth);

// The AddInfo records of the members of a structure type (null: none).
const AddInfoEntry* MemberRecords(const TypeRecord* t) {
  if (SYM_AddInfoIndex().empty() || !t->nameLength) return nullptr;
  return SYM_FindAddInfoChain(t->name, t->nameLength);
}

// The flags a member is formatted with: those of its structure less the
// ones that belong to the structure alone, and those of its display record.
VarDisplayFlags MemberFlags(VarDisplayFlags flags, const AddInfoEntry* records, const TypeMember& m,
                            const AddInfoEntry** record) {
  VarDisplayFlags f = flags & ~(kVarInPlace | kVarAsString | kVarNamedDerived | kVarScaled | kVarNoTreeMarkers);
  const AddInfoEntry* r = records ? SYM_FindMemberAddInfo(records, m) : nullptr;
  if (record) *record = r;
  return f | RecordFlags(r);
}

int CountMembers(const TypeRecord* t, int lineIndex, int open, int recursive, VarDisplayFlags flags, int depth,
                 bool compactHead) {
  // In compact layout the opening bracket stands on a line of its own, and the members start below
  // it.
  int lines = compactHead ? 1 : 0;
  bool firstItem = true;
  const auto* members = static_cast<const TypeMember*>(t->first);
  const std::uint32_t bases = BaseCount(t);
  if (members) {
    if (flags & kVarShowBases)
      for (std::uint32_t i = 0; i < bases; ++i) {
        const TypeRecord* b = Plain(members[i].type);
        if (!b) continue;
        // The running sum is passed down as the line index, because nested nodes look up their
        // state by the line on which they start.
        lines += std::max(CountMembers(b, lineIndex + lines, open, recursive, flags | kVarInPlace, depth + 1, false), 0);
        firstItem = false;
      }
    const AddInfoEntry* records = MemberRecords(t);
    for (std::uint32_t i = bases; i < t->count; ++i) {
      const TypeMember& m = members[i];
      if (!MemberShown(m)) continue;
      const bool first = firstItem;
      firstItem = false;
      if (EmbedsType(m.type, t, 0)) {
        // A member that embeds its own structure prints the word SELF, which takes one line
        // whatever the open depth is.
        ++lines;  // SELF
        continue;
      }
      if (AnonymousAggregate(m)) {
        lines += CountMembers(Plain(m.type), lineIndex + lines, open, recursive, flags | kVarInPlace, depth + 1, false);
        continue;
      }
      VarDisplayFlags memberFlags = MemberFlags(flags, records, m, nullptr);
      // The first member of an object printed after its pointer is on the pointer's line, so it
      // must not read that line's state as its own.
      if (first && (flags & kVarNoTreeMarkers)) memberFlags |= kVarNoTreeMarkers;
      lines += CountLines(m.type, lineIndex + lines, open - 1, recursive, memberFlags, depth + 1);
    }
  }
  const ClassHeader* h = HeaderOf(t);
  // Methods take a line each after the data members. A compact structure with two integers and one
  // method gives 1 + 2 + 1 = 4 lines.
  if (h && h->methods && VAR_CurrentFormat.methods) lines += h->methodCount;
  return lines;
}

// Predicts the lines VAR_FormatValue will use from the type, the options and the line states, with
// no value bytes read. The result is at least 1, as even a closed or unreadable value takes the
// line it stands on.
int CountLines(const TypeRecord* type, int lineIndex, int open, int recursive, VarDisplayFlags flags, int depth) {
  const TypeRecord* t = Plain(type);
  if (!t || depth > kDepthMax) return 1;
  const bool compact = VAR_CurrentFormat.compact != 0;
  switch (t->kind) {
    case kStruct:
    case kUnion: {
      Complete(t);
      const int node = NodeOpen(lineIndex, &open, flags, false);
      if (node == 0) return 1;
      // A base part or an anonymous aggregate has no bracket line, so the compact extra line is
      // left out for it.
      if (node < 0 && (flags & kVarInPlace))
        return open > 0 ? std::max(CountMembers(t, lineIndex, open, recursive, flags, depth, false), 1) : 1;
      if (open <= 0) return 1;
      return std::max(CountMembers(t, lineIndex, open, recursive, flags, depth, compact && !(flags & kVarNoTreeMarkers)),
                      1);
    }
    case kArray:
    case kSlice:
    case kPacked: {
      ArrayShape s;
      if (!ShapeOf(t, s)) return 1;
      const std::uint8_t st = StateOf(lineIndex, open, flags);
      // A string stays on one line, and this test comes before the open state because FormatArray
      // also decides on string display first.
      if (StringElement(s.element, flags | (TreeLine(open) && StringRecord(type) ? kVarAsString : 0), st)) return 1;
      const int node = NodeOpen(lineIndex, &open, flags, false);
      std::int64_t upper = s.upper;
      if (node == 0) {
        const int kind = st & kVarLineKindMask;
        // The two short views open the array one level with their own upper bound: with lower
        // bound 0, First5 shows the indexes 0 to 4.
        if (kind == kVarLineFirst5) upper = s.lower + 4, open = 1;
        else if (kind == kVarLineFirst100) upper = s.lower + 99, open = 1;
        else return 1;
      } else if (open <= 0) {
        return 1;
      }
      const std::int64_t count = std::min<std::int64_t>(upper - s.first + 1, kCountElementsMax);
      if (count <= 0) return 1;
      int lines = compact ? 1 : 0;
      const TypeRecord* e = Plain(s.element);
      // Elements may differ in height only where tree states can open them one by one. Otherwise
      // one element is measured and multiplied, which spares a walk over large arrays.
      const bool uniform = !VAR_CurrentFormat.tree || !e ||
                           (e->kind != kStruct && e->kind != kUnion && e->kind != kArray && e->kind != kPointer);
      if (uniform) {
        const std::int64_t each =
            CountLines(s.element, lineIndex + lines, open - 1, recursive, flags & ~kVarNoTreeMarkers, depth + 1);
        // Ten integers in compact layout give 1 + 1 * 10 = 11 lines. The product is formed in 64
        // bits and capped, as it can exceed an int.
        return static_cast<int>(std::min<std::int64_t>(lines + each * count, 0x7FFFFFFF));
      }
      // Here an element may have a state of its own, so each is counted at the line where the ones
      // before it end.
      for (std::int64_t i = 0; i < count; ++i)
        lines += CountLines(s.element, lineIndex + lines, open - 1, recursive, flags & ~kVarNoTreeMarkers, depth + 1);
      return std::max(lines, 1);
    }
    case kPointer: {
      const TypeRecord* target = Plain(static_cast<const TypeRecord*>(t->first));
      // A function pointer has no object to open.
      if (!target || target->kind == kFunction) return 1;
      if (TreeLine(open)) {
        const std::uint8_t st = StateOf(lineIndex, open, flags);
        const int kind = st & kVarLineKindMask;
        int o = open;
        const int node = NodeOpen(lineIndex, &o, flags, false);
        // Uses the type stored by the last print of this line. Until one is stored, the declared
        // target stands in, and the count can change once the object has been resolved.
        if (kind == kVarLineDerived) {
          const TypeRecord* derived = DerivedOfLine(lineIndex);
          return CountLines(derived ? derived : target, lineIndex, std::max(o, 1), recursive,
                            flags | kVarNoTreeMarkers | kVarShowBases, depth + 1);
        }
        // The object begins on the pointer's own line, so its lines are the lines of the pointer
        // and nothing is added.
        if (node == 1)
          return CountLines(target, lineIndex, std::max(o, 1), recursive, flags | kVarNoTreeMarkers, depth + 1);
        if (node == 0 && (kind == kVarLineFirst5 || kind == kVarLineFirst100)) {
          // The first objects as an array opened one level.
          const int count = kind == kVarLineFirst5 ? 5 : 100;
          int lines = VAR_CurrentFormat.compact ? 1 : 0;
          // Depth 0 matches the printer, which formats an artificial array at depth 1 and its
          // elements at 0. Five closed structures in compact layout give 1 + 5 = 6 lines.
          for (int i = 0; i < count; ++i)
            lines += CountLines(target, lineIndex + lines, 0, recursive, flags & ~kVarNoTreeMarkers, depth + 1);
          return lines;
        }
        return 1;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// ---- Fetching --------------------------------------------------------------------------------------

// The bytes [offset, offset + length) of the value in its cache window,
// fetched when not there; null when they cannot be had.
const std::uint8_t* Bytes(HllValue* v, std::int32_t offset, std::int32_t length) {
  // A request is cut to what the cache window can hold and raised to one byte at least. Callers
  // with longer data must ask piece by piece, as FormatSet does. The pointer returned leads into
  // the cache and is valid until the next fetch for the same value.
  length = std::min(std::max(length, 1), kHllCacheMax);
  auto covered = [&] {
    return v->cacheLength > 0 && offset >= v->cacheStart && offset + length <= v->cacheStart + v->cacheLength;
  };
  // The refetch mark makes even cached bytes be read again.
  if (!v->refetch && covered()) return v->cache + (offset - v->cacheStart);
  // An immediate value has nothing behind its cache, so bytes that are not there cannot be
  // fetched.
  if (v->kind == HllValueKind::Immediate) return nullptr;
  HLL_ValueFetch(v, offset, length, 0);
  // Whether the window now covers the range decides, not a status from the fetch. On failure the
  // reason stays in v->status for ErrorText.
  if (covered()) return v->cache + (offset - v->cacheStart);
  return nullptr;
}

// Prints the reason for a failed read in place of the value and notes in errorSeen that the output
// holds an error. Statuses not listed give ERROR:OUTSIDE, and missing contents give a "?" in the
// colour of word 8 instead of the error colour.
void ErrorText(const HllValue* v) {
  g_state.errorSeen = true;
  const char* text = "ERROR:OUTSIDE";
  switch (v->status) {
    case 16: text = "ERROR:BUSERROR"; break;
    case 17: text = "ERROR:DTACKERR"; break;
    case 22: text = "ERROR:NOMEM"; break;
    case 37: text = "???"; break;
    case kHllStatusNoContents:
      TextAttr("?", g_state.attributes->word[8] | g_state.nestingOffset);
      return;
    case 62: case 116: text = "ERROR:MMUFAIL"; break;
    case 114: text = "ERROR:NOVM"; break;
    case 115: text = "ERROR:INVALID"; break;
    default: break;
  }
  TextAttr(text, Attr(g_state.attributeIndex | kVarAttrError));
}

// ---- Enumerations -------------------------------------------------------------------------------

struct EnumOrder {
  std::uint32_t generation = 0;
  std::vector<std::uint32_t> index;  // enumerators by value
};

// Keeps a sorted index for each enumeration, since windows look up the same types repeatedly. It
// is rebuilt when the database generation or the number of enumerators changes, as the same record
// address may then describe another type.
const std::vector<std::uint32_t>& SortedEnumerators(const TypeRecord* t) {
  static std::unordered_map<const TypeRecord*, EnumOrder> orders;
  const std::uint32_t generation = SYM_CacheGeneration();
  EnumOrder& o = orders[t];
  const std::uint32_t n = SYM_EnumeratorCount(t);
  if (o.generation != generation || o.index.size() != n) {
    o.generation = generation;
    o.index.resize(n);
    const auto* e = static_cast<const TypeEnumerator*>(t->first);
    for (std::uint32_t i = 0; i < n; ++i) o.index[i] = i;
    if (e)
      std::stable_sort(o.index.begin(), o.index.end(), [&](std::uint32_t a, std::uint32_t b) {
        return VAR_CompareUnsigned(e[a].value, e[b].value) < 0;
      });
    else
      o.index.clear();
  }
  return o.index;
}

// Prints the names of the enumerators of the value; false when there is none.
bool PrintEnumNames(const TypeRecord* t, std::uint32_t value, std::uint32_t attribute) {
  const auto* e = static_cast<const TypeEnumerator*>(t->first);
  if (!e) return false;
  const std::vector<std::uint32_t>& order = SortedEnumerators(t);
  // Finds the first enumerator with the value, and the loop below prints all that share it: with A
  // = 1 and B = 1, the value 1 shows both names with a separator between them.
  auto it = std::lower_bound(order.begin(), order.end(), value, [&](std::uint32_t i, std::uint32_t v) {
    return VAR_CompareUnsigned(e[i].value, v) < 0;
  });
  bool any = false;
  for (; it != order.end() && e[*it].value == value; ++it) {
    if (any) VAR_PrintFormSeparator();
    TextAttr(std::string_view(e[*it].name, e[*it].nameLength), attribute);
    any = true;
  }
  return any;
}

// ---- Scalars -------------------------------------------------------------------------------------

struct Scalar {
  // Tells that the value takes more than four bytes. Only then does high count; the shorter forms
  // work on low alone.
  bool is64 = false;
  bool isSigned = false;
  std::uint32_t low = 0, high = 0;
  int size = 4;
};

// Shows 32 bytes at most, so a long set or real does not fill the line.
void PrintDump(const std::uint8_t* bytes, int count) {
  Punct("<");
  VAR_PrintDumpCells(bytes, nullptr, std::min(count, 32), 0);
  // Steps back so that the closing bracket goes over the last column of the dump cells. With no
  // bytes there is no column to step over.
  if (count > 0) WIN_GoTo(C().column - 1, C().line);
  Punct(">");
}

void PrintDecimal(const Scalar& s, bool fixed) {
  if (s.is64) {
    if (s.isSigned) VAR_PrintSigned64(s.low, s.high, s.size, fixed);
    else VAR_PrintUnsigned64(s.low, s.high, s.size, fixed);
  } else if (s.isSigned) {
    VAR_PrintSigned32(static_cast<std::int32_t>(s.low), s.size, fixed);
  } else {
    VAR_PrintUnsigned32(s.low, s.size, fixed);
  }
}

void PrintHex(const Scalar& s, bool fixed) {
  if (s.is64) {
    VAR_PrintHex64(s.low, s.high, s.size, fixed);
    return;
  }
  std::uint32_t v = s.low;
  // The low word may be sign-extended: 0xFFFFFFFF in a one-byte value must print as 0xFF, not with
  // eight digits.
  if (s.size == 1) v &= 0xFF;
  else if (s.size == 2) v &= 0xFFFF;
  else if (s.size == 3) v &= 0xFFFFFF;
  VAR_PrintHex32(v, s.size, fixed);
}

// The sign decides the result: a low word of 0xFFFFFFFF becomes -1 or 4294967295.
SoftFloat ToFloat(const Scalar& s) {
  if (s.is64) {
    const std::uint64_t v = (static_cast<std::uint64_t>(s.high) << 32) | s.low;
    return s.isSigned ? MATH_Int64ToFloat(static_cast<std::int64_t>(v)) : MATH_UInt64ToFloat(v);
  }
  return s.isSigned ? MATH_IntToFloat(static_cast<std::int32_t>(s.low)) : MATH_UIntToFloat(s.low);
}

// Forms 2 to 7 (and the plain form when plain is set) of a number.
void PrintNumberForms(const Scalar& s, bool character, bool plain, std::uint8_t radix, VarDisplayFlags flags,
                      const std::uint8_t* bytes, bool printedBefore, std::uint32_t attribute) {
  const VarFormat& f = VAR_CurrentFormat;
  const bool fixed = f.fixed != 0;
  bool printed = printedBefore;
  // Puts a separator before a form unless it is the first thing printed. An enumerator name counts
  // as printed, which callers tell through printedBefore. The attribute is set anew for the form
  // that follows.
  auto sep = [&] {
    if (printed) VAR_PrintFormSeparator();
    printed = true;
    WIN_SetAttribute(attribute);
  };
  // The plain radix shows one natural form, with the scaled value and the dump as additions. The
  // radix options below are not looked at in this case.
  if (plain) {
    sep();
    if (character && !s.is64) {
      Punct("'");
      const std::uint8_t ch = static_cast<std::uint8_t>(s.low);
      WIN_PutCell((attribute | g_state.attributes->word[kVarAttrCharacter]) |
                  WIN_CharacterOptions().characterMap[ch]);
      Punct("'");
    } else {
      PrintDecimal(s, fixed);
    }
    if (!s.is64 && f.scaled && (flags & kVarScaled)) {
      sep();
      VAR_PrintScaled(ToFloat(s), s.size);
    }
    if (f.dump) {
      sep();
      PrintDump(bytes, s.size);
    }
    return;
  }
  // A form appears when its option is on or the line was switched to that radix, so a line state
  // adds a form and does not remove those chosen by the options.
  if (f.decimal || radix == kVarLineDecimal) {
    sep();
    PrintDecimal(s, fixed);
  }
  if (f.hex || radix == kVarLineHex) {
    sep();
    PrintHex(s, fixed);
  }
  if (!s.is64 && (f.ascii || radix == kVarLineAscii)) {
    sep();
    Punct("'");
    // Characters go from the most significant byte down, whatever the byte order in memory:
    // 0x41424344 shows as ABCD.
    const int n = std::clamp(s.size, 1, 4);
    for (int i = n - 1; i >= 0; --i)
      WIN_PutCell(Attr(g_state.attributeIndex | kVarAttrCharacter) | static_cast<std::uint8_t>(s.low >> (8 * i)));
    Punct("'");
  }
  if (!s.is64 && f.binary) {
    sep();
    std::string bits = "0y";
    // Bytes run from high to low with a dot between them: 0x0105 in two bytes gives
    // 0y00000001.00000101.
    if (s.size >= 1 && s.size <= 4)
      for (int i = s.size - 1; i >= 0; --i) {
        const auto b = static_cast<std::uint8_t>(s.low >> (8 * i));
        for (int k = 7; k >= 0; --k) bits += ((b >> k) & 1) ? '1' : '0';
        if (i) bits += '.';
      }
    TextAttr(bits, attribute);
  }
  if (f.scaled && (flags & kVarScaled)) {
    sep();
    VAR_PrintScaled(ToFloat(s), s.size);
  }
  if (f.dump) {
    sep();
    PrintDump(bytes, s.size);
  }
}

// Gives the colour of a value, changed when the spotlight finds that it differs from before.
// Column and line must be set before the tracking call, as they say which value is compared. The
// tracked column counts values on the expression and not screen columns.
std::uint32_t TrackedAttribute(const Scalar& s) {
  const std::uint32_t base = Attr(g_state.attributeIndex);
  if (!VAR_CurrentFormat.spotlight) return base;
  VarTrackPosition& p = VAR_TrackPosition();
  p.column = g_state.trackColumn++;
  p.line = C().line;
  p.baseAttribute = base;
  return s.is64 ? VAR_TrackChange64(s.low, s.high, 0) : VAR_TrackChange32(s.low);
}

// Prints integers, characters, booleans, enumerations, ranges and bit types. The sign and the type
// shown are settled first, then the value is tracked, then its forms are printed. Error colours
// work through attributeIndex, which is put back on each way out.
void FormatScalar(HllValue* v, const std::uint8_t* bytes, const TypeRecord* t, std::uint8_t radix,
                  VarDisplayFlags flags) {
  Scalar s;
  s.size = static_cast<int>(t->size);
  s.is64 = s.size > 4;
  const std::uint32_t savedIndex = g_state.attributeIndex;
  const TypeRecord* shown = t;
  // A bit type is shown by the type it is based on, so bits of an enumeration give enumerator
  // names.
  if (t->kind == kBitType) shown = Plain(static_cast<const TypeRecord*>(t->first));
  if (t->kind == kRange) {
    const auto* bounds = static_cast<const TypeBounds*>(t->first);
    const TypeRecord* base = bounds ? Plain(bounds->indexType) : nullptr;
    // The base type decides how the bounds compare; without one, a negative lower bound means
    // signed. For -5 to 5 the lower bound is stored as 0xFFFFFFFB, which an unsigned comparison
    // would take for a huge number.
    const bool unsignedBase = base ? (base->kind == kUnsigned) : !(bounds && static_cast<std::int32_t>(bounds->lower) < 0);
    if (bounds) {
      bool outside = false;
      if (s.is64) {
        const std::int64_t x = HLL_ValueToInt64(t, bytes, v->littleEndian);
        outside = unsignedBase ? (static_cast<std::uint64_t>(x) < bounds->lower || static_cast<std::uint64_t>(x) > bounds->upper)
                               : (x < static_cast<std::int32_t>(bounds->lower) || x > static_cast<std::int32_t>(bounds->upper));
      } else {
        const std::int32_t x = HLL_ValueToInt32(t, bytes, v->littleEndian);
        outside = unsignedBase ? (static_cast<std::uint32_t>(x) < bounds->lower || static_cast<std::uint32_t>(x) > bounds->upper)
                               : (x < static_cast<std::int32_t>(bounds->lower) || x > static_cast<std::int32_t>(bounds->upper));
      }
      // A value outside its range is still printed, but in the error colour.
      if (outside) g_state.attributeIndex |= kVarAttrError;
    }
    // From here on the value is shown as its base type, so a range over an enumeration prints
    // names.
    if (base) shown = base;
  }
  if (!shown) shown = t;
  if (s.is64) {
    const auto x = static_cast<std::uint64_t>(HLL_ValueToInt64(t, bytes, v->littleEndian));
    s.low = static_cast<std::uint32_t>(x);
    s.high = static_cast<std::uint32_t>(x >> 32);
  } else {
    s.low = static_cast<std::uint32_t>(HLL_ValueToInt32(t, bytes, v->littleEndian));
  }
  const std::uint8_t k = shown->kind;
  // An enumeration is signed unless bit 25 of its count word is set.
  s.isSigned = k == kSigned || k == kCharacter || k == kBoolean ||
               (k == kEnum && !((shown->count >> 24) & 0x02)) || (k == kRange && static_cast<std::int32_t>(s.low) < 0);
  if (k == kBitType || t->kind == kBitType) {
    const TypeRecord* under = Plain(static_cast<const TypeRecord*>(t->first));
    s.isSigned = under && (under->kind == kSigned || under->kind == kCharacter);
  }
  // A negative bit width marks a signed field; a positive one leaves the sign as the type gave it.
  if (v->bitWidth != 0) s.isSigned = v->bitWidth < 0 || s.isSigned;
  // Must follow the setting of low, high and the error bit, since the tracker compares the words
  // and takes the colour from the current index.
  const std::uint32_t attribute = TrackedAttribute(s);
  const VarFormat& f = VAR_CurrentFormat;
  const bool plain = f.plainRadix && radix == 0;

  if (k == kEnum) {
    // A value with a name needs no number, so the plain form is off here and only forms asked for
    // by option or radix follow.
    const bool named = !s.is64 && PrintEnumNames(shown, s.low, attribute);
    if (named) {
      PrintNumberForms(s, false, false, radix, flags, bytes, true, attribute);
    } else {
      // No enumerator has this value: the number itself is printed, signed and in the error
      // colour.
      g_state.attributeIndex |= kVarAttrError;
      g_state.errorSeen = true;
      s.isSigned = true;
      PrintNumberForms(s, false, plain, radix, flags, bytes, false, Attr(g_state.attributeIndex));
    }
    g_state.attributeIndex = savedIndex;
    return;
  }
  if (k == kBoolean) {
    if (!s.is64 && (s.low == 0 || s.low == 1)) {
      // The space after TRUE makes both words five columns wide, so what follows stays in place
      // when the value changes.
      TextAttr(s.low ? "TRUE " : "FALSE", attribute);
      PrintNumberForms(s, false, false, radix, flags, bytes, true, attribute);
    } else {
      g_state.attributeIndex |= kVarAttrError;
      g_state.errorSeen = true;
      s.isSigned = true;
      PrintNumberForms(s, false, plain, radix, flags, bytes, false, Attr(g_state.attributeIndex));
    }
    g_state.attributeIndex = savedIndex;
    return;
  }
  PrintNumberForms(s, k == kCharacter, plain, radix, flags, bytes, false,
                   g_state.attributeIndex != savedIndex ? Attr(g_state.attributeIndex) : attribute);
  // Notes an error for values outside their range, which were coloured above but not yet reported.
  if (g_state.attributeIndex & kVarAttrError) g_state.errorSeen = true;
  g_state.attributeIndex = savedIndex;
}

void FormatReal(HllValue* v, const std::uint8_t* bytes, const TypeRecord* t, std::uint8_t radix, VarDisplayFlags flags) {
  const int size = static_cast<int>(t->size);
  std::uint8_t image[kNumImageMax] = {};
  const int n = std::min(size, kNumImageMax);
  // The conversion takes the number with its least significant byte first, so big-endian bytes are
  // reversed: 3F 80 00 00 becomes 00 00 80 3F.
  for (int i = 0; i < n; ++i) image[i] = v->littleEndian ? bytes[i] : bytes[n - 1 - i];
  const SoftFloat value = HLL_ConvertNumber(HLL_RealFormat(t), image);
  std::uint32_t attribute = Attr(g_state.attributeIndex);
  if (VAR_CurrentFormat.spotlight) {
    Scalar s;
    s.is64 = size > 4;
    s.low = image[0] | (image[1] << 8) | (image[2] << 16) | (static_cast<std::uint32_t>(image[3]) << 24);
    if (size > 4)
      s.high = image[4] | (image[5] << 8) | (image[6] << 16) | (static_cast<std::uint32_t>(image[7]) << 24);
    attribute = TrackedAttribute(s);
  }
  const int start = C().column;
  WIN_SetAttribute(attribute);
  WIN_PrintFloat(value);
  if (VAR_CurrentFormat.fixed) {
    // The fixed field is 3 * size + 5 columns, 17 for four bytes and 29 for eight. Measure uses
    // the same formula, and the two must change together.
    const int end = start + 3 * size + 5;
    if (C().column < end) WIN_GoTo(end, C().line);
  }
  if (VAR_CurrentFormat.scaled && (flags & kVarScaled)) {
    VAR_PrintFormSeparator();
    WIN_SetAttribute(attribute);
    VAR_PrintScaled(value, size);
  }
  if (VAR_CurrentFormat.dump || radix == kVarLineHex) {
    VAR_PrintFormSeparator();
    PrintDump(bytes, size);
  }
}

// ---- Pointers ------------------------------------------------------------------------------------

std::string TypeName(const TypeRecord* t);

// The tree cells in the two columns left of indentColumn; the marker of an
// expandable node replaces the first.
void TreeCells(std::uint8_t radix) {
  // The cells go into two columns left of the value, which VAR_FormatExprLine and the compact
  // layout reserve; with less room nothing is drawn. The cursor is put back, so the value's own
  // text is not moved.
  if (g_state.indentColumn < 2) return;
  const WindowRecord* w = WIN_Current();
  if (w && w->kind == kWinKindPrint) return;
  const int column = C().column, line = C().line;
  WIN_GoTo(g_state.indentColumn - 2, line);
  WIN_PutCell(radix ? 0xFF00565Bu : 0xFF005628u);
  WIN_PutCell(VAR_MarkerColourWords()[0] | 0xFF005600u);
  WIN_GoTo(column, line);
}
// Draws over the cells that TreeCells left in these columns, so it has to come later;
// VAR_FormatValue draws the cells before it calls the function for the kind.
void TreeMarker(bool open, int memoryClass = 0) {
  if (g_state.indentColumn < 2) return;
  const int column = C().column, line = C().line;
  WIN_GoTo(g_state.indentColumn - 2, line);
  if (open) VAR_PrintOpenMarker(memoryClass);
  else VAR_PrintClosedMarker(memoryClass);
  WIN_GoTo(column, line);
}

// Formats a target object of the type at the address into a fresh prefix.
void FormatObjectAt(TypeRecord* type, const AddressValue& at, int littleEndian, int open, int recursive,
                    VarDisplayFlags flags) {
  // The object gets a value of its own, with its own cache, so the pointer's bytes stay valid in
  // the caller. Byte order is passed on because it belongs to the value and not to the type.
  HllValue* object = HLL_MakeLvalue(type, at.offset, at.access);
  object->littleEndian = static_cast<std::uint8_t>(littleEndian);
  std::string saved;
  // Takes the base-class prefix away while the object prints, as its members do not belong to the
  // base whose name is pending. It is swapped back afterwards.
  saved.swap(g_state.pendingPrefix);
  VAR_FormatValue(object, 0, open, recursive, flags | kVarNoTreeMarkers);
  g_state.pendingPrefix.swap(saved);
}

// Prints the pointer in hexadecimal with its symbol and dump, then what it points to: memory
// bytes, a string or the object. The state of the line decides in a tree, otherwise the string
// options and the remaining recursion do.
void FormatPointer(HllValue* v, const std::uint8_t* bytes, const TypeRecord* t, int open, int recursive,
                   VarDisplayFlags flags, std::uint8_t lineState) {
  const VarFormat& f = VAR_CurrentFormat;
  const int size = static_cast<int>(t->size);
  const AddressValue address = HLL_ValueToAddress(t, bytes, v->littleEndian, v->address.access);
  const std::uint64_t raw = static_cast<std::uint64_t>(HLL_ValueToInt64(t, bytes, v->littleEndian));
  Scalar s;
  s.is64 = size > 4;
  s.size = size;
  s.low = static_cast<std::uint32_t>(raw);
  s.high = static_cast<std::uint32_t>(raw >> 32);
  const std::uint32_t attribute = TrackedAttribute(s);
  WIN_SetAttribute(attribute);
  if (s.is64) VAR_PrintHex64(s.low, s.high, size, f.fixed != 0);
  else VAR_PrintHex32(s.low, size, f.fixed != 0);
  if (f.symbol) {
    char name[kSymDisplayNameMax + 32];
    const int n = SYM_FormatAccessSymbol(name, sizeof name, address, 1, false);
    if (n > 0) {
      VAR_PrintFormSeparator();
      Text(std::string_view(name, static_cast<std::size_t>(n)));
    }
  }
  if (f.dump) {
    VAR_PrintFormSeparator();
    PrintDump(bytes, size);
  }
  TypeRecord* target = static_cast<TypeRecord*>(t->first);
  const TypeRecord* plainTarget = Plain(target);
  // Tested on the converted address, not on the raw pointer bits.
  const bool isNull = address.offset == 0;
  const bool valid = VAR_IsPointerValid(address.offset) != 0;
  const int kind = lineState & kVarLineKindMask;

  auto nullOrInvalid = [&]() -> bool {
    if (isNull) {
      Text("NULL");
      return true;
    }
    if (!valid) {
      Text("INVALID");
      return true;
    }
    return false;
  };
  auto showString = [&](int charSize) {
    VAR_PrintPointerArrow();
    NestStep();
    if (nullOrInvalid()) return;
    int field = -1;
    if (f.fixed > 1) {
      // In table layouts the text must stay within its column, so two columns of the width are
      // held back: a width of 20 leaves a field of 18.
      const int w = VAR_FixedColumnWidth();
      if (w > 2) field = w - 2;
    }
    AddressValue at = address;
    int count = -1;
    if (flags & kVarStringSlice) {
      // The slice start counts characters: start 3 with two-byte characters moves the address by
      // 6.
      at.offset += static_cast<std::uint32_t>(g_slice.start * charSize);
      if (g_slice.length >= 0) count = static_cast<int>(std::min<std::int64_t>(g_slice.length, 0x7FFFFFFF));
    }
    VAR_PrintTargetString(at, field, charSize, count);
  };
  auto showObject = [&](int objectOpen, int objectRecursive) {
    VAR_PrintPointerArrow();
    NestStep();
    if (nullOrInvalid()) {
      // Without an object the lines reserved for it are still passed over. If four were counted,
      // the cursor goes three lines down, and the members that follow stay on the lines their
      // states belong to.
      const int lines = CountLines(target, LineIndex(), objectOpen, objectRecursive, flags | kVarNoTreeMarkers, 0);
      if (lines > 1) WIN_GoTo(C().column, C().line + lines - 1);
      return;
    }
    // The reference mark ends here, because a pointer is limited by the recursion count and its
    // open state instead of the depth rule for references.
    FormatObjectAt(target, address, v->littleEndian, objectOpen, objectRecursive, flags & ~kVarViaBasedRef);
    NextField();
  };
  // Shows the target as a string when its size and kind are those of a character and an option, a
  // flag or the caller asks for it. True means the target is done, even if only NULL or INVALID
  // was printed.
  auto stringRule = [&](bool extra) -> bool {
    if (!plainTarget) return false;
    const bool asString = (flags & (kVarStringSlice | kVarAsString)) || extra;
    if (plainTarget->size == 1 && (f.string || asString) &&
        (plainTarget->kind == kCharacter || plainTarget->kind == kSigned || plainTarget->kind == kUnsigned)) {
      showString(1);
      return true;
    }
    if (plainTarget->size == 2 && (f.wideString || asString) &&
        (plainTarget->kind == kCharacter || plainTarget->kind == kSigned || plainTarget->kind == kUnsigned)) {
      showString(2);
      return true;
    }
    return false;
  };

  if (f.pdump || kind == kVarLineDump) {
    VAR_PrintPointerArrow();
    if (nullOrInvalid()) return;
    std::uint8_t dump[16];
    const int st = HLL_ReadTargetMemory(address.offset, address.access, dump, sizeof dump, 0);
    // A failed read leaves this function through HLL_Throw, unlike other failed reads here, which
    // print their error text and go on.
    if (st != 1) HLL_Throw(st == 37 ? "#emu_noaccess" : "#emu_errbus");
    PrintDump(dump, 16);
    return;
  }
  if (!plainTarget || plainTarget->kind == kFunction || plainTarget->kind == 0) return;
  if (!TreeLine(open)) {
    if (stringRule(false)) return;
    // Each pointer followed uses up one level of recursion: with 1 the object shows, but pointers
    // inside it are not followed further.
    if (recursive >= 1) showObject(open, recursive - 1);
    return;
  }
  int o = open;
  const int node = NodeOpen(LineIndex(), &o, flags, false);
  if (kind == kVarLineDerived) {
    // The object as its most-derived type, with its bases.
    if (!(flags & kVarNoTreeMarkers)) TreeMarker(true);
    // Taken before the object prints, because the cursor may be lines further down when the type
    // is stored.
    const int lineIndex = LineIndex();
    VAR_PrintPointerArrow();
    NestStep();
    if (nullOrInvalid()) {
      StoreDerived(lineIndex, nullptr);
      return;
    }
    // A copy, as the lookup may move it to the start of the whole object. The declared type below
    // still needs the unchanged address.
    AddressValue at = address;
    TypeRecord* derived = nullptr;
    if (plainTarget->kind == kStruct || plainTarget->kind == kUnion)
      derived = SYM_ResolveDynamicType(PlainMutable(target), &at);
    StoreDerived(lineIndex, derived);
    if (derived) {
      TextAttr(TypeName(derived) + "::", g_state.attributes->word[8] | g_state.nestingOffset);
      FormatObjectAt(derived, at, v->littleEndian, std::max(o, 1), recursive, flags | kVarShowBases);
    } else {
      FormatObjectAt(target, address, v->littleEndian, std::max(o, 1), recursive, flags | kVarShowBases);
    }
    NextField();
    return;
  }
  if (node == 1) {
    if (!(flags & kVarNoTreeMarkers)) TreeMarker(true);
    showObject(std::max(o, 1), recursive);
    return;
  }
  // The node is closed from here on; what follows on the line depends on the remaining line
  // states, then on the string rules and the recursion.
  if (!(flags & kVarNoTreeMarkers)) TreeMarker(false);
  if (kind == kVarLineContent) {
    showObject(0, recursive);
    return;
  }
  if (kind == kVarLineFirst5 || kind == kVarLineFirst100) {
    // The first 5 or 100 objects as an array opened one level.
    VAR_PrintPointerArrow();
    NestStep();
    if (nullOrInvalid()) return;
    // Builds an array type over the target, so that FormatArray does the layout. The records come
    // from the arena and are not freed here. Five objects of 12 bytes give upper bound 4 and a
    // size of 60.
    auto* dimension = HLL_ArenaNew<TypeDimension>();
    dimension->lower = 0;
    dimension->upper = kind == kVarLineFirst5 ? 4 : 99;
    dimension->element = target;
    auto* array = HLL_ArenaNew<TypeRecord>();
    array->kind = kArray;
    array->first = dimension;
    array->size = plainTarget->size * (dimension->upper + 1);
    FormatObjectAt(array, address, v->littleEndian, 1, recursive, flags & ~kVarNoTreeMarkers);
    NextField();
    return;
  }
  if (stringRule(kind == kVarLineString || StringRecord(v->type))) return;
  if (recursive >= 1) showObject(0, recursive - 1);
}

// ---- Arrays -----------------------------------------------------------------------------------------

void FormatArray(HllValue* v, std::int32_t offset, const TypeRecord* t, int open, int recursive, VarDisplayFlags flags,
                 std::uint8_t lineState) {
  ArrayShape s;
  if (!ShapeOf(t, s)) return;
  const VarFormat& f = VAR_CurrentFormat;
  const auto deadline = std::chrono::steady_clock::now() + kArrayDeadline;
  const std::int64_t elementSize = ElementSize(s);
  std::int64_t upper = s.upper;
  std::int32_t base = offset + s.header;
  // The value begins at the lower bound, but printing starts at the first index: lower 0, first 3
  // and four-byte elements move the base by 12.
  if (t->kind == kSlice) base += static_cast<std::int32_t>((s.first - s.lower) * elementSize);
  if (s.countPosition) {
    // The position is stored plus 1, hence the - 1. If the count cannot be read, the bound from
    // the type stays.
    const std::uint8_t* b = Bytes(v, offset + s.countPosition - 1, 4);
    // A damaged count (up to 0xFFFFFFFF) must not reach the line and offset
    // arithmetic: it is bounded like the line counter's.
    if (b) upper = s.lower + std::min<std::int64_t>(Word32(b, v->littleEndian), kVarDynamicCountMax) - 1;
  }
  // String display.
  if (StringElement(s.element, flags | (TreeLine(open) && StringRecord(v->type) ? kVarAsString : 0),
                    TreeLine(open) ? lineState : 0)) {
    const int charSize = static_cast<int>(elementSize);
    const std::int64_t count = upper - s.first + 1;
    if (v->kind == HllValueKind::TargetMemory) {
      AddressValue at{v->address.offset + static_cast<std::uint32_t>(v->offset + base), v->address.access};
      // A character array ends at its last element even without a 0 in it.
      int limit = static_cast<int>(std::clamp<std::int64_t>(count, 0, 0x7FFFFFFF));
      const bool slice = (flags & kVarStringSlice) != 0;
      if (slice) {
        // A descriptor's length replaces the array's own, as such arrays are often declared with a
        // nominal size.
        limit = -1;
        at.offset += static_cast<std::uint32_t>(g_slice.start * charSize);
        if (g_slice.length >= 0) limit = static_cast<int>(std::min<std::int64_t>(g_slice.length, 0x7FFFFFFF));
      }
      VAR_PrintTargetString(at, -1, charSize, limit, !slice);
      return;
    }
    // Values outside target memory are printed character by character below; word 13 of the table
    // decides on the quotes, as it does for string constants.
    const bool quotes = g_state.attributes->word[13] == 0;
    const std::uint32_t a = Attr(g_state.attributeIndex | kVarAttrCharacter);
    if (quotes) WIN_PutCell(a | '"');
    for (std::int64_t i = 0; i < count && !PastLastColumn(); ++i) {
      const std::uint8_t* b = Bytes(v, base + static_cast<std::int32_t>(i * elementSize), charSize);
      if (!b) break;
      // Wide characters are read by the target's byte order, but the low eight bits alone select
      // the glyph.
      const std::uint32_t ch = charSize == 1 ? b[0] : static_cast<std::uint32_t>(HLL_ValueToInt32(s.element, b, v->littleEndian));
      // A zero ends the text before the last element, as it does for strings in most languages.
      if (ch == 0) break;
      WIN_PutCell(a | WIN_CharacterOptions().characterMap[ch & 0xFF]);
    }
    if (quotes) WIN_PutCell(a | '"');
    return;
  }
  // Open state.
  int o = open;
  const int node = NodeOpen(LineIndex(), &o, flags, false);
  if (node == 0) {
    const int kind = lineState & kVarLineKindMask;
    if (!(flags & kVarNoTreeMarkers)) TreeMarker(false);
    if (kind == kVarLineFirst5 || kind == kVarLineFirst100) {
      // The short views replace the upper bound, also when the declared array is shorter or, as
      // with a bound of 0, only nominal.
      upper = s.lower + (kind == kVarLineFirst5 ? 4 : 99);
      o = 1;
      if (v->kind == HllValueKind::TargetMemory)
        v->size = std::max<std::int32_t>(v->size, base + static_cast<std::int32_t>((upper - s.first + 1) * elementSize));
    } else {
      o = 0;
    }
  } else if (node == 1 && !(flags & kVarNoTreeMarkers)) {
    TreeMarker(true);
  }
  const bool isOpen = o > 0;
  const bool compact = f.compact != 0;
  const int savedIndent = g_state.indentColumn;
  if (!CopyMode()) Punct("(");
  int column = C().column;
  // Compact layout indents the elements by two columns under the array instead of aligning them
  // after the bracket, and an open array then starts on a new line, which CountLines adds as one.
  if (compact) {
    g_state.indentColumn += 2;
    column = g_state.indentColumn;
    if (isOpen) LineBreak(column);
  }
  const TypeRecord* element = s.element;
  TypeRecord* savedType = v->type;
  for (std::int64_t i = s.first; i <= upper; ++i) {
    // Whole elements above the visible area are passed over by arithmetic.
    if (isOpen && C().line < C().firstLine && !f.tree) {
      // Without a tree the elements are of equal height, so one count serves for all that are
      // skipped.
      const int each = CountLines(element, LineIndex(), o - 1, recursive, flags, 0);
      const std::int64_t above = (C().firstLine - C().line) / std::max(each, 1);
      const std::int64_t skip = std::min<std::int64_t>(above - 1, upper - i);
      if (skip > 0) {
        WIN_GoTo(column, C().line + static_cast<int>(skip * each));
        i += skip;
      }
    }
    if (PastLastColumn()) break;
    // Ends a long one-line array that takes too much time to read, for instance when the view is
    // scrolled far to the right.
    if (!isOpen && std::chrono::steady_clock::now() > deadline) {
      // Brings the dots into the visible columns; left of them they would not be seen.
      if (C().column < C().firstColumn) WIN_GoTo(C().firstColumn, C().line);
      Text("...");
      WIN_ClearToEol(BaseAttr() | ' ');
      break;
    }
    NestStep();
    if (f.index) {
      Punct("[");
      const TypeRecord* it = Plain(s.indexType);
      // The test prints the name itself, hence the empty branch. An index without an enumerator
      // falls through to a number.
      if (it && it->kind == kEnum && PrintEnumNames(it, static_cast<std::uint32_t>(i), Attr(g_state.attributeIndex))) {
      } else if (f.hex && !f.decimal) {
        VAR_PrintHex32(static_cast<std::uint32_t>(i), 4, false);
      } else {
        VAR_PrintSigned32(static_cast<std::int32_t>(i), 4, false);
      }
      Punct("] = ");
    }
    const std::int64_t index = i - s.first;
    // The same value is reused with the element type, so neighbouring elements are served from one
    // cache window. The old type must be back before the next round and on return.
    v->type = const_cast<TypeRecord*>(element);
    if (t->kind == kPacked && s.bitWidth > 0) {
      // Packed elements: extract the bits into a value of their own.
      const std::int64_t bit = index * s.bitWidth;
      const std::int32_t byte = base + static_cast<std::int32_t>(bit / 8);
      const int span = static_cast<int>((bit % 8 + s.bitWidth + 7) / 8);
      const std::uint8_t* b = Bytes(v, byte, span);
      v->type = savedType;
      if (!b) {
        ErrorText(v);
      } else {
        std::uint64_t word = 0;
        for (int k = 0; k < span && k < 8; ++k) word |= static_cast<std::uint64_t>(b[k]) << (8 * k);
        // The bits count from the low end of the first byte. A width of 32 needs its own mask,
        // because shifting a 32-bit one by 32 is undefined.
        const std::uint32_t bits = static_cast<std::uint32_t>((word >> (bit % 8)) &
                                                              ((s.bitWidth >= 32) ? 0xFFFFFFFFu : ((1u << s.bitWidth) - 1)));
        HllValue* e = HLL_NewValue(const_cast<TypeRecord*>(element), v->littleEndian);
        HLL_ValueStoreInteger(e, element, static_cast<std::int32_t>(bits));
        VAR_FormatValue(e, 0, o - 1, recursive, flags & ~(kVarViaBasedRef | kVarNoTreeMarkers));
      }
    } else {
      VAR_FormatValue(v, base + static_cast<std::int32_t>(index * elementSize), o - 1, recursive,
                      flags & ~(kVarViaBasedRef | kVarNoTreeMarkers));
    }
    v->type = savedType;
    // Leaves before the comma, so that none follows the last element.
    if (i == upper) break;
    Punct(",");
    if (isOpen) {
      LineBreak(column);
      // Nothing further down can be seen. The lines left over are not passed here; callers that
      // need the end position work it out from the line count.
      if (BelowLastLine()) break;
    } else {
      Punct(" ");
    }
  }
  if (!CopyMode()) Punct(")");
  g_state.indentColumn = savedIndent;
}

// ---- Sets ---------------------------------------------------------------------------------------------

void FormatSet(HllValue* v, std::int32_t offset, const TypeRecord* t, int open, int recursive, VarDisplayFlags flags) {
  const int size = static_cast<int>(t->size);
  // The runs below look ahead over the whole set, which can be larger than the cache window, so
  // the bytes are collected first.
  std::vector<std::uint8_t> bits;
  try {
    bits.resize(static_cast<std::size_t>(std::max(size, 0)));
  } catch (const std::bad_alloc&) {
    Text("out of memory");
    return;
  }
  for (int done = 0; done < size;) {
    const int n = std::min(size - done, kHllCacheMax);
    const std::uint8_t* b = Bytes(v, offset + done, n);
    if (!b) {
      ErrorText(v);
      return;
    }
    std::memcpy(bits.data() + done, b, static_cast<std::size_t>(n));
    done += n;
  }
  TypeRecord* baseType = static_cast<TypeRecord*>(t->first);
  const TypeRecord* plainBase = Plain(baseType);
  std::int64_t low = 0;
  // For a set over a range, bit 0 stands for the lower bound: over 3 to 10, bit 2 is the element
  // 5.
  if (plainBase && plainBase->kind == kRange && plainBase->first)
    low = static_cast<std::int32_t>(static_cast<const TypeBounds*>(plainBase->first)->lower);
  auto element = [&](std::int64_t bit) {
    // A set without a base type shows plain numbers; otherwise each element goes through
    // VAR_FormatValue, which gives enumerator names and characters.
    if (!baseType) {
      VAR_PrintSigned32(static_cast<std::int32_t>(low + bit), 4, false);
      return;
    }
    HllValue* e = HLL_NewValue(baseType, v->littleEndian);
    HLL_ValueStoreInteger(e, baseType, static_cast<std::int32_t>(low + bit));
    VAR_FormatValue(e, 0, open, recursive, flags);
  };
  // Bit 0 is the lowest bit of the first byte.
  auto isSet = [&](std::int64_t bit) { return (bits[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1; };
  Punct("[");
  const std::int64_t total = static_cast<std::int64_t>(size) * 8;
  bool first = true;
  for (std::int64_t bit = 0; bit < total && !PastLastColumn();) {
    if (!isSet(bit)) {
      // An empty byte is passed in one step when the scan stands at its start, which keeps large
      // sparse sets quick.
      if (bit % 8 == 0 && bits[static_cast<std::size_t>(bit / 8)] == 0) bit += 8;
      else ++bit;
      continue;
    }
    std::int64_t end = bit;
    // Extends the run of set bits as far as it goes, taking full bytes whole. Bits 1, 2, 3 and 7
    // give [1..3,7], and a run of two such as 4 and 5 gives 4..5.
    while (end + 1 < total && isSet(end + 1)) {
      if ((end + 1) % 8 == 0 && end + 8 < total && bits[static_cast<std::size_t>((end + 1) / 8)] == 0xFF) end += 8;
      else ++end;
    }
    if (!first) Punct(",");
    first = false;
    element(bit);
    if (end > bit) {
      Punct("..");
      element(end);
    }
    bit = end + 1;
  }
  Punct("]");
  if (VAR_CurrentFormat.dump) {
    VAR_PrintFormSeparator();
    PrintDump(bits.data(), size);
  }
}

// ---- Pointers to members -----------------------------------------------------------------------------

void FormatMemberPointer(HllValue* v, const std::uint8_t* bytes, const TypeRecord* t) {
  // The first word: the offset or function; further words follow it.
  const std::uint32_t value = t->size >= 4 ? Word32(bytes, v->littleEndian)
                                           : static_cast<std::uint32_t>(HLL_ValueToInt32(t, bytes, v->littleEndian));
  const TypeRecord* cls = Plain(t->containingClass);
  if (t->kind == kMemberPointer) {
    // Without a class there are no members to search, so the offset is shown as a signed number.
    if (!cls || (cls->kind != kStruct && cls->kind != kUnion)) {
      VAR_PrintSigned32(static_cast<std::int32_t>(value), 4, false);
      return;
    }
    // The member at the offset, through the bases that hold it.
    std::uint32_t at = value;
    for (int depth = 0; cls && depth < kDepthMax; ++depth) {
      const auto* members = static_cast<const TypeMember*>(cls->first);
      if (!members) break;
      const std::uint32_t bases = BaseCount(cls);
      const TypeMember* found = nullptr;
      bool viaBase = false;
      for (std::uint32_t i = 0; i < cls->count; ++i) {
        const TypeMember& m = members[i];
        if (m.access & (kMemberStatic | kMemberDeclaredOnly)) continue;
        const TypeRecord* mt = Plain(m.type);
        const std::uint32_t start = m.bitPosition / 8;
        const std::uint32_t size = mt ? mt->size : 0;
        // A member without a size still matches at its own start. Offsets inside a member match
        // too and are shown with a remainder.
        if (at >= start && at < start + std::max<std::uint32_t>(size, 1)) {
          found = &m;
          viaBase = i < bases;
          break;
        }
      }
      if (!found) break;
      if (viaBase) {
        Text(std::string_view(Plain(found->type)->name, Plain(found->type)->nameLength));
        Text("::");
        // The offset becomes relative to the base before the search goes on in it: 12 in a base
        // that starts at 8 is 4 within that base.
        at -= found->bitPosition / 8;
        cls = Plain(found->type);
        continue;
      }
      Text(std::string_view(found->name, found->nameLength));
      // The offset points into the member: 10 with the member at 8 prints its name and +2.
      if (at != found->bitPosition / 8) {
        Text("+");
        VAR_PrintSigned32(static_cast<std::int32_t>(at - found->bitPosition / 8), 4, false);
      }
      return;
    }
    // Reached when no member covers the offset or the nesting limit is met; the raw offset then
    // shows in the error colour.
    TextAttr(VAR_Hex32Text(value, 4, false), Attr(g_state.attributeIndex | kVarAttrError));
    return;
  }
  // Pointer to a member function: a virtual one (odd: 1 + the byte offset
  // of its virtual-table slot) by the method of that slot, another by the
  // function at its address.
  if (value & 1) {
    // A value of 9 is byte offset 8 plus the mark, thus slot 2 of four-byte entries.
    const std::uint32_t slot = (value - 1) / 4;
    const ClassHeader* h = cls ? HeaderOf(cls) : nullptr;
    const MethodEntry* method = nullptr;
    for (std::uint16_t k = 0; h && h->methods && k < h->methodCount && !method; ++k)
      if ((h->methods[k].access & 0x04) && h->methods[k].vtableSlot == slot) method = &h->methods[k];
    if (method)
      Text(std::string_view(method->name, method->nameLength));
    else
      TextAttr(VAR_Hex32Text(value, 4, false), Attr(g_state.attributeIndex | kVarAttrError));
  } else {
    const AddressValue address{value, v->address.access};
    char name[kSymDisplayNameMax + 32];
    const int n = SYM_FormatAccessSymbol(name, sizeof name, address, 1, false);
    if (n > 0) Text(std::string_view(name, static_cast<std::size_t>(n)));
    else VAR_PrintHex32(value, 4, false);
  }
  // Prints the words after the first in four-byte steps, so a pointer of 12 bytes adds two of
  // them. A remainder shorter than a word is not printed.
  for (std::uint32_t extra = 4; extra + 4 <= t->size; extra += 4) {
    Text(",0x");
    const std::uint32_t w = Word32(bytes + extra, v->littleEndian);
    Text(VAR_Hex32Text(w, 4, true).substr(2));
  }
}

// ---- Type names ---------------------------------------------------------------------------------------

std::string TypeName(const TypeRecord* t) {
  // Gives the demangled name, the stored name when demangling yields nothing, and "unknown" for a
  // type without one.
  if (!t || !t->name || !t->nameLength) return "unknown";
  char buffer[kSymDisplayNameMax + 1];
  const int n = SYM_CopyDemangledName(buffer, sizeof buffer, t->name, t->nameLength);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, kSymDisplayNameMax)));
  return std::string(t->name, t->nameLength);
}

void AppendPrefix(std::string_view text) {
  // The prefix is limited to kVarPrefixMax, and text past the limit is dropped. The caller
  // restores the earlier length itself, so a shortened append needs no special care.
  std::string& p = g_state.pendingPrefix;
  const std::size_t room = kVarPrefixMax > p.size() ? kVarPrefixMax - p.size() : 0;
  p.append(text.substr(0, room));
}

// The integer member at the offset of the value, or false.
bool ReadInteger(HllValue* v, std::int32_t offset, const TypeRecord* type, std::int64_t& out) {
  const TypeRecord* t = Plain(type);
  // Accepts integers, characters and enumerations of 1 to 8 bytes. On false the output is left
  // unchanged, so the defaults of the caller stand.
  if (!t || t->size < 1 || t->size > 8) return false;
  if (t->kind != kSigned && t->kind != kUnsigned && t->kind != kCharacter && t->kind != kEnum) return false;
  const std::uint8_t* b = Bytes(v, offset, static_cast<std::int32_t>(t->size));
  if (!b) return false;
  out = HLL_ValueToInt64(t, b, v->littleEndian);
  return true;
}

// NSTRING (kind 2): the length is the innermost first member ANDed with the
// mask, the start 0.  JSTRING (kind 6): the second visible member gives the
// start, the third the length.
bool ReadStringDescriptor(HllValue* v, std::int32_t offset, const TypeRecord* type, std::uint32_t kind,
                          std::uint32_t mask, StringSlice& slice) {
  const TypeRecord* t = type;
  if (kind == 2) {
    for (int depth = 0; depth < kDepthMax && t; ++depth) {
      const auto* members = static_cast<const TypeMember*>(t->first);
      const TypeMember* first = nullptr;
      for (std::uint32_t i = 0; members && i < t->count && !first; ++i)
        if (!(members[i].access & (kMemberStatic | kMemberDeclaredOnly)) && members[i].type) first = &members[i];
      // The length must be an ordinary member; a bit field first, or no usable member at all,
      // means this is no descriptor.
      if (!first || first->bitSize) return false;
      offset += static_cast<std::int32_t>(first->bitPosition / 8);
      const TypeRecord* mt = Plain(first->type);
      if (mt && (mt->kind == kStruct || mt->kind == kUnion)) {
        // The first member is a structure itself, so the search goes down into it with the offsets
        // added up.
        t = mt;
        continue;
      }
      std::int64_t length = 0;
      if (!ReadInteger(v, offset, mt, length)) return false;
      slice.start = 0;
      // The mask removes marker bits kept in the length word: 0x80000005 with the mask 0x7FFFFFFF
      // gives 5.
      slice.length = static_cast<std::int64_t>(static_cast<std::uint32_t>(length) & mask);
      return true;
    }
    return false;
  }
  const auto* members = static_cast<const TypeMember*>(t->first);
  int visible = 0;
  bool haveStart = false, haveLength = false;
  // Starts after the bases and counts visible, non-static members, since the roles go by position:
  // the second is the start and the third the length.
  for (std::uint32_t i = BaseCount(t); members && i < t->count; ++i) {
    const TypeMember& m = members[i];
    if (!MemberShown(m) || (m.access & kMemberStatic)) continue;
    ++visible;
    const std::int32_t at = offset + static_cast<std::int32_t>(m.bitPosition / 8);
    if (visible == 2) haveStart = ReadInteger(v, at, m.type, slice.start);
    if (visible == 3) {
      haveLength = ReadInteger(v, at, m.type, slice.length);
      break;
    }
  }
  // Also covers a length that was not read, as it begins at -1. A negative number would move the
  // string in front of its data.
  if (slice.start < 0 || slice.length < 0) return false;
  return haveStart && haveLength;
}

// The address of a virtual base part: through the virtual-table pointer at
// the start of the object, whose table holds the part's offset at the
// member's (signed) displacement.  False when it cannot be read.
bool VirtualBaseAddress(HllValue* v, std::int32_t offset, const TypeMember& m, AddressValue& out) {
  if (v->kind != HllValueKind::TargetMemory || !(m.access & kMemberVirtualDwarf)) return false;
  const std::uint8_t* b = Bytes(v, offset, 4);
  if (!b) return false;
  // A zero table pointer means that the object has not been set up, and there is no table to read
  // the offset from.
  const std::uint32_t table = Word32(b, v->littleEndian);
  if (table == 0) return false;
  std::uint8_t word[4] = {};
  // For such a base the bit-size field holds the displacement. A table at 0x1000 with -12 reads
  // the word at 0xFF4; the unsigned sum wraps to the right address.
  const std::uint32_t slot = table + static_cast<std::uint32_t>(static_cast<std::int32_t>(m.bitSize));
  if (HLL_ReadTargetMemory(slot, v->address.access, word, 4, 0) != 1) return false;
  const std::uint32_t object = v->address.offset + static_cast<std::uint32_t>(v->offset + offset);
  out = AddressValue{object + Word32(word, v->littleEndian), v->address.access};
  return true;
}

// The column of a member in the column layout of the fixed table windows:
// with the fixed option 2 its width (when not known yet, provisional) and
// its header text are recorded, with 3 it is only counted.
void FixedColumn(const TypeMember& m) {
  VarFixedColumnTable& table = VAR_FixedColumnTable();
  // A negative current column means that no layout is being recorded, and members past the table's
  // capacity are not entered.
  if (table.current < 0 || table.current >= kVarFixedColumns) return;
  const int column = C().column;
  const std::size_t length = static_cast<std::size_t>(std::max(column, 0)) + g_state.pendingPrefix.size() + m.nameLength;
  if (length > kVarHeaderMax) return;
  if (VAR_CurrentFormat.fixed == 2) {
    if (table.current > 0) {
      std::uint32_t& width = table.word[static_cast<std::size_t>(table.current - 1)];
      // The width of a column is known when the next one begins: starts at 10 and 18 give 8.
      // Widths measured before are kept, so a later row does not move the columns.
      if (width == kVarColumnUnmeasured)
        width = kVarColumnMeasured | static_cast<std::uint32_t>(std::max(column - table.previousStart, 1));
    }
    std::string& header = table.header;
    // The header is filled up to one column before the member and then gets a space, so that the
    // name starts above its column. For column 10 the space is at 9 and the name at 10.
    const std::size_t end = static_cast<std::size_t>(std::max(column - 1, 0));
    if (header.size() <= end) {
      header.append(end - header.size(), ' ');
    } else {
      // The previous header text ran into this column: it is cut, and a mark near its end shows
      // that it was shortened.
      header.resize(end);
      if (end >= 2) header[end - 2] = '\x1D';
    }
    header += ' ';
    header += g_state.pendingPrefix;
    header.append(m.name, m.nameLength);
    table.previousStart = column;
  }
  // Counts in both modes, since members are matched with their table entries by order alone.
  ++table.current;
}

}  // namespace

// ---- Public state ---------------------------------------------------------------------------------------

VarFormatterState& VAR_Formatter() { return g_state; }
std::uint32_t VAR_CurrentAttribute() { return Attr(g_state.attributeIndex); }
// The nesting offset for the start of an expression line; zero for tables without a nesting step,
// so that their cells stay free of nesting bits.
std::uint32_t VAR_LineNestingOffset() { return g_state.attributes->word[12] ? 0x2010000u : 0u; }

// Takes three cells, which Measure adds for each form after the first.
void VAR_PrintFormSeparator() {
  WIN_PutCell(BaseAttr() | ' ');
  WIN_PutCell(BaseAttr() | 0x1B);
  WIN_PutCell(BaseAttr() | ' ');
}

// Takes four cells, which Measure counts for a pointer that shows its target.
void VAR_PrintPointerArrow() {
  WIN_PutCell(BaseAttr() | ' ');
  WIN_PutCell(BaseAttr() | 0x05);
  WIN_PutCell(BaseAttr() | 0x01);
  WIN_PutCell(BaseAttr() | ' ');
}

// Gives the address with its class prefix for memory, [R5] for register 5 and [-] for a value
// without a place; a bit field adds its position, as in .3. The text uses the attribute that the
// caller has set.
void VAR_PrintValueLocation(const HllValue* v) {
  std::string text;
  switch (v->kind) {
    case HllValueKind::TargetMemory: {
      char prefix[32] = {};
      const int n = EMU_FormatClassPrefix(prefix, v->address.access);
      text = "[" + std::string(prefix, static_cast<std::size_t>(std::clamp(n, 0, 31))) +
             VAR_Hex32Text(v->address.offset + static_cast<std::uint32_t>(v->offset), 4, true);
      break;
    }
    case HllValueKind::Register:
      text = "[R" + std::to_string(v->registerNumber);
      break;
    default:
      text = "[-";
      break;
  }
  if (v->bitWidth) text += "." + std::to_string(v->bitPosition);
  text += "] ";
  WIN_PutTextView(text);
}

// Loads the symbol's scaling into the shared state when its record is a scaling. On false the
// scaling loaded before is still there, so the caller must not show a scaled form from it.
bool VAR_LoadSymbolScaling(const SymbolRecord* symbol) {
  if (!symbol || SYM_AddInfoIndex().empty()) return false;
  const AddInfoEntry* e = SYM_FindSymbolAddInfo(symbol);
  if (!e || (e->kindWord & 0xFF) != 5) return false;
  LoadScaling(*e);
  return true;
}

int VAR_CountValueLines(const TypeRecord* type, int lineIndex, int open, VarDisplayFlags flags) {
  return std::max(CountLines(type, lineIndex, open, VAR_CurrentFormat.recursive, flags, 0), 1);
}

int VAR_ValueLineCount(const TypeRecord* type) {
  return std::max(CountLines(type, 0, VAR_CurrentFormat.open, VAR_CurrentFormat.recursive, 0, 0), 1);
}

namespace {

bool FindItem(const TypeRecord* type, int start, int target, int open, VarDisplayFlags flags, int depth,
              VarLineItem& out);

// The members of a structure drawn from line (CountMembers' walk).
bool FindInMembers(const TypeRecord* t, int line, int target, int open, VarDisplayFlags flags, int depth,
                   VarLineItem& out) {
  const auto* members = static_cast<const TypeMember*>(t->first);
  if (!members) return false;
  const int recursive = VAR_CurrentFormat.recursive;
  const std::uint32_t bases = BaseCount(t);
  bool firstItem = true;
  if (flags & kVarShowBases)
    for (std::uint32_t i = 0; i < bases; ++i) {
      const TypeRecord* b = Plain(members[i].type);
      if (!b) continue;
      // The part is searched before the line moves past it, so that the search and the count both
      // begin at the line where the part starts.
      if (FindInMembers(b, line, target, open, flags | kVarInPlace, depth + 1, out)) return true;
      line += std::max(CountMembers(b, line, open, recursive, flags | kVarInPlace, depth + 1, false), 0);
      firstItem = false;
    }
  const AddInfoEntry* records = MemberRecords(t);
  for (std::uint32_t i = bases; i < t->count && line <= target; ++i) {
    const TypeMember& m = members[i];
    if (!MemberShown(m)) continue;
    const bool first = firstItem;
    firstItem = false;
    if (EmbedsType(m.type, t, 0)) {
      ++line;
      continue;
    }
    if (AnonymousAggregate(m)) {
      const TypeRecord* a = Plain(m.type);
      if (FindInMembers(a, line, target, open, flags | kVarInPlace, depth + 1, out)) return true;
      line += CountMembers(a, line, open, recursive, flags | kVarInPlace, depth + 1, false);
      continue;
    }
    VarDisplayFlags memberFlags = MemberFlags(flags, records, m, nullptr);
    if (first && (flags & kVarNoTreeMarkers)) memberFlags |= kVarNoTreeMarkers;
    // Called for the members up to the target line; the loop ends as soon as the line passes it.
    if (FindItem(m.type, line, target, open - 1, memberFlags, depth + 1, out)) return true;
    line += CountLines(m.type, line, open - 1, recursive, memberFlags, depth + 1);
  }
  return false;
}

// Finds the node that starts on the target line, going down only into values whose lines include
// it. It relies on CountLines for the same states and options the printer uses.
bool FindItem(const TypeRecord* type, int start, int target, int open, VarDisplayFlags flags, int depth,
              VarLineItem& out) {
  const TypeRecord* t = Plain(type);
  if (!t || depth > kDepthMax || target < start) return false;
  // Only a value that owns its line matches. An object after its pointer is passed over, so the
  // pointer is reported for the shared line.
  if (start == target && TreeLine(open) && !(flags & (kVarNoTreeMarkers | kVarInPlace))) {
    out = VarLineItem{type, open, flags};
    return true;
  }
  const int recursive = VAR_CurrentFormat.recursive;
  // The target lies behind this value, so its parts need no search.
  if (target >= start + CountLines(type, start, open, recursive, flags, depth)) return false;
  const bool compact = VAR_CurrentFormat.compact != 0;
  switch (t->kind) {
    case kStruct:
    case kUnion: {
      int o = open;
      const int node = NodeOpen(start, &o, flags, false);
      if (node == 0 || o <= 0) return false;
      // The same conditions as in CountLines for the bracket line of the compact layout; with it
      // the members start one line lower.
      const bool head = !(node < 0 && (flags & kVarInPlace)) && compact && !(flags & kVarNoTreeMarkers);
      return FindInMembers(t, start + (head ? 1 : 0), target, o, flags, depth, out);
    }
    case kArray:
    case kSlice:
    case kPacked: {
      ArrayShape s;
      if (!ShapeOf(t, s)) return false;
      int o = open;
      const int node = NodeOpen(start, &o, flags, false);
      const int kind = StateOf(start, open, flags) & kVarLineKindMask;
      std::int64_t upper = s.upper;
      if (node == 0) {
        if (kind == kVarLineFirst5) upper = s.lower + 4, o = 1;
        else if (kind == kVarLineFirst100) upper = s.lower + 99, o = 1;
        else return false;
      }
      const std::int64_t count = std::min<std::int64_t>(upper - s.first + 1, kCountElementsMax);
      const VarDisplayFlags ef = flags & ~kVarNoTreeMarkers;
      int line = start + (compact ? 1 : 0);
      for (std::int64_t i = 0; i < count && line <= target; ++i) {
        // Measured one at a time, because states can open elements to different heights.
        const int each = CountLines(s.element, line, o - 1, recursive, ef, depth + 1);
        if (target < line + each) return FindItem(s.element, line, target, o - 1, ef, depth + 1, out);
        line += each;
      }
      return false;
    }
    case kPointer: {
      const TypeRecord* pointee = Plain(static_cast<const TypeRecord*>(t->first));
      if (!pointee || !TreeLine(open)) return false;
      const int kind = StateOf(start, open, flags) & kVarLineKindMask;
      int o = open;
      const int node = NodeOpen(start, &o, flags, false);
      if (kind == kVarLineDerived) {
        const TypeRecord* derived = DerivedOfLine(start);
        return FindItem(derived ? derived : pointee, start, target, std::max(o, 1),
                        flags | kVarNoTreeMarkers | kVarShowBases, depth + 1, out);
      }
      if (node == 1) return FindItem(pointee, start, target, std::max(o, 1), flags | kVarNoTreeMarkers, depth + 1, out);
      if (node == 0 && (kind == kVarLineFirst5 || kind == kVarLineFirst100)) {
        int line = start + (compact ? 1 : 0);
        const int count = kind == kVarLineFirst5 ? 5 : 100;
        for (int i = 0; i < count && line <= target; ++i) {
          const VarDisplayFlags ef = flags & ~kVarNoTreeMarkers;
          const int each = CountLines(pointee, line, 0, recursive, ef, depth + 1);
          if (target < line + each) return FindItem(pointee, line, target, 0, ef, depth + 1, out);
          line += each;
        }
      }
      return false;
    }
    default: return false;
  }
}

}  // namespace

// True with the type, depth and flags of the node on the target line. On false the item is left as
// it was, for instance on a bracket line or a line without a node.
bool VAR_FindLineItem(const TypeRecord* type, int start, int target, int open, VarDisplayFlags flags,
                      VarLineItem& item) {
  return FindItem(type, start, target, open, flags, 0, item);
}

// ---- The recursive walk -----------------------------------------------------------------------------------

int VAR_FormatValue(HllValue* v, std::int32_t offset, int open, int recursive, VarDisplayFlags flags) {
  if (!v) return 0;
  const TypeRecord* t = Plain(v->type);
  if (!t) return 0;
  // Types nested deeper than any program writes them (damaged debug
  // information) end in "...".
  static int depth = 0;
  if (depth >= kNestingMax) {
    Text("...");
    return 0;
  }
  // The destructor lowers the depth on each way out, early returns included. Without that the
  // counter would creep up to the limit and everything would print as dots.
  struct Nesting {
    Nesting() { ++depth; }
    ~Nesting() { --depth; }
  } nesting;
  const int lineIndex = LineIndex();
  // 1. Visibility: values wholly outside the visible lines take their lines unread.
  const int lines = CountLines(v->type, lineIndex, open, recursive, flags, 0);
  if (C().line > C().lastLine || (C().line < C().firstLine && C().line + lines - 1 < C().firstLine)) {
    // Leaves the cursor on the last line of the value, where printing would have left it, so that
    // the line break of the caller lands on the right line.
    WIN_GoTo(C().column, C().line + lines - 1);
    return 0;
  }
  const bool aggregate = t->kind == kStruct || t->kind == kUnion;
  bool structElements = false;
  if (t->kind == kArray || t->kind == kSlice) {
    ArrayShape s;
    if (ShapeOf(t, s)) {
      const TypeRecord* e = Plain(s.element);
      structElements = e && (e->kind == kStruct || e->kind == kUnion || e->kind == kArray);
    }
  }
  const std::uint8_t lineState = StateOf(lineIndex, open, flags);
  const std::uint8_t radix = lineState & kVarLineRadixMask;
  // Drawn before the value is read, so that an unreadable line has its cells too, and before the
  // marker, which replaces the first of them.
  if (TreeLine(open) && !(flags & (kVarNoTreeMarkers | kVarInPlace))) TreeCells(radix);

  // A scaling bound to the value's address.
  if (v->kind == HllValueKind::TargetMemory && SYM_FirstScaling() &&
      LoadAddressScaling(v->address.offset + static_cast<std::uint32_t>(v->offset + offset)))
    flags |= kVarScaled;

  const std::uint8_t* bytes = nullptr;
  // Single values are fetched here as a whole. Aggregates, arrays and sets fetch their parts
  // themselves, so one unreadable part does not hide the others.
  const bool fetches = !aggregate && !structElements && t->kind != kArray && t->kind != kSlice && t->kind != kPacked &&
                       t->kind != kSet;
  if (fetches && t->size > 0 && t->kind != kStringConstant) {
    bytes = Bytes(v, offset, static_cast<std::int32_t>(std::min<std::uint32_t>(t->size, kHllCacheMax)));
    if (!bytes) {
      ErrorText(v);
      // The lines counted for the value are used up even though nothing more is printed, which
      // keeps the lines below in place.
      if (lines > 1) WIN_GoTo(C().column, C().line + lines - 1);
      return 0;
    }
  }
  switch (t->kind) {
    case kSigned:
    case kUnsigned:
    case kEnum:
    case kRange:
    case kCharacter:
    case kBoolean:
    case kBitType:
      FormatScalar(v, bytes, t, radix, flags);
      break;
    case kReal:
      FormatReal(v, bytes, t, radix, flags);
      break;
    case kPointer:
      FormatPointer(v, bytes, t, open, recursive, flags, lineState);
      break;
    case kArray:
    case kSlice:
    case kPacked:
      FormatArray(v, offset, t, open, recursive, flags, lineState);
      break;
    case kStruct:
    case kUnion:
      VAR_FormatMembers(v, offset, false, open, recursive, flags, 0, C().line + lines - 1);
      break;
    case kSet:
      FormatSet(v, offset, t, open, recursive, flags);
      break;
    case kReference: {
      AddressValue a = HLL_ValueToAddress(t, bytes, v->littleEndian, v->address.access);
      // Bit 31 marks a displacement in the 31 bits below. Shifting left and back right extends its
      // sign: 0xFFFFFFFC gives -4.
      if (t->count & 0x80000000u) {
        const auto displacement = static_cast<std::int32_t>((t->count & 0x7FFFFFFFu) << 1) >> 1;
        a.offset += static_cast<std::uint32_t>(displacement);
      }
      if (a.offset == 0) {
        Text("NULL");
        break;
      }
      if (!VAR_IsPointerValid(a.offset)) {
        Text("INVALID");
        break;
      }
      // Following a reference uses up neither depth nor recursion. The kVarViaBasedRef mark lets
      // VAR_FormatMembers end a chain of such references.
      FormatObjectAt(static_cast<TypeRecord*>(t->first), a, v->littleEndian, open, recursive,
                     (flags | kVarViaBasedRef) & ~kVarNoTreeMarkers);
      break;
    }
    case kMemberPointer:
    case kMethodPointer:
      FormatMemberPointer(v, bytes, t);
      break;
    case kStringConstant: {
      const bool quotes = g_state.attributes->word[13] == 0;
      const std::uint32_t a = Attr(g_state.attributeIndex | kVarAttrCharacter);
      if (quotes) WIN_PutCell(a | '"');
      // Shows what fits into one cache window at most; a zero byte ends the text earlier.
      const std::int32_t n = std::min<std::int32_t>(v->size - offset, kHllCacheMax);
      const std::uint8_t* b = n > 0 ? Bytes(v, offset, n) : nullptr;
      for (std::int32_t i = 0; b && i < n && b[i]; ++i) WIN_PutCell(a | WIN_CharacterOptions().characterMap[b[i]]);
      if (quotes) WIN_PutCell(a | '"');
      break;
    }
    default:
      break;
  }
  return 0;
}

// Prints the base part of an object among the members of the derived class, without brackets or a
// node of its own. Nonzero tells that it printed or took lines.
int VAR_FormatBaseObject(HllValue* v, std::int32_t offset, int open, int recursive, VarDisplayFlags flags) {
  const TypeRecord* t = Plain(v->type);
  if (!t) return 0;
  const int lines = open > 0 ? CountMembers(t, LineIndex(), open, recursive, flags | kVarInPlace, 0, false) : 1;
  if (C().line > C().lastLine || (C().line < C().firstLine && C().line + lines - 1 < C().firstLine)) {
    if (lines > 1) WIN_GoTo(C().column, C().line + lines - 1);
    return lines > 0;
  }
  // Forced open, so that a line state stored for the derived object is not applied a second time
  // to its base.
  return VAR_FormatMembers(v, offset, true, open, recursive, flags | kVarInPlace, 0, C().line + lines - 1) || lines > 0;
}

int VAR_FormatMembers(HllValue* v, std::int32_t offset, bool forceOpen, int open, int recursive, VarDisplayFlags flags,
                      int memoryClass, int lastLine) {
  TypeRecord* type = PlainMutable(v->type);
  if (!type) return 0;
  Complete(type);
  const VarFormat& f = VAR_CurrentFormat;
  const bool inPlace = flags & kVarInPlace;
  // With a pending prefix the members belong to a base being listed in the outer structure, whose
  // brackets already enclose them.
  const bool parens = g_state.pendingPrefix.empty() && !CopyMode() && !inPlace;
  const bool names = f.name && !CopyMode();
  const int startLine = C().line;
  const int startColumn = C().column;

  // Works on a copy of the depth, which an open state may raise and a closed node sets to 0. Both
  // the member layout and the depth passed down come from it.
  int o = open;
  const int node = NodeOpen(LineIndex(), &o, flags, forceOpen);
  if (node >= 0 && !(flags & kVarNoTreeMarkers)) TreeMarker(node == 1, memoryClass);
  if (node == 0) o = 0;
  const bool isOpen = o > 0;
  if (parens) Punct("(");
  const bool compact = f.compact != 0;
  const int savedIndent = g_state.indentColumn;
  int column = C().column;
  if (compact && !inPlace) {
    column = g_state.indentColumn + 2;
    // An object shown after its pointer stays on the pointer's line; CountLines leaves out the
    // bracket line under the same condition.
    if (isOpen && !(flags & kVarNoTreeMarkers)) LineBreak(column);
  }
  g_state.indentColumn = inPlace ? g_state.indentColumn : column;
  const int memberOpen = o - 1;

  bool any = false;
  bool cut = false;  // the output ended before the last member
  // Called before each item: the first needs no separator, later ones get a comma and a new line,
  // or a space in a closed structure. False means the visible area has ended and the caller must
  // stop; cut then has the cursor moved to the end.
  auto separator = [&]() -> bool {
    if (!any) {
      any = true;
      return true;
    }
    Punct(",");
    if (isOpen) {
      LineBreak(column);
      if (BelowLastLine()) return !(cut = true);
    } else {
      Punct(" ");
      if (PastLastColumn()) return !(cut = true);
    }
    return true;
  };

  // A string descriptor: its start and length, then the members as a slice.
  const StringSlice savedSlice = g_slice;
  if (!inPlace && type->nameLength && !SYM_AddInfoIndex().empty()) {
    const AddInfoEntry* record = SYM_FindTypeAddInfo(type);
    const std::uint32_t kind = record ? (record->kindWord & 0xFF) : 0;
    StringSlice slice;
    // The flag and the slice are set together, so character members of this structure are printed
    // by start and length and not up to a zero.
    if ((kind == 2 || kind == 6) && ReadStringDescriptor(v, offset, type, kind, record->values[0], slice)) {
      g_slice = slice;
      flags |= kVarStringSlice;
    }
  }

  bool stop = false;
  // References do not end by themselves, but each structure lowers the depth by one. A chain that
  // began at depth 0 shows its structures at 0 to -3 and then dots.
  if (o <= -4 && (flags & kVarViaBasedRef)) {
    Text("...");
    stop = true;
  }
  auto* members = static_cast<TypeMember*>(type->first);
  const std::uint32_t bases = BaseCount(type);
  TypeRecord* savedType = v->type;
  // Base classes.
  if (!stop && members && (flags & kVarShowBases)) {
    for (std::uint32_t i = 0; i < bases && !stop; ++i) {
      const TypeMember& m = members[i];
      TypeRecord* baseType = m.type;
      if (!Plain(baseType)) continue;
      if (!separator()) {
        stop = true;
        break;
      }
      // Names of nested bases add up in the prefix, as in A::B::, and cutting back to this length
      // removes just the part added here.
      const std::size_t prefixLength = g_state.pendingPrefix.size();
      AppendPrefix(TypeName(Plain(baseType)));
      AppendPrefix("::");
      // A virtual base has no fixed place in the object, so its address comes from the virtual
      // table and the part is read through a value of its own.
      if (m.access & (kMemberVirtualBase | kMemberVirtualDwarf)) {
        AddressValue at;
        if (!VirtualBaseAddress(v, offset, m, at)) {
          Text(g_state.pendingPrefix);
          Text(" = NULL");
          if (isOpen) {
            // The missing base still takes the lines counted for it, so the members after it stay
            // aligned with their states.
            const int lines = CountMembers(Plain(baseType), LineIndex(), o, recursive, flags | kVarInPlace, 0, false);
            if (lines > 1) WIN_GoTo(C().column, C().line + lines - 1);
          }
        } else if (!VAR_IsPointerValid(at.offset)) {
          Text(g_state.pendingPrefix);
          Text(" = INVALID");
        } else {
          HllValue* part = HLL_MakeLvalue(baseType, at.offset, at.access);
          part->littleEndian = v->littleEndian;
          VAR_FormatBaseObject(part, 0, o, recursive, flags);
        }
      } else {
        v->type = baseType;
        VAR_FormatBaseObject(v, offset + static_cast<std::int32_t>(m.bitPosition / 8), o, recursive, flags);
        v->type = savedType;
      }
      g_state.pendingPrefix.resize(prefixLength);
      NextField();
    }
  }
  // Data members.
  std::size_t nameWidth = 0;
  if (members && f.fixed && isOpen && names)
    for (std::uint32_t i = bases; i < type->count; ++i)
      if (MemberShown(members[i])) nameWidth = std::max<std::size_t>(nameWidth, members[i].nameLength);
  bool selfShown = false, selfDots = false;
  const AddInfoEntry* records = MemberRecords(type);
  for (std::uint32_t i = bases; members && !stop && i < type->count; ++i) {
    const TypeMember& m = members[i];
    if (!MemberShown(m)) continue;
    const bool embeds = EmbedsType(m.type, type, 0);
    // In a closed structure the first self-embedding member shows SELF, and the others together
    // one "...", which keeps the single line short.
    if (!isOpen && selfShown && embeds) {
      if (!selfDots) {
        if (!separator()) break;
        Text("... ");
        selfDots = true;
      }
      continue;
    }
    // Must be read before separator() runs, as that sets any.
    const bool firstItem = !any;
    if (!separator()) break;
    if (AnonymousAggregate(m)) {
      if (EmbedsType(Plain(m.type), type, 0)) {
        Text("SELF");
        selfShown = true;
        continue;
      }
      v->type = m.type;
      // Uses o and not the member depth, because the anonymous members count as members of this
      // structure. Forced open, since they have no node.
      VAR_FormatMembers(v, offset + static_cast<std::int32_t>(m.bitPosition / 8), true, o, recursive,
                        flags | kVarInPlace, memoryClass, lastLine);
      v->type = savedType;
      continue;
    }
    // Records the column at the cursor, so it has to come before type, location and name move it,
    // and before the prefix is swapped out.
    if (f.fixed >= 2) FixedColumn(m);
    if (f.type) {
      std::string text = "(" + TypeName(Plain(m.type) == nullptr ? nullptr : m.type);
      if (m.bitSize) text += ":" + std::to_string(std::abs(static_cast<int>(m.bitSize)));
      text += ") ";
      TextAttr(text, g_state.attributes->word[8] | g_state.nestingOffset);
    }
    if (f.location && v->kind == HllValueKind::TargetMemory && !(m.access & kMemberStatic)) {
      const std::uint32_t at = v->address.offset + static_cast<std::uint32_t>(v->offset + offset) + m.bitPosition / 8;
      char prefix[32] = {};
      const int n = EMU_FormatClassPrefix(prefix, v->address.access);
      std::string text = "[" + std::string(prefix, static_cast<std::size_t>(std::clamp(n, 0, 31))) + VAR_Hex32Text(at, 4, true);
      if (m.bitSize) text += "." + std::to_string(m.bitPosition % 8);
      text += "] ";
      Text(text);
    }
    NestStep();
    if (names) {
      Text(g_state.pendingPrefix);
      std::string_view name(m.name, m.nameLength);
      Text(name);
      if (nameWidth > name.size()) Text(std::string(nameWidth - name.size(), ' '));
      Text(" = ");
    }
    if (embeds) {
      Text("SELF");
      selfShown = true;
      continue;
    }
    const AddInfoEntry* record = nullptr;
    VarDisplayFlags memberFlags = MemberFlags(flags, records, m, &record);
    // The first member of an object shown after a pointer shares the
    // pointer's line: no tree cells of its own there.
    if (firstItem && (flags & kVarNoTreeMarkers)) memberFlags |= kVarNoTreeMarkers;
    // The scaling is shared, so it is loaded right before the member that uses it is formatted.
    if (record && (record->kindWord & 0xFF) == 5) LoadScaling(*record);
    if (m.access & kMemberStatic) {
      if (!m.staticVariable) {
        Text("?");
        continue;
      }
      // A static member lives at its own address and not in the object, so it gets a value of its
      // own and the cache of the object stays as it is.
      HllValue* sv = HLL_MakeLvalue(m.type, m.staticVariable->start, m.staticVariable->access);
      std::string saved;
      saved.swap(g_state.pendingPrefix);
      VAR_FormatValue(sv, 0, memberOpen, recursive, memberFlags);
      g_state.pendingPrefix.swap(saved);
      continue;
    }
    const std::int32_t at = offset + static_cast<std::int32_t>(m.bitPosition / 8);
    std::string saved;
    // The names of the bases belong to this member alone; its own members must not repeat them.
    saved.swap(g_state.pendingPrefix);
    if (m.bitSize != 0) {
      const int width = std::abs(static_cast<int>(m.bitSize));
      // A field can cross byte borders: bit position 6 and width 5 need (6 + 5 + 7) / 8 = 2 bytes.
      // They are fetched first, so that a failed read shows as an error and not as a number.
      const int span = (static_cast<int>(m.bitPosition % 8) + width + 7) / 8;
      if (!Bytes(v, at, span)) {
        ErrorText(v);
      } else {
        HllValue* field = HLL_MemberValue(v, offset, i, type);
        VAR_FormatValue(field, 0, memberOpen, recursive, memberFlags);
      }
    } else {
      // The value is reused with the type of the member, which serves neighbouring members from
      // one cache window; the type of the structure is put back at once.
      v->type = m.type;
      VAR_FormatValue(v, at, memberOpen, recursive, memberFlags);
      v->type = savedType;
    }
    g_state.pendingPrefix.swap(saved);
    if (!isOpen && PastLastColumn()) stop = true;
  }
  // Methods.
  const ClassHeader* h = HeaderOf(type);
  if (!stop && h && h->methods && f.methods) {
    for (std::uint16_t k = 0; k < h->methodCount; ++k) {
      const MethodEntry& me = h->methods[k];
      if (!separator()) break;
      std::string text(me.name, me.nameLength);
      // Brackets are added unless the name already ends with an argument list. A virtual method
      // also shows its table slot, as in run() = 2.
      if (text.empty() || text.back() != ')') text += "()";
      if (me.access & 0x04) text += " = " + std::to_string(static_cast<int>(me.vtableSlot));
      Text(text);
    }
  }
  if (parens) Punct(")");
  // Cut short: the cursor goes to the last line the structure takes.
  if ((cut || stop) && lastLine > C().line) WIN_GoTo(C().column, lastLine);
  // Indent and string slice go back to the state of the outer structure, whose next members still
  // use them.
  g_state.indentColumn = savedIndent;
  g_slice = savedSlice;
  return C().line != startLine || C().column != startColumn;
}

// Prints a value without name or type. It resets the prefix and the tracking column but uses
// exprFirstLine, nestingOffset and indentColumn as they stand, so these must fit the current line.
void VAR_PrintValue(HllValue* value, std::int32_t offset, VarDisplayFlags flags) {
  g_state.pendingPrefix.clear();
  g_state.trackColumn = 0;
  VAR_FormatValue(value, offset, VAR_CurrentFormat.open, VAR_CurrentFormat.recursive, flags);
}

namespace {
const char* StorageWord(const HllValue* v) {
  switch (v->kind) {
    // Located through a frame: at an offset from a register of the frame.
    case HllValueKind::TargetMemory: return v->registerNumber >= 0 ? "auto " : "static ";
    case HllValueKind::Register: return "register ";
    case HllValueKind::HostMemory: return "internal ";
    default: return "";
  }
}

// Takes the cursor column at the end of an expression, and only if that line is visible; skipped
// values must not widen the window's range.
void UpdateMaxColumn() {
  if (C().line >= C().firstLine && C().line <= C().lastLine)
    g_state.maxColumnReached = std::max(g_state.maxColumnReached, C().column);
}
}  // namespace

// Prints a whole expression: type, location, name and value. The state is reset first, as line
// indexes, tracking columns and nesting bits all count from the start of this line.
void VAR_FormatExprLine(const char* text, HllValue* value, int nameWidth) {
  const VarFormat& f = VAR_CurrentFormat;
  g_state.exprFirstLine = C().line;
  g_state.pendingPrefix.clear();
  g_state.trackColumn = 0;
  g_state.nestingOffset = VAR_LineNestingOffset();
  // Reserves the two columns where the tree cells and markers go. The indent is taken after this
  // move, so that indent - 2 is their place.
  if (f.tree && f.open >= 0) WIN_GoTo(C().column + 2, C().line);
  g_state.indentColumn = C().column;
  if (f.type && value) {
    std::string t = "(";
    t += StorageWord(value);
    t += TypeName(value->type);
    t += ") ";
    TextAttr(t, g_state.attributes->word[8] | g_state.nestingOffset);
  }
  if (f.location && value) {
    WIN_SetAttribute(g_state.attributes->word[0] | g_state.nestingOffset);
    VAR_PrintValueLocation(value);
  }
  const int start = C().column;
  TextAttr(text ? text : "", BaseAttr());
  if (value && value->entryValue) TextAttr(kVarEntryValueMark, BaseAttr());
  // Pads the name to the common width, so that the values of several expressions start in the same
  // column.
  if (f.fixed && nameWidth > 0 && C().column < start + nameWidth) WIN_GoTo(start + nameWidth, C().line);
  TextAttr(CopyMode() ? " " : " = ", BaseAttr());
  if (value) {
    VarDisplayFlags flags = value->displayFlags;
    // Base classes are shown only with this option or for an object resolved to its most-derived
    // type; the flag is handed down from here.
    if (f.inherited) flags |= kVarShowBases;
    VAR_FormatValue(value, 0, f.open, f.recursive, flags);
  }
  UpdateMaxColumn();
}

// ---- Width estimation -----------------------------------------------------------------------------------

namespace {
int Measure(const TypeRecord* type, int open, int recursive, VarDisplayFlags flags, int depth);

// An open structure is as wide as its widest member, a closed one as wide as all together plus 2
// for the brackets. Closed, with integers ab and c of 11 columns: 2 + (2 + 5 + 11) + (2 + 4 + 11)
// = 37.
int MeasureMembersOf(const TypeRecord* t, int open, int recursive, VarDisplayFlags flags, int depth) {
  const VarFormat& f = VAR_CurrentFormat;
  int widest = 0, line = 2;
  const auto* members = static_cast<const TypeMember*>(t->first);
  const std::uint32_t bases = BaseCount(t);
  for (std::uint32_t i = bases; members && i < t->count; ++i) {
    const TypeMember& m = members[i];
    if (!MemberShown(m)) continue;
    int w = 2;
    if (f.name) w += m.nameLength + 3 + static_cast<int>(g_state.pendingPrefix.size());
    if (f.location) w += 15;
    if (f.type) {
      const TypeRecord* mt = Plain(m.type);
      w += mt ? mt->nameLength + 2 : 8;
      if (m.bitSize) w += 5;
    }
    // Four columns for the word SELF, which also keeps the estimate from descending into the type
    // again.
    w += EmbedsType(m.type, t, 0) ? 4 : Measure(m.type, open - 1, recursive, flags, depth + 1);
    if (open > 0) {
      widest = std::max(widest, w);
    } else {
      line += w;
    }
  }
  return std::max(widest, line);
}

int Measure(const TypeRecord* type, int open, int recursive, VarDisplayFlags flags, int depth) {
  const TypeRecord* t = Plain(type);
  if (!t || depth > kDepthMax) return 0;
  const VarFormat& f = VAR_CurrentFormat;
  const int size = static_cast<int>(t->size);
  const int saved = VAR_WidthEstimate;
  // The VAR_Add calls gather in this one global, so it is saved and cleared for each nested type
  // and put back at the end. Without that the width of an element would be added to its array
  // twice.
  VAR_WidthEstimate = 0;
  switch (t->kind) {
    case kStruct:
    case kUnion:
      VAR_AddWidth(MeasureMembersOf(t, open, recursive, flags, depth));
      break;
    case kArray:
    case kSlice:
    case kPacked: {
      ArrayShape s;
      if (!ShapeOf(t, s)) break;
      if (StringElement(s.element, flags, 0)) {
        const int w = VAR_FixedColumnWidth();
        VAR_AddWidth(w > 0 ? w : -1);
        break;
      }
      // At most 64 elements go into the estimate, which keeps the width of a large closed array
      // within reason. An unbounded or empty array gives 0.
      const std::int64_t count = std::min<std::int64_t>(std::max<std::int64_t>(s.upper - s.first + 1, 0), 64);
      const int each = Measure(s.element, open - 1, recursive, flags, depth + 1) + 2 + (f.index ? 8 : 0);
      // Ten integers of 11 columns without indexes need 10 * 13 + 2 = 132 on one line, or 13 with
      // an element per line.
      VAR_AddWidth(open > 0 ? each : static_cast<int>(count * each) + 2);
      break;
    }
    case kPointer: {
      VAR_AddTypeWidth(size);
      if (f.symbol) VAR_AddWidth(30);
      if (f.dump) VAR_AddWidth(3 * size + 4);
      if (f.pdump) {
        VAR_AddWidth(53);
        break;
      }
      const TypeRecord* target = Plain(static_cast<const TypeRecord*>(t->first));
      if (target && target->size <= 2 && (f.string || f.wideString)) {
        VAR_AddWidth(4);
        VAR_AddWidth(-1);
      } else if (recursive >= 1 && target && target->kind != kFunction) {
        VAR_AddWidth(4);
        // Follows pointers only while recursion is left, with one level less each time, as the
        // printer does.
        VAR_AddWidth(Measure(target, open, recursive - 1, flags, depth + 1));
      }
      break;
    }
    case kReal:
      VAR_AddWidth(3 * size + 5);
      if (f.dump) VAR_AddWidth(3 * size + 4);
      break;
    default: {
      // The number forms, each after a form separator.
      int forms = 0;
      // Adds the width of one form and counts it, so that the separators can be added at the end.
      auto form = [&](int n) {
        VAR_AddWidth(n);
        ++forms;
      };
      if (t->kind == kEnum) form(16);
      if (f.plainRadix || f.decimal) form(size > 4 ? 21 : 11);
      if (f.hex) {
        VAR_AddTypeWidth(size);
        ++forms;
      }
      if (f.ascii && size <= 4) form(size + 2);
      // Two columns for 0y and nine for each byte, eight digits and a dot: 20 for two bytes.
      if (f.binary && size <= 4) form(9 * size + 2);
      if (f.scaled && (flags & kVarScaled)) form(3 * size + 24);
      if (f.dump) form(3 * size + 4);
      // The separators stand between the forms: three forms need two, thus 6 columns.
      if (forms > 1) VAR_AddWidth(3 * (forms - 1));
      break;
    }
  }
  const int result = VAR_WidthEstimate;
  VAR_WidthEstimate = saved;
  return result;
}
}  // namespace

int VAR_MeasureValue(const TypeRecord* type, int open, int recursive, VarDisplayFlags flags) {
  return Measure(type, open, recursive, flags, 0);
}

int VAR_MeasureMembers(const TypeRecord* type, int open, int recursive, VarDisplayFlags flags) {
  const TypeRecord* t = Plain(type);
  return t ? MeasureMembersOf(t, open, recursive, flags, 0) : 0;
}
