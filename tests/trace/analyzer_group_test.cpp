// The Analyzer command group on the built-in simulator with an analyzer
// attached (its records come from a test trace layer): the STOre block after
// RESET and its replay, SIZE and TDELAY with their limits and errors, the
// run commands, METHOD directly and through "Trace", the rows locked
// without an analyzer, the script functions and the fill bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/softfloat.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "emu/emucore.h"
#include "emu/emusysfunc.h"
#include "tests/support/sim_debugger.h"
#include "tools/store.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "emu/emurun.h"
#include "trace/methods/anafocus.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statcmd.h"
#include "trace/tracecore.h"
#include "trace/trigger.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// A recording of `written` records (of `total` since the arm); record at
// distance k back from the newest has the address 0x1000 + 4 x k.
struct FakeLayer {
  static inline std::int32_t written = 0;
  static inline std::int64_t total = 0;
  static int Fill(std::int32_t* w, std::int64_t* t) {
    *w = written;
    *t = total;
    return 0;
  }
  static void Read(std::int32_t distance, TraceRecord* out) {
    out->address = 0x1000u + 4u * static_cast<std::uint32_t>(distance);
    out->timestamp = 1000 - distance;
    out->control[2] = 2;
  }
};

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a stored script between its header and "ENDDO", without the
// leading blank.
std::vector<std::string> StoredLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(Contents(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    if (line == "B::" || line == "ENDDO") continue;
    lines.push_back(line);
  }
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

class AnalyzerGroupTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // The simulator comes with an analyzer; the cases attach one where they
    // need it.
    ANA_Hardware().present = false;
    FakeLayer::written = 0;
    FakeLayer::total = 0;
    AnalyzerTraceLayer layer;
    layer.fillLevel = &FakeLayer::Fill;
    layer.readRecord = &FakeLayer::Read;
    ANA_SetTraceLayer(layer);
  }
  void TearDown() override {
    ANA_SetTraceLayer(AnalyzerTraceLayer{});
    SimDebuggerTest::TearDown();
  }
  // The analyzer is detected: the hardware record and the method table.
  void Attach(std::uint32_t features = 0) {
    ANA_Hardware().present = true;
    ANA_Hardware().features = features;
    TRACE_Hardware().analyzer = true;
    TRACE_Hardware().core = 1;
    TRACE_ResetMethod();
    ASSERT_EQ(TRACE_MethodIndex, kTraceMethodAnalyzer);
    ASSERT_EQ(Run("Analyzer.RESET"), "");
  }
  static std::uint64_t Eval(const std::string& expression) {
    std::uint64_t v = 0x5555;
    EXPECT_EQ(Run("EVAL " + expression), "") << expression;
    ZEV_GetEvalValue(&v);
    return v;
  }
  std::vector<std::string> Store() {
    const std::string path = dir_ / ("store" + std::to_string(++stores_) + ".cmm");
    EXPECT_EQ(Run("STOre " + path + " ND Analyzer"), "");
    return StoredLines(path);
  }
  int stores_ = 0;
};

TEST_F(AnalyzerGroupTest, StoreRightAfterResetGivesTheBlock) {
  struct Case {
    const char* what;
    std::uint32_t features;
    bool secondFamily;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"plain", 0, false,
       {"IF ANALYZER()", "(", "ANALYZER.RESET", "ANALYZER.MODE FIFO", "ANALYZER.MODE BUSTRACE",
        "ANALYZER.MODE.SLAVE ON", "ANALYZER.MODE.POSTSTORE OFF", "ANALYZER.MODE.POSTTRACE OFF",
        "ANALYZER.SIZE 65520.", "ANALYZER.AUTOARM ON", "ANALYZER.AUTOINIT OFF", "ANALYZER.SELFARM OFF",
        "ANALYZER.AUTOSTART OFF", "ANALYZER.PC OFF", "ANALYZER.STATISTIC.SORT OFF",
        "ANALYZER.STATISTIC.PREFETCH OFF", "ANALYZER.INIT", ")", ""}},
      // Feature bit 0x100000: AUTOINIT on, and the depth is not lowered by a block.
      {"0x100000", 0x100000, false,
       {"IF ANALYZER()", "(", "ANALYZER.RESET", "ANALYZER.MODE FIFO", "ANALYZER.MODE BUSTRACE",
        "ANALYZER.MODE.SLAVE ON", "ANALYZER.MODE.POSTSTORE OFF", "ANALYZER.MODE.POSTTRACE OFF",
        "ANALYZER.SIZE 65536.", "ANALYZER.AUTOARM ON", "ANALYZER.AUTOINIT ON", "ANALYZER.SELFARM OFF",
        "ANALYZER.AUTOSTART OFF", "ANALYZER.PC OFF", "ANALYZER.STATISTIC.SORT OFF",
        "ANALYZER.STATISTIC.PREFETCH OFF", "ANALYZER.INIT", ")", ""}},
      // The second hardware family writes no POSTSTORE and POSTTRACE lines.
      {"second family", 0, true,
       {"IF ANALYZER()", "(", "ANALYZER.RESET", "ANALYZER.MODE FIFO", "ANALYZER.MODE BUSTRACE",
        "ANALYZER.MODE.SLAVE ON", "ANALYZER.SIZE 65520.", "ANALYZER.AUTOARM ON", "ANALYZER.AUTOINIT OFF",
        "ANALYZER.SELFARM OFF", "ANALYZER.AUTOSTART OFF", "ANALYZER.PC OFF", "ANALYZER.STATISTIC.SORT OFF",
        "ANALYZER.STATISTIC.PREFETCH OFF", "ANALYZER.INIT", ")", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ANA_Hardware().secondFamily = c.secondFamily;
    Attach(c.features);
    EXPECT_EQ(Store(), c.lines);
  }
}

TEST_F(AnalyzerGroupTest, NothingIsStoredWithoutAnAnalyzer) {
  EXPECT_EQ(Store(), std::vector<std::string>{});
}

// The statistics write their lines inside the block when they are there.
TEST_F(AnalyzerGroupTest, TheStatisticsLinesComeBeforeTheProgramAndInit) {
  Attach();
  ANA_SetStatisticsStoreHook([] { COM_StoreLine("ANALYZER.STATISTIC.PREFETCH OFF"); });
  ANA_EditTriggerProgramInfo().fileName = "/tmp/t.ts";
  std::vector<std::string> lines = Store();
  ANA_SetStatisticsStoreHook(&STAT_StoreSettings);
  ASSERT_GE(lines.size(), 6u);
  const std::vector<std::string> tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"ANALYZER.STATISTIC.PREFETCH OFF", "IF A.CONFIG.JOZ()",
                                            " ANALYZER.REPROGRAM /tmp/t.ts", "ANALYZER.INIT", ")", ""}));
  // A name in parentheses writes no REPROGRAM line.
  ANA_EditTriggerProgramInfo().fileName = "(none)";
  lines = Store();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "IF A.CONFIG.JOZ()"), 0);
}

