// The source search path: rewriting by the load options, translations, the
// two search passes over load and user directories of every kind, cached
// trees, the short-name retry and the limits of the lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "tests/support/load_fixture.h"

namespace {

class SourcePathTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SPATH_ResetPath();
    LOAD_ResetLoadOptions();
  }
  void TearDown() override {
    SPATH_ResetPath();
    LOAD_ResetLoadOptions();
    LoadTest::TearDown();
  }
  void Make(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    Write(name, text);
  }
  // The path of the file found for name, "" when none opens.
  static std::string Found(const std::string& name, const char* base = nullptr) {
    BufferedFile* f = SPATH_FindSourceFile(name.c_str(), base, kFileRead);
    if (!f) return "";
    std::string path = FILE_GetName(f);
    FILE_Close(f);
    return path;
  }
  template <class F>
  static std::string Trapped(F f) {
    WIN_ClearMessageLine();
    try {
      f();
    } catch (const TrapJump&) {
      return std::string(WIN_MessageHelpKey());
    }
    return "";
  }
};

std::string Translate(const std::string& path) {
  char out[kPathBuffer];
  SPATH_TranslatePath(out, path.c_str());
  return out;
}

struct RewriteCase {
  std::function<void(LoadSettings&)> options;
  const char* path;
  const char* result;
};

TEST_F(SourcePathTest, LoadOptionsRewriteThePath) {
  const std::vector<RewriteCase> cases = {
      {[](LoadSettings&) {}, "/home/user/src/a.c", "/home/user/src/a.c"},
      // No drive letters on this host: the rest after the letter.
      {[](LoadSettings& s) { s.cygdrive = true; }, "/cygdrive/d/work/x.c", "work/x.c"},
      {[](LoadSettings& s) { s.cygdrive = true; }, "\\cygdrive\\c\\src\\a.c", "src\\a.c"},
      {[](LoadSettings&) {}, "/cygdrive/d/work/x.c", "/cygdrive/d/work/x.c"},
      {[](LoadSettings& s) { s.lowerPath = true; }, "/Src\\Sub/A.C", "/src/sub/a.c"},
      {[](LoadSettings& s) { s.stripPartCount = 2; }, "/home/user/src/a.c", "user/src/a.c"},
      {[](LoadSettings& s) { s.stripPartCount = 2; }, "//home//user/src/a.c", "user/src/a.c"},
      {[](LoadSettings& s) { s.stripPartCount = 9; }, "/home/user/a.c", "/home/user/a.c"},
      {[](LoadSettings& s) { s.stripPartText = "src"; }, "/home/user/src/lib/a.c", "lib/a.c"},
      {[](LoadSettings& s) { s.stripPartText = "zzz"; }, "/home/user/a.c", "/home/user/a.c"},
      {[](LoadSettings& s) { s.stripPath = true; }, "/home/user/src/a.c;3", "a.c"},
      // A path that no directory can take is cut to its file name.
      {[](LoadSettings&) {}, "../../../../../../../../../../../../../../../../../../../../../../../../../x/a.c", "a.c"},
      {[](LoadSettings& s) {
         s.cygdrive = true;
         s.lowerPath = true;
         s.stripPartCount = 1;
       },
       "/cygdrive/e/Work/Sub/X.C", "sub/x.c"},
  };
  for (const RewriteCase& c : cases) {
    LOAD_ResetLoadOptions();
    c.options(LOAD_Settings());
    EXPECT_EQ(Translate(c.path), c.result) << c.path;
  }
}

