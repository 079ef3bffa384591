// The call-stack tracker: its reset, the interrupt entries signalled to it,
// and the decisions it takes for every executed instruction.
#include "trace/stat/stattracker.h"

#include <cstdint>

#include "core/host/diag.h"
#include "rtos/tasktrace.h"
#include "symbols/symedit.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "trace/analyzer/anacontrol.h"

// Rebuilds a call stack from single executed instructions, reporting entries and exits as result
// bits. Each instruction leaves hints for the next: pendingMode says whether a following entry was
// reached by a jump, and pendingCheck asks NEST_CheckPendingReturn whether a doubtful jump was
// really a return. That check belongs before NEST_TrackInstruction for the next instruction,
// because a proven return changes the stack and the pending mode that the tracking then uses.
// Symbol markers take precedence over what the instruction class suggests. Level 0 is the base of
// the stack and is not popped.
void STAT_TrackerReset(NestTracker& t) {
  // A new walk starts without the stacks of the tasks of the last one (the
  // places stay reserved).
  NestStackTable& stacks = t.taskStacks;
  stacks.stacks.clear();
  stacks.stackCount = 0;
  stacks.currentStack = nullptr;
  stacks.defaultDepth = 0;
  t.levels = t.ownLevels.data();
  t.depth = 0;
  t.pendingMode = t.jumpToOwnStart = t.pendingCheck = t.interruptPending = 0;
  t.modeToSave = t.markerDepth = t.previousClass = t.closedBelow = 0;
  t.top = t.levels;
  *t.top = NestLevel{};
  t.taskAnswerCount = 0;
}

void STAT_TrackerInterruptEntry(NestTracker& t, int secondKind) {
  // The interrupted code may have just jumped. Its mode is parked here, stored by Push in the
  // handler's level and made pending again by Pop, so after the handler the jump target still
  // counts as entered by a jump.
  t.modeToSave = t.pendingMode;
  t.pendingMode = 0;
  // The next instruction belongs to the handler and can prove nothing about the interrupted jump.
  t.pendingCheck = 0;
  t.interruptPending = secondKind ? 2 : 1;
}

// ---- Following the program flow -------------------------------------------------------------

namespace {

constexpr std::uint32_t kClassJump = 0x1 | 0x2;      // target known
constexpr std::uint32_t kClassIndirect = 0x4 | 0x8;  // no target given
constexpr std::uint32_t kClassReturn = 0x10;
constexpr std::uint32_t kClassCall = 0x40;
constexpr std::uint32_t kClassExceptionReturn = 0x1000000;

constexpr int kMaxDepth = kNestLevels - 1;
constexpr std::uint8_t kMaxMarkerDepth = 100;
// Values of asmState: 0 is the function's own body, a positive number counts open internal calls,
// and -1 means code without a function that was reached by a jump.
constexpr std::int8_t kAsmByJump = -1;

// The kinds of the symbol markers that the tracker reads (not IGNORE).
constexpr std::uint32_t kReadMarkers = kMarkerKEntry | kMarkerKExit | kMarkerFEntry | kMarkerFExit |
                                       kMarkerKBackdoor | kMarkerFBackdoor | kMarkerKBegin | kMarkerKEnd |
                                       kMarkerCleanup | kMarkerFExitInt;

// Levels opened by markers point at this record; its address tells them apart from levels of real
// functions.
const SymbolRecord kMarkerLevel{};

bool Diagnostics() { return ANA_Control().diagNesting; }
long Record(TracePosition position) { return static_cast<long>(position >> 16); }

NestLevel& Top(NestTracker& t) { return t.levels[t.depth]; }

// sYmbol.NEW.MARKER has defined at least one marker.
bool MarkersDefined() { return !SYM_Indexes().marker.entries.empty(); }
// The kinds of the marker at the address; 0 when none stands there.
std::uint32_t MarkerKinds(const AddressValue& address) {
  const MarkerEntry* m = SYM_FindMarkerAt(address);
  return m ? m->flagWord & kReadMarkers : 0;
}

bool WellFormed(const SymbolRecord* f) { return f && f->start <= f->end; }
bool Inside(const SymbolRecord* f, std::uint32_t a) { return f && f->start <= a && a <= f->end; }

void Remember(NestTracker& t, TracePosition position, std::int64_t time, const AddressValue& address) {
  t.savedPosition = position;
  t.savedTime = time;
  t.savedAddress = address;
}

// Pops the innermost level: its saved mode becomes the pending mode.
NestLevel Pop(NestTracker& t) {
  // Copied before the depth drops. The depth must be above 0, which every caller tests.
  const NestLevel popped = Top(t);
  --t.depth;
  t.top = t.levels + t.depth;
  t.pendingMode = popped.savedMode;
  return popped;
}

// Pops levels up to and including the first one entered by a call: a
// function entered by a jump returns to its caller's caller.  The lines of
// a return proven by the next instruction have no record number.
void PopReturn(NestTracker& t, TracePosition position, std::uint32_t address, bool proven) {
  // If A calls B and B jumps to C, a return in C pops C and then B, leaving A on top.
  while (t.depth > 0) {
    if (Diagnostics()) {
      if (proven) DIAG_Printf("              exit  %d asmcall at %08x", t.depth, address);
      else DIAG_Printf("%10ld - exit  %d hllcall at %08x", Record(position), t.depth, address);
    }
    if (!Pop(t).enteredByJump) break;
    // Remembers that a return also closed a level below a jump entry. A later return at depth 0 is
    // then not taken as leaving a function the trace began in.
    if (t.depth > 0) t.closedBelow = 1;
  }
}

void Push(NestTracker& t, const SymbolRecord* function, std::uint8_t mode, std::uint16_t result,
          TracePosition position, std::uint32_t address) {
  // Bit 0 of the mode means a jump, so modes 1 and 5 both count.
  const std::uint8_t byJump = (mode & 1) ? 1 : 0;
  // Read before the depth rises, because afterwards Top is the new level.
  const std::uint32_t inherited = Top(t).expectedReturn;
  ++t.depth;
  t.top = t.levels + t.depth;
  NestLevel& level = Top(t);
  level = NestLevel{};
  level.expectedReturn = byJump ? inherited : 0xFFFFFFFFu;
  level.function = function;
  level.savedMode = t.modeToSave;
  level.enteredByJump = byJump;
  level.interruptEntry = (result & (kNestInterrupt | kNestInterrupt2)) ? 1 : 0;
  if (Diagnostics())
    DIAG_Printf("%10ld - entry %d at %08x, jump: %d", Record(position), t.depth, address, byJump);
}

}  // namespace

