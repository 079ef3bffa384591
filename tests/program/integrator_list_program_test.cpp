// The integrator's recordings in the real program, headless against the
// loopback box emulator with the emulated integrator (type 82, the classic
// interface; 83, the newer one): the program uploads the recording the
// module holds (generated here, compressed by the module's encoders) and
// I.List shows the generated channel levels; I.SAVE and I.LOAD keep them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "emu/emumsg.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/integrator_emulator_upload.h"
#include "tests/support/link_session.h"

namespace {

using hsla_emu::ClassicTimeline;
using hsla_emu::PageRecord;
using hsla_emu::Recording;

class IntegratorProgramBase : public progtest::ProgramDirTest {
 protected:
  void Start(bool newer) {
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100}),
                                                linktest::FpgaCodes()));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.boxInfo = box_.analyzer.Fit({21, static_cast<std::uint8_t>(newer ? 83 : 82)});
    box_.integrator.present = true;
    box_.integrator.newInterface = newer;
    box_.integrator.depth = newer ? 0x40000 : 0x80000;
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  void Give(std::shared_ptr<Recording> rec, std::uint32_t count) {
    auto lock = box_.Lock();
    box_.integrator.readStream = [rec](EmuMessage& m, bool newer) { return rec->Answer(m, newer); };
    box_.integrator.counter = count;
  }
  LinkBoxEmulator box_;
};

class IntegratorListProgram : public IntegratorProgramBase, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Start(GetParam());
  }
};

struct Channel {
  const char* name;
  int number;
};
constexpr Channel kChannels[] = {{"i.a0", 0}, {"i.a1", 1}, {"i.a7", 7}, {"i.b0", 16}, {"i.c5", 37}, {"i.d15", 63}};

// The channel bytes of a classic record hold channels 0-255 from bit 0 of
// byte 0 on; a newer record holds channels 0-31 in a, 32-63 in b.
bool ClassicBit(const hsla_emu::ClassicRecord& r, int channel) {
  return (r.data[static_cast<std::size_t>(channel / 8)] >> (channel % 8)) & 1;
}
bool PageBit(const PageRecord& r, int channel) { return ((channel < 32 ? r.a : r.b) >> (channel % 32)) & 1; }

INSTANTIATE_TEST_SUITE_P(Generations, IntegratorListProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Newer" : "Classic"; });

TEST_P(IntegratorListProgram, ListShowsTheGeneratedRecords) {
  std::mt19937 rng(147);
  auto rec = std::make_shared<Recording>();
  std::uint32_t listed = 300;
  if (!GetParam()) {
    const ClassicTimeline t = hsla_emu::MakeClassic(rng, 300, 0xFFF000, 40000000);
    rec->classic = t.records;
    // The timestamp record that ends the recording is not listed.
    listed = static_cast<std::uint32_t>(t.records.size() - 1);
    Give(rec, static_cast<std::uint32_t>(t.records.size()));
  } else {
    std::uint64_t at = 0xFFFFF000ull;
    for (int i = 0; i < 300; ++i) {
      PageRecord r;
      at += 1 + rng() % 500;
      r.a = rng();
      r.b = rng();
      r.c = 0x01000000u;
      r.t = static_cast<std::uint32_t>(at);
      r.h = static_cast<std::uint32_t>(at >> 32);
      rec->pages.push_back(r);
    }
    Give(rec, 300);
  }
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "PRinTer.FILE list.lst\n"
        "WinPrint.I.List I.A0 I.A1 I.A7 I.B0 I.C5 I.D15\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Each row shows the names of the listed channels that are high.
  const std::string text = Read("list.lst");
  int rows = 0, highRows = 0;
  for (const std::string& line : progtest::Lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("^-0*([0-9]+)\\*(.*)$"))) continue;
    const int back = std::stoi(m[1]);
    ASSERT_GE(listed, back);
    const std::size_t index = static_cast<std::size_t>(static_cast<int>(listed) - back);
    std::string want;
    for (const Channel& c : kChannels) {
      const bool high = GetParam() ? PageBit(rec->pages[index], c.number) : ClassicBit(rec->classic[index], c.number);
      if (high) want += std::string(" ") + c.name;
    }
    std::string shown;
    std::istringstream words(m[2].str());
    for (std::string w; words >> w;) shown += " " + w;
    EXPECT_EQ(shown, want) << "record -" << back;
    if (!want.empty()) ++highRows;
    ++rows;
  }
  EXPECT_EQ(rows, static_cast<int>(listed));
  EXPECT_GT(highRows, rows / 4);
}

