// The summary window of the cache model on X (Xvfb, no window manager):
// the start-up script loads the stride program (tests/trace/fixtures/cts/
// stride.c: one byte of each 32-byte line of a 4096-byte array read three
// times), loads the trace of its run in QEMU (one fetch record per executed
// instruction), processes it in cache mode with a direct-mapped data cache
// of half the array's size (64 sets of 32-byte lines), goes to the end of
// the run and opens CTS.CACHE.View.  What the window shows is read from the
// picture of its cells through the glyphs of the window font: the DC rows
// hold the counts of the run (each set first seen unknown, every later
// access a miss that evicts a line) and their shares, the rows of the
// caches that are not modelled are blank.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/bytes.h"
#include "tests/trace_display/list_reference.h"
#include "tests/trace_stat/recording.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/cts/";
constexpr int kColumns = 150;
constexpr int kLines = 24;
const std::string kTitle = "B::CTS.CACHE.View";

std::string Hex(std::uint32_t value) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << value;
  return s.str();
}

// The numbers with a decimal mark of a text.
std::vector<std::uint64_t> Counts(const std::string& text) {
  static const std::regex number(R"(([0-9]+)\.(?![0-9]))");
  std::vector<std::uint64_t> counts;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    counts.push_back(std::stoull((*it)[1].str()));
  return counts;
}

// The index of the line that begins with the label (after blanks), or -1.
int LineOf(const std::vector<std::string>& text, const std::string& label) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = text[i].find_first_not_of(' ');
    if (at != std::string::npos && text[i].compare(at, label.size(), label) == 0 &&
        (text[i].size() == at + label.size() || !std::isalnum(static_cast<unsigned char>(text[i][at + label.size()]))))
      return static_cast<int>(i);
  }
  return -1;
}

class CtsCacheViewProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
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
           << "CTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\n"
           << "CTS.Mode CACHE\nCTS.CACHE.SETS DC 64.\nCTS.CACHE.WAYS DC 1.\nCTS.CACHE.Width DC 32.\n"
           << "Trace.FILE stride.ad\nCTS.PROCESS /FILE\n"
           << "CTS.GOTO " << pcs_.size() - 1 << ". /FILE\n"
           << "WinPOS 0. 0. " << kColumns << ". " << kLines << ".\n"
           << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(kTitle, 90s)) << program_.Stop();
    window_ = WindowId(kTitle);
    ASSERT_NE(window_, 0u);
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
    area_ = WaitForWholeCellArea(window_, glyphs_);
    ASSERT_NE(area_, 0u) << "no cell area of the view";
  }

  std::vector<std::uint32_t> pcs_;
  unsigned long window_ = 0, area_ = 0;
  Glyphs glyphs_;
};

TEST_F(CtsCacheViewProgramTest, TheDataCacheRowsShowTheCountsAndSharesOfTheRun) {
  const std::vector<std::string> text = WaitForCellText(area_, glyphs_, [](const std::vector<std::string>& t) {
    const int dc = LineOf(t, "DC");
    return dc >= 0 && Counts(t[static_cast<std::size_t>(dc)]).size() >= 12;
  }, 60s);
  SCOPED_TRACE(Joined(text));
  const int heading = LineOf(text, "cache");
  const int ic = LineOf(text, "IC");
  const int dc = LineOf(text, "DC");
  ASSERT_GE(heading, 0);
  ASSERT_EQ(ic, heading + 1) << "IC right under the headings";
  ASSERT_EQ(dc, ic + 2) << "a count row and a share row a unit";
  for (const char* h : {"unknown", "cached", "hits", "misses", "victims", "copybacks", "writethrus", "trashes"})
    EXPECT_NE(text[static_cast<std::size_t>(heading)].find(h), std::string::npos) << h;
  // unknown, cached, hits, misses, victims, flushes, copybacks, writethrus,
  // nawrites, reads, writes, trashes.
  const std::vector<std::uint64_t> counts = Counts(text[static_cast<std::size_t>(dc)]);
  ASSERT_EQ(counts.size(), 12u);
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{64, 320, 0, 320, 320, 0, 0, 0, 0, 0, 0, 0}));
  // Shares of the 384 accesses: 64 unknown, 320 cached; misses and victims
  // of the cached ones; a count of 0 leaves its share blank.
  const std::string& shares = text[static_cast<std::size_t>(dc + 1)];
  const std::size_t unknown = shares.find("16.666%");
  const std::size_t cached = shares.find("83.333%");
  ASSERT_NE(unknown, std::string::npos) << shares;
  ASSERT_NE(cached, std::string::npos) << shares;
  EXPECT_LT(unknown, cached);
  EXPECT_EQ(cached - unknown, 12u) << "one column apart";
  const std::size_t misses = shares.find("100.000%", cached);
  ASSERT_NE(misses, std::string::npos) << shares;
  EXPECT_EQ(misses, cached + 23) << "the blank hits share between them";
  EXPECT_NE(shares.find("100.000%", misses + 1), std::string::npos) << "victims";
  // The caches that are not modelled show no figures.
  EXPECT_TRUE(Counts(text[static_cast<std::size_t>(ic)]).empty());
  EXPECT_TRUE(Counts(text[static_cast<std::size_t>(ic + 1)]).empty());
  const int l2 = LineOf(text, "L2");
  ASSERT_EQ(l2, dc + 2);
  EXPECT_TRUE(Counts(text[static_cast<std::size_t>(l2)]).empty());
}

