// Type descriptions, the Var.TYPE window and the Var.INFO window.
#include "views/vartype.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/host/state.h"
#include "emu/emustep.h"
#include "hll/demangle.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symdemangle.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symwin.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "views/varunwind.h"
#include "views/vargroup.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Writes types as text and shows that text in two windows. Describe chooses by type kind and
// recurses through member lists, with one shared depth counter against endless nesting and one
// shared mark for the widest column; the current display format decides how much is written. The
// window command parses the expressions, measures them by writing into a scratch buffer and then
// defines the window, whose draw handler evaluates again on each pass. Code that changes the
// current format puts the old one back. The installer at the end registers the commands and lends
// the descriptions to the symbol windows.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Values of TypeRecord::kind as Describe tells them apart. A kind without a case there is written
// as its number followed by "?".
constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStruct = 6, kUnion = 7, kReal = 8,
                       kEnum = 9, kNamespace = 10, kFunction = 11, kTypedef = 12, kVoid = 13, kRange = 14,
                       kUndefined = 15, kFile = 16, kSet = 17, kCharacter = 18, kBoolean = 19, kBased = 20,
                       kExtract = 21, kMemberPointer = 25, kMethodPointer = 26, kPackedArray = 27, kModifier = 28,
                       kStringConstant = 29, kBitField = 30, kSpecification = 31, kSymbolBitField = 64;

// Member flags.
constexpr std::uint8_t kProtected = 0x01, kPrivate = 0x02, kVirtual = 0x04, kStatic = 0x08, kHidden = 0x10,
                       kExtraIndex = 0x40;
// The access bits that form a label group: protected, private and hidden. Virtual and static do
// not start a new group, so access 0x0A (private and static) gives group 0x02.
constexpr int kAccessGroupMask = 0x13;
// The mask cannot produce -1, so the first item after this value gets its label.
constexpr int kGroupNone = -1;

// Nested descriptions stop here (a malformed database may nest without end).
constexpr int kDepthMax = 24;
// The length of "protected: ", the longest plain label. Label pads "private: " (9) with two blanks
// and "public: " (8) with three to reach it.
constexpr int kLabelColumns = 11;
// The offset bias of pointers to data members (the database's setting
// stays at its start value).
constexpr std::int32_t kMemberPointerBias = 1;
constexpr int kTypeLineLimit = 20000;

// Window type numbers of the two windows.
constexpr int kTypeWindowType = 17, kInfoWindowType = 22;

// Indexed by the count field of a real type, so the order is fixed and repeated names must stay in
// place. Entry 0 also serves numbers beyond the table: 2 gives "ieee-double", 38 gives "unknown".
const char* const kFloatFormats[] = {
    "unknown",      "ieee",       "ieee-double",       "mffp",        "ieee-ext",   "ieee-rev",
    "dsp-16",       "ieee-swapped", "ieee-double-swapped", "pdp11",     "pdp11-double", "dsp-16-fix",
    "dsp-32-fix",   "ieee-ext-10", "m56-dsp",          "fract-24",    "fract-48",   "ieee-double-toggle",
    "fract-16",     "fract-32",   "m560-dsp",          "m561-dsp",    "rtosuh",     "rtosuh-double",
    "dsp16-c",      "fract-16",   "fract-32",          "laccum",      "fract-64",   "micro",
    "fract-32+8",   "fract-8",    "ufract-8",          "ufract-16",   "ufract-24",  "ufract-32",
    "ufract-48",    "ufract-64",
};
constexpr std::uint32_t kFloatFormatCount = sizeof kFloatFormats / sizeof kFloatFormats[0];

std::uint32_t BaseAttribute() { return VAR_WindowAttributes.word[0]; }

// The widest column noted since the last reset. It is shared by all descriptions, so whoever
// measures resets it first and reads it before another description starts.
int g_widest = 0;
// The nesting of the description being written; DescribeNested raises and lowers it around each
// level.
int g_depth = 0;

// Reads the cursor, so it must run before the cursor leaves a line; otherwise the width of that
// line is lost.
void NoteWidest() { g_widest = std::max(g_widest, WIN_Cursor().column); }

const VarFormatOptions& Format() { return VAR_CurrentFormat; }

// The decimal option wins when both are set.
bool HexNumbers() { return Format().hex && !Format().decimal; }

// In hexadecimal a negative number appears as its 32-bit pattern: -1 becomes FFFFFFFF after the
// prefix.
void PrintSigned(std::int32_t v) {
  if (HexNumbers())
    WIN_PrintHexPrefixed(static_cast<std::uint32_t>(v));
  else
    WIN_PrintSignedDec(v);
}

void PrintUnsigned(std::uint32_t v) {
  if (HexNumbers())
    WIN_PrintHexPrefixed(v);
  else
    WIN_PrintDec(v);
}

// Type sizes are in bytes: a size of 4 is written as 32.
void PrintBits(const TypeRecord* t) { PrintSigned(static_cast<std::int32_t>(t->size * 8)); }

void PrintName(const TypeRecord* t) {
  if (t)
    SYM_PrintTypeName(t);
  else
    WIN_PutString("unknown");
}

// Names in the records come with a length, so they are written by length and not up to a
// terminator. A null or empty name writes nothing.
void PrintText(const char* text, std::uint16_t length) {
  if (text && length) WIN_PutText(text, length);
}

void PutCell(char c) { WIN_PutCell(BaseAttribute() | static_cast<std::uint8_t>(c)); }

// Valid just for kinds whose first field points to another type, such as pointers, functions,
// files, sets and bit fields. For structures, enumerations, arrays and strings the same field
// leads to other data, so check the kind before calling.
TypeRecord* Target(const TypeRecord* t) { return static_cast<TypeRecord*>(t->first); }

// ---- Lists --------------------------------------------------------------------------------------------

