// The Jaxtel probe against the probe of the loopback box emulator: the
// configuration block and commands that arming and stopping send, the state
// the status reports, the record range of a stopped recording with its
// trigger record 0, the upload of the memory in coded blocks of 1024 records
// with the channels and times they give, and the script functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "tests/support/box_fixture.h"
#include "tests/support/protowave.h"
#include "trace/core/tracemethod.h"
#include "trace/items/listitem.h"
#include "core/dev.h"
#include "emu/emubox.h"
#include "emu/emupoll.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/eta.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/anahw.h"
#include "trace/pod/pod.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "trace/items/channels.h"

namespace {

using Record = JaxtelEmulator::Record;

std::string Hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", v & 0xFF);
  return text;
}

// The lines a window shows (the topmost with elements, or else the topmost).
std::vector<std::string> WindowLines(bool elements) {
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count() && !w; ++i)
    if (WindowRecord* c = WIN_At(i); c && (!elements || c->geometry.elements)) w = c;
  std::vector<std::string> lines;
  if (!w) return lines;
  WIN_DrawAll(1);
  const int width = std::min(w->bufferWidth - w->bufferLeft, w->contentWidth);
  const int height = std::min(w->bufferHeight - w->bufferTop, w->contentHeight);
  for (int y = 0; y < height; ++y) {
    std::string text;
    for (int x = 0; x < width; ++x) text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}
std::vector<std::string> ElementWindowLines() { return WindowLines(true); }

class JaxtelBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.portAnalyzer.present = false;
      box_.jaxtel.present = true;
      box_.boxInfo = {1, 85, 255};
    }
    // The detection finds the probe in the module list; the reset then
    // unlocks its group.
    EMU_ReadModuleInventory();
    ANA_DetectModules();
    ASSERT_TRUE(ANA_Hardware().jaxtel);
    ANAPROBE_Reset(0);
    ASSERT_EQ(ANAPROBE_Setup().state, kJxDisable);
    // RESet initialises after the reset: the probe is then off.
    ASSERT_EQ(Run("JX.RESet"), "");
    ASSERT_EQ(ANAPROBE_Setup().state, kJxOff);
  }
  void TearDown() override {
    POD_Reset(0);
    ANA_Hardware().jaxtel = false;
    BoxEmulatorTest::TearDown();
  }
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
  }
  static TraceRecord Read(std::int32_t n) {
    TraceRecord r;
    TraceSource& s = ANAPROBE_Source();
    s.readFn(&s, n, &r, 0);
    return r;
  }
  // Arms, lets the probe record and stops: the memory holds n records whose
  // channels follow the index, the status reports the trigger delay done.
  void Recorded(std::uint32_t n, std::int32_t delayDone) {
    ASSERT_EQ(Run("JX.Arm"), "");
    {
      auto lock = box_.Lock();
      EXPECT_EQ(box_.jaxtel.state, 1);
      box_.jaxtel.memory.clear();
      for (std::uint32_t i = 0; i < n; ++i)
        box_.jaxtel.memory.push_back(JaxtelEmulator::MakeRecord((i * 7) & 0x1FFFF, 1000 + i));
      box_.jaxtel.written = n;
      box_.jaxtel.delayDone = delayDone;
      box_.jaxtel.uploads.clear();
    }
    ASSERT_EQ(Run("JX.OFF"), "");
  }
};

TEST_F(JaxtelBoxTest, CommandsCarryTheConfigurationBlockWithTheAutoArmBit) {
  ASSERT_EQ(Run("JX.TDELAY 50%"), "");
  ASSERT_EQ(Run("JX.Arm"), "");
  auto lock = box_.Lock();
  ASSERT_FALSE(box_.jaxtel.commands.empty());
  EXPECT_EQ(box_.jaxtel.commands.back(), 0x80 | kJxCmdArm);
  EXPECT_EQ(box_.jaxtel.configuration, ANAPROBE_ConfigBlock(ANAPROBE_Setup()));
  EXPECT_EQ(LoadU32LE(box_.jaxtel.configuration.data() + 20), static_cast<std::uint32_t>(kJxSmallMemory / 2));
}

