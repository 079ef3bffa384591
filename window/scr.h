// The screen-driver client: the only code that talks to the display.
//
// Requests are built in the host request buffer (slot 0, operation "#") and
// passed on to the screen driver of slot 4; their replies carry the input
// words that the display produced, which go to the input queue.
//
// Every redraw pass (WIN_RedrawPass) sends in one request stream only what
// changed since the last pass: the status text, the softkeys, the message
// line, the main softkey buttons, a waiting selection text, the tooltip, the
// command history and, for each window from the bottom of the list to the
// top, its frame, header items, scroll bars and changed cells.  A pass in
// which nothing changed sends an empty request (the display only flushes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/drvslot.h"

struct WindowRecord;
struct WinButton;

// The wire format, the request builder and the display's capabilities are
// in window/scrproto.h.

// ---- Start and state ----------------------------------------------------------
// Starts the window system from the screen driver's capability record; a
// driver below level 33 gets the notice "SOFTWARE VERSION NOT COMPATIBLE !!!"
// and the program ends.
void SCR_Start();
std::uint16_t SCR_ModeWord();
void WIN_SetBusyMode();
void WIN_RefreshStatus();
void SCR_SendModeWord();
// The command processor's idle mode (low 7 bits of the mode word when idle).
void SCR_SetIdleMode(int mode);
// The next redraw request begins with operation 60 (level 37 and above).
void SCR_MarkSync();
// Marks every cache invalid and every window for sending anew.
void WIN_InvalidateAll();
void WIN_InvalidateContents(WindowRecord& window);
// At level 51 and above: the element list of the window changed and is
// described again in the window's next draw.
void WIN_MarkElementsChanged(WindowRecord& window, const struct ElementEntry* list, int version);
void WIN_RedrawPass();
void WIN_SendWindowUpdates(WindowRecord& window);

// Busy mark: set while a screen exchange must not be interrupted by the
// dispatch of posted input.  SCR_SetBusy(0) clears it.
void SCR_SetBusy(int on = 1);
void SCR_ClearBusy();
bool SCR_IsBusy();

// Pending screen requests: raised when a request goes to the driver, lowered
// by its reply handler.
int SCR_PendingCount();
void SCR_ReplyHandled();
// Sends the request built in the host request buffer with a reply handler
// that queues input, counting it as pending until the handler has run.
int SCR_SendBuilt(int (*replyHandler)(DrvRecord reply));

// ---- What the redraw pass shows ------------------------------------------------
// A softkey field of the status bar: width in characters, colour 0-6, text.
struct ScrSoftkeyField {
  int width = 0;
  int attribute = 0;
  std::string text;
};
inline constexpr int kScrSoftkeyFields = 32;
inline constexpr int kScrMainButtons = 50;
// Fills the softkey fields of the status bar (at most kScrSoftkeyFields).
using ScrSoftkeyPainter = void (*)(std::vector<ScrSoftkeyField>& fields);
// Rebuilds the main softkey buttons (at most kScrMainButtons).
using ScrButtonSource = void (*)(std::vector<WinButton>& buttons);
// The painters of the current device's status bar; null paints nothing.
void SCR_SetSoftkeyPainter(ScrSoftkeyPainter painter);
void SCR_SetButtonSource(ScrButtonSource source);
// The main softkey buttons are rebuilt in the next pass.
void SCR_RefreshButtons();
// The window softkeys are not rebuilt until that time (ms clock) has passed.
void SCR_SetSoftkeyHold(std::uint32_t untilMs);

// Writes operation 45 (window) or 32 (no window) with the buttons when they
// differ from the cache, and updates the cache.  Returns true when written.
bool SCR_PutSoftkeys(WindowRecord* window, const std::vector<WinButton>& buttons, std::vector<WinButton>& cache,
                     bool& cacheValid);

