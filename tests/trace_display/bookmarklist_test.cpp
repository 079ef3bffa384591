// The bookmark list window and the bookmark dialog: the columns drawn for
// address, record and time bookmarks (text and cell attributes), the
// context menu's enabling and the command lines its entries, the clicks,
// drops and pastes run; the dialog's create, rename and delete and its
// refusal to rename after the table was rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/support/sym_program.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/list_rows.h"
#include "symbols/emusym.h"
#include "tools/hist.h"
#include "trace/bookmark.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anasettings.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/winsel.h"

namespace {

constexpr int kListKind = 85;
constexpr std::uint32_t kDialogId = 0x424F4F4Du;
constexpr std::int64_t kMs = 12800 * 1000;  // trace time units per millisecond

// ---- A command tree that records the lines of the commands ------------------------------------

std::vector<std::string> g_lines;

// Records the command line without its device prompt and consumes it.
int Record(std::uintptr_t) {
  const std::string text = CBF_ParseText();
  const std::size_t prompt = text.find("::");
  g_lines.push_back(prompt == std::string::npos ? text : text.substr(prompt + 2));
  CBF_SetParseCursor(text.size());
  return 1;
}

CommandEntry kBookmarkRows[] = {
    {kCmdCommand, "L", "LIST", "  List   ", 0, &BOOKMARK_ListCmd, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry kRecordingRoot[] = {
    {kCmdGroup, "BMLIST", nullptr, " BmList  ", CBF_TableValue(kBookmarkRows), &CBF_SubCommand, nullptr},
    {kCmdCommand, "BM", "BOOKMARK", "BookMark ", 0, &Record, nullptr},
    {kCmdCommand, "D", "DATA", "  Data   ", 0, &Record, nullptr},
    {kCmdCommand, "T", "TRACE", "  Trace  ", 0, &Record, nullptr},
    {kCmdCommand, "A", "ANALYZER", "Analyzer ", 0, &Record, nullptr},
    {kCmdCommand, "EDIT", nullptr, "  EDIT   ", 0, &Record, nullptr},
    {kCmdCommand, "STORE", nullptr, "  STOre  ", 0, &Record, nullptr},
    {kCmdCommand, "DO", nullptr, "   DO    ", 0, &Record, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Fixture ---------------------------------------------------------------------------------

class BookmarkListTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    g_lines.clear();
    ANA_InitObject(&trace_);
    trace_.name = "Analyzer";
    TRACE_ZeroTime = 0;
    // A screen wide enough for every column of the list.
    WIN_SetDisplayMaximum(200, 60, 1, 1);
    WIN_SetScreenSize(200, 60);
    RecordCommands();
  }
  void TearDown() override {
    RunCommands();
    TRACE_ZeroTime = 0;
    SimDebuggerTest::TearDown();
  }

  // The debugger's commands record their lines instead of running.
  void RecordCommands() {
    if (savedRoot_) return;
    savedRoot_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kRecordingRoot;
    DEV_InitAll();
  }

  // The debugger's own commands again.
  void RunCommands() {
    if (!savedRoot_) return;
    DEV_Debugger()->rootTable = savedRoot_;
    DEV_InitAll();
    savedRoot_ = nullptr;
  }

  static WindowRecord* List() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WIN_At(i)->icon == kListKind) return WIN_At(i);
    return nullptr;
  }
  // Opens the list and draws it.
  WindowRecord* OpenList() {
    EXPECT_EQ(Run(savedRoot_ ? "BMLIST.List" : "BookMark.List"), "");
    WindowRecord* w = List();
    EXPECT_NE(w, nullptr);
    WIN_DrawAll(1);
    return w;
  }
  static void Redraw(WindowRecord& w) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
  }

  static const std::uint32_t* HeaderCells(WindowRecord& w) {
    return w.BufferStart() + static_cast<std::ptrdiff_t>(w.bufferTop - 1) * w.bufferWidth + w.bufferLeft;
  }
  static const std::uint32_t* BodyCells(WindowRecord& w, int line) {
    return w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  }
  static std::string Text(const std::uint32_t* cells, int count) { return listrows::CellText(cells, count); }
  static std::string Header(WindowRecord& w) { return Text(HeaderCells(w), w.bufferWidth - w.bufferLeft); }
  static std::string Line(WindowRecord& w, int line) {
    return Text(BodyCells(w, line), w.bufferWidth - w.bufferLeft);
  }

