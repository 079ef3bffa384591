// The ".debug_info" reader: compilation units in time slices, their
// abbreviation tables, every attribute form, the scope stack, the entry
// reference table and the dispatch of entries by tag.
//
// The section is held in memory; every read is bounded by the end of the
// unit being read (itself bounded by the section), so that damaged input
// ends the load with "#load_wrongitem" or a warning, never with a read
// outside a buffer.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "core/host/diag.h"
#include "symbols/dwinfoint.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symcallsite.h"
#include "symbols/symtype.h"

namespace {

constexpr std::uint32_t kAbbrevMax = 10000000;
constexpr std::uint32_t kPerUnitSlots = 5000;
constexpr std::uint32_t kPageSlots = 16;
// The module tables come in two sizes, both prime; Probe relies on that to reach the slots by
// stepping.
constexpr std::uint32_t kModuleTableSmall = 32779;
constexpr std::uint32_t kModuleTableLarge = 100003;
// With a prime table size this step meets each slot once before it returns to the first, so a
// probe cannot circle among a few occupied slots.
constexpr std::uint32_t kProbeStep = 9337;

// ---- Entry reference table layouts ----

class EntryTable {
 public:
  virtual ~EntryTable() = default;
  virtual TypeRecord* Get(std::uint32_t index) = 0;
  virtual void Set(std::uint32_t index, TypeRecord* type) = 0;
  // Slots in the table (grows on demand for the per-unit layout).
  virtual std::uint64_t Size() const = 0;
  // Does nothing for the global layouts: their indices are offsets in the whole section, so
  // entries of later units never reuse a slot. The per-unit layout overrides it.
  virtual void ClearFirst(std::uint32_t) {}
};

class PerUnitTable : public EntryTable {
 public:
  PerUnitTable() : slots_(kPerUnitSlots, nullptr) {}
  TypeRecord* Get(std::uint32_t i) override { return Slot(i); }
  void Set(std::uint32_t i, TypeRecord* t) override { Slot(i) = t; }
  std::uint64_t Size() const override { return slots_.size(); }
  // Empties the slots but keeps their memory for the next unit, whose indices start from its own
  // beginning again.
  void ClearFirst(std::uint32_t n) override {
    std::fill(slots_.begin(), slots_.begin() + std::min<std::size_t>(n, slots_.size()), nullptr);
  }

 private:
  // Reading grows the table as well as writing, so an index not seen before simply yields null.
  // Index 6000 grows the table to 12,001 slots. The reference returned is good only until the next
  // growth.
  TypeRecord*& Slot(std::uint32_t i) {
    if (i >= slots_.size()) {
      try {
        slots_.resize(std::uint64_t{i} * 2 + 1, nullptr);
      } catch (const std::bad_alloc&) {
        LOAD_OutOfMemory();
      }
    }
    return slots_[i];
  }
  std::vector<TypeRecord*> slots_;
};

class FlatTable : public EntryTable {
 public:
  // One slot for each byte of ".debug_info", allocated at once: the simplest layout and the
  // largest in memory. Get and Set do not check the index; the callers pass it through SlotIndex.
  explicit FlatTable(std::uint32_t size) {
    try {
      slots_.assign(size, nullptr);
    } catch (const std::bad_alloc&) {
      LOAD_OutOfMemory();
    }
  }
  TypeRecord* Get(std::uint32_t i) override { return slots_[i]; }
  void Set(std::uint32_t i, TypeRecord* t) override { slots_[i] = t; }
  std::uint64_t Size() const override { return slots_.size(); }

 private:
  std::vector<TypeRecord*> slots_;
};

class TwoLevelTable : public EntryTable {
 public:
  explicit TwoLevelTable(std::uint32_t size) : size_(size) {
    try {
      // Rounded up, so that a partly used last page has its pointer too: a size of 33 gives (33 +
      // 15) / 16 = 3 pages.
      pages_.resize((std::uint64_t{size} + kPageSlots - 1) / kPageSlots);
    } catch (const std::bad_alloc&) {
      LOAD_OutOfMemory();
    }
    if (LOAD_Settings().diag) DIAG_Printf("Level1: %d\n", static_cast<int>(pages_.size()));
  }
  // A page that was never written is null and reads as empty slots. Pages come into being in Set,
  // so stretches of the section without types cost one pointer for 16 slots.
  TypeRecord* Get(std::uint32_t i) override {
    const Page* page = pages_[i / kPageSlots];
    return page ? (*page)[i % kPageSlots] : nullptr;
  }
  void Set(std::uint32_t i, TypeRecord* t) override {
    Page*& page = pages_[i / kPageSlots];
    if (!page) page = NewPage();
    (*page)[i % kPageSlots] = t;
  }
  std::uint64_t Size() const override { return size_; }

 private:
  using Page = std::array<TypeRecord*, kPageSlots>;
  // Pages are handed out of blocks of many.
  static constexpr std::size_t kBlockPages = 256;
  // Handing pages out of blocks saves an allocation per page. The blocks themselves never move
  // when the vector of their owners grows, so the page pointers in the first level stay valid.
  Page* NewPage() {
    if (blocks_.empty() || used_ == kBlockPages) {
      blocks_.push_back(std::make_unique_for_overwrite<Page[]>(kBlockPages));
      used_ = 0;
    }
    Page* page = &blocks_.back()[used_++];
    // The block was allocated without initialization, so each page must be cleared before its
    // slots can be read as null.
    page->fill(nullptr);
    return page;
  }
  std::uint32_t size_;
  std::vector<Page*> pages_;
  std::vector<std::unique_ptr<Page[]>> blocks_;
  std::size_t used_ = 0;
};

// Pages of 16 slots kept in a temporary file; the first level holds their
// file offsets (-1: not allocated).
class FilePagedTable : public EntryTable {
 public:
  explicit FilePagedTable(std::uint32_t size) : size_(size) {
    try {
      level1_.assign((std::uint64_t{size} + kPageSlots - 1) / kPageSlots, -1);
    } catch (const std::bad_alloc&) {
      LOAD_OutOfMemory();
    }
    file_ = FILE_CreateTempFile(nullptr, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty | kFileTemporary |
                                             kFilePrivate);
    if (!file_) LOAD_IOError();
  }
  ~FilePagedTable() override {
    if (file_) FILE_Close(file_);
  }
  FilePagedTable(const FilePagedTable&) = delete;
  FilePagedTable& operator=(const FilePagedTable&) = delete;
  // The file holds the pointer values, not the records. Index 35 is slot 3 of page 2; with 8-byte
  // pointers it stands 24 bytes into that page.
  TypeRecord* Get(std::uint32_t i) override {
    const std::int64_t page = level1_[i / kPageSlots];
    if (page < 0) return nullptr;
    TypeRecord* t = nullptr;
    Seek(page + (i % kPageSlots) * sizeof t);
    if (FILE_Read(file_, &t, sizeof t) != static_cast<long>(sizeof t)) LOAD_IOError();
    return t;
  }
  void Set(std::uint32_t i, TypeRecord* t) override {
    std::int64_t& page = level1_[i / kPageSlots];
    if (page < 0) {
      // A new page goes to the end of the file and is written full of zeros first. Slots of it
      // that are never set then read back as null, and a read within the page cannot come up
      // short.
      page = next_;
      next_ += kPageSize;
      const std::array<std::uint8_t, kPageSize> zero{};
      Seek(page);
      if (FILE_Write(file_, zero.data(), kPageSize) != static_cast<long>(kPageSize)) LOAD_IOError();
    }
    Seek(page + (i % kPageSlots) * sizeof t);
    if (FILE_Write(file_, &t, sizeof t) != static_cast<long>(sizeof t)) LOAD_IOError();
  }
  std::uint64_t Size() const override { return size_; }

