// The bus-cycle decoding of state analyzers: cycle definitions over the raw
// samples of a parallel bus served by a test trace source, the merging of
// narrow cycles, the sample table and the DisConfig commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "emu/simcore.h"
#include "simul/simrec.h"
#include "simul/simul.h"
#include "tests/cpu/cpu_test.h"
#include "tests/support/sim_debugger.h"
#include "trace/analyzer/disconfig.h"
#include "trace/display/protofront.h"
#include "trace/items/proto.h"
#include "trace/core/traceobj.h"

namespace {

// The bus: strobe (active low) on channel 0, read/write on 1 (1 = read),
// address on channels 8 to 15, data on 16 to 23.
constexpr int kStrobe = 0;
constexpr int kRead = 1;
constexpr int kAddress0 = 8;
constexpr int kData0 = 16;

struct BusState {
  bool strobe;  // low: a cycle
  bool read;
  std::uint8_t address;
  std::uint8_t data;
};

// A trace source whose records hold the samples of bus states, 10 time
// units apart; its raw reader fills the time and the sample bytes.
using Sample = std::array<std::uint8_t, 8>;

Sample SampleOf(const BusState& s) {
  Sample b{};
  b[0] = static_cast<std::uint8_t>((s.strobe ? 1 : 0) << kStrobe | (s.read ? 1 : 0) << kRead);
  b[kAddress0 / 8] = s.address;
  b[kData0 / 8] = s.data;
  return b;
}

class BusTrace {
 public:
  explicit BusTrace(const std::vector<BusState>& states) {
    for (const BusState& s : states) samples_.push_back(SampleOf(s));
    Init();
  }
  explicit BusTrace(std::vector<Sample> samples) : samples_(std::move(samples)) { Init(); }
  TraceObject* object() { return &object_; }
  std::int32_t Count() const { return static_cast<std::int32_t>(samples_.size()); }
  static int Read(TraceObject* object, std::int32_t n, TraceRecord* out, std::uint32_t) {
    const auto* self = static_cast<const BusTrace*>(object->backEndPointers[0]);
    if (n < 0 || static_cast<std::size_t>(n) >= self->samples_.size()) return 0x55;
    TRACE_ClearRecord(*out);
    const Sample& s = self->samples_[static_cast<std::size_t>(n)];
    std::memcpy(reinterpret_cast<std::uint8_t*>(out) + kDisconfigSampleOffset, s.data(), s.size());
    out->timestamp = 10 * std::int64_t{n};
    return 0;
  }
  // Reads record n and decodes its cycle.
  TraceRecord Decode(std::int32_t n, std::uint32_t mask = kTraceReadAll) {
    TraceRecord r;
    EXPECT_EQ(Read(&object_, n, &r, kTraceReadAll), 0);
    EXPECT_EQ(DISCONFIG_DecodeRecord(&object_, n, &r, &Read, mask), 0);
    return r;
  }

