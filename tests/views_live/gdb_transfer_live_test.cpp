// Whole memory transfers through the GDB back-end against QEMU's NIOS II
// system emulator, after SYStem.Up as the program does it: the back-end
// takes QEMU's packet size, a 16 MiB Data.SAVE.Binary holds what
// Data.LOAD.Binary wrote and what nios2-elf-gdb's "dump binary memory" of
// the same range gives, a 4 MiB Data.LOAD.Elf reads back equal, and loads of
// 1 and 4 MiB and of an executable with several segments are what
// nios2-elf-gdb's "dump binary memory" reads back.  Skips when QEMU is not
// installed; the comparison with gdb needs nios2-elf-gdb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "drivers/drvgdb.h"
#include "emu/emumsg.h"
#include "symbols/load.h"
#include "tests/support/gdb_script_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"
#include "views/loadrows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRam = 0x10000000;  // 128 MiB on nios2-generic-nommu
constexpr std::uint32_t kMiB = 1u << 20;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where two images first differ, for the failure message.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  const auto at = std::mismatch(a.begin(), a.end(), b.begin());
  if (at.first == a.end()) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "at offset 0x%zx", static_cast<std::size_t>(at.first - a.begin()));
  return text;
}

// The memory requests the back-end sent, as its packet trace keeps them.
std::vector<std::string> SentPackets(char kind) {
  std::vector<std::string> out;
  for (const std::string& line : GDBRSP_TraceLines())
    if (line.size() > 8 && line.compare(0, 8, "putpkt: ") == 0 && line[8] == kind) out.push_back(line.substr(8, 24));
  return out;
}

class GdbTransferLiveTest : public GdbScriptTest {
 protected:
  void SetUp() override {
    GdbScriptTest::SetUp();
    if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  }
  void TearDown() override {
    GdbScriptTest::TearDown();
    qemu_.reset();
  }

  // QEMU held at reset on a loop at the start of RAM, its monitor on a
  // socket, and the debugger brought up on it.
  void StartQemu() {
    const std::string image = qemugdb::WriteImage(dir_ / "loop.bin", {0x003FFF06u});
    port_ = peers::FreePort();
    monitorPath_ = dir_ / "monitor.sock";
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S",
                                 "-display", "none", "-serial", "none", "-monitor",
                                 "unix:" + monitorPath_ + ",server,nowait", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port_)},
        dir_ / "qemu.out", 600);
    ASSERT_TRUE(peers::WaitForTcp(port_)) << qemu_->Output();
    LOAD_RegisterCommands();
    StartOn("tcp:127.0.0.1:" + std::to_string(port_));
    ASSERT_EQ(Run("SYStem.Up"), 1) << WIN_MessageHelpKey();
  }

  // Words of target memory as QEMU's monitor shows them.
  std::vector<std::uint32_t> MonitorWords(std::uint32_t address, int count) {
    peers::Monitor monitor(monitorPath_);
    return monitor.ok() ? monitor.Words(address, count) : std::vector<std::uint32_t>{};
  }

  std::unique_ptr<peers::Process> qemu_;
  int port_ = 0;
  std::string monitorPath_;
};

TEST_F(GdbTransferLiveTest, SixteenMiBSavedAreWhatWasLoadedAndWhatGdbDumps) {
  StartQemu();
  constexpr std::uint32_t kSize = 16 * kMiB;
  const Bytes pattern = qemugdb::Pattern(kSize);
  const std::string in = dir_ / "pattern.bin", out = dir_ / "saved.bin";
  WriteBytes(in, pattern);
  char line[256];
  std::snprintf(line, sizeof line, "Data.LOAD.Binary %s 0x%x", in.c_str(), kRam);
  ASSERT_EQ(Run(line), 1) << WIN_MessageHelpKey();
  // QEMU names 0x1000 characters: messages of 4076 bytes, each in two "M"
  // packets of 2038 bytes (a packet and the acknowledgement in front of it
  // fit the size), the last message 400 bytes.
  const std::vector<std::string> writes = SentPackets('M');
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[writes.size() - 3].substr(0, 14), "M10ffee84,7f6:");
  EXPECT_EQ(writes[writes.size() - 2].substr(0, 14), "M10fff67a,7f6:");
  EXPECT_EQ(writes.back().substr(0, 14), "M10fffe70,190:");
  const std::vector<std::uint32_t> last = MonitorWords(kRam + kSize - 16, 4);
  ASSERT_EQ(last.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(last[i], LoadU32LE(pattern.data() + kSize - 16 + 4 * i)) << i;

  std::snprintf(line, sizeof line, "Data.SAVE.Binary %s 0x%x--0x%x", out.c_str(), kRam, kRam + kSize - 1);
  ASSERT_EQ(Run(line), 1) << WIN_MessageHelpKey();
  const Bytes saved = ReadFile(out);
  EXPECT_TRUE(saved == pattern) << FirstDifference(saved, pattern);
  // Pieces of at most (0x1000 - 8) / 2 bytes, two to each message.
  const std::vector<std::string> reads = SentPackets('m');
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[reads.size() - 3], "m10ffee84,7fc");
  EXPECT_EQ(reads[reads.size() - 2], "m10fff680,7f0");
  EXPECT_EQ(reads.back(), "m10fffe70,190");

  // The debugger lets go of the stub without ending QEMU; gdb dumps the
  // same range from it.
  GDBRSP_Close();
  if (!qemugdb::GdbAvailable()) GTEST_SKIP() << "nios2-elf-gdb is not on the path: no dump to compare with";
  const std::string dumped = dir_ / "dumped.bin";
  std::snprintf(line, sizeof line, "dump binary memory %s 0x%x 0x%x", dumped.c_str(), kRam, kRam + kSize);
  ASSERT_EQ(qemugdb::RunGdb(port_, {line}), 0);
  EXPECT_EQ(peers::RunToEnd({"cmp", "-s", out, dumped}), 0) << FirstDifference(saved, ReadFile(dumped));
}

