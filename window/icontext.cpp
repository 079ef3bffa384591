// Icon texts: the reader of the text-row form, the built-in icon table and
// the compact-icon decoder.
#include "window/icontext.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// ---- The built-in table ----------------------------------------------------------------

constexpr std::array<const char*, 252> kIconNames = {
    "DUMP", "LIST", "VIEW", "REG", "CONFIG", "PERF", "DDRAW", "ACHART", "ATIMING", "KVN", "EDIT", 
    "PROGRAM", "COMPOUND", "TERM", "TEXT", "ALIST", "VAR", "KEYS", "CHIP", "ADRAW", "OBJECTS", 
    "SYMBOLS", "MAP", "BREAK", "FLAG", "HELPW", "AVIEW", "VARFRAME", "MMU", "ACONFIG", "FPUREG", 
    "MMUREG", "CACHE", "VARLOCAL", "VARREF", "LOAD", "ZEVORANT", "TRIGGER", "FLASH", "COVERAGE", 
    "AREA", "VARWATCH", "ECONFIG", "TIME", "COLORS", "FIND", "PCONFIG", "PPERF", "CACHEREG", "EXIT", 
    "IDUMP", "ILIST", "IVIEW", "VARCONFIG", "VDRAW", "TRONCHIP", "ALISTCTS", "ATRIGGER", "JUMPTO", 
    "VARTAB", "VARCHAIN", "MAPNEW", "BREAKNEW", "VIEWCHAIN", "VIEWTAB", "PROFILE", "APROFILE", 
    "WCONFIG", "IMAGE", "FLASHNEW", "COVERAGENEW", "SAVE", "NAME", "NAMENEW", "PRINTER", "VPUREG", 
    "FDX", "AMEASURE", "POD", "GROUP", "NEWGROUP", "SHARNV", "CTSCACHE", "CTSCONFIG", "BOOKMARK", 
    "NEWBOOKMARK", "VARTREE", "VARPATTERN", "VARDUMP", "JAVA", "APROCHART", "ALISTNEST", "ACHARTNEST", 
    "FLASHFILE", "BMC", "OCONFIG", "STOP", "STOPDIS", "STEP", "STEPBACK", "STEPOVER", "GONEXT", 
    "GOTILL", "GORETURN", "GOUP", "GO", "BRK", "STEPC", "STEPBACKC", "STEPOVERC", "STEPBACKOVERC", 
    "GONEXTC", "GOTILLC", "GOBACKTILLC", "GORETURNC", "GOBACKENTRYC", "GOUPC", "GOC", "BRKC", "STEPX", 
    "STEPOVERX", "GONEXTX", "GOTILLX", "GORETURNX", "GOUPX", "MODE", "HELP", "HELPC", "RIGHT", "LEFT", 
    "UP", "DOWN", "RIGHT3D", "LEFT3D", "UP3D", "DOWN3D", "FULLUP3D", "FULLDOWN3D", "RIGHTS", "LEFTS", 
    "UPS", "DOWNS", "UPPAGE", "UPPAGE1", "UPPAGE2", "UPPAGEA1", "UPPAGEA2", "UPPAGEB1", "UPPAGEB2", 
    "DOWNPAGE", "DOWNPAGE1", "DOWNPAGE2", "DOWNPAGEA1", "DOWNPAGEA2", "DOWNPAGEB1", "DOWNPAGEB2", 
    "UPDOWNDRAG", "UPDOWNDRAGA1", "UPDOWNDRAGB1", "UPDOWNDRAG1", "UPDOWNDRAG2", "UPDOWNDRAG3", 
    "UPDOWNDRAG4", "RIGHTPAGE", "RIGHTPAGE1", "RIGHTPAGE2", "LEFTPAGE", "LEFTPAGE1", "LEFTPAGE2", 
    "RIGHTLEFTDRAG", "RIGHTLEFTDRAG1", "RIGHTLEFTDRAG2", "RIGHTLEFTDRAG3", "RIGHTLEFTDRAG4", "FIRST", 
    "LAST", "COMBOBOX", "PLUS", "ZOOMIN", "ZOOMOUT", "ZOOMFULL", "ZOOMINX", "ZOOMOUTX", "ZOOMFULLX", 
    "BACKTREE", "DOWNTREE", "CORRELATE", "SETREF", "SETZERO", "RISINGEDGE", "FALLINGEDGE", "BOTHEDGE", 
    "STATICHIGH", "STATICLOW", "PULSELOW", "PULSEHIGH", "PULSERECT", "REMOVE", "REMOVEALL", "INIT", 
    "OFF", "ON", "SNAPSHOT", "HERE", "CTS", "CTSPROCESS", "CAMERA", "PASTE", "COPY", "CUT", "UNDO", 
    "REDO", "WINCASCADE", "WINTILEHOR", "WINTILEVERT", "WINARRANGE", "VARWATCHEX", "VARVIEWEX", 
    "VARSETEX", "VARMODIFYEX", "PSTEP", "PGO", "PSTOP", "PEND", "LISTORDUMP", "BREAKNEWADV", "ADVDOWN", 
    "ADVUP", "FDXMETER", "INDEX", "TREE", "ABOOKMARK", "EMAIL", "COLORNONE", "COLORBLACK", 
    "COLORMAROON", "COLORGREEN", "COLOROLIVE", "COLORNAVY", "COLORPURPLE", "COLORTEAL", "COLORSILVER", 
    "COLORGREY", "COLORRED", "COLORLIME", "COLORYELLOW", "COLORBLUE", "COLORFUCHSIA", "COLORAQUA", 
    "COLORWHITE", "KVNS", "EMPTY"
};

// The window icons come first in the table: a page with a label.
constexpr int kWindowIcons = 96;

// A 16 x 16 picture being drawn, one letter per pixel, blank for background.
using Art = std::array<std::string, 16>;

// Gives all sixteen rows their full width of sixteen blanks, because Put writes by index and never
// lengthens a row.
Art Blank() {
  Art art;
  art.fill(std::string(16, ' '));
  return art;
}

// Drops pixels outside the 16 x 16 picture, so shapes may run over an edge. The GO arrow needs
// this: its base is 17 pixels tall and would start at row -1.
void Put(Art& art, int x, int y, char letter) {
  if (x >= 0 && x < 16 && y >= 0 && y < 16) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = letter;
}

// Paints columns x to x + width - 1 and rows y to y + height - 1. A zero or negative width or
// height paints nothing, and Put clips the rest.
void Fill(Art& art, int x, int y, int width, int height, char letter) {
  for (int j = y; j < y + height; ++j)
    for (int i = x; i < x + width; ++i) Put(art, i, j, letter);
}

