// The real program headless with the task awareness of the round-robin
// kernel tests/rtos/programs/rr.elf, as a user tries it: load the program,
// run it a moment, stop it, load the task definition (or the ORTI file) and
// write the names, ids and magics of the tasks and the current task to a
// file.  The answers are compared with nios2-elf-gdb's view of the TCBs
// (rr.gdb.txt) and with the kernel's current-task variable.  On the
// simulator and on qemu-system-nios2 through the GDB back end (skipped when
// QEMU is not installed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/";

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// How the task files describe the kernel: the command that loads them and
// the magic of "(other)".
struct Awareness {
  const char* command;
  std::uint32_t other;
};
constexpr Awareness kDefinition{"TASK.CONFIG rr.tsk", 0u};
constexpr Awareness kOrti{"TASK.ORTI rr.orti", 0x80000000u};

class RtosProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    for (const std::string& f : {rr::kPrograms + "rr.elf", kFixtures + "rr.tsk", kFixtures + "rr.orti"})
      std::filesystem::copy_file(f, dir_ + "/" + std::filesystem::path(f).filename().string());
  }
  void Configure(const std::string& kez) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=" + kez + "\n");
  }
  // Per TCB of gdb's view: its name from its magic, its id and magic from
  // its name; then "(other)" both ways, the current task's name and magic
  // and the current-task variable.
  void WriteScript(const Awareness& a) {
    std::string s =
        "SYStem.Up\n"
        "Data.LOAD.Elf rr.elf\n"
        "Go\n"
        "WAIT 0.1s\n"
        "Break\n" +
        std::string(a.command) + "\nOPEN #1 out.txt /Create\n";
    for (const rr::Tcb& t : gdb_.tcbs)
      s += "WRITE #1 TASK.NAME(" + Hex(t.address) + ")\nWRITE #1 TASK.ID(\"" + t.name + "\")\nWRITE #1 TASK.MAGIC(\"" +
           t.name + "\")\n";
    s += "WRITE #1 TASK.NAME(" + Hex(a.other) +
         ")\n"
         "WRITE #1 TASK.MAGIC(\"(other)\")\n"
         "WRITE #1 TASK()\n"
         "WRITE #1 TASK.MAGIC(TASK())\n"
         "WRITE #1 Data.Long(D:current_task)\n"
         "CLOSE #1\n"
         "QUIT\n";
    Write("t.cmm", s);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::stringstream in(Read("out.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  static std::uint32_t Number(const std::string& text) {
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  }
  // ids: whether the source answers the TCB's ids (ORTI's RUNNINGTASK
  // enumeration has none).
  void RunAndCheck(const Awareness& a, bool ids) {
    WriteScript(a);
    const progtest::RunResult r = Run("t.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3 * gdb_.tcbs.size() + 5) << Read("out.txt") << r.output;
    std::size_t i = 0;
    for (const rr::Tcb& t : gdb_.tcbs) {
      SCOPED_TRACE(t.name);
      EXPECT_EQ(lines[i++], t.name);
      const std::string id = lines[i++];
      if (ids) {
        EXPECT_EQ(std::strtol(id.c_str(), nullptr, 10), t.id);
      }
      EXPECT_EQ(Number(lines[i++]), t.address);
    }
    EXPECT_EQ(lines[i++], "(other)");
    EXPECT_EQ(Number(lines[i++]), a.other);
    const std::string current = lines[i++];
    const std::uint32_t magic = Number(lines[i++]);
    const std::uint32_t variable = Number(lines[i++]);
    EXPECT_EQ(magic, variable);
    bool known = false;
    for (const rr::Tcb& t : gdb_.tcbs) known |= t.address == variable && t.name == current;
    EXPECT_TRUE(known) << current << " at " << Hex(variable);
  }
  const rr::GdbView gdb_ = rr::Gdb();
};

TEST_F(RtosProgram, SimulatorAnswersAsGdbFromTheDefinitionAndFromOrti) {
  ASSERT_EQ(gdb_.tcbs.size(), 3u);
  Configure("SIM");
  {
    SCOPED_TRACE("definition");
    RunAndCheck(kDefinition, true);
  }
  {
    SCOPED_TRACE("ORTI");
    RunAndCheck(kOrti, false);
  }
}

TEST_F(RtosProgram, QemuThroughGdbAnswersAsTheSimulator) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  for (const Awareness& a : {kDefinition, kOrti}) {
    SCOPED_TRACE(a.command);
    const int port = peers::FreePort();
    peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir_ + "/rr.elf", "-S",
                         "-display", "none", "-serial", "none", "-monitor", "none", "-gdb",
                         "tcp:127.0.0.1:" + std::to_string(port)},
                        dir_ + "/qemu.out");
    ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
    Configure("GDB tcp:127.0.0.1:" + std::to_string(port));
    RunAndCheck(a, a.other == 0);
  }
}

}  // namespace
