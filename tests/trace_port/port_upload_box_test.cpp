// The port analyzer's recording against the port-analyzer module of the
// loopback box emulator: the status message that gives the record range
// (FIFO and STACK numbering, the trigger record 0 of a recording that went
// on after its trigger), the upload of the memory in compressed blocks of
// 128 records fetched a group of 1024 at a time, the records it gives with
// their channel words and times (two samples of a 100MHZ record, the
// multiplexer words of a MUX cycle), the list of them, status replies
// that are refused, and a save of the uploaded recording loaded again.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "window/wininput.h"
#include "emu/emubox.h"
#include "tests/support/box_fixture.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"
#include "trace/items/channels.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"
#include "window/win.h"

namespace {

using Sample = PortEmulator::Sample;

Sample MakeSample(std::uint32_t direct, std::uint32_t mux, std::int64_t time, std::uint8_t cycle = 0) {
  Sample s{};
  StoreU32LE(s.data(), direct);
  StoreU32LE(s.data() + 4, mux);
  for (int i = 0; i < 7; ++i) s[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (8 * i));
  s[15] = cycle;
  return s;
}

// Samples 0 .. n-1, oldest first: the direct word counts, the multiplexer
// word is its complement, one sample every 20 ns.
std::vector<Sample> Counting(std::uint32_t n) {
  std::vector<Sample> out;
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(MakeSample(i, ~i, 5000 + 256 * static_cast<std::int64_t>(i)));
  return out;
}

// The lines of a text file.
std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Word(const TraceRecord& r, int word) {
  return LoadU32LE(reinterpret_cast<const std::uint8_t*>(&r) + 64 + 4 * word);
}

struct Evaluated {
  std::uint64_t value = 0;
  std::string error;
};
Evaluated Eval(const std::string& expression) {
  WIN_ClearMessageLine();
  Evaluated e;
  if (!CBF_Execute(("EVAL " + expression).c_str())) {
    e.error = WIN_MessageHelpKey();
    return e;
  }
  ZEV_GetEvalValue(&e.value);
  return e;
}

class PortUploadTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    // A box with the port-analyzer module after its debug module, as the
    // system finds it when it comes up.
    EMU_SetModuleList({1, 7});
    ASSERT_TRUE(PORT_Exists());
    PORT_Reset();
    ASSERT_EQ(Run("PORT.RESet"), "");
    ASSERT_EQ(PORT_State(), kPortSlave);
    ASSERT_EQ(Run("PORT.OFF"), "");
  }
  void TearDown() override {
    EMU_SetModuleList({});
    BoxEmulatorTest::TearDown();
  }
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
  }
  // Arms, lets the module record the samples and stops the recording.
  void Recorded(const std::vector<Sample>& samples, std::uint32_t stop = 0) {
    ASSERT_EQ(Run("PORT.Arm"), "");
    {
      auto lock = box_.Lock();
      box_.portAnalyzer.Record(samples);
      box_.portAnalyzer.stopPosition = stop;
      box_.portAnalyzer.log.clear();
    }
    ASSERT_EQ(Run("PORT.OFF"), "");
  }
  std::vector<std::uint32_t> Uploads() {
    auto lock = box_.Lock();
    return box_.portAnalyzer.Uploads();
  }
  static TraceSource& Live() { return PORT_Source(); }
  static TraceRecord Read(std::int32_t n) {
    TraceRecord r;
    Live().readFn(&Live(), n, &r, kTraceReadAll);
    return r;
  }
};

TEST_F(PortUploadTest, ResetTakesTheModulesDepth) {
  EXPECT_EQ(PORT_Setup().depth, 65536);
  EXPECT_EQ(PORT_Setup().size, 65535);
}

TEST_F(PortUploadTest, FifoRecordsComeFromTheNewestGroupOnly) {
  Recorded(Counting(3000));
  EXPECT_EQ(Live().stateFn(&Live(), nullptr), 1);
  EXPECT_EQ(Live().First(), -3000);
  EXPECT_EQ(Live().Last(), -1);
  // Record -1 is memory index 0: the newest sample.
  const TraceRecord last = Read(-1);
  EXPECT_EQ(last.control[0], 1);
  EXPECT_EQ(Word(last, 0), 2999u);
  EXPECT_EQ(Word(last, 1), ~2999u);
  EXPECT_EQ(last.timestamp, 5000 + 256 * 2999);
  EXPECT_EQ(last.objectFlags, 1);
  // A list of the last records costs one group: 8 requests of 128 records
  // from memory index 0 on.
  for (std::int32_t n = -1; n >= -1024; --n) ASSERT_EQ(Word(Read(n), 0), static_cast<std::uint32_t>(3000 + n)) << n;
  EXPECT_EQ(Uploads(), (std::vector<std::uint32_t>{0, 128, 256, 384, 512, 640, 768, 896}));
  // The oldest record is in the third group.
  EXPECT_EQ(Word(Read(-3000), 0), 0u);
  EXPECT_EQ(Uploads().size(), 16u);
  EXPECT_EQ(Uploads()[8], 2048u);
}

