// Stepping and run-to: the code-range analysis that finds where execution
// can leave a source line, the steppers built on it (line step, step over,
// Go.Next, Go.Return, Go.Up) and the debug mode.
//
// The HLL steppers do not single-step through a line: they analyse its
// instructions, place temporary breakpoints at every exit and run.  Where a
// temporary breakpoint cannot be placed they single-step instead (retrying
// the breakpoints once after 100 steps while the flash state allows it).
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/address.h"

struct LineRecord;
struct SymbolRecord;

// ---- Instruction classes of the analysis --------------------------------------------------
inline constexpr std::uint8_t kStepClassJump = 0x1;       // unconditional direct transfer
inline constexpr std::uint8_t kStepClassBranch = 0x2;     // conditional branch
inline constexpr std::uint8_t kStepClassReturn = 0x4;
inline constexpr std::uint8_t kStepClassComputed = 0x8;   // transfer to a computed address
inline constexpr std::uint8_t kStepClassReturnPoint = 0x10;
inline constexpr std::uint8_t kStepClassCall = 0x40;
inline constexpr std::uint8_t kStepClassUndecodable = 0x80;
inline constexpr std::uint8_t kStepClassTransfers = 0x0F;

// Analysis modes.
inline constexpr int kAnalyseLineStep = 1;
inline constexpr int kAnalyseStepOver = 2;
inline constexpr int kAnalyseReturnPoints = 4;

inline constexpr std::size_t kAnalyseMaxStarts = 1024;
inline constexpr int kAnalyseMaxDepth = 64;
inline constexpr std::size_t kStepPointMax = 1024;
inline constexpr std::size_t kStepTraceMax = 100;

struct StepPoint {
  AddressValue address;
  std::uint8_t cls = 0;
};
struct StepTraceRecord {
  std::uint32_t offset = 0;
  std::uint32_t access = 0;
  std::uint32_t length = 0;
  std::uint8_t opcode[16] = {};
};

// The class byte of the instruction at the address (reads target memory);
// also its length and direct target.  0x80 when it cannot be read or decoded.
std::uint8_t EMU_InstructionClass(const AddressValue& address, std::uint32_t* length, std::uint32_t* target);

// Analyses start..end (inclusive) in the mode; 1 or 0 on success, -1 when
// the range cannot be analysed (the stepper then single-steps).
int EMU_AnalyseCodeRange(const AddressValue& start, std::uint32_t end, int mode, const LineRecord* line);
int EMU_AnalyseRange(const AddressValue& start, std::uint32_t end, std::int64_t stop, int mode,
                     const LineRecord* line);
// 1 when the address lies in an epilogue scope of the function that holds it
// (while a step over stands in an inlined copy: of a copy inlined into it).
int EMU_InEpilogueRange(std::uint32_t address);
// The inlined copy that the running step over stands in (null: none).
void EMU_SetStepInlinedCopy(const SymbolRecord* copy);
// The return record of the function: 0 none looked for / unknown, 1 the
// function has no return instruction, 2 its return points are known.
int EMU_FunctionReturnPoint(const SymbolRecord* function);
// Stops the target; raises "#emu_nonstop" in non-stop mode.
int EMU_BreakUnlessNonstop();
// One step, and one step over, backwards through context tracking (one line
// in HLL mode).
void EMU_BackStep();
void EMU_BackStepOver();
// Runs context tracking backwards to the entry of the function that holds
// the PC: "#emu_errrun" while the target runs, "#emu_nofunc" without one.
void EMU_BackToFunctionEntry();
// The event code of the lowest named kind in the mask (from 0x20 up to
// 0x200, up to 0x2000 when *code is 1 on entry): 513 + the selector that
// holds the kind, -1 when none holds it; *code is left alone without a kind.
void EMU_KindEventCode(std::uint32_t mask, int* code);

