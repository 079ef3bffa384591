// The reader of ".debug_line" (DWARF versions 1 to 3 of the table layout).
//
// Each unit is read whole from the file into memory (its length is checked
// against the section first) and decoded there: a number, name or
// operation that runs past the unit's end is a damaged item.
#include "symbols/dwline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symstop.h"

namespace {

constexpr std::size_t kNameMax = 510;       // longest directory or file name
constexpr std::uint32_t kExtendedMax = 512;  // longest extended operation
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint8_t kSetDiscriminator = 4;  // extended operation

// Roles of a file entry.
constexpr std::uint8_t kRoleOther = 0;
constexpr std::uint8_t kRoleSource = 1;
constexpr std::uint8_t kRoleUnitSource = 2;

// LEB128 numbers of [*at, end): the low 32 bits; the caller has checked
// that the number ends within the range and ten bytes.
std::uint32_t DecodeUleb(const std::uint8_t** at, const std::uint8_t* end) {
  const std::uint8_t* p = *at;
  std::uint32_t value = 0;
  for (int i = 0;; ++i) {
    // Five bytes carry the 32 bits; up to ten pad a 64-bit encoding.
    if (p >= end || i >= 10) LOAD_ErrWrongItem();
    const std::uint8_t b = *p++;
    if (i < 5) value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  *at = p;
  return value;
}

std::int32_t DecodeSleb(const std::uint8_t** at, const std::uint8_t* end) {
  const std::uint8_t* p = *at;
  std::uint32_t value = 0;
  int shift = 0;
  std::uint8_t b = 0;
  for (int i = 0;; ++i) {
    if (p >= end || i >= 10) LOAD_ErrWrongItem();
    b = *p++;
    if (i < 5) value |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80)) break;
  }
  if (shift < 32 && (b & 0x40)) value |= ~std::uint32_t{0} << shift;
  *at = p;
  return static_cast<std::int32_t>(value);
}

struct FileEntry {
  SourceFileRecord* source = nullptr;
  std::uint32_t name = 0;  // pool offset
  std::uint32_t directory = 0;
  std::uint32_t length = 0;
  std::uint32_t time = 0;
  std::uint8_t role = kRoleOther;
};

constexpr std::uint8_t kAllFlags = 0xFF;

struct LineReaderState {
  DwarfLineSection section;
  std::vector<DwarfLineUnit> units;
  std::size_t next = 0;
  // The tables of the unit being read.
  std::string pool;
  std::vector<std::uint32_t> directories;
  std::vector<FileEntry> files;
  // File indices beyond the table, over the whole load.
  std::uint32_t badFileIndices = 0;
  // Units of later versions, skipped: version and unit name.
  std::vector<std::pair<std::uint32_t, std::string>> laterUnits;
  DwarfLineModuleServices modules;
  // The overlay page entry next due; shared by all units, which are read in
  // ascending offset for it.
  const DwarfOverlayEntry* overlayCursor = nullptr;
  // The last row stored, kept across units so that the end of a sequence
  // can always reach it; the first row stored at its address (the rows of
  // one address follow each other in the program's list).
  LineRecord* lastRow = nullptr;
  LineRecord* addressFirst = nullptr;
  // Rows equal to the last row (address, file, line and column) are not
  // stored again: the last row stands for them.  The flags of the row as
  // given and the flags all the rows before it had in common (kAllFlags
  // while it stands for one row).
  std::uint8_t lastOwnFlags = 0;
  std::uint8_t earlierFlags = kAllFlags;
  // The last statement row of the sequence, and whether the rows at the
  // address of the last row end with other code than a statement (the
  // statement row is noted as where a stop there stands).
  LineRecord* lastStatementRow = nullptr;
  bool stopRowNoted = false;
  // The first row of the line of the last row, of the rows that continue
  // one line (see UnitReader::StoreRow).
  LineRecord* lineFirst = nullptr;
};
LineReaderState g_line;
void LineReset() { g_line = LineReaderState{}; }
KvnResetRegistration g_lineReset(LineReset);

ElfLoadSettings& ES() { return ELF_Settings(); }

