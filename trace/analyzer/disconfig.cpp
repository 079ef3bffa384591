// Bus-cycle decoding of state analyzers: the DisConfig set-up, its commands
// and the decoder of the records.
#include "trace/analyzer/disconfig.h"

#include <algorithm>
#include <bit>
#include <span>
#include <cstring>
#include <utility>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "cpu/mmu.h"
#include "emu/emubpmap.h"
#include "emu/emucore.h"
#include "emu/map.h"
#include "trace/analyzer/protoengine.h"
#include "trace/display/protofront.h"
#include "trace/items/columns.h"
#include "trace/core/tracemethod.h"
#include "trace/items/signallist.h"
#include "window/win.h"

namespace {

// Commands write this set-up and the decoder reads it. DISCONFIG_Prepare derives merge indexes,
// sample references and format flags from the definitions, and DISCONFIG_DecodeRecord works with
// the derived values. Code that changes the definitions has to run DISCONFIG_Prepare afterwards,
// because the derived values are positions in the lists of cycles and samples.
DisconfigSetup g_setup;
ProtoAnalysisState g_protocol{};

// Bounds a walk over neighbouring records, so that a condition that is not met ends after 4096
// steps instead of running through a long trace.
constexpr std::int32_t kWalkLimit = 4096;
constexpr std::int32_t kTransientLimit = 4095;
// A limited decode reaches 20000 records to either side and is reused while 10000 records to
// either side are covered. Decoded around record 50000 of a longer trace it holds 30000 to 70000,
// so records 40000 to 60000 need no new decode.
constexpr std::int32_t kProtocolWindow = 20000;
constexpr std::int32_t kProtocolReuse = 10000;
constexpr std::int32_t kPreReadStep = 256;
constexpr std::uint32_t kPreReadMask = 0x100;
constexpr std::uint32_t kBudgetMs = 100;
constexpr std::uint8_t kWalkStopper = 0x20;  // byte 103
constexpr std::size_t kWalkStopperByte = 103;
constexpr std::size_t kNameLength = 16;
constexpr std::size_t kNamePart = 7;
constexpr std::size_t kTextPart = 8;

// The deadline of the protocol mode's pre-read (0: none set).
std::uint32_t g_deadline = 0;
bool g_deadlineSet = false;
// What the stored protocol decode was made for.
const TraceObject* g_decodedObject = nullptr;
std::uint32_t g_decodedKey = 0;
std::int32_t g_decodedFirst = 0;
std::int32_t g_decodedLast = -1;

// ---- Samples ------------------------------------------------------------------------------------------

// The 64 sample bytes of a record, kept apart from the fields the decoder
// writes into it.
struct Samples {
  std::array<std::uint8_t, kDisconfigSampleBytes> bytes{};
  static Samples Of(const TraceRecord& record) {
    Samples s;
    std::memcpy(s.bytes.data(), reinterpret_cast<const std::uint8_t*>(&record) + kDisconfigSampleOffset,
                s.bytes.size());
    return s;
  }
  // Channel n is bit n % 8 of byte n / 8: channel 19 is bit 3 of byte 2. The byte index wraps at
  // the sample size, so a channel number that is too large still reads inside the array.
  int Bit(std::int32_t channel) const {
    const auto n = static_cast<std::uint32_t>(channel);
    return (bytes[(n / 8) % kDisconfigSampleBytes] >> (n % 8)) & 1;
  }
};

// Declared ahead for StepToCycle, which matches neighbouring records with it directly. Going
// through DISCONFIG_DecodeRecord instead would merge those neighbours too and recurse.
std::int32_t MatchCycleOn(TraceObject* object, TraceRecord* out, std::int32_t record, TraceReadFn reader,
                          const Samples& now);

// Every listed channel has to agree, so an empty condition holds. A falling edge is 0 now and 1 in
// the previous record, a rising edge the reverse; with a null previous record both fail, while
// plain levels do not look at it.
int TestOn(const DisconfigCondition& c, const Samples& now, const Samples* previous) {
  for (int i = 0; i < c.count && i < kDisconfigMaxChannels; ++i) {
    const int bit = now.Bit(c.channel[static_cast<std::size_t>(i)]);
    switch (c.level[static_cast<std::size_t>(i)]) {
      case kDisconfigLow:
        if (bit != 0) return 0;
        break;
      case kDisconfigHigh:
        if (bit != 1) return 0;
        break;
      case kDisconfigFalling:
        if (!previous || bit != 0 || previous->Bit(c.channel[static_cast<std::size_t>(i)]) != 1) return 0;
        break;
      case kDisconfigRising:
        if (!previous || bit != 1 || previous->Bit(c.channel[static_cast<std::size_t>(i)]) != 0) return 0;
        break;
      // Other levels, such as don't care, put no demand on the channel.
      default: break;
    }
  }
  return 1;
}

// The value of a channel list: channel k gives bit k.
std::uint64_t ValueOf(const DisconfigChannels& list, const Samples& samples, int limit) {
  // With channels 0 and 2 of the list set the value is 5. The limit keeps the shift below 64;
  // callers pass 32 or 64.
  std::uint64_t value = 0;
  for (int k = 0; k < list.count && k < limit; ++k)
    if (samples.Bit(list.channel[static_cast<std::size_t>(k)])) value |= std::uint64_t{1} << k;
  return value;
}

bool InRange(const TraceObject* object, std::int32_t record) {
  return object && object->firstCell && object->lastCell && record >= object->First() && record <= object->Last();
}

// Reads a record through the raw reader: 0, or the reader's error (a
// record outside the range: -1).
int ReadRaw(TraceObject* object, TraceReadFn reader, std::int32_t record, TraceRecord& out) {
  if (!reader || !InRange(object, record)) return -1;
  // Callers pass the same scratch record again and again, so it is cleared to keep fields the
  // reader does not fill from showing the record before.
  TRACE_ClearRecord(out);
  return reader(object, record, &out, kTraceReadAll);
}

// A record with this bit set ends the walks of DISCONFIG_FindSampleRecord, so that they do not run
// on past it.
bool Stops(const TraceRecord& record) {
  return (reinterpret_cast<const std::uint8_t*>(&record)[kWalkStopperByte] & kWalkStopper) != 0;
}

bool TargetLittleEndian() { return EMU_IsLittleEndian() != 0; }

// Writes a value of width bytes at a byte offset of the data lanes: in
// memory order for a little-endian target, the most significant byte first
// for a big-endian one.
void PutLanes(TraceRecord& out, std::uint64_t value, int width, int offset) {
  for (int b = 0; b < width; ++b) {
    const int lane = offset + b;
    // Bytes outside the eight lanes are dropped: a 4-byte value at offset 6 stores its first two
    // bytes in lanes 6 and 7.
    if (lane < 0 || lane >= 8) continue;
    // The value 0x1234 of width 2 at offset 0 gives 34 12 for a little-endian target and 12 34 for
    // a big-endian one.
    const int shift = TargetLittleEndian() ? 8 * b : 8 * (width - 1 - b);
    out.data[lane] = static_cast<std::uint8_t>(value >> shift);
  }
}

// Puts the record into the state "no cycle"; callers recognise it by control[2] being 0. Of the
// earlier flags just kCycleKeptFlag survives, while address and data bytes stay as they are and
// count for nothing as long as kCycleNotDecoded is set.
void ClearCycle(TraceRecord& out, std::uint32_t kept) {
  out.control[2] = 0;
  out.laneMask = 0;
  out.width = 0;
  out.flags = (kept & kCycleKeptFlag) | kCycleNotDecoded | kCycleNoAccess;
}

// ---- The sample table --------------------------------------------------------------------------------

// Enters a specification into the sample table; its reference.
std::int32_t EnterSample(const DisconfigSample& spec) {
  // The record itself needs no entry; -1 makes SampleRecordOf use the record at hand. Equal
  // specifications share one entry and its cached record, so an address list and a data list with
  // the same sample cost one search per record.
  if (spec.IsRecordItself()) return -1;
  auto& table = g_setup.samples;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].SameAs(spec)) return static_cast<std::int32_t>(i);
  // Twice as many entries as definitions fit.
  const std::size_t capacity = 2 * std::max<std::size_t>(g_setup.cycles.capacity(), 16);
  // The limit follows the reserved size of the definition list: with room for up to 16 definitions
  // it is 32 different specifications, and one more raises an error.
  if (table.size() >= capacity) CBF_Error("##cbf_serror");
  table.push_back(spec);
  table.back().cachedRecord = TRACE_UNSET;
  return static_cast<std::int32_t>(table.size() - 1);
}

