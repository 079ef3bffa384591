// The file and directory argument fetchers and file-name completion.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tests/core/cbf_fixture.h"
#include "tests/support/screen_recorder.h"
#include "window/scrproto.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The handler of the test command "F": reads a file argument with the flags
// (or a directory against the base when dirBase is set), ends the line and
// records what it got.
int g_flags = 0;
const char* g_dirBase = nullptr;
std::string g_parseText;
std::string g_got;
int FileCommand(std::uintptr_t) {
  g_parseText = CBF_ParseText();
  char path[kPathBuffer];
  const int r = g_dirBase ? CBF_DirArgIn(path, g_dirBase) : CBF_FileArg(path, g_flags);
  CBF_EndOfArgs();
  g_got = std::to_string(r) + ":" + path;
  return 1;
}
CommandEntry kFileTable[] = {
    {kCmdCommand, "F", nullptr, "    F    ", 0, &FileCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class FileArgTest : public CbfTest {
 protected:
  void SetUp() override {
    CbfTest::SetUp();
    FILE_Init();
    DEV_Debugger()->rootTable = kFileTable;
    cwd_ = dir_ / "work";
    fs::create_directories(cwd_);
    FILE_SetCurrentDir(cwd_);
    g_dirBase = nullptr;
  }
  // "result:path" for the arguments, or the key of the error raised.
  std::string Run(int flags, const std::string& args) {
    g_flags = flags;
    g_got.clear();
    if (!CBF_Execute(("F " + args).c_str())) return std::string(WIN_MessageHelpKey());
    return g_got;
  }
  std::string RunDir(const char* base, const std::string& args) {
    g_dirBase = base;
    std::string r = Run(0, args);
    g_dirBase = nullptr;
    return r;
  }
  // The offset in the command's parse text at which the last error stood.
  static std::size_t ErrorAt() { return static_cast<std::size_t>(CBF_ErrorOffset()); }
  // The completion candidates for the typed argument, sorted.
  Strings Complete(int flags, const std::string& argument, bool directory = false) {
    g_flags = flags;
    g_dirBase = directory ? cwd_.c_str() : nullptr;
    Preview("F " + argument);  // the argument level is pushed with its kind
    g_dirBase = nullptr;
    CBF_ClearCompletions();
    int column = 0;
    const ParseLevel& top = CBF_TopLevel();
    EXPECT_EQ(top.completion, directory ? &CBF_CompleteDirName : &CBF_CompleteFileName);
    if (top.completion) top.completion(argument.c_str(), &column);
    Strings out;
    std::istringstream list(CBF_CompletionList());
    for (std::string line; std::getline(list, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string cwd_;
};

TEST_F(FileArgTest, NamesGetTheKindsExtensionAndThePath) {
  const std::string cwd = cwd_ + "/";
  struct Case {
    int flags;
    const char* args;
    std::string expected;
  };
  const Case cases[] = {
      {4, "test", "1:" + cwd + "test.cmm"},
      {4, "test.txt", "1:" + cwd + "test.txt"},
      {19, "menus/main", "1:" + cwd + "menus/main.men"},
      {0, "image", "1:" + cwd + "image"},              // kind 0 has no extension
      {4, "\"my script\"", "1:" + cwd + "my script.cmm"},
      {4, "(x)", "1:(x)"},                              // stays as it is
      {4, "(my.elf)", "1:(my.elf)"},
      {4, "~~/kvn", "1:" + FILE_SystemDir() + "/kvn.cmm"},
      {4, "/abs/start", "1:/abs/start.cmm"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.flags, c.args), c.expected) << c.args;
  EXPECT_EQ(Run(4, std::string(256, 'n')), "##cbf_toolongspec");
  EXPECT_EQ(Run(4, "a b"), "##cbf_nomorearg");
}

TEST_F(FileArgTest, AbsentNames) {
  const std::string cwd = cwd_ + "/";
  EXPECT_EQ(Run(4, ""), "##cbf_morearg");
  EXPECT_EQ(Run(4, ","), "##cbf_morearg");
  EXPECT_EQ(Run(4 | kCbfFileDefaultKvn, ""), "1:" + cwd + "kvn.cmm");
  EXPECT_EQ(Run(4 | kCbfFileOptional, ""), "0:");
  EXPECT_EQ(Run(4 | kCbfFileOptional, ","), "0:");
  // The last name: none yet, then the one an executed line used.
  EXPECT_EQ(Run(5 | kCbfFileLast, ""), "##cbf_morearg");
  EXPECT_EQ(Run(5, "first"), "1:" + cwd + "first.cmm");
  EXPECT_EQ(Run(5 | kCbfFileLast, ""), "1:" + cwd + "first.cmm");
  EXPECT_STREQ(CBF_LastFileName(5), (cwd + "first.cmm").c_str());
  EXPECT_STREQ(CBF_LastFileName(4), (cwd + "kvn.cmm").c_str());
  // A preview does not change it.
  Preview("F second ");
  EXPECT_STREQ(CBF_LastFileName(5), (cwd + "first.cmm").c_str());
}

TEST_F(FileArgTest, SyntaxErrorsStandAtTheFailingCharacter) {
  // A name component longer than the host allows fails where it starts.
  const std::string longComponent = "dir/" + std::string(200, 'c');
  char expanded[kPathBuffer];
  const std::string withExtension = longComponent + ".cmm";
  const char* bad = FILE_ExpandPathDefault(expanded, withExtension.c_str());
  ASSERT_NE(bad, nullptr) << "the host accepts a 200-character name";
  const std::size_t index = static_cast<std::size_t>(bad - withExtension.c_str());
  EXPECT_EQ(Run(4, longComponent), "##file_errsyntax");
  EXPECT_EQ(ErrorAt(), g_parseText.find("dir/") + index);
  EXPECT_EQ(WIN_GetSearchItem(), withExtension);
  // In quotes the position still names the character of the text.
  EXPECT_EQ(Run(4, "\"" + longComponent + "\""), "##file_errsyntax");
  EXPECT_EQ(ErrorAt(), g_parseText.find("dir/") + index);
}

// Without a display a wildcard cannot go to a file dialog: the line fails at
// the wildcard instead of waiting for an answer.
TEST_F(FileArgTest, WildcardsWithoutDisplayFail) {
  EXPECT_EQ(Run(4, "logs/*.cmm"), "##file_errsyntax");
  EXPECT_EQ(ErrorAt(), g_parseText.find('*'));
  EXPECT_EQ(Run(4, "\"my dir/t?st\""), "##file_errsyntax");
  EXPECT_EQ(ErrorAt(), g_parseText.find('?'));
  EXPECT_EQ(RunDir(cwd_.c_str(), "sub*"), "##file_errsyntax");
  // A preview only reads the name.
  Preview("F logs/*.cmm ");
  EXPECT_EQ(g_got, "");
  EXPECT_EQ(CBF_ErrorOffset(), -1);
}

TEST_F(FileArgTest, Directories) {
  const std::string base = cwd_;
  const std::string parent = fs::path(cwd_).parent_path().string();
  struct Case {
    const char* args;
    std::string expected;
  };
  const Case cases[] = {
      {"", "0:"},
      {"+", "1:+"},   {"++", "1:++"}, {"-", "1:-"}, {"--", "1:--"},
      {".", "1:" + base},
      {"..", "1:" + parent},
      {"sub", "1:" + base + "/sub"},
      {"sub/", "1:" + base + "/sub"},   // the trailing separator goes
      {"/", "1:/"},                      // but not from a root
      {"\"a b/c\"", "1:" + base + "/a b/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunDir(base.c_str(), c.args), c.expected) << c.args;
  EXPECT_EQ(RunDir("/opt/tools", "lib"), "1:/opt/tools/lib");
}

TEST_F(FileArgTest, TheLevelOffersHistoryAndCompletion) {
  Preview("F ");
  const ParseLevel& top = CBF_TopLevel();
  ASSERT_NE(top.table, nullptr);
  // A required name offers no accept row; the value item carries the kind's
  // last name as its history.
  EXPECT_EQ(CBF_Kind(top.table[0]), kCmdValueItem);
  EXPECT_STREQ(top.table[0].label, " <file>  ");
  g_flags = 4 | kCbfFileOptional;
  Preview("F ");
  EXPECT_EQ(CBF_Kind(CBF_TopLevel().table[0]), kCmdAccept);
  EXPECT_EQ(CBF_TopLevel().table[1].longName, CBF_LastFileName(4));
}

}  // namespace