bool SameSeparators(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '\\' ? '/' : a[i];
    const char y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

// The current file of the state machine.
enum class FileState { None, First, Record };

// One unit being decoded.
class UnitReader {
 public:
  UnitReader(DwarfLineUnit& unit, std::vector<std::uint8_t>& bytes, std::uint32_t fileStart)
      : unit_(unit), begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()), fileStart_(fileStart) {}

  void Read();

 private:
  // ---- Errors at a place of the unit ------------------------------------------------------
  void Place(const std::uint8_t* at) {
    DwarfPlace& place = DWARF_Place();
    place.section = DwarfSection::Line;
    place.offset = fileStart_ - g_line.section.fileOffset + static_cast<std::uint32_t>(at - begin_);
    place.unit.assign(unit_.module->name, unit_.module->nameLength);
    place.subject.clear();
    // The file position too, for the viewers of the load's last error.
    if (BufferedFile* f = LOAD_CurrentJob().file)
      FILE_SetPosition(f, static_cast<std::int32_t>(fileStart_ + static_cast<std::uint32_t>(at - begin_) + 1));
  }
  [[noreturn]] void Wrong(const std::uint8_t* at) {
    Place(at);
    LOAD_ErrWrongItem();
  }
  void WarnWrong(const std::uint8_t* at) {
    Place(at);
    LOAD_WarnWrongItem();
  }

  // ---- Bytes of the unit ---------------------------------------------------------------------
  void Need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) Wrong(p_);
  }
  std::uint32_t U8() {
    Need(1);
    return *p_++;
  }
  std::uint32_t U16() {
    Need(2);
    const std::uint32_t v = big_ ? (std::uint32_t{p_[0]} << 8 | p_[1]) : (std::uint32_t{p_[1]} << 8 | p_[0]);
    p_ += 2;
    return v;
  }
  std::uint32_t U32(const std::uint8_t* at) const {
    return big_ ? (std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3])
                : (std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 | at[0]);
  }
  std::uint32_t U32() {
    Need(4);
    const std::uint32_t v = U32(p_);
    p_ += 4;
    return v;
  }
  // A LEB128 number must end within the unit and ten bytes.
  void CheckLeb() {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end_ - p_), 10);
    for (std::size_t i = 0; i < n; ++i)
      if (!(p_[i] & 0x80)) return;
    Wrong(p_);
  }
  std::uint32_t Uleb() {
    CheckLeb();
    return DecodeUleb(&p_, end_);
  }
  std::int32_t Sleb() {
    CheckLeb();
    return DecodeSleb(&p_, end_);
  }
  // A NUL-terminated name within [p, limit) into the pool, normalised; its
  // pool offset.  Empty names answer kNone.
  std::uint32_t Name(const std::uint8_t*& p, const std::uint8_t* limit) {
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(limit - p)));
    if (!nul) Wrong(limit);
    const std::size_t n = static_cast<std::size_t>(nul - p);
    if (n > kNameMax) Wrong(p);
    const std::uint8_t* start = p;
    p = nul + 1;
    if (n == 0) return kNone;
    char buffer[kPathBuffer];
    std::memcpy(buffer, start, n);
    buffer[n] = 0;
    SPATH_NormalizeSeparators(buffer);
    const auto offset = static_cast<std::uint32_t>(g_line.pool.size());
    g_line.pool.append(buffer, std::strlen(buffer) + 1);
    return offset;
  }
  const char* PoolText(std::uint32_t offset) const { return g_line.pool.c_str() + offset; }

  // In overlay mode the page of an address operand goes into the low 16
  // bits of the rows' access word; entries passed over are warned about.
  void TakeOverlayPage(const std::uint8_t* operand) {
    const DwarfOverlayEntry*& cursor = g_line.overlayCursor;
    if (!cursor) return;
    access_ &= 0xFFFF0000u;
    const std::uint32_t at = fileStart_ - g_line.section.fileOffset + static_cast<std::uint32_t>(operand - begin_);
    while (cursor->offset < at && cursor->offset != 0xFFFFFFFFu) {
      LOAD_Warning("!!missed an overlay page entry in '.debug_line'");
      ++cursor;
    }
    if (cursor->offset == at && at != 0xFFFFFFFFu) access_ |= (cursor++)->page & 0xFFFFu;
  }

  // ---- Header and tables ---------------------------------------------------------------------
  bool Header();
  void Tables();
  void ReadFileEntry(std::uint32_t name, bool inHeader);
  void RenameHeaderUnit(const FileEntry& e);
  std::string FullPath(const FileEntry& e, bool forRecord) const;
  SourceFileRecord* Resolve(std::size_t index);
  void TakeMainSource(const FileEntry& e);

  // ---- The program ---------------------------------------------------------------------------
  void ResetRegisters();
  void StoreRow(bool standard);
  void CloseLastRow();
  void RunStandard();
  void RunCompatible();
  bool Extended();
  void SetFile(std::uint32_t n);
  void Declarations();
  std::uint32_t SpecialLines(std::uint32_t opcode);

  DwarfLineUnit& unit_;
  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint32_t fileStart_;
  bool big_ = g_line.section.bigEndian;
  ModuleRecord* receiver_ = nullptr;
  bool headerNamed_ = false;
  bool renamed_ = false;
  // Header values.
  std::uint32_t minimumLength_ = 1;
  bool defaultIsStmt_ = true;
  std::int32_t lineBase_ = 0;
  std::uint32_t lineRange_ = 1;
  std::uint32_t opcodeBase_ = 10;
  std::array<std::uint8_t, 256> lengths_{};
  std::uint64_t programStart_ = 0;  // offset in the unit
  // Registers.
  std::uint32_t address_ = 0;
  std::int32_t line_ = 1;
  std::uint32_t column_ = 0;
  int isStmt_ = 1;
  FileState fileState_ = FileState::First;
  SourceFileRecord* file_ = nullptr;
  AccessWord access_ = 0;
  // The discriminator of the next row, and whether the line, since it last
  // changed, had rows with a discriminator; the file and line of the row
  // before (0: none in the sequence yet).
  std::uint32_t discriminator_ = 0;
  bool lineDiscriminated_ = false;
  const SourceFileRecord* rowFile_ = nullptr;
  std::uint32_t rowLine_ = 0;
  // Moves the line by the delta.
  void AdvanceLine(std::int32_t delta) {
    line_ += delta;
    if (delta != 0) lineDiscriminated_ = discriminator_ != 0;
  }
};

