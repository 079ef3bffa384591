// The ".debug_frame" reader: CIEs become CIE records, the instructions of
// each FDE become frame rows, one row per location the program advances
// to, each row holding the byte code of the instructions before the
// advance.  The first row of an FDE begins with a reference to its CIE
// record; a row holding only the NUL byte marks the FDE's end address.
#include "symbols/dwframe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "symbols/framerule.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

// In ".debug_frame" the second word of an entry holds this value for a CIE; in an FDE the same
// word points to the CIE it uses. EntryReader::Read tells the two apart by it, and ReadCieAt uses
// it to refuse anything that is not a CIE.
constexpr std::uint32_t kCieId = 0xFFFFFFFFu;
constexpr std::uint32_t kValExpressionBlockMax = 255;

// DW_CFA_ instructions.
enum : std::uint8_t {
  kCfaNop = 0x00,
  kCfaSetLoc = 0x01,
  kCfaAdvanceLoc1 = 0x02,
  kCfaAdvanceLoc2 = 0x03,
  kCfaAdvanceLoc4 = 0x04,
  kCfaOffsetExtended = 0x05,
  kCfaRestoreExtended = 0x06,
  kCfaUndefined = 0x07,
  kCfaSameValue = 0x08,
  kCfaRegister = 0x09,
  kCfaRememberState = 0x0A,
  kCfaRestoreState = 0x0B,
  kCfaDefCfa = 0x0C,
  kCfaDefCfaRegister = 0x0D,
  kCfaDefCfaOffset = 0x0E,
  kCfaOffsetExtendedSf = 0x11,
  kCfaDefCfaSf = 0x12,
  kCfaDefCfaOffsetSf = 0x13,
  kCfaValExpression = 0x16,
  kCfaAdvanceLoc = 0x40,
  kCfaOffset = 0x80,
  kCfaRestore = 0xC0,
};
constexpr std::uint8_t kOpDrop = 0x13;
// DW_OP_breg0 is 0x70, so register 27 gives 0x70 + 27 = 0x8B. ValExpression accepts no other base
// register.
constexpr std::uint8_t kOpBreg27 = 0x8B;

// This state outlives the time slices. DWARF_SetFrameSection resets it and stores the description
// of the section, DWARF_BeginFrameTable loads the bytes, DWARF_ReadFrameTable moves the offset on
// entry by entry, and DWARF_EndFrameTable drops it all.
struct FrameReaderState {
  DwarfFrameSection section;
  std::vector<std::uint8_t> bytes;  // the whole section
  bool begun = false;
  std::uint32_t offset = 0;  // the section offset counter
  std::uint32_t end = 0;     // the end offset
  // A CIE at offset 0x18 has slot 3. Read refuses an entry that spans fewer than 8 bytes, so two
  // entries that follow each other cannot share a slot. A null slot means that no CIE has been
  // kept there yet.
  std::vector<CieRecord*> cies;  // by section offset / 8
  const DwarfOverlayEntry* overlayCursor = nullptr;
};
FrameReaderState g_frame;
void FrameReset() { g_frame = FrameReaderState{}; }
KvnResetRegistration g_frameReset(FrameReset);

ElfLoadSettings& ES() { return ELF_Settings(); }

// Errors and warnings carry the file position of the byte concerned.
void Place(std::uint32_t sectionOffset) {
  DwarfPlace& place = DWARF_Place();
  place.section = DwarfSection::Frame;
  place.offset = sectionOffset;
  place.unit.clear();
  place.subject.clear();
  // The file position too, for the viewers of the load's last error.
  if (BufferedFile* f = LOAD_CurrentJob().file)
    FILE_SetPosition(f, static_cast<std::int32_t>(g_frame.section.fileOffset + sectionOffset + 1));
}
[[noreturn]] void Wrong(std::uint32_t sectionOffset) {
  Place(sectionOffset);
  LOAD_ErrWrongItem();
}

// Byte code has one byte for a register: 31 stays 31, while 32 and everything above collapse into
// kFrameOtherRegister.
std::uint8_t RegisterOperand(std::uint32_t r) { return r < 32 ? static_cast<std::uint8_t>(r) : kFrameOtherRegister; }

