// The pieces of the trace writers: the analyzer record packer against the
// file reader's unpacker, the text of the test benches and the channel
// dump, signal names, the flow section of a saved file, and user breaks.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_core/trace_reader.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"
#include "window/wininput.h"

namespace {

using tracereader::Bytes;

// Backing store of the fixture's trace object, indexed by record number from 0. It is global
// because the read callback is a plain function pointer and can carry no test instance with it.
std::vector<TraceRecord> g_records;

// Returns 0 when a record was delivered and 1 for a number outside 0 to size - 1, in which case
// out is left untouched. The mask is ignored: the whole record is copied whatever fields the
// caller asks for.
int ReadArray(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= static_cast<std::int32_t>(g_records.size())) return 1;
  *out = g_records[static_cast<std::size_t>(n)];
  return 0;
}
int StateArray(TraceObject*, const void*) { return 0; }

// The value callbacks of the channels under test. Byte0 and Bit0 follow the two bytes passed to
// Add, so each test steers its channels through the records; Zero gives a channel that cannot
// change.
std::int64_t Byte0(const TraceRecord& r, const ListItem&, TraceObject*) { return r.data[0]; }
std::int64_t Bit0(const TraceRecord& r, const ListItem&, TraceObject*) { return r.data[1] & 1; }
std::int64_t Zero(const TraceRecord&, const ListItem&, TraceObject*) { return 0; }

// Builds a list item the way the exporters expect it, with the name padded by blanks to 15
// characters. The expected texts below show the meaning of bytes: 0 is a one-bit channel, 1 an
// eight-bit one, and -1 an item that is left out.
ListItem Item(const char* name, int bytes, ItemValueFn value) {
  ListItem it;
  std::snprintf(it.name, sizeof it.name, "%-15s", name);
  it.byteCount = bytes;
  it.value = value;
  return it;
}

// Binary mode keeps line ends and zero bytes as they are on disk, which the comparisons of whole
// files need. A file that cannot be opened reads as an empty string, so a missing output shows up
// as a text mismatch.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a trace object whose records come from g_records instead of a recording or a
// file. The callbacks are assigned after ANA_InitObject, so they stand whatever it sets.
class TraceExportTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ANA_InitObject(&object_);
    object_.readFn = &ReadArray;
    object_.stateFn = &StateArray;
    object_.hasTimestamps = 1;
    // The store outlives the fixture, so without this a test would start with the records of the
    // one before it.
    g_records.clear();
  }
  // Appends one record and moves the object's last record number along: after the third call it is
  // 2. The record is cleared first so that fields the test does not set are the same in each one.
  void Add(std::int64_t time, std::uint8_t byte0, std::uint8_t byte1) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.timestamp = time;
    r.data[0] = byte0;
    r.data[1] = byte1;
    g_records.push_back(r);
    *object_.lastCell = static_cast<std::int32_t>(g_records.size()) - 1;
  }
  TraceSource object_;
};

