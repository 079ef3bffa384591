// Context tracking: folding of the CTS lists.  The list shows the program
// run as a tree (function entries with their calls inside, source lines
// with their instructions inside); the whole fold state lives in the
// display flags of the result-store nodes and of the interval summaries, so
// that it survives redraws, eviction and collecting again.
#pragma once

#include <cstdint>

struct TraceObject;

// Display flags of the fold state (besides those of trace/cts/ctsview.h).
inline constexpr std::uint16_t kCtsFoldEntryOpen = 0x02;    // an entry shown unfolded
inline constexpr std::uint16_t kCtsFoldEntryClosed = 0x04;  // an entry shown folded
inline constexpr std::uint16_t kCtsFoldLineOpen = 0x10;     // a source line shown unfolded
inline constexpr std::uint16_t kCtsFoldLineClosed = 0x20;   // a source line shown folded

// Applies a fold action to the node at the position.  Column kind: 0 and 1
// entry lines, 2 and 3 source lines (the clicked list element - 6).
// Action -1 (double click) and 0 (click) toggle; 1 to 8 the popup entries.
// Ends by recomputing the summaries; instructionsShown tells whether any
// interval shows instructions.  1 when the node took the action.
int CTS_FoldAction(TraceObject* object, std::int64_t position, int columnKind, int action, bool* instructionsShown);
// Mode 0 unfolds one more degree everywhere, mode 1 folds one degree
// everywhere, mode 2 recomputes the interval summaries.  1 when a step
// changed something.
int CTS_FoldAll(TraceObject* object, bool* instructionsShown, int mode);
// The matching exit (mode bit 0, from an entry) or entry (from an exit) of
// the call whose entry or exit node is at the position: 1 with its
// position, 0 when there is none or the node is not shown.  A user break
// shows "interrupted" and gives 0.
int CTS_FindMatchingNesting(TraceObject* object, std::int64_t position, int mode, std::int64_t* found);
