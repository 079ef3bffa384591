// The player's tests in process: the shift hook of the hardware layer feeds
// a TAP model, and every call of it is counted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/emubus.h"
#include "emu/emumsg.h"
#include "jtag/jam.h"
#include "jtag/jtagpins.h"
#include "tests/support/jtag_tap_model.h"

namespace jtagtest {

// A chain of two devices: the first nearest TDI.
inline std::vector<JtagModelDevice> TwoDevices() {
  JtagModelDevice a;
  a.irLength = 8;
  a.idcode = 0x1234A0DDu;
  JtagModelDevice b;
  b.irLength = 10;
  b.idcode = 0x0ABC5013u;
  return {a, b};
}

struct ShiftCall {
  std::uint32_t count = 0;
  bool readBack = false;
};

class Harness : public ::testing::Test {
 protected:
  // The order matters: the old hooks are saved before they are replaced, and current_ is set
  // before JTAG_BeginPlay, because the static Shift and Print reach the fixture only through it.
  void SetUp() override {
    saved_ = EMU_BusHooks();
    current_ = this;
    EMU_BusHooks().jtagShift = &Shift;
    EMU_BusHooks().jtagDevice = nullptr;
    EMU_SetPayloadLimit(kEmuDefaultPayloadLimit);
    JTAG_Ports().out = -2;
    JTAG_Result() = JtagPlayerResult{};
    JTAG_SetPrintSink(&Print);
    JTAG_BeginPlay();
  }
  void TearDown() override {
    // Flushing comes first, while Shift and current_ are still in place, so that pins left in the
    // buffer go to this test's model.
    JTAG_Flush();
    EMU_BusHooks() = saved_;
    JTAG_SetPrintSink(nullptr);
    current_ = nullptr;
  }

  // Plays a text program; the pin buffer is flushed afterwards.
  JtagRunResult Play(const std::string& program, const char* action = nullptr,
                     std::vector<std::string> defines = {"DO_PROGRAM=1", "DO_VERIFY=1"}, bool reset = true,
                     std::vector<std::uint8_t>* workspace = nullptr) {
    image_.assign(program.begin(), program.end());
    // The 16 bytes of 0xFF lie beyond p.length: a 10-byte program makes a 26-byte image but is
    // still played with length 10.
    image_.insert(image_.end(), 16, 0xFF);
    JtagRunParams p;
    p.image = image_.data();
    p.length = program.size();
    p.action = action;
    p.initList = std::move(defines);
    p.reset = reset;
    if (workspace) {
      p.workspace = workspace->data();
      p.workspaceSize = workspace->size();
    }
    // JTAG_Result() outlives a single play, so old exports are dropped here; otherwise Export(0)
    // could return a value of the run before.
    JTAG_Result().exports.clear();
    const JtagRunResult r = JAM_Execute(p);
    JTAG_Flush();
    return r;
  }
  // A missing export reads as -999999, so a program under test should not export that value
  // itself.
  std::int32_t Export(std::size_t i) const {
    return i < JTAG_Result().exports.size() ? JTAG_Result().exports[i].value : -999999;
  }

  // The entries reach the model whatever shiftStatus a test has set; readBack is only recorded and
  // does not change what the model does.
  static int Shift(int, std::uint32_t, std::uint8_t* buffer, std::uint32_t length, bool readBack) {
    current_->calls.push_back({length, readBack});
    current_->model.ShiftEntries(buffer, length);
    return current_->shiftStatus;
  }
  static void Print(std::string_view text, bool fatal) {
    current_->printed.push_back(std::string(fatal ? "FATAL:" : "") + std::string(text));
  }

  JtagTapModel model{TwoDevices()};
  std::vector<ShiftCall> calls;
  std::vector<std::string> printed;
  int shiftStatus = 1;

 private:
  static inline Harness* current_ = nullptr;
  EmuBusHooks saved_;
  std::vector<std::uint8_t> image_;
};

}  // namespace jtagtest
