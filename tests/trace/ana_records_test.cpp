// Stored analyzer records and the QORN analyzer's records.  Covered: SAVE
// and LOAD of the records of every analyzer variant (the fields each form
// keeps, its record size, the prestore word written but not read by
// variants 4, 5 and 7), the older analyzer form of variant 0 with and
// without its timestamp, files of an unknown variant refused, the
// record-format word, the configuration block of the Ombrelquin and QORN
// analyzers, the run-length coded QORN columns and entries, and the QORN
// cache against the box emulator's QORN unit: the depth query, the block
// reads of a cluster, the reader, the neighbour reader and the empty
// record outside the depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emutrbus.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Backing store of ReadArray. It is global because the read callback is a plain function pointer
// that carries no state; the fixture empties it before each test.
std::vector<TraceRecord> g_records;
// Read callback of the source objects: 0 with the record copied, or 1 for an index below 0 or past
// the end, in which case the output stays untouched.
int ReadArray(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= static_cast<std::int32_t>(g_records.size())) return 1;
  *out = g_records[static_cast<std::size_t>(n)];
  return 0;
}
// State callback that reports 0 whatever it is asked. Contrast the -1 that an object gives after a
// refused load.
int StateArray(TraceObject*, const void*) { return 0; }

// A record whose fields each hold a value of their own.
TraceRecord Patterned(int i) {
  TraceRecord r;
  // Cleared first, so that the fields not set below are defined as well.
  TRACE_ClearRecord(r);
  const auto n = static_cast<std::uint32_t>(i);
  // The start value needs more than 32 bits, so a form that dropped the upper part of the time
  // would be caught.
  r.timestamp = 0x123456789ALL + 977 * i;
  r.address = 0x10000000u + 4 * n;
  // The cast wraps the byte: record 599 starts with 0x30 + 0x57 = 0x87, since 599 is 0x257.
  for (std::uint32_t k = 0; k < 8; ++k) r.data[k] = static_cast<std::uint8_t>(0x30 + n + k);
  r.control[0] = static_cast<std::uint8_t>(1 + n);
  r.control[1] = 0x6F;
  r.control[2] = static_cast<std::uint8_t>(n & 1);
  // The high nibble is 0xA in each record, which lets the test tell a byte stored whole from one
  // of which the low nibble alone is kept.
  r.control[3] = static_cast<std::uint8_t>(0xA0 | (n & 0xF));
  r.control[4] = static_cast<std::uint8_t>(0xC4 + n);
  r.control[5] = static_cast<std::uint8_t>(0x50 + n);
  r.control[6] = 0x05;
  // The top byte repeats the number in the field's name, so two format words swapped by a save or
  // load show up at once.
  r.formatWord64 = 0x64000000u + n;
  r.formatWord68 = 0x68000000u + n;
  r.formatWord72 = 0x72000000u + n;
  r.formatHalf76 = static_cast<std::uint16_t>(0x7600 + n);
  r.formatByte78 = static_cast<std::uint8_t>(0x78 + n);
  r.formatWord80 = 0x80000000u + n;
  r.formatWord84 = 0x84000000u + n;
  r.formatWord88 = 0x88000000u + n;
  r.extraWord = 0x0000000155000000LL + i;
  return r;
}

// Field groups a stored form keeps.
enum Field : unsigned {
  // The bits are combined into the field sets of the test table. A group missing from a set means
  // the loaded value is expected unset or zero, or is not compared at all.
  kTime = 1 << 0,
  kAddress = 1 << 1,
  kData4 = 1 << 2,
  kData8 = 1 << 3,
  kControl0to3 = 1 << 4,
  kControl01 = 1 << 5,
  kControlWide = 1 << 6,  // bytes 0, 1, 2, 4 and 5
  kWord72 = 1 << 7,
  kWords80to88 = 1 << 8,
  kHalf76Byte78 = 1 << 9,
  kWords6468 = 1 << 10,
  kExtra = 1 << 11,
};
// Not a bit of its own: a test for kWords6468 or for kWord72 is also true for a set built with
// this name.
constexpr unsigned kWords64to72 = kWords6468 | kWord72;

// Fixture with one object that files are loaded into. file_ is initialised from source_, so
// source_ has to be set up first; tests that load several files free the buffers of file_ between
// the loads that succeed.
class AnaRecordsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_records.clear();
    ANA_InitObject(&source_);
    ANA_InitFromDescriptor(&file_, &source_, 0);
  }
  void TearDown() override {
    // Freed before the base TearDown, which ends the environment the object was set up in.
    ANA_FreeObjectBuffers(&file_);
    CoreTest::TearDown();
  }
  // Loads a file into file_: "" or the error key.
  std::string Load(const std::string& path) {
    try {
      if (ANA_LoadTraceFileInto(&file_, path.c_str(), kTraceAnalyzerMagic) != 1) return "not loaded";
    } catch (const TrapJump& e) {
      // The trap may carry its key itself or leave it empty, in which case the key is taken from
      // the message line.
      return e.key.empty() ? std::string(WIN_MessageHelpKey()) : e.key;
    }
    return "";
  }
  std::string Write(const std::string& name, const Bytes& content) {
    const std::string path = dir_ / name;
    // The stream is a temporary, destroyed at the end of this statement. The file is thus flushed
    // and closed before the caller loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path;
  }
  TraceSource source_;
  TraceObject file_;
};

