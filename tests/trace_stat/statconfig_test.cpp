// The list and sort configuration of the statistic windows: SORTCONFIG and
// LISTCONFIG on the window whose configuration was opened (a table of
// cases with their refusals), the two lists of the Statistic Config dialog,
// and the command lines its buttons and lists execute as the command log
// records them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/toolsvc.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/window_text.h"
#include "trace/display/chartwin.h"
#include "trace/nesting.h"
#include "trace/stat/statconfig.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statsort.h"
#include "trace/stat/statnestwin.h"
#include "trace/stat/stattaskstate.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

std::vector<std::string> g_logged;
void Logged(const char* line, int) { g_logged.emplace_back(line ? line : ""); }

class StatConfigTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    saved_ = TOOL_Services();
    ToolServices services = saved_;
    services.logWriteCommand = &Logged;
    TOOL_RegisterServices(services);
    g_logged.clear();
    STAT_SetSortDefaults(kStatSortOff, 0, "");
  }
  void TearDown() override {
    TOOL_RegisterServices(saved_);
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && (STAT_WindowStateOf(*w) || w->ownerTag == kStatConfigDialogId))
        WIN_Close(*w);
    STAT_SetSortDefaults(kStatSortOff, 0, "");
    LoadTest::TearDown();
  }
  // The newest window of a draw handler that a command opened.
  WindowRecord* Open(const std::string& line, int (*draw)(WindowRecord&)) {
    EXPECT_EQ(Run(line), "") << line << Message();
    WindowRecord* found = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == draw) found = w;
    return found;
  }
  static StatContext& Context(WindowRecord& w) { return *STAT_WindowStateOf(w)->context; }
  // Works the dialog element with that number (a command with the text).
  static void Work(int number, const char* text = "") {
    WindowRecord* dialog = WIN_FindByOwner(kStatConfigDialogId);
    ASSERT_NE(dialog, nullptr);
    for (const ElementEntry* e = dialog->geometry.elements; e && e->enable; ++e)
      if (e->number == number && e->value) {
        ElementValueArgs args;
        args.call = ElementCall::Command;
        args.text = text;
        e->value(*e, args);
        return;
      }
    ADD_FAILURE() << "no element " << number;
  }
  static int State(int number) {
    WindowRecord* dialog = WIN_FindByOwner(kStatConfigDialogId);
    for (const ElementEntry* e = dialog ? dialog->geometry.elements : nullptr; e && e->enable; ++e)
      if (e->number == number && e->value) {
        ElementValueArgs args;
        return e->value(*e, args);
      }
    return -1;
  }
  // The line last logged, without the prompt.
  // The text the dialog element with that number shows.
  static std::string Text(int number) {
    WindowRecord* dialog = WIN_FindByOwner(kStatConfigDialogId);
    for (const ElementEntry* e = dialog ? dialog->geometry.elements : nullptr; e && e->enable; ++e)
      if (e->number == number && e->value) {
        char buffer[1024] = {};
        ElementValueArgs args;
        args.call = ElementCall::Text;
        args.buffer = buffer;
        args.capacity = sizeof buffer;
        const int n = e->value(*e, args);
        return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
      }
    return "?";
  }
  static std::string LastLogged() {
    const std::string line = g_logged.empty() ? "" : g_logged.back();
    return line.rfind("B::", 0) == 0 ? line.substr(3) : line;
  }
  ToolServices saved_;
};

// The element numbers of the dialogs: the sort buttons OFF, N, A, Y, IR,
// TR, R, C from 1, then the Window and All Windows boxes, the lists and
// the two buttons.
constexpr int kButtonA = 3, kButtonC = 8, kWindowBox = 20, kAllWindows = 21, kAvailable = 22, kSelected = 23,
              kAdd = 24, kRemove = 25;

