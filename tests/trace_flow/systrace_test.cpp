// The system-trace views: the XTIv2/SDTI and STP decoders over sample
// streams made by the encoders of tests/support from the format tables,
// decoded through the flow cache and read through the views' reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "emu/emubpmap.h"
#include "emu/emucore.h"
#include "tests/support/core_fixture.h"
#include "tests/support/flow_source.h"
#include "tests/support/systrace_stream.h"
#include "trace/flow/flowview.h"
#include "trace/flow/systraceformats.h"
#include "trace/stm.h"

namespace {

using namespace systrace_test;
using systrace::kStpPackets;
using systrace::kXtiHeaders;
using systrace::XtiForm;

constexpr int kXti = 2;
constexpr int kSdti = 3;
constexpr int kStp = 4;

std::uint32_t Mask(int bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }
std::uint64_t CellTime(const FlowCell& c) { return std::uint64_t{c.timeLow} | std::uint64_t{c.timeHigh} << 32; }

// The fields a decoder wrote: its marks, the word and time of every record,
// and the output of a cell at which a message or packet begins.
bool SameCell(const FlowCell& a, const FlowCell& b) {
  if (a.flags != b.flags || a.raw != b.raw || a.runAddress != b.runAddress || a.timeLow != b.timeLow ||
      a.timeHigh != b.timeHigh)
    return false;
  if (!(a.flags & 0x01000080u)) return true;
  return a.runAccess == b.runAccess && a.dataHigh == b.dataHigh && a.width == b.width &&
         a.dataAddress == b.dataAddress && a.dataAccess == b.dataAccess && a.dataValue == b.dataValue;
}

class SystraceTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    stm_ = STM_Settings();
    width_ = STM_AnalyzerState().portWidth;
    clock_ = SYSTRACE_Settings().traceClock;
    little_ = EMU_CoreState().targetLittleEndian;
    SYSTRACE_Settings() = SystraceSettings{};
    EMU_BreakpointMarkMask() = 0;
  }
  void TearDown() override {
    STM_Settings() = stm_;
    STM_AnalyzerState().portWidth = width_;
    SYSTRACE_Settings().traceClock = clock_;
    EMU_CoreState().targetLittleEndian = little_;
    SYSTRACE_Settings() = SystraceSettings{};
    CoreTest::TearDown();
  }

  // The detected decode mode with the port width that the back-end's
  // configuration made effective.
  static void Mode(int mode, int width) {
    SYSTRACE_Settings().decodeMode = -1;
    SYSTRACE_Settings().detectedMode = mode;
    SYSTRACE_Settings().sampleWidth = width;
  }
  // Four records without data, then a time gap at which both decoders
  // synchronise: the stream's messages begin at record 4.
  static SampleStream Synced(int width) {
    SampleStream s(width);
    s.Empty(4);
    s.TimeGap(STM_Settings().syncTime);
    return s;
  }

  // A synchronised stream of random elements (one appended by each call
  // of add) with random records without data, up to size records.
  template <class Add>
  static SampleStream RandomStream(int width, std::mt19937& rng, std::int32_t size, Add add) {
    SampleStream s = Synced(width);
    s.RandomGaps(&rng);
    while (s.Size() < size) {
      if (rng() % 4 == 0) s.Empty(static_cast<int>(rng() % 30));
      add(s);
    }
    return s;
  }

  TraceObject& View(const SampleStream& s) {
    src_.SetSamples(s.samples, s.times);
    TraceObject& v = src_.MakeView(&ANA_SystemTraceViewState, &ANA_ReadSystemTraceView);
    EXPECT_GE(v.stateFn(&v, nullptr), 0);
    return v;
  }
  static TraceRecord Read(TraceObject& v, std::int32_t r, std::uint32_t mask = 0xFF) {
    TraceRecord rec;
    TRACE_ClearRecord(rec);
    EXPECT_EQ(v.readFn(&v, v.First() + r, &rec, mask), 0) << "record " << r;
    return rec;
  }
  // The decoded cell of record r (read through the view first).
  static FlowCell Cell(TraceObject& v, std::int32_t r) {
    Read(v, r);
    std::int32_t n = 0;
    const FlowCell* base = ANA_FlowBlockBase(&v, r, &n);
    if (!base) {
      ADD_FAILURE() << "no block for record " << r;
      return {};
    }
    return base[r & ANA_FlowCacheOf(&v)->blockMask];
  }
  // All cells, read in order.
  static std::vector<FlowCell> Cells(TraceObject& v) {
    std::vector<FlowCell> cells;
    for (std::int32_t r = 0; r < ANA_FlowCacheOf(&v)->recordCount; ++r) cells.push_back(Cell(v, r));
    return cells;
  }
  // One call of the decoder over the whole (single-block) stream from a
  // fresh state at record 0, outside the generator: the state it leaves.
  FlowDecoderState Direct(const SampleStream& s, FlowStateInitFn init, FlowDecodeFn decode, std::int32_t* errors) {
    TraceObject& v = View(s);
    FlowViewCache* c = ANA_FlowCacheOf(&v);
    c->fill = &ANA_CollectRecordByte;
    FlowDecoderState st{};
    init(&v, &st, 0);
    *errors = decode(&v, &st, c->recordCount);
    return st;
  }
  FlowCell DirectCell(std::int32_t r) {
    std::int32_t n = 0;
    const FlowCell* base = ANA_FlowBlockBase(&src_.View(), r, &n);
    return base ? base[r & ANA_FlowCacheOf(&src_.View())->blockMask] : FlowCell{};
  }

  FlowTestSource src_;

 private:
  StmSettings stm_;
  int width_ = 4;
  std::uint32_t clock_ = 0;
  std::int8_t little_ = 1;
};

// ---- Settings ----------------------------------------------------------------------------