// Stored records of every layout unpack and pack back to the same bytes.
TEST_F(TraceExportTest, AnalyzerPackerIsTheInverseOfTheUnpacker) {
  struct Case {
    unsigned format;
    std::uint8_t extra;
    std::uint8_t recordFlags;
    std::int32_t size;
    std::int32_t readBack = 0;  // the bytes read back (0: all); variant 4 does not read its prestore word
  };
  // The entry with 30 and 22 packs to 30 bytes but compares only the first 22. The others compare
  // the full record.
  const Case cases[] = {{0, 0, 0x80, 20}, {0, 0, 0x80, 12}, {1, 0, 0x80, 26}, {1, 1, 0x8f, 42}, {2, 0, 0x8f, 34},
                        {3, 1, 0x80, 34}, {4, 0, 0x80, 22}, {4, 1, 0x80, 30, 22}, {5, 0, 0x80, 34}, {7, 0, 0x80, 20},
                        {8, 0, 0x80, 25}, {12, 1, 0x80, 33}};
  // The fixed seed makes a failure repeatable. One generator runs through all cases, so adding or
  // moving a case changes the bytes that the later ones see.
  std::mt19937 random(7);
  for (const Case& k : cases) {
    // Packs format and size into one number for the failure message: format 12 with 33 bytes shows
    // as 12033.
    SCOPED_TRACE(k.format * 1000 + static_cast<unsigned>(k.size));
    TraceObject o;
    ANA_InitObject(&o);
    o.recordFormat = static_cast<std::uint8_t>(k.format);
    o.hasExtraWord = k.extra;
    o.hasTimestamps = 1;
    o.recordFlags = k.recordFlags;
    o.recordSize = k.size;
    for (int round = 0; round < 20; ++round) {
      // The buffer has exactly the record size, and random content makes a field that is dropped,
      // shifted or masked in either direction show up as a difference.
      Bytes stored(static_cast<std::size_t>(k.size));
      for (auto& b : stored) b = static_cast<std::uint8_t>(random());
      TraceRecord r;
      TRACE_ClearRecord(r);
      ANA_UnpackStoredRecord(&o, k.format, stored.data(), &r);
      std::uint8_t packed[kTraceStoredRecordMax];
      // The length is asserted before the bytes are compared, because packed is not initialized
      // and only the part the packer reports as written may be looked at.
      ASSERT_EQ(ANA_PackAnalyzerRecord(&o, r, packed), static_cast<std::size_t>(k.size));
      const std::int32_t same = k.readBack ? k.readBack : k.size;
      ASSERT_EQ(Bytes(packed, packed + same), Bytes(stored.begin(), stored.begin() + same));
    }
  }
}

// A signal name drops leading and trailing blanks, turns dots into underscores and letters into
// upper case. The returned length excludes the terminating zero, so "  a.b.c" gives "A_B_C" and 5.
TEST_F(TraceExportTest, SignalNames) {
  const struct {
    const char* name;
    const char* signal;
  } cases[] = {{"fifo.empty", "FIFO_EMPTY"}, {"  a.b.c", "A_B_C"}, {"Irq3", "IRQ3"}, {"x", "X"}};
  for (const auto& k : cases) {
    char out[32];
    const ListItem it = Item(k.name, 0, &Zero);
    EXPECT_EQ(ANA_ExportSignalName(it, out), std::strlen(k.signal));
    EXPECT_STREQ(out, k.signal);
  }
  // A name that fills the whole field.
  ListItem full;
  // Exactly 16 characters are copied and no terminating zero, so the conversion has to stop at the
  // end of the field by itself.
  std::memcpy(full.name, "abcdefghijklmnop", 16);
  char out[32];
  EXPECT_EQ(ANA_ExportSignalName(full, out), 16u);
  EXPECT_STREQ(out, "ABCDEFGHIJKLMNOP");
}

