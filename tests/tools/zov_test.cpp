// The EPROM simulator tool against the loopback box emulator: its ROM
// modules answer the memory messages on link channel 2 and record them.
// Data.Set fills in chunks that each begin with the pattern's first byte,
// Data.COPY keeps an overlapping source intact, unmapped memory reads as
// DE AD and a write there warns, bad class prefixes are refused, and the
// state line follows the system mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/storewrite.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/map.h"
#include "emu/mapcmd.h"
#include "emu/zovmod.h"
#include "tests/support/box_fixture.h"
#include "tools/zov.h"

namespace {

class ZovTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    ZOV_RegisterDevice();
    ZOV_State() = ZovState{};
    // One 256K module: halves E1L and E1H behind select words 0x11 and 0x12.
    RomModuleTable& modules = MAP_Modules();
    modules.descriptor = {0x0011, 0x0012};
    modules.configCode = {0, 0};
    modules.lineControl = {0};
    auto lock = box_.Lock();
    box_.romModules[0x11];
    box_.romModules[0x12];
  }
  void TearDown() override {
    MAP_Modules() = RomModuleTable{};
    BoxEmulatorTest::TearDown();
  }
  // Runs the line on the ZOV; the help key of the message it left.
  std::string Zov(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Zov());
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
  // The memory reads and writes of the module half.
  std::vector<LinkBoxEmulator::RomModule::MemoryAccess> Accesses(std::uint16_t module) {
    auto lock = box_.Lock();
    return box_.romModules[module].accesses;
  }
  std::size_t AllAccesses() { return Accesses(0x11).size() + Accesses(0x12).size(); }
  std::uint8_t Rom(std::uint16_t module, std::uint32_t address) {
    auto lock = box_.Lock();
    const LinkBoxEmulator::RomModule& rom = box_.romModules[module];
    const auto b = rom.memory.find(address & rom.addressMask);
    return b == rom.memory.end() ? 0 : b->second;
  }
};

TEST_F(ZovTest, SetFillsInChunksThatKeepThePatternRunning) {
  EXPECT_EQ(Zov("Data.Set E1L:0x100++0x270F 0x11 0x22 0x33"), "");
  const std::vector<LinkBoxEmulator::RomModule::MemoryAccess> a = Accesses(0x11);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(Accesses(0x12).empty());
  const std::uint32_t sizes[] = {4095, 4095, 1809, 1};
  std::uint32_t at = 0x20100;  // the small module's address of offset 0x100
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].code, 11);
    EXPECT_EQ(a[i].address, at) << i;
    EXPECT_EQ(a[i].count, sizes[i]) << i;
    at += sizes[i];
  }
  // The pattern runs on across the chunks, the last one holds its first byte.
  for (std::uint32_t i : {0u, 4094u, 4095u, 8190u, 9998u, 9999u})
    EXPECT_EQ(Rom(0x11, 0x20100 + i), (i % 3 == 0 ? 0x11 : i % 3 == 1 ? 0x22 : 0x33)) << i;
  EXPECT_EQ(Rom(0x11, 0x20100 + 10000), 0);  // nothing past the range
}

