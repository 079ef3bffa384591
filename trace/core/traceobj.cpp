// Trace objects: cells, FILE/LOAD objects and derived views, record ranges,
// cached time references, the start snapshot and the address class of
// trace addresses.
#include "trace/core/traceobj.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emurun.h"
#include "emu/emuvm.h"
#include "trace/bookmark.h"
#include "trace/core/analyzer.h"

// Gives trace objects their storage, record ranges, cached times, error figures and start
// snapshots. An object reaches these values through cell pointers that lead either to its own
// storage or to cells it shares, and a derived view takes over its parent's cells. ANA_InitObject
// has to run first, because the later functions dereference the cells unchecked. Whoever changes
// the records writes the first and last cells and then calls ANA_RecordsChanged, which raises the
// generation, drops cached times and marks and tells the listeners. Views notice the new
// generation at their next state call. Snapshots and error figures are kept at the root of the
// parent chain, so a view and its parent give the same answer.
std::int64_t TRACE_ZeroTime = 0;
std::int64_t TRACE_FileZeroTime = 0;
std::int64_t TRACE_Reference = 0;

namespace {

// The registers kept for one root. The id must equal the root's snapshotId for the words to count;
// otherwise they belong to an earlier snapshot.
struct StartRegisters {
  std::int32_t snapshotId = 0;
  std::array<std::uint32_t, kRegContextWords> words{};
};

struct ObjectCoreState {
  TraceStateFn fileState = nullptr;
  TraceReadFn fileRead = nullptr;
  std::vector<TraceChangedHook> changedHooks;
  TraceReferenceHook referenceHook = nullptr;
  std::int32_t snapshotCounter = 0;
  std::int32_t currentSnapshot = 0;
  std::int32_t accessClass = 0;
  // The register set of each root's start snapshot, by root.
  std::map<const TraceObject*, StartRegisters> startRegisters;
};
// The state is built at the first call, so hooks and callbacks can be registered from static
// constructors elsewhere, whatever order those run in.
ObjectCoreState& Gobj() {
  static ObjectCoreState state;
  return state;
}

// The file reader's registration and the listeners stay; times, counters
// and the access setting start again.
void Reset() {
  TRACE_ZeroTime = 0;
  TRACE_FileZeroTime = 0;
  TRACE_Reference = 0;
  Gobj().snapshotCounter = 0;
  Gobj().currentSnapshot = 0;
  Gobj().accessClass = 0;
  // A root may still hold its old id after this; with the map empty, ANA_StartSnapshotRegisters
  // answers null for it.
  Gobj().startRegisters.clear();
}
KvnResetRegistration g_reset(&Reset);

// Until the file reader registers: nothing can be read from a file.
int NoFileState(TraceObject*, const void*) { return -1; }

// Compares plain byte addresses against the half-open span of the storage, so one template serves
// cells of every type.
template <class T>
bool PointsInto(const T* cell, const TraceObject::OwnCells& own) {
  const auto* p = reinterpret_cast<const unsigned char*>(cell);
  const auto* b = reinterpret_cast<const unsigned char*>(&own);
  return p >= b && p < b + sizeof own;
}

// A cell that pointed at from's own storage points at to's.
template <class T>
void Rebase(T*& cell, const TraceObject::OwnCells& from, TraceObject::OwnCells& to) {
  // Null cells and cells outside the source's storage stay as they are: a copy goes on sharing the
  // cells that the source itself shared.
  if (!cell || !PointsInto(cell, from)) return;
  // The cell keeps its place within the storage: one that was 16 bytes into from ends up 16 bytes
  // into to.
  const auto offset = reinterpret_cast<const unsigned char*>(cell) - reinterpret_cast<const unsigned char*>(&from);
  cell = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(&to) + offset);
}

// Each cell pointer that may lead into own needs a row here. One left out would, after a copy,
// still read and write the source's storage, even once the source is gone.
void RebaseAll(TraceObject& o, const TraceObject::OwnCells& from) {
  Rebase(o.firstCell, from, o.own);
  Rebase(o.lastCell, from, o.own);
  Rebase(o.refCell, from, o.own);
  Rebase(o.fileCell, from, o.own);
  Rebase(o.wantedCell, from, o.own);
  Rebase(o.seekCell, from, o.own);
  Rebase(o.zeroTime, from, o.own);
  Rebase(o.refTime, from, o.own);
  Rebase(o.firstTime, from, o.own);
  Rebase(o.lastTime, from, o.own);
  Rebase(o.markMapCell, from, o.own);
  Rebase(o.markValidCell, from, o.own);
  Rebase(o.markUsersCell, from, o.own);
  Rebase(o.depthCell, from, o.own);
  Rebase(o.savedCountCell, from, o.own);
  Rebase(o.statFirstCell, from, o.own);
  Rebase(o.statLastCell, from, o.own);
  Rebase(o.statFirstTime, from, o.own);
  Rebase(o.statLastTime, from, o.own);
}

