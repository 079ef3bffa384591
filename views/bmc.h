// The benchmark counter (BMC) group: the command front of on-chip
// performance counters.  This processor has none: the group and its state
// window exist, but the "BMC" row is locked at every processor reset, and
// the counter queries answer that no counter is present.
#pragma once

#include <cstdint>

struct CommandEntry;

struct BmcState {
  bool present = false;
  std::uint32_t selection = 0;
  int elements = 3;  // elements of the state window
};
const BmcState& BMC_State();

// Clears the counter state and locks the "BMC" row.
void BMC_Reset();
// The value of the counter that the event counter and the statistics ask
// for: -1, there is no counter.
int BMC_NoCounter();
// BMC.COUNTER() and TO.COUNTER(): always "#emu_tonoscounter".
void BMC_FnCounter(void* result, const void* const* args);

extern CommandEntry BMC_CommandTable[];
// Adds the "BMC" row (locked) to the root table; called once at start-up.
void BMC_Register();