// The decode mode resolves AUTO; the sample width is the port size that
// the back-end's configuration made effective, whatever the STM's port
// width says meanwhile.
TEST_F(SystraceTest, SettingsResolveAutoModeWidthAndClock) {
  struct Case {
    int mode, detected, configured, portWidth;
    int wantMode;
  };
  const Case cases[] = {
      {-1, -1, 4, 2, 1},  // AUTO without a detection is RAW
      {-1, kStp, 4, 1, kStp},
      {-1, kXti, 4, 2, kXti},
      {-1, kSdti, 1, 4, kSdti},
      {kStp, kXti, 2, 4, kStp},  // an explicit mode with the user's port size
      {0, -1, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SYSTRACE_Settings().decodeMode = c.mode;
    SYSTRACE_Settings().detectedMode = c.detected;
    SYSTRACE_Settings().sampleWidth = c.configured;
    STM_AnalyzerState().portWidth = c.portWidth;
    EXPECT_EQ(SYSTRACE_DecodeMode(), c.wantMode) << c.mode << "/" << c.detected;
    EXPECT_EQ(SYSTRACE_SampleWidth(), c.configured) << c.mode << "/" << c.detected;
  }
  const std::pair<std::uint32_t, std::int64_t> clocks[] = {{0, 0}, {100000000, 128}, {1000000000, 12}};
  for (const auto& [hz, period] : clocks) {
    SYSTRACE_Settings().traceClock = hz;
    EXPECT_EQ(SYSTRACE_ClockPeriod(), period) << hz;
  }
  EXPECT_EQ(WX_StpTimeDivisor(), 1);
  STM_IdleBitCount() = 3;
  STM_Reset();
  EXPECT_EQ(STM_IdleBitCount(), 40);
}

// ---- XTIv2 and SDTI ----------------------------------------------------------------------

struct XtiExpect {
  std::int32_t record;
  std::uint32_t payload;
  std::uint8_t size;
  std::uint32_t address;
  bool addressSet;
  std::uint64_t time;  // at the message's first record
};

// What the messages mean, from the format tables: the registers and the
// timestamp as the stream sets them, after a synchronisation.
class XtiModel {
 public:
  std::optional<XtiExpect> Add(std::int32_t record, const XtiMessage& m) {
    const std::uint8_t header = XtiHeader(m);
    const XtiForm form = kXtiHeaders[header >> 4].form;
    const std::uint64_t before = time_;
    bool io = false;
    switch (form) {
      case XtiForm::ChannelTime:
      case XtiForm::Channel:
        if (form == XtiForm::ChannelTime) time_ += static_cast<std::uint64_t>(m.timeIncrement);
        if (m.channel >= 0) {
          channel_ = static_cast<std::uint32_t>(m.channel);
          channelSet_ = true;
        }
        break;
      case XtiForm::IoRead:
      case XtiForm::IoWrite:
        io = true;
        if (m.timeIncrement >= 0) time_ += static_cast<std::uint64_t>(m.timeIncrement);
        if (m.ioBytes) {
          io_ = m.io & Mask(m.ioBytes);
          ioSet_ = true;
        }
        break;
      case XtiForm::Control:
        time_ += m.controlIncrement;
        return std::nullopt;
      case XtiForm::Invalid:
        return std::nullopt;
    }
    return XtiExpect{record,
                     m.payload & Mask(m.bytes),
                     static_cast<std::uint8_t>((header >> 4) * 16 + m.bytes),
                     4 * (io ? io_ : channel_),
                     io ? ioSet_ : channelSet_,
                     before};
  }
  void Resynchronised() { channelSet_ = ioSet_ = false; }

 private:
  std::uint64_t time_ = 0;
  std::uint32_t channel_ = 0, io_ = 0;
  bool channelSet_ = false, ioSet_ = false;
};

XtiMessage RandomXti(std::mt19937& rng) {
  static constexpr std::uint8_t kForms[] = {2, 4, 6, 8, 10, 12, 15};
  static constexpr std::uint8_t kControls[] = {8, 9, 10, 11, 13, 14, 15};
  XtiMessage m;
  m.form = kForms[rng() % 7];
  m.bytes = 1 << (rng() % 3);
  m.payload = static_cast<std::uint32_t>(rng()) & Mask(m.bytes);
  const XtiForm form = kXtiHeaders[m.form].form;
  if (form == XtiForm::ChannelTime || form == XtiForm::Channel) {
    m.channel = rng() % 3 ? -1 : static_cast<int>(rng() % 256);
    m.timeIncrement = static_cast<int>(rng() % 64);
  } else if (form == XtiForm::Control) {
    m.control = kControls[rng() % 7];
    const int n = systrace::kXtiControl[m.control];
    m.controlIncrement = n ? rng() & Mask(n) : 0;
  } else {
    m.timeIncrement = rng() % 2 ? -1 : static_cast<int>(rng() % 64);
    m.ioBytes = static_cast<int>(rng() % 4);
    m.io = static_cast<std::uint32_t>(rng()) & Mask(m.ioBytes);
  }
  return m;
}

// Checks each expectation at its record and that no other record carries
// any of the quiet marks.
template <class Expect, class Check>
void ExpectCells(const std::vector<FlowCell>& cells, const std::vector<Expect>& want, const std::string& what,
                 std::uint32_t quiet, Check check) {
  std::vector<bool> at(cells.size(), false);
  for (const Expect& e : want) {
    ASSERT_LT(static_cast<std::size_t>(e.record), cells.size()) << what;
    at[static_cast<std::size_t>(e.record)] = true;
    SCOPED_TRACE(what + ", record " + std::to_string(e.record));
    check(cells[static_cast<std::size_t>(e.record)], e);
  }
  for (std::size_t r = 0; r < cells.size(); ++r) {
    if (!at[r]) {
      EXPECT_EQ(cells[r].flags & quiet, 0u) << what << ", record " << r;
    }
  }
}

void ExpectXti(const std::vector<FlowCell>& cells, const std::vector<XtiExpect>& want, const std::string& what) {
  ExpectCells(cells, want, what, 0x23000000u, [](const FlowCell& c, const XtiExpect& e) {
    EXPECT_EQ(c.dataValue, e.payload);
    EXPECT_EQ(c.width, e.size);
    EXPECT_EQ(c.dataAddress, e.address);
    EXPECT_EQ(c.dataAccess, systrace::kXtiAccessWord);
    EXPECT_EQ(c.flags & 0x23000000u, e.addressSet ? 0x03000000u : 0x01000000u);
    EXPECT_EQ(CellTime(c), e.time);
  });
}

TEST_F(SystraceTest, XtiRandomMessagesDecodeAsEncodedAtEveryWidth) {
  for (const int width : {4, 2, 1}) {
    for (const int mode : {kXti, kSdti}) {
      if (mode == kSdti && width != 4) continue;  // a detected SDTI is 4 bits wide
      Mode(mode, width);
      std::mt19937 rng(static_cast<unsigned>(width * 7 + mode));
      XtiModel model;
      std::vector<XtiExpect> want;
      const SampleStream s = RandomStream(width, rng, 6000, [&](SampleStream& t) {
        const XtiMessage m = RandomXti(rng);
        const std::int32_t at = EncodeXti(t, m);
        if (auto e = model.Add(at, m)) want.push_back(*e);
      });
      TraceObject& v = View(s);
      ExpectXti(Cells(v), want, "width " + std::to_string(width) + " mode " + std::to_string(mode));
      EXPECT_EQ(ANA_FlowCacheOf(&v)->errors, 0u);
    }
  }
}

TEST_F(SystraceTest, XtiRandomAccessGivesTheCellsOfOneSequentialDecode) {
  Mode(kXti, 2);
  std::mt19937 rng(5);
  const SampleStream s = RandomStream(2, rng, 9000, [&](SampleStream& t) { EncodeXti(t, RandomXti(rng)); });
  const std::vector<FlowCell> sequential = Cells(View(s));
  TraceObject& v = View(s);
  std::vector<std::int32_t> order;
  for (std::int32_t r = 0; r < s.Size(); r += 37) order.push_back(r);
  std::shuffle(order.begin(), order.end(), rng);
  for (const std::int32_t r : order)
    EXPECT_TRUE(SameCell(Cell(v, r), sequential[static_cast<std::size_t>(r)])) << "record " << r;
}

// Single messages at width 4 after the synchronisation (record 4).
TEST_F(SystraceTest, XtiMessageForms) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> samples;
    std::int32_t at;  // cell with the payload (relative to the first sample)
    std::uint32_t payload;
    std::uint8_t size;
    std::uint32_t flags;
    std::uint32_t address;
    std::vector<std::pair<std::int32_t, std::uint64_t>> times;  // (record, timestamp)
  };
  const Case cases[] = {
      {"channel form without channel", {4, 1, 5, 0xA}, 0, 0x5A, 0x41, 0x01000000, 0, {{0, 0}, {3, 0}}},
      {"channel and timestamp", {2, 4, 3, 1, 7, 9, 9}, 0, 0x99, 0x21, 0x03000000, 0x5C, {{0, 0}, {2, 0}, {3, 3}}},
      {"timestamp high bits", {2, 7, 3, 1, 7, 9, 9}, 0, 0x99, 0x21, 0x03000000, 0x5C, {{3, 0x33}}},
      {"two-byte payload", {4, 0xC, 0, 2, 1, 2, 3, 4}, 0, 0x1234, 0x42, 0x03000000, 8, {}},
      {"four-byte payload", {5, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0x12345678, 0x54, 0x01000000, 0, {}},
      {"second channel form", {0xC, 4, 0, 9, 0xE, 0xE}, 0, 0xEE, 0xC1, 0x03000000, 0x24, {}},
      {"I/O write, timestamp, two address bytes",
       {0xA, 4, 1, 5, 0x1, 0x2, 0x3, 0x4, 7, 7}, 0, 0x77, 0xA1, 0x03000000, 4 * 0x1234, {{3, 0}, {4, 0x15}}},
      {"I/O read without timestamp or address", {8, 0, 4, 6, 6}, 0, 0x66, 0x81, 0x01000000, 0, {}},
      {"control alone, then a message", {0xF, 0x8, 4, 1, 5, 0xA}, 2, 0x5A, 0x41, 0x01000000, 0, {}},
      {"control increment of two bytes", {0xF, 0xE, 0, 1, 0, 2, 4, 1, 5, 0xA}, 6, 0x5A, 0x41, 0x01000000, 0,
       {{6, 0x102}}},
      {"empty record between messages", {0xF, 0xD, 0, 9, 16, 4, 1, 5, 0xA}, 5, 0x5A, 0x41, 0x01000000, 0,
       {{4, 9}, {5, 9}}},
  };
  Mode(kXti, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStream s = Synced(4);
    s.Raw(c.samples);
    TraceObject& v = View(s);
    const FlowCell cell = Cell(v, 4 + c.at);
    EXPECT_EQ(cell.dataValue, c.payload);
    EXPECT_EQ(cell.width, c.size);
    EXPECT_EQ(cell.flags, c.flags);
    EXPECT_EQ(cell.dataAddress, c.address);
    for (std::int32_t r = 0; r < static_cast<std::int32_t>(c.samples.size()); ++r)
      if (r != c.at) {
        EXPECT_EQ(Cell(v, 4 + r).flags, 0u) << "record " << r;
      }
    for (const auto& [r, t] : c.times) EXPECT_EQ(CellTime(Cell(v, 4 + r)), t) << "record " << r;
    EXPECT_EQ(ANA_FlowCacheOf(&v)->errors, 0u);
  }
}

