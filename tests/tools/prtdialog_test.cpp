// Printers that the display prints with its own print dialog: a printout
// waits for the dialog, which the display is asked for through the
// recording screen driver; the dialog's answer, fed back as the display
// sends it (event 0x620C of kind 5), prints what waited (a window, the
// hardcopy, or the command line of the print prefix run again) with the
// page the dialog described, or drops it when cancelled.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/ui.h"
#include "tests/support/core_fixture.h"
#include "tests/support/screen_recorder.h"
#include "tools/prt.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "window/winout.h"

namespace {

// ---- A printer whose modes the display prints --------------------------------------------------

// Mode 1 ("DLG") is printed by the display (flags 0x81), mode 2 ("DLG2")
// likewise (0x80), mode 3 ("PLAIN") is not (0x00).  Every request that is
// not the capability query is kept.
struct DialogPrinter {
  std::vector<std::vector<std::uint8_t>> requests;
};
DialogPrinter g_printer;

std::string Capability() {
  struct Mode {
    std::uint8_t code, flags;
    const char* name;
  };
  const Mode modes[] = {{1, 0x81, "DLG"}, {2, 0x80, "DLG2"}, {3, 0x00, "PLAIN"}};
  std::string record(64 + 64 * std::size(modes) + 1, '\0');
  record[0] = 0x30;
  std::memcpy(record.data() + 3, "Dialog Printer", 14);
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    char* e = record.data() + 64 + 64 * i;
    e[0] = static_cast<char>(modes[i].code);
    e[1] = static_cast<char>(modes[i].flags);
    e[2] = 92;
    e[3] = 64;
    const std::uint8_t geometry[] = {24, 24, 24, 1, 24, 24};
    std::memcpy(e + 4, geometry, sizeof geometry);
    std::memcpy(e + 16, modes[i].name, std::strlen(modes[i].name));
    std::memcpy(e + 32, modes[i].name, std::strlen(modes[i].name));
  }
  return record;
}

void DialogPrinterDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  DrvReplyEmpty(reply);
  const int length = DrvRequestLength(request);
  if (length < 1) return;
  const std::vector<std::uint8_t> ops(request.data() + 2, request.data() + 2 + length);
  if (ops[0] == kDrvOpCapability) {
    const std::string cap = Capability();
    if (DrvReplySet(reply, cap.size())) std::memcpy(DrvReplyData(reply), cap.data(), cap.size());
    return;
  }
  g_printer.requests.push_back(ops);
}

// All bytes the printer was sent, as one text.
std::string Printed() {
  std::string all;
  for (const auto& r : g_printer.requests) all.append(r.begin(), r.end());
  return all;
}

// ---- The fixture --------------------------------------------------------------------------------

int DrawFixture(WindowRecord&) {
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_PutTextView("fixture row one");
  WIN_ClearToEol(' ');
  WIN_GoTo(0, 1);
  WIN_PutTextView("fixture row two");
  WIN_ClearToEol(' ');
  return 1;
}

class PrtDialogTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    StartDebugger();
    g_printer = DialogPrinter{};
    PRT_RegisterPrinterDriver(&DialogPrinterDriver);
    DRV_SetSlot(8, &DialogPrinterDriver, "DLG");
    char here[4096];
    if (getcwd(here, sizeof here)) home_ = here;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    FILE_UpdateCurrentDir();
    UseDisplay();
    window_ = WIN_Define(kDefTextPane, 0, 0, 0, 0, 0);
    ASSERT_NE(window_, nullptr);
    window_->draw = &DrawFixture;
    window_->name = "fix";
    window_->requestedWidth = 30;
    window_->requestedHeight = 2;
    WIN_Open();
  }
  void TearDown() override {
    DRV_SetSlot(8, nullptr, nullptr);
    if (!home_.empty()) {
      EXPECT_EQ(chdir(home_.c_str()), 0);
      FILE_UpdateCurrentDir();
    }
    CoreTest::TearDown();
  }
  // A display that shows the standard dialogs.
  static void UseDisplay() {
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
    ScreenRecorder::Clear();
  }
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  // The print dialogs the display was asked for: the byte that follows
  // the dialog kind (the mode code, as the dialog's default name).
  static std::vector<int> PrintDialogs() {
    std::vector<int> modes;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) {
      const std::vector<std::uint8_t>& s = r.stream;
      for (std::size_t at = 0; at + 2 < s.size(); ++at)
        if (s[at] == kScrOpDialog && s[at + 1] == 5) {
          modes.push_back(s[at + 2]);
          break;
        }
    }
    return modes;
  }
  // The display's answer to its print dialog, dispatched as the main loop
  // does: accepted with the page description, or cancelled.
  static void Answer(bool accepted, const std::array<std::uint8_t, 8>& page = {}) {
    std::string data(1, accepted ? '\x01' : '\x00');
    if (accepted) data.append(page.begin(), page.end());
    std::vector<std::uint16_t> words{0x620C, static_cast<std::uint16_t>((5 << 8) | data.size()), 0};
    for (std::size_t i = 0; i < data.size(); i += 2) {
      std::uint16_t w = static_cast<unsigned char>(data[i]);
      if (i + 1 < data.size()) w |= static_cast<std::uint16_t>(static_cast<unsigned char>(data[i + 1]) << 8);
      words.push_back(w);
    }
    Feed(words);
    for (int guard = 0; guard < 100 && !SYS_InputQueueEmpty(); ++guard) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
  }

  WindowRecord* window_ = nullptr;
  std::string home_;
};

