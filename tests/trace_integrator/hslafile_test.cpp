// The integrator's trace files: recordings of the emulated module in each
// sampling mode saved by the trace core's SAVE (plain, LZW and gzip) load
// again with the same records, numbers and times; the head carries the
// time base, the file kind 8 and the record format, the analog masks and
// the set-up block at the end; older files with shorter records load
// without the fields they lack; files that do not hold their head are
// refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "tests/support/integrator_emulator_upload.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "trace/core/tracesave.h"
#include "trace/integrator/hslafile.h"
#include "trace/integrator/hslarec.h"

namespace {

// Fills the emulated module with a seeded random recording, saves it, loads it back and compares
// file and live records byte by byte. Record must run first, since it sets the mode, uploads the
// recording and fixes the zero time that the saved head is checked against. The load flag of
// HSLA_LoadFile picks which of two objects receives a file, and TearDown empties both. Two further
// tests build or damage heads by hand, at the same byte offsets that the round trip checks in a
// plain file.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators skip no whitespace, so every byte arrives; a file that cannot be
  // opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier content whole, so a shorter image leaves no old tail behind. The stream closes
// on return, which puts the bytes on disk before a loader opens the path.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Byte view of a record, for fields the tests address by offset; it is valid only as long as the
// record itself.
const std::uint8_t* Bytes(const TraceRecord& r) { return reinterpret_cast<const std::uint8_t*>(&r); }

class HslaFileTest : public IntegratorTest {
 protected:
  void TearDown() override {
    // An empty name unloads: first the object filled with load false, then the one filled with
    // load true. Both go before the base class takes down the fixture.
    HSLA_LoadFile("", false, false);
    HSLA_LoadFile("", false, true);
    {
      auto lock = box_.Lock();
      // The callback holds a share of the recording, so clearing it under the lock ends the
      // emulator's use of that data between tests.
      box_.integrator.readStream = nullptr;
    }
    IntegratorTest::TearDown();
  }
  // A classic recording of the mode, uploaded.
  void Record(std::uint8_t mode, int n) {
    Module(false);
    HSLA_Settings().mode[0] = mode;
    HSLA_ApplyConfig();
    // The fixed seed gives the same records on every run, so a failing record number can be found
    // again.
    std::mt19937 rng(77);
    auto rec = std::make_shared<hsla_emu::Recording>();
    rec->classic = hsla_emu::MakeClassic(rng, n, 1000, 123456789).records;
    rec->twoGig = mode == kHsla2Ghz;
    {
      auto lock = box_.Lock();
      // Capturing the shared pointer by value keeps the recording alive after Record returns, as
      // the emulator answers reads later.
      box_.integrator.readStream = [rec](EmuMessage& m, bool newer) { return rec->Answer(m, newer); };
      box_.integrator.counter = static_cast<std::uint32_t>(rec->classic.size());
      box_.integrator.state = 0;
    }
    HSLA_Runtime().uploadNeeded = true;
    TraceSource& s = HSLA_Source();
    // A fatal assertion in this helper leaves only Record; the calling test goes on.
    ASSERT_EQ(s.stateFn(&s, nullptr), 1);
    *s.zeroTime = 0x123456789A;
  }
  std::string Path(const char* name) const { return dir_.path() + "/" + name; }
  // The fields the file keeps of a record of the format.
  static void ExpectSame(const TraceRecord& live, const TraceRecord& file, std::uint8_t format, bool full,
                         const std::string& what) {
    const std::uint8_t* a = Bytes(live);
    const std::uint8_t* b = Bytes(file);
    ASSERT_EQ(file.timestamp, live.timestamp) << what;
    // Counts bytes, not channels: the 250 MHz format compares bytes 64 to 95, the 500 MHz format
    // 64 to 79, and the 2 GHz format byte 64 alone.
    const int channels = format == kHslaFile250 ? 32 : format == kHslaFile500 ? 16 : 1;
    for (int i = 0; i < channels; ++i) ASSERT_EQ(b[64 + i], a[64 + i]) << what << " byte " << 64 + i;
    ASSERT_EQ(b[96], a[96]) << what;
    if (format == kHslaFile250) {
      // Byte 97 is compared for the 250 MHz format alone; byte 96 is compared for every format.
      ASSERT_EQ(b[97], a[97]) << what;
    }
    ASSERT_EQ(b[4], a[4]) << what;
    // With full false, bytes 0 and 6 are expected at the fixed values 1 and 0 instead of the live
    // ones.
    ASSERT_EQ(b[0], full ? a[0] : 1) << what;
    ASSERT_EQ(b[6], full ? a[6] : 0) << what;
    // Files do not keep the flag word of live records.
    ASSERT_EQ(file.flags, 0u) << what;
  }
};

TEST_F(HslaFileTest, SavedRecordingsLoadWithTheSameRecordsInEveryModeAndPacking) {
  struct Mode {
    const char* what;
    std::uint8_t mode;
    std::uint8_t format;
    int records;
  };
  const Mode modes[] = {{"250 MHz", kHsla250Mhz, kHslaFile250, 700},
                        {"500 MHz", kHsla500Mhz, kHslaFile500, 700},
                        {"2 GHz", kHsla2Ghz, kHslaFile2G, 40}};
  struct Packing {
    const char* name;
    TraceWholePacking packing;
    bool blocks;
  };
  const Packing packings[] = {{"plain.ad", TraceWholePacking::None, false},
                              {"blocks.ad", TraceWholePacking::None, true},
                              {"lzw.ad", TraceWholePacking::Lzw, true},
                              {"gzip.ad", TraceWholePacking::Gzip, false}};
  for (const Mode& m : modes) {
    Record(m.mode, m.records);
    TraceSource& s = HSLA_Source();
    for (const Packing& p : packings) {
      const std::string what = std::string(m.what) + " " + p.name;
      const std::string path = Path(p.name);
      ASSERT_EQ(ANA_SaveTraceFile(&s, path.c_str(), s.First(), s.Last(), p.blocks, p.packing), 1) << what;
      const std::vector<std::uint8_t> bytes = FileBytes(path);
      // Only the plain packing without blocks has the head readable at fixed offsets; the other
      // variants are checked through loading alone.
      if (p.packing == TraceWholePacking::None && !p.blocks) {
        ASSERT_GT(bytes.size(), 80u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 30), "korvane halver moorstead data ") << what;
        // The value needs more than 32 bits, so a time base cut to its low half would show here.
        EXPECT_EQ(LoadU64LE(&bytes[32]), 0x123456789Au) << what;
        EXPECT_EQ(bytes[54], 8) << what;
        EXPECT_EQ(bytes[55], m.format) << what;
        EXPECT_EQ(bytes[56], kHslaPackedSize[m.format]) << what;
        EXPECT_EQ(LoadU32LE(&bytes[60]), static_cast<std::uint32_t>(s.Last() - s.First() + 1)) << what;
        // Record numbers are signed and may be negative, hence the cast: a stored 0xFFFFFFFF means
        // last record -1.
        EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(&bytes[64])), s.Last()) << what;
        EXPECT_EQ(LoadU16LE(&bytes[72]), HSLA_Settings().analogPresent) << what;
        // The set-up script closes the file.
        EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "))))") << what;
      }
      for (const bool load : {false, true}) {
        try {
          // A refused load leaves by TrapJump rather than a return value; catching it reports the
          // warning text with the mode and packing.
          ASSERT_EQ(HSLA_LoadFile(path.c_str(), false, load), 1) << what;
        } catch (const TrapJump&) {
          FAIL() << what << ": " << Warned();
        }
        TraceObject& f = load ? HSLA_LoadObject() : HSLA_FileObject();
        ASSERT_EQ(f.First(), s.First()) << what;
        ASSERT_EQ(f.Last(), s.Last()) << what;
        EXPECT_EQ(*f.zeroTime, 0x123456789A) << what;
        for (std::int32_t n = s.First(); n <= s.Last(); ++n) {
          TraceRecord live, file;
          s.readFn(&s, n, &live, 0);
          f.readFn(&f, n, &file, 0);
          ExpectSame(live, file, m.format, true, what + " record " + std::to_string(n));
        }
      }
      // The second pass loaded with load true, so the loaded bit is set and that object is now the
      // current one.
      EXPECT_EQ(HSLA_StateByte() & kHslaLoaded, kHslaLoaded) << what;
      EXPECT_EQ(HSLA_CurrentObject(), &HSLA_LoadObject()) << what;
      // Unloading clears the bit again, so the next packing does not pass on a state left over
      // from this one.
      ASSERT_EQ(HSLA_LoadFile("", false, true), 1);
      EXPECT_EQ(HSLA_StateByte() & kHslaLoaded, 0) << what;
    }
  }
}

