// The protocol-analysis engine: decoder arguments through the real command
// processor, the load of a real decoder library (plugins/proto_recorder.c)
// and its hand-over, the decode of stages written here into guarded
// buffers, the event index and the lookups, search and export over it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/message_line.h"
#include "trace/analyzer/protoengine.h"
#include "trace/core/traceobj.h"
#include "window/wininput.h"
#include "window/winout.h"

namespace {

const std::string kPlugins = std::string(KVN_BINARY_DIR) + "/tests/plugins/";

// ---- A command "X <args>" whose handler runs the code under test ----------------------------
std::function<void()> g_body;
int RunX(std::uintptr_t) {
  g_body();
  return 1;
}
CommandEntry kRoot[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &RunX, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- The caller's channel parser and sample reader --------------------------------------------
// Channel names are words up to a blank or ","; an optional channel left
// out (nothing, or a ",") is bound as null.
std::deque<std::string> g_channelNames;
std::vector<std::string> g_prompts;
std::int32_t ParseChannel(ProtoAnalysisState* s, const char* prompt, std::uint32_t kind) {
  g_prompts.emplace_back(prompt);
  CBF_SkipBlanks();
  const std::string_view text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  std::size_t end = at;
  while (end < text.size() && text[end] != ' ' && text[end] != ',') ++end;
  if (end == at) {
    if (!(kind & PROTO_ARG_OPTIONAL)) CBF_ErrSyntax();
    if (end < text.size() && text[end] == ',') ++end;
    CBF_SetParseCursor(end);
    CBF_SkipBlanks();
    s->channel[static_cast<std::size_t>(s->channelCount++)] = nullptr;
    return s->channelCount;
  }
  g_channelNames.emplace_back(text.substr(at, end - at));
  CBF_SetParseCursor(end);
  CBF_SkipBlanks();
  s->channel[static_cast<std::size_t>(s->channelCount++)] = g_channelNames.back().c_str();
  return s->channelCount;
}

// Record times of the trace: sample n is g_times[n]; the channel levels
// are the low bits of n.
std::vector<std::int64_t> g_times;
std::int32_t ReadSample(ProtoAnalysisState* s, std::int64_t n, std::int64_t* time, std::uint32_t* values) {
  if (n < 0 || n >= static_cast<std::int64_t>(g_times.size())) return -1;
  *time = g_times[static_cast<std::size_t>(n)];
  for (std::int32_t i = 0; i < s->channelCount; ++i)
    if (s->channel[static_cast<std::size_t>(i)]) values[i] = static_cast<std::uint32_t>(n >> i) & 1;
  return 0;
}

// ---- Stages written for the tests -----------------------------------------------------------
// An event: its time and a number.
struct Event {
  std::int64_t time;
  std::uint32_t number;
  std::uint32_t flags;
};

// What the stages return and write, per stage; and what they were given.
struct StageScript {
  std::vector<std::int64_t> times;  // the events written (when the buffer holds them)
  int fullRuns = 0;                 // runs that answer "buffer too small" first
  std::int32_t result = 0;          // 0: the number of events; else this value
  int overrun = 0;                  // 1: a byte after the last event, -1 one before the first
  std::vector<std::int32_t> capacities;
  std::vector<std::int32_t> inputCounts;
};
std::array<StageScript, 4> g_script;

std::int32_t Stage(ProtoAnalysisState*, void* buffer, std::int32_t capacity, const void*, std::int32_t count,
                   void* context) {
  StageScript& sc = g_script[reinterpret_cast<std::uintptr_t>(context)];
  sc.capacities.push_back(capacity);
  sc.inputCounts.push_back(count);
  if (static_cast<int>(sc.capacities.size()) <= sc.fullRuns) return PROTO_STAGE_FULL;
  auto* events = static_cast<Event*>(buffer);
  const auto n = static_cast<std::int32_t>(sc.times.size());
  if (n > capacity) return PROTO_STAGE_FULL;
  for (std::int32_t i = 0; i < n; ++i) events[i] = Event{sc.times[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(i), 0};
  if (sc.overrun > 0) reinterpret_cast<std::uint8_t*>(events + capacity)[0] = 0;
  if (sc.overrun < 0) reinterpret_cast<std::uint8_t*>(buffer)[-1] = 0;
  return sc.result != 0 ? sc.result : n;
}

// Display: "ev<stage>.<number>", and a second line when the number is odd.
void Display(ProtoAnalysisState* s, const void* event, void* context) {
  const auto* e = static_cast<const Event*>(event);
  s->services.printFormatted(s, "ev%d.%u", static_cast<int>(reinterpret_cast<std::uintptr_t>(context)), e->number);
  if (e->number & 1) {
    s->services.output(s, PROTO_OUT_NEWLINE);
    s->services.print(s, "more");
  }
}
const char* ListText(ProtoAnalysisState*, const void* event, void*) {
  static std::string text;
  text = "n" + std::to_string(static_cast<const Event*>(event)->number);
  return text.c_str();
}
std::uint32_t Chart(ProtoAnalysisState*, const void* event, void*, std::uint32_t* values) {
  const auto* e = static_cast<const Event*>(event);
  values[0] = e->number;
  values[1] = 99;
  values[2] = 7;
  return 0x5;  // values 0 and 2
}
// Matches events with an even number.
std::int32_t MatchEven(ProtoAnalysisState*, const void* event, void*) {
  return (static_cast<const Event*>(event)->number & 1) == 0;
}
void ExportEvent(ProtoAnalysisState* s, const void* event, void*) {
  const auto* e = static_cast<const Event*>(event);
  s->services.printFormatted(s, "t=%lld", static_cast<long long>(e->time));
  s->services.print(s, ";");
}

class ProtoEngineTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_Debugger()->rootTable = kRoot;
    DEV_InitAll();
    WIN_ClearMessageLine();
    g_script = {};
    g_times.clear();
    g_prompts.clear();
  }
  void TearDown() override {
    g_body = nullptr;
    PROTO_Unload(user_);
    PROTO_Unload(PROTO_State());
    CoreTest::TearDown();
  }

  // Runs fn inside the handler of "X <args>"; true when no error ended it.
  static bool Run(const std::string& args, std::function<void()> fn) {
    g_body = std::move(fn);
    WIN_ClearMessageLine();
    return CBF_Execute(("X " + args).c_str()) == 1;
  }
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  static std::string Message() { return msgline::Text(); }

  // A state with the engine's services and the given stages (stage s uses
  // g_script[s]; events of 16 bytes), as a load leaves it.
  static void Prepare(ProtoAnalysisState& s, int stages) {
    PROTO_InitState(s);
    s.services.allocate = &PROTO_AllocBlock;
    s.services.release = &PROTO_FreeBlock;
    s.services.readArgument = &PROTO_GetArgument;
    s.services.breakCheck = &PROTO_CheckBreak;
    s.services.sample = &ReadSample;
    s.services.print = &PROTO_PrintText;
    s.services.printFormatted = &PROTO_PrintFormatted;
    s.services.output = &PROTO_OutputControl;
    s.sampleReader = &ReadSample;
    s.channelParser = &ParseChannel;
    for (int stage = 1; stage <= stages; ++stage) {
      void* context = reinterpret_cast<void*>(static_cast<std::uintptr_t>(stage));
      PROTO_SetLevelDecoder(&s, &Stage, context, sizeof(Event), stage);
      PROTO_SetLevelFormatter(&s, &Display, context, stage);
    }
  }
  // Decodes records 0 to times.size() - 1 with the record times given.
  static int Decode(ProtoAnalysisState& s, std::vector<std::int64_t> times, std::uint32_t key = 1) {
    g_times = std::move(times);
    const auto last = static_cast<std::int32_t>(g_times.size()) - 1;
    return PROTO_AllocBuffers(s, nullptr, key, last + 17, 0, last);
  }
  // The index as "record:stage.event" items.
  static std::string IndexText(const ProtoAnalysisState& s) {
    std::string out;
    for (std::int32_t i = 0; i < s.indexCount; ++i) {
      const ProtocolIndexEntry& e = s.index[static_cast<std::size_t>(i)];
      if (!out.empty()) out += ' ';
      out += std::to_string(e.record) + ":" + std::to_string(e.stage) + "." + std::to_string(e.event);
    }
    return out;
  }
  static bool GuardsOf(const ProtoAnalysisState& s, int stage, std::uint8_t fill) {
    const auto& block = s.stageBlock[static_cast<std::size_t>(stage)];
    for (std::size_t i = 0; i < kProtoGuardBytes; ++i)
      if (block[i] != fill || block[block.size() - 1 - i] != fill) return false;
    return true;
  }

  ProtoAnalysisState user_{};
};

// ---- Arguments ----------------------------------------------------------------------------------

struct ArgumentCase {
  const char* args;
  std::uint32_t kind;
  std::vector<std::int32_t> preset;  // out words before the call (limits after the value)
  const char* key;                   // the error raised, or "" for none
  std::int32_t result;
  std::vector<std::int32_t> out;     // the out words afterwards (value words only)
};

TEST_F(ProtoEngineTest, ArgumentFormsWithLimitsAndErrors) {
  constexpr std::uint32_t kOpt = PROTO_ARG_OPTIONAL;
  constexpr std::uint32_t kLim = PROTO_ARG_LIMITS;
  const std::vector<ArgumentCase> cases = {
      // 32-bit values.
      {"0x10", PROTO_ARG_VALUE, {0}, "", 0, {16}},
      {"-5.", PROTO_ARG_VALUE, {0}, "", 0, {-5}},
      {"10.", PROTO_ARG_VALUE | kLim, {0, 0, 10}, "", 0, {10}},
      {"11.", PROTO_ARG_VALUE | kLim, {0, 0, 10}, "##cbf_valtoolarge", 0, {0}},
      {"-1.", PROTO_ARG_VALUE | kLim, {0, 0, 10}, "##cbf_valtoosmall", 0, {0}},
      {"", PROTO_ARG_VALUE, {77}, "##cbf_serror", 0, {77}},
      {"", PROTO_ARG_VALUE | kOpt, {77}, "", PROTO_ARG_MISSING, {77}},
      // 64-bit values: value in words 0-1, limits in 2-3 and 4-5.
      {"0x123456789", PROTO_ARG_VALUE64, {0, 0}, "", 0, {0x23456789, 1}},
      {"0x200000000", PROTO_ARG_VALUE64 | kLim, {0, 0, 0, 0, -1, 1}, "##cbf_valtoolarge", 0, {0, 0}},
      {"0x1FFFFFFFF", PROTO_ARG_VALUE64 | kLim, {0, 0, 0, 0, -1, 1}, "", 0, {-1, 1}},
      // Range form: a time in 1/12.8 ns.
      {"10ms", PROTO_ARG_RANGE, {0, 0}, "", 0, {128000000, 0}},
      {"", PROTO_ARG_RANGE | kOpt, {5, 6}, "", PROTO_ARG_MISSING, {5, 6}},
      {"2ms", PROTO_ARG_RANGE | kLim, {0, 0, 0, 0, 12800000, 0}, "##cbf_valtoolarge", 0, {0, 0}},
      // Unsigned 32-bit numbers; limits compared unsigned.
      {"0xFFFFFFFF", PROTO_ARG_UNSIGNED, {0}, "", 0, {-1}},
      {"0x100000000", PROTO_ARG_UNSIGNED, {0}, "##cbf_valtoolarge", 0, {0}},
      {"0x8", PROTO_ARG_UNSIGNED | kLim, {0, 0x10, -1}, "##cbf_valtoosmall", 0, {0}},
      {"0x80000000", PROTO_ARG_UNSIGNED | kLim, {0, 0x10, -1}, "", 0, {static_cast<std::int32_t>(0x80000000u)}},
      // End of the arguments.
      {"", PROTO_ARG_END, {0}, "", 0, {0}},
      {"more", PROTO_ARG_END, {0}, "##cbf_nomorearg", 0, {0}},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " kind " + std::to_string(c.kind));
    ProtoAnalysisState s{};
    Prepare(s, 0);
    std::vector<std::int32_t> out = c.preset;
    std::int32_t result = -99;
    const bool ok = Run(c.args, [&] { result = PROTO_GetArgument(&s, out.data(), " <v> ", c.kind); });
    EXPECT_EQ(ok, std::string(c.key).empty()) << Message();
    if (ok) {
      EXPECT_EQ(result, c.result);
    } else {
      EXPECT_EQ(Key(), c.key) << Message();
    }
    for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(out[i], c.out[i]) << "word " << i;
  }
}

