/*
 * Builds trace input for tests in layers, from messages down to the records of a trace memory. The
 * XTI and STP encoders write nibbles into a SampleStream, which stores a time for each sample, and
 * return the index of the message's first data sample. The ITM encoder writes plain bytes, which
 * FormatFrames can mix with other sources in 16-byte frames and the Samples functions split into
 * nibbles. TraceWords packs samples into 32-bit words; StreamBytes turns these into bytes, and
 * RingFeeder into ring items.
 */
#include "tests/support/systrace_stream.h"

#include <algorithm>
#include <utility>

#include "trace/flow/systraceformats.h"

namespace systrace_test {

using namespace systrace;

void SampleStream::Push(std::uint8_t sample) {
  // The first sample stands at the starting time. A pending gap replaces the normal step once:
  // with step 10 and a gap of 50 before the third sample, the times are 0, 10, 60, 70 when counted
  // from the first.
  if (!samples.empty()) now_ += pendingGap_ ? pendingGap_ : step_;
  pendingGap_ = 0;
  samples.push_back(sample);
  times.push_back(now_);
}

void SampleStream::Empty(int n) {
  for (int i = 0; i < n; ++i) Push(kEmpty);
}

// Adds nothing when the size already is a multiple of n: 5 samples and n = 4 give three empty
// ones. n must not be 0.
void SampleStream::Align(int n) {
  while (Size() % n) Push(kEmpty);
}

void SampleStream::Raw(const std::vector<std::uint8_t>& raw) {
  for (std::uint8_t v : raw) Push(v);
}

std::int32_t SampleStream::Nibble(std::uint32_t value) {
  // One nibble takes 1, 2 or 4 samples, high bits first: 0xB is B at width 4, 2 3 at width 2 and 1
  // 0 1 1 at width 1.
  const int per = width_ == 4 ? 1 : width_ == 2 ? 2 : 4;
  const int bits = width_ == 4 ? 4 : width_ == 2 ? 2 : 1;
  // At width 4 each nibble's data record may follow up to the bound of
  // records without data; at widths 2 and 1 the nibble's records, data
  // included, stay within the bound.
  int spare = width_ == 4 ? kNibbleRecordBound : kNibbleRecordBound - per;
  std::int32_t first = -1;
  for (int i = 0; i < per; ++i) {
    // Without a generator no gaps appear, and the samples depend on the values alone.
    if (rng_ && spare > 0 && (*rng_)() % 4 == 0) {
      // Now and then a gap, up to the bound.
      const int gap = static_cast<int>((*rng_)() % static_cast<unsigned>(spare + 1));
      Empty(gap);
      if (width_ != 4) spare -= gap;
    }
    // Set after the gap, so that the index names a data sample and not an empty one.
    if (first < 0) first = Size();
    const int shift = bits * (per - 1 - i);
    Push(static_cast<std::uint8_t>((value >> shift) & ((1u << bits) - 1)));
  }
  return first;
}

// Sends the high nibble first: 0x1A5 with 3 nibbles goes out as 1, A, 5. With 0 nibbles nothing is
// sent and the result is -1.
std::int32_t SampleStream::Value(std::uint64_t value, int nibbles) {
  std::int32_t first = -1;
  for (int i = nibbles - 1; i >= 0; --i) {
    const std::int32_t at = Nibble(static_cast<std::uint32_t>(value >> (4 * i)) & 0xF);
    if (first < 0) first = at;
  }
  return first;
}

std::uint8_t XtiHeader(const XtiMessage& m) {
  if (m.form == 15) return static_cast<std::uint8_t>(0xF0 | (m.control & 0xF));
  std::uint8_t b = static_cast<std::uint8_t>(m.form << 4 | XtiSizeBits(m.bytes));
  const XtiForm form = kXtiHeaders[m.form].form;
  if (form == XtiForm::ChannelTime || form == XtiForm::Channel) {
    if (m.channel >= 0) b |= kXtiChannelGiven;
    // The time increment has 6 bits: the upper two go into the header, the lower four into the
    // nibble EncodeXti sends next. 0x25 puts 2 here and 5 there.
    if (form == XtiForm::ChannelTime) b |= static_cast<std::uint8_t>((m.timeIncrement >> 4) & 3);
  } else if (form == XtiForm::IoRead || form == XtiForm::IoWrite) {
    b |= static_cast<std::uint8_t>((m.ioBytes & 3) << 1);
  }
  return b;
}

std::int32_t EncodeXti(SampleStream& s, const XtiMessage& m) {
  const std::uint8_t header = XtiHeader(m);
  const std::int32_t first = s.Value(header, 2);
  const XtiForm form = kXtiHeaders[header >> 4].form;
  switch (form) {
    case XtiForm::ChannelTime:
    case XtiForm::Channel:
      if (form == XtiForm::ChannelTime) s.Nibble(static_cast<std::uint32_t>(m.timeIncrement) & 0xF);
      if (m.channel >= 0) s.Value(static_cast<std::uint32_t>(m.channel), 2);
      s.Value(m.payload, 2 * m.bytes);
      break;
    case XtiForm::IoRead:
    case XtiForm::IoWrite:
      // A negative increment means no time: one marker nibble stands where otherwise two nibbles
      // carry the 6 bits.
      if (m.timeIncrement < 0) {
        s.Nibble(kXtiNoTimestamp);
      } else {
        s.Nibble(static_cast<std::uint32_t>(m.timeIncrement >> 4) & 3);
        s.Nibble(static_cast<std::uint32_t>(m.timeIncrement) & 0xF);
      }
      if (m.ioBytes) s.Value(m.io, 2 * m.ioBytes);
      s.Value(m.payload, 2 * m.bytes);
      break;
    case XtiForm::Control:
      // A control code without a positive length in the table is sent as its header alone.
      if (const int n = kXtiControl[header & 0xF]; n > 0) s.Value(m.controlIncrement, 2 * n);
      break;
    case XtiForm::Invalid:
      break;
  }
  return first;
}

std::int32_t EncodeStp(SampleStream& s, const StpPacketSpec& p) {
  const std::int32_t first = s.Nibble(p.opcode & 0xF);
  const StpPacket& packet = kStpPackets[p.opcode & 0xF];
  // The packet table gives the field widths in nibbles; the first width of 0 ends the packet.
  for (std::size_t i = 0; i < packet.nibbles.size() && packet.nibbles[i]; ++i) {
    std::uint64_t v = 0;
    switch (packet.fields[i]) {
      // Sends the upper half of a 64-bit value: 0x1122334455667788 in 8 nibbles goes out as
      // 11223344. The default case passes the whole value, of which Value keeps only the low
      // nibbles that fit the field.
      case StpField::DataHigh: v = p.value >> 32; break;
      case StpField::Count: v = p.count; break;
      default: v = p.value; break;
    }
    s.Value(v, packet.nibbles[i]);
  }
  return first;
}

void EncodeItm(std::vector<std::uint8_t>& out, const ItmPacketSpec& p) {
  using Kind = ItmPacketSpec::Kind;
  // A value in 7-bit groups with the continuation bit on all but the last.
  const auto continued = [&out](std::uint32_t v, int minimum) {
    // Five groups of 7 bits cover 32 bits. 300 becomes AC 02; a minimum of 4 pads the value 5 to
    // 85 80 80 00.
    for (int i = 0; i < 5; ++i) {
      const bool more = i + 1 < minimum || (v >> 7) != 0;
      out.push_back(static_cast<std::uint8_t>((v & 0x7F) | (more ? kItmContinue : 0)));
      v >>= 7;
      if (!more) break;
    }
  };
  switch (p.kind) {
    case Kind::Source:
      out.push_back(ItmSourceHeader(p.port, p.bytes, p.hardware));
      // Low byte first: 0x1234 in 2 bytes is sent as 34 12.
      for (int i = 0; i < p.bytes; ++i) out.push_back(static_cast<std::uint8_t>(p.value >> (8 * i)));
      break;
    case Kind::Overflow:
      out.push_back(kItmOverflow);
      break;
    case Kind::Sync:
      out.insert(out.end(), 5, kItmSync);
      out.push_back(kItmSyncEnd);
      break;
    case Kind::LocalTime:
      // Only 1 to 6 fit the short form. 0 and 7 would give the bytes 0x00 and 0x70, which in ITM
      // belong to synchronization and overflow, so they take the long form.
      if (p.value > 0 && p.value < 7) {
        out.push_back(static_cast<std::uint8_t>(p.value << 4));  // the short form
      } else {
        out.push_back(kItmLocalTime);
        continued(p.value, 1);
      }
      break;
    case Kind::GlobalTime:
      out.push_back(kItmGlobalTimeLow);
      continued(p.value, 4);
      break;
    case Kind::Extension:
      // The low three bits of the value sit in bits 4 to 6 of the header; larger values continue
      // in groups of 7 bits.
      out.push_back(static_cast<std::uint8_t>(kItmExtension | (p.value & 7) << 4 | (p.value > 7 ? kItmContinue : 0)));
      if (p.value > 7) continued(p.value >> 3, 1);
      break;
  }
}

std::vector<std::uint8_t> FormatFrames(const std::vector<SourceRun>& runs, int syncEvery) {
  // The bytes to place, each with the ID it belongs to.
  std::vector<std::pair<int, std::uint8_t>> items;
  for (const SourceRun& r : runs)
    for (std::uint8_t b : r.bytes) items.emplace_back(r.id, b);
  std::vector<std::uint8_t> out;
  // Matches no source ID, so the first frame starts with an ID byte. The value lives on across
  // frames; a new frame does not repeat the ID.
  int current = -1;
  std::size_t next = 0;
  // Past the end the items read as zero bytes of ID 0, which fill up the last frame.
  const auto idOf = [&](std::size_t i) { return i < items.size() ? items[i].first : 0; };
  const auto byteOf = [&](std::size_t i) { return i < items.size() ? items[i].second : std::uint8_t{0}; };
  for (int frames = 0; next < items.size(); ++frames) {
    // The synchronization stands before the first frame, then before every syncEvery-th one; with
    // 0 there is just the first.
    if (frames == 0 || (syncEvery > 0 && frames % syncEvery == 0)) out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0x7F});
    std::uint8_t f[16] = {};
    for (int k = 0; k < 8; ++k) {
      const bool hasOdd = k < 7;  // byte 15 holds the aux bits
      std::uint8_t& even = f[2 * k];
      std::uint8_t& odd = f[2 * k + 1];
      if (idOf(next) != current) {
        // The new ID applies at once (aux bit clear), also to the odd byte.
        current = idOf(next);
        even = static_cast<std::uint8_t>(current << 1 | 1);
        if (hasOdd) odd = byteOf(next++);
      } else if (hasOdd && idOf(next + 1) != current) {
        // The odd byte is the old ID's last one; the change applies after it
        // (aux bit set).
        const int id = idOf(next + 1);
        // With ID 1 current, a last byte A1 and ID 2 next, the pair becomes 05 A1 and aux bit k is
        // set.
        even = static_cast<std::uint8_t>(id << 1 | 1);
        f[15] |= static_cast<std::uint8_t>(1 << k);
        odd = byteOf(next++);
        current = id;
      } else {
        const std::uint8_t data = byteOf(next++);
        // Bit 0 of an even byte tells an ID from data, so the data's own low bit moves to aux bit
        // k. 0x53 in pair 2 is stored as 0x52, with 0x04 set in byte 15.
        even = static_cast<std::uint8_t>(data & 0xFE);
        f[15] |= static_cast<std::uint8_t>((data & 1) << k);
        if (hasOdd) odd = byteOf(next++);
      }
    }
    out.insert(out.end(), f, f + 16);
  }
  return out;
}

