// The text editor: files held in memory in editor slots and shown in editor
// windows; commands of other parts open their own files in the program
// editor (":program") with the file kind's check and compile operations.
//
// Minimal for now: the editor slots, the program window on a file with its
// text, the kind's line check and compile; the EDIT command group, saving,
// change detection and the display back end's native text field come with
// the editor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct FileKind;
struct WindowRecord;

inline constexpr int kEditSlots = 32;

// Reads "<file>" (the kind's file kind; defaultName when none is given) and
// an optional " <line>  ", loads the file into an editor slot (an empty text
// for a file that does not exist yet), opens the program window on it and
// runs the kind's set-up operation (editorHook).  The window, or null.
WindowRecord* EDIT_OpenSourceWindow(const FileKind& kind, const char* defaultName);

// The slot of a file: the slot that holds it, else the file loaded into a
// free slot; raises "#edit_nmf" when all slots are in use.
int EDIT_OpenFile(const char* name);
// The text and file name of an editor window (the current one with null);
// false when the window is no editor window.
bool EDIT_GetWindowText(const WindowRecord* window, std::string& text, std::string& name);
// Replaces the text of the window's slot (the edited text that the display
// hands back).
void EDIT_SetText(WindowRecord& window, std::string_view text);
// The window's line check: the kind's check of one line; 1 when the line is
// fine (no message).
int EDIT_CheckLine(WindowRecord& window, const char* line);
// The window's line replacement on its cursor line (columns from 0): the
// part from `from` to `to` is replaced by the text, the part from `to` on
// stays behind it (`to` beyond the line end keeps nothing); without a text
// the line is cut at `from`, which works only for columns up to 256.  The
// text ends at its first line end.  Lines missing up to the cursor line are
// added empty.  1 when done, 0 for a window that shows no editor text.
int EDIT_ReplaceLine(WindowRecord& window, int from, int to, const char* text);
// Compiles the window's text with the kind's compile operation; on an error
// the cursor goes to the error's position (EDIT_SetCursor by the compile
// operation) and the error is raised.
int EDIT_Compile(WindowRecord& window);
// The cursor of the current editor window (line and column from 1).
void EDIT_SetCursor(int line, int column);
int EDIT_CursorLine(const WindowRecord& window);
int EDIT_CursorColumn(const WindowRecord& window);