TEST_F(SystraceTest, XtiUnsetRegistersLeaveTheirContextUnresolved) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> samples;
    std::uint32_t unresolved;
  };
  const Case cases[] = {
      {"channel unset", {4, 1, 5, 0xA}, 0xF0},
      {"I/O address unset", {8, 0, 4, 6, 6}, 0xF00},
      {"both", {4, 1, 5, 0xA, 8, 0, 4, 6, 6}, 0xFF0},
      {"channel given", {4, 5, 0, 1, 5, 0xA}, 0},
      {"control only", {0xF, 0x8}, 0},
  };
  Mode(kXti, 4);
  for (const Case& c : cases) {
    SampleStream s = Synced(4);
    s.Raw(c.samples);
    std::int32_t errors = -1;
    const FlowDecoderState st = Direct(s, &ANA_InitXtiState, &ANA_DecodeXtiStream, &errors);
    EXPECT_EQ(errors, 0) << c.name;
    EXPECT_EQ(st.word[1], c.unresolved) << c.name;
    EXPECT_EQ(st.word[0] & 1u, 1u) << c.name;
    EXPECT_EQ(st.word[2], static_cast<std::uint32_t>(s.Size())) << c.name;
  }
}

TEST_F(SystraceTest, XtiBrokenMessagesMarkTheCellAndResynchroniseAtTheNextGap) {
  struct Case {
    const char* name;
    int width;
    std::vector<std::uint8_t> bad;  // the broken message's samples
    std::int32_t errorAt;           // relative to its first sample
  };
  std::vector<std::uint8_t> bound4 = {4, 1};
  bound4.insert(bound4.end(), 22, kEmpty);
  std::vector<std::uint8_t> bound2 = {1, 0, 0, 1, 1};  // 0x41: "01 00 00 01", then 20 empties in a nibble
  bound2.insert(bound2.end(), 20, kEmpty);
  bound2.push_back(1);
  const Case cases[] = {
      {"form 0", 4, {0, 5}, 1},
      {"form 1", 4, {1, 0}, 1},
      {"form 14", 4, {0xE, 3}, 1},
      {"payload size code 3", 4, {5, 8}, 1},
      {"control 0", 4, {0xF, 0}, 1},
      {"control 12", 4, {0xF, 0xC}, 1},
      {"twenty-two records without data in a nibble", 4, bound4, 23},
      {"nibble beyond 21 records at width 2", 2, bound2, 4 + 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mode(kXti, c.width);
    SampleStream s = Synced(c.width);
    XtiModel model;
    std::vector<XtiExpect> want;
    XtiMessage a;
    a.channel = 3;
    a.payload = 0x11;
    want.push_back(*model.Add(EncodeXti(s, a), a));
    const std::int32_t bad = s.Size();
    s.Raw(c.bad);
    // Messages before the next gap are not decoded.
    XtiMessage lost;
    lost.payload = 0x22;
    EncodeXti(s, lost);
    s.Align(4);
    s.TimeGap(STM_Settings().syncTime);
    model.Resynchronised();
    XtiMessage b;  // the channel is unset after the resynchronisation
    b.payload = 0x33;
    want.push_back(*model.Add(EncodeXti(s, b), b));
    XtiMessage d;
    d.channel = 7;
    d.payload = 0x44;
    want.push_back(*model.Add(EncodeXti(s, d), d));
    TraceObject& v = View(s);
    std::vector<FlowCell> cells = Cells(v);
    EXPECT_EQ(cells[static_cast<std::size_t>(bad + c.errorAt)].flags & kCellError, kCellError);
    EXPECT_EQ(ANA_FlowCacheOf(&v)->errors, 1u);
    cells[static_cast<std::size_t>(bad + c.errorAt)].flags &= ~kCellError;
    ExpectXti(cells, want, c.name);
  }
}

TEST_F(SystraceTest, XtiBrokenMessageLeavesTheDecoderUnsynchronised) {
  Mode(kXti, 4);
  SampleStream s = Synced(4);
  s.Raw({4, 5, 0, 1, 5, 0xA, 0xE, 0, 4, 1, 5, 0xA});
  std::int32_t errors = -1;
  const FlowDecoderState st = Direct(s, &ANA_InitXtiState, &ANA_DecodeXtiStream, &errors);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(st.word[0], 0x222u);  // channel and I/O address unset, not synchronised
  EXPECT_EQ(st.word[7], 1u);      // the channel register keeps its value
  EXPECT_EQ(DirectCell(4 + 7).flags, kCellError);
  EXPECT_EQ(DirectCell(4 + 8).flags, 0u);
}

TEST_F(SystraceTest, XtiTwentyOneEmptyRecordsInsideAMessageAreSkipped) {
  Mode(kXti, 4);
  SampleStream s = Synced(4);
  s.Raw({4, 1});
  s.Empty(21);
  s.Raw({5, 0xA});
  TraceObject& v = View(s);
  const FlowCell c = Cell(v, 4);
  EXPECT_EQ(c.dataValue, 0x5Au);
  EXPECT_EQ(c.flags, 0x01000000u);
  EXPECT_EQ(ANA_FlowCacheOf(&v)->errors, 0u);
}

TEST_F(SystraceTest, XtiWithoutASyncGapNothingIsDecoded) {
  Mode(kXti, 4);
  SampleStream s(4);
  for (int i = 0; i < 50; ++i) s.Raw({4, 1, 5, 0xA});
  std::int32_t errors = -1;
  const FlowDecoderState st = Direct(s, &ANA_InitXtiState, &ANA_DecodeXtiStream, &errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(st.word[0] & 1u, 0u);
  for (std::int32_t r = 0; r < s.Size(); ++r) EXPECT_EQ(DirectCell(r).flags, 0u) << r;
  TraceObject& v = View(s);
  const TraceRecord rec = Read(v, 0);
  EXPECT_EQ(rec.flags, 0x40008u);  // the source's record
}

// A synchronisation gap at the first record of a block is found whichever
// block is decoded first.
TEST_F(SystraceTest, SyncGapAtABlockBoundaryIsFound) {
  for (const int mode : {kXti, kStp}) {
    for (const bool backwards : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (backwards ? " backwards" : " forwards"));
      Mode(mode, 4);
      SampleStream s(4);
      s.Empty(512);
      s.TimeGap(STM_Settings().syncTime);
      const std::int32_t at = mode == kXti ? EncodeXti(s, XtiMessage{}) : EncodeStp(s, {4, 0x5A, 0});
      s.Empty(600);
      TraceObject& v = View(s);
      if (backwards) Read(v, 1100);
      const FlowCell c = Cell(v, at);
      EXPECT_EQ(at, 512);
      EXPECT_EQ(c.flags & 0x01000080u, mode == kXti ? 0x01000000u : 0x80u);
    }
  }
}

// The records of a message that crossed into the next block get their
// stamps again when that block's cells were filled anew before it is
// decoded: times before and after the message's timestamp field, and the
// error mark of a message that broke there.
TEST_F(SystraceTest, XtiRecordsBeyondTheBlockAreStampedAgain) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> samples;  // from record 510
    std::vector<std::pair<std::int32_t, std::uint64_t>> times;
    std::int32_t errorAt;
  };
  const Case cases[] = {
      {"timestamp field beyond the limit", {2, 4, 5, 1, 7, 9, 9}, {{512, 0}, {513, 5}, {516, 5}}, -1},
      {"timestamp field before it", {2, 4, 5, 1, 7, 9, 9}, {}, -1},
      {"control increment", {0xF, 0xD, 0, 9}, {{512, 0}, {513, 0}}, -1},
      {"broken beyond the limit", {4, 1, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                   16, 16, 16},
       {{512, 0}}, 510 + 23},
  };
  Mode(kXti, 4);
  SYSTRACE_Settings().sampleWidth = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStream s = Synced(4);
    s.Empty(510 - s.Size() - (c.times.empty() ? 2 : 0));
    s.Raw(c.samples);
    s.Empty(600);
    TraceObject& v = View(s);
    FlowViewCache* cache = ANA_FlowCacheOf(&v);
    cache->fill = &ANA_CollectRecordByte;
    FlowDecoderState st{};
    ANA_InitXtiState(&v, &st, 0);
    ANA_DecodeXtiStream(&v, &st, 512);
    std::int32_t n = 0;
    FlowCell* next = ANA_FlowBlockBase(&v, 512, &n);
    ASSERT_NE(next, nullptr);
    const std::int32_t crossed = static_cast<std::int32_t>(st.word[2]) - 512;  // records it consumed there
    const std::vector<FlowCell> stamped(next, next + 32);
    for (int i = 0; i < n; ++i) next[i] = FlowCell{0, next[i].raw};  // filled again
    ANA_DecodeXtiStream(&v, &st, 1024);
    for (int i = 0; i < crossed; ++i) EXPECT_TRUE(SameCell(next[i], stamped[static_cast<std::size_t>(i)])) << 512 + i;
    for (const auto& [r, t] : c.times) EXPECT_EQ(CellTime(next[r - 512]), t) << r;
    if (c.errorAt >= 0) {
      EXPECT_EQ(next[c.errorAt - 512].flags, kCellError);
    }
  }
}

