// The debugger of an auxiliary processor against the test back end (a
// tiny processor over a byte array, tests/emu/plugins/apu_plugin.c): the
// binding, memory in APU units, run control, breakpoints, the windows, and
// what happens without a back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/sys.h"
#include "core/host/file.h"
#include "cpu/dis.h"
#include "emu/emuapuhooks.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "views/apu.h"
#include "views/dislist.h"
#include "views/dump.h"
#include "views/per.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/win.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sym_program.h"
#include "tests/views/views_fixture.h"

namespace {

const std::string kPlugins = std::string(KVN_BINARY_DIR) + "/tests/plugins/";
constexpr AccessWord kP = kApuProgram;
constexpr AccessWord kD = kApuData;

class ApuTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    APU_Reset();
    APU_State().dumpFlag = 0;
    from_ = AREA_LineCount(0);
  }
  void TearDown() override {
    APU_Reset();
    symtest::Clear();
    ViewsTest::TearDown();
  }
  bool Load(const std::string& args = "") { return Run("APU.LOAD " + kPlugins + "apuplugin.so " + args); }
  // The lines printed since the last call.
  std::vector<std::string> Printed() {
    std::vector<std::string> lines;
    for (std::size_t i = from_; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    from_ = AREA_LineCount(0);
    return lines;
  }
  static std::vector<std::uint8_t> Bytes(std::uint32_t at, std::uint32_t n, AccessWord access = kD) {
    std::vector<std::uint8_t> out(n);
    EXPECT_EQ(APU_CallbackRequest(AddressValue{at, access}, n, 0, out.data()), 1);
    return out;
  }
  static void Put(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(APU_WriteMemory(AddressValue{at, kD}, static_cast<std::uint32_t>(bytes.size()), 0, bytes.data()), 1);
  }
  std::size_t from_ = 0;
};

TEST_F(ApuTest, LoadBindsTheBackEndAndHandsItTheArguments) {
  ASSERT_TRUE(Load("1 2--3"));
  EXPECT_TRUE(APU_State().loaded);
  const std::vector<std::string> lines = Printed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "apu init count=3 file=apuplugin.so t1=1");
  EXPECT_EQ(APU_State().spaces[0].name, "P");
  EXPECT_EQ(APU_State().spaces[0].access, kApuProgram);
  EXPECT_EQ(APU_State().spaces[1].access, kApuData);
  EXPECT_EQ(APU_DefaultInstructionLength(), 2u);
  // The command line reaches the back end as its argument vector.
  ASSERT_TRUE(Run("APU.COMMAND hello 0x10 P:0x20 5--7"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"apu command hello|0x10|P:0x20|5--7 v=0x0,0x10,0x20,0x5 e=0x0,0x0,0x0,0x7"});
  // A second load unloads the first.
  ASSERT_TRUE(Load());
  const std::vector<std::string> again = Printed();
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again[0], "apu unload");
}

TEST_F(ApuTest, RefusedOrMissingLibrariesLeaveNothingBound) {
  struct Case {
    std::string file;
  };
  for (const Case& c : {Case{kPlugins + "apurefuse.so"}, Case{kPlugins + "nosuchapu.so"}}) {
    EXPECT_FALSE(Run("APU.LOAD " + c.file)) << c.file;
    EXPECT_FALSE(APU_State().loaded) << c.file;
    for (int s = 0; s < static_cast<int>(ApuSlot::Count); ++s)
      EXPECT_EQ(APU_Callback(static_cast<ApuSlot>(s)), nullptr) << c.file << " slot " << s;
  }
}

TEST_F(ApuTest, RequestsWithoutCallbacksGiveTheirStatuses) {
  // No back end at all, and one that registered only its spaces.
  for (const bool bare : {false, true}) {
    if (bare) {
      ASSERT_TRUE(Run("APU.LOAD " + kPlugins + "apubare.so"));
    }
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(APU_CallbackRequest(AddressValue{0, kD}, 4, 0, buffer), kApuNoMemoryService) << bare;
    EXPECT_EQ(APU_WriteMemory(AddressValue{0, kD}, 4, 0, buffer), kApuNoMemoryService) << bare;
    struct Command {
      const char* line;
      int status;
    };
    for (const Command& c : {Command{"APU.Step", kApuNoCallback}, Command{"APU.Go", kApuNoCallback},
                             Command{"APU.COMMAND x", kApuNoCallback}}) {
      EXPECT_FALSE(Run(c.line)) << c.line;
      EXPECT_EQ(Key(), EMU_StatusKey(c.status)) << c.line << " " << bare;
    }
    std::string text, symbolic;
    DecodedInstruction out;
    const std::uint8_t code[4] = {0, 0, 0, 0};
    APU_Disassemble(AddressValue{0, kP}, code, sizeof code, text, symbolic, out);
    EXPECT_EQ(text, "undef");
    EXPECT_EQ(out.flags, 128u);
    EXPECT_EQ(out.length, 1u);
    EXPECT_FALSE(APU_MapToHost(AddressValue{0, kP}, nullptr));
    // The state stays stopped; the program counter becomes 0.
    EXPECT_EQ(APU_RefreshState(), 1);
    EXPECT_EQ(APU_State().state, 0);
    APU_NotifyChange();  // nothing to call: nothing happens
  }
}

TEST_F(ApuTest, DataSetWritesInApuUnits) {
  struct Case {
    std::string loadArgs;
    std::string command;
    std::uint32_t at;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      // Three copies of the 3-byte value and then its first byte.
      {"", "APU.Data.Set D:0x0--0x9 %Byte 0x11 0x22 0x33", 0,
       {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x00}},
      // A unit of 4: D:0x10--0x11 is the bytes 0x40 to 0x47.
      {"4", "APU.Data.Set D:0x10--0x11 %Byte 0xAB", 0x3F, {0x00, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0x00}},
      // A single address of unit 4, the value written as it is.
      {"4", "APU.Data.Set D:0x3 %Byte 1 2", 0xC, {0x01, 0x02, 0x00}},
      // The program space's unit 2.
      {"", "APU.Data.Set P:0x10 %Byte 0x7E", 0x20, {0x7E}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load(c.loadArgs)) << c.command;
    ASSERT_TRUE(Run(c.command)) << c.command << " " << Key();
    EXPECT_EQ(Bytes(c.at, static_cast<std::uint32_t>(c.bytes.size())), c.bytes) << c.command;
  }
}

TEST_F(ApuTest, DataSetMergesMaskedValuesAndContinues) {
  ASSERT_TRUE(Load());
  Put(0x30, {0xF0, 0x0F});
  ASSERT_TRUE(Run("APU.Data.Set D:0x30 %Byte 0y0101xxxx"));
  EXPECT_EQ(Bytes(0x30, 1), std::vector<std::uint8_t>{0x50});
  // Without an address it goes on after the last byte written.
  ASSERT_TRUE(Run("APU.Data.Set %Byte 0x66"));
  EXPECT_EQ(Bytes(0x30, 2), (std::vector<std::uint8_t>{0x50, 0x66}));
}

