// The real program's host file commands from a headless script: a log that
// follows LOG.OFF and LOG.ON and keeps keys out, gzip and cipher round trips
// through files, ComPare and FIND with their script results, and the
// command history saved as a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

using progtest::RunResult;
using HostFilesProgram = progtest::ProgramDirTest;

TEST_F(HostFilesProgram, ScriptRoundTripsFilesAndLogsWhatRan) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "line " + std::to_string(i) + (i == 2500 ? " needle" : "") + "\n";
  Write("data.txt", data);
  Write("start.cmm",
        "LOG.OPEN run.log\n"
        "PRINT \"first\"\n"
        "LOG.OFF\n"
        "LOG.OFF\n"
        "LOG.ON\n"
        "PRINT \"hidden\"\n"
        "LOG.ON\n"
        "ZIP data.txt data.gz /9\n"
        "UNZIP data.gz back.txt\n"
        "ENCRYPT \"secret-key-1\" data.txt data.enc\n"
        "DECRYPT \"secret-key-1\" data.enc plain.txt\n"
        "OPEN #1 result.txt /Create\n"
        "ComPare data.txt plain.txt\n"
        "WRITE #1 \"same \" FOUND()\n"
        "ComPare data.txt data.gz\n"
        "WRITE #1 \"differ \" FOUND()\n"
        "FIND data.txt , \"needle\"\n"
        "WRITE #1 \"needle \" FOUND()\n"
        "FIND data.txt , \"haystack\"\n"
        "WRITE #1 \"haystack \" FOUND()\n"
        "CLOSE #1\n"
        "PRINT \"last\"\n"
        "LOG.CLOSE\n"
        "QUIT\n");
  const RunResult r = Run("start.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("back.txt"), data);
  EXPECT_EQ(Read("plain.txt"), data);
  // WRITE shows booleans in a field of five.
  EXPECT_EQ(Read("result.txt"), "same FALSE\ndiffer TRUE \nneedle TRUE \nhaystack FALSE\n");
  EXPECT_EQ(std::system(("gzip -t " + dir_ + "/data.gz").c_str()), 0);
  const std::string log = Read("run.log");
  const std::size_t first = log.find("PRINT \"first\"");
  const std::size_t zip = log.find("ZIP data.txt data.gz /9");
  const std::size_t last = log.find("PRINT \"last\"");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_LT(first, zip) << log;
  EXPECT_LT(zip, last) << log;
  EXPECT_EQ(log.find("hidden"), std::string::npos) << log;
  // Lines that carry a key are not written.
  EXPECT_EQ(log.find("secret-key-1"), std::string::npos) << log;
}

}  // namespace