// ---- Window requests ------------------------------------------------------------------
// Operation 47: 0 hide, 1 show, 2 show and de-iconify, 4 show and raise.
void WIN_SendShowState(WindowRecord& window, int state);
// Operation 47 with state 3: the window with a new size.
void SCR_WindowOp(WindowRecord& window, int columns, int lines);
// Operation 35: the display destroys the window's screen window.
void WIN_SendDestroy(WindowRecord& window);
// Operation 30 with the window's record; placement bit 0 x given, bit 1 y.
void WIN_SendWindowCreate(WindowRecord& window, int placement, bool noWait);
// Operation 43, then the input that answers it is taken in.
void SCR_RequestMainGeometry();
void SCR_SendWindowPlacement(int x, int y, int columns, int lines, int reserved);
void SCR_SetScreenSize(int columns, int lines);
// A new size of the main window (SETUP.RESIZE): the screen's cells and the
// display's main window.
void SCR_ResizeMainWindow(int columns, int lines);
// The tab width of the text windows (SETUP.TABSIZE, 1 to 20): the windows
// expand their tabs to it and are drawn again.
void SCR_SetTabSize(int size);
// Positions the main frame, or the command line when the display shows it
// as a window of its own (operation 17): x and y in pixels, the size in
// columns and lines, -1 keeps a value; the state (0 normal, 1 iconic,
// 2 maximized) goes in the operation's last byte.
void SCR_SetFrameGeometry(int x, int y, int columns, int lines, int state);
// Whether the display shows the command line as a window of its own (the X
// display keeps it inside the main frame).
bool SCR_CommandLineIsWindow();
void SCR_SetCommandLineWindow(bool separate);
// At level 51 and above: operation 49 with the element records of the window.
void SCR_SendElementRows(WindowRecord& window);
// Appends operation 50 with the changed element states of an element window.
void SCR_PutElementStates(WindowRecord& window);
// The message line and the main softkey buttons go again in the next pass.
void WIN_ResendStatusLine();

// ---- Command line, title, texts --------------------------------------------------
// Operation 36: flags bit 0 prompt, bit 1 typed text, bit 2 cursor, bit 3 focus,
// bit 4 the line of a failed command: the first character the user types
// replaces the whole text (a cursor move or a deletion edits it instead).
inline constexpr int kScrCommandLineFailed = 0x10;
void SCR_SetCommandLine(int flags, std::string_view prompt, std::string_view text, int cursor);
void SCR_FocusCommandLine();
void SCR_ShowWindowCommandLine(WindowRecord& window, int column, int line, int width);
void SCR_RemoveWindowCommandLine(WindowRecord& window);
void SCR_SetMainTitle(std::string_view text);
void SCR_SetWindowStatusText(WindowRecord& window, std::string_view text, int mode);
// Puts the text cursor of the window's text area on a line (and selects it).
void SCR_SendWindowText(WindowRecord& window, std::uint32_t line, int column, bool select);
// Sends a text for the window's text area in pieces of at most 16384 bytes;
// with insertion the text replaces the line that holds the cursor.
void SCR_SendWindowTextPieces(WindowRecord& window, std::string_view text, std::uint32_t lines, bool insertion);
void SCR_RequestWindowText(WindowRecord& window);
// Operation 69 with the character option bits 0-2.
void SCR_SetCharacterOptions(int options);
void SCR_SetDisplayOption(int value);
void SCR_SendReady();
void SCR_EnterPickMode();
// The next redraw pass hands the text to the display as the window's
// selection (null: no window); the text becomes the picked text.
void SCR_SetSelectionText(WindowRecord* window, std::string_view text);
// The tooltip sent in the next redraw pass (content coordinates).
void WIN_SetPending(WindowRecord& window, std::string_view text, int flags, int lastColumn, int lastLine,
                    int firstColumn, int firstLine);
void WIN_ClearPending();

