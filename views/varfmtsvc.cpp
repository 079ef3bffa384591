// Value formatting services for views without a variable window of their
// own: the value of raw bytes as a type (trace lists, performance
// analysis), the access path and value of the variable element at an
// address (trace lists), and one "name = value" line of a variable symbol
// (frames, locals, the memory view's element column).
#include <algorithm>
#include <cstring>
#include <string>

#include "emu/emucore.h"
#include "hll/hll.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/items/columns.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varprim.h"
#include "window/winout.h"

namespace {

// Largest type size handled here. It bounds the copy into the value's cache and the local byte
// buffer of VAR_FormatSymbolicAddress, so a size is tested against it before bytes are copied.
constexpr int kRawBytesMax = 16;
constexpr int kValueTextMax = 256;
// Bounds two walks, the wrapper chain in Plain and the descent in FindLeaf, so that type records
// which refer back to themselves still come to an end.
constexpr int kWalkDepthMax = 32;

// Follows first through the wrapping kinds 12 and 28 to the type underneath. Null gives null. A
// wrapper without a first, or one still reached after 32 hops, is returned itself, so callers must
// test the kind of the result.
const TypeRecord* Plain(const TypeRecord* t) {
  for (int hops = 0; t && (t->kind == 12 || t->kind == 28) && t->first && hops < kWalkDepthMax; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

bool FormattedKind(std::uint8_t kind) {
  switch (kind) {
    case 1: case 2: case 3: case 8: case 9: case 14: case 17: case 18: case 19: case 25: case 30:
      return true;
    default:
      return false;
  }
}

// Kind 10 also ends the walk in FindLeaf, while VAR_FormatValueAt answers "?" for it.
bool LeafKind(std::uint8_t kind) { return FormattedKind(kind) || kind == 10; }

// The raw value: name, " = " and the value of the bytes as the type.
void FormatRaw(const std::string& name, bool demangled, TypeRecord* type, const AddressValue& address,
               bool addressValid, const std::uint8_t* bytes) {
  // The result of HLL_Try is not looked at: an error ends the formatting, and this function does
  // not tell its caller.
  HLL_Try([&] {
    const TypeRecord* t = Plain(type);
    // The size comes from the unwrapped type, while the value below keeps the type as given. A
    // type above 16 bytes prints nothing, not even the name.
    if (!t || t->size > kRawBytesMax) return;
    HllValue value;
    HLL_InitValue(&value, type, EMU_IsLittleEndian());
    std::memcpy(value.cache, bytes, t->size);
    value.cacheStart = 0;
    value.cacheLength = static_cast<std::int32_t>(t->size);
    value.refetch = 0;
    value.status = 1;
    if (addressValid) {
      value.kind = HllValueKind::TargetMemory;
      value.address = address;
      EMU_ResolveDataAccess(&value.address);
    } else {
      // Without a valid address the offset field carries a register number, so one AddressValue
      // serves both kinds of storage.
      value.kind = HllValueKind::Register;
      value.registerNumber = static_cast<std::int32_t>(address.offset);
    }
    VarFormatterState& f = VAR_Formatter();
    const OutputCursor& c = WIN_Cursor();
    // c refers to the live cursor, so column and line have to be taken before the name moves it.
    // The formatter state is shared, hence the per-expression fields are set anew for each value.
    f.indentColumn = c.column;
    f.exprFirstLine = c.line;
    f.nestingOffset = VAR_LineNestingOffset();
    f.pendingPrefix.clear();
    f.trackColumn = 0;
    WIN_SetAttribute(f.attributes->word[0] | f.nestingOffset);
    if (demangled) SYM_PrintRawName(name.c_str(), static_cast<int>(name.size()));
    else SYM_PrintDisplayName(name.c_str(), static_cast<int>(name.size()));
    WIN_SetAttribute(f.attributes->word[0] | f.nestingOffset);
    WIN_PutString(VAR_DataCopyMode ? " " : " = ");
    VAR_FormatValue(&value, 0, VAR_CurrentFormat.open, VAR_CurrentFormat.recursive,
                    VAR_CurrentFormat.inherited ? kVarShowBases : 0);
  });
}

// A leaf of the walk of VAR_FormatSymbolicAddress.
struct Leaf {
  // Access path as it is printed, for example "obj.Base::list[3]".
  std::string path;
  // Type as declared, wrappers included. For a bit field this is the member's type, whose size can
  // differ from the size below.
  TypeRecord* type = nullptr;
  std::uint32_t start = 0;  // address of the leaf's first byte
  std::uint32_t size = 0;
  bool bitBytes = false;  // a byte-aligned bit field taken as whole bytes
};

// 1 a leaf was found, 0 nothing to print, 2 the path was printed (union form).
int FindLeaf(const SymbolRecord* symbol, std::uint32_t address, std::uint32_t accessSize, Leaf& leaf,
             std::uint32_t highlightAttribute) {
  TypeRecord* type = const_cast<TypeRecord*>(SYM_SymbolType(symbol));
  std::uint32_t start = symbol->start;
  leaf.path = SYM_DisplayName(std::string_view(symbol->name, symbol->nameLength));
  bool afterBase = false;
  auto printPath = [&] {
    WIN_SetAttribute(highlightAttribute);
    WIN_PutTextView(leaf.path);
  };
  // Each round replaces type and start by those of the component that holds the address and
  // extends the path, until a leaf or a form without a single value is reached.
  for (int depth = 0; depth < kWalkDepthMax; ++depth) {
    const TypeRecord* t = Plain(type);
    if (!t) return 0;
    if (LeafKind(t->kind)) {
      leaf.type = type;
      leaf.start = start;
      leaf.size = t->size;
      return 1;
    }
    if (t->kind == 4) {
      const auto* d = static_cast<const TypeDimension*>(t->first);
      if (!d || !d->element) return 0;
      const TypeRecord* e = Plain(d->element);
      // At least 1, so that an element of unknown or zero size cannot cause a division by zero.
      const std::uint32_t elementSize = std::max<std::uint32_t>(e ? e->size : 1, 1);
      // Bits 8 to 15 of count hold the size of a header before the elements plus one, with 0 for
      // none: 5 puts the first element 4 bytes after start. An address inside the header prints
      // nothing.
      const std::uint32_t header = (t->count >> 8) & 0xFF;
      const std::uint32_t first = start + (header ? header - 1 : 0);
      if (address < first) return 0;
      const std::uint32_t index = (address - first) / elementSize;
      // With 4-byte elements from 0x1000 and a lower bound of 1, address 0x100A gives index 2, the
      // text "[3]" and 0x1008 as the new start.
      leaf.path += "[" + std::to_string(static_cast<std::int64_t>(index) + static_cast<std::int32_t>(d->lower)) + "]";
      start = first + index * elementSize;
      type = d->element;
      afterBase = false;
      continue;
    }
    if (t->kind == 7) {
      printPath();
      return 2;
    }
    if (t->kind != 6) return 0;
    // Completion must run before first and count are read below, as both come from the record
    // being completed.
    if (t->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(t));
    const auto* members = static_cast<const TypeMember*>(t->first);
    if (!members) return 0;
    const std::uint32_t bases = (t->flags & kTypeFlagClassHeader) ? SYM_ClassHeaderOf(t->first)->baseCount : 0;
    // Offset of the address in bits, in 64 bits because a byte offset from 0x20000000 on would
    // overflow 32 bits when multiplied by 8.
    const std::uint64_t bit = static_cast<std::uint64_t>(address - start) * 8;
    const TypeMember* found = nullptr;
    std::uint32_t foundIndex = 0;
    for (std::uint32_t i = 0; i < t->count; ++i) {
      const TypeMember& m = members[i];
      if (m.access & (kMemberStatic | kMemberDeclaredOnly)) continue;
      // The first entries of a class are its bases. A virtual base is not matched by its
      // bitPosition, so the search passes over it.
      if (i < bases && (m.access & kMemberVirtualBase)) continue;
      const TypeRecord* mt = Plain(m.type);
      if (!mt) continue;
      const std::uint64_t from = m.bitPosition;
      // A bitSize of 0 marks an ordinary member, which takes its type's size. Otherwise the sign
      // is dropped: -3 counts as 3 bits.
      const std::uint64_t bits = m.bitSize ? static_cast<std::uint64_t>(std::abs(static_cast<int>(m.bitSize)))
                                           : static_cast<std::uint64_t>(mt->size) * 8;
      // The tested bit is the first one of the addressed byte, so of several bit fields in that
      // byte the one covering bit 0 matches. A member of size zero still matches at its own
      // position.
      if (bit >= from && bit < from + std::max<std::uint64_t>(bits, 1)) {
        found = &m;
        foundIndex = i;
        break;
      }
    }
    if (!found) return 0;
    // An unnamed member that is no base adds nothing to the path, so its own members appear to
    // belong to the enclosing object. An unnamed base is shown by its type's name.
    if (found->nameLength) {
      leaf.path += afterBase ? "::" : ".";
      leaf.path.append(found->name, found->nameLength);
    } else if (foundIndex < bases) {
      const TypeRecord* bt = Plain(found->type);
      leaf.path += afterBase ? "::" : ".";
      if (bt) leaf.path.append(bt->name, bt->nameLength);
    }
    afterBase = foundIndex < bases;
    if (found->bitSize) {
      const int width = std::abs(static_cast<int>(found->bitSize));
      // A field at bit 16 with a width of 16 is taken as 2 bytes at start + 2 and gets a value
      // like an ordinary leaf.
      if (found->bitPosition % 8 == 0 && width % 8 == 0) {
        leaf.type = found->type;
        leaf.start = start + found->bitPosition / 8;
        leaf.size = static_cast<std::uint32_t>(width / 8);
        leaf.bitBytes = true;
        return 1;
      }
      // The union form: the further members that the access touches.
      const std::uint64_t accessEnd = bit + static_cast<std::uint64_t>(accessSize) * 8;
      // For one byte accessed at offset 0 with a in bits 0 to 2, b in bits 3 to 7 and c from bit
      // 8, accessEnd is 8: b starts below it and c does not, which gives "s.a/b".
      for (std::uint32_t i = foundIndex + 1; i < t->count; ++i) {
        const TypeMember& m = members[i];
        if (m.access & (kMemberStatic | kMemberDeclaredOnly)) continue;
        if (m.bitPosition < accessEnd && m.nameLength) {
          leaf.path += "/";
          leaf.path.append(m.name, m.nameLength);
        }
      }
      printPath();
      return 2;
    }
    start += found->bitPosition / 8;
    type = found->type;
  }
  return 0;
}

// Keeps the output target of the caller (a window being drawn, a text
// line) while a value is formatted into a buffer of its own.
class OutputKeeper {
 public:
  // Must be built before the output is redirected, since it copies the cursor, the output kind and
  // the formatter state as they are at that moment.
  OutputKeeper() : cursor_(WIN_Cursor()), kind_(WIN_Output().kind), state_(VAR_Formatter()) {}
  // Puts the formatter state back first, then chooses the way back to the old output by its kind.
  ~OutputKeeper() {
    VAR_Formatter() = state_;
    if (kind_ == kOutputText) {
      // The saved cursor is assigned after the buffer is selected, so that it replaces the
      // position left by the selection. The length is the last column plus one.
      WIN_OutputToBuffer(cursor_.text, cursor_.lastColumn + 1);
      WIN_Cursor() = cursor_;
      return;
    }
    if (kind_ == kOutputScreen) {
      WIN_SelectArea(kAreaScreen);
      WIN_Cursor() = cursor_;
      WIN_GoTo(cursor_.column, cursor_.line);
      return;
    }
    WIN_Cursor() = cursor_;
    if (kind_ < 0) {
      WIN_ResetOutput();
      return;
    }
    WIN_SelectArea(kAreaKeep8);  // the cell vector over the kept bounds
  }
  // A copy would restore the same output a second time when it is destroyed.
  OutputKeeper(const OutputKeeper&) = delete;
  OutputKeeper& operator=(const OutputKeeper&) = delete;

 private:
  OutputCursor cursor_;
  int kind_;
  VarFormatterState state_;
};

}  // namespace

// The symbol must be a LocalRecord, because its type is read through that cast. Flag 0x01 says
// that start is an address, otherwise it is a register number; flag 0x02 makes the name print raw.
// bytes must hold as many bytes as the type has.
void VAR_FormatRawValue(const SymbolRecord* symbol, const std::uint8_t* bytes) {
  if (!symbol) return;
  const auto* local = static_cast<const LocalRecord*>(symbol);
  const bool addressValid = (symbol->flags & 0x01) != 0;
  FormatRaw(std::string(symbol->name, symbol->nameLength), (symbol->flags & 0x02) != 0, local->type,
            AddressValue{symbol->start, symbol->access}, addressValid, bytes);
}

// Returns the number of characters put into out, without a terminating zero. At most 253 are
// written, the 256 of the buffer less the separator. A type or input that cannot be formatted
// gives "?" and 1.
int VAR_FormatValueAt(char* out, const AddressValue* address, TypeRecord* type, const std::uint8_t* bytes) {
  const TypeRecord* t = Plain(type);
  if (!out) return 0;
  if (!t || !bytes || !FormattedKind(t->kind) || t->size > kRawBytesMax) {
    out[0] = '?';
    return 1;
  }
  char text[kValueTextMax + 1] = {};
  int columns = 0;
  {
    // The inner block ends the redirection: the keeper restores the caller's output at its closing
    // brace. The column count must therefore be read inside the block, while the cursor still
    // belongs to the text buffer.
    const OutputKeeper keep;
    VarFormatterState& f = VAR_Formatter();
    f.attributes = &VAR_WindowAttributes;
    f.attributeIndex = 0;
    // Cleared so that the flag tested below speaks of this value alone; the keeper brings the
    // caller's flag back.
    f.errorSeen = false;
    WIN_OutputToBuffer(text, kValueTextMax);
    WIN_GoTo(0, 0);
    FormatRaw("", false, type, address ? *address : AddressValue{}, address != nullptr, bytes);
    columns = std::clamp(WIN_Cursor().column, 0, kValueTextMax);
    if (f.errorSeen && columns < kValueTextMax) text[columns++] = '?';
  }
  if (columns <= 2) return 0;
  // FormatRaw got an empty name, so the text starts with " = ". These three columns are dropped: "
  // = 42" has 5 columns and leaves n = 2 with "42".
  const int n = columns - 3;
  std::memcpy(out, text + 3, static_cast<std::size_t>(n));
  return n;
}

// Walks over the variable elements that the access covers, printing "path = value" for each one
// held completely, with commas between. data starts with the byte at address, and available says
// how many bytes of it can be read. Returns 1 when the last step printed a value or the union
// form, 0 when it printed a mark or nothing was found.
int VAR_FormatSymbolicAddress(const AddressValue& address, const char* /*name*/, int /*mode*/,
                              const std::uint8_t* data, int accessSize, int available, bool highlight) {
  VarFormatterState& f = VAR_Formatter();
  const VarAttributeTable* savedTable = f.attributes;
  const std::uint32_t attribute = highlight ? 0x7E00u : 0u;
  AddressValue at = address;
  int result = 0;
  for (int elements = 0; accessSize > 0 && elements < 64; ++elements) {
    const SymbolRecord* symbol = SYM_FindDataSymbolAt(at);
    if (!symbol || symbol->kind != kSymKindVariable) break;
    const TypeRecord* vt = Plain(SYM_SymbolType(symbol));
    // The order of the tests matters: the unsigned subtraction is done after offset is known not
    // to lie below start, so it cannot wrap around.
    if (!vt || at.offset < symbol->start || at.offset - symbol->start >= std::max<std::uint32_t>(vt->size, 1)) break;
    Leaf leaf;
    const int found = FindLeaf(symbol, at.offset, static_cast<std::uint32_t>(accessSize), leaf, attribute);
    if (found != 1) {
      result = found == 2 ? 1 : 0;
      break;
    }
    // Both ends are exclusive and kept in 64 bits, so that an access or leaf at the top of the
    // 32-bit range does not wrap to 0.
    const std::uint64_t accessEnd = static_cast<std::uint64_t>(at.offset) + static_cast<std::uint32_t>(accessSize);
    const std::uint64_t leafEnd = static_cast<std::uint64_t>(leaf.start) + leaf.size;
    WIN_SetAttribute(attribute);
    // The access stops inside the leaf, so there is no full value, just a mark. For a leaf at
    // 0x100 to 0x103, two bytes at 0x100 give 0x06 and two bytes at 0x101 give 0x0A.
    if (accessEnd < leafEnd) {
      WIN_PutChar(' ');
      WIN_PutCell(attribute | (at.offset == leaf.start ? 0x06u : 0x0Au));
      result = 0;
      break;
    }
    const int leafSize = static_cast<int>(leaf.size);
    std::uint8_t bytes[kRawBytesMax] = {};
    const std::uint8_t* source = nullptr;
    if (accessEnd == leafEnd) {
      // The access reaches the leaf's end but does not bring all its bytes, such as two bytes at
      // 0x102 of that leaf: mark and path are printed without a value.
      if (available < leafSize || accessSize < leafSize) {
        WIN_PutChar(' ');
        WIN_PutCell(attribute | 0x0Cu);
        WIN_PutTextView(leaf.path);
        result = 0;
        break;
      }
      source = data + (accessSize - leafSize);
    } else {
      // The access goes on past this leaf. Its value can be shown if the leaf does not start
      // before the access and its bytes lie within available.
      const int skip = static_cast<int>(leaf.start - std::min<std::uint32_t>(leaf.start, at.offset));
      if (leaf.start < at.offset || skip + leafSize > available) {
        WIN_PutChar(' ');
        WIN_PutCell(attribute | 0x0Cu);
        WIN_PutTextView(leaf.path);
        result = 0;
        break;
      }
      source = data + skip;
    }
    const TypeRecord* lt = Plain(leaf.type);
    const int typeSize = lt ? static_cast<int>(lt->size) : 0;
    if (typeSize <= 0 || typeSize > kRawBytesMax || leafSize > kRawBytesMax) break;
    // Member and type differ in size, so the bytes are read as a number and widened with zeros. In
    // little-endian order the bytes 34 12 become 0x1234 and, for a 4-byte type, 34 12 00 00.
    if (leafSize != typeSize) {
      // A bit field taken as whole bytes: its value stored again in the type's size.
      const bool little = EMU_IsLittleEndian() != 0;
      std::uint32_t v = 0;
      const int n = std::min(leafSize, 4);
      for (int i = 0; i < n; ++i) v = (v << 8) | source[little ? n - 1 - i : i];
      for (int i = 0; i < typeSize; ++i) {
        const int shift = 8 * (little ? i : typeSize - 1 - i);
        // v has 32 bits and a shift by 32 or more is undefined, so the higher bytes of a wider
        // type are set to 0 directly.
        bytes[i] = shift < 32 ? static_cast<std::uint8_t>(v >> shift) : 0;
      }
    } else {
      std::memcpy(bytes, source, static_cast<std::size_t>(leafSize));
    }
    f.attributes = highlight ? &VAR_WindowAttributes : &VAR_SymbolicAttributes;
    FormatRaw(leaf.path, false, leaf.type, AddressValue{leaf.start, at.access}, true, bytes);
    f.attributes = savedTable;
    result = 1;
    if (accessEnd <= leafEnd) break;
    WIN_SetAttribute(attribute);
    WIN_PutChar(',');
    // Address, data, available and accessSize move together, so that data keeps pointing at the
    // byte of at.offset. Eight bytes at 0x100 over a 4-byte leaf leave four bytes at 0x104.
    const auto step = static_cast<int>(leafEnd - at.offset);
    at.offset = static_cast<std::uint32_t>(leafEnd);
    data += step;
    available -= step;
    accessSize -= step;
  }
  f.attributes = savedTable;
  return result;
}

// The value comes from the frame if one is given, else from the register snapshot, else from the
// symbol with level -1. The caller must have set the formatter's attribute table. An HLL error
// leaves this function midway; VAR_FormatSymbolLineSafe catches it.
void VAR_FormatSymbolLine(const SymbolRecord* symbol, const VarFrameContext* frame, const RegisterSnapshot* registers,
                          int nameWidth) {
  if (!symbol || symbol->kind != kSymKindVariable) return;
  HllValue* value = nullptr;
  if (frame) {
    value = HLL_SymbolValue(symbol, frame->level);
  } else if (registers) {
    value = HLL_NewValueOfType(HLL_SymbolType(symbol));
    HLL_LocateSymbol(symbol, value, registers, nullptr, -1);
  } else {
    value = HLL_SymbolValue(symbol, -1);
  }
  const VarFormat& fmt = VAR_CurrentFormat;
  VarFormatterState& f = VAR_Formatter();
  OutputCursor& c = WIN_Cursor();
  // The indent comes before indentColumn is taken, so that the recorded column already includes
  // these two.
  if (fmt.tree && fmt.open >= 0) WIN_GoTo(c.column + 2, c.line);
  f.indentColumn = c.column;
  f.exprFirstLine = c.line;
  f.pendingPrefix.clear();
  f.trackColumn = 0;
  f.nestingOffset = VAR_LineNestingOffset();
  if (fmt.type) {
    std::string text = "(";
    // Memory with a register number of 0 or more counts as "auto"; whatever is neither that nor a
    // register is called "static".
    text += value->kind == HllValueKind::Register ? "register "
            : value->kind == HllValueKind::TargetMemory && value->registerNumber >= 0 ? "auto "
                                                                                      : "static ";
    const TypeRecord* t = value->type;
    text += t && t->nameLength ? std::string(t->name, t->nameLength) : "unknown";
    text += ") ";
    WIN_SetAttribute(f.attributes->word[8] | f.nestingOffset);
    WIN_PutTextView(text);
  }
  if (fmt.location) {
    WIN_SetAttribute(f.attributes->word[0] | f.nestingOffset);
    VAR_PrintValueLocation(value);
  }
  const int start = c.column;
  WIN_SetAttribute(f.attributes->word[0] | f.nestingOffset);
  if (symbol->flags & 0x02) SYM_PrintRawName(symbol->name, symbol->nameLength);
  else SYM_PrintDisplayName(symbol->name, symbol->nameLength);
  if (value->entryValue) WIN_PutString(kVarEntryValueMark);
  // The width counts from the start of the name, after type and location. With start 4, width 12
  // and the cursor at 9, the value part begins at column 16; a longer name is not cut.
  if (fmt.fixed && nameWidth > 0 && c.column < start + nameWidth) WIN_GoTo(start + nameWidth, c.line);
  WIN_SetAttribute(f.attributes->word[0] | f.nestingOffset);
  WIN_PutString(VAR_DataCopyMode ? " " : " = ");
  // Measured before the value is printed, from the column where it starts. The larger of estimate
  // and real end column is recorded below, if the cursor's line lies in the visible range.
  const int estimate = c.column + VAR_MeasureValue(value->type, fmt.open, fmt.recursive, 0);
  VarDisplayFlags flags = value->displayFlags;
  if (fmt.inherited) flags |= kVarShowBases;
  VAR_LoadSymbolScaling(symbol);
  VAR_FormatValue(value, 0, fmt.open, fmt.recursive, flags);
  if (c.line >= c.firstLine && c.line <= c.lastLine)
    f.maxColumnReached = std::max({f.maxColumnReached, c.column, estimate});
}

// Returns 1 when the line was formatted and -1 after an error. The start position is saved first,
// because a line that fails midway has already moved the cursor.
int VAR_FormatSymbolLineSafe(const SymbolRecord* symbol, const VarFrameContext* frame,
                             const RegisterSnapshot* registers, int nameWidth) {
  const int column = WIN_Cursor().column;
  const int line = WIN_Cursor().line;
  if (HLL_Try([&] { VAR_FormatSymbolLine(symbol, frame, registers, nameWidth); })) return 1;
  // A null key becomes an empty text. Its second character is read only after the first proved to
  // be "#", so the empty text is not overrun.
  const char* key = HLL_PendingErrorKey ? HLL_PendingErrorKey : "";
  if (key[0] == '#' && key[1] == 'e') return -1;
  WIN_FillRect(column + 1, line, column, line, VAR_CurrentAttribute() | ' ');
  return -1;
}

namespace {
// The trace lists' "Var" column: the elements the access covers, writes
// highlighted.
void TraceVariable(const AddressValue& address, int accessSize, int, bool write, const std::uint8_t* data,
                   int available) {
  // A write turns into the highlight argument. The result is dropped, as the printer type returns
  // nothing.
  VAR_FormatSymbolicAddress(address, nullptr, -1, data, accessSize, available, write);
}
}  // namespace

void VAR_InstallTraceColumns() { ANA_SetVariablePrinter(&TraceVariable); }
