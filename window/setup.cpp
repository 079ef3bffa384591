#include "window/setup.h"

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "window/scr.h"

namespace {

constexpr std::array<SetupColour, kSetupPaletteEntries> DefaultPalette() {
  std::array<SetupColour, kSetupPaletteEntries> p{};
  for (SetupColour& c : p) c = {-1, -1, -1};
  return p;
}

struct SetupState {
  bool warnStop = false;
  bool icons = true;
  bool externalEditor = false;
  std::string externalEditorCommand;
  std::string quitScript;
  std::array<SetupColour, kSetupPaletteEntries> palette = DefaultPalette();
};
SetupState g_setup;

void SetupReset() { g_setup = SetupState{}; }
KvnResetRegistration g_setupReset(SetupReset);

}  // namespace

bool SETUP_WarnStop() { return g_setup.warnStop; }
void SETUP_SetWarnStop(bool on) { g_setup.warnStop = on; }
bool SETUP_Icons() { return g_setup.icons; }
void SETUP_SetIcons(bool on) { g_setup.icons = on; }
bool SETUP_ExternalEditorOn() { return g_setup.externalEditor; }
const std::string& SETUP_ExternalEditorCommand() { return g_setup.externalEditorCommand; }
void SETUP_SetExternalEditor(bool on, std::string_view command) {
  g_setup.externalEditor = on;
  g_setup.externalEditorCommand.assign(command);
}

const std::string& SETUP_QuitScript() { return g_setup.quitScript; }
void SETUP_SetQuitScript(std::string_view name) { g_setup.quitScript.assign(name); }

const SetupColour& SETUP_PaletteEntry(int index) {
  static const SetupColour kDefault{-1, -1, -1};
  if (index < 0 || index >= kSetupPaletteEntries) return kDefault;
  return g_setup.palette[static_cast<std::size_t>(index)];
}

void SETUP_ColourAnswer(const std::uint8_t* answer, std::size_t length) {
  constexpr std::size_t kAnswerBytes = 13;
  if (!answer || length < kAnswerBytes || answer[0] >= kSetupPaletteEntries) return;
  SetupColour colour{};
  for (std::size_t i = 0; i < colour.size(); ++i) {
    const std::uint32_t v = LoadU32LE(answer + 1 + 4 * i);
    if (v > 0xFFFF) return;
    colour[i] = static_cast<std::int32_t>(v);
  }
  g_setup.palette[answer[0]] = colour;
  WIN_InvalidateAll();
}
