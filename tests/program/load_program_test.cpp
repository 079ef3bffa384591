// The real program on the built-in simulator, headless: a start-up script
// loads each output of the cross tools' objcopy (Intel HEX and S-records
// chosen automatically, TekHex and Binary named), saves the image back as
// Binary after each load and writes the program counter after the S-record
// load; the message log goes to a file.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

class LoadProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    for (const char* f : {"s.bin", "s.ihex", "s.srec", "s.tekhex", "s.symsrec"}) Write(f, FixtureBytes(f));
  }
};

TEST_F(LoadProgram, EveryObjcopyOutputLoadsAndSavesTheSameImage) {
  const std::string end = Trimmed(FixtureBytes("end.txt"));
  const std::string range = "0x10000000--" + end;
  const std::string zero = "Data.Set 0x10000000--0x1001FFFF %Long 0\n";
  const std::string save = "Data.SAVE.Binary ";
  Write("t.cmm", "SYStem.Up\n"
                 "AREA.OPEN A000 log.txt\n" +
                     zero + "Data.LOAD s.ihex\n" + save + "out1.bin " + range + "\n" + zero +
                     "Data.LOAD s.srec\n" + save + "out2.bin " + range + "\n" +
                     "OPEN #1 pc.txt /Create\n"
                     "WRITE #1 Register(PC)\n"
                     "CLOSE #1\n" +
                     zero + "Data.LOAD.TekHex s.tekhex\n" + save + "out3.bin " + range + "\n" + zero +
                     "Data.LOAD.Binary s.bin 0x10000000\n" + save + "out4.bin " + range + "\n" +
                     "AREA.CLOSE A000\n"
                     "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string image = FixtureBytes("s.bin");
  ASSERT_FALSE(image.empty());
  for (const char* out : {"out1.bin", "out2.bin", "out3.bin", "out4.bin"}) {
    ASSERT_TRUE(Exists(out)) << out << "\n" << Read("log.txt");
    EXPECT_TRUE(Read(out) == image) << out;
  }
  const std::uint64_t pc = std::strtoull(Trimmed(Read("pc.txt")).c_str(), nullptr, 16);
  EXPECT_EQ(pc, std::strtoull(Trimmed(FixtureBytes("entry.txt")).c_str(), nullptr, 16)) << Read("pc.txt");
  const std::string log = Read("log.txt");
  EXPECT_NE(log.find("loading IntelHex"), std::string::npos) << log;
  EXPECT_NE(log.find("loading S3Record"), std::string::npos) << log;
  for (const char* done : {"s.ihex' (IntelHex) loaded.", "s.srec' (S3Record) loaded.", "s.tekhex' (TekHex) loaded",
                           "s.bin' (Binary) loaded.", "out4.bin' (Binary) saved."})
    EXPECT_NE(log.find(done), std::string::npos) << done << "\n" << log;
}

// The symbol S-records of objcopy load with their labels and without a
// warning: the final message of the load is the plain one.
TEST_F(LoadProgram, SymbolSrecordsLoadWithoutWarnings) {
  Write("t.cmm", "SYStem.Up\n"
                 "AREA.OPEN A000 log.txt\n"
                 "Data.LOAD.S3Record s.symsrec\n"
                 "Data.ListAsm 0x10000000\n"
                 "AREA.CLOSE A000\n"
                 "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = Read("log.txt");
  const std::size_t done = log.find("s.symsrec' (S3Record) loaded");
  ASSERT_NE(done, std::string::npos) << log;
  const std::string line = log.substr(done, log.find('\n', done) - done);
  EXPECT_EQ(line.find(" with warnings"), std::string::npos) << line;
}

// Data.SAVE.Binary over an existing file on a full 128 KiB tmpfs (where one
// may be mounted) fails with the disk-full text and leaves the old file
// byte for byte and no other file; with room again the same save replaces
// it.
TEST_F(LoadProgram, ASaveToAFullDiskKeepsTheOldFile) {
  const std::string full = dir_ + "/full";
  std::filesystem::create_directory(full);
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  std::string old(8192, '\0');
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 13 + 5);
  Write("full/old.bin", old);
  {
    std::ofstream filler(full + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  const auto namesInFull = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(full)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = namesInFull();
  Write("t.cmm", "SYStem.Up\n"
                 "Data.Set 0x10000000--0x1001FFFF %Long 0x5A5AA5A5\n"
                 "AREA.OPEN A000 log.txt\n"
                 "ON ERROR GOTO failed\n"
                 "Data.SAVE.Binary full/old.bin 0x10000000--0x1000FFFF\n"
                 "AREA.CLOSE A000\n"
                 "QUIT 1\n"
                 "failed:\n"
                 "AREA.CLOSE A000\n"
                 "QUIT 4\n");
  progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_TRUE(Read("full/old.bin") == old);
  EXPECT_EQ(namesInFull(), before);
  EXPECT_NE((r.output + Read("log.txt")).find("disk full: " + full + "/old.bin cannot be written"), std::string::npos)
      << r.output << Read("log.txt");
  EXPECT_EQ((r.output + Read("log.txt")).find("physical error"), std::string::npos) << r.output << Read("log.txt");

  std::filesystem::remove(full + "/filler");
  r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string saved = Read("full/old.bin");
  ASSERT_EQ(saved.size(), 0x10000u);
  EXPECT_EQ(saved.substr(0, 4), std::string("\xA5\xA5\x5A\x5A", 4));
  EXPECT_EQ(namesInFull(), (std::vector<std::string>{"old.bin"}));
}

}  // namespace