// The state commands and arming options are the trace methods' shared
// rows: what each line leaves in the state and the flags, in one run; a
// line with more than it takes changes nothing.
TEST_F(JaxtelBoxTest, StateCommandsAndArmingOptionsSetTheStateAndFlags) {
  struct Step {
    const char* line;
    const char* key;
    std::uint8_t state, autoArm, selfArm, autoInit;
  };
  const JaxtelSetup& s = ANAPROBE_Setup();
  ASSERT_EQ(Run("JX.AA ON"), "");
  ASSERT_EQ(Run("JX.AI OFF"), "");
  const Step steps[] = {
      {"JX.DIS", "", kJxDisable, 1, 0, 0},
      {"JX.A", "", kJxArm, 1, 0, 0},
      {"JX.SA ON", "", kJxArm, 1, 1, 0},
      {"JX.OFF", "", kJxOff, 1, 0, 0},
      {"JX.AA OFF", "", kJxOff, 0, 0, 0},
      {"JX.AA", "", kJxOff, 0, 0, 0},
      {"JX.AUTOINIT ON", "", kJxOff, 0, 0, 1},
      {"JX.ATEST ON", "", kJxOff, 0, 1, 1},
      {"JX.I", "", kJxOff, 0, 0, 1},
      {"JX.SA maybe", "##cbf_onlyonoff", kJxOff, 0, 0, 1},
      {"JX.OFF 1.", "##cbf_nomorearg", kJxOff, 0, 0, 1},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Run(step.line), step.key) << step.line;
    EXPECT_EQ(s.state & 0x0F, step.state) << step.line;
    EXPECT_EQ(s.autoArm, step.autoArm) << step.line;
    EXPECT_EQ(s.selfArm, step.selfArm) << step.line;
    EXPECT_EQ(s.autoInit, step.autoInit) << step.line;
  }
}

TEST_F(JaxtelBoxTest, StatusStopsTheRecordingWithItsMessage) {
  ASSERT_EQ(Run("JX.Arm"), "");
  {
    auto lock = box_.Lock();
    box_.jaxtel.state = 3;
  }
  ANAPROBE_SelfArmPoll();
  EXPECT_EQ(ANAPROBE_Setup().state, kJxBreak);
  std::string shown;
  for (std::size_t i = 0; i < WIN_MessageLength(); ++i) shown += static_cast<char>(WIN_MessageCell(i) & 0xFF);
  EXPECT_NE(shown.find("jaxtel stopped"), std::string::npos) << shown;
}

TEST_F(JaxtelBoxTest, TheTriggerRecordIsZeroAndRecordsComeFromTheUpload) {
  Recorded(1000, -100);
  TraceSource& s = ANAPROBE_Source();
  EXPECT_EQ(s.stateFn(&s, nullptr), 1);
  EXPECT_EQ(ANAPROBE_FirstRecord(), -899);
  EXPECT_EQ(ANAPROBE_LastRecord(), 100);
  for (std::int32_t n : {-899, -1, 0, 100}) {
    const std::uint32_t i = static_cast<std::uint32_t>(n + 899);
    const TraceRecord r = Read(n);
    EXPECT_EQ(r.formatWord64, (i * 7) & 0x1FFFF) << n;
    EXPECT_EQ(r.timestamp, static_cast<std::int64_t>(1000 + i) * kJxSamplePeriod) << n;  // 5 ns a sample
  }
  auto lock = box_.Lock();
  EXPECT_EQ(box_.jaxtel.uploads, std::vector<std::uint32_t>{0});
}

TEST_F(JaxtelBoxTest, AGivenRunCodeFillsTheLanes) {
  Recorded(4, 0);
  {
    auto lock = box_.Lock();
    // Lane 0: two literals then two repeats; everything after: zeros.
    std::vector<std::uint8_t> coded = {0xC5, 0x12, 0x34};
    std::vector<std::uint8_t> zeros(1024 * 9 - 4, 0);
    coded.push_back(0x00);
    coded.push_back(0x00);
    const std::vector<std::uint8_t> rest = JaxtelEmulator::Encode(std::vector<std::uint8_t>(1024 * 9 - 5, 0));
    coded.insert(coded.end(), rest.begin(), rest.end());
    box_.jaxtel.codedBlocks[0] = coded;
  }
  TraceSource& s = ANAPROBE_Source();
  ASSERT_EQ(s.stateFn(&s, nullptr), 1);
  ASSERT_EQ(ANAPROBE_FirstRecord(), -4);
  const std::uint32_t lane0[] = {0x12, 0x34, 0x34, 0x34};
  for (std::int32_t k = 0; k < 4; ++k) EXPECT_EQ(Read(-4 + k).formatWord64 & 0xFF, lane0[k]) << k;
}

