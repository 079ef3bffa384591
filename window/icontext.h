// Icon texts: the 16 x 16 pictures of menus, toolbars, window headers and
// buttons, written as text.
//
// A menu, toolbar or script text names its icon in brackets: "[:" and the
// name of a built-in icon, "[=" and a compactly encoded icon, or "[" and the
// icon drawn as text rows.  Text rows are separated by "," or a newline and
// ended by "]" or the end of the text; a row is a sequence of runs, each an
// optional decimal count and a colour letter.  This unit reads these forms
// on plain memory; the display back ends turn the runs into pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Colours of the caller that a letter can stand for; the letters of the
// standard colours give their palette entry (64 to 95).
inline constexpr int kIconBackground = -1;  // a blank or any other character
inline constexpr int kIconInk = -2;         // the at sign
inline constexpr int kIconLight = -3;       // "S"
inline constexpr int kIconDark = -4;        // "s"

int X11_IconLetterColour(char letter);

// One run of pixels of one colour: count pixels from (x, y) to the right.
struct IconRun {
  int x = 0, y = 0, count = 0, colour = kIconBackground;
};

// Reads the rows of an icon text (the text after its "["), up to "]" or the
// end, and hands every run that is not of the background colour to paint.
void X11_ReadIconText(std::string_view rows, const std::function<void(const IconRun&)>& paint);

// The colours of a width x height picture of an icon text, row by row, with
// pixels outside the picture clipped; unpainted pixels are the background.
std::vector<int> X11_RenderIconText(std::string_view rows, int width, int height);

// ---- Built-in icons ---------------------------------------------------------------

inline constexpr std::size_t kIconNameMax = 39;  // names are compared on this many characters

// True when the name (upper-cased, its first 39 characters) is a built-in icon.
bool X11_IconExists(std::string_view name);
// The icon text of a built-in icon ("[" and its rows); empty when the name
// is not in the table.
std::string_view X11_BuiltinIcon(std::string_view name);
// The table in its order (the window icons are its first entries).
int X11_BuiltinIconCount();
std::string_view X11_BuiltinIconName(int index);
std::string_view X11_BuiltinIconText(int index);

// The program's own 48 x 48 icon: one row per line, blanks for background.
std::string_view X11_ProgramIconText();

// ---- Compact icons ------------------------------------------------------------------

// The 6-bit value of a compact-icon symbol.
std::uint8_t X11_CompactSymbolValue(char symbol);
// Reads count bits (least significant first) from a string of 6-bit digits
// at the bit position and advances it; bits past the end read as 0.
std::uint32_t X11_ReadBits(std::span<const std::uint8_t> digits, std::size_t& position, int count);
// Decodes the symbols of a compact icon (the text after "[=", up to "]" or
// the end) into text rows: 16 rows of 16 letters, each followed by ",".
// Ranges that reach past the 16 x 16 picture are clipped.
std::string X11_DecodeCompactIcon(std::string_view symbols);

// The rows to paint for an icon in any of its forms: "[:name]" (empty when
// the name is unknown), "[=symbols]" or "[rows]"; a text without the
// bracket is taken as rows.
std::string X11_IconRows(std::string_view icon);
