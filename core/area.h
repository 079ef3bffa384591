// Message areas: rings of character lines that PRINT and the message line
// write to, each optionally copied into a log file.
//
// At most 10 areas exist.  Area 0 (named "A000") is created at start with
// the screen width minus 2 columns and the screen height minus 3 lines; it
// receives every line shown on the message line.  The selected area is the
// one PRINT writes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CommandEntry;

inline constexpr int kAreaMax = 10;

// Stores a completed line: the ring turns by one line and its new last line
// gets the cells; the characters also go to the area's log file.
void AREA_PutLine(int area, const std::uint32_t* cells, std::size_t count);
// A line of text (at most 1000 characters) through AREA_PutLine.
void AREA_PrintString(int area, const char* text);
// The next area with its ring, named "A" and its index; "#win_tmareas" when
// 10 exist.  Returns its index.
int AREA_Create(int columns, int lines);
// Closes every log file, removes all areas and makes the default message
// area anew, as wide and as high as the screen then is (less 2 columns and
// 3 lines): the window system's start calls it once the screen size is set.
void AREA_Init();
// Reads an optional area name argument: its index, -1 when none was given,
// "##com_invarea" for a name that no area has.
int AREA_NameArg();
void AREA_CloseLog(int area);
// Redraws the open AREA windows at once (long operations).
void AREA_RefreshWindows();

// ---- AREA windows ------------------------------------------------------------------------
// AREA.view [name] opens the window of an area: the ring's lines aligned to
// the window's bottom, scrolled back by the user.
struct WindowRecord;
bool AREA_IsAreaWindow(const WindowRecord& window);
// The area an AREA window shows, -1 for another window.
int AREA_WindowArea(const WindowRecord& window);
// ENTER's input window: the current window when it is an open AREA window of
// the area, else null.
WindowRecord* AREA_InputWindow(int area);
// The window takes a line of input at its area's cursor; false when no
// display can show the input field (nobody can type the line).
bool AREA_BeginInput(WindowRecord& window);
// The line the user entered (written into the area already), once.
bool AREA_TakeEnteredLine(std::string& line);
// An event action ends the wait for the line.
void AREA_CancelInput();
// DIALOG.AREA: opens a window on the named message area (the first area
// when no area has that name) that shows the loaded dialog with the area's
// lines: the dialog's elements stand above them and take their events, the
// lines draw and scroll as in the AREA window.  The window, or null when no
// dialog is loaded or no window was made.
WindowRecord* AREA_ShowDialog(const char* name);

// PRINT's writing into an area without a log file: a new line (the ring
// turns past its last line), the cursor to the first line, one character
// at the cursor.
void AREA_NewLine(int area);
void AREA_Home(int area);
void AREA_PutChar(int area, char c, std::uint32_t attribute);

int AREA_Selected();
bool AREA_HasLog(int area);
int AREA_Count();
// The area of that name (blanks and case ignored), or -1.
int AREA_Find(const char* name);
std::string AREA_Name(int area);
int AREA_Columns(int area);
int AREA_Lines(int area);
// Whether the area changed since this was last asked (the AREA window's
// redraw); clears the mark.
bool AREA_TakeChanged(int area);

// The lines an area has received, oldest first: the count grows with every
// line; only the newest lines (as many as the ring holds) keep their text,
// older indexes give "".  The text is the characters of the logical line
// without trailing blanks.
std::size_t AREA_LineCount(int area);
std::string AREA_LineText(int area, std::size_t index);
// Logical line k of the ring (0 the top), without trailing blanks.
std::string AREA_RingLine(int area, int line);

// The AREA command group of the host device's table.
extern CommandEntry AREA_CommandTable[];
