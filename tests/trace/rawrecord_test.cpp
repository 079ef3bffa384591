// The DIAG column: the raw bytes of a record labelled by field, by trace
// kind and record format; records made by hand, read from analyzer files,
// and recorded by the step recorder and the FDX trace.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "drivers/fdx.h"
#include "emu/emurun.h"
#include "simul/simul.h"
#include "tests/support/core_fixture.h"
#include "tests/support/kvn_test.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/art.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/fdxtrace.h"
#include "trace/items/columns.h"
#include "trace/items/itemtable.h"
#include "trace/items/rawrecord.h"
#include "trace/tracecore.h"
#include "window/winout.h"

namespace {

// The column text of a record.
std::string Diag(const TraceRecord& record, TraceObject& object, std::int32_t number = 0) {
  // The buffer is zeroed and the output limit is one byte less than its size, so the text stays
  // terminated even if the column fills it.
  char buffer[400] = {};
  WIN_OutputToBuffer(buffer, static_cast<int>(sizeof buffer) - 1);
  ListItem item;
  ANA_ShowRawRecord(&record, item, &object, number, 0);
  // The length comes from the cursor, not from a search for the terminating zero, so trailing
  // blanks count as part of the column. A negative cursor column gives an empty string.
  const int length = WIN_Cursor().column;
  return std::string(buffer, static_cast<std::size_t>(length < 0 ? 0 : length));
}

// The digit count is a minimum width: Hex(5, 2) gives "05", but a value needing more digits is
// printed in full and not cut. The buffer has room for the 16 digits of a 64-bit value and the
// terminator.
std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

// Stored bytes first..last (inclusive) as two digits each.
std::string HexBytes(const std::uint8_t* bytes, std::size_t first, std::size_t last) {
  // Both ends are printed, so first equal to last yields a single byte, as in HexBytes(s, 18, 18).
  std::string out;
  for (std::size_t n = first; n <= last; ++n) out += Hex(bytes[n], 2);
  return out;
}

// A record whose byte n holds n, with the timestamp 0x0123456789ABCDEF.
TraceRecord Patterned() {
  TraceRecord record;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  // The fill stops before flowRest because that member is a pointer. It must not hold pattern
  // bytes, so it is set to null separately. The timestamp is overwritten last, since the fill also
  // passes over its bytes.
  for (std::size_t n = 0; n < offsetof(TraceRecord, flowRest); ++n) bytes[n] = static_cast<std::uint8_t>(n);
  record.flowRest = nullptr;
  record.timestamp = 0x0123456789ABCDEF;
  return record;
}

// The column ends with this text for the patterned record. Bus records also print the same time
// once inside the control line, so it occurs twice there.
constexpr const char* kTime = " WEZ:0123456789ABCDEF";

class RawRecordTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    // The item configuration is shared by the whole program, and the layout cases change
    // portAnalyzer in it. Resetting it before and after each test keeps one case from altering the
    // text of the next.
    ANA_ItemConfig() = ItemConfig{};
  }
  void TearDown() override {
    ANA_ItemConfig() = ItemConfig{};
    KvnTest::TearDown();
  }
};

struct LayoutCase {
  const char* what;
  // The kind is looked at together with the format: format 1 gives the wide layout for Analyzer
  // but DATA and TS for Probe, and format 7 gives twelve raw bytes for Analyzer but three for
  // Jaxtel.
  TraceKind kind;
  std::uint8_t format;
  // It matters for the wide layout, where the same kind and format gain the 24 bytes after "PO:"
  // when it is set.
  bool portAnalyzer;
  std::string text;
};

class RawLayoutTest : public RawRecordTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RawLayoutTest, FieldsInOrder) {
  const LayoutCase& c = GetParam();
  ANA_ItemConfig().portAnalyzer = c.portAnalyzer;
  TraceObject object;
  object.kind = c.kind;
  object.recordFormat = c.format;
  const TraceRecord record = Patterned();
  const std::string text = Diag(record, object);
  EXPECT_EQ(text, c.text) << c.what;
  // 181 is the width that the item table gives the DIAG column, so no layout may print more. The
  // longest text among these cases is the bus record with 155 characters.
  EXPECT_LE(text.size(), 181u) << c.what;
}

