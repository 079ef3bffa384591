// Data.REF and the byte order of Data.DRAW and Data.DRAWFFT in the real
// program on the built-in simulator, headless, as a script prints them.
//
// Data.REF: tests/views/fixtures/refs.elf runs from _start with r1-r31
// cleared and stops at every load and store, as nios2-elf-gdb on
// qemu-system-nios2 stopped there (make_refs.sh).  At each stop the window
// printed shows the memory operand (rA + the displacement of
// nios2-elf-objdump's listing, rA as gdb printed it) in the access's width,
// then rA and rB with the values gdb printed.
//
// Data.DRAW and Data.DRAWFFT: 16 words that read 100, 200 ... 1600 big
// endian are drawn in both orders; the value axis of each printed picture
// spans the values read in the order of the prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/views/refs_fixture.h"

namespace {

std::string Hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class MemRefsProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

TEST_F(MemRefsProgram, TheReferenceWindowShowsWhatGdbComputesAtEveryStop) {
  const auto listing = refsfixture::ReadListing();
  const auto stops = refsfixture::ReadStops();
  ASSERT_GT(stops.size(), 40u);
  std::string s = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf \"" + refsfixture::Path("refs.elf") + "\"\n";
  for (int r = 1; r < 32; ++r) s += "Register.Set R" + std::to_string(r) + " 0\n";
  s += "Register.Set PC 0x10000098\n";
  for (const auto& [address, access] : listing) s += "Break.Set P:0x" + Hex8(address) + "\n";
  for (std::size_t k = 0; k < stops.size(); ++k)
    s += "Go\nWAIT !STATE.RUN()\nWinPrint.Data.REF\nCOPY kvn.lst ref" + std::to_string(k) + ".txt\n";
  s += "QUIT 0\nfailed:\nQUIT 4\n";
  Write("t.cmm", s);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  for (std::size_t k = 0; k < stops.size(); ++k) {
    const refsfixture::Stop& stop = stops[k];
    SCOPED_TRACE("stop " + std::to_string(k) + " at " + Hex8(stop.pc));
    const auto found = listing.find(stop.pc);
    ASSERT_NE(found, listing.end());
    const refsfixture::Access& a = found->second;
    const std::string printed = Read("ref" + std::to_string(k) + ".txt");
    const std::vector<std::string> lines = progtest::Lines(printed);
    // The header, the operand, rA and (when another register) rB.
    ASSERT_EQ(lines.size(), a.a == a.b ? 3u : 4u) << printed;
    const std::vector<std::string> operand = Words(lines[1]);
    ASSERT_EQ(operand.size() >= a.width + 2, true) << lines[1];
    const std::string& address = operand[0];
    EXPECT_EQ(address.substr(address.size() - 8), Hex8(stop.regs[a.a] + static_cast<std::uint32_t>(a.displacement)))
        << a.mnemonic << " " << lines[1];
    EXPECT_NE(address.find("D:"), std::string::npos) << lines[1];
    // The bytes of the access, then its value: ASCII for a byte, else hex.
    for (std::uint32_t i = 1; i <= a.width; ++i) EXPECT_EQ(operand[i].size(), 2u) << lines[1];
    const std::string& value = operand[a.width + 1];
    EXPECT_EQ(value.substr(0, a.width == 1 ? 1 : 2), a.width == 1 ? "'" : "0x") << lines[1];
    std::vector<int> registers = {a.a};
    if (a.b != a.a) registers.push_back(a.b);
    for (std::size_t i = 0; i < registers.size(); ++i) {
      const std::vector<std::string> line = Words(lines[2 + i]);
      ASSERT_EQ(line.size(), 2u) << lines[2 + i];
      EXPECT_EQ(line[0], "R" + std::to_string(registers[i]));
      EXPECT_EQ(line[1], Hex8(stop.regs[registers[i]]));
    }
  }
}

// The numbers that label the value axis of a printed picture.
std::vector<double> AxisLabels(const std::string& printed) {
  std::vector<double> out;
  for (const std::string& line : progtest::Lines(printed)) {
    const std::size_t star = line.find(".*#");
    if (star == std::string::npos || line.compare(0, 16, std::string(16, '*')) == 0) continue;
    const std::vector<std::string> words = Words(line.substr(0, star));
    if (words.size() == 1) out.push_back(std::strtod(words[0].c_str(), nullptr));
  }
  return out;
}

TEST_F(MemRefsProgram, PicturesReadTheWordsInThePrefixsByteOrder) {
  std::string set = "Data.Set D:0x10010000 %Byte";
  char byte[8];
  for (std::uint32_t v = 100; v <= 1600; v += 100)
    for (int shift = 24; shift >= 0; shift -= 8) {
      std::snprintf(byte, sizeof byte, " 0x%02X", (v >> shift) & 0xFF);
      set += byte;
    }
  std::string s = "ON ERROR GOTO failed\nSYStem.Up\n" + set + "\n";
  const char* const commands[] = {
      "Data.DRAW %Decimal.Long.BE D:0x10010000--0x1001003F",
      "Data.DRAW %Decimal.Long.LE D:0x10010000--0x1001003F",
      "Data.DRAWFFT %Decimal.Long.BE D:0x10010000--0x10010003 1. 16.",
      "Data.DRAWFFT %Decimal.Long.LE D:0x10010000--0x10010003 1. 16.",
  };
  for (std::size_t k = 0; k < 4; ++k)
    s += std::string("WinPOS 0. 0. 80. 20.\nWinPrint.") + commands[k] + "\nCOPY kvn.lst p" + std::to_string(k) +
         ".txt\n";
  s += "QUIT 0\nfailed:\nQUIT 4\n";
  Write("t.cmm", s);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Big endian the words are 100 to 1600 (the single word of the
  // transform, 100, is the magnitude of every bin); little endian
  // 0x64000000 = 1677721600 and more (the transform's word too).
  struct Case {
    const char* command;
    double lowest, highest;  // where the labels must lie
    double reached;          // a label at least this large in magnitude
  };
  const Case cases[] = {
      {commands[0], 0, 2500, 1000},
      {commands[1], -5e9, 5e9, 1e9},
      {commands[2], 0, 200, 50},
      {commands[3], 0, 5e9, 1e8},
  };
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].command);
    const std::string printed = Read("p" + std::to_string(k) + ".txt");
    const std::vector<double> labels = AxisLabels(printed);
    ASSERT_GE(labels.size(), 3u) << printed;
    double largest = 0;
    for (double v : labels) {
      EXPECT_GE(v, cases[k].lowest) << printed;
      EXPECT_LE(v, cases[k].highest) << printed;
      largest = std::max(largest, std::abs(v));
    }
    EXPECT_GE(largest, cases[k].reached) << printed;
  }
}

}  // namespace
