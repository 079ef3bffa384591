// Fixture for tests that send screen requests: the host driver that the
// program's layers registered in slot 0 and the recording screen driver in
// slot 4, on a display of the given level.
#pragma once

#include <vector>

#include "core/host/drvslot.h"
#include "tests/support/core_fixture.h"
#include "tests/support/kvn_test.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "window/scrproto.h"

class ScreenTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    // The host driver that the program's layers registered.
    DRV_SetSlot(kSlotHost, DRV_SlotEntry(kSlotHost), "HOST");
    // Temporary files go to the test's own directory.
    coretest::HostSetting("TMP=" + temp_.path() + "/");
    coretest::ReadDirectories(DRV_SlotEntry(kSlotFile) != nullptr);
    UseLevel(74);
  }

  // Installs the recorder with a display of that level and makes it current.
  void UseLevel(int level, int columns = 160, int lines = 60) {
    ScreenRecorder::Install(ScreenRecorder::Capabilities(level, columns, lines));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(level, columns, lines)));
  }

  // Decodes everything the recorder received; fails the test on a decoding error.
  ScreenDecoder& Decode() {
    for (std::size_t i = decoded_; i < ScreenRecorder::Requests().size(); ++i)
      decoder_.Apply(ScreenRecorder::Requests()[i].stream);
    decoded_ = ScreenRecorder::Requests().size();
    EXPECT_TRUE(decoder_.Errors().empty()) << (decoder_.Errors().empty() ? "" : decoder_.Errors().front());
    return decoder_;
  }

  const std::vector<std::uint8_t>& LastStream() { return ScreenRecorder::Requests().back().stream; }

  CoreTempDir temp_;

  ScreenDecoder decoder_;
  std::size_t decoded_ = 0;
};