// Each byte is followed by a blank, the last one too. The Integrator text therefore has two blanks
// before "CLK:", one from here and one from the label.
std::string Spaced(unsigned first, unsigned last) {
  std::string out;
  for (unsigned n = first; n <= last; ++n) out += Hex(n, 2) + " ";
  return out;
}

// As byte n holds n, the expected digits can be read as offsets into the record: "DATA:A4A5..."
// means that the field starts at byte 0xA4. The order of the digits shows how a field is printed.
// The bus layout prints ADDR:13121110, the value of the little-endian word at 0x10, while the wide
// layout prints ADDR:10111213, the same bytes in storage order. Moving a member of TraceRecord
// therefore changes these texts even if the printing code is untouched.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RawLayoutTest,
    ::testing::Values(
        LayoutCase{"bus records: the control line, then the port bytes", TraceKind::Analyzer, 0, false,
                   std::string("CNTL:00 01 CYCLE:02 BANK:03 XT:04 TST:05 LVL:06 FLAG:07 DATA:0809 ADDR:13121110 "
                               "EXT:7978 WEZ:0123456789ABCDEF TX:PORT:4041424344454647") +
                       kTime},
        LayoutCase{"format 2 as format 0", TraceKind::Port, 2, false,
                   std::string("CNTL:00 01 CYCLE:02 BANK:03 XT:04 TST:05 LVL:06 FLAG:07 DATA:0809 ADDR:13121110 "
                               "EXT:7978 WEZ:0123456789ABCDEF TX:PORT:4041424344454647") +
                       kTime},
        LayoutCase{"wide records", TraceKind::Analyzer, 1, false,
                   std::string("DATA:A4A5A6A7A8A9AAABADDR:10111213ST:02XT:04AC:05BE:03ET:06") + kTime},
        LayoutCase{"wide records with the port bytes of a port analyzer", TraceKind::Analyzer, 1, true,
                   std::string("DATA:A4A5A6A7A8A9AAABADDR:10111213ST:02XT:04AC:05BE:03ET:06PO:") +
                       "404142434445464748494A4B4C4D4E4F5051525354555657" + kTime},
        LayoutCase{"format 4", TraceKind::Analyzer, 4, false,
                   std::string("A:4041424344 B:4546474849 C:4A D:4B") + kTime},
        LayoutCase{"format 5: the second group after six blanks", TraceKind::Analyzer, 5, false,
                   std::string("A:4041424344 B:4546474849 C:4A D:4B      A2:5051525354 B2:5556575859 C2:5A D2:5B") +
                       kTime},
        LayoutCase{"format 7", TraceKind::Analyzer, 7, false, std::string("RAW:404142434445464748494A4B") + kTime},
        LayoutCase{"another format: four groups of five", TraceKind::Art, 6, false,
                   std::string("RAW:4041424344 4546474849 4A4B4C4D4E 4F50515253") + kTime},
        LayoutCase{"Integrator", TraceKind::Integrator, 0, false,
                   "RAW:" + Spaced(0x40, 0x5F) + " CLK:6061 CTL:20212223" + kTime},
        LayoutCase{"Probe", TraceKind::Probe, 1, false, std::string("DATA:4041424344454647 TS:48494A4B") + kTime},
        LayoutCase{"Jaxtel", TraceKind::Jaxtel, 7, false, std::string("DATA:404142") + kTime}));

struct WexlantorCase {
  const char* what;
  // The four sample bytes are printed as one little-endian word, so 0x44, 0x45, 0x46, 0x47 appear
  // as 47464544.
  std::uint8_t b68, b69, b70, b71;
  std::int32_t number;  // the object's first record is -9
  std::string text;
};

class WexlantorTest : public RawRecordTest, public ::testing::WithParamInterface<WexlantorCase> {};

