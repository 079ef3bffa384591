// Menus, toolbars and button bars: the menu language, the loaded menu files
// and the MENU commands; sending menus to the display, context menus and
// button bars of windows; running the entry the user picks.
//
// A menu file (".men") is one statement per line:
//
//   MENU                      ; the main menu bar ("MENU name": a context menu)
//   (
//     POPUP "&File"
//     (
//       MENUITEM "&Load..." "Data.LOAD *"
//       MENUITEM "Stop" "STOP"
//     )
//   )
//   TOOLBAR
//   (
//     TOOLITEM "Go" ":go" "Go"
//   )
//
// Each file is read twice (count, then fill) into one block of MenuEntry
// records and strings.  The default file "kvn.men" is the base file (slot
// 0); a file that contains ADD is merged into the base file's lists
// (slots 1 to 9) and can add, replace, delete, move and rename entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CommandEntry;
struct FileKind;
struct SystemDevice;
struct WindowRecord;

// ---- Entries --------------------------------------------------------------------------------
// Entry kinds (bit 1 item, bit 2 submenu; 0x80 disabled, 0x20 checked).
inline constexpr std::uint32_t kMenuBar = 1;         // MENU
inline constexpr std::uint32_t kMenuItem = 2;        // MENUITEM, TOOLITEM
inline constexpr std::uint32_t kMenuDefaultItem = 3;
inline constexpr std::uint32_t kMenuPopup = 4;       // POPUP (+1 DEFAULT, +2 TEAROFF)
inline constexpr std::uint32_t kMenuToolbar = 9;     // TOOLBAR
inline constexpr std::uint32_t kMenuSeparator = 16;  // SEPARATOR
inline constexpr std::uint32_t kMenuButtons = 17;    // BUTTONS
inline constexpr std::uint32_t kMenuTableItem = 19;  // a table row of kind 19
inline constexpr std::uint32_t kMenuEditMarker = 0x60;
inline constexpr std::uint32_t kMenuChecked = 0x20;
inline constexpr std::uint32_t kMenuDisabled = 0x80;
inline constexpr std::uint32_t kMenuItemBit = 2;
inline constexpr std::uint32_t kMenuSubmenuBit = 4;
// Operations of edit markers (in the identifier).
inline constexpr int kMarkAddHere = 0;
inline constexpr int kMarkReplace = 1;
inline constexpr int kMarkDelete = 2;
inline constexpr int kMarkBefore = 3;
inline constexpr int kMarkAfter = 4;
inline constexpr int kMarkTranslate = 5;
// The identifier of an item whose command is "STOP".
inline constexpr std::int32_t kMenuStopId = 0xFFFF;

using MenuHandler = int (*)(std::uintptr_t argument);

// One entry of a menu, toolbar or button bar.
struct MenuEntry {
  std::uint32_t kind = 0;
  // The displayed text; for TRANSLATE the from-text, a zero and the to-text.
  // May begin with an icon part "[name]"; "&" marks the mnemonic.
  const char* text = nullptr;
  // Items: a command line, or a block: the byte 1, a u16 line count, a u32
  // length and the block text with zeros for its line ends.
  const char* command = nullptr;
  std::int32_t identifier = 0;      // given when sent; the operation of edit markers
  MenuHandler handler = nullptr;    // entries made from command tables
  std::uintptr_t argument = 0;      // the handler's argument
  MenuEntry* child = nullptr;       // first entry of a block or submenu
  const char* icon = nullptr;       // tool items
  const char* helpKey = nullptr;
  // MENU, TOOLBAR and BUTTONS: the head of their translation list;
  // TRANSLATE entries: the next entry of that list.
  MenuEntry* translation = nullptr;
  MenuEntry* next = nullptr;
};

inline bool MENU_IsItem(const MenuEntry& e) { return (e.kind & kMenuItemBit) && !(e.kind & kMenuSubmenuBit); }
inline bool MENU_IsSubmenu(const MenuEntry& e) { return (e.kind & kMenuSubmenuBit) != 0; }
inline bool MENU_IsMarker(const MenuEntry& e) { return (e.kind & 0x7F) == kMenuEditMarker; }
// The to-text of a TRANSLATE entry.
inline const char* MENU_TranslateTo(const MenuEntry& e) {
  const char* t = e.text ? e.text : "";
  while (*t) ++t;
  return t + 1;
}
// A command block's parts (command[0] == 1).
bool MENU_IsBlock(const char* command);
int MENU_BlockLines(const char* command);
std::uint32_t MENU_BlockLength(const char* command);
const char* MENU_BlockText(const char* command);

// Text rule: the icon part is skipped, "&" ignored, case ignored, "," ends a text.
bool MENU_TextMatches(const char* a, const char* b);

// ---- Loading --------------------------------------------------------------------------------
inline constexpr int kMenuSlots = 10;
inline constexpr int kMenuNestMax = 29;

