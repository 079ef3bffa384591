// The list window's mixed and source modes on a program of the cross
// compiler loaded with Data.LOAD.Elf: the source lines come from the line
// records of its ".debug_line" (tests/symbols/fixtures/dwarf/lines).
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/views/views_fixture.h"
#include "views/dislist.h"
#include "views/loadrows.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/dwarf/lines/" + name;
}

// The statement rows of lmain.c in the tool's listing, in address order.
struct SourceRow {
  std::uint32_t address;
  std::uint32_t line;
};
std::vector<SourceRow> MainRows() {
  std::ifstream in(Fixture("l20.decoded"));
  std::vector<SourceRow> rows;
  for (std::string text; std::getline(in, text);) {
    std::istringstream f(text);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (w.size() < 4 || w[0] != "lmain.c" || w.back() != "x") continue;
    rows.push_back(SourceRow{static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16)),
                             static_cast<std::uint32_t>(std::stoul(w[1]))});
  }
  return rows;
}

class ListLinesTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    LOAD_RegisterCommands();
    SYM_Init();
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
    ASSERT_TRUE(Run("Data.LOAD.Elf " + Fixture("l20.elf") + " /NoReg")) << Key();
    rows_ = MainRows();
    ASSERT_GE(rows_.size(), 8u);
  }
  void TearDown() override {
    SYM_Init();
    ViewsTest::TearDown();
  }
  WindowRecord* Open(const std::string& command) {
    WIN_PendingDefinition().width = 150;
    WIN_PendingDefinition().height = 40;
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    DrawAll();
    return w;
  }
  std::vector<SourceRow> rows_;
};

TEST_F(ListLinesTest, MixShowsEachRowsLineBeforeItsInstructions) {
  char command[64];
  std::snprintf(command, sizeof command, "Data.ListMix P:0x%08X", rows_[0].address);
  WindowRecord* w = Open(command);
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  // Walk the window: every row of the listing appears as a source line at
  // its address, after the lines of the source before it that its record
  // stands for, followed by the instructions up to the next row.
  std::size_t row = 0;
  int instructions = 0;
  std::uint32_t before = 0;  // the line of the record's lines shown last
  for (int i = 0; i < 30 && row + 1 < rows_.size(); ++i) {
    const DisLine& l = d.lines[i];
    if (l.lineKind >= 1) {
      ASSERT_EQ(l.offset, rows_[row].address) << i;
      // The lines of a record follow each other.
      if (before != 0) {
        EXPECT_EQ(l.sourceLine, before + 1) << i;
      }
      before = l.sourceLine;
      if (l.sourceLine < rows_[row].line) continue;
      before = 0;
      EXPECT_EQ(l.sourceLine, rows_[row].line) << i;
      ++row;
      instructions = 0;
    } else {
      ASSERT_EQ(l.lineKind, 0) << i;
      EXPECT_LT(l.offset, rows_[row].address) << i;
      ++instructions;
    }
  }
  EXPECT_GE(row, 5u);
  // The left column shows the line number of a source line.
  int first = 0;
  while (first < 30 && d.lines[first].sourceLine != rows_[0].line) ++first;
  EXPECT_NE(LeftLine(*w, first).find(std::to_string(rows_[0].line)), std::string::npos) << LeftLine(*w, first);
}

TEST_F(ListLinesTest, HllShowsEachSourceLineOnceAtItsFirstLocation) {
  char command[64];
  std::snprintf(command, sizeof command, "Data.ListHll P:0x%08X", rows_[0].address);
  WindowRecord* w = Open(command);
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  // Further locations of a line (the loop's second rows) are folded; lines
  // of the same number in the other units are other lines.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i + 1 < rows_.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || rows_[j].line == rows_[i].line;
    if (!seen) shown.push_back(i);
  }
  ASSERT_GE(shown.size(), 6u);
  int at = 0;
  // Where lmain.c begins the program's line table, a row names the file.
  if (d.lines[0].lineKind == -1) {
    EXPECT_EQ(d.lines[0].offset, kDisNoAddress);
    EXPECT_NE(BodyLine(*w, 0).find("lmain.c"), std::string::npos) << BodyLine(*w, 0);
    at = 1;
  }
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const std::size_t i = shown[k];
    // The lines of the source before the row's line that its record stands
    // for come first.
    while (at < d.lineCount && d.lines[at].sourceLine != rows_[i].line) {
      EXPECT_EQ(d.lines[at].offset, rows_[i].address) << k;
      EXPECT_LT(d.lines[at].sourceLine, rows_[i].line) << k;
      ++at;
    }
    ASSERT_LT(at, d.lineCount) << k;
    const DisLine& l = d.lines[at++];
    EXPECT_EQ(l.offset, rows_[i].address) << k;
    EXPECT_EQ(l.sourceLine, rows_[i].line) << k;
    EXPECT_EQ(l.length, rows_[i + 1].address - rows_[i].address) << k;
  }
}