TEST_F(StatConfigTest, SortConfigSetsTheConfiguredWindow) {
  WindowRecord* w = Open("Trace.STATistic.sYmbol", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  STAT_OpenWindowConfig(*w);
  ASSERT_NE(WIN_FindByOwner(kStatConfigDialogId), nullptr);
  EXPECT_EQ(STAT_ConfigState().configWindow, w);
  struct Case {
    const char* line;
    const char* error;
    std::int32_t mode;      // the window's sort mode afterwards
    std::int32_t grouping;  // and its grouping
  };
  const Case cases[] = {
      {"T.STAT.SORTCONFIG WINDOW Count", "", kStatSortCount, 1},
      {"T.STAT.SORTCONFIG Count WINDOW", "##cbf_nomorearg", kStatSortCount, 1},
      {"T.STAT.SORTCONFIG WINDOW GLOBAL", "##cbf_lockcomm", kStatSortCount, 1},
      {"T.STAT.SORTCONFIG GLOBAL WINDOW", "##cbf_lockcomm", kStatSortCount, 1},
      {"T.STAT.SORTCONFIG NOSUCH", "##cbf_invcomm", kStatSortCount, 1},
      {"T.STAT.SORTCONFIG GLOBAL", "", kStatSortCount, 0},
      {"T.STAT.SORTCONFIG TIMERATIO", "", kStatSortTotal, 0},
      {"Analyzer.STATistic.SORTCONFIG InternalRatio", "", kStatSortInternal, 0},
      // No patterns are taken: the names after the mode are surplus.
      {"T.STAT.SORTCONFIG sYmbol main*", "##cbf_nomorearg", kStatSortInternal, 0},
      {"T.STAT.SORTCONFIG ADDRESS", "", kStatSortAddress, 0},
      {"T.STAT.SORTCONFIG", "", kStatSortAddress, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    EXPECT_EQ(Run(k.line), k.error);
    EXPECT_EQ(Context(*w).sortMode, k.mode);
    EXPECT_EQ(Context(*w).groupInView, k.grouping);
  }
  // The global defaults stay.
  EXPECT_EQ(STAT_SortDefaults().mode, kStatSortOff);
}

TEST_F(StatConfigTest, SortOptionGivesTheWindowItsOwnOrder) {
  WindowRecord* w = Open("Trace.STATistic.sYmbol /Sort WINDOW Count /FULL", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Context(*w).sortMode, kStatSortCount);
  EXPECT_EQ(Context(*w).groupInView, 1);
  EXPECT_FALSE(STAT_WindowStateOf(*w)->incremental);
  w = Open("Trace.STATistic.TASKState /Sort Address", &STAT_DrawTaskStateWindow);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Context(*w).sortMode, kStatSortAddress);
  EXPECT_EQ(Context(*w).groupInView, -1);
  EXPECT_EQ(Run("Trace.STATistic.sYmbol /Sort Count WINDOW"), "##cbf_nomorearg");
  EXPECT_EQ(Run("Trace.STATistic.sYmbol /Sort WINDOW WINDOW"), "##cbf_lockcomm");
}

TEST_F(StatConfigTest, ListOptionAndListConfigSetTheColumns) {
  WindowRecord* w = Open("Trace.STATistic.Address 0x10000000 /List Total BAR LINear Count", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  StatWindowState& s = *STAT_WindowStateOf(*w);
  ASSERT_NE(s.columns, nullptr);
  // The trace has no timing: only the count column serves it.
  const StatColumnList& columns = *s.columns;
  ASSERT_GE(columns.count, 1);
  const std::string listed = STAT_SelectedColumnList(StatColumnTable::Item, columns);
  EXPECT_NE(listed.find("Count"), std::string::npos) << listed;

  // The lists of the default columns of the symbol statistic, and of a
  // linear bar alone.
  STAT_BeginColumns();
  STAT_AddDefaultColumns(StatColumnTable::Item);
  StatColumnList defaults;
  STAT_BuildColumnWidths(*w, defaults, false);
  EXPECT_EQ(STAT_SelectedColumnList(StatColumnTable::Item, defaults), "Total,MIN,MAX,AVeRage,Count,Ratio,BAR.LOG");
  EXPECT_EQ(STAT_AvailableColumnList(StatColumnTable::Item, defaults),
            "NAME,CORE,BAR.LIN,CountRatio,CountBAR.LOG,CountBAR.LIN");
  STAT_BeginColumns();
  ASSERT_EQ(Run("Trace.STATistic.LISTCONFIG Total BAR LIN"), "");  // no window configured yet: a syntax check
  STAT_BeginColumns();
  STAT_AddColumn(0);
  STAT_AddColumn(12);
  StatColumnList linear;
  STAT_BuildColumnWidths(*w, linear, false);
  EXPECT_EQ(STAT_SelectedColumnList(StatColumnTable::Item, linear), "Total,BAR.LIN");
  // BAR offered as logarithmic only; TIME gives the column of Total.
  EXPECT_EQ(STAT_AvailableColumnList(StatColumnTable::Item, linear),
            "NAME,CORE,Ratio,BAR.LOG,Count,CountRatio,CountBAR.LOG,CountBAR.LIN,MIN,MAX,AVeRage");

  // The task-state table names the state of each column.
  STAT_BeginColumns();
  ASSERT_EQ(Run("Trace.STATistic.TASKState Count RUN MAX"), "") << Message();
  WindowRecord* tasks = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i)->draw == &STAT_DrawTaskStateWindow) tasks = WIN_At(i);
  ASSERT_NE(tasks, nullptr);
  StatWindowState& ts = *STAT_WindowStateOf(*tasks);
  ASSERT_NE(ts.columns, nullptr);
  STAT_OpenWindowConfig(*tasks);
  EXPECT_EQ(STAT_ConfigState().selectedList, "Count.RUN,MAX.UND,MAX.RUN,MAX.RDY,MAX.WAIT,MAX.SUSP");
  ASSERT_EQ(Run("T.STAT.LISTCONFIG Total SUSP Ratio"), "") << Message();
  EXPECT_EQ(ts.columns->count, 2);
  EXPECT_EQ(STAT_ConfigState().selectedList, "Total.SUSP,Ratio");

  // Refusals of the keyword table and of the column count.
  std::string many = "T.STAT.LISTCONFIG";
  for (int i = 0; i < 41; ++i) many += " Ratio";
  EXPECT_EQ(Run(many), "##cbf_tmitems");
  EXPECT_EQ(Run("T.STAT.LISTCONFIG NOSUCH"), "##cbf_invcomm");
  EXPECT_EQ(Run("T.STAT.LISTCONFIG CountRatio"), "##cbf_invcomm") << "not a column of the task-state table";
  EXPECT_EQ(ts.columns->count, 2);
}

