// The task definition machine.
#include "rtos/taskmachine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/litecache.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "trace/items/columns.h"
#include "views/varscope.h"
#include "window/winout.h"

namespace {

// Branch and GOSUB distances are signed, so the bytes F0 FF read as -16 and lead backwards.
std::int16_t S16(const std::uint8_t* p) { return static_cast<std::int16_t>(LoadU16LE(p)); }

// Why a run stops early; every reason ends it with no result.
struct Stop {};

// One run over the caller's data area; a GOSUB runs its subroutine as a
// nested Execute with the moved base.
class Run {
 public:
  // The byte order is read once per run and then decides how Target16 and Target32 treat target
  // values. Words the program keeps for itself go through D32 and SetD32, which stay little-endian
  // whatever the target is.
  Run(TaskMachine& m, std::span<std::uint8_t> data) : m_(m), data_(data) {
    bigEndian_ = EMU_IsLittleEndian() == 0;
    c_ = m.startAccess;
  }

  // The image offset behind RETURN, or none.
  std::optional<std::size_t> Execute(std::size_t entry, std::size_t base, int depth);

 private:
  TaskMachine& m_;
  std::span<std::uint8_t> data_;
  bool bigEndian_ = false;
  // Together with the accumulator a_ this forms the address that Address() builds. Like
  // attribute_, both belong to the run and not to one Execute call, so a subroutine sees and
  // changes its caller's values; only the base differs per level.
  AccessWord c_ = 0;
  std::uint32_t a_ = 0;
  std::uint32_t attribute_ = 0;

  const std::uint8_t* Insn(std::size_t pc, std::size_t length) const {
    // The length is compared with the bytes left behind pc, because pc + length could wrap. In an
    // image of 100 bytes, pc 96 with length 8 stops the run, as only 4 bytes are left.
    if (pc >= m_.image.size() || length > m_.image.size() - pc) throw Stop{};
    return m_.image.data() + pc;
  }
  // The length of the zero-terminated text at image offset at (without the
  // zero), which must end inside the image.
  std::size_t ImageText(std::size_t at) const {
    if (at >= m_.image.size()) throw Stop{};
    const void* zero = std::memchr(m_.image.data() + at, 0, m_.image.size() - at);
    if (!zero) throw Stop{};
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (m_.image.data() + at));
  }
  const char* ImageChars(std::size_t at) const { return reinterpret_cast<const char*>(m_.image.data() + at); }

  // n bytes of the data area at base + offset.
  std::uint8_t* Data(std::size_t base, std::uint32_t offset, std::size_t n) const {
    const std::size_t at = base + offset;
    // An offset equal to the size passes only with n = 0, which lets an empty text at the end of
    // the area through; a single byte there already stops the run.
    if (at > data_.size() || n > data_.size() - at) throw Stop{};
    return data_.data() + at;
  }
  std::uint32_t D32(std::size_t base, std::uint32_t offset) const { return LoadU32LE(Data(base, offset, 4)); }
  void SetD32(std::size_t base, std::uint32_t offset, std::uint32_t v) const { StoreU32LE(Data(base, offset, 4), v); }
  std::uint32_t Target16(const std::uint8_t* p) const { return bigEndian_ ? LoadU16BE(p) : LoadU16LE(p); }
  std::uint32_t Target32(const std::uint8_t* p) const { return bigEndian_ ? LoadU32BE(p) : LoadU32LE(p); }
  void PutTarget16(std::uint8_t* p, std::uint32_t v) const {
    const auto half = static_cast<std::uint16_t>(v);
    bigEndian_ ? StoreU16BE(p, half) : StoreU16LE(p, half);
  }
  void PutTarget32(std::uint8_t* p, std::uint32_t v) const { bigEndian_ ? StoreU32BE(p, v) : StoreU32LE(p, v); }
  AddressValue Address() const { return AddressValue{a_, c_}; }

  void Record(const std::uint8_t* insn, std::size_t pc) {
    // The rest of the image goes along as the available length, so that Append does not read past
    // the end when a one-byte instruction such as RETURN comes last.
    if (m_.trace && m_.trace->recording) m_.trace->Append(insn, m_.image.size() - pc, a_);
  }

  // Output (nothing while the window output is off).
  void Put(const char* text) {
    if (!m_.output) return;
    WIN_SetAttribute(attribute_);
    WIN_PutString(text);
  }
  void PutPadded(const char* text, std::size_t length, int width) {
    if (!m_.output) return;
    WIN_SetAttribute(attribute_);
    WIN_PutText(text, static_cast<int>(length));
    // The width is a minimum: a longer text is not cut here, and width 0 adds no blanks.
    if (static_cast<int>(length) < width) WIN_PrintRepeated(' ', width - static_cast<int>(length));
  }
  void EndPrint() {
    // An attribute lasts until the end of the next print, and so does a field tag set by
    // DefineField. It is cleared even while the output is off, which keeps the program state the
    // same either way.
    attribute_ = 0;
    if (!m_.output) return;
    WIN_SetAttribute(0);
    WIN_PutChar(' ');
  }
  void DefineField(std::uint32_t value, std::string command, std::string menu) {
    // Without a list, or with a full one, neither the attribute nor the tag changes, so the next
    // print is not tied to a field that was never stored.
    if (!m_.fields || m_.fields->size() >= kTaskFieldCapacity) return;
    m_.fields->push_back(TaskField{AddressValue{value, c_}, std::move(command), std::move(menu)});
    // The output that follows carries this tag, which links it to the entry just pushed. The tag
    // moves on by one step per stored field, so tags and list entries advance together.
    attribute_ = m_.fieldTag;
    m_.fieldTag += kTaskFieldTagStep;
  }

