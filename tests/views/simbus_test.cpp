// The simulator's bus map with real plug-ins (plugins/bus_plugin.c, built
// against the public plug-in header alone) loaded with SIM.LOAD: which bus
// accesses reach their callbacks, how wide accesses are split on a narrow
// bus, protection, wait states and callback cycles in simulated time, and
// the core's direct paths beside callback ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/address.h"
#include "core/message.h"
#include "cpu/niossim.h"
#include "emu/emucore.h"
#include "emu/simcore.h"
#include "emu/map.h"
#include "simul/simplugin.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "window/win.h"

namespace {

const std::string kBusPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/busplugin.so";

class SimBusTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    from_ = AREA_LineCount(0);
  }
  void TearDown() override {
    EMU_CoreState().targetLittleEndian = 1;
    SimDebuggerTest::TearDown();
  }
  void Load(const std::string& arguments) {
    ASSERT_EQ(Run("SIM.LOAD " + kBusPlugin + " " + arguments), "") << Message();
  }
  // The lines the plug-ins printed since the last call.
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    for (; from_ < AREA_LineCount(0); ++from_) lines.push_back(AREA_LineText(0, from_));
    return lines;
  }
  static std::string Message() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static std::uint32_t Read(int bus, std::uint32_t address, int width, int cycle = 0) {
    std::uint32_t v = 0xEEEEEEEEu;
    EXPECT_GE(SIMUL_BusRead(bus, address, width, cycle, &v), 0);
    return v;
  }
  static std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
  }
  // Applies an attribute of the memory map to a range and computes the map.
  static void MapRange(std::uint32_t first, std::uint32_t last, std::uint32_t mask, std::uint32_t value) {
    AddressValue start{};
    start.offset = first;
    start.access = kMapDefaultClass;
    AddressValue end = start;
    end.offset = last;
    ASSERT_EQ(MAP_ApplyRange(0, &start, &end, mask, value, 0, 0), 1);
    MAP_Compute(0);
  }
  std::size_t from_ = 0;
};

TEST_F(SimBusTest, CallbacksAnswerTheirRangeOnTheirBusOnly) {
  struct Case {
    const char* load;
    int bus;
    std::uint32_t address;
    bool called;
  };
  const Case cases[] = {
      {"\"read\" 0 0x1000--0x1FFF", 0, 0x1000, true},
      {"\"read\" 0 0x1000--0x1FFF", 0, 0x1FFF, true},
      {"\"read\" 0 0x1000--0x1FFF", 0, 0x0FFF, false},
      {"\"read\" 0 0x1000--0x1FFF", 0, 0x2000, false},
      {"\"read\" 0 0x1000--0x1FFF", 1, 0x1000, false},
      {"\"read\" 7 0x1000--0x1FFF", 7, 0x1800, true},
      {"\"read\" 7 0x1000--0x1FFF", 0, 0x1800, false},
      // Bus numbers are taken modulo 256.
      {"\"read\" 0x105 0x0--0xF", 5, 0x4, true},
      // A range over a page boundary and one of the whole address space.
      {"\"read\" 0 0x1FFF0--0x2000F", 0, 0x20004, true},
      {"\"read\" 3 0x0--0xFFFFFFFF", 3, 0xFFFFFFFC, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.load) + " at " + Hex(c.address) + " on bus " + std::to_string(c.bus));
    Load(c.load);
    // Memory beside the callback: what was written there.
    ASSERT_EQ(SIMUL_BusWrite(c.bus, c.address, 4, 0, 0x12345678u), 1);
    Calls();
    const std::uint32_t v = Read(c.bus, c.address, 4);
    if (c.called) {
      EXPECT_EQ(v, 0xD0000000u + (c.address & 0xFFFF));
      EXPECT_EQ(Calls(), std::vector<std::string>{"read " + Hex(c.address) + " 32 0 1 0"});
    } else {
      EXPECT_EQ(v, 0x12345678u);
      EXPECT_TRUE(Calls().empty());
    }
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
  }
}

