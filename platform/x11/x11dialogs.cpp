// Standard dialogs: the file selection dialog and the message and question
// boxes that the core asks for (operation 22), the question shown when the
// user closes the main window while the core cannot take input, and the
// text search of the Find dialog.
#include <unistd.h>

#include <Xm/DialogS.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "drivers/drv.h"
#include "platform/x11/x11priv.h"

namespace {

// An XmString owned for the length of a widget creation.
class OwnedXmString {
 public:
  // XmStringCreateLtoR turns each newline into a line break of the compound string, so a message
  // such as "a\n\nb" shows as three lines, the middle one empty.
  explicit OwnedXmString(const std::string& text)
      : s_(XmStringCreateLtoR(XmStr(text.c_str()), XmStr(XmFONTLIST_DEFAULT_TAG))) {}
  // A copy would hold the same XmString and both destructors would free it, so neither copying nor
  // assignment is allowed.
  OwnedXmString(const OwnedXmString&) = delete;
  OwnedXmString& operator=(const OwnedXmString&) = delete;
  // Motif widgets keep their own copy of a string resource, so the string can go as soon as the
  // creating or setting call has returned.
  ~OwnedXmString() {
    if (s_) XmStringFree(s_);
  }
  // The object keeps ownership. It must stay alive until the argument list has been used, which is
  // why callers name it as a local and not as a temporary.
  XtArgVal arg() const { return reinterpret_cast<XtArgVal>(s_); }

