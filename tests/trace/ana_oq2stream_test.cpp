// The OQ2 trace unit's configuration, start-up and streaming against the
// emulated unit of the loopback box: the FPGA code and resolution choice,
// the start-up queries, the configuration message with its option bytes,
// the resolution texts after a code load, the stream read by message and
// in WARP passes (with lost and malformed packets), and the PIPE output
// into a FIFO of the user's runtime directory.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/sys.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/link_session.h"
#include "tests/support/message_line.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = AnalyzerEmulator::TraceKind;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(k * 7 + (k >> 9) + seed);
  return b;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The reading end of the FIFO, opened without waiting for a writer; its
// pipe holds 1 MB so that nothing the tests stream is lost while the test
// reads it afterwards.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    if (fd_ >= 0) fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
  }
  ~FifoReader() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Everything the FIFO holds now.
  Bytes Take() {
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

 private:
  int fd_;
};

class AnaOq2StreamTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    EMU_SelectMessageEntry(0x20);
    EMU_System().systemState = kSysUp;
    AnalyzerHardware& h = ANA_Hardware();
    h.present = h.hardwareAnalyzer = true;
    h.ombrelquin = true;
    h.oq2Modules = 0;
    h.secondOmbrelquin = false;
    ANA_Analyzer().state = 0;
    ANA_Analyzer().mode = 0;
    // The unit as the start-up left it: version 6 with its code loaded.
    ANA_Oq2() = Oq2State{};
    ANA_Oq2().hardwareVersion = 6;
    ANA_Oq2().codeLoaded = 5;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = Kind::Ombrelquin;
    }
    // The code files: "fcc.kvn" is the file that booted the box; the
    // processor's own file holds codes 4 and 5.
    FILE_ReadHostInfo();
    nios_.assign(6, Bytes());
    nios_[4] = Pattern(3000, 4);
    nios_[5] = Pattern(5000, 5);
    linktest::WriteBytes(FILE_CpuFirmwareDir() + "/fccnios.kvn", linktest::FirmwareFile({}, nios_));
    // The FIFO lives in the test's own runtime directory.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    hadXdg_ = xdg != nullptr;
    if (xdg) xdg_ = xdg;
    runtime_ = dir_.path() + "/run";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // The receive room for the WARP bursts, as the start-up asks for it.
    ASSERT_EQ(LINK_PipelineDepth(32), 32);
    datagramMs_ = DRV_LinkTimeouts().datagramMs;
    warpBlocks_ = ANA_Control().warpBlocks;
  }
  void TearDown() override {
    // Leaving the streaming modes closes the FIFO and removes the idle handlers.
    ANA_Analyzer().state = 0;
    ANA_Analyzer().mode = 0;
    ANA_PipeIdle();
    ANA_StreamIdle();
    ANA_Analyzer().state = 4;
    ANA_Control().warpBlocks = warpBlocks_;
    DRV_LinkTimeouts().datagramMs = datagramMs_;
    if (hadXdg_)
      setenv("XDG_RUNTIME_DIR", xdg_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    ANA_Hardware().ombrelquin = false;
    BoxEmulatorTest::TearDown();
  }
  std::size_t Count(std::uint8_t code, std::uint8_t sub) {
    auto lock = box_.Lock();
    std::size_t n = 0;
    for (const auto& e : box_.analyzer.log) n += e.code == code && e.sub == sub;
    return n;
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.analyzer.log.clear();
    box_.analyzer.trace.fpga.clear();
  }
  void SetStreamData(const Bytes& data) {
    auto lock = box_.Lock();
    box_.analyzer.trace.streamData = data;
  }
  std::size_t StreamDataLeft() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.streamData.size();
  }
  // PIPE mode as the mode command sets it: the FIFO is made and opened
  // (without a reader it stays closed).
  void PipeMode() {
    ANA_Analyzer().mode = 3;
    ANA_ConfigureHardware();
  }
  // The diagnostic lines printed since mark.
  std::vector<std::string> DiagSince(std::size_t mark) {
    const auto& lines = DIAG_OutputLines();
    std::vector<std::string> out;
    for (std::size_t i = mark; i < lines.size(); ++i) {
      std::string line = lines[i];
      while (!line.empty() && line.back() == '\n') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  AnalyzerEmulator::TraceUnit& Trace() { return box_.analyzer.trace; }

  std::vector<Bytes> nios_;
  std::string runtime_, xdg_;
  bool hadXdg_ = false;
  std::uint32_t datagramMs_ = 0;
  int warpBlocks_ = 0;
};

// ---- FPGA code and start-up ------------------------------------------------------------------

TEST_F(AnaOq2StreamTest, FpgaCodeFollowsModulesVersionAndSecondUnit) {
  struct Case {
    int modules;
    std::uint8_t version;
    bool second;
    int code;
    Oq2Resolution resolution;
    bool shutdown;
  };
  for (const Case& c : {Case{1, 6, false, 208, Oq2Resolution::Ns5, false},
                        Case{2, 3, true, 208, Oq2Resolution::Ns5, false},
                        Case{0, 6, false, 5, Oq2Resolution::Ns10, true},
                        Case{0, 5, false, 4, Oq2Resolution::Ns20, true},
                        Case{0, 7, true, 5, Oq2Resolution::Ns10, false},
                        Case{0, 0, true, 4, Oq2Resolution::Ns20, false}}) {
    SCOPED_TRACE(testing::Message() << "modules " << c.modules << " version " << int{c.version} << " second "
                                    << c.second);
    ANA_Hardware().oq2Modules = c.modules;
    ANA_Hardware().secondOmbrelquin = c.second;
    ANA_Oq2().hardwareVersion = c.version;
    ANA_Oq2().shutdownAllowed = !c.shutdown;
    EXPECT_EQ(ANA_Oq2FpgaCode(), c.code);
    EXPECT_EQ(ANA_Oq2().resolution, c.resolution);
    EXPECT_EQ(ANA_Oq2().shutdownAllowed, c.shutdown);
  }
  ANA_Hardware().oq2Modules = 0;
  ANA_Hardware().secondOmbrelquin = false;
}

TEST_F(AnaOq2StreamTest, StartUpQueriesVersionCodeAndDepth) {
  const int capacity = LINK_PipelineDepth(32);
  struct Case {
    const char* name;
    std::uint8_t version;
    std::uint32_t present;
    bool second;
    int code;
    bool sent;  // the code goes to the unit
    int warpBlocks;
  };
  for (const Case& c : {Case{"code present", 6, 5, false, 5, false, std::min(capacity, 16)},
                        Case{"no code", 5, 0, false, 4, true, std::min(capacity, 16)},
                        Case{"second unit", 6, 5, true, 5, true, 0}}) {
    SCOPED_TRACE(c.name);
    ClearLog();
    {
      auto lock = box_.Lock();
      Trace().hardwareVersion = c.version;
      Trace().codePresent = c.present;
      Trace().depth = 0x400000;
    }
    ANA_Oq2() = Oq2State{};
    ANA_Hardware().secondOmbrelquin = c.second;
    ANA_StartOq2();
    EXPECT_EQ(ANA_Oq2().hardwareVersion, c.version);
    EXPECT_EQ(ANA_Oq2().codeLoaded, c.code);
    EXPECT_EQ(ANA_Oq2().pipelineLimit, std::min(capacity, 30));
    EXPECT_EQ(ANA_Control().warpBlocks, c.warpBlocks);
    EXPECT_EQ(ANA_Oq2().depth, 0x400000);
    EXPECT_EQ(ANA_Control().hardwareDepth, 0x400000);
    EXPECT_EQ(Count(kAnaMsgUnitConfig, 2), 1u);
    EXPECT_EQ(Count(kAnaMsgUnitConfig, 9), 1u);
    auto lock = box_.Lock();
    const auto code = Trace().fpga.find(3);
    ASSERT_EQ(code != Trace().fpga.end(), c.sent);
    if (c.sent) {
      EXPECT_EQ(code->second.bytes, nios_[static_cast<std::size_t>(c.code)]);
      EXPECT_TRUE(code->second.ended);
    }
  }
  ANA_Hardware().secondOmbrelquin = false;
  // A depth beyond what the unit can hold is taken as its 16M records.
  {
    auto lock = box_.Lock();
    Trace().depth = 0x7FFFFFFF;
  }
  ANA_StartOq2();
  EXPECT_EQ(ANA_Oq2().depth, 0x1000000);
}

TEST_F(AnaOq2StreamTest, FailingQueryShowsItsErrorAndEndsTheStartUp) {
  struct Case {
    std::uint8_t sub;  // the query that fails
    int codeLoaded;
    std::size_t depthQueries;
    std::int32_t depth;
  };
  for (const Case& c : {Case{2, 0, 0, 0x1000000}, Case{9, 5, 1, 0x1000000}}) {
    SCOPED_TRACE(int{c.sub});
    ClearLog();
    {
      auto lock = box_.Lock();
      Trace().hardwareVersion = 6;
      Trace().codePresent = 0;
      Trace().depth = 0x400000;
      Trace().failStatus.clear();
      Trace().failStatus[static_cast<std::uint16_t>(kAnaMsgUnitConfig << 8 | c.sub)] = 6;
    }
    ANA_Oq2() = Oq2State{};
    ANA_Hardware().maxDepth = ANA_Control().hardwareDepth = 0x1000000;
    WIN_ClearMessageLine();
    ANA_StartOq2();
    EXPECT_EQ(EMU_PendingCode(), 6);
    EXPECT_FALSE(msgline::Text().empty());
    EXPECT_EQ(ANA_Oq2().codeLoaded, c.codeLoaded);
    EXPECT_EQ(Count(kAnaMsgUnitConfig, 9), c.depthQueries);
    EXPECT_EQ(ANA_Control().hardwareDepth, c.depth);
    auto lock = box_.Lock();
    EXPECT_EQ(Trace().fpga.count(3), c.codeLoaded ? 1u : 0u);
    Trace().failStatus.clear();
  }
}

// ---- Configuration --------------------------------------------------------------------------------

TEST_F(AnaOq2StreamTest, ConfigurationCarriesTheBlockAndTheOptionBytes) {
  ANA_Oq2().hardwareVersion = 6;
  ANA_Oq2().codeLoaded = ANA_Oq2FpgaCode();
  for (const auto& [fss, toff] : {std::pair<int, int>{1, 0}, {0, 1}, {1, 1}, {0, 0}}) {
    SCOPED_TRACE(testing::Message() << "FSS " << fss << " TOFF " << toff);
    EMU_SystemConfig().fss = static_cast<std::uint8_t>(fss);
    EMU_SystemConfig().toff = static_cast<std::uint8_t>(toff);
    ClearLog();
    EXPECT_EQ(ANA_ConfigureHardware(), 1);
    EmuMessage expected{};
    const int length = ANA_BuildConfiguration(&expected);
    auto lock = box_.Lock();
    EXPECT_EQ(Trace().optionFss, fss);
    EXPECT_EQ(Trace().optionToff, toff);
    ASSERT_EQ(box_.analyzer.log.size(), 1u);  // no code load: the configuration alone
    const auto& e = box_.analyzer.log[0];
    EXPECT_EQ(e.code, kAnaMsgUnitConfig);
    EXPECT_EQ(e.sub, 1);
    EXPECT_EQ(e.payload, (Bytes{static_cast<std::uint8_t>(fss), static_cast<std::uint8_t>(toff)}));
    ASSERT_GE(e.block.size(), static_cast<std::size_t>(length - 16));
    EXPECT_EQ(Bytes(e.block.begin(), e.block.begin() + (length - 16)),
              Bytes(expected.bytes + 16, expected.bytes + length));
  }
  EMU_SystemConfig().fss = EMU_SystemConfig().toff = 0;
  // Without the Ombrelquin unit nothing is sent.
  ANA_Hardware().ombrelquin = false;
  ClearLog();
  EXPECT_EQ(ANA_ConfigureHardware(), 1);
  EXPECT_EQ(Count(kAnaMsgUnitConfig, 1), 0u);
}

TEST_F(AnaOq2StreamTest, NewCodeLoadsAndSetsTheResolutionTexts) {
  struct Case {
    int modules;
    std::uint8_t version;
    int code;
    const char* shortText;
    const char* longText;
  };
  for (const Case& c : {Case{1, 6, 208, "  <0.005us", "       <0.000000005s"},
                        Case{0, 6, 5, "  <0.010us", "       <0.000000010s"},
                        Case{0, 5, 4, "  <0.020us", "       <0.000000020s"}}) {
    SCOPED_TRACE(c.code);
    ANA_Hardware().oq2Modules = c.modules;
    ANA_Oq2().hardwareVersion = c.version;
    ANA_Oq2().codeLoaded = 0;
    ClearLog();
    WIN_ClearMessageLine();
    EXPECT_EQ(ANA_ConfigureHardware(), 1) << msgline::Text();
    EXPECT_EQ(ANA_Oq2().codeLoaded, c.code);
    EXPECT_STREQ(ANA_Source().timeFormatShort, c.shortText);
    EXPECT_STREQ(ANA_Source().timeFormatLong, c.longText);
    {
      // One download of the code, whatever the system's shut-down runs.
      auto lock = box_.Lock();
      EXPECT_TRUE(Trace().fpga.count(3) && Trace().fpga[3].ended);
      std::size_t starts = 0;
      for (const auto& e : box_.analyzer.log) starts += e.code == kAnaMsgUnitConfig && e.sub == 3 && e.p0 == 0;
      EXPECT_EQ(starts, 1u);
    }
    EXPECT_GE(Count(kAnaMsgUnitConfig, 1), 1u);
    // The same code again: no load, the configuration only.
    ClearLog();
    EXPECT_EQ(ANA_ConfigureHardware(), 1);
    EXPECT_EQ(Count(kAnaMsgUnitConfig, 3), 0u);
    EXPECT_EQ(Count(kAnaMsgUnitConfig, 1), 1u);
  }
  ANA_Hardware().oq2Modules = 0;
  // A unit that held its code at start-up (recorded as loaded, the texts
  // of 20 ns): the texts follow its resolution without a download.
  ANA_Oq2().hardwareVersion = 6;
  ANA_Oq2().codeLoaded = 5;
  ANA_Source().timeFormatShort = "  <0.020us";
  ANA_Source().timeFormatLong = "       <0.000000020s";
  ClearLog();
  EXPECT_EQ(ANA_ConfigureHardware(), 1);
  EXPECT_EQ(Count(kAnaMsgUnitConfig, 3), 0u);
  EXPECT_STREQ(ANA_Source().timeFormatShort, "  <0.010us");
  EXPECT_STREQ(ANA_Source().timeFormatLong, "       <0.000000010s");
  // A code the file does not hold: nothing loaded, the configuration not sent.
  std::vector<Bytes> short4(nios_.begin(), nios_.begin() + 5);
  linktest::WriteBytes(FILE_CpuFirmwareDir() + "/fccnios.kvn", linktest::FirmwareFile({}, short4));
  ANA_Oq2().hardwareVersion = 6;
  ANA_Oq2().codeLoaded = 0;
  ClearLog();
  EXPECT_EQ(ANA_ConfigureHardware(), 0);
  EXPECT_EQ(ANA_Oq2().codeLoaded, 0);
  EXPECT_EQ(Count(kAnaMsgUnitConfig, 1), 0u);
}

// ---- Stream reads -------------------------------------------------------------------------------------

TEST_F(AnaOq2StreamTest, StreamByMessageDeliversEveryByteInOrder) {
  ANA_Control().warpBlocks = 0;
  PipeMode();
  FifoReader reader(ANA_PipePath());
  ASSERT_TRUE(reader.Open());
  const Bytes data = Pattern(40000, 1);
  SetStreamData(data);
  ClearLog();
  EXPECT_TRUE(ANA_ReadStream());
  EXPECT_EQ(StreamDataLeft(), 0u);
  // 16384 bytes a reply: three messages, the last one reporting nothing left.
  EXPECT_EQ(Count(kAnaMsgUnitRead, 16), 3u);
  EXPECT_EQ(Count(kAnaMsgUnitRead, 17), 0u);
  EXPECT_EQ(reader.Take(), data);
  // Nothing to come: one message, false.
  ClearLog();
  EXPECT_FALSE(ANA_ReadStream());
  EXPECT_EQ(Count(kAnaMsgUnitRead, 16), 1u);
  EXPECT_TRUE(reader.Take().empty());
}

TEST_F(AnaOq2StreamTest, StreamByWarpDeliversEveryByteInOrder) {
  ANA_Control().warpBlocks = 16;
  PipeMode();
  FifoReader reader(ANA_PipePath());
  ASSERT_TRUE(reader.Open());
  // Two full passes of 10 blocks and a short third one.  (30 blocks a pass
  // overflow the receive room of the loopback socket: the count then comes
  // down by the rule of the lost packets.)
  ANA_Oq2().streamWarpBlocks = 10;
  const Bytes data = Pattern(16384 + 12284 * 25 + 999, 2);
  SetStreamData(data);
  ClearLog();
  const std::size_t mark = DIAG_OutputLines().size();
  EXPECT_TRUE(ANA_ReadStream());
  EXPECT_EQ(StreamDataLeft(), 0u);
  EXPECT_EQ(Count(kAnaMsgUnitRead, 16), 1u);
  EXPECT_EQ(Count(kAnaMsgUnitRead, 17), 3u);
  EXPECT_EQ(Count(kAnaMsgUnitRead, 18), 0u);
  EXPECT_TRUE(DiagSince(mark).empty());
  EXPECT_EQ(ANA_Oq2().streamWarpBlocks, 10);
  EXPECT_EQ(reader.Take() == data, true);
}

TEST_F(AnaOq2StreamTest, LostAndMalformedWarpPacketsAreAskedForAgain) {
  ANA_Control().warpBlocks = 16;
  DRV_LinkTimeouts().datagramMs = 100;  // a lost packet ends its poll soon
  PipeMode();
  FifoReader reader(ANA_PipePath());
  ASSERT_TRUE(reader.Open());
  const Bytes data = Pattern(16384 + 12284 * 12 + 77, 3);
  struct Case {
    const char* name;
    int AnalyzerEmulator::TraceUnit::*fault;
  };
  for (const Case& c : {Case{"lost packet", &AnalyzerEmulator::TraceUnit::dropStreamPackets},
                        Case{"index beyond the buffers", &AnalyzerEmulator::TraceUnit::badIndexPackets},
                        Case{"packet past the buffer", &AnalyzerEmulator::TraceUnit::overlongPackets}}) {
    SCOPED_TRACE(c.name);
    ANA_Oq2().streamWarpBlocks = 12;
    {
      auto lock = box_.Lock();
      Trace().streamData = data;
      Trace().*c.fault = 1;
      Trace().burstRepeats.clear();
    }
    const std::size_t mark = DIAG_OutputLines().size();
    EXPECT_TRUE(ANA_ReadStream());
    EXPECT_EQ(reader.Take() == data, true);
    EXPECT_EQ(StreamDataLeft(), 0u);
    EXPECT_EQ(ANA_Oq2().streamWarpBlocks, 9);
    EXPECT_EQ(DiagSince(mark),
              std::vector<std::string>{"OQ2: WARP block receive error! retrying with max warp blocks = 9"});
    auto lock = box_.Lock();
    EXPECT_EQ(Trace().burstRepeats.size(), 1u);
  }
}

// Arm brings changed settings to the unit: the configuration goes out and
// the flag is cleared.
TEST_F(AnaOq2StreamTest, ArmSendsTheChangedConfiguration) {
  ANA_Control().adapterDirty = true;
  ClearLog();
  ANA_Arm(0);
  EXPECT_GE(Count(kAnaMsgUnitConfig, 1), 1u);
  EXPECT_FALSE(ANA_Control().adapterDirty);
  ANA_Off(0);
}

// A unit whose stream packets never arrive: the read gives up after three
// repeats instead of holding the program.
TEST_F(AnaOq2StreamTest, AStreamThatNeverArrivesEndsTheReadSoon) {
  ANA_Control().warpBlocks = 16;
  DRV_LinkTimeouts().datagramMs = 100;
  ANA_Analyzer().mode = 4;
  ANA_Oq2().streamWarpBlocks = 12;
  {
    auto lock = box_.Lock();
    Trace().streamData = Pattern(16384 + 12284 * 12, 5);
    Trace().dropEveryStreamPacket = 1;
  }
  const std::size_t mark = DIAG_OutputLines().size();
  ANA_ReadStream();
  EXPECT_EQ(DiagSince(mark).size(), 3u);
  auto lock = box_.Lock();
  Trace().dropEveryStreamPacket = 0;
}

TEST_F(AnaOq2StreamTest, WarpBlockCountGrowsAfterPassesWithoutError) {
  ANA_Control().warpBlocks = 16;
  ANA_Analyzer().mode = 4;  // the stream hook takes the data
  // A lost packet: 4 blocks a pass become 3 and the passes count from 0.
  ANA_Oq2().streamWarpBlocks = 4;
  {
    auto lock = box_.Lock();
    Trace().streamData = Pattern(16384 + 12284 * 6, 13);
    Trace().dropStreamPackets = 1;
  }
  EXPECT_TRUE(ANA_ReadStream());
  ASSERT_EQ(ANA_Oq2().streamWarpBlocks, 3);
  // Then 101 passes more make it 4 again, and it stays there for the next 100.
  SetStreamData(Pattern(16384 + 12284 * (3 * 101 + 4 * 50), 14));
  while (StreamDataLeft() != 0) ASSERT_TRUE(ANA_ReadStream());
  EXPECT_EQ(ANA_Oq2().streamWarpBlocks, 4);
}

// A lost packet takes the count to three quarters, but never below one.
TEST_F(AnaOq2StreamTest, SmallWarpBlockCountsShrinkToOne) {
  ANA_Control().warpBlocks = 16;
  DRV_LinkTimeouts().datagramMs = 100;
  ANA_Analyzer().mode = 4;
  struct Case {
    int before, after;
  };
  for (const Case& c : {Case{4, 3}, Case{3, 2}, Case{2, 1}, Case{1, 1}}) {
    SCOPED_TRACE(c.before);
    ANA_Oq2().streamWarpBlocks = c.before;
    {
      auto lock = box_.Lock();
      Trace().streamData = Pattern(16384 + 12284 * 4, 21);
      Trace().dropStreamPackets = 1;
    }
    EXPECT_TRUE(ANA_ReadStream());
    EXPECT_EQ(ANA_Oq2().streamWarpBlocks, c.after);
    while (StreamDataLeft() != 0) ASSERT_TRUE(ANA_ReadStream());
  }
}

// ---- PIPE ---------------------------------------------------------------------------------------------

TEST_F(AnaOq2StreamTest, PipeWithoutReaderDiscardsAndNeverBlocks) {
  ANA_Control().warpBlocks = 16;
  ANA_Oq2().streamWarpBlocks = 10;
  PipeMode();
  struct stat st {};
  ASSERT_EQ(lstat(ANA_PipePath(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const Bytes first = Pattern(60000, 4);
  SetStreamData(first);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ANA_ReadStream());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(StreamDataLeft(), 0u);
  // A reader that comes later gets what comes later only.
  FifoReader reader(ANA_PipePath());
  ASSERT_TRUE(reader.Open());
  const Bytes second = Pattern(30000, 5);
  SetStreamData(second);
  EXPECT_TRUE(ANA_ReadStream());
  EXPECT_EQ(reader.Take() == second, true);
}

TEST_F(AnaOq2StreamTest, FullPipeDropsTheRestInsteadOfWaiting) {
  ANA_Control().warpBlocks = 0;
  PipeMode();
  // A reader that does not read: the FIFO takes its 64 KB, the rest is dropped.
  const int fd = open(ANA_PipePath(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const int size = fcntl(fd, F_GETPIPE_SZ);
  const Bytes data = Pattern(static_cast<std::size_t>(size) * 3, 6);
  SetStreamData(data);
  EXPECT_TRUE(ANA_ReadStream());
  EXPECT_EQ(StreamDataLeft(), 0u);
  Bytes got(static_cast<std::size_t>(size) * 4);
  const ssize_t n = read(fd, got.data(), got.size());
  close(fd);
  ASSERT_EQ(n, size);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(got == Bytes(data.begin(), data.begin() + n), true);
}

TEST_F(AnaOq2StreamTest, SomethingElseInTheFifosPlaceIsLeftAlone) {
  ANA_Control().warpBlocks = 0;
  const std::string path = ANA_PipePath();
  const std::string target = dir_.path() + "/target.txt";
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "file");
    unlink(path.c_str());
    {
      std::ofstream out(link ? target : path, std::ios::binary);
      out << "keep me";
    }
    if (link) {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    PipeMode();
    SetStreamData(Pattern(20000, 7));
    EXPECT_TRUE(ANA_ReadStream());
    EXPECT_EQ(StreamDataLeft(), 0u);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), link);
    EXPECT_EQ(ReadFile(link ? target : path), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // Leaving PIPE mode.
    ANA_Analyzer().mode = 0;
    ANA_PipeIdle();
  }
}

TEST_F(AnaOq2StreamTest, PipeIdleStreamsToCatWhileRecording) {
  ANA_Control().warpBlocks = 16;
  ANA_Analyzer().state = 1;
  PipeMode();
  // cat copies the FIFO into a file; its pipe is made large enough that the
  // stream never finds it full.
  FifoReader keeper(ANA_PipePath());
  ASSERT_TRUE(keeper.Open());
  const std::string copy = dir_.path() + "/copy.bin";
  const std::string expected = dir_.path() + "/expected.bin";
  FILE* cat = popen(("exec cat " + std::string(ANA_PipePath()) + " > " + copy).c_str(), "w");
  ASSERT_NE(cat, nullptr);
  ANA_Oq2().streamWarpBlocks = 10;
  const Bytes data = Pattern(16384 + 12284 * 40 + 5, 8);
  linktest::WriteBytes(expected, data);
  // cat has the FIFO open once a write succeeds: the idle handler streams.
  SetStreamData(data);
  while (StreamDataLeft() != 0) SYS_RunIdle();
  // cat has taken everything before the FIFO closes (else its open would
  // wait for a writer that never comes).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int queued = 1;
  while (ioctl(keeper.Fd(), FIONREAD, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(queued, 0);
  // Leaving PIPE mode closes the FIFO: cat sees its end.
  ANA_Analyzer().mode = 0;
  SYS_RunIdle();
  EXPECT_EQ(pclose(cat), 0);
  EXPECT_EQ(std::system(("cmp -s " + expected + " " + copy).c_str()), 0);
  // The handler is gone: nothing more is read.
  SetStreamData(Pattern(100, 9));
  ANA_Analyzer().mode = 3;
  SYS_RunIdle();
  EXPECT_EQ(StreamDataLeft(), 100u);
}

}  // namespace

namespace {

TEST_F(AnaOq2StreamTest, ModePipeRowMakesTheFifoAndFifoModeClosesIt) {
  ANA_UpdateAnalyzerCommands();
  const auto run = [](const char* line) {
    WIN_ClearMessageLine();
    CBF_Execute(line);
    return msgline::Text();
  };
  unlink(ANA_PipePath());
  ASSERT_EQ(run("Analyzer.Mode PIPE"), "");
  EXPECT_EQ(ANA_Analyzer().mode, 3);
  struct stat st {};
  ASSERT_EQ(lstat(ANA_PipePath(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A reader gets what is streamed while recording.
  FifoReader reader(ANA_PipePath());
  ASSERT_TRUE(reader.Open());
  ANA_Control().warpBlocks = 0;
  ANA_Analyzer().state = 1;
  const Bytes data = Pattern(5000, 10);
  SetStreamData(data);
  SYS_RunIdle();
  EXPECT_EQ(reader.Take() == data, true);
  // Back in Fifo mode the FIFO is closed and nothing more is read.
  ASSERT_EQ(run("Analyzer.Mode FIFO"), "");
  ANA_Analyzer().state = 1;
  SYS_RunIdle();
  SetStreamData(data);
  SYS_RunIdle();
  EXPECT_EQ(StreamDataLeft(), data.size());
}

TEST_F(AnaOq2StreamTest, StreamModeReadsWhilePendingThenStops) {
  ANA_Control().warpBlocks = 0;
  ANA_Analyzer().mode = 4;
  ANA_ConfigureHardware();
  ANA_Control().streamPending = true;
  SetStreamData(Pattern(20000, 11));
  ClearLog();
  SYS_RunIdle();
  EXPECT_EQ(StreamDataLeft(), 0u);
  EXPECT_TRUE(ANA_Control().streamPending);
  // Nothing more: the read says so and the reads stop.
  SYS_RunIdle();
  EXPECT_FALSE(ANA_Control().streamPending);
  const std::size_t reads = Count(kAnaMsgUnitRead, 16);
  SYS_RunIdle();
  EXPECT_EQ(Count(kAnaMsgUnitRead, 16), reads);
  // Leaving the mode removes the handler.
  ANA_Analyzer().mode = 0;
  SYS_RunIdle();
  ANA_Analyzer().mode = 4;
  ANA_Control().streamPending = true;
  SetStreamData(Pattern(100, 12));
  SYS_RunIdle();
  EXPECT_EQ(StreamDataLeft(), 100u);
}

}  // namespace
