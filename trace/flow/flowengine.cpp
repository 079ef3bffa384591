/*
 * Turns trace records into executed instructions: records are read into an array, spread into
 * slots, and the slots are grouped with two cursors, one over code bytes and one over data cycles.
 * TRACE_ReconstructFlow does this in the engine's own buffer and reports through callbacks;
 * TRACE_ExpandBusRecords followed by TRACE_GroupInstructions does it in the caller's area and
 * leaves marker slots. Both ways share g_running, which refuses nested calls. A position holds the
 * record number from bit 16 up. Grouper::Run stores positions before it calls the client, and the
 * next chunk uses them to skip what was already reported.
 */
#include "trace/flow/flowengine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/message.h"
#include "cpu/discache.h"
#include "emu/emubreak.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtask.h"
#include "trace/items/columns.h"

// Position of the last instruction prepared for a report. The next chunk neutralises the slots
// before it but not the slot at it, so a client that wants to continue behind that instruction has
// to move the value itself.
TracePosition TRACE_FlowResumePos = 0;
// Where the data search stood before that instruction was matched, so a chunk that starts there
// again finds the same data cycles.
TracePosition TRACE_FlowMatchPos = 0;
// First position behind the requested range: a last record of 9 gives 10 << 16. Look-ahead records
// lie at or beyond it; they help to complete earlier instructions, but nothing that begins there
// is reported.
TracePosition TRACE_FlowEndPos = 0;
// Address behind the last accepted instruction. It survives from chunk to chunk, so a jump at a
// chunk border is seen as well.
std::uint32_t TRACE_FlowNextAddr = 0;
// Sum over the runs of TRACE_ReconstructFlow; the engine adds to it and does not reset it.
std::int32_t TRACE_FlowAnomalyScore = 0;
std::int32_t TRACE_FlowDiagnostics = 0;
bool TRACE_FlowVerbose = false;

// The table is built on first use, so hooks can be registered even from static initialisers of
// other source files.
FlowCtsHooks& TRACE_FlowCtsHooks() {
  static FlowCtsHooks hooks;
  return hooks;
}

