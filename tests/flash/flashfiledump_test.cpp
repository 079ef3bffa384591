// FLASHFILE.DUMP: the line layout, scrolling, and the window's cells over the
// main and spare areas of the NAND algorithm's device on the built-in
// simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/wincmd.h"
#include "flash/flashfiledev.h"
#include "flash/flashfiledump.h"
#include "tests/support/sim_debugger.h"
#include "tests/views/views_fixture.h"
#include "emu/emuvalue.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

// Checks the dump window in two stages: the layout and scroll functions on a bare FlashDumpState,
// then real windows drawn over the simulator. The fixture writes a device header and byte patterns
// into simulator memory, configures the device and loads the algorithm, so a wrong offset shows up
// as wrong digits. Tests open a window by command, draw it, and read the cells back as text. Since
// the cells come from the last draw, a change of state or position needs another DrawAll before
// they are read.
TEST(FlashFileDumpLayoutTest, ElementsPerLine) {
  struct Case {
    const char* what;
    int width, radix;
    bool ascii, orient;
    int requested, available;
    int bytesPerLine, cellWidth;
  };
  // With orient the count drops to a power of two: 19 byte columns become 16. An explicit request
  // of 12 is kept, while 300 falls back to what fits. A cell is the widest value plus one blank,
  // so a signed long takes a sign, ten digits and a blank, 12 in all. The last row shows that one
  // element remains even when its cell is wider than the space.
  const Case cases[] = {
      {"bytes with ASCII, orient", 1, 0, true, true, 0, 80, 16, 3},
      {"bytes with ASCII, no orient", 1, 0, true, false, 0, 80, 19, 3},
      {"300 bytes asked for", 1, 0, true, true, 300, 80, 16, 3},
      {"12 bytes asked for", 1, 0, true, true, 12, 80, 12, 3},
      {"decimal longs", 4, 2, false, true, 0, 80, 16, 12},
      {"unsigned decimal longs", 4, 1, false, true, 0, 80, 16, 11},
      {"decimal words", 2, 2, false, true, 0, 80, 16, 7},
      {"quads", 8, 0, true, true, 0, 80, 16, 17},
      {"no hex column", 0, 0, true, true, 0, 80, 64, 0},
      {"one column", 8, 0, true, true, 0, 3, 8, 17},
  };
  for (const Case& c : cases) {
    FlashDumpState s;
    s.elementWidth = c.width;
    s.radix = c.radix;
    s.ascii = c.ascii;
    s.orient = c.orient;
    s.requested = c.requested;
    FLASHFILE_DumpLayout(s, c.available);
    EXPECT_EQ(s.bytesPerLine, c.bytesPerLine) << c.what;
    EXPECT_EQ(s.cellWidth, c.cellWidth) << c.what;
  }
}

TEST(FlashFileDumpLayoutTest, ScrollingStaysAtOrAboveZero) {
  FlashDumpState s;
  s.bytesPerLine = 16;
  s.visibleLines = 4;
  s.top = 0x20;
  // Five lines of 16 bytes are 0x50, more than the 0x20 above the window, so the unsigned position
  // has to stop at 0 instead of wrapping.
  FLASHFILE_DumpScroll(s, -5);
  EXPECT_EQ(s.top, 0u);
  FLASHFILE_DumpScroll(s, 3);
  EXPECT_EQ(s.top, 0x30u);
  // Without a range the ends keep the position; with one they go to its lines.
  FLASHFILE_DumpScroll(s, 0x10000000);
  EXPECT_EQ(s.top, 0x30u);
  s.rangeMode = 1;
  s.rangeStart = 0x105;
  s.rangeEnd = 0x1FF;
  FLASHFILE_DumpScroll(s, 0x10000000);
  // The range end 0x1FF lies in the line at 0x1F0. That line goes to the bottom of the four
  // visible ones, so the top is three lines higher, at 0x1C0.
  EXPECT_EQ(s.top, 0x1F0u - 3 * 16);
  FLASHFILE_DumpScroll(s, -0x10000000);
  // The start 0x105 is rounded down to its line, which leaves five cells in front of the range.
  EXPECT_EQ(s.top, 0x100u);
}

