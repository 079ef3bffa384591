// Sampling and evaluation of the analyser: the sampling bursts of each
// method, the attribution of samples to entries, the conversion of a gate's
// counters into times and ratios, and the ISTAT idle sampler.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/host/trap.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "cpu/mmu.h"
#include "drivers/term.h"
#include "emu/emucore.h"
#include "emu/emufeature.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emuvco.h"
#include "simul/simul.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/display/lastpos.h"
#include "trace/methods/anahw.h"
#include "trace/perf/perf.h"
#include "trace/perf/perfistat.h"
#include "views/dataset.h"
#include "window/winout.h"

namespace {


// Keys per block of the two-level search.
constexpr std::size_t kSearchBlock = 64;

// The signed difference survives the wrap of the millisecond clock: deadline 0xfffffff0 and now
// 0x10 differ by 32, so the deadline is due. Both times must lie less than 2^31 ms apart.
bool Due(std::uint32_t deadline, std::uint32_t now) { return static_cast<std::int32_t>(now - deadline) >= 0; }

// The clock factor of the run-time counter: the debug interfaces of this
// system report none.
std::uint64_t RunTimeClockFactor() { return 0; }

bool TargetRuns() { return EMU_System().runState != 0; }

// Loading, reading, stopping and the sampling burst test this same condition. If they disagreed,
// counters would be read that were never loaded, or samples taken twice.
bool SnooperCounts() {
  return PERF_Settings().method == PerfMethod::BusSnoop && (EMU_FeatureFlags() & kPerfFeatureBusSnooper) &&
         !PERF_IsValueMode(PERF_Settings().mode);
}

std::uint64_t KeyOf(const PerfEntry& e, bool bySpace) {
  // The space sits above the 32-bit start, so sorting groups the entries by space: space 2 with
  // start 0x1000 gives 0x200001000. PERF_FindEntry must build its key in the same way.
  const std::uint64_t space = bySpace ? (e.programmedStartAccess & kAccessSpaceMask) : 0;
  return (space << 32) | e.programmedStart;
}

// Sends one snooper message; its status.
int SendSnooper(EmuMessage* m, std::uint8_t sub, std::uint32_t length, std::uint32_t replyLimit) {
  m->SetCode(kPerfSnoopCommand);
  m->SetSub(sub);
  EMU_ExecuteMessage(m, EMU_LengthWord(length, replyLimit), 32);
  return m->Status();
}

void LoadSnooper() {
  PerfState& st = *PERF_GetState();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  // programmed includes position 0, which has no range, so there is one range less. The max covers
  // an empty table.
  ranges.reserve(static_cast<std::size_t>(std::max(st.programmed - 1, 0)));
  for (int p = 1; p < st.programmed; ++p) {
    const PerfEntry& e = st.entries[static_cast<std::size_t>(st.addressOrder[static_cast<std::size_t>(p)])];
    ranges.emplace_back(e.programmedStart, e.programmedEnd);
  }
  // The snooper sees the bus: with address translation on, its ranges are
  // the physical ones, and the address order (by which its counters come
  // back) follows their physical starts.  The lookup keeps its own keys.
  if (MMU_TranslationOn() && ranges.size() >= 2) {
    struct Physical {
      std::uint32_t start, end;
      std::int32_t index;
    };
    std::vector<Physical> physical;
    physical.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::int32_t index = st.addressOrder[i + 1];
      const PerfEntry& e = st.entries[static_cast<std::size_t>(index)];
      const AddressValue from{e.programmedStart, e.programmedStartAccess}, to{e.programmedEnd, e.programmedEndAccess};
      AddressValue pFrom{}, pTo{};
      MMU_TranslatePage(&from, &pFrom);
      MMU_TranslatePage(&to, &pTo);
      physical.push_back({pFrom.offset, pTo.offset, index});
    }
    // A stable sort keeps the virtual order for ranges with equal physical starts.
    std::stable_sort(physical.begin(), physical.end(),
                     [](const Physical& x, const Physical& y) { return x.start < y.start; });
    // Ranges and address order change together, so the snooper's counter number i + 1 still leads
    // to the right entry. PERF_CommitRanges has copied the search tables by then, and they stay in
    // virtual order.
    for (std::size_t i = 0; i < physical.size(); ++i) {
      ranges[i] = {physical[i].start, physical[i].end};
      st.addressOrder[i + 1] = physical[i].index;
    }
  }
  EmuMessage* m = EMU_NewMessage();
  SendSnooper(m, kPerfSnoopBeginLoad, 16, 24);
  std::size_t at = 0;
  // The body runs once even without ranges, so a block marked as last, with a count of 0, is sent
  // in that case too.
  do {
    const std::size_t n = std::min<std::size_t>(kPerfRangeBlock, ranges.size() - at);
    const bool last = at + n >= ranges.size();
    m = EMU_NewMessage();
    // The snooper numbers its ranges from 1, which matches the positions of addressOrder. Each
    // range takes 8 bytes of payload, start and then end, so three ranges add 24 bytes to the
    // length.
    m->SetWord(kEmuParam0, static_cast<std::uint32_t>(at + 1));
    m->SetWord(kEmuParam1, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      m->SetWord(kPerfRangePayload + 8 * i, ranges[at + i].first);
      m->SetWord(kPerfRangePayload + 8 * i + 4, ranges[at + i].second);
    }
    SendSnooper(m, last ? kPerfSnoopLastRanges : kPerfSnoopRanges,
                static_cast<std::uint32_t>(kPerfRangePayload + 8 * n), 24);
    at += n;
  } while (at < ranges.size());
  m = EMU_NewMessage();
  SendSnooper(m, kPerfSnoopEndLoad, 16, 24);
}