 private:
  XmString s_;
};

// Cleared when a file dialog opens; set once its answer (a name, or the
// empty answer of a cancel) went to the core.
bool g_answered = false;

// The longest name the dialog result can carry: its length travels in one byte.
constexpr std::size_t kDialogNameMax = 255;

// Adds the fonts and menu colours to a caller's argument list and returns that list for chaining.
// Without a general font list the font resources are left out, and Motif uses its defaults.
X11Args& CommonLook(X11Args& a) {
  X11Session& s = X11_Session();
  XmFontList general = X11_FontLists().general;
  if (general) a.Ptr(XmNlabelFontList, general).Ptr(XmNbuttonFontList, general).Ptr(XmNtextFontList, general);
  return a.Set(XmNbackground, static_cast<XtArgVal>(s.menuBackground))
      .Set(XmNforeground, static_cast<XtArgVal>(s.menuForeground));
}

// Walks up from w, w itself included, to the nearest shell; null when there is none. The
// XmCreate...Dialog functions return the box inside the dialog shell, so popping down, destroying
// and watching the shell go through here.
Widget ShellOf(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// ---- File selection ------------------------------------------------------------------------

void FileDone(Widget w, long kind, std::string_view name) {
  // Set before the box is unmanaged: unmanaging leads to FileUnmap, which would otherwise send a
  // second, empty answer for the same dialog.
  g_answered = true;
  X11_PostDialogResult(static_cast<int>(kind), name);
  // The dialog shell pops down with its child, and the unmap callback
  // destroys it.
  XtUnmanageChild(w);
}

void ShowLocalMessage(const std::string& text);

// Takes the chosen name out of the callback's compound string and answers with it. Every early
// return leaves the dialog open and the core without an answer, so the user can still choose or
// cancel.
void FileOk(Widget w, XtPointer client, XtPointer call) {
  auto* cb = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
  char* text = nullptr;
  // The selection may be missing or hold no text under the default tag; the press on the button
  // then has no effect.
  if (!cb || !cb->value || !XmStringGetLtoR(cb->value, XmStr(XmFONTLIST_DEFAULT_TAG), &text) || !text) return;
  std::string name(text);
  // XmStringGetLtoR allocated the text, so it is released here, once the copy in name exists.
  XtFree(text);
  // 255 characters still pass, 256 are refused, because a length byte ends at 255.
  if (name.size() > kDialogNameMax) {
    // Cut, the name would point at another file: the user chooses again.
    ShowLocalMessage("The name is longer than 255 characters.");
    // The dialog stays up since XmNautoUnmanage is off, and g_answered stays false for the next
    // try.
    return;
  }
  FileDone(w, X11_ClientValue(client), name);
}

// Sends nothing itself. Unmanaging brings on FileUnmap, which finds g_answered still false and
// posts the empty answer.
void FileCancel(Widget w, XtPointer, XtPointer) { XtUnmanageChild(w); }

// Runs after a chosen name as well as after a cancel, and g_answered tells the two apart. In both
// cases the dialog ends here, as each opening builds a new one.
void FileUnmap(Widget w, XtPointer client, XtPointer) {
  if (!g_answered) {
    g_answered = true;
    X11_PostDialogResult(static_cast<int>(X11_ClientValue(client)), {});
  }
  // The destroy callback on this shell, FileDestroyed, finds g_answered set by now and stays
  // silent.
  if (Widget shell = ShellOf(w)) XtDestroyWidget(shell);
}

// Closed by the window manager: the core still gets its (empty) answer.
void FileDestroyed(Widget, XtPointer client, XtPointer) {
  // After an OK or a cancel the flag is already set. It is still false when the shell is destroyed
  // without an unmap callback having answered first.
  if (!g_answered) {
    g_answered = true;
    X11_PostDialogResult(static_cast<int>(X11_ClientValue(client)), {});
  }
}

// Returns an empty string when getcwd fails, for instance because the path with its terminator
// needs more than the 255 bytes offered. The last byte of the zeroed buffer is held back as a
// terminator.
std::string WorkingDirectory() {
  std::array<char, 256> buffer{};
  if (!getcwd(buffer.data(), buffer.size() - 1)) return {};
  return buffer.data();
}

// Builds a new file selection dialog for one request. The kind picks the button text and the file
// type, and goes with the callbacks as client data so that the answer carries it back to the core.
void OpenFileDialog(int kind, const std::string& title, const std::string& pattern) {
  X11Session& s = X11_Session();
  const X11FilePattern where = X11_SplitFilePattern(pattern, WorkingDirectory());
  const char* okLabel = kind == 1 ? "Open" : kind == 2 ? "Save" : kind == 8 ? "Directory" : "Set";
  // These four strings must outlive the creation call below, since the argument list holds just
  // their pointers.
  OwnedXmString titleString(title), okString(okLabel), directory(where.directory), filter(where.pattern);
  X11Args a;
  a.Set(XmNdialogTitle, titleString.arg())
      .Set(XmNokLabelString, okString.arg())
      .Set(XmNdirectory, directory.arg())
      .Set(XmNpattern, filter.arg())
      .Set(XmNfileTypeMask, (kind & 0x0F) == 8 ? XmFILE_DIRECTORY : XmFILE_REGULAR)
      // Unmanaged by the callbacks: a name that cannot be sent keeps it open.
      .Set(XmNautoUnmanage, False)
      .Set(XmNdeleteResponse, XmDESTROY);
  CommonLook(a);
  // This returns the selection box, not its shell. Neither is on the screen until the box is
  // managed.
  Widget box = XmCreateFileSelectionDialog(s.shell, XmStr("file_dialog"), a.list(), a.count());
  // No help callback is installed, so the button is greyed.
  if (Widget help = XmFileSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON)) XtSetSensitive(help, False);
  const XtPointer client = X11_ClientData(kind);
  XtAddCallback(box, XmNokCallback, &FileOk, client);
  XtAddCallback(box, XmNcancelCallback, &FileCancel, client);
  XtAddCallback(box, XmNunmapCallback, &FileUnmap, client);
  // Placed on the shell because closing through the window manager destroys the shell, by
  // XmNdeleteResponse.
  XtAddCallback(ShellOf(box), XmNdestroyCallback, &FileDestroyed, client);
  // One flag serves all file dialogs, so it is cleared right before this one appears and before
  // any of its callbacks can run.
  g_answered = false;
  XtManageChild(box);
}

// ---- Message and question boxes ----------------------------------------------------------

void BoxAnswer(Widget w, XtPointer answer, XtPointer) {
  // Takes the box down first and then posts the answer. The answer is a single byte of value 3, 2
  // or 1, posted as dialog result 3 whatever kind of box was asked for.
  if (Widget shell = ShellOf(w)) {
    XtPopdown(shell);
    XtDestroyWidget(shell);
  }
  // The view passed on points at this local byte, so it is valid just for the length of the call.
  const char byte = static_cast<char>(X11_ClientValue(answer));
  X11_PostDialogResult(3, std::string_view(&byte, 1));
}

// Creates the box without managing it: the caller first sets buttons and callbacks, then manages
// it to show it. An empty title is replaced by the title from the settings.
Widget CreateBox(bool question, const std::string& message, const std::string& title) {
  X11Session& s = X11_Session();
  OwnedXmString text(message), titleString(title.empty() ? X11_Settings().title : title);
  X11Args a;
  a.Set(XmNmessageString, text.arg())
      .Set(XmNdialogTitle, titleString.arg())
      .Set(XmNautoUnmanage, True)
      .Set(XmNdeleteResponse, XmDESTROY);
  CommonLook(a);
  return question ? XmCreateQuestionDialog(s.shell, XmStr("notice"), a.list(), a.count())
                  : XmCreateMessageDialog(s.shell, XmStr("notice"), a.list(), a.count());
}

// Accepts a null widget, so the result of XmMessageBoxGetChild can be passed without a test.
void SetLabel(Widget w, const char* label) {
  if (!w) return;
  OwnedXmString text(label);
  X11Args a;
  a.Set(XmNlabelString, text.arg());
  XtSetValues(w, a.list(), a.count());
}

// Kind 3 offers Yes, No and Cancel, kind 6 offers Yes and No, and the other kinds a single OK. The
// answer bytes agree across the kinds: 3 for Yes or OK, 2 for No, 1 for Cancel.
void OpenBox(int kind, const std::string& message, const std::string& title) {
  const bool question = kind == 3 || kind == 6;
  Widget box = CreateBox(question, message, title);
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  Widget cancel = XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON);
  XtAddCallback(box, XmNokCallback, &BoxAnswer, X11_ClientData(3));
  if (question) SetLabel(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON), "Yes");
  if (kind == 3) {
    OwnedXmString no("No");
    X11Args a;
    a.Set(XmNlabelString, no.arg());
    CommonLook(a);
    // The message box has no third answer button of its own. A push button created as its child is
    // placed in the button row beside the standard ones.
    Widget extra = XmCreatePushButton(box, XmStr("no"), a.list(), a.count());
    XtAddCallback(extra, XmNactivateCallback, &BoxAnswer, X11_ClientData(2));
    XtManageChild(extra);
    XtAddCallback(box, XmNcancelCallback, &BoxAnswer, X11_ClientData(1));
  } else if (kind == 6) {
    // The cancel button plays No here, so it answers 2 like the extra button of kind 3 and not 1.
    SetLabel(cancel, "No");
    XtAddCallback(box, XmNcancelCallback, &BoxAnswer, X11_ClientData(2));
  } else {
    XtUnmanageChild(cancel);
  }
  XtManageChild(box);
}

