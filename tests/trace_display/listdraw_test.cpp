// Drawing of the trace list windows: the rows of hand-made line tables and
// of lists built from test trace objects, the status field, the scroll
// bars, printing and the slices of long passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cpu/nios_listing.h"
#include "tests/support/kvn_test.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_flow/program_trace.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/list_reference.h"
#include "tests/trace_display/list_rows.h"
#include "tests/trace_display/test_trace.h"
#include "tools/prt.h"
#include "trace/art.h"
#include "trace/core/tracemethod.h"
#include "trace/bookmark.h"
#include "trace/group.h"
#include "trace/core/traceobj.h"
#include "core/host/file.h"
#include "symbols/srcpath.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace FakeClock {
void Install();
void Uninstall();
void AdvanceMs(std::uint64_t milliseconds);
std::uint64_t NowUs();
}  // namespace FakeClock

namespace {

constexpr AccessWord kCode = 0x11100000u;

using listtest::TestTrace;

void CloseList(WindowRecord& window) { TRACE_ReleaseListState(window); }

using listrows::CellText;

// An item that writes the record's address.
void ShowAddress(const TraceRecord* record, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (record) WIN_PrintHex32(record->address);
}

ListItem Item(const char* name, int width, ItemDisplayFn display, ItemColumn column = ItemColumn::kAddress,
              std::uint8_t byteIndex = 0) {
  ListItem item;
  item.flags = kItemDefaultDisplay;
  item.width = width;
  item.display = display;
  item.column = column;
  item.byteIndex = byteIndex;
  std::memset(item.name, 0, sizeof item.name);
  std::memcpy(item.name, name, std::min(std::strlen(name), sizeof item.name - 1));
  return item;
}

class ListDrawTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    // Room for lists of 60 rows.
    WIN_SetDisplayMaximum(200, 80, 8, 16);
    WIN_SetScreenSize(200, 80);
    // Time moves only when a test moves it.
    FakeClock::Install();
  }
  void TearDown() override {
    if (window_ && TRACE_ListState(*window_)) WIN_Close(*window_);
    FakeClock::Uninstall();
    CacheTest::TearDown();
  }

  // A list window over the object: `columns` wide (record column included),
  // `rows` body rows, a record column of `left` columns.
  TraceWindowState& Open(TraceObject& object, int columns, int rows, int left = 9) {
    slot_ = &object;
    WIN_SetDefiningCommand("Trace.List", "");
    window_ = WIN_Define(kDefTextPane, left, 2, left, 1, sizeof(void*));
    EXPECT_NE(window_, nullptr);
    TraceWindowState& s = TRACE_CreateListState(*window_);
    window_->draw = &TRACE_ListDraw;
    window_->close = &CloseList;
    window_->geometry.width = static_cast<std::int16_t>(columns);
    window_->geometry.height = static_cast<std::int16_t>(rows + 1);
    window_->geometry.shownLeft = static_cast<std::int16_t>(left);
    window_->geometry.shownTop = 1;
    s.slot = &slot_;
    s.lineCapacity = 400;
    s.recordCapacity = 400;
    s.slotCapacity = 400;
    s.byteCapacity = 4096;
    s.lines.resize(401);
    s.records.resize(402);
    s.slots.resize(402);
    s.codeBytes.resize(4096);
    s.readBytes.resize(4096);
    s.writeBytes.resize(4096);
    s.columns = {static_cast<std::int32_t>(0x80000000u), -1};
    s.items.assign(1, ListItem{});
    s.rangeStart = object.First();
    s.rangeEnd = object.Last();
    WIN_SetCurrent(window_);
    return s;
  }
  TraceWindowState& State() { return *TRACE_ListState(*window_); }

  // A hand-made table: the entries, then the end entry; entry 0 is drawn on
  // the first row.
  void Table(std::vector<TraceListLine> lines) {
    TraceWindowState& s = State();
    s.lines = std::move(lines);
    s.lines.push_back(TraceListLine{});
    s.rowOffset = Rows() - 1;
    s.anchor = s.lines.front().position;
  }
  int Rows() const {
    return std::min(window_->geometry.height - window_->geometry.shownTop, window_->bufferHeight - window_->bufferTop);
  }

  const std::uint32_t* BodyRow(int row) {
    return window_->Body() + static_cast<std::ptrdiff_t>(row) * window_->bufferWidth;
  }
  // The body row as far as the content goes, and the record column.
  std::string Body(int row) { return CellText(BodyRow(row), std::min<int>(window_->contentWidth, Columns())); }
  int Columns() const {
    return std::min(window_->geometry.width - window_->geometry.shownLeft, window_->bufferWidth - window_->bufferLeft);
  }
  std::string Left(int row) { return CellText(BodyRow(row) - window_->headerColumns, window_->headerColumns); }
  std::uint32_t BodyCell(int row, int column) { return BodyRow(row)[column]; }
  std::vector<std::uint32_t> BodyCells(WindowRecord& w, int row) {
    const std::uint32_t* r = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth;
    return std::vector<std::uint32_t>(r, r + (w.bufferWidth - w.bufferLeft));
  }
  std::uint32_t LeftCell(int row, int column) {
    const std::uint32_t* r = window_->Body() + static_cast<std::ptrdiff_t>(row) * window_->bufferWidth -
                             window_->headerColumns;
    return r[column];
  }
  // The header line above the record column (the status field).
  std::string StatusText() {
    const std::uint32_t* r = window_->cells.data() + static_cast<std::ptrdiff_t>(window_->bufferTop - 1) *
                                                         window_->bufferWidth;
    std::string s;
    for (int c = window_->bufferLeft - window_->headerColumns; c < window_->bufferLeft; ++c)
      s += static_cast<char>(r[c] & 0xFF);
    return s;
  }
  std::uint32_t StatusCell(int column) {
    return window_->cells[static_cast<std::size_t>((window_->bufferTop - 1) * window_->bufferWidth +
                                                   window_->bufferLeft - window_->headerColumns + column)];
  }

  static TraceListLine Line(std::uint16_t flags, std::int32_t record, std::uint32_t address = 0) {
    TraceListLine l;
    l.flags = flags;
    l.lines = 1;
    l.position = static_cast<TracePosition>(record) << 16;
    l.address = AddressValue{address, kCode};
    return l;
  }

  TraceObject* slot_ = nullptr;
  WindowRecord* window_ = nullptr;
};

// ---- Special rows -------------------------------------------------------------------------------

struct SpecialCase {
  int kind;
  TraceKind object;
  const char* text;  // the row from the text column, control characters as "."
};

