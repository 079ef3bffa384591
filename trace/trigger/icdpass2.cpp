// Pass 2 of the ICD trigger compiler: one instruction word and one
// condition (reverse Polish, over the ten level inputs) per instruction,
// in five lists (levels 0 to 3 and the global instructions); at the end
// of the program the level change of every instruction is completed.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/host/state.h"
#include "trace/trigger/icd.h"

namespace {

using namespace icd;

// Keeps the pass's single global state and translates parsed keywords into bits of 64-bit
// instruction words. ANAICD_NextLevel2 chooses which list is current, ANAICD_14P2 appends an
// instruction to it, and the action routines then change the last instruction of that list through
// Current(). Conditions need ANAICD_13P2 before the first pushed word. Names used in conditions
// are resolved against the multiplexer entries of pass 1, and break names may add entries there.
// Because of such additions, jumps encoded early can hold outdated selectors, so ANAICD_EndPass2
// has to run after the last instruction.
struct Pass2State {
  IcdPass2 p2;
  IcdDeadTimes deadTimes;
  int subCode = 0;
};
Pass2State g_pass2;
void Pass2Reset() { g_pass2 = Pass2State{}; }
KvnResetRegistration g_pass2Reset(Pass2Reset);

IcdPass2& P() { return g_pass2.p2; }

constexpr int kGlobalList = kMaxLevels;

// Before the first level, current is still -1, so instructions go to the global list even if the
// global flag is not set.
int ListIndex() { return P().global || P().current < 0 ? kGlobalList : P().current; }

// The result refers to the newest instruction of the selected list, so ANAICD_14P2 must have run
// since the last change of list; an empty list is an internal error.
IcdInstruction& Current() {
  std::list<IcdInstruction>& list = P().lists[ListIndex()];
  if (list.empty()) ANAICD_InternError("#ANAICD_14P2.i0");
  return list.back();
}

// Mask of the levels an instruction applies to: level 2 gives 1 << 2 = 4, while a global
// instruction counts for all levels and gives 0xFFFF.
std::uint16_t LevelBit() {
  if (P().global || P().current < 0) return 0xFFFF;
  return static_cast<std::uint16_t>(1u << P().current);
}

const IcdDeclaration* DeclarationOf(int token) {
  const TriggerNameEntry& e = ANAICD_Name(token);
  return static_cast<const IcdDeclaration*>(e.decl);
}

bool SameSelectors(int a, int b) {
  int sa[kMuxPositions], sb[kMuxPositions];
  ANAICD_LevelSelectors(a, sa);
  ANAICD_LevelSelectors(b, sb);
  return std::equal(sa, sa + kMuxPositions, sb);
}

// The position of an entry among the multiplexer entries of the current
// level (the global ones first), or -1.
int Position(int token) {
  const IcdPass1& p1 = ANAICD_Pass1();
  const IcdMuxList& g = p1.globalMux;
  for (int k = 0; k < g.count; ++k)
    if (g.token[k] == token) return k;
  if (ListIndex() == kGlobalList) return -1;
  const IcdMuxList& l = p1.levelMux[P().current];
  // Level entries are stored at their final position, not from index 0: with one global and two
  // level entries, the level's tokens are at 1 and 2. The value of g.count must therefore not
  // change once a level has entries.
  for (int k = g.count; k < g.count + l.count && k < kMuxPositions; ++k)
    if (l.token[k] == token) return k;
  return -1;
}

void PushMux(int position, const char* key) {
  if (position < 0 || position >= kMuxPositions) ANAICD_InternError(key);
  // Multiplexer inputs follow the three lowest condition bits: position 0 becomes 8, position 2
  // becomes 32.
  ANAICD_PushUPN(1 << (3 + position));
}

// Pushes x, x, NOT, AND, that is x AND NOT x, which is 0 for either value of input 0. The four
// words leave one result, so the surrounding expression keeps its operand count.
void PushFalse() {
  for (std::int32_t w : {1, 1, kRpnNot, kRpnAnd}) ANAICD_PushUPN(w);
}

// A break name used in a condition: the multiplexer position of its
// selector input, made an entry when it is not one yet.
void BreakOperand(int token) {
  const int index = ANAICD_BreakIndex(token);
  if (index < 0) ANAICD_InternError("#ANAICD_12P2.i4");
  int position = Position(token);
  if (position < 0) {
    IcdPass1& p1 = ANAICD_Pass1();
    int input = ANAICD_BreakSelectorInput(index);
    // A break without an assigned selector input still gets one if it was declared: index 2 gives
    // kSelectorBase + 3. Only when this also fails does the operand become constant false, with a
    // warning.
    if (input == 0 && p1.breakDeclared[index]) input = kSelectorBase + 1 + index;
    if (input == 0) {
      ANAICD_SetMessageArg(0, ANAICD_BreakName(index));
      ANAICD_Warning("##ANAICD_12P2.3");
      PushFalse();
      return;
    }
    if (input < kSelectorBase || input >= kSelectorBase + kSelectors) ANAICD_InternError("#ANAICD_12P2.i4");
    IcdMuxList& g = p1.globalMux;
    if (ListIndex() == kGlobalList) {
      ANAICD_Check(g.count < kMuxPositions, "##ANAICD_12P2.1");
      // The levels' own entries begin after the global ones: a level
      // that already uses this position leaves no room for the break.
      for (const IcdMuxList& l : p1.levelMux) ANAICD_Check(l.count == 0, "##ANAICD_12P2.2");
      // The old count is the new entry's position, and the increment makes Position() find it for
      // later uses, in the global list and in the levels alike.
      position = g.count++;
      g.token[position] = token;
      g.selector[position] = input - kSelectorBase;
    } else {
      IcdMuxList& l = p1.levelMux[P().current];
      ANAICD_Check(g.count + l.count < kMuxPositions, "##ANAICD_12P2.2");
      // Only l.count is incremented, after the sum is taken: with one global and one level entry
      // the new position is 2 and l.count becomes 2.
      position = g.count + l.count++;
      l.token[position] = token;
      l.selector[position] = input - kSelectorBase;
    }
  }
  PushMux(position, "#ANAICD_12P2.i5");
}

}  // namespace

