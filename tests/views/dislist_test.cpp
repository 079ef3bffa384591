// Disassembly list windows (columns, layouts, unreadable memory, the
// execution bar, scrolling up), SETUP.DIS, the location history and the
// assembler commands Data.Assemble and Data.ReProgram.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "core/wincmd.h"
#include "cpu/javavm.h"
#include "symbols/ldjava.h"
#include "symbols/symbuild.h"
#include "views/varunwind.h"
#include "emu/emucore.h"
#include "emu/emubpmap.h"
#include "symbols/emusym.h"
#include "emu/emuvalue.h"
#include "emu/emurun.h"
#include "tests/cpu/nios_listing.h"
#include "tests/views/views_fixture.h"
#include "emu/map.h"
#include "tools/edit.h"
#include "trace/cts.h"
#include "views/disassemble.h"
#include "views/dislist.h"
#include "views/loadrows.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"
#include "tests/support/sym_program.h"

namespace {

class DisListTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
  }
  WindowRecord* Open(const std::string& command) {
    WIN_PendingDefinition().width = 150;
    WIN_PendingDefinition().height = 40;
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    DrawAll();
    return w;
  }
  // A small program: addi, ldw, call, and nops behind it.
  void Program(std::uint32_t at) {
    std::vector<std::uint8_t> code;
    for (std::uint32_t word : {0x10800144u, 0x20C00217u, 0x00080000u}) {
      const auto b = Le(word);
      code.insert(code.end(), b.begin(), b.end());
    }
    for (int i = 0; i < 200; ++i) {
      const auto b = Le(0x0001883Au);  // nop
      code.insert(code.end(), b.begin(), b.end());
    }
    Poke(AddressValue{at, kProgram}, code);
  }
  static void SetPc(std::uint32_t pc) {
    EMU_RegisterContext(kRegCurrent)[kRegWordPc] = pc;
  }
};

TEST_F(DisListTest, AsmLinesShowCodeHighToLowAndTheComment) {
  Program(0x1000);
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  ASSERT_TRUE(w);
  EXPECT_EQ(CleanRow(HeaderLine(*w)).substr(0, 48), "code     \x10label    \x10mnemonic                \x10" "com");
  EXPECT_EQ(LeftLine(*w, 0).substr(11), " SP:00001000");
  EXPECT_EQ(CleanRow(BodyLine(*w, 0)), "10800144            addi      r2,r2,0x5      ; r2,r2,5");
  EXPECT_EQ(CleanRow(BodyLine(*w, 1)), "20C00217            ldw       r3,0x8(r4)     ; r3,8(r4)");
  EXPECT_EQ(CleanRow(BodyLine(*w, 2)), "00080000            call      0x8000");
  EXPECT_EQ(CleanRow(BodyLine(*w, 3)), "0001883A            nop");
}

// The mnemonic column of a list window over the reference disassembler's
// fixture program agrees with its listing after normalisation.
TEST_F(DisListTest, TheMnemonicColumnMatchesTheReferenceListing) {
  const std::string dir = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/";
  const auto ref = nioslst::ReadListing(dir + "words.lst");
  ASSERT_GT(ref.size(), 400u);
  std::ifstream in(dir + "words.bin", std::ios::binary);
  std::vector<std::uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(code.size(), 4 * ref.size());
  code.resize(4 * 400);
  Poke(AddressValue{ref[0].address, kProgram}, code);
  int compared = 0;
  for (std::size_t first = 0; first + 40 <= 400; first += 40) {
    char command[64];
    std::snprintf(command, sizeof command, "Data.ListAsm P:0x%x", ref[first].address);
    WindowRecord* w = Open(command);
    ASSERT_TRUE(w);
    const DisListState& d = DIS_ListState(*w);
    const std::size_t column = static_cast<std::size_t>(d.columns[0] + d.columns[1]);
    for (int line = 0; line < 30; ++line) {
      const nioslst::RefLine& r = ref[first + static_cast<std::size_t>(line)];
      ASSERT_EQ(d.lines[line].offset, r.address);
      if (r.mnemonic.empty()) continue;
      std::string text = BodyLine(*w, line).substr(column);
      const std::size_t comment = text.find(" ; ");
      if (comment != std::string::npos) text.resize(comment);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      EXPECT_EQ(nioslst::Compare(r, text), "") << std::hex << r.word << ": " << text;
      // The code column shows the word high byte first.
      char word[16];
      std::snprintf(word, sizeof word, "%08X", r.word);
      EXPECT_EQ(BodyLine(*w, line).substr(0, 8), word);
      ++compared;
    }
    WIN_Close(*w);
  }
  EXPECT_GT(compared, 150);
}

TEST_F(DisListTest, TheSymbolLayoutMovesNumbersBehindTheSemicolon) {
  Program(0x1000);
  ASSERT_TRUE(Run("SETUP.DIS , , , , , , sYmbol")) << Key();
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  EXPECT_EQ(CleanRow(BodyLine(*w, 0)), "10800144            addi      r2,r2,5        ; r2,r2,0x5");
  EXPECT_EQ(CleanRow(BodyLine(*w, 3)), "0001883A            nop");
}

TEST_F(DisListTest, CodeWidthZeroHidesTheCodeColumn) {
  Program(0x1000);
  ASSERT_TRUE(Run("SETUP.DIS 0")) << Key();
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  EXPECT_EQ(CleanRow(HeaderLine(*w)).substr(0, 15), "label    \x10mnemo");
  EXPECT_EQ(CleanRow(BodyLine(*w, 3)), "          nop");
}

TEST_F(DisListTest, UnreadableMemoryShowsPlaceholders) {
  Program(0x2000);
  const AddressValue from{0x2008, kProgram};
  const AddressValue to{0x200F, kProgram};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  WindowRecord* w = Open("Data.ListAsm P:0x2000");
  EXPECT_EQ(CleanRow(BodyLine(*w, 1)), "20C00217            ldw       r3,0x8(r4)     ; r3,8(r4)");
  EXPECT_EQ(CleanRow(BodyLine(*w, 2)), "????????            ??????????");
  EXPECT_EQ(CleanRow(BodyLine(*w, 3)), "????????            ??????????");
  EXPECT_EQ(CleanRow(BodyLine(*w, 4)), "0001883A            nop");
}