// Analyzer.SAVE and LOAD: every variant gives back the fields its stored
// form keeps, in a record of the size the form has.
TEST_F(AnaRecordsTest, SaveAndLoadGiveBackTheStoredFieldsOfEveryVariant) {
  struct Case {
    std::uint8_t variant;
    std::uint8_t timestamps, prestore, recordFlags;
    // Expected bytes per stored record.
    unsigned size;
    unsigned fields;
  };
  // The sizes show what each option costs. The prestore word adds 8 bytes: 22 to 30 in variant 4,
  // 34 to 42 in variant 5, 25 to 33 in variant 6, 20 to 28 in variant 7. Switching the timestamps
  // off in variant 5 leaves the size at 34, so the place of the time stays in the record. Variant
  // 1 grows from 26 to 42, by the prestore word and by format words 64 and 68.
  const Case cases[] = {
      {0, 1, 0, 0x80, 20, kTime | kAddress | kData4 | kControl0to3},
      {1, 1, 0, 0x80, 26, kTime | kAddress | kData8 | kControlWide},
      {1, 1, 1, 0x8f, 42, kTime | kAddress | kData8 | kControlWide | kWords6468 | kExtra},
      {2, 1, 0, 0x8f, 34, kTime | kAddress | kData8 | kControlWide | kWords6468},
      {3, 0, 1, 0x80, 34, kAddress | kData8 | kControlWide | kExtra},
      {4, 1, 0, 0x80, 22, kTime | kWords64to72 | kControl01},
      {4, 1, 1, 0x80, 30, kTime | kWords64to72 | kControl01},
      {5, 1, 0, 0x80, 34, kTime | kWords64to72 | kWords80to88 | kControl01},
      {5, 1, 1, 0x80, 42, kTime | kWords64to72 | kWords80to88 | kControl01},
      {5, 0, 0, 0x80, 34, kWords64to72 | kWords80to88 | kControl01},
      {6, 1, 0, 0x80, 25, kTime | kWords64to72 | kHalf76Byte78 | kControl01},
      {6, 1, 1, 0x80, 33, kTime | kWords64to72 | kHalf76Byte78 | kControl01 | kExtra},
      {7, 1, 0, 0x80, 20, kTime | kWords64to72},
      {7, 1, 1, 0x80, 28, kTime | kWords64to72},
  };
  for (int i = 0; i < 600; ++i) g_records.push_back(Patterned(i));  // two blocks
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << int{k.variant} << " size " << k.size);
    // A new source for each row, so no setting of the previous variant carries over.
    TraceSource object;
    ANA_InitObject(&object);
    object.readFn = &ReadArray;
    object.stateFn = &StateArray;
    object.recordFormat = k.variant;
    object.hasTimestamps = k.timestamps;
    object.hasExtraWord = k.prestore;
    object.recordFlags = k.recordFlags;
    *object.lastCell = static_cast<std::int32_t>(g_records.size()) - 1;
    const std::string path = dir_ / "v.ad";
    // Saves cells 0 to 599 without packing. The same file name is written again for each row, so
    // the load that follows must come after this save.
    ASSERT_EQ(ANA_SaveTraceFile(&object, path.c_str(), 0, *object.lastCell, false, TraceWholePacking::None), 1);
    ASSERT_EQ(Load(path), "");
    EXPECT_EQ(file_.recordFormat, k.variant);
    EXPECT_EQ(file_.recordSize, static_cast<std::int32_t>(k.size));
    // The first two records, the pair on either side of the block boundary at 512, and the last
    // one.
    for (const std::int32_t n : {0, 1, 511, 512, 599}) {
      SCOPED_TRACE(n);
      const TraceRecord& want = g_records[static_cast<std::size_t>(n)];
      TraceRecord r;
      ASSERT_EQ(file_.readFn(&file_, n, &r, 0xff), 0);
      if (k.fields & kTime) {
        EXPECT_EQ(std::int64_t{r.timestamp}, std::int64_t{want.timestamp});
      } else {
        // A form saved without timestamps must give the unset time, not 0 or leftover bytes.
        EXPECT_TRUE(TRACE_TimeIsUnset(r.timestamp));
      }
      if (k.fields & kAddress) {
        EXPECT_EQ(r.address, want.address);
      }
      if (k.fields & kData4) {
        EXPECT_EQ(0, std::memcmp(r.data, want.data, 4));
      }
      if (k.fields & kData8) {
        EXPECT_EQ(0, std::memcmp(r.data, want.data, 8));
        // dataCopy holds the same bytes as little-endian words: record 0 has data 0x30, 0x31,
        // 0x32, 0x33 and so dataCopy[0] is 0x33323130.
        EXPECT_EQ(r.dataCopy[0], LoadU32LE(want.data));
        EXPECT_EQ(r.dataCopy[1], LoadU32LE(want.data + 4));
      }
      if (k.fields & kControl0to3) {
        EXPECT_EQ(0, std::memcmp(r.control, want.control, 4));
      }
      if (k.fields & (kControl01 | kControlWide)) {
        EXPECT_EQ(r.control[0], want.control[0]);
        EXPECT_EQ(r.control[1], want.control[1]);
      }
      if (k.fields & kControlWide) {
        EXPECT_EQ(r.control[2], want.control[2]);
        EXPECT_EQ(r.control[4], want.control[4]);
        EXPECT_EQ(r.control[5], want.control[5]);
        if (k.variant == 1) {
          // The lane byte keeps the low nibbles of bytes 3 and 6; the top
          // bits of byte 4 are the trigger byte.
          EXPECT_EQ(r.control[3], (want.control[3] & 0xF) | 0xF0);
          EXPECT_EQ(r.control[6], want.control[6]);
          // Record 0 has 0xC4 in byte 4, giving 3; record 599 has 0x1B there, giving 0.
          EXPECT_EQ(r.formatBytes[0], want.control[4] >> 6);
        } else {
          // The other wide forms return byte 3 whole but lose byte 6, which reads 0 although the
          // source held 0x05.
          EXPECT_EQ(r.control[3], want.control[3]);
          EXPECT_EQ(r.control[6], 0);
        }
      }
      if (k.fields & kWords6468) {
        EXPECT_EQ(r.formatWord64, want.formatWord64);
        EXPECT_EQ(r.formatWord68, want.formatWord68);
      } else {
        EXPECT_EQ(r.formatWord64, 0u);
      }
      if (k.fields & kWord72) {
        EXPECT_EQ(r.formatWord72, want.formatWord72);
      }
      if (k.fields & kWords80to88) {
        EXPECT_EQ(r.formatWord80, want.formatWord80);
        EXPECT_EQ(r.formatWord84, want.formatWord84);
        EXPECT_EQ(r.formatWord88, want.formatWord88);
      }
      if (k.fields & kHalf76Byte78) {
        EXPECT_EQ(r.formatHalf76, want.formatHalf76);
        EXPECT_EQ(r.formatByte78, want.formatByte78);
      }
      if (k.fields & kExtra) {
        EXPECT_EQ(std::int64_t{r.extraWord}, std::int64_t{want.extraWord});
      } else if (k.prestore) {
        // Rows without a prestore word reach neither branch, so nothing is claimed about the word
        // there.
        EXPECT_NE(std::int64_t{r.extraWord}, std::int64_t{want.extraWord});  // written, not read
      }
    }
    // file_ is loaded again for the next row, so the buffers of this load are released first.
    ANA_FreeObjectBuffers(&file_);
  }
}

