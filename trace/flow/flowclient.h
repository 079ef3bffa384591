// The client side of the flow engine: one interface for every analysis of
// executed instructions.  A client implements the two callbacks; the walk
// runs the chunk contract (start each chunk at the resume position, continue
// after a full buffer, step past a chunk that did not advance) and drops
// the reports that a chunk seam repeats, so a client sees every instruction
// and every task value once, in order.
#pragma once

#include <cstdint>

#include "trace/flow/flowengine.h"

struct FlowInstruction {
  std::uint32_t core = 0;
  AddressValue address;
  std::uint32_t length = 0;
  const std::uint8_t* code = nullptr;  // null for a pseudo-instruction
  TracePosition position = 0;
  std::int64_t time = 0;
  const FlowSlot* data = nullptr;      // the data slots the instruction made
  std::int32_t dataCount = 0;
  std::uint32_t discontinuity = 0;     // 0x2000: not where the previous one ended
  std::uint32_t cls = 0;
  std::uint32_t target = 0;
};

struct FlowRecordValue {
  std::uint32_t core = 0;
  std::uint32_t value = 0;
  std::uint32_t valueFlag = 0;
  std::uint32_t flags = 0;
  TracePosition position = 0;
  std::int64_t time = 0;
};

class FlowClient {
 public:
  virtual ~FlowClient() = default;
  // false stops the walk.
  virtual bool Instruction(const FlowInstruction& instruction) = 0;
  virtual bool Record(const FlowRecordValue&) { return true; }
  // Whether the walk checks the recorded code against target memory for
  // flow errors (a client that compares or writes the code itself does not
  // want the walk to read it as well).
  virtual bool ChecksCode() const { return true; }
};

// Walks records first..last in chunks; 0 when done or stopped by the
// client, else the engine's error (a read error, kFlowRefusedReentry).
// Each reported instruction whose recorded code differs from the program's
// code in target memory is a flow error: the walk counts them into
// TRACE_FlowDiagnostics and the object's error figures.
// chunkSpan (at most 254) sets the records per chunk.
int TRACE_WalkFlow(TraceObject* object, std::int32_t first, std::int32_t last, std::uint32_t mode,
                   std::uint32_t mask, FlowClient& client, void* taskContext = nullptr,
                   std::int32_t chunkSpan = kFlowChunkSpan);