// 0xA5 gives the samples 5, A.
std::vector<std::uint8_t> SamplesLowFirst(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> s;
  for (std::uint8_t b : bytes) {
    s.push_back(b & 0xF);
    s.push_back(b >> 4);
  }
  return s;
}

// 0xA5 gives the samples A, 5.
std::vector<std::uint8_t> SamplesHighFirst(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> s;
  for (std::uint8_t b : bytes) {
    s.push_back(b >> 4);
    s.push_back(b & 0xF);
  }
  return s;
}

std::vector<std::uint32_t> TraceWords(const std::vector<std::uint8_t>& samples, int perWord, int group) {
  std::vector<std::uint32_t> words;
  std::uint32_t base = 0;
  int inGroup = 0;
  for (std::size_t i = 0; i < samples.size(); i += static_cast<std::size_t>(perWord)) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(perWord), samples.size() - i);
    // Bits 0 to 15 hold up to four samples, bits 16 and 17 their number less one, bits 18 to 29
    // the place in the group. Samples 1, 2, 3 in a group's first word give 0x00020321. perWord
    // must therefore be 1 to 4.
    std::uint32_t w = static_cast<std::uint32_t>(n - 1) << 16 | static_cast<std::uint32_t>(inGroup & 0xFFF) << 18;
    for (std::size_t k = 0; k < n; ++k) w |= static_cast<std::uint32_t>(samples[i + k] & 0xF) << (4 * k);
    words.push_back(w);
    if (++inGroup == group) {
      // The base word follows the words it dates, and its number rises by one per group.
      words.push_back(0x80000000u | base++);
      inGroup = 0;
    }
  }
  // Closes a group left incomplete; without a base word RingFeeder would not commit its items.
  if (inGroup) words.push_back(0x80000000u | base);
  return words;
}