 private:
  void Init() {
    ANA_InitObject(&object_);
    object_.own.first = 0;
    object_.own.last = Count() - 1;
    object_.recordCount = Count();
    object_.hasTimestamps = 1;
    object_.readFn = &Read;
    object_.backEndPointers[0] = this;
  }
  std::vector<Sample> samples_;
  TraceObject object_;
};

void Channels(DisconfigChannels& list, int first, int count) {
  for (int i = 0; i < count; ++i) list.channel[static_cast<std::size_t>(list.count++)] = first + i;
}

// A cycle at the falling edge of the strobe, read or write by channel 1.
DisconfigCycle BusCycle(const std::string& name, std::int32_t kind) {
  DisconfigCycle c;
  c.name = DISCONFIG_CycleName(name);
  c.kind = kind;
  c.strobe.count = 2;
  c.strobe.channel = {kStrobe, kRead};
  c.strobe.level = {kDisconfigFalling, kind == kCycleWrite ? kDisconfigLow : kDisconfigHigh};
  Channels(c.address, kAddress0, 8);
  Channels(c.data, kData0, 8);
  return c;
}

class DisconfigTest : public ::testing::Test {
 protected:
  void SetUp() override { DISCONFIG_Reset(); }
  void TearDown() override { DISCONFIG_Reset(); }
};

// An idle bus between the cycles.
constexpr BusState kIdle{true, true, 0, 0};

TEST_F(DisconfigTest, TheDefinitionsDecodeEachStrobeIntoItsCycle) {
  BusTrace trace({kIdle, {false, true, 0x40, 0x12}, kIdle, {false, false, 0x41, 0x34}, {false, false, 0x41, 0x34},
                  kIdle});
  DISCONFIG_SetCycle(BusCycle("RD", kCycleRead));
  DISCONFIG_SetCycle(BusCycle("WR,bus", kCycleWrite));
  struct Expected {
    std::int32_t record;
    int decode;  // definition number, 0 none
    std::uint32_t address;
    std::uint8_t data;
    std::uint32_t flags;
  };
  const Expected cases[] = {
      {0, 0, 0, 0, 0x40008},                     // idle: not decoded
      {1, 1, 0x40, 0x12, kCycleAccess},          // a read at the strobe's falling edge
      {2, 0, 0, 0, 0x40008},
      {3, 2, 0x41, 0x34, kCycleAccess | kCycleWriteFlag},
      {4, 0, 0, 0, 0x40008},                     // the strobe stays low: no edge
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.record);
    const TraceRecord r = trace.Decode(e.record);
    EXPECT_EQ(r.control[2], e.decode);
    EXPECT_EQ(r.flags, e.flags);
    if (e.decode == 0) continue;
    EXPECT_EQ(r.addressValue.offset, e.address);
    EXPECT_EQ(r.addressValue.access & kClassData, kClassData);
    EXPECT_EQ(r.laneMask, 1u);
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.data[0], e.data);
    char label[8];
    EXPECT_EQ(DISCONFIG_CycleLabel(label, r), 1);
    EXPECT_EQ(std::string(label, 7), e.decode == 1 ? "RD     " : "WR     ");
  }
}

TEST_F(DisconfigTest, AnAddressShiftMovesTheAddressAndABaseIsAdded) {
  BusTrace trace({kIdle, {false, true, 0x21, 0x99}});
  DisconfigCycle c = BusCycle("RD", kCycleRead);
  c.address.shift = 1;
  c.addressBase = 0x1000;
  DISCONFIG_SetCycle(c);
  EXPECT_EQ(trace.Decode(1).addressValue.offset, 0x1042u);
}

TEST_F(DisconfigTest, TwoByteCyclesMergeIntoOneWordAtTheEvenAddress) {
  // Two reads of consecutive bytes, then a lone one at an odd address.
  BusTrace trace({kIdle, {false, true, 0x80, 0xCD}, kIdle, {false, true, 0x81, 0xAB}, kIdle,
                  {false, true, 0x83, 0x11}, kIdle});
  DISCONFIG_SetCycle(BusCycle("RD", kCycleRead));
  DisconfigCycle m;
  m.name = DISCONFIG_CycleName("RD16");
  m.kind = kCycleMerge;
  m.mergeCount = 2;
  m.merge[0].name = DISCONFIG_CycleName("RD");
  m.merge[0].offset = 0;
  m.merge[1].name = DISCONFIG_CycleName("RD");
  m.merge[1].offset = 1;
  DISCONFIG_SetCycle(m);
  ASSERT_TRUE(DISCONFIG_Setup().cycles[0].merged);
  EXPECT_EQ(DISCONFIG_Setup().cycles[1].mergeMask, 1u);

  const TraceRecord first = trace.Decode(1);
  EXPECT_EQ(first.control[2], 2);  // the merge definition
  EXPECT_EQ(first.addressValue.offset, 0x80u);
  EXPECT_EQ(first.laneMask, 3u);
  EXPECT_EQ(first.width, 2);
  // The bytes in memory order of this little-endian target.
  EXPECT_EQ(first.data[0], 0xCD);
  EXPECT_EQ(first.data[1], 0xAB);
  const TraceRecord second = trace.Decode(3);
  EXPECT_EQ(second.control[2], 0);
  EXPECT_EQ(second.width, 0);
  EXPECT_EQ(second.flags, 0x40008u);
  // A part without its partner stays the byte cycle it is.
  const TraceRecord lone = trace.Decode(5);
  EXPECT_EQ(lone.control[2], 1);
  EXPECT_EQ(lone.width, 1);
}

