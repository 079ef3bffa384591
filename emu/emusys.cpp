#include "emu/emusys.h"

#include "core/host/state.h"
#include "core/host/os.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"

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
  if (delayMs == 0) {
    // A time already forced stays; otherwise one poll.
    if (!g_system.pollDue) g_system.pollDueAt = 0;
  } else {
    const std::uint32_t until = OS_GetTimeMs() + delayMs;
    if (!g_system.pollDue || g_system.pollDueAt == 0 ||
        static_cast<std::int32_t>(until - g_system.pollDueAt) > 0)
      g_system.pollDueAt = until == 0 ? 1 : until;
  }
  g_system.pollDue = true;
}

// EMU_FillMessageHeader, EMU_SystemDown and EMU_HandleTargetReset live with
// the SYStem settings and the mode changes (emu/emusystem.cpp, emu/emureset.cpp).

// EMU_SaveCoreDump lives with the core dump file (emu/emucoredump.cpp).

void EMU_ClearRegisterBlockWritten() { EMU_RegisterImage().blockWritten = false; }

void EMU_ResetRegisterSet() {
  EmuRegisterImage& image = EMU_RegisterImage();
  for (auto& r : image.regs) r = 0;
  image.changed = true;
}

void EMU_SetRegisterCacheValid(bool valid) {
  EmuRegisterImage& image = EMU_RegisterImage();
  for (auto& v : image.validity) v = valid ? kRegKnown : kRegUnknown;
  image.regs[86] = valid ? 1 : 0;  // the context's valid flag
}

void EMU_ClearFpuValidity() {
  EmuRegisterImage& image = EMU_RegisterImage();
  image.fpuValid = 0;
  image.extraValid = 0;
}