TEST_F(GdbTransferLiveTest, AFourMiBElfImageLoadedReadsBackEqual) {
  StartQemu();
  constexpr std::uint32_t kSize = 4 * kMiB;
  const Bytes pattern = qemugdb::Pattern(kSize, 777);
  const std::string elf = qemugdb::WriteElfImage(dir_ / "image.elf", kRam, pattern);
  ASSERT_EQ(Run("Data.LOAD.Elf " + elf), 1) << WIN_MessageHelpKey();
  const std::vector<std::uint32_t> first = MonitorWords(kRam, 4);
  ASSERT_EQ(first.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(first[i], LoadU32LE(pattern.data() + 4 * i)) << i;
  const std::string out = dir_ / "saved.bin";
  char line[256];
  std::snprintf(line, sizeof line, "Data.SAVE.Binary %s 0x%x--0x%x", out.c_str(), kRam, kRam + kSize - 1);
  ASSERT_EQ(Run(line), 1) << WIN_MessageHelpKey();
  const Bytes saved = ReadFile(out);
  EXPECT_TRUE(saved == pattern) << FirstDifference(saved, pattern);
}

// ---- Loads read back by gdb ------------------------------------------------------------

struct LoadCase {
  const char* name;
  bool elf;  // Data.LOAD.Elf of the segments, else Data.LOAD.Binary of the one
  std::vector<qemugdb::ElfSegment> segments;
};

std::vector<LoadCase> LoadCases() {
  return {
      {"Binary1MiB", false, {{kRam, qemugdb::Pattern(kMiB, 11)}}},
      {"Binary4MiB", false, {{kRam, qemugdb::Pattern(4 * kMiB, 12)}}},
      {"Elf1MiB", true, {{kRam, qemugdb::Pattern(kMiB, 13)}}},
      // Segments of odd sizes and addresses, apart and in another order.
      {"ElfSeveralSegments",
       true,
       {{kRam + 0x200000, qemugdb::Pattern(300001, 14)},
        {kRam, qemugdb::Pattern(kMiB, 15)},
        {kRam + 0x180003, qemugdb::Pattern(70001, 16)}}},
  };
}

class GdbLoadReadBackTest : public GdbTransferLiveTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(GdbLoadReadBackTest, WhatWasLoadedIsWhatGdbDumps) {
  const LoadCase& c = GetParam();
  StartQemu();
  std::string line;
  if (c.elf) {
    line = "Data.LOAD.Elf " + qemugdb::WriteElfSegments(dir_ / "image.elf", c.segments);
  } else {
    const std::string in = dir_ / "image.bin";
    WriteBytes(in, c.segments[0].bytes);
    char text[256];
    std::snprintf(text, sizeof text, "Data.LOAD.Binary %s 0x%x", in.c_str(), c.segments[0].address);
    line = text;
  }
  ASSERT_EQ(Run(line), 1) << WIN_MessageHelpKey();
  // The debugger lets go of the stub without ending QEMU; gdb dumps each
  // segment's range from it.
  GDBRSP_Close();
  if (!qemugdb::GdbAvailable()) GTEST_SKIP() << "nios2-elf-gdb is not on the path: no dump to compare with";
  std::vector<std::string> commands;
  for (std::size_t i = 0; i < c.segments.size(); ++i) {
    const qemugdb::ElfSegment& s = c.segments[i];
    WriteBytes(dir_ / ("segment" + std::to_string(i) + ".bin"), s.bytes);
    char text[256];
    std::snprintf(text, sizeof text, "dump binary memory %s 0x%x 0x%x",
                  (dir_ / ("dumped" + std::to_string(i) + ".bin")).c_str(), s.address,
                  s.address + static_cast<std::uint32_t>(s.bytes.size()));
    commands.push_back(text);
  }
  // The stub takes gdb once the debugger's connection has gone.
  int gdb = -1;
  for (int attempt = 0; attempt < 50 && gdb != 0; ++attempt) gdb = qemugdb::RunGdb(port_, commands);
  ASSERT_EQ(gdb, 0);
  for (std::size_t i = 0; i < c.segments.size(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i));
    const std::string loaded = dir_ / ("segment" + std::to_string(i) + ".bin");
    const std::string dumped = dir_ / ("dumped" + std::to_string(i) + ".bin");
    EXPECT_EQ(peers::RunToEnd({"cmp", "-s", loaded, dumped}), 0)
        << FirstDifference(c.segments[i].bytes, ReadFile(dumped));
  }
}

INSTANTIATE_TEST_SUITE_P(Loads, GdbLoadReadBackTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

}  // namespace
