// Expressions over the globals of the HLL fixtures (tests/hll/fixtures/
// cn.elf, NIOS II C, and host32.elf, 32-bit C++), evaluated here over the
// loaded image and printed by gdb from the file ("print/x EXPR"): the hex
// forms must be equal.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "tests/support/peers.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

// A stream opened by popen must be closed by pclose, which also waits for the child. unique_ptr
// skips the deleter for a null pointer, so a popen that failed is not closed.
struct PipeCloser {
  void operator()(std::FILE* f) const { pclose(f); }
};

// gdb's answers to print/x of each expression, "$n = " taken off.
std::vector<std::string> GdbPrint(const std::string& file, const std::vector<std::string>& expressions) {
  // The timeout ends a gdb that hangs, -nx keeps the user's init files from changing the output,
  // and -batch makes gdb quit after the last command.
  std::string command = "timeout 60 gdb -nx -batch";
  // Single quotes carry *, &, <, > and | past the shell unchanged, so an expression in the tables
  // must not itself hold a single quote.
  for (const std::string& e : expressions) command += " -ex 'print/x " + e + "'";
  // stderr joins stdout so that gdb's error message takes the place of the missing answer and the
  // lines stay in step with the expressions.
  command += " '" + file + "' 2>&1";
  std::vector<std::string> lines;
  std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe) return lines;
  std::string line;
  // c is an int, because in a plain char the byte 0xFF could not be told from EOF.
  for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    const std::size_t eq = line.find(" = ");
    // "$3 = 0x2a" becomes "0x2a". A line without the "$n = " head gets a leading "?", so a gdb
    // message can't pass for a value and still shows up in the failure text.
    lines.push_back(line.rfind('$', 0) == 0 && eq != std::string::npos ? line.substr(eq + 3) : "?" + line);
    line.clear();
  }
  return lines;
}

class HllEvalLiveTest : public LoadTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before HLL_CurrentContext is set. GoogleTest still calls
    // TearDown, which takes the null pointer as the sign that nothing was set up.
    if (!peers::OnPath("gdb")) GTEST_SKIP() << "gdb not found";
    LoadTest::SetUp();
    SYM_Init();
    Up();
    // HLL_ExprContextInit takes no argument, so the context has to be made the current one first.
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
  }
  void TearDown() override {
    if (HLL_CurrentContext) {
      // The context is freed while it is still current, then the pointer is cleared, which leaves
      // null for the next test's SetUp to skip on.
      HLL_ExprContextFree();
      HLL_CurrentContext = nullptr;
      SYM_Init();
      LoadTest::TearDown();
    }
  }

  // Our value in gdb's hex form: the bits of the result's width; an array
  // extract as its elements in braces.
  std::string Ours(const std::string& text) {
    // strncpy fills the rest of the field with zeros, so a short expression keeps no tail of a
    // longer one evaluated before it.
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    std::string out;
    const bool done = HLL_Try([&] {
      HLL_ExprEval();
      HllValue* v = context_.result;
      char buffer[40];
      // For a type of kind 21, first points to an HllSliceInfo. Such a result is printed from
      // target memory, element by element, as gdb prints arr[1]@3.
      if (v->type && v->type->kind == 21) {
        const auto* info = static_cast<const HllSliceInfo*>(v->type->first);
        AddressValue a{};
        const std::int32_t size = HLL_ExprGetAddressRange(&a);
        const std::uint32_t element = info->element->size;
        const std::vector<std::uint8_t> bytes = Memory(a.offset, static_cast<std::uint32_t>(size));
        out = "{";
        // A slice of three 4-byte elements has 12 bytes and gives at = 0, 4 and 8; the condition
        // also stops before an incomplete last element.
        for (std::uint32_t at = 0; at + element <= bytes.size(); at += element) {
          std::uint64_t n = 0;
          // The target is little-endian, so the bytes are taken from the highest down: 78 56 34 12
          // becomes 0x12345678.
          for (std::uint32_t k = element; k > 0; --k) n = (n << 8) | bytes[at + k - 1];
          std::snprintf(buffer, sizeof buffer, "%s0x%" PRIx64, at ? ", " : "", n);
          out += buffer;
        }
        out += "}";
        return;
      }
      std::uint64_t n = static_cast<std::uint64_t>(HLL_ValueAsInt64(v));
      // A bit field is shown in 4 bytes, whatever the size of its declared type; other results use
      // the size of their type.
      const std::uint32_t size = v->bitWidth ? 4 : v->type->size;
      // The sign extension beyond the type is cut off: -7 in 4 bytes becomes 0xfffffff9, in 2
      // bytes 0xfff9. Eight bytes are left alone, since a shift by 64 is undefined.
      if (size < 8) n &= (1ull << (size * 8)) - 1;
      std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, n);
      out = buffer;
    });
    // A failed evaluation becomes "error KEY", which equals no hex form, so the mismatch report
    // names the cause.
    return done ? out : std::string("error ") + (HLL_PendingErrorKey ? HLL_PendingErrorKey : "?");
  }

  // Each entry is our expression, or "ours => gdb's" where the notations
  // differ (slices: arr[1..3] is gdb's arr[1]@3).
  void Compare(const std::string& file, const std::vector<std::string>& entries) {
    std::vector<std::string> ours, gdb;
    for (const std::string& e : entries) {
      // Without an arrow, find gives npos, and substr(0, npos) is the whole entry, which then
      // serves both sides. With one, the 4 skipped characters are " => ".
      const std::size_t arrow = e.find(" => ");
      ours.push_back(e.substr(0, arrow));
      gdb.push_back(arrow == std::string::npos ? e : e.substr(arrow + 4));
    }
    const std::vector<std::string> theirs = GdbPrint(HllFixture(file), gdb);
    // Answers are matched to expressions by index alone. One answer spread over two lines would
    // shift those after it, so the counts must agree before the loop.
    ASSERT_EQ(theirs.size(), gdb.size()) << file;
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(Ours(ours[i]), theirs[i]) << file << ": " << ours[i];
  }

  // HLL_CurrentContext points at this member from SetUp to TearDown, so it has to live as long as
  // the fixture.
  HllContext context_;
};