constexpr std::array<std::uint8_t, 8> kPage{95, 70, 24, 24, 24, 1, 24, 24};

// Each way of printing waits for the dialog, prints nothing until it is
// accepted, and then prints what it was asked for once, in the printer's
// mode; the dialog's page becomes the printer's parameters.
TEST_F(PrtDialogTest, APrintoutWaitsForTheDialogAndPrintsWhenItIsAccepted) {
  std::ofstream("shown.txt") << "typed file line\n";
  struct Case {
    const char* name;
    const char* mode;
    int code;
    const char* command;  // empty: the window menu's print item
    const char* text;     // what the printout holds
  };
  const Case cases[] = {
      {"window print", "DLG", 1, "WINPRT fix", "fixture row two"},
      {"whole window", "DLG2", 2, "WINPRT fix /ALL", "fixture row one"},
      {"window menu", "DLG", 1, "", "fixture row two"},
      {"hardcopy", "DLG", 1, "PRT.HARDCOPY", "fixture row one"},
      {"print prefix", "DLG2", 2, "WinPrint.TYPE shown.txt", "typed file line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(std::string("PRT.SELECT ") + c.mode), "");
    ScreenRecorder::Clear();
    g_printer.requests.clear();
    if (*c.command) {
      ASSERT_EQ(Run(c.command), "");
    } else {
      Feed({0x6208, static_cast<std::uint16_t>(window_->number), static_cast<std::uint16_t>(-2)});
      for (int guard = 0; guard < 100 && !SYS_InputQueueEmpty(); ++guard) {
        SYS_NextInputWord();
        WIN_DispatchUiEvent();
      }
    }
    EXPECT_EQ(PrintDialogs(), std::vector<int>{c.code});
    EXPECT_TRUE(g_printer.requests.empty()) << Printed();
    Answer(true, kPage);
    // Asked once only: the command line that ran again printed at once.
    EXPECT_EQ(PrintDialogs().size(), 1u);
    ASSERT_FALSE(g_printer.requests.empty());
    EXPECT_EQ(g_printer.requests.front(), (std::vector<std::uint8_t>{10, static_cast<std::uint8_t>(c.code), 8, 0}));
    const std::string printed = Printed();
    EXPECT_NE(printed.find(c.text), std::string::npos) << printed;
    const std::array<std::uint8_t, 16>& params = PRT_CurrentTarget().mode.params;
    EXPECT_TRUE(std::equal(kPage.begin(), kPage.end(), params.begin() + 2));
    EXPECT_EQ(PRT_PageParameters(), kPage);
    // Nothing waits any more: a further answer prints nothing.
    g_printer.requests.clear();
    Answer(true, kPage);
    EXPECT_TRUE(g_printer.requests.empty()) << Printed();
    // The print prefix's window is not left on the screen.
    for (int i = 0; i < WIN_Count(); ++i) EXPECT_NE(WIN_At(i)->kind, kWinKindPrint);
  }
}

TEST_F(PrtDialogTest, ACancelledUnshownOrOrphanedPrintoutPrintsNothingAndKeepsNothing) {
  ASSERT_EQ(Run("PRT.SELECT DLG"), "");
  for (const char* command : {"WINPRT fix", "PRT.HARDCOPY", "WinPrint.TYPE kvn.lst"}) {
    SCOPED_TRACE(command);
    std::ofstream("kvn.lst") << "listed\n";
    ScreenRecorder::Clear();
    g_printer.requests.clear();
    ASSERT_EQ(Run(command), "");
    EXPECT_EQ(PrintDialogs().size(), 1u);
    Answer(false);
    Answer(true, kPage);
    EXPECT_TRUE(g_printer.requests.empty()) << Printed();
  }
  // A window closed while its dialog is open is not printed.
  ScreenRecorder::Clear();
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_EQ(PrintDialogs().size(), 1u);
  WIN_Close(*window_);
  Answer(true, kPage);
  EXPECT_TRUE(g_printer.requests.empty()) << Printed();
  // Without a display that shows dialogs the request ends at once, as
  // cancelled: a print prefix that asked does not make every later one
  // wait for an answer that never comes.
  SCR_SetDisplay(ScrCapabilities{});
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run("WinPrint.TYPE kvn.lst"), "");
    Answer(true, kPage);
  }
  EXPECT_TRUE(g_printer.requests.empty()) << Printed();
}

TEST_F(PrtDialogTest, AModeTheDisplayDoesNotPrintPrintsAtOnce) {
  const std::vector<PrintTarget> printers = PRT_TargetList(PrtKind::Printer);
  ASSERT_EQ(printers.size(), 3u);
  for (const PrintTarget& t : printers)
    EXPECT_EQ((t.slotFlags & kPrtDisplayPrints) != 0, t.mode.shortName != "PLAIN") << t.mode.shortName;
  ASSERT_EQ(Run("PRT.SELECT PLAIN"), "");
  ScreenRecorder::Clear();
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_TRUE(PrintDialogs().empty());
  EXPECT_NE(Printed().find("fixture row two"), std::string::npos) << Printed();
}

}  // namespace