// The frame program of an entry was abandoned (warned; no end row).
struct EntryAbandoned {};

// Reads the entry at the offset counter into the byte-code buffer.
class EntryReader {
 public:
  // With a buffer no larger than the reserve the limit becomes 0, and the first byte put abandons
  // the entry instead of underflowing the subtraction.
  EntryReader(std::uint8_t* buffer, std::uint32_t size)
      : code_(buffer), limit_(size > kFrameBufferReserve ? size - kFrameBufferReserve : 0) {}

  // False when the entry was abandoned; the offset counter is at its end.
  bool Read();

 private:
  std::uint32_t Here() const { return static_cast<std::uint32_t>(p_ - g_frame.bytes.data()); }

  // ---- Header fields: running past the entry is a damaged item --------------------------------
  const std::uint8_t* Need(std::uint32_t n) {
    // Comparing with the bytes left, rather than forming p_ + n first, keeps a huge n from
    // producing a pointer outside the section copy.
    if (static_cast<std::size_t>(end_ - p_) < n) Wrong(Here());
    const std::uint8_t* at = p_;
    p_ += n;
    return at;
  }
  std::uint32_t HeaderU32() { return DWARF_U32(Need(4), g_frame.section.bigEndian); }
  std::uint32_t HeaderUleb() {
    std::uint32_t v = 0;
    if (!DWARF_DecodeULEB128(p_, end_, &v)) Wrong(Here());
    return v;
  }
  std::int32_t HeaderSleb() {
    std::int32_t v = 0;
    if (!DWARF_DecodeSLEB128(p_, end_, &v)) Wrong(Here());
    return v;
  }

  // ---- Instruction operands: running past the entry abandons it -------------------------------
  [[noreturn]] void Abandon() {
    // The place is set first, so that the warning names the byte reached. Read catches the
    // exception and moves on to the next entry; rows already emitted stay, the row under
    // construction is lost.
    Place(Here());
    LOAD_WarnWrongItem();
    throw EntryAbandoned{};
  }
  const std::uint8_t* Operand(std::uint32_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) Abandon();
    const std::uint8_t* at = p_;
    p_ += n;
    return at;
  }
  // A number that ends inside the entry but is badly padded is a damaged
  // item; one that does not end inside it runs past the entry.
  bool RunsPastEntry() const {
    // The bytes 0x85 0x80 at the very end of an entry have no closing byte, so the number runs
    // past the entry and abandons it. If a byte without the high bit follows, the decoder refused
    // the number itself, which is a damaged item.
    return std::find_if(p_, end_, [](std::uint8_t b) { return !(b & 0x80); }) == end_;
  }
  std::uint32_t Uleb() {
    std::uint32_t v = 0;
    if (!DWARF_DecodeULEB128(p_, end_, &v)) {
      if (RunsPastEntry()) Abandon();
      Wrong(Here());
    }
    return v;
  }
  std::int32_t Sleb() {
    std::int32_t v = 0;
    if (!DWARF_DecodeSLEB128(p_, end_, &v)) {
      if (RunsPastEntry()) Abandon();
      Wrong(Here());
    }
    return v;
  }
  std::uint8_t Register() { return RegisterOperand(Uleb()); }
  std::int32_t Scaled(std::uint32_t v) const {
    // The product is formed unsigned, so that overflow wraps instead of being undefined. With a
    // data alignment of -4 the operand 2 gives 2 * 0xFFFFFFFC = 0xFFFFFFF8, which is -8.
    return static_cast<std::int32_t>(v * static_cast<std::uint32_t>(dataAlignment_));
  }
  std::int32_t Scaled(std::int32_t v) const { return Scaled(static_cast<std::uint32_t>(v)); }

  // ---- Byte code ----------------------------------------------------------------------------------
  void Room(std::uint32_t n) {
    if (length_ + n > limit_) Abandon();
  }
  void Put(std::uint8_t b) {
    Room(1);
    code_[length_++] = b;
  }
  void Put(std::uint8_t code, std::uint8_t reg) {
    Room(2);
    code_[length_++] = code;
    code_[length_++] = reg;
  }
  void PutValue(std::int32_t v) {
    Room(4);
    std::memcpy(code_ + length_, &v, sizeof v);
    length_ += 4;
  }
  void PutReference(const CieRecord* cie) {
    Room(kFrameReferenceSize);
    // The pointer itself is stored, not the record's contents, so a CIE record must stay at its
    // address as long as rows refer to it.
    std::memcpy(code_ + length_, &cie, kFrameReferenceSize);
    length_ += kFrameReferenceSize;
  }
  // Stores the byte code built so far as a row at the current location.
  void Emit() {
    // Two advances with no instruction between them therefore make no empty row. Clearing the
    // length afterwards makes the buffer limit count for each row and not for the whole entry.
    if (length_ == 0) return;
    SYMLOAD_AddFrameRow(location_, access_, code_, length_);
    length_ = 0;
  }
  void Advance(std::uint32_t delta) {
    // The pending byte code belongs to the old location and has to be stored before the move. With
    // a code alignment of 4, a delta of 2 takes 0x100 to 0x108.
    Emit();
    location_ += delta * codeAlignment_;
  }

  bool Cie();
  bool Fde(std::uint32_t cieId);
  void TakeOverlayPage(std::uint32_t operandOffset);
  void Instructions();
  void Instruction(std::uint8_t op);
  void ValExpression();

  std::uint8_t* code_;
  std::uint32_t limit_;
  std::uint32_t length_ = 0;
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint32_t codeAlignment_ = 0;
  std::int32_t dataAlignment_ = 0;
  std::uint32_t location_ = 0;
  AccessWord access_ = 0;
  // Remember-state instructions minus restore-state instructions seen so far; Fde looks at the
  // balance when it decides on the end row.
  int depth_ = 0;
  bool rememberSeen_ = false;
};