TEST_F(SourcePathTest, BaseNamesAndShortNames) {
  const std::vector<std::pair<const char*, const char*>> names = {
      {"/a/b/c.c", "c.c"}, {"d:x.c", "x.c"},       {"[dir]f.c;3", "f.c"}, {"<built-in>", "<built-in>"},
      {"a>b.c", "b.c"},    {"dir\\win.c", "win.c"}, {"plain", "plain"},    {"", ""}};
  for (const auto& [path, base] : names) {
    char out[kPathBuffer];
    SPATH_BaseName(out, path);
    EXPECT_STREQ(out, base) << path;
  }
  const std::vector<std::tuple<const char*, const char*, int>> shortened = {
      {"verylongname.c", "verylong.c", 1},
      {"/src/abcdefghij", "/src/abcdefgh", 1},
      {"dir.x/longfilename.cpp", "dir.x/longfile.cpp", 1},
      {"/a/b/short.c", "/a/b/short.c", 0},
      {"eightchr.c", "eightchr.c", 0}};
  for (const auto& [path, result, changed] : shortened) {
    char buffer[kPathBuffer];
    std::snprintf(buffer, sizeof buffer, "%s", path);
    EXPECT_EQ(SPATH_ShortenName(buffer), changed) << path;
    EXPECT_STREQ(buffer, result) << path;
  }
}

TEST_F(SourcePathTest, TranslationsReplaceWholeComponentsAndNeverOverrunTheBuffer) {
  SPATH_SetTranslation("/build", "/home/me");
  SPATH_SetTranslation("src/", "lib/");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/build/src/a.c", "/home/me/lib/a.c"},
      {"/buildx/a.c", "/buildx/a.c"},
      {"/build", "/home/me"},
      {"/x/src/a.c", "/x/lib/a.c"},
      {"/x/mysrc/a.c", "/x/mysrc/a.c"}};
  for (const auto& [path, result] : cases) {
    char buffer[kPathBuffer];
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    SPATH_ApplyTranslations(buffer);
    EXPECT_STREQ(buffer, result.c_str()) << path;
  }
  // A translation that would make the path longer than 511 characters is
  // refused and the path is left as it was.
  SPATH_SetTranslation("/t", std::string(500, 'x').c_str());
  std::string path = "/t/" + std::string(20, 'a') + ".c";
  char buffer[kPathBuffer];
  std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
  SPATH_ApplyTranslations(buffer);
  EXPECT_EQ(std::string(buffer), path);
  // One that fits is applied.
  path = "/t/a.c";
  std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
  SPATH_ApplyTranslations(buffer);
  EXPECT_EQ(std::string(buffer), std::string(500, 'x') + "/a.c");
  // Over-long sides are refused, an empty "to" removes, the 101st fails.
  EXPECT_EQ(Trapped([] { SPATH_SetTranslation("/y", std::string(512, 'y').c_str()); }), "##cbf_toolongspec");
  SPATH_SetTranslation("/build", "");
  EXPECT_EQ(SPATH_Translations().size(), 2u);
  for (int i = SPATH_Translations().size(); i < 100; ++i)
    SPATH_SetTranslation(("/p" + std::to_string(i)).c_str(), "/q");
  EXPECT_EQ(Trapped([] { SPATH_SetTranslation("/one-more", "/q"); }), "##sym_tmspath");
  SPATH_SetTranslation("/p50", "/r");  // replacing needs no new entry
  EXPECT_EQ(SPATH_Translations().size(), 100u);
}

TEST_F(SourcePathTest, PassOneUsesTheWholePathPassTwoTheFileName) {
  Make("base/dir/a.c", "B");
  Make("plain/b.c", "P");
  Make("here/c.c", "H");
  ASSERT_GE(SPATH_AddDirectory(Path("base").c_str(), kSpathBase), 0);
  ASSERT_GE(SPATH_AddDirectory(Path("plain").c_str(), kSpathPlain), 0);
  EXPECT_EQ(Found("dir/a.c"), Path("base/dir/a.c"));
  EXPECT_EQ(Found("/elsewhere/dir/b.c"), Path("plain/b.c"));
  // The base directory is not searched with the bare name, the plain one
  // not with the whole path.
  EXPECT_EQ(Found("/elsewhere/a.c"), "");
  EXPECT_EQ(Found("plain/dir/a.c"), "");
  // The given base directory comes first.
  EXPECT_EQ(Found("c.c", Path("here").c_str()), Path("here/c.c"));
  EXPECT_EQ(Found("nothing.c"), "");
  EXPECT_TRUE(SPATH_Entries()[0].state & kSpathHit);
}