// Tells whether testing the condition needs the record before. The answer is stored in hasEdge, so
// that plain levels do not pay for the extra read.
bool HasEdge(const DisconfigCondition& c) {
  for (int i = 0; i < c.count && i < kDisconfigMaxChannels; ++i)
    if (c.level[static_cast<std::size_t>(i)] == kDisconfigFalling ||
        c.level[static_cast<std::size_t>(i)] == kDisconfigRising)
      return true;
  return false;
}

// The sample record of a channel list (the record itself for -1).
const TraceRecord* SampleRecordOf(const DisconfigChannels& list, TraceObject* object, std::int32_t record,
                                  const TraceRecord& self, TraceReadFn reader) {
  // The result points to the caller's record or into the sample table, or is null if no sample
  // record was found. Use it before the next lookup, which may overwrite the table entry.
  if (list.sampleRef < 0) return &self;
  return DISCONFIG_FindSampleRecord(object, record, list.sampleRef, reader);
}

// ---- Protocol mode ------------------------------------------------------------------------------------

// Decodes the window around the record unless the stored decode covers it.
int ProtocolDecode(TraceObject* object, std::int32_t record, TraceReadFn reader, std::uint32_t readMask,
                   bool* decoded) {
  *decoded = false;
  if (!object || !object->firstCell || !object->lastCell) return kDisconfigDecodeFailed;
  const std::int32_t first = object->First();
  const std::int32_t last = object->Last();
  const std::uint32_t key = PROTO_DataKeyOf(*object);
  const std::int32_t needFirst = std::max(first, record - kProtocolReuse);
  const std::int32_t needLast = std::min(last, record + kProtocolReuse);
  // Object, data key and range all have to fit. The wanted range is clipped to the trace, so near
  // its ends a decode that reaches less far is enough.
  if (g_decodedObject == object && g_decodedKey == key && g_decodedFirst <= needFirst && g_decodedLast >= needLast)
    return 0;
  std::int32_t from = first;
  std::int32_t to = last;
  // Without this mask bit the window stays the whole trace and nothing is read ahead.
  if (readMask & kPreReadMask) {
    from = std::max(first, record - kProtocolWindow);
    to = std::min(last, record + kProtocolWindow);
    // The records of the window are read first, under a time budget.
    if (!g_deadlineSet) {
      g_deadline = OS_GetTimeMs() + kBudgetMs;
      g_deadlineSet = true;
    }
    TraceRecord scratch;
    for (std::int32_t r = from; r <= to; r += kPreReadStep) {
      const std::int32_t step = std::min(to, r + kPreReadStep - 1);
      for (std::int32_t n = r; n <= step; ++n)
        if (const int rc = ReadRaw(object, reader, n, scratch); rc != 0) return rc;
      // Time and user break are polled once per step of 256 records, which keeps the cost of
      // polling away from the single record.
      if (OS_TimeoutReached(g_deadline) || WIN_CheckBreak()) return kDisconfigTimeBudget;
    }
    g_deadlineSet = false;
  }
  g_protocol.dataKey = 0;
  // The range is widened to 64 bits before the subtraction, so that a first record far below zero
  // cannot overflow it.
  if (PROTO_AllocBuffers(g_protocol, object, key, std::int64_t{to} - from + 17, from, to) != 1)
    return kDisconfigDecodeFailed;
  g_decodedObject = object;
  g_decodedKey = key;
  g_decodedFirst = from;
  g_decodedLast = to;
  *decoded = true;
  return 0;
}

// The format flags of the decoded events (the back-ends take them into the
// format-flag word of their trace objects).
void ProtocolFormatFlags() {
  std::uint32_t word8 = 0;
  std::uint8_t lanes = 0;
  std::uint8_t byte14 = 0;
  PROTO_OrEventFields(g_protocol, g_protocol.displayedLevel, &word8, &lanes, &byte14);
  std::uint32_t flags = 0;
  if (word8 & kCycleReadOrFetchFlag) flags |= 0x02;
  if (word8 & 0x100) flags |= lanes == 0xFF ? 0x18 : (lanes == 0x0F || lanes == 0xF0) ? 0x10 : 0x08;
  // Replaces the read-or-fetch bit and the width code and leaves the other flags alone. The width
  // codes are those of DISCONFIG_Prepare: 0x08 for 16, 0x10 for 32 and 0x18 for 64 bits, so lanes
  // 0x0F or 0xF0 give 0x10 and lanes 0xFF give 0x18.
  g_setup.formatFlags = (g_setup.formatFlags & ~0x1Au) | flags;
  // The position belongs to the events of the earlier decode, so the search for a record's event
  // has to start afresh.
  g_setup.cursor = -1;
}

void FillFromEvent(TraceRecord& out, const void* event, std::uint32_t kept) {
  DisconfigBusEvent e;
  std::memcpy(&e, event, sizeof e);
  // An event without flags is no bus cycle and gets the same flags that ClearCycle sets.
  std::uint32_t flags = e.flags == 0 ? kCycleNotDecoded | kCycleNoAccess : e.flags;
  flags &= ~0x100u;
  out.flags = flags | (kept & kCycleKeptFlag);
  out.laneMask = e.lanes;
  // Each lane bit stands for one byte: lanes 0x3C give a width of 4.
  out.width = static_cast<std::uint8_t>(std::popcount(e.lanes));
  out.address = e.address;
  out.pad20 = e.access;
  out.addressValue.offset = e.address;
  out.control[2] = 0;
  const bool little = TargetLittleEndian();
  // For a big-endian target the two words change places as well as their bytes: data[1] =
  // 0x11223344 fills lanes 0 to 3 with 11 22 33 44, and data[0] follows in lanes 4 to 7.
  const std::uint32_t first = little ? e.data[0] : e.data[1];
  const std::uint32_t second = little ? e.data[1] : e.data[0];
  if (little) {
    std::memcpy(out.data, &first, 4);
    std::memcpy(out.data + 4, &second, 4);
  } else {
    PutLanes(out, first, 4, 0);
    PutLanes(out, second, 4, 4);
  }
  out.addressValue.access = (flags & kCycleProgram) ? kClassProgram : kClassData;
  // A cycle that can be a read or a fetch is settled by the memory map: an address with the
  // opfetch attribute turns it into a program cycle. The lookup takes addressValue, so address and
  // class have to be set before.
  if (flags & kCycleReadOrFetchFlag) {
    std::uint32_t count = 0;
    if (MAP_GetAttributes(&out.addressValue, &count, nullptr) & kMapOpfetch) {
      out.addressValue.access = kClassProgram;
      out.flags = (out.flags & ~kCycleAccess) | kCycleProgram;
    }
  }
}

