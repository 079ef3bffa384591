// Round trip of the ICD trigger compiler: generated programs with
// generated conditions over the seven level inputs are compiled, an
// analyzer model runs the trigger memory over generated input sequences
// (the word of the current level at the input state gives the outputs and
// the next level), and the result agrees with a direct evaluation of the
// programs' conditions.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdimage.h"

namespace {

// A condition over the level inputs 0-6 (the counter zero detectors and
// the multiplexer outputs), written with the debug names of the inputs.
struct Condition {
  enum class Kind { Input, Not, And, Xor, Or } kind = Kind::Input;
  int input = 0;
  std::unique_ptr<Condition> left, right;

  bool Eval(std::uint32_t a) const {
    switch (kind) {
      case Kind::Input: return (a >> input) & 1;
      case Kind::Not: return !left->Eval(a);
      case Kind::And: return left->Eval(a) && right->Eval(a);
      case Kind::Xor: return left->Eval(a) != right->Eval(a);
      case Kind::Or: return left->Eval(a) || right->Eval(a);
    }
    return false;
  }
  std::string Text() const {
    static const char* const kNames[] = {"__ZEROCNT0", "__ZEROCNT1", "__ZEROCNT2", "__MUX0",
                                         "__MUX1",     "__MUX2",     "__MUX3"};
    switch (kind) {
      case Kind::Input: return kNames[input];
      case Kind::Not: return "!" + left->Text();
      case Kind::And: return "(" + left->Text() + " && " + right->Text() + ")";
      case Kind::Xor: return "(" + left->Text() + "^^" + right->Text() + ")";
      case Kind::Or: return "(" + left->Text() + "||" + right->Text() + ")";
    }
    return "";
  }
};

std::unique_ptr<Condition> Generate(std::mt19937& random, int depth) {
  auto c = std::make_unique<Condition>();
  const int pick = depth <= 0 ? 0 : static_cast<int>(random() % 5);
  if (pick == 0) {
    c->input = static_cast<int>(random() % 7);
    return c;
  }
  c->kind = static_cast<Condition::Kind>(pick);
  c->left = Generate(random, depth - 1);
  if (c->kind != Condition::Kind::Not) c->right = Generate(random, depth - 1);
  return c;
}

class IcdRoundTripTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    CBF_SetRadixMode(16);
    ANAICD_Download() = IcdDownload{nullptr, nullptr};
  }
};

}  // namespace

TEST_F(IcdRoundTripTest, TheTriggerMemoryBehavesAsTheConditionsSay) {
  std::mt19937 random(20090423);
  for (int program = 0; program < 40; ++program) {
    // c[0] a global MARK.A, c[1], c[2] OUT.A and GOTO L1 in START, c[3],
    // c[4] OUT.B and GOTO START in L1.
    std::unique_ptr<Condition> c[5];
    for (auto& condition : c) condition = Generate(random, 3);
    const std::string text = "MARK.A IF " + c[0]->Text() + "\nSTART:\n OUT.A IF " + c[1]->Text() + "\n GOTO L1 IF " +
                             c[2]->Text() + "\nL1:\n OUT.B IF " + c[3]->Text() + "\n GOTO START IF " + c[4]->Text() +
                             "\n";
    SCOPED_TRACE(text);
    WIN_ClearMessageLine();
    ASSERT_TRUE(ANAICD_TryCompileText(text, true)) << WIN_MessageHelpKey();
    const std::vector<std::uint64_t> image = ANAICD_Image();
    ASSERT_EQ(image.size(), 512u);
    int level = 0;
    for (int step = 0; step < 300; ++step) {
      const auto a = static_cast<std::uint32_t>(random() % 128);
      const std::uint64_t w = image[static_cast<std::size_t>(level) * 128 + a];
      const bool mark = (w >> 18) & 1, outA = (w >> 22) & 1, outB = (w >> 23) & 1;
      const int next = static_cast<int>((w >> 26) & 3);
      ASSERT_EQ(mark, c[0]->Eval(a)) << "step " << step;
      ASSERT_EQ(outA, level == 0 && c[1]->Eval(a)) << "step " << step;
      ASSERT_EQ(outB, level == 1 && c[3]->Eval(a)) << "step " << step;
      const int want = level == 0 ? (c[2]->Eval(a) ? 1 : 0) : (c[4]->Eval(a) ? 0 : 1);
      ASSERT_EQ(next, want) << "step " << step;
      level = next;
    }
  }
}
