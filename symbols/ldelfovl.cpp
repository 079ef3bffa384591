// Overlays of the ELF loader.  The program headers and ".debug_overlay"
// come from outside: both are checked against the file before they are
// read, and an entry that names no known section is skipped.
#include "symbols/ldelfovl.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/host/file.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symaddinfo.h"

namespace {

constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::size_t kOverlayNameLength = 100;
const char* const kPagesFile = "OvlDebugPages.txt";

struct OverlayState {
  std::uint8_t state = 0;
  std::uint32_t offset = 0, size = 0, entrySize = 0;
  std::vector<std::uint32_t> pages;  // per section index
  std::array<std::vector<DwarfOverlayEntry>, 3> tables;
};
OverlayState g_ovl;

std::uint32_t U16(const ElfOverlayFile& f, const std::uint8_t* p) {
  return f.bigEndian ? static_cast<std::uint32_t>(p[0] << 8 | p[1]) : static_cast<std::uint32_t>(p[1] << 8 | p[0]);
}
std::uint32_t U32(const ElfOverlayFile& f, const std::uint8_t* p) {
  return f.bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                     : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

void ReadAt(const ElfOverlayFile& f, std::uint32_t offset, void* buffer, std::uint32_t n) {
  if (std::uint64_t{offset} + n > f.length || FILE_SetPosition(f.file, static_cast<std::int32_t>(offset)) < 0)
    LOAD_ErrWrongItem();
  const long r = FILE_Read(f.file, buffer, static_cast<long>(n));
  if (r < 0) LOAD_IOError();
  if (r != static_cast<long>(n)) LOAD_ErrWrongItem();
}

bool Executable(const RangeRecord* r) { return r && (r->loaderWords[0] & 4) && r->end >= r->start; }

}  // namespace

void ELF_ResetOverlayTables() { g_ovl = OverlayState{}; }

void ELF_NoteOverlayTable(std::uint32_t offset, std::uint32_t size, std::uint32_t entrySize) {
  g_ovl.offset = offset;
  g_ovl.size = size;
  g_ovl.entrySize = entrySize;
  g_ovl.state = 2;
}

std::uint8_t ELF_OverlayState() { return g_ovl.state; }

void ELF_DefineOverlaySections(const ElfOverlayFile& f, std::uint32_t loadOffset, AccessWord programClass) {
  // The program headers as (file offset, physical address), loadable ones
  // only; the others would sort before them and are never chosen.
  struct Pair {
    std::uint32_t offset, address;
  };
  std::vector<Pair> pairs;
  for (std::uint32_t i = 0; i < f.phCount; ++i) {
    std::uint8_t p[kProgramHeaderSize];
    ReadAt(f, f.phOffset + i * f.phEntrySize, p, sizeof p);
    if (U32(f, p) == 1) pairs.push_back(Pair{U32(f, p + 4), U32(f, p + 12)});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return static_cast<std::int32_t>(a.offset) < static_cast<std::int32_t>(b.offset);
  });
  const std::vector<RangeRecord*>& t = *f.sections;
  g_ovl.pages.assign(f.sectionCount, 0);
  for (std::uint32_t i = 1; i < f.sectionCount && i < t.size(); ++i) {
    RangeRecord* s = t[i];
    if (!Executable(s)) continue;
    const std::string name(s->name, s->nameLength);
    bool overlaying = SYM_IsOverlaySection(name.c_str()) != 0;
    for (std::uint32_t k = 1; !overlaying && k < f.sectionCount && k < t.size(); ++k) {
      const RangeRecord* o = t[k];
      if (k == i || !Executable(o)) continue;
      overlaying = (o->start <= s->start && s->start <= o->end) || (s->start <= o->start && o->end <= s->end);
    }
    if (!overlaying) continue;
    const std::uint32_t fileOffset = s->loaderWords[4];
    const Pair* from = nullptr;
    for (const Pair& p : pairs)
      if (static_cast<std::int32_t>(p.offset) <= static_cast<std::int32_t>(fileOffset)) from = &p;
    if (!from) {
      char text[200];
      std::snprintf(text, sizeof text, "!!Can't calculate load address of overlaying code section %s.",
                    name.c_str());
      LOAD_Warning(text);
      if (!pairs.empty()) from = &pairs.front();
    }
    const std::uint32_t loadAddress = (from ? from->address + (fileOffset - from->offset) : fileOffset) + loadOffset;
    OverlaySection tmpl;
    tmpl.name = name.substr(0, kOverlayNameLength);
    tmpl.start = s->start;
    tmpl.end = s->end;
    tmpl.id = i;
    tmpl.contents = AddressValue{loadAddress, programClass};
    const std::uint32_t page = SYM_DefineOverlaySection(tmpl, f.sectionCount) & 0xFFFF;
    s->access |= page;
    g_ovl.pages[i] = page;
  }
  SYM_SortOverlays();
}

