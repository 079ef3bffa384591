// PERF.View: all values of one entry of the performance analyser in a small
// window; the services through which the PROfile window reads PERF values.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct WindowRecord;

// PERF.View [address] [/Track].
int PERF_CmdView(std::uintptr_t value);
// The entry that the view window shows: with tracking the list window's
// selection, else the first row whose entry's range holds the address
// (-1 none).
int PERF_ViewEntry(bool track, const AddressValue& address);
int PERF_DrawView(WindowRecord& window);
void PERF_ViewTick(WindowRecord& window);

// The PROfile window's services: whether every address lies in an entry of
// the table (0 without state, 1 for n < 1), and the accumulated times of
// their entries with the WATCHTIME of the last one (-1 without state, for
// an address without entry or with an entry not measured yet).
int PERF_ProfileCheck(const AddressValue* addresses, int n);
int PERF_ProfileRead(const AddressValue* addresses, int n, std::int64_t* times, std::int64_t* watchTime);
