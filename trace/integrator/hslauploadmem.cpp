// The integrator's host-side record buffers and the upload: classic
// blocks read on demand (a tag stream per 2048 records, a data stream per
// 256), the walk over the recording that turns timestamps into times,
// finds the trigger and lists the valid records, and the newer
// interface's compressed pages held in memory pools per segment with 8
// decoded pages in rotation.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/mem.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emumsg.h"
#include "trace/analyzer/disconfig.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaint.h"
#include "trace/integrator/hslaupload.h"
#include "window/scr.h"

namespace {

// Flags of a block's state, which can both be set: the times flag covers bytes 0-3 of its work
// records, the data flag the rest.
constexpr std::uint8_t kBlockData = 1;
constexpr std::uint8_t kBlockTimes = 2;
constexpr int kIndexSpare = 1024;          // the index list has room for 4096 more bytes
constexpr int kMaxSegments = 64;            // 32M records
constexpr const char* kLoadingText = "Loading Integrator Data...";

// The vectors are indexed by physical record, except the index list, which maps listed records to
// physical ones, and the block states, one per 256 records.
struct Classic {
  std::vector<HslaWorkRecord> work;
  std::vector<std::int32_t> index;
  std::vector<std::uint8_t> blockState;
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> expansion;     // 2 GHz: 96 samples per record
  std::int32_t capacity = 0;               // records the buffers hold
};

// The data pointer belongs to the segment's pool and dies with it, so an entry must be cleared
// whenever the pool is dropped.
struct PageEntry {
  std::uint8_t state = 0;                  // 0 not read, 2 requested, 1 read
  int slot = -1;                           // the decoded page's slot, -1 none
  const std::uint8_t* data = nullptr;      // the compressed page in the segment's pool
  std::uint32_t length = 0;
};

// The sequence is given when the pool is made, not when a page is used, so trimming goes by the
// age of the pool.
struct Segment {
  std::vector<PageEntry> pages = std::vector<PageEntry>(kHslaSegmentPages);
  MemoryPool pool;
  std::uint64_t sequence = 0;
};

// Back link to the page entry whose slot number names this slot. Both links have to be set and
// cleared together, else an entry would show another page's records.
struct PageSlot {
  int segment = -1;
  int page = -1;
  std::vector<HslaPageRecord> records = std::vector<HslaPageRecord>(kHslaPageRecords);
};

struct Pages {
  std::vector<Segment> segments;
  std::array<PageSlot, kHslaPageSlots> slots;
  int nextSlot = 0;
  std::uint64_t sequence = 0;
};

struct UploadSide {
  Classic classic;
  Pages pages;
  HslaUpload upload;
};
UploadSide g;
HslaMemoryLoadFn g_memoryLoad = &OS_GetMemoryLoad;

// The slots keep their record vectors and lose just their links, because the segments those point
// to are gone.
void ResetAll() {
  g.classic = Classic{};
  g.pages.segments.clear();
  for (PageSlot& s : g.pages.slots) s.segment = s.page = -1;
  g.pages.nextSlot = 0;
  g.pages.sequence = 0;
  g.upload = HslaUpload{};
  g_memoryLoad = &OS_GetMemoryLoad;
}
KvnResetRegistration g_reset(&ResetAll);

// At least 1, so that sample counts do not collapse to zero while the configuration is not set.
int Spr() { return std::max(1, HSLA_Config().samplesPerRecord); }
bool TwoGig() { return HSLA_Config().sampleMode == kHslaSample2G; }

// One trace-RAM read of the classic interface; the reply, or null when it
// did not arrive.
std::unique_ptr<EmuMessage> ReadRam(std::uint8_t sub, std::uint32_t address, std::uint32_t count) {
  // The caller owns the returned message, and the payload is read in place from it. It has to stay
  // alive until the decoder is done.
  auto m = HSLA_NewRequest(kHslaMsgReadRam, sub, 0);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, count);
  if (HSLA_Send(*m, sub == kHslaReadRaw ? 32 : 28) != 1) return nullptr;
  return m;
}

// The reported reply length is capped at the slot's payload size, so that the decoders' end lies
// inside the buffer.
std::size_t PayloadLength(const EmuMessage& m) { return std::min<std::size_t>(m.ReplyLength(), kEmuSlotPayload); }