TEST_F(SystraceTest, XtiMessageCrossingTheEndOfTheRecordsStaysUndecoded) {
  Mode(kXti, 4);
  SampleStream s = Synced(4);
  s.Raw({4, 5, 0, 3, 0xA});  // the payload's second nibble is missing
  std::int32_t errors = -1;
  const FlowDecoderState st = Direct(s, &ANA_InitXtiState, &ANA_DecodeXtiStream, &errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(st.word[2], 4u);          // resumes at the message
  EXPECT_EQ(st.word[0] & 0x10u, 0u);  // its channel was not taken
  EXPECT_EQ(DirectCell(4).flags, 0u);
}

TEST_F(SystraceTest, XtiReaderFillsPayloadLanesAddressAndKind) {
  struct Case {
    const char* name;
    bool little;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> lanes;
    std::uint32_t flags;
    std::uint32_t address;
  };
  const Case cases[] = {
      {"little-endian, two bytes", true, {4, 0xC, 0, 2, 1, 2, 3, 4}, {0x34, 0x12, 0, 0}, 0x1441, 8},
      {"big-endian, two bytes", false, {4, 0xC, 0, 2, 1, 2, 3, 4}, {0x12, 0x34, 0, 0}, 0x1441, 8},
      {"big-endian, four bytes", false, {5, 4, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}, {0x12, 0x34, 0x56, 0x78}, 0x1541, 4},
      {"little-endian, one byte, no channel", true, {4, 1, 5, 0xA}, {0x5A, 0, 0, 0}, 0x41441, 0},
      {"I/O read", true, {8, 2, 4, 1, 2, 0xB, 0xB}, {0xBB, 0, 0, 0}, 0x1841, 4 * 0x12},
  };
  Mode(kXti, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMU_CoreState().targetLittleEndian = c.little ? 1 : 0;
    SampleStream s = Synced(4);
    s.Raw(c.samples);
    TraceObject& v = View(s);
    const TraceRecord r = Read(v, 4);
    const int count = static_cast<int>(c.lanes.size() - static_cast<std::size_t>(std::count(c.lanes.begin() + 1, c.lanes.end(), 0)));
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.width, count);
    EXPECT_EQ(r.laneMask, (1u << count) - 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.data[i], c.lanes[static_cast<std::size_t>(i)]) << "lane " << i;
    if (c.flags & 0x40000) continue;
    EXPECT_EQ(r.flowByte, 0x03);
    EXPECT_EQ(r.logicalAddress.offset, c.address);
    EXPECT_EQ(r.logicalAddress.access, systrace::kXtiAccessWord);
    EXPECT_EQ(r.addressValue.offset, c.address);
  }
}

