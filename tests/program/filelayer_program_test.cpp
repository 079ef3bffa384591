// The start-up script that kvnview-win runs too (tests/win32): what it
// writes through the file layer, byte for byte the files beside it.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

using FileLayerProgram = progtest::ProgramDirTest;

TEST_F(FileLayerProgram, WritesTheBytesThatKvnviewWinIsComparedWith) {
  const std::string fixture = KVN_SOURCE_DIR "/tests/win32/fixtures/filelayer/";
  Write("kvn.cmm", progtest::ReadFile(fixture + "kvn.cmm"));
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("written.txt"), progtest::ReadFile(fixture + "written.txt"));
  EXPECT_EQ(Read("copied.txt"), progtest::ReadFile(fixture + "copied.txt"));
}

}  // namespace
