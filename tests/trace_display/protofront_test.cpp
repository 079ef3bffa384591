// The PROtocol front-end: decoder inputs bound to channel names of the
// command line, the sample reader over the records of a trace, and the
// PROtocol rows of the trace methods.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/fetch_trace.h"
#include "trace/analyzer/protoengine.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"
#include "window/windef.h"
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

TEST_F(ProtoBindTest, ADecoderBindsAtMost256Channels) {
  Binding b;
  b.kinds.assign(PROTO_MAX_CHANNELS + 1, kOptional);
  EXPECT_EQ(Bind(b, ""), "##cbf_nomorearg");
  ASSERT_EQ(b.results.size(), static_cast<std::size_t>(PROTO_MAX_CHANNELS));
  EXPECT_EQ(b.results.back(), PROTO_MAX_CHANNELS);
  EXPECT_EQ(b.state.channelCount, PROTO_MAX_CHANNELS);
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

// ---- The commands over the recording decoder -----------------------------------------------------

const std::string kRecorder = std::string(KVN_BINARY_DIR) + "/tests/plugins/protorecorder.so";

// Stage 1 of the recording decoder: one event per sample with the first
// four values the sample reader gave (0xFF: not written).
struct RecorderSample {
  std::int64_t time;
  std::uint32_t sample;
  std::uint8_t level[4];
  std::uint32_t channels;
  std::uint32_t unused;
};
static_assert(sizeof(RecorderSample) == 24);

// The data byte of each record of the test trace: bit 0 and bit 2 are the
// channels the decoder reads.
const std::vector<std::uint8_t> kData = {0x0, 0x4, 0x1, 0x5, 0x0, 0x1, 0x4, 0x1, 0x0, 0x0, 0x5, 0x0};
std::int64_t TimeOf(std::size_t record) { return 128 * static_cast<std::int64_t>(record + 1); }

class ProtoCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    TRACE_FreeSearch();
    // The decoder's own record of its last set-up.
    library_ = dlopen(kRecorder.c_str(), RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    lastMode_ = reinterpret_cast<std::int32_t (*)()>(dlsym(library_, "RECORDER_LastMode"));
    lastChannels_ = reinterpret_cast<std::int32_t (*)()>(dlsym(library_, "RECORDER_LastChannels"));
    ASSERT_NE(lastMode_, nullptr);
    ASSERT_NE(lastChannels_, nullptr);
    object_ = Load();
    ASSERT_NE(object_, nullptr);
  }
  void TearDown() override {
    while (WindowRecord* w = WIN_At(0)) WIN_Close(*w);
    TRACE_FreeSearch();
    PROTO_SetDisconfigLoad(nullptr);
    if (library_) dlclose(library_);
    SimDebuggerTest::TearDown();
  }

  // A trace file of program fetches whose data bytes are kData, loaded.
  TraceObject* Load() {
    std::vector<tracewriter::Fetch> fetches;
    for (std::size_t i = 0; i < kData.size(); ++i)
      fetches.push_back({TimeOf(i), 0x1000u + 4u * static_cast<std::uint32_t>(i), kData[i]});
    return fetchtrace::Load(dir_ / "channels.ad", 0, fetches);
  }

  // Runs a PROtocol command of the recording decoder: "Trace.PROtocol.<row>
  // <decoder> <arguments>".
  static std::string Protocol(const std::string& row, const std::string& arguments) {
    return Run("Trace.PROtocol." + row + " " + kRecorder + " " + arguments);
  }
  // The list window a command opened and its set-up, drawn once.
  static ProtoAnalysisState* DrawnSetup(WindowRecord& w) {
    TraceWindowState* s = TRACE_ListState(w);
    if (!s || !s->protocol) return nullptr;
    WIN_SetCurrent(&w);
    for (int i = 0; i < 20 && TRACE_ListDraw(w) != 0; ++i) {
    }
    return TRACE_ProtocolSetupOf(*s->protocol);
  }
  static std::vector<RecorderSample> Samples(const ProtoAnalysisState& setup) {
    std::vector<RecorderSample> samples;
    for (std::int32_t i = 0;; ++i) {
      const void* e = PROTO_Event(setup, 1, i);
      if (!e) break;
      samples.push_back(*static_cast<const RecorderSample*>(e));
    }
    return samples;
  }
  // The text of a row of a window: the record column and the body.
  static std::string RowText(WindowRecord& w, int row) {
    const std::uint32_t* cells = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth - w.headerColumns;
    std::string text;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft + w.headerColumns; ++i)
      text += static_cast<char>(cells[i] & 0xFF ? cells[i] & 0xFF : ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  static std::string Message() { return listtest::MessageText(); }

  void* library_ = nullptr;
  std::int32_t (*lastMode_)() = nullptr;
  std::int32_t (*lastChannels_)() = nullptr;
  TraceObject* object_ = nullptr;
};

TEST_F(ProtoCommandTest, TheListBindsTheNamedChannelsAndTheDecoderGetsEveryRecordsTimeAndLevels) {
  ASSERT_EQ(Protocol("List", "Data.0 , , Data.2"), "") << Message();
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord* w = WIN_At(0);
  TraceWindowState* s = TRACE_ListState(*w);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, TraceListKind::Protocol);
  EXPECT_EQ(lastMode_(), PROTO_MODE_LIST);
  EXPECT_EQ(lastChannels_(), 3);
  // The load area went to the window.
  EXPECT_EQ(PROTO_State().decoder[1], nullptr);

  ProtoAnalysisState* setup = DrawnSetup(*w);
  ASSERT_NE(setup, nullptr);
  const std::vector<RecorderSample> samples = Samples(*setup);
  ASSERT_EQ(samples.size(), kData.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].sample, i);
    EXPECT_EQ(samples[i].time, TimeOf(i));
    EXPECT_EQ(samples[i].level[0], kData[i] & 1);
    EXPECT_EQ(samples[i].level[1], 0xFF);  // the "," input: never written
    EXPECT_EQ(samples[i].level[2], (kData[i] >> 2) & 1);
    EXPECT_EQ(samples[i].level[3], 0xFF);
  }

  // The list shows the decoder's rows: the edges of the first input, each
  // on the record at whose time it occurred.
  std::vector<std::string> edges;
  for (int row = 0; row < w->bufferHeight - w->bufferTop; ++row) {
    const std::string text = RowText(*w, row);
    if (text.find("edge") != std::string::npos) edges.push_back(text);
  }
  std::vector<std::string> expected;
  for (std::size_t i = 1; i + 1 < kData.size(); ++i)
    if ((kData[i] & 1) != (kData[i - 1] & 1)) {
      std::ostringstream line;
      line << "edge " << (kData[i] & 1) << " at s" << i;
      expected.push_back(line.str());
    }
  std::string all;
  for (int row = 0; row < w->bufferHeight - w->bufferTop; ++row) all += RowText(*w, row) + "\n";
  ASSERT_EQ(edges.size(), expected.size()) << all;
  for (std::size_t k = 0; k < edges.size(); ++k) EXPECT_NE(edges[k].find(expected[k]), std::string::npos) << edges[k];

  // One stage less: the rows of the samples, with the times and levels.
  TRACE_ProtocolMoreLess(*s->protocol, true);
  EXPECT_EQ(s->protocol->selector, 1);
  s->drawn = false;
  ASSERT_EQ(DrawnSetup(*w), setup);
  std::vector<std::string> rows;
  for (int row = 0; row < w->bufferHeight - w->bufferTop; ++row)
    if (const std::string text = RowText(*w, row); text.find(" t=") != std::string::npos) rows.push_back(text);
  // The window shows the last samples (the list follows the end of the
  // trace), each on its own record, in order.
  ASSERT_GE(rows.size(), 8u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::size_t i = kData.size() - 1 - rows.size() + k;
    std::ostringstream line;
    line << TRACE_FormatRecordNumber(static_cast<std::int32_t>(i), 6) << " s" << i << " t=" << TimeOf(i) << " "
         << (kData[i] & 1) << "-" << ((kData[i] >> 2) & 1) << "-";
    EXPECT_EQ(rows[k].substr(0, line.str().size()), line.str());
  }

  // Closing the window unloads its decoder.
  WIN_Close(*w);
  EXPECT_EQ(WIN_Count(), 0);
}

