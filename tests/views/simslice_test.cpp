// The shared resource of simulator plug-ins and the run slices with their
// go callbacks, through a real plug-in built against the public header
// (plugins/shared_plugin.c).  This program has no block shared between its
// instances; the tests with a block stand in for the platform's with one in
// this process and play the other instances by writing the block's header.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/platform.h"
#include "core/message.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusynch.h"
#include "simul/simplugin.h"
#include "simul/simslice.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "window/wininput.h"

namespace {

const std::string kShared = std::string(KVN_BINARY_DIR) + "/tests/plugins/shared.so";

// The block of the stand-in platform, in 32-bit words.
struct FakeBlock {
  std::vector<std::uint32_t> words;
  int lockResult = 0;
  int locks = 0;
  int unlocks = 0;
  std::vector<int> signals;
  std::vector<int> waits;
  // What a wait does: plays the other instance, answers the wait's result.
  int (*onWait)(FakeBlock& block, int instance) = nullptr;
};
FakeBlock* g_block = nullptr;

std::uint8_t* FakeOpen(std::uint32_t size, std::uint32_t* mapped) {
  if (g_block->words.empty()) {
    g_block->words.assign((size + 3) / 4, 0);
    g_block->words[kSharedWordSize] = size;
  }
  *mapped = static_cast<std::uint32_t>(4 * g_block->words.size());
  return reinterpret_cast<std::uint8_t*>(g_block->words.data());
}
int FakeLock() {
  ++g_block->locks;
  return g_block->lockResult;
}
void FakeUnlock() { ++g_block->unlocks; }
void FakeSignal(int instance) { g_block->signals.push_back(instance); }
int FakeWait(int instance) {
  g_block->waits.push_back(instance);
  return g_block->onWait ? g_block->onWait(*g_block, instance) : -1;
}
const OsSharedBlockHooks kFakeHooks{&FakeOpen, &FakeLock, &FakeUnlock, &FakeSignal, &FakeWait};

class SimSliceTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    printedFrom_ = AREA_LineCount(0);
  }
  void TearDown() override {
    OS_SetSharedBlockHooks(nullptr);
    g_block = nullptr;
    SimDebuggerTest::TearDown();
  }
  // The stand-in platform with a block (prepared words of an existing one).
  void UseBlock(std::vector<std::uint32_t> existing = {}) {
    block_ = FakeBlock{};
    block_.words = std::move(existing);
    g_block = &block_;
    OS_SetSharedBlockHooks(&kFakeHooks);
  }
  // A program that starts anew: the block is attached once per program run.
  void Restart() {
    OS_SetSharedBlockHooks(nullptr);
    SimDebuggerTest::TearDown();
    SetUp();
  }
  std::uint32_t& W(std::uint32_t index) { return block_.words.at(index); }
  void SetTimeOf(std::uint32_t instance, std::int64_t t) {
    W(kSharedWordTime + 2 * instance) = static_cast<std::uint32_t>(t);
    W(kSharedWordTime + 2 * instance + 1) = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) >> 32);
  }
  std::int64_t TimeOf(std::uint32_t low) {
    return static_cast<std::int64_t>(W(low) | static_cast<std::uint64_t>(W(low + 1)) << 32);
  }
  // A header with the size word of a block of usable bytes and the count.
  static std::vector<std::uint32_t> Header(std::uint32_t usable, std::uint32_t count) {
    std::vector<std::uint32_t> words((usable + kSimulSharedReserve + 3) / 4, 0);
    words[kSharedWordSize] = usable + kSimulSharedReserve;
    words[kSharedWordCount] = count;
    return words;
  }
  std::vector<std::string> Printed() const {
    std::vector<std::string> lines;
    for (std::size_t i = printedFrom_; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    return lines;
  }
  std::string LastPrinted() const { return Printed().empty() ? std::string() : Printed().back(); }
  static std::string MessageText() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static void Running() {
    SIMUL_RunState().running = true;
    SIMUL_RunState().runFlag = 1;
  }
  FakeBlock block_;
  std::size_t printedFrom_ = 0;
};

