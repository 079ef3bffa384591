// Trace files: raw and packed blocks, whole-file containers, the block cache,
// the flow section, and malformed files refused before anything is read.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "tests/core/lzw_reading.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"

namespace {

using tracewriter::Bytes;

// The message of an error: the key it was raised with, else the one shown.
std::string Key(const TrapJump& e) {
  if (!e.key.empty()) return e.key;
  if (!WIN_MessageHelpKey().empty()) return std::string(WIN_MessageHelpKey());
  char text[256] = {};
  WIN_CopyMessageText(text, sizeof text);
  return "!!" + std::string(text);
}

class TraceFileTest : public CoreTest {
 protected:
  std::string Write(const std::string& name, const Bytes& content) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return path;
  }
  // Opens a file into the state; the message key of the error, or "".
  static std::string Open(TraceFileState& s, const std::string& path) {
    try {
      BufferedFile* f = ANA_OpenTraceFileContent(path.c_str());
      if (!f) return std::string("null ") + std::string(WIN_MessageHelpKey());
      struct Closer {
        BufferedFile*& f;
        ~Closer() {
          if (f) FILE_Close(f);
        }
      } closer{f};
      ANA_OpenTraceContent(s, f, kTraceAnalyzerMagic);
      f = nullptr;
      return "";
    } catch (const TrapJump& e) {
      return Key(e);
    }
  }
  static std::string ReadError(TraceFileState& s, std::int32_t n, std::uint32_t mask = 0) {
    try {
      ANA_FileStoredRecord(s, n, mask);
      return "";
    } catch (const TrapJump& e) {
      return Key(e);
    }
  }
};

// Records of 12 or 20 bytes with times that step like a trace and values
// from a small pool.
Bytes MakeRecords(std::size_t n, unsigned size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n * size);
  std::uint64_t t = 0x100000000ull + rng();
  for (std::size_t i = 0; i < n; ++i) {
    t += rng() % 4 == 0 ? rng() % 100000 : rng() % 16;
    StoreU64LE(&out[i * size], t);
    for (unsigned w = 8; w < size; w += 4) StoreU32LE(&out[i * size + w], 0x1000 + 4 * (rng() % 40));
  }
  return out;
}

tracewriter::Spec MakeSpec(std::size_t n, unsigned size, unsigned packing, std::int32_t last = -1) {
  tracewriter::Spec spec;
  spec.recordSize = size;
  spec.packing = packing;
  spec.records = MakeRecords(n, size, static_cast<std::uint32_t>(n + size + packing));
  spec.header.last = last;
  spec.header.timestamps = 1;
  spec.header.recordFormat = size == 20 ? 7 : 0;
  return spec;
}