constexpr std::uint32_t kDevice = 0x10400000;
constexpr std::uint32_t kMainSize = 0x20000;
constexpr std::uint32_t kMain = kDevice + 0x100;
// The spare area follows the main area directly, at 0x10420100.
constexpr std::uint32_t kSpare = kMain + kMainSize;

class FlashFileDumpTest : public ViewsTest {
 protected:
  // Calls CoreTest::SetUp directly and does the rest itself. The system has to be up before Poke
  // can fill memory, and the header and both areas are in place before the FLASHFILE commands run.
  void SetUp() override {
    // The window system of the views tests over the simulator's memory.
    CoreTest::SetUp();
    OS_SetClockHooks(simtest::TickingClock());
    simtest::SelectSimulator();
    StartDebugger();
    ASSERT_TRUE(Run("SYStem.Up")) << Key();
    // The third word is the size of the main area, the same constant that places kSpare, so the
    // two must change together.
    const std::uint32_t header[3] = {0x00DA002Cu, 0xFFFFFFFFu, kMainSize};
    std::vector<std::uint8_t> h(12);
    std::memcpy(h.data(), header, sizeof header);
    Poke(AddressValue{kDevice, 0}, h);
    // Only the parts that the tests look at are filled: main up to 0x10FFF, which covers offset
    // 0x10000, and the first 0x1000 spare bytes.
    std::vector<std::uint8_t> main(0x11000), spare(0x1000);
    // Mixing in the next higher byte makes neighbouring 256-byte blocks differ: offset 0x100 holds
    // 01, not 00. At 0x10000 the mixed-in part is cut off by the cast, so the bytes there count up
    // from 00 again.
    for (std::size_t i = 0; i < main.size(); ++i) main[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    for (std::size_t i = 0; i < spare.size(); ++i) spare[i] = static_cast<std::uint8_t>(0x80 + i);
    Poke(AddressValue{kMain, 0}, main);
    Poke(AddressValue{kSpare, 0}, spare);
    ASSERT_TRUE(Run("FLASHFILE.CONFIG 0x10400000")) << Key();
    const std::string algorithm = std::string(KVN_SOURCE_DIR) + "/tests/flash/fixtures/nandflash.bin";
    ASSERT_TRUE(Run("FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10106FFF \"" + algorithm + "\""))
        << Key();
  }
  void TearDown() override {
    // Runs while the simulator is still selected. The result is not checked, because googletest
    // calls TearDown even after a fatal failure in SetUp.
    Run("FLASHFILE.RESet");
    simtest::ReleaseSimulator();
    ViewsTest::TearDown();
  }
  // A failed command is recorded with EXPECT, since the ASSERT macros cannot be used in a function
  // that returns a value. The caller therefore still gets whatever window is on top and has to
  // check it for null.
  WindowRecord* Open(const std::string& command) {
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    DrawAll();
    return w;
  }
};

TEST_F(FlashFileDumpTest, MainAndSpareBytesAtTheirDeviceOffsets) {
  WindowRecord* w = Open("FLASHFILE.DUMP 0x10000");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 16), "0000000000010000");
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 24), " 00 01 02 03 04 05 06 07");
  EXPECT_EQ(HeaderLine(*w).substr(0, 12), " 0  1  2  3 ");
  // The spare offset 0x800 is the main offset 0x10000 divided by 32.
  WindowRecord* spare = Open("FLASHFILE.DUMP 0x800 /SPARE /Long /BE");
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(LeftLine(*spare, 0).substr(0, 16), "0000000000000800");
  EXPECT_EQ(BodyLine(*spare, 0).substr(0, 18), " 80818283 84858687");
  // The same four bytes 80 81 82 83, now with the lowest address as the least significant byte.
  WindowRecord* le = Open("FLASHFILE.DUMP 0x800 /SPARE /Long /LE /NoAscii");
  EXPECT_EQ(BodyLine(*le, 0).substr(0, 18), " 83828180 87868584");
}