// ---- Merging ------------------------------------------------------------------------------------------

// The nearest record before (step -1) or after (+1) that a definition
// decodes; its decode in scratch.  False when none lies within the walk.
bool StepToCycle(TraceObject* object, TraceReadFn reader, std::int32_t& at, int step, TraceRecord& scratch) {
  for (std::int32_t n = 1; n <= kWalkLimit; ++n) {
    const std::int32_t r = at + step * n;
    if (ReadRaw(object, reader, r, scratch) != 0) return false;
    // The samples are copied before ClearCycle, because the cycle fields it writes overlap the
    // upper sample bytes.
    const Samples samples = Samples::Of(scratch);
    ClearCycle(scratch, scratch.flags);
    MatchCycleOn(object, &scratch, r, reader, samples);
    if (scratch.control[2] != 0) {
      // The position moves just when a cycle is found, so the next call goes on behind it. Records
      // that no definition decodes are passed over.
      at = r;
      return true;
    }
  }
  return false;
}

// Joins partial cycles into one wide cycle. A merge definition applies when the record was decoded
// by one of its parts and its low address bits equal that part's offset. The other parts must then
// be the neighbouring cycles, in the listed order and with no other decoded cycle between them.
// The record of the first part takes the merged cycle and those of the other parts are cleared. If
// no definition fits, the record stays as it was decoded.
void Merge(TraceObject* object, TraceRecord& out, std::int32_t record, std::int32_t i, TraceReadFn reader,
           std::uint32_t kept) {
  const auto& cycles = g_setup.cycles;
  for (std::size_t j = 0; j < cycles.size(); ++j) {
    const DisconfigCycle& m = cycles[j];
    if (m.kind != kCycleMerge) continue;
    for (int k = 0; k < m.mergeCount; ++k) {
      const DisconfigMergePart& part = m.merge[static_cast<std::size_t>(k)];
      if (part.index != i || part.offset != (out.addressValue.offset & m.mergeMask)) continue;
      // All parts have to share this base: with mask 3, address 0x1002 and part offset 2 it is
      // 0x1000.
      const std::uint32_t base = out.addressValue.offset - part.offset;
      std::uint64_t accumulator = 0;
      bool all = true;
      TraceRecord scratch;
      auto fits = [&](const DisconfigMergePart& p) {
        // A part whose name matched no definition has index -1 and would need control[2] to be 0.
        // StepToCycle does not deliver such a record, so this merge cannot be completed.
        return scratch.control[2] == p.index + 1 && (scratch.addressValue.offset & m.mergeMask) == p.offset &&
               (scratch.addressValue.offset & ~m.mergeMask) == base;
      };
      std::int32_t at = record;
      // Earlier parts are checked for presence alone. Their data are not collected, since a record
      // with parts before it does not carry the merged value.
      for (int e = k - 1; e >= 0 && all; --e)
        all = StepToCycle(object, reader, at, -1, scratch) && fits(m.merge[static_cast<std::size_t>(e)]);
      at = record;
      for (int e = k + 1; e < m.mergeCount && all; ++e) {
        const DisconfigMergePart& p = m.merge[static_cast<std::size_t>(e)];
        all = StepToCycle(object, reader, at, +1, scratch) && fits(p);
        if (all && p.shift >= 0 && p.shift < 64)
          accumulator |= static_cast<std::uint64_t>(ANA_RecordDataValue(scratch)) << p.shift;
      }
      if (!all) continue;
      // The whole access is shown at the record of the first part; leaving this one decoded would
      // show a piece of it a second time.
      if (k > 0) {
        ClearCycle(out, kept);
        return;
      }
      const std::int32_t shift = m.merge[0].shift;
      if (shift >= 0 && shift < 64) accumulator |= static_cast<std::uint64_t>(ANA_RecordDataValue(out)) << shift;
      // The mask is the merged width in bytes less one: two 8-bit parts give 1 and so 2 bytes,
      // four give 3 and so 4 bytes.
      const int width = m.mergeMask == 1 ? 2 : m.mergeMask == 3 ? 4 : 8;
      std::memset(out.data, 0, sizeof out.data);
      PutLanes(out, accumulator, width, 0);
      out.laneMask = width == 2 ? 0x3 : width == 4 ? 0x0F : 0xFF;
      out.width = static_cast<std::uint8_t>(width);
      // From here on the record carries the number of the merge definition, so its label is the
      // name of the merge and not that of the part.
      out.control[2] = static_cast<std::uint8_t>(j + 1);
      out.addressValue.offset = base;
      out.address = base;
      return;
    }
  }
}

}  // namespace

// ---- Data model ---------------------------------------------------------------------------------------

bool DisconfigCondition::operator==(const DisconfigCondition& o) const {
  // hasEdge is left out of the comparison, because it follows from the levels.
  if (count != o.count) return false;
  for (int i = 0; i < count && i < kDisconfigMaxChannels; ++i)
    if (channel[static_cast<std::size_t>(i)] != o.channel[static_cast<std::size_t>(i)] ||
        level[static_cast<std::size_t>(i)] != o.level[static_cast<std::size_t>(i)])
      return false;
  return true;
}

bool DisconfigSample::SameAs(const DisconfigSample& o) const {
  // The cached record does not count: two entries are the same when they would find the same
  // sample.
  return direction == o.direction && mode == o.mode && timeOffset == o.timeOffset && condition == o.condition;
}

DisconfigSetup& DISCONFIG_Setup() { return g_setup; }
ProtoAnalysisState& DISCONFIG_Protocol() { return g_protocol; }

// Brings a name into the padded form in which definitions are stored and compared. "WR,io" becomes
// "WR" with blanks up to 7 characters, then "io" with blanks up to 16. Names of merge parts must
// pass through here as well, or they would not match. A name over 7 or a text over 8 characters
// raises an error.
std::string DISCONFIG_CycleName(const std::string& text) {
  const std::size_t comma = text.find(',');
  const std::string name = text.substr(0, comma);
  const std::string rest = comma == std::string::npos ? std::string() : text.substr(comma + 1);
  if (name.size() > kNamePart || rest.size() > kTextPart) CBF_Error("##cbf_serror");
  std::string out = name;
  out.resize(kNamePart, ' ');
  out += rest;
  out.resize(kNameLength, ' ');
  return out;
}

// A definition of the same name is replaced in its place and keeps its rank, which matters because
// the first definition that fits a record wins. A new name goes to the end of the list.
void DISCONFIG_SetCycle(DisconfigCycle cycle) {
  auto& cycles = g_setup.cycles;
  const auto same = std::find_if(cycles.begin(), cycles.end(), [&](const DisconfigCycle& c) { return c.name == cycle.name; });
  if (same != cycles.end()) {
    *same = std::move(cycle);
  } else {
    // The list grows in explicit steps, from room for 16 to room for 48, because EnterSample takes
    // its limit from the capacity of this list.
    if (cycles.size() == cycles.capacity()) cycles.reserve(2 * cycles.capacity() + 16);
    cycles.push_back(std::move(cycle));
  }
  DISCONFIG_Prepare();
}

