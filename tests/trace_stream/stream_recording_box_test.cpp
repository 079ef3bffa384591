// The streaming analyzer's recording against the streaming-analyzer module
// of the loopback box emulator: the reset that finds the module and its
// memory, the control items and their payloads, the states with arming
// and auto-init, the status with wrapped memory, the FIFO records with
// their samples and times fetched block by block, SAVE and LOAD of a trace
// file, PipeSAVE files read as a trace, STOre run again, the script
// functions and the state window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "drivers/link.h"
#include "emu/emubox.h"
#include "emu/emuhooks.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "tests/support/box_fixture.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowview.h"
#include "trace/stm.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/wininput.h"

namespace {

// A data word: samples (first in the low nibble), their count and the fine time.
std::uint32_t Data(std::initializer_list<std::uint8_t> samples, std::uint32_t fine) {
  std::uint32_t w = 0;
  int k = 0;
  for (std::uint8_t s : samples) w |= static_cast<std::uint32_t>(s & 0xF) << (4 * k++);
  return w | static_cast<std::uint32_t>(k - 1) << 16 | (fine & 0xFFF) << 18;
}
std::uint32_t Time(std::uint32_t base) { return 0x80000000u | base; }
std::int64_t At(std::int64_t base, std::int64_t fine) { return (base << 20) + (fine << 8); }

class StreamRecordingTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.streamAnalyzer.memoryWords = 0x4000;
    }
    // The debug module, then the streaming analyzer.
    EMU_SetModuleList({1, 0xD0});
    SYSTRACE_Reset(1);
    ASSERT_TRUE(SYSTRACE_Present());
  }
  void TearDown() override {
    EMU_SetModuleList({});
    BoxEmulatorTest::TearDown();
  }
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
  }
  std::vector<std::uint8_t> Selectors() {
    auto lock = box_.Lock();
    return box_.streamAnalyzer.Selectors();
  }
  StreamEmulator::Control LastControl(std::uint8_t selector) {
    auto lock = box_.Lock();
    const auto& c = box_.streamAnalyzer.controls;
    for (auto it = c.rbegin(); it != c.rend(); ++it)
      if (it->selector == selector) return *it;
    return {};
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.streamAnalyzer.controls.clear();
    box_.streamAnalyzer.blockRequests.clear();
  }
  // Arms, lets the module record the words and stops.
  void Recorded(const std::vector<std::uint32_t>& words, bool wrapped = false) {
    ASSERT_EQ(Run("WX.Arm"), "");
    {
      auto lock = box_.Lock();
      box_.streamAnalyzer.Record(words);
      box_.streamAnalyzer.wrapped = wrapped;
      box_.streamAnalyzer.blockRequests.clear();
    }
    ASSERT_EQ(Run("WX.OFF"), "");
    ASSERT_EQ(SYSTRACE_Source().stateFn(&SYSTRACE_Source(), nullptr), 1);
  }
  static TraceRecord Read(TraceObject& o, std::int32_t n) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    o.readFn(&o, n, &r, kTraceReadAll);
    return r;
  }
  static std::uint8_t Sample(const TraceRecord& r) { return r.pad112[1]; }
  std::string Path(const char* name) const { return dir_.path() + "/" + name; }
  static std::string MessageLine() {
    char text[256] = {};
    WIN_CopyMessageText(text, sizeof text - 1);
    return text;
  }
};

TEST_F(StreamRecordingTest, ResetReadsTheMemoryAndLeavesTheModuleDisabled) {
  EXPECT_EQ(SYSTRACE_Recording().memoryWords, 0x4000u);
  EXPECT_EQ(SYSTRACE_Recording().maxRecords, 0x10000);
  EXPECT_EQ(SYSTRACE_Setup().size, 0x10000);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorDisable);
  // The configuration, the threshold of an input without a system-trace
  // port kind (1.65 V), and the disable last.
  const std::vector<std::uint8_t> sent = Selectors();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 5);
  EXPECT_EQ(LoadU32LE(LastControl(33).payload.data()), 1650u);
  EXPECT_EQ(LastControl(5).words[3], 0x4000u);
  // From DISABLE, OFF stops and initialises.
  ClearLog();
  ASSERT_EQ(Run("WX.OFF"), "");
  EXPECT_EQ(SYSTRACE_State(), kWexlantorOff);
  EXPECT_EQ(Selectors(), (std::vector<std::uint8_t>{0, 32, 4}));
}

// A module that reports no memory, or more than a module can have, is not
// there: its groups stay locked.
TEST_F(StreamRecordingTest, AModuleWithoutMemoryIsNotPresent) {
  for (const std::uint32_t words : {0u, 1u << 30}) {
    {
      auto lock = box_.Lock();
      box_.streamAnalyzer.memoryWords = words;
    }
    SYSTRACE_Reset(1);
    EXPECT_FALSE(SYSTRACE_Present()) << words;
    EXPECT_EQ(SYSTRACE_State(), kWexlantorAbsent) << words;
    EXPECT_EQ(Run("WX.Arm"), "##cbf_lockcomm") << words;
  }
  {
    ASSERT_TRUE(CBF_Execute("EVAL WEXLANTOR()"));
    std::uint64_t v = 1;
    ZEV_GetEvalValue(&v);
    EXPECT_EQ(v, 0u);
  }
}

