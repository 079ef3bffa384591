// The Data.dump window: layout, cells of the hex, decimal and ASCII columns,
// unreadable bytes, range mode, SpotLight, the CTS access column and the
// command's errors.
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "emu/emuvalue.h"
#include "tests/views/views_fixture.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "views/dislist.h"
#include "tools/hist.h"
#include "views/dataset.h"
#include "views/dump.h"
#include "core/cbf.h"
#include "tests/support/element_layout.h"
#include "emu/map.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

class DumpTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    std::vector<std::uint8_t> bytes(0x40);
    std::iota(bytes.begin(), bytes.end(), 0);
    bytes[0x3F] = 0xFF;
    Poke(AddressValue{0x100, kVm}, bytes);
  }
  WindowRecord* Open(const std::string& command) {
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    if (!w) throw std::runtime_error("no window: " + command);
    DrawAll();
    return w;
  }
};

TEST_F(DumpTest, LongGroupsInBothByteOrders) {
  WindowRecord* w = Open("Data.dump VM:0x100--0x13f /Long /LE");
  // The marks column is not shown: only the address and its marker cell.
  EXPECT_EQ(LeftLine(*w, 0).substr(11), " VM:00000100.");
  // The range start carries the marker glyph 1 at its group's leading blank.
  EXPECT_EQ(BodyCells(*w, 0)[0] & 0xFF, 1u);
  EXPECT_EQ(BodyLine(*w, 0), ".03020100 07060504 0B0A0908 0F0E0D0C ................");
  EXPECT_EQ(BodyLine(*w, 3), " 33323130 37363534 3B3A3938 FF3E3D3C 0123456789:;<=>.");
  EXPECT_EQ(BodyLine(*w, 4), "");
  WindowRecord* be = Open("Data.dump VM:0x100--0x13f /Long /BE");
  EXPECT_EQ(BodyLine(*be, 0), ".00010203 04050607 08090A0B 0C0D0E0F ................");
  EXPECT_EQ(BodyLine(*be, 3), " 30313233 34353637 38393A3B 3C3D3EFF 0123456789:;<=>.");
}
}  // namespace

namespace {

TEST_F(DumpTest, SignedDecimalBytesAndTheirHeader) {
  WindowRecord* w = Open("Data.dump VM:0x130--0x13f /Decimal /Byte /NoAscii");
  // Cells of five characters: a blank, the sign column and three digits.
  // Eight groups fit: 0x137 ends the first line, 0x13F (0xFF) the second.
  EXPECT_EQ(BodyLine(*w, 1).substr(BodyLine(*w, 1).size() - 5), "   -1");
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 10), ".  48   49");
  // The offset digit stands at the last digit of decimal cells.
  EXPECT_EQ(HeaderLine(*w).substr(0, 10), "    0    1");
}

TEST_F(DumpTest, UnreadableBytesShowQuestionMarks) {
  // A range that the memory map forbids, next to readable memory.
  Poke(AddressValue{0x2000, kData}, std::vector<std::uint8_t>(16, 0xAB));
  const AddressValue from{0x2008, kData};
  const AddressValue to{0x200F, kData};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  WindowRecord* w = Open("Data.dump D:0x2000 /Byte");
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 48), " AB AB AB AB AB AB AB AB ?? ?? ?? ?? ?? ?? ?? ??");
  EXPECT_EQ(BodyLine(*w, 0).substr(49, 16), "........????????");
  // A page the memory image never held reads as unreadable too.
  WindowRecord* vm = Open("Data.dump VM:0x700000 /Long");
  EXPECT_EQ(BodyLine(*vm, 0).substr(0, 9), " ????????");
  EXPECT_EQ(BodyCells(*vm, 0)[1] & 0xFF00u, 0x7E00u);
}

TEST_F(DumpTest, MoreThan8192BytesGiveTheNotice) {
  WindowRecord* w = Open("Data.dump VM:0x100 /NoHex /WIDTH 254.");
  EXPECT_NE(BodyLine(*w, 0), "too large");
  w->geometry.height = 50;
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 9), "too large");
}