TEST_F(ProtoEngineTest, KeywordArgumentBuildsItsTableFromTheList) {
  struct Case {
    const char* args;
    bool optional;
    const char* key;
    std::int32_t result;
    std::int32_t out;
  };
  const Case cases[] = {
      {"DEF", false, "", 0, 0},       {"default", false, "", 0, 0},   {"ALL", false, "", 0, 1},
      {"all", true, "", 0, 1},        {"DEFA", false, "##cbf_serror", 0, 42},
      {"", false, "##cbf_serror", 0, 42},
      // Optional: an empty argument keeps the preset value; another word is
      // left for the next argument.
      {"", true, "", PROTO_ARG_MISSING, 42}, {"OTHER", true, "", 0, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProtoAnalysisState s{};
    Prepare(s, 0);
    std::int32_t out = 42;
    std::int32_t result = -99;
    std::string rest;
    const std::uint32_t kind = PROTO_ARG_KEYWORD | (c.optional ? PROTO_ARG_OPTIONAL : 0u);
    const bool ok = Run(c.args, [&] {
      result = PROTO_GetArgument(&s, &out, "DEFault,ALL", kind);
      rest = CBF_ParseText() + CBF_ParseCursor();
    });
    EXPECT_EQ(ok, std::string(c.key).empty()) << Message();
    if (!ok) { EXPECT_EQ(Key(), c.key); }
    if (ok) { EXPECT_EQ(result, c.result); }
    EXPECT_EQ(out, c.out);
    if (ok && result == 0 && out == 42) { EXPECT_EQ(rest, c.args); }  // the word is still there
    // The table lives in a block of the state (the parse refers to it).
    EXPECT_EQ(s.blocks.size(), 1u);
  }
}

// While a line is typed, the keyword argument at its end offers the
// keywords as written (an optional one with the accept row first).
TEST_F(ProtoEngineTest, TypedKeywordArgumentOffersItsKeywords) {
  for (bool optional : {false, true}) {
    ProtoAnalysisState s{};
    Prepare(s, 0);
    std::int32_t out = 0;
    bool returned = false;
    std::vector<std::string> labels;
    g_body = [&] {
      PROTO_GetArgument(&s, &out, "DEFault,ALL", PROTO_ARG_KEYWORD | (optional ? PROTO_ARG_OPTIONAL : 0u));
      returned = true;
    };
    CBF_SetTypedText("X ", -1);
    CBF_PreviewTypedLine();
    EXPECT_FALSE(returned);
    for (const CommandEntry* row = CBF_TopLevel().table; row && row->flags != 0; ++row) labels.emplace_back(row->label);
    const std::vector<std::string> expected =
        optional ? std::vector<std::string>{"  [ok]   ", "DEFault", "ALL"} : std::vector<std::string>{"DEFault", "ALL"};
    EXPECT_EQ(labels, expected);
  }
}

TEST_F(ProtoEngineTest, TextAndChannelArguments) {
  ProtoAnalysisState s{};
  Prepare(s, 0);
  std::array<char, PROTO_TEXT_MAX> text{};
  std::int32_t channels = 0;
  ASSERT_TRUE(Run("\"some text\" a , c", [&] {
    PROTO_GetArgument(&s, text.data(), " <text> ", PROTO_ARG_TEXT);
    PROTO_GetArgument(&s, nullptr, " <a> ", PROTO_ARG_CHANNEL);
    PROTO_GetArgument(&s, nullptr, " <b> ", PROTO_ARG_CHANNEL | PROTO_ARG_OPTIONAL);
    channels = PROTO_GetArgument(&s, nullptr, " <c> ", PROTO_ARG_CHANNEL | PROTO_ARG_OPTIONAL);
    PROTO_GetArgument(&s, nullptr, nullptr, PROTO_ARG_END);
  })) << Message();
  EXPECT_STREQ(text.data(), "some text");
  // The channel parser got the prompts and bound a, nothing, c.
  EXPECT_EQ(g_prompts, (std::vector<std::string>{" <a> ", " <b> ", " <c> "}));
  EXPECT_EQ(channels, 3);
  ASSERT_EQ(s.channelCount, 3);
  EXPECT_STREQ(static_cast<const char*>(s.channel[0]), "a");
  EXPECT_EQ(s.channel[1], nullptr);
  EXPECT_STREQ(static_cast<const char*>(s.channel[2]), "c");
  // A text left out: mandatory is an error, optional keeps the buffer.
  EXPECT_FALSE(Run("", [&] { PROTO_GetArgument(&s, text.data(), " <text> ", PROTO_ARG_TEXT); }));
  EXPECT_EQ(Key(), "##cbf_serror");
  std::int32_t result = 0;
  ASSERT_TRUE(Run("", [&] { result = PROTO_GetArgument(&s, text.data(), " <t> ", PROTO_ARG_TEXT | PROTO_ARG_OPTIONAL); }));
  EXPECT_EQ(result, PROTO_ARG_MISSING);
  EXPECT_STREQ(text.data(), "some text");
}

TEST_F(ProtoEngineTest, AllocatedBlocksBelongToTheState) {
  ProtoAnalysisState s{};
  Prepare(s, 0);
  auto* a = static_cast<std::uint8_t*>(s.services.allocate(&s, 100));
  auto* b = static_cast<std::uint8_t*>(s.services.allocate(&s, 8));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(std::all_of(a, a + 100, [](std::uint8_t x) { return x == 0; }));
  std::memset(a, 0xAB, 100);
  s.services.release(&s, a);
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks[0].data(), b);
  s.services.release(&s, a);  // no longer one of its blocks
  EXPECT_EQ(s.blocks.size(), 1u);
}

