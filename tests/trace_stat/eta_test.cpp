// The energy analysis over an analog trace that the test registers as the
// Jaxtel probe's: the samples per record, the interpolation between them,
// the rebuild after a reset or a change of the data, results beyond 64
// bits, and the ETA commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracefile.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/eta.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statservice.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::int64_t kUnit = 12800;

// An analog trace held by the test: per record a time and one value per
// channel (kNone: the record has no value for that channel).
struct Analog {
  std::vector<std::int64_t> times;
  std::vector<std::vector<std::uint32_t>> values;  // [record][channel]
  std::int32_t failAt = -1;
  int reads = 0;
  std::int32_t firstRead = -1;
};
Analog& Held() {
  static Analog a;
  return a;
}

// Counts the reads of whole records (the samples' reads; the search of a
// time reads only times).
int ReadAnalog(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  Analog& a = Held();
  if (n == a.failAt) return 7;
  if (n < 0 || static_cast<std::size_t>(n) >= a.times.size()) return 0x400;
  if ((mask & kTraceReadAll) == kTraceReadAll) {
    if (a.firstRead < 0) a.firstRead = n;
    ++a.reads;
  }
  out->timestamp = a.times[static_cast<std::size_t>(n)];
  const auto& v = a.values[static_cast<std::size_t>(n)];
  for (std::size_t k = 0; k < v.size() && k < 8; ++k) out->context[k] = v[k];
  return 0;
}
int ReadyState(TraceObject*, const void*) { return 1; }

// The value operation of the test's channels: the record's word of the
// channel, -1 for none.
std::int64_t ChannelValue(const TraceRecord& r, const ListItem& item, TraceObject*) {
  const std::uint32_t v = r.context[item.channel % 8];
  return v == kNone ? -1 : static_cast<std::int64_t>(static_cast<std::int32_t>(v));
}

ListItem Channel(int k) {
  ListItem item;
  item.flags = kItemJaxtel;
  item.byteIndex = kItemAnalog;
  item.channel = k;
  item.value = &ChannelValue;
  item.column = ItemColumn::kJaxtelAnalog;
  return item;
}

int g_channelCount = 1;
int TestChannels(const ListItem** out) {
  static const ListItem items[kEtaMaxChannels + 1] = {Channel(0), Channel(1), Channel(2), Channel(3),
                                                       Channel(4), Channel(5), Channel(6)};
  int n = 0;
  for (; n < g_channelCount; ++n) out[n] = &items[n];
  out[n] = nullptr;
  return n;
}

// The registered analog trace: kind 11, the records above; withdrawn and
// the analysis reset at the end.
class AnalogTrace {
 public:
  AnalogTrace(std::vector<std::int64_t> times, std::vector<std::vector<std::uint32_t>> values, int channels = 1) {
    Held() = Analog{std::move(times), std::move(values)};
    g_channelCount = channels;
    ANA_InitObject(&object_);
    object_.kind = TraceKind::Jaxtel;
    object_.readFn = &ReadAnalog;
    object_.stateFn = &ReadyState;
    object_.hasTimestamps = 1;
    *object_.firstCell = 0;
    *object_.lastCell = static_cast<std::int32_t>(Held().times.size()) - 1;
    ANA_RecordsChanged(&object_);
    ETA_Reset();
    ETA_SetAnalogSource(TraceKind::Jaxtel, {&object_, &TestChannels});
  }
  ~AnalogTrace() {
    ETA_Reset();
    ETA_SetAnalogSource(TraceKind::Jaxtel, {});
    Held() = Analog{};
  }
  AnalogTrace(const AnalogTrace&) = delete;
  AnalogTrace& operator=(const AnalogTrace&) = delete;
  TraceObject& Object() { return object_; }

 private:
  TraceSource object_;
};

// Constant value v on one channel at times t0 + i * step.
AnalogTrace* Constant(std::int32_t records, std::int64_t t0, std::int64_t step, std::uint32_t v) {
  std::vector<std::int64_t> times;
  std::vector<std::vector<std::uint32_t>> values;
  for (std::int32_t i = 0; i < records; ++i) {
    times.push_back(t0 + i * step);
    values.push_back({v});
  }
  return new AnalogTrace(std::move(times), std::move(values));
}

