// The real program without a display: what its message line shows also goes
// to standard error, so a start-up script that cannot run or that stops at an
// error is never silent.  The start-up progress stays on standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"

namespace {

using progtest::RunKvnview;
using progtest::RunOptions;
using progtest::RunResult;

using HeadlessConsole = progtest::ProgramDirTest;

// Runs the script; the program keeps running after the error, so it is
// stopped once the expected text has come.
RunResult RunUntil(const std::string& script, const std::string& expected, const std::string& dir,
                   const std::string& tempDir) {
  RunOptions options;
  options.args = {"-c", "cfg.kvn," + script};
  options.cwd = dir;
  options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", tempDir}};
  options.stopAfter = expected + "\n";
  return RunKvnview(options);
}

TEST_F(HeadlessConsole, ScriptsThatCannotRunOrStopAtAnErrorSayWhyOnStandardError) {
  std::string garbage;
  for (int i = 0; i < 3000; ++i) garbage.push_back(static_cast<char>((i * 37 + 11) % 256));
  std::string nested;
  for (int i = 0; i < 2000; ++i) nested += "(\n";
  nested += "PRINT 1\n";
  for (int i = 0; i < 2000; ++i) nested += ")\n";
  std::filesystem::create_directory(dir_ + "/folder.cmm");
  struct Case {
    const char* name;
    std::string text;      // the script's content; none for the directory
    const char* expected;  // the line that ends the run
    std::string errors;    // what standard error holds then
  };
  const Case cases[] = {
      {"garbage.cmm", garbage, "word too long", "garbage.cmm, line 1: word too long\n"},
      {"long.cmm", "PRINT \"" + std::string(10u << 20, 'a') + "\"\n", "syntax error in line 1",
       "syntax error in line 1\n"},
      {"nested.cmm", nested, "block nesting wrong in line 300", "block nesting wrong in line 300\n"},
      // A file error names the file.
      {"folder.cmm", "", "folder.cmm is a directory", dir_ + "/folder.cmm is a directory\n"},
      // The script stops at its error, which names the script's line and the
      // word: what it printed before comes, nothing after.
      {"error.cmm", "PRINT \"before\"\nData.dumpp 0x1000\nPRINT \"after\"\n", "unknown command",
       "before\nerror.cmm, line 2: unknown command: dumpp\n"},
  };
  for (const Case& c : cases) {
    if (!c.text.empty()) Write(c.name, c.text);
    const RunResult r = RunUntil(c.name, c.expected, dir_, dir_);
    EXPECT_EQ(r.errors, c.errors) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find("Executing startup script..."), std::string::npos) << c.name;
  }
}

TEST_F(HeadlessConsole, AMissingTemporaryDirectoryIsReported) {
  Write("kvn.cmm", "PRINT \"ran\"\n");
  const RunResult r = RunUntil("kvn.cmm", "KVNTMP directory not accessible", dir_, dir_ + "/none");
  EXPECT_NE(r.errors.find("KVNTMP directory not accessible\n"), std::string::npos) << r.output;
}

