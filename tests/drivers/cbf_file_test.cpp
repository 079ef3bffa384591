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

// With a display the file dialog opens with the expanded pattern, and the
// command is abandoned until the dialog answers.
TEST_F(FileArgTest, WildcardsOpenTheFileDialog) {
  ScreenRecorder::Install();
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities()));
  ScreenRecorder::Clear();
  EXPECT_EQ(Run(4, "logs/*.cmm"), "");  // abandoned without a message
  EXPECT_EQ(g_got, "");
  const std::string pattern = cwd_ + "/logs/*.cmm";
  bool sent = false;
  for (const auto& r : ScreenRecorder::Requests()) {
    const std::string stream(r.stream.begin(), r.stream.end());
    sent |= stream.find(pattern) != std::string::npos;
  }
  EXPECT_TRUE(sent) << "no dialog request with " << pattern;
}

TEST_F(FileArgTest, CompletesNamesOfTheKind) {
  for (const char* f : {"alpha.cmm", "alpine.cmm", "alpha.txt", "beta.cmm", "al pha.cmm"}) WriteFile(cwd_ + "/" + f, "x");
  fs::create_directories(cwd_ + "/alps");
  fs::create_directories(cwd_ + "/sub/deeper");
  WriteFile(cwd_ + "/sub/alto.cmm", "x");
  EXPECT_EQ(Complete(4, "al"), (Strings{"\"al pha.cmm\"", "alpha.cmm", "alpine.cmm", "alps/"}));
  EXPECT_EQ(Complete(4, "alp*"), (Strings{"alpha.cmm", "alpine.cmm", "alps/"}));
  EXPECT_EQ(Complete(1, "alpha"), (Strings{"alpha.cmm", "alpha.txt"}));  // kind 1 has no extension
  EXPECT_EQ(Complete(4, "sub/"), (Strings{"sub/alto.cmm", "sub/deeper/"}));
  EXPECT_EQ(Complete(4, "zz"), Strings{});
  EXPECT_EQ(Complete(0, "sub/d", true), (Strings{"sub/deeper/"}));
  EXPECT_EQ(Complete(0, "al", true), (Strings{"alps/"}));
  // An empty argument offers the kind's last name.
  EXPECT_EQ(Complete(4, ""), Strings{});
  Run(4, "beta");
  EXPECT_EQ(Complete(4, ""), Strings{cwd_ + "/beta.cmm"});
}

}  // namespace
