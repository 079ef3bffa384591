// The RTOS extension of the round-robin kernel (tests/rtos/fixtures/rr.kvn)
// in the real program, headless on the built-in simulator, as a new user
// tries it: load rr.elf, run it to the 8th stop in work(), load the
// extension with EXTension.CONFIG and write the names, magics and ids of
// the tasks, the running task, the extension's function RR.COUNT() and the
// line of its message command RRSTATUS to a file.  The answers are compared
// with those of the task definition rr.tsk for the same stop and with
// nios2-elf-gdb's view of the TCBs there (rr.gdb.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/rtos/rr_kernel.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/";

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::uint32_t Number(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The name of the task that gdb saw running ("" when none of the TCBs).
std::string CurrentName(const rr::GdbView& gdb) {
  for (const rr::Tcb& t : gdb.tcbs)
    if (t.address == gdb.current) return t.name;
  return {};
}

class RtosExtProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    for (const std::string& f : {rr::kPrograms + "rr.elf", kFixtures + "rr.tsk", kFixtures + "rr.kvn"})
      std::filesystem::copy_file(f, dir_ + "/" + std::filesystem::path(f).filename().string());
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  // The script: the stop, the description, then per TCB of gdb's view its
  // name from its magic and its magic and id from its name, and the running
  // task; extras are the lines of the description's own.  An error writes
  // "error" and ends the program with 2.
  void WriteScript(const std::string& load, const std::string& extras) {
    std::string s =
        "AREA.OPEN A000 log.txt\n"
        "OPEN #1 out.txt /Create\n"
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf rr.elf\n"
        "Break.Set " +
        Hex(symbols_.at("work")) + "\n";
    for (int i = 0; i < 8; ++i) s += "Go\nWAIT !STATE.RUN() 10.s\n";
    s += "Break.Delete /ALL\n" + load + "\n";
    for (const rr::Tcb& t : gdb_.tcbs)
      s += "WRITE #1 TASK.NAME(" + Hex(t.address) + ")\nWRITE #1 TASK.MAGIC(\"" + t.name +
           "\")\nWRITE #1 TASK.ID(\"" + t.name + "\")\n";
    s += "WRITE #1 TASK()\n"
         "WRITE #1 TASK.MAGIC(TASK())\n" +
         extras +
         "CLOSE #1\n"
         "QUIT 0\n"
         "failed:\n"
         "WRITE #1 \"error\"\n"
         "CLOSE #1\n"
         "QUIT 2\n";
    Write("t.cmm", s);
  }
  struct Answers {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string log;
    std::string output;
  };
  Answers RunScript(const std::string& load, const std::string& extras) {
    WriteScript(load, extras);
    for (const char* f : {"out.txt", "log.txt"}) std::filesystem::remove(dir_ + "/" + f);
    const progtest::RunResult r = Run("t.cmm");
    return {r.exitCode, progtest::Lines(Read("out.txt")), Read("log.txt"), r.output};
  }
  const std::map<std::string, std::uint32_t> symbols_ = rr::Symbols();
  const rr::GdbView gdb_ = rr::Gdb();
};

// The lines that every description answers: per TCB its name, magic and
// id, then the running task's name and magic, as gdb saw them.
void ExpectGdbView(const std::vector<std::string>& lines, const rr::GdbView& gdb) {
  ASSERT_GE(lines.size(), 3 * gdb.tcbs.size() + 2);
  std::size_t i = 0;
  for (const rr::Tcb& t : gdb.tcbs) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(lines[i++], t.name);
    EXPECT_EQ(Number(lines[i++]), t.address);
    EXPECT_EQ(std::strtol(lines[i++].c_str(), nullptr, 10), t.id);
  }
  EXPECT_EQ(lines[i++], CurrentName(gdb));
  EXPECT_EQ(Number(lines[i++]), gdb.current);
}

TEST_F(RtosExtProgram, ExtensionAnswersAsTheDefinitionAndAsGdb) {
  ASSERT_EQ(gdb_.tcbs.size(), 3u);
  ASSERT_FALSE(CurrentName(gdb_).empty());
  const std::size_t common = 3 * gdb_.tcbs.size() + 2;

  const Answers definition = RunScript("TASK.CONFIG rr.tsk", "");
  ASSERT_EQ(definition.exitCode, 0) << definition.output << definition.log;
  ASSERT_EQ(definition.lines.size(), common) << definition.log;
  {
    SCOPED_TRACE("definition");
    ExpectGdbView(definition.lines, gdb_);
  }

  const Answers extension = RunScript("EXTension.DEBUG 1\nEXTension.CONFIG rr.kvn",
                                      "WRITE #1 RR.COUNT()\n"
                                      "EXTension.RRSTATUS\n"
                                      "WRITE #1 HELP.MESSAGE()\n");
  // The registrations show their notices at debug level 1.
  EXPECT_NE(extension.log.find("Extension: Task Name definition"), std::string::npos) << extension.log;
  ASSERT_EQ(extension.exitCode, 0) << extension.output << extension.log;
  ASSERT_EQ(extension.lines.size(), common + 2) << extension.log;
  for (std::size_t i = 0; i < common; ++i) EXPECT_EQ(extension.lines[i], definition.lines[i]) << "line " << i;
  {
    SCOPED_TRACE("extension");
    ExpectGdbView(extension.lines, gdb_);
  }
  EXPECT_EQ(std::strtol(extension.lines[common].c_str(), nullptr, 10), static_cast<long>(gdb_.tcbs.size()));
  const std::string status =
      "round-robin kernel: " + std::to_string(gdb_.tcbs.size()) + " tasks, current " + CurrentName(gdb_);
  EXPECT_EQ(extension.lines[common + 1], status);
  EXPECT_NE(extension.log.find(status), std::string::npos) << extension.log;
}

}  // namespace
