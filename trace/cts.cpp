#include "trace/cts.h"

// Minimal for now: no trace is replayed yet.
bool CtsRunControl() { return false; }
EmuMessage* CTS_ReadMemory(const AddressValue*, std::uint32_t, int) { return nullptr; }
