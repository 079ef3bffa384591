// The boxes, the bell and the deferred dialogs of kvnview-win: the sound
// driver, the configuration error box, the DDE request without a viewer,
// and the dialog request whose box or file dialog runs at the next event
// wait and answers with event 0x620C.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/platform.h"
#include "platform/win32/display/winbox.h"
#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/services/winprint.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Shown {
  Win32BoxKind kind;
  std::string text;
};
std::vector<Shown> g_shown;
int g_answer = 1;

int RecordBox(Win32BoxKind kind, const std::string& text) {
  g_shown.push_back({kind, text});
  return g_answer;
}

// The file dialog's answer: a path, or cancelled when empty.
std::string g_chosen;
std::vector<Win32PendingDialog> g_dialogs;
bool AnswerDialog(const Win32PendingDialog& dialog, std::string& data) {
  g_dialogs.push_back(dialog);
  data = g_chosen;
  return !g_chosen.empty();
}

class Win32Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    g_shown.clear();
    g_dialogs.clear();
    g_answer = 1;
    g_chosen.clear();
    WIN32_SetBoxHook(&RecordBox);
    WIN32_SetCommonDialogHook(&AnswerDialog);
    SYS_InitInputQueue();
    // Posted events stay in the queue instead of going to the core at once.
    SCR_SetBusy();
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
    WIN32_Deferred() = Win32Deferred{};
  }
  void TearDown() override {
    WIN32_SetBoxHook(nullptr);
    WIN32_SetCommonDialogHook(nullptr);
    SCR_ClearBusy();
  }
  static Bytes Drive(void (*driver)(DrvRecord, DrvRecord, std::uint32_t&), const Bytes& body) {
    Bytes request(2);
    StoreU16LE(request.data(), static_cast<std::uint16_t>(body.size()));
    request.insert(request.end(), body.begin(), body.end());
    Bytes out(1024, 0xEE);
    std::uint32_t state = 0;
    driver(DrvRecord(request), DrvRecord(out), state);
    return Bytes(out.begin() + 2, out.begin() + 2 + LoadU16LE(out.data()));
  }
  static void Screen(const Bytes& body) { Drive(&WIN32_ScreenDriver, body); }
  // The input words posted since the queue was last emptied (its first
  // two words are its own).
  static std::vector<std::uint16_t> Posted() {
    std::vector<std::uint16_t> words;
    for (int i = 2; i < SYS_InputFill(); ++i) words.push_back(SYS_InputWord(i));
    SYS_InitInputQueue();
    return words;
  }
};

TEST_F(Win32Boxes, TheSoundDriverAnswersItsRecordAndRingsTheBell) {
  const Bytes record = Drive(&WIN32_SoundDriver, {3});
  ASSERT_EQ(record.size(), 113u);
  EXPECT_EQ(record[0], 0x20);
  EXPECT_EQ(record[1], 0x10);
  EXPECT_EQ(record[2], 0x11);
  EXPECT_EQ(std::string(record.begin() + 3, record.begin() + 15), "WINDOWS Bell");
  EXPECT_EQ(record[15], 0);
  EXPECT_EQ(record[88], 3);
  for (std::size_t i = 97; i <= 103; ++i) EXPECT_EQ(record[i], 1) << i;
  EXPECT_EQ(record[104], 0);
  // The bell (with its volume byte) and any other operation: empty replies.
  EXPECT_TRUE(Drive(&WIN32_SoundDriver, {16, 80}).empty());
  EXPECT_TRUE(Drive(&WIN32_SoundDriver, {7}).empty());
}

TEST_F(Win32Boxes, TheConfigurationErrorBoxNamesTheFileAndTheSystemDirectory) {
  WIN32_ConfigError("bad line", "C:\\cfg.kvn");
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].kind, Win32BoxKind::ConfigError);
  EXPECT_EQ(g_shown[0].text.rfind("bad line\nCONFIG: C:\\cfg.kvn\nKVNSYS: ", 0), 0u) << g_shown[0].text;
  EXPECT_NE(g_shown[0].text.find("\n\n[OK] to quit\n[Cancel] to open online manual"), std::string::npos);
  EXPECT_EQ(WIN32_ConfigErrorText("t", "c", ""), "t\nCONFIG: c\nKVNSYS: \n\n[OK] to quit\n[Cancel] to open online manual");
}

TEST_F(Win32Boxes, ADdeRequestWithoutAViewerShowsOnlyThatNoneIsInstalled) {
  Screen({63, '[', 'o', 'p', 'e', 'n', ']', 0});
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].kind, Win32BoxKind::Error);
  EXPECT_EQ(g_shown[0].text, "No PDF Viewer installed");
}