// ---- Load, hand-over, unload --------------------------------------------------------------------

TEST_F(ProtoEngineTest, LoadedLibraryRegistersAndReadsItsArguments) {
  std::int32_t result = 0;
  ASSERT_TRUE(Run(kPlugins + "protorecorder.so d , c", [&] { result = PROTO_Load(&ParseChannel, &ReadSample, 3); }))
      << Message();
  EXPECT_EQ(result, 1);
  ProtoAnalysisState& load = PROTO_State();
  EXPECT_TRUE(load.library);
  EXPECT_EQ(load.services.sample, &ReadSample);
  EXPECT_EQ(load.sampleReader, &ReadSample);
  EXPECT_EQ(load.channelParser, &ParseChannel);
  ASSERT_NE(load.decoder[1], nullptr);
  ASSERT_NE(load.decoder[2], nullptr);
  EXPECT_EQ(load.recordSize[1], 24u);
  EXPECT_EQ(load.displayedLevel, 2);
  ASSERT_EQ(load.channelCount, 3);
  EXPECT_STREQ(static_cast<const char*>(load.channel[0]), "d");
  EXPECT_EQ(load.channel[1], nullptr);
  EXPECT_STREQ(static_cast<const char*>(load.channel[2]), "c");
  // The set-up block of the decoder holds the mode and the bound count.
  ASSERT_EQ(load.blocks.size(), 2u);  // the keyword table and the set-up block
  const auto* setup = static_cast<const std::int32_t*>(load.decoderContext[1]);
  EXPECT_EQ(setup[0], 3);
  EXPECT_EQ(setup[1], 3);
  EXPECT_EQ(Message(), "");
}