TEST_F(DisconfigTest, DataSampledInTheNextStrobeRecordAndIdenticalSpecificationsShareOneEntry) {
  // The data is valid one record after the strobe, where channel 2 is high.
  BusTrace trace({kIdle, {false, true, 0x10, 0x00}, {true, true, 0x10, 0x5A}, kIdle});
  auto sampled = [](const std::string& name) {
    DisconfigCycle c = BusCycle(name, kCycleRead);
    c.data.sample.direction = 1;
    c.data.sample.condition.count = 1;
    c.data.sample.condition.channel[0] = kStrobe;
    c.data.sample.condition.level[0] = kDisconfigHigh;
    return c;
  };
  DISCONFIG_SetCycle(sampled("RD"));
  DISCONFIG_SetCycle(sampled("RD2"));
  EXPECT_EQ(DISCONFIG_Setup().samples.size(), 1u);
  const TraceRecord r = trace.Decode(1);
  EXPECT_EQ(r.control[2], 1);
  EXPECT_EQ(r.data[0], 0x5A);
}

// ---- A decoder loaded for bus cycles -------------------------------------------------------------------

using BusEvent = DisconfigBusEvent;

// A stage over the records of the bus trace it is given: one event at each
// falling strobe, a read of one byte.  It counts its runs.
int g_stageRuns = 0;
std::int32_t BusStage(ProtoAnalysisState* state, void* buffer, std::int32_t capacity, const void*, std::int32_t count,
                      void* context) {
  ++g_stageRuns;
  auto* trace = static_cast<BusTrace*>(context);
  auto* out = static_cast<BusEvent*>(buffer);
  std::int32_t n = 0;
  bool before = true;
  for (std::int32_t i = 0; i < count; ++i) {
    TraceRecord r;
    if (BusTrace::Read(trace->object(), state->firstRecord + i, &r, kTraceReadAll) != 0) return -3;
    const auto* samples = reinterpret_cast<const std::uint8_t*>(&r) + kDisconfigSampleOffset;
    const bool strobe = (samples[0] >> kStrobe) & 1;
    if (before && !strobe) {
      if (n == capacity) return -1;
      out[n] = BusEvent{r.timestamp, kCycleAccess | kCycleReadOrFetchFlag | 0x100, 0x01, 0, 0, 0,
                        samples[kAddress0 / 8], 0, {samples[kData0 / 8], 0}};
      ++n;
    }
    before = strobe;
  }
  return n;
}

