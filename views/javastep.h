// Stepping of the Java program while the current frame is inside the Java
// virtual machine: one byte code, a source line of the Java method, over an
// invocation, to the method's return and up to a calling Java frame.  The
// target runs only native code: a byte-code step runs the interpreter to its
// stop point between two byte codes (the VMSTOP ranges of the Java address
// map), and the other steps are built from such runs, guided by a flow
// analysis of the method's byte code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/host/address.h"

// The bounds of the flow analysis.
inline constexpr std::size_t kJavaFlowListMax = 1024;
inline constexpr int kJavaFlowDepthMax = 64;
// The most byte code read in one window of the flow walk.
inline constexpr std::uint32_t kJavaFlowWindow = 248;

// Modes of the flow walk.
inline constexpr int kJavaFlowLineStep = 1;
inline constexpr int kJavaFlowLineStepOver = 2;
inline constexpr int kJavaFlowReturn = 4;

// Bit 31 of a step point's access word marks a return instruction.
inline constexpr AccessWord kJavaStepPointReturn = 0x80000000u;

// The lists of the last flow analysis: where the step is to stop, the
// instructions whose successor is known only when they run, and the starts
// of the walks made.
struct JavaFlowLists {
  std::vector<AddressValue> stops;
  std::vector<AddressValue> points;
  std::vector<std::uint32_t> visited;
  int depth = 0;
  std::optional<AddressValue> fallThrough;
};
const JavaFlowLists& JAVA_FlowLists();

// Walks the byte code from start up to end (inclusive) or to the stop-at
// address (-1: none) in the mode: 1, 0 when the start was walked before,
// -1 when the analysis cannot follow the code.
int JAVA_FlowWalk(const AddressValue& start, std::uint32_t end, std::int64_t stopAt, int mode);
// Clears the lists and walks; in the line modes the address where the code
// falls through past the end becomes a stop address too.
int JAVA_CollectStops(const AddressValue& start, std::uint32_t end, int mode);

// The entry points of run control while the current frame is in the VM.
// Each answers 0 when the step ended normally, else the result of the run's
// failed wait.
int JAVA_StepBytecode();
int JAVA_StepOverBytecode();
int JAVA_StepLine();
int JAVA_StepOverLine();
int JAVA_GoReturn();
int JAVA_GoUp(int levels);

// Whether the current frame is inside the virtual machine; its VM IP.
bool JAVA_CurrentFrameInVm();
AddressValue JAVA_CurrentIp();

// A program breakpoint at the current VM IP.
bool JAVA_BreakpointAtIp();
// The operation of run control's Java hook (kEmuJava..., levels for Go.Up).
int JAVA_RunControlStep(int operation, int levels);
