// Picture descriptions into colour indexes, masks and bitmap bits.
#include "platform/win32/display/winpicture.h"

#include <algorithm>

#include "window/icontext.h"

namespace {

// The colour letters in the order of their index; a letter of two names
// appears at the first of them in this text and at the second below.
constexpr std::string_view kLetters = "XrgybmcwsRGYBMCSoiptduzaOIPTDUZA";

// Indexed by colour index minus 16. Each value must stay below 16, since WIN32_PictureBits packs
// two into a byte.
constexpr std::array<std::uint8_t, 16> kFolded = {5, 2, 5, 2, 3, 6, 6, 6, 13, 10, 13, 10, 11, 14, 14, 14};

}  // namespace

int WIN32_PictureLetterIndex(char letter) {
  switch (letter) {
    case '@': return 0;
    case 'x': return 8;
    case 'W': return 15;
    case '\0': return -1;
    default: break;
  }
  // The position in the text is the colour index, so its order must not change: 'y' gives 3 and
  // 'o' gives 16. Blanks and unknown characters give -1.
  const std::size_t at = kLetters.find(letter);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Brings a 32-colour index into 0-15: 18 takes table entry 2 and becomes 5, while 9 stays 9.
int WIN32_FoldPictureIndex(int index) {
  if (index >= 16 && index < 32) return kFolded[static_cast<std::size_t>(index - 16)];
  return index & 15;
}

Win32PictureIndexes WIN32_PictureIndexes(std::string_view pictureText, bool masked) {
  const IconPixels letters = ICONED_PixelsFromRows(pictureText);
  // Pixels without a known colour letter get this index. Entry 7 is the button face in the bitmap
  // colour table, so an unmasked picture blends into its button.
  const std::uint8_t background = masked ? 0 : 7;
  Win32PictureIndexes out{};
  for (std::size_t r = 0; r < out.size(); ++r)
    for (std::size_t c = 0; c < out[r].size(); ++c) {
      const int index = WIN32_PictureLetterIndex(letters[r][c]);
      out[r][c] = index < 0 ? background : static_cast<std::uint8_t>(index);
    }
  return out;
}

// One bit a pixel, two bytes a row from the top, leftmost pixel in the highest bit. It starts all
// ones and clears the drawn pixels: row 1, column 10 is byte 3, bit 0x20. Any character but a
// space counts as drawn, even one that has no colour index.
Win32PictureMask WIN32_MakeMask(std::string_view pictureText) {
  const IconPixels letters = ICONED_PixelsFromRows(pictureText);
  Win32PictureMask mask;
  mask.fill(0xFF);
  for (std::size_t r = 0; r < letters.size(); ++r)
    for (std::size_t c = 0; c < letters[r].size(); ++c)
      if (letters[r][c] != ' ') mask[r * 2 + c / 8] &= static_cast<std::uint8_t>(~(0x80u >> (c & 7)));
  return mask;
}

bool WIN32_IsNamedIcon(std::string_view name) { return X11_IconExists(name); }

std::string WIN32_DecodePicture(std::string_view compressed) { return X11_DecodeCompactIcon(compressed); }

std::optional<std::string> WIN32_DescriptionText(std::string_view description) {
  if (!description.empty() && description.front() == ':') {
    std::string_view name = description.substr(1);
    // A name may be followed by "]" and more text; without a "]" the whole rest is the name.
    name = name.substr(0, name.find(']'));
    const std::string_view text = X11_BuiltinIcon(name);
    // The empty test also protects the substr(1) below, which would throw on an empty text. The
    // first character of a built-in icon's text is not part of the rows.
    if (text.empty()) return std::nullopt;
    return std::string(text.substr(1));
  }
  if (!description.empty() && description.front() == '=') return WIN32_DecodePicture(description.substr(1));
  return std::string(description);
}

std::string WIN32_PictureBits(const Win32PictureIndexes& pixels, int bitsPerPixel) {
  std::string bits;
  // Rows go out bottom first, the order of a device-independent bitmap with positive height.
  for (int r = kWin32PictureSize - 1; r >= 0; --r) {
    const auto& row = pixels[static_cast<std::size_t>(r)];
    if (bitsPerPixel == 4) {
      // The left pixel takes the high half of the byte: indexes 18 and 9 fold to 5 and 9 and give
      // 0x59. The row width must be even.
      for (std::size_t c = 0; c < row.size(); c += 2)
        bits += static_cast<char>(WIN32_FoldPictureIndex(row[c]) << 4 | WIN32_FoldPictureIndex(row[c + 1]));
    } else {
      for (std::uint8_t v : row) bits += static_cast<char>(v);
    }
  }
  return bits;
}

Win32ButtonText WIN32_SplitButtonText(std::string_view description) {
  Win32ButtonText out;
  // A doubled bracket stands for a literal one: "[[x]" is the label "[x]" with no picture.
  if (description.substr(0, 2) == "[[") {
    out.label = std::string(description.substr(1));
    return out;
  }
  if (description.empty() || description.front() != '[') {
    out.label = std::string(description);
    return out;
  }
  const std::size_t close = description.find(']');
  // The length is close - 1 because the picture starts after the bracket: in "[ab]Go" the close is
  // at 3 and two characters are taken. Without a "]" everything is picture and the label stays
  // empty.
  out.picture = std::string(description.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  if (close != std::string_view::npos) out.label = std::string(description.substr(close + 1));
  return out;
}

// Reads "letters,colour,name", the last two parts optional, and draws the letters over the named
// built-in icon, or over plain index 7 if there is none. Without a comma the letters use colour 0.
Win32PictureIndexes WIN32_LetterPicture(std::string_view description,
                                        const std::function<Win32LetterGlyph(unsigned char)>& glyph) {
  const std::size_t comma = description.find(',');
  const std::string_view letters = description.substr(0, comma);
  std::uint8_t colour = 0;
  Win32PictureIndexes out = WIN32_PictureIndexes("", false);
  if (comma != std::string_view::npos) {
    const std::string_view rest = description.substr(comma + 1);
    const int index = rest.empty() ? -1 : WIN32_PictureLetterIndex(rest.front());
    // A missing or unknown colour letter gives 8, unlike the 0 used when there is no comma.
    colour = static_cast<std::uint8_t>(index < 0 ? 8 : index);
    if (const std::size_t second = rest.find(','); second != std::string_view::npos) {
      std::string_view name = rest.substr(second + 1);
      if (!name.empty() && name.front() == ':') name.remove_prefix(1);
      // The colon is put back so that the name is looked up as a built-in icon, with or without
      // one in the description.
      if (const auto text = WIN32_DescriptionText(":" + std::string(name))) out = WIN32_PictureIndexes(*text, false);
    }
  }
  const std::size_t count = std::min<std::size_t>(letters.size(), 2);
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned char code = static_cast<unsigned char>(letters[k]);
    const Win32LetterGlyph g = glyph(code < 32 ? ' ' : code);
    // A single letter starts at column 4, centring its 8 columns in 16; two letters start at 0 and
    // 8.
    const int left = count == 1 ? 11 - 7 : static_cast<int>(k) * 8;
    for (int r = 0; r < 15; ++r)
      for (int c = 0; c < 8; ++c)
        if (g[static_cast<std::size_t>(r)] & (0x80u >> c)) out[static_cast<std::size_t>(r)][static_cast<std::size_t>(left + c)] = colour;
  }
  return out;
}