std::int64_t EnergyAt(std::int64_t t, std::int64_t* sum = nullptr) {
  std::int64_t e = 0;
  if (ETA_GetAnalogValues(t, &e, sum) != 0) return -999;
  return e;
}

TEST(Eta, ConstantValueAtSampleTimesAndBetween) {
  // Three blocks of 4096 records and a part, a time step that is no
  // multiple of a microsecond.
  constexpr std::int32_t kRecords = 3 * kEtaBlockRecords + 100;
  constexpr std::int64_t kT0 = 5000, kStep = 3 * kUnit + 77;
  constexpr std::uint32_t kValue = 250;
  std::unique_ptr<AnalogTrace> trace(Constant(kRecords, kT0, kStep, kValue));
  for (std::int32_t r : {0, 1, 2, 4095, 4096, 4097, 8191, 12000, kRecords - 2}) {
    SCOPED_TRACE(r);
    const std::int64_t t = kT0 + r * kStep;
    std::int64_t sum = 0;
    EXPECT_EQ(EnergyAt(t, &sum), kValue * t / kUnit);
    EXPECT_EQ(sum, kValue);
    EtaSample s;
    ASSERT_EQ(ETA_GetSample(0, r, &s), 1);
    EXPECT_EQ(s.time, t);
    EXPECT_EQ(s.energy, kValue * t / kUnit);
    EXPECT_EQ(s.value, static_cast<std::int32_t>(kValue));
    // Between this sample and the next: the straight line between them.
    const std::int64_t eb = kValue * t / kUnit, ea = kValue * (t + kStep) / kUnit;
    for (std::int64_t d : {std::int64_t{1}, kStep / 3, kStep - 1}) {
      SCOPED_TRACE(d);
      EXPECT_EQ(EnergyAt(t + d), eb + (ea - eb) * d / kStep);
    }
  }
  // Blocks are computed as they are needed.
  EXPECT_EQ(ETA_State().samplesFilled, kRecords);
  // Before the first sample, at and after the last: nothing to interpolate.
  EXPECT_EQ(EnergyAt(kT0 - 1), -999);
  EXPECT_EQ(EnergyAt(kT0 + (kRecords - 1) * kStep), -999);
  EXPECT_EQ(EnergyAt(kT0 + kRecords * kStep), -999);
  EXPECT_EQ(EnergyAt(kTraceTimeUnset), -999);
  EtaSample s;
  EXPECT_EQ(ETA_GetSample(0, -1, &s), 0);
  EXPECT_EQ(ETA_GetSample(0, kRecords, &s), 0);
  EXPECT_EQ(ETA_GetSample(1, 0, &s), 0);
}

TEST(Eta, SamplesOfOneBlockAtATime) {
  std::unique_ptr<AnalogTrace> trace(Constant(3 * kEtaBlockRecords, 0, kUnit, 10));
  EtaSample s;
  ASSERT_EQ(ETA_GetSample(0, 5, &s), 1);
  EXPECT_EQ(ETA_State().samplesFilled, kEtaBlockRecords);
  EXPECT_EQ(Held().reads, kEtaBlockRecords);
  ASSERT_EQ(ETA_GetSample(0, kEtaBlockRecords, &s), 1);
  EXPECT_EQ(ETA_State().samplesFilled, 2 * kEtaBlockRecords);
  // The last pair answers nearby times without a search.
  EXPECT_EQ(EnergyAt(kUnit * 100 + 1), 1000);
  const int reads = Held().reads;
  for (std::int64_t t = kUnit * 100; t <= kUnit * 101; t += 100) EnergyAt(t);
  EXPECT_EQ(Held().reads, reads);
}