TEST_F(AnalyzerGroupTest, ReplayingTheBlockChangesNoSetting) {
  Attach();
  // Right after RESET.
  std::vector<std::string> before = Store();
  ASSERT_EQ(Run("DO " + dir_ / "store1.cmm"), "");
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(Store(), before);
  // After changes.
  for (const char* line : {"Analyzer.Mode STACK", "Analyzer.SIZE 1024.", "Analyzer.TDELAY 100.",
                           "Analyzer.AutoArm OFF", "Analyzer.SelfArm ON", "Analyzer.PC ON", "Analyzer.Mode.SLAVE OFF",
                           "Analyzer.Mode.PRESTORE ON", "Analyzer.AutoStart ON", "Analyzer.AutoInit ON",
                           "Analyzer.ACCESS E:"})
    ASSERT_EQ(Run(line), "") << line;
  before = Store();
  const std::string path = dir_ / ("store" + std::to_string(stores_) + ".cmm");
  for (const char* line : {"ANALYZER.MODE STACK", "ANALYZER.SIZE 1024.", "ANALYZER.TDELAY 100.",
                           "ANALYZER.AUTOARM OFF", "ANALYZER.SELFARM ON", "ANALYZER.PC ON",
                           "ANALYZER.MODE.SLAVE OFF", "ANALYZER.MODE.POSTSTORE ON", "ANALYZER.ACCESS E:"})
    EXPECT_NE(std::find(before.begin(), before.end(), line), before.end()) << line;
  ASSERT_EQ(Run("Analyzer.RESET"), "");
  EXPECT_NE(Store(), before);
  ASSERT_EQ(Run("DO " + path), "");
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(Store(), before);
  EXPECT_EQ(ANA_Analyzer().mode, 1);
  EXPECT_EQ(ANA_Analyzer().depth, 1024);
  EXPECT_EQ(ANA_Settings().delay, 100);
  // The VM class.
  ASSERT_EQ(Run("Analyzer.ACCESS VM:"), "");
  const std::vector<std::string> vm = Store();
  EXPECT_NE(std::find(vm.begin(), vm.end(), "ANALYZER.ACCESS VM:"), vm.end());
  EXPECT_EQ(Run("Analyzer.ACCESS NOSUCH:"), "##cbf_serror");
}

TEST_F(AnalyzerGroupTest, TriggerDelayInRecordsOrPercent) {
  Attach();
  ANA_Hardware().blockSize = 8;
  ASSERT_EQ(Run("Analyzer.SIZE 1000."), "");
  ASSERT_EQ(ANA_Analyzer().depth, 1000);
  struct Case {
    const char* argument;
    const char* key;
    std::int32_t delay;  // after the command
  };
  const Case cases[] = {
      {"50%", "", 500},
      {"%", "", 0},
      {"100%", "", 1000},
      {"33%", "", 330},
      {"101%", "##cbf_serror", 330},
      {"5x%", "##cbf_serror", 330},
      {"x%", "##cbf_serror", 330},
      {"50%x", "##cbf_serror", 330},
      {"250.", "", 250},
      {"1000.", "", 1000},
      {"2000.", "##cbf_valtoolarge", 1000},
      {"-1.", "##cbf_valtoosmall", 1000},
      {"0.", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string("Analyzer.TDELAY ") + c.argument), c.key) << c.argument;
    EXPECT_EQ(ANA_Settings().delay, c.delay) << c.argument;
  }
  // The short form through "Trace" with the analyzer selected.
  ASSERT_EQ(Run("Trace.TD 10%"), "");
  EXPECT_EQ(ANA_Settings().delay, 100);
}