std::vector<StepPoint>& EMU_StepPointList();
std::vector<StepTraceRecord>& EMU_StepTraceList();
bool EMU_StepTraceOpen();
int EMU_StepCallCount();
int EMU_AnalysedInstructionCount();
std::int64_t EMU_AnalysedEnd();

// ---- Steppers ------------------------------------------------------------------------------
void EMU_Step();
void EMU_StepHll();
void EMU_StepHllFrom(AddressValue address);
void EMU_StepOverAsm();
void EMU_StepOverHll();
void EMU_GoNext();
void EMU_GoReturn();
// levels: frames up; with levels 0 the function that holds *address.
void EMU_GoUp(int levels, const AddressValue* address);
void EMU_RaiseVmActive();
// After a run or a step of the simulator in VM mode: the views refresh and
// the list windows record the new location.
void EMU_VmRunEnded();
void EMU_RaiseCtsActive();

// StepRetryArmed and TargetResetSeen.
bool& EMU_StepRetryArmed();
bool& EMU_TargetResetSeen();

// The stack floor of a step's temporary breakpoints.  Where the step ends at
// an address that a recursion also reaches in deeper frames (the return of a
// call, the next line, the return of the function), the steppers give the
// run the stack pointer that the step's own frame has there or above; a stop
// at a temporary breakpoint of the step with the stack pointer below it is
// not the step's end (the stop evaluation lets the target run on).  Cleared
// with the temporary breakpoints.
void EMU_ClearStepStackFloor();
bool EMU_StepStopInDeeperFrame();

// The inlined copies entered at the PC that the stop stands before, at
// their call in the code around them: a line step that comes to the entry
// of a copy stops there first and goes into the copy with the next step, as
// gdb's "step" does.  0 when a line step did not end so, and once the target
// runs or the PC moves; the frames of the stop leave these copies out.
int EMU_StopInlinedCalls();
// Where the code of the function that starts at the address begins behind
// its prologue: where a line step into it stops, and Go to its name (where
// gdb's breakpoint on a function stops).  The address itself where no
// function starts there.
std::uint32_t EMU_FunctionBodyStart(std::uint32_t start);
void EMU_ForgetStopInlinedCalls();
// A stop at a breakpoint of the table stands before the copies entered at
// the PC whose function the breakpoint does not name (those inlined at the
// start of a function a breakpoint is set on), as gdb's breakpoint on a
// function stops in that function.
void EMU_NoteBreakpointStop();

// ---- Debug mode --------------------------------------------------------------------------------
inline constexpr int kDebugAsm = 0;
inline constexpr int kDebugMix = 1;
inline constexpr int kDebugHll = 2;
inline constexpr int kDebugToggle = 8;
int EMU_DebugMode();
// Kind 8 toggles ASM->MIX->HLL->MIX; 0, 1, 2 set it with a message; other
// kinds store the low byte without a message.
void EMU_SetDebugMode(int kind);

// ---- Commands ------------------------------------------------------------------------------------
struct CommandEntry;
// The Go, Step and Mode groups (nested into the debugger's root table).
extern CommandEntry EMU_StepRootRows[];
int EMU_CmdStep(std::uintptr_t value);
int EMU_CmdStepOver(std::uintptr_t value);
int EMU_CmdMode(std::uintptr_t value);
int EMU_CmdGo(std::uintptr_t value);
int EMU_CmdGoUp(std::uintptr_t value);
int EMU_CmdGoNext(std::uintptr_t value);
int EMU_CmdGoReturn(std::uintptr_t value);
int EMU_CmdGoBackEntry(std::uintptr_t value);
// Go.TillWarning / Go.TillViolation (value 1: the Back forms).
int EMU_CmdGoTillWarning(std::uintptr_t value);
int EMU_CmdGoTillViolation(std::uintptr_t value);
// Step.Back and Step.BackOver.
int EMU_CmdStepBack(std::uintptr_t value);
int EMU_CmdStepBackOver(std::uintptr_t value);