TEST_F(PortUploadTest, StackAndTriggerNumbering) {
  ASSERT_EQ(Run("PORT.Mode STACK"), "");
  Recorded(Counting(500));
  Live().stateFn(&Live(), nullptr);
  EXPECT_EQ(Live().First(), 1);
  EXPECT_EQ(Live().Last(), 500);
  EXPECT_EQ(Word(Read(1), 0), 0u);
  EXPECT_EQ(Word(Read(500), 0), 499u);

  // The module stopped 300 records after its trigger: that record is 0.
  ASSERT_EQ(Run("PORT.Mode FIFO"), "");
  Recorded(Counting(1000), 300);
  Live().stateFn(&Live(), nullptr);
  EXPECT_EQ(Live().First(), -699);
  EXPECT_EQ(Live().Last(), 300);
  EXPECT_EQ(Word(Read(0), 0), 1000u - 1 - 300);
}

TEST_F(PortUploadTest, TwoSamplesAndMultiplexerCycles) {
  ASSERT_EQ(Run("PORT.Mode 100MHZ ON"), "");
  std::vector<Sample> samples;
  for (std::uint32_t i = 0; i < 1000; ++i)
    samples.push_back(MakeSample((i & 0xFFFF) | (0x8000u + i) << 16, 0, 10000 + 256 * static_cast<std::int64_t>(i)));
  Recorded(samples);
  Live().stateFn(&Live(), nullptr);
  EXPECT_EQ(Live().First(), -2000);
  // Record -2 is the earlier sample of memory index 0, 10 ns before it.
  TraceRecord r = Read(-2);
  EXPECT_EQ(r.timestamp, 10000 + 256 * 999 - 128);
  EXPECT_EQ(Word(r, 0) & 0xFFFF, 0x8000u + 999);
  r = Read(-1);
  EXPECT_EQ(r.timestamp, 10000 + 256 * 999);
  EXPECT_EQ(Word(r, 0) & 0xFFFF, 999u);

  ASSERT_EQ(Run("PORT.Mode 100MHZ OFF"), "");
  ASSERT_EQ(Run("PORT.Rate MUX"), "");
  // Cycles of four records: cycle bytes 0, 1, 2, 3, multiplexer words
  // 0xA0 + the position within the cycle plus 0x100 per cycle.
  samples.clear();
  for (std::uint32_t i = 0; i < 400; ++i)
    samples.push_back(MakeSample(i, 0xA0 + (i % 4) + 0x100 * (i / 4), 256 * static_cast<std::int64_t>(i),
                                 static_cast<std::uint8_t>(i % 4)));
  Recorded(samples);
  Live().stateFn(&Live(), nullptr);
  r = Read(-2);  // sample 398: the third record of the cycle of 396 ... 399
  EXPECT_EQ(r.objectFlags, 1 + 32);
  EXPECT_EQ(Word(r, 0), 398u);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(Word(r, 1 + j), 0xA0u + static_cast<std::uint32_t>(j) + 0x100 * 99) << j;
  // A live sample cannot be read in MUX rate mode.
  std::array<TraceRecordSlot, 2> live;
  EXPECT_EQ(PORT_ReadLiveSample(live), 0);
}