  // Events of the window system, with the pointer on a body line.
  static int Event(WindowRecord& w, int code) { return w.elementCommand(w, code); }
  static int Point(WindowRecord& w, int line) {
    WinPointer& p = WIN_Pointer();
    p.outside = false;
    p.inside = true;
    p.line = line;
    p.contentLine = line;
    return Event(w, 2);
  }
  static CommandEntry* MenuRow(WindowRecord& w, const std::string& label) {
    for (CommandEntry* row = w.localTables[0]; row && row->flags; ++row)
      if (row->label && label == row->label) return row;
    ADD_FAILURE() << "no menu row " << label;
    return nullptr;
  }
  static bool MenuEnabled(WindowRecord& w, const std::string& label) {
    const CommandEntry* row = MenuRow(w, label);
    return row && !(row->flags & kPopupDisabled);
  }
  static void Choose(WindowRecord& w, const std::string& label) {
    CommandEntry* row = MenuRow(w, label);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->handler, nullptr) << label;
    WIN_SetCurrent(&w);
    row->handler(row->value);
  }
  static void Drop(WindowRecord& w, const std::string& text) {
    WIN_SetLastPickedText(text);
    EXPECT_EQ(Event(w, 106), 1) << text;
  }

  // Bookmarks of the three kinds.
  static void AddressBookmark(const char* name, std::uint32_t offset, const char* file = nullptr, int line = 0) {
    const AddressValue a{offset, EMU_CoreState().programAccessDefault};
    BOOKMARK_Set(0, name, &a, nullptr, file, line, nullptr, nullptr, nullptr);
  }
  void RecordBookmark(const char* name, std::int32_t record, int index = -1, const std::int64_t* time = nullptr) {
    TracePosition p = TracePosition{record} << 16;
    if (index >= 0) p += 0x8000 + index;
    BOOKMARK_Set(0, name, nullptr, nullptr, nullptr, 0, &trace_, &p, time);
  }
  static void TimeBookmark(const char* name, std::int64_t time) {
    BOOKMARK_Set(0, name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &time);
  }
  static int IndexOf(const std::string& name) {
    for (int i = 0; i < BOOKMARK_Count(); ++i)
      if (name == BOOKMARK_At(i)->name) return i;
    return -1;
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < BOOKMARK_Count(); ++i) names.emplace_back(BOOKMARK_At(i)->name);
    return names;
  }

  // ---- The dialog ----
  static WindowRecord* Dialog() { return WIN_FindByOwner(kDialogId); }
  static const ElementEntry* Element(int number) {
    WindowRecord* w = Dialog();
    return w ? WIN_FindElement(w->geometry.elements, 0xFFFFFFFFu, number) : nullptr;
  }
  static const ElementEntry* Element(const std::string& label) {
    WindowRecord* w = Dialog();
    for (const ElementEntry* e = w ? w->geometry.elements : nullptr; e && e->enable; ++e)
      if (e->entry && label == WIN_ElementLabel(*e)) return e;
    ADD_FAILURE() << "no element " << label;
    return nullptr;
  }
  // The fields: the first and the second edit field of the list.
  static const ElementEntry* Field(int which) {
    WindowRecord* w = Dialog();
    int n = 0;
    for (const ElementEntry* e = w ? w->geometry.elements : nullptr; e && e->enable; ++e)
      if (e->kind == 5 || e->kind == 42)
        if (n++ == which) return e;
    ADD_FAILURE() << "no field " << which;
    return nullptr;
  }
  static void Type(int field, const char* text) {
    const ElementEntry* e = Field(field);
    ASSERT_NE(e, nullptr);
    WIN_SetCurrent(Dialog());
    bool run = false;
    WIN_BuildElementCommand(*e, text, &run);
  }
  static std::string Shown(int field) {
    const ElementEntry* e = Field(field);
    return e ? WIN_ElementValueText(*e, 4200, nullptr, false) : std::string();
  }
  // Buttons by their state, fields by the state of their text.
  static bool Greyed(const ElementEntry* e) {
    if (!e) return false;
    if (e->kind == 5 || e->kind == 42) {
      int state = 0;
      WIN_ElementValueText(*e, 4200, &state, false);
      return (state & 2) != 0;
    }
    return (WIN_ElementState(*e) & 2) != 0;
  }
  static void Press(const std::string& label) {
    const ElementEntry* e = Element(label);
    ASSERT_NE(e, nullptr);
    WIN_SetCurrent(Dialog());
    bool run = false;
    WIN_BuildElementCommand(*e, "", &run);
    EXPECT_FALSE(run) << label << ": the button runs its command itself";
  }

  TraceSource trace_;
  CommandEntry* savedRoot_ = nullptr;
};

