// The integrator's stream decoders against the emulated module's
// compressors: random and hand-made recordings round-trip through both
// classic streams and the newer interface's pages, and streams cut short
// stop at their end; the time conversions; the count-channel and chart
// services of the displays.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/integrator_emulator_upload.h"
#include "trace/integrator/hslasource.h"
#include "trace/integrator/hslaupload.h"

namespace {

using hsla_emu::ClassicRecord;
using hsla_emu::PageRecord;

std::vector<ClassicRecord> RandomClassic(std::mt19937& rng, int n) {
  std::vector<ClassicRecord> out(static_cast<std::size_t>(n));
  std::uint32_t ticks = rng() & 0xFFFFFFu;
  for (ClassicRecord& r : out) {
    // Mostly small steps (short tag entries), now and then a large one.
    const unsigned kind = rng() % 8;
    ticks = (ticks + (kind < 5 ? rng() % 16 : kind < 7 ? rng() % 0x10000 : rng())) & 0xFFFFFFu;
    r.ticks = ticks;
    r.tagBits = static_cast<std::uint8_t>(rng() % 4);
    if (rng() % 3 == 0) {
      for (auto& s : r.status) s = static_cast<std::uint8_t>(rng());
    }
    // Few channels change per record, some records repeat the last one.
    const int changes = static_cast<int>(rng() % 5);
    for (int c = 0; c < changes; ++c) r.data[rng() % 32] = static_cast<std::uint8_t>(rng());
    if (&r != &out.front() && rng() % 4 == 0) {
      const ClassicRecord& prev = (&r)[-1];
      r.status = prev.status;
      r.data = prev.data;
    }
  }
  return out;
}

// The work record the decoders must produce for a module record.
HslaWorkRecord Expected(const ClassicRecord& r) {
  HslaWorkRecord w{};
  w[0] = static_cast<std::uint8_t>((r.tagBits & 3u) | (r.status[2] & 0xFCu));
  w[1] = static_cast<std::uint8_t>(r.ticks);
  w[2] = static_cast<std::uint8_t>(r.ticks >> 8);
  w[3] = static_cast<std::uint8_t>(r.ticks >> 16);
  w[4] = r.status[0];
  w[5] = r.status[1];
  w[6] = r.status[2];
  for (int i = 0; i < 32; ++i) w[8 + i] = r.data[i];
  return w;
}

std::vector<HslaWorkRecord> DecodeBoth(const std::vector<std::uint8_t>& tags, const std::vector<std::uint8_t>& data,
                                       int count, bool twoGig) {
  std::vector<HslaWorkRecord> out(static_cast<std::size_t>(count), HslaWorkRecord{});
  EXPECT_EQ(HSLA_DecodeBits(out.data(), tags.data(), tags.size(), count), count);
  EXPECT_EQ(HSLA_DecodeRecords(out.data(), data.data(), data.size(), count, twoGig), count);
  return out;
}

TEST(HslaClassicStreams, RandomRecordingsRoundTripInEveryEncoding) {
  std::mt19937 rng(146);
  for (const bool twoGig : {false, true}) {
    for (const bool anyForm : {false, true}) {
      const auto records = RandomClassic(rng, 2048);
      std::mt19937 pick(7);
      const hsla_emu::Choice choice{anyForm ? &pick : nullptr};
      const auto tags = hsla_emu::EncodeTags(records, choice);
      const auto data = hsla_emu::EncodeData(records, twoGig, choice);
      const auto work = DecodeBoth(tags, data, static_cast<int>(records.size()), twoGig);
      for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(work[i], Expected(records[i])) << "record " << i << " 2 GHz " << twoGig << " any form " << anyForm;
    }
  }
}

TEST(HslaClassicStreams, HandMadeEntriesDecodeAsTheirFormatSays) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> tags;
    std::vector<std::uint32_t> words;  // bytes 0-3 of each record
  };
  const std::vector<Case> cases{
      // Length code 3 sets all 24 bits; code 0 then changes only bits 0-3.
      {"code 0 keeps the upper 20 bits", {0x35, 0x21, 0x43, 0x65, 0x0A}, {0x543215u << 8, 0x54321Au << 8}},
      // Code 1: bits 4-11 from the byte, 12-23 kept.
      {"code 1 keeps bits 12-23", {0x30, 0xFF, 0xFF, 0xFF, 0x13, 0x00}, {0xFFFFF0u << 8, 0xFFF003u << 8}},
      // Code 2: bits 4-19 from the word, 20-23 kept.
      {"code 2 keeps bits 20-23", {0x30, 0xFF, 0xFF, 0xFF, 0x21, 0x34, 0x12}, {0xFFFFF0u << 8, 0xF12341u << 8}},
      // Code 3 uses only 20 bits of its bytes; the tag's top bits go to byte 0.
      {"top bits and code 3", {0xF1, 0xFF, 0xFF, 0xFF}, {0xFFFFF1u << 8 | 3u}},
  };
  for (const Case& c : cases) {
    std::vector<HslaWorkRecord> work(c.words.size(), HslaWorkRecord{});
    ASSERT_EQ(HSLA_DecodeBits(work.data(), c.tags.data(), c.tags.size(), static_cast<int>(work.size())),
              static_cast<int>(work.size()))
        << c.what;
    for (std::size_t i = 0; i < work.size(); ++i) EXPECT_EQ(HSLA_Get32(work[i].data()), c.words[i]) << c.what;
  }

  // A data record with flag byte 0 repeats the data and status of the one
  // before; byte 0 keeps its tag bits and takes bits 2-7 of status 6.
  const std::vector<std::uint8_t> data{0x41, 0x81, 0xF6, 0x5A, 0x00, 0x00};
  std::vector<HslaWorkRecord> work(2, HslaWorkRecord{});
  work[0][0] = 2;
  work[1][0] = 1;
  ASSERT_EQ(HSLA_DecodeRecords(work.data(), data.data(), data.size(), 2, false), 2);
  for (const auto& w : work) {
    EXPECT_EQ(w[6], 0xF6);
    EXPECT_EQ(w[8], 0x5A);
    EXPECT_EQ(w[15], 0);
  }
  EXPECT_EQ(work[0][0], 0xF6);
  EXPECT_EQ(work[1][0], 0xF5);
}