// For notices of the back end itself: no answer callback is added, so closing the box posts
// nothing to the core. The OK button takes it down through XmNautoUnmanage.
void ShowLocalMessage(const std::string& text) {
  Widget box = CreateBox(false, text, {});
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  XtManageChild(box);
}

// ---- Find dialog ------------------------------------------------------------------------

struct FindState {
  // Valid while the dialog exists; FindDestroyed sets them back to null. There is one set because
  // at most one Find dialog is open.
  Widget field = nullptr, up = nullptr, down = nullptr, matchCase = nullptr;
  std::string lastSearch;  // the text of the last Find Next
};
FindState g_find;

// A missing toggle counts as off.
bool Set(Widget toggle) { return toggle && XmToggleButtonGetState(toggle); }

// Searches the text itself when the window shows a text pane, and selects the match there. For
// other windows it just passes on the search text and the settings. Both ways end in one edit
// event to the core.
void FindNext(Widget, XtPointer client, XtPointer) {
  if (X11_BusyFlag()) return;
  Widget field = static_cast<Widget>(client);
  char* raw = XmTextFieldGetString(field);
  g_find.lastSearch = raw ? raw : "";
  XtFree(raw);
  XtPointer user = nullptr;
  X11Args get;
  // The number of the window to search was stored as the field's user data when the dialog was
  // built.
  get.Ptr(XmNuserData, &user);
  XtGetValues(field, get.list(), get.count());
  const int window = static_cast<int>(X11_ClientValue(user));
  const bool up = Set(g_find.up), matchCase = Set(g_find.matchCase);
  int code = 0;
  XWindowRecord* rec = X11_LiveWindow(window);
  // The window may have been closed while the dialog stayed open, so its record is looked up again
  // on each press.
  if (rec && (rec->style & 0x10) && rec->pane) {
    Widget text = rec->pane;
    XmTextPosition left = 0, right = 0;
    // The last match is still selected, so the search starts at its left end and X11_FindInText
    // steps past it. Without a selection the cursor position counts.
    const XmTextPosition start = XmTextGetSelectionPosition(text, &left, &right) && left != right
                                     ? left
                                     : XmTextGetInsertionPosition(text);
    char* all = XmTextGetString(text);
    const std::string content = all ? all : "";
    XtFree(all);
    const long at = X11_FindInText(content, g_find.lastSearch, static_cast<std::size_t>(std::max<XmTextPosition>(start, 0)),
                                   up, matchCase);
    // Owning the selection needs the time of the event that caused it, so the stamp of the last
    // event processed is used.
    const Time now = XtLastTimestampProcessed(XtDisplay(text));
    if (at >= 0)
      XmTextSetSelection(text, at, at + static_cast<XmTextPosition>(g_find.lastSearch.size()), now);
    else
      XmTextClearSelection(text, now);
    // A match found downwards with Match case set gives 0x1000 + 0x200 + 0x800 + 0x100 = 0x1B00.
    code = (at >= 0 ? 0x1000 : 0) | (matchCase ? 0x200 : 0) | 0x800 | (up ? 0 : 0x100);
  } else {
    code = (up ? 0x100 : 0) | (matchCase ? 0x200 : 0);
  }
  X11_PostEditEvent(window, g_find.lastSearch, {}, code);
}