TEST_F(DisListTest, SetupDisChecksItsRangesAndOpenWindowsKeepTheirWidths) {
  Program(0x1000);
  WindowRecord* before = Open("Data.ListAsm P:0x1000");
  EXPECT_FALSE(Run("SETUP.DIS , , 4"));
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  EXPECT_EQ(DIS_Setup().mnemonic, 25);
  EXPECT_TRUE(Run("SETUP.DIS , , 5")) << Key();
  EXPECT_EQ(DIS_Setup().mnemonic, 5);
  EXPECT_FALSE(Run("SETUP.DIS 17"));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  DrawAll();
  EXPECT_EQ(DIS_ListState(*before).columns[2], 25);
  WindowRecord* after = Open("Data.ListAsm P:0x1004");
  EXPECT_EQ(DIS_ListState(*after).columns[2], 5);
}

TEST_F(DisListTest, OptionsThatDoNotApplyAreRefused) {
  EXPECT_FALSE(Run("Data.ListMix P:0x1000 /IgnoreSymbols"));
  EXPECT_NE(Key(), "");
  EXPECT_TRUE(Run("Data.ListAsm P:0x1000 /IgnoreSymbols")) << Key();
  EXPECT_TRUE(Run("Data.ListAsm P:0x1010 /Track")) << Key();
  EXPECT_EQ(DIS_ListState(*Top()).trackingMode, 1);
  EXPECT_EQ(DIS_ListState(*Top()).headPercent, 50);
  // The source kinds open too (their source lines come with the symbols).
  EXPECT_EQ(DIS_ListState(*Open("Data.ListHll P:0x1000")).kind, kDisKindHll);
  EXPECT_EQ(DIS_ListState(*Open("Data.ListMix P:0x1000 /SOrder")).sourceOrder, 1);
}

TEST_F(DisListTest, TheBarFollowsThePcAndRepositionsOutsideTheMargins) {
  Program(0x1000);
  SetPc(0x1100);
  WindowRecord* w = Open("Data.List");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(d.trackingMode, 2);
  ASSERT_GT(d.visibleLines, 5);
  // The PC line sits on the head margin.
  EXPECT_EQ(d.barLine, d.headLines);
  EXPECT_EQ(d.lines[d.barLine].offset, 0x1100u);
  const std::uint32_t top = d.topAddress;
  // A step inside the margins keeps the window and moves the bar.
  SetPc(0x1104);
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(d.topAddress, top);
  EXPECT_EQ(d.barLine, d.headLines + 1);
  // Outside the margins the window repositions.
  SetPc(0x1400);
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(d.barLine, d.headLines);
  EXPECT_EQ(d.topAddress, 0x1400u - 4u * static_cast<std::uint32_t>(d.headLines));
}

// A list opened with Track and no address shows the tracked program
// address, and moves to it whenever another window sets it (a line of
// another list, a trace row): not to a selection that sets no program
// address, not once the address is stale, and not while the list itself
// has the input focus.
TEST_F(DisListTest, ATrackingListWithoutAddressFollowsTheTrackedProgramAddress) {
  Program(0x1000);
  SetPc(0x1000);
  auto track = [](std::uint32_t at) {
    const AddressValue a{at, kProgram};
    EMU_SetTrackProgramAddress(&a);
  };
  track(0x1200);
  WindowRecord* w = Open("Data.ListAsm /Track");
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(d.trackingMode, 3);
  ASSERT_GT(d.visibleLines, 10);
  // The line of an address, -1 when it is not shown.
  auto lineOf = [&](std::uint32_t at) {
    for (int i = 0; i < d.visibleLines; ++i)
      if (d.lines[i].offset == at) return i;
    return -1;
  };
  EXPECT_GE(lineOf(0x1200), 0);
  struct Step {
    const char* what;
    std::function<void()> action;
    std::uint32_t shown;  // the address the list shows afterwards
  };
  const Step steps[] = {
      {"another address is tracked", [&] { track(0x1300); }, 0x1300},
      {"an address is selected without tracking it",
       [] { EMU_SelectAddress(AddressValue{0x1500, kProgram}, -1); }, 0x1300},
      {"the tracked address went stale", [] { EMU_CoreState().trackProgram.address.offset = 0x1600; }, 0x1300},
      {"the list has the input focus", [&] {
         WIN_SetInputFocus(*w);
         track(0x1700);
       }, 0x1300},
      {"the focus went elsewhere", [&] {
         WIN_ClearInputFocus();
         track(0x1800);
       }, 0x1800},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The address set in the last main-loop step is stale now.
    EMU_CoreIdleStep();
    step.action();
    DrawAll();
    const int line = lineOf(step.shown);
    ASSERT_GE(line, 0);
    // The tracked line stands between the margins of a tracking list.
    EXPECT_GE(line, d.headLines);
    EXPECT_LT(line, d.visibleLines - d.bottomLines);
  }
}

TEST_F(DisListTest, ScrollingUpMatchesForwardDecodingAndStopsAtZero) {
  Program(0x0);
  WindowRecord* w = Open("Data.ListAsm P:0x40");
  DisListState& d = DIS_ListState(*w);
  ASSERT_EQ(d.topAddress, 0x40u);
  WIN_ScrollRequest().lineStep = -3;
  EXPECT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  EXPECT_EQ(d.topAddress, 0x34u);
  DrawAll();
  EXPECT_EQ(d.lines[3].offset, 0x40u);
  // Scrolling up by more lines than the window holds is clamped; at 0 it stops.
  for (int i = 0; i < 4; ++i) {
    WIN_ScrollRequest().lineStep = -1000;
    EXPECT_EQ(DIS_ScrollListWindow(*w, 0), 2);
    DrawAll();
  }
  EXPECT_EQ(d.topAddress, 0u);
  // Down: the top becomes a line of the table.
  WIN_ScrollRequest().lineStep = 2;
  EXPECT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  EXPECT_EQ(d.topAddress, 8u);
}

TEST_F(DisListTest, CollectedLinesEndAtTheTarget) {
  Program(0x3000);
  WindowRecord* w = Open("Data.ListAsm P:0x3000");
  DisListState& d = DIS_ListState(*w);
  std::vector<DisLine> entries(kDisLineArea);
  bool fellBack = true;
  const int index = DIS_CollectLinesBeforeIn(d, 0x3100, 0, 10, true, entries.data(), &fellBack);
  ASSERT_GE(index, 11);
  EXPECT_FALSE(fellBack);
  EXPECT_EQ(entries[static_cast<std::size_t>(index)].offset, 0x3100u);
  for (int i = 1; i < index; ++i)
    EXPECT_EQ(entries[static_cast<std::size_t>(i + 1)].offset, entries[static_cast<std::size_t>(i)].offset + 4);
  // Near 0 the collection starts at 0.
  const int atZero = DIS_CollectLinesBeforeIn(d, 8, 0, 10, true, entries.data(), &fellBack);
  EXPECT_EQ(atZero, 3);
  EXPECT_EQ(entries[1].offset, 0u);
}

