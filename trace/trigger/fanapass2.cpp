// Pass 2 of the trace analyzer's trigger compiler (see trace/trigger/fanapass2.h).
#include "trace/trigger/fanapass2.h"

#include <string>

#include "core/host/state.h"
#include "core/par.h"
#include "emu/emubreak.h"
#include "trace/trigger/fana.h"

namespace {

using namespace fana;

// The routines below share this state between calls. Its current pointer refers to an element
// inside lists, so both are reset together by assigning a fresh object; clearing lists alone would
// leave current dangling.
FanaPass2State g_p2;
void Pass2Reset() { g_p2 = FanaPass2State{}; }
KvnResetRegistration g_pass2Reset(Pass2Reset);

constexpr int kMuxSetBase = 15;     // token sets 15 to 24: the inputs of multiplexer 0 to 9
constexpr int kPreMuxSetBase = 26;  // sets 26 to 31: pre-multiplexer 0 to 5
// Indexed by counter slot. These are line tokens, so FANA_SyToInLine subtracts kLineBase before it
// returns one.
constexpr int kLineZero[kCounterSlots] = {525, 535, 540, 543};
constexpr int kPreMuxOutput[kPreMuxes] = {524, 527, 531, 534, 538, 541};

FanaPass1& P1() { return FANA_Pass1(); }

// A list is open from FANA_14P2 until FANA_CloseList sets the pointer to null. Using a command
// routine outside that span ends here in an internal error instead of a null dereference.
TriggerCommandList& Current() {
  if (!g_p2.current) FANA_InternError("#FANA_14P2.i0");
  return *g_p2.current;
}

void Push(int item) { TRIG_PushRpn(FANA_CodeSpec(), Current().rpn, item); }

const FanaDeclaration* DeclOf(int token) {
  TriggerNameEntry* e = TRIG_NameEntry(FANA_Compiler(), token);
  return e ? static_cast<const FanaDeclaration*>(e->decl) : nullptr;
}

std::uint16_t KindOf(int token) {
  const TriggerNameEntry* e = TRIG_NameEntry(FANA_Compiler(), token);
  return e ? e->kind : 0;
}

// Records the operand on multiplexer d selecting the line (a token).
void TakeMux(int d, int token, int line) {
  // The token 0 marks a free multiplexer, so storing the operand is what reserves it. The line is
  // stored as an index relative to kLineBase, while callers pass tokens; comparisons with the
  // table must subtract the same base.
  P1().mux.operand[d] = token;
  P1().mux.line[d] = line - kLineBase;
}

int MuxFor(int line) {
  // This finds a multiplexer but does not reserve it. A caller that needs two must call TakeMux
  // for the first before asking for the second.
  const int d = FANA_Find_FreeMux(line);
  if (d < 0) FANA_Error("##FANA_12P2.2");
  return d;
}

bool IsCounter(std::uint16_t kind) { return kind & (kNameEventCounter | kNameTimeCounter); }

}  // namespace

const FanaPass2State& FANA_Pass2() { return g_p2; }

// SAMPLE E and SAMPLE ENABLE share bit 0, as TRIGGER P and PULSE share bit 14. BREAK PROGRAM and
// TRIGGER A both give bit 1, so the bit number alone does not identify the command.
int FANA_SymbolToOLNr(int command, int option) {
  struct Row {
    int command, option, bit;
  };
  static constexpr Row kRows[] = {
      {kBus, kA, 20},        {kBus, kB, 21},        {kBus, kC, 22},          {kBus, kD, 23},
      {kBreak, kProgram, 1}, {kBreak, kTrace, 15},  {kMark, kA, 9},          {kMark, kB, 10},
      {kMark, kC, 11},       {kOut, kA, 8},         {kSample, kE, 0},        {kSample, kEnable, 0},
      {kTrigger, kA, 1},     {kTrigger, kFStop, 2}, {kTrigger, kP, 14},      {kTrigger, kPulse, 14},
      {kTrigger, kPulseHigh, 6}, {kTrigger, kTeTrig, 7}, {kTrigger, kTrCnt, 5},
  };
  // Separates the two internal errors: a command that has no row at all, and a known command with
  // an option it does not have.
  bool known = false;
  for (const Row& r : kRows) {
    if (r.command != command) continue;
    known = true;
    if (r.option == option) return r.bit;
  }
  FANA_InternError(known ? "#FANA_SymbolToOLNr.int" : "#FANA_SymbolToOLNr.i0");
}

