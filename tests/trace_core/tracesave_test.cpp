// SAVE, EXPORT and JOINFILE through "Trace.<command>" of a method whose
// group holds the file command rows: the program counters of a NIOS II
// program run in QEMU (fixtures/flow.pcs) saved, loaded and saved again in
// every packing; export-data files; joins of two saved files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_reader.h"
#include "tests/trace_core/trace_writer.h"
#include "core/filecmd.h"
#include "trace/bookmark.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracejoin.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/tracecore.h"

namespace {

using tracereader::Bytes;

std::vector<std::uint32_t> ProgramCounters() {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow.pcs");
  std::vector<std::uint32_t> pcs;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

// The objects the test method's slots point at.
TraceObject* g_bus = nullptr;
TraceObject* g_cts = nullptr;
bool g_viaTrace = false;

CommandEntry g_group[] = {
    {kCmdNested, nullptr, nullptr, "  files  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void Select() {
  TRACE_BusSlot = &g_bus;
  TRACE_CurrentSlot = &g_bus;
  TRACE_CtsSlot = &g_cts;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
}

class TraceSaveTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    g_group[0].value = CBF_TableValue(ANA_FileCommandRows);
    TraceMethodHooks h;
    h.name = "Analyzer";
    h.index = kTraceMethodAnalyzer;
    h.select = &Select;
    h.groupTable = g_group;
    h.viaTrace = &g_viaTrace;
    TRACE_RegisterMethod(h);
    source_.name = "Analyzer";
    ANA_InitFromDescriptor(&first_, &source_, 0);
    ANA_InitFromDescriptor(&second_, &source_, 1);
    g_bus = &second_;
    g_cts = &first_;
    TRACE_SelectMethod(kTraceMethodAnalyzer);
  }
  void TearDown() override {
    ANA_FreeObjectBuffers(&first_);
    ANA_FreeObjectBuffers(&second_);
    TRACE_RegisterMethod(TraceMethodHooks{.name = "Analyzer", .index = kTraceMethodAnalyzer});
    SimDebuggerTest::TearDown();
  }
  static void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Format 0 records of 20 bytes: time, address, data, control bytes.
  static tracewriter::Spec Records(std::size_t n, std::uint32_t seed, std::uint64_t start = 1000) {
    tracewriter::Spec spec;
    spec.recordSize = 20;
    spec.header.timestamps = 1;
    spec.header.last = static_cast<std::int32_t>(n) - 1;
    spec.records.resize(n * 20);
    std::uint64_t t = start;
    for (std::size_t i = 0; i < n; ++i) {
      t += 128 * (1 + i % 3);
      StoreU64LE(&spec.records[i * 20], t);
      StoreU32LE(&spec.records[i * 20 + 8], seed + static_cast<std::uint32_t>(4 * (i % 50)));
      StoreU32LE(&spec.records[i * 20 + 12], static_cast<std::uint32_t>(i * seed));
      spec.records[i * 20 + 18] = static_cast<std::uint8_t>(i & 1);
    }
    return spec;
  }
  void Load(TraceObject& o, const std::string& path) {
    ASSERT_EQ(ANA_LoadTraceFileInto(&o, path.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(o.stateFn(&o, nullptr), 1);
  }
  static tracereader::Parsed ParseFile(const std::string& path, std::uint64_t* lzwLength = nullptr) {
    const Bytes content = tracereader::Content(tracereader::ReadFile(path), lzwLength);
    return tracereader::Parse(content);
  }

  TraceSource source_;
  TraceObject first_;   // the loaded-file object (FILE)
  TraceObject second_;  // the current object
};

// The QEMU program trace: loaded, saved, loaded again and saved once more in
// every packing; the reader finds the same records in all three files.
TEST_F(TraceSaveTest, QemuTraceSurvivesSaveAndLoadInEveryPacking) {
  const std::vector<std::uint32_t> pcs = ProgramCounters();
  ASSERT_GT(pcs.size(), 10000u);
  tracewriter::Spec spec;
  spec.recordSize = 20;
  spec.header.timestamps = 1;
  spec.header.last = static_cast<std::int32_t>(pcs.size()) - 1;
  spec.header.ref = 17;
  spec.records.resize(pcs.size() * 20);
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    t += (i > 0 && pcs[i] != pcs[i - 1] + 4) ? 3 * 128 : 128;
    StoreU64LE(&spec.records[i * 20], t);
    StoreU32LE(&spec.records[i * 20 + 8], pcs[i]);
    StoreU32LE(&spec.records[i * 20 + 12], static_cast<std::uint32_t>(i));
    spec.records[i * 20 + 18] = 2;  // program fetch
  }
  const std::string original = dir_ / "qemu.ad";
  WriteBytes(original, tracewriter::Build(spec));
  const tracereader::Parsed base = ParseFile(original);
  ASSERT_TRUE(base.ok);

  struct Case {
    const char* option;
    unsigned packing;  // of the record blocks
    bool lzw, gzip;
  };
  const Case cases[] = {
      {"", 1, false, false},
      {" /NoCompress", 0, false, false},
      {" /PACK", 1, true, false},
      {" /ZIP", 1, false, true},
      {" /PACK /NC", 0, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.option);
    Load(second_, original);
    const std::string a = dir_ / "a.ad", b = dir_ / "b.ad";
    ASSERT_EQ(Run("Trace.SAVE " + a + k.option), "");
    Load(second_, a);
    ASSERT_EQ(Run("Trace.SAVE " + b + k.option), "");
    for (const std::string& path : {a, b}) {
      std::uint64_t lzwLength = 0;
      const Bytes raw = tracereader::ReadFile(path);
      const Bytes content = tracereader::Content(raw, &lzwLength);
      const tracereader::Parsed p = tracereader::Parse(content);
      ASSERT_TRUE(p.ok) << path;
      EXPECT_EQ(p.records, base.records);
      EXPECT_EQ(p.header.Packing(), k.packing);
      EXPECT_EQ(p.header.count, base.header.count);
      EXPECT_EQ(p.header.last, base.header.last);
      EXPECT_EQ(p.header.ref, 17);
      EXPECT_EQ(p.header.RecordSize(), 20u);
      EXPECT_EQ(std::string(content.begin(), content.begin() + 32), std::string(kTraceAnalyzerMagic, 32));
      if (k.lzw) {
        ASSERT_EQ(raw[0], 'K');
        EXPECT_EQ(lzwLength, content.size());
      }
      if (k.gzip) {
        ASSERT_EQ(raw[0], 0x1F);
        EXPECT_EQ(std::system(("gzip -t < " + path).c_str()), 0);
      }
    }
    Load(second_, b);
    EXPECT_EQ(second_.Last() - second_.First() + 1, static_cast<std::int32_t>(pcs.size()));
  }
}

TEST_F(TraceSaveTest, RangesAndEmptyRanges) {
  const std::string original = dir_ / "r.ad";
  WriteBytes(original, tracewriter::Build(Records(1500, 0x1000)));
  const tracereader::Parsed base = ParseFile(original);
  Load(second_, original);
  const std::string out = dir_ / "out.ad";
  struct Case {
    const char* range;
    std::int32_t first, last;
  };
  const Case cases[] = {
      {" (100.)--(899.)", 100, 899},
      {" 100. 899.", 100, 899},
      {" (1400.)--(2000.)", 1400, 1499},
      {"", 0, 1499},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.range);
    ASSERT_EQ(Run("Trace.SAVE " + out + k.range), "");
    const tracereader::Parsed p = ParseFile(out);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.header.last, k.last);
    ASSERT_EQ(p.records.size(), static_cast<std::size_t>(k.last - k.first + 1));
    EXPECT_EQ(p.records.front(), base.records[static_cast<std::size_t>(k.first)]);
    EXPECT_EQ(p.records.back(), base.records[static_cast<std::size_t>(k.last)]);
  }
  // An empty range: the head and a block index of the single entry 0.
  ASSERT_EQ(ANA_SaveTraceFile(&second_, out.c_str(), 10, 9, true, TraceWholePacking::None), 1);
  const Bytes content = tracereader::ReadFile(out);
  ASSERT_EQ(content.size(), kTraceDataOffset + 4);
  const TraceFileHeader h = TraceFileHeader::Decode(content.data() + 32);
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.Packing(), 1u);
  EXPECT_EQ(LoadU32LE(content.data() + kTraceDataOffset), 0u);
  Load(first_, out);
  EXPECT_LT(first_.Last(), first_.First());
}