// Every control item carries the set-up its selector names.
TEST_F(StreamRecordingTest, ControlItemsCarryTheirPayloads) {
  ASSERT_EQ(Run("WX.OFF"), "");
  struct Case {
    const char* command;
    std::uint8_t selector;
    std::size_t at;
    std::uint32_t value;
    int bytes;  // 1 or 4
  };
  const Case cases[] = {
      {"WX.TH 1.25", 33, 0, 1250, 4},
      {"WX.TH 0.5", 33, 0, 500, 4},
      {"WX.UR 115200.", 34, 0, 115200, 4},
      {"WX.UB", 35, 0, 0, 4},
      {"WX.TCLOCK 100000000.", 32, 8, 100000000, 4},
      {"WX.MODE STACK", 32, 0, 1, 1},
      {"WX.MODE PIPE", 32, 1, 1, 1},
      {"WX.MODE FIFO", 32, 1, 0, 1},
      {"ST.DM XTI2", 32, 4, 2, 1},
      {"SYSTEMTRACE.PORTSIZE 2", 32, 5, 2, 1},
      {"WX.PE BIG", 32, 7, 1, 1},
      {"WX.DM ITM", 32, 4, 5, 1},
  };
  for (const Case& c : cases) {
    ClearLog();
    ASSERT_EQ(Run(c.command), "") << c.command;
    const StreamEmulator::Control item = LastControl(c.selector);
    ASSERT_EQ(item.selector, c.selector) << c.command;
    ASSERT_GE(item.payload.size(), c.at + static_cast<std::size_t>(c.bytes)) << c.command;
    const std::uint32_t got = c.bytes == 1 ? item.payload[c.at] : LoadU32LE(item.payload.data() + c.at);
    EXPECT_EQ(got, c.value) << c.command;
    // Every item but the port variant carries the size in memory words.
    EXPECT_EQ(item.words[3], static_cast<std::uint32_t>(SYSTRACE_Setup().size) >> 2) << c.command;
  }
  // 100 MHz: 128 units per port clock, one per sample of a word.
  EXPECT_EQ(SYSTRACE_Recording().cycleTime, 128);
  EXPECT_EQ(SYSTRACE_Recording().sampleOffset[3], 3 * 128);
  // The decoders of the system-trace views count port clocks of the same
  // period; without a trace clock they count none.
  EXPECT_EQ(SYSTRACE_ClockPeriod(), 128);
  ASSERT_EQ(Run("WX.TCLOCK"), "");
  EXPECT_EQ(SYSTRACE_ClockPeriod(), 0);
  // SWV needs a processor with the Serial Wire Viewer; ITM is the same mode.
  EXPECT_EQ(Run("WX.DM SWV"), "##cbf_lockcomm");
  EXPECT_EQ(SYSTRACE_EffectiveMode(), kDecodeSwv);
  EXPECT_TRUE(SYSTRACE_DecodeConfig().itmClass);
  EXPECT_TRUE(SYSTRACE_DecodeConfig().coreSight);
}

TEST_F(StreamRecordingTest, SizeIsCutToWholeGroupsOfEightWords) {
  struct Case {
    const char* command;
    std::int32_t size;
  };
  for (const Case& c : {Case{"WX.SIZE 1000.", 992}, Case{"WX.SIZE 0.", 0x10000}, Case{"WX.SIZE 40.", 32},
                        Case{"WX.SIZE 99999999.", 0x10000}, Case{"WX.TD 5.", 0x10000}, Case{"WX.SIZE", 0x10000}}) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    EXPECT_EQ(SYSTRACE_Setup().size, c.size) << c.command;
  }
}

TEST_F(StreamRecordingTest, ArmingFromBreakStopsThenInitialisesWithAutoInit) {
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.AI ON"), "");
  ASSERT_EQ(Run("WX.Arm"), "");
  SYSTRACE_UpdateState(3);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorBreak);
  EXPECT_NE(MessageLine().find("wexlantor stopped"), std::string::npos) << MessageLine();
  ClearLog();
  ASSERT_EQ(Run("WX.Arm"), "");
  EXPECT_EQ(Selectors(), (std::vector<std::uint8_t>{0, 4, 1}));
  EXPECT_EQ(SYSTRACE_State(), kWexlantorArm);
  EXPECT_EQ(SYSTRACE_Recording().trackRecord, TRACE_UNSET);
}

TEST_F(StreamRecordingTest, StatusBitsOfTheMessageLayerMoveTheState) {
  ASSERT_EQ(Run("WX.OFF"), "");
  struct Case {
    bool selfArm;
    int bits;
    WexlantorState state;
    const char* message;
  };
  const Case cases[] = {
      {false, 2, kWexlantorTrigger, "wexlantor triggered"},
      {false, 3, kWexlantorBreak, "wexlantor stopped"},
      {false, 0, kWexlantorOff, "wexlantor stopped"},
      {true, 2, kWexlantorTrigger, ""},
      {false, 1, kWexlantorArm, ""},  // no change
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.selfArm ? "WX.SA ON" : "WX.SA OFF"), "");
    ASSERT_EQ(Run("WX.Arm"), "");
    WIN_ClearMessageLine();
    SYSTRACE_UpdateState(c.bits);
    EXPECT_EQ(SYSTRACE_State(), c.state) << c.bits;
    const std::string line = MessageLine();
    if (c.message[0]) EXPECT_NE(line.find(c.message), std::string::npos) << c.bits << ": " << line;
    else EXPECT_EQ(line.find("wexlantor"), std::string::npos) << c.bits << ": " << line;
  }
  // Outside ARM and TRIGGER the bits change nothing.
  ASSERT_EQ(Run("WX.SA OFF"), "");
  ASSERT_EQ(Run("WX.OFF"), "");
  SYSTRACE_UpdateState(2);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorOff);
}