TEST_F(AnalyzerGroupTest, SizeIsKeptWithinTheLimit) {
  Attach();
  // Limit: 65536 less one block of 16.
  struct Case {
    const char* argument;
    std::int32_t depth;
    bool warned;
  };
  const Case cases[] = {
      {"1024.", 1024, false}, {"100000.", 65520, true}, {"1000.", 992, false}, {"0.", 65520, false},
      {"8.", 16, false},      {"-5.", 65520, false},     {"65520.", 65520, false},
  };
  for (const Case& c : cases) {
    WIN_ClearMessageLine();
    EXPECT_EQ(Run(std::string("Analyzer.SIZE ") + c.argument), "") << c.argument;
    EXPECT_EQ(ANA_Analyzer().depth, c.depth) << c.argument;
    EXPECT_EQ(WIN_MessageHelpKey() == "#CBF_VALTRUNC", c.warned) << c.argument << " " << WIN_MessageHelpKey();
  }
  // Without a value nothing changes.
  ASSERT_EQ(Run("Analyzer.SIZE 256."), "");
  ASSERT_EQ(Run("Analyzer.SIZE"), "");
  EXPECT_EQ(ANA_Analyzer().depth, 256);
  // With the prestore variant (bit 0x400) and PRESTORE on the limit is halved.
  ANA_Hardware().features = 0x400;
  ASSERT_EQ(Run("Analyzer.Mode.PRESTORE ON"), "");
  ASSERT_EQ(Run("Analyzer.SIZE 100000."), "");
  EXPECT_EQ(ANA_Analyzer().depth, 32752);
}