// A 3 x 5 pixel font for the labels: five rows of three bits, the top row
// in the highest bits.
std::uint16_t Glyph(char c) {
  // Read each value in groups of three bits. T is 111 010 010 010 010: a full bar on top and a
  // stem of four rows below it. Bit 14 is the top left pixel and bit 0 the bottom right one.
  static constexpr std::array<std::uint16_t, 26> kLetters = {
      0b010101111101101, 0b110101110101110, 0b011100100100011, 0b110101101101110, 0b111100110100111,
      0b111100110100100, 0b011100101101011, 0b101101111101101, 0b111010010010111, 0b001001001101010,
      0b101101110101101, 0b100100100100111, 0b101111111101101, 0b110101101101101, 0b010101101101010,
      0b110101110100100, 0b010101101110011, 0b110101110101101, 0b011100010001110, 0b111010010010010,
      0b101101101101111, 0b101101101101010, 0b101101111111101, 0b101101010101101, 0b101101010010010,
      0b111001010100111};
  static constexpr std::array<std::uint16_t, 10> kDigits = {
      0b111101101101111, 0b010110010010111, 0b110001010100111, 0b110001010001110, 0b101101111001001,
      0b111100110001110, 0b011100111101111, 0b111001010010010, 0b111101111101111, 0b111101111001110};
  if (c >= 'A' && c <= 'Z') return kLetters[static_cast<std::size_t>(c - 'A')];
  if (c >= '0' && c <= '9') return kDigits[static_cast<std::size_t>(c - '0')];
  // Lower case letters and other characters have no glyph. They come out as an empty cell, since
  // Label still moves on by one character.
  return 0;
}

// Draws up to three characters of the label font with their top left
// corner at (x, y), scaled by a whole factor.
void Label(Art& art, int x, int y, std::string_view text, char letter, int scale = 1) {
  for (char c : text) {
    const std::uint16_t bits = Glyph(c);
    // Bit 14 - (row * 3 + col) walks the glyph from the top left. Row 1, column 2 is bit 9, for
    // example.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (bits & (1u << (14 - (row * 3 + col)))) Fill(art, x + col * scale, y + row * scale, scale, scale, letter);
    // Three columns of glyph and one of space. At scale 1 and x = 2, three characters start at
    // columns 2, 6 and 10 and end at column 12, inside the picture.
    x += 4 * scale;
  }
}

// The two label lines of a name: its first three characters, and the next
// three (the last three of a longer name).
std::pair<std::string_view, std::string_view> LabelLines(std::string_view name) {
  // Both results are views into the given name, so its storage must outlive them. REG gives REG
  // and an empty line, DUMP gives DUM and P, CONFIG gives CON and FIG, COVERAGE gives COV and AGE.
  std::string_view first = name.substr(0, std::min<std::size_t>(3, name.size()));
  std::string_view second;
  if (name.size() > 6) second = name.substr(name.size() - 3);
  else if (name.size() > 3) second = name.substr(3);
  return {first, second};
}

// A window icon: a white page with a shadow, the name's label on it.
Art Page(std::string_view name) {
  Art art = Blank();
  // The page leaves column 15 and row 15 free. The two shadow strips start one pixel in from the
  // top and the left, which makes the page look raised.
  Fill(art, 0, 0, 15, 15, 'W');
  Fill(art, 15, 1, 1, 15, 'X');
  Fill(art, 1, 15, 15, 1, 'X');
  const auto [first, second] = LabelLines(name);
  // The glyphs are five rows high, so the two lines take rows 2 to 6 and 8 to 12 of the page.
  Label(art, 2, 2, first, 'X');
  Label(art, 2, 8, second, 'b');
  return art;
}

// A toolbar icon: the label in the caller's ink.
Art Tool(std::string_view name) {
  Art art = Blank();
  const auto [first, second] = LabelLines(name);
  // A name of up to three characters has one line, set at rows 5 to 9 near the middle. Longer
  // names use rows 2 to 6 and 9 to 13.
  if (second.empty()) {
    Label(art, 2, 5, first, '@');
  } else {
    Label(art, 2, 2, first, '@');
    Label(art, 2, 9, second, '@');
  }
  return art;
}

// The side an arrow's tip points to. The body extends the opposite way from the tip.
enum class Dir { Up, Down, Left, Right };

// A filled arrow head of the given height (tip to base) with its tip at
// (x, y).
void Arrow(Art& art, int x, int y, int size, Dir dir, char letter) {
  // Step i draws the strip i pixels behind the tip, 2 * i + 1 pixels across. Size 4 gives strips
  // of 1, 3, 5 and 7 pixels, so the base is 2 * size - 1 across and the arrow is symmetrical about
  // its tip.
  for (int i = 0; i < size; ++i) {
    switch (dir) {
      case Dir::Up: Fill(art, x - i, y + i, 2 * i + 1, 1, letter); break;
      case Dir::Down: Fill(art, x - i, y - i, 2 * i + 1, 1, letter); break;
      case Dir::Left: Fill(art, x + i, y - i, 1, 2 * i + 1, letter); break;
      case Dir::Right: Fill(art, x - i, y - i, 1, 2 * i + 1, letter); break;
    }
  }
}

// Paging buttons: an arrow centred on column 7, row 7 (the buttons are
// narrower and lower than the picture); the armed picture is shifted by
// one pixel.  Sizes: 0 normal, 1 small buttons, 2 tiny buttons.
Art PagingArrow(Dir dir, int size, bool armed) {
  Art art = Blank();
  const int height = size == 0 ? 4 : size == 1 ? 3 : 2;
  const int d = armed ? 1 : 0;
  const int cx = 7 + d, cy = 7 + d;
  // The tip offsets differ so that opposite arrows fill the same strip of the button. At height 4
  // the up arrow has its tip at row 5 and the down arrow at row 8, and both cover rows 5 to 8.
  switch (dir) {
    case Dir::Up: Arrow(art, cx, cy - height / 2, height, dir, '@'); break;
    case Dir::Down: Arrow(art, cx, cy + (height - 1) / 2, height, dir, '@'); break;
    case Dir::Left: Arrow(art, cx - height / 2, cy, height, dir, '@'); break;
    case Dir::Right: Arrow(art, cx + (height - 1) / 2, cy, height, dir, '@'); break;
  }
  return art;
}

