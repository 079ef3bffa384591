// The DWARF entry reader over hand-fed ".debug_info", ".debug_abbrev",
// ".debug_loc", ".debug_str" and ".debug_ranges" sections, followed by the
// post-load fix-ups.  Layout: an option byte (1 per-unit entry tables,
// 2 PACK, 4 FASTGLOBTYPES, 8 SLOWGLOBTYPES, 0x10 CHAINEDABBREV,
// 0x20 ABSLIFETIMES, 0x40 ENUMCONSTS, 0x80 unit alignment 4), then the
// 16-bit little-endian lengths of the abbreviation, location, string and
// range sections, those sections, and the rest as ".debug_info".
#include <cstring>
#include <vector>

#include "symbols/dwarf.h"
#include "symbols/ldelf.h"
#include "symbols/ldtypes.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

DwarfSpan Span(const std::vector<std::uint8_t>& b) {
  DwarfSpan s;
  s.data = b.data();
  s.size = static_cast<std::uint32_t>(b.size());
  s.present = true;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  fuzz::StartCore();
  const std::uint8_t o = data[0];
  std::size_t at = 9;
  std::vector<std::uint8_t> parts[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t n = std::min<std::size_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8, size - at);
    parts[i].assign(data + at, data + at + n);
    at += n;
  }
  const std::vector<std::uint8_t> info(data + at, data + size);
  ELF_ResetLoadSettings();
  ElfLoadSettings& es = ELF_Settings();
  if (o & 1) es.globalTypes = 0;
  if (o & 2) es.packing = 1;
  if (o & 4) es.globalTypesLayout = 1;
  if (o & 8) es.globalTypesLayout = 2;
  es.chainedAbbrev = (o & 0x10) != 0;
  es.absLifetimes = (o & 0x20) != 0;
  es.enumConstants = (o & 0x40) != 0;
  DwarfSections s;
  s.info = Span(info);
  s.abbrev = Span(parts[0]);
  s.loc = Span(parts[1]);
  s.str = Span(parts[2]);
  s.ranges = Span(parts[3]);
  s.unitAlignment = (o & 0x80) ? 4 : 0;
  DWARF_SetSections(s);
  std::vector<std::uint8_t> work(180480);
  fuzz::Guarded([&] {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    DWARF_StartInfo();
    while (DWARF_ReadInfoUnits(work.data(), static_cast<std::uint32_t>(work.size()))) {
    }
    ELF_FreeTypeTables();
    ELF_CompleteTypes();
    DWARF_FixUpProgram();
  });
  ELF_FreeTypeTables();
  DWARF_CloseReader();
  DWARF_SetSections(DwarfSections{});
  SYMLOAD_FreeExternals();
  SYMLOAD_FreeAll();
  return 0;
}