namespace {

std::unique_ptr<FlowWorkBuffer> g_buffer;
bool g_running = false;
// Both callbacks stay set after a run. Annotate runs started by TRACE_GroupInstructions mask off
// the mode bits that would call them, so an old pointer is not used there.
FlowInstrFn g_instrFn = nullptr;
FlowRecordFn g_recordFn = nullptr;

// Context of the task-switch hook's record accessor.
struct HookContext {
  TraceObject* object = nullptr;
  std::int32_t record = 0;      // the record under examination
  std::int32_t lastRecord = 0;  // the last record of the buffer
  std::int32_t firstRecord = 0;  // the record in element 1
  const TraceRecord* base = nullptr;  // element 1 of the record array
} g_hook;

// The engine's own buffer as a work area.
FlowArea AreaOf(FlowWorkBuffer& b) {
  // The spans only borrow the storage of the vectors, so the buffer must not be resized or
  // replaced while the area is in use.
  FlowArea a;
  a.records = b.records;
  a.slots = b.slots;
  a.code = b.code;
  a.slotCapacity = b.slotCapacity;
  a.byteCapacity = b.byteCapacity;
  a.taskValue = b.taskValue;
  a.taskFlag = b.taskFlag;
  return a;
}

constexpr std::uint32_t kFlowFetchAny = 0x12;
// The size of an instruction of the processor.
constexpr std::uint32_t kInstructionBytes = 4;
// Flags taken off the slots of a fetch record after its first lane, so that they act once per
// record; kFlowPseudo is among them.
constexpr std::uint32_t kFlowFetchOnlyFirst = 0x20084;
// A mask of flags to keep, unlike the one above: it clears kFlowContextMarkers and kFlowPseudo
// (0x22020000) from the later lanes of a data record, which gives one context callback per record.
// kFlowTaskValue stays set on each lane.
constexpr std::uint32_t kFlowDataOnlyFirst = 0xddfdffff;

// A fetch of the word that a software breakpoint planted at its address,
// where target memory holds again the program bytes the breakpoint saved
// (planted words are in memory only while the program runs): the
// recording saw the breakpoint, the program has its own instruction there,
// which the fetch takes.
void TakeSavedCode(TraceRecord& r) {
  // Only a full word in the four low lanes, with its code present, can be compared with a planted
  // word.
  if ((r.laneMask & (kFlowLaneCodeMissing | 0xff)) != 0xf) return;
  std::uint8_t saved[4];
  if (!EMU_PlantedBreakpointCode(FLOW_CycleAddress(r).offset, static_cast<std::uint32_t>(ANA_RecordDataValue(r)),
                                 saved))
    return;
  // The look-up works on a copy, because the record has to stay as recorded when the cache does
  // not hold the saved bytes.
  TraceRecord program = r;
  if (TRACE_LookupCacheFetch(program) && std::memcmp(program.data, saved, 4) == 0) std::memcpy(r.data, saved, 4);
}

// Marks a flow stop at the end of a sentinel record.
void SetSentinel(TraceRecord& r) {
  TRACE_ClearRecord(r);
  r.flags = 0;
}

bool IsFlowObject(const TraceObject* object) { return (object->viewFlags & kTraceViewFlowMask) != 0; }

std::uint32_t EnabledLanes(std::uint32_t laneMask) {
  // A record without any enabled lane is treated as having lane 0, so it still makes a slot and
  // its flags and position reach the grouping.
  const std::uint32_t lanes = laneMask & 0xff;
  return lanes == 0 ? 1u : lanes;
}

int LaneCount(std::uint32_t laneMask) {
  // Bit count of the enabled lanes (a byte), without a library call.
  std::uint32_t v = EnabledLanes(laneMask);
  // Adds up bits in pairs, then in fours, then in the byte. For 0xff the steps give 0xaa, 0x44 and
  // 0x48, and the low four bits hold the count 8.
  v = v - ((v >> 1) & 0x55);
  v = (v & 0x33) + ((v >> 2) & 0x33);
  return static_cast<int>((v + (v >> 4)) & 0x0f);
}

const TraceRecord* RecordAccessor(std::int32_t n, TraceRecord* scratch) {
  // Records from the one under examination onwards come from the array, earlier ones from the
  // object. Callers must use the returned pointer, as scratch is not filled when the array serves
  // the request.
  if (g_hook.base && n >= g_hook.record && n <= g_hook.lastRecord)
    return &g_hook.base[static_cast<std::size_t>(n - g_hook.firstRecord)];
  TRACE_ClearRecord(*scratch);
  scratch->flags = 0;
  TraceObject* object = g_hook.object;
  if (!object || n < object->First() || n > object->Last() || !object->readFn) return scratch;
  if (object->readFn(object, n, scratch, 0x20ff) != 0) {
    // A failed read may have filled part of the record, so it is emptied again; the caller gets an
    // empty record and not an error.
    TRACE_ClearRecord(*scratch);
    scratch->flags = 0;
  }
  return scratch;
}

// Reads the look-ahead records after the range into the record array from
// element `at` (leaving room for a terminator); the number read, the read
// error in *error.
int ReadLookAhead(TraceObject* object, std::int32_t from, std::int32_t limit, std::span<TraceRecord> records,
                  std::size_t at, int* error) {
  const bool flow = IsFlowObject(object);
  int budget = kFlowLookAheadBytes;
  int flowRecords = 0;
  int read = 0;
  // The test on at + 1 keeps one element free: in an array of 518 the last record goes to element
  // 516 and the terminator fits in 517.
  for (std::int32_t n = from; n <= limit && at + 1 < records.size(); ++n, ++at) {
    TraceRecord& r = records[at];
    const int rc = object->readFn(object, n, &r, 0);
    if (rc != 0) {
      *error = rc;
      return read;
    }
    ++read;
    // Reading ends only below zero, so a flow break does not stop it at once: it goes on to the
    // next record that is charged, which may be the break record itself.
    if (r.flags & kFlowBreak) budget = 0;
    if (flow) {
      if (r.flags & kFlowRecord) {
        budget -= static_cast<int>(FLOW_ExecutedBytes(r));
        ++flowRecords;
      }
      // Flow objects need three flow records as well as a spent budget. With 4 executed bytes
      // each, the budget runs 6, 2, -2, -6 and reading stops after the third.
      if (flowRecords >= 3 && budget < 0) break;
    } else {
      // With four lanes per charged record the budget runs 6, 2, -2, so the second such record is
      // the last one read.
      if (r.flags & 0x2006) budget -= LaneCount(r.laneMask);
      if (budget < 0) break;
    }
  }
  return read;
}

// Bus records 1..count of the record array into slots; the number made.
// With `whole` a record whose lanes do not all fit is not begun: *cut is
// set and the slots end before it; otherwise the expansion stops inside it.
std::size_t ExpandBusRecords(TraceObject* object, std::int32_t firstRecord, std::size_t count, FlowArea& b, bool whole,
                             bool* cut) {
  // Has to come before the loop: slots copy the flags and bytes of a record, so a later change to
  // the record would not reach them.
  if ((object->options & 0x2) && count > 0) TRACE_FilterPrefetch(&b.records[1], static_cast<std::int32_t>(count));
  std::size_t made = 0;
  std::size_t bytes = 0;
  const std::size_t slotLimit = b.slotCapacity;
  // An area with 8 code bytes or fewer gets a limit of 0 and makes no slots.
  const std::size_t byteLimit = b.code.size() > 8 ? b.code.size() - 8 : 0;
  for (std::size_t i = 1; i <= count; ++i) {
    TraceRecord& r = b.records[i];
    std::uint32_t flags = r.flags;
    const bool fetch = (flags & kFlowFetchAny) != 0;
    const std::uint32_t lanes = EnabledLanes(r.laneMask);
    if (whole) {
      const std::size_t n = static_cast<std::size_t>(LaneCount(r.laneMask));
      // Data lanes are counted as code bytes too, although they use none, so this test may cut
      // early but not late.
      if (made + n > slotLimit || bytes + n > byteLimit) {
        *cut = true;
        // Lowering the count makes the end slot below carry the position of the first record that
        // was left out.
        count = i - 1;
        break;
      }
    }
    if (fetch && TRACE_LookupCachePresent()) {
      // The cache has to replace the bytes before the lane loop copies them into the code array.
      if (((object->viewFlags != 0) && !(r.control[0] & 1)) || (flags & kFlowCodeMissing))
        TRACE_LookupCacheFetch(r);
      else
        TakeSavedCode(r);
    }
    // Record 3 of an array that starts at record 100 is record 102, so its slots get 102 << 16,
    // then that plus 1, 2 and so on.
    TracePosition position = (static_cast<TracePosition>(firstRecord) + static_cast<TracePosition>(i) - 1) << 16;
    std::uint32_t k = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (!(lanes & (1u << lane))) continue;
      // Leaves only the lane loop. The later records then fail the same test at their first
      // enabled lane, so they add nothing.
      if (made >= slotLimit || bytes >= byteLimit) break;
      FlowSlot& s = b.slots[made++];
      s.flags = flags;
      s.start = k == 0 ? kSlotFirst : 0;
      s.size = 1;
      s.data = 0;
      s.core = 0;
      s.position = position++;
      s.time = r.timestamp;
      // The offset counts enabled lanes, not lane numbers: a record at 0x102 with lanes 2 and 3
      // gives the addresses 0x102 and 0x103.
      s.address = AddressValue{r.addressValue.offset + k, r.addressValue.access};
      // RecordCalls computes the record's index from this pointer, so the record array must stay
      // in place while the slots are in use.
      s.record = &r;
      s.instruction = nullptr;
      if (fetch) {
        // Code bytes are packed without gaps, even when data records lie between the fetches, so
        // the pointer of an instruction's first slot leads to all its bytes in a row.
        b.code[bytes] = r.data[lane];
        s.code = &b.code[bytes++];
        flags &= ~kFlowFetchOnlyFirst;
      } else {
        s.data = r.data[lane];
        s.code = &b.code[bytes];
        flags &= kFlowDataOnlyFirst;
      }
      ++k;
    }
  }
  b.slots[made] = FlowSlot{};
  // The end slot needs a position too, because Run stores it as TRACE_FlowMatchPos when the data
  // cursor has reached the end.
  b.slots[made].position = (static_cast<TracePosition>(firstRecord) + static_cast<TracePosition>(count)) << 16;
  return made;
}