TEST_F(PortUploadTest, RefusedStatusRepliesKeepTheRecordingThatIsInTheModule) {
  struct Case {
    const char* name;
    std::uint8_t status;
    std::uint16_t length;
    std::uint32_t written;
  };
  const Case cases[] = {
      {"failed", 7, 0, 50},
      {"too short", 1, 40, 50},
      {"count beyond the memory", 1, 0, 70000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("PORT.Arm"), "") << c.name;
    {
      auto lock = box_.Lock();
      box_.portAnalyzer.Record(Counting(50));
    }
    // While it records, the range follows the count.
    EXPECT_EQ(Live().stateFn(&Live(), nullptr), -1) << c.name;
    EXPECT_EQ(Live().First(), -50) << c.name;
    {
      auto lock = box_.Lock();
      box_.portAnalyzer.written = c.written;
      box_.portAnalyzer.recordingStatus = c.status;
      box_.portAnalyzer.statusReplyLength = c.length;
    }
    Run("PORT.OFF");
    EXPECT_EQ(Live().stateFn(&Live(), nullptr), 0) << c.name;
    EXPECT_EQ(Live().First(), -50) << c.name;
    EXPECT_EQ(Live().Last(), -1) << c.name;
    {
      auto lock = box_.Lock();
      box_.portAnalyzer.recordingStatus = 1;
      box_.portAnalyzer.statusReplyLength = 0;
      box_.portAnalyzer.Record(Counting(60));
    }
    // Once the status can be read, the range follows the module.
    EXPECT_EQ(Live().stateFn(&Live(), nullptr), 1) << c.name;
    EXPECT_EQ(Live().First(), -60) << c.name;
    EXPECT_EQ(Word(Read(-1), 0), 59u) << c.name;
  }
}

TEST_F(PortUploadTest, TheListShowsTheUploadedChannelsAndASaveLoadsTheSame) {
  Recorded(Counting(16));
  const std::string listing = dir_.path() + "/port.lst";
  ASSERT_EQ(Run("PRinTer.FILE " + listing), "");
  ASSERT_EQ(Run("WinPrint.PORT.List TIme.Zero P.0 P.1 P.2 P.3"), "");
  const std::vector<std::string> rows = FileLines(listing);
  // One row per record, -16 to -1; a channel that is high shows its name.
  std::vector<std::string> shown;
  for (const std::string& row : rows)
    if (row.size() > 7 && row[0] == '-' && row[6] == '*') shown.push_back(row);
  ASSERT_EQ(shown.size(), 16u) << FileText(listing);
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::string& row = shown[i];
    EXPECT_EQ(row.substr(0, 6), "-000" + std::string(i < 7 ? "1" : "0") + std::to_string((16 - i) % 10)) << row;
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(row.find("p." + std::to_string(b)) != std::string::npos, ((i >> b) & 1) != 0) << row;
  }

  // The save holds the same records, and loads as them.
  const std::string path = dir_.path() + "/up.ad";
  ASSERT_EQ(Run("PORT.SAVE " + path), "");
  ASSERT_EQ(Run("PORT.LOAD " + path), "");
  TraceObject& load = PORT_LoadObject();
  EXPECT_EQ(PORT_CurrentObject(), &load);
  ASSERT_EQ(load.First(), -16);
  for (std::int32_t n = -16; n <= -1; ++n) {
    TraceRecord r;
    load.readFn(&load, n, &r, kTraceReadAll);
    EXPECT_EQ(Word(r, 0), static_cast<std::uint32_t>(16 + n)) << n;
    EXPECT_EQ(r.timestamp, 5000 + 256 * (16 + n)) << n;
  }
  // The loaded file keeps the recording away from SAVE until it is closed.
  EXPECT_EQ(Run("PORT.SAVE " + path), "#ana_isarmed");
  ASSERT_EQ(Run("PORT.LOAD"), "");
  EXPECT_EQ(PORT_CurrentObject(), &Live());
}