// One delay line per record that changes a channel, none before the first;
// a channel that never changes is written once; items without a channel
// value are left out.
TEST_F(TraceExportTest, BenchText) {
  // The expected texts fix the time scale: 1280 time units are 100 ns. Record 1 changes nothing,
  // so its 100 ns go into the next delay and record 2 appears after 200 ns; record 3 follows 100
  // ns later.
  Add(0, 0x12, 0);
  Add(1280, 0x12, 0);  // no change: no delay line
  Add(2560, 0x34, 1);  // two changes: one delay line
  Add(3840, 0x34, 0);
  const std::vector<ListItem> items = {Item("fifo.empty", 0, &Bit0), Item("skip", -1, &Byte0),
                                       Item("data", 1, &Byte0), Item("idle", 0, &Zero)};
  const std::string path = dir_ / "tb.v";
  ASSERT_EQ(ANA_ExportBench(&object_, path.c_str(), 0, 3, items.data(), 4, ExportBench::Verilog), 1);
  // The whole file is compared, white space included. The first assignments give each channel its
  // start value; later steps name only what changed, so the last one sets FIFO_EMPTY and leaves
  // DATA alone.
  EXPECT_EQ(ReadText(path),
            "`timescale 1 ns / 1 ns\n\nmodule testbench (\n\tFIFO_EMPTY,\n\tDATA,\n\tIDLE\n\t);\n\n"
            "output\tFIFO_EMPTY;\noutput\t[7:0] DATA;\noutput\tIDLE;\n\n"
            "reg\tFIFO_EMPTY;\nreg\t[7:0] DATA;\nreg\tIDLE;\n\n"
            "initial\n\tbegin : process_1\n\n"
            "\tFIFO_EMPTY <= 1'b 0;\n\tDATA <= 8'b 00010010;\n\tIDLE <= 1'b 0;\n"
            "\t#( 200 );\n\n\tFIFO_EMPTY <= 1'b 1;\n\tDATA <= 8'b 00110100;\n"
            "\t#( 100 );\n\n\tFIFO_EMPTY <= 1'b 0;\n"
            "\n\tend\nendmodule\n");
  const std::string vhdl = dir_ / "tb.vhd";
  ASSERT_EQ(ANA_ExportBench(&object_, vhdl.c_str(), 0, 3, items.data(), 4, ExportBench::Vhdl), 1);
  EXPECT_EQ(ReadText(vhdl),
            "library ieee, std;\nuse std.textio.all;\nuse ieee.std_logic_1164.all;\n\n"
            "entity testbench is\n\tport(\n\t\tFIFO_EMPTY : out std_logic;\n"
            "\t\tDATA : out std_logic_vector(7 downto 0);\n\t\tIDLE : out std_logic\n\t    );\n"
            "end testbench;\n\narchitecture test of testbench is\nbegin\n\n\tprocess\n\tbegin\n"
            "\t\tFIFO_EMPTY <= '0';\n\t\tDATA <= \"00010010\";\n\t\tIDLE <= '0';\n"
            "\t\twait for 200 ns;\n\n\t\tFIFO_EMPTY <= '1';\n\t\tDATA <= \"00110100\";\n"
            "\t\twait for 100 ns;\n\n\t\tFIFO_EMPTY <= '0';\n"
            "\t    wait;\n\tend process;\n\nend test;\n");
}

// The channel dump: offset, width and name of each channel, an empty line,
// then the time and the channel bytes of every record.
TEST_F(TraceExportTest, ChannelDump) {
  Add(100, 0xAB, 1);
  Add(300, 0xCD, 0);
  const std::vector<ListItem> items = {Item("fifo.empty", 0, &Bit0), Item("skip", -1, &Byte0),
                                       Item("data", 1, &Byte0)};
  const std::string path = dir_ / "dump.ad";
  // The dump writes times relative to this value and in unscaled units: 100 becomes 50 and 300
  // becomes 250. It is global, so it goes back to 0 after the call.
  TRACE_ZeroTime = 50;
  ASSERT_EQ(ANA_ExportChannelDump(&object_, path.c_str(), 0, 1, items.data(), 3), 1);
  TRACE_ZeroTime = 0;
  const std::string text = ReadText(path);
  // Offsets count from the start of a row. The 8-byte time comes first, so the bit channel sits at
  // 8 with width 0 and the byte channel at 9 with width 1; the skipped item takes up no space.
  const std::string head = "8 0 FIFO_EMPTY\n9 1 DATA\n\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // A row is 8 + 1 + 1 = 10 bytes. Asserting the total first keeps the reads through row within
  // the text.
  ASSERT_EQ(text.size(), head.size() + 2 * 10);
  const auto* row = reinterpret_cast<const std::uint8_t*>(text.data() + head.size());
  EXPECT_EQ(LoadU64LE(row), 50u);
  EXPECT_EQ(row[8], 1);
  EXPECT_EQ(row[9], 0xAB);
  EXPECT_EQ(LoadU64LE(row + 10), 250u);
  EXPECT_EQ(row[18], 0);
  EXPECT_EQ(row[19], 0xCD);
}