  bool Branch(const std::uint8_t* p, std::size_t base);
  std::size_t Argument(const std::uint8_t* p, std::size_t pc, std::size_t base);
  void TraceRecordOp(const std::uint8_t* p);
  bool ReadRecord(std::int32_t number);
  std::size_t Print(const std::uint8_t* p, std::size_t pc, std::size_t base);
  std::size_t Arithmetic(const std::uint8_t* p, std::size_t pc, std::size_t base);
  void SymbolOp(int sub, const char* path);
};

bool Run::Branch(const std::uint8_t* p, std::size_t base) {
  // The comparisons with the immediate are signed: an accumulator of 0xFFFFFFFF is -1 and counts
  // as less than 0.
  const auto a = static_cast<std::int32_t>(a_);
  const auto imm = static_cast<std::int32_t>(LoadU32LE(p + 4));
  switch (static_cast<TaskBranch>(p[1])) {
    case TaskBranch::Always: return true;
    case TaskBranch::Equal: return a == imm;
    case TaskBranch::Outer: {
      if (!m_.output) return false;
      return WIN_Cursor().line + p[4] <= WIN_Cursor().firstLine;
    }
    case TaskBranch::NotEqual: return a != imm;
    case TaskBranch::Less: return a < imm;
    case TaskBranch::GreaterEqual: return a >= imm;
    case TaskBranch::Greater: return a > imm;
    case TaskBranch::LessEqual: return a <= imm;
    case TaskBranch::Inside:
      // The bounds are data words named by two 16-bit offsets, and both belong to the range: with
      // 3 and 7, the values 3 and 7 are inside and 8 is not. Outside tests the exact opposite.
      return static_cast<std::int32_t>(D32(base, LoadU16LE(p + 4))) <= a && a <= static_cast<std::int32_t>(D32(base, LoadU16LE(p + 6)));
    case TaskBranch::Outside:
      return a < static_cast<std::int32_t>(D32(base, LoadU16LE(p + 4))) || a > static_cast<std::int32_t>(D32(base, LoadU16LE(p + 6)));
  }
  throw Stop{};
}

