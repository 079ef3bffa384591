// Recording of the simulator for its trace: every timed bus cycle of the
// simulated core and of the plug-ins goes into the bus ring, every change of
// the port image (CPU pins and plug-in ports) into the port ring.  After a
// recording each bus record is linked to the port state valid at its time,
// and the read-outs turn records into the trace core's unpacked records.
//
// The trace side reaches all of this only through the trace layers it
// registers (the analyzer trace and the port recorder of the simulator);
// the rings are sized from the depths it gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// One timed bus cycle (24 bytes).  The access word holds the cycle type in
// bits 16 to 23 (0x10 added for a cycle whose callback reported an error),
// the port width in bytes in bits 8 to 15 (0: the core's bus width) and the
// access width in bytes in bits 0 to 7.
struct BusCycleRecord {
  std::int64_t time = 0;  // ps
  std::uint32_t address = 0;
  std::uint32_t data = 0;
  std::uint32_t access = 0;
  std::int32_t portRecord = -1;  // index into the port ring, -1 none
};
static_assert(sizeof(BusCycleRecord) == 24 && offsetof(BusCycleRecord, address) == 8 &&
              offsetof(BusCycleRecord, portRecord) == 20);

// The port image: bit 0 of byte 0 is CPU pin -1, bits 0 to 31 the CPU pins
// -1 to -32, bit 32 onwards port 0 bit 0 onwards; at most 68 bytes kept.
inline constexpr int kSimulPortImageBytes = 68;
struct PortStateRecord {
  std::int64_t time = 0;
  std::uint32_t length = 0;  // image bytes used
  std::uint8_t image[kSimulPortImageBytes] = {};
};
static_assert(sizeof(PortStateRecord) == 80);

// Cycle types of the access word.
inline constexpr std::uint32_t kSimulCycleFetch = 2;
inline constexpr std::uint32_t kSimulCycleRead = 4;
inline constexpr std::uint32_t kSimulCycleWrite = 5;
inline constexpr std::uint32_t kSimulCycleError = 0x10;
// The access word of a cycle of a width in bytes (port width 0).
constexpr std::uint32_t SIMUL_AccessWord(std::uint32_t cycle, int width) {
  return (cycle & 0xFFu) << 16 | (static_cast<std::uint32_t>(width) & 0xFFu);
}

// ---- Sizing -------------------------------------------------------------------------
// The depths of the analyzer trace and of the port analyzer of the simulator
// (in records; a negative depth keeps the one given before, the port depth
// is 65536 until one is given), and whether the trace core keeps storage for
// them (false: the rings stay absent and nothing is recorded).  Taken by the
// next SIMUL_AllocRecordRings.
void SIMUL_SetTraceDepths(std::int32_t analyzerDepth, std::int32_t portDepth, bool storage);
// Makes each ring as deep as its trace: a ring shallower than its depth is
// dropped (with what it recorded) and a new one made.  Called at the
// simulator reset of system up and when a depth grows.  The bus ring takes
// host memory as records are written into it, the port ring all at once.
void SIMUL_AllocRecordRings();
// The storage of each ring in records (0: absent).
std::int32_t SIMUL_BusRingStorage();
std::int32_t SIMUL_PortRingStorage();
// The host memory of a bus ring of records, and what the bus ring holds now.
std::uint64_t SIMUL_BusRingBytes(std::int32_t records);
std::uint64_t SIMUL_BusRingHeldBytes();
// A simulated analyzer is to take a deeper trace: false when the host
// cannot hold its records; needed: the bytes they take.
bool SIMUL_ResizeTraceBuffers(std::int32_t records, std::uint64_t* needed);

// ---- Bus ring ---------------------------------------------------------------------------
// mode 0 ring (overwrite the oldest), 1 stop recording when full, 2 as 1
// and stop the core for every record within 32 records of the end.
void SIMUL_SetBusRecording(bool on, int mode, std::int32_t capacity);
void SIMUL_ClearBusRecords();
// Record count (the capacity once wrapped, else the write index) and write
// index; returns the on/off flag.
bool SIMUL_BusTraceState(std::int32_t* count, std::int32_t* writeIndex);

// The appending end of the bus ring, kept where the core's paths reach it
// inline: a record is a handful of stores.  It covers one chunk of the
// ring: records is the chunk, write and limit count from its start.
namespace simrec_detail {
struct BusAppend {
  BusCycleRecord* records = nullptr;
  std::int32_t write = 0;
  std::int32_t limit = 0;   // the next write index that needs the slow part
  bool on = false;          // recording (and a ring there)
  std::int64_t cursor = 0;  // the time of the instruction recorded last
  std::int64_t period = 0;  // one cycle of clock 0
  bool limitStops = false;  // the limit stops the core (mode 2, the stop margin's chunk)
};
extern BusAppend g_bus;
// At the limit: stops the core near the end in mode 2, wraps at the end.
void ReachLimit();
// Brings the recording time up to the simulation time and takes the core
// clock's period (before the core runs, and for every cycle that comes
// through the bus services).
void TakeTime();
}  // namespace simrec_detail