TEST_F(DumpTest, ArgumentErrorsDefineNoWindow) {
  const int before = WIN_Count();
  EXPECT_FALSE(Run("Data.dump VM:0x" + std::string(300, '0') + "100"));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_FALSE(Run("Data.dump VM:0x100 /Nonsense"));
  EXPECT_EQ(WIN_Count(), before);
}

TEST_F(DumpTest, WithoutAnAddressTheDialogOpens) {
  EXPECT_TRUE(Run("Data.dump"));
  ASSERT_NE(Top(), nullptr);
  EXPECT_EQ(Top()->title, "Data.dump");
  // An empty address without Track builds nothing.
  DumpDialogState s;
  EXPECT_EQ(DATA_BuildDumpDialogCommand(s), "");
}

TEST_F(DumpTest, LayoutFitsGroupsToTheWidth) {
  struct Case {
    int width;
    std::uint32_t orient;
    int requested;
    int available;
    int groups;
  };
  const Case cases[] = {
      {4, 1, -1, 79, 4},   // 13n + 1 <= 79 by halving: 256, 128 ... 4
      {4, 0, -1, 79, 6},   // by steps of one: 511, 510 ... 6
      {1, 1, 300, 79, 16}, // 300 bytes exceed 256: fitted instead
      {1, 1, 20, 79, 20},  // a given count is kept
  };
  WindowRecord* w = Open("Data.dump VM:0x100");
  DumpWindowData& d = DATA_DumpData(*w);
  for (const Case& c : cases) {
    d.groupWidth = c.width;
    d.orient = c.orient;
    d.requestedGroups = c.requested;
    DATA_LayoutDumpLine(*w, c.available);
    EXPECT_EQ(d.groupsPerLine, c.groups) << c.width << " " << c.orient << " " << c.requested;
  }
}

TEST_F(DumpTest, SetupDumpChangesTheDefaults) {
  EXPECT_TRUE(Run("SETUP.DUMP /Word /NoAscii /NoOrient"));
  EXPECT_EQ(DATA_DumpDefaults().groupWidth, 2);
  EXPECT_EQ(DATA_DumpDefaults().ascii, 0);
  WindowRecord* w = Open("Data.dump VM:0x100");
  EXPECT_EQ(DATA_DumpData(*w).groupWidth, 2);
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 10), " 0100 0302");
}

TEST_F(DumpTest, TrackFollowsTheSelectionOfOtherWindows) {
  WindowRecord* w = Open("Data.dump /Track /Byte");
  DumpWindowData& d = DATA_DumpData(*w);
  EXPECT_EQ(d.tracking, 1);
  // Another window (number 99) selects an address: the dump centres it.
  EMU_SelectAddress(AddressValue{0x130, kVm}, 99);
  w->redraw |= kRedrawPartial;
  DrawAll();
  EXPECT_EQ(d.start.offset, 0x130u);
  EXPECT_EQ(d.tracked.offset, 0x130u);
  EXPECT_LE(d.firstLine, 0x130u);
  const std::uint32_t line = (0x130u - d.firstLine) / static_cast<std::uint32_t>(d.bytesPerLine);
  EXPECT_GT(line, 0u);  // not at the top: centred
  EXPECT_EQ(BodyLine(*w, static_cast<int>(line)).substr(0, 3), " 30");
  // Its own selection does not move it.
  EMU_SelectAddress(AddressValue{0x100, kVm}, w->number);
  DrawAll();
  EXPECT_EQ(d.start.offset, 0x130u);
}

TEST_F(DumpTest, SpotLightMarksChangedBytes) {
  WindowRecord* w = Open("Data.dump VM:0x100 /Byte /SpotLight");
  EXPECT_EQ(BodyCells(*w, 0)[1] & 0xFF00u, 0u);
  Poke(AddressValue{0x101, kVm}, {0x55});
  w->redraw |= kRedrawPartial;
  DrawAll();
  // The second group has changed: the strongest highlight.
  EXPECT_EQ(BodyCells(*w, 0)[4] & 0xFF00u, 0x5E00u);
  EXPECT_EQ(BodyCells(*w, 0)[1] & 0xFF00u, 0u);
}