// With no display and standard input not a terminal, nothing can answer a
// script: a start-up script that stops on an error it does not handle ends
// the program with a non-zero code after its message, and INKEY ends at
// once as a cancelled read.  A handled error leaves the program as it was.
TEST_F(HeadlessConsole, UnattendedRunsEndWhenAScriptStopsOnAnError) {
  struct Case {
    const char* name;
    std::string text;
    int exitCode;         // -2: still running when stopped at "done"
    const char* errors;   // what standard error holds
  };
  const Case cases[] = {
      {"raised.cmm", "PRINT \"before\"\nOPEN #1 missing.txt /Read\nPRINT \"after\"\n", 1, nullptr},
      {"unknown.cmm", "PRINT \"before\"\nData.dumpp 0x1000\nPRINT \"after\"\n", 1,
       "before\nunknown.cmm, line 2: unknown command: dumpp\n"},
      {"handled.cmm", "ON ERROR GOTO failed\nOPEN #1 missing.txt /Read\nQUIT 0\nfailed:\nQUIT 5\n", 5, nullptr},
      {"inkey.cmm", "INKEY &k\nPRINT \"key=\" \"&k\"\nQUIT 3\n", 3, "key=FFFF\n"},
  };
  for (const Case& c : cases) {
    Write(c.name, c.text);
    RunOptions options;
    options.args = {"-c", "cfg.kvn," + std::string(c.name)};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}};
    if (c.exitCode == -2) options.stopAfter = "done\n";
    options.timeout = std::chrono::milliseconds(10000);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunKvnview(options);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.exitCode == -2) {
      EXPECT_TRUE(r.stopped) << c.name << ": " << r.output;
    } else {
      EXPECT_FALSE(r.stopped) << c.name << ": " << r.output;
      EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
      EXPECT_LT(took, std::chrono::seconds(3)) << c.name;
    }
    if (c.errors) {
      EXPECT_EQ(r.errors, c.errors) << c.name << ": " << r.output;
    }
    EXPECT_EQ(r.errors.find("after"), std::string::npos) << c.name;
    if (c.exitCode == 1) {
      // The error's message comes after what the script printed.
      EXPECT_EQ(r.errors.rfind("before\n", 0), 0u) << c.name << ": " << r.output;
      EXPECT_GT(r.errors.size(), std::string("before\n").size()) << c.name;
    }
  }
}

// Where nothing can answer it (no display; standard input /dev/null or
// closed; no channel a client could send a command on), the program ends
// with its start-up script: exit code 1 when the script compiler refused
// the script, which then never ran, and 0 when the script ended without
// QUIT.  With a terminal at standard input, or a channel open to clients,
// it keeps running, as it does with a display.
TEST_F(HeadlessConsole, TheStartupScriptEndsAnUnattendedRun) {
  using Input = RunOptions::Input;
  const int port = peers::FreePort(SOCK_DGRAM);
  Write("ic.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n\nIC=NETASSIST\nPORT=" +
                      std::to_string(port) + "\n");
  Write("nesting.cmm", "PRINT \"before\"\nPRINT \"more\"\n)\n");
  Write("ends.cmm", "PRINT \"done\"\n");
  struct Case {
    const char* script;
    const char* config;
    Input input;
    int exitCode;        // -2: still running when stopped at the expected text
    const char* errors;  // what standard error holds
  };
  const Case cases[] = {
      {"nesting.cmm", "cfg.kvn", Input::Null, 1, "block nesting wrong in line 3\n"},
      {"nesting.cmm", "cfg.kvn", Input::Closed, 1, "block nesting wrong in line 3\n"},
      {"ends.cmm", "cfg.kvn", Input::Null, 0, "done\n"},
      {"ends.cmm", "cfg.kvn", Input::Closed, 0, "done\n"},
      {"nesting.cmm", "cfg.kvn", Input::Terminal, -2, "block nesting wrong in line 3\n"},
      {"ends.cmm", "cfg.kvn", Input::Terminal, -2, "done\n"},
      {"nesting.cmm", "ic.kvn", Input::Null, -2, "block nesting wrong in line 3\n"},
      {"ends.cmm", "ic.kvn", Input::Null, -2, "done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.config + " input " + std::to_string(static_cast<int>(c.input)));
    RunOptions options;
    options.args = {"-c", std::string(c.config) + "," + c.script};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}};
    options.input = c.input;
    if (c.exitCode == -2) options.stopAfter = c.errors;
    const RunResult r = RunKvnview(options);
    if (c.exitCode == -2) {
      EXPECT_TRUE(r.stopped) << r.output;
    } else {
      EXPECT_FALSE(r.stopped) << r.output;
      EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
      EXPECT_EQ(r.errors, c.errors) << r.output;
    }
    EXPECT_NE(r.output.find("Executing startup script..."), std::string::npos) << r.output;
  }
}

}  // namespace
