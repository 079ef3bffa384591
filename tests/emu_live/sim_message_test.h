// The base of the tests that drive the built-in simulator through its
// message interface beside QEMU: a fresh state for each test, skipped where
// QEMU is not installed, and the messages they all send.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/host/state.h"
#include "emu/emumsg.h"
#include "emu/simcore.h"
#include "tests/cpu_live/gdb_client.h"

class SimMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVN_ResetAll();
    if (!live::OnPath("qemu-system-nios2") || !live::OnPath("timeout"))
      GTEST_SKIP() << "qemu-system-nios2 is not on the PATH";
    m_ = std::make_unique<EmuMessage>();
  }
  void TearDown() override { KVN_ResetAll(); }

  // A cleared message of the code and sub-code.
  EmuMessage& New(std::uint8_t code, std::uint8_t sub = 0) {
    std::memset(m_->bytes, 0, sizeof m_->bytes);
    m_->SetCode(code);
    m_->SetSub(sub);
    return *m_;
  }
  int Send(EmuMessage& m, std::uint32_t request, std::uint32_t limit) {
    ISS_ExecuteMessage(m, EMU_LengthWord(request, limit), 16);
    return m.Status();
  }
  int SetRegister(std::uint32_t index, std::uint32_t value) {
    EmuMessage& m = New(31);
    m.SetWord(kEmuParam0, index * 4);
    m.SetWord(kEmuParam2, 4);
    m.SetWord(kEmuPayload, value);
    return Send(m, 148, 32);
  }

  std::unique_ptr<EmuMessage> m_;
};