// A range argument may name bookmarks: a record bookmark of the object gives
// its record, a time bookmark the record at its time; a name without such a
// bookmark is refused at the argument.  The save dialog offers the time
// bookmarks in pairs.
TEST_F(TraceSaveTest, BookmarkNamesInRanges) {
  const std::string original = dir_ / "b.ad";
  WriteBytes(original, tracewriter::Build(Records(1500, 0x2000)));
  const tracereader::Parsed base = ParseFile(original);
  Load(second_, original);
  Load(first_, original);
  TraceRecord r;
  ASSERT_EQ(second_.readFn(&second_, 1200, &r, 0xff), 0);
  const std::int64_t t1200 = r.timestamp;
  ASSERT_EQ(second_.readFn(&second_, 1300, &r, 0xff), 0);
  const std::int64_t t1300 = r.timestamp;
  const TracePosition p100 = TracePosition{100} << 16, p899 = TracePosition{899} << 16, p5 = TracePosition{5} << 16;
  BOOKMARK_Set(0, "start", nullptr, nullptr, nullptr, 0, &second_, &p100, nullptr);
  BOOKMARK_Set(0, "end", nullptr, nullptr, nullptr, 0, &second_, &p899, nullptr);
  BOOKMARK_Set(0, "late", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t1300);
  BOOKMARK_Set(0, "timed", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t1200);
  BOOKMARK_Set(0, "elsewhere", nullptr, nullptr, nullptr, 0, &first_, &p5, nullptr);  // a record of another object
  ASSERT_EQ(BOOKMARK_Count(), 5);

  const std::string out = dir_ / "bo.ad";
  struct Case {
    const char* range;
    const char* key;  // "" when saved
    std::int32_t first, last;
  };
  const Case cases[] = {
      {" \"start\" \"end\"", "", 100, 899},
      {" \"end\" \"timed\"", "", 899, 1200},
      {" \"start\" 120.", "", 100, 120},
      {" \"timed\" \"late\"", "", 1200, 1300},
      {" \"nosuch\" 120.", "##emu_bmnotfound", 0, 0},
      {" \"elsewhere\" 120.", "##emu_bmnotfound", 0, 0},
      {" 10. \"nosuch\"", "##emu_bmnotfound", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.range);
    std::filesystem::remove(out);
    ASSERT_EQ(Run("Trace.SAVE " + out + k.range), k.key);
    if (*k.key) {
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    const tracereader::Parsed p = ParseFile(out);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.header.last, k.last);
    ASSERT_EQ(p.records.size(), static_cast<std::size_t>(k.last - k.first + 1));
    EXPECT_EQ(p.records.front(), base.records[static_cast<std::size_t>(k.first)]);
  }

  // The dialog lists the time bookmarks in time order, in pairs, after the
  // record ranges.
  TRACE_OpenSaveDialog(0);
  const std::string ranges = TRACE_SaveDialogRanges();
  EXPECT_EQ(ranges.substr(ranges.rfind('\x01') + 1), "\"timed\" \"late\"");
  BOOKMARK_Reset();
  TRACE_OpenSaveDialog(0);
  EXPECT_EQ(TRACE_SaveDialogRanges().find('"'), std::string::npos);
}

