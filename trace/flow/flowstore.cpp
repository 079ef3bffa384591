// Stored flow records: the packer and the two unpackers of the stored form
// of a record's flow information, and the dictionary-and-delta compression
// of blocks of stored records in the flow section of trace files.
//
// Stored record, form 2 (little-endian): length (2), cycle byte, second
// cycle byte, cycle flags (4); then, as the flags say, the flow part (16),
// the bus part (16), with the extended flag eight record words (32), and
// the stored flow bytes.  Form 1 is the older, shorter layout that files with
// the flow-variant header bit carry.
//
// A compressed block is a sequence of items, one per stored record: 0x00 an
// empty record, 0x01-0x7F a literal header (bits 0-3 changed header-word
// bytes, bit 4 a new flags word), 0x80 + i header and flags of pair entry i,
// 0xC0 + i a copy of record entry i.  The parts of items 0x01-0xBF follow as
// 16-bit masks of changed bytes against the last written part words, then
// the bytes, then the payload as it is.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowtypes.h"
#include "trace/flow/flowview.h"

namespace {

constexpr std::uint32_t kFlowPartFlags = 0x2010000u;
constexpr std::uint32_t kBusPartFlags = 0x80000101u;
constexpr std::uint32_t kFlowBytesFlag = 0x10000u;
constexpr std::uint32_t kEmptyRecordFlags = 0x40008u;
constexpr std::uint32_t kOpcodesMissingFlag = 0x8000u;
constexpr std::uint32_t kItemOption = 0x1000u;

constexpr std::size_t kHeadBytes = 8;
constexpr std::size_t kPartBytes = 16;
constexpr std::size_t kExtendedBytes = 32;
constexpr std::size_t kEmptyLength = 2;
// An item: header, up to 16 opcode bytes and a target.
constexpr std::size_t kItemBytesMax = 1 + kStoredItemMax + 4;

// Form 1.
constexpr std::size_t kVariantFlowBytes = 10;
constexpr std::size_t kVariantBusBytes = 14;

bool HasFlowPart(std::uint32_t flags) { return (flags & kFlowPartFlags) != 0; }
bool HasBusPart(std::uint32_t flags) { return (flags & kBusPartFlags) != 0; }

std::size_t PartBytes(std::uint32_t flags, bool extended) {
  return (HasFlowPart(flags) ? kPartBytes : 0) + (HasBusPart(flags) ? kPartBytes : 0) +
         (extended ? kExtendedBytes : 0);
}

// ---- Packing -------------------------------------------------------------------------------

// Writes the stored flow bytes of the record from out + at; the new end.
std::size_t PackFlowBytes(TraceObject* object, std::uint8_t* out, std::size_t at, const TraceRecord& r,
                          std::size_t limit) {
  const bool items = object && (object->options & kItemOption);
  // A file-backed flow view saved again has the instructions in the
  // record's own stored flow; a record without any is taken from the code.
  const bool stored = object && (object->viewFlags & kTraceViewFileFlow) && r.flowRest;
  const std::size_t executed = FLOW_ExecutedBytes(r);
  const std::uint32_t branches = FLOW_BranchBits(r);
  const std::size_t begin = at;
  AddressValue address = FLOW_Address(r);
  int branch = 0;
  std::size_t covered = 0;
  while (covered < executed && at - begin < limit) {
    if (at + (items ? kItemBytesMax : 4) > kFlowStoredRecordMax) break;
    if (stored && items) {
      std::uint8_t bytes[kStoredItemMax];
      const int item = ANA_NextStoredItem(&address, bytes, r, static_cast<std::uint32_t>(covered));
      if (item < 0) break;
      const std::size_t length = static_cast<std::size_t>(item & 0xff);
      if (length == 0 || length > kStoredItemMax) break;
      std::uint8_t h = static_cast<std::uint8_t>(length & 0xf);
      if (item & 0x1000) h |= 0x10;
      if (item & 0x2000) h |= 0x20;
      if (item & 0x200) h |= 0x40;
      if (item & 0x4000) h |= 0x80;
      out[at++] = h;
      std::memcpy(out + at, bytes, length);
      at += length;
      if (h & 0x20) {
        StoreU32LE(out + at, address.offset);
        at += 4;
      }
      covered += length;
    } else if (stored) {
      if (ANA_NextStoredByte(&address, out + at, r, static_cast<std::uint32_t>(covered)) < 0) break;
      ++at;
      ++covered;
    } else {
      CodeWord w;
      if (ANA_LookupCodeWord(address, &w) < 0) break;
      if (!items) {
        StoreU32BE(out + at, w.opcode);
        at += 4;
        address.offset += 4;
      } else if (w.cls & kCodeChangeOfFlow) {
        const bool taken = branch < 32 && ((branches >> branch) & 1u);
        ++branch;
        out[at++] = taken ? 0x64 : 0x54;
        StoreU32BE(out + at, w.opcode);
        at += 4;
        if (taken) {
          StoreU32LE(out + at, w.target);
          at += 4;
          address.offset = w.target;
        } else {
          address.offset += 4;
        }
      } else {
        out[at++] = 0x04;
        StoreU32BE(out + at, w.opcode);
        at += 4;
        address.offset += 4;
      }
      covered += 4;
    }
  }
  return at;
}

// ---- Reading stored records ------------------------------------------------------------------

// A bounded view of one stored record.
class StoredReader {
 public:
  StoredReader(const std::uint8_t* p, std::size_t length) : p_(p), length_(length) {}
  bool Has(std::size_t n) const { return length_ - at_ >= n; }
  std::uint8_t U8() { return p_[at_++]; }
  std::uint16_t U16() {
    const std::uint16_t v = LoadU16LE(p_ + at_);
    at_ += 2;
    return v;
  }
  std::uint32_t U32() {
    const std::uint32_t v = LoadU32LE(p_ + at_);
    at_ += 4;
    return v;
  }
  void Bytes(std::uint8_t* out, std::size_t n) {
    std::memcpy(out, p_ + at_, n);
    at_ += n;
  }
  // The rest of the record, or null when nothing is left, and its length.
  const std::uint8_t* Rest() const { return at_ < length_ ? p_ + at_ : nullptr; }
  std::size_t RestLength() const { return length_ - at_; }

