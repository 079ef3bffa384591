// Trace and address bookmarks.
//
// Minimal for now: the BookMark commands come with the trace display; until
// then no bookmark exists.
#pragma once

#include "core/address.h"

// Finds the bookmark of exactly that name that holds an address; 1 with the
// address, else 0.
int BM_FindAddressBookmark(const char* name, AddressValue* address);
