/*
 * Drives the real program on a private X server for a test: it starts server and program, sends
 * keys and pointer moves through xdotool, and reads results back from window pixels, xwininfo
 * output or log files. SetUp must reach its end before the helpers work, because they rely on the
 * display connection and main window it leaves behind. Keys go to the window under the pointer, so
 * typing depends on the pointer resting on the command line. Since the program draws in its own
 * time, helpers that wait for a result poll for it with a bound. Text is recognised by comparing
 * cell pixels with glyph masks drawn from the same font.
 */
#include "tests/x11/program_display.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

using namespace x11test;
using namespace std::chrono_literals;

namespace {
// Windows of the program come and go while the test looks at them: a
// request about one that is gone is no failure of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
// The handler before the test's, restored at its end.
XErrorHandler g_previousHandler = nullptr;
}  // namespace

void ProgramDisplayTest::DisplayCloser::operator()(_XDisplay* d) const {
  if (d) XCloseDisplay(d);
}

// The order matters: ProgramEnvironment and ProgramArguments are called once dir_ exists, because
// an override may write its configuration there and name it in the arguments. A skip or a failed
// assertion leaves the later members untouched, which TearDown has to cope with.
void ProgramDisplayTest::SetUp() {
  std::string why;
  if (!Xvfb::Available(why) || !ToolExists("xdotool") || !ToolExists("xwininfo")) GTEST_SKIP() << why;
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/kvnprogXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  ASSERT_TRUE(server_.Start(true));
  // The handler is process-wide and must be in place before the first request: Xlib's default one
  // ends the process on an error such as a window that vanished between two calls.
  g_previousHandler = XSetErrorHandler(&IgnoreXError);
  display_.reset(XOpenDisplay(server_.display().c_str()));
  ASSERT_TRUE(display_);
  EnvList env{{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}};
  for (auto& e : ProgramEnvironment()) env.push_back(std::move(e));
  std::vector<std::string> args{KVN_BINARY_DIR "/kvnview"};
  for (auto& a : ProgramArguments()) args.push_back(std::move(a));
  ASSERT_TRUE(program_.Start(args, server_.display(), env));
  // The sanitizer build starts slowly on a loaded machine.
  for (const auto end = std::chrono::steady_clock::now() + 60s; !main_ && std::chrono::steady_clock::now() < end;) {
    main_ = MainWindowOf(display());
    if (!main_) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(main_, 0u) << program_.Stop();
  PointAtCommandArea();
}

std::vector<std::string> ProgramDisplayTest::ProgramArguments() { return {"-c", KVN_SOURCE_DIR "/sys/config.kvn"}; }

// The script follows the configuration in one comma-separated argument. The temporary stream
// closes at the end of its statement, so the file is complete before the program starts. It needs
// dir_, so it can be called from a ProgramArguments override but not earlier.
std::vector<std::string> ProgramDisplayTest::ScriptArguments(const std::string& script) {
  std::ofstream(dir_ + "/t.cmm") << script;
  return {"-c", std::string(KVN_SOURCE_DIR) + "/sys/config.kvn," + dir_ + "/t.cmm"};
}

void ProgramDisplayTest::TearDown() {
  // Read before Stop, which ends the program and would make the answer meaningless.
  const bool running = program_.Running();
  const std::string output = program_.Stop();
  // An empty dir_ means that SetUp skipped or failed before creating it, so there is no program
  // run to judge and nothing to delete.
  if (!dir_.empty()) {
    if (expectRunning_) {
      EXPECT_TRUE(running) << output;
    }
    EXPECT_EQ(output.find("FATAL"), std::string::npos) << output;
    RunTool({"rm", "-rf", dir_}, "");
  }
  // Closed while the server still runs: losing the server under an open connection is an I/O
  // error, which IgnoreXError does not catch and on which Xlib exits the process.
  display_.reset();
  server_.Stop();
  if (g_previousHandler) XSetErrorHandler(g_previousHandler);
  g_previousHandler = nullptr;
}

// The timeout command bounds a hanging xdotool to ten seconds; its non-zero exit code then counts
// as failure like any other.
bool ProgramDisplayTest::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> all{"timeout", "10", "xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all, server_.display()).code == 0;
}

void ProgramDisplayTest::TypeLine(const std::string& line) {
  EXPECT_TRUE(Xdotool({"type", "--delay", "20", line}));
  EXPECT_TRUE(Xdotool({"key", "Return"}));
}

// Looks at least once, even with a zero timeout. A window that exists but is not mapped does not
// count, so true means it can be captured and clicked. The deadline is checked between looks, so
// one slow xwininfo call can overrun it.
bool ProgramDisplayTest::WindowNamed(const std::string& title, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    ToolResult r = RunTool({"timeout", "10", "xwininfo", "-name", title}, server_.display());
    if (r.code == 0 && r.output.find("IsViewable") != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

unsigned long ProgramDisplayTest::WindowId(const std::string& title) {
  ToolResult r = RunTool({"timeout", "10", "xwininfo", "-name", title}, server_.display());
  const std::string key = "Window id: ";
  const std::size_t at = r.output.find(key);
  // Base 16 accepts the 0x prefix and the conversion stops at the blank after the number. Zero,
  // never a valid window id, stands for no such window.
  return at == std::string::npos ? 0 : std::strtoul(r.output.c_str() + at + key.size(), nullptr, 16);
}

ProgramDisplayTest::Geometry ProgramDisplayTest::WindowGeometry(unsigned long window) {
  Geometry g;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display(), window, &a)) return g;
  // The attributes give a position relative to the parent; translating the window's own origin to
  // the root yields the screen coordinates that xdotool's mousemove takes.
  Window child = 0;
  XTranslateCoordinates(display(), window, DefaultRootWindow(display()), 0, 0, &g.x, &g.y, &child);
  g.width = a.width;
  g.height = a.height;
  return g;
}

namespace {

// The command line's frame: the topmost child of the command area, the one
// window of the main window with the fifty softkeys among its children.
Window CommandLineFrame(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  if (n >= 50) {
    int top = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && (!found || a.y < top)) {
        found = children[i];
        top = a.y;
      }
    }
  }
  for (unsigned int i = 0; i < n && !found; ++i) found = CommandLineFrame(d, children[i]);
  // Freed only here because the recursion above still reads the list.
  if (children) XFree(children);
  return found;
}

}  // namespace