TEST_F(SimSliceTest, WithoutASharedBlockThePluginCannotShare) {
  struct Case {
    const char* line;
    const char* printed;
    const char* warning;
  };
  const Case cases[] = {
      {"SIM create 16", "create -1", "Warning: SIMUL_CreateSharedResource called from outside SIMUL_Init"},
      {"SIM write 0 4 1", "write -1", "Warning: SIMUL_WriteSharedResource without shared memory"},
      {"SIM read 0 4", "read -1", "Warning: SIMUL_ReadSharedResource without shared memory"},
  };
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16"), "");
  EXPECT_EQ(LastPrinted(), "create -1");
  EXPECT_EQ(MessageText(), "Warning: could not create shared memory");
  EXPECT_EQ(SIMUL_SharedInstance(), -1);
  for (const Case& c : cases) {
    Running();
    ASSERT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(LastPrinted(), c.printed) << c.line;
    EXPECT_EQ(MessageText(), c.warning) << c.line;
    EXPECT_FALSE(SIMUL_RunState().running) << c.line;
  }
}

TEST_F(SimSliceTest, GoCallsTheGoCallbacksOfThePlugins) {
  // A loop: addi r2, r2, 1; br back.
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003FFE06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("SIM.LOAD " + kShared), "");
  struct Case {
    const char* line;
    bool stopAfter;  // the core runs on until a Break
  };
  const Case cases[] = {{"Step", false}, {"Go", true}, {"Step", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::size_t before = Printed().size();
    const std::int64_t now = SIMUL_Now();
    ASSERT_EQ(Run(c.line), "");
    ASSERT_GT(Printed().size(), before);
    EXPECT_EQ(Printed()[before], "go 512 " + std::to_string(now));
    EXPECT_EQ(Printed().size(), before + 1);
    if (c.stopAfter) {
      EXPECT_TRUE(SIMUL_RunState().running);
      ASSERT_EQ(Run("Break"), "");
      for (int i = 0; i < 1000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    }
    EXPECT_FALSE(SIMUL_RunState().running);
    EXPECT_EQ(EMU_RunState(), 0);
  }
}

TEST_F(SimSliceTest, CreationAttachesOnceAndKeepsTheFirstSize) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> existing;  // the header another instance made (empty: none)
    int lockResult;
    int size;
    const char* printed;
    const char* warning;  // "" none
    int instance;         // this instance's number afterwards
    std::uint32_t count;  // the block's instance count afterwards
  };
  const Case cases[] = {
      {"new block", {}, 0, 16, "create 0", "", 0, 1},
      {"second instance, same size", Header(16, 1), 0, 16, "create 1", "", 1, 2},
      {"second instance, smaller", Header(16, 1), 0, 8, "create 1", "", 1, 2},
      {"second instance, larger", Header(16, 1), 0, 17, "create -1", "Warning: trying to enlarge shared memory", 1, 2},
      {"lock fails", {}, -1, 16, "create -1", "Warning: could access shared memory", -1, 0},
      {"header full", Header(16, 256), 0, 16, "create -1", "Warning: could not create shared memory", -1, 256},
      {"negative size", {}, 0, -1, "create -1", "Warning: could not create shared memory", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    UseBlock(c.existing);
    block_.lockResult = c.lockResult;
    ASSERT_EQ(Run("SIM.LOAD " + kShared + " " + std::to_string(c.size) + "."), "");
    EXPECT_EQ(LastPrinted(), c.printed);
    if (*c.warning) {
      EXPECT_EQ(MessageText(), c.warning);
    }
    EXPECT_EQ(SIMUL_SharedInstance(), c.instance);
    EXPECT_EQ(block_.words.empty() ? 0u : W(kSharedWordCount), c.count);
    // Every lock that was had is given back.
    EXPECT_EQ(c.lockResult < 0 ? 0 : block_.locks, block_.unlocks);
  }
  // A new block has the size of the first request.
  Restart();
  UseBlock();
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  EXPECT_EQ(W(kSharedWordSize), 16u + kSimulSharedReserve);
  // A second plug-in of the same instance keeps its number.
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 4."), "");
  EXPECT_EQ(LastPrinted(), "create 0");
  EXPECT_EQ(W(kSharedWordCount), 1u);
}

