// The port analyzer's recording on the built-in simulator, with a recorder
// layer of the test's own in place of the simulator's port ring: the states
// after the reset and their changes by OFF, ARM, go and break, the record
// numbering, self-arm, the messages of a state change, and the files saved
// from a recording and loaded again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/portlayer.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anasim.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"
#include "trace/tracecore.h"
#include "window/win.h"

namespace {

// The recorder: what it was told, and the records it "recorded" (newest
// last); readRecord counts back from the newest.
struct Recorder {
  struct Setup {
    bool slave, armed, stack;
    std::int32_t size;
  };
  static inline std::vector<Setup> setups;
  static inline int clears = 0;
  static inline bool recording = false;
  struct Sample {
    std::int64_t time;
    std::uint32_t levels;
  };
  static inline std::vector<Sample> samples;

  static void DoSetup(bool slave, bool armed, bool stack, std::int32_t size) {
    setups.push_back({slave, armed, stack, size});
    recording = armed;
  }
  static void DoClear() {
    ++clears;
    samples.clear();
  }
  static bool DoStatus(std::int32_t* count, std::uint8_t* byte0, std::uint8_t* levels, std::uint8_t* more) {
    *count = static_cast<std::int32_t>(samples.size());
    *byte0 = 0;
    std::memset(levels, 0, 32);
    std::memset(more, 0, 32);
    if (!samples.empty()) StoreU32LE(levels, samples.back().levels);
    return recording;
  }
  static void DoRead(std::int32_t distance, TraceRecord* out) {
    if (distance < 0 || static_cast<std::size_t>(distance) >= samples.size()) return;
    const Sample& s = samples[samples.size() - 1 - static_cast<std::size_t>(distance)];
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    StoreU32LE(bytes + 64, s.levels);
    out->timestamp = s.time;
    bytes[0] = 1;
    bytes[1] = 111;
  }
  static void Install() {
    setups.clear();
    clears = 0;
    recording = false;
    samples.clear();
    PortRecorderLayer layer;
    layer.setup = &DoSetup;
    layer.clear = &DoClear;
    layer.status = &DoStatus;
    layer.readRecord = &DoRead;
    PORT_SetRecorderLayer(layer);
  }
};

std::uint32_t Levels(const TraceRecord& r) { return LoadU32LE(reinterpret_cast<const std::uint8_t*>(&r) + 64); }

std::string MessageLine() {
  char text[256] = {};
  WIN_CopyMessageText(text, sizeof text);
  return text;
}

class PortRecordingTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    Recorder::Install();
    PORT_Reset();
  }
  void TearDown() override {
    ANA_RegisterSimulatorLayers();
    SimDebuggerTest::TearDown();
  }
  // A recording of n samples 100 time units apart with levels 0x10 + i.
  static void Record(int n) {
    for (int i = 0; i < n; ++i) Recorder::samples.push_back({1000 + 100 * i, 0x10u + static_cast<std::uint32_t>(i)});
  }
  static TraceSource& Live() { return PORT_Source(); }
  static std::int32_t First() { return Live().First(); }
  static std::int32_t Last() { return Live().Last(); }
};

TEST_F(PortRecordingTest, ResetLeavesSlaveWithoutRecords) {
  EXPECT_TRUE(PORT_Exists());
  EXPECT_EQ(PORT_State(), kPortSlave);
  EXPECT_EQ(PORT_Setup().depth, 65536);
  Record(5);
  EXPECT_EQ(PORT_UpdateRecords(&Live(), nullptr), -1);
  EXPECT_EQ(First(), 0);
  EXPECT_EQ(Last(), -1);
  // Go and break do not arm in SLAVE state.
  TRACE_NotifyStart();
  EXPECT_EQ(PORT_State(), kPortSlave);
  ASSERT_FALSE(Recorder::setups.empty());
  EXPECT_TRUE(Recorder::setups.back().slave);
}

