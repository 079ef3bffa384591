// The analyzer on the built-in simulator ("KEZ=SIM") records the simulated
// core's bus cycles: a cross-compiled program that writes 0 to 99 into an
// array, run with the analyzer armed, reads back through the analyzer's
// trace object and the remote API's record command as its fetches (the PCs
// that QEMU executes for the same program, fixtures/simrec/array_pcs.txt)
// and 100 write cycles; a plug-in's timer that toggles an interrupt line
// shows in the port records and in the port levels of the bus records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/math64.h"
#include "simul/simplugin.h"
#include "simul/simrec.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "tests/trace/simrec_array.h"
#include "trace/core/portlayer.h"
#include "trace/core/tracemethod.h"
#include "trace/tracecore.h"

namespace {

using simrec::Cycle;
using simrec::kDone;
using simrec::kIrqPlugin;
using simrec::ReferencePcs;
using simrec::SimRecTraceTest;

TEST_F(SimRecTraceTest, TheArrayProgramReadsBackAsItsFetchesAndWrites) {
  RunArray();
  const std::vector<Cycle> cycles = Records();
  std::vector<std::uint32_t> fetches;
  std::vector<Cycle> writes;
  std::int64_t time = -1;
  for (const Cycle& c : cycles) {
    EXPECT_GE(c.time, time) << std::hex << c.address;  // program order is time order
    time = c.time;
    if (c.flags == 2) fetches.push_back(c.address);
    else if (c.flags == 65) writes.push_back(c);
    else ADD_FAILURE() << "a read at " << std::hex << c.address;
  }
  const std::vector<std::uint32_t> reference = ReferencePcs();
  ASSERT_FALSE(reference.empty());
  // The run ends with the fetch of the break instruction that the
  // breakpoint put at "done".
  ASSERT_FALSE(fetches.empty());
  EXPECT_EQ(fetches.back(), kDone);
  fetches.pop_back();
  EXPECT_EQ(fetches.size(), reference.size());
  for (std::size_t k = 0; k < std::min(fetches.size(), reference.size()); ++k)
    ASSERT_EQ(fetches[k], reference[k]) << "fetch " << k;
  ASSERT_EQ(writes.size(), 100u);
  for (std::uint32_t i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].data, i);
    EXPECT_EQ(writes[i].address, writes[0].address + 4 * i);
    if (i > 0) {
      EXPECT_GT(writes[i].time, writes[i - 1].time);
    }
    std::uint32_t stored = 0;
    ASSERT_EQ(SIMUL_BusRead(0, writes[i].address, 4, 0, &stored), 1);
    EXPECT_EQ(stored, i);
  }
  // The array lies behind the code, word aligned.
  EXPECT_GT(writes[0].address, kDone);
  EXPECT_EQ(writes[0].address % 4, 0u);
}

TEST_F(SimRecTraceTest, TheRemoteApiReadsTheSameRecords) {
  RunArray();
  const std::vector<Cycle> cycles = Records();
  ASSERT_FALSE(cycles.empty());
  TRACE_SelectMethod(kTraceMethodAnalyzer);
  // State (128): first and last record of the analyzer's object.
  std::vector<std::uint8_t> state = Ask(2, 128, {});
  ASSERT_EQ(state.size(), 16u);
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::memcpy(&first, state.data() + 8, 4);
  std::memcpy(&last, state.data() + 12, 4);
  EXPECT_EQ(last - first + 1, static_cast<std::int32_t>(cycles.size()));
  // Record (129): the status byte and the record's bytes.
  std::vector<Cycle> remote;
  for (std::int32_t n = first; n <= last; ++n) {
    const auto u = static_cast<std::uint32_t>(n);
    const std::vector<std::uint8_t> data =
        Ask(8, 129, {static_cast<std::uint16_t>(u), static_cast<std::uint16_t>(u >> 16), 169});
    ASSERT_EQ(data.size(), 169u) << n;
    ASSERT_EQ(data[0], 0) << n;
    const std::uint8_t* r = data.data() + 1;
    Cycle c{};
    std::memcpy(&c.flags, r + offsetof(TraceRecord, flags), 4);
    std::memcpy(&c.address, r + offsetof(TraceRecord, address), 4);
    std::memcpy(&c.data, r + offsetof(TraceRecord, dataCopy), 4);
    std::memcpy(&c.time, r + offsetof(TraceRecord, timestamp), 8);
    c.levels = r[5];
    remote.push_back(c);
  }
  ASSERT_EQ(remote.size(), cycles.size());
  int writes = 0;
  for (std::size_t k = 0; k < cycles.size(); ++k) {
    EXPECT_EQ(remote[k].flags, cycles[k].flags) << k;
    EXPECT_EQ(remote[k].address, cycles[k].address) << k;
    EXPECT_EQ(remote[k].data, cycles[k].data) << k;
    EXPECT_EQ(remote[k].time, cycles[k].time) << k;
    if (remote[k].flags == 65) {
      EXPECT_EQ(remote[k].data, static_cast<std::uint32_t>(writes++));
    }
  }
  EXPECT_EQ(writes, 100);
}