// One grouping run over the slots of the buffer.
class Grouper {
 public:
  Grouper(TraceObject* object, FlowArea& area, std::size_t count, std::size_t match, std::uint32_t mode)
      : object_(object), b_(area), count_(count), match_(match), mode_(mode) {}

  int Run();
  // Slots in use after the run (annotate mode inserts marker slots).
  std::size_t Count() const { return count_; }

 private:
  FlowSlot& S(std::size_t i) { return b_.slots[i]; }
  // A slot with zero flags ends the walk wherever it stands, so a slot that is merely to be
  // skipped must keep a non-zero flag word.
  bool Ends(std::size_t i) const { return i >= count_ || b_.slots[i].flags == 0; }
  std::uint32_t Core(const FlowSlot& s) const { return (object_->options & 0x100000) ? s.core : 0; }
  bool RecordCalls(std::size_t upTo);
  bool Insert(std::size_t at, const FlowSlot& slot);
  void Annotate(std::size_t s, std::size_t firstData, std::size_t dataCount);
  // Data matching; false when the end of the slots was reached.
  bool MatchData(std::size_t s, std::size_t q, const DisAccess& pair, std::size_t* first, std::size_t* matched,
                 bool* adjusted);

  TraceObject* object_;
  FlowArea& b_;
  std::size_t count_;  // slots in use (without the end slot)
  // Slot at which the search for the next instruction's data begins; it can be far ahead of the
  // code cursor.
  std::size_t match_;
  std::uint32_t mode_;
  // First slot not yet examined for record callbacks, so repeated calls do not report a slot
  // twice.
  std::size_t recordCursor_ = 0;
  // Grows with each oddity and drops by one for each clean data match, so a good run can end below
  // zero.
  int score_ = 0;
  // Slot behind the data of the current instruction; it becomes match_ once the instruction is
  // done.
  std::size_t e_ = 0;
};

// Delivers the callbacks due up to and including slot upTo, so the client learns of a task change
// before it gets the instruction there. A missing callback counts as consent; false means that the
// client asked to stop.
bool Grouper::RecordCalls(std::size_t upTo) {
  const bool cts = (mode_ & kFlowModeCtsExec) != 0;
  for (std::size_t c = recordCursor_; c <= upTo && c < count_; ++c) {
    const FlowSlot& slot = b_.slots[c];
    // Slots at or behind the end position come from look-ahead records and are left to the chunk
    // that owns them.
    if (!(slot.flags & (kFlowContextMarkers | kFlowTaskValue)) || slot.position >= TRACE_FlowEndPos) continue;
    int go = 1;
    if (slot.flags & kFlowContextMarkers) {
      if (!cts && g_recordFn)
        go = g_recordFn(Core(slot), TASK_UnidentifiedMagic(), 0, slot.flags, slot.position, slot.time);
    } else if (slot.start != 0 && (slot.flags & kFlowTaskValue)) {
      const std::size_t index = static_cast<std::size_t>(slot.record - b_.records.data());
      const std::uint32_t value = b_.taskValue[index];
      const std::uint32_t flag = static_cast<std::uint32_t>(b_.taskFlag[index]);
      if (cts) {
        if (TRACE_FlowCtsHooks().task) go = TRACE_FlowCtsHooks().task(value, flag, slot.position, slot.time);
      } else if (g_recordFn) {
        go = g_recordFn(Core(slot), value, flag, slot.flags, slot.position, slot.time);
      }
    }
    if (go == 0) return false;
  }
  recordCursor_ = upTo + 1;
  return true;
}

