// The CTS state windows and status texts: the CTS text of the status line,
// the "shown" share of an analysis window, and the elements of CTS.state
// and CTS.CACHE.state with their states, texts and commands (a command of a
// form runs as typed input and enters the command history; a refused value
// gives way to the setting at the next refresh).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "emu/emudev.h"
#include "tests/support/fake_history.h"
#include "tests/support/sim_debugger.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsstatewin.h"
#include "window/win.h"
#include "window/windef.h"
#include "core/cbf.h"
#include "core/wincmd.h"
#include "window/winelem.h"

namespace {

class CtsStateWinTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    WIN_SetDisplayMaximum(200, 80, 1, 1);
    WIN_SetScreenSize(200, 80);
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i);
          w && (w->draw == &CTS_RefreshState || w->draw == &CTS_RefreshCacheState))
        WIN_Close(*w);
    CTS_BackgroundCell().reset();
    CTS_AnalysisCell().reset();
    CTS_State().active = false;
    CTS_Engine().position = kCtsNoPosition;
    Run("CTS.CACHE.RESet");
    SimDebuggerTest::TearDown();
  }
  static WindowRecord* Form(int (*draw)(WindowRecord&)) {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == draw) return w;
    return nullptr;
  }
  static CtsAnalysis& NewAnalysis() {
    CTS_AnalysisCell() = std::make_unique<CtsAnalysis>();
    return *CTS_AnalysisCell();
  }
};

struct Element {
  const ElementEntry* entry = nullptr;
  int State() const {
    ElementValueArgs args;
    args.call = ElementCall::State;
    return entry->value(*entry, args);
  }
  std::string Text(int* state = nullptr) const {
    char buffer[256] = {};
    ElementValueArgs args;
    args.call = ElementCall::Text;
    args.buffer = buffer;
    args.capacity = sizeof buffer;
    entry->value(*entry, args);
    if (state) *state = args.state;
    return buffer;
  }
  std::string Command(const std::string& returned = "") const {
    bool run = false;
    std::string command = WIN_BuildElementCommand(*entry, returned, &run);
    return run ? command : std::string();
  }
};

std::vector<Element> Elements(const ElementEntry* list) {
  std::vector<Element> out;
  for (const ElementEntry* e = list; e->enable; ++e)
    if (e->value) out.push_back(Element{e});
  return out;
}

// The element whose command (with the value typed) is the given one.
Element ByCommand(const ElementEntry* list, const std::string& command, const std::string& returned = "") {
  for (const Element& e : Elements(list))
    // (The PROCESS button of the cache form switches the mode as it builds
    // its command: not asked.)
    if (e.entry->kind != 1 && !(e.entry->kind == 3 && !e.entry->command) && e.Command(returned) == command) return e;
  return {};
}

TEST_F(CtsStateWinTest, TheStatusTextNamesTheCtsPosition) {
  struct Case {
    std::int64_t position;
    bool limited;
    const char* text;
  };
  const Case cases[] = {
      {std::int64_t{1234} << 16, false, "CTS (1234.)"},
      {(std::int64_t{1234} << 16) + 5, false, "CTS (1234.5.)"},
      {(std::int64_t{1234} << 16) + 0x8000, false, "CTS (1234.)"},  // the index is the low 15 bits
      {std::int64_t{1234} << 16, true, "CTS (1234.) busy"},
      {0, false, "CTS (0.)"},
  };
  for (const Case& c : cases) {
    CtsAnalysis& a = NewAnalysis();
    a.windowLimited = c.limited ? 1 : 0;
    CTS_Engine().position = c.position;
    EXPECT_EQ(CTS_FormatStatus(), std::string(c.text) + std::string(11, ' ')) << c.text;
  }
  // The state field of the status line shows it while CTS results are
  // valid.
  CTS_Engine().position = std::int64_t{1234} << 16;
  NewAnalysis();
  EXPECT_EQ(CTS_StatusText(), "");
  EXPECT_EQ(EMU_StateText(nullptr).rfind("CTS (", 0), std::string::npos);
  CTS_State().active = true;
  EXPECT_EQ(EMU_StateText(nullptr).substr(0, 13), "CTS (1234.)  ");
  CTS_State().active = false;
}

