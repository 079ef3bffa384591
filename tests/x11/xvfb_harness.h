// Tests of the display back end on a real X server: an Xvfb of their own,
// X tools run with a time-out, and a screen player.
//
// The player is a child process that starts the display back end on the
// server (X11_Init, as the program does) and then runs its event loop.  The
// test sends it screen requests, which travel the host request path to the
// screen driver, and reads back the input words the back end delivered and
// the X windows of the widgets it built.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace x11test {

struct ToolResult {
  int code = -1;  // -1: did not end by itself, or ended by a signal
  std::string output;
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Runs a program found on the PATH with DISPLAY set (empty: unset) and the
// given environment, and waits at most the time-out for it.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& display,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000), const EnvList& env = {});
bool ToolExists(const std::string& name);

// A program running in the background until Stop (or the end of the object).
class Background {
 public:
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { Stop(); }
  bool Start(const std::vector<std::string>& args, const std::string& display, const EnvList& env = {});
  // Ends the program; its output so far.
  std::string Stop();
  bool Running();
  // Waits for the program to end by itself: its exit code, or -1 when it
  // did not end in time or ended by a signal.
  int Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// Watches a selection (PRIMARY, CLIPBOARD) of a server for a new owner:
// made before the owner is started, it sees the owner's claim however soon
// it comes, and also when the new owner's window has the number an owner
// gone before had.
class SelectionWatch {
 public:
  SelectionWatch(const std::string& display, const std::string& selection);
  SelectionWatch(const SelectionWatch&) = delete;
  SelectionWatch& operator=(const SelectionWatch&) = delete;
  ~SelectionWatch();
  // True once a client has taken the selection since the watch began
  // (false after the timeout, or when the server cannot tell).
  bool WaitForNewOwner(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  ::_XDisplay* display_ = nullptr;
  unsigned long atom_ = 0;
  int eventBase_ = -1;
};

class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { Stop(); }

  // The server binary and the fonts the back end needs are installed.
  static bool Available(std::string& why);
  // Starts a server on a free display; with the shipped "kvn-*" font
  // aliases on its font path or without them.
  bool Start(bool withAliases, const std::string& screen = "1280x1024x24");
  // Starts a server with these options after the screen (none: the font
  // path the server has by default, and a reset when its last client
  // leaves).
  bool StartWith(const std::string& screen, const std::vector<std::string>& options);
  void Stop();
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class Player {
 public:
  Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player() { Stop(); }

  // Starts the back end on the display with the given "SCREEN=" lines;
  // false (and the reason in error()) when it did not come up.
  bool Start(const std::string& display, const std::vector<std::string>& screenLines = {});
  void Stop();

  // Sends one screen request (the operation stream) through the host path.
  bool Send(const std::vector<std::uint8_t>& stream);
  // Sends a request of the operation with one argument byte to the sound
  // driver.
  bool Sound(std::uint8_t operation, std::uint8_t argument = 0);
  // Draws a gauge of 201 x 10 pixels from the state record (made once, in a
  // window of its own): its X window and its three colours.
  struct GaugeInfo {
    unsigned long window = 0, background = 0, bottom = 0, top = 0;
  };
  GaugeInfo Gauge(const std::vector<std::uint8_t>& record);
  // The first gauge among a window's dialog items: its X window, width and
  // colours (window 0 when there is none).
  struct DialogGauge {
    unsigned long window = 0, background = 0, bottom = 0, top = 0;
    int width = 0;
  };
  DialogGauge FirstGauge(int window);
  // The root position of the middle of an entry of a window's menu (shown);
  // false when there is none.
  bool MenuEntry(int window, const std::string& label, int& x, int& y);
  // The text of the main command line ("?" when it cannot be read).
  std::string CommandLineText();
  // The X windows of a window record: shell, pane, vertical and horizontal
  // scroll bar, and its cell size.
  struct WindowInfo {
    unsigned long shell = 0, pane = 0, vScroll = 0, hScroll = 0;
    int cellWidth = 0, cellHeight = 0;
  };
  WindowInfo Window(int window);
  // The X windows of the main window and the pixels of palette entries 0
  // and 1.
  struct MainInfo {
    unsigned long shell = 0, menuBar = 0, commandLine = 0, statusBar = 0, statusLabel = 0, mainPane = 0;
    unsigned long ink = 0, paper = 0;
    unsigned long messagePane = 0;
  };
  MainInfo Main();
  // The pixel of a palette entry.
  unsigned long PaletteEntry(int index);
  // The frame services' state of a window: the X windows of the paging
  // buttons (up, drag, down, left, drag, right) and of the scale area, the
  // vertical bar's values, the number of column tabs, and the tool-tip
  // shell's window and whether it is shown.
  struct FrameInfo {
    unsigned long paging[6] = {};
    unsigned long scale = 0;
    int maximum = 0, value = 0, slider = 0;
    int tabs = 0;
    unsigned long tooltip = 0;
    bool tooltipShown = false;
  };
  FrameInfo Frame(int window);
  // The X window of the label of status field 1 and above, 0 without one.
  unsigned long StatusField(int field);
  // The number of graphics-context changes that style selection made so far.
  long GcChanges();
  // Makes the back end's display connection send a request that the server
  // refuses (a window that does not exist).
  bool ProvokeProtocolError();
  // The pixels of a built-in icon as the back end draws it (the at sign
  // black, "S" white, "s" grey, the background silver): 256 colours of six
  // hex digits (rrggbb), row by row; empty on failure.
  std::string IconPixels(const std::string& name);

  // Waits until the delivered words hold the record (in one piece); the
  // words before it and it are then forgotten.
  bool WaitForRecord(const std::vector<std::uint16_t>& record,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  const std::vector<std::uint16_t>& Words() const { return words_; }
  const std::vector<std::string>& ConsoleLines() const { return console_; }
  const std::string& error() const { return error_; }

 private:
  bool Command(char type, const std::vector<std::uint8_t>& payload, std::vector<std::string>* answer);
  bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
  void Take(const std::string& line);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  std::vector<std::uint16_t> words_;
  std::vector<std::string> console_;
  std::string error_;
};

}  // namespace x11test