// Reads one record for a time reference: its timestamp, or the error.
int TimeOf(TraceObject* o, std::int32_t record, std::uint32_t mask, std::int64_t& time) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  const int rc = o->readFn ? o->readFn(o, record, &r, mask | kTraceReadTime) : -1;
  if (rc == 0) time = r.timestamp;
  return rc;
}

// Both conditions matter: with run state 0 alone the current register context may still be
// invalid, and its program counter must not be used then.
bool TargetStoppedWithContext() {
  return EMU_RunState() == 0 && EMU_ContextValid(EMU_RegisterContext(kRegCurrent));
}

}  // namespace

namespace {
// Constant-initialised, so that it is ready before any static constructor.
constexpr TraceRecord kClearedRecord = [] {
  TraceRecord r{};
  r.timestamp = kTraceTimeUnset;
  // The upper 32 bits are all ones and the lower 32 are zero, so a cleared record does not have an
  // all-zero extra word.
  r.extraWord = static_cast<std::int64_t>(0xffffffff00000000ull);
  return r;
}();
}  // namespace

void TRACE_ClearRecord(TraceRecord& record) {
  // Every read callback clears its record: a copy of a cleared one is
  // several times quicker than the string store that zeroing becomes.
  std::memcpy(static_cast<void*>(&record), &kClearedRecord, sizeof record);
}

// Goes through the assignment so that the member list and the rebasing of the cells exist only
// once. A new member of the class has to be added there by hand.
TraceObject::TraceObject(const TraceObject& other) { *this = other; }

TraceObject& TraceObject::operator=(const TraceObject& other) {
  // Without this test a self-assignment would throw away flowCells in the next step.
  if (this == &other) return *this;
  // flowCells is dropped and not taken from the source; the copy starts without any.
  flowCells.reset();
  role = other.role;
  kind = other.kind;
  viewFlags = other.viewFlags;
  firstCell = other.firstCell;
  lastCell = other.lastCell;
  refCell = other.refCell;
  parent = other.parent;
  stateFn = other.stateFn;
  readFn = other.readFn;
  std::memcpy(listBytes, other.listBytes, sizeof listBytes);
  name = other.name;
  fileCell = other.fileCell;
  wantedCell = other.wantedCell;
  seekCell = other.seekCell;
  zeroTime = other.zeroTime;
  refTime = other.refTime;
  firstTime = other.firstTime;
  lastTime = other.lastTime;
  markMapCell = other.markMapCell;
  markValidCell = other.markValidCell;
  markUsersCell = other.markUsersCell;
  depthCell = other.depthCell;
  options = other.options;
  savedCountCell = other.savedCountCell;
  generation = other.generation;
  recordCount = other.recordCount;
  fileCache = other.fileCache;
  flowIndex = other.flowIndex;
  blockIndex = other.blockIndex;
  flowOffset = other.flowOffset;
  dataOffset = other.dataOffset;
  recordSize = other.recordSize;
  backEndWord = other.backEndWord;
  packing = other.packing;
  hasFlow = other.hasFlow;
  flowSampled = other.flowSampled;
  viewStale = other.viewStale;
  recordFlags = other.recordFlags;
  hasTimestamps = other.hasTimestamps;
  hasExtraWord = other.hasExtraWord;
  std::memcpy(backEndBytes, other.backEndBytes, sizeof backEndBytes);
  channelMap = other.channelMap;
  statFirstCell = other.statFirstCell;
  statLastCell = other.statLastCell;
  statFirstTime = other.statFirstTime;
  statLastTime = other.statLastTime;
  timeFormatShort = other.timeFormatShort;
  timeFormatLong = other.timeFormatLong;
  own = other.own;
  recordFormat = other.recordFormat;
  hardwareVariant = other.hardwareVariant;
  flowVariant = other.flowVariant;
  backEndPointers[0] = other.backEndPointers[0];
  backEndPointers[1] = other.backEndPointers[1];
  viewPercent = other.viewPercent;
  flowEntrySize = other.flowEntrySize;
  // Only the id is copied. The registers are filed under the address of the root that took the
  // snapshot, so ANA_StartSnapshotRegisters does not find them through the copy.
  snapshotId = other.snapshotId;
  startAddress = other.startAddress;
  stopAddress = other.stopAddress;
  errors = other.errors;
  timestampKind = other.timestampKind;
  clockCounting = other.clockCounting;
  clockFactor = other.clockFactor;
  // The cell pointers copied above still hold addresses inside the source, so the source's storage
  // is the base to measure from. The values came over with own, so the moved cells read the same
  // as before.
  RebaseAll(*this, other.own);
  return *this;
}

// Views can be stacked, so the whole chain is walked. It must not contain a loop, or this never
// ends.
TraceObject* TraceObject::Root() {
  TraceObject* o = this;
  while (o->parent) o = o->parent;
  return o;
}

// ---- Initialisation ----------------------------------------------------------------------