// The line of the "List all" button of an Address window.
TEST_F(StatConfigTest, TheListOptionTakesAllColumns) {
  WindowRecord* w = Open("Trace.STAT.Address 0x10000000 /List ALL", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  STAT_OpenWindowConfig(*w);
  // ALL: every time, count and ratio column, the bars logarithmic.
  EXPECT_EQ(STAT_ConfigState().selectedList, "Total,MIN,MAX,AVeRage,Count,Ratio,BAR.LOG,CountRatio,CountBAR.LOG");
  EXPECT_EQ(STAT_ConfigState().availableList, "NAME,CORE,BAR.LIN,CountBAR.LIN");
}

TEST_F(StatConfigTest, TheDialogsExecuteTheirLines) {
  WindowRecord* w = Open("Trace.STATistic.sYmbol", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  STAT_OpenWindowConfig(*w);
  StatConfigState& cfg = STAT_ConfigState();
  ASSERT_TRUE(cfg.configTable.has_value());
  EXPECT_EQ(cfg.selectedList, "Total,MIN,MAX,AVeRage,Count,Ratio,BAR.LOG");
  WindowRecord* dialog = WIN_FindByOwner(kStatConfigDialogId);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title, "Statistic Config");
  EXPECT_EQ(Text(kSelected), cfg.selectedList);
  EXPECT_EQ(Text(kAvailable), "NAME,CORE,BAR.LIN,CountRatio,CountBAR.LOG,CountBAR.LIN");
  EXPECT_EQ(Text(kButtonA), "A");
  EXPECT_EQ(Text(kAdd), "  ->  ");
  EXPECT_EQ(State(kWindowBox), -1) << "Statistic Config has no Window box";
  // The global default OFF is the choice shown.
  EXPECT_EQ(State(1), 1);
  EXPECT_EQ(State(kButtonC), 0);

  // A sort button with the boxes off.
  g_logged.clear();
  Work(kButtonC);
  EXPECT_EQ(LastLogged(), "T.STAT.SORTCONFIG GLOBAL C");
  EXPECT_EQ(Context(*w).sortMode, kStatSortCount);
  EXPECT_EQ(State(kButtonC), 1);
  // "All Windows" on: Address goes to the global defaults and the window
  // follows them again.
  Work(kAllWindows);
  EXPECT_EQ(State(kAllWindows), 1);
  Work(kButtonA);
  EXPECT_EQ(LastLogged(), "T.STAT.SORT GLOBAL A");
  EXPECT_EQ(Context(*w).sortMode, -1);
  EXPECT_EQ(Context(*w).groupInView, -1);
  EXPECT_EQ(STAT_SortDefaults().mode, kStatSortAddress);

  // A double action on the available list adds the item picked.
  g_logged.clear();
  Work(kAvailable, "CountRatio");
  EXPECT_TRUE(g_logged.empty());
  Work(kAvailable, ",CountRatio");
  EXPECT_EQ(LastLogged(), "T.STAT.LISTCONFIG Total MIN MAX AVeRage Count Ratio BAR LOG CountRatio");
  EXPECT_EQ(cfg.selectedList, "Total,MIN,MAX,AVeRage,Count,Ratio,BAR.LOG,CountRatio");
  // The button removes the item picked in the selected list.
  Work(kSelected, "BAR.LOG");
  Work(kRemove);
  EXPECT_EQ(LastLogged(), "T.STAT.LISTCONFIG Total MIN MAX AVeRage Count Ratio CountRatio");
  EXPECT_EQ(cfg.selectedList, "Total,MIN,MAX,AVeRage,Count,Ratio,CountRatio");
  EXPECT_NE(cfg.availableList.find("BAR.LOG"), std::string::npos);
  Work(kAvailable, "BAR.LIN");
  Work(kAdd);
  EXPECT_EQ(cfg.selectedList, "Total,MIN,MAX,AVeRage,Count,Ratio,CountRatio,BAR.LIN");
  // Several selected entries in a new order become the list.
  Work(kSelected, "Count,Total");
  EXPECT_EQ(LastLogged(), "T.STAT.LISTCONFIG Count Total");
  EXPECT_EQ(cfg.selectedList, "Count,Total");
  EXPECT_EQ(STAT_WindowStateOf(*w)->columns->count, 2);

  // Chart Config has the Window box; its toggle with "All Windows" off.
  STAT_OpenChartConfig(*w);
  EXPECT_FALSE(cfg.configTable.has_value());
  ASSERT_NE(WIN_FindByOwner(kStatConfigDialogId), nullptr);
  EXPECT_EQ(WIN_FindByOwner(kStatConfigDialogId)->title, "Chart Config");
  EXPECT_EQ(Text(kAvailable), "?") << "Chart Config has no lists";
  EXPECT_EQ(State(kAllWindows), 0) << "the state is loaded again";
  EXPECT_EQ(State(kButtonA), 1) << "the global default";
  Work(kWindowBox);
  EXPECT_EQ(LastLogged(), "T.STAT.SORTCONFIG WINDOW");
  EXPECT_EQ(Context(*w).groupInView, 1);
  // One configuration dialog at a time.
  int dialogs = 0;
  for (int i = 0; i < WIN_Count(); ++i) dialogs += WIN_At(i)->ownerTag == kStatConfigDialogId;
  EXPECT_EQ(dialogs, 1);
  // Chart Config takes no columns.
  EXPECT_EQ(Run("T.STAT.LISTCONFIG Total"), "##cbf_nomorearg");
  // The window closes: so does its dialog, and the lines act on nothing.
  WIN_Close(*w);
  EXPECT_EQ(WIN_FindByOwner(kStatConfigDialogId), nullptr);
  EXPECT_EQ(cfg.configWindow, nullptr);
  EXPECT_EQ(Run("T.STAT.SORTCONFIG WINDOW Count"), "");
  EXPECT_EQ(Run("T.STAT.LISTCONFIG Total"), "") << "checked against the table of the symbol statistics";
}

// The window shows the columns LISTCONFIG gave it, and sorts by the mode
// SORTCONFIG gave it.
TEST_F(StatConfigTest, TheWindowDrawsItsNewColumnsAndOrder) {
  // Fetches at 0x100 (three times, 10 units each) and 0x200 (once, 40 units).
  std::vector<TraceRecord> records;
  const std::uint32_t addresses[] = {0x200, 0x100, 0x100, 0x100, 0x200};
  const std::int64_t times[] = {0, 40, 50, 60, 70};
  for (int i = 0; i < 5; ++i) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.timestamp = times[i];
    r.flags = 0x2;
    r.width = 4;
    r.addressValue = AddressValue{addresses[i], kAccessProgram};
    records.push_back(r);
  }
  heldtrace::FlowTrace trace(records, false);
  trace.object.viewFlags = 0;
  StatItemRequest request;
  request.valueWord = 0x221;  // Address
  request.addresses = {AddressValue{0x100, kAccessProgram}, AddressValue{0x200, kAccessProgram}};
  request.slot = &trace.cell;
  STAT_BeginOptions(StatCommand::Item);
  request.options = STAT_Options();
  STAT_BeginColumns();
  STAT_AddDefaultColumns(StatColumnTable::Item);
  WindowRecord* w = STAT_OpenItemWindow(request);
  ASSERT_NE(w, nullptr);
  auto draw = [&] {
    for (int passes = 0; passes < 1000; ++passes) {
      WIN_SetCurrent(w);
      const int rc = w->draw(*w);
      WIN_AfterDraw(*w, rc);
      if (rc != kStatDrawAgain) break;
    }
    return stattext::Text(*w);
  };
  // The status line, the heading, the entry lines.
  std::vector<std::string> text = draw();
  ASSERT_GE(text.size(), 3u);
  EXPECT_NE(text[1].find("min"), std::string::npos) << text[1];
  STAT_OpenWindowConfig(*w);
  ASSERT_EQ(Run("T.STAT.LISTCONFIG Count Total"), "") << Message();
  ASSERT_EQ(Run("T.STAT.SORTCONFIG Count"), "") << Message();
  text = draw();
  ASSERT_GE(text.size(), 3u);
  const std::size_t count = text[1].find("count"), total = text[1].find("total");
  ASSERT_NE(count, std::string::npos) << text[1];
  ASSERT_NE(total, std::string::npos) << text[1];
  EXPECT_LT(count, total) << text[1];
  EXPECT_EQ(text[1].find("min"), std::string::npos) << text[1];
  // By count: 0x100 (three times) before 0x200.
  std::size_t at100 = std::string::npos, at200 = std::string::npos;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (at100 == std::string::npos && text[i].find("100") != std::string::npos) at100 = i;
    if (at200 == std::string::npos && text[i].find("200") != std::string::npos) at200 = i;
  }
  ASSERT_NE(at100, std::string::npos);
  ASSERT_NE(at200, std::string::npos);
  EXPECT_LT(at100, at200);
  ASSERT_EQ(Run("T.STAT.SORTCONFIG Address"), "");
  text = draw();
  std::size_t again100 = std::string::npos, again200 = std::string::npos;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (again100 == std::string::npos && text[i].find("100") != std::string::npos) again100 = i;
    if (again200 == std::string::npos && text[i].find("200") != std::string::npos) again200 = i;
  }
  EXPECT_LT(again100, again200);
}

