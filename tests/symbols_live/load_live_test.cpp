// The object formats against real producers and checkers: srecord's
// srec_cat, srec_cmp and srec_info, the host's objcopy, gzip, and the NIOS II
// cross tools' objcopy on the fixture program.  A test whose tool is missing
// is skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/load_fixture.h"

namespace {

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in dir; its exit code (-1 when it did not end normally).
int Shell(const std::string& dir, const std::string& command) {
  const int r = std::system(("cd '" + dir + "' && timeout 60 " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LoadLive : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    image_ = FixtureBytes("s.bin");
    ASSERT_FALSE(image_.empty());
    Write("s.bin", image_);
    // The 64 KiB range of the saves: the image and zeros after it.
    std::string padded = image_;
    padded.resize(0x10000, '\0');
    Write("s64.bin", padded);
    ASSERT_EQ(Cmd("Data.LOAD.Binary @s.bin 0x10000000"), "") << Message();
  }
  // Loads the file with the command (its "@" the directory), then checks
  // that memory holds the image.
  void ExpectLoadsImage(const std::string& command) {
    ASSERT_EQ(Run("Data.Set 0x10000000--0x1001FFFF %Long 0"), "");
    ASSERT_EQ(Cmd(command), "") << command << ": " << Message();
    const std::vector<std::uint8_t> m = Memory(0x10000000, static_cast<std::uint32_t>(image_.size()));
    EXPECT_TRUE(std::string(m.begin(), m.end()) == image_) << command;
  }
  std::string image_;
};

// Intel HEX and S3 saves of 64 KiB compare equal with the binary image, and
// load back to the same memory.
TEST_F(LoadLive, SavesAgreeWithSrecCmp) {
  if (!Have("srec_cmp") || !Have("srec_info")) GTEST_SKIP() << "srecord is not installed";
  ASSERT_EQ(Cmd("Data.SAVE.IntelHex @o.hex 0x10000000--0x1000FFFF"), "") << Message();
  ASSERT_EQ(Cmd("Data.SAVE.S3Record @o.s3 0x10000000--0x1000FFFF"), "") << Message();
  const std::string dir = Path("");
  EXPECT_EQ(Shell(dir, "srec_info o.hex -intel"), 0);
  EXPECT_EQ(Shell(dir, "srec_info o.s3 -motorola"), 0);
  EXPECT_EQ(Shell(dir, "srec_cmp o.hex -intel s64.bin -binary -offset 0x10000000"), 0);
  EXPECT_EQ(Shell(dir, "srec_cmp o.s3 -motorola s64.bin -binary -offset 0x10000000"), 0);
  ExpectLoadsImage("Data.LOAD @o.hex");
  ExpectLoadsImage("Data.LOAD @o.s3");
  // S1 and S2 saves of a range moved into their address width.
  ASSERT_EQ(Cmd("Data.SAVE.S1Record @o.s1 0x10000000--0x1000FFFF /OFFSET 0xF0000000"), "") << Message();
  ASSERT_EQ(Cmd("Data.SAVE.S2Record @o.s2 0x10000000--0x1000FFFF /OFFSET 0xF0100000 /RECORDLEN 200."), "")
      << Message();
  EXPECT_EQ(Shell(dir, "srec_cmp o.s1 -motorola s64.bin -binary"), 0);
  EXPECT_EQ(Shell(dir, "srec_cmp o.s2 -motorola s64.bin -binary -offset 0x100000"), 0);
}

TEST_F(LoadLive, HostObjcopyReadsTheIntelHexSave) {
  if (!Have("objcopy")) GTEST_SKIP() << "objcopy is not installed";
  ASSERT_EQ(Cmd("Data.SAVE.IntelHex @o.hex 0x10000000--0x1000FFFF"), "") << Message();
  ASSERT_EQ(Shell(Path(""), "objcopy -I ihex -O binary o.hex o.bin"), 0);
  EXPECT_TRUE(Read("o.bin") == Read("s64.bin"));
  // And its Intel HEX and S-records of the image load.
  ASSERT_EQ(Shell(Path(""), "objcopy -I binary -O ihex --change-addresses 0x10000000 s.bin h.hex"), 0);
  ASSERT_EQ(Shell(Path(""), "objcopy -I binary -O srec --change-addresses 0x10000000 s.bin h.srec"), 0);
  ExpectLoadsImage("Data.LOAD @h.hex");
  ExpectLoadsImage("Data.LOAD @h.srec");
}

// srec_cat writes every format of the image; each loads.
TEST_F(LoadLive, SrecCatOutputsLoad) {
  if (!Have("srec_cat")) GTEST_SKIP() << "srecord is not installed";
  const std::string dir = Path("");
  ASSERT_EQ(Shell(dir, "srec_cat s.bin -binary -offset 0x10000000 -o c.hex -intel"), 0);
  ASSERT_EQ(Shell(dir, "srec_cat s.bin -binary -offset 0x10000000 -o c.s3 -motorola -address-length=4"), 0);
  ASSERT_EQ(Shell(dir, "srec_cat s.bin -binary -offset 0x8000 -o c.s2 -motorola -address-length=3"), 0);
  ASSERT_EQ(Shell(dir, "srec_cat s.bin -binary -offset 0x1000 -o c.s1 -motorola -address-length=2"), 0);
  ASSERT_EQ(Shell(dir, "srec_cat s.bin -binary -offset 0x10000000 -o c.tek -tektronix_extended"), 0);
  ExpectLoadsImage("Data.LOAD @c.hex");
  ExpectLoadsImage("Data.LOAD @c.s3");
  ExpectLoadsImage("Data.LOAD.S2Record @c.s2 /OFFSET 0x0FFF8000");
  ExpectLoadsImage("Data.LOAD.S1Record @c.s1 /OFFSET 0x0FFFF000");
  ExpectLoadsImage("Data.LOAD.TekHex @c.tek");
}

TEST_F(LoadLive, ZipSavesAreGzipStreams) {
  if (!Have("gzip")) GTEST_SKIP() << "gzip is not installed";
  ASSERT_EQ(Cmd("Data.SAVE.Binary @z.gz 0x10000000--0x1000FFFF /ZIP"), "") << Message();
  ASSERT_EQ(Shell(Path(""), "sh -c 'gzip -dc z.gz > z.bin'"), 0);
  EXPECT_TRUE(Read("z.bin") == Read("s64.bin"));
  ASSERT_EQ(Shell(Path(""), "sh -c 'gzip -9c s.bin > g.gz'"), 0);
  ExpectLoadsImage("Data.LOAD.Binary @g.gz 0x10000000 /UNZIP");
}

// The committed objcopy outputs are those of the cross tools on the
// committed program.
TEST_F(LoadLive, FixturesAreTheCrossToolsOutputs) {
  if (!Have("nios2-elf-objcopy")) GTEST_SKIP() << "the NIOS II cross tools are not on the path";
  const std::string dir = Path("");
  for (const char* f : {"binary:s.bin", "ihex:s.ihex", "srec:s.srec", "symbolsrec:s.symsrec", "tekhex:s.tekhex"}) {
    const std::string spec = f;
    const std::string format = spec.substr(0, spec.find(':'));
    const std::string name = spec.substr(spec.find(':') + 1);
    // Written under the same name: "symbolsrec" output quotes it.
    ASSERT_EQ(Shell(dir, "sh -c \"mkdir -p new && cd new && nios2-elf-objcopy -R .comment -O " + format + " '" +
                             Fixture("prog.elf") + "' " + name + "\""),
              0);
    EXPECT_TRUE(Read("new/" + name) == FixtureBytes(name)) << name;
  }
}

}  // namespace