const SymbolRecord* NEST_MarkerFunction() { return &kMarkerLevel; }

const SymbolRecord* NEST_FunctionAt(const AddressValue& address) {
  if (const SymbolRecord* f = SYM_FindSymbolAtAddress(address)) return f;
  const SymbolRecord* s = SYM_FindNearestCodeSymbol(address);
  // The nearest label is accepted only if it has an extent and the address lies within it, so code
  // beyond a label's end belongs to no function.
  return s && s->kind == kSymKindLabel && s->start < s->end && Inside(s, address.offset) ? s : nullptr;
}

std::uint16_t NEST_TrackInstruction(NestTracker& t, TracePosition position, std::int64_t time,
                                    const AddressValue& address, std::uint32_t length, std::uint32_t flags,
                                    std::uint32_t classBits, std::uint32_t target) {
  if (!t.levels) STAT_TrackerReset(t);
  const std::uint32_t a = address.offset;
  if (flags & kNestAdjustment) {
    // A return address pointing at an adjustment moves behind it: 0x1004 with length 2 becomes
    // 0x1006. The early return leaves the pending mode for the next real instruction.
    if (Top(t).expectedReturn == a) Top(t).expectedReturn = a + length;
    return 0;
  }
  const std::uint8_t mode = t.pendingMode;
  t.pendingMode = 0;
  // An instruction that was not executed neither calls, jumps nor returns, but its address can
  // still open a function.
  const std::uint32_t cls = (flags & kNestNotExecuted) ? 0 : classBits;
  const bool call = cls & kClassCall;
  const bool ret = cls & kClassReturn;

  std::uint16_t result = 0;
  bool entry = false, exit = false, markerDecided = false, ordinary = true, internalCall = false;
  const SymbolRecord* entered = nullptr;  // the function of the level an entry pushes
  const SymbolRecord* f = nullptr;

  if (MarkersDefined()) {
    const std::uint32_t kinds = MarkerKinds(address);
    if (kinds) {
      ordinary = false;
      markerDecided = true;
      entered = &kMarkerLevel;
      // previousClass is rewritten at the end of this function, so here it still describes the
      // instruction before.
      const bool afterTransfer = t.previousClass & kClassJump;
      // Markers of several kinds at one address: the first kind in this
      // order decides.
      if (kinds & kMarkerKEntry) {
        if (t.markerDepth < kMaxMarkerDepth) ++t.markerDepth;
        entry = true;
      } else if (kinds & kMarkerKExit) {
        if (t.markerDepth > 0) --t.markerDepth;
        exit = true;
      } else if (kinds & kMarkerKBackdoor) {
        if (afterTransfer) {
          if (t.markerDepth < kMaxMarkerDepth) ++t.markerDepth;
          entry = true;
        }
      } else if (kinds & kMarkerKBegin) {
        // Begin and end do not nest: begin opens a region only from depth 0, and end closes it
        // from whatever depth was reached.
        if (t.markerDepth == 0) {
          t.markerDepth = 1;
          entry = true;
        } else {
          t.interruptPending = 0;
        }
      } else if (kinds & kMarkerKEnd) {
        if (t.markerDepth != 0) {
          t.markerDepth = 0;
          exit = true;
        }
      } else if (kinds & kMarkerCleanup) {
        f = NEST_FunctionAt(address);
        const bool again = f && f->start == a && WellFormed(f) && !t.jumpToOwnStart;
        t.jumpToOwnStart = 0;
        // Unwinds to the level of the function found here; if no level belongs to it, the stack is
        // emptied down to the base.
        while (t.depth > 0 && Top(t).function != f) {
          if (Diagnostics()) DIAG_Printf("%10ld - cleanup %d hllcall at %08x", Record(position), t.depth, a);
          Pop(t);
        }
        result = kNestCleanup;
        // The marker stands on the function's first instruction, so the old level of that function
        // is closed too and a fresh one is opened.
        if (again) {
          result = kNestCleanupEntry;
          if (t.depth > 0) {
            if (Diagnostics()) DIAG_Printf("%10ld - cleanup %d hllcall at %08x", Record(position), t.depth, a);
            Pop(t);
          }
          entry = true;
          entered = f;
        }
      } else if (kinds & kMarkerFExitInt) {
        exit = true;
        int level = t.depth;
        while (level > 0 && !t.levels[level].interruptEntry) --level;
        if (level > 0) {
          while (t.depth > level) {
            if (Diagnostics()) DIAG_Printf("%10ld - intexit %d hllcall at %08x", Record(position), t.depth, a);
            Pop(t);
          }
          Top(t).asmState = 0;
          result |= kNestInterruptExit;
        }
      } else if (t.markerDepth == 0) {
        if (kinds & kMarkerFEntry) entry = true;
        else if (kinds & kMarkerFExit) exit = true;
        else if ((kinds & kMarkerFBackdoor) && afterTransfer) entry = true;
      }
      t.jumpToOwnStart = 0;
    } else if (t.markerDepth != 0) {
      ordinary = false;  // inside a kernel region only the markers open and close levels
    }
  }

  if (ordinary) {
    f = NEST_FunctionAt(address);
    entered = f;
    // A jump back to the function's own first instruction is a loop, not a new entry; the flag
    // holds for this one instruction.
    entry = f && f->start == a && WellFormed(f) && !t.jumpToOwnStart;
    t.jumpToOwnStart = 0;
    NestLevel& top = Top(t);
    if (!f && mode == 1) {
      top.asmState = kAsmByJump;
      if (Diagnostics()) DIAG_Printf("%10ld - entering asmcode from jump at %08x", Record(position), a);
    }
    if (f && top.asmState == kAsmByJump && f == top.function) {
      top.asmState = 0;
      if (Diagnostics()) DIAG_Printf("%10ld - back in function body at %08x", Record(position), a);
    }
    exit = ret;
    if ((cls & kClassIndirect) && !call && !ret) {
      if (f) {
        t.pendingMode = 1;
      } else if (top.asmState != 0) {
        t.pendingCheck = 2;
        Remember(t, position, time, address);
        // Mode 5 keeps the jump bit for a function entered next, but differs from 1, so staying in
        // code without a function does not set its asmState again.
        t.pendingMode = 5;
        if (Diagnostics()) DIAG_Printf("%10ld - exit possible asmcall at %08x", Record(position), a);
      }
    }
    if (cls & kClassJump) {
      if (!f) {
        if (!call && top.asmState != 0) t.pendingMode = 5;
      } else if (call) {
        // The code calls into itself: assembler code with its own internal
        // calls (counted on the level of f once it is open, below).
        internalCall = f->start < target && target <= f->end;
      } else if (!Inside(f, target)) {
        t.pendingMode = 1;
        const SymbolRecord* g = NEST_FunctionAt(AddressValue{target, address.access});
        // A jump into the middle of another function looks like a return, so it is not marked as a
        // jump entry; the next instruction's address decides.
        if (g && g != f && g->start != target) {
          t.pendingMode = 0;
          t.pendingCheck = 1;
          Remember(t, position, time, address);
        }
      } else if (target == f->start) {
        t.jumpToOwnStart = 1;
      }
    }
    if (f && !(cls & (kClassJump | kClassIndirect | kClassReturn | kClassCall))) {
      // Falling through into the function that follows counts as a jump entry.
      const std::uint32_t end = a + length;
      // An instruction at 0x1FE of length 2 leads to 0x200; if another function starts there, that
      // function is entered as if by a jump.
      const SymbolRecord* next = NEST_FunctionAt(AddressValue{end, address.access});
      if (next && next != f && next->start == end) t.pendingMode = 1;
    }
  }

  if (entry) {
    result |= kNestEntry;
    if (mode & 1) result |= kNestByJump;
    if (t.interruptPending) {
      result |= t.interruptPending == 2 ? kNestInterrupt2 : kNestInterrupt;
      t.interruptPending = 0;
    }
    // At the depth limit the entry is still reported in the result, but no level is pushed.
    if (t.depth < kMaxDepth) Push(t, entered, mode, result, position, a);
    t.modeToSave = 0;
  }

  if (internalCall) {
    // Counted, so that each return of an internal call closes one.
    NestLevel& top = Top(t);
    // The upper bound keeps the counter from overflowing, and the lower one leaves the jump state
    // -1 as it is.
    if (top.asmState >= 0 && top.asmState < INT8_MAX) {
      ++top.asmState;
      if (Diagnostics()) DIAG_Printf("%10ld - entering asmcode via internal call at %08x", Record(position), a);
    }
  }

  if (exit) {
    t.interruptPending = 0;
    NestLevel& top = Top(t);
    if (top.asmState == 0) {
      // A return with no open level still leaves a function: the trace
      // began inside a call, whose caller the nesting core then takes as
      // its root.
      if (markerDecided || (f && (t.depth > 0 || !t.closedBelow))) {
        result |= kNestExit;
        if (cls & kClassExceptionReturn) result |= kNestExceptionReturn;
        PopReturn(t, position, a, false);
      }
    } else if (top.asmState > 0) {
      --top.asmState;
      if (Diagnostics()) DIAG_Printf("%10ld - exit internal call at %08x", Record(position), a);
    } else {
      // A return in code reached by a jump may leave the function or stay inside it, so the
      // decision waits for the next address.
      t.pendingCheck = 2;
      Remember(t, position, time, address);
      t.pendingMode = 5;
      if (Diagnostics()) DIAG_Printf("%10ld - exit possible asmcall at %08x", Record(position), a);
    }
  }

  t.previousClass = static_cast<std::uint8_t>(cls & 0xFF);
  // Set after entries and exits, so the address belongs to the level that makes the call, even if
  // the call is a function's first instruction. A call at 0x2000 of length 4 expects 0x2004.
  if (call) Top(t).expectedReturn = a + length;
  return result;
}