TEST_F(SourcePathTest, DynamicDirectoriesMoveToTheFrontAndLoadDirectoriesComeFirst) {
  Make("one/x.c", "1");
  Make("dyn/d.c", "D");
  Make("load/x.c", "L");
  SPATH_AddDirectory(Path("one").c_str(), kSpathPlain);
  SPATH_AddDirectory(Path("dyn").c_str(), kSpathDynamicDir);
  EXPECT_EQ(Found("d.c"), Path("dyn/d.c"));
  ASSERT_EQ(SPATH_Entries().size(), 2u);
  EXPECT_EQ(SPATH_Entries()[0].name, Path("dyn"));
  // A load directory is searched before the user's list and goes with the
  // database reset; the user's list stays.
  EXPECT_EQ(SPATH_AddLoadDirectory(Path("load").c_str()), 0);
  EXPECT_EQ(SPATH_AddLoadDirectory(Path("load").c_str()), 0);
  EXPECT_EQ(SPATH_UserCount(), 2u);
  EXPECT_EQ(Found("/src/x.c"), Path("load/x.c"));
  int index = -1;
  EXPECT_FALSE(SPATH_IsUserDirectory(Path("load").c_str(), &index));
  EXPECT_TRUE(SPATH_IsUserDirectory(Path("one").c_str(), &index));
  EXPECT_EQ(index, 2);
  SPATH_DropLoadDirectories();
  EXPECT_EQ(SPATH_Entries().size(), 2u);
  EXPECT_EQ(Found("/src/x.c"), Path("one/x.c"));
  SPATH_MoveDirectory(Path("dyn").c_str(), false);
  EXPECT_EQ(SPATH_Entries()[1].name, Path("dyn"));
  SPATH_RemoveDirectory(Path("one").c_str());
  EXPECT_EQ(SPATH_UserCount(), 1u);
  EXPECT_EQ(Found("/src/x.c"), "");
}

TEST_F(SourcePathTest, CachedTreesAndTheShortNameRetry) {
  Make("cache/x/y/deep.c", "D");
  Make("cache/top.c", "T");
  Make("short/verylong.c", "S");
  SPATH_AddDirectory(Path("cache").c_str(), kSpathRecursiveCachedDir);
  EXPECT_EQ(Found("/elsewhere/deep.c"), Path("cache/x/y/deep.c"));
  // The tree was read when the entry was made: a file added later is not
  // seen through it.
  Make("cache/late.c", "L");
  EXPECT_EQ(Found("/elsewhere/late.c"), "");
  // Without recursion only the directory's own files.
  SPATH_AddDirectory(Path("cache").c_str(), kSpathCachedDir);
  EXPECT_EQ(Found("/elsewhere/deep.c"), "");
  EXPECT_EQ(Found("/elsewhere/late.c"), Path("cache/late.c"));
  SPATH_AddDirectory(Path("short").c_str(), kSpathPlain);
  EXPECT_EQ(Found("/elsewhere/verylongname.c"), "");
  LOAD_Settings().cutPath = true;
  EXPECT_EQ(Found("/elsewhere/verylongname.c"), Path("short/verylong.c"));
}

TEST_F(SourcePathTest, EditingKeepsOneEntryPerNameAndStopsAtAThousand) {
  Make("d/f.c", "x");
  const int a = SPATH_AddDirectory(Path("d").c_str(), kSpathPlain);
  EXPECT_EQ(SPATH_AddDirectory(Path("d").c_str(), kSpathPlain), a);
  EXPECT_EQ(SPATH_AddDirectory(Path("d").c_str(), kSpathBase), a);
  EXPECT_EQ(SPATH_Entries()[static_cast<std::size_t>(a)].kind, kSpathBase);
  EXPECT_EQ(SPATH_Entries().size(), 1u);
  for (int i = 1; i < 1000; ++i) SPATH_AddDirectory(("/n/" + std::to_string(i)).c_str(), kSpathPlain);
  EXPECT_EQ(SPATH_Entries().size(), 1000u);
  EXPECT_EQ(Trapped([] { SPATH_AddDirectory("/n/more", kSpathPlain); }), "##sym_tmspath");
  EXPECT_EQ(Trapped([] { SPATH_AddLoadDirectory("/n/load"); }), "#sym_tmspath");
  EXPECT_EQ(SPATH_Entries().size(), 1000u);
}

}  // namespace
