// Round trip of the timing-analyser compiler: generated programs are
// compiled for the probe, and a model of the trigger unit runs the
// downloaded trigger RAM over generated input sequences (counter zero
// signal, BUSA, SYNC; flags kept by the unit) while a direct evaluation of
// the program's conditions runs beside it.  Outputs, levels and flags must
// agree at every step.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_trigger/zhta_module.h"
#include "trace/trigger/zhta.h"

namespace {

// The inputs of one step and the flags the unit keeps.
struct Inputs {
  bool zero = false, busa = false, sync = false;
  bool flags[2] = {};
};

struct Cond {
  enum Kind { Zero, Flag, BusA, Sync, Not, And, Or, Xor } kind = Zero;
  int flag = 0;
  std::unique_ptr<Cond> a, b;
  bool Eval(const Inputs& in) const {
    switch (kind) {
      case Zero: return in.zero;
      case Flag: return in.flags[flag];
      case BusA: return in.busa;
      case Sync: return in.sync;
      case Not: return !a->Eval(in);
      case And: return a->Eval(in) && b->Eval(in);
      case Or: return a->Eval(in) || b->Eval(in);
      case Xor: return a->Eval(in) != b->Eval(in);
    }
    return false;
  }
  std::string Text() const {
    switch (kind) {
      case Zero: return "ev";
      case Flag: return flag ? "fb" : "fa";
      case BusA: return "BUSA";
      case Sync: return "SYNC";
      case Not: return "!" + a->Text();
      case And: return "(" + a->Text() + "&&" + b->Text() + ")";
      case Or: return "(" + a->Text() + "||" + b->Text() + ")";
      case Xor: return "(" + a->Text() + "^^" + b->Text() + ")";
    }
    return "";
  }
};

std::unique_ptr<Cond> Generate(std::mt19937& rng, int depth) {
  auto c = std::make_unique<Cond>();
  const int pick = static_cast<int>(rng() % (depth > 2 ? 4 : 8));
  switch (pick) {
    case 0: c->kind = Cond::Zero; break;
    case 1: c->kind = Cond::Flag; c->flag = static_cast<int>(rng() % 2); break;
    case 2: c->kind = Cond::BusA; break;
    case 3: c->kind = Cond::Sync; break;
    case 4: c->kind = Cond::Not; c->a = Generate(rng, depth + 1); break;
    default:
      c->kind = pick == 5 ? Cond::And : pick == 6 ? Cond::Or : Cond::Xor;
      c->a = Generate(rng, depth + 1);
      c->b = Generate(rng, depth + 1);
      break;
  }
  return c;
}

// One command line: an output, a level change or a flag operation, maybe
// under a condition.
struct Line {
  int kind = 0;  // 0 OUT.A, 1 OUT.B, 2 GOTO, 3 FLAG
  int target = 0;
  int flag = 0;
  int op = 0;  // FLAG: 0 ON, 1 OFF, 2 TOGGLE
  std::unique_ptr<Cond> cond;
};

struct Program {
  std::vector<std::vector<Line>> levels;
  std::string Text() const {
    std::string t = "EVENTCOUNTER ev 100.\nFLAGS fa fb\n";
    for (std::size_t l = 0; l < levels.size(); ++l) {
      t += "L" + std::to_string(l) + ":\n";
      if (l == 0) t += " C ev\n";
      for (const Line& line : levels[l]) {
        static const char* kOps[] = {"ON", "OFF", "TOGGLE"};
        switch (line.kind) {
          case 0: t += " O.A"; break;
          case 1: t += " O.B"; break;
          case 2: t += " GOTO L" + std::to_string(line.target); break;
          default: t += std::string(" F.") + kOps[line.op] + (line.flag ? " fb" : " fa"); break;
        }
        if (line.cond) t += " IF " + line.cond->Text();
        t += "\n";
      }
    }
    return t;
  }
};

Program GenerateProgram(std::mt19937& rng) {
  Program p;
  const int levels = 1 + static_cast<int>(rng() % 4);
  p.levels.resize(static_cast<std::size_t>(levels));
  for (int l = 0; l < levels; ++l) {
    bool flagUsed[2] = {};
    const int lines = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < lines; ++i) {
      Line line;
      line.kind = static_cast<int>(rng() % 4);
      line.target = static_cast<int>(rng() % static_cast<unsigned>(levels));
      line.flag = static_cast<int>(rng() % 2);
      line.op = static_cast<int>(rng() % 3);
      // One operation per flag and level keeps the model simple.
      if (line.kind == 3 && flagUsed[line.flag]) line.kind = 0;
      if (line.kind == 3) flagUsed[line.flag] = true;
      if (rng() % 4 != 0) line.cond = Generate(rng, 0);
      p.levels[static_cast<std::size_t>(l)].push_back(std::move(line));
    }
  }
  return p;
}

class ZhtaRoundTripTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    ZhtaModuleReset();
    probe_ = ZhtaProbeTable();
    ZHTA_ZH_Reset(&probe_);
    // No hold counts: the model runs one word per step.
    ZhtaState& s = ZHTA_State();
    s.deadCR = s.deadF = s.deadLV = s.deadMuxLV = 0;
  }
  void TearDown() override {
    ZhtaState& s = ZHTA_State();
    s.deadCR = 3;
    s.deadF = 4;
    s.deadLV = 2;
    s.deadMuxLV = 4;
    CoreTest::TearDown();
  }
  ZhExternalFunctionTable probe_{};
};

std::uint64_t WordAt(const std::vector<std::uint8_t>& ram, int index) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{ram[static_cast<std::size_t>(8 * index + i)]} << (8 * i);
  return v;
}

// The flag of each flag slot (0 "fa", 1 "fb"; -1 none).
int g_slotFlag[2] = {-1, -1};

bool Source(int code, const Inputs& in) {
  switch (code) {
    case 9:
    case 10: return g_slotFlag[code - 9] >= 0 && in.flags[g_slotFlag[code - 9]];
    case 11: return in.busa;
    case 12: return in.sync;
    default: return false;
  }
}

}  // namespace

TEST_F(ZhtaRoundTripTest, TriggerRamAgreesWithTheConditions) {
  std::mt19937 rng(1729);
  int compiled = 0;
  for (int round = 0; round < 60; ++round) {
    const Program program = GenerateProgram(rng);
    const std::string text = program.Text();
    WIN_ClearMessageLine();
    if (!ZHTA_CompileText(false, text, "r.tap")) {
      // More than four multiplexer sources in one level is refused; nothing else.
      const std::string key(WIN_MessageHelpKey());
      EXPECT_TRUE(key == "##ZHTA_12P2.2" || key == "#ZHTA_2P1.16") << key << "\n" << text;
      continue;
    }
    ++compiled;
    const std::vector<std::uint8_t> ram = ZhtaModule().ram;
    ASSERT_EQ(ram.size(), zhta::kRamBytes);
    for (int slot = 0; slot < 2; ++slot) {
      const std::string name = ZHTA_TokenName(ZHTA_Pass1().flags[slot]);
      g_slotFlag[slot] = name == "FA" ? 0 : name == "FB" ? 1 : -1;
    }
    // The unit starts in level 0 with the select codes of its multiplexers
    // (the global instructions' first, then the level's).
    int level = 0;
    std::uint64_t codes = 0;
    int m = 0;
    for (int list : {0, 1})
      for (int i = 0; i < ZHTA_Pass2().mux[list].count; ++i, ++m)
        codes |= std::uint64_t(ZHTA_Pass2().mux[list].mux[i].line - zhta::kLineDummy0) << (4 * m);
    Inputs in;
    int modelLevel = 0;
    bool modelFlags[2] = {};
    for (int step = 0; step < 200; ++step) {
      in.zero = rng() & 1;
      in.busa = rng() & 1;
      in.sync = rng() & 1;
      // The unit.
      int address = in.zero ? 1 : 0;
      for (int m = 0; m < 4; ++m)
        if (Source(static_cast<int>((codes >> (4 * m)) & 0xF), in)) address |= 1 << (3 + m);
      const std::uint64_t word = WordAt(ram, 128 * level + address);
      // The model.
      Inputs model = in;
      model.flags[0] = modelFlags[0];
      model.flags[1] = modelFlags[1];
      bool outA = false, outB = false;
      int next = modelLevel;
      bool newFlags[2] = {modelFlags[0], modelFlags[1]};
      for (const Line& line : program.levels[static_cast<std::size_t>(modelLevel)]) {
        if (line.cond && !line.cond->Eval(model)) continue;
        switch (line.kind) {
          case 0: outA = true; break;
          case 1: outB = true; break;
          case 2: next = line.target; break;
          default:
            newFlags[line.flag] = line.op == 0 ? true : line.op == 1 ? false : !modelFlags[line.flag];
            break;
        }
      }
      ASSERT_EQ(((word >> 22) & 1) != 0, outA) << text << "step " << step;
      ASSERT_EQ(((word >> 23) & 1) != 0, outB) << text << "step " << step;
      ASSERT_EQ(static_cast<int>((word >> 26) & 3), next) << text << "step " << step;
      for (int slot = 0; slot < 2; ++slot) {
        const int f = g_slotFlag[slot];
        if (f < 0) continue;
        const bool on = (word >> (44 + 2 * slot)) & 1, off = (word >> (45 + 2 * slot)) & 1;
        if (on && off) in.flags[f] = !in.flags[f];
        else if (on) in.flags[f] = true;
        else if (off) in.flags[f] = false;
        ASSERT_EQ(in.flags[f], newFlags[f]) << text << "step " << step;
      }
      // A flag that no slot holds stays as the program would have it.
      for (int f = 0; f < 2; ++f) {
        if (g_slotFlag[0] != f && g_slotFlag[1] != f) in.flags[f] = newFlags[f];
        modelFlags[f] = newFlags[f];
      }
      level = static_cast<int>((word >> 26) & 3);
      codes = (word >> 28) & 0xFFFF;
      modelLevel = next;
    }
  }
  EXPECT_GT(compiled, 30);
}
