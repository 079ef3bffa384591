// The integrator's recording uploaded by the real program, headless
// against the loopback box emulator with the emulated integrator (type 82,
// the classic interface; 83, the newer one): the module holds a recording
// generated here, compressed by its encoders; the program uploads it
// through the Integrator source and counts its records (I.RECORDS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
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

class IntegratorUploadProgram : public progtest::ProgramDirTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100}),
                                                linktest::FpgaCodes()));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.boxInfo = box_.analyzer.Fit({21, static_cast<std::uint8_t>(GetParam() ? 83 : 82)});
    box_.integrator.present = true;
    box_.integrator.newInterface = GetParam();
    box_.integrator.depth = GetParam() ? 0x40000 : 0x80000;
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
  // Brings the system up and counts the records of the Integrator source.
  progtest::RunResult Count(std::uint32_t records) {
    Write("t.cmm",
          "ON ERROR GOTO failed\n"
          "SYStem.Up\n"
          "IF I.RECORDS()!=" + std::to_string(records) + ".\n"
          "  QUIT 5\n"
          "QUIT 0\n"
          "failed:\n"
          "QUIT 4\n");
    return Run("t.cmm");
  }
  LinkBoxEmulator box_;
};

INSTANTIATE_TEST_SUITE_P(Generations, IntegratorUploadProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Newer" : "Classic"; });

TEST_P(IntegratorUploadProgram, TheProgramUploadsTheModulesRecording) {
  std::mt19937 rng(146);
  auto rec = std::make_shared<Recording>();
  std::uint32_t listed = 0;
  if (!GetParam()) {
    const ClassicTimeline t = hsla_emu::MakeClassic(rng, 1500, 0xFFF000, 40000000);
    rec->classic = t.records;
    listed = static_cast<std::uint32_t>(t.records.size() - 1);
    Give(rec, static_cast<std::uint32_t>(t.records.size()));
  } else {
    std::uint64_t at = 0xFFFFF000ull;
    for (int i = 0; i < 1500; ++i) {
      PageRecord r;
      at += 1 + rng() % 500;
      r.a = rng();
      r.c = 0x01000000u;
      r.t = static_cast<std::uint32_t>(at);
      r.h = static_cast<std::uint32_t>(at >> 32);
      rec->pages.push_back(r);
    }
    listed = 1500;
    Give(rec, 1500);
  }
  const progtest::RunResult r = Count(listed);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Every record was read from the module: the tag and data streams of
  // each block, or each page.
  auto lock = box_.Lock();
  std::vector<std::uint32_t> data, tags, pages;
  for (const auto& [sub, first] : rec->reads) (sub == 2 ? data : sub == 4 ? tags : pages).push_back(first);
  if (!GetParam()) {
    for (std::uint32_t b = 0; b <= listed; b += 256)
      EXPECT_NE(std::find(data.begin(), data.end(), b), data.end()) << "block " << b;
    EXPECT_FALSE(tags.empty());
  } else {
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(pages.empty());
  }
}

}  // namespace