TEST_F(TraceFileTest, EveryLayoutReadsBackItsRecords) {
  struct Case {
    const char* name;
    unsigned size, packing;
    int container;  // 0 none, 1 LZW, 2 gzip
  };
  const Case cases[] = {
      {"raw 12", 12, 0, 0}, {"packed 12", 12, 2, 0}, {"raw 20", 20, 0, 0},     {"packed 20", 20, 1, 0},
      {"LZW packed 12", 12, 2, 1}, {"gzip raw 12", 12, 0, 2}, {"gzip packed 20", 20, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tracewriter::Spec spec = MakeSpec(1000, c.size, c.packing);
    Bytes content = tracewriter::Build(spec);
    if (c.container == 1) content = tracewriter::Lzw(content);
    if (c.container == 2) content = tracewriter::Gzip(content);
    TraceFileState s;
    ASSERT_EQ(Open(s, Write("t.ad", content)), "");
    EXPECT_EQ(s.first, -1000);
    EXPECT_EQ(s.last, -1);
    EXPECT_EQ(s.recordCount, 1000);
    EXPECT_EQ(s.blockIndex.size(), c.packing ? 3u : 0u);
    // Sequentially (scan slots) and backwards (all slots).
    for (std::uint32_t mask : {kTraceReadSequential, 0u}) {
      for (int i = 0; i < 1000; ++i) {
        const int k = mask ? i : 999 - i;
        const std::uint8_t* r = ANA_FileStoredRecord(s, -1000 + k, mask);
        ASSERT_EQ(std::memcmp(r, &spec.records[static_cast<std::size_t>(k) * c.size], c.size), 0) << k;
      }
    }
    // Beyond the data: an all-zero record.
    for (std::int32_t n : {0, -1001, 5000}) {
      const std::uint8_t* r = ANA_FileStoredRecord(s, n, 0);
      EXPECT_EQ(Bytes(r, r + c.size), Bytes(c.size, 0)) << n;
    }
  }
}

TEST_F(TraceFileTest, BlocksOfTheSameSlotReplaceEachOther) {
  const tracewriter::Spec spec = MakeSpec(257 * 512 + 3, 12, 2, 257 * 512 + 3);
  TraceFileState s;
  ASSERT_EQ(Open(s, Write("big.ad", tracewriter::Build(spec))), "");
  EXPECT_EQ(s.first, 1);
  EXPECT_EQ(s.blockCache.size(), 256u);
  for (int round = 0; round < 3; ++round) {
    for (std::int32_t block : {0, 256}) {
      const std::int32_t n = 1 + block * 512 + 7;
      const std::uint8_t* r = ANA_FileStoredRecord(s, n, 0);
      ASSERT_EQ(std::memcmp(r, &spec.records[static_cast<std::size_t>(n - 1) * 12], 12), 0);
      EXPECT_EQ(s.blockCache[0].block, block);
    }
  }
  // The last block holds 3 records; a scan uses slot 257 % 4.
  const std::uint8_t* r = ANA_FileStoredRecord(s, 257 * 512 + 3, kTraceReadSequential);
  EXPECT_EQ(std::memcmp(r, &spec.records[(257 * 512 + 2) * 12], 12), 0);
  EXPECT_EQ(s.lastSlot, 1);
}

TEST_F(TraceFileTest, OffsetsAreWidenedPastFourGigabytes) {
  Bytes words;
  for (std::uint32_t v : {0u, 0xFFFFFF00u, 0x100u, 0x200u, 0x10u}) tracewriter::Put32(words, v);
  EXPECT_EQ(ANA_WidenOffsets(words),
            (std::vector<std::uint64_t>{0, 0xFFFFFF00ull, 0x100000100ull, 0x100000200ull, 0x200000010ull}));
}

TEST_F(TraceFileTest, FlowSectionGivesEachRecordItsFlowRecord) {
  tracewriter::Spec spec = MakeSpec(600, 12, 0);
  for (std::size_t i = 0; i < 600; ++i) {
    Bytes f(2 + i % 7, static_cast<std::uint8_t>(i));
    StoreU16LE(f.data(), static_cast<std::uint16_t>(f.size()));
    spec.flowRecords.push_back(f);
  }
  TraceFileState s;
  ASSERT_EQ(Open(s, Write("flow.ad", tracewriter::Build(spec))), "");
  EXPECT_TRUE(s.hasFlow);
  EXPECT_EQ(s.flowIndex.size(), 3u);
  for (std::int32_t i = 0; i < 600; ++i) {
    std::size_t len = 0;
    const std::uint8_t* p = ANA_FileFlowRecord(s, -600 + i, 0, &len);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(Bytes(p, p + len), spec.flowRecords[static_cast<std::size_t>(i)]) << i;
    const std::uint8_t* r = ANA_FileStoredRecord(s, -600 + i, 0);
    ASSERT_EQ(std::memcmp(r, &spec.records[static_cast<std::size_t>(i) * 12], 12), 0);
  }
  EXPECT_EQ(ANA_FileFlowRecord(s, -1, kTraceReadNoFlow, nullptr), nullptr);
  EXPECT_EQ(ANA_FileFlowRecord(s, 0, 0, nullptr), nullptr);
}

// Every malformed file is refused with its message and leaves the state
// closed; nothing is allocated for what the file claims.
TEST_F(TraceFileTest, MalformedFilesAreRefused) {
  const Bytes raw = tracewriter::Build(MakeSpec(1000, 12, 0));
  const Bytes packed = tracewriter::Build(MakeSpec(1000, 12, 2));
  tracewriter::Spec flowSpec = MakeSpec(10, 12, 0);
  flowSpec.flowRecords.assign(10, Bytes{2, 0});
  const Bytes flow = tracewriter::Build(flowSpec);
  auto with = [](Bytes b, std::size_t at, std::uint32_t v) {
    StoreU32LE(&b[at], v);
    return b;
  };
  auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
  Bytes wrongMagic = raw;
  wrongMagic[8] = 'X';
  Bytes badGzip = tracewriter::Gzip(raw);
  StoreU32LE(&badGzip[badGzip.size() - 4], static_cast<std::uint32_t>(raw.size() + 1));
  Bytes badLzw = tracewriter::Lzw(raw);
  StoreU32LE(&badLzw[4], static_cast<std::uint32_t>(raw.size() - 1));
  Bytes sizeZero = raw;
  sizeZero[40] = 0;
  Bytes packing3 = raw;
  packing3[32] = 6;
  Bytes packedSize = packed;
  packedSize[40] = 20;
  const std::size_t indexAt = packed.size() - 12;  // the 3 index entries end the file
  Bytes flowMagic = flow;
  flowMagic[flow.size() - 20] ^= 1;

  struct Case {
    const char* name;
    Bytes file;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"cut header", cut(raw, 50), "#ana_invmagic"},
      {"empty file", {}, "#ana_invmagic"},
      {"wrong magic", wrongMagic, "#ana_invmagic"},
      {"count beyond the file", with(raw, 44, 1001), "#ana_invmagic"},
      {"huge count", with(raw, 44, 0xFFFFFFF0u), "#ana_invmagic"},
      {"first below the lowest record number", with(with(raw, 44, 1000), 48, 0x80000000u), "#ana_invmagic"},
      {"cut records", cut(raw, raw.size() - 1), "#ana_invmagic"},
      {"record size 0", sizeZero, "#ana_invmagic"},
      {"block packing 3", packing3, "#ana_invmagic"},
      {"packed 20-byte blocks of 12-byte records", packedSize, "#ana_invmagic"},
      {"index offset past the end", with(packed, indexAt + 8, 0x7FFFFFFF), "#ana_invmagic"},
      {"index beyond 4 GiB", with(packed, indexAt + 4, 0xFFFFFF00u), "#ana_invmagic"},
      {"count with more blocks than the index", with(packed, 44, 0x7FFFFFFF), "#ana_invmagic"},
      {"count with fewer blocks than the index", with(packed, 44, 500), "#ana_invmagic"},
      {"count with one block more than the index", with(packed, 44, 1100), "#ana_invmagic"},
      {"flow trailer magic", flowMagic, "#ana_invmagic"},
      {"flow index entries", with(flow, flow.size() - 44, 5), "#ana_invmagic"},
      {"record data past the flow", with(flow, flow.size() - 48, 0x10000), "#ana_invmagic"},
      {"flow index offset past the end", with(flow, flow.size() - 52, 0x7FFFFFFF), "#ana_invmagic"},
      {"sampled flow index larger than the file", with(flow, flow.size() - 36, 0x40000000), "#ana_invmagic"},
      {"gzip container of wrong length", badGzip, "null #com_unpackf"},
      {"LZW container of wrong length", badLzw, "null #com_unpackf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFileState s;
    EXPECT_EQ(Open(s, Write("bad.ad", c.file)), c.key);
    EXPECT_EQ(s.file, nullptr);
    EXPECT_TRUE(s.blockCache.empty());
    EXPECT_EQ(s.recordCount, 0);
  }
}

// A block whose ops decode more records than the block holds is refused at
// every read, never served from the slot's earlier contents.
TEST_F(TraceFileTest, BlockThatUnpacksTooFarIsRefusedAtEveryRead) {
  const tracewriter::Spec spec = MakeSpec(1000, 12, 2);
  Bytes file = tracewriter::Build(spec);
  // Block 1 (488 records) gets 20 more single-byte hits: the index grows with it.
  const std::size_t indexAt = file.size() - 12;
  const std::uint32_t end = LoadU32LE(&file[indexAt + 8]);
  Bytes index(file.begin() + static_cast<long>(indexAt), file.end());
  file.resize(indexAt);
  file.insert(file.end(), 40, 0x00);
  StoreU32LE(&index[8], end + 40);
  file.insert(file.end(), index.begin(), index.end());
  TraceFileState s;
  ASSERT_EQ(Open(s, Write("far.ad", file)), "");
  EXPECT_EQ(ReadError(s, -1000), "");
  EXPECT_EQ(ReadError(s, -1), "!!Fatal decompression error");
  EXPECT_FALSE(s.blockCache[1].valid);
  EXPECT_EQ(ReadError(s, -2), "!!Fatal decompression error");
  // Block 0 still reads.
  const std::uint8_t* r = ANA_FileStoredRecord(s, -1000, 0);
  EXPECT_EQ(std::memcmp(r, spec.records.data(), 12), 0);
}

// A block over 16 MiB is refused before it is read; its slot, which held
// another block, is not left valid with that block's records.
TEST_F(TraceFileTest, BlockOver16MiBLeavesTheSlotInvalid) {
  tracewriter::Spec spec = MakeSpec(257 * 512, 12, 2);
  Bytes file = tracewriter::Build(spec);
  const std::size_t entries = 258;
  const std::size_t indexAt = file.size() - 4 * entries;
  const std::uint32_t endAll = LoadU32LE(&file[indexAt + 4 * 257]);
  Bytes index(file.begin() + static_cast<long>(indexAt), file.end());
  file.resize(indexAt);
  const std::size_t grow = 0x1000001;
  file.insert(file.end(), grow, 0);
  StoreU32LE(&index[4 * 257], endAll + static_cast<std::uint32_t>(grow));
  file.insert(file.end(), index.begin(), index.end());
  TraceFileState s;
  ASSERT_EQ(Open(s, Write("huge.ad", file)), "");
  EXPECT_EQ(ReadError(s, -257 * 512), "");  // block 0 in slot 0
  EXPECT_TRUE(s.blockCache[0].valid);
  EXPECT_EQ(ReadError(s, -1), "!!Fatal decompression error");  // block 256, slot 0
  EXPECT_FALSE(s.blockCache[0].valid);
  EXPECT_EQ(ReadError(s, -2), "!!Fatal decompression error");
}

}  // namespace