TEST_F(ProtoCommandTest, AFailingSetUpOrAWrongChannelListOpensNoWindow) {
  struct Case {
    const char* arguments;
    const char* error;
  };
  const Case cases[] = {
      {"FAIL Data.0", "!!Proctol API failed to parse"},
      {"Data.0 Data.2", "##cbf_serror"},  // two names where one is expected
      {"OK , Data.2", "##cbf_serror"},    // the first input is mandatory
      {"Data.0 /NoSuchOption", "##cbf_invcomm"},  // refused by the list after the set-up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string error = Protocol("List", c.arguments);
    EXPECT_TRUE(error == c.error || Message().find(c.error + 2) != std::string::npos) << error << " " << Message();
    EXPECT_EQ(WIN_Count(), 0);
  }
}

// A channel that cannot be bound does not unwind through the decoder: its
// argument read fails, so do the reads after it, and the decoder returns
// (its record of the set-up shows the failure code); then the command ends
// with the channel's error.
TEST_F(ProtoCommandTest, AWrongChannelFailsTheDecodersArgumentReadsAndEndsTheCommandAfterIt) {
  for (const char* arguments : {"OK , Data.2", "Data.0 Data.2"}) {
    SCOPED_TRACE(arguments);
    ASSERT_EQ(Protocol("List", "Data.0"), "") << Message();
    ASSERT_EQ(lastChannels_(), 3);
    WIN_Close(*WIN_At(0));
    EXPECT_EQ(Protocol("List", arguments), "##cbf_serror");
    EXPECT_EQ(lastChannels_(), PROTO_ARG_FAILED);
    EXPECT_EQ(WIN_Count(), 0);
    EXPECT_EQ(PROTO_State().decoder[1], nullptr);
    EXPECT_FALSE(PROTO_State().library);
  }
}