// Reads the snooper's counters into the counters of the address order.
void ReadSnooper() {
  PerfState& st = *PERF_GetState();
  const int total = st.programmed - 1;
  std::vector<std::uint32_t> block(kPerfCounterBlock);
  for (int first = 1; first <= total; first += kPerfCounterBlock) {
    const int n = std::min(kPerfCounterBlock, total - first + 1);
    // With 10 counters in one block first + n is 11, which is past the total and marks the last
    // read.
    const bool last = first + n > total;
    EmuMessage* m = EMU_NewMessage();
    m->SetWord(kEmuParam0, static_cast<std::uint32_t>(first));
    m->SetWord(kEmuParam1, static_cast<std::uint32_t>(n));
    // The limit leaves 8 bytes for each counter plus the header and 16 more, but no more than one
    // message holds.
    const std::uint32_t limit = static_cast<std::uint32_t>(
        std::min<std::size_t>(kEmuHeaderSize + 8 * static_cast<std::size_t>(n) + 16, kEmuMessageSize));
    // A failed block is skipped and its counters keep their values, which PERF_ConvertGate set to
    // 0 at the end of the previous gate.
    if (SendSnooper(m, last ? kPerfSnoopLastRead : kPerfSnoopRead, 24, limit) != 1) continue;
    // The reported length is cut to the payload of a slot, so that the decoder cannot read past
    // the message.
    const std::size_t length = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
    const std::size_t got = PERF_DecodeCounterReply(std::span<const std::uint8_t>(m->Payload(), length),
                                                    std::span<std::uint32_t>(block.data(), static_cast<std::size_t>(n)));
    for (std::size_t i = 0; i < got; ++i) {
      const int index = st.addressOrder[static_cast<std::size_t>(first) + i];
      // A counter is 32 bits wide in the hardware; the table keeps it signed.
      st.counters[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(std::min<std::uint32_t>(block[i], 0x7fffffffu));
    }
  }
}

void WaitUntil(std::uint32_t dueUs) {
  const bool poll = (EMU_FeatureFlags() & kPerfFeaturePollStatus) != 0;
  // The signed difference copes with the wrap of the microsecond clock, and a time already past
  // returns at once. The loop is a busy wait that polls the status where the feature flag asks for
  // it.
  while (static_cast<std::int32_t>(dueUs - OS_GetTimeUs()) > 0) {
    if (poll) EMU_PollStatus(0);
  }
}

// The simulator runs the core 100 to 300 µs (at random) before the sample,
// not a whole slice of the millisecond clock.
class SimulatorSlice {
 public:
  explicit SimulatorSlice(bool on) : on_(on && (EMU_ModeFlags() & kEmuModeSimulator)) {
    if (on_) SIMUL_SetSliceEnd(OS_GetMicros64() + 100 + DATA_NextPseudoRandom() % 201);
  }
  ~SimulatorSlice() {
    // Runs on an exception as well, so a TrapJump out of a sample leaves no slice end behind.
    if (on_) SIMUL_SetSliceEnd(0);
  }
  SimulatorSlice(const SimulatorSlice&) = delete;
  SimulatorSlice& operator=(const SimulatorSlice&) = delete;

 private:
  bool on_;
};

// The simulator runs its core only in the slices of its polls: a sampler
// that does not stop the target lets it run first, as a target runs
// between two samples.
void RunSimulatorSlice() {
  if (!(EMU_ModeFlags() & kEmuModeSimulator)) return;
  const SimulatorSlice slice(true);
  EMU_PollStatus(0);
}

// One sample by EMU_SamplePc: 1 a value, 0 the burst ends, other: slot 0.
// Option 0 stops the target for the sample (StopAndGo, no pacing); option 1
// snoops it while it runs, paced by the interval.
int SamplePc(int option, std::uint32_t interval, AddressValue* value) {
  const PerfSettings& s = PERF_Settings();
  // The extra slice is for snooping, where nothing else would move the core on. The slice object
  // below covers the sample call itself, with either option.
  if (option == 1) RunSimulatorSlice();
  const SimulatorSlice slice(true);
  try {
    if (PERF_IsValueMode(s.mode)) {
      std::uint32_t data = 0;
      // In a value mode the data at the value address is the sample, so the program counter is not
      // asked for. The data then goes through the same lookup as an address.
      const int r = EMU_SamplePc(nullptr, option, option == 0, &data, &s.valueAddress, static_cast<int>(s.valueSize),
                                 interval);
      *value = AddressValue{data, 1};
      return r;
    }
    return EMU_SamplePc(value, option, option == 0, nullptr, nullptr, 0, interval);
  } catch (const TrapJump&) {
    // A trap counts as result 0 and ends the burst instead of leaving the evaluation.
    return 0;
  }
}

// The value of a DCC read in target byte order.
bool ReadDcc(AddressValue* value) {
  const PerfSettings& s = PERF_Settings();
  std::uint8_t bytes[8] = {};
  // Sizes other than 2, 4 and 8 are read as a single byte.
  const std::uint32_t size = s.valueSize == 2 || s.valueSize == 4 || s.valueSize == 8 ? s.valueSize : 1;
  if (TERM_ReadDcc(bytes, size) <= 0) return false;
  const bool little = EMU_IsLittleEndian() != 0;
  std::uint32_t v = 0;
  switch (size) {
    case 2: v = little ? LoadU16LE(bytes) : LoadU16BE(bytes); break;
    case 4: v = little ? LoadU32LE(bytes) : LoadU32BE(bytes); break;
    // Of 8 bytes the lower 32 bits are kept: 0x1122334455667788 gives 0x55667788 in either byte
    // order, from bytes 0 to 3 when little endian and from bytes 4 to 7 when big endian.
    case 8: v = little ? LoadU32LE(bytes) : LoadU32BE(bytes + 4); break;
    default: v = bytes[0]; break;
  }
  *value = AddressValue{v, 1};
  return true;
}

// Takes samples for at most 100 ms; false when the burst ended because the
// target stopped or a sample call gave 0.
bool SampleBurst() {
  PerfSettings& s = PERF_Settings();
  PerfState& st = *PERF_GetState();
  // The hardware does the counting, so there is nothing to sample and PERF_Evaluate fetches the
  // counters when the gate ends.
  if (SnooperCounts()) return true;
  SYS_RequestUpdate();
  const std::uint32_t startMs = OS_GetTimeMs();
  const std::uint32_t deadline = startMs + kPerfBurstMs;
  const std::uint32_t burstStartUs = OS_GetTimeUs();
  std::uint32_t samples = 0;
  std::uint64_t pacedUs = 0;
  const bool paced = s.method == PerfMethod::BusSnoop || s.method == PerfMethod::Trace || s.method == PerfMethod::Dcc;
  // Due at once, so the first sample of a burst does not wait.
  std::uint32_t dueUs = OS_GetTimeUs();
  std::uint32_t levelDue = OS_GetTimeUs();
  bool quiet = true;
  while (!Due(deadline, OS_GetTimeMs())) {
    // The run state is tested before every sample, the user's break on every sixteenth pass, first
    // at samples == 15.
    if (!TargetRuns() || ((samples & 15) == 15 && WIN_CheckBreak())) {
      quiet = false;
      break;
    }
    const std::uint32_t sampleStart = OS_GetTimeUs();
    AddressValue value{};
    // 1 counts the value, 0 ends the burst, and any other result is a miss that goes to slot 0.
    int result = 1;
    switch (s.method) {
      case PerfMethod::StopAndGo:
        result = SamplePc(0, 0, &value);
        break;
      case PerfMethod::Snoop:
        if (s.mode == PerfMode::Level) {
          WaitUntil(levelDue);
          // The next attempt is due 872 to 1127 µs later, about 1 ms on average, with a random
          // part so that the sampling does not lock onto a periodic program.
          levelDue = OS_GetTimeUs() + 872 + (DATA_NextPseudoRandom() & 0xff);
          // The analyzer reports no levels in this system: nothing counts.
          result = 2;
          break;
        }
        // EMU_SamplePc's interval paces its samples (it is no time-out):
        // with the interval that the burst adapts to twice the time of one
        // sample, each burst would double it.  The snoop samples as fast as
        // the back end answers.
        result = SamplePc(1, 0, &value);
        break;
      case PerfMethod::BusSnoop:
        WaitUntil(dueUs);
        RunSimulatorSlice();
        // Having no program counter is a miss, not an end: the burst goes on.
        result = ANA_GetTracePC(&value) == 1 ? 1 : 2;
        break;
      case PerfMethod::Trace: {
        WaitUntil(dueUs);
        if (EMU_FeatureFlags() & kPerfFeaturePollStatus) EMU_PollStatus(0);
        OS_SleepMs(1);
        RunSimulatorSlice();
        bool found = false;
        // A trap during the search is handled like a search that found nothing. It raises fails
        // and is counted in slot 0, and the burst continues.
        try {
          if (PERF_IsValueMode(s.mode)) {
            std::uint64_t v = 0;
            found = TRACE_FindLastAccess(&s.valueAddress, &v) == 1;
            value = AddressValue{static_cast<std::uint32_t>(v), 1};
          } else {
            found = TRACE_FindLastFlow(&value, s.diag) == 1;
          }
        } catch (const TrapJump&) {
          found = false;
        }
        if (!found) ++s.fails;
        result = found ? 1 : 2;
        break;
      }
      case PerfMethod::Dcc:
        WaitUntil(dueUs);
        result = ReadDcc(&value) ? 1 : 3;
        break;
      case PerfMethod::Hardware:
        // Leaves on the first pass, so neither the interval nor a counter changes.
        return true;
    }
    if (result == 0) {
      quiet = false;
      break;
    }
    if (result == 1) {
      PERF_CountSample(value);
    } else if (!(s.mode == PerfMode::Level) && st.count > 0) {
      ++st.counters[0];
    }
    // Misses are included, since the mean time per sample must cover them too.
    ++samples;
    if (paced) {
      const std::uint32_t now = OS_GetTimeUs();
      pacedUs += now - sampleStart;
      dueUs = PERF_NextSampleDue(sampleStart, s.sampleInterval);
    }
  }
  // StopAndGo falls through both branches and leaves the interval alone. The snoop takes the
  // duration of the whole burst, because it does not time its samples singly.
  if (paced) {
    PERF_AdaptInterval(pacedUs, samples);
  } else if (s.method == PerfMethod::Snoop && s.mode != PerfMode::Level) {
    PERF_AdaptInterval(OS_GetTimeUs() - burstStartUs, samples);
  }
  if (!quiet) st.readoutError = 0;
  return quiet;
}

void AccountRunTime(bool always) {
  PerfSettings& s = PERF_Settings();
  const std::int64_t run = EMU_GetRunTime();
  const std::uint64_t ticks = OS_GetTimebaseTicks();
  std::int64_t delta = 0;
  // The difference is last minus current, so a value that falls from 1000 to 900 credits 100. If
  // either point is not set or the value has risen, nothing is credited.
  if (RunTimePointSet(run) && RunTimePointSet(s.lastRunTime)) delta = s.lastRunTime - run;
  if (delta < 0) delta = 0;
  s.runTime += delta;
  // Without always, host time is counted only while the run time moves, so that the two totals
  // cover the same periods. The reference points below move on in either case.
  if (always || delta != 0) s.hostTime += static_cast<std::int64_t>(ticks - s.lastHostTicks);
  s.lastRunTime = run;
  s.lastHostTicks = ticks;
}

}  // namespace

