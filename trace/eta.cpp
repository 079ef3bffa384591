#include "trace/eta.h"

int ETA_GetAnalogValues(std::int64_t, std::int64_t*, std::int64_t*) { return -1; }
