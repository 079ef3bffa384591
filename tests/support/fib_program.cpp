/*
 * Turns the raw program image in the source tree into 32-bit words and memory-writing commands,
 * and registers its functions and lines under fixed addresses. Words opens the file anew at each
 * call; if that fails it returns an empty list, and LoadCommands then has no lines.
 */
#include "tests/support/fib_program.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "symbols/emusym.h"
#include "tests/support/sym_program.h"

namespace fibprog {

std::string ImagePath() { return KVN_SOURCE_DIR "/tests/emu_live/fixtures/fib.bin"; }

std::vector<std::uint32_t> Words() {
  std::ifstream in(ImagePath(), std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::uint32_t> words;
  // A tail of fewer than four bytes is dropped. The top byte is widened to unsigned first, as
  // shifting it by 24 could reach the sign bit of an int.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
    words.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (static_cast<std::uint32_t>(bytes[i + 3]) << 24));
  return words;
}

std::vector<std::string> LoadCommands() {
  const std::vector<std::uint32_t> words = Words();
  std::vector<std::string> lines;
  constexpr std::size_t kPerLine = 8;
  for (std::size_t i = 0; i < words.size(); i += kPerLine) {
    char head[48];
    // i counts words, so the address moves by 4 * i: the second line has i = 8 and starts at
    // 0x10000020.
    std::snprintf(head, sizeof head, "Data.Set P:0x%08X %%Long", static_cast<unsigned>(kBase + 4 * i));
    std::string line = head;
    for (std::size_t k = i; k < words.size() && k < i + kPerLine; ++k) {
      char word[16];
      std::snprintf(word, sizeof word, " 0x%08X", static_cast<unsigned>(words[k]));
      line += word;
    }
    lines.push_back(line);
  }
  return lines;
}

void AddSymbols() {
  // End addresses are inclusive: fib ends at 0x10000087 and run starts at 0x10000088. The line
  // records below follow the same rule.
  symtest::AddFunction(kFib, kFibEnd, "fib");
  symtest::AddFunction(kRun, 0x100000A7, "run");
  // The line table of fib.c (fib.lst).
  const symtest::Line lines[] = {
      {0x10000018, 0x1000002B, 5},  {0x1000002C, 0x10000037, 6},  {0x10000038, 0x1000003F, 7},
      {0x10000040, 0x10000053, 8},  {0x10000054, 0x10000067, 9},  {0x10000068, 0x10000073, 10},
      {0x10000074, 0x10000087, 11}, {0x10000088, 0x10000097, 14}, {0x10000098, 0x1000009F, 15},
      {0x100000A0, 0x100000A3, 15}, {0x100000A4, 0x100000A7, 16},
  };
  for (const symtest::Line& l : lines) symtest::AddLine(l);
}

}  // namespace fibprog