// Definitions behind the deleted one move up, so the indexes held by merge parts are stale until
// DISCONFIG_Prepare has run. An unknown name leaves the list unchanged.
void DISCONFIG_DeleteCycle(const std::string& name) {
  auto& cycles = g_setup.cycles;
  cycles.erase(std::remove_if(cycles.begin(), cycles.end(), [&](const DisconfigCycle& c) { return c.name == name; }),
               cycles.end());
  DISCONFIG_Prepare();
}

// Rebuilds everything derived from the definitions: merge indexes, masks and shifts, sample
// references, data width and format flags. It can be run repeatedly, since it starts from cleared
// values each time.
void DISCONFIG_Prepare() {
  DisconfigSetup& s = g_setup;
  std::uint32_t flags = 0;
  s.dataWidth = 0;
  // The merged marks are cleared in a pass of their own. The next loop sets them on parts that may
  // stand before or after their merge definition, and clearing them there would wipe marks already
  // set.
  for (DisconfigCycle& c : s.cycles) {
    if (c.kind == kCycleReadOrFetch) flags |= 0x02;
    c.merged = false;
  }
  s.samples.clear();
  for (DisconfigCycle& c : s.cycles) {
    if (c.kind == kCycleMerge) {
      std::int32_t sum = 0;
      std::int32_t last = 0;
      for (int k = 0; k < c.mergeCount; ++k) {
        DisconfigMergePart& part = c.merge[static_cast<std::size_t>(k)];
        part.index = -1;
        for (std::size_t i = 0; i < s.cycles.size(); ++i) {
          if (s.cycles[i].name != part.name) continue;
          part.index = static_cast<std::int32_t>(i);
          s.cycles[i].merged = true;
          last = s.cycles[i].data.count;
          sum += last;
          break;
        }
      }
      // The sum of the part widths in bits becomes an address mask: four 8-bit parts give 32 / 8 -
      // 1 = 3.
      c.mergeMask = static_cast<std::uint32_t>(sum / 8 - 1);
      for (int k = 0; k < c.mergeCount; ++k) {
        DisconfigMergePart& part = c.merge[static_cast<std::size_t>(k)];
        // Two 16-bit parts at offsets 0 and 2 get the shifts 0 and 16 for a little-endian target,
        // and 32 - 16 - 0 = 16 and 32 - 16 - 16 = 0 for a big-endian one.
        part.shift = TargetLittleEndian() ? static_cast<std::int32_t>(part.offset * 8)
                                          : sum - last - static_cast<std::int32_t>(part.offset * 8);
      }
      continue;
    }
    c.strobe.hasEdge = HasEdge(c.strobe);
    // Each list refers to its sample by position in the table, which was emptied above, so all
    // references have to be entered again.
    for (DisconfigChannels* list : {&c.strobe2, &c.strobe3, &c.address, &c.address2, &c.spaceId, &c.data, &c.data2})
      list->sampleRef = EnterSample(list->sample);
    // If several definitions have this option, the last one decides. Without it the width stays 0
    // and no width code is set.
    if (c.dataWidthUnknown) s.dataWidth = c.data.count;
  }
  if (s.dataWidth == 16) flags |= 0x08;
  if (s.dataWidth == 32) flags |= 0x10;
  if (s.dataWidth == 64) flags |= 0x18;
  s.formatFlags = flags;
  DISCONFIG_InvalidateCycles();
}

void DISCONFIG_Reset() {
  g_setup.protocolMode = false;
  PROTO_Unload(g_protocol);
  g_setup.cycles.clear();
  g_setup.cycles.shrink_to_fit();
  g_setup.samples.clear();
  g_setup.dataWidth = 0;
  // Forgotten together with the unloaded decoder, so that ProtocolDecode does not take the old
  // decode for a valid one.
  g_decodedObject = nullptr;
  DISCONFIG_InvalidateCycles();
}

// An entry is cached under the record number alone. When the same numbers come to stand for other
// data or another object, the cached records have to be dropped here.
void DISCONFIG_InvalidateCycles() {
  for (DisconfigSample& e : g_setup.samples) e.cachedRecord = TRACE_UNSET;
}

int TRACE_IsDirectRecordAccess(const TraceObject* object) {
  // With definitions or a protocol decoder in place the answer is 1 for every object, even for a
  // null one. Otherwise the kind decides, with bit 7 masked off.
  if (g_setup.protocolMode || !g_setup.cycles.empty()) return 1;
  if (!object) return 0;
  const int kind = static_cast<int>(object->kind) & 0x7F;
  return kind == 0 || kind == 4 || kind == 12 || kind == 13 ? 1 : 0;
}

// Fills all 8 bytes of out: 7 characters and the terminating zero. The return value is 0 for a
// record without a cycle and 1 otherwise.
int DISCONFIG_CycleLabel(char out[8], const TraceRecord& record) {
  const int n = record.control[2];
  if (n == 0) {
    std::memcpy(out, "       ", 8);
    return 0;
  }
  // control[2] counts from 1. A number beyond the list can come from a record decoded before
  // definitions were deleted, and is shown as undefined.
  if (n <= static_cast<int>(g_setup.cycles.size())) {
    std::memcpy(out, g_setup.cycles[static_cast<std::size_t>(n - 1)].name.data(), 7);
    out[7] = '\0';
  } else {
    std::memcpy(out, "undef  ", 8);
  }
  return 1;
}

// ---- The decoder --------------------------------------------------------------------------------------

int DISCONFIG_TestCondition(const DisconfigCondition& condition, const TraceRecord& record,
                            const TraceRecord* previousRecord) {
  const Samples now = Samples::Of(record);
  // Without a previous record a condition with an edge cannot hold.
  if (!previousRecord) return TestOn(condition, now, nullptr);
  const Samples before = Samples::Of(*previousRecord);
  return TestOn(condition, now, &before);
}

