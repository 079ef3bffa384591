// The protocol-analysis engine: loading a decoder (built in or a plug-in
// library exporting "PROTO_Interface") into the load area, handing the
// load area over to its user, running the decoder's stages over a range of
// trace records into guarded stage buffers, the index that ties every event
// to the trace record at whose time it occurred, and the questions of the
// protocol displays: the events of a record, the event nearest a time, the
// next record with a matching event, and the export of all events.
//
// The decoder's output goes where the engine routes it: to the AREA window
// while the decoder is set up and while its stages run; afterwards to the
// current window (a protocol list draws events through it) or, while an
// export runs, to the export file.
//
// Everything here runs in the program's single thread.
#pragma once

#include <cstdint>

#include "trace/items/proto.h"

struct TraceObject;

// ---- Loading ----------------------------------------------------------------------------
// Loads the decoder that the command line names into the load area
// (PROTO_State): frees what an earlier load left there, installs the
// services (the caller's channel parser and sample reader among them),
// parses the decoder keyword or the library file name and calls the
// decoder's entry with the mode (PROTO_MODE_).  Called by the PROtocol
// commands before they parse anything else.  Returns the entry's result
// (0 or more); a failing library, a refusing entry or an argument error
// abandons the command (the error raised), a negative result raises
// "!!Proctol API failed to parse".  An error of a service that the entry
// called is kept while the entry runs (the service gives the decoder its
// failure code) and raised once the entry has returned, its library closed.  A file name with a wildcard loads
// nothing and returns the result of the last entry called.  While a line
// is only previewed (typed), the parse ends quietly after the file name:
// no library is loaded then.
std::int32_t PROTO_Load(ProtoChannelParserFn channelParser, ProtoSampleFn sampleReader, std::int32_t mode);

// Hands the load area over to a user: moves it into the user's state (whose
// earlier content the caller has unloaded) and leaves the load area cleared.
void PROTO_ResetState(ProtoAnalysisState& user);

// Frees the state's blocks, then its stage buffers in stage order (a stage
// buffer whose guards are damaged stops this with -1, the rest kept), the
// index and the library; then forgets the decoder's registrations, its
// bound channels, the stage count and the data key, so that nothing points
// into the closed library or the freed blocks.  0, the library close
// result, or -1.
int PROTO_Unload(ProtoAnalysisState& setup);