TEST_F(DisListTest, TheLocationHistoryColoursTheLastFiveStops) {
  for (std::uint32_t pc : {0x100u, 0x104u, 0x108u, 0x10Cu, 0x110u}) {
    SetPc(pc);
    DIS_NoteNewLocation();
    DIS_RecordLocation();
  }
  DIS_RecordLocation();  // no new location: nothing recorded
  EXPECT_EQ(DIS_LocationIndex(), 0);
  EXPECT_EQ(DIS_HistoryAge(0x100), 0);
  EXPECT_EQ(DIS_HistoryAge(0x110), 4);
  SetPc(0x200);
  DIS_NoteNewLocation();
  DIS_RecordLocation();
  EXPECT_EQ(DIS_HistoryAge(0x100), -1);  // the sixth overwrote the oldest
  EXPECT_EQ(DIS_HistoryAge(0x200), 4);
  EXPECT_EQ(DIS_HistoryAge(0x104), 0);
  DIS_ClearLocationHistory();
  EXPECT_EQ(DIS_HistoryAge(0x200), -1);
  EXPECT_TRUE(Run("SETUP.StepTrace ON")) << Key();
  EXPECT_TRUE(DIS_StepTrace());
  // With step tracing on, the list window colours the stops by their age.
  Program(0x1000);
  for (std::uint32_t pc : {0x1004u, 0x1008u}) {
    SetPc(pc);
    DIS_NoteNewLocation();
    DIS_RecordLocation();
  }
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  const DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(d.lines[0].flagColour, 0);
  EXPECT_EQ(d.lines[1].flagColour, 13);  // the older stop
  EXPECT_EQ(d.lines[2].flagColour, 14);  // the newest
}

TEST_F(DisListTest, AssembleHereAndModifyHereTexts) {
  Program(0x1000);
  EXPECT_EQ(DIS_AssembleHereText(AddressValue{0x1004, kProgram}, false), "P:0x1004 ");
  EXPECT_EQ(DIS_AssembleHereText(AddressValue{0x1004, kProgram}, true), "P:0x1004 ldw       r3,0x8(r4)");
}

TEST_F(DisListTest, ASelectedLineGivesAssembleHereItsAddress) {
  Program(0x1000);
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  WIN_Pointer().contentLine = w->geometry.scrollLine + 1;
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  EXPECT_EQ(EMU_Selection().address.offset, 0x1004u);
  DIS_AssembleHere(1);
  // The command line is opened for "D.A " with the address and the instruction.
  EXPECT_EQ(CBF_TypedText().rfind("SP:0x1004 ldw       r3,0x8(r4)", 0), 0u) << CBF_TypedText();
  // A line beyond the table is not handled.
  WIN_Pointer().contentLine = w->geometry.scrollLine + 5000;
  EXPECT_EQ(DIS_ListWindowEvent(*w, 2), 0);
}

// ---- Data.Assemble and Data.ReProgram ------------------------------------------------------------

std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST_F(DisListTest, AssembleWithoutAddressWritesConsecutiveWords) {
  ASSERT_TRUE(Run("Data.Assemble P:0x1000 nop")) << Key();
  ASSERT_TRUE(Run("Data.Assemble addi r2,r2,5")) << Key();
  const auto b = Peek(AddressValue{0x1000, kProgram}, 8);
  EXPECT_EQ(Word(b, 0), 0x0001883Au);
  EXPECT_EQ(Word(b, 4), 0x10800144u);
  EXPECT_EQ(DIS_AsmContext().next.offset, 0x1008u);
}

TEST_F(DisListTest, AssembleIntoARangeFillsWholeCopies) {
  Poke(AddressValue{0x2000, kProgram}, std::vector<std::uint8_t>(12, 0xEE));
  ASSERT_TRUE(Run("Data.Assemble P:0x2000--0x2009 nop")) << Key();
  const auto b = Peek(AddressValue{0x2000, kProgram}, 12);
  EXPECT_EQ(Word(b, 0), 0x0001883Au);
  EXPECT_EQ(Word(b, 4), 0x0001883Au);
  EXPECT_EQ(b[8], 0xEE);
  EXPECT_EQ(b[9], 0xEE);
  EXPECT_EQ(DIS_AsmContext().next.offset, 0x200Au);
  // A range smaller than the code: information only, nothing written.
  ASSERT_TRUE(Run("Data.Assemble P:0x2008--0x2009 nop")) << Key();
  EXPECT_EQ(MessageText().find("range fault") != std::string::npos, true) << MessageText();
  EXPECT_EQ(Peek(AddressValue{0x2008, kProgram}, 2), (std::vector<std::uint8_t>{0xEE, 0xEE}));
}

TEST_F(DisListTest, AssemblerErrorsShowTheirKeyAndWriteNothing) {
  Poke(AddressValue{0x3000, kProgram}, std::vector<std::uint8_t>(4, 0xEE));
  EXPECT_FALSE(Run("Data.Assemble P:0x3000 addi r2,r2,0x12345"));
  EXPECT_EQ(Key(), "##ASS_16Bit_Value");
  EXPECT_EQ(Peek(AddressValue{0x3000, kProgram}, 4), std::vector<std::uint8_t>(4, 0xEE));
}

// movia writes the two words the reference assembler makes of it (committed
// in the assembler table of the processor tests), and the next statement
// follows them.
TEST_F(DisListTest, AssembleMoviaWritesMovhiAndAddi) {
  ASSERT_TRUE(Run("Data.Assemble P:0x1000 movia r2,0x12345678")) << Key();
  const auto b = Peek(AddressValue{0x1000, kProgram}, 8);
  EXPECT_EQ(Word(b, 0), 0x00848D34u);  // movhi r2,0x1234
  EXPECT_EQ(Word(b, 4), 0x10959E04u);  // addi r2,r2,0x5678
  EXPECT_EQ(DIS_AsmContext().next.offset, 0x1008u);
  ASSERT_TRUE(Run("Data.Assemble movia r3,0xffff")) << Key();
  const auto c = Peek(AddressValue{0x1008, kProgram}, 8);
  EXPECT_EQ(Word(c, 0), 0x00C00074u);  // movhi r3,1
  EXPECT_EQ(Word(c, 4), 0x18FFFFC4u);  // addi r3,r3,-1
}