void ANA_InitObject(TraceObject* o) {
  // Only null cells are filled in. A caller can therefore point cells at storage of its own
  // beforehand, and a second call keeps them. Apart from the file cell no values are written, so
  // the range still has to be set, for instance by ANA_ClearObject.
  TraceObject::OwnCells& c = o->own;
  if (!o->firstCell) o->firstCell = &c.first;
  if (!o->lastCell) o->lastCell = &c.last;
  if (!o->refCell) o->refCell = &c.ref;
  if (!o->statFirstCell) o->statFirstCell = &c.statFirst;
  if (!o->statLastCell) o->statLastCell = &c.statLast;
  if (!o->zeroTime) o->zeroTime = &c.zeroTime;
  if (!o->refTime) o->refTime = &c.refTime;
  if (!o->firstTime) o->firstTime = &c.firstTime;
  if (!o->lastTime) o->lastTime = &c.lastTime;
  if (!o->statFirstTime) o->statFirstTime = &c.statFirstTime;
  if (!o->statLastTime) o->statLastTime = &c.statLastTime;
  if (!o->markMapCell) o->markMapCell = &c.markMap;
  if (!o->markValidCell) o->markValidCell = &c.markValid;
  if (!o->markUsersCell) o->markUsersCell = &c.markUsers;
  if (!o->depthCell) o->depthCell = &c.depth;
  if (!o->savedCountCell) o->savedCountCell = &c.savedCount;
  if (!o->wantedCell) o->wantedCell = &c.wanted;
  if (!o->seekCell) o->seekCell = &c.seek;
  if (!o->fileCell) {
    o->fileCell = &c.file;
    c.file = nullptr;
  }
  // Unlike the cells, the two time templates are set at every call; other templates must be
  // assigned afterwards, as ANA_InitFromDescriptor and ANA_InitView do.
  o->timeFormatShort = "   0.000us";
  o->timeFormatLong = "        0.000000000s";
}

// Affects only objects initialised later: ANA_InitFromDescriptor copies the pointers into the
// object, and existing objects keep what they have.
void ANA_SetFileCallbacks(TraceStateFn stateFn, TraceReadFn readFn) {
  Gobj().fileState = stateFn;
  Gobj().fileRead = readFn;
}

void ANA_InitFromDescriptor(TraceObject* o, const TraceObject* source, int loadFlag) {
  ANA_InitObject(o);
  o->role = loadFlag ? kTraceRoleLoad : kTraceRoleFile;
  o->readFn = Gobj().fileRead ? Gobj().fileRead : &ANA_NoRead;
  o->stateFn = Gobj().fileState ? Gobj().fileState : &NoFileState;
  o->name = source->name;
  o->kind = source->kind;
  o->viewFlags = source->viewFlags;
  // The wanted and seek cells are shared with the source, so a change through either object is
  // seen by both, and the source's cells must outlive this object. Range, times and marks are not
  // taken from the source.
  o->wantedCell = source->wantedCell;
  o->seekCell = source->seekCell;
  o->options = source->options;
  o->timeFormatShort = source->timeFormatShort;
  o->timeFormatLong = source->timeFormatLong;
}

// A view has no range, times or marks of its own: it works on the parent's cells, so writing
// through the view changes the parent as well. The parent must outlive the view, and its cells
// must already be set up.
void ANA_InitView(TraceObject* view, TraceObject* parent, TraceStateFn stateFn, TraceReadFn readFn) {
  ANA_InitObject(view);
  view->parent = parent;
  view->name = parent->name;
  // A null callback leaves whatever the view already had in that place.
  if (stateFn) view->stateFn = stateFn;
  if (readFn) view->readFn = readFn;
  view->viewFlags = kTraceViewDerived;
  view->role = parent->role;
  view->kind = parent->kind;
  view->recordFormat = parent->recordFormat;
  view->hardwareVariant = parent->hardwareVariant;
  view->firstCell = parent->firstCell;
  view->lastCell = parent->lastCell;
  view->refCell = parent->refCell;
  view->statFirstCell = parent->statFirstCell;
  view->statLastCell = parent->statLastCell;
  view->statFirstTime = parent->statFirstTime;
  view->statLastTime = parent->statLastTime;
  view->zeroTime = parent->zeroTime;
  view->refTime = parent->refTime;
  view->firstTime = parent->firstTime;
  view->lastTime = parent->lastTime;
  view->wantedCell = parent->wantedCell;
  view->seekCell = parent->seekCell;
  view->markMapCell = parent->markMapCell;
  view->markValidCell = parent->markValidCell;
  view->markUsersCell = parent->markUsersCell;
  view->depthCell = parent->depthCell;
  view->savedCountCell = parent->savedCountCell;
  view->fileCell = parent->fileCell;
  view->options = parent->options;
  view->timeFormatShort = parent->timeFormatShort;
  view->timeFormatLong = parent->timeFormatLong;
  view->flowEntrySize = 72;
  view->generation = parent->generation - 1;  // the first state call catches up
}

int ANA_ParentState(TraceObject* view, const void* argument) {
  TraceObject* parent = view->parent;
  const int rc = parent && parent->stateFn ? parent->stateFn(parent, argument) : -1;
  // Forgets the generation, so that the view takes its figures afresh once the parent answers
  // again.
  if (rc == -1) view->generation = -1;
  return rc;
}