// The module address of a work record: the memory is read relative to the
// record counter of the upload's poll.
std::uint32_t ModuleAddress(std::int32_t record) {
  const std::int64_t depth = std::max(1, HSLA_Settings().depth);
  const std::int64_t counter = HSLA_LastStatus().recordCounter;
  // Moves the record by what the counter has advanced since the poll. Depth 2048, poll counter
  // 4900, counter now 5000 and record 10 give 2158 % 2048 = 110.
  const std::int64_t a = (counter + depth + record - std::int64_t{g.upload.pollCounter}) % depth;
  // The remainder takes the sign of its operand, so a negative one is brought back into 0 to depth
  // - 1.
  return static_cast<std::uint32_t>(a < 0 ? a + depth : a);
}

void ReadFailed() { WIN_Warning("#hvmr_faterr"); }

}  // namespace

HslaUpload& HSLA_UploadState() { return g.upload; }
HslaMemoryLoadFn& HSLA_MemoryLoad() { return g_memoryLoad; }

// ---- Classic buffers ---------------------------------------------------------------------------

void HSLA_AllocBuffers() {
  // The newer interface keeps its records in pages.
  const std::int32_t depth = HSLA_Runtime().newInterface ? 0 : std::clamp(HSLA_Settings().depth, 0, kHslaMaxDepth);
  // Whole tag-stream groups, so that every block lies inside the buffers.
  const std::int32_t capacity = (depth + kHslaTimestampGroup - 1) / kHslaTimestampGroup * kHslaTimestampGroup;
  Classic& c = g.classic;
  // Buffers of the right size are kept with their contents; the reset below clears the block
  // states, so that old records are read again before use. A depth of 3000 gives a capacity of
  // 4096.
  if (c.capacity != capacity) {
    // This drops the 2 GHz expansion as well; it is sized again when the next block in that mode
    // is decoded.
    c = Classic{};
    c.capacity = capacity;
    c.work.assign(static_cast<std::size_t>(capacity), HslaWorkRecord{});
    c.index.assign(static_cast<std::size_t>(capacity) + kIndexSpare, 0);
    c.blockState.assign(static_cast<std::size_t>(capacity / kHslaBlockRecords), 0);
    c.times.assign(static_cast<std::size_t>(capacity) + 255, kTraceTimeUnset);
  }
  HSLA_ResetUpload();
  HSLA_ResetPages();
}

void HSLA_ResetUpload() {
  HslaUpload& u = g.upload;
  // 0 means that the walk has yet to start, unlike -1, which means complete. The record count is
  // kept, so a restarted walk covers the same recording.
  u.uploaded = 0;
  u.writePos = -1;
  u.zeroPoint = -1;
  u.valid = 0;
  // With no flag set, every block is requested from the module again on its next use, although its
  // old bytes are still in the work records.
  std::fill(g.classic.blockState.begin(), g.classic.blockState.end(), 0);
}

// Does not decode anything: the caller has to have the block decoded first. The pointer holds
// until the buffers get another capacity.
HslaWorkRecord* HSLA_WorkRecord(std::int32_t index) {
  if (index < 0 || index >= g.classic.capacity) return nullptr;
  return &g.classic.work[static_cast<std::size_t>(index)];
}

std::int64_t HSLA_RecordTime(std::int32_t index) {
  if (index < 0 || index >= g.classic.capacity) return kTraceTimeUnset;
  return g.classic.times[static_cast<std::size_t>(index)];
}

std::int32_t HSLA_ListedRecord(std::int64_t listed) {
  const HslaUpload& u = g.upload;
  if (listed < 0 || listed >= u.valid) return -1;
  // The list fills downwards from its end, so its oldest entry is just above the write position.
  // With 1000 records of which 900 are listed, that position ends at 99: listed 0 is entry 100 and
  // listed 899 is entry 999.
  const std::int64_t at = u.writePos + 1 + listed;
  if (at < 0 || at >= static_cast<std::int64_t>(g.classic.index.size())) return -1;
  return g.classic.index[static_cast<std::size_t>(at)];
}

const std::uint8_t* HSLA_ExpandedSamples(std::int32_t index) {
  const std::size_t at = static_cast<std::size_t>(index) * kHslaSubSamples;
  // A negative index is caught before the wrapped offset is looked at. Until a 2 GHz block has
  // been decoded the expansion is empty and the result is null.
  if (index < 0 || at + kHslaSubSamples > g.classic.expansion.size()) return nullptr;
  return &g.classic.expansion[at];
}