// A FIFO recording of two time-base groups: four samples per word with
// their counts, times from the time word after them plus the fine time.
TEST_F(StreamRecordingTest, FifoRecordsCarryTheSamplesAndTimesOfTheirWords) {
  ASSERT_EQ(Run("WX.OFF"), "");
  const std::vector<std::uint32_t> words = {
      Data({1, 2, 3, 4}, 5), Data({4, 3, 2}, 6), Time(7),   // base 7
      Data({9}, 1),          Time(7),                       // the same base: one range
      Data({0xA, 0xB}, 2),   Time(8),                       // base 8
      Data({0xC, 0xD, 0xE, 0xF}, 3),                        // no time word after it
  };
  Recorded(words);
  TraceSource& s = SYSTRACE_Source();
  ASSERT_EQ(s.First(), -32);
  ASSERT_EQ(s.Last(), -1);
  struct Expect {
    int index;
    std::uint8_t sample;
    std::int64_t time;
  };
  const std::int64_t unset = kTraceTimeUnset;
  const Expect expected[] = {
      {0, 1, At(7, 5)},   {1, 2, At(7, 5)},  {3, 4, At(7, 5)},   {4, 4, At(7, 6)},  {5, 3, At(7, 6)},
      {6, 2, At(7, 6)},   {7, 255, At(7, 6)},
      // The time word: no sample, the fine time of the data word before it.
      {8, 255, At(7, 6)}, {12, 9, At(7, 1)}, {13, 255, At(7, 1)}, {20, 0xA, At(8, 2)}, {21, 0xB, At(8, 2)},
      {28, 0xC, unset},   {31, 0xF, unset},
  };
  for (const Expect& e : expected) {
    const TraceRecord r = Read(s, s.First() + e.index);
    EXPECT_EQ(Sample(r), e.sample) << e.index;
    EXPECT_EQ(r.timestamp, e.time) << e.index;
    EXPECT_EQ(r.control[0], 1) << e.index;
    EXPECT_EQ(r.formatWord68, words[static_cast<std::size_t>(e.index / 4)]) << e.index;
  }
  // The block of word 0 came first; the search for a time word after the
  // last group went on to the end of the memory, every block asked once.
  auto lock = box_.Lock();
  const std::vector<std::uint32_t>& asked = box_.streamAnalyzer.blockRequests;
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), 0u);
  EXPECT_EQ(asked.size(), 0x4000u / 2048);
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], 2048u * i);
}

TEST_F(StreamRecordingTest, WrappedMemoryCountsTheWholeSize) {
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.SIZE 64."), "");
  std::vector<std::uint32_t> words(4, Data({1}, 0));
  Recorded(words, true);
  EXPECT_EQ(SYSTRACE_Recording().recordCount, 64);
  EXPECT_EQ(SYSTRACE_Source().First(), -64);
}

TEST_F(StreamRecordingTest, RepliesThatDoNotFitAreNotTaken) {
  ASSERT_EQ(Run("WX.OFF"), "");
  // A status of fewer bytes than its fields: the counts stay.
  Recorded(std::vector<std::uint32_t>(8, Data({5, 6, 7, 8}, 1)));
  ASSERT_EQ(SYSTRACE_Recording().recordCount, 32);
  {
    auto lock = box_.Lock();
    box_.streamAnalyzer.statusReplyLength = 5;
    box_.streamAnalyzer.written = 100;
  }
  std::int32_t count = 0, position = 0, pending = 0;
  SYSTRACE_ReadStatus(&count, &position, &pending);
  EXPECT_EQ(count, 0);
  // A memory block reply longer than asked is taken only as far as the
  // block goes, a short one only as far as it came.
  {
    auto lock = box_.Lock();
    box_.streamAnalyzer.statusReplyLength = 0;
    box_.streamAnalyzer.blockReplyLength = 4 * 3;
  }
  SYSTRACE_InvalidateCache();
  EXPECT_EQ(Read(SYSTRACE_Source(), -32).formatWord68, Data({5, 6, 7, 8}, 1));
  EXPECT_EQ(Read(SYSTRACE_Source(), -21).formatWord68, Data({5, 6, 7, 8}, 1));  // word 2
  EXPECT_EQ(Read(SYSTRACE_Source(), -20).formatWord68, 0u);                     // word 3 never came
}

TEST_F(StreamRecordingTest, SavedRecordingsLoadWithTheSameSamplesAndTimes) {
  ASSERT_EQ(Run("WX.OFF"), "");
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < 300; ++i) {
    words.push_back(Data({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1),
                          static_cast<std::uint8_t>(i + 2)},
                         i));
    if (i % 50 == 49) words.push_back(Time(i));
  }
  Recorded(words);
  TraceSource& s = SYSTRACE_Source();
  const std::string path = Path("wx.ad");
  ASSERT_EQ(Run("WX.SAVE " + path), "");
  ASSERT_EQ(Run("WX.LOAD " + path), "");
  TraceObject& load = SYSTRACE_LoadObject();
  EXPECT_EQ(SYSTRACE_CurrentObject(), &load);
  EXPECT_TRUE(SYSTRACE_State() & kWexlantorFileView);
  ASSERT_EQ(load.First(), s.First());
  ASSERT_EQ(load.Last(), s.Last());
  for (std::int32_t n = s.First(); n <= s.Last(); n += 7) {
    const TraceRecord live = Read(s, n);
    const TraceRecord loaded = Read(load, n);
    EXPECT_EQ(Sample(loaded), Sample(live)) << n;
    EXPECT_EQ(loaded.timestamp, live.timestamp) << n;
  }
  // Any control command leaves the file view.
  ASSERT_EQ(Run("WX.OFF"), "");
  EXPECT_FALSE(SYSTRACE_State() & kWexlantorFileView);
  EXPECT_NE(SYSTRACE_CurrentObject(), &load);
}

