// Trigger formulas, level code and the code interpreter (see trace/trigger/trigcode.h).
#include "trace/trigger/trigcode.h"

#include <array>
#include <cstring>
#include <new>

#include "core/message.h"

namespace {

// Turns trigger formulas and command lists into a small word code per level, and runs that code to
// fill the trigger memory. TRIG_MakeLevelCode writes a loop over the addresses of a level, and
// TRIG_ListCode puts the command lists into its body, each behind a conditional skip if it has a
// formula. TRIG_RunCode then executes the loop, using the address counter as the input values of
// the formulas. The generator and the interpreter must agree on the length of each instruction,
// because skips count words.
constexpr int kStackSize = 50;
constexpr std::uint8_t kStackFill = 0xFF;
// A push is refused when 49 entries (the bottom one with them) are in use.
constexpr int kStackFull = 49;

// A warning handler in the spec takes the place of WIN_Warning.
void Warn(const TriggerCodeSpec& spec, const std::string& key) {
  if (spec.warning) spec.warning(key.c_str());
  else WIN_Warning(key.c_str());
}

// Callers continue as if control never came back, for example after a failed reserve, so WIN_Error
// must not return.
[[noreturn]] void Fail(const TriggerCodeSpec& spec, const char* hashes, const char* rest) {
  const std::string key = TRIG_CodeKey(hashes, spec, rest);
  WIN_Error(key.c_str());
}

// Reports a failed interpreter check; with prefix "X" and check "i6" the message argument is
// "#X_CodeInterpreter.i6".
[[noreturn]] void Check(const TriggerCodeSpec& spec, const char* check) {
  TRIG_CodeInternError(spec, TRIG_CodeKey("#", spec, (std::string("CodeInterpreter.") + check).c_str()));
}

}  // namespace

std::string TRIG_CodeKey(const char* hashes, const TriggerCodeSpec& spec, const char* rest) {
  return std::string(hashes) + spec.prefix + "_" + rest;
}

void TRIG_CodeInternError(const TriggerCodeSpec& spec, const std::string& key) {
  WIN_SetMessageArg(0, key);
  const std::string error = TRIG_CodeKey("##", spec, "Intern_Error");
  WIN_Error(error.c_str());
}

// Bits are numbered from the lowest bit of the first byte: n = 10 is mask 4 in byte 1. The caller
// must provide at least (n >> 3) + 1 bytes.
void TRIG_SetBit(int n, void* bits) {
  static_cast<std::uint8_t*>(bits)[n >> 3] |= static_cast<std::uint8_t>(1u << (n & 7));
}

bool TRIG_TestBit(int n, const void* bits) {
  return (static_cast<const std::uint8_t*>(bits)[n >> 3] >> (n & 7)) & 1u;
}

// Grows the formula by a fixed step, so that running out of memory appears here as a message of
// this spec and the push_back below needs no allocation.
void TRIG_PushRpn(const TriggerCodeSpec& spec, std::vector<TriggerRpnItem>& rpn, int item) {
  if (rpn.size() == rpn.capacity()) {
    try {
      rpn.reserve(rpn.capacity() + kTriggerFormulaStep);
    } catch (const std::bad_alloc&) {
      Fail(spec, "##", "PushUPN.1");
    }
  }
  rpn.push_back(static_cast<TriggerRpnItem>(item));
}

void TriggerLevelCode::Write(const TriggerCodeSpec& spec, TriggerOp op, bool hasOperand, std::uint32_t operand) {
  // An instruction has at most two words; reserving for both keeps the push_backs from allocating
  // outside the try block.
  if (words_.size() + 2 > words_.capacity()) {
    try {
      words_.reserve(words_.capacity() + kTriggerCodeStep);
    } catch (const std::bad_alloc&) {
      Fail(spec, "#", "WriteCode.0");
    }
  }
  words_.push_back(static_cast<std::uint32_t>(op));
  if (hasOperand) words_.push_back(operand);
}