TEST_F(ApuTest, GoStopsAtABreakpointAndDeleteRestoresTheBytes) {
  ASSERT_TRUE(Load());
  Put(0x200, {0x01, 0x42});  // LDI 0x42 where the breakpoint goes
  ASSERT_TRUE(Run("APU.Break.Set P:0x100"));
  // Unit 2: the pattern sits at byte 0x200, the list names P:0x100.
  EXPECT_EQ(Bytes(0x200, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
  ASSERT_EQ(APU_State().sorted.size(), 1u);
  const ApuBreakpoint& b = APU_State().breakpoints[APU_State().sorted[0]];
  EXPECT_EQ(APU_FormatAddress(b.start), "P:0x100");
  EXPECT_EQ(b.flags & 0xF, kApuImplSoft);
  ASSERT_TRUE(Run("APU.Go"));
  EXPECT_EQ(APU_State().state, 0);
  EXPECT_EQ(APU_State().pc.offset, 0x200u);
  ASSERT_TRUE(Run("APU.Break.Delete"));
  EXPECT_TRUE(APU_State().sorted.empty());
  EXPECT_EQ(Bytes(0x200, 2), (std::vector<std::uint8_t>{0x01, 0x42}));
}

TEST_F(ApuTest, GoWithAnAddressStepsOffTheBreakpointAndDropsTheTemporary) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Run("APU.Break.Set P:0x10"));
  ASSERT_TRUE(Run("APU.Go"));
  ASSERT_EQ(APU_State().pc.offset, 0x20u);
  // From the planted breakpoint at the program counter to a temporary one.
  ASSERT_TRUE(Run("APU.Go P:0x40"));
  EXPECT_EQ(APU_State().pc.offset, 0x80u);
  EXPECT_EQ(APU_State().sorted.size(), 2u);
  // The breakpoint stepped over is planted again.
  EXPECT_EQ(Bytes(0x20, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
  APU_Poll();  // the idle poll sees the end of the go
  ASSERT_EQ(APU_State().sorted.size(), 1u);
  EXPECT_EQ(Bytes(0x80, 2), (std::vector<std::uint8_t>{0x00, 0x00}));
  EXPECT_EQ(APU_State().runMode, 0);
}

TEST_F(ApuTest, StepRunsOneInstructionOverAPlantedBreakpoint) {
  ASSERT_TRUE(Load());
  Put(0x0, {0x01, 0x5A, 0x02, 0x80});  // LDI 0x5A; STA 0x80
  ASSERT_TRUE(Run("APU.Break.Set P:0x0"));
  ASSERT_TRUE(Run("APU.Step"));
  EXPECT_EQ(APU_State().pc.offset, 2u);
  EXPECT_EQ(Bytes(0x0, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));  // planted again
  ASSERT_TRUE(Run("APU.Step"));
  EXPECT_EQ(Bytes(0x80, 1), std::vector<std::uint8_t>{0x5A});
}

TEST_F(ApuTest, DoublesAreMergedAndPermanentWins) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Run("APU.Break P:0x8"));  // temporary
  ASSERT_TRUE(Run("APU.Break.Set P:0x8"));
  ASSERT_TRUE(Run("APU.Break.Set P:0x8"));
  ASSERT_EQ(APU_State().sorted.size(), 1u);
  const ApuBreakpoint& b = APU_State().breakpoints[APU_State().sorted[0]];
  EXPECT_EQ(b.kindWord & kApuBpTemporary, 0u);
  EXPECT_EQ(Bytes(0x10, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
  // The saved bytes are the original ones, not the pattern.
  ASSERT_TRUE(Run("APU.Break.Init"));
  ASSERT_TRUE(Run("APU.Break.Delete P:0x8"));
  EXPECT_EQ(Bytes(0x10, 2), (std::vector<std::uint8_t>{0x00, 0x00}));
}

TEST_F(ApuTest, DataBreakpointsAreOnChip) {
  ASSERT_TRUE(Load());
  struct Case {
    std::string options;
    std::uint32_t type;
    std::string kind;
  };
  const Case cases[] = {{"/R", APU_BP_READ, "Read     "},
                        {"/W", APU_BP_WRITE, "Write    "},
                        {"/RW", APU_BP_READWRITE, "ReadWrite"}};
  int handle = 0;
  for (const Case& c : cases) {
    Printed();
    ASSERT_TRUE(Run("APU.Break.Set D:0x40--0x43 " + c.options)) << c.options << " " << Key();
    const std::string h = std::to_string(++handle);
    EXPECT_EQ(Printed(), std::vector<std::string>{"apu onchip set 0x40 0x43 1 " + std::to_string(c.type) + " -> " + h})
        << c.options;
    ASSERT_EQ(APU_State().sorted.size(), 1u);
    const ApuBreakpoint& b = APU_State().breakpoints[APU_State().sorted[0]];
    EXPECT_EQ(APU_BreakListLine(b), "D:0x40--0x43             " + c.kind + " Onchip") << c.options;
    ASSERT_TRUE(Run("APU.Break.Delete"));
    EXPECT_EQ(Printed(), std::vector<std::string>{"apu onchip clear " + h}) << c.options;
  }
  // No handle left: a warning, and the entry stays pending.
  ASSERT_TRUE(Run("APU.COMMAND onchip 0"));
  ASSERT_TRUE(Run("APU.Break.Set D:0x40 /R"));
  EXPECT_EQ(Key(), "#emu_noshard");
  EXPECT_NE(APU_State().breakpoints[APU_State().sorted[0]].flags & kApuBpPending, 0);
}

TEST_F(ApuTest, DataOptionsAreLockedWithoutDataBreakpoints) {
  ASSERT_TRUE(Run("APU.LOAD " + kPlugins + "apubare.so"));
  EXPECT_FALSE(Run("APU.Break.Set D:0x40 /R"));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
}

TEST_F(ApuTest, MarksShowTheKindsAtEachAddress) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Run("APU.Break.Set P:0x2"));
  ASSERT_TRUE(Run("APU.Break.Set D:0x11--0x12 /W"));
  std::uint32_t marks[4] = {};
  APU_BreakpointMarks(AddressValue{0x3, kP}, 3, marks);
  EXPECT_EQ(marks[0], 0u);
  EXPECT_EQ(marks[1], 0x10001u);
  EXPECT_EQ(marks[2], 0u);
  APU_BreakpointMarks(AddressValue{0x10, kD}, 4, marks);
  EXPECT_EQ(marks[0], 0u);
  EXPECT_EQ(marks[1], 0x100010u);
  EXPECT_EQ(marks[2], 0x100010u);
  EXPECT_EQ(marks[3], 0u);
  EXPECT_EQ(APU_MarkColumn(0x10001), "         P");
  EXPECT_EQ(APU_MarkColumn(0x100018), "       WR ");
}