// SAVE and LOAD give back the records, plain and gzip-packed.
TEST_F(JaxtelBoxTest, SavedRecordingsLoadAgain) {
  Recorded(1000, -100);
  TraceSource& s = ANAPROBE_Source();
  ASSERT_EQ(s.stateFn(&s, nullptr), 1);
  for (const char* option : {"", " /ZIP"}) {
    const std::string path = dir_ / "rec.ad";
    ASSERT_EQ(Run("JX.SAVE " + path + option), "") << option;
    ASSERT_EQ(Run("JX.LOAD " + path), "") << option;
    EXPECT_NE(ANAPROBE_Setup().state & kJxLoaded, 0) << option;
    TraceObject& loaded = ANAPROBE_LoadObject();
    EXPECT_EQ(*loaded.firstCell, -899) << option;
    EXPECT_EQ(*loaded.lastCell, 100) << option;
    for (std::int32_t n : {-899, 0, 100}) {
      TraceRecord r;
      loaded.readFn(&loaded, n, &r, 0);
      const TraceRecord live = Read(n);
      EXPECT_EQ(r.formatWord64, live.formatWord64) << n << option;
      EXPECT_EQ(r.timestamp, live.timestamp) << n << option;
    }
    ASSERT_EQ(Run("JX.LOAD"), "");
  }
}

// GET reads the live inputs through the method's live-sample query.
TEST_F(JaxtelBoxTest, TheLiveSampleComesFromTheProbe) {
  {
    auto lock = box_.Lock();
    box_.jaxtel.live = {0x34, 0x12, 0x01};
  }
  TraceRecord slots[2];
  ASSERT_EQ(TRACE_MethodLiveSample(&ANAPROBE_Source(), slots), 1);
  EXPECT_EQ(slots[0].formatWord64, 0x11234u);
  EXPECT_EQ(slots[0].objectFlags, 75);
  // JX.Get shows them.
  WIN_SetDisplayMaximum(200, 80, 1, 1);
  WIN_SetScreenSize(200, 80);
  ASSERT_EQ(Run("JX.Get JX.02 JX.03 JX.09"), "");
  std::string shown;
  for (const std::string& line : WindowLines(false)) shown += line + "\n";
  EXPECT_EQ(shown.find("NOACCESS"), std::string::npos) << shown;
  // The header names the columns; the sample's line shows the high ones.
  EXPECT_NE(shown.find("record      jx.02 jx.03 jx.09\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("direct      jx.02       jx.09\n"), std::string::npos) << shown;
  for (int i = WIN_Count() - 1; i >= 0; --i)
    if (WindowRecord* w = WIN_At(i)) WIN_Close(*w);
  ASSERT_EQ(Run("JX.DISable"), "");
  EXPECT_EQ(TRACE_MethodLiveSample(&ANAPROBE_Source(), slots), 0);
}

// SELFTEST and RESet leave the same state and set-up; the reset makes the
// probe's channels known to the lists.
TEST_F(JaxtelBoxTest, SelfTestAndResetLeaveTheSameState) {
  ASSERT_EQ(Run("JX.TCOUNT 5."), "");
  ASSERT_EQ(Run("JX.SELFTEST"), "");
  const std::uint8_t state = ANAPROBE_Setup().state;
  const auto block = ANAPROBE_ConfigBlock(ANAPROBE_Setup());
  ASSERT_EQ(Run("JX.TCOUNT 5."), "");
  ASSERT_EQ(Run("JX.RESet"), "");
  EXPECT_EQ(ANAPROBE_Setup().state, state);
  EXPECT_EQ(ANAPROBE_ConfigBlock(ANAPROBE_Setup()), block);
  EXPECT_TRUE(ANA_ItemConfig().jaxtel);
}

TEST_F(JaxtelBoxTest, ScriptFunctionsAnswerFromThePoll) {
  Recorded(1000, -100);
  TraceSource& s = ANAPROBE_Source();
  s.stateFn(&s, nullptr);
  std::uint64_t value = 0;
  ASSERT_TRUE(CBF_Execute("EVAL JAXTEL.RECORDS()"));
  ZEV_GetEvalValue(&value);
  EXPECT_EQ(value, 1000u);
  ASSERT_TRUE(CBF_Execute("EVAL JAXTEL()"));
  ZEV_GetEvalValue(&value);
  EXPECT_EQ(value, 1u);
}

}  // namespace

// The probe's channels are words of the lists and of the protocol commands;
// a serial line in the sample memory decodes, each character without
// error, to the bytes that sigrok-cli's uart decoder finds in the same
// samples.
TEST_F(JaxtelBoxTest, AnAsyncLineInTheMemoryDecodesAsThePeerDecodesIt) {
  for (const char* line : {"JX.List JX.00 JX.15 JX.CLK", "JX.List jx.05"}) EXPECT_EQ(Run(line), "") << line;
  const std::vector<std::uint8_t> bytes = {'j', 'x', 0x00, 0x7F, 0x55, 0xA5, 0x0A, 0xFF};
  protowave::Wave w(200000000, 1);  // one sample every 5 ns
  protowave::Uart(w, 0, bytes, {1000000, 8, 0, 1});
  const std::vector<protowave::Record> changes = w.Records();
  ASSERT_EQ(Run("JX.Arm"), "");
  {
    auto lock = box_.Lock();
    box_.jaxtel.memory.clear();
    for (const protowave::Record& r : changes)
      box_.jaxtel.memory.push_back(JaxtelEmulator::MakeRecord(r.levels, static_cast<std::uint64_t>(r.time / kJxSamplePeriod)));
    box_.jaxtel.written = static_cast<std::uint32_t>(changes.size());
  }
  ASSERT_EQ(Run("JX.OFF"), "");
  const std::string out = dir_ / "async.txt";
  // The serial decoder has no export of its own: its list is printed.
  ASSERT_EQ(Run("PRinTer.FILE " + out), "");
  ASSERT_EQ(Run("WinPrint.JX.PROTOcol.List ASYNC JX.00 1000000."), "");
  std::vector<std::string> decoded;
  {
    std::ifstream in(out);
    const std::regex hex("Hex: ([0-9a-f]{2}) ");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, hex)) decoded.push_back(m[1].str());
      EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    }
  }
  std::vector<std::string> sent;
  for (std::uint8_t b : bytes) sent.push_back(Hex(b));
  ASSERT_EQ(decoded, sent);
  if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sigrok-cli";
  const std::string samples = dir_ / "async.bin";
  {
    std::ofstream bin(samples, std::ios::binary);
    const std::string data = w.Samples();
    bin.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::vector<std::string> annotated;
  const std::string command = "sigrok-cli -I binary:numchannels=8:samplerate=200000000 -i " + samples +
                              " -P uart:rx=0:baudrate=1000000 -A uart=rx-data 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe.get())) {
    const std::string line(chunk.data());
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) annotated.push_back(Hex(static_cast<unsigned>(std::stoul(line.substr(colon + 2), nullptr, 16))));
  }
  EXPECT_EQ(annotated, decoded);
}

