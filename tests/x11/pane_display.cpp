/*
 * Plays the recorded screen requests into a decoder and to an X server, then reads the pane's
 * pixels back and checks that the two agree. Play feeds decoder_ and player_ from the same
 * streams, so Sent gives the text a pane should show, while Capture and TextOf give the text it
 * does show. Shown polls until they match. The cell readers depend on cellWidth_, cellHeight_ and
 * the glyph maps, which LoadGlyphs fills on the first successful call of Shown.
 */
#include "tests/x11/pane_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/sys.h"
#include "tests/support/screen_recorder.h"
#include "window/scr.h"
#include "window/win.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

void PaneDisplayTest::DisplayCloser::operator()(_XDisplay* d) const { XCloseDisplay(d); }

void PaneDisplayTest::Pass() {
  SYS_UpdateWindows(0);
  WIN_RedrawPass();
  Play();
}

void PaneDisplayTest::Play() {
  for (const auto& r : ScreenRecorder::Requests()) {
    decoder_.Apply(r.stream);
    ASSERT_TRUE(player_.Send(r.stream));
  }
  // Without this the next Play would decode and send the same requests a second time.
  ScreenRecorder::Clear();
  ASSERT_TRUE(decoder_.Errors().empty()) << decoder_.Errors().front();
}

std::vector<std::string> PaneDisplayTest::Sent(const WindowRecord& w, int lines) const {
  std::vector<std::string> out;
  for (int line = 0; line < lines; ++line) out.push_back(Printable(decoder_.RowText(w.number, line)));
  return out;
}

std::string PaneDisplayTest::Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
  // For a text of blanks only, find_last_not_of returns npos and adding 1 wraps to 0, so the whole
  // text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PaneDisplayTest::CellLine(const WindowRecord& w, int line) {
  std::string text;
  for (int x = 0; x < std::min(w.bufferWidth, w.geometry.width); ++x)
    text.push_back(static_cast<char>(w.cells[static_cast<std::size_t>(line) * w.bufferWidth + x] & 0xFF));
  return Printable(text);
}

void PaneDisplayTest::LoadGlyphs(int cellWidth, int cellHeight) {
  Display* d = display_.get();
  XFontStruct* font = nullptr;
  // The font is chosen by its cell size alone. A loaded font of another size is freed and the
  // pointer cleared, so null after the loop means that none fitted.
  for (const char* name : {"kvn-lsys-16", "kvn-sys-13", "kvn-xsys-20"}) {
    font = XLoadQueryFont(d, name);
    if (font && font->max_bounds.width == cellWidth && font->ascent + font->descent == cellHeight) break;
    if (font) XFreeFont(d, font);
    font = nullptr;
  }
  ASSERT_NE(font, nullptr) << "no font of cells " << cellWidth << "x" << cellHeight;
  std::string chars;
  // The blank is left out because CellChar answers it for a cell without ink, before it looks in
  // the maps.
  for (char c = 33; c < 127; ++c) chars.push_back(c);
  const int width = cellWidth * static_cast<int>(chars.size());
  const int screen = DefaultScreen(d);
  const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(width),
                                      static_cast<unsigned>(cellHeight), static_cast<unsigned>(DefaultDepth(d, screen)));
  XGCValues values{};
  values.font = font->fid;
  values.foreground = WhitePixel(d, screen);
  const GC gc = XCreateGC(d, pixmap, GCFont | GCForeground, &values);
  // A new pixmap has undefined contents, so it is painted white before the same GC draws the
  // glyphs in black.
  XFillRectangle(d, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(cellHeight));
  XSetForeground(d, gc, BlackPixel(d, screen));
  XDrawString(d, pixmap, gc, 0, font->ascent, chars.c_str(), static_cast<int>(chars.size()));
  XImage* image = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(cellHeight),
                            AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    std::vector<bool> mask;
    // Row by row, left to right: CellChar must build its mask in the same order, or no lookup
    // would succeed.
    for (int y = 0; y < cellHeight; ++y)
      for (int x = 0; x < cellWidth; ++x)
        mask.push_back(XGetPixel(image, static_cast<int>(i) * cellWidth + x, y) == BlackPixel(d, screen));
    glyphs_[mask] = chars[i];
    trimmedGlyphs_[Trimmed(mask, cellWidth)] = chars[i];
  }
  XDestroyImage(image);
  XFreeGC(d, gc);
  XFreePixmap(d, pixmap);
  XFreeFont(d, font);
  cellWidth_ = cellWidth;
  cellHeight_ = cellHeight;
}

// A failed read gives an image of width and height 0. TextOf makes no lines of it, and Shown takes
// that as a reason to try again.
PaneDisplayTest::Image PaneDisplayTest::Capture(unsigned long window) const {
  Image out;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display_.get(), window, &a)) return out;
  XImage* image = XGetImage(display_.get(), window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.width = a.width;
  out.height = a.height;
  out.pixels.reserve(static_cast<std::size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) out.pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return out;
}

