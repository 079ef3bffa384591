// The byte-code player's tests: programs from the test assembler, played
// with a recorder of the pin states behind the shift service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jtag/jbc.h"
#include "jtag/jtagtap.h"
#include "tests/support/jbc_assembler.h"
#include "tests/support/jtag_tap_model.h"
#include "tests/support/kvn_test.h"

namespace jbctest {

// The recorder: every clock's entry; TDO follows TDI of the same clock, or
// comes from a TAP model when one is set.
struct PinLog {
  std::vector<std::uint8_t> entries;  // bit 1 TMS, bit 2 TDI
  std::vector<std::uint32_t> calls;   // entries per call of the service
  std::vector<bool> readBack;
};
PinLog& Pins();
void InstallRecorder();
void SetModel(JtagTapModel* model);

// A scan as the chain saw it: IR or DR and its TDI bits in shift order.
struct SeenScan {
  bool ir = false;
  std::string tdi;  // "0" and "1", first shifted first
  bool operator==(const SeenScan&) const = default;
};
// The scans of a pin trace, decoded by the TAP's state table from the
// reset of the first five TMS 1 clocks.
std::vector<SeenScan> Scans(const std::vector<std::uint8_t>& entries);
// The TMS of each entry as "0"/"1".
std::string Tms(const std::vector<std::uint8_t>& entries);

struct Played {
  JtagRunResult result;
  JbcRunState state;
  std::string printed;   // every shown text, each followed by "\n"
  bool fatal = false;    // a text was shown as a fatal message
  std::vector<std::uint8_t> pins;
  jbcasm::Program program;
};

struct PlayOptions {
  std::vector<std::string> init;
  const char* action = nullptr;
  bool reset = true;
  std::vector<std::uint8_t>* workspace = nullptr;
};

inline PlayOptions Act(const char* action) {
  PlayOptions o;
  o.action = action;
  return o;
}

Played PlayImage(const std::vector<std::uint8_t>& image, const PlayOptions& options = {});
// Assembles and plays; the program must assemble.
Played Play(const std::string& source, const PlayOptions& options = {});

class JbcTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    InstallRecorder();
  }
};

}  // namespace jbctest
