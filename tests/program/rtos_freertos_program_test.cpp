// The shipped FreeRTOS task definition as a user switches it on: the
// definition source sys/freertos.tas assembled by the shipped kvn_mktask,
// loaded with TASK.CONFIG into the real program headless, over a kernel with
// FreeRTOS's documented task lists (tests/rtos/programs/freertos).  At six
// stops in checkpoint() TASK.List, TASK.DTASK and TASK.DOS are printed; the
// tasks, their TCB addresses, priorities and states and the running task
// equal what nios2-elf-gdb printed walking the same lists on QEMU
// (kernel.gdb.txt, made by make_kernel.sh).  On the built-in simulator, and
// on qemu-system-nios2 through the GDB back end when QEMU is installed.  A
// program without FreeRTOS gets the windows' word for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

const std::string kKernel = std::string(KVN_SOURCE_DIR) + "/tests/rtos/programs/freertos/";

struct Task {
  std::uint32_t address = 0;
  std::string name;
  int priority = 0;
  std::string state;
};
struct Stop {
  std::vector<Task> tasks;  // in the order of the lists' walk
  Task current;
};

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16)); }

// kernel.gdb.txt: "stop N step S", "task ADDRESS NAME PRIORITY STATE",
// "current ADDRESS NAME PRIORITY".
std::vector<Stop> GdbStops() {
  std::vector<Stop> stops;
  std::ifstream in(kKernel + "kernel.gdb.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string kind, address;
    s >> kind;
    if (kind == "stop") {
      stops.emplace_back();
    } else if (kind == "task" && !stops.empty()) {
      Task t;
      s >> address >> t.name >> t.priority >> t.state;
      t.address = Hex(address);
      stops.back().tasks.push_back(t);
    } else if (kind == "current" && !stops.empty()) {
      Task& t = stops.back().current;
      s >> address >> t.name >> t.priority;
      t.address = Hex(address);
      t.state = "running";
    }
  }
  return stops;
}

// The words of the lines that begin with a magic (eight hex digits): the
// printed task lines, without the header.
std::vector<std::vector<std::string>> TaskLines(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : progtest::Lines(text)) {
    std::istringstream s(line);
    std::vector<std::string> words;
    for (std::string w; s >> w;) words.push_back(w);
    if (!words.empty() && words[0].size() == 8 && words[0].find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos)
      out.push_back(words);
  }
  return out;
}

// A line of TASK.DTASK or TASK.DOS: magic, name, priority with its decimal
// point, state.
Task WindowTask(const std::vector<std::string>& w) {
  Task t;
  if (w.size() != 4) return t;
  t.address = Hex(w[0]);
  t.name = w[1];
  t.priority = std::atoi(w[2].c_str());
  t.state = w[3];
  return t;
}

void ExpectSame(const Task& shown, const Task& gdb) {
  EXPECT_EQ(shown.address, gdb.address) << gdb.name;
  EXPECT_EQ(shown.name, gdb.name);
  EXPECT_EQ(shown.priority, gdb.priority) << gdb.name;
  EXPECT_EQ(shown.state, gdb.state) << gdb.name;
}

class FreeRtosProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    std::filesystem::copy_file(kKernel + "kernel.elf", dir_ + "/kernel.elf");
    // The definition file, made by the shipped tool from the shipped source.
    peers::Process mktask({KVN_BINARY_DIR "/kvn_mktask", KVN_SOURCE_DIR "/sys/freertos.tas", dir_ + "/freertos.tsk"},
                          dir_ + "/mktask.out", 60);
    int status = -1;
    ASSERT_TRUE(mktask.started() && mktask.WaitExit(60000, &status)) << mktask.Output();
    ASSERT_EQ(status, 0) << mktask.Output();
    ASSERT_TRUE(Exists("freertos.tsk"));
  }
  void Configure(const std::string& kez) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=" + kez + "\n");
  }
  // Runs to each stop and prints the three windows into l<N>, d<N>, o<N>.
  void RunStops(std::size_t count) {
    std::string s =
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf kernel.elf\n"
        "TASK.CONFIG freertos.tsk\n"
        "Break.Set checkpoint\n";
    for (std::size_t i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      s += "Go\nWAIT !STATE.RUN()\n"
           "WinPrint.TASK.List\nCOPY kvn.lst l" + n + ".txt\n"
           "WinPrint.TASK.DTASK\nCOPY kvn.lst d" + n + ".txt\n"
           "WinPrint.TASK.DOS\nCOPY kvn.lst o" + n + ".txt\n";
    }
    s += "QUIT 0\nfailed:\nQUIT 4\n";
    Write("t.cmm", s);
    const progtest::RunResult r = Run("t.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  void CheckStops() {
    for (std::size_t i = 0; i < gdb_.size(); ++i) {
      SCOPED_TRACE("stop " + std::to_string(i + 1));
      const Stop& g = gdb_[i];
      const std::string n = std::to_string(i + 1);
      // TASK.List: every task by magic and name, in the walk's order; the
      // running task carries the core mark.
      const auto list = TaskLines(Read("l" + n + ".txt"));
      ASSERT_EQ(list.size(), g.tasks.size()) << Read("l" + n + ".txt");
      for (std::size_t t = 0; t < g.tasks.size(); ++t) {
        const std::vector<std::string>& w = list[t];
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(Hex(w[0]), g.tasks[t].address);
        EXPECT_EQ(w[1], g.tasks[t].name);
        EXPECT_EQ(w.size() > 2 && w.back() == "*", g.tasks[t].address == g.current.address) << g.tasks[t].name;
      }
      const auto dtask = TaskLines(Read("d" + n + ".txt"));
      ASSERT_EQ(dtask.size(), g.tasks.size()) << Read("d" + n + ".txt");
      for (std::size_t t = 0; t < g.tasks.size(); ++t) ExpectSame(WindowTask(dtask[t]), g.tasks[t]);
      const auto dos = TaskLines(Read("o" + n + ".txt"));
      ASSERT_EQ(dos.size(), 1u) << Read("o" + n + ".txt");
      ExpectSame(WindowTask(dos[0]), g.current);
    }
  }
  const std::vector<Stop> gdb_ = GdbStops();
};

TEST_F(FreeRtosProgram, SimulatorShowsTheTasksGdbWalked) {
  ASSERT_EQ(gdb_.size(), 6u);
  Configure("SIM");
  RunStops(gdb_.size());
  CheckStops();
}

TEST_F(FreeRtosProgram, QemuThroughGdbShowsTheTasksGdbWalked) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir_ + "/kernel.elf", "-S",
                       "-display", "none", "-serial", "none", "-monitor", "none", "-gdb",
                       "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure("GDB tcp:127.0.0.1:" + std::to_string(port));
  RunStops(gdb_.size());
  CheckStops();
}

// On a kernel of another kind the windows say that the program has no
// FreeRTOS, and TASK.List that no task was found.
TEST_F(FreeRtosProgram, AProgramWithoutFreeRtosIsToldSo) {
  std::filesystem::copy_file(std::string(KVN_SOURCE_DIR) + "/tests/rtos/programs/rr.elf", dir_ + "/rr.elf");
  Configure("SIM");
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf rr.elf\n"
        "TASK.CONFIG freertos.tsk\n"
        "WinPrint.TASK.List\nCOPY kvn.lst l.txt\n"
        "WinPrint.TASK.DTASK\nCOPY kvn.lst d.txt\n"
        "WinPrint.TASK.DOS\nCOPY kvn.lst o.txt\n"
        "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Read("l.txt").find("no tasks found"), std::string::npos) << Read("l.txt");
  EXPECT_NE(Read("d.txt").find("no FreeRTOS task lists in the program (pxReadyTasksLists)"), std::string::npos)
      << Read("d.txt");
  EXPECT_NE(Read("o.txt").find("no FreeRTOS in the program (pxCurrentTCB)"), std::string::npos) << Read("o.txt");
}

// The tool refuses a source with an error: it names the file and the line
// and leaves no definition file behind.
TEST_F(FreeRtosProgram, TheToolNamesTheFaultyLineAndWritesNothing) {
  Write("bad.tas", ".header 0\n.record taskname\n        load 0,NOSUCH\n.record end\n");
  peers::Process mktask({KVN_BINARY_DIR "/kvn_mktask", dir_ + "/bad.tas", dir_ + "/bad.tsk"}, dir_ + "/bad.out", 60);
  int status = -1;
  ASSERT_TRUE(mktask.started() && mktask.WaitExit(60000, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(mktask.Output().find("bad.tas: line 3: unknown constant NOSUCH"), std::string::npos) << mktask.Output();
  EXPECT_FALSE(Exists("bad.tsk"));
  EXPECT_FALSE(Exists("bad.tsk.part"));
}

}  // namespace