TEST_F(Win32Boxes, BoxesOfTheDialogRequestRunAtTheNextWaitAndAnswerByButton) {
  struct Case {
    int kind;
    int answer;  // of the box: 1 Yes or OK, 0 No, -1 Cancel or Escape
    Win32BoxKind box;
    std::uint8_t result;
  };
  const Case cases[] = {
      {3, -1, Win32BoxKind::YesNoCancel, 1}, {3, 1, Win32BoxKind::YesNoCancel, 3}, {3, 0, Win32BoxKind::YesNoCancel, 2},
      {6, 1, Win32BoxKind::YesNo, 3},        {6, 0, Win32BoxKind::YesNo, 2},        {7, 1, Win32BoxKind::Notice, 1},
      {9, 1, Win32BoxKind::Information, 1},
  };
  for (const Case& c : cases) {
    g_shown.clear();
    g_answer = c.answer;
    Bytes request = {22, static_cast<std::uint8_t>(c.kind)};
    for (char ch : std::string("Go on?")) request.push_back(static_cast<std::uint8_t>(ch));
    request.insert(request.end(), {0, 'T', 0});
    Screen(request);
    // Nothing runs inside the request.
    EXPECT_TRUE(g_shown.empty()) << c.kind;
    WIN32_RunDeferredActions();
    ASSERT_EQ(g_shown.size(), 1u) << c.kind;
    EXPECT_EQ(g_shown[0].kind, c.box) << c.kind;
    EXPECT_EQ(g_shown[0].text, "Go on?");
    EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x620C, 0x0301, 0, c.result})) << c.kind << " " << c.answer;
    // It ran once.
    WIN32_RunDeferredActions();
    EXPECT_EQ(g_shown.size(), 1u);
  }
}

// A status text (operations 254 and 255) is acknowledged to the core once,
// at the next event wait.
TEST_F(Win32Boxes, AStatusTextIsAcknowledgedAtTheNextEventWait) {
  for (int op : {254, 255}) {
    Posted();
    Screen({static_cast<std::uint8_t>(op), 'R', 'e', 'a', 'd', 'y', 0});
    EXPECT_TRUE(Posted().empty()) << op << ": nothing inside the request";
    WIN32_RunDeferredActions();
    EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x6217})) << op;
    WIN32_RunDeferredActions();
    EXPECT_TRUE(Posted().empty()) << op << ": once";
  }
}

TEST_F(Win32Boxes, AFileDialogAnswersWithThePathOrNothingWhenCancelled) {
  Bytes request = {22, 1};
  for (const char* text : {"Open", "C:\\work\\prog\\main.cmm", ".cmm", ".c"}) {
    for (const char* p = text; *p; ++p) request.push_back(static_cast<std::uint8_t>(*p));
    request.push_back(0);
  }
  Screen(request);
  EXPECT_TRUE(g_dialogs.empty());
  WIN32_RunDeferredActions();
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_EQ(g_dialogs[0].title, "Open");
  EXPECT_EQ(g_dialogs[0].directory, "C:\\work\\prog\\");
  EXPECT_EQ(g_dialogs[0].fileName, "main.cmm");
  EXPECT_EQ(g_dialogs[0].filter.substr(0, 30), std::string("Current (main.cmm)\0main.cmm\0Ex", 30));
  // Cancelled: kind 1 and no data.
  EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x620C, 0x0100, 0}));

  // A save dialog answers with kind 2 and the chosen path.
  request[1] = 2;
  g_chosen = "C:\\out.txt";
  Screen(request);
  WIN32_RunDeferredActions();
  const std::vector<std::uint16_t> words = Posted();
  ASSERT_EQ(words.size(), 3u + 5u);
  EXPECT_EQ(words[0], 0x620C);
  EXPECT_EQ(words[1], 0x0200 | 10);
  std::string path;
  for (std::size_t i = 3; i < words.size(); ++i) {
    path.push_back(static_cast<char>(words[i] & 0xFF));
    path.push_back(static_cast<char>(words[i] >> 8));
  }
  EXPECT_EQ(path, "C:\\out.txt");
}

// A change of the bars leaves frame-update flags: the next wait without a
// dialog reports the window area once, and redraws the frame only for a
// plain invalidation.
TEST_F(Win32Boxes, FrameUpdatesReportTheWindowAreaOnceAtAWaitWithoutADialog) {
  Win32DisplayState& d = WIN32_Display();
  HWND frame = CreateWindowA("STATIC", "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(frame, nullptr);
  const HWND savedFrame = std::exchange(d.frame, frame);
  const HWND savedClient = std::exchange(d.mdiClient, nullptr);
  const std::vector<std::uint16_t> area = {0x6206, static_cast<std::uint16_t>(GetSystemMetrics(SM_CXFULLSCREEN)),
                                           static_cast<std::uint16_t>(GetSystemMetrics(SM_CYFULLSCREEN)),
                                           static_cast<std::uint16_t>(WIN32_VisibleSoftkeyCount())};
  const struct {
    UINT flags;
    bool redrawn;
  } cases[] = {{RDW_INVALIDATE, true}, {RDW_NOERASE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ValidateRect(frame, nullptr);
    d.frameUpdate = c.flags;
    // A pending box runs first; the area waits for the next wait.
    Screen({22, 9, 'd', 'o', 'n', 'e', 0, 0});
    WIN32_RunDeferredActions();
    EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x620C, 0x0301, 0, 1}));
    EXPECT_EQ(d.frameUpdate, c.flags);
    WIN32_RunDeferredActions();
    EXPECT_EQ(Posted(), area);
    EXPECT_EQ(d.frameUpdate, 0u);
    EXPECT_EQ(GetUpdateRect(frame, nullptr, FALSE) != 0, c.redrawn);
    WIN32_RunDeferredActions();
    EXPECT_TRUE(Posted().empty()) << "once";
  }
  d.frame = savedFrame;
  d.mdiClient = savedClient;
  DestroyWindow(frame);
}