TEST_P(WexlantorTest, EveryFourthRecordDecoded) {
  const WexlantorCase& c = GetParam();
  // The object refers to its first record number through a pointer, so this local has to live
  // until Diag has returned. The position within a sample is counted from it and not from zero:
  // record 3 is 12 after -9 and starts a sample, record -8 does not.
  std::int32_t first = -9;
  TraceObject object;
  object.kind = TraceKind::Wexlantor;
  object.firstCell = &first;
  TraceRecord record = Patterned();
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  // These replace the pattern bytes 0x44 to 0x47 of the record, and the rest of the pattern stays.
  bytes[68] = c.b68;
  bytes[69] = c.b69;
  bytes[70] = c.b70;
  bytes[71] = c.b71;
  EXPECT_EQ(Diag(record, object, c.number), c.text) << c.what;
}

// In these rows the top two bits of byte 71 choose the text: 0x3F gives channel 0, 0x47 channel 1,
// 0x80 the time stamp text and 0xC0 the question marks. The digits run from the low half of byte
// 68 upwards, and the low two bits of byte 70 tell how many follow the first. For A9 3C with 0x03
// that is 9, then A, C and 3; with 0x01 only 9 and A. Unused digits are left blank, so the time
// starts at the same place in every decoded row.
INSTANTIATE_TEST_SUITE_P(
    Samples, WexlantorTest,
    ::testing::Values(
        WexlantorCase{"one digit of byte 68 and one of byte 69", 0x44, 0x45, 0x46, 0x47, -9,
                      std::string("RAW: 47464544 Chan 1 : 4 4 5   ") + kTime},
        WexlantorCase{"all three digits", 0xA9, 0x3C, 0x03, 0x7F, -5,
                      std::string("RAW: 7F033CA9 Chan 1 : 9 A C 3 ") + kTime},
        WexlantorCase{"only the first digit", 0xA9, 0x3C, 0x01, 0x3F, 3,
                      std::string("RAW: 3F013CA9 Chan 0 : 9 A     ") + kTime},
        WexlantorCase{"no digit", 0xA9, 0x3C, 0x00, 0x00, -1,
                      std::string("RAW: 00003CA9 Chan 0 : 9       ") + kTime},
        WexlantorCase{"time stamp data", 0x12, 0x34, 0x56, 0x80, -9,
                      std::string("RAW: 80563412  TimeStamp Data  ") + kTime},
        WexlantorCase{"an unknown sample", 0x12, 0x34, 0x56, 0xC0, -9,
                      std::string("RAW: C0563412     ?????????    ") + kTime},
        WexlantorCase{"the other three records of a sample print nothing", 0x44, 0x45, 0x46, 0x47, -8, ""},
        WexlantorCase{"second of a sample", 0x44, 0x45, 0x46, 0x47, -7, ""},
        WexlantorCase{"last of a sample", 0x44, 0x45, 0x46, 0x47, -6, ""}));

TEST_F(RawRecordTest, RecordWithoutTimestampPrintsTheStoredWord) {
  TraceObject object;
  object.recordFormat = 7;
  TraceRecord record = Patterned();
  // The marker for a missing time is printed like any other value, because this column shows what
  // is stored and does not interpret it.
  record.timestamp = kTraceTimeUnset;
  EXPECT_EQ(Diag(record, object), "RAW:404142434445464748494A4B WEZ:8000000000000000");
  // Without a record or an object the column stays empty.
  char buffer[16] = {};
  // Redirecting the output again puts the cursor back to column 0. Without that, the final check
  // would still see the column reached by the Diag call above.
  WIN_OutputToBuffer(buffer, 15);
  ANA_ShowRawRecord(nullptr, ListItem{}, &object, 0, 0);
  ANA_ShowRawRecord(&record, ListItem{}, nullptr, 0, 0);
  EXPECT_EQ(WIN_Cursor().column, 0);
}

