// The bus dump window (BUS) as drawn into its cells: a bus whose byte at
// every offset is the offset's low byte stands in the F family's read slot.
// Covered: the address column aligned to whole lines, units in hex in both
// byte orders with the access width of the unit, the character column, the
// column labels, the EE window's 16 rows, scrolling that stops at offset 0
// and the BUSSET line a double click prepares.
#include <gtest/gtest.h>

#include <string>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emubus.h"
#include "emu/emucmd.h"
#include "tests/views/views_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

const CommandEntry kRows[] = {
    {kCmdCommand, "BUS", nullptr, "BUS", 0, &BUS_CmdBus, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int g_readWidth = 0;
int OffsetBytes(std::uint32_t offset, int, std::uint8_t* buffer, std::uint32_t length, int width) {
  g_readWidth = width;
  for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(offset + i);
  return 1;
}
int OffsetBytesEe(std::uint32_t offset, std::uint8_t* buffer, std::uint32_t length) {
  return OffsetBytes(offset, 0, buffer, length, 1);
}

class BusWindowTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    EMU_RegisterRootRows(kRows);
    EMU_BusAccess().readF = &OffsetBytes;
    EMU_BusAccess().readEE = &OffsetBytesEe;
  }
  WindowRecord& Open(const std::string& line) {
    EXPECT_TRUE(Run(line)) << line << ": " << Key();
    DrawAll();
    return *Top();
  }
};

TEST_F(BusWindowTest, LinesShowUnitsInTheChosenOrderAndTheCharacters) {
  struct Case {
    const char* command;
    const char* address;
    const char* firstLine;
    int width;
  };
  for (const Case& c : {
           Case{"BUS FD:0x147", "FD:000000140", "40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f  @ABCDEFGHIJKLMNO", 1},
           Case{"BUS FD:0x140 /Word /WIDTH 4", "FD:000000140", "4140 4342 4544 4746  @ABCDEFG", 2},
           Case{"BUS FD:0x140 /Word /BE /WIDTH 4", "FD:000000140", "4041 4243 4445 4647  @ABCDEFG", 2},
           Case{"BUS FD:0x140 /Long /WIDTH 2 /Noascii", "FD:000000140", "43424140 47464544", 4},
       }) {
    SCOPED_TRACE(c.command);
    WindowRecord& w = Open(c.command);
    EXPECT_EQ(LeftLine(w, 0), c.address);
    EXPECT_EQ(BodyLine(w, 0), c.firstLine);
    EXPECT_EQ(g_readWidth, c.width);
    WIN_Close(w);
  }
  WindowRecord& w = Open("BUS FD:0x140 /WIDTH 4");
  EXPECT_EQ(LeftLine(w, 1), "FD:000000144");
  EXPECT_EQ(BodyLine(w, 1), "44 45 46 47  DEFG");
  EXPECT_EQ(HeaderLine(w).substr(0, 18), " 0  1  2  3  0123 ");
}

TEST_F(BusWindowTest, EeWindowHoldsSixteenRows) {
  WindowRecord& w = Open("BUS EE:0x0");
  EXPECT_EQ(w.contentHeight, 16);
  EXPECT_EQ(LeftLine(w, 15), "EE:0000000f0");
}

TEST_F(BusWindowTest, ScrollingMovesByLinesAndStopsAtZero) {
  WindowRecord& w = Open("BUS FD:0x20 /WIDTH 16.");
  WIN_ScrollRequest().lineStep = 1;
  w.scroll(w);
  DrawAll();
  EXPECT_EQ(LeftLine(w, 0), "FD:000000030");
  WIN_ScrollRequest().lineStep = -10;
  w.scroll(w);
  DrawAll();
  EXPECT_EQ(LeftLine(w, 0), "FD:000000000");
}

TEST_F(BusWindowTest, DoubleClickPreparesBusSetOfTheUnit) {
  struct Case {
    const char* command;
    int column;
    const char* typed;
  };
  for (const Case& c : {Case{"BUS FD:0x100 /Word /WIDTH 4", 5, "BUSSET FD:000000102 %WORD "},
                        Case{"BUS FD:0x100 /Long /BE /WIDTH 2", 0, "BUSSET FD:000000100 %BE %LONG "},
                        Case{"BUS FD:0x100 /WIDTH 4", 3, "BUSSET FD:000000101 "},
                        Case{"BUS FD:0x100 /WIDTH 4", 16, "BUSSET FD:000000103 \"\" "}}) {
    SCOPED_TRACE(c.command);
    WindowRecord& w = Open(c.command);
    WinPointer& p = WIN_Pointer();
    p = WinPointer{};
    p.inside = true;
    p.contentLine = 0;
    p.contentColumn = c.column;
    ASSERT_EQ(w.elementCommand(w, 4), 1);
    EXPECT_EQ(CBF_TypedText(), c.typed);
    CBF_RestoreCommandLine();
    WIN_Close(w);
  }
}

}  // namespace
