// The fixture of the integrator tests against the emulated module of the
// loopback box: the detection record says which interface generation the
// module speaks, the back-end is reset, and the test reads what the module
// received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "tests/support/box_fixture.h"
#include "tests/support/link_session.h"
#include "trace/integrator/hsla.h"
#include "trace/methods/anahw.h"

class IntegratorTest : public BoxEmulatorTest {
 protected:
  using Entry = IntegratorEmulator::Entry;

  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    // Without a configuration file of its own the module would be given the
    // one that booted the box: every test writes the codes it needs.
    WriteConfigurations({});
  }
  void TearDown() override {
    ANA_Hardware().integrator = 0;
    ANA_Hardware().newInterface = false;
    BoxEmulatorTest::TearDown();
  }
  // A module of the generation (newer: the second), reset.
  void Module(bool newer, std::uint32_t depth = 0x80000) {
    {
      auto lock = box_.Lock();
      box_.integrator.present = true;
      box_.integrator.newInterface = newer;
      box_.integrator.depth = depth;
    }
    ANA_Hardware().integrator = newer ? 2 : 1;
    ANA_Hardware().newInterface = newer;
    HSLA_Reset(0);
    ClearLog();
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.integrator.log.clear();
  }
  std::vector<std::uint8_t> Codes() {
    auto lock = box_.Lock();
    return box_.integrator.Codes();
  }
  std::vector<Entry> Sent(std::uint8_t code) {
    auto lock = box_.Lock();
    std::vector<Entry> out;
    for (const Entry& e : box_.integrator.log)
      if (e.code == code) out.push_back(e);
    return out;
  }
  // The modes of the setup requests (code 50) in order.
  std::vector<int> SetupModes() {
    std::vector<int> out;
    for (const Entry& e : Sent(50)) out.push_back(e.sub);
    return out;
  }
  // The system file "fcc.kvn" with the given codes (code n at entry n; an
  // empty one is missing).
  void WriteConfigurations(const std::vector<linktest::Bytes>& codes) {
    char path[kPathBuffer] = {};
    FILE_ExpandSystemPath(path, "fcc.kvn");
    linktest::WriteBytes(path, linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), codes));
  }
  static std::string Warned() { return std::string(WIN_MessageHelpKey()); }
};
