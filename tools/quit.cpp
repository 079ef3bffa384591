// Minimal for now: the INTERCOM commands, the quit script and the
// expression evaluation come later; the exit paths, QUIT and the
// InterCom receivers that the main loop calls are here.
#include "tools/quit.h"

#include <cstring>

#include "core/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/state.h"
#include "drivers/drv.h"
#include "drivers/os.h"
#include "drivers/platform.h"
#include "tools/edit.h"
#include "tools/store.h"
#include "window/scr.h"
#include "window/winhost.h"

namespace {

IntercomWaits g_waits;
void WaitsReset() { g_waits = IntercomWaits{}; }
KvnResetRegistration g_waitsReset(WaitsReset);

constexpr std::uint8_t kHostOpExit = 4;

// The host driver's exit operation stops all drivers and ends the program;
// should a host driver return from it, the program ends here the same way.
[[noreturn]] void HostExit(int code) {
  std::uint8_t request[8];
  StoreU16LE(request, 6);
  request[2] = 0;
  request[3] = kHostOpExit;
  StoreU32LE(request + 4, static_cast<std::uint32_t>(code));
  HOST_SendRequest(request);
  DRV_ShutdownAll(0);
  OS_Exit(code);
}

}  // namespace

void SYS_Quit(int code) {
  DEV_ExitAll(code);
  HostExit(code);
}

void SYS_ExitByKey() {
  DEV_ExitAll(-1);
  SCR_SetBusy();
  HostExit(0);
}

void COM_QuitRun(int code) {
  // The remembered AutoSTOre is written once; the quit script (SETUP.QUITDO)
  // comes with the host commands.  The devices are told about the end, then
  // the program ends.
  COM_WriteAutoStore();
  DEV_CallHookAll(0);
  // An edited file stops the end with the question whether to save it; the
  // answer runs QUIT again.  Without a display nobody can answer it.
  if (SCR_CanShowDialog() && EDIT_AskSaveAll(false)) WIN_Throw();
  SYS_Quit(code);
}

int COM_Quit(std::uintptr_t) {
  int type = CBF_ValueArg(" <value> ");
  CBF_EndOfArgs();
  int code = type == 0x8000 ? 0 : static_cast<int>(CBF_ArgResult().value);
  COM_QuitRun(code);
}

void IC_RunCommand(const char* text) {
  WIN_ClearErrorShown();
  CBF_Execute(text);
}

void IC_EvaluateAndAnswer(const char* text, const IntercomPeer& sender) {
  // The evaluation command comes with the expression parser; until then every
  // expression answers with the error kind.
  (void)text;
  const std::uint8_t answer[] = {5, 1};
  IC_SendReply(answer, sizeof answer, sender);
}

void IC_RunAndAnswer(const char* text, const IntercomPeer& sender) {
  WIN_ClearErrorShown();
  int ok = CBF_Execute(text);
  const std::uint8_t answer[] = {9, static_cast<std::uint8_t>(ok ? 0 : 1)};
  IC_SendReply(answer, sizeof answer, sender);
}

void IC_PingAnswered() {
  if (g_waits.ping) g_waits.roundTrip = OS_GetTimeMs() - g_waits.pingSent;
  g_waits.ping = false;
}

void IC_ExecutionAnswered(bool failed) {
  g_waits.execution = false;
  g_waits.acknowledge = false;
  g_waits.executionFailed = failed;
}

void IC_EvaluationAnswered(const std::uint8_t* data, std::size_t length) {
  (void)data;
  (void)length;
  g_waits.evaluation = false;
}

void IC_PeerIdle() { g_waits.idle = false; }
void IC_Acknowledged() { g_waits.acknowledge = false; }

IntercomWaits& IC_Waits() { return g_waits; }
