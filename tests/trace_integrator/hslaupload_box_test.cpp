// The integrator's upload against the emulated module, on both interface
// generations: recordings generated here are compressed by the module's
// encoders, read back through the Integrator source and come out with the
// same channel values and times (4 ns ticks before the absolute time of
// the last record, counter wraps included); the trigger becomes record 0;
// a recording without its final timestamp record, or a read that is not
// answered, shows no records; the newer interface's pages are held within
// the memory-load limit and decoded in 8 slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "emu/emumsg.h"
#include "tests/support/sim_debugger.h"
#include "trace/items/channels.h"
#include "tests/support/integrator_emulator_upload.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracemethod.h"
#include "trace/integrator/hslaupload.h"

namespace {

using hsla_emu::ClassicRecord;
using hsla_emu::ClassicTimeline;
using hsla_emu::PageRecord;
using hsla_emu::Recording;

// Time units (1/12.8 ns) of d ticks of 4 ns, as the host truncates them:
// 51.2 units a tick, with the 0.4 a binary fraction just below 0.4.
std::int64_t TicksBefore(std::uint64_t d) {
  return d == 0 ? 0 : static_cast<std::int64_t>((512 * d - 1) / 10);
}

class HslaUploadTest : public IntegratorTest {
 protected:
  void TearDown() override {
    {
      auto lock = box_.Lock();
      box_.integrator.readStream = nullptr;
    }
    HSLA_MemoryLoad() = [] { return 0; };
    IntegratorTest::TearDown();
  }
  // Puts the recording into the module (count records written, the
  // trigger as given) and prepares the upload.
  void Give(std::shared_ptr<Recording> rec, std::uint32_t count, std::uint64_t triggerTicks = 0,
            std::uint64_t triggerTime = 0) {
    {
      auto lock = box_.Lock();
      box_.integrator.readStream = [rec](EmuMessage& m, bool newer) { return rec->Answer(m, newer); };
      box_.integrator.counter = count;
      box_.integrator.full = false;
      box_.integrator.state = 0;
      box_.integrator.triggerTicks = triggerTicks;
      box_.integrator.triggerTime = triggerTime;
    }
    HSLA_Runtime().uploadNeeded = true;
  }
  void Mode(std::uint8_t mode) {
    HSLA_Settings().mode[0] = mode;
    HSLA_ApplyConfig();
  }
  static int Upload() {
    TraceSource& s = HSLA_Source();
    return s.stateFn(&s, nullptr);
  }
  static TraceRecord Read(std::int32_t n, std::uint32_t mask = 0) {
    TraceRecord r;
    TraceSource& s = HSLA_Source();
    EXPECT_EQ(s.readFn(&s, n, &r, mask), 0);
    return r;
  }
  static const std::uint8_t* Bytes(const TraceRecord& r) { return reinterpret_cast<const std::uint8_t*>(&r); }
};

// What the readers must show of each listed record of a classic timeline.
struct Listed {
  const ClassicRecord* record;
  std::int64_t time;
};
std::vector<Listed> ListedOf(const ClassicTimeline& t) {
  std::vector<Listed> out;
  const std::uint64_t last = t.ticks.back();
  for (std::size_t i = 0; i + 1 < t.records.size(); ++i)
    out.push_back({&t.records[i], static_cast<std::int64_t>(t.absolute * 1280) - TicksBefore(last - t.ticks[i])});
  return out;
}

std::uint8_t Byte0(const ClassicRecord& r) { return static_cast<std::uint8_t>((r.tagBits & 3) | (r.status[2] & 0xFC)); }

TEST_F(HslaUploadTest, ClassicRecordingsComeBackWithTheirChannelsAndTimesInEveryMode) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    int samples;  // per record
  };
  const Case cases[] = {{"250 MHz", kHsla250Mhz, 1}, {"500 MHz", kHsla500Mhz, 2}, {"2 GHz", kHsla2Ghz, 96}};
  std::mt19937 rng(146);
  for (const Case& c : cases) {
    Module(false);
    Mode(c.mode);
    auto rec = std::make_shared<Recording>();
    const ClassicTimeline t = hsla_emu::MakeClassic(rng, c.samples == 96 ? 300 : 3000, 0xFFF000, 777777);
    rec->classic = t.records;
    rec->twoGig = c.mode == kHsla2Ghz;
    Give(rec, static_cast<std::uint32_t>(t.records.size()));
    ASSERT_EQ(Upload(), 1) << c.what;
    const std::vector<Listed> listed = ListedOf(t);
    const auto n = static_cast<std::int32_t>(listed.size());
    TraceSource& s = HSLA_Source();
    ASSERT_EQ(s.First(), -n * c.samples) << c.what;
    ASSERT_EQ(s.Last(), -1) << c.what;
    for (std::int32_t k = 0; k < n * c.samples; ++k) {
      const Listed& l = listed[static_cast<std::size_t>(k / c.samples)];
      const ClassicRecord& r = *l.record;
      const int sub = k % c.samples;
      const TraceRecord out = Read(s.First() + k);
      const std::uint8_t* b = Bytes(out);
      const std::uint8_t b0 = Byte0(r);
      ASSERT_EQ(b[0], b0 == 0 || b0 == 12 ? 11 : 1) << c.what << " sample " << k;
      ASSERT_EQ(b[4], r.status[2]) << c.what << " sample " << k;
      ASSERT_EQ(out.flags, (b0 & 0x0C) == 0x04 ? 0x20000000u : 0u) << c.what << " sample " << k;
      std::int64_t time = l.time;
      if (c.samples == 1) {
        for (int i = 0; i < 32; ++i) ASSERT_EQ(b[64 + i], r.data[i]) << c.what << " sample " << k << " byte " << i;
        ASSERT_EQ(b[96], r.status[0]);
        ASSERT_EQ(b[97], r.status[1]);
      } else if (c.samples == 2) {
        // The odd sample (counted from the first) holds channels of bytes
        // 8-23 and comes half a period later.
        const bool odd = k % 2 == 1;
        for (int i = 0; i < 16; ++i) ASSERT_EQ(b[64 + i], r.data[(odd ? 0 : 16) + i]) << c.what << " sample " << k;
        ASSERT_EQ(b[96], r.status[odd ? 0 : 1]);
        if (odd || b0 == 0 || b0 == 12) time += HSLA_Settings().ddrOffset;
      } else {
        const int bit = 7 - sub % 8;
        const int expected = ((r.data[sub / 8] >> bit) & 1) | ((r.data[16 + sub / 8] >> bit) & 1) << 1 |
                             ((r.status[0] >> (5 - sub / 16)) & 1) << 2 | ((r.status[1] >> (5 - sub / 16)) & 1) << 3;
        ASSERT_EQ(b[64], expected) << c.what << " sample " << k;
        if (sub > 0 && b0 == 1) time += (std::int64_t{sub} * 500000 + 39062) / 78125;
      }
      ASSERT_EQ(out.timestamp, time) << c.what << " sample " << k;
    }
    // Beyond the records the reader leaves the record at its defaults.
    const TraceRecord beyond = Read(0);
    EXPECT_EQ(Bytes(beyond)[0], 1);
    EXPECT_TRUE(TRACE_TimeIsUnset(beyond.timestamp)) << c.what;
  }
}