TEST_F(ListDrawTest, SpecialRowsShowTheirTextsAsNotices) {
  const SpecialCase cases[] = {
      {kLineKindFifoOverflow, TraceKind::Analyzer, "... TARGET FIFO OVERFLOW"},
      {kLineKindFlowLost, TraceKind::Analyzer, "... TARGET FIFO OVERFLOW, PROGRAM FLOW LOST"},
      {kLineKindFlowLost, TraceKind::Art, "... REALTIME RUN, PROGRAM FLOW LOST"},
      {kLineKindTraceEnable, TraceKind::Analyzer, "... TRACE ENABLE"},
      {kLineKindGo, TraceKind::Analyzer, "... GO"},
      {kLineKindFlowError, TraceKind::Analyzer, "... FLOW ERROR"},
      {kLineKindSpeculationStart, TraceKind::Analyzer, "... PROGRAM FLOW SPECULATION START"},
      {kLineKindSpeculationEnd, TraceKind::Analyzer, "... PROGRAM FLOW SPECULATION END"},
      {kLineKindFlowUnknown, TraceKind::Analyzer, "... PROGRAM FLOW UNKNOWN"},
      {kLineKindJoin, TraceKind::Analyzer, "... JOIN"},
      {kLineKindTrap, TraceKind::Analyzer, " .. trap"},
      {kLineKindWatchpoint, TraceKind::Analyzer, "  . watchpoint"},
      {kLineKindInterrupt, TraceKind::Analyzer, " .. interrupt"},
  };
  TestTrace trace(0, 99);
  for (const SpecialCase& c : cases) {
    trace.object.kind = c.object;
    Open(trace.object, 80, 5);
    TraceListLine special = Line(static_cast<std::uint16_t>(c.kind << 8), 5);
    Table({Line(kLineRecord, 5), special});
    ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
    EXPECT_EQ(Body(1), c.text) << std::hex << c.kind;
    EXPECT_EQ(BodyCell(1, 4) & 0xFFFF00, kAttrNotice) << std::hex << c.kind;
    EXPECT_EQ(LeftCell(1, 8) & 0xFF, kGlyphSeparator) << std::hex << c.kind;
    WIN_Close(*window_);
  }
}

TEST_F(ListDrawTest, BreakpointAndTaskValueRows) {
  TestTrace trace(0, 99);
  Open(trace.object, 80, 5);
  TraceListLine task = Line(static_cast<std::uint16_t>(kLineKindTaskValue << 8), 5);
  task.value = 0x12AB;
  task.valueFlag = 1;
  Table({Line(kLineRecord, 5), Line(kLineBreakpoint, 5), task});
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  EXPECT_EQ(Body(1), "  . breakpoint");
  EXPECT_EQ(Body(2), "......... contextid: 000012AB");
}

// A group line names the group of its address, "other" outside every
// group.
TEST_F(ListDrawTest, GroupRowNamesTheGroupOfItsAddress) {
  TestTrace trace(0, 99);
  TraceWindowState& s = Open(trace.object, 80, 8);
  s.columns = {static_cast<std::int32_t>(0x80000000u), 30, -1};
  GROUP_AddRange(AddressValue{0x1000, kCode}, AddressValue{0x1fff, kCode}, "loop", 1, 0, 0, 0);
  const auto group = static_cast<std::uint16_t>(kLineKindGroup << 8);
  Table({Line(group, 5, 0x1040), Line(group, 6, 0x2000)});
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  EXPECT_EQ(Body(0), "......... group \"loop\"");
  EXPECT_EQ(Body(1), "......... group \"other\"");
}

TEST_F(ListDrawTest, GroupPreformattedAndNestingRows) {
  TestTrace trace(0, 99);
  TraceWindowState& s = Open(trace.object, 80, 8);
  // An instruction-level item at column 21: the nesting rows' buttons at 13.
  ListItem time = Item("ti", 10, nullptr);
  time.flags |= kItemTime;
  s.items = {Item("A", 19, nullptr), time, ListItem{}};
  s.columns = {static_cast<std::int32_t>(0x80000000u), 20, 11, -1};
  const std::uint32_t cells[3] = {0x1C00u | 'a', 0x1C00u | 'b', 0x1C00u | 'c'};
  TraceListLine pre = Line(static_cast<std::uint16_t>(kLineKindPreformatted << 8), 5);
  pre.cells = cells;
  pre.cellCount = 3;
  TraceListLine entry = Line(static_cast<std::uint16_t>(kLineKindNestEntry << 8 | kLineRecord), 6);
  TraceListLine exit = Line(static_cast<std::uint16_t>(kLineKindNestExit2 << 8 | kLineRecord), 7);
  entry.time = 6 * 12800;
  exit.time = 9 * 12800;
  Table({Line(static_cast<std::uint16_t>(kLineKindGroup << 8), 5), pre, entry, exit});
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  // The entry row's first instruction-level item: the time to the exit row;
  // the exit row has no nesting row after it.
  const auto itemText = [&](int row) { return Body(row).size() > 21 ? Body(row).substr(21) : std::string(); };
  EXPECT_EQ(itemText(2), "   3.000us");
  EXPECT_EQ(BodyCell(2, 21 + static_cast<int>(itemText(2).find_first_not_of(' '))) & 0xFF00, 0x1C00u);
  EXPECT_EQ(itemText(3), "");
  // Without groups the line's address is in none (the column ends at 20).
  EXPECT_EQ(Body(0), "......... group \"none");
  EXPECT_EQ(Body(1), "abc");
  EXPECT_EQ(BodyCell(1, 0), cells[0]);
  EXPECT_EQ(Left(2), TRACE_FormatRecordNumber(6, 8) + ".");
  EXPECT_EQ(Left(3), "        .");  // a second exit line: the separator alone
  for (int row : {2, 3}) {
    EXPECT_EQ(BodyCell(row, 13) >> 24, 5u) << row;
    EXPECT_EQ(BodyCell(row, 15) >> 24, 6u) << row;
  }
  // Benchmark-counter lists leave that item empty.
  s.nesting.kind = 2;
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  EXPECT_EQ(itemText(2), "");
}

// ---- Record rows -------------------------------------------------------------------------------

TEST_F(ListDrawTest, RecordsOutsideTheTraceAndPlaceholders) {
  TestTrace trace(10, 109);
  Open(trace.object, 60, 6);
  Table({Line(kLineOutside, 9), Line(kLineRecord, 10), Line(kLineRecord, 109), Line(kLineOutside, 110),
         Line(kLinePlaceholder, 111)});
  State().lines[1].record = &State().records[1];
  State().lines[2].record = &State().records[2];
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  EXPECT_EQ(Left(0), "-*******.");
  EXPECT_EQ(Left(1), TRACE_FormatRecordNumber(10, 8) + ".");
  EXPECT_EQ(Left(2), TRACE_FormatRecordNumber(109, 8) + ".");
  EXPECT_EQ(Left(3), "+*******.");
  EXPECT_EQ(Left(4), " ???????.");
}