// A file with a flow section keeps its flow records through SAVE.
TEST_F(TraceExportTest, FlowSectionSurvivesSave) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  // With 600 records and 599 as the last number the first one is 0, so record numbers equal the
  // indexes into spec.flowRecords.
  spec.header.last = 599;
  spec.records.resize(600 * 12);
  for (std::size_t i = 0; i < 600; ++i) {
    StoreU64LE(&spec.records[i * 12], 1000 + 128 * i);
    StoreU32LE(&spec.records[i * 12 + 8], static_cast<std::uint32_t>(0x1000 + 4 * i));
    // Lengths run from 2 to 6 bytes, and the first two bytes hold the length itself, low byte
    // first. Record 3 is 05 00 03 03 03. The uneven lengths make a wrong start offset visible at
    // once.
    tracewriter::Bytes flow(2 + i % 5, static_cast<std::uint8_t>(i));
    StoreU16LE(flow.data(), static_cast<std::uint16_t>(flow.size()));
    spec.flowRecords.push_back(flow);
  }
  const std::string in = dir_ / "flow.ad", out = dir_ / "flow2.ad";
  const tracewriter::Bytes content = tracewriter::Build(spec);
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), static_cast<long>(content.size()));
  TraceSource source;
  ANA_InitObject(&source);
  TraceObject a, b;
  ANA_InitFromDescriptor(&a, &source, 0);
  ANA_InitFromDescriptor(&b, &source, 0);
  ASSERT_EQ(ANA_LoadTraceFileInto(&a, in.c_str(), kTraceAnalyzerMagic), 1);
  // The input has raw blocks while the save asks for packed ones, so the flow records must come
  // through even though the record blocks are to be stored differently.
  ASSERT_EQ(ANA_SaveTraceFile(&a, out.c_str(), a.First(), a.Last(), true, TraceWholePacking::None), 1);
  ASSERT_EQ(ANA_LoadTraceFileInto(&b, out.c_str(), kTraceAnalyzerMagic), 1);
  EXPECT_TRUE(b.hasFlow);
  TraceFileCache& cache = *b.fileCache;
  for (std::int32_t n = 0; n < 600; ++n) {
    std::size_t length = 0;
    const std::uint8_t* p = ANA_FileFlowRecord(cache, n, 0, &length);
    ASSERT_NE(p, nullptr) << n;
    ASSERT_EQ(tracewriter::Bytes(p, p + length), spec.flowRecords[static_cast<std::size_t>(n)]) << n;
  }
  const Bytes saved = tracereader::ReadFile(out);
  // The flow section closes the file with a repeat of the 32-byte magic, as Build writes it too.
  EXPECT_EQ(std::string(saved.end() - 32, saved.end()), std::string(kTraceAnalyzerMagic, 32));
  ANA_FreeObjectBuffers(&a);
  ANA_FreeObjectBuffers(&b);
}

// A user break stops the writers with "interrupted"; what was written stays.
TEST_F(TraceExportTest, BreakKeepsWhatWasWritten) {
  for (int i = 0; i < 3000; ++i) Add(128 * i, static_cast<std::uint8_t>(i), 0);
  const std::string save = dir_ / "s.ad", data = dir_ / "e.ad";
  // The flag is raised before either writer starts, so what the files hold at the end is what each
  // writes before it looks at the flag.
  WIN_SetBreakFlag(true);
  EXPECT_EQ(ANA_SaveTraceFile(&object_, save.c_str(), 0, 2999, false, TraceWholePacking::Gzip), 0);
  EXPECT_EQ(ANA_ExportData(&object_, data.c_str(), 0, 2999, false, false), 0);
  WIN_SetBreakFlag(false);
  char text[300];
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_STREQ(text, "interrupted");
  // The first block of the save as a complete gzip stream; the export's head.
  const Bytes content = tracereader::Content(tracereader::ReadFile(save));
  EXPECT_EQ(content.size(), kTraceDataOffset + 512 * 20);
  // 32 bytes of magic, 24 of header and 8 more before the first record; no record follows.
  EXPECT_EQ(tracereader::ReadFile(data).size(), 64u);
}

}  // namespace