// ---- Drawing ------------------------------------------------------------------------------

TEST_F(BookmarkListTest, ColumnsShowAddressRecordAndTimeBookmarksRelativeToTheZeroPoint) {
  TRACE_ZeroTime = 1 * kMs;
  AddressBookmark("code", 0x1000);
  RecordBookmark("rec", 100);
  const std::int64_t recordTime = 4 * kMs;
  RecordBookmark("step", -7, 3, &recordTime);
  TimeBookmark("t", 3 * kMs);
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  EXPECT_GE(w->requestedHeight, 5);
  EXPECT_EQ(w->contentHeight, 4);

  // Header: the titles in their widths, each column ended by its separator.
  EXPECT_EQ(Header(*w).substr(0, 106),
            "  .bookmark   .addr/record  .symbol/time                      .source                           "
            ".line    .");
  const std::uint32_t* head = HeaderCells(*w);
  EXPECT_EQ(head[3] & 0xFFFFFF00u, 0xC800u);
  for (int column : {2, 14, 28, 62, 96, 105}) EXPECT_EQ(head[column], 0xCC10u) << column;

  // Body: marker, quoted name, address or position, time, trace.
  const std::string code = Line(*w, 0);
  EXPECT_EQ(code.substr(0, 15), " ..\"code\"     .") << code;
  EXPECT_NE(code.substr(15, 13).find(":00001000"), std::string::npos) << code;
  EXPECT_EQ(Line(*w, 1).substr(0, 29), " ..\"rec\"      .100.         .");
  EXPECT_EQ(Line(*w, 1).substr(63, 10), "Analyzer  ");
  EXPECT_EQ(Line(*w, 2).substr(0, 29), " ..\"step\"     .-7.3.        .");
  EXPECT_EQ(Line(*w, 3).substr(0, 29), " ..\"t\"        .             .");
  // The times in seconds with full fraction, from the zero point.
  EXPECT_NE(Line(*w, 2).find(" 0.003000000s"), std::string::npos) << Line(*w, 2);
  EXPECT_NE(Line(*w, 3).find(" 0.002000000s"), std::string::npos) << Line(*w, 3);
  // Marker cells: a trace bookmark's and an address bookmark's; separators.
  EXPECT_EQ(BodyCells(*w, 0)[1], 0xC710u);
  for (int line : {1, 2, 3}) EXPECT_EQ(BodyCells(*w, line)[1], 0xC610u) << line;
  for (int column : {2, 14, 28, 62, 96, 105}) EXPECT_EQ(BodyCells(*w, 3)[column] & 0xFFFF, 0x7E10u) << column;

  // A new zero point redraws the times; a column of at most 20 characters
  // shows the short unit form.
  TRACE_ZeroTime = 2 * kMs;
  WIN_DrawAll(1);
  EXPECT_NE(Line(*w, 3).find(" 0.001000000s"), std::string::npos) << Line(*w, 3);
  w->columns[3] = 21;
  Redraw(*w);
  EXPECT_EQ(Line(*w, 3).substr(29, 20), "   1.000ms          ") << Line(*w, 3);
  EXPECT_EQ(BodyCells(*w, 3)[49] & 0xFFFF, 0x7E10u);
}

