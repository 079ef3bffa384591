// The PROtocol front-end: decoder inputs bound to channel names of the
// command line, the sample reader over the records of a trace, and the
// PROtocol rows of the trace methods.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/display/protofront.h"
#include "trace/items/itemops.h"
#include "trace/items/listitem.h"
#include "trace/methods/anagroup.h"
#include "trace/tracecore.h"

namespace {

// ---- Binding -------------------------------------------------------------------------------------

// The inputs of one binding command: the kind of each, and what the state
// held afterwards.
struct Binding {
  std::vector<std::uint32_t> kinds;
  ProtoAnalysisState state{};
  std::vector<std::int32_t> results;
  std::string rest;  // the command line after the inputs
};
Binding* g_binding = nullptr;

int BindRow(std::uintptr_t) {
  Binding& b = *g_binding;
  for (std::uint32_t kind : b.kinds) b.results.push_back(PROTO_BindChannel(&b.state, " <channel> ", kind));
  b.rest = CBF_ParseText() + CBF_ParseCursor();
  return 1;
}

CommandEntry g_bindTable[] = {
    {kCmdCommand, "BIND", nullptr, "  BIND   ", 0, &BindRow, nullptr},
    {kCmdNested, nullptr, nullptr, nullptr, 0, nullptr, nullptr},  // the system's table behind
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class ProtoBindTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    root_ = DEV_Debugger()->rootTable;
    g_bindTable[1].value = CBF_TableValue(root_);
    DEV_Debugger()->rootTable = g_bindTable;
  }
  void TearDown() override {
    DEV_Debugger()->rootTable = root_;
    g_binding = nullptr;
    SimDebuggerTest::TearDown();
  }
  // Runs "BIND <arguments>" with inputs of these kinds; "" or the error.
  std::string Bind(Binding& b, const std::string& arguments) {
    g_binding = &b;
    return Run("BIND " + arguments);
  }
  // The bit item that the state bound as input i (null: unbound).
  static const ListItem* Bound(const Binding& b, int i) {
    return static_cast<const ListItem*>(b.state.channel[static_cast<std::size_t>(i)]);
  }
  CommandEntry* root_ = nullptr;
};

constexpr std::uint32_t kChannel = PROTO_ARG_CHANNEL;
constexpr std::uint32_t kOptional = PROTO_ARG_CHANNEL | PROTO_ARG_OPTIONAL;

