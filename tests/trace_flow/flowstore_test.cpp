// Stored flow records and their block compression: the stored forms byte
// for byte, the flow bytes taken from stored items or from the program in
// target memory, streams that are cut short or damaged, and a flow trace of
// the QEMU reference run saved with SAVE and loaded again without the
// program in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_flow/flow_reference.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracejoin.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"
#include "trace/flow/flowview.h"
#include "trace/methods/onchip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCodeAccess = 0x11100000;

// The error key a decompression raises, or "" when it completes.
std::string Decompress(Bytes& out, std::size_t expected, const Bytes& stream, bool extended = false) {
  out.assign(expected + 64, 0xEE);
  try {
    ANA_DecompressFlowBlock(out.data(), expected, stream.data(), stream.size(), extended);
    out.resize(expected);
    return "";
  } catch (const TrapJump& e) {
    // A literal error text is shown at once: the message line holds it.
    char text[128] = {};
    WIN_CopyMessageText(text, sizeof text);
    return e.key.empty() ? "!!" + std::string(text) : e.key;
  }
}

Bytes Compress(const Bytes& records, std::int32_t count, bool extended = false) {
  Bytes out(ANA_CompressBound(records.size(), count));
  out.resize(ANA_CompressFlowBlock(out.data(), records.data(), count, extended));
  return out;
}

Bytes Pack(TraceObject* object, const TraceRecord& r, std::size_t limit = 65536, bool extended = false) {
  Bytes out(kFlowStoredRecordMax);
  out.resize(ANA_PackRecord(object, out.data(), 0, r, limit, extended));
  return out;
}

// The stored-flow pointer by value (the record is packed: it lies
// unaligned).
const std::uint8_t* Rest(const TraceRecord& r) { return r.flowRest; }

TraceRecord FlowRecord(std::uint32_t address, std::uint16_t executed, std::uint32_t branches) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = 0x1010000;
  r.control[0] = 0x01;
  FLOW_SetAddress(r, AddressValue{address, kCodeAccess});
  FLOW_SetExecutedBytes(r, executed);
  FLOW_SetBranchBits(r, branches);
  return r;
}

TraceRecord BusRecord(std::uint32_t address, std::uint32_t access, std::uint32_t laneMask, std::uint8_t width,
                      std::uint64_t lanes) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = 0x40001;
  r.laneMask = laneMask;
  r.width = width;
  StoreU64LE(r.data, lanes);
  r.logicalAddress = AddressValue{address, access};
  return r;
}

class FlowStoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ANA_InitObject(&object_);
  }
  TraceSource object_;
};

