// Context tracking: the instruction step of the replay.  The flow
// reconstruction calls CTS_InstructionStep for every executed instruction
// and CTS_RecordTaskSwitch for every task-switch record; the step checks the
// modelled registers against recorded register images, activates the
// pending engine mode at the target, applies the stop rule of the engine
// mode, puts the recorded bus data into the memory model, runs the
// instruction simulator, collects the interval items and records what the
// backward searches need.
//
// The engine globals it reads and writes are CtsEngine (trace/cts/ctsmodel.h);
// the per-step state below is its own.
//
// In mode Export the step writes the instruction and register records of
// CTS.EXPORT (trace/cts/ctsexport.h).
//
// Not here yet: the cache figures and the timing of the fetch step in cache mode, the
// instruction nodes with line values of the list views (an instruction of
// mode Collect gets a plain node).
//
// An instruction that enters the exception address in the simulator (a
// trap, a missing multiplier or divider) is an interrupt taken: its node is
// marked and the function it enters is an interrupt entry of the nesting.
// An interrupt entry the trace shows without such a cause is the flow's
// interrupt marker.  The byte-code steps stop where the Java awareness
// finds a byte-code instruction starting (JAVA_IsBytecodeBoundary); with
// it off, none does.
#pragma once

#include <array>
#include <cstdint>

#include "core/host/address.h"
#include "trace/bookmark.h"

struct FlowSlot;
struct SymbolRecord;
struct TraceObject;
struct CtsContext;

// Bits of the instruction flags that the flow reconstruction passes (the
// class bits of the decoded instruction).
inline constexpr std::uint32_t kCtsStepSkip = 0x100;
inline constexpr std::uint32_t kCtsStepCall = 0x40;
inline constexpr std::uint32_t kCtsStepReturn = 0x10;
inline constexpr std::uint32_t kCtsStepCallKinds = 0x4C;
// Bit 0 of the access flags: the first read and write addresses are not
// recorded.
inline constexpr std::uint32_t kCtsStepNoFirstAddress = 0x1;

// Kinds of the interval items that the step appends besides the nesting
// event bits.
inline constexpr std::uint32_t kCtsItemLateExit = 32;
inline constexpr std::uint32_t kCtsItemInterrupt = 64;
inline constexpr std::uint32_t kCtsItemInterrupt2 = 2048;
inline constexpr std::uint32_t kCtsItemTaskSwitch = 1024;

// The bus data block handed to the instruction simulator for one
// instruction, and the compare state of the bus data check.
inline constexpr int kCtsBusBytes = 256;
struct CtsBusData {
  std::uint32_t firstRead = 0;   // 0: none
  std::uint32_t firstWrite = 0;  // 0: none
  std::uint32_t readCount = 0;
  std::uint32_t writeCount = 0;
  std::uint32_t accessFlags = 0;
  std::array<std::uint8_t, kCtsBusBytes> readBytes{};
  std::array<std::uint8_t, kCtsBusBytes> writeBytes{};
};
struct CtsBusCompare {
  std::array<std::uint8_t, kCtsBusBytes> previous{};  // the model's bytes before the recorded ones
  std::uint32_t count = 0;   // bytes in previous
  std::uint32_t length = 0;  // of the access being compared
  std::uint32_t offset = 0;  // of the access in the byte list
  bool pending = false;      // a byte of the access differed
};

// The per-step state.  The driver resets it once per processing, before its
// first replay; the replays that continue a forward search in the next
// interval keep it (the return point of StepOver lives across intervals).
struct CtsStepState {
  std::int32_t returnPoint = -1;  // of StepOver; -1 none
  const SymbolRecord* startFunction = nullptr;  // of StepOverLine
  std::uint8_t leftStart = 0;
  AccessWord currentAccess = 0;  // the access word of the instruction, for the read hook
  CtsBusData bus;
  CtsBusCompare compare;
};
CtsStepState& CTS_StepState();
void CTS_ResetStepState();

// One executed instruction of the replay (the flow reconstruction's
// instruction hook): address, length, opcode bytes (null for an interrupt
// marker), position and time, the data entries attributed to it, the access
// flags, the instruction flags and the branch target for the nesting
// tracker.  1 to continue the reconstruction, 0 to stop it.
int CTS_InstructionStep(const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
                        TracePosition position, std::int64_t time, const FlowSlot* data, std::int32_t dataCount,
                        std::uint32_t accessFlags, std::uint32_t instructionFlags, std::uint32_t target);

// A task-switch record of the replay: the two task words, the record flags
// (bit 0: a switch recorded as such), position and time.  Always 1.
int CTS_RecordTaskSwitch(std::uint32_t word1, std::uint32_t word2, std::uint32_t recordFlags,
                         TracePosition position, std::int64_t time);
// The flow reconstruction's task callback: the record's value and value flag
// as the two task words, no record flags.
int CTS_FlowTaskSwitch(std::uint32_t value, std::uint32_t valueFlag, TracePosition position, std::int64_t time);

// The instruction is fetched: the program counter of the model is the
// address and known.
void CTS_FetchStep(const AddressValue& address);

// Marks the view node of a position in mode Collect (made when missing):
// ORs the event bits into it and sets the event byte of the checkpoint of
// the position's interval.  The checkpoint, null when there is none.
CtsContext* CTS_MarkNode(TracePosition position, std::int64_t time, std::uint16_t bits);
CtsContext* CTS_MarkNodeInterrupt(TracePosition position, std::int64_t time);
CtsContext* CTS_MarkNode32(TracePosition position, std::int64_t time);
CtsContext* CTS_MarkNode96(TracePosition position, std::int64_t time);
CtsContext* CTS_MarkNode128(TracePosition position, std::int64_t time);
CtsContext* CTS_MarkNode192(TracePosition position, std::int64_t time);
// CTS_MarkNode192 once per task switch.
CtsContext* CTS_MarkNodeOnce(TracePosition position, std::int64_t time);

// Where the register images of a trace come from: the register set the
// trace recorded for a record, or null.  The step recorder's object
// records one per step; tests put their own source in.
using CtsRegisterImageFn = const std::uint32_t* (*)(TraceObject* object, std::int32_t record);
CtsRegisterImageFn& CTS_RegisterImageSource();