 private:
  static constexpr std::uint32_t kPageSize = kPageSlots * sizeof(TypeRecord*);
  void Seek(std::int64_t offset) {
    // FILE_SetPosition takes a signed 32-bit offset, so a table file that grows beyond that range
    // ends the load as an input/output error rather than at a truncated position.
    if (offset > 0x7FFFFFFF || FILE_SetPosition(file_, static_cast<std::int32_t>(offset)) < 0) LOAD_IOError();
  }
  std::uint32_t size_;
  std::vector<std::int64_t> level1_;
  BufferedFile* file_ = nullptr;
  std::int64_t next_ = 0;
};

// ---- Reader state ----

struct Reader {
  DwarfSections sections;
  // The one read cursor of the section. The Read functions take their value here and move it past
  // the value, so attributes have to be read strictly in the order in which they are stored.
  std::uint32_t offset = 0;
  std::uint32_t unitStart = 0;
  std::uint32_t unitEnd = 0;
  // Subtracted from section offsets to form table indices. It follows the start of each unit in
  // per-unit mode and stays 0 in global mode, where an index is the section offset itself.
  std::uint32_t tableBase = 0;
  // Where the entry being read begins (the place its faults name).
  std::uint32_t entryStart = 0;
  bool globalMode = false;
  bool alignmentOff = false;
  const DwarfOverlayEntry* overlayCursor = nullptr;
  // Abbreviations.
  std::vector<const std::uint8_t*> abbrevs;
  // The offset of the abbreviation table now in memory, or -1 when none is; units that name the
  // same table then share it without decoding it again.
  std::int64_t lastAbbrevOffset = -1;
  std::int64_t chainedPosition = -1;
  bool chained = false;
  // Attributes.
  DwarfEntryAttributes attributes;
  std::array<char, kDwarfNameBufferSize + 1> entryName{};
  std::array<char, kDwarfNameBufferSize + 1> linkageName{};
  // Points into the section and is not a copy, so it must not be used after the section's memory
  // is gone.
  const std::uint8_t* lastBlock = nullptr;
  std::uint32_t lastBlockLength = 0;
  bool inUnitEntry = false;
  // Scopes.
  std::array<DwarfScope, kDwarfScopeMax + 1> scopes{};
  // Index of the innermost scope. Slot 0 holds the root, which PopScopeChecked refuses to leave.
  int depth = 0;
  SymbolRecord* currentFunction = nullptr;
  std::array<char, kDwarfPrefixMax + 1> prefix{};
  std::uint32_t prefixLength = 0;
  // Entry table.
  std::unique_ptr<EntryTable> table;
  std::int64_t highestPlaceholder = -1;
  // Module tables.
  std::vector<ModuleRecord*> modulesByName, modulesByPath;
  // Where the last failed lookup by name or path found a free place, -1 if nowhere. A find leaves
  // it for the enter function that follows.
  std::int64_t freeNameSlot = -1, freePathSlot = -1;
  DwarfModule* currentModule = nullptr;
  DwarfLoadFlags flags;
  BasicTypeTable published{};
  // Units of later DWARF versions, skipped: version and name.
  std::vector<std::pair<std::uint32_t, std::string>> skipped;
};
Reader g_r;

void ResetReaderState() {
  Reader fresh;
  std::swap(g_r, fresh);
}
KvnResetRegistration g_dwarfReset(ResetReaderState);

bool Big() { return g_r.sections.bigEndian; }
const std::uint8_t* Info() { return g_r.sections.info.data; }
std::uint32_t InfoSize() { return g_r.sections.info.size; }

// The bound of every read of the current unit.
std::uint32_t Limit() { return std::min(g_r.unitEnd, InfoSize()); }

void Need(std::uint32_t n) {
  // The first test guards the subtraction of the second: both values are unsigned, and a cursor
  // beyond the limit would make the remainder look huge.
  if (g_r.offset > Limit() || Limit() - g_r.offset < n) LOAD_ErrWrongItem();
}

std::uint8_t ReadU8() {
  Need(1);
  return Info()[g_r.offset++];
}
std::uint32_t ReadU16() {
  Need(2);
  const std::uint32_t v = DWARF_U16(Info() + g_r.offset, Big());
  g_r.offset += 2;
  return v;
}
std::uint32_t ReadU32() {
  Need(4);
  const std::uint32_t v = DWARF_U32(Info() + g_r.offset, Big());
  g_r.offset += 4;
  return v;
}
std::uint64_t ReadU64() {
  Need(8);
  const std::uint64_t v = DWARF_U64(Info() + g_r.offset, Big());
  g_r.offset += 8;
  return v;
}
std::uint32_t ReadUleb() {
  const std::uint8_t* p = Info() + g_r.offset;
  const std::uint32_t v = DWARF_ULEB128Short(p, Info() + Limit());
  g_r.offset = static_cast<std::uint32_t>(p - Info());
  return v;
}
std::uint64_t ReadUlebWide() {
  const std::uint8_t* p = Info() + g_r.offset;
  std::uint64_t v = 0;
  if (!DWARF_DecodeULEB128Wide(p, Info() + Limit(), &v)) LOAD_ErrWrongItem();
  g_r.offset = static_cast<std::uint32_t>(p - Info());
  return v;
}
std::int64_t ReadSlebWide() {
  const std::uint8_t* p = Info() + g_r.offset;
  std::int64_t v = 0;
  if (!DWARF_DecodeSLEB128Wide(p, Info() + Limit(), &v)) LOAD_ErrWrongItem();
  g_r.offset = static_cast<std::uint32_t>(p - Info());
  return v;
}

// ---- Abbreviations ----

// Skips one abbreviation's tag, children byte and attribute specifications.
void SkipAbbrev(const std::uint8_t*& p, const std::uint8_t* end) {
  std::uint64_t tag = 0;
  if (!DWARF_DecodeULEB128Wide(p, end, &tag)) LOAD_ErrWrongItem();
  if (p >= end) LOAD_ErrWrongItem();
  ++p;
  // Each specification is an attribute code in ULEB128 followed by one form byte; a zero code
  // closes the list. The pointer is left behind the closing pair, where the next abbreviation
  // begins.
  for (;;) {
    std::uint32_t attribute = 0;
    if (!DWARF_DecodeULEB128(p, end, &attribute)) LOAD_ErrWrongItem();
    if (p >= end) LOAD_ErrWrongItem();
    const std::uint8_t form = *p++;
    if (attribute == 0 && form == 0) return;
    if (attribute == 0) return;
  }
}

// Makes the table of the unit current: false when the unit is to be skipped.
bool PrepareAbbrevs(std::uint32_t abbrevOffset) {
  const DwarfSpan& a = g_r.sections.abbrev;
  std::int64_t r = abbrevOffset;
  // Offset 0 is never taken as already loaded. When the tables are chained, units may all name 0
  // although each of them means the table after the previous one.
  if (r == g_r.lastAbbrevOffset && r != 0) return true;
  if (r == 0 && g_r.chainedPosition >= 0) r = g_r.chainedPosition;
  g_r.lastAbbrevOffset = r;
  // The vector keeps its size from table to table, so the old pointers must be cleared; a leftover
  // would be taken for a repeated code below.
  std::fill(g_r.abbrevs.begin(), g_r.abbrevs.end(), nullptr);
  if (!a.present || r >= a.size) {
    LOAD_WarnWrongItem();
    g_r.lastAbbrevOffset = -1;
    return false;
  }
  const std::uint8_t* const end = a.data + a.size;
  const std::uint8_t* p = a.data + r;
  DwarfPlaceScope place(DwarfSection::Abbrev, static_cast<std::uint32_t>(r));
  while (p < end) {
    const std::uint8_t* codeStart = p;
    DWARF_Place().offset = static_cast<std::uint32_t>(codeStart - a.data);
    std::uint32_t code = 0;
    if (!DWARF_DecodeULEB128(p, end, &code)) {
      // A fifth byte with its high bit set, or a code cut by the end.
      LOAD_ErrWrongItem();
    }
    if (code == 0) {
      // A second zero directly after the closing one is passed over too, so that a chained table
      // starts at a real code.
      if (p < end && *p == 0) ++p;
      break;
    }
    if (code >= g_r.abbrevs.size()) {
      // Grown past the code asked for, so that consecutive codes do not resize each time: code 300
      // gives 800 slots. A damaged, very large code is stopped by the maximum before any memory is
      // requested.
      const std::uint64_t grown = std::uint64_t{code} * 2 + 200;
      if (grown > kAbbrevMax) LOAD_Error("#load_typeov");
      try {
        g_r.abbrevs.resize(grown, nullptr);
      } catch (const std::bad_alloc&) {
        LOAD_OutOfMemory();
      }
    }
    // A code that is defined already means that the next table has begun without a closing zero.
    // The cursor goes back to this code, and chaining is switched on so that the following unit
    // continues here. A repeat of code 1 is expected; other codes also bring a warning.
    if (g_r.abbrevs[code]) {
      if (code != 1) LOAD_WarnCompilerBug();
      g_r.chained = true;
      p = codeStart;
      break;
    }
    // Points at the tag, just behind the code. DWARF_DecodeAbbrev expects that position.
    g_r.abbrevs[code] = p;
    SkipAbbrev(p, end);
  }
  if (g_r.chained || ELF_Settings().chainedAbbrev) {
    g_r.chained = true;
    g_r.chainedPosition = p - a.data;
  }
  return true;
}

const std::uint8_t* AbbrevOf(std::uint32_t code) {
  // Codes come from the entries and may be anything, so both the range and the empty slot are
  // checked before a pointer is given out.
  if (code >= g_r.abbrevs.size() || !g_r.abbrevs[code]) LOAD_ErrWrongItem();
  return g_r.abbrevs[code];
}

// ---- Strings ----

// The string of a form at the current position (inline or in ".debug_str")
// and its length; an inline string is consumed.
const char* ReadString(std::uint8_t form, std::uint32_t* length) {
  if (form == 0x08) {
    const std::uint32_t limit = Limit();
    const std::uint8_t* start = Info() + g_r.offset;
    // The search ends with the unit, so an inline string without its NUL is a damaged item and is
    // not continued in the next unit.
    const void* nul = std::memchr(start, 0, limit - g_r.offset);
    if (!nul) LOAD_ErrWrongItem();
    *length = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - start);
    g_r.offset += *length + 1;
    return reinterpret_cast<const char*>(start);
  }
  std::uint32_t off = ReadU32();
  const DwarfSpan& s = g_r.sections.str;
  if (!s.present) LOAD_ErrWrongItem();
  // An offset outside the string section is only warned about, and the string at offset 0 stands
  // in for it.
  if (off >= s.size) {
    LOAD_WarnWrongItem();
    off = 0;
  }
  if (s.size == 0) {
    *length = 0;
    return "";
  }
  const char* start = reinterpret_cast<const char*>(s.data) + off;
  // If the last string has no NUL it reaches to the end of the section. The text returned is then
  // not terminated, so callers have to go by the length.
  const void* nul = std::memchr(start, 0, s.size - off);
  *length = nul ? static_cast<std::uint32_t>(static_cast<const char*>(nul) - start) : s.size - off;
  return start;
}

