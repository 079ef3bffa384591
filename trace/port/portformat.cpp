// The port analyzer's trace file format (see portformat.h).
#include "trace/port/portformat.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"

namespace {

// Converts port trace files between their byte layout and structures, and turns file records into
// trace records. ReadLayout is the common gate: both the declared length and the full head
// decoding go through it, so they agree on how long a file must be. PortFileContent::Take accepts
// a content only after that decoding succeeds, and Read relies on the checked length when it
// fetches records by index. PORT_PutChannelWords then writes the channel area.
constexpr std::size_t kOffTimeReference = 32;
constexpr std::size_t kOffPeriod = 40;
constexpr std::size_t kOffRateMode = 56;
constexpr std::size_t kOffMhz100 = 57;
constexpr std::size_t kOffLatch = 58;
constexpr std::size_t kOffRecordSize = 64;
constexpr std::size_t kOffCount = 68;
constexpr std::size_t kOffLast = 72;
constexpr std::size_t kOffRef = 76;
constexpr std::uint16_t kUnrecorded = 0xFFFF;
constexpr std::uint8_t kRateModeMux = 2;

// The comparison covers all 32 bytes, including the terminating zero of the string literal.
bool MagicMatches(const std::uint8_t* p) { return std::memcmp(p, kPortFileMagic, sizeof kPortFileMagic) == 0; }

// The fields of the first 80 bytes that decide the layout.
struct Layout {
  std::uint32_t recordSize = 0;
  std::uint32_t count = 0;
  bool mhz100 = false;
  // An odd count is rounded down: with mhz100 set, a count of 5 means 2 file records.
  std::uint32_t FileRecords() const { return mhz100 ? count / 2 : count; }
  // Computed in 64 bits, so even the largest 32-bit count cannot wrap. A count of 1000 with mhz100
  // set gives 2192 + 17 * 500 = 10692 bytes.
  std::uint64_t Length() const { return kPortFileHeadSize + std::uint64_t{kPortFileRecordSize} * FileRecords(); }
};

bool ReadLayout(std::span<const std::uint8_t> head, Layout* out) {
  // The size test must come first, since the magic and the fields below are read without further
  // checks.
  if (head.size() < kPortFileMapOffset || !MagicMatches(head.data())) return false;
  out->recordSize = head[kOffRecordSize];
  out->count = LoadU32LE(head.data() + kOffCount);
  out->mhz100 = head[kOffMhz100] != 0;
  return out->recordSize == kPortFileRecordSize;
}

}  // namespace

void PORT_EncodeFileHead(const PortFileHead& h, std::uint8_t* out) {
  // Clearing first makes the gaps between the fields zero, as the stores below skip them.
  std::memset(out, 0, kPortFileHeadSize);
  std::memcpy(out, kPortFileMagic, sizeof kPortFileMagic);
  StoreU64LE(out + kOffTimeReference, static_cast<std::uint64_t>(h.timeReference));
  StoreU64LE(out + kOffPeriod, static_cast<std::uint64_t>(h.samplePeriod));
  out[kOffRateMode] = h.rateMode;
  out[kOffMhz100] = h.mhz100 ? 1 : 0;
  out[kOffLatch] = h.latch ? 1 : 0;
  StoreU32LE(out + kOffRecordSize, h.recordSize);
  StoreU32LE(out + kOffCount, h.count);
  StoreU32LE(out + kOffLast, static_cast<std::uint32_t>(h.last));
  StoreU32LE(out + kOffRef, static_cast<std::uint32_t>(h.ref));
  for (int c = 0; c < kPortChannelCount; ++c)
    StoreU16LE(out + kPortFileMapOffset + 2 * static_cast<std::size_t>(c), h.map[static_cast<std::size_t>(c)]);
}

void PORT_EncodeFileRecord(const PortFileRecord& r, std::uint8_t* out) {
  StoreU64LE(out, static_cast<std::uint64_t>(r.time));
  StoreU32LE(out + 8, r.direct);
  StoreU32LE(out + 12, r.mux);
  out[16] = r.cycle;
}

PortFileRecord PORT_DecodeFileRecord(const std::uint8_t* in) {
  PortFileRecord r;
  r.time = static_cast<std::int64_t>(LoadU64LE(in));
  r.direct = LoadU32LE(in + 8);
  r.mux = LoadU32LE(in + 12);
  r.cycle = in[16];
  return r;
}

bool PORT_DeclaredContentLength(std::span<const std::uint8_t> head, std::uint64_t* length) {
  Layout layout;
  if (!ReadLayout(head, &layout)) return false;
  *length = layout.Length();
  return true;
}

bool PORT_DecodeFileHead(std::span<const std::uint8_t> content, PortFileHead* head) {
  Layout layout;
  // ReadLayout vouches for the first 80 bytes only; the channel map needs the full head size.
  if (content.size() < kPortFileHeadSize || !ReadLayout(content, &layout)) return false;
  if (layout.Length() > content.size()) return false;
  const std::uint8_t* p = content.data();
  PortFileHead h;
  h.timeReference = static_cast<std::int64_t>(LoadU64LE(p + kOffTimeReference));
  h.samplePeriod = static_cast<std::int64_t>(LoadU64LE(p + kOffPeriod));
  h.rateMode = p[kOffRateMode];
  h.mhz100 = layout.mhz100;
  h.latch = p[kOffLatch] != 0;
  h.recordSize = layout.recordSize;
  h.count = layout.count;
  h.last = static_cast<std::int32_t>(LoadU32LE(p + kOffLast));
  h.ref = static_cast<std::int32_t>(LoadU32LE(p + kOffRef));
  // The first record must be a record number too.
  const std::int64_t first = std::int64_t{h.last} - h.count + 1;
  // With last 99 and count 100 the first record is 0. A count that reaches back below the 32-bit
  // range is refused.
  if (first < INT32_MIN) return false;
  // An empty file has first = last + 1, so no record number passes here and only TRACE_UNSET is
  // accepted.
  if (h.ref != TRACE_UNSET && (h.ref < first || h.ref > h.last)) return false;
  for (int c = 0; c < kPortChannelCount; ++c)
    h.map[static_cast<std::size_t>(c)] = LoadU16LE(p + kPortFileMapOffset + 2 * static_cast<std::size_t>(c));
  *head = h;
  return true;
}