// In FlowTrace mode the method's current object is the flow object: it
// uploads and reads the recording through the source, and shares its
// cells; BusTrace goes back to the source, also in the trace core's copies
// of the slots.  Without the flow mode of the bus-cycle decoding the
// method's selection goes back to BusTrace.
TEST_F(HslaUploadTest, TheFlowObjectOfFlowTraceReadsTheRecordingThroughTheSource) {
  Module(false);
  std::mt19937 rng(1461);
  auto rec = std::make_shared<Recording>();
  const ClassicTimeline t = hsla_emu::MakeClassic(rng, 600, 0xFFF000, 4242);
  rec->classic = t.records;
  Give(rec, static_cast<std::uint32_t>(t.records.size()));
  struct FlowModeGuard {
    int saved = DISCONFIG_Setup().flowMode;
    ~FlowModeGuard() { DISCONFIG_Setup().flowMode = saved; }
  } guard;
  DISCONFIG_Setup().flowMode = 1;
  ASSERT_EQ(simtest::Run("I.MODE FLOWTRACE"), "");
  TRACE_SelectMethod(kTraceMethodIntegrator);
  TraceSource& source = HSLA_Source();
  TraceObject& flow = HSLA_FlowObject();
  EXPECT_EQ(HSLA_CurrentObject(), &flow);
  EXPECT_EQ(TRACE_CurrentObject, &flow);
  EXPECT_EQ(TRACE_FlowObject, &flow);
  EXPECT_EQ(TRACE_BusObject, static_cast<TraceObject*>(&source));
  EXPECT_EQ(TRACE_CtsObject, &HSLA_FileObject());
  EXPECT_NE(flow.viewFlags & kTraceViewFlowMask, 0);
  // The upload runs through the flow object's state callback.
  ASSERT_EQ(flow.stateFn(&flow, nullptr), 1);
  ASSERT_LT(source.First(), 0);
  EXPECT_EQ(flow.First(), source.First());
  EXPECT_EQ(flow.Last(), source.Last());
  for (std::int32_t n = source.First(); n <= source.Last(); ++n) {
    TraceRecord a;
    TraceRecord b;
    ASSERT_EQ(flow.readFn(&flow, n, &a, 0), 0);
    ASSERT_EQ(source.readFn(&source, n, &b, 0), 0);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "record " << n;
  }
  // BusTrace: the source again, also for the trace core's copies.
  ASSERT_EQ(simtest::Run("I.MODE BUSTRACE"), "");
  EXPECT_EQ(HSLA_CurrentObject(), static_cast<TraceObject*>(&source));
  EXPECT_EQ(TRACE_CurrentObject, static_cast<TraceObject*>(&source));
  ASSERT_EQ(simtest::Run("I.MODE FLOWTRACE"), "");
  EXPECT_EQ(TRACE_CurrentObject, &flow);
  // The selection without the flow mode forces BusTrace.
  DISCONFIG_Setup().flowMode = 0;
  TRACE_SelectMethod(kTraceMethodIntegrator);
  EXPECT_EQ(HSLA_Settings().flowTrace, 0);
  EXPECT_EQ(TRACE_CurrentObject, static_cast<TraceObject*>(&source));
  EXPECT_EQ(TRACE_FlowObject, &flow);
}

