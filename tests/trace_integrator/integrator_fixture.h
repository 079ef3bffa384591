// The fixture of the integrator tests against the emulated module of the
// loopback box: the detection record says which interface generation the
// module speaks, the back-end is reset, and the test reads what the module
// received.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/os.h"
#include "core/message.h"
#include "tests/support/box_fixture.h"
#include "tests/support/link_session.h"
#include "trace/integrator/hsla.h"
#include "trace/methods/anahw.h"

// For its lifetime the host's clock moves a quarter of a second with every
// request the module answers (and by the length of a sleep): whatever waits
// for time to pass between two requests sees it passed.
class ExchangeClock {
 public:
  explicit ExchangeClock(const IntegratorEmulator& module) {
    module_ = &module;
    start_ = (std::uint64_t{OS_GetTimeMs()} + 1000) * 1000;
    slept_ = 0;
    OS_SetClockHooks(&kHooks);
  }
  ~ExchangeClock() { OS_SetClockHooks(nullptr); }
  ExchangeClock(const ExchangeClock&) = delete;
  ExchangeClock& operator=(const ExchangeClock&) = delete;

 private:
  static std::uint64_t Now() { return start_ + std::uint64_t{module_->answered.load()} * 250000 + slept_.load(); }
  static std::uint64_t Wall() { return 0; }
  static void Sleep(std::uint64_t us) { slept_ += us; }
  static inline const IntegratorEmulator* module_ = nullptr;
  static inline std::uint64_t start_ = 0;
  static inline std::atomic<std::uint64_t> slept_{0};
  static inline const OsClockHooks kHooks{&Now, &Wall, &Sleep};
};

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