// ---- Services of the service table ----------------------------------------------------------
// A zeroed block that belongs to the state; null when memory is exhausted.
void* PROTO_AllocBlock(ProtoAnalysisState* setup, std::uint32_t size);
// Frees such a block (a pointer that is none of the state's is ignored).
void PROTO_FreeBlock(ProtoAnalysisState* setup, void* block);
// Reads one command argument of the decoder (PROTO_ARG_ forms and flags).
// 0 read, PROTO_ARG_MISSING for an optional argument left out, or the
// channel parser's result; errors are raised.  The service table that a
// load installs reads through this but keeps the error from the decoder
// (PROTO_ARG_FAILED; PROTO_Load raises it when the entry has returned).
std::int32_t PROTO_GetArgument(ProtoAnalysisState* setup, void* out, const char* prompt, std::uint32_t kind);
// 1 when the user asked to break (the "interrupted" message shown), else 0.
std::int32_t PROTO_CheckBreak(ProtoAnalysisState* setup);
void PROTO_PrintText(ProtoAnalysisState* setup, const char* text);
void PROTO_PrintFormatted(ProtoAnalysisState* setup, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void PROTO_OutputControl(ProtoAnalysisState* setup, std::int32_t code);

// ---- Decoding ---------------------------------------------------------------------------------
// Decodes records firstRecord to lastRecord of the trace object (sampleSpan
// = lastRecord - firstRecord + 17) unless dataKey is the key already
// decoded: runs the stages and builds the index.  1 decoded, 0 nothing to
// do, -1 failed (out of memory, a damaged guard, a failing stage).
int PROTO_AllocBuffers(ProtoAnalysisState& setup, TraceObject* traceObject, std::uint32_t dataKey,
                       std::int64_t sampleSpan, std::int32_t firstRecord, std::int32_t lastRecord);
// 0 when the guards of the stage's buffer are intact (or it has none), -1
// with the out-of-bounds warning when not.
int PROTO_CheckGuards(ProtoAnalysisState& setup, int stage);

// ---- The samples of stage 1 ------------------------------------------------------------------
// The engine's reading of the samples for the stage 1 functions of the
// built-in decoders.  While a decode runs, the samples of its range are
// read once (in blocks through the caller's block reader when it has one)
// into the list of the samples at which a channel value changes; the runs
// of unchanged samples between them are passed over without a read, also
// when a stage is run again with a larger buffer.  Outside a decode, or
// when the changes are too many to keep, the samples are read one by one.
//
// The next sample after from, up to last, whose values differ from those of
// the sample before it, or last when none does: its time and values are
// stored (values holds those of sample from on entry; entries of channels
// that are not bound stay as they are) and its number returned.
// kProtoSamplesEnd when the data end before it, kProtoSamplesBreak when
// the user broke off (polled every kProtoBreakPoll samples passed).
inline constexpr std::int64_t kProtoSamplesEnd = -1;
inline constexpr std::int64_t kProtoSamplesBreak = -2;
inline constexpr std::int64_t kProtoBreakPoll = 4096;
std::int64_t PROTO_NextChange(ProtoAnalysisState* setup, std::int64_t from, std::int64_t last, std::int64_t* time,
                              std::uint32_t* values);

// ---- Lookups ----------------------------------------------------------------------------------
// Index position for a record: backward the last entry whose record is not
// after it; forward the first entry of the record or the one after which
// the index passes beyond it (0 for a record before all entries).  -1 when
// the index is empty or nothing qualifies.  The stage is not used.
std::int32_t PROTO_FindIndexEntry(const ProtoAnalysisState& setup, std::int32_t record, int stage, bool backward);

// Where a forward walk (PROTO_NextEvent) over the events of a record
// starts: the forward index position of the record, or indexCount when
// every entry lies before it (the walk then has nothing to pass over).
std::int32_t PROTO_ForwardPosition(const ProtoAnalysisState& setup, std::int32_t record);

// The chart stage's event at or before the time: the last event whose time
// is not after it (its time stored, the event count stored into count);
// the event count when the time lies after the last of two or more events,
// -1 when it lies before the first, 0 when there are no events.
std::int32_t PROTO_FindEventByTime(const ProtoAnalysisState& setup, std::int64_t time, std::int64_t* eventTime,
                                   std::int32_t* count);

// The chart function's values of an event of the chart stage: its time, and
// for each bit i of the result below the chart's value count, values[i]
// (zero-extended).  The chart function's bit mask; 0 without a chart
// function or event.
std::uint32_t PROTO_GetChartValues(ProtoAnalysisState& setup, std::int32_t eventNumber, std::int64_t* time,
                                   std::uint64_t values[PROTO_CHART_VALUES]);

// The list-text function's text of an event of the list-text stage and its
// time; null without a list-text function or when the number is not below
// that stage's event count.
const char* PROTO_GetListText(ProtoAnalysisState& setup, std::int32_t eventNumber, std::int64_t* time);

// More (up) and Less: the selected stage one up while below stageCount,
// one down while above 0.
void PROTO_StepStage(ProtoAnalysisState& setup, bool up);

// The next event of the record at or after the index cursor whose stage is
// at least minimumStage: its stage, event number and time are stored and
// the event is drawn into the text buffer; the number of lines drawn.  0
// when the record has no further event: the record moves on (minimumStage
// non-zero: to the record of the next index entry, lastRecord + 1 when
// none; else record + 1) and the time becomes kTraceTimeUnset.
int PROTO_NextEvent(ProtoAnalysisState& setup, std::int32_t& cursor, std::int32_t& record, int minimumStage,
                    int* stage, std::int32_t* eventNumber, std::int64_t* time);
// The mirror image: walks towards smaller positions; with nothing left the
// record moves to that of the previous entry (firstRecord - 1 when none)
// or to record - 1.
int PROTO_PrevEvent(ProtoAnalysisState& setup, std::int32_t& cursor, std::int32_t& record, int minimumStage,
                    int* stage, std::int32_t* eventNumber, std::int64_t* time);

// Draws an event through its display function into the engine's text
// buffer of 256 characters (the cursor at column 0 of line 0); the lines
// drawn.  The window output stays on the text buffer: a caller that draws
// into a window selects its area again.
int PROTO_DrawEventToBuffer(ProtoAnalysisState& setup, std::int32_t eventNumber, int stage);
// The text buffer (kProtoTextBuffer characters and a terminator) as the
// last PROTO_DrawEventToBuffer left it.
inline constexpr int kProtoTextBuffer = 256;
const char* PROTO_TextBuffer();

// Draws an event into the current window at its output position: the
// stage's colour, the display function, then the rest of every line up to
// row firstRow + rows - 1 cleared.
void PROTO_DrawEvent(ProtoAnalysisState& setup, std::int32_t eventNumber, int stage, int firstRow, int rows);

// Searches from the record (exclusive) towards limitRecord for a record
// with an event of the search stage that the search function matches.
// 1 found (record set to it), 0 not found, -1 interrupted.
int PROTO_Search(ProtoAnalysisState& setup, std::int32_t& record, std::int32_t limitRecord, bool backward);

// Writes the export function's text of every event of the export stage in
// records from to to (from = to: all events) to the file.  1 written, 0
// nothing written, -1 interrupted; a file error is raised.
int PROTO_Export(ProtoAnalysisState& setup, std::int32_t fromRecord, std::int32_t toRecord, const char* fileName);
// The same with the choice explicit: every event when all is set, else
// those of records from to to (from = to: that record alone).
int PROTO_ExportRecords(ProtoAnalysisState& setup, std::int32_t fromRecord, std::int32_t toRecord,
                        const char* fileName, bool all);

// The event of the stage at the record, searched from the index cursor (-1:
// the last entry) which is left at the entry found or next to where the
// walk stopped; null when the record has no event of that stage.
const void* PROTO_FindRecordEvent(const ProtoAnalysisState& setup, std::int32_t record, int stage,
                                  std::int32_t& cursor);

// Over all events of the stage: the OR of the 32-bit word at event byte 8,
// of the byte at 12 and of the byte at 14.
void PROTO_OrEventFields(const ProtoAnalysisState& setup, int stage, std::uint32_t* word8, std::uint8_t* byte12,
                         std::uint8_t* byte14);

// An event of a stage (null when the number is not below its event count).
const void* PROTO_Event(const ProtoAnalysisState& setup, int stage, std::int32_t eventNumber);

// The stage that the display functions draw (outputControl code 31).
int PROTO_DisplayedStage();