TEST_F(ZovTest, CopyToAnOverlappingHigherAddressKeepsTheSource) {
  std::vector<std::uint8_t> data(6000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const AddressValue base{0x1000, 0x200001};
  ASSERT_EQ(ZOV_WriteMemory(base, static_cast<std::uint32_t>(data.size()), data.data(), false), 1);
  EXPECT_EQ(Zov("Data.COPY E1L:0x1000++0x176F E1L:0x1100"), "");
  std::vector<std::uint8_t> back(data.size());
  ASSERT_EQ(ZOV_ReadMemory(AddressValue{0x1100, 0x200001}, back.data(), static_cast<std::uint32_t>(back.size())), 1);
  EXPECT_EQ(back, data);
  // And downwards, forwards.
  EXPECT_EQ(Zov("Data.COPY E1L:0x1100++0x176F E1L:0x1000"), "");
  ASSERT_EQ(ZOV_ReadMemory(base, back.data(), static_cast<std::uint32_t>(back.size())), 1);
  EXPECT_EQ(back, data);
  // With verify the write is read back and compared.
  EXPECT_EQ(Zov("Data.Set E1H:0x10 0x5A /Verify"), "");
  EXPECT_EQ(Rom(0x12, 0xA0010), 0x5A);
}

TEST_F(ZovTest, UnmappedMemoryReadsDeadAndAWriteThereWarns) {
  std::uint8_t bytes[6] = {};
  ASSERT_EQ(ZOV_ReadMemory(AddressValue{0x3000, kMapDefaultClass}, bytes, sizeof bytes), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xDE, 0xAD, 0xDE, 0xAD}));
  EXPECT_EQ(Zov("Data.Set 0x3000++0xFF 1 2"), "#zov_unmapped");
  EXPECT_EQ(WIN_MessageArg(0), "C:00003000");
  EXPECT_EQ(AllAccesses(), 0u);
  // No module half behind the address: the tool's status 28.
  EXPECT_EQ(Zov("Data.Set E1L:0x30000 7"), "#emu_errfatal");
  EXPECT_EQ(WIN_GetSearchItem(), "1C");
  // A write of another command (a load job's block writer) is reported by
  // the poll after the command.
  const std::uint8_t block[4] = {1, 2, 3, 4};
  WIN_ClearMessageLine();
  ASSERT_EQ(ZOV_WriteMemory(AddressValue{0x4444, kMapDefaultClass}, 4, block, false), 1);
  ZOV_Poll(0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#zov_unmapped");
  EXPECT_EQ(WIN_MessageArg(0), "C:00004444");
  // Mapped writes say nothing.
  EXPECT_EQ(Zov("Data.Set c:0x10 1"), "#zov_unmapped");
  EXPECT_EQ(Zov("Data.Set e1l:0x10 1"), "");
}

TEST_F(ZovTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* line;
    const char* key;
  };
  for (const Case& c : {Case{"Data.Set E0L:0x10 1", "##zov_wrongaccess"}, Case{"Data.Set X:0x10 1", "##zov_wrongaccess"},
                        Case{"Data.Set E1X:0x10 1", "##zov_wrongaccess"}, Case{"Data.Set EEEEE:0x10 1", "##zov_wrongaccess"},
                        Case{"Data.COPY Q:0x10--0x20", "##zov_wrongaccess"},
                        Case{"Data.COPY E1L:0x10 E1L:0x20", "##cbf_simplerange"},
                        Case{"Data.Set E1L:0x10", ""}})  // no values: nothing to do
    EXPECT_EQ(Zov(c.line), c.key) << c.line;
  EXPECT_EQ(AllAccesses(), 0u);
}

TEST_F(ZovTest, TheStateLineFollowsTheSystemMode) {
  EXPECT_EQ(ZOV_StateText(), "not configured       ");
  EXPECT_EQ(Zov("SYStem.Mode StandBy"), "");
  EXPECT_EQ(ZOV_StateText(), "system standby       ");
  EXPECT_EQ(Zov("SYStem.Up"), "");
  EXPECT_EQ(ZOV_StateText(), "running              ");
  // The target owns the memory while up: status 6.
  EXPECT_EQ(Zov("Data.Set E1L:0x10 1"), "#emu_errfatal");
  EXPECT_EQ(WIN_GetSearchItem(), "06");
  EXPECT_EQ(Zov("SYStem.Down"), "");
  EXPECT_EQ(ZOV_StateText(), "system down          ");
  // A fatal status of the tool switches the system down.
  EXPECT_EQ(Zov("SYStem.Up"), "");
  ZOV_StatusText(200);
  EXPECT_EQ(ZOV_State().argument, "C8");
  EXPECT_EQ(ZOV_StateText(), "system down          ");
}