// Each record form: the stored bytes as the layout gives them, and what the
// unpacker makes of them again.
TEST_F(FlowStoreTest, StoredFormsByteForByte) {
  TraceRecord withSecond = FlowRecord(0x10000100, 0, 0x80000003);
  withSecond.flowByte = 0x42;
  withSecond.flowFields[0] = 7;
  TraceRecord missing = BusRecord(0x10001000, 0x00010000, 0x0000000f, 4, 0x44332211);
  missing.flags |= 0x8000;  // the data value was not recorded
  struct Case {
    const char* name;
    TraceRecord record;
    Bytes stored;
    std::uint32_t laneMask;  // as read back
    std::uint32_t access;    // of the bus address as read back
  };
  TraceRecord empty;
  TRACE_ClearRecord(empty);
  empty.flags = 0x40008;
  const Case cases[] = {
      {"empty", empty, {0x02, 0x00}, 0, 0},
      {"flow part",
       withSecond,
       {24, 0, 0x01, 0x42, 0x00, 0x00, 0x01, 0x01,  // header, flags
        0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x10, 0x11, 0x00, 0x00, 0x07, 0x00, 0x03, 0x00, 0x00, 0x80},
       0,
       0},
      {"short bus part",
       BusRecord(0x10002000, 0x00012345, 0x80000003, 2, 0xBBAA),
       {24, 0, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00,
        0xAA, 0xBB, 0x00, 0x00, 0x00, 0x20, 0x00, 0x10, 0x45, 0x23, 0x01, 0x00, 0x82, 0x03, 0x00, 0x00},
       0x80000003,
       0x00012345},
      {"long bus part loses the access word's low half",
       BusRecord(0x10002000, 0xABCD1234, 0x000000ff, 8, 0x8877665544332211ull),
       {24, 0, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00,
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00, 0x20, 0x00, 0x10, 0x08, 0xff, 0xCD, 0xAB},
       0x000000ff,
       0xABCD0000},
      {"opcode bytes missing",
       missing,
       {24, 0, 0x00, 0x00, 0x01, 0x80, 0x04, 0x00,
        0x11, 0x22, 0x33, 0x44, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0x04, 0x0f, 0x00, 0x00},
       0x8000000f,
       0x00010000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stored = Pack(&object_, c.record);
    EXPECT_EQ(stored, c.stored);
    TraceRecord back;
    TRACE_ClearRecord(back);
    back.flags = 0x40008;
    ASSERT_EQ(ANA_UnpackRecord(back, stored.data(), stored.size(), false), stored.size());
    EXPECT_EQ(back.flags, c.record.flags);
    EXPECT_EQ(back.control[0], c.record.control[0]);
    EXPECT_EQ(back.flowByte, c.record.flowByte);
    if (c.record.flags & 0x10000) {
      EXPECT_EQ(FLOW_Address(back).offset, FLOW_Address(c.record).offset);
      EXPECT_EQ(FLOW_Address(back).access, kCodeAccess);
      EXPECT_EQ(back.logicalAddress.offset, FLOW_Address(c.record).offset);
      EXPECT_EQ(FLOW_ExecutedBytes(back), FLOW_ExecutedBytes(c.record));
      EXPECT_EQ(back.flowFields[0], c.record.flowFields[0]);
      EXPECT_EQ(FLOW_BranchBits(back), FLOW_BranchBits(c.record));
    }
    if (c.record.flags & 0x1) {
      EXPECT_EQ(back.laneMask, c.laneMask);
      EXPECT_EQ(back.width, c.record.width);
      EXPECT_EQ(std::memcmp(back.data, c.record.data, (c.laneMask & 0xf0) ? 8 : 4), 0);
      EXPECT_EQ(back.logicalAddress.offset, c.record.logicalAddress.offset);
      EXPECT_EQ(back.logicalAddress.access, c.access);
      EXPECT_EQ(back.addressValue.offset, c.record.logicalAddress.offset);
    }
    EXPECT_EQ(Rest(back), nullptr);
  }
}

// The extended flag adds the eight record words; an empty record read with
// it sets them all to -1, and without it leaves them alone.
TEST_F(FlowStoreTest, ExtendedWords) {
  TraceRecord r = FlowRecord(0x10000000, 0, 0);
  for (std::uint32_t i = 0; i < 8; ++i) r.context[i] = 0x01010101u * (i + 1);
  const Bytes stored = Pack(&object_, r, 65536, true);
  ASSERT_EQ(stored.size(), 8u + 16 + 32);
  TraceRecord back;
  TRACE_ClearRecord(back);
  ANA_UnpackRecord(back, stored.data(), stored.size(), true);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(back.context[i], r.context[i]) << i;

  TraceRecord empty;
  TRACE_ClearRecord(empty);
  empty.flags = 0x40008;
  EXPECT_EQ(Pack(&object_, empty, 65536, true).size(), 8u + 32);
  const Bytes two = {2, 0};
  ANA_UnpackRecord(back, two.data(), two.size(), false);
  EXPECT_EQ(back.context[0], r.context[0]);
  EXPECT_EQ(ANA_UnpackRecord(back, two.data(), two.size(), true), 2u);
  for (std::uint32_t w : back.context) EXPECT_EQ(w, 0xFFFFFFFFu);
}

// Form 1: ten bytes of flow part on 0x10000, fourteen of bus part on 0x1.
TEST_F(FlowStoreTest, OlderFormIsRead) {
  const Bytes stored = {40,   0,    0x05, 0x06, 0x01, 0x00, 0x01, 0x00,  // flags 0x10001
                        0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x10, 0x11, 0x0c, 0x00,
                        0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x30, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0x04, 0x0f,
                        0x04, 0x11, 0x22, 0x33, 0x44, 0x04, 0x55, 0x66};
  ASSERT_EQ(stored.size(), 40u);
  TraceRecord r;
  TRACE_ClearRecord(r);
  std::fill(std::begin(r.context), std::end(r.context), 5u);
  EXPECT_EQ(ANA_UnpackRecordVariant(r, stored.data(), stored.size()), 40u);
  EXPECT_EQ(r.control[0], 0x05);
  EXPECT_EQ(r.flowByte, 0x06);
  EXPECT_EQ(r.flags, 0x10001u);
  EXPECT_EQ(FLOW_Address(r).offset, 0x10000100u);
  EXPECT_EQ(FLOW_Address(r).access, kCodeAccess);
  EXPECT_EQ(FLOW_ExecutedBytes(r), 12u);
  EXPECT_EQ(LoadU32LE(r.data), 0xDDCCBBAAu);
  EXPECT_EQ(r.logicalAddress.offset, 0x10003000u);
  EXPECT_EQ(r.addressValue.access, 0x00010000u);
  EXPECT_EQ(r.width, 4);
  EXPECT_EQ(r.laneMask, 0x0fu);
  ASSERT_EQ(Rest(r), stored.data() + 32);
  const Bytes two = {2, 0};
  EXPECT_EQ(ANA_UnpackRecordVariant(r, two.data(), two.size()), 2u);
  EXPECT_EQ(r.context[0], 5u);
}

// A stored record handed over shorter than its length field says: nothing
// past the given bytes is read (the buffer ends there), whatever the cut.
TEST_F(FlowStoreTest, UnpackersStopAtTheGivenLength) {
  TraceRecord r = FlowRecord(0x10000100, 0, 0);
  r.flags |= 0x80000101;
  r.laneMask = 0xff;
  const Bytes full = Pack(&object_, r, 65536, true);
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Exactly the given bytes on the heap, so that a read past them is seen.
    const auto exact = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(cut, 1));
    std::memcpy(exact.get(), full.data(), cut);
    TraceRecord back;
    TRACE_ClearRecord(back);
    EXPECT_LE(ANA_UnpackRecord(back, exact.get(), cut, true), cut);
    EXPECT_LE(ANA_UnpackRecordVariant(back, exact.get(), cut), cut);
  }
}