// The Config... button of a chart opens Chart Config for it.
TEST_F(StatConfigTest, TheChartsConfigButtonOpensChartConfig) {
  ASSERT_EQ(Run("Trace.Chart.sYmbol"), "") << Message();
  WindowRecord* chart = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i)->draw == &CHART_DrawWindow) chart = WIN_At(i);
  ASSERT_NE(chart, nullptr);
  WIN_SetCurrent(chart);
  bool pressed = false;
  for (const CommandEntry* b = chart->buttonTable; b && b->label; ++b)
    if (std::strcmp(b->label, "[:wconfig]Config...") == 0 && b->handler) {
      b->handler(b->value);
      pressed = true;
    }
  ASSERT_TRUE(pressed);
  WindowRecord* dialog = WIN_FindByOwner(kStatConfigDialogId);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title, "Chart Config");
  EXPECT_EQ(STAT_ConfigState().configWindow, chart);
  EXPECT_FALSE(STAT_ConfigState().configTable.has_value());
  // The Window box toggles and executes its line.
  g_logged.clear();
  Work(kWindowBox);
  EXPECT_EQ(LastLogged(), "T.STAT.SORTCONFIG WINDOW");
  EXPECT_EQ(State(kWindowBox), 1);
  WIN_Close(*chart);
  WIN_Close(*dialog);
}