TEST_F(RawRecordTest, ColumnOfTheItemTable) {
  ANA_InstallColumnOperations();
  ANA_SetupListColumns();
  // The row is found by its position behind kTopSpare, so inserting a row before it in the table
  // moves DIAG and breaks this lookup. The column only has a display function; its value function
  // is null.
  const ListItem* item = ANA_MasterTopRow(kTopSpare + 2);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(ANA_ItemLabel(*item), "DIAG");
  EXPECT_EQ(item->width, 181);
  EXPECT_EQ(item->display, &ANA_ShowRawRecord);
  EXPECT_EQ(item->value, nullptr);
}

// ---- Records read from analyzer files ----------------------------------------------------------

class RawFileTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The source has to be initialized and named before file_ is set up from it. TearDown frees
    // the buffers of file_ while the core is still up, hence before the base class is torn down.
    ANA_InitObject(&source_);
    source_.name = "Analyzer";
    ANA_InitFromDescriptor(&file_, &source_, 0);
  }
  void TearDown() override {
    ANA_FreeObjectBuffers(&file_);
    CoreTest::TearDown();
  }
  // Writes the records as a file of the format and loads it.
  void Load(std::uint8_t format, unsigned size, const tracewriter::Bytes& records) {
    tracewriter::Spec spec;
    spec.recordSize = size;
    spec.records = records;
    spec.header.recordFormat = format;
    spec.header.timestamps = 1;
    // The header holds the number of the last record, counted from zero: 60 bytes of 20-byte
    // records give 2. The byte count must be a multiple of the record size.
    spec.header.last = static_cast<std::int32_t>(records.size() / size) - 1;
    const tracewriter::Bytes content = tracewriter::Build(spec);
    // The format number in the name keeps the files of one test apart when it loads several
    // formats in a loop.
    const std::string path = dir_ / ("f" + std::to_string(format) + ".ad");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // A loader error arrives as a TrapJump and is turned into a test failure showing its key. Both
    // that failure and the ASSERT leave only Load; the calling test goes on.
    try {
      ASSERT_EQ(ANA_LoadTraceFileInto(&file_, path.c_str(), kTraceAnalyzerMagic), 1);
    } catch (const TrapJump& e) {
      FAIL() << e.key;
    }
  }
  std::string DiagOf(std::int32_t n) {
    TraceRecord r;
    EXPECT_EQ(file_.readFn(&file_, n, &r, kTraceReadAll), 0);
    return Diag(r, file_, n);
  }
  static tracewriter::Bytes Records(unsigned count, unsigned size) {
    tracewriter::Bytes out(count * size);
    for (unsigned i = 0; i < count; ++i) {
      std::uint8_t* r = &out[i * size];
      // A record starts with its 8-byte time, and the times are 77 apart. Byte k of record i then
      // holds 0x11 * i + 3 * k + 1, cut to 8 bits: byte 8 is 0x19 in record 0 and 0x2A in record
      // 1, so a wrong offset or a wrong record shows in the text.
      StoreU64LE(r, 0x1000000000ull + 77u * i);
      for (unsigned k = 8; k < size; ++k) r[k] = static_cast<std::uint8_t>(0x11 * i + 3 * k + 1);
    }
    return out;
  }
  TraceSource source_;
  TraceObject file_;
};

TEST_F(RawFileTest, FieldsShowTheStoredBytes) {
  struct Format {
    std::uint8_t format;
    unsigned size;
  };
  // The fields start at byte 8, behind the time. Format 7 shows all of bytes 8 to 19. Format 4
  // shows the same twelve bytes in groups of 5, 5, 1 and 1, and format 5 adds a second such set up
  // to byte 31. The last two bytes of the 22-byte and 34-byte records do not appear in the text.
  for (const Format& f : {Format{7, 20}, Format{4, 22}, Format{5, 34}}) {
    SCOPED_TRACE(f.format);
    const tracewriter::Bytes records = Records(3, f.size);
    Load(f.format, f.size, records);
    for (std::int32_t n = 0; n < 3; ++n) {
      const std::uint8_t* s = &records[static_cast<std::size_t>(n) * f.size];
      const std::string time = " WEZ:" + Hex(LoadU64LE(s), 16);
      std::string expected;
      if (f.format == 7) {
        expected = "RAW:" + HexBytes(s, 8, 19);
      } else {
        expected = "A:" + HexBytes(s, 8, 12) + " B:" + HexBytes(s, 13, 17) + " C:" + HexBytes(s, 18, 18) +
                   " D:" + HexBytes(s, 19, 19);
        if (f.format == 5)
          expected += "      A2:" + HexBytes(s, 20, 24) + " B2:" + HexBytes(s, 25, 29) + " C2:" + HexBytes(s, 30, 30) +
                      " D2:" + HexBytes(s, 31, 31);
      }
      EXPECT_EQ(DiagOf(n), expected + time) << n;
    }
  }
}

