// The cache view of the real program on X (Xvfb, no window manager) at a
// CTS position: the start-up script loads the stride program
// (tests/trace/fixtures/cts/stride.c), captures it, loads the trace of its
// run in QEMU (one fetch record per executed instruction), processes it in
// cache mode with a direct-mapped data cache of the array's size (128 sets
// of 32-byte lines), goes to the end of the run and opens CACHE.DUMP DC.
// What the window shows is read from the picture of its cells through the
// glyphs of the window font: every set's line is valid and holds the line
// of the array whose address maps to that set, each line once.  The address
// list of the data cache over the array, opened by the same script, shows
// each line of the array with its two hits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/trace_display/list_reference.h"
#include "tests/trace_stat/recording.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/cts/";
constexpr std::uint32_t kArray = 0x10001060;  // the array of stride.elf
constexpr std::uint32_t kArrayBytes = 4096;
constexpr int kColumns = 120;
constexpr int kLines = 24;
const std::string kTitle = "B::CACHE.DUMP DC";
const std::string kListTitle = "B::CTS.CACHE.ListAddress DC D:0x10001060--0x1000205F 32.";

std::string Hex(std::uint32_t value) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << value;
  return s.str();
}

// One row of the dump: set, way, valid mark and line address.
struct Row {
  std::uint32_t set = 0, way = 0;
  bool valid = false;
  std::uint32_t address = 0;
  bool hasAddress = false;
};

// The rows of the dump's text: " 0000| 00| V ..." (the separator cells read
// as some glyph) with the address at the start of the line (the left
// header) as "SD:100010E0".
std::vector<Row> Rows(const std::vector<std::string>& text) {
  static const std::regex row(R"(([0-9A-F]{4})\S ([0-9A-F]{2})\S ([V-]))");
  static const std::regex address(R"(^\s*[A-Z]*:?([0-9A-F]{8}))");
  std::vector<Row> rows;
  for (const std::string& line : text) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    Row r;
    r.set = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
    r.way = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
    r.valid = m[3] == "V";
    std::smatch a;
    const std::string head = line.substr(0, static_cast<std::size_t>(m.position(0)));
    if (std::regex_search(head, a, address)) {
      r.address = static_cast<std::uint32_t>(std::stoul(a[1], nullptr, 16));
      r.hasAddress = true;
    }
    rows.push_back(r);
  }
  return rows;
}

class CacheViewProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    // The trace of QEMU's run: record i the i-th instruction, with its code.
    std::ifstream in(kFixtures + "stride.elf", std::ios::binary);
    const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream pcsIn(kFixtures + "stride.pcs");
    for (std::string w; pcsIn >> w;) pcs_.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
    std::uint32_t top = 0;
    for (std::uint32_t pc : pcs_) top = std::max(top, pc + 4);
    std::vector<std::uint8_t> code(top - 0x10000000u);
    for (std::uint32_t a = 0x10000000u; a + 4 <= top; a += 4) StoreU32LE(&code[a - 0x10000000u], statrecording::CodeAt(elf, a));
    tracewriter::Spec spec = listref::FetchTrace(pcs_, code, pcs_.size());
    spec.header.last = static_cast<std::int32_t>(pcs_.size()) - 1;
    listref::WriteFile(dir_ + "/stride.ad", tracewriter::Build(spec));
    std::ofstream(dir_ + "/stride.elf", std::ios::binary) << elf;

    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\nData.LOAD.Elf stride.elf\nMode.Asm\n"
           << "Register.Set PC " << Hex(pcs_.front()) << "\n"
           << "CTS.CAPTURE\nCTS.UseVM ON\nCTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\n"
           << "CTS.Mode CACHE\nCTS.CACHE.SETS DC 128.\nCTS.CACHE.WAYS DC 1.\nCTS.CACHE.Width DC 32.\n"
           << "Trace.FILE stride.ad\nCTS.PROCESS /FILE\n"
           << "CTS.GOTO " << pcs_.size() - 1 << ". /FILE\n"
           << "WinPOS 0. 0. " << kColumns << ". " << kLines << ".\n"
           << kTitle.substr(3) << "\n"
           << "WinPOS 0. 30. " << kColumns << ". " << kLines << ".\n"
           << kListTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  // The window the test looks at.
  virtual const std::string& Title() const { return kTitle; }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(Title(), 90s)) << program_.Stop();
    window_ = WindowId(Title());
    ASSERT_NE(window_, 0u);
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
    area_ = WaitForWholeCellArea(window_, glyphs_);
    ASSERT_NE(area_, 0u) << "no cell area of " << Title();
  }

  std::vector<std::uint32_t> pcs_;
  unsigned long window_ = 0, area_ = 0;
  Glyphs glyphs_;
};

TEST_F(CacheViewProgramTest, TheDataCacheViewShowsTheModelledLinesOfTheArray) {
  const std::vector<std::string> text = WaitForCellText(area_, glyphs_, [](const std::vector<std::string>& t) {
    return Rows(t).size() >= 16;
  }, 60s);
  const std::vector<Row> rows = Rows(text);
  ASSERT_GE(rows.size(), 16u) << Joined(text);
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(Joined(text));
    EXPECT_EQ(r.set, i) << "one way per set, in set order";
    EXPECT_EQ(r.way, 0u);
    EXPECT_TRUE(r.valid) << "set " << r.set;
    ASSERT_TRUE(r.hasAddress) << "set " << r.set;
    EXPECT_GE(r.address, kArray);
    EXPECT_LT(r.address, kArray + kArrayBytes);
    EXPECT_EQ(r.address % 32, 0u);
    EXPECT_EQ((r.address >> 5) & 127, r.set) << std::hex << r.address;
    EXPECT_TRUE(seen.insert(r.address).second) << "each line once";
  }
}

class CacheListProgramTest : public CacheViewProgramTest {
 protected:
  const std::string& Title() const override { return kListTitle; }
};

// The address list of the data cache over the array in 32-byte lines: the
// first pass finds every line unknown (not counted), the two others hit.
TEST_F(CacheListProgramTest, TheAddressListShowsTheHitsOfEachLineOfTheArray) {
  static const std::regex line(R"(([0-9A-F]{8})\S?\s+(\d+)\.\S?\s+(\d+)\.\s+(\d+\.\d+)%\S?\s+(\d+)\.\S?\s+(\d+)\.)");
  auto lines = [](const std::vector<std::string>& t) {
    std::vector<std::smatch> found;
    for (const std::string& l : t) {
      std::smatch m;
      if (std::regex_search(l, m, line)) found.push_back(m);
    }
    return found.size();
  };
  const std::vector<std::string> text =
      WaitForCellText(area_, glyphs_, [&](const std::vector<std::string>& t) { return lines(t) >= 16; }, 60s);
  ASSERT_GE(lines(text), 16u) << Joined(text);
  std::uint32_t expected = kArray;
  for (const std::string& l : text) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    SCOPED_TRACE(l);
    EXPECT_EQ(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), expected);
    EXPECT_EQ(m[2], "2") << "cached";
    EXPECT_EQ(m[3], "2") << "hits";
    EXPECT_EQ(m[4], "100.000");
    EXPECT_EQ(m[5], "0") << "misses";
    EXPECT_EQ(m[6], "0") << "victims";
    expected += 32;
  }
  EXPECT_NE(Joined(text).find("POS:"), std::string::npos) << Joined(text);
}

}  // namespace
