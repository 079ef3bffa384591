// Run control through context tracking (CTS): while the CTS engine owns run
// control (CtsRunControl, trace/cts.h), Go, Step and their Back, Over, Next
// and Return forms do not start the target but move the CTS position along
// the recorded trace.
//
// Minimal for now: the CTS engine comes with the trace work.  Until then no
// CTS trace object exists, so the entries only note the request they were
// given and load the access checks it asks for (for the engine to run), and
// never move anything.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/address.h"
#include "trace/cts/ctsmodel.h"

struct BreakpointDataCondition;
struct CtsDataConditionList;


// Non-zero while the CTS engine is processing; run commands are refused then.
bool CtsBusy();

// One step (high-level: one line; byte code: one Java byte code).
int CTS_StepSingle(bool highLevel, bool byteCode);
// Runs forwards over a call or a line (Step.Over).
int CTS_Go(bool highLevel);
// One step backwards, and one step over backwards.
int CTS_BackStep(bool highLevel, bool byteCode);
int CTS_BackStepOver(bool highLevel);
// Runs until an access of the kinds of the access-kind word (0x01
// execution, 0x08 read, 0x10 write) lies in one of the n ranges
// begins[j]..ends[j] and meets the data condition (none: null), backwards
// with back: loads the first n CTS_StopTable (the access words of the
// ranges only with 0x01) and CTS_Engine().stopCondition.  0, and nothing
// loaded, when the data condition has more terms than a check entry holds.
int CTS_GoUntilRanges(bool back, const AddressValue* begins, const AddressValue* ends,
                      const BreakpointDataCondition* condition, std::uint32_t flags, int n);
// The data-condition list of a check entry from the data condition of a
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
// Moves the CTS position to a trace position (record << 16 plus the slot).
int CTS_GotoRecord(std::int64_t position);
// Drops the cached CTS results and hands the target state back.
void CTS_Invalidate();

// The last request given to the engine (mode None: none) and its stop ranges.
struct CtsRunRequest {
  CtsMode mode = CtsMode::None;
  int stopCondition = 0;
  std::vector<AddressValue> begins;
  std::vector<AddressValue> ends;
  std::uint32_t flags = 0;
  std::int64_t position = 0;  // of a goto
};
const CtsRunRequest& CTS_LastRequest();
