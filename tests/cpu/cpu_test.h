// Shared helpers of the processor-support tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/host/state.h"
#include "core/host/trap.h"
#include "cpu/ass.h"
#include "cpu/dis.h"

// Every test starts from a clean program state.
class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override { KVN_ResetAll(); }
  void TearDown() override { KVN_ResetAll(); }
};

// The 4 bytes of a word in the target's (little-endian) order.
struct WordBytes {
  std::uint8_t b[4];
  explicit WordBytes(std::uint32_t w) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(w >> (8 * i));
  }
};

// Plain and symbolic texts of one formatted instruction.
struct Listing {
  DecodedInstruction d;
  std::string text;
  std::string sym;  // empty when the symbolic text is empty
};

inline Listing Format(std::uint32_t word, std::uint32_t address = 0x1000, int width = 100,
                      std::uint32_t request = 0, AccessWord access = 0x11100000) {
  Listing l;
  char text[200] = {};
  char sym[200] = {};
  const WordBytes bytes(word);
  DIS_FormatInstruction(AddressValue{address, access}, bytes.b, request, text, sym, width, l.d);
  l.text.assign(text, l.d.textLength);
  if (sym[0] != 0) l.sym.assign(sym, l.d.symTextLength);
  return l;
}

// Result of one assembler run: the words generated, or the error key.
struct Assembled {
  bool ok = false;
  std::string error;
  std::vector<std::uint32_t> words;
  AsmResult result;
};

inline Assembled Assemble(std::string_view text, std::uint32_t address = 0x1000,
                          AsmMode mode = AsmMode::CommandLine, int pass = 1) {
  Assembled a;
  std::uint8_t out[kAsmMaxCode + 8] = {};
  AsmRequest rq;
  rq.text = text;
  rq.base = AddressValue{address, 0x11100000};
  rq.mode = mode;
  rq.pass = pass;
  rq.defineLabels = pass == 1;
  rq.output = out;
  try {
    ASS_Run(rq, a.result);
    a.ok = true;
  } catch (const TrapJump&) {
    const AsmError e = ASS_LastError();
    a.error = e.key ? e.key : "(no key)";
    return a;
  }
  for (std::uint32_t i = 0; i + 4 <= a.result.length; i += 4)
    a.words.push_back(static_cast<std::uint32_t>(out[i]) | (out[i + 1] << 8) | (out[i + 2] << 16) |
                      (static_cast<std::uint32_t>(out[i + 3]) << 24));
  return a;
}

// Instruction words by format.
constexpr std::uint32_t IWord(std::uint32_t op, std::uint32_t a, std::uint32_t b, std::uint32_t imm16) {
  return (a << 27) | (b << 22) | ((imm16 & 0xFFFF) << 6) | op;
}
constexpr std::uint32_t RWord(std::uint32_t opx, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                              std::uint32_t imm5 = 0) {
  return (a << 27) | (b << 22) | (c << 17) | (opx << 11) | ((imm5 & 31) << 6) | 0x3A;
}
constexpr std::uint32_t JWord(std::uint32_t op, std::uint32_t imm26) { return (imm26 << 6) | op; }
