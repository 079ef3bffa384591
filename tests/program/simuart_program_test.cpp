// A new user's first peripheral model on the built-in simulator: the real
// program with "KEZ=SIM" loads a UART and timer plug-in
// (tests/emu/plugins/uart_plugin.c, built against the public plug-in header
// alone) and a cross-compiled program (fixtures/uart.c) that prints "hello"
// through the UART and counts the timer's interrupts, runs it for a while
// and stops it.  The line reaches the plug-in's output, and the program
// counted one interrupt for each timer period of simulated time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/uartplugin.so";
const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/";

class SimUartProgram : public progtest::ProgramDirTest {};

TEST_F(SimUartProgram, HelloAndTimerInterruptsThroughAPlugin) {
  // The timer expires every 500 cycles of the 10 MHz core clock (50 us).
  constexpr std::uint64_t kPeriodCycles = 500;
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "AREA.OPEN A000 sim.log\n"
        "Data.LOAD.Elf " + kFixtures + "uart.elf\n"
        "SIM.LOAD " + kPlugin + " 0x100000 " + std::to_string(kPeriodCycles) + ".\n"
        "Register.Set PC 0\n"  // _start
        "Go\n"
        // Runs for a while: whatever simulated time passes, the counts
        // must agree with it.
        "WAIT 0.2s\n"
        "Break\n"
        "WAIT !STATE.RUN() 10.s\n"
        "SIM uart\n"
        "AREA.CLOSE A000\n"
        "OPEN #1 ticks.txt /Create\n"
        "WRITE #1 FORMAT.DECIMAL(1.,V.VALUE(ticks))\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = Read("sim.log");
  EXPECT_NE(log.find("uart: hello\n"), std::string::npos) << log;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(uart ticks=(\d+) start=(\d+) now=(\d+) period=(\d+))")))
      << log;
  const std::uint64_t expiries = std::stoull(m[1]);
  const std::uint64_t start = std::stoull(m[2]);
  const std::uint64_t now = std::stoull(m[3]);
  const std::uint64_t period = std::stoull(m[4]);
  ASSERT_EQ(period, kPeriodCycles * 100000);  // ps at 10 MHz
  // The program ran long enough for many expiries, and the timer expired
  // once for each period of simulated time since the load.
  EXPECT_GT(expiries, 10u);
  EXPECT_EQ(expiries, (now - start) / period);

  // The program's count: every expiry was taken, but for the last one
  // when the stop came between the expiry and its interrupt entry.
  const std::string text = Read("ticks.txt");
  std::smatch t;
  ASSERT_TRUE(std::regex_search(text, t, std::regex(R"(\d+)"))) << text;
  const std::uint64_t counted = std::stoull(t[0]);
  EXPECT_LE(counted, expiries);
  EXPECT_GE(counted + 1, expiries) << text;
}

}  // namespace