// With latch set and rate mode 2 the result is 0x81 + 0x10 + 0x20 = 0xB1.
std::uint8_t PORT_FileFormatByte(const PortFileHead& h) {
  std::uint8_t format = 0x81;
  if (h.latch) format |= 0x10;
  if (h.rateMode == kRateModeMux) format |= 0x20;
  return format;
}

std::int32_t PORT_MapEntryOfSampleBit(int channel, std::uint16_t bit) {
  if (bit == kUnrecorded) return kPortUnmapped;
  return channel < kPortDirectChannels ? PORT_DirectEntry(bit) : PORT_MuxEntry(bit);
}

void PORT_PutChannelWords(TraceRecord* out, std::uint32_t direct, std::span<const std::uint32_t> mux) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  StoreU32LE(bytes + 64, direct);
  // Surplus words are dropped, so the writes stay within bytes 68 to 99 of the record.
  const std::size_t n = std::min<std::size_t>(mux.size(), kPortMuxWords);
  for (std::size_t j = 0; j < n; ++j) StoreU32LE(bytes + 68 + 4 * j, mux[j]);
  // Words that no multiplexer cycle filled read 0.
  std::memset(bytes + 68 + 4 * n, 0, 4 * (kPortMuxWords - n));
}

// ---- PortFileContent ---------------------------------------------------------------------------

bool PortFileContent::Take(std::vector<std::uint8_t> content) {
  // Clearing before the check means a refused content also drops the one held before.
  Clear();
  PortFileHead head;
  if (!PORT_DecodeFileHead(content, &head)) return false;
  content_ = std::move(content);
  head_ = head;
  first_ = static_cast<std::int32_t>(std::int64_t{head.last} - head.count + 1);
  loaded_ = true;
  return true;
}

void PortFileContent::Clear() {
  content_ = {};
  head_ = PortFileHead{};
  first_ = 0;
  loaded_ = false;
}

// Does no range check: callers keep index below FileRecords(), which Take has matched to the
// content size.
PortFileRecord PortFileContent::At(std::uint32_t index) const {
  return PORT_DecodeFileRecord(content_.data() + kPortFileHeadSize + std::size_t{kPortFileRecordSize} * index);
}

bool PortFileContent::Read(std::int32_t n, TraceRecord* out) const {
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  // Marked not valid up front, so the early returns below need no cleanup.
  bytes[0] = 255;
  bytes[1] = 0;
  if (!loaded_ || n < first_ || n > head_.last) return false;
  const auto k = static_cast<std::uint32_t>(std::int64_t{n} - first_);
  // Two consecutive numbers share a file record with mhz100 set: k 6 and 7 both use record 3, and
  // the even one is the earlier sample.
  std::uint32_t i = head_.mhz100 ? k / 2 : k;
  const std::uint32_t records = head_.FileRecords();
  // Catches the last number of an odd count: with count 5, k = 4 gives index 2, but only records 0
  // and 1 exist.
  if (i >= records) return false;
  const PortFileRecord r = At(i);
  std::uint32_t direct = r.direct;
  out->timestamp = r.time;
  if (head_.mhz100 && k % 2 == 0) {
    // The earlier of the two samples.
    out->timestamp -= kPortHalfSample;
    // Moves the earlier sample into the low half, where the later one was: 0x12345678 becomes
    // 0x12341234.
    direct = (direct & 0xFFFF0000u) | (direct >> 16);
  }
  // The record's own word is the fallback when no start of a cycle can be found.
  std::uint32_t words[kPortMuxWords] = {r.mux};
  std::size_t count = 1;
  if (head_.rateMode == kRateModeMux) {
    // The multiplexer words of the record's cycle, oldest first.
    const std::int64_t back = std::int64_t{i} - (r.cycle & 0x1F);
    bool found = true;
    // The cycle began before the file's first record, as for index 2 with cycle 3. The scan goes
    // on to the next record with cycle 0 and uses that later cycle instead.
    if (back < 0) {
      while (i < records && At(i).cycle != 0) ++i;
      found = i < records;
    } else {
      i = static_cast<std::uint32_t>(back);
    }
    // The distance is trusted only if it lands on a cycle byte of 0. For index 5 with cycle 2 that
    // is record 3, and the words are gathered from there until the next 0 or the eighth word.
    if (found && At(i).cycle == 0) {
      count = 0;
      words[count++] = At(i).mux;
      for (std::uint32_t j = i + 1; j < records && count < kPortMuxWords; ++j) {
        const PortFileRecord next = At(j);
        if (next.cycle == 0) break;
        words[count++] = next.mux;
      }
    }
  }
  PORT_PutChannelWords(out, direct, {words, count});
  bytes[kPortCycleByte] = r.cycle;
  bytes[0] = 1;
  bytes[1] = 111;
  out->objectFlags = PORT_FileFormatByte(head_);
  return true;
}
