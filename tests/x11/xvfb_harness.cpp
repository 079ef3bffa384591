/*
 * Runs X servers, X tools and a forked screen player for tests, and talks to the player over two
 * pipes. A Player method sends a type byte, a length and a payload through Command. The child's
 * loop in RunChild acts on it between rounds of X events and answers with tagged text lines,
 * ending in "done". Input words and console messages travel the same way back, and ReadLine files
 * them through Take whenever it reads, so none are lost while an answer is awaited. An Xvfb has to
 * be up before a Player, a tool or a SelectionWatch can use its display.
 */
#include "tests/x11/xvfb_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "core/host/os.h"
#include "platform/x11/x11.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

#include <X11/extensions/Xfixes.h>
#include <Xm/CascadeBG.h>
#include <Xm/DrawingA.h>
#include <Xm/Text.h>
#include "tools/hostreg.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace x11test {

namespace {

using Clock = std::chrono::steady_clock;

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Repeats the write because a pipe may accept only part of the data. An error ends the loop
// without a result, so the caller notices it only by the answer that does not come.
void WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Gathers exactly n bytes over as many reads as it takes. An error or the end of the pipe gives
// false, even when some of the bytes had already arrived.
bool ReadAll(int fd, void* data, std::size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// ---- The player's child side --------------------------------------------------------------

int g_report = -1;

void Report(const std::string& line) {
  std::string text = line + "\n";
  WriteAll(g_report, text.data(), text.size());
}

// The protocol is one message per line, so line breaks inside a console text become bars: "a",
// line break, "b" is sent as "console a|b".
void ConsoleLine(std::string_view line) {
  std::string text(line);
  std::replace(text.begin(), text.end(), '\n', '|');
  Report("console " + text);
}

// The exit line goes out first so that the test stops waiting at once instead of running into its
// time-out. _exit skips the exit handlers and stdio buffers that the fork copied from the test
// process.
[[noreturn]] void ChildExit(int code) {
  Report("exit " + std::to_string(code));
  _exit(code);
}

// A widget has an X window only once it is realized, so 0 stands for both a missing and an
// unrealized widget.
unsigned long WindowOf(Widget w) { return w && XtIsRealized(w) ? XtWindow(w) : 0; }

// Takes the number of pending words once, reads them in place and then consumes just that number.
// Words are sent as four hex digits, one to a line, which Take turns back into numbers.
void ReportWords() {
  int pending = SYS_PendingInputWords();
  for (int i = 0; i < pending; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "word %04x", SYS_InputWord(kInputFirstPending + i));
    Report(text);
  }
  WIN_ConsumeInput(pending);
}

// Wraps a screen operation stream in a host request. The length word counts the bytes after
// itself: a stream of 3 bytes makes a record of 7 bytes with the length 5. The field has 16 bits,
// so a stream may have at most 65533 bytes.
void SendStream(const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> record(4 + stream.size());
  StoreU16LE(record.data(), static_cast<std::uint16_t>(2 + stream.size()));
  record[2] = 0;   // the host driver
  record[3] = 35;  // passes the rest to the screen driver
  std::copy(stream.begin(), stream.end(), record.begin() + 4);
  HOST_SendRequest(record.data());
}

// The child's whole life; it leaves only through an exit. The drivers are registered and the two
// hooks set before the screen lines are handed over, so console text from the configuration
// already reaches the test. "ready" is sent only after the back end and the input queue are set
// up, because Player::Start lets the test go on at that line.
[[noreturn]] void RunChild(int commands, const std::string& display, const std::vector<std::string>& lines) {
  setenv("DISPLAY", display.c_str(), 1);
  KVN_ResetAll();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  OS_SetConsoleHook(&ConsoleLine);
  OS_SetExitHook(&ChildExit);
  for (const std::string& line : lines) {
    // The request holds a length word, the operation byte 2, the text and a closing zero. The
    // length leaves out its own two bytes: a line of 3 characters gives 7 bytes with the length 5.
    std::vector<std::uint8_t> request(3 + line.size() + 1, 0);
    StoreU16LE(request.data(), static_cast<std::uint16_t>(line.size() + 2));
    request[2] = 2;
    std::memcpy(request.data() + 3, line.data(), line.size());
    std::vector<std::uint8_t> reply(64, 0);
    std::uint32_t state = 0;
    DRV_ScreenDriver(request, reply, state);
    // A refused line does not stop the start. Its "console " tag makes Take store it, so it shows
    // up in ConsoleLines and in the error text if the start fails later.
    if (LoadU16LE(reply.data()) != 0) Report("console configuration refused: " + line);
  }
  DRV_SetScreenOff(false);
  X11_Init();
  SYS_InitInputQueue();
  SCR_SetBusy(1);  // the words stay in the queue for the test to read
  Report("ready");
  for (;;) {
    int& marker = OS_EventWaitMarker();
    marker = 1;
    X11_FlushPendingInput();
    X11_WaitEvent(commands, 200);
    X11_DrainEvents();
    marker = 0;
    // Words produced by the X events just handled are sent before a command is read, so they
    // precede that command's answer.
    ReportWords();
    pollfd p{commands, POLLIN, 0};
    // The poll does not wait: with no command pending the loop returns to the X events, which
    // keeps the widgets alive between commands.
    if (poll(&p, 1, 0) <= 0) continue;
    char type = 0;
    std::uint32_t length = 0;
    // A command is a type byte, a four-byte length and the payload. The length is in the machine's
    // own byte order, which fits because both ends are the same forked program. When the test
    // closes its end, the read fails and the child ends quietly.
    if (!ReadAll(commands, &type, 1) || !ReadAll(commands, &length, 4)) _exit(0);
    std::vector<std::uint8_t> payload(length);
    if (length > 0 && !ReadAll(commands, payload.data(), length)) _exit(0);
    switch (type) {
      case 'S':
        SendStream(payload);
        // Words that the request itself produced are sent before "done", so they are in the test's
        // list when Send returns.
        ReportWords();
        break;
      case 'W': {
        // The payload's first byte is the window number; an empty payload means window 0.
        XWindowRecord* rec = X11_LiveWindow(payload.empty() ? 0 : payload[0]);
        char text[160];
        if (rec) {
          std::snprintf(text, sizeof text, "win %lu %lu %lu %lu %u %u", WindowOf(rec->shell), rec->paneWindow,
                        WindowOf(rec->vScrollBar), WindowOf(rec->hScrollBar), rec->cellWidth, rec->cellHeight);
        } else {
          // The line for a missing window has the same six fields, so Player::Window reads plain
          // zeros and needs no case of its own.
          std::snprintf(text, sizeof text, "win 0 0 0 0 0 0");
        }
        Report(text);
        break;
      }
      case 'M': {
        X11Session& s = X11_Session();
        char text[200];
        // The order of the fields is a contract with the sscanf in Player::Main: six windows, two
        // palette pixels, then the message pane. A new field has to be added on both sides.
        std::snprintf(text, sizeof text, "main %lu %lu %lu %lu %lu %lu %u %u %lu", WindowOf(s.shell),
                      WindowOf(s.menuBar), WindowOf(s.commandLine), WindowOf(s.statusBar), WindowOf(s.statusLabel),
                      WindowOf(s.mainPane), X11_PaletteEntry(0).pixel, X11_PaletteEntry(1).pixel,
                      WindowOf(s.messagePane));
        Report(text);
        break;
      }
      case 'F':
        Report("field " + std::to_string(WindowOf(X11_StatusFieldLabel(payload.empty() ? 0 : payload[0]))));
        break;
      case 'P':
        Report("paint " + std::to_string(X11_Paint().gcChanges));
        break;
      case 'C':
        Report("colour " + std::to_string(X11_PaletteEntry(payload.empty() ? 0 : payload[0]).pixel));
        break;
      case 'G': {
        XWindowRecord* rec = X11_LiveWindow(payload.empty() ? 0 : payload[0]);
        // Without a window record the answer is the bare word "frame". The sscanf in Player::Frame
        // then converts nothing and the result keeps its default values.
        std::string text = "frame";
        if (rec) {
          for (Widget w : {rec->vPageUp, rec->vPageDrag, rec->vPageDown, rec->hPageLeft, rec->hPageDrag,
                           rec->hPageRight, rec->hScaleDraw})
            text += " " + std::to_string(WindowOf(w));
          // These stay 0 when the window has no vertical scroll bar, so the later fields keep
          // their places in the line.
          int maximum = 0, value = 0, slider = 0;
          if (rec->vScrollBar) {
            Arg args[3];
            XtSetArg(args[0], XmNmaximum, &maximum);
            XtSetArg(args[1], XmNvalue, &value);
            XtSetArg(args[2], XmNsliderSize, &slider);
            XtGetValues(rec->vScrollBar, args, 3);
          }
          text += " " + std::to_string(maximum) + " " + std::to_string(value) + " " + std::to_string(slider) + " " +
                  std::to_string(X11_TabCount(payload[0])) + " " + std::to_string(WindowOf(X11_TooltipShell())) +
                  " " + std::to_string(X11_TooltipShown() ? 1 : 0);
        }
        Report(text);
        break;
      }
      case 'U': {
        // A gauge of 201 x 10 pixels in a window of its own, drawn from the
        // state record.
        static Widget gauge = nullptr;
        X11Session& s = X11_Session();
        // The widget is made at the first request and kept for the later ones, so these redraw the
        // same X window with a new state record.
        if (!gauge) {
          Arg shellArgs[1];
          XtSetArg(shellArgs[0], XmNtitle, const_cast<char*>("Gauge Test"));
          Widget shell = XtCreatePopupShell("gaugetest", topLevelShellWidgetClass, s.shell, shellArgs, 1);
          Arg args[4];
          XtSetArg(args[0], XmNwidth, 201);
          XtSetArg(args[1], XmNheight, 10);
          XtSetArg(args[2], XmNmarginWidth, 0);
          XtSetArg(args[3], XmNmarginHeight, 0);
          gauge = XmCreateDrawingArea(shell, const_cast<char*>("dialog_mon"), args, 4);
          XtManageChild(gauge);
          // Popping up the shell realizes it and the gauge inside, which gives the gauge the X
          // window that the drawing and WindowOf rely on.
          XtPopup(shell, XtGrabNone);
          XSync(s.display, False);
        }
        X11_DrawGauge(gauge, payload.data(), payload.size());
        XSync(s.display, False);
        // The colours are read from the widget after the drawing, so they show what the state
        // record led to.
        Pixel background = 0, bottom = 0, top = 0;
        Arg args[3];
        XtSetArg(args[0], XmNbackground, &background);
        XtSetArg(args[1], XmNbottomShadowColor, &bottom);
        XtSetArg(args[2], XmNtopShadowColor, &top);
        XtGetValues(gauge, args, 3);
        Report("gauge " + std::to_string(WindowOf(gauge)) + " " + std::to_string(background) + " " +
               std::to_string(bottom) + " " + std::to_string(top));
        break;
      }
      case 'Q': {
        // The first gauge of a window's dialog items: its X window, its
        // width and its three colours.
        XWindowRecord* rec = X11_LiveWindow(payload.empty() ? 0 : payload[0]);
        std::string text = "dgauge 0 0 0 0 0";
        if (rec)
          for (const X11DialogItem& item : rec->dialogItems) {
            // Kinds 8 and 31 count as gauges here. Items without a widget are passed over, and the
            // first match in list order ends the search.
            if (!item.widget || (item.kind != 8 && item.kind != 31)) continue;
            Pixel background = 0, bottom = 0, top = 0;
            Dimension width = 0;
            Arg args[4];
            XtSetArg(args[0], XmNbackground, &background);
            XtSetArg(args[1], XmNbottomShadowColor, &bottom);
            XtSetArg(args[2], XmNtopShadowColor, &top);
            XtSetArg(args[3], XmNwidth, &width);
            XtGetValues(item.widget, args, 4);
            text = "dgauge " + std::to_string(WindowOf(item.widget)) + " " + std::to_string(width) + " " +
                   std::to_string(background) + " " + std::to_string(bottom) + " " + std::to_string(top);
            break;
          }
        Report(text);
        break;
      }
      case 'I': {
        // The root position of the middle of an entry of a window's menu:
        // window, entry label.
        XWindowRecord* rec = X11_LiveWindow(payload.empty() ? 0 : payload[0]);
        // What follows the window byte is the label: the payload 2, "O", "K" asks for the entry
        // "OK" of window 2.
        const std::string label(payload.begin() + (payload.empty() ? 0 : 1), payload.end());
        int x = -1, y = -1;
        // The menu and its cascades' pulldown menus are searched.
        std::vector<Widget> menus;
        if (rec && rec->popupMenu) menus.push_back(rec->popupMenu);
        // A search level by level: submenus are added to the list while it is walked. The loop
        // uses an index because push_back may move the elements and would leave an iterator
        // dangling. A found entry sets x and ends both loops.
        for (std::size_t m = 0; m < menus.size() && x < 0; ++m) {
          WidgetList children = nullptr;
          Cardinal n = 0;
          Arg args[2];
          XtSetArg(args[0], XmNchildren, &children);
          XtSetArg(args[1], XmNnumChildren, &n);
          XtGetValues(menus[m], args, 2);
          for (Cardinal i = 0; i < n && x < 0; ++i) {
            // A submenu is queued even when it is not on the screen; whether an entry can be
            // pointed at is tested further down, on its parent.
            if (XmIsCascadeButtonGadget(children[i])) {
              Widget sub = nullptr;
              Arg cascade[1];
              XtSetArg(cascade[0], XmNsubMenuId, &sub);
              XtGetValues(children[i], cascade, 1);
              if (sub) menus.push_back(sub);
            }
            // Motif hands out a copy of the label string, and the unparsed text is a second
            // allocation. Both are freed below, whether or not the entry matches.
            XmString text = nullptr;
            Arg get[1];
            XtSetArg(get[0], XmNlabelString, &text);
            XtGetValues(children[i], get, 1);
            char* plain = text ? static_cast<char*>(XmStringUnparse(text, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                                    nullptr, 0, XmOUTPUT_ALL))
                               : nullptr;
            // The label has to match in full. An entry in a menu that is not realized and managed
            // is skipped, since it has no useful place on the screen.
            if (plain && label == plain && XtIsRealized(XtParent(children[i])) &&
                XtIsManaged(XtParent(children[i]))) {
              Position px = 0, py = 0;
              // The entry's corner is turned into root coordinates, then half the size is added
              // with integer division: a left edge at 100 and a width of 51 give x = 125.
              XtTranslateCoords(children[i], 0, 0, &px, &py);
              Dimension width = 0, height = 0;
              Arg geometry[2];
              XtSetArg(geometry[0], XmNwidth, &width);
              XtSetArg(geometry[1], XmNheight, &height);
              XtGetValues(children[i], geometry, 2);
              x = px + width / 2;
              y = py + height / 2;
            }
            if (plain) XtFree(plain);
            if (text) XmStringFree(text);
          }
        }
        // The "gauge " tag is one that Command collects as an answer. MenuEntry reads the first
        // two numbers, and -1 in both means that no shown entry matched.
        Report("gauge " + std::to_string(x) + " " + std::to_string(y) + " 0 0");
        break;
      }
      case 'T': {
        // The text of the main command line.
        X11Session& s = X11_Session();
        char* text = s.commandLine ? XmTextGetString(s.commandLine) : nullptr;
        // This too uses the "gauge " tag, here followed by free text, which CommandLineText cuts
        // off after the tag's six characters. A missing command line gives an empty text.
        Report(std::string("gauge ") + (text ? text : ""));
        if (text) XtFree(text);
        break;
      }
      case 'B': {
        // A request to the sound driver: operation and argument byte.
        std::vector<std::uint8_t> request(4, 0), reply(200, 0);
        StoreU16LE(request.data(), 2);
        request[2] = payload.size() > 0 ? payload[0] : 0;
        request[3] = payload.size() > 1 ? payload[1] : 0;
        std::uint32_t state = 0;
        DRV_SoundDriver(request, reply, state);
        break;
      }
      case 'K': {
        // A built-in icon (its name) drawn by the back end into a pixmap,
        // the caller's colours being standard ones: the at sign black, "S"
        // white, "s" grey and the background silver.  Its pixels as "icon "
        // and 256 colours of six hex digits, row by row.
        X11Session& s = X11_Session();
        const std::string name(payload.begin(), payload.end());
        const X11IconColours colours{X11_PaletteEntry(64).pixel, X11_PaletteEntry(72).pixel,
                                     X11_PaletteEntry(79).pixel, X11_PaletteEntry(71).pixel};
        // The icon is drawn off screen, so no window can cover it and the pixels can be read back
        // in full. The depth is the session's own, which gives pixel values that the colour query
        // below understands.
        Pixmap pixmap = XCreatePixmap(s.display, s.root, 16, 16, static_cast<unsigned int>(s.depth));
        X11_DrawNamedIcon(pixmap, colours, name, 0, 0, false);
        XImage* image = XGetImage(s.display, pixmap, 0, 0, 16, 16, AllPlanes, ZPixmap);
        std::string text = "icon ";
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            // A pixel value means nothing to the test without the colormap, so the server is asked
            // for its colour. Channels have 16 bits and the high byte is kept: c0c0 becomes "c0".
            // Without an image the colour of pixel 0 is reported throughout, so the text still has
            // 256 x 6 = 1536 digits.
            XColor c{};
            c.pixel = image ? XGetPixel(image, x, y) : 0;
            XQueryColor(s.display, DefaultColormap(s.display, s.screen), &c);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
            text += hex;
          }
        if (image) XDestroyImage(image);
        XFreePixmap(s.display, pixmap);
        Report(text);
        break;
      }
      case 'E': {
        X11Session& s = X11_Session();
        XMapWindow(s.display, 0x3FFFFFFF);  // no such window
        // Xlib only queues the request above. The round trip makes the server's refusal arrive
        // while this command is still running and not at some later call.
        XSync(s.display, False);
        break;
      }
      default:
        // An unknown type ends the child without "done"; Command then sees the pipe close and
        // returns false.
        _exit(0);
    }
    // Every request the command made reaches the server before the test
    // looks at it through its own connection.
    if (Display* d = X11_Session().display) XSync(d, False);
    // This has to be the last line of an answer, as Command stops reading there. Anything sent
    // after it would be taken for part of the next command's answer.
    Report("done");
  }
}

}  // namespace

