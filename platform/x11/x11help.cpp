// Help requests of the screen stream: the hypertext help viewer, the PDF
// viewer of the help documents and the tool-tip help pop-up.
#include <X11/Xatom.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MenuShell.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "platform/x11/x11priv.h"
#include "tools/pdfview.h"

// ---- The hypertext help viewer --------------------------------------------------------------

namespace {

// An entry is a 32-byte header followed by 1024 bytes of command text, 32 + 1024 = 1056.
// WriteRegistry cuts the property into pieces of this size, so the three constants have to change
// together.
constexpr std::size_t kEntrySize = 1056;
constexpr std::size_t kEntryHeader = 32;
constexpr std::size_t kCommandText = 1024;

struct HelpModule {
  // -1 stands for no viewer. ViewerRunning puts it back once the process has ended.
  pid_t viewer = -1;  // the viewer this program started
  long owner = 0;     // owner window of training cards (command 4100)
  int viewMode = 0;
};
HelpModule g;
void Reset() { g = HelpModule{}; }
KvnResetRegistration g_reset(&Reset);

bool HasControl(std::string_view text) {
  // The cast matters where char is signed: byte 0xE9 would be -23 and count as a control
  // character, while as unsigned it is 233 and passes.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// A file name that begins with "-" would be read as an option.
std::string FileArgument(std::string_view file) {
  // "-a.hlp" becomes "./-a.hlp", which names the same file. The empty test comes first because
  // file[0] needs at least one character.
  return !file.empty() && file[0] == '-' ? "./" + std::string(file) : std::string(file);
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// A variable that is set but leads to no readable hoh.hlp falls through to the next one. The last
// path is returned without a test.
std::string HelpOnHelpFile() {
  for (const char* name : {"HHHOME", "HOHPATH"}) {
    if (const char* dir = std::getenv(name)) {
      const std::string file = std::string(dir) + "/hoh.hlp";
      if (Readable(file)) return file;
    }
  }
  return "/usr/lib/hyperhelp/hoh.hlp";
}

// Holds the server grabbed for its lifetime.
class ServerGrab {
 public:
  explicit ServerGrab(Display* d) : d_(d) {
    if (d_) XGrabServer(d_);
  }
  ~ServerGrab() {
    // Xlib buffers requests. Without the flush the ungrab could stay in this program's buffer, and
    // other clients would remain blocked until something else sent it.
    if (d_) {
      XUngrabServer(d_);
      XFlush(d_);
    }
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* d_;
};

// The viewer registry on the root window: this program's entry carries the
// option line for the viewer it started.
void WriteRegistry(Display* d, const std::string& option, bool remove) {
  if (!d) return;
  const Atom atom = XInternAtom(d, "HyperHelpAtomV40", False);
  const Window root = DefaultRootWindow(d);
  // The registry is shared with other programs and is read, edited and written back as a whole.
  // The grab keeps another client from changing it between the read and the write, and lasts until
  // the function returns.
  ServerGrab grab(d);
  std::vector<std::uint8_t> entries;
  {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: 0x10000 of them are 262144 bytes, room for 248 whole
    // entries.
    if (XGetWindowProperty(d, root, atom, 0, 0x10000, False, atom, &type, &format, &count, &after, &data) == Success &&
        data) {
      // A partial entry at the end is dropped: of 2200 bytes, 2200 % 1056 = 88 are cut and two
      // entries remain. XFree stands outside this test because data of another type has to be
      // released too.
      if (type == atom && format == 8) entries.assign(data, data + count - count % kEntrySize);
      XFree(data);
    }
  }
  const auto self = static_cast<std::uint32_t>(getpid());
  std::vector<std::uint8_t> kept;
  // Entries are told apart by the process id in their first four bytes. Leaving out our own here
  // means that an update replaces it instead of adding a second one, and that a removal needs no
  // further step.
  for (std::size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize)
    if (LoadU32LE(entries.data() + at) != self) kept.insert(kept.end(), entries.begin() + static_cast<long>(at),
                                                            entries.begin() + static_cast<long>(at + kEntrySize));
  if (!remove) {
    // Our process id is at offset 0, the viewer's at 24 and the text from 32 on. At most 1023
    // bytes of text are copied, so the zero fill always leaves a terminating zero.
    std::vector<std::uint8_t> entry(kEntrySize, 0);
    StoreU32LE(entry.data(), self);
    StoreU32LE(entry.data() + 24, static_cast<std::uint32_t>(g.viewer));
    std::memcpy(entry.data() + kEntryHeader, option.data(), std::min(option.size(), kCommandText - 1));
    kept.insert(kept.end(), entry.begin(), entry.end());
  }
  // With no entries left the property itself goes away, rather than staying behind empty.
  if (kept.empty()) XDeleteProperty(d, root, atom);
  else XChangeProperty(d, root, atom, atom, 8, PropModeReplace, kept.data(), static_cast<int>(kept.size()));
  // The message goes to the clients that selected property changes on the root window, and follows
  // the write so that they find the new entry. It carries our process id in decimal, at most ten
  // digits and a zero, which fits the 20 data bytes.
  if (!remove) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = atom;
    e.xclient.format = 8;
    std::snprintf(e.xclient.data.b, sizeof e.xclient.data.b, "%u", self);
    XSendEvent(d, root, False, PropertyChangeMask, &e);
  }
}

// True while the viewer this program started runs; an ended one is
// collected.
bool ViewerRunning() {
  // The test also protects the calls that use the id: waitpid with -1 would collect any child, and
  // kill with -1 would signal every process it may reach.
  if (g.viewer <= 0) return false;
  int status = 0;
  // With WNOHANG a result of 0 means that the child still runs. Its own id (ended and now
  // collected) and -1 (no such child) both lead to the reset below, which matters because the
  // system may give the old number to another process.
  if (waitpid(g.viewer, &status, WNOHANG) == 0) return true;
  g.viewer = -1;
  return false;
}

// Looks under HHHOME, then HHPATH, then in the fixed place; a variable whose directory lacks the
// program does not end the search. Returns 1 once the viewer's id is stored, 0 after a message on
// stderr.
int StartViewer(Display* d, const std::vector<std::string>& args) {
  std::string program;
  if (const char* home = std::getenv("HHHOME"); home && Exists(std::string(home) + "/bin/hyperhelp"))
    program = std::string(home) + "/bin/hyperhelp";
  else if (const char* path = std::getenv("HHPATH"); path && Exists(std::string(path) + "/hyperhelp"))
    program = std::string(path) + "/hyperhelp";
  else if (Exists("/usr/bin/X11/hyperhelp"))
    program = "/usr/bin/X11/hyperhelp";
  if (program.empty()) {
    std::fputs("HyperHelp Error:  Could not find HyperHelp executable.\n", stderr);
    std::fputs("Check that \"HHHOME\" environment variable is set.\n", stderr);
    return 0;
  }
  // A negative result is reported as a failed fork and 0 as a program that did not start. Just a
  // positive one is a process id, so g.viewer stays unchanged on failure.
  const long pid = OS_StartProgram({program}, args);
  if (pid < 0) {
    std::fputs("process fork failed\n", stderr);
    return 0;
  }
  if (pid == 0) {
    std::fputs("Error starting hyperhelp.\n", stderr);
    return 0;
  }
  g.viewer = static_cast<pid_t>(pid);
  (void)d;
  return 1;
}

}  // namespace

// Gives one request in two forms: a line ending in a newline for the registry, read by a running
// viewer, and separate arguments for starting a new one. The 0x8000 flag is masked off here and
// handled by the callers: 0x8101 is treated as 257. An unknown command gives no option.
std::optional<X11HelpOption> X11_HelpOption(int command, std::string_view file, std::string_view data) {
  X11HelpOption o;
  const std::string f = FileArgument(file);
  switch (command & 0x7FFF) {
    case 1: {
      // Passing the text through a number normalises it: "12abc" gives 12, and text without digits
      // gives 0.
      const long context = std::strtol(std::string(data).c_str(), nullptr, 10);
      o.line = "-c " + std::to_string(context) + " " + f + "\n";
      o.args = {"-c", std::to_string(context), f};
      break;
    }
    case 3:
      o.line = "-i " + f + "\n";
      o.args = {"-i", f};
      break;
    // The caller's file is ignored here; the help-on-help file takes its place.
    case 4: {
      const std::string hoh = HelpOnHelpFile();
      o.line = "-i " + hoh + "\n";
      o.args = {"-i", hoh};
      break;
    }
    case 11:
      o.line = "-f " + f + "\n";
      o.args = {"-f", f};
      break;
    case 257:
      o.line = "-k " + std::string(data) + " " + f + "\n";
      o.args = {"-k", std::string(data), f};
      break;
    case 258:
      // Without a menu name the request turns into command 3 on the same file. The flag bit is
      // carried over.
      if (data.empty()) return X11_HelpOption((command & 0x8000) | 3, file, data);
      o.line = "-m " + std::string(data) + "\n";
      o.args = {"-m", std::string(data)};
      break;
    case 261:
      o.line = "-p " + std::string(data) + " " + f + "\n";
      o.args = {"-p", std::string(data), f};
      break;
    case 513: {
      // The data record: the key-table letter, then the keyword.
      if (data.empty()) return std::nullopt;
      // Data "K  printing" gives the letter K and the keyword "printing". The empty test above has
      // to come first, since both substr(1) and data[0] need the letter.
      std::string_view keyword = data.substr(1);
      while (!keyword.empty() && keyword.front() == ' ') keyword.remove_prefix(1);
      o.line = std::string("-w ") + data[0] + " " + std::string(keyword) + " " + f + "\n";
      // A keyword with spaces stays a single argument here, whereas in the line above it is merely
      // joined with spaces.
      o.args = {"-w", std::string(1, data[0]), std::string(keyword), f};
      break;
    }
    default:
      return std::nullopt;
  }
  return o;
}

std::vector<std::string> X11_HelpViewerArguments(int command, std::string_view file, const X11HelpOption& option,
                                                 long pid, long owner, int viewMode, std::string_view display) {
  // For command 1 with data "12", file a.hlp and process 4321 the result is: hyperhelp a.hlp -c 12
  // a.hlp -s 0 -d 4321 -display :0 -winhelp. With the 0x8000 flag, "-tcard 4321 owner" is put in
  // before "-c".
  std::vector<std::string> args = {"hyperhelp", FileArgument(file)};
  if (command & 0x8000) {
    args.insert(args.end(), {"-tcard", std::to_string(pid), std::to_string(owner)});
  }
  args.insert(args.end(), option.args.begin(), option.args.end());
  args.insert(args.end(), {"-s", std::to_string(viewMode), "-d", std::to_string(pid), "-display", std::string(display),
                           "-winhelp"});
  return args;
}

// Returns 1 when the request was carried out and 0 when it was refused or no viewer could be
// started. A running viewer gets the request through the registry; otherwise a new one gets it as
// arguments. Null texts count as empty.
int WinHelp(Display* display, const char* file, int command, const char* data) {
  const std::string_view f = file ? file : "", dt = data ? data : "";
  // A newline would add option lines for a running viewer; no control
  // character belongs in a file name or keyword.
  if (HasControl(f) || HasControl(dt)) return 0;
  // Quit is recognised with or without the flag, as 2 or 0x8002. Commands 4099 and 4100 are
  // compared unmasked, so with the flag set they reach X11_HelpOption and are refused as unknown.
  const int plain = command & 0x7FFF;
  // The owner is just remembered; later requests with the 0x8000 flag pass it on.
  if (command == 4100) {
    g.owner = std::strtol(std::string(dt).c_str(), nullptr, 10);
    return 1;
  }
  if (plain == 2 || command == 4099) {
    // ViewerRunning has to be asked first, so that no signal goes to an id that has ended. The id
    // is kept after the signal, and a later call collects the process. Our registry entry is
    // removed whether or not a viewer ran.
    if (ViewerRunning()) kill(g.viewer, SIGTERM);
    WriteRegistry(display, {}, true);
    return 1;
  }
  const std::optional<X11HelpOption> option = X11_HelpOption(command, f, dt);
  if (!option) return 0;
  std::string line = option->line;
  // With process 4321 and owner 7 the line "-c 12 a.hlp" becomes "-t 4321 7 -c 12 a.hlp".
  if (command & 0x8000)
    line = "-t " + std::to_string(getpid()) + " " + std::to_string(g.owner) + " " + line;
  // The result is not needed: the call makes sure that the atom exists on the server.
  if (command & 0x8000 && display) XInternAtom(display, "HyperHelpTCardAtomV50", False);
  if (ViewerRunning()) {
    WriteRegistry(display, line, false);
    return 1;
  }
  // The viewer should open the same display as this program. Without an open one the environment
  // decides, and a missing variable becomes an empty name.
  const char* name = display ? DisplayString(display) : std::getenv("DISPLAY");
  const std::vector<std::string> args =
      X11_HelpViewerArguments(command, f, *option, getpid(), g.owner, g.viewMode, name ? name : "");
  if (!StartViewer(display, args)) return 0;
  // This has to follow the start, because the entry records g.viewer, which StartViewer sets.
  WriteRegistry(display, line, false);
  return 1;
}

// ---- The tool-tip help pop-up ---------------------------------------------------------------

namespace {

struct HelpPopup {
  Widget label = nullptr, link = nullptr;
};
HelpPopup g_popup;
void ResetPopup() { g_popup = HelpPopup{}; }
KvnResetRegistration g_resetPopup(&ResetPopup);

// The pop-ups are taken down before the words are posted. Taking down the help pop-up also runs
// PoppedDown, which releases the pointer.
void LinkActivated(Widget, XtPointer, XtPointer) {
  X11_PopdownTooltips();
  if (X11_Session().helpPopup) XtPopdown(X11_Session().helpPopup);
  X11_PostWords({0x621E});
}

// Counterpart of the grab in X11_ShowTooltipHelp. As a popdown callback it runs whichever way the
// pop-up is closed, so the pointer does not stay grabbed.
void PoppedDown(Widget, XtPointer, XtPointer) {
  if (X11_DisplayOpen()) XtUngrabPointer(X11_Session().shell, CurrentTime);
}

// Builds the widgets once, with no texts; X11_ShowTooltipHelp fills them in on each showing. The
// nesting is menu shell, row column, frame, row column, then two forms, one holding the label and
// the other the link button.
void BuildHelpPopup() {
  X11Session& s = X11_Session();
  X11FontLists& fonts = X11_FontLists();
  const Pixel background = X11_PaletteEntry(79).pixel, foreground = X11_PaletteEntry(64).pixel,
              linkForeground = X11_PaletteEntry(68).pixel;
  X11Args a;
  a.Set(XmNwidth, 10).Set(XmNheight, 10).Set(XmNtraversalOn, False).Set(XmNbackground, background)
      .Set(XmNforeground, foreground);
  s.helpPopup = XmCreateMenuShell(s.shell, XmStr("tooltiphelp"), a.list(), a.count());
  XtOverrideTranslations(s.helpPopup, X11_Translations(X11Table::HelpPopup));
  XtAddCallback(s.helpPopup, XmNpopdownCallback, &PoppedDown, nullptr);
  // Every level gets its colours explicitly. The background is shared, and the link's form and
  // button differ by their foreground.
  auto colours = [&](X11Args& args, Pixel fg) { args.Set(XmNbackground, background).Set(XmNforeground, fg); };
  X11Args rct;
  rct.Set(XmNrowColumnType, XmWORK_AREA).Set(XmNspacing, 0).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0);
  colours(rct, foreground);
  Widget top = XmCreateRowColumn(s.helpPopup, XmStr("tooltiphelp_rct"), rct.list(), rct.count());
  X11Args fr;
  fr.Set(XmNshadowType, XmSHADOW_OUT).Set(XmNshadowThickness, 2);
  colours(fr, foreground);
  Widget frame = XmCreateFrame(top, XmStr("tooltiphelp_frame"), fr.list(), fr.count());
  X11Args rc;
  rc.Set(XmNspacing, 2).Set(XmNmarginWidth, 2).Set(XmNmarginHeight, 2);
  colours(rc, foreground);
  Widget inner = XmCreateRowColumn(frame, XmStr("tooltiphelp_rc"), rc.list(), rc.count());
  X11Args f1;
  colours(f1, foreground);
  Widget form1 = XmCreateForm(inner, XmStr("tooltiphelp_form"), f1.list(), f1.count());
  X11Args f2;
  colours(f2, linkForeground);
  Widget form2 = XmCreateForm(inner, XmStr("tooltiphelp_form"), f2.list(), f2.count());
  X11Args l;
  l.Ptr(XmNfontList, fonts.small).Set(XmNalignment, XmALIGNMENT_BEGINNING);
  colours(l, foreground);
  g_popup.label = XmCreateLabel(form1, XmStr("tooltiphelp_label"), l.list(), l.count());
  X11Args k;
  // Without shadow and highlight, and with the armed colour equal to the background, the button
  // looks like plain text and does not change when pressed.
  k.Ptr(XmNfontList, fonts.small).Set(XmNshadowThickness, 0).Set(XmNhighlightThickness, 0)
      .Set(XmNarmColor, background).Set(XmNalignment, XmALIGNMENT_BEGINNING);
  colours(k, linkForeground);
  g_popup.link = XmCreatePushButton(form2, XmStr("tooltiphelp_link"), k.list(), k.count());
  XtAddCallback(g_popup.link, XmNactivateCallback, &LinkActivated, nullptr);
  // Managed from the innermost widgets outwards, so that each parent works out its size from
  // children that already have theirs. The shell is not managed but popped up.
  XtManageChild(g_popup.label);
  XtManageChild(g_popup.link);
  XtManageChild(form1);
  XtManageChild(form2);
  XtManageChild(inner);
  XtManageChild(frame);
  XtManageChild(top);
  s.helpPopupText = g_popup.link;
}

// The widget keeps its own copy of the compound string, so ours is freed after XtSetValues.
void SetText(Widget w, const char* text) {
  XmString string = XmStringCreateLocalized(XmStr(text));
  X11Args a;
  a.Ptr(XmNlabelString, string).Set(XmNalignment, XmALIGNMENT_BEGINNING);
  XtSetValues(w, a.list(), a.count());
  XmStringFree(string);
}

}  // namespace

// Shows the pop-up at the pick position, building it on first use. The texts go in before the size
// is asked for, because the width depends on them.
void X11_ShowTooltipHelp(const char* text, const char* link) {
  if (!X11_DisplayOpen()) return;
  X11Session& s = X11_Session();
  if (!s.helpPopup) BuildHelpPopup();
  SetText(g_popup.label, text);
  SetText(g_popup.link, link);
  XtRealizeWidget(s.helpPopup);
  Dimension width = 0;
  X11Args get;
  get.Ptr(XmNwidth, &width);
  XtGetValues(s.helpPopup, get.list(), get.count());
  int x = X11_PickX();
  // On a screen 1280 wide, a pop-up of 300 at x 1100 would end at 1400 and moves to 980. One wider
  // than the screen starts at 0. The moved x is stored back as the pick position; y is used as it
  // is.
  if (x + width > s.width) x = std::max(0, s.width - static_cast<int>(width));
  X11_SetPickX(x);
  X11Args at;
  at.Set(XmNx, static_cast<Position>(x)).Set(XmNy, static_cast<Position>(X11_PickY()));
  XtSetValues(s.helpPopup, at.list(), at.count());
  XtPopup(s.helpPopup, XtGrabNone);
  // The grab comes after the pop-up is shown because the server refuses one on a window that is
  // not viewable. With owner events off, button presses anywhere on the screen are reported to the
  // pop-up shell, so its translations see clicks outside it.
  XtGrabPointer(s.helpPopup, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
}

// ---- The help operations of the screen stream ------------------------------------------------

namespace {

constexpr const char* kNoViewer = "Acrobat Reader could not be started, please set $ACROBAT_PATH or run acroread manually";

// The command for the plug-in of the reader just started.  The plug-in
// publishes its port in a configuration file once the reader is up: the
// file is looked for once a second from a timer, so that the program goes
// on handling events (and typed commands) meanwhile.  A newer request
// replaces a command that still waits.
struct PluginSend {
  int command = 0;
  // An owned copy, since the command may be sent from a timer long after the caller's bytes are
  // gone.
  std::vector<std::uint8_t> data;
  int triesLeft = 0;
  // 0 means that no timer is pending.
  XtIntervalId timer = 0;
};
PluginSend g_send;
void ResetSend() { g_send = PluginSend{}; }
KvnResetRegistration g_resetSend(&ResetSend);

void TrySend();
void SendLater(XtPointer, XtIntervalId*) {
  // An Xt timeout fires once and its id is then void. Clearing it first keeps SendToPlugin from
  // removing a timer that no longer exists.
  g_send.timer = 0;
  TrySend();
}

void TrySend() {
  const int r = PDF_SendCommandOnce(g_send.command, g_send.data.data(), g_send.data.size());
  // -5 is the one result that is tried again. With three tries left there are four attempts: at
  // once, then after about one, two and three seconds.
  if (r == -5 && g_send.triesLeft > 0 && X11_DisplayOpen()) {
    --g_send.triesLeft;
    g_send.timer = XtAppAddTimeOut(X11_Session().app, 1000, &SendLater, nullptr);
    return;
  }
  // Reached with -5 when the tries are used up or the display is closed. Results above -5 end the
  // command without a message.
  if (r <= -5) X11_PostMessage(kPdfNoPlugin);
  g_send.data.clear();
}

void SendToPlugin(int command, std::span<const std::uint8_t> data) {
  // The old timer has to go before g_send is overwritten, since its id would be lost; it would
  // then fire for the new command as well.
  if (g_send.timer) XtRemoveTimeOut(g_send.timer);
  g_send = PluginSend{command, std::vector<std::uint8_t>(data.begin(), data.end()), kPdfConfigRetries, 0};
  TrySend();
}

// Starts the reader; false (and the message posted) when none could be
// started.  A reader without the plug-in gets no commands.
bool StartReader(std::span<const std::uint8_t> block, bool& takesCommands) {
  // Set even if the start fails, so callers look at it after a true result.
  takesCommands = PDF_ViewerTakesCommands(PDF_ViewerProgram());
  if (PDF_StartViewer(block)) return true;
  X11_PostMessage(kNoViewer);
  return false;
}

// Returns the zero-terminated text at pos without copying it and moves pos behind the zero: in
// "ab", 0, "c", 0 a call at 0 gives "ab" and leaves pos at 3. Without a zero before the end the
// result is null. An empty text is a valid result, and the pointer lasts as long as the bytes of
// s.
const char* TextAt(std::span<const std::uint8_t> s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && s[pos] != 0) ++pos;
  if (pos >= s.size()) return nullptr;
  ++pos;
  return reinterpret_cast<const char*>(s.data() + start);
}

}  // namespace

// False means that the bytes are cut short or inconsistent. A request that is well formed but
// could not be carried out, such as one without a display or with a viewer that did not start,
// still gives true.
bool X11_HelpRequest(int op, std::span<const std::uint8_t> s, std::size_t pos) {
  switch (op) {
    case 55: {
      // The layout is a two-byte little-endian command, then the file and the data, each ended by
      // a zero.
      if (pos + 2 > s.size()) return false;
      const int command = LoadU16LE(s.data() + pos);
      pos += 2;
      const char* file = TextAt(s, pos);
      const char* data = file ? TextAt(s, pos) : nullptr;
      if (!data) return false;
      if (X11_DisplayOpen()) WinHelp(X11_Session().display, file, command, data);
      return true;
    }
    case 72: {
      const char* text = TextAt(s, pos);
      const char* link = text ? TextAt(s, pos) : nullptr;
      if (!link) return false;
      X11_ShowTooltipHelp(text, link);
      return true;
    }
    default:
      break;
  }
  // The PDF requests: a length byte n and the n bytes it counts; some carry
  // fixed bytes before the document path.
  if (pos >= s.size()) return false;
  const std::size_t n = s[pos];
  if (pos + 1 + n > s.size()) return false;
  const std::span<const std::uint8_t> counted = s.subspan(pos + 1, n);
  // Viewers are started only for a program with a display.
  if (!X11_DisplayOpen()) return true;
  const std::size_t fixed = op == 71 ? 3 : op == 75 ? 1 : 0;
  bool takesCommands = false;
  // Opens the reader without a document; the counted bytes go to the plug-in alone.
  if (op == 74) {
    if (StartReader({}, takesCommands) && takesCommands) SendToPlugin(12, counted);
    return true;
  }
  // Has to precede the subtraction below, which is unsigned and would wrap for a count smaller
  // than the fixed part.
  if (fixed > n) return false;
  // The block of the viewer start: n and the document path.
  std::vector<std::uint8_t> block;
  // For op 71 with n = 12, three fixed bytes are skipped and the block is 9, the nine path bytes
  // and a closing 0.
  block.push_back(static_cast<std::uint8_t>(n - fixed));
  block.insert(block.end(), counted.begin() + static_cast<long>(fixed), counted.end());
  block.push_back(0);
  if (!StartReader(block, takesCommands)) return true;
  // Other operations give 0: the document is opened and no command follows. The plug-in gets the
  // counted bytes whole, including the fixed ones that the block leaves out.
  const int command = op == 70 ? 10 : op == 71 ? 11 : op == 75 ? 13 : 0;
  if (command && takesCommands) SendToPlugin(command, counted);
  return true;
}
