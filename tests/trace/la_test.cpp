// The LA trace method on the built-in simulator: IMPORT of export-data files
// written by the Analyzer's EXPORT (the records come back; other record
// sizes are refused), FILE of saved trace files of the system's magics
// (raw, block-packed, gzip), LOAD of LA files and its refusals, SAVE and LOAD
// again, and the states and settings of the empty live buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/gzip.h"
#include "core/zevfunc.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/analyzer/anadownload.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anahw.h"
#include "trace/methods/la.h"
#include "trace/tracecore.h"
#include "window/win.h"

namespace {

using tracewriter::Bytes;

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Analyzer records of 20 bytes: time, address, data word, control bytes
// (byte 2 bit 0 a write, byte 3 the inverted lanes).
Bytes AnalyzerRecords(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    std::uint8_t r[20] = {};
    StoreU64LE(r, 64u * static_cast<std::uint64_t>(1000 + 7 * i));  // whole export steps of 5 ns
    StoreU32LE(r + 8, 0x4000u + 4u * static_cast<std::uint32_t>(i));
    StoreU32LE(r + 12, 0xC0DE0000u + static_cast<std::uint32_t>(i));
    r[18] = static_cast<std::uint8_t>(i & 1);
    r[19] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x0 : 0xC);
    out.insert(out.end(), r, r + 20);
  }
  return out;
}

class LaTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  // The analyzer is there, with a loaded file of `count` records ending at -1.
  std::string AnalyzerFile(int count) {
    ANA_Hardware().present = true;
    TRACE_Hardware().analyzer = true;
    TRACE_Hardware().core = 1;
    TRACE_ResetMethod();
    EXPECT_EQ(Run("Analyzer.RESET"), "");
    tracewriter::Spec spec;
    spec.recordSize = 20;
    spec.header.timestamps = 1;
    spec.header.last = -1;
    spec.records = AnalyzerRecords(count);
    const std::string path = dir_ / "analyzer.ad";
    WriteBytes(path, tracewriter::Build(spec));
    EXPECT_EQ(Run("Analyzer.LOAD " + path), "");
    return path;
  }
  static TraceRecord Read(TraceObject& o, std::int32_t n) {
    TraceRecord r;
    o.readFn(&o, n, &r, kTraceReadAll);
    return r;
  }
  static std::uint64_t Eval(const std::string& expression) {
    std::uint64_t v = 0x5555;
    EXPECT_EQ(Run("EVAL " + expression), "") << expression;
    ZEV_GetEvalValue(&v);
    return v;
  }
};

TEST_F(LaTest, ImportOfAnAnalyzerExportGivesTheExportedRecordsBack) {
  AnalyzerFile(1000);
  const std::string exported = dir_ / "export.ad";
  ASSERT_EQ(Run("Analyzer.EXPORT " + exported), "");
  ASSERT_EQ(Run("LA.IMPORT " + exported), "");
  EXPECT_EQ(LA_State() & kLaLoaded, kLaLoaded);
  TraceObject& la = LA_LoadObject();
  EXPECT_EQ(LA_Current(), &la);
  ASSERT_EQ(la.First(), -1000);
  ASSERT_EQ(la.Last(), -1);
  TraceObject& analyzer = ANA_LoadObject();
  for (std::int32_t n = -1000; n <= -1; ++n) {
    const TraceRecord a = Read(analyzer, n), b = Read(la, n);
    ASSERT_EQ(b.flags, a.flags) << n;
    ASSERT_EQ(b.laneMask & 0xFF, a.laneMask & 0xFF) << n;
    ASSERT_EQ(b.width, a.width) << n;
    ASSERT_EQ(b.logicalAddress.offset, a.logicalAddress.offset) << n;
    ASSERT_EQ(b.address, a.logicalAddress.offset) << n;
    ASSERT_EQ(std::vector<std::uint8_t>(b.data, b.data + 8), std::vector<std::uint8_t>(a.data, a.data + 8)) << n;
    ASSERT_EQ(std::int64_t{b.timestamp}, std::int64_t{a.timestamp}) << n;
    ASSERT_EQ(b.control[1], 111);
    ASSERT_EQ(b.objectFlags, 137);
  }
  // Outside the file the record is empty.
  EXPECT_EQ(Read(la, 0).flags, 0u);
  // In flow mode the records carry the flow flags and no lanes.
  ASSERT_EQ(Run("LA.MODE.FLOWTRACE ON"), "");
  ASSERT_EQ(Run("LA.IMPORT " + exported), "");
  const TraceRecord f = Read(la, -1);
  EXPECT_EQ(f.flags, 0x40008u);
  EXPECT_EQ(f.laneMask, 0u);
  EXPECT_EQ(f.width, 0);
  EXPECT_EQ(f.formatWord64, 0xC0DE0000u + 999);
}