// Flow bytes of a file-backed flow view saved again: the stored items of
// the record itself, an item of header length 0 carrying 16 opcode bytes,
// a taken branch with its target; read back item by item.
TEST_F(FlowStoreTest, StoredItemsArePackedAgain) {
  const Bytes items = {0x04, 0x44, 0x00, 0x80, 0x10,                          // plain
                       0x64, 0x26, 0xfe, 0xbf, 0x18, 0x00, 0x30, 0x00, 0x10,  // taken to 0x10003000
                       0x40, 1,    2,    3,    4,    5,    6,    7,    8,    9, 10, 11, 12, 13, 14, 15, 16,
                       0x54, 0x26, 0xfe, 0xbf, 0x18};  // not taken
  Bytes rest = items;
  rest.resize(kStoredFlowMax, 0);
  object_.options = 0x1000;
  object_.viewFlags = kTraceViewFileFlow;
  object_.hasFlow = 1;
  TraceRecord r = FlowRecord(0x10000100, 4 + 4 + 16 + 4, 0);
  r.flowRest = rest.data();
  r.flowRestLength = static_cast<std::uint32_t>(rest.size());
  const Bytes stored = Pack(&object_, r);
  ASSERT_EQ(stored.size(), 24 + items.size());
  EXPECT_EQ(Bytes(stored.begin() + 24, stored.end()), items);

  TraceRecord back;
  TRACE_ClearRecord(back);
  Bytes padded = stored;
  padded.resize(stored.size() + kStoredFlowMax);
  ANA_UnpackRecord(back, padded.data(), stored.size(), false);
  ASSERT_EQ(Rest(back), padded.data() + 24);
  struct Want {
    std::uint32_t address;
    int item;
  };
  const Want want[] = {{0x10000104, 4}, {0x10003000, 0x2204}, {0x10003010, 0x210}, {0x10003014, 0x1204}};
  AddressValue at = FLOW_Address(back);
  std::uint32_t done = 0;
  for (const Want& w : want) {
    std::uint8_t bytes[kStoredItemMax];
    const int item = ANA_NextStoredItem(&at, bytes, back, done);
    EXPECT_EQ(item & 0x3fff, w.item);
    EXPECT_EQ(at.offset, w.address);
    done += static_cast<std::uint32_t>(item & 0xff);
  }
  // The raw form of the same view copies the stored bytes as they are.
  object_.options = 0;
  const Bytes raw = Pack(&object_, r);
  EXPECT_EQ(Bytes(raw.begin() + 24, raw.end()), Bytes(items.begin(), items.begin() + 28));
}

// A run far longer than the usual stored record (200 plain items) is read
// back whole, and no item is read past the stored record's end.
TEST_F(FlowStoreTest, LongStoredRunsAreReadBackWhole) {
  constexpr int kInstructions = 200;
  Bytes stored = {0, 0, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x10, 0x11,
                  static_cast<std::uint8_t>(4 * kInstructions & 0xff), static_cast<std::uint8_t>(4 * kInstructions >> 8),
                  0, 0, 0, 0, 0, 0};
  for (int k = 0; k < kInstructions; ++k) stored.insert(stored.end(), {0x04, 0x3a, 0x88, 0x01, 0x00});
  StoreU16LE(stored.data(), static_cast<std::uint16_t>(stored.size()));
  // Bytes behind the record look like one more item.
  Bytes padded = stored;
  padded.insert(padded.end(), {0x04, 0xde, 0xad, 0xbe, 0xef});
  TraceRecord back;
  TRACE_ClearRecord(back);
  ASSERT_EQ(ANA_UnpackRecord(back, padded.data(), stored.size(), false), stored.size());
  EXPECT_EQ(back.flowRestLength, 5u * kInstructions);
  AddressValue at = FLOW_Address(back);
  std::uint32_t done = 0;
  int items = 0;
  for (;;) {
    std::uint8_t bytes[kStoredItemMax];
    const int item = ANA_NextStoredItem(&at, bytes, back, done);
    if (item < 0) break;
    ++items;
    done += static_cast<std::uint32_t>(item & 0xff);
  }
  EXPECT_EQ(items, kInstructions);
  EXPECT_EQ(at.offset, 0x10000100u + 4 * kInstructions);
}