TEST_F(ApuTest, LocalMenuCommandsFollowTheBreakpoints) {
  ASSERT_TRUE(Load());
  const AddressValue p{0x20, kP};  // P:0x10 in units of 2
  const AddressValue d{0x30, kD};
  struct Case {
    ApuMenuAction action;
    AddressValue at;
    std::string before;
    std::string after;  // once the command ran
  };
  const Case cases[] = {
      {ApuMenuAction::Breakpoint, p, "APU.B.S P:0x10 /P", "APU.B.D P:0x10 /P"},
      {ApuMenuAction::BreakpointRead, d, "APU.B.S D:0x30 /R", "APU.B.D D:0x30 /R"},
      {ApuMenuAction::BreakpointWrite, d, "APU.B.S D:0x30 /W", "APU.B.D D:0x30 /W"},
      {ApuMenuAction::BreakpointReadWrite, d, "APU.B.S D:0x30 /RW", "APU.B.D D:0x30 /RW"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(APU_MenuCommand(c.action, c.at), c.before);
    ASSERT_TRUE(Run(c.before)) << c.before << " " << Key();
    EXPECT_EQ(APU_MenuCommand(c.action, c.at), c.after);
  }
  EXPECT_EQ(APU_MenuCommand(ApuMenuAction::GoTill, p), "APU.G");
  EXPECT_EQ(APU_MenuCommand(ApuMenuAction::GoTill, AddressValue{0x40, kP}), "APU.G P:0x20");
  EXPECT_EQ(APU_MenuCommand(ApuMenuAction::GoTillRead, d), "APU.G D:0x30 /R");
  EXPECT_EQ(APU_MenuCommand(ApuMenuAction::SetPcHere, p), "APU.R.S PC P:0x10");
  // The menu: a program address offers Go Till and Breakpoint (checked).
  APU_SelectAddress(p);
  EXPECT_EQ(APU_LocalMenu[1].flags & kPopupDisabled, 0u);
  EXPECT_NE(APU_LocalMenu[2].flags & kPopupDisabled, 0u);
  EXPECT_NE(APU_LocalMenu[3].flags & kPopupChecked, 0u);
  APU_SelectAddress(d);
  EXPECT_NE(APU_LocalMenu[1].flags & kPopupDisabled, 0u);
  EXPECT_EQ(APU_LocalMenu[4].flags & kPopupDisabled, 0u);
  EXPECT_NE(APU_LocalMenu[4].flags & kPopupChecked, 0u);
  APU_SelectAddress(d, false);
  for (int row = 1; row <= 4; ++row) EXPECT_NE(APU_LocalMenu[row].flags & kPopupDisabled, 0u) << row;
}

TEST_F(ApuTest, StateFieldNamesTheState) {
  ASSERT_TRUE(Load());
  struct Case {
    const char* command;  // to the back end before the refresh, or null
    std::string field;
    int kind;
  };
  const Case cases[] = {
      {nullptr, "stopped        ", 0},
      {"APU.COMMAND run", "running        ", 2},
      {"APU.COMMAND text \"A_verylongstatetext\"", "Averylongstatet", 2},
      {"APU.COMMAND fail", "noaccess       ", 3},
  };
  for (const Case& c : cases) {
    if (c.command) {
      ASSERT_TRUE(Run(c.command)) << c.command;
    }
    APU_RefreshState();
    int kind = -1;
    EXPECT_EQ(APU_StateField(&kind), c.field) << (c.command ? c.command : "");
    EXPECT_EQ(kind, c.kind) << c.field;
  }
  // A failing state request makes memory inaccessible.
  std::uint8_t b[2];
  EXPECT_NE(APU_CallbackRequest(AddressValue{0, kD}, 2, 0, b), 1);
}

TEST_F(ApuTest, RunStateErrors) {
  ASSERT_TRUE(Load());
  struct Case {
    const char* line;
    const char* key;
  };
  ASSERT_TRUE(Run("APU.COMMAND run"));
  for (const Case& c : {Case{"APU.Step", "#emu_apuisrun"}, Case{"APU.Go", "#emu_apuisrun"}}) {
    EXPECT_FALSE(Run(c.line)) << c.line;
    EXPECT_EQ(Key(), c.key) << c.line;
  }
  ASSERT_TRUE(Run("APU.Break"));  // stops it
  EXPECT_EQ(APU_State().state, 0);
  EXPECT_FALSE(Run("APU.Break"));
  EXPECT_EQ(Key(), "#emu_apuisstop");
}

TEST_F(ApuTest, NoticesAndDumpFlag) {
  ASSERT_TRUE(Load());
  Printed();
  EMU_Apu().notifyChange();
  EMU_Apu().notifyChange();
  ASSERT_TRUE(Run("APU.COMMAND changes"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"apu changes 2"});
  struct Case {
    int argument;
    int flag;
  };
  for (const Case c : {Case{5, 0}, Case{0, 1}, Case{-1, 0}}) {
    ASSERT_TRUE(Run("APU.COMMAND dumpflag " + std::to_string(c.argument)));
    EXPECT_EQ(Printed(), std::vector<std::string>{"apu dumpflag " + std::to_string(c.flag)});
    EXPECT_EQ(APU_GetDumpFlag(), c.flag);
  }
  ASSERT_TRUE(Run("APU.COMMAND exec \"APU.COMMAND pc 0x6\""));
  EXPECT_EQ(Printed(), std::vector<std::string>{"apu exec 1"});
  APU_RefreshState();
  EXPECT_EQ(APU_State().pc.offset, 6u);
  ASSERT_TRUE(Run("APU.COMMAND exec \"NOSUCHCOMMAND\""));
  const std::vector<std::string> failed = Printed();
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back(), "apu exec -1");
}

TEST_F(ApuTest, ResetUnbindsAndForgetsTheBreakpoints) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Run("APU.Break.Set P:0x4"));
  ASSERT_TRUE(Run("APU.RESet"));
  EXPECT_FALSE(APU_State().loaded);
  EXPECT_TRUE(APU_State().sorted.empty());
  EXPECT_EQ(APU_Callback(ApuSlot::Read), nullptr);
}

TEST_F(ApuTest, BreakListWindowShowsTheEntries) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Run("APU.Break.Set P:0x100"));
  ASSERT_TRUE(Run("APU.Break.Set D:0x40--0x47 /W"));
  ASSERT_TRUE(Run("APU.Break.List"));
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0), "address                  types     impl   symbol");
  EXPECT_EQ(BodyLine(*w, 1), "P:0x100                  Program    SOFT");
  EXPECT_EQ(BodyLine(*w, 2), "D:0x40--0x47             Write     Onchip");
}