int FANA_Find_FreeMux(int line) {
  // Keeps two failures apart: -1 means that suitable multiplexers exist but are taken, which the
  // program's author can cause, while a line that no multiplexer can select is an internal error.
  bool possible = false;
  for (int d = kMuxes - 1; d >= 0; --d) {
    if (!FANA_IsInRange(static_cast<unsigned>(kMuxSetBase + d), line)) continue;
    possible = true;
    if (P1().mux.operand[d] == 0) return d;
  }
  if (!possible) FANA_InternError("##FANA_Find_FreeMux.i0");
  return -1;
}

int FANA_Find_FreePreMux(int line, bool retry, int below) {
  bool possible = false;
  // The bound is exclusive, so a retry with below = 3 tries 2, 1 and 0, and one with below = 0
  // tries nothing and returns -1.
  for (int n = (retry ? below : kPreMuxes) - 1; n >= 0; --n) {
    if (!FANA_IsInRange(static_cast<unsigned>(kPreMuxSetBase + n), line)) continue;
    possible = true;
    if (P1().mux.preOperand[n] == 0) return n;
  }
  // On a retry the lower pre-multiplexers may simply be unable to select the line, so finding no
  // candidate is an ordinary -1 there.
  if (!possible && !retry) FANA_InternError("##FANA_Find_FreePreMux.i0");
  return -1;
}

int FANA_PreMuxNrToInLine(int n) {
  if (n < 0 || n >= kPreMuxes) FANA_InternError("#FANA_PreMuxNrToInLine.i0");
  return kPreMuxOutput[n];
}

int FANA_SyToInLine(int token, bool second) {
  // Tokens from 0 up are taken as input lines and negative ones as declared names. The result is
  // an index, so a caller that needs the token adds kLineBase again.
  if (token >= 0) {
    if (token < kLineBase || token >= kLineBase + kLineCount) FANA_InternError("#FANA_SyToInLine.i5");
    return token - kLineBase;
  }
  const std::uint16_t kind = KindOf(token);
  const FanaDeclaration* decl = DeclOf(token);
  if (kind & kNameData) {
    return P1().dataComparator[1] == token ? kLineDsel2 - kLineBase : kLineDsel - kLineBase;
  }
  if (IsCounter(kind) && decl) {
    // A slot of -1 fails the range test and ends in the internal error below, so callers check
    // secondSlot before asking for the second line.
    const int slot = second ? decl->secondSlot : decl->firstSlot;
    if (slot >= 0 && slot < kCounterSlots) return kLineZero[slot] - kLineBase;
  }
  FANA_InternError("#FANA_SyToInLine.i0");
}

// Sets level to -1 and global to true, so lists opened before the first FANA_NextLevel go to the
// global chain. The multiplexer tables belong to pass 1 and are left as they are.
void FANA_InitPass2() { g_p2 = FanaPass2State{}; }

void FANA_14P2() {
  TriggerChain* chain = &g_p2.lists.global;
  if (!g_p2.global) {
    if (g_p2.level < 0) FANA_InternError("#FANA_14P2.i1");
    if (g_p2.lists.levels.size() <= static_cast<std::size_t>(g_p2.level))
      g_p2.lists.levels.resize(static_cast<std::size_t>(g_p2.level) + 1);
    // The chain is taken after the resize, because growing the levels could move them and
    // invalidate an earlier pointer.
    chain = &g_p2.lists.levels[static_cast<std::size_t>(g_p2.level)];
  }
  try {
    chain->emplace_back();
  } catch (const std::bad_alloc&) {
    FANA_Error("##FANA_14P2.1");
  }
  g_p2.current = &chain->back();
  g_p2.current->srcPos = FANA_Compiler().tokenStart;
  g_p2.firstOfLevel = false;
}

