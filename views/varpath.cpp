// Variable elements at target addresses: the element walk, the names built
// on it, Y.VARNAME and the element enumeration of sYmbol.ForEach.
#include "views/varpath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/par.h"
#include "core/zevfuncint.h"
#include "emu/emucore.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "views/varfmt.h"
#include "views/varleaf.h"
#include "core/host/fmt.h"
#include "window/winout.h"

namespace {

constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStructure = 6, kUnion = 7, kReal = 8,
                       kEnumeration = 9, kNamespace = 10, kSubrange = 14, kSet = 17, kCharacter = 18, kBoolean = 19,
                       kDataMemberPointer = 25, kMethodPointer = 26, kBitField = 30;

// The symbols passed over when a variable is looked for below an address
// (the labels inside a variable and beside it).
constexpr int kLabelsPassedMax = 1024;

// A malformed type graph (a structure that holds itself further down)
// ends the walk after this many steps.
constexpr int kWalkStepsMax = 256;

// The two forms of the walk: the element information walks down to a
// scalar and stops at unions and bit fields; the name walk takes a gap
// between members to the next one, picks a union member and names the bit
// fields that share the address.
// The print walk goes as the name walk but stops at a union (whose
// alternatives the printer walks one by one) and reports a bit field.
enum class WalkMode { Info, Name, Print };

struct Kept {
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};
Kept g_kept;

TypeRecord* Plain(TypeRecord* type) { return const_cast<TypeRecord*>(HLL_PlainType(type)); }

bool IsScalarKind(std::uint8_t kind, WalkMode mode) {
  switch (kind) {
    case kPointer: case kSigned: case kUnsigned: case kReal: case kEnumeration: case kNamespace: case kSubrange:
    case kSet: case kCharacter: case kBoolean: case kBitField:
      return true;
    case kDataMemberPointer:
      return mode == WalkMode::Info;
    case kMethodPointer:
      return mode != WalkMode::Info;
    default:
      return false;
  }
}

bool IsAggregate(const TypeRecord* t) { return t && (t->kind == kStructure || t->kind == kUnion); }

const TypeMember* Members(const TypeRecord* t) { return static_cast<const TypeMember*>(t->first); }

std::uint32_t BaseCount(const TypeRecord* t) {
  if (t->kind != kStructure || !(t->flags & kTypeFlagClassHeader) || !t->first) return 0;
  return std::min<std::uint32_t>(SYM_ClassHeaderOf(t->first)->baseCount, t->count);
}

// The width of a bit field (0: none).
int BitFieldWidth(const TypeMember& m) {
  const int v = std::abs(static_cast<int>(m.bitSize));
  return m.bitSize < 0 ? v : (v & 0x3F);
}

// The byte range [first, end) of a member relative to its aggregate.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};
ByteRange RangeOf(const TypeMember& m) {
  const int width = BitFieldWidth(m);
  const TypeRecord* t = Plain(m.type);
  const std::uint64_t bits = width ? static_cast<std::uint64_t>(width) : std::uint64_t{t ? t->size : 0} * 8;
  return {m.bitPosition / 8, (bits + m.bitPosition + 7) / 8};
}

// A member whose entry holds no place in the object (static, declared
// only) or no type.
bool IsPlaced(const TypeMember& m) { return m.type && !(m.access & (kMemberStatic | kMemberDeclaredOnly)); }

bool SameMembers(const TypeRecord* a, const TypeRecord* b) {
  return a && b && a->kind == b->kind && a->first && a->first == b->first;
}

// Whether the member's type refers back to the aggregate: the aggregate
// itself or one with its member list, an array of such, or a structure or
// union that holds the aggregate as a direct member.
bool RefersBack(const TypeMember& m, const TypeRecord* aggregate) {
  const TypeRecord* t = Plain(m.type);
  if (!t) return false;
  if (t == aggregate || SameMembers(t, aggregate)) return true;
  if (t->kind == kArray && t->first) {
    const TypeRecord* e = Plain(static_cast<const TypeDimension*>(t->first)->element);
    return e == aggregate || SameMembers(e, aggregate);
  }
  if (IsAggregate(t) && t->first) {
    const TypeMember* members = Members(t);
    for (std::uint32_t i = 0; i < t->count; ++i)
      if (members[i].type && Plain(members[i].type) == aggregate) return true;
  }
  return false;
}

bool Holds(const ByteRange& r, std::uint64_t start, std::uint64_t address) {
  return address >= start + r.first && address < start + r.end;
}

std::string_view NameOf(const TypeMember& m) { return {m.name ? m.name : "", m.name ? m.nameLength : 0u}; }

void AppendMember(std::string& path, const TypeMember& m, bool afterBase) {
  if (m.nameLength == 0) return;  // an unnamed member is reached in place
  path += afterBase ? "::" : ".";
  path += NameOf(m);
}

void AppendIndex(std::string& path, std::uint32_t index) {
  path += '[';
  path += std::to_string(index);
  path += ']';
}

// The element walk from a variable of the type at start down to the
// element that holds the address.  path holds the variable's name and gets
// the element path appended; type and start become the element's.
bool WalkToElement(WalkMode mode, TypeRecord*& type, std::uint32_t& start, std::uint32_t address,
                   std::uint32_t requestedSize, std::string& path, bool* atBitField = nullptr) {
  const TypeRecord* top = Plain(type);
  if (!top || address < start || std::uint64_t{address} >= std::uint64_t{start} + top->size) return false;
  if (atBitField) *atBitField = false;
  bool afterBase = false;
  for (int step = 0; step < kWalkStepsMax; ++step) {
    TypeRecord* t = Plain(type);
    if (!t) return false;
    // An address in the gap before a member names that member whole.
    if (address < start) return true;
    if (mode == WalkMode::Name && requestedSize && start == address && t->size == requestedSize) return true;
    if (IsScalarKind(t->kind, mode)) return true;
    switch (t->kind) {
      case kArray: {
        const auto* d = static_cast<const TypeDimension*>(t->first);
        if (!d || !d->element) return false;
        const TypeRecord* e = Plain(d->element);
        const std::uint32_t size = std::max<std::uint32_t>(e ? e->size : 0, 1);
        // Arrays with a header: their elements begin behind it.
        const std::uint32_t header = (t->count >> 8) & 0xFF;
        const std::uint32_t skip = header ? header - 1 : 0;
        std::uint32_t relative = address - start;
        if (relative < skip) return true;
        relative -= skip;
        const std::uint32_t index = relative / size;
        start += skip + index * size;
        AppendIndex(path, index + d->lower);
        type = d->element;
        afterBase = false;
        break;
      }
      case kStructure: {
        if (t->flags & kTypeFlagComplete) SYM_CompleteType(t);
        if (!t->first) return false;
        const TypeMember* members = Members(t);
        const std::uint32_t bases = BaseCount(t);
        const auto eligible = [&](std::uint32_t i) {
          const TypeMember& m = members[i];
          if (i < bases) return m.type && !(m.access & (kMemberVirtualBase | kMemberVirtualDwarf));
          return IsPlaced(m) && !RefersBack(m, t);
        };
        // The entry that holds the address, the base classes first.
        std::uint32_t found = t->count;
        for (std::uint32_t i = 0; i < t->count && found == t->count; ++i)
          if (eligible(i) && Holds(RangeOf(members[i]), start, address)) found = i;
        // In a gap between members the name goes to the next one.
        if (found == t->count && mode != WalkMode::Info) {
          std::uint64_t next = ~std::uint64_t{0};
          for (std::uint32_t i = 0; i < t->count; ++i) {
            const ByteRange r = RangeOf(members[i]);
            const std::uint64_t at = start + r.first;
            if (!eligible(i) || r.end <= r.first || at <= address || at >= next || at >= start + std::uint64_t{t->size})
              continue;
            next = at;
            found = i;
          }
        }
        if (found == t->count) return false;
        const TypeMember& m = members[found];
        if (found >= bases && BitFieldWidth(m)) {
          if (mode == WalkMode::Info) return true;  // the aggregate holds the bit field
          if (atBitField) *atBitField = true;
          AppendMember(path, m, afterBase);
          for (std::uint32_t j = found + 1; j < t->count; ++j) {
            const TypeMember& other = members[j];
            if (!IsPlaced(other) || !BitFieldWidth(other) || other.nameLength == 0) continue;
            if (Holds(RangeOf(other), start, address)) {
              path += '/';
              path += NameOf(other);
            }
          }
          start += m.bitPosition / 8;
          type = m.type;
          return true;
        }
        AppendMember(path, m, afterBase);
        start += m.bitPosition / 8;
        afterBase = found < bases;
        type = m.type;
        break;
      }
      case kUnion: {
        if (mode != WalkMode::Name) return true;
        if (t->flags & kTypeFlagComplete) SYM_CompleteType(t);
        if (!t->first) return false;
        const TypeMember* members = Members(t);
        const TypeMember* picked = nullptr;
        for (std::uint32_t i = 0; i < t->count; ++i) {
          const TypeMember& m = members[i];
          if (!IsPlaced(m) || RefersBack(m, t)) continue;
          if (std::uint64_t{start} + RangeOf(m).end <= address) continue;
          if (!picked || (!IsAggregate(Plain(picked->type)) && IsAggregate(Plain(m.type)))) picked = &m;
        }
        if (!picked) return false;
        AppendMember(path, *picked, afterBase);
        start += picked->bitPosition / 8;
        afterBase = false;
        type = picked->type;
        break;
      }
      default:
        return false;
    }
    if (path.size() > kVarElementPathMax) path.resize(kVarElementPathMax);
  }
  return false;
}

std::size_t Store(char* output, std::size_t size, std::string_view text, bool terminate) {
  if (!output || size == 0) return 0;
  const std::size_t n = std::min(text.size(), terminate ? size - 1 : size);
  std::memcpy(output, text.data(), n);
  if (terminate) output[n] = '\0';
  return n;
}

std::string DisplayName(const SymbolRecord* symbol) {
  char name[kSymDisplayNameMax + 1];
  const int n = SYM_CopyDisplayName(name, sizeof name, symbol->name);
  return std::string(name, static_cast<std::size_t>(std::max(n, 0)));
}

std::string FullPath(const SymbolRecord* symbol) {
  std::string text(kVarElementPathMax, '\0');
  const int n = SYM_FormatFullPath(text.data(), text.size(), symbol);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

bool SameSpace(const SymbolRecord* r, const AddressValue& a) {
  return SYM_AddressSpaceKey(AddressValue{r->start, r->access}) == SYM_AddressSpaceKey(a);
}

bool HoldsAddress(const SymbolRecord* r, const AddressValue& a) {
  return r->end + 1 != r->start && r->start <= a.offset && a.offset <= r->end && SameSpace(r, a);
}

// The name lookup behind VAR_NameAtAddress and VAR_FullNameAtAddress.
int NameAtAddress(char* output, std::size_t outputSize, std::uint32_t requestedSize, const AddressValue& address,
                  bool fullPath) {
  g_kept = Kept{};
  const SymbolRecord* symbol = VAR_FindSymbolAt(address);
  if (!symbol) return 0;
  std::string text;
  std::uint32_t elementStart = symbol->start;
  bool found = false;
  if (symbol->kind == kSymKindVariable) {
    VarSymbolCopy copy = VAR_CopySymbolHead(symbol);
    std::string path(kVarElementPathMax, '\0');
    const int n = VAR_BuildElementPath(copy, requestedSize, address, path.data(), path.size(), fullPath);
    if (n > 0) {
      text.assign(path.data(), static_cast<std::size_t>(n));
      const TypeRecord* t = Plain(copy.type);
      g_kept.size = t ? t->size : 0;
      elementStart = copy.start;
      found = true;
    }
  }
  if (!found) {
    text = fullPath ? FullPath(symbol) : DisplayName(symbol);
    if (symbol->kind == kSymKindFunction) g_kept.size = symbol->end - symbol->start + 1;
  }
  if (elementStart < address.offset) {
    g_kept.offset = address.offset - elementStart;
    char hex[16];
    const int n = FMT_HexShort(hex, g_kept.offset);
    text += "+0x";
    text.append(hex, static_cast<std::size_t>(std::max(n, 0)));
  }
  return static_cast<int>(Store(output, outputSize, text, false));
}

// The print walk of the memory views' variable column from the element
// start down: 1 when an element (or a union alternative) was printed.
int PrintElement(TypeRecord* type, std::uint32_t start, AccessWord access, std::uint32_t address,
                 std::uint32_t unitSize, std::string path, int depth) {
  bool atBitField = false;
  if (depth > kWalkStepsMax || !WalkToElement(WalkMode::Print, type, start, address, 0, path, &atBitField)) return 0;
  const TypeRecord* t = Plain(type);
  if (!t) return 0;
  if (atBitField) {
    // The bit fields that share the address, without values.
    WIN_PutText(path.data(), static_cast<int>(path.size()));
    return 1;
  }
  if (t->kind == kUnion) {
    if (t->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(t));
    const TypeMember* members = t->first ? Members(t) : nullptr;
    bool printed = false;
    for (std::uint32_t i = 0; members && i < t->count; ++i) {
      const TypeMember& m = members[i];
      if (!IsPlaced(m)) continue;
      std::string alternative = path;
      alternative += '.';
      alternative += NameOf(m);
      const int done = PrintElement(m.type, start + m.bitPosition / 8, access, address, unitSize, alternative, depth + 1);
      if (done || printed) {
        // Blank, separator, blank between the alternatives shown.
        static const char separator[] = {' ', 10, ' '};
        WIN_PutText(separator, 3);
      }
      if (done) {
        printed = true;
        path.clear();  // the next alternatives continue without the path
      }
    }
    if (!printed) return 0;
    OutputCursor& c = WIN_Cursor();
    WIN_GoTo(c.column - 3, c.line);
    return 1;
  }
  if (start == address) {
    // The element begins here: its name and value.
    HllValue* value = nullptr;
    const bool located = HLL_Try([&] { value = HLL_MakeLvalue(type, start, access); });
    const int column = WIN_Cursor().column;
    const int line = WIN_Cursor().line;
    if (!located || !HLL_Try([&] { VAR_FormatExprLine(path.c_str(), value, 0); })) {
      WIN_GoTo(column, line);
      const std::string failed = path + " = ?";
      WIN_PutText(failed.data(), static_cast<int>(failed.size()));
    }
    return 1;
  }
  // Inside an element: its continuation, with its own mark on its last unit.
  const char mark[] = {' ', static_cast<char>(address == start + t->size - unitSize ? 12 : 10)};
  WIN_PutText(mark, 2);
  return 0;
}

}  // namespace

int VAR_PrintVariableAt(const AddressValue& address, std::uint32_t unitSize) {
  const SymbolRecord* symbol = VAR_FindSymbolAt(address);
  if (!symbol || symbol->kind != kSymKindVariable) return 0;
  VarSymbolCopy copy = VAR_CopySymbolHead(symbol);
  return VAR_PrintElementAt(copy, address, unitSize);
}

int VAR_PrintElementAt(VarSymbolCopy& symbol, const AddressValue& address, std::uint32_t unitSize) {
  if (!symbol.symbol) return 0;
  const TypeRecord* t = Plain(symbol.type);
  if (!t || address.offset < symbol.start || std::uint64_t{address.offset} >= std::uint64_t{symbol.start} + t->size) {
    WIN_PutText("  ", 2);
    return 0;
  }
  return PrintElement(symbol.type, symbol.start, symbol.access, address.offset, std::max<std::uint32_t>(unitSize, 1),
                      DisplayName(symbol.symbol), 0);
}

VarSymbolCopy VAR_CopySymbolHead(const SymbolRecord* symbol) {
  VarSymbolCopy copy;
  if (!symbol) return copy;
  copy.symbol = symbol;
  copy.start = symbol->start;
  copy.access = symbol->access;
  copy.flags = symbol->flags;
  copy.type = const_cast<TypeRecord*>(SYM_SymbolType(symbol));
  return copy;
}

const SymbolRecord* VAR_FindSymbolAt(const AddressValue& address) {
  if (const SymbolRecord* f = SYM_FindSymbolAtAddress(address)) return f;
  const SymIndexes& indexes = SYM_Indexes();
  if (indexes.unsorted) return nullptr;
  // The part of the address index of the address's space.
  const std::vector<SymbolRecord*>& entries = indexes.address.entries;
  std::size_t first = 0, count = entries.size();
  if (!indexes.address.slices.empty()) {
    const std::uint32_t space = SYM_AddressSpaceKey(address);
    const auto slice = std::find_if(indexes.address.slices.begin(), indexes.address.slices.end(), [&](const SpaceSlice& s) {
      return s.count && s.first + s.count <= entries.size() &&
             SYM_AddressSpaceKey(AddressValue{entries[s.first]->start, entries[s.first]->access}) == space;
    });
    if (slice == indexes.address.slices.end()) return nullptr;
    first = slice->first;
    count = slice->count;
  }
  const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = begin + static_cast<std::ptrdiff_t>(count);
  const auto behind = std::upper_bound(begin, end, address.offset,
                                       [](std::uint32_t offset, const SymbolRecord* r) { return offset < r->start; });
  if (behind == begin) return nullptr;
  // Labels may stand beside the variable (same start) or inside it: look
  // back over them to the variables that start at or below the address.
  const std::uint32_t floorStart = (*(behind - 1))->start;
  int looked = 0;
  for (auto at = behind; at != begin && looked < kLabelsPassedMax; ++looked) {
    const SymbolRecord* r = *--at;
    if (r->kind != kSymKindVariable) continue;
    if (HoldsAddress(r, address)) return r;
    if (r->start < floorStart) break;
  }
  return nullptr;
}

int VAR_ElementInfoAtAddress(const AddressValue& address, char* path, std::size_t pathSize, TypeRecord** elementType,
                             std::uint32_t* elementStart) {
  const SymbolRecord* symbol = VAR_FindSymbolAt(address);
  if (!symbol || symbol->kind != kSymKindVariable) return 0;
  VarSymbolCopy copy = VAR_CopySymbolHead(symbol);
  std::string text = DisplayName(symbol);
  if (!WalkToElement(WalkMode::Info, copy.type, copy.start, address.offset, 0, text)) return 0;
  // A gap between members is no element.
  if (copy.start > address.offset) return 0;
  if (path) Store(path, pathSize, text, true);
  if (elementType) *elementType = copy.type;
  if (elementStart) *elementStart = copy.start;
  return 1;
}

int VAR_BuildElementPath(VarSymbolCopy& symbol, std::uint32_t requestedSize, const AddressValue& address, char* output,
                         std::size_t outputSize, bool fullPath) {
  if (!symbol.symbol) return 0;
  std::string text = fullPath ? FullPath(symbol.symbol) : DisplayName(symbol.symbol);
  TypeRecord* type = symbol.type;
  std::uint32_t start = symbol.start;
  if (!WalkToElement(WalkMode::Name, type, start, address.offset, requestedSize, text)) return 0;
  symbol.type = type;
  symbol.start = start;
  return static_cast<int>(Store(output, outputSize, text, true));
}

int VAR_FullNameAtAddress(char* output, std::size_t outputSize, std::uint32_t requestedSize,
                          const AddressValue& address) {
  return NameAtAddress(output, outputSize, requestedSize, address, true);
}

int VAR_NameAtAddress(char* output, std::size_t outputSize, std::uint32_t requestedSize, const AddressValue& address) {
  return NameAtAddress(output, outputSize, requestedSize, address, false);
}

int VAR_FormatRangeExpression(char* output, std::size_t outputSize, const AddressValue& address, std::uint32_t length,
                              bool* exact) {
  if (exact) *exact = false;
  const int n = NameAtAddress(output, outputSize, length, address, false);
  if (n > 0 && exact) *exact = g_kept.offset == 0 && g_kept.size == length;
  return n;
}

std::uint32_t VAR_LastElementSize() { return g_kept.size; }
std::uint32_t VAR_LastElementOffset() { return g_kept.offset; }

void VAR_PrintNameAtAddress(std::uint32_t requestedSize, const AddressValue& address) {
  std::string text(kVarElementPathMax + 64, '\0');
  const int n = VAR_NameAtAddress(text.data(), text.size(), requestedSize, address);
  if (n > 0) WIN_PutText(text.data(), n);
}

void VAR_FuncVarName(void* result, const void* const* args) {
  ParAddress p;
  PAR_ReadAdr(args[0], p);
  AddressValue address{static_cast<std::uint32_t>(p.offset), p.access};
  EMU_ResolveDataAccess(&address);
  std::string text(kVarElementPathMax + 64, '\0');
  const int n = VAR_NameAtAddress(text.data(), text.size(), 0, address);
  ZevResultText(result, std::string_view(text.data(), static_cast<std::size_t>(std::max(n, 0))));
}

void VAR_ForEachElement(const SymbolRecord* symbol, const VarElementCallback& callback, std::uint32_t flags) {
  if (!symbol || !callback) return;
  char path[4160];
  const int n = SYM_FormatSymbolPath(path, sizeof path, symbol);
  const std::string_view base(path, static_cast<std::size_t>(std::max(n, 0)));
  const TypeRecord* type = symbol->kind == kSymKindVariable ? SYM_SymbolType(symbol) : nullptr;
  if (!type) {
    callback(base);
    return;
  }
  const VarLeafServiceScope service(VarLeafService{callback, {}});
  std::string relative;
  VAR_ForEachLeaf(type, base, relative, kVarEachDepth, kVarEachPointerDepth, flags & (kVarLeafPointers | kVarLeafArrays));
}
