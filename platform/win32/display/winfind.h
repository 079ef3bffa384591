// The Edit menu of kvnview-win and its search: which Edit items are
// enabled for the window that has the focus, the system Find and Replace
// dialogs (one at a time, modeless, owned by the frame) and what their
// buttons do: in an editor window the layer searches and replaces in the
// edit control itself, any other text window gets the texts as an event.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

// The Edit items by identifier.
inline constexpr int kWin32GotoSelection = 83, kWin32GotoLine = 84, kWin32StorePosition = 85,
                     kWin32RecallPosition = 86, kWin32Delete = 87, kWin32Copy = 88, kWin32Cut = 89,
                     kWin32Paste = 90, kWin32Undo = 91, kWin32FindNext = 92, kWin32ReplaceNext = 93,
                     kWin32Find = 94, kWin32Replace = 95;

// Enables or greys the Edit items of the frame's menu before it opens.
void WIN32_UpdateEditMenu(HWND frame, HMENU menu);
// The active MDI child, or else the last active top-level text window.
HWND WIN32_ActiveTextWindow();
// Opens the Find (94) or the Replace dialog; the open one of the same
// kind is only brought to the top, one of the other kind is closed first.
void WIN32_OpenFindReplace(int kind, HWND owner);
// The open find or replace dialog (null: none) and its kind.
HWND WIN32_FindDialog();
int WIN32_FindDialogKind();
// Enables the open dialog's action button only while the core is not busy.
void WIN32_EnableFindButton();
// Menu commands 92 (find next) and 93 (replace) in the active text window.
void WIN32_FindReplaceCommand(int identifier);
// The registered message of the dialogs.
void WIN32_FindReplaceMessage(const FINDREPLACEA& record);
// One action in a window: 0 find, 1 replace the selection, 2 replace all.
void WIN32_FindInWindow(bool wholeWord, int action, const std::string& find, bool matchCase, int number,
                        const std::string& replace, bool down);