// Finds the record whose samples a channel list uses: by time, by searching for a condition, or at
// a fixed distance. Null means a bad index, an unreadable record or no hit; a miss is not cached
// and is searched again next time. The result points into the sample table and holds until the
// same entry is looked up for another record or the table is rebuilt.
const TraceRecord* DISCONFIG_FindSampleRecord(TraceObject* object, std::int32_t record, std::int32_t index,
                                              TraceReadFn reader) {
  if (index < 0 || static_cast<std::size_t>(index) >= g_setup.samples.size()) return nullptr;
  DisconfigSample& e = g_setup.samples[static_cast<std::size_t>(index)];
  if (e.cachedRecord == record) return &e.cached;
  e.cachedRecord = TRACE_UNSET;
  TraceRecord self;
  if (ReadRaw(object, reader, record, self) != 0) return nullptr;
  TraceRecord r;
  bool found = false;
  if (e.mode == kSampleAtTime) {
    const std::int64_t target = self.timestamp + e.timeOffset;
    if (e.timeOffset < 0) {
      for (std::int32_t n = 1; n <= kWalkLimit && !found; ++n) {
        if (ReadRaw(object, reader, record - n, r) != 0 || Stops(r)) break;
        // Going back, the first record at or before the target time is taken. From time 170 with
        // offset -30 the target is 140, so of records at 150 and 120 it is the one at 120.
        found = r.timestamp <= target;
      }
    } else {
      // Going forward, the last record not later than the target is taken, and the record itself
      // if the next one is already too late. From time 100 with offset 30, of records at 120 and
      // 150 it is the one at 120.
      r = self;
      found = true;
      TraceRecord next;
      for (std::int32_t n = 1; n <= kWalkLimit; ++n) {
        if (ReadRaw(object, reader, record + n, next) != 0 || Stops(next) || next.timestamp > target) break;
        r = next;
      }
    }
  } else if (e.mode == kSampleSearch) {
    const int step = e.direction < 0 ? -1 : 1;
    for (std::int32_t n = 1; n <= kWalkLimit; ++n) {
      const std::int32_t at = record + step * n;
      if (ReadRaw(object, reader, at, r) != 0) break;
      const Samples now = Samples::Of(r);
      TraceRecord before;
      // The record before is read for edges alone. If it cannot be read, for example at the start
      // of the trace, the edge does not hold there.
      const bool havePrevious = e.condition.hasEdge && ReadRaw(object, reader, at - 1, before) == 0;
      const Samples previous = havePrevious ? Samples::Of(before) : Samples{};
      if (TestOn(e.condition, now, havePrevious ? &previous : nullptr)) {
        found = true;
        break;
      }
      if (Stops(r)) {
        // The stopping record has been tested like any other. Going back it serves as the sample
        // even though the condition failed; going forward the search ends without a result.
        found = step < 0;
        break;
      }
    }
  } else {
    // Here the mode is itself a distance in records: -2 takes the record two before.
    found = ReadRaw(object, reader, record + e.mode, r) == 0;
  }
  if (!found) return nullptr;
  e.cached = r;
  e.cachedRecord = record;
  return &e.cached;
}

// Takes the samples from the record itself, so it has to hold them as read, before a decode has
// written into it. Whether a definition matched shows in control[2], not in the return value.
std::int32_t DISCONFIG_MatchCycle(TraceObject* object, TraceRecord* out, std::int32_t record, TraceReadFn reader) {
  return MatchCycleOn(object, out, record, reader, Samples::Of(*out));
}

namespace {

// Tries the definitions in order and decodes the record by the first that fits. Merge definitions
// are passed over, as they describe no samples of their own. The tests of strobes and address
// samples come before the first write to the record, so a rejected definition leaves nothing
// behind for the next one.
std::int32_t MatchCycleOn(TraceObject* object, TraceRecord* out, std::int32_t record, TraceReadFn reader,
                          const Samples& now) {
  // The record as read (its time; its samples are those given: the fields
  // of the cycle share bytes with the upper sample bytes).
  TraceRecord self = *out;
  std::memcpy(reinterpret_cast<std::uint8_t*>(&self) + kDisconfigSampleOffset, now.bytes.data(), now.bytes.size());
  TraceRecord previousRecord;
  bool previousRead = false;
  bool previousThere = false;
  Samples samples;
  // Reads the record before at the first request and remembers the outcome, a failure included, so
  // that many definitions with edges cost one read.
  auto previous = [&]() -> const Samples* {
    if (!previousRead) {
      previousRead = true;
      previousThere = ReadRaw(object, reader, record - 1, previousRecord) == 0;
      if (previousThere) samples = Samples::Of(previousRecord);
    }
    return previousThere ? &samples : nullptr;
  };
  const bool translate = MMU_TranslationOn() != 0;
  const auto& cycles = g_setup.cycles;
  for (std::size_t index = 0; index < cycles.size(); ++index) {
    const DisconfigCycle& c = cycles[index];
    if (c.kind == kCycleMerge) continue;
    // 1. The strobe.
    if (c.strobe.count > 0 && !TestOn(c.strobe, now, c.strobe.hasEdge ? previous() : nullptr)) continue;
    // 2. A transient strobe: a channel that changes and stays for the window.
    if (c.transientCount > 0) {
      const Samples* before = previous();
      if (!before) continue;
      // One changed channel is enough to start the check; from then on all transient channels have
      // to keep their value.
      int changed = -1;
      for (int k = 0; k < c.transientCount && changed < 0; ++k)
        if (now.Bit(c.transient[static_cast<std::size_t>(k)]) != before->Bit(c.transient[static_cast<std::size_t>(k)]))
          changed = k;
      if (changed < 0) continue;
      bool steady = true;
      TraceRecord later;
      for (std::int32_t n = 1; n <= kTransientLimit && steady; ++n) {
        if (ReadRaw(object, reader, record + n, later) != 0) break;
        // With the record at time 1000 and a window of 50, records up to 1049 are compared and one
        // at 1050 ends the check. The end of the trace ends it as well and counts as steady.
        if (later.timestamp >= self.timestamp + c.transientWindow) break;
        const Samples s = Samples::Of(later);
        for (int k = 0; k < c.transientCount; ++k)
          if (s.Bit(c.transient[static_cast<std::size_t>(k)]) != now.Bit(c.transient[static_cast<std::size_t>(k)]))
            steady = false;
      }
      if (!steady) continue;
    }
    // 3. Strobe2 and Strobe3 on their sample records (no edges there).
    bool rejected = false;
    for (const DisconfigChannels* strobe : {&c.strobe2, &c.strobe3}) {
      if (strobe->condition.count == 0) continue;
      const TraceRecord* at = SampleRecordOf(*strobe, object, record, self, reader);
      if (!at || !TestOn(strobe->condition, Samples::Of(*at), nullptr)) rejected = true;
    }
    if (rejected) continue;
    // 4. The address.
    if (c.address.count > 0 || c.address2.count > 0) {
      std::uint64_t value = 0;
      for (const DisconfigChannels* list : {&c.address, &c.address2}) {
        if (list->count == 0) continue;
        const TraceRecord* at = SampleRecordOf(*list, object, record, self, reader);
        if (!at) {
          rejected = true;
          break;
        }
        const std::uint64_t part = ValueOf(*list, Samples::Of(*at), 32);
        // The two lists add up to one address: 0x34 with shift 0 and 0x12 with shift 8 give
        // 0x1234, to which the base is added. A shift outside 0 to 31 makes the list contribute
        // nothing.
        value += list->shift >= 0 && list->shift <= 31 ? part << list->shift : 0;
      }
      if (rejected) continue;
      const auto address = static_cast<std::uint32_t>(value + c.addressBase);
      out->flags &= ~kCycleNotDecoded;
      out->address = address;
      out->addressValue.offset = address;
      out->addressValue.access = 0;
      if (c.spaceId.count > 0) {
        const TraceRecord* at = SampleRecordOf(c.spaceId, object, record, self, reader);
        // The space identifier forms the access word first; the kind adds its class bits to it
        // below.
        if (at) out->addressValue.access = static_cast<AccessWord>(ValueOf(c.spaceId, Samples::Of(*at), 32));
      }
    }
    // 5. Data.
    for (const DisconfigChannels* list : {&c.data, &c.data2}) {
      if (list->count == 0) continue;
      const int limit = list == &c.data ? 64 : 32;
      if (list->count > limit) continue;
      const TraceRecord* at = SampleRecordOf(*list, object, record, self, reader);
      // A missing sample record costs just the data of this list. The cycle stays valid, unlike
      // with a missing address sample, which rejects the definition.
      if (!at) continue;
      const std::uint64_t value = ValueOf(*list, Samples::Of(*at), limit);
      const int width = list->count <= 8 ? 1 : list->count <= 16 ? 2 : list->count <= 32 ? 4 : 8;
      const std::uint32_t lanes = width == 1 ? 0x1 : width == 2 ? 0x3 : width == 4 ? 0x0F : 0xFF;
      // The shift counts bytes here: 12 channels with shift 2 take a width of 2 and lanes 0x3 << 2
      // = 0x0C. Data and Data2 both add to lanes and width, so two lists of 16 channels give a
      // width of 4.
      PutLanes(*out, value, width, list->shift);
      out->laneMask |= (lanes << list->shift) & 0xFF;
      out->width = static_cast<std::uint8_t>(out->width + width);
    }
    // 6. The kind.
    std::uint32_t& f = out->flags;
    AccessWord& cls = out->addressValue.access;
    switch (c.kind) {
      case kCycleRead: cls |= kClassData; f = (f & ~kCycleNoAccess) | kCycleAccess; break;
      case kCycleWrite: cls |= kClassData; f = (f & ~kCycleNoAccess) | kCycleAccess | kCycleWriteFlag; break;
      case kCycleReadOrFetch: {
        cls |= kClassData;
        f = (f & ~kCycleNoAccess) | kCycleAccess | kCycleReadOrFetchFlag;
        std::uint32_t count = 0;
        // The memory map decides at this address whether the read was a fetch. The address has to
        // be complete by now, which is why the kind comes after it.
        if (MAP_GetAttributes(&out->addressValue, &count, nullptr) & kMapOpfetch) {
          f = (f & ~kCycleAccess) | kCycleProgram;
          // The low 16 bits of the access word are kept, while the rest is replaced by the program
          // class.
          cls = kClassProgram | (cls & 0xFFFF);
        }
        break;
      }
      case kCycleReadSpecial: cls |= kClassSpecial; f = (f & ~kCycleNoAccess) | kCycleSpecial; break;
      case kCycleWriteSpecial:
        cls |= kClassSpecial;
        f = (f & ~kCycleNoAccess) | kCycleSpecial | kCycleWriteFlag;
        break;
      case kCycleFetch: cls |= kClassProgram; f = (f & ~kCycleNoAccess) | kCycleProgram; break;
      case kCycleFlow: cls |= kClassProgram; f = (f & ~kCycleNoAccess) | kCycleFlowInfo; break;
      case kCycleFetch1: cls |= kClassProgram; f = (f & ~kCycleNoAccess) | kCycleProgram | kCycleFirstFetch; break;
      default: break;
    }
    // 7, 8.
    if (translate && !c.spaceIdGiven) cls |= kClassTranslated;
    out->control[2] = static_cast<std::uint8_t>(index + 1);
    return static_cast<std::int32_t>(index);
  }
  // The same value as for a match of the first definition; callers have to look at control[2] to
  // tell the two apart.
  return 0;
}

}  // namespace