TEST_F(SimBusTest, EveryBusKeepsItsOwnMemory) {
  for (const int bus : {0, 1, 200, 255}) {
    SCOPED_TRACE(bus);
    EXPECT_EQ(SIMUL_BusWrite(bus, 0x8000 + static_cast<std::uint32_t>(bus), 2, 0, 0x1000u + static_cast<std::uint32_t>(bus)), 1);
  }
  for (const int bus : {0, 1, 200, 255})
    EXPECT_EQ(Read(bus, 0x8000 + static_cast<std::uint32_t>(bus), 2), 0x1000u + static_cast<std::uint32_t>(bus)) << bus;
  // Buses outside 0 to 255 are no buses.
  std::uint32_t v = 0;
  EXPECT_LT(SIMUL_BusRead(256, 0, 4, 0, &v), 0);
  EXPECT_LT(SIMUL_BusWrite(-1, 0, 4, 0, 0), 0);
}

TEST_F(SimBusTest, ALoadWhoseCallbackOverlapsOneOfItsKindIsRefusedAndTheOtherKeepsWorking) {
  struct Case {
    const char* first;
    const char* second;
    const char* refusal;  // the text after "!!", empty: loaded
    std::size_t calls;    // of a read and a write at 0x1C0 after
  };
  const Case cases[] = {
      {"\"read\" 0 0x100--0x1FF", "\"read\" 0 0x180--0x27F", "SIM.LOAD refused: read callback 180--27F overlaps 100--1FF",
       1},
      {"\"write\" 0 0x100--0x1FF", "\"write\" 0 0x1FF--0x1FF",
       "SIM.LOAD refused: write callback 1FF--1FF overlaps 100--1FF", 1},
      {"\"read\" 3 0x100--0x1FF", "\"both\" 3 0x1C0--0x1C3",
       "SIM.LOAD refused: read callback 1C0--1C3 of bus 3 overlaps 100--1FF of bus 3", 1},
      {"\"read\" 0 0x100--0x1FF", "\"write\" 0 0x100--0x1FF", "", 2},
      {"\"read\" 0 0x100--0x1FF", "\"read\" 1 0x100--0x1FF", "", 1},
      {"\"read\" 0 0x100--0x1FF", "\"read\" 0 0x200--0x2FF", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    const bool refused = *c.refusal != '\0';
    Load(c.first);
    const int bus = c.first[std::string(c.first).find(' ') + 1] - '0';
    EXPECT_EQ(Run("SIM.LOAD " + kBusPlugin + " " + c.second), refused ? "!!" + std::string(c.refusal) : "");
    // The whole text fits the message line.
    if (refused) {
      EXPECT_EQ(Message(), c.refusal);
    }
    EXPECT_EQ(SIMUL_Plugins().size(), refused ? 1u : 2u);
    Calls();
    // The first plug-in answers its range, refused or not; the refused
    // one answers nothing.
    Read(bus, 0x1C0, 4);
    SIMUL_BusWrite(bus, 0x1C0, 4, 0, 7);
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), c.calls);
    EXPECT_EQ(calls[0].substr(0, 10), std::string(c.first).find("write") == std::string::npos ? "read 1c0 3" : "write 1c0 ");
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
  }
}

// A device of the simulator over the words 0x1C0 to 0x1C7 of bus 0.
struct WordDevice : SimulBusDevice {
  int Read(std::uint32_t offset, int, std::uint32_t* value) override {
    *value = 0xDE000000u + offset;
    return 1;
  }
  int Write(std::uint32_t, int, std::uint32_t) override { return 1; }
};

TEST_F(SimBusTest, ACallbackOverADeviceIsLeftOutWithAWarningAndTheOthersKeepWorking) {
  Load("\"read\" 0 0x100--0x1FF");
  Load("\"read\" 0 0x400--0x4FF");
  WordDevice device;
  WIN_ClearMessageLine();
  SIMUL_AttachDevice(0x1C0, 0x1C7, &device);
  EXPECT_EQ(Message(), "Warning: read callback 100--1FF left out: device at 1C0--1C7");
  Calls();
  EXPECT_EQ(Read(0, 0x1C4, 4), 0xDE000004u);
  EXPECT_EQ(Read(0, 0x400, 4), 0xD0000400u);
  EXPECT_EQ(Calls(), std::vector<std::string>{"read 400 32 0 1 0"});
  // The device's area is warned of once: a later rebuild is silent.
  WIN_ClearMessageLine();
  SIMUL_RebuildCallbackTables();
  EXPECT_EQ(Message(), "");
  // Without the device the callback takes its whole range again.
  SIMUL_DetachDevice(&device);
  EXPECT_EQ(Read(0, 0x1C4, 4), 0xD00001C4u);
  EXPECT_EQ(Calls(), std::vector<std::string>{"read 1c4 32 0 1 0"});
}