TEST_F(ApuTest, SymbolsOfApuAddressesComeThroughTheMap) {
  ASSERT_TRUE(Load());
  symtest::AddFunction(0x10000200, 0x100002FF, "apu_main");
  struct Case {
    std::uint32_t byte;
    std::string text;
  };
  for (const Case& c : {Case{0x200, "apu_main"}, Case{0x206, "apu_main+0x3"}, Case{0x1FE, ""}})
    EXPECT_EQ(APU_SymbolText(AddressValue{c.byte, kP}, 60), c.text) << c.byte;
  ASSERT_TRUE(Run("APU.Break.Set P:0x101"));
  ASSERT_TRUE(Run("APU.Break.List"));
  DrawAll();
  EXPECT_EQ(BodyLine(*Top(), 1), "P:0x101                  Program    SOFT  apu_main+0x1");
}

TEST_F(ApuTest, ListWindowDisassemblesApuCode) {
  ASSERT_TRUE(Load());
  Put(0x0, {0x01, 0x5A, 0x02, 0x80, 0x33, 0x00, 0x00, 0x00});
  ASSERT_TRUE(Run("APU.List P:0x0"));
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  std::vector<std::string> lines;
  for (int line = 0; line < 4; ++line) lines.push_back(BodyLine(*w, line));
  const auto has = [&](int line, const std::string& text) {
    return lines[static_cast<std::size_t>(line)].find(text) != std::string::npos;
  };
  EXPECT_TRUE(has(0, "LDI 0x5A")) << lines[0];
  EXPECT_TRUE(has(1, "STA 0x80")) << lines[1];
  EXPECT_TRUE(has(2, "undef")) << lines[2];
  EXPECT_TRUE(has(3, "NOP")) << lines[3];
}

TEST_F(ApuTest, DumpWindowReadsThroughTheBackEnd) {
  ASSERT_TRUE(Load("4"));
  Put(0x40, {0x11, 0x22, 0x33, 0x44, 0xA5});
  // D:0x10 in units of 4 is the byte 0x40.
  ASSERT_TRUE(Run("APU.Data.dump D:0x10 /Byte"));
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const std::string line = BodyLine(*w, 0);
  EXPECT_NE(line.find("11 22 33 44 A5"), std::string::npos) << line;
}

TEST_F(ApuTest, WindowsWithoutABackEndShowTheMissingService) {
  ASSERT_TRUE(Run("APU.Data.dump D:0x10"));
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  std::string all;
  for (int line = 0; line < 3; ++line) all += BodyLine(*w, line) + "\n";
  EXPECT_NE(all.find(EMU_StatusText(kApuNoMemoryService)), std::string::npos) << all;
}

TEST_F(ApuTest, ViewsOpenTheShippedDescriptions) {
  ASSERT_TRUE(Load());
  // The files as shipped in the system directory.
  for (const char* name : {"perapu.per", "perapureg.per"})
    std::filesystem::copy_file(std::string(KVN_SOURCE_DIR) + "/sys/" + name, systemDir_ + "/" + name);
  FILE_Init();  // the system directory of the fixture
  struct Case {
    std::string command;
    std::string field;
  };
  // The bytes come from the APU, not from the main target.
  Put(0x80, {0x5A});
  Put(0x0, {0x01, 0x42});
  for (const Case& c : {Case{"APU.View", "R0      5A"}, Case{"APU.Register", "INSN    4201  OP 01 ARG 42"}}) {
    ASSERT_TRUE(Run(c.command)) << c.command << " " << Key();
    WindowRecord* w = Top();
    ASSERT_NE(w, nullptr);
    DrawAll();
    std::string all;
    for (int line = 0; line < 6; ++line) all += BodyLine(*w, line) + "\n";
    EXPECT_NE(all.find(c.field), std::string::npos) << c.command << "\n" << all;
  }
}

TEST_F(ApuTest, DataSetFillsEveryRangeOfTheArgument) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Run("APU.Data.Set D:0x0--0x1||D:0x4--0x5 %Byte 0x77")) << Key();
  EXPECT_EQ(Bytes(0, 7), (std::vector<std::uint8_t>{0x77, 0x77, 0, 0, 0x77, 0x77, 0}));
}

TEST_F(ApuTest, BackEndsReachMainTargetMemory) {
  ASSERT_TRUE(Load());
  const AddressValue at{0x1000, kData};
  Poke(at, {0xDE, 0xAD, 0xBE, 0xEF});
  Printed();
  ASSERT_TRUE(Run("APU.COMMAND peek 0x1000"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"apu peek 1 DE AD BE EF"});
  ASSERT_TRUE(Run("APU.COMMAND poke 0x1002 0x5A"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"apu poke 1"});
  EXPECT_EQ(Peek(at, 4), (std::vector<std::uint8_t>{0xDE, 0xAD, 0x5A, 0xEF}));
}

TEST_F(ApuTest, DataLoadWritesThroughTheBackEnd) {
  ASSERT_TRUE(Load());
  const std::string file = tempDir_ + "/apu.bin";
  WriteFile(file, std::string("\x01\x02\x03\x04", 4));
  ASSERT_TRUE(Run("APU.Data.LOAD.Binary " + file + " D:0x20")) << Key();
  EXPECT_EQ(Bytes(0x20, 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 0}));
}

TEST_F(ApuTest, PermanentAndTemporaryDoublesOfOneAddressMergeIntoOne) {
  ASSERT_TRUE(Load());
  // A temporary one between two permanent ones in the sorted order.
  ASSERT_TRUE(Run("APU.Break.Set P:0x8"));
  ASSERT_TRUE(Run("APU.Break P:0x8"));
  ASSERT_TRUE(Run("APU.Break.Set P:0x8"));
  ASSERT_EQ(APU_State().sorted.size(), 1u);
  EXPECT_EQ(APU_State().breakpoints[APU_State().sorted[0]].kindWord & kApuBpTemporary, 0u);
  ASSERT_TRUE(Run("APU.Break.Init"));
  EXPECT_EQ(APU_State().sorted.size(), 1u);
}

TEST_F(ApuTest, GroupIsLockedUntilASystemReset) {
  EMU_LockRootRow("APU", 1);
  EXPECT_FALSE(Run("APU.RESet"));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
  ASSERT_TRUE(Run("RESet")) << Key();
  EXPECT_TRUE(Run("APU.RESet")) << Key();
}

TEST_F(ApuTest, ListWindowWithoutAnAddressFollowsTheApuProgramCounter) {
  ASSERT_TRUE(Load());
  Put(0x0, {0x01, 0x11, 0x01, 0x22, 0x01, 0x33, 0x01, 0x44});
  ASSERT_TRUE(Run("APU.COMMAND pc 0x6"));
  APU_RefreshState();
  ASSERT_TRUE(Run("APU.List"));
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const int bar = DIS_ListState(*w).barLine;
  ASSERT_GE(bar, 0);
  EXPECT_NE(BodyLine(*w, bar).find("LDI 0x44"), std::string::npos) << BodyLine(*w, bar);
  // A step moves the bar to the next instruction.
  ASSERT_TRUE(Run("APU.Step"));
  DrawAll();
  const int next = DIS_ListState(*w).barLine;
  ASSERT_GE(next, 0);
  EXPECT_NE(BodyLine(*w, next).find("NOP"), std::string::npos) << BodyLine(*w, next);
}