namespace {

// Fills only the first two bytes of the header extension, 0x1234 with the low byte first. The test
// looks for the 0x34 to tell that the registered callback ran.
void Extension(const TraceObject*, std::uint8_t* out) {
  out[0] = 0x34;
  out[1] = 0x12;
}
// The length 13 leaves out the terminating zero of the literal. The test finds the block again as
// the last 13 bytes of the file.
void StoreBlock(TraceFileWriter& w, TraceObject*) { w.Write("((((STORE))))", 13); }

// The magic, the header bytes of each kind and what follows the header, for
// SAVE and for the export-data file.
TEST_F(TraceExportTest, HeadsByKind) {
  for (int i = 0; i < 3; ++i) Add(1000 + 128 * i, static_cast<std::uint8_t>(i), 0);
  ANA_RegisterSaveServices(TraceSaveServices{});
  // Settings are registered per kind and outlast the test, so the present ones are kept here and
  // put back at the end.
  const TraceFileSettings before[] = {ANA_FileSettingsOf(TraceKind::Integrator), ANA_FileSettingsOf(TraceKind::Jaxtel)};
  for (TraceKind kind : {TraceKind::Integrator, TraceKind::Jaxtel})
    ANA_RegisterFileSettings(kind, {&Extension, &StoreBlock});
  object_.backEndBytes[0] = 0x5A;
  object_.options = 0x21;
  object_.recordSize = 20;
  // The object keeps a pointer to this local, so it has to stay in scope for all the saves and
  // exports below.
  std::int64_t zero = 0x1122334455;
  object_.zeroTime = &zero;
  // What a file of each kind must look like. A header offset of 48 instead of 32 means that a
  // 16-byte zero-time block stands between magic and header.
  struct Case {
    TraceKind kind;
    const char* magic;
    const char* exportMagic;
    std::size_t header;  // offset of the header
    std::uint8_t format;
    std::uint8_t backEnd;
    bool extension;      // 8 bytes after the header
    bool store;
  };
  const Case cases[] = {
      {TraceKind::Analyzer, "korvane analyzer data         ", "korvane analyzer export data  ", 32, 0, 0, false, false},
      // LA files carry the LA magic that LA.LOAD asks for.
      {TraceKind::La, "korvane LA data               ", "korvane analyzer export data  ", 32, 0, 0, true, false},
      {TraceKind::Onchip, "korvane onchip data           ", "korvane onchip export data    ", 32, 9, 0, true, false},
      {TraceKind::Integrator, "korvane halver moorstead data ", "korvane integrator export data", 48, 8, 0x5A, true, true},
      {TraceKind::Jaxtel, "korvane jaxtel data           ", "korvane jaxtel export data    ", 48, 10, 0, true, true},
      {TraceKind::Wexlantor, "korvane wexlantor data        ", "korvane wexlantor export data ", 32, 11, 0, true, false},
  };
  const std::string path = dir_ / "k.ad";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.magic);
    object_.kind = k.kind;
    ASSERT_EQ(ANA_SaveTraceFile(&object_, path.c_str(), 0, 2, false, TraceWholePacking::None), 1);
    Bytes c = tracereader::ReadFile(path);
    // The magic is 30 characters of text padded with blanks, then 0x1A and a zero, 32 bytes in
    // all.
    EXPECT_EQ(std::string(c.begin(), c.begin() + 30), k.magic);
    EXPECT_EQ(c[30], 0x1A);
    EXPECT_EQ(c[31], 0);
    if (k.header == 48) {
      EXPECT_EQ(LoadU64LE(c.data() + 32), 0x1122334455u);
    }
    TraceFileHeader h = TraceFileHeader::Decode(c.data() + k.header);
    EXPECT_EQ(h.recordFormat, k.format);
    EXPECT_EQ(h.backEnd, k.backEnd);
    EXPECT_EQ(h.Options(), 0x21u);
    EXPECT_EQ(h.count, 3u);
    EXPECT_EQ(h.timestamps, k.kind == TraceKind::Integrator ? 0 : 1);
    // Gives 56 for the analyzer kind, 64 for kinds with the extension alone, and 80 where the
    // zero-time block is present as well.
    const std::size_t data = k.header + 24 + (k.extension ? 8 : 0);
    if (k.extension) {
      // Kinds without the registered callback still write the extension, but filled with zero
      // here.
      EXPECT_EQ(c[k.header + 24], k.store ? 0x34 : 0);
    }
    // The size comes from the file's own header, so the check below also proves that the header's
    // size and count account for the length of the file.
    const std::size_t size = h.RecordSize();
    EXPECT_EQ(c.size(), data + 3 * size + (k.store ? 13 : 0));
    if (k.store) {
      EXPECT_EQ(std::string(c.end() - 13, c.end()), "((((STORE))))");
    }

