// Pictures, masks and icons.
#include "platform/win32/display/winicons.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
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

HBITMAP WIN32_IndexesBitmap(const Win32PictureIndexes& indexes, bool menu) {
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
  const std::string data = WIN32_PictureBits(indexes, depth);
  std::memcpy(bits, data.data(), data.size());
  GdiFlush();
  return bitmap;
}

HBITMAP WIN32_PictureBitmap(std::string_view pictureText, bool masked, bool menu) {
  return WIN32_IndexesBitmap(WIN32_PictureIndexes(pictureText, masked), menu);
}

Win32LetterGlyph WIN32_IconLetterGlyph(unsigned char code) {
  static std::array<std::optional<Win32LetterGlyph>, 256> made;
  std::optional<Win32LetterGlyph>& glyph = made[code];
  if (glyph) return *glyph;
  glyph = Win32LetterGlyph{};
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = 8;
  info.header.biHeight = -16;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.colours[1] = RGBQUAD{255, 255, 255, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    const HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 8, 16, BLACKNESS);
    if (HFONT font = WIN32_Fonts().slots[0]) SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    const char c = static_cast<char>(code);
    TextOutA(dc, 0, 0, &c, 1);
    GdiFlush();
    // Rows of 4 bytes (whole words), the first byte the 8 pixels.
    const auto* rows = static_cast<const std::uint8_t*>(bits);
    for (std::size_t r = 0; r < 16; ++r) (*glyph)[r] = rows[r * 4];
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
  return *glyph;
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


HFONT WIN32_FitFont(HDC dc, std::string_view text, int width, HFONT font) {
  const auto& dialog = WIN32_Fonts().dialog;
  HFONT smallest = nullptr;
  for (HFONT f : dialog)
    if (f) smallest = f;
  if (text.size() <= 3 || width <= 0 || font == smallest) return font;
  const auto fits = [&](HFONT f) {
    const HGDIOBJ old = SelectObject(dc, f);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    return size.cx <= width;
  };
  if (fits(font)) return font;
  if (font == dialog[0] && dialog[1]) {
    font = dialog[1];
    if (fits(font)) return font;
  }
  if (font == dialog[1] && dialog[2]) {
    font = dialog[2];
    if (fits(font)) return font;
  }
  return smallest ? smallest : font;
}

namespace {

// A bitmap of the screen's format, width x 16, filled with a colour.
HBITMAP BlankImage(HDC screen, int width, COLORREF colour) {
  HBITMAP b = CreateCompatibleBitmap(screen, width, kWin32PictureSize);
  if (!b) return nullptr;
  HDC dc = CreateCompatibleDC(screen);
  const HGDIOBJ old = SelectObject(dc, b);
  HBRUSH brush = CreateSolidBrush(colour);
  RECT all{0, 0, width, kWin32PictureSize};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

void Blit(HBITMAP to, int x, HBITMAP from, int width, DWORD rop) {
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  const HGDIOBJ oldA = SelectObject(a, to), oldB = SelectObject(b, from);
  BitBlt(a, x, 0, width, kWin32PictureSize, b, 0, 0, rop);
  SelectObject(b, oldB);
  SelectObject(a, oldA);
  DeleteDC(b);
  DeleteDC(a);
}

void Label(HBITMAP on, int width, std::string_view label, HFONT font, COLORREF colour) {
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, on);
  const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  const std::string shown = " " + std::string(label);
  RECT r{kWin32PictureSize, 0, kWin32PictureSize + width, kWin32PictureSize};
  DrawTextA(dc, shown.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (oldFont) SelectObject(dc, oldFont);
  SelectObject(dc, old);
  DeleteDC(dc);
}

}  // namespace

Win32ButtonImage WIN32_MakeButtonImage(HWND window, std::string_view description, const Win32ButtonImageRequest& want) {
  Win32ButtonImage out;
  // 1. The picture and the label.
  std::optional<std::string> picture;
  std::string label;
  if (want.labelWidth > 0) {
    Win32ButtonText split = WIN32_SplitButtonText(description);
    picture = std::move(split.picture);
    label = std::move(split.label);
  } else if (description.size() < 2 || description[1] != '[') {
    std::string_view d = description;
    if (!d.empty() && d.front() == '[') d.remove_prefix(1);
    if (!d.empty() && d.back() == ']') d.remove_suffix(1);
    picture = std::string(d);
  }
  // 2. The picture bitmap, masked when a mask is asked for.
  if (picture && WIN32_BitmapsEnabled()) {
    if (const auto text = WIN32_DescriptionText(*picture)) {
      out.picture.image = WIN32_PictureBitmap(*text, want.mask, false);
      if (want.mask) out.picture.mask = WIN32_MaskBitmap(*text);
    }
  }
  HDC screen = GetDC(window);
  // 3. The label after the picture.
  if (!label.empty() && out.picture.image && want.labelWidth > 0) {
    out.font = WIN32_FitFont(screen, " " + label, want.labelWidth - kWin32PictureSize, WIN32_Fonts().dialog[0]);
    const int width = kWin32PictureSize + want.labelWidth;
    const bool themedLabel = want.imageList && want.themedButtons && WIN32_System().visualStyles;
    HBITMAP image = BlankImage(screen, width, want.mask ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNFACE));
    if (image) {
      Blit(image, 0, out.picture.image, kWin32PictureSize, SRCCOPY);
      if (!themedLabel) Label(image, want.labelWidth, label, out.font, GetSysColor(COLOR_BTNTEXT));
      DeleteObject(out.picture.image);
      out.picture.image = image;
    }
    if (out.picture.mask) {
      HBITMAP mask = CreateBitmap(width, kWin32PictureSize, 1, 1, nullptr);
      if (mask) {
        HDC dc = CreateCompatibleDC(nullptr);
        const HGDIOBJ old = SelectObject(dc, mask);
        PatBlt(dc, 0, 0, width, kWin32PictureSize, WHITENESS);
        SelectObject(dc, old);
        DeleteDC(dc);
        Blit(mask, 0, out.picture.mask, kWin32PictureSize, SRCCOPY);
        if (!themedLabel) Label(mask, want.labelWidth, label, out.font, RGB(0, 0, 0));
        DeleteObject(out.picture.mask);
        out.picture.mask = mask;
      }
    }
  }
  // 4. The icon.
  if ((want.icon || want.imageList) && out.picture.image && out.picture.mask) {
    ICONINFO info{TRUE, 0, 0, out.picture.mask, out.picture.image};
    out.picture.icon = CreateIconIndirect(&info);
  }
  // 5. The image list: normal three times, greyed, normal three times, greyed.
  if (want.imageList && out.picture.icon && WIN32_System().visualStyles) {
    BITMAP size{};
    GetObjectA(out.picture.image, sizeof size, &size);
    out.images = ImageList_Create(size.bmWidth, size.bmHeight, ILC_COLOR32 | ILC_MASK, 8, 0);
    if (out.images) {
      HBITMAP greyed = BlankImage(screen, size.bmWidth, GetSysColor(COLOR_BTNFACE));
      if (greyed) {
        HDC dc = CreateCompatibleDC(screen);
        const HGDIOBJ old = SelectObject(dc, greyed);
        DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(out.picture.icon), 0, 0, 0, size.bmWidth,
                   size.bmHeight, DST_ICON | DSS_DISABLED);
        SelectObject(dc, old);
        DeleteDC(dc);
      }
      for (int i = 0; i < 8; ++i) {
        const bool grey = i == 3 || i == 7;
        ImageList_Add(out.images, grey && greyed ? greyed : out.picture.image, out.picture.mask);
      }
      if (greyed) DeleteObject(greyed);
    }
  }
  if (!want.icon && out.picture.icon && want.imageList) {
    DestroyIcon(out.picture.icon);
    out.picture.icon = nullptr;
  }
  ReleaseDC(window, screen);
  return out;
}

void WIN32_FreeDialogImages(int number) {
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r) return;
  const std::size_t used = std::min<std::size_t>(r->dialogImageCount, r->dialogImages.size());
  for (std::size_t i = 0; i < used; ++i) {
    Win32DialogImageEntry& e = r->dialogImages[i];
    if (e.imageList) ImageList_Destroy(e.imageList);
    if (e.icon) DestroyIcon(e.icon);
    for (HBITMAP b : e.bitmaps)
      if (b) DeleteObject(b);
    e = Win32DialogImageEntry{};
  }
  r->dialogImageCount = 0;
}