TEST_F(SimBusTest, UnloadWithAnAddressRemovesOnlyTheInstancesWhoseCallbacksCoverIt) {
  struct Case {
    std::string unload;
    std::vector<std::uint32_t> answering;  // of 0x100, 0x200 and 0x300
  };
  const std::string other = std::string(KVN_BINARY_DIR) + "/tests/plugins/simplugin.so";
  const Case cases[] = {
      {kBusPlugin + " 0x200", {0x100, 0x300}},
      {kBusPlugin + " 0x3FF", {0x100, 0x200}},
      {kBusPlugin + " 0x150", {0x200, 0x300}},
      {kBusPlugin + " 0x180", {0x100, 0x200, 0x300}},  // between the ranges
      {other + " 0x100", {0x100, 0x200, 0x300}},
      {kBusPlugin, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unload);
    Load("\"read\" 0 0x100--0x17F");
    Load("\"read\" 0 0x200--0x27F");
    Load("\"both\" 0 0x300--0x3FF");
    ASSERT_EQ(Run("SIM.UNLOAD " + c.unload), "");
    EXPECT_EQ(SIMUL_Plugins().size(), c.answering.size());
    Calls();
    std::vector<std::uint32_t> answering;
    for (const std::uint32_t at : {0x100u, 0x200u, 0x300u})
      if (Read(0, at, 4) == 0xD0000000u + at) answering.push_back(at);
    EXPECT_EQ(answering, c.answering);
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
  }
}

TEST_F(SimBusTest, ReadAndWriteCallbacksOnOneRangeBothWork) {
  Load("\"both\" 0 0x400--0x40F");
  Calls();
  EXPECT_EQ(Read(0, 0x404, 2), 0xD0000404u & 0xFFFFFFFFu);
  EXPECT_EQ(SIMUL_BusWrite(0, 0x408, 1, 0, 0xAB), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"read 404 16 0 1 0", "write 408 ab 8 0 1 0"}));
}

TEST_F(SimBusTest, WriteCallbackResultDecidesWhetherMemoryChanges) {
  struct Case {
    const char* result;
    int returned;
    std::uint32_t memory;  // what an untimed read of memory gives after
  };
  const Case cases[] = {
      {"0", 1, 0x0BADF00Du},  // the callback passes the write on to memory
      {"1", 1, 0x11111111u},
      {"-3", -3, 0x11111111u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ASSERT_EQ(SIMUL_BusWrite(0, 0x600, 4, 0, 0x11111111u), 1);
    Load(std::string("\"write\" 0 0x600--0x603 ") + c.result);
    EXPECT_EQ(SIMUL_BusWrite(0, 0x600, 4, 0, 0x0BADF00Du), c.returned);
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
    EXPECT_EQ(Read(0, 0x600, 4), c.memory);
  }
}

TEST_F(SimBusTest, ReadCallbackAnsweringZeroLeavesTheReadToMemory) {
  ASSERT_EQ(SIMUL_BusWrite(0, 0x700, 4, 0, 0xCAFE0001u), 1);
  Load("\"read\" 0 0x700--0x7FF 0");
  Calls();
  EXPECT_EQ(Read(0, 0x700, 4), 0xCAFE0001u);
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(SimBusTest, WideAccessesOnANarrowBusAreSplit) {
  struct Case {
    int little;
    std::uint32_t widthCode;  // of the memory map
    int width;
    std::uint32_t value;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      // Big-endian: the first piece holds the high half; the bits above a
      // piece stay in its value.
      {0, 2, 4, 0x11223344u, {"write 800 1122 16 0 1 0", "write 802 11223344 16 0 1 0"}},
      {1, 2, 4, 0x11223344u, {"write 800 11223344 16 0 1 0", "write 802 1122 16 0 1 0"}},
      {1, 1, 2, 0xA1B2u, {"write 800 a1b2 8 0 1 0", "write 801 a1 8 0 1 0"}},
      {0, 1, 2, 0xA1B2u, {"write 800 a1 8 0 1 0", "write 801 a1b2 8 0 1 0"}},
      // A bus as wide as the core's (4 bytes and more) does not split.
      {1, 4, 4, 0x11223344u, {"write 800 11223344 32 0 1 0"}},
      {1, 2, 2, 0x5566u, {"write 800 5566 16 0 1 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.little) + " width code " + std::to_string(c.widthCode) + " access " +
                 std::to_string(c.width));
    EMU_CoreState().targetLittleEndian = static_cast<std::uint8_t>(c.little);
    MapRange(0x800, 0x8FF, kMapWidthMask, c.widthCode);
    Load("\"write\" 0 0x800--0x8FF");
    Calls();
    EXPECT_EQ(SIMUL_BusWrite(0, 0x800, c.width, 0, c.value), 1);
    EXPECT_EQ(Calls(), c.calls);
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
    MapRange(0x800, 0x8FF, kMapWidthMask, 0);
  }
}

TEST_F(SimBusTest, WideReadsOnANarrowBusAreAssembled) {
  struct Case {
    int little;
    std::uint32_t expected;
  };
  // Each piece answers 0xD000 + its address: the pieces of 0x800 and 0x802.
  const Case cases[] = {{1, 0x08020800u}, {0, 0x08000802u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.little);
    EMU_CoreState().targetLittleEndian = static_cast<std::uint8_t>(c.little);
    MapRange(0x800, 0x8FF, kMapWidthMask, 2);
    Load("\"read\" 0 0x800--0x8FF");
    Calls();
    EXPECT_EQ(Read(0, 0x800, 4), c.expected);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"read 800 16 0 1 0", "read 802 16 0 1 0"}));
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
    MapRange(0x800, 0x8FF, kMapWidthMask, 0);
  }
}

