// The X and Motif side of the display back end: the toolkit session, the
// window records, fonts, graphics contexts and the small helpers the units
// share.  Only the back end's own units and its X tests include this header
// (X defines macros such as None, Status and Bool).
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <Xm/Xm.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/x11/x11int.h"

// Motif and Xt take char* for names that they never change.
inline char* XmStr(const char* text) { return const_cast<char*>(text); }

// A small argument list for widget creation and XtSetValues.
class X11Args {
 public:
  X11Args& Set(const char* name, XtArgVal value) {
    if (count_ < static_cast<int>(args_.size())) {
      XtSetArg(args_[static_cast<std::size_t>(count_)], XmStr(name), value);
      ++count_;
    }
    return *this;
  }
  template <typename T>
  X11Args& Ptr(const char* name, T* value) {
    return Set(name, reinterpret_cast<XtArgVal>(value));
  }
  ArgList list() { return args_.data(); }
  Cardinal count() const { return static_cast<Cardinal>(count_); }

 private:
  std::array<Arg, 40> args_{};
  int count_ = 0;
};

inline XtPointer X11_ClientData(long value) { return reinterpret_cast<XtPointer>(value); }
inline long X11_ClientValue(XtPointer data) { return static_cast<long>(reinterpret_cast<std::intptr_t>(data)); }

// ---- Translation tables ----------------------------------------------------------
enum class X11Table : int {
  WindowMapping, DialogClient, GenericMapping, Key, Escape, EditClient, DrawPane, Split, ScrollDrag,
  ColumnTab, ClientManager, PageManager, ToolbarButton, MessageHelp, StatusField, StatusBar, PromptHelp,
  CommandLine, CommandResize, Label, TextEntry, Gauge, OptionMenu, BrowserText, HelpPopup, TextKeys,
};
inline constexpr int kX11TableCount = 26;

// ---- Toolkit session ---------------------------------------------------------------
struct X11Session {
  bool started = false;  // the application context exists
  bool lost = false;     // the display connection broke: no more X calls
  Display* display = nullptr;
  XtAppContext app = nullptr;
  Widget shell = nullptr;  // the application shell
  int screen = 0;
  Window root = 0;
  int width = 0, height = 0, depth = 0;
  int multiClickTime = 0;
  bool realized = false;
  Drawable pixmapDrawable = 0;  // where pixmaps are created
  Cursor busyCursor = 0, helpCursor = 0, hSplitCursor = 0, vSplitCursor = 0;
  Atom lengthAtom = 0, compoundTextAtom = 0, wmDeleteAtom = 0, wmProtocolsAtom = 0;
  std::array<XtTranslations, kX11TableCount> tables{};

  // Main window.
  Widget mainWindow = nullptr, menuBar = nullptr, statusBar = nullptr, statusFrame = nullptr,
         statusLabel = nullptr, toolbar = nullptr, toolbarForm = nullptr, mainForm = nullptr,
         commandFrame = nullptr, commandForm = nullptr, commandLineFrame = nullptr,
         commandLineForm = nullptr, promptLine = nullptr, commandLine = nullptr, messagePane = nullptr,
         mainFrame = nullptr, mainPane = nullptr;
  std::array<Widget, 50> softkeys{};

  // Toolkit colours.
  Pixel menuBackground = 0, menuForeground = 0, menuTopShadow = 0, menuBottomShadow = 0, menuSelect = 0;
  Pixel statusBackground = 0, statusForeground = 0, statusTopShadow = 0, statusBottomShadow = 0,
        statusSelect = 0;
  Pixel commandBackground = 0, commandForeground = 0, commandTopShadow = 0, commandBottomShadow = 0;

  Pixmap stipple50 = 0, slantLeft = 0, slantRight = 0;
  Pixmap iconPixmap = 0;
  int windowIcons = 96;