TEST_F(TraceSaveTest, SaveWithoutNameOpensTheDialogAndBadInputIsRefused) {
  const std::string original = dir_ / "d.ad";
  WriteBytes(original, tracewriter::Build(Records(10, 7)));
  Load(second_, original);
  ASSERT_EQ(Run("Trace.SAVE"), "");
  EXPECT_EQ(TRACE_SaveDialogCommand().rfind("Analyzer.SAVE ", 0), 0u);
  ASSERT_EQ(Run("Trace.EXPORT"), "");
  EXPECT_EQ(TRACE_SaveDialogCommand().rfind("Analyzer.EXPORT ", 0), 0u);

  // Unwritable places: the file layer's error, nothing left behind, and the
  // gzip packer free for the next command.
  const std::string missing = dir_ / "no/such/dir/x.ad";
  for (const char* command : {"Trace.SAVE  /ZIP", "Trace.SAVE  /PACK", "Trace.SAVE  /NC", "Trace.EXPORT  /ZIP",
                              "Trace.EXPORT  /RAW"}) {
    std::string line = command;
    line.insert(line.find(' ') + 1, missing);
    EXPECT_EQ(Run(line), "#FILE_ERRNFD") << line;
  }
  // A name taken by a directory: written beside it, then refused; nothing
  // is left behind.
  std::filesystem::create_directory(dir_ / "taken.ad");
  for (const char* option : {" /ZIP", " /PACK", ""}) {
    EXPECT_NE(Run("Trace.SAVE " + dir_ / "taken.ad" + option), "") << option;
    EXPECT_NE(Run("Trace.EXPORT " + dir_ / "taken.ad" + option), "") << option;
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"d.ad", "sys", "taken.ad", "tmp"}));
  ASSERT_EQ(Run("Trace.SAVE " + dir_ / "z.ad /ZIP"), "");
  EXPECT_EQ(std::system(("gzip -t < " + dir_ / "z.ad").c_str()), 0);

  // FILE is no option of SAVE; EXPORT /FILE exports the loaded-file object.
  EXPECT_NE(Run("Trace.SAVE " + dir_ / "f.ad /FILE"), "");
  EXPECT_EQ(Run("Trace.EXPORT " + dir_ / "f.ad /FILE"), "#ana_notload");

  // Nothing loaded: the FILE object without a file.
  g_bus = &first_;
  TRACE_SelectMethod(kTraceMethodAnalyzer);
  EXPECT_EQ(Run("Trace.SAVE " + dir_ / "n.ad"), "#ana_notload");
  EXPECT_EQ(Run("Trace.JOINFILE " + dir_ / "n.ad"), "#ana_notload");
}