// With the analog part the power channels are the energy analysis's: the
// channels' sample carries the 12-bit value and the tag of its channel
// (the power P0 that of the current I0); the energy at each record is the
// direct sum of value x time since the previous sample of the channel.
TEST_F(JaxtelBoxTest, TheEnergyOfTheAnalogChannelsIsTheSumOfTheSamples) {
  {
    auto lock = box_.Lock();
    box_.jaxtel.analogPresent = true;
    box_.jaxtel.analogId = 0xAA;
  }
  ASSERT_EQ(Run("JX.Arm"), "");
  struct Sample {
    std::uint64_t number;
    std::uint32_t word;
  };
  std::vector<Sample> samples;
  for (std::uint32_t i = 0; i < 1500; ++i) {
    const std::uint32_t tag = i % 3 == 2 ? 0 : 4;  // every third a voltage V0
    samples.push_back({100 + 7 * std::uint64_t{i} + (i % 5), tag << 12 | ((i * 37 + 11) & 0xFFF)});
  }
  {
    auto lock = box_.Lock();
    box_.jaxtel.memory.clear();
    for (const Sample& s : samples) box_.jaxtel.memory.push_back(JaxtelEmulator::MakeRecord(s.word, s.number));
    box_.jaxtel.written = static_cast<std::uint32_t>(samples.size());
  }
  ASSERT_EQ(Run("JX.OFF"), "");
  // The status told of the analog part: its identification was read.
  EXPECT_EQ(ANAPROBE_Setup().analogId, 0xAA);
  EXPECT_TRUE(ANAPROBE_Setup().analogOn);
  EXPECT_EQ(ANAPROBE_ConfigBlock(ANAPROBE_Setup())[2], 1);
  TraceSource& s = ANAPROBE_Source();
  ASSERT_EQ(s.stateFn(&s, nullptr), 1);
  const ListItem* list[kEtaChannelListRoom] = {};
  // The channels that the POD set-up enabled.
  ASSERT_EQ(ANAPROBE_EnergyChannels(list), 0);
  // P0 at a fixed voltage of 1.0 through a shunt of 125000 / 4096 ohm: a
  // scale of 4096, so its values are the raw samples.
  for (const char* line : {"POD.ADC IP I0 OFF 30.517578125", "POD.ADC IP P0 ON 1.0", "POD.ADC IP P1 ON", "POD.ADC IP P2 ON"})
    ASSERT_EQ(Run(line), "");
  ASSERT_EQ(POD_Setup(kPodJaxtel).adcScale[8], 4096u);
  ASSERT_EQ(ANAPROBE_EnergyChannels(list), 3);
  EXPECT_EQ(ETA_AnalogSource(TraceKind::Jaxtel).object, &s);
  ASSERT_EQ(Run("ETA.SELect JX.P0"), "");
  std::int64_t integral = 0;
  std::int64_t last = 0;
  // Up to the last power sample: a time is asked between two of them.
  samples.resize(samples.size() - 3);
  std::vector<std::int64_t> expected(samples.size(), -1);
  for (const Sample& k : samples) {
    const std::int64_t time = static_cast<std::int64_t>(k.number) * kJxSamplePeriod;
    if ((k.word >> 12) != 4) continue;
    integral += std::int64_t{k.word & 0xFFF} * (time - last);
    last = time;
    std::int64_t energy = 0;
    std::int64_t value = 0;
    ASSERT_EQ(ETA_GetAnalogValues(time, &energy, &value), 0) << time;
    EXPECT_EQ(energy, integral / 12800) << time;
    expected[static_cast<std::size_t>(&k - samples.data())] = integral / 12800;
    EXPECT_EQ(value, k.word & 0xFFF) << time;
  }
  // The list shows the same energies beside the power values (in
  // picojoules: value x microseconds, the value in microwatts).
  const std::string out = dir_ / "energy.lst";
  ASSERT_EQ(Run("PRinTer.FILE " + out), "");
  ASSERT_EQ(Run("WinPrint.JX.List JX.P0 ENERGY.Abs"), "");
  std::ifstream in(out);
  const std::regex row(R"(^-0*(\d+)\*\s+(\d+\.\d{5,6})\s+(\d+)\.(\d{3})nJ)");
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::size_t i = samples.size() + 3 - std::stoul(m[1].str());
    if (i >= samples.size()) continue;
    EXPECT_EQ(std::stoll(m[3].str()) * 1000 + std::stoll(m[4].str()), expected[i]) << line;
    ++rows;
  }
  EXPECT_GT(rows, 100);
  ASSERT_EQ(Run("ETA.RESet"), "");
}

