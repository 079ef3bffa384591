// The Go, Step and Mode command groups and the debug mode.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/vmmode.h"
#include "emu/emuaddr.h"
#include "emu/emuhooks.h"
#include "emu/emubreakcmd.h"
#include "emu/emuchange.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "emu/emusymhooks.h"
#include "emu/emuvco.h"

namespace {

// Indexed by the stored mode, so the order must follow the values of the kDebug constants: 0 ASM,
// 1 MIX, 2 HLL.
const char* const kModeMessages[] = {"debugmode : ASM", "debugmode : MIX", "debugmode : HLL"};

int CmdGoJava(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_Views().flushRegisters();
  EMU_Views().javaStep(kEmuJavaStepBytecode, 0);
  return 1;
}

// Go.JAVA is offered only while the Java awareness is on.
int GoGroup(std::uintptr_t table) {
  // The row is found by its handler, so the table can be reordered freely; the row with flags 0
  // ends the walk. The lock is set afresh on each call, before the subcommand is looked up,
  // because the awareness can change between two commands.
  for (CommandEntry* row = CBF_ValueTable(table); row->flags; ++row)
    if (row->handler == &CmdGoJava) {
      if (EMU_Views().javaAwarenessOn())
        row->flags &= ~kCmdLocked;
      else
        row->flags |= kCmdLocked;
    }
  return CBF_SubCommand(table);
}

// For the EMU_CmdGo rows the value packs two things: bits 0-1 hold the debug mode plus one (0
// leaves the mode alone), the rest is the kind of run. 0x10003 is therefore a forward run
// (0x10000) in HLL mode (3 - 1 = 2), and 0x10004 a backward run that keeps the mode. The table is
// not const because GoGroup changes a flag in it.
CommandEntry g_goTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "", "DIRECT", nullptr, 0x10000, &EMU_CmdGo, "emu:g."},
    {kCmdCommand, "A", "ASM", "   Asm   ", 0x10001, &EMU_CmdGo, "emu:g.a"},
    {kCmdCommand, "H", "HLL", "   Hll   ", 0x10003, &EMU_CmdGo, "emu:g.h"},
    {kCmdCommand, "M", "MIX", "   Mix   ", 0x10002, &EMU_CmdGo, "emu:g.m"},
    {kCmdCommand, "R", "RETURN", " Return  ", 0, &EMU_CmdGoReturn, "emu:g.r"},
    {kCmdCommand, "N", "NEXT", "  Next   ", 0, &EMU_CmdGoNext, "emu:g.n"},
    {kCmdCommand, "U", "UP", "   Up    ", 0, &EMU_CmdGoUp, "emu:g.u"},
    {kCmdCommand | kCmdLocked, "J", "JAVA", "  Java   ", 0, &CmdGoJava, "emu:g.j"},
    {kCmdNested, nullptr, nullptr, " monitor ", CBF_TableValue(EMU_MonitorGoRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, " change  ", CBF_TableValue(EMU_GoConditionRows), nullptr, nullptr},
    // The backwards and verification runs need context tracking: without it
    // their handlers answer "##cbf_lockcomm".
    {kCmdCommand, "B", "BACK", "  Back   ", 0x10004, &EMU_CmdGo, "emu:g.b"},
    {kCmdCommand, "BE", "BACKENTRY", "BackEntry", 0, &EMU_CmdGoBackEntry, "emu:g.be"},
    {kCmdCommand, "TV", "TILLVIOLATION", "TillViolation", 0, &EMU_CmdGoTillViolation, "emu:g.tv"},
    {kCmdCommand, "BTV", "BACKTILLVIOLATION", "BackTillViolation", 1, &EMU_CmdGoTillViolation, "emu:g.btv"},
    {kCmdCommand, "TW", "TILLWARNING", "TillWarning", 0, &EMU_CmdGoTillWarning, "emu:g.tw"},
    {kCmdCommand, "BTW", "BACKTILLWARNING", "BackTillWarning", 1, &EMU_CmdGoTillWarning, "emu:g.btw"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The EMU_CmdStep values are the debug mode plus one, so that 0 can mean "keep the mode".
CommandEntry g_stepTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "", "SINGLE", nullptr, 0, &EMU_CmdStep, "emu:s."},
    {kCmdCommand, "A", "ASM", "   Asm   ", 1, &EMU_CmdStep, "emu:s.a"},
    {kCmdCommand, "H", "HLL", "   Hll   ", 3, &EMU_CmdStep, "emu:s.h"},
    {kCmdCommand, "M", "MIX", "   Mix   ", 2, &EMU_CmdStep, "emu:s.m"},
    {kCmdCommand, "O", "OVER", "  Over   ", 0, &EMU_CmdStepOver, "emu:s.o"},
    {kCmdCommand, "B", "BACK", "  Back   ", 0, &EMU_CmdStepBack, "emu:s.b"},
    {kCmdCommand, "BO", "BACKOVER", "BackOver ", 0, &EMU_CmdStepBackOver, "emu:s.bo"},
    {kCmdNested, nullptr, nullptr, " change  ", CBF_TableValue(EMU_StepConditionRows), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Unlike the Go and Step rows, these carry the mode itself with no offset of one.
CommandEntry g_modeTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "", "SWITCH", nullptr, kDebugToggle, &EMU_CmdMode, "emu:m."},
    {kCmdCommand, "A", "ASM", "   Asm   ", kDebugAsm, &EMU_CmdMode, "emu:m.a"},
    {kCmdCommand, "H", "HLL", "   Hll   ", kDebugHll, &EMU_CmdMode, "emu:m.h"},
    {kCmdCommand, "M", "MIX", "   Mix   ", kDebugMix, &EMU_CmdMode, "emu:m.m"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

int EMU_DebugMode() { return static_cast<int>(EMU_DeviceState().debugMode & 3); }

// Stores the mode in the low two bits and announces it in the state line. A caller that wants no
// message sets a bit above the low byte: 0x102 stores 2 (HLL) but fails the range test of the
// message.
void EMU_SetDebugMode(int kind) {
  std::uint32_t& mode = EMU_DeviceState().debugMode;
  int next = kind;
  // Switching alternates between MIX and HLL; from ASM it goes to MIX, and ASM itself is reached
  // only by asking for it.
  if (kind == kDebugToggle) next = (mode & 3) == kDebugMix ? kDebugHll : kDebugMix;
  mode = static_cast<std::uint32_t>(next & 0xFF) & 3;
  if (kind == kDebugToggle || (kind >= 0 && kind <= 2)) WIN_StateMessage(kModeMessages[mode]);
  EMU_SetPendingUpdateFlags(4);
}

// Steps count times, once without an argument. A count of 0 makes no step and requests no update,
// yet still sets the mode of Step.Asm, Step.Hll or Step.Mix.
int EMU_CmdStep(std::uintptr_t value) {
  std::uint64_t count = 1;
  if (CBF_ValueArg(" <count> ") != static_cast<int>(kParEmpty)) count = CBF_ArgResult().value;
  CBF_EndOfArgs();
  // Set ahead of the loop so that the first step already finds the new mode.
  if (value) EMU_SetDebugMode(static_cast<int>(value) - 1);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Checked before each step, so a long count can be interrupted between two steps; the update
    // below is still requested.
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
    EMU_Step();
    // The next step may only be issued after the wait for this one.
    EMU_WaitForStop(100);
  }
  // Chosen by the count asked for, not by the steps done: Step 5 interrupted after two still takes
  // the value for several steps.
  if (count) EMU_SetPendingUpdateFlags(count == 1 ? 7 : 3);
  return 1;
}

int EMU_CmdStepOver(std::uintptr_t) {
  CBF_EndOfArgs();
  // Only HLL mode steps over a source-level call; MIX goes the same way as ASM.
  if (EMU_DebugMode() == kDebugHll)
    EMU_StepOverHll();
  else
    EMU_StepOverAsm();
  return 1;
}

int EMU_CmdMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  EMU_SetDebugMode(static_cast<int>(value));
  return 1;
}

