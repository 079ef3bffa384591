// Address groups of the trace display: named sets of address ranges with a
// colour, by which the trace lists and other windows mark the addresses
// they show.
#pragma once

#include <string>

#include "core/host/address.h"

// Writes one cell at the output cursor: the colour cell of the group that
// holds the address.  While no group is defined it writes nothing (the
// cursor stays where it is).
void GROUP_SetColorOfAddress(const AddressValue& address);

// Queries by address.  While no group is defined: the name "none", the
// index -2 (-1 would be an address in no enabled group, else the group's
// key offset), every address shown, nothing hidden.
std::string GROUP_NameOfAddress(const AddressValue& address);
int GROUP_IndexOfAddress(const AddressValue& address);
int GROUP_IsShown(const AddressValue& address);
// 1 when any enabled group (or "other") is hidden.
int GROUP_AnyHidden();

// The group table answers the queries above once it exists; until it
// registers, they give the answers without groups.  Null entries keep them.
struct GroupQueries {
  std::string (*nameOfAddress)(const AddressValue& address) = nullptr;
  int (*indexOfAddress)(const AddressValue& address) = nullptr;
  int (*isShown)(const AddressValue& address) = nullptr;
  int (*anyHidden)() = nullptr;
};
void GROUP_RegisterQueries(const GroupQueries& queries);