TEST_F(BookmarkListTest, ChangesOfTheTableRedrawTheList) {
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->requestedHeight, 5);
  EXPECT_EQ(Line(*w, 0).find('"'), std::string::npos) << Line(*w, 0);
  TimeBookmark("late", 9 * kMs);
  WIN_DrawAll(1);
  WIN_DrawAll(1);
  EXPECT_EQ(Line(*w, 0).substr(0, 9), " ..\"late\"") << Line(*w, 0);
  EXPECT_EQ(w->contentHeight, 1);
}

// ---- Menu and events ----------------------------------------------------------------------------

TEST_F(BookmarkListTest, MenuEntriesFollowTheSelectedBookmarkAndRunItsCommands) {
  AddressBookmark("code", 0x1000);
  RecordBookmark("rec", 100);
  TimeBookmark("t t", 3 * kMs);
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  struct Case {
    const char* name;
    bool list, listRecord, listTime, here;
    const char* show;
    int menuEvent;  // 114: the menu of the list while it has no input focus
  };
  const Case cases[] = {
      {"code", true, false, false, true, "Data.List \"code\"", 1},
      {"rec", false, true, false, false, "Analyzer.List \"rec\"", 114},
      {"t t", false, false, true, false, "Trace.List \"t t\"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Point(*w, IndexOf(c.name)), 1);
    EXPECT_EQ(Event(*w, c.menuEvent), 1);
    EXPECT_STREQ(w->localTables[0][0].label, "Bookmark");
    EXPECT_TRUE(MenuEnabled(*w, "[:newbookmark]Change..."));
    EXPECT_TRUE(MenuEnabled(*w, "[:remove]Delete"));
    EXPECT_TRUE(MenuEnabled(*w, "[:view]Show"));
    EXPECT_EQ(MenuEnabled(*w, "[:list]List"), c.list);
    EXPECT_EQ(MenuEnabled(*w, "[:alist]List"), c.listRecord);
    EXPECT_EQ(MenuEnabled(*w, "[:alist]Trace List"), c.listTime);
    EXPECT_EQ(MenuEnabled(*w, "here"), c.here);
    EXPECT_FALSE(MenuEnabled(*w, "[:edit]Edit"));
    g_lines.clear();
    Choose(*w, "[:view]Show");
    Event(*w, 4);  // a double click shows too
    Choose(*w, "[:remove]Delete");
    Event(*w, 16);
    Event(*w, 18);
    const std::string quoted = std::string("\"") + c.name + "\"";
    EXPECT_EQ(g_lines, (std::vector<std::string>{c.show, c.show, "BOOKMARK.DELETE " + quoted,
                                                 "BOOKMARK.DELETE " + quoted, "BOOKMARK.DELETE " + quoted}));
  }
  // The List entries of the kinds.
  g_lines.clear();
  Point(*w, 0);
  Choose(*w, "[:list]List");
  Point(*w, 1);
  Choose(*w, "[:alist]List");
  Point(*w, 2);
  Choose(*w, "[:alist]Trace List");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"Data.List \"code\"", "Analyzer.List \"rec\"", "Trace.List \"t t\""}));
  // Below the last bookmark nothing is selected and nothing runs.
  EXPECT_EQ(Point(*w, 3), 0);
  g_lines.clear();
  Event(*w, 4);
  Event(*w, 16);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(BookmarkListTest, EditEntryNamesTheSourceLine) {
  AddressBookmark("src", 0x1000, "/tmp/my file.c", 12);
  AddressBookmark("plain", 0x1004, "/tmp/a.c", 7);
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(BOOKMARK_At(0)->hasSource);
  EXPECT_EQ(Line(*w, 0).substr(63, 15), "/tmp/my file.c ");
  EXPECT_EQ(Line(*w, 0).substr(97, 3), "12 ") << Line(*w, 0);
  const std::vector<std::string> expected = {"EDIT \"/tmp/my file.c\" 12.", "EDIT /tmp/a.c 7."};
  for (int i = 0; i < 2; ++i) {
    g_lines.clear();
    Point(*w, i);
    Event(*w, 1);
    EXPECT_TRUE(MenuEnabled(*w, "[:edit]Edit"));
    Choose(*w, "[:edit]Edit");
    EXPECT_EQ(g_lines, std::vector<std::string>{expected[static_cast<std::size_t>(i)]});
  }
}