// The upload that the state window runs in slices: each call gives up
// after 100 ms with its progress and the next goes on where it stopped,
// reading no block a second time; the records listed are those of an upload
// in one go.
TEST_F(HslaUploadTest, AnIncrementalUploadGoesOnWhereItStoppedAndListsTheSame) {
  std::mt19937 rng(1046);
  auto rec = std::make_shared<Recording>();
  rec->classic = hsla_emu::MakeClassic(rng, 20000, 0x10, 5555).records;
  const auto count = static_cast<std::uint32_t>(rec->classic.size());
  const auto listing = [] {
    std::vector<std::vector<std::uint8_t>> out;
    TraceSource& s = HSLA_Source();
    for (std::int32_t n = s.First(); n <= s.Last(); ++n) {
      TraceRecord r{};
      EXPECT_EQ(s.readFn(&s, n, &r, 0), 0);
      out.emplace_back(Bytes(r), Bytes(r) + 112);
    }
    return out;
  };
  Module(false);
  Give(rec, count);
  ASSERT_EQ(Upload(), 1);
  const auto whole = listing();
  ASSERT_EQ(whole.size(), count - 1);

  Module(false);
  rec->reads.clear();
  Give(rec, count);
  std::vector<int> shown;
  int result = 0;
  {
    // A block's reading takes longer than the slice.
    const ExchangeClock clock(box_.integrator);
    TraceSource& s = HSLA_Source();
    for (int slice = 0; slice < 100; ++slice) {
      int progress = -1;
      result = s.stateFn(&s, &progress);
      if (result != -1) break;
      shown.push_back(progress);
    }
  }
  ASSERT_EQ(result, 1);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_GT(shown.front(), 0);
  EXPECT_LT(shown.back(), 200);
  // Every stream of every block was read once.
  std::vector<std::pair<int, std::uint32_t>> reads = rec->reads;
  std::sort(reads.begin(), reads.end());
  EXPECT_EQ(std::adjacent_find(reads.begin(), reads.end()), reads.end());
  EXPECT_EQ(listing(), whole);
  EXPECT_EQ(Upload(), 0);
}