// Loads the default menu "kvn.men" from the system directory and sends it.
void MENU_Reset();
// Loads the menu text held by the parse text under the name: the load
// operation given to the file-argument service.  1 when it was installed.
int MENU_LoadFile(const char* name);
// Merges an added list into a list (top: the block whose translation list
// takes TRANSLATE entries; null at top level); the new head of the list.
MenuEntry* MENU_Merge(MenuEntry* top, MenuEntry* list, MenuEntry* added);
// The menu file kind of the file-argument service and the editor.
const FileKind& MENU_FileKind();
// MENU_LoadFile and, when that worked, MENU_SendAll.
int MENU_LoadAndSend(const char* name);
// Loads a menu text given directly (a whole file's text) under a name.
int MENU_LoadText(const char* name, const std::string& text);
// Removes the loaded file of that name (any slot); 1 when one was removed.
int MENU_RemoveFile(const char* name);
void MENU_ReloadProcessorMenu();
// The entries of the first top-level MENU block with exactly this name.
MenuEntry* MENU_FindNamedMenu(const char* name);
// The loaded block of a slot: its file name (null when the slot is empty).
const char* MENU_SlotName(int slot);
// The base file's top-level list.
MenuEntry* MENU_TopList();
// The line (1-based) of the file being read where the last load stopped.
int MENU_LastLine();
// Line checks of the menu file kind (1 valid, 0 not): the line as it stands,
// and with " \n" appended.
int MENU_CheckLine(const char* line);
int MENU_CheckLineAppend(const char* line);
// The menu device (whose prompt goes in front of menu commands) and the
// automatic device switch.
SystemDevice* MENU_Device();
bool MENU_AutoDevice();

// ---- MENU commands -------------------------------------------------------------------------
extern CommandEntry MENU_CommandTable[];
int MENU_CmdGroup(std::uintptr_t value);

// ---- On the screen ----------------------------------------------------------------------------
void MENU_SendAll();
void MENU_SendBarSwitches();
void MENU_SendMenu(int kind, MenuEntry* entries, MenuEntry* translations, int x, int y);
void MENU_SendToolbar(MenuEntry* entries, MenuEntry* translations);
void MENU_ShowWindowMenu(WindowRecord& window, int x, int y);
void MENU_ShowTableMenu(CommandEntry* table, const char* name);
void MENU_ShowEmptyMenu(WindowRecord& window, int x, int y);
// The BUTTONS block of the window's key (or its second key) and its
// translation list; null when none.
MenuEntry* MENU_FindWindowButtons(const WindowRecord& window, MenuEntry** translations);
// Writes operation 39 with the window's button bar into the update being built.
void MENU_PutWindowButtons(WindowRecord& window);
// A press on the window's button bar (event 0x620A): the index counts the
// buttons of its softkey table, then the entries of its BUTTONS block; 255
// runs the first separator entry that carries a command.  1 when one ran.
int MENU_PressWindowButton(WindowRecord& window, int index);
// The number of header items of the window's button bar (operation 30):
// its own buttons and the entries of its BUTTONS block, or its own buttons
// alone.
int MENU_CountWindowButtons(const WindowRecord& window);
int MENU_CountOwnButtons(const WindowRecord& window);
// The window's key: its help key upper-cased, a final "-W" removed.
std::string MENU_WindowKey(const WindowRecord& window);
// Context menus of other windows: the MENU block appended to a window's
// context menu when its first local table is this table ("EMU:DATA" for
// the memory-dump windows, "EMU:VAR" for the variable windows).
void MENU_RegisterTableBlock(const CommandEntry* table, const char* blockName);

// ---- Picked entries -----------------------------------------------------------------------------
int MENU_DispatchItemWord();
int HIST_DispatchRecallWord();
MenuEntry* MENU_FindEntry(int identifier);
MenuEntry* MENU_FindById(MenuEntry* list, int identifier);
void MENU_RunEntry(MenuEntry& entry);
int MENU_ExecuteCommand(std::uintptr_t text);
int MENU_PressRow(std::uintptr_t row);
// The toolbar and status-bar switches (the TOOLBAR and STATUSBAR settings).
void MENU_SetBarSwitches(bool toolbar, bool statusBar);
bool MENU_ToolbarSwitch();
bool MENU_StatusBarSwitch();

// ---- Helpers of menus and dialogs -------------------------------------------------------------
// Converts table rows (up to the end row) into linked entries at out (room
// for `room` entries), behind prev; the number written.
int MENU_FromCommandTable(CommandEntry* table, MenuEntry* out, int room, MenuEntry* prev);
// Copies a list with its submenus into consecutive entries; the number written.
int MENU_CopyEntries(const MenuEntry* list, MenuEntry* out, int room, MenuEntry* prev);
// Replaces every line end of the first length bytes by a zero; the count.
int MENU_CountBlockLines(char* text, std::size_t length);
// Copies the template with every "*" replaced by the text into out; false
// (out unchanged) when the result would pass `limit` characters.
bool STR_ExpandAsterisk(std::string& out, const char* pattern, const char* text, std::size_t limit);