// A PipeSAVE file: the 48-byte head and the stream of trace words.
TEST_F(StreamRecordingTest, PipeSaveFilesReadAsATraceButDoNotLoad) {
  const std::string path = Path("stream.psave");
  {
    const auto head = SYSTRACE_PipeSaveHead(0xFFFFFFFFu);
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    for (std::uint32_t i = 0; i < 1000; ++i) {
      std::uint8_t w[4];
      StoreU32LE(w, i % 100 == 99 ? Time(i) : Data({static_cast<std::uint8_t>(i & 0xF), 1, 2, 3}, i & 0xFFF));
      bytes.insert(bytes.end(), w, w + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(Run("WX.LOAD " + path), "#ana_invmagic");
  ASSERT_EQ(Run("WX.PLOAD " + path), "");
  TraceSource& p = SYSTRACE_PipeSource();
  ASSERT_EQ(p.First(), 0);
  ASSERT_EQ(p.Last(), 3999);
  // Words across several pages of the cache, and back again.
  for (std::int32_t word : {0, 1023, 1024, 5000 / 4, 999, 0}) {
    const std::int32_t n = word * 4;
    if (n > p.Last()) continue;
    const TraceRecord r = Read(p, n);
    const bool time = word % 100 == 99;
    EXPECT_EQ(Sample(r), time ? 255 : word & 0xF) << word;
    if (!time) {
      EXPECT_EQ(r.timestamp, At((word / 100) * 100 + 99, word & 0xFFF)) << word;
    }
  }
  EXPECT_EQ(Sample(Read(p, 4 * 5 + 3)), 3);
  ASSERT_EQ(Run("WX.PLOAD"), "");
  EXPECT_EQ(p.Last(), -1);
}

TEST_F(StreamRecordingTest, StoreWritesTheSetUpThatRunsAgain) {
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.MODE STACK"), "");
  ASSERT_EQ(Run("WX.AI ON"), "");
  ASSERT_EQ(Run("WX.SA ON"), "");
  ASSERT_EQ(Run("WX.SIZE 4096."), "");
  const std::string path = Path("wx.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND SYSTEMTRACE"), "");
  std::vector<std::string> lines;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
      if (line.rfind("WX.", 0) == 0) lines.push_back(line);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"WX.RESET", "WX.MODE STACK", "WX.AUTOARM ON", "WX.AUTOINIT ON",
                                             "WX.SELFARM ON", "WX.SIZE 4096."}));
  const StreamEmulator::Control before = LastControl(32);
  // Run again after a reset: the same set-up and configuration item.
  ASSERT_EQ(Run("WX.RESet"), "");
  ASSERT_EQ(SYSTRACE_Setup().mode, kWexlantorFifo);
  ASSERT_EQ(Run("DO " + path), "");
  for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
  ASSERT_FALSE(ZEV_IsRunning());
  EXPECT_EQ(SYSTRACE_Setup().mode, kWexlantorStack);
  EXPECT_EQ(SYSTRACE_Setup().size, 4096);
  EXPECT_TRUE(SYSTRACE_Setup().autoInit);
  EXPECT_TRUE(SYSTRACE_Setup().selfArm);
  const StreamEmulator::Control after = LastControl(32);
  EXPECT_EQ(after.payload, before.payload);
  EXPECT_EQ(after.words[3], before.words[3]);

  // Without the module the item is refused, and the whole store has no
  // line of it.
  {
    auto lock = box_.Lock();
    box_.streamAnalyzer.memoryWords = 0;
  }
  SYSTRACE_Reset(1);
  EXPECT_EQ(Run("STOre " + path + " ND SYSTEMTRACE"), "##cbf_invkeyw");
  ASSERT_EQ(Run("STOre " + path + " ND"), "");
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) EXPECT_EQ(line.find("WX."), std::string::npos) << line;
}

TEST_F(StreamRecordingTest, DiagnosticModeGivesOneRecordPerWord) {
  ASSERT_EQ(Run("DIAG 0x1501"), "");
  SYSTRACE_Reset(0);
  EXPECT_EQ(SYSTRACE_Recording().wordShift, 0);
  EXPECT_EQ(SYSTRACE_Recording().maxRecords, 0x4000);
  ASSERT_EQ(Run("WX.OFF"), "");
  Recorded({Data({1, 2}, 3), Time(4)});
  TraceSource& s = SYSTRACE_Source();
  ASSERT_EQ(s.First(), -2);
  const TraceRecord r = Read(s, -2);
  EXPECT_EQ(Sample(r), 255);
  EXPECT_EQ(r.formatWord68, Data({1, 2}, 3));
  EXPECT_EQ(r.timestamp, At(4, 3));
  ASSERT_EQ(Run("DIAG 0"), "");
  SYSTRACE_Reset(0);
  EXPECT_EQ(SYSTRACE_Recording().wordShift, 2);
}

