// Run control through context tracking and the CTS position commands (see
// trace/ctsrun.h).
#include "trace/ctsrun.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/emusym.h"
#include "symbols/symdisplay.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsref.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsview.h"
#include "trace/methods/anasettings.h"
#include "views/dislist.h"

namespace {

// Turns run-control requests and CTS commands into calls of CTS_Execute with a mode, a position
// and a program counter. Forward runs start from the engine's position, while a backward step
// first places CTS at the end of the trace if it does not own the state yet. The searches need the
// stop condition word, and for ranges also the stop table, filled before RunTill is called. The
// commands parse their options first, then choose the trace object; a change of object makes the
// view store and the analyses count as outdated, and PROCESS and Init drop all results beforehand.
struct CtsRunState {
  bool busy = false;
};
CtsRunState g_run;
void CtsRunReset() { g_run = CtsRunState{}; }
KvnResetRegistration g_ctsRunReset(CtsRunReset);

// GOTO without a record: the largest record, processed as the last
// instruction of the trace.
constexpr std::int32_t kLastRecord = 0x7FFFFFFF;

// A multiplication, since the record may be negative and not every C++ standard defines a left
// shift of a negative value. Record -2 becomes -131072, and the low 16 bits of the result are
// zero.
std::int64_t PositionOfRecord(std::int64_t record) { return record * 65536; }

std::int32_t ProgramCounter() {
  // Addresses from 0x80000000 on come out negative but keep their bits; cast back to unsigned
  // before comparing them with symbol addresses.
  return static_cast<std::int32_t>(EMU_RegisterContext(kRegCurrent)[kRegWordPc]);
}

// What every run-control entry does first: CTS in the mode Memory serves no
// runs; otherwise the target counts as run by software.
void BeginRun() {
  if (CTS_Options().mode == kCtsModeMemory) EMU_RaiseCtsActive();
  EMU_MarkRunning();
}

int Run(CtsMode mode) {
  BeginRun();
  return CTS_Execute(mode, CTS_Engine().position, ProgramCounter());
}

// The searches of the Go forms: the stop condition word is already set.
int RunTill(bool back) {
  BeginRun();
  DIS_ClearLocationHistory();
  return CTS_Execute(back ? CtsMode::BackGoTill : CtsMode::GoTill, CTS_Engine().position, ProgramCounter());
}

// The backward steps start only when CTS owns the state: before that they
// place it at the end of the trace, which stands for the target's state.
// Answers -1 when the step itself may run.
int PrepareBackStep() {
  if (CTS_Options().mode == kCtsModeMemory) EMU_RaiseCtsActive();
  // Both callers return any value from 0 up as their own result, so 0 here ends the request
  // without a step.
  if (!CTS_TraceObject()) return 0;
  EMU_MarkRunning();
  // A result of 0 or more is passed on as that of the whole request, so the first backward request
  // only places CTS and takes no step of its own.
  if (!CTS_State().active) return CTS_Execute(CtsMode::Goto, kCtsNoMatch, 0);
  return -1;
}

// A new trace object for the commands: the analyses are reopened for it.
void SelectTraceObject(TraceObject* object) {
  // The comparison has to come before the assignment. Choosing the same object again keeps its
  // results.
  if (object != CTS_TraceObject()) CTS_ForceRebuild();
  CTS_TraceObject() = object;
}

// What PROCESS and Init do before they process: every result is dropped.
void DropEverything() {
  CTS_Invalidate();
  CTS_ReleaseAll();
  DIS_ClearLocationHistory();
  // May follow the release, because CTS_ForceRebuild tests both analysis cells for null.
  CTS_ForceRebuild();
}

}  // namespace

bool CtsBusy() { return g_run.busy; }

// ---- Run-control entries ------------------------------------------------------------------------

int CTS_StepSingle(bool highLevel, bool byteCode) {
  // If both flags are set, highLevel wins and byteCode is ignored.
  return Run(highLevel ? CtsMode::StepLine : byteCode ? CtsMode::StepBytecode : CtsMode::Step);
}

// These are the step-over modes, by source line or by instruction; runs with a stop condition go
// through RunTill.
int CTS_Go(bool highLevel) { return Run(highLevel ? CtsMode::StepOverLine : CtsMode::StepOver); }

int CTS_BackStep(bool highLevel, bool byteCode) {
  if (const int placed = PrepareBackStep(); placed >= 0) return placed;
  const CtsMode mode = highLevel ? CtsMode::BackStepLine : byteCode ? CtsMode::BackStepBytecode : CtsMode::BackStep;
  return CTS_Execute(mode, CTS_Engine().position, ProgramCounter());
}

