// DWARF version 1.  Entries, attribute values, blocks, lists and sibling
// offsets come from the file: each is checked against the end of its entry
// or of the section before it is used, the scope depth and the array
// dimensions are bounded, and texts are cut to their buffers.
#include "symbols/lddwarf1.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "symbols/dwarf.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/ldelfovl.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symlookup.h"
#include "symbols/symtype.h"

namespace {

// Push refuses a new scope once 512 are on the stack, the root included.
constexpr int kScopeMax = 511;
// Limit for blocks with a 2-byte length and for skipped blocks with a 4-byte length. The
// enumerator list is not held to it, as it has its own 4-byte length and must merely fit its
// entry.
constexpr std::uint32_t kBlockMax = 320;
constexpr std::size_t kTextMax = 319;
// A longer name is cut to this many characters, but the reader still moves past the whole text, so
// the next attribute is found where it belongs.
constexpr std::size_t kNameMax = 4078;
constexpr int kDimensionMax = 9;

enum ScopeKind : std::uint8_t { kRoot = 8, kModule = 4, kFunction = 3, kBlock = 2, kNone = 17 };

// One level of nesting. New symbols take record as their parent, and ReadEntries drops the level
// when the read offset reaches end. A null record stands for a function that was not recorded:
// labels and blocks below it are dropped, while its children are still read in order.
struct Scope {
  SymbolRecord* record = nullptr;
  std::uint32_t end = 0xFFFFFFFFu;
  ScopeKind kind = kRoot;
  FunctionRecord* function = nullptr;
};

// Where an object lives. For a register, value holds the register number; for an address, the
// address; for the based form, value is the displacement and reg the base register.
struct Location {
  std::uint8_t kind = kDwarfLocNone;
  std::uint32_t value = 0;
  std::uint32_t reg = 0;
  // The place holds the address of the object and not the object itself. Variable answers this by
  // wrapping the type in a reference type.
  bool reference = false;
};

// Both bounds are inclusive and extents are computed in 32 bits, so 0..0xFFFFFFFF has the extent
// 0xFFFFFFFF - 0 + 1 = 0. That is how an open or unknown dimension is written.
struct Dimension {
  std::uint32_t lower = 0, upper = 0;
};

// The attributes of one entry.
struct Attributes {
  std::string name;
  // An offset from the start of the section, not from this entry. It marks the end of the entry's
  // children.
  std::uint32_t sibling = 0;
  bool hasSibling = false;
  TypeRecord* type = nullptr;
  std::uint32_t byteSize = 0, bitOffset = 0, bitSize = 0;
  bool hasBitSize = false;
  // The defaults stand for "not given". With either address absent, low is 0xFFFFFFFF or high is
  // 0, and Function then takes the entry as one without code.
  std::uint32_t low = 0xFFFFFFFFu, high = 0;
  std::uint32_t stmtList = 0xFFFFFFFFu;
  std::uint32_t language = 0;
  std::string compDir, producer;
  Location location;
  bool hasLocation = false;
  // The undecoded value and name pairs of an enumeration. Enumeration decodes them later, when the
  // byte size is known whatever the order of the attributes.
  std::string elements;
  std::vector<Dimension> dimensions;
  std::uint32_t sourceInfo = 0xFFFFFFFFu;
  // Section offset of the class a member pointer belongs to; 0 means none was given.
  std::uint32_t containing = 0;
  std::string linkage;
  // Access bits: 1 protected, 2 private, 4 virtual.
  std::uint8_t access = 0;
  bool hasVtable = false;
  std::uint32_t vtable = 0;
  // The overlay page of the low and high address (overlays only).
  std::uint32_t page = 0;
};

// The state kept between calls, so that reading can stop at a deadline and go on later. The
// sections are borrowed: their vectors must outlive the reading. DWARF1_StartDebug clears
// everything, the line fields too, so DWARF1_BeginLines has to come after it.
struct Reader {
  const std::vector<char>* section = nullptr;
  bool big = false;
  // Offset of the next entry. It is moved on before the current entry is handled, so handlers
  // already see the position after their entry and may move it further.
  std::uint32_t offset = 0;
  std::vector<Scope> scopes;
  // The unit read last. CompileUnit compares the next unit's name with it to join the pieces of
  // one module.
  ModuleRecord* module = nullptr;
  bool cUnit = true;
  // Lines.
  const std::vector<char>* line = nullptr;
  const std::vector<char>* srcinfo = nullptr;
  const std::vector<char>* sfnames = nullptr;
  // The value that stands for the start of the line section. Table offsets in the units include
  // it, and UnitLines subtracts it.
  std::uint32_t lineAddress = 0;
  // The next module whose lines are to be read; null when all are done.
  ModuleRecord* lineModule = nullptr;
  // The type record of each entry index (offset / 8): a placeholder (kind
  // 15) until the entry of a forward reference is read.
  std::vector<TypeRecord*> entries;
  // "PACK"/"FASTPACK": the unit's types are built in the loader type pool
  // and merged at its end; where the unit began.
  // The slots of the entry table the unit filled.
  std::size_t touchedLow = SIZE_MAX, touchedHigh = 0;
  // The overlay pages of addresses in ".debug", by the offset of the value.
  const DwarfOverlayEntry* overlayCursor = nullptr;
  // The last global and local at the previous merge. Records after them belong to the current
  // unit; null means the list was empty then, so the walk begins at its head.
  SymbolRecord* globalsTail = nullptr;
  SymbolRecord* localsTail = nullptr;
};
Reader g_r;

bool Packing() {
  std::uint32_t count = 0;
  return ELF_Settings().packing != 0 && SYMLOAD_TypeTableEntries(&count);
}

// All types built from entries pass through here. While packing, the record lies in the type table
// and may be replaced at the end of the unit, so a pointer to it that lives longer must be one
// that RedirectMerged updates.
TypeRecord* NewType(const TypeRecord& t, const std::string& name = {}) {
  if (Packing()) return SYMLOAD_AddTypeEntry(t, name.data(), static_cast<std::uint32_t>(name.size()));
  if (name.empty()) return SYMLOAD_AddType(t);
  return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
}

// Re-points the entry table of the unit and its new globals and locals to
// the records the merge kept.
void RedirectMerged(TypeRecord* table, TypeRecord* const* map, std::uint32_t count) {
  // Pointers outside the table, such as predefined types, and records without a replacement stay
  // as they are. It can therefore be applied to any type pointer without asking where it came
  // from.
  const auto to = [&](TypeRecord* t) {
    if (t >= table && t < table + count && map[t - table]) return map[t - table];
    return t;
  };
  // Walks just the slots used since the last merge. If none were touched, the low mark is SIZE_MAX
  // and the high mark 0, so the loop does not run.
  for (std::size_t i = g_r.touchedLow; i <= g_r.touchedHigh && i < g_r.entries.size(); ++i)
    if (g_r.entries[i]) g_r.entries[i] = to(g_r.entries[i]);
  ProgramRecord* p = SYM_CurrentProgram();
  for (SymbolRecord* r = g_r.globalsTail ? g_r.globalsTail->next : p->globals.head; r; r = r->next) {
    if (r->kind == kSymKindFunction) {
      auto* f = static_cast<FunctionRecord*>(r);
      f->type = to(f->type);
    } else if (r->kind == kSymKindVariable) {
      auto* g = static_cast<GlobalRecord*>(r);
      g->type = to(g->type);
    }
  }
  for (SymbolRecord* r = g_r.localsTail ? g_r.localsTail->next : p->locals.head; r; r = r->next) {
    if (r->kind != kSymKindVariable) continue;
    auto* l = static_cast<LocalRecord*>(r);
    l->type = to(l->type);
  }
}

// Must be called wherever a slot is filled, as Reference and StoreType do. A slot outside the
// touched range would keep pointing into the type table after the merge.
void Touch(std::size_t index) {
  g_r.touchedLow = std::min(g_r.touchedLow, index);
  g_r.touchedHigh = std::max(g_r.touchedHigh, index);
}

// Closes the type work of a unit. It runs when reading starts, before each new unit and after the
// last entry. Aliases are resolved before the transfer, and RedirectMerged runs as its callback
// while the old tails still mark the unit's first records.
void MergeUnitTypes() {
  std::uint32_t count = 0;
  if (Packing() && SYMLOAD_TypeTableEntries(&count) && count) {
    SYMLOAD_ResolveTypeTableAliases();
    SYMLOAD_TransferTypeTable(&RedirectMerged);
  }
  if (Packing()) SYMLOAD_ResetScratch();
  g_r.touchedLow = SIZE_MAX;
  g_r.touchedHigh = 0;
  ProgramRecord* p = SYM_CurrentProgram();
  // Taken after the transfer, since RedirectMerged needs the previous values to find the records
  // of the unit just ended.
  g_r.globalsTail = p->globals.tail;
  g_r.localsTail = p->locals.tail;
}

void Reset() { g_r = Reader{}; }
KvnResetRegistration g_reset(Reset);

LoadSettings& LS() { return LOAD_Settings(); }

// ---- Reading within a range of the section ------------------------------------------------------

class Bytes {
 public:
  // The view keeps a bare pointer into s and does not own it, so the vector must stay alive and
  // unchanged. The range is not checked here: callers have to pass pos <= end <= s.size().
  Bytes(const std::vector<char>& s, std::uint32_t pos, std::uint32_t end, bool big)
      : s_(reinterpret_cast<const std::uint8_t*>(s.data())), pos_(pos), end_(end), big_(big) {}
  std::uint32_t Left() const { return end_ - pos_; }
  std::uint32_t Pos() const { return pos_; }
  // Compares with what is left and not pos_ + n with end_, because that sum could wrap for a large
  // n. The readers go on directly after this call, so they count on LOAD_ErrWrongItem not
  // returning.
  void Need(std::uint32_t n) const {
    if (n > end_ - pos_) LOAD_ErrWrongItem();
  }
  std::uint32_t U8() {
    Need(1);
    return s_[pos_++];
  }
  std::uint32_t U16() {
    Need(2);
    const std::uint8_t* p = s_ + pos_;
    pos_ += 2;
    // The bytes 12 34 give 0x1234 in a big-endian file and 0x3412 in a little-endian one.
    return big_ ? static_cast<std::uint32_t>(p[0] << 8 | p[1]) : static_cast<std::uint32_t>(p[1] << 8 | p[0]);
  }
  std::uint32_t U32() {
    Need(4);
    const std::uint8_t* p = s_ + pos_;
    pos_ += 4;
    // The bytes are widened to unsigned before the shift; as plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return big_ ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
  }
  void Skip(std::uint32_t n) {
    Need(n);
    pos_ += n;
  }
  // A zero-terminated text, cut at max characters.
  std::string Text(std::size_t max) {
    const std::uint8_t* start = s_ + pos_;
    // The search stops at the end of the range, so a text without its zero is an error and does
    // not run into the next entry. An empty range fails the same way.
    const void* nul = std::memchr(start, 0, end_ - pos_);
    if (!nul) LOAD_ErrWrongItem();
    const auto n = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - start);
    // Moves by the full length plus the zero, even when the returned text is cut to max.
    pos_ += n + 1;
    return std::string(reinterpret_cast<const char*>(start), std::min<std::size_t>(n, max));
  }
  // Returns a view of the next n bytes and steps over them at once. Whatever the user of the view
  // leaves unread is thereby skipped, and the view cannot read past its own end.
  Bytes Sub(std::uint32_t n) {
    Need(n);
    Bytes b = *this;
    b.end_ = pos_ + n;
    pos_ += n;
    return b;
  }

