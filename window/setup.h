// The settings of the SETUP command group that other subsystems read: the
// warn-stop flag (SETUP.WARNSTOP) that the command repetition and the script
// interpreter read, the icon switch (SETUP.ICONS) of menu and element texts,
// the external editor, the quit and restart scripts, the palette overrides
// that the display's colour dialog answers, and the smaller switches and
// modes of the group.  The commands themselves are tools/setupcmd.*.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

bool SETUP_WarnStop();
void SETUP_SetWarnStop(bool on);
// Icon references in menu and element texts go to displays of level 48 and
// above while this is on (it is on at start).
bool SETUP_Icons();
void SETUP_SetIcons(bool on);

// The external editor (EDITEXT): switched on, EDIT starts it instead of an
// editor window; its command template names the file with "*" and the line
// with "#" (empty: none configured).
bool SETUP_ExternalEditorOn();
const std::string& SETUP_ExternalEditorCommand();
void SETUP_SetExternalEditor(bool on, std::string_view command);

// The quit script (QUITDO): run by QUIT before the program ends; empty when
// none is set.
const std::string& SETUP_QuitScript();
void SETUP_SetQuitScript(std::string_view name);

// Palette overrides: 52 entries of red, green and blue (0 to 65535), -1 for
// the entry's default colour.
inline constexpr int kSetupPaletteEntries = 52;
using SetupColour = std::array<std::int32_t, 3>;
const SetupColour& SETUP_PaletteEntry(int index);
// The answer of the colour dialog: the entry (one byte), then red, green and
// blue as 32-bit little-endian values.  An entry of 52 or more, a component
// beyond 65535 or a short answer changes nothing; otherwise the entry takes
// the colour and every window is drawn again.
void SETUP_ColourAnswer(const std::uint8_t* answer, std::size_t length);
void SETUP_SetPaletteEntry(int index, const SetupColour& colour);
// Sets the overrides from the text of a configuration file: the
// "PALETTE n = r g b" lines of its first "SCREEN=" section (up to its first
// empty line); the others return to their default.
void SETUP_ReadPalette(std::string_view configuration);
// The configuration text with the "PALETTE" lines of its "SCREEN=" section
// replaced by one line per entry that is not default (the section is added
// at the end when the file has none).
std::string SETUP_RewritePalette(std::string_view configuration);

const std::string& SETUP_RestartScript();
void SETUP_SetRestartScript(std::string_view name);

// The text mode word of the character display (ASCIITEXT).
int SETUP_TextMode();
void SETUP_SetTextMode(int mode);

// Default file extensions by file kind (1 OS ... 11 PERF); "" none set.
inline constexpr int kSetupExtensionKinds = 11;
inline constexpr std::size_t kSetupExtensionMax = 9;
const std::string& SETUP_Extension(int kind);
void SETUP_SetExtension(int kind, std::string_view extension);

// The smaller switches and modes of the group.
struct SetupModes {
  std::uint8_t softkeyNames = 0;
  std::uint8_t timeFormat = 0;
  std::uint8_t holdDirectory = 0;
  std::uint8_t backupFiles = 1;
  int softkeyWidth = 50;  // 4 to 50
  int soundMode = 4;      // OFF 0, ERROR 1, ON 4
  int barMode = 1;        // OFF 0, SOFT 1, HARD 2
  int screenMode = 2;     // HARD 0, LINE 1, SOFT 2, OFF 3
  int screenVariant = 0;  // FIXED 0, MOUSE 1, SOFTWARE 2, AUTO 3
};
SetupModes& SETUP_Modes();