// ---- Tools ---------------------------------------------------------------------------------

bool ToolExists(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

namespace {

// Forks a program with its output on a pipe; the pid and the pipe's read end.
pid_t Spawn(const std::vector<std::string>& args, const std::string& display, const EnvList& env, int& output) {
  int out[2];
  if (args.empty() || pipe(out) != 0) return -1;
  // Pending stdio output is written before the fork, so that it does not exist in both processes.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The program leads a process group of its own, so that a kill of the negative pid also
    // reaches the helpers it started.
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // Settings of the test's own environment must not reach the program. The caller's list is
    // applied afterwards and may set these names again.
    for (const char* name : {"KVNCONFIG", "KVNSYS", "KVNSYSFCC", "KVNSYSFCCCPU", "KVNTMP", "KVNHELP", "KVNID"})
      unsetenv(name);
    if (display.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", display.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    // execvp wants pointers to writable text, so the arguments are copied. The copy lives until
    // the program is replaced.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. 127 is the shell's code for a command that was not found,
    // and the caller sees it as an ordinary exit code.
    _exit(127);
  }
  // As long as the parent kept its write end open, a read would never report the end of the
  // output.
  close(out[1]);
  output = out[0];
  return pid;
}

}  // namespace

bool Background::Start(const std::vector<std::string>& args, const std::string& display, const EnvList& env) {
  Stop();
  pid_ = Spawn(args, display, env, out_);
  // Stop reads what is left in the pipe, and without this it would hang if a helper process still
  // held the write end.
  if (pid_ > 0) fcntl(out_, F_SETFL, O_NONBLOCK);
  return pid_ > 0;
}

int Background::Wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (pid_ > 0 && Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been collected, so its pid may be given to another process. Clearing it
      // keeps Stop from signalling a stranger; the output stays in the pipe for Stop to fetch.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(20000);
  }
  return -1;
}