// The comma-separated list of a member list or an enumeration: separators,
// line breaks and the stop at the column limit.
class ItemList {
 public:
  // Remembers where the cursor stands, and later lines are aligned to that column. Create the list
  // after the opening text has been written and directly before the first item.
  ItemList(int limit, int levels)
      : limit_(limit), levels_(levels), column_(WIN_Cursor().column), firstLine_(WIN_Cursor().line) {}

  // Before an item: false when the list stops here.
  bool Next() {
    // On a single line the limit is tested before an item and not within it, so the last item may
    // run past it. With a limit of 80, an item starting at column 78 is written in full, and the
    // next one ends the list. With levels of 1 or more the list breaks lines and does not stop
    // here.
    if (levels_ <= 0 && WIN_Cursor().column > limit_) {
      stopped_ = true;
      return false;
    }
    if (!first_) {
      WIN_PutString(", ");
      if (levels_ >= 1) {
        // The separator is still on the old line, so the width is noted before the cursor moves
        // down.
        NoteWidest();
        WIN_ClearToEol(BaseAttribute() | ' ');
        WIN_GoTo(0, WIN_Cursor().line + 1);
        // The line is read again after the first move and is already the new one; this call sets
        // the column alone.
        WIN_GoTo(column_, WIN_Cursor().line);
      }
    }
    first_ = false;
    return true;
  }
  bool stopped() const { return stopped_; }
  bool breaking() const { return levels_ >= 1; }
  bool afterFirstLine() const { return WIN_Cursor().line != firstLine_; }

  // The access label of a data member or method when its group differs
  // from the previous item's.
  void Label(int group) {
    // Prints nothing while the group stays the same, so a run of private members carries one label
    // at its start.
    if (group == group_) return;
    group_ = group;
    const bool priv = group & kPrivate;
    const bool prot = !priv && (group & kProtected);
    // On later lines the label is written into the columns left of the items, padded so that names
    // still line up. On the first line no room was left for it, so it is written in place and
    // pushes the item to the right.
    if (breaking() && afterFirstLine()) {
      WIN_GoTo(std::max(WIN_Cursor().column - kLabelColumns, 0), WIN_Cursor().line);
      if (priv) WIN_PutString("  ");
      if (!priv && !prot) WIN_PutString("   ");
    }
    WIN_PutString(priv ? "private: " : prot ? "protected: " : "public: ");
    if (group & kHidden) {
      // Steps back over ": " to join the texts: "private: " becomes "private/hidden: ". The item
      // after it starts seven columns further right.
      WIN_GoTo(std::max(WIN_Cursor().column - 2, 0), WIN_Cursor().line);
      WIN_PutString("/hidden: ");
    }
  }
  // Sets the group without writing a label, so members of that group are listed unlabelled until
  // the group changes.
  void StartGroup(int group) { group_ = group; }

 private:
  int limit_;
  int levels_;
  int column_;
  int firstLine_;
  bool first_ = true;
  bool stopped_ = false;
  int group_ = kGroupNone;
};

void Describe(const TypeRecord* type, int limit, int levels);

// A nested description, one level less.
void DescribeNested(const TypeRecord* type, int limit, int levels) {
  // Bounds cycles that run through several types; a null type writes nothing.
  if (!type || g_depth >= kDepthMax) return;
  ++g_depth;
  // With levels 2, the outer list and the one inside it can break lines at 2 and 1, and the next
  // one stays on a single line at 0, where the column limit applies.
  Describe(type, limit, std::max(levels - 1, 0));
  --g_depth;
}

const char* MemberNameOf(const TypeMember* members, std::uint32_t count, std::uint32_t index) {
  if (index >= count) return nullptr;
  return members[index].name;
}

// Member numbers come from the database and may lie outside the list, which then reads "unknown".
// With zeroUnknown, number 0 is treated as no member at all.
void PrintMemberName(const TypeMember* members, std::uint32_t count, std::uint32_t index, bool zeroUnknown) {
  if (index >= count || (zeroUnknown && index == 0) || !MemberNameOf(members, count, index)) {
    WIN_PutString("unknown");
    return;
  }
  PrintText(members[index].name, members[index].nameLength);
}

// For a virtual base, bitPosition is no offset but two member numbers: 0x00050002 names member 2
// as vptr and member 5 as vovh. For other bases it is a bit offset, so 64 is shown as 8.
void BaseEntry(const TypeMember* members, std::uint32_t count, const TypeMember& m, int limit, int levels) {
  const VarFormatOptions& f = Format();
  if (f.location) {
    WIN_PutString("[");
    if (m.access & kVirtual) {
      WIN_PutString("vptr:");
      PrintMemberName(members, count, m.bitPosition & 0xFFFF, false);
      if (m.access & kExtraIndex) {
        WIN_PutString("[");
        PrintSigned(static_cast<std::uint8_t>(m.bitSize));
        WIN_PutString("]");
      }
      WIN_PutString(",vovh:");
      PrintMemberName(members, count, m.bitPosition >> 16, true);
    } else {
      PrintSigned(static_cast<std::int32_t>(m.bitPosition) / 8);
    }
    WIN_PutString("] ");
  }
  WIN_PutString(m.access & kPrivate ? "private " : "public ");
  if (m.access & kVirtual) WIN_PutString("virtual ");
  PrintName(m.type);
  WIN_PutString("::");
  if (f.recursive && m.type) DescribeNested(m.type, limit, levels);
}