TEST_F(ListDrawTest, TheSeparatorOfABookmarkedRecordTakesTheBookmarkColour) {
  TestTrace trace(0, 99);
  Open(trace.object, 60, 4);
  BOOKMARK_Reset();
  const TracePosition marked = static_cast<TracePosition>(6) << 16;
  BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, &trace.object, &marked, nullptr);
  Table({Line(kLineRecord, 5), Line(kLineRecord, 6), Line(kLineRecord, 7)});
  for (int k = 0; k < 3; ++k) {
    State().lines[static_cast<std::size_t>(k)].record = &State().records[static_cast<std::size_t>(k + 1)];
    TestTrace::Read(&trace.object, 5 + k, &State().records[static_cast<std::size_t>(k + 1)], 0xFF);
    State().lines[static_cast<std::size_t>(k)].time = (5 + k) * 1000;
  }
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  const std::uint32_t plain = LeftCell(0, 8);
  EXPECT_EQ(plain & 0xFF, kGlyphSeparator);
  EXPECT_EQ(LeftCell(2, 8), plain);
  EXPECT_NE(LeftCell(1, 8), plain);
  EXPECT_EQ(LeftCell(1, 8) & 0xFF, kGlyphSeparator);
  BOOKMARK_Reset();
}

// ---- Status field --------------------------------------------------------------------------------

struct StatusCase {
  TraceListStatus status;
  int width;
  const char* text;  // the 9 columns of the field above the record column
};

TEST_F(ListDrawTest, StatusFieldTextsEndAtTheRecordColumn) {
  const StatusCase cases[] = {
      {TraceListStatus::Record, 60, "  record."},
      {TraceListStatus::CtsBusy, 60, "CTS BUSY "},
      {TraceListStatus::CtsBusy, 9, " CTS BUSY"},
      {TraceListStatus::Working, 60, " WORKING "},
      {TraceListStatus::Process, 60, " PROCESS "},
      {TraceListStatus::Tracking, 60, " TRACKING"},
      {TraceListStatus::NoAccess, 60, " NOACCESS"},
      {TraceListStatus::NoFile, 60, "no file ."},
      {TraceListStatus::NoSource, 60, "        ."},
      {TraceListStatus::Errors, 60, "  ERRORS "},
      {TraceListStatus::HardErrors, 60, "ARDERRORS"},
      {TraceListStatus::Perf, 60, "    perf "},
  };
  TestTrace trace(0, 9);
  for (const StatusCase& c : cases) {
    Open(trace.object, c.width, 4);
    TRACE_WriteListStatus(*window_, c.status);
    std::string text = StatusText();
    for (char& ch : text)
      if (static_cast<unsigned char>(ch) < 0x20) ch = '.';
    EXPECT_EQ(text, std::string(c.text).substr(0, 9)) << static_cast<int>(c.status) << " width " << c.width;
    WIN_Close(*window_);
  }
}

// ---- Function rows ---------------------------------------------------------------------------------

struct FunctionCase {
  int errorCode;
  int columns;  // body columns of the window
  const char* text;
  bool buttons;
};

TEST_F(ListDrawTest, FunctionRowsWithoutBlocksShowTheNestingErrors) {
  const FunctionCase cases[] = {
      {10, 60, "memory overflow", true},
      {11, 60, "memory overflow", true},
      {1, 60, "too many functions at -42", true},
      {2, 60, "overflow at -42", true},
      {3, 60, "underflow at -42", true},
      {5, 60, "error at -42", true},
      {0, 60, "", true},
      {10, 8, "memory o", false},
      {10, 9, "my ov", true},
  };
  TestTrace trace(0, 99);
  for (const FunctionCase& c : cases) {
    TraceWindowState& s = Open(trace.object, 9 + c.columns, 4);
    s.nestingMode = 2;
    s.nesting.errorCode = c.errorCode;
    s.nesting.errorRecord = -42;
    Table({Line(static_cast<std::uint16_t>(kLineKindFunction << 8), 5)});
    ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
    const std::vector<std::uint32_t> cells = BodyCells(*window_, 0);
    std::string text;
    bool buttons = false;
    for (int k = 0; k < c.columns; ++k) {
      const std::uint32_t tag = cells[static_cast<std::size_t>(k)] >> 24;
      if (tag == 7 || tag == 8) {
        buttons = true;
        continue;
      }
      text += static_cast<char>(cells[static_cast<std::size_t>(k)] & 0xFF);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.text) << c.errorCode << " in " << c.columns;
    EXPECT_EQ(buttons, c.buttons) << c.errorCode << " in " << c.columns;
    if (c.errorCode != 0) {
      EXPECT_EQ(cells[0] & 0xFC00, 0x4400u) << c.errorCode;
    }
    WIN_Close(*window_);
  }
}

// ---- Flow rows of a real program ------------------------------------------------------------------

// The -O2 program of the trace tests loaded, its code, and the references of
// the cross tools (the list reference, tests/trace_display/list_reference.h).
class ListProgramTest : public ListDrawTest {
 protected:
  void SetUp() override {
    ListDrawTest::SetUp();
    ASSERT_EQ(Run("Data.LOAD.Elf " + listref::ProgramFixtures() + "flow2.elf"), "") << Message();
    SPATH_SetTranslation("/work/h/f3/tests/trace_core/fixtures", listref::ProgramFixtures().c_str());
    code_ = listref::Code();
    ASSERT_GT(code_.size(), 0x300u);
    for (const auto& [address, i] : listref::Reference()) {
      listing_.push_back(i.dis);
      if (i.line != 0) sources_[address] = {i.file, i.line};
      if (!i.label.empty()) symbols_[address] = i.label;
    }
  }
  void TearDown() override {
    SPATH_ResetPath();
    ListDrawTest::TearDown();
  }
  const std::uint8_t* Code(std::uint32_t address) const { return code_.data() + (address - 0x10000000u); }
  TraceListLine Flow(std::uint16_t flags, std::uint32_t address) {
    TraceListLine l = Line(flags, 1, address);
    l.code = Code(address);
    return l;
  }
  // The source text of a line of a fixture file.
  static std::string SourceText(const std::string& file, int line) {
    std::ifstream in(listref::ProgramFixtures() + file);
    std::string text;
    for (int k = 0; k < line && std::getline(in, text); ++k) {
    }
    return text;
  }

  std::vector<std::uint8_t> code_;
  std::vector<nioslst::RefLine> listing_;
  std::map<std::uint32_t, std::pair<std::string, int>> sources_;
  std::map<std::uint32_t, std::string> symbols_;
};