// The rows of a printed list: the record number and the words shown.  A
// time below the resolution ("<0.5ns") is left out: a loaded file shows
// the text of the 4 ns resolution whatever its sampling mode.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  for (const std::string& line : progtest::Lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("^(-?)0*([0-9]+)\\*(.*)$"))) continue;
    std::string row = m[1].str() + m[2].str() + ":";
    std::istringstream words(m[3].str());
    for (std::string w; words >> w;)
      if (w[0] != '<') row += " " + w;
    rows.push_back(row);
  }
  return rows;
}

// A recording of each sampling mode saved by I.SAVE plain, packed and
// gzip-packed, then read by I.LOAD: the loaded file lists as the upload did.
class IntegratorFileProgram : public IntegratorProgramBase, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Start(false);
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, IntegratorFileProgram, ::testing::Values("250MHZ", "500MHZ", "2GHZ"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string("M") + info.param; });

TEST_P(IntegratorFileProgram, SavedFilesLoadWithTheSameList) {
  const std::string mode = GetParam();
  std::mt19937 rng(1470);
  auto rec = std::make_shared<Recording>();
  rec->classic = hsla_emu::MakeClassic(rng, mode == "2GHZ" ? 40 : 600, 5000, 987654321).records;
  rec->twoGig = mode == "2GHZ";
  Give(rec, static_cast<std::uint32_t>(rec->classic.size()));
  // The channels each mode records: JKLMNO in 250MHZ only, pod A's first
  // four lines at 2GHZ.
  const std::string channels = mode == "250MHZ"   ? "I.A0 I.A1 I.A2 I.A3 I.B0 I.C5 I.D15 I.J3 I.O15"
                               : mode == "500MHZ" ? "I.A0 I.A1 I.A2 I.A3 I.B0 I.C5 I.D15"
                                                  : "I.A0 I.A1 I.A2 I.A3";
  const std::string list = "WinPrint.I.List " + channels + " TIme.Back\n";
  std::string script =
      "ON ERROR GOTO failed\n"
      "SYStem.Up\n"
      "I.ABCDEF " + mode + "\n"
      "IF I.RECORDS()==0.\n"
      "  QUIT 5\n"
      "PRinTer.FILE live.lst\n" + list +
      "I.SAVE plain.ad\n"
      "I.SAVE packed.ad /PACK\n"
      "I.SAVE zipped.ad /ZIP\n";
  for (const char* name : {"plain", "packed", "zipped"})
    script += std::string("I.LOAD ") + name + ".ad\nPRinTer.FILE " + name + ".lst\n" + list;
  script += "QUIT 0\nfailed:\nQUIT 4\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);
  // Three packings: plain, packed blocks and a gzip stream.
  const std::string plain = Read("plain.ad"), packed = Read("packed.ad"), zipped = Read("zipped.ad");
  EXPECT_EQ(plain.substr(0, 30), "korvane halver moorstead data ");
  EXPECT_NE(packed, plain);
  EXPECT_EQ(zipped.substr(0, 2), "\x1f\x8b");
  const std::vector<std::string> live = Rows(Read("live.lst"));
  ASSERT_GT(live.size(), 30u);
  for (const char* name : {"plain", "packed", "zipped"}) {
    const std::vector<std::string> loaded = Rows(Read(std::string(name) + ".lst"));
    ASSERT_EQ(loaded.size(), live.size()) << name;
    for (std::size_t k = 0; k < live.size(); ++k) ASSERT_EQ(loaded[k], live[k]) << name;
  }
}

}  // namespace