bool Grouper::Insert(std::size_t at, const FlowSlot& slot) {
  // The capacity must be at least 8, as the subtraction is unsigned. The slot passed in must not
  // refer into the array, which is shifted before the copy is stored.
  if (count_ + 1 > b_.slotCapacity - 8) return false;
  // The end slot moves as well; slots that point at moved slots follow them.
  for (std::size_t i = 0; i <= count_; ++i)
    if (b_.slots[i].instruction && b_.slots[i].instruction >= &b_.slots[at]) ++b_.slots[i].instruction;
  // Moves the end slot along: inserting at 5 with 10 slots in use shifts elements 5 to 10 up to 6
  // to 11.
  std::move_backward(b_.slots.begin() + static_cast<long>(at), b_.slots.begin() + static_cast<long>(count_ + 1),
                     b_.slots.begin() + static_cast<long>(count_ + 2));
  b_.slots[at] = slot;
  ++count_;
  // Cursors at or behind the insertion point move too, so they still name the same slot. Callers
  // have to correct their own indices.
  if (match_ >= at) ++match_;
  if (e_ >= at) ++e_;
  return true;
}

// Looks for as many data slots as the access is wide, in the right direction and ending at a
// record border. True with *matched 0 means that the search was given up; false means that the
// slots ran out, so later records could still hold the data.
bool Grouper::MatchData(std::size_t s, std::size_t q, const DisAccess& pair, std::size_t* first,
                        std::size_t* matched, bool* adjusted) {
  const std::int32_t insnRecord = static_cast<std::int32_t>(S(s).position >> 16);
  std::size_t from = std::max(match_, q);
  for (;;) {
    std::size_t i = from;
    std::uint32_t need = pair.width;
    std::size_t got = 0;
    std::size_t firstMatched = count_;
    bool wrongDirection = false;
    bool mismatch = false;
    while (need > 0) {
      if (Ends(i)) return false;
      const FlowSlot& d = S(i);
      if (d.flags & kFlowBreak) {
        mismatch = true;
        break;
      }
      // A fetch from a later record ends the search. Fetch slots in the instruction's own record
      // are passed over, since one record can hold several instructions.
      if ((d.flags & kFlowFetchAny) && i >= q && static_cast<std::int32_t>(d.position >> 16) > insnRecord) {
        mismatch = true;
        break;
      }
      if (!(d.flags & kFlowData)) {
        ++i;
        continue;
      }
      const bool write = (d.flags & kFlowWrite) != 0;
      if (write != (pair.kind == kDisAccessWrite)) wrongDirection = true;
      if (got == 0) {
        firstMatched = i;
        // A narrow read may show up as a wider bus cycle. With option 0x10, a one-byte read
        // followed by another read slot is widened to 4 bytes, with option 0x8 alone to 2; writes
        // keep their width.
        const std::uint32_t opts = object_->options;
        if (!write && (opts & 0x18) && !Ends(i + 1) && (S(i + 1).flags & (kFlowData | kFlowWrite)) == kFlowData) {
          if (need == 1) {
            need = (opts & 0x10) ? 4 : 2;
            *adjusted = true;
          } else if (need == 2 && (opts & 0x10)) {
            need = 4;
            *adjusted = true;
          }
        }
      }
      ++got;
      --need;
      ++i;
    }
    if (mismatch) {
      ++score_;
      *matched = 0;
      return true;
    }
    // Leftover lanes rule a candidate out: a two-byte access against a four-lane record stops at a
    // slot whose start is 0, and the search moves on to the next record.
    if (!wrongDirection && (Ends(i) || S(i).start != 0)) {
      --score_;
      *first = firstMatched;
      *matched = got;
      return true;
    }
    ++score_;
    std::size_t next = firstMatched + 1;
    while (!Ends(next) && !(S(next).start & kSlotFirst)) ++next;
    if (Ends(next)) {
      ++score_;
      *matched = 0;
      return false;
    }
    // The retry starts at a record border, so lanes of the rejected record are not mixed with the
    // next one.
    from = next;
  }
}

// Ties the instruction to a slot at its data, or at the data cursor when it has none. Existing
// slots are reused where possible. Since s is an index, it must be raised after each insertion at
// or before it, and insn taken again.
void Grouper::Annotate(std::size_t s, std::size_t firstData, std::size_t dataCount) {
  std::size_t p = dataCount ? firstData : match_;
  e_ = dataCount ? firstData + dataCount : match_;
  FlowSlot* insn = &S(s);
  // The data here belongs to no matched access of this instruction, so a neutral slot is put in
  // front to carry the marker.
  if (dataCount == 0 && !Ends(p) && (S(p).flags & kFlowData)) {
    FlowSlot neutral = S(p);
    neutral.flags = kFlowNeutral;
    neutral.start = 0;
    neutral.instruction = nullptr;
    if (!Insert(p, neutral)) return;
    if (s >= p) ++s;
    insn = &S(s);
  }
  // A slot can point to only one instruction. When this one already marks another, the new marker
  // gets an inserted slot or moves on to the next one.
  if (!Ends(p) && (S(p).flags & kFlowMarker) && S(p).instruction != insn) {
    const bool dataBehind = !Ends(p + 1) && (S(p + 1).flags & kFlowData);
    if (p != e_ || dataBehind || (!Ends(e_) && (S(e_).flags & 0x1000000))) {
      FlowSlot moved = S(p);
      moved.flags = 0x28;
      moved.start = 0;
      if (!Insert(p, moved)) return;
      if (s >= p) ++s;
      insn = &S(s);
    } else {
      ++p;
    }
    ++e_;
  }
  if (Ends(p) || ((S(p).flags & kFlowBreak) && (insn->flags & kFlowBreakpointFetch))) {
    FlowSlot marker = Ends(p) ? S(count_) : S(p);
    marker.flags = 0x28;
    marker.start = 0;
    marker.instruction = insn;
    if (p > count_) p = count_;
    Insert(p, marker);
  } else if (S(p).flags & kFlowBreak) {
    // a flow break after a program instruction gets no marker
  } else {
    S(p).flags |= kFlowMarker;
    S(p).instruction = insn;
  }
}

