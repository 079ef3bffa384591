// The Data.View window: one element per line in the format of the "%"
// prefix, range ends, scrolling through memory, the double click's D.S
// template, the coverage and CTS marks columns (those of Data.dump), the
// command's errors, and the "View Detailed" entry of the Var windows' memory
// menu that opens it.
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emuvalue.h"
#include "tests/views/views_fixture.h"
#include "trace/cts/ctsmodel.h"
#include "trace/stat/coverage.h"
#include "views/dataview.h"
#include "views/varsel.h"
#include "window/win.h"
#include "window/scrint.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

class DataViewTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    std::vector<std::uint8_t> bytes(0x40);
    std::iota(bytes.begin(), bytes.end(), 0);
    bytes[0x3F] = 0xFF;
    bytes[0x30] = 'A';
    Poke(AddressValue{0x100, kVm}, bytes);
  }
  WindowRecord* Open(const std::string& command) {
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    if (!w || w->draw != &DATA_DrawViewWindow) throw std::runtime_error("no view window: " + command);
    DrawAll();
    return w;
  }
  // The fields of a line: the address after the marks column and its
  // blank, the bytes, the value.
  static std::string Field(WindowRecord& w, int line, std::size_t at, std::size_t width) {
    const std::string l = BodyLine(w, line);
    return l.size() > at ? CleanRow(l.substr(at, width)) : std::string();
  }
  static std::string Address(WindowRecord& w, int line) { return Field(w, line, 12, 11); }
  static std::string Bytes(WindowRecord& w, int line) { return Field(w, line, 24, 13); }
  static std::string Value(WindowRecord& w, int line) { return Field(w, line, 37, 17); }
};