// "Set here ..." and "Modify here ..." prefill the command line.
TEST_F(DumpTest, ModifyHereWritesTheCurrentValue) {
  Poke(AddressValue{0x100, kVm}, {0x34, 0x12});
  WindowRecord* w = Open("Data.dump VM:0x100 /Word /LE");
  WIN_SetLastEventWindow(w);
  WinPointer& p = WIN_Pointer();
  p.contentLine = 0;
  p.cell = BodyCells(*w, 0)[2];  // a digit of the first group
  ASSERT_EQ(DATA_DumpWindowEvent(*w, 2), 1);
  EXPECT_EQ(EMU_Selection().state, kSelSingle);
  EXPECT_EQ(EMU_Selection().address.offset, 0x100u);
  ASSERT_EQ(DATA_SetHereMenu(1), 1);
  EXPECT_EQ(CBF_PromptText(), "B::D.S ");
  EXPECT_EQ(CBF_TypedText(), "VM:0x100 %LE %WORD 0x1234 ");
  ASSERT_EQ(DATA_SetHereMenu(0), 1);
  EXPECT_EQ(CBF_TypedText(), "VM:0x100 %LE %WORD ");
}

TEST_F(DumpTest, SetHereInTheAsciiColumnPrefillsQuotes) {
  Poke(AddressValue{0x100, kVm}, {'A', 'B', '"', 'C'});
  const AddressValue at{0x100, kVm};
  int cursor = 0;
  EXPECT_EQ(DATA_BuildSetCommand(at, nullptr, 1, false, -1, 0, 3, 1, false, &cursor), "VM:0x100 \"\" ");
  EXPECT_EQ(cursor, -1);
  const std::string modify = DATA_BuildSetCommand(at, nullptr, 1, false, -1, 0, 3, 4, true, &cursor);
  EXPECT_EQ(modify, "VM:0x100 \"AB\" ");
  EXPECT_EQ(cursor, 10);  // behind the opening quote
}

TEST_F(DumpTest, DialogBuildsTheDumpCommand) {
  struct Case {
    DumpDialogState state;
    const char* command;
  };
  DumpDialogState plain;
  plain.address = "VM:0x100";
  DumpDialogState options = plain;
  options.width = 2;
  options.accessE = 1;
  options.orient = 0;
  options.ascii = 0;
  options.track = 1;
  DumpDialogState hll = plain;
  hll.hll = 1;
  hll.accessE = 1;
  DumpDialogState track;
  track.track = 1;
  const Case cases[] = {
      {plain, "Data.dump (VM:0x100) /DIALOG"},
      {options, "Data.dump e:(VM:0x100) /Word /NoOrient /NoAscii /Track /DIALOG"},
      {hll, "Var.dump %e (VM:0x100) /DIALOG"},
      {track, "Data.dump  /Track /DIALOG"},
  };
  for (const Case& c : cases) EXPECT_EQ(DATA_BuildDumpDialogCommand(c.state), c.command);
}

// Works the element of the DIALOG header with the label.
int UseHeaderElement(WindowRecord& w, const std::string& label, const char* text = "") {
  for (const ElementEntry* e = w.geometry.elements; e && e->enable; ++e) {
    if (!e->entry || label != e->entry->label) continue;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = text;
    e->value(*e, args);
    args.call = ElementCall::State;
    return e->value(*e, args);
  }
  ADD_FAILURE() << "no element " << label;
  return -1;
}

