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

std::string TimeForm(std::int64_t units) {
  char b[32];
  return std::string(b, static_cast<std::size_t>(FMT_TimeFullTrim(b, units)));
}

TEST_F(ZevPrintTest, ItemFormats) {
  SoftFloat half;
  MATH_ParseFloat("1.5", &half);
  char floatText[40];
  const std::string floatForm(floatText, static_cast<std::size_t>(MATH_FormatFloatValue(floatText, half)));
  char maskText[40];
  const std::string maskForm(maskText, static_cast<std::size_t>(FMT_HexMasked64(maskText, 0x1200, 0, 0xFF, 0)));
  struct Case {
    std::string items;
    std::string printed;
  };
  const Case cases[] = {
      {"0x1F", "1F"},
      // A number without a point is hexadecimal: the product is a Hex value,
      // printed short without a radix mark; with points it is decimal.
      {"6*7", "2A"},
      {"6.*7.", "42"},
      {"%Decimal 0x1F", "31"},
      {"%BINary 0x5", "00000101"},
      {"%Ascii 0x41", "A"},
      {"10.", "10"},
      {"%Hex 10.", "0A"},
      {"-3.", "-3"},
      {"1==1 \"|\"", "TRUE |"},
      {"1==2", "FALSE"},
      {"'a'", "a"},
      {"%Decimal 'a'", "97"},
      {"\"ab\" \"cd\"", "abcd"},
      {"0y101", "00000101"},
      {"%Hex 0y101", "5"},
      {"1.5", floatForm},
      {"FCOS(0.0)", "1.0"},
      {"FEXP(0.0)", "1.0"},
      {"FCOS(-0.5) \"|\" FCOS(0.5)", "0.877582561890373|0.877582561890373"},
      {"1.5s", TimeForm(12800000000 + 6400000000)},
      {"1s--2s", TimeForm(12800000000) + "--" + TimeForm(25600000000)},
      {"0x12xx", maskForm},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::size_t before = Printed().size();
    ASSERT_EQ(Exec("PRINT " + c.items), 1) << c.items << " " << Key();
    const Lines lines = Printed();
    ASSERT_EQ(lines.size(), before + 1) << c.items;
    EXPECT_EQ(lines.back(), c.printed) << c.items;
  }
  EXPECT_EQ(Exec("PRINT 1 +"), 0) << "a broken expression";
}

TEST_F(ZevPrintTest, ContinueAndHomeInAnArea) {
  Exec("AREA.Create SMALL 20. 3.");
  Exec("PRINT \"a\"");
  Exec("PRINT %CONTinue \"b\"");
  Exec("PRINT \"c\"");
  const int small = AREA_Find("SMALL");
  EXPECT_EQ(AREA_RingLine(small, 1), "ab");
  EXPECT_EQ(AREA_RingLine(small, 2), "c");
  // The fourth line of a three-line area turns the ring.
  Exec("PRINT \"d\"");
  EXPECT_EQ(AREA_RingLine(small, 0), "ab");
  EXPECT_EQ(AREA_RingLine(small, 2), "d");
  Exec("PRINT %HOME \"top\"");
  EXPECT_EQ(AREA_RingLine(small, 0), "top");
  // Text beyond the area's width is cut.
  Exec("PRINT \"" + std::string(30, 'w') + "\"");
  EXPECT_EQ(AREA_RingLine(small, 1), std::string(20, 'w'));
}

TEST_F(ZevPrintTest, StringOptionBreaksLines) {
  Exec("PRINT %String \"one\" CONV.CHAR(0x0A) \"two\"");
  const Lines lines = Printed();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "one");
  EXPECT_EQ(lines.back(), "two");
}

TEST_F(ZevPrintTest, AreaCommands) {
  EXPECT_EQ(AREA_Count(), 2);  // A000 and the fixture's OUT
  EXPECT_EQ(AREA_Name(0), "A000");
  for (int i = 2; i < kAreaMax; ++i) EXPECT_EQ(Exec("AREA.Create"), 1);
  EXPECT_EQ(AREA_Name(9), "A009");
  EXPECT_EQ(Exec("AREA.Create"), 0);
  EXPECT_EQ(Key(), "#win_tmareas");
  EXPECT_EQ(Exec("AREA.Select NOSUCH"), 0);
  EXPECT_EQ(Key(), "##com_invarea");
  EXPECT_EQ(Exec("AREA.Create X 9."), 0);
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  EXPECT_EQ(Exec("AREA.Create OUT 4097."), 0);
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  // An existing name is selected and gets a new ring of the size given.
  EXPECT_EQ(Exec("AREA.Create out 30. 4."), 1) << Key();
  EXPECT_EQ(AREA_Selected(), AREA_Find("OUT"));
  EXPECT_EQ(AREA_Columns(AREA_Selected()), 30);
  EXPECT_EQ(AREA_Lines(AREA_Selected()), 4);
  Exec("PRINT \"x\"");
  Exec("AREA.CLEAR OUT");
  EXPECT_EQ(AREA_RingLine(AREA_Find("OUT"), 3), "");
  EXPECT_EQ(Exec("AREA.CLEAR NOSUCH"), 1) << "a name that no area has does nothing";
  EXPECT_EQ(Exec("AREA.RESet"), 1);
  EXPECT_EQ(AREA_Count(), 1);
  EXPECT_EQ(AREA_Selected(), 0);
}

TEST_F(ZevPrintTest, ChannelErrors) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"WRITE #3 \"x\"", "#zev_filenopen"},
      {"READ #4 &x", "#zev_filenopen"},
      {"WRITE 3 \"x\"", "##cbf_serror"},
      {"WRITE #20 \"x\"", "##cbf_serror"},
      {"WRITE #1x \"x\"", "##cbf_serror"},
      {"READ #1 x", "##zev_notmacro"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.line), 0) << c.line;
    EXPECT_EQ(Key(), c.key) << c.line;
  }
  EXPECT_EQ(Exec("OPEN #1 " + (dir_ / "nosuch/x.txt")), 0);
  EXPECT_NE(Key().find("FILE"), std::string::npos) << Key();
}

}  // namespace
