#include <string>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "tests/support/core_fixture.h"

namespace {

class PathTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
  }
  // The expanded path, or "FAIL@n" with the offset of the failing character.
  static std::string Expand(const std::string& name, const std::string& base) {
    char out[kPathBuffer];
    const char* bad = FILE_ExpandPath(out, name.c_str(), base.c_str());
    if (bad) return "FAIL@" + std::to_string(bad - name.c_str());
    return out;
  }
};

TEST_F(PathTest, PrefixesSelectTheDirectories) {
  EXPECT_EQ(Expand("~~/kvn.men", "/c"), systemDir_ + "/kvn.men");
  EXPECT_EQ(Expand("~~~/t.tmp", "/c"), tempDir_ + "/t.tmp");
  EXPECT_EQ(Expand("~/.kvnrc", "/c"), FILE_HomeDir() + "/.kvnrc");
  // Without a running script the current directory stands in.
  EXPECT_EQ(Expand("~~~~/s.cmm", "/c"), FILE_CurrentDir() + "/s.cmm");
}

TEST_F(PathTest, HostSettingsComeFromTheFileSystemDriver) {
  EXPECT_EQ(FILE_SystemDir(), systemDir_);
  EXPECT_EQ(FILE_TempDir(), tempDir_);
  EXPECT_EQ(FILE_InstanceId(), "kvn");
  EXPECT_EQ(FILE_Separator(), '/');
  EXPECT_FALSE(FILE_CurrentDir().empty());
}

TEST_F(PathTest, StatTellsFilesFromDirectories) {
  WriteFile(systemDir_ + "/f.txt", "x");
  EXPECT_EQ(FILE_Stat((systemDir_ + "/f.txt").c_str(), 0), 0);
  EXPECT_EQ(FILE_Stat(systemDir_.c_str(), 0), 1);
  EXPECT_EQ(FILE_Stat((systemDir_ + "/missing").c_str(), 0), -1);
  EXPECT_EQ(FILE_LastErrorCode(), 32u);
  EXPECT_EQ(WIN_MessageKind(), kMsgNone);  // the mask holds no error bit
}

TEST_F(PathTest, StatRaisesErrorsInItsMask) {
  EXPECT_THROW(FILE_Stat((systemDir_ + "/missing").c_str(), 0xFFFF), TrapJump);
  EXPECT_EQ(WIN_MessageHelpKey(), "#FILE_ERRNFD");
  EXPECT_THROW(FILE_Stat("a//b", 16), TrapJump);
  EXPECT_EQ(WIN_MessageHelpKey(), "##FILE_ERRSYNTAX");
}

}  // namespace
