// The diagnostic switches of the analyzer (see anacontrol.h): code 0 clears
// them, code 1 lists them, a switch code sets its switch.
#include "core/host/diag.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anahw.h"

namespace {

void (*g_memoryReport)() = nullptr;

constexpr const char* kSwitchList[] = {
    "0x1100 Analyzer counter diagnostics ON",
    "0x1101 Analyzer memory access ON",
    "0x1102 Analyzer timestamp raw ON",
    "0x1103 Analyzer selective trace diag ON",
    "0x1104 Analyzer POD settings disable",
    "0x1106 Analyzer ETM raw trace",
    "0x1107 Analyzer bugfix diagnostics",
    "0x1108 Jaxtel test enable",
    "0x1109 New ETM mux",
    "0x1110 <headid> Analyzer flow file diagnostics",
    "0x1111 <code> Analyzer ctools flow testmode",
    "0x1120 <mode> Analyzer Compression Mode",
    "0x1121 <blocks> Analyzer Cluster Size",
    "0x1130 Analyzer Thrennolux",
    "0x1131 CTS memory usage",
    "0x1132 Cache/pipline diagnostics",
    "0x1133 Nesting diagnostics",
};

void ResetSwitches(AnalyzerControl& c) {
  const bool memoryAccess = c.diagMemoryAccess;
  c.diagCounters = false;
  c.diagMemoryAccess = false;
  c.diagRawTimestamps = false;
  c.diagSelective = false;
  c.diagPodDisable = false;
  c.diagThrennolux = false;
  c.diagCache = false;
  c.diagNesting = false;
  if (c.diagFlowFile) {
    c.diagFlowFile = false;
    ANA_InitDerivedObjects();
  }
  if (memoryAccess) ANA_UpdateState();
  if (c.diagRawTrace) {
    c.diagRawTrace = false;
    ANA_UpdateState();
    ANA_ReinitTraceDepth();
  }
}

}  // namespace

void ANA_SetMemoryReportHook(void (*report)()) { g_memoryReport = report; }

void ANA_DiagSwitch(std::uint32_t code, std::uint32_t argument) {
  AnalyzerControl& c = ANA_Control();
  switch (code) {
    case 0: ResetSwitches(c); break;
    case 1:
      for (const char* line : kSwitchList) DIAG_Printf("%s", line);
      break;
    case 0x1100: c.diagCounters = true; break;
    case 0x1101:
      c.diagMemoryAccess = true;
      ANA_UpdateState();
      break;
    case 0x1102: c.diagRawTimestamps = true; break;
    case 0x1103: c.diagSelective = true; break;
    case 0x1104: c.diagPodDisable = true; break;
    case 0x1106: c.diagRawTrace = true; break;
    case 0x1109:
      ANA_ReinitTraceDepth();
      ANA_UpdateState();
      TRACE_ResetMethod();
      break;
    case 0x1110:
      c.diagFlowFile = true;
      c.diagFlowFileHead = static_cast<int>(argument);
      c.flowMode = 2;
      ANA_InitDerivedObjects();
      ANA_ReinitTraceDepth();
      ANA_UpdateState();
      TRACE_ResetMethod();
      break;
    case 0x1120: c.compressionMode = static_cast<int>(argument); break;
    case 0x1121:
      ANA_Hardware().clusterSize = static_cast<int>(argument);
      if (c.warpBlocks != 0) c.warpBlocks = static_cast<int>(argument);
      break;
    case 0x1130: c.diagThrennolux = true; break;
    case 0x1131:
      if (g_memoryReport) g_memoryReport();
      break;
    case 0x1132: c.diagCache = true; break;
    case 0x1133: c.diagNesting = true; break;
    default: break;
  }
}