bool EntryReader::Read() {
  const std::uint32_t start = g_frame.offset;
  const std::uint32_t size = g_frame.section.size;
  if (size - start < 8) Wrong(start);
  const std::uint8_t* head = g_frame.bytes.data() + start;
  const std::uint32_t length = DWARF_U32(head, g_frame.section.bigEndian);
  const std::uint32_t id = DWARF_U32(head + 4, g_frame.section.bigEndian);
  // An entry longer than the section ends with the section.
  const std::uint64_t entryEnd = std::min<std::uint64_t>(std::uint64_t{start} + 4 + length, size);
  // The length must cover at least the id word. The end is computed in 64 bits, since a length
  // such as 0xFFFFFFFC would wrap in 32 bits and pass for a short entry.
  if (entryEnd < std::uint64_t{start} + 8) Wrong(start);
  p_ = head + 8;
  end_ = g_frame.bytes.data() + entryEnd;
  // Cie and Fde recover the start of their entry by taking 8 off this counter, so it must stand
  // right behind the two header words when they are called.
  g_frame.offset = start + 8;
  bool kept = false;
  try {
    kept = id == kCieId ? Cie() : Fde(id);
  } catch (const EntryAbandoned&) {
    kept = false;
  }
  // Set whether the entry was kept or abandoned, and whatever the program consumed, so that the
  // next call begins at the following entry.
  g_frame.offset = static_cast<std::uint32_t>(entryEnd);
  return kept;
}

bool EntryReader::Cie() {
  const std::uint32_t start = g_frame.offset - 8;
  const std::uint8_t version = *Need(1);
  // The augmentation is read and not interpreted.
  const std::uint8_t* nul = std::find(p_, end_, std::uint8_t{0});
  if (nul == end_) Wrong(Here());
  p_ = nul + 1;
  codeAlignment_ = HeaderUleb();
  dataAlignment_ = HeaderSleb();
  // Up to version 2 the return register is a plain byte, later a ULEB128 number. Reading the wrong
  // shape would shift the start of the initial instructions.
  const std::uint32_t returnRegister = version <= 2 ? *Need(1) : HeaderUleb();
  location_ = 0;
  access_ = g_frame.section.access;
  Put(kFrameCodeReturnRegister, RegisterOperand(returnRegister));
  Instructions();
  const std::uint32_t index = start / 8;
  if (index >= g_frame.cies.size()) DWARF_GrowCieTable(index);
  // The slot is already filled when an earlier FDE had this CIE read ahead. The record is then set
  // again in place, because frame rows may already hold its address.
  if (CieRecord* known = g_frame.cies[index])
    SYMLOAD_SetCieRecord(known, codeAlignment_, static_cast<std::uint32_t>(dataAlignment_), code_, length_);
  else
    g_frame.cies[index] =
        SYMLOAD_NewCieRecord(codeAlignment_, static_cast<std::uint32_t>(dataAlignment_), code_, length_);
  return true;
}

