// Minimal for now: the script loader and interpreter come later; until then
// no script level exists, no events are registered and nothing runs, but the
// run state and the stop operations behave as the callers expect.
#include <cstring>

#include "core/message.h"
#include "core/state.h"
#include "core/zev.h"

namespace {

struct ZevRunState {
  bool running = false;
  std::uint32_t timeDeadline = 0;
};
ZevRunState g_zev;

void ZevRunReset() { g_zev = ZevRunState{}; }
KvnResetRegistration g_zevRunReset(ZevRunReset);

}  // namespace

bool ZEV_IsRunning() { return g_zev.running; }
bool ZEV_HasScriptLevel() { return false; }

void ZEV_Run() { g_zev.running = true; }
void ZEV_Halt() { g_zev.running = false; }
void ZEV_EndAll() { ZEV_Halt(); }

void ZEV_RunStep() {
  // No statements to run yet: a script level without statements ends.
  ZEV_EndAll();
}

void ZEV_SingleStep() {
  if (!ZEV_HasScriptLevel()) WIN_Error("#zev_notrun");
}

int ZEV_RunEventAction(const char*) { return 0; }

void ZEV_RemoveEvent(const char* name) {
  if (name && std::strcmp(name, "TIME") == 0) g_zev.timeDeadline = 0;
}

std::uint32_t ZEV_TimeEventDeadline() { return g_zev.timeDeadline; }

int ZEV_OnStop() {
  if (ZEV_RunEventAction("STOP")) return 0;
  ZEV_Halt();
  return 1;
}

int ZEV_OnError() {
  if (ZEV_RunEventAction("ERROR")) return 1;
  ZEV_EndAll();
  return 0;
}

void ZEV_AssignMacroLine(const char* name, const char* expression) {
  // Macros live in script levels, which come with the interpreter.
  (void)name;
  (void)expression;
}