bool Background::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  return waitpid(pid_, &status, WNOHANG) == 0;
}

// Asks the process group to end, waits up to 200 x 10 ms = 2 seconds, then kills it. The output is
// read afterwards and kept in output_, so another call returns the same text again.
std::string Background::Stop() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    // 0 means still running. If the loop above already collected the child, this call fails with
    // -1 and no kill is sent.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (out_ >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
    close(out_);
    out_ = -1;
  }
  return output_;
}

// Works in two stages: it reads the output until the pipe ends or time runs out, then collects the
// exit code. Reading while the program runs keeps it from blocking on a full pipe. A killed
// program leaves the code at -1, with the output so far kept.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& display, std::chrono::milliseconds timeout,
                   const EnvList& env) {
  ToolResult result;
  int output = -1;
  pid_t pid = Spawn(args, display, env, output);
  if (pid < 0) return result;
  int out[2] = {output, -1};
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // The program may close its output a little before it exits, so it gets up to a further second,
  // but no longer than the deadline. After a time-out the first pass kills it at once.
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    if (Clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return result;
    }
    usleep(10000);
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
  }
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// ---- Xvfb ----------------------------------------------------------------------------------

bool Xvfb::Available(std::string& why) {
  if (!ToolExists("Xvfb")) {
    why = "Xvfb is not installed";
    return false;
  }
  if (!IsDirectory("/usr/share/fonts/X11/misc") ||
      (!IsDirectory("/usr/share/fonts/X11/75dpi") && !IsDirectory("/usr/share/fonts/X11/100dpi"))) {
    why = "the X fonts (xfonts-base, xfonts-75dpi, xfonts-100dpi) are not installed";
    return false;
  }
  return true;
}