// An export cut short (a copy that stopped, a full disk) is refused with the
// counts, not imported as the part that is left.
TEST_F(LaTest, ImportRefusesAnExportCutShort) {
  AnalyzerFile(1000);
  const std::string exported = dir_ / "export.ad";
  ASSERT_EQ(Run("Analyzer.EXPORT " + exported), "");
  const auto length = std::filesystem::file_size(exported);
  ASSERT_EQ(length, 64u + 1000u * 32u);
  std::filesystem::resize_file(exported, 64u + 500u * 32u + 7u);
  EXPECT_EQ(Run("LA.IMPORT " + exported), "!!export file cut short: 1000. records expected, 500. found");
  EXPECT_EQ(LA_LoadObject().File(), nullptr);
  EXPECT_EQ(LA_State() & kLaLoaded, 0);
}

TEST_F(LaTest, ImportRefusesExportsOfAnotherRecordSize) {
  AnalyzerFile(100);
  const std::string raw = dir_ / "raw.ad";
  ASSERT_EQ(Run("Analyzer.EXPORT " + raw + " /RAW"), "");
  EXPECT_EQ(Run("LA.IMPORT " + raw), "#ana_invmagic");
  EXPECT_EQ(LA_LoadObject().File(), nullptr);
  EXPECT_EQ(LA_State() & kLaLoaded, 0);
  // A gzip-packed export imports as a plain one.
  const std::string zip = dir_ / "zip.ad";
  ASSERT_EQ(Run("Analyzer.EXPORT " + zip + " /ZIP"), "");
  ASSERT_EQ(Run("LA.IMPORT " + zip), "");
  EXPECT_EQ(LA_LoadObject().Last() - LA_LoadObject().First() + 1, 100);
}

TEST_F(LaTest, FileTakesTheSavedTraceFilesOfTheSystemAndNothingElse) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = 699;
  for (int i = 0; i < 700; ++i) {
    std::uint8_t r[12];
    StoreU64LE(r, static_cast<std::uint64_t>(100 * (i + 1)));
    StoreU32LE(r + 8, 0x2000u + 4u * static_cast<std::uint32_t>(i));
    spec.records.insert(spec.records.end(), r, r + 12);
  }
  const Bytes raw = tracewriter::Build(spec);
  spec.packing = 2;
  const Bytes packed = tracewriter::Build(spec);
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {{"raw", raw}, {"packed", packed}, {"gzip", tracewriter::Gzip(packed)}};
  for (const auto& f : files) {
    const std::string path = dir_ / (std::string(f.name) + ".ad");
    WriteBytes(path, f.bytes);
    ASSERT_EQ(Run("LA.FILE " + path), "") << f.name;
    TraceObject& o = LA_FileObject();
    ASSERT_EQ(o.First(), 0) << f.name;
    ASSERT_EQ(o.Last(), 699) << f.name;
    for (std::int32_t n = 0; n < 700; ++n) ASSERT_EQ(Read(o, n).address, 0x2000u + 4u * static_cast<std::uint32_t>(n)) << f.name;
    // FILE leaves the live source current; LOAD wants the LA magic.
    EXPECT_EQ(LA_State() & kLaLoaded, 0);
    EXPECT_EQ(Run("LA.LOAD " + path), "#ana_invmagic") << f.name;
  }
  // A file with no trace-file magic of the system is refused.
  spec.packing = 0;
  spec.magic = "korvane art data              \x1a";
  const std::string art = dir_ / "art.ad";
  WriteBytes(art, tracewriter::Build(spec));
  EXPECT_EQ(Run("LA.FILE " + art), "#ana_invmagic");
  EXPECT_EQ(LA_FileObject().Last(), 699);  // the file opened before stays open
}

TEST_F(LaTest, SaveWritesAnLaFileThatLoadTakesBack) {
  AnalyzerFile(600);
  const std::string exported = dir_ / "export.ad";
  ASSERT_EQ(Run("Analyzer.EXPORT " + exported), "");
  ASSERT_EQ(Run("LA.IMPORT " + exported), "");
  const std::string saved = dir_ / "la.ad";
  ASSERT_EQ(Run("LA.SAVE " + saved), "");
  const Bytes content = ReadFile(saved);
  ASSERT_GE(content.size(), 32u);
  EXPECT_EQ(std::string(content.begin(), content.begin() + 15), "korvane LA data");
  TraceObject& la = LA_LoadObject();
  std::vector<TraceRecord> records;
  for (std::int32_t n = la.First(); n <= la.Last(); ++n) records.push_back(Read(la, n));
  ASSERT_EQ(Run("LA.LOAD " + saved), "");
  ASSERT_EQ(la.Last() - la.First() + 1, 600);
  for (std::int32_t n = la.First(); n <= la.Last(); ++n) {
    const TraceRecord& a = records[static_cast<std::size_t>(n - la.First())];
    const TraceRecord b = Read(la, n);
    ASSERT_EQ(b.address, a.address) << n;
    ASSERT_EQ(b.flags, a.flags) << n;
    ASSERT_EQ(b.laneMask, a.laneMask) << n;
    ASSERT_EQ(std::int64_t{b.timestamp}, std::int64_t{a.timestamp}) << n;
    ASSERT_EQ(std::vector<std::uint8_t>(b.data, b.data + 8), std::vector<std::uint8_t>(a.data, a.data + 8)) << n;
  }
  // OFF closes the loaded file: the live source is current again.
  ASSERT_EQ(Run("LA.OFF"), "");
  EXPECT_EQ(la.File(), nullptr);
  EXPECT_EQ(LA_Current(), &LA_Source());
}