// Bus records: the control bytes, data and address of the stored cycle.
TEST_F(RawFileTest, BusRecordControlLine) {
  // The stored order is time, address, data and control in 8, 4, 4 and 4 bytes, while the text
  // begins with the control bytes. DATA shows the first two of the four data bytes.
  tracewriter::Bytes records(20);
  StoreU64LE(&records[0], 0xFEDCBA9876543210ull);
  StoreU32LE(&records[8], 0x10203040);
  const std::uint8_t data[4] = {0xD0, 0xD1, 0xD2, 0xD3};
  std::memcpy(&records[12], data, 4);
  const std::uint8_t control[4] = {0xC0, 0xC1, 0x42, 0xC3};
  std::memcpy(&records[16], control, 4);
  Load(0, 20, records);
  const std::string text = DiagOf(0);
  EXPECT_EQ(text.substr(0, 27), "CNTL:C0 C1 CYCLE:42 BANK:C3");
  EXPECT_NE(text.find(" DATA:D0D1 ADDR:10203040 EXT:0000 WEZ:FEDCBA9876543210 TX:PORT:"), std::string::npos) << text;
  // 113 and 5 characters reach to the end of "PORT:", 16 are the port digits and 21 the closing
  // time. The port digits themselves are not compared, only their number.
  EXPECT_EQ(text.size(), 113u + 5 + 16 + 21);
  EXPECT_EQ(text.substr(text.size() - 21), " WEZ:FEDCBA9876543210");
}

// ---- Records of the step recorder and the FDX trace ---------------------------------------------

class RawTraceTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // "Trace" is to reach ART, not the simulator's analyzer.
    ASSERT_EQ(Run("Trace.METHOD ART"), "");
  }
  static std::string DiagOf(TraceObject& object, std::int32_t n) {
    TraceRecord r;
    EXPECT_EQ(object.readFn(&object, n, &r, kTraceReadAll), 0);
    return Diag(r, object, n);
  }
  // The time is set while recording and is not known beforehand, so the expected lines take it
  // from the record itself.
  static std::int64_t TimeOf(TraceObject& object, std::int32_t n) {
    TraceRecord r;
    object.readFn(&object, n, &r, kTraceReadAll);
    return r.timestamp;
  }
  // The control line of a step or FDX record, the port bytes empty.
  static std::string BusLine(std::uint8_t cycle, const std::uint8_t* data, std::uint32_t address, std::int64_t time) {
    const std::string t = Hex(static_cast<std::uint64_t>(time), 16);
    return "CNTL:01 6F CYCLE:" + Hex(cycle, 2) + " BANK:00 XT:00 TST:00 LVL:00 FLAG:00 DATA:" + Hex(data[0], 2) +
           Hex(data[1], 2) + " ADDR:" + Hex(address, 8) + " EXT:0000 WEZ:" + t + " TX:PORT:0000000000000000 WEZ:" + t;
  }
};

