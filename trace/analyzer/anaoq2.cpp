// The block cache of the OQ2 trace unit and its readers (see anaoq2.h).
//
// The unit's records are read in blocks of 512.  A block arrives packed (or
// unpacked with compression mode 0), by one message or in a cluster of
// blocks on the link's stream channel; its packed bytes stay in the pool of
// its group of 2^19 records, and the blocks being read are unpacked into a
// ring of 256 slots of 512 samples.  When the host runs short of memory the
// groups are freed oldest first.
#include "trace/analyzer/anaoq2.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/mem.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "core/cbf.h"
#include "core/message.h"
#include "drivers/link.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"

namespace {

constexpr int kReadMessage = 80;
constexpr std::int32_t kGroupRecords = 1 << kOq2GroupShift;
constexpr int kTrimLoad = 900;   // tenths of a percent
constexpr int kTrimPasses = 10;
constexpr std::uint32_t kPoolBlock = 1u << 20;
constexpr std::uint32_t kPoolThreshold = 1u << 14;
constexpr std::int32_t kUploadRecords = 0x100000;
constexpr int kMaxCluster = kOq2WarpBuffers;

// States of a block.
constexpr std::uint8_t kAbsent = 0;
constexpr std::uint8_t kPresent = 1;
constexpr std::uint8_t kRequested = 2;
// A block that arrived but did not give 512 samples: it has no samples and
// is not asked for again until the cache is reset.
constexpr std::uint8_t kUnusable = 3;

struct Group {
  std::array<std::uint8_t, kOq2BlocksPerGroup> state{};
  std::array<std::uint8_t*, kOq2BlocksPerGroup> unpacked{};
  std::array<const std::uint8_t*, kOq2BlocksPerGroup> packed{};
  std::array<std::uint32_t, kOq2BlocksPerGroup> packedLength{};
  std::array<std::uint8_t, kOq2BlocksPerGroup> mode{};  // the compression mode the block came in
  MemoryPool pool;
  std::int32_t stamp = 0;
};

struct Slot {
  std::int16_t group = -1;
  std::int16_t block = -1;
  std::array<std::uint8_t, kOq2BlockBytes> samples{};
};

struct Cache {
  std::vector<std::unique_ptr<Group>> groups;  // kOq2SpareGroups before and after
  int usedGroups = 0;                          // groups of the depth
  std::vector<Slot> ring;
  std::uint32_t slotCounter = 0;
  std::int32_t stampCounter = 0;
  const std::uint8_t* lastSamples = nullptr;
  std::int32_t lastFirst = 0;
  // The outstanding cluster of a stream request.
  std::int32_t outFirst = 0;
  int outBlocks = 0;   // blocks still expected
  int outCluster = 0;  // blocks of the cluster
  int pollFailures = 0;
  bool inStream = false;  // a stream packet is being stored
  int successfulWaits = 0;
  // Analyzer.UPLOADTEST.
  std::int32_t uploadFirst = 0;
  int uploadCluster = 0;
  int uploadOutstanding = 0;
  std::uint32_t uploadFlags = 0;
};

Cache g_cache;
Oq2State g_state;
Oq2MemoryLoadFn g_memoryLoad = &OS_GetMemoryLoad;

void Reset() {
  g_cache = Cache{};
  g_state = Oq2State{};
  g_memoryLoad = &OS_GetMemoryLoad;
}
KvnResetRegistration g_reset(&Reset);

Group* GroupAt(int g) {
  const int index = g + kOq2SpareGroups;
  if (g < 0 || g >= g_cache.usedGroups || index >= static_cast<int>(g_cache.groups.size())) return nullptr;
  return g_cache.groups[static_cast<std::size_t>(index)].get();
}

int GroupOf(std::int32_t record) { return record >> kOq2GroupShift; }
int BlockOf(std::int32_t record) { return (record >> 9) & (kOq2BlocksPerGroup - 1); }

std::uint8_t* Bytes(TraceRecord* record) { return reinterpret_cast<std::uint8_t*>(record); }
std::int32_t First(const TraceObject* o) { return o && o->firstCell ? *o->firstCell : 0; }
bool InRange(const TraceObject* o, std::int32_t record) {
  return o && o->firstCell && o->lastCell && record >= *o->firstCell && record <= *o->lastCell;
}

int TimeShift() {
  switch (g_state.resolution) {
    case Oq2Resolution::Ns5: return 2;
    case Oq2Resolution::Ns10: return 1;
    case Oq2Resolution::Ns20: return 0;
  }
  return 0;
}

std::int64_t SampleTime(const std::uint8_t* sample) {
  return static_cast<std::int64_t>(LoadU64LE(sample + 12) >> TimeShift());
}

void MarkRecord(TraceRecord* out) {
  std::uint8_t* d = Bytes(out);
  d[0] = 1;
  d[1] = 0x6F;
  out->objectFlags = 0;
}

// ---- Unpacking ----------------------------------------------------------------------------------

struct Triple {
  std::uint32_t a, b, c;
};

inline unsigned TableIndex(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::uint32_t y = a ^ b ^ c;
  const std::uint32_t x = y ^ (y >> 12) ^ (y >> 24);
  return (x ^ (x >> 6)) & 0x3Fu;
}

inline std::uint32_t ReplaceBytes(std::uint32_t word, unsigned nibble, const std::uint8_t*& p) {
  for (unsigned i = 0; i < 4; ++i)
    if (nibble & (1u << i)) {
      word = (word & ~(0xFFu << (8 * i))) | (std::uint32_t{*p++} << (8 * i));
    }
  return word;
}

inline unsigned Popcount4(unsigned n) { return (n & 1) + ((n >> 1) & 1) + ((n >> 2) & 1) + ((n >> 3) & 1); }

// Unpacks up to maxSamples; *used is where the stream stopped.
int Unpack(const std::uint8_t* data, std::size_t length, std::uint8_t* out, int maxSamples, std::size_t* used) {
  Triple table[64] = {};
  std::uint32_t a = 0, b = 0, c = 0, d = 0, t = 0;
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + length;
  int n = 0;
  while (n < maxSamples && p < end) {
    const std::uint8_t* step = p;
    const unsigned h = *p++;
    if (h == 0x0F) {
      if (end - p < 4) {
        p = step;
        break;
      }
      t = LoadU32LE(p);
      p += 4;
      a = b = c = d = 0;
      std::memset(table, 0, sizeof table);
      continue;
    }
    unsigned dBytes;
    if ((h & 3) == 3) {
      if (p == end) {
        p = step;
        break;
      }
      const unsigned x = *p++;
      const unsigned kind = h & 0xC;
      dBytes = kind == 4 ? 2 : kind == 8 ? 4 : 1;
      const std::size_t need = Popcount4(h >> 4) + Popcount4(x & 0xF) + Popcount4(x >> 4) + dBytes;
      if (static_cast<std::size_t>(end - p) < need) {
        p = step;
        break;
      }
      a = ReplaceBytes(a, h >> 4, p);
      b = ReplaceBytes(b, x & 0xF, p);
      c = ReplaceBytes(c, x >> 4, p);
      table[TableIndex(a, b, c)] = Triple{a, b, c};
    } else {
      dBytes = (h & 3) == 1 ? 2 : (h & 3) == 2 ? 4 : 1;
      if (static_cast<std::size_t>(end - p) < dBytes) {
        p = step;
        break;
      }
      const Triple& e = table[h >> 2];
      a = e.a;
      b = e.b;
      c = e.c;
    }
    if (dBytes == 1) {
      d = (d & ~0xFFu) | *p;
    } else if (dBytes == 2) {
      d = (d & ~0xFFFFu) | LoadU16LE(p);
    } else {
      d = LoadU32LE(p);
    }
    p += dBytes;
    std::uint8_t* s = out + static_cast<std::size_t>(n) * kOq2SampleSize;
    StoreU32LE(s, a);
    StoreU32LE(s + 4, b);
    StoreU32LE(s + 8, c);
    s[12] = 0;
    StoreU32LE(s + 13, d);
    s[17] = static_cast<std::uint8_t>(t);
    s[18] = static_cast<std::uint8_t>(t >> 8);
    s[19] = static_cast<std::uint8_t>(t >> 16);
    ++n;
  }
  if (used) *used = static_cast<std::size_t>(p - data);
  return n;
}

// Whether the rest of a stream holds another whole sample step (0x0F
// steps give none).
bool MoreSamples(const std::uint8_t* p, std::size_t length) {
  std::size_t at = 0;
  while (at < length) {
    const unsigned h = p[at++];
    if (h == 0x0F) {
      if (length - at < 4) return false;
      at += 4;
      continue;
    }
    std::size_t need;
    if ((h & 3) == 3) {
      if (at == length) return false;
      const unsigned x = p[at++];
      const unsigned kind = h & 0xC;
      need = Popcount4(h >> 4) + Popcount4(x & 0xF) + Popcount4(x >> 4) + (kind == 4 ? 2 : kind == 8 ? 4 : 1);
    } else {
      need = (h & 3) == 1 ? 2 : (h & 3) == 2 ? 4 : 1;
    }
    return length - at >= need;
  }
  return false;
}

// ---- Block table ------------------------------------------------------------------------------------

void ForgetLast() {
  g_cache.lastSamples = nullptr;
  g_cache.lastFirst = 0;
}

void FreeSlotsOf(int g) {
  for (Slot& s : g_cache.ring)
    if (s.group == g) s.group = s.block = -1;
  if (g_cache.lastSamples) {
    const std::int32_t first = g_cache.lastFirst;
    if (GroupOf(first) == g) ForgetLast();
  }
}

// The stream of the outstanding cluster ended: its blocks still asked for
// are absent again.
void EndOutstanding() {
  for (int k = 0; k < g_cache.outCluster; ++k) {
    const std::int32_t s = g_cache.outFirst + k * kOq2BlockRecords;
    if (Group* grp = GroupAt(GroupOf(s)); grp && grp->state[static_cast<std::size_t>(BlockOf(s))] == kRequested)
      grp->state[static_cast<std::size_t>(BlockOf(s))] = kAbsent;
  }
  g_cache.outBlocks = 0;
  g_cache.outCluster = 0;
}

// One poll of the stream: false when it failed (the stream has ended then).
bool PollOnce() {
  if (LINK_PollStream() >= 0) return true;
  if (g_cache.outBlocks > 0) EndOutstanding();
  return false;
}

void HalveWarpBlocks() {
  AnalyzerControl& c = ANA_Control();
  AnalyzerHardware& h = ANA_Hardware();
  c.warpBlocks /= 2;
  h.clusterSize /= 2;
  if (c.warpBlocks < 3) {
    c.warpBlocks = 0;
    h.clusterSize = 0;
  }
  g_cache.pollFailures = 0;
  g_cache.successfulWaits = 0;
}

// Counts a failed poll of a block read; enough of them halve the WARP block count.
void CountPollFailure() {
  ++g_cache.pollFailures;
  if (g_cache.pollFailures > 10 && g_cache.pollFailures > g_cache.successfulWaits / 100) HalveWarpBlocks();
}

// Brings the block of record r into the table (state present); false when
// it could not be had.
bool FetchBlock(std::int32_t r) {
  const std::int32_t start = r & ~(kOq2BlockRecords - 1);
  Group* grp = GroupAt(GroupOf(r));
  if (!grp) return false;
  std::uint8_t& state = grp->state[static_cast<std::size_t>(BlockOf(r))];
  for (;;) {
    if (state == kPresent) {
      ++g_cache.successfulWaits;
      return true;
    }
    if (state == kUnusable) return false;
    // A cluster is at most as many blocks as the WARP buffers.
    const int cluster = std::min(ANA_Hardware().clusterSize, kMaxCluster);
    if (ANA_Control().warpBlocks == 0 || cluster <= 0) {
      state = kRequested;
      ANA_ReadOq2Block(start, kOq2BlockRecords);
      if (state == kRequested) state = kAbsent;
      return state == kPresent;
    }
    if (state == kAbsent) {
      while (g_cache.outBlocks > 0)
        if (!PollOnce()) ++g_cache.pollFailures;
      const std::int32_t span = kOq2BlockRecords * cluster;
      const std::int32_t s = start - start % span;
      if (ANA_RequestOq2Blocks(s, cluster, (start - s) / kOq2BlockRecords) != 1) return false;
      g_cache.outFirst = s;
      g_cache.outBlocks = cluster;
      g_cache.outCluster = cluster;
      for (int k = 0; k < cluster; ++k) {
        const std::int32_t at = s + k * kOq2BlockRecords;
        Group* other = at < g_state.depth ? GroupAt(GroupOf(at)) : nullptr;
        if (other && other->state[static_cast<std::size_t>(BlockOf(at))] == kAbsent)
          other->state[static_cast<std::size_t>(BlockOf(at))] = kRequested;
      }
      LINK_StartStream(&ANA_Oq2BlockReceived);
    }
    bool failed = false;
    while (state == kRequested && g_cache.outBlocks > 0) {
      if (!PollOnce()) {
        failed = true;
        break;
      }
    }
    // The cluster ended without the block (packets of other blocks came in
    // its place): a receive error as a failed poll is.
    if (state == kRequested) state = kAbsent;
    if (failed || state == kAbsent) CountPollFailure();
  }
}

// The ring, and a block table for the OQ2 depth (the depth may be known
// only after the buffers were allocated).  The table grows only with a
// deeper unit; the blocks held for the smaller one are dropped.
void EnsureTable() {
  if (g_cache.ring.empty()) g_cache.ring.resize(kOq2RingSlots);
  const std::int64_t depth = std::max<std::int64_t>(g_state.depth, 0);
  const int used = static_cast<int>((depth + kGroupRecords - 1) >> kOq2GroupShift);
  if (!g_cache.groups.empty() && used <= g_cache.usedGroups) return;
  ANA_ResetOq2Cache();
  g_cache.groups.clear();
  const std::size_t total = static_cast<std::size_t>(used + 2 * kOq2SpareGroups);
  for (std::size_t i = 0; i < total; ++i) g_cache.groups.push_back(std::make_unique<Group>());
  g_cache.usedGroups = used;
}

}  // namespace