// A file of the older layout: the record bytes 0 and 6 (format 2: the
// last byte) are not stored.
std::vector<std::uint8_t> OldFile(std::uint8_t format, int n) {
  std::vector<std::uint8_t> f(80, 0);
  const std::string magic = "korvane halver moorstead data ";
  std::copy(magic.begin(), magic.end(), f.begin());
  f[30] = 0x1A;
  StoreU64LE(&f[32], 5000);
  f[54] = 8;
  f[55] = format;
  StoreU32LE(&f[56], static_cast<std::uint32_t>(kHslaPackedOldSize[format]));
  StoreU32LE(&f[60], static_cast<std::uint32_t>(n));
  // The last record number is -1, so n records run from -n to -1; 30 records give a first number
  // of -30.
  StoreU32LE(&f[64], 0xFFFFFFFFu);
  StoreU32LE(&f[68], 0x80000000u);
  for (int i = 0; i < n; ++i) {
    std::vector<std::uint8_t> r(kHslaPackedOldSize[format], 0);
    StoreU64LE(r.data(), static_cast<std::uint64_t>(100 * i));
    // The timestamp fills bytes 0 to 7. Each later byte holds record index plus offset, modulo
    // 256, so a byte taken from the wrong place shows up as a wrong value.
    for (std::size_t k = 8; k < r.size(); ++k) r[k] = static_cast<std::uint8_t>(i + k);
    f.insert(f.end(), r.begin(), r.end());
  }
  return f;
}