void FindCancel(Widget, XtPointer client, XtPointer) {
  // In pick mode the press is taken as a choice of this command, and the dialog stays open.
  if (X11_PickIfActive(0x5000)) return;
  X11_PostWords({0x5000});
  XtDestroyWidget(static_cast<Widget>(client));
}

void FindDestroyed(Widget w, XtPointer, XtPointer) {
  X11Session& s = X11_Session();
  // When a new dialog replaces an old one, the old shell's callback can come late. It then no
  // longer matches s.findDialog and must leave the widgets of the new dialog alone.
  if (s.findDialog == w) {
    s.findDialog = nullptr;
    g_find.field = g_find.up = g_find.down = g_find.matchCase = nullptr;
  }
}

// Up and Down: setting one clears the other; clearing the set one sets it again.
void FindDirection(Widget w, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  Widget other = w == g_find.up ? g_find.down : g_find.up;
  // The False argument keeps the other toggle from calling its own value changed callback, which
  // would come back here.
  if (cb && cb->set) XmToggleButtonSetState(other, False, False);
  else XmToggleButtonSetState(w, True, False);
}

// Return in the text field presses the button given as client data through its own action, so the
// button also shows the press.
void ReturnPressesDefault(Widget, XtPointer client, XtPointer call) {
  auto* cb = static_cast<XmAnyCallbackStruct*>(call);
  XtCallActionProc(static_cast<Widget>(client), XmStr("ArmAndActivate"), cb ? cb->event : nullptr, nullptr, 0);
}

}  // namespace