TEST_F(DisconfigTest, ALoadedDecodersEventsAreTheCyclesOfTheirRecordsDecodedAroundTheRecordRead) {
  // 30000 records: a read of the record number's low byte every 100.
  std::vector<BusState> states(30000, kIdle);
  for (std::size_t i = 50; i < states.size(); i += 100)
    states[i] = {false, true, static_cast<std::uint8_t>(i / 100), static_cast<std::uint8_t>(i)};
  BusTrace trace(states);
  ProtoAnalysisState& p = DISCONFIG_Protocol();
  PROTO_InitState(p);
  PROTO_SetLevelDecoder(&p, &BusStage, &trace, sizeof(BusEvent), 1);
  // The index reads the records' times through the front end's reader, as
  // after a load.
  p.sampleReader = &PROTO_ReadSample;
  DISCONFIG_Setup().protocolMode = true;
  EXPECT_EQ(TRACE_IsDirectRecordAccess(trace.object()), 1);
  g_stageRuns = 0;
  struct Expected {
    std::int32_t record;
    int decodes;  // stage runs so far
  };
  // Reads that pre-read their window: the first read decodes 20000 records
  // around it; records whose 10000 on either side lie in that window are
  // taken from it; one further away decodes its own window.
  for (const Expected& e : {Expected{150, 1}, Expected{9950, 1}, Expected{149, 1}, Expected{25050, 2}}) {
    SCOPED_TRACE(e.record);
    const TraceRecord r = trace.Decode(e.record, kTraceReadAll | kTraceReadTimeRef);
    EXPECT_EQ(g_stageRuns, e.decodes);
    if (e.record % 100 != 50) {
      EXPECT_EQ(r.flags, 0x40008u);
      EXPECT_EQ(r.width, 0);
      continue;
    }
    EXPECT_EQ(r.flags, kCycleAccess | kCycleReadOrFetchFlag);
    EXPECT_EQ(r.addressValue.offset, static_cast<std::uint32_t>(e.record / 100));
    EXPECT_EQ(r.addressValue.access, kClassData);
    EXPECT_EQ(r.laneMask, 1u);
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.data[0], static_cast<std::uint8_t>(e.record));
  }
  // The events say reads or fetches of single bytes.
  EXPECT_EQ(DISCONFIG_Setup().formatFlags & 0x1A, 0x0Au);
}

// ---- A program's bus cycles on a parallel bus -------------------------------------------------------