TEST_F(AnalyzerGroupTest, MethodIsRefusedDirectlyAndAcceptedThroughTrace) {
  Attach();
  EXPECT_EQ(Run("Analyzer.METHOD ART"), "##cbf_invcomm");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodAnalyzer);
  EXPECT_EQ(Run("Trace.METHOD ART"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
  EXPECT_EQ(Run("Trace.METHOD Analyzer"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodAnalyzer);
  // Through "Trace" the analyzer's commands run.
  EXPECT_EQ(Run("Trace.SIZE 512."), "");
  EXPECT_EQ(ANA_Analyzer().depth, 512);
  EXPECT_EQ(Run("Analyzer.METHOD ART"), "##cbf_invcomm");
}

TEST_F(AnalyzerGroupTest, WithoutAnAnalyzerTheHardwareRowsAreLocked) {
  for (const char* line : {"Analyzer.ARM", "Analyzer.OFF", "Analyzer.SIZE 100.", "Analyzer.TDELAY 50%",
                           "Analyzer.Mode FIFO", "Analyzer.AutoArm ON", "Analyzer.SnapShot", "Analyzer.LeVel"})
    EXPECT_EQ(Run(line), "##cbf_lockcomm") << line;
  // The list is no hardware row: it shows the (empty) trace.
  EXPECT_EQ(Run("Analyzer.List"), "");
  EXPECT_EQ(Run("Analyzer.RESET"), "");
  EXPECT_EQ(Run("Analyzer.CLOCK 100.MHz"), "");
  EXPECT_EQ(ANA_Settings().coreClock, 100000000u);
  EXPECT_EQ(Run("Analyzer.NOSUCH"), "##cbf_invcomm");
  // The state byte stays "off".
  EXPECT_EQ(ANA_Analyzer().state, 4);
}

TEST_F(AnalyzerGroupTest, RunCommandsMoveTheState) {
  Attach();
  EXPECT_EQ(ANA_Analyzer().state, 0);  // RESET: off and cleared
  ASSERT_EQ(Run("Analyzer.SIZE 256."), "");
  ASSERT_EQ(Run("Analyzer.Arm"), "");
  EXPECT_EQ(ANA_Analyzer().state, 1);
  FakeLayer::written = 10;
  FakeLayer::total = 10;
  ASSERT_EQ(Run("Analyzer.OFF"), "");
  EXPECT_EQ(ANA_Analyzer().state, 0);
  EXPECT_EQ(Eval("A.RECORDS()"), 10u);
  EXPECT_EQ(ANA_Source().First(), -10);
  // DISable keeps it off; INIT from there leaves the disabled state, which
  // sets the analyzer up again and so clears the records.
  ASSERT_EQ(Run("Analyzer.DISable"), "");
  EXPECT_EQ(ANA_Analyzer().state, 4);
  EXPECT_EQ(Eval("A.STATE()"), 4u);
  ASSERT_EQ(Run("Analyzer.Init"), "");
  EXPECT_EQ(ANA_Analyzer().state, 0);
  EXPECT_EQ(ANA_Source().Last() - ANA_Source().First() + 1, 0);
  // INIT from off clears.
  ASSERT_EQ(Run("Analyzer.Init"), "");
  EXPECT_EQ(ANA_Source().Last() - ANA_Source().First() + 1, 0);
  // ARM while DISabled switches off first, then arms.
  ASSERT_EQ(Run("Analyzer.DISable"), "");
  ASSERT_EQ(Run("Analyzer.A"), "");
  EXPECT_EQ(ANA_Analyzer().state, 1);
  ASSERT_EQ(Run("Analyzer.SS"), "");
  EXPECT_EQ(ANA_Analyzer().state, 1);
  EXPECT_EQ(Run("Analyzer.ARM now"), "##cbf_nomorearg");
  EXPECT_EQ(Run("Analyzer.LeVel"), "##cbf_lockcomm");  // no JOZ unit
  ANA_Hardware().joz = true;
  EXPECT_EQ(Run("Analyzer.LeVel"), "");
  EXPECT_EQ(Run("Analyzer.LeVel one"), "##ana_lvlnfd");
}

TEST_F(AnalyzerGroupTest, ModeRows) {
  Attach();
  ASSERT_EQ(Run("Analyzer.Mode STACK"), "");
  EXPECT_EQ(Eval("A.MODE()"), 1u);
  ASSERT_EQ(Run("Analyzer.Mode.Fifo"), "");
  EXPECT_EQ(Eval("A.MODE()"), 0u);
  // LEASH and the trace types are hidden on this hardware.
  EXPECT_EQ(Run("Analyzer.Mode LEASH"), "##cbf_invcomm");
  EXPECT_EQ(Run("Analyzer.Mode FLOWTRACE"), "##cbf_invcomm");
  ASSERT_EQ(Run("Analyzer.Mode PIPE"), "");
  EXPECT_EQ(Eval("A.MODE()"), 3u);
  // PRESTORE and POSTSTORE set the same flag: with feature bit 0x40 the
  // POSTSTORE row is offered.
  ANA_Hardware().features = 0x40;
  ASSERT_EQ(Run("Analyzer.Mode.POSTSTORE ON"), "");
  EXPECT_EQ(ANA_Settings().prestore, 1);
  ASSERT_EQ(Run("Analyzer.Mode.PRESTORE OFF"), "");
  EXPECT_EQ(ANA_Settings().prestore, 0);
  ASSERT_EQ(Run("Analyzer.Mode BUSTRACE"), "");
  ASSERT_EQ(Run("Analyzer.Mode CLOCKTRACE"), "");
  EXPECT_EQ(ANA_Settings().traceType, 1);
  // SLAVE OFF clears the slave-record mask.
  ASSERT_EQ(Run("Analyzer.Mode.SLAVE OFF"), "");
  EXPECT_EQ(ANA_Settings().slaveRecordMask, 0);
  ASSERT_EQ(Run("Analyzer.Mode.SLAVE ON"), "");
  EXPECT_EQ(ANA_Settings().slaveRecordMask, 2);
  // The break-line rows are hidden; HT needs its unit.
  EXPECT_EQ(Run("Analyzer.Mode.MasterBrk ON"), "##cbf_invcomm");
  EXPECT_EQ(Run("Analyzer.Mode.HT TRACE"), "##cbf_invcomm");
  ANA_Hardware().htUnit = true;
  ASSERT_EQ(Run("Analyzer.Mode.HT TRACE"), "");
  EXPECT_EQ(ANA_Settings().htMode, 1);
}

TEST_F(AnalyzerGroupTest, ScriptFunctionsWithoutAnAnalyzer) {
  EXPECT_EQ(Eval("A.RECORDS()"), 0u);
  EXPECT_EQ(Eval("A.CONFIG()"), 0u);
  EXPECT_EQ(Eval("ANALYZER()"), 0u);
  EXPECT_EQ(Eval("A.RECORD.OFFSET(-1.)"), 0u);
  EXPECT_EQ(Eval("A.RECORD.DATA(-1.)"), 0u);
  EXPECT_EQ(Eval("A.RECORD.TIME(-1.)"), 0u);
  EXPECT_EQ(Eval("A.REF()"), static_cast<std::uint64_t>(static_cast<std::int64_t>(TRACE_UNSET)));
  EXPECT_EQ(Eval("A.PC()"), ~std::uint64_t{0});
  EXPECT_EQ(Eval("A.CONFIG.JOZ()"), 0u);
  // The port analyzer is there on the simulator without a module.
  EXPECT_EQ(Eval("PORTANALYZER()"), 1u);
}

TEST_F(AnalyzerGroupTest, ScriptFunctionsOfARecording) {
  Attach();
  ASSERT_EQ(Run("Analyzer.SIZE 256."), "");
  EXPECT_EQ(Eval("A.SIZE()"), 256u);
  EXPECT_EQ(Eval("A.CONFIG()"), 1u);
  ASSERT_EQ(Run("Analyzer.ARM"), "");
  FakeLayer::written = 300;  // a FIFO that wrapped: 256 records
  FakeLayer::total = 300;
  ASSERT_EQ(Run("Analyzer.OFF"), "");
  EXPECT_EQ(Eval("A.RECORDS()"), 256u);
  EXPECT_EQ(Eval("A.RECORD.OFFSET(-1.)"), 0x1000u);
  EXPECT_EQ(Eval("A.RECORD.OFFSET(-256.)"), 0x1000u + 4 * 255);
  EXPECT_EQ(Eval("A.RECORD.OFFSET(-257.)"), 0u);
  EXPECT_EQ(Eval("A.RECORD.TIME(-1.)"), 1000u);
}

// A loaded file stands in for the recording, also without an analyzer.
TEST_F(AnalyzerGroupTest, ALoadedFileIsCounted) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  for (int i = 0; i < 700; ++i) {
    std::uint8_t r[12];
    StoreU64LE(r, static_cast<std::uint64_t>(100 * (i + 1)));
    StoreU32LE(r + 8, 0x2000u + 4u * static_cast<std::uint32_t>(i));
    spec.records.insert(spec.records.end(), r, r + 12);
  }
  const tracewriter::Bytes content = tracewriter::Build(spec);
  const std::string path = dir_ / "seven.ad";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  ASSERT_EQ(Run("Analyzer.LOAD " + path), "");
  EXPECT_EQ(Eval("A.RECORDS()"), 700u);
  EXPECT_EQ(Eval("A.RECORD.OFFSET(-700.)"), 0x2000u);
  EXPECT_EQ(Eval("A.RECORD.OFFSET(-1.)"), 0x2000u + 4 * 699);
  EXPECT_EQ(Eval("A.RECORD.OFFSET(0.)"), 0u);
  // FILE loads the other object; the analyzer still shows the LOAD file.
  ASSERT_EQ(Run("Analyzer.FILE " + path), "");
  EXPECT_EQ(ANA_FileObject().Last() - ANA_FileObject().First() + 1, 700);
  EXPECT_EQ(Run("Analyzer.LOAD " + dir_ / "missing.ad"), "#FILE_ERRNFD");
}

// A packed file that does not unpack (cut short, or a byte changed) fails
// the load, and the trace loaded before stays with its records.
TEST_F(AnalyzerGroupTest, ADamagedPackedFileFailsAndKeepsTheLoadedTrace) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  for (int i = 0; i < 3000; ++i) {
    std::uint8_t r[12];
    StoreU64LE(r, static_cast<std::uint64_t>(100 * (i + 1)));
    StoreU32LE(r + 8, 0x2000u + 4u * static_cast<std::uint32_t>(i));
    spec.records.insert(spec.records.end(), r, r + 12);
  }
  const tracewriter::Bytes content = tracewriter::Build(spec);
  auto write = [&](const std::string& name, const tracewriter::Bytes& bytes) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const std::string good = write("good.ad", content);
  struct Case {
    const char* name;
    tracewriter::Bytes bytes;
  };
  tracewriter::Bytes lzwShort = tracewriter::Lzw(content);
  lzwShort.resize(lzwShort.size() / 2);
  tracewriter::Bytes gzipShort = tracewriter::Gzip(content);
  gzipShort.resize(gzipShort.size() / 2);
  tracewriter::Bytes gzipFlipped = tracewriter::Gzip(content);
  gzipFlipped[gzipFlipped.size() / 2] ^= 0x10;
  const Case cases[] = {{"lzw-short.ad", lzwShort}, {"gzip-short.ad", gzipShort}, {"gzip-flipped.ad", gzipFlipped}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Analyzer.LOAD " + good), "");
    ASSERT_EQ(Eval("A.RECORDS()"), 3000u);
    EXPECT_EQ(Run("Analyzer.LOAD " + write(c.name, c.bytes)), "#com_unpackf") << c.name;
    EXPECT_EQ(Eval("A.RECORDS()"), 3000u) << c.name;
    EXPECT_EQ(Eval("A.RECORD.OFFSET(-1.)"), 0x2000u + 4 * 2999) << c.name;
  }
}

