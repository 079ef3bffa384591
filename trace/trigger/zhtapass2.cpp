// Pass 2 of the timing-analyser compiler: every command line becomes a
// command record (the word bits it sets, its target level, its condition in
// reverse Polish notation), and after the pass every level becomes level
// code that the interpreter runs over the level's 128 trigger-RAM words.
//
// The level code is a sequence of 8-byte units: an opcode, and after an
// opcode with an operand its 64-bit operand.
#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

ZhtaPass1& P1() { return ZHTA_Pass1(); }
ZhtaPass2& P() { return ZHTA_Pass2(); }
TriggerCompiler& C() { return ZHTA_Compiler(); }

// The list index of the current command lines: 0 global, 1..4 the levels.
int ListIndex() { return P().current + 1; }

std::vector<ZhtaCommand>& CurrentList() {
  return P().current < 0 ? P().global : P().levels[P().current];
}

// Everything that fills in a command works on the last element, so ZHTA_14P2 must have opened one
// in the current list.
ZhtaCommand& Current() {
  std::vector<ZhtaCommand>& list = CurrentList();
  if (list.empty()) ZHTA_InternError("#ZHTA_14P2.i0");
  return list.back();
}

void SetBit(std::uint64_t& bits, int n) { bits |= 1ull << n; }

void Push(std::int32_t item) { ZHTA_PushUPN(item); }
// An address bit is stored as its mask, so line kLineZeroCnt0 + 2 becomes 4. Operators go into the
// same list as negated keywords, which is how ConditionCode tells them apart.
void PushMask(int line) { Push(static_cast<std::int32_t>(1u << (line - kLineZeroCnt0))); }
// The constant false condition.
void PushFalse() {
  // One address bit is combined with its own negation, which is false in every word whatever the
  // bit is.
  PushMask(kLineZeroCnt0);
  PushMask(kLineZeroCnt0);
  Push(-kNot);
  Push(-kAnd);
}

// For a chained counter this finds the lower of its two slots, as both carry its name; the other
// is reached through chain.
int CounterSlot(int token) {
  for (int k = 0; k < kCounterSlots; ++k)
    if (P1().counters[k].name == token) return k;
  return -1;
}

int FlagSlot(int token) {
  for (int f = 0; f < kFlagSlots; ++f)
    if (P1().flags[f] == token) return f;
  return -1;
}

// Global instructions are active in all levels, hence the mask of all four.
std::uint16_t LevelUse() { return P().current < 0 ? 0xF : static_cast<std::uint16_t>(1u << P().current); }

// A source that is no address bit takes one of the four multiplexers.
void PushMux(const ZhtaMuxSource& source, const char* routine) {
  ZhtaLevelMux& global = P().mux[0];
  ZhtaLevelMux& level = P().mux[ListIndex()];
  // Global sources hold the first multiplexer numbers and those of the level follow. With two
  // global sources, the second source of a level is number 3. These numbers depend on
  // global.count, so the global instructions must all be processed before the first level; a later
  // global source would shift numbers already written into conditions.
  int m = -1;
  for (int i = 0; i < global.count; ++i)
    if (global.mux[i] == source) m = i;
  // A source that is already global is reused by the level rather than entered again.
  if (m < 0 && P().current >= 0)
    for (int i = 0; i < level.count; ++i)
      if (level.mux[i] == source) m = global.count + i;
  if (m < 0) {
    if (P().current < 0) {
      ZHTA_Check(global.count < kMuxes, (std::string("##ZHTA_") + routine + ".1").c_str());
      global.mux[global.count] = source;
      m = global.count++;
    } else {
      ZHTA_Check(global.count + level.count < kMuxes, (std::string("##ZHTA_") + routine + ".2").c_str());
      level.mux[level.count] = source;
      m = global.count + level.count++;
    }
  }
  PushMask(kLineMux0 + m);
}

// The source line the integrator gives an address comparator or range.
int SourceLine(int type) {
  const HvExternalFunctionTable& hv = ZHTA_HvTable();
  if (!hv.sourceLine) ZHTA_InternError("#ZHTA_SemRout12P2.i0");
  // A line that is still negative after the call means there is no source; the callers then put
  // the constant false condition in its place.
  int line = -1;
  hv.sourceLine(type, &line);
  return line;
}

}  // namespace