void X11_OpenFindDialog(int window) {
  // In pick mode the command is reported instead of run, and no dialog opens.
  if (!X11_DisplayOpen() || X11_PickIfActive(111)) return;
  X11Session& s = X11_Session();
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return;
  // At most one Find dialog exists; asking again rebuilds it for the window now given.
  if (s.findDialog) XtDestroyWidget(s.findDialog);
  s.findDialog = nullptr;
  XmFontList general = X11_FontLists().general;
  const auto menuColours = [&](X11Args& a) -> X11Args& {
    return a.Set(XmNbackground, static_cast<XtArgVal>(s.menuBackground))
        .Set(XmNforeground, static_cast<XtArgVal>(s.menuForeground));
  };
  X11Args sa;
  sa.Ptr(XmNtitle, XmStr("Find Text"))
      .Set(XmNdeleteResponse, XmDESTROY)
      .Set(XmNx, (s.width - 100) / 2)
      .Set(XmNy, (s.height - 100) / 2);
  menuColours(sa);
  Widget shell = XmCreateDialogShell(rec->shell, XmStr("dialog"), sa.list(), sa.count());
  XtAddCallback(shell, XmNdestroyCallback, &FindDestroyed, nullptr);

  X11Args pa;
  // A sash of one pixel keeps the user from dragging the border between the two panes.
  pa.Set(XmNsashWidth, 1).Set(XmNsashHeight, 1);
  menuColours(pa);
  Widget pane = XmCreatePanedWindow(shell, XmStr("pane"), pa.list(), pa.count());
  X11Args ca;
  menuColours(ca);
  Widget control = XmCreateRowColumn(pane, XmStr("control_area"), ca.list(), ca.count());

  X11Args fa;
  if (general) fa.Ptr(XmNfontList, general);
  // FindNext reads the window number back from here.
  fa.Set(XmNuserData, window)
      .Set(XmNforeground, static_cast<XtArgVal>(X11_PaletteEntry(0).pixel))
      .Set(XmNbackground, static_cast<XtArgVal>(X11_PaletteEntry(1).pixel));
  g_find.field = XmCreateTextField(control, XmStr("text-field"), fa.list(), fa.count());
  X11_GuardTextKeys(g_find.field);
  XtManageChild(g_find.field);

  X11Args ra;
  ra.Set(XmNorientation, XmHORIZONTAL);
  menuColours(ra);
  Widget row = XmCreateRowColumn(control, XmStr("control_area"), ra.list(), ra.count());
  for (const char* label : {"Up", "Down"}) {
    OwnedXmString text(label);
    X11Args ta;
    ta.Set(XmNlabelString, text.arg())
        .Set(XmNindicatorType, XmONE_OF_MANY)
        .Set(XmNalignment, XmALIGNMENT_BEGINNING)
        .Set(XmNtraversalOn, False)
        .Set(XmNset, label[0] == 'D');
    menuColours(ta);
    // Both toggles carry the same widget name, so an X resource setting for that name reaches
    // both.
    Widget toggle = XmCreateToggleButton(row, XmStr("find_up"), ta.list(), ta.count());
    (label[0] == 'U' ? g_find.up : g_find.down) = toggle;
    XtAddCallback(toggle, XmNvalueChangedCallback, &FindDirection, nullptr);
    XtManageChild(toggle);
  }
  XtManageChild(row);
  {
    OwnedXmString text("Match case");
    X11Args ta;
    ta.Set(XmNlabelString, text.arg()).Set(XmNrecomputeSize, False);
    g_find.matchCase = XmCreateToggleButtonGadget(control, XmStr("case_select"), ta.list(), ta.count());
    XtManageChild(g_find.matchCase);
  }
  XtManageChild(control);

  X11Args aa;
  // With 39 parts across the form, Find Next takes 0 to 19 and Cancel 21 to 39, which leaves a gap
  // of two parts in the middle.
  aa.Set(XmNfractionBase, 39).Set(XmNleftOffset, 10).Set(XmNrightOffset, 10);
  menuColours(aa);
  Widget action = XmCreateForm(pane, XmStr("action_area"), aa.list(), aa.count());
  struct FindButton {
    const char* label;
    XtCallbackProc activate;
    Widget client;
  };
  // Built after the field and the shell exist, since they are the client data: FindNext reads the
  // field, FindCancel destroys the shell.
  const FindButton buttons[] = {{"Find Next", &FindNext, g_find.field}, {"Cancel", &FindCancel, shell}};
  Widget findNext = nullptr;
  for (std::size_t i = 0; i < 2; ++i) {
    OwnedXmString text(buttons[i].label);
    X11Args ba;
    ba.Set(XmNlabelString, text.arg())
        .Set(XmNdefaultButtonShadowThickness, 1)
        .Set(XmNtopAttachment, XmATTACH_FORM)
        .Set(XmNbottomAttachment, XmATTACH_FORM);
    if (general) ba.Ptr(XmNfontList, general);
    if (i == 0) {
      ba.Set(XmNleftAttachment, XmATTACH_FORM).Set(XmNrightAttachment, XmATTACH_POSITION).Set(XmNrightPosition, 19)
          .Set(XmNshowAsDefault, True);
    } else {
      ba.Set(XmNleftAttachment, XmATTACH_POSITION).Set(XmNleftPosition, 21).Set(XmNrightAttachment, XmATTACH_FORM);
    }
    menuColours(ba);
    Widget button = XmCreatePushButton(action, XmStr(buttons[i].label), ba.list(), ba.count());
    XtAddCallback(button, XmNactivateCallback, buttons[i].activate, buttons[i].client);
    XtManageChild(button);
    if (i == 0) findNext = button;
  }
  X11Args da;
  da.Ptr(XmNdefaultButton, findNext);
  XtSetValues(action, da.list(), da.count());
  XtManageChild(action);
  // XtGetValues writes as many bytes as the resource has, so these must be of type Dimension.
  Dimension buttonHeight = 0, margin = 0;
  X11Args hg;
  hg.Ptr(XmNheight, &buttonHeight);
  XtGetValues(findNext, hg.list(), hg.count());
  X11Args mg;
  mg.Ptr(XmNmarginHeight, &margin);
  XtGetValues(action, mg.list(), mg.count());
  X11Args ha;
  // Equal minimum and maximum fix the height of the button pane: a button of 30 with a margin of 5
  // gives 40. Resizing the window then changes the upper pane alone.
  ha.Set(XmNpaneMinimum, buttonHeight + 2 * margin).Set(XmNpaneMaximum, buttonHeight + 2 * margin);
  XtSetValues(action, ha.list(), ha.count());
  XtAddCallback(g_find.field, XmNactivateCallback, &ReturnPressesDefault, findNext);
  XtManageChild(pane);
  // FindDestroyed compares against this, so it is set before the user can close the dialog.
  s.findDialog = shell;
  // No grab: the user can go on working in the other windows while the dialog is open.
  XtPopup(shell, XtGrabNone);
  X11_UpdatePointerState();
}