void DataMember(const TypeRecord* aggregate, const TypeMember& m, ItemList& list, int limit, int levels) {
  const VarFormatOptions& f = Format();
  const bool isStatic = m.access & kStatic;
  list.Label(m.access & kAccessGroupMask);
  // The sign and bit 6 of bitSize carry the bit order, the low six bits the width. A value of 69
  // (0x45) means five bits counted from the other end; -5 means five bits in normal order.
  const int signedSize = m.bitSize;
  const int absolute = std::abs(signedSize);
  const int width = absolute & 0x3F;
  const bool reversed = signedSize >= 0 && (absolute & 0x40);
  if (f.location) {
    WIN_PutString("[");
    if (isStatic) {
      // A member declared only carries its qualified name, a defined one
      // its variable.
      if (m.access & kMemberDeclaredOnly) {
        // For a member declared only, a positive bitSize is the length of the qualified name;
        // otherwise the length is searched for, up to the display limit.
        if (m.qualifiedName)
          WIN_PutText(m.qualifiedName, m.bitSize > 0 ? m.bitSize
                                                     : static_cast<int>(strnlen(m.qualifiedName, kSymDisplayNameMax)));
      } else if (m.staticVariable) {
        PrintText(m.staticVariable->name, m.staticVariable->nameLength);
      }
    } else {
      PrintSigned(static_cast<std::int32_t>(m.bitPosition / 8));
      // The bit number is added for bit fields and for positions off a byte boundary: position 35
      // reads "4.3", or "4.4" with reversed order. An ordinary member at position 32 reads "4".
      if ((m.bitPosition & 7) != 0 || width != 0) {
        WIN_PutString(".");
        const int bit = static_cast<int>(m.bitPosition & 7);
        PrintSigned(reversed ? 7 - bit : bit);
      }
    }
    WIN_PutString("] ");
  }
  if (isStatic) WIN_PutString("static ");
  PrintName(m.type);
  WIN_PutString(" ");
  if (m.nameLength)
    PrintText(m.name, m.nameLength);
  else
    WIN_PutString("(untagged)");
  // A member of the type being described, such as a static instance of its own class, ends here;
  // describing it again would repeat the same list inside itself.
  if (m.type == aggregate) return;
  // Static members are left out because bitSize can hold a name length for them.
  if (!isStatic && width != 0) {
    WIN_PutString(":");
    PrintSigned(width);
  }
  // Descends into any member type, but pointers end the descent: Describe writes the name of their
  // target and does not follow it.
  if (f.recursive && m.type) DescribeNested(m.type, limit, levels);
}

// Tells whether a method name already carries its parameter list, so that "()" is added to bare
// names alone.
bool EndsWithParen(const char* text, std::uint16_t length) { return length > 0 && text[length - 1] == ')'; }

void Method(const TypeRecord* type, const MethodEntry& me, ItemList& list) {
  const VarFormatOptions& f = Format();
  // Just the private and protected bits are taken, so a method does not open a hidden group.
  list.Label(me.access & 0x03);
  const bool isVirtual = me.access & kVirtual;
  if (f.location) {
    WIN_PutString("[");
    // The slot is read as a signed 16-bit number. A method that is not virtual keeps the empty
    // brackets.
    if (isVirtual) PrintSigned(static_cast<std::int16_t>(me.vtableSlot));
    WIN_PutString("] ");
  }
  if (me.access & kStatic) WIN_PutString("static ");
  if (isVirtual) WIN_PutString("virtual ");
  const TypeRecord* function = me.type;
  // The kind is checked first, since first is a return type in function records; without one the
  // result reads "unknown".
  const TypeRecord* result = function && function->kind == kFunction ? Target(function) : nullptr;
  PrintName(result);
  WIN_PutString(" ");
  PrintText(me.name, me.nameLength);
  if (!EndsWithParen(me.name, me.nameLength)) WIN_PutString("()");
  if (!f.type) return;
  WIN_PutString(" (");
  // The lengths are compared before the bytes, so memcmp stays within both names. An empty linkage
  // name counts as equal and gives the form "Type::name".
  const bool same = me.linkageNameLength == 0 ||
                    (me.linkageNameLength == me.nameLength && std::memcmp(me.linkageName, me.name, me.nameLength) == 0);
  if (same) {
    PrintName(type);
    WIN_PutString("::");
    PrintText(me.name, me.nameLength);
  } else {
    PrintText(me.linkageName, me.linkageNameLength);
    if (SYM_DemanglingOn()) {
      // The demangler takes a terminated string, while the linkage name is stored with a length,
      // hence the copy.
      const std::string link(me.linkageName, me.linkageNameLength);
      if (const char* text = HLL_DemangleSymbol(link.c_str(), 1)) {
        WIN_PutString(",");
        WIN_PutString(text);
      }
    }
  }
  WIN_PutString(")");
}

void MemberList(const TypeRecord* type, int limit, int levels) {
  const VarFormatOptions& f = Format();
  const bool isClass = type->kind == kStruct && (type->flags & kTypeFlagClassHeader);
  WIN_PutString(type->kind == kUnion ? " union" : isClass ? " class" : " struct");
  if (!VAR_DataCopyMode) PutCell('(');
  // Completion comes before size, first and count are read below; values loaded sooner could be
  // those of the unfinished record.
  if (type->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(type));
  if (f.type) {
    PrintSigned(static_cast<std::int32_t>(type->size));
    WIN_PutString(" bytes, ");
  }
  const auto* members = static_cast<const TypeMember*>(type->first);
  const std::uint32_t count = members ? type->count : 0;
  const ClassHeader* header = isClass && members ? SYM_ClassHeaderOf(const_cast<TypeMember*>(members)) : nullptr;
  // Base classes occupy the first entries of the member list, so with two bases and five entries,
  // 0 and 1 are bases and 2 to 4 are data members. The minimum keeps a base count from the
  // database within the list.
  const std::uint32_t bases = header ? std::min<std::uint32_t>(header->baseCount, count) : 0;
  ItemList list(limit, levels);
  // A structure or union starts in the public group, a class in none.
  list.StartGroup(isClass ? kGroupNone : 0);
  for (std::uint32_t i = 0; i < bases; ++i) {
    if (!list.Next()) break;
    BaseEntry(members, count, members[i], limit, levels);
  }
  for (std::uint32_t i = bases; i < count && !list.stopped(); ++i) {
    const TypeMember& m = members[i];
    // Skipped before list.Next(), which would otherwise write a separator for an item that does
    // not appear.
    if ((m.access & kHidden) && !f.hidden) continue;
    if (!list.Next()) break;
    DataMember(type, m, list, limit, levels);
  }
  if (header && header->methodCount && header->methods && !list.stopped()) {
    // The table pointer may belong to another class. Without one the type itself is taken, and the
    // member number is checked against whichever list was chosen.
    const TypeRecord* holder = header->vptrClass ? header->vptrClass : type;
    if (f.type && holder->kind == kStruct && holder->first && header->vptrIndex < holder->count) {
      if (list.Next()) {
        const auto* hm = static_cast<const TypeMember*>(holder->first);
        WIN_PutString("(vfptr = ");
        PrintName(holder);
        WIN_PutString("::");
        PrintText(hm[header->vptrIndex].name, hm[header->vptrIndex].nameLength);
        WIN_PutString(")");
      }
    }
    for (std::uint32_t i = 0; i < header->methodCount && !list.stopped(); ++i) {
      if (!list.Next()) break;
      Method(type, header->methods[i], list);
    }
  }
  PutCell(')');
}

