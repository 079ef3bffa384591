// The window commands of the host device and their STOre writers.
#pragma once

#include <cstdint>
#include <string_view>

// STOre components: the whole window layout (W), the windows of the current
// page (WPAGE) and the top window (WTOP).
int COM_StoreWindows(std::uintptr_t value);
int COM_StoreWinPage(std::uintptr_t value);
int COM_StoreWinTop(std::uintptr_t value);
// The commands that open one window again where it stands (WINPOS, WINTABS,
// the window's command with its prefixes, WINPAN when asked and the scroll
// origin is not 0, 0); nothing for windows without a command.
struct WindowRecord;
void COM_StoreWindowEntry(const WindowRecord& window, bool withPan);
// The WINPOS line of a window (for windows with a STOre writer of their own).
void COM_StoreWinPos(const WindowRecord& window);

// Option bits of the window command of a window text event (bits 8 to 12 of
// its code): search backwards, match case, and for text windows whose text
// the display searched itself, that it did so and whether it found the text.
inline constexpr int kWinCmdBack = 0x01;
inline constexpr int kWinCmdCase = 0x02;
inline constexpr int kWinCmdSearchedByDisplay = 0x08;
inline constexpr int kWinCmdFound = 0x10;

// Runs the window command that the option bits select for the current
// window, unless that window has pending redraw flags: the search for the
// text in the window's body, forward from the cell after the last match (or
// from the top left), backwards with kWinCmdBack; without kWinCmdCase the
// case is ignored.  Beyond the visible part the window scrolls by pages
// through its own scroll handler.  A match is selected and shown as
// "\"text\" found."; without one the window returns to where it was and the
// message is "\"text\" not found.".  An empty text repeats the last search
// (its text and case mode); a text of more than 100 characters is ignored.
// With kWinCmdSearchedByDisplay the display has searched already: only a
// failed search is reported.
// 1 when the window was searched.
int COM_WindowCommand(int options, std::string_view text);
// The search of WINFIND in the current window: as above, within at most
// count lines (-1: no limit).
int COM_WindowSearch(int options, std::string_view text, std::int64_t count);

// The window commands of the host device (prefixes, WINPOS ..., WINPAGE).
struct CommandEntry;
extern CommandEntry COM_WindowCommands[];
// WINPAGE.EXIST() for the common table.
void COM_ProvideWindowFunctions();
