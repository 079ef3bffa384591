// The test program of the player's acceptance tests: it reads the IDCODE of
// the first device of the model's chain (the second in BYPASS), erases and
// programs its array, and reads the array back, in STAPL text and as the
// SVF operations that do the same.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/jtag_tap_model.h"

namespace jtagtest {

inline constexpr std::array<std::uint16_t, 4> kImage = {0x1234, 0xBEEF, 0x0F0F, 0x8001};

inline std::vector<JtagModelDevice> ModelChain() {
  JtagModelDevice a;
  a.irLength = 8;
  a.idcode = 0x1234A0DDu;
  JtagModelDevice b;
  b.irLength = 10;
  b.idcode = 0x0ABC5013u;
  return {a, b};
}

inline std::string ProgramText() {
  std::string words;
  for (std::size_t i = 0; i < kImage.size(); ++i) words += (i ? ", " : "") + std::to_string(kImage[kImage.size() - 1 - i]);
  return "NOTE \"DEVICE\" \"KVN-MODEL\";\n"
         "ACTION PROGRAM \"program the array\" = DO_ISP;\n"
         "DATA IMAGE;\n"
         "INTEGER WORDS[4] = " + words + ";\n"
         "ENDDATA;\n"
         "PROCEDURE DO_ISP USES IMAGE;\n"
         "INTEGER I;\n"
         "BOOLEAN ID[32];\n"
         "BOOLEAN OK;\n"
         "PREIR 10;\n"
         "PREDR 1;\n"
         "IRSCAN 8, $06;\n"
         "DRSCAN 32, $00000000, CAPTURE ID[31..0];\n"
         "EXPORT \"IDCODE\", INT(ID[31..0]);\n"
         "IRSCAN 8, $2C;\n"
         "IRSCAN 8, $2D;\n"
         "WAIT IDLE, 100 CYCLES;\n"
         "IRSCAN 8, $2E;\n"
         "FOR I = 0 TO 3;\n"
         "DRSCAN 24, BOOL(I + WORDS[I] * 256);\n"
         "NEXT I;\n"
         "IRSCAN 8, $2F;\n"
         "FOR I = 0 TO 3;\n"
         "DRSCAN 24, BOOL(I);\n"
         "DRSCAN 24, BOOL(I), COMPARE BOOL(I + WORDS[I] * 256), $FFFFFF, OK;\n"
         "IF !OK THEN EXIT 11;\n"
         "NEXT I;\n"
         "EXPORT \"WORDS\", 4;\n"
         "IRSCAN 8, $30;\n"
         "ENDPROC;\n";
}

// The same operations in SVF (HIR/HDR: the second device, nearest TDO).
inline std::string ProgramSvf() {
  char line[160];
  std::string s = "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nHIR 10 TDI (3FF);\nHDR 1 TDI (1);\n"
                  "SIR 8 TDI (06);\nSDR 32 TDI (00000000) TDO (1234A0DD) MASK (FFFFFFFF);\n"
                  "SIR 8 TDI (2C);\nSIR 8 TDI (2D);\nRUNTEST 100 TCK;\nSIR 8 TDI (2E);\n";
  for (std::size_t i = 0; i < kImage.size(); ++i) {
    std::snprintf(line, sizeof line, "SDR 24 TDI (%06X);\n", static_cast<unsigned>(i | (kImage[i] << 8)));
    s += line;
  }
  s += "SIR 8 TDI (2F);\n";
  for (std::size_t i = 0; i < kImage.size(); ++i) {
    const unsigned v = static_cast<unsigned>(i | (kImage[i] << 8));
    std::snprintf(line, sizeof line, "SDR 24 TDI (%06zX);\nSDR 24 TDI (%06zX) TDO (%06X) MASK (FFFFFF);\n", i, i, v);
    s += line;
  }
  s += "SIR 8 TDI (30);\nSTATE RESET;\nSTATE IDLE;\n";
  return s;
}

}  // namespace jtagtest
