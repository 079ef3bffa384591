// The menus of kvnview-win: the menu bar and pop-up menus built from the
// core's menu requests with owner-drawn items that show a 16 x 16 icon
// column, mnemonics and right-aligned key texts, the accelerator table taken
// from the key names in the item texts, the built-in Edit and Window items,
// the Window-menu list and the recent files.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The item data of one owner-drawn item.
struct Win32MenuItemRecord {
  std::uint8_t marker = 0;  // 0x99 while in use
  std::uint32_t kind = 0;   // 0x100 item, 0x400 default, 0x10 pop-up entry, 0x800 separator,
                            // 0x20000 title, 0x10000 label without mnemonic processing
  std::string icon;
  std::string label;
};
inline constexpr std::uint8_t kWin32MenuMarker = 0x99;
inline constexpr std::uint32_t kWin32ItemCommand = 0x100;
inline constexpr std::uint32_t kWin32ItemDefault = 0x400;
inline constexpr std::uint32_t kWin32ItemPopup = 0x10;
inline constexpr std::uint32_t kWin32ItemSeparator = 0x800;
inline constexpr std::uint32_t kWin32ItemTitle = 0x20000;
inline constexpr std::uint32_t kWin32ItemPlainLabel = 0x10000;
// Records of one menu request: room for 9999.
inline constexpr std::size_t kWin32MenuPoolRecords = 9999;
inline constexpr std::size_t kWin32StaticMenuRecords = 256;

// True when the item data is a record of one of the pools in use.
bool WIN32_IsMenuRecord(ULONG_PTR itemData);
// Appends one owner-drawn item from the static pool (null label: a
// separator); mode 0 greyed, 1 plain, 2 with mnemonic processing.  False
// when the pool is full.
bool WIN32_AppendMenuRecord(const char* label, HMENU menu, UINT identifier, const char* icon, int mode);
void WIN32_RemoveMenuRecord(HMENU menu, UINT identifier);
void WIN32_AppendWindowItems();
void WIN32_AppendRecentItems();
void WIN32_RemoveRecentItems();

// Screen request 20 (from its kind byte) and request 66 (its texts).
void WIN32_BuildMenu(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_SetRecentFiles(std::span<const std::uint8_t> stream, std::size_t at);
// Whether a request left a pop-up menu pending, and tracking it at the
// pointer (the deferred actions of the next event wait do).
bool WIN32_PopupPending();
void WIN32_TrackPendingPopup();

// The frame window's owner-draw messages.
void WIN32_MeasureMenuItem(HWND window, MEASUREITEMSTRUCT& measure);
void WIN32_DrawMenuItem(const DRAWITEMSTRUCT& draw);
LRESULT WIN32_MenuChar(HMENU menu, char character);
// Goto Selection (83), Store Position (85) and Recall Position (86).
void WIN32_EditMenuCommand(int identifier);

// The accelerator table of the current main menu (null: none yet).
HACCEL WIN32_AcceleratorTable();
// The accelerators of the current main menu, as they went into the table.
std::span<const ACCEL> WIN32_Accelerators();
// The File and Window menus of the current main menu.
HMENU WIN32_FileMenu();
HMENU WIN32_WindowMenu();
