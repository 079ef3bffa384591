// Where context tracking stops and what it names, from scripts as a user
// runs them: the real program headless on the built-in simulator records a
// program with the analyzer, CTS.PROCESS replays the recording, and the CTS
// lists and run control are compared with the same programs on QEMU and
// with the live run on the simulator.
//
// - Traps (fixtures/ctsstop/traps.elf, -O2, made by make.sh): the replayed
//   trap instructions enter the exception address in the instruction
//   simulator.  CTS.List marks an interrupt at each of them, and a CTS Go to
//   the exception handler stops at each entry, with ea the return address;
//   both in the order and at the instructions of the exception entries that
//   QEMU -d int logged for the same program (traps.int gives the address
//   after each trap, which is ea).
// - Tasks: the round-robin kernel (tests/rtos/programs/rr.elf) under
//   TASK.ORTI, recorded as tests/program/charttask_program_test.cpp does.
//   CTS.List and CTS.ListNesting name the task switched to at each switch
//   record of the trace: the sequence nios2-elf-gdb's "watch current_task"
//   saw on QEMU (rr.watch.txt), each task as often as STATistic.TASK counts
//   it.
// - Byte codes: the test interpreter of the Java stepping tests
//   (tests/views/fixtures/javasteps) with its Java address map.  A CTS Step
//   inside the VM runs one byte code: it stops at the interpreter's stop
//   point with the byte-code pointer the live byte-code steps (native
//   breakpoints at the stop point) reach on the simulator, and Step.Back
//   goes back through the same pointers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/rtos/rr_kernel.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ctsstop/";

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

class CtsStopProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  void Copy(const std::string& path) {
    std::filesystem::copy_file(path, dir_ + "/" + std::filesystem::path(path).filename().string());
  }
  bool RunLines(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\n" + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0;
  }
  // The lines "WORD HEX HEX" of out.txt that begin with the word, as pairs.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Pairs(const std::string& word) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const std::string& line : progtest::Lines(Read("out.txt"))) {
      std::istringstream in(line);
      std::string w, a, b;
      if (in >> w >> a >> b && w == word) out.emplace_back(Hex(a), Hex(b));
    }
    return out;
  }
};

// ---- Traps ----------------------------------------------------------------------------------------

constexpr std::uint32_t kHandler = 0x10000020;

// The return addresses of QEMU's exception entries, in order.
std::vector<std::uint32_t> QemuEntries() {
  std::vector<std::uint32_t> out;
  const std::regex entry(R"(insn at pc=0x([0-9a-fA-F]+))");
  for (const std::string& line : progtest::Lines(progtest::ReadFile(kFixtures + "traps.int"))) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) out.push_back(Hex(m[1]));
  }
  return out;
}

// The source line of an address: that of the last line-table row at or
// before it.
std::uint32_t LineOf(std::uint32_t address) {
  std::uint32_t best = 0, line = 0;
  std::istringstream in(progtest::ReadFile(kFixtures + "traps.lines"));
  std::string a;
  std::uint32_t l = 0;
  while (in >> a >> l) {
    const std::uint32_t at = Hex(a);
    if (at <= address && at >= best) {
      best = at;
      line = l;
    }
  }
  return line;
}

// For each interrupt mark of a printed CTS list, the source line shown for
// its node: the last of the line numbers printed right after the mark.
std::vector<std::uint32_t> MarkedLines(const std::string& listing) {
  const std::vector<std::string> lines = progtest::Lines(listing);
  const std::regex row(R"(^\s+(\d+) \*)");
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("** interrupt") == std::string::npos) continue;
    std::uint32_t last = 0;
    std::smatch m;
    for (std::size_t k = i + 1; k < lines.size() && std::regex_search(lines[k], m, row); ++k)
      last = static_cast<std::uint32_t>(std::stoul(m[1]));
    out.push_back(last);
  }
  return out;
}