TEST_F(BookmarkListTest, PointingSelectsAndTracksTheBookmark) {
  AddressBookmark("code", 0x1234);
  RecordBookmark("rec", 42);
  TimeBookmark("t", 5 * kMs);
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  // An address bookmark: the window's selected address, the tracked
  // program address, and the status line.
  ASSERT_EQ(Point(*w, 0), 1);
  EXPECT_EQ(WIN_FocusWindow(), w);
  ASSERT_EQ(EMU_Selection().state, kSelSingle);
  EXPECT_EQ(EMU_Selection().address.offset, 0x1234u);
  EXPECT_EQ(Event(*w, 100), 1);
  EXPECT_EQ(EMU_CoreState().trackProgram.address.offset, 0x1234u);
  WIN_DrawAll(1);
  EXPECT_GE(w->highlight.selFirst, 0);
  EXPECT_EQ(w->highlight.selLine, w->bufferTop);
  // A record bookmark: the record becomes its trace's tracked record.
  ASSERT_EQ(Point(*w, 1), 1);
  EXPECT_EQ(Event(*w, 100), 1);
  EXPECT_EQ(*trace_.wantedCell, 42);
  EXPECT_EQ(*trace_.seekCell, 1);
  // A time bookmark: the displays' tracked time.
  ASSERT_EQ(Point(*w, 2), 1);
  EXPECT_EQ(Event(*w, 100), 1);
  EXPECT_EQ(ANA_Settings().trackTime, 5 * kMs);
}

TEST_F(BookmarkListTest, ToolbarButtonsRunTheirCommands) {
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  std::vector<std::string> icons;
  for (int i = 0; i < MENU_CountOwnButtons(*w); ++i) {
    icons.emplace_back(w->buttonTable[i].label);
    EXPECT_EQ(MENU_PressWindowButton(*w, i), 1);
  }
  EXPECT_EQ(icons, (std::vector<std::string>{"[:removeall]Delete All", "[:save]Store...", "[:load]Load...",
                                             "[:newbookmark]Create..."}));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"BookMark.RESet", "STOre * BookMark", "DO *", "BookMark.Create"}));
}

TEST_F(BookmarkListTest, StatusLineShowsTheSelectedAddress) {
  symtest::AddFunction(0x1200, 0x12FF, "work");
  AddressBookmark("code", 0x1234);
  TimeBookmark("t", kMs);
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  const auto status = [&] {
    std::vector<char> text(256, 0);
    WIN_OutputToBuffer(text.data(), static_cast<int>(text.size()));
    w->statusPainter();
    WIN_ResetOutput();
    return std::string(text.data());
  };
  ASSERT_EQ(Point(*w, 0), 1);
  // The address with its access class, two blanks and the symbol.
  const std::string text = status();
  const std::size_t at = text.find(":0x1234  ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("work+0x34", at), std::string::npos) << text;
  ASSERT_EQ(Point(*w, 1), 1);
  EXPECT_EQ(status(), "");
}

// A drag from the list carries ":A:" from an address bookmark and ":T:"
// from a time bookmark; a record bookmark without a time drags nothing.
TEST_F(BookmarkListTest, DragsNameWhatTheBookmarkHolds) {
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 200, 60));
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 200, 60)));
  AddressBookmark("code", 0x1234);
  TimeBookmark("t", kMs);
  RecordBookmark("rec", 5);
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  const auto dragged = [] {
    std::vector<std::string> texts;
    for (const auto& request : ScreenRecorder::Requests()) {
      const std::vector<std::uint8_t>& b = request.stream;
      for (std::size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i] != kScrOpDrag || b[i + 1] != 0 || b[i + 2] != ':') continue;
        const auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(i + 2), b.end(), 0);
        texts.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(i + 2), end);
      }
    }
    ScreenRecorder::Clear();
    return texts;
  };
  const std::vector<std::string> expected[] = {{":A:"}, {":T:"}, {}};
  for (int line = 0; line < 3; ++line) {
    ASSERT_EQ(Point(*w, line), 1);
    dragged();
    Event(*w, 107);
    WIN_DrawAll(1);
    EXPECT_EQ(dragged(), expected[line]) << line;
  }
}