Oq2State& ANA_Oq2() { return g_state; }

Oq2MemoryLoadFn& ANA_Oq2MemoryLoad() { return g_memoryLoad; }

int ANA_Oq2BlockState(std::int32_t record) {
  const Group* grp = GroupAt(GroupOf(record));
  return grp ? grp->state[static_cast<std::size_t>(BlockOf(record))] : -1;
}

int ANA_UnpackOq2Block(const std::uint8_t* data, std::size_t length, std::uint8_t* out, int maxSamples) {
  if (!data || !out || maxSamples <= 0) return 0;
  return Unpack(data, length, out, maxSamples, nullptr);
}

void ANA_AllocOq2Buffers() {
  AnalyzerHardware& h = ANA_Hardware();
  const int warp = ANA_Control().warpBlocks;
  h.clusterSize = warp ? warp : 4;
  EnsureTable();
  ForgetLast();
}

void ANA_FreeOq2Group(int g) {
  Group* grp = GroupAt(g);
  if (!grp) return;
  if (grp->pool) MEM_PoolReset(grp->pool);
  grp->pool = MemoryPool{};
  grp->unpacked.fill(nullptr);
  grp->state.fill(kAbsent);
  grp->packed.fill(nullptr);
  grp->packedLength.fill(0);
  FreeSlotsOf(g);
}