// Reads up to kRpnEnd, which must be present because no length is passed; a null formula produces
// no code. Items other than the four operators are input masks and become Push with the mask as
// operand.
void TRIG_RpnToCode(const TriggerCodeSpec& spec, TriggerLevelCode& code, const TriggerRpnItem* rpn) {
  for (; rpn && *rpn != kRpnEnd; ++rpn) {
    switch (*rpn) {
      case kRpnOr: code.Write(spec, TriggerOp::Or); break;
      case kRpnXor: code.Write(spec, TriggerOp::Xor); break;
      case kRpnAnd: code.Write(spec, TriggerOp::And); break;
      case kRpnNot: code.Write(spec, TriggerOp::Not); break;
      default: code.Write(spec, TriggerOp::Push, true, static_cast<std::uint32_t>(std::int32_t{*rpn})); break;
    }
  }
}

void TRIG_ListCode(const TriggerCodeSpec& spec, TriggerLevelCode& code, const TriggerCommandList& list, bool global,
                   int usedLevels) {
  std::uint32_t bits = list.bits;
  const bool inverted = (bits & spec.activeLow) != 0;
  bool changes = list.nextLevel != -1;
  if (!global && list.nextLevel == usedLevels) {
    // A CONTINUE out of the last level: the word keeps the current level.
    Warn(spec, TRIG_CodeKey("#", spec, "MakeForMain.1"));
    bits &= ~spec.levelField;
    changes = false;
  }
  if (list.hasFormula) {
    TRIG_RpnToCode(spec, code, list.rpn.data());
    // The skip must cover exactly the words written below: OrWord and its operand are 2, AndWord
    // with operand adds 2, ClearLevel adds 1. An inverted list with a level change therefore needs
    // 5. Any change to the instructions below has to change these counts too.
    code.Write(spec, changes ? (inverted ? TriggerOp::Skip5 : TriggerOp::Skip3)
                             : (inverted ? TriggerOp::Skip4 : TriggerOp::Skip2));
  }
  // OrWord can only set bits, so the level left by an earlier list must be cleared first;
  // otherwise levels 1 and 2 would merge into 3.
  if (changes) code.Write(spec, TriggerOp::ClearLevel);
  if (inverted) {
    // Active-low outputs are switched by clearing their bits. With bits 9 and activeLow 8, the
    // mask is 8: the code ANDs with ~8 and then ORs 1.
    const std::uint32_t mask = bits & spec.activeLow;
    code.Write(spec, TriggerOp::AndWord, true, ~mask);
    code.Write(spec, TriggerOp::OrWord, true, bits & ~mask);
  } else {
    code.Write(spec, TriggerOp::OrWord, true, bits);
  }
}

// Builds one independent program per level, at least one even if no level is used. With
// addressBits 10, level 2 covers counters 2048 to 3071.
std::vector<TriggerLevelCode> TRIG_MakeLevelCode(const TriggerCodeSpec& spec, const TriggerProgramLists& lists,
                                                 int usedLevels) {
  const int levels = usedLevels < 1 ? 1 : usedLevels;
  const std::uint32_t words = 1u << spec.addressBits;
  std::vector<TriggerLevelCode> out;
  try {
    out.resize(static_cast<std::size_t>(levels));
  } catch (const std::bad_alloc&) {
    Fail(spec, "#", "MkForMain.0");
  }
  for (int n = 0; n < levels; ++n) {
    TriggerLevelCode& code = out[static_cast<std::size_t>(n)];
    const std::uint32_t start = static_cast<std::uint32_t>(n) << spec.addressBits;
    // SetWord counts from one, since the interpreter refuses 0; SetCounter and SetEnd use the
    // plain index.
    code.Write(spec, TriggerOp::SetWord, true, start + 1);
    code.Write(spec, TriggerOp::SetCounter, true, start);
    code.Write(spec, TriggerOp::SetEnd, true, start + words);
    // Next jumps back to this word index, so it must be taken before LoopHead is written; the end
    // test then runs before each address.
    const auto head = static_cast<std::uint32_t>(code.Size());
    code.Write(spec, TriggerOp::LoopHead);
    // Global lists come first, so when a level's own list also matches, its level change replaces
    // the global one.
    for (const TriggerCommandList& list : lists.global) TRIG_ListCode(spec, code, list, true, levels);
    if (static_cast<std::size_t>(n) < lists.levels.size())
      for (const TriggerCommandList& list : lists.levels[static_cast<std::size_t>(n)])
        TRIG_ListCode(spec, code, list, false, levels);
    code.Write(spec, TriggerOp::Next, true, head);
  }
  return out;
}