// Copies a name into a buffer of the given capacity (NUL included); a name
// of 4,079 characters or more becomes "@n".
std::uint32_t StoreName(char* buffer, std::uint32_t capacity, const char* text, std::uint32_t length) {
  if (!buffer || capacity == 0) return 0;
  if (length >= kDwarfNameBufferSize - 1) {
    // Numbering the replaced names, "@1", "@2" and so on, keeps them distinct. The copy has to be
    // made inside this branch, because the text belongs to the local string.
    const std::string serial = "@" + std::to_string(++g_r.flags.longNameSerial);
    length = static_cast<std::uint32_t>(serial.size());
    text = serial.c_str();
    length = std::min(length, capacity - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return length;
  }
  length = std::min(length, capacity - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  return length;
}

// ---- Overlays ----

std::uint32_t OverlayPage(std::uint32_t at) {
  // The cursor only moves forward, which works because the address fields of the section are met
  // in ascending order. An entry is used up by the field it belongs to; the closing entry is never
  // passed.
  if (g_r.sections.overlayState != 3 || !g_r.overlayCursor) return 0;
  while (g_r.overlayCursor->offset < at && g_r.overlayCursor->offset != 0xFFFFFFFFu) {
    LOAD_Warning("!!missed an overlay page entry in '.debug_info'");
    ++g_r.overlayCursor;
  }
  if (g_r.overlayCursor->offset == at && at != 0xFFFFFFFFu) return (g_r.overlayCursor++)->page;
  return 0;
}

// ---- Attribute values ----

struct Value {
  std::uint8_t form = 0;
  // Numbers are held in two 32-bit halves whatever their form. A form of 4 bytes or fewer leaves
  // the high half 0, while a signed one extends its sign into it.
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  bool isBlock = false;
  bool isReference = false;
  bool isString = false;
  const std::uint8_t* block = nullptr;
  std::uint32_t blockLength = 0;
  std::uint32_t page = 0;
};

void ReadBlock(Value& v, std::uint32_t length) {
  // The length comes from the input, so it is checked before a pointer to the block is formed. The
  // bytes are referred to, not copied.
  Need(length);
  v.isBlock = true;
  // Gives a block a fixed number too, for attributes that look at the low half without asking
  // whether the value is a block.
  v.low = 0xFFFFFFFFu;
  v.block = Info() + g_r.offset;
  v.blockLength = length;
  g_r.offset += length;
  g_r.lastBlock = v.block;
  g_r.lastBlockLength = length;
}

// Reads the value of a form; strings are left to the caller (isString).
Value ReadForm(std::uint8_t form) {
  Value v;
  v.form = form;
  switch (form) {
    case 0x01: {
      // Overlay entries are keyed by the position of the address field itself, so the position has
      // to be taken before the read moves the cursor.
      const std::uint32_t at = g_r.offset;
      v.low = ReadU32();
      v.page = OverlayPage(at);
      break;
    }
    case 0x03: ReadBlock(v, ReadU16()); break;
    case 0x04: ReadBlock(v, ReadU32()); break;
    case 0x05: v.low = ReadU16(); break;
    case 0x06: v.low = ReadU32(); break;
    case 0x07: {
      const std::uint64_t w = ReadU64();
      v.low = static_cast<std::uint32_t>(w);
      v.high = static_cast<std::uint32_t>(w >> 32);
      break;
    }
    case 0x08:
    case 0x0e: v.isString = true; break;
    case 0x09: ReadBlock(v, ReadUleb()); break;
    case 0x0a: ReadBlock(v, ReadU8()); break;
    case 0x0b:
    case 0x0c: v.low = ReadU8(); break;
    case 0x0d: {
      const std::int64_t s = ReadSlebWide();
      // A signed value is spread over both halves: -1 becomes 0xFFFFFFFF in each.
      v.low = static_cast<std::uint32_t>(s);
      v.high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s) >> 32);
      g_r.flags.signedFormSeen = true;
      break;
    }
    case 0x0f: {
      const std::uint64_t u = ReadUlebWide();
      v.low = static_cast<std::uint32_t>(u);
      v.high = static_cast<std::uint32_t>(u >> 32);
      break;
    }
    case 0x10:
      v.low = ReadU32();
      v.isReference = true;
      break;
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15: {
      std::uint64_t raw = 0;
      if (form == 0x11) raw = ReadU8();
      if (form == 0x12) raw = ReadU16();
      if (form == 0x13) raw = ReadU32();
      if (form == 0x14) raw = ReadU64();
      if (form == 0x15) raw = ReadUlebWide();
      // These references count from the start of their unit and are turned into section-wide ones.
      // With the unit at 0x200 a reference of 0x2D becomes 0x22D plus the bias. IndexOf removes
      // the bias again and gives 0x22D in global mode, 0x2D in per-unit mode.
      v.low = static_cast<std::uint32_t>(raw) + g_r.unitStart + g_r.sections.referenceBias;
      v.isReference = true;
      break;
    }
    case 0x16: {
      const std::uint32_t real = ReadUleb();
      // An indirect form that names the indirect form again is refused, so the call below recurses
      // one level at most.
      if (real == 0x16 || real > 0xFF) LOAD_ErrWrongItem();
      return ReadForm(static_cast<std::uint8_t>(real));
    }
    default: LOAD_ErrWrongItem();
  }
  return v;
}

std::int64_t IndexOf(std::uint32_t reference) {
  // Computed as a signed 64-bit number, so that a reference to something before the table base
  // comes out negative. DWARF_TypeAtOffset recognizes a reference to an earlier unit by that.
  return static_cast<std::int64_t>(reference) - g_r.tableBase - g_r.sections.referenceBias;
}

void StoreLocation(const Value& v, DwarfEntryAttributes& a) {
  a.hasLocation = true;
  // A location given as a number and not as a block is the offset of a location list; it is only
  // noted here.
  if (!v.isBlock) {
    a.locationClass = kDwarfLocList;
    a.locationListOffset = v.low;
    return;
  }
  DwarfLocation loc;
  // An empty block is a valid description of an object that has no location, so it gives neither a
  // warning nor an address.
  if (v.blockLength == 0) {
    a.locationClass = kDwarfLocNone;
    a.location = loc;
    return;
  }
  DwarfLocationFault fault;
  if (!DWARF_TranslateLocation(v.block, v.block + v.blockLength, Big(), &loc, &fault)) {
    std::uint64_t value = 0;
    // An expression that does not translate may still describe a constant left on the stack. That
    // is tried before warning, since the value can then be shown although the object has no place.
    if (DWARF_StackValueConstant(v.block, v.block + v.blockLength, Big(), &value)) {
      // The value itself, as a constant.
      a.constant[0] = static_cast<std::uint32_t>(value);
      a.constant[1] = static_cast<std::uint32_t>(value >> 32);
      a.locationClass = kDwarfLocConstant;
      return;
    }
    DWARF_WarnRefusedLocation(fault);
    if (fault.unknownOperation) {
      // Not available: the object exists, its value cannot be shown.
      a.location = DWARF_NotAvailableLocation();
      a.locationClass = a.location.kind;
      return;
    }
    // Other refused expressions keep an address location with all bits set, so that the entry
    // still has a location and a recognizable value.
    a.locationClass = kDwarfLocAddress;
    a.location = DwarfLocation{};
    a.location.kind = kDwarfLocAddress;
    a.location.value = 0xFFFFFFFFu;
    return;
  }
  // Kept with a piece not available.
  if (fault.piecesLost) DWARF_WarnRefusedLocation(fault);
  a.location = loc;
  a.locationClass = loc.kind;
}

// DW_AT_frame_base as a block.
void StoreFrameBaseBlock(const Value& v, DwarfEntryAttributes& a) {
  const std::uint8_t* p = v.block;
  const std::uint8_t* const end = v.block + v.blockLength;
  std::uint32_t reg = kDwarfUnknownRegister;
  std::int32_t offset = 0;
  bool ok = p < end;
  if (ok) {
    // The operations are the register and base-register ones. For example 0x77 0x08 is base
    // register 0x77 - 0x70 = 7 with offset 8, while 0x57 names register 7 with offset 0.
    const std::uint8_t op = *p++;
    if (op == 0x90) {
      ok = DWARF_DecodeULEB128(p, end, &reg);
    } else if (op >= 0x50 && op <= 0x6f) {
      reg = op - 0x50u;
    } else if (op == 0x92) {
      ok = DWARF_DecodeULEB128(p, end, &reg) && DWARF_DecodeSLEB128(p, end, &offset);
    } else if (op >= 0x70 && op <= 0x8f) {
      reg = op - 0x70u;
      ok = DWARF_DecodeSLEB128(p, end, &offset);
    } else if (op == 0x9c) {
      // The call-frame address: the frame pointer found for the function
      // (its frame rules), register 82 of the register set.
      reg = kDwarfDefaultFrameRegister;
      if (p < end && *p != 0) ok = DWARF_DecodeSLEB128(p, end, &offset);
    } else if (op >= 0x90 && op <= 0x9f) {
      // A frame base the views compute (the call-frame address and the like).
      reg = kDwarfUnknownRegister;
      if (p < end && *p != 0) ok = DWARF_DecodeSLEB128(p, end, &offset);
    } else {
      ok = false;
    }
  }
  // One closing zero byte is tolerated. If anything else is left over, the block was not
  // understood as a whole and the attributes stay as they were.
  if (ok && p < end && *p == 0) ++p;
  if (!ok || p != end) {
    LOAD_WarnWrongLocation();
    return;
  }
  a.hasFrameBase = true;
  // Registers from 32 on are recorded as unknown. The default frame register lies outside that
  // range but has a meaning of its own, so it is let through.
  a.frameRegister = reg < 32 || reg == kDwarfDefaultFrameRegister ? static_cast<std::uint8_t>(reg) : kDwarfUnknownRegister;
  a.frameOffset = offset;
  DWARF_SetFrameBaseRegister(a.frameRegister);
}

