// C++ calls of an overload set on the built-in simulator, stopped where
// nios2-elf-gdb's "break main" stops on QEMU, in the fixture program
// tests/symbols/fixtures/optstep/shapes.cpp at -O0 and -O2: every
// expression of calls.ref.sh (each overload, promotions and conversions,
// a reference argument, too few and too many arguments, ambiguous calls, a
// virtual member and a call through a pointer to it, the address of an
// overloaded name, "*" of an integer) is printed with Var.PRINT and must
// give gdb's value (calls-oN.gdb.txt), or a refusal where gdb refuses.
// Where the language chooses otherwise than gdb does, the row says what the
// language gives and why; so does the one open difference of the
// simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hllcall.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "views/varformat.h"

namespace {

std::string OptstepPath(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/optstep/" + name;
}

// The simulator on the test clock runs few instructions per "second": a
// target call waits until the target stops.
int WaitLong(std::uint32_t) {
  int still = 1;
  for (int i = 0; i < 4000 && still; ++i) still = EMU_WaitForStop(50);
  return still;
}

// gdb's answers: "stop|PC", then "|EXPRESSION|" and the line gdb printed.
struct GdbAnswers {
  std::uint32_t stop = 0;
  std::vector<std::pair<std::string, std::string>> rows;  // expression, answer
};

GdbAnswers ReadAnswers(const std::string& path) {
  GdbAnswers a;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("stop|", 0) == 0) {
      a.stop = static_cast<std::uint32_t>(std::strtoul(line.c_str() + 5, nullptr, 16));
    } else if (line.size() >= 2 && line.front() == '|' && line.back() == '|') {
      std::string answer;
      std::getline(in, answer);
      a.rows.emplace_back(line.substr(1, line.size() - 2), answer);
    }
  }
  return a;
}

// gdb's refusals and our lines that refuse alike: the key of the error, or
// the value's text of a failed read.
const std::map<std::string, std::set<std::string>>& Refusals() {
  static const std::map<std::string, std::set<std::string>> refusals = {
      {"Too few arguments in function call.", {"error #hll_fewargs"}},
      {"Cannot resolve function over to any overloaded instance", {"error #hll_ovlnone"}},
      // Of a function without overloads: too many arguments, or none that fit.
      {"Cannot resolve function walk to any overloaded instance", {"error #hll_manyargs", "error #hll_ovlnone"}},
      {"Cannot access memory at address 0xdeadbeef", {"ERROR:BUSERROR"}},
  };
  return refusals;
}

// The rows where the language and gdb part: our line, and why.
struct Deliberate {
  const char* expression;
  const char* ours;
  const char* reason;
};
const std::vector<Deliberate>& DeliberateRows() {
  static const std::vector<Deliberate> rows = {
      {"geo::over(small)", "5", "short to int is a promotion, to long long a conversion: over(int)"},
      {"geo::over(letter)", "66", "char to int is a promotion, to long long a conversion: over(int)"},
      {"geo::over('a')", "98", "char to int is a promotion, to long long a conversion: over(int)"},
      {"geo::over(3u)", "error #hll_ovlamb", "unsigned int converts to int, long long and double alike"},
      {"geo::over(5L)", "error #hll_ovlamb", "long converts to int, long long and double alike"},
      {"geo::over(g_word)", "error #hll_ovlamb", "unsigned int converts to int, long long and double alike"},
      {"&geo::over", "error #hll_ovladdr", "the name alone names none of the seven overloads"},
      // Not the language's choice: an open difference of the simulator.
      {"*g_word", "0", "the simulator's memory answers every address: a page never written reads as 0"},
  };
  return rows;
}

// The problem of our line against gdb's answer ("" when they agree).
std::string Compare(const std::string& expression, const std::string& ours, const std::string& gdb) {
  for (const Deliberate& d : DeliberateRows())
    if (expression == d.expression) return ours == d.ours ? "" : std::string("expected ") + d.ours + ": " + d.reason;
  if (gdb.rfind("$", 0) != 0) {
    const auto refusal = Refusals().find(gdb);
    if (refusal == Refusals().end()) return "a refusal the test does not know";
    return refusal->second.count(ours) ? "" : "gdb refuses";
  }
  const std::string value = gdb.substr(gdb.find(" = ") + 3);
  // A function's address: "(TYPE) 0xADDRESS <NAME>".
  if (value.rfind("(", 0) == 0) {
    const std::size_t hex = value.find(") 0x");
    if (hex == std::string::npos) return "an answer the test does not know";
    return ours.rfind("0x", 0) == 0 &&
                   std::strtoul(ours.c_str(), nullptr, 16) == std::strtoul(value.c_str() + hex + 2, nullptr, 16)
               ? ""
               : "another address";
  }
  // A pointer to a virtual member function, "&virtual CLASS::NAME() const":
  // shown as the method of its virtual-table slot and the adjustment of
  // the object pointer (none in a class of a single base).
  if (value.rfind("&virtual ", 0) == 0) {
    const std::size_t open = value.find('(');
    const std::size_t colons = value.rfind("::", open);
    return ours == value.substr(colons + 2, open - colons - 2) + ",0x00000000" ? "" : "another member";
  }
  return ours == value ? "" : "another value";
}

class CppCallsTest : public LoadTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    VAR_ResetDefaultFormat();
    gdb_ = ReadAnswers(OptstepPath(std::string("calls-") + GetParam() + ".gdb.txt"));
    ASSERT_NE(gdb_.stop, 0u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + OptstepPath(std::string("cpp-") + GetParam() + ".elf")), "") << Message();
    ASSERT_EQ(Run("Register.Set PC _start"), "");
    char stop[32];
    std::snprintf(stop, sizeof stop, "P:0x%08X", gdb_.stop);
    ASSERT_EQ(Run(std::string("Break.Set ") + stop), "");
    ASSERT_EQ(Run("Go"), "");
    for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], gdb_.stop);
    hooks_ = HLL_CallHooks();
    HllCallHooks hooks = hooks_;
    hooks.waitForStop = &WaitLong;
    HLL_SetCallHooks(hooks);
  }
  void TearDown() override {
    HLL_SetCallHooks(hooks_);
    if (EMU_RunState() != 0) Run("Break");
    for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    SYM_Init();
    LoadTest::TearDown();
  }

  // The message line of Var.PRINT, or "error KEY".
  static std::string Print(const std::string& expression) {
    WIN_ClearMessageLine();
    const std::string key = Run("Var.PRINT " + expression);
    return key.empty() ? Message() : "error " + key;
  }

  GdbAnswers gdb_;
  HllCallHooks hooks_{};
};

TEST_P(CppCallsTest, EachCallGivesGdbsValueOrRefusal) {
  ASSERT_FALSE(gdb_.rows.empty());
  for (const Deliberate& d : DeliberateRows())
    EXPECT_TRUE(std::any_of(gdb_.rows.begin(), gdb_.rows.end(), [&](const auto& row) { return row.first == d.expression; }))
        << d.expression;
  for (const auto& [expression, answer] : gdb_.rows) {
    const std::string line = Print(expression);
    const std::string problem = Compare(expression, line, answer);
    EXPECT_EQ(problem, "") << expression << ": ours " << line << ", gdb " << answer;
  }
}

INSTANTIATE_TEST_SUITE_P(Optimised, CppCallsTest, ::testing::Values("o0", "o2"));

}  // namespace
