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

#include <array>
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

// ---- Writing icons ----------------------------------------------------------------

// A 16 x 16 icon as its pixel characters: [row][column].
using IconPixels = std::array<std::array<char, 16>, 16>;

// The pixels of text rows (the reader's runs, counts applied); pixels past
// column 15 and rows past 15 are cut, unpainted pixels are blanks.
IconPixels ICONED_PixelsFromRows(std::string_view rows);

// The palette position of a colour letter in the icon editor: 0 to 31 for
// the colour letters in the order of their standard colours, 32 blank,
// 33 "@", 34 "s", 35 "S"; -1 for any other character.
int ICONED_LetterRank(char letter);
// a - b: the sort order of the colour list.
int ICONED_CompareInts(int a, int b);

// A bit buffer holds 6 bits per byte, bit position p in bit p mod 6 of
// byte p / 6.  Writing ORs the low count bits of the value in at the
// position, least significant first, growing the buffer; the position
// advances by count.
void ICONED_WriteBits(std::vector<std::uint8_t>& buffer, std::size_t& position, std::uint32_t value, int count);
std::uint32_t ICONED_ReadBits(std::span<const std::uint8_t> buffer, std::size_t& position, int count);

// One rectangle record of the plane of bit `plane`: the pixels whose value
// (position of their character in the colour list, n for a character not in
// it) has that bit, with the orientation bit written first.  The lines are
// the rows of the icon as given.
void ICONED_EncodePlane(std::vector<std::uint8_t>& buffer, std::size_t& position, const IconPixels& icon,
                        int orientation, std::span<const char> colours, int plane);
// The records of all planes (bit 1, 2, 4 ... below the colour count), each by
// rows or by columns, whichever is shorter (rows when equal).
void ICONED_EncodeIcon(std::vector<std::uint8_t>& buffer, std::size_t& position, const IconPixels& icon,
                       std::span<const char> colours);

// The shortest stream found by the colour-order search and its order.
struct IconOrderSearch {
  std::size_t bestLength = 10000;
  std::vector<char> bestOrder;
};
// Tries every order of the list that keeps its first k entries (in
// lexicographic order of the list as given) and keeps the strictly shortest.
void ICONED_BestOrder(IconOrderSearch& search, const IconPixels& icon, std::vector<char> colours, int k);
// Colour lists up to this size are searched over all their orders; longer
// ones start from the order by character code and take single exchanges of
// two entries while one makes the stream shorter.
inline constexpr int kIconOrderSearchAll = 6;

// The compact form of an icon as it follows "[": "=" and its symbols.  An
// icon of blanks only gives an empty text; one of a single other letter a
// colour table of that letter alone.
std::string ICONED_CompactForm(const IconPixels& icon);
// The run form of a row: runs of k equal letters as the letter (k = 1) or
// k in decimal and the letter; blanks at the end dropped.
std::string ICONED_RunForm(std::string_view row);
// The symbol character of a 6-bit value, as the compact reader reads it.
char ICONED_SymbolChar(std::uint8_t value);