TEST_F(SystraceTest, ReaderMarksErrorsAndPassesOtherModesThrough) {
  Mode(kXti, 4);
  SampleStream s = Synced(4);
  s.Raw({0, 5});
  TraceObject& v = View(s);
  EXPECT_EQ(Read(v, 5).flags, 0x40008u | 0x200000u);
  EXPECT_EQ(Read(v, 5).flowByte, 0x20);
  // The decoding modes only.
  for (const int mode : {0, 1, 5, 6, 7}) {
    Mode(mode, 4);
    SampleStream p = Synced(4);
    p.Raw({4, 1, 5, 0xA});
    TraceObject& pv = View(p);
    const TraceRecord r = Read(pv, 4);
    EXPECT_EQ(r.flags, 0x40008u) << mode;
    EXPECT_EQ(r.width, 0) << mode;
    EXPECT_EQ(r.pad112[1], 4) << mode;
  }
}

TEST_F(SystraceTest, XtiReadWithoutAddressMaskDoesNotDecode) {
  Mode(kXti, 4);
  SampleStream s = Synced(4);
  s.Raw({4, 1, 5, 0xA});
  TraceObject& v = View(s);
  EXPECT_EQ(Read(v, 4, kTraceReadTime).flags, 0x40008u);
  EXPECT_EQ(ANA_FlowCacheOf(&v)->blocksDecoded, 0u);
  EXPECT_EQ(Read(v, 4).width, 1);
  // Once decoded, every read shows the message.
  EXPECT_EQ(Read(v, 4, kTraceReadTime).width, 1);
  EXPECT_EQ(Read(v, s.Size(), kTraceReadTime).flags, 0u);  // beyond the records: the source's answer
}

TEST_F(SystraceTest, ReaderClearsBreakpointMarkBitsOfTheCycleByte) {
  Mode(kXti, 4);
  EMU_BreakpointMarkMask() = 0xE2;
  SampleStream s = Synced(4);
  s.Raw({4, 5, 0, 1, 5, 0xA});
  TraceObject& v = View(s);
  // The source's cycle byte 1 loses bit 0 (0x2 >> 1); no breakpoint is set.
  EXPECT_EQ(Read(v, 4).control[0], 0);
  // A breakpoint on the message's address (channel 1: address 4) shows its
  // type bits shifted right by one; one beyond it does not.
  BreakpointTable& map = EMU_BreakpointMap();
  const BreakpointTable saved = map;
  BreakpointEntry e;
  e.start = AddressValue{5, systrace::kXtiAccessWord};
  e.end = AddressValue{7, systrace::kXtiAccessWord};
  e.types = 0x40;
  e.state = 1;
  map.entries.assign(1, e);
  map.sorted.assign(1, 0);
  EXPECT_EQ(Read(v, 4).control[0], 0);  // a one-byte message at 4
  map.entries[0].start.offset = 4;
  EXPECT_EQ(Read(v, 4).control[0], 0x20);
  map = saved;
  EMU_BreakpointMarkMask() = 0;
  EXPECT_EQ(Read(v, 4).control[0], 1);
}

// ---- STP ---------------------------------------------------------------------------------

struct StpExpect {
  std::int32_t record;
  std::uint32_t marks;
  std::uint32_t value, high;
  std::uint8_t size;
  std::uint32_t word2, word3;
  bool error;
};