void ANA_ResetOq2Cache() {
  // From inside the stream callback the stream is ended rather than polled.
  if (g_cache.inStream && g_cache.outBlocks > 0) LINK_StartStream(nullptr);
  while (!g_cache.inStream && g_cache.outBlocks > 0)
    if (!PollOnce()) break;
  EndOutstanding();
  for (int g = 0; g < g_cache.usedGroups; ++g) ANA_FreeOq2Group(g);
  for (Slot& s : g_cache.ring) s.group = s.block = -1;
  ForgetLast();
}

void ANA_TrimOq2Cache() {
  for (int pass = 0; pass < kTrimPasses && g_memoryLoad() >= kTrimLoad; ++pass) {
    int oldest = -1;
    for (int g = 0; g < g_cache.usedGroups; ++g) {
      const Group* grp = GroupAt(g);
      if (grp->pool && (oldest < 0 || grp->stamp < GroupAt(oldest)->stamp)) oldest = g;
    }
    if (oldest < 0) return;
    ANA_FreeOq2Group(oldest);
  }
}

void ANA_StoreOq2Block(int g, int b, const std::uint8_t* data, std::size_t length) {
  Group* grp = GroupAt(g);
  if (!grp || b < 0 || b >= kOq2BlocksPerGroup || (!data && length)) return;
  if (!grp->pool) {
    ANA_TrimOq2Cache();
    grp->pool = MEM_PoolCreate(kPoolBlock, kPoolThreshold, false);
    if (!grp->pool) {
      ANA_ResetOq2Cache();
      return;
    }
    grp->stamp = g_cache.stampCounter++;
  }
  void* room = MEM_PoolAlloc(grp->pool, std::max<std::size_t>(length, 1));
  if (!room) {
    ANA_ResetOq2Cache();
    return;
  }
  if (length) std::memcpy(room, data, length);
  const std::size_t i = static_cast<std::size_t>(b);
  grp->packed[i] = static_cast<const std::uint8_t*>(room);
  grp->packedLength[i] = static_cast<std::uint32_t>(length);
  grp->mode[i] = static_cast<std::uint8_t>(ANA_Control().compressionMode);
  grp->state[i] = kPresent;
}