TEST(HslaClassicStreams, TwoGigRecordsExpandIntoTheirSamples) {
  // Channel 0 high for samples 0-11 only, channel 1 toggling, channel 2
  // (status byte 4 bit 5 - s / 16) high for the first 16 samples.
  ClassicRecord r;
  r.tagBits = 1;
  r.data[0] = 0xFF;
  r.data[1] = 0xF0;
  for (int i = 16; i < 28; ++i) r.data[i] = 0xAA;
  r.status[0] = 0x20;
  r.status[1] = 0x01;
  const auto work = DecodeBoth(hsla_emu::EncodeTags({r}), hsla_emu::EncodeData({r}, true), 1, true);
  std::array<std::uint8_t, kHslaSubSamples> samples{};
  HSLA_Expand2G(work[0], samples.data());
  for (int s = 0; s < kHslaSubSamples; ++s) {
    const int expected = (s < 12 ? 1 : 0) | (s % 2 == 0 ? 2 : 0) | (s < 16 ? 4 : 0) | (s >= 80 ? 8 : 0);
    EXPECT_EQ(samples[s], expected) << "sample " << s;
  }
}

TEST(HslaClassicStreams, StreamsCutShortStopAtTheirEnd) {
  std::mt19937 rng(3);
  const auto records = RandomClassic(rng, 256);
  const auto tags = hsla_emu::EncodeTags(records);
  const auto data = hsla_emu::EncodeData(records, false);
  for (std::size_t cut = 0; cut < 64; ++cut) {
    // Copies of exactly the cut length, so that a read beyond them is seen
    // by the address sanitizer.
    const std::vector<std::uint8_t> t(tags.begin(), tags.begin() + static_cast<long>(cut));
    const std::vector<std::uint8_t> d(data.begin(), data.begin() + static_cast<long>(cut));
    std::vector<HslaWorkRecord> work(256, HslaWorkRecord{});
    const int nt = HSLA_DecodeBits(work.data(), t.data(), t.size(), 256);
    const int nd = HSLA_DecodeRecords(work.data(), d.data(), d.size(), 256, false);
    EXPECT_LT(nt, 256);
    EXPECT_LT(nd, 256);
    for (int i = 0; i < nd; ++i) {
      EXPECT_EQ(work[i][4], records[i].status[0]);
      EXPECT_EQ(work[i][39], records[i].data[31]);
    }
    for (int i = nd; i < 256; ++i) EXPECT_EQ(work[i][39], 0) << "record " << i << " written past the stream";
  }
}

