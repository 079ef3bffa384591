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

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.ok ? "ok " : "failed ") << o.key << " at " << o.errorColumn << " {" << o.state << "}";
}

std::string Record(const ParserResult& r, const char* text) {
  std::ostringstream os;
  os << "type " << r.type << " f_types " << r.f_types << " length " << r.length << " var " << r.s_variable
     << " adr " << r.s_adr << " tos " << r.s_tos << " end " << (r.p_ib ? r.p_ib - text : -1)
     << " last " << r.scaninfo.last_symbol << " lf " << r.scaninfo.skipped_LF << " value";
  const int n = std::clamp<std::int32_t>(r.length, 0, 16);
  for (int i = 0; i < n; ++i) os << ' ' << int{r.value[i]};
  return os.str();
}

std::string State(const char* text) {
  const ParState& s = g_par;
  std::ostringstream os;
  os << "result " << Record(s.result, text) << "; operand " << Record(s.operand, text) << "; pos "
     << (s.pos - text) << " token " << s.token << " at " << (s.tokenStart - text) << " \""
     << std::string(s.tokenText, static_cast<std::size_t>(s.tokenLength)) << "\" stack " << s.stackCount
     << " empty " << s.operandMayBeEmpty << " depth " << s.depth;
  return os.str();
}

enum class Radix { Classic, Hex };

struct FormCase {
  std::string text;
  bool form;  // whether the text is of the form
  std::uint32_t switches = 0;
};

std::ostream& operator<<(std::ostream& os, const FormCase& c) { return os << '"' << c.text << '"'; }

class ParFormTest : public ParTest, public ::testing::WithParamInterface<std::tuple<FormCase, Radix>> {
 protected:
  // Runs one way over the case's text (the form's when `byForm`).
  static Outcome Evaluate(const FormCase& c, bool byForm) {
    Outcome o;
    o.ok = Run(c.text, [&] {
      const char* text = CBF_ParseText() + CBF_ParseCursor();
      if (byForm) {
        ParForm form;
        ASSERT_TRUE(PAR_FormOf(text, c.switches, form));
        PAR_EvaluateForm(text, c.switches, form);
      } else {
        PAR_Evaluate(text, c.switches);
      }
      o.state = State(text);
    });
    if (!o.ok) {
      o.key = Key();
      o.errorColumn = ErrorColumn();
    }
    return o;
  }
};

TEST_P(ParFormTest, FormLeavesWhatTheFullEvaluationLeaves) {
  const auto& [c, radix] = GetParam();
  CBF_SetRadixMode(radix == Radix::Hex ? 16 : 0);
  ParForm form;
  EXPECT_EQ(PAR_FormOf(c.text.c_str(), c.switches, form), c.form);
  if (!c.form) return;
  // Both ways start from the same state: an evaluation leaves parts of the
  // records as the one before left them.
  static ParState start;
  start = g_par;
  const Outcome full = Evaluate(c, false);
  g_par = start;
  const Outcome byForm = Evaluate(c, true);
  EXPECT_EQ(byForm, full);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParFormTest,
    ::testing::Combine(
        ::testing::Values(
            // Single numbers, and numbers at the edges of 18 digits and of
            // 64 bits.
            FormCase{"0.", true}, FormCase{"5.", true}, FormCase{"1000000.", true},
            FormCase{"999999999999999999.", true}, FormCase{"1000000000000000000.", true},
            FormCase{"9223372036854775807.", true}, FormCase{"9223372036854775808.", true},
            FormCase{"18446744073709551615.", true}, FormCase{"18446744073709551616.", true},
            FormCase{"99999999999999999999999.", true}, FormCase{"007.", true},
            FormCase{"9223372036854775807.+1.", true}, FormCase{"0.-9223372036854775807.-2.", true},
            // Every binary operator, and their levels against each other.
            FormCase{"5.+1.", true}, FormCase{"5.-7.", true}, FormCase{"6.*7.", true}, FormCase{"7./2.", true},
            FormCase{"7.%3.", true}, FormCase{"1.<<3.", true}, FormCase{"256.>>4.", true},
            FormCase{"1.<<64.", true}, FormCase{"6.&3.", true}, FormCase{"6.|3.", true}, FormCase{"6.^3.", true},
            FormCase{"1.&&1.", true}, FormCase{"1.||2.", true}, FormCase{"1.^^3.", true},
            FormCase{"1.<2.", true}, FormCase{"2.<=2.", true}, FormCase{"3.==3.", true}, FormCase{"3.!=4.", false},
            FormCase{"5.>=6.", true}, FormCase{"7.>6.", true}, FormCase{"2.+3.*4.", true},
            FormCase{"2.*3.+4.", true}, FormCase{"2.+3.*4.<<1.>=7.", true}, FormCase{"1.+2.<3.*4.", true},
            FormCase{"10.-3.-2.", true}, FormCase{"100./10./5.", true}, FormCase{"1.|2.&3.^4.", true},
            FormCase{"1.<2.&&3.<4.", true}, FormCase{"1.+2.*3.-4./2.%3.<<1.>>1.&7.|8.^1.", true},
            FormCase{"0.-1.", true}, FormCase{"0.-1.>>1.", true},
            // Errors of the evaluation and of the argument's end.
            FormCase{"5./0.", true}, FormCase{"5.%0.", true}, FormCase{"1.+5./0.", true},
            FormCase{"1.<2.<3.", true}, FormCase{"1.==1.==1.", true}, FormCase{"1.&&2.", true},
            FormCase{"1.--2.&&5.", false}, FormCase{"1.^^1.", true},
            // "*" that ends the argument.
            FormCase{"6.*7.", false, kParSwStarEnds}, FormCase{"6.+7.", true, kParSwStarEnds},
            FormCase{"6.+7.", true, kParSwScanEnd},
            // Texts of another kind.
            FormCase{"", false}, FormCase{"5", false}, FormCase{"5.+1", false}, FormCase{"0x5.", false},
            FormCase{"0y1.", false}, FormCase{"1.5", false}, FormCase{"5. +1.", false}, FormCase{"5.+ 1.", false},
            FormCase{"5.+1. ", false}, FormCase{"(5.)", false}, FormCase{"-5.", false}, FormCase{"5.+-1.", false},
            FormCase{"5.!1.", false}, FormCase{"5.=1.", false}, FormCase{"5.++1.", false},
            FormCase{"5.--1.", false}, FormCase{"5.<>1.", false}, FormCase{"5.><1.", false}, FormCase{"5.+", false},
            FormCase{"5.+1.+", false}, FormCase{"5.s", false}, FormCase{"5.ms", false}, FormCase{"5.e3", false},
            FormCase{"5.x", false}, FormCase{"\"5.\"", false}, FormCase{"'5'", false}, FormCase{"5.,1.", false},
            FormCase{"5.+1.", false, kParSwBitNumbers},
            FormCase{"1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.", true},
            FormCase{"1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.+1.", false},
            FormCase{std::string(63, '1') + ".+1.", true}, FormCase{std::string(64, '1') + ".+1.", false}),
        ::testing::Values(Radix::Classic, Radix::Hex)));

}  // namespace
