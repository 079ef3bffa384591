// The state of the ONCHIP trace method shared by its operations
// (onchip.cpp) and its command group (onchipgroup.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/methods/onchip.h"

struct OnchipMethod {
  bool autoArm = true;
  bool autoInit = false;
  std::uint8_t selfArm = 0;   // 0 off, 1 re-arm, above 1 counts down per poll
  std::uint8_t mode = 0;      // 0 FIFO, 1 STACK, 2 LEASH
  std::int32_t tdelay = 0;
  std::uint8_t state = kOnchipNone;
  bool loaded = false;        // bit 0x10 of the state
  std::int32_t depth = 0;     // records of the on-chip ring, 0 none
  std::uint32_t writeBase = 0;
  bool flow = false;          // the on-chip trace carries program flow
  bool flowRecording = false;
  bool recordsChanged = false;
  bool fileOnly = false;
  int available = -1;         // the features of the last set-up, -1 none yet
  bool viaTrace = false;      // the group was reached through "Trace"
  // Host buffer: depth + 127 slots of 8 bytes and a fetched flag per 128.
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> fetched;
  // Cells of the source.
  std::int32_t first = 0, last = -1, ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET, seek = 0, largestDepth = 0;
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  TraceObject flowView;
  // The cells the trace slots point at while the group is used directly.
  TraceObject* current = nullptr;
  TraceObject* busCell = nullptr;
  TraceObject* flowCell = nullptr;
  TraceObject* ctsCell = nullptr;
};

OnchipMethod& ONCHIP_Method();
// ONCHIP_SetState (0, 1, 4, 5; -1 settings only; -2, -3 init).
void ONCHIP_SetStateCode(int code);
// Locks LEASH, and STACK unless the debug interface has on-chip trace control.
void ONCHIP_UpdateModeRows(bool control);
