// The EPROM simulator tool against the loopback box emulator: its ROM
// modules answer the memory messages on link channel 2 and record them.
// Data.Set fills in chunks that each begin with the pattern's first byte,
// Data.COPY keeps an overlapping source intact, unmapped memory reads as
// DE AD and a write there warns, bad class prefixes are refused, and the
// state line follows the system mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "emu/map.h"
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
    GiveModule();
    auto lock = box_.Lock();
    box_.romModules[0x11];
    box_.romModules[0x12];
  }
  // One 256K module of 8-bit lanes in the tool's table: halves E1L and E1H
  // behind select words 0x11 and 0x12.
  static void GiveModule() {
    const MapInstanceScope tool(MapInstance::Zov);
    RomModuleTable& modules = MAP_Modules();
    modules.descriptor = {0x20011, 0x20012};
    modules.configCode = {0, 0};
    modules.lineControl = {0};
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

TEST_F(ZovTest, TheToolsRangesReachItsModulesWhicheverDeviceIsCurrent) {
  // The tool's map reset (its detection finds no module here), the module
  // given again, and a ROM range over the first 4 KB.
  {
    const MapInstanceScope tool(MapInstance::Zov);
    MAP_Init();
  }
  GiveModule();
  ASSERT_EQ(Zov("MAP.ROM 0x0--0xFFF"), "");
  DEV_SetCurrent(DEV_Debugger());
  EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Debugger);
  // The debugger's map knows nothing of it.
  const AddressValue at{0x10, kMapDefaultClass};
  AddressValue translated;
  std::uint32_t count = 0;
  EXPECT_EQ(MAP_GetBlock(&at, &translated, &count) & kMapBlockModule, 0);
  EXPECT_EQ(MAP_GetAttributes(&at, nullptr, nullptr) & kMapRom, 0u);
  // The tool's memory service uses the tool's map with the debugger current.
  const std::uint8_t bytes[3] = {0x5A, 0xA5, 0x3C};
  ASSERT_EQ(ZOV_WriteMemory(at, 3, bytes, true), 1);
  EXPECT_EQ(Rom(0x11, 0x20010), 0x5A);
  EXPECT_EQ(Rom(0x11, 0x20012), 0x3C);
  std::uint8_t back[3] = {};
  ASSERT_EQ(ZOV_ReadMemory(at, back, 3), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), std::vector<std::uint8_t>(bytes, bytes + 3));
  // And its commands; past the range the tool's memory is unmapped.
  EXPECT_EQ(Zov("Data.Set 0xFFE++0x3 0x77"), "#zov_unmapped");
  EXPECT_EQ(WIN_MessageArg(0), "C:00001000");
  EXPECT_EQ(Rom(0x11, 0x20FFF), 0x77);
  EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Debugger);
}

}  // namespace