TEST_F(FlashFileDumpTest, DecimalCellsAndARangeWithBlanksOutsideIt) {
  WindowRecord* w = Open("FLASHFILE.DUMP 0x1--0x5 /Decimal /Byte /NoAscii");
  ASSERT_NE(w, nullptr);
  // Byte 0 lies before the range: a blank cell; bytes 1-5 in signed decimal.
  const std::string line = BodyLine(*w, 0);
  // Each cell is five wide, for a blank, a sign and three digits, so the blank cell of byte 0 and
  // the five values fill 30 columns.
  EXPECT_EQ(line.substr(0, 30), "         1    2    3    4    5") << line;
  // The second line starts at offset 8, behind the range end 5, and so has no text at all.
  EXPECT_EQ(BodyLine(*w, 1), "") << BodyLine(*w, 1);
  // Scrolled by the user, the window stays where it was moved to.
  WIN_ScrollRequest().lineStep = 2;
  ASSERT_EQ(w->scroll(*w), 1);
  DrawAll();
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 16), "0000000000000010");  // two lines of eight bytes
  // Five lines of eight bytes are more than the 0x10 above the window, so it stops at 0.
  WIN_ScrollRequest().lineStep = -5;
  ASSERT_EQ(w->scroll(*w), 1);
  DrawAll();
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 16), "0000000000000000");
}

TEST_F(FlashFileDumpTest, MoreThan8192BytesGiveTheNotice) {
  WindowRecord* w = Open("FLASHFILE.DUMP 0x0 /NoHex /WIDTH 254.");
  ASSERT_NE(w, nullptr);
  EXPECT_NE(BodyLine(*w, 0).substr(0, 9), "too large");
  // 50 lines of the 254 bytes asked for would come to 12700 bytes, above the limit.
  w->geometry.height = 50;
  // The height was written straight into the geometry, so the redraw has to be requested by hand.
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 9), "too large");
}

// Works the header element with the label; its state afterwards.
int UseHeaderElement(WindowRecord& w, const std::string& label, const char* text = "") {
  // The element table ends at the first entry without an enable member. Elements without a command
  // entry are passed over because they have no label to compare.
  for (const ElementEntry* e = w.geometry.elements; e && e->enable; ++e) {
    if (!e->entry || label != e->entry->label) continue;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = text;
    e->value(*e, args);
    // The same argument block is used again for the query, so the state returned is the one after
    // the command has taken effect.
    args.call = ElementCall::State;
    return e->value(*e, args);
  }
  ADD_FAILURE() << "no element " << label;
  return -1;
}

TEST_F(FlashFileDumpTest, HeaderElementsSwitchAreaWidthAndColumns) {
  WindowRecord* w = Open("FLASHFILE.DUMP 0x800 /SPARE");
  ASSERT_NE(w, nullptr);
  // A reference into the window's own state, so the checks below see each change without fetching
  // it again.
  const FlashDumpState& s = w->PrivateAs<FlashDumpState>();
  // Spare to main: the offset times 32.
  EXPECT_EQ(UseHeaderElement(*w, "MAIN"), 1);
  EXPECT_FALSE(s.spare);
  EXPECT_EQ(s.base, 0x10000u);
  EXPECT_EQ(UseHeaderElement(*w, "Long"), 1);
  EXPECT_EQ(s.elementWidth, 4);
  // Hex off brings the ASCII column back; Ascii off brings the width back.
  EXPECT_EQ(UseHeaderElement(*w, "Ascii"), 0);
  EXPECT_EQ(UseHeaderElement(*w, "Hex"), 0);
  EXPECT_EQ(s.elementWidth, 0);
  EXPECT_TRUE(s.ascii);
  EXPECT_EQ(UseHeaderElement(*w, "Ascii"), 0);
  // The width returns to 4, the one chosen with Long before Hex was switched off, so the window
  // cannot end up with neither column.
  EXPECT_EQ(s.elementWidth, 4);
  EXPECT_EQ(UseHeaderElement(*w, "Modify..."), 2);  // always disabled
  UseHeaderElement(*w, "Address", "0x10020");
  EXPECT_EQ(s.base, 0x10020u);
  DrawAll();
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 16), "0000000000010020");
  // The bytes at 0x10020 are 20 21 22 23, shown as little-endian longs because the command named
  // no byte order.
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 18), " 23222120 27262524");
  ElementValueArgs text;
  char buffer[40] = {};
  text.call = ElementCall::Text;
  text.buffer = buffer;
  text.capacity = sizeof buffer;
  // Element 0 is the address field. Its text is 18 characters plus the terminator, well within the
  // buffer.
  w->geometry.elements[0].value(w->geometry.elements[0], text);
  EXPECT_STREQ(buffer, "0x0000000000010020");
}