TEST_F(PortUploadTest, GenericTraceFilesOfAPortRecordingReadTheSameChannels) {
  // Multiplexed channels 40 and 70: sorted by their line, 70 takes
  // multiplexer bit 0 and 40 bit 1.
  ASSERT_EQ(Run("PORT.SELect P.40 P.70"), "");
  std::vector<Sample> samples;
  for (std::uint32_t i = 0; i < 64; ++i)
    samples.push_back(MakeSample(i * 0x01010101u, i & 3, 256 * static_cast<std::int64_t>(i)));
  Recorded(samples);
  Live().stateFn(&Live(), nullptr);
  ASSERT_EQ(Live().First(), -64);
  const std::string path = dir_.path() + "/generic.ad";
  ASSERT_EQ(ANA_SaveTraceFile(&Live(), path.c_str(), -64, -1, true, TraceWholePacking::None), 1);
  ASSERT_EQ(ANA_ReadTraceFile(path.c_str(), 0, 1), 1);
  TraceObject& file = ANA_FileObject();
  ASSERT_NE(file.channelMap, nullptr);
  ASSERT_EQ(file.First(), -64);
  // Each channel, read through the object's map, has the same level in
  // both: direct channels and the multiplexed channels on their
  // multiplexer bits; unrecorded channels have no entry in either.
  const auto* liveMap = static_cast<const std::int32_t*>(Live().channelMap);
  const auto* fileMap = static_cast<const std::int32_t*>(file.channelMap);
  ASSERT_NE(liveMap, nullptr);
  auto level = [](const TraceRecord& r, std::int32_t entry) {
    return (reinterpret_cast<const std::uint8_t*>(&r)[64 + ((entry >> 8) & 0xFF)] & (entry & 0xFF)) ? 1 : 0;
  };
  for (int channel : {0, 3, 9, 31, 40, 70}) {
    ASSERT_EQ(fileMap[channel], liveMap[channel]) << channel;
    ASSERT_NE(fileMap[channel], -1) << channel;
    for (std::int32_t n = -64; n <= -1; ++n) {
      TraceRecord a, b;
      Live().readFn(&Live(), n, &a, kTraceReadAll);
      file.readFn(&file, n, &b, kTraceReadAll);
      ASSERT_EQ(level(b, fileMap[channel]), level(a, liveMap[channel])) << channel << " " << n;
    }
  }
  EXPECT_EQ(fileMap[70], PORT_MuxEntry(0));
  EXPECT_EQ(fileMap[40], PORT_MuxEntry(1));
  EXPECT_EQ(fileMap[41], -1);
  TraceRecord r;
  file.readFn(&file, -3, &r, kTraceReadAll);  // sample 61
  EXPECT_EQ(level(r, fileMap[70]), 1);
  EXPECT_EQ(level(r, fileMap[40]), 0);
  EXPECT_EQ(NAME_GetChannelBit(r, *NAME_Lookup("P.9"), &file), 0);
  EXPECT_EQ(NAME_GetChannelBit(r, *NAME_Lookup("P.8"), &file), 1);
}

// The list reads the multiplexed channels where the set-up recorded them:
// p.70 on multiplexer bit 0, p.40 on bit 1 (sorted by their line), and
// nothing for p.41, which is not selected; direct channels whose inputs
// two-sample records do not take are not shown either.
TEST_F(PortUploadTest, TheListShowsMultiplexedChannelsByTheirMultiplexerBits) {
  ASSERT_EQ(Run("PORT.SELect P.40 P.70"), "");
  std::vector<Sample> samples;
  for (std::uint32_t i = 0; i < 16; ++i)
    samples.push_back(MakeSample(0xFFFFFFFFu, i & 3, 256 * static_cast<std::int64_t>(i)));
  Recorded(samples);
  const std::string listing = dir_.path() + "/mux.lst";
  ASSERT_EQ(Run("PRinTer.FILE " + listing), "");
  ASSERT_EQ(Run("WinPrint.PORT.List P.40 P.70 P.41 P.20"), "");
  std::vector<std::string> shown;
  for (const std::string& row : FileLines(listing))
    if (row.size() > 7 && row[0] == '-' && row[6] == '*') shown.push_back(row + " ");
  ASSERT_EQ(shown.size(), 16u) << FileText(listing);
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::string& row = shown[i];
    EXPECT_EQ(row.find("p.70 ") != std::string::npos, (i & 1) != 0) << row;
    EXPECT_EQ(row.find("p.40 ") != std::string::npos, (i & 2) != 0) << row;
    EXPECT_EQ(row.find("p.41 "), std::string::npos) << row;
    EXPECT_NE(row.find("p.20 "), std::string::npos) << row;
  }
  ASSERT_EQ(Run("PORT.Mode.100MHZ ON"), "");
  Recorded(samples);
  ASSERT_EQ(Run("WinPrint.PORT.List P.20 P.3"), "");
  shown.clear();
  for (const std::string& row : FileLines(listing))
    if (row.size() > 7 && row[0] == '-' && row[6] == '*') shown.push_back(row + " ");
  ASSERT_FALSE(shown.empty()) << FileText(listing);
  for (const std::string& row : shown) {
    EXPECT_EQ(row.find("p.20 "), std::string::npos) << row;
    EXPECT_NE(row.find("p.3 "), std::string::npos) << row;
  }
}