bool HSLA_DecodeTimestamps(std::int32_t record) {
  Classic& c = g.classic;
  if (record < 0 || record >= c.capacity) return false;
  // Raw records carry their timestamps themselves, so in this mode the whole block is read instead
  // of a tag stream.
  if (HSLA_Runtime().diagMode == 2) return HSLA_DecodeBlock(record);
  // The mask works because the group size is a power of two: record 5000 belongs to the group that
  // starts at 4096.
  const std::int32_t group = record & ~(kHslaTimestampGroup - 1);
  const auto m = ReadRam(kHslaReadTags, ModuleAddress(group), kHslaTimestampGroup);
  if (!m) {
    ReadFailed();
    return false;
  }
  const std::uint8_t* p = m->Payload();
  const std::size_t length = PayloadLength(*m);
  // Blocks whose data are decoded keep their byte 0 (status bits); their
  // timestamps are the same.
  std::vector<HslaWorkRecord> tags(kHslaTimestampGroup, HslaWorkRecord{});
  HSLA_DecodeBits(tags.data(), p, length, kHslaTimestampGroup);
  for (int b = 0; b < kHslaTimestampGroup / kHslaBlockRecords; ++b) {
    const std::size_t block = static_cast<std::size_t>(group / kHslaBlockRecords + b);
    // Copying four bytes over such a block would wipe bits 2-7 of byte 0, which came from its data
    // stream.
    if (c.blockState[block] & kBlockTimes) continue;
    for (int i = 0; i < kHslaBlockRecords; ++i) {
      const std::size_t at = static_cast<std::size_t>(b * kHslaBlockRecords + i);
      std::memcpy(c.work[static_cast<std::size_t>(group) + at].data(), tags[at].data(), 4);
    }
    c.blockState[block] = static_cast<std::uint8_t>(c.blockState[block] | kBlockTimes);
  }
  return true;
}

// Fills all of the block's work records in place. The state flags are set at the end, so a data
// reply that fails leaves the block to be requested again.
bool HSLA_DecodeBlock(std::int32_t record) {
  Classic& c = g.classic;
  if (record < 0 || record >= c.capacity) return false;
  const std::int32_t block = record & ~(kHslaBlockRecords - 1);
  std::uint8_t& state = c.blockState[static_cast<std::size_t>(block / kHslaBlockRecords)];
  HslaWorkRecord* work = &c.work[static_cast<std::size_t>(block)];
  const std::uint32_t address = ModuleAddress(block);
  const int mode = HSLA_Runtime().diagMode;
  if (mode == 2) {
    const auto m = ReadRam(kHslaReadRaw, address, kHslaBlockRecords);
    if (!m) {
      ReadFailed();
      return false;
    }
    const std::uint8_t* p = m->Payload();
    const std::size_t length = PayloadLength(*m);
    // Counts whole records that really arrived, and no more than the block holds.
    const std::size_t n = std::min<std::size_t>(length / kHslaRawRecord, kHslaBlockRecords);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(work[i].data(), p + i * kHslaRawRecord, kHslaRawRecord);
  } else {
    // The tags go first because the data decoder keeps bits 0-1 of byte 0 and picks the 2 GHz
    // records by bit 0. Tags read earlier for the whole group are used as they are.
    if (!(state & kBlockTimes)) {
      const auto tags = ReadRam(kHslaReadTags, address, kHslaBlockRecords);
      if (!tags) {
        ReadFailed();
        return false;
      }
      HSLA_DecodeBits(work, tags->Payload(), PayloadLength(*tags), kHslaBlockRecords);
      state = static_cast<std::uint8_t>(state | kBlockTimes);
    }
    const auto data = ReadRam(kHslaReadData, address, kHslaBlockRecords);
    if (!data) {
      ReadFailed();
      return false;
    }
    HSLA_DecodeRecords(work, data->Payload(), PayloadLength(*data), kHslaBlockRecords, TwoGig());
    if (mode == 1) {
      // The raw records again, compared with the decoded ones.
      if (const auto m = ReadRam(kHslaReadRaw, address, kHslaBlockRecords)) {
        const std::uint8_t* raw = m->Payload();
        const std::size_t length = PayloadLength(*m);
        const std::size_t n = std::min<std::size_t>(length / kHslaRawRecord, kHslaBlockRecords);
        for (std::size_t i = 0; i < n; ++i)
          // Byte 7 is the host's own (set by the upload walk).
          if (std::memcmp(work[i].data(), raw + i * kHslaRawRecord, 7) != 0 ||
              std::memcmp(work[i].data() + 8, raw + i * kHslaRawRecord + 8, kHslaRawRecord - 8) != 0) {
            // A mismatch is reported once per block and changes nothing else: the decoded records
            // stay in use.
            WIN_Warning("!!decompression error");
            break;
          }
      }
    }
  }
  if (TwoGig()) {
    // Sized on the first 2 GHz block, as it takes 96 bytes per record, which the other modes do
    // without.
    if (c.expansion.size() != static_cast<std::size_t>(c.capacity) * kHslaSubSamples)
      c.expansion.assign(static_cast<std::size_t>(c.capacity) * kHslaSubSamples, 0);
    for (int i = 0; i < kHslaBlockRecords; ++i)
      HSLA_Expand2G(work[i], &c.expansion[static_cast<std::size_t>(block + i) * kHslaSubSamples]);
  }
  state = static_cast<std::uint8_t>(state | kBlockData | kBlockTimes);
  return true;
}

