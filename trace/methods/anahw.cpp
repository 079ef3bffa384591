// The analyzer hardware record and the analyzer's services that the control
// does not own (see anahw.h; the control is trace/analyzer/anacontrol.cpp).
#include "trace/methods/anahw.h"

#include "core/host/state.h"
#include "trace/analyzer/anadownload.h"
#include "trace/core/analyzer.h"
#include "trace/flow/flowview.h"

namespace {

// Holds the one hardware record, the sampling value and the timing table, which the registered
// reset replaces together, and hands flow processing on to ANA_FlowProcess.
constexpr std::uint8_t kFileShown = 0x10;

struct HardwareState {
  AnalyzerHardware hardware;
  std::int64_t sample = 0;
  std::vector<std::int64_t> timing;
};
HardwareState g_hw;
void Reset() { g_hw = HardwareState{}; }
KvnResetRegistration g_reset(&Reset);

AnalyzerTraceState& A() { return ANA_Analyzer(); }

}  // namespace

AnalyzerHardware& ANA_Hardware() { return g_hw.hardware; }
bool ANA_Present() { return g_hw.hardware.present; }
// The file bit can sit on top of the state number: 0x12 comes back as 2, so callers can compare
// with plain numbers.
int ANA_StateValue() { return A().state & ~kFileShown; }

// Without an analyzer the handle is -1, which ANA_ApplySample ignores, leaving the sampling value
// unchanged.
int ANA_SampleSetup() { return ANA_Present() ? 0 : -1; }
void ANA_ApplySample(int handle, std::int64_t value) {
  if (handle >= 0) g_hw.sample = value;
}
std::int64_t ANA_SampleValue() { return g_hw.sample; }

void ANA_FlowProcessing(int which) { ANA_FlowProcess(which); }
void ANA_RefreshFlow() { ANA_FlowProcess(0); }
std::vector<std::int64_t>& ANA_TimingCorrection() { return g_hw.timing; }