std::vector<PageRecord> RandomPage(std::mt19937& rng, int n) {
  std::vector<PageRecord> out(static_cast<std::size_t>(n));
  std::vector<PageRecord> seen;
  std::uint64_t time = (std::uint64_t{rng()} << 20) | rng();
  for (PageRecord& r : out) {
    const unsigned kind = rng() % 6;
    time += kind < 3 ? rng() % 200 : kind < 5 ? rng() % 60000 : std::uint64_t{rng()} << (rng() % 12);
    if (!seen.empty() && rng() % 2) {
      r = seen[rng() % seen.size()];  // a repeated channel state: a reference
    } else {
      r.a = rng();
      r.b = rng() % 4 ? rng() & 0xFFu : rng();
      r.c = rng();
      r.d = static_cast<std::uint16_t>(rng());
      if (seen.size() < 16) seen.push_back(r);
    }
    r.t = static_cast<std::uint32_t>(time);
    r.h = static_cast<std::uint32_t>(time >> 32);
  }
  return out;
}

TEST(HslaPages, RandomPagesRoundTripAndKeepTheUpperTimeBits) {
  std::mt19937 rng(21);
  for (const bool anyForm : {false, true}) {
    const auto records = RandomPage(rng, kHslaPageRecords);
    std::mt19937 pick(5);
    const auto stream = hsla_emu::EncodePage(records, {anyForm ? &pick : nullptr});
    ASSERT_EQ(stream[0], kHslaPageReset);
    std::vector<HslaPageRecord> out(kHslaPageRecords);
    ASSERT_EQ(HSLA_DecompressPages(out.data(), stream.data(), stream.size(), kHslaPageRecords), kHslaPageRecords);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const PageRecord& r = records[i];
      const std::uint8_t* p = out[i].data();
      ASSERT_EQ(HSLA_Get32(p + 0), r.a) << i;
      ASSERT_EQ(HSLA_Get32(p + 4), r.b) << i;
      ASSERT_EQ(HSLA_Get32(p + 8), r.c) << i;
      ASSERT_EQ(HSLA_Get32(p + 12), r.t) << i;
      ASSERT_EQ(HSLA_Get32(p + 16), r.h) << i;
      ASSERT_EQ(p[20] | p[21] << 8, r.d) << i;
      ASSERT_EQ(p[22] | p[23], 0) << i;
    }
  }
}