namespace {

class TraceFileObjectTest : public TraceFileTest {
 protected:
  void SetUp() override {
    TraceFileTest::SetUp();
    ANA_InitObject(&source_);
    source_.name = "Analyzer";
    ANA_InitFromDescriptor(&file_, &source_, 0);
  }
  void TearDown() override {
    ANA_FreeObjectBuffers(&file_);
    TraceFileTest::TearDown();
  }
  std::string Load(const std::string& path) {
    try {
      return std::to_string(ANA_LoadTraceFileInto(&file_, path.c_str(), kTraceAnalyzerMagic));
    } catch (const TrapJump& e) {
      return Key(e);
    }
  }
  TraceSource source_;
  TraceObject file_;
};

// Records come out of the object's read callback by their record format.
TEST_F(TraceFileObjectTest, ReadCallbackUnpacksTheRecordFormats) {
  // Format 0 with 12-byte records: time and the address of a program fetch.
  tracewriter::Spec spec = MakeSpec(700, 12, 2, 699);
  ASSERT_EQ(Load(Write("a.ad", tracewriter::Build(spec))), "1");
  EXPECT_EQ(file_.stateFn(&file_, nullptr), 1);
  EXPECT_EQ(file_.First(), 0);
  EXPECT_EQ(file_.Last(), 699);
  EXPECT_EQ(file_.recordCount, 700);
  EXPECT_EQ(file_.packing, 2);
  EXPECT_EQ(*file_.savedCountCell, 700);
  EXPECT_EQ(*file_.depthCell, 700);
  TraceRecord r;
  for (std::int32_t n : {0, 511, 512, 699}) {
    ASSERT_EQ(file_.readFn(&file_, n, &r, 0xff), 0);
    const std::uint8_t* s = &spec.records[static_cast<std::size_t>(n) * 12];
    EXPECT_EQ(r.timestamp, static_cast<std::int64_t>(LoadU64LE(s)));
    EXPECT_EQ(r.address, LoadU32LE(s + 8));
    EXPECT_EQ(r.addressValue.offset, LoadU32LE(s + 8));
    EXPECT_EQ(r.flags, 0x8002u);  // a program fetch without its word
  }

  // Format 7 with 20-byte records: time and three format words.
  spec = MakeSpec(30, 20, 1);
  ASSERT_EQ(Load(Write("b.ad", tracewriter::Build(spec))), "1");
  ASSERT_EQ(file_.readFn(&file_, -30, &r, 0xff), 0);
  EXPECT_EQ(r.timestamp, static_cast<std::int64_t>(LoadU64LE(&spec.records[0])));
  EXPECT_EQ(r.formatWord64, LoadU32LE(&spec.records[8]));
  EXPECT_EQ(r.formatWord68, LoadU32LE(&spec.records[12]));
  EXPECT_EQ(r.formatWord72, LoadU32LE(&spec.records[16]));

  // Format 1 (wide, lane nibble inverted), raw 26-byte records without times.
  tracewriter::Spec wide;
  wide.recordSize = 26;
  wide.header.recordFormat = 1;
  wide.header.last = 4;
  wide.records.assign(26, 0);
  StoreU32LE(&wide.records[0], 0x10000040);
  StoreU32LE(&wide.records[4], 0xCAFEF00D);
  wide.records[23] = 1;     // control byte 2: a write
  wide.records[25] = 0x53;  // control byte 3 (inverted byte enables) 3, inverted byte 6 of control 5
  ASSERT_EQ(Load(Write("c.ad", tracewriter::Build(wide))), "1");
  ASSERT_EQ(file_.readFn(&file_, 4, &r, 0xff), 0);
  EXPECT_EQ(r.address, 0x10000040u);
  EXPECT_EQ(r.dataCopy[0], 0xCAFEF00Du);
  EXPECT_TRUE(TRACE_TimeIsUnset(r.timestamp));
  EXPECT_EQ(r.control[3], 0xF3);
  EXPECT_EQ(r.laneMask, 0xCu);
  EXPECT_EQ(r.width, 2);
  EXPECT_EQ(r.control[6], 0x0A);
  EXPECT_EQ(r.flags, 65u);

  // An empty name only closes the object.
  EXPECT_EQ(Load(""), "1");
  EXPECT_EQ(file_.stateFn(&file_, nullptr), -1);
  EXPECT_EQ(file_.File(), nullptr);
}

// A malformed file, or a packed one that does not unpack, leaves the object
// with the file it held before.
TEST_F(TraceFileObjectTest, MalformedFileLeavesTheObjectAsItWas) {
  const tracewriter::Spec spec = MakeSpec(10, 12, 0);
  ASSERT_EQ(Load(Write("good.ad", tracewriter::Build(spec))), "1");
  BufferedFile* const held = file_.File();
  Bytes bad = tracewriter::Build(MakeSpec(10, 12, 0));
  StoreU32LE(&bad[44], 11);
  Bytes gz = tracewriter::Gzip(tracewriter::Build(MakeSpec(10, 12, 0)));
  gz[gz.size() - 1] ^= 1;
  struct Case {
    const char* name;
    Bytes file;
    std::string result, key;
  };
  const Case cases[] = {{"bad.ad", bad, "#ana_invmagic", "#ana_invmagic"}, {"bad.gz", gz, "-1", "#com_unpackf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(Write(c.name, c.file)), c.result);
    EXPECT_EQ(WIN_MessageHelpKey(), c.key);
    EXPECT_EQ(file_.File(), held);
    EXPECT_EQ(file_.stateFn(&file_, nullptr), 1);
    EXPECT_EQ(file_.First(), -10);
    EXPECT_EQ(file_.Last(), -1);
    TraceRecord r;
    ASSERT_EQ(file_.readFn(&file_, -1, &r, 0xff), 0);
    EXPECT_EQ(r.timestamp, static_cast<std::int64_t>(LoadU64LE(&spec.records[9 * 12])));
  }
}

}  // namespace

namespace {

// The analyzer's LOAD object shows the file in place of the recording; a
// following load first closes the previous file.
TEST_F(TraceFileTest, AnalyzerLoadAndFileObjects) {
  const std::string good = Write("good.ad", tracewriter::Build(MakeSpec(100, 12, 2)));
  Bytes wrong = tracewriter::Build(MakeSpec(100, 12, 2));
  wrong[0] = 'X';
  const std::string bad = Write("bad.ad", wrong);
  auto read = [](const std::string& path, int loadFlag) {
    try {
      return std::to_string(ANA_ReadTraceFile(path.c_str(), 0, loadFlag));
    } catch (const TrapJump& e) {
      return Key(e);
    }
  };
  EXPECT_EQ(read(good, 0), "1");
  EXPECT_NE(ANA_LoadObject().File(), nullptr);
  EXPECT_EQ(ANA_LoadObject().role, kTraceRoleLoad);
  EXPECT_EQ(ANA_Analyzer().state & 0x10, 0x10);
  EXPECT_EQ(ANA_FileObject().File(), nullptr);

  EXPECT_EQ(read(good, 1), "1");
  EXPECT_NE(ANA_FileObject().File(), nullptr);
  EXPECT_EQ(ANA_FileObject().role, kTraceRoleFile);
  EXPECT_EQ(ANA_FileObject().First(), -100);

  // A file that is refused leaves the LOAD object and what the analyzer
  // shows as they were.
  EXPECT_EQ(read(bad, 0), "#ana_invmagic");
  EXPECT_NE(ANA_LoadObject().File(), nullptr);
  EXPECT_EQ(ANA_LoadObject().stateFn(&ANA_LoadObject(), nullptr), 1);
  EXPECT_EQ(ANA_LoadObject().First(), -100);
  EXPECT_EQ(ANA_Analyzer().state & 0x10, 0x10);
  EXPECT_NE(ANA_FileObject().File(), nullptr);

  EXPECT_EQ(read("", 1), "1");
  EXPECT_EQ(ANA_FileObject().File(), nullptr);
}

}  // namespace

namespace {

// The seeds of the trace file fuzz target are written by a packer of their
// own (tests/fuzz/make_corpus.py): they load, and their records are those
// the script meant.
TEST_F(TraceFileTest, FuzzSeedsOfAnotherPackerLoad) {
  struct Seed {
    const char* name;
    int count;
    bool wide;
  };
  const Seed seeds[] = {{"raw12", 40, false},        {"packed12", 600, false},  {"packed20", 40, true},
                        {"raw20_flow", 40, true},     {"packed12_lzw", 100, false}, {"raw12_gzip", 50, false},
                        {"packed12_lzw_checked", 100, false}};
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    TraceFileState s;
    ASSERT_EQ(Open(s, std::string(KVN_SOURCE_DIR) + "/tests/fuzz/corpus/tracefile/" + seed.name), "");
    ASSERT_EQ(s.recordCount, seed.count);
    std::uint64_t t = (1ull << 32) + 1000;
    for (int i = 0; i < seed.count; ++i) {
      static constexpr std::int64_t kSteps[] = {5, 0, 70000, -1, 3};
      t += static_cast<std::uint64_t>(kSteps[i % 5]);
      const std::uint8_t* r = ANA_FileStoredRecord(s, s.first + i, kTraceReadSequential);
      ASSERT_EQ(LoadU64LE(r), t) << i;
      ASSERT_EQ(LoadU32LE(r + 8), 0x10000000u + 4u * static_cast<std::uint32_t>(i % 13)) << i;
      if (seed.wide) {
        ASSERT_EQ(LoadU32LE(r + 12), static_cast<std::uint32_t>(i % 3)) << i;
        ASSERT_EQ(LoadU32LE(r + 16), 0x21u) << i;
      }
    }
    ANA_CloseTraceContent(s);
  }
  TraceFileState s;
  EXPECT_EQ(Open(s, std::string(KVN_SOURCE_DIR) + "/tests/fuzz/corpus/tracefile/count_beyond"), "#ana_invmagic");
}

}  // namespace

