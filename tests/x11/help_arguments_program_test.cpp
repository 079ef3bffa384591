// The real program on X: "HELP Data.dump" opens the command's page, and the
// window shows its name, its arguments and its options.  The text is read
// from the window's pixels: the expected lines are drawn with the program's
// font and looked for in the window, each below the one before.  A
// screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// An image reduced to ink (dark text) and paper.
struct InkImage {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool At(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

InkImage InkOf(const ProgramDisplayTest::Image& image) {
  InkImage r{image.width, image.height, {}};
  r.ink.reserve(image.pixels.size());
  for (unsigned long p : image.pixels) r.ink.push_back(Luminance(p) < 128);
  return r;
}

class HelpArgumentsProgramTest : public ProgramDisplayTest {
 protected:
  // The text as the font draws it, black on white, reduced to ink.
  InkImage Drawn(const std::string& fontName, const std::string& text) {
    Display* d = display();
    XFontStruct* font = XLoadQueryFont(d, fontName.c_str());
    if (!font) return {};
    const int width = XTextWidth(font, text.c_str(), static_cast<int>(text.size()));
    const int height = font->ascent + font->descent;
    const Window root = DefaultRootWindow(d);
    const Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
    XFillRectangle(d, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
    XSetFont(d, gc, font->fid);
    XDrawString(d, pixmap, gc, 0, font->ascent, text.c_str(), static_cast<int>(text.size()));
    InkImage r{width, height, {}};
    if (XImage* xi = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               AllPlanes, ZPixmap)) {
      const unsigned long black = BlackPixel(d, DefaultScreen(d));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) r.ink.push_back(XGetPixel(xi, x, y) == black);
      XDestroyImage(xi);
    } else {
      r.width = 0;
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XFreeFont(d, font);
    return r;
  }

  // Where the pattern stands in the image at or below row y0 ({-1, -1}: nowhere).
  // A place is first tried at the pattern's first ink pixel: the paper
  // there rules out nearly every place without comparing the blank rows of
  // the pattern above it.
  static std::pair<int, int> Find(const InkImage& image, const InkImage& pattern, int y0 = 0) {
    if (pattern.width == 0) return {-1, -1};
    int inkX = -1, inkY = -1;
    for (int j = 0; j < pattern.height && inkY < 0; ++j)
      for (int i = 0; i < pattern.width && inkY < 0; ++i)
        if (pattern.At(i, j)) inkX = i, inkY = j;
    for (int y = y0; y + pattern.height <= image.height; ++y)
      for (int x = 0; x + pattern.width <= image.width; ++x) {
        if (inkY >= 0 && !image.At(x + inkX, y + inkY)) continue;
        bool same = true;
        for (int j = 0; j < pattern.height && same; ++j)
          for (int i = 0; i < pattern.width && same; ++i) same = image.At(x + i, y + j) == pattern.At(i, j);
        if (same) return {x, y};
      }
    return {-1, -1};
  }
};

TEST_F(HelpArgumentsProgramTest, HelpOnDataDumpShowsItsNameArgumentsAndOptions) {
  const std::string title = "B::HELP Data.dump";
  ASSERT_TRUE(OpenByTyping({"HELP Data.dump"}, title)) << program_.Stop();
  const unsigned long window = WindowId(title);
  ASSERT_NE(window, 0u);
  // The lines of the page below its (highlighted) name line, in order: the
  // arguments and the options, then the first option explained (the
  // examples and the name's lines follow below the window's height).
  const std::vector<std::string> lines = {
      "Arguments:     <range>, <address> (or none)",
      "Options:       /NoHex",
      "/Long",
  };
  std::string font;
  InkImage shown;
  std::pair<int, int> first{-1, -1};
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end && first.first < 0;) {
    std::this_thread::sleep_for(100ms);
    shown = InkOf(Capture(window));
    for (const char* name : {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"}) {
      first = Find(shown, Drawn(name, lines[0]));
      if (first.first >= 0) {
        font = name;
        break;
      }
    }
  }
  Screenshot("x11_help_arguments.png");
  ASSERT_GE(first.first, 0) << "\"" << lines[0] << "\" is not shown\n" << program_.Stop();
  int previous = first.second;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::pair<int, int> at = Find(shown, Drawn(font, lines[i]), previous + 1);
    ASSERT_GE(at.second, 0) << "\"" << lines[i] << "\" is not shown below \"" << lines[i - 1] << "\"";
    // The labels stand in the column of the first; an explained option is
    // indented.
    if (lines[i].back() == ':' || lines[i].find(":  ") != std::string::npos)
      EXPECT_EQ(at.first, first.first) << lines[i];
    else
      EXPECT_GT(at.first, first.first) << lines[i];
    previous = at.second;
  }
  // The options name the dump's own: Track is among them, a made-up one not.
  EXPECT_GE(Find(shown, Drawn(font, "/Track")).first, 0);
  EXPECT_EQ(Find(shown, Drawn(font, "/Trace")).first, -1);
}

}  // namespace