TEST_F(CtsStopProgram, TheTrapsAreMarkedAndStoppedAtWhereQemuEntersTheException) {
  const std::vector<std::uint32_t> qemu = QemuEntries();
  ASSERT_EQ(qemu.size(), 4u);
  Copy(kFixtures + "traps.elf");
  std::string script =
      "SYStem.Option EXCADDR 0x10000020\n"
      "SYStem.Up\n"
      "Data.LOAD.Elf traps.elf\n"
      "Trace.METHOD Analyzer\n"
      "Analyzer.Init\n"
      "Analyzer.Arm\n"
      "Go done\n"
      "WAIT !STATE.RUN() 10.s\n"
      "CTS.PROCESS\n"
      "PRinTer.FILE cts.lst\n"
      "WinPrint.CTS.List\n"
      "CTS.GOTO -1000000.\n"
      "OPEN #1 out.txt /Create\n";
  // One Go more than there are entries: it runs to the end of the trace.
  for (std::size_t i = 0; i <= qemu.size(); ++i) script += "Go handler\nWRITE #1 \"stop \" Register(PC) \" \" Register(EA)\n";
  ASSERT_TRUE(RunLines(script + "CLOSE #1\n"));

  std::vector<std::uint32_t> expectedLines;
  for (std::uint32_t ea : qemu) expectedLines.push_back(LineOf(ea - 4));
  EXPECT_EQ(MarkedLines(Read("cts.lst")), expectedLines) << Read("cts.lst");

  const auto stops = Pairs("stop");
  ASSERT_EQ(stops.size(), qemu.size() + 1) << Read("out.txt");
  for (std::size_t i = 0; i < qemu.size(); ++i) {
    EXPECT_EQ(stops[i].first, kHandler) << i;
    EXPECT_EQ(stops[i].second, qemu[i]) << i;
  }
  EXPECT_NE(stops.back().first, kHandler);
}

// ---- Tasks ----------------------------------------------------------------------------------------

// The tasks a printed CTS list names at its task switches, by TCB address.
std::vector<std::uint32_t> NamedTasks(const std::string& listing, std::map<std::uint32_t, std::string>* names) {
  std::vector<std::uint32_t> out;
  const std::regex task(R"(task: (\S+) \(([0-9A-Fa-f]+)\))");
  for (const std::string& line : progtest::Lines(listing)) {
    std::smatch m;
    if (!std::regex_search(line, m, task)) continue;
    out.push_back(Hex(m[2]));
    (*names)[out.back()] = m[1];
  }
  return out;
}

// The count column of a printed STATistic.TASK, by task name.
std::map<std::string, int> TaskCounts(const std::string& listing) {
  std::map<std::string, int> out;
  const std::regex row(R"(^\s+(\S+)\s+[^*]*\*[^*]*\*[^*]*\*[^*]*\*\s+(\d+)\.\s*\*)");
  for (const std::string& line : progtest::Lines(listing)) {
    std::smatch m;
    if (std::regex_search(line, m, row)) out[m[1]] = std::stoi(m[2]);
  }
  return out;
}