TEST_F(ApuTest, BreakListRowsOpenTheCodeAndDelete) {
  ASSERT_TRUE(Load());
  Put(0x200, {0x01, 0x42});
  ASSERT_TRUE(Run("APU.Break.Set P:0x100"));
  ASSERT_TRUE(Run("APU.Break.List"));
  WindowRecord* list = Top();
  ASSERT_NE(list, nullptr);
  DrawAll();
  constexpr int kDouble = 4, kDelete = 18;
  WIN_Pointer().contentLine = 0;  // the header: nothing happens
  EXPECT_EQ(list->elementCommand(*list, kDouble), 0);
  WIN_Pointer().contentLine = 1;
  ASSERT_EQ(list->elementCommand(*list, kDouble), 1);
  WindowRecord* code = Top();
  ASSERT_NE(code, list);
  DrawAll();
  EXPECT_NE(BodyLine(*code, 0).find("BRK"), std::string::npos) << BodyLine(*code, 0);
  ASSERT_EQ(list->elementCommand(*list, kDelete), 1);
  EXPECT_TRUE(APU_State().sorted.empty());
  EXPECT_EQ(Bytes(0x200, 2), (std::vector<std::uint8_t>{0x01, 0x42}));
}

// What the screen shows of the APU: the status line, and the windows as
// the display receives them.
class ApuScreenTest : public ApuTest {
 protected:
  void SetUp() override {
    ApuTest::SetUp();
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 200, 80));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 200, 80)));
    WIN_Init();
    WIN_SetDisplayMaximum(200, 80, 8, 16);
    WIN_SetScreenSize(200, 80);
  }
  // One main-loop pass; the requests it sent are decoded.
  void Update() {
    SYS_UpdateWindows(0);
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) decoder_.Apply(requests[sent_].stream);
    ASSERT_TRUE(decoder_.Errors().empty()) << decoder_.Errors().front();
  }
  // A status field as shown (after the PC field, 0): colour and text.
  std::pair<int, std::string> Field(int field) const {
    const auto it = decoder_.statusFields.find(field);
    return it == decoder_.statusFields.end() ? std::pair<int, std::string>{-1, "<none>"} : it->second;
  }
  // The captions of the window's button bar as sent.
  std::vector<std::string> Buttons(int window) const {
    std::vector<std::string> out;
    for (const auto& r : decoder_.WindowAt(window).headerItemRecords) {
      std::string text(r.begin() + 3, r.end());
      text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
      out.push_back(text);
    }
    return out;
  }
  std::string Row(int window, int line) const {
    std::string text = decoder_.RowText(window, line);
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20) c = '|';
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  ScreenDecoder decoder_;
  std::size_t sent_ = 0;
};

TEST_F(ApuScreenTest, TheStatusLineShowsTheApuFieldWhileABackEndIsLoaded) {
  // Without a back end the state field comes first.
  Update();
  EXPECT_EQ(Field(1).second.size(), 24u) << Field(1).second;
  ASSERT_TRUE(Load());
  struct Case {
    const char* command;  // to the back end before the poll, or null
    std::string text;
    int colour;
  };
  const Case cases[] = {
      {nullptr, "stopped        ", 0},
      {"APU.COMMAND run", "running        ", 2},
      {"APU.COMMAND text \"Halted_at_7\"", "Haltedat7      ", 2},
      {"APU.COMMAND fail", "noaccess       ", 3},
  };
  for (const Case& c : cases) {
    if (c.command) {
      ASSERT_TRUE(Run(c.command)) << c.command;
    }
    EMU_Apu().poll();
    Update();
    // The APU field, then the state field.
    EXPECT_EQ(Field(1), (std::pair<int, std::string>{c.colour, c.text}));
    EXPECT_EQ(Field(2).second, "system ready            ") << c.text;
  }
  ASSERT_TRUE(Run("APU.RESet"));
  Update();
  EXPECT_EQ(Field(1).second, "system ready            ");
}

TEST_F(ApuScreenTest, ListWindowsShowTheApuToolbarAndAddressesInApuUnits) {
  ASSERT_TRUE(Load());
  Put(0x200, {0x01, 0x11, 0x01, 0x22, 0x00, 0x00});
  ASSERT_TRUE(Run("APU.List P:0x100"));
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  Update();
  Update();
  EXPECT_EQ(Buttons(w->number), (std::vector<std::string>{"[:step]Step", "[:go]Go", "[:brk]Break", "[:reg]Register",
                                                          "[:dump]Dump", "[:break]Breakpoints"}));
  // Two bytes per P: address: the lines stand at P:0x100, P:0x101, P:0x102.
  struct Case {
    int line;
    std::string address;
    std::string code;
  };
  const Case rows[] = {{0, "P:00000100", "LDI 0x11"}, {1, "P:00000101", "LDI 0x22"}, {2, "P:00000102", "NOP"}};
  for (const Case& c : rows) {
    const std::string row = Row(w->number, 1 + c.line);
    EXPECT_NE(row.find(c.address), std::string::npos) << row;
    EXPECT_NE(row.find(c.code), std::string::npos) << row;
    EXPECT_EQ(row.find("P:00000200"), std::string::npos) << row;
  }
  // A button runs its command: Step moves the APU on by one instruction.
  APU_RefreshState();
  const std::uint32_t pc = APU_State().pc.offset;
  ASSERT_TRUE(Run(w->buttonTable[0].shortName)) << Key();
  EXPECT_EQ(APU_State().pc.offset, pc + 2);
  // The main target's list windows keep their own bar.
  ASSERT_TRUE(Run("Data.List P:0x0")) << Key();
  Update();
  EXPECT_NE(Top()->buttonTable, APU_ListButtons);
}

TEST_F(ApuScreenTest, DumpAddressesAreInApuUnits) {
  ASSERT_TRUE(Load("4"));
  Put(0x40, {0x11, 0x22, 0x33, 0x44});
  ASSERT_TRUE(Run("APU.Data.dump D:0x10 /Byte"));
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  Update();
  // 16 bytes a line are four D: addresses of four bytes.
  struct Case {
    int line;
    std::string address;
  };
  for (const Case& c : {Case{0, "D:00000010"}, Case{1, "D:00000014"}}) {
    const std::string row = Row(w->number, 1 + c.line);
    EXPECT_NE(row.find(c.address), std::string::npos) << row;
  }
  EXPECT_NE(BodyLine(*w, 0).find("11 22 33 44"), std::string::npos) << BodyLine(*w, 0);
  // The status line of a selection names it in APU units.
  struct Selection {
    int state;
    std::uint32_t anchor, address;
    std::string text;
  };
  for (const Selection& c : {Selection{1, 0x44, 0x44, "D:0x11"}, Selection{2, 0x40, 0x4B, "D:0x10--0x12"}}) {
    DumpWindowData& d = DATA_DumpData(*w);
    d.selState = c.state;
    d.selAnchor = c.anchor;
    d.selAddress = c.address;
    d.selUnit = 1;
    char text[128] = {};
    WIN_OutputToBuffer(text, sizeof text - 1);
    DATA_DumpSelectionText(*w);
    WIN_ResetOutput();
    EXPECT_EQ(std::string(text), c.text);
  }
}