void StoreVtableSlot(const Value& v, DwarfEntryAttributes& a) {
  if (!v.isBlock) {
    a.vtableSlot = v.low;
    return;
  }
  const std::uint8_t* p = v.block;
  const std::uint8_t* const end = v.block + v.blockLength;
  std::uint32_t n = 0;
  // Dereference followed by an added constant: the constant is a byte offset into the table, and
  // with 8-byte entries 0x06 0x23 0x18 gives 24 / 8 = slot 3. The form that starts with 0x10 holds
  // the slot number directly.
  if (end - p >= 2 && p[0] == 0x06 && p[1] == 0x23) {
    p += 2;
    if (DWARF_DecodeULEB128(p, end, &n)) a.vtableSlot = n / 8;
  } else if (end - p >= 1 && p[0] == 0x10) {
    ++p;
    if (DWARF_DecodeULEB128(p, end, &n)) a.vtableSlot = n;
  }
}

void StoreAttribute(std::uint32_t code, Value& v) {
  DwarfEntryAttributes& a = g_r.attributes;
  if (v.isString) {
    std::uint32_t length = 0;
    // Has to run for attributes that are ignored below as well: it moves the cursor past the
    // string, and without it the next attribute would be read from the middle of the text.
    const char* text = ReadString(v.form, &length);
    switch (code) {
      case 0x03: a.nameLength = StoreName(a.nameBuffer, a.nameCapacity, text, length); break;
      case 0x2007:
        if (!a.linkageBuffer) LOAD_ErrWrongItem();
        a.linkageLength = StoreName(a.linkageBuffer, kDwarfNameBufferSize + 1, text, length);
        break;
      case 0x1b:
        if (!a.compDirBuffer) LOAD_ErrWrongItem();
        length = std::min(length, kDwarfNameBufferSize);
        if (length > kDwarfCompDirMax) LOAD_ErrWrongItem();
        std::memcpy(a.compDirBuffer, text, length);
        a.compDirBuffer[length] = 0;
        a.compDirLength = length;
        break;
      case 0x25:
        // The producer is optional: without a buffer from the caller it is passed over, whereas a
        // linkage name or a compilation directory without one ends the load.
        if (!a.producerBuffer) break;
        length = std::min(length, kDwarfNameBufferSize);
        std::memcpy(a.producerBuffer, text, length);
        a.producerBuffer[length] = 0;
        a.producerLength = length;
        break;
      default: break;
    }
    return;
  }
  switch (code) {
    case 0x02:
    case 0x2a:
    case 0x38: StoreLocation(v, a); break;
    case 0x0b: a.byteSize = v.low; break;
    case 0x0c: a.bitOffset = v.low; break;
    case 0x0d: a.bitSize = v.low; break;
    case 0x10: a.stmtList = v.low; break;
    case 0x11:
      a.lowAddress = v.low;
      // In overlay mode the low 16 bits of the access word are the page of the address. Other
      // forms carry no page and leave the word alone.
      if (v.form == 0x01 && g_r.sections.overlayState == 3) a.access = (a.access & 0xFFFF0000u) | (v.page & 0xFFFF);
      break;
    case 0x12:
      a.highAddress = v.low;
      if (v.form == 0x01 && g_r.sections.overlayState == 3) a.access = (a.access & 0xFFFF0000u) | (v.page & 0xFFFF);
      break;
    case 0x13: a.language = v.low; break;
    case 0x1c:
      if (v.isBlock) {
        // Up to 8 bytes are taken in the order of the host. Clearing the words first pads shorter
        // blocks with zeros and keeps a missing half from being undefined.
        std::uint32_t w[2] = {0, 0};
        std::memcpy(w, v.block, std::min<std::uint32_t>(v.blockLength, 8));
        a.constant[0] = w[0];
        a.constant[1] = w[1];
      } else {
        a.constant[0] = v.low;
        a.constant[1] = v.high;
      }
      a.locationClass = kDwarfLocConstant;
      a.hasLocation = true;
      break;
    case 0x1d: a.containingType = v.low; break;
    case 0x20: a.inlineCode = static_cast<std::int32_t>(v.low); break;
    case 0x22:
      a.lowerBound = v.low;
      a.lowerBoundForm = v.form;
      break;
    case 0x2c: a.startScope = v.low; break;
    case 0x2f:
      a.upperBound = v.low;
      a.upperBoundForm = v.form;
      break;
    case 0x31:
      a.originIndex = IndexOf(v.low);
      a.abstractOrigin = DWARF_TypeAtOffset(a.originIndex);
      break;
    case 0x32:
      // Public, protected or private.  Private is set as well: members of
      // structures start out public.
      if (v.low == 1) a.accessBits &= static_cast<std::uint8_t>(~3u);
      // Bit 0 stands for protected and bit 1 for private. Each setting clears the other bit, so
      // the default of the enclosing type cannot mix with the access given here.
      if (v.low == 2) a.accessBits = static_cast<std::uint8_t>((a.accessBits | 1u) & ~2u);
      if (v.low == 3) a.accessBits = static_cast<std::uint8_t>((a.accessBits | 2u) & ~1u);
      a.accessGiven = true;
      break;
    case 0x34:
      if (v.low) a.accessBits |= 0x10;
      break;
    case 0x35: LOAD_ErrWrongItem();
    case 0x37:
      a.count = v.low;
      a.hasCount = true;
      break;
    case 0x3a: a.declFile = v.low; break;
    case 0x3b: a.declLine = v.low; break;
    case 0x3c: a.declaration = static_cast<std::int32_t>(v.low); break;
    case 0x3e: a.encoding = v.low; break;
    case 0x3f: a.external = v.low ? 1 : 0; break;
    case 0x40:
      if (v.isBlock) {
        StoreFrameBaseBlock(v, a);
      } else {
        // A ".debug_loc" offset: a reference form is taken back to the
        // plain offset.
        std::uint32_t off = v.low;
        // Undoes what ReadForm added to the reference forms. With the unit at 0x200, a stored 0x40
        // arrives as 0x240 plus the bias and becomes 0x40 again.
        if (v.form >= 0x11 && v.form <= 0x15) off -= g_r.unitStart + g_r.sections.referenceBias;
        a.hasFrameBase = true;
        a.frameRegister = static_cast<std::uint8_t>(kDwarfDefaultFrameRegister);
        a.frameOffset = 0;
        DWARF_SetFrameBaseRegister(a.frameRegister);
        const DwarfSpan& loc = g_r.sections.loc;
        // Attributes are stored in the order of the abbreviation, so the low address tested here
        // is the one known when the frame base is reached.
        if (loc.present && off < loc.size && (a.lowAddress != 0 || ELF_Settings().keepZero)) {
          const DwarfModule* m = g_r.currentModule;
          DWARF_ReadFrameBaseList(off, m ? m->access : LOAD_Settings().codeAccess);
        }
      }
      break;
    case 0x43: a.macroInfo = v.low; break;
    case 0x47: a.specification = IndexOf(v.low); break;
    // The type may be described later in the section. DWARF_TypeAtOffset then returns a
    // placeholder, so this pointer can be stored without waiting for the definition.
    case 0x49: a.type = DWARF_TypeAtOffset(IndexOf(v.low)); break;
    case 0x4c:
      if (v.low == 1 || v.low == 2) a.accessBits |= 0x04;
      break;
    case 0x4d: StoreVtableSlot(v, a); break;
    case 0x64: a.objectPointer = true; break;
    case 0x55: a.rangesOffset = v.low; break;
    case 0x59: a.callLine = v.low; break;
    case 0x2111:
      if (v.isBlock) {
        a.callValue = v.block;
        a.callValueLength = v.blockLength;
      }
      break;
    case 0x2112:
      if (v.isBlock) {
        a.callDataValue = v.block;
        a.callDataValueLength = v.blockLength;
      }
      break;
    case 0x2115: a.tailCall = v.low != 0; break;
    default: break;
  }
}

// ---- Scopes ----

void PopScopeChecked() {
  if (g_r.depth <= 0) LOAD_ErrWrongItem();
  const DwarfScope& left = g_r.scopes[static_cast<std::size_t>(g_r.depth)];
  // Only namespace scopes lengthen the name prefix, so only leaving one of them cuts it back to
  // the length noted on entry.
  if (left.kind == kScopeNamespace) g_r.prefixLength = std::min(left.savedPrefixLength, kDwarfPrefixMax);
  --g_r.depth;
  // Taken from the scope that is now on top, so that entries after a nested block or function
  // belong to the enclosing function again.
  g_r.currentFunction = g_r.scopes[static_cast<std::size_t>(g_r.depth)].function;
}

// ---- Dispatch ----

// Reads the attributes and, with children, pushes a scope whose children
// make no symbols.
void Generic(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (e.abbrev.hasChildren) {
    // The push is needed although nothing is built: the children end with a zero code that pops a
    // scope, and without one of their own it would close the scope of the parent.
    DwarfScope s;
    s.kind = kScopeOther;
    DWARF_PushScope(s);
  }
}

// Reads the attributes; children are a fault.
void Dropped(const DwarfEntryContext& e) {
  // The attributes are still read, because reading them is what moves the cursor to the next
  // entry.
  DWARF_ResetAttributes();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (e.abbrev.hasChildren) LOAD_ErrWrongItem();
}