 private:
  const std::uint8_t* s_;
  std::uint32_t pos_, end_;
  bool big_;
};

// ---- Attribute values ----------------------------------------------------------------------------------

TypeRecord* Fundamental(std::uint32_t code) {
  // Codes below 32 are used directly as the index of the predefined type; the larger ones handled
  // below are mapped onto the same table.
  if (code < 32) return DWARF_PredefinedType(code);
  switch (code) {
    case 0x8000:
    case 0x8008:
    case 0x8108: return DWARF_PredefinedType(24);
    case 0x8001:
    case 0x8208: return DWARF_PredefinedType(25);
    case 0xB204: return DWARF_PredefinedType(10);
    default: break;
  }
  // An unknown code is no reason to give up the file: it draws a warning and the type becomes
  // predefined type 20.
  LOAD_WarnWrongItem();
  return DWARF_PredefinedType(20);
}

TypeRecord* Reference(std::uint32_t offset) {
  // Offset 0 stands for "no entry" and never gets a slot here.
  if (offset == 0) return DWARF_PredefinedType(0);
  if (offset >= g_r.section->size()) LOAD_ErrWrongItem();
  // The index is the offset divided by 8, for example 0x48 / 8 = 9. Entries that carry a tag are
  // at least 8 bytes long, so no two of them start in the same slot. The table is not resized
  // while entries are read, which keeps this C++ reference valid across NewType.
  TypeRecord*& slot = g_r.entries[offset / 8];
  Touch(offset / 8);
  if (!slot) {
    TypeRecord t;
    // The entry has not been read yet, so a placeholder is handed out. StoreType later fills in
    // this same record, and the pointers given out until then become the real type.
    t.kind = 15;
    t.size = offset / 8;
    slot = NewType(t);
  }
  return slot;
}

TypeRecord* Modified(Bytes b, bool fundamental) {
  // Size of the base type at the end of the block: a 2-byte code or a 4-byte entry offset. All
  // bytes before it are modifiers, one byte each.
  const std::uint32_t tail = fundamental ? 2 : 4;
  std::vector<std::uint32_t> modifiers;
  TypeRecord* base;
  // Three bytes or fewer cannot hold a 4-byte offset, so the block consists of modifiers alone and
  // they apply to predefined type 0. An empty block gives that type itself.
  if (b.Left() <= 3 && !fundamental) {
    while (b.Left()) modifiers.push_back(b.U8());
    base = DWARF_PredefinedType(0);
    if (modifiers.size() == 1 && modifiers[0] == 1) return DWARF_PredefinedPointerType(20);
  } else {
    if (b.Left() < tail) LOAD_ErrWrongItem();
    while (b.Left() > tail) modifiers.push_back(b.U8());
    const std::uint32_t v = fundamental ? b.U16() : b.U32();
    // The frequent case of one pointer to a basic type uses the predefined pointer and adds no
    // record.
    if (fundamental && modifiers.size() == 1 && modifiers[0] == 1 && v < 32) return DWARF_PredefinedPointerType(v);
    base = fundamental ? Fundamental(v) : Reference(v);
  }
  // The modifier next to the base binds first, so the list is applied from its end. The bytes 01
  // 02 before a base make a kind 20 record of the base and then a kind 1 record pointing at that.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    // Modifiers 3 and 4 are accepted but make no record, so the type below them shows through.
    if (*it == 3 || *it == 4) continue;
    if (*it != 1 && *it != 2) LOAD_ErrWrongItem();
    TypeRecord t;
    t.kind = *it == 1 ? 1 : 20;
    t.size = DWARF_PointerSize();
    t.first = base;
    base = NewType(t);
  }
  return base;
}

