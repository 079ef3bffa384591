// The ELF loader: a restartable step function driven by a load-state byte.
// It reads the header, writes the loadable contents to the target (by
// segment, or by section with CODESEC), enters the sections and the ELF
// symbol table into the symbol database, records the debugging sections for
// their readers and sets the entry point.
//
// ELF files come from outside: every count, size and offset of a header is
// checked against the file's length before it is used to read or allocate,
// so that no read leaves its buffer and no allocation exceeds the file.
#include "symbols/ldelf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "core/host/diag.h"
#include "emu/emucore.h"
#include "symbols/dwarf.h"
#include "symbols/dwframe.h"
#include "symbols/dwline.h"
#include "symbols/ldelfovl.h"
#include "symbols/lddwarf1.h"
#include "symbols/ldlisting.h"
#include "symbols/ldelfplace.h"
#include "symbols/ldmacro.h"
#include "symbols/ldstabs.h"
#include "symbols/ldtypes.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symreloc.h"


namespace {

// Load states.
enum : std::uint8_t {
  kStateHeader = 0,
  kStateSegments = 1,
  kStateSections = 2,
  kStateCopy = 3,
  kStateSymbols = 4,
  kStateDwarfLines = 7,
  kStateDwarfInfo = 9,
  kStateMacros = 10,
  kStateDwarf1Lines = 5,
  kStateDwarf1Entries = 8,
  kStateSectionHeaders = 11,
  kStateStrings = 12,
  kStateEnd = 13,
  kStateStabs = 17,
  kStateDwarfFrame = 23,
  kStateDwarfLoc = 24,
  kStateDwarfRanges = 25,
};

// The work buffer of the ".debug_info" reader.
constexpr std::uint32_t kDwarfWorkSize = 180480;

constexpr std::uint32_t kHeaderSize = 52;
constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolSize = 16;
constexpr std::uint32_t kStringSlice = 0x100000;
constexpr std::uint32_t kNameMax = 4095;
constexpr std::uint16_t kSectionReserved = 0xFF00;

// A recorded debugging section.
struct DebugSection {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t address = 0;
  bool present = false;
};

struct ElfSection {
  std::uint32_t name = 0, type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0,
                alignment = 0, entrySize = 0;
};

struct ElfLoad {
  std::uint8_t state = kStateHeader;
  std::uint32_t deadline = 0;
  bool bigEndian = false;
  std::uint32_t fileLength = 0;
  std::uint32_t type = 0;
  std::uint32_t entry = 0;
  std::uint32_t phOffset = 0, phEntrySize = 0, phCount = 0;
  std::uint32_t shOffset = 0, shEntrySize = 0, shCount = 0, shNameIndex = 0;
  std::vector<char> sectionNames;
  std::vector<RangeRecord*> sectionTable;  // count + 2 entries
  std::vector<std::uint32_t> sectionFileSize;
  ModuleRecord* global = nullptr;
  std::uint32_t demanglingStyle = 1;
  // Debugging sections.
  DebugSection debugInfo, debug1, abbrev, loc, ranges, str, line, frame, line1, macinfo, stab, stabstr, symtab,
      strtab, shstrtab;
  bool hasVdebug = false;
  std::vector<char> abbrevBytes, strBytes, sfnames, srcinfo, macinfoBytes;
  bool macrosStarted = false;
  std::vector<char> debug1Bytes, line1Bytes;
  bool dwarf1Started = false, dwarf1Read = false;
  bool debug1Relocated = false, debug1Placed = false, line1Relocated = false, dwarf1EntriesDone = false;
  // The names of later DWARF versions (only the names of their units are
  // read, for the warning that they are not).
  DebugSection lineStr;
  std::vector<char> lineStrBytes;
  // DWARF 2 sections held in memory while the entries are read.
  std::vector<char> infoBytes, locBytes, rangesBytes;
  std::vector<std::uint8_t> dwarfWork;
  std::uint32_t infoAlignment = 0;
  // Indexes of the first information section, the line and the frame
  // section (0: none); the combined section's entries start behind its
  // abbreviations.
  std::uint32_t firstInfoIndex = 0, lineIndex = 0, frameIndex = 0;
  std::uint32_t combinedEntries = 0;
  // Relocation sections by the name of the section they relocate.
  std::vector<std::pair<std::string, DebugSection>> relocations;
  std::uint32_t relocationEntrySize = 8;
  std::uint32_t overlayEntrySize = 0, overlayCount = 0;
  // The symbol names.
  std::vector<char> strings;
  std::uint32_t stringsRead = 0;
  // Walk positions.
  std::uint32_t index = 0;
  std::uint8_t copyReturn = kStateSegments;
  std::uint32_t copyAddress = 0;
  std::uint32_t copyPage = 0;  // the overlay page of a section's contents
  std::uint32_t copyRemaining = 0;
  std::uint32_t serial = 0;
  // The last global of the symbol table (the shift after a placed load
  // moves only the globals behind it).
  const SymbolRecord* lastSymbolGlobal = nullptr;
  // The readers of a section relocated first start when the copy is ready.
  bool infoRead = false, linesStarted = false, framesStarted = false;
  bool stabsStarted = false;
};
ElfLoad g_elf;

void ElfReset() { g_elf = ElfLoad{}; }
KvnResetRegistration g_elfReset(ElfReset);

LoadJob& Job() { return LOAD_CurrentJob(); }
BufferedFile* File() { return Job().file; }
LoadSettings& LS() { return LOAD_Settings(); }
ElfLoadSettings& ES() { return ELF_Settings(); }

std::uint32_t U16(const std::uint8_t* p) {
  return g_elf.bigEndian ? static_cast<std::uint32_t>(p[0] << 8 | p[1]) : static_cast<std::uint32_t>(p[1] << 8 | p[0]);
}
std::uint32_t U32(const std::uint8_t* p) {
  return g_elf.bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                         : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

bool Within(std::uint64_t offset, std::uint64_t size) { return offset + size <= g_elf.fileLength; }

void Seek(std::uint32_t offset) {
  if (offset > g_elf.fileLength || FILE_SetPosition(File(), static_cast<std::int32_t>(offset)) < 0)
    LOAD_ErrWrongItem();
}

// Reads exactly n bytes at the current position; a read error ends the
// load with the I/O text, a short read with "#load_wrongitem".
void ReadExact(void* buffer, std::uint32_t n) {
  if (n == 0) return;
  const long r = FILE_Read(File(), buffer, static_cast<long>(n));
  if (r < 0) LOAD_IOError();
  if (static_cast<std::uint32_t>(r) != n) LOAD_ErrWrongItem();
}

// Reads a whole section into a buffer now: the file position is kept.
void ReadWhole(const DebugSection& s, std::vector<char>& out) {
  if (!Within(s.offset, s.size)) LOAD_ErrWrongItem();
  const std::uint32_t keep = FILE_Tell(File());
  try {
    out.resize(s.size);
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  Seek(s.offset);
  ReadExact(out.data(), s.size);
  Seek(keep);
}

bool DeadlinePassed() { return static_cast<std::int32_t>(OS_GetTimeMs() - g_elf.deadline) >= 0; }

ElfSection ReadSectionHeader(std::uint32_t index) {
  std::uint8_t b[kSectionHeaderSize];
  Seek(g_elf.shOffset + index * g_elf.shEntrySize);
  ReadExact(b, sizeof b);
  ElfSection s;
  s.name = U32(b), s.type = U32(b + 4), s.flags = U32(b + 8), s.address = U32(b + 12), s.offset = U32(b + 16);
  s.size = U32(b + 20), s.link = U32(b + 24), s.info = U32(b + 28), s.alignment = U32(b + 32);
  s.entrySize = U32(b + 36);
  return s;
}

// The name at an offset of a string table: it must lie inside the table and
// end with a NUL before the table's end.
const char* TableName(const std::vector<char>& table, std::uint32_t offset, std::uint32_t* length) {
  if (offset >= table.size()) LOAD_ErrWrongItem();
  const char* start = table.data() + offset;
  const void* nul = std::memchr(start, 0, table.size() - offset);
  if (!nul) LOAD_ErrWrongItem();
  *length = static_cast<std::uint32_t>(static_cast<const char*>(nul) - start);
  return start;
}

// ---- State 0: the header ------------------------------------------------------------------------

void CheckTable(std::uint32_t offset, std::uint32_t count, std::uint32_t entrySize, std::uint32_t minimum) {
  if (count == 0) return;
  if (entrySize < minimum) LOAD_ErrWrongItem();
  if (!Within(offset, std::uint64_t{count} * entrySize)) LOAD_ErrWrongItem();
}

int Header() {
  BufferedFile* f = File();
  g_elf.fileLength = FILE_GetLength(f);
  std::uint8_t h[kHeaderSize];
  Seek(0);
  const long r = FILE_Read(f, h, kHeaderSize);
  if (r < 0) LOAD_IOError();
  if (r != kHeaderSize) LOAD_ErrWrongItem();
  if (h[1] != 'E' || h[2] != 'L' || h[3] != 'F') LOAD_ErrWrongItem();
  g_elf.bigEndian = h[5] == 2;
  if (h[6] > 1) LOAD_ErrWrongItem();
  if (U32(h + 20) != 1) LOAD_ErrWrongItem();
  g_elf.type = U16(h + 16);
  // Only the 32-bit layout is known: a 64-bit file would be misread.
  if (h[4] != 1) LOAD_ErrWrongItem();
  if (g_elf.type == 1) {
    if (ES().placementCount == 0) LOAD_Warning("!!Warning: relocatable ELF file");
  } else if (g_elf.type != 2 && g_elf.type != 3) {
    LOAD_Warning("!!Warning: unknown FILE file type");
  }
  if ((EMU_IsLittleEndian() != 0) == g_elf.bigEndian) LOAD_Warning("#load_invmagic");
  g_elf.entry = U32(h + 24);
  g_elf.phOffset = U32(h + 28);
  g_elf.shOffset = U32(h + 32);
  g_elf.phEntrySize = U16(h + 42);
  g_elf.phCount = U16(h + 44);
  g_elf.shEntrySize = U16(h + 46);
  g_elf.shCount = U16(h + 48);
  g_elf.shNameIndex = U16(h + 50);
  CheckTable(g_elf.phOffset, g_elf.phCount, g_elf.phEntrySize, kProgramHeaderSize);
  CheckTable(g_elf.shOffset, g_elf.shCount, g_elf.shEntrySize, kSectionHeaderSize);

  std::uint64_t codeTotal = 0;
  for (std::uint32_t i = 0; i < g_elf.phCount; ++i) {
    std::uint8_t p[kProgramHeaderSize];
    Seek(g_elf.phOffset + i * g_elf.phEntrySize);
    ReadExact(p, sizeof p);
    if (U32(p) == 1) codeTotal += U32(p + 16);
  }
  LOAD_SetProgressTotal(codeTotal);
  LOAD_SetSymbolTotal(1000);

  if (g_elf.shNameIndex != 0) {
    if (g_elf.shNameIndex >= g_elf.shCount) LOAD_ErrWrongItem();
    const ElfSection s = ReadSectionHeader(g_elf.shNameIndex);
    if (s.type != 3) LOAD_ErrWrongItem();
    ReadWhole(DebugSection{s.offset, s.size, 0, true}, g_elf.sectionNames);
  }
  if (ES().codeBySection && g_elf.shCount) {
    Seek(g_elf.shOffset);
    g_elf.state = kStateSectionHeaders;
  } else {
    if (g_elf.phCount) Seek(g_elf.phOffset);
    g_elf.state = kStateSegments;
  }
  g_elf.index = 0;
  g_elf.global = SYMLOAD_AddGlobalModule();
  g_elf.demanglingStyle = ELF_DemanglingStyle();
  SYM_DemangleSettings().style = g_elf.demanglingStyle;
  return 1;
}

// ---- States 1, 2 and 3: contents ------------------------------------------------------------------

void BeginCopy(std::uint32_t offset, std::uint32_t address, std::uint32_t size, std::uint8_t back) {
  Seek(offset);
  g_elf.copyAddress = address;
  g_elf.copyPage = 0;
  g_elf.copyRemaining = size;
  g_elf.copyReturn = back;
  g_elf.state = kStateCopy;
}

void AfterLastSegment() {
  if (g_elf.shCount == 0) {
    g_elf.state = kStateEnd;
    return;
  }
  Seek(g_elf.shOffset);
  g_elf.index = 0;
  g_elf.state = kStateSectionHeaders;
}

int Segments() {
  while (g_elf.index < g_elf.phCount) {
    const std::uint32_t i = g_elf.index++;
    std::uint8_t p[kProgramHeaderSize];
    Seek(g_elf.phOffset + i * g_elf.phEntrySize);
    ReadExact(p, sizeof p);
    const std::uint32_t type = U32(p), offset = U32(p + 4), virt = U32(p + 8), phys = U32(p + 12);
    const std::uint32_t fileSize = U32(p + 16);
    if (type != 1 || fileSize == 0) continue;
    std::uint32_t address = (phys == 0 || ES().logicalLoad) ? virt : phys;
    std::uint32_t length = fileSize;
    const std::uint8_t* none = nullptr;
    const std::uint32_t before = address;
    if (!LOAD_ClipToRange(&address, &length, &none)) continue;
    const std::uint32_t moved = address - before;
    if (LS().mapRanges) {
      const AccessWord access = LS().offset.access;
      SYMLOAD_AddMemoryMapEntry(AddressValue{address, access},
                                AddressValue{virt + moved, LS().programAccess},
                                AddressValue{phys + moved, LS().programAccess + 0x40000000u}, length);
    }
    if (LS().code) {
      if (offset > g_elf.fileLength) LOAD_ErrWrongItem();
      BeginCopy(offset, before, fileSize, kStateSegments);
      return 1;
    }
  }
  AfterLastSegment();
  return 1;
}

int Copy() {
  const LoadJob& job = Job();
  const std::uint32_t block = std::max<std::uint32_t>(1, std::min<std::uint32_t>(job.blockSize, 4096));
  std::vector<std::uint8_t> buffer(block);
  for (int countdown = 10; g_elf.copyRemaining > 0;) {
    const std::uint32_t n = std::min(block, g_elf.copyRemaining);
    const long r = FILE_Read(File(), buffer.data(), static_cast<long>(n));
    if (r < 0) LOAD_IOError();
    if (r == 0) {
      LOAD_WarnWrongItem();
      g_elf.copyRemaining = 0;
      break;
    }
    std::uint32_t address = g_elf.copyAddress;
    std::uint32_t length = static_cast<std::uint32_t>(r);
    const std::uint8_t* data = buffer.data();
    if (LOAD_ClipToRange(&address, &length, &data) &&
        LOAD_WriteBlock(AddressValue{address, LS().offset.access + g_elf.copyPage}, length, data) < 0)
      LOAD_Throw();
    g_elf.copyAddress += static_cast<std::uint32_t>(r);
    g_elf.copyRemaining -= static_cast<std::uint32_t>(r);
    if (--countdown == 0) {
      countdown = 10;
      if (g_elf.copyRemaining && DeadlinePassed()) return 1;
    }
  }
  g_elf.state = g_elf.copyReturn;
  if (g_elf.state == kStateSegments && g_elf.index < g_elf.phCount) Seek(g_elf.phOffset + g_elf.index * g_elf.phEntrySize);
  return 1;
}

void ToSymbols() {
  if (g_elf.symtab.present) {
    ELF_BeginPlacedSymbols(g_elf.symtab.size / kSymbolSize);
    Seek(g_elf.symtab.offset);
    g_elf.index = 0;
    g_elf.state = kStateSymbols;
  } else {
    g_elf.state = kStateEnd;
  }
}

int Sections() {
  while (g_elf.index < g_elf.shCount) {
    const std::uint32_t i = g_elf.index++;
    if (i == 0) continue;
    RangeRecord* r = g_elf.sectionTable[i];
    if (!r) continue;
    const std::uint32_t offset = r->loaderWords[4];
    const std::uint32_t size = g_elf.sectionFileSize[i];
    if (offset == 0 || offset == 0xFFFFFFFFu || size == 0) continue;
    if (!LS().code) {
      SYMLOAD_AddLoadedRange(AddressValue{r->start + LS().offset.offset, LS().offset.access + ELF_OverlayPage(i)},
                             size);
      continue;
    }
    if (!Within(offset, size)) LOAD_ErrWrongItem();
    BeginCopy(offset, r->start, size, kStateSections);
    g_elf.copyPage = ELF_OverlayPage(i);
    return 1;
  }
  ToSymbols();
  return 1;
}

// ---- State 11: section headers ----------------------------------------------------------------------

void Record(DebugSection& d, const ElfSection& s) {
  d.offset = s.offset;
  d.size = s.size;
  d.address = s.address;
  d.present = true;
}

// The sections read now or later must lie inside the file.
void RecordChecked(DebugSection& d, const ElfSection& s) {
  if (!Within(s.offset, s.size)) LOAD_ErrWrongItem();
  Record(d, s);
}

// The relocation section of a debugging section (none: size 0).
DebugSection RelocationOf(std::string_view section) {
  for (const auto& r : g_elf.relocations)
    if (r.first == section) return r.second;
  return DebugSection{};
}

// A placed load relocates a debugging section first: true when the load
// goes to the relocation states (the section is read from the copy at
// offset 0 afterwards).
bool RelocateFirst(DebugSection& d, std::string_view name, std::uint8_t next) {
  if (!ELF_IsPlacedLoad() || !d.present || d.size == 0) return false;
  const DebugSection r = RelocationOf(name);
  if (!r.present || !DWARF_PrepareRelocatedSection(next, d.offset, d.size, r.offset, r.size)) return false;
  d.offset = 0;
  return true;
}

// The relocation sections of the debugging sections.
bool IsDebugRelocation(std::string_view n, std::string_view prefix) {
  if (n.substr(0, prefix.size()) != prefix) return false;
  const std::string_view target = n.substr(prefix.size());
  for (const char* known : {".debug", ".debug_info", ".debug_loc", ".debug_ranges", ".line", ".debug_line",
                            ".debug_frame", ".stab"})
    if (target == known) return true;
  return false;
}

// An unsigned LEB128 number of the buffer at pos; a number that runs past
// the end is a damaged item.
std::uint32_t Uleb(const std::vector<char>& b, std::size_t& pos) {
  std::uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    if (pos >= b.size()) LOAD_ErrWrongItem();
    const auto byte = static_cast<std::uint8_t>(b[pos++]);
    if (shift < 32) v |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return v;
  }
}

// The combined section: its abbreviations up to a code 0 followed by a zero
// byte become the abbreviation table, the entries follow them.
void SplitCombined(const ElfSection& s) {
  std::vector<char> bytes;
  ReadWhole(DebugSection{s.offset, s.size, 0, true}, bytes);
  std::size_t pos = 0;
  for (;;) {
    if (Uleb(bytes, pos) == 0) {
      if (pos < bytes.size() && bytes[pos] == 0) {
        bytes.resize(pos);
        g_elf.abbrevBytes = std::move(bytes);
        g_elf.combinedEntries = static_cast<std::uint32_t>(pos);
        return;
      }
      if (pos >= bytes.size()) LOAD_ErrWrongItem();
      continue;
    }
    Uleb(bytes, pos);  // tag
    if (pos >= bytes.size()) LOAD_ErrWrongItem();
    ++pos;  // children
    for (;;) {
      const std::uint32_t attribute = Uleb(bytes, pos);
      const std::uint32_t form = Uleb(bytes, pos);
      if (attribute == 0 && form == 0) break;
    }
  }
}

void PrepareStrings();

// "METAWARE": the unnamed section symbols give the addresses of their
// sections; they are taken only when every known section got one, checked
// after each round of section-count symbols, and not at all when a symbol's
// size differs from its section's.
void SectionAddressesFromSymbols() {
  const std::uint32_t count = g_elf.symtab.size / kSymbolSize;
  std::vector<std::uint32_t> addresses(g_elf.shCount, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t e[kSymbolSize];
    Seek(g_elf.symtab.offset + i * kSymbolSize);
    ReadExact(e, sizeof e);
    const std::uint32_t shndx = U16(e + 14);
    if ((e[12] & 0x0F) == 3 && U32(e) == 0 && shndx >= 1 && shndx < g_elf.shCount && g_elf.sectionTable[shndx]) {
      const RangeRecord* r = g_elf.sectionTable[shndx];
      if (U32(e + 8) != r->end - r->start + 1) return;
      addresses[shndx] = U32(e + 4);
    }
    if ((i + 1) % g_elf.shCount != 0) continue;
    bool all = true;
    for (std::uint32_t k = 1; k < g_elf.shCount; ++k)
      if (g_elf.sectionTable[k] && addresses[k] == 0) all = false;
    if (!all) continue;
    for (std::uint32_t k = 1; k < g_elf.shCount; ++k) {
      RangeRecord* r = g_elf.sectionTable[k];
      if (!r) continue;
      const std::uint32_t length = r->end - r->start;
      r->start = addresses[k];
      r->end = addresses[k] + length;
    }
    return;
  }
}

int SectionHeaders() {
  if (g_elf.index == 0) {
    if (g_elf.entry != 0xFFFFFFFFu) LOAD_AddEntryPoint(kLoadEntryPc, g_elf.entry);
    if (g_elf.type == 2 && g_elf.entry != 0xFFFFFFFFu) SYMLOAD_NoteProgramEntry(g_elf.entry);
    g_elf.sectionTable.assign(g_elf.shCount + 2, nullptr);
    g_elf.sectionFileSize.assign(g_elf.shCount + 2, 0);
    if (ES().placementCount) ELF_BeginPlacedLoad(g_elf.shCount, g_elf.fileLength, g_elf.bigEndian);
  }
  ProgramRecord* program = SYM_CurrentProgram();
  for (int countdown = 10; g_elf.index < g_elf.shCount;) {
    const std::uint32_t i = g_elf.index++;
    const ElfSection s = ReadSectionHeader(i);
    std::uint32_t nameLength = 7;
    const char* name = "unnamed";
    if (!g_elf.sectionNames.empty()) name = TableName(g_elf.sectionNames, s.name, &nameLength);
    if (s.flags & 2) {
      RangeRecord t;
      t.start = s.address;
      t.end = s.address + s.size - 1;
      t.access = (s.flags & 4) ? LS().programAccess : LS().dataAccess;
      t.kind = kSymKindRange;
      t.flags = 65;
      t.parent = program;
      std::uint32_t sectionFlags = (s.flags & 4) ? 5 : 1;
      if (s.flags & 1) sectionFlags += 2;
      if (s.type != 8) sectionFlags += 0x20;
      t.loaderWords[0] = sectionFlags;
      t.loaderWords[4] = s.type == 8 ? 0 : s.offset;
      RangeRecord* r = SYMLOAD_AddRangeRecord(t, name, nameLength);
      g_elf.sectionTable[i] = r;
      g_elf.sectionFileSize[i] = s.type == 8 ? 0 : s.size;
      ELF_NotePlacedSection(i, r, (s.flags & 4) != 0);
      if ((s.flags & 4) && ES().placementCount == 0 && s.size) {
        if (s.address < program->start) program->start = s.address;
        if (t.end > program->end) program->end = t.end;
        program->access = LS().programAccess;
      }
    }
    const std::string_view n(name, nameLength);
    ElfSection d = s;
    if (ES().metrowerks && ES().bugfix && n.substr(0, 6) == ".debug") d.address = 0;
    switch (s.type) {
      case 1:
        if (n == ".debug") {
          RecordChecked(g_elf.debug1, d);
          if (!g_elf.firstInfoIndex) g_elf.firstInfoIndex = i;
        } else if (n == ".debug_info") {
          RecordChecked(g_elf.debugInfo, d);
          g_elf.firstInfoIndex = i;
          g_elf.infoAlignment = s.alignment;
        } else if (n == ".debuginfo") {
          RecordChecked(g_elf.debugInfo, d);
          g_elf.firstInfoIndex = i;
          SplitCombined(d);
        } else if (n == ".debug_sfnames") {
          ReadWhole(DebugSection{d.offset, d.size, 0, true}, g_elf.sfnames);
        } else if (n == ".debug_srcinfo") {
          ReadWhole(DebugSection{d.offset, d.size, 0, true}, g_elf.srcinfo);
        } else if (n == ".debug_abbrev") {
          RecordChecked(g_elf.abbrev, d);
          ReadWhole(g_elf.abbrev, g_elf.abbrevBytes);
        } else if (n == ".debug_loc") {
          RecordChecked(g_elf.loc, d);
        } else if (n == ".debug_ranges") {
          RecordChecked(g_elf.ranges, d);
        } else if (n == ".debug_str") {
          RecordChecked(g_elf.str, d);
          ReadWhole(g_elf.str, g_elf.strBytes);
        } else if (n == ".debug_line_str") {
          RecordChecked(g_elf.lineStr, d);
          ReadWhole(g_elf.lineStr, g_elf.lineStrBytes);
        } else if (n == ".debug_line") {
          RecordChecked(g_elf.line, d);
          g_elf.lineIndex = i;
        } else if (n == ".debug_frame") {
          if (LS().frames) {
            RecordChecked(g_elf.frame, d);
            g_elf.frameIndex = i;
          }
        } else if (n == ".line") {
          if (!g_elf.line1.present) {
            RecordChecked(g_elf.line1, d);
            if (!g_elf.lineIndex) g_elf.lineIndex = i;
          }
        } else if (n == ".debug_macinfo") {
          if (LS().macros) RecordChecked(g_elf.macinfo, d);
        } else if (n == ".stab") {
          RecordChecked(g_elf.stab, d);
        } else if (n == ".vdebug" || n == ".vline" || n == ".mdebug") {
          g_elf.hasVdebug = true;
          if (s.address != 0) LOAD_Warning("#load_debnotzero");
        }
        break;
      case 2:
        if (n == ".symtab") RecordChecked(g_elf.symtab, s);
        break;
      case 3:
        if (n == ".strtab") {
          RecordChecked(g_elf.strtab, s);
        } else if (n == ".shstrtab") {
          RecordChecked(g_elf.shstrtab, s);
        } else if (n == ".stabstr") {
          RecordChecked(g_elf.stabstr, s);
        } else if (n == ".vdbstrtab") {
          if (s.address != 0) LOAD_Warning("#load_debnotzero");
        }
        break;
      case 4:
      case 9:
        if (IsDebugRelocation(n, s.type == 4 ? ".rela" : ".rel")) {
          DebugSection r;
          RecordChecked(r, s);
          g_elf.relocations.emplace_back(std::string(n.substr(s.type == 4 ? 5 : 4)), r);
          g_elf.relocationEntrySize = s.type == 4 ? 12 : 8;
        }
        break;
      case 0x70000004:
        if (n.size() > 14 && n[0] == '.' && n.substr(n.size() - 14) == ".debug_overlay") {
          if (!Within(s.offset, s.size)) LOAD_ErrWrongItem();
          if (s.size != 0) {
            g_elf.overlayEntrySize = s.entrySize;
            g_elf.overlayCount = s.entrySize ? s.size / s.entrySize : 0;
            ELF_NoteOverlayTable(s.offset, s.size, s.entrySize);
          }
        }
        break;
      default:
        break;
    }
    if (--countdown == 0) {
      countdown = 10;
      if (g_elf.index < g_elf.shCount && DeadlinePassed()) return 1;
    }
  }
  ELF_SetRelocationEntrySize(g_elf.relocationEntrySize);
  ELF_PlaceSections(program);
  if (ES().metaware && g_elf.symtab.present && (ES().codeBySection || ELF_OverlayState() != 0))
    SectionAddressesFromSymbols();
  // The options override what was found.
  const int mode = ES().debugMode;
  if (mode == 1 || mode == 2) g_elf.stab = g_elf.stabstr = DebugSection{}, g_elf.hasVdebug = false;
  if (mode == 2) g_elf.debug1 = g_elf.line1 = DebugSection{};
  if (mode == 3) {
    g_elf.debug1 = g_elf.line1 = g_elf.debugInfo = g_elf.line = g_elf.frame = DebugSection{};
    g_elf.hasVdebug = false;
  }
  if (!LS().symbols) {
    g_elf.stab = g_elf.stabstr = g_elf.line = g_elf.line1 = g_elf.frame = g_elf.macinfo = g_elf.symtab =
        g_elf.debugInfo = g_elf.debug1 = g_elf.loc = g_elf.ranges = g_elf.str = DebugSection{};
  }
  if (!g_elf.strtab.present) g_elf.strtab = g_elf.shstrtab;
  std::uint64_t total = 0;
  for (const DebugSection* d : {&g_elf.symtab, &g_elf.strtab, &g_elf.debugInfo, &g_elf.debug1, &g_elf.line,
                                &g_elf.line1, &g_elf.frame, &g_elf.macinfo, &g_elf.stab})
    if (d->present) total += d->size;
  LOAD_SetSymbolTotal(total);
  LOAD_State().symbolDone = 0;
  if (ELF_OverlayState() == 2)
    g_elf.state = kElfStateOverlaySections;
  else
    PrepareStrings();
  return 1;
}

// ---- States 26 and 27: overlays ---------------------------------------------------------------------

ElfOverlayFile OverlayFile() {
  ElfOverlayFile f;
  f.file = File();
  f.length = g_elf.fileLength;
  f.bigEndian = g_elf.bigEndian;
  f.phOffset = g_elf.phOffset;
  f.phEntrySize = g_elf.phEntrySize;
  f.phCount = g_elf.phCount;
  f.sections = &g_elf.sectionTable;
  f.sectionCount = g_elf.shCount;
  return f;
}

int OverlaySections() {
  ELF_DefineOverlaySections(OverlayFile(), LS().offset.offset, LS().programAccess);
  if (LS().symbols)
    g_elf.state = kElfStateOverlayEntries;
  else
    PrepareStrings();
  return 1;
}

int OverlayEntries() {
  ELF_ReadOverlayEntries(OverlayFile(), g_elf.firstInfoIndex, g_elf.lineIndex, g_elf.frameIndex);
  if (ES().misc & 0x400)
    ELF_WriteOverlayPages(Job().fileName, g_elf.debugInfo.present, g_elf.line.present);
  PrepareStrings();
  return 1;
}

// The string table is read next (state 12), or without one the contents by
// section or the symbols.
void PrepareStrings() {
  if (g_elf.strtab.present && g_elf.symtab.present) {
    try {
      g_elf.strings.assign(g_elf.strtab.size, 0);
    } catch (const std::bad_alloc&) {
      LOAD_OutOfMemory();
    }
    g_elf.stringsRead = 0;
    Seek(g_elf.strtab.offset);
    g_elf.state = kStateStrings;
  } else if (ES().codeBySection) {
    g_elf.index = 0;
    g_elf.state = kStateSections;
  } else {
    ToSymbols();
  }
}

// ---- State 12: the string table -------------------------------------------------------------------

int Strings() {
  const std::uint32_t n = std::min(kStringSlice, g_elf.strtab.size - g_elf.stringsRead);
  ReadExact(g_elf.strings.data() + g_elf.stringsRead, n);
  g_elf.stringsRead += n;
  LOAD_State().symbolDone += n;
  if (g_elf.stringsRead < g_elf.strtab.size) return 1;
  if (ES().codeBySection) {
    g_elf.index = 0;
    g_elf.state = kStateSections;
  } else {
    ToSymbols();
  }
  return 1;
}

// The macro tables follow the DWARF sections when "MACRO" kept them.
std::uint8_t AfterDwarf() { return g_elf.macinfo.present && g_elf.macinfo.size ? kStateMacros : kStateEnd; }

// ---- State 4: the symbol table --------------------------------------------------------------------

bool StartsWith(const char* name, std::uint32_t length, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(name, prefix, n) == 0;
}

SymbolRecord* EnterSymbol(const std::uint8_t* e, std::uint32_t number) {
  const std::uint32_t nameOffset = U32(e), size = U32(e + 8);
  std::uint32_t value = U32(e + 4);
  const std::uint8_t info = e[12];
  const std::uint32_t shndx = U16(e + 14);
  if (ELF_IsPlacedLoad() && !ELF_PlaceSymbol(number, shndx, size, &value)) return nullptr;
  if (nameOffset == 0) return nullptr;
  if (shndx >= g_elf.shCount && shndx < kSectionReserved) LOAD_ErrWrongItem();
  std::uint32_t length = 0;
  if (g_elf.strings.empty()) LOAD_ErrWrongItem();
  const char* name = TableName(g_elf.strings, nameOffset, &length);
  if (length == 0) return nullptr;
  const std::uint32_t type = info & 0x0F;
  const bool knownIndex = shndx >= 1 && shndx < g_elf.shCount;
  const RangeRecord* section = knownIndex ? g_elf.sectionTable[shndx] : nullptr;
  AccessWord access;
  std::uint8_t kind;
  switch (type) {
    case 0:
      if (StartsWith(name, length, "__crc_") && !ES().anySymbol) return nullptr;
      access = section ? section->access : LS().codeAccess;
      if (shndx == 0 || !knownIndex) {
        kind = kSymKindAbsoluteLabel;
      } else if (section || ES().anySymbol) {
        kind = kSymKindLabel;
      } else {
        return nullptr;
      }
      break;
    case 1:
      access = LS().dataAccess;
      kind = kSymKindLabel;
      break;
    case 2:
      access = LS().programAccess;
      kind = kSymKindLabel;
      break;
    case 13:
      access = LS().codeAccess;
      kind = kSymKindAbsoluteLabel;
      break;
    default:
      return nullptr;
  }
  if (ES().compiler != 0) {
    if (length > 1 && name[1] == '.' && (name[0] == '_' || name[0] == '.') && !ES().anySymbol) return nullptr;
    if (name[length - 1] == '.' || (length >= 3 && name[length - 3] == '.')) {
      if (name[0] == '.') return nullptr;
      length = static_cast<std::uint32_t>(std::find(name, name + length, '.') - name);
    }
  }
  if (ELF_OverlayState() != 0)
    access = (access & 0xFFFF0000u) | ELF_OverlayPage(knownIndex ? shndx : 0);
  if (value == 0 && !ES().keepZero) return nullptr;
  SymbolRecord head;
  head.start = value;
  head.end = value + size - 1;
  head.access = access;
  head.kind = kind;
  head.flags = (info >> 4) == 0 ? 66 : 65;
  head.parent = g_elf.global;
  if (length > kNameMax) {
    const std::string serial = "@" + std::to_string(++g_elf.serial);
    return SYMLOAD_AddGlobal(head, serial.c_str(), static_cast<std::uint32_t>(serial.size()));
  }
  return SYMLOAD_AddGlobal(head, name, length);
}

int Symbols() {
  const std::uint32_t count = g_elf.symtab.size / kSymbolSize;
  for (int countdown = 10; g_elf.index < count;) {
    std::uint8_t e[kSymbolSize];
    ReadExact(e, sizeof e);
    ++g_elf.index;
    LOAD_State().symbolDone += kSymbolSize;
    const std::uint32_t number = g_elf.index - 1;
    SymbolRecord* r = EnterSymbol(e, number);
    if (r && ELF_IsPlacedLoad() && U16(e + 14) == 0xFFF2) ELF_NoteCommonRecord(number, r);
    if (--countdown == 0) {
      countdown = 10;
      if (g_elf.index < count && DeadlinePassed()) return 1;
    }
  }
  ELF_AssignCommonSymbols();
  g_elf.lastSymbolGlobal = SYM_CurrentProgram()->globals.tail;
  if (g_elf.debugInfo.present && g_elf.debugInfo.size)
    Job().formatName = "ELF/DWARF2";
  else if (g_elf.debug1.present && g_elf.debug1.size)
    Job().formatName = "ELF/DWARF";
  else
    Job().formatName = "ELF";
  if (g_elf.debugInfo.present && g_elf.debugInfo.size) {
    g_elf.state = kStateDwarfLoc;
    RelocateFirst(g_elf.loc, ".debug_loc", kStateDwarfLoc);
  } else if (g_elf.debug1.present && g_elf.debug1.size) {
    g_elf.state = kStateDwarf1Entries;
  } else {
    g_elf.state = kStateEnd;
  }
  return 1;
}

// ---- States 8 and 5: DWARF 1 entries and line rows -----------------------------------------------

int Dwarf1Entries() {
  if (!g_elf.dwarf1Started) {
    // A placed load reads the entries from their relocated copy.
    if (!g_elf.debug1Relocated) {
      g_elf.debug1Relocated = true;
      if (RelocateFirst(g_elf.debug1, ".debug", kStateDwarf1Entries)) {
        g_elf.debug1Placed = true;
        return 1;
      }
    }
    ReadWhole(g_elf.debug1, g_elf.debug1Bytes);
    ELF_RestoreInputFile();
    if (RelocationOf(".debug").present && !g_elf.debug1Placed && g_elf.debug1.address != 0 && !ES().metrowerks)
      LOAD_WarnHasRelocations();
    DWARF1_StartDebug(&g_elf.debug1Bytes, g_elf.bigEndian);
    g_elf.dwarf1Started = g_elf.dwarf1Read = true;
  }
  if (!g_elf.dwarf1EntriesDone) {
    if (DWARF1_ReadEntries(g_elf.deadline)) return 1;
    LOAD_State().symbolDone += g_elf.debug1.size;
    g_elf.dwarf1EntriesDone = true;
  }
  if (g_elf.line1.present && g_elf.line1.size && !ES().noLines) {
    if (!g_elf.line1Relocated) {
      g_elf.line1Relocated = true;
      if (RelocateFirst(g_elf.line1, ".line", kStateDwarf1Entries)) return 1;
    }
    ReadWhole(g_elf.line1, g_elf.line1Bytes);
    ELF_RestoreInputFile();
    DWARF1_BeginLines(&g_elf.line1Bytes, g_elf.line1.address, g_elf.bigEndian, &g_elf.srcinfo, &g_elf.sfnames);
    g_elf.state = kStateDwarf1Lines;
  } else {
    g_elf.state = AfterDwarf();
  }
  return 1;
}

int Dwarf1Lines() {
  if (DWARF1_ReadLines(g_elf.deadline)) return 1;
  LOAD_State().symbolDone += g_elf.line1.size;
  g_elf.state = AfterDwarf();
  return 1;
}

// ---- States 24, 25 and 9: DWARF 2 entries ----------------------------------------------------------

DwarfSpan Span(const std::vector<char>& bytes, const DebugSection& d) {
  DwarfSpan s;
  s.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  s.size = static_cast<std::uint32_t>(bytes.size());
  s.present = d.present;
  return s;
}

int DwarfLoc() {
  if (g_elf.loc.present) ReadWhole(g_elf.loc, g_elf.locBytes);
  ELF_RestoreInputFile();
  g_elf.state = kStateDwarfRanges;
  RelocateFirst(g_elf.ranges, ".debug_ranges", kStateDwarfRanges);
  return 1;
}

int DwarfRanges() {
  if (g_elf.ranges.present) ReadWhole(g_elf.ranges, g_elf.rangesBytes);
  ELF_RestoreInputFile();
  g_elf.state = kStateDwarfInfo;
  if (!g_elf.combinedEntries) RelocateFirst(g_elf.debugInfo, ".debug_info", kStateDwarfInfo);
  return 1;
}

// The entries in memory (read from the relocated copy of a placed load),
// and the reader started.
void StartInfo() {
  if (g_elf.combinedEntries) {
    // The combined section: the entries follow its abbreviations.
    std::vector<char> all;
    ReadWhole(g_elf.debugInfo, all);
    g_elf.infoBytes.assign(all.begin() + g_elf.combinedEntries, all.end());
  } else {
    ReadWhole(g_elf.debugInfo, g_elf.infoBytes);
  }
  DwarfSections s;
  s.info = Span(g_elf.infoBytes, g_elf.debugInfo);
  s.abbrev = Span(g_elf.abbrevBytes, g_elf.combinedEntries ? g_elf.debugInfo : g_elf.abbrev);
  s.str = Span(g_elf.strBytes, g_elf.str);
  s.lineStr = Span(g_elf.lineStrBytes, g_elf.lineStr);
  s.loc = Span(g_elf.locBytes, g_elf.loc);
  s.ranges = Span(g_elf.rangesBytes, g_elf.ranges);
  s.bigEndian = g_elf.bigEndian;
  s.overlayState = ELF_OverlayState();
  s.overlays = ELF_OverlayTable(0);
  s.unitAlignment = g_elf.infoAlignment > 1 && (g_elf.infoAlignment & (g_elf.infoAlignment - 1)) == 0
                        ? g_elf.infoAlignment
                        : 0;
  if (!ELF_IsPlacedLoad())
    for (const auto& r : g_elf.relocations)
      if (r.first == ".debug_info") s.hasUnappliedRelocations = true;
  ELF_RestoreInputFile();
  DWARF_SetSections(s);
  DWARF_StartInfo();
  g_elf.dwarfWork.assign(kDwarfWorkSize, 0);
}

int DwarfInfo() {
  if (!g_elf.infoRead) {
    StartInfo();
    g_elf.infoRead = true;
    return 1;
  }
  if (DWARF_ReadInfoUnits(g_elf.dwarfWork.data(), kDwarfWorkSize)) return 1;
  // The entries are read: their sections and the reader's tables are not
  // needed by the line and frame readers that follow.
  DWARF_EndInfo();
  std::vector<char>().swap(g_elf.infoBytes);
  std::vector<char>().swap(g_elf.locBytes);
  std::vector<char>().swap(g_elf.rangesBytes);
  std::vector<std::uint8_t>().swap(g_elf.dwarfWork);
  // The format names the DWARF version read (the highest of the units).
  if (const std::uint16_t version = DWARF_Flags().highestVersionRead)
    Job().formatName = "ELF/DWARF" + std::to_string(version);
  else
    Job().formatName = "ELF";
  if (g_elf.line.present && g_elf.line.size && !ES().noLines) {
    g_elf.state = kStateDwarfLines;
    RelocateFirst(g_elf.line, ".debug_line", kStateDwarfLines);
  } else {
    g_elf.state = AfterDwarf();
  }
  return 1;
}

// ---- State 7: DWARF 2 line tables -------------------------------------------------------------------

int DwarfLines() {
  if (!g_elf.linesStarted) {
    DWARF_SetLineSection(DwarfLineSection{g_elf.line.offset, g_elf.line.size, g_elf.line.address, g_elf.bigEndian,
                                          DWARF_Flags().adaUnit, ELF_OverlayTable(1)});
    DWARF_SetLineModuleServices(DWARF_LineModuleServices());
    DWARF_BeginLineUnits(DWARF_CollectLineUnits(SYM_CurrentProgram()->modules.head));
    g_elf.linesStarted = true;
  }
  std::uint64_t bytes = 0;
  const int more = DWARF_ReadLineTables(&bytes);
  LOAD_State().symbolDone += bytes;
  if (more) return 1;
  DWARF_EndLineTables();
  // The line reader was the last to find units by name and path.
  DWARF_FreeModuleTables();
  ELF_RestoreInputFile();
  if (g_elf.frame.present && g_elf.frame.size) {
    g_elf.state = kStateDwarfFrame;
    RelocateFirst(g_elf.frame, ".debug_frame", kStateDwarfFrame);
    return 1;
  }
  g_elf.state = AfterDwarf();
  return 1;
}

// ---- State 23: DWARF 2 frame tables -----------------------------------------------------------------

int DwarfFrame() {
  if (!g_elf.framesStarted) {
    DWARF_SetFrameSection(DwarfFrameSection{g_elf.frame.offset, g_elf.frame.size, 0, g_elf.bigEndian,
                                            LS().programAccess, ELF_OverlayTable(2)});
    DWARF_BeginFrameTable();
    ELF_RestoreInputFile();
    g_elf.dwarfWork.assign(kDwarfWorkSize, 0);
    g_elf.framesStarted = true;
  }
  const std::uint32_t before = DWARF_FrameTableOffset();
  const int more = DWARF_ReadFrameTable(g_elf.dwarfWork.data(), kDwarfWorkSize);
  LOAD_State().symbolDone += DWARF_FrameTableOffset() - before;
  if (more) return 1;
  DWARF_EndFrameTable();
  ELF_RestoreInputFile();
  g_elf.state = AfterDwarf();
  return 1;
}

// ---- State 10: the macro tables ("MACRO") ------------------------------------------------------

int Macros() {
  if (!g_elf.macrosStarted) {
    ReadWhole(g_elf.macinfo, g_elf.macinfoBytes);
    DWARF_BeginMacros(&g_elf.macinfoBytes, g_elf.macinfo.address, SYM_CurrentProgram()->modules.head);
    g_elf.macrosStarted = true;
  }
  if (DWARF_ReadMacros(g_elf.deadline)) return 1;
  LOAD_State().symbolDone += g_elf.macinfo.size;
  g_elf.state = kStateEnd;
  return 1;
}

// ---- The end of the load ------------------------------------------------------------------------------

// The stabs offsets of a placed load: where ".text", ".data" and ".bss" went.
StabsRelocation PlacedStabs() {
  StabsRelocation r;
  r.installed = true;
  for (const RangeRecord* s : g_elf.sectionTable) {
    if (!s) continue;
    const std::string_view n(s->name, s->nameLength);
    if (n == ".text") r.text = s->start;
    if (n == ".data") r.data = s->start;
    if (n == ".bss") r.bss = s->start;
  }
  return r;
}

int EndOfLoad() {
  ELF_RestoreInputFile();
  // What follows works on the records, not on a section.
  DWARF_Place() = DwarfPlace{};
  ELF_FreeTypeTables();
  if (ELF_IsPlacedLoad() && !ELF_RelocationApplied())
    ELF_ShiftPlacedRecords(SYM_CurrentProgram(), g_elf.lastSymbolGlobal);
  if (g_elf.dwarf1Read && !DWARF_Flags().readDwarf2) {
    ELF_CompleteTypes();
    DWARF_FixUpProgram();
  }
  if (DWARF_Flags().readDwarf2) {
    // The style chosen by the DWARF reader is in force before the demangler
    // is prepared for it.
    g_elf.demanglingStyle = DWARF_Flags().demanglingStyle;
    SYM_DemangleSettings().style = g_elf.demanglingStyle;
    // C++ of the Itanium ABI is shown demangled, with the parameter lists
    // that tell overloads apart, unless demangling was set already.
    if (DWARF_Flags().cppUnit && !SYM_DemanglingOn() && g_elf.demanglingStyle == 0x4000)
      SYM_DemangleSettings().args = 0;
    if (DWARF_Flags().cppUnit || SYM_DemanglingOn()) SYM_EnableDemangling(true);
    ELF_CompleteTypes();
    DWARF_FixUpProgram();
  }
  if (g_elf.stab.present && g_elf.stab.size && g_elf.stabstr.present) {
    // The stabs reader follows; it builds the line index at its end.
    Job().formatName = DWARF_Flags().readDwarf2 || (g_elf.debug1.present && g_elf.debug1.size) ? "ELF/MIXED"
                                                                                               : "ELF/STABS";
    g_elf.state = kStateStabs;
    if (!RelocateFirst(g_elf.stab, ".stab", kStateStabs) && ELF_IsPlacedLoad()) STABS_SetRelocation(PlacedStabs());
    return 1;
  }
  SYMLOAD_BuildLineIndex(0);
  if (LS().offset.offset != 0) SYM_RelocateProgram(SYM_CurrentProgram(), LS().offset.offset);
  SYM_SelectDefaultLanguage();
  return 0;
}

// ---- State 17: stabs ------------------------------------------------------------------------------------

int Stabs() {
  if (!g_elf.stabsStarted) {
    std::vector<char> table, strings;
    ReadWhole(g_elf.stab, table);
    ELF_RestoreInputFile();
    ReadWhole(g_elf.stabstr, strings);
    STABS_Begin(std::vector<std::uint8_t>(table.begin(), table.end()), std::move(strings), g_elf.bigEndian);
    g_elf.stabsStarted = true;
    return 1;
  }
  if (STABS_LoadElf(g_elf.bigEndian)) return 1;
  ELF_RestoreInputFile();
  if (LS().offset.offset != 0) SYM_RelocateProgram(SYM_CurrentProgram(), LS().offset.offset);
  return 0;
}

}  // namespace

void ELF_ResetOptions() {
  STABS_ResetOptions();
  ELF_ResetLoadSettings();
  g_elf.state = kStateHeader;
}

std::uint8_t ELF_LoadState() { return g_elf.state; }
void ELF_SetLoadState(std::uint8_t state) { g_elf.state = state; }
std::uint32_t ELF_DemanglingStyleOfLoad() { return g_elf.demanglingStyle; }

int ELF_Load() {
  g_elf.deadline = OS_GetTimeMs() + Job().progressInterval;
  if (g_elf.state == kStateHeader) {
    // A new load: nothing of the last one is kept.
    ElfLoad fresh;
    std::swap(g_elf, fresh);
    // What the DWARF readers saw belongs to the last load.
    DWARF_Flags() = DwarfLoadFlags{};
    ELF_ResetPlacement();
    ELF_ResetOverlayTables();
    // Faults in the debugging sections name their section offset.
    DWARF_Place() = DwarfPlace{};
    LOAD_SetPlaceDescriber(&DWARF_DescribePlace);
  }
  switch (g_elf.state) {
    case kStateHeader: return Header();
    case kStateSegments: return Segments();
    case kStateSections: return Sections();
    case kStateCopy: return Copy();
    case kStateSymbols: return Symbols();
    case kStateSectionHeaders: return SectionHeaders();
    case kStateStrings: return Strings();
    case kStateDwarfLoc: return DwarfLoc();
    case kStateDwarfRanges: return DwarfRanges();
    case kStateDwarfInfo: return DwarfInfo();
    case kStateDwarfLines: return DwarfLines();
    case kStateDwarfFrame: return DwarfFrame();
    case kStateMacros: return Macros();
    case kStateDwarf1Entries: return Dwarf1Entries();
    case kStateDwarf1Lines: return Dwarf1Lines();
    case kStateStabs: return Stabs();
    case kElfStateOverlaySections: return OverlaySections();
    case kElfStateOverlayEntries: return OverlayEntries();
    case kElfStateRelocRead:
    case kElfStateRelocApply:
    case kElfStateRelocWrite: g_elf.state = ELF_RelocationStep(g_elf.state); return 1;
    default: return EndOfLoad();
  }
}

void ELF_Close() {
  const std::uint8_t state = g_elf.state;
  LOAD_SetPlaceDescriber(nullptr);
  DWARF_Place() = DwarfPlace{};
  const std::uint32_t style = g_elf.demanglingStyle;
  ELF_FreeTypeTables();
  ELF_EndPlacedLoad();
  if (LOAD_Settings().diag) DIAG_Printf("tag chunks: %d\n", static_cast<int>(DWARF_Flags().tagChunks));
  DWARF_CloseReader();
  DWARF1_Close();
  DWARF_EndLineTables();
  DWARF_EndFrameTable();
  DWARF_SetSections(DwarfSections{});
  ELF_ResetOverlayTables();
  g_elf = ElfLoad{};
  g_elf.state = state;
  g_elf.demanglingStyle = style;
  SYMLOAD_FreeExternals();
  STABS_Close();
  LOAD_DoneHook();
}

const LoadFormatDescriptor ELF_Format{&ELF_ResetOptions,    &ELF_ParseOptions,      &LOAD_DefaultPrepare,
                                      &ELF_Load,            &ELF_Close,             &LOAD_NotImplemented,
                                      &LOAD_NotImplemented, &LOAD_NotImplementedStep, &LOAD_NotImplementedStep,
                                      &LOAD_NotImplemented, "ELF/DWARF"};
