// The window of the item statistics (symbols, address lists, lines,
// groups, variables, data values, distribution classes).  Its draw handler
// runs the analysis in slices of about 100 ms inside the redraw passes of
// the window system: it restarts the analysis when the trace changed, shows
// the progress while the walk is under way (the intermediate table at most
// once a second with INCremental, nothing before the end with FULL), and
// then draws the status line and one line per shown entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "trace/core/tracemethod.h"
#include "trace/items/listitem.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statwindow.h"

struct WindowRecord;
struct StatContext;
struct StatEntry;

struct StatNamedEventSource;

// Events that a statistic books by their names instead of walking the
// records (the decoder of the protocol statistic).  Prepare decodes the
// records of the trace when they changed: 1 decoded anew (the analysis
// starts again), 0 nothing to do, -1 failed (no events).
class StatNamedEvents {
 public:
  virtual ~StatNamedEvents() = default;
  virtual int Prepare(TraceObject* object) = 0;
  virtual const StatNamedEventSource* Source() = 0;
};

// What the item statistic command read from its line.
struct StatItemRequest {
  std::uint32_t valueWord = 0;
  std::vector<AddressValue> addresses;  // Address
  std::vector<ListItem> items;          // DistriB, ended by an empty item
  std::int32_t itemCount = 0;
  std::string itemText;                 // the text of the addresses or items
  StatOptions options;
  TraceSlot slot = nullptr;
  std::shared_ptr<StatNamedEvents> named;  // the protocol statistic's events
};

// The width of the name column of the item windows.
inline constexpr int kStatItemNameWidth = 32;

// The protocol statistic: after the decoder's set-up an optional column
// list and the options of the item statistics; the window books how long
// each event name lasts.
int STAT_CmdNamedStatistic(std::shared_ptr<StatNamedEvents> named);

// Defines and opens the window of a request; null when no window was made.
WindowRecord* STAT_OpenItemWindow(const StatItemRequest& request);
// The draw handler.
int STAT_DrawItemWindow(WindowRecord& window);
// The close handler: the window's state and its context.
void STAT_CloseItemWindow(WindowRecord& window);
// The heading of the name column ("address" or "  class").
const char* STAT_ItemHeading(std::uint32_t analysisFlags);

// Runs a command of the window whose event is handled (else the current
// one) on its trace: the trace method's name, the suffix and, for the trace
// file, " /FILE".  0 when the window is no statistic window.
int STAT_RunForWindow(const char* suffix);
// The menu rows "List first", "List last" and "List max" (0, 1, 2): the
// trace list at that record of the selected entry.
int STAT_ListAtSelection(std::uintptr_t which);

// The name of an entry in the name column, right-aligned to end at
// nameLimit (a longer name shows its end): its prefix, task and core parts
// in the attribute of the processing state, the name itself in that of the
// finished state.
void STAT_DrawEntryName(const StatEntry& entry, int nameLimit);
// The tracked (or requested) address: the first shown line whose entry has
// that address (or that name) becomes the selected line and stands in the
// middle of the visible lines (not above line 0); the request is cleared.
void STAT_FollowTrackedAddress(WindowRecord& window, StatWindowState& state, const StatContext& context);
