// Pictures, masks and icons.
#include "platform/win32/display/winicons.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpicture.h"
#include "platform/win32/display/winrecords.h"

namespace {

struct PictureInfo {
  BITMAPINFOHEADER header;
  std::array<RGBQUAD, kWin32PictureColours> colours;
};

RGBQUAD Quad(COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; }

}  // namespace

bool WIN32_BitmapsEnabled() { return WIN32_Display().settings.bitmaps; }

int WIN32_PictureDepth() { return WIN32_Display().toolbarIcons16 ? 4 : 8; }

HBITMAP WIN32_PictureBitmap(std::string_view pictureText, bool masked, bool menu) {
  const int depth = WIN32_PictureDepth();
  PictureInfo info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = kWin32PictureSize;
  info.header.biHeight = kWin32PictureSize;  // bottom-up
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(depth);
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = depth == 4 ? 16 : kWin32PictureColours;
  for (int i = 0; i < kWin32PictureColours; ++i)
    info.colours[static_cast<std::size_t>(i)] = Quad(WIN32_PaletteColour(kWin32PicturePaletteBase + i));
  info.colours[7] = Quad(GetSysColor(menu ? COLOR_MENU : COLOR_BTNFACE));
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!bitmap || !bits) return bitmap;
  const std::string data = WIN32_PictureBits(WIN32_PictureIndexes(pictureText, masked), depth);
  std::memcpy(bits, data.data(), data.size());
  GdiFlush();
  return bitmap;
}

HBITMAP WIN32_MaskBitmap(std::string_view pictureText) {
  // Monochrome bitmaps have rows of whole words: 2 bytes for 16 pixels.
  const Win32PictureMask mask = WIN32_MakeMask(pictureText);
  return CreateBitmap(kWin32PictureSize, kWin32PictureSize, 1, 1, mask.data());
}

Win32Picture& Win32Picture::operator=(Win32Picture&& o) noexcept {
  if (this != &o) {
    Reset();
    image = std::exchange(o.image, nullptr);
    mask = std::exchange(o.mask, nullptr);
    icon = std::exchange(o.icon, nullptr);
  }
  return *this;
}

void Win32Picture::Reset() {
  if (icon) DestroyIcon(icon);
  if (image) DeleteObject(image);
  if (mask) DeleteObject(mask);
  icon = nullptr;
  image = mask = nullptr;
}

Win32Picture WIN32_IconFromText(std::string_view description, bool menu) {
  Win32Picture p;
  const std::optional<std::string> text = WIN32_DescriptionText(description);
  if (!text) return p;
  if (WIN32_BitmapsEnabled()) p.mask = WIN32_MaskBitmap(*text);
  p.image = WIN32_PictureBitmap(*text, true, menu);
  if (p.image && p.mask) {
    ICONINFO info{TRUE, 0, 0, p.mask, p.image};
    p.icon = CreateIconIndirect(&info);
  }
  return p;
}

