// The integrator's trace source side: registration of its upload, record
// and file callbacks with the live back-end and the trace core, and the
// script functions of its records.
#pragma once

#include <cstdint>

#include "trace/items/listitem.h"

// Once at start-up (after the live back-end registered itself).
void HSLA_RegisterSource();

// "I.TRACK.RECORD": the record of the source's TRACK.RECORD cell.
void HSLA_FnTrackRecord(void* result, const void* const* arguments);
// "I.RECORDS": the records of the current integrator object, after the
// upload of a recording that was not read yet.
void HSLA_FnRecords(void* result, const void* const* arguments);

// The small services the trace displays take: whether a channel bit is the
// selected count channel (a plain channel), and the TSYNC condition (0 LOW,
// 1 HIGH, 2 FALLING, 3 RISING) of a chart item that is a single channel of
// the TSYNC list, else 5.
int HSLA_IsCountChannel(std::int32_t bit);
int HSLA_ChartCondition(const ListItem& item);