TEST_F(StreamRecordingTest, ScriptFunctionsAnswerPresenceAndTrackRecord) {
  for (const char* name : {"WEXLANTOR()", "KESTOWRAND()"}) {
    ASSERT_TRUE(CBF_Execute((std::string("EVAL ") + name).c_str())) << WIN_MessageHelpKey();
    std::uint64_t v = 0;
    ZEV_GetEvalValue(&v);
    EXPECT_EQ(v, 1u) << name;
  }
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.Arm"), "");
  ASSERT_TRUE(CBF_Execute("EVAL WX.TRACK.RECORD()")) << WIN_MessageHelpKey();
  std::uint64_t v = 0;
  ZEV_GetEvalValue(&v);
  EXPECT_EQ(static_cast<std::int64_t>(v), std::int64_t{TRACE_UNSET});
}

// The state window: what its rows show and what its elements issue.
TEST_F(StreamRecordingTest, StateWindowShowsTheSetUpAndIssuesItsCommands) {
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.MODE STACK"), "");
  ASSERT_EQ(Run("WX.TH 1.25"), "");
  Recorded(std::vector<std::uint32_t>(16, Data({1, 2, 3, 4}, 0)));
  ASSERT_EQ(Run("WX.state"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::vector<std::string> rows;
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    std::string row;
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      row += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    rows.push_back(row);
  }
  ASSERT_GE(rows.size(), 7u);
  struct Shown {
    int row;
    const char* text;
  };
  for (const Shown& s : std::initializer_list<Shown>{{0, "THreshold"}, {0, "1.25"}, {0, "Sharnvale"},
                                                     {1, "Mode"}, {1, "Fifo"}, {1, "Stack"}, {1, "PIPE"},
                                                     {2, "Size"}, {2, "64."}, {2, "65536."}, {4, "RESet"},
                                                     {4, "SnapShot"}, {5, "AutoArm"}, {5, "SelfArm"},
                                                     {6, "DISable"}, {6, "OFF"}, {6, "Arm"}, {6, "trigger"},
                                                     {6, "break"}})
    EXPECT_NE(rows[static_cast<std::size_t>(s.row)].find(s.text), std::string::npos)
        << s.text << " in row " << s.row << ": " << rows[static_cast<std::size_t>(s.row)];
  // Where the values stand, and the mark of the chosen mode and state.
  struct Placed {
    int row, column;
    const char* text;
  };
  for (const Placed& p : {Placed{0, 10, "1.25"}, Placed{2, 0, "\x14  Size  \x16"}, Placed{2, 21, "64."},
                          Placed{2, 34, "65536."}, Placed{1, 22, "\x1f  Stack"}, Placed{6, 22, "\x1f   OFF"},
                          Placed{6, 10, "[ DISable"}})
    EXPECT_EQ(rows[static_cast<std::size_t>(p.row)].substr(static_cast<std::size_t>(p.column), std::strlen(p.text)),
              p.text)
        << p.row << "," << p.column << ": " << rows[static_cast<std::size_t>(p.row)];
  // The elements: chosen mode and state, the commands they issue.
  const auto at = [&](int row, int column) -> const ElementEntry* {
    for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
      if (e->row == row && e->column == column && e->value) return e;
    return nullptr;
  };
  const auto state = [](const ElementEntry* e) {
    ElementValueArgs args;
    args.call = ElementCall::State;
    return e->value(*e, args);
  };
  const auto issued = [](const ElementEntry* e, const char* typed) {
    ElementValueArgs args;
    args.call = ElementCall::Command;
    std::string command;
    args.command = &command;
    args.text = typed;
    return e->value(*e, args) ? command : std::string("(none)");
  };
  ASSERT_NE(at(1, 22), nullptr);
  EXPECT_EQ(state(at(1, 22)) & 1, 1);  // Stack
  EXPECT_EQ(state(at(1, 10)) & 1, 0);
  EXPECT_EQ(state(at(0, 24)) & 2, 2);  // Sharnvale inactive without the Serial Wire Viewer
  EXPECT_EQ(issued(at(1, 34), ""), "WX.M.PIPE");
  EXPECT_EQ(issued(at(2, 34), "2048."), "WX.SIZE 2048.");
  EXPECT_EQ(issued(at(0, 10), "0.9"), "WX.TH 0.9");
  ASSERT_EQ(Run(issued(at(2, 34), "2048.")), "");
  EXPECT_EQ(SYSTRACE_Setup().size, 2048);
}

// Through "Trace" with the Wexlantor as the trace method, the group's
// STATE opens the trace core's state window; reached as WX it opens its own.
TEST_F(StreamRecordingTest, TraceStateOpensTheTraceCoresWindow) {
  TRACE_UpdateMethodList();  // as the system's coming up selects a method
  ASSERT_EQ(Run("Trace.METHOD WX"), "");
  ASSERT_EQ(TRACE_MethodIndex, kTraceMethodWexlantor);
  ASSERT_EQ(Run("Trace.state"), "");
  const auto firstRow = [] {
    WindowRecord* w = WIN_At(0);
    if (!w) return std::string();
    WIN_DrawAll(1);
    std::string row;
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x) row += static_cast<char>(w->Body()[x] & 0xFF);
    return row;
  };
  EXPECT_NE(firstRow().find("method  WEXLANTOR"), std::string::npos) << firstRow();
  EXPECT_EQ(firstRow().find("THreshold"), std::string::npos) << firstRow();
  ASSERT_EQ(Run("WX.state"), "");
  EXPECT_NE(firstRow().find("THreshold"), std::string::npos) << firstRow();
  // Reached directly, the group refuses METHOD.
  EXPECT_NE(Run("WX.METHOD Analyzer"), "");
}

