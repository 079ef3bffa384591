// The real program runs start-up scripts headless: the script named after
// the "," of the configuration file gets the program arguments, writes
// files and ends the program with its exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/host/crypt.h"
#include "tests/program/run_kvnview.h"

namespace {

using progtest::RunKvnview;
using progtest::RunOptions;
using progtest::RunResult;

using ScriptProgram = progtest::ProgramDirTest;

TEST_F(ScriptProgram, StartupScriptWithArgumentsWritesItsFileAndQuits) {
  Write("kvn.cmm",
        "; the start-up script: its arguments come from the program's command line\n"
        "LOCAL &first &second &i &sum\n"
        "ENTRY &first &second\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 \"args \" \"&first,&second\"\n"
        "&i=0.\n"
        "&sum=0.\n"
        "WHILE &i<4.\n"
        "(\n"
        "  &i=&i+1.\n"
        "  GOSUB classify &i\n"
        "  ENTRY &kind\n"
        "  WRITE #1 &i \" \" \"&kind\"\n"
        ")\n"
        "RePeaT 3.\n"
        "  &sum=&sum+2.\n"
        "RePeaT 2. WRITE #1 \"rep\"\n"
        "WRITE #1 \"sum \" &sum\n"
        "CLOSE #1\n"
        "QUIT 7.\n"
        "\n"
        "classify:\n"
        "  ENTRY &n\n"
        "  IF &n==1.\n"
        "    RETURN one\n"
        "  ELSE IF &n==2.\n"
        "    RETURN two\n"
        "  ELSE\n"
        "  (\n"
        "    RETURN many\n"
        "  )\n");
  const RunResult r = Run("kvn.cmm", {"a", "b"});
  EXPECT_EQ(r.exitCode, 7) << r.output;
  EXPECT_EQ(Read("out.txt"), "args a,b\n1 one\n2 two\n3 many\n4 many\nrep\nrep\nsum 6\n");
}

TEST_F(ScriptProgram, HeadlessScriptOpensItsWindowsAndMessageBoxesDoNotWait) {
  // Without a display nobody answers a message box: it ends as cancelled and
  // the script goes on to its end.  The script windows open headless too.
  Write("e.cmm", "PRINT 1\n");
  Write("kvn.cmm",
        "&i=0\n"
        "RePeaT 3 &i=&i+1\n"
        "AREA.view\n"
        "PLIST\n"
        "PMACRO.list\n"
        "PEDIT e.cmm\n"
        "DIALOG.YESNO \"Go on?\"\n"
        "ENTRY &answer\n"
        "DIALOG.OK \"done\"\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 \"i=\" &i \" answer=&answer\"\n"
        "CLOSE #1\n"
        "QUIT 5\n");
  const RunResult r = Run("kvn.cmm");
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(Read("out.txt"), "i=3 answer=1==0\n");
}

TEST_F(ScriptProgram, ErrorWithoutHandlerHaltsAndIsLogged) {
  // The script halts at the error; an event registered at the command level
  // ends the program a little later, so the test sees what the halt left.
  Write("quit.cmm", "QUIT 3.\n");
  Write("kvn.cmm",
        "AREA.OPEN A000 log.txt\n"
        "GLOBALON TIME 0.2s DO quit.cmm\n"
        "OPEN #1 mark.txt /Create\n"
        "WRITE #1 \"before\"\n"
        "CLOSE #1\n"
        "WRITE #3 \"no channel\"\n"
        "OPEN #1 mark.txt /Append\n"
        "WRITE #1 \"after\"\n"
        "CLOSE #1\n"
        "QUIT 0\n");
  const RunResult r = Run("kvn.cmm");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_EQ(Read("mark.txt"), "before\n");
  EXPECT_NE(Read("log.txt").find("file channel not open"), std::string::npos) << Read("log.txt");
}

TEST_F(ScriptProgram, ErrorWithHandlerRunsIt) {
  Write("kvn.cmm",
        "AREA.OPEN A000 log.txt\n"
        "ON ERROR GOTO failed\n"
        "WRITE #3 \"no channel\"\n"
        "QUIT 1\n"
        "failed:\n"
        "OPEN #1 mark.txt /Create\n"
        "WRITE #1 \"handled\"\n"
        "CLOSE #1\n"
        "QUIT 4\n");
  const RunResult r = Run("kvn.cmm");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_EQ(Read("mark.txt"), "handled\n");
  EXPECT_NE(Read("log.txt").find("file channel not open"), std::string::npos) << Read("log.txt");
}

TEST_F(ScriptProgram, PlainDoRunsAnEncryptedScript) {
  if (!CRYPT_DefaultSettings()) GTEST_SKIP() << "the fixture is made with the default key";
  std::filesystem::copy_file(KVN_SOURCE_DIR "/tests/core/fixtures/encrypted.cmm", dir_ + "/encrypted.cmm");
  Write("kvn.cmm", "DO encrypted.cmm\nQUIT 1\n");
  const RunResult r = Run("kvn.cmm");
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_EQ(Read("crypt_out.txt"), "encrypted script ran\n");
}

}  // namespace
