// Toolkit start-up: opens the display with the application class "KVNcde",
// loads the fonts, derives the layout metrics, registers the actions and
// translation tables, builds the main window (menu bar, toolbar, command
// area, main pane, status bar), creates the graphics contexts and the
// palette, and realises the main window.
#include "platform/x11/x11.h"

#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MainW.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/host/state.h"
#include "drivers/cfg.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

namespace {

// argv holds pointers into the strings of argStore, so argStore must not change while argv is in
// use. The session lives here too, and X11_Session hands out a reference to it.
struct InitState {
  X11Session session;
  bool starting = false;  // inside X11_Init: toolkit errors are start-up errors
  std::vector<std::string> argStore;
  std::vector<char*> argv;
};

InitState g;

// Forgets the session; the display connection of a process that started the
// toolkit is closed by the process's end.
void Reset() { g = InitState{}; }
KvnResetRegistration g_reset(&Reset);

// Ends a failed start with status 2, while a display or toolkit failure in a running program ends
// with status 1.
[[noreturn]] void Fatal(const std::string& message) {
  std::string text = "FATAL ERROR from X-windows: " + message;
  DRV_ShutdownAll(0);
  OS_ConfigError(text.c_str());
  OS_Exit(2);
}

// Protocol errors are reported and the program goes on.
int ProtocolError(Display* display, XErrorEvent* event) {
  char text[160] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::string line = "X protocol error: ";
  line += text;
  // The major code names the request, or the whole extension for extension requests; the minor
  // code then tells which request of that extension failed.
  line += " (request " + std::to_string(event->request_code) + "." + std::to_string(event->minor_code) + ")";
  OS_ConsolePrint(line.c_str());
  return 0;
}

// A lost display ends the program in order: no X call is made any more.
int ConnectionLost(Display*) {
  // Set before the shutdown, because X11_DisplayOpen reads it: drawing functions called from there
  // then return at once instead of using the dead connection.
  g.session.lost = true;
  OS_ConsolePrint("FATAL ERROR from X-windows: connection to the display lost");
  DRV_ShutdownAll(0);
  OS_Exit(1);
}

// Xt's handler type carries the GNU noreturn attribute, which is part of the
// function type (the standard attribute is not).
__attribute__((noreturn)) void ToolkitError(String message) {
  std::string text = message ? message : "toolkit error";
  // During X11_Init the error is reported as a start-up failure through Fatal. Later the session
  // is marked lost first, so that code asking X11_DisplayOpen stays away from the toolkit during
  // the shutdown.
  if (g.starting) Fatal(text);
  g.session.lost = true;
  std::string line = "FATAL ERROR from X-windows: " + text;
  OS_ConsolePrint(line.c_str());
  DRV_ShutdownAll(0);
  OS_Exit(1);
}

// Xt continues after a warning handler returns, so the text is only printed. A null message prints
// the prefix alone.
void ToolkitWarning(String message) {
  std::string line = "X toolkit warning: ";
  line += message ? message : "";
  OS_ConsolePrint(line.c_str());
}

// ---- Translation tables -----------------------------------------------------------------

std::string Bindings(bool override, std::initializer_list<std::pair<const char*, const char*>> rows) {
  // Builds the text that XtParseTranslationTable expects: an optional directive line, then one
  // "event:, tab, actions" row per pair, with a newline between rows but none after the last.
  std::string text = override ? "#override\n" : "";
  bool first = true;
  for (const auto& [event, actions] : rows) {
    if (!first) text += '\n';
    first = false;
    text += event;
    text += ":\t";
    text += actions;
  }
  return text;
}

// Gives the source text of one table. Each action named here must be registered under the same
// spelling by X11_RegisterActions, as Xt finds actions by name. The values in brackets reach the
// action as strings, so 82 arrives as "82".
std::string TableText(X11Table t) {
  switch (t) {
    case X11Table::WindowMapping:
      return Bindings(true, {{"<MapNotify>", "WindowMappingCallback(1)"}, {"<UnmapNotify>", "WindowMappingCallback(0)"}});
    case X11Table::DialogClient:
      return Bindings(true, {{"<Configure>", "DialogClientResizeCallback()"},
                             {"<Key>osfActivate", "DialogClientActivateCallback()"},
                             {"<Key>osfHelp", "DrawClientKeyCallback(0)"},
                             {"<Btn3Down>", "DrawClientClickCallback(5)"}});
    case X11Table::GenericMapping:
      return Bindings(true, {{"<FocusIn>", "GenericClientMappingCallback(2)"},
                             {"<MapNotify>", "GenericClientMappingCallback(1)"},
                             {"<UnmapNotify>", "GenericClientMappingCallback(0)"}});
    case X11Table::Key:
      return Bindings(true, {{"<KeyDown>", "DrawClientKeyCallback(999)"}});
    case X11Table::Escape:
      return Bindings(true, {{"<Key>osfCancel", "GenericClientEscapeCallback()"}});
    case X11Table::EditClient:
      // The only table whose text comes from the settings, so the settings must be complete before
      // X11_Init parses the tables.
      return X11_Settings().editTranslation;
    case X11Table::DrawPane:
      // The named keys stand before the general <KeyDown> row because Xt takes the first row that
      // matches; with the general row on top, each key would arrive as 999. Button 1 rows also
      // call Motif's ManagerGadget actions, which pass the press, release and motion on to a
      // gadget under the pointer.
      return Bindings(false, {
          {"<Key>osfDown", "DrawClientKeyCallback(82)"},     {"<Key>osfUp", "DrawClientKeyCallback(88)"},
          {"<Key>osfRight", "DrawClientKeyCallback(81)"},    {"<Key>osfLeft", "DrawClientKeyCallback(84)"},
          {"<Key>osfBeginLine", "DrawClientKeyCallback(116)"}, {"<Key>osfEndLine", "DrawClientKeyCallback(113)"},
          {"<Key>osfPageUp", "DrawClientKeyCallback(104)"},  {"<Key>osfPageDown", "DrawClientKeyCallback(98)"},
          {"<Key>osfPageLeft", "DrawClientKeyCallback(100)"}, {"<Key>osfPageRight", "DrawClientKeyCallback(97)"},
          {"<Key>osfHelp", "DrawClientKeyCallback(0)"},      {"<Key>osfCopy", "DrawClientKeyCallback(12)"},
          {"<Key>osfCut", "DrawClientKeyCallback(16)"},      {"<Key>osfPaste", "DrawClientKeyCallback(17)"},
          {"<Key>osfClear", "DrawClientKeyCallback(18)"},    {"<Key>osfUndo", "DrawClientKeyCallback(19)"},
          {"<Key>SunFind", "DrawClientKeyCallback(998)"},    {"<KeyDown>", "DrawClientKeyCallback(999)"},
          {"<Btn1Down>", "DrawClientClickCallback(2) ManagerGadgetArm()"},
          {"<Btn1Up>", "DrawClientClickCallback(3) ManagerGadgetActivate()"},
          {"<Btn2Down>", "DrawClientClickCallback(13)"},     {"<Btn2Up>", "DrawClientClickCallback(14)"},
          {"<Btn3Down>", "DrawClientClickCallback(5)"},      {"<Btn3Up>", "DrawClientClickCallback(1)"},
          {"<Btn1Motion>", "DrawClientEnter(3) DrawClientClickCallback(8) ManagerGadgetButtonMotion()"},
          {"<Btn2Motion>", "DrawClientEnter(3) DrawClientClickCallback(8) ManagerGadgetButtonMotion()"},
          {"<Btn4Down>", "DrawClientWheelCallback(1)"},      {"<Btn5Down>", "DrawClientWheelCallback(2)"},
          {"<Enter>", "DrawClientEnter(1)"},                 {"<Leave>", "DrawClientEnter(0)"},
          {"<Motion>", "DrawClientEnter(2)"},
      });
    case X11Table::Split:
      return Bindings(false, {{"<Btn1Motion>", "DrawClientSplitCallback()"}});
    case X11Table::ScrollDrag:
      return Bindings(false, {{"<Btn1Down>", "DrawClientScrollCallback(1)"},
                              {"<Btn1Up>", "DrawClientScrollCallback(2)"},
                              {"<Btn1Motion>", "DrawClientScrollCallback(0)"}});
    case X11Table::ColumnTab:
      return Bindings(false, {{"<Btn1Down>", "DrawClientTabsCallback(1)"},
                              {"<Btn1Up>", "DrawClientTabsCallback(2)"},
                              {"<Btn1Motion>", "DrawClientTabsCallback(0)"}});
    case X11Table::ClientManager:
      return Bindings(false, {{"<Btn3Down>", "ClientManagerPopup()"}});
    case X11Table::PageManager:
      return Bindings(false, {{"<Btn3Down>", "PageManagerPopup()"}});
    case X11Table::ToolbarButton:
      return Bindings(false, {{"<Enter>", "ToolbarButtonEnter(1)"},
                              {"<Leave>", "ToolbarButtonEnter(0)"},
                              {"<Motion>", "ToolbarButtonEnter(2)"}});
    case X11Table::MessageHelp:
      return Bindings(true, {{"<Btn1Down>", "ContextHelpCallback(3)"}});
    case X11Table::StatusField:
      // The first press of a double click already matches the single-press row, so
      // ContextHelpCallback(5) runs before StatusBarDoubleClick does.
      return Bindings(true, {{"<Btn1Down>", "ContextHelpCallback(5)"},
                             {"<Btn1Down>(2)", "StatusBarDoubleClick()"},
                             {"<Btn3Down>", "StatusBarPopup()"}});
    case X11Table::StatusBar:
      return Bindings(true, {{"<Enter>", "StatusBarEnter(1)"},
                             {"<Leave>", "StatusBarEnter(0)"},
                             {"<Motion>", "StatusBarEnter(2)"},
                             {"<Btn1Down>", "ContextHelpCallback(5)"},
                             {"<Btn1Down>(2)", "StatusBarDoubleClick()"},
                             {"<Btn3Down>", "StatusBarPopup()"}});
    case X11Table::PromptHelp:
      return Bindings(false, {{"<Btn1Down>", "ContextHelpCallback(4)"}});
    case X11Table::CommandLine:
      // The "!" demands exactly the listed modifiers, which keeps Tab and Shift+Tab apart. Page
      // and arrow keys share the history action, with u for up and d for down.
      return Bindings(true, {{"<Key>osfHelp", "DrawClientKeyCallback(0)"},
                             {"<Key>osfCancel", "ScreenCommandLineEscape()"},
                             {"!<Key>Tab", "ScreenCommandLineTab()"},
                             {"!Shift<Key>Tab", "ScreenCommandLineBackTab()"},
                             {"<Key>osfPageUp", "ScreenCommandLineHistory(u)"},
                             {"<Key>osfUp", "ScreenCommandLineHistory(u)"},
                             {"<Key>osfPageDown", "ScreenCommandLineHistory(d)"},
                             {"<Key>osfDown", "ScreenCommandLineHistory(d)"}});
    case X11Table::CommandResize:
      return Bindings(true, {{"<Configure>", "ScreenCommandLineResizeCallback()"}});
    case X11Table::Label:
      return Bindings(true, {{"<Btn1Down>", "DialogTextHelpCallback()"}});
    case X11Table::TextEntry:
      // The override replaces the text widget's own binding for button 1, so grab-focus() is
      // called explicitly. Without it a click would no longer give the field the focus or place
      // the cursor.
      return Bindings(true, {{"<Btn1Down>", "grab-focus() DialogTextHelpCallback()"},
                             {"<Key>osfCancel", "DialogTextEscapeCallback()"}});
    case X11Table::Gauge:
      return Bindings(true, {{"<Btn1Down>", "DialogGaugeHelpCallback()"}});
    case X11Table::OptionMenu:
      return Bindings(true, {{"<Btn1Down>", "DialogMenuHelpCallback()"}});
    case X11Table::BrowserText:
      return Bindings(true, {{"<Btn1Down>", "grab-focus() BrowserTextHelpCallback()"},
                             {"<Key>osfCancel", "BrowserTextEscapeCallback()"}});
    case X11Table::HelpPopup:
      return Bindings(true, {{"<BtnDown>", "ScreenHelpTooltipPopdown() MenuShellPopdownDone()"}});
    case X11Table::TextKeys:
      return Bindings(true, {{"Ctrl<Key>a", "beginning-of-line()"}, {"Ctrl<Key>u", "delete-to-start-of-line()"}});
  }
  // Reached by a value without a case; the empty text parses to a table without bindings.
  return {};
}

// Fills the session's table array by enum number. It must run before BuildMainWindow, because
// Override passes over a null table in silence and the widgets would then lack their bindings.
void ParseTranslations() {
  X11Session& s = g.session;
  for (int i = 0; i < kX11TableCount; ++i) {
    std::string text = TableText(static_cast<X11Table>(i));
    s.tables[static_cast<std::size_t>(i)] = XtParseTranslationTable(text.c_str());
  }
}

// Merges the table into the widget's present bindings, and on a conflict the new row wins.
// XtOverrideTranslations does this whether or not the table text began with #override. A null
// widget or table changes nothing.
void Override(Widget w, X11Table table) {
  XtTranslations t = X11_Translations(table);
  if (w && t) XtOverrideTranslations(w, t);
}

struct Colours {
  Pixel background, foreground, top, bottom, select;
};

// Asks the widget for its actual colours, so resource files and the colour scheme are reflected.
// Call it only after the widget's background is final.
Colours ReadColours(Widget w) {
  X11Session& s = g.session;
  Colours c{};
  X11Args a;
  a.Ptr(XmNbackground, &c.background)
      .Ptr(XmNforeground, &c.foreground)
      .Ptr(XmNtopShadowColor, &c.top)
      .Ptr(XmNbottomShadowColor, &c.bottom);
  XtGetValues(w, a.list(), a.count());
  Pixel fg = 0, top = 0, bottom = 0;
  // Only the select colour is kept from this call, as it is derived from the background. The
  // computed foreground and shadows go to locals, so the values read from the widget are not
  // overwritten.
  XmGetColors(XtScreen(w), DefaultColormap(s.display, s.screen), c.background, &fg, &top, &bottom, &c.select);
  return c;
}

XmString Label(const char* text) { return XmStringCreateLocalized(XmStr(text)); }

// Builds the widget tree under the shell and stores its colours in the session. Shell, fonts,
// metrics and translation tables must be ready. The two pixels matter only when scheme is true.
// The outer containers are left unmanaged, so that X11_Init can set the window's areas before it
// manages them.
void BuildMainWindow(bool scheme, Pixel schemeBackground, Pixel white) {
  X11Session& s = g.session;
  const X11Metrics& m = X11_Metrics();
  X11FontLists& fonts = X11_FontLists();

  {
    X11Args a;
    // In Motif's terms the command window is the toolbar, which X11_Init passes in that place;
    // this setting puts it above the work area. The command line is part of the work area instead.
    a.Set(XmNcommandWindowLocation, XmCOMMAND_ABOVE_WORKSPACE);
    s.mainWindow = XmCreateMainWindow(s.shell, XmStr("mainWindow"), a.list(), a.count());
  }
  if (!s.mainWindow) Fatal("cannot create main subwindow");
  {
    X11Args a;
    a.Set(XmNresizePolicy, XmRESIZE_ANY).Ptr(XmNbuttonFontList, fonts.menu).Ptr(XmNlabelFontList, fonts.menu);
    s.menuBar = XmCreateMenuBar(s.mainWindow, XmStr("korvanemenu"), a.list(), a.count());
    // XmChangeColor also derives the foreground, shadow and select colours from the new
    // background. It has to come before ReadColours looks at the menu bar.
    if (scheme) XmChangeColor(s.menuBar, schemeBackground);
    XmString blank = Label(" ");
    X11Args b;
    b.Ptr(XmNlabelString, blank);
    // The bar gets one managed button with a blank label, so it has a child to take its size from
    // before real menus exist.
    Widget placeholder = XmCreateCascadeButton(s.menuBar, XmStr("Menu"), b.list(), b.count());
    XtManageChild(placeholder);
    XmStringFree(blank);
  }
  {
    X11Args a;
    // The 8 extra pixels cover two offsets of 2 and two shadow lines of 1, which leaves the cell
    // height plus 2 for the text. With a cell of 16 the bar is 24 high and the drawing area 18.
    a.Set(XmNheight, m.cellHeight + 8).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Set(XmNresizePolicy, XmRESIZE_NONE);
    if (scheme) a.Set(XmNbackground, schemeBackground);
    s.statusBar = XmCreateForm(s.mainWindow, XmStr("statusbar"), a.list(), a.count());
    X11Args f;
    f.Set(XmNtopAttachment, XmATTACH_FORM).Set(XmNtopOffset, 2)
        .Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNbottomOffset, 2)
        .Set(XmNleftAttachment, XmATTACH_FORM).Set(XmNleftOffset, 2)
        .Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNrightOffset, 2)
        .Set(XmNshadowType, XmSHADOW_IN).Set(XmNshadowThickness, 1);
    if (scheme) f.Set(XmNbackground, schemeBackground);
    s.statusFrame = XmCreateFrame(s.statusBar, XmStr("statusbar_frame"), f.list(), f.count());
    X11Args l;
    l.Set(XmNtraversalOn, False);
    if (scheme) l.Set(XmNbackground, schemeBackground);
    s.statusLabel = XmCreateDrawingArea(s.statusFrame, XmStr("statusbar_plabel"), l.list(), l.count());
    Override(s.statusLabel, X11Table::StatusBar);
    XtAddCallback(s.statusLabel, XmNexposeCallback, &X11_StatusBarExpose, nullptr);
    XtManageChild(s.statusLabel);
    XtManageChild(s.statusFrame);
  }
  Colours menu = ReadColours(s.menuBar);
  s.menuBackground = menu.background;
  s.menuForeground = menu.foreground;
  s.menuTopShadow = menu.top;
  s.menuBottomShadow = menu.bottom;
  s.menuSelect = menu.select;
  // These values are used further down for the softkeys and later by X11_StatusIconColours, so
  // they are read before any of those widgets is made.
  Colours status = ReadColours(s.statusBar);
  s.statusBackground = status.background;
  s.statusForeground = status.foreground;
  s.statusTopShadow = status.top;
  s.statusBottomShadow = status.bottom;
  s.statusSelect = status.select;

  // Command area and main pane.
  const int commandFormHeight = m.buttonRowHeight + 2 * m.cellHeight + 28;
  {
    X11Args a;
    // Zero columns means the default of 800 pixels. The count is capped before the cast and the
    // multiplication, and the product again below, because X window sizes are 16-bit values. At 9
    // pixels a cell, 132 columns give 1188, while 4000 columns would give 36000 and are cut to
    // 32000.
    int width = X11_Settings().vcolumns != 0 ? static_cast<int>(std::min<std::uint32_t>(X11_Settings().vcolumns, 4000)) * m.cellWidth : 800;
    a.Set(XmNwidth, std::min(width, 32000)).Set(XmNheight, commandFormHeight + 4).Set(XmNresizePolicy, XmRESIZE_ANY);
    s.mainForm = XmCreateForm(s.mainWindow, XmStr("korvaneform"), a.list(), a.count());
  }
  if (!s.mainForm) Fatal("cannot create main form");
  {
    X11Args a;
    a.Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNleftAttachment, XmATTACH_FORM)
        .Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNshadowType, XmSHADOW_OUT).Set(XmNshadowThickness, 2);
    s.commandFrame = XmCreateFrame(s.mainForm, XmStr("commandframe"), a.list(), a.count());
    Override(s.commandFrame, X11Table::CommandResize);
    X11Args f;
    f.Set(XmNheight, commandFormHeight).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0);
    s.commandForm = XmCreateForm(s.commandFrame, XmStr("commandform"), f.list(), f.count());
    X11Args lf;
    lf.Set(XmNtopAttachment, XmATTACH_FORM).Set(XmNtopOffset, 5)
        .Set(XmNleftAttachment, XmATTACH_FORM).Set(XmNleftOffset, 5)
        .Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNrightOffset, 5)
        .Set(XmNshadowType, XmSHADOW_IN).Set(XmNshadowThickness, 2);
    s.commandLineFrame = XmCreateFrame(s.commandForm, XmStr("commandlineframe"), lf.list(), lf.count());
    // A new prompt widens the prompt label inside the line; the command area
    // itself keeps its size.
    X11Args cf;
    cf.Set(XmNresizePolicy, XmRESIZE_NONE);
    s.commandLineForm = XmCreateForm(s.commandLineFrame, XmStr("commandlineform"), cf.list(), cf.count());
    XmString blank = Label(" ");
    X11Args p;
    // The right side is left unattached so that the label's width follows its text. The input
    // field is attached to the label and gives up or gains the same width.
    p.Set(XmNleftAttachment, XmATTACH_FORM).Set(XmNtopAttachment, XmATTACH_FORM)
        .Set(XmNbottomAttachment, XmATTACH_FORM)
        .Set(XmNalignment, XmALIGNMENT_END).Set(XmNmarginTop, 3).Set(XmNmarginBottom, 3)
        .Ptr(XmNlabelString, blank).Ptr(XmNfontList, fonts.fixed).Set(XmNrecomputeSize, True);
    s.promptLine = XmCreateLabel(s.commandLineForm, XmStr("promptline"), p.list(), p.count());
    XmStringFree(blank);
    Override(s.promptLine, X11Table::PromptHelp);
    X11Args t;
    t.Set(XmNeditMode, XmSINGLE_LINE_EDIT).Set(XmNmaxLength, 4096).Set(XmNeditable, True)
        .Ptr(XmNfontList, fonts.fixed).Set(XmNmarginWidth, 3).Set(XmNmarginHeight, 3)
        .Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 1)
        .Set(XmNleftAttachment, XmATTACH_WIDGET).Ptr(XmNleftWidget, s.promptLine)
        .Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNtopAttachment, XmATTACH_FORM)
        .Set(XmNbottomAttachment, XmATTACH_FORM);
    if (scheme) t.Set(XmNbackground, white);
    s.commandLine = XmCreateText(s.commandLineForm, XmStr("commandline"), t.list(), t.count());
    // Both tables are merged into the field's standard bindings. They share no event, so neither
    // replaces a row of the other.
    Override(s.commandLine, X11Table::CommandLine);
    Override(s.commandLine, X11Table::TextKeys);
    X11Args mp;
    mp.Set(XmNtopAttachment, XmATTACH_WIDGET).Ptr(XmNtopWidget, s.commandLineFrame)
        .Set(XmNleftAttachment, XmATTACH_FORM).Set(XmNrightAttachment, XmATTACH_FORM)
        .Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNtraversalOn, False);
    s.messagePane = XmCreateDrawingArea(s.commandForm, XmStr("messagepane"), mp.list(), mp.count());
    Override(s.messagePane, X11Table::MessageHelp);
    // All fifty buttons are created in advance, side by side from x = 5. With a width of 90, the
    // button at index 2 starts at 185. Those beyond the window's edge are clipped by their parent.
    for (int i = 0; i < 50; ++i) {
      X11Args k;
      k.Set(XmNx, i * m.softkeyWidth + 5).Set(XmNy, 2 * m.cellHeight + 24)
          .Set(XmNwidth, m.softkeyWidth).Set(XmNheight, m.buttonRowHeight).Set(XmNrecomputeSize, False)
          .Set(XmNtraversalOn, False)
          .Ptr(XmNfontList, fonts.general).Set(XmNbackground, s.statusBackground)
          .Set(XmNforeground, s.statusForeground);
      // Shown by the softkey request; unmanaged until then.
      s.softkeys[static_cast<std::size_t>(i)] = XmCreatePushButton(s.commandForm, XmStr("softkey"), k.list(), k.count());
    }
    // Needs the filled softkey array, so it follows the loop.
    X11_AddSoftkeyCallbacks();
    // Children are managed before their parents, so each parent lays itself out once with its
    // children in place. The outer frame waits for X11_Init.
    XtManageChild(s.promptLine);
    XtManageChild(s.commandLine);
    XtManageChild(s.commandLineForm);
    XtManageChild(s.commandLineFrame);
    XtManageChild(s.messagePane);
    XtManageChild(s.commandForm);
  }
  // Read from the finished text field, so under a colour scheme the background is the allocated
  // white. The main pane takes the same background below.
  Colours command = ReadColours(s.commandLine);
  s.commandBackground = command.background;
  s.commandForeground = command.foreground;
  s.commandTopShadow = command.top;
  s.commandBottomShadow = command.bottom;
  {
    X11Args a;
    // The main frame hangs on the command frame, which must therefore exist already. Since the
    // command frame sits at the bottom of the form, extra height goes to the main pane.
    a.Set(XmNtopAttachment, XmATTACH_FORM).Set(XmNleftAttachment, XmATTACH_FORM)
        .Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNbottomAttachment, XmATTACH_WIDGET)
        .Ptr(XmNbottomWidget, s.commandFrame).Set(XmNshadowType, XmSHADOW_OUT).Set(XmNshadowThickness, 0);
    s.mainFrame = XmCreateFrame(s.mainForm, XmStr("korvaneframe"), a.list(), a.count());
  }
  if (!s.mainFrame) Fatal("cannot create draw form");
  {
    X11Args a;
    a.Set(XmNtraversalOn, False).Set(XmNbackground, s.commandBackground).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0);
    s.mainPane = XmCreateDrawingArea(s.mainFrame, XmStr("korvanepane"), a.list(), a.count());
  }
  if (!s.mainPane) Fatal("cannot create main pane");
}

}  // namespace