// Drag labels: ridges across the strip; the scroll-mark state adds marks
// above (state 1), below (2) or on both sides (3).
Art DragGrip(bool vertical, int size, int state) {
  Art art = Blank();
  const int ridges = size == 0 ? 3 : size == 1 ? 2 : 1;
  for (int i = 0; i < ridges; ++i) {
    // Ridges are two pixels thick and packed around the middle. Three start at 5, 7 and 9 and
    // cover 5 to 10; two start at 6 and 8; a single one covers 7 and 8.
    const int at = 7 - ridges + 1 + 2 * i;
    // Vertical means the drag direction: the ridges are then horizontal strokes stacked down the
    // picture. A dark line followed by a light one gives the relief.
    if (vertical) {
      Fill(art, 5, at, 5, 1, 's');
      Fill(art, 5, at + 1, 5, 1, 'S');
    } else {
      Fill(art, at, 5, 1, 5, 's');
      Fill(art, at + 1, 5, 1, 5, 'S');
    }
  }
  // State 3 sets both flags, and state 0 or any other value sets neither. With three ridges the
  // marks stand at 3 and 11, outside the ridges at 5 to 10.
  const bool before = state == 1 || state == 3, after = state == 2 || state == 3;
  if (vertical) {
    if (before) Fill(art, 6, 7 - ridges - 1, 3, 1, '@');
    if (after) Fill(art, 6, 7 + ridges + 1, 3, 1, '@');
  } else {
    if (before) Fill(art, 7 - ridges - 1, 6, 1, 3, '@');
    if (after) Fill(art, 7 + ridges + 1, 6, 1, 3, '@');
  }
  return art;
}

// Source lines of the run-control pictures: grey strokes of the rows.
void SourceLines(Art& art, int x, int width, std::initializer_list<int> rows) {
  for (int y : rows) Fill(art, x, y, width, 1, 'x');
}

// The run-control and message pictures of the toolbar and the Run menu:
// arrows over source lines, the halt bars, a page of messages.  False for
// other names.
bool RunControl(std::string_view name, Art& art) {
  // The picture is cleared before the name is compared, so the caller's art is lost even when the
  // result is false. Callers must draw afresh in that case.
  art = Blank();
  if (name == "STEP") {
    // Into the next line: an arrow down from the current one.
    SourceLines(art, 8, 7, {2, 7, 12});
    // The shaft covers rows 1 to 6 and the head rows 7 to 10, with the tip at the bottom, so the
    // two join without a gap.
    Fill(art, 4, 1, 1, 6, 'B');
    Arrow(art, 4, 10, 4, Dir::Down, 'B');
    return true;
  }
  if (name == "STEPOVER") {
    // Over a line: an arc from above it down behind it.
    SourceLines(art, 1, 14, {13});
    SourceLines(art, 5, 5, {9});
    // The arc rises in column 2, crosses along row 3 to column 12 and falls to row 7. The arrow
    // head continues it from row 8 to its tip at row 11.
    Fill(art, 2, 4, 1, 6, 'B');
    Fill(art, 2, 3, 11, 1, 'B');
    Fill(art, 12, 4, 1, 4, 'B');
    Arrow(art, 12, 11, 4, Dir::Down, 'B');
    return true;
  }
  if (name == "GORETURN") {
    // Out of the function: up from its lines and back to the left.
    SourceLines(art, 8, 7, {9, 12, 15});
    // Drawn after the source lines, so the shaft in column 12 crosses over them. The stroke along
    // row 5 reaches left to column 6, where the arrow head with its tip at column 1 begins.
    Fill(art, 12, 6, 1, 8, 'B');
    Fill(art, 6, 5, 7, 1, 'B');
    Arrow(art, 1, 5, 5, Dir::Left, 'B');
    return true;
  }
  if (name == "GOUP") {
    SourceLines(art, 1, 14, {15});
    // Head and shaft overlap in row 6: the head covers rows 1 to 6 and the shaft rows 6 to 13.
    Fill(art, 7, 6, 1, 8, 'B');
    Arrow(art, 7, 1, 6, Dir::Up, 'B');
    return true;
  }
  if (name == "GONEXT") {
    Fill(art, 14, 2, 1, 12, 'x');
    // The stroke ends at column 5 and the head runs from column 6 to its tip at column 12, leaving
    // column 13 free before the grey bar at 14.
    Fill(art, 1, 7, 5, 2, 'g');
    Arrow(art, 12, 7, 7, Dir::Right, 'g');
    return true;
  }
  if (name == "BRK") {
    // Halt: two red bars.
    Fill(art, 3, 2, 4, 12, 'R');
    Fill(art, 9, 2, 4, 12, 'R');
    return true;
  }
  if (name == "AREA") {
    // A page of message lines, the first an error in red.
    Fill(art, 0, 0, 15, 15, 'W');
    Fill(art, 15, 1, 1, 15, 'X');
    Fill(art, 1, 15, 15, 1, 'X');
    Fill(art, 2, 2, 10, 2, 'R');
    // Three lines at rows 6, 9 and 12. The middle one is 8 pixels long instead of 11, so that they
    // read as text of uneven length.
    for (int y = 6; y <= 12; y += 3) Fill(art, 2, y, y == 9 ? 8 : 11, 1, 'X');
    return true;
  }
  return false;
}