// The older analyzer's variant-0 records: the 24-bit big-endian address,
// the channel words with the format flags, the 56-bit timestamp only with
// the timestamp flag, then the prestore word.
TEST_F(AnaRecordsTest, OlderVariantZeroRecordsLoadWithAndWithoutTimestamp) {
  // The bytes do not all land in order. Bytes 0 and 1 are control 0 and 1, bytes 2 to 4 the
  // address, 5 and 6 the data. Bytes 7 to 12 go to control 2, 3, 4, 6, 7 and 5, and the last two
  // to formatBytes 1 and 0.
  const Bytes head = {0x05, 0x6F, 0x12, 0x34, 0x56, 0xAA, 0xBB, 0x01, 0x0C, 0x04, 0x06, 0x07, 0x08, 0x79, 0x78};
  const Bytes words = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // Seven bytes, lowest first, read back as 0x07060504030201.
  const Bytes time = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  const Bytes prestore = {0x21, 0x43, 0x65, 0x87, 0x00, 0x00, 0x11, 0x11};
  struct Case {
    const char* name;
    bool timestamps, channelWords, prestore;
  };
  const Case cases[] = {
      {"timestamp", true, false, false},
      {"no timestamp", false, false, false},
      {"channel words, timestamp, prestore", true, true, true},
      {"channel words, prestore, no timestamp", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes record = head;
    // The optional parts must be appended in this order, as the loader finds each one by which of
    // the others are present. The rows give records of 22, 15, 38 and 31 bytes.
    if (c.channelWords) record.insert(record.end(), words.begin(), words.end());
    if (c.timestamps) record.insert(record.end(), time.begin(), time.end());
    if (c.prestore) record.insert(record.end(), prestore.begin(), prestore.end());
    tracewriter::Spec spec;
    spec.recordSize = static_cast<unsigned>(record.size());
    spec.records = record;
    spec.header.recordFormat = 0;
    spec.header.timestamps = c.timestamps;
    spec.header.extraWord = c.prestore;
    // The channel map flag tells the loader that the eight bytes of channel words are in the
    // record.
    spec.header.channelMap = c.channelWords ? 1 : 0;
    // The file holds one record, so cell 0 is also the last.
    spec.header.last = 0;
    ASSERT_EQ(Load(Write("old.ad", tracewriter::Build(spec))), "");
    TraceRecord r;
    ASSERT_EQ(file_.readFn(&file_, 0, &r, 0xff), 0);
    EXPECT_EQ(r.control[0], 0x05);
    EXPECT_EQ(r.control[1], 0x6F);
    EXPECT_EQ(r.address, 0x123456u);
    EXPECT_EQ(r.data[0], 0xAA);
    EXPECT_EQ(r.data[1], 0xBB);
    // Control 5 is 0x08, from byte 12 of the record, while 0x06 and 0x07 before it go to control 6
    // and 7.
    const std::uint8_t control[8] = {0x05, 0x6F, 0x01, 0x0C, 0x04, 0x08, 0x06, 0x07};
    EXPECT_EQ(0, std::memcmp(r.control, control, 8));
    EXPECT_EQ(r.formatBytes[1], 0x79);
    EXPECT_EQ(r.formatBytes[0], 0x78);
    EXPECT_EQ(r.laneMask, 0x3u);
    EXPECT_EQ(r.flags, 65u);  // a data write
    if (c.timestamps) {
      EXPECT_EQ(std::int64_t{r.timestamp}, 0x07060504030201LL);
    } else {
      EXPECT_TRUE(TRACE_TimeIsUnset(r.timestamp));
    }
    // The words are little-endian, and must read 0 when the record has none, not the bytes of the
    // part that follows.
    EXPECT_EQ(r.formatWord64, c.channelWords ? 0x44332211u : 0u);
    EXPECT_EQ(r.formatWord68, c.channelWords ? 0x88776655u : 0u);
    if (c.prestore) {
      EXPECT_EQ(std::int64_t{r.extraWord}, 0x1111000087654321LL);
    }
    ANA_FreeObjectBuffers(&file_);
  }
}

TEST_F(AnaRecordsTest, FilesOfAnUnknownVariantAreRefused) {
  for (const std::uint8_t variant : {8, 10, 12, 255}) {
    SCOPED_TRACE(int{variant});
    tracewriter::Spec spec;
    spec.recordSize = 25;
    // Four records of 25 bytes, in agreement with the record size and the last cell given in the
    // header.
    spec.records.assign(25 * 4, 0x5A);
    spec.header.recordFormat = variant;
    spec.header.timestamps = 1;
    spec.header.last = 3;
    EXPECT_EQ(Load(Write("unknown.ad", tracewriter::Build(spec))), "#ana_invmagic");
    // A refused file must leave the object without an open file and with a state callback that
    // answers -1.
    EXPECT_EQ(file_.File(), nullptr);
    EXPECT_EQ(file_.stateFn(&file_, nullptr), -1);
  }
}

TEST_F(AnaRecordsTest, RecordFormatWordFollowsTheDataTraceSelection) {
  struct Case {
    bool dataTrace;
    std::uint8_t selection;
    std::uint32_t word;
  };
  // With data trace off the word is 0, whatever is selected. With it on, 0x1000 is set; selection
  // 1 leaves out 0x20, selection 2 leaves out 0x40 and selection 3 both. Selections 4 and 5 act
  // like 1, 6 like 2 and 7 like 3, while 9 gives the same word as 0.
  const Case cases[] = {{false, 3, 0},      {true, 0, 0x1060}, {true, 1, 0x1040}, {true, 2, 0x1020},
                        {true, 3, 0x1000},  {true, 4, 0x1040}, {true, 5, 0x1040}, {true, 6, 0x1020},
                        {true, 7, 0x1000},  {true, 9, 0x1060}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataTrace << " " << int{c.selection});
    ANA_Control().dataTrace = c.dataTrace;
    EMU_SystemConfig().dtm = c.selection;
    // The word is both returned and kept in the control state, and the two must agree.
    EXPECT_EQ(ANA_SetRecordFormat(&ANA_Source()), c.word);
    EXPECT_EQ(ANA_Control().recordFormat, c.word);
  }
}

