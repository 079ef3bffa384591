// The NIOS II hardware layer: the decisions that the processor-independent
// run control leaves to the processor (step successor, stop reason, trace
// control word, system files).
//
// Minimal for now: the step with its successor for the GDB back-end, the
// stop-reason evaluation without on-chip comparators, the trace-control word
// with its fixed bits and the reset of the run-control state; the comparator
// planning, steps from flash and the system-file check come with the
// processor layer.
#pragma once

#include <cstdint>

// Computes the step successor (for the GDB back-end) and starts the step.
int EMU_StepNios(std::uint32_t stepWord);
// The address of the next instruction after a step, as computed by the last
// EMU_StepNios (PC + 4 unless a transfer was decoded).
std::uint32_t EMU_StepSuccessor();
// The successor of the instruction word at pc for the registers of the
// current context (exposed for the tests of the branch rules).
std::uint32_t EMU_NiosSuccessor(std::uint32_t pc, std::uint32_t instruction);

// After every stop: 1 when a breakpoint hit stands for the stop.
int EMU_EvaluateStopReason();

// The trace-control word: bits 3 and 4 are always set when it is sent.
std::uint32_t EMU_BuildTraceControlWord();

const char* EMU_GetFirmwareFileName();
// The firmware file of the second controller's flag-memory variant (mode 0x40).
const char* EMU_GetSecondSystemFileName();
// The 112-byte header of a system file: 0 ok, -1 corrupt (magic "korvane",
// the stored name from header format 6 on), -3 a version that does not match
// this program.
struct BufferedFile;
int EMU_CheckSystemFileHeader(BufferedFile* file);
void EMU_ResetHardwareLayer();