// The label of an argument (10 bytes, zero-terminated or full).
std::string Label(const std::uint8_t* p) {
  std::size_t n = 0;
  while (n < 10 && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Pushes a value item with the label, so that the prompt shows it.
void PushLabel(const std::string& label) {
  // The text and the rows are static so that the pointers given to CBF_Push stay valid after the
  // return. The next call overwrites them, so only one label exists at a time.
  static std::string text;
  static CommandEntry rows[2];
  text = label;
  rows[0] = CommandEntry{kCmdValueItem, nullptr, nullptr, text.c_str(), 0, nullptr, nullptr};
  rows[1] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  CBF_Push(rows);
}

std::size_t Run::Argument(const std::uint8_t* p, std::size_t pc, std::size_t base) {
  switch (p[1]) {
    case 1:
      Insn(pc, 12);
      a_ = m_.services.parseTaskArg ? m_.services.parseTaskArg() : 0;
      return 12;
    case 2: {
      Insn(pc, 12);
      // The table: 14-byte entries up to one with an empty keyword.
      std::size_t end = pc + 12;
      // The end of the table is found first, because the length of the instruction depends on it
      // and the later search then stays within entries already checked against the image.
      for (;; end += 14) {
        const std::uint8_t* e = Insn(end, 14);
        if (e[0] == 0) break;
      }
      const std::string label = Label(p + 2);
      std::string word;
      if (CBF_WordArg(label.c_str(), 10, nullptr, nullptr) != 0) word = CBF_KeywordBuffer();
      // The input is raised to upper case but the table is not, so a keyword in the image matches
      // only if it is stored in upper case.
      for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // When no word was given, the search is skipped and the value of the first entry serves as
      // the default.
      std::size_t at = pc + 12;
      if (!word.empty()) {
        for (; at < end; at += 14) {
          const std::uint8_t* e = m_.image.data() + at;
          std::size_t n = 0;
          while (n < 10 && e[n] != 0) ++n;
          if (word == std::string_view(reinterpret_cast<const char*>(e), n)) break;
        }
        if (at >= end) CBF_Error("##task_unenum");
      }
      a_ = LoadU32LE(m_.image.data() + at + 10);
      // The closing entry counts too: with two keywords, end is pc + 40 and the instruction is 54
      // bytes long.
      return end + 14 - pc;
    }
    case 3: {
      Insn(pc, 16);
      const std::uint32_t off = LoadU16LE(p + 2);
      const std::size_t room = p[4];
      PushLabel(Label(p + 6));
      const int kind = CBF_GetAddressArgument(kAdrEmpty | 0x4 | 0x8 | 0x40 | 0x100);
      // The accumulator tells the program what was stored at the offset: 0 for kind 0x8000 with a
      // zero word, 2 for a text and 1 for a number or an address offset.
      if (kind == 0x8000) {
        SetD32(base, off, 0);
        a_ = 0;
      } else if (kind == 0x40) {
        const char* s = PAR_Result().S();
        const std::size_t n = std::strlen(s);
        if (n > room) CBF_ErrValueTooLarge();
        // The room counts characters without the zero, so the area needs room + 1 bytes at this
        // offset to hold the longest text.
        std::uint8_t* d = Data(base, off, n + 1);
        std::memcpy(d, s, n);
        d[n] = 0;
        a_ = 2;
      } else {
        SetD32(base, off, kind == 0x100 ? EMU_ResultAddress().offset : static_cast<std::uint32_t>(PAR_Result().I()));
        a_ = 1;
      }
      return 16;
    }
    default: {
      Insn(pc, 12);
      PushLabel(Label(p + 2));
      const int kind = CBF_GetAddressArgument(kAdrEmpty | 0x4 | 0x8 | 0x100);
      if (kind == 0x8000)
        a_ = 0;
      else if (kind == 0x100)
        a_ = EMU_ResultAddress().offset;
      else
        a_ = static_cast<std::uint32_t>(PAR_Result().I());
      return 12;
    }
  }
}

bool Run::ReadRecord(std::int32_t number) {
  TraceObject* object = m_.traceObject;
  // A recordReader takes precedence over the trace object; with neither of them the run ends.
  if (!m_.recordReader && (!object || !object->readFn)) throw Stop{};
  // Set before the read, so that lastRecord names the record tried even when the read fails and
  // recordValid turns false. Callers rely on this to step on from it.
  m_.lastRecord = number;
  TRACE_ClearRecord(m_.record);
  m_.recordValid = m_.recordReader ? m_.recordReader(number, &m_.record) == 0
                                   : object->readFn(object, number, &m_.record, kTraceReadAll) == 0;
  return m_.recordValid;
}

void Run::TraceRecordOp(const std::uint8_t* p) {
  switch (p[1]) {
    case 1: {
      // The record buffer acts as a cache: repeated queries of the current record read it once.
      // After a query for data bytes has moved lastRecord onwards, the next query reads the
      // current record again.
      if (m_.currentRecord != m_.lastRecord || (!m_.traceObject && !m_.recordReader)) ReadRecord(m_.currentRecord);
      const TraceRecord& r = m_.record;
      // 0 stands for a record that could not be read, 2 for one with flag bit 0 set and 1 for the
      // others. The data collection below uses only records of kind 2.
      const auto kindOf = [&] { return !m_.recordValid ? 0u : (m_.record.flags & 1u) ? 2u : 1u; };
      switch (LoadU16LE(p + 4)) {
        case 0: a_ = kindOf(); break;
        case 1: a_ = r.address; break;
        case 2: a_ = r.width; break;
        case 3: a_ = static_cast<std::uint32_t>(ANA_RecordDataValue(r)); break;
        case 4:
        case 5: {
          // Data bytes of consecutive data records, in target order.
          const unsigned want = LoadU16LE(p + 4) == 4 ? 4u : 2u;
          std::uint8_t bytes[4] = {};
          unsigned have = 0;
          // Records of kind 1 are passed over, and an unreadable one gives the result 0. Each step
          // changes m_.record and lastRecord, so kindOf has to be asked again after every read.
          while (have < want) {
            if (kindOf() == 0) {
              a_ = 0;
              return;
            }
            if (kindOf() == 2) {
              const unsigned width = std::clamp<unsigned>(m_.record.width, 1u, 8u);
              const auto value = static_cast<std::uint64_t>(ANA_RecordDataValue(m_.record));
              for (unsigned i = 0; i < width && have < want; ++i) {
                // The value is split in target order so that Target32 can join it again. Two
                // 16-bit records 0x1234 and 0x5678 give 0x12345678 on a big-endian target and
                // 0x56781234 on a little-endian one. Bytes beyond the wanted number are dropped.
                const unsigned shift = bigEndian_ ? 8 * (width - 1 - i) : 8 * i;
                bytes[have++] = static_cast<std::uint8_t>(value >> shift);
              }
            }
            if (have < want) ReadRecord(m_.lastRecord + 1);
          }
          a_ = want == 4 ? Target32(bytes) : Target16(bytes);
          break;
        }
        case 6: {
          const std::vector<std::uint8_t>* map = m_.traceObject ? m_.traceObject->markMapCell : nullptr;
          const auto index = static_cast<std::size_t>(m_.lastRecord - (m_.traceObject ? m_.traceObject->First() : 0));
          // The map is indexed from the first record of the trace. The test against First() has to
          // come before the use of the index, because a negative difference would have turned into
          // a huge unsigned number. Without a map or outside it the mark reads as 0.
          a_ = map && m_.lastRecord >= m_.traceObject->First() && index < map->size() ? (*map)[index] : 0;
          break;
        }
        case 7: a_ = r.control[0] >> 4; break;
        default: break;
      }
      return;
    }
    case 2: {
      TraceObject* object = m_.traceObject;
      std::vector<std::uint8_t>* map = object ? object->markMapCell : nullptr;
      if (map && m_.lastRecord != TRACE_UNSET && m_.lastRecord >= object->First()) {
        const auto index = static_cast<std::size_t>(m_.lastRecord - object->First());
        // Only the low 8 bits of the accumulator are kept, so 0x101 is read back as 1. A record
        // outside the map is skipped without ending the run.
        if (index < map->size()) (*map)[index] = static_cast<std::uint8_t>(a_);
      }
      return;
    }
    case 3:
      // This moves on from the last record read, not from the current one, so records consumed
      // while collecting data bytes are not visited twice. The new record is read only when a
      // later query asks for it.
      m_.currentRecord = m_.lastRecord + 1;
      return;
    default: throw Stop{};
  }
}

// The type of the member of a structure or union named name; none when
// there is no such member.
const TypeRecord* MemberType(const TypeRecord* type, const std::string& name) {
  constexpr std::uint8_t kKindStructure = 6, kKindUnion = 7;
  if (type->kind != kKindStructure && type->kind != kKindUnion) return nullptr;
  // The completion has to come before the member list and the count are read. It may change the
  // record, hence the cast.
  if (type->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(type));
  const auto* members = static_cast<const TypeMember*>(type->first);
  if (!members) return nullptr;
  for (std::uint32_t i = 0; i < type->count; ++i) {
    // A static member is no part of the object's layout, so its name is treated as not found.
    if (members[i].access & kMemberStatic) continue;
    if (name == std::string_view(members[i].name, members[i].nameLength) && members[i].type) return members[i].type;
  }
  return nullptr;
}

void Run::SymbolOp(int sub, const char* path) {
  const SymbolRecord* s = SYM_ResolveSymbolPath(path);
  // A symbol with one of these flags is treated like an unknown path, which still leaves the size
  // query its other two ways.
  if (s && (s->flags & 0x30)) s = nullptr;
  if (s) {
    if (sub == 1) a_ = s->start;
    else if (sub == 2) a_ = s->end - s->start + 1;
    else if (sub == 3) a_ = s->access;
    return;
  }
  // This is the answer for everything not found. Start and access queries end with it; a size
  // query goes on, and each later failure leaves it in place.
  a_ = 0xFFFFFFFFu;
  if (sub != 2) return;
  // The size of the path as an lvalue of the HLL evaluator (which writes
  // nothing and calls nothing here).
  {
    VarPrivateContext scope(path);
    if (scope.ok()) {
      // The access mode is shared with other users of the evaluator, so it is saved here and put
      // back behind HLL_Try, whether the evaluation succeeded or not.
      const int mode = HLL_AccessMode();
      HLL_SetAccessMode(kHllNoSideEffects);
      // Stays -1 if the evaluation breaks off, so only a positive size is accepted and anything
      // else falls through to the type names.
      std::int32_t size = -1;
      const bool evaluated = HLL_Try([&] {
        HLL_ExprEval();
        AddressValue at;
        size = HLL_ExprGetAddressRange(&at);
      });
      HLL_SetAccessMode(mode);
      if (evaluated && size > 0) {
        a_ = static_cast<std::uint32_t>(size);
        return;
      }
    }
  }
  // A type, or a member of a type: the type name first, then member names.
  std::string text(path);
  std::string::size_type dot = text.find('.');
  const TypeRecord* type = SYM_FindTypeByName(text.substr(0, dot).c_str());
  if (!type) return;
  // For "T.a.b" the first pass looks up a in T and the second b in the type of a; then dot is npos
  // and the size of b is the result. A path without a dot gives the size of the type itself.
  while (dot != std::string::npos) {
    const std::string::size_type next = text.find('.', dot + 1);
    const std::string member = text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    const TypeRecord* found = MemberType(type, member);
    if (!found) return;
    type = found;
    dot = next;
  }
  a_ = type->size;
}

std::size_t Run::Arithmetic(const std::uint8_t* p, std::size_t pc, std::size_t base) {
  const std::uint32_t off = LoadU16LE(p + 2);
  const std::uint32_t imm = LoadU32LE(p + 4);
  // The division is signed and drops the fraction, so -7 by 2 gives -3. A zero divisor ends the
  // whole run instead of faulting the host.
  const auto divide = [&](std::uint32_t divisor) {
    if (divisor == 0) throw Stop{};
    const auto a = static_cast<std::int32_t>(a_);
    const auto d = static_cast<std::int32_t>(divisor);
    // The one quotient that does not fit wraps to itself.
    a_ = (a == INT32_MIN && d == -1) ? a_ : static_cast<std::uint32_t>(a / d);
  };
  switch (p[1]) {
    case 0: a_ += D32(base, off); break;
    case 1: a_ += imm; break;
    case 2: a_ -= D32(base, off); break;
    case 3: a_ = 0u - a_; break;
    case 4: a_ *= D32(base, off); break;
    case 5: a_ *= imm; break;
    case 6: divide(D32(base, off)); break;
    case 7: divide(imm); break;
    case 8: {
      const std::uint32_t other = LoadU16LE(p + 4);
      const std::uint32_t count = LoadU16LE(p + 6);
      int r = 0;
      // Compares two zero-terminated texts of at most count bytes as unsigned bytes and leaves -1,
      // 0 or 1. A count of 0 compares as equal, and bytes behind a common zero are not looked at.
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t x = *Data(base, off + i, 1);
        const std::uint8_t y = *Data(base, other + i, 1);
        if (x != y) {
          r = x < y ? -1 : 1;
          break;
        }
        if (x == 0) break;
      }
      a_ = static_cast<std::uint32_t>(r);
      break;
    }
    case 9: {
      const std::size_t n = ImageText(pc + 8);
      const char* text = ImageChars(pc + 8);
      int r = 0;
      // The closing zero takes part in the comparison: "ab" in the image against "abc" in the data
      // meets 0 and 'c' at index 2 and gives -1. The text is part of the instruction, so the
      // length returned is 8 + n + 1 and not 8.
      for (std::size_t i = 0;; ++i) {
        const auto x = static_cast<std::uint8_t>(i < n ? text[i] : 0);
        const std::uint8_t y = *Data(base, off + static_cast<std::uint32_t>(i), 1);
        if (x != y) {
          r = x < y ? -1 : 1;
          break;
        }
        if (x == 0) break;
      }
      a_ = static_cast<std::uint32_t>(r);
      return 8 + n + 1;
    }
    case 10: a_ &= D32(base, off); break;
    case 11: a_ &= imm; break;
    case 12: a_ |= D32(base, off); break;
    case 13: a_ |= imm; break;
    // The count is reduced below 32, since C++ leaves a larger shift of a 32-bit value undefined;
    // a count of 33 shifts by 1.
    case 14: a_ <<= (D32(base, off) % 32u); break;
    case 15: {
      const std::uint32_t count = D32(base, LoadU16LE(p + 4));
      std::uint32_t found = 0xFFFFFFFFu;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = static_cast<std::size_t>(off) + 4u * i;
        // The search ends at offset 1024 from the base, whatever the count says. With off 1016 and
        // a count of 5, only the words at 1016 and 1020 are compared. A value not found gives
        // 0xFFFFFFFF, otherwise the index of its first match.
        if (entry >= 1024) break;
        if (D32(base, static_cast<std::uint32_t>(entry)) == a_) {
          found = i;
          break;
        }
      }
      a_ = found;
      break;
    }
    case 16: {
      // The changed word goes back to memory and also into the accumulator, so a counter can be
      // stepped and tested by the next branch without a load.
      const std::uint32_t v = D32(base, off) + imm;
      SetD32(base, off, v);
      a_ = v;
      break;
    }
    default: break;
  }
  return 8;
}

