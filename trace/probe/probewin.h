// The probe module's state windows, declared as forms: the probe state
// window (P.state, with its trigger part: P.TVIEW) and the ASYNC window;
// and the hooks through which the trace displays ask the probe for its
// default list items and the marks of a channel.  Every control runs a
// P.* command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/items/listitem.h"

struct WindowRecord;

// STATE opens the window, TVIEW with the trigger part; the trigger part is
// also shown while a trigger-sync entry exists or ASYNC, BUSA, PROGRAM or
// PATTERN triggering is on.  Reached through the Trace group, the trace
// core's state window opens instead.
int PROBE_OpenStateWindow(bool triggerPart);
int PROBE_OpenAsyncWindow();
// Whether the state window shows its trigger part (toggled by "advanced").
bool& PROBE_StateAdvanced();

// The element groups the state window shows now: 1 the set-up, 2 the
// trigger part, 4 its trigger-sync and delay part, 8 its program part, 16
// the SOC selection.
std::uint32_t PROBE_StateGroups();

// ---- Display hooks ----------------------------------------------------------------------------
// The default list columns of the probe, ended by a null entry; their
// number.
int PROBE_ListItems(std::vector<const ListItem*>& out);
// 1 when the channel (below 0x10000) is the clock-select channel.
int PROBE_IsClockSelect(std::int32_t channel);
// The trigger-sync condition (0 LOW to 3 RISING) of a single channel; 5 for
// words and channels not in the trigger-sync list.
int PROBE_TriggerCondition(const ListItem& item);
// The timing display's actions: "P.TSYNC.SIMPLE <name> <condition>" (no
// condition for other values) and "P.CSELECT <name>".
std::string PROBE_TimingTriggerCommand(std::int32_t channel, int condition);
std::string PROBE_TimingClockCommand(std::int32_t channel);
int PROBE_TimingSetTrigger(std::int32_t channel, int condition);
int PROBE_TimingSetClock(std::int32_t channel);
