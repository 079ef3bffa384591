// Dialogs: the dialog language (".dlg" files), dialog windows and the DIALOG
// commands.
//
// A dialog file is one statement per line; a line may begin with a label
// ("NAME:") that names the element it defines:
//
//   HEADER "Settings"
//   POS 1. 1. 20. 1.          ; left, top, width, height (characters, lines)
//   NAME: EDIT "" "PRINT ""*"""
//   MODE.A: CHOOSEBOX "Fast" ""
//   MODE.B: CHOOSEBOX "Safe" ""
//   POSY 0.5
//   DEFBUTTON "OK" "DIALOG.END"
//
// Each file is read twice (count, then fill) into one dialog record whose
// elements are the window's element list (window/winelem.h): columns in half
// characters, rows in quarter lines.  Scripts read and change element
// values by label (DIALOG.Set, DIALOG.STRING(), DIALOG.BOOLEAN()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CommandEntry;
struct ElementEntry;
struct FileKind;
struct WindowRecord;
struct DialogRecord;

// The window identifier (owner tag) of dialog windows.
inline constexpr std::uint32_t kDialogWindowId = 0x4549414C;

// Element types made by the language.
inline constexpr int kDlgButton = 14;
inline constexpr int kDlgDefButton = 27;
inline constexpr int kDlgEdit = 16;
inline constexpr int kDlgDefEdit = 28;
inline constexpr int kDlgCheckBox = 12;
inline constexpr int kDlgChooseBox = 13;
inline constexpr int kDlgPullDown = 19;
inline constexpr int kDlgDynPullDown = 20;
inline constexpr int kDlgListBox = 31;
inline constexpr int kDlgDListBox = 32;
inline constexpr int kDlgMListBox = 33;
inline constexpr int kDlgText = 17;
inline constexpr int kDlgLText = 24;
inline constexpr int kDlgStatic = 37;
inline constexpr int kDlgDynamic = 46;
inline constexpr int kDlgBox = 4;
inline constexpr int kDlgLine = 0;

// One element of a dialog.
struct DialogElement {
  std::int16_t lastColumn = 0;   // half characters
  std::int16_t lastRow = 0;      // quarter lines
  std::uint16_t firstColumn = 0;
  std::uint16_t firstRow = 0;
  int type = 0;
  int dataSize = 0;              // room of the data text (1 for check and choose boxes)
  char* data = nullptr;          // text, or the list of list elements (room dataSize + 1)
  char* value = nullptr;         // current value of list elements (256 bytes), else null
  const char* label = nullptr;   // upper case, or null
  std::uint8_t disabled = 0;
  std::uint8_t checked = 0;      // value bit of check and choose boxes and buttons
  const char* command = nullptr; // "" none; a command line; or 1, u16 lines, u32 length, block
  const char* help = nullptr;
  DialogRecord* dialog = nullptr;
};

struct DialogRecord {
  const char* header = nullptr;  // window title; null: "Dialog"
  const char* icon = nullptr;
  const char* closeCommand = "";
  const char* updateCommand = "";
  int updateRunning = 0;
  int references = 0;            // windows that show the dialog
  WindowRecord* window = nullptr;
  int count = 0;                 // elements
  DialogElement* elements = nullptr;
  ElementEntry* list = nullptr;  // the window's element list (count + 1 entries)
};

// ---- Loading and showing ----------------------------------------------------------------------
// The dialog file kind of the file-argument service and the editor.
const FileKind& DLG_FileKind();
// Reads the dialog text held by the parse text (the load operation); 1 when
// it was read, 0 when an error was reported.
int DLG_CompileTrapped(const char* name);
// Reads a dialog text given directly (a whole file's text) into the loaded
// dialog; 1 when it was read.
int DLG_LoadText(const char* name, const std::string& text);
// Loads a dialog file named by the command, or the default "kvn.dlg".
void DLG_Load(int mode);
void DLG_Install();
// Opens a dialog window showing the loaded dialog; null when none is loaded.
WindowRecord* DLG_OpenWindow();
// Makes a window of another kind show the loaded dialog; its element band height.
int DLG_AttachToWindow(WindowRecord& window);
int DLG_Refresh(WindowRecord& window);
int DLG_CloseRequest(WindowRecord& window);
void DLG_WindowClosed(WindowRecord& window);
void DLG_UpdateDone(void* dialog);
// The target's state changed (a stop, a step, a change by command): the
// dialogs shown run their UPDATE command at their next refresh.
void DLG_NoteStateChange();
// Line checks of the editor (1 valid).
int DLG_CheckLine(const char* line);
int DLG_CheckLineAppend(const char* line);

DialogRecord* DLG_Loaded();
DialogRecord* DLG_Installed();
DialogRecord* DLG_Current();
void DLG_SetCurrent(DialogRecord* dialog);
// True when there is a current dialog (a dialog window is made current
// when needed).
bool DLG_RequireCurrent();
// "dialog:label" or "label" of the current dialog; null when none.
DialogElement* DLG_FindElement(const char* name);
// Chooses a choose box: the others of its label group ("GROUP.x") are cleared.
void DLG_SelectChooseBox(DialogElement& element);
// The handler of message boxes (screen dialog answer).
void DLG_MessageBoxDone(int answer);
// The line (1-based) of the dialog text where the last read stopped.
int DLG_LastLine();

// ---- Commands and functions ----------------------------------------------------------------------
extern CommandEntry DLG_CommandTable[];
int DLG_CmdGroup(std::uintptr_t value);
// DIALOG.STRING(label) and DIALOG.BOOLEAN(label) of the script functions.
void DLG_FnString(void* result, const void* const* args);
void DLG_FnBoolean(void* result, const void* const* args);