IcdPass2& ANAICD_Pass2() { return P(); }
IcdDeadTimes& ANAICD_DeadTimes() { return g_pass2.deadTimes; }
int& ANAICD_DownloadSubCode() { return g_pass2.subCode; }

// Merges the global selectors with those of one level by OR, which relies on a position used in
// one list being 0 in the other. A level outside 0 to kMaxLevels - 1 gets the global selectors
// alone.
void ANAICD_LevelSelectors(int level, int (&selectors)[kMuxPositions]) {
  const IcdPass1& p1 = ANAICD_Pass1();
  for (int k = 0; k < kMuxPositions; ++k) {
    selectors[k] = p1.globalMux.selector[k];
    if (level >= 0 && level < kMaxLevels) selectors[k] |= p1.levelMux[level].selector[k];
  }
}

void ANAICD_SetBit(int bit, std::uint64_t& word) { word |= std::uint64_t{1} << bit; }
void ANAICD_ClearBit(int bit, std::uint64_t& word) { word &= ~(std::uint64_t{1} << bit); }

// The old field is cleared first, so a later call replaces the target. Only two bits are kept:
// level 3 is stored as 3, level 4 as 0.
void ANAICD_SetNextLevel(int level, std::uint64_t& word) {
  word = (word & ~kNextLevelMask) | (static_cast<std::uint64_t>(level & 3) << kBitNextLevel);
}

// Writes the selectors that must be active in the target level, four bits per position, so
// position 2 starts at kBitMuxSelection + 8. Clearing the whole field first allows the call to be
// repeated when the entries have changed.
void ANAICD_SetMuxSelection(int level, std::uint64_t& word) {
  int selectors[kMuxPositions];
  ANAICD_LevelSelectors(level, selectors);
  word &= ~kMuxSelectionMask;
  for (int k = 0; k < kMuxPositions; ++k)
    word |= static_cast<std::uint64_t>(selectors[k] & 0xF) << (kBitMuxSelection + 4 * k);
}

