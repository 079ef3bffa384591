// Differential download as a user meets it: the program headless on the
// simulator and on QEMU through the GDB back-end, a script that loads a.bin
// with DIFFLOAD and the shipped agent, changes a page by hand, then loads
// b.bin (a moved block, inserted and changed bytes) the same way.  The saved
// range equals b.bin, the message log holds no failed check, the agent's
// counters show the chunks it ran, and RAM outside the file and the agent's
// ranges is as it was; on QEMU its monitor reads the same image.  The log
// holds no error; a word of the image that a program changes under a
// breakpoint after the load is still reported with its address.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr std::uint32_t kImage = 0x10100000;
constexpr std::uint32_t kSize = 0x30000 - 0x321;  // ends inside its last page

std::string CodeLike(std::size_t n, std::uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<std::uint32_t> vocabulary(4096);
  for (auto& w : vocabulary) w = g();
  std::string b(n, '\0');
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t w = vocabulary[g() % vocabulary.size()];
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) b[i + k] = static_cast<char>(w >> (8 * k));
  }
  return b;
}

class DiffloadProgram : public progtest::ProgramDirTest {
 protected:
  void Configure(const std::string& kez) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=" + kez + "\n");
  }
  // a.bin and b.bin: b is a with 100 bytes inserted at 0x8000, a block of
  // 0x1000 bytes moved from 0x10000 to 0x20000 and two changed bytes.
  std::string MakeImages() {
    const std::string a = CodeLike(kSize, 17);
    std::string b = a.substr(0, 0x8000);
    std::mt19937 g(18);
    for (int i = 0; i < 100; ++i) b += static_cast<char>(g());
    b += a.substr(0x8000, a.size() - 0x8000 - 100);
    const std::string block = b.substr(0x10000, 0x1000);
    b.erase(0x10000, 0x1000);
    b.insert(0x20000, block);
    b[0x2A000] = static_cast<char>(b[0x2A000] ^ 0xFF);
    b[0x100] = static_cast<char>(b[0x100] + 5);
    Write("a.bin", a);
    Write("b.bin", b);
    return b;
  }
  // The script waits at its end for the file "checked" when told to; the
  // lines after run behind the loads.
  void WriteScript(bool waitForCheck = false, const std::string& after = "") {
    const std::string load = " 0x10100000 /DIFFLOAD 0x10000000--0x1000FFFF ~~/demo/nios/diffload/diffagent.bin\n";
    Write("t.cmm",
          "AREA.OPEN A000 log.txt\n"
          "ON ERROR GOTO failed\n"
          "SYStem.Up\n"
          // RAM behind the file and beside the agent's ranges.
          "Data.Set 0x10100000++0x3FFFF %Long 0x77777777\n"
          "Data.Set 0x10010000++0xFFFF %Long 0x5A5A5A5A\n"
          "Data.LOAD.Binary a.bin" + load +
          // A page changed by hand between the loads.
          "Data.Set 0x10124100++0xF %Long 0x12345678\n"
          "Data.LOAD.Binary b.bin" + load +
          "Data.SAVE.Binary s.bin 0x10100000++0x2FCDE\n"
          "OPEN #1 result.txt /Create\n"
          "WRITE #1 Data.Long(D:0x1000FF00) \" \" Data.Long(D:0x1000FF04) \" \" Data.Long(D:0x1000FF08) \" \" "
          "Data.Long(D:0x1000FF0C) \" \" Data.Long(D:0x1000FF10)\n"
          "WRITE #1 Data.Long(D:0x1012FCE0) \" \" Data.Long(D:0x1013FFFC) \" \" Data.Long(D:0x10010000) \" \" "
          "Data.Long(D:0x1001FFFC)\n"
          "CLOSE #1\n" + after +
          std::string(waitForCheck ? "OPEN #1 done.txt /Create\nCLOSE #1\nWAIT OS.FILE(checked) 60.s\n" : "") +
          "QUIT 0\n"
          "failed:\n"
          "QUIT 4\n");
  }
  // The words of the result file.
  std::vector<std::string> Results() const {
    std::istringstream in(Read("result.txt"));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }
  void CheckRun(const progtest::RunResult& r, const std::string& b) {
    ASSERT_EQ(r.exitCode, 0) << r.output << Read("log.txt");
    EXPECT_EQ(Read("s.bin"), b);
    const std::string log = Read("log.txt");
    EXPECT_EQ(log.find("differential load: memory differs"), std::string::npos) << log;
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
    EXPECT_NE(log.find("b.bin' (Binary) loaded."), std::string::npos) << log;
    const std::vector<std::string> w = Results();
    ASSERT_EQ(w.size(), 9u) << Read("result.txt");
    EXPECT_EQ(w[0], "41474944");        // the agent's mark
    EXPECT_NE(w[3], "0");               // chunks it ran
    EXPECT_EQ(w[4], "0");               // none of them bad
    EXPECT_EQ(w[5], "77777777");        // behind the file, in its last page
    EXPECT_EQ(w[6], "77777777");        // behind its last page
    EXPECT_EQ(w[7], "5A5A5A5A");        // beside the agent's ranges
    EXPECT_EQ(w[8], "5A5A5A5A");
  }
};