TEST_F(SimBusTest, ProtectedMemoryKeepsItsContentsForTimedWrites) {
  ASSERT_EQ(SIMUL_BusWrite(0, 0x900, 4, 0, 0xAAAAAAAAu), 1);
  MapRange(0x900, 0x9FF, kMapProtect, kMapProtect);
  const std::int64_t before = SIMUL_Now();
  EXPECT_EQ(SIMUL_BusWrite(0, 0x900, 4, 9, 0x55555555u), 1);
  EXPECT_EQ(Read(0, 0x900, 4), 0xAAAAAAAAu);
  // The refused write still takes its time.
  EXPECT_EQ(SIMUL_Now() - before, static_cast<std::int64_t>(SIMUL_ClockPeriod(0)));
  // The debugger's (untimed) write changes it.
  EXPECT_EQ(SIMUL_BusWrite(0, 0x900, 4, 0, 0x55555555u), 1);
  EXPECT_EQ(Read(0, 0x900, 4), 0x55555555u);
  // The core does not take the protected page as plain memory.
  EXPECT_EQ(SIMUL_PlainRamPage(0x900), nullptr);
  ASSERT_EQ(SIMUL_BusWrite(0, 0x10900, 4, 0, 1), 1);
  EXPECT_NE(SIMUL_PlainRamPage(0x10900), nullptr);
}

TEST_F(SimBusTest, TimedAccessesTakeWaitStatesOrTheCallbacksCycles) {
  struct Case {
    const char* what;
    std::uint32_t waitStates;  // of the memory map over 0xA00--0xAFF
    const char* load;          // a plug-in over 0xA00--0xAFF, or none
    int cycle;
    std::int64_t cycles;       // of clock 0 the access takes
  };
  const Case cases[] = {
      {"plain memory", 0, nullptr, 8, 1},
      {"untimed", 3, nullptr, 0, 0},
      {"three wait states", 3, nullptr, 8, 4},
      {"three wait states, write", 3, nullptr, 9, 4},
      {"callback keeps the clocks", 2, "\"both\" 0 0xA00--0xAFF", 8, 3},
      {"callback answers 7", 2, "\"both\" 0 0xA00--0xAFF 1 7", 9, 7},
      {"callback answers 0 and memory goes on", 0, "\"read\" 0 0xA00--0xAFF 0 5", 8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapRange(0xA00, 0xAFF, kMapWaitMask, c.waitStates);
    if (c.load) Load(c.load);
    const std::int64_t before = SIMUL_Now();
    std::uint32_t v = 0;
    const int result = c.cycle == 9 ? SIMUL_BusWrite(0, 0xA10, 4, c.cycle, 1) : SIMUL_BusRead(0, 0xA10, 4, c.cycle, &v);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(SIMUL_Now() - before, c.cycles * static_cast<std::int64_t>(SIMUL_ClockPeriod(0)));
    if (c.load) {
      ASSERT_EQ(Run("SIM.UNLOAD"), "");
    }
    MapRange(0xA00, 0xAFF, kMapWaitMask, 0);
  }
}

TEST_F(SimBusTest, CallbacksSeeTheTimeOfTheirAccess) {
  Load("\"read\" 0 0xB00--0xB0F");
  const std::int64_t period = static_cast<std::int64_t>(SIMUL_ClockPeriod(0));
  const std::int64_t start = SIMUL_Now();
  Calls();
  Read(0, 0xB00, 4, 8);
  Read(0, 0xB04, 4, 8);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"read b00 32 8 1 " + Hex(static_cast<std::uint64_t>(start)),
                                               "read b04 32 8 1 " + Hex(static_cast<std::uint64_t>(start + period))}));
}

