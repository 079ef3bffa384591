// The target-side logger on a real program (tests/program/fixtures:
// logger.c, regen.sh): the program writes buffer[i] = i for i = 0 .. 99 and
// logs each write into a ring of 64 records behind its control block.
// kvnview lays the ring out (CREATE), lets AutoArm arm the logger at the
// start and switch it off at the stop, and saves what the ring holds.  The
// test's own reader finds the program's sequence: in FIFO mode the newest 64
// writes (i = 36 .. 99) numbered -64 .. -1, in STACK mode the first 64
// (i = 0 .. 63) numbered 0 .. 63; on the simulator and on QEMU through the
// GDB back-end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kFixtures = KVN_SOURCE_DIR "/tests/program/fixtures/";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LoggerFileRecord {
  std::uint32_t address = 0;
  std::uint32_t access = 0;
  std::uint8_t lanes = 0;
  std::uint8_t width = 0;
  std::uint32_t data = 0;
  std::uint64_t time = 0;
};

struct LoggerFile {
  bool ok = false;
  bool timestamps = false;
  std::int32_t last = 0;
  std::vector<LoggerFileRecord> records;
};

// The test's reader of logger files (SAVE) and logger export files (EXPORT):
// 32-byte magic, 32-byte header, 32-byte records from offset 64.
LoggerFile ParseLoggerFile(const Bytes& b, bool exportFile) {
  LoggerFile f;
  const char* magic = exportFile ? "korvane logger export data    \x1a" : "korvane logger data           \x1a";
  if (b.size() < 64 || std::memcmp(b.data(), magic, 32) != 0) return f;
  const std::uint32_t count = LoadU32LE(&b[44]);
  f.last = static_cast<std::int32_t>(LoadU32LE(&b[48]));
  f.timestamps = b[34] != 0;
  if (b[38] != 6 || LoadU32LE(&b[40]) != 32 || b.size() != 64 + std::size_t{count} * 32) return f;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &b[64 + std::size_t{i} * 32];
    LoggerFileRecord r;
    if (exportFile) {
      r.lanes = p[4];
      r.address = LoadU32LE(p + 8);
    } else {
      r.address = LoadU32LE(p);
      r.access = LoadU32LE(p + 8);
      r.lanes = p[12];
      r.width = p[13];
    }
    r.data = LoadU32LE(p + 16);
    r.time = LoadU64LE(p + 24);
    f.records.push_back(r);
  }
  f.ok = true;
  return f;
}

class LoggerProgram : public progtest::ProgramDirTest {
 protected:
  void Configure(const std::string& back) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=" + back + "\n");
  }

  // One run in FIFO mode, one in STACK mode; SAVE and EXPORT after each.
  void RunScript() {
    Write("kvn.cmm",
          "ON ERROR GOTO failed\n"
          "SYStem.CpuAccess Enable\n"
          "SYStem.Up\n"
          "Data.LOAD.Elf " + kFixtures + "logger.elf\n"
          "Trace.METHOD LOGGER\n"
          "LOGGER.MODE CREATE ON\n"
          "LOGGER.SIZE 64.\n"
          "LOGGER.ADDRESS kvn_logger\n"
          "LOGGER.TIMESTAMP UP\n"
          "LOGGER.TIMESTAMP RATE 1000000.\n"
          "LOGGER.Init\n"
          "Break.Set logger_done\n"
          "Register.Set PC _start\n"
          "Go\n"
          "WAIT !STATE.RUN() 20.s\n"
          "OPEN #1 fifo.txt /Create\n"
          "WRITE #1 LOGGER.STATE()\n"
          "WRITE #1 LOGGER.RECORDS()\n"
          "WRITE #1 ADDRESS.OFFSET(buffer)\n"
          "WRITE #1 Data.Long(kvn_logger+8)\n"
          "CLOSE #1\n"
          "LOGGER.SAVE fifo\n"
          "LOGGER.EXPORT fifo_export\n"
          "LOGGER.MODE STACK\n"
          "Register.Set PC _start\n"
          "Go\n"
          "WAIT !STATE.RUN() 20.s\n"
          "OPEN #1 stack.txt /Create\n"
          "WRITE #1 LOGGER.STATE()\n"
          "WRITE #1 LOGGER.RECORDS()\n"
          "CLOSE #1\n"
          "Trace.SAVE stack\n"
          "LOGGER.EXPORT stack_export\n"
          "QUIT 0\n"
          "failed:\n"
          "QUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // State OFF after the stop, 64 records, the counter of all 100 writes.
    std::istringstream fifo(Read("fifo.txt"));
    std::string state, records, buffer, counter;
    fifo >> state >> records >> buffer >> counter;
    EXPECT_EQ(state, "0");
    EXPECT_EQ(records, "64");  // decimal
    EXPECT_EQ(counter, "64");  // hexadecimal: 100 records written
    const auto base = static_cast<std::uint32_t>(std::stoul(buffer, nullptr, 16));
    std::istringstream stack(Read("stack.txt"));
    stack >> state >> records;
    EXPECT_EQ(state, "0");
    EXPECT_EQ(records, "64");  // decimal

    struct Case {
      const char* file;
      bool exportFile;
      std::int32_t last;
      std::uint32_t firstWrite;
    };
    for (const Case& c : {Case{"fifo.ad", false, -1, 36}, Case{"fifo_export.ad", true, -1, 36},
                          Case{"stack.ad", false, 63, 0}, Case{"stack_export.ad", true, 63, 0}}) {
      SCOPED_TRACE(c.file);
      const LoggerFile f = ParseLoggerFile(ReadFile(dir_ + "/" + c.file), c.exportFile);
      ASSERT_TRUE(f.ok);
      EXPECT_EQ(f.last, c.last);
      EXPECT_TRUE(f.timestamps);
      ASSERT_EQ(f.records.size(), 64u);
      for (std::uint32_t j = 0; j < 64; ++j) {
        const LoggerFileRecord& rec = f.records[j];
        const std::uint32_t i = c.firstWrite + j;
        SCOPED_TRACE("write " + std::to_string(i));
        EXPECT_EQ(rec.address, base + 4 * i);
        EXPECT_EQ(rec.data, i);
        EXPECT_EQ(rec.lanes, 15);
        if (c.exportFile) {
          EXPECT_EQ(rec.time, (i + 1) * 1000u);  // tick i + 1 of 1 us, in ns
        } else {
          EXPECT_EQ(rec.width, 4);
          EXPECT_EQ(rec.access & 0xFFFF0000u, 0x21100000u);  // a data access
          EXPECT_EQ(rec.time, (i + 1) * 12800u);
        }
      }
    }
  }
};

TEST_F(LoggerProgram, RecordsOfAProgramOnTheSimulator) {
  Configure("SIM");
  RunScript();
}

TEST_F(LoggerProgram, RecordsOfAProgramOnQemu) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kFixtures + "logger.elf", "-S",
                       "-display", "none", "-serial", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure("GDB tcp:127.0.0.1:" + std::to_string(port));
  RunScript();
}

}  // namespace