// Statements of the reference tools' assembler table go through
// Data.Assemble into memory, the list window shows them as the reference
// disassembler does, and the text shown assembles to the same word again.
TEST_F(DisListTest, ShadowRegisterAndTrapInstructionsRoundTrip) {
  const std::string dir = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/";
  const auto ref = nioslst::ReadListing(dir + "asm_dis.lst");
  std::ifstream table(dir + "asm.lst");
  std::string row;
  int checked = 0;
  while (std::getline(table, row)) {
    const std::string statement = row.substr(row.rfind('\t') + 1);
    if (statement != "rdprs r2,r3,-0x1" && statement != "wrprs sp,ea" && statement != "trap 0x5" &&
        statement != "rdctl r2,exception" && statement != "wrctl badaddr,r3" &&
        statement != "movia r2,0x12345678")
      continue;
    const auto address = static_cast<std::uint32_t>(std::stoul(row.substr(0, 8), nullptr, 16));
    ASSERT_TRUE(Run("Data.Assemble P:0x4000 " + statement)) << statement << ": " << Key();
    const std::uint32_t length = DIS_AsmContext().next.offset - 0x4000;
    const auto code = Peek(AddressValue{0x4000, kProgram}, length);
    WindowRecord* w = Open("Data.ListAsm P:0x4000");
    ASSERT_TRUE(w);
    const DisListState& d = DIS_ListState(*w);
    const std::size_t column = static_cast<std::size_t>(d.columns[0] + d.columns[1]);
    for (std::uint32_t i = 0; i < length / 4; ++i) {
      const auto r = std::find_if(ref.begin(), ref.end(),
                                  [&](const nioslst::RefLine& l) { return l.address == address + 4 * i; });
      ASSERT_NE(r, ref.end()) << statement;
      EXPECT_EQ(Word(code, 4 * i), r->word) << statement;
      std::string text = BodyLine(*w, static_cast<int>(i)).substr(column);
      text.resize(std::min(text.find(" ; "), text.size()));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      EXPECT_EQ(nioslst::Compare(*r, text), "") << statement << ": " << text;
      ASSERT_TRUE(Run("Data.Assemble P:0x5000 " + text)) << text << ": " << Key();
      EXPECT_EQ(Word(Peek(AddressValue{0x5000, kProgram}, 4), 0), r->word) << text;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 7);
}

// Operands that name the symbols of tests/hll/fixtures/wildcard.elf (f at
// 0x1000): each encoding, read back with Data.dump, is the one the GNU tools
// make of the same line with the same symbol values (fixtures/asmsym.txt,
// written by make_asmsym.sh).  A name that is not defined anywhere is the
// expression parser's error at the name.
TEST_F(DisListTest, OperandsNameSymbolsAndScriptFunctions) {
  LOAD_RegisterCommands();
  ASSERT_TRUE(Run(std::string("Data.LOAD.Elf ") + KVN_SOURCE_DIR + "/tests/hll/fixtures/wildcard.elf")) << Key();
  std::ifstream table(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/asmsym.txt");
  ASSERT_TRUE(table) << "asmsym.txt";
  std::string row;
  while (std::getline(table, row)) {
    const std::string statement = row.substr(0, row.find('|'));
    std::istringstream words(row.substr(row.find('|') + 1));
    std::vector<std::uint32_t> expected;
    for (std::string w; words >> w;) expected.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
    Poke(AddressValue{0x2000, kProgram}, std::vector<std::uint8_t>(4 * expected.size(), 0xEE));
    ASSERT_TRUE(Run("Data.Assemble P:0x2000 " + statement)) << statement << ": " << Key();
    EXPECT_EQ(DIS_AsmContext().next.offset, 0x2000u + 4 * expected.size()) << statement;
    WindowRecord* w = Open("Data.dump P:0x2000 /Long");
    ASSERT_TRUE(w) << statement;
    std::string shown;
    for (int line = 0; line < 2; ++line) shown += BodyLine(*w, line) + "\n";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      char word[12];
      std::snprintf(word, sizeof word, "%08X", expected[i]);
      const std::size_t at = shown.find(word);
      EXPECT_NE(at, std::string::npos) << statement << ": word " << i << " " << word << " in\n" << shown;
    }
    WIN_Close(*w);
  }
  // A name that no program and no label defines, in a typed line.
  Poke(AddressValue{0x2000, kProgram}, std::vector<std::uint8_t>(4, 0xEE));
  const std::string line = "Data.Assemble P:0x2000 addi r2,r0,0x10+nosuch";
  EXPECT_EQ(CBF_ExecuteAsTyped(line.c_str()), 0);
  EXPECT_EQ(Key(), "##sym_notfnd");
  // The column of the command line, behind its prompt.
  EXPECT_EQ(CBF_ErrorPosition(), CBF_PromptLength() + static_cast<int>(line.find("nosuch")));
  EXPECT_EQ(Peek(AddressValue{0x2000, kProgram}, 4), std::vector<std::uint8_t>(4, 0xEE));
}

TEST_F(DisListTest, AHalfTypedStatementRaisesNothingInPreview) {
  // Also an expression still open at the end, and a name that is not
  // defined (yet): while the line is typed it may be a label to come.
  for (const char* typed : {"ldw r2,", "addi r2,r0,ADDRESS.OFFSET(", "addi r2,r0,(4+", "addi r2,r0,nosuch",
                            "br later", "ldw r2,nosuch(r3)"}) {
    WIN_ClearMessageLine();
    CBF_SetTypedText(std::string("Data.Assemble P:0x3000 ") + typed, -1);
    CBF_PreviewTypedLine();
    EXPECT_EQ(Key(), "") << typed;
  }
}

// The labels of Data.Assemble are symbols of the program "usr": a later
// line names them, and so does any other command.
TEST_F(DisListTest, AssembledLabelsAreSymbolsOfTheProgramUsr) {
  ASSERT_TRUE(Run("Data.Assemble P:0x2100 back: nop")) << Key();
  ASSERT_TRUE(Run("Data.Assemble br back")) << Key();
  EXPECT_EQ(Word(Peek(AddressValue{0x2104, kProgram}, 4), 0), 0x003FFE06u);  // br to 0x2100
  ASSERT_TRUE(Run("Data.Set P:0x2200 %Long ADDRESS.OFFSET(back)+1")) << Key();
  EXPECT_EQ(Word(Peek(AddressValue{0x2200, kProgram}, 4), 0), 0x2101u);
  bool usr = false;
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i) usr = usr || std::string(p->programName) == "usr";
  EXPECT_TRUE(usr);
}

class ReProgramTest : public DisListTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(ReProgramTest, ForwardReferencesTakeTwoPasses) {
  const std::string path = Write("fwd.asm", "beq r2,r3,done\r\nnop\r\ndone: ret\r\n");
  ASSERT_TRUE(Run("Data.ReProgram P:0x1000 " + path)) << Key();
  const auto b = Peek(AddressValue{0x1000, kProgram}, 12);
  // beq with the offset to "done" (0x1008 - 0x1004 = 4).
  EXPECT_EQ(Word(b, 0) >> 6 & 0xFFFF, 4u);
  EXPECT_EQ(Word(b, 8), 0xF800283Au);  // ret
  EXPECT_EQ(DIS_AsmContext().next.offset, 0x100Cu);
}

