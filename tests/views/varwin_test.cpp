// The expression windows over a real program: Var.View and Var.Watch over
// the globals of tests/hll/fixtures/cn.elf (NIOS II C) in the simulator's
// memory, drawn by the window system; Var.AddWatch and Var.DelWatch; the
// Watch window written by STOre and opened again from its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "hll/hll.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "symbols/emusym.h"
#include "views/varsel.h"
#include "tools/hist.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class VarWinTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
    // The change bits of the start-up are gone, as after the main loop's
    // first steps.
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    SYM_Init();
    LoadTest::TearDown();
  }

  static WindowRecord* Top() { return WIN_At(0); }
  // A pass, and the passes that follow at once while a window asks to be
  // drawn again (as the main loop runs them).
  static void Draw() {
    WIN_DrawAll(1);
    for (int k = 0; k < 1000 && Continues(); ++k) WIN_DrawAll(1);
  }
  static bool Continues() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WIN_At(i)->continuation) return true;
    return false;
  }

  // The text of a body line (glyph cells as ASCII stand-ins).
  static std::string Line(WindowRecord& w, int line) {
    if (line < 0 || line >= w.bufferHeight - w.bufferTop) return {};
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      if ((row[i] >> 24) == 0xFF) {  // tree markers: open, closed, leaf
        s += c == '-' || c == '+' ? static_cast<char>(c) : '.';
        continue;
      }
      switch (c) {
        case 0x1B: s += '|'; break;
        case 0x05: s += '-'; break;
        case 0x01: s += '>'; break;
        case 0x04: s += '*'; break;
        default: s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
      }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The index column left of a body line.
  static std::string Left(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.bufferLeft;
    std::string s;
    for (int i = 0; i < w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '|' : static_cast<char>(c);
    }
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
  }
  static std::vector<std::string> Lines(WindowRecord& w) {
    std::vector<std::string> out;
    const int visible = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
    for (int i = 0; i < visible; ++i) out.push_back(Line(w, i));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  static std::vector<std::string> Texts(WindowRecord& w) {
    std::vector<std::string> out;
    VarWindow* v = VAR_WindowOf(&w);
    if (!v) return out;
    for (int k = 0; k < v->exprCount; ++k) out.emplace_back(v->exprs[static_cast<std::size_t>(k)]->text());
    return out;
  }
  std::string ReadFile(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  VarFormat saved_;
};

TEST_F(VarWinTest, ViewShowsEachExpressionOnItsLines) {
  ASSERT_EQ(Run("Var.View c_int c_point c_state"), "") << Message();
  WindowRecord* w = Top();
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  Draw();
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "..c_int = -100000");
  EXPECT_EQ(lines[1], "+.c_point = (x = 10, y = -20)");
  EXPECT_EQ(lines[2], "..c_state = RUNNING");
  EXPECT_EQ(w->contentHeight, 3);
  EXPECT_EQ(w->icon, kVarTypeView);
  EXPECT_GE(w->contentWidth, static_cast<std::int32_t>(lines[1].size()));
}

// Typed Var commands hand each expression to the HLL history, behind its
// format options; a line that failed hands over nothing.
TEST_F(VarWinTest, TypedExpressionsGoToTheHllHistory) {
  HIST_Init(HIST_Size());
  struct Case {
    const char* line;
    std::vector<std::string> newest;  // the history afterwards, newest first
  };
  const std::vector<Case> cases = {
      {"Var.View c_int", {"c_int"}},
      {"Var.View %Hex c_uint c_point.x", {"c_point.x", "c_uint", "c_int"}},
      {"Var.PRINT c_short", {"c_short", "c_point.x", "c_uint", "c_int"}},
      {"Var.View %NoSuchFormat c_int", {"c_short", "c_point.x", "c_uint", "c_int"}},
      {"Var.View c_uint", {"c_uint", "c_short", "c_point.x", "c_int"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CBF_ExecuteAsTyped(c.line);
    std::vector<std::string> newest;
    for (std::size_t age = 0; !HIST_GetEntry(kHistListHll, age).empty(); ++age)
      newest.push_back(HIST_GetEntry(kHistListHll, age));
    EXPECT_EQ(newest, c.newest);
  }
  // A program line hands over nothing either.
  ASSERT_EQ(Run("Var.View c_state"), "") << Message();
  EXPECT_EQ(HIST_GetEntry(kHistListHll, 0), "c_uint");
}

TEST_F(VarWinTest, FormatOptionsCarryOverToTheNextExpression) {
  ASSERT_EQ(Run("Var.View %Hex c_uint c_int %Decimal c_short"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "..c_uint = 0xDEADBEEF");
  EXPECT_EQ(lines[1], "..c_int = 0xFFFE7960");
  EXPECT_EQ(lines[2], "..c_short = -1234 | 0xFB2E");
}

TEST_F(VarWinTest, OpenStructuresTakeTheirLinesAndTheNextEntryFollows) {
  ASSERT_EQ(Run("Var.View %Open c_node1 %Open.off c_int"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_GE(lines.size(), 5u);
  // The first entry's lines, as the line counter says; then c_int.
  const int first = v->exprs[0]->shownLines;
  VAR_CurrentFormat = v->exprs[0]->format;
  ASSERT_NE(v->exprs[0]->result(), nullptr);
  EXPECT_EQ(first, VAR_ValueLineCount(v->exprs[0]->result()->type));
  EXPECT_EQ(first, 4);
  EXPECT_EQ(lines[0].rfind("-.c_node1 = (", 0), 0u) << lines[0];
  EXPECT_NE(lines[2].find("value = 1"), std::string::npos) << lines[2];
  char next[32];
  std::snprintf(next, sizeof next, "  +.next = 0x%08X,", SYM_ResolveSymbolPath("c_node2")->start);
  EXPECT_EQ(lines[1], next);
  EXPECT_EQ(lines[2], "  ..value = 1,");
  EXPECT_EQ(lines[3].rfind("  +.label = 0x", 0), 0u) << lines[3];
  EXPECT_EQ(lines[static_cast<std::size_t>(first)], "..c_int = -100000");
  EXPECT_EQ(w->contentHeight, first + 1);
}

TEST_F(VarWinTest, ValuesFollowTheTarget) {
  ASSERT_EQ(Run("Var.View c_int"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  EXPECT_EQ(Line(*w, 0), "..c_int = -100000");
  const AddressValue at{SYM_ResolveSymbolPath("c_int")->start, 0x21100000u};
  const std::uint8_t bytes[] = {77, 0, 0, 0};
  ASSERT_EQ(EMU_WriteMemory(&at, 4, 1, bytes, 0), 1);
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Line(*w, 0), "..c_int = 77");
}

TEST_F(VarWinTest, FailingExpressionsShowTheirTextAndAQuestionMark) {
  // The error of the first failing expression is shown at command time;
  // the window opens all the same.
  Run("Var.View nosuchvar c_int c_int+nothere");
  EXPECT_FALSE(Message().empty());
  WindowRecord* w = Top();
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  Draw();
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  nosuchvar = ?");
  EXPECT_EQ(lines[1], "..c_int = -100000");
  EXPECT_EQ(lines[2], "  c_int+nothere = ?");
}

TEST_F(VarWinTest, ViewWithoutExpressionsOpensAnEmptyWindow) {
  ASSERT_EQ(Run("Var.View"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->exprCount, 0);
  EXPECT_EQ(v->exprs.size(), 1u);
  Draw();
  EXPECT_TRUE(Lines(*w).empty());
  EXPECT_EQ(w->contentHeight, 0);
}

TEST_F(VarWinTest, MoreThanAHundredExpressionsAreRefused) {
  std::string line = "Var.View";
  for (int k = 0; k < 101; ++k) line += " c_int";
  EXPECT_NE(Run(line), "");
  EXPECT_EQ(VAR_WindowOf(Top()), nullptr);
}

TEST_F(VarWinTest, AddWatchPutsNewExpressionsOnTopInTheirOrder) {
  ASSERT_EQ(Run("Var.Watch c_int"), "") << Message();
  WindowRecord* w = VAR_FindWatchWindow();
  ASSERT_NE(w, nullptr);
  VarWindow* v = VAR_WindowOf(w);
  EXPECT_EQ(v->exprCapacity, kVarWatchSlots);
  EXPECT_EQ(w->icon, kVarTypeWatch);
  ASSERT_EQ(Run("Var.AddWatch c_short c_state"), "") << Message();
  EXPECT_EQ(VAR_FindWatchWindow(), w);
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_short", "c_state", "c_int"}));
  Draw();
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{"..c_short = -1234", "..c_state = RUNNING", "..c_int = -100000"}));

  // DelWatch removes the first of equal entries only; unknown texts change nothing.
  ASSERT_EQ(Run("Var.AddWatch c_int"), "") << Message();
  ASSERT_EQ(Run("Var.DelWatch c_int nothing"), "") << Message();
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_short", "c_state", "c_int"}));
  ASSERT_EQ(Run("Var.DelWatch c_state"), "") << Message();
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_short", "c_int"}));
  Draw();
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{"..c_short = -1234", "..c_int = -100000"}));
}

TEST_F(VarWinTest, AddWatchIntoAFullWindowDropsTheLastEntries) {
  std::string line = "Var.Watch";
  for (int k = 0; k < 99; ++k) line += " c_int+" + std::to_string(k);
  ASSERT_EQ(Run(line), "") << Message();
  WindowRecord* w = VAR_FindWatchWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Run("Var.AddWatch c_char c_short c_long"), "") << Message();
  const std::vector<std::string> texts = Texts(*w);
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_EQ(texts[0], "c_char");
  EXPECT_EQ(texts[2], "c_long");
  EXPECT_EQ(texts[3], "c_int+0");
  EXPECT_EQ(texts[99], "c_int+96");
}

TEST_F(VarWinTest, DelWatchWithoutAWindowDoesNothing) {
  ASSERT_EQ(Run("Var.DelWatch c_int"), "") << Message();
  EXPECT_EQ(VAR_FindWatchWindow(), nullptr);
  // AddWatch without a window opens one.
  ASSERT_EQ(Run("Var.AddWatch c_int"), "") << Message();
  ASSERT_NE(VAR_FindWatchWindow(), nullptr);
  EXPECT_EQ(Texts(*VAR_FindWatchWindow()), std::vector<std::string>{"c_int"});
}

TEST_F(VarWinTest, StoreWritesTheAddedWatchesAndTheyComeBack) {
  ASSERT_EQ(Run("Var.Watch c_int"), "") << Message();
  ASSERT_EQ(Run("Var.AddWatch c_short c_state"), "") << Message();
  const std::string file = Path("watch.cmm");
  ASSERT_EQ(Run("STOre " + file + " Win"), "") << Message();
  const std::string text = ReadFile(file);
  // The added ones from the last to the first; none for the command's own.
  const std::size_t state = text.find("VAR.ADDWATCH c_state");
  const std::size_t shortAt = text.find("VAR.ADDWATCH c_short");
  ASSERT_NE(state, std::string::npos) << text;
  ASSERT_NE(shortAt, std::string::npos) << text;
  EXPECT_LT(state, shortAt);
  EXPECT_EQ(text.find("VAR.ADDWATCH c_int"), std::string::npos) << text;
  EXPECT_NE(text.find("WINPOS"), std::string::npos) << text;
  EXPECT_EQ(text.find("Var.Watch"), std::string::npos) << text;

  // The lines replayed open the Watch window with the added entries; stored
  // again, both come back.
  WIN_Close(*VAR_FindWatchWindow());
  ASSERT_EQ(VAR_FindWatchWindow(), nullptr);
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    const std::size_t first = l.find_first_not_of(' ');
    if (first == std::string::npos || l.compare(first, 6, "VAR.AD") != 0) continue;
    ASSERT_EQ(Run(l.substr(first)), "") << l << ": " << Message();
  }
  WindowRecord* w = VAR_FindWatchWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_short", "c_state"}));
  ASSERT_EQ(Run("STOre " + file + " Win"), "") << Message();
  const std::string again = ReadFile(file);
  EXPECT_NE(again.find("VAR.ADDWATCH c_state"), std::string::npos) << again;
  EXPECT_NE(again.find("VAR.ADDWATCH c_short"), std::string::npos) << again;
}

TEST_F(VarWinTest, EntriesBelowTheVisibleAreaKeepTheirLineCounts) {
  std::string line = "Var.View";
  for (int k = 0; k < 80; ++k) line += " c_array[" + std::to_string(k % 5) + "]";
  ASSERT_EQ(Run(line), "") << Message();
  WindowRecord* w = Top();
  Draw();
  EXPECT_EQ(w->contentHeight, 80);
  EXPECT_EQ(Line(*w, 0), "..c_array[0] = 1");
  EXPECT_EQ(Line(*w, 4), "..c_array[4] = 5");
  // Scrolled down, the lines there are drawn.
  w->geometry.scrollLine = 70;
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Line(*w, 0), "..c_array[0] = 1");
  EXPECT_EQ(Line(*w, 2), "..c_array[2] = 3");
  EXPECT_EQ(w->contentHeight, 80);
}

TEST_F(VarWinTest, TableShowsTheElementsWithTheirIndexAndMarkers) {
  ASSERT_EQ(Run("Var.TABle c_array 2 &c_array[3] c_intptr"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  Draw();
  const std::vector<std::string> lines = Lines(*w);
  // Element 2 is marked by the index 2, element 3 by its address; c_intptr
  // points elsewhere.
  EXPECT_EQ(lines, (std::vector<std::string>{"..1", "..2", "..3, *- 2", "..4, *- &c_array[3]", "..5"}));
  for (int k = 0; k < 5; ++k) {
    const std::string left = Left(*w, k);
    const std::string index = "0x" + std::to_string(k) + " (" + std::to_string(k) + ")";
    EXPECT_EQ(left.substr(left.size() - std::min(left.size(), index.size())), index) << left;
  }
  EXPECT_EQ(v->firstIndex, 0);
  EXPECT_EQ(w->contentHeight, 5);
}

TEST_F(VarWinTest, TableOfStructuresScrolledStartsAtTheFirstVisibleElement) {
  ASSERT_EQ(Run("Var.TABle %Open c_matrix"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  Draw();
  // Two rows of three, each open on four lines (a header line and three).
  EXPECT_EQ(w->contentHeight, 8);
  EXPECT_EQ(v->firstIndex, 0);
  VAR_ScrollTableToIndex(*w, 1);
  EXPECT_EQ(w->geometry.scrollLine, 4);
  EXPECT_EQ(v->firstIndex, -1);
  Draw();
  EXPECT_EQ(v->firstIndex, 1);
  const std::string left = Left(*w, 0);
  EXPECT_EQ(left.substr(left.size() - 7), "0x1 (1)") << left;
}

TEST_F(VarWinTest, ScrollingATableToAnIndexPastTheEndStopsAtTheLast) {
  ASSERT_EQ(Run("Var.TABle c_array"), "") << Message();
  WindowRecord* w = Top();
  VAR_ScrollTableToIndex(*w, 0x7FFFFF);
  EXPECT_EQ(w->geometry.scrollLine, 4);
  Draw();
  EXPECT_EQ(VAR_WindowOf(w)->firstIndex, 4);
  EXPECT_EQ(Line(*w, 0), "..5");
  VAR_ScrollTableToIndex(*w, 2);
  EXPECT_EQ(w->geometry.scrollLine, 2);
}

TEST_F(VarWinTest, TableOfAnArrayExtractStartsAtItsFirstIndex) {
  ASSERT_EQ(Run("Var.TABle c_array[2..3]"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{"..3", "..4"}));
  const std::string left = Left(*w, 0);
  EXPECT_EQ(left.substr(left.size() - 7), "0x2 (2)") << left;
  EXPECT_EQ(VAR_WindowOf(w)->firstIndex, 2);
  VAR_ScrollTableToIndex(*w, 3);
  EXPECT_EQ(w->geometry.scrollLine, 1);
}

TEST_F(VarWinTest, CompressedTableShowsRunsOfEqualElementsAsOneLine) {
  // c_array[1..3] made equal: one line with the index range.
  const AddressValue at{SYM_ResolveSymbolPath("c_array")->start + 4, 0x21100000u};
  const std::uint8_t sevens[] = {7, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0};
  ASSERT_EQ(EMU_WriteMemory(&at, 12, 1, sevens, 0), 1);
  ASSERT_EQ(Run("Var.TABle c_array"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  v->compress = 1;
  Draw();
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{"..1", "..7", "..5"}));
  const std::string range = Left(*w, 1);
  EXPECT_NE(range.find("0x1..0x3 (1..3)"), std::string::npos) << range;
  EXPECT_EQ(w->contentHeight, 3);

  // A thousand equal elements: one line.
  ASSERT_EQ(Run("Var.TABle (*(int(*)[1000])0x10010000)"), "") << Message();
  w = Top();
  VAR_WindowOf(w)->compress = 1;
  Draw();
  EXPECT_EQ(Lines(*w), std::vector<std::string>{"..0"});
  const std::string all = Left(*w, 0);
  EXPECT_NE(all.find("0x0..0x3E7 (0..999)"), std::string::npos) << all;
}

TEST_F(VarWinTest, TableOfANonArrayIsEmpty) {
  ASSERT_EQ(Run("Var.TABle c_int"), "") << Message();
  WindowRecord* w = Top();
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  Draw();
  EXPECT_TRUE(Lines(*w).empty());
}

TEST_F(VarWinTest, ChainFollowsTheLinkToItsEnd) {
  // Wide enough for the marker behind the values.
  ASSERT_EQ(Run("WINPOS 0 0 120 10"), "") << Message();
  ASSERT_EQ(Run("Var.CHAIN c_node1 c_node1.next &c_node2"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  Draw();
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_EQ(lines.size(), 2u);
  char first[64];
  std::snprintf(first, sizeof first, "+.(next = 0x%08X, value = 1, label = 0x", SYM_ResolveSymbolPath("c_node2")->start);
  EXPECT_EQ(lines[0].rfind(first, 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("+.(next = 0x0, value = 2, label = 0x", 0), 0u) << lines[1];
  // The marker pointer names the second element.
  EXPECT_NE(lines[1].find("), *- &c_node2"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[0].find("*-"), std::string::npos) << lines[0];
  EXPECT_EQ(v->firstIndex, 0);
  EXPECT_EQ(w->contentHeight, 2);
  const std::string left = Left(*w, 1);
  EXPECT_EQ(left.substr(left.size() - 7), "0x1 (1)") << left;

  // A link back to the first element ends the chain before it comes again.
  const AddressValue next{SYM_ResolveSymbolPath("c_node2")->start, 0x21100000u};
  const std::uint32_t node1 = SYM_ResolveSymbolPath("c_node1")->start;
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(node1), static_cast<std::uint8_t>(node1 >> 8),
                                static_cast<std::uint8_t>(node1 >> 16), static_cast<std::uint8_t>(node1 >> 24)};
  ASSERT_EQ(EMU_WriteMemory(&next, 4, 1, bytes, 0), 1);
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Lines(*w).size(), 2u);
  EXPECT_EQ(w->contentHeight, 2);
}

TEST_F(VarWinTest, ChainMessagesForLinksThatCannotBeFollowed) {
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"Var.CHAIN c_node1", "?too few arguments?"},
      {"Var.CHAIN c_node1 c_point.x", "?second not member of first?"},
      {"Var.CHAIN c_record c_record.big", "?second not pointer?"},
      {"Var.CHAIN c_node1 nosuchlink", "?"},
  };
  for (const auto& k : cases) {
    Run(k.command);
    WindowRecord* w = Top();
    ASSERT_NE(VAR_WindowOf(w), nullptr) << k.command;
    Draw();
    EXPECT_EQ(Lines(*w), std::vector<std::string>{k.message}) << k.command;
    WIN_Close(*w);
  }
}

}  // namespace

// The title line above the body of a fixed table window (separator cells as "#").
std::string TitleLine(WindowRecord& w) {
  const std::uint32_t* row = w.Body() - static_cast<std::ptrdiff_t>(w.bufferWidth);
  std::string s;
  for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
    const auto c = static_cast<unsigned char>(row[i] & 0xFF);
    s += row[i] == 0xCC10u ? '#' : (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(VarWinTest, FixedWindowsLayTheMembersOutInTitledColumns) {
  ASSERT_EQ(Run("WINPOS 0 0 120 10"), "") << Message();
  const std::uint32_t node2 = SYM_ResolveSymbolPath("c_node2")->start;
  char second[64];
  std::snprintf(second, sizeof second, "(0x%08X,           1, 0x", node2);
  const struct {
    const char* command;
    std::uint32_t kind;
    std::vector<std::string> starts;  // the lines' beginnings
  } cases[] = {
      // %Open and %TREE of the first expression are not taken: one line each.
      {"Var.FixedCHAIN %Open %TREE c_node1 c_node1.next", kVarKindFixedChain, {second, "(0x00000000,           2, 0x"}},
      {"Var.FixedTABle %Open *(struct node (*)[2])&c_node2", kVarKindFixedTable,
       {"(0x00000000,           2, 0x", second}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Run(c.command), "") << Message();
    WindowRecord* w = Top();
    VarWindow* v = VAR_WindowOf(w);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, c.kind);
    Draw();
    const std::vector<std::string> lines = Lines(*w);
    ASSERT_EQ(lines.size(), c.starts.size());
    for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].rfind(c.starts[k], 0), 0u) << lines[k];
    // The titles stand over their columns; each column ends with a
    // separator cell, which falls on the "," after the member's value.
    const std::string title = TitleLine(*w);
    EXPECT_EQ(title, " next      # value      # label     #");
    for (std::size_t at = title.find('#'); at != std::string::npos; at = title.find('#', at + 1))
      EXPECT_TRUE(lines[0][at] == ',' || lines[0][at] == ')') << at << " " << lines[0];
    EXPECT_EQ(v->columnCount, 3);
    EXPECT_EQ(v->exprs[0]->format.fixed, 3);
    EXPECT_EQ(w->icon, c.kind == kVarKindFixedChain ? kVarTypeChain : kVarTypeTable);
    // A second pass keeps the layout.
    w->redraw |= kRedrawFull;
    Draw();
    EXPECT_EQ(TitleLine(*w), title);
  }
}

TEST_F(VarWinTest, FixedTableOfPlainElementsHasNoColumns) {
  ASSERT_EQ(Run("Var.FixedTABle c_array"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  EXPECT_EQ(TitleLine(*w), "");
  EXPECT_EQ(Line(*w, 0), "          1");
  EXPECT_EQ(VAR_WindowOf(w)->columnCount, 0);
}

TEST_F(VarWinTest, ChainGoToScrollsToTheElementOrTheLast) {
  // Open, each node takes a header line and its three members.
  ASSERT_EQ(Run("Var.CHAIN %Open c_node1 c_node1.next"), "") << Message();
  WindowRecord* w = Top();
  ASSERT_NE(VAR_WindowOf(w), nullptr);
  Draw();
  ASSERT_EQ(w->contentHeight, 8);
  const struct {
    std::int32_t n;
    std::int32_t line;
  } cases[] = {{1, 4}, {0x7FFFFFFF, 4}, {0, 0}, {-1, 0}};
  for (const auto& c : cases) {
    w->geometry.scrollLine = 3;
    VAR_ChainGoTo(*w, c.n);
    EXPECT_EQ(w->geometry.scrollLine, c.line) << c.n;
  }
  // A link back to the first element: the last element before it.
  const AddressValue next{SYM_ResolveSymbolPath("c_node2")->start, 0x21100000u};
  const std::uint32_t node1 = SYM_ResolveSymbolPath("c_node1")->start;
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(node1), static_cast<std::uint8_t>(node1 >> 8),
                                static_cast<std::uint8_t>(node1 >> 16), static_cast<std::uint8_t>(node1 >> 24)};
  ASSERT_EQ(EMU_WriteMemory(&next, 4, 1, bytes, 0), 1);
  VAR_ChainGoTo(*w, 5);
  EXPECT_EQ(w->geometry.scrollLine, 4);
  Draw();
  EXPECT_EQ(VAR_WindowOf(w)->firstIndex, 1);
}

TEST_F(VarWinTest, ChainGoToLeavesTheScrollWhenTheLinkCannotBeFollowed) {
  for (const char* command : {"Var.CHAIN c_node1 c_node2.next", "Var.CHAIN c_node1 c_record.big", "Var.CHAIN c_node1"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Run(command), "") << Message();
    WindowRecord* w = Top();
    ASSERT_NE(VAR_WindowOf(w), nullptr);
    w->geometry.scrollLine = 3;
    VAR_ChainGoTo(*w, 1);
    EXPECT_EQ(w->geometry.scrollLine, 3);
  }
}

TEST_F(VarWinTest, CompressedRunsAreMarkedByEveryElementTheyHold) {
  ASSERT_EQ(Run("WINPOS 0 0 140 10"), "") << Message();
  const std::uint32_t array = SYM_ResolveSymbolPath("c_array")->start;
  const AddressValue at{array + 4, 0x21100000u};
  const std::uint8_t sevens[] = {7, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0};
  ASSERT_EQ(EMU_WriteMemory(&at, 12, 1, sevens, 0), 1);
  ASSERT_EQ(Run("Var.TABle c_array 2 &c_array[3] 1 &c_array[1] 4 &c_array[0] 5"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  v->compress = 1;
  Draw();
  // Inside the run 1..3 the markers of its later elements say where they
  // point; those of its first element are plain; 5 is past the table.
  char third[16];
  std::snprintf(third, sizeof third, "0x%X", array + 12);
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{
                           "..1, *- &c_array[0]",
                           std::string("..7, *- 2 = 2 *- &c_array[3] = ") + third + " *- 1 *- &c_array[1]",
                           "..5, *- 4",
                       }));
  // Not compressed, each element has only its own markers.
  v->compress = 0;
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{"..1, *- &c_array[0]", "..7, *- 1 *- &c_array[1]", "..7, *- 2",
                                                 "..7, *- &c_array[3]", "..5, *- 4"}));
}

namespace {

// ---- Line states of tree markers -----------------------------------------------------------------

class VarLineTest : public VarWinTest {
 protected:
  // Selects the tree marker of the content line and applies the code.
  int Apply(WindowRecord& w, int line, int code, int column = 0) {
    EXPECT_TRUE(VAR_LocateClick(w, line, column)) << line;
    EXPECT_EQ(VAR_Selection().locateState, kLocateMarker);
    const int delta = VAR_SetLineState(code);
    Draw();
    return delta;
  }
  static std::uint8_t State(WindowRecord& w, int entry, int line) {
    const VarFormat& f = VAR_WindowOf(&w)->exprs[static_cast<std::size_t>(entry)]->format;
    return static_cast<std::uint32_t>(line) < f.lineCount() ? f.lines->state[static_cast<std::size_t>(line)] : 0;
  }
};

// Each step selects the tree marker at (line, column) of the first entry
// and applies a code: the change of the line count returned, the state
// bytes of the entry's lines and the lines shown after it.
struct LineStep {
  int line, column, code, delta;
  std::vector<std::pair<int, int>> states;  // (line index, state byte)
  std::vector<std::pair<int, std::string>> shown;
};

TEST_F(VarLineTest, CodesChangeStatesCountsAndFollowingLines) {
  ASSERT_EQ(Run("WINPOS 0 0 120 30"), "") << Message();
  ASSERT_EQ(Run("Var.View c_node1 c_int"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  const std::vector<LineStep> steps = {
      // "Content" opens the structure: three member lines.
      {0, 0, 1, 3, {{0, 1}}, {{0, "-.c_node1 = ("}, {2, "  ..value = 1,"}, {4, "..c_int = -100000"}}},
      // "Hex" on a single-line member.
      {2, 2, 0x80, 0, {{2, 0x80}}, {{2, "  ..value = 0x1,"}}},
      // "Content" on a pointer: its object below it; the Hex line moves down by two.
      {1, 2, 1, 2, {{1, 1}, {2, 0}, {4, 0x80}}, {{1, "  -.next = 0x10001C80 -> (next = 0x0,"}, {4, "  ..value = 0x1,"}}},
      // The toggle on a character pointer: String.
      {5, 2, 0, 0, {{5, 4}}, {{5, "  +.label = 0x10000B3C -> \"first\")"}}},
      // First 5 instead: a header line and five elements.
      {5, 2, 12, 5, {{5, 12}}, {{6, "    ..102,"}, {10, "    ..116))"}, {11, "..c_int = -100000"}}},
      // "Dump" on the pointer, then "Hex" keeps Dump and adds the override.
      {5, 2, 8, -5, {{5, 8}}, {{5, "  ..label = 0x10000B3C -> <66 69 72 73 74 00"}}},
      {5, 2, 0x80, 0, {{5, 0x88}}, {}},
      // Dump again switches the mode off, the override stays.
      {5, 2, 8, 0, {{5, 0x80}}, {}},
      // Closing the pointer: its lines go, the lines below move up.
      {1, 2, 1, -2, {{1, 2}, {2, 0x80}, {3, 0x80}}, {{1, "  +.next = 0x10001C80,"}, {4, "..c_int = -100000"}}},
      // The toggle on an int: nothing applies.
      {2, 2, 0, 0, {{2, 0x80}}, {}},
      // "Content" closes the structure and clears its mode.
      {0, 0, 1, -3, {{0, 2}}, {{0, "+.c_node1 = (next = 0x10001C80, value = 1, label = 0x10000B3C)"}}},
  };
  int k = 0;
  for (const LineStep& step : steps) {
    SCOPED_TRACE("step " + std::to_string(k++));
    EXPECT_EQ(Apply(*w, step.line, step.code, step.column), step.delta);
    for (const auto& [line, state] : step.states) EXPECT_EQ(State(*w, 0, line), state) << "line " << line;
    for (const auto& [line, text] : step.shown) EXPECT_EQ(Line(*w, line).substr(0, text.size()), text);
  }
  EXPECT_EQ(VAR_WindowOf(w)->exprs[0]->shownLines, 1);
}

TEST_F(VarLineTest, ContentCyclesTheRadixOfASingleLineValue) {
  struct Case {
    const char* format;
    std::vector<int> states;  // after each "Content"
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      // The plain radix shows decimal already: none -> Hex -> Ascii -> none.
      {"", {0x80, 0xC0, 2, 0x80}, {"..c_int = 0xFFFE7960", "", "..c_int = -100000", "..c_int = 0xFFFE7960"}},
      // With binary: none -> Decimal -> Hex -> Ascii -> none.
      {"%Binary ", {0x40, 0x80, 0xC0, 2}, {"..c_int = -100000", "..c_int = 0xFFFE7960", "", ""}},
      // With hex: none -> Decimal -> Ascii -> none.
      {"%Hex ", {0x40, 0xC0, 2}, {"..c_int = -100000", "", "..c_int = 0xFFFE7960"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(Run(std::string("Var.View ") + c.format + "c_int"), "") << Message();
    WindowRecord* w = Top();
    Draw();
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      EXPECT_EQ(Apply(*w, 0, 1), 0);
      EXPECT_EQ(State(*w, 0, 0), c.states[i]) << i;
      if (!c.shown[i].empty()) {
        EXPECT_EQ(Line(*w, 0).substr(0, c.shown[i].size()), c.shown[i]) << i;
      }
    }
    WIN_Close(*w);
  }
}

TEST_F(VarLineTest, EventsAndBadSelections) {
  ASSERT_EQ(Run("Var.View c_strptr c_point"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  // No marker selected: no effect.
  VAR_Selection() = Selection{};
  EXPECT_EQ(VAR_SetLineState(1), 0);
  // A double click on a marker toggles (String on a character pointer),
  // the toggle request opens.
  ASSERT_TRUE(VAR_LocateClick(*w, 0, 0));
  EXPECT_EQ(VAR_ViewEvent(*w, 4), 1);
  Draw();
  EXPECT_EQ(State(*w, 0, 0), 4);
  EXPECT_NE(Line(*w, 0).find("\"pointer text\""), std::string::npos) << Line(*w, 0);
  ASSERT_TRUE(VAR_LocateClick(*w, 1, 0));
  EXPECT_EQ(VAR_ViewEvent(*w, 102), 1);
  Draw();
  EXPECT_EQ(State(*w, 1, 0), 1);
  EXPECT_EQ(Line(*w, 1), "-.c_point = (");
  // A right click on a marker offers the line menu; its rows apply their codes.
  ASSERT_TRUE(VAR_LocateClick(*w, 1, 0));
  EXPECT_EQ(VAR_ViewEvent(*w, 1), 1);
  ASSERT_EQ(w->localTables[0], VAR_LineMenu);
  std::vector<std::string> rows;
  const CommandEntry* hex = nullptr;
  for (const CommandEntry* r = VAR_LineMenu; r->flags; ++r) {
    rows.push_back(r->label ? r->label : "-");
    if (r->label && std::string(r->label) == "Hex") hex = r;
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Content", "Content Line", "Derived", "String", "First 5", "First 100",
                                            "Dump", "-", "Decimal", "Hex", "Ascii"}));
  ASSERT_NE(hex, nullptr);
  hex->handler(hex->value);
  Draw();
  EXPECT_EQ(State(*w, 1, 0), 0x81);
  EXPECT_EQ(Line(*w, 1), "-.c_point = (");
  // The window closes: the selection is forgotten.
  ASSERT_TRUE(VAR_LocateClick(*w, 1, 0));
  WIN_Close(*w);
  EXPECT_EQ(VAR_Selection().markerPart, nullptr);
  EXPECT_EQ(VAR_SetLineState(1), 0);
}

TEST_F(VarWinTest, TheWatchBandAddsViewsAndRemovesAll) {
  ASSERT_EQ(Run("Var.Watch c_int c_short"), "") << Message();
  WindowRecord* w = VAR_FindWatchWindow();
  ASSERT_NE(w, nullptr);
  std::vector<std::string> labels;
  const ElementEntry* field = nullptr;
  for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) {
    labels.push_back(e->entry->label);
    if (e->kind == 36) field = e;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"", "[:symbols]", "", "[:varwatchex]Watch", "[:varviewex]View", "",
                                              "[:removeall]"}));
  ASSERT_NE(field, nullptr);
  const auto use = [&](const std::string& label, const char* text = "") {
    for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e)
      if ((label.empty() && e->kind == 36) || (!label.empty() && label == e->entry->label)) {
        ElementValueArgs args;
        args.call = ElementCall::Command;
        args.text = text;
        e->value(*e, args);
      }
  };
  use("", "c_char");
  use("[:varwatchex]Watch");
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_char", "c_int", "c_short"}));
  // The field is emptied by the button.
  EXPECT_TRUE(VAR_WatchFieldText(*w).empty());
  const int windows = WIN_Count();
  use("", "c_char");
  use("[:varviewex]View");
  ASSERT_EQ(WIN_Count(), windows + 1);
  WindowRecord* view = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (VAR_WindowOf(WIN_At(i)) && VAR_WindowOf(WIN_At(i))->kind == kVarKindView) view = WIN_At(i);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Texts(*view), (std::vector<std::string>{"c_char"}));
  EXPECT_TRUE(VAR_WatchFieldText(*w).empty());
  // An assignment is executed, not watched.
  use("", "c_int = 77");
  use("[:varwatchex]Watch");
  EXPECT_EQ(Texts(*w).size(), 3u);
  EXPECT_EQ(VAR_EvaluateToText("c_int").value_or(""), "77");
  use("", "c_int == 77");
  use("[:varwatchex]Watch");
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_int == 77", "c_char", "c_int", "c_short"}));
  // The commands built from the field's text.
  struct Case {
    const char* text;
    const char* command;
  };
  const Case cases[] = {
      {"x = 3", "V %sp x = 3"},           {"x == 3", "V.AW %sp x == 3"},    {"x != 3", "V.AW %sp x != 3"},
      {"x <= 3", "V.AW %sp x <= 3"},      {"x >= 3", "V.AW %sp x >= 3"},    {"a[i=1]", "V %sp a[i=1]"},
      {"`a=b`", "V.AW %sp `a=b`"},        {"", "V.AW %sp *"},               {"p->x", "V.AW %sp p->x"},
  };
  for (const Case& c : cases) EXPECT_EQ(VAR_WatchAddCommand(c.text), c.command) << c.text;
  // [:symbols] browses with the field's pattern; the symbol chosen goes into
  // the field.
  const int before = WIN_Count();
  use("", "c_sh*");
  use("[:symbols]");
  ASSERT_EQ(WIN_Count(), before + 1);
  EXPECT_STREQ(SYM_LastBrowsePattern(), "c_sh*");
  SYM_BrowsePick("c_short");
  EXPECT_EQ(VAR_WatchFieldText(*w), "c_short");
  // The choice closes the browser.
  EXPECT_EQ(WIN_Count(), before);
  use("[:removeall]");
  EXPECT_TRUE(Texts(*w).empty());
  Draw();
  EXPECT_TRUE(Lines(*w).empty());
  EXPECT_EQ(w->contentHeight, 0);
  // Var.AddWatch fills it again.
  ASSERT_EQ(Run("Var.AddWatch c_int"), "") << Message();
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_int"}));
  // The field's drop-down: the selection's expression, then the command
  // history newest first, the items separated by byte 0x01.
  HIST_LogCommand("Var.View c_short");
  HIST_LogCommand("Register.view");
  VAR_SetSelectionText("c_point.y");
  Draw();
  field = nullptr;
  for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e)
    if (e->kind == 36) field = e;
  ASSERT_NE(field, nullptr);
  ASSERT_NE(field->text, nullptr);
  const std::string list = field->text;
  EXPECT_EQ(list.rfind("c_point.y\x01Register.view\x01Var.View c_short", 0), 0u) << list;
}

}  // namespace
