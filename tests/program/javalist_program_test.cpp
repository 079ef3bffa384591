// Java byte code in the list window as a user sees it, headless on the
// built-in simulator: the methods of a class compiled by javac (fixtures/java,
// see regen.sh there) are written into memory that the Java address map
// declares as byte code, and the printed Data.ListAsm window lists them
// with the mnemonics and operands that javap -c prints for the class.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/javap_listing.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/java/";

// The byte code of every method of a class file that has code, in the order
// of the file (which is the order javap lists them in).
std::vector<std::vector<std::uint8_t>> MethodCode(const std::string& bytes) {
  std::size_t p = 0;
  bool bad = false;
  const auto u1 = [&]() -> std::uint32_t {
    if (p >= bytes.size()) {
      bad = true;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes[p++]);
  };
  const auto u2 = [&] { const std::uint32_t h = u1(); return h << 8 | u1(); };
  const auto u4 = [&] { const std::uint32_t h = u2(); return h << 16 | u2(); };
  std::vector<std::vector<std::uint8_t>> out;
  if (u4() != 0xCAFEBABEu) return out;
  p += 4;
  const std::uint32_t count = u2();
  std::map<std::uint32_t, std::string> texts;
  for (std::uint32_t i = 1; i < count && !bad; ++i) {
    const std::uint32_t tag = u1();
    if (tag == 1) {
      const std::uint32_t n = u2();
      texts[i] = bytes.substr(p, n);
      p += n;
    } else if (tag == 5 || tag == 6) {
      p += 8;
      ++i;
    } else if (tag == 7 || tag == 8 || tag == 16 || tag == 19 || tag == 20) {
      p += 2;
    } else if (tag == 15) {
      p += 3;
    } else {
      p += 4;
    }
  }
  p += 6;
  p += 2 * u2();
  const auto skipAttributes = [&] {
    for (std::uint32_t n = u2(); n > 0 && !bad; --n) {
      p += 2;
      p += u4();
    }
  };
  for (std::uint32_t n = u2(); n > 0 && !bad; --n) {
    p += 6;
    skipAttributes();
  }
  for (std::uint32_t n = u2(); n > 0 && !bad; --n) {
    p += 6;
    for (std::uint32_t a = u2(); a > 0 && !bad; --a) {
      const std::uint32_t name = u2();
      const std::uint32_t length = u4();
      const std::size_t next = p + length;
      if (texts[name] == "Code") {
        p += 4;
        const std::uint32_t codeLength = u4();
        if (p + codeLength > bytes.size()) break;
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                         bytes.begin() + static_cast<std::ptrdiff_t>(p + codeLength));
      }
      p = next;
    }
  }
  EXPECT_FALSE(bad) << "the class file ends early";
  return out;
}

class JavaListProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

constexpr std::uint32_t kBase = 0x10000000;
constexpr std::uint32_t kStride = 0x100;  // each method on its own 4-aligned place
constexpr int kPrintStep = 12;            // instructions of one print, fewer than the window shows

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// The instruction lines of printed list windows: the text of the mnemonic
// column up to the symbolic text (the decoder's plain text) by address, the
// first print of an address kept.
struct Printed {
  std::map<std::uint32_t, std::string> text;
  std::map<std::uint32_t, std::string> lines;  // the whole line
  void Add(const std::string& printout) {
    std::size_t column = std::string::npos;
    for (const std::string& line : progtest::Lines(printout)) {
      if (line.find("addr/line") != std::string::npos) {
        column = line.find("mnemonic");
        continue;
      }
      unsigned address = 0;
      if (column == std::string::npos || line.size() <= column ||
          std::sscanf(line.c_str(), " %*[A-Z]:%x", &address) != 1)
        continue;
      // The plain text, without the symbolic text after it.
      text.emplace(address, javap::Trim(line.substr(column, line.find(';', column) - column)));
      lines.emplace(address, line);
    }
  }
};