bool HSLA_EnsureDecoded(std::int32_t record) {
  Classic& c = g.classic;
  if (record < 0 || record >= c.capacity) return false;
  const std::uint8_t state = c.blockState[static_cast<std::size_t>(record / kHslaBlockRecords)];
  if (state & kBlockData) return true;
  // Fetching the tags by group serves eight blocks with one request, where the block decoder on
  // its own would ask for them block by block. Raw mode needs no tags.
  if (!(state & kBlockTimes) && HSLA_Runtime().diagMode != 2 && !HSLA_DecodeTimestamps(record)) return false;
  return HSLA_DecodeBlock(record);
}

// ---- The upload --------------------------------------------------------------------------------

namespace {


// The object may be null or the source itself, in which case the cells are written twice with the
// same values. An empty recording is given as 0 to -1, so that last - first + 1 is 0.
void SetNumbers(TraceObject* object, std::int32_t first, std::int32_t last) {
  g.upload.first = first;
  g.upload.last = last;
  for (TraceObject* o : {object, static_cast<TraceObject*>(&HSLA_Source())}) {
    if (!o) continue;
    if (o->firstCell) *o->firstCell = first;
    if (o->lastCell) *o->lastCell = last;
  }
}

// The record numbers of a finished upload (the trigger is record 0).
void Number(TraceObject* object) {
  const HslaUpload& u = g.upload;
  const std::int64_t samples = std::int64_t{u.valid} * Spr();
  // The negative marks for a missing trigger fail this test too. With 1000 listed records of 2
  // samples and a zero point of 500, the numbers run from -1500 to 499; without a trigger, from 1
  // to 2000 for a stack and from -2000 to -1 otherwise.
  if (u.zeroPoint > 0 && u.zeroPoint < samples)
    SetNumbers(object, static_cast<std::int32_t>(u.zeroPoint - samples), static_cast<std::int32_t>(u.zeroPoint - 1));
  else if (HSLA_Settings().stack)
    SetNumbers(object, 1, static_cast<std::int32_t>(samples));
  else
    SetNumbers(object, static_cast<std::int32_t>(-samples), -1);
}

void Finish(TraceObject* object) {
  HslaUpload& u = g.upload;
  // The upload is marked complete and numbered before the calls below tell the analysis about it,
  // so a look back at the state finds the final values.
  u.uploaded = -1;
  Number(object);
  TraceObject& source = HSLA_Source();
  // Header byte 7 of the files SAVE writes: the record format.
  source.backEndBytes[0] = HSLA_Config().sampleMode;
  if (source.zeroTime) *source.zeroTime = u.zeroTime;
  ANA_RecordsChanged(&source);
  ANA_ResetTimeRefs(&source);
  ANA_UpdateTimeRefs(&source, 0);
  DISCONFIG_InvalidateCycles();
  if (TRACE_TimeIsUnset(u.zeroTime)) {
    // Without a trigger time the zero time falls back to an end of the recording: the first time
    // for a stack, the last otherwise. It is looked up after the time references were updated.
    const std::int64_t* cached = HSLA_Settings().stack ? source.firstTime : source.lastTime;
    if (cached && !TRACE_TimeIsUnset(*cached)) u.zeroTime = *cached;
  }
}

// Ends an upload that cannot go on: nothing is listed.
int Abandon(TraceObject* object) {
  // Returns 1 like a completed upload and leaves the complete mark, so the failing read is not
  // tried again until a new upload is requested.
  HslaUpload& u = g.upload;
  u.valid = 0;
  u.zeroPoint = -2;
  u.zeroTime = kTraceTimeUnset;
  u.uploaded = -1;
  SetNumbers(object, 0, -1);
  ANA_RecordsChanged(&HSLA_Source());
  DISCONFIG_InvalidateCycles();
  return 1;
}

// Meaningful just for a record whose predecessor marks it as an absolute time; in others these
// bytes are channel data.
std::uint64_t Absolute48(const HslaWorkRecord& w) {
  std::uint64_t v = 0;
  for (int i = 0; i < 6; ++i) v |= std::uint64_t{w[8 + i]} << (8 * i);
  return v;
}

int UploadNewer(TraceObject* object) {
  HslaUpload& u = g.upload;
  HslaRuntime& rt = HSLA_Runtime();
  // The request flag is used up by one call. After that, 0 says that the upload is already
  // complete.
  if (!rt.uploadNeeded) return u.uploaded == -1 ? 0 : -1;
  rt.uploadNeeded = false;
  std::int32_t counts = 0, total = 0;
  int full = 0;
  HSLA_PollState(&counts, &total, &full, kHslaStatusAll);
  // Pages of the previous recording have to go before the trigger record is read below, or it
  // could be taken from one of them.
  HSLA_ResetPages();
  const HslaStatus& st = HSLA_LastStatus();
  u.count = std::clamp<std::int32_t>(counts, 0, std::min(HSLA_Settings().size, HSLA_Settings().depth));
  // Every record counts as valid here, so no index list is built.
  u.valid = u.count;
  u.writePos = -1;
  u.zeroPoint = -2;
  u.zeroTime = kTraceTimeUnset;
  // On this interface the status field holds the trigger's record offset, not a time as in the
  // classic upload.
  const std::int64_t offset = st.triggerTime;
  if (st.triggerTicks != 0 && offset >= 0 && offset < u.count) {
    // With 1000 records, offset 600 and one sample each, the zero point is 400. The numbers then
    // run from -600 to 399, and physical record 600 becomes record 0.
    u.zeroPoint = (std::int64_t{u.count} - offset) * Spr();
    // If the page cannot be read, the zero point still stands and just the zero time stays unset.
    if (const HslaPageRecord* r = HSLA_PageRecord(static_cast<std::int32_t>(offset))) {
      const std::uint64_t ticks = std::uint64_t{HSLA_Get32(r->data() + 12)} | std::uint64_t{HSLA_Get32(r->data() + 16)} << 32;
      u.zeroTime = HSLA_TicksToTime(ticks) - HSLA_FourTenths(static_cast<std::int64_t>(st.triggerTicks) - 2176);
    }
  }
  Finish(object);
  return 1;
}

}  // namespace