// Breaks the block into operations and then compares the whole sequence with the known forms.
// Nothing is evaluated: a sequence not in the list is an error, even if it could be computed.
Location ReadLocation(Bytes b) {
  Location l;
  struct Atom {
    std::uint32_t op, value;
  };
  std::vector<Atom> atoms;
  while (b.Left()) {
    const std::uint32_t op = b.U8();
    // Operations 1 to 4 are followed by a 4-byte operand; the others stand alone.
    const std::uint32_t v = (op >= 1 && op <= 4) ? b.U32() : 0;
    atoms.push_back({op, v});
  }
  // Register numbers above 31 are replaced by 83: 7 stays 7, 40 becomes 83.
  const auto reg = [](std::uint32_t r) { return r > 31 ? 83u : r; };
  // With the GHS producers the base of a register-relative form is the
  // frame register of the symbol settings.
  const auto base = [&](std::uint32_t r) {
    // When compiler is not 0 the register in the expression is ignored. The frame register is then
    // used if it is in 0..31 or is the default one, and 83 otherwise.
    if (ELF_Settings().compiler == 0) return reg(r);
    const int frame = SYM_FramePointerRegister();
    return (frame >= 0 && frame < 32) || frame == kDwarfDefaultFrameRegister ? static_cast<std::uint32_t>(frame)
                                                                             : 83u;
  };
  // A 0 in ops accepts any operation. The index moves on once per element in either branch, and
  // the size check beforehand keeps it within atoms.
  const auto is = [&](std::initializer_list<std::uint32_t> ops) {
    if (atoms.size() != ops.size()) return false;
    std::size_t i = 0;
    for (std::uint32_t op : ops)
      if (op != 0 && atoms[i++].op != op)
        return false;
      else if (op == 0)
        ++i;
    return true;
  };
  // An empty block leaves the kind at kDwarfLocNone, which Variable takes as having no place.
  if (atoms.empty()) return l;
  if (is({1})) return Location{kDwarfLocRegister, reg(atoms[0].value), 0, false};
  if (is({2})) return Location{kDwarfLocRegister, reg(atoms[0].value), 0, true};
  if (is({3})) return Location{kDwarfLocAddress, atoms[0].value, 0, false};
  if (is({1, 0})) return Location{kDwarfLocRegister, reg(atoms[0].value), 0, true};
  if (is({2, 6})) return Location{kDwarfLocBased, 0, base(atoms[0].value), true};
  if (is({3, 6})) return Location{kDwarfLocAddress, atoms[0].value, 0, true};
  // This is also the form in which a member's offset arrives: Structure reads value as the byte
  // offset within the object, whatever the kind says.
  if (is({4, 7})) return Location{kDwarfLocAddress, atoms[0].value, 0, false};
  if (is({1, 1}))
    return Location{kDwarfLocRegister, 0x20000000u | (reg(atoms[0].value) << 8) | reg(atoms[1].value), 0, false};
  // Base register plus displacement: operands 31 and 8 give register 31 and value 8, as long as
  // base() keeps the register. A closing operation 6, matched next, means that the object's
  // address is stored there.
  if (is({2, 4, 7})) return Location{kDwarfLocBased, atoms[1].value, base(atoms[0].value), false};
  if (is({2, 4, 7, 6})) return Location{kDwarfLocBased, atoms[1].value, base(atoms[0].value), true};
  LOAD_ErrWrongItem();
}

// The page of the address value at an offset of ".debug" (0: none).
std::uint32_t OverlayPage(std::uint32_t at) {
  // The table is walked once, in step with the reading, so both must go by rising offsets. Entries
  // with a lower offset than the one asked for are passed over with a warning; 0xFFFFFFFF ends the
  // table.
  if (ELF_OverlayState() != 3 || !g_r.overlayCursor) return 0;
  while (g_r.overlayCursor->offset < at && g_r.overlayCursor->offset != 0xFFFFFFFFu) {
    LOAD_Warning("!!missed an overlay page entry in '.debug'");
    ++g_r.overlayCursor;
  }
  // A hit uses up its entry. Asking again for the same offset gives 0, so the page has to be kept
  // at the first call.
  if (g_r.overlayCursor->offset == at && at != 0xFFFFFFFFu) return (g_r.overlayCursor++)->page;
  return 0;
}

// The program class of code addresses, with the overlay page of an entry.
AccessWord CodeAccess(const Attributes& a) {
  const AccessWord access = LS().programAccess;
  if (ELF_OverlayState() != 3) return access;
  // The page replaces the low 16 bits and the upper half is kept: 0x00010000 with page 5 becomes
  // 0x00010005.
  return (access & 0xFFFF0000u) | (a.page & 0xFFFF);
}

// Takes b by reference, so the caller's reader is already past the block when the view is used,
// even if the view is not read to its end.
Bytes Block2(Bytes& b) {
  const std::uint32_t n = b.U16();
  if (n > kBlockMax) LOAD_ErrWrongItem();
  return b.Sub(n);
}

// Reads the dimensions in the order written until format 8 gives the element type, which is the
// normal way out. A list that ends without it runs out of bytes and fails in Need.
void ReadSubscripts(Bytes b, Attributes& a) {
  for (;;) {
    const std::uint32_t format = b.U8();
    if (format == 8) {
      // A whole attribute word, with the code in the upper bits and the form in the low four.
      // 0x0055 is code 5 with form 5, so these four cases match codes 5 to 8 in ReadAttributes.
      const std::uint32_t name = b.U16();
      switch (name) {
        case 0x0055: a.type = Fundamental(b.U16()); break;
        case 0x0063: a.type = Modified(Block2(b), true); break;
        case 0x0072: a.type = Reference(b.U32()); break;
        case 0x0083: a.type = Modified(Block2(b), false); break;
        default: LOAD_ErrWrongItem();
      }
      return;
    }
    if (static_cast<int>(a.dimensions.size()) >= kDimensionMax) LOAD_ErrWrongItem();
    b.U16();  // the index type
    Dimension d;
    if (format == 0) {
      d.lower = b.U32();
      d.upper = b.U32();
    } else if (format == 1) {
      // The upper bound is a block that is stepped over unevaluated. Setting upper to lower - 1
      // makes the extent 0: lower 1 gives 1..0, and lower 0 wraps to 0..0xFFFFFFFF.
      d.lower = b.U32();
      Block2(b);
      d.upper = d.lower - 1;
    } else if (format == 3) {
      // Both bounds are blocks here; neither is evaluated, and the dimension is stored as open.
      Block2(b);
      Block2(b);
      d.lower = 0;
      d.upper = 0xFFFFFFFFu;
    } else {
      LOAD_ErrWrongItem();
    }
    a.dimensions.push_back(d);
  }
}

void EmptyFlag(Bytes& b, std::uint32_t form) {
  if (form != 8) LOAD_ErrWrongItem();
  if (!b.Text(kTextMax).empty()) LOAD_ErrWrongItem();
}

// Reads all attributes of an entry, in any order. A repeated attribute usually overwrites the
// earlier one. The access argument is the default of the enclosing class, which the access
// attributes below change.
Attributes ReadAttributes(Bytes b, std::uint8_t access = 0) {
  Attributes a;
  a.access = access;
  while (b.Left()) {
    const std::uint32_t attribute = b.U16();
    // The low four bits tell how the value is stored, the rest which attribute it is: 0x0038 is
    // code 3 in form 8.
    const std::uint32_t code = attribute >> 4, form = attribute & 0xF;
    switch (code) {
      case 0: LOAD_ErrWrongItem();
      case 1:
        a.sibling = b.U32();
        a.hasSibling = true;
        continue;
      case 2:
        a.location = ReadLocation(Block2(b));
        a.hasLocation = true;
        continue;
      case 3: {
        a.name = b.Text(kNameMax);
        continue;
      }
      case 5: a.type = Fundamental(b.U16()); continue;
      case 6: a.type = Modified(Block2(b), true); continue;
      case 7: a.type = Reference(b.U32()); continue;
      case 8: a.type = Modified(Block2(b), false); continue;
      case 10: ReadSubscripts(Block2(b), a); continue;
      case 11: a.byteSize = b.U32(); continue;
      case 12: a.bitOffset = b.U16(); continue;
      case 13:
        a.bitSize = b.U32();
        a.hasBitSize = true;
        continue;
      case 15: {
        const std::uint32_t n = b.U32();
        // The length is checked against the entry before the buffer is sized with it, so a wrong
        // length cannot ask for up to 4 GB.
        Bytes list = b.Sub(n);
        a.elements.assign(n, '\0');
        for (std::uint32_t i = 0; i < n; ++i) a.elements[i] = static_cast<char>(list.U8());
        continue;
      }
      case 16: a.stmtList = b.U32(); continue;
      case 17:
      case 18: {
        // Asked before the value is read, because the overlay table is keyed by the offset of the
        // value itself. A 0 is not stored, so an address without a page does not wipe the page
        // found with the other one.
        if (const std::uint32_t page = OverlayPage(b.Pos())) a.page = page;
        (code == 17 ? a.low : a.high) = b.U32();
        continue;
      }
      case 19: a.language = b.U32(); continue;
      case 27: a.compDir = b.Text(255); continue;
      case 29: a.containing = b.U32(); continue;
      case 37: a.producer = b.Text(255); continue;
      case 2049:
      case 2064:
        if (form != 6 && form != 1 && form != 2) break;
        a.sourceInfo = b.U32();
        continue;
      case 32:
      case 33:
      case 39: EmptyFlag(b, form); continue;
      case 36:
        EmptyFlag(b, form);
        a.access |= 2;
        continue;
      case 38:
        EmptyFlag(b, form);
        // Protected replaces the private default of a C++ class: 2 becomes 1. The virtual bit is
        // left alone.
        a.access = static_cast<std::uint8_t>((a.access | 1) & ~2u);
        continue;
      case 40:
        EmptyFlag(b, form);
        // Clears the private default, so a member of a C++ class that starts with 2 ends with 0.
        a.access &= static_cast<std::uint8_t>(~2u);
        continue;
      case 41:
      case 48:
        a.access |= 4;
        // A block holds the place in the virtual table, which Structure divides into a slot
        // number. A text carries no place: it is read past, and the virtual bit alone remains.
        if (form == 3) {
          const Location l = ReadLocation(Block2(b));
          a.hasVtable = l.kind != kDwarfLocNone;
          a.vtable = l.value;
        } else if (form == 8) {
          b.Text(kTextMax);
        } else {
          LOAD_ErrWrongItem();
        }
        continue;
      case 80:
      case 512:
        if (form != 8) break;
        a.linkage = b.Text(kNameMax);
        continue;
      default: break;
    }
    // Reached by unknown attributes and by known ones in a form not handled above. The form alone
    // gives the size to step over, which is why an unknown form must be an error: the next
    // attribute could not be found.
    switch (form) {
      case 1:
      case 2:
      case 6: b.Skip(4); break;
      case 5: b.Skip(2); break;
      case 7: b.Skip(8); break;
      case 3: Block2(b); break;
      case 4: {
        const std::uint32_t n = b.U32();
        if (n > kBlockMax) LOAD_ErrWrongItem();
        b.Skip(n);
        break;
      }
      case 8: b.Text(kTextMax); break;
      default: LOAD_ErrWrongItem();
    }
  }
  return a;
}

