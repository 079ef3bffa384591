// The SETUP group of the user interface: value ranges, modes and the text
// mode word, the update rate, scripts, the palette lines of the
// configuration text and the driver lines, under every device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/drvslot.h"
#include "tests/support/core_fixture.h"
#include "tools/setupcmd.h"
#include "window/scr.h"
#include "window/setup.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class SetupCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_InitAll();
  }
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // The help key of a failed line, "" when it ran.
  static std::string Run(const std::string& line) {
    return CBF_ExecuteAsTyped(line.c_str()) == 1 ? std::string() : std::string(WIN_MessageHelpKey());
  }
};

TEST_F(SetupCommandTest, ValuesOutsideTheirRangesAreRefusedAndChangeNothing) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"SETUP.TABSIZE 0", "##cbf_valtoosmall"},  {"SETUP.TABSIZE 21", "##cbf_valtoolarge"},
      {"SETUP.COLOR 52", "##cbf_valtoolarge"},   {"SETUP.COLOR 3 0 65536 0", "##cbf_valtoolarge"},
      {"SETUP.URATE 1001", "##cbf_valtoolarge"}, {"SETUP.SOFTKEY BOTH 3", "##cbf_valtoosmall"},
      {"SETUP.DRV 16 X", "##cbf_valtoolarge"},   {"SETUP.RESIZE 80 25", "##cbf_lockcomm"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.key) << c.line;
  EXPECT_EQ(WIN_TabWidth(), 8);
  EXPECT_EQ(SETUP_PaletteEntry(3)[0], -1);
  EXPECT_EQ(Run("SETUP.TABSIZE 20"), "");
  EXPECT_EQ(WIN_TabWidth(), 20);
  EXPECT_EQ(Run("SETUP.TABSIZE 1"), "");
  EXPECT_EQ(WIN_TabWidth(), 1);
}