// The signedness of the enumeration decides how its values are read: 0xFFFFFFFF is 4294967295 when
// unsigned and -1 when signed.
void Enumeration(const TypeRecord* type, int limit, int levels) {
  const VarFormatOptions& f = Format();
  const bool isUnsigned = SYM_EnumIsUnsigned(type);
  WIN_PutString(" enum(");
  if (f.type) {
    PrintBits(type);
    WIN_PutString(" bits, ");
    WIN_PutString(isUnsigned ? "unsigned, " : "signed, ");
  }
  const auto* e = static_cast<const TypeEnumerator*>(type->first);
  const std::uint32_t count = e ? SYM_EnumeratorCount(type) : 0;
  ItemList list(limit, levels);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!list.Next()) break;
    PrintText(e[i].name, e[i].nameLength);
    WIN_PutString(" = ");
    if (isUnsigned)
      PrintUnsigned(e[i].value);
    else
      PrintSigned(static_cast<std::int32_t>(e[i].value));
  }
  PutCell(')');
}

// For integers the count field holds a storage variant; values without a text here add nothing.
void Representation(const TypeRecord* t) {
  switch (t->count) {
    case 1: WIN_PutString(",swapped"); break;
    case 2: WIN_PutString(",40bit"); break;
    case 3: WIN_PutString(",24bit"); break;
    default: break;
  }
}

// The same words read two ways: 0xFFFFFFFF and 5 are written as "-1..5" when signed.
void Bounds(std::uint32_t low, std::uint32_t high, bool isUnsigned) {
  if (isUnsigned) {
    PrintUnsigned(low);
    WIN_PutString("..");
    PrintUnsigned(high);
  } else {
    PrintSigned(static_cast<std::int32_t>(low));
    WIN_PutString("..");
    PrintSigned(static_cast<std::int32_t>(high));
  }
}