TEST_F(ProtoEngineTest, LoadFailuresEndTheCommand) {
  struct Case {
    std::string args;
    const char* message;  // part of the message shown ("" none)
    const char* key;
  };
  const std::vector<Case> cases = {
      {kPlugins + "protorecorder.so FAIL d", "Proctol API failed to parse", nullptr},
      {kPlugins + "protorecorder.so REFUSE d", "", nullptr},
      {kPlugins + "protonoentry.so d", "PROTO_Interface", "_win_fatalerror"},
      {dir_ / "missing.so", "missing.so", "_win_fatalerror"},
      {kPlugins + "protorecorder.so", "", "##cbf_serror"},  // the mandatory channel
      {"ASYNC", "", "##cbf_serror"},                        // a built-in decoder: its mandatory channel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    bool returned = false;
    EXPECT_FALSE(Run(c.args, [&] {
      PROTO_Load(&ParseChannel, &ReadSample, 0);
      returned = true;
    }));
    EXPECT_FALSE(returned);
    EXPECT_NE(Message().find(c.message), std::string::npos) << Message();
    if (std::string(c.message).empty() && !c.key) { EXPECT_EQ(Message(), ""); }
    if (c.key) { EXPECT_EQ(Key(), c.key); }
    EXPECT_FALSE(PROTO_State().library);
    // The library is not mapped any more (no handle of it kept anywhere).
    void* still = dlopen((kPlugins + "protorecorder.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still) dlclose(still);
  }
}

// A wrong argument that the decoder reads: the error of the argument, after
// the decoder has returned (it got PROTO_ARG_FAILED and went on, here
// accepting), and the library closed with nothing of it registered.
TEST_F(ProtoEngineTest, ArgumentErrorsReachTheHostAfterTheDecoderReturned) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "##cbf_serror"},  // the mandatory channel missing: the channel parser's error
      // The error, not what the decoder returned after it.
      {"REFUSE", "##cbf_serror"},
      {"FAIL", "##cbf_serror"},
  };
  for (const auto& [args, key] : cases) {
    SCOPED_TRACE(args);
    g_prompts.clear();
    bool returned = false;
    EXPECT_FALSE(Run(kPlugins + "protorecorder.so " + args, [&] {
      PROTO_Load(&ParseChannel, &ReadSample, 0);
      returned = true;
    }));
    EXPECT_FALSE(returned);
    EXPECT_EQ(Key(), key);
    // Only the first channel was parsed: the reads after the error read
    // nothing.
    EXPECT_EQ(g_prompts, std::vector<std::string>{" <data>  "});
    const ProtoAnalysisState& load = PROTO_State();
    EXPECT_FALSE(load.library);
    EXPECT_EQ(load.decoder[1], nullptr);
    EXPECT_EQ(load.formatter[1], nullptr);
    EXPECT_EQ(load.exporter.fn, nullptr);
    void* still = dlopen((kPlugins + "protorecorder.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still) dlclose(still);
  }
  // The next load starts afresh.
  ASSERT_TRUE(Run(kPlugins + "protorecorder.so d", [] { PROTO_Load(&ParseChannel, &ReadSample, 0); })) << Message();
  EXPECT_TRUE(PROTO_State().library);
}

// A typed line is previewed at every keystroke: no library is loaded then.
TEST_F(ProtoEngineTest, PreviewLoadsNoLibrary) {
  bool returned = false;
  g_body = [&] {
    PROTO_Load(&ParseChannel, &ReadSample, 0);
    returned = true;
  };
  CBF_SetTypedText("X " + kPlugins + "protorecorder.so d e ", -1);
  EXPECT_EQ(CBF_PreviewTypedLine(), 1);
  EXPECT_FALSE(returned);
  EXPECT_FALSE(PROTO_State().library);
  EXPECT_EQ(PROTO_State().decoder[1], nullptr);
  EXPECT_EQ(Message(), "");
}

TEST_F(ProtoEngineTest, NextLoadFreesWhatTheLastLeft) {
  const std::string args = kPlugins + "protorecorder.so d";
  ASSERT_TRUE(Run(args, [] { PROTO_Load(&ParseChannel, &ReadSample, 0); })) << Message();
  const void* firstSetup = PROTO_State().decoderContext[1];
  ASSERT_TRUE(Run(args, [] { PROTO_Load(&ParseChannel, &ReadSample, 1); })) << Message();
  // Only the new load's blocks (keyword table and set-up block).
  EXPECT_EQ(PROTO_State().blocks.size(), 2u);
  EXPECT_EQ(PROTO_State().channelCount, 3);
  const auto* setup = static_cast<const std::int32_t*>(PROTO_State().decoderContext[1]);
  EXPECT_EQ(setup[0], 1);
  (void)firstSetup;
}

TEST_F(ProtoEngineTest, ResetStateHandsTheLoadAreaOver) {
  ASSERT_TRUE(Run(kPlugins + "protorecorder.so d e", [] { PROTO_Load(&ParseChannel, &ReadSample, 0); }))
      << Message();
  const void* setup = PROTO_State().decoderContext[1];
  void* library = PROTO_State().library.get();
  PROTO_ResetState(user_);
  // The user owns the decoder, its blocks (in place) and the library.
  EXPECT_EQ(user_.library.get(), library);
  EXPECT_EQ(user_.decoderContext[1], setup);
  ASSERT_EQ(user_.blocks.size(), 2u);
  EXPECT_EQ(user_.blocks[0].data(), setup);
  EXPECT_EQ(user_.services.allocate, &PROTO_AllocBlock);
  // The load area is cleared.
  const ProtoAnalysisState& load = PROTO_State();
  EXPECT_FALSE(load.library);
  EXPECT_TRUE(load.blocks.empty());
  EXPECT_EQ(load.decoder[1], nullptr);
  EXPECT_EQ(load.channelCount, 0);
  EXPECT_EQ(load.services.allocate, nullptr);
  // The user's decoder runs: one event per sample, with the levels.
  ASSERT_EQ(Decode(user_, {10, 20, 30, 40}), 1);
  EXPECT_EQ(user_.stageCount, 2);
  ASSERT_EQ(user_.levelCount[1], 4);
  std::int64_t time = 0;
  EXPECT_STREQ(PROTO_GetListText(user_, 3, &time), "L1");
  EXPECT_EQ(time, 40);
  // Unload frees the blocks, buffers and index and closes the library.
  EXPECT_EQ(PROTO_Unload(user_), 0);
  EXPECT_FALSE(user_.library);
  EXPECT_TRUE(user_.blocks.empty());
  EXPECT_TRUE(user_.stageBlock[1].empty());
  EXPECT_TRUE(user_.index.empty());
}

// An unloaded state keeps nothing that points into the closed library or
// the freed blocks: decoding it again and asking it decode and find nothing.
TEST_F(ProtoEngineTest, UnloadedStateIsSafeToUseAgain) {
  ASSERT_TRUE(Run(kPlugins + "protorecorder.so d e", [] { PROTO_Load(&ParseChannel, &ReadSample, 0); }))
      << Message();
  PROTO_ResetState(user_);
  ASSERT_EQ(Decode(user_, {10, 20, 30, 40}, 7), 1);
  ASSERT_EQ(user_.stageCount, 2);
  ASSERT_EQ(PROTO_Unload(user_), 0);
  for (std::size_t stage = 1; stage < kProtoLevels; ++stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(user_.decoder[stage], nullptr);
    EXPECT_EQ(user_.formatter[stage], nullptr);
    EXPECT_EQ(user_.decoderContext[stage], nullptr);
  }
  EXPECT_EQ(user_.name.fn, nullptr);
  EXPECT_EQ(user_.value.fn, nullptr);
  EXPECT_EQ(user_.match.fn, nullptr);
  EXPECT_EQ(user_.exporter.fn, nullptr);
  EXPECT_EQ(user_.stageCount, 0);
  EXPECT_EQ(user_.dataKey, 0u);
  EXPECT_EQ(user_.channelCount, 0);
  // The same key decodes again, without a decoder: no events.
  EXPECT_EQ(Decode(user_, {10, 20, 30, 40}, 7), 1);
  EXPECT_EQ(user_.stageCount, 0);
  EXPECT_EQ(user_.indexCount, 0);
  std::int64_t time = 0;
  EXPECT_EQ(PROTO_GetListText(user_, 0, &time), nullptr);
  std::int32_t record = 0;
  EXPECT_EQ(PROTO_Search(user_, record, 3, false), 0);
  EXPECT_EQ(PROTO_Unload(user_), 0);
}

// An empty load area hands over an empty state; the user's earlier blocks
// go with its earlier content.
TEST_F(ProtoEngineTest, ResetStateOfAnEmptyLoadArea) {
  Prepare(user_, 1);
  user_.services.allocate(&user_, 16);
  PROTO_ResetState(user_);
  EXPECT_TRUE(user_.blocks.empty());
  EXPECT_EQ(user_.decoder[1], nullptr);
  EXPECT_EQ(user_.services.allocate, nullptr);
  EXPECT_TRUE(PROTO_State().blocks.empty());
  EXPECT_EQ(PROTO_Unload(user_), 0);
}

TEST_F(ProtoEngineTest, UnloadStopsAtADamagedGuard) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 3);
  g_script[1].times = {1, 2};
  g_script[2].times = {2};
  g_script[3].times = {2};
  ASSERT_EQ(Decode(s, {1, 2, 3}), 1);
  s.stageBlock[2][3] = 0;  // inside the guard before stage 2's events
  s.services.allocate(&s, 4);
  EXPECT_EQ(PROTO_Unload(s), -1);
  EXPECT_EQ(Message(), "Warning: out of bounds memory write by protocol analysis");
  EXPECT_TRUE(s.blocks.empty());
  EXPECT_TRUE(s.stageBlock[1].empty());
  EXPECT_FALSE(s.stageBlock[2].empty());
  EXPECT_FALSE(s.stageBlock[3].empty());
  EXPECT_GT(s.indexCount, 0);
}