// ---- Header ------------------------------------------------------------------------------------

bool UnitReader::Header() {
  // The unit length was checked by the caller; the fields follow it.
  const bool wide = U32(p_) == 0xFFFFFFFFu;
  p_ += wide ? 12 : 4;
  const std::uint32_t version = U16();
  std::uint32_t headerLength = 0;
  if (wide) {
    Need(8);
    headerLength = big_ ? U32(p_ + 4) : U32(p_);
    p_ += 8;
  } else {
    headerLength = U32();
  }
  if (version > kDwarfVersionMax && version <= 5) {
    // A later layout: the unit is skipped by its length and named at the end.
    g_line.laterUnits.emplace_back(version, std::string(unit_.module->name, unit_.module->nameLength));
    return false;
  }
  if (version < 1 || version > kDwarfVersionMax) {
    WarnWrong(begin_);
    return false;
  }
  minimumLength_ = U8();
  defaultIsStmt_ = U8() != 0 || ES().forceLines;
  lineBase_ = static_cast<std::int8_t>(U8());
  lineRange_ = U8();
  opcodeBase_ = U8();
  if (lineRange_ == 0) {
    // No special opcode or address step can be decoded.
    WarnWrong(p_ - 2);
    return false;
  }
  programStart_ = static_cast<std::uint64_t>(p_ - begin_) - 5 + headerLength;
  const std::uint32_t count = std::max<std::int32_t>(static_cast<std::int32_t>(opcodeBase_) - 1, 9);
  Need(count);
  lengths_.fill(0);
  for (std::uint32_t i = 0; i < count; ++i) lengths_[i + 1] = p_[i];
  p_ += count;
  return true;
}

void UnitReader::TakeMainSource(const FileEntry& e) {
  if (!receiver_->primarySource && e.role != kRoleOther && e.source) receiver_->primarySource = e.source;
}

