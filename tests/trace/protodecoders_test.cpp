// The built-in protocol decoders through the engine: each is chosen by its
// keyword on a real command line (its arguments read by the command
// processor), handed over and run over waveforms made from byte lists
// (tests/support/protowave.h); the tests read the events the stages made,
// the texts the display functions draw and the export files.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/message_line.h"
#include "tests/support/protowave.h"
#include "trace/analyzer/protoengine.h"

namespace {

using protowave::Wave;

std::function<void()> g_body;
int RunX(std::uintptr_t) {
  g_body();
  return 1;
}
CommandEntry kRoot[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &RunX, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Channels are named c0 to c7 (bit i of a record's levels); an optional
// one left out is written as ",".
const int kChannelBits[8] = {0, 1, 2, 3, 4, 5, 6, 7};
std::int32_t ParseChannel(ProtoAnalysisState* s, const char* prompt, std::uint32_t kind) {
  (void)prompt;
  CBF_SkipBlanks();
  const std::string_view text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  const void* bound = nullptr;
  if (at + 1 < text.size() && text[at] == 'c' && text[at + 1] >= '0' && text[at + 1] <= '7') {
    bound = &kChannelBits[text[at + 1] - '0'];
    CBF_SetParseCursor(at + 2);
  } else {
    if (!(kind & PROTO_ARG_OPTIONAL)) CBF_ErrSyntax();
    if (at < text.size() && text[at] == ',') CBF_SetParseCursor(at + 1);
  }
  CBF_SkipBlanks();
  s->channel[static_cast<std::size_t>(s->channelCount++)] = bound;
  return s->channelCount;
}

std::vector<protowave::Record> g_records;
std::int32_t ReadSample(ProtoAnalysisState* s, std::int64_t n, std::int64_t* time, std::uint32_t* values) {
  if (n < 0 || n >= static_cast<std::int64_t>(g_records.size())) return -1;
  const protowave::Record& r = g_records[static_cast<std::size_t>(n)];
  *time = r.time;
  for (std::int32_t i = 0; i < s->channelCount; ++i)
    if (const auto* bit = static_cast<const int*>(s->channel[static_cast<std::size_t>(i)]))
      values[i] = (r.levels >> *bit) & 1u;
  return 0;
}

// The same records a block at a time, as a caller with a block reader gives
// them.
std::int32_t ReadSamples(ProtoAnalysisState* s, std::int64_t first, std::int32_t count, std::int64_t* times,
                         std::uint8_t* levels, std::int32_t stride) {
  std::int32_t k = 0;
  for (; k < count; ++k) {
    std::array<std::uint32_t, PROTO_MAX_CHANNELS + PROTO_RAW_VALUES> values{};
    if (ReadSample(s, first + k, &times[k], values.data()) != 0) break;
    for (std::int32_t i = 0; i < s->channelCount && i < stride; ++i)
      if (s->channel[static_cast<std::size_t>(i)])
        levels[static_cast<std::ptrdiff_t>(k) * stride + i] = static_cast<std::uint8_t>(values[static_cast<std::size_t>(i)]);
  }
  return k;
}

template <typename T>
T Field(const void* event, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(event) + offset, sizeof v);
  return v;
}

class ProtoDecoderTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_Debugger()->rootTable = kRoot;
    DEV_InitAll();
    WIN_ClearMessageLine();
  }
  void TearDown() override {
    g_body = nullptr;
    PROTO_Unload(setup_);
    PROTO_Unload(PROTO_State());
    CoreTest::TearDown();
  }

