// The real program on X with a terminal on a program running in QEMU (the
// GDB back-end): the program writes "hello, world" through a single-byte
// memory terminal (tests/program/fixtures/term.c) and echoes what it is
// sent.  A key typed into the terminal window reaches it and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"
#include "tests/x11/program_display.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;

const std::string kOut = "D:0x10002000";
const std::string kIn = "D:0x10002200";

class TermDisplayTest : public ProgramDisplayTest {
 protected:
  void SetUp() override {
    if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    ProgramDisplayTest::SetUp();
  }
  void TearDown() override {
    ProgramDisplayTest::TearDown();
    qemu_.reset();
  }
  std::vector<std::string> ProgramArguments() override {
    const int port = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                                 KVN_SOURCE_DIR "/tests/program/fixtures/term_single.bin", "-S", "-display", "none",
                                 "-serial", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
        dir_ + "/qemu.out");
    EXPECT_TRUE(peers::WaitForTcp(port)) << qemu_->Output();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" +
                         std::to_string(port) + "\n");
    // Started by the program: the terminal opens on the program's cells and
    // the program runs; "up.txt" tells the test that it has said hello.
    Write("start.cmm",
          "SYStem.CpuAccess Enable\n"
          "SYStem.Up\n"
          "TERM.METHOD SINGLEE\n"
          "TERM " + kOut + " " + kIn + "\n"
          "Register.Set PC 0x10000000\n"
          "Go\n"
          "WAIT TERM.LINE(" + kOut + ",0)==\"hello, world\" 20.s\n"
          "OPEN #1 " + dir_ + "/up.txt /Create\n"
          "WRITE #1 TERM.LINE(" + kOut + ",0)\n"
          "CLOSE #1\n");
    // Typed by the test: what the terminal shows now.
    Write("shown.cmm",
          "OPEN #1 " + dir_ + "/shown.txt /Create\n"
          "WRITE #1 TERM.LINE(" + kOut + ",0)\n"
          "CLOSE #1\n");
    return {"-c", dir_ + "/cfg.kvn," + dir_ + "/start.cmm"};
  }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(dir_ + "/" + name) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The id of the first top-level window whose name holds the text.
  unsigned long WindowHolding(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      const ToolResult r = RunTool({"timeout", "10", "xwininfo", "-root", "-tree"}, server_.display());
      std::istringstream lines(r.output);
      for (std::string line; std::getline(lines, line);) {
        if (line.find(text) == std::string::npos) continue;
        return std::strtoul(line.c_str() + line.find("0x"), nullptr, 16);
      }
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  std::unique_ptr<peers::Process> qemu_;
};

TEST_F(TermDisplayTest, AKeyTypedIntoTheTerminalWindowIsEchoedByTheProgram) {
  for (int i = 0; i < 300 && Read("up.txt").empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(Read("up.txt"), "hello, world\n") << program_.Stop();
  const unsigned long terminal = WindowHolding("TERM " + kOut);
  ASSERT_NE(terminal, 0u) << RunTool({"timeout", "10", "xwininfo", "-root", "-tree"}, server_.display()).output;
  // Without a window manager the keys go to the window under the pointer.
  const Geometry g = WindowGeometry(terminal);
  // The key follows the pointer once the window has taken the focus. Keys
  // that reach the program while a script runs are dropped: the script that
  // reads the terminal starts once the key had time to arrive, and a key
  // lost is typed again.
  std::string shown;
  for (int attempt = 0; attempt < 5 && shown != "hello, worldk\n"; ++attempt) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)}));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(Xdotool({"key", "k"}));
    std::this_thread::sleep_for(3s);
    PointAtCommandArea();
    std::remove((dir_ + "/shown.txt").c_str());
    TypeLine("DO " + dir_ + "/shown.cmm");
    for (int i = 0; i < 50 && (shown = Read("shown.txt")).empty(); ++i) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(shown, "hello, worldk\n") << program_.Stop();
  Screenshot("term_display.png");
}

}  // namespace
