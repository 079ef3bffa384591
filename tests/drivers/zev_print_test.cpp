// PRINT and its formats, message areas, and the file channels of OPEN,
// WRITE, READ and CLOSE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/host/softfloat.h"
#include "tests/core/zev_fixture.h"
#include "core/host/fmt.h"

namespace {

using Lines = std::vector<std::string>;

class ZevPrintTest : public ZevTest {};

TEST_F(ZevPrintTest, AreaLogFilesReceiveEveryCompletedLine) {
  const std::string log = dir_ / "log.txt";
  WriteFile(log, "old\n");
  ASSERT_EQ(Exec("AREA.OPEN A000 " + log + " /Append"), 1);
  Exec("AREA.Select A000");
  // The trailing blanks do not reach the log: "first   " is written as "first".
  Exec("PRINT \"first   \"");
  WIN_Message("second");
  EXPECT_EQ(ReadFile("log.txt"), "old\nfirst\nsecond\n") << "each line reaches the file at once";
  // Without /Append the file starts empty again, so the three earlier lines are missing from the
  // last check.
  ASSERT_EQ(Exec("AREA.OPEN A000 " + log), 1);
  WIN_Message("fresh");
  Exec("AREA.CLOSE");
  WIN_Message("after close");
  EXPECT_EQ(ReadFile("log.txt"), "fresh\n");
}

TEST_F(ZevPrintTest, AreaWithLogPrintsWholeLines) {
  const std::string log = dir_ / "out.log";
  Exec("AREA.OPEN OUT " + log);
  Exec("PRINT \"one\"");
  Exec("PRINT %CONTinue \"two\"");
  // "one" is already in the file as a finished line, so %CONTinue cannot extend it there and "two"
  // gets its own line.
  EXPECT_EQ(ReadFile("out.log"), "one\ntwo\n");
}

TEST_F(ZevPrintTest, ChannelsWriteAndRead) {
  const std::string out = dir_ / "chan.txt";
  // %CONTinue leaves "b" open for the "c" that follows, giving "bc". "#01." names the same channel
  // as "#1". EOF() turns true only after a READ finds no line, so the loop checks it between
  // reading and printing.
  Run("&x=5.\n"
      "OPEN #1 " + out + " /Create\n"
      "WRITE #1 \"a\" &x\n"
      "WRITE #1 %CONTinue \"b\"\n"
      "WRITE #1 \"c\"\n"
      "CLOSE #1\n"
      "OPEN #01. " + out + " /Append\n"
      "WRITE #1 \"more words here\"\n"
      "CLOSE #1\n"
      "OPEN #2 " + out + " /Read\n"
      "RePeaT\n"
      "(\n"
      "  READ #2 &w %LINE &rest\n"
      "  IF !EOF()\n"
      "    PRINT \"&w|&rest\"\n"
      ")\n"
      "WHILE !EOF()\n"
      "READ #2 &again\n"
      "PRINT \"end=&again\" EOF()\n");
  EXPECT_EQ(ReadFile("chan.txt"), "a5\nbc\nmore words here\n");
  // &w takes the first word and %LINE the remainder with its leading blank, hence "more| words
  // here".
  EXPECT_EQ(Printed(), (Lines{"a5|", "bc|", "more| words here", "end=TRUE"}));
  EXPECT_EQ(ZEV_ChannelAtEof(2), -1) << "the end of the script closed the channels";
}

TEST_F(ZevPrintTest, ReadRefusesOverlongLines) {
  const std::string in = dir_ / "long.txt";
  // 4094 characters is the longest line READ accepts. The second line has one more, and its error
  // stops the script before the last PRINT.
  WriteFile(in, std::string(4094, 'a') + "\n" + std::string(4095, 'b') + "\n");
  Run("OPEN #1 " + in + " /Read\nREAD #1 %LINE &a\nPRINT STRING.LEN(\"&a\")\nREAD #1 %LINE &b\nPRINT \"not\"\n");
  EXPECT_EQ(Printed(), Lines{"4094"});
  EXPECT_EQ(Key(), "#cbf_linetoolong");
}

TEST_F(ZevPrintTest, AppendAddsALine) {
  const std::string file = dir_ / "app.txt";
  WriteFile(file, "first\n");
  Exec("APPEND " + file + " \"second \" 2.");
  Exec("APPEND " + file + " \"third\"");
  EXPECT_EQ(ReadFile("app.txt"), "first\nsecond 2\nthird\n");
}

TEST_F(ZevPrintTest, StopPrintsAndHalts) {
  Run("PRINT \"a\"\nSTOP \"stopped \" 1.\nPRINT \"b\"\n");
  EXPECT_EQ(Printed(), (Lines{"a", "stopped 1"}));
  EXPECT_FALSE(ZEV_IsRunning());
  // STOP keeps the script level, unlike running off the end of the script.
  EXPECT_TRUE(ZEV_HasScriptLevel());
}

}  // namespace