TEST_F(ListProgramTest, InstructionRowsShowTheDisassemblyOfTheCrossTools) {
  TestTrace trace(0, 9);
  TraceWindowState& s = Open(trace.object, 100, 40);
  s.textColumn = 2;
  std::vector<TraceListLine> lines{Line(kLineRecord, 1)};
  std::vector<const nioslst::RefLine*> shown;
  for (const nioslst::RefLine& ref : listing_) {
    if (ref.address < 0x10000018u || ref.mnemonic.empty()) continue;
    lines.push_back(Flow(kLineInstruction, ref.address));
    shown.push_back(&ref);
    if (shown.size() == 30) break;
  }
  lines[3].flags |= kLineResync;
  Table(lines);
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const int row = static_cast<int>(k) + 1;
    const std::string body = Body(row);
    // The marker (0x13 after a resynchronisation, else 0x0A) two columns in.
    ASSERT_GE(body.size(), 6u);
    EXPECT_EQ(body.substr(0, 6), "    . ") << row;
    EXPECT_EQ(BodyCell(row, 4) & 0xFF, row == 3 ? 0x13u : 0x0Au) << row;
    EXPECT_EQ(nioslst::Compare(*shown[k], body.substr(6)), "") << std::hex << shown[k]->address << ": " << body;
    EXPECT_EQ(Left(row), "        .") << row;
  }
}

TEST_F(ListProgramTest, SourceAndLabelRowsFollowTheLineTableAndTheSymbols) {
  TestTrace trace(0, 9);
  Open(trace.object, 100, 70);
  // A label and a source row at the entry of every function of the program's
  // own source, then its first instruction.
  std::vector<TraceListLine> lines{Line(kLineRecord, 1)};
  std::vector<std::uint32_t> functions;
  for (const auto& [address, name] : symbols_) {
    const auto source = sources_.find(address);
    if (source == sources_.end() || source->second.first != "flow2.c") continue;
    lines.push_back(Flow(kLineLabel, address));
    lines.push_back(Flow(kLineSource, address));
    lines.push_back(Flow(kLineInstruction, address));
    functions.push_back(address);
  }
  ASSERT_GE(functions.size(), 4u);
  Table(lines);
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  // Each source entry shows the lines of the line records at its address,
  // one row each with its number in the record column; among them the line
  // addr2line gives, with its text.  The instruction follows.
  std::size_t next = 0;
  for (int row = 1; row < Rows() && next < functions.size(); ++row) {
    const std::string name = symbols_[functions[next]];
    if (Body(row) != "  ." + name + ":") continue;
    const auto& [file, line] = sources_[functions[next]];
    int last = row;
    bool found = false;
    for (; last + 1 < Rows() && Left(last + 1) != "        ."; ++last) {
      const std::string left = Left(last + 1);
      ASSERT_EQ(left.back(), '.') << name;
      const int shown = std::atoi(left.c_str());
      EXPECT_GT(shown, 0) << name;
      if (shown != line) continue;
      std::string text = SourceText(file, line);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      EXPECT_EQ(Body(last + 1), text.substr(0, static_cast<std::size_t>(Columns()))) << name;
      found = true;
    }
    EXPECT_TRUE(found) << name << " line " << line;
    if (last + 1 < Rows()) {
      EXPECT_EQ(Body(last + 1).substr(0, 4), "  . ") << name;
    }
    ++next;
  }
  EXPECT_EQ(next, functions.size());
}

// ---- Lists built from trace objects ----------------------------------------------------------------

TEST_F(ListDrawTest, AListOpenedWithoutStartEndsWithTheLastRecordOnTheBottomRow) {
  TestTrace trace(-50, 49);
  TraceWindowState& s = Open(trace.object, 60, 20);
  s.followLast = true;
  window_->redraw |= kRedrawFull;
  EXPECT_EQ(TRACE_ListDraw(*window_), 1);
  for (int r = 0; r < Rows(); ++r) EXPECT_EQ(Left(r), TRACE_FormatRecordNumber(49 - (Rows() - 1 - r), 8) + ".") << r;
  // Record 0 on the middle row: more records follow.
  s.anchor = 0;
  s.rowOffset = Rows() / 2;
  EXPECT_EQ(TRACE_ListDraw(*window_), 2);
  EXPECT_EQ(Left(Rows() - 1 - Rows() / 2), TRACE_FormatRecordNumber(0, 8) + ".");
  EXPECT_EQ(Left(0), TRACE_FormatRecordNumber(-(Rows() - 1 - Rows() / 2), 8) + ".");
  // Past the end the rows show that no record is there.
  s.anchor = TracePosition{49} << 16;
  s.rowOffset = 3;
  EXPECT_EQ(TRACE_ListDraw(*window_), 1);
  EXPECT_EQ(Left(Rows() - 4), TRACE_FormatRecordNumber(49, 8) + ".");
  EXPECT_EQ(Left(Rows() - 3), "+*******.");
}

TEST_F(ListDrawTest, AnEmptyTraceShowsOnlyTheRowsBeforeItsStart) {
  // A stable record range without records: the list stands at its last
  // record (-1), and every row above it lies before the first record (0).
  TestTrace trace(0, -1);
  TraceWindowState& s = Open(trace.object, 60, 8);
  s.followLast = true;
  window_->redraw |= kRedrawFull;
  ASSERT_GT(TRACE_ListDraw(*window_), 0);
  EXPECT_EQ(trace.reads, 0);
  for (int r = 0; r < Rows(); ++r) {
    EXPECT_EQ(Left(r), "-*******.") << r;
    EXPECT_EQ(LeftCell(r, window_->headerColumns - 1), 0xC410u) << r;
    // No record number, no item text.
    EXPECT_EQ(Body(r).find_first_not_of(' '), std::string::npos) << r;
    for (int c = 0; c < Columns(); ++c) EXPECT_EQ(BodyCell(r, c) & 0xFF, std::uint32_t{' '}) << r << "," << c;
  }
}

TEST_F(ListDrawTest, ATraceThatCannotBeReadLeavesNoRowsOfAnEarlierDraw) {
  TestTrace trace(-50, 49);
  TraceWindowState& s = Open(trace.object, 60, 20);
  s.followLast = true;
  window_->redraw |= kRedrawFull;
  ASSERT_EQ(TRACE_ListDraw(*window_), 1);
  ASSERT_EQ(Left(Rows() - 1), TRACE_FormatRecordNumber(49, 8) + ".");
  trace.stateAnswer = -1;  // e.g. the analyzer is armed again
  EXPECT_EQ(TRACE_ListDraw(*window_), -1);
  for (int r = 0; r < Rows(); ++r) {
    EXPECT_EQ(Left(r).find_first_not_of(' '), std::string::npos) << r;
    EXPECT_EQ(Body(r).find_first_not_of(' '), std::string::npos) << r;
  }
}