TEST_F(ReProgramTest, OrgStatementsWriteEachRangeAtItsStart) {
  const std::string path = Write("org.asm", "nop\nORG 0x2000\nnop\nnop\norg 0x3000\nret\n");
  ASSERT_TRUE(Run("Data.ReProgram P:0x1000 " + path)) << Key();
  EXPECT_EQ(Word(Peek(AddressValue{0x1000, kProgram}, 4), 0), 0x0001883Au);
  const auto two = Peek(AddressValue{0x2000, kProgram}, 8);
  EXPECT_EQ(Word(two, 0), 0x0001883Au);
  EXPECT_EQ(Word(two, 4), 0x0001883Au);
  EXPECT_EQ(Word(Peek(AddressValue{0x3000, kProgram}, 4), 0), 0xF800283Au);
  EXPECT_EQ(DIS_AsmContext().next.offset, 0x3004u);
}

TEST_F(ReProgramTest, TheBlockAfterTheCommandInAScriptIsTheSource) {
  const std::string script = Write("rp.cmm", "Data.ReProgram P:0x1400\n(\n  nop\n  ret\n)\nData.Set P:0x1500 %Long 0x12345678\n");
  ASSERT_TRUE(Run("DO " + script)) << Key();
  for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
  const auto b = Peek(AddressValue{0x1400, kProgram}, 8);
  EXPECT_EQ(Word(b, 0), 0x0001883Au);  // nop
  EXPECT_EQ(Word(b, 4), 0xF800283Au);  // ret
  // The script went on behind the block.
  EXPECT_EQ(Word(Peek(AddressValue{0x1500, kProgram}, 4), 0), 0x12345678u);
}

TEST_F(ReProgramTest, AMissingFileIsAnError) {
  EXPECT_FALSE(Run("Data.ReProgram P:0x1000 " + testing::TempDir() + "nowhere.asm"));
}

}  // namespace

// ---- Assist softkeys and the STOre writer --------------------------------------------------------

namespace {

bool Shown(const char* label) {
  for (const CommandEntry* row = DIS_AsmOperandSoftkeys; row->flags != 0; ++row)
    if (std::string(row->label) == label) return (row->flags & kCmdHidden) == 0;
  ADD_FAILURE() << label;
  return false;
}

class AssistTest : public DisListTest {
 protected:
  std::string Preview(const std::string& line) {
    WIN_ClearMessageLine();
    CBF_SetTypedText(line.c_str(), -1);
    CBF_PreviewTypedLine();
    return Key();
  }
};

TEST_F(AssistTest, OperandSoftkeysFollowTheAllowedKinds) {
  struct Case {
    const char* typed;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  const Case cases[] = {
      // A load takes a register, then a memory operand.
      {"Data.Assemble P:0x3000 ldw ", {" R0..R31 "}, {"disp(Rx) ", " #data16 ", "$+/- offs"}},
      {"Data.Assemble P:0x3000 ldw r2,", {"disp(Rx) "}, {" R0..R31 ", " #data16 "}},
      // addi: two registers and an immediate.
      {"Data.Assemble P:0x3000 addi r2,r2,", {" #data16 "}, {" R0..R31 ", "disp(Rx) "}},
      // A branch target.
      {"Data.Assemble P:0x3000 br ", {"$+/- offs", " offset  "}, {" R0..R31 "}},
      // Control registers.
      {"Data.Assemble P:0x3000 rdctl r2,", {"  CRreg  "}, {" R0..R31 "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Preview(c.typed), "") << c.typed;
    for (const char* label : c.shown) EXPECT_TRUE(Shown(label)) << c.typed << " " << label;
    for (const char* label : c.hidden) EXPECT_FALSE(Shown(label)) << c.typed << " " << label;
  }
  EXPECT_NE(DIS_AllowedKinds() & 0x8000u, 0u);
}

TEST_F(AssistTest, AnOperandThatNoRowTakesIsRefusedWhilePreviewed) {
  EXPECT_EQ(Preview("Data.Assemble P:0x3000 add r2,r3,r4,"), "##ASS_No_More_Input");
  EXPECT_EQ(Preview("Data.Assemble P:0x3000 add r2,r3,"), "");
}

TEST_F(DisListTest, StoreWritesTheListSettingsBack) {
  ASSERT_TRUE(Run("SETUP.DIS 0. 12. 30. 40. 10. 20. sYmbol Unsigned Decimal")) << Key();
  ASSERT_TRUE(Run("SETUP.StepTrace ON")) << Key();
  const std::string path = testing::TempDir() + "liststore.cmm";
  ASSERT_TRUE(Run("STOre \"" + path + "\" ALL")) << Key();
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" SETUP.DIS 0. 12. 30. 40. 10. 20. sYmbol Unsigned Decimal\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" SETUP.StepTrace ON\n"), std::string::npos) << text;
  // Running the lines restores the settings.
  ASSERT_TRUE(Run("SETUP.DIS 4. 10. 25. 60. 20. 40. Absolut Signed Hex")) << Key();
  ASSERT_TRUE(Run("SETUP.StepTrace OFF")) << Key();
  ASSERT_TRUE(Run("SETUP.DIS 0. 12. 30. 40. 10. 20. sYmbol Unsigned Decimal")) << Key();
  const DisSetup& s = DIS_Setup();
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.label, 12);
  EXPECT_EQ(s.mnemonic, 30);
  EXPECT_EQ(s.comment, 40);
  EXPECT_EQ(s.head, 10);
  EXPECT_EQ(s.bottom, 20);
  EXPECT_EQ(s.absolute, 0);
  EXPECT_EQ(s.isSigned, 0);
  EXPECT_EQ(s.hex, 0);
  std::remove(path.c_str());
}

}  // namespace

// ---- Events of list windows ----------------------------------------------------------------------

namespace {

class ListEventTest : public DisListTest {
 protected:
  WindowRecord* OpenProgram() {
    Program(0x1000);
    WindowRecord* w = Open("Data.ListAsm P:0x1000");
    return w;
  }
  static void Point(WindowRecord& w, int line, int column = 5) {
    WIN_Pointer().contentLine = w.geometry.scrollLine + line;
    WIN_Pointer().column = column;
  }
  static std::uint32_t MarksAt(std::uint32_t address) {
    AddressValue a{address, kProgram};
    EMU_ResolveProgramAccess(&a);
    std::uint32_t marks = 0, disabled = 0;
    EMU_GetBreakpointMarksAt(&a, &marks, &disabled);
    return marks;
  }
  static bool Visible(int row) { return (DIS_ListWindowMenu[row].flags & kPopupHidden) == 0; }
};

TEST_F(ListEventTest, TheMenuOffersTheBranchTargetOnlyForTransfers) {
  WindowRecord* w = OpenProgram();
  ASSERT_TRUE(w);
  // The call at 0x1008 has a target.
  Point(*w, 2);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 1), 1);
  for (int row = 0; row < 6; ++row) EXPECT_TRUE(Visible(row)) << row;
  ASSERT_NE(DIS_ThereAddress(), nullptr);
  EXPECT_EQ(DIS_ThereAddress()->offset, 0x8000u);
  // Outside context tracking the second "Go Till There" is the usable one.
  EXPECT_NE(DIS_ListWindowMenu[1].flags & kPopupDisabled, 0u);
  EXPECT_EQ(DIS_ListWindowMenu[2].flags & kPopupDisabled, 0u);
  // "List There" opens a list at the target.
  ASSERT_EQ(DIS_GoOrListThere(0), 1) << Key();
  WindowRecord* there = Top();
  ASSERT_TRUE(there);
  DrawAll();
  EXPECT_EQ(DIS_ListState(*there).lines[0].offset, 0x8000u);

