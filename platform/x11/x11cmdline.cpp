// The main command line: the core sets its prompt, text and cursor, and every
// edit, cursor move, Return and key binding of the user travels back to the
// core as a command-line event (0x6202) that previews or executes the text.
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"

namespace {

struct CommandLineModule {
  bool programmatic = false;  // the back end itself changes the text: no reports
  bool pendingModify = false;  // a user edit awaits its value-changed report
  bool captureKey = false;     // the next typed character goes to the core as 0x620F
  bool replaceOnKey = false;   // the text is a failed command: a typed character replaces it
};

CommandLineModule g;

void Reset() { g = CommandLineModule{}; }
KvnResetRegistration g_reset(&Reset);

constexpr std::size_t kTextMax = 40959;
constexpr std::size_t kLinesMax = 10;

// Sets the flag for the life of the object, restoring the previous value.
class Programmatic {
 public:
  Programmatic() : saved_(g.programmatic) { g.programmatic = true; }
  ~Programmatic() { g.programmatic = saved_; }
  Programmatic(const Programmatic&) = delete;
  Programmatic& operator=(const Programmatic&) = delete;

 private:
  bool saved_;
};

Widget MainCommandLine() {
  if (!X11_DisplayOpen()) return nullptr;
  return X11_Session().commandLine;
}

void ClearText(Widget w) {
  Programmatic guard;
  XmTextSetString(w, XmStr(""));
}

// Empties and disables every shown main softkey and repaints the message
// line in its blanked form.
void BlankMainSoftkeys() {
  X11_SetSoftkeysBlanked(true);
  X11_MessageLineExpose();
  if (!X11_DisplayOpen()) return;
  XmString empty = XmStringCreateLocalized(XmStr(""));
  for (Widget key : X11_Session().softkeys) {
    if (!key || !XtIsManaged(key)) continue;
    X11Args a;
    a.Ptr(XmNlabelString, empty).Set(XmNsensitive, False);
    XtSetValues(key, a.list(), a.count());
  }
  XmStringFree(empty);
}

void SendLines(const std::vector<std::string_view>& lines, int cursor, int code) {
  if (lines.empty()) {
    X11_PostTextLine(cursor, code, {});
    return;
  }
  for (std::string_view line : lines) X11_PostTextLine(cursor, code, line);
}

std::string_view ParamOf(String* params, Cardinal* count) {
  if (!params || !count || *count == 0 || !params[0]) return {};
  return params[0];
}

}  // namespace

// ---- Reporting ---------------------------------------------------------------------------

std::vector<std::string_view> X11_SplitCommandText(std::string_view text, int& code) {
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    if (code == 0) code = 1;
  }
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (lines.size() < kLinesMax) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() > 1 && code == 0) code = 1;
  return lines;
}

void X11_ReportCommandLine(int code, int cursor) {
  Widget w = MainCommandLine();
  if (!w) return;
  // Minimal for now: tool tips do not exist yet, so there is none to pop down.
  char* raw = XmTextGetString(w);
  std::string text = raw ? std::string(raw).substr(0, kTextMax) : std::string();
  if (raw) XtFree(raw);
  if (cursor < 0) cursor = static_cast<int>(XmTextGetCursorPosition(w));
  std::vector<std::string_view> lines = X11_SplitCommandText(text, code);
  if (code == 1) {
    ClearText(w);
    BlankMainSoftkeys();
  }
  SendLines(lines, cursor, code);
}

// ---- Callbacks of the main command line -------------------------------------------------------

void X11_CommandLineCallback(Widget, XtPointer client, XtPointer) {
  const long code = X11_ClientValue(client);
  if (code == 0) {
    g.pendingModify = false;
    if (g.programmatic) return;
  }
  X11_ReportCommandLine(static_cast<int>(code), -1);
}

void X11_CommandLineCursorCallback(Widget, XtPointer, XtPointer call) {
  if (g.programmatic || g.pendingModify || !call) return;
  // The user moves into the failed line to correct it.
  g.replaceOnKey = false;
  auto* info = static_cast<XmTextVerifyCallbackStruct*>(call);
  X11_ReportCommandLine(0, static_cast<int>(info->newInsert));
}

namespace {

// A control character typed into a text field (Ctrl and a letter that no
// translation takes); line ends and tabs of pasted text are no such thing.
bool TypedControlCharacter(const XmTextVerifyCallbackStruct* info) {
  if (!info->text || !info->text->ptr || info->text->length != 1) return false;
  const auto c = static_cast<unsigned char>(info->text->ptr[0]);
  return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
}

void DropControlCharacters(Widget, XtPointer, XtPointer call) {
  if (!call) return;
  auto* info = static_cast<XmTextVerifyCallbackStruct*>(call);
  if (TypedControlCharacter(info)) info->doit = False;
}

}  // namespace

