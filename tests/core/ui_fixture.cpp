/*
 * Gives each UI test a small command tree and a window system of 160 by 60 cells, then drives them
 * with raw input words. SetUp hangs the tree on the debugger device; Dispatch feeds words and
 * handles events until the queue is empty, and a command run this way leaves its line in the list
 * behind Executed. That list is shared by all tests of the process, so SetUp clears it.
 * UseRecorder must come before RecordedOps is of use.
 */
#include "tests/core/ui_fixture.h"

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/ui.h"
#include "tests/support/screen_recorder.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"

namespace {

// Data.dump [value]: records the command line it ran in.
int RecordLine(std::uintptr_t) {
  CBF_ValueArg(" <value> ");
  CBF_EndOfArgs();
  // The handler also runs for a preview, which must parse the arguments but leave no trace.
  if (CBF_ExecutionMode() != kCbfPreview) UiTest::Executed().emplace_back(CBF_ParseText());
  return 1;
}

int DrawLines(WindowRecord&) { return 1; }

}  // namespace

namespace uitest {
// An all-zero entry ends each table.
CommandEntry kData[] = {
    {kCmdSubCommand, "DUMP", nullptr, "  DUMP   ", 0, &RecordLine, "emu:d.dump"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry kRoot[] = {
    {kCmdGroup, "D", "DATA", "  Data   ", CBF_TableValue(kData), nullptr, "emu:d."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
}  // namespace uitest

void UiTest::SetUp() {
  CbfTest::SetUp();
  FILE_Init();  // the system directory of the test
  Executed().clear();
  DEV_Debugger()->rootTable = uitest::kRoot;
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  DEV_SetCurrent(DEV_Debugger());
  DEV_SetCommandLineDevice(DEV_Debugger());
}

std::vector<std::string>& UiTest::Executed() {
  static std::vector<std::string> lines;
  return lines;
}

std::vector<std::uint16_t> UiTest::Event(std::uint16_t word, std::vector<std::uint16_t> args, std::string_view text) {
  std::vector<std::uint16_t> words{word};
  words.insert(words.end(), args.begin(), args.end());
  // "abc" becomes 0x6261 and 0x0063: an odd last character leaves the high byte zero. The casts to
  // unsigned char stop bytes above 127 from spreading their sign. No length is added, so the
  // caller puts it among the arguments.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint16_t w = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size()) w |= static_cast<std::uint16_t>(static_cast<unsigned char>(text[i + 1]) << 8);
    words.push_back(w);
  }
  return words;
}

void UiTest::Dispatch(const std::vector<std::uint16_t>& words) {
  Feed(words);
  // The guard ends the loop after 100 events, so a queue that never empties cannot hang the test.
  for (int guard = 0; guard < 100 && !SYS_InputQueueEmpty(); ++guard) {
    SYS_NextInputWord();
    WIN_DispatchUiEvent();
  }
}

WindowRecord* UiTest::OpenWindow(const char* command, int width, int height, int contentLines) {
  WIN_SetDefiningCommand(command, "emu:d.dump");
  // The order matters: WIN_Define starts the pending definition, the size is written into it, and
  // WIN_Open then uses it.
  WindowRecord* w = WIN_Define(0x8, 4, 2, 4, 1, 0);
  w->draw = &DrawLines;
  WIN_PendingDefinition().width = width;
  WIN_PendingDefinition().height = height;
  WIN_Open();
  w->contentHeight = contentLines;
  w->contentWidth = 200;
  return w;
}

void UiTest::UseRecorder() {
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
  // The recorder and the window code get the same capabilities, so both describe one display.
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
  ScreenRecorder::Clear();
}

std::vector<std::vector<std::uint8_t>> UiTest::RecordedOps(std::uint8_t op) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) {
    const std::vector<std::uint8_t>& s = r.stream;
    // A request may begin with the synchronisation operation.
    std::size_t at = !s.empty() && s[0] == kScrOpSync ? 1 : 0;
    if (at < s.size() && s[at] == op) out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(at), s.end());
  }
  return out;
}
