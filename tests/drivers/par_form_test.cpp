// Arguments of decimal numbers and binary operators ("5.+1.", the form of
// the integer macro values in a script's arithmetic) take the evaluator's
// way over their tokens: what that way leaves, its value, its errors and
// their positions, must be what the full evaluation leaves for the same text.
// Texts that are not of the form must be recognised as such.
#include <cstring>
#include <sstream>
#include <string>

#include "core/parstate.h"
#include "tests/core/par_fixture.h"
#include "tests/core/zev_fixture.h"

namespace {

// What an evaluation leaves: the result and left-operand records, the
// scanner's place and token, or the error and where it was shown.
struct Outcome {
  bool ok = false;
  std::string key;
  int errorColumn = -1;
  std::string state;

  bool operator==(const Outcome&) const = default;
};

enum class Radix { Classic, Hex };

// The same arithmetic reached through script lines: macro values with
// blanks and quotes are inserted into the line before its expression is
// read, so such a line is no longer of the form and takes the full way.
struct MacroCase {
  std::string setup;  // script lines before the assignment
  std::string line;   // the assignment
  std::string value;  // of &r afterwards, or the error key
};

std::ostream& operator<<(std::ostream& os, const MacroCase& c) { return os << c.line; }

class ZevFormTest : public ZevTest, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(ZevFormTest, AssignmentGivesItsValueOrError) {
  const MacroCase& c = GetParam();
  Run("LOCAL &r &a &b\n"
      "&r=\"unset\"\n"
      "ON ERROR GOTO failed\n" +
      c.setup + c.line +
      "\n"
      "PRINT \"&r\"\n"
      "ENDDO\n"
      "failed:\n"
      "PRINT \"failed\"\n"
      "ENDDO\n");
  const std::vector<std::string> printed = Printed();
  ASSERT_EQ(printed.size(), 1u);
  if (printed[0] == "failed") {
    EXPECT_EQ(Key(), c.value);
  } else {
    EXPECT_EQ(printed[0], c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Macros, ZevFormTest,
    ::testing::Values(MacroCase{"&a=5.\n", "&r=&a+1.", "6."}, MacroCase{"&a=5.\n&b=7.\n", "&r=&a*&b-&a", "30."},
                      MacroCase{"&a=2.\n", "&r=&a+3.*4.<<1.", "26."},
                      MacroCase{"&a=5.\n", "&r=&a<6.", "(0==0)"},
                      MacroCase{"&a=9223372036854775807.\n", "&r=&a+1.", "-9223372036854775808."},
                      MacroCase{"&a=0.\n", "&r=5./&a", "##PAR_233"},
                      MacroCase{"&a=1.\n", "&r=&a<2.<3.", "##PAR_200"},
                      // Values with blanks: the line is no longer of the form.
                      MacroCase{"&a=\"5. \"\n", "&r=&a+1.", "##cbf_nomorearg"},
                      MacroCase{"&a=\" 5.\"\n", "&r=1.+&a", "##PAR_253"},
                      MacroCase{"&a=\"5.+1\"\n", "&r=&a.", "6."},
                      MacroCase{"&a=\"1.+2.\"\n", "&r=&a*3.", "7."},
                      // Values with quotes, outside and inside a string.
                      MacroCase{"&a=\"\"\"x\"\"\"\n", "&r=&a+\"y\"", "xy"},
                      MacroCase{"&a=\"\"\"x\"\"\"\n", "&r=\"&a\"", "\"x\""},
                      // Other radixes: the decimal number is the stronger type.
                      MacroCase{"&a=0x10\n", "&r=&a+1.", "17."},
                      MacroCase{"&a=0y101\n", "&r=&a+1.", "6."},
                      MacroCase{"&a=2.5\n", "&r=&a+1.", "3.5"}));

}  // namespace