// Interprets one level's program on ram. Words are only modified by AND and OR, so the caller must
// set their starting values beforehand. Malformed code, stack errors and a word outside ram end in
// Check.
void TRIG_RunCode(const TriggerCodeSpec& spec, const TriggerLevelCode& code, std::span<std::uint32_t> ram) {
  const std::vector<std::uint32_t>& w = code.Words();
  if (w.empty()) Check(spec, "i9");
  const std::size_t n = w.size();
  std::array<std::uint8_t, kStackSize> stack;
  stack.fill(kStackFill);
  int sp = 0;  // the entry on top; 0 is the bottom, which is never popped
  std::uint32_t counter = 0, end = 0;
  std::uint32_t* word = nullptr;
  std::size_t ip = 0;
  auto operand = [&]() -> std::uint32_t {
    if (ip >= n) Check(spec, "i9");
    return w[ip++];
  };
  auto pop = [&]() -> bool {
    if (sp < 1) Check(spec, "i6");
    return stack[static_cast<std::size_t>(sp--)] != 0;
  };
  auto skipUnless = [&](std::size_t words) {
    // A false condition jumps over the actions of its list; the value is removed either way, so
    // the next formula starts with an empty stack.
    if (!pop()) ip += words;
  };
  auto binary = [&](const char* check, auto op) {
    // Entry 0 is no operand, so two operands need sp to be at least 2. The result replaces the
    // lower one.
    if (sp < 2) Check(spec, check);
    const std::uint8_t b = stack[static_cast<std::size_t>(sp--)];
    std::uint8_t& a = stack[static_cast<std::size_t>(sp)];
    a = static_cast<std::uint8_t>(op(a != 0, b != 0));
  };
  auto current = [&]() -> std::uint32_t& {
    if (!word) Check(spec, "i8");
    return *word;
  };
  for (;;) {
    if (ip >= n) Check(spec, "i9");
    switch (static_cast<TriggerOp>(w[ip++])) {
      case TriggerOp::ClearLevel: current() &= ~spec.levelField; break;
      case TriggerOp::And: binary("i1", [](bool a, bool b) { return a && b; }); break;
      case TriggerOp::Or: binary("i2", [](bool a, bool b) { return a || b; }); break;
      case TriggerOp::Xor: binary("i3", [](bool a, bool b) { return a != b; }); break;
      case TriggerOp::Skip2: skipUnless(2); break;
      case TriggerOp::Skip3: skipUnless(3); break;
      case TriggerOp::Skip4: skipUnless(4); break;
      case TriggerOp::Skip5: skipUnless(5); break;
      case TriggerOp::Not:
        if (sp < 1) Check(spec, "i6");
        stack[static_cast<std::size_t>(sp)] = stack[static_cast<std::size_t>(sp)] ? 0 : 1;
        break;
      case TriggerOp::SetEnd: end = operand(); break;
      case TriggerOp::SetCounter: counter = operand(); break;
      case TriggerOp::SetWord: {
        const std::uint32_t at = operand();
        if (at == 0 || at > ram.size()) Check(spec, "i8");
        word = &ram[at - 1];
        break;
      }
      case TriggerOp::OrWord: {
        const std::uint32_t v = operand();
        current() |= v;
        break;
      }
      case TriggerOp::AndWord: {
        const std::uint32_t v = operand();
        current() &= v;
        break;
      }
      case TriggerOp::LoopHead:
        // This is the only regular exit. It comes before the range check because after the last
        // address word may point just past ram, which is an error only if another round follows.
        if (counter >= end) return;
        if (word && word >= ram.data() + ram.size()) Check(spec, "i8");
        break;
      case TriggerOp::Next: {
        const std::uint32_t target = operand();
        // Counter and word advance together, so the formula inputs keep matching the word being
        // changed.
        ++counter;
        if (word) ++word;
        ip = target;
        break;
      }
      case TriggerOp::Push: {
        const std::uint32_t mask = operand();
        if (sp + 1 >= kStackFull) Check(spec, "i7");
        // A mask with several bits is true if any of them is set in the counter: counter 6 gives 1
        // for mask 4 or 5, but 0 for mask 1.
        stack[static_cast<std::size_t>(++sp)] = (mask & counter) != 0 ? 1 : 0;
        break;
      }
      default: Check(spec, "i10");
    }
  }
}