// The next paced sample time (µs): start + interval + jitter of at most a quarter interval.
std::uint32_t PERF_NextSampleDue(std::uint32_t start, std::int32_t interval) {
  // At least 1, because an interval below 4 would give a quarter of 0 and the remainder would
  // divide by it.
  const std::int32_t quarter = std::max(interval / 4, 1);
  const auto random = static_cast<std::int32_t>(DATA_NextPseudoRandom());
  return start + static_cast<std::uint32_t>(interval) + static_cast<std::uint32_t>(random % quarter);
}

// The interval after a paced burst: twice the mean time of one sample.
void PERF_AdaptInterval(std::uint64_t totalUs, std::uint32_t samples) {
  PerfSettings& s = PERF_Settings();
  // One sample is too little for a mean, and 0 would be a division by zero, so the default
  // interval is used.
  if (samples < 2) {
    s.sampleInterval = kPerfDefaultInterval;
    return;
  }
  // 50 samples in 100000 µs take 2000 µs each and give an interval of 4000 µs.
  const std::uint64_t v = 2 * totalUs / samples;
  s.sampleInterval = static_cast<std::int32_t>(std::clamp<std::uint64_t>(v, 10, 0x7fffffff));
}

// ---- Ranges and lookup ---------------------------------------------------------------------

