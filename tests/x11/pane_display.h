// A window's pane on a real X server read back as text: the requests the
// core recorded are decoded (what the window sent, cell by cell) and played
// to the server; the pane's pixels are read back with the glyphs of the
// window font and compared with the cells sent.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/screen_decoder.h"
#include "tests/x11/debugger_display.h"

struct WindowRecord;

class PaneDisplayTest : public DebuggerDisplayTest {
 public:
  // The pixels of a window.
  struct Image {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  };
  // What one capture of the window showed: the text of every pane line read
  // from its pixels, and the pixels.
  struct Shot {
    std::vector<std::string> lines;
    Image image;
  };

 protected:
  // unmatchedShot: the name of the screenshot kept when a pane never shows
  // what its window sent.
  explicit PaneDisplayTest(std::string unmatchedShot) : unmatchedShot_(std::move(unmatchedShot)) {}

  // One pass of the main loop's window update; what it sent is decoded and
  // played to the server.
  void Pass();
  // Decodes and plays what the windows sent so far.
  void Play();

  // The lines of a window the display was sent (control characters as '.').
  std::vector<std::string> Sent(const WindowRecord& w, int lines) const;
  // The text with control characters as '.', trailing blanks cut.
  static std::string Printable(std::string text);
  // The buffer line of the window's own cells, as wide as the window.
  static std::string CellLine(const WindowRecord& w, int line);

  // The glyphs of the window font, by the pixels they set in a cell.
  void LoadGlyphs(int cellWidth, int cellHeight);
  Image Capture(unsigned long window) const;
  // The paper of a cell (the colour most of its pixels have) and its ink
  // (the other colour, the paper when there is none).
  std::pair<unsigned long, unsigned long> CellColours(const Image& image, int column, int line) const;
  // The character a cell of the picture shows: ' ' without ink, '?' for a
  // picture that is no glyph of the font.
  char CellChar(const Image& image, int column, int line) const;
  // A cell's mask without its top and bottom pixel rows.
  static std::vector<bool> Trimmed(std::vector<bool> mask, int cellWidth);
  std::vector<std::string> TextOf(const Image& image) const;
  // The pane once its pixels show, cell by cell, the lines the window
  // sent from line `from` on (a control character of the cells matches any
  // picture); after ten seconds what it shows then.
  Shot Shown(const WindowRecord& w, std::size_t from = 0);
  // The lines joined, each with its newline (for failure messages).
  static std::string Joined(const std::vector<std::string>& lines);

  struct DisplayCloser {
    void operator()(_XDisplay* d) const;
  };
  std::unique_ptr<_XDisplay, DisplayCloser> display_;
  ScreenDecoder decoder_;
  std::map<std::vector<bool>, char> glyphs_, trimmedGlyphs_;
  int cellWidth_ = 0, cellHeight_ = 0;

 private:
  std::string unmatchedShot_;
};
