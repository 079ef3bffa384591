// The window commands: pending settings of the next window, pages, closing
// by name and page, searching, and the window layout written by STOre and
// read back.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "tests/support/core_fixture.h"
#include "tools/hostwin.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class HostWinCmdTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    // WINPRT writes the print file into the working directory.
    char here[4096];
    if (getcwd(here, sizeof here)) home_ = here;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    if (!home_.empty()) {
      EXPECT_EQ(chdir(home_.c_str()), 0);
    }
    CoreTest::TearDown();
  }
  std::string home_;
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  // Runs a script to its end.
  static void Do(const std::string& path) {
    ASSERT_EQ(Run("DO " + path), "");
    for (int i = 0; i < 100000 && ZEV_IsRunning(); ++i) SYS_RunStep();
  }
  static std::string Value(const std::string& expression) {
    EXPECT_EQ(Run("E " + expression), "") << expression;
    std::uint64_t v = 0;
    ZEV_GetEvalValue(&v);
    return std::to_string(v);
  }
  // The windows as (page, name, title, column, line, width, height), top first.
  using Row = std::tuple<int, std::string, std::string, int, int, int, int>;
  static std::vector<Row> Windows() {
    std::vector<Row> rows;
    for (int i = 0; i < WIN_Count(); ++i) {
      const WindowRecord* w = WIN_At(i);
      rows.emplace_back(w->page, w->name, w->title, w->geometry.column, w->geometry.line, w->geometry.width,
                        w->geometry.height);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(HostWinCmdTest, WinPosPlacesNamesAndSizesTheNextWindowOnly) {
  const WinScreenGeometry& s = WIN_Screen();
  ASSERT_EQ(Run("WINPOS 2. 3. 30. 5. , , zw"), "");
  ASSERT_EQ(Run("ZERO"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->name, "zw");
  EXPECT_EQ(w->pixelX, 2 * s.cellWidth);
  EXPECT_EQ(w->pixelY, 3 * s.cellHeight);
  EXPECT_EQ(w->geometry.width, 30);
  EXPECT_EQ(w->geometry.height, 5);
  // The next window takes nothing of it.
  ASSERT_EQ(Run("CLOCK"), "");
  EXPECT_NE(WIN_Current()->name, "zw");
  // A "%" position needs digits before it.
  EXPECT_EQ(Run("WINPOS 5x% 0."), "##cbf_serror");
  EXPECT_EQ(Run("WINPOS 50% 0."), "");
  EXPECT_EQ(WIN_PendingDefinition().x, s.areaColumn * s.cellWidth + (s.areaColumns * s.cellWidth * 100 + 1) / 200);
}

TEST_F(HostWinCmdTest, PagesAreCreatedRenamedSelectedAndDeleted) {
  // On a fresh system the first CREATE with a name renames P000.
  ASSERT_EQ(Run("WINPAGE.CREATE first"), "");
  EXPECT_EQ(WIN_PageCount(), 1);
  EXPECT_EQ(WIN_Page(0)->name, "first    ");
  ASSERT_EQ(Run("ZERO"), "");
  ASSERT_EQ(Run("WINPAGE.CREATE second"), "");
  EXPECT_EQ(WIN_PageCount(), 2);
  EXPECT_EQ(WIN_CurrentPage(), 1);
  EXPECT_EQ(Value("WINPAGE.EXIST(second)"), "1");
  EXPECT_EQ(Value("WINPAGE.EXIST(third)"), "0");
  ASSERT_EQ(Run("CLOCK"), "");
  EXPECT_EQ(Run("WINPAGE.SELECT nosuch"), "#com_invpage");
  ASSERT_EQ(Run("WINPAGE first"), "");
  EXPECT_EQ(WIN_CurrentPage(), 0);
  // Deleting the current page selects its neighbour; its windows close.
  ASSERT_EQ(Run("WINPAGE.DELETE first"), "");
  EXPECT_EQ(WIN_PageCount(), 1);
  EXPECT_EQ(WIN_CurrentPage(), 0);
  EXPECT_EQ(WIN_Page(0)->name, "second   ");
  ASSERT_EQ(WIN_Count(), 1);
  EXPECT_EQ(WIN_At(0)->page, 0);
  EXPECT_EQ(Run("WINPAGE.DELETE second"), "#com_invpage");
}

TEST_F(HostWinCmdTest, WinClearClosesByNameAndPageButNotResistWindows) {
  ASSERT_EQ(Run("WINPAGE.CREATE main"), "");
  ASSERT_EQ(Run("WINPOS , , , , , , a"), "");
  ASSERT_EQ(Run("ZERO"), "");
  ASSERT_EQ(Run("WINPOS , , , , , , b"), "");
  ASSERT_EQ(Run("CLOCK"), "");
  ASSERT_EQ(Run("WR.VERSION.SOFTWARE"), "");
  ASSERT_EQ(WIN_Count(), 3) << WIN_At(0)->title << "|" << WIN_At(1)->title;
  ASSERT_EQ(Run("WINCLEAR other"), "");
  EXPECT_EQ(WIN_Count(), 3);
  ASSERT_EQ(Run("WINCLEAR a"), "");
  EXPECT_EQ(WIN_Count(), 2);
  ASSERT_EQ(Run("WINCLEAR main"), "");
  ASSERT_EQ(WIN_Count(), 1);
  EXPECT_TRUE(WIN_At(0)->resist);
  ASSERT_EQ(Run("WINCLEAR"), "");
  EXPECT_EQ(WIN_Count(), 1);
  // Prefixes combine, in short and long forms.
  ASSERT_EQ(Run("WINFREEZE.WS.ZERO"), "");
  EXPECT_EQ(WIN_Current()->fontKind, 1);
  EXPECT_EQ(WIN_Current()->title, "B::wf.ZERO");
  EXPECT_EQ(Run("WINPAN 0 1 nosuch"), "#com_notfnd");
}

TEST_F(HostWinCmdTest, StoredLayoutOfTwoPagesReplaysToTheSameWindows) {
  ASSERT_EQ(Run("WINPOS 2. 3. 30. 5. , , zw"), "");
  ASSERT_EQ(Run("ZERO"), "");
  ASSERT_EQ(Run("WINPAGE.CREATE second"), "");
  ASSERT_EQ(Run("WINPOS 10. 4. 20. 3. , , cw"), "");
  ASSERT_EQ(Run("WS.CLOCK"), "");
  ASSERT_EQ(Run("WINPOS 1. 1. 40. 6. , , vl"), "");
  ASSERT_EQ(Run("VERSION.SOFTWARE"), "");
  const std::vector<Row> before = Windows();
  const int fontOfClock = WIN_At(1)->fontKind;
  const std::string script = tempDir_ + "/layout.cmm";
  ASSERT_EQ(Run("STOre " + script + " W"), "");
  const std::string text = Read(script);
  const std::size_t reset = text.find("WINPAGE.RESET");
  const std::size_t create1 = text.find("WINPAGE.CREATE P000");
  const std::size_t create2 = text.find("WINPAGE.CREATE second");
  const std::size_t select = text.find("WINPAGE.SELECT second");
  ASSERT_NE(reset, std::string::npos) << text;
  EXPECT_LT(reset, create1) << text;
  EXPECT_LT(create1, create2) << text;
  EXPECT_LT(create2, select) << text;
  EXPECT_NE(text.find("ws.CLOCK"), std::string::npos) << text;

  ASSERT_EQ(Run("WINPAGE.RESET"), "");
  EXPECT_EQ(WIN_Count(), 0);
  EXPECT_EQ(WIN_PageCount(), 1);
  Do(script);
  EXPECT_EQ(Windows(), before) << text;
  EXPECT_EQ(WIN_PageCount(), 2);
  EXPECT_EQ(WIN_CurrentPage(), 1);
  for (int i = 0; i < WIN_Count(); ++i) {
    if (WIN_At(i)->name == "cw") {
      EXPECT_EQ(WIN_At(i)->fontKind, fontOfClock);
    }
  }
}

TEST_F(HostWinCmdTest, CmdPosAndFramePosTakeFourPlacesAndAState) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"FRAMEPOS 10. 5. 100. 40.", ""},
      {"FPOS 50% 25% 50% 50%", ""},
      {"FRAMEPOS 1.5 2.25", ""},
      {"FRAMEPOS , , 80. 30. MAXIMIZED", ""},
      {"FRAMEPOS 1. 1. 10. 10. ,", ""},
      {"CMDPOS 1. 2. 80. 3. ICONIC", ""},
      {"CPOS , , , , N", ""},
      {"FRAMEPOS 5x% 0.", "##cbf_serror"},
      {"CMDPOS % 0.", "##cbf_serror"},
      {"FRAMEPOS 1. 2. 3. 4. 5.", "##cbf_serror"},
  };
  for (bool separate : {false, true}) {
    SCR_SetCommandLineWindow(separate);
    for (const Case& c : cases) {
      const std::string error = Run(c.line);
      if (*c.error) {
        EXPECT_FALSE(error.empty()) << c.line;
      } else {
        EXPECT_EQ(error, "") << c.line;
      }
    }
  }
  // Neither touches the settings of the next window.
  EXPECT_EQ(WIN_PendingDefinition().x, -1);
  EXPECT_EQ(WIN_PendingDefinition().width, -1);
}