TEST_F(RawTraceTest, StepRecorderRecords) {
  ASSERT_EQ(Run("ART.RESET"), "");
  const std::uint8_t add[4] = {0x44, 0x00, 0x80, 0x10};
  const std::uint8_t none[2] = {0, 0};
  // The noted instruction belongs to the next recorded step. The second step has none noted before
  // it, so its data bytes are expected as zero. The register word set before each step becomes the
  // address of that record.
  ART_NoteInstruction(add, 4);
  EMU_RegisterContext(kRegCurrent)[kRegWordPp] = 0x1234;
  ART_RecordStep(3);
  ART_NotifyStop();
  EMU_RegisterContext(kRegCurrent)[kRegWordPp] = 0x2000;
  ART_RecordStep(0);
  ART_NotifyStop();
  TraceObject& live = ART_Source();
  ASSERT_EQ(ART_StateFn(&live, nullptr), 1);
  // Records are numbered back from the newest, which is -1, so two steps give -2 and -1.
  ASSERT_EQ(live.First(), -2);
  TraceRecord r;
  live.readFn(&live, -2, &r, kTraceReadAll);
  EXPECT_EQ(DiagOf(live, -2), BusLine(r.control[2], add, 0x1234, TimeOf(live, -2)));
  live.readFn(&live, -1, &r, kTraceReadAll);
  EXPECT_EQ(DiagOf(live, -1), BusLine(r.control[2], none, 0x2000, TimeOf(live, -1)));

  // The files of the step recorder keep record format 6: the raw bytes of
  // the format-dependent words, which these records leave empty.
  const std::string path = dir_ / "steps.ad";
  ASSERT_EQ(Run("ART.SAVE " + path), "");
  ASSERT_EQ(Run("Trace.LOAD " + path), "");
  // The file is loaded into an object of its own, so the live records can still be read. The
  // loaded text must carry the same time as live record -2.
  TraceObject& loaded = ART_LoadObject();
  ASSERT_EQ(loaded.recordFormat, 6);
  EXPECT_EQ(DiagOf(loaded, -2), "RAW:0000000000 0000000000 0000000000 0000000000 WEZ:" +
                                    Hex(static_cast<std::uint64_t>(TimeOf(live, -2)), 16));
  ASSERT_EQ(Run("ART.OFF"), "");
}

TEST_F(RawTraceTest, FdxRecords) {
  constexpr std::uint32_t kBase = 0x10000;
  // The block covers exactly the range given to FDX.TRACECHANNEL below: 0x10000 up to and
  // including 0x103FF is 0x400 bytes.
  std::vector<std::uint8_t> zero(0x400, 0);
  SIMUL_WriteBlock(zero.data(), 0, kBase, 0x400, 1);
  ASSERT_EQ(Run("FDX.RESET"), "");
  ASSERT_EQ(Run("FDX.TRACECHANNEL D:0x10000++0x3FF"), "");
  ASSERT_NE(FDX_TraceChannel(), nullptr);
  ASSERT_EQ(Run("FDX.MODE FIFO"), "");
  ASSERT_EQ(Run("FDX.SIZE 16."), "");
  ASSERT_EQ(Run("FDX.ARM"), "");
  // One uncompressed packet: format, time high and low, address, data.
  std::vector<std::uint8_t> p(15);
  p[0] = 0x34;
  StoreU16LE(p.data() + 1, 0);
  StoreU32LE(p.data() + 3, 0x55);
  StoreU32LE(p.data() + 7, 0x8000ABCD);
  StoreU32LE(p.data() + 11, 0x11223344);
  // The packet goes into the fifo directly, as the target would deliver it. It becomes a record
  // only in FDX_DecodeTrace, so that call has to come before the trace is switched off and read.
  ASSERT_TRUE(FDX_FifoPut(FDX_TraceChannel()->fifo, p.data(), static_cast<std::uint32_t>(p.size())));
  FDX_DecodeTrace();
  ASSERT_EQ(Run("FDX.OFF"), "");
  ASSERT_EQ(FDX_TraceState(), 1);
  TraceObject& source = FDX_Source();
  const std::int32_t n = source.Last();
  const std::uint8_t data[2] = {0x44, 0x33};  // the data word in the little-endian target's lanes
  // The format byte 0x34 of the packet reappears as the CYCLE byte of the record.
  EXPECT_EQ(DiagOf(source, n), BusLine(0x34, data, 0x8000ABCD, TimeOf(source, n)));
  FDX_CloseAll();
}

}  // namespace
