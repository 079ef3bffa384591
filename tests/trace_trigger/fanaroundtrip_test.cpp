// Round trip of generated trigger programs: each is compiled and
// downloaded to the analyzer model of the loopback box emulator; a decoder
// reads the received image and descriptor back (which input line each
// address bit carries, through the multiplexer and pre-multiplexer
// selections of the descriptor) and compares every RAM word with a direct
// evaluation of the program's conditions: the commands and the next level
// for each input state, global lists first, later level changes winning,
// lists without a condition acting wherever the target runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "trace/methods/anahw.h"
#include "trace/trigger/fana.h"
#include "trace/trigger/fanaimage.h"
#include "trace/trigger/fanapass2.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The operands of the generated conditions: their names and input-line
// indexes (token - 512).
struct Operand {
  const char* name;
  int line;
};
constexpr Operand kOperands[] = {
    {"EXTA", 10}, {"EXTB", 11}, {"TRIGGER", 21}, {"TVALID", 32}, {"BUSA", 17}, {"_ST0", 34},
    {"_ST1", 35}, {"_ST2", 36}, {"_XT0", 1},
};
// No entry of kOperands has this line, so generated conditions never test it. The check in the
// test requires it for each program line on top of that line's own condition.
constexpr int kRunLine = 18;  // _RUNFOR

// A condition: an operand, or an operator over one or two conditions.
struct Cond {
  enum class Op { Leaf, Not, And, Or, Xor } op = Op::Leaf;
  // Index into kOperands, read only for Leaf. Not uses a alone, and the binary operators use both
  // a and b.
  int operand = 0;
  std::unique_ptr<Cond> a, b;
  std::string Text() const {
    switch (op) {
      case Op::Leaf: return kOperands[operand].name;
      // Needs no parentheses of its own because the binary forms bring theirs: Not over And gives
      // !(EXTA&&EXTB).
      case Op::Not: return "!" + a->Text();
      case Op::And: return "(" + a->Text() + "&&" + b->Text() + ")";
      case Op::Or: return "(" + a->Text() + "||" + b->Text() + ")";
      case Op::Xor: return "(" + a->Text() + "^^" + b->Text() + ")";
    }
    return "";
  }
  bool Eval(const std::array<bool, 64>& lines) const {
    switch (op) {
      case Op::Leaf: return lines[static_cast<std::size_t>(kOperands[operand].line)];
      case Op::Not: return !a->Eval(lines);
      case Op::And: return a->Eval(lines) && b->Eval(lines);
      case Op::Or: return a->Eval(lines) || b->Eval(lines);
      case Op::Xor: return a->Eval(lines) != b->Eval(lines);
    }
    return false;
  }
};

struct Command {
  const char* text;
  // Bit of the RAM word that the command changes. Bits 8, 20 and 22 idle at one and are cleared by
  // their commands; the others are set.
  int bit;
};
constexpr Command kCommands[] = {
    {"SAMPLE", 0}, {"TRIGGER.A", 1}, {"MARK.A", 9}, {"MARK.B", 10}, {"OUT.A", 8},
    {"BUS.A", 20}, {"BUS.C", 22},    {"TRIGGER.TETRIG", 7},
};
// Indexed by level number. MakeProgram creates at most four levels, so a further level needs a
// label here first.
constexpr const char* kLabels[] = {"START", "LB", "LC", "LD"};

struct Line {
  // Indexes into kCommands, not bit numbers. The same index may occur twice, which changes nothing
  // in the expected word.
  std::vector<int> commands;
  int target = -1;  // GOTO level
  std::unique_ptr<Cond> cond;
};