 private:
  const std::uint8_t* p_;
  std::size_t length_;
  std::size_t at_ = 0;
};

// The usable length of a stored record: its length field, never more than
// the bytes given; 0 when not even the field is there.
std::size_t UsableLength(const std::uint8_t* stored, std::size_t length) {
  if (!stored || length < 2) return 0;
  return std::min<std::size_t>(LoadU16LE(stored), length);
}

void ClearFlowFields(TraceRecord& r) {
  r.flowField = 0;
  std::fill(std::begin(r.flowFields), std::end(r.flowFields), std::int16_t{0});
  r.flowByte = 0;
}

// The first eight bytes of a stored record: its cycle byte, second cycle
// byte and flags.
void ReadHead(StoredReader& in, TraceRecord& r) {
  in.U16();
  r.control[0] = in.U8();
  r.flowByte = in.U8();
  r.flags = in.U32();
  r.flowRest = nullptr;
  r.flowRestLength = 0;
}

// The first executed instruction is the record's flow and cycle address.
void ReadFlowAddress(StoredReader& in, TraceRecord& r) {
  const AddressValue a{in.U32(), in.U32()};
  FLOW_SetAddress(r, a);
  r.logicalAddress = a;
  r.flowField = in.U16();
}

// ---- Compression -----------------------------------------------------------------------------

constexpr int kTableSize = 64;
// Record words: header, flags, 4 flow words, 4 bus words, 8 extended words.
constexpr std::size_t kRecordWords = 18;
constexpr std::size_t kFlowWord = 2;
constexpr std::size_t kBusWord = 6;
constexpr std::size_t kExtendedWord = 10;
using RecordWords = std::array<std::uint32_t, kRecordWords>;

std::uint32_t Fold(std::uint32_t x) {
  x ^= x >> 24;
  x ^= x >> 12;
  return (x ^ (x >> 6)) & 0x3f;
}

std::uint32_t PairIndex(std::uint32_t header, std::uint32_t flags) { return Fold(header ^ flags); }

std::uint32_t RecordIndex(const RecordWords& w) {
  std::uint32_t y = 0;
  for (std::uint32_t v : w) y ^= v;
  return Fold(y);
}

struct PairEntry {
  std::uint32_t header = 0;
  std::uint32_t flags = 0;
};

struct RecordEntry {
  RecordWords words{};
  std::size_t payload = 0;        // offset of the payload in the records (compressor: input, else output)
  std::size_t payloadLength = 0;
};

// The tables and the delta state of one block; all zero at its start.
struct Dictionary {
  std::array<PairEntry, kTableSize> pairs{};
  std::array<RecordEntry, kTableSize> records{};
  std::uint32_t lastHeader = 0;
  std::uint32_t lastFlags = 0;
  std::array<std::uint32_t, 16> delta{};  // flow 0-3, bus 4-7, extended 8-15
};

// The part groups of a record: (first record word, first delta word) per
// group of four words.
struct Group {
  std::size_t word;
  std::size_t delta;
};
int Groups(std::uint32_t flags, bool extended, std::array<Group, 4>& out) {
  int n = 0;
  if (HasFlowPart(flags)) out[n++] = {kFlowWord, 0};
  if (HasBusPart(flags)) out[n++] = {kBusWord, 4};
  if (extended) {
    out[n++] = {kExtendedWord, 8};
    out[n++] = {kExtendedWord + 4, 12};
  }
  return n;
}

// Writes one group of four words as its mask and changed bytes; the new end.
std::size_t PutGroup(std::uint8_t* out, std::size_t at, const std::uint32_t* words, std::uint32_t* delta) {
  const std::size_t maskAt = at;
  at += 2;
  std::uint16_t mask = 0;
  for (int j = 0; j < 4; ++j) {
    const std::uint32_t changed = words[j] ^ delta[j];
    for (int k = 0; k < 4; ++k) {
      if ((changed >> (8 * k)) & 0xff) {
        mask = static_cast<std::uint16_t>(mask | (1u << (4 * j + k)));
        out[at++] = static_cast<std::uint8_t>(words[j] >> (8 * k));
      }
    }
    delta[j] = words[j];
  }
  StoreU16LE(out + maskAt, mask);
  return at;
}

[[noreturn]] void DecompressionError() { WIN_Error("!!fatal flow decompression error"); }

// The decompressor's bounded cursor over the stream.
class StreamReader {
 public:
  StreamReader(const std::uint8_t* p, std::size_t length) : p_(p), length_(length) {}
  void Need(std::size_t n) const {
    if (length_ - at_ < n) DecompressionError();
  }
  std::uint8_t U8() {
    Need(1);
    return p_[at_++];
  }
  std::uint16_t U16() {
    Need(2);
    const std::uint16_t v = LoadU16LE(p_ + at_);
    at_ += 2;
    return v;
  }
  std::uint32_t U32() {
    Need(4);
    const std::uint32_t v = LoadU32LE(p_ + at_);
    at_ += 4;
    return v;
  }
  const std::uint8_t* Take(std::size_t n) {
    Need(n);
    const std::uint8_t* q = p_ + at_;
    at_ += n;
    return q;
  }