// The print dialog as a user answers it: accepted with a metafile as the
// printer, or cancelled.
struct PrintDialogCalls {
  bool accept = true;
  int calls = 0;
  DWORD flags = 0;
  WORD fromPage = 0, toPage = 0, copies = 0;
  HDC made = nullptr;
};
PrintDialogCalls g_print;
BOOL WINAPI MetafilePrintDialog(PRINTDLGA* dialog) {
  ++g_print.calls;
  g_print.flags = dialog->Flags;
  g_print.fromPage = dialog->nFromPage;
  g_print.toPage = dialog->nToPage;
  g_print.copies = dialog->nCopies;
  if (!g_print.accept) return FALSE;
  HDC screen = GetDC(nullptr);
  dialog->hDC = g_print.made = CreateEnhMetaFileA(screen, nullptr, nullptr, nullptr);
  ReleaseDC(nullptr, screen);
  return TRUE;
}

// The print dialog of the dialog request (kind 5, the print mode as its
// byte): accepted, the context it returns becomes the printer's and the
// answer is 1 and the page of that mode on it; cancelled, the byte 0.
TEST_F(Win32Boxes, ThePrintDialogMakesThePrinterContextAndDescribesThePageOfItsMode) {
  WIN32_SetCommonDialogHook(nullptr);
  WIN32_SetPrintDialogCall(&MetafilePrintDialog);
  WIN32_RegisterPrinter();  // the printer describes the page
  struct Case {
    bool accept;
    std::uint8_t mode;
  };
  std::vector<std::vector<std::uint16_t>> pages;
  for (const Case& c : {Case{true, 2}, Case{true, 13}, Case{false, 2}}) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.accept ? " accepted" : " cancelled"));
    g_print = PrintDialogCalls{};
    g_print.accept = c.accept;
    Posted();
    Screen({22, 5, c.mode, 0});
    EXPECT_EQ(g_print.calls, 0) << "nothing inside the request";
    WIN32_RunDeferredActions();
    ASSERT_EQ(g_print.calls, 1);
    EXPECT_EQ(g_print.flags, static_cast<DWORD>(PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE | PD_RETURNDC |
                                                PD_NOPAGENUMS));
    EXPECT_EQ(g_print.fromPage, 1);
    EXPECT_EQ(g_print.toPage, 1);
    EXPECT_EQ(g_print.copies, 1);
    const std::vector<std::uint16_t> words = Posted();
    if (!c.accept) {
      EXPECT_EQ(words, (std::vector<std::uint16_t>{0x620C, 0x0501, 0, 0}));
      continue;
    }
    EXPECT_EQ(WIN32_Deferred().printerContext, g_print.made);
    // The page of the mode on the context that the dialog returned.
    std::uint8_t page[8] = {};
    WIN32_PrinterPageFormat(c.mode, page);
    const std::vector<std::uint16_t> expected{
        0x620C,
        0x0509,
        0,
        static_cast<std::uint16_t>(1 | page[0] << 8),
        static_cast<std::uint16_t>(page[1] | page[2] << 8),
        static_cast<std::uint16_t>(page[3] | page[4] << 8),
        static_cast<std::uint16_t>(page[5] | page[6] << 8),
        page[7]};
    EXPECT_EQ(words, expected);
    pages.push_back(words);
  }
  // A 6-point and a 12-point mode: the dialog described the mode it was
  // asked for.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0], pages[1]);
  WIN32_SetPrintDialogCall(nullptr);
  if (HDC dc = std::exchange(WIN32_Deferred().printerContext, nullptr)) DeleteEnhMetaFile(CloseEnhMetaFile(dc));
}

TEST_F(Win32Boxes, AStoredMessageTextIsPostedAtTheNextWaitCutAtItsBuffer) {
  WIN32_PostMessageText(std::string(300, 'm'));
  WIN32_RunDeferredActions();
  const std::vector<std::uint16_t> words = Posted();
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[0], 0x6222);
  EXPECT_EQ(words[1], kWin32MessageTextMax);
  EXPECT_EQ(words.size(), 2u + (kWin32MessageTextMax + 1) / 2);
  WIN32_RunDeferredActions();
  EXPECT_TRUE(Posted().empty());
}

TEST_F(Win32Boxes, PickModeEndsOnceAndOnlyWhenOn) {
  EXPECT_EQ(WIN32_LeavePickMode(), 0);
  EXPECT_FALSE(WIN32_Display().pickMode);
  Screen({57});
  EXPECT_TRUE(WIN32_Display().pickMode);
  EXPECT_EQ(WIN32_LeavePickMode(), 1);
  EXPECT_EQ(WIN32_LeavePickMode(), 0);
}

}  // namespace
