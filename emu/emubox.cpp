#include "emu/emubox.h"

#include <array>

#include "core/state.h"

namespace {
struct BoxState {
  std::array<std::uint8_t, 8> modules{kModuleNone, kModuleNone, kModuleNone, kModuleNone,
                                      kModuleNone, kModuleNone, kModuleNone, kModuleNone};
};
BoxState g_box;
void BoxReset() { g_box = BoxState{}; }
KvnResetRegistration g_boxReset(BoxReset);
}  // namespace

std::uint8_t EMU_ModuleTypeAt(int position) {
  if (position < 0 || position >= static_cast<int>(g_box.modules.size())) return kModuleNone;
  return g_box.modules[static_cast<std::size_t>(position)];
}

void EMU_SetModuleList(const std::vector<std::uint8_t>& types) {
  g_box.modules.fill(kModuleNone);
  for (std::size_t i = 0; i < types.size() && i < g_box.modules.size(); ++i) {
    if (types[i] == kModuleNone) break;
    g_box.modules[i] = types[i];
  }
}