// ---- Drops and pastes ---------------------------------------------------------------------------

TEST_F(BookmarkListTest, DropsAndPastesRunUnnamedCreateLines) {
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  TRACE_ZeroTime = 1 * kMs;
  ANA_Settings().trackTime = 3 * kMs;
  EMU_SelectAddress(AddressValue{0x2000, EMU_CoreState().programAccessDefault}, -1);
  struct Case {
    const char* dropped;
    const char* line;  // null: nothing runs
  };
  const Case cases[] = {
      {":T:", "bm.c , 0.0020000000s"},
      {":TA:", "bm.c , 0.0020000000s"},
      {":A:", "bm.c , SP:0x2000"},
      {":XA:", "bm.c , SP:0x2000"},
      {":X:", nullptr},
      {"0x100+4", "bm.c , 0x100+4"},
      {"no such thing", "bm.c , v.address(\"no such thing\")"},
  };
  for (const Case& c : cases) {
    g_lines.clear();
    Drop(*w, c.dropped);
    if (c.line)
      EXPECT_EQ(g_lines, std::vector<std::string>{c.line}) << c.dropped;
    else
      EXPECT_TRUE(g_lines.empty()) << c.dropped;
  }
}

// The display answers a paste with the clipboard text; it becomes a
// bookmark as a dropped text does, even when it looks like a drag text.
TEST_F(BookmarkListTest, APastedTextIsTakenAsTextWhateverItsFirstCharacter) {
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 200, 60));
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 200, 60)));
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  for (const std::string text : {":T:", "0x40"}) {
    // The command-line text event of a paste: length, column, kind 5, the
    // text two characters a word.
    std::vector<std::uint16_t> words{0x6202, static_cast<std::uint16_t>(text.size()), 0, 5};
    for (std::size_t i = 0; i < text.size(); i += 2)
      words.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) |
                                                 (i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) << 8 : 0)));
    ScreenRecorder::QueueReply(words);
    g_lines.clear();
    WIN_SetCurrent(w);
    EXPECT_EQ(Event(*w, 17), 1);
    const std::string expected = text == "0x40" ? "bm.c , 0x40" : "bm.c , v.address(\":T:\")";
    EXPECT_EQ(g_lines, std::vector<std::string>{expected}) << text;
  }
}

// ---- Dialog -------------------------------------------------------------------------------------

TEST_F(BookmarkListTest, DialogOfANewBookmarkRunsCreateAndDelete) {
  BOOKMARK_OpenDialog(nullptr, "first");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->icon, 86);
  EXPECT_EQ(Shown(0), "first");
  EXPECT_EQ(Shown(1), "");
  EXPECT_FALSE(Greyed(Field(1)));
  EXPECT_FALSE(Greyed(Element("[:symbols]")));
  // Ok without an address text runs nothing and closes.
  Press("Ok");
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(Dialog(), nullptr);

  BOOKMARK_OpenDialog(nullptr, "first");
  Type(0, "my mark");
  Type(1, "main+0x10");
  Press("Set");
  ASSERT_NE(Dialog(), nullptr);
  Press("Delete");
  ASSERT_NE(Dialog(), nullptr);
  Press("Ok");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"BookMark.Create \"my mark\" main+0x10",
                                               "BookMark.Delete \"my mark\" main+0x10",
                                               "BookMark.Create \"my mark\" main+0x10"}));
  EXPECT_EQ(HIST_GetEntry(kHistListAddress, 0), "main+0x10");
  // Cancel closes without a command; opening again replaces the dialog.
  g_lines.clear();
  BOOKMARK_OpenDialog(nullptr, "a");
  BOOKMARK_OpenDialog(nullptr, "b");
  int dialogs = 0;
  for (int i = 0; i < WIN_Count(); ++i) dialogs += WIN_At(i)->ownerTag == kDialogId;
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Shown(0), "b");
  Press("Cancel");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(BookmarkListTest, DialogRenamesItsBookmarkUnlessTheTableWasRebuilt) {
  AddressBookmark("old", 0x1000);
  AddressBookmark("other", 0x2000);
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Point(*w, 0), 1);
  EXPECT_EQ(Event(*w, 20), 1);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->title, "Change Bookmark");
  EXPECT_EQ(Shown(0), "old");
  EXPECT_TRUE(Greyed(Field(1)));
  EXPECT_TRUE(Greyed(Element("[:symbols]")));
  Type(0, "new");
  Press("Ok");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"new", "other"}));

  // Changed from the menu; the table is rebuilt meanwhile: the name stays
  // and the dialog stays open.
  ASSERT_EQ(Point(*w, 1), 1);
  Choose(*w, "[:newbookmark]Change...");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Shown(0), "other");
  Type(0, "renamed");
  TimeBookmark("t", kMs);
  Press("Ok");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"new", "other", "t"}));
  Press("Cancel");

  // Opened afresh it renames; a name another bookmark has is taken too,
  // and lookups by the name find the older bookmark.
  BOOKMARK_OpenDialog(BOOKMARK_At(1), nullptr);
  Type(0, "new");
  Press("Ok");
  EXPECT_EQ(Names(), (std::vector<std::string>{"new", "new", "t"}));
  AddressValue found{};
  ASSERT_EQ(BOOKMARK_AddressOfName("new", &found), 1);
  EXPECT_EQ(found.offset, 0x1000u);
}