// The simulator's record of a cycle.
struct Recorded {
  std::uint32_t address;
  int width;
  std::uint32_t data;
  bool write;
  bool operator==(const Recorded&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Recorded& r) {
  return os << std::hex << (r.write ? "write " : "read ") << r.address << " " << r.width << " " << r.data << std::dec;
}

// The parallel bus of the program's cycles: an 8-bit data bus on channels
// 16 to 23, the address on channels 32 to 63, the strobe (active low) on 0,
// read/write on 1 (1 = read) and on 2 the part line, high while the strobes
// of a wider access pass its bytes one by one (the lowest address first).
constexpr int kPart = 2;
constexpr int kWideAddress0 = 32;

std::vector<Sample> BusOf(const std::vector<Recorded>& cycles) {
  std::vector<Sample> bus;
  auto sample = [&](bool strobe, const Recorded& c, int byte) {
    Sample b{};
    b[0] = static_cast<std::uint8_t>((strobe ? 1 : 0) << kStrobe | (c.write ? 0 : 1) << kRead |
                                     (c.width > 1 ? 1 : 0) << kPart);
    b[kData0 / 8] = static_cast<std::uint8_t>(c.data >> (8 * byte));
    const std::uint32_t address = c.address + static_cast<std::uint32_t>(byte);
    std::memcpy(&b[kWideAddress0 / 8], &address, 4);
    bus.push_back(b);
  };
  const Recorded idle{0, 1, 0, false};
  sample(true, idle, 0);
  for (const Recorded& c : cycles)
    for (int byte = 0; byte < c.width; ++byte) {
      sample(false, c, byte);
      sample(true, c, byte);
    }
  return bus;
}

class ProgramBusTest : public CpuTest {
 protected:
  static constexpr std::uint32_t kRamBase = 0x10000000;
  void SetUp() override {
    CpuTest::SetUp();
    EMU_CoreState().targetLittleEndian = 1;
    DISCONFIG_Reset();
  }
  void TearDown() override {
    DISCONFIG_Reset();
    CpuTest::TearDown();
  }
  void Send(std::uint8_t code, std::uint8_t sub) {
    std::memset(m_->bytes, 0, sizeof m_->bytes);
    m_->SetCode(code);
    m_->SetSub(sub);
    ISS_ExecuteMessage(*m_, EMU_LengthWord(16, 16544), 16);
    ASSERT_EQ(m_->Status(), 1);
  }
  // Runs the program of the fixture to its end loop and returns its data
  // cycles as the simulator recorded them.
  std::vector<Recorded> RunProgram() {
    std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/buscycles/buscycles.bin", std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(image.empty());
    m_ = std::make_unique<EmuMessage>();
    SIMUL_SetTraceDepths(1 << 12, 1 << 10, true);
    Send(1, 0);
    Send(1, 8);
    EXPECT_EQ(SIMUL_WriteBlock(image.data(), 0, kRamBase, static_cast<std::uint32_t>(image.size()), 4), 1);
    NiosSimState& s = SIMCORE_State();
    for (int r = 1; r < 32; ++r) s.registers[r] = 0;
    s.registers[kNiosRegPc] = kRamBase;
    SIMUL_SetBusRecording(true, 0, 1 << 12);
    SIMUL_CallGoCallbacks();
    SIMCORE_Run(400);
    std::vector<Recorded> list;
    std::int32_t count = 0;
    SIMUL_BusTraceState(&count, nullptr);
    for (std::int32_t n = count - 1; n >= 0; --n) {
      BusCycleRecord b;
      EXPECT_TRUE(SIMUL_BusRecordAt(n, &b));
      const std::uint32_t type = (b.access >> 16) & 0xFF;
      if (type != kSimulCycleRead && type != kSimulCycleWrite) continue;
      list.push_back({b.address, static_cast<int>(b.access & 0xFF), b.data, type == kSimulCycleWrite});
    }
    return list;
  }
  std::unique_ptr<EmuMessage> m_;
};

// The definitions of the bus: single bytes, the byte parts of wider
// accesses and the merge of four parts into a word, for reads and writes.
void DefineBus() {
  auto cycle = [](const std::string& name, std::int32_t kind, bool part) {
    DisconfigCycle c;
    c.name = DISCONFIG_CycleName(name);
    c.kind = kind;
    c.strobe.count = 3;
    c.strobe.channel = {kStrobe, kRead, kPart};
    c.strobe.level = {kDisconfigFalling, kind == kCycleWrite ? kDisconfigLow : kDisconfigHigh,
                      part ? kDisconfigHigh : kDisconfigLow};
    Channels(c.address, kWideAddress0, 32);
    Channels(c.data, kData0, 8);
    return c;
  };
  DISCONFIG_SetCycle(cycle("RB", kCycleRead, false));
  DISCONFIG_SetCycle(cycle("WB", kCycleWrite, false));
  DISCONFIG_SetCycle(cycle("RP", kCycleRead, true));
  DISCONFIG_SetCycle(cycle("WP", kCycleWrite, true));
  for (const char* part : {"RP", "WP"}) {
    DisconfigCycle m;
    m.name = DISCONFIG_CycleName(std::string(part) + "32");
    m.kind = kCycleMerge;
    m.mergeCount = 4;
    for (int k = 0; k < 4; ++k) {
      m.merge[static_cast<std::size_t>(k)].name = DISCONFIG_CycleName(part);
      m.merge[static_cast<std::size_t>(k)].offset = static_cast<std::uint32_t>(k);
    }
    DISCONFIG_SetCycle(m);
  }
}

TEST_F(ProgramBusTest, TheDefinitionsGiveBackTheCyclesOfAProgramAndTheWordsMergeFromTheirBytes) {
  const std::vector<Recorded> recorded = RunProgram();
  // The program's byte copy and its word accesses.
  ASSERT_EQ(std::count_if(recorded.begin(), recorded.end(), [](const Recorded& r) { return r.width == 1; }), 18);
  ASSERT_EQ(std::count_if(recorded.begin(), recorded.end(), [](const Recorded& r) { return r.width == 4; }), 5);
  BusTrace trace(BusOf(recorded));
  DefineBus();
  std::vector<Recorded> decoded;
  std::vector<std::uint8_t> strobeBytes;
  for (std::int32_t n = 0; n < trace.Count(); ++n) {
    const TraceRecord r = trace.Decode(n);
    if (r.control[2] == 0) continue;
    Recorded c{r.addressValue.offset, r.width, 0, (r.flags & kCycleWriteFlag) != 0};
    for (int lane = 0; lane < r.width; ++lane) c.data |= std::uint32_t{r.data[lane]} << (8 * lane);
    EXPECT_EQ(r.laneMask, r.width == 4 ? 0x0Fu : 0x1u) << c;
    EXPECT_EQ(r.flags & (kCycleAccess | kCycleNotDecoded), kCycleAccess) << c;
    decoded.push_back(c);
  }
  EXPECT_EQ(decoded, recorded);
}

// sigrok-cli's parallel decoder reads the same samples (as a binary file of
// 64 channels) and gives one data byte per falling strobe; it reports each
// one at the next strobe, so the last strobe stays without its word.
TEST_F(ProgramBusTest, TheParallelDecoderOfSigrokSeesTheSameByteAtEveryStrobe) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli is absent";
  const std::vector<Recorded> recorded = RunProgram();
  const std::vector<Sample> bus = BusOf(recorded);
  BusTrace trace(bus);
  // Without the merges every strobe is one byte cycle.
  DefineBus();
  DISCONFIG_DeleteCycle(DISCONFIG_CycleName("RP32"));
  DISCONFIG_DeleteCycle(DISCONFIG_CycleName("WP32"));
  std::vector<std::string> bytes;
  for (std::int32_t n = 0; n < trace.Count(); ++n) {
    const TraceRecord r = trace.Decode(n);
    if (r.control[2] == 0) continue;
    char text[4];
    std::snprintf(text, sizeof text, "%02x", r.data[0]);
    bytes.push_back(text);
  }
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("kvn_disconfig_bus_" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    for (const Sample& s : bus) out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
  std::string command = "sigrok-cli -I binary:numchannels=64:samplerate=1000000 -i '" + file.string() +
                        "' -P parallel:clk=0:clock_edge=falling";
  for (int d = 0; d < 8; ++d) command += ":d" + std::to_string(d) + "=" + std::to_string(kData0 + d);
  command += " -A parallel=items 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  std::filesystem::remove(file);
  std::vector<std::string> items;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("parallel-1: ", 0) == 0) items.push_back(line.substr(12));
  ASSERT_EQ(bytes.size(), 18u + 5u * 4u);
  EXPECT_EQ(items, std::vector<std::string>(bytes.begin(), bytes.end() - 1));
}

