// Fixture of the core tests that talk to the loopback box emulator: the
// module-bus driver connected to it over Ethernet and the debugger
// started; the link is stopped again at the end.  A derived SetUp goes on
// only when this one succeeded (HasFatalFailure).
#pragma once

#include <gtest/gtest.h>

#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/core_fixture.h"
#include "tests/support/link_session.h"

class BoxEmulatorTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(box_.Start());
    ASSERT_EQ(linktest::ConnectEthernet(dir_.path(), box_.port()), "");
    StartDebugger();
  }
  void TearDown() override {
    if (LINK_Started()) linktest::TorvixStop();
    box_.Stop();
    CoreTest::TearDown();
  }
  LinkBoxEmulator box_;
};
