// Record upload of the Halvermoorstead integrator: the two compressed
// stream formats of the classic interface (a timestamp/tag stream and a
// data stream, blocks of 256 records) and the compressed pages of the
// newer interface (512 records), their decoders, the conversion of the
// module's timestamps to times, and the host-side buffers the record
// readers take their records from.
//
// The decoders work on untrusted reply payloads: each takes the length of
// its stream, stops at its end and returns how many records it produced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "trace/integrator/hsla.h"

// ---- Records -----------------------------------------------------------------------------------
// Work record of the classic interface, one per module record:
//   0     bits 0-1 bits 6-7 of the tag byte; bits 2-7 bits 2-7 of status byte 6
//   1-3   24-bit timestamp counter in 4 ns ticks (bits 0-3 from the tag byte)
//   4-6   status bytes 4, 5 and 6
//   7     of a timestamp record: byte 0 of the preceding record (set by the upload)
//   8-39  channels 0-255, 8 per byte (an absolute-time record: 48-bit time in 8-13)
inline constexpr std::size_t kHslaWorkBytes = 40;
using HslaWorkRecord = std::array<std::uint8_t, kHslaWorkBytes>;

// Record of the newer interface: A (0-3), B (4-7), C (8-11), T (12-15, the
// timestamp's low word), H (16-19, its high word), D (20-21), 22-23 zero.
inline constexpr std::size_t kHslaPageRecordBytes = 24;
using HslaPageRecord = std::array<std::uint8_t, kHslaPageRecordBytes>;

inline constexpr int kHslaTimestampGroup = 2048;      // classic: records per tag-stream request
inline constexpr int kHslaSegmentRecords = 512 * 1024;
inline constexpr int kHslaSegmentPages = kHslaSegmentRecords / kHslaPageRecords;
inline constexpr int kHslaPageSlots = 8;              // decoded pages kept in rotation
inline constexpr int kHslaMemoryLoadLimit = 900;      // tenths of a per cent

// The first code of every page: sets H and clears the state.
inline constexpr std::uint8_t kHslaPageReset = 0x0F;

// ---- Decoders ----------------------------------------------------------------------------------
// The tag stream: bytes 0-3 of up to count work records.
int HSLA_DecodeBits(HslaWorkRecord* records, const std::uint8_t* stream, std::size_t length, int count);
// The data stream: bytes 0 and 4-39 of up to count work records; in 2 GHz
// mode (twoGig) records with bit 0 of byte 0 set get their channel 0 and 1
// bytes transition-decoded.
int HSLA_DecodeRecords(HslaWorkRecord* records, const std::uint8_t* stream, std::size_t length, int count,
                       bool twoGig);
// A compressed page of the newer interface: up to count records.  A page
// starts from zero state; the stream is expected to begin with code 0x0F.
int HSLA_DecompressPages(HslaPageRecord* records, const std::uint8_t* stream, std::size_t length, int count);
// The 96 samples of a 2 GHz work record: bit 0 channel 0, 1 channel 1,
// 2 channel 2, 3 channel 3.
void HSLA_Expand2G(const HslaWorkRecord& record, std::uint8_t* samples);

// The index of the page decoder's table that a literal (A, B, C) is kept in.
inline constexpr int HSLA_PageHash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t x = a ^ b ^ c;
  x ^= x >> 24;
  x ^= x >> 12;
  x ^= x >> 6;
  return static_cast<int>(x & 0x3F);
}

// ---- Times -------------------------------------------------------------------------------------
// 4 ns ticks to time units of 1/12.8 ns: (ticks << 7) x 0.4, the 0.4 as a
// 64-bit binary fraction, truncated.
std::int64_t HSLA_TicksToTime(std::uint64_t ticks);
// v x 0.4 in the same fixed point (negative values are scaled as their
// magnitude).
std::int64_t HSLA_FourTenths(std::int64_t v);
// The module's absolute times (48-bit counts of 100 ns) to time units.
inline constexpr std::int64_t HSLA_AbsoluteToTime(std::uint64_t value) {
  return static_cast<std::int64_t>((value & 0xFFFFFFFFFFFFull) * 1280);
}

// ---- Little-endian fields ----------------------------------------------------------------------
inline std::uint32_t HSLA_Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void HSLA_Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// ---- Host buffers and the upload ---------------------------------------------------------------
// What the upload knows of the recording (classic interface; the newer
// one uses count, first, last, the zero point and time).
struct HslaUpload {
  std::int32_t uploaded = -1;          // records processed so far, -1 complete
  std::int32_t writePos = -1;          // index list: next position to fill (from its end)
  std::int64_t zeroPoint = -1;         // samples from the trigger to the end; -1 not found, -2 none
  std::int64_t zeroTime = kTraceTimeUnset;
  std::uint32_t pollCounter = 0;       // record counter of the upload's poll
  std::int32_t count = 0;              // records of the recording
  std::int32_t valid = 0;              // records in the index list
  std::int32_t first = 0;              // record numbers of the source
  std::int32_t last = -1;
  std::int32_t triggerOffset = 0;      // while recording: counter mod size
  // The walk's running values, kept over an interrupted upload.
  std::int64_t absolute = 0;           // time of the last absolute-time record
  std::uint64_t reference = 0;         // tick reference with its wraps
  bool nextValid = false;              // the record before lists even as a timestamp record
};
HslaUpload& HSLA_UploadState();

// The work records, the valid-record list, block states and times (the
// readers' view of the classic buffers).
HslaWorkRecord* HSLA_WorkRecord(std::int32_t index);
std::int64_t HSLA_RecordTime(std::int32_t index);
// The physical record of a listed record (0 = the oldest listed), or -1.
std::int32_t HSLA_ListedRecord(std::int64_t listed);
// The 96 samples of a 2 GHz work record (after its block was decoded).
const std::uint8_t* HSLA_ExpandedSamples(std::int32_t index);

void HSLA_AllocBuffers();
void HSLA_ResetUpload();
// Reads and decodes the block of 256 records that holds the record; false
// when its reply failed (the block stays not loaded).
bool HSLA_DecodeBlock(std::int32_t record);
bool HSLA_DecodeTimestamps(std::int32_t record);
// Makes sure the block of a record is decoded; false when it cannot be.
bool HSLA_EnsureDecoded(std::int32_t record);
int HSLA_Upload(TraceObject* object, const void* progress);
void HSLA_Diagnostics(int code);

// Newer interface.
int HSLA_FetchPage(std::int32_t record);
// The decoded record (fetched and decompressed on first use), or null.
const HslaPageRecord* HSLA_PageRecord(std::int32_t record);
void HSLA_FreeSegment(int segment);
void HSLA_ResetPages();
void HSLA_TrimMemory();
// The host memory load the page memory trims by (OS_GetMemoryLoad; tests
// put their own in).
using HslaMemoryLoadFn = int (*)();
HslaMemoryLoadFn& HSLA_MemoryLoad();
// Pages held compressed and decoded slots in use (for the state window and
// tests).
int HSLA_PagesHeld();