void PERF_CommitRanges() {
  PerfState* st = PERF_GetState();
  if (!st) return;
  const PerfSettings& s = PERF_Settings();
  const bool bySpace = s.mmuSpaces != 0;
  // The whole capacity is reset, so every position holds a valid index even before sorting.
  for (int i = 0; i < st->capacity; ++i) st->addressOrder[static_cast<std::size_t>(i)] = i;
  int positions = st->count;
  if (st->count >= 2) {
    auto first = st->addressOrder.begin() + 1;
    auto last = st->addressOrder.begin() + st->count;
    // Sorting starts at position 1, which keeps slot 0 in front. Equal keys are ordered by index,
    // so the result does not depend on the sort algorithm.
    std::sort(first, last, [&](std::int32_t a, std::int32_t b) {
      const PerfEntry& ea = st->entries[static_cast<std::size_t>(a)];
      const PerfEntry& eb = st->entries[static_cast<std::size_t>(b)];
      const bool na = !ea.IsProgrammed(), nb = !eb.IsProgrammed();
      if (na != nb) return nb;  // the unprogrammed go to the end
      const std::uint64_t ka = KeyOf(ea, bySpace), kb = KeyOf(eb, bySpace);
      return ka != kb ? ka < kb : a < b;
    });
    while (positions > 1 && !st->entries[static_cast<std::size_t>(st->addressOrder[static_cast<std::size_t>(positions - 1)])].IsProgrammed())
      --positions;
  }
  // The count includes position 0: three ranges give 4, and a table with nothing but slot 0 gives
  // 1.
  st->programmed = std::max(positions, st->count > 0 ? 1 : 0);
  // The search keys: one per programmed position from 1, padded to a
  // power of two with the largest key so that the search needs no bounds.
  const std::size_t n = st->programmed > 1 ? static_cast<std::size_t>(st->programmed - 1) : 0;
  st->searchKeys.resize(n);
  st->searchEnds.resize(n);
  st->searchIndex.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t index = st->addressOrder[i + 1];
    const PerfEntry& e = st->entries[static_cast<std::size_t>(index)];
    st->searchKeys[i] = KeyOf(e, bySpace);
    st->searchEnds[i] = e.programmedEnd;
    st->searchIndex[i] = index;
  }
  // Five keys give a span of 8 with three padding keys. Zero is treated apart because bit_ceil(0)
  // is 1.
  st->searchSpan = n ? std::bit_ceil(static_cast<std::uint32_t>(n)) : 0;
  st->searchKeys.resize(st->searchSpan, ~0ull);
  // The first key of each block, taken from the padded keys: a span of 256 gives four, at 0, 64,
  // 128 and 192. Since the span is a power of two, so is their number, which the halving search
  // requires.
  st->searchTop.clear();
  if (st->searchSpan > kSearchBlock)
    for (std::size_t i = 0; i < st->searchSpan; i += kSearchBlock) st->searchTop.push_back(st->searchKeys[i]);
  // This comes last because loading may reorder addressOrder, from which the search tables above
  // are filled.
  if (SnooperCounts() && st->programmed >= 1) LoadSnooper();
}