void X11_GuardTextKeys(Widget w) {
  if (!w) return;
  if (XtTranslations t = X11_Translations(X11Table::TextKeys)) XtOverrideTranslations(w, t);
  XtAddCallback(w, XmNmodifyVerifyCallback, &DropControlCharacters, nullptr);
}

void X11_KeyCaptureFilter(Widget w, XtPointer, XtPointer call) {
  if (!call || g.programmatic) return;
  auto* info = static_cast<XmTextVerifyCallbackStruct*>(call);
  if (g.captureKey && info->text && info->text->ptr && info->text->length > 0) {
    g.captureKey = false;
    const auto ch = static_cast<std::int16_t>(static_cast<signed char>(info->text->ptr[0]));
    X11_PostWords({0x620F, static_cast<std::uint16_t>(ch)});
    info->doit = False;
    return;
  }
  // The command line takes no control characters.
  if (TypedControlCharacter(info)) {
    info->doit = False;
    return;
  }
  if (g.replaceOnKey) {
    g.replaceOnKey = false;
    // A typed character (not a deletion, not a paste of several) starts a
    // new line in place of the failed one.
    const bool typed = info->text && info->text->ptr && info->text->length == 1 &&
                       static_cast<unsigned char>(info->text->ptr[0]) >= ' ' && info->startPos == info->endPos;
    if (typed && w) {
      info->startPos = 0;
      info->endPos = XmTextGetLastPosition(w);
    }
  }
  g.pendingModify = true;
}

void ScreenCommandLineHistory(Widget, XEvent*, String* params, Cardinal* count) {
  std::string_view which = ParamOf(params, count);
  X11_ReportCommandLine(which == "d" ? 3 : 2, -1);
}

void ScreenCommandLineTab(Widget, XEvent*, String*, Cardinal*) { X11_ReportCommandLine(7, -1); }
void ScreenCommandLineBackTab(Widget, XEvent*, String*, Cardinal*) { X11_ReportCommandLine(8, -1); }

void ScreenCommandLineEscape(Widget, XEvent*, String*, Cardinal*) {
  if (X11_PickMode()) {
    X11_SetPickMode(false);
    X11_UpdatePointerState();
    return;
  }
  Widget w = MainCommandLine();
  if (!w) return;
  g.replaceOnKey = false;
  ClearText(w);
  X11_ReportCommandLine(4, -1);
}

void BrowserTextEscapeCallback(Widget w, XEvent*, String*, Cardinal*) {
  if (X11_PickMode()) {
    X11_SetPickMode(false);
    X11_UpdatePointerState();
    return;
  }
  if (!w || !X11_DisplayOpen()) return;
  Programmatic guard;
  XmTextSetString(w, XmStr(""));
}

bool X11_KeyCaptureArmed() { return g.captureKey; }

// ---- Requests of the core --------------------------------------------------------------------

std::size_t X11_SetCommandLine(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  const std::uint8_t flags = s[pos++];
  std::string_view prompt, text;
  auto readText = [&](std::string_view& out) {
    auto zero = std::find(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end(), 0);
    if (zero == s.end()) return false;
    const std::size_t end = static_cast<std::size_t>(zero - s.begin());
    out = std::string_view(reinterpret_cast<const char*>(s.data() + pos), end - pos);
    pos = end + 1;
    return true;
  };
  if ((flags & 1) && !readText(prompt)) return kX11StreamCut;
  if ((flags & 2) && !readText(text)) return kX11StreamCut;
  int cursor = -1;
  if (flags & 4) {
    if (pos + 2 > s.size()) return kX11StreamCut;
    cursor = s[pos] | (s[pos + 1] << 8);
    pos += 2;
  }
  X11Session& session = X11_Session();
  if (!X11_DisplayOpen() || !session.realized || !session.commandLine) return pos;
  X11_SetSoftkeysBlanked(false);
  Programmatic guard;
  if (flags & 1) {
    const std::string copy(prompt);
    XmString label = XmStringCreateLocalized(XmStr(copy.c_str()));
    X11Args a;
    a.Ptr(XmNlabelString, label);
    XtSetValues(session.promptLine, a.list(), a.count());
    XmStringFree(label);
  }
  if (flags & 2) {
    const std::string copy(text);
    XmTextSetString(session.commandLine, XmStr(copy.c_str()));
  }
  if (flags & 4) {
    const XmTextPosition last = XmTextGetLastPosition(session.commandLine);
    XmTextSetInsertionPosition(session.commandLine, std::min<XmTextPosition>(cursor, last));
  }
  if (flags & (2 | 16)) g.replaceOnKey = (flags & 16) != 0;
  if (flags & 8) X11_FocusMainCommandLine();
  return pos;
}