TEST_F(SetupCommandTest, TheUpdateRateIsAPeriodInMilliseconds) {
  struct Case {
    const char* line;
    std::uint32_t period;
    const char* shown;
  };
  const Case cases[] = {
      {"SETUP.URATE 4", 250, "update rate: 4 updates per second (every 250ms)"},
      {"SETUP.URATE 0", 0, "update rate: unlimited"},
      {"SETUP.URATE 100.ms", 100, "update rate: 10 updates per second (every 100ms)"},
      {"SETUP.URATE 1000", 1, "update rate: 1000 updates per second (every 1ms)"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(SCR_UpdatePeriod(), c.period) << c.line;
    EXPECT_EQ(Line(), c.shown) << c.line;
  }
}

TEST_F(SetupCommandTest, TheTextModeWordCombinesTheEncodingAndItsBits) {
  struct Case {
    const char* line;
    int mode;
  };
  const Case cases[] = {
      {"SETUP.ASCIITEXT UTF-8 BLANK SWAP", 0xC4}, {"SETUP.ASCIITEXT HEX7", 0x101},
      {"SETUP.ASCIITEXT PC8 SWAP", 0xA8},         {"SETUP.ASCIITEXT EUC-JP SPACE", 0x18},
      {"SETUP.ASCIITEXT", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(SETUP_TextMode(), c.mode) << c.line;
  }
}

TEST_F(SetupCommandTest, ModesAndSwitchesTakeTheirKeywords) {
  ASSERT_EQ(Run("SETUP.SCRMODE LINE MOUSE"), "");
  EXPECT_EQ(SETUP_Modes().screenMode, 1);
  EXPECT_EQ(SETUP_Modes().screenVariant, 1);
  ASSERT_EQ(Run("SETUP.SM OFF"), "");
  EXPECT_EQ(SETUP_Modes().screenMode, 3);
  EXPECT_EQ(SETUP_Modes().screenVariant, 1);  // kept when none is given
  ASSERT_EQ(Run("SETUP.SOUND ERROR"), "");
  EXPECT_EQ(SETUP_Modes().soundMode, 1);
  ASSERT_EQ(Run("SETUP.BARMODE HARD"), "");
  EXPECT_EQ(SETUP_Modes().barMode, 2);
  ASSERT_EQ(Run("SETUP.SOFTKEY RIGHT 12"), "");
  EXPECT_EQ(SETUP_Modes().softkeyWidth, 12);
  ASSERT_EQ(Run("SETUP.WARNSTOP ON"), "");
  EXPECT_TRUE(SETUP_WarnStop());
  ASSERT_EQ(Run("SETUP.ICONS"), "");  // toggled
  EXPECT_FALSE(SETUP_Icons());
  ASSERT_EQ(Run("SETUP.EXT BAK old"), "");
  EXPECT_EQ(SETUP_Extension(9), "old");
  ASSERT_EQ(Run("SETUP.QUITDO " + tempDir_ + "/bye.cmm"), "");
  EXPECT_EQ(SETUP_QuitScript(), tempDir_ + "/bye.cmm");
  ASSERT_EQ(Run("SETUP.QUITDO"), "");
  EXPECT_EQ(SETUP_QuitScript(), "");
  ASSERT_EQ(Run("SETUP.EDITEXT ON \"ed * #\""), "");
  EXPECT_TRUE(SETUP_ExternalEditorOn());
  EXPECT_EQ(SETUP_ExternalEditorCommand(), "ed * #");
  ASSERT_EQ(Run("SETUP.EDITEXT OFF"), "");
  EXPECT_FALSE(SETUP_ExternalEditorOn());
  EXPECT_EQ(SETUP_ExternalEditorCommand(), "ed * #");
}

// The rows are one table: the debugger's SETUP group offers them beside its
// own rows, the host's and the tool devices' through the host's group.
TEST_F(SetupCommandTest, TheRowsAreReachableUnderEveryDevice) {
  const char* prefixes[] = {"", "B::", "ZOV::", "JEX::", "::"};
  int size = 2;
  for (const char* prefix : prefixes) {
    ++size;
    const std::string line = std::string(prefix) + "SETUP.TABSIZE " + std::to_string(size);
    ASSERT_EQ(Run(line), "") << line;
    EXPECT_EQ(WIN_TabWidth(), size) << line;
  }
  // The debugger's own rows stay where they are.
  EXPECT_EQ(Run("B::SETUP.TIMEOUT 2"), "");
}

TEST_F(SetupCommandTest, TheColourEntryGoesIntoTheScreenSectionOfTheConfiguration) {
  struct Case {
    const char* before;
    const char* after;
  };
  SETUP_SetPaletteEntry(3, {0, 65535, 0});
  SETUP_SetPaletteEntry(12, {1, 2, 3});
  const Case cases[] = {
      {"OS=\n\nSCREEN=\nFONT=SMALL\nPALETTE 7 = 1 1 1\n\nMOUSE=OFF\n",
       "OS=\n\nSCREEN=\nFONT=SMALL\nPALETTE 3 = 0 65535 0\nPALETTE 12 = 1 2 3\n\nMOUSE=OFF\n"},
      {"OS=\n", "OS=\n\nSCREEN=\nPALETTE 3 = 0 65535 0\nPALETTE 12 = 1 2 3\n"},
      {"SCREEN=OFF\nPALETTE 3 = 9 9 9", "SCREEN=OFF\nPALETTE 3 = 0 65535 0\nPALETTE 12 = 1 2 3\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(SETUP_RewritePalette(c.before), c.after) << c.before;
  // Read back: only the lines of the first SCREEN= section count.
  SETUP_ReadPalette("SCREEN=\nPALETTE 5 =1 2 3\nPALETTE 52 = 1 1 1\nPALETTE 6 = 1\tbad\n\nPALETTE 7 = 4 5 6\n");
  EXPECT_EQ(SETUP_PaletteEntry(5), (SetupColour{1, 2, 3}));
  EXPECT_EQ(SETUP_PaletteEntry(3)[0], -1);
  EXPECT_EQ(SETUP_PaletteEntry(6)[0], -1);
  EXPECT_EQ(SETUP_PaletteEntry(7)[0], -1);
  // The command: components set an entry, the index alone restores it.
  ASSERT_EQ(Run("SETUP.COLOR 3 0 65535 0"), "");
  EXPECT_EQ(SETUP_PaletteEntry(3), (SetupColour{0, 65535, 0}));
  ASSERT_EQ(Run("SETUP.COLOR 3"), "");
  EXPECT_EQ(SETUP_PaletteEntry(3)[0], -1);
}

// The palette window: the heading over the components, the entries in
// display order with their names; a set entry shows its components.
TEST_F(SetupCommandTest, ThePaletteWindowListsTheEntriesInDisplayOrder) {
  StartDebugger();
  SETUP_SetPaletteEntry(0, {1, 65535, 300});
  ASSERT_EQ(Run("SETUP.COLOR"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  auto row = [&](int r) {
    std::string s;
    const std::uint32_t* cells = w->Body() + static_cast<std::ptrdiff_t>(r) * w->bufferWidth;
    const int width = std::min<int>(w->bufferWidth - w->bufferLeft, w->geometry.width - w->geometry.shownLeft);
    for (int i = 0; i < width; ++i) s += static_cast<char>(cells[i] & 0xFF);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  const std::string heading = row(0);
  EXPECT_EQ(heading, "                             r     g     b   usage");
  EXPECT_EQ(row(1).substr(0, 2), " 1");
  EXPECT_NE(row(1).find("  --- default ---    Normal Background"), std::string::npos) << row(1);
  const std::string second = row(2);
  EXPECT_EQ(second.substr(0, 2), " 0");
  // The last digit of each component under its letter; the name under "usage".
  EXPECT_EQ(second.substr(heading.find('r'), 1), "1") << second;
  EXPECT_EQ(second.substr(heading.find('g') - 4, 5), "65535") << second;
  EXPECT_EQ(second.substr(heading.find('b') - 2, 3), "300") << second;
  EXPECT_EQ(second.substr(heading.find("usage")), "Normal Text") << second;
  EXPECT_NE(row(3).find("Shadowed Text"), std::string::npos) << row(3);
}

TEST_F(SetupCommandTest, DevNameRenamesTheCurrentDevice) {
  ASSERT_EQ(Run("B::"), "");
  ASSERT_EQ(DEV_Current(), DEV_Debugger());
  ASSERT_EQ(Run("SETUP.DEVNAME core"), "");
  EXPECT_STREQ(DEV_Debugger()->prompt, "CORE::");
  EXPECT_STREQ(DEV_Debugger()->shortName, "CORE");
  EXPECT_STREQ(DEV_Debugger()->label, "  CORE   ");
  EXPECT_EQ(CBF_PromptText(), "CORE::");
  // The device answers to its new name.
  EXPECT_EQ(Run("CORE::SETUP.TABSIZE 4"), "");
  EXPECT_EQ(WIN_TabWidth(), 4);
}

// A driver that refuses every configuration line but "OK" with its own text
// and the position of the error.
void RefusingDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  const char* line = DrvRequestText(request, 3);
  if (request.size() > 2 && request[2] == kDrvOpConfig && line && std::string(line) != "OK") {
    DrvReplySet(reply, 16);
    std::uint8_t* d = DrvReplyData(reply);
    d[0] = 3;
    d[1] = 0;
    std::memcpy(d + 2, "no such key", 12);
    return;
  }
  DrvReplyEmpty(reply);
}

TEST_F(SetupCommandTest, ADriverLineThatTheDriverRefusesShowsItsText) {
  DRV_SetSlot(12, &RefusingDriver, "REFUSE");
  EXPECT_EQ(Run("SETUP.DRV 12 OK"), "");
  EXPECT_EQ(Run("SETUP.DRV 12 BAD=1"), "!#no such key");
  EXPECT_EQ(CBF_ErrorOffset(), static_cast<int>(std::string("B::SETUP.DRV 12 BAD").size()));
}

}  // namespace