// EXPORT of the data file: header, one 32-byte record per record (20 with
// /RAW), and the same as one gzip stream with /ZIP.
TEST_F(TraceSaveTest, ExportDataFile) {
  const std::string original = dir_ / "e.ad";
  WriteBytes(original, tracewriter::Build(Records(700, 0x2000)));
  Load(second_, original);
  TRACE_ZeroTime = 1000;
  const std::string out = dir_ / "x.ad";
  struct Case {
    const char* options;
    std::size_t size;
    bool zip;
  };
  const Case cases[] = {{"", 32, false}, {" /RAW", 20, false}, {" /ZIP", 32, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.options);
    ASSERT_EQ(Run("Trace.EXPORT " + out + " (10.)--(609.)" + k.options), "");
    const Bytes raw = tracereader::ReadFile(out);
    if (k.zip) {
      ASSERT_EQ(raw[0], 0x1F);
      EXPECT_EQ(std::system(("gzip -t < " + out).c_str()), 0);
    }
    const Bytes c = tracereader::Content(raw);
    ASSERT_EQ(c.size(), 64 + 600 * k.size);
    EXPECT_EQ(std::string(c.begin(), c.begin() + 32), std::string("korvane analyzer export data  \x1a", 32));
    const TraceFileHeader h = TraceFileHeader::Decode(c.data() + 32);
    EXPECT_EQ(h.RecordSize(), k.size);
    EXPECT_EQ(h.count, 600u);
    EXPECT_EQ(h.last, 609);
    EXPECT_EQ(h.timestamps, 1);
    for (int i = 0; i < 600; i += 97) {
      TraceRecord r;
      second_.readFn(&second_, 10 + i, &r, kTraceReadAll);
      const std::uint8_t* e = c.data() + 64 + static_cast<std::size_t>(i) * k.size;
      const std::uint64_t ns = static_cast<std::uint64_t>(r.timestamp - 1000) / 64 * 5;
      if (k.size == 32) {
        EXPECT_EQ(LoadU32LE(e), r.flags);
        EXPECT_EQ(e[4], r.laneMask & 0xFF);
        EXPECT_EQ(e[6], r.width);
        EXPECT_EQ(LoadU32LE(e + 8), r.address);
        EXPECT_EQ(LoadU32LE(e + 16), LoadU32LE(r.data));
        EXPECT_EQ(LoadU64LE(e + 24), ns);
      } else {
        EXPECT_EQ(LoadU64LE(e + 12), ns);
      }
    }
  }
  // An empty range: the header with count 0.
  ASSERT_EQ(ANA_ExportData(&second_, out.c_str(), 5, 4, false, false), 1);
  const Bytes c = tracereader::ReadFile(out);
  ASSERT_EQ(c.size(), 64u);
  EXPECT_EQ(TraceFileHeader::Decode(c.data() + 32).count, 0u);
  TRACE_ZeroTime = 0;
}

