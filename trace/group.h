// Address groups of the trace display: named sets of address ranges with a
// colour, by which the trace lists and other windows mark the addresses
// they show.
#pragma once

#include "core/host/address.h"

// Writes one cell at the output cursor: the colour cell of the group that
// holds the address.  While no group is defined it writes nothing (the
// cursor stays where it is).
void GROUP_SetColorOfAddress(const AddressValue& address);