    // The export goes to the same path as the save, so the exact size check also shows that
    // nothing of the longer or shorter earlier file remains.
    ASSERT_EQ(ANA_ExportData(&object_, path.c_str(), 0, 2, false, false), 1);
    c = tracereader::ReadFile(path);
    EXPECT_EQ(std::string(c.begin(), c.begin() + 30), k.exportMagic);
    // Only the integrator's export carries the zero time.
    const std::size_t header = k.kind == TraceKind::Integrator ? 48 : 32;
    h = TraceFileHeader::Decode(c.data() + header);
    EXPECT_EQ(h.recordFormat, k.format);
    EXPECT_EQ(h.backEnd, k.backEnd);
    EXPECT_EQ(h.RecordSize(), 32u);
    // Exported records are 32 bytes whatever object_.recordSize says. Three of them make 160 bytes
    // for most kinds and 176 for the integrator.
    EXPECT_EQ(c.size(), header + 32 + 3 * 32);
    EXPECT_EQ(LoadU64LE(c.data() + header + 24), 0u);
  }
  ANA_RegisterSaveServices(TraceSaveServices{});
  ANA_RegisterFileSettings(TraceKind::Integrator, before[0]);
  ANA_RegisterFileSettings(TraceKind::Jaxtel, before[1]);
}