  // The load at 0x1004 has none: only the assembler rows.
  Point(*w, 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 1), 1);
  for (int row = 0; row < 4; ++row) EXPECT_FALSE(Visible(row)) << row;
  EXPECT_TRUE(Visible(4));
  EXPECT_TRUE(Visible(5));
  EXPECT_EQ(DIS_ThereAddress(), nullptr);
}

TEST_F(ListEventTest, DoubleClickTogglesTheProgramBreakpoint) {
  WindowRecord* w = OpenProgram();
  ASSERT_TRUE(w);
  Point(*w, 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  EXPECT_EQ(DIS_SelectionKind(), 1);
  DIS_ListWindowEvent(*w, 4);
  EXPECT_NE(MarksAt(0x1004) & 1u, 0u) << Key();
  EXPECT_EQ(MarksAt(0x1000) & 1u, 0u);
  DIS_ListWindowEvent(*w, 4);
  EXPECT_EQ(MarksAt(0x1004) & 1u, 0u) << Key();
}

TEST_F(ListEventTest, PressAndReleaseInTheFlagColumnSetTheBreakpointOfTheCell) {
  WindowRecord* w = OpenProgram();
  ASSERT_TRUE(w);
  const int left = w->geometry.shownLeft;
  // Column 9 of the flag column is the program breakpoint ("wrCBAWRSHP").
  Point(*w, 2, 9 - left);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 104), 1);
  EXPECT_EQ(EMU_Selection().address.offset, 0x1008u);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 108), 1) << Key();
  EXPECT_NE(MarksAt(0x1008) & 1u, 0u);
  // A release on another line does nothing.
  ASSERT_EQ(DIS_ListWindowEvent(*w, 104), 1);
  Point(*w, 3, 9 - left);
  EXPECT_EQ(DIS_ListWindowEvent(*w, 108), 0);
  EXPECT_NE(MarksAt(0x1008) & 1u, 0u);
  // The body is not the flag column.
  Point(*w, 2, 3);
  EXPECT_EQ(DIS_ListWindowEvent(*w, 104), 0);
}

TEST_F(ListEventTest, ADroppedAddressMovesTheWindow) {
  WindowRecord* w = OpenProgram();
  ASSERT_TRUE(w);
  const AddressValue target{0x1100, kProgram};
  EMU_SetTrackProgramAddress(&target);
  WIN_SetLastPickedText(":A:");
  ASSERT_EQ(DIS_ListWindowEvent(*w, 106), 1);
  DrawAll();
  const DisListState& d = DIS_ListState(*w);
  bool shown = false;
  for (int i = 0; i < d.visibleLines; ++i) shown |= d.lines[i].offset == 0x1100u;
  EXPECT_TRUE(shown);
  // Another text is not an address of a list window.
  WIN_SetLastPickedText("hello");
  EXPECT_EQ(DIS_ListWindowEvent(*w, 106), 0);
}

}  // namespace

// ---- The program window ------------------------------------------------------------------------------

namespace {

class ProgramWindowTest : public ReProgramTest {};

TEST_F(ProgramWindowTest, OpensTheFileAndAssemblesItAtTheWindowsAddress) {
  const std::string path = Write("prog.asm", "start: addi r2,r2,5\n  br start\n");
  ASSERT_TRUE(Run("Data.PROGRAM P:0x4000 \"" + path + "\"")) << Key();
  WindowRecord* w = WIN_Current();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->name, ":program");
  std::string text, name;
  ASSERT_TRUE(EDIT_GetWindowText(w, text, name));
  EXPECT_EQ(text, "start: addi r2,r2,5\n  br start\n");
  EXPECT_EQ(name, path);
  ASSERT_EQ(EDIT_Compile(*w), 1) << Key();
  const auto bytes = Peek(AddressValue{0x4000, kProgram}, 8);
  EXPECT_EQ(Word(bytes, 0), 0x10800144u);
  EXPECT_EQ(Word(bytes, 4), 0x003FFE06u);  // br back to 0x4000
  // The window keeps its own next address; the command line's is untouched.
  EXPECT_EQ(DIS_ProgramContext().next.offset, 0x4008u);
  EXPECT_EQ(DIS_AsmContext().next.offset, 0u);
}

TEST_F(ProgramWindowTest, AnErrorPutsTheCursorOnItsPositionAndWritesNothing) {
  const std::string path = Write("bad.asm", "addi r2,r2,5\nldw r2,(\n");
  ASSERT_TRUE(Run("Data.ASSWIN P:0x5000 \"" + path + "\"")) << Key();
  WindowRecord* w = WIN_Current();
  ASSERT_TRUE(w);
  Poke(AddressValue{0x5000, kProgram}, {0, 0, 0, 0});
  EXPECT_THROW(EDIT_Compile(*w), TrapJump);
  EXPECT_EQ(EDIT_CursorLine(*w), 2);
  EXPECT_GT(EDIT_CursorColumn(*w), 1);
  EXPECT_EQ(Word(Peek(AddressValue{0x5000, kProgram}, 4), 0), 0u);
}

