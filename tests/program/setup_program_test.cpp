// The real program's SETUP group from a headless script, on its own copy of
// the configuration: a palette entry lands as one line in the SCREEN=
// section, the external editor set by command gets the file and line as its
// arguments, and STOre writes the group's settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/program/run_kvnview.h"

namespace {

using progtest::RunResult;
using SetupProgram = progtest::ProgramDirTest;

TEST_F(SetupProgram, ColourLineExternalEditorAndStore) {
  const std::string original = Read("cfg.kvn");
  Write("original.kvn", original);
  // The editor records its arguments, one a line.
  Write("rec.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                  "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
  ASSERT_EQ(chmod((dir_ + "/rec.sh").c_str(), 0755), 0);
  Write("start.cmm",
        "SETUP.COLOR 3 0 65535 0\n"
        "SETUP.EDITEXT ON \"" + dir_ + "/rec.sh * #\"\n"
        // Numbers without a "." follow the radix (hex at start): "12." is line 12.
        "EDIT f.c 12.\n"
        "STOre s.cmm NoDate SETUP\n"
        "QUIT\n");
  const RunResult r = Run("start.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // diff: exactly one line added, in the SCREEN= section.
  const std::string diff = "diff " + dir_ + "/original.kvn " + dir_ + "/cfg.kvn > " + dir_ + "/d.txt";
  EXPECT_NE(std::system(diff.c_str()), 0);
  EXPECT_EQ(Read("d.txt"), "4a5\n> PALETTE 3 = 0 65535 0\n");
  for (int i = 0; i < 200 && !Exists("args.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The file name as EDIT expands it, the line, each one argument.
  EXPECT_EQ(Read("args.txt"), dir_ + "/f.c\n12\n");
  const std::string stored = Read("s.cmm");
  EXPECT_NE(stored.find("SETUP.EDITEXT ON \"" + dir_ + "/rec.sh * #\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("SETUP.TABSIZE 8"), std::string::npos) << stored;
}

// At start the palette lines of the configuration are read: a second run
// rewrites the file with the entry it read and the new one.
TEST_F(SetupProgram, ThePaletteOfTheConfigurationIsReadAtStart) {
  const std::string config = Read("cfg.kvn");
  const auto with = [&](const std::string& lines) {
    std::string text = config;
    text.insert(text.find("SCREEN=OFF\n") + 11, lines);
    return text;
  };
  Write("cfg.kvn", with("PALETTE 7 = 1 2 3\n"));
  Write("start.cmm", "SETUP.COLOR 9 4 5 6\nSETUP.COLOR 7\nSETUP.COLOR 8 7 7 7\nQUIT\n");
  const RunResult r = Run("start.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("cfg.kvn"), with("PALETTE 8 = 7 7 7\nPALETTE 9 = 4 5 6\n"));
  Write("start.cmm", "SETUP.COLOR 1 0 0 0\nQUIT\n");
  ASSERT_EQ(Run("start.cmm").exitCode, 0);
  EXPECT_EQ(Read("cfg.kvn"), with("PALETTE 1 = 0 0 0\nPALETTE 8 = 7 7 7\nPALETTE 9 = 4 5 6\n"));
}

TEST_F(SetupProgram, ARefusedDriverLineShowsTheDriversText) {
  Write("start.cmm", "SETUP.DRV 0 NOPIPE\nPRINT \"accepted\"\nSETUP.DRV 0 NO-SUCH-KEY\nQUIT\n");
  const RunResult r = Run("start.cmm");
  EXPECT_NE(r.output.find("accepted"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("syntax error"), std::string::npos) << r.output;
}

}  // namespace