TEST_F(SimBusTest, FetchesReachCallbacksWhilePlainMemoryStaysDirect) {
  ASSERT_EQ(SIMUL_BusWrite(0, 0x20000, 4, 0, 0x01234567u), 1);
  ASSERT_EQ(SIMUL_BusWrite(0, 0x30000, 4, 0, 0x89ABCDEFu), 1);
  EXPECT_EQ(SIMUL_FetchWord(0x20000), 0x01234567u);
  const std::uint8_t* before = SIMUL_PlainRamPage(0x20000);
  ASSERT_NE(before, nullptr);
  const std::uint32_t generation = SIMUL_MemoryGeneration();

  Load("\"read\" 0 0x20000--0x2000F");
  // The core is told to look again: the page holds a callback now.
  EXPECT_NE(SIMUL_MemoryGeneration(), generation);
  EXPECT_EQ(SIMUL_PlainRamPage(0x20000), nullptr);
  EXPECT_EQ(SIMUL_PlainRamPage(0x30000) != nullptr, true);
  Calls();
  const std::int64_t fetched = SIMUL_Now();
  EXPECT_EQ(SIMUL_FetchWord(0x20000), 0xD0000000u);
  EXPECT_EQ(SIMUL_FetchWord(0x30000), 0x89ABCDEFu);
  // The page outside the callback's range but in its 64 KB page: memory.
  EXPECT_EQ(SIMUL_FetchWord(0x20010), 0u);
  EXPECT_EQ(Calls(), std::vector<std::string>{"read 20000 32 2 1 " + Hex(static_cast<std::uint64_t>(fetched))});

  ASSERT_EQ(Run("SIM.UNLOAD"), "");
  EXPECT_EQ(SIMUL_PlainRamPage(0x20000), before);
  EXPECT_EQ(SIMUL_FetchWord(0x20000), 0x01234567u);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SimBusTest, BlockAccessesGoThroughTheCallbacks) {
  Load("\"both\" 0 0xC04--0xC07");
  Calls();
  std::uint8_t bytes[12] = {};
  EXPECT_EQ(SIMUL_ReadBlock(bytes, 0, 0xC00, sizeof bytes, 4), 1);
  // Little-endian: the callback's word 0xD0000C04 in target byte order.
  EXPECT_EQ(bytes[4], 0x04);
  EXPECT_EQ(bytes[5], 0x0C);
  EXPECT_EQ(bytes[7], 0xD0);
  const std::uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(SIMUL_WriteBlock(source, 0, 0xC00, sizeof source, 4), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"read c04 32 0 1 0", "write c04 8070605 32 0 1 0"}));
  EXPECT_EQ(Read(0, 0xC00, 4), 0x04030201u);
}

TEST_F(SimBusTest, WideCallbacksGetTheWideRecord) {
  Load("\"wide\" 0 0xD00--0xD0F");
  Calls();
  EXPECT_EQ(Read(0, 0xD08, 4), 0xD0000D08u);
  EXPECT_EQ(SIMUL_BusWrite(0, 0xD0C, 2, 0, 0xBEEF), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"read d08 32 0 1 0", "write d0c beef 16 0 1 0"}));
}

