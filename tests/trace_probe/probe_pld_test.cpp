// The probe module's PLD image and memory test against the emulated module:
// the image of the system file "fcc.kvn" loaded at detection in chunks of
// 4096 bytes, the memory self-test with its pattern, and the Intel HEX
// files of P.LOADPLD, whose bad records send nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/trap.h"
#include "core/cbf.h"
#include "core/message.h"
#include "emu/emubox.h"
#include "emu/verlist.h"
#include "tests/support/box_fixture.h"
#include "tests/support/ihex_text.h"
#include "tests/support/link_session.h"
#include "trace/probe/probe.h"

namespace {

std::vector<std::uint8_t> Image(std::size_t n) {
  std::vector<std::uint8_t> image(n);
  for (std::size_t i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  return image;
}

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(data.size() * 2 + 1024);
  std::size_t at = static_cast<std::size_t>(ZIP_DeflateBegin(out, 6));
  at += static_cast<std::size_t>(ZIP_DeflateChunk(data.data(), std::span(out).subspan(at), data.size()));
  at += static_cast<std::size_t>(ZIP_DeflateEnd(std::span(out).subspan(at)));
  out.resize(at);
  return out;
}

class ProbePldTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    EMU_SetModuleList({1, 0x50});
    EMU_AssignModuleRoles({1, 0x50}, 0xFF);
    PROBE_Init(0);
    ASSERT_EQ(PROBE_StateByte(), kProbeDisable);
  }
  void TearDown() override {
    EMU_SetModuleList({});
    EMU_AssignModuleRoles({}, 0);
    BoxEmulatorTest::TearDown();
  }
  // The firmware file of the box with the probe's image as its code 1 (the
  // large-memory variant's is code 2).
  void WriteFirmware(const std::vector<std::uint8_t>& image) {
    std::vector<linktest::Bytes> codes = linktest::FpgaCodes();
    codes[1] = Gzip(image);
    linktest::WriteBytes(SystemFile(), linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), codes));
  }
  // The firmware file as the system directory holds it.
  static std::string SystemFile() {
    char path[kPathBuffer] = {};
    FILE_ExpandSystemPath(path, "fcc.kvn");
    return path;
  }
  std::vector<ProbeEmulator::Entry> Sent(std::uint8_t code) {
    auto lock = box_.Lock();
    std::vector<ProbeEmulator::Entry> out;
    for (const auto& e : box_.probe.log)
      if (e.code == code) out.push_back(e);
    return out;
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.probe.log.clear();
    box_.probe.pld.clear();
  }
  static std::string Raised(const std::function<void()>& fn) {
    WIN_ClearMessageLine();
    try {
      fn();
    } catch (const TrapJump&) {
    }
    return std::string(WIN_MessageHelpKey());
  }
};

TEST_F(ProbePldTest, ImagesGoInChunksOf4096) {
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> subCodes;
  };
  for (const Case& c : std::vector<Case>{{4096, {1}}, {4097, {1, 4}}, {10000, {1, 2, 4}}, {0, {}}}) {
    ClearLog();
    const std::vector<std::uint8_t> image = Image(c.length);
    EXPECT_EQ(PROBE_LoadPld(image.data(), image.size()), 1) << c.length;
    const auto sent = Sent(12);
    std::vector<std::uint8_t> subs;
    for (const auto& e : sent) subs.push_back(e.sub);
    EXPECT_EQ(subs, c.subCodes) << c.length;
    auto lock = box_.Lock();
    EXPECT_EQ(box_.probe.pld, image) << c.length;
  }
  {
    auto lock = box_.Lock();
    box_.probe.pldStatus = 3;
  }
  const std::vector<std::uint8_t> image = Image(5000);
  int result = -1;
  EXPECT_EQ(Raised([&] { result = PROBE_LoadPld(image.data(), image.size()); }), "!!Zarnhollow PLD load error");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Sent(12).size(), 1u);
}