namespace {

// While it lives, the process writes no file longer than the limit: a write
// past it fails (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit now = old_;
    now.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*previous_)(int) = SIG_DFL;
};

// Damaged and lying trace files: each is refused with its message, leaves
// nothing in the temporary directory, never writes an unpacked copy longer
// than twice what the file declares, and the trace loaded before stays with
// its records.
TEST_F(TraceFileTest, RefusedFilesKeepTheLoadedTrace) {
  const tracewriter::Spec goodSpec = MakeSpec(1000, 12, 0);
  const Bytes goodContent = tracewriter::Build(goodSpec);
  const std::string good = Write("good.ad", goodContent);

  // A content whose header declares another count than it holds.
  auto declaring = [](std::uint32_t count, std::size_t held, std::size_t zeros = 0) {
    tracewriter::Spec spec = MakeSpec(held, 12, 0);
    Bytes b = tracewriter::Build(spec);
    StoreU32LE(&b[44], count);
    b.insert(b.end(), zeros, 0);
    return b;
  };
  auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
  struct Case {
    std::string name;
    Bytes file;
    std::string key;
  };
  std::vector<Case> cases = {
      {"ZIP declaring fewer records than its stream holds", tracewriter::Gzip(declaring(500, 1000)), "#com_unpackf"},
      {"ZIP declaring more records than its stream holds", tracewriter::Gzip(declaring(2000, 1000)), "#com_unpackf"},
      {"PACK declaring fewer records than its stream holds", tracewriter::Lzw(declaring(500, 1000)), "#com_unpackf"},
      {"PACK declaring more records than its stream holds", tracewriter::Lzw(declaring(2000, 1000)), "#com_unpackf"},
      // 1000 records and 32 MB of zeros behind them.
      {"ZIP stream far longer than declared", tracewriter::Gzip(declaring(1000, 1000, 32u << 20)), "#com_unpackf"},
      {"PACK stream far longer than declared", tracewriter::Lzw(declaring(1000, 1000, 32u << 20)), "#com_unpackf"},
      {"raw trace cut short", cut(goodContent, goodContent.size() - 5), "#ana_invmagic"},
      {"PACK of what is not a trace file", tracewriter::Lzw(Bytes(5000, 'x')), "#ana_invmagic"},
  };
  // Every single-byte change at 64 places of a small packed file as SAVE
  // /PACK writes it, and 16 cuts of it: a change of the "KVN" mark makes it a
  // plain file that is no trace file.
  const Bytes packed = tracewriter::Lzw(tracewriter::Build(MakeSpec(300, 12, 2)));
  for (std::size_t i = 0; i < 64; ++i) {
    const std::size_t at = i * (packed.size() - 1) / 63;
    Bytes b = packed;
    b[at] ^= static_cast<std::uint8_t>(1u << (i % 8));
    cases.push_back({"PACK with byte " + std::to_string(at) + " changed", b, at < 4 ? "#ana_invmagic" : "#com_unpackf"});
  }
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t n = i * packed.size() / 16;
    cases.push_back({"PACK cut to " + std::to_string(n) + " bytes", cut(packed, n), n < 4 ? "#ana_invmagic" : "#com_unpackf"});
  }

  auto read = [](const std::string& path) {
    try {
      const int result = ANA_ReadTraceFile(path.c_str(), 0, 0);
      return result == -1 ? std::string(WIN_MessageHelpKey()) : std::to_string(result);
    } catch (const TrapJump& e) {
      return Key(e);
    }
  };
  ASSERT_EQ(read(good), "1");
  const TraceObject& load = ANA_LoadObject();
  const std::size_t declared = goodContent.size();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad" + std::to_string(k) + ".ad", c.file);
    {
      const FileSizeLimit limit(2 * declared);
      EXPECT_EQ(read(path), c.key);
    }
    EXPECT_TRUE(std::filesystem::is_empty(tempDir_)) << "an unpacked copy is left";
    ASSERT_NE(load.File(), nullptr);
    EXPECT_EQ(ANA_Analyzer().state & 0x10, 0x10);
    EXPECT_EQ(load.recordCount, 1000);
    EXPECT_EQ(load.First(), -1000);
    EXPECT_EQ(load.Last(), -1);
    TraceObject& o = ANA_LoadObject();
    for (std::int32_t n : {-1000, -1}) {
      TraceRecord r;
      ASSERT_EQ(o.readFn(&o, n, &r, 0xff), 0);
      const std::uint8_t* stored = &goodSpec.records[static_cast<std::size_t>(n + 1000) * 12];
      EXPECT_EQ(r.timestamp, static_cast<std::int64_t>(LoadU64LE(stored))) << n;
      EXPECT_EQ(r.address, LoadU32LE(stored + 8)) << n;
    }
  }
  // The good file packed both ways loads.
  for (const Bytes& b : {tracewriter::Lzw(goodContent), tracewriter::Gzip(goodContent)}) {
    EXPECT_EQ(read(Write("again.ad", b)), "1");
    EXPECT_EQ(load.recordCount, 1000);
  }
}