void ZHTA_InitPass2() { P() = ZhtaPass2{}; }

// Appends one item to the condition of the current command. The space is reserved beforehand in
// steps of 200 so that running out of memory becomes a compiler message, and the final append
// needs no allocation.
void ZHTA_PushUPN(int item) {
  std::vector<std::int32_t>& rpn = Current().rpn;
  if (rpn.size() == rpn.capacity()) {
    try {
      rpn.reserve(rpn.capacity() + 200);
    } catch (const std::bad_alloc&) {
      ZHTA_Error("##ZHTA_PushUPN.1");
    }
  }
  rpn.push_back(item);
}

// Opens a new command in the list of the current level; it has to precede every routine that sets
// bits, a target or a condition.
void ZHTA_14P2() {
  try {
    CurrentList().emplace_back();
  } catch (const std::bad_alloc&) {
    ZHTA_Error("##ZHTA_14P2.1");
  }
  P().gotoTarget = -2;
}

// Without this mark, RecordCode ignores the stored condition and applies the command to every word
// of the level.
void ZHTA_13P2() { Current().hasCondition = true; }

// Looks up the word bit for a command with its option. Several spellings may share one bit, such
// as kEnable and kE for bit 12. The three sample bits are also noted for the program as a whole.
void ZHTA_SetOutput(int command, int option) {
  struct Output {
    int command, option, bit;
  };
  static constexpr Output kOutputs[] = {
      {kSample, kEnable, 12}, {kSample, kE, 12},     {kSample, kOn, 13},       {kSample, kOff, 14},
      {kBreak, kTrace, 16},   {kBus, kA, 17},        {kTrigger, kTorvix, 17},  {kTrigger, kPattern, 18},
      {kTrigger, kP, 18},     {kTrigger, kPulse, 19}, {kTrigger, kTrCnt, 20}, {kTrigger, kA, 21},
      {kOut, kA, 22},         {kOut, kB, 23},        {kOut, kC, 24},           {kOut, kD, 25},
  };
  for (const Output& o : kOutputs) {
    if (o.command != command || o.option != option) continue;
    SetBit(Current().bits, o.bit);
    if (o.bit == 12) P().sampleEnable = true;
    if (o.bit == 13) P().sampleOn = true;
    if (o.bit == 14) P().sampleOff = true;
    return;
  }
  ZHTA_InternError("#ZHTA_SymbolToOLNr.i0");
}

// Each counter slot owns four neighbouring bits, one per operation: switching off slot 1 sets bit
// 6. The three slots fill bits 0 to 11, just below the first output bit.
void ZHTA_11P2(int token, int operation) {
  const int k = CounterSlot(token);
  if (k < 0) return;  // not programmed
  int op = 0;
  switch (operation) {
    case kEnable:
    case kIncrement: op = 0; break;
    case kOn: op = 1; break;
    case kOff: op = 2; break;
    case kRestart: op = 3; break;
    default: ZHTA_InternError("#ZHTA_11P2.i0");
  }
  const ZhtaCounterSlot& s = P1().counters[k];
  // Both halves of a chained counter must receive the operation. A restart of a counter in slots 1
  // and 2 sets bits 7 and 11.
  for (int slot : {k, s.chained ? s.chain : -1}) {
    if (slot < 0) continue;
    SetBit(Current().bits, 4 * slot + op);
    P().counterOp[slot][op] = true;
    if (op == 3) P().restarts[ListIndex()] |= static_cast<std::uint8_t>(1u << slot);
  }
}

void ZHTA_24P2(int token, int operation) {
  const int f = FlagSlot(token);
  if (f < 0) return;  // dropped
  std::uint64_t& bits = Current().bits;
  // Each flag has a pair of bits, the lower for true and the upper for false, and a toggle sets
  // both. For flag 1 these are bits 46 and 47, above the field for level and multiplexers.
  if (operation == kFalse || operation == kToggle) SetBit(bits, 45 + 2 * f);
  if (operation == kTrue || operation == kToggle) SetBit(bits, 44 + 2 * f);
  P().flagChanges[ListIndex()] |= static_cast<std::uint8_t>(1u << f);
}