// ---- Commands -------------------------------------------------------------------------------------------

class DisconfigCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    DISCONFIG_Reset();
    root_ = DEV_Debugger()->rootTable;
    table_[0] = DISCONFIG_IntegratorRows[0];
    table_[1] = {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(root_), nullptr, nullptr};
    DEV_Debugger()->rootTable = table_;
  }
  void TearDown() override {
    DEV_Debugger()->rootTable = root_;
    DISCONFIG_Reset();
    SimDebuggerTest::TearDown();
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const DisconfigCycle& c : DISCONFIG_Setup().cycles) names.push_back(c.name);
    return names;
  }
  CommandEntry* root_ = nullptr;
  CommandEntry table_[3] = {};
};

// Names are texts: a name of up to 7 characters, optionally a comma and up
// to 8 more.
TEST_F(DisconfigCommandTest, CycleDefinesReplacesAndDeletesByName) {
  struct Step {
    const char* command;
    const char* error;
    std::vector<std::string> names;
  };
  const Step steps[] = {
      {"DC.CYcle", "", {}},  // no name: nothing
      {"DC.CYcle \"RD\" Read", "", {"RD             "}},
      {"DC.CYcle \"WR,bus\" Write", "", {"RD             ", "WR     bus     "}},
      {"DC.CYcle \"RD\" Write", "", {"RD             ", "WR     bus     "}},  // replaced in place
      {"DC.CYcle \"TOOLONGX\" Read", "##cbf_serror", {"RD             ", "WR     bus     "}},
      {"DC.CYcle \"RD,NINECHARS\" Read", "##cbf_serror", {"RD             ", "WR     bus     "}},
      {"DC.CYcle \"RD\"", "", {"WR     bus     "}},  // no kind: deleted
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(Run(s.command), s.error);
    std::vector<std::string> names = Names();
    for (std::string& n : names) n.resize(15);
    EXPECT_EQ(names, s.names);
  }
  EXPECT_EQ(DISCONFIG_Setup().cycles[0].kind, kCycleWrite);
  EXPECT_EQ(TRACE_IsDirectRecordAccess(nullptr), 1);
  EXPECT_EQ(Run("DC.RESet"), "");
  EXPECT_TRUE(DISCONFIG_Setup().cycles.empty());
  EXPECT_EQ(TRACE_IsDirectRecordAccess(nullptr), 0);
}