TEST_F(SimBusTest, TheCoresAccessesReachCallbacksAtTheTimeOfTheirInstruction) {
  struct Case {
    const char* load;
    std::uint32_t access;  // the loop's first instruction, on r3
    const char* line;      // what each call prints before its time
  };
  const Case cases[] = {
      {"\"read\" 0 0x20000--0x20003", 0x19000017, "read 20000 32 4 1 "},     // ldw r4, 0(r3)
      {"\"write\" 0 0x20000--0x20003", 0x18800015, "write 20000 "},         // stw r2, 0(r3)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Load(c.load);
    // loop: <access> ; addi r2, r2, 1 ; br loop
    char code[96];
    std::snprintf(code, sizeof code, "Data.Set P:0x100 %%Long 0x%08X 0x10800044 0x003FFD06",
                  static_cast<unsigned>(c.access));
    ASSERT_EQ(Run(code), "");
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
    ASSERT_EQ(Run("Register.Set R3 0x20000"), "");
    ASSERT_EQ(Run("Register.Set R2 0"), "");
    Calls();
    const std::int64_t start = SIMUL_Now();
    const std::int64_t period = static_cast<std::int64_t>(SIMUL_ClockPeriod(0));
    // Twelve passes of the loop, in blocks as a go slice runs them.
    SIMUL_CallGoCallbacks();
    for (int i = 0; i < 4; ++i) SIMCORE_Run(9);
    SIMUL_CallBreakCallbacks();
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 12u);
    // The access is the first of three instructions: the callback sees the
    // time after the instructions before it and its own cycle.
    for (std::size_t k = 0; k < 12; ++k) {
      const std::string time = Hex(static_cast<std::uint64_t>(start + static_cast<std::int64_t>(1 + 3 * k) * period));
      const std::string& line = calls[k];
      EXPECT_EQ(line.substr(0, std::string(c.line).size()), c.line) << line;
      EXPECT_EQ(line.substr(line.rfind(' ') + 1), time) << k << ": " << line;
    }
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
  }
}

// The clocks of short instruction sequences on the simulated core.  An
// instruction takes one clock; a timed access (a fetch, load or store
// outside plain RAM) takes 1 + its wait states, once per piece of its bus
// width; the instruction's own clock is one of those of its first timed
// access: its fetch, else its load or store.  So the count is the same
// whether the sequence runs in one block or in blocks of one instruction.
TEST_F(SimBusTest, EveryInstructionsClockAndEveryAccesssWaitsCountOnce) {
  constexpr std::uint32_t kAddi = 0x10800044;      // addi r2, r2, 1
  constexpr std::uint32_t kLoadWaited = 0x19000017;  // ldw r4, 0(r3)
  constexpr std::uint32_t kStoreWaited = 0x18800015; // stw r2, 0(r3)
  constexpr std::uint32_t kLoadPlain = 0x29000017;   // ldw r4, 0(r5)
  constexpr std::uint32_t kStorePlain = 0x28800015;  // stw r2, 0(r5)
  struct Range {
    std::uint32_t first, last, mask, value;
  };
  struct Case {
    const char* what;
    std::vector<Range> map;  // beside two wait states over the data at r3
    std::uint32_t code;      // where the sequence lies
    std::vector<std::uint32_t> sequence;
    std::int64_t cycles;
  };
  const Range codeWaits{0x50000, 0x5FFFF, kMapWaitMask, 1};
  const Range besideCode{0x60800, 0x608FF, kMapWaitMask, 3};
  const Range narrowCode{0x70000, 0x7FFFF, kMapWidthMask, 2};
  const Range narrowCodeWaits{0x70000, 0x7FFFF, kMapWaitMask, 1};
  const Case cases[] = {
      {"plain code and data", {}, 0x100, {kAddi, kLoadPlain, kStorePlain}, 3},
      {"plain code, a waited load", {}, 0x100, {kLoadWaited, kAddi}, 3 + 1},
      {"plain code, two waited stores", {}, 0x100, {kStoreWaited, kStoreWaited}, 3 + 3},
      {"code with a wait state", {codeWaits}, 0x50000, {kAddi, kAddi, kAddi}, 2 + 2 + 2},
      {"code with a wait state, a waited load", {codeWaits}, 0x50000, {kLoadWaited, kAddi}, 2 + 3 + 2},
      {"code with a wait state, a waited store", {codeWaits}, 0x50000, {kAddi, kStoreWaited, kAddi}, 2 + 2 + 3 + 2},
      {"code with a wait state, a plain store", {codeWaits}, 0x50000, {kStorePlain, kAddi}, 2 + 2},
      // The page holds a waited range: the code's fetches go through the bus.
      {"code beside a waited range", {besideCode}, 0x60000, {kAddi, kLoadWaited, kAddi}, 1 + 1 + 3 + 1},
      {"code on a 16-bit bus", {narrowCode, narrowCodeWaits}, 0x70000, {kAddi, kLoadWaited}, 2 + 2 + 2 + 2 + 3},
  };
  const std::int64_t period = static_cast<std::int64_t>(SIMUL_ClockPeriod(0));
  MapRange(0x20000, 0x2FFFF, kMapWaitMask, 2);
  ASSERT_EQ(SIMUL_BusWrite(0, 0x40000, 4, 0, 0), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Range& r : c.map) MapRange(r.first, r.last, r.mask, r.value);
    for (std::size_t k = 0; k < c.sequence.size(); ++k)
      ASSERT_EQ(SIMUL_BusWrite(0, c.code + 4 * static_cast<std::uint32_t>(k), 4, 0, c.sequence[k]), 1);
    const auto n = static_cast<std::uint32_t>(c.sequence.size());
    for (const std::uint32_t block : {n, 1u}) {
      SCOPED_TRACE("blocks of " + std::to_string(block));
      ASSERT_EQ(Run("Register.Set PC 0x" + Hex(c.code)), "");
      ASSERT_EQ(Run("Register.Set R3 0x20000"), "");
      ASSERT_EQ(Run("Register.Set R5 0x40000"), "");
      const std::int64_t start = SIMUL_Now();
      SIMUL_CallGoCallbacks();
      for (std::uint32_t done = 0; done < n; done += block) SIMCORE_Run(block);
      SIMUL_CallBreakCallbacks();
      EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], c.code + 4 * n) << "the whole sequence ran";
      EXPECT_EQ(SIMUL_Now() - start, c.cycles * period);
    }
    for (const Range& r : c.map) MapRange(r.first, r.last, r.mask, 0);
  }
}