// Only the token is kept, because the word also needs the multiplexers of the target level and
// those are complete only after the pass. A differing second target brings a warning and replaces
// the first.
void ZHTA_7P2(int token) {
  ZhtaCommand& cmd = Current();
  if (cmd.targetToken != 0 && cmd.targetToken != token) ZHTA_Warning("##ZHTA_7P2.1");
  cmd.targetToken = token;
  cmd.targetIsStart = token == kStart;
}

void ZHTA_CommandContinue() {
  ZhtaCommand& cmd = Current();
  // The next level, wrapping after the fourth: from level 3 the sum is 4 and the mask gives 0, and
  // from the global instructions it is level 0. Clearing the token below makes LevelOf use this
  // number.
  cmd.target = (P().current + 1) & 3;
  cmd.targetToken = 0;
}

void ZHTA_NextLevel() { ++P().current; }

// Turns one name in a condition into exactly one operand of the reverse Polish notation, whatever
// its kind, so that the operators pushed afterwards find the operands they expect.
void ZHTA_12P2(int token, int qualifier) {
  const char* routine = qualifier ? "23P2" : "12P2";
  const int slot = ZHTA_BreakIndex(token);
  if (slot >= 0) {
    // The comparator type is one bit per slot, so slot 2 asks for type 128.
    const int line = SourceLine(32 << slot);
    if (line < 0) {
      if (!P1().breaks[slot].declared) {
        ZHTA_SetMessageArg(0, ZHTA_BreakName(slot));
        ZHTA_Warning("##ZHTA_12P2.3");
      }
      PushFalse();
      return;
    }
    PushMux({4, slot, line}, routine);
    return;
  }
  const TriggerNameEntry* e = TRIG_NameEntry(C(), token);
  if (!e) ZHTA_InternError("#ZHTA_SymbolToInLine.i0");
  // Counter zero lines are address bits of the trigger RAM and go in as masks directly. A chained
  // counter has run out when both of its slots are zero, hence the AND of the two.
  if (e->kind & (kNameEventCounter | kNameExternCounter | kNameTimeCounter)) {
    const int k = CounterSlot(token);
    if (k < 0) ZHTA_InternError("#ZHTA_SymbolToInLine.i1");
    P().counterUse[k] |= LevelUse();
    PushMask(kLineZeroCnt0 + k);
    const ZhtaCounterSlot& s = P1().counters[k];
    if (s.chained) {
      P().counterUse[s.chain] |= LevelUse();
      PushMask(kLineZeroCnt0 + s.chain);
      Push(-kAnd);
    }
    return;
  }
  if (e->kind & kNameFlag) {
    const int f = FlagSlot(token);
    if (f < 0) ZHTA_InternError("#ZHTA_SymbolToInLine.i2");
    P().flagUse[f] |= LevelUse();
    PushMux({2, f, kLineFlag0 + f}, routine);
    return;
  }
  if (e->kind & kNameSelector) {
    const int q = qualifier ? qualifier : kS;
    for (int j = 0; j < P1().selectorCount; ++j) {
      if (P1().selectors[j].name == token && P1().selectors[j].qualifier == q) {
        // The line number comes from the position in the list of pass 1, so that list must not be
        // reordered between the passes.
        PushMux({1, j, kLineDsel0 + j}, routine);
        return;
      }
    }
    ZHTA_InternError("#ZHTA_SymbolToInLine.i3");
  }
  if (e->kind & kNameSelectorRange) {
    for (int r = 0; r < kRangeSlots; ++r) {
      if (P1().ranges[r] != token) continue;
      const int line = SourceLine(32 << r);
      if (line < 0) {
        PushFalse();
        return;
      }
      PushMux({5, r, line}, routine);
      return;
    }
  }
  ZHTA_InternError("#ZHTA_SymbolToInLine.i4");
}

// Lines below kLineZeroCnt0 reach the RAM address only through a multiplexer; the ones from there
// on are address bits and need none.
void ZHTA_Internal(int line) {
  if (line < kLineDummy0 || line >= kLineDummy0 + kLineCount) ZHTA_InternError("#ZHTA_Get_Activity_From_IL.i0");
  if (line < kLineZeroCnt0) {
    PushMux({3, line, line}, "12P2");
    return;
  }
  PushMask(line);
}