// The tool with two 1024K modules that the detection finds in slots 0 and 1
// (the map reset of a replayed MAP.RESET detects them again).
class ZovStoreTest : public ZovTest {
 protected:
  void SetUp() override {
    ZovTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.boxInfo = {254, 254, 255};
      box_.romModules[0x7FFF].addressMask = 0xFFFFF;
      box_.romModules[0xBFFF].addressMask = 0xFFFFF;
    }
    ASSERT_EQ(Zov("RESet"), "");
    ASSERT_TRUE(ZOV_HaveModules());
    // No waiting for the line pulses of the mode switches.
    DEV_SetCurrent(DEV_Zov());
    ZOV_Lines().resetWidth = ZOV_Lines().nmiWidth = 0;
  }
  void TearDown() override {
    DEV_SetCommandLineDevice(DEV_Debugger());
    DEV_SetCurrent(DEV_Debugger());
    ZovTest::TearDown();
  }
  // What the stored settings bring back.
  struct Settings {
    std::string list, state;
    RomLineSettings lines;
    bool operator==(const Settings& o) const {
      return list == o.list && state == o.state && lines.resetNegative == o.lines.resetNegative &&
             lines.nmiNegative == o.lines.nmiNegative && lines.nmiBreak == o.lines.nmiBreak;
    }
  };
  static Settings Now() {
    DEV_SetCurrent(DEV_Zov());
    return Settings{MAP_ListText(), ZOV_StateText(), ZOV_Lines().lines};
  }
  // Runs a script from the debugger's command line to its end; the key of
  // the message it left.
  static std::string Do(const std::string& path, SystemDevice* from) {
    WIN_ClearMessageLine();
    DEV_SetCommandLineDevice(from);
    DEV_SetCurrent(from);
    const int ok = CBF_Execute((std::string(from->prompt) + "DO " + path).c_str());
    for (int i = 0; i < 200 && ZEV_IsRunning(); ++i) SYS_RunStep();
    EXPECT_FALSE(ZEV_IsRunning());
    return ok == 1 ? std::string(WIN_MessageHelpKey()) : "(refused) " + std::string(WIN_MessageHelpKey());
  }
  static std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  CoreTempDir files_;
};

// STOre in the tool writes the map, the lines and the system mode behind the
// tool's prefix; the script brings them back, run from the debugger's
// command line or from the tool's.
TEST_F(ZovStoreTest, StoredSettingsReplayInTheTool) {
  for (const char* line : {"MAP.ROM 0x100000--0x10FFFF", "MAP.VOLATILE 0x100--0x1FF", "eXception.RESetPOL +",
                           "eXception.NMIBREAK ON", "SYStem.Up"})
    ASSERT_EQ(Zov(line), "") << line;
  const Settings before = Now();
  ASSERT_EQ(before.state, "running              ");
  ASSERT_NE(before.list.find("C:00100000--0010FFFF rom"), std::string::npos) << before.list;
  ASSERT_EQ(before.list.find("ERROR"), std::string::npos) << before.list;
  const std::string path = files_ / "zov.cmm";
  ASSERT_EQ(Zov("STOre " + path), "");
  const std::vector<std::string> lines = FileLines(path);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("// ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " ZOV::");  // the lines that follow are the tool's
  EXPECT_EQ(lines[3], " ");
  EXPECT_EQ(lines[4], " MAP.RESET");
  // The order of DEFAULT: the map, the lines, the system mode.
  const auto at = [&](const std::string& text) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
  };
  EXPECT_LT(at(" MAP.RESET"), at(" EXCEPTION.RESET"));
  EXPECT_LT(at(" EXCEPTION.RESET"), at(" EXCEPTION.RESETPOL + "));
  EXPECT_LT(at(" EXCEPTION.NMIBREAK ON"), at(" SYSTEM.UP"));
  EXPECT_LT(at(" SYSTEM.UP"), lines.size());
  // The command line belongs to the debugger: the script gives it back.
  EXPECT_EQ(lines[lines.size() - 3], " B::");
  EXPECT_EQ(lines.back(), " ENDDO");

  for (SystemDevice* from : {DEV_Debugger(), DEV_Zov()}) {
    SCOPED_TRACE(from->prompt);
    for (const char* line : {"SYStem.Down", "MAP.RESET", "MAP.ROM 0x8000--0x8FFF", "eXception.RESetPOL -",
                             "eXception.NMIBREAK OFF"})
      ASSERT_EQ(Zov(line), "") << line;
    ASSERT_FALSE(Now() == before);
    EXPECT_EQ(Do(path, from), "");
    EXPECT_EQ(Now().list, before.list);
    EXPECT_EQ(Now().state, before.state);
    EXPECT_TRUE(Now() == before);
    EXPECT_EQ(DEV_CommandLineDevice(), DEV_Debugger());
  }
}