// The dead time is coded as a run of ones: count 5 gives (1 << 5) - 1 = 31. Nothing is cleared, so
// of several calls on one word the longest run remains, and a count of 0 leaves the word as it
// was.
void ANAICD_WtTM_Hold(int count, std::uint64_t& word) {
  if (count < 0 || count > 16) ANAICD_InternError("#ANAICD_WtTM_Hold.i0");
  if (count == 0) return;
  ANAICD_SetBit(kBitDeadTime, word);
  word |= ((std::uint64_t{1} << count) - 1) << kBitDeadTimeCode;
}

// Starts in the global section with no level; the first ANAICD_NextLevel2 then moves current from
// -1 to 0.
void ANAICD_InitPass2() {
  IcdPass2& p = P();
  p.current = -1;
  for (auto& list : p.lists) list.clear();
  p.global = true;
  p.command = p.operation = 0;
}

void ANAICD_NextLevel2() {
  ++P().current;
  P().global = false;
}

void ANAICD_14P2() {
  IcdInstruction i;
  // A negative target means that no level change was given; ANAICD_EndPass2 passes over such
  // instructions.
  i.target = -1;
  P().lists[ListIndex()].push_back(std::move(i));
}

void ANAICD_SetCommand(int keyword) { P().command = keyword; }

// Maps a command and its operand to a bit number of the instruction word; kOut with kB gives 23.
// Synonyms share a bit, as kP, kPuls and kPulse do under kTrigger. The two error keys tell an
// unknown command (i0) from a known command with an operand it does not take (i1).
int ANAICD_SymbolToOLNr(int command, int operand) {
  struct Row {
    int command;
    int operand;
    int bit;
  };
  static constexpr Row kRows[] = {
      {kSample, kE, 12},     {kSample, kEnable, 12}, {kSample, kOn, 13},    {kSample, kOff, 14},
      {kBreak, kTrace, 16},  {kBreak, kProgram, 25}, {kBus, kA, 17},        {kTrigger, kTorvix, 17},
      {kMark, kA, 18},       {kTrigger, kP, 19},     {kTrigger, kPuls, 19}, {kTrigger, kPulse, 19},
      {kMark, kB, 20},       {kOut, kA, 22},         {kOut, kB, 23},        {kOut, kC, 24},
  };
  bool known = false;
  for (const Row& r : kRows) {
    if (r.command != command) continue;
    known = true;
    if (r.operand == operand) return r.bit;
  }
  ANAICD_InternError(known ? "#ANAICD_SymbolToOLNr.i1" : "#ANAICD_SymbolToOLNr.i0");
}

// Uses the command left by ANAICD_SetCommand, which therefore has to be called before the operand
// is handled.
void ANAICD_OutputBit(int operand) {
  P().operation = operand;
  ANAICD_SetBit(ANAICD_SymbolToOLNr(P().command, operand), Current().word);
}

void ANAICD_9P2(int operand) {
  IcdPass2& p = P();
  std::uint64_t& word = Current().word;
  p.operation = operand;
  switch (operand) {
    case kE:
    case kEnable:
      ANAICD_SetBit(kBitSampleEnable, word);
      p.sampleEnable = true;
      break;
    case kOn:
      ANAICD_SetBit(kBitSampleOn, word);
      // On and off exclude each other within one instruction, so the later keyword wins.
      ANAICD_ClearBit(kBitSampleOff, word);
      p.sampleOn = true;
      break;
    case kOff:
      ANAICD_SetBit(kBitSampleOff, word);
      ANAICD_ClearBit(kBitSampleOn, word);
      break;
    default: ANAICD_InternError("#ANAICD_9P2.i0");
  }
}

