// assemble(disassemble(w)) == w for every canonical encoding class with
// random fields.
#include <functional>
#include <random>

#include "tests/cpu/cpu_test.h"

namespace {

// name goes into the failure messages, and make draws a fresh instruction word from the generator
// it is given.
struct EncodingClass {
  const char* name;
  std::function<std::uint32_t(std::mt19937&)> make;
};

// Keeps the low n bits. n must stay below 32, because a shift by the full width is undefined; the
// widest request here is 26.
std::uint32_t Bits(std::mt19937& g, int n) { return static_cast<std::uint32_t>(g()) & ((1u << n) - 1); }

// Builds the list of generators. Fields that an instruction does not use are held at their
// canonical value and not drawn at random, because the text has no place for them and they could
// not come back.
std::vector<EncodingClass> Classes() {
  std::vector<EncodingClass> c;
  const std::uint32_t immOps[] = {0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20,
                                  0x24, 0x28, 0x2C, 0x30, 0x34, 0x3C};
  // The opcode is captured by value because the lambdas are called after this loop has ended.
  for (std::uint32_t op : immOps)
    c.push_back({"immediate", [op](std::mt19937& g) { return IWord(op, Bits(g, 5), Bits(g, 5), Bits(g, 16)); }});
  const std::uint32_t memOps[] = {0x07, 0x03, 0x0F, 0x0B, 0x17, 0x27, 0x23, 0x2F, 0x2B,
                                  0x37, 0x05, 0x0D, 0x15, 0x25, 0x2D, 0x35};
  for (std::uint32_t op : memOps)
    c.push_back({"load/store", [op](std::mt19937& g) { return IWord(op, Bits(g, 5), Bits(g, 5), Bits(g, 16)); }});
  // Cache instructions have no second register, so B stays 0.
  for (std::uint32_t op : {0x13u, 0x1Bu, 0x33u, 0x3Bu})
    c.push_back({"cache", [op](std::mt19937& g) { return IWord(op, Bits(g, 5), 0, Bits(g, 16)); }});
  for (std::uint32_t op : {0x26u, 0x1Eu, 0x0Eu, 0x2Eu, 0x16u, 0x36u})
    c.push_back({"branch", [op](std::mt19937& g) { return IWord(op, Bits(g, 5), Bits(g, 5), Bits(g, 16)); }});
  c.push_back({"br", [](std::mt19937& g) { return IWord(0x06, 0, 0, Bits(g, 16)); }});
  for (std::uint32_t op : {0x00u, 0x01u})
    c.push_back({"call/jmpi", [op](std::mt19937& g) { return JWord(op, Bits(g, 26)); }});
  const std::uint32_t r3[] = {0x0E, 0x20, 0x08, 0x28, 0x10, 0x30, 0x18, 0x25, 0x24, 0x27, 0x1F, 0x17,
                              0x07, 0x06, 0x16, 0x03, 0x0B, 0x13, 0x3B, 0x1B, 0x39, 0x1E, 0x31};
  for (std::uint32_t opx : r3)
    c.push_back({"three registers", [opx](std::mt19937& g) { return RWord(opx, Bits(g, 5), Bits(g, 5), Bits(g, 5)); }});
  // The product is 0 in a little over half of the draws, and B is always 0. This covers the r0
  // operand combinations that fully random fields would rarely produce.
  c.push_back({"add with r0 operands", [](std::mt19937& g) { return RWord(0x31, Bits(g, 1) * Bits(g, 5), 0, Bits(g, 1) * Bits(g, 5)); }});
  for (std::uint32_t opx : {0x02u, 0x12u, 0x3Au, 0x1Au})
    c.push_back({"shift immediate", [opx](std::mt19937& g) { return RWord(opx, Bits(g, 5), 0, Bits(g, 5), Bits(g, 5)); }});
  for (std::uint32_t opx : {0x0Du, 0x0Cu, 0x29u})
    c.push_back({"register A", [opx](std::mt19937& g) { return RWord(opx, Bits(g, 5), 0, 0); }});
  c.push_back({"callr", [](std::mt19937& g) { return RWord(0x1D, Bits(g, 5), 0, 31); }});
  c.push_back({"nextpc", [](std::mt19937& g) { return RWord(0x1C, 0, 0, Bits(g, 5)); }});
  c.push_back({"rdctl", [](std::mt19937& g) { return RWord(0x26, 0, 0, Bits(g, 5), Bits(g, 5)); }});
  c.push_back({"wrctl", [](std::mt19937& g) { return RWord(0x2E, Bits(g, 5), 0, 0, Bits(g, 5)); }});
  // break and trap carry a constant C field, 30 and 29, next to their free 5-bit immediate.
  c.push_back({"break", [](std::mt19937& g) { return RWord(0x34, 0, 0, 30, Bits(g, 5)); }});
  c.push_back({"trap", [](std::mt19937& g) { return RWord(0x2D, 0, 0, 29, Bits(g, 5)); }});
  c.push_back({"rdprs", [](std::mt19937& g) { return IWord(0x38, Bits(g, 5), Bits(g, 5), Bits(g, 16)); }});
  c.push_back({"wrprs", [](std::mt19937& g) { return RWord(0x14, Bits(g, 5), 0, Bits(g, 5)); }});
  // All 26 bits above the opcode are free in a custom instruction.
  c.push_back({"custom", [](std::mt19937& g) { return IWord(0x32, 0, 0, 0) | (Bits(g, 26) << 6); }});
  // These words leave no field to vary, so the generator is ignored and the loop below simply
  // repeats them.
  for (std::uint32_t w : {0xF800283Au, 0xF000483Au, 0xEF80083Au, 0x003B683Au, 0x0000203Au, 0x0001B03Au,
                          0x0001883Au})
    c.push_back({"fixed", [w](std::mt19937&) { return w; }});
  return c;
}

// The undefined flag is checked first, so a wrong entry in Classes shows up as that and not as an
// assembler error.
TEST_F(CpuTest, AssembleOfDisassembleGivesTheWordBack) {
  std::mt19937 g(1234);
  for (const EncodingClass& cls : Classes()) {
    for (int i = 0; i < 300; ++i) {
      const std::uint32_t w = cls.make(g);
      // Disassembly and assembly get the same word-aligned address, so that a target worked out
      // from the PC can be turned back into the same offset.
      const std::uint32_t address = static_cast<std::uint32_t>(g()) & ~3u;
      const Listing l = Format(w, address);
      ASSERT_EQ(l.d.flags & kDisFlagUndefined, 0u) << cls.name << " " << std::hex << w;
      const Assembled a = Assemble(l.text, address);
      ASSERT_TRUE(a.ok) << cls.name << " '" << l.text << "': " << a.error;
      // The text must assemble to a single word; an expansion into several would not be a round
      // trip.
      ASSERT_EQ(a.words.size(), 1u) << l.text;
      ASSERT_EQ(a.words[0], w) << cls.name << " '" << l.text << "' gave " << std::hex << a.words[0]
                               << " at " << address;
    }
  }
}

}  // namespace
