// The PERF list and view windows drawn into their cells on the simulator
// with the hot-loop program loaded: the columns of the item sets, blank
// fields of entries not measured yet, the "(other)" row, the sorts, the
// menu's commands; the view window and the profile services.  The entry
// values are set by the test after the first gate, so that what is drawn
// is known (a gate of 100 s keeps them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/wincmd.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_stat/window_text.h"
#include "symbols/symlist.h"
#include "symbols/symrec.h"
#include "trace/perf/perf.h"
#include "trace/perf/perflist.h"
#include "trace/perf/perflistdlg.h"
#include "trace/perf/perfview.h"
#include "tools/profwin.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

using stattext::LineText;
using stattext::Text;

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace_perf/fixtures/" + name;
}

class PerfListTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    LoadTest_RegisterCommands();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("PERF.RESet"), "");
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("hotloop.elf")), "");
    WIN_SetDisplayMaximum(200, 80, 1, 1);
    WIN_SetScreenSize(200, 80);
    ASSERT_EQ(Run("PERF.Gate 100.s"), "");
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && (w->draw == &PERF_DrawList || w->draw == &PERF_DrawView)) WIN_Close(*w);
    Run("PERF.RESet");
    WIN_SetDisplayMaximum(80, 24, 1, 1);
    WIN_SetScreenSize(80, 24);
    SimDebuggerTest::TearDown();
  }
  // Compiles a program of the lines.
  void Program(const std::string& text) {
    const std::string file = testing::TempDir() + "perflist.ps";
    std::ofstream(file, std::ios::trunc) << text;
    ASSERT_EQ(Run("PERF.ReProgram " + file), "");
    std::remove(file.c_str());
  }
  // The window the command opens, its whole content visible.
  static WindowRecord* Open(const std::string& command, WinDrawHandler draw) {
    if (Run(command) != "") return nullptr;
    WindowRecord* w = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* x = WIN_At(i); x && x->draw == draw) w = x;
    if (w) {
      w->geometry.width = w->bufferWidth;
      w->geometry.height = w->bufferHeight;
    }
    return w;
  }
  static std::vector<std::string> Draw(WindowRecord& w) {
    w.kind = kWinKindPrint;
    WIN_SetCurrent(&w);
    w.draw(w);
    return Text(w);
  }
  static PerfEntry& Entry(int i) { return PERF_GetState()->entries[static_cast<std::size_t>(i)]; }
  // The first line that holds the text (-1 none).
  static int Line(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  // Measured values for entry i.
  static void Measured(int i, std::int32_t ratio, std::int64_t time) {
    PerfEntry& e = Entry(i);
    e.state = kPerfMeasured;
    e.ratio = ratio;
    e.dratio = ratio;
    e.time = time;
    e.accumulatedTime = time;
    e.watchTime = 2 * time;
    e.hits = ratio / 1000;
  }
};

TEST_F(PerfListTest, ItemSetsGiveTheirColumns) {
  struct Case {
    const char* items;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"", {kPerfItemName, kPerfItemRatio, kPerfItemBarLog}},
      {"DEFault", {kPerfItemName, kPerfItemRatio, kPerfItemBarLog}},
      {"DYNamic", {kPerfItemName, kPerfItemDRatio, kPerfItemDBarLog}},
      {"BAR.LINear", {kPerfItemBarLin}},
      {"BAR", {kPerfItemBarLog}},
      {"DBAR.LIN Hits", {kPerfItemDBarLin, kPerfItemHits}},
      {"ALL",
       {kPerfItemName, kPerfItemTime, kPerfItemWatchTime, kPerfItemRatio, kPerfItemDRatio, kPerfItemAddress,
        kPerfItemHits}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    WIN_SetDefiningCommand(std::string("PERF.List ") + c.items, "");
    WindowRecord* w = Open(std::string("PERF.List ") + c.items, &PERF_DrawList);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PERF_ListWindowItems(*w), c.codes);
    WIN_Close(*w);
  }
  EXPECT_EQ(PERF_ColumnTable({kPerfItemName, kPerfItemRatio, kPerfItemBarLog}),
            (std::vector<std::int32_t>{41, static_cast<std::int32_t>(9u | kPerfColumnFlag), 52, -1}));
  EXPECT_EQ(Run("PERF.List /Track"), "");
}