// The list window over memory that the Java address map declares as byte
// code lists every method as javap -c prints it; byte codes that the
// configured machine does not have show as undefined.
TEST_F(JavaListProgram, HelloListsAsJavapPrintsIt) {
  const std::vector<std::vector<std::uint8_t>> code = MethodCode(progtest::ReadFile(kFixtures + "Hello.class"));
  const std::vector<javap::Listing> listings = javap::SplitPrintout(progtest::ReadFile(kFixtures + "Hello.javap"));
  ASSERT_EQ(code.size(), listings.size());
  ASSERT_GE(code.size(), 5u);
  std::vector<std::vector<javap::Expected>> expected;
  for (std::size_t m = 0; m < code.size(); ++m)
    expected.push_back(javap::ParseJavap(listings[m].lines, kBase + static_cast<std::uint32_t>(m) * kStride));
  // After the methods: 0xBA, then 0xCB with two operand bytes, each
  // followed by a return.
  const std::uint32_t undefined = kBase + static_cast<std::uint32_t>(code.size()) * kStride;
  const std::uint32_t extended = undefined + 4;
  // Data.List decides per address in the debug mode ASM.
  std::string script = "ON ERROR GOTO failed\nSYStem.Up\nJava.CONFIG J2ME_CLDC\nJava.MAP.ByteCode " + Hex(kBase) +
                       "--" + Hex(kBase + 0xFFFF) + "\nJava.ON\nMode.Asm\n";
  // No label column: the longest texts fit into the printed lines.
  script += "SETUP.DIS 4. 0.\n";
  for (std::size_t m = 0; m < code.size(); ++m) {
    ASSERT_LE(code[m].size(), kStride);
    std::string set = "Data.Set " + Hex(kBase + static_cast<std::uint32_t>(m) * kStride) + " %Byte";
    for (const std::uint8_t b : code[m]) set += " " + Hex(b);
    script += set + "\n";
  }
  script += "Data.Set " + Hex(undefined) + " %Byte 0xBA 0xB1\n";
  script += "Data.Set " + Hex(extended) + " %Byte 0xCB 0xFF 0xFE 0xB1\n";
  int prints = 0;
  const auto print = [&](std::uint32_t address) {
    script += "PRinTer.FILE p" + std::to_string(prints++) + ".lst\nWinPrint.Data.List " + Hex(address) + "\n";
  };
  for (std::size_t m = 0; m < expected.size(); ++m)
    for (std::size_t i = 0; i < expected[m].size(); i += kPrintStep)
      print(kBase + static_cast<std::uint32_t>(m) * kStride + expected[m][i].offset);
  print(undefined);
  const int kaffe = prints;
  script += "Java.CONFIG KAFFE\n";
  print(undefined);
  script += "QUIT 0\nfailed:\nQUIT 4\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Printed printed;
  for (int i = 0; i < kaffe; ++i) printed.Add(Read("p" + std::to_string(i) + ".lst"));
  // The code column holds the instruction's bytes in memory order.
  ASSERT_EQ(printed.lines.count(kBase + 1), 1u);
  EXPECT_NE(printed.lines[kBase + 1].find(" B70001 "), std::string::npos) << printed.lines[kBase + 1];
  for (std::size_t m = 0; m < code.size(); ++m) {
    SCOPED_TRACE(listings[m].header);
    const std::uint32_t start = kBase + static_cast<std::uint32_t>(m) * kStride;
    ASSERT_FALSE(expected[m].empty());
    for (const javap::Expected& e : expected[m]) {
      SCOPED_TRACE("offset " + std::to_string(e.offset) + ": " + e.mnemonic);
      const auto row = printed.text.find(start + e.offset);
      ASSERT_NE(row, printed.text.end()) << Read("p0.lst");
      std::string mnemonic;
      std::vector<std::int64_t> operands;
      javap::SplitText(row->second, mnemonic, operands);
      EXPECT_EQ(mnemonic, e.mnemonic) << row->second;
      EXPECT_EQ(operands, e.operands) << row->second;
    }
  }
  // 0xBA has no instruction in any of the machines: "unused" with the
  // byte; 0xCB is a fast opcode of J2ME_CLDC, while KAFFE has none.
  Printed onKaffe;
  onKaffe.Add(Read("p" + std::to_string(kaffe) + ".lst"));
  struct Case {
    const Printed& printed;
    std::uint32_t address;
    const char* text;
  };
  const Case cases[] = {
      {printed, undefined, "unused             0xBA"}, {printed, undefined + 1, "return"},
      {printed, extended, "getfield_fast      -0x2"},  {printed, extended + 3, "return"},
      {onKaffe, undefined, "unused             0xBA"}, {onKaffe, extended, "unused             0xCB"},
      {onKaffe, extended + 1, "unused             0xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto row = c.printed.text.find(c.address);
    ASSERT_NE(row, c.printed.text.end());
    EXPECT_EQ(row->second, c.text);
  }
}

}  // namespace