void AttributeRange(const DwarfEntryContext& e) {
  if (e.abbrev.hasChildren) LOAD_ErrWrongItem();
  DWARF_ResetAttributes();
  DwarfEntryAttributes& a = g_r.attributes;
  a.lowAddress = 0;
  a.highAddress = 0;
  DWARF_ReadAttributes(e.abbrev.attributes);
  // A range without a start address, or of a single byte, makes no records.
  if (a.lowAddress == 0 || a.highAddress == a.lowAddress + 1) return;
  // The range becomes two records, value 4 at its start and value 0 at its end address. One
  // structure serves both, so the access class set for the first applies to the second.
  AttributeEntry t;
  t.start = a.lowAddress;
  t.value = 4;
  t.access = LOAD_Settings().codeAccess;
  SYMLOAD_AddAttribute(t);
  t.start = a.highAddress;
  t.value = 0;
  SYMLOAD_AddAttribute(t);
}

void GnuNamespaceLike(const DwarfEntryContext& e) {
  DWARF_ResetAttributes();
  DWARF_ReadAttributes(e.abbrev.attributes);
  if (!e.abbrev.hasChildren) return;
  // Starting from a copy of the enclosing scope lets the children be treated like its own entries.
  // The kind is changed so that leaving the scope restores the prefix length saved here.
  DwarfScope s = DWARF_TopScope();
  s.kind = kScopeNamespace;
  s.savedPrefixLength = g_r.prefixLength;
  DWARF_PushScope(s);
}

void MemberOutside(const DwarfEntryContext& e) {
  LOAD_WarnWrongItem();
  Generic(e);
}

}  // namespace

// ---- Sections and flags ----

void DWARF_SetSections(const DwarfSections& sections) { g_r.sections = sections; }
const DwarfSections& DWARF_Sections() { return g_r.sections; }
DwarfLoadFlags& DWARF_Flags() { return g_r.flags; }
const DwarfSpan& DWARF_LocSection() { return g_r.sections.loc; }
const DwarfSpan& DWARF_RangesSection() { return g_r.sections.ranges; }
void DWARF_PublishBasicTypes(const BasicTypeTable& table) { std::copy(std::begin(table), std::end(table), g_r.published); }
const BasicTypeTable& DWARF_PublishedBasicTypes() { return g_r.published; }

// ---- Attributes ----

DwarfEntryAttributes& DWARF_Attributes() { return g_r.attributes; }
char* DWARF_EntryNameBuffer() { return g_r.entryName.data(); }
char* DWARF_LinkageNameBuffer() { return g_r.linkageName.data(); }
bool DWARF_InUnitEntry() { return g_r.inUnitEntry; }

void DWARF_ResetAttributes() {
  // Once for every entry: copied from one made once.
  static const DwarfEntryAttributes kFresh = [] {
    DwarfEntryAttributes fresh;
    fresh.nameCapacity = kDwarfNameBufferSize + 1;
    fresh.frameRegister = kDwarfDefaultFrameRegister;
    return fresh;
  }();
  // Copying one prepared record clears what the previous entry left, including pointers to its
  // blocks. The name buffer is set afterwards, and its first byte is cleared so that an entry
  // without a name has an empty one.
  g_r.attributes = kFresh;
  g_r.attributes.nameBuffer = g_r.entryName.data();
  g_r.entryName[0] = 0;
}

const std::uint8_t* DWARF_LastBlock(std::uint32_t* length) {
  *length = g_r.lastBlockLength;
  return g_r.lastBlock;
}

DwarfAbbrev DWARF_DecodeAbbrev(const std::uint8_t* position) {
  const DwarfSpan& a = g_r.sections.abbrev;
  const std::uint8_t* const end = a.data + a.size;
  DwarfAbbrev d;
  d.position = position;
  const std::uint8_t* p = position;
  std::uint64_t tag = 0;
  // The position must be one stored by PrepareAbbrevs, behind the code. After the tag there has to
  // be a children byte; the specifications start right after it.
  if (!DWARF_DecodeULEB128Wide(p, end, &tag) || p >= end) LOAD_ErrWrongItem();
  d.tag = static_cast<std::uint32_t>(tag);
  d.hasChildren = *p++ != 0;
  d.attributes = p;
  return d;
}

void DWARF_ReadAttributes(const std::uint8_t* specifications) {
  const DwarfSpan& abbrev = g_r.sections.abbrev;
  const std::uint8_t* const end = abbrev.data + abbrev.size;
  const std::uint8_t* p = specifications;
  for (;;) {
    std::uint32_t code = 0;
    // Codes below 0x80 take a single byte and need no general decoder, which pays off because this
    // runs for each attribute of each entry.
    if (p < end && *p < 0x80)
      code = *p++;
    else if (!DWARF_DecodeULEB128(p, end, &code))
      LOAD_ErrWrongItem();
    if (p >= end) LOAD_ErrWrongItem();
    const std::uint8_t form = *p++;
    // Tested after the form byte has been read, because the closing pair has a form as well.
    if (code == 0) return;
    // The value is read even if the attribute is of no interest, since its size is known only from
    // its form. Strings are the exception and are consumed in StoreAttribute.
    Value v = ReadForm(form);
    StoreAttribute(code, v);
  }
}

// ---- Entries ----

void DWARF_ProcessEntry(std::uint8_t* work, std::uint32_t workSize, const std::uint8_t* abbrev,
                        std::uint32_t entryIndex) {
  // The cursor must already stand behind the entry's abbreviation code. The handler reads the
  // attributes and may push a scope for children; the children themselves are read later by
  // whichever loop called this.
  DwarfEntryContext e;
  e.abbrev = DWARF_DecodeAbbrev(abbrev);
  e.index = entryIndex;
  e.work = work;
  e.workSize = workSize;
  switch (e.abbrev.tag) {
    case 0x01: case 0x02: case 0x04: case 0x0f: case 0x10: case 0x13: case 0x15: case 0x16: case 0x17:
    case 0x1f: case 0x20: case 0x21: case 0x24: case 0x26: case 0x2d: case 0x35: case 0x3b: case 0x39:
      DWARF_ReadTypeEntry(e);
      break;
    case 0x05:
    case 0x34: DWARF_ReadVariable(e); break;
    case 0x0a: DWARF_ReadLabel(e); break;
    case 0x0b:
    case 0x25:
    case 0x32:
    case 0x1d: DWARF_ReadBlock(e); break;
    case 0x0d: MemberOutside(e); break;
    case 0x11:
    case 0x3c: DWARF_ReadCompileUnit(e); break;
    case 0x18:
    case 0x31: Dropped(e); break;
    case 0x1e: DWARF_ReadModuleEntry(e); break;
    case 0x28: DWARF_ReadEnumerator(e); break;
    case 0x2e: DWARF_ReadSubprogram(e); break;
    case 0x3d:
      DWARF_ResetAttributes();
      DWARF_ReadAttributes(e.abbrev.attributes);
      break;
    case 0x4109: DWARF_ReadCallSite(e); break;
    case 0x410a: DWARF_ReadCallSiteParameter(e); break;
    case 0x8004: GnuNamespaceLike(e); break;
    case 0x6869: AttributeRange(e); break;
    default: Generic(e); break;
  }
}

void DWARF_ProcessSubtree(std::uint8_t* work, std::uint32_t workSize, const std::uint8_t* abbrev,
                          std::uint32_t entryIndex) {
  // The subtree is finished when the depth is back to this value. An entry that pushed no scope
  // has no children to read, and the loop is not entered.
  const int depth = g_r.depth;
  DWARF_ProcessEntry(work, workSize, abbrev, entryIndex);
  while (g_r.depth > depth) {
    // A unit that ends while scopes of the subtree are open is damaged. Without the test the loop
    // would wait for closing codes that never come.
    if (g_r.offset >= Limit()) LOAD_ErrWrongItem();
    g_r.entryStart = g_r.offset;
    // Taken before the code is read, because references name the first byte of an entry.
    const std::uint32_t index = g_r.offset - g_r.tableBase;
    const std::uint32_t code = ReadUleb();
    if (code == 0) {
      PopScopeChecked();
      continue;
    }
    DWARF_ProcessEntry(work, workSize, AbbrevOf(code), index);
  }
}

const std::uint8_t* DWARF_ReadChildCode(std::uint32_t* entryIndex) {
  if (g_r.offset >= Limit()) LOAD_ErrWrongItem();
  g_r.entryStart = g_r.offset;
  *entryIndex = g_r.offset - g_r.tableBase;
  const std::uint32_t code = ReadUleb();
  // Null reports the end of the children. The scope is not popped here; that stays with the
  // caller.
  if (code == 0) return nullptr;
  return AbbrevOf(code);
}

std::uint32_t DWARF_CurrentOffset() { return g_r.offset; }
std::uint32_t DWARF_EntryStart() { return g_r.entryStart; }
std::uint32_t DWARF_UnitStart() { return g_r.unitStart; }
std::uint32_t DWARF_UnitEnd() { return g_r.unitEnd; }
std::int64_t DWARF_ReferenceIndex(std::uint32_t reference) { return IndexOf(reference); }