std::pair<unsigned long, unsigned long> PaneDisplayTest::CellColours(const Image& image, int column, int line) const {
  std::map<unsigned long, int> count;
  for (int y = 0; y < cellHeight_; ++y)
    for (int x = 0; x < cellWidth_; ++x) ++count[image.At(column * cellWidth_ + x, line * cellHeight_ + y)];
  std::vector<std::pair<int, unsigned long>> byCount;
  for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
  // Sorting through reverse iterators puts the largest count first. In a cell of 128 pixels with
  // 100 white and 28 black, white is the paper and black the ink.
  std::sort(byCount.rbegin(), byCount.rend());
  return {byCount[0].second, byCount.size() > 1 ? byCount[1].second : byCount[0].second};
}

// Ink is whatever differs from the cell's own paper, so a glyph reads the same in inverted or
// coloured cells. The full mask is tried before the trimmed one, since glyphs that differ only in
// their outer rows share one trimmed entry.
char PaneDisplayTest::CellChar(const Image& image, int column, int line) const {
  const unsigned long paper = CellColours(image, column, line).first;
  std::vector<bool> mask;
  bool any = false;
  for (int y = 0; y < cellHeight_; ++y)
    for (int x = 0; x < cellWidth_; ++x) {
      mask.push_back(image.At(column * cellWidth_ + x, line * cellHeight_ + y) != paper);
      any = any || mask.back();
    }
  if (!any) return ' ';
  if (const auto it = glyphs_.find(mask); it != glyphs_.end()) return it->second;
  // A line drawn along the top or bottom of the cell (underline, overline,
  // separator) is no part of the glyph.
  const std::vector<bool> trimmed = Trimmed(mask, cellWidth_);
  if (std::none_of(trimmed.begin(), trimmed.end(), [](bool b) { return b; })) return ' ';
  const auto it = trimmedGlyphs_.find(trimmed);
  return it == trimmedGlyphs_.end() ? '?' : it->second;
}

std::vector<bool> PaneDisplayTest::Trimmed(std::vector<bool> mask, int cellWidth) {
  const auto width = static_cast<std::size_t>(cellWidth);
  // The mask is stored by rows, so its first and last cellWidth entries are the top and bottom
  // rows. They are cleared, not removed, which keeps the size equal to that of the map keys.
  std::fill(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(width), false);
  std::fill(mask.end() - static_cast<std::ptrdiff_t>(width), mask.end(), false);
  return mask;
}

std::vector<std::string> PaneDisplayTest::TextOf(const Image& image) const {
  std::vector<std::string> lines;
  // Only whole cells are read, which keeps At inside the pixels: a height of 100 with cells of 16
  // gives 6 lines.
  for (int line = 0; (line + 1) * cellHeight_ <= image.height; ++line) {
    std::string text;
    for (int column = 0; (column + 1) * cellWidth_ <= image.width; ++column) text.push_back(CellChar(image, column, line));
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(text);
  }
  return lines;
}

PaneDisplayTest::Shot PaneDisplayTest::Shown(const WindowRecord& w, std::size_t from) {
  const x11test::Player::WindowInfo info = player_.Window(w.number);
  Shot shot;
  if (info.pane == 0) {
    ADD_FAILURE() << "the window is not on the server";
    return shot;
  }
  // Loaded once, with the cell size of the first window shown; later windows are read with the
  // same glyphs and size.
  if (glyphs_.empty()) LoadGlyphs(info.cellWidth, info.cellHeight);
  // A failed ASSERT in LoadGlyphs returns only from that function, so its result is checked here.
  if (glyphs_.empty()) return shot;
  const auto matches = [&](const std::vector<std::string>& sent) {
    if (shot.lines.size() < sent.size()) return false;
    for (std::size_t line = from; line < sent.size(); ++line) {
      const std::string& want = sent[line];
      const std::string& got = shot.lines[line];
      // Running to the longer of the two texts, with blanks for the missing end, makes surplus
      // text in the pane a mismatch too. A '.' that was sent accepts any picture, so "a.c" matches
      // "a?c".
      for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const char a = i < want.size() ? want[i] : ' ', b = i < got.size() ? got[i] : ' ';
        if (a != b && a != '.') return false;
      }
    }
    return true;
  };
  std::vector<std::string> sent;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    shot.image = Capture(info.pane);
    shot.lines = TextOf(shot.image);
    sent = Sent(w, static_cast<int>(shot.lines.size()));
    // An empty capture would match trivially, because Sent is then asked for 0 lines.
    if (!shot.lines.empty() && matches(sent)) return shot;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  Screenshot(unmatchedShot_);
  ADD_FAILURE() << "the pane does not show what the window sent:\n" << Joined(shot.lines) << "--- sent:\n"
                << Joined(sent);
  return shot;
}

std::string PaneDisplayTest::Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}