TEST_F(ListDrawTest, TrackingPutsTheTrackedRecordOnTheMiddleRowWithTheCursor) {
  struct Case {
    std::uint8_t kind;
    std::int32_t record;
    std::int64_t time;
    std::int32_t shown;  // the record on the middle row
  };
  const Case cases[] = {
      {1, 40, kTraceTimeUnset, 40},
      {2, TRACE_UNSET, 40 * 128, 40},
      {3, TRACE_UNSET, 40 * 128 + 1, 41},  // the first record at or after the time
      {6, 40, kTraceTimeUnset, 40},
  };
  for (const Case& c : cases) {
    TestTrace trace(0, 99);
    TraceWindowState& s = Open(trace.object, 60, 21);
    s.anchor = TracePosition{90} << 16;
    s.trackKind = c.kind;
    s.trackedRecord = c.record;
    s.trackTime = c.time;
    s.trackPosition = static_cast<TracePosition>(c.record) << 16;
    ASSERT_EQ(TRACE_ListDraw(*window_), 2) << int{c.kind};
    const int middle = Rows() - 1 - (Rows() - 1) / 2;
    EXPECT_EQ(Left(middle), TRACE_FormatRecordNumber(c.shown, 8) + ".") << int{c.kind};
    EXPECT_EQ(s.trackKind, 0);
    EXPECT_EQ(s.cursorRecord, c.shown) << int{c.kind};
    EXPECT_EQ(s.cursorRow, middle) << int{c.kind};
    WIN_Close(*window_);
  }
  // A trace without times has no record at a time to track.
  TestTrace trace(0, 99);
  trace.timeStep = 0;
  trace.object.hasTimestamps = 0;
  TraceWindowState& s = Open(trace.object, 60, 21);
  s.trackKind = 2;
  s.trackTime = 40 * 128;
  EXPECT_EQ(TRACE_ListDraw(*window_), -1);
}

TEST_F(ListDrawTest, KeepingTheCursorKeepsItsRecordOnItsRowWhenTheWindowGrows) {
  TestTrace trace(0, 99);
  TraceWindowState& s = Open(trace.object, 60, 10);
  s.anchor = TracePosition{50} << 16;
  ASSERT_EQ(TRACE_ListDraw(*window_), 2);
  ASSERT_EQ(Left(3), TRACE_FormatRecordNumber(44, 8) + ".");
  s.keepCursor = true;
  s.cursorAnchorRow = 3;
  s.cursorAnchorPosition = TracePosition{44} << 16;
  s.cursorAnchorOffset = 0;
  window_->geometry.height = 21;
  ASSERT_EQ(TRACE_ListDraw(*window_), 2);
  EXPECT_EQ(Left(3), TRACE_FormatRecordNumber(44, 8) + ".");
  EXPECT_EQ(Left(19), TRACE_FormatRecordNumber(60, 8) + ".");
  EXPECT_FALSE(s.keepCursor);
}

struct BarCase {
  std::int32_t first;
  std::int32_t last;
  int shift;  // records per scroll-bar unit: 2^shift
};

TEST_F(ListDrawTest, TheScrollBarCountsInUnitsOf65536RecordsBeyond30Bits) {
  const BarCase cases[] = {
      {0, 999, 0},
      {0, (1 << 30) - 1, 0},
      {0, 1 << 30, 16},
      {-(1 << 29), 1 << 30, 16},
      {0, 0x7FFFFF00, 16},
  };
  for (const BarCase& c : cases) {
    TestTrace trace(c.first, c.last);
    TraceWindowState& s = Open(trace.object, 60, 20);
    const std::int64_t span = static_cast<std::int64_t>(c.last) - c.first;
    for (const std::int64_t at : {span / 2, span / 8}) {
      const std::int32_t record = static_cast<std::int32_t>(c.first + at);
      s.anchor = static_cast<TracePosition>(record) << 16;
      s.rowOffset = 0;
      ASSERT_EQ(TRACE_ListDraw(*window_), 2) << c.last;
      EXPECT_EQ(s.scrollShift, c.shift) << c.last;
      // The bar's position leads back to the top record within one step
      // of the bar.
      const WindowScrollBar& bar = window_->vBar;
      const std::int64_t unit = std::int64_t{1} << (bar.shift + s.scrollShift);
      const std::int64_t shown = (static_cast<std::int64_t>(bar.position) << bar.shift) << s.scrollShift;
      EXPECT_LE(std::abs(shown - (s.topRecord - c.first)), 2 * unit) << c.last << " at " << at;
      const std::int64_t total = (static_cast<std::int64_t>(bar.total) << bar.shift) << s.scrollShift;
      EXPECT_LE(std::abs(total - span), 2 * unit) << c.last;
    }
    WIN_Close(*window_);
  }
}

TEST_F(ListDrawTest, APrintedListHasEveryRecordOnceInOrder) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  FILE_UpdateCurrentDir();
  for (const std::int32_t count : {0, 5, 97, 250}) {
    TestTrace trace(-count / 2, count - count / 2 - 1);
    TraceWindowState& s = Open(trace.object, 60, 16);
    // A print window: the first record on the top row.
    window_->kind = kWinKindPrint;
    s.anchor = static_cast<TracePosition>(trace.object.First()) << 16;
    s.rowOffset = 0;
    s.pendingScroll = Rows() - 1;
    s.printedRow = window_->geometry.scrollLine;
    PRT_WindowPrintAll(*window_);
    std::ifstream in(dir_ / "kvn.lst");
    // Nothing but the records: no rows of the limits or placeholders.
    std::vector<std::int32_t> records;
    for (std::string line; std::getline(in, line);) {
      const listrows::Row row = listrows::Parse(line, 9);
      EXPECT_NE(row.kind, listrows::Kind::Outside) << count << ": " << line;
      EXPECT_EQ(line.find("?????"), std::string::npos) << count << ": " << line;
      if (row.kind == listrows::Kind::Record) records.push_back(row.number);
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t n = trace.object.First(); n <= trace.object.Last(); ++n) expected.push_back(n);
    EXPECT_EQ(records, expected) << count;
    WIN_Close(*window_);
    std::remove((dir_ / "kvn.lst").c_str());
  }
  EXPECT_EQ(chdir(here), 0);
  FILE_UpdateCurrentDir();
}

// ---- Lists of the program's bus trace ----------------------------------------------------------------

// The bus trace of the -O2 program (a fetch per instruction, a data record
// per access) repeated to any length, its records made on demand.
struct RepeatedProgramTrace {
  flowref::ArrayTrace program;
  TraceObject object;
  explicit RepeatedProgramTrace(std::int32_t count) {
    flowref::BuildProgramTrace(program, SIZE_MAX, "flow2");
    ANA_InitObject(&object);
    object.own.first = 0;
    object.own.last = count - 1;
    object.recordCount = count;
    object.readFn = &Read;
    object.stateFn = &State;
    object.backEndPointers[0] = this;
  }
  static int State(TraceObject*, const void*) { return 0; }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto* self = static_cast<RepeatedProgramTrace*>(o->backEndPointers[0]);
    if (n < o->First() || n > o->Last()) return 0x55;
    const auto& records = self->program.records;
    *out = records[static_cast<std::size_t>(n) % records.size()];
    out->timestamp = static_cast<std::int64_t>(n) * 128;
    return 0;
  }
};