void EntryReader::TakeOverlayPage(std::uint32_t operandOffset) {
  const DwarfOverlayEntry*& cursor = g_frame.overlayCursor;
  if (!cursor) return;
  // The low 16 bits carry the page: 0x00050000 with page 3 becomes 0x00050003, and they stay 0
  // when no overlay entry matches. The cursor only moves forward, so the operand offsets have to
  // come in ascending order.
  access_ &= 0xFFFF0000u;
  while (cursor->offset < operandOffset && cursor->offset != 0xFFFFFFFFu) {
    LOAD_Warning("!!missed an overlay page entry in '.debug_frame'");
    ++cursor;
  }
  if (cursor->offset == operandOffset && operandOffset != 0xFFFFFFFFu) access_ |= (cursor++)->page & 0xFFFFu;
}

// Reads the CIE at the section offset now, for an FDE before it: only a
// CIE is read there, so that an FDE pointing at an FDE (or at itself)
// leaves its CIE slot empty.
void ReadCieAt(std::uint32_t cieOffset, std::uint8_t* buffer, std::uint32_t size) {
  const std::uint32_t sectionSize = g_frame.section.size;
  // The order of the two tests matters: the unsigned subtraction is meaningful only once the
  // offset is known to lie below the size.
  if (cieOffset >= sectionSize || sectionSize - cieOffset < 8) return;
  if (DWARF_U32(g_frame.bytes.data() + cieOffset + 4, g_frame.section.bigEndian) != kCieId) return;
  const std::uint32_t offset = g_frame.offset, end = g_frame.end;
  g_frame.offset = cieOffset;
  g_frame.end = cieOffset + 1;
  // The result is not needed. If the CIE is abandoned its slot stays empty, and Fde reports that
  // as a damaged item at its CIE pointer.
  EntryReader(buffer, size).Read();
  g_frame.offset = offset;
  g_frame.end = end;
}

bool EntryReader::Fde(std::uint32_t cieId) {
  const std::uint32_t start = g_frame.offset - 8;
  access_ = g_frame.section.access;
  TakeOverlayPage(start + 8);
  const std::uint32_t initial = HeaderU32();
  const std::uint32_t range = HeaderU32();
  // A pointer below the base wraps to a large index; an index above the section size is refused by
  // DWARF_GrowCieTable, and ReadCieAt rejects offsets outside the section.
  const std::uint32_t index = (cieId - g_frame.section.cieBase) / 8;
  if (index >= g_frame.cies.size()) DWARF_GrowCieTable(index);
  if (!g_frame.cies[index]) {
    // The nested reading builds its byte code behind the reserve.
    ReadCieAt(cieId - g_frame.section.cieBase, code_ + kFrameBufferReserve, limit_);
    if (!g_frame.cies[index]) Wrong(start + 4);
  }
  const CieRecord* cie = g_frame.cies[index];
  Put(kFrameCodeEntry);
  PutReference(cie);
  // The instructions of an FDE are scaled by the factors of its CIE, so both must be in place
  // before Instructions runs.
  codeAlignment_ = cie->codeAlignment;
  dataAlignment_ = static_cast<std::int32_t>(cie->dataAlignment);
  // The first test drops ranges that wrap or are empty: 0xFFFFFFF0 with range 0x20 gives 0xF, and
  // 0x1000 with range 0 gives 0xFFF, both below the start. Functions at address 0 are dropped
  // unless a setting keeps them.
  if (initial + range - 1 < initial || (initial == 0 && !ES().keepZero && !ES().anySymbol)) {
    length_ = 0;
    return true;
  }
  location_ = initial;
  depth_ = 0;
  rememberSeen_ = false;
  Instructions();
  Emit();
  const std::uint32_t fdeEnd = initial + range;
  // The end row is needed when the last location lies before the end address. It is also added
  // when remember-state was used and as many states were restored as remembered.
  if (location_ < fdeEnd || (rememberSeen_ && depth_ == 0)) {
    const std::uint8_t endRow = 0;
    SYMLOAD_AddFrameRow(fdeEnd, access_, &endRow, 1);
  }
  return true;
}