void ProgramDisplayTest::PointAtCommandArea() {
  // On the command line itself: with no window manager the keys go to the
  // window under the pointer, and the main window hands them to its
  // command line (the softkey row below it would take them for itself).
  const Window line = CommandLineFrame(display(), main_);
  ASSERT_NE(line, 0u) << "no command line in the main window";
  const Geometry g = WindowGeometry(line);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)}));
}

// All lines are typed again on each of up to three attempts, so they must bear being executed
// repeatedly. The pointer is placed anew each time, since a window opened meanwhile or an earlier
// action may have left it elsewhere.
bool ProgramDisplayTest::OpenByTyping(const std::vector<std::string>& lines, const std::string& title) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    PointAtCommandArea();
    if (!Xdotool({"key", "Escape"})) return false;
    for (const std::string& line : lines) TypeLine(line);
    if (WindowNamed(title)) return true;
  }
  return false;
}

// A width or height of zero or less means up to the window's far edge: x = 10 in a window 200 wide
// gives 190 columns. Pixels come back row by row as 0xRRGGBB. If the window is gone or nothing
// remains to read, the image is returned without pixels.
ProgramDisplayTest::Image ProgramDisplayTest::Capture(unsigned long window, int x, int y, int width, int height) {
  Image image;
  XWindowAttributes a{};
  XSync(display(), False);
  if (!XGetWindowAttributes(display(), window, &a)) return image;
  if (width <= 0) width = a.width - x;
  if (height <= 0) height = a.height - y;
  if (width <= 0 || height <= 0) return image;
  XImage* xi = XGetImage(display(), window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                         ZPixmap);
  if (!xi) return image;
  // Each channel scaled to 8 bits, whatever the visual's masks.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    // Shifting the mask down leaves the channel's largest value, which then serves as divisor.
    // With a red mask of 0xF800 the shift is 11 and the mask becomes 31, so a red of 31 maps to
    // 255 and one of 16 to 131. A zero mask would never end the loop, hence the early return.
    if (mask == 0) return 0ul;
    int shift = 0;
    while (!(mask & 1)) mask >>= 1, ++shift;
    return ((pixel >> shift) & mask) * 255 / mask;
  };
  image.width = width;
  image.height = height;
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(xi, i, j);
      image.pixels.push_back(channel(p, xi->red_mask) << 16 | channel(p, xi->green_mask) << 8 |
                             channel(p, xi->blue_mask));
    }
  XDestroyImage(xi);
  return image;
}