int ANA_ViewStateFn(TraceObject* view, const void* argument) {
  const int rc = ANA_ParentState(view, argument);
  if (rc == -1) return -1;
  TraceObject* parent = view->parent;
  // The copied figures are renewed only when the parent's generation has moved on.
  if (parent->generation != view->generation) {
    // Both ends count: -5 to 10 gives 16 records, and the empty range 0 to -1 gives 0.
    view->recordCount = std::max(0, *view->lastCell - *view->firstCell + 1);
    view->generation = parent->generation;
    view->options = parent->options;
    view->hasTimestamps = parent->hasTimestamps;
  }
  // Has to come after the copy above, which overwrites the options with the parent's and can lose
  // this bit.
  view->options |= 0x4;
  return rc;
}

// View and parent share one range, so the record number passes unchanged. The parent's reader gets
// the parent and not the view, since it expects its own object.
int ANA_ViewForwardRead(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  TraceObject* parent = view->parent;
  if (!parent || !parent->readFn) return -1;
  return parent->readFn(parent, record, out, mask);
}

// Reports success and leaves the caller's record exactly as it was.
int ANA_ViewKeepRead(TraceObject*, std::int32_t, TraceRecord*, std::uint32_t) { return 0; }

// ---- Data and ranges ------------------------------------------------------------------

void ANA_ClearObject(TraceObject* o) {
  o->recordCount = 0;
  *o->firstCell = 0;
  *o->lastCell = -1;
  *o->refCell = TRACE_UNSET;
  *o->statFirstCell = TRACE_UNSET;
  *o->statLastCell = TRACE_UNSET;
  TraceObject* root = o->Root();
  // Id 0 stands for no snapshot yet and is the only value with which ANA_TakeStartSnapshot takes
  // one.
  root->snapshotId = 0;
  root->startAddress = AddressValue{0xffffffffu, 0};
  root->stopAddress = AddressValue{0xffffffffu, 0};
  root->errors = TraceErrorFigures{};
  ANA_NotifyRecordsChanged(o);
}

void ANA_FreeObjectBuffers(TraceObject* o) {
  // The handle is reached through the cell, which is set to null after closing so that a second
  // call does not close it again.
  if (o->fileCell && *o->fileCell) {
    FILE_Close(*o->fileCell);
    *o->fileCell = nullptr;
  }
  o->fileCache.reset();
  o->blockIndex.clear();
  o->flowIndex.clear();
  o->hasFlow = 0;
  // Raised before the object is cleared, because ANA_ClearObject calls the listeners and they
  // should already see the new generation.
  ++o->generation;
  ANA_ClearObject(o);
}

void ANA_AddRecordsChangedHook(TraceChangedHook hook) {
  // Registering the same hook twice has no effect, so it runs once per change.
  if (std::find(Gobj().changedHooks.begin(), Gobj().changedHooks.end(), hook) == Gobj().changedHooks.end())
    Gobj().changedHooks.push_back(hook);
}

void ANA_RecordsChanged(TraceObject* o) {
  // Call this after the new first and last have been written: the count below is computed from
  // them, and views compare this number to find out that their figures are old.
  ++o->generation;
  o->recordCount = std::max(0, *o->lastCell - *o->firstCell + 1);
  *o->refCell = TRACE_UNSET;
  *o->statFirstCell = TRACE_UNSET;
  *o->statLastCell = TRACE_UNSET;
  *o->markValidCell = 0;
  std::fill(o->markMapCell->begin(), o->markMapCell->end(), std::uint8_t{0});
  ANA_ResetTimeRefs(o);
  // The flow errors were found in the old records; the FIFO overflows that
  // the stream of this recording flagged stay until the object is emptied.
  TraceErrorFigures& e = o->Root()->errors;
  // Clears the whole word, including the kTraceHardErrors bits that TRACE_NoteFlowErrors keeps.
  e.errorCount = 0;
  e.states &= ~(kTraceErrorFlow | kTraceErrorDecoder);
  ANA_NotifyRecordsChanged(o);
}

// ---- Error figures -----------------------------------------------------------------------

const TraceErrorFigures& TRACE_ErrorFigures(const TraceObject* o) {
  // A static set of empty figures, so that a null object still yields a valid reference.
  static const TraceErrorFigures kNone;
  if (!o) return kNone;
  while (o->parent) o = o->parent;
  return o->errors;
}

// A count over the whole recording replaces the old one, while a count over a part can only raise
// it. With 7 noted, a partial 3 leaves 7 and a whole 3 gives 3.
void TRACE_NoteFlowErrors(TraceObject* o, std::uint32_t count, bool whole) {
  if (!o) return;
  TraceErrorFigures& e = o->Root()->errors;
  const std::uint32_t hard = e.errorCount & kTraceHardErrors;
  const std::uint32_t before = e.errorCount & ~kTraceHardErrors;
  // The hard-error bits share the word with the number; they are cut from the incoming count so
  // that a large one cannot set them, and the bits already noted are put back below.
  count &= ~kTraceHardErrors;
  const std::uint32_t now = whole ? count : std::max(before, count);
  e.errorCount = now | hard;
  // Tests the combined word: a hard error alone keeps the flow state set even when the number is
  // 0.
  if (e.errorCount != 0)
    e.states |= kTraceErrorFlow;
  else
    e.states &= ~kTraceErrorFlow;
}