namespace {

// Skips the value of a form at p (bounded by end); false when it cannot be
// skipped.
bool SkipForm(std::uint32_t form, const std::uint8_t*& p, const std::uint8_t* end, int indirections = 0) {
  // Compares with the bytes left before moving, so a length taken from the input cannot push the
  // pointer beyond the end.
  const auto skip = [&](std::uint64_t n) {
    if (static_cast<std::uint64_t>(end - p) < n) return false;
    p += n;
    return true;
  };
  std::uint64_t n = 0;
  switch (form) {
    // addr, data4, strp, ref4, sec_offset; ref_addr (an address in
    // version 2, an offset later: 4 bytes either way in 32-bit units).
    case 0x01: case 0x06: case 0x0e: case 0x10: case 0x13: case 0x17: return skip(4);
    case 0x05: case 0x12: return skip(2);
    case 0x07: case 0x14: case 0x20: return skip(8);
    case 0x0b: case 0x0c: case 0x11: return skip(1);
    // The presence of the attribute is the value, so there are no bytes to pass over.
    case 0x19: return true;  // flag_present
    case 0x08: {
      const void* nul = std::memchr(p, 0, static_cast<std::size_t>(end - p));
      if (!nul) return false;
      p = static_cast<const std::uint8_t*>(nul) + 1;
      return true;
    }
    case 0x0d: {
      std::int64_t v = 0;
      return DWARF_DecodeSLEB128Wide(p, end, &v);
    }
    case 0x0f: case 0x15: return DWARF_DecodeULEB128Wide(p, end, &n);
    case 0x03:
      if (end - p < 2) return false;
      n = DWARF_U16(p, Big());
      p += 2;
      return skip(n);
    case 0x04:
      if (end - p < 4) return false;
      n = DWARF_U32(p, Big());
      p += 4;
      return skip(n);
    case 0x0a:
      if (p >= end) return false;
      n = *p++;
      return skip(n);
    case 0x09: case 0x18: return DWARF_DecodeULEB128Wide(p, end, &n) && skip(n);
    case 0x16:
      // Each indirection adds a level of recursion; the count stops a chain of them in damaged
      // input.
      if (indirections > 2 || !DWARF_DecodeULEB128Wide(p, end, &n) || n > 0xFF) return false;
      return SkipForm(static_cast<std::uint32_t>(n), p, end, indirections + 1);
    default: return false;
  }
}

// A constant of a data form at p.
bool ReadConstant(std::uint32_t form, const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t* v) {
  switch (form) {
    case 0x0b:
      if (p >= end) return false;
      *v = *p++;
      return true;
    case 0x05:
      if (end - p < 2) return false;
      *v = DWARF_U16(p, Big());
      p += 2;
      return true;
    case 0x06:
      if (end - p < 4) return false;
      *v = DWARF_U32(p, Big());
      p += 4;
      return true;
    case 0x0f: return DWARF_DecodeULEB128Wide(p, end, v);
    default: return false;
  }
}

}  // namespace

bool DWARF_BaseTypeOfUnitEntry(std::uint32_t unitOffset, DwarfBaseType* out) {
  // Looks an entry up from the side: it works on local pointers and leaves the cursor and the
  // current attributes alone, so it can be used while another entry is being read. What it cannot
  // read makes it return false and does not end the load.
  const std::uint32_t limit = Limit();
  // Limit minus unit start, held at 0 if the unit starts beyond the limit, is the number of bytes
  // the unit has. An offset equal to it is outside already.
  if (unitOffset >= limit - std::min(limit, g_r.unitStart)) return false;
  const std::uint8_t* p = Info() + g_r.unitStart + unitOffset;
  const std::uint8_t* const end = Info() + limit;
  std::uint32_t code = 0;
  if (!DWARF_DecodeULEB128(p, end, &code) || code == 0 || code >= g_r.abbrevs.size() || !g_r.abbrevs[code])
    return false;
  const DwarfSpan& abbrev = g_r.sections.abbrev;
  const std::uint8_t* const specEnd = abbrev.data + abbrev.size;
  const std::uint8_t* spec = g_r.abbrevs[code];
  std::uint64_t tag = 0;
  if (!DWARF_DecodeULEB128Wide(spec, specEnd, &tag) || spec >= specEnd || tag != 0x24) return false;
  ++spec;  // the children byte
  std::uint64_t size = 0, encoding = 0;
  // Walks the specifications and the entry's data side by side. Attributes other than size and
  // encoding must still be skipped, or the following values would be read from the wrong place.
  for (;;) {
    std::uint32_t attribute = 0, form = 0;
    if (!DWARF_DecodeULEB128(spec, specEnd, &attribute) || !DWARF_DecodeULEB128(spec, specEnd, &form)) return false;
    if (attribute == 0 && form == 0) break;
    bool ok = false;
    if (attribute == 0x0b)
      ok = ReadConstant(form, p, end, &size);
    else if (attribute == 0x3e)
      ok = ReadConstant(form, p, end, &encoding);
    else
      ok = SkipForm(form, p, end);
    if (!ok) return false;
  }
  // Both results are stored in one byte, so 0 and values above 255 count as no usable base type.
  // Size 4 with encoding 5, a signed integer, is accepted.
  if (size == 0 || size > 0xFF || encoding == 0 || encoding > 0xFF) return false;
  out->size = static_cast<std::uint8_t>(size);
  out->encoding = static_cast<std::uint8_t>(encoding);
  return true;
}

// ---- Scopes ----

void DWARF_PushScope(const DwarfScope& scope) {
  // The array has one element more than the maximum because of the root in slot 0, so the deepest
  // scope allowed still has its place.
  if (g_r.depth >= kDwarfScopeMax) LOAD_ErrWrongItem();
  g_r.scopes[static_cast<std::size_t>(++g_r.depth)] = scope;
}
void DWARF_PopScope() { PopScopeChecked(); }
DwarfScope& DWARF_TopScope() { return g_r.scopes[static_cast<std::size_t>(g_r.depth)]; }
int DWARF_ScopeDepth() { return g_r.depth; }
SymbolRecord* DWARF_CurrentFunction() { return g_r.currentFunction; }
void DWARF_SetCurrentFunction(SymbolRecord* function) { g_r.currentFunction = function; }
char* DWARF_NamespacePrefix() { return g_r.prefix.data(); }
std::uint32_t DWARF_NamespacePrefixLength() { return g_r.prefixLength; }
void DWARF_SetNamespacePrefixLength(std::uint32_t length) { g_r.prefixLength = std::min(length, kDwarfPrefixMax); }

// ---- Entry table ----

namespace {
std::uint32_t SlotIndex(std::int64_t index) {
  // An index outside the section is led to slot 0 with a warning. That slot is not the place of an
  // entry, since a unit header stands there.
  if (index < 0 || static_cast<std::uint64_t>(index) >= std::max<std::uint32_t>(InfoSize(), 1)) {
    LOAD_WarnWrongItem();
    return 0;
  }
  return static_cast<std::uint32_t>(index);
}
}  // namespace

bool DWARF_GlobalTypes() { return g_r.globalMode; }

TypeRecord* DWARF_EntrySlot(std::int64_t index) {
  if (!g_r.table) return nullptr;
  return g_r.table->Get(SlotIndex(index));
}

void DWARF_SetEntrySlot(std::int64_t index, TypeRecord* type) {
  if (!g_r.table) return;
  g_r.table->Set(SlotIndex(index), type);
}

TypeRecord* DWARF_TypeAtOffset(std::int64_t index) {
  // A negative index refers to something before the table base. In per-unit mode this means a type
  // of an earlier unit, whose slots have been cleared, so the load needs global types.
  if (index < 0) {
    if (g_r.globalMode || index == -14) {
      LOAD_WarnCompilerBug();
      return DWARF_UnknownType();
    }
    LOAD_ErrNeedGlobalTypes();
  }
  if (index == 0) return DWARF_UnknownType();
  // Returns the finished type or the placeholder made by an earlier reference, so all references
  // to an entry share one record.
  if (TypeRecord* t = DWARF_EntrySlot(index)) return t;
  if (static_cast<std::uint64_t>(index) >= InfoSize()) return DWARF_UnknownType();
  TypeRecord placeholder;
  placeholder.kind = 15;
  // The size field of a placeholder holds the index of the entry it waits for, and kind 15 marks
  // it as one. Once it is in the slot, later references find it there.
  placeholder.size = static_cast<std::uint32_t>(index);
  // With PACK the placeholder lives with the module's other types.
  TypeRecord* t = DWARF_NewType(placeholder, "", 0);
  DWARF_SetEntrySlot(index, t);
  g_r.highestPlaceholder = std::max(g_r.highestPlaceholder, index);
  DWARF_NotePlaceholder(index);
  return t;
}

// Type lists stay in the arena also with PACK: the records of the type
// construction live there (symbols/dwtype.h), so lists in the loader pool
// would be read after the pool is emptied.
void* DWARF_AllocTypeList(std::uint32_t size) { return SYMLOAD_Alloc(size); }

// ---- Module tables ----

namespace {
std::uint32_t HashText(const char* text, std::uint32_t length) {
  std::uint32_t h = 0;
  // The cast makes bytes above 0x7F hash the same whether or not char is signed. For "ab" the
  // result is 97 * 31 + 98 = 3105.
  for (std::uint32_t i = 0; i < length; ++i) h = h * 31 + static_cast<std::uint8_t>(text[i]);
  return h;
}

ModuleRecord* Probe(std::vector<ModuleRecord*>& table, const char* text, std::uint32_t length, bool byPath,
                    std::int64_t* freeSlot) {
  *freeSlot = -1;
  if (table.empty()) return nullptr;
  const std::uint32_t size = static_cast<std::uint32_t>(table.size());
  std::uint32_t slot = HashText(text, length) % size;
  // The number of steps is limited, so a full table ends the search. The result is then null and
  // the free slot stays -1, which Enter takes as no room.
  for (std::uint32_t n = 0; n + 1 < size; ++n) {
    ModuleRecord* m = table[slot];
    if (!m) {
      *freeSlot = slot;
      return nullptr;
    }
    const char* key = m->name;
    std::uint32_t keyLength = m->nameLength;
    if (byPath) {
      const DwarfModule* d = DWARF_AsUnit(m);
      // A module that is not a unit, or has no path, is compared as an empty string, so its slot
      // is stepped over in a search for a real path.
      key = d && d->unit.fullPath ? d->unit.fullPath : "";
      keyLength = static_cast<std::uint32_t>(std::strlen(key));
    }
    if (keyLength == length && std::memcmp(key, text, length) == 0) return m;
    slot = (slot + kProbeStep) % size;
  }
  return nullptr;
}

void Enter(std::vector<ModuleRecord*>& table, std::int64_t& freeSlot, ModuleRecord* module) {
  // The slot comes from the lookup just before, so an enter has to follow a failed find of the
  // same key in the same table. With no free slot the overflow is counted and the module is left
  // out of the table.
  if (freeSlot < 0) {
    SYMLOAD_CountHashOverflow();
    return;
  }
  table[static_cast<std::size_t>(freeSlot)] = module;
  // A second enter without a new lookup finds -1 and cannot overwrite the module stored here.
  freeSlot = -1;
}
}  // namespace

