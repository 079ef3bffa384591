// ".debug_frame" sections read by the call-frame reader; the rows it made
// are then merged and the rule set of every row address is evaluated.  The
// first byte sets options: bit 0 big-endian byte order, bit 1 ZEROSYM,
// bit 2 a byte-code buffer with 64 bytes of room, bit 3 overlay pages at
// the first two FDE-sized steps; the rest is the section.
#include <string>
#include <vector>

#include "core/host/address.h"
#include "core/host/file.h"
#include "symbols/dwframe.h"
#include "symbols/framerule.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartCore();
  FILE_Init();
  const std::uint8_t o = data[0];
  const std::string path = fuzz::WriteTemp("fuzz.frame", data + 1, size - 1);
  const auto sectionSize = static_cast<std::uint32_t>(size - 1);
  static const DwarfOverlayEntry pages[] = {{8, 3}, {0x30, 4}, {0xFFFFFFFFu, 0}};
  BufferedFile* file = nullptr;
  const std::uint32_t bufferSize = (o & 4) ? kFrameBufferReserve + 64 : kFrameBufferSize;
  std::vector<std::uint8_t> buffer(bufferSize);
  fuzz::Guarded([&] {
    file = FILE_Open(path.c_str(), kFileRead);
    if (!file) return;
    LOAD_CurrentJob().file = file;
    ELF_ResetLoadSettings();
    LOAD_ResetLoadOptions();
    ELF_Settings().keepZero = o & 2;
    SYMLOAD_NewProgram();
    DWARF_SetFrameSection(
        DwarfFrameSection{0, sectionSize, 0, (o & 1) != 0, 0x11100000u, (o & 8) ? pages : nullptr});
    DWARF_BeginFrameTable();
    while (DWARF_ReadFrameTable(buffer.data(), bufferSize)) {
    }
  });
  LOAD_CurrentJob().file = nullptr;
  if (file) FILE_Close(file);
  DWARF_EndFrameTable();
  fuzz::Guarded([&] {
    if (!SYM_CurrentProgram()) return;
    std::vector<std::uint32_t> addresses;
    for (const FrameRow* r : SYMLOAD_FrameRowsOf(SYM_CurrentProgram())) addresses.push_back(r->address);
    SYMLOAD_MergeNewProgram();
    FrameRuleSet rules;
    for (const std::uint32_t a : addresses) {
      SYM_GetFrameRules(AddressValue{a, 0x11100000u}, &rules);
      SYM_GetFrameRules(AddressValue{a + 1, 0x11100000u}, &rules);
    }
  });
  SYMLOAD_ResetDatabase();
  SYMLOAD_FreeAll();
  return 0;
}