void TRACE_AddFifoFulls(TraceObject* o, std::uint32_t count) {
  // A count of zero must not set the overflow state.
  if (!o || count == 0) return;
  TraceErrorFigures& e = o->Root()->errors;
  e.fifoFullCount += count;
  e.states |= kTraceErrorFifoFull;
}

void TRACE_ClearErrorFigures(TraceObject* o) {
  if (o) o->Root()->errors = TraceErrorFigures{};
}

bool TRACE_TimesCountClocks(const TraceObject* o) {
  if (!o) return false;
  while (o->parent) o = o->parent;
  // Both must hold, and both are taken from the root, so a view answers like the object it was
  // derived from.
  return o->timestampKind == kTraceStampClocks && o->clockCounting != 0;
}

void ANA_NotifyRecordsChanged(TraceObject* o) {
  TraceObject* root = o->Root();
  // Runs over a copy of the list, so a hook may register another one without upsetting the loop;
  // the new one is first called at the next change. Hooks receive the root even when a view
  // changed.
  for (TraceChangedHook hook : std::vector<TraceChangedHook>(Gobj().changedHooks)) hook(root);
}

void ANA_DefaultRange(TraceObject* o, std::int32_t* first, std::int32_t* last) {
  // Only ends that were not given are filled in. For an empty object this yields 0 to -1, which
  // callers must take as no records.
  if (*first == TRACE_UNSET) *first = *o->firstCell;
  if (*last == TRACE_UNSET) *last = *o->lastCell;
}

void ANA_GetRangeArg(TraceObject* o, std::uint32_t parseFlags, std::int32_t* first, std::int32_t* last) {
  *first = TRACE_UNSET;
  *last = TRACE_UNSET;
  CBF_SkipBlanks();
  // Remembered so that the cursor can return to the bookmark name if that name is unknown.
  const std::size_t start = CBF_ParseCursor();
  const std::uint32_t kind = static_cast<std::uint32_t>(CBF_GetAddressArgument(parseFlags | 0x40));
  const CbfArgResult& r = CBF_ArgResult();
  // Both ends stay unset here, which ANA_DefaultRange later turns into the full range.
  if (kind & (kParEmpty | kParTime | kParFloat)) return;  // nothing, a time or a frequency
  if (kind & kParRange) {
    *first = static_cast<std::int32_t>(r.from);
    *last = static_cast<std::int32_t>(r.to);
    return;
  }
  // The typed times count from TRACE_ZeroTime, which is added before the search: with a zero of
  // 100, a typed 5 looks for 105. The end is found like the start, as the first record at or after
  // its time.
  if (kind & kParTimeRange) {
    // The records at the start and end time.
    *first = ANA_RecordAtTime(o, static_cast<std::int64_t>(r.from) + TRACE_ZeroTime);
    *last = ANA_RecordAtTime(o, static_cast<std::int64_t>(r.to) + TRACE_ZeroTime);
    return;
  }
  if (kind & kParString) {
    // A bookmark name: the record of the bookmark's trace position.
    TracePosition position = 0;
    // The record number lies above the low 16 bits of the position: 0x30000 gives record 3.
    if (!BOOKMARK_PositionOfName(o, PAR_Result().S(), &position)) {
      CBF_SetParseCursor(start);
      CBF_Error("##emu_bmnotfound");
    }
    *first = static_cast<std::int32_t>(position >> 16);
    return;
  }
  *first = static_cast<std::int32_t>(r.value);
}

void ANA_GetSaveRangeArgs(TraceObject* o, std::int32_t* first, std::int32_t* last) {
  constexpr std::uint32_t kForms = 0x8000 | 0x80 | 0x0C | 0x400 | 0x800 | 0x10 | 0x1000 | 0x10000;
  ANA_GetRangeArg(o, kForms, first, last);
  // Accepts a range in one argument or two single values. For "10 20" the first call yields 10
  // with last unset, and the second call supplies 20. If nothing follows, last stays unset.
  if (*first != TRACE_UNSET && *last == TRACE_UNSET) {
    std::int32_t second = TRACE_UNSET, unused = TRACE_UNSET;
    ANA_GetRangeArg(o, kForms, &second, &unused);
    *last = second;
  }
}