  // Loads "X <args>" in the mode and decodes the wave; false when the
  // command ended with an error.
  // With cutAt, the recording ends at that time (a last record with the
  // levels then); with blocks, the samples are also given a block at a
  // time.
  bool Decode(const std::string& args, const Wave& wave, std::int32_t mode = PROTO_MODE_LIST, std::int64_t cutAt = -1,
              bool blocks = false) {
    g_records = wave.Records();
    if (cutAt >= 0) {
      while (g_records.size() > 1 && g_records.back().time >= cutAt) g_records.pop_back();
      g_records.push_back({cutAt, g_records.back().levels});
    }
    PROTO_Unload(setup_);
    setup_ = ProtoAnalysisState{};
    g_body = [&] {
      PROTO_Load(&ParseChannel, &ReadSample, mode);
      PROTO_ResetState(setup_);
    };
    WIN_ClearMessageLine();
    if (CBF_Execute(("X " + args).c_str()) != 1) return false;
    if (blocks) setup_.sampleBlockReader = &ReadSamples;
    const auto last = static_cast<std::int32_t>(g_records.size()) - 1;
    return PROTO_AllocBuffers(setup_, nullptr, ++key_, last + 17, 0, last) == 1;
  }
  std::int32_t Count(int stage) const { return setup_.levelCount[static_cast<std::size_t>(stage)]; }
  const std::uint8_t* Event(int stage, std::int32_t i) const {
    return static_cast<const std::uint8_t*>(PROTO_Event(setup_, stage, i));
  }
  // The text the display function draws for an event (one line).
  std::string Text(int stage, std::int32_t i) {
    PROTO_DrawEventToBuffer(setup_, i, stage);
    std::string text = PROTO_TextBuffer();
    // A line filled or cleared to its end: what was written.
    if (text.size() == kProtoTextBuffer) text.erase(text.find_last_not_of(std::string(" \x05", 2)) + 1);
    return text;
  }
  std::vector<std::string> Texts(int stage) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < Count(stage); ++i) out.push_back(Text(stage, i));
    return out;
  }
  // The export file of every event.
  std::string Export() {
    const std::string path = dir_ / "export.txt";
    bool ok = false;
    g_body = [&] { ok = PROTO_Export(setup_, 0, 0, path.c_str()) == 1; };
    EXPECT_EQ(CBF_Execute("X"), 1);
    EXPECT_TRUE(ok);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  // A hand-written export file of tests/trace/fixtures/protodecoders.
  static std::string Expected(const std::string& name) {
    std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/protodecoders/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Searches from the record (exclusive) towards the limit: the record
  // found, or -1.
  std::int32_t Search(std::int32_t from, bool backward) {
    std::int32_t record = from;
    int found = 0;
    g_body = [&] { found = PROTO_Search(setup_, record, backward ? setup_.firstRecord : setup_.lastRecord, backward); };
    EXPECT_EQ(CBF_Execute("X"), 1);
    return found == 1 ? record : -1;
  }
  // The record an event of a stage belongs to (from the index).
  std::int32_t RecordOf(int stage, std::int32_t event) const {
    for (std::int32_t i = 0; i < setup_.indexCount; ++i) {
      const ProtocolIndexEntry& e = setup_.index[static_cast<std::size_t>(i)];
      if (e.stage == stage && e.event == event) return e.record;
    }
    return -1;
  }

  ProtoAnalysisState setup_{};
  std::uint32_t key_ = 0;
};

// ---- ASYNC -------------------------------------------------------------------------------------

TEST_F(ProtoDecoderTest, AsyncFramesCharactersWithParityAndStopBits) {
  struct Case {
    const char* args;
    protowave::UartFormat sent;
    std::vector<std::uint8_t> bytes;
    int decodedBits;
    std::vector<int> flags;  // per character
  };
  const std::vector<Case> cases = {
      {"c0", {9600, 8, 0, 1}, {0x41, 0x00, 0xFF}, 8, {0, 0, 0}},
      {"c0 115200. + NONE 8 1STOP", {115200, 8, 0, 1}, {0x55, 0xA5, 0x0D}, 8, {0, 0, 0}},
      {"c0 57600. + EVEN 7 2STOP", {57600, 7, 2, 2}, {0x41, 0x7F, 0x30}, 7, {0, 0, 0}},
      {"c0 57600. + ODD 7", {57600, 7, 1, 1}, {0x41, 0x03}, 7, {0, 0}},
      // The line sends odd parity: an even-parity decoder flags each.
      {"c0 19200. + EVEN", {19200, 8, 1, 1}, {0x41, 0x03}, 8, {0x02, 0x02}},
      // Eight data bits read as seven: bit 7 is the stop bit.
      {"c0 9600. + NONE 7", {9600, 8, 0, 1}, {0x7F, 0x80}, 7, {0x01, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Wave w(10000000, 1);
    protowave::Uart(w, 0, c.bytes, c.sent);
    ASSERT_TRUE(Decode(std::string("ASYNC ") + c.args, w)) << msgline::Text();
    ASSERT_EQ(Count(1), static_cast<std::int32_t>(c.bytes.size()));
    const int mask = (1 << c.decodedBits) - 1;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      const std::uint8_t* e = Event(1, static_cast<std::int32_t>(i));
      EXPECT_EQ(e[8], c.bytes[i] & mask) << i;
      EXPECT_EQ(e[9], c.flags[i]) << i;
      EXPECT_EQ(Field<std::int32_t>(e, 16), static_cast<std::int32_t>(i));
    }
  }
}

// Polarity "-": the line idles low and its levels are read inverted.
TEST_F(ProtoDecoderTest, AsyncReadsAnInvertedLine) {
  std::vector<int> bits(16, 0);
  for (std::uint8_t c : {std::uint8_t{0x31}, std::uint8_t{0xC8}}) {
    bits.push_back(1);
    for (int i = 0; i < 8; ++i) bits.push_back(!((c >> i) & 1));
    bits.insert(bits.end(), 3, 0);
  }
  Wave w(10000000, 0);
  protowave::SendBits(w, 0, bits, 38400);
  ASSERT_TRUE(Decode("ASYNC c0 38400. -", w)) << msgline::Text();
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"Hex: 31 -- '1' -- Data #0x0", "Hex: c8 -- '\xc8' -- Data #0x1"}));
}

