// Services shared by the statistic windows: the progress of a running
// analysis, the update hook that decides when a window restarts or sorts
// again, the status callback that shows the tracked address, the events
// that connect a result line with the trace, the data windows and the tree
// display, and the toolbar action that opens the nesting list of the trace.
//
// A statistic window keeps a StatWindowState (its trace, what its analysis
// is doing, the tracked address) besides the StatContext of its analysis;
// the command that opens the window makes both and installs these services
// as the window's hooks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statctx.h"

struct StatColumnList;
struct WindowRecord;

// Bits of the window's update flags.
inline constexpr std::uint32_t kStatUpdateAgain = 0x10;     // draw again in the next pass
inline constexpr std::uint32_t kStatUpdatePending = 0xE;    // a redraw the window system asked for
inline constexpr std::uint32_t kStatUpdateResort = 0x2000;  // sort the entries again
inline constexpr std::uint32_t kStatUpdateRestart = 0x8000; // reset the analysis before the next slice

// Global change flags of the debugger's update word.
inline constexpr std::uint32_t kStatChangeResort = 0x1000;
inline constexpr std::uint32_t kStatChangeRedraw = 0x2000 | 0x10000 | 0x20;
inline constexpr std::uint32_t kStatChangeCts = 0x20000;

// Where a window's analysis reads its times from (the group's source).
enum class StatWindowSource : std::uint8_t { Trace = 0, Cts = 1, Energy = 2, Counter = 4 };

struct StatWindowState {
  TraceSlot slot = nullptr;
  StatContext* context = nullptr;
  StatWindowSource source = StatWindowSource::Trace;
  // The walk: not complete yet, drawn at most once a second (incremental)
  // or only at the end, the time before which nothing is drawn (ms clock).
  bool processing = false;
  bool busy = false;
  // Reads that failed one after the other at the same record.
  int readFailures = 0;
  std::int32_t failedRecord = TRACE_UNSET;
  bool incremental = true;
  std::uint32_t nextDisplay = 0;
  // Accumulation: the marker given to the context and the trace's record
  // count seen at the last restart.
  const void* accumulate = nullptr;
  std::int32_t lastRecordCount = TRACE_UNSET;
  // Continuous updates: a restart whenever the deadline has passed.
  bool continuous = false;
  std::uint32_t updateDeadline = 0;
  std::uint32_t updateInterval = 0;
  // Tracking: follow the tracked address (a request pending), the window
  // drives the tracking itself, the record taken from the track source.
  bool track = false;
  bool trackRequest = false;
  bool drivesTracking = false;
  AddressValue trackedAddress;
  std::int32_t trackedRecord = TRACE_UNSET;
  std::int32_t selectedLine = -1;
  bool followSelection = false;
  // Task variants have no data address to open.
  bool taskVariant = false;
  // The window's local menu has the address sub-menu.
  bool addressMenu = false;
  // The column where the progress is written (13 cells before the end of
  // the name column).
  int progressColumn = 0;
  // The window's columns and the keyword table they were read with (a
  // StatColumnTable; -1: the window has no column list), for LISTCONFIG and
  // the Statistic Config dialog.
  StatColumnList* columns = nullptr;
  int columnTable = -1;
};

// The draw results of the statistic windows.
inline constexpr int kStatDrawNotReady = -1;
inline constexpr int kStatDrawDone = 1;
inline constexpr int kStatDrawFull = 2;
inline constexpr int kStatDrawHeld = 3;
inline constexpr int kStatDrawAgain = 4;

// The state of a statistic window (null for other windows).
StatWindowState* STAT_WindowStateOf(const WindowRecord& window);
// Books the result of one slice of a window's walk: a read error at the
// record where the last one was counts once more, any other result clears
// the count.  True when the record failed too often and the walk is to end
// before it.
inline constexpr int kStatReadAttempts = 3;
bool STAT_NoteSliceResult(StatWindowState& state, std::int32_t resumeRecord, int result);
// Makes the state of a window (released by STAT_ReleaseWindowState).
StatWindowState& STAT_MakeWindowState(WindowRecord& window);
void STAT_ReleaseWindowState(WindowRecord& window);