TEST_F(AnalyzerGroupTest, FillBarStopsAt199UntilTheMemoryIsFull) {
  Attach();
  ASSERT_EQ(Run("Analyzer.SIZE 256."), "");
  ASSERT_EQ(Run("Analyzer.ARM"), "");
  struct Case {
    std::int32_t written;
    int bar;
    int marker;  // a full FIFO shows where it wraps
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {128, 100, 0}, {255, 199, 0}, {256, 200, 1}};
  for (const Case& c : cases) {
    FakeLayer::written = c.written;
    FakeLayer::total = c.written;
    ANA_Source().stateFn(&ANA_Source(), nullptr);
    const AnaFillBar bar = ANA_FillBar(&ANA_Source());
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.bar, c.bar) << c.written;
    EXPECT_EQ(bar.records, c.written);
    EXPECT_EQ(bar.marker, c.marker) << c.written;
  }
  // Wrapped a quarter of the way round.
  FakeLayer::written = 1000;
  FakeLayer::total = 256 + 64;
  ANA_Source().stateFn(&ANA_Source(), nullptr);
  EXPECT_EQ(ANA_FillBar(&ANA_Source()).marker, 1 + 50);
  // Not shown while off.
  ASSERT_EQ(Run("Analyzer.DISable"), "");
  EXPECT_FALSE(ANA_FillBar(&ANA_Source()).shown);
}

TEST_F(AnalyzerGroupTest, RunHooksArmOnGoAndStopOnBreak) {
  Attach();
  ASSERT_EQ(Run("Analyzer.SIZE 256."), "");
  TRACE_NotifyStart();
  EXPECT_EQ(ANA_Analyzer().state, 1);  // AutoArm
  FakeLayer::written = 5;
  TRACE_NotifyStop();
  EXPECT_EQ(ANA_Analyzer().state, 0);
  EXPECT_EQ(Eval("A.RECORDS()"), 5u);
  ASSERT_EQ(Run("Analyzer.AutoArm OFF"), "");
  TRACE_NotifyStart();
  EXPECT_EQ(ANA_Analyzer().state, 0);
  // SELFARM: a display that reads the trace takes it (2), releasing sets 1 again.
  ASSERT_EQ(Run("Analyzer.SelfArm ON"), "");
  TRACE_DisplayBegin();
  EXPECT_EQ(ANA_Settings().selfArm, 2);
  TRACE_DisplayEnd();
  EXPECT_EQ(ANA_Settings().selfArm, 1);
}

