// The real kvnview program: configuration errors at start-up and a headless
// start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"

namespace {

using progtest::RunKvnview;
using progtest::RunOptions;
using progtest::RunResult;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnprogXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  RunResult Run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.cwd = dir_;
    return RunKvnview(options);
  }
  std::string dir_;
};

TEST_F(ProgramTest, MissingNamedConfigurationEndsWithTwo) {
  Write("config.kvn", "SCREEN=OFF\n");  // present, but not the one asked for
  RunResult r = Run({"-c", "nosuch.kvn"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, "nosuch.kvn not found\nCONFIG: nosuch.kvn\n");
}

TEST_F(ProgramTest, JoinedOptionNamesTheFileToo) {
  RunResult r = Run({"-cother.kvn"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, "other.kvn not found\nCONFIG: other.kvn\n");
}

TEST_F(ProgramTest, KvnconfigOpensTheFileBeforeTheComma) {
  Write("a.kvn", "SCREEN=OFF\n\nNOT A SECTION\n");
  RunResult r = Run({}, {{"KVNCONFIG", "a.kvn,x.cmm"}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, "NOT A SECTION (illegal command)\nCONFIG: a.kvn,x.cmm\n");
}

TEST_F(ProgramTest, NoConfigurationAnywhere) {
  std::string sys = dir_ + "/sys";
  std::filesystem::create_directory(sys);
  RunResult r = Run({}, {{"KVNSYS", sys}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, sys + "/config.kvn not found\nCONFIG: " + sys + "/config.kvn\n");
}

TEST_F(ProgramTest, ConfigurationErrors) {
  struct Case {
    std::string config;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"SCREEN=REMOTE\n", "redirection of i/o not possible"},
      {"OS=\nFOO\n", "FOO (error:syntax error)"},
      {"SCREEN=OFF\n\nPRINTER=XYZ\n", "FATAL ERROR selecting device-driver XYZ"},
      {"PRINTER=\n", "PRINTER= (no such driver)"},
  };
  for (const Case& c : cases) {
    std::string path = Write("bad.kvn", c.config);
    RunResult r = Run({"-c", path});
    EXPECT_EQ(r.exitCode, 2) << c.config;
    EXPECT_EQ(r.output, c.first + "\nCONFIG: " + path + "\n") << c.config;
  }
}

TEST_F(ProgramTest, OverlongSystemDirectory) {
  RunResult r = Run({"-c", "x.kvn"}, {{"KVNSYS", std::string(250, 's')}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, "KVNSYS too long\n");
}

TEST_F(ProgramTest, HeadlessStartShowsItsProgressOnTheConsole) {
  std::string path = Write("headless.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n");
  RunOptions options;
  options.args = {"-c", path};
  options.cwd = dir_;
  // An installed system directory holds the help database.
  std::filesystem::copy_file(KVN_BINARY_DIR "/sys/help.kvn", dir_ + "/help.kvn");
  options.env = {{"KVNSYS", dir_}, {"KVNTMP", dir_}};
  options.stopAfter = "Executing startup script...";
  options.timeout = std::chrono::milliseconds(20000);
  RunResult r = RunKvnview(options);
  // Still running when it was stopped: the loop keeps going.
  EXPECT_TRUE(r.stopped) << r.output;
  std::size_t host = r.output.find("Starting up host...\n");
  std::size_t link = r.output.find("Starting up link...\n");
  ASSERT_NE(host, std::string::npos) << r.output;
  ASSERT_NE(link, std::string::npos) << r.output;
  EXPECT_LT(host, link);
  EXPECT_NE(r.output.find("Executing startup script..."), std::string::npos) << r.output;
}

// A REMOTE section whose front-end never connects: with no display the start
// says so once and ends with an error instead of waiting for ever.
TEST_F(ProgramTest, AHeadlessStartWithoutItsRemoteFrontEndEnds) {
  // A free port: "PORT=0" would mean the default port, which another
  // program may hold.
  std::string path = Write("remote.kvn",
                           "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n\n"
                           "REMOTE=NETASSIST\nPORT=" + std::to_string(peers::FreePort(SOCK_DGRAM)) + "\n");
  RunOptions options;
  options.args = {"-c", path};
  options.cwd = dir_;
  std::filesystem::copy_file(KVN_BINARY_DIR "/sys/help.kvn", dir_ + "/help.kvn");
  options.env = {{"KVNSYS", dir_}, {"KVNTMP", dir_}};
  options.timeout = std::chrono::milliseconds(20000);
  RunResult r = RunKvnview(options);
  EXPECT_FALSE(r.stopped) << r.output;
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::size_t first = r.output.find("no REMOTE connection");
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("no REMOTE connection", first + 1), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("error occurred"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Executing startup script..."), std::string::npos) << r.output;
}

// The shipped configuration selects the X display (its start on a real
// display is tested with the display back end); without a display the start
// ends there.
TEST_F(ProgramTest, TheShippedDefaultConfigurationSelectsTheDisplay) {
  RunOptions options;
  options.args = {"-c", KVN_SOURCE_DIR "/sys/config.kvn"};
  options.cwd = dir_;
  options.env = {{"KVNSYS", KVN_SOURCE_DIR "/sys"}, {"KVNTMP", dir_}, {"DISPLAY", ""}};
  RunResult r = RunKvnview(options);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(r.output, "FATAL ERROR from X-windows: cannot access display\nCONFIG: " KVN_SOURCE_DIR "/sys/config.kvn\n");
}

}  // namespace
