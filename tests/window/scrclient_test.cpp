// The screen-driver client: what start-up sends straight to the screen
// driver, and the beeps.
#include "tests/window/scrclient_fixture.h"

namespace {

TEST_F(ClientTest, ALevelBelow33EndsStartUpWithTheNotice) {
  ScreenRecorder::Install(ScreenRecorder::Capabilities(32));
  int code = -1;
  try {
    SCR_Start();
  } catch (const Exited& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 2);
  const auto& requests = ScreenRecorder::Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].stream, Stream({0xFE}));
  EXPECT_EQ(requests[1].stream,
            WithText(Stream({5, 2, 5, 14, 1, 0}), "SOFTWARE VERSION NOT COMPATIBLE !!!", {4, kScrOpEndBatch}));
  ScreenDecoder d;
  d.Apply(requests[1].stream);
  EXPECT_EQ(d.MainRowText(14, 5, 35), "SOFTWARE VERSION NOT COMPATIBLE !!!");
}

TEST_F(ClientTest, BeepsUpToTheBeepSetting) {
  SlotRecorder::Install(7);
  WIN_Beep(0x0102);
  WIN_Beep(0x0203);
  auto calls = SlotRecorder::CallsOf(7, 0x10);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], 2);
  SCR_SetBeepSetting(2);
  WIN_Beep(0x0203);
  EXPECT_EQ(SlotRecorder::CallsOf(7, 0x10).size(), 2u);
}

}  // namespace