TEST_F(ProtoDecoderTest, AsyncShowsCharactersBreaksAndErrors) {
  // Low for 15 bit times before any idle: a line break; then the line
  // idles and sends 'A' with its stop bit low, and 'B'.
  std::vector<int> bits(15, 0);
  bits.insert(bits.end(), 20, 1);
  for (std::uint8_t c : {std::uint8_t{'A'}, std::uint8_t{'B'}}) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) bits.push_back((c >> i) & 1);
    bits.push_back(c == 'A' ? 0 : 1);
    bits.insert(bits.end(), 3, 1);
  }
  Wave w(10000000, 0);
  protowave::SendBits(w, 0, bits, 9600);
  ASSERT_TRUE(Decode("ASYNC c0", w)) << msgline::Text();
  const std::vector<std::string> expected = {
      "\x05\x05\x05 Line Break",
      "Hex: 41 -- 'A' -- Data #0x0",
      "Hex: 42 -- 'B' -- Data #0x1",
  };
  ASSERT_EQ(Count(1), 3);
  EXPECT_EQ(Text(1, 0).substr(0, expected[0].size()), expected[0]);
  EXPECT_EQ(Text(1, 1), expected[1] + "\x05\x05\x05 Stop Bit Error");
  EXPECT_EQ(Text(1, 2), expected[2]);
}

TEST_F(ProtoDecoderTest, AsyncStringsEndAtLineFeedsAndAtTheEnd) {
  Wave w(10000000, 1);
  protowave::Uart(w, 0, {'A', 'B', '\n', 'C', 'D'}, {9600, 8, 0, 1});
  ASSERT_TRUE(Decode("ASYNC c0 9600. + NONE 8 1STOP STRING", w)) << msgline::Text();
  ASSERT_EQ(Count(1), 2);
  EXPECT_EQ(Event(1, 0)[9], 0x08);
  EXPECT_EQ(Field<std::int32_t>(Event(1, 0), 12), 2);
  EXPECT_EQ(Text(1, 0), "AB");
  EXPECT_EQ(Field<std::int32_t>(Event(1, 1), 12), 3);
  EXPECT_EQ(Field<std::int32_t>(Event(1, 1), 16), 2);
  EXPECT_EQ(Text(1, 1), "\nCD");
  // The first string carries the time of the line feed, the last that of
  // its last character.
  EXPECT_LT(Field<std::int64_t>(Event(1, 0), 0), Field<std::int64_t>(Event(1, 1), 0));
}

TEST_F(ProtoDecoderTest, ArgumentsOutsideTheirRangesAndMissingChannelsEndTheLoad) {
  Wave w(10000000, 1);
  protowave::Uart(w, 0, {'A'}, {9600, 8, 0, 1});
  struct Case {
    const char* args;
    const char* key;
  };
  for (const Case& c : {Case{"ASYNC c0 999.", "##cbf_valtoosmall"}, Case{"ASYNC", "##cbf_serror"},
                        Case{"CAN c0 100000001.", "##cbf_valtoolarge"}, Case{"I2C c0", "##cbf_serror"},
                        Case{"JTAG c0 c1 c2", "##cbf_serror"}, Case{"USB c0", "##cbf_serror"},
                        Case{"JTAG c0 c1 c2 c3 , Nowhere", ""}}) {
    SCOPED_TRACE(c.args);
    const bool ok = Decode(c.args, w);
    EXPECT_EQ(ok, std::string(c.key).empty());
    if (!ok) { EXPECT_EQ(Key(), c.key); }
  }
}

// ---- CAN ---------------------------------------------------------------------------------------