TEST_F(ProgramWindowTest, TheLineCheckKeepsTheAllowedKindsAndThePreviewIsQuiet) {
  const std::string path = Write("new.asm", "");
  ASSERT_TRUE(Run("Data.PROGRAM P:0x6000 \"" + path + "\"")) << Key();
  WindowRecord* w = WIN_Current();
  ASSERT_TRUE(w);
  const std::uint32_t kinds = DIS_ProgramCheck("ldw r2,");
  EXPECT_EQ(kinds, DIS_AllowedKinds());
  EXPECT_NE(kinds & 0x4000u, 0u);
  EXPECT_EQ(kinds & 0x40u, 0u);
  EXPECT_EQ(EDIT_CheckLine(*w, "ldw r2,"), 1);
  EXPECT_EQ(DIS_ProgramSoftkeys(), DIS_AsmOperandSoftkeys);
  EXPECT_THROW(EDIT_CheckLine(*w, "add r2,r3,r4,"), TrapJump);
  EXPECT_EQ(EDIT_CursorColumn(*w), 14);
  // A text set by the display is what the window assembles.
  EDIT_SetText(*w, "nop");
  ASSERT_EQ(EDIT_Compile(*w), 1) << Key();
  EXPECT_EQ(Word(Peek(AddressValue{0x6000, kProgram}, 4), 0), 0x0001883Au);
}

}  // namespace

// ---- Button bar and scroll bar -------------------------------------------------------------------------

namespace {

TEST_F(ListEventTest, TheButtonBarFollowsTheStateShown) {
  WindowRecord* w = OpenProgram();
  ASSERT_TRUE(w);
  w->redraw |= kRedrawFull;
  DrawAll();
  ASSERT_EQ(w->buttonTable, DIS_ListButtonsNormal);
  std::vector<std::string> commands;
  const CommandEntry* row = w->buttonTable;
  for (; row->flags == kCmdCommand; ++row) commands.push_back(row->shortName);
  EXPECT_EQ(commands, (std::vector<std::string>{"S", "S.O", "G.N", "G.R", "G.U", "G", "B", "M",
                                                "sYmbol.Browse.Source"}));
  EXPECT_EQ(row->flags, kCmdKeyword);
  EXPECT_STREQ(row->label, "Find:");
  // A state reconstructed from the trace: "Off" in place of "Break".
  CTS_State().active = true;
  DIS_ListWindowUpdate(*w);
  EXPECT_EQ(w->buttonTable, DIS_ListButtonsTrace);
  EXPECT_STREQ(w->buttonTable[6].label, "[:off]Off");
  CTS_State().active = false;
  DIS_ListWindowUpdate(*w);
  EXPECT_EQ(w->buttonTable, DIS_ListButtonsNormal);
}

TEST_F(ListEventTest, TheScrollBarShowsTheTopAddressAndADragMovesLess) {
  WindowRecord* w = OpenProgram();
  ASSERT_TRUE(w);
  const WindowScrollBar first = w->vBar;
  EXPECT_GT(first.total, 0);
  // Ten lines down: the bar moves down.
  WIN_ScrollRequest().lineStep = 10;
  ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  DrawAll();
  const DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(d.topAddress, 0x1028u);
  EXPECT_GT(w->vBar.position, first.position - 1);
  // A drag of the bar by 100 moves the window by 5 lines.
  WIN_ScrollRequest().lineStep = 100;
  WIN_ScrollRequest().source = kScrollFromThumb;
  ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  DrawAll();
  EXPECT_EQ(d.topAddress, 0x103Cu);
}

}  // namespace

// ---- Mixed and source lines from the line records ----------------------------------------------------

namespace {

class SourceLinesTest : public DisListTest {
 protected:
  void SetUp() override {
    DisListTest::SetUp();
    Program(0x1000);
    symtest::AddLine({0x1000, 0x1007, 10});
    symtest::AddLine({0x1008, 0x100B, 11});
    symtest::AddLine({0x100C, 0x10FF, 14});
  }
};

TEST_F(SourceLinesTest, MixShowsTheLineOfEachRecordBeforeItsInstructions) {
  WindowRecord* w = Open("Data.ListMix P:0x1000");
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  struct Expect {
    std::uint32_t offset;
    int kind;
    std::uint32_t line;
  };
  const Expect expected[] = {{0x1000, 1, 10}, {0x1000, 0, 0}, {0x1004, 0, 0}, {0x1008, 1, 11},
                             {0x1008, 0, 0},  {0x100C, 1, 14}, {0x100C, 0, 0}, {0x1010, 0, 0}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(d.lines[i].offset, expected[i].offset) << i;
    EXPECT_EQ(d.lines[i].lineKind, expected[i].kind) << i;
    if (expected[i].kind) {
      EXPECT_EQ(d.lines[i].sourceLine, expected[i].line) << i;
    }
  }
  // The left column shows the line number of a source line, the address of
  // an instruction.
  EXPECT_EQ(CleanRow(LeftLine(*w, 3)).substr(11), std::string(10, ' ') + "11");
  EXPECT_NE(LeftLine(*w, 4).find("00001008"), std::string::npos);
  EXPECT_EQ(CleanRow(BodyLine(*w, 4)), "00080000            call      0x8000");
  // Selecting a source line selects its record's address.
  WIN_Pointer().contentLine = w->geometry.scrollLine + 3;
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  EXPECT_EQ(DIS_SelectionKind(), 2);
  EXPECT_EQ(EMU_Selection().address.offset, 0x1008u);
}

TEST_F(SourceLinesTest, HllShowsOneLinePerRecordWithTheBarOnThePcRecord) {
  SetPc(0x1008);
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(HeaderLine(*w).rfind("source ", 0), 0u);
  ASSERT_EQ(d.lines[0].sourceLine, 10u);
  EXPECT_EQ(d.lines[1].sourceLine, 11u);
  EXPECT_EQ(d.lines[2].sourceLine, 14u);
  EXPECT_EQ(d.lines[1].length, 4u);
  EXPECT_EQ(d.lines[3].lineKind, -1);
  EXPECT_EQ(d.barLine, 1);
}

TEST_F(SourceLinesTest, AnInstructionOverlappingARecordStartIsCut) {
  symtest::AddLine({0x2002, 0x2007, 20});
  Poke(AddressValue{0x2000, kProgram}, Le(0x10800144u));
  Poke(AddressValue{0x2004, kProgram}, Le(0x0001883Au));
  WindowRecord* w = Open("Data.ListAsm P:0x2000");
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(d.lines[0].length, 2u);
  EXPECT_NE(BodyLine(*w, 0).find("//////////"), std::string::npos) << BodyLine(*w, 0);
  EXPECT_EQ(d.lines[1].offset, 0x2002u);
}

}  // namespace