TEST_F(PerfListTest, EntriesNotMeasuredShowBlankFields) {
  Program("work_a\nwork_b\n0x1000--0x10ff\n");
  WindowRecord* w = Open("PERF.List Name Ratio TIme WatchTIme", &PERF_DrawList);
  ASSERT_NE(w, nullptr);
  Draw(*w);  // the first gate ends at once
  Measured(0, 20000, 12800000);
  Measured(1, 50000, 64000000);
  Measured(2, 30000, 38400000);
  Entry(3).state = kPerfNew;
  const std::vector<std::string> lines = Draw(*w);
  const int heading = Line(lines, "range");
  ASSERT_GE(heading, 0) << stattext::LineText(*w, 1);
  EXPECT_NE(lines[static_cast<std::size_t>(heading)].find("ratio"), std::string::npos);
  const int a = Line(lines, "work_a"), range = Line(lines, "0x1000--0x10ff");
  ASSERT_GE(a, 0);
  ASSERT_GE(range, 0);
  const std::string& measured = lines[static_cast<std::size_t>(a)];
  EXPECT_NE(measured.find(" 50.000%"), std::string::npos) << measured;
  EXPECT_NE(measured.find("5.000ms"), std::string::npos) << measured;
  EXPECT_NE(measured.find("10.000ms"), std::string::npos) << measured;
  // The new entry: the programmed range in the left column, its name, no values.
  const std::string& added = lines[static_cast<std::size_t>(range)];
  EXPECT_NE(added.find("00001000--000010FF"), std::string::npos) << added;
  EXPECT_EQ(added.find('%'), std::string::npos) << added;
  EXPECT_EQ(added.find("ms"), std::string::npos) << added;
}

TEST_F(PerfListTest, TheOtherRowIsHighlightedInSymbolicModes) {
  ASSERT_EQ(Run("PERF.Mode FUNCTION"), "");
  WindowRecord* w = Open("PERF.List", &PERF_DrawList);
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> lines = Draw(*w);
  const int other = Line(lines, "(other)"), a = Line(lines, "work_a");
  ASSERT_GE(other, 0);
  ASSERT_GE(a, 0);
  auto attribute = [&](int line, const char* text) {
    const std::string l = LineText(*w, line + 1);
    const std::size_t x = l.find(text);
    return w->cells[static_cast<std::size_t>(line + 1) * static_cast<std::size_t>(w->bufferWidth) + x] & 0xFFFFFF00u;
  };
  EXPECT_NE(attribute(other, "(other)"), attribute(a, "work_a"));
}

TEST_F(PerfListTest, SortsOrderTheRows) {
  Program("0x3000--0x30ff\n0x1000--0x10ff\n0x2000--0x20ff\n");
  WindowRecord* w = Open("PERF.List", &PERF_DrawList);
  ASSERT_NE(w, nullptr);
  Draw(*w);
  Measured(0, 0, 0);
  Measured(1, 30000, 1);
  Measured(2, 30000, 1);  // equal ratios: the lower start first
  Measured(3, 40000, 1);
  PERF_Settings().sort = PerfSortOrder::Ratio;
  PERF_SortEntries();
  const std::vector<std::int32_t>& order = PERF_GetState()->displayOrder;
  EXPECT_EQ(std::vector<std::int32_t>(order.begin(), order.begin() + 4), (std::vector<std::int32_t>{3, 2, 1, 0}));
  PERF_Settings().sort = PerfSortOrder::Address;
  PERF_SortEntries();
  EXPECT_EQ(Entry(order[1]).start, 0x1000u);
  EXPECT_EQ(Entry(order[3]).start, 0x3000u);
  PERF_Settings().sort = PerfSortOrder::Symbol;
  PERF_SortEntries();
  EXPECT_STREQ(Entry(order[0]).displayName, "(other)");
  EXPECT_STREQ(Entry(order[1]).displayName, "0x1000--0x10ff");
}

TEST_F(PerfListTest, TheMenusBuildTheirCommands) {
  Program("work_a\nwork_b\n");
  EXPECT_EQ(PERF_ProfileCommand(), "PERF.PROfile work_a work_b");
  EXPECT_EQ(PERF_EntryCommandName(1), "work_a");
  ASSERT_EQ(Run("PERF.SnoopAddress mark"), "");
  ASSERT_EQ(Run("PERF.Mode DISTRIBUTION"), "");
  PERF_AddValueEntry(0x2a);
  ASSERT_GE(PERF_GetState()->count, 2);
  EXPECT_EQ(PERF_EntryCommandName(1), "0x2a");
  // The List Config dialog's lists and commands.
  const std::vector<int> items = {kPerfItemName, kPerfItemRatio};
  EXPECT_EQ(PERF_SelectedItems(items), "Name,Ratio");
  EXPECT_EQ(PERF_AvailableItems(items).substr(0, 24), "TIme,WatchTIme,AVeRage,D");
  EXPECT_EQ(PERF_ListConfigCommand(items, "BAR.LIN", true), "PERF.LISTCONFIG Name Ratio BAR.LIN");
  EXPECT_EQ(PERF_ListConfigCommand(items, "Name", false), "PERF.LISTCONFIG Ratio");
}

