// Context tracking: folding of the CTS lists (see trace/cts/ctsfold.h).
#include "trace/cts/ctsfold.h"

#include <functional>

#include "core/message.h"
#include "core/winstatus.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsview.h"

namespace {

// The low byte without the four fold marks of ctsfold.h (0x02, 0x04, 0x10 and 0x20, together
// 0x36). Summarise copies just these bits, so an interval summary takes no fold mark from its
// nodes.
constexpr std::uint16_t kSummaryBits = 0xC9;
constexpr std::uint16_t kEntryMarks = kCtsFoldEntryOpen | kCtsFoldEntryClosed;
constexpr std::uint16_t kLineMarks = kCtsFoldLineOpen | kCtsFoldLineClosed;
constexpr std::uint16_t kShownWithValues = kCtsViewShown | kCtsViewValues;
constexpr std::uint16_t kAllDetail = kCtsViewValues | kCtsViewInstructions | kCtsViewRecords;

bool IsEntry(const CtsViewNode& n) { return (n.eventBits & kCtsNodeEntry) != 0; }
bool IsExit(const CtsViewNode& n) { return (n.eventBits & kCtsNodeExit) != 0; }
bool IsLine(const CtsViewNode& n) { return (n.eventBits & kCtsNodeLineStart) != 0; }

// Clearing comes before setting, so a bit in both masks ends up set. kCtsNodeFlag is added
// whatever the masks are, even by a pure clear such as Set(n, 0, bits), and ForAll counts its
// first addition as a change.
void Set(CtsViewNode& n, std::uint16_t on, std::uint16_t off = 0) {
  n.displayFlags = static_cast<std::uint16_t>(((n.displayFlags & ~off) | on) | kCtsNodeFlag);
}
// Flips a mark the node already carries. A node with neither mark of a pair stays unmarked, so
// nodes without a fold sign do not gain one here.
void OpenMarks(CtsViewNode& n) {
  if (n.displayFlags & kEntryMarks) Set(n, kCtsFoldEntryOpen, kCtsFoldEntryClosed);
  if (n.displayFlags & kLineMarks) Set(n, kCtsFoldLineOpen, kCtsFoldLineClosed);
}
void CloseMarks(CtsViewNode& n) {
  if (n.displayFlags & kEntryMarks) Set(n, kCtsFoldEntryClosed, kCtsFoldEntryOpen);
  if (n.displayFlags & kLineMarks) Set(n, kCtsFoldLineClosed, kCtsFoldLineOpen);
}

// Every node of the store and every interval summary; true when fn changed
// any flags.
bool ForAll(const std::function<void(CtsViewNode&)>& node, const std::function<void(std::uint16_t&)>& summary) {
  // CTS_FoldAll takes a false result to mean that this degree is already reached throughout, and
  // then tries the next one. Summaries count too, so an interval without nodes still takes part.
  bool changed = false;
  for (CtsViewInterval& v : CTS_ViewStore().intervals) {
    for (auto& [position, n] : v.nodes) {
      const std::uint16_t before = n.displayFlags;
      node(n);
      changed |= n.displayFlags != before;
    }
    const std::uint16_t before = v.displayFlags;
    summary(v.displayFlags);
    changed |= v.displayFlags != before;
  }
  return changed;
}
bool AddEverywhere(std::uint16_t bits) {
  return ForAll([bits](CtsViewNode& n) { Set(n, bits); }, [bits](std::uint16_t& f) { f |= bits; });
}
bool ClearEverywhere(std::uint16_t bits) {
  return ForAll([bits](CtsViewNode& n) { Set(n, 0, bits); },
                [bits](std::uint16_t& f) { f = static_cast<std::uint16_t>(f & ~bits); });
}

void Summarise(bool* instructionsShown) {
  bool shown = false;
  for (CtsViewInterval& v : CTS_ViewStore().intervals) {
    // Without nodes there is nothing to recompute from. The summary then holds the interval's view
    // state, and writing 0 over it would lose that state.
    if (v.nodes.empty()) continue;
    std::uint16_t any = 0;
    for (const auto& [position, n] : v.nodes) any |= n.displayFlags;
    // Example: a summary of 0x09 over nodes with 0x03 and 0x40 gives any = 0x43, masked to 0x41;
    // the old 0x09 is dropped and the summary becomes 0x41.
    v.displayFlags = static_cast<std::uint16_t>((v.displayFlags & ~kSummaryBits) | (any & kSummaryBits));
    shown |= (any & kCtsViewInstructions) != 0;
  }
  if (instructionsShown) *instructionsShown = shown;
}

// A walk over the nodes from a start node with the nesting depth of each
// node: an entry belongs to the level it is called from and opens the next
// one, an exit closes its level and belongs to the calling one.  The visit
// returns false to end the walk.
using Visit = std::function<bool(CtsViewNode&, int depth)>;
void WalkForward(CtsViewNode* from, const Visit& visit) {
  int depth = 0;
  for (CtsViewNode* n = from; n; n = CTS_NextNode(n)) {
    // Closing before the visit and opening after it gives both ends of a call the caller's depth.
    // For entry f, line, entry g, line, exit g, exit f the visits see 0, 1, 1, 2, 1, 0.
    if (IsExit(*n)) --depth;
    if (!visit(*n, depth)) return;
    if (IsEntry(*n)) ++depth;
  }
}
void WalkBackward(CtsViewNode* from, const Visit& visit) {
  int depth = 0;
  for (CtsViewNode* n = from; n; n = CTS_PrevNode(n)) {
    // The roles are swapped against WalkForward: going back, an exit leads into a call and an
    // entry leads out of it. Started on an exit, the walk meets the matching entry at depth 0
    // again.
    if (IsEntry(*n)) --depth;
    if (!visit(*n, depth)) return;
    if (IsExit(*n)) ++depth;
  }
}

// The nodes of a source line: the line node and the nodes up to the next
// line start of the same level (or the exit of the function).
void ForLine(CtsViewNode& line, const Visit& visit) {
  // The first line of a function is its entry too: the lines after it lie
  // one level deeper in the walk.
  const int base = IsEntry(line) ? 1 : 0;
  WalkForward(&line, [&](CtsViewNode& n, int walked) {
    // For a line that is also an entry, walked depths 0, 1, 1, 0 become 0, 0, 0, -1. The -1 is the
    // function's exit, which ends the line without being visited.
    const int depth = &n == &line ? 0 : walked - base;
    // A line start at depth 1 or more belongs to a called function, so it is visited and does not
    // end the line.
    if (&n != &line && depth <= 0 && (IsLine(n) || depth < 0)) return false;
    visit(n, depth);
    return true;
  });
}

// The nodes of a call: its entry, the nodes inside at depth 0 and deeper,
// its exit (depth 0 is the call's own level).  The exit, or null when the
// call does not end in the store.
CtsViewNode* ForCall(CtsViewNode& entry, const Visit& visit) {
  CtsViewNode* exit = nullptr;
  WalkForward(&entry, [&](CtsViewNode& n, int depth) {
    if (&n == &entry) {
      visit(n, -1);
      return true;
    }
    if (depth == 0) {
      // Back at the level of the entry: its exit.
      visit(n, -1);
      exit = &n;
      return false;
    }
    // A node directly inside the function is walked at 1 and reported as 0. The visit's result is
    // ignored, so a visitor cannot cut the call short.
    visit(n, depth - 1);
    return true;
  });
  return exit;
}

// The entry of the call whose exit is the node, or null.
CtsViewNode* EntryOf(CtsViewNode& exit) {
  CtsViewNode* entry = nullptr;
  WalkBackward(&exit, [&](CtsViewNode& n, int depth) {
    // The start node has depth 0 as well; without the address test the search would end on the
    // exit itself.
    if (&n != &exit && depth == 0) {
      entry = &n;
      return false;
    }
    return true;
  });
  return entry;
}

bool LineAction(CtsViewNode& line, int action) {
  switch (action) {
    case 0:
      // A click is resolved into action 7 or 1 by the line's instruction flag and runs through the
      // switch once more.
      return LineAction(line, (line.displayFlags & kCtsViewInstructions) ? 7 : 1);
    case 1:
      ForLine(line, [](CtsViewNode& n, int) { Set(n, kCtsViewInstructions); return true; });
      return true;
    case 2:
      Set(line, kCtsFoldLineOpen, kCtsFoldLineClosed);
      // Calls made directly in the line get their entry and exit shown. Their bodies, at depth 1
      // and more, keep their flags, so a single level unfolds.
      ForLine(line, [](CtsViewNode& n, int depth) {
        if (depth == 0 && (IsEntry(n) || IsExit(n))) Set(n, kCtsViewShown);
        return true;
      });
      return true;
    case 3:
      ForLine(line, [](CtsViewNode& n, int) {
        Set(n, kCtsViewShown);
        OpenMarks(n);
        return true;
      });
      return true;
    case 4:
      ForLine(line, [](CtsViewNode& n, int depth) {
        // Depth 0 is the line itself and depth 1 the level of the functions it calls; anything
        // deeper keeps its flags.
        if (depth <= 1) Set(n, kShownWithValues);
        return true;
      });
      return true;
    case 5:
      ForLine(line, [](CtsViewNode& n, int) {
        Set(n, kShownWithValues);
        if (IsEntry(n) && (n.displayFlags & kEntryMarks)) Set(n, kShownWithValues | kCtsFoldEntryOpen, kCtsFoldEntryClosed);
        return true;
      });
      return true;
    case 6:
      ForLine(line, [&line](CtsViewNode& n, int depth) {
        // The line itself stays visible and gets its closed mark below. Its other nodes at depth 0
        // are hidden but keep their detail flags, while deeper nodes lose those too.
        if (&n == &line) return true;
        if (depth == 0)
          Set(n, 0, kCtsViewShown);
        else
          Set(n, 0, kCtsViewShown | kAllDetail);
        CloseMarks(n);
        return true;
      });
      Set(line, kCtsFoldLineClosed, kCtsFoldLineOpen);
      return true;
    case 7:
      ForLine(line, [](CtsViewNode& n, int) { Set(n, 0, kCtsViewInstructions | kCtsViewRecords); return true; });
      return true;
    case 8:
      ForLine(line, [](CtsViewNode& n, int) { Set(n, kCtsViewInstructions | kCtsViewRecords); return true; });
      return true;
    default:
      return false;
  }
}

// The values of the level that encloses a call, before its entry and after
// its exit.
void EnclosingValues(CtsViewNode& entry, CtsViewNode* exit, bool show) {
  const auto apply = [show](CtsViewNode& n) { show ? Set(n, kCtsViewValues) : Set(n, 0, kCtsViewValues); };
  // Starting beside the entry makes depth 0 the caller's level. The caller's own entry comes at -1
  // and ends the walk unchanged; bodies of sibling calls lie at 1 or more and are left alone.
  WalkBackward(CTS_PrevNode(&entry), [&](CtsViewNode& n, int depth) {
    if (depth < 0) return false;
    if (depth == 0) apply(n);
    return true;
  });
  if (exit)
    WalkForward(CTS_NextNode(exit), [&](CtsViewNode& n, int depth) {
      if (depth < 0) return false;
      if (depth == 0) apply(n);
      return true;
    });
}

bool EntryAction(CtsViewNode& entry, int action) {
  switch (action) {
    case 0:
      return EntryAction(entry, (entry.displayFlags & kCtsViewValues) ? 8 : 4);
    case 1:
      ForCall(entry, [](CtsViewNode& n, int) {
        Set(n, kShownWithValues);
        if (IsEntry(n) && (n.displayFlags & kEntryMarks)) Set(n, kShownWithValues | kCtsFoldEntryOpen, kCtsFoldEntryClosed);
        return true;
      });
      return true;
    case 2:
    case 3: {
      // The empty visit changes nothing; the walk is made for the exit it returns. With a null
      // exit, EnclosingValues covers just the part before the entry.
      CtsViewNode* exit = ForCall(entry, [](CtsViewNode&, int) { return true; });
      EnclosingValues(entry, exit, action == 3);
      return true;
    }
    case 4:
      ForCall(entry, [&entry](CtsViewNode& n, int depth) {
        // The exit is reported at depth -1 and so keeps its flags.
        if (&n == &entry || depth == 0) Set(n, kCtsViewValues);
        return true;
      });
      return true;
    case 5:
      ForCall(entry, [&entry](CtsViewNode& n, int depth) {
        if (&n == &entry) {
          Set(n, kCtsViewShown | kCtsFoldEntryOpen, kCtsFoldEntryClosed);
        } else if (depth < 0) {
          Set(n, kCtsViewShown);
        } else if (depth == 0) {
          Set(n, kCtsViewShown);
          // Nested entries at this depth become visible but keep their own entry mark, so a call
          // folded inside stays folded.
          if (n.displayFlags & kLineMarks) Set(n, kCtsFoldLineOpen, kCtsFoldLineClosed);
        }
        return true;
      });
      return true;
    case 6:
      ForCall(entry, [](CtsViewNode& n, int) {
        Set(n, kCtsViewShown);
        if (IsEntry(n) && (n.displayFlags & kEntryMarks)) Set(n, kCtsViewShown | kCtsFoldEntryOpen, kCtsFoldEntryClosed);
        if (n.displayFlags & kLineMarks) Set(n, kCtsFoldLineOpen, kCtsFoldLineClosed);
        return true;
      });
      return true;
    case 7:
      ForCall(entry, [&entry](CtsViewNode& n, int depth) {
        if (&n == &entry) {
          // kCtsViewShown is not cleared on the entry or the exit, so the folded call keeps its
          // two function lines while the nodes between them are hidden.
          Set(n, kCtsFoldEntryClosed, kAllDetail | kCtsFoldEntryOpen);
        } else if (depth < 0) {
          Set(n, 0, kAllDetail);
        } else {
          Set(n, 0, kCtsViewShown | kAllDetail);
          CloseMarks(n);
        }
        return true;
      });
      return true;
    case 8:
      ForCall(entry, [](CtsViewNode& n, int) { Set(n, 0, kAllDetail); return true; });
      return true;
    default:
      return false;
  }
}

}  // namespace

