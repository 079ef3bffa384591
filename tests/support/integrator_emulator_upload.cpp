// Compressors of the emulated integrator's trace memory (see
// integrator_emulator_upload.h).
#include "tests/support/integrator_emulator_upload.h"

namespace hsla_emu {
namespace {

// Appends the low `bytes` bytes of value, least significant first. A count of 0 appends nothing,
// which EncodeTags relies on for its code 0.
void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Draws from the generator only when one is set, so the default Choice gives the same output each
// time. Callers use a true result only to take a longer form, never to leave out a byte the
// decoder needs.
bool Pick(const Choice& c) { return c.random && ((*c.random)() & 1u); }

// Channel bytes as the module sends them in 2 GHz mode: each bit is the
// change of level against the bit before it (bit 0 of the byte before
// the run starts the level).
void TransitionEncode(std::array<std::uint8_t, 32>& data, int first, int last) {
  // The run needs first >= 1, since the byte before it gives the starting level. `level` follows
  // the plain bits, not the coded ones, although data is overwritten in place. From level 0, the
  // byte 0xF0 becomes 0x88: a change at bit 7 and another at bit 3.
  unsigned level = data[first - 1] & 1u;
  for (int i = first; i <= last; ++i) {
    std::uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned out = (data[i] >> bit) & 1u;
      in = static_cast<std::uint8_t>(in | (out ^ level) << bit);
      level = out;
    }
    data[i] = in;
  }
}

}  // namespace

// Each entry is one byte (tag bits in 6-7, code in 4-5, the low four tick bits) followed by `code`
// bytes of higher tick bits. After ticks 0x012345, the shortest form of 0x012399 is code 1: the
// low nibble 9, then the byte 0x39. W starts at 0 on every call, so a coded block does not depend
// on the one before.
std::vector<std::uint8_t> EncodeTags(const std::vector<ClassicRecord>& records, Choice choice) {
  std::vector<std::uint8_t> out;
  std::uint32_t w = 0;
  for (const ClassicRecord& r : records) {
    const std::uint32_t v = r.ticks & 0xFFFFFFu;
    // The shortest entry that keeps the upper bits W already holds.
    int code = 3;
    if ((v & 0xFFFFF0u) == (w & 0xFFFFF0u)) code = 0;
    else if ((v & 0xFFF000u) == (w & 0xFFF000u)) code = 1;
    else if ((v & 0xF00000u) == (w & 0xF00000u)) code = 2;
    while (code < 3 && Pick(choice)) ++code;
    out.push_back(static_cast<std::uint8_t>((r.tagBits & 3u) << 6 | code << 4 | (v & 0xFu)));
    if (code == 3) {
      // The module sends 20 bits in three bytes.
      Put(out, v >> 4, 3);
    } else {
      Put(out, v >> 4, code);
    }
    w = v;
  }
  return out;
}

std::vector<std::uint8_t> EncodeData(const std::vector<ClassicRecord>& records, bool twoGig, Choice choice) {
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 32> image{};
  std::array<std::uint8_t, 3> status{};
  for (const ClassicRecord& r : records) {
    std::array<std::uint8_t, 32> data = r.data;
    // The coding comes before the comparison with image, so changes are found between bytes as
    // they are sent. Bytes 0 and 16 stay plain because they give the start levels of the two runs.
    if (twoGig && (r.tagBits & 1u)) {
      TransitionEncode(data, 1, 11);
      TransitionEncode(data, 17, 27);
    }
    // Bits 0-3 say which mask bytes follow, bits 4-6 which status bytes. In the shortest form, a
    // change of channel byte 9 alone sets masks[1] to 0x02 and sends 0x02, 0x02 and the new byte;
    // an unchanged record is a single 0.
    std::uint8_t flags = 0;
    std::array<std::uint8_t, 4> masks{};
    for (int i = 0; i < 32; ++i)
      if (data[i] != image[i] || Pick(choice)) masks[i / 8] = static_cast<std::uint8_t>(masks[i / 8] | 1u << (i % 8));
    for (int k = 0; k < 4; ++k)
      if (masks[k]) flags = static_cast<std::uint8_t>(flags | 1u << k);
    for (int k = 0; k < 3; ++k)
      if (r.status[k] != status[k] || Pick(choice)) flags = static_cast<std::uint8_t>(flags | 0x10u << k);
    out.push_back(flags);
    for (int k = 0; k < 4; ++k)
      if (flags & (1u << k)) out.push_back(masks[k]);
    for (int k = 0; k < 3; ++k)
      if (flags & (0x10u << k)) out.push_back(r.status[k]);
    for (int i = 0; i < 32; ++i)
      if ((masks[i / 8] >> (i % 8)) & 1u) out.push_back(data[i]);
    image = data;
    status = r.status;
  }
  return out;
}

namespace {

// Folds the xor of the three words down to 0-63, the index range of EncodePage's table. The field
// d takes no part, so records that differ only in d share a slot and the full comparison there has
// to tell them apart.
int Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t x = a ^ b ^ c;
  x ^= x >> 24;
  x ^= x >> 12;
  x ^= x >> 6;
  return static_cast<int>(x & 0x3F);
}