// Decodes one record in place. In protocol mode the stored events are asked first, and the cycle
// definitions serve records without an event. The address steps at the end are common to both
// ways. Results other than 0 come from the protocol decode or its reading ahead; a record without
// a cycle is no error.
int DISCONFIG_DecodeRecord(TraceObject* object, std::int32_t record, TraceRecord* out, TraceReadFn reader,
                           std::uint32_t readMask) {
  if (!out) return 0;
  // Samples and flags are saved first, because ClearCycle and the decoder overwrite them.
  const Samples samples = Samples::Of(*out);
  const std::uint32_t kept = out->flags;
  ClearCycle(*out, kept);
  bool done = false;
  if (g_setup.protocolMode) {
    bool decoded = false;
    if (const int rc = ProtocolDecode(object, record, reader, readMask, &decoded); rc != 0) return rc;
    // A reused decode leaves format flags and search position as they are; a fresh one sets both
    // anew.
    if (decoded) ProtocolFormatFlags();
    // Events too small for a bus cycle are not taken.
    const std::size_t stage = static_cast<std::size_t>(g_protocol.displayedLevel) & 0x0F;
    const void* event = g_protocol.recordSize[stage] >= sizeof(DisconfigBusEvent)
                            ? PROTO_FindRecordEvent(g_protocol, record, g_protocol.displayedLevel, g_setup.cursor)
                            : nullptr;
    if (event) {
      FillFromEvent(*out, event, kept);
      done = true;
    }
  }
  if (!done) {
    if (g_setup.cycles.empty()) return 0;
    const std::int32_t i = MatchCycleOn(object, out, record, reader, samples);
    // The index is used after control[2] has shown a match, since 0 alone could mean that nothing
    // matched. Definitions that are no part of a merge skip the search of the neighbours.
    if (out->control[2] != 0 && g_setup.cycles[static_cast<std::size_t>(i)].merged)
      Merge(object, *out, record, i, reader, kept);
  }
  // 5. The logical address and the breakpoint marks.
  if (!(out->flags & kCycleNotDecoded) && (readMask & kTraceReadAddress)) {
    out->logicalAddress = out->addressValue;
    if (MMU_TranslationOn()) {
      std::uint32_t count = out->width;
      // An address without the mark is translated, and one with it has its space resolved. Either
      // way logicalAddress is set before the breakpoint lookup, which takes the logical address.
      if (!(out->addressValue.access & kClassTranslated))
        MMU_TranslateLogical(&out->addressValue, &out->logicalAddress, &count, nullptr, 0);
      else
        MMU_ResolveSpaceId(&out->addressValue, &out->logicalAddress);
    }
    const std::uint32_t marks = EMU_GetBreakpointFlags(out->logicalAddress, out->width);
    // Bits 5 to 7 of the breakpoint flags move to bits 4 to 6 of control[0], for example 0x20 to
    // 0x10; the bits already there are kept.
    out->control[0] = static_cast<std::uint8_t>(out->control[0] | ((marks >> 1) & 0x70));
  }
  return 0;
}

// ---- Commands -------------------------------------------------------------------------------------------

namespace {

// The definition a CYcle command builds.
DisconfigCycle g_cycle;
// Tells a definition from a deletion: a CYcle command with a name but no kind deletes that
// definition.
bool g_kindGiven = false;

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

// Reads a text argument ("" when none).
std::string TextArg() {
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParString | kParEmpty));
  if (type == kParEmpty) return std::string();
  return PAR_Result().S();
}

// Appends the channels of one signal list.
void ParseChannels(std::int32_t* channels, std::int32_t& count, int limit) {
  std::array<std::int32_t, kDisconfigMaxChannels> read{};
  const int n = ANA_ParseSignalList(g_setup.parseMode, std::span<std::int32_t>(read.data(), read.size()));
  if (n <= 0) CBF_ErrSyntaxHere();
  // Checked before the copy, so a list that is too long raises the error without writing past the
  // limit. Channels are appended, and repeated options add up.
  if (count + n > limit) CBF_Error("##cbf_nomorearg");
  for (int i = 0; i < n; ++i) channels[count++] = read[static_cast<std::size_t>(i)];
}

