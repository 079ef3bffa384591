// The settings of the SETUP command group that other subsystems read.
//
// Minimal for now: the warn-stop flag (SETUP.WARNSTOP) that the command
// repetition and the script interpreter read, and the icon switch
// (SETUP.ICONS) of menu and element texts, and the palette overrides that
// the display's colour dialog answers; the SETUP commands and the other
// settings come with the SETUP group.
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
