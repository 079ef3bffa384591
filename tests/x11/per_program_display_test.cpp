// The peripheral window of the real program on X: "PER.view" draws the
// fields of a description file, and a double click on a bit field steps it
// in target memory.  A screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/x11/program_display.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class PerProgramDisplayTest : public ProgramDisplayTest {
 protected:
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(PerProgramDisplayTest, ADoubleClickOnABitFieldStepsTheRegister) {
  // Six rows of the same two-bit field, each value text 28 characters wide,
  // so that the middle of the window lies on a field.
  const std::string texts = std::string(28, 'a') + "," + std::string(28, 'b') + "," + std::string(28, 'c') + "," +
                            std::string(28, 'd');
  std::string file = "BASE D:0x2000\nGROUP.LONG 0x0--0x3\n";
  for (int row = 0; row < 6; ++row) {
    if (row) file += "TEXTLINE \"\"\n";
    file += "BITFLD.LONG 0x0 0--1 \" MODE \" \"" + texts + "\"\n";
  }
  const std::string path = dir_ + "/dev.per";
  {
    std::ofstream out(path, std::ios::binary);
    out << file;
  }
  const std::string title = "B::PER.view " + path;
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.Set D:0x2000 %Long 0x0", "PER.view " + path}, title))
      << program_.Stop();
  const unsigned long window = WindowId(title);
  const Geometry g = WindowGeometry(window);
  ASSERT_GT(g.width, 0);
  // The band of the pane around the middle row, with the field's value text
  // once it is drawn.
  const int y = g.height / 2;
  auto ink = [](const Image& image) {
    int n = 0;
    for (unsigned long p : image.pixels) n += Luminance(p) < 128;
    return n;
  };
  Image before = Capture(window, 0, y - 6, g.width, 12);
  for (int i = 0; i < 50 && ink(before) <= 20; ++i) {
    std::this_thread::sleep_for(100ms);
    before = Capture(window, 0, y - 6, g.width, 12);
  }
  EXPECT_GT(ink(before), 20) << "no text drawn in the field's row";
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + y)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  Image after = before;
  for (int i = 0; i < 50 && after == before; ++i) {
    std::this_thread::sleep_for(100ms);
    after = Capture(window, 0, y - 6, g.width, 12);
  }
  Screenshot("x11_per_window.png");
  EXPECT_TRUE(after != before) << "the field was not drawn again";
  // The register holds the stepped value.
  const std::string out = dir_ + "/out.txt";
  PointAtCommandArea();
  TypeLine("OPEN #1 " + out + " /Create");
  TypeLine("WRITE #1 Data.Long(D:0x2000)");
  TypeLine("CLOSE #1");
  std::string value;
  for (int i = 0; i < 50 && value.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    value = ReadFile(out);
  }
  EXPECT_EQ(value, "1\n");
}

}  // namespace