// A file that is refused, on every load of the group, leaves the trace
// loaded or opened before as it was.
TEST_F(LaTest, ARefusedFileKeepsTheTraceLoadedBefore) {
  AnalyzerFile(600);
  const std::string exported = dir_ / "export.ad";
  const std::string raw = dir_ / "raw.ad";
  ASSERT_EQ(Run("Analyzer.EXPORT " + exported), "");
  ASSERT_EQ(Run("Analyzer.EXPORT " + raw + " /RAW"), "");
  ASSERT_EQ(Run("LA.IMPORT " + exported), "");
  const std::string saved = dir_ / "la.ad";
  ASSERT_EQ(Run("LA.SAVE " + saved), "");
  const std::string cut = dir_ / "cut.ad";
  const std::string headless = dir_ / "headless.ad";
  Bytes content = ReadFile(exported);
  content.resize(64 + 300 * 32);
  WriteBytes(cut, content);
  content = ReadFile(saved);
  content.resize(40);
  WriteBytes(headless, content);
  ASSERT_EQ(Run("LA.LOAD " + saved), "");
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.last = 99;
  spec.records.assign(100 * 12, 0x5A);
  const std::string trace = dir_ / "trace.ad";
  WriteBytes(trace, tracewriter::Build(spec));
  ASSERT_EQ(Run("LA.FILE " + trace), "");

  TraceObject& la = LA_LoadObject();
  const std::uint32_t address = Read(la, la.First()).address;
  const struct {
    std::string command;
    std::string error;
  } cases[] = {
      {"LA.IMPORT " + cut, "!!export file cut short: 600. records expected, 300. found"},
      {"LA.IMPORT " + raw, "#ana_invmagic"},
      {"LA.LOAD " + headless, "#ana_invmagic"},
      {"LA.LOAD " + exported, "#ana_invmagic"},
      {"LA.FILE " + headless, "#ana_invmagic"},
      {"LA.FILE " + raw, "#ana_invmagic"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.command), c.error) << c.command;
    EXPECT_EQ(LA_State() & kLaLoaded, kLaLoaded) << c.command;
    EXPECT_EQ(LA_Current(), &la) << c.command;
    ASSERT_NE(la.File(), nullptr) << c.command;
    EXPECT_EQ(la.Last() - la.First() + 1, 600) << c.command;
    EXPECT_EQ(Read(la, la.First()).address, address) << c.command;
    ASSERT_NE(LA_FileObject().File(), nullptr) << c.command;
    EXPECT_EQ(LA_FileObject().Last(), 99) << c.command;
  }
}

TEST_F(LaTest, TheLiveBufferHasItsSizeButNoKnownState) {
  EXPECT_EQ(LA_State(), kLaDisable);
  // ARM while disabled only enables and clears.
  ASSERT_EQ(Run("LA.Arm"), "");
  EXPECT_EQ(LA_State(), kLaDisable);  // no capacity: the off step gives DISABLE
  EXPECT_EQ(Run("LA.SIZE 16777217."), "##cbf_valtoolarge");
  EXPECT_EQ(Run("LA.SIZE -1."), "##cbf_valtoosmall");
  ASSERT_EQ(Run("LA.SIZE 1000."), "");
  EXPECT_EQ(LA_Capacity(), 1000);
  ASSERT_EQ(Run("LA.Arm"), "");
  EXPECT_EQ(LA_State(), kLaOff);
  ASSERT_EQ(Run("LA.Arm"), "");
  EXPECT_EQ(LA_State(), kLaArm);
  EXPECT_EQ(LA_StateFn(&LA_Source(), nullptr), -1);
  ASSERT_EQ(Run("LA.OFF"), "");
  EXPECT_EQ(LA_StateFn(&LA_Source(), nullptr), -1);  // the hardware state is never known
  EXPECT_EQ(LA_Source().Last() - LA_Source().First() + 1, 0);
  // Entries inside the buffer read as empty LA records.
  EXPECT_EQ(LA_EntryOfRecord(-1000), 0);
  EXPECT_EQ(LA_EntryOfRecord(-1001), -1);
  EXPECT_EQ(Read(LA_Source(), -1).objectFlags, 9);
  EXPECT_EQ(Read(LA_Source(), 0).objectFlags, 0);
  // LA.STATE reached directly opens LA's own window.
  ASSERT_EQ(Run("LA.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::string text;
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    text += '\n';
  }
  for (const char* shown : {"Mode", "Fifo", "Stack", "LA.SIZE", "1000.", "used", "RESet", "AutoArm", "DISable", "Arm"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  EXPECT_EQ(Run("LA.METHOD ART"), "##cbf_invcomm");
  EXPECT_EQ(Run("Trace.METHOD LA"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodLa);
  ASSERT_EQ(Run("LA.RESET"), "");
  EXPECT_EQ(LA_State(), kLaDisable);
  EXPECT_EQ(LA_Capacity(), 0);
}

}  // namespace
