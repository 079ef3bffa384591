// The diagnostic switches of the analyzer that the analyzer parts read
// (see anacontrol.h): code 0 clears them, a switch code sets its switch.
#include "trace/analyzer/anacontrol.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"

void ANA_DiagSwitch(std::uint32_t code, std::uint32_t argument) {
  AnalyzerControl& c = ANA_Control();
  switch (code) {
    case 0: {
      const bool memoryAccess = c.diagMemoryAccess;
      const bool rawTrace = c.diagRawTrace;
      c.diagMemoryAccess = false;
      c.diagRawTimestamps = false;
      c.diagSelective = false;
      if (c.diagFlowFile) {
        c.diagFlowFile = false;
        ANA_InitDerivedObjects();
      }
      if (memoryAccess) ANA_UpdateState();
      if (rawTrace) {
        c.diagRawTrace = false;
        ANA_UpdateState();
        ANA_ReinitTraceDepth();
      }
      break;
    }
    case 0x1101:
      c.diagMemoryAccess = true;
      ANA_UpdateState();
      break;
    case 0x1102: c.diagRawTimestamps = true; break;
    case 0x1103: c.diagSelective = true; break;
    case 0x1106: c.diagRawTrace = true; break;
    case 0x1110:
      c.diagFlowFile = true;
      c.diagFlowFileHead = static_cast<int>(argument);
      c.flowMode = 2;
      ANA_InitDerivedObjects();
      ANA_ReinitTraceDepth();
      ANA_UpdateState();
      break;
    default: break;
  }
}
