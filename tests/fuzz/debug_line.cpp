// ".debug_line" sections read by the line-table reader into a program of
// two units: one at offset 0 and one behind the first unit (named after a
// header file, so that it takes the name of its first source file).  The
// first byte sets options: bit 0 BUGFIX2 (the compatibility path), bit 1
// FORCELINES, bit 2 INCLUDE, bit 3 ZEROSYM, bit 4 BUGFIX, bit 5 big-endian
// byte order; the rest is the section.
#include <string>
#include <vector>

#include "core/host/file.h"
#include "symbols/dwline.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

ModuleRecord* Module(const char* name, std::uint32_t start) {
  ModuleRecord t;
  t.start = start;
  t.end = start + 0xFFF;
  t.access = 0x11100000u;
  t.kind = 1;
  t.flags = 0x41;
  t.parent = SYM_CurrentProgram();
  return SYMLOAD_AddModule(t, name, static_cast<std::uint32_t>(std::char_traits<char>::length(name)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartCore();
  FILE_Init();
  const std::uint8_t o = data[0];
  const std::string path = fuzz::WriteTemp("fuzz.line", data + 1, size - 1);
  const auto sectionSize = static_cast<std::uint32_t>(size - 1);
  BufferedFile* file = nullptr;
  fuzz::Guarded([&] {
    file = FILE_Open(path.c_str(), kFileRead);
    if (!file) return;
    LOAD_CurrentJob().file = file;
    ELF_ResetLoadSettings();
    LOAD_ResetLoadOptions();
    ELF_Settings().bugfix2 = o & 1;
    ELF_Settings().forceLines = o & 2;
    LOAD_Settings().includes = o & 4;
    ELF_Settings().keepZero = o & 8;
    ELF_Settings().bugfix = o & 0x10;
    const bool big = o & 0x20;
    SYMLOAD_NewProgram();
    std::uint32_t second = 0xFFFFFFFFu;
    if (sectionSize >= 4) {
      const std::uint8_t* p = data + 1;
      const std::uint32_t length = big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                          std::uint32_t{p[2]} << 8 | p[3])
                                       : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                          std::uint32_t{p[1]} << 8 | p[0]);
      if (length < sectionSize) second = length + 4;
    }
    std::vector<DwarfLineUnit> units(2);
    units[0].module = Module("t.c", 0x10000000);
    units[0].lineOffset = 0;
    units[0].compDir = "/src";
    units[0].declarations = {{0x10000010, 1, 3}, {0x10000020, 2, 4}};
    units[1].module = Module("a.h", 0);
    units[1].lineOffset = second;
    DWARF_SetLineSection(DwarfLineSection{0, sectionSize, 0, big});
    DWARF_BeginLineUnits(std::move(units));
    std::uint64_t bytes = 0;
    while (DWARF_ReadLineTables(&bytes)) {
    }
  });
  LOAD_CurrentJob().file = nullptr;
  if (file) FILE_Close(file);
  DWARF_EndLineTables();
  SYMLOAD_FreeAll();
  return 0;
}