TEST(HslaPages, HandMadeCodes) {
  // Reset with H = 7; a literal with A byte 0, C byte 3 and D, a 16-bit
  // time; a reference to its slot with an 8-bit time (T keeps bits 8-31);
  // a literal changing B byte 1 with a 32-bit time.
  const std::uint32_t a = 0x11;
  const int slot = HSLA_PageHash(a, 0, 0x44000000u);
  const std::vector<std::uint8_t> stream{
      0x0F, 7, 0, 0, 0,
      0x13 | 0x04, 0x80, 0x11, 0x44, 0x34, 0x12, 0xCD, 0xAB,
      static_cast<std::uint8_t>(slot << 2), 0xEF,
      0x0B, 0x02, 0x99, 0x04, 0x03, 0x02, 0x01};
  std::vector<HslaPageRecord> out(3);
  ASSERT_EQ(HSLA_DecompressPages(out.data(), stream.data(), stream.size(), 3), 3);
  struct Want {
    std::uint32_t a, b, c, t;
  };
  const Want want[] = {{0x11, 0, 0x44000000u, 0xABCD}, {0x11, 0, 0x44000000u, 0xABEF},
                       {0x11, 0x9900, 0x44000000u, 0x01020304u}};
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t* p = out[i].data();
    EXPECT_EQ(HSLA_Get32(p), want[i].a) << i;
    EXPECT_EQ(HSLA_Get32(p + 4), want[i].b) << i;
    EXPECT_EQ(HSLA_Get32(p + 8), want[i].c) << i;
    EXPECT_EQ(HSLA_Get32(p + 12), want[i].t) << i;
    EXPECT_EQ(HSLA_Get32(p + 16), 7u) << i;
    EXPECT_EQ(p[20] | p[21] << 8, 0x1234) << i;
  }

  // Cut anywhere, the decoder stops at the end of what it was given.
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    const std::vector<std::uint8_t> part(stream.begin(), stream.begin() + static_cast<long>(cut));
    std::vector<HslaPageRecord> few(3);
    EXPECT_LT(HSLA_DecompressPages(few.data(), part.data(), part.size(), 3), 3) << cut;
  }
}

TEST(HslaTimes, TicksAndAbsoluteCounts) {
  struct Case {
    std::uint64_t ticks;
    std::int64_t time;
  };
  // 4 ns = 51.2 units, truncated; 0.4 is a binary fraction a little below
  // 0.4, so exact multiples of 5 ticks land one unit below.
  const Case cases[] = {{0, 0}, {1, 51}, {4, 204}, {5, 255}, {10, 511}, {0x1000000, 858993459}};
  for (const Case& c : cases) EXPECT_EQ(HSLA_TicksToTime(c.ticks), c.time) << c.ticks;
  EXPECT_EQ(HSLA_AbsoluteToTime(1), 1280);
  EXPECT_EQ(HSLA_AbsoluteToTime(0xFFFF000000000001ull), 1280);
}

}  // namespace

namespace {

TEST(HslaDisplayServices, CountChannelAndChartConditions) {
  HslaSettings& s = HSLA_Settings();
  const HslaSettings kept = s;
  s.cselChannel = kHslaChannelBit + 5;
  s.tsyncList[0] = kHslaChannelBit + 3;
  s.tsyncCond[0] = kHslaRisingCond;
  s.tsyncList[1] = kHslaChannelBit + 9;
  s.tsyncCond[1] = kHslaLow;
  s.tsyncList[2] = -1;
  EXPECT_EQ(HSLA_IsCountChannel(kHslaChannelBit + 5), 1);
  EXPECT_EQ(HSLA_IsCountChannel(kHslaChannelBit + 6), 0);
  s.cselChannel = kHslaWordBit;
  EXPECT_EQ(HSLA_IsCountChannel(kHslaWordBit), 0);
  struct Case {
    std::intptr_t channel;
    std::uint8_t byteIndex;
    std::int32_t byteCount;
    int condition;
  };
  const Case cases[] = {{kHslaChannelBit + 3, kItemByChannel, 0, kHslaRisingCond},
                        {kHslaChannelBit + 9, kItemByChannel, 0, kHslaLow},
                        {kHslaChannelBit + 4, kItemByChannel, 0, 5},
                        {kHslaChannelBit + 3, kItemByChannel, 2, 5},
                        {kHslaChannelBit + 3, kItemAnalog, 0, 5}};
  for (const Case& c : cases) {
    ListItem item;
    item.channel = c.channel;
    item.byteIndex = c.byteIndex;
    item.byteCount = c.byteCount;
    EXPECT_EQ(HSLA_ChartCondition(item), c.condition) << c.channel;
  }
  s = kept;
}

}  // namespace