void Describe(const TypeRecord* t, int limit, int levels) {
  // Kinds in the first switch are written with or without the type option. The named kinds in the
  // second need it and otherwise leave the line as it is.
  const bool details = Format().type;
  switch (t->kind) {
    case 0: WIN_PutString(" unknown"); return;
    case kStruct:
    case kUnion: MemberList(t, limit, levels); return;
    case kEnum: Enumeration(t, limit, levels); return;
    case kNamespace: WIN_PutString(" (namespace)"); return;
    case kTypedef: WIN_PutString(" typedef"); return;
    case kVoid: WIN_PutString(" void"); return;
    case kUndefined: WIN_PutString(" undefined"); return;
    case kModifier: WIN_PutString(" modifier"); return;
    case kSpecification: WIN_PutString(" specification"); return;
    case kSymbolBitField: WIN_PutString(" bitfield"); return;
    default: break;
  }
  const auto simple = [&](const char* head) {
    if (!details) return;
    WIN_PutString(head);
  };
  switch (t->kind) {
    case kPointer:
      if (!details) return;
      simple(" (pointer to ");
      PrintName(Target(t));
      WIN_PutString(", ");
      PrintBits(t);
      WIN_PutString(" bits)");
      return;
    case kSigned:
    case kUnsigned:
      if (!details) return;
      WIN_PutString(t->kind == kSigned ? " (signed " : " (unsigned ");
      PrintBits(t);
      WIN_PutString(" bits");
      Representation(t);
      WIN_PutString(")");
      return;
    case kArray: {
      if (!details) return;
      const auto* d = static_cast<const TypeDimension*>(t->first);
      WIN_PutString(" (array of ");
      PrintName(d ? d->element : nullptr);
      WIN_PutString(", ");
      PrintSigned(static_cast<std::int32_t>(t->size));
      WIN_PutString(" bytes, ");
      // The count field packs two optional byte numbers, each stored plus one so that 0 means
      // absent. A count of 0x00050300 gives "offset 2" and "size at 4".
      const std::uint32_t offset = (t->count >> 8) & 0xFF;
      const std::uint32_t sizeAt = (t->count >> 16) & 0xFF;
      if (offset) {
        WIN_PutString("offset ");
        PrintSigned(static_cast<std::int32_t>(offset - 1));
        WIN_PutString(", ");
      }
      if (sizeAt) {
        WIN_PutString("size at ");
        PrintSigned(static_cast<std::int32_t>(sizeAt - 1));
        WIN_PutString(", ");
      }
      if (d) Bounds(d->lower, d->upper, false);
      WIN_PutString(")");
      return;
    }
    case kPackedArray: {
      if (!details) return;
      const auto* d = static_cast<const BitArrayDimension*>(t->first);
      WIN_PutString(" (packed array of ");
      PrintName(d ? d->element : nullptr);
      WIN_PutString(", ");
      PrintSigned(d ? static_cast<std::int32_t>(d->bitWidth) : 0);
      WIN_PutString(" bits, ");
      PrintSigned(static_cast<std::int32_t>(t->size));
      WIN_PutString(" bytes, ");
      if (d) Bounds(d->lower, d->upper, false);
      WIN_PutString(")");
      return;
    }
    case kReal: {
      if (!details) return;
      WIN_PutString(" (real ");
      PrintBits(t);
      WIN_PutString(" bits,");
      // Numbers beyond the table fall back to entry 0, so a damaged record cannot index past its
      // end.
      WIN_PutString(kFloatFormats[t->count < kFloatFormatCount ? t->count : 0]);
      WIN_PutString(")");
      return;
    }
    case kFunction:
      if (!details) return;
      WIN_PutString(" (function returns ");
      PrintName(Target(t));
      WIN_PutString(")");
      return;
    case kRange: {
      if (!details) return;
      const auto* b = static_cast<const TypeBounds*>(t->first);
      const TypeRecord* base = b ? b->indexType : nullptr;
      WIN_PutString(" (range of ");
      PrintName(base);
      WIN_PutString(", ");
      // Signedness comes from the type the range is built on; if that is not known, the bounds are
      // read as signed.
      if (b) Bounds(b->lower, b->upper, base && base->kind == kUnsigned);
      WIN_PutString(", ");
      PrintBits(t);
      WIN_PutString(" bits)");
      return;
    }
    case kFile:
    case kSet:
      if (!details) return;
      WIN_PutString(t->kind == kFile ? " (file of " : " (set of ");
      PrintName(Target(t));
      WIN_PutString(", ");
      PrintBits(t);
      WIN_PutString(" bits)");
      return;
    case kCharacter:
    case kBoolean:
      if (!details) return;
      WIN_PutString(t->kind == kCharacter ? " (character " : " (boolean ");
      PrintBits(t);
      WIN_PutString(" bits)");
      return;
    case kBased:
      if (!details) return;
      WIN_PutString(" (based ");
      PrintName(Target(t));
      WIN_PutString(", ");
      // The top bit marks that a base is given. Shifting left and back drops it and spreads the
      // next bit as the sign: 0x80000010 gives 16, and 0xFFFFFFFC gives -4.
      if (static_cast<std::int32_t>(t->count) < 0) {
        WIN_PutString("at ");
        // The base without its marker bit, as a 31-bit signed number.
        PrintSigned(static_cast<std::int32_t>(t->count << 1) >> 1);
        WIN_PutString(", ");
      }
      PrintBits(t);
      WIN_PutString(" bits)");
      return;
    case kExtract: {
      if (!details) return;
      const auto* s = static_cast<const HllSliceInfo*>(t->first);
      WIN_PutString(" (array extract ");
      if (s) Bounds(static_cast<std::uint32_t>(s->first), static_cast<std::uint32_t>(s->last), false);
      WIN_PutString(")");
      return;
    }
    case kMemberPointer:
      if (!details) return;
      WIN_PutString(" (pointer to member ");
      if (t->flags & 0x08) {
        WIN_PutString("+");
        PrintSigned(kMemberPointerBias);
        WIN_PutString(" ");
      }
      if (t->flags & 0x10) WIN_PutString("VIRTUAL ");
      PrintBits(t);
      WIN_PutString(" bits)");
      return;
    case kMethodPointer: {
      if (!details) return;
      WIN_PutString(" (pointer to method ");
      switch (t->flags & 0x78) {
        case 0x00: WIN_PutString("GNU/MRI "); break;
        case 0x08: WIN_PutString("SIMPLE "); break;
        case 0x10: WIN_PutString("VIRTUAL "); break;
        case 0x18: WIN_PutString("VIRTUAL2 "); break;
        default: break;
      }
      PrintBits(t);
      WIN_PutString(" bits)");
      return;
    }
    case kStringConstant: {
      if (!details) return;
      WIN_PutString(" (string \"");
      const auto* text = static_cast<const char*>(t->first);
      // Stops at a terminator or at the recorded size, whichever comes first; a size of 0 falls
      // back to 4096 characters.
      if (text) WIN_PutText(text, static_cast<int>(strnlen(text, t->size ? t->size : 4096)));
      WIN_PutString("\")");
      return;
    }
    case kBitField: {
      if (!details) return;
      // The low byte is the first bit, the next byte the number of bits: 0x0304 gives three bits,
      // "4..6".
      const int low = static_cast<int>(t->count & 0xFF);
      const int bits = static_cast<int>((t->count >> 8) & 0xFF);
      WIN_PutString(" (bit ");
      PrintSigned(bits);
      WIN_PutString(" bits, ");
      PrintSigned(low);
      WIN_PutString("..");
      PrintSigned(low + bits - 1);
      WIN_PutString(" of ");
      PrintName(Target(t));
      WIN_PutString(")");
      return;
    }
    // Writes the raw number even without the type option, so an unknown kind shows up in the text.
    default:
      PrintSigned(t->kind);
      WIN_PutString("?");
      return;
  }
}

}  // namespace

// ---- Descriptions --------------------------------------------------------------------------------------

void VAR_DescribeType(const TypeRecord* type, int columnLimit, int levels) {
  // Counts what the caller has already written on this line; the call at the end counts the last
  // line of the description.
  NoteWidest();
  if (type) {
    // Each outermost call starts at depth 0 and puts the old value back, so a description begun
    // during another one has the full depth.
    const int saved = g_depth;
    g_depth = 0;
    Describe(type, columnLimit, std::max(levels, 0));
    g_depth = saved;
  }
  NoteWidest();
}

int VAR_DescribedWidth() { return g_widest; }
void VAR_ResetDescribedWidth() { g_widest = 0; }

// Shared by measuring and drawing, so both produce the same lines. An entry without a result reads
// "unknown" and gets no description; the format's open value gives the number of levels that break
// lines.
void VAR_PrintTypeLine(const VarExpr& entry) {
  WIN_SetAttribute(BaseAttribute());
  const HllValue* v = entry.result();
  PrintName(v ? v->type : nullptr);
  WIN_PutString(" ");
  WIN_PutString(entry.text());
  VAR_DescribeType(v ? v->type : nullptr, kTypeLineLimit, entry.format.open);
}

// ---- The Var.TYPE and Var.INFO windows -----------------------------------------------------------------