// Walks the tree with an explicit stack; the start window itself is not in the result. An
// unviewable window is dropped together with everything below it, and one that disappears during
// the walk is passed over. The order is that of the walk, not of the screen, so callers sort or
// compare sizes.
std::vector<unsigned long> ProgramDisplayTest::Descendants(unsigned long window) {
  std::vector<unsigned long> all;
  std::vector<unsigned long> pending{window};
  while (!pending.empty()) {
    const Window w = pending.back();
    pending.pop_back();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &n)) continue;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display(), children[i], &a) || a.map_state != IsViewable) continue;
      all.push_back(children[i]);
      pending.push_back(children[i]);
    }
    if (children) XFree(children);
  }
  return all;
}

// Takes the windows without children as controls and returns them in reading order, top to bottom
// and then left to right, with positions relative to the given window. Rows are compared by exact
// y, so a control one pixel lower sorts after its whole row.
std::vector<ProgramDisplayTest::Control> ProgramDisplayTest::Controls(unsigned long window) {
  const Geometry top = WindowGeometry(window);
  std::vector<Control> controls;
  for (const unsigned long w : Descendants(window)) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &n)) continue;
    if (children) XFree(children);
    // The count includes unmapped children, so a window whose children are all hidden is not taken
    // for a control.
    if (n != 0) continue;
    Control c;
    c.window = w;
    c.at = WindowGeometry(w);
    c.at.x -= top.x;
    c.at.y -= top.y;
    c.pixels = Capture(w);
    controls.push_back(c);
  }
  std::sort(controls.begin(), controls.end(), [](const Control& a, const Control& b) {
    return a.at.y != b.at.y ? a.at.y < b.at.y : a.at.x < b.at.x;
  });
  return controls;
}

// Picks the largest childless descendant by area, on the premise that the cell area outsizes the
// controls around it. The first one found keeps a tie, and 0 means there is none. WholeCellArea is
// the stricter choice when the font is known.
unsigned long ProgramDisplayTest::CellArea(unsigned long window) {
  unsigned long best = 0;
  long bestArea = 0;
  for (const unsigned long w : Descendants(window)) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &n)) continue;
    if (children) XFree(children);
    XWindowAttributes a{};
    if (n == 0 && XGetWindowAttributes(display(), w, &a) && static_cast<long>(a.width) * a.height > bestArea) {
      bestArea = static_cast<long>(a.width) * a.height;
      best = w;
    }
  }
  return best;
}

void ProgramDisplayTest::Screenshot(const std::string& name) {
  // Pictures are an extra for the reader of a test run, so a machine without the import tool
  // simply goes without them.
  if (!ToolExists("import")) return;
  const std::string path = std::string(KVN_BINARY_DIR) + "/" + name;
  ToolResult r = RunTool({"timeout", "20", "import", "-window", "root", path}, server_.display(), 30000ms);
  EXPECT_EQ(r.code, 0) << r.output;
}

