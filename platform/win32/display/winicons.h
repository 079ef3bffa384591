// The pictures of kvnview-win as GDI objects: picture descriptions drawn
// into 16 x 16 device-independent bitmaps of the picture colour table, their
// transparency masks and the icons made of both, for menu items, tool-bar
// buttons and dialog buttons.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// Whether pictures are made at all ("NOBITMAP" of the display configuration
// leaves them out).
bool WIN32_BitmapsEnabled();
// The bits per pixel of a picture: 4 with the 16-colour tool-bar icons, else 8.
int WIN32_PictureDepth();

// A 16 x 16 bitmap of a picture text drawn unmasked (background index 7)
// or masked (index 0); entry 7 of its colours is the button face, or the
// menu colour for menu pictures.  Null when it cannot be made.
HBITMAP WIN32_PictureBitmap(std::string_view pictureText, bool masked, bool menu);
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

// A Windows icon from a description ("=" compressed, ":" a named icon, or a
// picture text); nothing in it when the description gives no picture.
Win32Picture WIN32_IconFromText(std::string_view description, bool menu = false);