std::size_t Run::Print(const std::uint8_t* p, std::size_t pc, std::size_t base) {
  char text[300];
  const int width = p[2];
  std::size_t length = 3;
  switch (p[1]) {
    case 0:
      Insn(pc, 3);
      if (width == 2) std::snprintf(text, sizeof text, "%02X", a_ & 0xFFu);
      else if (width == 4) std::snprintf(text, sizeof text, "%04X", a_ & 0xFFFFu);
      else if (width == 8) std::snprintf(text, sizeof text, "%08X", a_);
      else text[0] = 0;
      Put(text);
      break;
    case 1: {
      Insn(pc, 3);
      const int start = m_.output ? WIN_Cursor().column : 0;
      std::snprintf(text, sizeof text, "%d.", static_cast<std::int32_t>(a_));
      Put(text);
      // The column is set from where the number began, so rows line up whatever the number of
      // digits. From column 10 with width 3, "7." is followed by a move to column 14, and EndPrint
      // adds its blank there.
      if (m_.output) WIN_SetColumn(start + width + 1);
      break;
    }
    case 2:
      Insn(pc, 3);
      std::snprintf(text, sizeof text, "%08X", a_);
      Put(text);
      break;
    case 4: {
      Insn(pc, 5);
      length = 5;
      // The length byte cannot hold 256, so 0 stands for it. The bytes are printed without a stop
      // at a zero.
      const std::size_t n = p[4] == 0 ? 256 : p[4];
      const std::uint8_t* d = Data(base, LoadU16LE(p + 2), n);
      PutPadded(reinterpret_cast<const char*>(d), n, 0);
      break;
    }
    case 5:
      Insn(pc, 2);
      length = 2;
      // The accumulator counts seconds here: 3725 prints as 01:02:05. Hours run from 00 to 99 and
      // then start again.
      std::snprintf(text, sizeof text, "%02u:%02u:%02u", a_ / 3600 % 100, a_ / 60 % 60, a_ % 60);
      Put(text);
      break;
    case 6: {
      Insn(pc, 4);
      // Entries of width bytes: mask, value, text; mask 0 ends the table.
      if (width < 9) throw Stop{};
      std::size_t at = pc + 4;
      const std::uint8_t* chosen = nullptr;
      // The loop runs on after a match, because the position of the closing entry gives the length
      // of the instruction. Two entries and the closing one at width 12 make 4 + 36 = 40 bytes.
      for (;; at += static_cast<std::size_t>(width)) {
        const std::uint8_t* e = Insn(at, static_cast<std::size_t>(width));
        const std::uint32_t mask = LoadU32LE(e);
        if (mask == 0) {
          // The text of the closing entry doubles as the default when nothing matched; an earlier
          // match is kept.
          if (!chosen) chosen = e;
          break;
        }
        if (!chosen && (a_ & mask) == LoadU32LE(e + 4)) chosen = e;
      }
      const auto* t = reinterpret_cast<const char*>(chosen + 8);
      PutPadded(t, strnlen(t, static_cast<std::size_t>(width) - 8), 0);
      length = at + static_cast<std::size_t>(width) - pc;
      break;
    }
    case 7: {
      const std::size_t count = p[3];
      length = 4 + (count + 1) * static_cast<std::size_t>(width);
      Insn(pc, length);
      if (width == 0) break;
      // Text 0 is the one for values out of range, so value 0 selects text 1. With a count of 5,
      // value 2 selects text 3 and value 5 selects text 0. The comparison is unsigned, so a
      // negative value gets text 0 too.
      const std::size_t index = a_ < count ? a_ + 1 : 0;
      const auto* t = reinterpret_cast<const char*>(p + 4 + index * static_cast<std::size_t>(width));
      PutPadded(t, strnlen(t, static_cast<std::size_t>(width)), 0);
      break;
    }
    case 8: {
      Insn(pc, 3);
      if (width == 0) break;
      std::uint8_t bytes[256];
      const AddressValue at = Address();
      // The memory is read even while the output is off, so an unreadable address ends the run in
      // both cases. The width comes from one byte and fits the buffer.
      m_.memoryStatus = LITECACHE_Read(&at, bytes, static_cast<std::uint32_t>(width));
      if (m_.memoryStatus != 1) throw Stop{};
      const auto* t = reinterpret_cast<const char*>(bytes);
      PutPadded(t, strnlen(t, static_cast<std::size_t>(width)), width);
      break;
    }
    case 9:
      Insn(pc, 3);
      if (m_.output) {
        WIN_SetAttribute(attribute_);
        SYM_PrintAddressSymbolPadded(Address(), width);
      }
      break;
    case 10:
      Insn(pc, 2);
      length = 2;
      std::snprintf(text, sizeof text, "%02u:%02u:%02u", (a_ >> 16) & 0xFFu, (a_ >> 8) & 0xFFu, a_ & 0xFFu);
      Put(text);
      break;
    case 11: {
      Insn(pc, 6);
      length = 6;
      // Both operands name data words: one holds the length, the other the offset of the text
      // relative to the base. Anything longer than 256 bytes is cut, and the check of the area
      // then covers only what is printed.
      const std::uint32_t n = std::min<std::uint32_t>(D32(base, LoadU16LE(p + 4)), 256);
      const std::uint8_t* d = Data(base, D32(base, LoadU16LE(p + 2)), n);
      PutPadded(reinterpret_cast<const char*>(d), n, 0);
      break;
    }
    case 12: {
      Insn(pc, 5);
      length = 5;
      const std::size_t n = p[4] == 0 ? 256 : p[4];
      // The text ends at its zero or at n characters, inside the area.
      std::size_t used = 0;
      while (used < n && *Data(base, LoadU16LE(p + 2) + static_cast<std::uint32_t>(used), 1) != 0) ++used;
      PutPadded(reinterpret_cast<const char*>(Data(base, LoadU16LE(p + 2), used)), used, static_cast<int>(n));
      break;
    }
    case 13:
      Insn(pc, 3);
      Put(TASK_FormatDate(a_).c_str());
      break;
    case 14: {
      Insn(pc, 3);
      const int n = SYM_CopySymbolName(text, Address(), a_, -1, std::min(width, 255));
      // A negative result counts as an empty name, so the column is still filled with blanks.
      PutPadded(text, static_cast<std::size_t>(std::max(n, 0)), width);
      break;
    }
    case 15: {
      Insn(pc, 3);
      std::string name = m_.services.formatName ? m_.services.formatName(a_) : std::string();
      if (name.size() > static_cast<std::size_t>(width)) name.resize(static_cast<std::size_t>(width));
      PutPadded(name.data(), name.size(), width);
      break;
    }
    default: throw Stop{};
  }
  EndPrint();
  return length;
}