TEST_F(SimRecTraceTest, ATimerTogglingAnInterruptLineShowsInThePortRecords) {
  const std::int64_t loaded = SIMUL_Now();
  constexpr std::uint64_t kPeriodCycles = 50;
  ASSERT_EQ(Run("SIM.LOAD " + kIrqPlugin + " 50."), "") << Message();
  RunArray();
  const std::int64_t interval = static_cast<std::int64_t>(kPeriodCycles) * SIMUL_CoreCycles(1);
  ASSERT_GT(interval, 0);
  // The port records, oldest first: the levels when recording began, then
  // one for each expiry with interrupt request 1 (pin -3, bit 2) toggled.
  std::int32_t count = 0;
  const PortRecorderLayer& port = PORT_RecorderLayer();
  ASSERT_TRUE(port.status && port.readRecord);
  port.status(&count, nullptr, nullptr, nullptr);
  ASSERT_GE(count, 5);
  std::vector<PortStateRecord> raw;
  for (std::int32_t n = count - 1; n >= 0; --n) {
    PortStateRecord p;
    ASSERT_TRUE(SIMUL_PortRecordAt(n, &p));
    raw.push_back(p);
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.control[0] = 255;
    port.readRecord(n, &r);
    EXPECT_EQ(r.control[0], 1);
    EXPECT_EQ(r.control[5], p.image[0]);
    const std::int64_t exact = p.time * 128 / 10000;
    EXPECT_LE(r.timestamp, exact);
    EXPECT_GE(r.timestamp, exact - 1);
  }
  // After the levels at the start, each record toggles the line at an
  // expiry; only the last may be the levels when recording stopped.
  std::vector<std::int64_t> toggles;
  for (std::size_t k = 1; k < raw.size(); ++k) {
    if ((raw[k].image[0] & 4u) != (raw[k - 1].image[0] & 4u)) toggles.push_back(raw[k].time);
    else EXPECT_EQ(k + 1, raw.size()) << "a record without a change at " << raw[k].time;
  }
  ASSERT_GE(toggles.size(), 5u);
  EXPECT_GT(toggles[0], raw[0].time);
  for (std::size_t k = 0; k < toggles.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ((toggles[k] - loaded) % interval, 0);
    if (k > 0) {
      EXPECT_EQ(toggles[k] - toggles[k - 1], interval);
    }
  }
  // Each bus record shows the line as it was at its time.
  const std::vector<Cycle> cycles = Records();
  ASSERT_FALSE(cycles.empty());
  std::size_t at = 0;
  for (const Cycle& c : cycles) {
    while (at + 1 < raw.size() && static_cast<std::int64_t>(MATH_MulHigh64(static_cast<std::uint64_t>(raw[at + 1].time),
                                                                            0x0346DC5D63886594ull)) <= c.time)
      ++at;
    EXPECT_EQ(c.levels & 4u, raw[at].image[0] & 4u) << std::hex << c.address;
  }
  EXPECT_GE(at + 2, raw.size());  // the last toggle lies inside the run
}

}  // namespace

namespace {

// The port analyzer's recorder on its own (not the analyzer's slave): armed
// as a stack of four records it keeps the first changes and stops; INIT
// empties it; the levels it reports are the pins now.
TEST_F(SimRecTraceTest, ThePortRecorderRecordsOnItsOwn) {
  const PortRecorderLayer& port = PORT_RecorderLayer();
  ASSERT_TRUE(port.setup && port.clear && port.status && port.readRecord);
  port.clear();
  port.setup(false, true, true, 4);  // its first record: the levels now
  for (std::uint32_t k = 1; k <= 5; ++k) {
    SIMUL_AdvanceTo(SIMUL_Now() + 1000);
    const std::uint32_t level = k & 1;
    ASSERT_EQ(SIMUL_SetPortInternal(-3, 1, &level), 1);
  }
  std::int32_t count = 0;
  std::uint8_t byte0 = 0xFF;
  std::uint8_t levels[32];
  std::uint8_t more[32];
  EXPECT_FALSE(port.status(&count, &byte0, levels, more));  // full: stopped
  EXPECT_EQ(count, 4);
  EXPECT_EQ(byte0, 0x04);  // the line is high after the fifth change
  TraceRecord r;
  TRACE_ClearRecord(r);
  port.readRecord(0, &r);  // the newest kept: the third change, line high
  EXPECT_EQ(r.control[5], 0x04);
  port.clear();
  port.status(&count, nullptr, nullptr, nullptr);
  EXPECT_EQ(count, 0);
  // Armed again; the analyzer's recording does not switch a recorder that
  // is no slave, nor add to it.
  port.setup(false, true, true, 4);
  ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
  ASSERT_EQ(Run("Analyzer.OFF"), "") << Message();
  EXPECT_TRUE(port.status(&count, nullptr, nullptr, nullptr));
  EXPECT_EQ(count, 1);
}

}  // namespace