// Whether bus cycles are recorded now: the core looks at it to choose the
// paths that offer their accesses.
inline bool SIMUL_BusRecordingOn() { return simrec_detail::g_bus.on; }

// The core is about to run instructions: the recording time starts from the
// simulation time now.
inline void SIMUL_RecordRunStart() {
  if (SIMUL_BusRecordingOn()) simrec_detail::TakeTime();
}

// Appends one timed bus cycle while the bus ring is on.  A fetch cycle
// starts the next instruction: it moves the recording time on by one cycle
// of clock 0 (from the later of the last record and the simulation time when
// the run began); the data cycles of that instruction carry its time.
inline void SIMUL_AppendBusCycle(std::uint32_t address, std::uint32_t data, std::uint32_t access, bool fetch) {
  simrec_detail::BusAppend& b = simrec_detail::g_bus;
  if (!b.on) return;
  std::int64_t time = b.cursor;
  if (fetch) b.cursor = time += b.period;
  const std::uint32_t width = access & 0xFFu;
  const std::int32_t at = b.write;
  BusCycleRecord* e = b.records + at;
  b.write = at + 1;
  e->time = time;
  e->address = address;
  e->data = width < 4 ? data & ((1u << (8 * width)) - 1) : data;
  e->access = access;
  e->portRecord = -1;
  if (at + 1 >= b.limit) simrec_detail::ReachLimit();
}

// The appending end held by the core while it runs decoded instructions:
// a copy in the core's own frame, so that a record costs its stores and
// nothing else.  Take before the run, Give back after it; at the limit the
// slow part runs on the shared end.
class SimulRunRecorder {
 public:
  void Take() {
    const simrec_detail::BusAppend& b = simrec_detail::g_bus;
    on_ = b.on;
    next_ = b.records ? b.records + b.write : nullptr;
    stop_ = b.records ? b.records + b.limit : nullptr;
    cursor_ = b.cursor;
    period_ = b.period;
  }
  void Give() const {
    simrec_detail::BusAppend& b = simrec_detail::g_bus;
    if (b.records) b.write = static_cast<std::int32_t>(next_ - b.records);
    b.cursor = cursor_;
  }
  // An instruction without data cycle.
  void Fetch(std::uint32_t pc, std::uint32_t word) {
    if (!on_) return;
    Put(cursor_ += period_, pc, word, SIMUL_AccessWord(kSimulCycleFetch, 4));
    if (next_ >= stop_) Limit();
  }
  // An instruction with its data cycle of width bytes.
  template <std::uint32_t Width>
  void FetchAndData(std::uint32_t pc, std::uint32_t word, std::uint32_t address, std::uint32_t data,
                    std::uint32_t cycle) {
    if (!on_) return;
    const std::int64_t time = cursor_ += period_;
    Put(time, pc, word, SIMUL_AccessWord(kSimulCycleFetch, 4));
    if (next_ >= stop_) {
      Limit();
      if (!on_) return;
    }
    Put(time, address, Width < 4 ? data & ((1u << (8 * Width)) - 1) : data, SIMUL_AccessWord(cycle, Width));
    if (next_ >= stop_) Limit();
  }

 private:
  void Put(std::int64_t time, std::uint32_t address, std::uint32_t data, std::uint32_t access) {
    BusCycleRecord* e = next_++;
    e->time = time;
    if constexpr (std::endian::native == std::endian::little) {
      // The four words in two stores.
      const std::uint64_t words[2] = {std::uint64_t{data} << 32 | address, std::uint64_t{0xFFFFFFFFu} << 32 | access};
      std::memcpy(&e->address, words, sizeof words);
    } else {
      e->address = address;
      e->data = data;
      e->access = access;
      e->portRecord = -1;
    }
  }
  // The slow part on the shared end, then its state again.
  void Limit() {
    Give();
    simrec_detail::ReachLimit();
    Take();
  }
  bool on_ = false;
  BusCycleRecord* next_ = nullptr;
  BusCycleRecord* stop_ = nullptr;
  std::int64_t cursor_ = 0;
  std::int64_t period_ = 0;
};