// A record stands for the lines of the source before its own line (the
// head of a function, comments): the marks of its address are drawn on the
// row of its own line only.
TEST_F(ListLinesTest, TheMarksOfARecordAreOnTheRowOfItsOwnLine) {
  char command[64];
  std::snprintf(command, sizeof command, "Data.ListHll P:0x%08X", rows_[0].address);
  WindowRecord* w = Open(command);
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  // The first row of a record with lines before its own, and its own row.
  int before = -1, own = -1;
  for (int i = 0; i + 1 < d.lineCount && own < 0; ++i) {
    if (d.lines[i].lineKind <= 0 || d.lines[i].sourceSecond == 0) continue;
    for (int j = i + 1; j < d.lineCount && d.lines[j].offset == d.lines[i].offset; ++j)
      if (d.lines[j].sourceSecond == 0) before = i, own = j;
  }
  ASSERT_GE(own, 0);
  std::snprintf(command, sizeof command, "Break.Set P:0x%08X", d.lines[own].offset);
  ASSERT_TRUE(Run(command)) << Key();
  DrawAll();
  const auto flags = [&](int row) { return LeftLine(*w, row).substr(0, static_cast<std::size_t>(d.flagWidth)); };
  EXPECT_NE(flags(own).find('P'), std::string::npos) << flags(own);
  for (int i = before; i < own; ++i) EXPECT_EQ(flags(i).find_first_not_of(' '), std::string::npos) << i << flags(i);
}

// Data.GREP over the program's sources: every hit is a line that `grep -n`
// finds, and its address is one of the statement rows the tool lists for
// that line (no address for a line without code).
TEST_F(ListLinesTest, GrepHitsAreTheToolsLinesWithTheirAddresses) {
  std::ifstream ref(Fixture("grep-twice.ref"));
  std::set<std::string> expected;  // "file|text"
  for (std::string l; std::getline(ref, l);) {
    const std::size_t a = l.find(':'), b = l.find(':', a + 1);
    expected.insert(l.substr(0, a) + "|" + l.substr(b + 1));
  }
  ASSERT_EQ(expected.size(), 3u);
  std::multimap<std::string, std::uint32_t> rows;  // "file:line" -> statement addresses
  std::map<std::string, std::string> lineOf;       // "file|text" -> "file:line"
  {
    std::ifstream in(Fixture("l20.decoded"));
    for (std::string text; std::getline(in, text);) {
      std::istringstream f(text);
      std::vector<std::string> w;
      for (std::string x; f >> x;) w.push_back(x);
      if (w.size() < 4 || w.back() != "x" || w[1] == "-") continue;
      rows.emplace(w[0] + ":" + w[1], static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16)));
    }
    std::ifstream again(Fixture("grep-twice.ref"));
    for (std::string l; std::getline(again, l);) {
      const std::size_t a = l.find(':'), b = l.find(':', a + 1);
      lineOf[l.substr(0, a) + "|" + l.substr(b + 1)] = l.substr(0, b);
    }
  }
  // The header's own line records come with the include files' sources.
  ASSERT_TRUE(Run("Data.LOAD.Elf " + Fixture("l20.elf") + " /NoReg /INCLUDE")) << Key();
  WindowRecord* w = Open("Data.GREP twice /Word");
  ASSERT_TRUE(w);
  for (int i = 0; i < 10 && DIS_GrepState(*w).state != kGrepDone; ++i) DrawAll();
  ASSERT_EQ(DIS_GrepState(*w).state, kGrepDone);
  EXPECT_EQ(DIS_GrepState(*w).hitCount, expected.size());
  std::set<std::string> found;
  std::string file;
  int withCode = 0;
  for (int line = 0; line < 20; ++line) {
    const std::string body = BodyLine(*w, line);
    for (const char* name : {"lmain.c", "lutil.c", "lines.h"})
      if (body.find(name) != std::string::npos && body.find("twice") == std::string::npos) file = name;
    if (body.find("twice") == std::string::npos) continue;
    std::string text = body;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const std::string key = file + "|" + text;
    found.insert(key);
    ASSERT_TRUE(lineOf.count(key)) << key;
    const std::string left = LeftLine(*w, line);
    const auto [from, to] = rows.equal_range(lineOf[key]);
    if (from == to) {
      EXPECT_EQ(left.find("P:"), std::string::npos) << key << ": " << left;
      continue;
    }
    bool listed = false;
    for (auto it = from; it != to; ++it) {
      char address[16];
      std::snprintf(address, sizeof address, "%08X", it->second);
      listed = listed || left.find(address) != std::string::npos;
    }
    EXPECT_TRUE(listed) << key << ": " << left;
    ++withCode;
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(withCode, 3);  // every hit line has code
}