std::int32_t ANA_RecordAtTime(TraceObject* o, std::int64_t time) {
  // Times grow with the record number: the first record at or after time.
  std::int32_t lo = *o->firstCell, hi = *o->lastCell;
  if (lo > hi) return TRACE_UNSET;
  // The answer when every record is earlier than the time: the last record, not one past it.
  std::int32_t found = hi;
  while (lo <= hi) {
    // Halving the distance avoids the overflow that lo + hi could give with large record numbers.
    const std::int32_t mid = lo + (hi - lo) / 2;
    std::int64_t t = kTraceTimeUnset;
    // One unreadable or timeless record on the search path ends the search with TRACE_UNSET, as
    // the direction can no longer be decided.
    if (TimeOf(o, mid, 0, t) != 0 || TRACE_TimeIsUnset(t)) return TRACE_UNSET;
    // A hit is noted and the search goes on to the left, so among equal times the first record
    // wins. With times 10, 20, 30, 40 in records 0 to 3, time 25 tests record 1, then 2, and gives
    // 2.
    if (t >= time) {
      found = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return found;
}

// Finds the last record at or before the time, where ANA_RecordAtTime finds the first at or after
// it. A time before the range gives first - 1, one after it last + 1, and an empty object last +
// 1. The return value is only the reader's error code, and out is not written on an error.
int ANA_FindRecordByTime(TraceObject* o, std::int64_t time, std::int32_t* out, std::uint32_t mask) {
  const std::int32_t first = *o->firstCell, last = *o->lastCell;
  if (last < first) {
    *out = last + 1;
    return 0;
  }
  // Halving search over the timestamps only.
  const std::uint32_t timeMask = (mask & ~0xFFu) | kTraceReadTime;
  // Held in 64 bits because the span between two 32-bit record numbers may not fit in 32.
  std::int64_t n = static_cast<std::int64_t>(last) - first + 1;
  std::int32_t lo = first;
  std::int64_t t = kTraceTimeUnset;
  while (n > 1) {
    const std::int64_t half = n / 2;
    const std::int32_t at = static_cast<std::int32_t>(lo + half);
    if (const int rc = TimeOf(o, at, timeMask, t); rc != 0) return rc;
    // Equality moves right, so the last of several equal times is found. With times 10, 20, 30, 40
    // in records 0 to 3, time 25 tests record 2, then 1, and ends at 1.
    if (time >= t) {
      lo = at;
      n -= half;
    } else {
      n = half;
    }
  }
  // Read again because t may belong to the record tested last and not to lo.
  if (const int rc = TimeOf(o, lo, timeMask, t); rc != 0) return rc;
  if (lo == first && t > time) {
    *out = first - 1;
  } else if (lo == last && t < time) {
    *out = last + 1;
  } else {
    *out = lo;
  }
  return 0;
}

void ANA_ClipRange(TraceObject* o, std::int32_t* first, std::int32_t* last) {
  const std::int32_t f = *o->firstCell, l = *o->lastCell;
  // A range wholly outside becomes empty instead of snapping to an edge record. For an object of 0
  // to 9, 20 to 30 turns into 10 to 9, and -5 to -2 into 0 to -1.
  if (*first > l) *first = l + 1;
  if (*first < f) *first = f;
  if (*last < f) *last = f - 1;
  if (*last > l) *last = l;
}

int ANA_CheckLoaded(TraceObject* o) {
  const int rc = o->stateFn ? o->stateFn(o, nullptr) : -1;
  // One is added so that state 0 also gives a non-zero result. No return follows WIN_Error, so
  // that path counts on the call not coming back.
  if (rc != -1) return rc + 1;
  WIN_Error(o->role == kTraceRoleFile ? "#ana_notload" : "#ana_isarmed");
}

// ---- Time references -------------------------------------------------------------------

void ANA_ResetTimeRefs(TraceObject* o) {
  *o->firstTime = kTraceTimeUnset;
  *o->lastTime = kTraceTimeUnset;
  *o->refTime = kTraceTimeUnset;
  *o->zeroTime = kTraceTimeUnset;
  *o->statFirstTime = kTraceTimeUnset;
  *o->statLastTime = kTraceTimeUnset;
}

int ANA_UpdateEdgeTimes(TraceObject* o, std::uint32_t mask) {
  if (!o->hasTimestamps) return 0;
  const std::int32_t f = *o->firstCell, l = *o->lastCell;
  auto fill = [&](std::int64_t* cell, std::int32_t record) -> int {
    // A statistics mark that is unset or outside the range is no error: its time becomes unset and
    // the result is 0.
    if (record == TRACE_UNSET || record < f || record > l) {
      *cell = kTraceTimeUnset;
      return 0;
    }
    return TimeOf(o, record, mask, *cell);
  };
  int rc = 0;
  // Only times still unset are read, so repeated calls are cheap. That makes ANA_ResetTimeRefs
  // necessary whenever the records change, or old times would stay.
  if (TRACE_TimeIsUnset(*o->firstTime) && f <= l && (rc = TimeOf(o, f, mask, *o->firstTime)) != 0) return rc;
  if (TRACE_TimeIsUnset(*o->statLastTime)) {
    if ((rc = fill(o->statFirstTime, *o->statFirstCell)) != 0) return rc;
    if (TRACE_TimeIsUnset(*o->statLastTime) && (rc = fill(o->statLastTime, *o->statLastCell)) != 0) return rc;
  }
  if (TRACE_TimeIsUnset(*o->lastTime) && l >= f && (rc = TimeOf(o, l, mask, *o->lastTime)) != 0) return rc;
  return 0;
}

int ANA_UpdateZeroTime(TraceObject* o, std::uint32_t mask) {
  if (!o->hasTimestamps || !TRACE_TimeIsUnset(*o->zeroTime)) return 0;
  // For these kinds, and for a port trace in its second mode, the zero time is left unset here.
  if (o->kind == TraceKind::Integrator || o->kind == TraceKind::Jaxtel) return 0;
  if (o->kind == TraceKind::Port && ANA_PortSecondMode()) return 0;
  const std::int32_t f = *o->firstCell, l = *o->lastCell;
  // Record 0 is not in the range, so an edge takes its place: -100 to -1 uses the time of record
  // -1, while 50 to 90 uses that of record 50. The edge times are filled first because they may
  // not have been read yet.
  if (f > 0 || l < 0) {
    if (const int rc = ANA_UpdateEdgeTimes(o, mask); rc != 0) return rc;
    *o->zeroTime = l == -1 ? *o->lastTime : *o->firstTime;
    return 0;
  }
  return TimeOf(o, 0, mask, *o->zeroTime);
}

std::int64_t ANA_UpdateRefTime(TraceObject* o, std::uint32_t mask) {
  if (!o->hasTimestamps) return *o->refTime;
  if (TRACE_TimeIsUnset(*o->refTime)) {
    const std::int32_t ref = *o->refCell;
    if (ref == TRACE_UNSET || ref < *o->firstCell || ref > *o->lastCell) {
      *o->refTime = kTraceTimeUnset;
    } else {
      std::int64_t t = kTraceTimeUnset;
      // After a failed read the time stays unset, so the next call tries again.
      if (TimeOf(o, ref, mask, t) == 0) *o->refTime = t;
    }
  }
  return *o->refTime;
}

int ANA_UpdateTimeRefs(TraceObject* o, std::uint32_t mask) {
  if (!o->hasTimestamps) return 0;
  if (const int rc = ANA_UpdateEdgeTimes(o, mask); rc != 0) return rc;
  // ANA_UpdateRefTime answers the time itself; here the REF record is read
  // directly so that a reader's error code can be handed back.
  const std::int32_t ref = *o->refCell;
  if (TRACE_TimeIsUnset(*o->refTime) && ref != TRACE_UNSET && ref >= *o->firstCell && ref <= *o->lastCell) {
    std::int64_t t = kTraceTimeUnset;
    if (const int rc = TimeOf(o, ref, mask, t); rc != 0) return rc;
    *o->refTime = t;
  } else {
    // Reached when the time is already known or REF is unset or out of range; no record is read in
    // either case, so no error code is lost.
    ANA_UpdateRefTime(o, mask);
  }
  // Comes last because it can fall back on the edge times filled above.
  return ANA_UpdateZeroTime(o, mask);
}

void ANA_SetReference(std::int64_t value) {
  const bool changed = value != TRACE_Reference;
  TRACE_Reference = value;
  // The new value is stored before the hook runs, so the hook can read it. Setting the same value
  // again calls nothing, which stops a hook that writes the value back from recursing.
  if (changed && Gobj().referenceHook) Gobj().referenceHook(value);
}

// There is a single place: a new hook replaces the old one, and null turns the notice off.
void ANA_SetReferenceHook(TraceReferenceHook hook) { Gobj().referenceHook = hook; }

// ---- Start snapshot ---------------------------------------------------------------------

void ANA_InvalidateStartSnapshot(TraceObject* o) { o->Root()->snapshotId = -1; }

void ANA_TakeStartSnapshot(TraceObject* o, int withContext) {
  TraceObject* root = o->Root();
  if (!TargetStoppedWithContext()) {
    root->snapshotId = -1;
    return;
  }
  // Either a snapshot exists, and the first one for a recording is kept, or the snapshot was
  // declared invalid.
  if (root->snapshotId != 0) return;
  // Counted up before use, so valid ids begin at 1 and stay apart from 0 (none yet) and -1
  // (invalid).
  root->snapshotId = ++Gobj().snapshotCounter;
  const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  // One set is kept per root; a later snapshot of the same root overwrites it, also under a
  // pointer handed out by ANA_StartSnapshotRegisters.
  StartRegisters& kept = Gobj().startRegisters[root];
  kept.snapshotId = root->snapshotId;
  std::copy(context, context + kRegContextWords, kept.words.begin());
  root->startAddress = AddressValue{context[kRegWordPc], context[kRegWordProgAccess]};
  root->stopAddress = AddressValue{0xffffffffu, 0};
  if (withContext) Gobj().currentSnapshot = root->snapshotId;
}

// Returns the run state while that is non-zero and stores nothing. At run state 0 it returns 1
// when the address was stored and 0 when the register context is invalid.
int ANA_SetStopAddress(TraceObject* o) {
  if (const int run = EMU_RunState(); run != 0) return run;
  const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  const bool valid = EMU_ContextValid(context);
  if (valid) o->Root()->stopAddress = AddressValue{context[kRegWordPc], context[kRegWordProgAccess]};
  return valid ? 1 : 0;
}

int ANA_HasStartSnapshot(TraceObject* o) { return o->Root()->snapshotId > 0 ? 1 : 0; }

const std::uint32_t* ANA_StartSnapshotRegisters(TraceObject* o) {
  const TraceObject* root = o->Root();
  if (root->snapshotId <= 0) return nullptr;
  const auto found = Gobj().startRegisters.find(root);
  // The ids are compared as well, so registers from an earlier snapshot of this root are not
  // passed off as the current ones.
  if (found == Gobj().startRegisters.end() || found->second.snapshotId != root->snapshotId) return nullptr;
  return found->second.words.data();
}

std::int32_t ANA_CurrentSnapshot() { return Gobj().currentSnapshot; }

// ---- Address class -------------------------------------------------------------------------

std::int32_t& ANA_AccessClass() { return Gobj().accessClass; }

// Builds the access word from the access class setting: a negative class sets the top bit, 0
// decides by the target's state, 0x3f100000 leaves the word alone and any other class replaces it.
std::uint32_t ANA_MakeAddress(std::uint32_t access) {
  if (access < 0x10000u) access |= 0x11000000u;
  const std::int32_t cls = Gobj().accessClass;
  if (cls < 0) return access | 0x80000000u;
  if (cls != 0) {
    if (static_cast<std::uint32_t>(cls) == 0x3f100000u) return access;
    // Only the bits of 0x60ffff survive from the old word: with class 0xe0000, access 0x12 first
    // becomes 0x11000012 and then 0xe0012.
    return static_cast<std::uint32_t>(cls) | (access & 0x60ffffu);
  }
  // Class 0 takes the word unchanged while a valid stopped context exists, then class 0xe0000 if
  // there are VM pages, and otherwise sets the top bit.
  if (TargetStoppedWithContext()) return access;
  if (VM_PageCount() > 0) return (access & 0x60ffffu) | 0xe0000u;
  return access | 0x80000000u;
}

void ANA_FixRecordAddressClass(AddressValue* a) {
  if (TargetStoppedWithContext()) return;
  // Already settled words are left alone, so a second call changes nothing. The mask ignores bit
  // 0x40000000, the 0x600000 bits and the low 16, so 0x6e0012 is also recognised as class 0xe0000.
  if ((a->access & 0x80000000u) != 0 || (a->access & 0xbf9f0000u) == 0xe0000u) return;
  const std::int32_t cls = Gobj().accessClass;
  const bool running = EMU_RunState() != 0;
  // With class 0 the VM is chosen only while the target runs and this very address is mapped,
  // which is stricter than ANA_MakeAddress, where any page is enough.
  if (cls == 0xe0000 || (cls == 0 && running && VM_PageCount() > 0 && VM_IsMapped(a))) {
    a->access = (a->access & 0x60ffffu) | 0xe0000u;
    return;
  }
  // Run state 0 with an invalid context: there is nothing to decide by, so the word stays as
  // recorded.
  if (cls == 0 && !running) return;
  a->access |= 0x80000000u;
}

// ---- Fixed-result hooks ------------------------------------------------------------------

int ANA_NoRecordCallback() { return -1; }
const TraceRecord* ANA_NoRecordAt(TraceObject*, std::int32_t) { return nullptr; }
int ANA_ZeroHook() { return 0; }
void ANA_NoOpHook1() {}
void ANA_NoOpHook2() {}
void ANA_NoOpHook3() {}
void ANA_SetIdleState() { ANA_Source().options = 0x80; }
// Hands the analyzer's present state, mode and depth to the simulator; the first argument is true
// in states 1 and 3 only. The options are replaced as a whole afterwards, not merged.
void ANA_SimulatorTraceHook() {
  ANA_SimulatorTraceSetup(ANA_Analyzer().state == 1 || ANA_Analyzer().state == 3, ANA_Analyzer().mode,
                          ANA_Analyzer().depth);
  ANA_Source().options = 0x80;
}
// Either pointer may be null when the caller wants only the other figure.
int ANA_NoFillLevel(std::int32_t* written, std::int64_t* total) {
  if (written) *written = 0;
  if (total) *total = 0;
  return 0;
}
int ANA_NoRead(TraceObject*, std::int32_t, TraceRecord*, std::uint32_t) { return 0; }

// ---- Display zero points -----------------------------------------------------------------

std::int64_t TRACE_DisplayZeroTime(const TraceObject* object) {
  // Only the FILE role uses the file zero point; LOAD objects and a null object count from the
  // live one.
  return object && object->role == kTraceRoleFile ? TRACE_FileZeroTime : TRACE_ZeroTime;
}

// Keeps the distance to the zero point: with a file zero of 1000 and a live zero of 400, file time
// 1250 becomes 650, which is 250 after zero in both.
std::int64_t TRACE_LiveTime(const TraceObject* object, std::int64_t time) {
  return object && object->role == kTraceRoleFile ? time - TRACE_FileZeroTime + TRACE_ZeroTime : time;
}

// The inverse of TRACE_LiveTime: with the same zero points, 650 goes back to 1250. A change to one
// of the two needs the matching change in the other.
std::int64_t TRACE_ObjectTime(const TraceObject* object, std::int64_t live) {
  return object && object->role == kTraceRoleFile ? live - TRACE_ZeroTime + TRACE_FileZeroTime : live;
}