// Each counter slot owns four adjacent bits: increment, on, off and restart, so slot 2 uses bits 8
// to 11. A counter spread over two slots gets the operation in both, and a negative secondSlot
// ends the loop after the first.
void ANAICD_11P2(int token, int operation) {
  const IcdDeclaration* d = DeclarationOf(token);
  if (!d) ANAICD_InternError("##ANAICD_11P2.i0");
  IcdPass2& p = P();
  std::uint64_t& word = Current().word;
  for (int s : {d->firstSlot, d->secondSlot}) {
    if (s == d->secondSlot && s < 0) break;
    if (s < 0 || s >= kCounterSlots) ANAICD_InternError("##ANAICD_11P2.i1");
    switch (operation) {
      case kIncrement:
      case kI:
      case kEnable:
      case kE:
        ANAICD_SetBit(4 * s, word);
        p.incremented[s] = true;
        break;
      case kOn:
        ANAICD_SetBit(4 * s + 1, word);
        ANAICD_ClearBit(4 * s + 2, word);
        p.switchedOn[s] = true;
        break;
      case kOff:
        ANAICD_SetBit(4 * s + 2, word);
        ANAICD_ClearBit(4 * s + 1, word);
        break;
      case kRestart:
      case kR:
        ANAICD_SetBit(4 * s + 3, word);
        // Collects the levels that restart the slot: levels 0 and 2 together give 5, and a global
        // restart sets all sixteen bits.
        p.restartLevels[s] = static_cast<std::uint16_t>(p.restartLevels[s] | LevelBit());
        break;
      default: ANAICD_InternError("##ANAICD_11P2.i9");
    }
  }
}

void ANAICD_4P2(int token, int operation) {
  const IcdDeclaration* d = DeclarationOf(token);
  if (!d) ANAICD_InternError("#ANAICD_4P2.i0");
  const int f = d->flagSlot;
  if (f != 0 && f != 1) ANAICD_InternError("#ANAICD_4P2.i1");
  IcdPass2& p = P();
  std::uint64_t& word = Current().word;
  // Two bits per flag: flag 1 has its on bit at kBitFlag0 + 2 and its off bit at kBitFlag0 + 3.
  // Both set together mean toggle, which is why on and off must clear the opposite bit.
  const int on = kBitFlag0 + 2 * f;
  const int off = on + 1;
  switch (operation) {
    case kOn:
    case kTrue:
      ANAICD_SetBit(on, word);
      ANAICD_ClearBit(off, word);
      p.flagOn[f] = static_cast<std::uint16_t>(p.flagOn[f] | LevelBit());
      break;
    case kOff:
    case kFalse:
      ANAICD_ClearBit(on, word);
      ANAICD_SetBit(off, word);
      p.flagOff[f] = static_cast<std::uint16_t>(p.flagOff[f] | LevelBit());
      break;
    case kToggle:
    case kT:
      ANAICD_SetBit(on, word);
      ANAICD_SetBit(off, word);
      p.flagToggle[f] = static_cast<std::uint16_t>(p.flagToggle[f] | LevelBit());
      break;
    default: ANAICD_InternError("#ANAICD_4P2.i2");
  }
}

void ANAICD_7P2(int token) {
  const IcdPass1& p1 = ANAICD_Pass1();
  const int target = token == kStart ? p1.startLevel : ANAICD_Name(token).level;
  IcdInstruction& i = Current();
  // Has to be tested before i.target is overwritten. A second, different target only causes a
  // warning, and the later one replaces the earlier in the word.
  if (i.target >= 0 && i.target != target) {
    ANAICD_SetMessageArg(0, token == kStart ? std::string("START") : ANAICD_Name(token).name);
    ANAICD_Warning("##ANAICD_7P2.1");
  }
  ANAICD_SetMuxSelection(target, i.word);
  ANAICD_SetNextLevel(target, i.word);
  i.target = target;
  const int current = P().current;
  // The global instructions have no level of their own to compare with:
  // they get the dead time LV at the end of the pass.
  if (ListIndex() == kGlobalList || target == current) return;
  const IcdDeadTimes& dt = ANAICD_DeadTimes();
  // The wait depends on whether the jump also changes the multiplexer inputs; with equal selectors
  // the plain level dead time is enough. A jump to the current level has already returned without
  // any.
  ANAICD_WtTM_Hold(SameSelectors(target, current) ? dt.lv : dt.muxlv, i.word);
}

