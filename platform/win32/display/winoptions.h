// The display settings of kvnview-win and the options of the "SCREEN="
// section that change them: window sizes, start-up appearance, cell sizes,
// font faces and character sets, the palette, the attribute render words
// and the behaviour switches.  Plain C++: the system questions it needs
// (whether ClearType is on, the system colours) are asked through
// functions the Windows side fills in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr int kWin32FaceSlots = 21;       // 18 font slots, two spare, the small sys face
inline constexpr int kWin32SmallSysFace = 20;
inline constexpr int kWin32PaletteEntries = 96;
inline constexpr int kWin32ConfiguredColours = 64;  // entries the configuration may set
inline constexpr int kWin32ConfiguredAttributes = 256;

// System colour numbers as Windows counts them.
enum class Win32SysColour : std::int32_t {
  Window = 5,
  WindowText = 8,
  Highlight = 13,
  HighlightText = 14,
  ButtonFace = 15,
  ButtonShadow = 16,
};

struct Win32FaceSlot {
  std::string face;  // at most 31 characters
  std::uint8_t kind = 0;  // 0 plain, 1 sys, 2 code
  bool bold = false;
  bool secondCharset = false;
};

struct Win32PaletteEntry {
  std::int32_t systemIndex = -1;  // -1: the colour is given by value
  std::uint32_t colour = 0;       // resolved, red in the low byte
  std::uint16_t red = 0, green = 0, blue = 0;
};

using Win32Palette = std::array<Win32PaletteEntry, kWin32PaletteEntries>;

struct Win32DisplaySettings {
  int screenColumns = 0, screenLines = 0;  // 0: from the screen size
  int windowColumns = 0, windowLines = 0;  // 0: the system's default size
  int showFlags = 0;                       // 1 minimised, 2 maximised
  bool invisible = false;
  std::string caption = "KORVANE";
  // -1 automatic (medium), -2 small, -3 medium, -4 large, or a cell height.
  int fontSize = -1;
  int cellWidth = 8, cellHeight = 16;
  int lucida = -1;  // -1 undecided, 0 off, 1 on
  bool facesReplaced = false;
  std::string language;
  std::int32_t charset = 0, charset2 = 0;
  std::string locale;
  bool mdiMode = true, noEscape = false, bitmaps = true, noGradient = false, richEditAvailable = true;
  bool ncPaintFix = true;
  bool win2000OrLater = true;  // the names of the Japanese faces
  std::array<Win32FaceSlot, kWin32FaceSlots> faces = DefaultFaces();
  std::array<std::uint32_t, 512> renderWords = DefaultRenderWords();
  Win32Palette palette = DefaultPalette();
  // Whether ClearType font smoothing is on (asked once, when the font mode
  // is decided); unset: it is not.
  std::function<bool()> clearTypeActive;

  static std::array<Win32FaceSlot, kWin32FaceSlots> DefaultFaces();
  static std::array<std::uint32_t, 512> DefaultRenderWords();
  static Win32Palette DefaultPalette();
};

// What an option line changed beyond the settings themselves.
enum Win32OptionEffect : unsigned {
  kWin32EffectNone = 0,
  kWin32EffectCaption = 1,      // the caption: an open frame takes it as its title
  kWin32EffectPaletteReset = 2,  // the palette back to its defaults: compute it and remake the paint objects
  kWin32EffectPaletteSet = 4,    // palette entries set: remake the paint objects
  kWin32EffectRender = 8,        // a render word replaced
};

struct Win32OptionResult {
  bool ok = true;
  std::uint16_t column = 0;  // of a syntax error
  unsigned effects = kWin32EffectNone;
  int renderEntry = -1;  // the entry a render change replaced
};

// Applies one option line; a line that is not an option, or a malformed
// one, changes nothing.
Win32OptionResult WIN32_ApplyScreenOption(std::string_view line, Win32DisplaySettings& s);

// The face switches of the options, also used by the font set-up.
void WIN32_ResolveFontMode(Win32DisplaySettings& s);
void WIN32_UseLucidaFaces(Win32DisplaySettings& s);
void WIN32_SetRussian(Win32DisplaySettings& s);
void WIN32_SetAllFaces(Win32DisplaySettings& s, std::string_view face);
void WIN32_SetTextFaces(Win32DisplaySettings& s, std::string_view face);
void WIN32_SetJapaneseFaces(Win32DisplaySettings& s);

// Resolves every palette entry (system colours through `sysColour`, which
// answers 0x00BBGGRR) and the derived shades of the entries that still name
// a system colour.
void WIN32_ComputePalette(Win32Palette& palette, const std::function<std::uint32_t(Win32SysColour)>& sysColour);
