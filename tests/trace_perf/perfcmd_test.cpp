// The PERF commands on the simulator: their rows, the gate and address
// arguments, the refusals of locked keywords, Init, and STOre, whose lines
// run after RESet give the same settings again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "trace/perf/perf.h"
#include "window/win.h"
#include "window/windef.h"
#include "trace/perf/perfcmd.h"
#include "trace/perf/perflist.h"
#include "trace/perf/perfprogram.h"
#include "trace/perf/perfview.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace_perf/fixtures/" + name;
}

class PerfCommandTest : public SimDebuggerTest {
 protected:
  void TearDown() override {
    Run("PERF.RESet");
    SimDebuggerTest::TearDown();
  }
  void SetUp() override {
    SimDebuggerTest::SetUp();
    LoadTest_RegisterCommands();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // The analyser's settings are process-wide: each test starts from RESet.
    ASSERT_EQ(Run("PERF.RESet"), "");
  }
  void Load() { ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("hotloop.elf")), ""); }

  // The lines that STOre writes for PERF, without their leading blank.
  static std::vector<std::string> Stored() {
    const std::string file = testing::TempDir() + "perfstore.cmm";
    EXPECT_EQ(Run("STOre " + file + " NoDate PERF"), "");
    std::vector<std::string> lines;
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind(" PERF.", 0) == 0) lines.push_back(line.substr(1));
      }
      std::fclose(f);
    }
    std::remove(file.c_str());
    return lines;
  }
};