// The Config... button of the item, task-state and nesting windows opens
// Statistic Config for the window it belongs to.
TEST_F(StatConfigTest, TheStatisticWindowsConfigButtonOpensStatisticConfig) {
  struct Case {
    const char* command;
    int (*draw)(WindowRecord&);
  };
  const Case cases[] = {
      {"Trace.STATistic.sYmbol", &STAT_DrawItemWindow},
      {"Trace.STATistic.TASKState", &STAT_DrawTaskStateWindow},
      {"Trace.STATistic.Func", &STAT_DrawNestingWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command, c.draw);
    ASSERT_NE(w, nullptr);
    WIN_SetLastEventWindow(w);
    bool pressed = false;
    for (const CommandEntry* b = w->buttonTable; b && b->label; ++b)
      if (std::strcmp(b->label, "[:wconfig]Config...") == 0 && b->handler) {
        b->handler(b->value);
        pressed = true;
      }
    WIN_SetLastEventWindow(nullptr);
    ASSERT_TRUE(pressed);
    WindowRecord* dialog = WIN_FindByOwner(kStatConfigDialogId);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Statistic Config");
    EXPECT_EQ(STAT_ConfigState().configWindow, w);
    WIN_Close(*dialog);
    WIN_Close(*w);
  }
}

}  // namespace