TEST_F(PerfListTest, ListConfigChangesTheColumnsOfTheDialogsWindow) {
  WindowRecord* w = Open("PERF.List", &PERF_DrawList);
  ASSERT_NE(w, nullptr);
  PERF_OpenListConfig(*w);
  ASSERT_EQ(Run("PERF.LISTCONFIG Name Hits"), "");
  EXPECT_EQ(PERF_ListWindowItems(*w), (std::vector<int>{kPerfItemName, kPerfItemHits}));
  PERF_CloseListDialogs(*w);
  ASSERT_EQ(Run("PERF.LISTCONFIG Ratio"), "");
  EXPECT_EQ(PERF_ListWindowItems(*w), (std::vector<int>{kPerfItemName, kPerfItemHits}));
}

TEST_F(PerfListTest, TheViewShowsTheEntryOfItsAddressOnceMeasured) {
  Program("work_a\n0x1000--0x10ff\n");
  WindowRecord* list = Open("PERF.List", &PERF_DrawList);
  ASSERT_NE(list, nullptr);
  Draw(*list);
  Measured(1, 50000, 64000000);
  Entry(2).state = kPerfNew;
  WindowRecord* view = Open("PERF.View work_a", &PERF_DrawView);
  ASSERT_NE(view, nullptr);
  std::vector<std::string> lines = Draw(*view);
  ASSERT_GE(lines.size(), 11u);
  EXPECT_NE(lines[0].find("values"), std::string::npos);
  EXPECT_NE(Line(lines, " symbolname"), -1);
  EXPECT_NE(lines[static_cast<std::size_t>(Line(lines, " symbolname"))].find("work_a"), std::string::npos);
  EXPECT_NE(lines[static_cast<std::size_t>(Line(lines, "      ratio"))].find("50.000%"), std::string::npos);
  EXPECT_NE(lines[static_cast<std::size_t>(Line(lines, "       hits"))].find("50."), std::string::npos);
  WIN_Close(*view);
  // Outside all entries, and on an entry not measured: empty.
  for (const char* command : {"PERF.View 0x5000", "PERF.View 0x1000", "PERF.View /Track"}) {
    SCOPED_TRACE(command);
    view = Open(command, &PERF_DrawView);
    ASSERT_NE(view, nullptr);
    lines = Draw(*view);
    EXPECT_EQ(lines[static_cast<std::size_t>(Line(lines, " symbolname"))].find_first_not_of(' ', 12), std::string::npos)
        << lines[1];
    WIN_Close(*view);
  }
}

TEST_F(PerfListTest, TheProfileServicesReadMeasuredEntriesOnly) {
  const AddressValue none{0x5000, 0};
  EXPECT_EQ(PERF_ProfileCheck(&none, 1), 0);  // no state
  std::int64_t times[2] = {};
  std::int64_t watch = 0;
  EXPECT_EQ(PERF_ProfileRead(&none, 1, times, &watch), -1);
  Program("0x1000--0x10ff\n0x2000--0x20ff\n");
  const AddressValue both[2] = {{0x1080, 0}, {0x2000, 0}};
  EXPECT_EQ(PERF_ProfileCheck(both, 2), 1);
  EXPECT_EQ(PERF_ProfileCheck(&none, 1), 0);
  EXPECT_EQ(PERF_ProfileCheck(nullptr, 0), 1);
  PERF_Evaluate();  // the first gate ends at once
  Measured(1, 10000, 1280);
  Measured(2, 20000, 2560);
  Entry(2).state = kPerfNew;  // added in the current gate
  EXPECT_EQ(PERF_ProfileRead(both, 2, times, &watch), -1);
  Entry(2).state = kPerfMeasured;
  EXPECT_EQ(PERF_ProfileRead(both, 2, times, &watch), 1);
  EXPECT_EQ(times[0], 1280);
  EXPECT_EQ(times[1], 2560);
  EXPECT_EQ(watch, 5120);
  EXPECT_EQ(PERF_ProfileRead(both, 0, times, &watch), 1);
}

