// The analyzer hardware control (see anahw.h).  Without the analyzer
// back-ends the state moves as the commands ask and the records come from
// the simulator's trace layer.
#include "trace/methods/anahw.h"

#include "core/host/state.h"
#include "trace/analyzer/anadownload.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"

namespace {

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

void SetState(int value) {
  A().state = static_cast<std::uint8_t>((A().state & kFileShown) | value);
}

}  // namespace

AnalyzerHardware& ANA_Hardware() { return g_hw.hardware; }
bool ANA_Present() { return g_hw.hardware.present; }
int ANA_StateValue() { return A().state & ~kFileShown; }

void ANA_Off(int) {
  if (!ANA_Present()) return;
  const int s = ANA_StateValue();
  if (s == 1 || s == 3 || s == 2) A().dataPending = true;
  if (s != 5) SetState(0);
  ANA_SimulatorTraceSetup(false, A().mode, A().depth);
}

void ANA_Init(int) {
  if (!ANA_Present()) return;
  A().dataPending = false;
  A().wrapPosition = -1;
  A().storedRecords = -1;
  A().readError = 0;
  ANA_ClearObject(&ANA_Source());
  ANA_SimulatorTraceSetup(false, A().mode, A().depth);
}

void ANA_Arm(int) {
  if (!ANA_Present()) return;
  if (A().state & kFileShown) ANA_CloseLoadedFile();
  A().dataPending = false;
  SetState(1);
  ANA_SimulatorTraceSetup(true, A().mode, A().depth);
}

void ANA_EnsureOff() {
  if (!ANA_Present()) return;
  const int s = ANA_StateValue();
  if (s == 4 || s == 5) return;
  if (s == 1 || s == 3 || s == 2) A().dataPending = true;
  SetState(4);
  ANA_SimulatorTraceSetup(false, A().mode, A().depth);
}

void ANA_UpdateState() {}
void ANA_ReinitTraceDepth() {}
void ANA_SetThreshold() {}
void ANA_HardwareSetup() { ANA_InstallSourceCallbacks(); }
void ANA_PollRecording() {}
void ANA_ReadStatus() {}

int ANA_SampleSetup() { return ANA_Present() ? 0 : -1; }
void ANA_ApplySample(int handle, std::int64_t value) {
  if (handle >= 0) g_hw.sample = value;
}
std::int64_t ANA_SampleValue() { return g_hw.sample; }

int ANA_GetBufferValue(int, std::int64_t* out) {
  if (out) *out = 0;
  return 0;
}
void ANA_FlowProcessing(int) {}
void ANA_RefreshFlow() {}
std::vector<std::int64_t>& ANA_TimingCorrection() { return g_hw.timing; }