bool Xvfb::Start(bool withAliases, const std::string& screen) {
  std::string fontPath;
  std::vector<std::string> dirs;
  // The alias directory goes first because the server searches its font path in order. Font
  // directories that do not exist are left out, and "built-ins" always closes the path.
  if (withAliases) dirs.push_back(KVN_SOURCE_DIR "/sys/fonts");
  for (const char* d : {"/usr/share/fonts/X11/misc", "/usr/share/fonts/X11/75dpi", "/usr/share/fonts/X11/100dpi"})
    if (IsDirectory(d)) dirs.emplace_back(d);
  dirs.emplace_back("built-ins");
  for (const std::string& d : dirs) fontPath += (fontPath.empty() ? "" : ",") + d;
  // -noreset keeps the server's state when its last client leaves, so tools can connect and leave
  // one after another.
  return StartWith(screen, {"-fp", fontPath, "-noreset"});
}

bool Xvfb::StartWith(const std::string& screen, const std::vector<std::string>& options) {
  Stop();
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display itself and writes its number to this
    // descriptor once it is ready. The write end therefore has to stay open across execvp.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's copy closed, a server that dies early ends the pipe, and the loop below
  // stops without waiting out the 20 seconds.
  close(fds[1]);
  std::string number;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // The line break marks the number as complete: "99" with a break becomes ":99", while digits
  // without one count as a failed start.
  if (number.find('\n') == std::string::npos) {
    Stop();
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

void Xvfb::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
  display_.clear();
}

// ---- SelectionWatch --------------------------------------------------------------------------

SelectionWatch::SelectionWatch(const std::string& display, const std::string& selection) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) return;
  int errorBase = 0;
  // The events come from the XFixes extension. Without it the base is set to -1, and
  // WaitForNewOwner returns false at once.
  if (!XFixesQueryExtension(display_, &eventBase_, &errorBase)) {
    eventBase_ = -1;
    return;
  }
  atom_ = XInternAtom(display_, selection.c_str(), False);
  XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), atom_, XFixesSetSelectionOwnerNotifyMask);
  // The round trip makes sure that the server has registered the watch before the constructor
  // returns; a claim made right after it could otherwise be missed.
  XSync(display_, False);
}