// The pictures that are drawn rather than labelled; false for the others.
bool Special(std::string_view name, Art& art) {
  // One paging button: the arguments that PagingArrow gets for a name.
  struct Paging {
    const char* name;
    Dir dir;
    int size;
    bool armed;
  };
  // The plain name and the one ending in 1 share a picture, as UPPAGE and UPPAGE1 do; the ending 2
  // selects the armed one. A1, A2, B1 and B2 do the same for the smaller sizes.
  static constexpr Paging kPaging[] = {
      {"UPPAGE", Dir::Up, 0, false},       {"UPPAGE1", Dir::Up, 0, false},      {"UPPAGE2", Dir::Up, 0, true},
      {"UPPAGEA1", Dir::Up, 1, false},     {"UPPAGEA2", Dir::Up, 1, true},      {"UPPAGEB1", Dir::Up, 2, false},
      {"UPPAGEB2", Dir::Up, 2, true},      {"DOWNPAGE", Dir::Down, 0, false},   {"DOWNPAGE1", Dir::Down, 0, false},
      {"DOWNPAGE2", Dir::Down, 0, true},   {"DOWNPAGEA1", Dir::Down, 1, false}, {"DOWNPAGEA2", Dir::Down, 1, true},
      {"DOWNPAGEB1", Dir::Down, 2, false}, {"DOWNPAGEB2", Dir::Down, 2, true},  {"RIGHTPAGE", Dir::Right, 0, false},
      {"RIGHTPAGE1", Dir::Right, 0, false}, {"RIGHTPAGE2", Dir::Right, 0, true}, {"LEFTPAGE", Dir::Left, 0, false},
      {"LEFTPAGE1", Dir::Left, 0, false},  {"LEFTPAGE2", Dir::Left, 0, true},
  };
  // The comparison covers the whole name, so UPPAGE does not catch UPPAGE1 and the order of the
  // entries is free. The return statement assigns the picture and then yields true through the
  // comma operator.
  for (const Paging& p : kPaging)
    if (name == p.name) return art = PagingArrow(p.dir, p.size, p.armed), true;
  // One drag label: the arguments that DragGrip gets for a name.
  struct Drag {
    const char* name;
    bool vertical;
    int size, state;
  };
  static constexpr Drag kDrag[] = {
      {"UPDOWNDRAG", true, 0, 0},     {"UPDOWNDRAGA1", true, 1, 0},   {"UPDOWNDRAGB1", true, 2, 0},
      {"UPDOWNDRAG1", true, 0, 0},    {"UPDOWNDRAG2", true, 0, 1},    {"UPDOWNDRAG3", true, 0, 2},
      {"UPDOWNDRAG4", true, 0, 3},    {"RIGHTLEFTDRAG", false, 0, 0}, {"RIGHTLEFTDRAG1", false, 0, 0},
      {"RIGHTLEFTDRAG2", false, 0, 1}, {"RIGHTLEFTDRAG3", false, 0, 2}, {"RIGHTLEFTDRAG4", false, 0, 3},
  };
  for (const Drag& d : kDrag)
    if (name == d.name) return art = DragGrip(d.vertical, d.size, d.state), true;
  // One plain arrow. Size is the height from tip to base, and shade asks for a dark copy behind
  // it.
  struct Plain {
    const char* name;
    Dir dir;
    int size;
    bool shade;
  };
  static constexpr Plain kArrows[] = {
      {"RIGHT", Dir::Right, 6, false}, {"LEFT", Dir::Left, 6, false},   {"UP", Dir::Up, 6, false},
      {"DOWN", Dir::Down, 6, false},   {"RIGHT3D", Dir::Right, 6, true}, {"LEFT3D", Dir::Left, 6, true},
      {"UP3D", Dir::Up, 6, true},      {"DOWN3D", Dir::Down, 6, true},   {"RIGHTS", Dir::Right, 4, false},
      {"LEFTS", Dir::Left, 4, false},  {"UPS", Dir::Up, 4, false},       {"DOWNS", Dir::Down, 4, false},
  };
  for (const Plain& a : kArrows) {
    if (name != a.name) continue;
    art = Blank();
    // Half the size is the distance of the tip from the centre at 7. For size 6 an up arrow has
    // its tip at row 4 and covers rows 4 to 9; a down arrow has it at row 10 and covers rows 5 to
    // 10.
    const int c = 7, e = a.size / 2;
    Dir d = a.dir;
    const int x = d == Dir::Right ? c + e : d == Dir::Left ? c - e : c;
    const int y = d == Dir::Down ? c + e : d == Dir::Up ? c - e : c;
    // The shade must be drawn first. The arrow then covers most of it and leaves a dark rim at the
    // lower right.
    if (a.shade) Arrow(art, x + 1, y + 1, a.size, d, 's');
    Arrow(art, x, y, a.size, d, '@');
    return true;
  }
  if (name == "FULLUP3D" || name == "FULLDOWN3D") {
    art = Blank();
    const bool up = name == "FULLUP3D";
    // The bar is eleven pixels wide like the base of the arrow and lies beyond the tip, at row 3
    // or row 12. The arrow covers rows 5 to 10 in both directions.
    Fill(art, 2, up ? 3 : 12, 11, 1, '@');
    Arrow(art, 8, up ? 6 : 11, 6, up ? Dir::Up : Dir::Down, 's');
    Arrow(art, 7, up ? 5 : 10, 6, up ? Dir::Up : Dir::Down, '@');
    return true;
  }
  if (name == "FIRST" || name == "LAST") {
    art = Blank();
    const bool first = name == "FIRST";
    // The bar marks the end of the list: column 3 with the tip at 5, or column 12 with the tip at
    // 10. The arrow fills columns 5 to 10 either way.
    Fill(art, first ? 3 : 12, 2, 1, 11, '@');
    Arrow(art, first ? 5 : 10, 7, 6, first ? Dir::Left : Dir::Right, '@');
    return true;
  }
  if (name == "COMBOBOX") {
    art = Blank();
    Arrow(art, 7, 9, 4, Dir::Down, '@');
    Fill(art, 4, 11, 7, 1, '@');
    return true;
  }
  if (name == "PLUS") {
    art = Blank();
    Fill(art, 3, 7, 10, 2, '@');
    Fill(art, 7, 3, 2, 10, '@');
    return true;
  }
  if (name == "STOP" || name == "STOPDIS" || name == "PSTOP") {
    art = Blank();
    const char ink = name == "STOPDIS" ? 'x' : 'R';
    // Three overlapping rectangles make the octagon: one tall, one wide and a square of 10 that
    // fills the steps at the corners. The white bar goes on last, across rows 7 and 8.
    Fill(art, 4, 2, 8, 12, ink);
    Fill(art, 2, 4, 12, 8, ink);
    Fill(art, 3, 3, 10, 10, ink);
    Fill(art, 5, 7, 6, 2, 'W');
    return true;
  }
  if (name == "GO" || name == "PGO") {
    art = Blank();
    Arrow(art, 12, 7, 9, Dir::Right, 'g');
    return true;
  }
  // Comes after the tables above, but the position has no effect on the result because the names
  // are different.
  if (RunControl(name, art)) return true;
  if (name == "EMPTY") {
    art = Blank();
    return true;
  }
  // Colour swatches: a black frame around standard colour 64 + i.
  static constexpr std::array<std::pair<const char*, char>, 16> kColours = {{
      {"COLORBLACK", 'X'}, {"COLORMAROON", 'r'}, {"COLORGREEN", 'g'}, {"COLOROLIVE", 'y'},
      {"COLORNAVY", 'b'},  {"COLORPURPLE", 'm'}, {"COLORTEAL", 'c'},  {"COLORSILVER", 'w'},
      {"COLORGREY", 'x'},  {"COLORRED", 'R'},    {"COLORLIME", 'G'},  {"COLORYELLOW", 'Y'},
      {"COLORBLUE", 'B'},  {"COLORFUCHSIA", 'M'}, {"COLORAQUA", 'C'}, {"COLORWHITE", 'W'},
  }};
  if (name == "COLORNONE") {
    art = Blank();
    // An outline with nothing in it: the second fill puts blanks back inside the black square, so
    // the background shows through.
    Fill(art, 2, 2, 12, 12, 'X');
    Fill(art, 3, 3, 10, 10, ' ');
    return true;
  }
  // The frame is drawn first and the colour put inside it, which for COLORBLACK gives a solid
  // black square.
  for (const auto& [colourName, letter] : kColours) {
    if (name != colourName) continue;
    art = Blank();
    Fill(art, 2, 2, 12, 12, 'X');
    Fill(art, 3, 3, 10, 10, letter);
    return true;
  }
  return false;
}