// Returns 1 when an upload ended in this call, 0 when there was nothing to do and -1 when there
// are no finished records yet. An interrupted walk is taken up again by the next call.
int HSLA_Upload(TraceObject* object, const void* progress) {
  HslaUpload& u = g.upload;
  HslaRuntime& rt = HSLA_Runtime();
  const std::uint8_t state = HSLA_StateByte();
  if (state & kHslaLoaded) return 0;
  const std::uint8_t base = HSLA_BaseState();
  if (base == kHslaDisable || base == kHslaAbsent || !HSLA_LinkUsable()) {
    SetNumbers(object, 0, -1);
    u.uploaded = -1;
    return -1;
  }
  // While recording, just the counters are polled and provisional numbers set: 300 records of 2
  // samples show as -600 to -1.
  if (base == kHslaArm || base == kHslaTrigger) {
    std::int32_t counts = 0, total = 0;
    int full = 0;
    HSLA_PollState(&counts, &total, &full, kHslaStatusState | kHslaStatusCounters);
    SetNumbers(object, static_cast<std::int32_t>(-std::int64_t{counts} * Spr()), -1);
    // Keeps the remainder below from dividing by zero.
    const std::int32_t size = std::max(1, HSLA_Settings().size);
    u.triggerOffset = static_cast<std::int32_t>(HSLA_LastStatus().recordCounter % static_cast<std::uint32_t>(size));
    return -1;
  }
  if (rt.newInterface) return UploadNewer(object);
  Classic& c = g.classic;
  if (rt.uploadNeeded) {
    rt.uploadNeeded = false;
    std::int32_t counts = 0, total = 0;
    int full = 0;
    HSLA_PollState(&counts, &total, &full, kHslaStatusAll);
    if (c.capacity == 0) HSLA_AllocBuffers();
    // Module addresses are worked out relative to this counter, so it has to be stored before the
    // first block is read.
    u.pollCounter = HSLA_LastStatus().recordCounter;
    HSLA_ResetUpload();
    u.count = std::clamp<std::int32_t>(counts, 0, std::min(c.capacity, std::max(0, HSLA_Settings().size)));
    // Provisional numbers for the time the walk takes; the final ones depend on how many records
    // get listed and where the trigger is found.
    SetNumbers(object, static_cast<std::int32_t>(-std::int64_t{u.count} * Spr()), -1);
  } else if (u.uploaded == -1) {
    return 0;
  }
  // Start of a walk. A resumed one has a positive count here and goes on with the stored write
  // position, reference and absolute time.
  if (u.uploaded == 0) {
    if (u.count <= 0) {
      u.valid = 0;
      u.zeroTime = kTraceTimeUnset;
      Finish(object);
      return 1;
    }
    const HslaStatus& st = HSLA_LastStatus();
    if (st.triggerTicks != 0) {
      u.zeroTime = st.triggerTime - HSLA_FourTenths(static_cast<std::int64_t>(st.triggerTicks) + 2048);
    } else {
      u.zeroTime = kTraceTimeUnset;
      // Stops the search for the trigger in the walk, which runs while the zero point is -1.
      u.zeroPoint = -2;
    }
    const std::int32_t lastRecord = u.count - 1;
    if (!HSLA_EnsureDecoded(lastRecord)) return Abandon(object);
    const HslaWorkRecord& w = c.work[static_cast<std::size_t>(lastRecord)];
    // The walk measures all times back from the newest record, so that one must be a pure
    // timestamp record with the low four bits of byte 0 clear.
    if (w[0] & 0x0F) {
      WIN_Warning("!!Halvermoorstead timestamp error");
      return Abandon(object);
    }
    u.writePos = u.count - 1;
    u.absolute = 0;
    // Starting from the newest record's own counter makes its distance 0.
    u.reference = std::uint64_t{w[1]} | std::uint64_t{w[2]} << 8 | std::uint64_t{w[3]} << 16;
  }
  const std::uint32_t began = OS_GetTimeMs();
  const int spr = Spr();
  const std::int64_t ddr = HSLA_Settings().ddrOffset;
  // Goes from the newest record to the oldest, as times are distances back from a later record.
  // The start skips what earlier calls have done.
  for (std::int32_t o = u.count - 1 - u.uploaded; o >= 0; --o) {
    const std::int32_t done = u.count - 1 - o;
    // The clock is looked at every 4096 records. It starts anew with each call, so a resumed walk
    // gets past the point where it stopped.
    if (done % 4096 == 0 && done != 0) {
      // Scaled to 0-200: 4096 of 8192 records give 100.
      const int progressValue = static_cast<int>(std::int64_t{done} * 200 / u.count);
      if (progress) {
        if (OS_GetTimeMs() - began > 100) {
          u.uploaded = done;
          // A progress pointer of 1 allows the interruption but has no place for the value. With
          // null the walk runs through to its end.
          if (reinterpret_cast<std::uintptr_t>(progress) > 1) *static_cast<int*>(const_cast<void*>(progress)) = progressValue;
          return -1;
        }
      } else {
        // The status bar counts per cent: half the progress value.
        WIN_SetProgress(progressValue / 2, kLoadingText);
        WIN_Service();
      }
    }
    if (!HSLA_EnsureDecoded(o)) return Abandon(object);
    HslaWorkRecord& w = c.work[static_cast<std::size_t>(o)];
    w[7] = 0;
    const std::uint8_t b0 = w[0];
    const std::uint64_t ticks = std::uint64_t{w[1]} | std::uint64_t{w[2]} << 8 | std::uint64_t{w[3]} << 16;
    const bool timestampOnly = (b0 & 0x0F) == 0;
    if (timestampOnly) {
      std::uint8_t before = 0;
      if (o > 0) {
        // The data of the older record are needed, not just its tags, because bit 3 of byte 0
        // comes from its status byte. Decoding writes in place, so the reference to the current
        // record stays valid.
        if (!HSLA_EnsureDecoded(o - 1)) return Abandon(object);
        before = c.work[static_cast<std::size_t>(o - 1)][0];
      }
      w[7] = before;
      if (before & 0x08) {
        // Time and reference change together: older records are then measured from this record's
        // absolute time and its counter.
        u.absolute = HSLA_AbsoluteToTime(Absolute48(w));
        u.reference = ticks;
      }
    }
    // Ticks since this record up to the reference (wraps counted in).
    const std::int64_t delta = static_cast<std::int64_t>(u.reference - ticks);
    const std::int64_t time = u.absolute - HSLA_FourTenths(delta * 128);
    c.times[static_cast<std::size_t>(o)] = time;
    bool listed = !timestampOnly;
    // The counter wrapped at this record, so older ones hold larger values. The reference gains
    // 2^24 after this record's own time is done: reference 0x10 against an older 0xFFFFF0 then
    // gives 0x20 ticks.
    if (b0 & 0x02) {
      u.reference += 0x1000000;
      // Such a record is listed when bit 1 is the sole one set in the low four.
      listed = (b0 & 0x0F) == 2;
    }
    if (!listed) continue;
    c.index[static_cast<std::size_t>(u.writePos)] = o;
    // Times fall along the walk, so the first listed record at or before the zero time contains
    // the trigger.
    if (u.zeroPoint == -1 && !TRACE_TimeIsUnset(u.zeroTime) && time <= u.zeroTime) {
      // Samples from this record to the end. With 1000 records, write position 899 and 4 samples
      // each that is 404. For time 100, an offset of 10 and zero time 125, sample 2 at 120 is the
      // last not after it, which leaves 402.
      std::int64_t zero = (std::int64_t{u.count} - u.writePos) * spr;
      for (int n = spr - 1; n >= 1; --n)
        if (time + ddr * n <= u.zeroTime) {
          zero -= n;
          break;
        }
      u.zeroPoint = zero;
    }
    --u.writePos;
  }
  u.valid = u.count - u.writePos - 1;
  Finish(object);
  return 1;
}