// The appending end lent to code that writes its records itself (the
// core's translated code): where the next record goes, the time of the
// instruction recorded last and one cycle of clock 0.  Its records are laid
// out as SimulRunRecorder's.
struct SimulBusLease {
  BusCycleRecord* next = nullptr;
  std::int64_t cursor = 0;
  std::int64_t period = 0;
};
// The records that may go in before the slow part at the limit is due: at
// most to the end of the chunk being written, whose slow part makes the
// next (0 while not recording).
inline std::int32_t SIMUL_BusRoom() {
  const simrec_detail::BusAppend& b = simrec_detail::g_bus;
  return b.on && b.records && b.limit > b.write ? b.limit - b.write - 1 : 0;
}
// Whether the slow part at the limit stops the core (besides moving to the
// next chunk or wrapping).
inline bool SIMUL_BusLimitStopsCore() { return simrec_detail::g_bus.limitStops; }
// Lent only while SIMUL_BusRoom covers what the borrower writes; given back
// before anything else records.
inline SimulBusLease SIMUL_LeaseBus() {
  const simrec_detail::BusAppend& b = simrec_detail::g_bus;
  return {b.records + b.write, b.cursor, b.period};
}
inline void SIMUL_ReturnBus(const SimulBusLease& lease) {
  simrec_detail::BusAppend& b = simrec_detail::g_bus;
  b.write = static_cast<std::int32_t>(lease.next - b.records);
  b.cursor = lease.cursor;
}

// Offers one timed bus cycle from the bus services (the simulation time may
// have moved since the core's run began).
void SIMUL_RecordBusCycle(std::uint32_t address, std::uint32_t data, std::uint32_t access);
// The core's own cycles on its fast paths.
inline void SIMUL_RecordFetch(std::uint32_t address, std::uint32_t word) {
  SIMUL_AppendBusCycle(address, word, SIMUL_AccessWord(kSimulCycleFetch, 4), true);
}
// A timed data cycle (cycle type not 0; 0 is an untimed debug access, never
// recorded); error: its callback reported an error.
inline void SIMUL_RecordAccess(std::uint32_t address, std::uint32_t data, int cycle, int width, bool error = false) {
  if (SIMUL_BusRecordingOn() && cycle != 0)
    SIMUL_AppendBusCycle(address, data,
                         SIMUL_AccessWord(static_cast<std::uint32_t>(cycle) | (error ? kSimulCycleError : 0), width),
                         (static_cast<std::uint32_t>(cycle) & 0xEFu) == kSimulCycleFetch);
}

// The same for the bus services, through which the plug-ins and the
// core's slow paths go: the simulation time is taken first.
inline void SIMUL_RecordBusAccess(std::uint32_t address, std::uint32_t data, int cycle, int width,
                                  bool error = false) {
  if (!SIMUL_BusRecordingOn() || cycle == 0) return;
  simrec_detail::TakeTime();
  SIMUL_RecordAccess(address, data, cycle, width, error);
}

// ---- Port ring ------------------------------------------------------------------------
// follow: the port ring takes on/off and mode from the bus ring.  mode 0
// ring, non-zero stop when full.
void SIMUL_SetPortRecording(bool follow, bool on, int mode, std::int32_t capacity);
void SIMUL_ClearPortRecords();
// Record count; the current image split into byte 0, bytes 1 to 32 and
// bytes 33 to 64 (both 32-byte destinations zero-filled first); returns the
// port ring's on/off flag.
bool SIMUL_PortSnapshot(std::int32_t* count, std::uint8_t* byte0, std::uint8_t* bytes1, std::uint8_t* bytes33);
// Called by the port drivers after they changed bits of the port image: a
// record of the new image while the port ring is on and the image changed
// (one at the same time as the last replaces it).
void SIMUL_RecordPortChange();
// The current port image for the recorder (owned by the port drivers):
// writes at most capacity bytes and returns the image length in bytes.
int SIMUL_PortImage(std::uint8_t* out, int capacity);

// Links the newest count bus records (count = last - first + 1 of the range
// the trace side read) to the latest port record not later than each; all
// get -1 when the port ring does not follow the bus ring.
void SIMUL_LinkPortRecords(std::int32_t first, std::int32_t last);

// ---- Read-out ---------------------------------------------------------------------------
// The trace core's unpacked record (196 bytes); the read-outs write the
// bytes they own at the trace core's offsets and leave the others.
inline constexpr std::size_t kSimulTraceRecordBytes = 196;
// Record n back from the newest (n = 0 the newest) into record; the cycle
// type of the record, 0 when there is no bus ring.
int SIMUL_ReadBusRecord(std::int32_t n, std::uint8_t* record);
// Port record n back from the newest; nothing when there is no port ring.
void SIMUL_ReadPortRecord(std::int32_t n, std::uint8_t* record);
// The raw records (tests and diagnostics): false when there is none.
bool SIMUL_BusRecordAt(std::int32_t n, BusCycleRecord* out);
bool SIMUL_PortRecordAt(std::int32_t n, PortStateRecord* out);