// ---- Block compression ----

Bytes Concat(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& b : records) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// One flow record of 24 bytes: cycle byte 1, flags 0x1010000, address
// 0x10000100 "P:", 8 executed bytes and the branch bits.
Bytes SmallRecord(std::uint32_t branches) {
  Bytes r = {24, 0, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01,
             0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x10, 0x11, 0x08, 0x00, 0x00, 0x00, 0, 0, 0, 0};
  StoreU32LE(&r[20], branches);
  return r;
}

TEST_F(FlowStoreTest, CompressedStreamsByteForByte) {
  const Bytes literal = {0x35, 0x18, 0x01,             // header bytes 0 and 2 changed, new flags
                         0x00, 0x00, 0x01, 0x01,       // flags
                         0xCA, 0x01,                   // flow mask: word 0 bytes 1, 3; word 1 bytes 2, 3; word 2 byte 0
                         0x01, 0x10, 0x10, 0x11, 0x08};
  struct Case {
    const char* name;
    std::vector<Bytes> records;
    Bytes stream;
  };
  const Bytes a = SmallRecord(0);
  const Bytes b = SmallRecord(1);
  const Bytes empty = {2, 0};
  auto join = [](std::initializer_list<Bytes> parts) { return Concat(parts); };
  const Case cases[] = {
      {"identical records: one literal item, then one byte each", {a, a, a, a, a},
       join({literal, {0xD0, 0xD0, 0xD0, 0xD0}})},
      {"a known pair: its index and the changed byte", {a, b, a, b},
       join({literal, {0x99, 0x00, 0x10, 0x01}, {0xD0, 0xD1}})},
      {"empty records change neither tables nor delta state", {empty, a, empty, b, empty, empty, a},
       join({{0x00}, literal, {0x00}, {0x99, 0x00, 0x10, 0x01}, {0x00, 0x00, 0xD0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes records = Concat(c.records);
    const Bytes stream = Compress(records, static_cast<std::int32_t>(c.records.size()));
    EXPECT_EQ(stream, c.stream);
    Bytes out;
    EXPECT_EQ(Decompress(out, records.size(), c.stream), "");
    EXPECT_EQ(out, records);
  }
}

// Every cut of a stream, and a stream whose expected length is one byte more
// or less than its records, raise the fatal error.
TEST_F(FlowStoreTest, ShortStreamsAndWrongLengthsRaiseTheFatalError) {
  Bytes payload = SmallRecord(0);
  payload[0] = 30;
  for (std::uint8_t i = 0; i < 6; ++i) payload.push_back(static_cast<std::uint8_t>(0x40 + i));
  const Bytes records = Concat({SmallRecord(0), payload, {2, 0}, payload, SmallRecord(5)});
  const Bytes stream = Compress(records, 5);
  Bytes out;
  ASSERT_EQ(Decompress(out, records.size(), stream), "");
  ASSERT_EQ(out, records);
  const std::string fatal = "!!fatal flow decompression error";
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Decompress(out, records.size(), Bytes(stream.begin(), stream.begin() + cut)), fatal);
  }
  EXPECT_EQ(Decompress(out, records.size() - 1, stream), fatal);
  EXPECT_EQ(Decompress(out, records.size() + 1, stream), fatal);
  // A copy of a record entry never written.
  EXPECT_EQ(Decompress(out, 24, Bytes{0xC5}), fatal);
  // A pair entry never written has the length 0.
  EXPECT_EQ(Decompress(out, 24, Bytes{0x85}), fatal);
}

// Blocks of records made like a trace's: a few kinds of record, repeated
// with small changes, with and without payload and extended words.
Bytes RandomBlock(std::mt19937& rng, int count, bool extended, std::int32_t* made) {
  std::vector<Bytes> pool;
  for (int k = 0; k < 6; ++k) {
    const std::uint32_t flags = std::array<std::uint32_t, 6>{0x1010000, 0x48001, 0x1058001, 0x40008, 0x2000004,
                                                             0x80000000}[k];
    const std::size_t parts = ((flags & 0x2010000) ? 16 : 0) + ((flags & 0x80000101) ? 16 : 0) + (extended ? 32 : 0);
    Bytes r(8 + parts + ((flags & 0x10000) ? 4 * (rng() % 8) : 0));
    for (std::size_t i = 8; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(rng() % 4 ? rng() % 3 : rng());
    StoreU16LE(r.data(), static_cast<std::uint16_t>(r.size()));
    r[2] = static_cast<std::uint8_t>(rng() % 2);
    StoreU32LE(r.data() + 4, flags);
    pool.push_back(r);
  }
  Bytes all;
  for (int n = 0; n < count; ++n) {
    if (rng() % 7 == 0) {
      all.push_back(2);
      all.push_back(0);
      continue;
    }
    Bytes& r = pool[rng() % pool.size()];
    if (r.size() > 8 && rng() % 3 == 0) r[8 + rng() % (r.size() - 8)] = static_cast<std::uint8_t>(rng());
    all.insert(all.end(), r.begin(), r.end());
  }
  *made = count;
  return all;
}

TEST_F(FlowStoreTest, RandomBlocksSurviveCompression) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const bool extended = round % 2 == 1;
    std::int32_t count = 0;
    const Bytes records = RandomBlock(rng, 1 + static_cast<int>(rng() % 512), extended, &count);
    const Bytes stream = Compress(records, count, extended);
    ASSERT_LE(stream.size(), ANA_CompressBound(records.size(), count));
    Bytes out;
    ASSERT_EQ(Decompress(out, records.size(), stream, extended), "") << round;
    ASSERT_EQ(out, records) << round;
    // A damaged stream either fails or yields exactly the expected length.
    Bytes damaged = stream;
    for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    const std::string result = Decompress(out, records.size(), damaged, extended);
    EXPECT_TRUE(result.empty() || result == "!!fatal flow decompression error") << result;
  }
}

// ---- Flow bytes from the program in target memory, SAVE and LOAD ----

std::vector<TraceRecord>& g_records = flowref::HeldRecords();

class FlowStoreProgramTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    FLOW_RegisterStoreServices();
    ANA_InitObject(&object_);
    object_.readFn = &flowref::ReadHeldRecord;
    object_.stateFn = &flowref::HeldRecordsState;
    object_.viewFlags = kTraceViewDerived;
    ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow.elf"), "") << Message();
    pcs_ = flowref::Pcs();
    blocks_ = flowref::Blocks(pcs_);
    ASSERT_GT(blocks_.size(), 1000u);
  }
  void TearDown() override {
    ANA_RegisterFlowServices(TraceFlowServices{});
    g_records.clear();
    CacheTest::TearDown();
  }
  // The executed addresses of a record's item form, walked item by item.
  static std::vector<std::uint32_t> ItemAddresses(const TraceRecord& r, const Bytes& stored,
                                                  std::vector<std::uint8_t>* headers) {
    std::vector<std::uint32_t> out;
    std::size_t at = 24;
    std::uint32_t address = FLOW_Address(r).offset;
    while (at < stored.size()) {
      const std::uint8_t h = stored[at];
      headers->push_back(h);
      out.push_back(address);
      const std::size_t length = (h & 0xf) ? (h & 0xf) : 16;
      address += static_cast<std::uint32_t>(length);
      if (h & 0x20) address = LoadU32LE(&stored[at + 1 + length]);
      at += 1 + length + ((h & 0x20) ? 4 : 0);
    }
    return out;
  }
  TraceSource object_;
  std::vector<std::uint32_t> pcs_;
  std::vector<tracewriter::FlowBlock> blocks_;
};

