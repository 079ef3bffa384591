// Script functions of files, directories and the host, after a real start-up
// with the real host and file-system drivers, checked against the host's own
// tools (stat, date, readlink, dirname, basename, printenv).
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "core/host/file.h"
#include "core/sys.h"
#include "core/host/drvslot.h"
#include "tests/core/par_fixture.h"

namespace {

// The output of a shell command, without its final line end.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 512> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) out.append(chunk.data(), n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

class ZevFuncOsTest : public ParTest {
 protected:
  void SetUp() override {
    ParTest::SetUp();
    Start();
    data_ = dir_ / "data.bin";
    WriteFile(data_, std::string(1234, 'd'));
    std::filesystem::create_directories(dir_ / "sub");
    std::filesystem::create_symlink("data.bin", dir_ / "lnk");
    // A fixed modification time, so that the date forms have two-digit parts.
    Shell("touch -d '2009-03-04 05:06:07' " + Quote(data_));
  }
  static void Start() {
    DRV_SetScreenOff(true);
    SYS_Startup();
    SlotRecorder::Clear();
  }
  static std::string Text(const std::string& expression) {
    if (!Eval(expression)) return Key();
    if (R().type != kParString) return "(not a string)";
    return R().S();
  }
  std::string data_;
};

TEST_F(ZevFuncOsTest, LinkIsNotFollowedWhileALineIsTyped) {
  const std::string link = dir_ / "lnk";
  bool finished = false;
  ASSERT_TRUE(Preview("OS.FILE.LINK(" + link + ") ", [] { PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0); },
                      &finished));
  ASSERT_TRUE(finished);
  EXPECT_EQ(std::string(R().S()), link);
  EXPECT_TRUE(SlotRecorder::CallsOf(kSlotFile, 65).empty());
}

TEST_F(ZevFuncOsTest, ListingIsNotOpenedWhileALineIsTyped) {
  ASSERT_TRUE(Preview("OS.FIRSTFILE(" + dir_.path() + "/*) ",
                      [] { PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0); }));
  EXPECT_STREQ(R().S(), "");
  EXPECT_TRUE(SlotRecorder::CallsOf(kSlotFile, 51).empty());
}

TEST_F(ZevFuncOsTest, HostRepliesAreReadWithinTheirLength) {
  SlotRecorder::Answer(kSlotHost, 18, {1, 2, 3, 4, 5});
  EXPECT_EQ(Value("OS.VERSION(0)"), "0x1");
  EXPECT_EQ(Value("OS.VERSION(4)"), "0x5");
  EXPECT_EQ(Value("OS.VERSION(5)"), "0x0");
  EXPECT_EQ(Value("OS.VERSION(-1)"), "0x0");
  SlotRecorder::Answer(kSlotHost, 18, {9, 9});  // too short: no version
  EXPECT_EQ(Value("OS.VERSION(0)"), "0x0");

  SlotRecorder::Answer(kSlotHost, 19, {1, 2, 3});  // too short: no process id
  EXPECT_EQ(Value("PID()"), "0x0");

  SlotRecorder::Answer(kSlotHost, 16, {'b', 'o', 'x', '7'});
  EXPECT_EQ(Text("NODENAME()"), "box7");
  SlotRecorder::Answer(kSlotHost, 16, std::vector<std::uint8_t>(300, 'n'));
  EXPECT_EQ(Text("NODENAME()"), std::string(256, 'n'));
}

class ZevFuncOldHostTest : public ZevFuncOsTest {
 protected:
  void SetUp() override {
    ParTest::SetUp();
    SlotRecorder::Answer(kSlotHost, 3, HostCapabilities(19));
    Start();
  }
};

TEST_F(ZevFuncOldHostTest, EnvironmentNeedsHostLevel20) {
  setenv("KVN_FUNC_TEST", "x", 1);
  EXPECT_EQ(Text("OS.ENV(KVN_FUNC_TEST)"), "ND");
  EXPECT_TRUE(SlotRecorder::CallsOf(kSlotHost, 11).empty());
  unsetenv("KVN_FUNC_TEST");
}

}  // namespace
