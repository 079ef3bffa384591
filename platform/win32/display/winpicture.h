// The pictures of menu items, tool-bar and dialog buttons of kvnview-win as
// plain C++: a picture description (colour letters, the compressed "=" form
// or ":" and a named icon) becomes the 16 x 16 colour indexes of a bitmap
// and its transparency mask.  The named icons and the compressed form are
// read by window/icontext, shared with the X display.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int kWin32PictureSize = 16;
// The picture colour table: palette entries 64 to 95; entry 7 becomes the
// button face (or the menu colour) when a bitmap is made.
inline constexpr int kWin32PictureColours = 32;
inline constexpr int kWin32PicturePaletteBase = 64;

// The colour index (0-31) of a colour letter; -1 for any other character.
int WIN32_PictureLetterIndex(char letter);
// The index of a 16-colour bitmap that stands for one of the 32.
int WIN32_FoldPictureIndex(int index);

// The colour indexes of a picture, [row][column], row 0 at the top.
using Win32PictureIndexes = std::array<std::array<std::uint8_t, kWin32PictureSize>, kWin32PictureSize>;
// The transparency mask: 16 rows of 2 bytes, top row first, a set bit
// transparent.
using Win32PictureMask = std::array<std::uint8_t, 32>;

// The pixels of a picture text (rows of colour letters with repeat counts,
// ended by "]" or the end): unpainted pixels and other characters take the
// background index (0 for masked pictures, 7 otherwise).
Win32PictureIndexes WIN32_PictureIndexes(std::string_view pictureText, bool masked);
// The mask of a picture text: every pixel that is not a blank is opaque.
Win32PictureMask WIN32_MakeMask(std::string_view pictureText);

// The picture text of a description: "=" and a compressed picture expanded,
// ":" and a name looked up (nothing when the name is unknown), anything
// else taken as it is.
std::optional<std::string> WIN32_DescriptionText(std::string_view description);
// True when the name (upper-cased, its first 39 characters) is a named icon.
bool WIN32_IsNamedIcon(std::string_view name);
// Expands a compressed picture text (the characters after "=") into 16 rows
// of 16 colour letters, each ended by ",".
std::string WIN32_DecodePicture(std::string_view compressed);

// The bits of a bottom-up device-independent bitmap of the indexes: one
// byte per pixel (8 bits), or two pixels per byte with the even column in
// the high half and the indexes folded (4 bits).
std::string WIN32_PictureBits(const Win32PictureIndexes& pixels, int bitsPerPixel);

// One glyph of the icon letter font: 16 rows of 8 pixels, the most
// significant bit leftmost.
using Win32LetterGlyph = std::array<std::uint8_t, 16>;
// A one- or two-letter picture: the letters, ",", a colour letter (index 8
// when it is none) and optionally "," and a named icon (with or without
// ":") drawn first as the background; without "," the letters are in index
// 0 on the plain background.  The letters take 15 glyph rows from the top,
// one letter with its right edge at column 11, two at columns 7 and 15.
Win32PictureIndexes WIN32_LetterPicture(std::string_view description,
                                        const std::function<Win32LetterGlyph(unsigned char)>& glyph);

// The parts of a button description with a label: the picture in square
// brackets in front, the label after it (drawn after a blank).  "[[" is a literal bracket and no
// picture; a description without "[" has no picture.
struct Win32ButtonText {
  std::optional<std::string> picture;
  std::string label;
};
Win32ButtonText WIN32_SplitButtonText(std::string_view description);
