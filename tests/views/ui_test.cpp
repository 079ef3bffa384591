// The UI dispatcher: command-line events, scroll kinds, window-menu codes,
// close requests, text pieces, the command-line hold, geometry copies and
// click areas.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/ui.h"
#include "core/wincmd.h"
#include "tests/core/ui_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "window/winsel.h"

namespace {

struct ScrollSeen {
  int calls = 0;
  WinScrollRequest last;
};
ScrollSeen g_scroll;

class UiDispatchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_scroll = ScrollSeen{};
  }
};

// ---- Command-line events --------------------------------------------------------------------

// The error of a typed line that failed reaches the display: the window
// update of the main loop (draw pass, then redraw pass) keeps it, and so do
// the following updates until the line is changed or run again.
TEST_F(UiDispatchTest, TypedLineErrorOutlivesTheWindowUpdate) {
  UseRecorder();
  auto type = [](const std::string& text, int cursor, int code) {
    Dispatch(Event(0x6202, {static_cast<std::uint16_t>(text.size()), static_cast<std::uint16_t>(cursor),
                            static_cast<std::uint16_t>(code)},
                   text));
  };
  // The message line as the display shows it after everything sent so far.
  auto shown = [] {
    ScreenDecoder d;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) d.Apply(r.stream);
    std::string text = d.MessageText();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  auto current = [] {
    char buffer[300];
    WIN_CopyMessageText(buffer, sizeof buffer);
    std::string text(buffer);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  // Lines that fail with a parse error: an unknown command, a bad operand,
  // an argument too many.
  for (const char* line : {"Data.dumpp 5", "Data.dump (", "Data.dump 1 2"}) {
    SCOPED_TRACE(line);
    type(line, 0, 1);
    ASSERT_EQ(WIN_MessageKind(), kMsgParseError);
    SYS_UpdateWindows(0);
    EXPECT_EQ(WIN_MessageKind(), kMsgParseError);
    EXPECT_GT(WIN_MessageLength(), 0u);
    EXPECT_EQ(shown(), current());
    SYS_UpdateWindows(0);
    EXPECT_EQ(WIN_MessageKind(), kMsgParseError);
    // A cursor move keeps it; a change of the line ends it with the next pass.
    type(line, 2, 0);
    SYS_UpdateWindows(0);
    EXPECT_EQ(WIN_MessageKind(), kMsgParseError);
    type("Data.dump 7", 11, 0);
    SYS_UpdateWindows(0);
    EXPECT_EQ(WIN_MessageKind(), kMsgNone);
    EXPECT_EQ(shown(), "");
    type("", 0, 4);
  }
}

// ---- Command-line hold -------------------------------------------------------------------------

// ---- Scrolling --------------------------------------------------------------------------------

// ---- Window events ------------------------------------------------------------------------------

// ---- Geometry copies ------------------------------------------------------------------------------

// ---- Pointer events ----------------------------------------------------------------------------

std::vector<int> g_codes;

// ---- Click areas ------------------------------------------------------------------------------------

}  // namespace
