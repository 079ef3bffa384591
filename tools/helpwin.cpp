// Minimal for now: the help window with its pages, its commands and the
// help settings come with the HELP commands; until then opening the window
// only records the page that was asked for, and the help settings write no
// lines.
#include "tools/helpwin.h"

#include "core/state.h"

namespace {

struct HelpWindowState {
  int page = -1;
  std::string findText;
};
HelpWindowState g_helpWindow;

void HelpWindowReset() { g_helpWindow = HelpWindowState{}; }
KvnResetRegistration g_helpWindowReset(HelpWindowReset);

}  // namespace

void HLP_OpenWindow() { HLP_SelectPage(kHelpPageContent, nullptr); }

void HLP_SelectPage(int page, const char* text) {
  g_helpWindow.page = page;
  g_helpWindow.findText = text ? text : "";
}

int HLP_WindowPage() { return g_helpWindow.page; }
const std::string& HLP_WindowFindText() { return g_helpWindow.findText; }

int HLP_StoreSettings(std::uintptr_t) { return 1; }