TEST_F(AnalyzerGroupTest, SettingsCommands) {
  Attach();
  // XTrack: a peer that cannot be found; an empty name switches tracking off.
  EXPECT_EQ(Run("Analyzer.XTrack nowhere:1234"), "#win_icnnf");
  EXPECT_FALSE(ANA_Settings().xtrack);
  EXPECT_EQ(Run("Analyzer.XTrack"), "");
  EXPECT_FALSE(ANA_Settings().xtrack);
  // SAMPLE: 1.0us is 1000000 ps; 1.01us is too large.
  EXPECT_EQ(Run("Analyzer.SAMPLE 1.0us"), "");
  EXPECT_EQ(ANA_SampleValue(), 1000000);
  EXPECT_EQ(Run("Analyzer.SAMPLE 1.01us"), "##cbf_valtoolarge");
  EXPECT_EQ(Run("Analyzer.SAMPLE 100.MHz"), "");
  EXPECT_EQ(ANA_SampleValue(), 10000);
  // CLOCK: the derived tick; without a value everything is cleared.
  EXPECT_EQ(Run("Analyzer.CLOCK 100.MHz"), "");
  EXPECT_EQ(ANA_Settings().clockPeriod, 128);
  EXPECT_EQ(ANA_Settings().tickLength, 8388608u);
  EXPECT_FALSE(ANA_Settings().traceClockValid);
  EXPECT_EQ(Run("Analyzer.CLOCK"), "");
  EXPECT_EQ(ANA_Settings().tickLength, 0u);
  EXPECT_EQ(ANA_Settings().clockPeriod, 0);
  EXPECT_EQ(Run("Analyzer.TraceCLOCK 50.MHz"), "");
  EXPECT_TRUE(ANA_Settings().traceClockValid);
  EXPECT_EQ(ANA_Settings().tracePeriod, 256);
  // THreshold: one value sets both; VCC the automatic mode.
  EXPECT_EQ(Run("Analyzer.THreshold 1.5"), "");
  EXPECT_EQ(ANA_Settings().thresholdAuto, 0);
  EXPECT_EQ(MATH_FloatEqual(ANA_Settings().clockThreshold, ANA_Settings().dataThreshold), 1);
  EXPECT_EQ(Run("Analyzer.THreshold VCC"), "");
  EXPECT_EQ(ANA_Settings().thresholdAuto, 1);
  EXPECT_EQ(Run("Analyzer.PC ON"), "");
  EXPECT_EQ(ANA_Settings().pc, 1);
  EXPECT_EQ(Run("Analyzer.PC"), "");
}