// The path of a file entry: expanded against its include directory, or the
// compilation directory for index 0 (and with RELPATH2); "\" becomes "/".
std::string UnitReader::FullPath(const FileEntry& e, bool forRecord) const {
  const char* name = PoolText(e.name);
  std::string directory;
  if (e.directory == 0 || ES().relPath2) {
    directory = unit_.compDir;
  } else if (e.directory <= g_line.directories.size()) {
    directory = PoolText(g_line.directories[e.directory - 1]);
    if (forRecord && !unit_.compDir.empty()) {
      char expanded[kPathBuffer];
      if (!FILE_ExpandPath(expanded, directory.c_str(), unit_.compDir.c_str())) directory = expanded;
    }
  }
  std::string path = name;
  if (!directory.empty()) {
    char expanded[kPathBuffer];
    if (!FILE_ExpandPath(expanded, name, directory.c_str())) path = expanded;
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A unit named after a header file takes the path of its first source file.
void UnitReader::RenameHeaderUnit(const FileEntry& e) {
  renamed_ = true;
  const std::string path = FullPath(e, false);
  ModuleRecord* m = unit_.module;
  const char* stored = nullptr;
  m->nameLength = SYMLOAD_StoreBytes(&stored, path.data(), static_cast<std::uint32_t>(path.size()));
  m->name = stored;
  unit_.fullPath.clear();
  const DwarfLineModuleServices& t = g_line.modules;
  // A unit of the same name or full path takes this one in.
  ModuleRecord* target = nullptr;
  if (t.findByName) {
    ModuleRecord* other = t.findByName(m->name, m->nameLength);
    if (other && other != m) {
      target = other;
      if (t.markMerged) t.markMerged();
    } else if (!other && t.enterByName) {
      t.enterByName(m);
    }
  }
  char expanded[kPathBuffer];
  if (!unit_.compDir.empty() && !FILE_ExpandPath(expanded, path.c_str(), unit_.compDir.c_str())) {
    const auto length = static_cast<std::uint32_t>(std::strlen(expanded));
    ModuleRecord* other = t.findByPath ? t.findByPath(expanded, length) : nullptr;
    if (other && other != m && !target) {
      target = other;
      if (t.markMerged) t.markMerged();
    } else if (!other && t.enterByPath) {
      t.enterByPath(m);
    }
    unit_.fullPath = expanded;
    if (t.setFullPath) t.setFullPath(m, expanded);
  }
  if (!target) return;
  for (const DwarfLineUnit& u : g_line.units)
    if (u.module == target && u.owner) target = u.owner;
  unit_.owner = target;
  if (t.setOwner) t.setOwner(m, target);
  receiver_ = target;
}

void UnitReader::ReadFileEntry(std::uint32_t name, bool inHeader) {
  FileEntry e;
  e.name = name;
  const std::uint8_t* at = p_;
  e.directory = Uleb();
  if (e.directory > g_line.directories.size()) {
    WarnWrong(at);
    e.directory = 0;
  }
  e.time = Uleb();
  e.length = Uleb();
  if (DWARF_IsSourceName(PoolText(name))) {
    if (inHeader && headerNamed_ && !renamed_) RenameHeaderUnit(e);
    e.role = kRoleSource;
    if (inHeader) {
      const std::string_view unitName(unit_.module->name, unit_.module->nameLength);
      const std::string_view n(PoolText(name));
      if (SameSeparators(n, unitName)) e.role = kRoleUnitSource;
      if (e.directory != 0 &&
          SameSeparators(std::string(PoolText(g_line.directories[e.directory - 1])) + "/" + std::string(n), unitName))
        e.role = kRoleUnitSource;
    }
  }
  g_line.files.push_back(e);
}

void UnitReader::Tables() {
  g_line.pool.clear();
  g_line.directories.clear();
  g_line.files.clear();
  for (;;) {
    const std::uint32_t d = Name(p_, end_);
    if (d == kNone) break;
    g_line.directories.push_back(d);
  }
  for (;;) {
    const std::uint32_t f = Name(p_, end_);
    if (f == kNone) break;
    ReadFileEntry(f, true);
  }
  int sources = 0;
  bool own = false;
  for (const FileEntry& e : g_line.files) {
    if (e.role != kRoleOther) ++sources;
    if (e.role == kRoleUnitSource) own = true;
  }
  if (sources > 1 && own)
    for (FileEntry& e : g_line.files)
      if (e.role == kRoleSource) e.role = kRoleOther;
}

SourceFileRecord* UnitReader::Resolve(std::size_t index) {
  if (index >= g_line.files.size()) {
    // An empty table: the first entry is named after the first include
    // directory, or has an empty name.
    const char* name = g_line.directories.empty() ? "" : PoolText(g_line.directories[0]);
    SourceFileRecord t;
    t.start = receiver_->start;
    t.end = receiver_->end;
    t.access = receiver_->access;
    t.kind = kSymKindRange;
    t.flags = 0x41;
    t.parent = receiver_;
    char translated[kPathBuffer];
    SPATH_TranslatePath(translated, name);
    return SYMLOAD_GetSourceFile(t, name, translated);
  }
  FileEntry& e = g_line.files[index];
  if (e.source) return e.source;
  const std::string path = FullPath(e, true);
  char directory[kPathBuffer], name[kPathBuffer];
  FILE_SplitPath(path.c_str(), directory, name);
  SourceFileRecord* main = receiver_->primarySource;
  if (main && std::string_view(main->name, main->nameLength) == name) {
    e.source = main;
  } else {
    char translated[kPathBuffer];
    SPATH_TranslatePath(translated, path.c_str());
    SourceFileRecord t;
    t.start = receiver_->start;
    t.end = receiver_->end;
    t.access = receiver_->access;
    t.kind = kSymKindRange;
    t.flags = 0x41;
    t.parent = receiver_;
    t.fileLength = e.length;
    t.words[0] = e.time;
    t.textWord = 0xFFFFFFFFu;
    e.source = SYMLOAD_GetSourceFile(t, name, translated);
  }
  TakeMainSource(e);
  return e.source;
}

// ---- The program -------------------------------------------------------------------------------

void ForgetLastRow() {
  g_line.lastRow = nullptr;
  g_line.addressFirst = nullptr;
  g_line.earlierFlags = kAllFlags;
  g_line.lastStatementRow = nullptr;
  g_line.stopRowNoted = false;
  g_line.lineFirst = nullptr;
}

// Rows of other code after the statements of an address: a stop there
// stands on the last statement.
void NoteStopRow(LineRecord* row) {
  if (!(row->rowFlags & kLineRowNotStatement)) {
    if (g_line.stopRowNoted) SYMLOAD_NoteStopRow(row, row);
    g_line.lastStatementRow = row;
  } else if (g_line.lastStatementRow && g_line.lastStatementRow != row &&
             g_line.lastStatementRow->start == row->start) {
    SYMLOAD_NoteStopRow(row, g_line.lastStatementRow);
    g_line.stopRowNoted = true;
  }
}

void UnitReader::ResetRegisters() {
  address_ = 0;
  line_ = 1;
  column_ = 0;
  isStmt_ = defaultIsStmt_ ? 1 : 0;
  discriminator_ = 0;
  lineDiscriminated_ = false;
  rowFile_ = nullptr;
  rowLine_ = 0;
  ForgetLastRow();
}

// The standard path stores every row of a sequence that is not suppressed:
// rows without is_stmt give their addresses their lines as well, marked so
// that steps and breakpoints pass them by; of several rows at one address the
// last gives the address its line.  The compatibility path stores statement
// rows only.
//
// A row equal to the last one stored (compilers repeat a row at one address
// with a new view number) is that row again: the one record begins a
// statement, or gives the address its line, when either row did, as the
// line index makes of two such records when it cleans the lines.
void UnitReader::StoreRow(bool standard) {
  // A row of the line and file of the row before it, in a line whose rows
  // carry discriminators (the passes of a loop on one line, the blocks of
  // one statement), continues that row's line: a line step that reaches it
  // is in the middle of its line, as gdb, which drops such rows, has it.
  // Rows of one line without discriminators stay apart: the compiler marks
  // the end of a prologue so.
  const bool continues = standard && lineDiscriminated_ && rowFile_ == file_ &&
                         rowLine_ == static_cast<std::uint32_t>(line_) && rowLine_ != 0;
  rowFile_ = file_;
  rowLine_ = static_cast<std::uint32_t>(line_);
  discriminator_ = 0;
  if (isStmt_ < 0 || (isStmt_ == 0 && !standard) || fileState_ == FileState::None) return;
  if (fileState_ == FileState::First) {
    file_ = Resolve(0);
    fileState_ = FileState::Record;
  }
  if (standard && line_ < 1) return;
  // The column goes into the last-line word only for line records with
  // columns, whose completion by the source text uses it; otherwise a row
  // covers its own line until the text is loaded, so that lines are found.
  const std::uint32_t lastLine = SYMLOAD_ColumnsEnabled() ? column_ : static_cast<std::uint32_t>(line_);
  const std::uint8_t flags = isStmt_ > 0 ? 0 : kLineRowNotStatement;
  LineRecord* before = g_line.lastRow;
  if (before && before->start == address_) {
    if (before->source == file_ && before->firstLine == static_cast<std::uint32_t>(line_) &&
        before->lastLine == lastLine && SYM_LineRecordAccess(before) == (SYMLOAD_ColumnsEnabled() ? access_ : 0)) {
      g_line.earlierFlags &= g_line.lastOwnFlags;
      g_line.lastOwnFlags = flags;
      before->rowFlags = ((g_line.earlierFlags | kLineRowSuperseded) & flags) | kLineRowRepeated;
      NoteStopRow(before);
      return;
    }
    before->rowFlags |= kLineRowSuperseded;
  }
  LineRecordColumns t;
  t.start = address_;
  t.end = address_ - 1;
  t.firstLine = static_cast<std::uint32_t>(line_);
  t.lastLine = lastLine;
  t.textPosition = 0xFFFFFFFFu;
  t.source = file_;
  t.access = access_;
  t.firstColumn = t.lastColumn = 0xFFFF;
  t.rowFlags = flags;
  g_line.lastRow = SYMLOAD_AddLine(t);
  if (!before || before->start != address_) {
    g_line.addressFirst = g_line.lastRow;
    g_line.stopRowNoted = false;
  }
  NoteStopRow(g_line.lastRow);
  if (continues && g_line.lineFirst && g_line.lineFirst->start < address_)
    SYMLOAD_NoteLineContinued(g_line.lastRow, g_line.lineFirst);
  else
    g_line.lineFirst = g_line.lastRow;
  g_line.lastOwnFlags = flags;
  g_line.earlierFlags = kAllFlags;
}

// At the end of a sequence the rows at its last address end with it: their
// end is the sequence's and stays so (what follows the sequence, up to the
// next one, has no line); a row where its sequence ends covers no address,
// the address belongs to what follows.
void UnitReader::CloseLastRow() {
  LineRecord* last = g_line.lastRow;
  if (!last) return;
  const std::uint32_t start = last->start;
  for (LineRecord* r = g_line.addressFirst ? g_line.addressFirst : last;; r = SYM_NextLine(r)) {
    // Compared with the start: a row at address 0 has the end all ones.
    if (address_ > start) {
      r->end = address_ - 1;
      r->rowFlags |= kLineRowSequenceEnd;
    } else if (address_ == start) {
      r->rowFlags |= kLineRowSequenceEnd;
    }
    if (r == last || !SYM_NextLine(r)) break;
  }
  if (address_ == start) {
    const std::uint8_t own = g_line.lastOwnFlags | kLineRowNotStatement | kLineRowSuperseded;
    last->rowFlags = ((g_line.earlierFlags | kLineRowSuperseded) & own) | kLineRowSequenceEnd |
                     (last->rowFlags & kLineRowRepeated);
    if (g_line.stopRowNoted) SYMLOAD_NoteStopRow(last, nullptr);
  }
}

std::uint32_t UnitReader::SpecialLines(std::uint32_t opcode) {
  const std::uint32_t adjusted = opcode - opcodeBase_;
  AdvanceLine(lineBase_ + static_cast<std::int32_t>(adjusted % lineRange_));
  return (adjusted / lineRange_) * minimumLength_;
}

void UnitReader::SetFile(std::uint32_t n) {
  if (n == 0) {
    fileState_ = FileState::None;
    return;
  }
  if (n - 1 >= g_line.files.size()) {
    fileState_ = FileState::None;
    ++g_line.badFileIndices;
    return;
  }
  FileEntry& e = g_line.files[n - 1];
  SourceFileRecord* r = Resolve(n - 1);
  if (e.role != kRoleOther || LOAD_Settings().includes) {
    file_ = r;
    fileState_ = FileState::Record;
  } else {
    fileState_ = FileState::None;
  }
}

// One extended operation of the standard path: false when the program ends.
bool UnitReader::Extended() {
  const std::uint8_t* at = p_;
  const std::uint32_t length = Uleb();
  if (length > kExtendedMax) {
    if (p_ >= end_) return false;
    Wrong(at);
  }
  if (length == 0) {
    CloseLastRow();
    return false;
  }
  Need(length);
  const std::uint8_t* op = p_;
  const std::uint8_t* opEnd = p_ + length;
  p_ = opEnd;
  switch (op[0]) {
    case 1:
      CloseLastRow();
      if (p_ >= end_) return false;
      ResetRegisters();
      if (!g_line.files.empty() && g_line.files[0].source) {
        file_ = g_line.files[0].source;
        fileState_ = FileState::Record;
      } else {
        fileState_ = FileState::First;
      }
      return true;
    case 2: {
      if (length < 5) Wrong(op);
      TakeOverlayPage(op + 1);
      address_ = U32(op + 1);
      // That compiler's Ada units put their rows 8 bytes early.
      if (ES().compiler != 0 && ES().bugfix && g_line.section.adaUnitSeen && unit_.producer.rfind("GHS Ada", 0) == 0)
        address_ += 8;
      if (unit_.placedAtZero) isStmt_ = -1;
      if (address_ == 0 && !ES().keepZero && unit_.module->start != 0) isStmt_ = -1;
      return true;
    }
    case 3: {
      const std::uint8_t* q = op + 1;
      const std::uint32_t name = Name(q, opEnd);
      if (name == kNone) return true;
      const std::uint8_t* keep = p_;
      const std::uint8_t* keepEnd = end_;
      p_ = q;
      end_ = opEnd;
      ReadFileEntry(name, false);
      p_ = keep;
      end_ = keepEnd;
      return true;
    }
    case kSetDiscriminator: {
      // Written by compilers into version 2 and 3 tables too; it changes
      // no row, but marks the rows of its line that continue it.
      const std::uint8_t* q = op + 1;
      std::uint32_t value = 0;
      for (int shift = 0; q < opEnd && shift < 32; shift += 7, ++q) {
        value |= static_cast<std::uint32_t>(*q & 0x7F) << shift;
        if (!(*q & 0x80)) break;
      }
      discriminator_ = value;
      if (value != 0) lineDiscriminated_ = true;
      return true;
    }
    default:
      if (p_ >= end_) return false;
      Wrong(op);
  }
}

void UnitReader::RunStandard() {
  ResetRegisters();
  fileState_ = FileState::First;
  while (p_ < end_) {
    const std::uint32_t opcode = U8();
    if (opcode >= opcodeBase_ && opcode >= 10) {
      const std::uint32_t step = SpecialLines(opcode);
      address_ += step;
      StoreRow(true);
      continue;
    }
    switch (opcode) {
      case 0:
        if (!Extended()) return;
        break;
      case 1: StoreRow(true); break;
      case 2: address_ += Uleb() * minimumLength_; break;
      case 3: AdvanceLine(Sleb()); break;
      case 4: SetFile(Uleb()); break;
      case 5: column_ = Uleb(); break;
      case 6:
        if (isStmt_ >= 0 && !ES().forceLines) isStmt_ = !isStmt_;
        if (ES().metrowerks && ES().bugfix) isStmt_ = 1;
        break;
      case 7: break;
      case 8: address_ += ((255 - opcodeBase_) / lineRange_) * minimumLength_; break;
      case 9: address_ += U16(); break;
      case 10:
      case 11: break;
      default:
        if (lengths_[opcode] != 0) Uleb();
        break;
    }
  }
}

void UnitReader::RunCompatible() {
  ResetRegisters();
  file_ = Resolve(0);
  fileState_ = FileState::Record;
  while (p_ < end_) {
    const std::uint32_t opcode = U8();
    bool row = true;
    if (opcode >= opcodeBase_ && opcode >= 10) {
      address_ += SpecialLines(opcode);
    } else {
      switch (opcode) {
        case 0: {
          const std::uint32_t length = Uleb();  // used only to pass over a discriminator
          const std::uint32_t sub = U8();
          if (sub == 1) {
            CloseLastRow();
            if (p_ >= end_) return;
            address_ = 0;
            line_ = 1;
            column_ = 0;
            isStmt_ = defaultIsStmt_ ? 1 : 0;
            ForgetLastRow();
          } else if (sub == 2) {
            TakeOverlayPage(p_);
            address_ = U32();
            if (address_ == 0 && !ES().keepZero) {
              isStmt_ = -1;
              row = false;
            }
          } else if (sub == kSetDiscriminator && length >= 1) {
            Need(length - 1);
            p_ += length - 1;
          } else {
            Wrong(p_ - 1);
          }
          break;
        }
        case 1: break;
        case 2: address_ += Uleb() * minimumLength_; break;
        case 3: line_ += Sleb(); break;
        case 4: {
          const std::uint8_t* at = p_;
          const std::uint32_t n = Uleb();
          if (n == 0 || n - 1 >= g_line.files.size()) {
            WarnWrong(at);
            fileState_ = FileState::None;
          } else {
            file_ = Resolve(n - 1);
            fileState_ = FileState::Record;
          }
          break;
        }
        case 5: column_ = Uleb(); break;
        case 6:
          if (isStmt_ >= 0 && !ES().forceLines) isStmt_ = !isStmt_;
          break;
        case 7: break;
        case 8: address_ += ((255 - opcodeBase_) / lineRange_) * minimumLength_; break;
        case 9: address_ += U16(); break;
        default: break;
      }
    }
    if (row) StoreRow(false);
  }
}

void UnitReader::Declarations() {
  for (const DwarfDeclarationLine& d : unit_.declarations) {
    if (d.file == 0 || d.file > g_line.files.size()) break;
    SourceFileRecord* s = g_line.files[d.file - 1].source;
    if (!s) break;
    LineRecordColumns t;
    t.start = d.address;
    t.end = d.address - 1;
    t.firstLine = d.line;
    t.lastLine = SYMLOAD_ColumnsEnabled() ? 0 : d.line;
    t.source = s;
    t.access = access_;
    t.firstColumn = t.lastColumn = 0xFFFF;
    // The line of the function's declaration; the program's rows give the
    // address its line.
    t.rowFlags = kLineRowSuperseded;
    SYMLOAD_AddLine(t);
  }
}

void UnitReader::Read() {
  ModuleRecord* m = unit_.module;
  headerNamed_ = !DWARF_IsSourceName(std::string(m->name, m->nameLength).c_str());
  receiver_ = unit_.owner ? unit_.owner : m;
  access_ = m->access;
  ForgetLastRow();
  if (!Header()) return;
  Tables();
  // The program start named by the header is taken only near the tables'
  // end; else the program follows them directly.
  bool run = true;
  const auto here = static_cast<std::uint64_t>(p_ - begin_);
  if (programStart_ >= here && programStart_ <= here + 256) {
    if (programStart_ >= static_cast<std::uint64_t>(end_ - begin_))
      run = false;
    else if (!ES().bugfix)
      p_ = begin_ + programStart_;
  }
  if (run) {
    if (ES().bugfix2)
      RunCompatible();
    else
      RunStandard();
  }
  Declarations();
}

AccessWord UnitAccess(const DwarfLineUnit& u) { return u.module ? u.module->access : 0; }

// Reads one unit: the bytes of the section it covered.
std::uint64_t ReadUnit(DwarfLineUnit& unit) {
  const DwarfLineSection& s = g_line.section;
  if (unit.lineOffset < s.base) return 0;
  const std::uint32_t offset = unit.lineOffset - s.base;
  if (offset >= s.size) return 0;
  BufferedFile* f = LOAD_CurrentJob().file;
  const std::uint32_t fileStart = s.fileOffset + offset;
  if (!f || FILE_SetPosition(f, static_cast<std::int32_t>(fileStart)) < 0) {
    LOAD_WarnWrongItem();
    return 0;
  }
  // The length field, then the unit up to its end (cut at the section's).
  const std::uint32_t left = s.size - offset;
  std::uint8_t field[12];
  const std::uint32_t fieldBytes = std::min<std::uint32_t>(left, 12);
  const long got = FILE_Read(f, field, fieldBytes);
  if (got < 0) LOAD_IOError();
  if (got < 4) LOAD_ErrWrongItem();
  auto u32 = [&](const std::uint8_t* b) {
    return s.bigEndian ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3])
                       : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0]);
  };
  std::uint64_t length = u32(field);
  std::uint32_t lengthField = 4;
  if (length == 0xFFFFFFFFu) {
    if (got < 12) LOAD_ErrWrongItem();
    const std::uint64_t lo = s.bigEndian ? u32(field + 8) : u32(field + 4);
    const std::uint64_t hi = s.bigEndian ? u32(field + 4) : u32(field + 8);
    length = hi << 32 | lo;
    lengthField = 12;
  }
  const std::uint64_t whole = std::min<std::uint64_t>(length + lengthField, left);
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(whole));
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  if (FILE_SetPosition(f, static_cast<std::int32_t>(fileStart)) < 0) LOAD_ErrWrongItem();
  const long n = FILE_Read(f, bytes.data(), static_cast<long>(bytes.size()));
  if (n < 0) LOAD_IOError();
  if (static_cast<std::uint64_t>(n) != whole) LOAD_ErrWrongItem();
  if (whole < lengthField + 2u) LOAD_ErrWrongItem();
  UnitReader(unit, bytes, fileStart).Read();
  return length + lengthField;
}

}  // namespace