// Parses the target, then the breakpoint options, then hands the run to one of three engines,
// tested in this order: context tracking, the simulator, the target. The first two return from
// their own branch, so only the last sets breakpoints.
int EMU_CmdGo(std::uintptr_t value) {
  // Go to a function by its name runs to where gdb's breakpoint on the
  // function stops: its own code behind the prologue (the frame set up, the
  // arguments where the debugging information has them) and the entries of
  // its inlined copies.
  CBF_SkipBlanks();
  // Kept so that the error for a function without code can be reported at its name, which the
  // parser has already passed by then.
  const std::size_t textStart = CBF_ParseCursor();
  EmuFunctionCode code;
  const bool function = EMU_TakeFunctionArgument(&code);
  if (function && code.locations.empty()) {
    CBF_SetParseCursor(textStart);
    CBF_Error("##sym_noaddress");
  }
  const int kind = function ? 0 : CBF_GetAddressArgument(0x10B300);
  std::vector<BreakpointRange> ranges;
  if (function) {
    for (AddressValue a : code.locations) {
      // Only the entry matching the function's own offset and access is moved; the loop variable
      // is a copy, so code.locations stays as it was.
      if (a.offset == code.own.offset && a.access == code.own.access) a.offset = EMU_FunctionBodyStart(a.offset);
      ranges.push_back({a, a, false});
    }
  } else {
    ranges = EMU_BreakpointRanges(kind);
  }
  // The option parser is given the bounds of the first range alone, or 0 and 0 for a Go without a
  // target.
  const std::uint32_t s = ranges.empty() ? 0 : ranges.front().start.offset;
  const std::uint32_t e = ranges.empty() ? 0 : ranges.front().end.offset;
  const std::uint32_t types = EMU_ParseBreakpointOptions(s, e, kBpParseSet);
  CBF_EndOfArgs();
  // The 0x100 keeps the mode change silent: for 0x10003 this passes 0x102, which EMU_SetDebugMode
  // stores as HLL without its message.
  if (value & 3) EMU_SetDebugMode(static_cast<int>((value & 3) - 1) | 0x100);
  const BreakpointOptionState& o = EMU_BreakpointOptionState();
  const std::uintptr_t run = value & ~std::uintptr_t{3};
  if (EMU_Trace().ctsOwnsRunControl()) {
    // Context tracking runs along the trace until one of the ranges.
    if (ranges.empty() || (run != 0x10000 && run != 0x10004)) EMU_RaiseCtsActive();
    // A run along the trace needs at least one program, read or write type to look for; other
    // types alone are refused.
    if (!(types & (kBpProgram | kBpRead | kBpWrite))) EMU_RaiseCtsActive();
    // Parallel arrays: begins[i] and ends[i] are the two bounds of one range, and the call takes
    // one count for both.
    std::vector<AddressValue> begins, ends;
    for (const BreakpointRange& range : ranges) {
      begins.push_back(range.start);
      ends.push_back(range.end);
    }
    // The data condition is handed over only when the option was given; otherwise the pointer is
    // null.
    EMU_Trace().ctsGoUntilRanges(run == 0x10004, begins.data(), ends.data(), (o.options & kBpOptData) ? &o.data : nullptr, types,
                      static_cast<int>(begins.size()));
    return 1;
  }
  // Reached only when context tracking does not own run control, and neither remaining engine can
  // run backwards.
  if (run == 0x10004) CBF_Error("##cbf_lockcomm");
  if (VM_IsOn()) {
    // The simulator stops only at plain program addresses: ranges, other
    // breakpoint types and options cannot be honoured there.
    const bool optionsGiven = types != kBpProgram || o.options != 0 || o.memGiven;
    if ((value & ~std::uintptr_t{3}) != 0x10000 || kind == static_cast<int>(kParAddressRange) || optionsGiven)
      EMU_RaiseVmActive();
    // A plain Go passes no stop address at all; otherwise the start of the first range is the
    // single stop.
    if (ranges.empty()) {
      VM_GoUntil(nullptr, 0);
    } else {
      const std::uint32_t stop = ranges.front().start.offset;
      VM_GoUntil(&stop, 1);
    }
    EMU_VmRunEnded();
    return 1;
  }
  // Must come before EMU_Go, so that the stops are in place when the target starts. Without ranges
  // nothing is set and the program runs freely. The function name accompanies the breakpoint only
  // when the target was given as a function.
  for (const BreakpointRange& range : ranges)
    EMU_SetBreakpointFromOptions(range, types, kBpOptTemporary, function ? code.name.c_str() : nullptr);
  EMU_Go();
  return 1;
}