int CTS_FoldAll(TraceObject*, bool* instructionsShown, int mode) {
  bool changed = false;
  if (mode == 0) {
    changed = ForAll(
        [](CtsViewNode& n) {
          if (IsEntry(n) && (n.displayFlags & kEntryMarks))
            Set(n, kCtsViewShown | kCtsFoldEntryOpen, kCtsFoldEntryClosed);
          else
            Set(n, kCtsViewShown);
          if (n.displayFlags & kLineMarks) Set(n, kCtsFoldLineOpen, kCtsFoldLineClosed);
        },
        [](std::uint16_t& f) { f |= kCtsViewShown; });
    // A further stage runs when the one before found nothing to change, so one call adds one
    // degree. With all nodes shown and their marks open, the first call adds values, the next
    // instructions, the next records.
    if (!changed) changed = AddEverywhere(kCtsViewValues);
    if (!changed) changed = AddEverywhere(kCtsViewInstructions);
    if (!changed) changed = AddEverywhere(kCtsViewRecords);
  } else if (mode == 1) {
    // Folding takes the stages in reverse order: records, instructions, values, and last the nodes
    // themselves. Mode 2 enters neither branch and so returns 0.
    changed = ClearEverywhere(kCtsViewRecords);
    if (!changed) changed = ClearEverywhere(kCtsViewInstructions);
    if (!changed) changed = ClearEverywhere(kCtsViewValues);
    if (!changed)
      changed = ForAll(
          [](CtsViewNode& n) {
            if (IsEntry(n) && (n.displayFlags & kEntryMarks))
              Set(n, kCtsFoldEntryClosed, kCtsViewShown | kCtsFoldEntryOpen);
            else
              Set(n, 0, kCtsViewShown);
            if (n.displayFlags & kLineMarks) Set(n, kCtsFoldLineClosed, kCtsFoldLineOpen);
          },
          [](std::uint16_t& f) { f = static_cast<std::uint16_t>(f & ~kCtsViewShown); });
  }
  Summarise(instructionsShown);
  return changed ? 1 : 0;
}