// JAXTEL.GET reads the live sample: a channel's bit, by its name in any
// case; an unknown channel and a disabled probe are refused.
TEST_F(JaxtelBoxTest, GetReadsAChannelOfTheLiveSample) {
  {
    auto lock = box_.Lock();
    box_.jaxtel.live = {0x34, 0x12, 0x01};
  }
  struct Case {
    const char* line;
    const char* error;
    std::uint64_t value;
  };
  for (const Case& c : {Case{"EVAL JAXTEL.GET(JX.02)", "", 1}, Case{"EVAL JAXTEL.GET(jx.03)", "", 0},
                        Case{"EVAL JAXTEL.GET(JX.09)", "", 1}, Case{"EVAL JAXTEL.GET(JX.CLK)", "", 1},
                        Case{"EVAL JAXTEL.GET(JX.99)", "##ANA_NOSCHAN", 0}}) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(Run(c.line), c.error);
    if (c.error[0]) continue;
    std::uint64_t value = 99;
    ZEV_GetEvalValue(&value);
    EXPECT_EQ(value, c.value);
  }
  ASSERT_EQ(Run("JX.DISable"), "");
  EXPECT_EQ(Run("EVAL JAXTEL.GET(JX.02)"), "#ANA_NOTREAD");
}

// A saved recording carries the header extension (its analog flag) and the
// probe's settings at its end; LOAD with CONFIG runs them, and a loaded file
// saved again keeps its own block.
TEST_F(JaxtelBoxTest, SavedFilesCarryTheSettingsThatConfigRuns) {
  {
    auto lock = box_.Lock();
    box_.jaxtel.analogPresent = true;
  }
  ASSERT_EQ(Run("JX.TCOUNT 7."), "");
  ASSERT_EQ(Run("JX.TDELAY 10%"), "");
  ASSERT_EQ(Run("POD.Level IP 2.0"), "");
  Recorded(100, 0);
  TraceSource& s = ANAPROBE_Source();
  ASSERT_EQ(s.stateFn(&s, nullptr), 1);
  const std::string path = dir_ / "set.ad";
  ASSERT_EQ(Run("JX.SAVE " + path), "");
  auto bytes = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string file = bytes(path);
  ASSERT_GT(file.size(), 80u);
  EXPECT_EQ(file.substr(72, 8), std::string("\x01\x00\x01\x00\x00\x00\x00\x00", 8));
  const std::size_t block = file.rfind("((((");
  ASSERT_NE(block, std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 4), "))))");
  const std::string settings = file.substr(block);
  for (const char* line : {"JAXTEL.RESET", "JAXTEL.TCOUNT 7.", "JAXTEL.TDELAY 10%", "POD.LEVEL IP 2\n"})
    EXPECT_NE(settings.find(line), std::string::npos) << line;

  ASSERT_EQ(Run("JX.RESet"), "");
  ASSERT_EQ(Run("POD.RESet"), "");
  ASSERT_EQ(ANAPROBE_Setup().count, 0);
  ASSERT_EQ(Run("JX.LOAD " + path), "");
  EXPECT_EQ(ANAPROBE_Setup().count, 0);
  ASSERT_EQ(Run("JX.LOAD " + path + " /CONFIG"), "");
  EXPECT_EQ(ANAPROBE_Setup().count, 7);
  EXPECT_EQ(ANAPROBE_Setup().delay.mode, 10);
  EXPECT_EQ(POD_Setup(kPodJaxtel).threshold, 80u);
  ASSERT_NE(ANAPROBE_Setup().state & kJxLoaded, 0);
  EXPECT_EQ(*ANAPROBE_LoadObject().lastCell - *ANAPROBE_LoadObject().firstCell + 1, 100);

  ASSERT_EQ(Run("JX.TCOUNT 9."), "");
  const std::string again = dir_ / "again.ad";
  ASSERT_EQ(Run("JX.SAVE " + again), "");
  const std::string copy = bytes(again);
  const std::size_t copied = copy.rfind("((((");
  ASSERT_NE(copied, std::string::npos);
  EXPECT_EQ(copy.substr(copied), settings);
  ASSERT_EQ(Run("JX.LOAD"), "");
}