TEST_F(ProtoBindTest, EachInputBindsOneChannelAndACommaLeavesAnOptionalOneUnbound) {
  Binding b;
  b.kinds = {kChannel, kOptional, kChannel, kOptional};
  ASSERT_EQ(Bind(b, "Data.0 , , Data.2 9600."), "");
  EXPECT_EQ(b.results, (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(b.state.channelCount, 4);
  ASSERT_NE(Bound(b, 0), nullptr);
  EXPECT_EQ(Bound(b, 1), nullptr);
  ASSERT_NE(Bound(b, 2), nullptr);
  // The word after the inputs is the decoder's next argument.
  EXPECT_EQ(Bound(b, 3), nullptr);
  EXPECT_EQ(b.rest, "9600.");
  // The bound items are the data bits 0 and 2, copies that belong to the
  // set-up.
  EXPECT_EQ(Bound(b, 0)->byteCount, 0);
  EXPECT_NE(Bound(b, 0)->mask, Bound(b, 2)->mask);
  EXPECT_EQ(Bound(b, 0)->byteIndex, Bound(b, 2)->byteIndex);
  EXPECT_EQ(b.state.blocks.size(), 2u);
}

TEST_F(ProtoBindTest, AnythingButExactlyOneChannelIsASyntaxError) {
  struct Case {
    const char* arguments;
    std::vector<std::uint32_t> kinds;
    const char* error;
  };
  const Case cases[] = {
      {"Data.0 Data.2", {kChannel}, "##cbf_serror"},       // two names where one is expected
      {"Data.0 Data.2", {kOptional}, "##cbf_serror"},
      {"", {kChannel}, "##cbf_serror"},                    // a mandatory input left out
      {", Data.2", {kChannel, kChannel}, "##cbf_serror"},  // ... also as ","
      {"9600.", {kChannel}, "##cbf_serror"},               // no channel name
      {"Data.0 , Data.2", {kChannel, kOptional}, ""},
      {"", {kOptional, kOptional}, ""},                    // both left out at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Binding b;
    b.kinds = c.kinds;
    EXPECT_EQ(Bind(b, c.arguments), c.error);
  }
}

// ---- Sample reading ----------------------------------------------------------------------------

// A trace whose records the test writes: per record its time and the bytes
// from byte 64 (the channel area of the direct channel format); the read
// masks it was asked with and the records read.
struct SampleTrace {
  TraceObject object;
  std::vector<std::int64_t> times;
  std::vector<std::uint32_t> channels;  // the first word of the channel area
  std::uint8_t format = 10;              // channels straight from the channel area
  std::vector<std::uint32_t> masks;
  std::vector<std::int32_t> reads;

  SampleTrace(std::vector<std::int64_t> t, std::vector<std::uint32_t> c) : times(std::move(t)), channels(std::move(c)) {
    ANA_InitObject(&object);
    object.own.first = 0;
    object.own.last = static_cast<std::int32_t>(times.size()) - 1;
    object.recordCount = static_cast<std::int32_t>(times.size());
    object.readFn = &Read;
    object.backEndPointers[0] = this;
    object.hasTimestamps = 1;
  }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
    auto& self = *static_cast<SampleTrace*>(o->backEndPointers[0]);
    self.masks.push_back(mask);
    self.reads.push_back(n);
    if (n < 0 || n >= static_cast<std::int32_t>(self.times.size())) return 0x55;
    TRACE_ClearRecord(*out);
    out->timestamp = self.times[static_cast<std::size_t>(n)];
    out->formatWord64 = self.channels[static_cast<std::size_t>(n)];
    out->formatWord68 = 0x44332211u;
    out->formatWord72 = 0x88776655u;
    out->objectFlags = self.format;
    return 0;
  }
};

// A channel of the direct channel format.
ListItem Channel(int n) {
  ListItem item;
  item.byteIndex = kItemByChannel;
  item.channel = n;
  return item;
}

constexpr std::uint32_t kUntouched = 0xEEEEEEEEu;

TEST(ProtoSampleTest, BoundChannelsGiveTheirLevelsAndUnboundEntriesStayUntouched) {
  SampleTrace trace({100, 228, 356, 484}, {0x0, 0x1, 0x8, 0x9});
  const ListItem clk = Channel(0);
  const ListItem data = Channel(3);
  ProtoAnalysisState state{};
  state.traceObject = &trace.object;
  state.firstRecord = 1;  // sample 0 is record 1
  state.channelCount = 3;
  state.channel[0] = &clk;
  state.channel[1] = nullptr;
  state.channel[2] = &data;
  const struct {
    std::int64_t sample;
    std::int64_t time;
    std::uint32_t clk, data;
  } cases[] = {{0, 228, 1, 0}, {1, 356, 0, 1}, {2, 484, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    std::int64_t time = 0;
    std::uint32_t values[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    ASSERT_EQ(PROTO_ReadSample(&state, c.sample, &time, values), 0);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(values[0], c.clk);
    EXPECT_EQ(values[1], kUntouched);
    EXPECT_EQ(values[2], c.data);
    EXPECT_EQ(values[3], kUntouched);
  }
  EXPECT_EQ(trace.masks, (std::vector<std::uint32_t>{0xE, 0xE, 0xE}));
  // The time alone; a record beyond the trace gives the reader's error.
  std::int64_t time = 0;
  EXPECT_EQ(PROTO_ReadSample(&state, 0, &time, nullptr), 0);
  EXPECT_EQ(time, 228);
  std::uint32_t values[3] = {};
  EXPECT_EQ(PROTO_ReadSample(&state, 3, &time, values), 0x55);
  // Records of a format that does not sample these channels.
  trace.format = 0;
  EXPECT_EQ(PROTO_ReadSample(&state, 0, &time, values), 0);
  EXPECT_EQ(values[0], static_cast<std::uint32_t>(PROTO_LEVEL_NOTSAMPLED));
}

TEST(ProtoSampleTest, WithoutBoundChannelsTheRecordBytesFromByte64AreTheValues) {
  SampleTrace trace({640, 768}, {0xA1B2C3D4u, 0});
  ProtoAnalysisState state{};
  state.traceObject = &trace.object;
  state.firstRecord = 0;
  std::int64_t time = 0;
  std::uint32_t values[13];
  std::fill(std::begin(values), std::end(values), kUntouched);
  ASSERT_EQ(PROTO_ReadSample(&state, 0, &time, values), 0);
  EXPECT_EQ(time, 640);
  EXPECT_EQ(std::vector<std::uint32_t>(values, values + 13),
            (std::vector<std::uint32_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                        kUntouched}));

  // A Wexlantor trace is read with its address part; its own level routine
  // is not part of this system, so the values stay as they are.
  trace.object.kind = TraceKind::Wexlantor;
  std::fill(std::begin(values), std::end(values), kUntouched);
  ASSERT_EQ(PROTO_ReadSample(&state, 1, &time, values), 0);
  EXPECT_EQ(time, 768);
  EXPECT_EQ(values[0], kUntouched);
  EXPECT_EQ(trace.masks.back(), 0xFu);
  // No trace object: nothing to read.
  state.traceObject = nullptr;
  EXPECT_NE(PROTO_ReadSample(&state, 0, &time, values), 0);
}

TEST(ProtoSampleTest, AFormatWithTheGlitchMaskInTheNextRecordReadsThatRecordToo) {
  SampleTrace trace({10, 20, 30}, {0, 0, 0});
  trace.format = 0x41;  // a mapped format whose glitch mask follows
  const ListItem clk = Channel(0);
  ProtoAnalysisState state{};
  state.traceObject = &trace.object;
  state.channelCount = 1;
  state.channel[0] = &clk;
  std::int64_t time = 0;
  std::uint32_t values[1] = {kUntouched};
  ASSERT_EQ(PROTO_ReadSample(&state, 1, &time, values), 0);
  EXPECT_EQ(trace.reads, (std::vector<std::int32_t>{1, 2}));
  // The last record has no record after it: its neighbour stays empty.
  trace.reads.clear();
  ASSERT_EQ(PROTO_ReadSample(&state, 2, &time, values), 0);
  EXPECT_EQ(trace.reads, (std::vector<std::int32_t>{2}));
}

// ---- The rows --------------------------------------------------------------------------------------

TEST_F(ProtoBindTest, TheTraceCoreAndTheAnalyzerShareOnePROtocolGroup) {
  for (CommandEntry* table : {TRACE_GenericCommands, ANA_CommandTable}) {
    const CommandEntry* row = CBF_FindByName(table, "PROTOCOL");
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->shortName, "PROTO");
    EXPECT_STREQ(row->label, "PROTOcol ");
    EXPECT_EQ(row->flags & kCmdLocked, 0u);
    EXPECT_EQ(row->handler, &TRACE_ProtocolCommands);
    EXPECT_EQ(row->value, CBF_TableValue(TRACE_ProtocolTable));
  }
  struct Row {
    const char* name;
    const char* shortName;
    const char* label;
    const char* help;
  };
  const Row rows[] = {{"LIST", "L", "  List   ", "emu:a.proto.l"},
                      {"CHART", "C", "  Chart  ", "emu:a.proto.c"},
                      {"DRAW", "D", "  Draw   ", "emu:a.proto.d"},
                      {"STATISTIC", "STAT", "STATistic", "emu:a.proto.stat"},
                      {"FIND", "F", "  Find   ", "emu:a.proto.f"},
                      {"EXPORT", "EXPORT", " EXPORT  ", "emu:a.proto.export"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CommandEntry* row = CBF_FindByName(TRACE_ProtocolTable, r.name);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->shortName, r.shortName);
    EXPECT_STREQ(row->label, r.label);
    EXPECT_STREQ(row->helpKey, r.help);
    EXPECT_EQ(row->flags & kCmdLocked, 0u);
  }
}

}  // namespace