// Draws the characters side by side into an off-screen pixmap and cuts it into cells, giving each
// character a row-by-row mask that is true where the glyph has ink. This needs a fixed-width font:
// with cells 8 wide, the second character is read from columns 8 to 15. The characters must be
// non-empty and distinct, since a repeated one would append a second cell to its mask.
ProgramDisplayTest::Glyphs ProgramDisplayTest::FontGlyphs(const std::string& fontName, const std::string& chars) {
  Glyphs glyphs;
  XFontStruct* font = XLoadQueryFont(display(), fontName.c_str());
  if (!font) {
    ADD_FAILURE() << "no font " << fontName;
    return glyphs;
  }
  glyphs.cellWidth = font->max_bounds.width;
  glyphs.cellHeight = font->ascent + font->descent;
  const int width = glyphs.cellWidth * static_cast<int>(chars.size());
  const Window root = DefaultRootWindow(display());
  const Pixmap pixmap = XCreatePixmap(display(), root, static_cast<unsigned>(width),
                                      static_cast<unsigned>(glyphs.cellHeight),
                                      static_cast<unsigned>(DefaultDepth(display(), DefaultScreen(display()))));
  XGCValues values{};
  values.font = font->fid;
  values.foreground = BlackPixel(display(), DefaultScreen(display()));
  const GC gc = XCreateGC(display(), pixmap, GCFont | GCForeground, &values);
  // A new pixmap has undefined contents, so it is blacked out first; the ink test below counts
  // whatever is not black.
  XFillRectangle(display(), pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(glyphs.cellHeight));
  XSetForeground(display(), gc, WhitePixel(display(), DefaultScreen(display())));
  // The y argument is the baseline, so drawing at the ascent puts the top of the font box on row
  // 0.
  XDrawString(display(), pixmap, gc, 0, font->ascent, chars.c_str(), static_cast<int>(chars.size()));
  XImage* image = XGetImage(display(), pixmap, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(glyphs.cellHeight), AllPlanes, ZPixmap);
  if (image) {
    const unsigned long black = BlackPixel(display(), DefaultScreen(display()));
    for (std::size_t i = 0; i < chars.size(); ++i) {
      std::vector<bool>& mask = glyphs.masks[chars[i]];
      for (int y = 0; y < glyphs.cellHeight; ++y)
        for (int x = 0; x < glyphs.cellWidth; ++x)
          mask.push_back(XGetPixel(image, static_cast<int>(i) * glyphs.cellWidth + x, y) != black);
    }
    XDestroyImage(image);
  } else {
    ADD_FAILURE() << "no picture of the glyphs of " << fontName;
  }
  XFreeGC(display(), gc);
  XFreePixmap(display(), pixmap);
  XFreeFont(display(), font);
  return glyphs;
}

// Also checks that the font has the cell size the test assumes, as masks of another size could not
// be compared with the window's cells. On failure the caller's map is left unchanged. The result
// goes through a pointer because the ASSERT macros need a function returning void.
void ProgramDisplayTest::LoadCellGlyphs(const std::string& fontName, const std::string& chars, int cellWidth,
                                        int cellHeight, std::map<char, std::vector<bool>>* masks) {
  Glyphs glyphs = FontGlyphs(fontName, chars);
  ASSERT_FALSE(glyphs.masks.empty());
  ASSERT_EQ(glyphs.cellWidth, cellWidth);
  ASSERT_EQ(glyphs.cellHeight, cellHeight);
  *masks = std::move(glyphs.masks);
}

namespace {
// The viewable children of the root window that the check takes.
template <typename Check>
std::vector<unsigned long> ViewableTopLevels(Display* d, Check check) {
  std::vector<unsigned long> found;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  // XQueryTree lists the children from bottom to top of the stacking order, and the result keeps
  // that order.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return found;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && check(a))
      found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}
}  // namespace

std::vector<unsigned long> Popups(Display* d) {
  // Menus and similar popups bypass the window manager through override_redirect. The position and
  // width conditions drop those parked off the screen or too narrow to be a menu.
  return ViewableTopLevels(d, [](const XWindowAttributes& a) {
    return a.override_redirect && a.x >= 0 && a.y >= 0 && a.width > 20;
  });
}

std::vector<unsigned long> TopLevels(Display* d) {
  std::vector<unsigned long> found = ViewableTopLevels(d, [](const XWindowAttributes& a) { return !a.override_redirect; });
  // Sorting by id makes two calls comparable even if the windows were restacked between them.
  std::sort(found.begin(), found.end());
  return found;
}

unsigned long MainWindowOf(Display* d) {
  for (unsigned long w : TopLevels(d)) {
    // The instance name identifies the program's window. A window without the class property
    // yields no hint and is passed over, which is normal while the program starts and SetUp keeps
    // asking. Both strings belong to the caller and are freed before the result is returned.
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) continue;
    const bool program = hint.res_name && std::string(hint.res_name) == "kvnview";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (program) return w;
  }
  return 0;
}