void FANA_13P2() {
  TriggerCommandList& l = Current();
  // Calling this again on the same list has no effect. The flag set at the end makes
  // FANA_CloseList terminate the formula, so words must not be pushed without opening it first.
  if (l.hasFormula) return;
  try {
    l.rpn.reserve(kTriggerFormulaStep);
  } catch (const std::bad_alloc&) {
    FANA_Error("##FANA_13P2.1");
  }
  l.hasFormula = true;
}

void FANA_PushUPN(int item) { Push(item); }

// Adds the run line to the list when pass 1 asked for it. A condition X becomes X, run line, AND,
// END; without a condition the run line is the whole formula. With neither, no formula is opened
// and no END is written. Passing condition as true requires that the operands were already pushed,
// or the AND would lack its left side.
void FANA_CloseList(bool condition) {
  TriggerCommandList& l = Current();
  const bool runLine = P1().runLine;
  if (condition) {
    if (runLine) {
      FANA_12P2(kLineRunFor);
      Push(kRpnAnd);
    }
  } else if (runLine) {
    FANA_13P2();
    FANA_12P2(kLineRunFor);
  }
  if (l.hasFormula) Push(kRpnEnd);
  g_p2.current = nullptr;
}

void FANA_SetCommand(int keyword) { g_p2.command = keyword; }

void FANA_SetCmdBit(int option) {
  // Remembered even when no bit is set, because FANA_10P2 reads it later to choose between
  // restarting and counting. FANA_SetCommand must therefore run before this, and this before the
  // counter names.
  g_p2.option = option;
  if (g_p2.command == kCounter) return;  // the action goes with each counter name
  Current().bits |= 1u << FANA_SymbolToOLNr(g_p2.command, option);
}

void FANA_2P2(int option) {
  // Looks at the option alone, not at the command, and ignores options that need no usage flag.
  // MARK is routed to FANA_19P2 instead.
  switch (option) {
    case kE:
    case kEnable: g_p2.sampleUsed = true; break;
    case kProgram: g_p2.breakProgramUsed = true; break;
    case kTrace: g_p2.breakTraceUsed = true; break;
    default: break;
  }
}

void FANA_19P2(int) { g_p2.markUsed = true; }

void FANA_10P2(int counter) {
  const FanaDeclaration* decl = DeclOf(counter);
  if (!decl) FANA_InternError("#FANA_10P2.i0");
  const bool restart = g_p2.option == kR || g_p2.option == kRestart;
  TriggerCommandList& l = Current();
  // A counter made of two slots needs its bit set for both; an unused slot is negative and is
  // skipped. Restarting does not mark a slot as controlled, counting does.
  for (const int slot : {decl->firstSlot, decl->secondSlot}) {
    if (slot < 0 || slot >= kCounterSlots) continue;
    if (restart) {
      l.bits |= 1u << kFanaRestartBit[slot];
    } else {
      l.bits |= 1u << kFanaCountBit[slot];
      g_p2.controlled[static_cast<std::size_t>(slot)] = true;
    }
  }
}

void FANA_7P2(int target) {
  int level = 0;
  if (target == kStart) {
    level = P1().level.startLevel;
  } else {
    const TriggerNameEntry* e = TRIG_NameEntry(FANA_Compiler(), target);
    if (!e) FANA_InternError("#FANA_7P2.i0");
    level = e->level;
  }
  TriggerCommandList& l = Current();
  // A list holds one target, with -1 for none. Naming the same level twice is silent; a different
  // one gives a warning and the later target replaces nextLevel.
  if (l.nextLevel != -1 && l.nextLevel != level) FANA_Warning("##FANA_7P2.1");
  l.nextLevel = level;
  FANA_SetNextLevel(level, &l.bits);
}