int PERF_FindEntry(AddressValue value, bool bySpace) {
  const PerfState* st = PERF_GetState();
  // Below 2 there is slot 0 at most and the key array is empty, so the read of keys[base] further
  // down depends on this test.
  if (!st || st->programmed < 2) return -1;
  std::uint64_t key = value.offset;
  std::uint32_t space = 0;
  if (bySpace) {
    space = SYM_AddressSpaceKey(value) & kAccessSpaceMask;
    key |= static_cast<std::uint64_t>(space) << 32;
  }
  // The last key at or below the value: a branch-free halving search over
  // the padded keys (padding holds the largest key, so it is never chosen
  // unless the value equals it).
  const std::uint64_t* keys = st->searchKeys.data();
  std::size_t base = 0;
  if (st->searchSpan > kSearchBlock) {
    // The block first, then the key within it.
    const std::uint64_t* top = st->searchTop.data();
    // With four blocks the steps are 2 and 1; the block number times 64 is then the base for steps
    // of 32 down to 1 inside that block.
    for (std::size_t half = st->searchTop.size() / 2; half > 0; half /= 2)
      base = top[base + half] <= key ? base + half : base;
    base *= kSearchBlock;
    for (std::size_t half = kSearchBlock / 2; half > 0; half /= 2)
      base = keys[base + half] <= key ? base + half : base;
  } else {
    // For starts 0x100, 0x200, 0x300 and one padding key, value 0x250 first tests 0x300 and stays
    // at 0, then tests 0x200 and moves to 1.
    for (std::size_t half = st->searchSpan / 2; half > 0; half /= 2)
      base = keys[base + half] <= key ? base + half : base;
  }
  const std::size_t n = static_cast<std::size_t>(st->programmed - 1);
  // The search also ends at 0 when the value lies below the first key, and it can stop on padding
  // when the key is the largest possible one.
  if (keys[base] > key || base >= n) return -1;
  // The value may lie in the gap behind the range found; the end itself still belongs to the
  // range.
  if (value.offset > st->searchEnds[base]) return -1;
  // A value in space 2 without a lower key there lands on the last range of space 1, and its
  // offset may even fit that range. Comparing the spaces rejects it.
  if (bySpace && (keys[base] >> 32) != space) return -1;
  return st->searchIndex[base];
}

