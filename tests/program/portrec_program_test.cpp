// The port analyzer on the built-in simulator, tried as a new user would:
// the real program with "KEZ=SIM" loads a plug-in whose ports follow a
// register (tests/trace_port/plugins/portreg_plugin.c, built against the
// public plug-in header alone) and a program cross-compiled with -O2
// (fixtures/portpattern.c) that writes a known sequence of values to that
// register.  After Go and the break at the end of the sequence, PORT.SAVE
// and PORT.List show exactly that sequence of levels, each at the
// simulated time of its write as the plug-in saw it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/portregplugin.so";
const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/";

// The values the program writes, in order.
const std::vector<std::uint32_t> kPattern = {0x1, 0x3, 0x2, 0x6, 0x4, 0xC, 0x8, 0x0, 0xA5, 0x5A, 0xFF, 0x0};

std::uint64_t Le(const std::string& bytes, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
  return v;
}

// A time in ps as the recording counts it: units of 1/12.8 ns.
std::int64_t Units(std::uint64_t ps) { return static_cast<std::int64_t>(ps * 8 / 625); }

class PortRecordingProgram : public progtest::ProgramDirTest {};

TEST_F(PortRecordingProgram, TheRecordedLevelsAreTheProgramsWritesAtTheirTimes) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "AREA.OPEN A000 sim.log\n"
        "Data.LOAD.Elf " + kFixtures + "portpattern.elf\n"
        "SIM.LOAD " + kPlugin + " 0x20000000 0. 8.\n"
        "PORT.OFF\n"
        "Register.Set PC 0x10000000\n"
        "Break.Set pattern_done\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "PORT.SAVE port.ad\n"
        "PRinTer.FILE port.lst\n"
        "WinPrint.PORT.List TIme.Zero P.24 P.25 P.26 P.27 P.28 P.29 P.30 P.31\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("sim.log");

  // The plug-in's writes, as it saw them.
  const std::string log = Read("sim.log");
  const std::regex line("portreg ([0-9a-f]+) ([0-9]+)");
  std::vector<std::uint32_t> values;
  std::vector<std::uint64_t> times;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    values.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1], nullptr, 16)));
    times.push_back(std::stoull((*it)[2]));
  }
  ASSERT_EQ(values, kPattern) << log;

  // The saved file: the levels when the recording was armed (all low), one
  // record per write, each at the time of its write, and the levels when
  // it was stopped at the break.  The simulator's port channels begin with
  // 24 CPU pins: the plug-in's port 0 is channel 24.
  const std::string file = Read("port.ad");
  ASSERT_GE(file.size(), 2192u);
  EXPECT_EQ(file.substr(0, 27), "korvane port analyzer2 data");
  const std::uint64_t count = Le(file, 68, 4);
  ASSERT_EQ(count, kPattern.size() + 2);
  ASSERT_EQ(file.size(), 2192 + 17 * count);
  EXPECT_EQ(static_cast<std::int32_t>(Le(file, 72, 4)), -1);
  auto level = [&](std::size_t record) { return (Le(file, 2192 + 17 * record + 8, 4) >> 24) & 0xFF; };
  EXPECT_EQ(level(0), 0u);
  EXPECT_EQ(level(count - 1), kPattern.back());
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    EXPECT_EQ(level(i + 1), kPattern[i]) << "record " << i + 1;
    const auto t = static_cast<std::int64_t>(Le(file, 2192 + 17 * (i + 1), 8));
    EXPECT_LE(std::llabs(t - Units(times[i])), 1) << "record " << i + 1 << ": " << t << " for " << times[i] << " ps";
  }

  // The list shows the same: one row per record from -count to -1, the
  // channels that are high by name, at the time of the write.
  const std::regex row("^(-[0-9]+)\\*\\s+([0-9.]+)us(.*)$");
  struct Row {
    long number;
    double us;
    std::uint32_t levels;
  };
  std::vector<Row> rows;
  for (const std::string& text : progtest::Lines(Read("port.lst"))) {
    std::smatch m;
    if (!std::regex_match(text, m, row)) continue;
    Row x{std::stol(m[1]), std::stod(m[2]), 0};
    for (int b = 0; b < 8; ++b)
      if (m[3].str().find("p." + std::to_string(24 + b)) != std::string::npos) x.levels |= 1u << b;
    rows.push_back(x);
  }
  ASSERT_EQ(rows.size(), count) << Read("port.lst");
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].number, static_cast<long>(i) - static_cast<long>(count)) << i;
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    EXPECT_EQ(rows[i + 1].levels, kPattern[i]) << "row " << i + 1 << " in\n" << Read("port.lst");
    EXPECT_NEAR(rows[i + 1].us * 1e6, static_cast<double>(times[i]), 1000.0) << "row " << i + 1;
  }
}

// The timing display of a channel in the list shows the change from the
// record before: the ASCII print gives its line-drawing characters as "*",
// so that a high level held from the record before ("." and "*") reads
// apart from an edge ("**") and a low level held ("* ").
TEST_F(PortRecordingProgram, TheTimingCellsOfTheListShowTheChangeFromTheRecordBefore) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf " + kFixtures + "portpattern.elf\n"
        "SIM.LOAD " + kPlugin + " 0x20000000 0. 8.\n"
        "PORT.OFF\n"
        "Register.Set PC 0x10000000\n"
        "Break.Set pattern_done\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "PRinTer.FILE port.lst\n"
        "WinPrint.PORT.List %Timing P.24 P.26\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The levels of the records: all low when armed, then the writes, then
  // the levels at the break.
  std::vector<std::uint32_t> levels = {0};
  levels.insert(levels.end(), kPattern.begin(), kPattern.end());
  levels.push_back(kPattern.back());
  std::vector<std::string> rows;
  for (std::string text : progtest::Lines(Read("port.lst")))
    if (text.size() >= 7 && text[0] == '-' && text[6] == '*') rows.push_back(text + std::string(16, ' '));
  ASSERT_EQ(rows.size(), levels.size()) << Read("port.lst");
  auto cell = [](int previous, int current) -> std::string {
    static const char* const kCells[4] = {"* ", "**", "**", ".*"};
    return kCells[current + 2 * previous];
  };
  for (std::size_t i = 1; i < rows.size(); ++i) {
    for (const int bit : {0, 2}) {
      const std::string shown = rows[i].substr(bit == 0 ? 8 : 11, 2);
      const std::string expected = cell((levels[i - 1] >> bit) & 1, (levels[i] >> bit) & 1);
      EXPECT_EQ(shown, expected) << "row " << i << " channel " << 24 + bit << ": " << rows[i];
    }
  }
}

}  // namespace
