// Trigger programs of the trace analyzer end to end: the real program
// headless against the loopback box emulator, whose analyzer model keeps
// the trigger-RAM image and the selector block it receives (there is no
// analyzer here: every check is against the emulator).  The program under
// test is the cross-compiled array program of tests/trace/fixtures/simrec/,
// loaded by Data.LOAD.Elf.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/support/text_lines.h"
#include "tests/trace_display/list_reference.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/trigger/";
constexpr std::uint32_t kCodeBase = 0x10000000;
constexpr std::uint32_t kPreset = 0xF00100;
constexpr std::size_t kLevelBytes = 0x4000 * 4;

class TriggerProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100})));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    Write("scale.elf", listref::ReadFile(kFixtures + "scale.elf"));
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.controller.targetBase = kCodeBase;
    box_.controller.target.assign(0x10000, 0);
    // A trace module on the bus and the trace unit with the trigger RAM.
    box_.boxInfo = box_.analyzer.Fit({21});
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  progtest::RunResult RunScript(const std::string& script) {
    Write("t.cmm", "ON ERROR GOTO failed\n" + script + "QUIT 0\nfailed:\nQUIT 4\n");
    return Run("t.cmm");
  }
  void SetRevision(std::uint8_t revision) {
    auto lock = box_.Lock();
    box_.analyzer.trace.triggerRevision = revision;
  }
  std::vector<std::uint8_t> Image() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImage;
  }
  int Images() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImages;
  }
  // The lines of Break.List (its window printed into kvn.lst) that name an address.
  std::vector<std::string> BreakLines(const std::string& file) {
    std::vector<std::string> out;
    for (const std::string& l : testtext::Lines(Read(file)))
      if (l.find(":100") != std::string::npos) out.push_back(l);
    return out;
  }
  LinkBoxEmulator box_;
};

std::uint32_t Word(const std::vector<std::uint8_t>& image, std::size_t index) {
  return index * 4 + 4 <= image.size() ? LoadU32LE(image.data() + index * 4) : 0;
}

// Analyzer.ReProgram of a program with an ADDRESS declaration: the
// declaration becomes a breakpoint on the function that Break.List shows,
// and the emulator holds the image (level 0 samples only where the
// event's line is set).  A Break.Set elsewhere and a run plan the
// breakpoints again: the declaration's breakpoint stays as it was beside
// the new one.
TEST_F(TriggerProgram, AnAddressDeclarationIsABreakpointThatPlanningLeavesAlone) {
  Write("t.ts",
        "ADDRESS AlphaBreak scale\n"
        "\n"
        " SAMPLE IF AlphaBreak\n");
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "Data.LOAD.Elf scale.elf\n"
      "Analyzer.ReProgram t.ts\n"
      "Break.List\n"
      "WINPRT\n"
      "COPY kvn.lst first.lst\n"
      "Break.Set done\n"
      "Go\n"
      "Break\n"
      "Break.List\n"
      "WINPRT\n"
      "COPY kvn.lst second.lst\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> first = BreakLines("first.lst");
  ASSERT_EQ(first.size(), 1u) << Read("first.lst");
  EXPECT_NE(first[0].find(":1000002C"), std::string::npos) << first[0];
  EXPECT_NE(first[0].find("Alpha"), std::string::npos) << first[0];
  const std::vector<std::string> second = BreakLines("second.lst");
  ASSERT_EQ(second.size(), 2u) << Read("second.lst");
  EXPECT_NE(Read("second.lst").find(first[0]), std::string::npos) << Read("second.lst");
  EXPECT_NE(Read("second.lst").find(":10000028"), std::string::npos) << Read("second.lst");
  // The reset's empty program, then the program.
  EXPECT_GE(Images(), 2) << r.output;
  const std::vector<std::uint8_t> image = Image();
  ASSERT_GE(image.size(), kLevelBytes);
  EXPECT_EQ(Word(image, 0), kPreset);
}

// A program with an error shows its message once and leaves the empty
// program: level 0 holds the preset words again.
TEST_F(TriggerProgram, AFailedProgramLeavesTheEmptyProgram) {
  Write("good.ts", " SAMPLE\n");
  Write("bad.ts", " SAMPLE\n GOTO NOWHERE\n");
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "Analyzer.ReProgram good.ts\n"
      "Analyzer.ReProgram bad.ts\n");
  // The error ends the script.
  ASSERT_EQ(r.exitCode, 4) << r.output;
  // The reset's empty program, the good one, and the empty one again.
  EXPECT_EQ(Images(), 3);
  const std::size_t key = r.output.find("NOWHERE");
  ASSERT_NE(key, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("NOWHERE", key + 1), std::string::npos) << r.output;
  const std::vector<std::uint8_t> image = Image();
  ASSERT_GE(image.size(), kLevelBytes);
  for (std::size_t i = 0; i < 0x4000; ++i) ASSERT_EQ(Word(image, i), kPreset) << i;
}