// Files of the kinds that write the 8-byte header extension (integrator and
// Jaxtel files the zero-time block as well) read back through the common
// file reader: every record from its own data offset, in raw and packed
// blocks and in both whole-file packings.
TEST_F(TraceExportTest, FilesWithHeaderExtensionReadBackThroughTheCommonReader) {
  constexpr int kCount = 600;  // two blocks
  // The records are written in the common layout: a packer a method
  // registered for one of the kinds stands aside while the test runs.
  struct PackersAside {
    // Holds the packers found at construction. The destructor puts them back even when a failed
    // ASSERT leaves the test early, so later tests see the same registrations.
    std::vector<std::pair<TraceKind, TraceRecordPacker>> kept;
    PackersAside() {
      for (TraceKind kind : {TraceKind::Analyzer, TraceKind::Wexlantor, TraceKind::Jaxtel, TraceKind::Integrator}) {
        kept.emplace_back(kind, ANA_RecordPackerOf(kind));
        ANA_RegisterRecordPacker(kind, nullptr);
      }
    }
    ~PackersAside() {
      for (const auto& [kind, packer] : kept) ANA_RegisterRecordPacker(kind, packer);
    }
  } aside;
  // Fills the format fields directly, which Add does not do. Values depend on the record number,
  // so a record fetched from the wrong place differs. The product for formatWord68 wraps as
  // unsigned arithmetic: record 256 holds 0x01010100.
  for (int i = 0; i < kCount; ++i) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.timestamp = 1000 + 37 * i;
    r.formatWord64 = 0xA5000000u + static_cast<std::uint32_t>(i);
    r.formatWord68 = static_cast<std::uint32_t>(i) * 0x01010101u;
    r.formatWord72 = ~static_cast<std::uint32_t>(i);
    r.formatHalf76 = static_cast<std::uint16_t>(0x8000 + i);
    r.formatByte78 = static_cast<std::uint8_t>(i * 3);
    r.control[0] = static_cast<std::uint8_t>(i);
    r.control[1] = static_cast<std::uint8_t>(0xFF - i);
    g_records.push_back(r);
  }
  *object_.lastCell = kCount - 1;
  std::int64_t zero = 0x55;
  object_.zeroTime = &zero;
  object_.recordFormat = 6;  // the general layout, for the analyzer kind
  struct Case {
    TraceKind kind;
    std::uint32_t recordSize;
    bool blockPacking;
    TraceWholePacking whole;
    std::uint32_t dataOffset;
  };
  const Case cases[] = {
      {TraceKind::Analyzer, 25, false, TraceWholePacking::None, 56},
      {TraceKind::Analyzer, 20, true, TraceWholePacking::Gzip, 56},
      {TraceKind::Wexlantor, 25, false, TraceWholePacking::None, 64},
      {TraceKind::Wexlantor, 20, true, TraceWholePacking::None, 64},
      {TraceKind::Wexlantor, 20, true, TraceWholePacking::Lzw, 64},
      {TraceKind::Jaxtel, 25, false, TraceWholePacking::Gzip, 80},
      {TraceKind::Jaxtel, 20, true, TraceWholePacking::None, 80},
      {TraceKind::Integrator, 25, false, TraceWholePacking::None, 80},
      {TraceKind::Integrator, 20, true, TraceWholePacking::Lzw, 80},
  };
  const std::string path = dir_ / "x.ad";
  for (const Case& k : cases) {
    SCOPED_TRACE(ANA_SaveMagicOf(k.kind));
    SCOPED_TRACE(k.recordSize);
    object_.kind = k.kind;
    object_.recordSize = static_cast<std::int32_t>(k.recordSize);
    ASSERT_EQ(ANA_SaveTraceFile(&object_, path.c_str(), 0, kCount - 1, k.blockPacking, k.whole), 1);

    // Source and file object are new for each case, so no record or offset loaded for an earlier
    // case can satisfy the checks.
    TraceSource source;
    ANA_InitObject(&source);
    TraceObject file;
    ANA_InitFromDescriptor(&file, &source, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), ANA_SaveMagicOf(k.kind)), 1);
    EXPECT_EQ(file.dataOffset, k.dataOffset);
    EXPECT_EQ(file.First(), 0);
    EXPECT_EQ(file.Last(), kCount - 1);
    const bool times = k.kind != TraceKind::Integrator;  // the integrator writes no timestamps
    // The first and last records, one inside block 0, and the numbers on both sides of the block
    // boundary: 511 ends block 0 and 512 starts block 1.
    for (std::int32_t n : {0, 1, 255, 511, 512, 513, kCount - 1}) {
      SCOPED_TRACE(n);
      const TraceRecord& want = g_records[static_cast<std::size_t>(n)];
      TraceRecord r;
      ASSERT_EQ(file.readFn(&file, n, &r, 0xff), 0);
      if (times) {
        EXPECT_EQ(std::int64_t{r.timestamp}, std::int64_t{want.timestamp});
      } else {
        EXPECT_TRUE(TRACE_TimeIsUnset(r.timestamp));
      }
      EXPECT_EQ(r.formatWord64, want.formatWord64);
      EXPECT_EQ(r.formatWord68, want.formatWord68);
      EXPECT_EQ(r.formatWord72, want.formatWord72);
      // Only the 25-byte size has room for these fields: 8 bytes of time and three 4-byte words
      // make 20, and the half word, the byte and two control bytes are the other 5.
      if (k.recordSize == 25) {
        EXPECT_EQ(r.formatHalf76, want.formatHalf76);
        EXPECT_EQ(r.formatByte78, want.formatByte78);
        EXPECT_EQ(r.control[0], want.control[0]);
        EXPECT_EQ(r.control[1], want.control[1]);
      }
    }
    ANA_FreeObjectBuffers(&file);
  }
}

}  // namespace
