// Run control through context tracking (minimal for now: see trace/ctsrun.h).
#include "trace/ctsrun.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/host/state.h"
#include "core/message.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emubreak.h"
#include "emu/emurun.h"
#include "symbols/emusym.h"
#include "symbols/symdisplay.h"
#include "trace/cts.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "views/dislist.h"

static_assert(kCtsStopEntries == kCtsStopEntries, "every stop range has its check entry");

namespace {

struct CtsRunState {
  bool busy = false;
  CtsRunRequest last;
};
CtsRunState g_run;
void CtsRunReset() { g_run = CtsRunState{}; }
KvnResetRegistration g_ctsRunReset(CtsRunReset);

// Minimal for now: the engine would run from the current CTS position here.
// Preparing a run clears the stop flag; the Go runs check the accesses as
// the command asked.
int Execute(CtsMode mode) {
  g_run.last.mode = mode;
  CTS_Engine().stopFlag = 0;
  CTS_Engine().activeStopCount = mode == CtsMode::GoTill || mode == CtsMode::BackGoTill ? CTS_Engine().stopCondition : 0;
  return 1;
}

int Request(CtsMode mode) {
  g_run.last = CtsRunRequest{};
  return Execute(mode);
}

}  // namespace

bool CtsBusy() { return g_run.busy; }

int CTS_StepSingle(bool highLevel, bool byteCode) {
  return Request(highLevel ? CtsMode::StepLine : byteCode ? CtsMode::StepBytecode : CtsMode::Step);
}

int CTS_Go(bool highLevel) { return Request(highLevel ? CtsMode::StepOverLine : CtsMode::StepOver); }

int CTS_BackStep(bool highLevel, bool byteCode) {
  return Request(highLevel ? CtsMode::BackStepLine : byteCode ? CtsMode::BackStepBytecode : CtsMode::BackStep);
}

int CTS_BackStepOver(bool highLevel) {
  if (!highLevel) return Request(CtsMode::BackStepOver);
  const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  const SymbolRecord* f = SYM_FindSymbolAtAddress(AddressValue{pc, EMU_CoreState().programAccessDefault});
  return Request(f && f->start == pc ? CtsMode::BackStepLine : CtsMode::BackStepOverLine);
}

bool CTS_BuildDataConditionList(const BreakpointDataCondition* condition, CtsDataConditionList* list) {
  *list = CtsDataConditionList{};
  if (!condition) return true;
  if (condition->terms.size() > static_cast<std::size_t>(kCtsMaxDataConditions)) return false;
  list->count = static_cast<std::int32_t>(condition->terms.size());
  list->width = condition->width;
  list->flags = condition->flags;
  for (std::size_t i = 0; i < condition->terms.size(); ++i) {
    const BreakpointDataTerm& t = condition->terms[i];
    list->conditions[i] = CtsDataCondition{t.kind, static_cast<std::uint32_t>(t.a), static_cast<std::uint32_t>(t.a >> 32),
                                           static_cast<std::uint32_t>(t.b), static_cast<std::uint32_t>(t.b >> 32)};
  }
  return true;
}

int CTS_GoUntilRanges(bool back, const AddressValue* begins, const AddressValue* ends,
                      const BreakpointDataCondition* condition, std::uint32_t flags, int n) {
  CtsDataConditionList data;
  if (!CTS_BuildDataConditionList(condition, &data)) return 0;
  g_run.last = CtsRunRequest{};
  const int count = std::clamp(n, 0, kCtsStopEntries);
  for (int j = 0; j < count; ++j) {
    // Without the execution kind only the offsets count.
    const AddressValue begin{begins[j].offset, (flags & kCtsCheckExecute) ? begins[j].access : 0};
    const AddressValue end{ends[j].offset, (flags & kCtsCheckExecute) ? ends[j].access : 0};
    g_run.last.begins.push_back(begin);
    g_run.last.ends.push_back(end);
    CTS_StopTable[j] = CtsStopEntry{begin, end, data, flags};
  }
  g_run.last.flags = flags;
  g_run.last.stopCondition = count;
  CTS_Engine().stopCondition = count;
  DIS_ClearLocationHistory();
  return Execute(back ? CtsMode::BackGoTill : CtsMode::GoTill);
}

int CTS_GoTillWarning(bool back) {
  g_run.last = CtsRunRequest{};
  g_run.last.stopCondition = kCtsCheckWarning;
  CTS_Engine().stopCondition = kCtsCheckWarning;
  DIS_ClearLocationHistory();
  return Execute(back ? CtsMode::BackGoTill : CtsMode::GoTill);
}

int CTS_GoTillViolation(bool back) {
  g_run.last = CtsRunRequest{};
  g_run.last.stopCondition = kCtsCheckViolation;
  CTS_Engine().stopCondition = kCtsCheckViolation;
  CTS_Engine().violationMessage = nullptr;
  DIS_ClearLocationHistory();
  const int result = Execute(back ? CtsMode::BackGoTill : CtsMode::GoTill);
  CTS_ShowStopMessage();
  return result;
}

void CTS_ShowStopMessage() {
  if (!CTS_Engine().violationMessage) return;
  std::array<char, 64> address{};
  const int n = EMU_FormatAddress(address.data(), &CTS_Engine().violationAddress);
  std::array<char, 256> symbol{};
  const int m = SYM_FormatNearestSymbol(symbol.data(), symbol.size(), CTS_Engine().violationAddress);
  std::string text = CTS_Engine().violationMessage;
  text.append(address.data(), static_cast<std::size_t>(std::max(n, 0)));
  text += ' ';
  text.append(symbol.data(), static_cast<std::size_t>(std::clamp(m, 0, static_cast<int>(symbol.size()))));
  WIN_Message(text);
}

int CTS_GotoRecord(std::int64_t position) {
  g_run.last = CtsRunRequest{};
  g_run.last.position = position;
  return Execute(CtsMode::Goto);
}

void CTS_Invalidate() {
  g_run.last = CtsRunRequest{};
  CTS_DropResults();
  // The status line and the windows show the target state again.
  EMU_SetPendingUpdateFlags(kUpdRegisters);
}

const CtsRunRequest& CTS_LastRequest() { return g_run.last; }