void DWARF_SetLineSection(const DwarfLineSection& section) {
  g_line.section = section;
  g_line.overlayCursor = section.overlays;
}
const DwarfLineSection& DWARF_LineSection() { return g_line.section; }
void DWARF_SetLineModuleServices(const DwarfLineModuleServices& services) { g_line.modules = services; }

std::size_t DWARF_ListLineUnits(std::vector<DwarfLineUnit>& units) {
  units.erase(std::remove_if(units.begin(), units.end(),
                             [](const DwarfLineUnit& u) { return !u.module || u.lineOffset == kNone; }),
              units.end());
  std::stable_sort(units.begin(), units.end(),
                   [](const DwarfLineUnit& a, const DwarfLineUnit& b) { return a.lineOffset < b.lineOffset; });
  return units.size();
}

void DWARF_BeginLineUnits(std::vector<DwarfLineUnit> units) {
  DWARF_ListLineUnits(units);
  g_line.units = std::move(units);
  g_line.next = 0;
  g_line.badFileIndices = 0;
  g_line.laterUnits.clear();
  ForgetLastRow();
}

int DWARF_ReadLineTables(std::uint64_t* bytes) {
  const std::uint32_t deadline = OS_GetTimeMs() + LOAD_CurrentJob().progressInterval;
  std::uint64_t done = 0;
  // At least one unit per call, so that a load always moves on.
  bool first = true;
  while (g_line.next < g_line.units.size()) {
    LOAD_YieldHook();
    if (!first && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) {
      if (bytes) *bytes += done;
      return 1;
    }
    DwarfLineUnit& unit = g_line.units[g_line.next++];
    first = false;
    if (!unit.module || UnitAccess(unit) == 0 || unit.lineOffset == kNone || !unit.read) continue;
    done += ReadUnit(unit);
  }
  if (g_line.badFileIndices) LOAD_WarnCompilerBugSource();
  g_line.badFileIndices = 0;
  for (std::uint32_t version = kDwarfVersionMax + 1; version <= 5; ++version) {
    std::vector<std::string> names;
    for (const auto& [v, name] : g_line.laterUnits)
      if (v == version) names.push_back(name);
    DWARF_WarnVersionNotRead(version, names);
  }
  g_line.laterUnits.clear();
  DWARF_Place().section = DwarfSection::None;
  if (bytes) *bytes += done;
  return 0;
}

void DWARF_EndLineTables() { LineReset(); }

bool DWARF_IsSourceName(const char* name) {
  if (!name) return true;
  const std::string_view n(name);
  if (!n.empty() && n[0] == '<') return false;
  auto endsWith = [&](std::string_view suffix) {
    return n.size() >= suffix.size() && n.substr(n.size() - suffix.size()) == suffix;
  };
  for (const char* suffix : {".h", ".H", ".inl", ".hpp", ".ipp", ".hxx", ".tcc"})
    if (endsWith(suffix)) return false;
  return true;
}
