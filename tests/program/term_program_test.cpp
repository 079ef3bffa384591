// The real program with a terminal on a target program (tests/program/
// fixtures: term.c, gate.c, regen.sh): term.c writes "hello, world" through
// a memory terminal and echoes what it is sent; a "+" makes it write 300
// letters and take no more input.  gate.c uses host files over GATE.
// Headless: the start-up script opens the terminal, runs the program and
// writes what the terminal shows to files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

const std::string kFixtures = KVN_SOURCE_DIR "/tests/program/fixtures/";
// The terminal's cells in the program.
const std::string kOut = "D:0x10002000";
const std::string kIn = "D:0x10002200";

std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// The modification time of a file in seconds.
double ModifiedAt(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

class TermProgram : public progtest::ProgramDirTest {
 protected:
  void Configure(const std::string& back) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=" + back + "\n");
  }
  // Script lines writing the first lines of the terminal to a file.
  static std::string WriteLines(const std::string& file, int lines) {
    std::string s = "OPEN #1 " + file + " /Create\n";
    for (int i = 0; i < lines; ++i) s += "WRITE #1 TERM.LINE(" + kOut + "," + std::to_string(i) + ")\n";
    return s + "CLOSE #1\n";
  }
  std::string Shown(const std::string& file) const {
    std::string text = Read(file), joined;
    for (char c : text)
      if (c != '\n') joined += c;
    return joined;
  }
};

TEST_F(TermProgram, BufferedTerminalOnTheSimulator) {
  Configure("SIM");
  std::string script =
      "ON ERROR GOTO failed\n"
      "SYStem.Up\n"
      "Data.LOAD.Binary " + kFixtures + "term_buffered.bin 0x10000000\n"
      "Data.Set " + kOut + " %Long 0 0\n"
      "Data.Set " + kIn + " %Long 0 0\n"
      "TERM.METHOD BUFFERE\n"
      "TERM " + kOut + " " + kIn + "\n"
      "Register.Set PC 0x10000000\n"
      "Go\n"
      "WAIT TERM.LINE(" + kOut + ",0)==\"hello, world\" 10.s\n" +
      WriteLines("hello.txt", 1) +
      // 300 letters come back in pieces of at most 255 bytes.
      "TERM.OUT " + kIn + " \"x+\"\n"
      "WAIT TERM.LINE(" + kOut + ",3)!=\"\" 10.s\n"
      "WAIT 0.5s\n" +
      WriteLines("letters.txt", 5) +
      // The program takes no more input: one piece goes, then the rest
      // waits, and after a second the command gives up.
      "OPEN #1 before.txt /Create\nCLOSE #1\n"
      "TERM.OUT " + kIn + " \"" + std::string(1000, 'y') + "\"\n"
      "OPEN #1 after.txt /Create\nCLOSE #1\n"
      "WAIT 0.5s\n"
      "OPEN #1 input.txt /Create\n"
      "WRITE #1 Data.Byte(E:0x10002200)\n"
      "CLOSE #1\n"
      "QUIT 0\n"
      "failed:\n"
      "QUIT 4\n";
  Write("kvn.cmm", script);
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("hello.txt"), "hello, world\n");
  EXPECT_EQ(Shown("letters.txt"), "hello, worldx" + Letters(300));
  const double waited = ModifiedAt(dir_ + "/after.txt") - ModifiedAt(dir_ + "/before.txt");
  EXPECT_GE(waited, 0.95);
  EXPECT_LT(waited, 5.0);
  // One piece of 252 bytes stands untaken.
  EXPECT_EQ(std::strtoul(Read("input.txt").c_str(), nullptr, 16), 252u) << Read("input.txt");
}

// gate.c asks the host for files over a GATE terminal and records the first
// bytes of the answers in its memory.
TEST_F(TermProgram, GateRequestsOfAProgramOnTheSimulator) {
  Configure("SIM");
  Write("log.txt", "old;");
  Write("a1.txt", "kept");
  std::string results = "WRITE #1";
  for (int i = 0; i < 9; ++i) results += " Data.Byte(E:0x1000300" + std::to_string(i) + ") \" \"";
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Binary " + kFixtures + "gate.bin 0x10000000\n"
        "Data.Set " + kOut + " %Long 0 0\n"
        "Data.Set " + kIn + " %Long 0 0\n"
        "Data.Set D:0x10003000 %Long 0 0 0\n"
        "TERM.METHOD BUFFERE\n"
        "TERM.GATE " + kOut + " " + kIn + "\n"
        "Register.Set PC 0x10000000\n"
        "Go\n"
        "WAIT Data.Byte(E:0x10003008)==0x55 10.s\n"
        "OPEN #1 results.txt /Create\n" +
        results + "\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream in(Read("results.txt"));
  std::vector<unsigned long> values;
  for (std::string w; in >> w;) values.push_back(std::strtoul(w.c_str(), nullptr, 16));
  // open: 0 and handle 10; write: 0 and 8 bytes; close: 0; clock: 0 and a
  // 32-bit value; remove "a*": refused; done.
  const std::vector<unsigned long> expected = {0, 10, 0, 8, 0, 0, 5, 0xFF, 0x55};
  EXPECT_EQ(values, expected) << Read("results.txt");
  EXPECT_EQ(Read("log.txt"), "old;new data");
  EXPECT_FALSE(Exists("bad.txt"));  // its frame had a wrong checksum
  EXPECT_EQ(Read("a1.txt"), "kept");
}