  // Made by the menu, toolbar and dialog parts when they exist: the windows
  // pane of the main menu and its entries' callback, the toolbar's stop
  // button and the Find dialog.
  Widget windowsPane = nullptr;
  XtCallbackProc windowEntryCallback = nullptr;
  Widget stopButton = nullptr;
  Widget findDialog = nullptr;
  Widget helpPopup = nullptr, helpPopupText = nullptr;  // the tool-tip help pop-up
  // The popup anchor: the button event that asked for a popup menu and its widget.
  XButtonEvent popupEvent{};
  Widget popupWidget = nullptr;
};
X11Session& X11_Session();
// True while X calls may be made: the toolkit is started and the display
// connection is alive.
bool X11_DisplayOpen();
XtTranslations X11_Translations(X11Table table);

// ---- Fonts --------------------------------------------------------------------------
struct X11FontLists {
  XmFontList fixed = nullptr, general = nullptr, menu = nullptr, large = nullptr, small = nullptr,
             tiny = nullptr;
};
X11FontLists& X11_FontLists();
XFontStruct* X11_SlotFont(int slot);
// Loads the 23 fixed fonts and the fixed font list; on failure the message
// ("font not found: ...") and false.
bool X11_LoadFixedFonts(std::string& error);
// Loads the proportional font lists (up to three attempts) and sets the
// layout metrics; on failure the message and false.
bool X11_LoadProportionalFonts(std::string& error);
XmFontList X11_LoadFontEntry(XmFontList list, const char* tag, const char* pattern, const char* size,
                             std::string& error);
GC X11_CreateLineGC();

// ---- Graphics contexts and images ----------------------------------------------------
struct X11Gcs {
  GC text = nullptr, highlight = nullptr, status = nullptr, face = nullptr, faceSelect = nullptr,
     faceFill = nullptr, darkShadow = nullptr, lightShadow = nullptr, bar = nullptr, outline = nullptr,
     line = nullptr, markerLine = nullptr, shadowed = nullptr, error = nullptr, green = nullptr,
     yellow = nullptr, blue = nullptr, warning = nullptr, signal = nullptr;
};
X11Gcs& X11_Gcs();
void X11_CreateGcs();
void X11_AllocatePalette();
void X11_FreePaletteCells();
XImage* X11_CreateImage(int width, int height);
XImage* X11_ScratchImage();

// ---- Window records ------------------------------------------------------------------
inline constexpr int kX11Windows = 128;
inline constexpr int kX11DialogItems = 500;

struct X11DialogItem {
  Widget widget = nullptr;
  std::uint32_t kind = 0;
};

struct XWindowRecord {
  std::uint32_t style = 0;
  std::uint32_t dropTarget = 0;
  std::uint32_t created = 0;
  std::uint32_t scrollFlags = 0;
  std::uint32_t activeState = 0;
  Widget shell = nullptr;
  Window shellWindow = 0;
  std::uint32_t hScaleWidth = 0;
  std::uint32_t vScaleHeight = 0;
  std::uint32_t hSplit = 0;
  std::uint32_t vSplit = 0;
  Widget pane = nullptr;
  Window paneWindow = 0;
  Widget dialogForm = nullptr;
  Widget commandLine = nullptr;
  Widget hScrollBar = nullptr, vScrollBar = nullptr;
  Widget hScaleFrame = nullptr, hScaleForm = nullptr, hScaleDraw = nullptr, vScaleForm = nullptr;
  Widget hSplitButton = nullptr, vSplitButton = nullptr;
  Widget hPageForm = nullptr, vPageForm = nullptr, hPageFrame = nullptr, vPageFrame = nullptr;
  Widget vPageUp = nullptr, vPageDrag = nullptr, vPageDown = nullptr;
  Widget hPageLeft = nullptr, hPageDrag = nullptr, hPageRight = nullptr;
  std::int32_t vPageIconSet = 0;
  std::uint32_t scrollMarkState = 0;
  Widget workForm = nullptr;
  Widget popupMenu = nullptr;
  Widget defaultButton = nullptr;
  Window frameWindow = 0;
  std::uint32_t savedTextPosition = 0;
  Widget focusField = nullptr;
  Pixmap iconPixmap = 0;
  std::array<Pixmap, 3> entryPixmaps{};
  Widget windowListEntry = nullptr;
  std::uint32_t focusItem = 0;
  std::uint32_t windowState = 0;
  std::uint32_t cellWidth = 0;
  std::uint32_t cellHeight = 0;
  std::uint32_t textModified = 0;
  std::vector<X11DialogItem> dialogItems;  // empty without a dialog area
  Widget buttonRow = nullptr;
  std::uint32_t buttonRowFlag = 0;
  std::array<Widget, 50> browserWidgets{};
  std::uint32_t rowTextX = 0;
  std::uint32_t rowGaugeEndX = 0;
  Widget rowInputLabel = nullptr, rowInputField = nullptr, rowTextButton = nullptr, rowGauge = nullptr,
         rowTextButton2 = nullptr;
  Widget softkeyFrame = nullptr, softkeyMessage = nullptr, softkeyForm = nullptr;
  std::uint32_t softkeyFit = 1;
  std::uint32_t softkeyMode = 0;
  std::array<Widget, 50> softkeys{};
  std::array<std::uint32_t, 50> softkeyStates{};
  std::string title;  // at most 255 characters
  std::array<XColor, 256> palette{};
  std::array<std::uint32_t, 256> palettePixels{};
  std::int32_t hScalePosition = -1;
  std::string hScaleState;  // at most 63 characters
  std::array<Widget, 50> tabWidgets{};
  std::array<Widget, 50> tabSeparators{};
};