// Through "Trace" STATE is the trace state window of the method.
TEST_F(AnalyzerGroupTest, StateThroughTraceIsTheTraceStateWindow) {
  Attach();
  ASSERT_EQ(Run("Trace.STATE"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_EQ(WIN_At(0)->geometry.elementMask, 0x103u);
  WIN_Close(*WIN_At(0));
  ASSERT_EQ(Run("Analyzer.STATE"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_NE(WIN_At(0)->geometry.elementMask, 0x103u);
  EXPECT_EQ(Run("Analyzer.STATE /HT"), "##cbf_lockcomm");
  // The group alone is its state window.
  WIN_Close(*WIN_At(0));
  ASSERT_EQ(Run("Analyzer"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_NE(WIN_At(0)->geometry.elementMask, 0x103u);
}

// A tracked record becomes the reference of the trace displays and the
// track addresses; a Port record gives only the time.
struct TrackedRecord {
  static int Read(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
    TRACE_ClearRecord(*out);
    out->timestamp = 5000 + n;
    out->addressValue = AddressValue{0x3000u + static_cast<std::uint32_t>(n), 0x21100000u};
    out->logicalAddress = AddressValue{0x4000u, 0x11100000u};
    out->flags = 2;
    return 0;
  }
};

TEST_F(AnalyzerGroupTest, TrackingARecord) {
  Attach();
  TraceSource port;
  port.kind = TraceKind::Port;
  ANA_InitObject(&port);
  port.readFn = &TrackedRecord::Read;
  port.role = kTraceRoleLoad;
  EMU_CoreState().trackData = {};
  EMU_CoreState().trackProgram = {};
  ANA_TrackRecord(&port, 7);
  EXPECT_EQ(TRACE_Reference, 5007);
  EXPECT_EQ(EMU_CoreState().trackData.valid, 0);
  EXPECT_EQ(EMU_CoreState().trackProgram.valid, 0);
  TraceSource analyzer;
  ANA_InitObject(&analyzer);
  analyzer.readFn = &TrackedRecord::Read;
  analyzer.role = kTraceRoleLoad;
  ANA_TrackRecord(&analyzer, 9);
  EXPECT_EQ(TRACE_Reference, 5009);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x3009u);
  EXPECT_EQ(EMU_CoreState().trackProgram.address.offset, 0x4000u);  // a program fetch: the logical address
  // An object whose records point into the analyzer's trace moves the
  // analyzer's track record.
  ANA_Analyzer().last = -1;
  analyzer.viewFlags = 0x2;
  ANA_TrackRecord(&analyzer, 2);
  EXPECT_EQ(ANA_Settings().trackRecord, -1 - 0x3002);
  EXPECT_EQ(Eval("A.TRACK.RECORD()"), static_cast<std::uint64_t>(std::int64_t{-1 - 0x3002}));
  // A slave record (control byte 0 meets the mask) leaves the addresses.
  EMU_CoreState().trackData = {};
  ANA_TrackRecordAddresses(&analyzer, [] {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.control[0] = 2;
    return r;
  }());
  EXPECT_EQ(EMU_CoreState().trackData.valid, 0);
}

// The cursor record of the displays (a pointed list row) is the wanted
// record with its time, and its program position becomes the tracked
// program address: the address of a fetch, the flow address of a record
// that carries one, none for other cycles and for Port records.  The
// data address stays as it was.
struct CursorRecord {
  static std::uint32_t flags;
  static int Read(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
    TRACE_ClearRecord(*out);
    out->timestamp = 7000 + n;
    out->addressValue = AddressValue{0x3000u + static_cast<std::uint32_t>(n), 0x21100000u};
    out->logicalAddress = AddressValue{0x4000u + static_cast<std::uint32_t>(n), 0x11100000u};
    out->flowAddress[0] = 0x5000u + static_cast<std::uint32_t>(n);
    out->flowAddress[1] = 0x11100000u;
    out->flags = flags;
    return 0;
  }
};
std::uint32_t CursorRecord::flags = 0;

TEST_F(AnalyzerGroupTest, TheCursorRecordBecomesTheTrackedProgramPosition) {
  Attach();
  struct Case {
    const char* what;
    TraceKind kind;
    std::uint32_t flags;
    std::uint32_t program;  // the tracked program address, 0 none
  };
  const Case cases[] = {
      {"a fetch", TraceKind::Analyzer, 2, 0x4000 + 12},
      {"a record with its flow address", TraceKind::Analyzer, 0x10000, 0x5000 + 12},
      {"a data cycle", TraceKind::Analyzer, 0, 0},
      {"a Port record", TraceKind::Port, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceSource object;
    object.kind = c.kind;
    ANA_InitObject(&object);
    object.readFn = &CursorRecord::Read;
    object.role = kTraceRoleLoad;
    CursorRecord::flags = c.flags;
    EMU_CoreState().trackData = {};
    EMU_CoreState().trackProgram = {};
    ANA_SetCursorRecord(&object, 12);
    EXPECT_EQ(*object.wantedCell, 12);
    EXPECT_EQ(ANA_Settings().trackTime, 7012);
    EXPECT_EQ(EMU_CoreState().trackData.valid, 0);
    if (c.program == 0) {
      EXPECT_EQ(EMU_CoreState().trackProgram.valid, 0);
    } else {
      EXPECT_GT(EMU_CoreState().trackProgram.valid, 0);
      EXPECT_EQ(EMU_CoreState().trackProgram.address.offset, c.program);
      EXPECT_EQ(EMU_CoreState().trackProgram.address.access, 0x11100000u);
    }
  }
}


// ---- The input calibration ---------------------------------------------------------------------

// What a calibration run must leave as it found it.
struct AnalyzerSetUp {
  std::int32_t depth;
  std::int32_t delay;
  std::int32_t access;
  std::uint8_t autoArm;
  bool operator==(const AnalyzerSetUp&) const = default;
};
AnalyzerSetUp SetUpNow() {
  return {ANA_Analyzer().depth, ANA_Settings().delay, ANA_AccessClass(), ANA_Settings().autoArm};
}

class AnalyzerFocusTest : public AnalyzerGroupTest {
 protected:
  void SetUp() override {
    AnalyzerGroupTest::SetUp();
    if (HasFatalFailure()) return;
    Attach();
    ASSERT_EQ(Run("Analyzer.SIZE 4096."), "");
    ASSERT_EQ(Run("Analyzer.TDELAY 100."), "");
    FOCUS_SetSleep([](std::uint32_t) {});
    writes.clear();
    FOCUS_SetThresholdObserver([](SoftFloat volts, int mode) { writes.push_back({ANA_VoltsToMillivolts(volts), mode}); });
  }
  void TearDown() override {
    FOCUS_SetSleep(nullptr);
    FOCUS_SetThresholdObserver(nullptr);
    ANA_Hardware().thresholdDac = false;
    EMU_SetRunState(0);
    AnalyzerGroupTest::TearDown();
  }
  struct Write {
    std::int32_t mv;
    int mode;
    bool operator==(const Write&) const = default;
  };
  static inline std::vector<Write> writes;
};

// The outcomes of a run in this system (no pin table, no test program), by
// what the analyzer and the target are doing and by how much was recorded;
// every run puts the analyzer's set-up back, an error end included.
TEST_F(AnalyzerFocusTest, RunsEndAsTheRecordingAllowsAndRestoreTheSetUp) {
  enum class Start { Stopped, Running, Armed };
  struct Case {
    const char* command;
    Start start;
    std::int32_t written;
    const char* error;    // the command's error key
    const char* warning;  // the message left after a run without error
  };
  const Case cases[] = {
      {"Analyzer.TestFocus", Start::Stopped, 20000, "#emu_errafnocode", ""},
      {"Analyzer.TestFocusEye", Start::Stopped, 0, "#emu_errafnocode", ""},
      {"Analyzer.TestFocus", Start::Running, 0, "", "#emu_errafempty"},
      {"Analyzer.TestFocus", Start::Running, 5000, "", "#emu_errafnotenough"},
      {"Analyzer.TestFocus", Start::Running, 11000, "", "#emu_errafnotenough"},
      {"Analyzer.TestFocus", Start::Running, 11001, "#emu_erraftestnotimp", ""},
      {"Analyzer.TestFocus", Start::Running, 40000, "#emu_erraftestnotimp", ""},
      {"Analyzer.TestFocusClockEye", Start::Armed, 0, "", "#emu_errafempty"},
      {"Analyzer.TestFocusEye /Accumulate", Start::Armed, 20000, "#emu_erraftestnotimp", ""},
      {"Analyzer.Sharnvale", Start::Running, 0, "#emu_erraffailed", ""},
      {"Analyzer.Sharnvale", Start::Armed, 20000, "#emu_erraftestnotimp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " written " + std::to_string(c.written));
    EMU_SetRunState(c.start == Start::Running ? 1 : 0);
    if (c.start == Start::Armed) ASSERT_EQ(Run("Analyzer.Arm"), "");
    else ASSERT_EQ(Run("Analyzer.OFF"), "");
    FakeLayer::written = c.written;
    FakeLayer::total = c.written;
    const AnalyzerSetUp before = SetUpNow();
    CBF_LastResult() = 0;
    const std::string error = Run(c.command);
    EXPECT_EQ(error, c.error);
    if (error.empty()) {
      EXPECT_EQ(WIN_MessageHelpKey(), c.warning);
      EXPECT_EQ(CBF_LastResult(), 1);
    }
    EXPECT_EQ(SetUpNow(), before);
    EXPECT_FALSE(ANA_Settings().calibration);
    // Armed before the run, armed after it.
    EXPECT_EQ(ANA_Analyzer().state == 1, c.start == Start::Armed);
    EXPECT_TRUE(writes.empty());  // no adjustable threshold
  }
  // KEEP leaves the calibration set-up (the whole memory) in force.
  EMU_SetRunState(1);
  FakeLayer::written = 0;
  ASSERT_EQ(Run("Analyzer.TestFocus /KEEP"), "");
  EXPECT_TRUE(ANA_Settings().calibration);
  EXPECT_EQ(ANA_Analyzer().depth, ANA_Hardware().maxDepth);
  EXPECT_EQ(ANA_AccessClass(), 0xe0000);
}

TEST_F(AnalyzerFocusTest, ConfigRemembersTheRangesAndScansNothing) {
  EMU_SetRunState(1);
  FakeLayer::written = 20000;
  ASSERT_EQ(Run("Analyzer.TestFocus 0x1000--0x1fff 0x2000++0x13 /Config"), "");
  EXPECT_EQ(WIN_MessageLength(), 0u);
  const FocusRun& r = FOCUS_Run();
  EXPECT_TRUE(r.code.given);
  EXPECT_EQ(r.code.start.offset, 0x1000u);
  EXPECT_EQ(r.code.length, 0x1000u);
  EXPECT_TRUE(r.data.given);
  EXPECT_EQ(r.data.length, 0x10u);  // 0x14 rounded down to eight
  EXPECT_EQ(Run("Analyzer.TestFocus 0x1000--0x1fff 0x2000++0x13 0x3000 /Config"), "##cbf_nomorearg");
  EXPECT_EQ(Run("Analyzer.Sharnvale /Config"), "##cbf_invcomm");
}

// Without a passing threshold the search sweeps down to 0.1 V and up to
// 3.3 V in 0.02 V steps (after the start value written once in mode 1) and
// writes the start value back.
TEST_F(AnalyzerFocusTest, SharnvaleWithoutDataSweepsTheWholeRangeAndWritesTheStartBack) {
  ANA_Hardware().thresholdDac = true;
  ASSERT_EQ(Run("Analyzer.THreshold 1.5"), "");
  EMU_SetRunState(1);
  FakeLayer::written = 0;
  const AnalyzerSetUp before = SetUpNow();
  EXPECT_EQ(Run("Analyzer.Sharnvale"), "#emu_erraffailed");
  std::vector<Write> expected = {{1500, 1}};
  for (int mv = 1500; mv > 100; mv -= 20) expected.push_back({mv, 4});
  expected.push_back({100, 4});  // the coarse upward try
  for (int mv = 100; mv < 3300; mv += 20) expected.push_back({mv, 4});
  expected.push_back({1500, 3});
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold1), 1500);
  EXPECT_EQ(SetUpNow(), before);
  EXPECT_FALSE(ANA_Settings().calibration);
  // A scan that records enough reaches the connection check, which ends
  // the search at once; the threshold and set-up are back all the same.
  writes.clear();
  FakeLayer::written = 20000;
  EXPECT_EQ(Run("Analyzer.Sharnvale"), "#emu_erraftestnotimp");
  EXPECT_EQ(writes, (std::vector<Write>{{1500, 1}}));
  EXPECT_EQ(SetUpNow(), before);
}

TEST_F(AnalyzerFocusTest, StoreWritesTheThresholdOfAnAdjustableAnalyzer) {
  const auto store = [this] {
    const std::string path = dir_ / ("focus" + std::to_string(++stores_) + ".cmm");
    EXPECT_EQ(Run("STOre " + path + " ND AnalyzerFocus"), "");
    return path;
  };
  ASSERT_EQ(Run("Analyzer.THreshold 1.5 2.0"), "");
  EXPECT_EQ(StoredLines(store()), std::vector<std::string>{});  // fixed thresholds
  ANA_Hardware().thresholdDac = true;
  EXPECT_EQ(StoredLines(store()), (std::vector<std::string>{"IF ANALYZER()", "(", "ANALYZER.THRESHOLD  1.50 2.00", ")", ""}));
  ASSERT_EQ(Run("Analyzer.THreshold 2.25"), "");
  const std::string path = store();
  EXPECT_EQ(StoredLines(path), (std::vector<std::string>{"IF ANALYZER()", "(", "ANALYZER.THRESHOLD  2.25", ")", ""}));
  ASSERT_EQ(Run("Analyzer.THreshold VCC"), "");
  EXPECT_EQ(StoredLines(store()), std::vector<std::string>{});  // not set
  ASSERT_EQ(Run("DO " + path), "");
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(ANA_VoltsToMillivolts(ANA_Thresholds().threshold1), 2250);
}

TEST_F(AnalyzerFocusTest, SampleTakesNoPinNameWithoutAPinTable) {
  EXPECT_EQ(Run("Analyzer.SAMPLE PIN1 1.0ns"), "##cbf_serror");
  EXPECT_EQ(Run("Analyzer.SAMPLE 1.0ns"), "");
  EXPECT_EQ(SHARNV_Pending(), 0);
}

}  // namespace
