// The default menu "kvn.men" of the system directory is loaded at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

using progtest::RunKvnview;
using progtest::RunOptions;
using progtest::RunResult;

// Each test gets a fresh directory that serves as system, temporary and working directory at once,
// so the test alone decides whether a kvn.men is found there.
class MenuStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern must be a writable string; dir_ takes
    // the resulting name.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnmenuXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/headless.kvn") << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n";
    std::filesystem::copy_file(KVN_BINARY_DIR "/sys/help.kvn", dir_ + "/help.kvn");
  }
  void TearDown() override {
    std::error_code ec;
    // With the error code passed in, a failed removal is ignored instead of throwing out of
    // TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  RunResult Start() {
    RunOptions options;
    options.args = {"-c", dir_ + "/headless.kvn"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", dir_}, {"KVNTMP", dir_}};
    // No script is passed that would quit the program, so the run is ended at this text.
    options.stopAfter = "Executing startup script...";
    options.timeout = std::chrono::milliseconds(20000);
    return RunKvnview(options);
  }
  std::string dir_;
};

TEST_F(MenuStartupTest, TheShippedMenuLoadsBeforeTheStartupScript) {
  std::filesystem::copy_file(KVN_SOURCE_DIR "/sys/kvn.men", dir_ + "/kvn.men");
  RunResult r = Start();
  EXPECT_TRUE(r.stopped) << r.output;
  const std::size_t menu = r.output.find("Loading default menu...");
  const std::size_t script = r.output.find("Executing startup script...");
  // npos is the largest size_t, so a missing script line would satisfy the order check below; both
  // finds are asserted first.
  ASSERT_NE(menu, std::string::npos) << r.output;
  ASSERT_NE(script, std::string::npos) << r.output;
  EXPECT_LT(menu, script);
  EXPECT_EQ(r.output.find("menu_"), std::string::npos) << r.output;
}

TEST_F(MenuStartupTest, WithoutAMenuFileTheStartGoesOn) {
  RunResult r = Start();
  EXPECT_TRUE(r.stopped) << r.output;
  EXPECT_NE(r.output.find("Executing startup script..."), std::string::npos) << r.output;
}

TEST_F(MenuStartupTest, ABrokenMenuDoesNotStopTheStart) {
  // One opening and two closing parentheses: the last one has no partner.
  std::ofstream(dir_ + "/kvn.men") << "MENU\n(\n)\n)\n";
  RunResult r = Start();
  EXPECT_TRUE(r.stopped) << r.output;
  EXPECT_NE(r.output.find("Executing startup script..."), std::string::npos) << r.output;
}

}  // namespace