TEST_F(PortUploadTest, ScriptFunctionsAndTheActivityDisplay) {
  Recorded(Counting(300), 100);
  struct Case {
    const char* expression;
    std::uint64_t value;
    const char* error;
  };
  {
    auto lock = box_.Lock();
    box_.portAnalyzer.levels = {0x0000000Au, 0};
    box_.portAnalyzer.activity = 0x05;
  }
  const Case cases[] = {
      {"P.STATE()", kPortOff, ""},
      {"P.RECORDS()", 300, ""},
      {"P.REF()", static_cast<std::uint64_t>(static_cast<std::int64_t>(TRACE_UNSET)), ""},
      {"P.GET(P.1)", 1, ""},
      {"P.GET(P.2)", 0, ""},
      {"P.GET(P.3)", 1, ""},
      {"P.GET(NOSUCHNAME)", 0, "##ANA_NOSCHAN"},
      {"PORTANALYZER()", 1, ""},
  };
  for (const Case& c : cases) {
    const Evaluated e = Eval(c.expression);
    EXPECT_EQ(e.error, c.error) << c.expression;
    if (!*c.error) {
      EXPECT_EQ(e.value, c.value) << c.expression;
    }
  }
  // The status read by P.GET brought activity bits 0 and 2: a step of the
  // display marks row 2 at its end; row 0 stays blank without a sync
  // condition.
  PORT_StepActivity();
  const auto& rows = PORT_ActivityRows();
  EXPECT_EQ(rows[2].back(), 5);
  EXPECT_EQ(rows[0].back(), ' ');
  EXPECT_EQ(rows[1].back(), ' ');
  PORT_StepActivity();
  EXPECT_EQ(rows[2].back(), ' ');
  EXPECT_EQ(rows[2][kPortActivityCells - 2], 5);
  // In MUX rate mode no live sample is read.
  ASSERT_EQ(Run("PORT.Rate MUX"), "");
  EXPECT_EQ(Eval("P.GET(P.1)").error, "#ANA_NOTREAD");
}

// The live sample of GET: the levels, and the inputs that changed since the
// last sample, which channels read through the channel map take as a change
// within the sample, once.  p.600 is a multiplexed channel that only the
// map places: the selection gives it multiplexer bit 0.
TEST_F(PortUploadTest, TheLiveSampleMarksTheInputsThatChangedOnce) {
  ASSERT_EQ(Run("PORT.SELect P.600"), "");
  Recorded(Counting(10));
  auto report = [&](std::uint64_t changes) {
    auto lock = box_.Lock();
    box_.portAnalyzer.levels = {0x0000000Au, 1};
    box_.portAnalyzer.changes = changes;
  };
  report((1ull << 32) | (1u << 2));
  std::array<TraceRecordSlot, 2> live;
  ASSERT_EQ(PORT_ReadLiveSample(live), 1);
  EXPECT_EQ(live[0].record.objectFlags, 65);
  EXPECT_EQ(Word(live[0].record, 0), 0xAu);
  EXPECT_EQ(Word(live[0].record, 1), 1u);
  EXPECT_EQ(Word(live[1].record, 0), 0x4u);
  EXPECT_EQ(Word(live[1].record, 1), 1u);
  struct Case {
    std::uint64_t changes;
    const char* expression;
    std::uint64_t value;
  };
  const Case cases[] = {
      {1ull << 32, "P.GET(P.600)", 3},  // changed: both levels within the sample
      {0, "P.GET(P.600)", 1},           // taken with the last sample
      {1ull << 33, "P.GET(P.600)", 1},  // another input changed
      {0, "P.GET(P.1)", 1},
      {0, "P.GET(P.2)", 0},
      {0, "P.GET(P.1055)", 2},  // named, but not recorded: no level
  };
  for (const Case& c : cases) {
    report(c.changes);
    const Evaluated e = Eval(c.expression);
    EXPECT_EQ(e.error, "") << c.expression;
    EXPECT_EQ(e.value, c.value) << c.expression << " after changes " << c.changes;
  }
  // The record view of GET shows the same sample.
  ASSERT_EQ(Run("PORT.GET %HighLow P.1 P.600 P.2"), "");
  WindowRecord* get = WIN_At(0);
  ASSERT_NE(get, nullptr);
  report(1ull << 32);
  get->draw(*get);
  std::string text;
  for (std::size_t i = 0; i < get->cells.size(); ++i) {
    if (get->bufferWidth > 0 && i % static_cast<std::size_t>(get->bufferWidth) == 0) text += '\n';
    const char ch = static_cast<char>(get->cells[i] & 0xFF);
    text += ch >= 32 && ch < 127 ? ch : ' ';
  }
  EXPECT_NE(text.find("direct      HIGH HILO  LOW"), std::string::npos) << text;
}