TEST_F(HllEvalLiveTest, CProgramAgreesWithGdb) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  Compare("cn.elf",
          {"c_int", "c_uint", "c_llong", "c_ullong", "c_short", "c_ushort", "c_schar", "c_char", "c_uchar",
           "c_long", "c_state", "c_int / 7", "c_int % 7", "c_llong / 3", "c_llong % 1000", "c_ullong >> 4",
           "c_uint * 3", "c_uint / 3", "c_int << 3", "c_int >> 3", "c_uint >> 3", "c_int & 0xff00",
           "c_int | 7", "c_int ^ c_uint", "c_array[3]", "c_matrix[1][0]", "c_point.x", "c_point.y",
           "c_node1.next->value", "c_node2.value + c_node1.value", "*c_intptr", "c_flags.ready",
           "c_flags.mode", "c_flags.level", "c_flags.rest", "c_word.w", "c_word.h[1]", "c_word.b[3]",
           "sizeof(c_record)", "sizeof(c_flags)", "(int)(c_double * 4)", "(int)(c_float * 2)",
           "c_string[4]", "c_strptr[2]", "&c_array[4] - &c_array[1]", "c_intptr == &c_int",
           "c_int < c_short", "c_ushort > c_uchar", "c_llong < 0", "!c_zero", "c_zero || c_int",
           "c_int ? c_short : c_long", "(char)c_int", "(unsigned short)c_int", "(long long)c_int",
           "c_array[1..3] => c_array[1]@3", "c_matrix[1][0..2] => c_matrix[1][0]@3", "c_string[0..4] => c_string[0]@5",
           "c_llong >> 8", "c_ullong * 3", "(unsigned)c_llong", "c_double > c_float", "(int)c_double",
           "sizeof(struct node)", "&c_matrix[1][2] - &c_matrix[0][0]", "c_record.pos.x", "sizeof c_record.name",
           "c_state == 4", "(char)c_uint", "c_ullong + c_llong", "c_ushort * c_ushort", "c_short * c_short"});
}