TEST_F(DisconfigCommandTest, KindsOptionsAndMergeFromTheCommandLine) {
  ASSERT_EQ(Run("DC.CYcle \"RD\" ReadOrFetch /AddressSHift 2. /DataSHift 16. /DataWidthUnknown"), "");
  ASSERT_EQ(Run("DC.CYcle \"W2\" MERGE \"RD\" 0 \"RD\" 1"), "");
  const DisconfigSetup& s = DISCONFIG_Setup();
  ASSERT_EQ(s.cycles.size(), 2u);
  EXPECT_EQ(s.cycles[0].kind, kCycleReadOrFetch);
  EXPECT_EQ(s.cycles[0].address.shift, 2);
  EXPECT_EQ(s.cycles[0].data.shift, 2);  // kept as a byte offset
  EXPECT_TRUE(s.cycles[0].dataWidthUnknown);
  EXPECT_EQ(s.formatFlags & 0x02, 0x02u);
  EXPECT_EQ(s.cycles[1].kind, kCycleMerge);
  EXPECT_EQ(s.cycles[1].mergeCount, 2);
  EXPECT_EQ(s.cycles[1].merge[1].offset, 1u);
  EXPECT_TRUE(s.cycles[0].merged);
  // A sample option needs its keyword; FlowMode OFF ends its line.
  EXPECT_EQ(Run("DC.CYcle \"RD\" Read /DataSample"), "##cbf_serror");
  EXPECT_EQ(Run("DC.FlowMode OFF"), "");
  EXPECT_EQ(s.flowMode, 0);
}

// LOAD takes a decoder set up for bus cycles into the set-up; one that
// fails to set up leaves the set-up as it was.
TEST_F(DisconfigCommandTest, LoadTakesTheDecoderAndAFailingOneChangesNothing) {
  const std::string recorder = std::string(KVN_BINARY_DIR) + "/tests/plugins/protorecorder.so";
  ASSERT_EQ(Run("DC.LOAD " + recorder + " Data.0"), "");
  EXPECT_TRUE(DISCONFIG_Setup().protocolMode);
  const ProtoDecoderFn decoder = DISCONFIG_Protocol().decoder[1];
  EXPECT_NE(decoder, nullptr);
  EXPECT_EQ(PROTO_State().decoder[1], nullptr);  // taken out of the load area
  EXPECT_EQ(Run("DC.LOAD " + recorder + " FAIL Data.0"), "!!Proctol API failed to parse");
  EXPECT_EQ(DISCONFIG_Protocol().decoder[1], decoder);
  EXPECT_TRUE(DISCONFIG_Setup().protocolMode);
  EXPECT_EQ(Run("DC.RESet"), "");
  EXPECT_FALSE(DISCONFIG_Setup().protocolMode);
  EXPECT_EQ(DISCONFIG_Protocol().decoder[1], nullptr);
}

}  // namespace