TEST_F(HostWinCmdTest, StoredLayoutPlacesASeparateCommandLineFirst) {
  const std::string script = tempDir_ + "/cmdpos.cmm";
  ASSERT_EQ(Run("STOre " + script + " W"), "");
  EXPECT_EQ(Read(script).find("CMDPOS"), std::string::npos);
  SCR_SetCommandLineWindow(true);
  ASSERT_EQ(Run("STOre " + script + " W"), "");
  const std::string text = Read(script);
  const std::size_t cmdpos = text.find(" CMDPOS ");
  ASSERT_NE(cmdpos, std::string::npos) << text;
  EXPECT_LT(text.find("STATUSBAR"), cmdpos) << text;
  EXPECT_LT(cmdpos, text.find("WINPAGE.RESET")) << text;
  // The line replays.
  Do(script);
}

TEST_F(HostWinCmdTest, WinPrtFindsItsWindowByNameOrTakesTheTopOne) {
  EXPECT_EQ(Run("WINPRT"), "#com_nowindow");
  ASSERT_EQ(Run("WINPOS , , , , , , zw"), "");
  ASSERT_EQ(Run("ZERO"), "");
  ASSERT_EQ(Run("CLOCK"), "");
  WindowRecord* clock = WIN_Current();
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"WINPRT", ""},       {"WINPRT zw", ""},          {"WPRT zw /ALL", ""},
      {"WINPRT /ALL", ""},  {"WINPRT nosuch", "#com_notfnd"}, {"WINPRT zw /NOSUCH", "bad option"},
  };
  for (const Case& c : cases) {
    const std::string error = Run(c.line);
    if (std::string(c.error) == "bad option") {
      EXPECT_NE(error, "") << c.line;
    } else {
      EXPECT_EQ(error, c.error) << c.line;
    }
    // Printing leaves the current window as it was.
    EXPECT_EQ(WIN_Current(), clock) << c.line;
  }
}

}  // namespace