TEST_F(TermProgram, SingleByteTerminalOnQemu) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kFixtures + "term_single.bin",
                       "-S", "-display", "none", "-serial", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure("GDB tcp:127.0.0.1:" + std::to_string(port));
  std::string script =
      "ON ERROR GOTO failed\n"
      // The terminal reads the running target in short stops.
      "SYStem.CpuAccess Enable\n"
      "SYStem.Up\n"
      "TERM.METHOD SINGLEE\n"
      "TERM " + kOut + " " + kIn + "\n"
      "Register.Set PC 0x10000000\n"
      "Go\n"
      "WAIT TERM.LINE(" + kOut + ",0)==\"hello, world\" 20.s\n" +
      WriteLines("hello.txt", 1) +
      "TERM.OUT " + kIn + " 'k'\n"
      "WAIT TERM.LINE(" + kOut + ",0)==\"hello, worldk\" 10.s\n" +
      WriteLines("echo.txt", 1) +
      "QUIT 0\n"
      "failed:\n"
      "QUIT 4\n";
  Write("kvn.cmm", script);
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("hello.txt"), "hello, world\n");
  EXPECT_EQ(Read("echo.txt"), "hello, worldk\n");
}

// The COM method on one end of a pair of pseudo-terminals joined by socat:
// what is written to the other end appears in the terminal, TERM.OUT comes
// out there, and the line runs at the standard rate the requested one
// rounds to.
TEST_F(TermProgram, ComMethodOnAPseudoTerminalPair) {
  if (!peers::OnPath("socat") || !peers::OnPath("stty")) GTEST_SKIP() << "socat or stty is not installed";
  peers::Process socat({"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, dir_ + "/socat.out");
  ASSERT_TRUE(socat.WaitForOutput("starting data transfer loop")) << socat.Output();
  std::vector<std::string> ptys;
  const std::string out = socat.Output();
  const std::regex pty("PTY is (/dev/[^\\s]+)");
  for (auto m = std::sregex_iterator(out.begin(), out.end(), pty); m != std::sregex_iterator(); ++m)
    ptys.push_back((*m)[1]);
  ASSERT_EQ(ptys.size(), 2u) << out;
  Configure("SIM");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "TERM.METHOD COM " + ptys[0] + " 100000.\n"
        "TERM\n"
        "OPEN #1 open.txt /Create\nCLOSE #1\n"
        "WAIT TERM.LINE(D:0,0)==\"from the line\" 10.s\n"
        "OPEN #1 line.txt /Create\n"
        "WRITE #1 TERM.LINE(D:0,0)\n"
        "CLOSE #1\n"
        "TERM.OUT \"typed\"\n"
        "WAIT 1s\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  progtest::RunResult r;
  std::thread program([&] { r = Run("kvn.cmm"); });
  for (int i = 0; i < 500 && !Exists("open.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string speed;
  if (std::FILE* f = popen(("stty -F " + ptys[0] + " speed").c_str(), "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, f)) speed = text;
    pclose(f);
  }
  std::string typed;
  const int other = open(ptys[1].c_str(), O_RDWR | O_NOCTTY);
  if (other >= 0) {
    const std::string line = "from the line";
    EXPECT_EQ(write(other, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    pollfd p{other, POLLIN, 0};
    while (typed.size() < 5 && poll(&p, 1, 5000) > 0) {
      char buffer[64];
      const ssize_t n = read(other, buffer, sizeof buffer);
      if (n <= 0) break;
      typed.append(buffer, static_cast<std::size_t>(n));
    }
    close(other);
  }
  program.join();
  ASSERT_GE(other, 0) << ptys[1];
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(speed, "115200\n");
  EXPECT_EQ(Read("line.txt"), "from the line\n");
  EXPECT_EQ(typed, "typed");
}

}  // namespace