TEST_F(CtsStateWinTest, TheShownShareOfTheWindow) {
  struct Case {
    std::int32_t first, end, start, windowEnd;
    const char* text;
  };
  const Case cases[] = {
      {0, 25'600'000, 0, 384'000, "shown: 1.500%"},       // 1.5 % of 25.6 million records
      {0, 25'600'000, 0, 12'800'000, "shown: 50%"},
      {0, 10'000'000, 0, 150'000, "shown: 1.497%"},      // counted in 256 records
      {0, 9999, 0, 149, "shown: 1.500%"},                // no division by 256
      {0, 9999, 100, 100 + 199, "shown: 2%"},
      {0, 99'999, 0, 9, "shown: 0.010%"},
  };
  for (const Case& c : cases) {
    CtsAnalysis a;
    a.firstRecord = c.first;
    a.endRecord = c.end;
    a.windowStart = c.start;
    a.windowEnd = c.windowEnd;
    EXPECT_EQ(CTS_ShownText(a), c.text) << c.text;
  }
  // The field shows it only while a background analysis exists.
  CtsAnalysis& a = NewAnalysis();
  a.endRecord = 25'600'000;
  a.windowEnd = 384'000;
  EXPECT_EQ(CTS_ShownText(), "");
  CTS_BackgroundCell() = std::make_unique<CtsAnalysis>();
  EXPECT_EQ(CTS_ShownText(), "shown: 1.500%");
}

TEST_F(CtsStateWinTest, ProgressAndCounts) {
  ElementValueArgs meter;
  meter.call = ElementCall::Meter;
  const ElementEntry none{};
  CTS_ProgressField(none, meter);
  EXPECT_EQ(meter.state & 2, 2);  // no analysis: disabled
  EXPECT_EQ(CTS_GetProgress(), 0);
  CtsAnalysis& a = NewAnalysis();
  for (const auto& [progress, shown, got] : {std::tuple{0, 1, 0}, std::tuple{120, 120, 120}, std::tuple{250, 200, 200}}) {
    a.progress = progress;
    CTS_ProgressField(none, meter);
    EXPECT_EQ(meter.state, 0);
    EXPECT_EQ(meter.first, shown) << progress;
    EXPECT_EQ(CTS_GetProgress(), got) << progress;
  }
  a.progress = -1;
  CTS_ProgressField(none, meter);
  EXPECT_EQ(meter.state & 2, 2);
  CTS_CurrentContext().counters.warnings = 7;
  CTS_CurrentContext().counters.fifoFull = 0;
  char buffer[32] = {};
  ElementValueArgs text;
  text.call = ElementCall::Text;
  text.buffer = buffer;
  text.capacity = sizeof buffer;
  CTS_WarningsField(none, text);
  EXPECT_STREQ(buffer, "7.");
  EXPECT_EQ(text.state, 0);
  CTS_FifoFullsField(none, text);
  EXPECT_STREQ(buffer, "0.");
  CTS_CurrentContext().counters.warnings = 0;
}

// CTS.state: ON chosen while CTS results are valid, OFF after CTS.OFF; the
// radio buttons, buttons and check boxes run their commands.
TEST_F(CtsStateWinTest, TheStateFormShowsOnAndOffAndRunsItsCommands) {
  ASSERT_EQ(Run("CTS.state"), "");
  WindowRecord* w = Form(&CTS_RefreshState);
  ASSERT_NE(w, nullptr);
  const ElementEntry* list = w->geometry.elements;
  const Element on = ByCommand(list, "CTS.ON");
  const Element off = ByCommand(list, "CTS.OFF");
  ASSERT_NE(on.entry, nullptr);
  ASSERT_NE(off.entry, nullptr);
  CTS_State().active = true;
  w->draw(*w);
  EXPECT_EQ(on.State() & 1, 1);
  EXPECT_EQ(off.State() & 1, 0);
  ASSERT_EQ(Run("CTS.OFF"), "");
  EXPECT_FALSE(CTS_State().active);
  w->draw(*w);
  EXPECT_EQ(on.State() & 1, 0);
  EXPECT_EQ(off.State() & 1, 1);
  for (const char* c : {"CTS.RES", "CTS.INIT", "CTS.TAKEOVER", "CTS.PROCESS", "CTS.List", "Trace", "CTS.CACHE",
                        "CTS.M F", "CTS.M M", "CTS.M CACHE"})
    EXPECT_NE(ByCommand(list, c).entry, nullptr) << c;
  // The check boxes switch their option: UseSIM is on, UseVM off.
  std::vector<std::string> checks;
  for (const Element& e : Elements(list))
    if (e.entry->kind == 1) checks.push_back(e.Command());
  for (const char* c : {"CTS.USIM OFF", "CTS.UVM ON", "CTS.UC OFF", "CTS.UM OFF", "CTS.UR OFF", "CTS.URC OFF",
                        "CTS.UWC OFF", "CTS.ST ON", "CTS.INC OFF"})
    EXPECT_NE(std::find(checks.begin(), checks.end(), c), checks.end()) << c;
  // The mode radio follows CTS.Mode; UseCACHE is enabled, as the simulator
  // offers cache capture.
  ASSERT_EQ(Run("CTS.Mode CACHE"), "");
  EXPECT_EQ(ByCommand(list, "CTS.M CACHE").State() & 1, 1);
  EXPECT_EQ(ByCommand(list, "CTS.M F").State() & 1, 0);
  int useCache = 0;
  for (const Element& e : Elements(list)) {
    if (e.entry->kind != 1 || std::string(WIN_ElementLabel(*e.entry)) != "UseCACHE") continue;
    EXPECT_EQ(e.State() & 2, 0);
    ++useCache;
  }
  EXPECT_EQ(useCache, 1);
  ASSERT_EQ(Run("CTS.Mode Full"), "");
}

// CTS.CACHE.state: a value typed into the SETS field of L2 runs
// "CTS.CACHE.SETS L2 " with it as a command of the history; a refused value
// leaves the field at the setting.
TEST_F(CtsStateWinTest, TheCacheFormRunsItsFieldCommands) {
  FakeHistory history;
  ASSERT_EQ(Run("CTS.CACHE.state"), "");
  WindowRecord* w = Form(&CTS_RefreshCacheState);
  ASSERT_NE(w, nullptr);
  const ElementEntry* list = w->geometry.elements;
  const Element sets = ByCommand(list, "CTS.CACHE.SETS L2 128.", "128.");
  ASSERT_NE(sets.entry, nullptr);
  EXPECT_EQ(sets.entry->kind, 5u);
  EXPECT_EQ(sets.Text(), "0.");
  WIN_SetCurrent(w);
  const std::string typed = sets.Command("128.");
  ASSERT_FALSE(FakeHistory::Lines().empty());
  EXPECT_EQ(FakeHistory::Lines().back(), "CTS.CACHE.SETS L2 128.");
  EXPECT_EQ(WIN_ExecWindowCommand(typed.c_str()), 1);
  EXPECT_EQ(CTS_CacheModel().caches[2].sets, 128u);
  w->draw(*w);
  EXPECT_EQ(sets.Text(), "128.");
  // 3 sets are refused: the field shows the setting again.
  EXPECT_EQ(Run(sets.Command("3.")), "##cbf_serror");
  w->draw(*w);
  EXPECT_EQ(sets.Text(), "128.");
  // The choices show the setting by name and run their prefix with the
  // choice.
  const Element mode = ByCommand(list, "CTS.CACHE.MODE DC WriteThrough", "WriteThrough");
  ASSERT_NE(mode.entry, nullptr);
  EXPECT_EQ(mode.Text(), "CopyBack");
  ASSERT_EQ(Run(mode.Command("WriteThrough")), "");
  EXPECT_EQ(mode.Text(), "WriteThrough");
  for (const auto& [command, returned] :
       {std::pair{"CTS.CACHE.R ITLB LRU", "LRU"}, std::pair{"CTS.CACHE.SETS TLB1 8.", "8."},
        std::pair{"CTS.CACHE.L1ARCHITECTURE Unified", "Unified"}, std::pair{"CTS.CACHE.CYCLES Bus", "Bus"},
        std::pair{"CTS.CACHE.TAGS L3 PIPT", "PIPT"}, std::pair{"CTS.CACHE.A IC WriteAlloc", "WriteAlloc"},
        std::pair{"CTS.CACHE.WIDTH DC 32.", "32."}})
    EXPECT_NE(ByCommand(list, command, returned).entry, nullptr) << command;
  EXPECT_EQ(ByCommand(list, "CTS.CACHE.SETS ITLB 8.", "8.").entry, nullptr) << "the ITLB has no SETS field";
  for (const char* c : {"CTS.CACHE.RES", "CTS.OFF", "CTS.ON", "CTS", "Trace", "CTS.CACHE.View", "CTS.CACHE.ViewBPU",
                        "CTS.CACHE.ViewStalls", "CTS.CACHE.ViewBus", "CTS.List"})
    EXPECT_NE(ByCommand(list, c).entry, nullptr) << c;
}

}  // namespace