std::optional<std::size_t> Run::Execute(std::size_t entry, std::size_t base, int depth) {
  std::size_t pc = entry;
  for (;;) {
    // The counter lives in the machine and not in this call, so subroutines draw on the same
    // budget. It also ends a program that loops forever, such as a branch with distance 0.
    if (++m_.steps > m_.stepBudget) throw Stop{};
    const std::uint8_t* p = Insn(pc, 1);
    switch (static_cast<TaskOp>(p[0])) {
      case TaskOp::End:
        Record(p, pc);
        // END also switches the recording off, so the ring keeps what led up to it.
        if (m_.trace) m_.trace->recording = false;
        return std::nullopt;
      case TaskOp::SetPc:
        Insn(pc, 2);
        // Tested before the register write, so a machine that may not change the target ends the
        // run with its registers untouched.
        if (!m_.targetChanges) throw Stop{};
        EMU_WriteRegister(EMU_CoreSelection().currentCore, 80, 0xFFFFFFFFu, a_);
        if (p[1] == 0) EMU_WaitForStop(1000);
        pc += 2;
        break;
      case TaskOp::Branch: {
        Insn(pc, 8);
        Record(p, pc);
        if (p[1] > static_cast<std::uint8_t>(TaskBranch::Outside)) throw Stop{};
        if (Branch(p, base)) {
          // The distance counts from the start of the branch itself: -16 at pc 40 leads to 24. A
          // target behind the image is caught by the Insn call of the next pass.
          const auto target = static_cast<std::int64_t>(pc) + S16(p + 2);
          if (target < 0) throw Stop{};
          pc = static_cast<std::size_t>(target);
        } else {
          pc += 8;
        }
        break;
      }
      case TaskOp::Gosub: {
        Insn(pc, 6);
        Record(p, pc);
        const auto target = static_cast<std::int64_t>(pc) + S16(p + 2);
        const auto moved = static_cast<std::int64_t>(base) + S16(p + 4);
        // The moved base has to lie inside the area, so a program without data cannot call a
        // subroutine at all.
        if (target < 0 || moved < 0 || moved >= static_cast<std::int64_t>(data_.size())) throw Stop{};
        if (depth + 1 > m_.gosubDepthLimit) throw Stop{};
        // The offset returned by the subroutine is not needed, as the caller goes on behind its
        // own 6 bytes. A missing one means that END or ERROR was met inside, which ends all outer
        // levels too.
        if (!Execute(static_cast<std::size_t>(target), static_cast<std::size_t>(moved), depth + 1))
          return std::nullopt;
        pc += 6;
        break;
      }
      case TaskOp::Argument:
        if (!m_.arguments) throw Stop{};
        pc += Argument(p, pc, base);
        break;
      case TaskOp::EndOfArgs:
        if (!m_.arguments) throw Stop{};
        CBF_EndOfArgs();
        pc += 1;
        break;
      case TaskOp::Read:
      case TaskOp::Write: {
        Insn(pc, 8);
        const std::uint32_t n = p[1];
        std::uint8_t* d = Data(base, LoadU16LE(p + 2), n);
        const AddressValue at = Address();
        if (p[0] == static_cast<std::uint8_t>(TaskOp::Write) && !m_.targetChanges) throw Stop{};
        // A transfer of no bytes counts as a success and does not touch the target.
        if (n == 0)
          m_.memoryStatus = 1;
        else if (p[0] == static_cast<std::uint8_t>(TaskOp::Read))
          m_.memoryStatus = LITECACHE_Read(&at, d, n);
        else
          m_.memoryStatus = EMU_WriteMemory(&at, n, 1, d, 0);
        // The status stays in the machine, so the caller can still see it after the run has ended
        // with no result.
        if (m_.memoryStatus != 1) throw Stop{};
        pc += 8;
        break;
      }
      case TaskOp::TraceRecord:
        Insn(pc, 8);
        TraceRecordOp(p);
        pc += 8;
        break;
      case TaskOp::Breakpoint:
        Insn(pc, 8);
        if (p[1] != 1 || !m_.targetChanges) throw Stop{};
        EMU_SetBreakpointSimple(Address(), nullptr, p[4]);
        pc += 8;
        break;
      case TaskOp::AccessClass:
        Insn(pc, 4);
        switch (p[2]) {
          // Class 0 goes back to the access the run started with. Classes 1, 8 and 9 keep only the
          // top bit of the present one: 0x80000001 becomes 0xE1100000 with class 1. Other numbers
          // change nothing.
          case 0: c_ = m_.startAccess; break;
          case 1: c_ = (c_ & 0x80000000u) | 0x61100000u; break;
          case 8: c_ = (c_ & 0x80000000u) | 0x11000000u; break;
          case 9: c_ = (c_ & 0x80000000u) | 0x51100000u; break;
          default: break;
        }
        pc += 4;
        break;
      case TaskOp::LoadImmediate:
        Insn(pc, 8);
        a_ = LoadU32LE(p + 4);
        pc += 8;
        break;
      case TaskOp::LoadConfig:
        Insn(pc, 8);
        // Indexes 0 to 19 are accepted, so a table in configValues must have at least 20 entries.
        // Without a table the value is 0.
        if (p[4] >= 20) throw Stop{};
        a_ = m_.configValues ? static_cast<std::uint32_t>(m_.configValues[p[4]]) : 0;
        pc += 8;
        break;
      case TaskOp::Load: {
        Insn(pc, 8);
        const std::uint32_t off = LoadU16LE(p + 2);
        // Modes 0 to 6 read at the offset itself, 7 to 9 at the offset held in the data word
        // there, and 10 to 12 and 14 at the offset in the accumulator. Modes 1 and 5 differ in the
        // sign: the byte FE gives 254 or -2. Modes 3 and 13 leave the accumulator alone.
        switch (p[1]) {
          case 0: a_ = D32(base, off); break;
          case 1: a_ = *Data(base, off, 1); break;
          case 2: a_ = Target16(Data(base, off, 2)); break;
          case 3:
          case 13: break;
          case 4: a_ = Target32(Data(base, off, 4)); break;
          case 5: a_ = static_cast<std::uint32_t>(static_cast<std::int8_t>(*Data(base, off, 1))); break;
          case 6: a_ = static_cast<std::uint32_t>(static_cast<std::int16_t>(Target16(Data(base, off, 2)))); break;
          case 7: a_ = D32(base, D32(base, off)); break;
          case 8: a_ = LoadU16LE(Data(base, D32(base, off), 2)); break;
          case 9: a_ = *Data(base, D32(base, off), 1); break;
          case 10: a_ = D32(base, a_); break;
          case 11: a_ = *Data(base, a_, 1); break;
          case 12: a_ = Target16(Data(base, a_, 2)); break;
          case 14: a_ = Target32(Data(base, a_, 4)); break;
          default: throw Stop{};
        }
        // Recorded behind the load, so that the trace entry shows the value loaded and not the one
        // before.
        Record(p, pc);
        pc += 8;
        break;
      }
      case TaskOp::Save: {
        Insn(pc, 4);
        Record(p, pc);
        const std::uint32_t off = LoadU16LE(p + 2);
        // The numbers match those of the load where a store makes sense. Modes 3, 5 and 6 store
        // nothing but are still valid instructions.
        switch (p[1]) {
          case 0: SetD32(base, off, a_); break;
          case 1: *Data(base, off, 1) = static_cast<std::uint8_t>(a_); break;
          case 2: PutTarget16(Data(base, off, 2), a_); break;
          case 3:
          case 5:
          case 6: break;
          case 4: PutTarget32(Data(base, off, 4), a_); break;
          case 7: SetD32(base, D32(base, off), a_); break;
          case 8: StoreU16LE(Data(base, D32(base, off), 2), static_cast<std::uint16_t>(a_)); break;
          case 9: *Data(base, D32(base, off), 1) = static_cast<std::uint8_t>(a_); break;
          default: throw Stop{};
        }
        pc += 4;
        break;
      }
      case TaskOp::Arithmetic:
        Insn(pc, 8);
        pc += Arithmetic(p, pc, base);
        break;
      case TaskOp::Field: {
        Insn(pc, 8);
        std::uint32_t value = p[1] == 0 ? a_ : D32(base, LoadU16LE(p + 2));
        value += LoadU32LE(p + 4);
        DefineField(value, {}, {});
        pc += 8;
        break;
      }
      case TaskOp::Return:
        Record(p, pc);
        return pc + 1;
      case TaskOp::Print: pc += Print(Insn(pc, 2), pc, base); break;
      case TaskOp::Skip:
        Insn(pc, 2);
        if (m_.output) WIN_SetColumn(WIN_Cursor().column + p[1]);
        pc += 2;
        break;
      case TaskOp::NewLine:
        if (m_.output) {
          WIN_ClearToEol(' ');
          WIN_NewLine();
          // Once the cursor is below the last line nothing more could be seen, so the run ends
          // early and gives no result. With the output off the program runs to its own end.
          if (WIN_Cursor().line > WIN_Cursor().lastLine) throw Stop{};
        }
        pc += 1;
        break;
      case TaskOp::Text: {
        const std::size_t n = ImageText(pc + 1);
        if (m_.output) {
          WIN_SetAttribute(attribute_);
          WIN_PutText(ImageChars(pc + 1), static_cast<int>(n));
        }
        pc += 2 + n;
        break;
      }
      case TaskOp::Attribute:
        Insn(pc, 2);
        attribute_ = static_cast<std::uint32_t>(p[1]) << 8;
        pc += 2;
        break;
      case TaskOp::Error: {
        const std::size_t n = ImageText(pc + 2);
        m_.errorText.assign(ImageChars(pc + 2), n);
        // Since END and a stop give no result either, this flag is what tells a reported error
        // from them.
        m_.errorFlag = true;
        return std::nullopt;
      }
      case TaskOp::Evaluation:
        Insn(pc, 4);
        if (p[1] == 1) {
          ZEV_SetEvalResult(a_, 0, 4);
        } else if (p[1] == 2) {
          std::uint64_t v = 0;
          ZEV_GetEvalValue(&v);
          a_ = static_cast<std::uint32_t>(v);
        }
        pc += 4;
        break;
      case TaskOp::Symbol: {
        const std::size_t n = ImageText(pc + 2);
        if (p[1] < 1 || p[1] > 3) throw Stop{};
        SymbolOp(p[1], ImageChars(pc + 2));
        pc += 3 + n;
        break;
      }
      case TaskOp::FieldWithTexts: {
        Insn(pc, 4);
        if (p[1] > 1) throw Stop{};
        std::size_t at = pc + 4;
        std::string menu;
        if (p[1] == 1) {
          const std::size_t n = ImageText(at);
          // A text that is too long is dropped and not cut, so the field gets an empty menu or
          // command. Its full length is still skipped to find the next instruction.
          if (n <= kTaskFieldTextMax) menu.assign(ImageChars(at), n);
          at += n + 1;
        }
        const std::size_t n = ImageText(at);
        std::string command;
        if (n <= kTaskFieldTextMax) command.assign(ImageChars(at), n);
        at += n + 1;
        DefineField(a_, std::move(command), std::move(menu));
        pc = at;
        break;
      }
      case TaskOp::TaskName: {
        Insn(pc, 6);
        std::string name = m_.services.formatName ? m_.services.formatName(a_) : std::string();
        // The operand limits the characters without the zero: with a limit of 8, a name of 12
        // takes 9 bytes of data and leaves 8 in the accumulator.
        if (name.size() > p[4]) name.resize(p[4]);
        std::uint8_t* d = Data(base, LoadU16LE(p + 2), name.size() + 1);
        std::memcpy(d, name.data(), name.size());
        d[name.size()] = 0;
        a_ = static_cast<std::uint32_t>(name.size());
        pc += 6;
        break;
      }
      default: throw Stop{};
    }
  }
}

constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

void TaskTraceRing::Append(const std::uint8_t* instruction, std::size_t available, std::uint32_t accumulator) {
  TaskTraceEntry e;
  // At most 8 bytes are kept, so the texts of longer instructions are not part of an entry.
  std::memcpy(e.instruction.data(), instruction, std::min<std::size_t>(available, 8));
  e.accumulator = accumulator;
  if (count < kEntries) {
    // While there is room, start stays where it is and the new entry goes behind the last one.
    // Once full, the oldest entry at start is replaced and start moves on, so reading count
    // entries from start gives them in order of time.
    entries[(start + count) % kEntries] = e;
    ++count;
  } else {
    entries[start] = e;
    start = static_cast<std::uint16_t>((start + 1) % kEntries);
  }
}

std::string TASK_TraceEntryText(const TaskTraceEntry& entry) {
  const std::uint8_t* p = entry.instruction.data();
  char text[64];
  const auto raw = [&] {
    // Four bytes in hex and 19 blanks make 27 characters, the same width as the CMD_BRANCH text
    // with its 11 + 16, so the column behind the entry stays aligned.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%19s", p[0], p[1], p[2], p[3], "");
  };
  switch (p[0]) {
    case 0: std::snprintf(text, sizeof text, "CMD_END                    "); break;
    case 16:
      if (p[1] == 0)
        std::snprintf(text, sizeof text, "CMD_BRANCH %16s", "");
      else if (p[1] == 2)
        std::snprintf(text, sizeof text, "CMD_BOUTER %16s", "");
      else if (p[1] == 1 || p[1] == 3)
        std::snprintf(text, sizeof text, "%s%04X,%08X   ", p[1] == 1 ? "CMD_BEQ    " : "CMD_BNE    ", LoadU16LE(p + 2), LoadU32LE(p + 4));
      else
        raw();
      break;
    case 17: std::snprintf(text, sizeof text, "CMD_GOSUB  %04X,%04X       ", LoadU16LE(p + 2), LoadU16LE(p + 4)); break;
    case 50:
    case 51:
      if (p[1] == 0)
        std::snprintf(text, sizeof text, "%s%04X            ", p[0] == 50 ? "CMD_LOAD   " : "CMD_SAVE   ", LoadU16LE(p + 2));
      else if (p[1] == 3 || p[1] > 6)
        raw();
      else
        std::snprintf(text, sizeof text, "%s%04X,%X          ", p[0] == 50 ? "CMD_LOAD_X " : "CMD_SAVE_X ", LoadU16LE(p + 2), p[1]);
      break;
    case 63: std::snprintf(text, sizeof text, "CMD_RETURN                 "); break;
    default: raw(); break;
  }
  return text;
}

