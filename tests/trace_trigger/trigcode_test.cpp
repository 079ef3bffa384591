// The formulas, level code and code interpreter of the trigger compilers:
// the code words a list gives, the RAM words the interpreter writes for
// them (checked against a direct evaluation of the conditions), the growth
// of the buffers, and the interpreter's internal checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/trap.h"
#include "core/message.h"
#include "tests/support/kvn_test.h"
#include "trace/trigger/trigcode.h"

namespace {

using Words = std::vector<std::uint32_t>;
constexpr std::uint32_t kWords = 0x4000;
constexpr std::uint32_t kPreset = 0xF00100;

class TrigCodeTest : public KvnTest {
 protected:
  TriggerCodeSpec spec_;
  static std::vector<std::string>& Warnings() {
    static std::vector<std::string> w;
    return w;
  }
  void SetUp() override {
    KvnTest::SetUp();
    Warnings().clear();
    spec_.warning = [](const char* key) { Warnings().push_back(key); };
  }
  static TriggerCommandList List(std::vector<TriggerRpnItem> rpn, std::uint32_t bits, int next = -1) {
    TriggerCommandList l;
    l.hasFormula = !rpn.empty();
    l.rpn = std::move(rpn);
    if (l.hasFormula) l.rpn.push_back(kRpnEnd);
    l.bits = bits;
    l.nextLevel = next;
    if (next >= 0) l.bits |= static_cast<std::uint32_t>(next & 7) << 24;
    return l;
  }
  // Runs the code of every used level over an image of preset words that
  // carry their level number.
  Words Run(const TriggerProgramLists& lists, int used, int allocated = 8) {
    Words ram(kWords * static_cast<std::size_t>(allocated), kPreset);
    const std::vector<TriggerLevelCode> code = TRIG_MakeLevelCode(spec_, lists, used);
    for (std::size_t n = 0; n < code.size(); ++n) {
      for (std::uint32_t a = 0; a < kWords; ++a) ram[n * kWords + a] |= static_cast<std::uint32_t>(n) << 24;
      TRIG_RunCode(spec_, code[n], ram);
    }
    return ram;
  }
  // The internal-check key a raw code stops with ("" when it runs through).
  std::string InternalKey(Words words) {
    TriggerLevelCode code;
    code.Assign(std::move(words));
    Words ram(kWords, kPreset);
    try {
      TRIG_RunCode(spec_, code, ram);
    } catch (const TrapJump&) {
      EXPECT_EQ(WIN_MessageHelpKey(), "##FANA_Intern_Error");
      return std::string(WIN_MessageArg(0));
    }
    return "";
  }
};

// The worked example: SAMPLE-like bit 1 where multiplexer 9 is set and
// multiplexer 6 is not.
TEST_F(TrigCodeTest, AListGivesItsConditionAConditionalAndItsBits) {
  TriggerLevelCode code;
  TRIG_ListCode(spec_, code, List({8192, 1024, kRpnNot, kRpnAnd}, 2), false, 1);
  EXPECT_EQ(code.Words(), (Words{29, 8192, 29, 1024, 15, 4, 7, 24, 2}));
  TriggerProgramLists lists;
  lists.levels.push_back({List({8192, 1024, kRpnNot, kRpnAnd}, 2)});
  const Words ram = Run(lists, 1, 4);
  for (std::uint32_t a = 0; a < kWords; ++a) {
    const bool hit = (a & 8192) && !(a & 1024);
    ASSERT_EQ(ram[a], hit ? kPreset | 2 : kPreset) << a;
  }
  // The other levels keep their preset words.
  for (std::uint32_t a = kWords; a < 4 * kWords; ++a) ASSERT_EQ(ram[a], kPreset) << a;
}

// The code of each form of list: the conditional's skip covers exactly its
// action code.
TEST_F(TrigCodeTest, TheConditionalSkipsTheActionOfEachForm) {
  struct Case {
    const char* what;
    TriggerCommandList list;
    bool global;
    Words code;
  };
  const Case cases[] = {
      {"plain", List({1}, 0x201), false, {29, 1, 7, 24, 0x201}},
      {"level change", List({1}, 0, 2), false, {29, 1, 8, 3, 24, 0x02000000}},
      {"active low", List({1}, 0x100 | 0x1), false, {29, 1, 30, 32, ~0x100u, 24, 0x1}},
      {"active low with a level change", List({2}, 0x00300000, 1), false,
       {29, 2, 31, 3, 32, ~0x00300000u, 24, 0x01000000}},
      {"no condition", List({}, 0x8000), false, {24, 0x8000}},
      {"global level change to the last level", List({1}, 0, 3), true, {29, 1, 8, 3, 24, 0x03000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TriggerLevelCode code;
    TRIG_ListCode(spec_, code, c.list, c.global, 3);
    EXPECT_EQ(code.Words(), c.code);
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(TrigCodeTest, TheInterpreterFollowsTheOrderOfTheLists) {
  // Level 0: a global list counts (bit 28) everywhere, a global list
  // clears OUT.A (active low, bit 8) where _ST0 is set; the level's lists
  // go to level 1 where _ST1 is set and to level 2 where _ST2 is set (the
  // later wins where both hold); an unconditional list marks bit 9.
  // Level 1: CONTINUE out of the last level keeps the level, with the
  // warning.
  TriggerProgramLists lists;
  lists.global = {List({}, 1u << 28), List({1}, 0x100)};
  lists.levels.resize(2);
  lists.levels[0] = {List({2}, 0, 1), List({4}, 0, 0), List({}, 0x200)};
  lists.levels[1] = {List({8, 1, kRpnXor}, 0x1, 2)};
  const Words ram = Run(lists, 2);
  for (std::uint32_t a = 0; a < kWords; ++a) {
    std::uint32_t want = kPreset | 1u << 28 | 0x200;
    if (a & 1) want &= ~0x100u;
    const int level = (a & 4) ? 0 : (a & 2) ? 1 : 0;
    want = (want & ~0x07000000u) | static_cast<std::uint32_t>(level) << 24;
    ASSERT_EQ(ram[a], want) << a;
    std::uint32_t want1 = kPreset | 1u << 28 | 1u << 24;
    if (a & 1) want1 &= ~0x100u;
    if (((a >> 3) & 1) != (a & 1)) want1 |= 1;
    ASSERT_EQ(ram[kWords + a], want1) << a;
  }
  EXPECT_EQ(Warnings(), std::vector<std::string>{"#FANA_MakeForMain.1"});
  // A program without levels is one level of the global lists.
  TriggerProgramLists globalOnly;
  globalOnly.global = {List({}, 0x4000)};
  const Words one = Run(globalOnly, 0);
  EXPECT_EQ(one[0], kPreset | 0x4000);
  EXPECT_EQ(one[kWords - 1], kPreset | 0x4000);
  EXPECT_EQ(one[kWords], kPreset);
}

TEST_F(TrigCodeTest, LongFormulasAndLongCodeAreBuiltWhole) {
  // A formula of 801 operands and 800 ORs: true where any state line is set.
  std::vector<TriggerRpnItem> rpn;
  for (int i = 0; i < 801; ++i) {
    TRIG_PushRpn(spec_, rpn, 1 << (i % 4));
    if (i) TRIG_PushRpn(spec_, rpn, kRpnOr);
  }
  EXPECT_EQ(rpn.size(), 1601u);
  EXPECT_EQ(rpn.capacity() % kTriggerFormulaStep, 0u);
  TriggerCommandList big = List({}, 0x1);
  big.rpn = rpn;
  big.rpn.push_back(kRpnEnd);
  big.hasFormula = true;
  TriggerProgramLists lists;
  lists.levels.push_back({});
  for (int i = 0; i < 3; ++i) lists.levels[0].push_back(big);  // 3 x 2400 words: beyond 8192 bytes
  lists.levels[0].push_back(List({16}, 0x400));
  const std::vector<TriggerLevelCode> code = TRIG_MakeLevelCode(spec_, lists, 1);
  ASSERT_EQ(code.size(), 1u);
  EXPECT_GT(code[0].Size() * 4, 8192u);
  Words ram(kWords, kPreset);
  TRIG_RunCode(spec_, code[0], ram);
  for (std::uint32_t a = 0; a < kWords; ++a) {
    std::uint32_t want = kPreset;
    if (a & 15) want |= 1;
    if (a & 16) want |= 0x400;
    ASSERT_EQ(ram[a], want) << a;
  }
}

TEST_F(TrigCodeTest, TheInterpreterRefusesBrokenCode) {
  // Each begins with the word and counter set-up of level 0.
  auto level = [](Words body) {
    Words w = {22, 1, 21, 0, 20, 2};
    w.insert(w.end(), body.begin(), body.end());
    return w;
  };
  struct Case {
    const char* what;
    Words code;
    const char* key;
  };
  // The bottom entry and 48 pushes fill the stack; the 49th push is refused.
  Words deep = level({27});
  for (int i = 0; i < 49; ++i) deep.insert(deep.end(), {29, 1});
  Words full = level({27});
  for (int i = 0; i < 48; ++i) full.insert(full.end(), {29, 1});
  for (int i = 0; i < 47; ++i) full.push_back(4);
  full.insert(full.end(), {7, 24, 1, 28, 6});
  const Case cases[] = {
      {"AND of one entry", level({27, 29, 1, 4}), "#FANA_CodeInterpreter.i1"},
      {"OR of one entry", level({27, 29, 1, 23}), "#FANA_CodeInterpreter.i2"},
      {"XOR of none", level({27, 26}), "#FANA_CodeInterpreter.i3"},
      {"a conditional on an empty stack", level({27, 7, 24, 1}), "#FANA_CodeInterpreter.i6"},
      {"a push on a full stack", deep, "#FANA_CodeInterpreter.i7"},
      {"an unknown opcode", level({27, 99}), "#FANA_CodeInterpreter.i10"},
      {"no RAM word", {21, 0, 20, 1, 27, 24, 1, 28, 4}, "#FANA_CodeInterpreter.i8"},
      {"a null RAM word", {22, 0}, "#FANA_CodeInterpreter.i8"},
      {"code that runs off its end", level({27, 24, 1}), "#FANA_CodeInterpreter.i9"},
      {"no code", {}, "#FANA_CodeInterpreter.i9"},
      {"a good loop", level({27, 29, 1, 7, 24, 1, 28, 6}), ""},
      {"a full stack", full, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InternalKey(c.code), c.key);
  }
}

TEST_F(TrigCodeTest, BitsOfABitArray) {
  std::uint8_t bits[4] = {};
  for (const int n : {0, 9, 31}) TRIG_SetBit(n, bits);
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[1], 2);
  EXPECT_EQ(bits[3], 0x80);
  EXPECT_TRUE(TRIG_TestBit(9, bits));
  EXPECT_FALSE(TRIG_TestBit(10, bits));
}

}  // namespace