void FANA_SetContinueLevel() {
  TriggerCommandList& l = Current();
  // From level 2 this selects level 3. In the global commands level is still -1, so the target is
  // level 0.
  l.nextLevel = g_p2.level + 1;
  FANA_SetNextLevel(l.nextLevel, &l.bits);
}

void FANA_NextLevel() {
  ++g_p2.level;
  g_p2.firstOfLevel = true;
  g_p2.global = false;
  // Creates the chain even if no command follows, so an empty level keeps its place in the level
  // numbering.
  if (g_p2.lists.levels.size() <= static_cast<std::size_t>(g_p2.level))
    g_p2.lists.levels.resize(static_cast<std::size_t>(g_p2.level) + 1);
}

void FANA_12P2(int token) {
  // Each operand is pushed as a mask of address bits: state lines take bits 0 to 3 and multiplexer
  // d takes 16 << d, so multiplexer 0 is 16 and multiplexer 9 is 8192. Existing assignments are
  // searched before a new one is made, because the tables serve the whole program and the
  // multiplexers are few.
  FanaMuxTables& mux = P1().mux;
  // 1. A state line is an address bit of its own.
  if (token >= kLineSt0 && token <= kLineSt3) {
    Push(1 << (token - kLineSt0));
    return;
  }
  const std::uint16_t kind = token < 0 ? KindOf(token) : 0;
  const FanaDeclaration* decl = token < 0 ? DeclOf(token) : nullptr;
  const bool twoSlots = IsCounter(kind) && decl && decl->secondSlot >= 0;
  // 2. A data name owns multiplexer 0 or 4 since pass 1.
  if (kind & kNameData) {
    int d = -1;
    for (const int m : {0, 4})
      if (mux.operand[m] == token) d = m;
    if (d < 0) FANA_InternError("#FANA_12P2.i1");
    const int line = d == 0 ? kLineDsel : kLineDsel2;
    // Checks that pass 1 paired multiplexer 0 with the DSEL line and multiplexer 4 with DSEL2,
    // since the mask pushed below depends on that pairing.
    if (mux.line[d] != line - kLineBase) FANA_InternError(d == 0 ? "#FANA_12P2.i2" : "#FANA_12P2.i17");
    Push(16 << d);
    return;
  }
  // 3. An operand keeps its multiplexers.
  auto owner = [&](int line) {
    // The line must match as well as the token, because a counter of two slots holds two
    // multiplexers under one token.
    for (int d = 0; d < kMuxes; ++d)
      if (mux.operand[d] == token && mux.line[d] == line - kLineBase) return d;
    return -1;
  };
  int last = -1;
  if (IsCounter(kind)) {
    const int first = owner(kLineBase + FANA_SyToInLine(token, false));
    if (first >= 0) {
      if (twoSlots) {
        const int second = owner(kLineBase + FANA_SyToInLine(token, true));
        if (second < 0) FANA_InternError("#FANA_12P2.i3");
        Push(16 << first);
        Push(16 << second);
        Push(kRpnNot);
        Push(kRpnAnd);
        return;
      }
      Push(16 << first);
      return;
    }
  } else {
    // Comparing the token is enough here. An operand routed through a pre-multiplexer is found
    // too, since its multiplexer also records the operand's token.
    for (int d = 0; d < kMuxes; ++d)
      if (mux.operand[d] == token) last = d;
    if (last >= 0) {
      Push(16 << last);
      return;
    }
  }
  // 4. A new operand.
  int line = 0;
  if (token >= 0 && FANA_IsInRange(1, token)) {
    // a. An event: the trigger line of the breakpoint unit that the
    // planning gave its kind.
    const int index = FANA_EventIndex(token);
    if (index < 0) FANA_InternError("#FANA_12P2.i01");
    int unitLine = -1;
    EMU_EventOfDataType(FANA_EventBreakpointKind(index), &unitLine, nullptr);
    // A unit line that is itself a state line reaches the address directly, so no multiplexer is
    // spent on it.
    if (unitLine >= kLineSt0 && unitLine <= kLineSt3) {
      Push(1 << (unitLine - kLineSt0));
      return;
    }
    if (unitLine < 0) {
      if (!P1().events[index].declared) {
        FANA_SetMessageArg(0, FANA_EventName(index));
        FANA_Warning("##FANA_12P2.4");
      }
      // Builds a constant false, bit 0 AND NOT bit 0, for an event that has no trigger line. The
      // formula stays well formed and the warning above is limited to undeclared events.
      Push(1);
      Push(1);
      Push(kRpnNot);
      Push(kRpnAnd);
      return;
    }
    if (unitLine < kLineBase || unitLine >= kLineBase + kLineCount) FANA_InternError("#FANA_12P2.i01");
    line = unitLine;
  } else if (token < 0) {
    if (!IsCounter(kind)) FANA_InternError("#FANA_12P2.i8");
    line = kLineBase + FANA_SyToInLine(token, false);
  } else {
    line = token;
  }
  if (line >= kLineBase && line < kLineFMux0) {
    // b. A pre-multiplexer input: a pre-multiplexer, then a multiplexer
    // for its output, lower pre-multiplexers while none is free.
    int n = FANA_Find_FreePreMux(line, false, kPreMuxes);
    if (n < 0) FANA_Error("##FANA_12P2.3");
    int d = FANA_Find_FreeMux(FANA_PreMuxNrToInLine(n));
    // Nothing is recorded until both parts are found, so a rejected pre-multiplexer stays free. If
    // pre-multiplexer 5 fits but no multiplexer is free for its output 541, the next candidate may
    // be 4 with output 538. The number falls on each retry, so the loop ends.
    while (d < 0) {
      n = FANA_Find_FreePreMux(line, true, n);
      if (n < 0) FANA_Error("##FANA_12P2.2");
      d = FANA_Find_FreeMux(FANA_PreMuxNrToInLine(n));
    }
    mux.preOperand[n] = token;
    mux.preLine[n] = line - kLineBase;
    TakeMux(d, token, FANA_PreMuxNrToInLine(n));
    last = d;
  } else if (twoSlots) {
    // c. A counter of two slots: true from the first slot's value until
    // the second's, (first AND NOT second).
    const int first = MuxFor(line);
    TakeMux(first, token, line);
    Push(16 << first);
    const int secondLine = kLineBase + FANA_SyToInLine(token, true);
    const int second = MuxFor(secondLine);
    TakeMux(second, token, secondLine);
    last = second;
  } else {
    // d, e. A counter of one slot, or any other line.
    last = MuxFor(line);
    TakeMux(last, token, line);
  }
  Push(16 << last);
  const TriggerInputLine* row = TRIG_InputLine(FANA_Compiler(), line);
  if (row && row->flag == 1) Push(kRpnNot);
  if (twoSlots) {
    Push(kRpnNot);
    Push(kRpnAnd);
  }
}