// The trace list of a FIFO and of a STACK recording: the records numbered
// back from -1, the first record of each word with the word, its samples
// and its time.
TEST_F(StreamRecordingTest, TheListShowsTheRecordsWithTheirSamples) {
  for (const char* mode : {"WX.MODE FIFO", "WX.MODE STACK"}) {
    ASSERT_EQ(Run("WX.OFF"), "");
    ASSERT_EQ(Run(mode), "");
    Recorded({Data({1, 2, 3, 4}, 1), Data({9, 8}, 2), Time(3)});
    const std::string listing = Path("wx.lst");
    ASSERT_EQ(Run("PRinTer.FILE " + listing), "");
    ASSERT_EQ(Run("WinPrint.WX.List DIAG"), "");
    std::vector<std::string> rows;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);)
      if (line.size() > 8 && line[0] == '-' && line[8] == '*') rows.push_back(line);
    ASSERT_EQ(rows.size(), 12u) << mode;
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i].substr(0, 8), "-00000" + std::string(i < 3 ? "1" : "0") + std::to_string((12 - i) % 10))
          << rows[i];
    struct Shown {
      std::size_t row;
      const char* text;
    };
    for (const Shown& s : {Shown{0, "RAW: 00074321 Chan 0 : 1 2 3 4 "}, Shown{0, "WEZ:0000000000300100"},
                           Shown{4, "RAW: 00090089 Chan 0 : 9 8     "}, Shown{4, "WEZ:0000000000300200"},
                           Shown{8, "RAW: 80000003  TimeStamp Data"}})
      EXPECT_NE(rows[s.row].find(s.text), std::string::npos) << mode << ": " << rows[s.row];
    EXPECT_EQ(rows[1].find("RAW"), std::string::npos) << rows[1];
  }
}

// LOADFPGA sends the file in pieces of at most 0x4000 bytes with their
// offset and the file's length, then an empty piece at the end.
TEST_F(StreamRecordingTest, LoadFpgaSendsTheFileInPieces) {
  std::vector<std::uint8_t> image(0x9001);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  const std::string path = Path("wx.bit");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  ClearLog();
  ASSERT_EQ(Run("WX.LOADFPGA " + path), "");
  auto lock = box_.Lock();
  EXPECT_EQ(box_.streamAnalyzer.fpga, image);
  std::vector<std::array<std::uint32_t, 3>> pieces;
  for (const StreamEmulator::Control& c : box_.streamAnalyzer.controls)
    if (c.selector == 36) pieces.push_back({c.words[0], c.words[1], c.words[2]});
  // The pieces are no longer than the link's payload limit either.
  const std::uint32_t piece = std::min<std::uint32_t>(0x4000, EMU_PayloadLimit());
  ASSERT_GT(piece, 0u);
  std::vector<std::array<std::uint32_t, 3>> expected;
  for (std::uint32_t at = 0; at < 0x9001; at += piece) expected.push_back({at, 0x9001, std::min(piece, 0x9001 - at)});
  expected.push_back({0x9001, 0x9001, 0});
  EXPECT_GE(expected.size(), 4u);
  EXPECT_EQ(pieces, expected);
}

// The diagnostic code of WARP transfers takes the block count the link can
// pipeline.
TEST_F(StreamRecordingTest, DiagnosticCodeEnablesWarpTransfers) {
  SYSTRACE_Setup().warpBlocks = 0;
  ASSERT_EQ(Run("DIAG 0x1503"), "");
  EXPECT_EQ(SYSTRACE_Setup().warpBlocks, LINK_PipelineDepth(16));
}