TEST_F(PortRecordingTest, GoArmsBreakStopsAndTheRecordsAreNumberedFromTheNewest) {
  PORT_Off();
  EXPECT_EQ(PORT_State(), kPortOff);
  ASSERT_FALSE(Recorder::setups.empty());
  EXPECT_FALSE(Recorder::setups.back().slave);
  EXPECT_FALSE(Recorder::setups.back().armed);
  const int clears = Recorder::clears;

  TRACE_NotifyStart();
  EXPECT_EQ(PORT_State(), kPortArm);
  EXPECT_TRUE(Recorder::setups.back().armed);
  EXPECT_GT(Recorder::clears, clears);
  Record(1000);
  // While recording the range grows and nothing can be read yet.
  EXPECT_EQ(PORT_UpdateRecords(&Live(), nullptr), -1);
  EXPECT_EQ(First(), -1000);

  TRACE_NotifyStop();
  EXPECT_EQ(PORT_State(), kPortOff);
  EXPECT_EQ(PORT_UpdateRecords(&Live(), nullptr), 1);
  EXPECT_EQ(First(), -1000);
  EXPECT_EQ(Last(), -1);
  EXPECT_EQ(PORT_UpdateRecords(&Live(), nullptr), 0);
  TraceRecord r;
  Live().readFn(&Live(), -1, &r, kTraceReadAll);
  EXPECT_EQ(r.control[0], 1);
  EXPECT_EQ(Levels(r), 0x10u + 999);
  EXPECT_EQ(r.timestamp, 1000 + 100 * 999);
  Live().readFn(&Live(), -1000, &r, kTraceReadAll);
  EXPECT_EQ(Levels(r), 0x10u);
  Live().readFn(&Live(), 0, &r, kTraceReadAll);
  EXPECT_EQ(r.control[0], 255);

  // STACK numbers them from 1.
  PORT_Setup().stack = 1;
  PORT_Arm();
  Record(500);
  PORT_Off();
  PORT_UpdateRecords(&Live(), nullptr);
  EXPECT_EQ(First(), 1);
  EXPECT_EQ(Last(), 500);
  Live().readFn(&Live(), 500, &r, kTraceReadAll);
  EXPECT_EQ(Levels(r), 0x10u + 499);
}

TEST_F(PortRecordingTest, AutoArmOffLeavesTheStateToTheCommands) {
  PORT_Off();
  PORT_Setup().autoArm = 0;
  TRACE_NotifyStart();
  EXPECT_EQ(PORT_State(), kPortOff);
  PORT_Arm();
  TRACE_NotifyStop();
  EXPECT_EQ(PORT_State(), kPortArm);
}

TEST_F(PortRecordingTest, SelfArmWaitsForTheWindowsAndSilencesTheStateMessage) {
  PORT_Off();
  PORT_Arm();
  // A stop the recorder reports: the message line says so without self-arm.
  Recorder::recording = false;
  WIN_ClearMessageLine();
  PORT_Poll();
  EXPECT_EQ(PORT_State(), kPortOff);
  EXPECT_EQ(MessageLine(), "port analyzer stopped");

  PORT_Setup().selfArm = 1;
  PORT_Off();
  TRACE_DisplayBegin();
  PORT_Poll();
  EXPECT_EQ(PORT_State(), kPortOff) << "a window still reads the recording";
  TRACE_DisplayEnd();
  PORT_Poll();
  EXPECT_EQ(PORT_State(), kPortArm);
  Recorder::recording = false;
  WIN_ClearMessageLine();
  PORT_OnHardwareState(1);
  EXPECT_EQ(PORT_State(), kPortOff);
  EXPECT_EQ(MessageLine(), "");
}

TEST_F(PortRecordingTest, ThePollCountsDownTheTrackingCell) {
  std::int32_t& seek = *Live().seekCell;
  // Nothing is polled in SLAVE state.
  seek = 1;
  PORT_Poll();
  EXPECT_EQ(seek, 1);
  PORT_Off();
  seek = 1;
  PORT_Poll();
  EXPECT_EQ(seek, 0);
  PORT_Poll();
  EXPECT_EQ(seek, -1);
}