TEST_F(HslaUploadTest, TheTriggerBecomesRecordZero) {
  Module(false);
  std::mt19937 rng(5);
  auto rec = std::make_shared<Recording>();
  const ClassicTimeline t = hsla_emu::MakeClassic(rng, 2000, 100, 1000000000000ull);
  rec->classic = t.records;
  const std::vector<Listed> listed = ListedOf(t);
  // A sample well inside, with a gap of more than a trigger count (1280
  // units) after it; the zero time lies in that gap.
  std::size_t k = 900;
  while (listed[k + 1].time - listed[k].time < 3000) ++k;
  // zero time = trigger time - (1 tick x 128 + 2048) x 0.4 = T x 1280 - 870.
  const std::int64_t wanted = listed[k].time + 871;
  const std::uint64_t triggerTime = static_cast<std::uint64_t>((wanted + 1279) / 1280);
  ASSERT_LT(static_cast<std::int64_t>(triggerTime) * 1280 - 870, listed[k + 1].time);
  Give(rec, static_cast<std::uint32_t>(t.records.size()), 1, triggerTime);
  ASSERT_EQ(Upload(), 1);
  TraceSource& s = HSLA_Source();
  EXPECT_EQ(s.First(), -static_cast<std::int32_t>(k));
  EXPECT_EQ(s.Last(), static_cast<std::int32_t>(listed.size() - k - 1));
  for (const std::int32_t n : {-1, 0, 1}) EXPECT_EQ(Read(n).timestamp, listed[k + n].time) << n;
  EXPECT_EQ(HSLA_UploadState().zeroTime, static_cast<std::int64_t>(triggerTime) * 1280 - 870);
}

TEST_F(HslaUploadTest, RecordingsThatCannotBeReadShowNoRecords) {
  struct Case {
    const char* what;
    bool dropFinal;         // the last record is a sample record
    std::uint32_t failing;  // a block whose reads are refused (0xFFFFFFFF none)
    const char* key;
  };
  const Case cases[] = {{"no timestamp at the end", true, 0xFFFFFFFFu, "!!Halvermoorstead timestamp error"},
                        {"a refused block", false, 512, "#hvmr_faterr"},
                        {"the last block refused", false, 1024, "#hvmr_faterr"}};
  for (const Case& c : cases) {
    Module(false);
    std::mt19937 rng(9);
    auto rec = std::make_shared<Recording>();
    ClassicTimeline t = hsla_emu::MakeClassic(rng, 1200, 0, 1000);
    if (c.dropFinal) t.records.pop_back();
    rec->classic = t.records;
    if (c.failing != 0xFFFFFFFFu) rec->failing.insert(c.failing);
    Give(rec, static_cast<std::uint32_t>(t.records.size()));
    EXPECT_EQ(Upload(), 1) << c.what;
    TraceSource& s = HSLA_Source();
    EXPECT_LT(s.Last(), s.First()) << c.what;
    EXPECT_EQ(Warned(), c.key) << c.what;
    // Nothing of the refused block was decoded from another reply.
    for (const auto& [sub, first] : rec->reads) EXPECT_NE(first & ~255u, c.failing) << c.what;
    EXPECT_EQ(Upload(), 0) << c.what;
  }
}

std::vector<PageRecord> NewerRecording(std::mt19937& rng, int n, std::vector<std::uint64_t>& ticks) {
  std::vector<PageRecord> out(static_cast<std::size_t>(n));
  std::uint64_t at = 0xFFFFFF00ull;
  for (PageRecord& r : out) {
    at += 1 + rng() % 300;
    r.a = rng();
    r.b = rng() % 3 ? r.b : rng();
    r.c = (rng() & 0x00FFFFFFu) | (rng() % 4 == 0 ? 0x05u : 0x01u) << 24;
    r.d = static_cast<std::uint16_t>(rng());
    r.t = static_cast<std::uint32_t>(at);
    r.h = static_cast<std::uint32_t>(at >> 32);
    ticks.push_back(at);
  }
  return out;
}

