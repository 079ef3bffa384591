// The trigger-program editor of the real program (Xvfb, the shipped
// configuration): Analyzer.Program opens the editor, and the main softkey
// row follows what is typed there.  After " TRIGGER.A " it offers IF, the
// line end and the commands (the counter name locked); after " TRIGGER.A,"
// only the commands: IF and the line end are drawn locked then, the
// command keys as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/softkey_row.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class TriggerEditorTest : public SoftkeyRowTest {
 protected:
  // The label's pixels of a face: those unlike its corner.
  static std::vector<bool> Ink(const Image& image) {
    std::vector<bool> ink;
    for (unsigned long p : image.pixels) ink.push_back(p != image.pixels.front());
    return ink;
  }
  // The width of the label's ink (a label drawn grey may carry a shadow one
  // pixel beside it).
  static int InkWidth(const Image& image) {
    int left = image.width, right = -1;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.At(x, y) != image.pixels.front()) left = std::min(left, x), right = std::max(right, x);
    return right - left + 1;
  }
  static int InkCount(const Image& image) {
    const std::vector<bool> ink = Ink(image);
    return static_cast<int>(std::count(ink.begin(), ink.end(), true));
  }
  // A label drawn for a key that acts is black, a locked one grey.
  static bool Black(const Image& image) {
    int darkest = 255;
    for (unsigned long p : image.pixels) darkest = std::min(darkest, Luminance(p));
    return darkest <= 60;
  }
  // The looks of the first keys: per key whether its label is black, once
  // the row shows the wanted looks (or after 10 s).
  std::vector<Image> RowWhen(const std::vector<bool>& black) {
    std::vector<Image> faces;
    for (int i = 0; i < 100; ++i) {
      const std::vector<unsigned long> keys = ShownKeys();
      faces.clear();
      bool match = keys.size() >= black.size();
      for (std::size_t k = 0; match && k < black.size(); ++k) {
        faces.push_back(Face(keys[k]));
        match = InkCount(faces.back()) > 10 && Black(faces.back()) == black[k];
      }
      if (match) return faces;
      std::this_thread::sleep_for(100ms);
    }
    return faces;
  }

};

TEST_F(TriggerEditorTest, AfterACommandAndItsCommaTheRowOffersOnlyCommands) {
  ASSERT_NE(holder_, 0u);
  const std::string file = dir_ + "/t.ts";
  const std::string title = "B::Analyzer.Program " + file;
  ASSERT_TRUE(OpenByTyping({"Analyzer.Program " + file}, title));
  const unsigned long editor = WindowId(title);
  ASSERT_NE(editor, 0u);
  const Geometry g = WindowGeometry(editor);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 3), std::to_string(g.y + g.height * 6 / 10),
                       "click", "1"}));

  // IF, <return>, <name> (locked), then the commands as far as the row
  // holds them before its "other" key: BREAK, Bus., CONTinue, Counter., GOTO.
  const std::vector<bool> afterCommand = {true, true, false, true, true, true, true, true};
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", " TRIGGER.A "}));
  const std::vector<Image> open = RowWhen(afterCommand);
  Screenshot("x11_trigger_editor_after_command.png");
  ASSERT_EQ(open.size(), afterCommand.size());
  for (std::size_t k = 0; k < afterCommand.size(); ++k)
    EXPECT_EQ(Black(open[k]), afterCommand[k]) << "key " << k << " after \" TRIGGER.A \"";

  // After the comma IF and <return> are locked: the same labels in grey,
  // the command keys unchanged.
  ASSERT_TRUE(Xdotool({"key", "BackSpace"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", ","}));
  std::vector<bool> afterComma = afterCommand;
  afterComma[0] = afterComma[1] = false;
  const std::vector<Image> comma = RowWhen(afterComma);
  Screenshot("x11_trigger_editor_after_comma.png");
  ASSERT_EQ(comma.size(), afterComma.size());
  for (std::size_t k = 0; k < afterComma.size(); ++k) {
    EXPECT_EQ(Black(comma[k]), afterComma[k]) << "key " << k << " after \" TRIGGER.A,\"";
    if (k >= 2) {
      EXPECT_TRUE(comma[k] == open[k]) << "key " << k << " changed";
    } else {
      EXPECT_LE(std::abs(InkWidth(comma[k]) - InkWidth(open[k])), 2) << "key " << k << " shows another label";
    }
  }
}

}  // namespace