 private:
  const std::uint8_t* p_;
  std::size_t length_;
  std::size_t at_ = 0;
};

void GetGroup(StreamReader& in, std::uint32_t* delta) {
  const std::uint16_t mask = in.U16();
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k)
      if (mask & (1u << (4 * j + k))) {
        const std::uint32_t b = in.U8();
        delta[j] = (delta[j] & ~(0xffu << (8 * k))) | (b << (8 * k));
      }
}

// Writes the words of a record (header, flags and the present parts) at out.
std::size_t PutRecordWords(std::uint8_t* out, const RecordWords& w, bool extended) {
  StoreU32LE(out, w[0]);
  StoreU32LE(out + 4, w[1]);
  std::size_t at = kHeadBytes;
  std::array<Group, 4> groups;
  const int n = Groups(w[1], extended, groups);
  for (int g = 0; g < n; ++g)
    for (std::size_t j = 0; j < 4; ++j, at += 4) StoreU32LE(out + at, w[groups[g].word + j]);
  return at;
}

// ---- The slots of the trace core ---------------------------------------------------------------

std::size_t AppendFlowRecord(std::vector<std::uint8_t>& buffer, TraceObject* object, std::int32_t record,
                             const TraceRecord& r) {
  // Packed in a scratch record of the largest size first: most stored
  // records are a few bytes long.
  static std::vector<std::uint8_t> scratch(kFlowStoredRecordMax);
  const std::size_t n = ANA_PackRecord(object, scratch.data(), record, r, 65536, false);
  buffer.insert(buffer.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

// The number of stored records in a block, or -1 when the block is not a
// sequence of whole stored records.
std::int32_t CountStoredRecords(std::span<const std::uint8_t> in, bool extended) {
  std::int32_t count = 0;
  std::size_t at = 0;
  while (at < in.size()) {
    if (in.size() - at < 2) return -1;
    const std::size_t length = LoadU16LE(in.data() + at);
    if (length != kEmptyLength) {
      if (length < kHeadBytes || length > in.size() - at) return -1;
      if (length < kHeadBytes + PartBytes(LoadU32LE(in.data() + at + 4), extended)) return -1;
    }
    at += length;
    ++count;
  }
  return count;
}

long PackFlow(std::span<std::uint8_t> out, std::span<const std::uint8_t> in, bool extended) {
  const std::int32_t count = CountStoredRecords(in, extended);
  if (count < 0 || out.size() < ANA_CompressBound(in.size(), count)) return -1;
  return static_cast<long>(ANA_CompressFlowBlock(out.data(), in.data(), count, extended));
}

long UnpackFlow(std::span<std::uint8_t> out, std::span<const std::uint8_t> packed, bool extended) {
  ANA_DecompressFlowBlock(out.data(), out.size(), packed.data(), packed.size(), extended);
  return static_cast<long>(out.size());
}

void UnpackStoredRecord(const std::uint8_t* stored, std::size_t length, TraceRecord* record, bool variant) {
  if (variant)
    ANA_UnpackRecordVariant(*record, stored, length);
  else
    ANA_UnpackRecord(*record, stored, length, false);
}

}  // namespace

// ---- Packer and unpackers ----------------------------------------------------------------------

std::size_t ANA_PackRecord(TraceObject* object, std::uint8_t* out, std::int32_t, const TraceRecord& r,
                           std::size_t limit, bool extended) {
  if (r.flags == kEmptyRecordFlags && !extended) {
    StoreU16LE(out, static_cast<std::uint16_t>(kEmptyLength));
    return kEmptyLength;
  }
  out[2] = r.control[0];
  out[3] = r.flowByte;
  StoreU32LE(out + 4, r.flags);
  std::size_t at = kHeadBytes;
  if (HasFlowPart(r.flags)) {
    const AddressValue a = FLOW_Address(r);
    StoreU32LE(out + at, a.offset);
    StoreU32LE(out + at + 4, a.access);
    StoreU16LE(out + at + 8, r.flowField);
    StoreU16LE(out + at + 10, static_cast<std::uint16_t>(r.flowFields[0]));
    StoreU16LE(out + at + 12, static_cast<std::uint16_t>(r.flowFields[1]));
    StoreU16LE(out + at + 14, static_cast<std::uint16_t>(r.flowFields[2]));
    at += kPartBytes;
  }
  if (HasBusPart(r.flags)) {
    const AddressValue& a = FLOW_CycleAddress(r);
    const std::uint8_t lanes = static_cast<std::uint8_t>(r.laneMask & 0xff);
    const std::uint8_t sizeByte = static_cast<std::uint8_t>(((r.laneMask >> 28) << 4) | (r.width & 0xf));
    if (!(lanes & 0xf0)) {
      std::memcpy(out + at, r.data, 4);
      StoreU32LE(out + at + 4, a.offset);
      StoreU32LE(out + at + 8, a.access);
      out[at + 12] = sizeByte;
      out[at + 13] = lanes;
      out[at + 14] = 0;
      out[at + 15] = 0;
    } else {
      // Lanes 4 to 7 take the place of the access word's low half.
      std::memcpy(out + at, r.data, 8);
      StoreU32LE(out + at + 8, a.offset);
      out[at + 12] = sizeByte;
      out[at + 13] = lanes;
      StoreU16LE(out + at + 14, static_cast<std::uint16_t>(a.access >> 16));
    }
    at += kPartBytes;
  }
  if (extended) {
    for (std::size_t i = 0; i < 8; ++i) StoreU32LE(out + at + 4 * i, r.context[i]);
    at += kExtendedBytes;
  }
  if (r.flags & kFlowBytesFlag) at = PackFlowBytes(object, out, at, r, limit);
  StoreU16LE(out, static_cast<std::uint16_t>(at));
  return at;
}

std::size_t ANA_UnpackRecord(TraceRecord& r, const std::uint8_t* stored, std::size_t length, bool extended) {
  ClearFlowFields(r);
  const std::size_t usable = UsableLength(stored, length);
  if (usable < 2) return 0;
  if (usable == kEmptyLength || usable < kHeadBytes) {
    if (usable == kEmptyLength && extended) std::fill(std::begin(r.context), std::end(r.context), 0xFFFFFFFFu);
    r.flowRest = nullptr;
    r.flowRestLength = 0;
    return usable;
  }
  StoredReader in(stored, usable);
  ReadHead(in, r);
  if (HasFlowPart(r.flags)) {
    if (!in.Has(kPartBytes)) return usable;
    ReadFlowAddress(in, r);
    r.flowFields[0] = static_cast<std::int16_t>(in.U16());
    r.flowFields[1] = static_cast<std::int16_t>(in.U16());
    r.flowFields[2] = static_cast<std::int16_t>(in.U16());
  }
  if (HasBusPart(r.flags)) {
    if (!in.Has(kPartBytes)) return usable;
    std::uint8_t lanes[8] = {};
    in.Bytes(lanes, 4);
    // The lane-mask byte decides the layout: read it ahead.
    const std::uint8_t* part = stored + kHeadBytes + (HasFlowPart(r.flags) ? kPartBytes : 0);
    const std::uint8_t sizeByte = part[12];
    const std::uint8_t laneByte = part[13];
    AddressValue a;
    if (laneByte < 16) {
      std::memcpy(r.data, lanes, 4);
      a.offset = in.U32();
      a.access = in.U32();
      in.U32();
    } else {
      in.Bytes(lanes + 4, 4);
      std::memcpy(r.data, lanes, 8);
      a.offset = in.U32();
      in.U16();
      a.access = static_cast<std::uint32_t>(in.U16()) << 16;
    }
    r.width = sizeByte & 0xf;
    r.laneMask = (static_cast<std::uint32_t>(sizeByte >> 4) << 28) | laneByte;
    if (r.flags & kOpcodesMissingFlag) r.laneMask |= 0x80000000u;
    r.logicalAddress = a;
    r.addressValue = a;
  }
  if (extended) {
    if (!in.Has(kExtendedBytes)) return usable;
    for (std::uint32_t& w : r.context) w = in.U32();
  }
  r.flowRest = in.Rest();
  r.flowRestLength = static_cast<std::uint32_t>(in.RestLength());
  return usable;
}

std::size_t ANA_UnpackRecordVariant(TraceRecord& r, const std::uint8_t* stored, std::size_t length) {
  ClearFlowFields(r);
  const std::size_t usable = UsableLength(stored, length);
  if (usable < kHeadBytes) {
    if (usable >= 2) {
      r.flowRest = nullptr;
      r.flowRestLength = 0;
    }
    return usable;
  }
  StoredReader in(stored, usable);
  ReadHead(in, r);
  if (r.flags & kFlowBytesFlag) {
    if (!in.Has(kVariantFlowBytes)) return usable;
    ReadFlowAddress(in, r);
  }
  if (r.flags & 0x1) {
    if (!in.Has(kVariantBusBytes)) return usable;
    in.Bytes(r.data, 4);
    const AddressValue a{in.U32(), in.U32()};
    r.width = in.U8() & 0xf;
    r.laneMask = in.U8();
    r.logicalAddress = a;
    r.addressValue = a;
  }
  r.flowRest = in.Rest();
  r.flowRestLength = static_cast<std::uint32_t>(in.RestLength());
  return usable;
}

// ---- Block compression -----------------------------------------------------------------------

std::size_t ANA_CompressBound(std::size_t length, std::int32_t count) {
  // A literal item adds its first byte and one 16-bit mask per part group
  // (at most four) to the stored record.
  return length + 9 * static_cast<std::size_t>(std::max<std::int32_t>(count, 0));
}

std::size_t ANA_CompressFlowBlock(std::uint8_t* out, const std::uint8_t* records, std::int32_t count,
                                  bool extended) {
  // The tables live on the heap: 64 record entries are 5 KiB.
  auto dictionary = std::make_unique<Dictionary>();
  Dictionary& d = *dictionary;
  std::size_t in = 0;
  std::size_t at = 0;
  for (std::int32_t n = 0; n < count; ++n) {
    const std::uint8_t* p = records + in;
    const std::size_t length = LoadU16LE(p);
    in += length;
    if (length == kEmptyLength) {
      out[at++] = 0x00;
      continue;
    }
    RecordWords w{};
    w[0] = LoadU32LE(p);
    w[1] = LoadU32LE(p + 4);
    std::array<Group, 4> groups;
    const int groupCount = Groups(w[1], extended, groups);
    std::size_t q = kHeadBytes;
    for (int g = 0; g < groupCount; ++g)
      for (std::size_t j = 0; j < 4; ++j, q += 4) w[groups[g].word + j] = LoadU32LE(p + q);
    const std::size_t payload = static_cast<std::size_t>(p - records) + q;
    const std::size_t payloadLength = length - q;

    const std::uint32_t ri = RecordIndex(w);
    RecordEntry& e = d.records[ri];
    if (e.words == w &&
        (payloadLength == 0 || std::memcmp(records + e.payload, records + payload, payloadLength) == 0)) {
      out[at++] = static_cast<std::uint8_t>(0xC0 + ri);
      continue;
    }
    e = RecordEntry{w, payload, payloadLength};
    const std::uint32_t pi = PairIndex(w[0], w[1]);
    PairEntry& pair = d.pairs[pi];
    if (pair.header == w[0] && pair.flags == w[1]) {
      out[at++] = static_cast<std::uint8_t>(0x80 + pi);
    } else {
      pair = PairEntry{w[0], w[1]};
      const std::size_t first = at++;
      std::uint8_t item = 0x20;
      for (int k = 0; k < 4; ++k) {
        const std::uint8_t b = static_cast<std::uint8_t>(w[0] >> (8 * k));
        if (b != static_cast<std::uint8_t>(d.lastHeader >> (8 * k))) {
          item = static_cast<std::uint8_t>(item | (1u << k));
          out[at++] = b;
        }
      }
      d.lastHeader = w[0];
      if (w[1] != d.lastFlags) {
        item |= 0x10;
        StoreU32LE(out + at, w[1]);
        at += 4;
        d.lastFlags = w[1];
      }
      out[first] = item;
    }
    for (int g = 0; g < groupCount; ++g) at = PutGroup(out, at, &w[groups[g].word], &d.delta[groups[g].delta]);
    std::memcpy(out + at, records + payload, payloadLength);
    at += payloadLength;
  }
  return at;
}

void ANA_DecompressFlowBlock(std::uint8_t* out, std::size_t expected, const std::uint8_t* stream,
                             std::size_t streamLength, bool extended) {
  auto dictionary = std::make_unique<Dictionary>();
  Dictionary& d = *dictionary;
  StreamReader in(stream, streamLength);
  std::size_t at = 0;
  auto room = [&](std::size_t n) {
    if (expected - at < n) DecompressionError();
  };
  while (at < expected) {
    const std::uint8_t item = in.U8();
    if (item == 0x00) {
      room(kEmptyLength);
      StoreU16LE(out + at, static_cast<std::uint16_t>(kEmptyLength));
      at += kEmptyLength;
      continue;
    }
    if (item >= 0xC0) {
      const RecordEntry& e = d.records[item - 0xC0];
      const std::size_t length = e.words[0] & 0xffff;
      // An entry never written has the length 0.
      if (length < kHeadBytes + PartBytes(e.words[1], extended)) DecompressionError();
      room(length);
      const std::size_t head = PutRecordWords(out + at, e.words, extended);
      std::memcpy(out + at + head, out + e.payload, e.payloadLength);
      at += length;
      continue;
    }
    RecordWords w{};
    if (item >= 0x80) {
      const PairEntry& pair = d.pairs[item - 0x80];
      w[0] = pair.header;
      w[1] = pair.flags;
    } else {
      for (int k = 0; k < 4; ++k)
        if (item & (1u << k)) {
          const std::uint32_t b = in.U8();
          d.lastHeader = (d.lastHeader & ~(0xffu << (8 * k))) | (b << (8 * k));
        }
      if (item & 0x10) d.lastFlags = in.U32();
      w[0] = d.lastHeader;
      w[1] = d.lastFlags;
      d.pairs[PairIndex(w[0], w[1])] = PairEntry{w[0], w[1]};
    }
    const std::size_t length = w[0] & 0xffff;
    const std::size_t parts = PartBytes(w[1], extended);
    if (length < kHeadBytes + parts) DecompressionError();
    room(length);
    std::array<Group, 4> groups;
    const int groupCount = Groups(w[1], extended, groups);
    for (int g = 0; g < groupCount; ++g) {
      GetGroup(in, &d.delta[groups[g].delta]);
      std::copy_n(&d.delta[groups[g].delta], 4, &w[groups[g].word]);
    }
    const std::size_t head = PutRecordWords(out + at, w, extended);
    const std::size_t payloadLength = length - head;
    std::memcpy(out + at + head, in.Take(payloadLength), payloadLength);
    d.records[RecordIndex(w)] = RecordEntry{w, at + head, payloadLength};
    at += length;
  }
  if (at != expected) DecompressionError();
}

// ---- Registration ------------------------------------------------------------------------------

void FLOW_RegisterStoreServices() {
  TraceSaveServices save = ANA_SaveServices();
  save.appendFlowRecord = &AppendFlowRecord;
  save.packFlow = &PackFlow;
  ANA_RegisterSaveServices(save);
  TraceFlowServices load = ANA_FlowServices();
  load.unpackFlow = &UnpackFlow;
  load.unpackRecord = &UnpackStoredRecord;
  ANA_RegisterFlowServices(load);
}