TEST_F(SimBusTest, PortChangesReachTheCallbacksWhoseBitsOverlap) {
  // In load order: ports 0 to 7, 4 to 11, and 64 bits from port 40 on.
  Load("\"port\" 0. 8.");
  Load("\"port\" 4. 8.");
  Load("\"port\" 40. 64.");
  SimulApiTable& t = SIMUL_ApiTable();
  struct Step {
    const char* what;
    std::vector<int> ports;  // one write of width bits from ports[0], or a
    int width;               // list of single bits (width 0)
    std::uint64_t value;     // the written bits (of the list: one per port)
    std::vector<std::string> calls;
  };
  const Step steps[] = {
      {"bits 0 to 3", {0}, 4, 0xF, {"port 0 new=f old=0"}},
      {"bits 2 to 5 reach both", {2}, 4, 0xF, {"port 0 new=3f old=f", "port 4 new=3 old=0"}},
      {"a bit to its value", {0}, 1, 1, {}},
      {"a bit of the second only", {10}, 1, 1, {"port 4 new=43 old=3"}},
      // The first callback of the list saw no change: the walk ends there.
      {"bits 6 to 9, only 8 and 9 change", {6}, 4, 0xC, {}},
      {"the wide watcher", {40}, 64, 0x8000000000000001ull, {"port 40 new=8000000000000001 old=0"}},
      {"its last bit again", {103}, 1, 1, {}},
      {"over its end", {100}, 8, 0xFF, {"port 40 new=f000000000000001 old=8000000000000001"}},
      {"a list of consecutive bits is one write", {0, 1, 2}, 0, 0, {"port 0 new=38 old=3f"}},
      {"other lists go bit by bit", {5, 3}, 0, 0,
       {"port 0 new=18 old=38", "port 4 new=71 old=73", "port 0 new=10 old=18"}},
  };
  Calls();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.width == 0) {
      std::vector<std::uint8_t> values;
      for (std::size_t i = 0; i < step.ports.size(); ++i) values.push_back((step.value >> i) & 1u);
      SIMUL_SetPortList(step.ports.data(), values.data(), static_cast<int>(step.ports.size()));
    } else {
      EXPECT_EQ(t.SIMUL_SetPortWide(&t, step.ports[0], step.width, &step.value), 1);
    }
    EXPECT_EQ(Calls(), step.calls);
  }
}

}  // namespace