// A.DSEL() lists the data widths on 8-level trigger hardware (revision 4
// and up) and answers a blank on 4-level hardware.
TEST_F(TriggerProgram, DselListsTheDataWidthsByTriggerRevision) {
  struct Case {
    std::uint8_t revision;
    const char* answer;
  };
  const Case cases[] = {{4, "[B,W,B0,B1,B2,B3,W0,W1,W2,T0,T1,L0]"}, {3, "[ ]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    SetRevision(c.revision);
    const progtest::RunResult r = RunScript(
        "SYStem.Up\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 \"[\" A.DSEL() \"]\"\n"
        "CLOSE #1\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Read("out.txt"), std::string(c.answer) + "\n");
  }
}

}  // namespace

namespace {

// A box whose second controller is the debug interface with its own trace
// preprocessor (module type 37): the start-up boots it from the processor's
// firmware file and runs in its mode, so the Analyzer commands take the
// ICD trigger language.  Its trace unit keeps the trigger memory and the
// counter set-up it receives.
class IcdProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}, {"KVNSYSFCCCPU", dir_}};
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn", linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 100}),
                                                                linktest::FpgaCodes()));
    linktest::WriteBytes(dir_ + "/" + linktest::kControllerFirmwareName, linktest::ControllerFirmwareFile());
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.boxInfo = {37, 1, 255};
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  progtest::RunResult RunScript(const std::string& script) {
    Write("t.cmm", "ON ERROR GOTO failed\n" + script + "QUIT 0\nfailed:\nQUIT 4\n");
    return Run("t.cmm");
  }
  // The 64-bit word of a level's input combination in the trigger memory
  // last received.
  std::uint64_t Word(int level, int input) {
    auto lock = box_.Lock();
    const std::vector<std::uint8_t>& m = box_.analyzer.trace.icdTriggerMemory;
    const std::size_t at = 8 * static_cast<std::size_t>(level * 128 + input);
    if (m.size() < at + 8) return ~0ull;
    return LoadU32LE(m.data() + at) | std::uint64_t{LoadU32LE(m.data() + at + 4)} << 32;
  }
  LinkBoxEmulator box_;
};

constexpr std::uint64_t kSampleEnable = 1u << 12;
constexpr std::uint64_t kDeadTime = 1u << 15;
// The dead time of n in an instruction word: bit 15 and n one-bits from 48.
constexpr std::uint64_t Hold(int n) { return n ? kDeadTime | (((1ull << n) - 1) << 48) : 0; }

// Analyzer.ReProgram reaches the ICD compiler (the trace analyzer's
// trigger RAM is never written) and takes the dead time set before it; a
// dead time of 17 is refused; Analyzer.RESet loads the default program
// (download sub-code 1) and the default dead times: the level change of
// the next compile holds 1 again instead of 16.
TEST_F(IcdProgram, TheDebugInterfacesAnalyzerTakesIcdProgramsAndItsResetTheDefaults) {
  // Two levels; the GOTO changes the level in every word of level 0.
  Write("t.ts",
        "START:\n"
        " SAMPLE.E, GOTO NEXT\n"
        "NEXT:\n"
        " OUT.A\n");
  const std::uint64_t gotoNext = kSampleEnable | (1ull << 26);
  // Level 1 stays in itself; SAMPLE.ENABLE is used, so it is no default.
  const std::uint64_t outA = (1ull << 26) | (1ull << 22);
  struct Case {
    const char* name;
    const char* script;
    int exitCode;
    std::uint64_t level0, level1;
    std::uint8_t subCode;
  };
  const Case cases[] = {
      {"a compile", "Analyzer.SET_DT_LV 16.\nAnalyzer.ReProgram t.ts\n", 0, gotoNext | Hold(16), outA, 0},
      {"the reset", "Analyzer.SET_DT_LV 16.\nAnalyzer.ReProgram t.ts\nAnalyzer.RESet\n", 0, kSampleEnable, 0, 1},
      {"a compile after the reset", "Analyzer.SET_DT_LV 16.\nAnalyzer.RESet\nAnalyzer.ReProgram t.ts\n", 0,
       gotoNext | Hold(1), outA, 0},
      {"a dead time of 17", "Analyzer.SET_DT_LV 17.\n", 4, kSampleEnable, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.icdTriggerMemory.clear();
    }
    const progtest::RunResult r = RunScript(std::string("SYStem.Up\n") + c.script);
    ASSERT_EQ(r.exitCode, c.exitCode) << r.output;
    if (c.exitCode == 4) {
      EXPECT_NE(r.output.find("dead time too large (at most 16)"), std::string::npos) << r.output;
    }
    for (int a = 0; a < 128; ++a) {
      ASSERT_EQ(Word(0, a), c.level0) << a;
      ASSERT_EQ(Word(1, a), c.level1) << a;
    }
    auto lock = box_.Lock();
    EXPECT_EQ(box_.analyzer.trace.icdSubCode, c.subCode);
    // The trace analyzer's compiler was never reached.
    EXPECT_EQ(box_.analyzer.trace.triggerImages + box_.analyzer.trace.triggerChunks, 0);
  }
}

}  // namespace