// The fill gauge of the state window and the trace displays: 200 steps of
// the size, at least 1 while anything is used and at most 199 until full;
// the write position's mark while an armed recording wrapped; the pending
// records in PIPE mode.
TEST_F(StreamRecordingTest, FillGaugeFollowsTheRecordsUsed) {
  ASSERT_EQ(Run("WX.OFF"), "");
  WexlantorRecording& r = SYSTRACE_Recording();
  const std::int32_t size = SYSTRACE_Setup().size;
  struct Case {
    WexlantorState state;
    std::uint8_t mode;
    std::int32_t used, pending, position;
    bool shown;
    int bar, mark;
  };
  const Case cases[] = {
      {kWexlantorOff, kWexlantorFifo, 0, 0, 0, true, 0, 0},
      {kWexlantorOff, kWexlantorFifo, 1, 0, 0, true, 1, 0},
      {kWexlantorOff, kWexlantorFifo, size - 1, 0, 0, true, 199, 0},
      {kWexlantorOff, kWexlantorFifo, size, 0, size / 2, true, 200, 0},
      {kWexlantorArm, kWexlantorFifo, size, 0, size / 2, true, 200, 101},
      {kWexlantorTrigger, kWexlantorFifo, size, 0, size - 1, true, 200, 200},
      {kWexlantorArm, kWexlantorFifo, size / 4, 0, size / 4, true, 50, 0},
      {kWexlantorArm, kWexlantorPipe, 0, size / 2, 0, true, 100, 0},
      {kWexlantorDisable, kWexlantorFifo, size, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    r.state = c.state;
    SYSTRACE_Setup().mode = c.mode;
    r.firstRecord = -c.used;
    r.lastRecord = -1;
    r.pendingRecords = c.pending;
    r.writePosition = c.position;
    int bar = -1, mark = -1;
    EXPECT_EQ(SYSTRACE_FillGauge(&bar, &mark), c.shown) << c.used;
    EXPECT_EQ(bar, c.bar) << int{c.state} << " " << c.used << " " << c.pending;
    EXPECT_EQ(mark, c.mark) << int{c.state} << " " << c.used;
  }
  SYSTRACE_Setup().mode = kWexlantorFifo;
  r.state = kWexlantorOff;
}

// The hooks of run control: arm at go from OFF or BREAK with AutoArm, stop
// at break while armed, and self-arm once the recording ended.
TEST_F(StreamRecordingTest, RunControlHooksArmAndStop) {
  ASSERT_EQ(Run("WX.OFF"), "");
  struct Case {
    const char* setup;  // command run first
    WexlantorState from;
    void (*hook)();
    WexlantorState to;
    std::vector<std::uint8_t> items;
  };
  const Case cases[] = {
      {"WX.AA ON", kWexlantorOff, &SYSTRACE_AutoArmAtGo, kWexlantorArm, {1}},
      {"WX.AA ON", kWexlantorBreak, &SYSTRACE_AutoArmAtGo, kWexlantorArm, {0, 1}},
      {"WX.AA OFF", kWexlantorOff, &SYSTRACE_AutoArmAtGo, kWexlantorOff, {}},
      {"WX.AA ON", kWexlantorArm, &SYSTRACE_AutoStopAtBreak, kWexlantorOff, {0}},
      {"WX.AA ON", kWexlantorTrigger, &SYSTRACE_AutoStopAtBreak, kWexlantorOff, {0}},
      {"WX.AA ON", kWexlantorBreak, &SYSTRACE_AutoStopAtBreak, kWexlantorBreak, {}},
      {"WX.SA ON", kWexlantorBreak, &SYSTRACE_SelfArmPoll, kWexlantorArm, {0, 1}},
      {"WX.SA ON", kWexlantorArm, &SYSTRACE_SelfArmPoll, kWexlantorArm, {}},
      {"WX.SA OFF", kWexlantorOff, &SYSTRACE_SelfArmPoll, kWexlantorOff, {}},
      {"WX.SA ON", kWexlantorDisable, &SYSTRACE_SelfArmPoll, kWexlantorDisable, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.setup), "") << c.setup;
    SYSTRACE_Recording().state = c.from;
    ClearLog();
    c.hook();
    EXPECT_EQ(SYSTRACE_State(), c.to) << c.setup << " from " << int{c.from};
    EXPECT_EQ(Selectors(), c.items) << c.setup << " from " << int{c.from};
  }
}

}  // namespace

// The message layer's status poll hands the analyzer state over: a change
// of it moves an armed recording as the module reports it; the same state
// reported again changes nothing.
TEST_F(StreamRecordingTest, TheStatusPollMovesAnArmedRecording) {
  const auto poll = [](std::uint8_t code) {
    const std::uint8_t block[] = {0x00, code};
    EMU_DecodeStatusBlock(block, sizeof block);
  };
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.Arm"), "");
  poll(1);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorArm);
  WIN_ClearMessageLine();
  poll(2);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorTrigger);
  EXPECT_NE(MessageLine().find("wexlantor triggered"), std::string::npos) << MessageLine();
  poll(3);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorBreak);
  EXPECT_NE(MessageLine().find("wexlantor stopped"), std::string::npos) << MessageLine();
  // Armed again while the poll still reports the stop: no change is passed.
  ASSERT_EQ(Run("WX.Arm"), "");
  poll(3);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorArm);
  poll(0);
  EXPECT_EQ(SYSTRACE_State(), kWexlantorOff);
}

// A start of the target runs the auto-init hook before the go hook: with
// AutoInit an OFF or stopped recording is initialised (a stopped one first
// stopped), an armed one is left; with AutoArm the go hook then arms.
TEST_F(StreamRecordingTest, AStartInitialisesWithAutoInit) {
  struct Case {
    const char* autoInit;
    const char* autoArm;
    WexlantorState from;
    std::vector<std::uint8_t> items;
    WexlantorState to;
  };
  const Case cases[] = {
      {"ON", "OFF", kWexlantorOff, {4}, kWexlantorOff},
      {"ON", "OFF", kWexlantorBreak, {0, 4}, kWexlantorOff},
      {"ON", "OFF", kWexlantorArm, {}, kWexlantorArm},
      {"OFF", "OFF", kWexlantorOff, {}, kWexlantorOff},
      {"ON", "ON", kWexlantorOff, {4, 4, 1}, kWexlantorArm},
  };
  ASSERT_EQ(Run("WX.OFF"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.autoInit) + "/" + c.autoArm + " from " + std::to_string(c.from));
    ASSERT_EQ(Run(std::string("WX.AI ") + c.autoInit), "");
    ASSERT_EQ(Run(std::string("WX.AA ") + c.autoArm), "");
    SYSTRACE_Recording().state = c.from;
    ClearLog();
    EMU_Trace().notifyStart();
    EXPECT_EQ(Selectors(), c.items);
    EXPECT_EQ(SYSTRACE_State(), c.to);
  }
}