// The record of a window number; null for numbers above 127.
XWindowRecord* X11_WindowRecord(int window);
// The record of a live window (one with a shell); null otherwise.
XWindowRecord* X11_LiveWindow(int window);
// Creates the window of a create-window request; false when the request is
// cut short.
bool X11_CreateWindow(std::span<const std::uint8_t> args);
void X11_CloseWindow(int window);
struct X11PagingSizes {
  int button, drag;
};
X11PagingSizes X11_PagingStripSizes(int available);

// ---- Callbacks shared between units -------------------------------------------------------
void X11_PaneExpose(Widget widget, XtPointer client, XtPointer call);
void X11_ScrollCallback(Widget widget, XtPointer client, XtPointer call);
void X11_WindowDeleteCallback(Widget widget, XtPointer client, XtPointer call);
void X11_MainAreaExpose(Widget widget, XtPointer client, XtPointer call);
void X11_MessagePaneExpose(Widget widget, XtPointer client, XtPointer call);
void X11_StatusBarExpose(Widget widget, XtPointer client, XtPointer call);
void X11_MainDeleteCallback(Widget widget, XtPointer client, XtPointer call);
// The answer of the notice question (client data 1: Yes, 0: Cancel).
void X11_NoticeAnswer(Widget widget, XtPointer answer, XtPointer call);
// The Find Text dialog of a window's "Find..." entry (in pick mode the
// help request 111 instead); replaces an open one.
void X11_OpenFindDialog(int window);

// ---- Menus --------------------------------------------------------------------------------
// Operation 20: builds the main menu bar or a popup menu from the description
// after the code (the rest of the request).
void X11_DefineMenu(std::span<const std::uint8_t> stream, std::size_t pos);
// The accelerator translations of the main menu; null when it has none.
XtTranslations X11_MenuAccelerators();
// Frees the popup-cache slots of menus anchored in a window that closes.
void X11_ForgetPopupMenus(Widget shell);
void MenuAccel(Widget widget, XEvent* event, String* params, Cardinal* count);
void ClientManagerPopup(Widget widget, XEvent* event, String* params, Cardinal* count);
void PageManagerPopup(Widget widget, XEvent* event, String* params, Cardinal* count);

// ---- Icon labels ----------------------------------------------------------------------------