class ListProgramTraceTest : public ListProgramTest {
 protected:
  // The instruction a fetch record at the top of a stretch of the trace
  // shows, by address (objdump's text).
  const nioslst::RefLine* Reference(std::uint32_t address) const {
    for (const nioslst::RefLine& r : listing_)
      if (r.address == address) return &r;
    return nullptr;
  }
};

TEST_F(ListProgramTraceTest, RowsOfTheProgramsTraceFollowItsLines) {
  RepeatedProgramTrace trace(static_cast<std::int32_t>(2000));
  TraceWindowState& s = Open(trace.object, 120, 60);
  s.options = kListAsm | kListHll | kListSymbol;
  s.anchor = TracePosition{1000} << 16;
  s.rowOffset = 0;
  window_->redraw |= kRedrawFull;
  ASSERT_EQ(TRACE_ListDraw(*window_), 2);
  // Walk the drawn entries with their rows: every kind of row shows what
  // the cross tools say of its address.
  int row = s.topRow;
  int instructions = 0, records = 0, labels = 0, sources = 0;
  for (std::size_t e = static_cast<std::size_t>(s.firstLine); row < Rows() && s.lines[e].flags != 0; ++e) {
    const TraceListLine& l = s.lines[e];
    if (l.lines == 0) continue;
    int at = row;
    row += l.lines;
    if (at < 0) continue;
    if (l.flags == kLineRecord) {
      EXPECT_EQ(Left(at), TRACE_FormatRecordNumber(l.Record(), 8) + ".") << at;
      ++records;
      continue;
    }
    const std::uint32_t address = l.address.offset;
    if (l.flags & kLineLabel) {
      EXPECT_EQ(Body(at), "  ." + symbols_[address] + ":") << std::hex << address;
      ++at;
      ++labels;
    }
    if (l.flags & kLineSource) {
      const int last = row - 1 - ((l.flags & kLineInstruction) ? 1 : 0);
      const auto source = sources_.find(address);
      ASSERT_NE(source, sources_.end()) << std::hex << address;
      if (last < Rows()) {
        std::string text = SourceText(source->second.first, source->second.second);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        EXPECT_EQ(Body(last), text.substr(0, static_cast<std::size_t>(Columns()))) << std::hex << address;
      }
      ++sources;
    }
    if ((l.flags & kLineInstruction) && row - 1 < Rows()) {
      const nioslst::RefLine* ref = Reference(address);
      ASSERT_NE(ref, nullptr) << std::hex << address;
      const std::string body = Body(row - 1);
      ASSERT_GE(body.size(), 4u);
      EXPECT_EQ(nioslst::Compare(*ref, body.substr(4)), "") << std::hex << address << ": " << body;
      ++instructions;
    }
  }
  EXPECT_GT(instructions, 10);
  EXPECT_GT(records, 10);
  EXPECT_GT(sources, 0);
}

TEST_F(ListProgramTraceTest, APrintedProgramTraceHasEveryInstructionOnceInOrder) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  FILE_UpdateCurrentDir();
  for (const std::uint32_t options : {kListAsm, kListAsm | kListHll}) {
    SCOPED_TRACE(options);
    RepeatedProgramTrace trace(1200);
    TraceWindowState& s = Open(trace.object, 100, 16);
    s.options = options;
    window_->kind = kWinKindPrint;
    s.anchor = 0;
    PRT_WindowPrintAll(*window_);
    std::ifstream in(dir_ / "kvn.lst");
    std::vector<std::string> printed;
    std::vector<std::int32_t> records;
    std::string sources;  // the line numbers of the source rows, "13,14,"
    int blank = 0;
    for (std::string line; std::getline(in, line);) {
      const listrows::Row row = listrows::Parse(line, 9);
      EXPECT_NE(row.kind, listrows::Kind::Outside) << line;
      EXPECT_EQ(line.find("?????"), std::string::npos) << line;
      if (row.kind == listrows::Kind::Instruction) printed.push_back(row.text);
      if (row.kind == listrows::Kind::Record) records.push_back(row.number);
      if (row.kind == listrows::Kind::Source) sources += std::to_string(row.number) + ",";
      // Rows without anything stand only after the last record.
      if (row.kind == listrows::Kind::Other && listrows::Trim(line).empty() && records.size() < 1200) ++blank;
    }
    WIN_Close(*window_);
    std::remove((dir_ / "kvn.lst").c_str());
    EXPECT_EQ(blank, 0);
    // The records once each, in order; the instructions as the trace
    // fetched them.
    ASSERT_EQ(records.size(), 1200u);
    for (std::size_t n = 0; n < records.size(); ++n) ASSERT_EQ(records[n], static_cast<std::int32_t>(n));
    std::vector<std::uint32_t> fetched;
    for (std::size_t n = 0; n < 1200; ++n) {
      const TraceRecord& r = trace.program.records[n];
      if (r.flags == 0x2) fetched.push_back(r.address);
    }
    ASSERT_EQ(printed.size(), fetched.size());
    for (std::size_t k = 0; k < printed.size(); ++k) {
      const nioslst::RefLine* ref = Reference(fetched[k]);
      ASSERT_NE(ref, nullptr) << std::hex << fetched[k];
      ASSERT_EQ(listrows::CompareInstruction(*ref, printed[k]), "")
          << k << " " << std::hex << fetched[k] << ": " << printed[k];
    }
    // With the source: classify's entry shows its lines 13 to 17, a row each.
    if (options & kListHll) {
      EXPECT_NE(sources.find(",13,14,15,16,17,"), std::string::npos) << sources.substr(0, 200);
    } else {
      EXPECT_EQ(sources, "");
    }
  }
  EXPECT_EQ(chdir(here), 0);
  FILE_UpdateCurrentDir();
}

// A slow item column: each record row costs 20 ms.
void SlowItem(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  FakeClock::AdvanceMs(20);
  WIN_PutString("slow");
}

int g_passes = 0;
std::vector<int> g_results;
std::vector<std::uint64_t> g_passTimes;
int CountingDraw(WindowRecord& window) {
  ++g_passes;
  const std::uint64_t start = FakeClock::NowUs();
  const int result = TRACE_ListDraw(window);
  g_results.push_back(result);
  g_passTimes.push_back(FakeClock::NowUs() - start);
  return result;
}

