// The dialog language, dialog windows and the DIALOG commands and functions.
#include <filesystem>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "tests/core/ui_fixture.h"
#include "tests/core/zev_fixture.h"
#include "tests/support/screen_recorder.h"
#include "core/filedialog.h"
#include "window/dlg.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/wininput.h"

namespace {

// ---- Scripts: message boxes and the functions ---------------------------------------------------

class DialogScriptTest : public ZevTest {
 protected:
  // A display that shows the message boxes.
  static void UseDisplay() {
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
    ScreenRecorder::Clear();
  }
  // The standard dialogs the display was asked to open.
  static int DialogsOpened() {
    int n = 0;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) {
      // A request may begin with the synchronisation operation.
      const std::size_t at = !r.stream.empty() && r.stream[0] == kScrOpSync ? 1 : 0;
      n += at < r.stream.size() && r.stream[at] == kScrOpDialog;
    }
    return n;
  }
};

// The file selector: a wildcard in DIALOG.File halts the script until the
// display answers with a name (or an empty one when cancelled); the command
// then runs again with that name, and the script goes on.
class FileSelectorTest : public DialogScriptTest {
 protected:
  // The display's answer 0x620C of a file dialog of the kind: the name,
  // packed low byte first.
  static std::vector<std::uint16_t> Answer(int kind, const std::string& name) {
    std::vector<std::uint16_t> words{0x620C, static_cast<std::uint16_t>((kind << 8) | name.size()), 0};
    for (std::size_t i = 0; i < name.size(); i += 2) {
      std::uint16_t w = static_cast<unsigned char>(name[i]);
      if (i + 1 < name.size()) w |= static_cast<std::uint16_t>(static_cast<unsigned char>(name[i + 1]) << 8);
      words.push_back(w);
    }
    return words;
  }
  static void Answer(int kind, const std::string& name, int times) {
    for (int i = 0; i < times; ++i) {
      Feed(Answer(kind, name));
      SYS_RunStep();
      RunLoop();
    }
  }
  // All bytes the display was sent, as one text.
  static std::string Sent() {
    std::string all;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) all.append(r.stream.begin(), r.stream.end());
    return all;
  }
};

int g_browseCalls = 0;
std::string g_browsed;
int BrowseCallback(const char* text, int*) {
  ++g_browseCalls;
  g_browsed = text;
  return 1;
}

TEST_F(FileSelectorTest, CallbackGetsTheNameOnce) {
  struct Case {
    std::string picked;
  };
  for (const Case& c : {Case{tempDir_ + "/x.cmm"}, Case{""}}) {
    UseDisplay();
    g_browseCalls = 0;
    g_browsed = "-";
    // An empty argument with a callback browses the current directory for
    // the kind's extension.
    const int r = CBF_TryCall([](void*) { CBF_BrowseFileArg("", 0, 4, 0, &BrowseCallback); }, nullptr);
    EXPECT_EQ(r, 0);  // the command is abandoned
    EXPECT_EQ(DialogsOpened(), 1);
    EXPECT_NE(Sent().find("Browse Files"), std::string::npos);
    EXPECT_NE(Sent().find(FILE_CurrentDir() + "/*.cmm"), std::string::npos);
    EXPECT_EQ(g_browseCalls, 0);
    Answer(1, c.picked, 2);
    EXPECT_EQ(g_browseCalls, 1);
    EXPECT_EQ(g_browsed, c.picked);
  }
}

}  // namespace