// What the packets mean, from the packet table.
class StpModel {
 public:
  StpExpect Add(std::int32_t record, const StpPacketSpec& p) {
    const systrace::StpPacket& t = kStpPackets[p.opcode];
    const bool set = master_;
    const auto low = static_cast<std::uint32_t>(p.value);
    if (p.opcode == systrace::kStpMaster) {
      word_ = (low & 0xFF) << 8;
      master_ = true;
    } else if (p.opcode == systrace::kStpChannel && set) {
      word_ = (word_ & ~0xFFu) | (low & 0xFF);
    }
    const bool written = p.opcode == systrace::kStpMaster || set || p.opcode == systrace::kStpChannel;
    const bool wide = t.fields[0] == systrace::StpField::DataHigh;
    const int lowNibbles = wide ? 8 : t.nibbles[0];
    return StpExpect{record,
                     set ? t.marksMaster : t.marksNoMaster,
                     lowNibbles >= 8 ? low : low & ((1u << (4 * lowNibbles)) - 1),
                     wide ? static_cast<std::uint32_t>(p.value >> 32) : 0,
                     t.sizeByte,
                     p.opcode == systrace::kStpMaster ? 0xFFFFFFFFu : word_,
                     written ? systrace::kStpAccessWord : 0,
                     false};
  }
  StpExpect Broken(std::int32_t record) {
    master_ = false;
    return StpExpect{record, 0, 0, 0, 0, word_, 0, true};
  }

 private:
  bool master_ = false;
  std::uint32_t word_ = 0xFFFFFFFFu;
};

StpPacketSpec RandomStp(std::mt19937& rng) {
  StpPacketSpec p;
  p.opcode = static_cast<std::uint8_t>(rng() % 12);
  p.value = (std::uint64_t{rng()} << 32 | rng()) & (p.opcode == 7 || p.opcode == 11 ? ~0ull : 0xFFFFFFFFull);
  p.count = static_cast<std::uint32_t>(rng() % 256);
  return p;
}

void ExpectStp(const std::vector<FlowCell>& cells, const std::vector<StpExpect>& want, const std::string& what) {
  ExpectCells(cells, want, what, 0xFFFFFFFFu, [](const FlowCell& c, const StpExpect& e) {
    if (e.error) {
      EXPECT_EQ(c.flags, kCellError);
      return;
    }
    EXPECT_EQ(c.flags, e.marks);
    EXPECT_EQ(c.dataValue, e.value);
    EXPECT_EQ(c.dataHigh, e.high);
    EXPECT_EQ(c.width, e.size);
    EXPECT_EQ(c.runAddress, e.word2);
    EXPECT_EQ(c.runAccess, e.word3);
  });
}

TEST_F(SystraceTest, StpRandomPacketsDecodeAsEncodedAtEveryWidth) {
  for (const int width : {4, 2, 1}) {
    Mode(kStp, width);
    std::mt19937 rng(static_cast<unsigned>(width) + 100);
    StpModel model;
    std::vector<StpExpect> want;
    const SampleStream s = RandomStream(width, rng, 6000, [&](SampleStream& t) {
      if (rng() % 40 == 0) {
        t.Nibble(12 + rng() % 4);  // an invalid opcode
        want.push_back(model.Broken(t.Size() - 1));
        return;
      }
      const StpPacketSpec p = RandomStp(rng);
      want.push_back(model.Add(EncodeStp(t, p), p));
    });
    TraceObject& v = View(s);
    const std::size_t broken = static_cast<std::size_t>(std::count_if(want.begin(), want.end(), [](const StpExpect& e) { return e.error; }));
    ExpectStp(Cells(v), want, "width " + std::to_string(width));
    EXPECT_EQ(ANA_FlowCacheOf(&v)->errors, broken);
  }
}

// A block read first, without a saved state before it, synchronises on its
// own (trial parses; a master packet resolves the context): after its first
// packet with a known master it holds the cells of one sequential
// decode; the records before were only read by the trial parses or carry
// no master yet.
TEST_F(SystraceTest, StpRandomAccessGivesTheCellsOfOneSequentialDecode) {
  Mode(kStp, 4);
  for (const unsigned seed : {3u, 9u, 11u}) {
    std::mt19937 rng(seed);
    const SampleStream s = RandomStream(4, rng, 9000, [&](SampleStream& t) { EncodeStp(t, RandomStp(rng)); });
    const std::vector<FlowCell> sequential = Cells(View(s));
    TraceObject& v = View(s);
    const std::int32_t mask = 511;
    std::vector<std::int32_t> order;
    for (std::int32_t r = 0; r < s.Size(); r += 37) order.push_back(r);
    std::shuffle(order.begin(), order.end(), rng);
    int same = 0;
    for (const std::int32_t r : order) {
      const FlowCell a = Cell(v, r);
      if (SameCell(a, sequential[static_cast<std::size_t>(r)])) {
        ++same;
        continue;
      }
      std::int32_t n = 0;
      const FlowCell* base = ANA_FlowBlockBase(&v, r, &n);
      ASSERT_NE(base, nullptr);
      // Up to the end of the first packet with a known master: undecoded
      // records, or records that carry the master and channel word of no
      // master yet.
      std::int32_t known = 0;
      while (known < n && !(base[known].flags & 0x600)) ++known;
      std::int32_t next = known + 1;
      while (next < n && !(base[next].flags & 0x80)) ++next;
      EXPECT_LT(r & mask, next) << "seed " << seed << ", record " << r;
      EXPECT_TRUE(a.flags == 0 || a.flags == sequential[static_cast<std::size_t>(r)].flags)
          << "seed " << seed << ", record " << r;
    }
    EXPECT_GT(same, static_cast<int>(order.size() * 3 / 4)) << "seed " << seed;
  }
}