// Instruction has to consume all operands of its opcode, since whatever it leaves behind would be
// executed as the next opcode.
void EntryReader::Instructions() {
  while (p_ < end_) Instruction(*p_++);
}

void EntryReader::ValExpression() {
  const std::uint8_t reg = Register();
  const std::uint32_t blockLength = Uleb();
  if (blockLength > kValExpressionBlockMax) Wrong(Here());
  const std::uint8_t* block = Operand(blockLength);
  const std::uint8_t* b = block;
  const std::uint8_t* blockEnd = block + blockLength;
  if (b < blockEnd && *b == kOpDrop) ++b;
  std::int32_t offset = 0;
  // After an optional drop the block must be exactly the base register operation and one signed
  // offset. The block 0x8B 0x10 gives offset 16; a further byte after it makes the block a damaged
  // item.
  if (b >= blockEnd || *b++ != kOpBreg27 || !DWARF_DecodeSLEB128(b, blockEnd, &offset) || b != blockEnd)
    Wrong(static_cast<std::uint32_t>(block - g_frame.bytes.data()));
  Put(kFrameCodeRegisterOffset, reg);
  Put(reg);
  PutValue(offset);
}

void EntryReader::Instruction(std::uint8_t op) {
  const bool big = g_frame.section.bigEndian;
  // The two high bits select the compact instructions, whose low six bits are an operand: 0x44
  // advances by 4 units, 0x8E is an offset rule for register 14.
  switch (op & 0xC0) {
    case kCfaAdvanceLoc:
      if (op & 0x3F) Advance(op & 0x3Fu);
      return;
    case kCfaOffset: {
      const std::uint32_t v = Uleb();
      Put(kFrameCodeOffset, RegisterOperand(op & 0x3Fu));
      PutValue(Scaled(v));
      return;
    }
    case kCfaRestore:
      Put(kFrameCodeRestore, RegisterOperand(op & 0x3Fu));
      return;
    default:
      break;
  }
  switch (op) {
    case kCfaNop:
      return;
    case kCfaSetLoc: {
      const std::uint32_t address = DWARF_U32(Operand(4), big);
      Emit();
      location_ = address;
      return;
    }
    case kCfaAdvanceLoc1:
      Advance(*Operand(1));
      return;
    case kCfaAdvanceLoc2:
      Advance(DWARF_U16(Operand(2), big));
      return;
    case kCfaAdvanceLoc4:
      if (const std::uint32_t delta = DWARF_U32(Operand(4), big)) Advance(delta);
      return;
    case kCfaOffsetExtended: {
      const std::uint8_t reg = Register();
      const std::uint32_t v = Uleb();
      Put(kFrameCodeOffset, reg);
      PutValue(Scaled(v));
      return;
    }
    case kCfaOffsetExtendedSf: {
      const std::uint8_t reg = Register();
      const std::int32_t v = Sleb();
      Put(kFrameCodeOffset, reg);
      PutValue(Scaled(v));
      return;
    }
    case kCfaRestoreExtended:
      Put(kFrameCodeRestore, Register());
      return;
    case kCfaUndefined:
      Put(kFrameCodeUndefined, Register());
      return;
    case kCfaSameValue:
      Put(kFrameCodeSameValue, Register());
      return;
    case kCfaRegister: {
      const std::uint8_t reg = Register();
      const std::uint8_t other = Register();
      Put(kFrameCodeRegister, reg);
      Put(other);
      return;
    }
    case kCfaRememberState:
      Put(kFrameCodeRemember);
      ++depth_;
      rememberSeen_ = true;
      return;
    case kCfaRestoreState:
      Put(kFrameCodeRestoreState);
      --depth_;
      return;
    case kCfaDefCfa: {
      const std::uint8_t reg = Register();
      const std::uint32_t v = Uleb();
      Put(kFrameCodeDefCfa, reg);
      PutValue(static_cast<std::int32_t>(v));
      return;
    }
    case kCfaDefCfaSf: {
      const std::uint8_t reg = Register();
      const std::int32_t v = Sleb();
      Put(kFrameCodeDefCfa, reg);
      PutValue(Scaled(v));
      return;
    }
    case kCfaDefCfaRegister:
      Put(kFrameCodeCfaRegister, Register());
      return;
    case kCfaDefCfaOffset: {
      const std::uint32_t v = Uleb();
      Put(kFrameCodeCfaOffset);
      PutValue(static_cast<std::int32_t>(v));
      return;
    }
    case kCfaDefCfaOffsetSf: {
      const std::int32_t v = Sleb();
      Put(kFrameCodeCfaOffset);
      PutValue(Scaled(v));
      return;
    }
    case kCfaValExpression:
      ValExpression();
      return;
    default:
      // DW_CFA_def_cfa_expression, DW_CFA_expression, DW_CFA_val_offset(_sf)
      // and the vendor instructions are not kept.
      p_ -= 1;
      // The cursor was stepped back over the opcode, so the warning names the opcode and not the
      // byte after it.
      Abandon();
  }
}

}  // namespace