// Walks the slots once, forming one instruction per round: find its first byte, decode it, collect
// the remaining bytes, match its data, then annotate or report it and choose where to go on.
int Grouper::Run() {
  const bool reports = (mode_ & kFlowModeReports) != 0;
  const bool recordCalls = (mode_ & kFlowModeRecordCalls) != 0;
  const bool cts = (mode_ & kFlowModeCtsExec) != 0;
  const bool flowTrace = IsFlowObject(object_);
  std::size_t i = 0;
  std::uint32_t a = 0;
  bool sync = true;
  for (;;) {
    // After a known change of flow the next candidate sets the expected address, so the jump does
    // not count as an anomaly.
    if (sync) {
      while (!Ends(i) && !(S(i).flags & kFlowCandidateMask)) ++i;
      if (Ends(i)) return score_;
      S(i).start |= kSlotResync;
      a = S(i).address.offset;
      sync = false;
    }
    if (Ends(i)) return score_;
    const std::uint32_t f = S(i).flags;
    if (!(f & kFlowCandidateMask)) {
      ++i;
      continue;
    }
    const std::size_t s = i;
    if (cts && (f & kFlowCtsReset) && TRACE_FlowCtsHooks().contextReset) TRACE_FlowCtsHooks().contextReset();
    std::uint32_t length = 0;
    std::uint32_t cls = 0;
    std::uint32_t target = 0;
    DisAccess pair{};
    std::uint32_t bytesLeft = 0;
    bool pseudo = false;
    bool unknown = false;
    if (f & kFlowPseudo) {
      pseudo = true;
      cls = (f & 0x8000000) ? 0x8044 : 0x8004;
    } else {
      // Comes before the fetch test, because a candidate may be there only for its record
      // callback.
      if (recordCalls && !RecordCalls(s)) return score_;
      if (!(f & kFlowFetchAny)) {
        ++i;
        continue;
      }
      // An unannounced jump costs 2, and the walk continues from the new address.
      if (S(s).address.offset != a) {
        score_ += 2;
        a = S(s).address.offset;
      }
      if (f & kFlowBreakpointFetch) {
        cls = 0x108;
        length = 1;
        a += S(s).size;
        bytesLeft = 1;
      } else if ((a & 3) == 0 && FLOW_CodeUnknown(S(s))) {
        // No code: an instruction of its own size that changes nothing;
        // its callback gets no code bytes.
        unknown = true;
        length = kInstructionBytes;
        a += S(s).size;
        bytesLeft = length > S(s).size ? length - S(s).size : 0;
      } else if ((a & 3) == 0) {
        const DecodedInstruction* d = DIS_CacheLookup(S(s).address, S(s).code, 0x12);
        length = d->length;
        cls = d->flags;
        target = d->target;
        pair = d->accesses[0];
        // Option 0x40 turns data matching off for writes, 0x20 for reads, and both together for
        // every access; a slot flag can do so for one instruction.
        const std::uint32_t opt = object_->options & 0x60;
        if (opt == 0x60 || (opt == 0x40 && pair.kind == kDisAccessWrite) ||
            (opt == 0x20 && pair.kind == kDisAccessRead) || (f & kFlowNoDataMatch))
          pair = DisAccess{};
        a += S(s).size;
        // A slot may hold one byte or a whole instruction: with length 4, a size of 1 leaves 3
        // bytes to collect and a size of 4 leaves none.
        bytesLeft = length > S(s).size ? length - S(s).size : 0;
      } else {
        // Decoding starts at word borders only. After a resync at 0x102 the slots at 0x102 and
        // 0x103 are passed over and 0x104 is decoded.
        ++i;
        continue;
      }
    }
    // The remaining code bytes of the instruction.
    std::size_t q = s + 1;
    bool abandoned = false;
    while (bytesLeft > 0) {
      // An instruction cut off by the end of the slots is not reported, and the resume position
      // still names the one before it.
      if (Ends(q)) return score_;
      const FlowSlot& c = S(q);
      if (!(c.flags & kFlowFetchAny)) {
        ++q;
        continue;
      }
      if ((c.start & kSlotFirst) && (c.flags & kFlowBreak)) {
        abandoned = true;
        break;
      }
      if (c.address.offset != a) {
        score_ += 10;
        abandoned = true;
        break;
      }
      a += c.size;
      bytesLeft -= std::min<std::uint32_t>(bytesLeft, c.size);
      ++q;
    }
    if (abandoned) {
      // The slot that broke the sequence is examined again, as it may begin an instruction itself.
      i = q;
      sync = true;
      continue;
    }
    // Data cycles of the instruction.
    const std::size_t matchBefore = match_;
    std::size_t firstData = 0;
    std::size_t dataCount = 0;
    bool endReached = false;
    bool adjusted = false;
    if (pair.kind != 0 && pair.width != 0) endReached = !MatchData(s, q, pair, &firstData, &dataCount, &adjusted);
    e_ = dataCount ? firstData + dataCount : match_;
    if (!reports) {
      // The marker of an instruction without data goes behind its bytes at
      // the earliest, as the data matching starts there: the markers of a
      // run of such instructions do not drift back behind the code they mark.
      if (dataCount == 0 && match_ < q) e_ = match_ = q;
      const std::size_t at = dataCount ? firstData : match_;
      const std::size_t before = count_;
      Annotate(s, firstData, dataCount);
      if (count_ > before) {
        // Insertions before q moved the rest of the instruction.
        const std::size_t shift = count_ - before;
        // q has to follow the shift, or the walk would go on inside the instruction just handled.
        if (at <= q) q += shift;
      }
      if (count_ + 1 > b_.slotCapacity - 8) return score_;
    } else {
      // The data may lie in records not read yet, so the instruction is left to the next chunk.
      // Near the end of the trace it is reported without data instead.
      if (endReached && (TRACE_FlowEndPos >> 16) < object_->Last()) return score_;
      if (S(s).position >= TRACE_FlowEndPos) return score_;
      // Stored before the callback, so a client that stops the run finds the position of the
      // instruction it stopped at.
      TRACE_FlowResumePos = S(s).position;
      TRACE_FlowMatchPos = S(std::min(matchBefore, count_)).position;
      const FlowSlot& insn = S(s);
      const FlowSlot* data = dataCount ? &S(firstData) : nullptr;
      // Context tracking replays the recorded bytes of an unknown code.
      const std::uint8_t* code = pseudo || (unknown && !cts) ? nullptr : insn.code;
      int go = 1;
      if (cts) {
        std::uint32_t branch = 0;
        // Only a flow trace tells whether a branch was taken: 4 stands for taken, 2 for not taken.
        // Bit 1 is added when a read was widened.
        if (flowTrace && (cls & 0xa)) branch = (insn.flags & kFlowNotTaken) ? 2 : 4;
        if (adjusted) branch |= 1;
        if (TRACE_FlowCtsHooks().instruction)
          go = TRACE_FlowCtsHooks().instruction(&insn.address, length, code, insn.position, insn.time, data,
                                                static_cast<std::int32_t>(dataCount), branch, cls, target);
      } else if (g_instrFn) {
        // After an instruction of length 4 at 0x100 the expected address is 0x104; any other
        // address sets 0x2000.
        const std::uint32_t discontinuity = insn.address.offset != TRACE_FlowNextAddr ? 0x2000 : 0;
        go = g_instrFn(Core(insn), &insn.address, length, code, insn.position, insn.time, data,
                       static_cast<std::int32_t>(dataCount), discontinuity, cls, target);
      }
      if (go == 0) return score_;
      TRACE_FlowNextAddr = insn.address.offset + length;
    }
    match_ = e_;
    i = q;
    if (cls == 0) continue;
    if (cls & kDisFlagUndefined) {
      // An undefined instruction weighs heavily, but not when fewer than two slots follow it.
      if (!Ends(q) && !Ends(q + 1)) score_ += 100;
      if (TRACE_FlowVerbose) {
        char text[48];
        const FlowSlot& u = S(s);
        int n = std::snprintf(text, sizeof text, "%x", u.address.offset);
        if (u.start != 0 && n > 0)
          std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %d",
                        static_cast<int>(u.position >> 16));
        WIN_Info(text);
      }
    }
    if (cls & kDisFlagBreak) {
      S(s).flags |= kFlowBreakpointFetch;
      // Looks through about 8 code bytes for a record start with control bit 8 and resumes there,
      // otherwise right behind the instruction. A flow break uses up the budget, so the next fetch
      // ends the search.
      int budget = 8;
      std::size_t j = q;
      std::size_t at = q;
      while (!Ends(j)) {
        const FlowSlot& c = S(j);
        if ((c.start & kSlotFirst) && c.record && (c.record->control[0] & 8)) {
          at = j;
          break;
        }
        if ((c.start & kSlotFirst) && (c.flags & kFlowBreak)) budget = 0;
        if (c.flags & kFlowFetchAny) budget -= c.size;
        if (budget < 0) break;
        ++j;
      }
      i = at;
      sync = true;
    } else if (cls & 0x200) {
      std::size_t j = q;
      while (!Ends(j) && !(S(j).flags & kFlowFetchAny)) ++j;
      i = j;
      // Execution may simply continue here, so a resync is made only when the next fetch is not at
      // the expected address.
      sync = Ends(j) || S(j).address.offset != a;
    } else if (cls & 0xf) {
      // A branch not taken in a flow trace keeps the expected address, so a gap behind it still
      // counts as an anomaly.
      sync = !flowTrace || !(S(s).flags & kFlowNotTaken);
    }
  }
}

}  // namespace