// The colours of a widget family for its icon labels.
struct X11LabelColours {
  unsigned long foreground = 0, background = 0, light = 0, dark = 0, armed = 0;
};
inline constexpr unsigned kX11LabelNormal = 1, kX11LabelArmed = 2, kX11LabelInsensitive = 4;
struct X11IconLabel {
  Pixmap normal = 0, armed = 0, insensitive = 0;
};
// Draws the icon (a built-in ":name", an "=" code or an inline description)
// and the text after it (the character at underline underlined, -1 none)
// into the wanted pixmaps, the text in the small font list when it would
// pass the width limit (0: none).  No pixmaps for an unknown icon.
X11IconLabel X11_BuildIconLabel(std::string_view icon, std::string_view text, int underline, const X11LabelColours& c,
                                XmFontList font, XmFontList small, int widthLimit, unsigned wanted);
// Makes a label or button show the pixmaps (nothing without a normal one).
void X11_ShowIconLabel(Widget w, const X11IconLabel& label);
// "[icon]rest": the icon name and " rest"; without an icon (or "[[") an
// empty name and the text as it is.
std::pair<std::string, std::string> X11_SplitIconLabel(std::string_view text);

// ---- Dialog controls ------------------------------------------------------------------------

// The pixel rectangle of a dialog item from its half-cell (left, right) and
// quarter-cell (top, bottom) edges.
struct X11DialogRect {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const X11DialogRect&) const = default;
};
X11DialogRect X11_DialogRect(int right, int bottom, int left, int top, int cellWidth, int cellHeight);
// One item of an option-menu, list or combo item list: its text and the
// code byte below 32 it may begin with (0 without one).
struct X11ListItem {
  std::string text;
  int code = 0;
  bool operator==(const X11ListItem&) const = default;
};
// Splits an item list (a separator after the last item closes it; an empty
// list is the single item " "); at most 4096 items of 527 characters.
std::vector<X11ListItem> X11_SplitItemList(std::string_view list, char separator);
// Draws a gauge from its state record (form, state, two values, or a text).
void X11_DrawGauge(Widget w, const std::uint8_t* record, std::size_t size);
// Operation 49: builds the dialog's controls; the position after the end code.
std::size_t X11_DefineDialog(std::span<const std::uint8_t> s, std::size_t pos);
// Operation 50: applies the changes; an entry of an unknown kind ends the
// request (unknownKind set, the rest cannot be read).
std::size_t X11_UpdateDialog(std::span<const std::uint8_t> s, std::size_t pos, bool& unknownKind);
// The items of a combo box's menu from a list separated by 0x01.
void X11_FillComboMenu(Widget menu, int window, int item, std::string_view list, Widget field);
// Return in a dialog window: the window's default button is pressed.
void X11_DialogClientActivate(Widget w, XEvent* event, String* params, Cardinal* count);
// Button 1 on a dialog's option menu: the menu opens, or in pick mode the
// control's help is asked for.
void X11_DialogMenuHelp(Widget w, XEvent* event, String* params, Cardinal* count);

// Operation 39: the window's button row; the position after its entries.
std::size_t X11_SetButtonRow(std::span<const std::uint8_t> s, std::size_t pos);

// ---- Editor windows ------------------------------------------------------------------------

// The line around a cursor in a text (cut to 1023 characters) and the
// cursor's column in it.
struct X11CurrentLine {
  std::string text;
  int column = 0;
};
X11CurrentLine X11_LineAround(std::string_view text, std::size_t cursor);
// Reports the line of a text window's pane that holds the cursor (cursor:
// a position, -1 the insertion position, -2 two before it) with the code.
void X11_ReportCurrentLine(int window, int code, long cursor);
// Operation 40 on a window's text pane (it takes the rest of the request).
void X11_EditWindowOp(std::span<const std::uint8_t> s, std::size_t pos);
void X11_AddEditPaneCallbacks(Widget pane, int window);
void X11_AddLocalSoftkeyCallbacks(const XWindowRecord& rec);

