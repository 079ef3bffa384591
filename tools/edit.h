// The text editor: up to 32 files held in memory in editor slots and shown
// in editor windows.  The EDIT command group works on them; commands of
// other parts open their own files in the program editor (":program") with
// the file kind's check and compile operations.  The display edits the text
// in a native text field and hands it back whenever the editor needs it
// (save, compile, close, list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CommandEntry;
struct FileKind;
struct WindowRecord;

inline constexpr int kEditSlots = 32;

// State bits of a slot.
inline constexpr std::uint32_t kEditLoaded = 1;
inline constexpr std::uint32_t kEditEdited = 2;
inline constexpr std::uint32_t kEditDraft = 4;
inline constexpr std::uint32_t kEditAnswered = 8;

// Save modes.
inline constexpr int kEditNoSave = 0;
inline constexpr int kEditNormal = 1;
inline constexpr int kEditAutoSave = 2;

// Reads "<file>" (the kind's file kind; defaultName when none is given), an
// optional " <line>  " and the options /AutoSave and /NoSave, loads the file
// into an editor slot (an empty text for a file that does not exist yet),
// opens the editor window on it, runs the kind's set-up operation
// (editorHook) and checks the file for changes on disk.  The window, or
// null.
WindowRecord* EDIT_OpenSourceWindow(const FileKind& kind, const char* defaultName);

// The slot of a file: the slot that holds it, else the file loaded into a
// free slot; raises "#edit_nmf" when all slots are in use.
int EDIT_OpenFile(const char* name);
// The slot of a file name (-1 when none holds it).
int EDIT_FindSlot(const char* name);
// A slot's text, name and state (for tests and the list window).
const std::string& EDIT_SlotText(int slot);
const std::string& EDIT_SlotName(int slot);
std::uint32_t EDIT_SlotState(int slot);
bool EDIT_SlotReadOnly(int slot);

// Fetches the live text of the slot's window from the display.
void EDIT_SyncFromWindow(int slot);
// Writes the slot's file (the previous file kept under the backup
// extension); raises "#edit_readonly" and the file layer's errors.
void EDIT_SaveFile(int slot);
// Frees a slot (its text is dropped).
void EDIT_FreeSlot(int slot);
// Compares the file's modification time with the recorded one; when it
// changed, records the new time, asks whether to reload the file and
// answers true (the operation that asked stops).
bool EDIT_CheckFileChanged(int slot);
// QUIT and ABORT: asks about the first edited slot not yet answered; true
// when it asked (the QUIT stops).
bool EDIT_AskSaveAll(bool abort);
// At start-up: all slots free.
void EDIT_ForgetAllSlots();
// The backup extension of saved files (".bak" at start; empty: none).
void EDIT_SetBackupExtension(std::string_view extension);

// The text and file name of an editor window (the current one with null);
// false when the window is no editor window or shows a stale text.
bool EDIT_GetWindowText(const WindowRecord* window, std::string& text, std::string& name);
// The file kind an editor window was opened for (the current window with
// null); null for a window that is no editor window.
const FileKind* EDIT_WindowKind(const WindowRecord* window);
// Replaces the text of the window's slot (the edited text that the display
// hands back); a text that differs marks the slot edited.
void EDIT_SetText(WindowRecord& window, std::string_view text);
// The same for a slot (its windows are drawn again).
void EDIT_SetText(int slot, std::string_view text);
// The window's line check: the kind's check of one line; 1 when the line is
// fine (no message).
int EDIT_CheckLine(WindowRecord& window, const char* line);
// The line the user is typing in the window, up to the cursor column (from
// 0): the kind's check of that text, whose softkeys the command line then
// offers (an error is shown at its place).  0 for a window that is no
// editor window, else 1.
int EDIT_TypedLine(WindowRecord& window, const std::string& line, int column);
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

// The external editor's command for a file and a line (0: none): the
// template's words (blanks part them, double quotes keep blanks inside one)
// with "*" replaced by the file name and "#" by the line in decimal.  Each
// word stays one argument of the program: no shell reads the file name.
std::vector<std::string> EDIT_ExternalCommand(std::string_view command, std::string_view file, int line);

// The editor window's buttons (Save, Save As..., Save+Close, Quit+Close,
// Save+Comp, Compile), for windows whose kind brings none of its own.
extern CommandEntry EDIT_Buttons[];
int EDIT_ButtonSave(std::uintptr_t value);
int EDIT_ButtonSaveAs(std::uintptr_t value);
int EDIT_ButtonSaveClose(std::uintptr_t value);
int EDIT_ButtonQuitClose(std::uintptr_t value);
int EDIT_ButtonSaveCompile(std::uintptr_t value);
int EDIT_ButtonCompile(std::uintptr_t value);

// The EDIT command group.
extern CommandEntry EDIT_CommandTable[];
int EDIT_CmdGroup(std::uintptr_t value);