TEST_F(HslaUploadTest, NewerPagesComeBackWithTheirChannelsAndTimes) {
  std::mt19937 rng(121);
  for (const std::uint8_t mode : {kHsla250Mhz, kHsla500Mhz}) {
    Module(true);
    Mode(mode);
    const int spr = mode == kHsla500Mhz ? 2 : 1;
    auto rec = std::make_shared<Recording>();
    std::vector<std::uint64_t> ticks;
    rec->pages = NewerRecording(rng, 1500, ticks);
    Give(rec, 1500);
    ASSERT_EQ(Upload(), 1);
    TraceSource& s = HSLA_Source();
    ASSERT_EQ(s.First(), -1500 * spr);
    ASSERT_EQ(s.Last(), -1);
    for (std::int32_t k = 0; k < 1500 * spr; ++k) {
      const PageRecord& r = rec->pages[static_cast<std::size_t>(k / spr)];
      const TraceRecord out = Read(s.First() + k);
      const std::uint8_t* b = Bytes(out);
      const std::uint8_t status = static_cast<std::uint8_t>(r.c >> 24);
      std::int64_t time = TicksBefore(ticks[static_cast<std::size_t>(k / spr)]);
      if (spr == 1) {
        ASSERT_EQ(out.formatWord64, r.a) << k;
        ASSERT_EQ(out.formatWord68, r.b) << k;
        ASSERT_EQ(b[72] | b[73] << 8, static_cast<int>(r.c & 0xFFFF)) << k;
        ASSERT_EQ(b[74] | b[75] << 8, r.d) << k;
        ASSERT_EQ(b[96], (r.c >> 16) & 0x3F) << k;
      } else if (k % 2 == 1) {
        ASSERT_EQ(out.formatWord64, r.a) << k;
        ASSERT_EQ(b[68] | b[69] << 8, static_cast<int>(r.b & 0xFFFF)) << k;
        ASSERT_EQ(b[96], (r.c >> 16) & 0x07) << k;
        time += HSLA_Settings().ddrOffset;
      } else {
        ASSERT_EQ(out.formatWord64, (r.b >> 16) | (r.c & 0xFFFF) << 16) << k;
        ASSERT_EQ(b[68] | b[69] << 8, r.d) << k;
        ASSERT_EQ(b[96], (r.c >> 19) & 0x07) << k;
      }
      ASSERT_EQ(out.timestamp, time) << k;
      ASSERT_EQ(b[0], 1) << k;
      ASSERT_EQ(b[4], 1) << k;
      ASSERT_EQ(out.flags, (status & 0x0C) == 0x04 ? 0x20000000u : 0u) << k;
      ASSERT_EQ(out.context[0], (r.c >> 24) | (r.t & 0xFFFFFFu) << 8) << k;
    }
  }
}

TEST_F(HslaUploadTest, NewerPagesStayWithinTheMemoryLoadAndEightDecodedSlots) {
  Module(true);
  std::mt19937 rng(3);
  auto rec = std::make_shared<Recording>();
  std::vector<std::uint64_t> ticks;
  const int pages = 12;
  rec->pages = NewerRecording(rng, pages * kHslaPageRecords, ticks);
  HSLA_MemoryLoad() = [] { return 899; };
  Give(rec, static_cast<std::uint32_t>(rec->pages.size()));
  ASSERT_EQ(Upload(), 1);
  TraceSource& s = HSLA_Source();
  auto page = [&](int p) { return s.First() + p * kHslaPageRecords + 7; };
  // Every page is read once and kept compressed.
  for (int p = 0; p < pages; ++p) Read(page(p));
  EXPECT_EQ(HSLA_PagesHeld(), pages);
  const std::size_t reads = rec->reads.size();
  // The last 8 pages are decoded; the first are decoded again from memory,
  // not read again.
  for (int p = 0; p < pages; ++p)
    EXPECT_EQ(Read(page(p)).formatWord64, rec->pages[static_cast<std::size_t>(p * kHslaPageRecords + 7)].a) << p;
  EXPECT_EQ(rec->reads.size(), reads);
  // Above the memory-load limit the segment's pages are let go before a
  // page is stored: only the page read last is held.
  HSLA_MemoryLoad() = [] { return 900; };
  HSLA_ResetPages();
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(Read(page(p)).formatWord64, rec->pages[static_cast<std::size_t>(p * kHslaPageRecords + 7)].a) << p;
    EXPECT_EQ(HSLA_PagesHeld(), 1) << p;
  }
}

