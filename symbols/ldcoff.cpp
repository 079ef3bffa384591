// The COFF loader.  Every count, size and offset of the file (section and
// symbol counts, the string table, contents, line numbers) is checked
// against the file's length before it is used to read or allocate; all
// fields are little-endian, so a big-endian file ends with an error.
#include "symbols/ldcoff.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "symbols/dwarf.h"
#include "symbols/dwframe.h"
#include "symbols/dwline.h"
#include "symbols/ldcoffint.h"
#include "symbols/ldelf.h"
#include "symbols/ldtypes.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symreloc.h"

namespace coff {

namespace {

// Loads a COFF file with its symbols, as a state machine that works in time slices. COFF_Load()
// runs the step for g_load.state; a step returns 1 to be called again, either in the same state
// after its deadline or in the next one, and Lines() returns 0 at the end. The order is header,
// strings, section headers, contents, then with DWARF data loc, str, info, frame and lines, and
// finally symbols and line numbers, so the state numbers do not give the order. Steps share g_load
// and the file position, which COFF_Close() and the DWARF steps must restore.
enum : std::uint8_t {
  kStateHeader = 0, kStateSectionHeaders = 1, kStateContents = 2, kStateStrings = 3, kStateLines = 4,
  kStateSymbols = 5, kStateDwarfInfo = 7, kStateDwarfLines = 8, kStateDwarfFrame = 9, kStateDwarfLoc = 15,
  kStateDwarfStr = 16,
};

constexpr std::uint32_t kHeaderSize = 20;
constexpr std::uint32_t kSectionHeaderSize = 40;
// A line-number entry: an address or symbol index, then the line.
constexpr std::uint32_t kLineEntrySize = 6;
// The unit in which the string table and section contents are read; the deadline is checked after
// ten such pieces.
constexpr std::uint32_t kPiece = 4096;
constexpr std::uint32_t kSectionNameMax = 4086;
constexpr std::uint32_t kDwarfWorkSize = 180480;

Load g_load;
CoffLoadSettings g_settings;

void Reset() {
  g_load = Load{};
  g_settings = CoffLoadSettings{};
}
KvnResetRegistration g_reset(Reset);

LoadJob& Job() { return LOAD_CurrentJob(); }
BufferedFile* File() { return Job().file; }
LoadSettings& LS() { return LOAD_Settings(); }

// The sum is formed in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is
// rejected, where 32 bits would wrap to 0x10.
bool Within(std::uint64_t offset, std::uint64_t size) { return offset + size <= g_load.fileLength; }

// ---- State 0: the file header ------------------------------------------------------------------

int Header() {
  Job().formatName = "COFF";
  g_load.fileLength = FILE_GetLength(File());
  std::uint8_t h[kHeaderSize];
  if (FILE_SetPosition(File(), 0) < 0) LOAD_ErrSeek();
  const long r = FILE_Read(File(), h, kHeaderSize);
  if (r < 0) LOAD_IOError();
  if (r != kHeaderSize) LOAD_ErrWrongItem();
  g_load.sectionCount = U16(h + 2);
  g_load.symbolOffset = U32(h + 8);
  g_load.symbolCount = U32(h + 12);
  // The section headers follow the optional header.
  g_load.sectionHeaderOffset = kHeaderSize + U16(h + 16);
  if (!Within(g_load.sectionHeaderOffset, std::uint64_t{g_load.sectionCount} * kSectionHeaderSize)) LOAD_ErrWrongItem();
  // Loading without symbols sets the count to 0, which also leaves the string table unread.
  if (!LS().symbols) g_load.symbolCount = 0;
  if (g_load.symbolCount > kSymbolMax) LOAD_Error("#load_typeov");
  const std::uint64_t stringStart =
      std::uint64_t{g_load.symbolOffset} + std::uint64_t{kSymbolSize} * g_load.symbolCount;
  if (g_load.symbolCount && stringStart > g_load.fileLength) LOAD_ErrWrongItem();
  // Without symbols the offset was not checked above, so it is limited to the file length here.
  // The string table is taken to run from the end of the symbols to the end of the file.
  g_load.stringOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(stringStart, g_load.fileLength));
  std::uint32_t stringLength = g_load.symbolCount ? g_load.fileLength - g_load.stringOffset : 0;
  try {
    // Sections are numbered from 1, as symbols refer to them, so entry 0 stays unused. Entries
    // remain null for sections that get no range record.
    g_load.sections.assign(g_load.sectionCount + 1, nullptr);
    g_load.codeSection.assign(g_load.sectionCount + 1, 0);
    // The extra zero byte ends the last string even if the file does not, so TableString() can
    // search for the end.
    g_load.strings.assign(std::size_t{stringLength} + 1, 0);
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  g_load.stringsRead = 0;
  // The offsets exist just for loads with RELOC placements; Relocated() tests the flag before it
  // uses them.
  if (!g_settings.placements.empty()) {
    g_load.relocating = true;
    g_load.sectionOffsets.assign(g_load.sectionCount + 2, 0);
  }
  if (stringLength) Seek(g_load.stringOffset);
  g_load.state = kStateStrings;
  return 1;
}

// ---- State 3: the string table ---------------------------------------------------------------------

int Strings() {
  const std::uint32_t length = static_cast<std::uint32_t>(g_load.strings.size() - 1);
  // The file is read on from where the last call stopped, without a new seek, so nothing may move
  // the position between calls in this state.
  for (int countdown = 10; g_load.stringsRead < length;) {
    const std::uint32_t n = std::min(kPiece, length - g_load.stringsRead);
    ReadExact(g_load.strings.data() + g_load.stringsRead, n);
    g_load.stringsRead += n;
    LOAD_State().symbolDone = g_load.stringsRead;
    if (--countdown == 0) {
      countdown = 10;
      // The deadline is ignored once the table is complete, so the step goes on to the next state
      // instead of costing another call.
      if (g_load.stringsRead < length && DeadlinePassed()) return 1;
    }
  }
  LOAD_SetSymbolTotal(std::uint64_t{length} + std::uint64_t{kSymbolSize} * g_load.symbolCount);
  LOAD_SetProgressTotal(0);
  g_load.index = 1;
  g_load.state = kStateSectionHeaders;
  return 1;
}

// ---- State 1: the section headers ------------------------------------------------------------------

void Keep(DebugSection& d, std::uint32_t offset, std::uint32_t size, std::uint32_t address, std::uint32_t reloc,
          std::uint32_t relocCount) {
  if (!Within(offset, size)) LOAD_ErrWrongItem();
  d = DebugSection{offset, size, address, reloc, relocCount, true};
}

// Reads a noted section into memory and puts the file position back, so it can be called in the
// middle of another sequential read. An absent or empty section leaves the output as it was.
void ReadKept(const DebugSection& d, std::vector<char>& out) {
  if (!d.present || d.size == 0) return;
  try {
    out.resize(d.size);
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  const std::uint32_t keep = FILE_Tell(File());
  Seek(d.offset);
  ReadExact(out.data(), d.size);
  Seek(keep);
}

void Place();

int SectionHeaders() {
  ProgramRecord* program = SYM_CurrentProgram();
  // The totals are carried in locals and stored at a time-out, so the next call adds to them.
  std::uint64_t symbolTotal = LOAD_State().symbolTotal, contentsTotal = LOAD_State().codeTotal;
  for (int countdown = 10; g_load.index <= g_load.sectionCount;) {
    const std::uint32_t number = g_load.index++;
    std::uint8_t s[kSectionHeaderSize];
    // Section number 1 has the first header, hence number - 1.
    Seek(g_load.sectionHeaderOffset + (number - 1) * kSectionHeaderSize);
    ReadExact(s, sizeof s);
    std::string name;
    // A first byte of 0 means that the name is in the string table, at the offset in the second
    // four bytes.
    if (s[0] == 0) {
      if (g_load.strings.size() <= 1) {
        name = "unnamed";
      } else {
        name = std::string(TableString(U32(s + 4), kSectionNameMax));
      }
    } else {
      // A name that fills all eight bytes has no zero at its end, so the length is limited to 8.
      name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
    }
    // Long names of the other producers: "/" and the decimal offset.
    if (name.size() > 1 && name[0] == '/' && g_load.strings.size() > 1 &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      name = std::string(TableString(static_cast<std::uint32_t>(std::stoul(name.substr(1))), kSectionNameMax));
    // The header holds a physical address at 8 and a virtual one at 12; LOGLOAD selects the
    // virtual one.
    const std::uint32_t address = g_settings.logLoad ? U32(s + 12) : U32(s + 8);
    const std::uint32_t size = U32(s + 16), contents = U32(s + 20), relocations = U32(s + 24);
    const std::uint32_t lineOffset = U32(s + 28), relocCount = U16(s + 32), flags = U32(s + 36);
    std::uint32_t lineCount = U16(s + 34);
    // 0xFFFF means that the 16-bit field was too small, and the count is worked out from the space
    // up to the symbol table: entries at 100000 and symbols at 580000 give 480000 / 6 = 80000.
    if (lineCount == 0xFFFF)
      lineCount = lineOffset < g_load.symbolOffset ? (g_load.symbolOffset - lineOffset) / kLineEntrySize : 0;
    if (lineCount && !Within(lineOffset, std::uint64_t{lineCount} * kLineEntrySize)) LOAD_ErrWrongItem();
    if (name == ".stab" || name == ".stabstr" || name == ".comment") continue;
    const bool code = (flags & 0x20) != 0;
    g_load.codeSection[number] = code ? 1 : 0;
    // Line numbers of sections without code are dropped unless ALLLINE was given.
    if (!code && !g_settings.allLines) lineCount = 0;
    const bool isDebug = name.compare(0, 7, ".debug_") == 0;
    // Debugging sections are noted for the DWARF states and get no range record, so their bytes
    // are not written to target memory.
    if ((flags & 0xC003) || isDebug) {
      const std::uint32_t relocationCount = U16(s + 32);
      // With the COFF option the info section stays absent, and HasDwarf() then sends the load
      // straight to the symbol table.
      if (name == ".debug_info" && !g_settings.coffOnly) {
        Keep(g_load.info, contents, size, address, relocations, relocationCount);
        symbolTotal += size;
      } else if (name == ".debug_abbrev") {
        Keep(g_load.abbrev, contents, size, address, 0, 0);
        ReadKept(g_load.abbrev, g_load.abbrevBytes);
      } else if (name == ".debug_loc") {
        Keep(g_load.loc, contents, size, address, relocations, relocationCount);
      } else if (name == ".debug_str") {
        Keep(g_load.str, contents, size, address, 0, 0);
      } else if (name == ".debug_line") {
        Keep(g_load.line, contents, size, address, relocations, relocationCount);
        symbolTotal += size;
      } else if (name == ".debug_frame") {
        Keep(g_load.frame, contents, size, address, relocations, relocationCount);
        symbolTotal += size;
      }
      continue;
    }
    (void)relocCount;
    // An empty section has no last address: the inclusive end below would lie before its start.
    if (size == 0) continue;
    // A contents offset of 0 stands for a section without bytes in the file, so there is nothing
    // to check against its length.
    if (contents && !Within(contents, size)) LOAD_ErrWrongItem();
    RangeRecord t;
    t.start = address;
    t.end = address + size - 1;
    t.access = code ? LS().programAccess : LS().dataAccess;
    t.kind = kSymKindRange;
    t.flags = 0x41;
    t.parent = program;
    std::uint32_t attributes = 0;
    if (flags & 0xC0) attributes |= 0x03;
    // Place() later recognises code sections by this bit.
    if (flags & 0x20) attributes |= 0x04;
    if (flags & 0x60) attributes |= contents ? 0x20 : 0x10;
    // The loader words carry the file data of a section to the later states: Contents() uses the
    // contents offset, Lines() the line count and offset.
    t.loaderWords[kWordAttributes] = attributes ? attributes : 0x3F;
    t.loaderWords[kWordLineCount] = lineCount;
    t.loaderWords[kWordLineOffset] = lineOffset;
    t.loaderWords[kWordContents] = contents;
    RangeRecord* r = SYMLOAD_AddRangeRecord(t, name.data(), static_cast<std::uint32_t>(name.size()));
    g_load.sections[number] = r;
    if (code) {
      // A start above the end marks a program range that is still empty; the first code section
      // then sets the start.
      if (address < program->start || program->start > program->end) program->start = address;
      if (t.end > program->end) program->end = t.end;
      program->access = LS().programAccess;
    }
    if (contents) contentsTotal += size;
    symbolTotal += std::uint64_t{lineCount} * kLineEntrySize;
    if (--countdown == 0) {
      countdown = 10;
      if (g_load.index <= g_load.sectionCount && DeadlinePassed()) {
        LOAD_State().symbolTotal = symbolTotal;
        LOAD_State().codeTotal = contentsTotal;
        return 1;
      }
    }
  }
  if (g_load.info.present) Job().formatName = "COFF/DWARF2";
  // Placement waits until all sections are known, since AFTER may name a section further down the
  // file. It has to come before Contents(), which takes its addresses from the range records.
  if (g_load.relocating) Place();
  LOAD_SetProgressTotal(contentsTotal);
  LOAD_SetSymbolTotal(symbolTotal);
  g_load.index = 1;
  g_load.copying = false;
  g_load.state = kStateContents;
  return 1;
}

// ---- "RELOC": placed sections -----------------------------------------------------------------------

void Place() {
  std::vector<bool> placed(g_load.sectionCount + 1, false);
  // Returns 0 for an unknown name, and also for a section that got no range record, such as an
  // empty one.
  const auto byName = [](const std::string& name) -> std::uint32_t {
    for (std::uint32_t i = 1; i <= g_load.sectionCount; ++i) {
      const RangeRecord* r = g_load.sections[i];
      if (r && std::string_view(r->name, r->nameLength) == name) return i;
    }
    return 0;
  };
  // AFTER needs the final end of the other section, so placing is repeated. If .data AFTER .text
  // stands before .text AT 0x8000 in the file, the first pass places .text and the second .data.
  // Two sections that wait for each other would never finish, hence the limit on passes.
  for (int pass = 0; pass < 100; ++pass) {
    bool waiting = false;
    for (std::uint32_t i = 1; i <= g_load.sectionCount; ++i) {
      RangeRecord* r = g_load.sections[i];
      if (!r || placed[i]) continue;
      const std::string_view name(r->name, r->nameLength);
      for (const CoffPlacement& p : g_settings.placements) {
        if (p.section != name) continue;
        std::uint32_t start = p.address;
        if (p.after) {
          const std::uint32_t other = byName(p.otherSection);
          if (!other || !placed[other]) {
            // Another pass can help only if the other section exists.
            waiting = waiting || other != 0;
            break;
          }
          start = g_load.sections[other]->end + 1;
        }
        // The offset is taken modulo 2^32, so moving down works too: from 0x8000 to 0x1000 gives
        // 0xFFFF9000, and adding that to 0x8000 yields 0x1000.
        const std::uint32_t offset = start - r->start;
        g_load.sectionOffsets[i] = offset;
        r->start += offset;
        r->end += offset;
        placed[i] = true;
        // The first placement given for a section counts; later ones for the same name are not
        // reached.
        break;
      }
    }
    if (!waiting) break;
  }
  // The code range from the code sections; the stab values of the three
  // sections move with them.
  ProgramRecord* program = SYM_CurrentProgram();
  // The range found while reading the headers is for the unmoved addresses, so it is emptied and
  // built again from the moved code sections.
  program->start = 0xFFFFFFFFu;
  program->end = 0;
  for (std::uint32_t i = 1; i <= g_load.sectionCount; ++i) {
    const RangeRecord* r = g_load.sections[i];
    if (!r) continue;
    if (r->loaderWords[kWordAttributes] & 0x04) {
      program->start = std::min(program->start, r->start);
      program->end = std::max(program->end, r->end);
      program->access = LS().programAccess;
    }
    const std::string_view name(r->name, r->nameLength);
    if (name == ".text") COFF_StabOffsets().text = g_load.sectionOffsets[i];
    if (name == ".data") COFF_StabOffsets().data = g_load.sectionOffsets[i];
    if (name == ".bss") COFF_StabOffsets().bss = g_load.sectionOffsets[i];
  }
}

// ---- State 2: the section contents -----------------------------------------------------------------

void StartSymbolWork() {
  if (g_load.symbolCount) Seek(g_load.symbolOffset);
  if (!HasDwarf()) {
    BeginSymbols(g_load.symbolCount);
    BeginModule();
    g_load.index = 0;
    g_load.state = kStateSymbols;
    return;
  }
  std::uint8_t unit[11] = {};
  if (g_load.info.size >= sizeof unit) {
    const std::uint32_t keep = FILE_Tell(File());
    Seek(g_load.info.offset);
    ReadExact(unit, sizeof unit);
    Seek(keep);
  }
  BeginSymbols(g_load.symbolCount);
  g_load.state = kStateDwarfLoc;
}

int Contents() {
  std::vector<std::uint8_t> buffer(kPiece);
  for (int countdown = 10;;) {
    if (!g_load.copying) {
      if (g_load.index > g_load.sectionCount) break;
      RangeRecord* r = g_load.sections[g_load.index++];
      if (!r || r->loaderWords[kWordContents] == 0) continue;
      std::uint32_t address = r->start;
      std::uint32_t length = r->end - r->start + 1;
      // When code is not to be loaded, the section is just entered as a loaded range, clipped in
      // the same way but without reading its bytes.
      if (!LS().code) {
        const std::uint8_t* none = nullptr;
        if (LOAD_ClipToRange(&address, &length, &none))
          SYMLOAD_AddLoadedRange(AddressValue{address, LS().offset.access}, length);
        continue;
      }
      // From here copying, copyAddress and copyRemaining allow a time-out in the middle of a
      // section. The next call goes on without a seek, so the file position must be left alone.
      Seek(r->loaderWords[kWordContents]);
      g_load.copyAddress = r->start;
      g_load.copyRemaining = r->end - r->start + 1;
      g_load.copying = true;
    }
    const std::uint32_t n = std::min(kPiece, g_load.copyRemaining);
    ReadExact(buffer.data(), n);
    // Clipping changes these copies; the progress below uses the unclipped n, so a dropped piece
    // still moves the copy address forward.
    std::uint32_t address = g_load.copyAddress, length = n;
    const std::uint8_t* data = buffer.data();
    if (LOAD_ClipToRange(&address, &length, &data) &&
        LOAD_WriteBlock(AddressValue{address, LS().offset.access}, length, data) < 0)
      LOAD_Throw();
    LOAD_State().bytesDone += n;
    g_load.copyAddress += n;
    g_load.copyRemaining -= n;
    if (g_load.copyRemaining == 0) g_load.copying = false;
    if (--countdown == 0) {
      countdown = 10;
      if (DeadlinePassed()) return 1;
    }
  }
  StartSymbolWork();
  return 1;
}

// ---- States 15, 16, 7, 9 and 8: the DWARF sections ---------------------------------------------------

DwarfSpan Span(const std::vector<char>& bytes, const DebugSection& d) {
  DwarfSpan s;
  s.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  s.size = static_cast<std::uint32_t>(bytes.size());
  s.present = d.present;
  return s;
}

// ---- Relocated debugging sections ("RELOC") ---------------------------------------------------------

constexpr std::uint32_t kRelocationSize = 10;

// Applies the relocations of a debugging section to its bytes: a 32-bit
// address (type 6) moves with the section of its symbol; section-relative,
// section-number and PC-relative entries stay; any other type is a fault.
void Relocate(const DebugSection& d, std::vector<char>& bytes) {
  // Without RELOC no section moves and the stored addresses are already right.
  if (!g_load.relocating || !d.present || d.relocationCount == 0 || bytes.empty()) return;
  if (!Within(d.relocations, std::uint64_t{d.relocationCount} * kRelocationSize)) LOAD_ErrWrongItem();
  const std::uint32_t keep = FILE_Tell(File());
  for (std::uint32_t k = 0; k < d.relocationCount; ++k) {
    std::uint8_t r[kRelocationSize];
    Seek(d.relocations + k * kRelocationSize);
    ReadExact(r, sizeof r);
    const std::uint32_t at = U32(r), symbol = U32(r + 4), type = U16(r + 8);
    // An entry without a symbol has no section to move with.
    if (symbol == 0xFFFFFFFFu) continue;
    // The order of the tests matters: once at is known not to exceed the size, the subtraction
    // cannot wrap, and at least four bytes must remain for the address.
    if (at > bytes.size() || bytes.size() - at < 4 || symbol >= g_load.symbolCount) LOAD_ErrWrongItem();
    switch (type) {
      case 0x00:
      case 0x0A:
      case 0x0B:
      case 0x14: continue;
      case 0x06: break;
      default: LOAD_ErrWrongItem();
    }
    std::uint8_t e[kSymbolSize];
    Seek(g_load.symbolOffset + symbol * kSymbolSize);
    ReadExact(e, sizeof e);
    // With value 0, Relocated() returns the plain shift of the symbol's section. It is 0 for
    // section number 0 and for a section without a range record.
    const std::uint32_t offset = Relocated(U16(e + 12), 0);
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data() + at);
    // The shift is added to the address stored in place: 0x124 in a section moved by 0x8000
    // becomes 0x8124.
    const std::uint32_t v = U32(p) + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  Seek(keep);
}

// A relocated copy of a section the readers read from the file: written to
// the load's temporary file, whose offset it then has.  False when the
// section needs none.
bool CopyRelocated(DebugSection& d) {
  if (!g_load.relocating || !d.present || d.relocationCount == 0) return false;
  std::vector<char> bytes;
  ReadKept(d, bytes);
  Relocate(d, bytes);
  // One temporary file serves all copied sections, each appended at tempEnd; COFF_Close() closes
  // it.
  if (!g_load.temp) {
    g_load.temp = FILE_CreateTempFile(nullptr, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty |
                                                   kFileTemporary | kFilePrivate);
    if (!g_load.temp) LOAD_IOError();
  }
  if (FILE_SetPosition(g_load.temp, static_cast<std::int32_t>(g_load.tempEnd)) < 0) LOAD_IOError();
  if (FILE_Write(g_load.temp, bytes.data(), static_cast<long>(bytes.size())) != static_cast<long>(bytes.size()))
    LOAD_IOError();
  // From now on the offset refers to the temporary file, so the caller has to make that file the
  // input before the section is read.
  d.offset = g_load.tempEnd;
  g_load.tempEnd += static_cast<std::uint32_t>(bytes.size());
  return true;
}

int DwarfLoc() {
  ReadKept(g_load.loc, g_load.locBytes);
  Relocate(g_load.loc, g_load.locBytes);
  // Makes the COFF file the input again before the next state reads sections from it.
  COFF_RestoreInputFile();
  g_load.state = kStateDwarfStr;
  return 1;
}

int DwarfStr() {
  ReadKept(g_load.str, g_load.strBytes);
  ReadKept(g_load.info, g_load.infoBytes);
  Relocate(g_load.info, g_load.infoBytes);
  // The abbreviations were read with the section headers and the location lists in the state
  // before, so all four sections are in memory when the reader gets them.
  DwarfSections s;
  s.info = Span(g_load.infoBytes, g_load.info);
  s.abbrev = Span(g_load.abbrevBytes, g_load.abbrev);
  s.str = Span(g_load.strBytes, g_load.str);
  s.loc = Span(g_load.locBytes, g_load.loc);
  DWARF_SetSections(s);
  // Remembers the end of the module list, so that StartLines() can tell the modules added by the
  // DWARF reader from earlier ones.
  g_load.lastModuleBeforeDwarf = SYM_CurrentProgram()->modules.tail;
  DWARF_StartInfo();
  // The work area belongs to g_load because reading the units takes several calls that share it.
  g_load.dwarfWork.assign(kDwarfWorkSize, 0);
  g_load.state = kStateDwarfInfo;
  return 1;
}

void StartLines() {
  if (g_load.line.present && g_load.line.size) {
    // The copy has to come first: it changes the section's offset, which the next call passes on.
    const bool copied = CopyRelocated(g_load.line);
    DWARF_SetLineSection(DwarfLineSection{g_load.line.offset, g_load.line.size, g_load.line.address, false,
                                          DWARF_Flags().adaUnit, nullptr});
    DWARF_SetLineModuleServices(DWARF_LineModuleServices());
    // With no module before the DWARF units, the collection starts at the head of the list.
    ModuleRecord* first = g_load.lastModuleBeforeDwarf ? static_cast<ModuleRecord*>(g_load.lastModuleBeforeDwarf->next)
                                                       : SYM_CurrentProgram()->modules.head;
    DWARF_BeginLineUnits(DWARF_CollectLineUnits(first));
    // The switch to the temporary file happens only if a copy was made. DwarfLines() switches back
    // when the tables are read.
    if (copied) COFF_ReplaceInputFile(g_load.temp);
  } else {
    DWARF_BeginLineUnits({});
  }
  g_load.state = kStateDwarfLines;
}

int DwarfInfo() {
  // A nonzero result means that units are left, so the state stays and the next call goes on.
  if (DWARF_ReadInfoUnits(g_load.dwarfWork.data(), kDwarfWorkSize)) return 1;
  COFF_RestoreInputFile();
  // The frame table is read only if it was asked for and exists; otherwise the line tables follow
  // directly.
  if (g_load.frame.present && g_load.frame.size && LS().frames) {
    const bool copied = CopyRelocated(g_load.frame);
    DWARF_SetFrameSection(
        DwarfFrameSection{g_load.frame.offset, g_load.frame.size, 0, false, LS().programAccess, nullptr});
    if (copied) COFF_ReplaceInputFile(g_load.temp);
    DWARF_BeginFrameTable();
    COFF_RestoreInputFile();
    g_load.state = kStateDwarfFrame;
    return 1;
  }
  StartLines();
  return 1;
}

int DwarfFrame() {
  if (DWARF_ReadFrameTable(g_load.dwarfWork.data(), kDwarfWorkSize)) return 1;
  DWARF_EndFrameTable();
  // StartLines() may copy the line section out of the COFF file, so that file must be the input
  // again before the call.
  COFF_RestoreInputFile();
  StartLines();
  return 1;
}

int DwarfLines() {
  if (DWARF_LoadLineTables(false)) return 1;
  COFF_RestoreInputFile();
  DWARF_EndLineTables();
  // The DWARF readers have moved the file position, and ReadSymbols() expects it at the symbol
  // table.
  if (g_load.symbolCount) Seek(g_load.symbolOffset);
  BeginModule();
  g_load.index = 0;
  g_load.state = kStateSymbols;
  return 1;
}

// ---- State 5: the symbol table (symbols/ldcoffsym.cpp) -----------------------------------------------

int Symbols() {
  if (!ReadSymbols()) return 1;
  EndSymbols();
  // Line numbers come after the symbols because their function entries refer to symbols by index,
  // which LineBaseOf() looks up.
  g_load.lineSection = 1;
  g_load.lineEntry = 0;
  g_load.lineSource = nullptr;
  g_load.lineBaseSet = false;
  g_load.state = kStateLines;
  return 1;
}

// ---- State 4: the line numbers ---------------------------------------------------------------------

int Lines() {
  for (int countdown = 10; g_load.lineSection <= g_load.sectionCount;) {
    const RangeRecord* r = g_load.sections[g_load.lineSection];
    // A section without a range record counts as having no lines and is passed over.
    const std::uint32_t count = r ? r->loaderWords[kWordLineCount] : 0;
    if (g_load.lineEntry >= count) {
      ++g_load.lineSection;
      g_load.lineEntry = 0;
      continue;
    }
    // The seek is made for the first entry of a section; later entries, also after a time-out, are
    // read on in sequence.
    if (g_load.lineEntry == 0) Seek(r->loaderWords[kWordLineOffset]);
    std::uint8_t e[kLineEntrySize];
    ReadExact(e, sizeof e);
    ++g_load.lineEntry;
    const std::uint32_t value = U32(e), line = U16(e + 4);
    if (line == 0) {
      g_load.lineSource = nullptr;
      g_load.lineBaseSet = false;
      // Symbol index 0 gives no base, so the lines that follow are dropped until another such
      // entry arrives.
      if (value == 0) continue;
      SourceFileRecord* source = nullptr;
      std::uint32_t base = 0, address = 0;
      bool function = false;
      if (!LineBaseOf(value, &source, &base, &address, &function)) {
        LOAD_WarnWrongItem();
        continue;
      }
      g_load.lineSource = source;
      g_load.lineBase = function ? base - 1 : 0;
      g_load.lineBaseSet = true;
      if (function && source) {
        LineRecordColumns t;
        t.start = address;
        t.end = address - 1;
        t.firstLine = t.lastLine = base;
        t.source = source;
        t.firstColumn = t.lastColumn = 0xFFFF;
        SYMLOAD_AddLine(t);
      }
    } else if (g_load.lineSource && g_load.lineBaseSet) {
      LineRecordColumns t;
      t.start = Relocated(g_load.lineSection, value);
      // An entry gives a start address but no end, so the record is added with an empty range, its
      // end one below its start.
      t.end = t.start - 1;
      t.firstLine = t.lastLine = g_load.lineBase + line;
      t.source = g_load.lineSource;
      t.firstColumn = t.lastColumn = 0xFFFF;
      SYMLOAD_AddLine(t);
    }
    if (--countdown == 0) {
      countdown = 10;
      LOAD_State().symbolDone += 80;
      if (DeadlinePassed()) return 1;
    }
  }
  SYMLOAD_BuildLineIndex(0);
  // The load offset is applied last, in one call for the whole program; the records built up to
  // here hold addresses without it.
  if (LS().offset.offset != 0) SYM_RelocateProgram(SYM_CurrentProgram(), LS().offset.offset);
  return 0;
}

}  // namespace

Load& State() { return g_load; }

// The signed difference survives a wrap of the millisecond counter: a deadline of 0x10 at time
// 0xFFFFFFF0 gives -32, which is not yet passed.
bool DeadlinePassed() { return static_cast<std::int32_t>(OS_GetTimeMs() - g_load.deadline) >= 0; }

// The limit is the length of the COFF file, so this is for use while that file, not the temporary
// one, is the input. Seeking exactly to its end is allowed.
void Seek(std::uint32_t offset) {
  if (offset > g_load.fileLength || FILE_SetPosition(File(), static_cast<std::int32_t>(offset)) < 0)
    LOAD_ErrWrongItem();
}

// A short read counts as a faulty file, not as the end of the data. Zero bytes are accepted
// without touching the file.
void ReadExact(void* buffer, std::uint32_t n) {
  if (n == 0) return;
  const long r = FILE_Read(File(), buffer, static_cast<long>(n));
  if (r < 0) LOAD_IOError();
  if (static_cast<std::uint32_t>(r) != n) LOAD_ErrWrongItem();
}

std::uint32_t U16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[1] << 8 | p[0]); }
std::uint32_t U32(const std::uint8_t* p) {
  // The bytes are widened before the shift, so a top byte of 0x80 or more does not run into the
  // sign bit.
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Offsets count from the start of the table as read from the file. The result points into
// g_load.strings and is valid until that vector is replaced, so callers that keep a name have to
// copy it.
std::string_view TableString(std::uint32_t offset, std::uint32_t max) {
  const std::size_t length = g_load.strings.size() - 1;  // the zero byte behind the table
  if (offset >= length) LOAD_ErrWrongItem();
  const char* start = g_load.strings.data() + offset;
  const std::size_t n = std::strlen(start);
  if (n > max) LOAD_ErrWrongItem();
  return std::string_view(start, n);
}

bool HasDwarf() { return g_load.info.present && g_load.info.size && !g_settings.coffOnly; }

std::uint32_t Relocated(std::uint32_t section, std::uint32_t value) {
  // Without placements, or for a section number with no range record, the value comes back
  // unchanged.
  if (!g_load.relocating || section == 0 || section > g_load.sectionCount || !g_load.sections[section]) return value;
  return value + g_load.sectionOffsets[section];
}

}  // namespace coff

using coff::g_load;
using coff::g_settings;

CoffLoadSettings& COFF_Settings() { return g_settings; }

void COFF_ResetOptions() {
  // The ELF settings are reset too because PACK and ANYSYM change them for the DWARF reader.
  ELF_ResetLoadSettings();
  g_settings = CoffLoadSettings{};
  COFF_StabOffsets() = CoffStabOffsets{};
  // COFF_Close() leaves the state as it was, so this is what makes the next COFF_Load() begin
  // again at the header.
  g_load.state = coff::kStateHeader;
}

int COFF_Load() {
  g_load.deadline = OS_GetTimeMs() + LOAD_CurrentJob().progressInterval;
  if (g_load.state == coff::kStateHeader) {
    // Header() fills a new Load, so no count or table of an earlier load is carried over.
    coff::Load fresh;
    std::swap(g_load, fresh);
  }
  switch (g_load.state) {
    case coff::kStateHeader: return coff::Header();
    case coff::kStateStrings: return coff::Strings();
    case coff::kStateSectionHeaders: return coff::SectionHeaders();
    case coff::kStateContents: return coff::Contents();
    case coff::kStateDwarfLoc: return coff::DwarfLoc();
    case coff::kStateDwarfStr: return coff::DwarfStr();
    case coff::kStateDwarfInfo: return coff::DwarfInfo();
    case coff::kStateDwarfFrame: return coff::DwarfFrame();
    case coff::kStateDwarfLines: return coff::DwarfLines();
    case coff::kStateLines: return coff::Lines();
    default: return coff::Symbols();
  }
}

void COFF_Close() {
  // The temporary file may still be the input when a load is broken off, so the COFF file is put
  // back before the temporary one is closed.
  COFF_RestoreInputFile();
  if (g_load.temp) FILE_Close(g_load.temp);
  g_load.temp = nullptr;
  const std::uint8_t state = g_load.state;
  coff::FreeSymbols();
  DWARF_CloseReader();
  DWARF_EndLineTables();
  DWARF_EndFrameTable();
  // The reader gets empty sections before g_load is cleared below, since its spans point into
  // vectors that are freed there.
  DWARF_SetSections(DwarfSections{});
  ELF_FreeTypeTables();
  g_load = coff::Load{};
  // Clearing g_load would reset the state, so the saved one is put back.
  g_load.state = state;
  LOAD_DoneHook();
}

// ---- Options -----------------------------------------------------------------------------------------

namespace {

// Options with kNothing are accepted and change no setting.
enum Setting : std::uintptr_t {
  kNothing, kMcs2, kIcc, kInt16, kShort8, kPack, kAllLine, kAnySym, kGnuCpp, kGcc3, kCfront, kGhills, kLogLoad,
  kFuncLine, kCoffOnly, kModulePath,
};

int SetOption(std::uintptr_t which) {
  CoffLoadSettings& s = g_settings;
  switch (which) {
    case kMcs2: s.mcs2 = true; break;
    case kIcc: s.icc = true; break;
    case kInt16: s.int16 = true; break;
    case kShort8: s.short8 = true; break;
    case kPack:
      // The setting of the other loaders too: the DWARF reader packs, with
      // its types per unit.
      s.pack = true;
      ELF_Settings().packing = 1;
      ELF_Settings().globalTypes = 0;
      break;
    case kAllLine: s.allLines = true; break;
    case kAnySym:
      // Shared with the DWARF reader, which then keeps units at address 0.
      s.anySymbol = true;
      ELF_Settings().anySymbol = ELF_Settings().keepZero = true;
      break;
    case kGnuCpp: s.gnuCpp = true; break;
    case kGcc3: s.gcc3 = true; break;
    case kCfront: s.cfront = true; break;
    case kGhills: s.ghills = true; break;
    case kLogLoad: s.logLoad = true; break;
    case kFuncLine: s.funcLine = true; break;
    case kCoffOnly: s.coffOnly = true; break;
    case kModulePath: s.modulePath = true; break;
    default: break;
  }
  return 1;
}

// The placement being parsed: SetReloc() clears it and reads the section name, SetAt() or
// SetAfter() fills in the target, and SetReloc() then adds a copy to the settings.
CoffPlacement g_pending;

int SetAt(std::uintptr_t) {
  CBF_StdValueArg();
  g_pending.after = false;
  g_pending.address = static_cast<std::uint32_t>(CBF_ArgResult().address.offset);
  // By default the address part of the argument counts. A result without an address type is a
  // plain number and is taken from value instead.
  if (CBF_ArgResult().type == 0x8000)
    g_pending.address = 0;
  else if (CBF_ArgResult().addressType == 0)
    g_pending.address = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

int SetAfter(std::uintptr_t) {
  g_pending.after = true;
  if (CBF_NameArg("<secname>", static_cast<int>(kCoffSectionNameMax) | kCbfWordRequired, nullptr))
    g_pending.otherSection.assign(CBF_KeywordBuffer(), strnlen(CBF_KeywordBuffer(), kCoffSectionNameMax));
  return 1;
}

// The two forms read, for example, RELOC .text AT 0x8000 and RELOC .data AFTER .text.
CommandEntry g_placementKeywords[] = {
    {kCmdKeyword, "AT", nullptr, "   AT    ", 0, &SetAt, nullptr},
    {kCmdKeyword, "AFTER", nullptr, "  AFTER  ", 0, &SetAfter, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int SetReloc(std::uintptr_t) {
  // Past the list's capacity the arguments stay unread.
  if (g_settings.placements.size() >= kCoffPlacementMax) return 1;
  // Clearing the entry keeps the target of an earlier RELOC from showing up in this one.
  g_pending = CoffPlacement{};
  if (CBF_NameArg("<secname>", static_cast<int>(kCoffSectionNameMax) | kCbfWordRequired, nullptr))
    g_pending.section.assign(CBF_KeywordBuffer(), strnlen(CBF_KeywordBuffer(), kCoffSectionNameMax));
  CBF_RequireKeyword(g_placementKeywords);
  g_settings.placements.push_back(g_pending);
  return 1;
}

// These rows share SetOption(), which finds out from the value column which setting to change.
#define OPT(shortName, longName, label, value) \
  CommandEntry { kCmdOption, shortName, longName, label, value, &SetOption, nullptr }

CommandEntry g_options[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    OPT("FPU", nullptr, "   FPU   ", kNothing),
    OPT("MCS2", nullptr, "  MCS2   ", kMcs2),
    OPT("ICC", nullptr, "   ICC   ", kIcc),
    OPT("P", "PUZZLED", nullptr, kNothing),
    OPT("INT16", nullptr, "  INT16  ", kInt16),
    OPT("SHORT8", nullptr, " SHORT8  ", kShort8),
    OPT("PACK", nullptr, "  PACK   ", kPack),
    OPT("ALLLINE", nullptr, " ALLLINE ", kAllLine),
    OPT("AS", "ANYSYM", " AnySym  ", kAnySym),
    OPT("GNUCPP", nullptr, " GNUCPP  ", kGnuCpp),
    OPT("GCC3", nullptr, "  GCC3   ", kGcc3),
    OPT("CFRONT", nullptr, " CFRONT  ", kCfront),
    OPT("GHILLS", nullptr, nullptr, kGhills),
    OPT("LOGLOAD", nullptr, " LOGLOAD ", kLogLoad),
    OPT("FUNCLINE", nullptr, "FUNCLINE ", kFuncLine),
    OPT("COFF", nullptr, "  COFF   ", kCoffOnly),
    OPT("STABS", nullptr, "  STABS  ", kNothing),
    OPT("CS", "CHAINEDSTAB", "ChainedStab", kNothing),
    OPT("CS4", "CHAINEDSTAB4", "ChainedStab4", kNothing),
    OPT("MRIBUGFIX", nullptr, nullptr, kNothing),
    {kCmdOption, "RELOC", nullptr, "  RELOC  ", 0, &SetReloc, nullptr},
    OPT("MPATH", "MODULEPATH", "ModulePATH", kModulePath),
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void COFF_ParseOptions() {
  LOAD_ParseAddressArgs(7);
  // Index of the "other" row, the last one before the closing zero row; new options have to go
  // above it.
  constexpr std::size_t kOther = sizeof g_options / sizeof g_options[0] - 2;
  CommandEntry* generic = LOAD_CurrentJob().loadOptions;
  g_options[kOther].value = CBF_TableValue(generic);
  g_options[kOther].flags = generic ? kCmdNested : (kCmdNested | kCmdDisabled);
  CBF_Options(g_options);
}

// COFF can be loaded but not saved, so the five save entries report that they are not implemented.
const LoadFormatDescriptor COFF_Format{&COFF_ResetOptions,
                                       &COFF_ParseOptions,
                                       &LOAD_DefaultPrepare,
                                       &COFF_Load,
                                       &COFF_Close,
                                       &LOAD_NotImplemented,
                                       &LOAD_NotImplemented,
                                       &LOAD_NotImplementedStep,
                                       &LOAD_NotImplementedStep,
                                       &LOAD_NotImplemented,
                                       "COFF"};