namespace {

// The select codes of the four multiplexers of a level.
std::array<int, kMuxes> SelectCodes(int level) {
  // The order must match the numbering in PushMux, global sources first and those of the level
  // behind them, or conditions would test the wrong address bit. Unused multiplexers keep code 0.
  std::array<int, kMuxes> codes{};
  const ZhtaLevelMux& global = P().mux[0];
  const ZhtaLevelMux& own = P().mux[level + 1];
  for (int i = 0; i < global.count; ++i) codes[static_cast<std::size_t>(i)] = global.mux[i].line - kLineDummy0;
  for (int i = 0; i < own.count && global.count + i < kMuxes; ++i)
    codes[static_cast<std::size_t>(global.count + i)] = own.mux[i].line - kLineDummy0;
  return codes;
}

// The start keyword is handled first because it has no entry in the name table; a command without
// a token keeps the number set by ZHTA_CommandContinue.
int LevelOf(const ZhtaCommand& cmd) {
  if (cmd.targetToken == kStart) return P1().startLevel;
  if (cmd.targetToken != 0) {
    const TriggerNameEntry* e = TRIG_NameEntry(C(), cmd.targetToken);
    return e ? e->level : 0;
  }
  return cmd.target;
}

void Hold(std::uint64_t& bits, int count) {
  std::uint8_t word[8];
  // The bytes are taken low byte first by shifting, so the result does not depend on the byte
  // order of the host.
  for (int i = 0; i < 8; ++i) word[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  ZHTA_WtTM_Hold(word, count);
  bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{word[i]} << (8 * i);
}

}  // namespace

// Completes the words of commands with a target. It has to run after all lines are processed, when
// the multiplexers of each level are known, and before the level code is made.
void ZHTA_EndPass2() {
  const ZhtaState& s = ZHTA_State();
  auto finish = [&](std::vector<ZhtaCommand>& list, int own) {
    for (ZhtaCommand& cmd : list) {
      if (cmd.targetToken == 0 && cmd.target < 0) continue;
      const int target = LevelOf(cmd) & 3;
      cmd.target = target;
      const std::array<int, kMuxes> codes = SelectCodes(target);
      // The field of 18 bits from bit 26 holds the target level in two bits and then four select
      // codes of four bits each. Target 2 with code 5 on multiplexer 1 gives 2 shifted by 26 and 5
      // shifted by 32.
      cmd.bits &= ~(((1ull << 18) - 1) << 26);
      cmd.bits |= std::uint64_t(target & 3) << 26;
      for (int m = 0; m < kMuxes; ++m) cmd.bits |= std::uint64_t(codes[static_cast<std::size_t>(m)] & 0xF) << (28 + 4 * m);
      if (own < 0) {
        Hold(cmd.bits, s.deadLV);
      } else if (target != own) {
        // Leaving a level with unchanged select codes needs just deadLV; changed codes need the
        // larger of the two counts. A jump to the own level gets no hold, while global commands
        // get deadLV whatever their target.
        Hold(cmd.bits, SelectCodes(own) == codes ? s.deadLV : std::max(s.deadLV, s.deadMuxLV));
      }
    }
  };
  finish(P().global, -1);
  for (int level = 0; level < kMaxLevels; ++level) finish(P().levels[level], level);
}

// ---- Level code -----------------------------------------------------------------------------------

namespace {

enum Op : std::uint64_t {
  kIncCounter = 1, kNextWord = 2, kClearLevel = 3, kOpAnd = 4, kMaskCounter = 5, kIfMask = 6, kSkip1 = 7,
  kSkip2 = 8, kIfEnd = 9, kJump = 10, kSkipOp = 11, kNop12 = 12, kNop13 = 13, kNop14 = 14, kOpNot = 15,
  kNop16 = 16, kSetEnd = 17, kSetCounter = 18, kSetWord = 19, kPush0 = 20, kPush1 = 21, kSetMask = 22,
  kOpOr = 23, kOrWord = 24, kEndCode = 25, kOpXor = 26,
};

void Write(ZhtaCode& code, std::uint64_t op) {
  // Room for two units is ensured, so the operand appended by the other overload needs no
  // allocation of its own and can't fail separately.
  if (code.size() + 2 > code.capacity()) {
    try {
      code.reserve(code.capacity() + 8192 / 8);
    } catch (const std::bad_alloc&) {
      ZHTA_Error("#ZHTA_WriteCode.0");
    }
  }
  code.push_back(op);
}
void Write(ZhtaCode& code, std::uint64_t op, std::uint64_t operand) {
  Write(code, op);
  code.push_back(operand);
}

void ConditionCode(ZhtaCode& code, const std::vector<std::int32_t>& rpn) {
  for (std::int32_t item : rpn) {
    switch (item) {
      case -kNot: Write(code, kOpNot); break;
      case -kAnd: Write(code, kOpAnd); break;
      case -kXor: Write(code, kOpXor); break;
      case -kOr: Write(code, kOpOr); break;
      default:
        // The sequence turns an address bit into a truth value. If the masked counter is nonzero,
        // kPush1 runs and kSkipOp passes over kPush0; if it is zero, kIfMask passes over kPush1
        // and kSkipOp. With mask 4, counter 5 gives true and counter 3 gives false. The cast to an
        // unsigned 32-bit value prevents sign extension of the operand.
        Write(code, kSetMask, static_cast<std::uint32_t>(item));
        for (std::uint64_t op : {kMaskCounter, kNop14, kIfMask, kPush1, kSkipOp, kPush0}) Write(code, op);
        break;
    }
  }
}

void RecordCode(ZhtaCode& code, const ZhtaCommand& cmd) {
  const bool target = cmd.target >= 0;
  if (cmd.hasCondition) {
    ConditionCode(code, cmd.rpn);
    Write(code, kNop16);
    Write(code, kNop12);
    // The distance must equal what follows: kSkip1 passes over kOrWord and its operand, two units,
    // and kSkip2 also over kClearLevel, three. A further instruction in the body would need new
    // distances in the interpreter.
    Write(code, target ? kSkip2 : kSkip1);
  }
  // ORing can only add bits, so the old level and select codes have to be cleared before a new
  // target is entered. With several matching commands, the last target therefore wins while the
  // output bits accumulate.
  if (target) Write(code, kClearLevel);
  Write(code, kOrWord, cmd.bits);
}

[[noreturn]] void Check(const char* check) {
  ZHTA_InternError((std::string("#ZHTA_CodeInterpreter.") + check).c_str());
}

}  // namespace

std::vector<ZhtaCode> ZHTA_MakeFormularMain() {
  // A program without any label still gets code for one level, which holds the global
  // instructions.
  const int levels = std::max(1, P1().levelCount);
  std::vector<ZhtaCode> out;
  try {
    out.resize(static_cast<std::size_t>(levels));
    for (ZhtaCode& code : out) code.reserve(8192 / 8);
  } catch (const std::bad_alloc&) {
    ZHTA_Error("#ZHTA_MakeFormularMain.0");
  }
  for (int level = 0; level < levels; ++level) {
    ZhtaCode& code = out[static_cast<std::size_t>(level)];
    // The word pointer is the byte offset in the RAM plus 1 (0 is null).
    Write(code, kSetWord, 1024ull * static_cast<std::uint64_t>(level) + 1);
    // The counter is the word number in the whole RAM, and its bits are what the conditions test.
    // Level 2 starts at word 256 and ends before 384, with its word pointer at 2049.
    Write(code, kSetCounter, 128ull * static_cast<std::uint64_t>(level));
    Write(code, kSetEnd, 128ull * static_cast<std::uint64_t>(level) + 128);
    // The jump operand is a unit index; the three instructions with operands before it make this
    // 6.
    const std::uint64_t loop = code.size();
    Write(code, kNop13);
    Write(code, kIfEnd);
    Write(code, kEndCode);
    // Global commands come first, so a matching jump in the level itself replaces a global one.
    for (const ZhtaCommand& cmd : P().global) RecordCode(code, cmd);
    for (const ZhtaCommand& cmd : P().levels[level]) RecordCode(code, cmd);
    Write(code, kIncCounter);
    Write(code, kNextWord);
    Write(code, kJump, loop);
  }
  return out;
}

// Runs the code of one level against the RAM image, which must be kRamBytes long. Words are
// modified in place, so whatever they held before stays unless a command clears or sets it.
void ZHTA_CodeInterpreter(const ZhtaCode& code, std::uint8_t* ram) {
  std::array<bool, 50> stack{};
  int sp = 0;  // entries in use
  std::uint64_t counter = 0, end = 0, mask = 0;
  std::size_t word = 0;  // byte offset plus 1; 0 null
  std::size_t ip = 0;
  const std::size_t n = code.size();
  auto operand = [&]() -> std::uint64_t {
    if (ip >= n) Check("i9");
    return code[ip++];
  };
  auto binary = [&](const char* check, auto op) {
    // The upper entry is removed and the lower one is overwritten with the result, so the stack
    // shrinks by one.
    if (sp < 2) Check(check);
    const bool b = stack[static_cast<std::size_t>(--sp)];
    bool& a = stack[static_cast<std::size_t>(sp - 1)];
    a = op(a, b);
  };
  auto push = [&](bool v, const char* check) {
    if (sp >= static_cast<int>(stack.size())) Check(check);
    stack[static_cast<std::size_t>(sp++)] = v;
  };
  auto pop = [&](const char* check) -> bool {
    if (sp < 1) Check(check);
    return stack[static_cast<std::size_t>(--sp)];
  };
  auto current = [&]() -> std::uint8_t* {
    // All eight bytes of the word must lie inside the RAM; the check comes at each access because
    // kNextWord moves the pointer without testing it.
    if (word == 0 || word - 1 + 8 > kRamBytes) Check("i0");
    return ram + (word - 1);
  };
  for (;;) {
    // Jumps and skips change ip unchecked, and this test catches a position beyond the end before
    // it is read. The regular way out is kEndCode.
    if (ip >= n) Check("i9");
    switch (code[ip++]) {
      case kIncCounter: ++counter; break;
      case kNextWord: word += 8; break;
      case kClearLevel: {
        std::uint8_t* w = current();
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{w[i]} << (8 * i);
        // This is the same 18-bit field from bit 26 that ZHTA_EndPass2 fills; the bits on either
        // side are kept.
        v &= ~(((1ull << 18) - 1) << 26);
        for (int i = 0; i < 8; ++i) w[i] = static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
      case kOpAnd: binary("i1", [](bool a, bool b) { return a && b; }); break;
      case kMaskCounter: mask &= counter; break;
      case kIfMask:
        if (mask == 0) ip += 2;
        break;
      case kSkip1:
        if (!pop("i6")) ip += 2;
        break;
      case kSkip2:
        if (!pop("i7")) ip += 3;
        break;
      case kIfEnd:
        // While words remain, the kEndCode that follows is passed over; when counter reaches end,
        // it is executed.
        if (counter < end) ip += 1;
        break;
      case kJump: ip = static_cast<std::size_t>(operand()); break;
      case kSkipOp: ip += 1; break;
      case kNop12:
      case kNop13:
      case kNop14:
      case kNop16: break;
      case kOpNot:
        if (sp < 1) Check("i1");
        stack[static_cast<std::size_t>(sp - 1)] = !stack[static_cast<std::size_t>(sp - 1)];
        break;
      case kSetEnd: end = operand(); break;
      case kSetCounter: counter = operand(); break;
      case kSetWord:
        word = static_cast<std::size_t>(operand());
        if (word == 0) Check("i0");
        break;
      case kPush0: push(false, "i5"); break;
      case kPush1: push(true, "i4"); break;
      case kSetMask: mask = operand(); break;
      case kOpOr: binary("i3", [](bool a, bool b) { return a || b; }); break;
      case kOrWord: {
        const std::uint64_t v = operand();
        std::uint8_t* w = current();
        for (int i = 0; i < 8; ++i) w[i] |= static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
      case kEndCode: return;
      case kOpXor: binary("i2", [](bool a, bool b) { return a != b; }); break;
      default: Check("i8");
    }
  }
}
