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

struct ExpandCase {
  const char* name;
  const char* base;
  const char* expected;
};

class ExpandPaths : public PathTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandPaths, AsTheHostSyntaxSays) {
  EXPECT_EQ(Expand(GetParam().name, GetParam().base), GetParam().expected)
      << GetParam().name << " against " << GetParam().base;
}

INSTANTIATE_TEST_SUITE_P(
    Hierarchical, ExpandPaths,
    ::testing::Values(ExpandCase{"x", "/home/u", "/home/u/x"}, ExpandCase{"x", "/home/u/", "/home/u/x"},
                      ExpandCase{"x", "", "/x"}, ExpandCase{"", "/a/b", "/a/b"},
                      ExpandCase{"../x", "/home/u", "/home/x"}, ExpandCase{".../x", "/a/b/c", "/a/x"},
                      ExpandCase{"../", "/a/b", "/a/"}, ExpandCase{"../", "/a", "/"},
                      ExpandCase{"./", "/a/b", "/a/b/"}, ExpandCase{"../../y", "/a/b/c", "/a/y"},
                      ExpandCase{"../x", "/", "FAIL@1"}, ExpandCase{"../x", "/a//", "FAIL@1"},
                      ExpandCase{"a//b", "/base", "FAIL@2"}, ExpandCase{"a/../b", "/c", "/c/a/../b"},
                      ExpandCase{"..", "/c", "/c/.."}, ExpandCase{".profile", "/c", "/c/.profile"},
                      ExpandCase{"/abs/x", "/c", "/abs/x"}, ExpandCase{"//net/x", "/c", "//net/x"},
                      ExpandCase{"~x", "/c", "~x"}));

TEST_F(PathTest, ComponentAndPathLimits) {
  std::string name(128, 'n');
  EXPECT_EQ(Expand(name, "/b"), "/b/" + name);
  EXPECT_EQ(Expand(name + "n", "/b"), "FAIL@128");
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "abcdefghi/";
  EXPECT_EQ(Expand(deep, "/b").rfind("FAIL@", 0), 0u);
}

TEST_F(PathTest, ConfigurationScriptFollowsTheComma) {
  SlotRecorder::Answer(kSlotFile, 59, {0, 0, 'a', '.', 'k', 'v', 'n', ',', 'x', '.', 'c', 'm', 'm', 0});
  FILE_Init();
  EXPECT_EQ(FILE_ConfigFile(), FILE_CurrentDir() + "/a.kvn");
  EXPECT_EQ(FILE_ConfigScript(), "x.cmm");
}

TEST_F(PathTest, EmptyRepliesGiveTheDefaults) {
  SlotRecorder::Answer(kSlotFile, 49, {});
  SlotRecorder::Answer(kSlotFile, 50, {32, 0});  // a failed request
  SlotRecorder::Answer(kSlotFile, 57, {});
  FILE_Init();
  EXPECT_EQ(FILE_SystemDir(), FILE_CurrentDir());
  EXPECT_EQ(FILE_TempDir(), FILE_CurrentDir());
  EXPECT_EQ(FILE_InstanceId(), "kvn");
}

}  // namespace