TEST_F(SimSliceTest, ReadAndWriteStayInsideTheUsableData) {
  UseBlock();
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  ASSERT_EQ(LastPrinted(), "create 0");
  struct Case {
    int offset;
    int length;
    int result;  // -1 refused
  };
  // The usable data are 16 bytes.
  const Case cases[] = {
      {0, 16, 16}, {15, 1, 1}, {16, 0, 0}, {16, 1, -1}, {0, 17, -1}, {-1, 1, -1}, {0, -1, -1}, {17, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.length));
    std::fill(block_.words.begin() + kSimulSharedHeader / 4, block_.words.end(), 0u);
    const std::vector<std::uint32_t> before = block_.words;
    Running();
    ASSERT_EQ(Run("SIM write " + std::to_string(c.offset) + ". " + std::to_string(c.length) + ". 0xA5"), "");
    EXPECT_EQ(LastPrinted(), "write " + std::to_string(c.result));
    if (c.result < 0) {
      EXPECT_EQ(MessageText(), "Warning: SIMUL_WriteSharedResource out of range");
      EXPECT_FALSE(SIMUL_RunState().running);
      EXPECT_EQ(block_.words, before);
      continue;
    }
    // The bytes land after the header, nowhere else.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block_.words.data());
    for (int i = 0; i < 16; ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.length;
      EXPECT_EQ(bytes[kSimulSharedHeader + i], inside ? 0xA5 : 0) << i;
    }
    EXPECT_EQ(W(kSharedWordWaiting), 0u);  // released
    ASSERT_EQ(Run("SIM read " + std::to_string(c.offset) + ". " + std::to_string(c.length) + "."), "");
    std::string hex;
    for (int i = 0; i < c.length; ++i) hex += "a5";
    EXPECT_EQ(LastPrinted(), "read " + std::to_string(c.result) + (hex.empty() ? "" : " " + hex));  // the area drops trailing blanks
  }
}