std::uint32_t TRACE_AllocFlowBuffer(TraceObject* object) {
  const bool large = (object->options & kFlowOptionLarge) != 0;
  // The buffer is kept between calls and rebuilt only when the size mode changes.
  if (!g_buffer || g_buffer->large != large) {
    auto b = std::make_unique<FlowWorkBuffer>();
    const std::size_t factor = large ? kFlowLargeFactor : 1;
    b->large = large;
    b->records.resize(kFlowRecordArray);
    b->taskValue.resize(kFlowRecordArray);
    b->taskFlag.resize(kFlowRecordArray);
    b->slotCapacity = kFlowSlotCount * factor;
    b->slots.resize(b->slotCapacity + 2);
    b->byteCapacity = kFlowByteCount * factor;
    // Bus expansion may fill all of this but 8 bytes, while flow expansion is given only the first
    // byteCapacity bytes.
    b->code.resize(3 * b->byteCapacity);
    g_buffer = std::move(b);
  }
  return kFlowChunkRecords;
}

void TRACE_FreeFlowBuffer() {
  // A callback may call this during a run, when the slots are still in use; the request is then
  // ignored.
  if (!g_running) g_buffer.reset();
}

FlowWorkBuffer* TRACE_FlowBuffer() { return g_buffer.get(); }