// The fill gauge that the trace windows show for the live recording: the
// bar of the memory used (at least 1 with a record, at most 199 before the
// memory is full) with the record count, none in SLAVE state.
TEST_F(PortRecordingTest, TraceWindowsShowTheFillGaugeOfTheRecording) {
  ASSERT_EQ(Run("PORT.SIZE 40."), "");
  TraceFillGauge gauge;
  EXPECT_FALSE(TRACE_MethodFillGauge(&Live(), &gauge)) << "SLAVE";
  ASSERT_EQ(Run("PORT.OFF"), "");
  ASSERT_EQ(Run("PORT.Arm"), "");
  ASSERT_EQ(Run("PORT.Timing"), "");
  WindowRecord* timing = WIN_At(0);
  ASSERT_EQ(Run("PORT.List"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(timing, nullptr);
  ASSERT_NE(timing, list);
  struct Case {
    int samples;
    int bar;
    const char* text;
  };
  for (const Case c : {Case{1, 5, "1."}, Case{10, 50, "10."}, Case{39, 195, "39."}, Case{40, 200, "40."}}) {
    SCOPED_TRACE(c.samples);
    Recorder::samples.clear();
    Record(c.samples);
    ASSERT_TRUE(TRACE_MethodFillGauge(&Live(), &gauge));
    EXPECT_EQ(gauge.bar, c.bar);
    EXPECT_EQ(gauge.records, c.samples);
    for (WindowRecord* w : {list, timing}) {
      w->draw(*w);
      EXPECT_EQ(w->screen.progress, c.bar) << (w == list ? "list" : "timing");
      EXPECT_EQ(w->screen.progressText, c.text) << (w == list ? "list" : "timing");
    }
  }
  // A recording that stopped keeps its gauge; the FILE object has none.
  Recorder::recording = false;
  ASSERT_EQ(Run("PORT.OFF"), "");
  list->draw(*list);
  EXPECT_EQ(list->screen.progress, 200);
  EXPECT_EQ(list->screen.progressText, "40.");
  EXPECT_FALSE(TRACE_MethodFillGauge(&PORT_FileObject(), &gauge));
  ASSERT_EQ(Run("PORT.SLAVE"), "");
  EXPECT_FALSE(TRACE_MethodFillGauge(&Live(), &gauge));
  list->draw(*list);
  EXPECT_EQ(list->screen.progress, -1);
}

TEST_F(PortRecordingTest, SavedFilesLoadWithTheSameRecords) {
  PORT_Off();
  PORT_Arm();
  Record(300);
  PORT_Off();
  PORT_UpdateRecords(&Live(), nullptr);
  for (bool pack : {false, true}) {
    SCOPED_TRACE(pack ? "PACK" : "plain");
    const std::string path = dir_.path() + (pack ? "/packed.ad" : "/plain.ad");
    ASSERT_EQ(PORT_SaveFile(path.c_str(), -200, -1, pack), 1);
    BufferedFile* f = FILE_Open(path.c_str(), kFileRead);
    ASSERT_NE(f, nullptr);
    std::uint8_t head[8] = {};
    FILE_Read(f, head, 8);
    const std::uint64_t length = FILE_GetLength64(f);
    FILE_Close(f);
    if (pack) {
      EXPECT_EQ(0, std::memcmp(head, "KVN\0", 4));
      EXPECT_EQ(LoadU32LE(head + 4), 2192u + 200 * 17u);
    } else {
      EXPECT_EQ(length, 2192u + 200 * 17u);
    }
    TraceObject& load = PORT_LoadObject();
    ASSERT_EQ(PORT_LoadFile(&load, path.c_str()), 1);
    EXPECT_EQ(PORT_State(), kPortOff | kPortLoaded);
    EXPECT_EQ(PORT_CurrentObject(), &load);
    EXPECT_EQ(load.First(), -200);
    EXPECT_EQ(load.Last(), -1);
    for (std::int32_t n : {-200, -100, -1}) {
      TraceRecord a, b;
      Live().readFn(&Live(), n, &a, kTraceReadAll);
      load.readFn(&load, n, &b, kTraceReadAll);
      EXPECT_EQ(Levels(b), Levels(a)) << n;
      EXPECT_EQ(b.timestamp, a.timestamp) << n;
      EXPECT_EQ(b.objectFlags, 0x81) << n;
    }
    // The loaded records are read through the map the file carries.
    ASSERT_NE(load.channelMap, nullptr);
    EXPECT_EQ(static_cast<const std::int32_t*>(load.channelMap)[5], 0x00050020);
    // OFF shows the recording again.
    PORT_Off();
    EXPECT_EQ(PORT_State(), kPortOff);
    EXPECT_EQ(PORT_CurrentObject(), &Live());
  }
}

TEST_F(PortRecordingTest, FilesThatCannotBeReadLeaveTheObjectEmpty) {
  const std::string path = dir_.path() + "/bad.ad";
  std::vector<std::uint8_t> bytes(2192 + 17, 0);
  std::memcpy(bytes.data(), "korvane port analyzer2 data   \x1a", 32);
  bytes[64] = 17;
  StoreU32LE(bytes.data() + 68, 2);  // two records, one present
  StoreU32LE(bytes.data() + 72, 0xFFFFFFFFu);
  for (int variant = 0; variant < 2; ++variant) {
    BufferedFile* f = FILE_Open(path.c_str(), kFileWrite | kFileCreate | kFileStartEmpty);
    ASSERT_NE(f, nullptr);
    if (variant == 1) {
      // A container whose length field differs from what it holds.
      const std::uint8_t head[8] = {'K', 'V', 'N', 0, 1, 0, 0, 0};
      FILE_Write(f, head, 8);
    }
    FILE_Write(f, bytes.data(), static_cast<long>(bytes.size()));
    FILE_Close(f);
    TraceObject& file = PORT_FileObject();
    WIN_ClearMessageLine();
    bool raised = false;
    try {
      PORT_LoadFile(&file, path.c_str());
    } catch (const TrapJump&) {
      raised = true;
    }
    if (variant == 0) {
      EXPECT_TRUE(raised);
      EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#ana_invmagic");
    }
    EXPECT_EQ(file.stateFn(&file, nullptr), -1) << variant;
  }
}

}  // namespace