void HSLA_Diagnostics(int code) {
  // A change of mode restarts the upload, since the blocks must be read again in the new way.
  HslaRuntime& rt = HSLA_Runtime();
  switch (code) {
    case 0:
      rt.diagMode = 0;
      HSLA_ResetUpload();
      break;
    case 1:
      if (HSLA_Present())
        for (const char* line : {"0x1120 Integrator decompression diagnostics ON", "0x1121 Integrator decompression OFF",
                                 "0x1122 Integrator timestamp diag"})
          DIAG_PrintAreaLine(line);
      break;
    case 0x1120:
      rt.diagMode = 1;
      HSLA_ResetUpload();
      break;
    case 0x1121:
      rt.diagMode = 2;
      HSLA_ResetUpload();
      break;
    case 0x1122:
      HSLA_ResetUpload();
      break;
    default: break;
  }
}

// ---- Pages of the newer interface --------------------------------------------------------------

namespace {

Segment* SegmentOf(int segment, bool make) {
  Pages& p = g.pages;
  if (segment < 0 || segment >= kMaxSegments) return nullptr;
  if (static_cast<std::size_t>(segment) >= p.segments.size()) {
    if (!make) return nullptr;
    // Growing the list can move all segments, so a pointer taken before a call that may grow it
    // must be fetched again. Segments skipped over are created empty.
    p.segments.resize(static_cast<std::size_t>(segment) + 1);
  }
  return &p.segments[static_cast<std::size_t>(segment)];
}

void DropSlotsOf(int segment) {
  for (PageSlot& s : g.pages.slots)
    if (s.segment == segment) s.segment = s.page = -1;
}

}  // namespace