SelectionWatch::~SelectionWatch() {
  if (display_) XCloseDisplay(display_);
}

// Events wait in Xlib's queue, so a claim made before this call counts too. The queue is looked at
// once even with a time-out of zero.
bool SelectionWatch::WaitForNewOwner(std::chrono::milliseconds timeout) {
  if (!display_ || eventBase_ < 0) return false;
  const auto deadline = Clock::now() + timeout;
  do {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type != eventBase_ + XFixesSelectionNotify) continue;
      const auto* n = reinterpret_cast<const XFixesSelectionNotifyEvent*>(&e);
      // A selection that was given up is reported with the owner None, which is not a new owner.
      if (n->subtype == XFixesSetSelectionOwnerNotify && n->owner != None) return true;
    }
    usleep(20000);
  } while (Clock::now() < deadline);
  return false;
}

// ---- Player ----------------------------------------------------------------------------------

bool Player::Start(const std::string& display, const std::vector<std::string>& screenLines) {
  Stop();
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return false;
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The child must drop its copy of the command pipe's write end, or it would never see the pipe
    // close when the test lets go.
    close(down[1]);
    close(up[0]);
    g_report = up[1];
    RunChild(down[0], display, screenLines);
  }
  close(down[0]);
  close(up[1]);
  toChild_ = down[1];
  fromChild_ = up[0];
  std::string line;
  // The 30 seconds apply to one line, not to the whole start. Console lines read here are stored
  // by Take and make up the error text if the child exits or falls silent.
  while (ReadLine(line, std::chrono::milliseconds(30000))) {
    if (line == "ready") return true;
    if (line.rfind("exit ", 0) == 0) break;
  }
  error_ = "the player did not start:";
  for (const std::string& c : console_) error_ += " [" + c + "]";
  return false;
}

