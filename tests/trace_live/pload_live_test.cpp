// TARGET.PLOAD of Intel HEX images that the host objcopy and srec_cat
// (package srecord) write at test time from random binaries, among them one
// above 64 KB (objcopy then writes extended segment records, srec_cat
// extended linear ones): the loopback box's target module receives the
// binary's bytes in pieces of 4096 and the empty record after them.  A test
// whose tool is missing is skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "drivers/cfg.h"
#include "drivers/link.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/link_session.h"
#include "tests/support/peers.h"
#include "window/win.h"

namespace {

constexpr std::int32_t kTargetModule = 3;

class PLoadLiveTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    LINK_ModuleAddresses().triggerB = kTargetModule;
  }
  void TearDown() override {
    LINK_ModuleAddresses().triggerB = -1;
    BoxEmulatorTest::TearDown();
  }
  std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
  }
  // The image the module received, checked piece by piece.
  std::vector<std::uint8_t> Received(std::size_t size, const std::string& what) {
    std::vector<LinkBoxEmulator::ModuleRecord> records;
    {
      auto lock = box_.Lock();
      // What reached the target module (the event counter has its own).
      for (const auto& r : box_.channel0Records)
        if (r.module == kTargetModule) records.push_back(r);
      box_.channel0Records.clear();
    }
    std::vector<std::uint8_t> image;
    const std::size_t pieces = (size + 4095) / 4096;
    EXPECT_EQ(records.size(), pieces + 1) << what;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto& d = records[i].data;
      EXPECT_EQ(records[i].module, kTargetModule);
      EXPECT_EQ(d[8], 12);
      EXPECT_EQ(LoadU32LE(&d[16]), 4096 * i) << what;
      const std::uint32_t length = LoadU32LE(&d[24]);
      EXPECT_EQ(length, i < pieces ? std::min<std::size_t>(4096, size - 4096 * i) : 0) << what << " piece " << i;
      EXPECT_EQ(d.size(), 144 + length);
      image.insert(image.end(), d.begin() + 144, d.end());
    }
    return image;
  }
};

TEST_F(PLoadLiveTest, ImagesOfObjcopyAndSrecCatArriveWhole) {
  for (const char* tool : {"objcopy", "srec_cat"})
    if (!peers::OnPath(tool)) GTEST_SKIP() << tool << " not found";
  std::mt19937 random(0x7A67E7);
  for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{4097}, std::size_t{70000}}) {
    std::vector<std::uint8_t> binary(size);
    for (auto& b : binary) b = static_cast<std::uint8_t>(random());
    const std::string bin = dir_ / "image.bin";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(binary.data()),
                                               static_cast<std::streamsize>(size));
    const std::string objcopyHex = dir_ / "objcopy.hex";
    const std::string srecHex = dir_ / "srec.hex";
    ASSERT_EQ(peers::RunToEnd({"objcopy", "-I", "binary", "-O", "ihex", bin, objcopyHex}), 0);
    ASSERT_EQ(peers::RunToEnd({"srec_cat", bin, "-binary", "-o", srecHex, "-intel"}), 0);
    for (const std::string& hex : {objcopyHex, srecHex}) {
      const std::string what = hex + " of " + std::to_string(size) + " bytes";
      ASSERT_EQ(Run("TARGET.PLOAD " + hex), "") << what;
      EXPECT_EQ(Received(size, what), binary) << what;
    }
  }
}

}  // namespace
