// CTS.EXPORT over QEMU runs: the stride program's flow trace (its exec log
// as fixtures/cts/stride.pcs) and the array program's (fixtures/simrec/
// array_pcs.txt), read back by a reader of the export file's layout: the
// instruction records in the order of the exec log with their time codes,
// the register records, the cache and bus records of the cache model, the
// data writes against the built-in simulator's bus-cycle recording of the
// same program, and a disk that fills up during the export.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "core/host/file.h"
#include "drivers/drvfile.h"
#include "tests/trace/cts_stride.h"
#include "tests/trace/simrec_array.h"
#include "tests/trace_display/list_reference.h"
#include "trace/core/tracemethod.h"
#include "trace/cts/ctsexport.h"
#include "window/wininput.h"

namespace {

// One record of an export file.
struct Rec {
  std::uint32_t kind = 0;
  std::uint8_t b4 = 0, b5 = 0, b6 = 0, b7 = 0;
  std::uint32_t address = 0;
  std::uint64_t data = 0;
  std::uint64_t time = 0;
  // By fields: the padding after the address holds nothing to compare.
  bool operator==(const Rec&) const = default;
};

struct ExportFile {
  std::string magic;
  std::vector<std::uint8_t> header;
  std::vector<Rec> records;
  std::size_t size = 0;
};

std::uint64_t Le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

ExportFile ReadExport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ExportFile f;
  f.size = bytes.size();
  if (bytes.size() < 64) return f;
  f.magic.assign(bytes.begin(), bytes.begin() + 32);
  f.header.assign(bytes.begin() + 32, bytes.begin() + 64);
  for (std::size_t at = 64; at + 32 <= bytes.size(); at += 32) {
    const std::uint8_t* p = bytes.data() + at;
    f.records.push_back(Rec{static_cast<std::uint32_t>(Le(p, 4)), p[4], p[5], p[6], p[7],
                            static_cast<std::uint32_t>(Le(p + 8, 4)), Le(p + 16, 8), Le(p + 24, 8)});
    EXPECT_EQ(Le(p + 12, 4), 0u) << "record " << f.records.size();
  }
  return f;
}

std::vector<Rec> OfKind(const std::vector<Rec>& records, std::uint32_t kind) {
  std::vector<Rec> out;
  for (const Rec& r : records)
    if ((r.kind & 0x3FF) == kind) out.push_back(r);
  return out;
}

// The trace object the commands choose while a test runs.
class CurrentObject {
 public:
  explicit CurrentObject(TraceObject* object) : saved_(TRACE_CurrentObject) { TRACE_CurrentObject = object; }
  ~CurrentObject() { TRACE_CurrentObject = saved_; }
  CurrentObject(const CurrentObject&) = delete;
  CurrentObject& operator=(const CurrentObject&) = delete;

 private:
  TraceObject* saved_;
};

TEST(CtsExportTime, TheTimeCodeOfTheEdgeCases) {
  struct Case {
    std::int64_t time;
    std::uint64_t code;
  };
  const Case cases[] = {{0, 0}, {16, 1}, {64, 5}, {128, 10}, {12800, 1000}, {-16, 0x0FFFFFFFFFFFFFFEull}};
  for (const Case& c : cases) EXPECT_EQ(CTS_ExportTimeCode(c.time), c.code) << c.time;
}

class CtsExportTest : public ctsstride::StrideTest {
 protected:
  void SetUp() override {
    ctsstride::StrideTest::SetUp();
    savedZero_ = TRACE_ZeroTime;
    TRACE_ZeroTime = 0;
  }
  void TearDown() override {
    TRACE_ZeroTime = savedZero_;
    current_.reset();
    ctsstride::StrideTest::TearDown();
  }
  void OpenFull() {
    ASSERT_NO_FATAL_FAILURE(Open(ctsstride::DataCache{}));
    CTS_Options().mode = kCtsModeFull;
    CTS_RecomputeModel();
    current_ = std::make_unique<CurrentObject>(&Object());
  }
  std::int64_t savedZero_ = 0;
  std::unique_ptr<CurrentObject> current_;
};