X11Session& X11_Session() { return g.session; }
// False before the display is opened, after it is lost, and in a run without a screen. Drawing
// functions ask this before they touch Xlib.
bool X11_DisplayOpen() { return g.session.started && !g.session.lost && g.session.display != nullptr; }
// Null until ParseTranslations has run.
XtTranslations X11_Translations(X11Table table) { return g.session.tables[static_cast<std::size_t>(table)]; }

// Brings the session from empty to ready. The order of the steps matters: fonts give the metrics,
// the metrics size the widgets, the widgets supply the colours, and the palette must exist before
// the toolbar and the program icon are drawn. A failure in an essential step ends the program
// through Fatal.
void X11_Init() {
  // Without a screen nothing is set up, so started stays false and X11_DisplayOpen keeps answering
  // false.
  if (DRV_ScreenOff()) return;
  X11Session& s = g.session;
  const X11Settings& settings = X11_Settings();
  // Set before the first toolkit call, so that ToolkitError treats errors from here on as start-up
  // failures.
  g.starting = true;

  // 1. Error handlers first, then the display and the application shell.
  XSetErrorHandler(&ProtocolError);
  XSetIOErrorHandler(&ConnectionLost);
  // A write to a server that has gone must reach the handler above as an
  // error, not end the program by SIGPIPE before it can end in order.
  std::signal(SIGPIPE, SIG_IGN);
  XtToolkitInitialize();
  s.app = XtCreateApplicationContext();
  XtAppSetErrorHandler(s.app, &ToolkitError);
  XtAppSetWarningHandler(s.app, &ToolkitWarning);
  // Accepts "-session value" on the command line and stores the value in the resource database
  // under *session.
  static XrmOptionDescRec options[] = {{XmStr("-session"), XmStr("*session"), XrmoptionSepArg, nullptr}};
  g.argStore = CFG_ProgramArguments();
  // Xt takes the application's name from the first argument when none is passed, so the list must
  // never be empty.
  if (g.argStore.empty()) g.argStore.emplace_back("kvnview");
  g.argv.clear();
  // The pointers are taken only once argStore is complete, since adding a string could move the
  // others. The closing null is not counted in argc.
  for (std::string& a : g.argStore) g.argv.push_back(a.data());
  g.argv.push_back(nullptr);
  int argc = static_cast<int>(g.argStore.size());
  // XtOpenDisplay (unlike XtAppInitialize) returns when there is no display,
  // so the program's own error path runs.
  s.display = XtOpenDisplay(s.app, nullptr, nullptr, "KVNcde", options, XtNumber(options), &argc, g.argv.data());
  if (!s.display) Fatal("cannot access display");
  s.started = true;
  {
    X11Args a;
    // The shell may follow its children's size while the window is built; the last step turns this
    // off. XmDO_NOTHING keeps Motif from closing the window itself, so a close request is left to
    // X11_MainDeleteCallback.
    a.Set(XmNallowShellResize, True)
        .Set(XmNtitle, reinterpret_cast<XtArgVal>(settings.title.c_str()))
        .Set(XmNiconName, reinterpret_cast<XtArgVal>(settings.title.c_str()))
        .Set(XmNinitialState, settings.iconic ? IconicState : NormalState)
        .Set(XmNdeleteResponse, XmDO_NOTHING)
        .Set(XmNargc, argc)
        .Ptr(XmNargv, g.argv.data());
    s.shell = XtAppCreateShell(nullptr, "KVNcde", applicationShellWidgetClass, s.display, a.list(), a.count());
  }
  if (!s.shell) Fatal("cannot access display");

  // 2. The screen.
  s.screen = DefaultScreen(s.display);
  s.root = RootWindow(s.display, s.screen);
  s.width = DisplayWidth(s.display, s.screen);
  s.height = DisplayHeight(s.display, s.screen);
  s.depth = DefaultDepth(s.display, s.screen);
  s.multiClickTime = XtGetMultiClickTime(s.display);
  // Until the main window is realised there is no window of our own to name, so the root stands in
  // as the drawable for new pixmaps.
  s.pixmapDrawable = s.root;
  // Must precede the icon pixmap and the colour scheme, as both ask X11_ColourMode.
  if (s.depth == 1) X11_SetColourMode(false);

  // 3-5. Fonts, metrics, the capability record.
  std::string error;
  if (!X11_LoadFixedFonts(error)) Fatal(error);
  if (!X11_LoadProportionalFonts(error)) Fatal(error);
  X11_FillCapabilities(s.width, s.height, X11_Metrics());

  // 6. Cursors, atoms, actions, translations.
  s.busyCursor = XCreateFontCursor(s.display, XC_watch);
  s.helpCursor = XCreateFontCursor(s.display, XC_question_arrow);
  s.hSplitCursor = XCreateFontCursor(s.display, XC_sb_h_double_arrow);
  s.vSplitCursor = XCreateFontCursor(s.display, XC_sb_v_double_arrow);
  // With True the atom is only looked up and not created, so the result is 0 when no client has
  // made it yet.
  s.lengthAtom = XInternAtom(s.display, "LENGTH", True);
  X11_RegisterActions(s.app);
  ParseTranslations();

  // 7. The program icon.
  s.iconPixmap = XCreatePixmap(s.display, s.root, 48, 48,
                               static_cast<unsigned int>(settings.colourIcons && X11_ColourMode() ? s.depth : 1));

  // 8. Colour scheme.
  bool scheme = false;
  Pixel schemeBackground = 0, white = 0;
  if (settings.scheme && X11_ColourMode()) {
    Colormap map = DefaultColormap(s.display, s.screen);
    XColor w{}, c{};
    w.red = w.green = w.blue = 0xFFFF;
    c.red = settings.schemeRed;
    c.green = settings.schemeGreen;
    c.blue = settings.schemeBlue;
    w.flags = c.flags = DoRed | DoGreen | DoBlue;
    // Both colours are needed. If either cannot be allocated, scheme stays false and the widgets
    // keep their normal colours.
    if (XAllocColor(s.display, map, &w) && XAllocColor(s.display, map, &c)) {
      scheme = true;
      white = w.pixel;
      schemeBackground = c.pixel;
    }
  }

  // 9-10. The main window.
  BuildMainWindow(scheme, schemeBackground, white);
  {
    X11Args a;
    a.Set(XmNbackground, s.commandBackground);
    XtSetValues(s.mainPane, a.list(), a.count());
  }

  // 11. Stipples, graphics contexts and the palette.
  Screen* screen = XtScreen(s.shell);
  // Foreground 1, background 0 and depth 1 give bitmaps, the only depth a graphics context accepts
  // as a stipple.
  s.stipple50 = XmGetPixmapByDepth(screen, XmStr("50_foreground"), 1, 0, 1);
  s.slantLeft = XmGetPixmapByDepth(screen, XmStr("slant_left"), 1, 0, 1);
  s.slantRight = XmGetPixmapByDepth(screen, XmStr("slant_right"), 1, 0, 1);
  // Motif marks a missing pixmap with a nonzero constant that would pass for a real id, so it is
  // turned into 0 before the graphics contexts are made.
  for (Pixmap* p : {&s.stipple50, &s.slantLeft, &s.slantRight})
    if (*p == XmUNSPECIFIED_PIXMAP) *p = 0;
  X11_CreateGcs();
  // Must come before the toolbar, whose background is palette entry 72, and before the program
  // icon, which is painted in palette colours.
  X11_AllocatePalette();

  // 12. Toolbar and the program icon's picture.
  {
    X11Args a;
    a.Set(XmNshadowType, XmSHADOW_OUT).Set(XmNbackground, X11_PaletteEntry(72).pixel);
    s.toolbar = XmCreateFrame(s.mainWindow, XmStr("toolbar"), a.list(), a.count());
    X11Args f;
    f.Set(XmNheight, 32).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0);
    s.toolbarForm = XmCreateForm(s.toolbar, XmStr("toolbar_form"), f.list(), f.count());
    Override(s.toolbarForm, X11Table::PageManager);
    XtManageChild(s.toolbarForm);
  }
  {
    X11_DrawProgramIcon(s.iconPixmap, settings.colourIcons && X11_ColourMode() ? s.depth : 1);
    X11Args a;
    a.Set(XmNiconPixmap, s.iconPixmap);
    XtSetValues(s.shell, a.list(), a.count());
  }

  // 13. Main window areas, children and callbacks.
  XmMainWindowSetAreas(s.mainWindow, s.menuBar, s.toolbar, nullptr, nullptr, s.mainForm);
  {
    X11Args a;
    a.Ptr(XmNmessageWindow, s.statusBar).Ptr(XmNinitialFocus, s.commandLine);
    XtSetValues(s.mainWindow, a.list(), a.count());
  }
  // Managed from the inside out, with the main window last, so the sizes are settled before the
  // shell is realised.
  XtManageChild(s.mainPane);
  XtManageChild(s.mainFrame);
  XtManageChild(s.commandFrame);
  XtManageChild(s.menuBar);
  XtManageChild(s.toolbar);
  XtManageChild(s.statusBar);
  XtManageChild(s.mainForm);
  XtManageChild(s.mainWindow);
  XtAddCallback(s.mainPane, XmNexposeCallback, &X11_MainAreaExpose, nullptr);
  XtAddCallback(s.messagePane, XmNexposeCallback, &X11_MessagePaneExpose, nullptr);
  X11_AddCommandLineCallbacks(s.commandLine);
  Override(s.shell, X11Table::WindowMapping);

  // 14. Realise the main window, unless it is to stay invisible until the
  // first window is created.
  if (!settings.invisible) {
    XtRealizeWidget(s.shell);
    if (!XtWindow(s.shell)) Fatal("cannot create frame");
    s.realized = true;
    s.pixmapDrawable = XtWindow(s.mainPane);
  }

  // 15. Final settings; input stays blocked until the core's first request.
  {
    X11Args a;
    // From here on, changes inside the window no longer resize the shell, so the user's window
    // size is kept.
    a.Set(XmNallowShellResize, False);
    XtSetValues(s.shell, a.list(), a.count());
  }
  s.wmDeleteAtom = XmInternAtom(s.display, XmStr("WM_DELETE_WINDOW"), False);
  s.wmProtocolsAtom = XmInternAtom(s.display, XmStr("WM_PROTOCOLS"), False);
  // The shell does nothing on its own when asked to close, so this callback is where the request
  // is handled.
  XmAddWMProtocolCallback(s.shell, s.wmDeleteAtom, &X11_MainDeleteCallback, nullptr);
  s.compoundTextAtom = XmInternAtom(s.display, XmStr("COMPOUND_TEXT"), False);
  // The upper limit for icon numbers in X11_DrawWindowIcon; while it is still 0, each number there
  // falls back to the default icon.
  s.windowIcons = 96;
  X11Metrics metrics = X11_Metrics();
  X11_BeginPaint(0, -1, metrics.cellWidth, metrics.cellHeight);
  // Start-up is over: a later toolkit error marks the session lost and ends with status 1.
  g.starting = false;
  DRV_SetLinkErrorFlag(true);
}

// Fits the Xt callback signature. The exposed rectangle is not passed on, so the repaint does not
// depend on which part was uncovered.
void X11_MainAreaExpose(Widget, XtPointer, XtPointer) { X11_RepaintMainArea(); }
void X11_MessagePaneExpose(Widget, XtPointer, XtPointer) { X11_MessageLineExpose(); }
