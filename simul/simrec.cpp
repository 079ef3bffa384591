// The bus-cycle and port-state rings of the simulator and their read-out.
#include "simul/simrec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/host/math64.h"
#include "core/host/mem.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "emu/emucore.h"
#include "simul/simtime.h"
#include "simul/simul.h"

namespace simrec_detail {
BusAppend g_bus;
}

namespace {

// The bus ring takes host memory as the recording reaches it, one chunk of
// records at a time (1.5 MB): a deep trace costs what was recorded, not
// its depth.
constexpr int kChunkShift = 16;
constexpr std::int32_t kChunkRecords = std::int32_t{1} << kChunkShift;
// The deepest port ring made, whatever depth the trace asks for (a port
// ring is zero-filled when it is made, so its whole size is host memory at
// once).
constexpr std::int32_t kMaxPortRecords = 1 << 20;  // 80 MB
// The port analyzer's depth on the simulator until the trace gives one.
constexpr std::int32_t kDefaultPortDepth = 65536;
// The simulated core's data bus, in bytes: the port width of a cycle whose
// bus map entry gives none.
constexpr std::uint32_t kCoreBusWidth = 4;
// Records within this distance of the end stop the core in mode 2.
constexpr std::int32_t kStopMargin = 32;

// The on/off flag and the recording time live in the appending end
// (simrec_detail::g_bus), which points into the chunk being written: its
// write index and limit count from the chunk's first record, the ring
// index of that record is base.
struct BusRing {
  std::vector<std::unique_ptr<BusCycleRecord[]>> chunks;  // those made so far, in ring order
  std::int32_t storage = 0;                               // records the ring may hold; capacity <= storage
  std::int32_t capacity = 0;
  std::int32_t base = 0;
  bool wrapped = false;
  int mode = 0;
};

struct PortRing {
  std::vector<PortStateRecord> records;
  std::int32_t capacity = 0;
  std::int32_t write = 0;
  std::int32_t last = -1;  // the record written last, -1 after clearing
  bool wrapped = false;
  bool on = false;
  int mode = 0;
  bool follow = true;  // the port analyzer starts as the analyzer's slave
};

struct RecorderState {
  BusRing bus;
  PortRing port;
  std::int32_t busDepth = 0;
  std::int32_t portDepth = kDefaultPortDepth;
  bool storage = true;
  bool busOn = false;  // the bus ring's on/off flag
  PortStateRecord image;  // the image as last looked at while recording
};
RecorderState g;

simrec_detail::BusAppend& A() { return simrec_detail::g_bus; }

// The ring index of the next record.
std::int32_t WriteIndex() { return g.bus.base + A().write; }

std::int32_t ChunkLength(std::size_t chunk) {
  return std::min(kChunkRecords, g.bus.storage - static_cast<std::int32_t>(chunk << kChunkShift));
}

// Makes the chunks up to the one of ring index i; false when the host has
// no memory for one.
bool MakeChunks(std::int32_t i) {
  BusRing& b = g.bus;
  const std::size_t wanted = static_cast<std::size_t>(i >> kChunkShift) + 1;
  try {
    while (b.chunks.size() < wanted)
      b.chunks.push_back(std::make_unique_for_overwrite<BusCycleRecord[]>(
          static_cast<std::size_t>(ChunkLength(b.chunks.size()))));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Puts the appending end at ring index i (a chunk is made only for
// recording); false when recording needs a chunk the host cannot give.
bool Position(std::int32_t i) {
  BusRing& b = g.bus;
  simrec_detail::BusAppend& a = A();
  const std::size_t chunk = static_cast<std::size_t>(i >> kChunkShift);
  b.base = static_cast<std::int32_t>(chunk << kChunkShift);
  a.write = i - b.base;
  const bool made = !a.on || MakeChunks(i);
  a.records = made && chunk < b.chunks.size() ? b.chunks[chunk].get() : nullptr;
  // The limit: the chunk's end or the ring's, and in mode 2 every record
  // from the stop margin on.  Only a limit at the margin or beyond it stops
  // the core; the end of a chunk before it only moves to the next chunk.
  std::int32_t end = std::min(kChunkRecords, b.capacity - b.base);
  a.limitStops = false;
  if (b.mode == 2) {
    const std::int32_t stop = std::max<std::int32_t>(b.capacity - kStopMargin, 1) - b.base;
    if (stop < end) end = std::max(stop, a.write + 1);
    a.limitStops = stop <= end;
  }
  a.limit = end;
  return made;
}

// The appending end after the ring, its capacity, mode or flag changed.
void SyncAppend() {
  simrec_detail::BusAppend& a = A();
  std::int32_t i = WriteIndex();
  if (i >= g.bus.capacity) i = 0;
  a.on = g.busOn && g.bus.capacity > 0;
  if (!Position(i)) {
    // Without memory for the records to come the recording ends here, and
    // says so.
    a.on = false;
    g.busOn = false;
    MEM_ReportOutOfMemory();
  }
  if (!a.records) a.on = false;
}

// The record at ring index i; one never written reads as an empty record.
BusCycleRecord& BusAt(std::int32_t i) {
  const std::size_t chunk = static_cast<std::size_t>(i >> kChunkShift);
  if (chunk >= g.bus.chunks.size()) {
    static BusCycleRecord none;
    none = BusCycleRecord{};
    return none;
  }
  return g.bus.chunks[chunk][static_cast<std::size_t>(i & (kChunkRecords - 1))];
}

void RecorderReset() {
  g = RecorderState{};
  A() = simrec_detail::BusAppend{};
  SyncAppend();
}
KvnResetRegistration g_recorderReset(RecorderReset);

// The index of the record n back from the newest in a ring.
std::int32_t Back(std::int32_t write, std::int64_t n, std::int32_t capacity) {
  std::int64_t i = (static_cast<std::int64_t>(write) - 1 - n) % capacity;
  if (i < 0) i += capacity;
  return static_cast<std::int32_t>(i);
}

template <class T>
void MakeRing(std::vector<T>& records, std::int32_t& capacity, std::int32_t depth, std::int32_t maximum) {
  const std::int32_t n = std::min(depth, maximum);
  if (n > capacity && !records.empty()) {
    records = std::vector<T>{};
    capacity = 0;
  }
  if (!records.empty() || !g.storage || n <= 0) return;
  try {
    records.assign(static_cast<std::size_t>(n), T{});
  } catch (const std::bad_alloc&) {
    records = std::vector<T>{};
    capacity = 0;
    MEM_FatalOutOfMemory();
  }
  capacity = n;
}

// A capacity that fits the ring's storage; a write index beyond it starts
// over.
template <class Ring>
void TakeCapacity(Ring& r, std::int32_t capacity) {
  r.capacity = std::clamp<std::int32_t>(capacity, 0, static_cast<std::int32_t>(r.records.size()));
  if (r.write >= r.capacity) r.write = 0;
  if (r.last >= r.capacity) r.last = -1;
}

void CurrentImage(PortStateRecord& out) {
  std::uint8_t bytes[kSimulPortImageBytes] = {};
  const int length = SIMUL_PortImage(bytes, kSimulPortImageBytes);
  out.length = static_cast<std::uint32_t>(std::clamp(length, 0, kSimulPortImageBytes));
  std::memset(out.image, 0, sizeof out.image);
  std::memcpy(out.image, bytes, out.length);
}

bool SameImage(const PortStateRecord& a, const PortStateRecord& b) {
  return a.length == b.length && std::memcmp(a.image, b.image, a.length) == 0;
}

// Appends the record at the write index and moves it on (wrapping at the
// capacity); the index of the record.
std::int32_t PushPort(const PortStateRecord& image, std::int64_t time) {
  PortRing& p = g.port;
  const std::int32_t at = p.write;
  PortStateRecord& e = p.records[static_cast<std::size_t>(at)];
  e = image;
  e.time = time;
  p.last = at;
  if (++p.write >= p.capacity) {
    p.wrapped = true;
    p.write = 0;
  }
  return at;
}

std::int32_t BusCount() { return g.bus.wrapped ? g.bus.capacity : WriteIndex(); }
std::int32_t PortCount() { return g.port.wrapped ? g.port.capacity : g.port.write; }

// ---- Read-out helpers -------------------------------------------------------------------

void Put32(std::uint8_t* record, std::size_t offset, std::uint32_t v) { std::memcpy(record + offset, &v, 4); }
void Put64(std::uint8_t* record, std::size_t offset, std::uint64_t v) { std::memcpy(record + offset, &v, 8); }

// The trace core's time unit is 1/12.8 ns: time * 0.0128 as the upper half
// of the product with 0.0128 * 2^64.
std::uint64_t TraceTime(std::int64_t ps) {
  return MATH_MulHigh64(static_cast<std::uint64_t>(ps), 0x0346DC5D63886594ull);
}

// Byte 5 and the two 32-byte areas from a port record (null: none).
void PutPortBytes(std::uint8_t* record, const PortStateRecord* p) {
  record[5] = 0;
  std::memset(record + 32, 0, 64);
  if (!p || p->length == 0) return;
  const std::uint32_t length = std::min<std::uint32_t>(p->length, kSimulPortImageBytes);
  record[5] = p->image[0];
  for (std::uint32_t i = 1; i < length && i <= 32; ++i) record[64 + (i - 1)] = p->image[i];
  for (std::uint32_t i = 33; i < length && i <= 64; ++i) record[32 + (i - 33)] = p->image[i];
}

const PortStateRecord* LinkedPort(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= g.port.records.size()) return nullptr;
  return &g.port.records[static_cast<std::size_t>(index)];
}

// The bytes of a value of w bytes in target byte order.
void TargetBytes(std::uint32_t value, std::uint32_t w, std::uint8_t* out) {
  const bool little = EMU_IsLittleEndian() != 0;
  for (std::uint32_t i = 0; i < w; ++i) {
    const std::uint32_t shift = little ? 8 * i : 8 * (w - 1 - i);
    out[i] = static_cast<std::uint8_t>(value >> shift);
  }
}

}  // namespace

// ---- Sizing ---------------------------------------------------------------------------

void SIMUL_SetTraceDepths(std::int32_t analyzerDepth, std::int32_t portDepth, bool storage) {
  if (analyzerDepth >= 0) g.busDepth = analyzerDepth;
  if (portDepth >= 0) g.portDepth = portDepth;
  g.storage = storage;
}

void SIMUL_AllocRecordRings() {
  // Nothing is appended while the storage may change.
  A().on = false;
  A().records = nullptr;
  BusRing& b = g.bus;
  const std::int32_t busBefore = b.capacity;
  // A ring shallower than its depth is dropped; a new one holds no record
  // yet and takes its chunks as they are written.
  if (g.busDepth > b.capacity && b.storage > 0) {
    b.chunks = std::vector<std::unique_ptr<BusCycleRecord[]>>();
    b.storage = b.capacity = 0;
  }
  if (b.storage == 0 && g.storage && g.busDepth > 0) b.storage = b.capacity = g.busDepth;
  if (b.capacity != busBefore || b.storage == 0) {
    b.base = 0;
    A().write = 0;
    b.wrapped = false;
  }
  const std::int32_t portBefore = g.port.capacity;
  MakeRing(g.port.records, g.port.capacity, g.portDepth, kMaxPortRecords);
  if (g.port.capacity != portBefore || g.port.records.empty()) {
    g.port.write = 0;
    g.port.last = -1;
    g.port.wrapped = false;
  }
  SyncAppend();
}

std::int32_t SIMUL_BusRingStorage() { return g.bus.storage; }
std::int32_t SIMUL_PortRingStorage() { return static_cast<std::int32_t>(g.port.records.size()); }

std::uint64_t SIMUL_BusRingBytes(std::int32_t records) {
  return static_cast<std::uint64_t>(std::max(records, 0)) * sizeof(BusCycleRecord);
}

std::uint64_t SIMUL_BusRingHeldBytes() {
  std::uint64_t records = 0;
  for (std::size_t c = 0; c < g.bus.chunks.size(); ++c) records += static_cast<std::uint64_t>(ChunkLength(c));
  return records * sizeof(BusCycleRecord);
}

bool SIMUL_ResizeTraceBuffers(std::int32_t records, std::uint64_t* needed) {
  const std::uint64_t bytes = SIMUL_BusRingBytes(records);
  if (needed) *needed = bytes;
  return bytes <= OS_HostMemoryLimit();
}

// ---- Bus ring -------------------------------------------------------------------------------

void SIMUL_SetBusRecording(bool on, int mode, std::int32_t capacity) {
  BusRing& b = g.bus;
  b.capacity = std::clamp<std::int32_t>(capacity, 0, b.storage);
  b.mode = mode;
  // A ring that filled up in a stopping mode stays off until it is cleared.
  g.busOn = on && !(b.wrapped && b.mode != 0);
  SyncAppend();
  const PortRing& p = g.port;
  SIMUL_SetPortRecording(p.follow, p.on, p.mode, p.capacity);
}

void SIMUL_ClearBusRecords() {
  g.bus.base = 0;
  A().write = 0;
  g.bus.wrapped = false;
  SyncAppend();
  if (g.port.follow) SIMUL_ClearPortRecords();
}

bool SIMUL_BusTraceState(std::int32_t* count, std::int32_t* writeIndex) {
  if (count) *count = BusCount();
  if (writeIndex) *writeIndex = WriteIndex();
  return g.busOn;
}

namespace simrec_detail {

void TakeTime() {
  g_bus.cursor = std::max(g_bus.cursor, SIMUL_Now());
  g_bus.period = SIMUL_CoreCycles(1);
}

void ReachLimit() {
  BusRing& b = g.bus;
  simrec_detail::BusAppend& a = A();
  if (b.mode == 2 && WriteIndex() >= b.capacity - kStopMargin) SIMUL_CallBreakCallbacks();
  if (WriteIndex() >= b.capacity) {
    b.wrapped = true;
    if (b.mode != 0) g.busOn = false;
    b.base = 0;
    a.write = 0;
  }
  // The next chunk, or the same limit again within the stop margin.
  SyncAppend();
}

}  // namespace simrec_detail

void SIMUL_RecordBusCycle(std::uint32_t address, std::uint32_t data, std::uint32_t access) {
  if (!SIMUL_BusRecordingOn()) return;
  simrec_detail::TakeTime();
  SIMUL_AppendBusCycle(address, data, access, ((access >> 16) & ~kSimulCycleError & 0xFFu) == kSimulCycleFetch);
}

// ---- Port ring --------------------------------------------------------------------------------

void SIMUL_SetPortRecording(bool follow, bool on, int mode, std::int32_t capacity) {
  PortRing& p = g.port;
  p.follow = follow;
  if (follow) {
    on = g.busOn;
    mode = g.bus.mode;
  }
  if (on != p.on && p.capacity > 0) {
    if (p.wrapped && p.mode != 0) {
      on = false;
    } else {
      // The state at the moment of switching.
      CurrentImage(g.image);
      PushPort(g.image, SIMUL_Now());
    }
  }
  p.on = on;
  p.mode = mode;
  TakeCapacity(p, capacity);
}

void SIMUL_ClearPortRecords() {
  g.port.last = -1;
  g.port.write = 0;
  g.port.wrapped = false;
}

bool SIMUL_PortSnapshot(std::int32_t* count, std::uint8_t* byte0, std::uint8_t* bytes1, std::uint8_t* bytes33) {
  if (count) *count = PortCount();
  PortStateRecord now;
  CurrentImage(now);
  if (byte0) *byte0 = now.length > 0 ? now.image[0] : 0;
  if (bytes1) {
    std::memset(bytes1, 0, 32);
    if (now.length > 1) std::memcpy(bytes1, now.image + 1, std::min<std::uint32_t>(now.length - 1, 32));
  }
  if (bytes33) {
    std::memset(bytes33, 0, 32);
    if (now.length > 33) std::memcpy(bytes33, now.image + 33, std::min<std::uint32_t>(now.length - 33, 32));
  }
  return g.port.on;
}

void SIMUL_RecordPortChange() {
  PortRing& p = g.port;
  if (!p.on || p.capacity <= 0) return;
  PortStateRecord now;
  CurrentImage(now);
  if (SameImage(now, g.image)) return;
  g.image = now;
  const std::int64_t time = SIMUL_Now();
  if (p.last >= 0 && p.records[static_cast<std::size_t>(p.last)].time == time) {
    // Changes at one time make one record.
    PortStateRecord& e = p.records[static_cast<std::size_t>(p.last)];
    e.length = now.length;
    std::memcpy(e.image, now.image, sizeof e.image);
    return;
  }
  PushPort(now, time);
  if (p.write == 0 && p.mode != 0) p.on = false;
}

void SIMUL_LinkPortRecords(std::int32_t first, std::int32_t last) {
  BusRing& b = g.bus;
  const std::int32_t busCount = BusCount();
  if (b.capacity <= 0) return;
  if (!g.port.follow || g.port.capacity <= 0) {
    for (std::int32_t n = 0; n < busCount; ++n) BusAt(Back(WriteIndex(), n, b.capacity)).portRecord = -1;
    return;
  }
  const std::int64_t wanted = static_cast<std::int64_t>(last) - first + 1;
  const std::int32_t count = static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, busCount));
  const PortRing& p = g.port;
  const std::int32_t portCount = PortCount();
  // Both rings are in time order: one walk back from the newest of each.
  std::int32_t k = 0;
  for (std::int32_t n = 0; n < count; ++n) {
    BusCycleRecord& e = BusAt(Back(WriteIndex(), n, b.capacity));
    while (k < portCount && p.records[static_cast<std::size_t>(Back(p.write, k, p.capacity))].time > e.time) ++k;
    e.portRecord = k < portCount ? Back(p.write, k, p.capacity) : -1;
  }
}