TEST_F(DataViewTest, ElementsInTheFormatOfThePrefix) {
  struct Case {
    const char* command;
    int line;
    const char* address;
    const char* bytes;
    const char* value;
  };
  const Case cases[] = {
      {"Data.View %Long.LE VM:0x100", 0, "VM:00000100", " 00 01 02 03", "0x3020100"},
      {"Data.View %Long.LE VM:0x100", 1, "VM:00000104", " 04 05 06 07", "0x7060504"},
      {"Data.View %Long.BE VM:0x100", 0, "VM:00000100", " 00 01 02 03", "0x10203"},
      {"Data.View %Word.LE VM:0x100", 1, "VM:00000102", " 02 03", "0x302"},
      {"Data.View %Decimal.Byte VM:0x13F", 0, "VM:0000013F", " FF", "-1"},
      {"Data.View %DecimalU.Byte VM:0x13F", 0, "VM:0000013F", " FF", "255"},
      {"Data.View %Decimal.Word.BE VM:0x13E", 0, "VM:0000013E", " 3E FF", "16127"},
      {"Data.View %BINary.Byte VM:0x103", 0, "VM:00000103", " 03", "00000011"},
      {"Data.View %Octal.Byte VM:0x108", 0, "VM:00000108", " 08", "10"},
      // Wider elements are cut (the cut mark follows, see below).
      {"Data.View %Hex.Quad.BE VM:0x100", 0, "VM:00000100", " 00 01 02 03", "0x1020304050607"},
      {"Data.View %DUMP VM:0x101", 0, "VM:00000101", " 01", ""},
      // Without a format: bytes as ASCII.
      {"Data.View VM:0x130", 0, "VM:00000130", " 41", "'A'"},
      {"Data.View VM:0x130", 1, "VM:00000131", " 31", "'1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command);
    EXPECT_EQ(Address(*w, c.line), c.address) << BodyLine(*w, c.line);
    EXPECT_EQ(Bytes(*w, c.line), c.bytes) << BodyLine(*w, c.line);
    EXPECT_EQ(Value(*w, c.line), c.value) << BodyLine(*w, c.line);
  }
  WindowRecord* w = Open("Data.View %Quad VM:0x100");
  EXPECT_EQ(BodyCells(*w, 0)[36] & 0xFF, 0x1Du);
  EXPECT_EQ(BodyCells(*w, 0)[72] & 0xFF, 0x20u) << std::hex << BodyCells(*w, 0)[72];
}

// A value wider than the value column's 17 cells (a long in binary, 32
// digits): the column takes it whole and the symbol column moves behind it;
// where the window ends before, the value ends at the window's last cell
// with the cut mark.
TEST_F(DataViewTest, TheValueColumnTakesTheWidestValueOrEndsWithTheCutMarkAtTheWindowsEdge) {
  const std::string bits = "00000011000000100000000100000000";  // the long at 0x100, little-endian
  constexpr int kValue = 37;
  struct Case {
    const char* position;
    bool whole;
  };
  const Case cases[] = {{"WinPOS 0. 0. 120. 10.", true}, {"WinPOS 0. 0. 60. 10.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_TRUE(Run(c.position)) << Key();
    WindowRecord* w = Open("Data.View %BINary.Long.LE VM:0x100");
    const std::string line = BodyLine(*w, 0);
    const std::string header = HeaderLine(*w);
    const int edge = w->geometry.width - w->geometry.shownLeft;
    if (c.whole) {
      ASSERT_GE(line.size(), kValue + bits.size()) << line;
      EXPECT_EQ(line.substr(kValue, bits.size()), bits) << line;
      EXPECT_EQ(header.find("symbol"), kValue + bits.size() + 1) << header;
    } else {
      ASSERT_GT(edge, kValue + 2);
      ASSERT_LT(edge, kValue + static_cast<int>(bits.size()));
      const std::vector<std::uint32_t> cells = BodyCells(*w, 0);
      const int cut = edge - 1;
      EXPECT_EQ(line.substr(kValue, static_cast<std::size_t>(cut - kValue)), bits.substr(0, cut - kValue)) << line;
      EXPECT_EQ(cells[static_cast<std::size_t>(cut)] & 0xFF, 0x1Du) << line;
      // The symbol column lies behind the edge, where the window scrolls to.
      EXPECT_EQ(header.find("symbol"), std::string::npos) << header;
      EXPECT_GT(w->contentWidth, edge);
    }
  }
}

TEST_F(DataViewTest, ARangeEndsTheElementsAndTheHeaderNamesTheColumns) {
  WindowRecord* w = Open("Data.View %Long VM:0x100--0x107");
  EXPECT_EQ(Address(*w, 0), "VM:00000100");
  EXPECT_EQ(Address(*w, 1), "VM:00000104");
  EXPECT_EQ(CleanRow(BodyLine(*w, 2)), "");
  const std::string header = HeaderLine(*w);
  for (const char* title : {"address", "data", "value", "symbol"})
    EXPECT_NE(header.find(title), std::string::npos) << header;
}

TEST_F(DataViewTest, ScrollingMovesByElementsAndStopsAtTheLowestAddress) {
  WindowRecord* w = Open("Data.View %Long VM:0x8");
  struct Step {
    int lines;
    const char* first;
  };
  const Step steps[] = {{3, "VM:00000014"}, {-1, "VM:00000010"}, {-10, "VM:00000000"}, {1, "VM:00000004"}};
  for (const Step& s : steps) {
    WIN_ScrollRequest().lineStep = s.lines;
    ASSERT_EQ(w->scroll(*w), 1);
    DrawAll();
    EXPECT_EQ(Address(*w, 0), s.first) << s.lines;
  }
}

TEST_F(DataViewTest, DoubleClickOffersTheSetCommandOfTheElement) {
  struct Case {
    const char* command;
    const char* typed;  // what the command line holds after "D.S "
  };
  const Case cases[] = {
      {"Data.View %Long.LE VM:0x100", "VM:0x104 %LE %L "},
      {"Data.View %Word.BE VM:0x100", "VM:0x102 %BE %W "},
      {"Data.View %Decimal.Long VM:0x100", "VM:0x104 %L "},
      {"Data.View VM:0x100", "VM:0x101 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command);
    WIN_Pointer().contentLine = w->geometry.scrollLine + 1;
    ASSERT_EQ(w->elementCommand(*w, 4), 1);
    EXPECT_EQ(CBF_PromptText(), "B::D.S ");
    EXPECT_EQ(CBF_TypedText(), c.typed);
  }
}

TEST_F(DataViewTest, PointerEventsActOnTheLineUnderThePointer) {
  WindowRecord* w = Open("Data.View %Word.LE VM:0x100");
  struct Case {
    int code;  // the window event
    int line;
    std::uint32_t selected;  // the address selected afterwards
  };
  // A press, a context menu with and without the input focus: each for the
  // line under the pointer, not the one selected before.
  const Case cases[] = {{2, 1, 0x102}, {1, 3, 0x106}, {114, 2, 0x104}, {2, 0, 0x100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WIN_Pointer().contentLine = w->geometry.scrollLine + c.line;
    ASSERT_EQ(w->elementCommand(*w, c.code), 1);
    EXPECT_EQ(EMU_Selection().address.offset, c.selected);
  }
  // The release shows the element's value as the pointer's text.
  WIN_Pointer().contentLine = w->geometry.scrollLine + 1;
  ASSERT_EQ(w->elementCommand(*w, 3), 1);
  EXPECT_EQ(SCR_ClientState().tooltip.text, "0x302 (770.)");
  // The status line names the selected element's address.
  ASSERT_EQ(w->elementCommand(*w, 2), 1);
  WIN_SetInputFocus(*w);
  ASSERT_NE(w->statusPainter, nullptr);
  char text[128] = {};
  WIN_OutputToBuffer(text, sizeof text - 1);
  w->statusPainter();
  WIN_ResetOutput();
  EXPECT_NE(std::string(text).find("VM:00000102"), std::string::npos) << text;
  // Below the last element nothing is selected.
  WIN_Pointer().contentLine = w->geometry.scrollLine + 200;
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
}

// The options COVerage and CTS: the marks column of each element line is
// the one Data.dump shows with the same option for the same bytes (a dump
// of one element per line), under the dump's title: the coverage flags of
// the program's table, and the access text of the context tracking's model.
TEST_F(DataViewTest, CoverageAndCtsMarkEachElementAsTheDumpDoes) {
  Poke(AddressValue{0x3000, kData}, std::vector<std::uint8_t>(0x40, 0x5A));
  // Coverage: an executed instruction, one never executed, a conditional
  // branch never seen taken, one seen taken only, a read and a written
  // data word, and a word half executed.
  const std::uint8_t executed = kCovExecuted, first = kCovExecuted | kCovFirstByte;
  const std::uint8_t branch = kCovExecuted | kCovCondBranch;
  const std::vector<std::uint8_t> coverage = {
      first, executed, executed, executed,
      0, 0, 0, 0,
      first | kCovCondBranch | kCovNotYetTaken, branch | kCovNotYetTaken, branch | kCovNotYetTaken, branch | kCovNotYetTaken,
      first | kCovCondBranch | kCovNotYetNotTaken, branch | kCovNotYetNotTaken, branch | kCovNotYetNotTaken,
      branch | kCovNotYetNotTaken,
      kCovRead, kCovRead, kCovRead, kCovRead,
      kCovWritten, kCovWritten, kCovWritten, kCovWritten,
      first, executed, 0, 0,
  };
  for (std::size_t i = 0; i < coverage.size(); ++i)
    COV_GetPage(0x3000 + static_cast<std::uint32_t>(i), kProgram)->flags[(0x3000 + i) % kCovPageBytes] = coverage[i];
  // The context tracking's model: read, read and written, partly read and
  // partly written, no access allowed, nothing known.
  CTS_ClearCurrentContext();
  const auto states = [](std::uint32_t from, std::uint32_t count, CtsByteState state) {
    for (std::uint32_t a = from; a < from + count; ++a) CTS_GetPage(a, a, true)->state[a % kCtsPageBytes] = state;
  };
  states(0x3000, 4, kCtsRead);
  states(0x3004, 4, kCtsRead | kCtsWritten);
  states(0x3008, 2, kCtsRead);
  states(0x300A, 2, kCtsWritten);
  states(0x300C, 4, kCtsNoRead | kCtsNoWrite);

  struct Case {
    const char* view;
    const char* dump;  // the same bytes, one element per line
    const char* title;
    std::vector<const char*> marks;  // of the lines from the top
  };
  const Case cases[] = {
      {"Data.View %Long P:0x3000 /COVerage", "Data.dump P:0x3000 /Long /WIDTH 1. /COVerage", "  coverage",
       {"        ok", "     never", " not taken", "     taken", "      read", "     write", "   partial", "     never"}},
      // Bytes (as ASCII, the address taken as data): each byte on its own.
      {"Data.View P:0x3002 /COV", "Data.dump P:0x3002 /Byte /WIDTH 1. /COV", "  coverage",
       {"        ok", "        ok", "     never", "     never"}},
      {"Data.View %Word D:0x3002--0x3007 /COV", "Data.dump D:0x3002--0x3007 /Word /WIDTH 1. /COV", "  coverage",
       {"        ok", "     never", "     never"}},
      {"Data.View %Long D:0x3018 /COV", "Data.dump D:0x3018 /Byte /WIDTH 4. /COV", "  coverage",
       {"   partial", "     never"}},
      {"Data.View %Long D:0x3000 /CTS", "Data.dump D:0x3000 /Long /WIDTH 1. /CTS", "    access",
       {"      read", " readwrite", " p-rd p-wr", "  noaccess", "     never"}},
      {"Data.View D:0x3008 /CTS", "Data.dump D:0x3008 /Byte /WIDTH 1. /CTS", "    access",
       {"      read", "      read", "     write", "     write", "  noaccess"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    WindowRecord* view = Open(c.view);
    std::vector<std::string> shown;
    for (std::size_t line = 0; line < c.marks.size(); ++line) shown.push_back(BodyLine(*view, static_cast<int>(line)));
    EXPECT_EQ(HeaderLine(*view).substr(0, 18), std::string(c.title) + " address");
    ASSERT_TRUE(Run(c.dump)) << c.dump << ": " << Key();
    WindowRecord* dump = Top();
    ASSERT_NE(dump, nullptr);
    DrawAll();
    for (std::size_t line = 0; line < c.marks.size(); ++line) {
      SCOPED_TRACE(line);
      ASSERT_GE(shown[line].size(), 24u) << shown[line];
      EXPECT_EQ(shown[line].substr(0, 10), c.marks[line]) << shown[line];
      EXPECT_EQ(LeftLine(*dump, static_cast<int>(line)).substr(0, 10), c.marks[line]);
      // The element's address follows the marks column, on the line of the
      // dump that starts at it.
      const std::string address = CleanRow(LeftLine(*dump, static_cast<int>(line)));
      ASSERT_GE(address.size(), 8u);
      EXPECT_EQ(shown[line].substr(15, 8), address.substr(address.size() - 8));
    }
  }
  COV_Release();
  CTS_ClearCurrentContext();
}

TEST_F(DataViewTest, CommandErrors) {
  struct Case {
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"Data.View VM:0x100--0x10F /Track", "#cbf_optconf"},
      {"Data.View %NoSuchFormat VM:0x100", "##cbf_invcomm"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Run(c.command)) << c.command;
    EXPECT_EQ(Key(), c.key) << c.command;
  }
}

// The entries of a menu table and its cascades, by label.
const CommandEntry* MenuRow(const CommandEntry* table, const std::string& label) {
  for (const CommandEntry* r = table; r && r->flags != 0; ++r) {
    if (r->label && label == r->label) return r;
    if (CBF_Kind(*r) == kPopupSub)
      if (const CommandEntry* found = MenuRow(reinterpret_cast<const CommandEntry*>(r->value), label)) return found;
  }
  return nullptr;
}

TEST_F(DataViewTest, ViewDetailedOfTheSymbolMenuOpensTheViewAtTheSelectedAddress) {
  EMU_SelectAddress(AddressValue{0x104, kVm}, -1);
  const CommandEntry* row = MenuRow(VAR_SymbolMenu, "[:view]&View Detailed");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->handler, nullptr);
  row->handler(row->value);
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->draw, &DATA_DrawViewWindow) << Key();
  DrawAll();
  EXPECT_EQ(Address(*w, 0), "VM:00000104");
  EXPECT_EQ(Bytes(*w, 0), " 04");
}

}  // namespace