ModuleRecord* DWARF_FindModule(const char* name, std::uint32_t length) {
  return Probe(g_r.modulesByName, name, length, false, &g_r.freeNameSlot);
}
ModuleRecord* DWARF_FindModuleByPath(const char* path, std::uint32_t length) {
  return Probe(g_r.modulesByPath, path, length, true, &g_r.freePathSlot);
}
void DWARF_EnterModule(ModuleRecord* module) { Enter(g_r.modulesByName, g_r.freeNameSlot, module); }
void DWARF_EnterModuleByPath(ModuleRecord* module) { Enter(g_r.modulesByPath, g_r.freePathSlot, module); }
void DWARF_FreeModuleTables() {
  // Swapping with an empty vector gives the memory back, which clear would not do.
  // DWARF_ResetReader creates the tables again when it finds them empty.
  std::vector<ModuleRecord*>().swap(g_r.modulesByName);
  std::vector<ModuleRecord*>().swap(g_r.modulesByPath);
}

DwarfModule* DWARF_AsUnit(ModuleRecord* module) {
  // The kind has to be tested before the cast, since only records of this kind are the larger unit
  // type.
  if (!module || module->kind != kDwarfUnitModuleKind) return nullptr;
  return static_cast<DwarfModule*>(module);
}
DwarfModule* DWARF_CurrentModule() { return g_r.currentModule; }
void DWARF_SetCurrentModule(DwarfModule* module) { g_r.currentModule = module; }

// ---- Reader ----

void DWARF_ResetReader(std::uint32_t infoSize) {
  const ElfLoadSettings& es = ELF_Settings();
  g_r.depth = 0;
  g_r.scopes = {};
  g_r.currentFunction = nullptr;
  g_r.currentModule = nullptr;
  g_r.prefixLength = 0;
  g_r.flags = DwarfLoadFlags{};
  g_r.flags.gcc3 = es.gcc3;
  if (es.gcc3)
    g_r.flags.demanglingStyle = 0x4000;
  else if (es.gnu)
    g_r.flags.demanglingStyle = es.wrs ? 48 : 112;
  else if (es.compiler != 0)
    g_r.flags.demanglingStyle = 3;
  else
    g_r.flags.demanglingStyle = 1;
  // Modules of an earlier load (ended by an error before its close) are
  // forgotten.
  std::fill(g_r.modulesByName.begin(), g_r.modulesByName.end(), nullptr);
  std::fill(g_r.modulesByPath.begin(), g_r.modulesByPath.end(), nullptr);
  DWARF_ResetModuleTypes();
  // The tables are allocated once and reused, so the size chosen for one load stays until
  // DWARF_FreeModuleTables runs. Up to 10,000,000 bytes of section the smaller size is taken.
  if (g_r.modulesByName.empty()) {
    const std::uint32_t slots = infoSize <= 10000000 ? kModuleTableSmall : kModuleTableLarge;
    try {
      g_r.modulesByName.assign(slots, nullptr);
      g_r.modulesByPath.assign(slots, nullptr);
    } catch (const std::bad_alloc&) {
      LOAD_Error("#load_memov");
    }
  }
  // The old pointers refer to the abbreviation section of an earlier load and must not be followed
  // again.
  g_r.abbrevs.clear();
  g_r.lastAbbrevOffset = -1;
  g_r.chainedPosition = -1;
  g_r.chained = es.chainedAbbrev;
  g_r.alignmentOff = false;
  g_r.highestPlaceholder = -1;
  g_r.skipped.clear();
  DWARF_ResetLoadWarnings();
  SYMLOAD_BeginCallSites();
  // Global mode: GLOBTYPES and its layouts, off with NOGLOBTYPES, by default
  // whenever the file has entries.
  g_r.globalMode = es.globalTypes == 1 || (es.globalTypes == 2 && infoSize > 0);
  // The old table is released before the new one is built, so that two large tables are never in
  // memory together.
  g_r.table.reset();
  // Per-unit mode needs slots for one unit at a time. The global layouts differ in cost: flat is
  // one block, file-paged keeps the slots on disk, and two-level, the default, allocates pages as
  // they are used.
  if (!g_r.globalMode) {
    g_r.table = std::make_unique<PerUnitTable>();
  } else if (es.globalTypesLayout == 1) {
    g_r.table = std::make_unique<FlatTable>(infoSize);
  } else if (es.globalTypesLayout == 2) {
    g_r.table = std::make_unique<FilePagedTable>(infoSize);
  } else {
    g_r.table = std::make_unique<TwoLevelTable>(infoSize);
  }
  if (es.packing != 0) {
    // The pool of the unit's types and the hash that finds their equals
    // among the types merged before; "FASTPACK" compares structures by
    // their first and last member.
    SYMLOAD_InitTypeTable(0);
    SYMLOAD_InitTypeHash(static_cast<std::uint32_t>(infoSize / 16), es.packing == 2 ? 2 : 0);
  }
  DWARF_ResetAttributes();
  DWARF_CreatePredefinedTypesOfLoad();
  DWARF_SetProducer(kDwarfLangC, nullptr);
}

void DWARF_StartInfo() {
  g_r.unitStart = 0;
  g_r.tableBase = 0;
  // The sections must have been set by now, because the size of ".debug_info" decides the mode,
  // the table size and the size of the module tables.
  DWARF_ResetReader(InfoSize());
  g_r.offset = 0;
  g_r.depth = 0;
  DwarfScope root;
  // The root scope lies in slot 0 and is written after the reset, which clears all scopes. Its
  // record is the first module of the current program, or null if there is none.
  root.kind = kScopeRoot;
  root.record = SYM_CurrentProgram() && SYM_CurrentProgram()->modules.head ? SYM_CurrentProgram()->modules.head
                                                                          : nullptr;
  g_r.scopes[0] = root;
  g_r.overlayCursor = g_r.sections.overlays;
  g_r.flags.readDwarf2 = true;
  if (g_r.sections.hasUnappliedRelocations && g_r.sections.referenceBias != 0) LOAD_WarnHasRelocations();
}