TEST_F(HslaUploadTest, ARefusedPageIsNotDecodedFromAnotherReply) {
  Module(true);
  std::mt19937 rng(8);
  auto rec = std::make_shared<Recording>();
  std::vector<std::uint64_t> ticks;
  rec->pages = NewerRecording(rng, 2 * kHslaPageRecords, ticks);
  rec->failing.insert(kHslaPageRecords);
  Give(rec, static_cast<std::uint32_t>(rec->pages.size()));
  ASSERT_EQ(Upload(), 1);
  TraceSource& s = HSLA_Source();
  EXPECT_EQ(Read(s.First()).formatWord64, rec->pages[0].a);
  const TraceRecord refused = Read(s.First() + kHslaPageRecords);
  EXPECT_EQ(refused.formatWord64, 0u);
  EXPECT_TRUE(TRACE_TimeIsUnset(refused.timestamp));
  EXPECT_EQ(Warned(), "#hvmr_faterr");
  EXPECT_EQ(HSLA_PagesHeld(), 1);
}

}  // namespace

namespace {

class HslaSourceTest : public HslaUploadTest {
 protected:
  static std::string Run(const std::string& line) { return simtest::Run(line); }
  static std::string Eval(const std::string& expression) {
    WIN_ClearMessageLine();
    if (!CBF_Execute(("EVAL " + expression).c_str())) return std::string(WIN_MessageHelpKey());
    std::uint64_t value = 0;
    ZEV_GetEvalValue(&value);
    return std::to_string(value);
  }
  static std::string NameOf(std::int32_t bit) {
    char name[64] = {};
    return NAME_FindByBit(bit, name) ? std::string(name) : std::string();
  }
};

TEST_F(HslaSourceTest, ScriptFunctionsAndNamesFollowThePresentIntegrator) {
  // No module: its channels have no names to take.
  ANA_Hardware().integrator = 0;
  HSLA_Reset(0);
  EXPECT_NE(Run("NAME.Set I.A0 strobe"), "");
  EXPECT_EQ(Eval("I.RECORDS()"), "0");
  // With the module, I.RECORDS uploads the recording first.
  Module(false);
  std::mt19937 rng(2);
  auto rec = std::make_shared<Recording>();
  const ClassicTimeline t = hsla_emu::MakeClassic(rng, 500, 0, 1000);
  rec->classic = t.records;
  Give(rec, static_cast<std::uint32_t>(t.records.size()));
  EXPECT_EQ(Eval("I.RECORDS()"), std::to_string(t.records.size() - 1));
  EXPECT_TRUE(rec->reads.size() > 0);
  EXPECT_EQ(Eval("I.TRACK.RECORD()"),
            std::to_string(static_cast<std::uint64_t>(static_cast<std::int64_t>(*HSLA_Source().wantedCell))));
  ASSERT_EQ(Run("NAME.Set I.A0 strobe"), "");
  ASSERT_EQ(Run("NAME.Set I.J15 ready"), "");
  EXPECT_EQ(NameOf(0x10000), "i.STROBE");
  EXPECT_EQ(NameOf(0x10000 + 16 * 8 + 15), "i.READY");
  Run("NAME.RESet");
}

}  // namespace