int CTS_BackStepOver(bool highLevel) {
  if (const int placed = PrepareBackStep(); placed >= 0) return placed;
  const std::int32_t pc = ProgramCounter();
  CtsMode mode = CtsMode::BackStepOver;
  if (highLevel) {
    const auto address = static_cast<std::uint32_t>(pc);
    const SymbolRecord* f = SYM_FindSymbolAtAddress(AddressValue{address, EMU_CoreState().programAccessDefault});
    // With the program counter at 0x1000 and a symbol starting there, the plain line step is used;
    // at 0x1004, or without a symbol, the step over the line.
    mode = f && f->start == address ? CtsMode::BackStepLine : CtsMode::BackStepOverLine;
  }
  return CTS_Execute(mode, CTS_Engine().position, pc);
}

bool CTS_BuildDataConditionList(const BreakpointDataCondition* condition, CtsDataConditionList* list) {
  *list = CtsDataConditionList{};
  // No condition is a success with an empty list; false is left for too many terms alone, and the
  // list is then still empty because nothing has been copied.
  if (!condition) return true;
  if (condition->terms.size() > static_cast<std::size_t>(kCtsMaxDataConditions)) return false;
  list->count = static_cast<std::int32_t>(condition->terms.size());
  list->width = condition->width;
  list->flags = condition->flags;
  for (std::size_t i = 0; i < condition->terms.size(); ++i) {
    const BreakpointDataTerm& t = condition->terms[i];
    // Each 64-bit operand is split into its low and high word: 0x1122334455667788 becomes
    // 0x55667788 and 0x11223344.
    list->conditions[i] = CtsDataCondition{t.kind, static_cast<std::uint32_t>(t.a), static_cast<std::uint32_t>(t.a >> 32),
                                           static_cast<std::uint32_t>(t.b), static_cast<std::uint32_t>(t.b >> 32)};
  }
  return true;
}

int CTS_GoUntilRanges(bool back, const AddressValue* begins, const AddressValue* ends,
                      const BreakpointDataCondition* condition, std::uint32_t flags, int n) {
  // BeginRun makes the same test, but only after the table and the condition word would have been
  // overwritten.
  if (CTS_Options().mode == kCtsModeMemory) EMU_RaiseCtsActive();
  // The table holds 32 ranges and an entry 10 data terms: more are refused
  // before anything changes, rather than searched for only in part.
  CtsDataConditionList data;
  if (n > kCtsStopEntries || !CTS_BuildDataConditionList(condition, &data)) CBF_Error("##cbf_tmitems");
  // A negative n counts as 0: the table stays as it is and the condition word becomes 0.
  const int count = std::max(n, 0);
  for (int j = 0; j < count; ++j) {
    // Without the execution kind only the address words count.
    const AddressValue begin{begins[j].offset, (flags & kCtsCheckExecute) ? begins[j].access : 0};
    const AddressValue end{ends[j].offset, (flags & kCtsCheckExecute) ? ends[j].access : 0};
    CTS_StopTable[static_cast<std::size_t>(j)] = CtsStopEntry{begin, end, data, flags};
  }
  // Here the word holds the number of table entries, while the warning and violation searches put
  // a check code into it. Entries behind the count keep what an earlier search left there.
  CTS_Engine().stopCondition = count;
  return RunTill(back);
}

int CTS_GoTillWarning(bool back) {
  if (CTS_Options().mode == kCtsModeMemory) EMU_RaiseCtsActive();
  CTS_Engine().stopCondition = kCtsCheckWarning;
  return RunTill(back);
}

int CTS_GoTillViolation(bool back) {
  if (CTS_Options().mode == kCtsModeMemory) EMU_RaiseCtsActive();
  CTS_Engine().stopCondition = kCtsCheckViolation;
  // Cleared before the search, so that CTS_ShowStopMessage does not show an earlier violation when
  // this run finds none.
  CTS_Engine().violationMessage = nullptr;
  const int result = RunTill(back);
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
  // The address follows the message directly, so the message must bring its own separator. A
  // negative length appends nothing.
  text.append(address.data(), static_cast<std::size_t>(std::max(n, 0)));
  text += ' ';
  // The length is also capped at the buffer size, so a reported 300 appends 256 characters and
  // does not read past the array.
  text.append(symbol.data(), static_cast<std::size_t>(std::clamp(m, 0, static_cast<int>(symbol.size()))));
  WIN_Message(text);
}

// Takes a full position and not a record number: record 5 is passed as 5 * 65536 = 327680.
int CTS_GotoRecord(std::int64_t position) {
  DIS_ClearLocationHistory();
  return CTS_Execute(CtsMode::Goto, position, 0);
}

void CTS_Invalidate() {
  CTS_DropResults();
  // The status line and the windows show the target state again.
  EMU_SetPendingUpdateFlags(kUpdRegisters);
}

// ---- Reference ----------------------------------------------------------------------------------

