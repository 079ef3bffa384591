// The probe module at the start of the real program, headless against the
// loopback box emulator whose module bus carries the emulated probe module
// (type 0x50 at position 1): the program finds it when the system comes up,
// loads its PLD image from the box's firmware file "fcc.kvn" in 4096-byte
// chunks, runs the memory self-test and sends its set-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/gzip.h"
#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

namespace {

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(data.size() * 2 + 1024);
  std::size_t at = static_cast<std::size_t>(ZIP_DeflateBegin(out, 6));
  at += static_cast<std::size_t>(ZIP_DeflateChunk(data.data(), std::span(out).subspan(at), data.size()));
  at += static_cast<std::size_t>(ZIP_DeflateEnd(std::span(out).subspan(at)));
  out.resize(at);
  return out;
}

class ProbeProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    image_.resize(9000);
    for (std::size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<std::uint8_t>(i * 5 + i / 300);
    std::vector<linktest::Bytes> codes = linktest::FpgaCodes();
    codes[1] = Gzip(image_);
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100}), codes));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.boxInfo = {1, 0x50, 255};
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  LinkBoxEmulator box_;
  std::vector<std::uint8_t> image_;
};

TEST_F(ProbeProgram, TheSystemComingUpFindsTheModuleAndLoadsItsImage) {
  Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\nQUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto lock = box_.Lock();
  const ProbeEmulator& p = box_.probe;
  EXPECT_EQ(p.pld, image_);
  std::vector<std::uint8_t> chunks;
  for (const ProbeEmulator::Entry& e : p.log)
    if (e.code == 12) chunks.push_back(e.sub);
  EXPECT_EQ(chunks, (std::vector<std::uint8_t>{1, 2, 4}));
  const std::vector<std::uint8_t> codes = p.Codes();
  const auto has = [&](std::uint8_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  // Module type, memory size, the memory test's writes and reads, the
  // set-up, the disabling control and the status.
  for (std::uint8_t code : {2, 1, 11, 10, 20, 50, 21}) EXPECT_TRUE(has(code)) << int{code};
  const ProbeEmulator::Entry* setup = p.Last(20);
  ASSERT_NE(setup, nullptr);
  ASSERT_GE(setup->payload.size(), 262u);
  EXPECT_EQ(setup->payload[0], 3);     // the 100-MHz base
  EXPECT_EQ(setup->payload[59], 0xFF);  // TRANSIENT
}

}  // namespace