// The text rows of a picture: runs of equal letters with their counts,
// trailing blanks dropped.
std::string Encode(const Art& art) {
  // Digits stand for counts in this form, so a picture must not use them as pixel letters. A row
  // of two blanks and three @ becomes "2 3@"; the blanks on the left are kept because they set the
  // position.
  std::string text = "[";
  for (std::size_t row = 0; row < art.size(); ++row) {
    std::string_view line = art[row];
    const std::size_t end = line.find_last_not_of(' ');
    line = end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = i;
      while (j < line.size() && line[j] == line[i]) ++j;
      // A run of one is written without a count, which the readers take as 1.
      if (j - i > 1) text += std::to_string(j - i);
      text += line[i];
      i = j;
    }
    // A comma separates rows, so sixteen rows have fifteen commas. A blank row adds nothing
    // between its commas but still counts as a row.
    if (row + 1 < art.size()) text += ',';
  }
  return text + "]";
}

// The finished texts. Entry i of texts belongs to entry i of kIconNames, and programIcon holds the
// larger picture outside that numbering.
struct Table {
  std::array<std::string, kIconNames.size()> texts;
  std::string programIcon;
};

// Builds the picture as plain rows ended by line breaks, without brackets or counts. The reader
// accepts a line break in place of a comma.
std::string ProgramIcon() {
  // 48 x 48: a white page with a black frame and the program's initials.
  std::array<std::string, 48> rows;
  rows.fill(std::string(48, ' '));
  auto fill = [&](int x, int y, int w, int h, char c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i)
        if (i >= 0 && i < 48 && j >= 0 && j < 48) rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = c;
  };
  // Each fill lies on top of the one before: the white leaves a black frame two pixels wide, and
  // the dark strip covers the top six rows of the white.
  fill(2, 2, 44, 44, 'X');
  fill(4, 4, 40, 40, 'W');
  fill(4, 4, 40, 6, 'b');
  const char* initials = "KVN";
  // Each font bit becomes a block 3 wide and 4 high, so a letter measures 9 x 20. The letters
  // start at columns 8, 20 and 32, three pixels apart, and fill rows 16 to 35.
  for (int k = 0; k < 3; ++k) {
    const std::uint16_t bits = Glyph(initials[k]);
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (bits & (1u << (14 - (row * 3 + col)))) fill(8 + k * 12 + col * 3, 16 + row * 4, 3, 4, 'B');
  }
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// Draws all the pictures on the first call and keeps them in a function static, which C++
// initialises once even with several threads. The views handed out by the functions below point
// into these strings, so the table must not be changed afterwards.
const Table& TheTable() {
  static const Table table = [] {
    Table t;
    for (std::size_t i = 0; i < kIconNames.size(); ++i) {
      const std::string_view name = kIconNames[i];
      Art art;
      // Special has the first choice, so a window name such as AREA can have a drawing of its own.
      // The other names get a page when they lie among the first 96 entries and a toolbar label
      // after that.
      if (!Special(name, art)) art = static_cast<int>(i) < kWindowIcons ? Page(name) : Tool(name);
      // EMPTY is written as a single blank pixel rather than as fifteen commas; both paint
      // nothing.
      t.texts[i] = name == "EMPTY" ? std::string("[ ]") : Encode(art);
    }
    t.programIcon = ProgramIcon();
    return t;
  }();
  return table;
}