TEST_F(SimSliceTest, TheInstanceAheadInTimeWaitsForTheOneBehind) {
  UseBlock(Header(16, 1));  // another instance (0) is attached
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  ASSERT_EQ(SIMUL_SharedInstance(), 1);
  struct Case {
    const char* name;
    std::uint32_t otherRunning, otherWaiting;
    std::int64_t otherTime;  // ps; this instance is at 1000
    std::vector<int> waits;  // the instances waited for
    bool acquired;
  };
  // A wait lets the other instance catch up (it moves past this one and
  // stops waiting) or gives up.
  const Case cases[] = {
      {"other stopped", 0, 0, 0, {}, true},
      {"other ahead", 1, 0, 2000, {}, true},
      {"other equal", 1, 0, 1000, {}, true},
      {"other behind, catches up", 1, 0, 500, {0}, true},
      {"other behind and waiting first", 1, 1, 500, {0}, true},
      {"other waiting but later", 1, 1, 1500, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block_.waits.clear();
    block_.onWait = [](FakeBlock& b, int other) {
      b.words[kSharedWordTime + 2 * static_cast<std::uint32_t>(other)] = 5000;
      b.words[kSharedWordWaiting + static_cast<std::uint32_t>(other)] = 0;
      return 1;
    };
    if (SIMUL_Now() < 1000) SIMUL_AdvanceTo(1000);
    Running();
    W(kSharedWordRunning + 1) = 1;
    W(kSharedWordRunning) = c.otherRunning;
    W(kSharedWordWaiting) = c.otherWaiting;
    SetTimeOf(0, c.otherTime);
    W(kSharedWordWake) = 0;
    ASSERT_EQ(Run("SIM write 0 4. 7"), "");
    EXPECT_EQ(LastPrinted(), c.acquired ? "write 4" : "write -1");
    EXPECT_EQ(block_.waits, c.waits);
    // The one waited for was asked to wake this one.
    EXPECT_EQ(W(kSharedWordWake), c.waits.empty() ? 0u : 1u);
    EXPECT_EQ(TimeOf(kSharedWordTime + 2), SIMUL_Now());  // published
    EXPECT_EQ(W(kSharedWordWaiting + 1), 0u);
    EXPECT_TRUE(SIMUL_RunState().running);
    EXPECT_EQ(block_.locks, block_.unlocks);
  }
}

TEST_F(SimSliceTest, AWaitThatEndsOrAUserBreakStopsTheCore) {
  UseBlock(Header(16, 1));
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  struct Case {
    const char* name;
    bool userBreak;
    int (*onWait)(FakeBlock&, int);
    std::size_t waits;
  };
  const Case cases[] = {
      {"wait gives up", false, [](FakeBlock&, int) { return -1; }, 1},
      {"user break", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block_.waits.clear();
    block_.onWait = c.onWait;
    SIMUL_AdvanceTo(SIMUL_Now() + 1000);
    Running();
    W(kSharedWordRunning) = 1;
    W(kSharedWordWaiting) = 0;
    SetTimeOf(0, 0);  // the other instance is behind and never moves
    WIN_SetBreakFlag(c.userBreak);
    ASSERT_EQ(Run("SIM read 0 4."), "");
    WIN_SetBreakFlag(false);
    EXPECT_EQ(LastPrinted(), "read -1");
    EXPECT_EQ(block_.waits.size(), c.waits);
    EXPECT_FALSE(SIMUL_RunState().running);
    EXPECT_EQ(block_.locks, block_.unlocks);
  }
}

TEST_F(SimSliceTest, GoMarksTheInstancesRunningAndCallsTheGoCallbacks) {
  UseBlock(Header(16, 2));
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  ASSERT_EQ(SIMUL_SharedInstance(), 2);
  struct Case {
    std::uint8_t masterGo;
    std::vector<std::uint32_t> go;  // the go requests of instances 0 to 2 afterwards
  };
  const Case cases[] = {{0, {0, 0, 0}}, {1, {1, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.masterGo});
    SYNCH_State().active[0] = c.masterGo;
    for (std::uint32_t i = 0; i < 3; ++i) {
      W(kSharedWordGo + i) = 0;
      W(kSharedWordStop + i) = 1;
      W(kSharedWordRunning + i) = 0;
    }
    SIMUL_CallBreakCallbacks();
    SIMUL_BeginRunSlice();  // the stop is seen: go pending is cleared
    EXPECT_FALSE(SIMUL_GoPending());
    const std::int64_t now = SIMUL_Now();
    SIMUL_CallGoCallbacks();
    EXPECT_TRUE(SIMUL_RunState().running);
    EXPECT_EQ(SIMUL_RunState().runFlag, 1);
    EXPECT_TRUE(SIMUL_GoPending());
    EXPECT_EQ(LastPrinted(), "go 512 " + std::to_string(now));
    std::vector<std::uint32_t> go, stop, running;
    for (std::uint32_t i = 0; i < 3; ++i) {
      go.push_back(W(kSharedWordGo + i));
      stop.push_back(W(kSharedWordStop + i));
      running.push_back(W(kSharedWordRunning + i));
    }
    EXPECT_EQ(go, c.go);
    EXPECT_EQ(stop, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(running, (std::vector<std::uint32_t>{1, 1, 1}));
  }
}

TEST_F(SimSliceTest, MasterBreakStopsTheSlaveAtTheAgreedTime) {
  UseBlock(Header(16, 1));
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  ASSERT_EQ(SIMUL_SharedInstance(), 1);
  // As the master: a stop after a go publishes this instance's time as the
  // agreed stop time and asks every instance to stop there.
  SYNCH_State().active[1] = 1;
  SIMUL_CallGoCallbacks();
  SIMUL_AdvanceTo(SIMUL_Now() + 7000);
  SIMUL_CallBreakCallbacks();
  EXPECT_EQ(SIMUL_BeginRunSlice(), 0u);
  EXPECT_EQ(TimeOf(kSharedWordStopTime), SIMUL_Now());
  EXPECT_EQ(W(kSharedWordStop), 1u);
  EXPECT_EQ(W(kSharedWordStop + 1), 1u);
  EXPECT_EQ(W(kSharedWordRunning + 1), 0u);
  SYNCH_State().active[1] = 0;

  // As the slave: the stop request of another master, at a time ahead of
  // this instance or behind it.
  SYNCH_State().active[4] = 1;
  struct Case {
    const char* name;
    std::int64_t ahead;  // the agreed stop time less this instance's time
    bool stopsAtOnce;
  };
  const Case cases[] = {{"agreed time ahead", 5000, false}, {"agreed time passed", -1, true}, {"agreed time now", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SIMUL_CallGoCallbacks();
    SIMUL_AdvanceTo(SIMUL_Now() + 10000);
    const std::int64_t stopAt = SIMUL_Now() + c.ahead;
    W(kSharedWordStopTime) = static_cast<std::uint32_t>(stopAt);
    W(kSharedWordStopTime + 1) = static_cast<std::uint32_t>(static_cast<std::uint64_t>(stopAt) >> 32);
    W(kSharedWordStop + 1) = 1;
    EXPECT_NE(SIMUL_BeginRunSlice(), 0u);
    EXPECT_EQ(W(kSharedWordStop + 1), 0u);
    EXPECT_EQ(TimeOf(kSharedWordTime + 2), SIMUL_Now());
    EXPECT_EQ(SIMUL_RunState().running, !c.stopsAtOnce);
    if (c.stopsAtOnce) continue;
    // The stop timer stops the core when the time reaches the agreed one.
    EXPECT_EQ(SIMUL_NextExpiry(), stopAt);
    SIMUL_AdvanceTo(stopAt - 1);
    EXPECT_TRUE(SIMUL_RunState().running);
    SIMUL_AdvanceTo(stopAt + 1);
    EXPECT_FALSE(SIMUL_RunState().running);
    EXPECT_EQ(SIMUL_NextExpiry(), kSimulNever);
  }
}

TEST_F(SimSliceTest, ASliceWakesTheInstancesWaitingForThisOne) {
  UseBlock(Header(16, 1));
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  SIMUL_CallGoCallbacks();
  W(kSharedWordWake + 1) = 1;
  block_.signals.clear();
  EXPECT_NE(SIMUL_BeginRunSlice(), 0u);
  EXPECT_EQ(block_.signals, (std::vector<int>{1}));
  EXPECT_EQ(W(kSharedWordWake + 1), 0u);
  EXPECT_NE(SIMUL_BeginRunSlice(), 0u);
  EXPECT_EQ(block_.signals.size(), 1u);
}

TEST_F(SimSliceTest, SlaveGoStartsTheCoreWhenAnotherInstanceAsks) {
  UseBlock(Header(16, 1));
  ASSERT_EQ(Run("SIM.LOAD " + kShared + " 16."), "");
  struct Case {
    std::uint8_t slaveGo;
    bool starts;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(int{c.slaveGo});
    SYNCH_State().active[3] = c.slaveGo;
    SIMUL_CallBreakCallbacks();
    W(kSharedWordGo + 1) = 1;
    EXPECT_EQ(SIMUL_BeginRunSlice(), 0u);
    EXPECT_EQ(W(kSharedWordGo + 1), 0u);
    EXPECT_EQ(SIMUL_GoRequested(), c.starts);
    try {
      EMU_PollStatus(0);
    } catch (...) {
      ADD_FAILURE() << MessageText();
    }
    EXPECT_EQ(SIMUL_RunState().running, c.starts);
    EXPECT_FALSE(SIMUL_GoRequested());
    if (c.starts) {
      EXPECT_EQ(Printed().back().substr(0, 7), "go 512 ");
    }
  }
}

}  // namespace