// The configuration block from byte 16 of message 81 for a table of settings.
TEST_F(AnaRecordsTest, ConfigurationBlockHoldsTheSettings) {
  struct Case {
    const char* name;
    bool qorn;
    std::uint8_t state;
    int mode;
    std::int32_t depth, perSample, delay;
    std::uint8_t slave, prestore, postTrace, autoArm;
    bool switched, selective;
    int flowMode;
    bool trBus;
    int length;
    Bytes block;  // bytes 16 to length - 1
  };
  // Bytes 12 to 15 of the block hold the depth in samples and bytes 16 to 19 the delay, lowest
  // byte first. In the first row 0x10000 records at 2 per sample give 0x8000, and a delay of 1001
  // gives 500, or 0x1F4. In the second row the delay 0x20000 is limited to the depth less one,
  // 0xFFF. The QORN block ends after the depth.
  const std::vector<Case> cases = {
      {"recording Fifo, delay rounded down to samples", false, 1, 0, 0x10000, 2, 1001, 1, 0, 0, 1, false, false, 0,
       false, 42, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0x00, 0x80, 0, 0, 0xF4, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"off, streaming sent as PIPE, delay beyond the size", false, 4, 4, 0x1000, 1, 0x20000, 0, 1, 1, 1, true, true,
       2, true, 42, {0, 0, 3, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0x00, 0x10, 0, 0, 0xFF, 0x0F, 0, 0, 1, 1, 1, 1, 0, 0}},
      {"triggered, armed by the hardware", false, 3, 1, 0x800, 1, 0, 1, 0, 0, 1, true, false, 0, false, 42,
       {0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"QORN: no delay", true, 1, 2, 0x10000, 1, 500, 1, 1, 0, 0, false, false, 0, true, 32,
       {0, 1, 2, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0x00, 0x00, 1, 0}},
  };
  auto m = std::make_unique<EmuMessage>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill value makes a byte that was not written, or one written past the end, visible in
    // the comparisons below.
    std::memset(m->bytes, 0xEE, sizeof m->bytes);
    ANA_Hardware().qorn = c.qorn;
    ANA_Analyzer().state = c.state;
    ANA_Analyzer().mode = c.mode;
    ANA_Analyzer().depth = c.depth;
    AnalyzerControl& control = ANA_Control();
    control.recordsPerSample = c.perSample;
    control.hardwareSwitched = c.switched;
    control.diagSelective = c.selective;
    control.flowMode = c.flowMode;
    // A value that no row sends, so that a QORN configuration can be seen to leave the field
    // alone.
    control.delaySent = -7;
    AnalyzerSettings& s = ANA_Settings();
    s.delay = c.delay;
    s.slave = c.slave;
    s.prestore = c.prestore;
    s.postTrace = c.postTrace;
    s.autoArm = c.autoArm;
    for (const TrBusSignal x : {TrBusSignal::SetABreak, TrBusSignal::SetATrigger, TrBusSignal::OutABreak,
                                TrBusSignal::OutATrigger})
      EMU_TrBus().signals[static_cast<int>(x)] = c.trBus ? 1 : 0;
    ASSERT_EQ(ANA_BuildConfiguration(m.get()), c.length);
    EXPECT_EQ(Bytes(m->bytes + 16, m->bytes + c.length), c.block);
    EXPECT_EQ(m->bytes[c.length], 0xEE);  // nothing beyond the block
    // The delay is read from the expected block for the longer form alone. The QORN block has just
    // 16 bytes, and reading at offset 16 would run past it.
    EXPECT_EQ(control.delaySent, c.qorn ? -7 : static_cast<std::int32_t>(LoadU32LE(c.block.data() + 16)));
  }
}