// Like a jump to the following level, but without a warning for an earlier target. From level 3
// the target is 4, which the two-bit level field stores as 0.
void ANAICD_Continue2() {
  IcdInstruction& i = Current();
  const int current = P().current;
  const int target = current + 1;
  ANAICD_SetMuxSelection(target, i.word);
  ANAICD_SetNextLevel(target, i.word);
  i.target = target;
  const IcdDeadTimes& dt = ANAICD_DeadTimes();
  ANAICD_WtTM_Hold(SameSelectors(target, current) ? dt.lv : std::max(dt.lv, dt.muxlv), i.word);
}

// Opens the condition of the current instruction and discards an earlier one. The reserve only
// saves reallocations and sets no limit on the length.
void ANAICD_13P2() {
  IcdInstruction& i = Current();
  i.condition = true;
  i.rpn.clear();
  i.rpn.reserve(200);
}

void ANAICD_PushUPN(std::int32_t word) {
  IcdInstruction& i = Current();
  if (!i.condition) ANAICD_InternError("##ANAICD_PushUPN.i0");
  i.rpn.push_back(word);
}

// Pushes the words for one operand. The token ranges are tested first; what remains must be a
// negative token, which stands for a declared name. Each accepted operand leaves exactly one value
// on the evaluation stack.
void ANAICD_12P2(int token) {
  if (token >= kLevelInputBase && token < kLevelInputBase + kLevelInputs) {
    ANAICD_PushUPN(1 << (token - kLevelInputBase));
    return;
  }
  if (token >= kSelectorBase && token < kSelectorBase + kSelectors) {
    const int position = Position(token);
    if (position < 0) ANAICD_InternError(ListIndex() == kGlobalList ? "##ANAICD_12P2.i0" : "##ANAICD_12P2.i1");
    PushMux(position, "#ANAICD_12P2.i2");
    return;
  }
  if (ANAICD_BreakIndex(token) >= 0) {
    BreakOperand(token);
    return;
  }
  if (token >= 0) ANAICD_InternError("#ANAICD_12P2.i13");
  const TriggerNameEntry& e = ANAICD_Name(token);
  if (e.kind == kNameEventCounter || e.kind == kNameTimeCounter) {
    const IcdDeclaration* d = DeclarationOf(token);
    if (!d || d->firstSlot < 0) ANAICD_InternError("#ANAICD_12P2.i13");
    const std::int32_t zero = 1 << d->firstSlot;
    ANAICD_PushUPN(zero);
    // Two slots are combined as first AND NOT second: slots 0 and 1 push 1, 2, NOT, AND, true
    // while input 0 is set and input 1 is not. With a single slot, fromZero inverts the input
    // instead.
    if (d->secondSlot >= 0) {
      ANAICD_PushUPN(1 << d->secondSlot);
      ANAICD_PushUPN(kRpnNot);
      ANAICD_PushUPN(kRpnAnd);
    } else if (d->fromZero) {
      ANAICD_PushUPN(kRpnNot);
    }
    return;
  }
  if (e.kind == kNameFlag) {
    const int position = Position(token);
    if (position < 0) ANAICD_InternError(ListIndex() == kGlobalList ? "##ANAICD_12P2.i7" : "##ANAICD_12P2.i8");
    PushMux(position, "#ANAICD_12P2.i9");
    return;
  }
  ANAICD_InternError("#ANAICD_12P2.i13");
}

// Encodes every level change again, now that the multiplexer entries are final. If level 0 jumps
// to level 1 and a condition in level 1 later adds a break entry, the word in level 0 still lacks
// that selector until this point.
void ANAICD_EndPass2() {
  const IcdDeadTimes& dt = ANAICD_DeadTimes();
  for (int index = 0; index <= kGlobalList; ++index) {
    for (IcdInstruction& i : P().lists[index]) {
      if (i.target < 0) continue;
      ANAICD_SetMuxSelection(i.target, i.word);
      ANAICD_SetNextLevel(i.target, i.word);
      // A global instruction can run in any level, so it gets the dead time whatever its target.
      // For the others this can only lengthen the run set earlier.
      if (index == kGlobalList || i.target != index) ANAICD_WtTM_Hold(dt.lv, i.word);
    }
  }
}
