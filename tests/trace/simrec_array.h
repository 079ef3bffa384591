// The array program of fixtures/simrec/ (0 to 99 written into an array)
// run on the built-in simulator with the analyzer armed, and its records as
// the analyzer's trace object gives them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/sys.h"
#include "drivers/rapi.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "tests/support/load_fixture.h"
#include "trace/analyzer/anadownload.h"
#include "trace/core/analyzer.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "window/wininput.h"

namespace simrec {

inline const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/simrec/";
inline const std::string kIrqPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/irqplugin.so";
constexpr std::uint32_t kDone = 0x1000000C;  // "done" of array.elf

inline std::vector<std::uint32_t> ReferencePcs() {
  std::ifstream in(kFixtures + "array_pcs.txt");
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

struct Cycle {
  std::uint32_t flags;  // 2 fetch, 1 read, 65 write
  std::uint32_t address;
  std::uint32_t data;
  std::int64_t time;
  std::uint8_t levels;  // port byte 0: CPU pins -1 to -8
};

class SimRecTraceTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    // Another case may have put a layer of its own in place.
    ANA_RegisterSimulatorLayers();
    Up();
    ASSERT_TRUE(ANA_Hardware().present);
  }
  void TearDown() override {
    ANA_RegisterSimulatorLayers();
    LoadTest::TearDown();
  }
  // Loads the program, stops it at "done" and runs it with the analyzer armed.
  void RunArray(const std::string& before = "") {
    ASSERT_EQ(Run("Data.LOAD.Elf " + kFixtures + "array.elf"), "") << Message();
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run("Break.Set 0x1000000C"), "") << Message();
    if (!before.empty()) {
      ASSERT_EQ(Run(before), "") << Message();
    }
    ASSERT_EQ(Run("Analyzer.SIZE 4096."), "") << Message();
    ASSERT_EQ(Run("Analyzer.Init"), "") << Message();
    ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
    EXPECT_EQ(ANA_StateValue(), 1);
    ASSERT_EQ(Run("Go"), "") << Message();
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kDone);
    if (ANA_StateValue() == 1) {
      ASSERT_EQ(Run("Analyzer.OFF"), "");
    }
  }
  // Serves one remote-API message of n bytes (from the command word on) as
  // client 0: the data of its reply.
  static std::vector<std::uint8_t> Ask(int n, std::uint8_t command, const std::vector<std::uint16_t>& args) {
    static std::uint8_t id = 0;
    ++id;
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>((id << 8) | command)};
    words.insert(words.end(), args.begin(), args.end());
    SlotRecorder::Clear();
    Feed(Remote('t', n, words));
    SYS_NextInputWord();
    RAPI_Server(0);
    const std::vector<std::uint16_t> replies = RemoteReplies();
    EXPECT_EQ(replies.size(), 1u) << "command " << int(command);
    if (replies.size() != 1) return {};
    EXPECT_EQ(replies[0], static_cast<std::uint16_t>(id << 8)) << "command " << int(command);
    return RemoteReplyData()[0];
  }
  // The records of the analyzer's trace object, oldest first.
  static std::vector<Cycle> Records() {
    TraceSource& o = ANA_Source();
    EXPECT_NE(o.stateFn(&o, nullptr), -1);
    std::vector<Cycle> list;
    for (std::int32_t n = *o.firstCell; n <= *o.lastCell; ++n) {
      TraceRecord r;
      EXPECT_EQ(o.readFn(&o, n, &r, kTraceReadAll), 0);
      list.push_back({r.flags, r.address, r.dataCopy[0], r.timestamp, r.control[5]});
    }
    return list;
  }
};

}  // namespace simrec
