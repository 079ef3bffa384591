// Run control through context tracking (CTS): while CTS owns the target
// state (CtsRunControl, trace/cts.h), Go, Step and their Back, Over, Next
// and Return forms do not start the target: each turns its request into an
// engine mode and runs it from the CTS position (CTS_Execute,
// trace/cts/ctsdriver.h).  Also the CTS commands that set or move the CTS
// position (PROCESS, Init, GOTO, SKIP, UNDO, ON, OFF), the goto of the trace
// windows and the reference taken when the REF record is set.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "trace/cts/ctsmodel.h"

struct BreakpointDataCondition;
struct CtsDataConditionList;
struct CommandEntry;
struct TraceObject;

// Non-zero while the CTS engine is processing; run commands are refused then.
bool CtsBusy();

// Every entry below first refuses in the CTS mode Memory ("#emu_errctsact"),
// then marks the target as run by software, and answers what CTS_Execute
// answers (1 done, 0 interrupted).
//
// One step (high-level: one line; byte code: one Java byte code).
int CTS_StepSingle(bool highLevel, bool byteCode);
// Runs forwards over a call or a line (Step.Over).
int CTS_Go(bool highLevel);
// One step backwards, and one step over backwards.  Without a CTS trace
// object they do nothing (0); while CTS does not own the target state yet
// they only place the CTS state at the last instruction of the trace, which
// stands for the current target state.
int CTS_BackStep(bool highLevel, bool byteCode);
int CTS_BackStepOver(bool highLevel);
// Runs until an access of the kinds of the flags (0x01 execution, 0x08
// read, 0x10 write) lies in one of the n ranges begins[j]..ends[j] and
// meets the data condition (none: null), backwards with back: loads the
// first n entries of CTS_StopTable (the access words of the ranges only
// with 0x01) and the stop condition word.  More ranges than the table
// holds, or a data condition with more terms than an entry holds, are
// refused ("##cbf_tmitems") and nothing runs.
int CTS_GoUntilRanges(bool back, const AddressValue* begins, const AddressValue* ends,
                      const BreakpointDataCondition* condition, std::uint32_t flags, int n);
// The data-condition list of a stop entry from the data condition of a
// command (null: a list of zeros); false, and the list left empty, when the
// condition has more terms than the list holds.
bool CTS_BuildDataConditionList(const BreakpointDataCondition* condition, CtsDataConditionList* list);
// Runs to the next warning (-2) or violation (-1) of the verification; the
// violation run shows its stop text afterwards.
int CTS_GoTillWarning(bool back);
int CTS_GoTillViolation(bool back);
// Shows the stop text of a violation run when one was set: the text, the
// stop address with its access class, a blank and the nearest symbol below.
void CTS_ShowStopMessage();
// Moves the CTS position to a trace position (record << 16 plus the slot);
// the trace list and the timing and chart windows use it.
int CTS_GotoRecord(std::int64_t position);
// Drops the cached CTS results and hands the target state back.
void CTS_Invalidate();

// Called when the REF record of a trace object is set: takes the reference
// of the cache statistics (CtsReference, trace/cts/ctsref.h) at the CTS
// position.
void CTS_TakeReference(TraceObject* object);

// The trace object a CTS command chooses: the current trace object of the
// selected trace method, or its trace-file object after the option FILE.
// Clears the FILE flag.
TraceObject* CTS_ChosenTraceObject();

// The CTS position commands.
int CTS_CmdProcess(std::uintptr_t value);  // PROCESS [/FILE]
int CTS_CmdInit(std::uintptr_t value);     // Init
int CTS_CmdGoto(std::uintptr_t value);     // 0 GOTO [<record>] [/FILE], 1 SKIP [<delta>] [/FILE]
int CTS_CmdUndo(std::uintptr_t value);     // UNDO
int CTS_CmdOnOff(std::uintptr_t value);    // 1 ON, 0 OFF, [/FILE]
// The option table of these commands (FILE).
extern CommandEntry CTS_OptionTable[];