// ---- Read-out ---------------------------------------------------------------------------------

int SIMUL_ReadBusRecord(std::int32_t n, std::uint8_t* record) {
  const BusRing& b = g.bus;
  if (b.capacity <= 0) return 0;
  const BusCycleRecord& e = BusAt(Back(WriteIndex(), n, b.capacity));
  std::uint32_t c = (e.access >> 8) & 0xFFu;
  if (c == 0) c = kCoreBusWidth;
  const std::uint32_t w = e.access & 0xFFu;
  const std::uint32_t a = e.address;
  // 1. Data lanes (bytes 8 on; the 16-bit value at an odd address and the
  // 24-bit one may reach bytes 12 and 13).
  std::uint8_t* lanes = record + 8;
  std::uint8_t v[4] = {};
  switch (w) {
    case 1:
      std::memset(lanes, static_cast<std::uint8_t>(e.data), 4);
      break;
    case 2: {
      TargetBytes(e.data, 2, v);
      const std::uint32_t at = (a & 1) ? 1 : 0;
      lanes[at] = v[0];
      lanes[at + 1] = v[1];
      lanes[at + 2] = v[0];
      lanes[at + 3] = v[1];
      break;
    }
    case 3:
      TargetBytes(e.data, 3, v);
      std::memcpy(lanes + (a & 3), v, 3);
      break;
    case 4:
      TargetBytes(e.data, 4, v);
      std::memcpy(lanes, v, 4);
      break;
    default: break;
  }
  // 2. Byte enables: a cleared bit is an active byte lane.
  std::uint32_t enables = 0xFF;
  switch (w) {
    case 4: enables = 0xF0; break;
    case 2: enables = c == 2 ? 0xFCu : ~(3u << (a & 3)); break;
    case 3: enables = c == 4 ? ~(7u << (a & 3)) : ~(7u << (a & 7)); break;
    case 1: enables = c == 1 ? 0xFEu : c == 2 ? ~(1u << (a & 1)) : ~(1u << (a & 3)); break;
    default: break;
  }
  record[3] = static_cast<std::uint8_t>(enables);
  // 3. Width, the lanes as one word, the address.
  record[108] = static_cast<std::uint8_t>(w);
  std::memcpy(record + 164, lanes, 4);
  Put32(record, 16, a);
  // 4. The port levels of the time.
  PutPortBytes(record, LinkedPort(e.portRecord));
  // 5. Time, kind and cycle type.
  Put64(record, 24, TraceTime(e.time));
  record[0] = 1;
  record[1] = 111;
  record[2] = static_cast<std::uint8_t>(e.access >> 16);
  Put32(record, 152, 0xFFFFFFFFu);
  return static_cast<int>(e.access >> 16);
}

void SIMUL_ReadPortRecord(std::int32_t n, std::uint8_t* record) {
  const PortRing& p = g.port;
  if (p.capacity <= 0) return;
  const PortStateRecord& e = p.records[static_cast<std::size_t>(Back(p.write, n, p.capacity))];
  PutPortBytes(record, &e);
  Put64(record, 24, TraceTime(e.time));
  record[0] = 1;
  record[1] = 111;
  record[4] = 0;
  record[111] = 0;
}

bool SIMUL_BusRecordAt(std::int32_t n, BusCycleRecord* out) {
  const BusRing& b = g.bus;
  if (b.capacity <= 0 || !out) return false;
  *out = BusAt(Back(WriteIndex(), n, b.capacity));
  return true;
}

bool SIMUL_PortRecordAt(std::int32_t n, PortStateRecord* out) {
  const PortRing& p = g.port;
  if (p.capacity <= 0 || !out) return false;
  *out = p.records[static_cast<std::size_t>(Back(p.write, n, p.capacity))];
  return true;
}