// The trigger channel claims the module-bus key (16 for an edge, 1 for a
// level, the channel's name as label); the key's value 2 selects the edge,
// 0 (another component took the key) drops the trigger channel.
TEST_F(JaxtelBoxTest, TheTriggerChannelHoldsTheModuleBusKey) {
  ASSERT_EQ(Run("JX.CSELect JX.05"), "");
  ASSERT_EQ(ANAPROBE_Setup().triggerChannel, kJxChannelBase + 5);
  EXPECT_EQ(DEV_TorvixValue(), 1u);
  EXPECT_STREQ(DEV_TorvixLabel(), "jx.05");
  DEV_CallTorvixHook(2);
  EXPECT_TRUE(ANAPROBE_Setup().triggerEdge);
  EXPECT_EQ(DEV_TorvixValue(), 16u);
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.jaxtel.configuration[15], 6);
    EXPECT_EQ(box_.jaxtel.configuration[48], 1);
  }
  DEV_SetTorvixHook(+[](std::uintptr_t) {}, 4, "other");
  EXPECT_EQ(ANAPROBE_Setup().triggerChannel, -1);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.jaxtel.configuration[15], 255);
  EXPECT_EQ(box_.jaxtel.configuration[48], 0);
}

// The timing display's channel menu: a channel's TSYNC level and whether
// it is the trigger channel, and the command lines its rows run.
TEST_F(JaxtelBoxTest, TheTimingDisplaysFunctionsRunTheJaxtelCommands) {
  ASSERT_EQ(ANAPROBE_TimingTsync(3, 3), 1);
  ASSERT_EQ(ANAPROBE_Setup().tsync, (std::vector<JaxtelSync>{{kJxChannelBase + 3, 3}}));
  const ListItem* item = NAME_Lookup("JX.03");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(ANAPROBE_TsyncLevelOf(*item), 3);
  EXPECT_EQ(ANAPROBE_TsyncLevelOf(*NAME_Lookup("JX.04")), 5);
  EXPECT_EQ(ANAPROBE_TimingTsyncCommand(3, 1), "JX.TSYNC.SIMPLE jx.03 HIGH");
  ASSERT_EQ(Run("JX.TDELAY 20%"), "");
  // "No Trigger": the channel alone, without a level, leaves no pattern.
  ASSERT_EQ(ANAPROBE_TimingTsync(3, 4), 1);
  EXPECT_TRUE(ANAPROBE_Setup().tsync.empty());
  EXPECT_EQ(ANAPROBE_Setup().delay.mode, kJxDelayDefault);
  EXPECT_EQ(ANAPROBE_IsTriggerChannel(7), 0);
  ASSERT_EQ(ANAPROBE_TimingCsel(7), 1);
  EXPECT_EQ(ANAPROBE_IsTriggerChannel(7), 1);
}