// A bookmark renamed to an empty name gets the smallest free number name,
// and the dialog goes on with it: Delete reaches the bookmark by it.
TEST_F(BookmarkListTest, DialogRenameToAnEmptyNameGivesANumberName) {
  RunCommands();
  AddressBookmark("1", 0x1000);
  AddressBookmark("old", 0x2000);
  BOOKMARK_OpenDialog(BOOKMARK_At(1), nullptr);
  ASSERT_NE(Dialog(), nullptr);
  Type(0, "");
  Press("Set");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Shown(0), "2");
  Press("Delete");
  EXPECT_EQ(Names(), std::vector<std::string>{"1"});
}

// The symbol button opens the symbol browser, also while the window of the
// last command (the list) is open.
TEST_F(BookmarkListTest, SymbolButtonOpensTheBrowser) {
  symtest::AddFunction(0x1000, 0x10FF, "main");
  ASSERT_NE(OpenList(), nullptr);
  BOOKMARK_OpenDialog(nullptr, "x");
  ASSERT_NE(Dialog(), nullptr);
  Type(1, "ma*");
  const int before = WIN_Count();
  Press("[:symbols]");
  EXPECT_EQ(WIN_Count(), before + 1);
  EXPECT_STREQ(SYM_LastBrowsePattern(), "ma*");
  // The chosen symbol's path replaces the text.
  SYM_BrowsePick("main");
  EXPECT_NE(Shown(1).find("main"), std::string::npos) << Shown(1);
  EXPECT_NE(Shown(1), "ma*");
}

// ---- With the BookMark commands -----------------------------------------------------------------

// Drops and pastes make unnamed bookmarks: a time from the displays'
// tracked time (absolute again), an address from the drag source, a text.
TEST_F(BookmarkListTest, DropsCreateUnnamedBookmarks) {
  RunCommands();
  TRACE_ZeroTime = 1 * kMs;
  WindowRecord* w = OpenList();
  ASSERT_NE(w, nullptr);
  ANA_Settings().trackTime = 3 * kMs;
  Drop(*w, ":T:");
  EMU_SelectAddress(AddressValue{0x2000, EMU_CoreState().programAccessDefault}, -1);
  Drop(*w, ":A:");
  Drop(*w, "0x3000");
  ASSERT_EQ(Names(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(BOOKMARK_At(0)->hasTime);
  EXPECT_EQ(BOOKMARK_At(0)->time, 3 * kMs);
  ASSERT_TRUE(BOOKMARK_At(1)->hasAddress);
  EXPECT_EQ(BOOKMARK_At(1)->address.offset, 0x2000u);
  ASSERT_TRUE(BOOKMARK_At(2)->hasAddress);
  EXPECT_EQ(BOOKMARK_At(2)->address.offset, 0x3000u);
  // The list shows them; Delete from the menu removes the selected one.
  WIN_DrawAll(1);
  WIN_DrawAll(1);
  EXPECT_EQ(Line(*w, 1).substr(0, 6), " ..\"2\"") << Line(*w, 1);
  ASSERT_EQ(Point(*w, 1), 1);
  WIN_DrawAll(1);
  EXPECT_GE(w->highlight.selFirst, 0);
  Choose(*w, "[:remove]Delete");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "3"}));
  // The table forgot the selection: the list shows none.
  WIN_DrawAll(1);
  WIN_DrawAll(1);
  EXPECT_EQ(w->highlight.selFirst, -1);
  EXPECT_EQ(Line(*w, 1).substr(0, 6), " ..\"3\"") << Line(*w, 1);
}