// The More button of a list of the program's trace shows source lines in
// place of the instructions (after hiding dummy and fetch cycles); Less
// brings the instructions back under their lines.
TEST_F(ListProgramTraceTest, MoreShowsSourceLinesInPlaceOfInstructionsAndLessBringsThemBack) {
  RepeatedProgramTrace trace(static_cast<std::int32_t>(2000));
  TraceWindowState& s = Open(trace.object, 120, 60);
  // Source lines alone take many records per row.
  s.lineCapacity = s.recordCapacity = s.slotCapacity = 8000;
  s.byteCapacity = 65536;
  s.lines.resize(8001);
  s.records.resize(8002);
  s.slots.resize(8002);
  for (auto* bytes : {&s.codeBytes, &s.readBytes, &s.writeBytes}) bytes->resize(65536);
  s.options = kListAsm;
  s.anchor = TracePosition{1000} << 16;
  s.rowOffset = 0;
  struct Shown {
    int instructions = 0;
    int sources = 0;
  };
  // Draws the list and counts the rows that show an instruction's
  // disassembly and those that show its source line's text.
  const auto draw = [&] {
    window_->redraw |= kRedrawFull;
    EXPECT_EQ(TRACE_ListDraw(*window_), 2);
    Shown shown;
    int row = s.topRow;
    for (std::size_t e = static_cast<std::size_t>(s.firstLine); row < Rows() && s.lines[e].flags != 0; ++e) {
      const TraceListLine& l = s.lines[e];
      const int at = row;
      row += l.lines;
      if (l.lines == 0 || at < 0 || row - 1 >= Rows()) continue;
      const std::uint32_t address = l.address.offset;
      if (l.flags & kLineInstruction) {
        const nioslst::RefLine* ref = Reference(address);
        const std::string body = Body(row - 1);
        if (ref && body.size() > 4 && nioslst::Compare(*ref, body.substr(4)).empty()) ++shown.instructions;
      }
      if (l.flags & kLineSource) {
        const auto source = sources_.find(address);
        if (source == sources_.end()) continue;
        std::string text = SourceText(source->second.first, source->second.second);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        const int last = row - 1 - ((l.flags & kLineInstruction) ? 1 : 0);
        if (!text.empty() && Body(last) == text.substr(0, static_cast<std::size_t>(Columns()))) ++shown.sources;
      }
    }
    return shown;
  };
  const Shown before = draw();
  EXPECT_GT(before.instructions, 10);
  EXPECT_EQ(before.sources, 0);
  for (int press = 0; press < 3; ++press) EXPECT_EQ(TRACE_BtnMoreLess(0), 1);
  const Shown more = draw();
  EXPECT_EQ(more.instructions, 0);
  EXPECT_GT(more.sources, 0);
  EXPECT_EQ(TRACE_BtnMoreLess(1), 1);
  const Shown less = draw();
  EXPECT_GT(less.instructions, 10);
  EXPECT_GT(less.sources, 0);
}

TEST_F(ListProgramTraceTest, LongPassesGoOnInSlicesUntilTheRowsAreComplete) {
  RepeatedProgramTrace trace(1000000);
  TraceWindowState& s = Open(trace.object, 120, 60);
  ListItem slow;
  slow.flags = kItemDefaultDisplay;
  slow.width = 6;
  slow.display = &SlowItem;
  std::memcpy(slow.name, "slow", 4);
  s.items = {slow, ListItem{}};
  s.columns = {static_cast<std::int32_t>(0x80000000u), 7, -1};
  s.textColumn = 8;
  s.options = kListAsm;
  s.anchor = TracePosition{500000} << 16;
  s.rowOffset = 0;
  window_->draw = &CountingDraw;
  window_->redraw |= kRedrawFull;
  // The window system's passes, as the main loop runs them while a window
  // is incomplete, until the list's draw handler finished a pass.
  window_->update = &WIN_StubNothing;
  const auto drawUntilComplete = [&](int limit) {
    for (int k = 0; k < limit; ++k) {
      WIN_SetDrawIncomplete(false);
      WIN_DrawPass();
      if (!g_results.empty() && g_results.back() != 4) return true;
      if (!WIN_DrawIncomplete()) return false;  // nobody would call it again
    }
    return false;
  };
  g_passes = 0;
  g_results.clear();
  g_passTimes.clear();
  // Two passes, then the user scrolls in between.
  ASSERT_FALSE(drawUntilComplete(2));
  ASSERT_EQ(g_passes, 2);
  std::int32_t doneColumns = 0, doneRows = 0;
  ASSERT_EQ(TRACE_ListScroll(*window_, 0, -7, &doneColumns, &doneRows, -1), 2);
  ASSERT_TRUE(drawUntilComplete(100));
  ASSERT_GT(g_passes, 4);
  // A finished window is not drawn again.
  const int finished = g_passes;
  WIN_DrawPass();
  EXPECT_EQ(g_passes, finished);
  for (std::size_t k = 0; k + 1 < g_results.size(); ++k) EXPECT_EQ(g_results[k], 4) << k;
  EXPECT_EQ(g_results.back(), 2);
  // Each pass stops after the row that ran out of the budget.
  for (std::uint64_t t : g_passTimes) EXPECT_LE(t, 120000u);
  std::vector<std::string> sliced;
  for (int r = 0; r < Rows(); ++r) sliced.push_back(Left(r) + "|" + Body(r));

  // The same list in one pass.
  s.items[0].display = nullptr;
  s.drawn = false;
  window_->draw = &TRACE_ListDraw;
  ASSERT_EQ(TRACE_ListDraw(*window_), 2);
  int slowRows = 0;
  for (int r = 0; r < Rows(); ++r) {
    std::string whole = Left(r) + "|" + Body(r);
    if (sliced[static_cast<std::size_t>(r)].find("slow") != std::string::npos) {
      ++slowRows;
      continue;  // the record rows differ by the item alone
    }
    EXPECT_EQ(sliced[static_cast<std::size_t>(r)], whole) << r;
  }
  EXPECT_GT(slowRows, 5);
}

// ---- Options of instruction rows -------------------------------------------------------------------

struct InstructionCase {
  std::uint32_t options;
  std::uint16_t flags;  // line flags besides kLineInstruction
  const char* before;   // text between the marker and the disassembly
  const char* after;    // text after it
};