TEST_F(CtsStopProgram, TheTaskListsNameTheTasksOfTheSwitchRecords) {
  const rr::GdbView gdb = rr::Gdb();
  ASSERT_EQ(gdb.tcbs.size(), 3u);
  std::vector<std::uint32_t> watched;
  for (const std::string& line : progtest::Lines(progtest::ReadFile(kFixtures + "rr.watch.txt")))
    if (line.rfind("current ", 0) == 0) watched.push_back(Hex(line.substr(8)));
  ASSERT_EQ(watched.size(), 12u);
  Copy(rr::kPrograms + "rr.elf");
  Copy(std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/rr.orti");
  ASSERT_TRUE(RunLines(
      "SYStem.Up\n"
      "Data.LOAD.Elf rr.elf\n"
      "TASK.ORTI rr.orti\n"
      "Trace.METHOD Analyzer\n"
      "Analyzer.SIZE 1000.\n"
      "Analyzer.Mode Stack\n"
      "Analyzer.Init\n"
      "Analyzer.Arm\n"
      "Go\n"
      "WAIT A.RECORDS()>=900. 20.s\n"
      "Break\n"
      "WAIT !STATE.RUN() 10.s\n"
      "PRinTer.FILE task.lst\n"
      "WinPrint.Trace.STATistic.TASK\n"
      "CTS.PROCESS\n"
      "PRinTer.FILE cts.lst\n"
      "WinPrint.CTS.List\n"
      "PRinTer.FILE nesting.lst\n"
      "WinPrint.CTS.ListNesting\n"));
  std::map<std::uint32_t, std::string> names;
  const std::vector<std::uint32_t> listed = NamedTasks(Read("cts.lst"), &names);
  ASSERT_GE(listed.size(), 6u) << Read("cts.lst");
  ASSERT_LE(listed.size(), watched.size());
  EXPECT_EQ(listed, std::vector<std::uint32_t>(watched.begin(), watched.begin() + static_cast<std::ptrdiff_t>(listed.size())));
  std::map<std::uint32_t, std::string> unused;
  EXPECT_EQ(NamedTasks(Read("nesting.lst"), &unused), listed);

  std::map<std::string, int> counted;
  for (const rr::Tcb& tcb : gdb.tcbs) {
    EXPECT_EQ(names[tcb.address], tcb.name);
    for (std::uint32_t t : listed) counted[tcb.name] += t == tcb.address;
  }
  const std::map<std::string, int> statistic = TaskCounts(Read("task.lst"));
  for (const auto& [name, n] : counted) EXPECT_EQ(statistic.count(name) ? statistic.at(name) : -1, n) << name << "\n" << Read("task.lst");
}

// ---- Byte codes -----------------------------------------------------------------------------------

constexpr std::uint32_t kVmStop = 0x10000100;
constexpr int kSteps = 12;

std::string JavaSetUp() {
  const std::string dir = std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/javasteps";
  const std::string range = " P:0x10000100--0x100002FF\n";
  return "SYStem.Up\n"
         "Data.LOAD.Elf " + dir + "/javasteps.elf\n"
         "Java.CONFIG J2ME_CLDC cldc_names cldc_classes\n"
         "sYmbol.SPATH.SetBaseDir " + dir + "\n"
         "Java.LOAD\n"
         "Java.MAP.VM" + range + "Java.MAP.IP REGISTER R4" + range + "Java.MAP.FP REGISTER R5" + range +
         "Java.MAP.SP REGISTER R6" + range + "Java.MAP.VMSTOP P:0x10000100\n"
         "Java.ON\n"
         "Mode.Asm\n"
         "Register.Set PC 0x10000000\n"
         "OPEN #1 out.txt /Create\n";
}

std::string Steps(const std::string& command, const std::string& word, int n) {
  return "&i=0.\nWHILE &i<" + std::to_string(n) + ".\n(\n  " + command + "\n  WRITE #1 \"" + word +
         " \" Register(PC) \" \" Register(R4)\n  &i=&i+1.\n)\n";
}

TEST_F(CtsStopProgram, ByteCodeStepsStopWhereTheLiveByteCodeStepsStop) {
  ASSERT_TRUE(RunLines(JavaSetUp() + "Go.JAVA\nWRITE #1 \"live \" Register(PC) \" \" Register(R4)\n" +
                       Steps("Step", "live", kSteps) + "CLOSE #1\n"));
  const auto live = Pairs("live");
  ASSERT_EQ(live.size(), static_cast<std::size_t>(kSteps + 1)) << Read("out.txt");
  for (const auto& [pc, ip] : live) EXPECT_EQ(pc, kVmStop);

  ASSERT_TRUE(RunLines(JavaSetUp() +
                       "Trace.METHOD Analyzer\nAnalyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n"
                       "CTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.PROCESS\nCTS.GOTO -1000000.\n"
                       "Go vmstop\nWRITE #1 \"cts \" Register(PC) \" \" Register(R4)\n" +
                       Steps("Step", "cts", kSteps) + Steps("Step.Back", "back", 3) + "CLOSE #1\n"));
  EXPECT_EQ(Pairs("cts"), live) << Read("out.txt");
  const auto back = Pairs("back");
  ASSERT_EQ(back.size(), 3u) << Read("out.txt");
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], live[live.size() - 2 - i]) << i;
}

}  // namespace