TEST_F(DumpTest, DialogHeaderElementsChangeTheWindow) {
  WindowRecord* w = Open("Data.dump VM:0x100 /Long /DIALOG");
  ASSERT_NE(w->geometry.elements, nullptr);
  DumpWindowData& d = DATA_DumpData(*w);
  EXPECT_EQ(UseHeaderElement(*w, "Word"), 1);
  EXPECT_EQ(d.groupWidth, 2);
  EXPECT_EQ(UseHeaderElement(*w, "Ascii"), 0);
  EXPECT_EQ(d.ascii, 0);
  EXPECT_EQ(UseHeaderElement(*w, "E"), 1);
  EXPECT_NE(d.start.access & kAccessE, 0u);
  UseHeaderElement(*w, "Address / Expression", "VM:0x120");
  EXPECT_EQ(d.scrollOrigin, 0x120u);
  EXPECT_NE(d.start.access & kAccessE, 0u);  // the E bit is kept
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 10), " 2120 2322");
  EXPECT_EQ(UseHeaderElement(*w, "[:FIND]Find..."), 0);
  ASSERT_NE(Top(), nullptr);
  EXPECT_EQ(Top()->title, "Find in Memory");
  EXPECT_EQ(UseHeaderElement(*w, "Modify..."), 0);
  ASSERT_NE(Top(), nullptr);
  EXPECT_EQ(Top()->title, "Modify Memory");
}

TEST_F(DumpTest, DialogControlsLieApart) {
  WindowRecord* w = Open("Data.dump VM:0x100 /DIALOG");
  ExpectControlsApart(w->geometry.elements, w->geometry.elementMask, 119, "dump header");
  ASSERT_EQ(UseHeaderElement(*w, "Modify..."), 0);
  ExpectControlsApart(Top()->geometry.elements, Top()->geometry.elementMask, 60, "Modify Memory");
  DATA_OpenDumpDialog(0);
  ASSERT_EQ(Top()->title, "Data.dump");
  ExpectControlsApart(Top()->geometry.elements, Top()->geometry.elementMask, 64, "Data.dump dialog");
}