// ---- QORN -------------------------------------------------------------------------------------

TEST(AnaQornColumns, RunLengthCodesFillTheColumns) {
  // Bytes per entry in the output, which may be fewer than the columns coded in the payload.
  constexpr int kRoom = 4;
  struct Expect {
    int record, column;
    std::uint8_t value;
  };
  struct Case {
    const char* name;
    Bytes payload;
    int recordLength;
    std::vector<Expect> expect;
  };
  // A code below 0x80 announces code + 1 literal values, so 0x7F fills one column of 128.
  Bytes column0Literals = {0x7F};  // 128 literals: 0 .. 127
  for (int i = 0; i < 128; ++i) column0Literals.push_back(static_cast<std::uint8_t>(i));
  Bytes repeatOpensColumn1 = column0Literals;
  // Codes from 0x80 to 0xBF repeat the last value; the low six bits hold the count less one, so
  // 0xBF gives 64 and 0x81 gives 2.
  repeatOpensColumn1.insert(repeatOpensColumn1.end(), {0xBF, 0xBF});  // 64 + 64 repeats
  // 64 + 63 makes 127 values, so the third run has room for one more and its other 63 are dropped.
  // The literal 0x42 then opens column 1 instead of continuing the run.
  Bytes overlongRun = {0xBF, 0xBE, 0xBF, 0x00, 0x42};  // 64 + 63 + 64 repeats in column 0, then column 1
  Bytes eightColumns = column0Literals;
  for (int column = 1; column < 8; ++column) eightColumns.insert(eightColumns.end(), {0xBF, 0xBF});
  // 0xEE in an expectation marks a place the decoder must not have written, as the buffer is
  // filled with it. In the first row the closing 0x80 repeats 0x22 once more, which is why entry 4
  // is set and entry 5 is not.
  const std::vector<Case> cases = {
      {"0xC5 x y stores x, y, y, y", {0xC5, 0x11, 0x22, 0x80}, 2,
       {{0, 0, 0x11}, {1, 0, 0x22}, {2, 0, 0x22}, {3, 0, 0x22}, {4, 0, 0x22}, {5, 0, 0xEE}}},
      {"a repeat opening the first column repeats 0", {0x81}, 2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0xEE}}},
      {"a repeat opening a column repeats the last value before it", repeatOpensColumn1, 2,
       {{0, 0, 0}, {127, 0, 127}, {0, 1, 127}, {127, 1, 127}}},
      {"a run beyond 128 values ends with its column", overlongRun, 2,
       {{0, 0, 0}, {127, 0, 0}, {0, 1, 0x42}, {1, 1, 0xEE}}},
      {"a payload cut inside literals stops", {0x03, 0x01, 0x02}, 2, {{0, 0, 1}, {1, 0, 2}, {2, 0, 0xEE}}},
      {"columns beyond the room are not decoded", eightColumns, 8, {{1, 0, 1}, {0, 3, 127}, {127, 3, 127}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 128 entries and a guard entry behind them.
    Bytes entries(129 * kRoom, 0xEE);
    // The payload is ordered by column, the output by entry: the value of a record and column
    // lands at record * kRoom + column.
    ANA_DecodeQornColumns(c.payload.data(), c.payload.size(), c.recordLength, kRoom, entries.data());
    for (const Expect& e : c.expect)
      EXPECT_EQ(entries[static_cast<std::size_t>(e.record * kRoom + e.column)], e.value)
          << "record " << e.record << " column " << e.column;
    // The guard entry catches a column that runs past 128 values and a column stored outside the
    // room.
    EXPECT_EQ(Bytes(entries.end() - kRoom, entries.end()), Bytes(kRoom, 0xEE));
  }
}