// Blocks whose cells were evicted are decoded again from the state saved
// at the end of the block before: exactly the cells of the first decode.
TEST_F(SystraceTest, EvictedBlocksDecodeAgainFromTheSavedStates) {
  for (const int mode : {kXti, kStp}) {
    SCOPED_TRACE(mode);
    Mode(mode, 4);
    std::mt19937 rng(static_cast<unsigned>(mode));
    const SampleStream s = RandomStream(4, rng, 262 * 512, [&](SampleStream& t) {
      if (mode == kXti) EncodeXti(t, RandomXti(rng));
      else EncodeStp(t, RandomStp(rng));
    });
    TraceObject& v = View(s);
    // One read per block decodes them in order; the cells of the first
    // blocks are kept before they are evicted.
    std::vector<FlowCell> first;
    for (std::int32_t b = 0; b < s.Size(); b += 512) {
      Read(v, b);
      if (b >= 8 * 512) continue;
      std::int32_t count = 0;
      const FlowCell* base = ANA_FlowBlockBase(&v, b, &count);
      ASSERT_NE(base, nullptr);
      first.insert(first.end(), base, base + count);
    }
    std::int32_t n = 0;
    ASSERT_EQ(ANA_FlowBlockBase(&v, 3 * 512, &n), nullptr);  // evicted
    // Every cell, those of elements that began in the block before
    // included; one block decoded each (with the overlap into the next).
    for (const std::int32_t b : {5, 2, 7, 1}) {
      const std::uint64_t before = ANA_FlowCacheOf(&v)->blocksDecoded;
      for (std::int32_t r = b * 512; r < (b + 1) * 512; ++r)
        EXPECT_TRUE(SameCell(Cell(v, r), first[static_cast<std::size_t>(r)])) << "record " << r;
      EXPECT_LE(ANA_FlowCacheOf(&v)->blocksDecoded - before, 2u) << "block " << b;
    }
  }
}

TEST_F(SystraceTest, StpPacketCells) {
  struct Want {
    std::int32_t at;
    std::uint32_t marks, value, word2;
    std::uint8_t size;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> samples;
    std::vector<Want> cells;
    std::uint32_t errors;
  };
  const Case cases[] = {
      {"master, channel, data",
       {1, 2, 3, 3, 0, 5, 4, 7, 7},
       {{0, 0x283, 0x23, 0xFFFFFFFF, 0x11}, {3, 0x483, 0x05, 0x2305, 0x31}, {6, 0x02000483, 0x77, 0x2305, 0x41}},
       0},
      {"16-bit data", {5, 1, 2, 3, 4}, {{0, 0x02000085, 0x1234, 0xFFFFFFFF, 0x52}}, 0},
      {"data before a master", {4, 7, 7}, {{0, 0x02000083, 0x77, 0xFFFFFFFF, 0x41}}, 0},
      {"channel without master keeps the word", {3, 0, 5}, {{0, 0x83, 0x05, 0xFFFFFFFF, 0x31}}, 0},
      {"overflow", {1, 0, 1, 2, 4, 2}, {{3, 0x40000483, 0x42, 0x100, 0x21}}, 0},
      {"null", {0, 4, 1, 1}, {{0, 0x81, 0, 0xFFFFFFFF, 0x00}, {1, 0x02000083, 0x11, 0xFFFFFFFF, 0x41}}, 0},
      {"opcode 14 forgets the master",
       {1, 2, 3, 14, 4, 7, 7},
       {{3, kCellError, 0, 0x2300, 0}, {4, 0x02000083, 0x77, 0x2300, 0x41}},
       1},
  };
  Mode(kStp, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStream s = Synced(4);
    s.Raw(c.samples);
    TraceObject& v = View(s);
    for (const Want& w : c.cells) {
      const FlowCell cell = Cell(v, 4 + w.at);
      EXPECT_EQ(cell.flags, w.marks) << w.at;
      EXPECT_EQ(cell.dataValue, w.value) << w.at;
      EXPECT_EQ(cell.runAddress, w.word2) << w.at;
      EXPECT_EQ(cell.width, w.size) << w.at;
    }
    EXPECT_EQ(ANA_FlowCacheOf(&v)->errors, c.errors);
  }
}

TEST_F(SystraceTest, StpPacketsWithoutMasterLeaveTheContextUnresolved) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> samples;
    std::uint32_t unresolved;
    std::uint32_t master;  // bits 0-3 of the mode word at the end
  };
  const Case cases[] = {
      {"data", {4, 7, 7}, 0xF, 0},
      {"channel", {3, 0, 1}, 0xF, 0},
      {"null", {0}, 0, 0},
      {"master first", {1, 0, 1, 4, 7, 7}, 0, 1},
      {"broken after master", {1, 0, 1, 0xD}, 0, 0},
  };
  Mode(kStp, 4);
  for (const Case& c : cases) {
    SampleStream s = Synced(4);
    s.Raw(c.samples);
    std::int32_t errors = -1;
    const FlowDecoderState st = Direct(s, &ANA_InitStpState, &ANA_DecodeStpStream, &errors);
    EXPECT_EQ(st.word[1], c.unresolved) << c.name;
    EXPECT_EQ(st.word[0] & 0xFu, c.master) << c.name;
    EXPECT_EQ(st.word[0] & 0x10000000u, 0x10000000u) << c.name;
  }
}

TEST_F(SystraceTest, StpSynchronisesAfterMoreThanTheIdleBitsOfZeros) {
  struct Case {
    int width;
    int zeros;   // zero samples before a data packet (whole nibbles from the synchronisation on)
    int syncAt;  // -1: not synchronised by the zero bits
  };
  const Case cases[] = {{4, 11, 10}, {4, 10, -1}, {2, 22, 20}, {1, 44, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "/" + std::to_string(c.zeros));
    Mode(kStp, c.width);
    SampleStream s(c.width);
    for (int i = 0; i < c.zeros; ++i) s.Raw({0});
    const std::int32_t d8 = EncodeStp(s, {4, 0x5A, 0});
    std::int32_t errors = -1;
    const FlowDecoderState st = Direct(s, &ANA_InitStpState, &ANA_DecodeStpStream, &errors);
    if (c.syncAt < 0) {
      EXPECT_EQ(st.word[0] & 0x10000000u, 0u);
      EXPECT_EQ(DirectCell(d8).flags, 0u);
      continue;
    }
    // A null packet at the record where the count passed, the data after it.
    EXPECT_EQ(DirectCell(c.syncAt).flags, 0x81u);
    EXPECT_EQ(DirectCell(c.syncAt - 1).flags, 0u);
    EXPECT_EQ(DirectCell(d8).flags, 0x02000083u);
    EXPECT_EQ(DirectCell(d8).dataValue, 0x5Au);
  }
}

