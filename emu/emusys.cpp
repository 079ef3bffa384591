#include "emu/emusys.h"

#include "core/state.h"
#include "drivers/os.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"

namespace {
EmuSystemSettings g_system;
void SystemReset() { g_system = EmuSystemSettings{}; }
KvnResetRegistration g_systemReset(SystemReset);
}  // namespace

EmuSystemSettings& EMU_System() { return g_system; }

void EMU_ApplyAccessSettings() {
  g_system.dualPort = EMU_BackEndDualPort() && !g_system.memAccessDenied;
  g_system.plannerDualPort = g_system.dualPort;
}

bool EMU_CanAccessWhileRunning() { return EMU_BackEndDualPort(); }

void EMU_SchedulePoll(std::uint32_t delayMs) {
  g_system.pollDue = true;
  g_system.pollDueAt = OS_GetTimeMs() + delayMs;
}

// Minimal for now: going down forgets the run state; the SYStem work adds
// the notifications and the executor change.
void EMU_SystemDown() {
  g_system.systemState = kSysDown;
  g_system.runState = 0;
}

// Minimal for now: the reset handling of the target comes with the SYStem
// work; the system stays as it is.
int EMU_HandleTargetReset(int) { return 1; }

// Minimal for now: the core dump of the debug controller comes with the
// bring-up; the reason is kept for the diagnostics.
void EMU_SaveCoreDump(int reason) { g_system.lastCoreDumpReason = reason; }

// Minimal for now: the run-control messages come later; a spot stop marks
// the target stopped for the access and the restart marks it running again.
int EMU_SpotStop() {
  g_system.runState = 0;
  ++g_system.spotStops;
  return 1;
}

int EMU_SpotRestart() {
  if (g_system.spotStops > 0) --g_system.spotStops;
  g_system.runState = 1;
  return 1;
}

void EMU_ClearRegisterBlockWritten() { EMU_RegisterImage().blockWritten = false; }

void EMU_ResetRegisterSet() {
  EmuRegisterImage& image = EMU_RegisterImage();
  for (auto& r : image.regs) r = 0;
  image.changed = true;
}

void EMU_SetRegisterCacheValid(bool valid) {
  EmuRegisterImage& image = EMU_RegisterImage();
  for (auto& v : image.validity) v = valid ? kRegKnown : kRegUnknown;
}

void EMU_ClearFpuValidity() {
  EmuRegisterImage& image = EMU_RegisterImage();
  image.fpuValid = 0;
  image.extraValid = 0;
}