TEST(Eta, GapsAndChannels) {
  // Channel 0 has no value in records 2 to 4; channel 1 none in record 0.
  const std::vector<std::int64_t> times = {0, kUnit, 2 * kUnit, 3 * kUnit, 4 * kUnit, 5 * kUnit, 6 * kUnit};
  const std::vector<std::vector<std::uint32_t>> values = {
      {100, kNone}, {100, 20}, {kNone, 20}, {kNone, 20}, {kNone, 40}, {300, 40}, {300, 40}};
  AnalogTrace trace(times, values, 2);
  // Channel 0: energy 0, 100 at records 0, 1; then 300 x 4 us more at record 5.
  EtaSample s;
  ASSERT_EQ(ETA_GetSample(0, 3, &s), 1);
  EXPECT_EQ(s.time, 0);
  EXPECT_EQ(s.energy, -1);
  ASSERT_EQ(ETA_GetSample(0, 5, &s), 1);
  EXPECT_EQ(s.energy, 100 + 300 * 4);
  ASSERT_EQ(ETA_GetSample(1, 0, &s), 1);
  EXPECT_EQ(s.energy, -1);
  ASSERT_EQ(ETA_GetSample(1, 4, &s), 1);
  EXPECT_EQ(s.energy, 20 * 3 + 40 * 1);
  // Channel 0: 100, 1300 at 1 us and 5 us; channel 1: 20 per us from 20 at 1 us,
  // 40 per us from 100 at 4 us.
  struct Case {
    std::int64_t time;
    std::int64_t energy;  // of both channels
    std::int64_t sum;     // the values of the samples at or before the time
  };
  const std::vector<Case> cases = {{kUnit + kUnit / 2, 250 + 30, 100 + 20},
                                   {3 * kUnit, 700 + 60, 100 + 20},
                                   {5 * kUnit, 1300 + 140, 300 + 40},
                                   {5 * kUnit + kUnit / 4, 1375 + 150, 300 + 40}};
  // The same answers in either order of the queries.
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& k = cases[pass == 0 ? i : cases.size() - 1 - i];
      SCOPED_TRACE(k.time);
      std::int64_t sum = 0;
      EXPECT_EQ(EnergyAt(k.time, &sum), k.energy);
      EXPECT_EQ(sum, k.sum);
    }
}

TEST(Eta, ResetAndChangedDataRebuildFromTheFirstRecord) {
  std::unique_ptr<AnalogTrace> trace(Constant(2 * kEtaBlockRecords, 0, kUnit, 7));
  EXPECT_EQ(EnergyAt(5000 * kUnit), 7 * 5000);
  // New values without a change of the data: the samples stay.
  for (auto& v : Held().values) v[0] = 9;
  EXPECT_EQ(EnergyAt(5000 * kUnit), 7 * 5000);
  ETA_Reset();
  Held().firstRead = -1;
  Held().reads = 0;
  EXPECT_EQ(EnergyAt(5000 * kUnit), 9 * 5000);
  EXPECT_EQ(Held().firstRead, 0);
  EXPECT_EQ(Held().reads, 2 * kEtaBlockRecords);
  // The source's records change: the next query computes again.
  for (auto& v : Held().values) v[0] = 11;
  ANA_RecordsChanged(&trace->Object());
  Held().firstRead = -1;
  EXPECT_EQ(EnergyAt(100 * kUnit), 11 * 100);
  EXPECT_EQ(Held().firstRead, 0);
}

// Long gaps and large values: the products are wide, and a result that
// does not fit 64 bits gives none.
TEST(Eta, ResultsBeyondSixtyFourBits) {
  constexpr std::int64_t kFar = std::int64_t{1} << 62;
  {
    AnalogTrace trace({0, kFar}, {{1}, {1}});
    const std::int64_t e1 = kFar / kUnit;
    // (e1 - 0) x (t - 0) overflows 64 bits; the result does not.
    EXPECT_EQ(EnergyAt(kFar / 2), static_cast<std::int64_t>(static_cast<__int128>(e1) * (kFar / 2) / kFar));
    EXPECT_EQ(EnergyAt(kFar / 3), static_cast<std::int64_t>(static_cast<__int128>(e1) * (kFar / 3) / kFar));
  }
  {
    // 4 x 2^62 does not fit: that sample and every later one have no energy.
    AnalogTrace trace({0, kFar, kFar + kUnit}, {{4}, {4}, {4}});
    EtaSample s;
    ASSERT_EQ(ETA_GetSample(0, 1, &s), 1);
    EXPECT_EQ(s.time, kFar);
    EXPECT_EQ(s.energy, -1);
    ASSERT_EQ(ETA_GetSample(0, 2, &s), 1);
    EXPECT_EQ(s.energy, -1);
    EXPECT_EQ(EnergyAt(kFar / 2), -999);
    EXPECT_EQ(EnergyAt(kFar + 1), -999);
  }
  {
    // The largest values on six channels: the sum of the energies fits no more.
    std::vector<std::uint32_t> big(6, 0x7FFFFFFF);
    AnalogTrace trace({0, kFar / 0x7FFFFFFF, 2 * (kFar / 0x7FFFFFFF)}, {big, big, big}, 6);
    const std::int64_t t = 2 * (kFar / 0x7FFFFFFF);
    EtaSample s;
    ASSERT_EQ(ETA_GetSample(5, 2, &s), 1);
    EXPECT_EQ(s.energy, std::int64_t{0x7FFFFFFF} * t / kUnit);
    EXPECT_EQ(EnergyAt(t / 2), std::int64_t{0x7FFFFFFF} * (t / 2) / kUnit * 6);
  }
}