TEST_F(SystraceTest, StpTrialParsesFindThePacketBoundaries) {
  Mode(kStp, 4);
  std::mt19937 rng(3);
  SampleStream s(4);
  StpModel model;
  std::vector<StpExpect> want;
  // Packets from record 0 on, without time gaps or runs of zeros.
  while (s.Size() < 500) {
    StpPacketSpec p = RandomStp(rng);
    p.opcode = static_cast<std::uint8_t>(1 + rng() % 11);
    p.value |= 0x11111111;
    want.push_back(model.Add(EncodeStp(s, p), p));
  }
  std::int32_t errors = -1;
  const FlowDecoderState st = Direct(s, &ANA_InitStpState, &ANA_DecodeStpStream, &errors);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(st.word[0] & 0x10000000u, 0x10000000u);
  // From the synchronisation on every packet is found where it begins.
  std::int32_t decoded = 0;
  for (const StpExpect& e : want) {
    const FlowCell c = DirectCell(e.record);
    if (e.record < 200) continue;
    EXPECT_EQ(c.flags & 0x7Fu, e.marks & 0x7Fu) << e.record;
    EXPECT_EQ(c.dataValue, e.value) << e.record;
    ++decoded;
  }
  EXPECT_GT(decoded, 10);
}

TEST_F(SystraceTest, StpTimestampCountsGiveLatencies) {
  constexpr std::int64_t kPeriod = 128;  // 100 MHz
  struct Case {
    const char* name;
    int width;
    bool timestamps;
    std::uint32_t clock;
    std::int64_t gapInPacket;  // periods between the count packet's 2nd and 3rd nibble (0: one)
    std::uint64_t last;        // timestamp of the count packet's last record
    std::uint64_t first;       // and of its first
  };
  const Case cases[] = {
      {"latency of two packets", 4, true, 100000000, 0, 8, 8},
      {"in samples at width 2", 2, true, 100000000, 0, 16, 16},
      {"a gap of two clocks takes one", 4, true, 100000000, 2, 8, 7},
      {"a gap of three clocks takes two", 4, true, 100000000, 3, 8, 6},
      {"at width 2", 2, true, 100000000, 3, 16, 14},
      {"switch off", 4, false, 100000000, 0, 0, 0},
      {"no trace clock", 4, true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mode(kStp, c.width);
    const std::int32_t per = c.width == 4 ? 1 : 2;
    STM_Settings().timestamps = c.timestamps;
    SYSTRACE_Settings().traceClock = c.clock;
    SampleStream s(c.width, kPeriod);
    s.Empty(4);
    s.TimeGap(STM_Settings().syncTime);
    EncodeStp(s, {1, 0x10, 0});  // master, 3 nibbles
    EncodeStp(s, {4, 0x55, 0});  // d8, 3 nibbles
    const std::int32_t ts = s.Size();
    s.Nibble(8);                 // d8ts 0x66, count 2
    s.Nibble(6);
    if (c.gapInPacket) s.TimeGap(c.gapInPacket * kPeriod);
    s.Value(0x602, 3);
    s.Empty(1);
    EncodeStp(s, {0, 0, 0});     // null
    s.Empty(1);
    TraceObject& v = View(s);
    const std::int32_t last = ts + 5 * per - 1;
    EXPECT_EQ(Cell(v, ts).flags, 0x02000585u);
    EXPECT_EQ(CellTime(Cell(v, last)), c.last);
    EXPECT_EQ(CellTime(Cell(v, ts)), c.first);
    EXPECT_EQ(CellTime(Cell(v, last + 1)), c.last);  // the records after the packet
    EXPECT_EQ(CellTime(Cell(v, s.Size() - 1)), 0u);  // after the null packet
  }
}

// A timestamp-count packet across a block boundary counts and spreads like
// one inside a block.
TEST_F(SystraceTest, StpTimestampCountAcrossABlockBoundary) {
  Mode(kStp, 4);
  STM_Settings().timestamps = true;
  SYSTRACE_Settings().traceClock = 100000000;
  SampleStream s(4, 128);
  s.Empty(4);
  s.TimeGap(STM_Settings().syncTime);
  EncodeStp(s, {1, 0x10, 0});  // master
  s.Empty(503 - s.Size());
  EncodeStp(s, {5, 0x1234, 0});  // d16 at 503 (5 records)
  s.Empty(2);
  const std::int32_t ts = EncodeStp(s, {8, 0x66, 2});  // d8ts at 510..514
  s.Empty(100);
  TraceObject& v = View(s);
  EXPECT_EQ(ts, 510);
  for (const std::int32_t r : {510, 512, 514, 515}) EXPECT_EQ(CellTime(Cell(v, r)), 10u) << r;
}

TEST_F(SystraceTest, StpReaderFillsLanesAddressAndTime) {
  constexpr std::int64_t kPeriod = 128;
  Mode(kStp, 4);
  STM_Settings().timestamps = true;
  SYSTRACE_Settings().traceClock = 100000000;
  SYSTRACE_Settings().stpTimeDivisor = 3;
  SampleStream s(4, kPeriod);
  s.Empty(4);
  s.TimeGap(STM_Settings().syncTime);
  EncodeStp(s, {1, 0x21, 0});                      // 4: master
  EncodeStp(s, {6, 0x12345678, 0});                // 7: d32
  EncodeStp(s, {7, 0x0102030405060708ull, 0});     // 16: d64
  EncodeStp(s, {8, 0x9A, 2});                      // 33: d8ts, latency 5 + 17
  EncodeStp(s, {2, 0x44, 0});                      // 38: overflow
  TraceObject& v = View(s);
  const TraceRecord d32 = Read(v, 7);
  EXPECT_EQ(d32.flags, 0x2641u);
  EXPECT_EQ(d32.width, 4);
  EXPECT_EQ(d32.laneMask, 0xFu);
  EXPECT_EQ(d32.data[0], 0x78);
  EXPECT_EQ(d32.data[3], 0x12);
  EXPECT_EQ(d32.flowByte, 0x02);
  EXPECT_EQ(d32.logicalAddress.offset, 0x2100u);
  EXPECT_EQ(d32.logicalAddress.access, systrace::kStpAccessWord);
  EXPECT_EQ(d32.addressValue.offset, 0x2100u);
  const TraceRecord d64 = Read(v, 16);
  EXPECT_EQ(d64.width, 8);
  EXPECT_EQ(d64.laneMask, 0xFFu);
  const std::uint8_t lanes[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d64.data[i], lanes[i]) << i;
  const TraceRecord stamped = Read(v, 33);
  EXPECT_EQ(stamped.timestamp, s.times[33] - 22 * 3);
  EXPECT_EQ(stamped.flags & 0x3F00u, 0x2800u);
  const TraceRecord over = Read(v, 38);
  EXPECT_EQ(over.flags & 0x2000004u, 0x2000004u);
  EXPECT_EQ(over.flowByte & 0x40, 0x40);
  const TraceRecord inside = Read(v, 8);  // inside the d32 packet
  EXPECT_EQ(inside.addressValue.offset, 0x2100u);
  EXPECT_EQ(inside.flags, 0x40008u);
}

}  // namespace