int NEST_CheckPendingReturn(NestTracker& t, const AddressValue& address, std::uint32_t flags) {
  if (!t.pendingCheck || (flags & kNestAdjustment)) return 0;
  // One instruction settles the question either way; an adjustment, filtered out above, leaves it
  // open.
  t.pendingCheck = 0;
  if (!t.levels || t.depth <= 0) return 0;
  const std::uint32_t a = address.offset;
  const NestLevel& enclosing = t.levels[t.depth - 1];
  bool returned = false;
  if (Top(t).asmState != 0) {
    // Code without a function has no symbols to compare, so the address must match the enclosing
    // level's expected return exactly.
    returned = a == enclosing.expectedReturn;
    if (Diagnostics())
      DIAG_Printf("             return check asmcalls %08x, %08x -> %d", a, enclosing.expectedReturn, returned);
  } else {
    const SymbolRecord* q = NEST_FunctionAt(address);
    const SymbolRecord* r = NEST_FunctionAt(t.savedAddress);
    // A return lands inside the enclosing level's function, not on its start, and in another
    // function than the one the jump came from.
    returned = q && a != q->start && q != r && q == enclosing.function;
    if (Diagnostics())
      DIAG_Printf("             return check hllcalls %08x, %08x -> %d", a, t.savedAddress.offset, returned);
  }
  if (!returned) return 0;
  // The exit is placed at the remembered jump, not at the instruction that proved it.
  PopReturn(t, t.savedPosition, t.savedAddress.offset, true);
  return 1;
}

bool NEST_IsTaskCounted(NestTracker& t, std::uint32_t task) {
  if (task == TASK_RootId()) return true;
  const auto asked = t.taskAnswers.begin() + t.taskAnswerCount;
  for (auto it = t.taskAnswers.begin(); it != asked; ++it)
    if (it->task == task) return it->counted;
  // With the table of answers full, a task not yet in it counts without being asked about.
  if (t.taskAnswerCount >= kNestTaskAnswers) return true;
  const bool counted = TASK_ExtQueryTask(task) != 0;
  // Kept so that the awareness is asked once per task; the answers hold until the tracker is
  // reset.
  t.taskAnswers[static_cast<std::size_t>(t.taskAnswerCount++)] = {task, static_cast<std::uint8_t>(counted)};
  return counted;
}