struct Entry {
  std::uint32_t a = 0, b = 0, c = 0;
  std::uint16_t d = 0;
  bool operator==(const Entry&) const = default;
};

std::uint8_t Byte(std::uint32_t v, int i) { return static_cast<std::uint8_t>(v >> (8 * i)); }

}  // namespace

std::vector<std::uint8_t> EncodePage(const std::vector<PageRecord>& records, Choice choice) {
  std::vector<std::uint8_t> out;
  Entry state;
  std::uint32_t t = 0;
  std::uint32_t h = 0;
  std::array<Entry, 64> table{};
  bool started = false;
  for (const PageRecord& r : records) {
    // A new h clears everything that later records are coded against, the time included. `started`
    // forces this entry for the first record even when its h is 0.
    if (!started || r.h != h) {
      out.push_back(0x0F);
      Put(out, r.h, 4);
      state = Entry{};
      table.fill(Entry{});
      t = 0;
      h = r.h;
      started = true;
    }
    // T: the fewest low bytes that keep the upper bits T holds.
    int tBytes = 4;
    if ((r.t & 0xFFFFFF00u) == (t & 0xFFFFFF00u)) tBytes = 1;
    else if ((r.t & 0xFFFF0000u) == (t & 0xFFFF0000u)) tBytes = 2;
    while (tBytes < 4 && Pick(choice)) tBytes *= 2;
    const Entry want{r.a, r.b, r.c, r.d};
    const int slot = Hash(r.a, r.b, r.c);
    // The table starts as zero entries and Hash(0, 0, 0) is 0, so an all-zero record can be sent
    // as a reference straight after a reset.
    const bool reference = table[slot] == want && !Pick(choice);
    if (reference) {
      // A reference byte ends in 0, 1 or 2 for the time size, which leaves 3 in the low two bits
      // to mark a full entry.
      const int size = tBytes == 1 ? 0 : tBytes == 2 ? 1 : 2;
      out.push_back(static_cast<std::uint8_t>(slot << 2 | size));
      state = want;
    } else {
      unsigned f = 3u | (tBytes == 2 ? 4u : tBytes == 4 ? 8u : 0u);
      for (int i = 0; i < 4; ++i)
        if (Byte(r.a, i) != Byte(state.a, i) || Pick(choice)) f |= 0x10u << i;
      for (int i = 0; i < 4; ++i)
        if (Byte(r.b, i) != Byte(state.b, i) || Pick(choice)) f |= 0x100u << i;
      for (int i = 0; i < 3; ++i)
        if (Byte(r.c, i) != Byte(state.c, i) || Pick(choice)) f |= 0x1000u << i;
      // Bit 15 covers the top byte of c and both bytes of d as one group, so a change in either
      // sends all three bytes.
      if (Byte(r.c, 3) != Byte(state.c, 3) || r.d != state.d || Pick(choice)) f |= 0x8000u;
      // 0x0F is the reset code: a 1-byte time is always sent as code 0.
      out.push_back(static_cast<std::uint8_t>(f));
      out.push_back(static_cast<std::uint8_t>(f >> 8));
      for (int i = 0; i < 4; ++i)
        if (f & (0x10u << i)) out.push_back(Byte(r.a, i));
      for (int i = 0; i < 4; ++i)
        if (f & (0x100u << i)) out.push_back(Byte(r.b, i));
      for (int i = 0; i < 3; ++i)
        if (f & (0x1000u << i)) out.push_back(Byte(r.c, i));
      if (f & 0x8000u) {
        out.push_back(Byte(r.c, 3));
        Put(out, r.d, 2);
      }
      // The next record's bytes are compared with state, so a reference moves it too. Only a full
      // entry writes the table, since a referenced slot already holds the record.
      state = want;
      table[slot] = want;
    }
    Put(out, r.t, tBytes);
    t = r.t;
  }
  return out;
}

// Byte 0 joins the tag bits with the upper six bits of status[2], which byte 6 repeats whole. Byte
// 7 stays 0 and the first 30 channel bytes fill the rest.
std::array<std::uint8_t, 38> RawRecord(const ClassicRecord& record) {
  std::array<std::uint8_t, 38> raw{};
  raw[0] = static_cast<std::uint8_t>((record.tagBits & 3u) | (record.status[2] & 0xFCu));
  raw[1] = static_cast<std::uint8_t>(record.ticks);
  raw[2] = static_cast<std::uint8_t>(record.ticks >> 8);
  raw[3] = static_cast<std::uint8_t>(record.ticks >> 16);
  raw[4] = record.status[0];
  raw[5] = record.status[1];
  raw[6] = record.status[2];
  for (int i = 0; i < 30; ++i) raw[8 + i] = record.data[i];
  return raw;
}

}  // namespace hsla_emu

#include <cstring>

#include "emu/emumsg.h"

