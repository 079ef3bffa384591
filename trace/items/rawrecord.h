// The "DIAG" list column: a record as the raw bytes the trace hardware
// delivered, labelled by field, for diagnosis of the analyzer and its
// modules.  The layout follows the kind of the trace object and, for the
// analyzer's own records, the stored record format.
#pragma once

#include <cstdint>

#include "trace/items/itemops.h"

// The display operation of the column (nothing without record or object).
void ANA_ShowRawRecord(const TraceRecord* record, const ListItem& item, TraceObject* object,
                       std::int32_t recordNumber, std::int64_t time);