TEST_F(PerfCommandTest, TheGroupHasItsRowsAndThePerfRowOpensTheStateWindow) {
  struct Row {
    const char* name;
    const char* longName;
    const char* label;
    std::uintptr_t value;
    int (*handler)(std::uintptr_t);
    const char* help;
  };
  const Row rows[] = {
      {"L", "LIST", "  List   ", 0, &PERF_CmdList, "EMU:PERF.L"},
      {"V", "VIEW", "  View   ", 0, &PERF_CmdView, "EMU:PERF.V"},
      {"I", "INIT", "  Init   ", 0, &PERF_CmdInit, "EMU:PERF.I"},
      {"P", "PROGRAM", " Program ", 0, &PERF_CmdProgram, "EMU:PERF.P"},
      {"RP", "REPROGRAM", "ReProgram", 0, &PERF_CmdReProgram, "EMU:PERF.RP"},
      {"TP", "TOPROGRAM", "ToProgram", 1, &PERF_CmdToProgram, "EMU:PERF.TP"},
      {"M", "MODE", "  Mode   ", 0, &PERF_CmdMode, "EMU:PERF.M"},
      {"METHOD", nullptr, " METHOD  ", 0, &PERF_CmdMethod, "EMU:PERF.METHOD"},
      {"G", "GATE", "  Gate   ", 0, &PERF_CmdGate, "EMU:PERF.G"},
      {"SA", "SNOOPADDRESS", "SnoopAddress", 0, &PERF_CmdSnoopAddress, "EMU:PERF.SA"},
      {"RES", "RESET", "  RESet  ", 0, &PERF_CmdReset, "EMU:PERF.RES"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CommandEntry* e = CBF_FindByName(PERF_CommandTable, r.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->longName ? std::string(e->longName) : "", r.longName ? std::string(r.longName) : "");
    EXPECT_STREQ(e->label, r.label);
    EXPECT_EQ(e->value, r.value);
    EXPECT_EQ(e->handler, r.handler);
    EXPECT_STREQ(e->helpKey, r.help);
  }
  EXPECT_EQ(PERF_CommandTable[1].handler, &PERF_CmdState);
  EXPECT_EQ(Run("PERF"), "");
  EXPECT_EQ(Run("PERF.state"), "");
}

TEST_F(PerfCommandTest, GateLimitsAndTheirKeys) {
  struct Case {
    const char* line;
    const char* key;
    std::uint32_t gate;
  };
  const Case cases[] = {
      {"PERF.Gate 100.s", "", 100000},
      {"PERF.Gate 100.001s", "##cbf_valtoolarge", 100000},
      {"PERF.Gate 0.s", "", 0},
      {"PERF.Gate 250.ms", "", 250},
      {"PERF.Gate -1.s", "##cbf_valtoosmall", 250},
      {"PERF.Gate", "", 250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.key) << c.line;
    EXPECT_EQ(PERF_Settings().gate, c.gate) << c.line;
  }
}

TEST_F(PerfCommandTest, SnoopAddressTakesItsSizeFromRangesOfOneTwoOrFourBytes) {
  struct Case {
    const char* line;
    std::uint32_t address;
    std::uint8_t size;
  };
  const Case cases[] = {
      {"PERF.SnoopAddress D:0x10001000--0x10001003", 0x10001000, 4},
      {"PERF.SnoopAddress D:0x10002000--0x10002004", 0x10002000, 4},  // 5 bytes keep the size
      {"PERF.SnoopAddress D:0x10003000--0x10003001", 0x10003000, 2},
      {"PERF.SnoopAddress D:0x10004000", 0x10004000, 2},  // a single address keeps it too
      {"PERF.SnoopSize Byte", 0x10004000, 1},
      {"PERF.SnoopSize LONG", 0x10004000, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(PERF_Settings().snoopAddress.offset, c.address) << c.line;
    EXPECT_EQ(PERF_Settings().snoopSize, c.size) << c.line;
  }
}

TEST_F(PerfCommandTest, ModeWithoutKeywordSelectsProgramAndLockedKeywordsAreRefused) {
  ASSERT_EQ(Run("PERF.Mode"), "");
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Program);
  ASSERT_NE(PERF_GetState(), nullptr);
  EXPECT_EQ(Run("PERF.Mode FLAGS"), "##cbf_lockcomm");
  EXPECT_EQ(Run("PERF.METHOD H"), "##cbf_lockcomm");
  EXPECT_EQ(Run("PERF.Entry ON"), "##cbf_lockcomm");
  Load();
  ASSERT_EQ(Run("PERF.Mode FUNCTION"), "");
  EXPECT_EQ(Run("PERF.Sort ADDRESS"), "##cbf_lockcomm");
  EXPECT_EQ(Run("PERF.Sort RATIO"), "");
  EXPECT_EQ(PERF_Settings().sort, PerfSortOrder::Ratio);
}

TEST_F(PerfCommandTest, InIstatModeTheListIsTheInstructionStatistics) {
  Load();
  ASSERT_EQ(Run("PERF.Mode ISTAT"), "");
  const int before = WIN_Count();
  ASSERT_EQ(Run("PERF.List"), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  EXPECT_NE(WIN_At(0)->draw, &PERF_DrawList);
  EXPECT_EQ(Run("PERF.ISTAT.ListFunc"), "");
  for (int i = WIN_Count() - 1; i >= 0; --i) WIN_Close(*WIN_At(i));
}

TEST_F(PerfCommandTest, InitAfterOffBringsThePreviousModeBack) {
  Load();
  ASSERT_EQ(Run("PERF.Mode Function"), "");
  ASSERT_EQ(Run("PERF.Mode OFF"), "");
  EXPECT_EQ(PERF_GetState(), nullptr);
  ASSERT_EQ(Run("PERF.Init"), "");
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Function);
  ASSERT_NE(PERF_GetState(), nullptr);
  EXPECT_EQ(PERF_GetState()->totalSamples, 0);
}

TEST_F(PerfCommandTest, OptionsFollowTheirExclusions) {
  // With the analyser off, AnyAccess and PreFetch may be set.
  ASSERT_EQ(PERF_Settings().mode, PerfMode::Off);
  ASSERT_EQ(Run("PERF.PreFetch ON"), "");
  ASSERT_EQ(Run("PERF.AnyAccess ON"), "");
  EXPECT_EQ(PERF_Settings().anyAccess, 1);
  EXPECT_EQ(PERF_Settings().preFetch, 0);
  ASSERT_EQ(Run("PERF.PreFetch ON"), "");
  EXPECT_EQ(PERF_Settings().anyAccess, 0);
  EXPECT_EQ(PERF_Settings().preFetch, 1);
  ASSERT_EQ(Run("PERF.EntrySize 0x20"), "");
  EXPECT_EQ(PERF_Settings().entrySize, 0x20u);
  ASSERT_EQ(Run("PERF.MMUSPACES ON"), "");
  EXPECT_EQ(PERF_Settings().mmuSpaces, 1);
  ASSERT_EQ(Run("PERF.SCAN ON"), "");
  EXPECT_EQ(PERF_Settings().scan, 1);
  ASSERT_EQ(Run("PERF.DIAG ON"), "");
  EXPECT_EQ(PERF_Settings().diag, 1);
  EXPECT_EQ(Run("PERF.SCAN maybe"), "##cbf_onlyonoff");
  // Under StopAndGo with a mode on, both are locked.
  ASSERT_EQ(Run("PERF.METHOD StopAndGo"), "");
  ASSERT_EQ(Run("PERF.Mode PROGRAM"), "");
  EXPECT_EQ(Run("PERF.AnyAccess OFF"), "##cbf_lockcomm");
  EXPECT_EQ(Run("PERF.PreFetch OFF"), "##cbf_lockcomm");
}

TEST_F(PerfCommandTest, AddressTakesARangeOrTheRangeOfASymbol) {
  Load();
  ASSERT_EQ(Run("PERF.Address P:0x10000000--0x10000fff"), "");
  EXPECT_EQ(PERF_Settings().rangeStart.offset, 0x10000000u);
  EXPECT_EQ(PERF_Settings().rangeEnd.offset, 0x10000fffu);
  ASSERT_EQ(Run("PERF.Address work_a"), "");
  EXPECT_GT(PERF_Settings().rangeEnd.offset, PERF_Settings().rangeStart.offset);
  EXPECT_GE(PERF_Settings().rangeStart.offset, 0x10000000u);
}

TEST_F(PerfCommandTest, StopAndGoIsStoredAsPcSnoop) {
  ASSERT_EQ(Run("PERF.METHOD StopAndGo"), "");
  const std::vector<std::string> lines = Stored();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "PERF.RESET");
  EXPECT_EQ(lines[1], "PERF.METHOD PCSNOOP");
  EXPECT_EQ(lines.back().rfind("PERF.MODE ", 0), 0u) << lines.back();
}

