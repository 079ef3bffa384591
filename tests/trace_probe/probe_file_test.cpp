// The probe's trace files: a recording of the emulated module saved plain,
// LZW-packed and gzip-packed loads again with the same records, numbers
// and times (also with four samples per entry); files that do not hold
// what their head declares are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "emu/emubox.h"
#include "tests/support/box_fixture.h"
#include "trace/probe/probe.h"

namespace {

// A file that can't be opened gives an empty vector rather than an error, so callers check the
// size before indexing or fail on the contents.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation matters because the refusal test rewrites one path for each case: the 100-byte cut
// file must not keep the tail of the longer one before it.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Drives the probe through its global functions over an emulated module. Record fills a recording,
// a test saves it and loads it back, and ExpectSameRecords compares the source object with the
// file object.
class ProbeFileTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be checked here before the box is used.
    if (HasFatalFailure()) return;
    EMU_SetModuleList({1, 0x50});
    EMU_AssignModuleRoles({1, 0x50}, 0xFF);
    PROBE_Init(0);
    ASSERT_EQ(PROBE_StateByte(), kProbeDisable);
  }
  void TearDown() override {
    PROBE_LoadFile("", false, true);
    PROBE_LeaveFileMode();
    EMU_SetModuleList({});
    EMU_AssignModuleRoles({}, 0);
    BoxEmulatorTest::TearDown();
  }
  void Record(int n) {
    PROBE_Arm();
    {
      // The lock covers only the direct writes to the emulated module; the inner block releases it
      // before the status poll.
      auto lock = box_.Lock();
      for (int i = 0; i < n; ++i) {
        ProbeEmulator::Record r;
        // The index lands in both low 16-bit words, so a shifted or swapped record shows up: i = 3
        // gives 0x1111000000030003 with delta 3 and flags 2.
        StoreU64LE(r.sample.data(), 0x1111000000000000ull + static_cast<std::uint64_t>(i) * 0x00010001ull);
        r.delta = static_cast<std::uint32_t>(i % 7);
        r.flags = static_cast<std::uint8_t>(i % 2 ? 2 : 0);
        box_.probe.Write(r);
      }
      box_.probe.state = 0;
      box_.probe.timestamp = 5000;
      box_.probe.activity = ~0ull;
    }
    PROBE_StatusPoll();
    ASSERT_EQ(PROBE_GetState(&PROBE_Source(), nullptr), 1);
  }
  std::string Path(const char* name) const { return dir_.path() + "/" + name; }
  // The number ranges must agree before records are compared one by one. The first difference ends
  // the comparison, and its record number is printed.
  static void ExpectSameRecords(TraceObject& a, TraceObject& b) {
    ASSERT_EQ(a.First(), b.First());
    ASSERT_EQ(a.Last(), b.Last());
    for (std::int32_t n = a.First(); n <= a.Last(); ++n) {
      TraceRecord x, y;
      a.readFn(&a, n, &x, 0);
      b.readFn(&b, n, &y, 0);
      ASSERT_EQ(x.timestamp, y.timestamp) << n;
      ASSERT_EQ(x.formatWord64, y.formatWord64) << n;
      ASSERT_EQ(x.formatWord68, y.formatWord68) << n;
      ASSERT_EQ(x.control[0], y.control[0]) << n;
    }
  }
};