const std::uint8_t* ANA_GetOq2Sample(std::int32_t r, std::uint32_t mask) {
  if (g_cache.lastSamples && r >= g_cache.lastFirst && r - g_cache.lastFirst < kOq2BlockRecords)
    return g_cache.lastSamples + static_cast<std::size_t>(r - g_cache.lastFirst) * kOq2SampleSize;
  if (r < 0 || r >= g_state.depth) return nullptr;
  EnsureTable();
  const int g = GroupOf(r), b = BlockOf(r);
  Group* grp = GroupAt(g);
  if (!grp) return nullptr;
  const std::size_t i = static_cast<std::size_t>(b);
  if (!grp->unpacked[i]) {
    if (grp->state[i] != kPresent && !FetchBlock(r)) return nullptr;
    // The group may have been freed while the block was fetched.
    if (grp->state[i] != kPresent) return nullptr;
    const std::uint32_t ring = (mask & kOq2SmallCache) ? kOq2SmallRingSlots - 1 : kOq2RingSlots - 1;
    Slot& slot = g_cache.ring[g_cache.slotCounter & ring];
    ++g_cache.slotCounter;
    if (slot.group >= 0) {
      if (Group* owner = GroupAt(slot.group)) owner->unpacked[static_cast<std::size_t>(slot.block)] = nullptr;
      if (g_cache.lastSamples == slot.samples.data()) ForgetLast();
    }
    slot.group = slot.block = -1;
    const std::uint8_t* packed = grp->packed[i];
    const std::size_t length = grp->packedLength[i];
    bool whole;
    if (grp->mode[i] == 0) {
      whole = length == kOq2BlockBytes;
      if (whole) std::memcpy(slot.samples.data(), packed, kOq2BlockBytes);
    } else {
      std::size_t used = 0;
      const int n = Unpack(packed, length, slot.samples.data(), kOq2BlockRecords, &used);
      // The unit pads its data to whole words: up to four bytes after the
      // last sample are no further step.
      whole = n == kOq2BlockRecords && (length - used <= 4 || !MoreSamples(packed + used, length - used));
    }
    if (!whole) {
      grp->state[i] = kUnusable;
      WIN_Warning("!!internal decompression error");
      return nullptr;
    }
    slot.group = static_cast<std::int16_t>(g);
    slot.block = static_cast<std::int16_t>(b);
    grp->unpacked[i] = slot.samples.data();
  }
  g_cache.lastSamples = grp->unpacked[i];
  g_cache.lastFirst = r & ~(kOq2BlockRecords - 1);
  return g_cache.lastSamples + static_cast<std::size_t>(r & (kOq2BlockRecords - 1)) * kOq2SampleSize;
}