namespace {

int Reconstruct(TraceObject* object, std::int32_t first, std::int32_t last, void* taskContext, std::uint32_t mode,
                std::uint32_t mask) {
  if (!object->readFn) return 0;
  FlowWorkBuffer& b = *g_buffer;
  FlowArea area = AreaOf(b);
  SetSentinel(b.records[0]);
  // The record array holds at most this many records of the range beside
  // the look-ahead and the two sentinels; a longer range is cut and
  // continued like a full buffer.
  const std::int32_t maxRange =
      static_cast<std::int32_t>(b.records.size()) - 2 - kFlowLookAheadRecords;
  int result = 0;
  // The limit is 518 - 2 - 246 = 270, so a request for records 0 to 299 handles 0 to 269 and
  // returns kFlowBufferFull. The 64-bit difference cannot overflow.
  if (last >= first && static_cast<std::int64_t>(last) - first + 1 > maxRange) {
    last = first + maxRange - 1;
    result = kFlowBufferFull;
  }
  std::size_t count = 0;
  for (std::int32_t n = first; n <= last; ++n) {
    TraceRecord& r = b.records[++count];
    const int rc = object->readFn(object, n, &r, mask);
    if (rc != 0) return rc;
  }
  // An empty range puts the end position at its first record, so nothing is reported.
  const std::int32_t end = std::max(last, first - 1);
  TRACE_FlowEndPos = static_cast<TracePosition>(end + 1) << 16;
  if (mode != kFlowModeCtsReplay) {
    const std::int32_t limit =
        static_cast<std::int32_t>(std::min<std::int64_t>(object->Last(), static_cast<std::int64_t>(end) + kFlowLookAheadRecords));
    int error = 0;
    count += static_cast<std::size_t>(ReadLookAhead(object, end + 1, limit, b.records, count + 1, &error));
    if (error != 0) return error;
  }
  SetSentinel(b.records[count + 1]);
  const std::int32_t lastRead = first + static_cast<std::int32_t>(count) - 1;
  // Task values.
  for (std::size_t i = 1; i <= count; ++i) {
    TraceRecord& r = b.records[i];
    // The arrays are reused from chunk to chunk, so old values have to be cleared.
    b.taskValue[i] = 0;
    b.taskFlag[i] = 0;
    const bool task = (r.flags & kFlowTaskValue) != 0;
    if ((mode & kFlowModeTaskSwitch) && (r.flags & (kFlowData | kFlowTaskValue))) {
      if (task && !(r.flags & kFlowData)) {
        ANA_RecordValueAndFlag(r, &b.taskValue[i], &b.taskFlag[i]);
      } else {
        g_hook = HookContext{object, first + static_cast<std::int32_t>(i) - 1, lastRead, first, &b.records[1]};
        std::uint32_t magic = 0;
        if (TASK_DetectSwitchHook(g_hook.record, &RecordAccessor, taskContext, &magic)) {
          // Set before the slots are made, because they copy the flags and RecordCalls looks for
          // this one.
          r.flags |= kFlowTaskValue;
          b.taskValue[i] = magic;
          b.taskFlag[i] = 0;
        }
      }
    } else if (!(mode & kFlowModeTaskSwitch) && task) {
      ANA_RecordValueAndFlag(r, &b.taskValue[i], &b.taskFlag[i]);
    }
  }
  // Slots.
  std::size_t made = 0;
  if (IsFlowObject(object)) {
    std::int32_t n = 0;
    const int rc = ANA_ExpandFlowRecords(object, first, lastRead, std::span<FlowSlot>(b.slots.data(), b.slotCapacity),
                                         &b.records[1], std::span<std::uint8_t>(b.code.data(), b.byteCapacity), mask, &n);
    // A full buffer is no failure: the slots already made are grouped and the code is passed on to
    // the caller.
    if (rc != 0 && rc != kFlowBufferFull) return rc;
    if (rc != 0) result = rc;
    made = static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(b.slotCapacity)));
    b.slots[made].flags = 0;
  } else {
    bool cut = false;
    made = ExpandBusRecords(object, first, count, area, false, &cut);
  }
  // Resume: slots reported by the previous chunk become neutral.
  std::size_t i = 0;
  // Relies on ascending positions and stops at the first slot flagged kFlowKeepReported, so that
  // slot and those behind it remain active.
  for (; i < made && b.slots[i].position < TRACE_FlowResumePos && !(b.slots[i].flags & kFlowKeepReported); ++i)
    b.slots[i].flags = kFlowNeutral;
  std::size_t match = 0;
  while (match < made && b.slots[match].position < TRACE_FlowMatchPos) ++match;
  if (mode & kFlowModeCtsReplay) {
    for (std::size_t s = 0; s < made;) {
      if (!(b.slots[s].flags & kFlowData)) {
        ++s;
        continue;
      }
      std::size_t e = s + 1;
      while (e < made && !(b.slots[e].start & kSlotFirst)) ++e;
      // Stored before the hook runs; each group reaches from a data slot to the next record start.
      TRACE_FlowResumePos = TRACE_FlowMatchPos = b.slots[s].position;
      if (TRACE_FlowCtsHooks().replay &&
          TRACE_FlowCtsHooks().replay(&b.slots[s], static_cast<std::int32_t>(e - s), b.slots[s].position,
                                      b.slots[s].time) == 0)
        return 0;
      s = e;
    }
    return 0;
  }
  Grouper grouper(object, area, made, match, mode);
  TRACE_FlowAnomalyScore += grouper.Run();
  return result;
}

}  // namespace