// JOINFILE: the records of both files in order without a short block at
// the join, the REF mark on the join, /TIMEGAP, and the join into the loaded
// file with its backup.
TEST_F(TraceSaveTest, JoinFile) {
  const std::string fa = dir_ / "fa.ad", fb = dir_ / "fb.ad";
  WriteBytes(fa, tracewriter::Build(Records(700, 0x100, 1000)));
  WriteBytes(fb, tracewriter::Build(Records(600, 0x900, 50)));
  const tracereader::Parsed pa = ParseFile(fa), pb = ParseFile(fb);
  Load(first_, fa);
  Load(second_, fb);
  const std::string out = dir_ / "j.ad";
  ASSERT_EQ(Run("Trace.JOINFILE " + out), "");
  tracereader::Parsed j = ParseFile(out);
  ASSERT_TRUE(j.ok);
  ASSERT_EQ(j.records.size(), 1300u);
  EXPECT_EQ(j.header.last, 699 + 600);
  EXPECT_EQ(j.header.ref, 700);
  for (std::size_t i = 0; i < 700; ++i) ASSERT_EQ(j.records[i], pa.records[i]) << i;
  for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(j.records[700 + i], pb.records[i]) << i;
  EXPECT_EQ(j.blocks, (std::vector<std::size_t>{512, 512, 276}));

  // Unpacked blocks and ranges of both parts.
  ASSERT_EQ(Run("Trace.JOINFILE " + out + " (0.)--(99.) (600.)--(699.) /NoCompress"), "");
  j = ParseFile(out);
  ASSERT_TRUE(j.ok);
  EXPECT_EQ(j.header.Packing(), 0u);
  ASSERT_EQ(j.records.size(), 200u);
  EXPECT_EQ(j.records[0], pa.records[600]);
  EXPECT_EQ(j.records[100], pb.records[0]);
  EXPECT_EQ(j.header.ref, 700);
  EXPECT_EQ(j.header.last, 799);

  // An empty second part still ends with the first part's short block; a
  // gzip stream of the join.
  ASSERT_EQ(Run("Trace.JOINFILE " + out + " (2000.)--(2100.) /ZIP"), "");
  EXPECT_EQ(std::system(("gzip -t < " + out).c_str()), 0);
  j = ParseFile(out);
  ASSERT_TRUE(j.ok);
  EXPECT_EQ(j.records, pa.records);
  EXPECT_EQ(j.blocks, (std::vector<std::size_t>{512, 188}));
  EXPECT_EQ(j.header.ref, 700);

  // /TIMEGAP 0: the first record of the second part at the time of the last
  // of the first; a gap moves it on.
  for (const char* gap : {"0.s", "1.us"}) {
    SCOPED_TRACE(gap);
    ASSERT_EQ(Run("Trace.JOINFILE " + out + " /TIMEGAP " + gap), "");
    TraceObject joined;
    ANA_InitFromDescriptor(&joined, &source_, 1);
    Load(joined, out);
    TraceRecord last, next, after;
    joined.readFn(&joined, 699, &last, kTraceReadAll);
    joined.readFn(&joined, 700, &next, kTraceReadAll);
    joined.readFn(&joined, 701, &after, kTraceReadAll);
    const std::int64_t expected = std::string(gap) == "0.s" ? 0 : 12800;
    EXPECT_EQ(next.timestamp - last.timestamp, expected);
    EXPECT_EQ(after.timestamp - next.timestamp,
              static_cast<std::int64_t>(LoadU64LE(pb.records[1].data()) - LoadU64LE(pb.records[0].data())));
    EXPECT_EQ(next.address, 0x900u);
    EXPECT_EQ(joined.Ref(), 700);
    ANA_FreeObjectBuffers(&joined);
  }

  // Into the loaded file: its backup equals the old file, the FILE object
  // holds the joined trace.
  COM_SetBackups(true);
  const Bytes old = tracereader::ReadFile(fa);
  ASSERT_EQ(Run("Trace.JOINFILE"), "");
  EXPECT_EQ(tracereader::ReadFile(dir_ / "fa.bak"), old);
  EXPECT_EQ(FILE_Stat((dir_ / "fa.tmp").c_str(), 0), -1);
  ASSERT_EQ(first_.stateFn(&first_, nullptr), 1);
  EXPECT_EQ(first_.Last() - first_.First() + 1, 1300);
  EXPECT_EQ(first_.Ref(), 700);
  EXPECT_EQ(ParseFile(fa).records.size(), 1300u);
  COM_SetBackups(false);
}

}  // namespace