// ---- Toolbar and softkeys ---------------------------------------------------------------------
// Operation 52: the toolbar items after the code (the rest of the request).
void X11_DefineToolbar(std::span<const std::uint8_t> stream, std::size_t pos);
// Operations 32 (window -1: the main row) and 45: the softkey entries.
std::size_t X11_SetSoftkeys(std::span<const std::uint8_t> stream, std::size_t pos, int window);
// The presses of the main softkeys; called once their buttons exist.
void X11_AddSoftkeyCallbacks();
void X11_RegisterActions(XtAppContext app);
void DrawClientWheelCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DrawClientKeyCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DialogClientResizeCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void EditClientResizeCallback(Widget widget, XEvent* event, String* params, Cardinal* count);

// ---- Icons ----------------------------------------------------------------------------
struct X11IconColours {
  unsigned long ink = 0, background = 0, light = 0, dark = 0;
};
// Paints icon text rows into the rectangle of an image (its background
// first); mono: one bit per pixel, dark colours set.
void X11_DrawIcon(XImage* image, const X11IconColours& colours, std::string_view rows, int width, int height, int x0,
                  int y0, bool mono = false);
// A 50 % checkerboard of the pixel over x0..xEnd-1, y0..yEnd-1 (greyed look).
void X11_FillChecker(XImage* image, unsigned long pixel, int xEnd, int yEnd, int x0, int y0);
// A 16 x 16 icon at (x, y) of a drawable: a built-in name (not found: the
// square in the background colour, result 0), or an icon in any form.
int X11_DrawNamedIcon(Drawable d, const X11IconColours& colours, std::string_view name, int x, int y, bool insensitive);
int X11_DrawIconText(Drawable d, const X11IconColours& colours, std::string_view icon, int x, int y, bool insensitive);
// The status-bar colours of icon labels (paging buttons).
X11IconColours X11_StatusIconColours();
// A 16 x 16 pixmap of an icon for a label, made once per session.
Pixmap X11_IconLabelPixmap(const char* icon, const X11IconColours& colours);
// The icon of a window shell: icon number 1-96 of the built-in table (any
// other number: "KVN"), or 255 with a name ("=" compact, ":" built-in, else
// rows); 48 x 48 pixmaps show the program icon with the window icon in
// their lower right corner.
void X11_DrawWindowIcon(Pixmap pixmap, int size, int depth, int icon, std::string_view name);
void X11_DrawProgramIcon(Pixmap pixmap, int depth);
// The entry of a window in the windows pane; null without a windows pane.
Widget X11_CreateWindowEntry(long clientData, const char* title, Pixmap pixmap, Pixmap arm, Pixmap insensitivePixmap,
                             bool insensitive);

// ---- Window frame services ---------------------------------------------------------------
std::size_t X11_SetScrollBar(std::span<const std::uint8_t> stream, std::size_t pos);
std::size_t X11_SetMargins(std::span<const std::uint8_t> stream, std::size_t pos);
std::size_t X11_ShowWindow(std::span<const std::uint8_t> stream, std::size_t pos);
std::size_t X11_SetTabs(std::span<const std::uint8_t> stream, std::size_t pos);
int X11_TabCount(int window);
void X11_LayoutVerticalPaging(XWindowRecord& rec, int paneHeight);
void X11_AddArrowCallbacks(Widget button, int clientData);
void X11_ReadRepeatDelays(Widget scrollBar);
// Posts the window positions (0x6210) in stacking order from the top.
void X11_ReportStacking();
bool X11_MainIconified();
void X11_ForgetStackingOrder();
void X11_FindWindowFrames();
void X11_ReportFramePosition(int window);
void WindowMappingCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DrawClientTabsCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DrawClientSplitCallback(Widget widget, XEvent* event, String* params, Cardinal* count);