TEST_F(BookmarkListTest, DialogCreatesRenamesAndDeletesBookmarks) {
  RunCommands();
  BOOKMARK_OpenDialog(nullptr, "mark");
  Type(1, "0x1000");
  Press("Ok");
  EXPECT_EQ(Dialog(), nullptr);
  ASSERT_EQ(Names(), std::vector<std::string>{"mark"});
  ASSERT_TRUE(BOOKMARK_At(0)->hasAddress);
  EXPECT_EQ(BOOKMARK_At(0)->address.offset, 0x1000u);
  // A failing command keeps the dialog open.
  BOOKMARK_OpenDialog(nullptr, nullptr);
  Type(0, "012345678901234567890123456789012");
  Type(1, "0x2000");
  Press("Ok");
  EXPECT_NE(Dialog(), nullptr);
  EXPECT_EQ(Names(), std::vector<std::string>{"mark"});
  Press("Cancel");
  // Renamed, then deleted under its new name.
  BOOKMARK_OpenDialog(BOOKMARK_At(0), nullptr);
  EXPECT_EQ(Dialog()->title, "Change Bookmark");
  EXPECT_EQ(Shown(1), "0x1000");  // the text as typed
  Type(0, "moved");
  Press("Set");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Names(), std::vector<std::string>{"moved"});
  Press("Delete");
  EXPECT_TRUE(Names().empty());
  Press("Cancel");
  // BookMark.Create with a name alone opens the dialog with it.
  EXPECT_EQ(Run("BookMark.Create \"named\""), "");
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Shown(0), "named");
}

// ---- Bookmarks in the Goto dialog ----------------------------------------------------------------

// The bookmarks of a trace step the trace's record from the first to the
// last bookmark through the Goto dialog of its list, and on to the first.
TEST_F(BookmarkListTest, GotoDialogStepsFromTheFirstToTheLastBookmark) {
  RunCommands();
  listtest::StartArtTrace(20, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  TraceObject& art = ART_Source();
  for (const auto& [name, record] : {std::pair{"b", -5}, std::pair{"a", -15}, std::pair{"c", -2}}) {
    TracePosition p = TracePosition{record} << 16;
    BOOKMARK_Set(0, name, nullptr, nullptr, nullptr, 0, &art, &p, nullptr);
  }
  ASSERT_EQ(Run("Trace.List"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(list, nullptr);
  WIN_SetCurrent(list);
  ASSERT_EQ(TRACE_BtnGoto(0), 1);
  WindowRecord* dialog = WIN_FindByOwner(kTraceDialogId);
  ASSERT_NE(dialog, nullptr);
  const ElementEntry* next = nullptr;
  for (const ElementEntry* e = dialog->geometry.elements; e && e->enable; ++e)
    if (e->entry && std::string(WIN_ElementLabel(*e)) == "  Next   ") next = e;
  ASSERT_NE(next, nullptr);
  // Record bookmarks in position order: a (-15), b (-5), c (-2), then a again.
  for (const std::int32_t record : {-15, -5, -2, -15}) {
    WIN_SetCurrent(dialog);
    bool run = false;
    WIN_BuildElementCommand(*next, "", &run);
    EXPECT_EQ(*art.wantedCell, record);
  }
}

}  // namespace