// Finds a name whatever its case, or gives -1. A name longer than kIconNameMax is cut first, so it
// matches when its leading part is a table entry. An empty name matches nothing.
int IndexOf(std::string_view name) {
  std::string key(name.substr(0, std::min(name.size(), kIconNameMax)));
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < kIconNames.size(); ++i)
    if (key == kIconNames[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace

// ---- Icon text rows ----------------------------------------------------------------------

int X11_IconLetterColour(char letter) {
  // The position in this string is the colour number less 64, so X is 64, r is 65 and W is 79.
  // Changing the order changes the colours of existing icons.
  static constexpr std::string_view kStandard = "XrgybmcxwRGYBMCWoiptduzaOIPTDUZA";
  if (letter == '@') return kIconInk;
  if (letter == 'S') return kIconLight;
  if (letter == 's') return kIconDark;
  const std::size_t at = kStandard.find(letter);
  // A blank and any letter without a colour become background, so unknown letters still take up
  // room but show nothing.
  return at == std::string_view::npos || letter == '\0' ? kIconBackground : 64 + static_cast<int>(at);
}

// Walks the text once and reports runs from left to right and top to bottom. The opening bracket
// must already be gone, as X11_IconRows leaves it, because it would count as one background pixel
// and shift the first row.
void X11_ReadIconText(std::string_view rows, const std::function<void(const IconRun&)>& paint) {
  int x = 0, y = 0;
  int count = 0;
  for (char c : rows) {
    if (c == ']') break;
    if (c >= '0' && c <= '9') {
      // Counts beyond a picture's width paint nothing more; keep the number small.
      count = std::min(count * 10 + (c - '0'), 100000);
      continue;
    }
    // A count left without a letter before the row end is dropped, so it cannot spill into the
    // next row.
    if (c == ',' || c == '\n') {
      x = 0;
      ++y;
      count = 0;
      continue;
    }
    // No count, or a count of 0, means one pixel. In "3@2 X" the ink run covers columns 0 to 2,
    // the blanks skip 3 and 4, and X lands in column 5.
    const int n = std::max(count, 1);
    const int colour = X11_IconLetterColour(c);
    // Background runs are not reported, yet x moves on below, so later runs keep their place. A
    // painter must therefore clear its area beforehand.
    if (colour != kIconBackground) paint(IconRun{x, y, n, colour});
    x += n;
    count = 0;
  }
}

// Gives width * height colours, row after row, starting as background. A negative size counts as 0
// and gives an empty result.
std::vector<int> X11_RenderIconText(std::string_view rows, int width, int height) {
  std::vector<int> pixels(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)),
                          kIconBackground);
  X11_ReadIconText(rows, [&](const IconRun& run) {
    // The reader does not limit its runs, so they are cut to the picture here. A run of 100000
    // costs no more than the width.
    if (run.y < 0 || run.y >= height) return;
    const int last = std::min(run.x + run.count, width);
    for (int x = std::max(run.x, 0); x < last; ++x)
      pixels[static_cast<std::size_t>(run.y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = run.colour;
  });
  return pixels;
}

// ---- Built-in icons ------------------------------------------------------------------------

bool X11_IconExists(std::string_view name) { return IndexOf(name) >= 0; }

// The text comes back with both brackets, and an unknown name gives an empty view. The view points
// into the static table, so callers need not copy it while the program runs.
std::string_view X11_BuiltinIcon(std::string_view name) {
  const int i = IndexOf(name);
  return i < 0 ? std::string_view() : std::string_view(TheTable().texts[static_cast<std::size_t>(i)]);
}

int X11_BuiltinIconCount() { return static_cast<int>(kIconNames.size()); }

std::string_view X11_BuiltinIconName(int index) {
  // An index outside the table gives an empty view, so a caller can count upwards until the name
  // is empty.
  return index >= 0 && index < X11_BuiltinIconCount() ? kIconNames[static_cast<std::size_t>(index)] : std::string_view();
}

std::string_view X11_BuiltinIconText(int index) {
  return index >= 0 && index < X11_BuiltinIconCount() ? std::string_view(TheTable().texts[static_cast<std::size_t>(index)])
                                                      : std::string_view();
}

std::string_view X11_ProgramIconText() { return TheTable().programIcon; }

// ---- Compact icons ---------------------------------------------------------------------------

std::uint8_t X11_CompactSymbolValue(char symbol) {
  // Taken as unsigned so that bytes above 127 do not turn negative and fall into the branch for
  // characters below 0.
  const int c = static_cast<unsigned char>(symbol);
  int v;
  // Tested from the top of the character set down. 0 to 9 give 0 to 9, @ gives 10, A to Z give 11
  // to 36, a to z give 37 to 62, and characters below 0, such as $, give 63. ICONED_SymbolChar is
  // the inverse.
  if (c >= 'a') v = c - 60;
  else if (c >= '@') v = c - 54;
  else if (c < '0') v = 63;
  else v = c - 48;
  // The mask keeps six bits for characters outside the alphabet too: the one after z gives 63, the
  // next one wraps from 64 to 0.
  return static_cast<std::uint8_t>(v & 63);
}

// Reads a number with its lowest bit first, from digits of six bits each that are also filled from
// the lowest bit. Count must not exceed 32. Past the end it reads zeros and position still
// advances, so a cut stream ends in clear bits instead of an invalid access.
std::uint32_t X11_ReadBits(std::span<const std::uint8_t> digits, std::size_t& position, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i, ++position) {
    const std::size_t digit = position / 6;
    if (digit < digits.size() && (digits[digit] >> (position % 6) & 1)) value |= 1u << i;
  }
  return value;
}

std::string X11_DecodeCompactIcon(std::string_view symbols) {
  std::vector<std::uint8_t> digits;
  for (char c : symbols) {
    if (c == ']') break;
    digits.push_back(X11_CompactSymbolValue(c));
  }
  std::size_t pos = 0;
  auto bits = [&](int n) { return static_cast<int>(X11_ReadBits(digits, pos, n)); };
  std::array<char, 32> letters{};
  letters.fill(' ');
  // Without a colour list the picture has two values, blank for 0 and ink for 1. This is the short
  // form that ICONED_CompactForm writes for such icons.
  int n = 2;
  if (bits(1)) {
    // Five bits give at most 31 letters, which fits the array of 32. A count of 0 makes all pixels
    // blank, and a count of 1 fills the picture with that letter, in both cases without any plane.
    n = bits(5);
    for (int i = 0; i < n; ++i) letters[static_cast<std::size_t>(i)] = static_cast<char>(bits(7));
  } else {
    letters[1] = '@';
  }
  // Each pixel gathers its position in the letter list one bit at a time, one bit per plane.
  std::array<std::array<std::uint8_t, 16>, 16> value{};  // [row][column]
  // Pixels outside the picture (ranges can reach 29) are read and dropped.
  auto at = [&](bool columns, int line, int element) -> std::uint8_t* {
    const int row = columns ? element : line, col = columns ? line : element;
    if (row < 0 || row > 15 || col < 0 || col > 15) return nullptr;
    return &value[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  };
  // One record per bit of the largest position: five letters need the planes 1, 2 and 4.
  for (int p = 1; p < n && p < 256; p <<= 1) {
    const bool columns = bits(1);
    // The extent is stored less one. An extent of 15 spans all sixteen elements, so its start can
    // only be 0 and is not in the stream. The same holds for the lines with e and f.
    const int d = bits(4);
    const int g = d != 15 ? bits(4) : 0;
    const int e = bits(4);
    const int f = e != 15 ? bits(4) : 0;
    for (int j = f; j <= e + f; ++j) {
      // A set bit means the line repeats another one. The next bit tells whether a line number of
      // four bits follows or the line just before is meant.
      if (bits(1)) {
        const int source = bits(1) ? bits(4) : j - 1;
        for (int k = g; k <= d + g; ++k) {
          std::uint8_t* to = at(columns, j, k);
          // With j = 0 the line before is -1; at then gives null and the copy is skipped.
          const std::uint8_t* from = at(columns, source, k);
          if (!to || !from) continue;
          *to = static_cast<std::uint8_t>((*to & ~p) | (*from & p));
        }
      } else {
        for (int k = g; k <= d + g; ++k) {
          // The bit is read before the range check, so that pixels outside the picture still use
          // up their place in the stream. Clear bits need no action because the plane starts out
          // clear.
          const bool set = bits(1);
          if (std::uint8_t* to = at(columns, j, k); to && set) *to = static_cast<std::uint8_t>(*to | p);
        }
      }
    }
  }
  std::string rows;
  rows.reserve(16 * 17);
  for (const auto& row : value) {
    // Planes can produce positions the list does not have: three letters use two planes, which can
    // also yield 3. Such pixels become blank.
    for (std::uint8_t v : row) rows += v < n ? letters[v] : ' ';
    // The last row gets a comma as well, so the result is 16 * 17 = 272 characters. There are no
    // brackets, and the extra row this starts is empty.
    rows += ',';
  }
  return rows;
}

// Turns any of the three icon forms into rows for X11_ReadIconText: a colon and a built-in name,
// an equals sign and compact symbols, or the rows themselves. The opening bracket is optional, and
// a missing closing one means the text runs to its end.
std::string X11_IconRows(std::string_view icon) {
  if (!icon.empty() && icon[0] == '[') icon.remove_prefix(1);
  if (!icon.empty() && icon[0] == ':') {
    std::string_view name = icon.substr(1);
    name = name.substr(0, name.find(']'));
    std::string_view text = X11_BuiltinIcon(name);
    // Takes off the opening bracket that the table text carries. The closing one stays, and the
    // readers stop there. An unknown name gives an empty string, which paints nothing.
    return text.empty() ? std::string() : std::string(text.substr(1));
  }
  if (!icon.empty() && icon[0] == '=') return X11_DecodeCompactIcon(icon.substr(1));
  return std::string(icon.substr(0, icon.find(']')));
}

// ---- Writing icons ------------------------------------------------------------------------------

IconPixels ICONED_PixelsFromRows(std::string_view rows) {
  // Reads the same text form as X11_ReadIconText but keeps the letters themselves, so letters
  // without a colour survive. Pixels the rows do not mention stay blank.
  IconPixels icon;
  for (auto& row : icon) row.fill(' ');
  int x = 0, y = 0, count = 0;
  for (char c : rows) {
    if (c == ']') break;
    if (c >= '0' && c <= '9') {
      count = std::min(count * 10 + (c - '0'), 100000);
      continue;
    }
    if (c == ',' || c == '\n') {
      x = 0;
      ++y;
      count = 0;
      continue;
    }
    // Stops at column 16, so a huge count ends early. Rows from 16 on are parsed but not stored.
    for (int i = 0; i < std::max(count, 1) && x < 16; ++i, ++x)
      if (y < 16) icon[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = c;
    count = 0;
  }
  return icon;
}

// The first 32 ranks equal the colour number less 64 in X11_IconLetterColour; blank, @, s and S
// follow as 32 to 35. Other letters give -1.
int ICONED_LetterRank(char letter) {
  static constexpr std::string_view kRanks = "XrgybmcxwRGYBMCWoiptduzaOIPTDUZA @sS";
  const std::size_t at = letter == '\0' ? std::string_view::npos : kRanks.find(letter);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Negative, zero or positive, for sorting. The difference must fit an int, which it does for the
// character codes compared in ICONED_CompactForm.
int ICONED_CompareInts(int a, int b) { return a - b; }

// The counterpart of X11_ReadBits, lowest bit first. Writing 5 in three bits at position 4 sets
// bit 4 of digit 0 and bit 0 of digit 1, and position ends at 7.
void ICONED_WriteBits(std::vector<std::uint8_t>& buffer, std::size_t& position, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i, ++position) {
    const std::size_t digit = position / 6;
    // Grows the buffer for clear bits too, so it covers the whole stream even when that ends in
    // zeros.
    if (digit >= buffer.size()) buffer.resize(digit + 1, 0);
    // Bits are set and not cleared, so the target must still be zero. Write forwards and do not go
    // back over earlier positions.
    if (value >> i & 1) buffer[digit] = static_cast<std::uint8_t>(buffer[digit] | 1u << (position % 6));
  }
}

std::uint32_t ICONED_ReadBits(std::span<const std::uint8_t> buffer, std::size_t& position, int count) {
  return X11_ReadBits(buffer, position, count);
}

namespace {

// Pixel values by position in the colour list, [line][element].
using IconValues = std::array<std::array<std::uint8_t, 16>, 16>;

IconValues ValuesOf(const IconPixels& icon, std::span<const char> colours, bool transposed) {
  IconValues values{};
  for (std::size_t r = 0; r < 16; ++r)
    for (std::size_t c = 0; c < 16; ++c) {
      const char ch = icon[r][c];
      // A letter missing from the list gets the list's length as its value. With a list of 31 that
      // is 31, which the decoder finds beyond its letters and shows as blank.
      const auto at = static_cast<std::uint8_t>(std::find(colours.begin(), colours.end(), ch) - colours.begin());
      (transposed ? values[c][r] : values[r][c]) = at;
    }
  return values;
}

// Writes one rectangle record into the buffer, or with no buffer only
// advances the position by its length.
void PlaneRecord(std::vector<std::uint8_t>* buffer, std::size_t& position, const IconValues& values, int orientation,
                 int plane) {
  // Counting and writing share this path, so a measured length agrees with what is written later.
  auto put = [&](std::uint32_t value, int count) {
    if (buffer) ICONED_WriteBits(*buffer, position, value, count);
    else position += static_cast<std::size_t>(count);
  };
  std::array<std::uint16_t, 16> lines{};  // bit c: element c belongs to the plane
  // The smallest rectangle around the set elements. The starting values are reversed so that the
  // first hit sets all four limits, and r1 stays -1 when the plane is empty.
  int r0 = 16, r1 = -1, c0 = 16, c1 = -1;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      if (values[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] & plane) {
        lines[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(lines[static_cast<std::size_t>(r)] | 1u << c);
        r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
      }
  if (r1 < 0) r0 = r1 = c0 = c1 = 0;  // an empty plane: one line of one clear element
  put(static_cast<std::uint32_t>(orientation & 1), 1);
  put(static_cast<std::uint32_t>(c1 - c0), 4);
  // The start is left out when the extent is 15, exactly as the decoder expects. Writing it would
  // shift all the bits that follow.
  if (c1 - c0 != 15) put(static_cast<std::uint32_t>(c0), 4);
  put(static_cast<std::uint32_t>(r1 - r0), 4);
  if (r1 - r0 != 15) put(static_cast<std::uint32_t>(r0), 4);
  // Ones for the columns of the rectangle: c0 = 3 and c1 = 5 give 7 << 3, binary 111000. The shift
  // is done in unsigned, so a width of 16 gives 0xFFFF.
  const std::uint16_t mask = static_cast<std::uint16_t>(((1u << (c1 - c0 + 1)) - 1) << c0);
  for (int i = r0; i <= r1; ++i) {
    const std::uint16_t bits = lines[static_cast<std::size_t>(i)] & mask;
    int equal = -1;
    // Searches backwards, so the line directly before is found first; it costs 2 bits, while a
    // numbered line costs 6. Only lines of this rectangle qualify, and equal is a line number of
    // the picture, not an offset from r0.
    for (int m = i - 1; m >= r0 && equal < 0; --m)
      if ((lines[static_cast<std::size_t>(m)] & mask) == bits) equal = m;
    if (equal >= 0 && equal == i - 1) {
      put(0b01, 2);  // 1, then 0: the line before
    } else if (equal >= 0) {
      put(0b11, 2);
      put(static_cast<std::uint32_t>(equal), 4);
    } else {
      // A line given in full takes one bit for its kind and one for each column of the rectangle.
      put(0, 1);
      if (buffer) {
        for (int c = c0; c <= c1; ++c) put(bits >> c & 1u, 1);
      } else {
        position += static_cast<std::size_t>(c1 - c0 + 1);
      }
    }
  }
}

// The records of all planes; with no buffer only their length.
void IconRecords(std::vector<std::uint8_t>* buffer, std::size_t& position, const IconPixels& icon,
                 std::span<const char> colours) {
  const int n = static_cast<int>(colours.size());
  // A single colour needs no planes, and the decoder expects none for it.
  if (n <= 1) return;
  const IconValues byRows = ValuesOf(icon, colours, false);
  const IconValues byColumns = ValuesOf(icon, colours, true);
  for (int p = 1; p < n; p <<= 1) {
    // Both directions are measured first, and the shorter one is written. Rows win a tie, so the
    // same icon gives the same stream.
    std::size_t rowsLength = 0, columnsLength = 0;
    PlaneRecord(nullptr, rowsLength, byRows, 0, p);
    PlaneRecord(nullptr, columnsLength, byColumns, 1, p);
    if (!buffer) position += std::min(rowsLength, columnsLength);
    else if (columnsLength < rowsLength) PlaneRecord(buffer, position, byColumns, 1, p);
    else PlaneRecord(buffer, position, byRows, 0, p);
  }
}

}  // namespace

void ICONED_EncodePlane(std::vector<std::uint8_t>& buffer, std::size_t& position, const IconPixels& icon,
                        int orientation, std::span<const char> colours, int plane) {
  PlaneRecord(&buffer, position, ValuesOf(icon, colours, false), orientation, plane);
}

void ICONED_EncodeIcon(std::vector<std::uint8_t>& buffer, std::size_t& position, const IconPixels& icon,
                       std::span<const char> colours) {
  // Writes the plane records alone. The flag and the colour list must already be in the buffer,
  // because the decoder reads them first and derives the number of planes from them.
  IconRecords(&buffer, position, icon, colours);
}

namespace {

// Measures an order without writing it. Only a shorter stream replaces the best one, so among
// equal orders the first tried stays.
void TryOrder(IconOrderSearch& search, const IconPixels& icon, const std::vector<char>& colours) {
  std::size_t length = 0;
  IconRecords(nullptr, length, icon, colours);
  if (length < search.bestLength) {
    search.bestLength = length;
    search.bestOrder = colours;
  }
}

}  // namespace

// The order of the colours decides which planes hold each of them, and so how simple the planes
// are. Entries before k stay fixed, and the result is left in search.
void ICONED_BestOrder(IconOrderSearch& search, const IconPixels& icon, std::vector<char> colours, int k) {
  const int n = static_cast<int>(colours.size());
  if (n > kIconOrderSearchAll) {
    // Too many orders to try them all: exchanges of two entries, in a fixed
    // sequence, while one shortens the stream.
    TryOrder(search, icon, colours);
    // Ends because each further round requires a shorter length than before, and a length cannot
    // fall without end. The result may be a local best rather than the shortest of all.
    for (bool better = true; better;) {
      better = false;
      for (int i = k; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
          // Starts from the best order so far, so an exchange that helped is kept for the
          // following pairs of the same round.
          std::vector<char> order = search.bestOrder;
          std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
          const std::size_t before = search.bestLength;
          TryOrder(search, icon, order);
          better |= search.bestLength < before;
        }
    }
    return;
  }
  // With one entry left there is nothing more to permute. This also covers lists of one or no
  // colours.
  if (k >= n - 1) {
    TryOrder(search, icon, colours);
    return;
  }
  // Puts each remaining entry at place k in turn and permutes the rest. The rotation keeps the
  // others in sequence: moving entry 2 of a b c d to the front gives c a b d. Five colours from k
  // = 0 take 120 measurements.
  for (int i = k; i < n; ++i) {
    std::vector<char> order = colours;
    std::rotate(order.begin() + k, order.begin() + i, order.begin() + i + 1);
    ICONED_BestOrder(search, icon, std::move(order), k + 1);
  }
}

// Maps 0 to 9, 10, 11 to 36, 37 to 62 and 63 to digits, @, capitals, small letters and $. The
// closing bracket is not among them, so it can still end an icon text.
char ICONED_SymbolChar(std::uint8_t value) {
  value &= 63;
  if (value < 10) return static_cast<char>('0' + value);
  if (value == 10) return '@';
  if (value < 37) return static_cast<char>('A' + value - 11);
  if (value < 63) return static_cast<char>('a' + value - 37);
  return '$';
}

std::string ICONED_CompactForm(const IconPixels& icon) {
  std::vector<char> colours;
  for (const auto& row : icon)
    for (char c : row)
      if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  // A fixed starting order makes the result independent of where the colours appear. It also puts
  // blank before @, which the test for the short form relies on.
  std::sort(colours.begin(), colours.end(), [](char a, char b) {
    return ICONED_CompareInts(static_cast<unsigned char>(a), static_cast<unsigned char>(b)) < 0;
  });
  // A picture of blanks has nothing to store; the empty string reads back as a blank icon.
  if (colours.size() == 1 && colours[0] == ' ') return std::string();
  std::vector<std::uint8_t> bits;
  std::size_t position = 0;
  if (colours.size() == 2 && colours[0] == ' ' && colours[1] == '@') {
    // A clear first bit says that no list follows, which saves the count and two letters: 5 + 14 =
    // 19 bits.
    ICONED_WriteBits(bits, position, 0, 1);
    ICONED_EncodeIcon(bits, position, icon, colours);
  } else {
    // The table holds at most 31 colours (a 5-bit count).
    if (colours.size() > 31) colours.resize(31);
    IconOrderSearch search;
    // Presets the order so that there is a full list to write whatever the search finds.
    search.bestOrder = colours;
    ICONED_BestOrder(search, icon, colours, 0);
    // Flag, count, letters and planes must come in this order, since the decoder reads them so.
    // The planes must use the same order as the list just written, or the colours would be
    // exchanged.
    ICONED_WriteBits(bits, position, 1, 1);
    ICONED_WriteBits(bits, position, static_cast<std::uint32_t>(search.bestOrder.size()), 5);
    // Seven bits hold an ASCII letter; a higher bit is cut off.
    for (char c : search.bestOrder) ICONED_WriteBits(bits, position, static_cast<unsigned char>(c) & 0x7Fu, 7);
    ICONED_EncodeIcon(bits, position, icon, search.bestOrder);
  }
  std::string text = "=";
  // Rounds up to whole symbols: 13 bits need (13 + 5) / 6 = 3. The unused bits of the last one are
  // zero.
  for (std::size_t i = 0; i < (position + 5) / 6; ++i) text += ICONED_SymbolChar(i < bits.size() ? bits[i] : 0);
  return text;
}

// Writes one row in the run form of the text icons, so "@@@  X  " becomes "3@2 X". Trailing blanks
// are dropped and a blank row gives an empty string; the caller adds the commas and brackets.
std::string ICONED_RunForm(std::string_view row) {
  const std::size_t end = row.find_last_not_of(' ');
  row = end == std::string_view::npos ? std::string_view() : row.substr(0, end + 1);
  std::string text;
  for (std::size_t i = 0; i < row.size();) {
    std::size_t j = i;
    while (j < row.size() && row[j] == row[i]) ++j;
    if (j - i > 1) text += std::to_string(j - i);
    text += row[i];
    i = j;
  }
  return text;
}