// ---- Readers ------------------------------------------------------------------------------------------

int ANA_Oq2Read(TraceObject* o, std::int32_t r, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  std::uint8_t* d = Bytes(out);
  const std::int64_t rel = std::int64_t{r} - First(o);
  const std::uint8_t* p =
      InRange(o, r) && rel >= 0 ? ANA_GetOq2Sample(static_cast<std::int32_t>(rel >> 1), mask) : nullptr;
  if (p) {
    const std::size_t half = static_cast<std::size_t>(rel & 1) * 5;
    std::memcpy(d + 64, p + half, 5);
    d[74] = p[10];
    d[75] = p[11];
    if (mask & kTraceReadTime) out->timestamp = SampleTime(p);
  } else {
    std::memset(d + 64, 0, 3);
    d[74] = 0x20;
    d[75] = 0;
  }
  MarkRecord(out);
  d[120] = static_cast<std::uint8_t>((d[75] >> 6) & 1);
  out->flags = 0x40008;
  out->laneMask = 0;
  out->width = 0;
  return 0;
}

int ANA_Oq2RawRead(TraceObject* o, std::int32_t r, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  const std::int64_t rel = std::int64_t{r} - First(o);
  const std::uint8_t* p =
      InRange(o, r) && rel >= 0 ? ANA_GetOq2Sample(static_cast<std::int32_t>(rel), mask) : nullptr;
  MarkRecord(out);
  if (!p) return 0;
  out->formatWord64 = LoadU32LE(p);
  out->formatWord68 = LoadU32LE(p + 4);
  out->formatWord72 = LoadU32LE(p + 8);
  if (mask & kTraceReadTime) out->timestamp = SampleTime(p);
  if (AnaRecordHookFn hook = ANA_Control().recordHook) hook(o, r, out, &ANA_Oq2Neighbour, mask);
  return 0;
}