void PERF_StopSnooper() {
  // The condition depends on the current settings, so this must be called before the method or
  // mode is changed.
  if (!PERF_GetState() || !SnooperCounts()) return;
  SendSnooper(EMU_NewMessage(), kPerfSnoopOff, 16, 24);
}

std::size_t PERF_DecodeCounterReply(std::span<const std::uint8_t> payload, std::span<std::uint32_t> out) {
  // Bytes after the last full word are ignored.
  const std::size_t words = payload.size() / 4;
  std::size_t at = 0;
  std::size_t produced = 0;
  auto word = [&](std::size_t i) { return LoadU32LE(payload.data() + 4 * i); };
  while (at < words && produced < out.size()) {
    const std::uint32_t header = word(at++);
    std::uint64_t literals;
    std::uint64_t repeats = 0;
    // With bit 31 set, the low 15 bits hold the literal count and bits 16 to 30 the repeat count,
    // each less one. Header 0x80020001 followed by 5 and 7 means two literals and three repeats:
    // 5, 7, 7, 7, 7.
    if (header & 0x80000000u) {
      literals = (header & 0x7fffu) + 1;
      repeats = ((header >> 16) & 0x7fffu) + 1;
    } else {
      literals = static_cast<std::uint64_t>(header) + 1;
    }
    // A literal count that passes the payload ends the block.
    if (literals > words - at) break;
    for (std::uint64_t i = 0; i < literals && produced < out.size(); ++i) out[produced++] = word(at + i);
    at += static_cast<std::size_t>(literals);
    // There is at least one literal, so the word before at belongs to this block and is the value
    // to repeat.
    const std::uint32_t last = word(at - 1);
    for (std::uint64_t i = 0; i < repeats && produced < out.size(); ++i) out[produced++] = last;
  }
  return produced;
}

// ---- Attribution and the gate --------------------------------------------------------------

void PERF_CountSample(AddressValue value) {
  PerfState* st = PERF_GetState();
  if (!st) return;
  const PerfSettings& s = PERF_Settings();
  // Values have no address space, so value modes compare the number alone.
  const bool bySpace = s.mmuSpaces && !PERF_IsValueMode(s.mode);
  int index = PERF_FindEntry(value, bySpace);
  // A value seen for the first time gets its own entry, and the search is repeated because the
  // table has changed. In Task mode an unknown value goes to slot 0 instead.
  if (index < 0 && PERF_IsValueMode(s.mode) && s.mode != PerfMode::Task) {
    PERF_AddValueEntry(value.offset);
    index = PERF_FindEntry(value, false);
  }
  if (index < 0) {
    if (st->count == 0) return;
    index = 0;
  }
  ++st->counters[static_cast<std::size_t>(index)];
}

void PERF_ConvertGate(std::uint32_t elapsedMs, bool fixedPoint) {
  PerfState* st = PERF_GetState();
  if (!st) return;
  // The sum is 64-bit: the snooper's counters are 32 bits each.
  std::uint64_t sum = 0;
  for (int i = 0; i < st->count; ++i) sum += static_cast<std::uint32_t>(std::max(st->counters[static_cast<std::size_t>(i)], 0));
  // The elapsed time is shared out by counter: 100 ms with counters 30 and 10 gives 2500 µs per
  // sample, thus 75000 and 25000 µs.
  const std::uint64_t elapsedUs = static_cast<std::uint64_t>(elapsedMs) * 1000;
  // With 1000 µs and a sum of 4000 the integer quotient would be 0. In fixed point it is 0.25, so
  // a counter of 2000 still earns 500 µs. The shifted time needs the 128-bit type.
  if (fixedPoint) {
    // 32.32 fixed point, so that sums above the elapsed microseconds still credit time.
    const unsigned __int128 perSample = sum ? ((static_cast<unsigned __int128>(elapsedUs) << 32) / sum) : 0;
    for (int i = 0; i < st->count; ++i) {
      const auto u = static_cast<std::size_t>(i);
      PerfEntry& e = st->entries[u];
      const std::uint32_t c = static_cast<std::uint32_t>(std::max(st->counters[u], 0));
      e.gateSamples = static_cast<std::int32_t>(c);
      e.gateCredit = static_cast<std::int32_t>(static_cast<std::uint64_t>((perSample * c) >> 32));
      st->counters[u] = 0;
    }
    return;
  }
  // The fraction is dropped: 100000 µs over 3 samples credits 33333 each, and 1 µs goes to no
  // entry.
  const std::uint64_t perSample = sum ? elapsedUs / sum : 0;
  for (int i = 0; i < st->count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    PerfEntry& e = st->entries[u];
    const std::uint64_t c = static_cast<std::uint32_t>(std::max(st->counters[u], 0));
    e.gateSamples = static_cast<std::int32_t>(c);
    e.gateCredit = static_cast<std::int32_t>(std::min<std::uint64_t>(c * perSample, 0x7fffffff));
    // The gate's result now lives in the entry, and the next gate starts counting from 0.
    st->counters[u] = 0;
  }
}

