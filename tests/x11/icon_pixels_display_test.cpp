// The built-in icons as the X back end draws them on a real X server
// (Xvfb), pixel by pixel, against tests/win32/fixtures/icon_pixels.txt:
// kvnview-win's test compares its own icons with the same file, so both
// back ends show the same pictures.  With KVN_WRITE_ICON_PIXELS set to a
// path the test writes the file there instead (make_icon_pixels.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"
#include "window/icontext.h"

namespace {

using namespace x11test;

const std::string kFixture = std::string(KVN_SOURCE_DIR) + "/tests/win32/fixtures/icon_pixels.txt";

// The file: a line "colours" and the colours (rrggbb) in the order of
// their letters a, b, c, ...; then one line per icon: its name and its
// 256 pixels as those letters, row by row.
void Write(const std::string& path, const std::vector<std::pair<std::string, std::string>>& icons) {
  std::vector<std::string> colours;
  std::map<std::string, char> letter;
  std::ostringstream body;
  for (const auto& [name, pixels] : icons) {
    body << name << ' ';
    for (std::size_t i = 0; i + 6 <= pixels.size(); i += 6) {
      const std::string c = pixels.substr(i, 6);
      if (!letter.count(c)) {
        letter[c] = static_cast<char>('a' + colours.size());
        colours.push_back(c);
      }
      body << letter[c];
    }
    body << '\n';
  }
  std::ofstream out(path);
  out << "colours";
  for (const std::string& c : colours) out << ' ' << c;
  out << '\n' << body.str();
}

std::map<std::string, std::string> Read(const std::string& path) {
  std::map<std::string, std::string> icons;
  std::ifstream in(path);
  std::string word;
  std::vector<std::string> colours;
  std::string line;
  if (!std::getline(in, line)) return icons;
  std::istringstream head(line);
  head >> word;
  while (head >> word) colours.push_back(word);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string name, letters, pixels;
    row >> name >> letters;
    for (char c : letters) {
      const std::size_t k = static_cast<std::size_t>(c - 'a');
      pixels += k < colours.size() ? colours[k] : "??????";
    }
    icons[name] = pixels;
  }
  return icons;
}

class IconPixelsDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(server_.Start(true));
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
  }
  void TearDown() override {
    player_.Stop();
    server_.Stop();
    X11Test::TearDown();
  }
  Xvfb server_;
  Player player_;
};

TEST_F(IconPixelsDisplayTest, TheBuiltInIconsAreTheSharedPictures) {
  std::vector<std::pair<std::string, std::string>> icons;
  for (int i = 0; i < X11_BuiltinIconCount(); ++i) {
    const std::string name(X11_BuiltinIconName(i));
    icons.emplace_back(name, player_.IconPixels(name));
    ASSERT_EQ(icons.back().second.size(), 256u * 6) << name;
  }
  ASSERT_EQ(icons.size(), 252u);
  if (const char* path = std::getenv("KVN_WRITE_ICON_PIXELS")) {
    Write(path, icons);
    return;
  }
  const std::map<std::string, std::string> shared = Read(kFixture);
  ASSERT_EQ(shared.size(), icons.size()) << kFixture;
  for (const auto& [name, pixels] : icons) {
    const auto it = shared.find(name);
    ASSERT_NE(it, shared.end()) << name;
    for (std::size_t p = 0; p < 256; ++p)
      EXPECT_EQ(pixels.substr(p * 6, 6), it->second.substr(p * 6, 6))
          << name << " row " << p / 16 << " column " << p % 16;
  }
}

}  // namespace