namespace {

TEST_F(SourceLinesTest, ScrollingUpInMixMatchesTheForwardLines) {
  WindowRecord* w = Open("Data.ListMix P:0x100C");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  ASSERT_EQ(d.lines[0].lineKind, 1);
  ASSERT_EQ(d.lines[0].sourceLine, 14u);
  // One line up: the call at 0x1008; four up: the source line 10.
  WIN_ScrollRequest().lineStep = -1;
  ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  DrawAll();
  EXPECT_EQ(d.lines[0].offset, 0x1008u);
  EXPECT_EQ(d.lines[0].lineKind, 0);
  WIN_ScrollRequest().lineStep = -4;
  ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  DrawAll();
  EXPECT_EQ(d.lines[0].offset, 0x1000u);
  EXPECT_EQ(d.lines[0].lineKind, 1);
  EXPECT_EQ(d.lines[0].sourceLine, 10u);
}

TEST_F(SourceLinesTest, HllScrollsByLineRecords) {
  WindowRecord* w = Open("Data.ListHll P:0x100C");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  ASSERT_EQ(d.lines[0].sourceLine, 14u);
  WIN_ScrollRequest().lineStep = -2;
  ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  DrawAll();
  EXPECT_EQ(d.lines[0].sourceLine, 10u);
  WIN_ScrollRequest().lineStep = 1;
  ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  DrawAll();
  EXPECT_EQ(d.lines[0].sourceLine, 11u);
}

}  // namespace

namespace {

// A line of a byte-code list: an instruction longer than a word is decoded
// from all the bytes the window has read; its code column shows them in
// memory order, cut after the four that fit.
TEST_F(DisListTest, AByteCodeLineDecodesFromAllReadBytes) {
  Program(0x1000);
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  ASSERT_TRUE(w);
  DisListState d = DIS_ListState(*w);
  d.codeKind = 2;
  JAVA_SetMachineKind(JavaVmKind::KAFFE);
  const std::uint8_t code[] = {0xC8, 0x00, 0x00, 0x01, 0x00, 0xB1, 0x00, 0x00};  // goto_w, return
  const std::uint8_t readable[] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::uint32_t length = 0;
  const std::string line = CleanRow(DIS_FormatListLine(d, AddressValue{0x1000, kProgram}, code, readable,
                                                       sizeof code, &length));
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(line.substr(0, 9), "C8000001\x1D");
  EXPECT_NE(line.find("goto_w             0x1100"), std::string::npos) << line;
  // With the operand bytes unreadable the instruction is not made up.
  const std::uint8_t wordOnly[] = {1, 1, 1, 1, 5, 5, 5, 5};
  const std::string cut = CleanRow(DIS_FormatListLine(d, AddressValue{0x1000, kProgram}, code, wordOnly,
                                                      sizeof code, &length));
  EXPECT_EQ(length, 1u);
  EXPECT_NE(cut.find("unused             0xC8"), std::string::npos) << cut;
}

// While the current frame is inside the Java virtual machine, a list window
// of byte code puts the execution bar on the VM's IP and follows it; a
// window of native code keeps its bar on the native PC, and out of the VM
// the following window goes back to it.
TEST_F(DisListTest, InTheVmByteCodeWindowsMarkAndFollowTheVmIp) {
  Program(0x1000);
  SetPc(0x1100);
  JAVA_SetMachineKind(JavaVmKind::J2ME_CLDC);
  // iconst_2, istore_0, iload_0, invokestatic, istore_1, return
  Poke(AddressValue{0x2000, kProgram}, {0x05, 0x3B, 0x1A, 0xB8, 0x00, 0x40, 0x3C, 0xB1});
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  const auto enterVm = [&](std::uint32_t ip) {
    regs[kFrameWordVm] = 1;
    regs[kFrameWordVmPc] = ip;
    regs[kFrameWordVmAccess] = kJavaAccess;
  };
  enterVm(0x2003);
  WindowRecord* following = Open("Data.List");
  ASSERT_TRUE(following);
  WindowRecord* native = Open("Data.ListAsm P:0x10F0");
  ASSERT_TRUE(native);
  // Windows at the byte code's address: in its space, and the same memory
  // as native code.
  WindowRecord* inJ = Open("Data.List J:0x2000");
  ASSERT_TRUE(inJ);
  WindowRecord* inP = Open("Data.List P:0x2000");
  ASSERT_TRUE(inP);
  const auto redraw = [&] {
    for (WindowRecord* w : {following, native, inJ, inP}) w->redraw |= kRedrawFull;
    DrawAll();
  };
  redraw();
  const DisListState& f = DIS_ListState(*following);
  const DisListState& n = DIS_ListState(*native);
  struct Case {
    std::uint32_t ip;        // 0: out of the VM
    std::uint32_t barAt;     // where the following window's bar is
    bool inJavaSpace;        // its line in the byte-code space
    const char* mnemonic;    // the instruction on the bar line
    bool repositioned;       // the bar on the head margin
  };
  const Case cases[] = {
      {0x2003, 0x2003, true, "invokestatic", true},
      {0x2006, 0x2006, true, "istore_1", false},
      {0x2007, 0x2007, true, "return", false},
      {0x2000, 0x2000, true, "iconst_2", false},
      {0, 0x1100, false, "nop", true},
  };
  for (const Case& c : cases) {
    if (c.ip) enterVm(c.ip);
    else regs[kFrameWordVm] = 0;
    redraw();
    ASSERT_GE(f.barLine, 0) << std::hex << c.ip;
    const DisLine& l = f.lines[f.barLine];
    EXPECT_EQ(l.offset, c.barAt) << std::hex << c.ip;
    EXPECT_EQ((l.access & 0x3FFFFFFFu) == kJavaAccess, c.inJavaSpace) << std::hex << c.ip;
    if (c.repositioned) {
      EXPECT_EQ(f.barLine, f.headLines) << std::hex << c.ip;
    }
    EXPECT_NE(CleanRow(BodyLine(*following, f.barLine)).find(c.mnemonic), std::string::npos)
        << std::hex << c.ip << ": " << CleanRow(BodyLine(*following, f.barLine));
    // The native windows' bar stays on the native PC.
    ASSERT_GE(n.barLine, 0);
    EXPECT_EQ(n.lines[n.barLine].offset, 0x1100u) << std::hex << c.ip;
    EXPECT_EQ(DIS_ListState(*inP).barLine, -1) << std::hex << c.ip;
    // The window in the byte-code space has it on the IP.
    const DisListState& j = DIS_ListState(*inJ);
    if (c.ip) {
      ASSERT_GE(j.barLine, 0) << std::hex << c.ip;
      EXPECT_EQ(j.lines[j.barLine].offset, c.ip);
    } else {
      EXPECT_EQ(j.barLine, -1);
    }
  }
}

}  // namespace
