// Run control through context tracking (minimal for now: see trace/ctsrun.h).
#include "trace/ctsrun.h"

#include <algorithm>

#include "core/host/state.h"
#include "emu/emurun.h"
#include "symbols/emusym.h"
#include "trace/cts.h"
#include "views/dislist.h"

namespace {

struct CtsRunState {
  bool busy = false;
  CtsRunRequest last;
};
CtsRunState g_run;
void CtsRunReset() { g_run = CtsRunState{}; }
KvnResetRegistration g_ctsRunReset(CtsRunReset);

// Minimal for now: the engine would run from the current CTS position here.
int Execute(int mode) {
  g_run.last.mode = mode;
  return 1;
}

int Request(int mode) {
  g_run.last = CtsRunRequest{};
  return Execute(mode);
}

}  // namespace

bool CtsBusy() { return g_run.busy; }

int CTS_StepSingle(bool highLevel, bool byteCode) {
  return Request(highLevel ? kCtsModeHllStep : byteCode ? 16 : kCtsModeStep);
}

int CTS_Go(bool highLevel) { return Request(highLevel ? kCtsModeHllGo : kCtsModeGo); }

int CTS_BackStep(bool highLevel, bool byteCode) {
  return Request(highLevel ? kCtsModeHllBackStep : byteCode ? 17 : kCtsModeBackStep);
}

int CTS_BackStepOver(bool highLevel) {
  if (!highLevel) return Request(kCtsModeBackStepOver);
  const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  const SymbolRecord* f = SYM_FindSymbolAtAddress(AddressValue{pc, EMU_CoreState().programAccessDefault});
  return Request(f && f->start == pc ? kCtsModeHllBackStep : kCtsModeHllBackStepOver);
}

int CTS_GoUntilRanges(bool back, const AddressValue* begins, const AddressValue* ends,
                      const BreakpointDataCondition*, std::uint32_t flags, int n) {
  g_run.last = CtsRunRequest{};
  const int count = std::clamp(n, 0, kCtsStopRanges);
  for (int j = 0; j < count; ++j) {
    // Without flag bit 0 only the address words count.
    g_run.last.begins.push_back(AddressValue{begins[j].offset, (flags & 1) ? begins[j].access : 0});
    g_run.last.ends.push_back(AddressValue{ends[j].offset, (flags & 1) ? ends[j].access : 0});
  }
  g_run.last.flags = flags;
  g_run.last.stopCondition = count;
  DIS_ClearLocationHistory();
  return Execute(back ? kCtsModeRunBack : kCtsModeRun);
}

int CTS_GoTillWarning(bool back) {
  g_run.last = CtsRunRequest{};
  g_run.last.stopCondition = -2;
  DIS_ClearLocationHistory();
  return Execute(back ? kCtsModeRunBack : kCtsModeRun);
}

int CTS_GoTillViolation(bool back) {
  g_run.last = CtsRunRequest{};
  g_run.last.stopCondition = -1;
  DIS_ClearLocationHistory();
  return Execute(back ? kCtsModeRunBack : kCtsModeRun);
}

int CTS_GotoRecord(std::int64_t position) {
  g_run.last = CtsRunRequest{};
  g_run.last.position = position;
  return Execute(kCtsModeGoto);
}

void CTS_Invalidate() { g_run.last = CtsRunRequest{}; }

const CtsRunRequest& CTS_LastRequest() { return g_run.last; }