namespace {

// The decompression diagnostics: 0x1121 reads the raw records instead of
// the streams, 0x1120 reads both and warns at a difference.
TEST_F(HslaUploadTest, DiagnosticModesReadOrCompareTheRawRecords) {
  struct Case {
    const char* what;
    int code;
    bool corrupt;       // one raw record differs from the streams' records
    bool streams;       // the streams are read
    const char* key;    // the warning, "" none
  };
  const Case cases[] = {{"raw only", 0x1121, false, false, ""},
                        {"compare, same", 0x1120, false, true, ""},
                        {"compare, different", 0x1120, true, true, "!!decompression error"}};
  // The list of the diagnostic switches names them.
  Module(false);
  HSLA_Diagnostics(1);
  const auto& lines = DIAG_OutputLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "0x1120 Integrator decompression diagnostics ON");
  EXPECT_EQ(lines[lines.size() - 2], "0x1121 Integrator decompression OFF");
  EXPECT_EQ(lines.back(), "0x1122 Integrator timestamp diag");
  for (const Case& c : cases) {
    Module(false);
    std::mt19937 rng(12);
    auto rec = std::make_shared<Recording>();
    const ClassicTimeline t = hsla_emu::MakeClassic(rng, 600, 0, 5000);
    rec->classic = t.records;
    {
      auto lock = box_.Lock();
      for (std::uint32_t i = 0; i < t.records.size(); ++i) box_.integrator.ram[i] = rec->Raw(i);
      if (c.corrupt) box_.integrator.ram[300][20] ^= 0x10;
    }
    HSLA_Diagnostics(c.code);
    WIN_ClearMessageLine();
    Give(rec, static_cast<std::uint32_t>(t.records.size()));
    ASSERT_EQ(Upload(), 1) << c.what;
    EXPECT_EQ(rec->reads.empty(), !c.streams) << c.what;
    EXPECT_EQ(Warned(), c.key) << c.what;
    const std::vector<Listed> listed = ListedOf(t);
    TraceSource& s = HSLA_Source();
    ASSERT_EQ(s.First(), -static_cast<std::int32_t>(listed.size())) << c.what;
    for (std::size_t k = 0; k < listed.size(); k += 37) {
      const TraceRecord out = Read(s.First() + static_cast<std::int32_t>(k));
      EXPECT_EQ(out.timestamp, listed[k].time) << c.what << " " << k;
      EXPECT_EQ(Bytes(out)[64], listed[k].record->data[0]) << c.what << " " << k;
    }
    HSLA_Diagnostics(0);
    {
      auto lock = box_.Lock();
      box_.integrator.ram.clear();
    }
  }
}

}  // namespace

namespace {

// While the module records, the source counts its records and reads none.
TEST_F(HslaUploadTest, WhileRecordingTheSourceOnlyCounts) {
  for (const bool newer : {false, true}) {
    Module(newer);
    auto rec = std::make_shared<Recording>();
    Give(rec, 1234);
    HSLA_StateByte() = kHslaArm;
    {
      auto lock = box_.Lock();
      box_.integrator.state = 1;
    }
    EXPECT_EQ(Upload(), -1) << newer;
    EXPECT_EQ(HSLA_Source().First(), -1234) << newer;
    EXPECT_EQ(HSLA_Source().Last(), -1) << newer;
    EXPECT_TRUE(rec->reads.empty()) << newer;
    HSLA_StateByte() = kHslaDisable;
    EXPECT_EQ(Upload(), -1) << newer;
    EXPECT_EQ(HSLA_Source().Last(), -1) << newer;
    EXPECT_EQ(HSLA_Source().First(), 0) << newer;
  }
}

}  // namespace

