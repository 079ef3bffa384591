// Small services of the statistic engines and windows: the record marks of a
// trace object, the entry hash index of a context, the creation order, the
// display order of a nesting tree, the time-slot search of the charts and
// the record reader that the engines hand to the flow reconstruction and
// the RTOS awareness.
#pragma once

#include <cstdint>
#include <span>

#include "trace/core/traceobj.h"
#include "trace/stat/statctx.h"

// 1 when the record is marked, 0 when not, -1 when the object has no marks
// or the record lies outside the bitmap.
int TRACE_GetRecordMark(const TraceObject* object, std::int32_t record);
// Clears the marks and their changed byte; nothing without a bitmap.
void TRACE_ClearMarks(TraceObject* object);

// The hash value of an entry's keys in this context's analysis.
std::uint32_t STAT_HashValue(const StatContext& context, const StatEntry& probe);
// Whether two entries have equal keys in this context's analysis.
bool STAT_SameKeys(const StatContext& context, const StatEntry& a, const StatEntry& b);
// The slot that holds the entry with the probe's keys, or the empty slot
// where it belongs; null when the context has no hash index or it is full.
StatEntry** STAT_HashFindSlot(StatContext& context, const StatEntry& probe);
// Enters every current entry (newer link not set) into the hash index.
void STAT_HashRebuild(StatContext& context);

// Gives newEntry the creation sequence right after entry's.
void STAT_InsertSequenceAfter(StatContext& context, const StatEntry& entry, StatEntry& newEntry);
// The shown entries: the indexes of the current entries in table order
// (without the uncounted ones when withoutUncounted is set).
void STAT_BuildVisibleList(StatContext& context, bool withoutUncounted);

// Comparisons of entry indexes for the sorts: <0, 0, >0.
int STAT_CompareInView(const StatContext& context, std::int32_t a, std::int32_t b);
int STAT_CompareParent(const StatContext& context, std::int32_t a, std::int32_t b);

// The display order of the tree below entry: `sorted` holds the indexes of
// all n entries ordered by parent (STAT_CompareParent); shown children go to
// the context's order at treeFront (counting up), hidden ones at treeBack
// (counting down).  1 when some descendant's group differs from its parent's.
int STAT_TreeOrder(StatContext& context, StatEntry& entry, const std::int32_t* sorted, std::int32_t n, bool hidden);

// The last slot at or before time (its time and entry count into the out
// values), -1 before the first slot; 0 with count 0 when there are no slots.
std::int32_t STAT_FindTimeSlot(const StatContext& context, std::int64_t time, std::int64_t* slotTime,
                               std::int32_t* slotCount);
// The time of a slot and the accumulated time of each entry up to the
// context's entry count (at most totals.size()): entries that the slot does
// not hold get 0, and so do all for a slot outside the slots.
void STAT_GetTimeSlotTotals(const StatContext& context, std::int32_t slot, std::int64_t* time,
                            std::span<std::int64_t> totals);
// The last event of the event list, or null.
inline StatEvent* STAT_GetLastEvent(const StatContext& context) { return context.eventTail; }

// The record reader of a running engine.  The engine names its trace object
// and the record it holds (number and contents, which must outlive the
// readers' calls); STAT_ReadRecordCached then answers that record from the
// copy, a record outside the object's first to last record as an empty
// record (flags 0), and any other through the object's read callback.
// Returns 0, or the error of the read callback (-1 without an object).
void STAT_SetRecordReader(TraceObject* object, std::int32_t record, const TraceRecord* current);
int STAT_ReadRecordCached(std::int32_t record, TraceRecord* destination);