TEST_F(ProbePldTest, DetectionLoadsTheImageAndTestsTheMemory) {
  const std::vector<std::uint8_t> image = Image(9000);
  WriteFirmware(image);
  ClearLog();
  ASSERT_EQ(PROBE_Detect(1), 1) << WIN_MessageHelpKey() << " " << FILE_LastErrorText();
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.probe.pld, image);
  }
  // The short test: one block of 256 pattern bytes written and read back
  // (with the address test's blocks at 0, 256, 512, ... below 65536).
  const auto writes = Sent(11);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].words[0], 0u);
  EXPECT_EQ(writes[0].words[2], 256u);
  // The pattern: seed 41, shifted left, bit 16 XOR bit 19 shifted in.
  std::uint32_t v = 41;
  std::vector<std::uint8_t> pattern;
  for (int i = 0; i < 256; ++i) {
    pattern.push_back(static_cast<std::uint8_t>(v));
    v = (v << 1) | (((v >> 16) ^ (v >> 19)) & 1);
  }
  EXPECT_EQ(writes[0].payload, pattern);
  const auto reads = Sent(10);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].words[1], 3072u);
  EXPECT_EQ(reads[0].sub, 0);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()).find("trace ram error"), std::string::npos);

  // A memory whose bits stick fails the test.
  {
    auto lock = box_.Lock();
    box_.probe.stuckBits = 0x10;
  }
  EXPECT_EQ(Raised([] { PROBE_SelfTest(0); }), "!!Zarnhollow trace ram error");

  // Without the image the module is not taken.
  std::vector<linktest::Bytes> codes = linktest::FpgaCodes();
  linktest::WriteBytes(SystemFile(), linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), codes));
  Raised([] { EXPECT_EQ(PROBE_Detect(1), 0); });
  EXPECT_EQ(PROBE_Config().slot, -1);
}

TEST_F(ProbePldTest, IntelHexFilesWithBadRecordsSendNothing) {
  const std::string path = dir_.path() + "/zh.hex";
  const auto write = [&](const std::string& text) { linktest::WriteBytes(path, linktest::Bytes(text.begin(), text.end())); };
  std::string good = ihextest::Row(0, 1) + ihextest::Row(16, 17) + ":00000001FF\n";
  struct Case {
    const char* what;
    std::string text;
    std::string key;
    std::size_t chunks;
  };
  std::string badSum = ihextest::Row(0, 1);
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
  const std::vector<Case> cases = {
      {"a good file", good, "", 1},
      {"a character that no record has", ihextest::Row(0, 1) + ":10001G00\n", "!!illegal file", 0},
      {"a checksum error only warns", badSum + ":00000001FF\n", "!!wrong checksum", 1},
  };
  for (const Case& c : cases) {
    write(c.text);
    ClearLog();
    WIN_ClearMessageLine();
    int result = -1;
    const std::string key = Raised([&] { result = PROBE_LoadPldFile(path.c_str()); });
    EXPECT_EQ(key, c.key) << c.what;
    EXPECT_EQ(Sent(12).size(), c.chunks) << c.what;
    if (c.chunks > 0) {
      auto lock = box_.Lock();
      ASSERT_GE(box_.probe.pld.size(), 16u) << c.what;
      EXPECT_EQ(box_.probe.pld[0], 1) << c.what;
    }
  }
}

}  // namespace

namespace {

// The lists of VERSION.HARDWARE and VERSION.SOFTWARE: the probe's line
// below the heading of its module, and the version text of the image the
// detection loaded.
TEST_F(ProbePldTest, TheListsShowTheModuleLineAndTheImageVersion) {
  // The image's version text at offset 64, padded with blanks to 16 bytes.
  std::vector<linktest::Bytes> codes = linktest::FpgaCodes();
  codes[1] = Gzip(Image(5000));
  linktest::Bytes firmware =
      linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), codes);
  const std::string text = "ZH 3.14 261130  ";
  std::copy(text.begin(), text.end(), firmware.begin() + 64);
  linktest::WriteBytes(SystemFile(), firmware);
  ASSERT_EQ(PROBE_Detect(1), 1) << WIN_MessageHelpKey();

  const auto listed = [](const char* command) {
    EXPECT_TRUE(CBF_Execute(command)) << command << " " << WIN_MessageHelpKey();
    return COM_ListLines();
  };
  const std::vector<std::string> hardware = listed("VERSION.HARDWARE");
  const auto heading = std::find_if(hardware.begin(), hardware.end(), [](const std::string& line) {
    return line.find("MODULE 0x50") != std::string::npos;
  });
  ASSERT_NE(heading, hardware.end());
  ASSERT_LT(heading + 1, hardware.end());
  EXPECT_EQ(*(heading + 1), "Zarnhollow 64K");
  const std::vector<std::string> software = listed("VERSION.SOFTWARE");
  EXPECT_NE(std::find(software.begin(), software.end(), "ZH 3.14 261130   Zarnhollow"), software.end());

  // Without the module neither list has a probe line.
  EMU_SetModuleList({1});
  EMU_AssignModuleRoles({1}, 0xFF);
  PROBE_Init(0);
  for (const char* command : {"VERSION.HARDWARE", "VERSION.SOFTWARE"})
    for (const std::string& line : listed(command)) EXPECT_EQ(line.find("Zarnhollow"), std::string::npos) << line;
}

}  // namespace