// Adds an implicit BREAK PROGRAM list for read and for write breakpoints, each skipped if it has
// no trigger line. It must run while no list is open, because it replaces current and leaves it
// null after closing its own.
void FANA_PrepareBreakEvents() {
  static constexpr struct {
    std::uint32_t kind;
    int token;
  } kImplicit[] = {{kBpRead, kReadBreak}, {kBpWrite, kWriteBreak}};
  const int command = g_p2.command, option = g_p2.option;
  for (const auto& e : kImplicit) {
    int line = -1;
    EMU_EventOfDataType(e.kind, &line, nullptr);
    if (line < 0) continue;
    FANA_14P2();
    FANA_SetCommand(kBreak);
    FANA_SetCmdBit(kProgram);
    FANA_2P2(kProgram);
    FANA_13P2();
    FANA_12P2(e.token);
    FANA_CloseList(true);
  }
  // The lists above overwrote the command and option; restoring them lets the grammar carry on
  // with its own.
  g_p2.command = command;
  g_p2.option = option;
}

FanaBackEndInput FANA_BackEndInput() {
  const FanaPass1& p1 = P1();
  TriggerCompiler& c = FANA_Compiler();
  FanaBackEndInput in;
  in.allocatedLevels = p1.allocatedLevels;
  in.usedLevels = p1.level.count;
  in.startLevel = p1.level.startDefined ? p1.level.startLevel : 0;
  auto nameOf = [&](int token) -> std::string {
    // START is a keyword and not an entry of the name table, so it is handled before the lookup.
    if (token == kStart) return "START";
    const TriggerNameEntry* e = TRIG_NameEntry(c, token);
    return e ? e->name : std::string();
  };
  for (int n = 0; n < p1.level.count && n < kMaxLevels; ++n)
    in.levelNames[static_cast<std::size_t>(n)] = nameOf(p1.level.labels[n]);
  for (int s = 0; s < kCounterSlots; ++s) {
    const FanaCounterSlot& slot = p1.counters[s];
    if (slot.name == 0) continue;
    in.counters[static_cast<std::size_t>(s)] = {nameOf(slot.name), slot.kind,   slot.mode,
                                               slot.pair,          slot.partner, slot.reload};
  }
  for (int k = 0; k < 2; ++k) {
    const int token = p1.dataComparator[k];
    if (token == 0) continue;
    const FanaDeclaration* decl = DeclOf(token);
    if (!decl) continue;
    FanaDataInput& d = in.data[static_cast<std::size_t>(k)];
    d.used = true;
    d.width = decl->width;
    d.bitmask = (decl->value.type & kParBitmask) != 0;
    d.value = decl->value.value;
    d.mask = decl->value.mask;
  }
  in.lists = g_p2.lists;
  // Unused entries become -1 because 0 is a valid line index, that of kLineBase itself. The
  // operand decides whether an entry is in use, not the stored line.
  for (int d = 0; d < kMuxes; ++d)
    in.muxLine[static_cast<std::size_t>(d)] = p1.mux.operand[d] != 0 ? p1.mux.line[d] : -1;
  for (int n = 0; n < kPreMuxes; ++n)
    in.preMuxLine[static_cast<std::size_t>(n)] = p1.mux.preOperand[n] != 0 ? p1.mux.preLine[n] : -1;
  in.sampleUsed = g_p2.sampleUsed;
  in.markUsed = g_p2.markUsed;
  in.breakProgramUsed = g_p2.breakProgramUsed;
  in.breakTraceUsed = g_p2.breakTraceUsed;
  in.controlled = g_p2.controlled;
  return in;
}

void FANA_BackEnd() { FANA_RAM_Prog(FANA_BackEndInput(), FANA_Compiler().sourceStart); }

void FANA_InstallPass2() {
  FanaPass2Ops& ops = FANA_Pass2Ops();
  ops.init = &FANA_InitPass2;
  ops.prepareBreakEvents = &FANA_PrepareBreakEvents;
  ops.openList = &FANA_14P2;
  ops.closeList = &FANA_CloseList;
  ops.setCommand = &FANA_SetCommand;
  ops.setCmdBit = &FANA_SetCmdBit;
  // The command is read when the grammar makes the call, so setCommand must have run before usage
  // for MARK to be told apart from the others.
  ops.usage = [](int option) {
    if (g_p2.command == kMark) FANA_19P2(option);
    else FANA_2P2(option);
  };
  ops.counter = &FANA_10P2;
  ops.gotoLevel = &FANA_7P2;
  ops.continueLevel = &FANA_SetContinueLevel;
  ops.nextLevel = &FANA_NextLevel;
  ops.openFormula = &FANA_13P2;
  ops.operand = &FANA_12P2;
  ops.pushOperator = &FANA_PushUPN;
  ops.backEnd = &FANA_BackEnd;
}
