// Code words of a function's start, read from target memory, through the
// prologue analysis of the stack unwinder (the instruction patterns and the
// disassembler that finds control transfers).  The first byte sets the
// byte order (bit 0: big-endian words); the rest are the code bytes, read
// from address 0x10000000.
#include <cstdint>
#include <vector>

#include "core/host/address.h"
#include "views/varunwind.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const bool big = (data[0] & 1) != 0;
  std::vector<std::uint32_t> words;
  for (std::size_t i = 1; i + 4 <= size && words.size() < 64; i += 4) {
    std::uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(data[i + (big ? 3 - b : b)]) << (8 * b);
    words.push_back(w);
  }
  fuzz::Guarded([&] {
    const PrologueResult r =
        VAR_AnalyzeCode(words.data(), static_cast<int>(words.size()), AddressValue{0x10000000u, 0x11100000u});
    if (r.examined > kPrologueMaxInstructions || r.examined > static_cast<int>(words.size())) __builtin_trap();
  });
  return 0;
}