// ---- Decode ---------------------------------------------------------------------------------------

TEST_F(ProtoEngineTest, StageThatNeedsMoreRoomRunsAgainWithDoubleCapacity) {
  struct Case {
    int overrunLastRun;
    int result;
  };
  for (const Case c : {Case{0, 1}, Case{1, -1}}) {
    SCOPED_TRACE(c.overrunLastRun);
    ProtoAnalysisState s{};
    Prepare(s, 1);
    g_script[1] = {};
    g_script[1].times = {5};
    g_script[1].fullRuns = 2;
    g_script[1].overrun = c.overrunLastRun;
    EXPECT_EQ(Decode(s, {10, 20}), c.result);
    // First capacity the sample span (1 + 17), then twice and four times.
    EXPECT_EQ(g_script[1].capacities, (std::vector<std::int32_t>{18, 36, 72}));
    EXPECT_EQ(s.capacity[1], 72);
    EXPECT_EQ(s.stageBlock[1].size(), 72 * sizeof(Event) + 2 * kProtoGuardBytes);
    if (c.result == 1) {
      EXPECT_TRUE(GuardsOf(s, 1, kProtoGuardFill));
      EXPECT_EQ(s.levelCount[1], 1);
    } else {
      EXPECT_EQ(Message(), "Warning: out of bounds memory write by protocol analysis");
    }
    PROTO_Unload(s);
  }
}

TEST_F(ProtoEngineTest, WritesOutsideTheBufferFailTheDecode) {
  for (int overrun : {1, -1}) {
    SCOPED_TRACE(overrun);
    ProtoAnalysisState s{};
    Prepare(s, 2);
    g_script = {};
    g_script[1].times = {5, 6};
    g_script[1].overrun = overrun;
    g_script[2].times = {6};
    EXPECT_EQ(Decode(s, {10, 20}), -1);
    EXPECT_EQ(Message(), "Warning: out of bounds memory write by protocol analysis");
    EXPECT_TRUE(g_script[2].capacities.empty());  // stage 2 never ran
    EXPECT_EQ(s.indexCount, 0);
    EXPECT_EQ(PROTO_Unload(s), -1);
  }
}

TEST_F(ProtoEngineTest, StageResultsAndTheStagesAbove) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> stage1;
    std::int32_t result1;
    int decode;
    std::vector<int> calls;  // runs of stages 1 to 3
    std::vector<std::int32_t> counts;
  };
  const std::vector<Case> cases = {
      {"all run", {5, 15}, 0, 1, {1, 1, 1}, {2, 1, 1}},
      // An empty stage: the stages above report no events without a call.
      {"empty stage 1", {}, 0, 1, {1, 0, 0}, {0, 0, 0}},
      // A break or failure ends the decode; earlier stages keep their events.
      {"break", {5}, PROTO_STAGE_BREAK, -1, {1, 0, 0}, {0, 0, 0}},
      {"failure", {5}, -7, -1, {1, 0, 0}, {0, 0, 0}},
      {"more than it holds", {5}, 19, -1, {1, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoAnalysisState s{};
    Prepare(s, 3);
    g_script = {};
    g_script[1].times = c.stage1;
    g_script[1].result = c.result1;
    g_script[2].times = {15};
    g_script[3].times = {15};
    EXPECT_EQ(Decode(s, {10, 20}), c.decode);
    for (int stage = 1; stage <= 3; ++stage) {
      EXPECT_EQ(static_cast<int>(g_script[static_cast<std::size_t>(stage)].capacities.size()),
                c.calls[static_cast<std::size_t>(stage - 1)])
          << stage;
      EXPECT_EQ(s.levelCount[static_cast<std::size_t>(stage)], c.counts[static_cast<std::size_t>(stage - 1)]) << stage;
    }
    if (c.decode == 1) { EXPECT_EQ(s.stageCount, 3); }
    PROTO_Unload(s);
  }
  // Stage 1 gets the number of samples, stage 2 the events of stage 1.
  ProtoAnalysisState s{};
  Prepare(s, 2);
  g_script = {};
  g_script[1].times = {1, 2, 3};
  ASSERT_EQ(Decode(s, {10, 20, 30, 40, 50}), 1);
  EXPECT_EQ(g_script[1].inputCounts, std::vector<std::int32_t>{5});
  EXPECT_EQ(g_script[2].inputCounts, std::vector<std::int32_t>{3});
  PROTO_Unload(s);
}

TEST_F(ProtoEngineTest, FirstCapacityFollowsTheSampleSpan) {
  struct Case {
    std::int64_t span;
    std::uint32_t eventSize;
    std::int32_t capacity;
  };
  const Case cases[] = {
      {17, 16, 17},
      {0xFFFF, 16, 0xFFFF},             // 0xFFFF0 bytes: one event per sample
      {0x10000, 16, 0x2000},            // more than 0xFFFFF bytes: an eighth
      {0x1000000, 1, 0x100000},         // an eighth, but never above 0x100000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    ProtoAnalysisState s{};
    Prepare(s, 1);
    s.recordSize[1] = c.eventSize;
    g_script = {};
    g_times = {0};
    ASSERT_EQ(PROTO_AllocBuffers(s, nullptr, 1, c.span, 0, 0), 1);
    EXPECT_EQ(s.capacity[1], c.capacity);
    PROTO_Unload(s);
  }
}

// A stage buffer that cannot be allocated: the fatal message, no buffer,
// and the data count as decoded.
TEST_F(ProtoEngineTest, StageBufferBeyondMemoryFailsTheDecode) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer stops at allocations this large";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer stops at allocations this large";
#endif
#endif
  ProtoAnalysisState& s = user_;
  Prepare(s, 1);
  s.recordSize[1] = 0xFFFFFFFFu;  // 0x100000 events of 4 GB
  g_times = {0};
  EXPECT_EQ(PROTO_AllocBuffers(s, nullptr, 5, 0x1000000, 0, 0), -1);
  EXPECT_EQ(Message(), "FATAL ERROR: out of memory");
  EXPECT_EQ(Key(), "_win_fatalerror");
  EXPECT_TRUE(s.stageBlock[1].empty());
  EXPECT_EQ(s.levelRecords[1], nullptr);
  EXPECT_TRUE(g_script[1].capacities.empty());
  EXPECT_EQ(s.dataKey, 5u);
  EXPECT_EQ(PROTO_AllocBuffers(s, nullptr, 5, 0x1000000, 0, 0), 0);
}