void CTS_TakeReference(TraceObject* object) {
  // The old reference goes first, so the early return below leaves no reference set instead of an
  // outdated one.
  CTS_ClearReference();
  if (CTS_Options().mode == kCtsModeCache && CTS_State().active && object && object == CTS_TraceObject()) {
    std::int64_t target = ANA_Settings().trackPosition;
    const std::int32_t ref = object->refCell ? object->Ref() : TRACE_UNSET;
    // The tracked position counts only if it lies in the reference record. For record 7, 0x70010
    // is kept, while 0x60010 is replaced by 0x70000, the start of record 7.
    if (static_cast<std::int32_t>(target >> 16) != ref) target = PositionOfRecord(ref);
    CTS_Execute(CtsMode::Goto, target, 0);
  }
  // The result of the Goto above is not looked at; whether there is a context to copy is decided
  // by the state it left behind.
  if (!CTS_AnalysisCell() || !CTS_State().active) return;
  CtsReference& r = CTS_Reference();
  CTS_CopyContextToReference();
  r.position = CTS_Engine().position;
  r.time = CTS_Engine().time;
  r.set = true;
}

// ---- Commands -----------------------------------------------------------------------------------

CommandEntry CTS_OptionTable[] = {
    {kCmdOption, "FILE", nullptr, "  FILE   ", 0, &CTS_OptFile, "emu:cts.file"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TraceObject* CTS_ChosenTraceObject() {
  const bool file = CTS_Options().fileFlag != 0;
  // Reading the choice uses it up: a second call without new options answers the current object,
  // so call this once per command.
  CTS_Options().fileFlag = 0;
  return file ? TRACE_CtsObject : TRACE_CurrentObject;
}

int CTS_CmdProcess(std::uintptr_t) {
  // Cleared before parsing, so that a FILE option left over from an earlier command does not count
  // for this one.
  CTS_Options().fileFlag = 0;
  CBF_Options(CTS_OptionTable);
  CBF_EndOfArgs();
  // Nothing is dropped until the arguments have been read to their end.
  DropEverything();
  CTS_TraceObject() = CTS_ChosenTraceObject();
  TraceObject* object = CTS_TraceObject();
  if (!object) WIN_Error("#ana_notload");
  ANA_CheckLoaded(object);
  // The target is the start of the record behind the last: with Last() 99 it is record 100,
  // position 6553600. Widening before the addition keeps the largest record number from
  // overflowing.
  return CTS_Execute(CtsMode::Goto, PositionOfRecord(std::int64_t{object->Last()} + 1), 0);
}

int CTS_CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  DropEverything();
  CTS_TraceObject() = nullptr;
  // Unlike PROCESS, this chooses no trace object and stays at the position the engine holds after
  // the drop.
  return CTS_Execute(CtsMode::Goto, CTS_Engine().position, 0);
}

int CTS_CmdGoto(std::uintptr_t value) {
  std::int64_t record = kLastRecord;
  // Zero selects the absolute form, any other value the form relative to the current record.
  if (value == 0) {
    if (static_cast<std::uint32_t>(CBF_ValueArg("<record> ")) != kParEmpty)
      record = static_cast<std::int64_t>(CBF_ArgResult().value);
  } else {
    std::int64_t delta = 1;
    if (static_cast<std::uint32_t>(CBF_ValueArg(" <delta> ")) != kParEmpty)
      delta = static_cast<std::int64_t>(CBF_ArgResult().value);
    // The position inside the record is lost: from 0x50003 the default delta of 1 leads to the
    // start of record 6.
    record = (CTS_Engine().position >> 16) + delta;
  }
  CTS_Options().fileFlag = 0;
  CBF_Options(CTS_OptionTable);
  CBF_EndOfArgs();
  DIS_ClearLocationHistory();
  SelectTraceObject(CTS_ChosenTraceObject());
  // A record beyond either end is clamped by the processing.
  record = std::clamp<std::int64_t>(record, -std::int64_t{kLastRecord}, kLastRecord);
  // After the clamp the product stays below 2^47, so it cannot overflow 64 bits.
  return CTS_Execute(CtsMode::Goto, PositionOfRecord(record), 0);
}

int CTS_CmdUndo(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CTS_State().active) CBF_ErrLocked();
  DIS_ClearLocationHistory();
  return CTS_Execute(CtsMode::Goto, CTS_Engine().undoPosition, 0);
}

int CTS_CmdOnOff(std::uintptr_t value) {
  CTS_Options().fileFlag = 0;
  CBF_Options(CTS_OptionTable);
  CBF_EndOfArgs();
  DIS_ClearLocationHistory();
  if (value == 0) {
    // FILE is accepted when switching off but has no effect; its flag is cleared here because
    // CTS_ChosenTraceObject, which would use it up, is not called on this path.
    CTS_Options().fileFlag = 0;
    CTS_Invalidate();
    return 1;
  }
  SelectTraceObject(CTS_ChosenTraceObject());
  // Switching on returns to the position the engine still holds, not to the end of the trace.
  return CTS_Execute(CtsMode::Goto, CTS_Engine().position, 0);
}