// ---- Records ----------------------------------------------------------------------------------------

Scope& Top() { return g_r.scopes.back(); }
SymbolRecord* ScopeRecord() { return Top().record; }
FunctionRecord* CurrentFunction() { return Top().function; }

// Opens a scope for the children of an entry. They follow it directly in the section, so the
// sibling offset is what tells where they end.
void Push(SymbolRecord* record, const Attributes& a, ScopeKind kind, FunctionRecord* function) {
  if (static_cast<int>(g_r.scopes.size()) > kScopeMax) LOAD_ErrWrongItem();
  if (!a.hasSibling) LOAD_WarnWrongItem();
  // Without a sibling offset the scope stays open to the end of the section, and all later entries
  // are read as lying inside it.
  const std::uint32_t end = a.hasSibling ? a.sibling : static_cast<std::uint32_t>(g_r.section->size());
  g_r.scopes.push_back(Scope{record, end, kind, function});
}

// The type record of the entry at index: a placeholder of an earlier
// reference is completed, an empty slot gets a new record.
TypeRecord* StoreType(std::uint32_t index, const TypeRecord& t, const std::string& name, bool named) {
  TypeRecord*& slot = g_r.entries[index];
  Touch(index);
  TypeRecord* r;
  // Completes the placeholder in place and does not replace it, because members, pointers and
  // symbols may already hold its address.
  if (slot && slot->kind == 15) {
    r = slot;
    r->kind = t.kind, r->first = t.first, r->count = t.count, r->size = t.size, r->link = t.link;
    r->flags = t.flags;
    if (!name.empty()) SYMLOAD_SetTypeName(r, name.data(), static_cast<std::uint32_t>(name.size()));
  } else if (slot) {
    // The slot already has a finished type, so two definitions claim the same entry.
    LOAD_ErrWrongItem();
  } else {
    r = NewType(t, name);
    slot = r;
  }
  if (named) r->flags |= kTypeFlagNamed;
  return r;
}

// Starts a module. The types of the unit before are merged first, while its globals and locals are
// still the newest in their lists. The module is then pushed as the scope for all entries up to
// its sibling.
void CompileUnit(const Attributes& a) {
  MergeUnitTypes();
  std::vector<char> path(a.name.begin(), a.name.end());
  path.push_back('\0');
  SPATH_NormalizeSeparators(path.data());
  std::string full = path.data();
  std::replace(full.begin(), full.end(), '\\', '/');
  std::string name = full;
  // Cuts "src/main.c" to "main.c" for the module name. The full path stays in full, as the source
  // file needs it.
  if (!ELF_Settings().modulePath) {
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
  }
  // Decides two things in Structure: whether members are private by default, and whether type
  // names get "struct " or "union " in front.
  g_r.cUnit = a.language == 1 || a.language == 2 || a.language == 12 || a.language == 0;
  DWARF_SetProducer(a.language == 4 ? kDwarfLangCpp : kDwarfLangC, a.producer.empty() ? nullptr : a.producer.c_str());
  ModuleRecord tmpl;
  tmpl.kind = kDwarfUnitModuleKind;
  tmpl.flags = 0x41;
  tmpl.start = a.low;
  // The high address is the first one after the unit and the record's end is inclusive: 0x1040
  // becomes 0x103F.
  tmpl.end = a.high - 1;
  tmpl.access = CodeAccess(a);
  tmpl.parent = SYM_CurrentProgram();
  ModuleRecord* r =
      SYMLOAD_AddModuleCopy(tmpl, name.data(), static_cast<std::uint32_t>(name.size()), sizeof(DwarfUnitData));
  auto* m = static_cast<DwarfModule*>(r);
  // The module was requested with sizeof(DwarfUnitData) extra bytes; the unit data is constructed
  // in that room before its fields are set.
  new (&m->unit) DwarfUnitData();
  m->unit.lineTableOffset = a.stmtList;
  m->unit.sourceInfoOffset = a.sourceInfo;
  if (!a.compDir.empty() && !ELF_Settings().relPath) {
    const char* dir = nullptr;
    SYMLOAD_StoreBytes(&dir, a.compDir.data(), static_cast<std::uint32_t>(a.compDir.size()));
    m->unit.compDir = dir;
  }
  m->unit.language = a.language;
  m->unit.lowAddress = a.low;
  m->unit.zero = 0;
  m->unit.one = 0;  // the lines of this unit are in ".line"
  // UnitLines reads no lines for a unit marked this way.
  if (a.language != 0 && a.low == 0 && !ELF_Settings().keepZero) m->unit.placedAtZero = 1;
  // Units that follow each other under one name are pieces of one module. Of three, the second and
  // third both name the first as primaryPiece, while nextPiece links them in order. The source
  // file is taken over too, so none is looked up for a later piece.
  if (ModuleRecord* before = g_r.module;
      before && before->nameLength == r->nameLength && std::memcmp(before->name, r->name, r->nameLength) == 0) {
    r->primaryPiece = before->primaryPiece ? before->primaryPiece : before;
    before->nextPiece = r;
    r->primarySource = before->primarySource;
  }
  g_r.module = r;
  Push(r, a, kModule, nullptr);
  if (!r->primarySource) {
    char expanded[kPathBuffer];
    std::string source = full;
    if (!a.compDir.empty() && !ELF_Settings().relPath &&
        FILE_ExpandPath(expanded, full.c_str(), a.compDir.c_str()) == 0)
      source = expanded;
    char translated[kPathBuffer];
    SPATH_TranslatePath(translated, source.c_str());
    SourceFileRecord t;
    t.start = r->start;
    t.end = r->end;
    t.access = r->access;
    t.kind = kSymKindRange;
    t.flags = 0x41;
    t.parent = r;
    r->primarySource = SYMLOAD_GetSourceFile(t, source.c_str(), translated);
  }
}