void PERF_Accumulate() {
  PerfState* st = PERF_GetState();
  if (!st) return;
  PerfSettings& s = PERF_Settings();
  // PERF_Evaluate measures the next gate from this time.
  s.lastEvaluationMs = OS_GetTimeMs();
  st->gateMicros = 0;
  st->gateSamples = 0;
  std::int64_t gateMicros = 0;
  std::int64_t gateSamples = 0;
  const int n = st->count;
  PerfEntry* entries = st->entries.data();
  // The gate's total time must be complete before the next loop, which adds it to the watch time
  // of every measured entry. One credited microsecond becomes 12800 time units.
  for (int i = 0; i < n; ++i) {
    PerfEntry& e = entries[i];
    gateMicros += e.gateCredit;
    e.hits += e.gateSamples;
    e.entrys += e.gateEntries;
    e.accumulatedTime += static_cast<std::int64_t>(e.gateCredit) * 12800;
  }
  st->gateMicros = static_cast<std::int32_t>(std::clamp<std::int64_t>(gateMicros, 0, 0x7fffffff));
  const std::int64_t gateTime = gateMicros * 12800;
  for (int i = 0; i < n; ++i) {
    PerfEntry& e = entries[i];
    // A shown-only entry gains no watch time, and its samples stay out of the totals.
    if (e.state == kPerfShownOnly) continue;
    if (e.state == kPerfNew) {
      // The partial first gate of a new entry is discarded.
      e.state = kPerfMeasured;
      e.accumulatedTime = e.hits = e.entrys = e.watchTime = 0;
      e.gateCredit = e.gateSamples = e.gateEntries = 0;
      continue;
    }
    gateSamples += e.gateSamples;
    // Watch time grows only while the entry is measured, so the ratio of an entry added late
    // refers to its own period and not to the whole measurement.
    e.watchTime += gateTime;
  }
  st->gateSamples = static_cast<std::int32_t>(std::min<std::int64_t>(gateSamples, 0x7fffffff));
  st->totalTime += gateTime;
  st->totalSamples += gateSamples;
  // Sampled time is the entry's share of the samples applied to its watch time. Hardware, or a
  // total of 0, which could not be divided by, uses the accumulated time.
  const bool scaled = s.method != PerfMethod::Hardware && st->totalSamples != 0;
  const std::uint64_t total = static_cast<std::uint64_t>(st->totalSamples);
  for (int i = 0; i < n; ++i) {
    PerfEntry& e = entries[i];
    if (scaled) {
      if (e.hits == 0 || e.watchTime == 0) {
        e.time = 0;
      } else {
        const auto hits = static_cast<std::uint64_t>(e.hits);
        const auto watch = static_cast<std::uint64_t>(e.watchTime);
        // Finds the smallest shift, up to 15, at which hits times watch time fits 64 bits. Hits
        // 2^20 and watch 2^46 need m = 3 and give the product 2^63. With 2^21 total samples the
        // time becomes 2^45 + 7, where 7 fills the bits lost in the shift.
        int m = 0;
        while (m < 15 && (watch >> m) != 0 && hits > UINT64_MAX / (watch >> m)) ++m;
        const std::uint64_t product = hits * (watch >> m);
        e.time = static_cast<std::int64_t>(((product / total) << m) + ((1ull << m) - 1));
      }
    } else {
      e.time = e.accumulatedTime;
    }
    const std::int32_t samplesOrEntries = s.entry ? e.gateEntries : e.gateSamples;
    // With 0 or 1 the credit is its own average, which also avoids a division by zero.
    e.daverage = samplesOrEntries >= 2 ? e.gateCredit / samplesOrEntries : e.gateCredit;
    const std::int64_t count = s.entry ? e.entrys : e.hits;
    e.average = count > 1 ? e.time / count : e.time;
    // The unit is a thousandth of a percent: 25000 of 100000 µs gives 25000, or 25 %.
    e.dratio = st->gateMicros ? static_cast<std::int32_t>(static_cast<std::int64_t>(e.gateCredit) * 100000 / st->gateMicros) : 0;
    if (e.watchTime == 0) {
      e.ratio = 0;
    } else if (e.time < (1ll << 45)) {
      e.ratio = static_cast<std::int32_t>((e.time * 100000 + e.watchTime / 2) / e.watchTime);
    } else {
      const std::int64_t q = (e.watchTime + 50000) / 100000;
      e.ratio = static_cast<std::int32_t>((e.time + q / 2) / q);
    }
  }
}

