// The shared drawing routines: with the visual styles and GradientFill
// unbound the classic and solid forms are drawn; with GradientFill the
// marker band is clipped to its rectangle; the blank prefix of a themed
// button's label.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winstyles.h"
#include "tests/win32/win_program.h"

namespace {

class Surface {
 public:
  Surface(int w, int h) : w_(w) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    const RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  HDC dc() const { return dc_; }
  std::uint32_t At(int x, int y) const {
    GdiFlush();
    return static_cast<const std::uint32_t*>(bits_)[y * w_ + x] & 0xFFFFFF;
  }

 private:
  int w_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
};

// Whether two colours are the same within a step of rounding.
bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 3) return false;
  return true;
}

class Win32Styles : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = WIN32_System(); }
  void TearDown() override { WIN32_System() = saved_; }
  Win32SystemFunctions saved_;
};

TEST_F(Win32Styles, WithoutVisualStylesTheClassicFormsAreDrawn) {
  Win32SystemFunctions& s = WIN32_System();
  s.openTheme = nullptr;
  s.drawTheme = nullptr;
  s.closeTheme = nullptr;
  s.gradientFill = nullptr;
  WIN32_OpenThemes(nullptr);
  EXPECT_FALSE(WIN32_Themes().inUse);
  Surface surface(64, 32);
  const RECT r{0, 0, 16, 16};
  EXPECT_NE(WIN32_ThemeScrollButton(surface.dc(), r, Win32ScrollButton::Up, Win32PartState::Pressed), 0);
  EXPECT_NE(WIN32_ThemeScrollDrag(surface.dc(), r, true, Win32PartState::Hot), 0);
  EXPECT_NE(WIN32_ThemeSplitter(surface.dc(), r, true, false), 0);
  EXPECT_NE(WIN32_ThemeTreeGlyph(surface.dc(), r, 0), 0);
  EXPECT_NE(WIN32_ThemeMenuItem(surface.dc(), r), 0);
  // The solid bands even where the caller allows the gradient.
  const COLORREF a = RGB(200, 0, 0), b = RGB(0, 0, 200);
  WIN32_ShadeBandB(surface.dc(), 0, 0, 8, 16, a, b, true);
  EXPECT_EQ(surface.At(3, 13), wintest::Rgb(b));
  EXPECT_EQ(surface.At(3, 14), wintest::Rgb(a));
  EXPECT_EQ(surface.At(3, 15), wintest::Rgb(a));
  WIN32_ShadeBandD(surface.dc(), 8, 0, 8, 16, a, b, true);
  EXPECT_EQ(surface.At(11, 1), wintest::Rgb(a));
  EXPECT_EQ(surface.At(11, 2), wintest::Rgb(b));
  EXPECT_EQ(surface.At(11, 14), wintest::Rgb(a));
  // A marker is one pixel line in the brush.
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  WIN32_ShadeMarker(surface.dc(), 20, 0, 30, 16, 30, RGB(0, 0, 0), green, true);
  EXPECT_EQ(surface.At(30, 5), 0x00A000u);
  EXPECT_EQ(surface.At(29, 5), 0xFFFFFFu);
  EXPECT_EQ(surface.At(31, 5), 0xFFFFFFu);
  DeleteObject(green);
}

TEST_F(Win32Styles, TheMarkerBandIsClippedToItsRectangle) {
  Win32SystemFunctions& s = WIN32_System();
  s.gradientFill = reinterpret_cast<Win32SystemFunctions::GradientFillFn>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("Msimg32.dll"), "GradientFill")));
  ASSERT_NE(s.gradientFill, nullptr);
  Surface surface(64, 16);
  const COLORREF e = RGB(0, 0, 100);
  // Two pixels from the left edge of a rectangle at 10.
  WIN32_ShadeMarker(surface.dc(), 10, 0, 30, 16, 12, e, nullptr, true);
  EXPECT_EQ(surface.At(9, 4), 0xFFFFFFu) << "nothing before the rectangle";
  EXPECT_EQ(surface.At(7, 4), 0xFFFFFFu);
  // The tint at the position: 60 % of e plus 102.
  EXPECT_TRUE(Near(surface.At(12, 4), 0x6666A2)) << std::hex << surface.At(12, 4);
  // The band begins at the edge with its end colour.
  EXPECT_TRUE(Near(surface.At(10, 4), wintest::Rgb(e))) << std::hex << surface.At(10, 4);
  EXPECT_EQ(surface.At(18, 4), 0xFFFFFFu) << "five pixels on the right side";
}

TEST_F(Win32Styles, AButtonImagePrefixHasAtLeastThreeBlanks) {
  HDC dc = GetDC(nullptr);
  for (int height : {8, 13, 40}) {
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Tahoma");
    const HGDIOBJ old = SelectObject(dc, font);
    const std::string prefix = WIN32_ImageLabelPrefix(dc);
    SIZE size{};
    GetTextExtentPoint32A(dc, prefix.c_str(), static_cast<int>(prefix.size()), &size);
    EXPECT_GE(prefix.size(), 3u) << height;
    EXPECT_GE(size.cx, 15) << height;
    // One blank fewer would be too narrow, unless it is the smallest prefix.
    if (prefix.size() > 3) {
      GetTextExtentPoint32A(dc, prefix.c_str(), static_cast<int>(prefix.size() - 1), &size);
      EXPECT_LT(size.cx, 15) << height;
    }
    if (height == 40) {
      EXPECT_EQ(prefix.size(), 3u);
    }
    SelectObject(dc, old);
    DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
}

}  // namespace