void Function(const Attributes& a, std::uint8_t flags) {
  // Code is recorded for a function that has a name, an address range not starting at 0 and a
  // recorded parent. Otherwise a scope without a record is pushed, so that its children still end
  // at the right place.
  if (a.high >= a.low && a.low != 0 && a.low != 0xFFFFFFFFu && !a.name.empty() && ScopeRecord()) {
    DWARF_ResetAttributes();
    SymbolRecord t;
    t.start = a.low;
    t.end = a.high - 1;
    t.access = CodeAccess(a);
    t.flags = flags;
    t.parent = ScopeRecord();
    // A return type of kind 13 counts as none given, and the default function type is used.
    TypeRecord* returns = a.type && a.type->kind != 13 ? a.type : nullptr;
    FunctionRecord* f = DWARF_AddFunction(t, a.name.data(), static_cast<std::uint32_t>(a.name.size()),
                                          returns ? DWARF_FunctionTypeOf(returns) : DWARF_DefaultFunctionType());
    // Parameters, variables and blocks become children of the body block if the function has one,
    // else of the function.
    Push(f->bodyBlock ? f->bodyBlock : f, a, kFunction, f);
    return;
  }
  Push(nullptr, a, kNone, CurrentFunction());
}

void Block(const Attributes& a, std::uint8_t flags) {
  SymbolRecord* b = nullptr;
  if (ScopeRecord() && a.low != 0xFFFFFFFFu) {
    LocalRecord t;
    t.start = a.low;
    t.end = a.high - 1;
    t.access = CodeAccess(a);
    t.kind = kSymKindBlock;
    t.flags = flags;
    t.parent = ScopeRecord();
    b = SYMLOAD_AddLocal(t, "", 0);
  }
  // A block without an address gets no record, and its variables then belong to the scope around
  // it. The scope is pushed all the same, to keep the nesting in step.
  Push(b ? b : ScopeRecord(), a, kBlock, CurrentFunction());
}

AccessWord AccessOf(const Location& l) {
  if (l.kind == kDwarfLocAddress) return LS().dataAccess;
  // For the based form the access word carries the number of the base register and not a class of
  // memory.
  if (l.kind == kDwarfLocBased) return static_cast<AccessWord>(l.reg);
  return 0;
}

void Variable(const Attributes& given, std::uint8_t flags, bool global) {
  // Without a place there is nothing to show, so declarations end here.
  if (given.name.empty() || !given.hasLocation || given.location.kind == kDwarfLocNone) return;
  const Location& l = given.location;
  if (l.kind == kDwarfLocAddress && l.value == 0 && !ELF_Settings().keepZero) return;
  // Compiler temporaries of GHS.
  if (ELF_Settings().compiler == 1 && !ELF_Settings().anySymbol && given.name.rfind("__T", 0) == 0) return;
  Attributes a = given;
  // METROWERKS numbers static locals: "count$12" is "count".
  if (ELF_Settings().metrowerks && !global && (flags | l.kind) == 0x42) {
    const std::size_t dollar = a.name.find_last_of('$');
    // Cuts the suffix when there is text before the dollar and nothing but digits after it. "$12",
    // "a$" and "a$1b" keep their names.
    if (dollar != std::string::npos && dollar > 0 && dollar + 1 < a.name.size() &&
        a.name.find_first_not_of("0123456789", dollar + 1) == std::string::npos)
      a.name.resize(dollar);
  }
  SymbolRecord* scope = ScopeRecord();
  if (!scope) scope = SYM_CurrentProgram()->modules.head;
  if (global) {
    SymbolRecord head;
    head.start = l.value;
    head.end = l.value - 1;
    head.access = LS().dataAccess;
    // A global without a type is kept as a label, so that its address can still be found by name.
    head.kind = a.type ? kSymKindVariable : kSymKindLabel;
    head.flags = 0x41;
    head.parent = scope;
    auto* g =
        static_cast<GlobalRecord*>(SYMLOAD_AddGlobal(head, a.name.data(), static_cast<std::uint32_t>(a.name.size())));
    if (a.type) g->type = l.reference ? DWARF_MakeReferenceType(a.type) : a.type;
    return;
  }
  if (!a.type || !scope) return;
  LocalRecord t;
  t.start = l.value;
  t.end = l.value - 1;
  t.access = AccessOf(l);
  t.kind = kSymKindVariable;
  t.flags = static_cast<std::uint8_t>(flags | l.kind);
  t.parent = scope;
  t.type = l.reference ? DWARF_MakeReferenceType(a.type) : a.type;
  // The variable is visible throughout its scope, as the entry itself gives no range.
  t.codeStart = scope->start;
  t.codeEnd = scope->end;
  // Bit 0x04 is set for parameters (0x84) and for variables inside a function. Those go to the
  // locals, and one with a fixed address goes to the globals as well. Variables outside functions
  // go to the globals alone.
  if (t.flags & 0x04) {
    SYMLOAD_AddLocal(t, a.name.data(), static_cast<std::uint32_t>(a.name.size()));
    if (l.kind == kDwarfLocAddress) {
      auto* g = static_cast<GlobalRecord*>(SYMLOAD_AddGlobal(static_cast<const SymbolRecord&>(t), a.name.data(),
                                                             static_cast<std::uint32_t>(a.name.size())));
      // SYMLOAD_AddGlobal is given just the SymbolRecord part of t, which has no type, so the type
      // has to be set on the new record.
      g->type = t.type;
    }
  } else {
    auto* g = static_cast<GlobalRecord*>(SYMLOAD_AddGlobal(static_cast<const SymbolRecord&>(t), a.name.data(),
                                                           static_cast<std::uint32_t>(a.name.size())));
    g->type = t.type;
  }
}

void Label(const Attributes& a) {
  if (a.name.empty() || !ScopeRecord()) return;
  SymbolRecord head;
  head.start = a.low;
  head.end = a.low - 1;
  head.access = CodeAccess(a);
  head.kind = kSymKindLabel;
  head.flags = CurrentFunction() ? 0x44 : 0x42;
  head.parent = ScopeRecord();
  SYMLOAD_AddGlobal(head, a.name.data(), static_cast<std::uint32_t>(a.name.size()));
}

// Decodes the pairs of a 4-byte value and a zero-terminated name, stores them as one array and
// puts the signedness into the count.
void Enumeration(std::uint32_t index, const Attributes& a) {
  std::vector<TypeEnumerator> list;
  const std::vector<char> raw(a.elements.begin(), a.elements.end());
  Bytes e(raw, 0, static_cast<std::uint32_t>(raw.size()), g_r.big);
  bool isUnsigned = true;
  while (e.Left()) {
    TypeEnumerator en;
    en.value = e.U32();
    const std::string n = e.Text(kNameMax);
    SYMLOAD_StoreBytes(&en.name, n.data(), static_cast<std::uint32_t>(n.size()));
    en.nameLength = static_cast<std::uint16_t>(n.size());
    if (a.byteSize == 1 || a.byteSize == 2) {
      const std::uint32_t bits = a.byteSize * 8;
      const auto v = static_cast<std::int32_t>(en.value);
      const bool fitsUnsigned = en.value < (1u << bits);
      const bool fitsSigned = v >= -(1 << (bits - 1)) && v < (1 << (bits - 1));
      // With size 1, 200 fits below 256 and leaves the type unsigned; 0xFFFFFFFF does not, but as
      // -1 it lies in -128..127, so the whole enumeration becomes signed. Sizes other than 1 and 2
      // stay unsigned.
      if (!fitsUnsigned && fitsSigned) isUnsigned = false;
    }
    list.push_back(en);
  }
  auto* stored =
      static_cast<TypeEnumerator*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(list.size() * sizeof(TypeEnumerator))));
  std::copy(list.begin(), list.end(), stored);
  TypeRecord t;
  t.kind = 9;
  t.size = a.byteSize;
  t.first = stored;
  // The count shares its field with the kEnumUnsigned flag; readers must mask the flag out before
  // using it as a number.
  t.count = static_cast<std::uint32_t>(list.size()) | (isUnsigned ? kEnumUnsigned : 0);
  StoreType(index, t, a.name.empty() ? "enum" : a.name, !a.name.empty());
  if (ELF_Settings().enumConstants && !list.empty())
    DWARF_AddEnumConstants(stored, static_cast<std::uint32_t>(list.size()), isUnsigned, ScopeRecord());
}

bool EntryHead(Bytes& b, std::uint32_t* length, std::uint32_t* tag);

