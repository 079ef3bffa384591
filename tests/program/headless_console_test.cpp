// The real program without a display: what its message line shows also goes
// to standard error, so a start-up script that cannot run or that stops at an
// error is never silent.  The start-up progress stays on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/program/run_kvnview.h"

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
      {"garbage.cmm", garbage, "word too long", "word too long\n"},
      {"long.cmm", "PRINT \"" + std::string(10u << 20, 'a') + "\"\n", "syntax error in line 1",
       "syntax error in line 1\n"},
      {"nested.cmm", nested, "block nesting wrong in line 300", "block nesting wrong in line 300\n"},
      // A file error names the file.
      {"folder.cmm", "", "folder.cmm is a directory", dir_ + "/folder.cmm is a directory\n"},
      // The script stops at its error: what it printed before comes, nothing after.
      {"error.cmm", "PRINT \"before\"\nData.dumpp 0x1000\nPRINT \"after\"\n", "unknown command",
       "before\nunknown command\n"},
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

}  // namespace