TEST_F(ProbeFileTest, SavedFilesLoadWithTheSameRecordsInEveryPacking) {
  Record(1500);
  struct Case {
    const char* name;
    ProbeFilePacking packing;
  };
  // Plain has to come first: the LZW case compares its declared length with plain.ad, and the end
  // of the test loads that file again.
  for (const Case& c : {Case{"plain.ad", ProbeFilePacking::Plain}, Case{"pack.ad", ProbeFilePacking::Lzw},
                        Case{"zip.ad", ProbeFilePacking::Gzip}}) {
    const std::string path = Path(c.name);
    ASSERT_EQ(PROBE_SaveFile(path.c_str(), PROBE_Source().First(), PROBE_Source().Last(), c.packing), 1) << c.name;
    const std::vector<std::uint8_t> bytes = Bytes(path);
    ASSERT_GE(bytes.size(), 8u) << c.name;
    switch (c.packing) {
      case ProbeFilePacking::Plain:
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 30), "korvane zarn hollow data      ");
        EXPECT_EQ(bytes[30], 0x1A);
        EXPECT_EQ(LoadU32LE(&bytes[64]), 17u);
        EXPECT_EQ(LoadU32LE(&bytes[68]), 1500u);
        EXPECT_EQ(LoadU32LE(&bytes[72]), 0xFFFFFFFFu);
        // The set-up block closes the file.
        EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "))))");
        break;
      case ProbeFilePacking::Lzw: {
        // The explicit length 4 keeps the NUL in the expected string; without it the literal would
        // end after three characters and never match.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("KVN\0", 4));
        const std::vector<std::uint8_t> plain = Bytes(Path("plain.ad"));
        // Offset 4 of the LZW file holds the unpacked length, which is the size of the plain file
        // of the same recording.
        EXPECT_EQ(LoadU32LE(&bytes[4]), plain.size());
        break;
      }
      case ProbeFilePacking::Gzip:
        EXPECT_EQ(bytes[0], 0x1F);
        EXPECT_EQ(bytes[1], 0x8B);
        // The external integrity check runs just where the host has gzip; elsewhere the two magic
        // bytes and the reload have to do.
        if (std::system("gzip --version >/dev/null 2>&1") == 0) {
          EXPECT_EQ(std::system(("gzip -t <'" + path + "'").c_str()), 0);
        }
        break;
    }
    // With true as the last argument the file goes to the separate file object, so the recording
    // stays available for the comparison.
    ASSERT_EQ(PROBE_LoadFile(path.c_str(), false, true), 1) << c.name;
    ExpectSameRecords(PROBE_Source(), PROBE_FileObject());
  }
  // LOAD replaces the recording in every display until it is left.
  ASSERT_EQ(PROBE_LoadFile(Path("plain.ad").c_str(), false, false), 1);
  EXPECT_EQ(PROBE_StateByte(), kProbeOff | kProbeLoaded);
  EXPECT_EQ(PROBE_CurrentObject(), &PROBE_LoadObject());
  ASSERT_EQ(PROBE_LoadFile("", false, false), 1);
  EXPECT_EQ(PROBE_StateByte(), kProbeOff);
}

TEST_F(ProbeFileTest, A400MhzFileKeepsTheRecordNumbersAndTimes) {
  PROBE_Setup().speed = ProbeSpeed::Mhz400;
  // The speed has to take effect before recording, since it decides how many records each entry
  // yields.
  PROBE_UpdateConfig();
  Record(300);
  // 300 entries of four samples give 1200 records, numbered from -1200.
  ASSERT_EQ(PROBE_Source().First(), -1200);
  const std::string path = Path("fast.ad");
  ASSERT_EQ(PROBE_SaveFile(path.c_str(), PROBE_Source().First(), PROBE_Source().Last(), ProbeFilePacking::Plain), 1);
  // Every fourth record: one 17-byte record per entry.
  EXPECT_EQ(LoadU32LE(&Bytes(path)[68]), 300u);
  ASSERT_EQ(PROBE_LoadFile(path.c_str(), false, true), 1);
  ExpectSameRecords(PROBE_Source(), PROBE_FileObject());
}

TEST_F(ProbeFileTest, FilesThatDoNotHoldTheirHeadAreRefused) {
  Record(100);
  const std::string path = Path("good.ad");
  ASSERT_EQ(PROBE_SaveFile(path.c_str(), PROBE_Source().First(), PROBE_Source().Last(), ProbeFilePacking::Plain), 1);
  const std::vector<std::uint8_t> good = Bytes(path);
  struct Case {
    const char* what;
    void (*change)(std::vector<std::uint8_t>& b);
  };
  const std::vector<Case> cases = {
      {"another magic", [](std::vector<std::uint8_t>& b) { b[8] = 'X'; }},
      {"more records than the file holds", [](std::vector<std::uint8_t>& b) { StoreU32LE(&b[68], 1000000); }},
      {"a record size of its own", [](std::vector<std::uint8_t>& b) { StoreU32LE(&b[64], 16); }},
      {"cut inside the head", [](std::vector<std::uint8_t>& b) { b.resize(100); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the good file, so a refusal comes from that one
    // change.
    std::vector<std::uint8_t> bad = good;
    c.change(bad);
    const std::string badPath = Path("bad.ad");
    WriteBytes(badPath, bad);
    // Clearing the message first ensures that the key checked below was raised by this load.
    WIN_ClearMessageLine();
    bool raised = false;
    try {
      PROBE_LoadFile(badPath.c_str(), false, true);
    } catch (const TrapJump&) {
      raised = true;
    }
    EXPECT_TRUE(raised) << c.what;
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#ana_invmagic") << c.what;
    // A refused file must also leave the file object without a recording, not with part of one.
    EXPECT_EQ(PROBE_FileObject().stateFn(&PROBE_FileObject(), nullptr), -1) << c.what;
  }
  // The port analyzer's magic is taken for the same layout.
  std::vector<std::uint8_t> port = good;
  // The text is padded to exactly 30 characters, so it replaces the whole magic and leaves the
  // 0x1A at offset 30 alone.
  const std::string magic = "korvane port analyzer2 data   ";
  std::copy(magic.begin(), magic.end(), port.begin());
  WriteBytes(Path("port.ad"), port);
  EXPECT_EQ(PROBE_LoadFile(Path("port.ad").c_str(), false, true), 1);
}

}  // namespace