// Structures, classes and unions: the member entries up to the sibling.
// Base classes come first, then the data members; member functions go to
// the method list of the class header.
void Structure(std::uint32_t index, const Attributes& a, std::uint8_t kind, bool isClass = false) {
  // Without a sibling offset the member entries are read up to the end of the section.
  const std::uint32_t end = a.hasSibling ? a.sibling : static_cast<std::uint32_t>(g_r.section->size());
  if (end > g_r.section->size() || end < g_r.offset) LOAD_ErrWrongItem();
  const std::uint8_t defaultAccess = g_r.cUnit ? 0 : 2;
  std::vector<TypeMember> bases, members;
  std::vector<MethodEntry> methods;
  std::uint8_t flags = 0;
  bool hasVptr = false;
  std::uint32_t vptrOffset = 0;
  const auto setName = [](TypeMember& e, const std::string& n) {
    e.nameLength = SYMLOAD_StoreBytes(&e.name, n.data(), static_cast<std::uint32_t>(n.size()));
  };
  // Reads the member entries itself and moves g_r.offset past them, so ReadEntries goes on behind
  // the class. Offset equal to end means a type without members.
  while (g_r.offset < end) {
    Bytes b(*g_r.section, g_r.offset, end, g_r.big);
    std::uint32_t length = 0, tag = 0;
    const bool has = EntryHead(b, &length, &tag);
    // Moved on before the entry is looked at, so each continue below still makes progress;
    // EntryHead gives a length of at least 4.
    g_r.offset += length;
    if (!has) continue;
    if (tag == 0x001C) {
      const Attributes m = ReadAttributes(b, defaultAccess);
      TypeMember e;
      e.bitPosition = (m.hasLocation ? m.location.value : 0) * 8;
      e.access = m.access;
      e.type = m.type ? m.type : DWARF_PredefinedType(0);
      bases.push_back(e);
      flags |= kTypeFlagComplete;
      continue;
    }
    if (tag == 0x0006) {
      if (ELF_Settings().noMethods) continue;
      const Attributes m = ReadAttributes(b, defaultAccess);
      if (m.name.empty()) continue;
      MethodEntry e;
      const char* copy = nullptr;
      e.nameLength = SYMLOAD_StoreBytes(&copy, m.name.data(), static_cast<std::uint32_t>(m.name.size()));
      e.name = copy;
      if (!m.linkage.empty()) {
        e.linkageNameLength = SYMLOAD_StoreBytes(&copy, m.linkage.data(), static_cast<std::uint32_t>(m.linkage.size()));
        e.linkageName = copy;
      }
      e.access = m.access;
      const std::uint32_t pointer = DWARF_PointerSize() ? DWARF_PointerSize() : 4;
      // The table place is a byte offset and the record wants a slot: 12 with 4-byte pointers is
      // slot 3.
      if (m.hasVtable) e.vtableSlot = static_cast<std::uint16_t>(m.vtable / pointer);
      TypeRecord* returns = m.type && m.type->kind != 13 ? m.type : nullptr;
      e.type = returns ? DWARF_FunctionTypeOf(returns) : DWARF_DefaultFunctionType();
      methods.push_back(e);
      // The producer writes no place of the virtual-table pointer; it is
      // where a single one lies, at the start of the object.
      if ((m.access & 4) && m.hasVtable) hasVptr = true;
      continue;
    }
    if (tag != 0x000D) continue;
    const Attributes m = ReadAttributes(b, defaultAccess);
    if (m.name.empty()) continue;
    TypeMember e;
    // A linkage name marks a member that lives outside the object, so no offset is read for it.
    // Its bitSize field holds the length of the qualified name instead, held to 127 because the
    // field is a signed byte.
    if (!m.linkage.empty()) {
      const char* copy = nullptr;
      const std::uint16_t n = SYMLOAD_StoreBytes(&copy, m.linkage.data(), static_cast<std::uint32_t>(m.linkage.size()));
      e.qualifiedName = copy;
      e.bitSize = static_cast<std::int8_t>(n > 127 ? 127 : n);
      e.access = static_cast<std::uint8_t>(m.access | 0x28);
      flags |= kTypeFlagComplete;
    } else {
      if (!m.hasLocation) continue;
      const std::uint32_t byteOffset = m.location.value;
      if (m.hasBitSize) {
        // Positions are counted in bits from the start of the object: byte 4 with bit offset 3 is
        // 4 * 8 + 3 = 35.
        e.bitPosition = m.bitOffset + byteOffset * 8;
        // The sign tells the byte order apart: a 3-bit field is 3 in a big-endian file and -3 in a
        // little-endian one.
        e.bitSize = static_cast<std::int8_t>(g_r.big ? static_cast<int>(m.bitSize) : -static_cast<int>(m.bitSize));
      } else {
        e.bitPosition = byteOffset * 8;
      }
      e.access = m.access;
    }
    setName(e, m.name);
    e.type = m.type ? m.type : DWARF_PredefinedType(0);
    members.push_back(e);
  }
  // The order is fixed, since the header stores just baseCount and vptrIndex: bases, then data
  // members, then the virtual-table pointer. With one base and three members the pointer gets
  // index 4.
  std::vector<TypeMember> all = bases;
  all.insert(all.end(), members.begin(), members.end());
  std::uint16_t vptrIndex = 0xFFFF;
  if (hasVptr) {
    TypeMember v;
    setName(v, "__vptr");
    v.access = 0x10;
    v.type = DWARF_VirtualTablePointerType();
    v.bitPosition = vptrOffset * 8;
    vptrIndex = static_cast<std::uint16_t>(all.size());
    all.push_back(v);
  }
  const bool cfront = ELF_Settings().cfront;
  // cfront mode 2: a C++ unit under "GHS"; mode 1: "CFRONT" otherwise.
  const int cfrontMode = !cfront ? 0 : (!g_r.cUnit && ELF_Settings().compiler == 1) ? 2 : 1;
  std::uint32_t extra = 0;
  // Spare member slots are set aside behind the list: two for each virtual base and, with cfront,
  // one for each member whose name begins with the prefix tested below.
  for (const TypeMember& e : bases)
    if (e.access & 4) extra += 2;
  if (cfrontMode)
    for (const TypeMember& e : members) {
      const std::string_view n(e.name, e.nameLength);
      if (cfrontMode == 1 ? n.substr(0, 1) == "P" : n.substr(0, 3) == "__p") ++extra;
    }
  const auto count = static_cast<std::uint32_t>(all.size());
  void* first = nullptr;
  // With bases, methods or cfront, a class header and the members share one allocation and the
  // header lies directly before the first member. t.first still points to the members;
  // kTypeFlagClassHeader tells that a header can be found in front of them.
  if (!bases.empty() || !methods.empty() || cfront) {
    const auto bytes = static_cast<std::uint32_t>(sizeof(ClassHeader) + (count + extra) * sizeof(TypeMember));
    auto* block = static_cast<std::uint8_t*>(SYMLOAD_Alloc(bytes));
    auto* header = new (block) ClassHeader();
    header->baseCount = static_cast<std::uint16_t>(bases.size());
    header->methodCount = static_cast<std::uint16_t>(methods.size());
    header->vptrIndex = vptrIndex;
    header->mode = static_cast<std::uint8_t>(cfrontMode == 2 ? 4 : cfrontMode == 1 ? 8 : 0);
    header->extraSlots = static_cast<std::uint8_t>(extra > 255 ? 255 : extra);
    if (!methods.empty()) {
      auto* stored = static_cast<MethodEntry*>(
          SYMLOAD_Alloc(static_cast<std::uint32_t>(methods.size() * sizeof(MethodEntry))));
      for (std::size_t i = 0; i < methods.size(); ++i) new (stored + i) MethodEntry(methods[i]);
      header->methods = stored;
    }
    auto* list = reinterpret_cast<TypeMember*>(block + sizeof(ClassHeader));
    // The spare slots are constructed empty and are not part of t.count. Two bases, one of them
    // virtual, and three members give a count of 5 and 7 constructed slots.
    for (std::uint32_t i = 0; i < count + extra; ++i) new (list + i) TypeMember(i < count ? all[i] : TypeMember());
    first = list;
    flags |= kTypeFlagClassHeader;
    if (cfront) flags |= 0x30;
  } else {
    auto* stored = static_cast<TypeMember*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(count * sizeof(TypeMember))));
    std::copy(all.begin(), all.end(), stored);
    first = stored;
  }
  TypeRecord t;
  t.kind = kind;
  t.size = a.byteSize;
  t.first = first;
  t.count = count;
  t.flags = flags;
  const char* fallback = isClass ? "class" : kind == 7 ? "union" : "struct";
  // C units know the type as "struct node", C++ units as plain "node". An unnamed type is called
  // by its keyword.
  std::string name = a.name.empty() ? fallback
                                    : (g_r.cUnit && !isClass ? std::string(fallback) + " " + a.name : a.name);
  StoreType(index, t, name, !a.name.empty());
}