namespace {

// The output EXPORT chooses by its items and options.
TEST_F(TraceSaveTest, ExportChoosesItsOutput) {
  const std::string original = dir_ / "c.ad";
  WriteBytes(original, tracewriter::Build(Records(20, 0x40)));
  Load(second_, original);
  const std::string out = dir_ / "o.ad";
  struct Case {
    const char* arguments;
    const char* start;  // of the file
  };
  const Case cases[] = {
      {" Address Data", "library ieee, std;"},
      {" Address /VHDL", "library ieee, std;"},
      {" Address /VERILOG", "`timescale 1 ns / 1 ns"},
      {" Address /VHDL /VERILOG", "`timescale 1 ns / 1 ns"},
      {" Address /VERILOG /ZIP", "`timescale 1 ns / 1 ns"},
      {" Address /RAW /VHDL", "8 4 ADDRESS\n"},
      {" /VHDL", "library ieee, std;"},
      {"", "korvane analyzer export data  "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.arguments);
    ASSERT_EQ(Run("Trace.EXPORT " + out + k.arguments), "");
    const Bytes c = tracereader::ReadFile(out);
    const std::string start(k.start);
    ASSERT_GE(c.size(), start.size());
    EXPECT_EQ(std::string(c.begin(), c.begin() + static_cast<long>(start.size())), start);
  }
}

}  // namespace
