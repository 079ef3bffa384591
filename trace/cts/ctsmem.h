// Context tracking: the memory model around the memory accessors of
// trace/cts/ctsmodel.h.  The recorded read and write cycles of the trace
// (CTS_ApplyBusCycle, the bus-cycle callback of the flow reconstruction),
// the access class of a range for the "access" column of the memory views,
// the "ic hits" and "dc hits" counter columns over the counter blocks of the
// pages, and the read cache of target memory.  The write hook itself,
// CTS_WriteCheck, is in trace/cts/ctscheck.cpp with the access checks.
//
// The engine fields that the bus-cycle callback reads and writes are
// CtsEngine of trace/cts/ctsmodel.h.
#pragma once

#include <array>
#include <cstdint>

#include "core/host/address.h"
#include "trace/cts/ctsmodel.h"
#include "trace/flow/flowtypes.h"

// ---- Counter blocks -----------------------------------------------------------------------------
// The counter blocks of a page are CtsCounterBlock of trace/cts/ctsmodel.h.
// The counter slots of a page.
inline constexpr int kCtsSlotInstruction = 0;
inline constexpr int kCtsSlotData = 1;

// Bits of the export selection byte.
inline constexpr std::uint8_t kCtsExportMemory = 0x1;
inline constexpr std::uint8_t kCtsExportCache = 0x2;
inline constexpr std::uint8_t kCtsExportBus = 0x4;
inline constexpr std::uint8_t kCtsExportRegisters = 0x8;

// ---- Recorded bus cycles ------------------------------------------------------------------------
inline constexpr int kCtsBusUndoBytes = 256;
// The bytes that the last applied bus cycle changed, their previous data in
// order, and whether a valid byte was seen with another value.
struct CtsBusUndo {
  std::int32_t count = 0;
  std::array<std::uint8_t, kCtsBusUndoBytes> previous{};
  bool mismatch = false;
};
const CtsBusUndo& CTS_BusUndo();

// The data bytes of one recorded bus cycle (one item per byte, the cycle's
// flags in the first): applied to the memory model when the cycle's kind is
// used (UseReadCycle, UseWriteCycle) and the stop position is not reached.
// 1 to go on, 0 when the engine must stop.  A cycle already applied (at or
// before the last processed position) is skipped; a cycle of more than 4
// bytes changes no memory.
int CTS_ApplyBusCycle(const FlowSlot* items, std::int32_t count, TracePosition position, std::int64_t time);
// What the callbacks of a replay do first with the position of an item:
// -1 when it is not after the last processed position (a record read again
// for the next chunk); otherwise it becomes the last processed position
// and time, and the result is 0 when the engine has stopped, else 1.
int CTS_ClaimPosition(TracePosition position, std::int64_t time);

// Puts one recorded data byte into the memory model: a read-only byte stays
// as it is (false); otherwise its old data goes to *previous, a byte not yet
// valid becomes valid, and *mismatch is set when a valid byte held another
// value.
bool CTS_StoreRecordedByte(std::uint32_t address, std::uint8_t data, std::uint8_t* previous, bool* mismatch);

// ---- Access class -------------------------------------------------------------------------------
// The 10-character access text of a range from the AND and the OR of its
// byte states.
const char* CTS_AccessClassText(CtsByteState all, CtsByteState any);
// The access text of a range of target memory (column "    access");
// memory without pages is described by its memory-map class.
const char* CTS_DescribeAccess(const AddressValue* address, std::uint32_t length);

// ---- Counter columns ----------------------------------------------------------------------------
inline constexpr std::uint32_t kCtsCounterResults = 16384;
inline constexpr std::uint32_t kCtsCounterPresent = 0x20000000;  // in the values word of a byte
inline constexpr int kCtsNoCounterData = 37;

// Fills one values word per byte of the range (breakpoint modes -2 and 2:
// the breakpoint flags, else 0) and marks with kCtsCounterPresent the bytes
// that have counters in the slot; the counters themselves go to the result
// buffer, which holds 16384 bytes of the range at a time (see
// CTS_CounterResult).  1, or 37 when there is no CTS counter data.
int CTS_FetchCounters(int slot, const AddressValue* address, std::uint32_t length, std::uint32_t* values, int mode);
int CTS_FetchInstrCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* values, int mode);
int CTS_FetchDataCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* values, int mode);
// The counters of a byte of the range last fetched; a byte outside the
// piece the buffer holds has its piece fetched again.  false outside the
// range, or when there is no data.
bool CTS_CounterResult(std::uint32_t address, CtsCounterEntry* counters);

// Totals of a range: word 0 += length; words 1, 2, 4 the hits, misses and
// victims, word 5 hits plus misses.  1, or 37 when there is no data.
inline constexpr int kCtsCounterTotals = 6;
int CTS_SumCounters(int slot, const AddressValue* address, std::uint32_t length, std::uint32_t* totals);
int CTS_SumInstrCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* totals);
int CTS_SumDataCounters(const AddressValue* address, std::uint32_t length, std::uint32_t* totals);

// ---- Target read cache --------------------------------------------------------------------------
inline constexpr std::uint32_t kCtsReadCacheSlots = 10007;
inline constexpr int kCtsReadCacheBytes = 32;
// 32 bytes of target memory at an address, read once and then served from
// the cache; returns the status of the target read.
int CTS_ReadTargetCached(const AddressValue* address, std::uint8_t* out32);
// Forgets what the cache holds (the target memory may have changed).
void CTS_FreeReadCache();

// ---- Export -------------------------------------------------------------------------------------
// Appends a data access record to the export file of CTS.EXPORT
// (trace/cts/ctsexport.cpp); nothing outside an export.
void CTS_ExportMemoryAccess(int kind, std::uint32_t address, std::int32_t access, std::uint32_t value,
                            std::uint32_t defined, std::uint32_t size);
inline constexpr int kCtsExportMemoryAccess = 0x41;
inline constexpr int kCtsExportDataRead = 1;