std::uint32_t ELF_OverlayPage(std::uint32_t sectionIndex) {
  return sectionIndex < g_ovl.pages.size() ? g_ovl.pages[sectionIndex] : 0;
}

void ELF_ReadOverlayEntries(const ElfOverlayFile& f, std::uint32_t infoIndex, std::uint32_t lineIndex,
                            std::uint32_t frameIndex) {
  if (g_ovl.entrySize != 8 && g_ovl.entrySize != 12) {
    LOAD_Warning("!!Invalid entry size in ELF section '.debug_ovelay'");
    LOAD_ErrWrongItem();
  }
  for (auto& t : g_ovl.tables) t.clear();
  const std::uint32_t count = g_ovl.size / g_ovl.entrySize;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t e[12];
    ReadAt(f, g_ovl.offset + i * g_ovl.entrySize, e, g_ovl.entrySize);
    const std::uint32_t offset = U32(f, e);
    const std::uint32_t dwarf = g_ovl.entrySize == 8 ? U16(f, e + 4) : U32(f, e + 4);
    const std::uint32_t code = g_ovl.entrySize == 8 ? U16(f, e + 6) : U32(f, e + 8);
    if (code >= f.sectionCount) {
      char text[120];
      std::snprintf(text, sizeof text, "!!ignored entry in ELF section '.debug_ovelay' for code section #%u.", code);
      LOAD_Warning(text);
      continue;
    }
    if (code == 0 || ELF_OverlayPage(code) == 0) continue;
    int which = -1;
    if (dwarf != 0 && dwarf == infoIndex) which = 0;
    else if (dwarf != 0 && dwarf == lineIndex) which = 1;
    else if (dwarf != 0 && dwarf == frameIndex) which = 2;
    if (which < 0) {
      char text[120];
      std::snprintf(text, sizeof text, "!!ignored entry in ELF section '.debug_ovelay' for DWARF section #%i.",
                    static_cast<int>(dwarf));
      LOAD_Warning(text);
      continue;
    }
    g_ovl.tables[static_cast<std::size_t>(which)].push_back(DwarfOverlayEntry{offset, ELF_OverlayPage(code)});
  }
  for (auto& t : g_ovl.tables) {
    std::stable_sort(t.begin(), t.end(),
                     [](const DwarfOverlayEntry& a, const DwarfOverlayEntry& b) { return a.offset < b.offset; });
    t.push_back(DwarfOverlayEntry{0xFFFFFFFFu, 0});
  }
  g_ovl.state = 3;
}

void ELF_WriteOverlayPages(const std::string& loadedFile, bool dwarf2, bool line2) {
  // A fixed name in a shared directory: never through a symbolic link,
  // created for this user only.
  BufferedFile* out =
      FILE_OpenTemp(kPagesFile, kFileWrite | kFileCreate | kFileStartEmpty | kFilePrivate | kFileText);
  if (!out) LOAD_IOError();
  bool ok = FILE_WriteLine(out, loadedFile.c_str()) >= 0;
  const char* names[3] = {dwarf2 ? ".debug_info" : ".debug", line2 ? ".debug_line" : ".line", ".debug_frame"};
  for (std::size_t k = 0; k < 3 && ok; ++k) {
    ok = FILE_WriteLine(out, "-----------------") >= 0 && FILE_WriteLine(out, names[k]) >= 0 &&
         FILE_WriteLine(out, "offset    segment") >= 0;
    for (const DwarfOverlayEntry& e : g_ovl.tables[k]) {
      if (!ok || e.offset == 0xFFFFFFFFu) break;
      char line[32];
      std::snprintf(line, sizeof line, "%08x  %04x", e.offset, e.page);
      ok = FILE_WriteLine(out, line) >= 0;
    }
  }
  if (FILE_Close(out) != 0) ok = false;
  if (!ok) LOAD_IOError();
}

const DwarfOverlayEntry* ELF_OverlayTable(int which) {
  if (g_ovl.state != 3 || which < 0 || which > 2) return nullptr;
  return g_ovl.tables[static_cast<std::size_t>(which)].data();
}