namespace {

bool ValidVersion(std::uint32_t v) { return v == 2 || v == 3; }

// Code 0 at depth 0 or 1 standing 4 bytes before the unit end: the unit
// length may count its own length field.
void CheckUnitLength() {
  // Applies when a zero code was just read and exactly 4 bytes are left. If the length counted its
  // own field, the real end is 4 bytes earlier: a unit at 0x100 with length 0x50 ends at 0x150 and
  // not at 0x154.
  if (g_r.unitEnd != g_r.offset + 4) return;
  if (g_r.unitEnd >= InfoSize()) return;
  const std::uint32_t at = g_r.offset;
  if (InfoSize() - at < 15) return;
  const std::uint8_t* p = Info() + at;
  // Four zero bytes with a valid version 8 bytes on mean that the next header starts behind them,
  // so the end is right as it stands. A valid version 4 bytes on means that the next header starts
  // here.
  const bool zeros = DWARF_U32(p, Big()) == 0;
  if (zeros && ValidVersion(DWARF_U16(p + 8, Big()))) return;  // padding of this unit
  if (ValidVersion(DWARF_U16(p + 4, Big()))) g_r.unitEnd -= 4;
}

// A unit of a DWARF version after the last one read, whose header is well
// formed and whose extent lies within the section: it is skipped whole,
// with its name kept for the warning.  False for any other header.
bool SkipLaterUnit(std::uint32_t version, bool wide, std::uint64_t length) {
  if (version <= kDwarfVersionMax || version > 5) return false;
  const std::uint32_t size = InfoSize();
  const std::uint64_t header = wide ? 12 : 4;
  // Version, unit type or abbreviation offset and address size at least.
  if (length < 8 || header + length > size - g_r.unitStart) return false;
  const auto end = static_cast<std::uint32_t>(g_r.unitStart + header + length);
  std::string name = DWARF_LaterUnitName(g_r.unitStart, end, wide, version);
  if (name.empty()) {
    char at[32];
    std::snprintf(at, sizeof at, "unit at .debug_info 0x%X", static_cast<unsigned>(g_r.unitStart));
    name = at;
  }
  g_r.skipped.emplace_back(version, std::move(name));
  g_r.unitEnd = end;
  // With the cursor at the unit end, ReadEntries finds nothing to do and DWARF_ReadInfoUnits goes
  // on to the next unit.
  g_r.offset = end;
  g_r.depth = 0;
  return true;
}

// Reads one unit header at the current offset; false: the unit is skipped.
void ReadUnitHeader(std::uint32_t padding) {
  const std::uint32_t size = InfoSize();
  auto headerAt = [&](std::uint32_t at, std::uint32_t* length, std::uint32_t* version) {
    // The 32-bit header takes 11 bytes: length 4, version 2, abbreviation offset 4 and address
    // size 1.
    if (size - at < 11) return false;
    *length = DWARF_U32(Info() + at, Big());
    *version = DWARF_U16(Info() + at + 4, Big());
    return true;
  };
  std::uint32_t length = 0, version = 0;
  if (!headerAt(g_r.offset, &length, &version)) LOAD_ErrWrongItem();
  // A length of all ones announces the 64-bit format, where the real length follows in 8 bytes and
  // the abbreviation offset takes 8 too: 4 + 8 + 2 + 8 + 1 = 23 bytes.
  if (length == 0xFFFFFFFFu) {
    if (size - g_r.offset < 23) LOAD_ErrWrongItem();
    const std::uint8_t* p = Info() + g_r.offset;
    const std::uint64_t length64 = DWARF_U64(p + 4, Big());
    version = DWARF_U16(p + 12, Big());
    if (SkipLaterUnit(version, true, length64)) return;
    if (!ValidVersion(version)) LOAD_ErrWrongItem();
    g_r.flags.unitVersion = static_cast<std::uint16_t>(version);
    g_r.flags.highestVersionRead = std::max(g_r.flags.highestVersionRead, g_r.flags.unitVersion);
    const std::uint32_t abbrevOffset = static_cast<std::uint32_t>(DWARF_U64(p + 14, Big()));
    const std::uint8_t addressSize = p[22];
    const std::uint64_t end = std::uint64_t{g_r.unitStart} + 12 + static_cast<std::uint32_t>(length64);
    g_r.unitEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, size));
    g_r.offset += 23;
    if (addressSize == 8) {
      g_r.flags.sixtyFourBitAddresses = true;
      LOAD_ErrWrongItem();
    }
    if (addressSize != 4) LOAD_WarnWrongItem();
    g_r.depth = 0;
    // Without a usable abbreviation table no entry can be decoded, so the cursor is put at the end
    // and the unit is passed over.
    if (!PrepareAbbrevs(abbrevOffset)) g_r.offset = g_r.unitEnd;
    return;
  }
  if (!ValidVersion(version) && SkipLaterUnit(version, false, length)) return;
  if (!ValidVersion(version)) {
    // The version may be wrong because the file does not align its units. The padding is taken
    // back, alignment stays off for the rest of the load, and the header is read again. Passing 0
    // keeps this from happening twice.
    if (padding) {
      g_r.alignmentOff = true;
      g_r.offset -= padding;
      g_r.unitStart = g_r.offset;
      if (!g_r.globalMode) g_r.tableBase = g_r.unitStart;
      ReadUnitHeader(0);
      return;
    }
    bool found = false;
    // As a last resort the header is looked for 1 to 4 bytes further on. A hit moves the unit
    // start and leaves its length and version in the variables used below.
    for (std::uint32_t skip = 1; skip <= 4 && !found; ++skip) {
      const std::uint32_t at = g_r.offset + skip;
      if (at >= size) break;
      if (headerAt(at, &length, &version) && length > 0 && length < size && ValidVersion(version)) {
        g_r.offset = at;
        g_r.unitStart = at;
        if (!g_r.globalMode) g_r.tableBase = at;
        found = true;
      }
    }
    if (!found) LOAD_ErrWrongItem();
  }
  const std::uint8_t* p = Info() + g_r.offset;
  const std::uint32_t abbrevOffset = DWARF_U32(p + 6, Big());
  const std::uint8_t addressSize = p[10];
  // Read again at the final cursor position, which the search above may have moved.
  g_r.flags.unitVersion = static_cast<std::uint16_t>(DWARF_U16(p + 4, Big()));
  g_r.flags.highestVersionRead = std::max(g_r.flags.highestVersionRead, g_r.flags.unitVersion);
  const std::uint64_t end = std::uint64_t{g_r.unitStart} + 4 + length;
  // A unit that claims more than the section holds ends with the section. The 64-bit sum keeps a
  // large length from wrapping to an end before the start.
  g_r.unitEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, size));
  g_r.offset += 11;
  if (addressSize == 8) {
    g_r.flags.sixtyFourBitAddresses = true;
    LOAD_ErrWrongItem();
  }
  if (addressSize == 2) {
    g_r.flags.sixteenBitAddresses = true;
    LOAD_WarnWrongItem();
  } else if (addressSize != 4) {
    LOAD_WarnWrongItem();
  }
  g_r.depth = 0;
  if (!PrepareAbbrevs(abbrevOffset)) g_r.offset = g_r.unitEnd;
}

// One warning for each later version whose units were skipped.
void WarnSkippedUnits() {
  std::vector<std::pair<std::uint32_t, std::string>> skipped;
  std::swap(skipped, g_r.skipped);
  for (std::uint32_t version = kDwarfVersionMax + 1; version <= 5; ++version) {
    std::vector<std::string> names;
    for (const auto& [v, name] : skipped)
      if (v == version) names.push_back(name);
    DWARF_WarnVersionNotRead(version, names);
  }
}

void ReadEntries(std::uint8_t* work, std::uint32_t workSize) {
  // The limit is taken anew in each round, because CheckUnitLength can move the end of the unit
  // back while its entries are being read.
  while (g_r.offset < Limit()) {
    g_r.entryStart = g_r.offset;
    const std::uint32_t index = g_r.offset - g_r.tableBase;
    const std::uint32_t code = ReadUleb();
    if (code != 0) {
      DWARF_ProcessEntry(work, workSize, AbbrevOf(code), index);
      continue;
    }
    // Depth 2 and more are scopes inside the unit and are closed by the zero code. At depth 0 or 1
    // the code closes the unit's own children or is padding, so nothing is popped and only the
    // length is checked.
    if (g_r.depth >= 2) {
      PopScopeChecked();
      continue;
    }
    CheckUnitLength();
  }
}

}  // namespace

int DWARF_ReadInfoUnits(std::uint8_t* work, std::uint32_t workSize) {
  const std::uint32_t deadline = OS_GetTimeMs() + LOAD_CurrentJob().progressInterval;
  for (;;) {
    const std::uint32_t size = InfoSize();
    // The size is tested first, because size - 11 would wrap for a smaller section. Fewer bytes
    // than a whole header at the end count as padding and finish the section.
    if (size < 12 || g_r.offset >= size - 11) {
      DWARF_EndModuleTypes(g_r.offset - g_r.tableBase);
      // Nothing stays in the scratch pool beyond the entries.
      DWARF_FlushModuleTypes();
      WarnSkippedUnits();
      DWARF_Place().section = DwarfSection::None;
      return 0;
    }
    std::uint32_t padding = 0;
    const std::uint32_t alignment = g_r.alignmentOff ? 0 : g_r.sections.unitAlignment;
    if (alignment > 1 && (alignment & (alignment - 1)) == 0) {
      // The alignment is a power of two, so the mask gives the distance to the next multiple:
      // offset 0x1D with alignment 4 needs 3 bytes and goes on at 0x20.
      padding = (alignment - g_r.offset) & (alignment - 1);
      if (padding > size - g_r.offset) padding = size - g_r.offset;
      g_r.offset += padding;
      if (g_r.offset >= size - 11) continue;
    }
    g_r.unitStart = g_r.offset;
    // Has to be set before any entry of the unit is read, since indices are formed from it; in
    // global mode the base stays where it is.
    if (!g_r.globalMode) g_r.tableBase = g_r.unitStart;
    g_r.entryStart = g_r.unitStart;
    DwarfPlace& place = DWARF_Place();
    place.section = DwarfSection::Info;
    place.unit.clear();
    place.subject.clear();
    ReadUnitHeader(padding);
    ReadEntries(work, workSize);
    LOAD_State().symbolDone += g_r.unitEnd - g_r.unitStart;
    // The next unit starts at the end the header gave, wherever the entries stopped.
    g_r.offset = g_r.unitEnd;
    const std::uint64_t n = std::min<std::uint64_t>(g_r.table ? g_r.table->Size() : 0, g_r.unitEnd - g_r.tableBase);
    if (n > 0) {
      DWARF_EndModuleTypes(g_r.unitEnd - g_r.tableBase);
      // The next unit uses the same indices for other entries, so types left in the slots would be
      // taken for its own. DWARF_EndModuleTypes comes first, while the slots still hold the types
      // of this unit.
      if (!g_r.globalMode && g_r.table) g_r.table->ClearFirst(static_cast<std::uint32_t>(n));
    }
    g_r.depth = 0;
    g_r.currentFunction = nullptr;
    // Time is checked only between units, so each call finishes at least one or reaches the end.
    // The next call resumes at the stored offset, with no open scope to carry over.
    if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline) > 0) return 1;
  }
}

void DWARF_EndInfo() {
  // Frees the tables that are needed only while entries are read, and forgets the sections. The
  // module tables stay usable until DWARF_CloseReader.
  g_r.table.reset();
  std::vector<const std::uint8_t*>().swap(g_r.abbrevs);
  g_r.lastAbbrevOffset = -1;
  g_r.sections.info = DwarfSpan{};
  g_r.sections.loc = DwarfSpan{};
  g_r.sections.ranges = DwarfSpan{};
}

void DWARF_CloseReader() {
  g_r.table.reset();
  std::vector<const std::uint8_t*>().swap(g_r.abbrevs);
  // The pointers to the current module and function are cleared along with the module tables, so
  // that nothing refers to records of the finished load.
  DWARF_FreeModuleTables();
  g_r.currentModule = nullptr;
  g_r.currentFunction = nullptr;
  g_r.depth = 0;
}
