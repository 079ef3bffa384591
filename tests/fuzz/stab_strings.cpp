// The stabs reader over hand-fed input.  Layout: an option byte (1 PACK,
// 2 CPP, 4 CHILL, 8 CHAINEDSTAB, 0x10 ABSLINES, 0x20 FPU, 0x40 a table),
// then either lines of stab strings, each a stab type byte, a 16-bit
// little-endian desc, a 32-bit little-endian value and the text up to a
// newline, entered one by one; or (0x40) a 16-bit length of ".stab", the
// table and the rest as ".stabstr", read as the ELF loader hands them over.
#include <cstring>
#include <string_view>
#include <vector>

#include "symbols/ldelf.h"
#include "symbols/ldstabs.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartCore();
  const std::uint8_t o = data[0];
  ELF_ResetLoadSettings();
  ElfLoadSettings& es = ELF_Settings();
  es.packing = (o & 1) ? 1 : 0;
  es.cpp = (o & 2) != 0;
  es.chill = (o & 4) != 0;
  es.chainedStabs = (o & 8) ? 1 : 0;
  es.absLines = (o & 0x10) != 0;
  es.fpu = (o & 0x20) != 0;
  fuzz::Guarded([&] {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    if (o & 0x40) {
      if (size < 3) return;
      const std::size_t n = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
      std::vector<std::uint8_t> table(data + 3, data + 3 + n);
      std::vector<char> strings(data + 3 + n, data + size);
      STABS_Begin(std::move(table), std::move(strings), false);
      while (STABS_LoadStep()) {
      }
      return;
    }
    STABS_BeginStrings();
    std::size_t at = 1;
    while (size - at >= 7) {
      const std::uint8_t type = data[at];
      const auto desc = static_cast<std::uint16_t>(data[at + 1] | data[at + 2] << 8);
      std::uint32_t value = 0;
      std::memcpy(&value, data + at + 3, 4);
      at += 7;
      const void* end = std::memchr(data + at, '\n', size - at);
      const std::size_t length = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data + at)) : size - at;
      STABS_EnterString(type, value, desc, std::string_view(reinterpret_cast<const char*>(data + at), length));
      at += length + (end ? 1 : 0);
    }
    STABS_EndStrings();
  });
  STABS_Close();
  SYMLOAD_FreeExternals();
  SYMLOAD_FreeAll();
  return 0;
}