// ---- Status bar, progress and tool tips ---------------------------------------------------------
std::size_t X11_SetProgress(std::span<const std::uint8_t> stream, std::size_t pos);
std::size_t X11_SetWindowScale(std::span<const std::uint8_t> stream, std::size_t pos);
std::size_t X11_SetTooltipArea(std::span<const std::uint8_t> stream, std::size_t pos);
void X11_ScaleExpose(Widget widget, XtPointer client, XtPointer call);
void X11_PopdownTooltips();
bool X11_TooltipShown();
Widget X11_TooltipShell();
void DrawClientEnter(Widget widget, XEvent* event, String* params, Cardinal* count);
void ToolbarButtonEnter(Widget widget, XEvent* event, String* params, Cardinal* count);
void StatusBarEnter(Widget widget, XEvent* event, String* params, Cardinal* count);
void StatusBarPopup(Widget widget, XEvent* event, String* params, Cardinal* count);
void StatusBarDoubleClick(Widget widget, XEvent* event, String* params, Cardinal* count);
void ScreenHelpTooltipPopdown(Widget widget, XEvent* event, String* params, Cardinal* count);
// The tool-tip text of a toolbar item (the toolbar part provides it).
void X11_SetToolbarTipSource(std::string (*source)(int item));

// Moves the tool-tip shell to (x, y), shifted left to end at the screen's
// right edge when it would reach beyond it.
void X11_KeepTipOnScreen(Widget tip, int x, int y);
// Set while a drag started by the back end is in progress.
bool X11_DragInProgress();
void X11_SetDragInProgress(bool on);

// ---- Dialog fields ---------------------------------------------------------------------------
void X11_CommitField(Widget field, int window, int item);
void X11_CommitPendingField(int window);

// Draws a run of cells whose style has the control bit (raised fields,
// button faces, control glyphs).
void X11_DrawControlRun(const std::uint8_t* chars, int count);

// Pointer state, geometry and frames.
void X11_UpdatePointerState();
std::size_t X11_SetMainGeometry(std::span<const std::uint8_t> stream, std::size_t pos);
Window X11_FindFrame(Window window);
std::size_t X11_OfferSelection(std::span<const std::uint8_t> stream, std::size_t pos);
void X11_SetMainMinHeight(bool toolbar, bool statusbar);
void X11_CorrectFrame(Window window, int x, int y, bool xGiven, bool yGiven);

// The main command line.
// Splits a command-line text into the lines sent to the core (at most 10,
// trailing empty lines dropped); a final newline or several lines turn the
// preview code 0 into the execute code 1.
std::vector<std::string_view> X11_SplitCommandText(std::string_view text, int& code);
// Sends the main command line's text with the code (cursor -1: the widget's
// own); code 1 also empties the line and blanks the main softkeys.
void X11_ReportCommandLine(int code, int cursor);
void X11_CommandLineCallback(Widget widget, XtPointer client, XtPointer call);
void X11_CommandLineCursorCallback(Widget widget, XtPointer client, XtPointer call);
void X11_KeyCaptureFilter(Widget widget, XtPointer client, XtPointer call);
// Text fields: Ctrl+A goes to the line's start, Ctrl+U deletes to it, and
// no other control character is inserted.
void X11_GuardTextKeys(Widget w);
void X11_AddCommandLineCallbacks(Widget commandLine);
void ScreenCommandLineResizeCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void ScreenCommandLineHistory(Widget widget, XEvent* event, String* params, Cardinal* count);
void ScreenCommandLineTab(Widget widget, XEvent* event, String* params, Cardinal* count);
void ScreenCommandLineBackTab(Widget widget, XEvent* event, String* params, Cardinal* count);
void ScreenCommandLineEscape(Widget widget, XEvent* event, String* params, Cardinal* count);
void BrowserTextEscapeCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
// The main command line request; the position after it or kX11StreamCut.
std::size_t X11_SetCommandLine(std::span<const std::uint8_t> stream, std::size_t pos);
// The command line request of a window: creates, sets or removes the
// window's own command field; the position after it or kX11StreamCut.
std::size_t X11_SetWindowCommandLine(std::span<const std::uint8_t> stream, std::size_t pos);
void X11_WindowCommandLineCallback(Widget widget, XtPointer client, XtPointer call);
// The focus request: arms the single-key capture and focuses the command line.
void X11_FocusCommandLine();
// Raises the main window and gives its command line the input focus when it
// is viewable.
void X11_FocusMainCommandLine();
bool X11_KeyCaptureArmed();