struct Program {
  std::vector<Line> global;
  std::vector<std::vector<Line>> levels;
  // Writes the global lines ahead of the first label and then the levels in index order, so that
  // level n of the program can be compared with block n of the image. A full line reads "
  // SAMPLE,OUT.A GOTO LB IF !EXTA".
  std::string Text() const {
    std::string t;
    auto line = [&](const Line& l) {
      t += " ";
      for (std::size_t i = 0; i < l.commands.size(); ++i) t += std::string(i ? "," : "") + kCommands[l.commands[i]].text;
      if (l.target >= 0) t += std::string(l.commands.empty() ? "" : " ") + "GOTO " + kLabels[l.target];
      if (l.cond) t += " IF " + l.cond->Text();
      t += "\n";
    };
    for (const Line& l : global) line(l);
    for (std::size_t n = 0; n < levels.size(); ++n) {
      t += std::string(kLabels[n]) + ":\n";
      for (const Line& l : levels[n]) line(l);
    }
    return t;
  }
  // Takes a RAM word bit, not an index into kCommands, and finds the command whatever condition
  // its line has.
  bool Uses(int bit) const {
    auto in = [&](const std::vector<Line>& lines) {
      for (const Line& l : lines)
        for (const int c : l.commands)
          if (kCommands[c].bit == bit) return true;
      return false;
    };
    if (in(global)) return true;
    for (const auto& lv : levels)
      if (in(lv)) return true;
    return false;
  }
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}
  // Returns 0 to n - 1, so n must be at least 1. Each call advances the shared generator: adding,
  // dropping or reordering a call changes the programs that follow from the same seed. The
  // distribution's results may also differ between standard libraries.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::unique_ptr<Cond> Condition(int depth) {
    auto c = std::make_unique<Cond>();
    // Depth 0 forces a leaf and ends the recursion. Starting from depth 3, a condition nests at
    // most three operators and has at most eight leaves.
    const int r = depth > 0 ? Pick(5) : 0;
    if (r == 0) {
      c->operand = Pick(static_cast<int>(std::size(kOperands)));
      return c;
    }
    c->a = Condition(depth - 1);
    if (r == 1) {
      c->op = Cond::Op::Not;
      return c;
    }
    c->op = r == 2 ? Cond::Op::And : r == 3 ? Cond::Op::Or : Cond::Op::Xor;
    c->b = Condition(depth - 1);
    return c;
  }
  Line MakeLine(int levels) {
    Line l;
    // Without levels there is nothing to go to, so the line gets one or two commands. With levels
    // it may get none, and the next step then forces a GOTO, so a line is never empty.
    const int n = levels ? Pick(3) : 1 + Pick(2);
    for (int i = 0; i < n; ++i) l.commands.push_back(Pick(static_cast<int>(std::size(kCommands))));
    // Testing levels first also keeps Pick from being called with 0.
    if (levels && (l.commands.empty() || Pick(2))) l.target = Pick(levels);
    if (Pick(5)) l.cond = Condition(3);
    return l;
  }
  Program MakeProgram() {
    Program p;
    const int levels = Pick(5);
    // A program without levels needs at least one global line, or its text would be empty.
    const int globals = levels ? Pick(3) : 1 + Pick(3);
    for (int i = 0; i < globals; ++i) p.global.push_back(MakeLine(levels));
    p.levels.resize(static_cast<std::size_t>(levels));
    for (auto& lv : p.levels) {
      const int lines = 1 + Pick(3);
      for (int i = 0; i < lines; ++i) lv.push_back(MakeLine(levels));
    }
    return p;
  }

 private:
  std::mt19937 rng_;
};

// The input line each address bit carries, read back from the descriptor:
// the multiplexers' selections (through the pre-multiplexers for their
// outputs); -1 for a bit that no RAM word of the level depends on.
std::array<int, 14> DecodeBits(const Bytes& d, const std::vector<std::uint32_t>& words) {
  static constexpr int kMuxBase[9] = {12, 14, 17, 19, 21, 23, 26, 28, 30};
  static constexpr int kMux9[4] = {32, 33, 12, 13};
  static constexpr int kPre5[4] = {10, 11, 0, 1};
  static constexpr int kPreOutput[6] = {12, 15, 19, 22, 26, 29};
  std::array<int, 14> bits{};
  for (int b = 0; b < 4; ++b) bits[static_cast<std::size_t>(b)] = 34 + b;
  for (int m = 0; m < 10; ++m) {
    const int sel = d[static_cast<std::size_t>(6 + m)];
    int line = m == 9 ? kMux9[sel & 3] : kMuxBase[m] + sel;
    for (int n = 0; n < 6; ++n) {
      if (line != kPreOutput[n]) continue;
      const int pre = d[static_cast<std::size_t>(n)];
      line = n == 5 ? kPre5[pre & 3] : (n == 4 ? 8 : 2 * n) + pre;
    }
    bool influences = false;
    // Multiplexer m drives address bit 4 + m. The bit matters if flipping it changes at least one
    // word; the largest mask is 0x2000, so the partner address stays inside the 0x4000 words.
    for (std::uint32_t a = 0; a < 0x4000 && !influences; ++a)
      influences = words[a] != words[a ^ (16u << m)];
    bits[static_cast<std::size_t>(4 + m)] = influences ? line : -1;
  }
  return bits;
}

class FanaRoundTripTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be checked here before the box is used.
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
    }
    ANA_Hardware().hardwareAnalyzer = true;
    ANA_Hardware().triggerRevision = 4;
    FANA_InstallPass2();
  }
};

TEST_F(FanaRoundTripTest, GeneratedProgramsDecodeToTheirConditions) {
  Generator gen(138);
  int compiled = 0;
  for (int round = 0; round < 60; ++round) {
    const Program p = gen.MakeProgram();
    const std::string text = p.Text();
    SCOPED_TRACE(text);
    WIN_ClearMessageLine();
    if (!FANA_TryCompileText(text, true)) {
      // Only running out of multiplexers may stop a generated program.
      const std::string key(WIN_MessageHelpKey());
      ASSERT_TRUE(key == "##FANA_12P2.2" || key == "##FANA_12P2.3") << key;
      continue;
    }
    ++compiled;
    Bytes image, d;
    {
      // Both buffers are copied under one lock, so they belong together and the long comparison
      // runs without holding it.
      auto lock = box_.Lock();
      image = box_.analyzer.trace.triggerImage;
      d = box_.analyzer.trace.triggerDescriptor;
    }
    ASSERT_EQ(d.size(), 56u);
    // A program without labels still occupies one level, which holds its global lines.
    const int levels = std::max<int>(1, static_cast<int>(p.levels.size()));
    ASSERT_GE(image.size(), static_cast<std::size_t>(levels) * 0x10000);
    // When the program marks but has no SAMPLE anywhere, bit 0 is expected in each word, even
    // where the target does not run: the idle word of level 0 is then 0xF00101 instead of
    // 0xF00100.
    const bool markOnly = (p.Uses(9) || p.Uses(10)) && !p.Uses(0);
    for (int n = 0; n < levels; ++n) {
      std::vector<std::uint32_t> words(0x4000);
      // A level takes 0x4000 words of four bytes, so level 1 starts at byte 0x10000.
      for (std::uint32_t a = 0; a < 0x4000; ++a) words[a] = LoadU32LE(image.data() + 4 * (n * 0x4000 + a));
      const std::array<int, 14> bits = DecodeBits(d, words);
      // No input line on two multiplexers.
      std::map<int, int> owners;
      // A line on two bits could be one and zero in the same address, which no input state
      // produces, so this is ruled out before the words are compared. Bits without influence are
      // skipped.
      for (int b = 4; b < 14; ++b) {
        const int line = bits[static_cast<std::size_t>(b)];
        if (line >= 0) {
          ASSERT_EQ(owners[line]++, 0) << b;
        }
      }
      for (std::uint32_t a = 0; a < 0x4000; ++a) {
        std::array<bool, 64> lines{};
        // A line that no bit carries reads as false, and a bit marked -1 leaves the expected word
        // unchanged.
        for (int b = 0; b < 14; ++b)
          if (const int line = bits[static_cast<std::size_t>(b)]; line >= 0 && (a >> b & 1))
            lines[static_cast<std::size_t>(line)] = true;
        std::uint32_t want = 0xF00100u | static_cast<std::uint32_t>(n) << 24 | (markOnly ? 1u : 0u);
        // A level change replaces the earlier one while command bits accumulate. In level 1, OUT.A
        // with GOTO LC turns 0x01F00100 into 0x02F00000: bit 8 is cleared and bits 24 to 26 become
        // 2.
        auto apply = [&](const Line& l) {
          if (!lines[kRunLine] || (l.cond && !l.cond->Eval(lines))) return;
          if (l.target >= 0) want = (want & ~0x07000000u) | static_cast<std::uint32_t>(l.target) << 24;
          for (const int c : l.commands) {
            const int bit = kCommands[c].bit;
            if (bit == 8 || (bit >= 20 && bit <= 23)) want &= ~(1u << bit);
            else want |= 1u << bit;
          }
        };
        for (const Line& l : p.global) apply(l);
        if (static_cast<std::size_t>(n) < p.levels.size())
          for (const Line& l : p.levels[static_cast<std::size_t>(n)]) apply(l);
        ASSERT_EQ(words[a], want) << "level " << n << " address " << a;
      }
    }
  }
  // Skipped programs pass silently, so at least 46 of the 60 must compile for the comparison to
  // mean something.
  EXPECT_GT(compiled, 45);
}

}  // namespace