// PERF.PROfile of two entries: the share of the watch time that each
// entry's accumulated time grows by, in percent, one curve in each plane;
// an entry that goes away empties the window.
TEST_F(PerfListTest, TheProfileWindowPlotsTheShareOfEachEntry) {
  Program("0x1000--0x10ff\n0x2000--0x20ff\n");
  PERF_Evaluate();
  Measured(1, 10000, 0);
  Measured(2, 20000, 0);
  WIN_PendingDefinition().height = 2 + 70;
  ASSERT_EQ(Run("PERF.PROfile 0x1080 0x2000 1s 100."), "");
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count() && !w; ++i)
    if (PROF_State(*WIN_At(i))) w = WIN_At(i);
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  EXPECT_EQ(p.source, kProfSourcePerf);
  EXPECT_TRUE(p.ratio);
  EXPECT_EQ(p.channels, 2);
  EXPECT_EQ(p.words[0][0], 0x1080u);
  EXPECT_EQ(p.words[1][0], 0x2000u);
  // Each second (in ticks of 1/12.8 ns): a quarter busy in the first entry,
  // half in the second.
  constexpr std::int64_t kSecond = 12800000000;
  std::uint32_t now = p.nextSample;
  for (int i = 0; i < 4; ++i) {
    Entry(1).accumulatedTime += kSecond / 4;
    Entry(2).accumulatedTime += kSecond / 2;
    Entry(2).watchTime += kSecond;
    now += 1000000;
    PROF_Sample(*w, p, now);
  }
  EXPECT_EQ(p.write, 4);
  EXPECT_EQ(w->draw(*w), 1);
  EXPECT_FALSE(WIN_InvalidMark(*w));
  EXPECT_EQ(p.plot[0][1022], 25 * 256);
  EXPECT_EQ(p.plot[1][1022], 50 * 256);
  const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
  ASSERT_GT(height, 51);
  for (int j = 0; j < 2; ++j) {
    const int row = height - 1 - (j == 0 ? 25 : 50);
    for (int y = 0; y < height; ++y)
      EXPECT_EQ(CHART_PixelSet(*w, width - 2, y, 16 * j), y == row) << j << " " << y;
  }
  // A failing read (an entry not measured in this gate) stores nothing.
  Entry(2).state = kPerfNew;
  now += 1000000;
  PROF_Sample(*w, p, now);
  EXPECT_EQ(p.write, 4);
  Entry(2).state = kPerfMeasured;
  // Programmed anew without the second range: the window is invalid.
  Program("0x1000--0x10ff\n");
  EXPECT_EQ(w->draw(*w), -1);
  EXPECT_TRUE(WIN_InvalidMark(*w));
  WIN_Close(*w);
}

TEST_F(PerfListTest, ATrackingListBringsTheTrackAddressIntoView) {
  std::string program;
  for (int i = 0; i < 200; ++i) program += "0x" + std::to_string(10000 + i) + "00--0x" + std::to_string(10000 + i) + "ff\n";
  Program(program);
  WIN_SetDefiningCommand("PERF.List /Track", "");
  WindowRecord* w = Open("PERF.List /Track", &PERF_DrawList);
  ASSERT_NE(w, nullptr);
  w->geometry.height = static_cast<std::int16_t>(w->geometry.shownTop + 10);
  Draw(*w);
  EXPECT_EQ(w->geometry.scrollLine, 0);
  ASSERT_EQ(Run("Data.GOTO 0x1015080"), "");
  PERF_ListTick(*w);
  Draw(*w);
  // The row of the range 0x1015000--0x10150ff (row 151, after "(other)") in the middle.
  EXPECT_EQ(w->geometry.scrollLine, 151 - 5);
  // A list without /Track stays where it is.
  WIN_Close(*w);
  WIN_SetDefiningCommand("PERF.List Name", "");
  WindowRecord* still = Open("PERF.List Name", &PERF_DrawList);
  ASSERT_NE(still, nullptr);
  ASSERT_EQ(Run("Data.GOTO 0x1019000"), "");
  PERF_ListTick(*still);
  Draw(*still);
  EXPECT_EQ(still->geometry.scrollLine, 0);
}

