// The port analyzer's trace file, after unpacking (little-endian):
//
//   0      32  magic "korvane port analyzer2 data" padded with blanks, 0x1A 0x00
//   32      8  the live object's time reference
//   40      8  sample period (time units of 1/12.8 ns)
//   48      8  zero
//   56      1  effective rate mode at saving (0 FIX, 1 TRANSIENT, 2 MUX)
//   57      1  100MHZ (two samples per record)
//   58      1  LATCH
//   59      5  zero
//   64      4  record size, 17 (only the low byte counts)
//   68      4  count of trace records in the saved range
//   72      4  number of the last saved record
//   76      4  number of the reference record
//   80   2112  channel map: the sample bit of channels 0 to 1055, 0xFFFF unrecorded
//   2192       records of 17 bytes, oldest first: 64-bit time, direct word,
//              multiplexer word, cycle byte
//
// A 100MHZ file holds count / 2 records, each a whole memory record with
// both samples.  Whole files may be LZW-packed in the "KVN" 0x00 container.
//
// Everything here works on the content in memory: the head is checked
// against the length of the content before a record is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/port/portsetup.h"

inline constexpr char kPortFileMagic[] = "korvane port analyzer2 data   \x1a";
static_assert(sizeof kPortFileMagic == 32);
inline constexpr std::size_t kPortFileMapOffset = 80;
inline constexpr std::size_t kPortFileHeadSize = 2192;
inline constexpr std::size_t kPortFileRecordSize = 17;
// The most multiplexer words a record assembles (256 multiplexer bits).
inline constexpr int kPortMuxWords = 8;
// The earlier sample of a 100MHZ record lies 10 ns before its time.
inline constexpr std::int64_t kPortHalfSample = 128;

// The head of a port file.
struct PortFileHead {
  std::int64_t timeReference = 0;
  std::int64_t samplePeriod = 256;
  std::uint8_t rateMode = 0;
  bool mhz100 = false;
  bool latch = false;
  std::uint32_t recordSize = kPortFileRecordSize;
  std::uint32_t count = 0;
  std::int32_t last = -1;
  std::int32_t ref = TRACE_UNSET;
  std::array<std::uint16_t, kPortChannelCount> map{};

  // Records the file holds for its count.
  std::uint32_t FileRecords() const { return mhz100 ? count / 2 : count; }
};

// One record of the file.
struct PortFileRecord {
  std::int64_t time = 0;
  std::uint32_t direct = 0;
  std::uint32_t mux = 0;
  std::uint8_t cycle = 0;
};

// Writes the 2192 bytes of the head.
void PORT_EncodeFileHead(const PortFileHead& head, std::uint8_t* out);
void PORT_EncodeFileRecord(const PortFileRecord& record, std::uint8_t* out);
PortFileRecord PORT_DecodeFileRecord(const std::uint8_t* in);

// Reads and checks the head of a content: the magic up to its 0x00, record
// size 17, a count whose records the content holds, and a last record from
// which count records reach back without overflow.  False refuses the file.
bool PORT_DecodeFileHead(std::span<const std::uint8_t> content, PortFileHead* head);

// The length a content declares (head and records), from its first 80
// bytes; false when they are not the head of a port file.  The bound under
// which a packed port file is unpacked.
bool PORT_DeclaredContentLength(std::span<const std::uint8_t> head, std::uint64_t* length);

// The record format byte of a trace record read from a file: 0x81, plus
// 0x10 with LATCH and 0x20 for a file saved in MUX rate mode.
std::uint8_t PORT_FileFormatByte(const PortFileHead& head);

// The channel-map entry (sample bit in bits 16 and up, byte of the channel
// data in bits 8 to 15, mask in bits 0 to 7; -1 unrecorded) of a file's
// map entry for a channel: bit w of the direct word below 32, multiplexer
// bit w (byte 4 + w / 8) above.
std::int32_t PORT_MapEntryOfSampleBit(int channel, std::uint16_t bit);

// A content whose head was checked, read as trace records.
class PortFileContent {
 public:
  PortFileContent() = default;
  // Takes a content; false (and empty) when its head is refused.
  bool Take(std::vector<std::uint8_t> content);
  void Clear();
  bool Loaded() const { return loaded_; }
  const PortFileHead& Head() const { return head_; }
  std::int32_t First() const { return first_; }
  std::int32_t Last() const { return head_.last; }
  // Record n (First() to Last()) into the trace record; false for a number
  // outside the file (the record is then marked not valid).
  bool Read(std::int32_t n, TraceRecord* out) const;

 private:
  PortFileRecord At(std::uint32_t index) const;
  std::vector<std::uint8_t> content_;
  PortFileHead head_;
  std::int32_t first_ = 0;
  bool loaded_ = false;
};

// Fills the channel data of a record: the direct word at the channel area,
// then the multiplexer words (up to kPortMuxWords; the rest of the eight
// words become 0).
void PORT_PutChannelWords(TraceRecord* out, std::uint32_t direct, std::span<const std::uint32_t> mux);
// The cycle byte kept in a trace record.
inline constexpr std::size_t kPortCycleByte = 4;