class AnaQornEntryTest : public CoreTest {};

TEST_F(AnaQornEntryTest, EntryUnpacksIntoTheBusRecord) {
  struct Case {
    const char* name;
    std::uint8_t flags;  // entry byte 21
    bool portFormat, prestore;
    std::uint8_t valid;  // the prestore word's valid byte
    std::uint8_t control0, control1;
    std::int64_t extra;
  };
  // The extra word expected when no prestore word applies: upper half all ones, lower half 0.
  constexpr std::int64_t kNone = static_cast<std::int64_t>(0xFFFFFFFF00000000ull);
  // Flags 0x5C show both effects on the kind: bits 2 to 4 are 7 and become 0x70, bit 6 gives 11,
  // together 0x7B. Bit 6 also turns control 1 from 0x6F into 0x6D, and flag bit 1 turns it into
  // 0x2B. The valid byte is accepted as 1 and as 9.
  const Case cases[] = {
      {"plain cycle", 0x00, false, false, 0, 1, 0x6F, kNone},
      {"flag bit 6: cycle kind 11", 0x40, false, false, 0, 11, 0x6D, kNone},
      {"flag bit 1 clears flag bits 0x44", 0x02, false, false, 0, 1, 0x2B, kNone},
      {"flag bits 2-4 into the cycle kind", 0x5C, false, false, 0, 0x7B, 0x6D, kNone},
      {"prestore word", 0x00, false, true, 1, 1, 0x6F, 0x1110000087654321LL},
      {"prestore word not valid", 0x00, false, true, 0, 1, 0x6F, kNone},
      {"port-analyzer words and prestore word", 0x00, true, true, 9, 1, 0x6F, 0x1110000087654321LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The port analyzer, a SLAVE of the analyzer, has its inputs recorded
    // in the analyzer's records.
    ANA_ItemConfig().portAnalyzer = c.portFormat;
    // Set back to 0 in the rows without port words, because the setting outlives the row.
    ANA_SetPortSetting(c.portFormat ? 15 : 0);
    ANA_Settings().prestore = c.prestore ? 1 : 0;
    Bytes e(40, 0);
    for (int i = 0; i < 8; ++i) e[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xD0 + i);
    // The address is stored highest byte first, unlike the time below.
    e[8] = 0x12, e[9] = 0x34, e[10] = 0x56, e[11] = 0x78;
    e[12] = 0x02, e[13] = 0xC1;
    StoreU32LE(&e[14], 0xCAFEF00D);
    // The upper time bytes, lowest first: 0x01, 0x02, 0x03 become 0x030201 above the 32-bit word.
    e[18] = 0x01, e[19] = 0x02, e[20] = 0x03;
    e[21] = c.flags;
    e[22] = 0x0C;
    e[23] = 0xA0;
    // The two port words take bytes 24 to 31 and push the prestore word from 24 to 32.
    const std::size_t at = c.portFormat ? 32 : 24;
    if (c.portFormat) {
      StoreU32LE(&e[24], 0x64646464);
      StoreU32LE(&e[28], 0x68686868);
    }
    // The word itself is stored highest byte first, and its valid byte follows it. A valid word
    // 0x87654321 is unpacked as 0x1110000087654321.
    e[at] = 0x87, e[at + 1] = 0x65, e[at + 2] = 0x43, e[at + 3] = 0x21, e[at + 4] = c.valid;
    TraceRecord r;
    TRACE_ClearRecord(r);
    ANA_UnpackQornEntry(&r, e.data());
    EXPECT_EQ(r.address, 0x12345678u);
    EXPECT_EQ(r.data[0], 0xD0);
    EXPECT_EQ(r.dataCopy[0], 0xD3D2D1D0u);
    EXPECT_EQ(r.dataCopy[1], 0xD7D6D5D4u);
    EXPECT_EQ(r.control[0], c.control0);
    EXPECT_EQ(r.control[1], c.control1);
    EXPECT_EQ(r.control[2], 0x02);
    EXPECT_EQ(r.control[3], 0x0C);
    EXPECT_EQ(r.control[4], 0xC1);
    EXPECT_EQ(r.control[5], c.flags);
    EXPECT_EQ(r.control[6], 0x05);
    // Taken from the top two bits of entry byte 13: 0xC1 >> 6 is 3.
    EXPECT_EQ(r.formatBytes[0], 3);
    EXPECT_EQ(std::int64_t{r.timestamp}, 0x00030201CAFEF00DLL);  // bits 32-55: the flags byte is not time
    EXPECT_EQ(std::int64_t{r.extraWord}, c.extra);
    EXPECT_EQ(r.formatWord64, c.portFormat ? 0x64646464u : 0u);
    EXPECT_EQ(r.formatWord68, c.portFormat ? 0x68686868u : 0u);
  }
}

// The QORN analyzer of the box emulator: the host reads its depth and its
// records in blocks of 128, a cluster of eight blocks at a time.
class AnaQornTest : public BoxEmulatorTest {
 protected:
  static constexpr std::uint32_t kQueueMode = 0x20;
  static constexpr int kRecordLength = 24;
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
      // 0x500 is 1280 records, and 1280 / 128 is 10. The last cluster is therefore not full, as it
      // holds two blocks instead of eight.
      box_.analyzer.trace.depth = 0x500;  // ten blocks
      box_.analyzer.trace.recordLength = kRecordLength;
      for (std::uint32_t n = 0; n < 0x500; ++n) box_.analyzer.trace.records.push_back(Entry(n));
    }
    EMU_SelectMessageEntry(kQueueMode);
    EMU_System().systemState = kSysUp;
    ANA_Hardware().qorn = true;
    // Prestore and port words would lengthen the entry; with both off it has the 24 bytes the box
    // is set up to send.
    ANA_Settings().prestore = 0;
    ANA_ItemConfig().portAnalyzer = false;
    ANA_InitObject(&object_);
    *object_.firstCell = -0x500;
    *object_.lastCell = -1;
  }
  // The QORN record n: its number as the address, data bytes and times.
  static Bytes Entry(std::uint32_t n) {
    // Each field is derived from n, so a record read from the wrong block or row is recognised by
    // its address, data and time alike.
    Bytes e(kRecordLength, 0);
    StoreU32LE(&e[0], 0xDA000000u | n);
    StoreU32BE(&e[8], 0x20000000u + 4 * n);
    StoreU32LE(&e[14], 1000 + 10 * n);
    // Each seventh record, starting with 0, has the flag that unpacks to cycle kind 11.
    e[21] = n % 7 == 0 ? 0x40 : 0x00;
    return e;
  }
  // Collects the first record number of each block read so far. The log is not cleared, so the
  // counts in a test add up over its reads.
  std::vector<std::uint32_t> BlockReads() {
    auto lock = box_.Lock();
    std::vector<std::uint32_t> first;
    for (const auto& e : box_.analyzer.log)
      if (e.code == 80 && e.sub == 1) {
        EXPECT_EQ(e.p1, 128u);
        first.push_back(e.p0);
      }
    return first;
  }
  // Reads through the cache and compares with Entry(n). Cells run from -0x500 to -1, so cell
  // -0x500 + n is the box's record n.
  void ExpectRecord(std::int32_t record, std::uint32_t n) {
    SCOPED_TRACE(record);
    TraceRecord r;
    ASSERT_EQ(ANA_QornRead(&object_, record, &r, 0xff), 0);
    EXPECT_EQ(r.address, 0x20000000u + 4 * n);
    EXPECT_EQ(r.dataCopy[0], 0xDA000000u | n);
    EXPECT_EQ(std::int64_t{r.timestamp}, 1000 + 10 * std::int64_t{n});
    EXPECT_EQ(r.control[0], n % 7 == 0 ? 11 : 1);
  }
  TraceObject object_;
};