// ---- Clipboard, drag and dialogs -----------------------------------------------------
void SCR_CopyToClipboard(std::string_view text);
// piece 0 the first, 1 a middle piece, 2 the last.
void SCR_PutClipboardText(int piece, std::string_view text);
void SCR_PasteClipboard();
void SCR_PasteSelection();
void SCR_StartDrag(int kind, std::string_view text);
// Starts a drag-and-drop of the text through the screen driver.
inline void WIN_StartDrag(int code, std::string_view text) { SCR_StartDrag(code, text); }
// Called with the value of the dialog answer (input word 0x620C).
using ScrDialogCompletion = void (*)(int value);
// The answer of a dialog that nobody could answer: the Cancel button's.
inline constexpr int kScrDialogCancelled = 1;
// The answers of a question (SCR_AskQuestion) besides Cancel: the answer
// bytes of the display's question box (Yes 3, No 2, Cancel 1).
inline constexpr int kScrAnswerYes = 3;
inline constexpr int kScrAnswerNo = 2;
// Whether a display is there that shows the standard dialogs.
bool SCR_CanShowDialog();
// Opens a standard dialog; without a display that shows it, the dialog ends
// at once: the completion is called with kScrDialogCancelled.
void SCR_OpenFileDialog(std::string_view text2, std::string_view text3, std::string_view text4,
                        std::string_view text1, int kind, ScrDialogCompletion completion);
void SCR_AskQuestion(std::string_view text, ScrDialogCompletion completion);
ScrDialogCompletion SCR_DialogCompletion();
// Ends the open dialog with the text of its answer: the text is kept for the
// completion (SCR_DialogText) and the completion is handed back and dropped,
// so that a dialog answers once.  nullptr when no completion waits.
ScrDialogCompletion SCR_EndDialog(std::string_view text);
// The text of the last dialog answer: the chosen name, empty when cancelled.
const std::string& SCR_DialogText();

// ---- Help viewers -------------------------------------------------------------------
void SCR_ShowHyperHelp(int topic, std::string_view file, std::string_view key);
void SCR_ShowHelpTip(std::string_view text, std::string_view link);
void SCR_HelpOpenIndex(std::string_view file, std::string_view text, bool expand);
void SCR_HelpOpenFind(std::string_view file, std::string_view text, int value1, int value2, int value3,
                      bool expand);
void SCR_HelpOpenKey(std::string_view file, int value, std::string_view topic, std::string_view text,
                     bool expand);
void SCR_HelpOpenFile(std::string_view file, bool expand);
void SCR_SendHelpData(const std::uint8_t* data, std::size_t length, int value1, int value2);

// ---- Polling and waiting ---------------------------------------------------------
void SCR_PollInput();
int SCR_PollUntilIdle();
void WIN_PollInputNow();
void SCR_Flush();
void SCR_WaitPendingRequests();
void WIN_SetProgress(int percent, const char* text);
void WIN_Beep(int level);

// Input that the display back end delivers at once (host reply record).
int SCR_QueueInputWords(DrvRecord reply);

// The screen update period (SETUP.URATE, ms; 0 unlimited) and the time of the
// last screen update, which bound the main loop's wait for input.
std::uint32_t SCR_UpdatePeriod();
void SCR_SetUpdatePeriod(std::uint32_t ms);
std::uint32_t SCR_LastUpdateTime();

// The context value of a remote 'u' request (a window position the command
// runs at).  The display knows no operation for it, so nothing is sent.
void SCR_SetRemoteContext(std::uint32_t value);
std::uint32_t SCR_RemoteContext();

// ---- Display settings chosen at start ------------------------------------------------
// Glyph codes of the display font that the cell drawing of elements uses;
// the set depends on the driver level.
struct ScrGlyphSet {
  std::uint8_t leftEdge;         // left edge of check boxes and buttons
  std::uint8_t endEdge;          // right edge of an unset check box, end of a spacer
  std::uint8_t setEdge;          // right edge of a set check box
  std::uint8_t selectedEdge;     // right edge, selected form
  std::uint8_t setSelectedEdge;  // right edge of a set check box, selected form
  std::uint8_t fieldEnd;         // end of a value or text field
  std::uint8_t mark;             // element mark
};
const ScrGlyphSet& SCR_Glyphs();
int SCR_BeepSetting();
void SCR_SetBeepSetting(int setting);