// A file saved with /PACK before packed files carried a check sum (made by
// fixtures/make_old_pack.sh) loads with all its records, and the message
// says that it has no check sum.
TEST_F(TraceFileTest, PackedFileWithoutCheckSumLoadsAndSaysSo) {
  const std::string old = std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/old_pack.ad";
  ASSERT_EQ(ANA_ReadTraceFile(old.c_str(), 0, 0), 1);
  char text[256] = {};
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_NE(std::string(text).find("no check sum"), std::string::npos) << text;
  TraceObject& o = ANA_LoadObject();
  ASSERT_EQ(o.recordCount, 1000);
  EXPECT_EQ(o.First(), -1000);
  for (std::int32_t n = -1000; n <= -1; ++n) {
    TraceRecord r;
    ASSERT_EQ(o.readFn(&o, n, &r, 0xff | kTraceReadSequential), 0);
    ASSERT_EQ(r.timestamp, 100 * (n + 1001)) << n;
    ASSERT_EQ(r.address, 0x2000u + 4u * static_cast<std::uint32_t>(n + 1000)) << n;
  }
  // Without a check sum the records are read once: a content whose last block
  // holds a record fewer than its count says is refused, and the trace stays.
  Bytes shortBlock = tracewriter::Build(MakeSpec(999, 12, 2));
  StoreU32LE(&shortBlock[44], 1000);
  struct Case {
    const char* name;
    Bytes content;
    std::string key;
  };
  const Case cases[] = {{"whole blocks", tracewriter::Build(MakeSpec(1000, 12, 2)), ""},
                        {"a record short", shortBlock, "#ana_invmagic"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("unchecked.ad", lzwtest::LiteralContainer(c.content));
    try {
      EXPECT_EQ(ANA_ReadTraceFile(path.c_str(), 0, 0), 1);
      EXPECT_EQ(c.key, "");
      WIN_CopyMessageText(text, sizeof text);
      EXPECT_NE(std::string(text).find("no check sum"), std::string::npos) << text;
    } catch (const TrapJump& e) {
      EXPECT_EQ(Key(e), c.key);
    }
    EXPECT_EQ(ANA_LoadObject().recordCount, 1000);
  }
}

}  // namespace