std::vector<std::uint8_t> StreamBytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return bytes;
}

void RingFeeder::Feed(const std::vector<std::uint32_t>& words) {
  for (std::uint32_t w : words) {
    if (w & 0x80000000u) {
      const std::uint64_t base = static_cast<std::uint64_t>(w & 0x3FFFFFFF) << 20;
      // The items since the last commit hold only the low part of their time. The base word
      // completes them and counts their samples: place 3 in a group under base 2 ends at time
      // 0x200300. A group must be smaller than the ring, because write equal to commit reads as no
      // items.
      for (std::uint32_t k = ring.commit; k != write; k = (k + 1) % kNibbleRingItems) {
        ring.items[k].time += base;
        ring.committed += static_cast<std::uint32_t>(ring.items[k].count);
      }
      ring.commit = write;
      continue;
    }
    NibbleItem& item = ring.items[write];
    // Moves the place from bits 18 to 29 down to bits 8 to 19, so words of a group are 256 apart
    // and stay below the unit of the base.
    item.time = (w >> 10) & 0xFFF00;
    item.count = static_cast<std::int32_t>((w >> 16) & 3) + 1;
    item.data = w & 0xFFFF;
    write = (write + 1) % kNibbleRingItems;
  }
  // Marks the slot behind the last item. write does not advance, so the next item overwrites the
  // guard.
  ring.items[write].count = kNibbleGuardCount;
}

}  // namespace systrace_test