TEST_F(ApuScreenTest, DumpsGroupApuMemoryInTheApuOrder) {
  // Load arguments: the unit of D: and the access width of its back end.
  struct Case {
    std::string load;
    bool targetLittle;
    std::string options;
    std::string cells;  // the first groups as drawn
    int order;          // the window's byte order
  };
  const Case cases[] = {
      {"1", true, "", " 11 22 33 44 55 ", 1},               // byte by byte, not the Long default
      {"4", true, "", " 44332211 88776655 ", 1},            // a unit of four bytes
      {"4", false, "", " 11223344 55667788 ", 0},
      {"4", true, " /BE", " 11223344 55667788 ", 0},        // the options still choose
      {"4", true, " /Byte", " 11 22 33 44 55 ", 1},
      {"1 2", true, "", " 2211 4433 6655 ", 1},             // accesses of two bytes
      {"1 2", false, "", " 1122 3344 5566 ", 0},
      {"4 2", true, "", " 44332211 88776655 ", 1},          // the unit before the access width
      {"1 5", true, "", " 11 22 33 44 55 ", 1},             // no group of five bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load + " " + c.options);
    ASSERT_TRUE(Load(c.load));
    Put(0x40, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    EMU_CoreState().targetLittleEndian = c.targetLittle ? 1 : 0;
    const std::string address = APU_FindSpace(kD) == 4 ? "D:0x10" : "D:0x40";
    ASSERT_TRUE(Run("APU.Data.dump " + address + c.options)) << Key();
    WindowRecord* w = Top();
    ASSERT_NE(w, nullptr);
    Update();
    // The window keeps the order it was opened with.
    EMU_CoreState().targetLittleEndian = 1;
    EXPECT_EQ(DATA_DumpData(*w).byteOrder, c.order);
    const std::string row = Row(w->number, 1);
    EXPECT_NE(row.find(c.cells), std::string::npos) << row;
    WIN_Close(*w);
  }
}

TEST_F(ApuTest, DumpsTakeOnlyTheOptionsOfApuMemory) {
  ASSERT_TRUE(Load());
  struct Case {
    std::string options;
    bool accepted;
  };
  const Case cases[] = {
      {"/Track", false},      {"/Mark Read", false}, {"/Flag Read", false}, {"/COVerage", false},
      {"/CTS", false},        {"/WIDTH 4", true},    {"/NoOrient", true},   {"/Orient", true},
      {"/SpotLight", true},   {"/NoSpotLight", true}, {"/LE", true},        {"/Decimal", true},
      {"/NoAscii", true},     {"/Quad", true},
  };
  for (const Case& c : cases) {
    WindowRecord* before = Top();
    EXPECT_EQ(Run("APU.Data.dump D:0x40 " + c.options), c.accepted) << c.options << " " << Key();
    if (c.accepted) {
      EXPECT_EQ(DATA_DumpData(*Top()).mode, 2) << c.options;
    } else {
      EXPECT_EQ(Top(), before) << c.options;
    }
  }
  // Dumps of the main target keep the whole table.
  ASSERT_TRUE(Run("Data.dump D:0x0 /Track")) << Key();
}

TEST_F(ApuTest, TheDumpFlagStartsApuDumpsWithSpotLight) {
  ASSERT_TRUE(Load());
  struct Case {
    int argument;  // of the back end's service 7
    bool spotLight;
  };
  for (const Case c : {Case{0, true}, Case{5, false}}) {
    ASSERT_TRUE(Run("APU.COMMAND dumpflag " + std::to_string(c.argument)));
    Put(0x60, {0x10, 0x20});
    ASSERT_TRUE(Run("APU.Data.dump D:0x60 /Byte")) << Key();
    WindowRecord* w = Top();
    ASSERT_NE(w, nullptr);
    DrawAll();
    Put(0x60, {0x10, 0x21});
    w->redraw |= kRedrawFull;
    DrawAll();
    const std::vector<std::uint32_t> cells = BodyCells(*w, 0);
    const std::string row = BodyLine(*w, 0);
    const std::size_t at = row.find("10 21");
    ASSERT_NE(at, std::string::npos) << row;
    // The changed byte is highlighted only with SpotLight.
    const std::uint32_t same = cells[at] & 0xFFFF00u, changed = cells[at + 3] & 0xFFFF00u;
    EXPECT_EQ(same != changed, c.spotLight) << c.argument << ": " << std::hex << same << " " << changed;
    ASSERT_TRUE(Run("WinCLEAR"));
  }
  // A main-target dump keeps its own default.
  ASSERT_TRUE(Run("APU.COMMAND dumpflag 0"));
  ASSERT_TRUE(Run("Data.dump D:0x0"));
  EXPECT_EQ(APU_GetDumpFlag(), 1);
}

TEST_F(ApuTest, PeripheralViewsWriteApuMemory) {
  ASSERT_TRUE(Load());
  std::filesystem::copy_file(std::string(KVN_SOURCE_DIR) + "/sys/perapu.per", systemDir_ + "/perapu.per");
  FILE_Init();
  const AddressValue main{0x80, kData};
  Poke(main, {0xEE});
  Put(0x80, {0x5A});
  ASSERT_TRUE(Run("APU.View")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const auto field = [&](const char* name) -> const PerElement* {
    for (PerElement* e = PER_WindowElements(*w); e && e->kind; ++e) {
      if (e->role != PerRole::Group || !e->fields) continue;
      for (const PerElement* f = e->fields; f->kind; ++f)
        if (f->role == PerRole::Label && std::string(f->Text()) == name && f[1].kind) return f + 1;
    }
    return nullptr;
  };
  const PerElement* r0 = field("R0");
  const PerElement* low = field(" LOW ");
  ASSERT_NE(r0, nullptr);
  ASSERT_NE(low, nullptr);
  // The prepared set command is the APU's, with the current value.
  EXPECT_EQ(PER_PrepareSetText(*r0, true), "APU.D.S D:0x80 0x5A");
  struct Case {
    const PerElement* element;
    std::uint64_t value;
    std::string command;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {low, 0x3, "APU.D.S D:0x80 0x53", 0x53},
      {low, 0xC, "APU.D.S D:0x80 0x5C", 0x5C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PER_ChangeField(*c.element, false, c.value), c.command);
    EXPECT_EQ(Bytes(0x80, 1), std::vector<std::uint8_t>{c.byte}) << c.command;
    DrawAll();
  }
  EXPECT_EQ(Peek(main, 1), std::vector<std::uint8_t>{0xEE});
  // What the window draws is the APU's byte.
  std::string all;
  for (int line = 0; line < 6; ++line) all += BodyLine(*w, line) + "\n";
  EXPECT_NE(all.find("R0      5C"), std::string::npos) << all;
  // Fields the APU has no command for are not offered.
  EXPECT_EQ(PER_InText(*r0), "");
}

TEST_F(ApuTest, PeripheralFieldsInsideAnApuUnitWriteTheWholeUnit) {
  ASSERT_TRUE(Load());  // two bytes per P: address
  std::filesystem::copy_file(std::string(KVN_SOURCE_DIR) + "/sys/perapureg.per", systemDir_ + "/perapureg.per");
  FILE_Init();
  Put(0x0, {0x01, 0x42});
  ASSERT_TRUE(Run("APU.Register")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const auto field = [&](const char* name) -> const PerElement* {
    for (PerElement* e = PER_WindowElements(*w); e && e->kind; ++e) {
      if (e->role != PerRole::Group || !e->fields) continue;
      for (const PerElement* f = e->fields; f->kind; ++f)
        if (f->role == PerRole::Label && std::string(f->Text()) == name && f[1].kind) return f + 1;
    }
    return nullptr;
  };
  // The whole instruction word fills a unit: P:0x0 as a word; a byte of
  // it alone is not offered for entry.
  struct Entry {
    const char* field;
    std::string text;
  };
  for (const Entry& c : {Entry{"INSN", "APU.D.S P:0x0 %W %LE 0x4201"}, Entry{" ARG ", ""}}) {
    const PerElement* e = field(c.field);
    ASSERT_NE(e, nullptr) << c.field;
    EXPECT_EQ(PER_PrepareSetText(*e, true), c.text);
  }
  // A bit field of the second byte writes both bytes of the unit.
  const PerElement* low = field(" LOW ");
  ASSERT_NE(low, nullptr);
  struct Case {
    std::uint64_t value;
    std::string command;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {0x9, "APU.D.S P:0x0 %Byte 0x1 0x49", {0x01, 0x49}},
      {0x0, "APU.D.S P:0x0 %Byte 0x1 0x40", {0x01, 0x40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PER_ChangeField(*low, false, c.value), c.command);
    EXPECT_EQ(Bytes(0x0, 2, kP), c.bytes) << c.command;
    DrawAll();
  }
}

// A description of APU data registers for the entries the views offer:
// hex-mask fields (one of them a byte inside an APU unit of two bytes), a
// port read, and a register reached through an index (an access sequence).
constexpr const char* kApuRegisters =
    "CONFIG 16. 8.\n"
    "WIDTH 8.\n"
    "BASE D:0x0\n"
    "GROUP.LONG 0x100--0x107 \"Control\"\n"
    "LINE.LONG 0x0 \"CTL\"\n"
    "HEXMASK.LONG.BYTE 0x0 4.--11. 1 \" RATE \"\n"
    "HEXMASK.LONG.WORD 0x0 16.--23. 4 0x10 \" DIV \"\n"
    "LINE.LONG 0x4 \"DATA\"\n"
    "HEXMASK.BYTE 0x5 0--3 1 \" NIB \"\n"
    "IN\n"
    "SGROUP \"Indirect\"\n"
    "SET D:0x200 %Long 0x5\n"
    "GETX D:0x204 %Long 0x0\n"
    "WRITEBACK\n"
    "SET D:0x200 %Long 0x5\n"
    "SETX D:0x204 %Long 0x0\n"
    "LINE.LONG 0x0 \"IDR\"\n"
    "BITFLD.LONG 0x0 0--3 \" LOW \" \"\"\n";

class ApuPerTest : public ApuTest {
 protected:
  // The back end with data units of two bytes, the registers above as the
  // APU view's description, CTL = 0x12345678, DATA = 0x87654321 and the
  // indexed register 0xCAFE0001; the view open and drawn, the log empty.
  void SetUp() override {
    ApuTest::SetUp();
    ASSERT_TRUE(Load("2"));
    WriteFile(systemDir_ + "/perapu.per", kApuRegisters);
    FILE_Init();
    Put(0x100, Le(0x12345678));
    Put(0x104, Le(0x87654321));
    Put(0x204, Le(0xCAFE0001));
    ASSERT_TRUE(Run("APU.View")) << Key();
    w_ = Top();
    ASSERT_NE(w_, nullptr);
    DrawAll();
    Log();
  }
  // The back end's requests since the last call.
  std::vector<std::string> Log() {
    Printed();
    EXPECT_TRUE(Run("APU.COMMAND log")) << Key();
    return Printed();
  }
  const PerElement* Field(const char* name) const {
    for (PerElement* e = PER_WindowElements(*w_); e && e->kind; ++e) {
      if (e->role != PerRole::Group || !e->fields) continue;
      for (const PerElement* f = e->fields; f->kind; ++f)
        if (f->role == PerRole::Label && std::string(f->Text()) == name && f[1].kind) return f + 1;
    }
    return nullptr;
  }
  const PerElement* In() const {
    for (PerElement* e = PER_WindowElements(*w_); e && e->kind; ++e)
      if (e->role == PerRole::Group && e->fields)
        for (const PerElement* f = e->fields; f->kind; ++f)
          if (f->role == PerRole::In) return f;
    return nullptr;
  }
  static void PointAt(int column, int line) {
    WinPointer& p = WIN_Pointer();
    p.contentColumn = column;
    p.contentLine = line;
  }
  // The body line and column where a text is drawn (-1: nowhere).
  std::pair<int, std::size_t> Find(const std::string& text) {
    for (int line = 0; line < 8; ++line) {
      const std::size_t at = BodyLine(*w_, line).find(text);
      if (at != std::string::npos) return {line, at};
    }
    return {-1, 0};
  }
  // The body as drawn now.
  std::string Shown() {
    DrawAll();
    std::string all;
    for (int line = 0; line < 8; ++line) all += BodyLine(*w_, line) + "\n";
    return all;
  }
  WindowRecord* w_ = nullptr;
};

TEST_F(ApuPerTest, HexMaskEntriesSetTheFieldThroughTheBackEnd) {
  struct Case {
    const char* field;
    std::string text;   // as prepared, the value typed at the cursor
    const char* typed;
    std::string write;  // the one request it gives
    std::vector<std::uint8_t> bytes;
    std::string shown;  // the field in the window afterwards
  };
  const Case cases[] = {
      {" RATE ", "APU.D.S D:0x80 %L %LE 0x12345008|(((0x5A)<<0x4)&0xFF0)", "0x5A",
       "apu log write 1 0x100 4 4 A8553412", Le(0x123455A8), " RATE 5A"},
      // Scaled: (value - 0x10) / 4 goes into the bits.
      {" DIV ", "APU.D.S D:0x80 %L %LE 0x120055A8|(((((0x50)-0x10)/0x4)<<0x10)&0xFF0000)", "0x50",
       "apu log write 1 0x100 4 4 A8551012", Le(0x121055A8), " DIV 0050"},
      // A byte inside a unit of two bytes: the whole unit as one word.
      {" NIB ", "APU.D.S D:0x82 %W %LE 0x4021|(((0x9)<<0x8)&0xF00)", "0x9", "apu log write 1 0x104 2 2 2149",
       {0x21, 0x49}, " NIB 09"},
  };
  for (const Case& c : cases) {
    const PerElement* e = Field(c.field);
    ASSERT_NE(e, nullptr) << c.field;
    int cursor = -1;
    std::string text = PER_PrepareHexMaskText(*e, &cursor);
    ASSERT_GE(cursor, 0) << text;
    text.insert(static_cast<std::size_t>(cursor), c.typed);
    EXPECT_EQ(text, c.text);
    ASSERT_TRUE(Run(text)) << text << " " << Key();
    EXPECT_EQ(Log(), std::vector<std::string>{c.write}) << c.field;
    EXPECT_EQ(Bytes(c.write.find(" 0x104 ") != std::string::npos ? 0x104 : 0x100,
                    static_cast<std::uint32_t>(c.bytes.size())),
              c.bytes);
    const std::string shown = Shown();
    EXPECT_NE(shown.find(c.shown), std::string::npos) << c.field << "\n" << shown;
    Log();
  }
  // A double click on the field puts the text into the command line, the
  // cursor where the value goes.
  const auto [line, at] = Find(" NIB ");
  ASSERT_GE(line, 0) << Shown();
  PointAt(static_cast<int>(at) + 5, line);
  ASSERT_EQ(PER_WindowEvent(*w_, 2), 1);
  ASSERT_EQ(PER_WindowEvent(*w_, 4), 1);
  const std::string typed = "APU.D.S D:0x82 %W %LE 0x4021|((()<<0x8)&0xF00)";
  EXPECT_EQ(CBF_TypedText(), typed);
  EXPECT_EQ(CBF_GetCursorColumn() - CBF_PromptLength(), static_cast<int>(typed.find("()") + 1));
}

TEST_F(ApuPerTest, PortReadsGoThroughTheBackEndWhileTheApuIsStopped) {
  const PerElement* in = In();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(PER_InText(*in), "");  // no main-target command
  // A double click on the button reads the register once.
  const auto [line, at] = Find("IN");
  ASSERT_GE(line, 0) << Shown();
  PointAt(static_cast<int>(at), line);
  ASSERT_EQ(PER_WindowEvent(*w_, 2), 1);
  ASSERT_EQ(PER_WindowEvent(*w_, 4), 1);
  EXPECT_EQ(MessageText(), "D:0x82 = 87654321");
  EXPECT_EQ(Log(), std::vector<std::string>{"apu log read 1 0x104 4 4 21436587"});
  Put(0x104, Le(0x0BADF00D));
  Log();
  EXPECT_EQ(PER_ReadIn(*in), "D:0x82 = 0BADF00D");
  EXPECT_EQ(Log(), std::vector<std::string>{"apu log read 1 0x104 4 4 0DF0AD0B"});
  // Running, the APU is not read.
  ASSERT_TRUE(Run("APU.COMMAND run"));
  ASSERT_EQ(APU_RefreshState(), 1);  // as the idle poll does
  EXPECT_EQ(PER_ReadIn(*in), "");
  EXPECT_EQ(Key(), EMU_StatusKey(kApuNotAccessible));
  EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST_F(ApuPerTest, SequenceRegistersAreReadAndChangedThroughTheirSteps) {
  // The read sequence: the index, then the register.
  ASSERT_TRUE(Run("APU.COMMAND log"));
  DrawAll();
  EXPECT_EQ(Log(), (std::vector<std::string>{"apu log read 1 0x100 8 0 78563412" "21436587",
                                             "apu log write 1 0x200 4 4 05000000",
                                             "apu log read 1 0x204 4 4 0100FECA"}));
  EXPECT_NE(Shown().find("IDR     CAFE0001"), std::string::npos) << Shown();
  Log();
  // A change reads, replaces the field and writes back, step by step.
  const PerElement* low = Field(" LOW ");
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(PER_ChangeField(*low, false, 0xA), "");
  EXPECT_EQ(Log(), (std::vector<std::string>{"apu log write 1 0x200 4 4 05000000", "apu log read 1 0x204 4 4 0100FECA",
                                             "apu log write 1 0x200 4 4 05000000",
                                             "apu log write 1 0x204 4 4 0A00FECA"}));
  EXPECT_EQ(Bytes(0x204, 4), Le(0xCAFE000A));
  Log();
  EXPECT_NE(Shown().find("IDR     CAFE000A"), std::string::npos) << Shown();
  // Running, the register is neither read nor changed.
  ASSERT_TRUE(Run("APU.COMMAND run"));
  ASSERT_EQ(APU_RefreshState(), 1);  // as the idle poll does
  Log();
  EXPECT_EQ(PER_ChangeField(*low, false, 0x3), "");
  EXPECT_EQ(Key(), EMU_StatusKey(kApuNotAccessible));
  EXPECT_EQ(Log(), std::vector<std::string>{});
  // The window shows the refusal instead of the registers.
  const std::string shown = Shown();
  EXPECT_EQ(shown.find("IDR"), std::string::npos) << shown;
  EXPECT_NE(shown.find(EMU_StatusText(kApuNotAccessible)), std::string::npos) << shown;
  EXPECT_EQ(Log(), std::vector<std::string>{});
  ASSERT_TRUE(Run("APU.Break"));
  EXPECT_EQ(Bytes(0x204, 4), Le(0xCAFE000A));
}

TEST_F(ApuTest, SetHereInApuDumpsNamesApuAddressesAndValues) {
  ASSERT_TRUE(Load("4"));
  Put(0x40, {0x11, 0x22, 0x33, 0x44, 0x41, 0x42});
  const AddressValue main{0x40, kData};
  Poke(main, {0xEE, 0xEE, 0xEE, 0xEE});
  struct Case {
    std::uint32_t start;
    std::uint32_t end;  // 0: a single address
    bool hexArea;
    bool modify;
    int count;
    std::string text;
  };
  const Case cases[] = {
      {0x40, 0, true, true, 1, "D:0x10 %LE 0x11 "},
      {0x44, 0, false, true, 2, "D:0x11 \"AB\" "},
      {0x40, 0x47, true, false, 8, "D:0x10--0x11 %LE "},
  };
  for (const Case& c : cases) {
    const AddressValue at{c.start, kD};
    const AddressValue end{c.end, kD};
    int cursor = -1;
    EXPECT_EQ(DATA_BuildSetCommand(at, c.end ? &end : nullptr, 1, c.hexArea, 1, 0, 3, c.count, c.modify, &cursor, true),
              c.text);
  }
  // The command as prepared writes the APU byte it was read from.
  ASSERT_TRUE(Run("APU.D.S D:0x10 %LE 0x5A")) << Key();
  EXPECT_EQ(Bytes(0x40, 2), (std::vector<std::uint8_t>{0x5A, 0x22}));
  EXPECT_EQ(Peek(main, 1), std::vector<std::uint8_t>{0xEE});
}

}  // namespace