namespace {

// The debug hardware's access to the trace RAM (its analyzer-memory
// accesses) on a module that holds a recording: raw records from any byte
// address, across the read requests; the decoded form of the classic
// interface's streams gives the same bytes; writes put the module into test
// mode once; a refused read leaves zeros.
class HslaTraceRamTest : public HslaUploadTest {
 protected:
  std::shared_ptr<Recording> Hold(bool newer, int n) {
    Module(newer);
    std::mt19937 rng(56);
    auto rec = std::make_shared<Recording>();
    rec->classic = hsla_emu::MakeClassic(rng, n, 0x123456, 4242).records;
    auto lock = box_.Lock();
    for (std::uint32_t i = 0; i < rec->classic.size(); ++i) box_.integrator.ram[i] = rec->Raw(i);
    box_.integrator.readStream = [rec](EmuMessage& m, bool newer) { return rec->Answer(m, newer); };
    return rec;
  }
  // The bytes of the records (of `size` bytes each) from the byte address on.
  static std::vector<std::uint8_t> Expected(const Recording& rec, std::size_t size, std::uint32_t address,
                                            std::uint32_t length) {
    std::vector<std::uint8_t> all;
    for (std::uint32_t i = 0; i < rec.classic.size(); ++i) {
      const auto raw = rec.Raw(i);
      all.insert(all.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return {all.begin() + address, all.begin() + address + length};
  }
  static std::vector<std::uint8_t> Access(std::uint32_t address, std::uint32_t length, int* status) {
    std::vector<std::uint8_t> out(length, 0xA5);
    *status = ANA_AccessTraceMemory(0, address, length, out.data());
    return out;
  }
};

TEST_F(HslaTraceRamTest, ReadsGiveTheRecordsRawOrDecoded) {
  struct Case {
    std::uint32_t address;
    std::uint32_t length;
  };
  // Within a record, across the 256 records of one request, over several.
  const Case cases[] = {{0, 38 * 3}, {38 * 255 + 5, 38 * 2 + 7}, {38 * 100 + 37, 38 * 300}, {38 * 599, 38}};
  for (const bool newer : {false, true}) {
    const auto rec = Hold(newer, 600);
    const std::size_t size = newer ? 20 : 38;
    for (const Case& c : cases) {
      const std::uint32_t address = static_cast<std::uint32_t>(c.address * size / 38);
      const std::uint32_t length = static_cast<std::uint32_t>(c.length * size / 38);
      SCOPED_TRACE(std::to_string(newer) + " at " + std::to_string(address) + " length " + std::to_string(length));
      int status = 0;
      EXPECT_EQ(Access(address, length, &status), Expected(*rec, size, address, length));
      EXPECT_EQ(status, 1);
      // The top address bit: decoded from the two streams (the newer
      // interface has them not and reads raw).
      rec->reads.clear();
      EXPECT_EQ(Access(0x80000000u | address, length, &status), Expected(*rec, size, address, length));
      EXPECT_EQ(status, 1);
      if (!newer) {
        ASSERT_FALSE(rec->reads.empty());
        EXPECT_EQ(rec->reads.front(), std::make_pair(4, address / 38));
        EXPECT_EQ(rec->reads[1], std::make_pair(2, address / 38));
      } else {
        EXPECT_TRUE(rec->reads.empty());
      }
    }
  }
}

TEST_F(HslaTraceRamTest, WritesSwitchToTestModeOnceAndRefusedReadsGiveZeros) {
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer);
    Hold(newer, 300);
    ClearLog();
    ASSERT_EQ(HSLA_Settings().testMode, 0);
    std::vector<std::uint8_t> data{0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(ANA_AccessTraceMemory(1, 100, static_cast<std::uint32_t>(data.size()), data.data()), 1);
    EXPECT_EQ(ANA_AccessTraceMemory(1, 200, 2, data.data()), 1);
    EXPECT_EQ(Codes(), (std::vector<std::uint8_t>{20, 11, 11}));
    EXPECT_EQ(HSLA_Settings().testMode, 1);
    // The control block carried the test mode.
    EXPECT_EQ(Sent(20).front().payload.at(1) & 0x10, 0x10);
    const auto writes = Sent(11);
    EXPECT_EQ(writes[0].words[0], 100u);
    EXPECT_EQ(writes[0].words[2], 5u);
    EXPECT_EQ(writes[0].payload, data);
    {
      auto lock = box_.Lock();
      for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(box_.integrator.ram[100 + k][6], data[k]);
      box_.integrator.status = 4;
    }
    int status = 0;
    EXPECT_EQ(Access(38, 100, &status), std::vector<std::uint8_t>(100, 0));
    EXPECT_EQ(status, 4);
    {
      auto lock = box_.Lock();
      box_.integrator.status = 1;
    }
    // The next arm leaves the test mode.
    HSLA_Arm(0);
    EXPECT_EQ(HSLA_Settings().testMode, 0);
  }
}

}  // namespace
