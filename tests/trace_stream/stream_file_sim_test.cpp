// Trace files of the streaming analyzer on the built-in simulator, where no
// module is on a bus: the file is handed to the streaming analyzer, which
// takes itself as present for it and shows the file's records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/tracemethod.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"

namespace {

class StreamFileSimTest : public SimDebuggerTest {
 protected:
  // A trace file of n records: record i has time 256 i and sample i & 15.
  std::string WriteFile(const char* name, int n) const {
    std::vector<std::uint8_t> bytes(kWexlantorFileMagic, kWexlantorFileMagic + kWexlantorMagicSize);
    const std::uint8_t extension[8] = {0, 0, 0, 0, 0, 0, 11, 0};
    bytes.insert(bytes.end(), extension, extension + 8);
    std::uint8_t header[24] = {};
    StoreU32LE(header, 12);
    StoreU32LE(header + 4, static_cast<std::uint32_t>(n));
    StoreU32LE(header + 8, 0xFFFFFFFFu);   // the last record -1
    StoreU32LE(header + 12, 0x80000000u);  // no REF
    bytes.insert(bytes.end(), header, header + 24);
    for (int i = 0; i < n; ++i) {
      std::uint8_t r[12] = {};
      StoreU64LE(r, static_cast<std::uint64_t>(256 * i));
      r[8] = static_cast<std::uint8_t>(i & 15);
      r[11] = 1;
      bytes.insert(bytes.end(), r, r + 12);
    }
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// Without debug hardware the file loader makes the streaming analyzer
// present (EnableAndReset): its memory is that of the simulator's system
// mode, nothing is sent, and LOAD and FILE show the file's records.
TEST_F(StreamFileSimTest, WithoutHardwareTheFileMakesTheAnalyzerPresent) {
  ASSERT_FALSE(SYSTRACE_Present());
  EXPECT_NE(Run("WX.LOAD x.ad"), "");  // the group is locked
  SYSTRACE_EnableAndReset();
  ASSERT_TRUE(SYSTRACE_Present());
  EXPECT_EQ(SYSTRACE_Recording().memoryWords, kWexlantorSimulatorWords);
  EXPECT_EQ(SYSTRACE_Setup().size, static_cast<std::int32_t>(kWexlantorSimulatorWords << 2));
  const std::string path = WriteFile("wx.ad", 40);
  ASSERT_EQ(Run("WX.LOAD " + path), "");
  EXPECT_TRUE(SYSTRACE_State() & kWexlantorFileView);
  ASSERT_EQ(Run("WX.FILE " + path), "");
  for (TraceObject* o : {&SYSTRACE_LoadObject(), &SYSTRACE_FileObject()}) {
    ASSERT_EQ(o->First(), -40);
    ASSERT_EQ(o->Last(), -1);
    for (const std::int32_t n : {-40, -23, -1}) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      o->readFn(o, n, &r, kTraceReadAll);
      const int i = n + 40;
      EXPECT_EQ(r.timestamp, 256 * i) << n;
      EXPECT_EQ(r.pad112[1], i & 15) << n;
      EXPECT_EQ(r.control[0], 1) << n;
    }
  }
  // LOAD without a name shows the recording again.
  ASSERT_EQ(Run("WX.LOAD"), "");
  EXPECT_FALSE(SYSTRACE_State() & kWexlantorFileView);
}

// PIPE mode on the simulator: there is no module to exchange with, so OUT
// and the idle pump of an armed recording send nothing and report no
// failure; the data stays for the module.
TEST_F(StreamFileSimTest, PipeModeSendsNothingWithoutAModule) {
  SYSTRACE_EnableAndReset();
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.Mode PIPE"), "");
  WIN_ClearMessageLine();
  ASSERT_EQ(Run("WX.OUT 0x11 0x22"), "");
  ASSERT_EQ(Run("WX.Arm"), "");
  SYSTRACE_IdlePump(0);
  char text[256] = {};
  WIN_CopyMessageText(text, sizeof text - 1);
  EXPECT_STREQ(text, "");
  ASSERT_NE(SYSTRACE_PipeContexts().send, nullptr);
  EXPECT_FALSE(SYSTRACE_PipeContexts().send->slots[0].ring.Empty());
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.Mode FIFO"), "");
}

}  // namespace