// The attribute of a cell of a window row (its bits 8 and up).
std::uint32_t AttributeAt(WindowRecord& w, int row, std::size_t column) {
  const std::uint32_t* cells = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth - w.headerColumns;
  return cells[column] & ~0xFFu;
}

TEST_F(ProtoCommandTest, AnEventOfTwoRowsShowsBothInTheColourOfItsStage) {
  ASSERT_EQ(Protocol("List", "TWOROWS Data.0"), "") << Message();
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(DrawnSetup(*w), nullptr);
  std::vector<std::string> rows;
  for (int row = 0; row < w->bufferHeight - w->bufferTop; ++row) rows.push_back(RowText(*w, row));
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  // Every edge: its first row, then its second; the record number on the
  // last row of the event.
  int shown = 0;
  for (std::size_t i = 1; i + 1 < kData.size(); ++i) {
    if ((kData[i] & 1) == (kData[i - 1] & 1)) continue;
    SCOPED_TRACE(i);
    const std::string first = "edge " + std::to_string(kData[i] & 1) + " at s" + std::to_string(i);
    const std::string second = "from " + std::to_string((kData[i] & 1) ^ 1) + " at s" + std::to_string(i);
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) {
      return r.find(first) != std::string::npos;
    });
    ASSERT_NE(at, rows.end()) << all;
    EXPECT_EQ(at->find("from"), std::string::npos) << all;  // not run together on one row
    // An event on the last row of the window shows that row alone.
    if (at + 1 == rows.end() || (at + 1)->empty() || (*(at + 1))[0] == '\x1a') continue;
    EXPECT_NE((at + 1)->find(second), std::string::npos) << all;
    // Both rows in the colour of stage 2.
    const auto row = static_cast<int>(at - rows.begin());
    EXPECT_EQ(AttributeAt(*w, row, at->find(first)), 0x1400u) << all;
    EXPECT_EQ(AttributeAt(*w, row + 1, (at + 1)->find(second)), 0x1400u) << all;
    EXPECT_NE((at + 1)->find(TRACE_FormatRecordNumber(static_cast<std::int32_t>(i), 6)), std::string::npos) << all;
    ++shown;
  }
  EXPECT_GE(shown, 2) << all;
}

// The list follows its slot: another object there (with the same data
// generation and records) is decoded anew and read, never the old one.
TEST_F(ProtoCommandTest, AnotherObjectInTheListsSlotIsDecodedAgain) {
  ASSERT_EQ(Protocol("List", "Data.0"), "") << Message();
  WindowRecord* w = WIN_At(0);
  TraceWindowState* s = TRACE_ListState(*w);
  ASSERT_NE(s, nullptr);
  ProtoAnalysisState* setup = DrawnSetup(*w);
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(setup->traceObject, object_);
  ASSERT_EQ(Samples(*setup).size(), kData.size());

  // A copy of the object whose records read 1000 later.
  static TraceReadFn g_read = nullptr;
  g_read = object_->readFn;
  TraceObject other(*object_);
  other.readFn = [](TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
    const int rc = g_read(o, n, out, mask);
    out->timestamp += 1000;
    return rc;
  };
  ASSERT_EQ(other.generation, object_->generation);
  ASSERT_EQ(other.First(), object_->First());
  ASSERT_EQ(other.Last(), object_->Last());
  auto* slot = const_cast<TraceObject**>(s->slot);
  ASSERT_EQ(*slot, object_);
  *slot = &other;
  s->drawn = false;
  w->redraw |= kRedrawFull;
  ASSERT_EQ(DrawnSetup(*w), setup);
  EXPECT_EQ(setup->traceObject, &other);
  const std::vector<RecorderSample> samples = Samples(*setup);
  ASSERT_EQ(samples.size(), kData.size());
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].time, TimeOf(i) + 1000) << i;
  *slot = object_;
  WIN_Close(*w);
}