TEST_F(DiffloadProgram, OnTheSimulatorTheSecondLoadGivesTheNewImage) {
  Configure("SIM");
  const std::string b = MakeImages();
  WriteScript();
  CheckRun(Run("t.cmm"), b);
}

TEST_F(DiffloadProgram, AWordChangedUnderABreakpointAfterTheLoadIsReportedWithItsAddress) {
  Configure("SIM");
  MakeImages();
  // A program beside the image stores over its word at 0x10100200 while a
  // breakpoint is planted there, then stops at the next breakpoint.
  WriteScript(false,
              "Data.Assemble P:0x10200000 stw r2,0(r3)\n"
              "Data.Assemble P:0x10200004 br 0x10200004\n"
              "Break.Set 0x10100200\n"
              "Break.Set 0x10200004\n"
              "Register.Set R3 0x10100200\n"
              "Register.Set R2 0x12345678\n"
              "Register.Set PC 0x10200000\n"
              "Go\n"
              "WAIT !STATE.RUN() 10.s\n"
              "PRINT \"word \" Data.Long(D:0x10100200)\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("log.txt");
  const std::string log = Read("log.txt");
  // The loads leave nothing to report; the changed word is.
  const std::string line = "breakpoint verify error at  SP:10100200\n";
  const std::size_t changed = log.find(line);
  ASSERT_NE(changed, std::string::npos) << log;
  EXPECT_EQ(log.substr(0, changed).find("error"), std::string::npos) << log;
  EXPECT_EQ(log.find("error", changed + line.size()), std::string::npos) << log;
  EXPECT_NE(log.find("word 12345678"), std::string::npos) << log;
}

TEST_F(DiffloadProgram, MoreThan1024SeparatePageRunsAreTooComplex) {
  // S3 records of four bytes every 32 KB: 1025 runs of one page each.
  std::string records;
  for (std::uint32_t k = 0; k < 1025; ++k) {
    const std::uint32_t address = 0x10000000 + k * 0x8000;
    const std::uint8_t body[] = {9,
                                 static_cast<std::uint8_t>(address >> 24),
                                 static_cast<std::uint8_t>(address >> 16),
                                 static_cast<std::uint8_t>(address >> 8),
                                 static_cast<std::uint8_t>(address),
                                 static_cast<std::uint8_t>(k),
                                 1,
                                 2,
                                 3};
    unsigned sum = 0;
    char hex[4];
    records += "S3";
    for (std::uint8_t b : body) {
      sum += b;
      std::snprintf(hex, sizeof hex, "%02X", b);
      records += hex;
    }
    std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFFu);
    records += hex;
    records += "\n";
  }
  Write("gaps.s3", records);
  Configure("SIM");
  const std::string load = "Data.LOAD.S3record gaps.s3 /DIFFLOAD 0x13000000--0x1300FFFF ~~/demo/nios/diffload/diffagent.bin\n";
  Write("t.cmm", "AREA.OPEN A000 log.txt\nON ERROR GOTO failed\nSYStem.Up\n" + load + load +
                     "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_NE(Read("log.txt").find("differential load too complex"), std::string::npos) << Read("log.txt");
}

TEST_F(DiffloadProgram, OnQemuTheSecondLoadGivesTheNewImage) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const std::string kernel = qemugdb::WriteImage(dir_ + "/k.bin", {0x003FFF06u});  // br .
  const int port = peers::FreePort();
  const std::string monitor = dir_ + "/mon.sock";
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kernel, "-S", "-display",
                       "none", "-serial", "none", "-monitor", "unix:" + monitor + ",server,nowait", "-gdb",
                       "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure("GDB tcp:127.0.0.1:" + std::to_string(port));
  const std::string b = MakeImages();
  WriteScript(true);
  // QEMU's memory is read while the program waits at the end of the script
  // (QEMU ends with the debugger).
  progtest::RunResult r;
  std::thread program([&] { r = Run("t.cmm"); });
  const bool done = peers::WaitForFile(dir_ + "/done.txt", 60000);
  std::string seen;
  if (done) {
    peers::Monitor m(monitor);
    EXPECT_TRUE(m.ok());
    for (std::uint32_t at = 0; m.ok() && at < kSize; at += 0x1000) {
      const std::uint32_t n = std::min<std::uint32_t>(0x1000, (kSize - at + 3) & ~3u);
      // A reply cut short by a slow monitor is asked for again.
      std::vector<std::uint32_t> words;
      for (int attempt = 0; attempt < 5 && words.size() != n / 4; ++attempt)
        words = m.Words(kImage + at, static_cast<int>(n / 4));
      for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k) seen += static_cast<char>(w >> (8 * k));
    }
  }
  Write("checked", "");
  program.join();
  ASSERT_TRUE(done) << r.output;
  CheckRun(r, b);
  ASSERT_GE(seen.size(), kSize);
  seen.resize(kSize);
  std::size_t first = 0;
  while (first < kSize && seen[first] == b[first]) ++first;
  EXPECT_EQ(first, kSize) << "QEMU's memory differs from b.bin";
}

}  // namespace