namespace {

// The entries of one window; Var.INFO has one, and the pseudo symbol that
// stands for a value no symbol names.
struct TypeWindow {
  bool info = false;
  std::vector<std::unique_ptr<VarExpr>> exprs;
  // Kept in the record because InfoSymbol returns a pointer to it. Its name is the text of the
  // entry, so the entry has to live at least as long.
  GlobalRecord pseudo;
};

struct TypeWindows {
  std::vector<std::unique_ptr<TypeWindow>> parts;
  VarInfoWriter writer = nullptr;
};
TypeWindows g_windows;
// The writer is a connection made at installation and not the state of a window, so it is carried
// over. Without a writer Var.INFO would have no content to draw.
void WindowsReset() {
  const VarInfoWriter writer = g_windows.writer;
  g_windows = TypeWindows{};
  g_windows.writer = writer;
}
KvnResetRegistration g_windowsReset(WindowsReset);

// Makes the entry's context current for the lifetime of the scope.
class ContextScope {
 public:
  explicit ContextScope(HllContext* context) : saved_(HLL_CurrentContext) { HLL_CurrentContext = context; }
  ~ContextScope() { HLL_CurrentContext = saved_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  HllContext* saved_;
};

// Accepts either draw handler, since both windows keep the same kind of record. Other windows and
// closed ones give null.
TypeWindow* PartOf(WindowRecord& w) {
  if ((w.draw != &VAR_DrawTypeWindow && w.draw != &VAR_DrawInfoWindow) || w.privateSize < sizeof(TypeWindow*) ||
      !w.privateBlock)
    return nullptr;
  return *static_cast<TypeWindow**>(w.Private());
}

// Needed besides destroying the entry: line states and evaluation context are released by calls,
// the latter on whichever context is current.
void ReleaseEntry(VarExpr& e) {
  VAR_FreeFormatLines(e.format);
  ContextScope scope(&e.context);
  HLL_ExprContextFree();
}

void CloseTypeWindow(WindowRecord& w) {
  TypeWindow* part = PartOf(w);
  if (!part) return;
  // The entries are released while the record still exists; the erase below destroys them together
  // with it.
  for (auto& e : part->exprs) ReleaseEntry(*e);
  *static_cast<TypeWindow**>(w.Private()) = nullptr;
  auto& parts = g_windows.parts;
  parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const auto& p) { return p.get() == part; }),
              parts.end());
}

void UpdateTypeWindow(WindowRecord& window) { VAR_UpdateWindow(window); }

// The symbol of the Var.INFO window: the one the text names, else a pseudo
// symbol of the value's place; null after an evaluation error.
const SymbolRecord* InfoSymbol(TypeWindow& part, const VarExpr& e, bool evaluated) {
  if (!evaluated) return nullptr;
  // A text that names a symbol wins over the place of its value, so the pseudo symbol serves
  // expressions such as an element or a dereference.
  if (const SymbolRecord* s = SYM_ResolveSymbolPath(e.text())) return s;
  const HllValue* v = e.result();
  if (!v) return nullptr;
  // Cleared each time, because the two cases below fill different fields and the previous draw may
  // have taken the other one.
  part.pseudo = GlobalRecord{};
  part.pseudo.name = e.text();
  part.pseudo.nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(std::strlen(e.text()), 0xFFFF));
  part.pseudo.type = v->type;
  if (v->kind == HllValueKind::TargetMemory) {
    part.pseudo.kind = 8;
    part.pseudo.flags = 0x41;
    part.pseudo.start = v->address.offset + static_cast<std::uint32_t>(v->offset);
    // The end address is inclusive: four bytes at 0x1000 end at 0x1003. A size of 0 is treated as
    // one byte, which keeps the end from falling below the start.
    part.pseudo.end = part.pseudo.start + static_cast<std::uint32_t>(std::max(v->size, 1)) - 1;
    part.pseudo.access = v->address.access;
    return &part.pseudo;
  }
  // A register has no address range, so its number stands for both start and end.
  if (v->kind == HllValueKind::Register) {
    part.pseudo.kind = 17;
    part.pseudo.flags = 0x11;
    part.pseudo.start = static_cast<std::uint32_t>(v->registerNumber);
    part.pseudo.end = part.pseudo.start;
    return &part.pseudo;
  }
  // Values with no place in target memory or in a register, such as computed ones, have no symbol
  // to show.
  return nullptr;
}

// Items: "%" options and one expression each (the options carry over).
struct TypeItem {
  VarFormat format;
  std::string text;
};

// Stops at the first item that is missing or empty, or after the given number. The current format
// is not reset between items, so options written before one expression also hold for those after
// it.
std::vector<TypeItem> ParseTypeItems(int most) {
  std::vector<TypeItem> items;
  for (int k = 0; k < most; ++k) {
    if (!VAR_ParseFormatOptions(0)) break;
    if (CBF_AtEnd()) break;
    TypeItem item;
    item.format = VAR_CurrentFormat;
    // Each entry builds its own per-line states; those of the current format must not come along.
    item.format.lines.reset();
    char* start = nullptr;
    const std::int32_t length = VAR_ScanVariableArg(&start);
    if (!start || length <= 0) break;
    item.text.assign(start, static_cast<std::size_t>(length));
    items.push_back(std::move(item));
  }
  return items;
}

// Measures one entry by writing its line into a scratch text: its line
// count and the widest column.
void MeasureEntry(VarExpr& e, int& width, bool& evaluated) {
  // Set before anything can fail, so each early return leaves a height of one line and no
  // evaluation.
  evaluated = false;
  e.shownLines = 1;
  VAR_CurrentFormat = e.format;
  // A missing pool marks a context that could not be set up. The width allows for the message the
  // draw handler writes in that case.
  if (!e.context.pool) {
    width = std::max(width, static_cast<int>(std::strlen("FATAL ERROR: out of memory")));
    return;
  }
  ContextScope scope(&e.context);
  constexpr int kScratch = 256;
  char scratch[kScratch] = {};
  const bool ok = HLL_Try([&] {
    HLL_ExprEvalTypeOnly();
    // The text itself is thrown away; what counts is how far the cursor moves. Evaluation comes
    // first, so this redirection starts after it has succeeded.
    WIN_OutputToBuffer(scratch, kScratch - 1);
    VAR_ResetDescribedWidth();
    VAR_PrintTypeLine(e);
    e.shownLines = WIN_Cursor().line + 1;
    width = std::max(width, VAR_DescribedWidth());
  });
  if (!ok) {
    // Drops what a failed evaluation left behind, so that later readers of the result see null.
    e.context.result = nullptr;
    // The four extra columns are for " = ?", which the draw handler puts after the text of a
    // failed entry.
    width = std::max(width, static_cast<int>(std::strlen(e.text())) + 4);
    return;
  }
  evaluated = true;
}

}  // namespace

