// The built-in icons of kvnview-win against the pictures that the X back
// end draws of them (tests/win32/fixtures/icon_pixels.txt, written and
// checked by the X test icon_pixels_display_test): drawn as icons over the
// same background, pixel by pixel.  The one difference is the programs'
// own: colour 7 of a picture here is the button face.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/display/winicons.h"
#include "platform/win32/display/winrecords.h"
#include "tests/win32/win_program.h"

namespace {

struct SharedIcon {
  std::string name;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
};

std::vector<SharedIcon> ReadShared(const std::string& path) {
  std::vector<SharedIcon> icons;
  std::ifstream in(path);
  std::string line, word;
  if (!std::getline(in, line)) return icons;
  std::istringstream head(line);
  head >> word;
  std::vector<std::uint32_t> colours;
  while (head >> word) colours.push_back(static_cast<std::uint32_t>(std::strtoul(word.c_str(), nullptr, 16)));
  while (std::getline(in, line)) {
    std::istringstream row(line);
    SharedIcon icon;
    std::string letters;
    row >> icon.name >> letters;
    for (char c : letters) {
      const std::size_t k = static_cast<std::size_t>(c - 'a');
      icon.pixels.push_back(k < colours.size() ? colours[k] : 0xFFFFFFFF);
    }
    if (!icon.name.empty()) icons.push_back(std::move(icon));
  }
  return icons;
}

TEST(Win32IconPixels, TheBuiltInIconsShowTheXBackEndsPictures) {
  const char* source = std::getenv("KVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::vector<SharedIcon> shared = ReadShared(std::string(source) + "/tests/win32/fixtures/icon_pixels.txt");
  ASSERT_EQ(shared.size(), 252u);
  Win32DisplayState& d = WIN32_Display();
  const Win32DisplaySettings settings = d.settings;
  const bool icons16 = d.toolbarIcons16;
  d.settings.palette = Win32DisplaySettings::DefaultPalette();
  d.settings.bitmaps = true;
  d.toolbarIcons16 = false;  // the full 32 colours
  constexpr std::uint32_t kSilver = 0xC0C0C0;  // the background of both drawings
  const std::uint32_t face = wintest::Rgb(GetSysColor(COLOR_BTNFACE));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 16, 16);
  const HGDIOBJ old = SelectObject(dc, canvas);
  HBRUSH silver = CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
  for (const SharedIcon& icon : shared) {
    ASSERT_EQ(icon.pixels.size(), 256u) << icon.name;
    Win32Picture picture = WIN32_IconFromText(":" + icon.name);
    ASSERT_NE(picture.icon, nullptr) << icon.name;
    const RECT all{0, 0, 16, 16};
    FillRect(dc, &all, silver);
    DrawIconEx(dc, 0, 0, picture.icon, 16, 16, 0, nullptr, DI_NORMAL);
    const wintest::Pixels shown = wintest::CopyPixels(dc, 0, 0, 16, 16);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t want = icon.pixels[static_cast<std::size_t>(y * 16 + x)], got = shown.At(x, y);
        if (got == want || (want == kSilver && got == face)) continue;
        if (++wrong <= 3) ADD_FAILURE() << icon.name << " row " << y << " column " << x << ": " << std::hex << got
                                        << " instead of " << want;
      }
    EXPECT_EQ(wrong, 0) << icon.name;
  }
  DeleteObject(silver);
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  d.settings = settings;
  d.toolbarIcons16 = icons16;
}

}  // namespace