// The level of the channels just given: a keyword for all, or a value with
// a don't-care mask (channel i: bit i).
std::int8_t g_level = 0;
int TakeLevel(std::uintptr_t value) {
  g_level = static_cast<std::int8_t>(value);
  return 1;
}
CommandEntry g_levelTable[] = {
    {kCmdKeyword, "L", "LOW", "   Low   ", 0, &TakeLevel, nullptr},
    {kCmdKeyword, "H", "HIGH", "  High   ", 1, &TakeLevel, nullptr},
    {kCmdKeyword, "F", "FALLING", " Falling ", 2, &TakeLevel, nullptr},
    {kCmdKeyword, "R", "RISING", " Rising  ", 3, &TakeLevel, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <value> ", 0, nullptr, nullptr},
    kEnd,
};

void ParseCondition(DisconfigCondition& c) {
  const std::int32_t from = c.count;
  ParseChannels(c.channel.data(), c.count, kDisconfigMaxChannels);
  CBF_SkipBlanks();
  // A value that no keyword row sets, so that the test below can tell whether a level was taken.
  g_level = -2;
  const std::size_t at = CBF_ParseCursor();
  // The value row of the table has no handler, so a successful call alone does not mean that a
  // level was given. Without one the cursor goes back and the same text is read as a number or bit
  // mask.
  if (CBF_TryKeyword(g_levelTable) && g_level != -2) {
    for (std::int32_t i = from; i < c.count; ++i) c.level[static_cast<std::size_t>(i)] = g_level;
    return;
  }
  CBF_SetParseCursor(at);
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParIntKinds | kParBitmask));
  const std::uint64_t value = CBF_ArgResult().value;
  const std::uint64_t mask = type == kParBitmask ? CBF_ArgResult().mask : 0;
  for (std::int32_t i = from; i < c.count; ++i) {
    const int bit = i - from;
    // For three channels the value 5 demands high, low, high. A bit set in the mask makes its
    // channel don't care, whatever the value says.
    c.level[static_cast<std::size_t>(i)] = (mask >> bit) & 1 ? kDisconfigDontCare
                                                            : static_cast<std::int8_t>((value >> bit) & 1);
  }
}

// The sample keyword of the option just read.
DisconfigSample* g_sample = nullptr;
int SampleKeyword(std::uintptr_t value) {
  DisconfigSample& s = *g_sample;
  if (value == 0 || value == 1) {
    s.direction = value == 0 ? -1 : 1;
    s.mode = kSampleSearch;
    ParseCondition(s.condition);
    // Set while parsing, because DISCONFIG_Prepare copies the finished sample into the table and
    // the search relies on the flag there.
    s.condition.hasEdge = HasEdge(s.condition);
    return 1;
  }
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParIntKinds | kParTime));
  // A time selects the search by time stamp; a plain number is stored as the mode itself and means
  // a distance in records.
  if (type == kParTime) {
    s.mode = kSampleAtTime;
    s.timeOffset = static_cast<std::int64_t>(CBF_ArgResult().value);
  } else {
    s.mode = static_cast<std::int32_t>(CBF_ArgResult().value);
  }
  return 1;
}
CommandEntry g_sampleTable[] = {
    {kCmdKeyword, "L", "LAST", "  Last   ", 0, &SampleKeyword, nullptr},
    {kCmdKeyword, "N", "NEXT", "  Next   ", 1, &SampleKeyword, nullptr},
    {kCmdKeyword, "AT", nullptr, "   AT    ", 2, &SampleKeyword, nullptr},
    kEnd,
};

// The options: which list of the definition each one fills.
enum class Field : std::uintptr_t {
  Strobe, Transient, Strobe2, Strobe2Sample, Strobe3, Strobe3Sample, Address, AddressSample, AddressShift,
  Address2, Address2Sample, Address2Shift, AddressBase, SpaceId, SpaceIdSample, Data, DataSample, DataShift,
  DataWidthUnknown, Data2, Data2Sample, Data2Shift,
};

DisconfigChannels& ListOf(Field f) {
  switch (f) {
    case Field::Strobe2: case Field::Strobe2Sample: return g_cycle.strobe2;
    case Field::Strobe3: case Field::Strobe3Sample: return g_cycle.strobe3;
    case Field::Address: case Field::AddressSample: case Field::AddressShift: return g_cycle.address;
    case Field::Address2: case Field::Address2Sample: case Field::Address2Shift: return g_cycle.address2;
    case Field::SpaceId: case Field::SpaceIdSample: return g_cycle.spaceId;
    case Field::Data: case Field::DataSample: case Field::DataShift: return g_cycle.data;
    // Also reached by options that fill no channel list, such as Strobe or AddressBase; Option
    // does not touch the returned list for them.
    default: return g_cycle.data2;
  }
}

std::int64_t ValueArg() {
  CBF_RangeArg(kParIntKinds);
  return static_cast<std::int64_t>(CBF_ArgResult().value);
}

int Option(std::uintptr_t value) {
  const auto f = static_cast<Field>(value);
  DisconfigChannels& list = ListOf(f);
  switch (f) {
    case Field::Strobe: ParseCondition(g_cycle.strobe); break;
    case Field::Transient:
      CBF_RangeArg(kParTime | kParIntKinds);
      g_cycle.transientWindow = static_cast<std::int64_t>(CBF_ArgResult().value);
      ParseChannels(g_cycle.transient.data(), g_cycle.transientCount, kDisconfigMaxChannels);
      break;
    case Field::Strobe2: case Field::Strobe3: ParseCondition(list.condition); break;
    case Field::Address: case Field::Address2: case Field::SpaceId:
      ParseChannels(list.channel.data(), list.count, 32);
      // Keeps MatchCycleOn from marking the address as one without a space of its own.
      if (f == Field::SpaceId) g_cycle.spaceIdGiven = true;
      break;
    case Field::Data: ParseChannels(list.channel.data(), list.count, 64); break;
    case Field::Data2: ParseChannels(list.channel.data(), list.count, 32); break;
    case Field::AddressShift: case Field::Address2Shift: list.shift = static_cast<std::int32_t>(ValueArg()); break;
    // Data shifts are entered in bits and kept in bytes, as the data lanes need them: 16 becomes
    // 2. Address shifts stay in bits.
    case Field::DataShift: case Field::Data2Shift: list.shift = static_cast<std::int32_t>(ValueArg() / 8); break;
    case Field::AddressBase: {
      const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParIntKinds | kParAddress));
      g_cycle.addressBase = static_cast<std::uint32_t>(type == kParAddress ? CBF_ArgResult().address.offset
                                                                           : CBF_ArgResult().value);
      break;
    }
    case Field::DataWidthUnknown: g_cycle.dataWidthUnknown = true; break;
    default:
      // The remaining options are the sample options; they share one keyword table and differ in
      // the list whose sample is filled.
      g_sample = &list.sample;
      CBF_SkipBlanks();
      if (!CBF_TryKeyword(g_sampleTable)) CBF_Error("##cbf_serror");
      break;
  }
  return 1;
}

