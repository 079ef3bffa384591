// Script lines that run again: what a statement keeps from one run to the
// next (its command text and macro references, its command row, the parse
// state up to its handler, the form of its expression) must not change what
// it does when the macros, the command tables or their rows change between
// the runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/core/zev_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The debugger's commands of these tests: COUNT [value] counts its runs,
// LOCKCOUNT and UNLOCKCOUNT lock and unlock it (a change of its row's flags
// only, which no table change announces).
std::vector<std::string> g_counted;

CommandEntry kPlanRoot[] = {
    {kCmdCommand, "COUNT", nullptr, "  COUNT  ", 0,
     [](std::uintptr_t) {
       const int type = CBF_ValueArg(" <value> ");
       CBF_EndOfArgs();
       g_counted.push_back(type == 0x8000 ? "-" : std::to_string(CBF_ArgResult().value));
       return 1;
     },
     nullptr},
    {kCmdCommand, "LOCKCOUNT", nullptr, "LOCKCOUNT", 0,
     [](std::uintptr_t) {
       CBF_EndOfArgs();
       CBF_LockKeyword(kPlanRoot, "COUNT", 1);
       return 1;
     },
     nullptr},
    {kCmdCommand, "UNLOCKCOUNT", nullptr, "UNLOCKCNT", 0,
     [](std::uintptr_t) {
       CBF_EndOfArgs();
       CBF_LockKeyword(kPlanRoot, "COUNT", 0);
       return 1;
     },
     nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Expression arguments of decimal numbers and binary operators (the form of
// integer macro values) are evaluated over their tokens: the values, the
// errors and their positions are the parser's.
struct ExpressionCase {
  const char* expression;
  const char* value;  // of &r, or the error key
  int errorOffset;    // in the line "B::&r=..." (-1 none)
};

class ZevExpressionFormTest : public ZevTest, public ::testing::WithParamInterface<ExpressionCase> {};

TEST_P(ZevExpressionFormTest, AssignsThePartsValueOrShowsItsError) {
  const ExpressionCase& c = GetParam();
  Exec("&r=\"-\"");
  WIN_ClearMessageLine();
  const int ok = Exec(std::string("&r=") + c.expression);
  if (c.errorOffset < 0) {
    EXPECT_EQ(ok, 1) << c.expression;
    EXPECT_STREQ(ZEV_MacroValue("&r"), c.value) << c.expression;
  } else {
    EXPECT_EQ(ok, 0) << c.expression;
    EXPECT_EQ(Key(), c.value) << c.expression;
    EXPECT_EQ(CBF_ErrorOffset(), c.errorOffset) << c.expression;
    EXPECT_STREQ(ZEV_MacroValue("&r"), "-") << c.expression;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ZevExpressionFormTest,
    ::testing::Values(
        // Precedence and left association over the climbing levels.
        ExpressionCase{"2.+3.*4.", "14.", -1}, ExpressionCase{"2.*3.+4.", "10.", -1},
        ExpressionCase{"5.-7.", "-2.", -1}, ExpressionCase{"255.&15.|256.^1.", "271.", -1},
        ExpressionCase{"18.>>2.", "4.", -1}, ExpressionCase{"7./2.", "3.", -1},
        // Comparisons and logic give Booleans; one comparison at most.
        ExpressionCase{"5.<10.", "(0==0)", -1}, ExpressionCase{"10.<=5.", "(0==1)", -1},
        ExpressionCase{"1.==1.&&2.>1.", "(0==0)", -1}, ExpressionCase{"3.!=3.", "(0==1)", -1},
        ExpressionCase{"1.<2.<3.", "##PAR_200", 11},
        // 64 bits: wrapping arithmetic, numbers that do not fit, no divisor.
        ExpressionCase{"9223372036854775807.+1.", "-9223372036854775808.", -1},
        ExpressionCase{"1.<<63.", "-9223372036854775808.", -1},
        ExpressionCase{"123456789012345678.*10.", "1234567890123456780.", -1},
        ExpressionCase{"9223372036854775808.", "##PAR_298", 6}, ExpressionCase{"7.%0.", "##PAR_233", 9},
        // Operators the form does not take go the general way.
        ExpressionCase{"1.=2.", "##PAR_104", 9}, ExpressionCase{"1.^^0.", "##STDPAR_101", 6},
        ExpressionCase{"1.+2.+3.+4.+5.+6.+7.+8.+9.+10.+11.+12.+13.+14.+15.+16.+17.", "153.", -1}));

}  // namespace
