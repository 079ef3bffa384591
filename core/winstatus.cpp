// Status line, progress and break polling: the services that the main loop
// and long operations call.  They are paced by the update deadline, so a
// caller may call them in every iteration of a tight loop: they poll the
// screen driver at most every 200 ms (every 5 s for WIN_ServiceSlow).
#include "core/winstatus.h"

#include "core/message.h"
#include "core/host/state.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "core/host/progress.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

struct StatusState {
  std::uint32_t updateDeadline = 0;
};
StatusState g_status;

void StatusReset() { g_status = StatusState{}; }
KvnResetRegistration g_statusReset(StatusReset);

// Long host operations show their progress here and poll for a break.
struct ProgressRegistration {
  ProgressRegistration() {
    ProgressReporter reporter;
    reporter.statusText = &WIN_StatusText;
    reporter.setProgress = &WIN_SetProgress;
    reporter.checkBreak = &WIN_CheckBreak;
    reporter.interrupted = &WIN_ErrInterrupted;
    PROGRESS_SetReporter(reporter);
  }
};
ProgressRegistration g_progressRegistration;

bool DeadlinePassed() {
  return static_cast<std::int32_t>(OS_GetTimeMs() - g_status.updateDeadline) > 0;
}

}  // namespace

void SYS_SetUpdateDeadline() { g_status.updateDeadline = OS_GetTimeMs() + 300; }
std::uint32_t SYS_UpdateDeadline() { return g_status.updateDeadline; }

void WIN_MarkBusy() {
  if (!(SCR_ModeWord() & 0x8000)) WIN_SetBusyMode();
}

void WIN_Service() {
  if (!DeadlinePassed()) return;
  WIN_MarkBusy();
  g_status.updateDeadline = OS_GetTimeMs() + 200;
  SCR_PollInput();
}

void WIN_ServiceSlow() {
  if (static_cast<std::int32_t>(OS_GetTimeMs() - g_status.updateDeadline) <= 5000) return;
  WIN_MarkBusy();
  g_status.updateDeadline = OS_GetTimeMs() + 200;
  SCR_PollInput();
}

int WIN_CheckBreak() {
  WIN_Service();
  if (!WIN_BreakFlag()) return 0;
  SCR_DropCommandLineEvents();
  ZEV_OnStop();
  return 1;
}

void WIN_StatusText(int percent, const char* text) {
  g_status.updateDeadline = OS_GetTimeMs() + 200;
  // Without a display the progress texts go to the console, so that a
  // headless run still shows how its start-up proceeds.
  if (DRV_ScreenOff() && text) OS_ConsoleProgress(text);
  WIN_SetProgress(percent, text);
  WIN_MarkBusy();
  SCR_PollInput();
}

int WIN_ServiceCheckBreak() { return WIN_CheckBreak(); }

void WIN_PaintBanner() {
  WIN_SetMessageText("kvnview - NIOS II debugger and trace", 0x81);
}