TEST_F(PortUploadTest, SavedRecordingsLoadAsTheyWereInEveryMode) {
  struct Case {
    const char* name;
    const char* setup;    // command before the recording
    const char* options;  // of PORT.SAVE
    const char* loader;   // PORT.LOAD or PORT.FILE
    std::uint32_t memoryRecords;
    std::uint32_t fileRecords;  // records the file holds
    std::int32_t first;         // of the trace records
  };
  const Case cases[] = {
      {"plain", "PORT.Mode FIFO", "", "PORT.LOAD", 1000, 1000, -1000},
      {"packed", "PORT.Mode FIFO", " /PACK", "PORT.FILE", 1000, 1000, -1000},
      {"two_samples", "PORT.Mode 100MHZ ON", "", "PORT.LOAD", 1000, 1000, -2000},
      {"multiplexer_cycles", "PORT.Rate MUX", " /PACK", "PORT.LOAD", 400, 400, -400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run("PORT.RESet"), "");
    ASSERT_EQ(Run("PORT.OFF"), "");
    ASSERT_EQ(Run(c.setup), "");
    std::vector<Sample> samples;
    for (std::uint32_t i = 0; i < c.memoryRecords; ++i)
      samples.push_back(MakeSample(0x00010001u * i + 0x80000000u, 0xC0 + i, 4096 + 256 * static_cast<std::int64_t>(i),
                                   static_cast<std::uint8_t>(i % 4)));
    Recorded(samples);
    Live().stateFn(&Live(), nullptr);
    ASSERT_EQ(Live().First(), c.first);
    const std::string path = dir_.path() + "/" + c.name + ".ad";
    ASSERT_EQ(Run("PORT.SAVE " + path + c.options), "");
    const std::string file = FileText(path);
    std::string content = file;
    if (std::string(c.options).find("PACK") != std::string::npos) {
      ASSERT_EQ(file.substr(0, 4), std::string("KVN\0", 4));
      EXPECT_EQ(LoadU32LE(reinterpret_cast<const std::uint8_t*>(file.data()) + 4), 2192u + 17 * c.fileRecords);
    } else {
      ASSERT_EQ(file.size(), 2192u + 17 * c.fileRecords);
      EXPECT_EQ(LoadU32LE(reinterpret_cast<const std::uint8_t*>(file.data()) + 68),
                static_cast<std::uint32_t>(-c.first));
      EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(reinterpret_cast<const std::uint8_t*>(file.data()) + 72)), -1);
    }
    ASSERT_EQ(Run(std::string(c.loader) + " " + path), "");
    TraceObject& loaded = std::string(c.loader) == "PORT.LOAD" ? PORT_LoadObject() : PORT_FileObject();
    ASSERT_EQ(loaded.First(), c.first);
    ASSERT_EQ(loaded.Last(), -1);
    for (std::int32_t n = c.first; n <= -1; ++n) {
      TraceRecord a, b;
      Live().readFn(&Live(), n, &a, kTraceReadAll);
      loaded.readFn(&loaded, n, &b, kTraceReadAll);
      ASSERT_EQ(b.timestamp, a.timestamp) << n;
      // The direct channels that the mode records (16 with two samples).
      const std::uint32_t direct = PORT_Setup().mhz100 ? 0xFFFFu : 0xFFFFFFFFu;
      ASSERT_EQ(Word(b, 0) & direct, Word(a, 0) & direct) << n;
      for (int j = 1; j <= 4; ++j) ASSERT_EQ(Word(b, j), Word(a, j)) << n << " word " << j;
    }
    ASSERT_EQ(Run(std::string(c.loader)), "");
  }
}

TEST_F(PortUploadTest, AnInterruptedSaveLeavesNoFileBehind) {
  Recorded(Counting(2000));
  const std::string path = dir_.path() + "/kept.ad";
  ASSERT_EQ(Run("PORT.SAVE " + path + " (-10.)--(-1.)"), "");
  const std::string before = FileText(path);
  ASSERT_EQ(before.size(), 2192u + 10 * 17u);
  const std::string fresh = dir_.path() + "/fresh.ad";
  for (const std::string& target : {path, fresh}) {
    WIN_SetBreakFlag(true);
    Run("PORT.SAVE " + target);
    WIN_SetBreakFlag(false);
    char text[256] = {};
    WIN_CopyMessageText(text, sizeof text);
    EXPECT_EQ(std::string(text), "interrupted") << target;
  }
  // The file saved before is as it was; the new one was not made.
  EXPECT_EQ(FileText(path), before);
  EXPECT_FALSE(std::ifstream(fresh).good());
}

}  // namespace
