// The integrator's trace source side: registration of its upload, record
// and file callbacks with the live back-end and the trace core, and the
// script functions of its records.
#pragma once

// Once at start-up (after the live back-end registered itself).
void HSLA_RegisterSource();

// "I.TRACK.RECORD": the record of the source's TRACK.RECORD cell.
void HSLA_FnTrackRecord(void* result, const void* const* arguments);
// "I.RECORDS": the records of the current integrator object, after the
// upload of a recording that was not read yet.
void HSLA_FnRecords(void* result, const void* const* arguments);