// Items from the flow code-line cache: every instruction the QEMU run
// executed, a taken branch followed by its target and the next item's
// instruction from there; the raw form takes the words at consecutive
// addresses; the limit ends the flow bytes.
TEST_F(FlowStoreProgramTest, FlowBytesFromTheProgram) {
  object_.options = 0x1000;
  std::size_t done = 0;
  int taken = 0;
  for (std::size_t n = 0; n < 400; ++n) {
    const TraceRecord r = flowref::Record(blocks_[n], 0);
    const Bytes stored = Pack(&object_, r);
    std::vector<std::uint8_t> headers;
    const std::vector<std::uint32_t> addresses = ItemAddresses(r, stored, &headers);
    ASSERT_EQ(addresses.size(), blocks_[n].bytes / 4) << n;
    std::size_t at = 24;
    for (std::size_t k = 0; k < addresses.size(); ++k, ++done) {
      ASSERT_EQ(addresses[k], pcs_[done]) << n;
      ASSERT_EQ(Bytes(stored.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      stored.begin() + static_cast<std::ptrdiff_t>(at + 5)),
                Memory(pcs_[done], 4));
      EXPECT_TRUE(headers[k] == 0x04 || headers[k] == 0x54 || headers[k] == 0x64) << int(headers[k]);
      if (headers[k] == 0x64) {
        ++taken;
        EXPECT_EQ(LoadU32LE(&stored[at + 5]), pcs_[done + 1]);
      }
      at += (headers[k] & 0x20) ? 9 : 5;
    }
  }
  EXPECT_GT(taken, 50);
  // A file-backed flow view's record without stored flow of its own takes
  // its instructions from the code as well.
  const TraceRecord plain = flowref::Record(blocks_[1], 0);
  const Bytes fromCode = Pack(&object_, plain);
  object_.viewFlags = kTraceViewFileFlow;
  EXPECT_EQ(Pack(&object_, plain), fromCode);
  object_.viewFlags = kTraceViewDerived;

  object_.options = 0;
  const TraceRecord r = flowref::Record(blocks_[0], 0);
  const Bytes raw = Pack(&object_, r);
  ASSERT_EQ(raw.size(), 24 + blocks_[0].bytes);
  for (std::uint32_t k = 0; k < blocks_[0].bytes; k += 4)
    EXPECT_EQ(Bytes(raw.begin() + 24 + k, raw.begin() + 28 + k), Memory(blocks_[0].start + k, 4)) << k;
  struct Limit {
    std::size_t limit, items, raw;
  };
  for (const Limit& l : {Limit{1, 5, 4}, Limit{10, 10, 12}, Limit{0, 0, 0}}) {
    SCOPED_TRACE(l.limit);
    object_.options = 0x1000;
    TraceRecord big = FlowRecord(blocks_[0].start, 64, 0);
    EXPECT_EQ(Pack(&object_, big, l.limit).size(), 24 + l.items);
    object_.options = 0;
    EXPECT_EQ(Pack(&object_, big, l.limit).size(), 24 + l.raw);
  }
}