TEST_F(ProtoEngineTest, SameDataKeyDecodesNothingAndBuffersAreKept) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 1);
  g_script[1].times = {10};
  ASSERT_EQ(Decode(s, {10, 20}, 7), 1);
  const void* buffer = s.levelRecords[1];
  EXPECT_EQ(Decode(s, {10, 20}, 7), 0);
  EXPECT_EQ(g_script[1].capacities.size(), 1u);
  g_script[1].times = {10, 15};
  ASSERT_EQ(Decode(s, {10, 20, 30}, 8), 1);
  EXPECT_EQ(s.levelRecords[1], buffer);
  EXPECT_EQ(s.dataKey, 8u);
  EXPECT_EQ(IndexText(s), "0:1.0 1:1.1");
}

TEST_F(ProtoEngineTest, StagesPrintToTheAreaWhileTheyRun) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 1);
  PROTO_SetLevelDecoder(
      &s,
      [](ProtoAnalysisState* st, void*, std::int32_t, const void*, std::int32_t, void*) -> std::int32_t {
        st->services.print(st, "stage says");
        st->services.printFormatted(st, "%d events", 0);
        return 0;
      },
      nullptr, sizeof(Event), 1);
  const std::size_t before = AREA_LineCount(0);
  ASSERT_EQ(Decode(s, {1, 2}), 1);
  ASSERT_EQ(AREA_LineCount(0), before + 2);
  EXPECT_EQ(AREA_LineText(0, before), "stage says");
  EXPECT_EQ(AREA_LineText(0, before + 1), "0 events");
}

// ---- The index ------------------------------------------------------------------------------------

TEST_F(ProtoEngineTest, EventsBelongToTheFirstRecordNotBeforeThem) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 2);
  // Records at 10, 20, 30, 40: the last record gets no events.
  g_script[1].times = {5, 10, 15, 20, 25, 30, 35, 40};
  g_script[2].times = {10, 20, 30, 31};
  ASSERT_EQ(Decode(s, {10, 20, 30, 40}), 1);
  // Earlier than the first record: the first record.  The same time as a
  // record: that record.  Later than the second-to-last: not indexed.
  // Within a record the higher stage comes first.
  EXPECT_EQ(IndexText(s), "0:2.0 0:1.0 0:1.1 1:2.1 1:1.2 1:1.3 2:2.2 2:1.4 2:1.5");
  EXPECT_EQ(s.index[3].time, 20);
  // Times compare signed.
  Prepare(s, 1);
  g_script = {};
  g_script[1].times = {-50, -5, 3};
  ASSERT_EQ(Decode(s, {-10, 0, 10}, 2), 1);
  EXPECT_EQ(IndexText(s), "0:1.0 1:1.1");
}

TEST_F(ProtoEngineTest, IndexEntryOfARecord) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 1);
  // Events at records 1, 1, 3, 5.
  g_script[1].times = {20, 20, 40, 60};
  ASSERT_EQ(Decode(s, {10, 20, 30, 40, 50, 60, 70}), 1);
  ASSERT_EQ(IndexText(s), "1:1.0 1:1.1 3:1.2 5:1.3");
  struct Case {
    std::int32_t record;
    bool backward;
    std::int32_t position;
  };
  const Case cases[] = {
      {0, false, 0},  {1, false, 0},  {2, false, 1}, {3, false, 2}, {4, false, 2}, {5, false, 3}, {6, false, -1},
      {0, true, -1},  {1, true, 1},   {2, true, 1},  {3, true, 2},  {6, true, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PROTO_FindIndexEntry(s, c.record, 0, c.backward), c.position) << c.record << " " << c.backward;
  // Where a forward walk starts: the forward entry; past the last entry the
  // end of the index (nothing to walk over).
  const std::pair<std::int32_t, std::int32_t> starts[] = {{0, 0}, {2, 1}, {5, 3}, {6, 4}};
  for (const auto& [record, position] : starts) EXPECT_EQ(PROTO_ForwardPosition(s, record), position) << record;
  Prepare(s, 1);
  EXPECT_EQ(PROTO_FindIndexEntry(s, 0, 0, false), -1);  // no index
  EXPECT_EQ(PROTO_ForwardPosition(s, 0), 0);
}

TEST_F(ProtoEngineTest, EventByTimeInTheChartStage) {
  struct Case {
    std::vector<std::int64_t> events;
    std::int64_t time;
    std::int32_t result;
    std::int64_t eventTime;
  };
  const std::vector<Case> cases = {
      {{100, 200, 300}, 50, -1, 100},  // before the first event
      {{100, 200, 300}, 100, 0, 100},
      {{100, 200, 300}, 150, 0, 100},
      {{100, 200, 300}, 250, 1, 200},
      {{100, 200, 300}, 300, 2, 300},
      {{100, 200, 300}, 400, 3, 300},  // after the last of several: the count
      {{100}, 400, 0, 100},            // after the only one: 0
      {{100}, 50, -1, 100},
      {{}, 50, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ProtoAnalysisState s{};
    Prepare(s, 2);
    PROTO_SetValueFunction(&s, &Chart, nullptr, 0x12, 3, 0, 10);  // stage 0x12: stage 2
    g_script = {};
    g_script[1].times = {1};
    g_script[2].times = c.events;
    ASSERT_EQ(Decode(s, {0, 1000}), 1);
    std::int64_t time = -1;
    std::int32_t count = -1;
    EXPECT_EQ(PROTO_FindEventByTime(s, c.time, &time, &count), c.result);
    EXPECT_EQ(count, static_cast<std::int32_t>(c.events.size()));
    EXPECT_EQ(time, c.eventTime);
    PROTO_Unload(s);
  }
}

TEST_F(ProtoEngineTest, ChartValuesAndListTexts) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 2);
  PROTO_SetValueFunction(&s, &Chart, nullptr, 2, 1, 0, 10);  // one curve
  PROTO_SetNameFunction(&s, &ListText, nullptr, 1);
  g_script[1].times = {5, 6};
  g_script[2].times = {6, 7, 8};
  ASSERT_EQ(Decode(s, {10, 20}), 1);
  std::uint64_t values[PROTO_CHART_VALUES];
  std::fill(std::begin(values), std::end(values), 0xEEu);
  std::int64_t time = 0;
  // Bits 0 and 2 set, but only the first value is a curve.
  EXPECT_EQ(PROTO_GetChartValues(s, 2, &time, values), 0x5u);
  EXPECT_EQ(time, 8);
  EXPECT_EQ(values[0], 2u);
  EXPECT_EQ(values[1], 0xEEu);
  EXPECT_EQ(values[2], 0xEEu);
  EXPECT_EQ(PROTO_GetChartValues(s, 3, &time, values), 0u);  // no such event
  EXPECT_STREQ(PROTO_GetListText(s, 1, &time), "n1");
  EXPECT_EQ(time, 6);
  EXPECT_EQ(PROTO_GetListText(s, 2, &time), nullptr);  // stage 1 has two events
  PROTO_SetNameFunction(&s, nullptr, nullptr, 1);
  EXPECT_EQ(PROTO_GetListText(s, 0, &time), nullptr);
}