// Each protocol list keeps its own set-up: More and Less on one list step
// the level that list shows and leave the other list's level and rows as
// they were.
TEST_F(ProtoCommandTest, MoreAndLessStepTheLevelOfTheirOwnListOnly) {
  ASSERT_EQ(Protocol("List", "Data.0"), "") << Message();
  ASSERT_EQ(Protocol("List", "Data.0 , Data.2"), "") << Message();
  ASSERT_EQ(WIN_Count(), 2);
  WindowRecord* lists[] = {WIN_At(1), WIN_At(0)};
  ProtoAnalysisState* setups[2] = {};
  for (int i = 0; i < 2; ++i) {
    setups[i] = DrawnSetup(*lists[i]);
    ASSERT_NE(setups[i], nullptr);
  }
  ASSERT_NE(setups[0], setups[1]);
  auto text = [](WindowRecord& w) {
    std::string all;
    for (int row = 0; row < w.bufferHeight - w.bufferTop; ++row) all += RowText(w, row) + "\n";
    return all;
  };
  // The decoder starts at its edges (level 2 of 2).
  const struct {
    int list;
    bool less;
    std::int32_t levels[2];
  } presses[] = {
      {0, true, {1, 2}}, {0, true, {0, 2}}, {0, true, {0, 2}},  // not below 0
      {1, true, {0, 1}}, {0, false, {1, 1}}, {1, false, {1, 2}}, {1, false, {1, 2}},  // not above the stages
  };
  int n = 0;
  for (const auto& p : presses) {
    SCOPED_TRACE(++n);
    WindowRecord& pressed = *lists[p.list];
    WindowRecord& other = *lists[1 - p.list];
    const std::string before = text(other);
    WIN_SetCurrent(&pressed);
    ASSERT_EQ(TRACE_BtnMoreLess(p.less ? 1 : 0), 1);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(DrawnSetup(*lists[i]), setups[i]);
      EXPECT_EQ(setups[i]->displayedLevel, p.levels[i]) << "list " << i;
      EXPECT_EQ(TRACE_ListState(*lists[i])->protocol->selector, p.levels[i]) << "list " << i;
    }
    other.redraw |= kRedrawFull;
    TRACE_ListState(other)->drawn = false;
    ASSERT_EQ(DrawnSetup(other), setups[1 - p.list]);
    EXPECT_EQ(text(other), before);
    // The level shows: only the edges at 2, the samples below it.
    const bool samples = text(pressed).find(" t=") != std::string::npos;
    EXPECT_EQ(samples, p.levels[p.list] < 2) << text(pressed);
  }
}

TEST_F(ProtoCommandTest, TheAnalyzerGroupReachesTheSameCommands) {
  EXPECT_EQ(Run("Analyzer.PROtocol.List " + kRecorder + " FAIL Data.0"), "!!Proctol API failed to parse");
  EXPECT_EQ(WIN_Count(), 0);
  ASSERT_EQ(Run("Analyzer.PROTO.L " + kRecorder + " Data.0"), "") << Message();
  EXPECT_EQ(lastMode_(), PROTO_MODE_LIST);
  ASSERT_EQ(WIN_Count(), 1);
  EXPECT_EQ(TRACE_ListState(*WIN_At(0))->kind, TraceListKind::Protocol);
}

