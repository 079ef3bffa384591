// The pictures of kvnview-win as GDI objects: picture descriptions drawn
// into 16 x 16 device-independent bitmaps of the picture colour table, their
// transparency masks and the icons made of both, for menu items, tool-bar
// buttons and dialog buttons.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/display/winpicture.h"

// Whether pictures are made at all ("NOBITMAP" of the display configuration
// leaves them out).
bool WIN32_BitmapsEnabled();
// The bits per pixel of a picture: 4 with the 16-colour tool-bar icons, else 8.
int WIN32_PictureDepth();

// A 16 x 16 bitmap of a picture text drawn unmasked (background index 7)
// or masked (index 0); entry 7 of its colours is the button face, or the
// menu colour for menu pictures.  Null when it cannot be made.
HBITMAP WIN32_PictureBitmap(std::string_view pictureText, bool masked, bool menu);
// A 16 x 16 bitmap of colour indexes.
HBITMAP WIN32_IndexesBitmap(const Win32PictureIndexes& indexes, bool menu);
// A glyph of the icon letter font (the program's fixed face at 8 x 16).
Win32LetterGlyph WIN32_IconLetterGlyph(unsigned char code);
// The monochrome transparency mask of a picture text.
HBITMAP WIN32_MaskBitmap(std::string_view pictureText);

// The three outputs of a picture: its colour bitmap, its mask and the icon
// made of both; each may be null.  Releases what it holds.
struct Win32Picture {
  HBITMAP image = nullptr;
  HBITMAP mask = nullptr;
  HICON icon = nullptr;
  Win32Picture() = default;
  Win32Picture(const Win32Picture&) = delete;
  Win32Picture& operator=(const Win32Picture&) = delete;
  Win32Picture(Win32Picture&& o) noexcept { *this = std::move(o); }
  Win32Picture& operator=(Win32Picture&& o) noexcept;
  ~Win32Picture() { Reset(); }
  void Reset();
};

// The largest of the dialog fonts, from `font` down, in which the text fits
// the width (texts of 3 characters or fewer, widths of 0 or less and the
// smallest font are left as they are).
HFONT WIN32_FitFont(HDC dc, std::string_view text, int width, HFONT font);

// The image of a button: its picture, with a label width the label after
// it (16 pixels plus the label width wide); the mask, icon and image list
// when asked for; the font of the label.
struct Win32ButtonImage {
  Win32Picture picture;  // image, mask and icon
  HIMAGELIST images = nullptr;
  HFONT font = nullptr;
  Win32ButtonImage() = default;
  Win32ButtonImage(const Win32ButtonImage&) = delete;
  Win32ButtonImage& operator=(const Win32ButtonImage&) = delete;
  Win32ButtonImage(Win32ButtonImage&& o) noexcept
      : picture(std::move(o.picture)), images(std::exchange(o.images, nullptr)), font(o.font) {}
  ~Win32ButtonImage() {
    if (images) ImageList_Destroy(images);
  }
};
struct Win32ButtonImageRequest {
  int labelWidth = 0;
  bool mask = false, icon = false, imageList = false, themedButtons = false;
};
Win32ButtonImage WIN32_MakeButtonImage(HWND window, std::string_view description, const Win32ButtonImageRequest& want);

// A Windows icon from a description ("=" compressed, ":" a named icon, or a
// picture text); nothing in it when the description gives no picture.
Win32Picture WIN32_IconFromText(std::string_view description, bool menu = false);

// Releases the dialog images of a window (its image lists, icons, bitmaps
// and labels); its image count becomes 0.
void WIN32_FreeDialogImages(int number);