int TRACE_ReconstructFlow(TraceObject* object, std::int32_t first, std::int32_t last, void* taskContext,
                          std::uint32_t mode, std::uint32_t mask, FlowInstrFn instrFn, FlowRecordFn recordFn) {
  // Checked before the buffer and the callbacks are touched, so a refused call leaves the running
  // one as it was.
  if (g_running) return kFlowRefusedReentry;
  TRACE_AllocFlowBuffer(object);
  g_running = true;
  // A callback that raises an error leaves the engine free.
  struct Running {
    ~Running() { g_running = false; }
  } running;
  g_instrFn = instrFn;
  g_recordFn = recordFn;
  return Reconstruct(object, first, last, taskContext, mode, mask);
}

// ---- Annotate mode over the caller's buffers -------------------------------------------------

int TRACE_ReadLookAhead(TraceObject* object, std::int32_t from, std::int32_t limit, std::span<TraceRecord> records,
                        std::size_t at, int* error) {
  *error = 0;
  if (!object->readFn) return 0;
  return ReadLookAhead(object, from, limit, records, at, error);
}

int TRACE_ExpandBusRecords(TraceObject* object, std::int32_t first, std::size_t count, FlowArea& area,
                           std::uint32_t mask, std::size_t* made) {
  *made = 0;
  if (g_running) return kFlowRefusedReentry;
  // Room is needed for the sentinel and the terminator around the records and for two slots beyond
  // the capacity.
  if (area.slots.size() < area.slotCapacity + 2 || area.records.size() < count + 2) return kFlowBufferFull;
  if (IsFlowObject(object)) {
    if (count == 0) {
      area.slots[0] = FlowSlot{};
      return 0;
    }
    std::int32_t n = 0;
    const std::int32_t last = first + static_cast<std::int32_t>(count) - 1;
    const int rc = ANA_ExpandFlowRecords(object, first, last, area.slots.first(area.slotCapacity), &area.records[1],
                                         area.code.first(std::min(area.byteCapacity, area.code.size())), mask, &n);
    *made = static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(area.slotCapacity)));
    area.slots[*made].flags = 0;
    return rc;
  }
  bool cut = false;
  g_running = true;
  *made = ExpandBusRecords(object, first, count, area, true, &cut);
  g_running = false;
  return cut ? kFlowBufferFull : 0;
}

int TRACE_GroupInstructions(TraceObject* object, FlowArea& area, std::size_t* count, std::uint32_t mode, int* score) {
  *score = 0;
  if (g_running) return kFlowRefusedReentry;
  // Insert subtracts 8 from the capacity, so a smaller area is turned away with score 0 and its
  // count unchanged.
  if (area.slotCapacity < 8 || area.slots.size() < area.slotCapacity + 2 || *count > area.slotCapacity) return 0;
  g_running = true;
  // The data search starts at slot 0, and clearing the report bits forces annotate mode.
  Grouper grouper(object, area, *count, 0, mode & ~(kFlowModeReports | kFlowModeRecordCalls));
  *score = grouper.Run();
  *count = grouper.Count();
  g_running = false;
  return 0;
}

void TRACE_SetFlowAccessorContext(TraceObject* object, const TraceRecord* records, std::int32_t firstRecord,
                                  std::int32_t lastRecord) {
  // The first record is the one under examination to begin with, so the whole array is served
  // until TRACE_SetFlowAccessorRecord moves it on.
  g_hook = HookContext{object, firstRecord, lastRecord, firstRecord, records};
}

void TRACE_SetFlowAccessorRecord(std::int32_t record) { g_hook.record = record; }

const TraceRecord* TRACE_FlowRecordAccessor(std::int32_t record, TraceRecord* scratch) {
  return RecordAccessor(record, scratch);
}