TEST_F(ProtoCommandTest, FindSearchesTheDecodedEventsAndARepeatedFindGoesOn) {
  // The decoder's search stage matches the rising edges of the first input.
  std::vector<std::int32_t> rising;
  for (std::size_t i = 1; i + 1 < kData.size(); ++i)
    if ((kData[i] & 1) && !(kData[i - 1] & 1)) rising.push_back(static_cast<std::int32_t>(i));
  ASSERT_GE(rising.size(), 2u);
  ASSERT_EQ(Protocol("Find", "Data.0"), "") << Message();
  EXPECT_EQ(lastMode_(), PROTO_MODE_FIND);
  EXPECT_EQ(ZEV_FoundFlag(), 1);
  EXPECT_EQ(*object_->wantedCell, rising[0]);
  ASSERT_EQ(Run("Trace.Find"), "");
  EXPECT_EQ(ZEV_FoundFlag(), 1);
  EXPECT_EQ(*object_->wantedCell, rising[1]);
  // From a record given, backwards.
  ASSERT_EQ(Protocol("Find", "Data.0 " + std::to_string(rising[1]) + ". /Back"), "") << Message();
  EXPECT_EQ(*object_->wantedCell, rising[0]);
  // Nothing after the last.
  ASSERT_EQ(Protocol("Find", "Data.0 " + std::to_string(rising.back()) + "."), "") << Message();
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  EXPECT_NE(Message().find("not found"), std::string::npos) << Message();
}

TEST_F(ProtoCommandTest, ExportWritesTheDecodersTextOfEveryEvent) {
  const std::string path = dir_ / "events.txt";
  ASSERT_EQ(Protocol("EXPORT", "Data.2 , , Data.0 " + path), "") << Message();
  EXPECT_EQ(lastMode_(), PROTO_MODE_EXPORT);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  // The events of the last record lie beyond the records decoded up to.
  ASSERT_EQ(lines.size(), kData.size() - 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::ostringstream expected;
    expected << TimeOf(i) << ";" << i << ";" << ((kData[i] >> 2) & 1) << "-" << (kData[i] & 1) << "-";
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i], expected.str());
  }
  // A range writes the events of its records.
  ASSERT_EQ(Protocol("EXPORT", "Data.2 , , Data.0 " + path + " (3.)--(5.)"), "") << Message();
  std::ifstream part(path);
  std::vector<std::string> written;
  for (std::string line; std::getline(part, line);)
    if (!line.empty()) written.push_back(line);
  EXPECT_EQ(written, std::vector<std::string>(lines.begin() + 3, lines.begin() + 6));
  // One record: its events alone (equal ends are no "everything"); a
  // single record from it to the end.
  const struct {
    const char* range;
    std::size_t from, to;  // the lines expected
  } ranges[] = {{"(5.)--(5.)", 5, 6}, {"(0.)--(0.)", 0, 1}, {"(11.)", 11, 11}, {"(8.)", 8, 11}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.range);
    ASSERT_EQ(Protocol("EXPORT", "Data.2 , , Data.0 " + path + " " + r.range), "") << Message();
    std::ifstream one(path);
    std::vector<std::string> got;
    for (std::string line; std::getline(one, line);)
      if (!line.empty()) got.push_back(line);
    EXPECT_EQ(got, std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(r.from),
                                            lines.begin() + static_cast<std::ptrdiff_t>(r.to)));
  }
}

// The names the recording decoder gives its samples ("L" and the level of
// Data.0), with how often and how long each lasted: the names of kData's
// bit 0 are L0 L0 L1 L1 L0 L1 L0 L1 L0 L0 L1 L0, 128 time units apart.
struct NameCount {
  std::string name;
  std::int64_t count;
  std::int64_t time;
};
const std::vector<NameCount> kNameCounts = {{"L0", 5, 6 * 128}, {"L1", 4, 5 * 128}};

TEST_F(ProtoCommandTest, TheStatisticCountsTheDecodersEventNamesAndShowsThem) {
  ASSERT_EQ(Protocol("STATistic", "Data.0 , Data.2"), "") << Message();
  EXPECT_EQ(lastMode_(), PROTO_MODE_CHART);
  // The load area went to the window.
  EXPECT_EQ(PROTO_State().decoder[1], nullptr);
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord* w = WIN_At(0);
  WIN_SetCurrent(w);
  for (int i = 0; i < 50 && w->draw(*w) != 0; ++i) {
  }
  const StatContext& c = STAT_WindowContext(*w);
  std::vector<NameCount> counted;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    counted.push_back({e->name, static_cast<std::int64_t>(e->count), e->sumTime});
  }
  std::sort(counted.begin(), counted.end(), [](const NameCount& a, const NameCount& b) { return a.name < b.name; });
  ASSERT_EQ(counted.size(), kNameCounts.size());
  for (std::size_t i = 0; i < counted.size(); ++i) {
    EXPECT_EQ(counted[i].name, kNameCounts[i].name);
    EXPECT_EQ(counted[i].count, kNameCounts[i].count) << counted[i].name;
    EXPECT_EQ(counted[i].time, kNameCounts[i].time) << counted[i].name;
  }
  // Each name stands on a line of the window.
  std::string shown;
  for (int row = 0; row < w->bufferHeight - w->bufferTop; ++row) shown += RowText(*w, row) + "\n";
  for (const NameCount& n : kNameCounts) EXPECT_NE(shown.find(n.name), std::string::npos) << shown;
}