TEST(Eta, WithoutProbeChannelsOrSource) {
  ETA_Reset();
  // No analog trace registered: the back-ends answer that they have none.
  EXPECT_EQ(EnergyAt(0), -999);
  EtaSample s;
  EXPECT_EQ(ETA_GetSample(0, 0, &s), 0);
  {
    AnalogTrace trace({0, kUnit}, {{1}, {1}}, 0);
    EXPECT_EQ(EnergyAt(kUnit / 2), -999);
  }
  EXPECT_EQ(ETA_State().source, nullptr) << "a withdrawn trace is not kept";
}

TEST(Eta, ReadErrorKeepsTheSamplesBefore) {
  std::unique_ptr<AnalogTrace> trace(Constant(100, 0, kUnit, 3));
  Held().failAt = 50;
  EtaSample s;
  EXPECT_EQ(ETA_GetSample(0, 60, &s), 0);
  EXPECT_EQ(ETA_State().samplesFilled, 50);
  ASSERT_EQ(ETA_GetSample(0, 49, &s), 1);
  EXPECT_EQ(s.energy, 3 * 49);
  Held().failAt = -1;
  ASSERT_EQ(ETA_GetSample(0, 60, &s), 1);
  EXPECT_EQ(s.energy, 3 * 60);
}

// The statistics measured in energy: the time of an event becomes the
// energy there; none known: the time unset and the context's state -1.
TEST(Eta, StatisticTimeBecomesTheEnergy) {
  std::unique_ptr<AnalogTrace> trace(Constant(100, 0, kUnit, 40));
  StatContext c;
  std::int64_t time = 10 * kUnit + kUnit / 2;
  EXPECT_EQ(STAT_EnergyTime(c, 0, &time), 0);
  EXPECT_EQ(time, 40 * 10 + 20);
  EXPECT_EQ(c.state, 0);
  time = 200 * kUnit;
  EXPECT_EQ(STAT_EnergyTime(c, 0, &time), -1);
  EXPECT_TRUE(TRACE_TimeIsUnset(time));
  EXPECT_EQ(c.state, -1);
}

// The symbol statistic of a program recorded in QEMU, once in time and once
// in energy, with an analog channel of constant value 25600 sampled every
// 300 units (no multiple of the program's 128 units): the energy at any
// time is twice the time, so every function's energy is twice its time.
class EtaRecordingTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

int AnalyseToEnd(TraceObject* object, StatContext& c) {
  int rc = 0, n = 0;
  do rc = STAT_AnalyseStep(object, c, nullptr);
  while (rc == kStatSliceAgain && ++n < 100000);
  return rc;
}