namespace hsla_emu {

std::array<std::uint8_t, 38> Recording::Raw(std::uint32_t address) const {
  return address < classic.size() ? RawRecord(classic[address]) : std::array<std::uint8_t, 38>{};
}

bool Recording::Answer(EmuMessage& m, bool newer) {
  const std::uint8_t sub = newer ? m.bytes[kEmuSub + 1] : m.bytes[kEmuSub];
  const std::uint8_t mode = newer ? m.bytes[kEmuSub + 2] : 0;
  const std::uint32_t first = m.Word(kEmuParam0);
  std::vector<std::uint8_t> out;
  if (newer) {
    if (mode != 2) return false;
    // Any address inside a page reads the whole page: 700 is served from 512. Records past the end
    // of the recording go out blank, so a page always codes 512 records.
    const std::uint32_t page = first & ~511u;
    if (failing.count(page)) return false;
    reads.emplace_back(0x80, page);
    std::vector<PageRecord> records;
    for (std::uint32_t i = page; i < page + 512; ++i) records.push_back(i < pages.size() ? pages[i] : PageRecord{});
    out = EncodePage(records);
  } else {
    const std::uint32_t count = m.Word(kEmuParam2);
    if (sub != 2 && sub != 4) return false;
    if (count == 0 || count > 2048) return false;
    // One failing block refuses the whole read: 300 records from address 300 check the blocks at
    // 256 and 512.
    for (std::uint32_t b = first & ~255u; b < first + count; b += 256)
      if (failing.count(b)) return false;
    reads.emplace_back(sub, first);
    std::vector<ClassicRecord> records;
    for (std::uint32_t i = first; i < first + count; ++i)
      records.push_back(i < classic.size() ? classic[i] : ClassicRecord{});
    out = sub == 4 ? EncodeTags(records) : EncodeData(records, twoGig);
  }
  if (out.size() > kEmuSlotPayload) return false;
  std::memcpy(m.Payload(), out.data(), out.size());
  m.SetReplyLength(static_cast<std::uint16_t>(out.size()));
  m.SetStatus(1);
  return true;
}

ClassicTimeline MakeClassic(std::mt19937& rng, int n, std::uint64_t startTicks, std::uint64_t absolute) {
  ClassicTimeline t;
  std::uint64_t ticks = startTicks;
  std::array<std::uint8_t, 32> data{};
  std::array<std::uint8_t, 3> status{};
  // Takes status and data by reference, so they must be changed before the call. The record keeps
  // 24 bits of the time, t.ticks all of it.
  auto add = [&](std::uint8_t tagBits, std::uint64_t at) {
    ClassicRecord r;
    r.tagBits = tagBits;
    r.ticks = static_cast<std::uint32_t>(at & 0xFFFFFFu);
    r.status = status;
    r.data = data;
    t.records.push_back(r);
    t.ticks.push_back(at);
  };
  for (int i = 0; i < n; ++i) {
    const std::uint64_t before = ticks;
    const unsigned kind = rng() % 16;
    // Steps are mostly 1-8 ticks, sometimes 0-69999 and rarely 0x400000-0xBFFFFF. The largest is
    // below 2^24, so no step passes two wraps, which a single mark could not show.
    ticks += kind < 10 ? 1 + rng() % 8 : kind < 15 ? rng() % 70000 : 0x400000 + rng() % 0x800000;
    // Channels and the status bytes 4 and 5 change now and then; status
    // byte 6 keeps its bits 2-3 clear (they mark the record's kind).
    for (int c = static_cast<int>(rng() % 4); c > 0; --c) data[rng() % 32] = static_cast<std::uint8_t>(rng());
    if (rng() % 8 == 0) status[rng() % 2] = static_cast<std::uint8_t>(rng());
    if (rng() % 8 == 0) status[2] = static_cast<std::uint8_t>(rng() & 0xF3u);
    const bool wrapped = i > 0 && (ticks >> 24) != (before >> 24);
    add(wrapped ? 2 : 1, ticks);
  }
  // The last two records stay clear of a wrap.
  while (((ticks + 2) >> 24) != (ticks >> 24)) {
    // The marker and timestamp records take one tick each and carry tag 0, so neither can mark a
    // wrap. With the low 24 bits at 0xFFFFFE, an extra record 16 ticks on takes the wrap with tag
    // 2.
    const std::uint64_t before = ticks;
    ticks += 16;
    add((ticks >> 24) != (before >> 24) ? 2 : 1, ticks);
  }
  // The marker (status bits 2-3 = 10) and the absolute-time record.
  ticks += 1;
  const std::uint8_t kept = status[2];
  status[2] = static_cast<std::uint8_t>((kept & 0xF3u) | 0x08u);
  add(0, ticks);
  ticks += 1;
  status[2] = static_cast<std::uint8_t>(kept & 0xF3u);
  // The low 48 bits of the absolute time go into channel bytes 0-5, least significant first; the
  // other channel bytes keep the last sample's values.
  for (int i = 0; i < 6; ++i) data[i] = static_cast<std::uint8_t>(absolute >> (8 * i));
  add(0, ticks);
  t.absolute = absolute;
  return t;
}

}  // namespace hsla_emu