TEST_F(ProtoEngineTest, StepStageStaysWithinTheStagesRun) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 2);
  ASSERT_EQ(Decode(s, {1, 2}), 1);
  ASSERT_EQ(s.stageCount, 2);
  s.displayedLevel = 0;
  PROTO_StepStage(s, false);
  EXPECT_EQ(s.displayedLevel, 0);
  std::vector<std::int32_t> seen;
  for (int i = 0; i < 3; ++i) {
    PROTO_StepStage(s, true);
    seen.push_back(s.displayedLevel);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 2}));
  PROTO_StepStage(s, false);
  EXPECT_EQ(s.displayedLevel, 1);
}

// ---- Walking the events of records ----------------------------------------------------------------

class ProtoWalkTest : public ProtoEngineTest {
 protected:
  void SetUp() override {
    ProtoEngineTest::SetUp();
    Prepare(user_, 2);
    // Records 0 to 5 at 10 .. 60.
    g_script[1].times = {20, 20, 40};
    g_script[2].times = {20, 50};
    ASSERT_EQ(Decode(user_, {10, 20, 30, 40, 50, 60}), 1);
    ASSERT_EQ(IndexText(user_), "1:2.0 1:1.0 1:1.1 3:1.2 4:2.1");
  }
  // Walks with Next or Prev from the record until it leaves [first, last]
  // and writes what each call gave: "r<record>:<stage>.<event>/<lines>" or
  // "r<record>-" for none.
  std::string Walk(std::int32_t record, int minimumStage, bool next) {
    std::string out;
    std::int32_t cursor = next ? 0 : user_.indexCount;
    for (int guard = 0; guard < 20 && record >= user_.firstRecord && record <= user_.lastRecord; ++guard) {
      int stage = -1;
      std::int32_t event = -1;
      std::int64_t time = 0;
      const std::int32_t at = record;
      const int lines = next ? PROTO_NextEvent(user_, cursor, record, minimumStage, &stage, &event, &time)
                             : PROTO_PrevEvent(user_, cursor, record, minimumStage, &stage, &event, &time);
      if (!out.empty()) out += ' ';
      if (lines == 0) {
        out += "r" + std::to_string(at) + "-";
        EXPECT_EQ(time, kTraceTimeUnset);
      } else {
        out += "r" + std::to_string(at) + ":" + std::to_string(stage) + "." + std::to_string(event) + "/" +
               std::to_string(lines);
      }
    }
    return out;
  }
};

TEST_F(ProtoWalkTest, NextEventsRecordByRecord) {
  // Minimum stage 0: every record in turn.
  EXPECT_EQ(Walk(0, 0, true), "r0- r1:2.0/1 r1:1.0/1 r1:1.1/2 r1- r2- r3:1.2/1 r3- r4:2.1/2 r4- r5-");
  // Minimum stage 2: a record without such events moves to the record of
  // the next entry.
  EXPECT_EQ(Walk(0, 2, true), "r0- r1:2.0/1 r1- r3- r4:2.1/2 r4-");
}

TEST_F(ProtoWalkTest, PrevEventsRecordByRecord) {
  EXPECT_EQ(Walk(5, 0, false), "r5- r4:2.1/2 r4- r3:1.2/1 r3- r2- r1:1.1/2 r1:1.0/1 r1:2.0/1 r1- r0-");
  EXPECT_EQ(Walk(5, 2, false), "r5- r4:2.1/2 r4- r3- r1:2.0/1 r1-");
}

TEST_F(ProtoWalkTest, EventOfARecordFromACursor) {
  struct Case {
    std::int32_t record;
    int stage;
    std::int32_t cursorBefore;
    std::int32_t event;  // -1: none
    std::int32_t cursorAfter;
  };
  const Case cases[] = {
      {1, 2, -1, 0, 0},  // walking down from the last entry
      {1, 1, 0, 0, 1},
      {3, 1, 1, 2, 3},
      {4, 2, 1, 1, 4},
      {2, 1, 4, -1, 3},  // down: the cursor one after where the walk stopped
      {2, 1, 0, -1, 2},  // up: one before
      {0, 1, 2, -1, 0},
      {5, 1, 0, -1, 4},
  };
  for (const Case& c : cases) {
    std::int32_t cursor = c.cursorBefore;
    const void* event = PROTO_FindRecordEvent(user_, c.record, c.stage, cursor);
    const void* expected = c.event < 0 ? nullptr : PROTO_Event(user_, c.stage, c.event);
    EXPECT_EQ(event, expected) << c.record << " from " << c.cursorBefore;
    EXPECT_EQ(cursor, c.cursorAfter) << c.record << " from " << c.cursorBefore;
  }
}

TEST_F(ProtoWalkTest, DrawingAnEventIntoTheTextBuffer) {
  // Event 1 of stage 1 draws two lines (the second over the first).
  EXPECT_EQ(PROTO_DrawEventToBuffer(user_, 1, 1), 2);
  EXPECT_EQ(PROTO_DisplayedStage(), 1);
  // The text buffer has no lines: the line end cleared its rest, the
  // second line overwrote the first.
  std::string text = PROTO_TextBuffer();
  ASSERT_EQ(text.size(), static_cast<std::size_t>(kProtoTextBuffer));
  EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), "more1");
  EXPECT_EQ(PROTO_DrawEventToBuffer(user_, 0, 2), 1);
  EXPECT_STREQ(PROTO_TextBuffer(), "ev2.0");
  EXPECT_EQ(PROTO_DisplayedStage(), 2);
}

TEST_F(ProtoWalkTest, DrawingAnEventIntoAWindowLine) {
  // Into a cell line: the stage colour, the text, the rest blank.
  std::array<std::uint32_t, 12> cells{};
  cells.fill(0xFFFFFFFFu);
  WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
  WIN_GoTo(0, 0);
  PROTO_DrawEvent(user_, 0, 2, 0, 1);
  const std::string text = "ev2.0";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    EXPECT_EQ(cells[i], 0x1400u | static_cast<std::uint8_t>(c)) << i;
  }
  // Output codes: indent by the stages above, fill, line end.
  cells.fill(0);
  WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
  WIN_GoTo(0, 0);
  user_.services.output(&user_, PROTO_OUT_NORMAL);
  user_.services.output(&user_, PROTO_OUT_INDENT);  // displayed stage 2 of 2: column 0
  user_.services.print(&user_, "a");
  user_.services.output(&user_, PROTO_OUT_ERROR);
  user_.services.print(&user_, "b");
  user_.services.output(&user_, PROTO_OUT_FILL);
  EXPECT_EQ(cells[0], static_cast<std::uint32_t>('a'));
  EXPECT_EQ(cells[1], 0x7800u | 'b');
  EXPECT_EQ(cells[2], 0x7805u);
  EXPECT_EQ(cells[11], 0x7805u);
  PROTO_DrawEventToBuffer(user_, 0, 1);  // displayed stage 1 of 2
  cells.fill(0);
  WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
  WIN_GoTo(0, 0);
  user_.services.output(&user_, PROTO_OUT_NORMAL);
  user_.services.output(&user_, PROTO_OUT_INDENT);
  user_.services.print(&user_, "x");
  EXPECT_EQ(cells[2], static_cast<std::uint32_t>('x'));
}