TEST_F(EtaRecordingTest, FunctionEnergiesOfAConstantChannel) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O2.elf") + " /NoCODE"), "") << Message();
  const std::string path = Path("program.ad");
  statrecording::WriteProgramRecords(path, "stat_O2");
  TraceSource source;
  ANA_InitObject(&source);
  TraceObject file;
  ANA_InitFromDescriptor(&file, &source, 0);
  ASSERT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic), 1);
  ASSERT_EQ(file.stateFn(&file, nullptr), 1);
  const std::int64_t end = std::int64_t{file.recordCount} * statrecording::kTick;
  std::vector<std::int64_t> times;
  std::vector<std::vector<std::uint32_t>> values;
  for (std::int64_t t = 0; t <= end + 600; t += 300) {
    times.push_back(t);
    values.push_back({25600});
  }
  AnalogTrace analog(times, values);
  TraceObject* cell = &file;
  StatContext byTime, byEnergy;
  for (auto [c, flags] : {std::pair{&byTime, 0u}, std::pair{&byEnergy, kStatTimeEnergy}}) {
    STAT_InitContext(*c, &cell, 1, nullptr, flags, -1, -1, 0);
    // The conversion that the energy group's windows install.
    if (flags) c->timeConvert = &STAT_EnergyTime;
    ASSERT_EQ(STAT_ResetAnalysis(*c, 1), 0);
    c->analysisFlags = kStatItemCode | kStatItemSymbols;
    ASSERT_EQ(AnalyseToEnd(&file, *c), 0);
    EXPECT_EQ(c->state, kStatStateRunning);
  }
  EXPECT_EQ(byEnergy.timeMode, 1);
  ASSERT_EQ(byTime.entryCount, byEnergy.entryCount);
  ASSERT_GT(byTime.entryCount, 3);
  for (std::int32_t i = 0; i < byTime.entryCount; ++i) {
    const StatEntry* t = byTime.entries[static_cast<std::size_t>(i)];
    const StatEntry* e = byEnergy.entries[static_cast<std::size_t>(i)];
    SCOPED_TRACE(t->address);
    EXPECT_EQ(e->address, t->address);
    EXPECT_EQ(e->count, t->count);
    EXPECT_EQ(e->sumTime, 2 * t->sumTime);
  }
  ANA_FreeObjectBuffers(&file);
}

// ---- The commands ----------------------------------------------------------------------------------

// The ETA commands over the running simulator: a Jaxtel probe with analog
// channels configured, whose analog items read the test's values; every
// setting it changes is put back at the end.
class EtaCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    savedConfig_ = ANA_ItemConfig();
    savedOperations_ = ANA_ColumnOperations(ItemColumn::kJaxtelAnalog);
    ItemOperations analog = savedOperations_;
    analog.value = &ChannelValue;
    ANA_SetColumnOperations(ItemColumn::kJaxtelAnalog, analog);
    ANA_ItemConfig().jaxtel = true;
    ANA_ItemConfig().jaxtelConfigured = true;
    ANA_ItemConfig().jaxtelProbeType = 0xAA;
    ANA_SetupListColumns();
    ETA_Reset();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ETA_Reset();
    ETA_SetAnalogSource(TraceKind::Jaxtel, {});
    ANA_SetColumnOperations(ItemColumn::kJaxtelAnalog, savedOperations_);
    ANA_ItemConfig() = savedConfig_;
    ANA_SetupListColumns();
    // The group's source outlives a command: the next test starts with the trace's.
    STAT_Options().source = kStatSourceTrace;
    SimDebuggerTest::TearDown();
  }

  // The window that a line opened (null when it opened none).
  static WindowRecord* Opens(const std::string& line, std::string* error) {
    const int before = WIN_Count();
    *error = Run(line);
    return WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
  }

 private:
  ItemConfig savedConfig_;
  ItemOperations savedOperations_;
};

TEST_F(EtaCommandTest, SelectTakesAnalogChannelsOnly) {
  // jx.V0 (typed JX.V0) is channel 0, jx.I1 channel 5.
  std::vector<std::vector<std::uint32_t>> values;
  std::vector<std::int64_t> times;
  for (int i = 0; i < 50; ++i) {
    times.push_back(i * kUnit);
    values.push_back({100, 1, 1, 1, 1, 40, 1});
  }
  AnalogTrace trace(times, values, 7);
  struct Case {
    const char* line;
    const char* error;
    int selected;  // afterwards
  };
  for (const Case& k : {Case{"ETA.SELect JX.V0 Jaxtel.I1", "", 2}, Case{"ETA.SELect Address", "##cbf_serror", 2},
                        Case{"ETA.SELect JX.V0 Data.B", "##cbf_serror", 2},
                        Case{"ETA.SELect JX.V0 JX.V1 JX.V2 JX.V3 JX.I0 JX.I1 JX.I2", "##cbf_nomorearg", 2},
                        Case{"ETA.SELect JX.I1", "", 1}, Case{"ETA.SELect", "", 0},
                        Case{"ETA.SELect JX.V0 Jaxtel.I1", "", 2}}) {
    SCOPED_TRACE(k.line);
    EXPECT_EQ(Run(k.line), k.error);
    EXPECT_EQ(ETA_State().selectedCount, k.selected);
  }
  EXPECT_EQ(ETA_State().source, &trace.Object());
  EXPECT_EQ(ETA_State().channels[1].item.channel, 5);
  // The energy of the two chosen channels only.
  std::int64_t sum = 0;
  EXPECT_EQ(EnergyAt(10 * kUnit, &sum), 100 * 10 + 40 * 10);
  EXPECT_EQ(sum, 140);
  // With none chosen, all channels of the probe.
  ASSERT_EQ(Run("ETA.SELect"), "");
  EXPECT_EQ(EnergyAt(10 * kUnit, &sum), 100 * 10 + 40 * 10 + 4 * 10);
  EXPECT_EQ(ETA_State().channelCount, kEtaMaxChannels);
}

