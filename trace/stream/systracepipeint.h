// What the PIPE-mode sources read and set of the module's state: one place
// between the recording control (trace/stream/systrace.h) and the stream
// transfer, decoding and routing.
#pragma once

#include <cstdint>

#include "trace/stream/systrace.h"

namespace systrace_pipe {

inline bool PipeMode() { return SYSTRACE_Setup().mode == kWexlantorPipe; }
// The effective decode mode (AUTO resolved).
inline int DecodeMode() { return SYSTRACE_EffectiveMode(); }
inline bool DiagMode() { return DecodeMode() == kDecodeDiag; }
inline int WordShift() { return SYSTRACE_Recording().wordShift; }
inline std::int32_t& WarpBlockCount() { return SYSTRACE_Setup().warpBlocks; }
inline bool Recording() {
  const WexlantorState s = SYSTRACE_State();
  return s == kWexlantorArm || s == kWexlantorTrigger;
}
inline void SetPending(std::int32_t records) { SYSTRACE_Recording().pendingRecords = records; }
inline bool DataFlowing() { return SYSTRACE_Recording().dataFlowing; }
inline void SetDataFlowing(bool on) { SYSTRACE_Recording().dataFlowing = on; }

}  // namespace systrace_pipe