TEST_F(ListProgramTest, InstructionRowOptions) {
  const InstructionCase cases[] = {
      {0, 0, "", ""},
      {kListExec, 0, "        ", ""},
      {kListExec, kLineNotExecuted, "notexec ", ""},
      {kListExec, kLineExecUnknown, "???exec ", " ???"},
      {kListCode, 0, "2004117A ", ""},
      {kListLabel, 0, "rotate:   ", ""},
      {kListCode | kListLabel | kListExec, 0, "2004117A rotate:           ", ""},
      {kListDiag, 0, "", " -->"},
  };
  TestTrace trace(0, 9);
  std::string plain;
  for (const InstructionCase& c : cases) {
    TraceWindowState& s = Open(trace.object, 100, 4);
    s.options = c.options;
    s.codeWidth = 9;
    s.labelWidth = 10;
    TraceListLine l = Flow(static_cast<std::uint16_t>(kLineInstruction | c.flags), 0x10000018);
    Table({l});
    ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
    const std::string body = Body(0);
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(body.substr(0, 4), "  . ") << std::hex << c.options;
    if (plain.empty()) plain = body.substr(4);
    EXPECT_EQ(body.substr(4), c.before + plain + c.after) << std::hex << c.options << " " << c.flags;
    // Code bytes in their own colour, not-executed code in the label's.
    if (c.options == kListCode) {
      EXPECT_EQ(BodyCell(0, 4) & 0xFF00, 0x1800u);
    }
    if (c.flags == kLineNotExecuted) {
      EXPECT_NE(BodyCell(0, 12) & 0xFF00, BodyCell(0, 0) & 0xFF00);
    }
    WIN_Close(*window_);
  }
  EXPECT_EQ(nioslst::Compare(listing_[6], plain), "") << plain;  // roli r2,r4,5
}

// ---- Header and item columns --------------------------------------------------------------------------

TEST_F(ListDrawTest, TheHeaderNamesTheItemsAndPlacesTheFlowText) {
  TestTrace trace(0, 99);
  struct Case {
    std::uint32_t options;
    const char* header;  // the header line, separators as "|"
    int textColumn;
  };
  const Case cases[] = {
      {0, "|address |flow", 10},
      {kListCondense2, "|        |", 0},
  };
  for (const Case& c : cases) {
    TraceWindowState& s = Open(trace.object, 60, 10);
    s.items = {Item("Address\x01" "address", 8, &ShowAddress),
               Item("Asm\x01" "flow", 20, nullptr, ItemColumn::kListOption, 1), ListItem{}};
    s.columns = {static_cast<std::int32_t>(0x80000000u), 9, 21, -1};
    s.options = c.options;
    s.followLast = true;
    window_->redraw |= kRedrawFull;
    // (Lists that hide their record columns may find no record line to
    // anchor: the header is written first all the same.)
    const int result = TRACE_ListDraw(*window_);
    const std::uint32_t* header = window_->Body() - window_->headerLines * window_->bufferWidth;
    std::string text;
    for (int k = 0; k < 40; ++k)
      text += (header[k] & 0xFF) == kGlyphSeparator ? '|' : static_cast<char>(header[k] & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.header) << c.options;
    EXPECT_EQ(header[0] & 0xFFFF00, 0xCC00u);
    EXPECT_EQ(s.textColumn, c.textColumn) << c.options;
    // The record rows: the item at its column after the separator.
    if (c.options == 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Body(Rows() - 1).substr(0, 9), " 0000118C");  // record 99 at 0x1000 + 4 * 99
      // Scrolled sideways past the flow-text column, the flow text keeps it.
      window_->geometry.scrollColumn = 40;
      ASSERT_EQ(TRACE_ListDraw(*window_), 1);
      EXPECT_EQ(s.textColumn, c.textColumn);
      window_->geometry.scrollColumn = 0;
    }
    WIN_Close(*window_);
  }
}

TEST_F(ListDrawTest, TheRefRecordsRowSeparatesItsItems) {
  TestTrace trace(0, 99);
  TraceWindowState& s = Open(trace.object, 60, 10);
  s.items = {Item("A", 8, &ShowAddress), Item("B", 8, &ShowAddress), Item("C", 8, &ShowAddress), ListItem{}};
  s.columns = {static_cast<std::int32_t>(0x80000000u), 9, 9, 9, -1};
  trace.object.own.ref = 97;
  s.followLast = true;
  ASSERT_EQ(TRACE_ListDraw(*window_), 1);
  const int refRow = Rows() - 3;
  ASSERT_EQ(Left(refRow), TRACE_FormatRecordNumber(97, 8) + ".");
  for (int column : {9, 18}) {
    EXPECT_EQ(BodyCell(refRow, column), 0x7E05u) << column;
    EXPECT_NE(BodyCell(refRow + 1, column), 0x7E05u) << column;
  }
  EXPECT_NE(BodyCell(refRow, 0), 0x7E05u);
  EXPECT_EQ(Body(refRow + 1), " 00001188 00001188 00001188");
}

// ---- Lists opened by command -------------------------------------------------------------------------

// The simulator's ART trace of 30 steps (records -30 to -1) and list
// windows opened on it by the commands.
class ListCommandTest : public ListDrawTest {
 protected:
  void SetUp() override {
    ListDrawTest::SetUp();
    listtest::StartArtTrace(30, [](std::uint32_t i) { return 0x10000000u + 4 * (i % 8); });
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    window_ = nullptr;
    ListDrawTest::TearDown();
  }
  // Opens a list by command and draws it to the end of its work.
  int OpenAndDraw(const std::string& line) {
    const int before = WIN_Count();
    EXPECT_EQ(Run(line), "") << line;
    if (WIN_Count() != before + 1) return 0;
    window_ = WIN_At(0);
    int result = 4;
    for (int passes = 0; result == 4 && passes < 100; ++passes) {
      WIN_SetCurrent(window_);
      result = TRACE_ListDraw(*window_);
    }
    return result;
  }
};

TEST_F(ListCommandTest, ListsOpenedByCommandShowTheirLastRecordsAndTheStatusField) {
  struct Case {
    const char* line;
  };
  const Case cases[] = {{"Trace.List"}, {"ART.List"}, {"ART.L"}, {"Trace.ListNesting"}, {"ART.LN"}};
  for (const Case& c : cases) {
    ASSERT_EQ(OpenAndDraw(c.line), 1) << c.line;
    // The last record on the last row; the status field titles the column.
    const int width = window_->headerColumns - 1;
    EXPECT_EQ(Left(Rows() - 1).substr(0, static_cast<std::size_t>(width)), TRACE_FormatRecordNumber(-1, width))
        << c.line;
    const std::string status = StatusText();
    EXPECT_NE(status.find("record"), std::string::npos) << c.line << ": '" << status << "'";
    WIN_Close(*window_);
  }
  // A list whose line source has no lines yet (the context tracking's)
  // ends its pass: the window shows the object's state instead of asking
  // again and again.
  window_ = listtest::OpenListOfKind(TraceListKind::Cts);
  ASSERT_NE(window_, nullptr);
  int result = 4;
  for (int passes = 0; result == 4 && passes < 100; ++passes) {
    WIN_SetCurrent(window_);
    result = TRACE_ListDraw(*window_);
  }
  EXPECT_EQ(result, -1);
}

}  // namespace
