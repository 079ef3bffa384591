// The ELF walk: section headers and symbol table of an opened file handed
// to a caller's function.  The file comes from the target's file system:
// every table is checked against the file's length before it is read, and
// every name must end inside its string table.
#include "symbols/ldelfwalk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"

namespace {

constexpr std::uint32_t kHeaderSize = 52;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolSize = 16;
constexpr std::uint32_t kStringPiece = 0x100000;
// Read, closed at the next main-loop step when the caller leaves it open.
constexpr std::uint32_t kFindFileMode = 0x1280000;

[[noreturn]] void Wrong() { WIN_Error("!!Wrong ELF file"); }

class Walk {
 public:
  Walk(BufferedFile* f, const ElfWalkFunction& function) : f_(f), function_(function) {
    length_ = FILE_GetLength(f);
  }

  std::uint32_t Run() {
    std::uint8_t h[kHeaderSize];
    ReadAt(0, h, sizeof h);
    if (h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[6] >= 2 || (h[4] != 1 && h[4] != 2)) Wrong();
    big_ = h[5] == 2;
    if (U32(h + 20) != 1) Wrong();
    const std::uint32_t entry = U32(h + 24), phOffset = U32(h + 28), shOffset = U32(h + 32);
    const std::uint32_t shEntrySize = U16(h + 46), shCount = U16(h + 48), nameIndex = U16(h + 50);
    if (phOffset > length_) Wrong();
    if (shCount && (shEntrySize < kSectionHeaderSize ||
                    std::uint64_t{shOffset} + std::uint64_t{shCount} * shEntrySize > length_))
      Wrong();
    // Both tables are held only while the walk runs.
    std::vector<char> sectionNames;
    if (nameIndex != 0) {
      if (nameIndex >= shCount) Wrong();
      const Header n = ReadHeader(shOffset + nameIndex * shEntrySize);
      if (n.type != 3) Wrong();
      ReadTable(n.offset, n.size, sectionNames);
    }
    if (shCount == 0) return 0;
    Header symtab{}, strtab{}, shstrtab{};
    for (std::uint32_t i = 0; i < shCount; ++i) {
      const Header s = ReadHeader(shOffset + i * shEntrySize);
      const char* name = sectionNames.empty() ? "unnamed" : Name(sectionNames, s.name);
      SymbolRecord r;
      r.start = s.address;
      std::uint32_t size = s.size;
      if (!function_(r, name, &size)) return 1;
      if (s.type == 2 && std::strcmp(name, ".symtab") == 0) symtab = s;
      if (s.type == 3 && std::strcmp(name, ".strtab") == 0) strtab = s;
      if (s.type == 3 && std::strcmp(name, ".shstrtab") == 0) shstrtab = s;
    }
    if (strtab.type == 0) strtab = shstrtab;
    std::vector<char> names;
    if (strtab.type != 0) ReadTable(strtab.offset, strtab.size, names);
    const std::uint32_t count = symtab.size / kSymbolSize;
    if (count && std::uint64_t{symtab.offset} + std::uint64_t{count} * kSymbolSize > length_) Wrong();
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint8_t e[kSymbolSize];
      ReadAt(symtab.offset + i * kSymbolSize, e, sizeof e);
      const std::uint32_t nameOffset = U32(e);
      if (nameOffset == 0) continue;
      const char* name = Name(names, nameOffset);
      SymbolRecord r;
      r.start = U32(e + 4);
      switch (e[12] & 0x0F) {
        case 1: r.access = LOAD_Settings().dataAccess; break;
        case 2: r.access = LOAD_Settings().programAccess; break;
        case 0:
        case 13: r.access = LOAD_Settings().codeAccess; break;
        default: continue;
      }
      if (!function_(r, name, nullptr)) return entry;
    }
    return entry;
  }

 private:
  struct Header {
    std::uint32_t name = 0, type = 0, address = 0, offset = 0, size = 0;
  };

  std::uint32_t U16(const std::uint8_t* p) const {
    return big_ ? static_cast<std::uint32_t>(p[0] << 8 | p[1]) : static_cast<std::uint32_t>(p[1] << 8 | p[0]);
  }
  std::uint32_t U32(const std::uint8_t* p) const {
    return big_ ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
  }
  void ReadAt(std::uint32_t offset, void* buffer, std::uint32_t n) {
    if (std::uint64_t{offset} + n > length_ || FILE_SetPosition(f_, static_cast<std::int32_t>(offset)) < 0) Wrong();
    if (FILE_Read(f_, buffer, static_cast<long>(n)) != static_cast<long>(n)) Wrong();
  }
  Header ReadHeader(std::uint32_t at) {
    std::uint8_t b[kSectionHeaderSize];
    ReadAt(at, b, sizeof b);
    return Header{U32(b), U32(b + 4), U32(b + 12), U32(b + 16), U32(b + 20)};
  }
  void ReadTable(std::uint32_t offset, std::uint32_t size, std::vector<char>& out) {
    if (std::uint64_t{offset} + size > length_) Wrong();
    out.assign(size, 0);
    for (std::uint32_t done = 0; done < size;) {
      const std::uint32_t n = std::min(kStringPiece, size - done);
      ReadAt(offset + done, out.data() + done, n);
      done += n;
    }
  }
  static const char* Name(const std::vector<char>& table, std::uint32_t offset) {
    if (offset >= table.size() || !std::memchr(table.data() + offset, 0, table.size() - offset)) Wrong();
    return table.data() + offset;
  }

  BufferedFile* f_;
  const ElfWalkFunction& function_;
  std::uint32_t length_ = 0;
  bool big_ = false;
};

}  // namespace

std::uint32_t SYMLOAD_ElfForEachSymbol(BufferedFile* file, const ElfWalkFunction& function) {
  if (!file) Wrong();
  return Walk(file, function).Run();
}

BufferedFile* SPATH_FindFileDefault(const char* name) { return SPATH_FindSourceFile(name, nullptr, kFindFileMode); }