void HSLA_FreeSegment(int segment) {
  Segment* s = SegmentOf(segment, false);
  if (!s) return;
  // The slots are released first; their records would otherwise be shown for pages that are no
  // longer held.
  DropSlotsOf(segment);
  s->pool = MemoryPool{};
  // The entries point into the pool that was just dropped, so they all return to the state not
  // read.
  for (PageEntry& e : s->pages) e = PageEntry{};
}

void HSLA_ResetPages() {
  // Freeing each segment also detaches its slots, which clearing the list alone would not do.
  for (std::size_t i = 0; i < g.pages.segments.size(); ++i) HSLA_FreeSegment(static_cast<int>(i));
  g.pages.segments.clear();
  g.pages.nextSlot = 0;
}

void HSLA_TrimMemory() {
  // Frees one segment at a time and asks for the load again, at most ten times per call, as the
  // load need not fall at once.
  for (int round = 0; round < 10 && g_memoryLoad() >= kHslaMemoryLoadLimit; ++round) {
    int oldest = -1;
    for (std::size_t i = 0; i < g.pages.segments.size(); ++i) {
      const Segment& s = g.pages.segments[i];
      // Segments without a pool hold nothing that could be freed and are passed over.
      if (s.pool && (oldest < 0 || s.sequence < g.pages.segments[static_cast<std::size_t>(oldest)].sequence))
        oldest = static_cast<int>(i);
    }
    if (oldest < 0) break;
    HSLA_FreeSegment(oldest);
  }
}

int HSLA_PagesHeld() {
  int n = 0;
  for (const Segment& s : g.pages.segments)
    for (const PageEntry& e : s.pages) n += e.state == 1;
  return n;
}

