// The real program on the built-in simulator, used as a new user would:
// "Data.Set" writes an RGB565 picture of 16 x 16 pixels in four bands of
// colour with a white patch, "Data.IMAGE" of it opens the picture window,
// and on the X server the picture's pixels have exactly the source colours
// in the source's layout.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class DataImageProgramTest : public ProgramDisplayTest {};

struct Band {
  const char* range;
  const char* bytes;       // one pixel, most significant byte first
  unsigned long rgb;       // what it shows
};

TEST_F(DataImageProgramTest, AnRgb565PictureShowsItsColours) {
  // Rows 0-3 red, 4-7 green, 8-11 blue, 12-15 yellow; then the first eight
  // pixels of row 0 white.
  const Band bands[] = {{"D:0x1000--0x107F", "0xF8 0x00", 0xFF0000},
                        {"D:0x1080--0x10FF", "0x07 0xE0", 0x00FF00},
                        {"D:0x1100--0x117F", "0x00 0x1F", 0x0000FF},
                        {"D:0x1180--0x11FF", "0xFF 0xE0", 0xFFFF00},
                        {"D:0x1000--0x100F", "0xFF 0xFF", 0xFFFFFF}};
  const std::string command = "Data.IMAGE D:0x1000 16. 16. /RGB565";
  std::vector<std::string> lines = {"SYStem.Up"};
  for (const Band& b : bands) lines.push_back(std::string("Data.Set ") + b.range + " " + b.bytes);
  lines.push_back(command);
  const std::string title = "B::" + command;
  ASSERT_TRUE(OpenByTyping(lines, title)) << program_.Stop();
  const unsigned long window = WindowId(title);

  // The picture's top left pixel: eight left of the first red pixel of the
  // window (the right half of row 0).
  auto find = [](const Image& image, unsigned long rgb, int& x0, int& y0) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.At(x, y) == rgb) {
          x0 = x, y0 = y;
          return true;
        }
    return false;
  };
  Image image;
  int left = -1, top = -1;
  for (int attempt = 0; attempt < 50; ++attempt) {
    image = Capture(window);
    if (find(image, 0xFFFF00, left, top) && find(image, 0xFF0000, left, top)) {
      left -= 8;
      break;
    }
    left = top = -1;
    std::this_thread::sleep_for(200ms);
  }
  Screenshot("x11_data_image_rgb565.png");
  ASSERT_GE(left, 0) << "no picture in the window";
  ASSERT_LE(left + 16, image.width);
  ASSERT_LE(top + 16, image.height);
  int bad = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const unsigned long want = y == 0 && x < 8 ? 0xFFFFFF : bands[y / 4].rgb;
      const unsigned long got = image.At(left + x, top + y);
      if (got != want && ++bad < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
    }
  EXPECT_EQ(bad, 0);
  // Nothing of the picture's colours beside it: the yellow band ends at row 15.
  EXPECT_NE(image.At(left, top + 16), 0xFFFF00ul);
}

}  // namespace
