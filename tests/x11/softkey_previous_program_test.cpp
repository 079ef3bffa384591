// The real program's main softkey row worked by mouse (Xvfb, the shipped
// configuration): a folder opened from the first row ("run ctrl") draws
// its last key, "previous", as a key that can be pressed, and a click on it
// brings the first row back; after a line that failed, Escape brings the
// first row back too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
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

class SoftkeyPreviousTest : public SoftkeyRowTest {
 protected:
  std::vector<Image> Faces(const std::vector<unsigned long>& keys) {
    std::vector<Image> out;
    for (unsigned long k : keys) out.push_back(Face(k));
    return out;
  }
  // The pixels of a face unlike its corner: its label's ink.
  static int Ink(const Image& image) {
    int n = 0;
    for (unsigned long p : image.pixels) n += p != image.pixels.front();
    return n;
  }
  // The darkest pixel of a face: a label drawn sensitive is black, one drawn
  // insensitive is grey.
  static int Darkest(const Image& image) {
    int darkest = 255;
    for (unsigned long p : image.pixels) darkest = std::min(darkest, Luminance(p));
    return darkest;
  }
  void Click(unsigned long key) {
    const Geometry g = WindowGeometry(key);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click",
                         "1"}));
  }
  // Waits until the faces of the keys are those given (true) or 5 s passed.
  bool WaitForFaces(const std::vector<unsigned long>& keys, const std::vector<Image>& wanted) {
    for (int i = 0; i < 50; ++i) {
      if (Faces(keys) == wanted) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // The first row of the empty line, once it has settled (the same over a
  // second of looks) and its "run ctrl" key is drawn.
  std::vector<Image> SettledFirstRow(std::vector<unsigned long>& keys) {
    PointAtCommandArea();
    EXPECT_TRUE(Xdotool({"key", "Escape"}));
    keys = ShownKeys();
    std::vector<Image> first = Faces(keys);
    for (int i = 0, same = 0; i < 100 && same < 5; ++i) {
      std::this_thread::sleep_for(200ms);
      keys = ShownKeys();
      std::vector<Image> again = Faces(keys);
      same = again == first && keys.size() >= 9 && Ink(again[1]) > 10 ? same + 1 : 0;
      first = std::move(again);
    }
    return first;
  }

};

TEST_F(SoftkeyPreviousTest, PreviousInAFolderOfTheFirstRowCanBePressedAndLeadsBack) {
  ASSERT_NE(holder_, 0u);
  std::vector<unsigned long> keys;
  const std::vector<Image> first = SettledFirstRow(keys);
  ASSERT_GE(keys.size(), 9u) << "too few softkeys shown";
  ASSERT_GT(Ink(first[1]), 10) << "the first row has no \"run ctrl\" key";
  ASSERT_GT(Ink(first.back()), 10) << "no \"previous\" on the first row's last key";
  // On the first row there is nothing to go back to: "previous" is grey.
  EXPECT_GT(Darkest(first.back()), 60) << "\"previous\" of the first row is drawn as a key that acts";

  Click(keys[1]);
  std::vector<Image> folder = Faces(keys);
  for (int i = 0; i < 50 && (folder[0] == first[0] || Ink(folder[6]) <= 10); ++i) {
    std::this_thread::sleep_for(100ms);
    folder = Faces(keys);
  }
  ASSERT_TRUE(folder[0] != first[0]) << "the folder did not open";
  // The folder's "previous" is drawn in black, as a key that acts.
  for (int i = 0; i < 50 && Darkest(folder.back()) > 60; ++i) {
    std::this_thread::sleep_for(100ms);
    folder = Faces(keys);
  }
  Screenshot("x11_softkeys_folder_previous.png");
  EXPECT_LE(Darkest(folder.back()), 60) << "\"previous\" of the folder is drawn locked";

  Click(keys.back());
  EXPECT_TRUE(WaitForFaces(keys, first)) << "\"previous\" did not bring the first row back";
}

// A line that fails (an unknown word) leaves the row of the level where it
// failed; Escape empties the line and the first row comes back.
TEST_F(SoftkeyPreviousTest, AfterAFailedLineEscapeBringsTheFirstRowBack) {
  ASSERT_NE(holder_, 0u);
  std::vector<unsigned long> keys;
  const std::vector<Image> first = SettledFirstRow(keys);
  ASSERT_GE(keys.size(), 9u) << "too few softkeys shown";
  struct Case {
    const char* line;
  };
  const Case cases[] = {{"Data.NoSuchCommand"}, {"Break.Set nosuchsymbol"}, {"Data.dump 0x10 /NoSuchOption"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PointAtCommandArea();
    TypeLine(c.line);
    // The row the failed line leaves (a row of its group), once drawn.
    for (int i = 0; i < 30 && Faces(keys) == first; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(WaitForFaces(keys, first)) << "the first row did not come back";
  }
}

}  // namespace