void ANA_Oq2Neighbour(TraceObject* o, std::int32_t r, TraceRecord* out) {
  const std::int64_t sample = (std::int64_t{r} - First(o)) / std::max(ANA_Control().recordsPerSample, 1);
  const std::uint8_t* p = sample >= 0 && sample < g_state.depth
                              ? ANA_GetOq2Sample(static_cast<std::int32_t>(sample), 0)
                              : nullptr;
  out->formatWord64 = p ? LoadU32LE(p) : 0;
  out->formatWord68 = p ? LoadU32LE(p + 4) : 0;
  out->formatWord72 = p ? LoadU32LE(p + 8) : 0;
}

// ---- Messages and the stream --------------------------------------------------------------------------

int ANA_ReadOq2Block(std::int32_t s, std::int32_t n) {
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return 0;
  m->SetCode(kReadMessage);
  m->SetSub(static_cast<std::uint8_t>(ANA_Control().compressionMode));
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(s));
  m->SetWord(kEmuParam1, static_cast<std::uint32_t>(n));
  m->SetWord(kEmuParam2, 0);
  const int status = EMU_ExecuteAuxMessage(m, EMU_LengthWord(28, kEmuMessageSize), 0);
  if (status == 1) {
    // Only what the reply really holds.
    const std::size_t held = std::min<std::size_t>(ANA_ReplyPayload(m), kEmuMessageSize - kEmuPayload);
    ANA_StoreOq2Block(GroupOf(s), BlockOf(s), m->Payload(), held);
  }
  return status;
}