// A click on the DC line selects it (the line's cells change their look,
// the others keep theirs); a double click on it opens the set list of the
// data cache.
TEST_F(CtsCacheViewProgramTest, AClickSelectsALineAndADoubleClickListsTheSetsOfItsCache) {
  const std::vector<std::string> text = WaitForCellText(area_, glyphs_, [](const std::vector<std::string>& t) {
    const int dc = LineOf(t, "DC");
    return dc >= 0 && Counts(t[static_cast<std::size_t>(dc)]).size() >= 12;
  }, 60s);
  const int dc = LineOf(text, "DC");
  const int l2 = LineOf(text, "L2");
  ASSERT_GE(dc, 0) << Joined(text);
  ASSERT_GE(l2, 0) << Joined(text);
  const Geometry a = WindowGeometry(area_);
  const int cw = glyphs_.cellWidth, ch = glyphs_.cellHeight;
  const auto row = [&](int line) { return Capture(area_, 0, line * ch, a.width, ch).pixels; };
  const auto dcBefore = row(dc);
  const auto l2Before = row(l2);
  const int x = a.x + 30 * cw, y = a.y + dc * ch + ch / 2;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  bool changed = false;
  for (int i = 0; i < 50 && !changed; ++i) {
    changed = row(dc) != dcBefore;
    if (!changed) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(changed) << "the selected line looks different";
  EXPECT_EQ(row(l2), l2Before) << "another line keeps its look";
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_TRUE(WindowNamed("B::CTS.CACHE.ListSet DC", 30s)) << Joined(Titles(std::regex(".*")));
}

// The popup menu of a cache line lists the cache's views (its title, Dump,
// List, then Sets, Addresses, Functions, Lines, Variables and Profile); its
// Addresses entry lists the data cache's addresses.  A TLB line has the
// menu with one entry.
TEST_F(CtsCacheViewProgramTest, ThePopupMenuOfACacheLineOpensItsLists) {
  const std::vector<std::string> text = WaitForCellText(area_, glyphs_, [](const std::vector<std::string>& t) {
    const int dc = LineOf(t, "DC");
    return dc >= 0 && Counts(t[static_cast<std::size_t>(dc)]).size() >= 12;
  }, 60s);
  const int dc = LineOf(text, "DC");
  const int itlb = LineOf(text, "ITLB");
  ASSERT_GE(dc, 0) << Joined(text);
  ASSERT_GE(itlb, 0) << Joined(text);
  const int cw = glyphs_.cellWidth, ch = glyphs_.cellHeight;
  const unsigned long tlbMenu = PressForMenu(area_, 30 * cw, itlb * ch + ch / 2);
  ASSERT_NE(tlbMenu, 0u) << "no menu on the TLB line";
  const std::vector<int> tlbEntries = Entries(tlbMenu);
  EXPECT_EQ(tlbEntries.size(), 2u) << "the title and Dump";
  ASSERT_FALSE(tlbEntries.empty());
  Choose(tlbMenu, tlbEntries[0]);
  const unsigned long menu = PressForMenu(area_, 30 * cw, dc * ch + ch / 2);
  ASSERT_NE(menu, 0u) << "no menu on the DC line";
  const std::vector<int> entries = Entries(menu);
  ASSERT_EQ(entries.size(), 9u);
  Choose(menu, entries[entries.size() - 5]);
  EXPECT_TRUE(WindowNamed("B::CTS.CACHE.ListAddress DC", 30s)) << Joined(Titles(std::regex(".*")));
}

}  // namespace