TEST_F(ProtoCommandTest, TheChartHasARowForEachEventNameAndTheDrawTheDecodersValues) {
  ASSERT_EQ(Protocol("Chart", "Data.0 , Data.2"), "") << Message();
  EXPECT_EQ(lastMode_(), PROTO_MODE_CHART);
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord* chart = WIN_At(0);
  ChartWindowState* s = CHART_State(*chart);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->protocolChart);
  WIN_SetCurrent(chart);
  for (int i = 0; i < 50 && (CHART_DrawWindow(*chart) != 0 || s->analysisState != 0); ++i) {
  }
  std::vector<std::string> rows;
  for (const TraceAnalysisObject& o : s->analysis.objects) rows.push_back(o.name);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"L0", "L1"}));
  WIN_Close(*chart);

  // Draw: one curve per chart value (the levels of Data.0 and Data.2), one
  // sample per event of the chart stage.
  ASSERT_EQ(Protocol("Draw", "Data.0 , Data.2"), "") << Message();
  EXPECT_EQ(lastMode_(), PROTO_MODE_DRAW);
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord* draw = WIN_At(0);
  s = CHART_State(*draw);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->itemCount, 2);
  EXPECT_EQ(s->valueBits, 1);
  EXPECT_EQ(s->drawStyle & 1, 1);  // two curves: coloured
  WIN_SetCurrent(draw);
  CHART_DrawWindow(*draw);
  const ChartProtocolSamples* samples = s->protocolSamples;
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(samples->Count(), static_cast<std::int32_t>(kData.size()));
  for (std::size_t i = 0; i < kData.size(); ++i) {
    ChartProtocolSample sample;
    samples->Read(static_cast<std::int32_t>(i), &sample);
    EXPECT_EQ(sample.time, TimeOf(i));
    EXPECT_EQ(sample.channels, 3u);
    EXPECT_EQ(sample.values[0], kData[i] & 1u) << i;
    EXPECT_EQ(sample.values[1], (kData[i] >> 2) & 1u) << i;
  }
  EXPECT_EQ(samples->AtTime(TimeOf(3)), 3);
  EXPECT_EQ(samples->AtTime(0), -1);
}

TEST_F(ProtoCommandTest, ADecoderThatFailsItsSetUpOpensNoChartOrStatistic) {
  for (const char* row : {"STATistic", "Chart", "Draw"}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Protocol(row, "FAIL Data.0"), "!!Proctol API failed to parse");
    EXPECT_EQ(WIN_Count(), 0);
  }
}

ProtoAnalysisState* g_disconfig = nullptr;
int DisconfigLoad(ProtoAnalysisState& loadArea) {
  g_disconfig = &loadArea;
  return 1;
}

TEST_F(ProtoCommandTest, TheDisconfigLoadSetsTheDecoderUpForBusCyclesAndHandsItToTheIntegrator) {
  CommandEntry* root = DEV_Debugger()->rootTable;
  CommandEntry table[] = {
      {kCmdSubCommand, "DC", "DISCONFIG", nullptr, CBF_TableValue(PROTO_DisconfigLoadRows), &CBF_SubCommand,
       nullptr},
      {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(root), nullptr, nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  DEV_Debugger()->rootTable = table;
  // None registered: the set-up alone.
  EXPECT_EQ(Run("DC.LOAD " + kRecorder + " Data.0"), "");
  EXPECT_EQ(lastMode_(), PROTO_MODE_BUSCYCLE);
  EXPECT_NE(PROTO_State().decoder[1], nullptr);
  g_disconfig = nullptr;
  PROTO_SetDisconfigLoad(&DisconfigLoad);
  EXPECT_EQ(Run("DC.LOAD " + kRecorder + " Data.2 , Data.0"), "");
  EXPECT_EQ(g_disconfig, &PROTO_State());
  EXPECT_EQ(lastChannels_(), 3);
  DEV_Debugger()->rootTable = root;
}

}  // namespace