TEST_F(FlashFileDumpTest, ClicksKeysAndDragsSelectDeviceOffsets) {
  WindowRecord* w = Open("FLASHFILE.DUMP 0x800 /SPARE /Word");
  ASSERT_NE(w, nullptr);
  const FlashDumpState& s = w->PrivateAs<FlashDumpState>();
  WinPointer& p = WIN_Pointer();
  p.contentLine = w->geometry.scrollLine + 1;
  // A word cell has a blank and four digits, so index 8 falls into the second cell, columns 5 to
  // 9. With 16 bytes per line that is 0x810 + 2.
  p.cell = BodyCells(*w, 1)[8];  // a digit of the second word of the second line
  ASSERT_EQ(w->elementCommand(*w, 2), 1);
  EXPECT_EQ(s.selState, 1);
  EXPECT_EQ(s.selAddress, 0x812u);
  EXPECT_EQ(FLASHFILE_DumpSelectionText(s), "0x812");
  // Published as a main-area address.
  EXPECT_EQ(EMU_Selection().address.offset, 0x812u << 5);
  ASSERT_EQ(w->elementCommand(*w, 513), 1);  // right: one word on
  EXPECT_EQ(s.selAddress, 0x814u);
  ASSERT_EQ(w->elementCommand(*w, 520), 1);  // up: one line back
  EXPECT_EQ(s.selAddress, 0x804u);
  // A drag to the ASCII cell of 0x80A extends to a range.
  const std::vector<std::uint32_t> cells = BodyCells(*w, 0);
  std::uint32_t ascii = 0;
  for (std::uint32_t c : cells) {
    std::uint64_t a = 0;
    bool hex = true;
    // Both columns can map to the same address, so the hex flag is needed to pick the ASCII cell.
    // Zero stays as the mark for not found.
    if (FLASHFILE_DumpCellAddress(s, 0, c, &a, &hex) && !hex && a == 0x80A) ascii = c;
  }
  ASSERT_NE(ascii, 0u);
  p.contentLine = w->geometry.scrollLine;
  p.cell = ascii;
  ASSERT_EQ(w->elementCommand(*w, 8), 1);
  EXPECT_EQ(s.selState, 2);
  // The end takes in the whole word at the pointer, 0x80A and 0x80B, while the start remains the
  // 0x804 selected before.
  EXPECT_EQ(FLASHFILE_DumpSelectionText(s), "0x804--0x80B");
}

TEST_F(FlashFileDumpTest, AFailedReadShowsNoContent) {
  // Drops the configuration made in SetUp. The window must still open, with the failed read noted
  // in its state instead of failing the command.
  ASSERT_TRUE(Run("FLASHFILE.RESet")) << Key();
  WindowRecord* w = Open("FLASHFILE.DUMP 0x0");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->PrivateAs<FlashDumpState>().failed, 1);
}

}  // namespace
