// Runs the real kvnview program as a child process and collects its output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace progtest {

struct RunResult {
  std::string output;    // standard output and standard error, interleaved
  std::string errors;    // standard error alone
  int exitCode = -1;     // -1 when it ended by a signal
  bool stopped = false;  // ended by the runner (marker seen or time-out)
};

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  std::vector<std::pair<std::string, std::string>> env;  // set for the child
  std::string cwd;                // empty: the test's own
  // When set, the program is stopped (SIGTERM, then SIGKILL) once the output
  // holds this text; otherwise it must end by itself within the time-out
  // (ample: the sanitizer build on a loaded machine is slow).
  std::string stopAfter;
  std::chrono::milliseconds timeout{60000};
  // Standard input: /dev/null, closed, or a terminal (the child's own
  // session with a pseudo-terminal whose other side the runner holds open).
  enum class Input { Null, Closed, Terminal } input = Input::Null;
};

// The configuration variables of the caller's environment are removed from
// the child's before the options are applied.
RunResult RunKvnview(const RunOptions& options);

// The whole content of a file (empty when it cannot be read).
std::string ReadFile(const std::string& path);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// A test that runs the program headless in a fresh temporary directory with
// a configuration file "cfg.kvn" (no screen, mouse or sound) and the built
// system directory, so messages get their texts from the help database.
class ProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Runs the program with "-c cfg.kvn,<script>" and further arguments.
  RunResult Run(const std::string& script, const std::vector<std::string>& arguments = {}) const;
  // Runs the lines after "SYStem.Up" and the loading of p.elf, the output
  // files removed first (and kvn.lst), so that nothing of an earlier run is
  // read as this one's; fails the test when a command fails.
  RunResult RunLoaded(const std::string& lines, const std::vector<std::string>& outputs);
  // The lines a component wrote into a STOre file "STOre <file> NoDate
  // ...": those between the device prefix (and its empty line) and ENDDO,
  // without their leading blank.
  std::vector<std::string> Stored(const std::string& file) const;
  std::string dir_;
  // Further variables of the child's environment for Run.
  std::vector<std::pair<std::string, std::string>> runEnv_;
  // How long Run lets the program take (a whole-run test under the
  // sanitizer on a loaded host wants more).
  std::chrono::milliseconds runTimeout_{60000};
};

}  // namespace progtest