// Self-arm: the method's hooks around a trace display hold the recording
// off (held) and release it, and the poll arms it again; auto-init
// initialises the recording before every start.
TEST_F(JaxtelBoxTest, SelfArmHoldsWhileADisplayReads) {
  const TraceMethodHooks* hooks = nullptr;
  for (int i = 0; i < TRACE_MethodRowCount() && !hooks; ++i)
    if (const TraceMethodHooks* h = TRACE_MethodHooks(i); h && h->name && std::string(h->name) == "Jaxtel") hooks = h;
  ASSERT_NE(hooks, nullptr);
  ASSERT_NE(hooks->displayBegin, nullptr);
  ASSERT_NE(hooks->displayEnd, nullptr);
  ASSERT_EQ(Run("JX.SelfArm ON"), "");
  ANAPROBE_SelfArmPoll();
  ASSERT_EQ(ANAPROBE_Setup().state, kJxArm);
  hooks->displayBegin();
  EXPECT_EQ(ANAPROBE_Setup().selfArm, 2);
  EXPECT_EQ(ANAPROBE_Setup().state, kJxOff);
  ANAPROBE_SelfArmPoll();
  EXPECT_EQ(ANAPROBE_Setup().state, kJxOff);
  hooks->displayEnd();
  EXPECT_EQ(ANAPROBE_Setup().selfArm, 1);
  ANAPROBE_SelfArmPoll();
  EXPECT_EQ(ANAPROBE_Setup().state, kJxArm);
  ASSERT_EQ(Run("JX.OFF"), "");
  ASSERT_EQ(Run("JX.AutoInit ON"), "");
  {
    auto lock = box_.Lock();
    box_.jaxtel.commands.clear();
  }
  TRACE_NotifyStart();
  auto lock = box_.Lock();
  ASSERT_GE(box_.jaxtel.commands.size(), 2u);
  EXPECT_EQ(box_.jaxtel.commands.front() & 0x7F, kJxCmdInit);
  EXPECT_EQ(box_.jaxtel.commands.back() & 0x7F, kJxCmdArmFromHook);
}