// The settings written by STOre, then RESet and the written lines run one
// after the other: the settings are those of before.
TEST_F(PerfCommandTest, StoredLinesRunAfterResetGiveTheSameSettings) {
  Load();
  const char* setup[] = {
      "PERF.AnyAccess ON",     "PERF.METHOD StopAndGo", "PERF.Gate 250.ms",
      "PERF.Address P:0x10000000--0x10000fff", "PERF.SnoopAddress D:0x10001000--0x10001001",
      "PERF.Sort RATIO",       "PERF.Mode FUNCTION",
  };
  for (const char* line : setup) ASSERT_EQ(Run(line), "") << line;
  const std::vector<std::string> lines = Stored();
  const PerfSettings before = PERF_Settings();
  ASSERT_EQ(Run("PERF.RESet"), "");
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Off);
  EXPECT_EQ(PERF_Settings().gate, 1000u);
  for (const std::string& line : lines) ASSERT_EQ(Run(line), "") << line;
  const PerfSettings& after = PERF_Settings();
  EXPECT_EQ(after.method, before.method);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.gate, before.gate);
  EXPECT_EQ(after.rangeStart.offset, before.rangeStart.offset);
  EXPECT_EQ(after.rangeEnd.offset, before.rangeEnd.offset);
  EXPECT_EQ(after.anyAccess, before.anyAccess);
  EXPECT_EQ(after.preFetch, before.preFetch);
  EXPECT_EQ(after.snoopAddress.offset, before.snoopAddress.offset);
  EXPECT_EQ(after.snoopSize, before.snoopSize);
  EXPECT_EQ(after.sort, before.sort);
  EXPECT_EQ(Stored(), lines);
}

}  // namespace
