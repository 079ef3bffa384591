// The integrator's analog slots: the pods whose front end measures
// voltages, currents and powers (type 0xAA).  Their channels record the
// front end's samples in the pod's 16 channel bits; the list columns and
// the energy analysis read them as the analog items "i.V0A" ... "i.P2O".
#pragma once

#include <array>
#include <cstdint>

#include "trace/items/listitem.h"

struct TraceRecord;
struct TraceObject;

// The raw 12-bit readings of the channels 0 to 7 of an analog slot (-1 for
// a channel that is not measured): each active channel is selected alone
// and the largest of ten level reads whose sample carries its tag is kept;
// afterwards the front end measures the channels of the set-up again.
// Only while the module is stopped (OFF or BREAK); 0 when no reading could
// be made.
int HSLA_ReadAnalogLevels(int slot, std::array<std::int32_t, 8>& values);

// The analog items of the slots present and enabled, for the list columns
// (channels 0 to 11 of each slot that the POD set-up enables; at most room
// items, then a null entry); their number.
int HSLA_AnalogItems(const ListItem** items, int room);
// The same for the powers (channels 8 to 11) alone: the energy analysis.
int HSLA_EnergyItems(const ListItem** items);

// The value of an analog item in a record, in millionths of its unit (-1
// none), and its list column.
std::int64_t HSLA_AnalogValue(const TraceRecord& record, const ListItem& item, TraceObject* object);
void HSLA_ShowAnalog(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t recordNumber,
                     std::int64_t neighbour);

// Hangs the value and display on the analog items.
void HSLA_RegisterAnalog();
// Tells the energy analysis the integrator's current trace object (none
// while the module is absent); the configuration calls it.
void HSLA_UpdateEnergySource();
