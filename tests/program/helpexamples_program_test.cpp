// The examples on the help pages of the commands a user meets first run as
// shown: each page's examples, in a script of their own, on the built-in
// simulator with the example program loaded and stopped at main, give no
// error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

using HelpExamplesProgram = progtest::ProgramDirTest;

const char* const kPages[] = {
    "Go",          "Break",         "Step",         "Step.Over",   "Go.Return",   "Go.Up",         "Go.Next",
    "Break.Set",   "Break.List",    "Break.Delete", "Data.LOAD.Elf", "Data.dump", "Data.List",     "Data.ListHll",
    "Data.Set",    "Var.View",      "Var.Watch",    "Var.Frame",   "Register.view", "Register.Set", "SYStem.Up",
    "sYmbol.Browse", "Trace.List",  "Trace.METHOD", "AREA",        "STOre",       "DO",            "PRINT",
    "WinPOS",      "RADIX",         "HELP",         "Data",        "Var",         "Register",
};

// The examples of a page of the command document: the lines under its
// "Example:" or "Examples:" line.
std::vector<std::string> ExamplesOf(const std::string& document, const std::string& name) {
  const std::string head = "\n" + name + "\n" + std::string(name.size(), '-') + "\n";
  const std::size_t at = document.find(head);
  if (at == std::string::npos) return {};
  const std::size_t end = document.find("\n\n", at + head.size());
  std::istringstream page(document.substr(at + head.size(), end == std::string::npos ? std::string::npos
                                                                                      : end - at - head.size()));
  std::vector<std::string> examples;
  bool in = false;
  for (std::string line; std::getline(page, line);) {
    if (line == "  Example:" || line == "  Examples:") {
      in = true;
    } else if (in && line.starts_with("    ")) {
      examples.push_back(line.substr(4));
    } else {
      in = false;
    }
  }
  return examples;
}

TEST_F(HelpExamplesProgram, ExamplesOfTheMainRoadPagesRunOnTheExampleProgram) {
  const std::string document = progtest::ReadFile(KVN_BINARY_DIR "/sys/pdf/kvncmds.txt");
  ASSERT_FALSE(document.empty());
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  // The example program beside the scripts, and the example's directory
  // where the source tree has it (its start-up script among the files).
  std::filesystem::create_directories(dir_ + "/sys");
  std::filesystem::copy(KVN_SOURCE_DIR "/sys/example", dir_ + "/sys/example", std::filesystem::copy_options::recursive);
  for (const char* file : {"demo.elf", "demo.c"})
    std::filesystem::copy_file(std::string(KVN_SOURCE_DIR "/sys/example/") + file, dir_ + "/" + file);
  int pages = 0;
  for (const char* name : kPages) {
    SCOPED_TRACE(name);
    const std::vector<std::string> examples = ExamplesOf(document, name);
    EXPECT_FALSE(examples.empty()) << "no example";
    if (examples.empty()) continue;
    ++pages;
    std::string script =
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf demo.elf\n"
        "Go main\n"
        "WAIT !STATE.RUN() 5.s\n";
    const int first = 6;
    for (const std::string& e : examples) script += e + "\n";
    script += "QUIT 0\nfailed:\nQUIT 4\n";
    Write("t.cmm", script);
    const progtest::RunResult r = Run("t.cmm");
    std::string failed;
    const std::size_t mark = r.output.find("t.cmm, line ");
    if (mark != std::string::npos) {
      const int line = std::stoi(r.output.substr(mark + 12));
      const int index = line - first;
      failed = index >= 0 && index < static_cast<int>(examples.size()) ? examples[static_cast<std::size_t>(index)]
                                                                          : "the example program's start";
      failed += ": " + r.output.substr(mark, r.output.find('\n', mark) - mark);
    }
    EXPECT_EQ(r.exitCode, 0) << failed << "\n" << r.output;
  }
  EXPECT_EQ(pages, static_cast<int>(std::size(kPages)));
}

}  // namespace