// The address fields of the dialogs propose the selection, the addresses
// and ranges typed into command lines, and the groups' names; typed lines
// that failed or program lines propose nothing.
TEST_F(DumpTest, AddressFieldsProposeSelectionHistoriesAndGroups) {
  HIST_Init(HIST_Size());
  for (const char* line : {"Data.dump VM:0x100", "Data.dump VM:0x110--0x11F", "Data.dump VM:0x120",
                           "Data.dump VM:0x100 /NoSuchOption"})
    CBF_ExecuteAsTyped(line);
  EXPECT_TRUE(Run("Data.dump VM:0x130"));
  EXPECT_TRUE(Run("GROUP.Create \"alpha\" 0x1000--0x10FF"));
  EXPECT_TRUE(Run("GROUP.Create \"beta\" 0x2000--0x20FF"));
  std::string field = "VM:0x100";
  struct Case {
    int selection;  // 0 none, 1 an address, 2 a range
    std::string handler, single;
  };
  const Case cases[] = {
      {0, "VM:0x120\x01VM:0x100\x01VM:0x110--0x11F\x01\"alpha\"\x01\"beta\"", "VM:0x120\x01VM:0x100"},
      {1, "VM:0x140\x01VM:0x120\x01VM:0x100\x01VM:0x110--0x11F\x01\"alpha\"\x01\"beta\"",
       "VM:0x140\x01VM:0x120\x01VM:0x100"},
      {2, "VM:0x140--0x147\x01VM:0x140\x01VM:0x120\x01VM:0x100\x01VM:0x110--0x11F\x01\"alpha\"\x01\"beta\"",
       "VM:0x140\x01VM:0x120\x01VM:0x100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    EMU_Selection() = SelectedAddress{};
    if (c.selection == 1) EMU_SelectAddress(AddressValue{0x140, kVm}, 0);
    if (c.selection == 2) EMU_SelectRange(AddressValue{0x140, kVm}, AddressValue{0x147, kVm}, 0);
    EXPECT_EQ(DATA_AddressFieldHandler(field, "\x01"), c.handler);
    EXPECT_EQ(DATA_AddressFieldSingle(field, "\x01"), c.single);
  }
  // The field keeps its text through the requests.
  EXPECT_EQ(DATA_AddressFieldHandler(field, ""), "VM:0x100");
  // The Data.dump dialog and the Modify Memory dialog show the list.
  EMU_Selection() = SelectedAddress{};
  for (const char* title : {"Data.dump", "Modify Memory"}) {
    SCOPED_TRACE(title);
    if (std::string(title) == "Data.dump") {
      DATA_OpenDumpDialog(0);
    } else {
      DATA_OpenModifyDialog(1, 0);
    }
    ASSERT_NE(Top(), nullptr);
    ASSERT_EQ(Top()->title, title);
    const ElementEntry& address = Top()->geometry.elements[0];
    ASSERT_NE(address.text, nullptr);
    EXPECT_EQ(std::string(address.text), cases[0].handler);
  }
}

TEST_F(DumpTest, DialogHeaderHexOffForcesAscii) {
  WindowRecord* w = Open("Data.dump VM:0x100 /NoAscii /DIALOG");
  DATA_DumpHeaderHex(*w, false);
  EXPECT_EQ(DATA_DumpData(*w).groupWidth, 0);
  EXPECT_EQ(DATA_DumpData(*w).ascii, 1);
  DATA_DumpHeaderHex(*w, true);
  EXPECT_EQ(DATA_DumpData(*w).groupWidth, 4);
}

// The byte states of [from, from + count) in the model of the context
// tracking (its access column).
void CtsStates(std::uint32_t from, std::uint32_t count, CtsByteState state) {
  for (std::uint32_t a = from; a < from + count; ++a) CTS_GetPage(a, a, true)->state[a % kCtsPageBytes] = state;
}
// The header row over the left area and the body.
std::string FullHeader(WindowRecord& w) {
  const std::uint32_t* row = w.Body() - static_cast<std::ptrdiff_t>(w.headerLines) * w.bufferWidth - w.headerColumns;
  std::string s;
  for (int i = 0; i < w.bufferWidth; ++i) s += static_cast<char>(row[i] & 0xFF);
  return s;
}

// The CTS option: the access column of the context tracking, headed
// "    access", with the access text of each line's bytes from the model.
TEST_F(DumpTest, TheCtsAccessColumnDescribesEachLineFromTheModel) {
  Poke(AddressValue{0x2000, kData}, std::vector<std::uint8_t>(0x60, 0x5A));
  CTS_ClearCurrentContext();
  CtsStates(0x2000, 16, kCtsRead);
  CtsStates(0x2010, 16, kCtsRead | kCtsWritten);
  CtsStates(0x2020, 8, kCtsRead);
  CtsStates(0x2028, 8, kCtsWritten);
  CtsStates(0x2030, 16, kCtsNoRead | kCtsNoWrite);
  WindowRecord* w = Open("Data.dump D:0x2000 /Byte /WIDTH 16. /CTS");
  ASSERT_EQ(DATA_DumpData(*w).bytesPerLine, 16);
  EXPECT_EQ(FullHeader(*w).substr(0, 22), "    access     address");
  const char* const texts[] = {
      "      read", " readwrite", " p-rd p-wr", "  noaccess",
      "     never",  // no page and no memory-map class
  };
  for (int line = 0; line < 5; ++line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(LeftLine(*w, line).substr(0, 10), texts[line]);
  }
  EXPECT_EQ(LeftLine(*w, 0).substr(10), "   D:00002000.");
  // The bytes themselves are read from memory as always.
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 6), " 5A 5A");
  CTS_ClearCurrentContext();
}

TEST_F(DumpTest, TheCtsAccessColumnTakesMemoryMapClassesWithoutPages) {
  CTS_ClearCurrentContext();
  const AddressValue from{0x2040, 0};
  const AddressValue to{0x204F, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  MAP_Compute(0);
  WindowRecord* w = Open("Data.dump D:0x2040 /Byte /CTS");
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 10), "  noaccess");
}

TEST_F(DumpTest, DataListTakesTheCtsAccessColumnToo) {
  WindowRecord* w = Open("Data.List P:0x2000 /CTS");
  EXPECT_EQ(DIS_ListState(*w).provider, CTS_AccessColumn());
  EXPECT_EQ(FullHeader(*w).substr(0, 10), "    access");
}

}  // namespace
