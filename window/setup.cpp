#include "window/setup.h"

#include "core/state.h"

namespace {

struct SetupState {
  bool warnStop = false;
  bool icons = true;
};
SetupState g_setup;

void SetupReset() { g_setup = SetupState{}; }
KvnResetRegistration g_setupReset(SetupReset);

}  // namespace

bool SETUP_WarnStop() { return g_setup.warnStop; }
void SETUP_SetWarnStop(bool on) { g_setup.warnStop = on; }
bool SETUP_Icons() { return g_setup.icons; }
void SETUP_SetIcons(bool on) { g_setup.icons = on; }