void Array(std::uint32_t index, const Attributes& a) {
  TypeRecord* element = a.type ? a.type : DWARF_PredefinedType(0);
  TypeRecord* t = element;
  // Goes from the last dimension to the first, so each one has the finished inner type as its
  // element. For int a[2][3] with 4-byte int, the inner array has 3 * 4 = 12 bytes and the outer
  // one 2 * 12 = 24.
  for (auto it = a.dimensions.rbegin(); it != a.dimensions.rend(); ++it) {
    Dimension d = *it;
    // An upper bound one short of the maximum is also an open array. Without this step its extent
    // would be 0xFFFFFFFF instead of 0.
    if (d.lower == 0 && d.upper == 0xFFFFFFFEu) d.upper = 0xFFFFFFFFu;
    auto* dim = static_cast<TypeDimension*>(DWARF_AllocTypeList(sizeof(TypeDimension)));
    new (dim) TypeDimension();
    dim->lower = d.lower;
    dim->upper = d.upper;
    dim->element = t;
    TypeRecord r;
    r.kind = 4;
    r.count = 1;
    r.first = dim;
    r.size = (d.upper - d.lower + 1) * t->size;
    // The outermost dimension is the type of the entry: it takes the slot, the name and any byte
    // size the entry states. The inner ones are unnamed helper records.
    if (it + 1 == a.dimensions.rend()) {
      if (a.byteSize) r.size = a.byteSize;
      t = StoreType(index, r, a.name, !a.name.empty());
    } else {
      t = NewType(r);
    }
  }
  if (a.dimensions.empty()) LOAD_ErrWrongItem();
}

// Reads an entry's length and tag: false when the entry holds nothing to
// read (padding, too short); the reader moves on by length.
bool EntryHead(Bytes& b, std::uint32_t* length, std::uint32_t* tag) {
  std::uint32_t n = b.U32();
  // The length counts its own 4 bytes, so 0 is taken as a bare length word. This also keeps the
  // callers from standing still.
  if (n == 0) n = 4;
  if (n < 4) LOAD_ErrWrongItem();
  // The 4 bytes of the length are already read, hence the + 4: the entry must end within the range
  // it was read from.
  if (n > b.Left() + 4) LOAD_ErrWrongItem();
  *length = n;
  if (n < 8) return false;
  std::uint32_t left = n - 4;
  std::uint32_t t = b.U16();
  left -= 2;
  while (t == 0 && left > 0) {
    const std::uint32_t next = b.U8();
    --left;
    t = g_r.big ? ((t << 8) & 0xFF00) | next : ((next << 8) | (t >> 8)) & 0xFFFF;
    // Entries of up to 20 bytes may be all zero and pass as padding. A longer one is refused as
    // soon as a further byte still leaves the tag at 0.
    if (t == 0 && n > 16 + 4) LOAD_ErrWrongItem();
  }
  if (t == 0) return false;
  // Narrows the reader to the rest of this entry, so its attributes cannot run into the next one.
  // left was counted down with each byte read, so the view ends exactly where the entry does.
  b = b.Sub(left);
  *tag = t;
  return true;
}

// The attributes are read for every tag, so malformed ones raise an error even in an entry that is
// then ignored. g_r.offset already points behind the entry.
void Entry(Bytes b, std::uint32_t tag, std::uint32_t index) {
  const Attributes a = ReadAttributes(b);
  switch (tag) {
    case 0x0001: Array(index, a); break;
    case 0x0004: Enumeration(index, a); break;
    case 0x0005: Variable(a, 0x84, false); break;
    case 0x0006: Function(a, 0x41); break;
    case 0x0007: Variable(a, 0x41, true); break;
    case 0x000A: Label(a); break;
    case 0x000B: Block(a, 0x41); break;
    case 0x000C: Variable(a, CurrentFunction() ? 0x04 : 0x02, false); break;
    // Structure consumes the members of a type itself, so one arriving here belongs to no
    // structure.
    case 0x000D: LOAD_ErrWrongItem();
    case 0x000F:
    case 0x0010: {
      TypeRecord t;
      t.kind = tag == 0x000F ? 1 : 20;
      t.size = DWARF_PointerSize();
      t.first = a.type ? a.type : DWARF_PredefinedType(20);
      StoreType(index, t, a.name, !a.name.empty());
      break;
    }
    case 0x0011: CompileUnit(a); break;
    case 0x0002: Structure(index, a, 6, true); break;
    case 0x0013: Structure(index, a, 6); break;
    case 0x0014: Function(a, 0x42); break;
    case 0x0015: {
      TypeRecord t;
      t.kind = 11;
      t.first = a.type;
      StoreType(index, t, a.name, !a.name.empty());
      // Jumps over the children, the parameters of the function type, which would otherwise be
      // recorded as variables of the current scope. The jump goes forward only, so reading cannot
      // loop.
      if (a.hasSibling && a.sibling > g_r.offset) {
        if (a.sibling > g_r.section->size()) LOAD_ErrWrongItem();
        g_r.offset = a.sibling;
      }
      break;
    }
    case 0x0016: {
      TypeRecord t;
      t.kind = 12;
      t.flags = 6;
      t.first = a.type;
      StoreType(index, t, a.name, true);
      break;
    }
    case 0x0017: Structure(index, a, 7); break;
    case 0x001D: Block(a, 0x42); break;
    case 0x001F: {
      // A pointer to a member: of a function type kind 26, else 25.
      TypeRecord t;
      t.kind = a.type && a.type->kind == 11 ? 26 : 25;
      t.size = DWARF_PointerSize();
      t.first = a.type ? a.type : DWARF_PredefinedType(20);
      if (a.containing) t.containingClass = Reference(a.containing);
      StoreType(index, t, a.name, !a.name.empty());
      break;
    }
    case 0x0020: {
      TypeRecord t;
      t.kind = 17;
      t.size = a.byteSize;
      t.first = a.type;
      StoreType(index, t, a.name, !a.name.empty());
      break;
    }
    default: break;
  }
}

// ---- Line rows -----------------------------------------------------------------------------------------

// The rows of a run of a unit's table (bytes from..to of ".line"), with
// the unit's base address, into one source file.
void ReadRows(std::uint32_t from, std::uint32_t to, std::uint32_t base, SourceFileRecord* source, AccessWord access,
              LineRecord*& last) {
  // The bounds are checked first because Bytes takes them as given, and from > to would make its
  // remaining length wrap.
  if (to > g_r.line->size() || from > to) LOAD_ErrWrongItem();
  Bytes unit(*g_r.line, from, to, g_r.big);
  // A row takes 10 bytes: line, a 2-byte position and an address relative to base. A shorter rest
  // is left unread.
  while (unit.Left() > 9) {
    std::uint32_t line = unit.U32();
    if (line == 0x4E800020u) {
      // A row 4 bytes too early: the row is the next 10 bytes.
      if (unit.Left() < 10) break;
      line = unit.U32();
    }
    std::uint32_t position = unit.U16();
    const std::uint32_t address = base + unit.U32();
    // 0xFFFF means that no column is known; it is stored as 0.
    if (position == 0xFFFF) position = 0;
    if (line == 0 && address != 0) {
      if (last && address - 1 >= last->start) last->end = address - 1;
      continue;
    }
    LineRecordColumns t;
    t.start = address;
    t.end = address - 1;
    t.firstLine = t.lastLine = line;
    t.firstColumn = t.lastColumn = static_cast<std::uint16_t>(position);
    t.source = source;
    t.access = access;
    last = SYMLOAD_AddLine(t);
  }
}