TEST_F(AnaQornTest, RecordsAreReadInClustersOfBlocks) {
  // The configuration sets the record length and the query the depth. Both values are needed
  // before the cache is allocated.
  ANA_SendConfiguration(0);
  EXPECT_EQ(ANA_Control().qornRecordLength, kRecordLength);
  ANA_QueryQornDepth();
  EXPECT_EQ(ANA_Control().qornDepth, 0x500);
  EXPECT_EQ(ANA_Control().hardwareDepth, 0x500);
  // An entry of 24 bytes is given 32 bytes of room.
  EXPECT_EQ(ANA_Control().qornRoom, 32);
  TraceRecord r;
  // Filled with a pattern, so that the zeros expected below must have been written by the read.
  std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
  ASSERT_EQ(ANA_QornRead(&object_, -0x500, &r, 0xff), 0);  // no cache yet: the empty record
  EXPECT_EQ(r.address, 0u);
  EXPECT_EQ(r.data[0], 0);
  EXPECT_TRUE(BlockReads().empty());

  ANA_AllocQornCache();
  EXPECT_EQ(ANA_Hardware().clusterSize, 8);
  ExpectRecord(-0x500 + 5, 5);
  // One record brings in its whole cluster: eight reads of 128 cover records 0 to 1023.
  EXPECT_EQ(BlockReads(), (std::vector<std::uint32_t>{0, 128, 256, 384, 512, 640, 768, 896}));
  ExpectRecord(-0x500 + 1000, 1000);  // in the cluster read
  EXPECT_EQ(BlockReads().size(), 8u);
  // Record 1279 lies in block 9, which starts at 1152. The cluster starts at block 8, and the
  // depth ends after block 9, so two reads are enough.
  ExpectRecord(-1, 0x4FF);  // the next cluster: its two blocks
  EXPECT_EQ(BlockReads().size(), 10u);
  EXPECT_EQ(BlockReads().back(), 1152u);

  // Outside the depth: the empty record, and nothing is read.
  for (const std::int32_t record : {-0x501, 0}) {
    // One cell before the first and one after the last. The pattern is written again for each, as
    // the previous read replaced it.
    std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
    ASSERT_EQ(ANA_QornRead(&object_, record, &r, 0xff), 0);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.dataCopy[0], 0u);
    EXPECT_EQ(r.data[7], 0);
  }
  EXPECT_EQ(BlockReads().size(), 10u);

  // A new range: the blocks are read again.
  ANA_ClearQornFlags();
  ExpectRecord(-0x500 + 7, 7);
  // 10 reads before and the 8 of the first cluster again, although that cluster had been read
  // earlier.
  EXPECT_EQ(BlockReads().size(), 18u);
}

