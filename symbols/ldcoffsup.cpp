// Small services of the COFF loader: escapes in names, the relocation of
// stab values by section, and the input file while a relocated copy of a
// debugging section is read.
#include "symbols/ldcoff.h"

namespace {

CoffStabOffsets g_offsets;
BufferedFile* g_savedFile = nullptr;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* COFF_UnescapeName(char* destination, const char* source) {
  for (;;) {
    const char c = *source;
    if (c == '\0') {
      *destination = '\0';
      return source;
    }
    if (c != '.') {
      *destination++ = c;
      ++source;
      continue;
    }
    const int high = HexValue(source[1]);
    const int low = high < 0 ? -1 : HexValue(source[2]);
    if (high < 0 || low < 0) {
      *destination = '\0';
      return source + 1;
    }
    *destination++ = static_cast<char>(high * 16 + low);
    source += 3;
  }
}

CoffStabOffsets& COFF_StabOffsets() { return g_offsets; }

std::uint32_t COFF_RelocateStab(std::uint32_t value, std::uint32_t stabType) {
  switch (stabType & ~1u) {
    case 0x06:
    case 0x26: return value + g_offsets.data;
    case 0x08:
    case 0x28: return value + g_offsets.bss;
    case 0x24:
    case 0x44:
    case 0x64:
    case 0xC0:
    case 0xE0: return value + g_offsets.text;
    default: return value;
  }
}

void COFF_ReplaceInputFile(BufferedFile* file) {
  if (!g_savedFile) g_savedFile = LOAD_CurrentJob().file;
  LOAD_CurrentJob().file = file;
}

void COFF_RestoreInputFile() {
  if (!g_savedFile) return;
  LOAD_CurrentJob().file = g_savedFile;
  g_savedFile = nullptr;
}