void X11_FocusMainCommandLine() {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.realized || !s.shell || !s.commandLine) return;
  XRaiseWindow(s.display, XtWindow(s.shell));
  Window window = XtWindow(s.commandLine);
  XWindowAttributes attributes{};
  if (!window || !XGetWindowAttributes(s.display, window, &attributes) || attributes.map_state != IsViewable)
    return;
  XSetInputFocus(s.display, window, RevertToNone, CurrentTime);
  XmProcessTraversal(s.commandLine, XmTRAVERSE_CURRENT);
}

void X11_FocusCommandLine() {
  g.captureKey = true;
  X11_FocusMainCommandLine();
}

// ---- Command lines inside windows --------------------------------------------------------------

void X11_WindowCommandLineCallback(Widget, XtPointer client, XtPointer) {
  const int window = static_cast<int>(X11_ClientValue(client));
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !rec->commandLine) return;
  char* text = XmTextFieldGetString(rec->commandLine);
  X11_PostFieldText(window, text ? std::string_view(text) : std::string_view());
  if (text) XtFree(text);
}

std::size_t X11_SetWindowCommandLine(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos + 2 > s.size()) return kX11StreamCut;
  const int window = s[pos];
  const bool on = s[pos + 1] != 0;
  pos += 2;
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!on) {
    if (rec && rec->commandLine && X11_DisplayOpen()) XtDestroyWidget(rec->commandLine);
    if (rec) rec->commandLine = nullptr;
    return pos;
  }
  if (pos + 3 > s.size()) return kX11StreamCut;
  const int column = s[pos], row = s[pos + 1], width = s[pos + 2];
  pos += 3;
  auto zero = std::find(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end(), 0);
  if (zero == s.end()) return kX11StreamCut;
  const std::string text(reinterpret_cast<const char*>(s.data() + pos), static_cast<std::size_t>(zero - s.begin()) - pos);
  pos = static_cast<std::size_t>(zero - s.begin()) + 1;
  if (!rec || !rec->pane || !X11_DisplayOpen()) return pos;
  X11Session& session = X11_Session();
  Programmatic guard;
  if (!rec->commandLine) {
    const int cellWidth = static_cast<int>(rec->cellWidth), cellHeight = static_cast<int>(rec->cellHeight);
    X11Args a;
    a.Set(XmNmarginHeight, 0).Set(XmNmarginWidth, 0).Set(XmNborderWidth, 0).Set(XmNshadowThickness, 0)
        .Set(XmNhighlightThickness, 1)
        .Set(XmNforeground, X11_PaletteEntry(0).pixel).Set(XmNbackground, X11_PaletteEntry(1).pixel)
        .Set(XmNeditable, True).Set(XmNmaxLength, 255)
        .Set(XmNwidth, width != 0 ? width * cellWidth : 1000).Set(XmNheight, std::max(cellHeight, 1))
        .Set(XmNx, column * cellWidth).Set(XmNy, row * cellHeight)
        .Ptr(XmNfontList, X11_FontLists().fixed);
    rec->commandLine = XmCreateTextField(rec->pane, XmStr("commandline"), a.list(), a.count());
    if (!rec->commandLine) return pos;
    X11_GuardTextKeys(rec->commandLine);
    XtAddCallback(rec->commandLine, XmNactivateCallback, &X11_WindowCommandLineCallback, X11_ClientData(window));
    XtManageChild(rec->commandLine);
  }
  XmTextFieldSetString(rec->commandLine, XmStr(text.c_str()));
  // Typing goes on after the text set.
  XmTextFieldSetInsertionPosition(rec->commandLine, XmTextFieldGetLastPosition(rec->commandLine));
  if (!rec->shell || !XtWindow(rec->shell)) return pos;
  XRaiseWindow(session.display, XtWindow(rec->shell));
  XWindowAttributes attributes{};
  if (!X11_Settings().noInputFocus && XGetWindowAttributes(session.display, XtWindow(rec->shell), &attributes) &&
      attributes.map_state == IsViewable && XtWindow(rec->commandLine)) {
    XSetInputFocus(session.display, XtWindow(rec->commandLine), RevertToNone, CurrentTime);
    XmProcessTraversal(rec->commandLine, XmTRAVERSE_CURRENT);
  }
  return pos;
}

// ---- Start-up --------------------------------------------------------------------------------

void X11_AddCommandLineCallbacks(Widget commandLine) {
  XtAddCallback(commandLine, XmNvalueChangedCallback, &X11_CommandLineCallback, X11_ClientData(0));
  XtAddCallback(commandLine, XmNactivateCallback, &X11_CommandLineCallback, X11_ClientData(1));
  XtAddCallback(commandLine, XmNmotionVerifyCallback, &X11_CommandLineCursorCallback, nullptr);
  XtAddCallback(commandLine, XmNmodifyVerifyCallback, &X11_KeyCaptureFilter, nullptr);
}