TEST_F(AnaQornTest, NeighbourReaderHalvesTheIndexForTwoRecordsPerSample) {
  ANA_SendConfiguration(0);
  ANA_QueryQornDepth();
  ANA_AllocQornCache();
  // With two records per sample an index counts half entries: 11 / 2 is entry 5, at address
  // 0x20000014.
  ANA_Control().recordsPerSample = 2;
  TraceRecord r;
  ANA_QornNeighbour(&object_, -0x500 + 11, &r);
  EXPECT_EQ(r.address, 0x20000000u + 4 * 5);
  // Beyond the depth the neighbour is an all-zero entry.
  ANA_QornNeighbour(&object_, -0x500 + 2 * 0x500, &r);
  EXPECT_EQ(r.address, 0u);
  // The zero entry still passes through the unpacking, so it shows the control bytes of a plain
  // cycle and not zeros.
  EXPECT_EQ(r.control[0], 1);
  EXPECT_EQ(r.control[1], 0x6F);
}

TEST_F(AnaQornTest, HandMadeBlocksAndShortRepliesAreDecodedAsSent) {
  {
    auto lock = box_.Lock();
    // The payload ends after four values of column 0, so entry 4 and the entries after it read as
    // 0.
    box_.analyzer.trace.rawBlocks[0] = {0xC5, 0x11, 0x22};  // column 0: 0x11, 0x22, 0x22, 0x22
    // Limits the replies to message 80, the block read, to 200 bytes.
    box_.analyzer.trace.cutReply[80] = 200;
  }
  ANA_SendConfiguration(0);
  ANA_QueryQornDepth();
  ANA_AllocQornCache();
  TraceRecord r;
  const std::uint8_t want[] = {0x11, 0x22, 0x22, 0x22, 0x00};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ANA_QornRead(&object_, -0x500 + i, &r, 0xff), 0);
    EXPECT_EQ(r.data[0], want[i]) << i;
  }
  // Block 1 came cut to 200 bytes: only its first columns hold values; the
  // rest of the block reads as zero.
  ASSERT_EQ(ANA_QornRead(&object_, -0x500 + 128 + 1, &r, 0xff), 0);
  // Record 129 has 0xDA000081 in its data. Its low byte is in column 0, which lies within the 200
  // bytes, while the time in columns 14 and up is lost and reads 0 instead of 2290.
  EXPECT_EQ(r.dataCopy[0] & 0xFF, 129u);
  EXPECT_EQ(r.timestamp, 0);
}

TEST_F(AnaQornTest, ConfigurationGoesToTheTraceUnit) {
  ANA_Settings().prestore = 1;
  ANA_Analyzer().state = 1;
  ASSERT_EQ(ANA_SendConfiguration(1), 1);
  // The prestore setting adds 8 bytes to each record, 32 in place of 24.
  EXPECT_EQ(ANA_Control().qornRecordLength, kRecordLength + 8);
  // Taken after the configuration was sent, to look at what the box received.
  auto lock = box_.Lock();
  ASSERT_EQ(box_.analyzer.trace.configurations, 1);
  const Bytes& block = box_.analyzer.trace.configuration;
  // For QORN the block runs from byte 16 to byte 31 of the message.
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ(block[0], 1);  // clear
  EXPECT_EQ(block[1], 1);  // recording
  EXPECT_EQ(block[6], 1);  // PRESTORE
}

}  // namespace