// The stored length is 16 bits: the longest run stays below 65536 bytes.
TEST_F(FlowStoreProgramTest, LongRunsStayBelowTheLengthField) {
  for (std::uint32_t options : {0x1000u, 0u}) {
    object_.options = options;
    TraceRecord r = FlowRecord(0x10000000, 0xfffc, 0);
    r.flags |= 0x80000101;
    const Bytes stored = Pack(&object_, r);
    EXPECT_LE(stored.size(), kFlowStoredRecordMax);
    EXPECT_EQ(LoadU16LE(stored.data()), stored.size());
    EXPECT_GT(stored.size(), 60000u) << "the memory after the program reads as code";
  }
}

// The flow trace saved (with and without block packing) and joined, the
// program's memory cleared, the files loaded: records, flow parts and the
// instructions of the expansion are those of the QEMU run.
TEST_F(FlowStoreProgramTest, SavedFlowTraceIsAnalysedWithoutTheProgram) {
  object_.options = 0x1000;
  object_.hasTimestamps = 1;
  for (std::size_t n = 0; n < blocks_.size(); ++n) g_records.push_back(flowref::Record(blocks_[n], flowref::Time(n)));
  *object_.firstCell = 0;
  *object_.lastCell = static_cast<std::int32_t>(g_records.size()) - 1;
  const std::string packed = Path("packed.ad"), plain = Path("plain.ad");
  ASSERT_EQ(ANA_SaveTraceFile(&object_, packed.c_str(), 0, object_.Last(), true, TraceWholePacking::None), 1);
  ASSERT_EQ(ANA_SaveTraceFile(&object_, plain.c_str(), 0, object_.Last(), false, TraceWholePacking::None), 1);
  EXPECT_LT(std::filesystem::file_size(packed), std::filesystem::file_size(plain));
  // JOINFILE of the first records of the saved file (its flow packed again
  // from the stored items) and the rest of the trace.
  const std::string joined = Path("joined.ad");
  constexpr std::int32_t kJoin = 1000;
  {
    TraceSource source;
    TraceObject first;
    ANA_InitFromDescriptor(&first, &source, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&first, packed.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(first.stateFn(&first, nullptr), 1);
    ASSERT_EQ(ANA_JoinTraceFiles(&first, 0, kJoin - 1, &object_, kJoin, object_.Last(), joined.c_str(), true, false,
                                 kTraceTimeUnset),
              1);
    ANA_FreeObjectBuffers(&first);
  }
  const std::uint32_t low = *std::min_element(pcs_.begin(), pcs_.end());
  const std::uint32_t high = *std::max_element(pcs_.begin(), pcs_.end()) + 4;
  const Bytes image = Memory(low, high - low);
  Fill(low, Bytes(high - low, 0));
  ASSERT_EQ(Memory(low, 4), Bytes(4, 0));
  ANA_ResetCodeLines();
  TRACE_ClearLookupCache();

  for (const std::string& path : {packed, plain, joined}) {
    SCOPED_TRACE(path);
    TraceSource source;
    TraceObject loaded;
    ANA_InitFromDescriptor(&loaded, &source, 1);
    ASSERT_EQ(ANA_LoadTraceFileInto(&loaded, path.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(loaded.stateFn(&loaded, nullptr), 1);
    ASSERT_EQ(loaded.Last(), object_.Last());
    EXPECT_EQ(loaded.flowVariant, 0);
    std::uint32_t largest = 0;
    for (const auto& b : blocks_) largest = std::max(largest, b.bytes);
    // Stored items may be one byte long: one slot per executed byte.
    std::vector<FlowSlot> slots(largest + 16);
    std::vector<std::uint8_t> code(largest);
    std::size_t done = 0;
    for (std::int32_t n = 0; n <= loaded.Last(); ++n) {
      TraceRecord r[2];
      TRACE_ClearRecord(r[1]);
      r[1].flags = 0;
      ASSERT_EQ(loaded.readFn(&loaded, n, &r[0], kTraceReadAll), 0);
      const TraceRecord& want = g_records[static_cast<std::size_t>(n)];
      // The join marks its second part's first record as a break of the flow.
      const std::uint32_t joinMark = path == joined && n == kJoin ? 0x22000000u : 0;
      ASSERT_EQ(r[0].flags, want.flags | joinMark) << n;
      ASSERT_EQ(FLOW_Address(r[0]).offset, FLOW_Address(want).offset) << n;
      ASSERT_EQ(FLOW_ExecutedBytes(r[0]), FLOW_ExecutedBytes(want)) << n;
      ASSERT_EQ(FLOW_BranchBits(r[0]), FLOW_BranchBits(want)) << n;
      std::int32_t made = 0;
      ASSERT_EQ(ANA_ExpandFlowRecords(&loaded, n, n, slots, r, code, 0, &made), 0);
      for (std::int32_t i = 0; i < made; ++i) {
        const FlowSlot& s = slots[static_cast<std::size_t>(i)];
        if (s.start != kSlotInstruction) continue;
        ASSERT_LT(done, pcs_.size());
        ASSERT_EQ(s.address.offset, pcs_[done]) << n;
        ASSERT_EQ(s.size, 4);
        ASSERT_EQ(std::memcmp(s.code, &image[pcs_[done] - low], 4), 0) << n;
        ++done;
      }
    }
    EXPECT_EQ(done, pcs_.size());
    ANA_FreeObjectBuffers(&loaded);
  }
}

}  // namespace

namespace {

// The decoded program flow of on-chip frames saved as an onchip file: the
// file's LOAD reads each frame record with its decoded flow over it.
TEST_F(FlowStoreProgramTest, OnchipFileCarriesTheDecodedFlowOverItsFrames) {
  object_.kind = TraceKind::Onchip;
  object_.recordFormat = 9;
  object_.options = 0x1000;
  for (std::size_t n = 0; n < 300; ++n) {
    TraceRecord r = n % 3 == 1 ? flowref::Record(blocks_[n], kTraceTimeUnset) : TraceRecord{};
    if (n % 3 != 1) {
      TRACE_ClearRecord(r);
      r.flags = 0x40008;
    }
    r.formatWord64 = 0xA0000000u | static_cast<std::uint32_t>(n);
    r.formatWord68 = static_cast<std::uint32_t>(n % 16);
    g_records.push_back(r);
  }
  *object_.firstCell = 0;
  *object_.lastCell = static_cast<std::int32_t>(g_records.size()) - 1;
  const std::string path = Path("onchip.ad");
  ASSERT_EQ(ANA_SaveTraceFile(&object_, path.c_str(), 0, object_.Last(), true, TraceWholePacking::None), 1);
  ONCHIP_Reset();
  ASSERT_EQ(ONCHIP_Load(path.c_str(), true), 1) << Message();
  TraceObject& file = ONCHIP_FileObject();
  ASSERT_EQ(file.Last(), object_.Last());
  for (std::int32_t n = 0; n <= file.Last(); ++n) {
    const TraceRecord& want = g_records[static_cast<std::size_t>(n)];
    TraceRecord r;
    ASSERT_EQ(file.readFn(&file, n, &r, kTraceReadAll), 0);
    ASSERT_EQ(r.formatWord64, want.formatWord64) << n;
    ASSERT_EQ(r.formatWord68, want.formatWord68) << n;
    ASSERT_EQ(r.flags, want.flags) << n;
    ASSERT_EQ(FLOW_Address(r).offset, FLOW_Address(want).offset) << n;
    ASSERT_EQ(FLOW_ExecutedBytes(r), FLOW_ExecutedBytes(want)) << n;
    ASSERT_EQ(r.flowRest != nullptr, FLOW_ExecutedBytes(want) != 0) << n;
    // Without the flow part the frame record stays as the file has it.
    ASSERT_EQ(file.readFn(&file, n, &r, kTraceReadAll | kTraceReadNoFlow), 0);
    ASSERT_EQ(r.flags, 0x40008u) << n;
  }
  ONCHIP_CloseFile();
}

}  // namespace

namespace {

// A file whose flow section holds the older form (the flow-variant bit of
// its header): read by the older form's unpacker, saved again in the
// current form without the bit, and read back to the same flow.
TEST_F(FlowStoreProgramTest, OlderFormFilesAreSavedInTheCurrentForm) {
  tracewriter::Spec spec;
  spec.recordSize = 20;
  spec.header.flags = 0x10;
  constexpr std::size_t kCount = 700;
  spec.records.resize(kCount * 20);
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::uint32_t pc = 0x10000100u + static_cast<std::uint32_t>(8 * i);
    Bytes f = {0, 0, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};  // flags 0x10001
    for (std::uint32_t v : {pc, kCodeAccess}) {
      const std::size_t at = f.size();
      f.resize(at + 4);
      StoreU32LE(&f[at], v);
    }
    f.push_back(8);
    f.push_back(0);
    const std::uint8_t bus[14] = {static_cast<std::uint8_t>(i), 2, 3, 4, 0x00, 0x30, 0x00, 0x10, 0, 0, 1, 0, 4, 0x0f};
    f.insert(f.end(), bus, bus + 14);
    for (std::uint8_t b = 0; b < 8; ++b) f.push_back(static_cast<std::uint8_t>(i + b));
    StoreU16LE(f.data(), static_cast<std::uint16_t>(f.size()));
    spec.flowRecords.push_back(f);
  }
  const std::string older = Path("older.ad"), again = Path("again.ad");
  {
    const Bytes content = tracewriter::Build(spec);
    std::FILE* out = std::fopen(older.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
  }
  TraceSource source;
  TraceObject first, second;
  ANA_InitFromDescriptor(&first, &source, 0);
  ANA_InitFromDescriptor(&second, &source, 1);
  ASSERT_EQ(ANA_LoadTraceFileInto(&first, older.c_str(), kTraceAnalyzerMagic), 1);
  ASSERT_EQ(first.stateFn(&first, nullptr), 1);
  EXPECT_EQ(first.flowVariant, 1);
  ASSERT_EQ(ANA_SaveTraceFile(&first, again.c_str(), first.First(), first.Last(), true, TraceWholePacking::None), 1);
  ASSERT_EQ(ANA_LoadTraceFileInto(&second, again.c_str(), kTraceAnalyzerMagic), 1);
  ASSERT_EQ(second.stateFn(&second, nullptr), 1);
  EXPECT_EQ(second.flowVariant, 0);
  ASSERT_EQ(second.Last(), first.Last());
  for (std::int32_t n = first.First(); n <= first.Last(); ++n) {
    TraceRecord a, b;
    ASSERT_EQ(first.readFn(&first, n, &a, kTraceReadAll), 0);
    ASSERT_EQ(a.flags, 0x10001u) << n;
    Bytes wantBytes(8), gotBytes(8);
    AddressValue at = FLOW_Address(a);
    for (std::uint32_t k = 0; k < 8; ++k) ASSERT_EQ(ANA_NextStoredByte(&at, &wantBytes[k], a, k), 1);
    ASSERT_EQ(second.readFn(&second, n, &b, kTraceReadAll), 0);
    ASSERT_EQ(b.flags, a.flags) << n;
    ASSERT_EQ(FLOW_Address(b).offset, FLOW_Address(a).offset) << n;
    ASSERT_EQ(FLOW_ExecutedBytes(b), 8u) << n;
    ASSERT_EQ(b.data[0], static_cast<std::uint8_t>(n - first.First())) << n;
    ASSERT_EQ(b.logicalAddress.offset, 0x10003000u) << n;
    ASSERT_EQ(b.laneMask, 0x0fu) << n;
    at = FLOW_Address(b);
    for (std::uint32_t k = 0; k < 8; ++k) ASSERT_EQ(ANA_NextStoredByte(&at, &gotBytes[k], b, k), 1);
    ASSERT_EQ(gotBytes, wantBytes) << n;
  }
  ANA_FreeObjectBuffers(&first);
  ANA_FreeObjectBuffers(&second);
}

}  // namespace