std::vector<std::string> ProgramDisplayTest::Titles(const std::regex& pattern) {
  std::vector<std::string> titles;
  const ToolResult r = RunTool({"timeout", "10", "xwininfo", "-root", "-tree"}, server_.display());
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t open = line.find(" \""), close = line.find("\":");
    // In a line such as 0x400003 "B::List": the title lies between blank-quote and quote-colon.
    // Lines without a title lack one of these marks, and an empty title puts the closing mark
    // exactly at open + 2, so both are skipped.
    if (open == std::string::npos || close == std::string::npos || close <= open + 2) continue;
    const std::string title = line.substr(open + 2, close - open - 2);
    if (std::regex_match(title, pattern)) titles.push_back(title);
  }
  return titles;
}

// Returns with the right button still held down; Choose releases it over an entry. The position is
// relative to the window. The topmost popup is returned, or 0 if none appears within about ten
// seconds.
unsigned long ProgramDisplayTest::PressForMenu(unsigned long window, int x, int y) {
  const Geometry g = WindowGeometry(window);
  // Two moves one pixel apart make sure the window sees a motion event even if the pointer was
  // already at the target.
  EXPECT_TRUE(Xdotool({"mousemove", std::to_string(g.x + x - 1), std::to_string(g.y + y)}));
  EXPECT_TRUE(Xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)}));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Xdotool({"mousedown", "3"}));
  for (int i = 0; i < 100; ++i) {
    const std::vector<unsigned long> popups = Popups(display());
    if (!popups.empty()) return popups.back();
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

// A menu may still be drawing itself, so its entries count once two successive looks agree and are
// not empty. After fifty looks the last one is returned as it is.
std::vector<int> ProgramDisplayTest::Entries(unsigned long menu) {
  std::vector<int> entries, last;
  for (int i = 0; i < 50; ++i) {
    entries = Bands(Capture(menu));
    if (!entries.empty() && entries == last) break;
    last = entries;
    std::this_thread::sleep_for(100ms);
  }
  return entries;
}

// Finds rows of text as runs of pixel rows with ink and returns the middle y of each. Ink on rows
// 10 to 19 ends at y = 20 and gives 15. Runs under six rows, such as separator lines, are dropped.
std::vector<int> ProgramDisplayTest::Bands(const Image& image) {
  std::vector<int> entries;
  if (image.width <= 0 || image.height <= 2) return entries;
  // Row 2 at half width is taken as background, so it must lie above the first entry's text; the
  // height check above keeps the read inside the image.
  const int paper = Luminance(image.At(image.width / 2, 2));
  int start = -1;
  // One step past the last row, where no ink is found, closes a run that reaches the bottom edge.
  for (int y = 0; y <= image.height; ++y) {
    bool ink = false;
    // Four columns on either side are left out so that the frame does not count as ink.
    for (int x = 4; y < image.height && x < image.width - 4 && !ink; ++x)
      ink = std::abs(Luminance(image.At(x, y)) - paper) > 60;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      if (y - start >= 6) entries.push_back((start + y) / 2);
      start = -1;
    }
  }
  return entries;
}

// Completes PressForMenu: entryY is a position as returned by Entries, relative to the menu. The
// pause gives the menu time to notice the pointer before the button goes up.
void ProgramDisplayTest::Choose(unsigned long menu, int entryY) {
  const Geometry p = WindowGeometry(menu);
  EXPECT_TRUE(Xdotool({"mousemove", std::to_string(p.x + p.width / 2), std::to_string(p.y + entryY)}));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(Xdotool({"mouseup", "3"}));
}

// The most frequent colour of the cell counts as background and everything else as ink, so
// inverted or coloured cells give the same mask as plain ones. The cell must not be empty and must
// lie within the image.
std::vector<bool> ProgramDisplayTest::CellInk(const Image& image, int x0, int y0, int width, int height, bool* any) {
  std::map<unsigned long, int> count;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ++count[image.At(x0 + x, y0 + y)];
  const unsigned long paper =
      std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  std::vector<bool> ink;
  *any = false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      ink.push_back(image.At(x0 + x, y0 + y) != paper);
      *any |= ink.back();
    }
  return ink;
}