// Without options only core records are written: one instruction record
// per executed instruction, in the order of QEMU's exec log, each with its
// length, byte mask, opcode and the time code of its record's time.
TEST_F(CtsExportTest, InstructionsFollowTheExecLogWithTheirTimes) {
  ASSERT_NO_FATAL_FAILURE(OpenFull());
  ASSERT_EQ(Run("CTS.EXPORT " + Path("core.ctx")), "") << Message();
  const ExportFile f = ReadExport(Path("core.ctx"));
  EXPECT_EQ(f.magic, std::string(kCtsExportMagic, 32));
  const std::vector<std::uint8_t> header = {0, 0, 1, 0, 0, 0, 0xFF, 0, 64, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0,    0, 0,  0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(f.header, header);
  const std::vector<Rec> instructions = OfKind(f.records, kCtsRecordInstruction);
  ASSERT_EQ(instructions.size(), pcs_.size());
  const std::string code = [] {
    std::ifstream in(ctsstride::kFixtures + "stride.bin", std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  for (std::size_t i = 0; i < pcs_.size(); ++i) {
    SCOPED_TRACE(i);
    const Rec& r = instructions[i];
    EXPECT_EQ(r.kind, kCtsRecordInstruction);
    EXPECT_EQ(r.address, pcs_[i]);
    EXPECT_EQ(r.b4, 0x0F);
    EXPECT_EQ(r.b6, 4);
    const std::size_t at = pcs_[i] - 0x10000000u;
    ASSERT_LE(at + 4, code.size());
    EXPECT_EQ(r.data, Le(reinterpret_cast<const std::uint8_t*>(code.data()) + at, 4));
    EXPECT_EQ(r.time, CTS_ExportTimeCode(static_cast<std::int64_t>(i) * statrecording::kTick));
  }
  // The data records are the reads of the array: core class, read kind.
  for (const Rec& r : f.records) EXPECT_TRUE(r.kind == kCtsRecordInstruction || (r.kind & 0xFF) == 1) << r.kind;
  EXPECT_FALSE(OfKind(f.records, kCtsRecordRead).empty());
}

// Ranges that split the trace export, one after the other, what the whole
// trace exports: the records of each range only, none twice.  Register
// adds one register record per instruction with the program counter, the
// value the model holds before the instruction, and its known word.
TEST_F(CtsExportTest, RangesAndTheRegisterOption) {
  ASSERT_NO_FATAL_FAILURE(OpenFull());
  const std::int32_t last = Object().recordCount - 1;
  ASSERT_GT(last, 100);
  ASSERT_EQ(Run("CTS.EXPORT " + Path("whole.ctx") + " /CORE /Register PC"), "") << Message();
  const ExportFile whole = ReadExport(Path("whole.ctx"));
  const std::vector<Rec> registers = OfKind(whole.records, kCtsRecordRegister);
  ASSERT_EQ(registers.size(), pcs_.size());
  for (std::size_t i = 0; i < registers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(registers[i].address, pcs_[i]);
    EXPECT_EQ(registers[i].data, pcs_[i] | (std::uint64_t{0xFFFFFFFF} << 32));
    EXPECT_EQ(registers[i].b4, 0);
    EXPECT_EQ(registers[i].b6, 0);
    EXPECT_EQ(registers[i].time, CTS_ExportTimeCode(static_cast<std::int64_t>(i) * statrecording::kTick));
  }
  std::vector<Rec> joined;
  for (const std::string& range : {std::string("0.--20."), std::string("21.--70."), "71.--" + std::to_string(last) + "."}) {
    ASSERT_EQ(Run("CTS.EXPORT " + Path("part.ctx") + " " + range + " /CORE /Register PC"), "") << Message();
    const ExportFile part = ReadExport(Path("part.ctx"));
    EXPECT_FALSE(part.records.empty()) << range;
    EXPECT_LT(part.records.size(), whole.records.size()) << range;
    joined.insert(joined.end(), part.records.begin(), part.records.end());
  }
  ASSERT_EQ(joined.size(), whole.records.size());
  for (std::size_t i = 0; i < joined.size(); ++i)
    EXPECT_TRUE(joined[i] == whole.records[i]) << i;
  // Register alone writes no instruction records.
  ASSERT_EQ(Run("CTS.EXPORT " + Path("reg.ctx") + " /Register PC"), "") << Message();
  const ExportFile reg = ReadExport(Path("reg.ctx"));
  EXPECT_EQ(OfKind(reg.records, kCtsRecordRegister).size(), pcs_.size());
  EXPECT_TRUE(OfKind(reg.records, kCtsRecordInstruction).empty());
}

TEST_F(CtsExportTest, CacheAndBusRecordsNeedTheCacheMode) {
  ASSERT_NO_FATAL_FAILURE(OpenFull());
  for (const char* option : {" /CACHE", " /BUS", " /CORE /BUS"})
    EXPECT_EQ(Run("CTS.EXPORT " + Path("x.ctx") + option), "##cbf_serror") << option;
  EXPECT_EQ(Run("CTS.EXPORT " + Path("x.ctx") + " /Register"), "##cbf_serror");
  EXPECT_FALSE(std::filesystem::exists(Path("x.ctx")));
}

// In the cache mode a direct-mapped data cache of 8 lines misses every line
// of the stride: each byte read gives a cache read record of the data
// cache and each miss a bus line fill of a whole line (kind ReadLine, the
// third read kind).
TEST_F(CtsExportTest, CacheReadsAndLineFillsOfTheStride) {
  ASSERT_NO_FATAL_FAILURE(Open(ctsstride::DataCache{8, 1}));
  current_ = std::make_unique<CurrentObject>(&Object());
  ASSERT_EQ(Run("CTS.EXPORT " + Path("cache.ctx") + " /CACHE /BUS"), "") << Message();
  const ExportFile f = ReadExport(Path("cache.ctx"));
  const std::vector<Rec> reads = OfKind(f.records, kCtsExportCacheRead);
  std::vector<Rec> fills;  // bus reads of the kind ReadLine
  for (const Rec& r : OfKind(f.records, kCtsRecordBus | kCtsRecordRead))
    if (r.b7 == 2) fills.push_back(r);
  EXPECT_TRUE(OfKind(f.records, kCtsRecordInstruction).empty());
  ASSERT_GE(reads.size(), ctsstride::kPasses * ctsstride::kLines);
  // The first access of each of the 8 sets finds its line's content
  // unknown: a transfer of the kind Unknown instead of a fill.
  EXPECT_EQ(fills.size(), ctsstride::kPasses * ctsstride::kLines - 8);
  EXPECT_EQ(OfKind(f.records, kCtsRecordBus).size(), 8u);
  for (const Rec& r : reads) {
    EXPECT_EQ(r.b7, CTS_CacheModel().caches[1].unitBit);
    EXPECT_EQ(r.b6, 1);
  }
  for (const Rec& r : fills) {
    EXPECT_EQ(r.b6, ctsstride::kLine);
    EXPECT_EQ(r.address % ctsstride::kLine, 0u);
  }
}

// ---- A disk that fills up ------------------------------------------------------------------------

struct FullDisk {
  static inline std::int64_t room = -1;  // bytes still free; -1: no limit
  static void Driver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
    const int length = DrvRequestLength(request);
    if (room >= 0 && length >= 1) {
      std::size_t count = 0;
      const std::uint8_t op = request[2];
      if (op == 27 && length >= 15) count = LoadU16LE(request.data() + 3 + 12);
      if (op == 19 && length >= 11) count = LoadU16LE(request.data() + 3 + 8);
      if (op == 22 && length >= 13) count = LoadU32LE(request.data() + 3 + 8);
      if (op == 19 || op == 22 || op == 27) {
        if (static_cast<std::int64_t>(count) > room) {
          room = 0;
          if (DrvReplySet(reply, 2)) StoreU16LE(DrvReplyData(reply), kFileErrNoSpace);
          return;
        }
        room -= static_cast<std::int64_t>(count);
      }
    }
    DRV_FileSystemDriver(request, reply, state);
  }
};

// The export ends at the first failed write with the file error; the file
// keeps the records written so far, a leading part of the whole export.
TEST_F(CtsExportTest, AFullDiskEndsTheExportWithTheFileError) {
  ASSERT_NO_FATAL_FAILURE(OpenFull());
  ASSERT_EQ(Run("CTS.EXPORT " + Path("whole.ctx") + " /CORE /Register PC"), "") << Message();
  const ExportFile whole = ReadExport(Path("whole.ctx"));
  ASSERT_GT(whole.size, 3u * 16384);
  const DriverEntry before = DRV_SlotEntry(kSlotFile);
  DRV_SetSlotEntry(kSlotFile, &FullDisk::Driver);
  for (const std::int64_t room : {std::int64_t{0}, std::int64_t{16384}, std::int64_t{40000}}) {
    SCOPED_TRACE(room);
    std::filesystem::remove(Path("part.ctx"));
    FullDisk::room = room;
    const std::string key = Run("CTS.EXPORT " + Path("part.ctx") + " /CORE /Register PC");
    FullDisk::room = -1;
    EXPECT_EQ(key, "#FILE_ERRNOSPACE") << Message();
    const ExportFile part = ReadExport(Path("part.ctx"));
    EXPECT_LT(part.size, whole.size);
    EXPECT_EQ(part.size % 16384, 0u);
    if (part.size >= 64) {
      EXPECT_EQ(part.magic, whole.magic);
      ASSERT_LE(part.records.size(), whole.records.size());
      for (std::size_t i = 0; i < part.records.size(); ++i)
        EXPECT_TRUE(part.records[i] == whole.records[i]) << i;
    }
  }
  DRV_SetSlotEntry(kSlotFile, before);
  // The disk has room again: the export is whole.
  ASSERT_EQ(Run("CTS.EXPORT " + Path("part.ctx") + " /CORE /Register PC"), "") << Message();
  EXPECT_EQ(ReadExport(Path("part.ctx")).size, whole.size);
}

// /FILE exports the trace file loaded with Trace.FILE (one fetch record per
// instruction of the run) instead of the current recording.
TEST_F(CtsExportTest, TheFileOptionExportsTheLoadedTraceFile) {
  ASSERT_NO_FATAL_FAILURE(OpenFull());
  std::ifstream in(ctsstride::kFixtures + "stride.bin", std::ios::binary);
  const std::vector<std::uint8_t> code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  tracewriter::Spec spec = listref::FetchTrace(pcs_, code, pcs_.size());
  spec.header.last = static_cast<std::int32_t>(pcs_.size()) - 1;
  listref::WriteFile(Path("stride.ad"), tracewriter::Build(spec));
  ASSERT_EQ(Run("Trace.FILE " + Path("stride.ad")), "") << Message();
  ASSERT_EQ(Run("CTS.EXPORT " + Path("file.ctx") + " /FILE"), "") << Message();
  const std::vector<Rec> instructions = OfKind(ReadExport(Path("file.ctx")).records, kCtsRecordInstruction);
  ASSERT_EQ(instructions.size(), pcs_.size());
  for (std::size_t i = 0; i < pcs_.size(); ++i) EXPECT_EQ(instructions[i].address, pcs_[i]) << i;
  EXPECT_EQ(CTS_TraceObject(), TRACE_CtsObject);
  EXPECT_EQ(CTS_Options().fileFlag, 0);
}

// A user break ends the export with "interrupted"; the file keeps what was
// written (here the head alone: the break is seen before the first
// interval).
TEST_F(CtsExportTest, ABreakKeepsTheRecordsWrittenSoFar) {
  ASSERT_NO_FATAL_FAILURE(OpenFull());
  WIN_SetBreakFlag(true);
  Run("CTS.EXPORT " + Path("break.ctx"));
  WIN_SetBreakFlag(false);
  EXPECT_EQ(Message(), "interrupted");
  const ExportFile f = ReadExport(Path("break.ctx"));
  EXPECT_EQ(f.size, 64u);
  EXPECT_EQ(f.magic, std::string(kCtsExportMagic, 32));
}

// ---- Against the simulator's bus-cycle recording ------------------------------------------------

// The array program runs on the built-in simulator with the analyzer armed;
// the same program's QEMU exec log, replayed by context tracking, exports
// the same data accesses in the same order.
class CtsExportBusTest : public simrec::SimRecTraceTest {
 protected:
  void TearDown() override {
    CTS_Reset();
    CTS_State().active = false;
    CTS_ReleaseAll();
    CTS_TraceObject() = nullptr;
    CTS_ForcedShift() = 0;
    CTS_ContextNumber = -1;
    // The flow engine's code caches registered the save services too.
    ANA_RegisterSaveServices(TraceSaveServices{});
    simrec::SimRecTraceTest::TearDown();
  }
};

TEST_F(CtsExportBusTest, DataAccessesEqualTheBusRecording) {
  ASSERT_NO_FATAL_FAILURE(RunArray());
  std::vector<simrec::Cycle> data;
  for (const simrec::Cycle& c : Records())
    if (c.flags == 1 || c.flags == 65) data.push_back(c);
  ASSERT_GE(data.size(), 100u);

  const std::vector<std::uint32_t> pcs = simrec::ReferencePcs();
  ASSERT_FALSE(pcs.empty());
  FLOW_RegisterCacheServices();
  ANA_ResetCodeLines();
  DIS_ResetCache();
  CTS_RegisterServices();
  ctsreplay::FlowTrace trace(pcs);
  ctsreplay::SetTargetRegisters(pcs.front());
  std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  std::fill(context, context + kRegImageWords, 0u);
  context[kCtsPcWord] = pcs.front();
  context[kRegWordValid] = 1;
  ANA_TakeStartSnapshot(&trace.object, 1);
  CtsOptions& o = CTS_Options();
  o.useRegister = 1;
  o.useMemory = o.useConst = o.useVm = o.useCache = 0;
  o.incremental = 0;
  CTS_ForcedShift() = 4;
  CTS_RecomputeModel();
  CurrentObject current(&trace.object);
  ASSERT_EQ(Run("CTS.EXPORT " + Path("array.ctx")), "") << Message();
  const ExportFile f = ReadExport(Path("array.ctx"));
  std::vector<Rec> accesses;
  for (const Rec& r : f.records)
    if (r.kind != kCtsRecordInstruction) accesses.push_back(r);
  ASSERT_EQ(accesses.size(), data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(accesses[i].kind & 0xFF, data[i].flags);
    EXPECT_EQ(accesses[i].address, data[i].address);
    EXPECT_EQ(accesses[i].b6, 4);
    EXPECT_EQ(accesses[i].data, data[i].data);
  }
  EXPECT_EQ(OfKind(f.records, kCtsRecordInstruction).size(), pcs.size());
}

}  // namespace
