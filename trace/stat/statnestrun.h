// The driver of the function and task nesting analyses: NEST_RunAnalysis
// walks the analysed record range of a trace in slices of about 100 ms,
// takes the executed code from the trace (expanded flow records, the
// reconstructed program flow, records with nesting marks or sampled
// program counters), feeds it through the call-stack tracker into the
// nesting core and closes the calls still open at the end of the range.
// One context at a time owns the engine; the others wait.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "trace/bookmark.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statctx.h"

// Results of NEST_RunAnalysis besides 0 (done) and the read errors.
inline constexpr int kNestAgain = 2048;
inline constexpr int kNestEngineBusy = 8192;

// Flags of NEST_FeedInstruction (kNestNotExecuted, kNestAdjustment of the
// tracker, and this one): the instruction's record was a flow record that
// only moved the flow on.
inline constexpr std::uint32_t kNestFlowOnly = 0x10;

// One slice of the analysis: 0 when it is complete (or stopped in an error
// state the context holds), kNestAgain when it must be called again,
// kNestEngineBusy while another context owns the engine, or the error of
// the trace object's read callback (the walk resumes at that record).
// takeEngine makes the context the owner of the engine.
int NEST_RunAnalysis(TraceObject* object, StatContext& context, bool takeEngine);

// The serial of the context that owns the engine (0: none).
std::int32_t NEST_EngineOwner();

// A context that goes away, or is set up anew, in the middle of its walk
// gives the engine back: nothing else would.
void NEST_ReleaseEngine(const StatContext& context);

// One executed instruction of a core through its call-stack tracker into
// the nesting core: 0, or -1 with the context's error state set.
int NEST_FeedInstruction(StatContext& context, int core, const AddressValue& address, std::uint32_t length,
                         std::uint32_t opcode, TracePosition position, std::int64_t time, std::uint32_t flags,
                         std::uint32_t classBits, std::uint32_t target);
// One nesting event replayed from context tracking.
int NEST_OnCtsEvent(int core, std::uint32_t address, std::uint32_t eventBits, TracePosition position,
                    std::int64_t time);
// The callbacks of the program-flow reconstruction (a result of 0 stops it).
int NEST_OnFlowInstruction(std::uint32_t core, const AddressValue* address, std::uint32_t length,
                           const std::uint8_t* code, TracePosition position, std::int64_t time, const FlowSlot* data,
                           std::int32_t dataCount, std::uint32_t discontinuity, std::uint32_t cls,
                           std::uint32_t target);
int NEST_OnFlowTaskRecord(std::uint32_t core, std::uint32_t value, std::uint32_t valueFlag, std::uint32_t flags,
                          TracePosition position, std::int64_t time);
// A task switch found in a record (recordFlags 0x1: a switch record, else
// a data write): 0, or -1 with the error state set.
int NEST_TaskSwitchRecord(StatContext& context, int core, std::uint32_t task, const char* name,
                          std::uint32_t recordFlags, TracePosition position, std::int64_t time);
// The walks over records without program flow: 0 at the end of the range,
// -2 when the slice's time is used up, -1 after an error state, or the
// error of the read callback.
int NEST_RunSampledRecords(TraceObject* object, StatContext& context);
int NEST_RunRecordNesting(TraceObject* object, StatContext& context);