// The draw of JX.List holds the self-arming Jaxtel off while it reads (it
// is never the current method: it is told as the method whose source the
// list shows), and the poll arms it again after the draw.
TEST_F(JaxtelBoxTest, AListDrawHoldsTheSelfArm) {
  ASSERT_EQ(Run("JX.SelfArm ON"), "");
  ANAPROBE_SelfArmPoll();
  ASSERT_EQ(ANAPROBE_Setup().state, kJxArm);
  ASSERT_EQ(Run("JX.List"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(list, nullptr);
  {
    auto lock = box_.Lock();
    box_.jaxtel.commands.clear();
  }
  list->draw(*list);
  EXPECT_EQ(TRACE_DisplaysReading(), 0);
  EXPECT_EQ(ANAPROBE_Setup().state & 0x0F, kJxOff);
  EXPECT_EQ(ANAPROBE_Setup().selfArm, 1);
  {
    auto lock = box_.Lock();
    ASSERT_FALSE(box_.jaxtel.commands.empty());
    EXPECT_EQ(box_.jaxtel.commands.front() & 0x7F, kJxCmdStop);
  }
  ANAPROBE_SelfArmPoll();
  EXPECT_EQ(ANAPROBE_Setup().state, kJxArm);
  WIN_Close(*list);
  ASSERT_EQ(Run("JX.OFF"), "");
}

// The state window: its sections as drawn, the trigger sections unfolded
// with a pattern (the available names beside the pattern's entries), and
// the whole new pattern that a choice in the TSYNC lists composes.
TEST_F(JaxtelBoxTest, TheStateWindowShowsTheSetupAndComposesThePattern) {
  WIN_SetDisplayMaximum(200, 80, 1, 1);
  WIN_SetScreenSize(200, 80);
  auto draw = &ElementWindowLines;
  auto find = [](const std::vector<std::string>& lines, const std::string& what) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(what) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  ASSERT_EQ(Run("JX.STATE"), "");
  std::vector<std::string> folded = draw();
  ASSERT_FALSE(folded.empty());
  EXPECT_GE(find(folded, " CSELect"), 0);
  EXPECT_GE(find(folded, "   state"), 0);
  EXPECT_GE(find(folded, "   Mode"), 0);
  EXPECT_EQ(find(folded, "TSelect"), -1);  // folded without a pattern
  // Without the analog part the timing display, with it the drawing.
  EXPECT_GE(find(folded, "[Timing"), 0);
  EXPECT_EQ(find(folded, "Draw"), -1);
  EXPECT_FALSE(ANAPROBE_StateAdvanced());

  ASSERT_EQ(Run("JX.TSYNC.SEL JX.03 HIGH JX.05 FALLING"), "");
  ASSERT_EQ(Run("JX.TDELAY 50%"), "");
  ASSERT_EQ(Run("JX.STATE"), "");
  EXPECT_TRUE(ANAPROBE_StateAdvanced());
  const std::vector<std::string> open = draw();
  const int heading = find(open, "available");
  ASSERT_GE(heading, 0);
  const int lists = find(open, "jx.03 HIGH,jx.05 FALLING");
  ASSERT_GT(lists, heading);
  // The available names stand on the same line: every name but the two.
  EXPECT_NE(open[static_cast<std::size_t>(lists)].find("jx.00,jx.01,jx.02,jx.04"), std::string::npos)
      << open[static_cast<std::size_t>(lists)];
  EXPECT_GE(find(open, "TSelect"), 0);
  EXPECT_GE(find(open, "50%"), 0);

  struct Case {
    const char* choice;
    int level;
    const char* command;
  };
  for (const Case& c : {Case{"jx.07", 0, "JX.TSYNC.SEL jx.03 HIGH jx.05 FALLING jx.07 LOW"},
                        Case{"jx.03 HIGH", 3, "JX.TSYNC.SEL jx.03 RISING jx.05 FALLING"},
                        Case{"jx.05 FALLING", -1, "JX.TSYNC.SEL jx.03 HIGH"},
                        Case{"jx.08,jx.09", 1, "JX.TSYNC.SEL jx.03 HIGH jx.05 FALLING jx.08 HIGH jx.09 HIGH"}}) {
    SCOPED_TRACE(c.choice);
    const std::string command = ANAPROBE_TsyncDialogCommand(c.choice, c.level);
    EXPECT_EQ(command, c.command);
  }
  // The composed line runs and becomes the pattern.
  ASSERT_EQ(Run(ANAPROBE_TsyncDialogCommand("jx.08,jx.09", 1)), "");
  EXPECT_EQ(ANAPROBE_Setup().tsync.size(), 4u);
  ASSERT_EQ(Run("JX.TSYNC.SEL"), "");
  EXPECT_TRUE(ANAPROBE_Setup().tsync.empty());
  for (int i = WIN_Count() - 1; i >= 0; --i)
    if (WindowRecord* w = WIN_At(i)) WIN_Close(*w);
}

// The status poll of the debug hardware hands the probe its state (bits 4
// and 5 of the trace-hardware state of the fixed block, or its entry 10 of
// the tagged one): an armed probe follows it and says so on the message
// line; a probe that is not armed keeps its state.
TEST_F(JaxtelBoxTest, TheStatusPollHandsTheProbeItsState) {
  struct Case {
    std::vector<std::uint8_t> block;
    std::uint8_t state;
    const char* shown;
  };
  const Case cases[] = {
      {{0x00, 0x15}, kJxArm, ""},  // the analyzer's bits beside
      {{0x00, 0x25}, kJxTrigger, "jaxtel triggered"},
      {{0x00, 0x30}, kJxBreak, "jaxtel stopped"},
      {{0x00, 0x00}, kJxOff, ""},
      {{0xF7, 10, 1, 3, 0}, kJxBreak, "jaxtel stopped"},
      {{0xF7, 10, 1, 2, 0}, kJxTrigger, "jaxtel triggered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.block));
    ASSERT_EQ(Run("JX.Arm"), "");
    WIN_ClearMessageLine();
    EMU_DecodeStatusBlock(c.block.data(), c.block.size());
    EXPECT_EQ(ANAPROBE_Setup().state, c.state);
    std::string shown;
    for (std::size_t i = 0; i < WIN_MessageLength(); ++i) shown += static_cast<char>(WIN_MessageCell(i) & 0xFF);
    if (c.shown[0]) EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    else EXPECT_EQ(shown.find("jaxtel"), std::string::npos) << shown;
  }
  // Not armed: the poll leaves the state.
  ASSERT_EQ(Run("JX.OFF"), "");
  const std::uint8_t armed[] = {0x00, 0x10};
  EMU_DecodeStatusBlock(armed, sizeof armed);
  EXPECT_EQ(ANAPROBE_Setup().state, kJxOff);
}