void VAR_SetInfoWriter(VarInfoWriter writer) { g_windows.writer = writer; }

// Serves both commands: the table row passes 1 for Var.INFO, which takes one expression, while
// Var.TYPE takes up to kVarExprMax.
int VAR_TypeCommand(std::uintptr_t value) {
  const bool info = value == 1;
  VAR_UseDefaultFormat();
  std::vector<TypeItem> items = ParseTypeItems(info ? 1 : kVarExprMax);
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() == kCbfPreview) return 1;

  // MeasureEntry switches the current format to that of each entry, so it is saved here and put
  // back after measuring.
  const VarFormat savedFormat = VAR_CurrentFormat;
  auto part = std::make_unique<TypeWindow>();
  part->info = info;
  int width = 1;
  int height = 0;
  bool lastEvaluated = false;
  for (const TypeItem& item : items) {
    auto e = std::make_unique<VarExpr>();
    e->SetText(item.text);
    e->format = item.format;
    {
      ContextScope scope(&e->context);
      // Removing the pool is the mark for failure: measuring and drawing both test it and show the
      // memory message instead of evaluating.
      if (!HLL_ExprContextInit()) e->context.pool.reset();
    }
    MeasureEntry(*e, width, lastEvaluated);
    height += e->shownLines;
    part->exprs.push_back(std::move(e));
  }
  if (info && !part->exprs.empty()) {
    VarExpr& e = *part->exprs.back();
    const SymbolRecord* symbol = lastEvaluated ? SYM_ResolveSymbolPath(e.text()) : nullptr;
    int infoWidth = 0;
    int infoLines = 0;
    if (symbol && g_windows.writer) {
      constexpr int kScratch = 256;
      char scratch[kScratch] = {};
      WIN_OutputToBuffer(scratch, kScratch - 1);
      // The writer runs once into the scratch buffer to learn its width and line count; the text
      // appears when the window draws.
      g_windows.writer(e.text(), symbol, e.result() ? e.result()->type : nullptr, &infoWidth, &infoLines);
      width = std::max(width, infoWidth);
      height = std::max(height, infoLines);
    } else if (!symbol) {
      width = std::max(width, 23);
      height += 4;
    }
  }
  VAR_CurrentFormat = savedFormat;

  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefLineInput, 0, 1, 0, 0, sizeof(TypeWindow*));
  if (!w) {
    // Destroying the record would not run ReleaseEntry, so each entry is released by hand before
    // the early return.
    for (auto& e : part->exprs) ReleaseEntry(*e);
    return 1;
  }
  // Taken before the move, after which part is null; the object keeps its address in the list.
  TypeWindow* raw = part.get();
  g_windows.parts.push_back(std::move(part));
  *static_cast<TypeWindow**>(w->Private()) = raw;
  // PartOf recognises the window by this handler, so the record can be found from here on.
  w->draw = info ? &VAR_DrawInfoWindow : &VAR_DrawTypeWindow;
  w->close = &CloseTypeWindow;
  w->update = &UpdateTypeWindow;
  w->icon = info ? kInfoWindowType : kTypeWindowType;
  w->contentWidth = width;
  w->contentHeight = height;
  w->requestedWidth = std::max(width, 1);
  w->requestedHeight = std::max(height, 1);
  WIN_Open();
  return 1;
}

int VAR_DrawTypeWindow(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  TypeWindow* part = PartOf(w);
  if (!part) {
    WIN_ClearArea();
    return 1;
  }
  const OutputCursor& c = WIN_Cursor();
  WIN_GoTo(0, 0);
  const VarFormat savedFormat = VAR_CurrentFormat;
  VAR_ResetDescribedWidth();
  int widest = 1;
  int line = 0;
  bool below = false;
  for (auto& ep : part->exprs) {
    VarExpr& e = *ep;
    VAR_CurrentFormat = e.format;
    // Entries beyond the visible area are not evaluated. Their last known height still counts, so
    // the extent of the content stays complete.
    if (line > c.lastLine + 1) {
      below = true;
      line += std::max(e.shownLines, 1);
      continue;
    }
    WIN_SetAttribute(BaseAttribute());
    WIN_GoTo(0, line);
    // Ends with each pass of the loop, so every entry evaluates in its own context and the former
    // one returns in between.
    ContextScope scope(&e.context);
    bool ok = false;
    if (e.context.pool) {
      ok = HLL_Try([&] {
        HLL_ExprEvalTypeOnly();
        VAR_PrintTypeLine(e);
      });
    }
    if (ok) {
      WIN_ClearToEol(BaseAttribute() | ' ');
      e.shownLines = WIN_Cursor().line - line + 1;
    } else {
      // A failed entry takes one line and the loop goes on, so one bad expression does not hide
      // those after it.
      e.context.result = nullptr;
      e.shownLines = 1;
      WIN_SetAttribute(BaseAttribute());
      WIN_GoTo(e.format.tree ? 2 : 0, line);
      if (!e.context.pool) {
        WIN_PutString("FATAL ERROR: out of memory");
      } else {
        WIN_PutString(e.text());
        WIN_PutString(" = ?");
      }
      // The error texts bypass VAR_DescribeType, which notes the width otherwise.
      NoteWidest();
      WIN_ClearToEol(BaseAttribute() | ' ');
    }
    line += e.shownLines;
  }
  widest = std::max(widest, VAR_DescribedWidth());
  VAR_CurrentFormat = savedFormat;
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(0, line);
  WIN_ClearToEnd();
  w.contentHeight = line;
  // The width grows and does not shrink, because entries skipped in this pass were not measured.
  w.contentWidth = std::max(w.contentWidth, widest);
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  return below || line > c.lastLine + 1 ? 2 : 1;
}