// The y tested is relative to the parent, so this finds windows at the top edge of their own
// parent. All four size limits are exclusive, and the result runs from left to right on the
// screen.
std::vector<unsigned long> ProgramDisplayTest::ToolbarButtons(unsigned long window, int minWidth, int maxWidth,
                                                              int minHeight, int maxHeight) {
  std::vector<std::pair<int, unsigned long>> found;
  for (const unsigned long w : Descendants(window)) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display(), w, &a) && a.y == 0 && a.width > minWidth && a.width < maxWidth &&
        a.height > minHeight && a.height < maxHeight)
      found.emplace_back(WindowGeometry(w).x, w);
  }
  std::sort(found.begin(), found.end());
  std::vector<unsigned long> buttons;
  for (const auto& f : found) buttons.push_back(f.second);
  return buttons;
}

void ProgramDisplayTest::Press(unsigned long button) {
  const Geometry g = WindowGeometry(button);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)}));
  ASSERT_TRUE(Xdotool({"click", "1"}));
}

// The serial changes with the displayed cursor picture, so comparing two values tells whether the
// pointer changed its shape. Zero means that no picture could be had.
unsigned long ProgramDisplayTest::CursorSerial() {
  XFixesCursorImage* image = XFixesGetCursorImage(display());
  if (!image) return 0;
  const unsigned long serial = image->cursor_serial;
  XFree(image);
  return serial;
}

// Leaves the left button held down for DragOver and a later release. The pointer moves down in
// steps of four pixels, so dragDown = 10 gives moves to 4 and 8, and a value below 4 gives none.
void ProgramDisplayTest::StartDrag(int x, int y, int dragDown) {
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x - 1), std::to_string(y)}));
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
  // Taken after the pointer has arrived, because entering the window may itself change the cursor
  // and would look like the start of a drag.
  const unsigned long pointerPicture = CursorSerial();
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  for (int dy = 4; dy <= dragDown; dy += 4)
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y + dy)}));
  // The drag has begun when the pointer shows its icon.
  bool dragging = false;
  for (int i = 0; i < 100 && !dragging; ++i) {
    dragging = CursorSerial() != pointerPicture;
    if (!dragging) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(dragging) << "no drag from the list";
}

// Eight intermediate moves let the windows on the way see the drag. Integer division still lands
// exactly on the target: from x = 100 to 120 the stops are 102, 105, 107, 110, 112, 115, 117 and
// 120.
void ProgramDisplayTest::DragOver(int x, int y, int tx, int ty) {
  for (int step = 1; step <= 8; ++step)
    ASSERT_TRUE(
        Xdotool({"mousemove", std::to_string(x + (tx - x) * step / 8), std::to_string(y + (ty - y) * step / 8)}));
}

// A cell of one colour is a blank. Otherwise a mask must match exactly; an unknown pattern gives a
// question mark. The glyphs must have the cell size the image was drawn with.
char ProgramDisplayTest::GlyphOfCell(const Image& image, const Glyphs& glyphs, int column, int line) {
  bool any = false;
  const std::vector<bool> ink = CellInk(image, column * glyphs.cellWidth, line * glyphs.cellHeight, glyphs.cellWidth,
                                        glyphs.cellHeight, &any);
  if (!any) return ' ';
  // The second pass ignores the top row and the bottom two, so a cell with a line along its edge
  // can still be read: with 16 rows, rows 1 to 13 are compared. Characters differing only in the
  // ignored rows resolve to the lowest code, which is why the exact pass comes first.
  for (const int skip : {0, 1}) {
    for (const auto& [ch, mask] : glyphs.masks) {
      bool same = true;
      for (int y = skip; y < glyphs.cellHeight - 2 * skip && same; ++y)
        for (int x = 0; x < glyphs.cellWidth && same; ++x) {
          const auto i = static_cast<std::size_t>(y * glyphs.cellWidth + x);
          same = mask[i] == ink[i];
        }
      if (same) return ch;
    }
  }
  return '?';
}