// Accepts a number of levels, an address or nothing. Nothing means one level; an address sets the
// levels to 0 and is passed by pointer, which is null in the other two cases.
int EMU_CmdGoUp(std::uintptr_t) {
  int levels = 1;
  AddressValue address;
  bool haveAddress = false;
  const int kind = CBF_GetAddressArgument(0x10B30C);
  if (kind == static_cast<int>(kParAddress)) {
    address = EMU_ResultAddress();
    haveAddress = true;
    levels = 0;
  } else if (kind != static_cast<int>(kParEmpty)) {
    levels = static_cast<int>(PAR_Result().I());
  }
  CBF_EndOfArgs();
  EMU_GoUp(levels, haveAddress ? &address : nullptr);
  return 1;
}

int EMU_CmdGoNext(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_GoNext();
  return 1;
}

int EMU_CmdGoReturn(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_GoReturn();
  return 1;
}

int EMU_CmdGoBackEntry(std::uintptr_t) {
  CBF_EndOfArgs();
  // The ownership test comes before the call, so without context tracking the command ends in the
  // lock message.
  if (!EMU_Trace().ctsOwnsRunControl()) CBF_Error("##cbf_lockcomm");
  EMU_BackToFunctionEntry();
  return 1;
}

// The table's value gives the direction: 1 runs backwards (BackTillWarning), 0 forwards.
int EMU_CmdGoTillWarning(std::uintptr_t value) {
  CBF_EndOfArgs();
  if (!EMU_Trace().ctsOwnsRunControl()) CBF_Error("##cbf_lockcomm");
  // A run already under way in context tracking is refused before a second is requested.
  if (EMU_Trace().ctsBusy()) EMU_RaiseCtsActive();
  EMU_Trace().ctsGoTillWarning(value == 1);
  return 1;
}

// Same checks and order as EMU_CmdGoTillWarning; only the hook that is called differs.
int EMU_CmdGoTillViolation(std::uintptr_t value) {
  CBF_EndOfArgs();
  if (!EMU_Trace().ctsOwnsRunControl()) CBF_Error("##cbf_lockcomm");
  if (EMU_Trace().ctsBusy()) EMU_RaiseCtsActive();
  EMU_Trace().ctsGoTillViolation(value == 1);
  return 1;
}

int EMU_CmdStepBack(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_BackStep();
  return 1;
}

int EMU_CmdStepBackOver(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_BackStepOver();
  return 1;
}

// GO goes through GoGroup, which refreshes the lock of its JAVA row; the other two groups need no
// preparation and use CBF_SubCommand directly.
CommandEntry EMU_StepRootRows[] = {
    {kCmdGroup, "G", "GO", "   Go    ", CBF_TableValue(g_goTable), &GoGroup, "emu:g"},
    {kCmdGroup, "S", "STEP", "  Step   ", CBF_TableValue(g_stepTable), &CBF_SubCommand, "emu:s"},
    {kCmdGroup, "M", "MODE", "  Mode   ", CBF_TableValue(g_modeTable), &CBF_SubCommand, "emu:m"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