int CTS_FoldAction(TraceObject* object, std::int64_t position, int columnKind, int action, bool* instructionsShown) {
  CtsViewNode* node = CTS_FindNode(position, 0);
  bool done = false;
  if (node && (columnKind == 2 || columnKind == 3) && IsLine(*node)) {
    // In column 3 a click depends on the fold mark: closed gives 2, anything else gives 6. In
    // column 2 the 0 is passed on, and LineAction toggles the instructions.
    if (columnKind == 3 && action == 0) action = (node->displayFlags & kCtsFoldLineClosed) ? 2 : 6;
    if (action == -1) action = columnKind == 3 ? 3 : 8;
    done = LineAction(*node, action);
  } else if (node && (columnKind == 0 || columnKind == 1) && (IsEntry(*node) || IsExit(*node))) {
    // A click on an exit acts on the whole call through its entry. If the entry is not in the
    // store, nothing is changed and the result is 0.
    CtsViewNode* entry = IsEntry(*node) ? node : EntryOf(*node);
    if (entry) {
      if (columnKind == 1 && action == 0) action = (entry->displayFlags & kCtsFoldEntryClosed) ? 5 : 7;
      if (action == -1) action = columnKind == 1 ? 6 : 1;
      done = EntryAction(*entry, action);
    }
  }
  // Runs even when no action was taken, so instructionsShown is filled in for a position without a
  // node too.
  CTS_FoldAll(object, instructionsShown, 2);
  return done ? 1 : 0;
}

int CTS_FindMatchingNesting(TraceObject*, std::int64_t position, int mode, std::int64_t* found) {
  CtsViewNode* node = CTS_FindNode(position, 0);
  if (!node || !(node->displayFlags & kCtsViewShown)) return 0;
  const bool forward = (mode & 1) != 0;
  if (forward ? !IsEntry(*node) : !IsExit(*node)) return 0;
  int depth = 0;
  for (CtsViewNode* n = forward ? CTS_NextNode(node) : CTS_PrevNode(node); n;
       n = forward ? CTS_NextNode(n) : CTS_PrevNode(n)) {
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return 0;
    }
    const bool opens = forward ? IsEntry(*n) : IsExit(*n);
    const bool closes = forward ? IsExit(*n) : IsEntry(*n);
    // Nested calls are counted out: from entry f, entry g raises depth to 1, exit g lowers it to
    // 0, and the next exit is the match. The match is reported whether or not it is shown itself.
    if (closes && depth == 0) {
      if (found) *found = n->position;
      return 1;
    }
    if (closes) --depth;
    if (opens) ++depth;
  }
  return 0;
}
