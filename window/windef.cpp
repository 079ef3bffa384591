#include "window/windef.h"

#include "core/state.h"

namespace {

struct WinDefState {
  int tabWidth = 8;
};
WinDefState g_def;
void WinDefReset() { g_def = WinDefState{}; }
KvnResetRegistration g_winDefReset(WinDefReset);

}  // namespace

int WIN_TabWidth() { return g_def.tabWidth; }
