// The sampling trace on the real program: kvnview, headless on the built-in
// simulator, runs an endless loop of a NIOS II program built with the cross
// gcc (tests/program/fixtures/snoop/snoop.elf) while SNOOP samples it, and
// exports what it sampled.  The test's own reader of the export file finds
// every sampled program counter among those QEMU executed for the same
// program (snoop.pcs, from QEMU's single-step exec log, see regen.sh), and
// the sampled values of the loop's counter growing from record to record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/program/run_kvnview.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/snoop/";

std::set<std::uint32_t> QemuProgramCounters() {
  std::ifstream in(kFixtures + "snoop.pcs");
  std::set<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.insert(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

std::uint32_t CounterAddress() {
  std::ifstream in(kFixtures + "snoop.sym");
  std::string line;
  std::getline(in, line);
  return static_cast<std::uint32_t>(std::stoul(line, nullptr, 16));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ExportRecord {
  std::uint8_t lanes = 0;
  std::uint32_t address = 0;
  std::uint32_t value = 0;  // data bytes 0-3, little-endian target
  std::uint64_t ns = 0;
};

// The test's reader of an export file: 32-byte magic, 32-byte header, then
// 32-byte records; empty when the file is not one.
std::vector<ExportRecord> ParseExport(const Bytes& b, bool* ok) {
  static const char kMagic[] = "korvane snoop export data     \x1a";
  std::vector<ExportRecord> out;
  *ok = false;
  if (b.size() < 64 || std::memcmp(b.data(), kMagic, 32) != 0) return out;
  const std::uint32_t size = LoadU32LE(&b[40]);
  const std::uint32_t count = LoadU32LE(&b[44]);
  if (b[34] != 1 || b[38] != 6 || size != 32 || b.size() != 64 + std::size_t{count} * 32) return out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &b[64 + std::size_t{i} * 32];
    ExportRecord r;
    r.lanes = p[4];
    r.address = LoadU32LE(p + 8);
    r.value = LoadU32LE(p + 16);
    r.ns = LoadU64LE(p + 24);
    out.push_back(r);
  }
  *ok = true;
  return out;
}

class SnoopProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  // Loads the program, runs the set-up lines, runs the loop for a while
  // with SNOOP armed by the start and exports what it sampled.
  void RunSampling(const std::string& setup) {
    Write("kvn.cmm",
          "ON ERROR GOTO failed\n"
          "SYStem.Up\n"
          "Data.LOAD.Elf " + kFixtures + "snoop.elf\n"
          "SNOOP.RESet\n" + setup +
          "Go\n"
          "WAIT 3.s\n"
          "OPEN #1 state.txt /Create\n"
          "WRITE #1 SNOOP.STATE()\n"
          "Break\n"
          "WRITE #1 SNOOP.STATE()\n"
          "WRITE #1 SNOOP.RECORDS()\n"
          "CLOSE #1\n"
          "SNOOP.EXPORT samples\n"
          "SNOOP.SAVE saved\n"
          "QUIT 0\n"
          "failed:\n"
          "QUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm", {});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
};

TEST_F(SnoopProgram, EverySampledPcIsOneQemuExecuted) {
  const std::set<std::uint32_t> pcs = QemuProgramCounters();
  ASSERT_GT(pcs.size(), 10u);
  RunSampling("SNOOP.MODE PC\nSNOOP.SIZE 1000.\nSNOOP.RATE 50.\n");
  // Armed while the loop ran; the stop turned it off (AutoArm).
  std::istringstream state(Read("state.txt"));
  std::string armed, off, count;
  state >> armed >> off >> count;
  EXPECT_EQ(armed, "1");
  EXPECT_EQ(off, "0");
  bool ok = false;
  const std::vector<ExportRecord> records = ParseExport(ReadFile(dir_ + "/samples.ad"), &ok);
  ASSERT_TRUE(ok);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(count, std::to_string(records.size()));
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_TRUE(pcs.count(records[i].address)) << std::hex << records[i].address;
    EXPECT_EQ(records[i].lanes, 0);  // program counters carry no data lanes
    if (i) {
      EXPECT_GT(records[i].ns, previous);
    }
    previous = records[i].ns;
  }
}

TEST_F(SnoopProgram, ChangesOfTheCounterGrowStrictly) {
  // The host reads the counter while the loop runs: by stopping the loop for
  // each sample (stop and go), or through run-time access (E: with the
  // simulator's memory open while it runs); only changed values are kept.
  struct Way {
    const char* name;
    const char* setup;
    std::uint32_t access;
  };
  const Way ways[] = {
      {"stop and go", "SNOOP.SELect %Long counter\nSNOOP.MODE.STOPANDGO ON\n", 0x21100000u},
      {"run-time access", "SYStem.MemAccess CPU\nSNOOP.SELect %Long E:counter\n", 0xA1100000u},
  };
  const std::uint32_t counter = CounterAddress();
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    RunSampling(std::string("SNOOP.SIZE 1000.\nSNOOP.RATE 5.\nSNOOP.MODE.CHANGES ON\n") + way.setup);
    bool ok = false;
    const std::vector<ExportRecord> records = ParseExport(ReadFile(dir_ + "/samples.ad"), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(records.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      EXPECT_EQ(records[i].address, counter);
      EXPECT_EQ(records[i].lanes, 15);
      if (i) {
        EXPECT_GT(records[i].value, records[i - 1].value);
      }
    }
    // The saved records keep the access class that was sampled.
    const Bytes saved = ReadFile(dir_ + "/saved.ad");
    ASSERT_GE(saved.size(), 96u);
    EXPECT_EQ(LoadU32LE(&saved[64 + 8]), way.access);
  }
}

// A rate the main loop cannot keep does not hold the session: a script's
// WAIT after Go ends on time, samples were taken, and the message says once
// that the rate is not reached.
TEST_F(SnoopProgram, AFastRateLeavesTheScriptRunning) {
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf " + kFixtures + "snoop.elf\n"
        "SNOOP.RESet\n"
        "SNOOP.MODE PC\n"
        "SNOOP.SIZE 100000.\n"
        "SNOOP.RATE 10000.\n"
        "AREA.OPEN A000 log.txt\n"
        "Go\n"
        "WAIT 2.s\n"
        "Break\n"
        "AREA.CLOSE A000\n"
        "OPEN #1 state.txt /Create\n"
        "WRITE #1 SNOOP.RECORDS()\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const auto start = std::chrono::steady_clock::now();
  const progtest::RunResult r = Run("kvn.cmm", {});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The whole run: start-up, the load, the 2 s WAIT and the end.
  EXPECT_LT(took.count(), 4000) << r.output;
  std::istringstream state(Read("state.txt"));
  long long records = -1;
  state >> records;
  EXPECT_GT(records, 0) << Read("state.txt");
  const std::string log = Read("log.txt");
  const std::string said = "SNOOP cannot sample at 10000 per second";
  const std::size_t at = log.find(said);
  EXPECT_NE(at, std::string::npos) << log;
  if (at != std::string::npos) {
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;
  }
}

// A rate the loop can keep is kept while a script waits: a WAIT 2.s after Go
// at 100 samples a second takes about 200 of them, not one per service pass
// of the script.
TEST_F(SnoopProgram, AScriptWaitKeepsTheRate) {
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf " + kFixtures + "snoop.elf\n"
        "SNOOP.RESet\n"
        "SNOOP.MODE PC\n"
        "SNOOP.SIZE 1000.\n"
        "SNOOP.RATE 100.\n"
        "Go\n"
        "WAIT 2.s\n"
        "Break\n"
        "OPEN #1 state.txt /Create\n"
        "WRITE #1 SNOOP.RECORDS()\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm", {});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream state(Read("state.txt"));
  long long records = -1;
  state >> records;
  EXPECT_GE(records, 150) << Read("state.txt");
  EXPECT_LE(records, 250) << Read("state.txt");
}

}  // namespace