TEST_F(EtaCommandTest, ResetRebuildsFromTheFirstRecord) {
  std::unique_ptr<AnalogTrace> trace(Constant(kEtaBlockRecords + 10, 0, kUnit, 5));
  ASSERT_EQ(Run("ETA.SELect JX.V0"), "");
  EXPECT_EQ(EnergyAt(kEtaBlockRecords * kUnit), 5 * kEtaBlockRecords);
  EXPECT_EQ(Run("ETA.RESet 1."), "##cbf_nomorearg");
  EXPECT_EQ(ETA_State().selectedCount, 1);
  for (auto& v : Held().values) v[0] = 6;
  ASSERT_EQ(Run("ETA.RESet"), "");
  const EtaState& s = ETA_State();
  EXPECT_EQ(s.selectedCount, 0);
  EXPECT_EQ(s.channelCount, 0);
  EXPECT_EQ(s.allocatedRecords, 0);
  EXPECT_EQ(s.cacheKey, -1);
  EXPECT_TRUE(s.channels[0].samples.empty());
  Held().firstRead = -1;
  EXPECT_EQ(EnergyAt(kEtaBlockRecords * kUnit), 6 * kEtaBlockRecords);
  EXPECT_EQ(Held().firstRead, 0);
  EXPECT_EQ(Run("ETA.STATE"), "");
}

TEST_F(EtaCommandTest, ListsDrawingAndStatistics) {
  std::unique_ptr<AnalogTrace> trace(Constant(100, 0, kUnit, 5));
  std::string error;
  for (const char* line : {"ETA.List", "ETA.ListNesting"}) {
    SCOPED_TRACE(line);
    WindowRecord* w = Opens(line, &error);
    EXPECT_EQ(error, "");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(TRACE_ListState(*w), nullptr);
    EXPECT_EQ(TRACE_ListState(*w)->kind, TraceListKind::Energy);
    WIN_Close(*w);
  }
  // DRAW: without items the power, else the items given; a plain drawing.
  struct Draw {
    const char* line;
    int items;
    ItemColumn first;
  };
  for (const Draw& k : {Draw{"ETA.DRAW", 1, ItemColumn::kPower}, Draw{"ETA.DRAW POWER Data.B", 2, ItemColumn::kPower}}) {
    SCOPED_TRACE(k.line);
    WindowRecord* w = Opens(k.line, &error);
    EXPECT_EQ(error, "");
    ASSERT_NE(w, nullptr);
    const ChartWindowState* chart = CHART_State(*w);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->kind, 0x1000000u);
    EXPECT_EQ(chart->itemCount, k.items);
    ASSERT_FALSE(chart->items.empty());
    EXPECT_EQ(chart->items.front().column, k.first);
    WIN_Close(*w);
  }
  // The power of the record's time, in the unit of the POWER column.
  const ListItem* power = ANA_FindMasterItem("POWER");
  ASSERT_NE(power, nullptr);
  ASSERT_NE(power->value, nullptr);
  TraceRecord record;
  TRACE_ClearRecord(record);
  record.timestamp = 10 * kUnit;
  EXPECT_EQ(power->value(record, *power, nullptr), 5 * 1000000);
  record.timestamp = kTraceTimeUnset;
  EXPECT_EQ(power->value(record, *power, nullptr), -1);
  WindowRecord* w = nullptr;
  // A statistic measured in energy.
  w = Opens("ETA.STATistic.sYmbol", &error);
  EXPECT_EQ(error, "");
  ASSERT_NE(w, nullptr);
  const StatWindowState* state = STAT_WindowStateOf(*w);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->source, StatWindowSource::Energy);
  ASSERT_NE(state->context, nullptr);
  EXPECT_EQ(state->context->timeMode, 1);
  WIN_Close(*w);
}

}  // namespace