// The tool's components: SYStem alone in each mode, NODATE, a repeated or
// unknown keyword, and the event counter's settings (the link to the box is
// open, so the counter is there).
TEST_F(ZovStoreTest, ComponentsOfTheToolsStore) {
  struct Case {
    const char* mode;
    const char* line;
  };
  const std::string path = files_ / "sys.cmm";
  for (const Case& c : {Case{"SYStem.Mode StandBy", " SYSTEM.MODE STANDBY"}, Case{"SYStem.Up", " SYSTEM.UP"},
                        Case{"SYStem.Down", " SYSTEM.DOWN"}}) {
    ASSERT_EQ(Zov(c.mode), "") << c.mode;
    ASSERT_EQ(Zov("STOre " + path + " NODATE SYStem Count"), "") << c.mode;
    // The command line stays the debugger's: its prefix comes last.
    const std::vector<std::string> expected = {" ZOV::",
                                               " ",
                                               c.line,
                                               " ",
                                               " COUNT.AUTOINIT OFF",
                                               " COUNT.OUT OFF",
                                               " COUNT.GATE  100.000ms",
                                               " COUNT.MODE FREQUENCY",
                                               " ",
                                               " B::",
                                               " ",
                                               " ENDDO"};
    EXPECT_EQ(FileLines(path), expected) << c.mode;
  }
  EXPECT_EQ(Zov("STOre " + path + " MAP MAP"), "##cbf_lockkeyw");
  EXPECT_EQ(Zov("STOre " + path + " BREAK"), "##cbf_invkeyw");  // the debugger's, not the tool's
  // The counter's writer once it is registered.
  COUNT_RegisterStore([](std::uintptr_t) {
    COM_StoreLine("COUNT.RESET");
    return 1;
  });
  ASSERT_EQ(Zov("STOre " + path + " NODATE Count"), "");
  COUNT_RegisterStore(nullptr);
  EXPECT_EQ(FileLines(path), (std::vector<std::string>{" ZOV::", " ", " COUNT.RESET", " B::", " ", " ENDDO"}));
}

// The eXception group switches the modules to the host: the tool's system
// goes down with them, and its state line says so.
TEST_F(ZovStoreTest, TheSystemFollowsTheLinesGroup) {
  struct Case {
    const char* mode;
    const char* line;
  };
  for (const Case& c : {Case{"SYStem.Up", "eXception.RESetPOL -"}, Case{"SYStem.Mode StandBy", "eXception.RESetPOL +"},
                        Case{"SYStem.Up", "eXception.RESet"}}) {
    ASSERT_EQ(Zov(c.mode), "") << c.mode;
    ASSERT_NE(ZOV_StateText(), "system down          ") << c.mode;
    ASSERT_EQ(Zov(c.line), "") << c.line;
    EXPECT_EQ(ZOV_StateText(), "system down          ") << c.mode << ", " << c.line;
    EXPECT_FALSE(ZOV_State().up);
    EXPECT_EQ(ZOV_Lines().mode, 0);
  }
  // Down, the tool's memory is the host's again.
  EXPECT_EQ(Zov("Data.Set E1L:0x10 0x5A"), "");
  // The switches of the tool itself keep their own flags.
  ASSERT_EQ(Zov("SYStem.Mode StandBy"), "");
  EXPECT_EQ(ZOV_StateText(), "system standby       ");
  ASSERT_EQ(Zov("SYStem.Up"), "");
  EXPECT_EQ(ZOV_StateText(), "running              ");
  EXPECT_EQ(ZOV_Lines().mode, 3);
}

}  // namespace