TEST_F(ProtoDecoderTest, CanWalksStandardAndExtendedDataAndRemoteFrames) {
  struct Case {
    const char* name;
    protowave::CanFrame frame;
    const char* options;
    std::vector<std::pair<int, std::uint32_t>> events;  // kind, value
  };
  const std::vector<Case> cases = {
      {"standard data", {0x123, false, false, 2, {0x11, 0x22}}, "", {{16, 0}, {32, 0x123}, {48, 0}, {96, 0x11}, {96, 0x22}}},
      {"standard remote", {0x7FF, false, true, 3, {}}, "", {{16, 0}, {32, 0x7FF}, {48, 1}}},
      {"extended data", {0x1ABCDE0F, true, false, 1, {0xF0}}, "", {{16, 0}, {32, 0x1ABCDE0F >> 18}, {34, 0x1ABCDE0F & 0x3FFFF}, {48, 0}, {96, 0xF0}}},
      {"extended remote", {0x0000001F, true, true, 0, {}}, "", {{16, 0}, {32, 0}, {34, 0x1F}, {48, 1}}},
      // Stuff bits inside the identifier and the data.
      {"stuffed", {0x000, false, false, 2, {0x00, 0xFF}}, "", {{16, 0}, {32, 0}, {48, 0}, {96, 0x00}, {96, 0xFF}}},
      {"standard data ALL", {0x123, false, false, 1, {0x5A}}, " ALL",
       {{16, 0}, {32, 0x123}, {48, 0}, {64, 0}, {80, 1}, {96, 0x5A}, {112, 0xFFFF}, {128, 1}, {144, 0x7F}, {160, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wave w(16000000, 1);
    protowave::Can(w, 0, {c.frame}, 500000);
    ASSERT_TRUE(Decode(std::string("CAN c0 500000.") + c.options, w)) << msgline::Text();
    std::vector<std::pair<int, std::uint32_t>> got;
    for (std::int32_t i = 0; i < Count(1); ++i) got.emplace_back(Event(1, i)[12], Field<std::uint32_t>(Event(1, i), 8));
    // The CRC is not checked: its value is compared by its delimiter bit.
    for (auto& [kind, value] : got)
      if (kind == 112) value = (value & 1) ? 0xFFFF : 0;
    EXPECT_EQ(got, c.events);
  }
}

TEST_F(ProtoDecoderTest, CanReportsMissingAcknowledgeAndDominantStart) {
  Wave w(16000000, 0);
  w.Advance(8 * 32);  // dominant for eight bit times before any idle
  protowave::Can(w, 0, {{0x100, false, false, 0, {}}}, 500000, false);
  ASSERT_TRUE(Decode("CAN c0 500000. ALL", w)) << msgline::Text();
  std::vector<std::string> texts = Texts(1);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Error: Start of Frame Error");
  bool noAck = false;
  bool notAcknowledged = false;
  for (const std::string& t : texts) {
    noAck |= t == "Error: No Acknowledge";
    notAcknowledged |= t == "    3 not acknowledged Frame";
  }
  EXPECT_TRUE(noAck) << ::testing::PrintToString(texts);
  EXPECT_TRUE(notAcknowledged) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[2], "  100 Ident. 11 bit");
}

TEST_F(ProtoDecoderTest, CanSixEqualBitsInAFrameAreAStuffingError) {
  Wave w(16000000, 1);
  // Idle, start of frame and eight dominant identifier bits unstuffed.
  std::vector<int> bits(12, 1);
  for (int i = 0; i < 9; ++i) bits.push_back(0);
  for (int i = 0; i < 30; ++i) bits.push_back(i % 2);
  protowave::SendBits(w, 0, bits, 500000);
  ASSERT_TRUE(Decode("CAN c0 500000.", w)) << msgline::Text();
  ASSERT_GE(Count(1), 2);
  EXPECT_EQ(Event(1, 0)[12], 16);
  EXPECT_EQ(Event(1, 1)[12], 1);
  EXPECT_EQ(Text(1, 1), "   00 Bitstuffing Error ");
}

// ---- I2C ---------------------------------------------------------------------------------------

TEST_F(ProtoDecoderTest, I2cBytesWithAcknowledgeAndStopConditions) {
  using namespace protowave;
  Wave w(10000000, 3);
  I2c(w, 0,
      {I2cStart(), I2cByte(0xA0), I2cByte(0x12, false), I2cStop(), I2cStart(), I2cByte(0xA1), I2cStart(),
       I2cByte(0x33), I2cByte(0x44, false), I2cByte(0x55), I2cStop()});
  ASSERT_TRUE(Decode("I2C c0 c1", w)) << msgline::Text();
  EXPECT_EQ(Export(), Expected("i2c_export.txt"));
  EXPECT_EQ(Text(2, 1), "a0 Data #0 \x05 ack ");
  EXPECT_EQ(Text(2, 8), "44 Data #4 \x05\x05\x05 Error: Missed Ack ");
  EXPECT_EQ(Text(1, 0), "SCL : 1   SDA : 1");
}

TEST_F(ProtoDecoderTest, I2cShortPulsesAreRemovedAndAStopDropsAPartialByte) {
  using namespace protowave;
  Wave w(100000000, 3);  // 10 ns samples
  I2c(w, 0, {I2cStart(), I2cByte(0x5A)});
  // A bit with a 300 ns spike on SDA while SCL is high, two more bits,
  // then a stop condition.
  const auto clock = [&](bool spike) {
    w.Set(1, true);
    w.Advance(250);
    w.Set(0, true);
    w.Advance(100);
    if (spike) {
      w.Set(1, false);
      w.Advance(30);
      w.Set(1, true);
    }
    w.Advance(100);
    w.Set(0, false);
    w.Advance(250);
  };
  clock(true);
  clock(false);
  clock(false);
  w.Set(1, false);
  w.Advance(250);
  w.Set(0, true);
  w.Advance(250);
  w.Set(1, true);
  w.Advance(1000);
  ASSERT_TRUE(Decode("I2C c0 c1", w)) << msgline::Text();
  EXPECT_EQ(Export(),
            "-- Start Condition ----\n"
            "5a Data #0 - ack\n"
            "-- Stop Condition -----\n");
}

// Find by byte: the records of the bytes searched for, forward and
// backward; the list lines of a record are its events.
TEST_F(ProtoDecoderTest, I2cFindsBytesForwardAndBackward) {
  using namespace protowave;
  Wave w(10000000, 3);
  I2c(w, 0, {I2cStart(), I2cByte(0xA0), I2cByte(0x12), I2cByte(0x34), I2cByte(0x12), I2cStop()});
  ASSERT_TRUE(Decode("I2C c0 c1 0x12", w, PROTO_MODE_FIND)) << msgline::Text();
  ASSERT_EQ(Count(2), 6);
  const std::int32_t first = RecordOf(2, 2);
  const std::int32_t second = RecordOf(2, 4);
  ASSERT_GT(second, first);
  EXPECT_EQ(Search(-1, false), first);
  EXPECT_EQ(Search(first, false), second);
  EXPECT_EQ(Search(second, false), -1);
  EXPECT_EQ(Search(setup_.lastRecord + 1, true), second);
  EXPECT_EQ(Search(second, true), first);
  EXPECT_EQ(Search(first, true), -1);
  // The record of the second 0x12 lists that byte (the list starts at the
  // bus events).
  std::int32_t cursor = PROTO_ForwardPosition(setup_, second);
  std::int32_t record = second;
  std::vector<std::string> lines;
  int stage = 0;
  std::int32_t number = 0;
  while (PROTO_NextEvent(setup_, cursor, record, 2, &stage, &number, nullptr) > 0) {
    std::string text = PROTO_TextBuffer();
    text.erase(text.find_last_not_of(std::string(" \x05", 2)) + 1);
    lines.push_back(text);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"12 Data #3 \x05 ack"});
}

// ---- JTAG --------------------------------------------------------------------------------------

std::vector<protowave::JtagClock> Scans() {
  std::vector<protowave::JtagClock> clocks;
  for (int i = 0; i < 5; ++i) clocks.push_back({1, 0, 0});  // Test-Logic-Reset
  clocks.push_back({0, 0, 0});                             // Run-Test/Idle
  protowave::JtagScan(clocks, true, {0, 1, 0, 1, 1, 0, 1, 0}, {1, 0, 0, 0, 0, 0, 0, 0});  // 0x5A, 0x01
  protowave::JtagScan(clocks, false, {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  return clocks;
}

TEST_F(ProtoDecoderTest, JtagScansExportAsInitialisers) {
  Wave w(10000000, 0);
  protowave::Jtag(w, 0, Scans());
  ASSERT_TRUE(Decode("JTAG c0 c1 c2 c3", w)) << msgline::Text();
  ASSERT_EQ(Count(2), 2);
  EXPECT_EQ(Export(), Expected("jtag_export.txt"));
  // The start state found: every candidate reaches Test-Logic-Reset after
  // the five clocks with TMS high, so the lowest wins.
  EXPECT_EQ(Text(1, 0), "  TMS=1 TDI=0 TDO=0      Exit2-DR");
  EXPECT_EQ(Text(1, 5), "  TMS=0 TDI=0 TDO=0      Test-Logic-Reset");
  // The second line of a scan's display: the shifted-out bits.
  EXPECT_EQ(Text(2, 0), "IR_OUT(008)=0x01");
}

TEST_F(ProtoDecoderTest, JtagFindsItsStartStateAndCutsLongScans) {
  // Without a reset: an instruction scan and a data scan from Run-Test/Idle.
  // The start state found is the lowest that walks as Run-Test/Idle does
  // (Update-DR); the 130-bit data scan is cut after 128 bits.
  std::vector<protowave::JtagClock> clocks;
  clocks.push_back({0, 0, 0});
  protowave::JtagScan(clocks, true, {1, 0, 1, 1}, {});
  protowave::JtagScan(clocks, false, std::vector<int>(130, 1), {});
  Wave w(10000000, 0);
  protowave::Jtag(w, 0, clocks);
  ASSERT_TRUE(Decode("JTAG c0 c1 c2 c3", w)) << msgline::Text();
  EXPECT_EQ(Event(1, 0)[12], 5);
  ASSERT_EQ(Count(2), 3);
  EXPECT_EQ(Field<std::int32_t>(Event(2, 0), 8), 14);
  EXPECT_EQ(Field<std::uint32_t>(Event(2, 0), 12), 4u);
  EXPECT_EQ(Field<std::int32_t>(Event(2, 1), 8), 6);
  EXPECT_EQ(Field<std::uint32_t>(Event(2, 1), 12), 128u);
  EXPECT_EQ(Field<std::int32_t>(Event(2, 2), 8), 2);
  EXPECT_EQ(Field<std::uint32_t>(Event(2, 2), 12), 2u);
  EXPECT_EQ(Text(2, 2), "..DR_O(002)=0x0");
  // A given start state wins over the search (a keyword of the state list
  // as written, or down to its capitals).
  for (const auto& [state, code] : {std::pair{"Test-Logic-Reset", 15}, std::pair{"Run-Test/Idle", 12},
                                    std::pair{"R-T/I", 12}, std::pair{"select-ir-scan", 4}}) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(Decode(std::string("JTAG c0 c1 c2 c3 , ") + state, w)) << msgline::Text();
    EXPECT_EQ(Event(1, 0)[12], code);
  }
}

TEST_F(ProtoDecoderTest, JtagTrstHeldLowMakesNoEvents) {
  std::vector<protowave::JtagClock> clocks(4, {0, 0, 0});
  Wave w(10000000, 0);  // TRST (c4) low
  protowave::Jtag(w, 0, clocks);
  w.Set(4, true);
  protowave::Jtag(w, 0, {{0, 0, 0}, {1, 0, 0}});
  ASSERT_TRUE(Decode("JTAG c0 c1 c2 c3 c4", w)) << msgline::Text();
  ASSERT_EQ(Count(1), 2);
  EXPECT_EQ(Event(1, 0)[12], 15);
  EXPECT_EQ(Event(1, 1)[12], 12);
}

// Find by TAP state: the records of the clocks in Shift-IR.
TEST_F(ProtoDecoderTest, JtagFindsClocksByState) {
  Wave w(10000000, 0);
  protowave::Jtag(w, 0, Scans());
  ASSERT_TRUE(Decode("JTAG c0 c1 c2 c3 , , Shift-IR", w, PROTO_MODE_FIND)) << msgline::Text();
  std::vector<std::int32_t> shifts;
  for (std::int32_t i = 0; i < Count(1); ++i)
    if (Event(1, i)[12] == 10) shifts.push_back(RecordOf(1, i));
  ASSERT_EQ(shifts.size(), 8u);
  std::vector<std::int32_t> forward;
  for (std::int32_t r = Search(-1, false); r >= 0; r = Search(r, false)) forward.push_back(r);
  EXPECT_EQ(forward, shifts);
  EXPECT_EQ(Search(setup_.lastRecord + 1, true), shifts.back());
  EXPECT_STREQ(PROTO_GetListText(setup_, 0, nullptr), "Exit2-DR");
}

// ---- USB ---------------------------------------------------------------------------------------

TEST_F(ProtoDecoderTest, UsbPacketsBytesAndEnds) {
  using namespace protowave;
  Wave w(64000000, 1);
  w.Advance(64);
  UsbPacket(w, 0, {0x2D, 0x00, 0x10});                                      // SETUP
  UsbPacket(w, 0, {0xC3, 0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0xDD, 0x94});  // DATA0
  UsbPacket(w, 0, {0xD2});                                                  // ACK
  UsbPacket(w, 0, {0xFF, 0xFF}, 3);                                         // stuffed, EOP of three bits
  UsbReset(w, 0, 10e-6);
  UsbPacket(w, 0, {0x69, 0x81, 0x58});                                      // IN
  ASSERT_TRUE(Decode("USB c0 c1", w)) << msgline::Text();
  std::vector<std::string> names;
  std::vector<std::string> texts;
  for (std::int32_t i = 0; i < Count(1); ++i) {
    names.emplace_back(PROTO_GetListText(setup_, i, nullptr));
    texts.push_back(Text(1, i));
  }
  // The bus idles from the first sample (an empty run and the idle run
  // are two gaps); the last packet ends with its end of packet.
  const std::vector<std::string> expected = {
      "gap", "gap", "sync", "#setup", "#setup", "#setup", "eop",                            // SETUP
      "gap", "sync", "#data0", "#data0", "#data0", "#data0", "#data0", "#data0", "#data0",  // DATA0
      "#data0", "#data0", "#data0", "#data0", "eop",                                        //
      "gap", "sync", "#ack", "eop",                                                         // ACK
      "gap", "sync", "#other", "#other", "eop", "errors",                                   // FF FF
      "busreset", "gap", "sync", "#in", "#in", "#in", "eop"};                               // IN
  EXPECT_EQ(names, expected) << ::testing::PrintToString(texts);
  ASSERT_GE(texts.size(), 10u);
  EXPECT_EQ(texts[2], " -- 80 sync");
  EXPECT_EQ(texts[3], " -- 2d #setup");
  EXPECT_EQ(texts[11], " 01 06");
  EXPECT_EQ(texts[27], " -- ff error:illegal packet");
  EXPECT_EQ(texts[30], "error:eop ");
  EXPECT_EQ(texts[31], "BUS RESET");
}

// A PRE packet switches to low speed: the low-speed packet that follows
// after four idle bit times begins with its own SYNC; its end of packet
// brings full speed back.
TEST_F(ProtoDecoderTest, UsbLowSpeedPacketAfterPre) {
  using namespace protowave;
  Wave w(64000000, 1);
  w.Advance(64);
  UsbPacket(w, 0, {0x3C}, 0, 4);
  UsbPacket(w, 0, {0x69, 0x81, 0x58}, 2, 8, kUsbLowSpeed, 0);
  UsbPacket(w, 0, {0xD2});
  ASSERT_TRUE(Decode("USB c0 c1", w)) << msgline::Text();
  const std::vector<std::string> expected = {"gap", "gap", " -- 80 sync", " -- 3c #pre", " -- 80 sync", " -- 69 #in",
                                             " 00 81", " 01 58", "eop", "gap", " -- 80 sync", " -- d2 #ack", "eop"};
  EXPECT_EQ(Texts(1), expected);
}

// The chart of packet bytes: the nearest event to a time and the values
// of the positions asked for.
TEST_F(ProtoDecoderTest, UsbChartsBytesAndFindsTheNearestEvent) {
  using namespace protowave;
  Wave w(64000000, 1);
  w.Advance(64);
  UsbPacket(w, 0, {0xC3, 0x11, 0x22, 0x33, 0x44});
  ASSERT_TRUE(Decode("USB c0 c1 2. 4.", w, PROTO_MODE_DRAW)) << msgline::Text();
  std::int32_t count = 0;
  std::int64_t at = 0;
  const std::int64_t first = Field<std::int64_t>(Event(1, 0), 0);
  EXPECT_EQ(PROTO_FindEventByTime(setup_, first - 1, &at, &count), -1);
  EXPECT_EQ(count, Count(1));
  const std::int64_t fourth = Field<std::int64_t>(Event(1, 4), 0);
  EXPECT_EQ(PROTO_FindEventByTime(setup_, fourth, &at, &count), 4);
  EXPECT_EQ(at, fourth);
  EXPECT_EQ(PROTO_FindEventByTime(setup_, fourth + 1, &at, &count), 4);
  EXPECT_EQ(PROTO_FindEventByTime(setup_, std::int64_t{1} << 40, &at, &count), Count(1));
  // Positions 2 and 4: two curves, filled by the bytes at those positions.
  std::int32_t items = 0;
  PROTO_GetValueRange(&setup_, &items, nullptr, nullptr);
  EXPECT_EQ(items, 2);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> charted;
  for (std::int32_t i = 0; i < Count(1); ++i) {
    std::uint64_t values[PROTO_CHART_VALUES] = {};
    const std::uint32_t mask = PROTO_GetChartValues(setup_, i, nullptr, values);
    if (mask) charted.emplace_back(mask, values[mask == 1 ? 0 : 1]);
  }
  EXPECT_EQ(charted, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 0x11}, {2, 0x33}}));
}

}  // namespace