// The entries use qualified C++ names such as ns::Der::d and gDiamond.VRight::VBase::v, hence the
// demangling switched on before Compare. Several entries reach one member by different routes:
// gDer.d and gDer.*(&ns::Der::d) must both match gdb.
TEST_F(HllEvalLiveTest, CppProgramAgreesWithGdb) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("host32.elf") + " /GCC3"), "") << Message();
  ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
  Compare("host32.elf",
          {"gDer.d", "gDer.b", "gDer.colour", "gMulti.o", "gMulti.m", "gMulti.b", "gBits.lo", "gBits.mid",
           "gBits.hi", "gBoxLL.value", "gBoxI.value", "gColour", "gArray.items[1]", "sizeof(gDer)",
           "sizeof(gMulti)", "gBoxLL.value >> 4", "gBoxLL.value * 3", "gBoxI.value / 5", "gBoxI.value % 5",
           "-gBoxI.value", "~gBoxI.value", "gBits.mid * 3", "gBits.hi + gBits.lo", "gDer.d << 3",
           "(char *)&gMulti.m - (char *)&gMulti", "gBoxI.value == 42", "gBits.mid < 0", "gDer.b * gDer.d",
           "gDer.*(&ns::Der::d)", "(&gMulti)->*(&Multi::m)", "gDer.*(&ns::Der::d) + gMulti.o",
           "(Other *)&gMulti", "((Other *)&gMulti)->o", "gMulti.Other::o", "gMulti.ns::Base::b", "(ns::Base *)&gMulti", "(ns::Base *)&gDer",
           // Virtual bases, nested bases, static members and pointers to members.
           "gDiamond.dd", "gDiamond.l", "gDiamond.r", "gDiamond.v", "gVLeft.v", "gVBasePtr->v", "gVRightPtr->v",
           "gVRightPtr->r", "gDiamond.VBase::v", "gDiamond.VRight::VBase::v", "gDiamond.VLeft::l",
           "gNest.Outer::Inner::m", "gNest.m", "gNest.n", "(VRight *)&gDiamond", "(VBase *)&gDiamond",
           "(VBase *)&gVLeft", "gVBasePtr", "((VRight *)&gDiamond)->v", "&gDiamond.v", "gOver.k", "gOver.total",
           "sizeof(gDiamond)", "sizeof(gPmfVf)", "sizeof(gPmfPick)", "gPmfPick", "gPmfVf", "gPmfVg", "gPmdDd",
           "&Diamond::dd", "&VBase::vf", "gDiamond.*gPmdDd", "(&gDiamond)->*gPmdDd"});
}

// Operands narrower than int take part as ints, as in C: an unsigned char
// with an int is an int, negation and complement act on the promoted
// operand.
TEST_F(HllEvalLiveTest, NarrowOperandsArePromotedAsInC) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  // c is the answer by the rules of C. With c_uchar = 200 (0xc8), -c_uchar is -200 = 0xffffff38
  // and ~c_uchar is 0xffffff37; without promotion they would be the single bytes 0x38 and 0x37.
  struct Case {
    const char* text;
    const char* c;
  } cases[] = {
      {"c_uchar + 1 > -1", "0x1"}, {"-c_uchar", "0xffffff38"},     {"-c_char", "0xffffffbf"},
      {"~c_schar", "0x4"},         {"c_uchar * -1 < 0", "0x1"},    {"c_ushort > c_short", "0x1"},
      {"~c_uchar", "0xffffff37"},  {"c_uchar << 24", "0xc8000000"}, {"c_ushort - 54322", "0xffffffff"},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.emplace_back(c.text);
  const std::vector<std::string> theirs = GdbPrint(HllFixture("cn.elf"), texts);
  ASSERT_EQ(theirs.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // gdb is checked against the table first, so a wrong table entry or a changed fixture shows up
    // apart from an error of our evaluator.
    EXPECT_EQ(theirs[i], cases[i].c) << texts[i];
    EXPECT_EQ(Ours(texts[i]), theirs[i]) << texts[i];
  }
}

}  // namespace