// The trace windows show the fill gauge of the recording in their status
// line: the bar of the size used and the record count; a PipeSAVE file
// read as a trace and a disabled module show none.
TEST_F(StreamRecordingTest, TraceWindowsShowTheFillGaugeOfTheRecording) {
  ASSERT_EQ(Run("WX.OFF"), "");
  ASSERT_EQ(Run("WX.SIZE 64."), "");
  ASSERT_EQ(Run("WX.List"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(list, nullptr);
  struct Case {
    int words;
    int bar;
    const char* text;
  };
  for (const Case c : {Case{3, 37, "12."}, Case{15, 187, "60."}, Case{16, 200, "64."}}) {
    SCOPED_TRACE(c.words);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < c.words; ++i) words.push_back(Data({1, 2, 3, 4}, static_cast<std::uint32_t>(i)));
    Recorded(words);
    TraceFillGauge gauge;
    ASSERT_TRUE(TRACE_MethodFillGauge(&SYSTRACE_Source(), &gauge));
    EXPECT_EQ(gauge.bar, c.bar);
    list->draw(*list);
    EXPECT_EQ(list->screen.progress, c.bar);
    EXPECT_EQ(list->screen.progressText, c.text);
  }
  TraceFillGauge gauge;
  EXPECT_FALSE(TRACE_MethodFillGauge(&SYSTRACE_PipeSource(), &gauge));
  EXPECT_FALSE(TRACE_MethodFillGauge(&SYSTRACE_FileObject(), &gauge));
  ASSERT_EQ(Run("WX.DISable"), "");
  EXPECT_FALSE(TRACE_MethodFillGauge(&SYSTRACE_Source(), &gauge));
  list->draw(*list);
  EXPECT_EQ(list->screen.progress, -1);
}

// The port size that the decoders of the system-trace views read is the
// effective one: the user's PORTSIZE with a chosen decode mode; in AUTO
// the module's port width for SDTI and 4 for the other port kinds.  Reading
// through the view keeps it.
TEST_F(StreamRecordingTest, TheViewsDecodeAtTheEffectivePortSize) {
  const int kind = STM_AnalyzerState().decoderType;
  const int width = STM_AnalyzerState().portWidth;
  struct Case {
    const char* commands;
    int portKind, portWidth;
    int size;
    bool big;
  };
  const Case cases[] = {
      {"WX.DECODEMODE XTI2\nWX.PORTSIZE 2", 0, 4, 2, false},
      {"WX.DECODEMODE STP\nWX.PORTSIZE 1\nWX.PORTENDIANESS Big", 0, 4, 1, true},
      {"WX.DECODEMODE AUTO", 3, 1, 1, true},  // SDTI: the module's port width
      {"WX.DECODEMODE AUTO", 2, 1, 4, false},
      {"WX.DECODEMODE AUTO", 0, 2, 4, false},
  };
  ASSERT_EQ(Run("WX.OFF"), "");
  Recorded({Data({1, 2, 3, 4}, 1), Time(3)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    ASSERT_EQ(Run("WX.RESet"), "");
    ASSERT_EQ(Run("WX.OFF"), "");
    STM_AnalyzerState().decoderType = c.portKind;
    STM_AnalyzerState().portWidth = c.portWidth;
    std::string commands = c.commands;
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t end = commands.find('\n', at);
      ASSERT_EQ(Run(commands.substr(at, end == std::string::npos ? end : end - at)), "");
      at = end == std::string::npos ? end : end + 1;
    }
    EXPECT_EQ(SYSTRACE_SampleWidth(), c.size);
    EXPECT_EQ(SYSTRACE_DecodeConfig().bigEndian, c.big);
    const StreamEmulator::Control config = LastControl(32);
    ASSERT_EQ(config.payload.size(), 12u);
    EXPECT_EQ(config.payload[5], c.size);
    EXPECT_EQ(config.payload[7], c.big ? 1 : 0);
    TraceObject* view = SYSTRACE_CurrentObject();
    ASSERT_NE(view, nullptr);
    Read(*view, view->First());
    EXPECT_EQ(SYSTRACE_SampleWidth(), c.size);
  }
  STM_AnalyzerState().decoderType = kind;
  STM_AnalyzerState().portWidth = width;
}

// With the streaming analyzer as the trace method, "Trace" works on the
// object the analyzer chose last: a PipeSAVE file read as a trace while it
// is loaded, the recording again once it is closed.
TEST_F(StreamRecordingTest, TraceFollowsAPipeSaveFileReadAsATrace) {
  const std::string path = Path("list.psave");
  {
    const auto head = SYSTRACE_PipeSaveHead(0xFFFFFFFFu);
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    for (const std::uint32_t word : {Data({5, 6}, 7), Time(2)}) {
      std::uint8_t w[4];
      StoreU32LE(w, word);
      bytes.insert(bytes.end(), w, w + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  TRACE_UpdateMethodList();  // as the system's coming up selects a method
  ASSERT_EQ(Run("Trace.METHOD WX"), "");
  ASSERT_EQ(TRACE_MethodIndex, kTraceMethodWexlantor);
  ASSERT_EQ(Run("Trace.PLOAD " + path), "");
  ASSERT_NE(TRACE_Current(), nullptr);
  EXPECT_EQ(TRACE_Current()->parent, &SYSTRACE_PipeSource());
  const std::string listing = Path("trace.lst");
  ASSERT_EQ(Run("PRinTer.FILE " + listing), "");
  ASSERT_EQ(Run("WinPrint.Trace.List DIAG"), "");
  std::ifstream in(listing);
  std::string shown;
  for (std::string line; std::getline(in, line);) shown += line + "\n";
  EXPECT_NE(shown.find("RAW: 001D0065 Chan 0 : 5 6 "), std::string::npos) << shown;
  ASSERT_EQ(Run("Trace.PLOAD"), "");
  ASSERT_NE(TRACE_Current(), nullptr);
  EXPECT_EQ(TRACE_Current()->parent, &SYSTRACE_Source());
}