int ANA_RequestOq2Blocks(std::int32_t s, int k, int i) {
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return 0;
  m->SetCode(kReadMessage);
  m->SetSub(static_cast<std::uint8_t>(ANA_Control().compressionMode));
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(s));
  m->SetWord(kEmuParam1, kOq2BlockRecords);
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(k) | static_cast<std::uint32_t>(i) << 8);
  return EMU_ExecuteAuxMessage(m, EMU_LengthWord(28, kEmuHeaderSize), 0);
}

void ANA_Oq2BlockReceived(const std::uint8_t* packet, std::size_t length) {
  if (g_cache.outBlocks <= 0) return;
  if (!packet) {
    EndOutstanding();
    return;
  }
  --g_cache.outBlocks;
  if (length >= 4) {
    const std::uint32_t first = LoadU32LE(packet);
    const std::int32_t s = static_cast<std::int32_t>(first);
    Group* grp = first < static_cast<std::uint32_t>(std::max(g_state.depth, 0)) ? GroupAt(GroupOf(s)) : nullptr;
    if (grp && grp->state[static_cast<std::size_t>(BlockOf(s))] == kRequested) {
      g_cache.inStream = true;
      ANA_StoreOq2Block(GroupOf(s), BlockOf(s), packet + 4, length - 4);
      g_cache.inStream = false;
    }
  }
  if (g_cache.outBlocks == 0) {
    // The last packet: a block of the cluster that did not come is asked for again.
    LINK_StartStream(nullptr);
    EndOutstanding();
  }
}

// ---- Analyzer.UPLOADTEST ----------------------------------------------------------------------------

namespace {

void UploadBlockReceived(const std::uint8_t* packet, std::size_t length) {
  if (!packet) {
    g_cache.uploadOutstanding = 0;
    return;
  }
  if (length >= 4) {
    std::int64_t o = std::int64_t{LoadU32LE(packet)} - g_cache.uploadFirst;
    if (o < 0) o += 511;
    if (o >= 0 && (o >> 9) < g_cache.uploadCluster) g_cache.uploadFlags |= 1u << (o >> 9);
  }
  if (--g_cache.uploadOutstanding <= 0) LINK_StartStream(nullptr);
}

}  // namespace

void ANA_UploadTest() {
  const std::uint32_t t0 = OS_GetTimeMs();
  const int warp = std::min(ANA_Control().warpBlocks, 32);
  // A read that fails ends the test with its error, without a figure.
  bool failed = false;
  if (warp > 0) {
    for (std::int32_t s = 0; s < kUploadRecords; s += warp * kOq2BlockRecords) {
      if (ANA_RequestOq2Blocks(s, warp, 0) != 1) {
        failed = true;
        break;
      }
      g_cache.uploadFirst = s;
      g_cache.uploadCluster = warp;
      g_cache.uploadOutstanding = warp;
      g_cache.uploadFlags = 0;
      LINK_StartStream(&UploadBlockReceived);
      for (int k = 0; k < warp; ++k)
        while (!(g_cache.uploadFlags & (1u << k)))
          if (LINK_PollStream() < 0) {
            LINK_StartStream(nullptr);
            g_cache.uploadOutstanding = 0;
            WIN_Error("!!WARP packet missed");
          }
    }
  } else {
    for (std::int32_t s = 0; s < kUploadRecords; s += kOq2BlockRecords)
      if (ANA_ReadOq2Block(s, kOq2BlockRecords) != 1) {
        failed = true;
        break;
      }
  }
  EMU_ProcessAsyncMessages();
  if (failed) {
    EMU_RaiseLastError();
    return;
  }
  const std::uint32_t ms = std::max<std::uint32_t>(OS_GetTimeMs() - t0, 1);
  char text[64];
  std::snprintf(text, sizeof text, "%d msec, %d records/sec", static_cast<int>(ms),
                static_cast<int>(1048576000ull / ms));
  WIN_Message(text);
}

int ANA_CmdUploadTest(std::uintptr_t) {
  CBF_EndOfArgs();
  // Only the trace unit has the block reads: another back-end would take
  // the messages as a fault of the debug system.
  if (!ANA_Hardware().ombrelquin) WIN_Error("#emu_errnotimp");
  ANA_UploadTest();
  return 1;
}