// Status bar.
void X11_SetStatusText(const char* text, int colourMode);
// The status request: field 0 is the message area (colour 1 marks an error).
void X11_SetStatusField(int field, int colour, const char* text);
// The width in pixels of a status field of the width code, with the dialog
// cell width.
int X11_StatusFieldWidth(int code, int cellWidth);
// The label of status field 1 and above; null without such a field.
Widget X11_StatusFieldLabel(int field);
void X11_PaintStatusBar();

// ---- Pointer actions, window menu items, picking and gauges -------------------------------
// Ends pick mode with the help request 0x621C of the code; an event given
// sets the pick position (its root position plus 10).
void X11_PostPick(int code, const XEvent* event);
// In pick mode X11_PostPick and true; otherwise false.
bool X11_PickEventIfActive(int code, const XEvent* event);
// Ends pick mode with the control help request 0x621D.
void X11_PostControlPick(int window, int item);
// Ends pick mode when it is on; true then.
bool X11_LeavePickMode();
// The pick position: where the tool-tip help pop-up appears.
int X11_PickX();
int X11_PickY();
void X11_SetPickX(int x);
// Takes the pick position from an event (its root position plus 10).
void X11_KeepPickPosition(const XEvent* event);
// The context-help area of the main window at a root position: 3 the
// message line, 5 the status line, 2 the toolbar, 1 the area of the
// windows, 4 the command line and its softkeys (and any other place).
int X11_MainAreaAt(int rootX, int rootY);
// The widget of the last press in a drawing pane and a copy of its event
// (where a drag starts); null when none.
Widget X11_DragSource(XEvent** event);
void X11_ForgetDragSource(Widget widget);
// The activate callback of a window menu item by its label; null when the
// label has none.
XtCallbackProc X11_WindowMenuItemCallback(std::string_view label);
void X11_ManageButtonCallback(Widget widget, XtPointer client, XtPointer call);
void X11_SplitButtonCallback(Widget widget, XtPointer client, XtPointer call);
void DrawClientClickCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DrawClientScrollCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void GenericClientEscapeCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DialogTextEscapeCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void ContextHelpCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void BrowserTextHelpCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DialogTextHelpCallback(Widget widget, XEvent* event, String* params, Cardinal* count);
void DialogGaugeHelpCallback(Widget widget, XEvent* event, String* params, Cardinal* count);

// ---- Clipboard, selections and drag and drop ---------------------------------------------
// Puts the text with its terminating zero on the clipboard as "STRING"; a
// locked clipboard is retried a bounded number of times.
void X11_CopyToClipboard(std::string_view text);
// Collects clipboard text in pieces: mode 0 starts afresh, mode 2 puts the
// whole on the clipboard.
void X11_AccumulateClipboard(int mode, std::string_view text);
// Pastes the clipboard (source 1) or the PRIMARY selection into the core's
// input (edit event of window 0, code 7).
void X11_Paste(int source);
// Asks for the PRIMARY selection for a window's pane (edit event code 6).
void X11_PastePrimaryInto(Widget widget, int window);
// Keeps the time of a user's key or button event for selection requests.
void X11_KeepEventTime(const XEvent* event);
// Drags the text (cut to 255 characters) from the last press in a pane.
void X11_StartDrag(std::string_view text);
// Makes a window's pane a drop site for compound text.
void X11_RegisterPaneDropSite(Widget pane);
// The Edit entries of the window menus by label; null for other labels.
XtCallbackProc X11_EditItemCallback(std::string_view label);

// ---- Help requests ---------------------------------------------------------------------------
// The help operation of the hypertext help viewer: 1 when the command went
// to a running viewer or a viewer was started, else 0.
int WinHelp(Display* display, const char* file, int command, const char* data);
// The tool-tip help pop-up with its explanation and the label of its link,
// at the pick position kept on the screen.
void X11_ShowTooltipHelp(const char* text, const char* link);
// The help operations 55, 63 and 70 to 75 from the position after the code;
// false when the request is cut short.
bool X11_HelpRequest(int op, std::span<const std::uint8_t> stream, std::size_t pos);