// What one kind of statistic window keeps per window beside the common
// state: made when the window is defined, forgotten when it closes.
template <typename Extra>
class StatWindowExtras {
 public:
  Extra* Of(const WindowRecord& window) {
    for (Entry& e : entries_)
      if (e.window == &window) return e.extra.get();
    return nullptr;
  }
  Extra& Make(const WindowRecord& window) {
    Forget(window);
    entries_.push_back(Entry{&window, std::make_unique<Extra>()});
    return *entries_.back().extra;
  }
  void Forget(const WindowRecord& window) {
    std::erase_if(entries_, [&](const Entry& e) { return e.window == &window; });
  }

 private:
  struct Entry {
    const WindowRecord* window;
    std::unique_ptr<Extra> extra;
  };
  std::vector<Entry> entries_;
};

// The selection of the statistic windows, taken from the entry on the
// selected line.
struct StatSelection {
  std::int32_t firstRecord = TRACE_UNSET;
  std::int32_t maxRecord = TRACE_UNSET;
  std::int32_t lastRecord = TRACE_UNSET;
  AddressValue programAddress;
  AddressValue dataAddress;
  bool hasAddress = false;
  // The entry's name: the symbol path of an entry with an address, else
  // the text the entry shows.
  std::string name;
  int treeMode = 0;
  const StatEntry* entry = nullptr;
};
StatSelection& STAT_Selection();
// Takes the selection from an entry (none: cleared).
void STAT_SelectEntry(const StatEntry* entry);
// Clears the selection when it names an entry of the context (whose
// entries are about to go).
void STAT_ForgetSelectionOf(const StatContext& context);

// The progress of an analysis over the record range [first, last] at
// record next: the window's progress bar (0 to 200) and "Processing...",
// and at the output cursor the share done, or " PROCESSING " when the
// percentage display is off.  The progress value is returned.
int STAT_ShowProgress(const TraceObject* object, std::int32_t next, std::int32_t first, std::int32_t last);
// The percentage display of the progress (on by default).
bool& STAT_ProgressPercent();

// The window system's update hook of a statistic window.
void STAT_UpdateHook(WindowRecord& window);
// Status callback: the tracked address and the symbol there.
void STAT_ShowTrackedAddress();
// The event handler of the statistic list windows; 1 handled, 0 not.
int STAT_WindowEvent(WindowRecord& window, int event);
// Toolbar action "Nesting": the ListNesting command of the window's trace.
int STAT_OpenNestingList(std::uintptr_t value);
// The command of that action for a window (for its tests).
std::string STAT_NestingListCommand(const WindowRecord& window);

// ---- The analysis steps of the draw handlers ------------------------------------------------------

// What a window's analysis does in the steps below: one slice (0 when the
// walk is complete, kStatSliceAgain while its time was used up, else an
// error), the end of a walk before a record that could not be read again
// and again (the result of the slice that closes the range; none: the
// walk just ends), and the status line shown while the table is not drawn.
struct StatSliceSteps {
  std::function<int()> slice;
  std::function<int()> giveUp;
  std::function<void()> drawBusy;
  // A printed window runs the walk to its end in one draw, or ends the
  // draw with kStatDrawHeld until the walk is done.
  bool printRunsToEnd = true;
};

// The steps of a statistic window's draw handler that drive its analysis:
// the restart after a change of the trace (the accumulated results saved
// when the recording is a new one), one slice while the walk is not done,
// the progress in the state field of the status line and, once the walk is
// complete, the state of the trace object there.  0 when the handler goes
// on to draw the status line and the table, else the handler's result.
int STAT_DriveWindowAnalysis(WindowRecord& window, StatWindowState& state, StatContext& context,
                             TraceObject* object, const StatSliceSteps& steps);
