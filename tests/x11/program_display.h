// The real program on an X server of its own (Xvfb, no window manager),
// started with the shipped configuration (the built-in simulator), driven
// with xdotool as a user types and clicks, and looked at through Xlib.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/x11/xvfb_harness.h"

struct _XDisplay;  // Xlib's Display

class ProgramDisplayTest : public ::testing::Test {
 public:
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // An RGB image of a part of a window (pixels as 0xRRGGBB).
  struct Image {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Image&) const = default;
  };

 protected:
  void SetUp() override;
  void TearDown() override;
  // The program's arguments and the environment added to KVNSYS and KVNTMP;
  // called once the test's directory dir_ exists.  By default the shipped
  // configuration (the simulator back end), as "make run" starts it.
  virtual std::vector<std::string> ProgramArguments();
  virtual x11test::EnvList ProgramEnvironment() { return {}; }
  // The arguments that start the shipped configuration and then the
  // script, kept as t.cmm in the test's directory.
  std::vector<std::string> ScriptArguments(const std::string& script);

  // Runs xdotool with the arguments; true when it succeeded.
  bool Xdotool(const std::vector<std::string>& args);
  // Types the line and Return into whatever has the keyboard.
  void TypeLine(const std::string& line);
  // The top-level window with the title, once it is viewable (false after
  // the timeout).
  bool WindowNamed(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  unsigned long WindowId(const std::string& title);
  Geometry WindowGeometry(unsigned long window);
  // Types the lines into the command line until the window with the title
  // opens: typed keys are dropped until the core waits for input the first
  // time, so each attempt starts with Escape, which empties the line.
  bool OpenByTyping(const std::vector<std::string>& lines, const std::string& title);
  // Puts the pointer on the main window's command area.
  void PointAtCommandArea();
  // The pixels of a rectangle of a window (width or height 0: to its edge).
  Image Capture(unsigned long window, int x = 0, int y = 0, int width = 0, int height = 0);
  // The viewable windows below a window, at every depth.
  std::vector<unsigned long> Descendants(unsigned long window);
  // A control of a window (a window without children): its place relative
  // to the window and its pixels.
  struct Control {
    unsigned long window = 0;
    Geometry at;
    Image pixels;
  };
  // The controls of the window, top to bottom, left to right.
  std::vector<Control> Controls(unsigned long window);
  // The window of a window record that shows its cells: the largest
  // viewable window without children below it (0 none).
  unsigned long CellArea(unsigned long window);
  // Keeps a picture of the whole screen as <build>/<name> (when the tool exists).
  void Screenshot(const std::string& name);
  // The titles of the top-level windows whose title matches.
  std::vector<std::string> Titles(const std::regex& pattern);

  // Presses the right button at a point of a window; the popup menu that
  // comes up (0 none).  The button stays down.
  unsigned long PressForMenu(unsigned long window, int x, int y);
  // The entries of a popup menu once it is drawn (the same in two looks).
  std::vector<int> Entries(unsigned long menu);
  // The entries of a menu's picture as bands of rows with ink, top to
  // bottom (the middle row of each); separators, a few pixels high, are no
  // entry.
  static std::vector<int> Bands(const Image& image);
  // Releases the right button over the entry of a menu.
  void Choose(unsigned long menu, int entryY);

  // The toolbar buttons of a window, left to right: the windows at the top
  // of the toolbar wider than minWidth and narrower than maxWidth, higher
  // than minHeight and lower than maxHeight.
  std::vector<unsigned long> ToolbarButtons(unsigned long window, int minWidth, int maxWidth, int minHeight,
                                            int maxHeight);
  // Clicks the left button in the middle of a window.
  void Press(unsigned long button);
  // Whether a control's label is drawn in black (an enabled control; a
  // disabled one shows it grey), waiting up to 10 s for the wanted look.
  bool LabelBlack(unsigned long control, bool wanted);

  // The serial number of the pointer's picture (it changes with the picture).
  unsigned long CursorSerial();
  // Presses the left button at a point of the screen and drags down by
  // dragDown pixels, until the pointer shows that a drag has begun.
  void StartDrag(int x, int y, int dragDown);
  // Moves the dragged thing from (x, y) over to (tx, ty) in steps.
  void DragOver(int x, int y, int tx, int ty);

  // The ink of a cell of a picture: per pixel, row by row, whether it
  // differs from the colour that most of the cell has; *any when one does.
  static std::vector<bool> CellInk(const Image& image, int x0, int y0, int width, int height, bool* any);

  // The glyphs of a font for the characters: per character the pixels its
  // glyph sets in the font's cell (cellWidth x cellHeight, row by row).
  // Empty masks, with a failure, when the font or its picture is missing.
  struct Glyphs {
    int cellWidth = 0, cellHeight = 0;
    std::map<char, std::vector<bool>> masks;
  };
  Glyphs FontGlyphs(const std::string& fontName, const std::string& chars);
  // The glyph masks of the font for the characters, whose cell is to be
  // cellWidth x cellHeight pixels (a fatal failure else).
  void LoadCellGlyphs(const std::string& fontName, const std::string& chars, int cellWidth, int cellHeight,
                      std::map<char, std::vector<bool>>* masks);

  // The character of a cell of a picture of cells: its ink (the pixels
  // not in the colour that most of the cell has) compared with the glyphs,
  // first over the whole cell, then without the top and the two bottom
  // pixel rows, which may carry the lines that frame a header or mark a
  // row; ' ' an empty cell, '?' an unknown glyph.
  static char GlyphOfCell(const Image& image, const Glyphs& glyphs, int column, int line);
  // The text lines of a picture of cells, trailing blanks cut.
  static std::vector<std::string> TextOfCells(const Image& image, const Glyphs& glyphs);
  // The lines of a text file such as the command log that LOG.OPEN keeps,
  // each without its leading blank.
  static std::vector<std::string> LinesOfLog(const std::string& path);
  // The lines joined, each with its newline (for failure messages).
  static std::string Joined(const std::vector<std::string>& lines);
  // The window below a window record that shows its cells as a list does:
  // the largest one that is a whole number of cells wide and high (0 none).
  unsigned long WholeCellArea(unsigned long window, const Glyphs& glyphs);
  // The same once the window has drawn it (0 after the timeout).
  unsigned long WaitForWholeCellArea(unsigned long window, const Glyphs& glyphs,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The glyphs of the list font for the printable characters.
  Glyphs ListFontGlyphs();
  // Looks at the cell area until the check of its text holds (the timeout
  // at most); the text last seen.
  std::vector<std::string> WaitForCellText(unsigned long area, const Glyphs& glyphs,
                                           const std::function<bool(const std::vector<std::string>&)>& check,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits for a line of the text file (the command log), from line `from`
  // on, that the pattern finds, ignoring case (the timeout at most); empty
  // when none came.
  static std::string WaitForLogLine(const std::string& path, const std::string& pattern, std::size_t from = 0,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

  _XDisplay* display() { return display_.get(); }

  x11test::Xvfb server_;
  x11test::Background program_;
  std::string dir_;
  unsigned long main_ = 0;
  // Cleared by tests that end the program themselves.
  bool expectRunning_ = true;

 private:
  struct DisplayCloser {
    void operator()(_XDisplay* d) const;
  };
  std::unique_ptr<_XDisplay, DisplayCloser> display_;
};

// The luminance of a 0xRRGGBB pixel, 0 to 255.
int Luminance(unsigned long rgb);

// The viewable override-redirect windows on the screen more than 20 pixels
// wide: popup menus.
std::vector<unsigned long> Popups(_XDisplay* d);
// The viewable top-level windows that are no popup menus, by id.
std::vector<unsigned long> TopLevels(_XDisplay* d);
// The program's main window: the viewable top-level window whose class
// names the program ("kvnview"; 0 none).  Its title does not find it: the
// title follows the program loaded, and the toolkit's hidden window of the
// program bears the name "kvnview" too.
unsigned long MainWindowOf(_XDisplay* d);