std::vector<std::string> ProgramDisplayTest::TextOfCells(const Image& image, const Glyphs& glyphs) {
  std::vector<std::string> lines;
  if (glyphs.cellWidth <= 0 || glyphs.cellHeight <= 0) return lines;
  // Only cells that fit completely are read; a partial line or column at the edge is left out.
  for (int l = 0; (l + 1) * glyphs.cellHeight <= image.height; ++l) {
    std::string text;
    for (int c = 0; (c + 1) * glyphs.cellWidth <= image.width; ++c) text.push_back(GlyphOfCell(image, glyphs, c, l));
    // For a line of blanks the search returns npos, and adding 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(text);
  }
  return lines;
}

std::vector<std::string> ProgramDisplayTest::LinesOfLog(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // The first character of each line is dropped. An empty line is kept as it is, because substr(1)
  // would throw on it.
  for (std::string line; std::getline(in, line);) lines.push_back(line.empty() ? line : line.substr(1));
  return lines;
}

std::string ProgramDisplayTest::Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// Takes the largest descendant whose width and height are both whole multiples of the cell,
// whether or not it has children. Zero means none fits yet, for instance while the window is still
// being laid out.
unsigned long ProgramDisplayTest::WholeCellArea(unsigned long window, const Glyphs& glyphs) {
  if (glyphs.cellWidth <= 0 || glyphs.cellHeight <= 0) return 0;
  unsigned long best = 0;
  long bestArea = 0;
  for (const unsigned long w : Descendants(window)) {
    const Geometry g = WindowGeometry(w);
    if (g.width % glyphs.cellWidth != 0 || g.height % glyphs.cellHeight != 0) continue;
    if (static_cast<long>(g.width) * g.height > bestArea) bestArea = static_cast<long>(g.width) * g.height, best = w;
  }
  return best;
}

unsigned long ProgramDisplayTest::WaitForWholeCellArea(unsigned long window, const Glyphs& glyphs,
                                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  unsigned long area = WholeCellArea(window, glyphs);
  while (!area && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    area = WholeCellArea(window, glyphs);
  }
  return area;
}

ProgramDisplayTest::Glyphs ProgramDisplayTest::ListFontGlyphs() {
  std::string chars;
  // The blank is left out because GlyphOfCell recognises it without a mask.
  for (char c = '!'; c <= '~'; ++c) chars.push_back(c);
  return FontGlyphs("kvn-lsys-16", chars);
}

// Returns the last text read whether or not the check accepted it, so the caller must test it
// again; a failure can then show what was on the screen.
std::vector<std::string> ProgramDisplayTest::WaitForCellText(
    unsigned long area, const Glyphs& glyphs, const std::function<bool(const std::vector<std::string>&)>& check,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> text = TextOfCells(Capture(area), glyphs);
  while (!check(text) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    text = TextOfCells(Capture(area), glyphs);
  }
  return text;
}

// Reads the whole file afresh on each look, as the program may still be writing it. Lines before
// index from are ignored, so a test can pass over what was logged earlier. The match ignores case
// and may lie anywhere in the line; an empty string means the time ran out.
std::string ProgramDisplayTest::WaitForLogLine(const std::string& path, const std::string& pattern, std::size_t from,
                                               std::chrono::milliseconds timeout) {
  const std::regex re(pattern, std::regex::icase);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    const std::vector<std::string> lines = LinesOfLog(path);
    for (std::size_t i = from; i < lines.size(); ++i)
      if (std::regex_search(lines[i], re)) return lines[i];
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

// Weighted brightness in integers from 0 to 255. The weights add up to 1000, so white gives 255,
// while pure red gives 76 and pure blue 29.
int Luminance(unsigned long rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  return (299 * r + 587 * g + 114 * b) / 1000;
}

bool ProgramDisplayTest::LabelBlack(unsigned long control, bool wanted) {
  // Starting from the opposite of the wanted state forces at least one look. The result is the
  // state last seen, so it equals wanted unless about ten seconds passed without the change.
  bool black = !wanted;
  for (int i = 0; i < 100 && black != wanted; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Image image = Capture(control);
    // One pixel darker than 40 is enough to count as black, and an image without pixels counts as
    // not black.
    black = std::any_of(image.pixels.begin(), image.pixels.end(), [](unsigned long p) { return Luminance(p) < 40; });
  }
  return black;
}