int PERF_Evaluate() {
  PerfState* st = PERF_GetState();
  if (!st) return 0;
  PerfSettings& s = PERF_Settings();
  if (st->readoutError != 0) return -1;
  const std::uint32_t now = OS_GetTimeMs();
  std::uint32_t elapsed = 0;
  // 0 means that no gate has been started, which is why a deadline that happens to wrap to 0 is
  // moved to 1.
  if (st->nextDeadline == 0 || Due(st->nextDeadline, now)) {
    st->nextDeadline = now + s.gate;
    if (st->nextDeadline == 0) st->nextDeadline = 1;
    // The real time since the last evaluation is used, not the nominal gate, so a late call does
    // not lose time.
    elapsed = now - static_cast<std::uint32_t>(s.lastEvaluationMs);
  }
  // Looked up on each call, so the type follows a changed address or symbol table. A local or an
  // unknown address leaves no type and size 0.
  if (s.mode == PerfMode::VarState) {
    // The variable at the value address gives the type and the size.
    const SymbolRecord* v = SYM_FindDataSymbolAt(s.valueAddress);
    const TypeRecord* type = v && v->kind == kSymKindVariable && !(v->flags & kSymFlagLocal)
                                 ? static_cast<const GlobalRecord*>(v)->type
                                 : nullptr;
    s.valueType = type;
    s.valueSize = type ? type->size : 0;
  }
  // The gate is still open, so this call only collects samples. The result 0 tells the caller that
  // there are no new figures.
  if (elapsed == 0) {
    SampleBurst();
    return 0;
  }
  if (SnooperCounts()) {
    // The counters must be fetched before they are converted. Bus counts can exceed the elapsed
    // microseconds, hence the fixed-point form.
    ReadSnooper();
    PERF_ConvertGate(elapsed, true);
  } else {
    PERF_ConvertGate(elapsed, false);
  }
  if (s.method == PerfMethod::StopAndGo) AccountRunTime(false);
  PERF_Accumulate();
  return 1;
}

int PERF_Update() {
  if (!PERF_GetState() || PERF_Settings().method == PerfMethod::Hardware) return 0;
  return PERF_Evaluate();
}

int PERF_EvaluateForWindow() {
  const int result = PERF_Evaluate();
  const PerfState* st = PERF_GetState();
  // PERF_Evaluate refuses to work while a readout error stands; for these two the window also
  // shows where it happened.
  if (st && (st->readoutError == -1 || st->readoutError == -2)) {
    char text[80];
    std::snprintf(text, sizeof text, "Error on reading %s at address 0x%x", st->readoutError == -1 ? "LoRam" : "HiRam",
                  st->errorAddress);
    WIN_ShowNotice(text);
    return -1;
  }
  return result;
}

// ---- ISTAT ---------------------------------------------------------------------------------

int PERF_IstatSampler(int input) {
  (void)input;
  PerfSettings& s = PERF_Settings();
  if (s.mode != PerfMode::Istat) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + kPerfBurstMs;
  bool worked = false;
  while (TargetRuns() && !Due(deadline, OS_GetTimeMs())) {
    AddressValue pc{};
    int r = 0;
    const int option = s.method == PerfMethod::StopAndGo ? 0 : 1;
    if (option == 1) RunSimulatorSlice();
    const SimulatorSlice slice(true);
    try {
      r = EMU_SamplePc(&pc, option, option == 0, nullptr, nullptr, 0, 0);
    } catch (const TrapJump&) {
      r = 0;
    }
    if (r == 0) break;
    // Unlike SampleBurst, a miss is not counted anywhere; the loop simply tries again until the
    // burst time is over.
    if (r != 1) continue;
    PERF_CountIstatSample(pc);
    ++s.samples;
    worked = true;
  }
  // Host time is credited even if the run time stood still, so that idle periods count as well.
  AccountRunTime(true);
  SYS_RequestUpdate();
  return worked ? 1 : 0;
}

std::int64_t PERF_GetIstatRates(std::int32_t* flag, std::int64_t* timePerSample, std::int64_t* clocksPerSample,
                                std::int64_t* runTime) {
  const PerfSettings& s = PERF_Settings();
  if (flag) *flag = 0;
  std::int64_t perSample = 0, clocks = 0, run = 0;
  // Without samples all results stay 0, which also avoids the divisions.
  if (s.samples != 0) {
    run = s.runTime;
    const auto samples = static_cast<std::int64_t>(s.samples);
    perSample = run / samples;
    const std::uint64_t f = RunTimeClockFactor();
    // The clocks carry 16 fraction bits and are rounded by half the factor. A factor of 0 means
    // that no clock is known and gives 0.
    clocks = f ? static_cast<std::int64_t>(((static_cast<std::uint64_t>(run) << 16) + f / 2) / f / s.samples) : 0;
  }
  if (timePerSample) *timePerSample = perSample;
  if (clocksPerSample) *clocksPerSample = clocks;
  if (runTime) *runTime = run;
  return clocks;
}