void DWARF_SetFrameSection(const DwarfFrameSection& section) {
  FrameReset();
  g_frame.section = section;
  g_frame.overlayCursor = section.overlays;
}

void DWARF_BeginFrameTable() {
  const DwarfFrameSection& s = g_frame.section;
  BufferedFile* f = LOAD_CurrentJob().file;
  try {
    g_frame.bytes.assign(s.size, 0);
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  if (s.size) {
    if (!f || FILE_SetPosition(f, static_cast<std::int32_t>(s.fileOffset)) < 0) LOAD_ErrWrongItem();
    const long n = FILE_Read(f, g_frame.bytes.data(), static_cast<long>(s.size));
    if (n < 0) LOAD_IOError();
    if (static_cast<std::uint32_t>(n) != s.size) LOAD_ErrWrongItem();
  }
  g_frame.cies.clear();
  g_frame.offset = 0;
  g_frame.end = s.size;
  // Set last, so that the table counts as begun only when the whole section has been read.
  g_frame.begun = true;
}

int DWARF_ReadFrameTable(std::uint8_t* buffer, std::uint32_t size) {
  if (!g_frame.begun || g_frame.offset >= g_frame.end) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + LOAD_CurrentJob().progressInterval;
  // At least one entry per call, so that a load always moves on.
  for (bool first = true;; first = false) {
    LOAD_YieldHook();
    // The signed difference keeps working when the millisecond clock wraps: a deadline of
    // 0xFFFFFFFE and a time of 5 give 7, so the time has passed.
    if (!first && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) return 1;
    // The offset already stands at the next entry, so the following call resumes there.
    if (!EntryReader(buffer, size).Read()) return 1;
    if (g_frame.offset >= g_frame.end) return 0;
  }
}

int DWARF_LoadFrameTable(bool bigEndian) {
  g_frame.section.bigEndian = bigEndian;
  // A buffer for one call is enough, because a time slice ends between entries and no half-built
  // row is carried over.
  std::vector<std::uint8_t> buffer(kFrameBufferSize);
  return DWARF_ReadFrameTable(buffer.data(), kFrameBufferSize) ? 1 : 0;
}

void DWARF_GrowCieTable(std::uint32_t n) {
  if (n > g_frame.section.size) LOAD_Error("#load_typeov");
  try {
    // Sizing from the index asked for keeps growth rare: index 500 gives 1,200 slots. Slots
    // already filled keep their records.
    g_frame.cies.resize(std::size_t{n} * 2 + 200, nullptr);
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
}

std::uint32_t DWARF_FrameTableOffset() { return g_frame.offset; }

void DWARF_EndFrameTable() { FrameReset(); }