TEST_F(HslaFileTest, OlderFilesLoadWithoutTheFieldsTheyLack) {
  Module(false);
  for (const std::uint8_t format : {kHslaFile250, kHslaFile500, kHslaFile2G}) {
    const std::string path = Path("old.ad");
    WriteBytes(path, OldFile(format, 30));
    ASSERT_EQ(HSLA_LoadFile(path.c_str(), false, false), 1) << int{format};
    TraceObject& f = HSLA_FileObject();
    ASSERT_EQ(f.First(), -30);
    for (int i = 0; i < 30; ++i) {
      // A record buffer that held another record: nothing of it is left in
      // the file record.
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = 0x20000000u;
      reinterpret_cast<std::uint8_t*>(&r)[6] = 3;
      f.readFn(&f, -30 + i, &r, 0);
      const std::uint8_t* b = Bytes(r);
      ASSERT_EQ(r.timestamp, 100 * i);
      ASSERT_EQ(b[64], static_cast<std::uint8_t>(i + 8)) << int{format};
      // Offset of record byte 4 in the packed record: 8 timestamp bytes, then 32, 16 or 1 channel
      // bytes, then 2, 1 or 1 more, giving 42, 25 and 10. In the 250 MHz format, record 29 must
      // therefore read 29 + 42 = 71.
      const std::size_t status = format == kHslaFile250 ? 42 : format == kHslaFile500 ? 25 : 10;
      ASSERT_EQ(b[4], static_cast<std::uint8_t>(i + status)) << int{format};
      // Bytes 0 and 6 are not in the old layout, so the reader must write these defaults itself;
      // the buffer held 3 in byte 6 beforehand.
      ASSERT_EQ(b[0], 1);
      ASSERT_EQ(b[6], 0);
      ASSERT_EQ(r.flags, 0u);
    }
  }
}

TEST_F(HslaFileTest, FilesThatDoNotHoldTheirHeadAreRefused) {
  Record(kHsla250Mhz, 100);
  TraceSource& s = HSLA_Source();
  const std::string path = Path("good.ad");
  ASSERT_EQ(ANA_SaveTraceFile(&s, path.c_str(), s.First(), s.Last(), false, TraceWholePacking::None), 1);
  const std::vector<std::uint8_t> good = FileBytes(path);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each edits the image
    // in place.
    void (*change)(std::vector<std::uint8_t>& b);
  };
  const Case cases[] = {
      {"another magic", [](std::vector<std::uint8_t>& b) { b[8] = 'X'; }},
      {"more records than the file holds", [](std::vector<std::uint8_t>& b) { StoreU32LE(&b[60], 1000000); }},
      {"a record format of no mode", [](std::vector<std::uint8_t>& b) { b[55] = 3; }},
      {"records too short for the format", [](std::vector<std::uint8_t>& b) { b[56] = 12; }},
      {"cut inside the head", [](std::vector<std::uint8_t>& b) { b.resize(70); }},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy of the good file, so exactly one damage is tested at a
    // time.
    std::vector<std::uint8_t> bad = good;
    c.change(bad);
    const std::string badPath = Path("bad.ad");
    WriteBytes(badPath, bad);
    // Clearing the line first ensures that the warning read below comes from this case and not the
    // one before.
    WIN_ClearMessageLine();
    bool raised = false;
    try {
      HSLA_LoadFile(badPath.c_str(), false, false);
    } catch (const TrapJump&) {
      raised = true;
    }
    EXPECT_TRUE(raised) << c.what;
    EXPECT_EQ(Warned(), "#ana_invmagic") << c.what;
    // A refused file must not stay attached: the object has no file open after the error.
    EXPECT_EQ(HSLA_FileObject().File(), nullptr) << c.what;
  }
}

}  // namespace