TEST_F(PerfListTest, TheTreeListOpensItsLinesAndTheEntriesFollow) {
  ASSERT_EQ(Run("PERF.Mode TREE"), "");
  WindowRecord* w = Open("PERF.List", &PERF_DrawList);
  ASSERT_NE(w, nullptr);
  std::vector<std::string> lines = Draw(*w);
  const PerfState* st = PERF_GetState();
  ASSERT_NE(st, nullptr);
  const int top = st->treeModel.Count();
  ASSERT_GT(top, 0);
  EXPECT_EQ(w->contentHeight, top);
  // The top line of the module, opened: its functions below it, each an entry.
  int module = -1;
  for (int row = 0; row < top && module < 0; ++row) {
    const SymbolRecord* record = SYMLIST_GetItemObject(st->treeModel, row);
    if (st->treeModel.items[static_cast<std::size_t>(row)].kind == kListItemModule && record &&
        std::string(record->name, record->nameLength) == "hotloop")
      module = row;
  }
  ASSERT_GE(module, 0);
  WIN_Pointer().contentLine = module;
  EXPECT_EQ(PERF_ListEvent(*w, 102), 1);
  EXPECT_GT(PERF_GetState()->treeModel.Count(), top);
  EXPECT_EQ(PERF_GetState()->count, PERF_GetState()->treeModel.Count() + 1);  // and "(other)"
  lines = Draw(*w);
  EXPECT_NE(Line(lines, "work_a"), -1) << Joined(lines);
}

TEST_F(PerfListTest, AClickSelectsTheRowsEntryAndTheGotoDialogTracks) {
  Program("work_a\nwork_b\n");
  WindowRecord* w = Open("PERF.List", &PERF_DrawList);
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> lines = Draw(*w);
  const int b = Line(lines, "work_b");
  ASSERT_GE(b, 2);
  WIN_Pointer().contentLine = b - 2;  // below the status line and the headings
  EXPECT_EQ(PERF_ListEvent(*w, 2), 1);
  EXPECT_EQ(PERF_SelectedEntry(), 2);
  // The status line names the selected address and its symbol.
  ASSERT_NE(w->statusPainter, nullptr);
  char text[128] = {};
  WIN_OutputToBuffer(text, sizeof text - 1);
  w->statusPainter();
  EXPECT_NE(std::string(text).find("work_b"), std::string::npos) << text;
  // A double click lists the code at the entry's address.
  const int windows = WIN_Count();
  EXPECT_EQ(PERF_ListEvent(*w, 4), 1);
  EXPECT_EQ(WIN_Count(), windows + 1);
  // The Goto dialog: the list tracks while it is open.
  PERF_OpenGotoDialog(*w);
  WindowRecord* dialog = WIN_FindByOwner(0x47494f44u);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title, "Perf Goto");
  EXPECT_EQ(PERF_ListTracking(*w), 2);
  WIN_Close(*dialog);
  EXPECT_EQ(PERF_ListTracking(*w), 0);
}

TEST_F(PerfListTest, TheStateWindowOpensAndItsElementsRunTheirCommands) {
  ASSERT_EQ(Run("PERF"), "");
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* x = WIN_At(i); x && x->geometry.elements) w = x;
  ASSERT_NE(w, nullptr);
  // Radio buttons: bound to a byte (kind 2) or answered by their handler (7).
  const auto radio = [](const ElementEntry& e) { return e.kind == 2 || e.kind == 7; };
  int radios = 0;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) radios += radio(*e);
  EXPECT_EQ(radios, 17 + 4 + 6);
  ASSERT_EQ(Run("PERF.METHOD StopAndGo"), "");
  ASSERT_EQ(Run("PERF.Mode FUNCTION"), "");
  ASSERT_EQ(Run("PERF.Gate 250.ms"), "");
  // Each element's command and state; the chosen radio of the mode.
  std::vector<std::string> commands, chosen, texts;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    if (!e->value) continue;
    std::string command;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = "1.s";
    args.command = &command;
    if (e->value(*e, args)) commands.push_back(command);
    ElementValueArgs state;
    state.call = ElementCall::State;
    if (radio(*e) && (e->value(*e, state) & 1)) chosen.push_back(command);
    char buffer[256] = {};
    ElementValueArgs text;
    text.call = ElementCall::Text;
    text.buffer = buffer;
    text.capacity = sizeof buffer;
    if (e->kind == 5) {
      e->value(*e, text);
      texts.push_back(buffer);
    }
  }
  for (const char* c : {"PERF.M F", "PERF.M OFF", "PERF.M LV", "PERF.S R", "PERF.METHOD SAG", "PERF.G 1.s", "PERF.P",
                        "PERF.P *", "PERF.RES", "PERF.AA ON"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
  EXPECT_NE(std::find(chosen.begin(), chosen.end(), "PERF.M F"), chosen.end());
  EXPECT_NE(std::find(chosen.begin(), chosen.end(), "PERF.METHOD SAG"), chosen.end());
  EXPECT_EQ(chosen.size(), 3u);  // mode, sort and method
  EXPECT_NE(std::find(texts.begin(), texts.end(), "250.000ms"), texts.end());
  WIN_Close(*w);
}

}  // namespace
