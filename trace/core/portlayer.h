// The port analyzer's recorder when the debugger runs on the simulator: the
// simulator's port recorder takes the place of the port-analyzer module.
// The simulator registers it at start-up; the port analyzer reaches the
// recorded port levels only through it.  Null members: nothing recorded.
#pragma once

#include <cstdint>

#include "trace/core/traceobj.h"

struct PortRecorderLayer {
  // The port analyzer's SLAVE flag (the recorder follows the analyzer's
  // recording), its ARM state, the stack flag (stop when full) and its size
  // in records.
  void (*setup)(bool slave, bool armed, bool stack, std::int32_t size) = nullptr;
  // Empties the recorder (the port analyzer's INIT).
  void (*clear)() = nullptr;
  // The record count and the current levels: byte 0 (CPU pins -1 to -8),
  // the 32 bytes after it and the 32 bytes after those; true while the
  // recorder records.
  bool (*status)(std::int32_t* count, std::uint8_t* byte0, std::uint8_t* levels, std::uint8_t* more) = nullptr;
  // The record at distance back from the newest (0 the newest); the caller
  // prepares the record (byte 0 255, byte 1 0), which stays so when there
  // is none.
  void (*readRecord)(std::int32_t distance, TraceRecord* out) = nullptr;
};
void PORT_SetRecorderLayer(const PortRecorderLayer& layer);
const PortRecorderLayer& PORT_RecorderLayer();
