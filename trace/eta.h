// The energy analysis: the analog values (energy) of the energy probe at a
// trace time.
//
// Minimal for now: the energy analysis comes with the statistics; until then
// no trace has energy values and the energy columns stay empty.
#pragma once

#include <cstdint>

// The energy values at a trace time (values: at least 4 entries) and their
// sum (the power columns read it); 0 on success.
int ETA_GetAnalogValues(std::int64_t time, std::int64_t* values, std::int64_t* sum);