// ---- Recordings that end inside a frame ----------------------------------------------------

// A frame that the end of the recording cuts off ends as the decoder's error
// event, and that event is in the index (a list and an export show it).  The
// cut is placed from the events of the whole recording: a number of bit
// times after the time of one of its events.
TEST_F(ProtoDecoderTest, AFrameCutByTheEndOfTheRecordingEndsAsAnError) {
  using namespace protowave;
  struct Case {
    const char* name;
    const char* args;
    int stage;
    std::int64_t rate;
    std::uint32_t idle;
    std::function<void(Wave&)> send;
    std::int32_t cutEvent;  // the event of the whole recording the cut follows
    double cutBits;         // bit times after it
    std::int64_t bitTime;
    std::function<void(const std::uint8_t*)> lastIsError;  // the last event of the cut recording
    const char* shown;                                     // in its text
  };
  const auto async = [](std::uint8_t c, std::uint8_t flags) {
    return [=](const std::uint8_t* e) {
      EXPECT_EQ(e[8], c);
      EXPECT_EQ(e[9], flags);
    };
  };
  const std::vector<Case> cases = {
      // The start bit and three data bits of 0x41 came: 1, 0, 0.
      {"async in the data bits", "ASYNC c0 9600.", 1, 10000000, 1, [](Wave& w) { Uart(w, 0, {0x41}, {9600, 8, 0, 1}); }, 0, 4.3,
       kUnitsPerSecond / 9600, async(0x01, 0x01), "Stop Bit Error"},
      // All data bits of 0x5A came, the stop bit did not.
      {"async before the stop bit", "ASYNC c0 9600.", 1, 10000000, 1, [](Wave& w) { Uart(w, 0, {0x5A}, {9600, 8, 0, 1}); }, 0, 9.1,
       kUnitsPerSecond / 9600, async(0x5A, 0x01), "Stop Bit Error"},
      {"can in a data byte", "CAN c0 500000.", 1, 16000000, 1,
       [](Wave& w) { Can(w, 0, {{0x123, false, false, 2, {0x11, 0x22}}}, 500000); }, 3, 3.3, kUnitsPerSecond / 500000,
       [](const std::uint8_t* e) { EXPECT_EQ(e[12], 145); }, "Error: End of Frame Error"},
      {"can in the end of frame", "CAN c0 500000.", 1, 16000000, 1,
       [](Wave& w) { Can(w, 0, {{0x123, false, false, 2, {0x11, 0x22}}}, 500000); }, 4, 8 + 15 + 1 + 2 + 3.3,
       kUnitsPerSecond / 500000, [](const std::uint8_t* e) { EXPECT_EQ(e[12], 145); }, "Error: End of Frame Error"},
      // Byte 0x12 (event 2) waits for its acknowledge: cut in the ninth clock.
      {"i2c before the acknowledge", "I2C c0 c1", 2, 10000000, 3,
       [](Wave& w) { I2c(w, 0, {I2cStart(), I2cByte(0xA0), I2cByte(0x12), I2cStop()}); }, 2, -0.3,
       kUnitsPerSecond / 100000,
       [](const std::uint8_t* e) {
         EXPECT_EQ(e[8], kI2cDataNoAck);
         EXPECT_EQ(Field<std::uint32_t>(e, 12), 0x12u);
         EXPECT_EQ(Field<std::int32_t>(e, 16), 1);
       },
       "12 Data #1 \x05\x05\x05 Error: Missed Ack"},
      // Four bits of 0x12 (0001) came after the acknowledge of 0xA0.
      {"i2c in a byte", "I2C c0 c1", 2, 10000000, 3,
       [](Wave& w) { I2c(w, 0, {I2cStart(), I2cByte(0xA0), I2cByte(0x12), I2cStop()}); }, 1, 4.3,
       kUnitsPerSecond / 100000,
       [](const std::uint8_t* e) {
         EXPECT_EQ(e[8], kI2cDataNoAck);
         EXPECT_EQ(Field<std::uint32_t>(e, 12), 0x10u);
         EXPECT_EQ(Field<std::int32_t>(e, 16), 1);
       },
       "10 Data #1 \x05\x05\x05 Error: Missed Ack"},
      // Three bits of the byte after the PID came.
      {"usb in a packet", "USB c0 c1", 1, 64000000, 1,
       [](Wave& w) {
         w.Advance(64);
         UsbPacket(w, 0, {0x2D, 0x00, 0x10});
       },
       4, 3.3, kUnitsPerSecond / kUsbFullSpeed, [](const std::uint8_t* e) { EXPECT_EQ(e[9], 0x10); }, "error:eop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wave w(c.rate, c.idle);
    c.send(w);
    ASSERT_TRUE(Decode(c.args, w)) << msgline::Text();
    ASSERT_GT(Count(c.stage), c.cutEvent);
    const auto cutAt = Field<std::int64_t>(Event(c.stage, c.cutEvent), 0) + static_cast<std::int64_t>(c.cutBits * static_cast<double>(c.bitTime));
    ASSERT_TRUE(Decode(c.args, w, PROTO_MODE_LIST, cutAt)) << msgline::Text();
    ASSERT_GT(Count(c.stage), 0);
    const std::int32_t last = Count(c.stage) - 1;
    c.lastIsError(Event(c.stage, last));
    EXPECT_NE(Text(c.stage, last).find(c.shown), std::string::npos) << Text(c.stage, last);
    // In time order, and in the index.
    if (last > 0) {
      EXPECT_GE(Field<std::int64_t>(Event(c.stage, last), 0), Field<std::int64_t>(Event(c.stage, last - 1), 0));
    }
    EXPECT_GE(RecordOf(c.stage, last), 0);
  }
}

// The samples given a block at a time decode into the same events as the
// samples read one by one, also where the recording ends inside a frame.
TEST_F(ProtoDecoderTest, SamplesReadInBlocksDecodeAlike) {
  using namespace protowave;
  struct Case {
    const char* args;
    std::uint32_t idle;
    std::function<void(Wave&)> send;
  };
  const std::vector<Case> cases = {
      {"ASYNC c0 115200. + EVEN 7 2STOP", 1, [](Wave& w) { Uart(w, 0, {0x41, 0x7F, 0x30}, {115200, 7, 2, 2}); }},
      {"CAN c0 500000. ALL", 1, [](Wave& w) { Can(w, 0, {{0x1ABCDE0F, true, false, 1, {0xF0}}}, 500000); }},
      {"I2C c0 c1", 3, [](Wave& w) { I2c(w, 0, {I2cStart(), I2cByte(0xA0), I2cByte(0x12, false), I2cStop()}); }},
      {"USB c0 c1", 1,
       [](Wave& w) {
         w.Advance(64);
         UsbPacket(w, 0, {0xC3, 0x11, 0x22});
       }},
      {"JTAG c0 c1 c2 c3", 0, [](Wave& w) { Jtag(w, 0, Scans()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Wave w(64000000, c.idle);
    c.send(w);
    const std::int64_t end = w.tick() * w.Period();
    for (const std::int64_t cutAt : {std::int64_t{-1}, end * 2 / 3}) {
      std::vector<std::vector<std::uint8_t>> events;
      for (const bool blocks : {false, true}) {
        ASSERT_TRUE(Decode(c.args, w, PROTO_MODE_LIST, cutAt, blocks)) << msgline::Text();
        std::vector<std::uint8_t> all;
        for (int stage = 1; stage <= setup_.stageCount; ++stage) {
          const auto* first = Event(stage, 0);
          if (first) all.insert(all.end(), first, first + std::size_t{setup_.recordSize[static_cast<std::size_t>(stage)]} * Count(stage));
          all.push_back(0xEE);
        }
        events.push_back(all);
      }
      EXPECT_GT(events[0].size(), 8u);
      EXPECT_EQ(events[0], events[1]) << "cut at " << cutAt;
    }
  }
}
