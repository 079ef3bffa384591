#include "views/datalog.h"

// Minimal for now: nothing is logged until the log exists.
void DATA_LogAccessBegin(const AddressValue*, std::uint32_t, int, int) {}
void DATA_LogAccessData(const std::uint8_t*, std::uint32_t) {}
void DATA_LogError(int, const char*) {}
