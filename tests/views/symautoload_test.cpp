// Autoloading in the simulator: a hand-made entry whose command writes a
// marker file runs once on TOUCH (again after CLEAR), library events and a
// fake RTOS process list make dynamic entries with "do autoload" command
// texts, and names that could change the command line are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/message.h"
#include "symbols/symaddinfo.h"
#include "symbols/symautoload.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"

namespace {

std::vector<AutoLoadProcess> g_processes;
bool g_changed = true;
bool FakeList(std::vector<AutoLoadProcess>& out, bool* changed) {
  out = g_processes;
  *changed = g_changed;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Commands() {
  std::vector<std::string> out;
  for (const AutoLoadEntry* e : SYM_AutoLoadIndex()) out.push_back(e->loadCommand ? *e->loadCommand : "");
  return out;
}

class SymAutoLoadTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    g_processes.clear();
    g_changed = true;
    SYM_SetProcessListReader(&FakeList);
  }
  void TearDown() override {
    SYM_SetProcessListReader(nullptr);
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(SymAutoLoadTest, TouchRunsTheCommandOnceUntilClear) {
  const std::string marker = Path("marker.bin");
  ASSERT_EQ(Run("sYmbol.AutoLOAD.Create 0x10001000--0x10001fff \"prog\" \"Data.SAVE.Binary " + marker +
                " 0x10000000++0x3\""),
            "")
      << Message();
  ASSERT_EQ(SYM_AutoLoadIndex().size(), 1u);
  EXPECT_FALSE(Exists(marker));
  ASSERT_EQ(Run("sYmbol.AutoLOAD.TOUCH"), "") << Message();
  EXPECT_TRUE(Exists(marker));
  ::unlink(marker.c_str());
  ASSERT_EQ(Run("sYmbol.AutoLOAD.TOUCH 0x10001800"), "");
  EXPECT_FALSE(Exists(marker));  // loaded already
  ASSERT_EQ(Run("sYmbol.AL.CLEAR"), "");
  ASSERT_EQ(Run("sYmbol.AL.TOUCH 0x10002000"), "");  // no entry holds it
  EXPECT_FALSE(Exists(marker));
  ASSERT_EQ(Run("sYmbol.AL.TOUCH 0x10001800"), "");
  EXPECT_TRUE(Exists(marker));
  // SET marks it loaded without running; Create without a name removes it.
  ::unlink(marker.c_str());
  ASSERT_EQ(Run("sYmbol.AL.CLEAR \"pr*\""), "");
  ASSERT_EQ(Run("sYmbol.AL.SET"), "");
  ASSERT_EQ(Run("sYmbol.AL.TOUCH"), "");
  EXPECT_FALSE(Exists(marker));
  ASSERT_EQ(Run("sYmbol.AutoLOAD.Create 0x10001100"), "");
  EXPECT_TRUE(SYM_AutoLoadIndex().empty());
}

TEST_F(SymAutoLoadTest, LibraryEventsMakeDynamicEntriesAfterCheckLinux) {
  SYM_AutoLoadDefine(2, 5, 0x40001000, 7, "/lib/libm.so.6");
  EXPECT_TRUE(SYM_AutoLoadIndex().empty());  // no prefix yet
  ASSERT_EQ(Run("sYmbol.AutoLOAD.CHECKLINUX"), "");
  SYM_AutoLoadDefine(2, 5, 0x40001000, 7, "C:\\libs\\libm.so:1");
  SYM_AutoLoadDefine(2, 5, 0x40001000, 7, "C:\\libs\\libm.so:1");  // the same event again
  ASSERT_EQ(SYM_AutoLoadIndex().size(), 1u);
  const AutoLoadEntry& e = *SYM_AutoLoadIndex()[0];
  EXPECT_EQ(*e.programName, "libm.so");
  EXPECT_EQ(*e.loadCommand, "do autoload \"libm.so\" 0x2 0x40001000 0x7 0x5");
  EXPECT_EQ(e.access, 0x3F100005u);
  // Names that would change the line are refused with a warning.
  for (const char* bad : {"/lib/a\"b.so", "/lib/a;b.so", "/lib/a&b.so", "/lib/a\nb.so"}) {
    WIN_ClearMessageLine();
    SYM_AutoLoadDefine(2, 5, 0x50000000, 0, bad);
    EXPECT_EQ(SYM_AutoLoadIndex().size(), 1u) << bad;
  }
  // A hand-made entry at the address stays.
  ASSERT_EQ(Run("sYmbol.AutoLOAD.RESet"), "");
  ASSERT_EQ(Run("sYmbol.AutoLOAD.Create 0x40001000 \"mine\" \"PRINT 1\""), "");
  SYM_AutoLoadDefine(2, 0, 0x40001000, 0, "/lib/libm.so.6");
  ASSERT_EQ(SYM_AutoLoadIndex().size(), 1u);
  EXPECT_EQ(*SYM_AutoLoadIndex()[0]->programName, "mine");
}

TEST_F(SymAutoLoadTest, ProcessListCheckAddsAndRemovesEntries) {
  g_processes = {{0x12, 0x8000, 0x1000, 1, 0, "init[1]"}, {0x13, 0x20000, 0x100, 1, 0, "sh"}};
  ASSERT_EQ(Run("sYmbol.AutoLOAD.CHECK"), "");
  EXPECT_TRUE(SYM_AutoLoadIndex().empty());  // no prefix yet
  ASSERT_EQ(Run("sYmbol.AutoLOAD.CHECKLINUX \"do al \""), "");
  ASSERT_EQ(Run("sYmbol.AutoLOAD.CHECK"), "");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"do al \"init\" 0x1 0x8000 0x0 0x12", "do al \"sh\" 0x1 0x20000 0x0 0x13"}));
  // A name with a quote, and one over 256 characters, add nothing; the
  // process no longer listed loses its entry.
  g_processes = {{0x12, 0x8000, 0x1000, 1, 0, "init[1]"},
                 {0x14, 0x30000, 0x100, 1, 0, "evil\" ; OS.Command rm"},
                 {0x15, 0x40000, 0x100, 1, 0, std::string(257, 'x')}};
  ASSERT_EQ(Run("sYmbol.AutoLOAD.CHECK"), "");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"do al \"init\" 0x1 0x8000 0x0 0x12"}));
  // With the automatic check on, each stop checks a changed list.
  ASSERT_EQ(Run("sYmbol.AutoLOAD.CHECK ON"), "");
  g_processes.push_back({0x16, 0x50000, 0x100, 1, 0, "top"});
  SYM_AfterTargetStop();
  EXPECT_EQ(SYM_AutoLoadIndex().size(), 2u);
  ASSERT_EQ(Run("sYmbol.AutoLOAD.CHECK OFF"), "");
  g_processes.pop_back();
  SYM_AfterTargetStop();
  EXPECT_EQ(SYM_AutoLoadIndex().size(), 2u);
  // Unforced, an unchanged list is not read again.
  g_processes.clear();
  g_changed = false;
  SYM_AutoLoadCheck(false);
  EXPECT_EQ(SYM_AutoLoadIndex().size(), 2u);
}

TEST_F(SymAutoLoadTest, BadArgumentsAddNothing) {
  for (const char* line : {"sYmbol.AutoLOAD.Create", "sYmbol.AutoLOAD.Create 0x100 \"name\"",
                           "sYmbol.AutoLOAD.CHECK maybe"}) {
    EXPECT_NE(Run(line), "") << line;
    EXPECT_TRUE(SYM_AutoLoadIndex().empty()) << line;
  }
  ASSERT_EQ(Run("sYmbol.AutoLOAD.List"), "") << Message();
}

}  // namespace