// The source file of a run named by ".debug_sfnames".
SourceFileRecord* RunSource(ModuleRecord* m, const DwarfModule* u, std::string name) {
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  SPATH_NormalizeSeparators(path.data());
  name = path.data();
  char expanded[kPathBuffer];
  if (u->unit.compDir && u->unit.compDir[0] && FILE_ExpandPath(expanded, name.c_str(), u->unit.compDir) == 0)
    name = expanded;
  const std::size_t slash = name.find_last_of('/');
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  // The unit's own file is not looked up again. All pieces of a module share the source of the
  // first piece.
  if (file == std::string_view(m->name, m->nameLength))
    return m->primaryPiece ? m->primaryPiece->primarySource : m->primarySource;
  for (SourceFileRecord* s = SYM_CurrentProgram()->sources.head; s; s = static_cast<SourceFileRecord*>(s->next)) {
    const std::string_view n(s->name, s->nameLength);
    const std::size_t k = n.find_last_of('/');
    // Files are compared by the last part of their path, so a file already known under that name
    // is used again whatever its directory.
    if ((k == std::string_view::npos ? n : n.substr(k + 1)) == file) return s;
  }
  char translated[kPathBuffer];
  SPATH_TranslatePath(translated, name.c_str());
  SourceFileRecord t;
  t.start = m->start;
  t.end = m->end;
  t.access = m->access;
  t.kind = kSymKindRange;
  t.flags = 0x41;
  t.parent = m;
  return SYMLOAD_GetSourceFile(t, name.c_str(), translated);
}

void UnitLines(ModuleRecord* m) {
  const DwarfModule* u = DWARF_AsUnit(m);
  // Leaves out modules that are no units of this reader, units without a line table and those
  // placed at address 0.
  if (!u || u->unit.one != 0 || u->unit.lineTableOffset == 0xFFFFFFFFu || u->unit.placedAtZero) return;
  SourceFileRecord* source = m->primaryPiece ? m->primaryPiece->primarySource : m->primarySource;
  if (!source) return;
  const std::uint32_t at = u->unit.lineTableOffset - g_r.lineAddress;
  if (u->unit.lineTableOffset < g_r.lineAddress || at >= g_r.line->size()) LOAD_ErrWrongItem();
  Bytes b(*g_r.line, at, static_cast<std::uint32_t>(g_r.line->size()), g_r.big);
  const std::uint32_t length = b.U32();
  // The length includes the 8-byte head made up of itself and the base address, so a table of
  // exactly 8 bytes has no rows.
  if (length < 8 || length > g_r.line->size() - at) LOAD_ErrWrongItem();
  const std::uint32_t base = b.U32();
  LineRecord* last = nullptr;
  // With "INCLUDE" the runs of the source information name their files.
  if (g_r.srcinfo && !g_r.srcinfo->empty() && LS().includes && u->unit.sourceInfoOffset != 0xFFFFFFFFu) {
    Bytes info(*g_r.srcinfo, 0, static_cast<std::uint32_t>(g_r.srcinfo->size()), g_r.big);
    info.Skip(u->unit.sourceInfoOffset);
    // Takes the whole 20-byte head although two words of it are used, which puts info at the first
    // run.
    Bytes header = info.Sub(20);
    const std::uint32_t lineBase = header.U32(), namesBase = header.U32();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (;;) {
      const std::uint32_t lineOffset = info.U32(), nameOffset = info.U32();
      // The list has no count. Either word being 0xFFFFFFFF ends it, and a list without an end
      // fails when the section runs out.
      if (lineOffset == 0xFFFFFFFFu || nameOffset == 0xFFFFFFFFu) break;
      runs.emplace_back(lineOffset, nameOffset);
    }
    if (lineBase < g_r.lineAddress) LOAD_ErrWrongItem();
    const std::uint32_t unitStart = lineBase - g_r.lineAddress;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // Added in 64 bits, so a large offset cannot wrap round to a place inside the section.
      const std::uint64_t names = std::uint64_t{namesBase} + runs[i].second;
      if (!g_r.sfnames || names >= g_r.sfnames->size()) LOAD_ErrWrongItem();
      Bytes n(*g_r.sfnames, static_cast<std::uint32_t>(names), static_cast<std::uint32_t>(g_r.sfnames->size()),
              g_r.big);
      SourceFileRecord* run = RunSource(m, u, n.Text(kNameMax));
      const std::uint64_t from = std::uint64_t{unitStart} + runs[i].first;
      // A run reaches to the start of the next one, the last to the end of the table. With a table
      // of 108 bytes and runs at 8 and 48, the first has 40 / 10 = 4 rows and the second 60 / 10 =
      // 6.
      const std::uint64_t to =
          i + 1 < runs.size() ? std::uint64_t{unitStart} + runs[i + 1].first : std::uint64_t{at} + length;
      // Each run has to lie behind the head and inside this unit's table, and the runs must not go
      // backwards.
      if (from < std::uint64_t{at} + 8 || to > std::uint64_t{at} + length || from > to) LOAD_ErrWrongItem();
      ReadRows(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to), base, run, m->access, last);
    }
    return;
  }
  ReadRows(at + 8, at + length, base, source, m->access, last);
}

}  // namespace

void DWARF1_StartDebug(const std::vector<char>* section, bool bigEndian) {
  g_r = Reader{};
  g_r.section = section;
  g_r.big = bigEndian;
  // The file's overlay table of its entries section ("the DWARF entries").
  g_r.overlayCursor = ELF_OverlayTable(0);
  DWARF_ResetReader(static_cast<std::uint32_t>(section->size()));
  // One slot for each 8 bytes and one more, so the index of any offset within the section exists.
  // The table keeps this size, since StoreType and Reference hold references into it.
  g_r.entries.assign(section->size() / 8 + 1, nullptr);
  // With the reader just cleared, this mainly notes the present ends of the globals and locals, so
  // that earlier symbols are not walked at the first unit's merge.
  MergeUnitTypes();
  g_r.scopes.reserve(64);
  // The root scope is never popped, so Top() always has an element.
  g_r.scopes.push_back(Scope{SYM_CurrentProgram()->modules.head, 0xFFFFFFFFu, kRoot, nullptr});
}

// Returns 1 when the deadline has passed with entries left, and 0 when the section is done.
// Everything needed to go on is in g_r, so the caller simply calls again.
int DWARF1_ReadEntries(std::uint32_t deadline) {
  const auto size = static_cast<std::uint32_t>(g_r.section->size());
  for (int countdown = 10;;) {
    while (g_r.scopes.size() > 1 && g_r.offset >= Top().end) g_r.scopes.pop_back();
    if (g_r.offset >= size) break;
    Bytes b(*g_r.section, g_r.offset, size, g_r.big);
    std::uint32_t length = 0, tag = 0;
    const bool has = EntryHead(b, &length, &tag);
    // Taken before the offset moves on, as it names the slot of this entry.
    const std::uint32_t index = g_r.offset / 8;
    g_r.offset += length;
    if (has) Entry(b, tag, index);
    if (--countdown == 0) {
      countdown = 10;
      // The clock is read after every tenth entry. The signed difference still works when the
      // millisecond counter wraps: now 0x10 and deadline 0xFFFFFFF0 give 0x20, so the time is up.
      if (g_r.offset < size && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) return 1;
    }
  }
  // Not reached when the deadline stops the reading, so a unit read in several calls is merged
  // once, when it is complete.
  MergeUnitTypes();
  return 0;
}

void DWARF1_BeginLines(const std::vector<char>* section, std::uint32_t address, bool bigEndian,
                       const std::vector<char>* srcinfo, const std::vector<char>* sfnames) {
  g_r.line = section;
  g_r.srcinfo = srcinfo;
  g_r.sfnames = sfnames;
  g_r.lineAddress = address;
  g_r.big = bigEndian;
  g_r.lineModule = SYM_CurrentProgram()->modules.head;
}

// Handles at least one module per call, even with the deadline already past, so repeated calls
// come to an end. Returns 1 while modules remain.
int DWARF1_ReadLines(std::uint32_t deadline) {
  while (g_r.lineModule) {
    ModuleRecord* m = g_r.lineModule;
    // Moved on before the lines are read, so the next call starts with the following module.
    g_r.lineModule = static_cast<ModuleRecord*>(m->next);
    if (g_r.line && !g_r.line->empty()) UnitLines(m);
    if (g_r.lineModule && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) return 1;
  }
  return 0;
}

// Frees the scope stack and the entry table and lets go of the borrowed sections; the symbol and
// type records are not touched.
void DWARF1_Close() { g_r = Reader{}; }