X11FilePattern X11_SplitFilePattern(std::string_view pattern, std::string_view cwd) {
  X11FilePattern r;
  const std::size_t slash = pattern.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view{} : pattern.substr(0, slash);
  r.pattern = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (slash != std::string_view::npos && !dir.empty() && dir.front() == '/') {
    r.directory = dir;
  } else if (slash == 0) {
    r.directory = "/";
  } else {
    r.directory = cwd;
    if (!dir.empty()) {
      // A cwd of "/" already ends in the separator, so "/" and "src" join to "/src" and not to
      // "//src".
      if (r.directory.empty() || r.directory.back() != '/') r.directory += '/';
      r.directory += dir;
    }
  }
  return r;
}

// Routes a request by its kind. Text1 is the title of a file dialog but the message of a box;
// text2 is the file pattern or the box's title. Other kinds open nothing and post no answer.
void X11_OpenStandardDialog(int kind, const std::string& text1, const std::string& text2) {
  if (!X11_DisplayOpen()) return;
  switch (kind) {
    case 1: case 2: case 8: case 17: case 18: case 24:
      OpenFileDialog(kind, text1, text2);
      return;
    case 3: case 6: case 7: case 9:
      OpenBox(kind, text1, text2);
      return;
    default:
      return;
  }
}

void X11_MainDeleteCallback(Widget, XtPointer, XtPointer) {
  // While the link works the window is not closed here: the core is told of the wish and decides.
  if (!DRV_LinkErrorFlag()) {
    X11_PostWords({0x6215});
    return;
  }
  // The core cannot answer: the user may end the program here.
  Widget box = CreateBox(true, "Communication with KORVANE failed.\n\nAbort Driver anyway ? ", {});
  SetLabel(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON), "Yes");
  XtSetSensitive(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON), False);
  // These answers go to X11_NoticeAnswer and not through BoxAnswer, since the core could not take
  // them.
  XtAddCallback(box, XmNokCallback, &X11_NoticeAnswer, X11_ClientData(1));
  XtAddCallback(box, XmNcancelCallback, &X11_NoticeAnswer, X11_ClientData(0));
  XtManageChild(box);
}

// Returns the byte offset of the match or -1. A search that fails from the start position makes a
// second pass from the other end of the text. An empty search text matches nothing.
long X11_FindInText(std::string_view text, std::string_view what, std::size_t start, bool up, bool matchCase) {
  const long n = static_cast<long>(text.size()), m = static_cast<long>(what.size());
  if (m == 0 || m > n) return -1;
  // tolower is defined for unsigned char values and EOF, so a byte above 127 must be cast first
  // where char is signed.
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  auto equalAt = [&](long pos, bool withCase) {
    // Positions outside the text count as no match, so a pass may start at the very end of the
    // text.
    if (pos < 0 || pos + m > n) return false;
    for (long i = 0; i < m; ++i) {
      const char a = text[static_cast<std::size_t>(pos + i)], b = what[static_cast<std::size_t>(i)];
      if (withCase ? a != b : lower(a) != lower(b)) return false;
    }
    return true;
  };
  auto pass = [&](long from) -> long {
    // An occurrence at the start position is the one found last time.
    if (equalAt(from, false)) from += up ? -1 : 1;
    for (long pos = from; up ? pos >= 0 : pos <= n - m; pos += up ? -1 : 1)
      if (equalAt(pos, matchCase)) return pos;
    return -1;
  };
  // The cursor may stand behind the last character, and a start past the end is cut to the length.
  const long found = pass(std::min(static_cast<long>(start), n));
  return found >= 0 ? found : pass(up ? n - 1 : 0);
}