// ---- Search and export ----------------------------------------------------------------------------

TEST_F(ProtoWalkTest, SearchFindsTheNextRecordWithAMatchingEvent) {
  PROTO_SetMatchFunction(&user_, &MatchEven, nullptr, 0x11);  // stage 1: events 0 and 2 match
  struct Case {
    std::int32_t from;
    std::int32_t limit;
    bool backward;
    int result;
    std::int32_t record;
  };
  const Case cases[] = {
      {0, 5, false, 1, 1},   {1, 5, false, 1, 3},  {3, 5, false, 0, 4},  {1, 2, false, 0, 2},
      {5, 0, true, 1, 3},    {3, 0, true, 1, 1},   {1, 0, true, 0, 0},   {5, 4, true, 0, 4},
  };
  for (const Case& c : cases) {
    std::int32_t record = c.from;
    EXPECT_EQ(PROTO_Search(user_, record, c.limit, c.backward), c.result) << c.from << " " << c.backward;
    EXPECT_EQ(record, c.record) << c.from << " " << c.backward;
  }
  // Matching stage 2 (only event 0, at record 1).
  PROTO_SetMatchFunction(&user_, &MatchEven, nullptr, 2);
  std::int32_t record = 0;
  EXPECT_EQ(PROTO_Search(user_, record, 5, false), 1);
  EXPECT_EQ(record, 1);
  EXPECT_EQ(PROTO_Search(user_, record, 5, false), 0);
}

TEST_F(ProtoWalkTest, ExportWritesTheEventsOfTheExportStage) {
  PROTO_SetExportFunction(&user_, &ExportEvent, nullptr, 1);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string file = dir_ / "export.txt";
  // from = to: every event of the stage.
  EXPECT_EQ(PROTO_Export(user_, 2, 2, file.c_str()), 1);
  EXPECT_EQ(read(file), "t=20;\nt=20;\nt=40;\n");
  // A range of records: only the events of those records.
  EXPECT_EQ(PROTO_Export(user_, 2, 5, file.c_str()), 1);
  EXPECT_EQ(read(file), "t=40;\n");
  EXPECT_EQ(PROTO_Export(user_, 0, 1, file.c_str()), 1);
  EXPECT_EQ(read(file), "t=20;\nt=20;\n");
  // With the choice explicit, equal ends are one record.
  const struct {
    std::int32_t from, to;
    bool all;
    const char* text;
  } explicitCases[] = {
      {1, 1, false, "t=20;\nt=20;\n"},
      {3, 3, false, "t=40;\n"},
      {2, 2, false, ""},
      {5, 5, false, ""},
      {3, 3, true, "t=20;\nt=20;\nt=40;\n"},
  };
  for (const auto& c : explicitCases) {
    SCOPED_TRACE(c.from);
    PROTO_ExportRecords(user_, c.from, c.to, file.c_str(), c.all);
    EXPECT_EQ(read(file), c.text);
  }
  // Line ends and code 0 while exporting; the window is not touched.
  PROTO_SetExportFunction(
      &user_,
      [](ProtoAnalysisState* s, const void*, void*) {
        s->services.output(s, PROTO_OUT_ERROR);
        s->services.printFormatted(s, "a");
        s->services.output(s, PROTO_OUT_NUL);
        s->services.output(s, PROTO_OUT_FILL);
        s->services.output(s, PROTO_OUT_NEWLINE);
      },
      nullptr, 2);
  EXPECT_EQ(PROTO_Export(user_, 0, 0, file.c_str()), 1);
  EXPECT_EQ(read(file), std::string("a\0\na\0\n", 6));
  // After the export the output goes to the window again.
  std::array<std::uint32_t, 4> cells{};
  WIN_OutputToCells(cells.data(), 4);
  WIN_GoTo(0, 0);
  user_.services.print(&user_, "w");
  EXPECT_EQ(cells[0] & 0xFF, static_cast<std::uint32_t>('w'));
  // A file that cannot be opened ends the command with the file layer's error.
  EXPECT_FALSE(Run("", [&] { PROTO_Export(user_, 0, 0, (dir_ / "no/such/dir/x.txt").c_str()); }));
  EXPECT_NE(Key(), "");
}

// A user break stops the search, the export and a stage that polls it,
// with "interrupted".
TEST_F(ProtoWalkTest, UserBreakIsInterrupted) {
  PROTO_SetMatchFunction(&user_, &MatchEven, nullptr, 1);
  PROTO_SetExportFunction(&user_, &ExportEvent, nullptr, 1);
  const std::string file = dir_ / "export.txt";
  WIN_SetBreakFlag(true);
  std::int32_t record = 0;
  EXPECT_EQ(PROTO_Search(user_, record, 5, false), -1);
  EXPECT_EQ(Message(), "interrupted");
  WIN_ClearMessageLine();
  EXPECT_EQ(PROTO_Export(user_, 0, 0, file.c_str()), -1);
  EXPECT_EQ(Message(), "interrupted");
  WIN_ClearMessageLine();
  EXPECT_EQ(user_.services.breakCheck(&user_), 1);
  EXPECT_EQ(Message(), "interrupted");
  WIN_SetBreakFlag(false);
  EXPECT_EQ(user_.services.breakCheck(&user_), 0);
  // The interrupted export closed its file: the next one writes.
  EXPECT_EQ(PROTO_Export(user_, 0, 0, file.c_str()), 1);
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "t=20;");
}

TEST_F(ProtoEngineTest, OrOfEventFields) {
  ProtoAnalysisState& s = user_;
  Prepare(s, 1);
  s.recordSize[1] = 16;
  PROTO_SetLevelDecoder(
      &s,
      [](ProtoAnalysisState*, void* buffer, std::int32_t, const void*, std::int32_t, void*) -> std::int32_t {
        auto* b = static_cast<std::uint8_t*>(buffer);
        const std::uint32_t words[2] = {0x100, 0x3};
        for (int i = 0; i < 2; ++i) {
          std::memcpy(b + 16 * i + 8, &words[i], 4);
          b[16 * i + 12] = static_cast<std::uint8_t>(0x10 << i);
          b[16 * i + 14] = static_cast<std::uint8_t>(0x40 >> i);
        }
        return 2;
      },
      nullptr, 16, 1);
  ASSERT_EQ(Decode(s, {0, 1}), 1);
  std::uint32_t word = 0;
  std::uint8_t b12 = 0;
  std::uint8_t b14 = 0;
  PROTO_OrEventFields(s, 1, &word, &b12, &b14);
  EXPECT_EQ(word, 0x103u);
  EXPECT_EQ(b12, 0x30);
  EXPECT_EQ(b14, 0x60);
}

}  // namespace