int VAR_DrawInfoWindow(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  TypeWindow* part = PartOf(w);
  if (!part || part->exprs.empty()) {
    WIN_ClearArea();
    return 1;
  }
  VarExpr& e = *part->exprs.front();
  const VarFormat savedFormat = VAR_CurrentFormat;
  VAR_CurrentFormat = e.format;
  bool evaluated = false;
  {
    ContextScope scope(&e.context);
    // Evaluates in full and not for the type alone, since InfoSymbol needs the address or register
    // of the value.
    if (e.context.pool) evaluated = HLL_Try([] { HLL_ExprEval(); });
    if (!evaluated) e.context.result = nullptr;
  }
  // Called after the result of a failed evaluation was cleared; the null symbol then tells the
  // writer that there is nothing to describe.
  const SymbolRecord* symbol = InfoSymbol(*part, e, evaluated);
  WIN_GoTo(0, 0);
  int result = 1;
  int width = 0;
  int lines = 0;
  if (g_windows.writer) {
    // The writer's return value becomes the result of the draw handler. Without a writer it stays
    // 1, with no lines.
    result = g_windows.writer(e.text(), symbol, e.result() ? e.result()->type : nullptr, &width, &lines);
  }
  VAR_CurrentFormat = savedFormat;
  WIN_SetAttribute(BaseAttribute());
  // The lines below the content are cleared, not the last line written.
  if (WIN_Cursor().column > 0) {
    // Finishes a partly written line first, so the clearing below starts on the line after it and
    // leaves the text in place.
    WIN_ClearToEol(BaseAttribute() | ' ');
    WIN_GoTo(0, WIN_Cursor().line + 1);
  }
  WIN_ClearToEnd();
  // Keeps the same minimum width that the command uses for an item without a symbol.
  w.contentWidth = std::max(width, 23);
  w.contentHeight = lines;
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  return result;
}

// ---- Start-up -----------------------------------------------------------------------------------------

CommandEntry VAR_TypeCommands[] = {
    {kCmdCommand, "TYPE", nullptr, "  TYPE   ", 0, &VAR_TypeCommand, "emu:v.type"},
    {kCmdCommand, "INFO", nullptr, "  INFO   ", 1, &VAR_TypeCommand, "emu:v.info"},
    kEnd,
};

namespace {
// Var.INFO shows what the symbol information window shows of the item.
int SymbolInfoWriter(const char* text, const SymbolRecord* symbol, const TypeRecord* type, int* width, int* lines) {
  // SYM_WriteInfo reports these two sizes as well; they are received and dropped, since the window
  // uses just the width and lines passed in.
  int sizeWidth = 0;
  int sizeLines = 0;
  return SYM_WriteInfo(text, symbol, nullptr, type, nullptr, nullptr, -1, nullptr, width, lines, &sizeWidth,
                       &sizeLines);
}

// The type descriptions of the symbol windows: the default display format,
// the widest column reached.
int DescribeForSymbols(const TypeRecord* type, int columnLimit, bool breakLines) {
  const VarFormat saved = VAR_CurrentFormat;
  // The widest column is shared, so the outer measurement is set aside while this one starts from
  // 0. Afterwards the larger of the two stays: 30 before and 50 reached returns 50 and leaves 50.
  const int widest = g_widest;
  VAR_UseDefaultFormat();
  g_widest = 0;
  // Zero levels keep the description on one line up to the column limit; otherwise the default
  // format's open value decides how many levels break.
  VAR_DescribeType(type, columnLimit, breakLines ? VAR_CurrentFormat.open : 0);
  const int reached = g_widest;
  g_widest = std::max(widest, reached);
  VAR_CurrentFormat = saved;
  return reached;
}

// The frame of a function for the symbol windows: its prologue analysed
// (the analysis that the stack unwinder keeps), verified once analysed.
bool DescribeFrame(const SymbolRecord* function, FrameDescription* d) {
  const FunctionInfoRecord* layout = VAR_AnalyzePrologue(function);
  // Without an analysis the caller's description is left untouched and false is returned.
  if (!layout) return false;
  // A layout that was not completely analysed still delivers its sizes; the flag alone tells the
  // two cases apart.
  d->flags = (layout->words[kLayoutFlags] & kLayoutAnalysed) ? 0x40 : 0;
  d->size = layout->words[kLayoutWord];
  d->pushed = layout->words[kLayoutSaved];
  d->used = layout->words[kLayoutClobbered];
  return true;
}
void FindReturnPoints(const SymbolRecord* function) { EMU_FunctionReturnPoint(function); }

// A menu command of a symbol browser row: for the symbol of that row.
int BrowseDetails(int number, std::string_view selection) {
  // The selection is set first, because the menu command takes no item of its own and works on the
  // selected text.
  VAR_SetSelectionText(selection);
  return VAR_ExecuteMenuCommand(number);
}
}  // namespace

// Connects this code to the rest: commands, type descriptions, frame analysis and the browser's
// menu commands.
void VAR_InstallTypeCommands() {
  // A writer set earlier through VAR_SetInfoWriter is kept; the symbol information writer is the
  // default.
  if (!g_windows.writer) g_windows.writer = &SymbolInfoWriter;
  SYM_SetTypeDescriber(&DescribeForSymbols);
  SYM_SetFrameServices(SymFrameServices{&DescribeFrame, &FindReturnPoints});
  SYM_SetDetailsHandler(&BrowseDetails);
  VAR_RegisterCommandRows(VAR_TypeCommands);
  VAR_RegisterGroup();
}