std::string TASK_FormatDate(std::uint32_t seconds) {
  const std::uint32_t daySeconds = seconds % 86400u;
  const std::uint32_t days = seconds / 86400u;
  // Every year is first taken as 365 days long, counted from 1 January 1980; the leap days that
  // this ignores are taken off the day further down.
  int year = static_cast<int>(days / 365u) + 1980;
  const int dayOfYear = static_cast<int>(days % 365u);
  int month = 1;
  for (int m = 12; m >= 1; --m) {
    if (kMonthStart[m - 1] <= dayOfYear) {
      month = m;
      break;
    }
  }
  int day = dayOfYear - kMonthStart[month - 1] + 1;
  const int leap = (month > 2 && year % 4 == 0) ? 1 : 0;
  // The number of leap days passed: those of earlier years, plus one from March on in a leap year.
  // For 1981 it is 1, for 1980 before March 0.
  const int u = (year - 1977) / 4 + leap;
  if (day > u) {
    day -= u;
  } else {
    if (--month < 1) {
      month = 12;
      --year;
    }
    // The leap days reach back into the month before, possibly into December of the year before.
    // Day number 59 first gives 1 March 1980 with u = 1, and becomes 28 - 0 + 1 = 29 February.
    day = kMonthLength[month - 1] - (u - day) + ((month == 2 && leap == 1) ? 1 : 0);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%-5d%s %02d  %02u:%02u:%02u", year, kMonths[month - 1], day, daySeconds / 3600u,
                daySeconds / 60u % 60u, daySeconds % 60u);
  return text;
}

std::optional<std::size_t> TASK_RunProgram(TaskMachine& machine, std::size_t entry, std::span<std::uint8_t> data) {
  // Only the status and the step count start afresh. Fields, the field tag, the error flag and
  // text and the cached trace record keep what an earlier run left, so a caller that wants them
  // empty has to clear them.
  machine.memoryStatus = 0;
  machine.steps = 0;
  Run run(machine, data);
  try {
    // An offset comes back only when RETURN is met at the outermost level. Stop is caught here and
    // nowhere deeper, so it leaves all nested subroutines at once; other exceptions pass through
    // to the caller.
    return run.Execute(entry, 0, 0);
  } catch (const Stop&) {
    return std::nullopt;
  }
}