void Player::Stop() {
  if (toChild_ >= 0) {
    char quit = 'Q';
    std::uint32_t zero = 0;
    WriteAll(toChild_, &quit, 1);
    WriteAll(toChild_, &zero, 4);
    // The closed pipe makes the child's next read of a command fail, upon which it exits. It has
    // 300 x 10 ms = 3 seconds for that before it is killed.
    close(toChild_);
    toChild_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (fromChild_ >= 0) close(fromChild_);
  fromChild_ = -1;
  // An unfinished line of this child must not run into the first line of the next one. The words
  // and console lines already taken stay readable.
  buffer_.clear();
}

// Hands out one line at a time and keeps the rest of a chunk for the next call. A line already
// buffered is returned even when the time-out is zero.
bool Player::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      Take(line);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || fromChild_ < 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(fromChild_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void Player::Take(const std::string& line) {
  if (line.rfind("word ", 0) == 0) {
    // The number starts after the five characters of "word ": "word 001b" stores 0x001b.
    words_.push_back(static_cast<std::uint16_t>(std::strtoul(line.c_str() + 5, nullptr, 16)));
  } else if (line.rfind("console ", 0) == 0) {
    console_.push_back(line.substr(8));
  }
}

// Sends one command and reads until "done", so commands never overlap. Lines with a known answer
// tag go to the caller, while words and console lines have already been stored by ReadLine. A new
// kind of answer needs its tag added here. False means that the child exited or sent nothing for
// 20 seconds.
bool Player::Command(char type, const std::vector<std::uint8_t>& payload, std::vector<std::string>* answer) {
  if (toChild_ < 0) return false;
  auto length = static_cast<std::uint32_t>(payload.size());
  WriteAll(toChild_, &type, 1);
  WriteAll(toChild_, &length, 4);
  if (!payload.empty()) WriteAll(toChild_, payload.data(), payload.size());
  std::string line;
  while (ReadLine(line, std::chrono::milliseconds(20000))) {
    if (line == "done") return true;
    if (answer && (line.rfind("win ", 0) == 0 || line.rfind("main ", 0) == 0 || line.rfind("paint ", 0) == 0 ||
                   line.rfind("field ", 0) == 0 || line.rfind("colour ", 0) == 0 || line.rfind("frame", 0) == 0 ||
                   line.rfind("gauge ", 0) == 0 || line.rfind("dgauge ", 0) == 0 || line.rfind("icon ", 0) == 0))
      answer->push_back(line);
    if (line.rfind("exit ", 0) == 0) return false;
  }
  return false;
}

bool Player::Send(const std::vector<std::uint8_t>& stream) { return Command('S', stream, nullptr); }
// The window number travels in one byte. When no shown entry matches, x and y become -1; when the
// command itself fails they are left as they were.
bool Player::MenuEntry(int window, const std::string& label, int& x, int& y) {
  std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(window)};
  payload.insert(payload.end(), label.begin(), label.end());
  std::vector<std::string> answer;
  long px = -1, py = -1;
  if (!Command('I', payload, &answer) || answer.empty()) return false;
  std::sscanf(answer[0].c_str(), "gauge %ld %ld", &px, &py);
  x = static_cast<int>(px);
  y = static_cast<int>(py);
  return px >= 0;
}

std::string Player::CommandLineText() {
  std::vector<std::string> answer;
  if (!Command('T', {}, &answer) || answer.empty()) return "?";
  return answer[0].substr(6);
}

bool Player::Sound(std::uint8_t operation, std::uint8_t argument) {
  return Command('B', {operation, argument}, nullptr);
}

Player::GaugeInfo Player::Gauge(const std::vector<std::uint8_t>& record) {
  GaugeInfo info;
  std::vector<std::string> answer;
  if (!Command('U', record, &answer) || answer.empty()) return info;
  std::sscanf(answer[0].c_str(), "gauge %lu %lu %lu %lu", &info.window, &info.background, &info.bottom, &info.top);
  return info;
}
bool Player::ProvokeProtocolError() { return Command('E', {}, nullptr); }

std::string Player::IconPixels(const std::string& name) {
  std::vector<std::string> answer;
  if (!Command('K', std::vector<std::uint8_t>(name.begin(), name.end()), &answer) || answer.empty()) return {};
  return answer[0].substr(5);
}

long Player::GcChanges() {
  std::vector<std::string> answer;
  if (!Command('P', {}, &answer) || answer.empty()) return -1;
  return std::strtol(answer[0].c_str() + 6, nullptr, 10);
}

Player::DialogGauge Player::FirstGauge(int window) {
  DialogGauge info;
  std::vector<std::string> answer;
  if (!Command('Q', {static_cast<std::uint8_t>(window)}, &answer) || answer.empty()) return info;
  // The line gives the width second, straight after the window, unlike the order of the fields in
  // DialogGauge.
  std::sscanf(answer[0].c_str(), "dgauge %lu %d %lu %lu %lu", &info.window, &info.width, &info.background, &info.bottom,
              &info.top);
  return info;
}

Player::WindowInfo Player::Window(int window) {
  WindowInfo info;
  std::vector<std::string> answer;
  if (!Command('W', {static_cast<std::uint8_t>(window)}, &answer) || answer.empty()) return info;
  std::sscanf(answer[0].c_str(), "win %lu %lu %lu %lu %d %d", &info.shell, &info.pane, &info.vScroll, &info.hScroll,
              &info.cellWidth, &info.cellHeight);
  return info;
}

unsigned long Player::PaletteEntry(int index) {
  std::vector<std::string> answer;
  if (!Command('C', {static_cast<std::uint8_t>(index)}, &answer) || answer.empty()) return 0;
  return std::strtoul(answer[0].c_str() + 7, nullptr, 10);
}

Player::FrameInfo Player::Frame(int window) {
  FrameInfo info;
  std::vector<std::string> answer;
  if (!Command('G', {static_cast<std::uint8_t>(window)}, &answer) || answer.empty()) return info;
  // sscanf needs an int for %d, so the flag is read here and turned into the bool afterwards.
  int shown = 0;
  std::sscanf(answer[0].c_str(), "frame %lu %lu %lu %lu %lu %lu %lu %d %d %d %d %lu %d", &info.paging[0],
              &info.paging[1], &info.paging[2], &info.paging[3], &info.paging[4], &info.paging[5], &info.scale,
              &info.maximum, &info.value, &info.slider, &info.tabs, &info.tooltip, &shown);
  info.tooltipShown = shown != 0;
  return info;
}

unsigned long Player::StatusField(int field) {
  std::vector<std::string> answer;
  if (!Command('F', {static_cast<std::uint8_t>(field)}, &answer) || answer.empty()) return 0;
  return std::strtoul(answer[0].c_str() + 6, nullptr, 10);
}

Player::MainInfo Player::Main() {
  MainInfo info;
  std::vector<std::string> answer;
  if (!Command('M', {}, &answer) || answer.empty()) return info;
  std::sscanf(answer[0].c_str(), "main %lu %lu %lu %lu %lu %lu %lu %lu %lu", &info.shell, &info.menuBar,
              &info.commandLine, &info.statusBar, &info.statusLabel, &info.mainPane, &info.ink, &info.paper,
              &info.messagePane);
  return info;
}

// Searches the stored words first, so a record that came in during an earlier command is found at
// once. With the words 5 1 2 7 and the record 1 2, the words 5 1 2 are dropped and 7 stays for the
// next call. Records therefore have to be awaited in the order in which they arrive.
bool Player::WaitForRecord(const std::vector<std::uint16_t>& record, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto it = std::search(words_.begin(), words_.end(), record.begin(), record.end());
    if (it != words_.end()) {
      words_.erase(words_.begin(), it + static_cast<std::ptrdiff_t>(record.size()));
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::string line;
    // Reading a line adds any word to words_ through Take, and then the whole list is searched
    // again, because a record arrives one word to a line.
    if (left.count() <= 0 || !ReadLine(line, left)) return false;
  }
}

}  // namespace x11test