constexpr CommandEntry Opt(const char* s, const char* l, const char* label, Field f) {
  return CommandEntry{kCmdOption, s, l, label, static_cast<std::uintptr_t>(f), &Option, nullptr};
}
CommandEntry g_optionTable[] = {
    kOk,
    Opt("S", "STROBE", " Strobe  ", Field::Strobe),
    Opt("TS", "TRANSIENTSTROBE", "TransientStrobe", Field::Transient),
    Opt("S2", "STROBE2", "  Strobe2  ", Field::Strobe2),
    Opt("S2S", "STROBE2SAMPLE", "Strobe2Sample", Field::Strobe2Sample),
    Opt("S3", "STROBE3", "  Strobe3  ", Field::Strobe3),
    Opt("S3S", "STROBE3SAMPLE", "Strobe3Sample", Field::Strobe3Sample),
    Opt("A", "ADDRESS", " Address ", Field::Address),
    Opt("AS", "ADDRESSSAMPLE", "AddressSample", Field::AddressSample),
    Opt("ASH", "ADDRESSSHIFT", "AddressSHift", Field::AddressShift),
    Opt("A2", "ADDRESS2", "Address2 ", Field::Address2),
    Opt("A2S", "ADDRESS2SAMPLE", "Address2Sample", Field::Address2Sample),
    Opt("A2SH", "ADDRESS2SHIFT", "Address2SHift", Field::Address2Shift),
    Opt("AB", "ADDRESSBASE", "AddressBase", Field::AddressBase),
    Opt("SID", "SPACEID", "SpaceID", Field::SpaceId),
    Opt("SIDS", "SPACEIDSAMPLE", "SpaceIDSample", Field::SpaceIdSample),
    Opt("D", "DATA", "  Data   ", Field::Data),
    Opt("DS", "DATASAMPLE", "DataSample", Field::DataSample),
    Opt("DSH", "DATASHIFT", "DataSHift", Field::DataShift),
    Opt("DWU", "DATAWIDTHUNKNOWN", "DataWidthUnknown", Field::DataWidthUnknown),
    Opt("D2", "DATA2", "  Data2  ", Field::Data2),
    Opt("D2S", "DATA2SAMPLE", "Data2Sample", Field::Data2Sample),
    Opt("D2SH", "DATA2SHIFT", "Data2SHift", Field::Data2Shift),
    kEnd,
};

int TakeKind(std::uintptr_t value) {
  g_cycle.kind = static_cast<std::int32_t>(value);
  g_kindGiven = true;
  return 1;
}

// Reads pairs of cycle name and address offset until a name is missing or the part list is full.
// The names are looked up later in DISCONFIG_Prepare, so a merge may be entered before its parts.
int TakeMerge(std::uintptr_t) {
  g_cycle.kind = kCycleMerge;
  g_kindGiven = true;
  for (int k = 0; k < kDisconfigMaxMerge; ++k) {
    const std::string text = TextArg();
    if (text.empty()) break;
    DisconfigMergePart& part = g_cycle.merge[static_cast<std::size_t>(k)];
    part.name = DISCONFIG_CycleName(text);
    part.offset = static_cast<std::uint32_t>(ValueArg());
    g_cycle.mergeCount = k + 1;
  }
  return 1;
}

CommandEntry g_kindTable[] = {
    kOk,
    {kCmdKeyword, "R", "READ", "  Read   ", kCycleRead, &TakeKind, nullptr},
    {kCmdKeyword, "W", "WRITE", "  Write  ", kCycleWrite, &TakeKind, nullptr},
    {kCmdKeyword, "F", "FETCH", "  Fetch  ", kCycleFetch, &TakeKind, nullptr},
    {kCmdKeyword, "FLOW", nullptr, "  FLOW   ", kCycleFlow, &TakeKind, nullptr},
    {kCmdKeyword, "F1", "FETCH1", " Fetch1  ", kCycleFetch1, &TakeKind, nullptr},
    {kCmdKeyword, "ROF", "READORFETCH", "ReadOrFetch", kCycleReadOrFetch, &TakeKind, nullptr},
    {kCmdKeyword, "RS", "READSPECIAL", "ReadSpecial", kCycleReadSpecial, &TakeKind, nullptr},
    {kCmdKeyword, "WS", "WRITESPECIAL", "WriteSpecial", kCycleWriteSpecial, &TakeKind, nullptr},
    {kCmdKeyword, "MERGE", nullptr, " MERGE   ", 0, &TakeMerge, nullptr},
    kEnd,
};

int CmdView(std::uintptr_t) { return 1; }

// Without a name nothing happens, with a name alone the definition is deleted, and with a kind it
// is built from the options and entered.
int CmdCycle(std::uintptr_t) {
  const std::string text = TextArg();
  if (text.empty()) return 1;
  // Starts from an empty definition, since channel lists are appended to and would otherwise keep
  // entries of a command that ended early.
  g_cycle = DisconfigCycle{};
  g_cycle.name = DISCONFIG_CycleName(text);
  g_kindGiven = false;
  CBF_OptionalKeyword(g_kindTable);
  if (!g_kindGiven) {
    CBF_EndOfArgs();
    DISCONFIG_DeleteCycle(g_cycle.name);
    return 1;
  }
  CBF_Options(g_optionTable);
  CBF_EndOfArgs();
  DISCONFIG_SetCycle(std::move(g_cycle));
  // The definition has been moved from, so it is put back into a defined state.
  g_cycle = DisconfigCycle{};
  return 1;
}

int FlowOff(std::uintptr_t) {
  CBF_EndOfArgs();
  g_setup.flowMode = 0;
  return 1;
}
CommandEntry g_flowTable[] = {
    kOk,
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &FlowOff, nullptr},
    kEnd,
};
int CmdFlowMode(std::uintptr_t) {
  CBF_OptionalKeyword(g_flowTable);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  DISCONFIG_Reset();
  return 1;
}

// The load of the set-up after the decoder's arguments: the decoder of the
// load area replaces the set-up's.
int LoadFromArea(ProtoAnalysisState&) {
  CBF_EndOfArgs();
  // The previous decoder is unloaded while its state is still there, then the state is reset.
  // Forgetting the decoded object makes the next record run a fresh decode with the new decoder.
  // Cycle definitions are kept and go on serving records without an event.
  PROTO_Unload(g_protocol);
  PROTO_ResetState(g_protocol);
  g_setup.protocolMode = true;
  g_decodedObject = nullptr;
  DISCONFIG_Prepare();
  return 1;
}

}  // namespace

CommandEntry DISCONFIG_Table[] = {
    kOk,
    {kCmdCommand, nullptr, "view", "  view   ", 0, &CmdView, "emu:i.dc."},
    {kCmdCommand, "CY", "CYCLE", "  CYcle  ", 0, &CmdCycle, "emu:i.dc.cy"},
    {kCmdCommand, "FM", "FLOWMODE", "FlowMode ", 0, &CmdFlowMode, "emu:i.dc.fm"},
    // LOAD: the PROtocol front end's row.
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(PROTO_DisconfigLoadRows), nullptr, nullptr},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:i.dc.res"},
    kEnd,
};

int DISCONFIG_Command(std::uintptr_t value) {
  // Channel names of the probe module's trace, else of the integrator.
  const TraceObject* object = TRACE_Current();
  // Set before the subcommand runs, because ParseChannels hands this mode to the signal list
  // parser. The load handler is registered here for the same reason: the LOAD row may be run next.
  g_setup.parseMode = object && static_cast<int>(object->kind) == 6 ? 33 : 17;
  PROTO_SetDisconfigLoad(&LoadFromArea);
  return CBF_SubCommand(value);
}

// Both tables open the same commands on the same set-up and differ in their help entry.
CommandEntry DISCONFIG_IntegratorRows[] = {
    {kCmdSubCommand, "DC", "DISCONFIG", "DisConfig", CBF_TableValue(DISCONFIG_Table), &DISCONFIG_Command, "emu:i.dc"},
    kEnd,
};
CommandEntry DISCONFIG_ProbeRows[] = {
    {kCmdSubCommand, "DC", "DISCONFIG", "DisConfig", CBF_TableValue(DISCONFIG_Table), &DISCONFIG_Command, "emu:p.dc"},
    kEnd,
};