// Reads the page that holds the record and keeps it compressed; decoding waits until a record is
// asked for. Returns 1 when the page is held, else 0.
int HSLA_FetchPage(std::int32_t record) {
  if (record < 0) return 0;
  const int segment = record / kHslaSegmentRecords;
  const int page = (record % kHslaSegmentRecords) / kHslaPageRecords;
  Segment* s = SegmentOf(segment, true);
  if (!s) return 0;
  s->pages[static_cast<std::size_t>(page)].state = 2;
  const auto request = HSLA_NewRequest(kHslaMsgReadRam, 0, kHslaReadPages);
  EmuMessage& m = *request;
  // Requests start at a page boundary: record 1000 is read from 512.
  m.SetWord(kEmuParam0, static_cast<std::uint32_t>(record & ~(kHslaPageRecords - 1)));
  m.SetWord(kEmuParam1, kHslaPageRecords);
  m.SetWord(kEmuParam2, 0);
  const int status = HSLA_Send(m, 28, 28);
  if (status != 1) {
    // Nothing is decoded from a reply that did not arrive.
    s->pages[static_cast<std::size_t>(page)].state = 0;
    ReadFailed();
    return 0;
  }
  const std::size_t length = std::min<std::size_t>(m.ReplyLength(), kEmuSlotPayload);
  const std::size_t rounded = (length + 3) & ~std::size_t{3};
  // Trimming may free the very segment being filled, so it comes before the pool is looked at and
  // the segment is fetched again after it.
  HSLA_TrimMemory();
  s = SegmentOf(segment, true);
  if (!s->pool) {
    s->pool = MEM_PoolCreate(64 * 1024, 16 * 1024, false);
    s->sequence = ++g.pages.sequence;
  }
  // At least 4 bytes are asked for, so that an empty reply is not taken for a lack of memory.
  auto* copy = s->pool ? static_cast<std::uint8_t*>(MEM_PoolAlloc(s->pool, std::max<std::size_t>(rounded, 4))) : nullptr;
  if (!copy) {
    // When no memory is to be had, all pages are given up, not just this one.
    HSLA_ResetPages();
    return 0;
  }
  std::memcpy(copy, m.Payload(), length);
  std::memset(copy + length, 0, rounded - length);
  PageEntry& e = s->pages[static_cast<std::size_t>(page)];
  e.data = copy;
  // The true length is kept, so that the decoder does not take the zero padding for codes.
  e.length = static_cast<std::uint32_t>(length);
  e.state = 1;
  return 1;
}

// The pointer holds until the slot is given to another page or its segment is freed. Since slots
// go round in turn, decoding eight further pages replaces the records.
const HslaPageRecord* HSLA_PageRecord(std::int32_t record) {
  if (record < 0) return nullptr;
  const int segment = record / kHslaSegmentRecords;
  const int page = (record % kHslaSegmentRecords) / kHslaPageRecords;
  Segment* s = SegmentOf(segment, true);
  if (!s) return nullptr;
  if (s->pages[static_cast<std::size_t>(page)].state != 1 && !HSLA_FetchPage(record)) return nullptr;
  // The fetch may have freed or cleared segments, so the earlier pointer is not used any further.
  s = SegmentOf(segment, false);
  if (!s) return nullptr;
  PageEntry& e = s->pages[static_cast<std::size_t>(page)];
  if (e.state != 1) return nullptr;
  if (e.slot < 0) {
    Pages& p = g.pages;
    const int k = p.nextSlot;
    p.nextSlot = (p.nextSlot + 1) % kHslaPageSlots;
    PageSlot& slot = p.slots[static_cast<std::size_t>(k)];
    // The page that had this slot loses its link and is decoded again from its compressed copy
    // when next needed.
    if (slot.segment >= 0)
      if (Segment* held = SegmentOf(slot.segment, false)) held->pages[static_cast<std::size_t>(slot.page)].slot = -1;
    // A page that decodes short then ends in zero records instead of those of the previous page.
    std::fill(slot.records.begin(), slot.records.end(), HslaPageRecord{});
    const int n = HSLA_DecompressPages(slot.records.data(), e.data, e.length, kHslaPageRecords);
    if (n != kHslaPageRecords) WIN_Warning("!!internal decompression error");
    slot.segment = segment;
    slot.page = page;
    e.slot = k;
  }
  // Record 525000 is in segment 1 at 712, thus in page 1 of it, and is entry 200 of the slot.
  return &g.pages.slots[static_cast<std::size_t>(e.slot)].records[static_cast<std::size_t>(record % kHslaPageRecords)];
}
