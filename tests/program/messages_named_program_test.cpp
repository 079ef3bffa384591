// The real program without a display: messages name what they are about.
// Opening a log reports only the log it opened; a missing file is named,
// also the peripheral file that PER.view looked for; an unknown option is
// called one; without a help database an error shows its key in a closed
// quote; an unknown command, symbol or line is named, and an error of a
// script statement names the script's file and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

using progtest::RunKvnview;
using progtest::RunOptions;
using progtest::RunResult;

using MessagesNamed = progtest::ProgramDirTest;

// Runs t.cmm until the output holds the text (the program goes on after
// the script's end or its error).
RunResult RunUntil(const std::string& dir, const std::string& system, const std::string& text) {
  RunOptions options;
  options.args = {"-c", "cfg.kvn,t.cmm"};
  options.cwd = dir;
  options.env = {{"KVNSYS", system}, {"KVNTMP", dir}};
  options.stopAfter = text;
  return RunKvnview(options);
}

TEST_F(MessagesNamed, MessagesNameTheirFileAndLogState) {
  const std::string built = KVN_BINARY_DIR "/sys";
  // A system directory without the help database (its menu only).
  const std::string bare = dir_ + "/bare";
  std::filesystem::create_directory(bare);
  std::filesystem::copy_file(built + "/kvn.men", bare + "/kvn.men");
  // One with the help database but without the processor's peripheral file
  // (the built one ships it).
  const std::string noPer = dir_ + "/noper";
  std::filesystem::create_directory(noPer);
  std::filesystem::copy_file(built + "/kvn.men", noPer + "/kvn.men");
  std::filesystem::copy_file(built + "/help.kvn", noPer + "/help.kvn");
  struct Case {
    const char* name;
    std::string system;
    std::string script;
    std::vector<std::string> shown;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {"log open", built, "LOG.OPEN my.log\nLOG.CLOSE\n",
       {"log to " + dir_ + "/my.log\nlog closed.\n"}, {"log closed.\nlog to"}},
      {"type", built, "TYPE nosuch.txt\n", {"file not found: " + dir_ + "/nosuch.txt\n"}, {}},
      {"peripheral file", noPer, "PER.view\n", {"file not found: " + noPer + "/pernios.per\n"}, {}},
      {"unknown option", built, "Data.dump 0x100 /NoSuchOption\n", {"unknown option: NoSuchOption\n"}, {"unknown command"}},
      {"no help database", bare, "TYPE nosuch.txt\n", {"error occurred, id='#FILE_ERRNFD'\n"}, {}},
      // A script's error names the script and the line, and what failed.
      {"script error", built, "DO bad.cmm\n", {"bad.cmm, line 3: symbol not found: nosuchsymbol\n"}, {}},
      {"unknown command", built, "PRINT \"x\"\nfoo.bar 0x100\n", {"t.cmm, line 2: unknown command: foo.bar\n"}, {}},
      {"line not found", built, "Data.LOAD.Elf " KVN_SOURCE_DIR "/sys/example/demo.elf /NoCODE\nBreak.Set \\demo\\99\n",
       {"t.cmm, line 2: line not found: \\demo\\99\n"}, {}},
      {"Var.View reason", built, "Var.View poinst\nPRINT \"done\"\n", {"Warning: symbol not found: poinst\n"}, {}},
  };
  Write("bad.cmm", "PRINT \"one\"\nPRINT \"two\"\nBreak.Set nosuchsymbol\nPRINT \"after\"\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("t.cmm", c.script);
    const RunResult r = RunUntil(dir_, c.system, c.shown.front());
    for (const std::string& s : c.shown) EXPECT_NE(r.output.find(s), std::string::npos) << s << "\n" << r.output;
    for (const std::string& s : c.missing) EXPECT_EQ(r.output.find(s), std::string::npos) << s << "\n" << r.output;
  }
}

}  // namespace
