// Command-line state, window geometry and scrolling.
//
// There is one command line.  Normally it belongs to the command-line device
// and runs what the user types; a window may take it over for a while
// (CBF_ExecuteIn): the user then completes a command that the window
// started, and the command line returns to its normal state when the
// command ran, was emptied, or the holding window closed.  A window that
// offers its own defining command for editing (CBF_TakeCommandLine) waits
// meanwhile: a window that the re-run command opens takes its place.
//
// Every scroll event and scroll command goes through the pending scroll
// request of the current window; WIN_ApplyScroll clamps it to the content
// and moves the scroll origin.  Each window keeps three copies of its view
// geometry: the kept copy (WIN_SaveGeometry), the focus copy (taken with the
// input focus) and the defined copy (taken when it was opened).
#pragma once

#include <cstdint>

struct SystemDevice;
struct WindowRecord;

// ---- Command-line hold ----------------------------------------------------------------------
// Hold modes: 0 free, 16 a window holds the command line (CBF_ExecuteIn).
inline constexpr int kHoldFree = 0;
inline constexpr int kHoldWindow = 16;

// The command-line handler tables: operation 1 of the main table runs or
// previews the main command line; that of the window table runs the line in
// place (for a held command line).
inline constexpr int kLineTableMain = 0;
inline constexpr int kLineTableWindow = 1;

// Starts the command processor: the script interpreter is reset, idle mode
// 2, the command line shows the command-line device's prompt, the start-up
// banner is shown and the command history created.
void CBF_Init();
void CBF_SaveCommandLine();
// Ends a hold: the saved device's prompt comes back with an empty line, the
// hold mode becomes 0, the current window is cleared and the end function
// (if any) is called once.  Returns 1.
int CBF_RestoreCommandLine();
// Closes the current window; when it holds (or waits for) the command line,
// the command line is restored first.
int CBF_CloseInputWindow();
// Lets the user complete a command for the current window: the prompt
// becomes the window device's prompt and the prefix, the typed text the
// text (and one blank); cursor -1 puts the cursor behind it, else the prompt
// length plus the column.  Returns 0 (after the warning "#cbf_linetoolong")
// when prefix and text with 10 characters exceed 4199, else 1.
int CBF_ExecuteIn(const char* prefix, const char* text, int cursor);
int CBF_ExecuteInWrap(const char* prefix, const char* text, int cursor);
// Puts the current window's defining command into the command line for
// editing; a window that the re-run command opens replaces it, and the
// callback (may be null) is told so.
using CbfReplaceFn = void (*)(WindowRecord& newWindow, WindowRecord& oldWindow);
int CBF_TakeCommandLine(int cursor, CbfReplaceFn callback);
void CBF_EndWaiting();
void CBF_EndWaitingNow();

int CBF_HoldMode();
void CBF_SetHoldMode(int mode);
// The window that holds the command line (null when none).
WindowRecord* CBF_HoldingWindow();
// The waiting window and the replacement: the window whose command is
// re-run, while no replacement was opened for it yet (null otherwise).
WindowRecord* CBF_PendingReplacement();
CbfReplaceFn CBF_ReplacementCallback();
bool CBF_Waiting();
// WIN_Open calls it when a window was opened in place of the waiting one.
void CBF_NoteReplacement(WindowRecord& newWindow);
// WIN_Close calls it before a window record goes, so that no state here
// keeps it.
void CBF_ForgetWindow(WindowRecord& window);

// The receiver of the next command: none, the command line, or a window.
WindowRecord* CBF_ReceivingWindow();
bool CBF_CommandLineReceives();
void CBF_SetReceiver(WindowRecord* window, bool commandLine);

// The handler table in use and its operations (the command-line
// events): 1 runs the line when the run flag is set (clearing it), else
// previews it; 2 replaces a range of the typed text; 3 sets the cursor.
int CBF_LineTable();
void CBF_SelectLineTable(int table);
void CBF_SetRunFlag(bool on);
bool CBF_RunFlag();
int CBF_LineOperation1();
int CBF_LineOperation2(int from, int to, const char* text);
void CBF_LineOperation3(int column);

// The idle mode of the command processor (sent in the screen mode word).
int CBF_IdleMode();
void CBF_SetIdleMode(int mode);

// ---- Window commands and pages ------------------------------------------------------------
// Marks the current window for a full redraw and executes the text behind
// the prompt of the window's device; a line of 4200 characters or more gives
// the warning "#cbf_linetoolong" instead.  Returns the execution's result.
int WIN_ExecWindowCommand(const char* text);
// The handler of the page menu entries.
int WIN_PageMenuHandler(std::uintptr_t page);
// Makes the window whose owner tag is the identifier current; 1, or 0.
int WIN_FindById(std::uint32_t identifier);
// 1 when the current window has any redraw flag set.
int WIN_IsDirty();

// ---- Held-scroll state of the current window ------------------------------------------------
inline constexpr std::uint32_t kHeldScrollNone = 0;
inline constexpr std::uint32_t kHeldScrollUser = 1;
inline constexpr std::uint32_t kHeldScrollMenu = 2;
void WIN_HoldScroll();
void WIN_ReleaseScroll();
void WIN_MarkScrolled();
void WIN_ClearScrolled();

// ---- Scroll request -------------------------------------------------------------------------
// Special steps: to the end and to the start.
inline constexpr std::int32_t kScrollToEnd = 0x10001000;
inline constexpr std::int32_t kScrollToStart = static_cast<std::int32_t>(0xEFFFF000u);
// Where a step came from (scroll handlers that care).
inline constexpr int kScrollFromStep = 0;
inline constexpr int kScrollFromThumb = 1;
inline constexpr int kScrollFromWheel = 2;
inline constexpr int kScrollFromFine = 3;

// The pending scroll of the current window: a column step and a line step.
struct WinScrollRequest {
  std::int32_t columnStep = 0;
  std::int32_t lineStep = 0;
  int source = kScrollFromStep;
  // Wheel events: the wheel amount in notches (positive towards the user).
  std::int32_t wheelNotches = 0;
};
WinScrollRequest& WIN_ScrollRequest();
// Both steps become 0; returns 1.
int WIN_ResetScrollRequest();
// The global thumb target: the thumb value shifted by the bar's shift for
// thumb events, -1 for all other scroll events.
std::int64_t& WIN_ThumbTarget();
void WIN_ClampScroll();
void WIN_ClampLineStep();
// Clamps both steps and adds them to the scroll origin; 2 when the line step
// is not 0, else 1.  The default scroll handler of windows.
int WIN_ApplyScroll();
int WIN_ApplyScrollMarked();
// Runs the current window's scroll handler (the default: WIN_ApplyScroll).
int WIN_RunScrollHandler();

// ---- Geometry copies ------------------------------------------------------------------------
void WIN_SaveGeometry();
void WIN_RestoreGeometry();
void WIN_RestoreFocusGeometry(WindowRecord& window);
void WIN_ResetGeometry(WindowRecord& window);
