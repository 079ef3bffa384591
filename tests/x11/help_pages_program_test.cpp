// The help pages of the built help database in the real program on X:
// HELP on a command or a message opens its page in a text window, at the
// line with its name (drawn as the highlighted cursor line, as long as the
// name); the help window's Content page and Command Tree page are filled.
// Screenshots are kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

// The cell width of the default fonts.
constexpr int kCell = 8;

class HelpPagesProgramTest : public ProgramDisplayTest {
 protected:
  // The longest highlighted run of a window: the width of the widest band
  // of pixel columns that are dark over most of one text line (a cursor
  // line drawn in inverse video is dark behind its glyphs).
  int HighlightWidth(unsigned long window) {
    const Image image = Capture(window);
    int best = 0;
    const int line = 16;
    for (int y = 0; y + line <= image.height / 2; ++y) {
      int run = 0, gap = 0;
      for (int x = 0; x < image.width; ++x) {
        int dark = 0;
        for (int j = 0; j < line; ++j) dark += Luminance(image.At(x, y + j)) < 96 ? 1 : 0;
        if (dark >= line * 2 / 3) {
          run += gap + 1;
          gap = 0;
          best = std::max(best, run);
        } else if (run > 0 && ++gap > 2) {
          run = gap = 0;
        }
      }
    }
    return best;
  }

  // The number of text lines of a window: bands of rows with dark pixels in
  // its left third (where the pages' names stand; the descriptions beside
  // them may run from line to line with their descenders).
  int TextLines(unsigned long window) {
    const Image image = Capture(window);
    int lines = 0;
    bool inText = false;
    for (int y = 0; y < image.height; ++y) {
      int dark = 0;
      for (int x = 0; x < image.width / 3; ++x) dark += Luminance(image.At(x, y)) < 96 ? 1 : 0;
      const bool text = dark > 2 && dark < image.width / 2;
      if (text && !inText) ++lines;
      inText = text;
    }
    return lines;
  }
};

TEST_F(HelpPagesProgramTest, HelpOnACommandOrMessageOpensItsPage) {
  struct Case {
    const char* command;
    const char* page;  // the name the page begins with
  };
  const Case cases[] = {
      {"HELP Data.dump", "Data.dump"},
      {"HELP Register.view", "Register.view"},
      {"HELP #FILE_ERRNFD", "#FILE_ERRNFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string title = std::string("B::") + c.command;
    ASSERT_TRUE(OpenByTyping({c.command}, title)) << program_.Stop();
    const unsigned long window = WindowId(title);
    const int expected = static_cast<int>(std::string(c.page).size()) * kCell;
    int width = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      width = HighlightWidth(window);
      if (width >= expected - kCell / 2 && width <= expected + kCell / 2) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_NEAR(width, expected, kCell / 2) << "the page does not begin with " << c.page;
    EXPECT_GT(TextLines(window), 6) << "the page shows too few lines";
  }
  Screenshot("x11_help_page.png");
}

TEST_F(HelpPagesProgramTest, ContentAndCommandTreePagesAreFilled) {
  ASSERT_TRUE(OpenByTyping({"HELP"}, "HELP")) << program_.Stop();
  const unsigned long help = WindowId("HELP");
  // The tabs and controls are text too: the content tree adds its two
  // documents below them, the command tree a screenful of commands.
  int content = 0;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end && content < 2;) {
    content = TextLines(help);
    std::this_thread::sleep_for(100ms);
  }
  TypeLine("HELP.TREE /OPEN");
  int tree = 0;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end && tree < content + 15;) {
    tree = TextLines(help);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(tree, content + 15) << "the command tree shows too few rows";
  Screenshot("x11_help_tree.png");
}

}  // namespace