// The -O0 C program of tests/symbols/fixtures/optlines with its source
// moved away: the source list shows the lines of the line table, each
// with its number, and the window's title the file; the message line names
// the file that was not found once, with the directories searched.
TEST_F(ListLinesTest, WithoutTheSourceTheLinesShowTheirNumbersAndTheFileIsNamedOnce) {
  const std::string optlines = std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/optlines/";
  std::ifstream elf(optlines + "c-o0.elf", std::ios::binary);
  std::stringstream bytes;
  bytes << elf.rdbuf();
  WriteFile(dir_ / "c-o0.elf", bytes.str());
  ASSERT_TRUE(Run("Data.LOAD.Elf " + (dir_ / "c-o0.elf") + " /NoReg")) << Key();
  // main's statements (lines.c 64 to 72) in the tool's listing.
  std::vector<SourceRow> rows;
  {
    std::ifstream in(optlines + "c-o0.decoded");
    for (std::string text; std::getline(in, text);) {
      std::istringstream f(text);
      std::vector<std::string> w;
      for (std::string x; f >> x;) w.push_back(x);
      if (w.size() < 4 || w[0] != "lines.c" || w.back() != "x") continue;
      const auto line = static_cast<std::uint32_t>(std::stoul(w[1]));
      if (line < 64) continue;
      // Further locations of a line are folded into its first.
      bool seen = false;
      for (const SourceRow& r : rows) seen = seen || r.line == line;
      if (!seen) rows.push_back(SourceRow{static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16)), line});
    }
  }
  ASSERT_GE(rows.size(), 8u);
  WIN_ClearMessageLine();
  char command[64];
  std::snprintf(command, sizeof command, "Data.ListHll P:0x%08X", rows[0].address);
  WindowRecord* w = Open(command);
  ASSERT_TRUE(w);
  EXPECT_EQ(WIN_MessageHelpKey(), "#sym_srcnotfound");
  EXPECT_EQ(std::string(WIN_MessageArg(0)), "/fixture/lines.c");
  EXPECT_NE(std::string(WIN_MessageArg(1)).find(dir_.path()), std::string::npos) << WIN_MessageArg(1);
  const DisListState& d = DIS_ListState(*w);
  ASSERT_NE(d.shownSource, nullptr);
  EXPECT_EQ(std::string(d.shownSource->name, d.shownSource->nameLength), "lines.c");
  // One line per source line at its first location, empty, with its number.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].line);
    const DisLine& l = d.lines[static_cast<int>(i)];
    EXPECT_EQ(l.offset, rows[i].address);
    EXPECT_EQ(l.sourceLine, rows[i].line);
    EXPECT_EQ(l.textPresent, 0);
    EXPECT_EQ(CleanRow(BodyLine(*w, static_cast<int>(i))), "");
    EXPECT_NE(LeftLine(*w, static_cast<int>(i)).find(std::to_string(rows[i].line)), std::string::npos)
        << LeftLine(*w, static_cast<int>(i));
  }
  // Once: the next passes say nothing more.
  WIN_ClearMessageLine();
  DrawAll();
  std::snprintf(command, sizeof command, "Data.ListMix P:0x%08X", rows[0].address);
  ASSERT_TRUE(Run(command)) << Key();
  DrawAll();
  EXPECT_EQ(WIN_MessageHelpKey(), "");
}

}  // namespace
