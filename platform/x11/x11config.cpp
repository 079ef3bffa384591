// Screen driver configuration keys: the lines of the "SCREEN=" section.
//
// Each line sets one display setting.  Most settings are only stored here
// and take effect when the toolkit starts or a window is created; the two
// palette keys also act at once when the main window exists.
#include <algorithm>
#include <cstring>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"

namespace {

struct ConfigState {
  X11Settings settings;
};

ConfigState g;

void InitPatterns(X11Settings& s) {
  const char* times = "-*-*times-medium-r-normal-*-%s-*-*-*-*-*-*-*";
  const char* italic = "-*-*times-medium-i-normal-*-%s-*-*-*-*-*-*-*";
  const char* bold = "-*-*helvetica-bold-r-normal-*-%s-*-*-*-*-*-*-*";
  const char* normal = "-*-*helvetica-medium-r-normal-*-%s-*-*-*-*-*-*-*";
  auto set = [&](X11Pattern p, const char* text) { s.patterns[static_cast<int>(p)] = text; };
  set(X11Pattern::Path, times);
  set(X11Pattern::Italic, italic);
  set(X11Pattern::Bold, bold);
  set(X11Pattern::Menu, bold);
  set(X11Pattern::Normal, normal);
  set(X11Pattern::Large, normal);
  set(X11Pattern::Small, normal);
  set(X11Pattern::Tiny, normal);
  s.editTranslation =
      "#override\n\t\t\t\t<Configure>:\tEditClientResizeCallback()\n\t\t\t\t<Key>osfHelp:\tDrawClientKeyCallback(0)";
}

void Reset() {
  g = ConfigState{};
  InitPatterns(g.settings);
}

struct Init {
  Init() { Reset(); }
} g_init;
KvnResetRegistration g_reset(&Reset);

constexpr int kAccepted = -1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` to the end of the line: the value, or the position of the
// first character that is not a digit.  An empty value is 0.
int DigitsToEnd(std::string_view line, std::size_t at, std::uint32_t& value) {
  value = 0;
  for (std::size_t i = at; i < line.size(); ++i) {
    if (!IsDigit(line[i])) return static_cast<int>(i);
    value = value * 10 + static_cast<std::uint32_t>(line[i] - '0');
  }
  return kAccepted;
}

// The "n = value" form of "ATTR ", "FONT " and "PALETTE ": digits up to the
// next blank, then "=", then one blank.  Gives the index and the position of
// the value, or the error position.
int IndexedKey(std::string_view line, std::size_t at, std::uint32_t& index, std::size_t& valueAt) {
  index = 0;
  std::size_t i = at;
  while (i < line.size() && line[i] != ' ') {
    if (!IsDigit(line[i])) return static_cast<int>(i);
    index = index * 10 + static_cast<std::uint32_t>(line[i] - '0');
    if (index > 0xFFFF) index = 0xFFFF;  // stays out of every range
    ++i;
  }
  // i is at the blank (or the end): "=" must follow it, then one blank.
  if (i >= line.size()) return static_cast<int>(i);
  ++i;
  if (i >= line.size() || line[i] != '=') return static_cast<int>(i);
  ++i;
  if (i >= line.size() || line[i] != ' ') return static_cast<int>(i);
  valueAt = i + 1;
  return kAccepted;
}

// The colour list of "PALETTE n = r,g,b r,g,b ...".
int PaletteColours(std::string_view line, std::size_t at, std::uint32_t index) {
  std::size_t i = at;
  for (;;) {
    if (index > 63) return static_cast<int>(i > 0 ? i - 1 : 0);
    std::uint32_t rgb[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      std::uint32_t v = 0;
      std::size_t start = i;
      while (i < line.size() && IsDigit(line[i])) {
        v = v * 10 + static_cast<std::uint32_t>(line[i] - '0');
        if (v > 65535) return static_cast<int>(start);
        ++i;
      }
      bool end = i >= line.size();
      bool separator = !end && (line[i] == ',' || line[i] == ' ');
      if (!end && !separator) return static_cast<int>(i);
      rgb[c] = v;
      if (c < 2) {
        if (!separator) return static_cast<int>(i);  // red and green need a separator
        ++i;
      }
    }
    X11_SetPaletteColour(static_cast<int>(index), X11Rgb{rgb[0], rgb[1], rgb[2]});
    if (i >= line.size()) return kAccepted;
    // A separator after blue starts the next entry.
    ++i;
    ++index;
  }
}

// Rebuilds the palette on the display when the main window exists.
void Reallocate(bool resetStates) {
  if (!X11_DisplayOpen() || !X11_Session().realized) return;
  if (resetStates) X11_ResetPaletteStates();
  X11_FreePaletteCells();
  X11_AllocatePalette();
}

// Stores a text value that must fit its room; else the error position is
// the first character past the room.
int StoreText(std::string& destination, std::string_view value, std::size_t at, std::size_t room) {
  if (value.size() > room) return static_cast<int>(at + room);
  destination.assign(value);
  return kAccepted;
}

bool WholeLine(std::string_view line, const char* key) { return line == key; }
bool Prefix(std::string_view line, const char* key) { return line.substr(0, std::strlen(key)) == key; }

}  // namespace

const X11Settings& X11_Settings() { return g.settings; }

int X11_ApplyScreenKey(std::string_view line) {
  X11Settings& s = g.settings;
  if (s.firstLine) {
    X11_ResetPaletteStates();
    s.firstLine = false;
  }
  std::uint32_t n = 0;
  int err = kAccepted;

  // Digit keys.
  struct DigitKey {
    const char* key;
    int which;
  };
  static const DigitKey kDigitKeys[] = {
      {"COLUMNS=", 0}, {"LINES=", 1}, {"VCOLUMNS=", 2}, {"VLINES=", 3}, {"DIALOGSIZE=", 4},
  };
  for (const DigitKey& k : kDigitKeys) {
    if (!Prefix(line, k.key)) continue;
    err = DigitsToEnd(line, std::strlen(k.key), n);
    if (err != kAccepted) return err;
    switch (k.which) {
      case 0: s.columns = static_cast<int>((n + 3) & 0xFC); break;
      case 1: s.lines = static_cast<int>(n % 256); break;
      case 2: s.vcolumns = n; break;
      case 3: s.vlines = n; break;
      default: s.dialogSize = n; break;
    }
    return kAccepted;
  }
  if (WholeLine(line, "VICON")) return s.iconic = true, kAccepted;
  if (WholeLine(line, "SMALLICONS")) return s.smallIcons = true, kAccepted;
  if (WholeLine(line, "INVISIBLE")) {
    s.invisible = true;
    X11_SetHiddenMain(true);
    return kAccepted;
  }
  if (Prefix(line, "HEADER=")) return StoreText(s.title, line.substr(7), 7, kX11TitleMax);
  if (WholeLine(line, "FONT=SMALL")) return X11_SelectFontSet(13), kAccepted;
  if (WholeLine(line, "FONT=MEDIUM")) return X11_SelectFontSet(16), kAccepted;
  if (WholeLine(line, "FONT=LARGE")) return X11_SelectFontSet(20), kAccepted;

  struct PatternKey {
    const char* key;
    X11Pattern pattern;
  };
  static const PatternKey kPatternKeys[] = {
      {"FONTVERYSMALL=", X11Pattern::Tiny}, {"FONTSMALL=", X11Pattern::Small},
      {"FONTLARGE=", X11Pattern::Large},    {"FONTMENU=", X11Pattern::Menu},
      {"FONTREGULAR=", X11Pattern::Normal}, {"FONTBOLD=", X11Pattern::Bold},
      {"FONTITALIC=", X11Pattern::Italic},  {"FONTPATH=", X11Pattern::Path},
  };
  for (const PatternKey& k : kPatternKeys) {
    if (!Prefix(line, k.key)) continue;
    std::size_t at = std::strlen(k.key);
    return StoreText(s.patterns[static_cast<int>(k.pattern)], line.substr(at), at, kX11PatternMax);
  }
  if (Prefix(line, "EDITTRANSLATION=")) {
    std::string_view value = line.substr(16);
    std::size_t room = kX11EditTranslationMax - std::min(kX11EditTranslationMax, s.editTranslation.size());
    if (value.size() + 1 > room) return static_cast<int>(16 + (room > 0 ? room - 1 : 0));
    s.editTranslation += '\n';
    s.editTranslation += value;
    return kAccepted;
  }
  if (WholeLine(line, "MONO")) return X11_SetColourMode(false), kAccepted;
  if (WholeLine(line, "XFORCE")) return s.frameCorrection = true, kAccepted;
  if (WholeLine(line, "MONOICON")) return s.colourIcons = false, kAccepted;
  if (Prefix(line, "ATTR ")) {
    std::size_t valueAt = 0;
    err = IndexedKey(line, 5, n, valueAt);
    if (err != kAccepted) return err;
    if (n > 255) return 5;
    std::uint32_t style = 0;
    err = DigitsToEnd(line, valueAt, style);
    if (err != kAccepted) return err;
    X11_SetStyleWord(static_cast<int>(n), style);
    return kAccepted;
  }
  if (Prefix(line, "FONT=") && !WholeLine(line, "FONT=DEC")) {
    std::string_view name = line.substr(5);
    if (name.size() > kX11FontNameMax) return static_cast<int>(5 + kX11FontNameMax);
    for (int slot = 0; slot < kX11FontSlots; ++slot) X11_SetFontSlotName(slot, name);
    return kAccepted;
  }
  if (Prefix(line, "FONT ")) {
    std::size_t valueAt = 0;
    err = IndexedKey(line, 5, n, valueAt);
    if (err != kAccepted) return err;
    if (n > 22) return 5;
    std::string_view name = line.substr(valueAt);
    if (name.size() > kX11FontNameMax) return static_cast<int>(valueAt + kX11FontNameMax);
    X11_SetFontSlotName(static_cast<int>(n), name);
    return kAccepted;
  }
  if (WholeLine(line, "PALETTE")) {
    Reallocate(true);
    return kAccepted;
  }
  if (Prefix(line, "PALETTE ")) {
    std::size_t valueAt = 0;
    err = IndexedKey(line, 8, n, valueAt);
    if (err != kAccepted) return err;
    if (n > 63) return 8;
    err = PaletteColours(line, valueAt, n);
    // Entries parsed before an error stay set; the display gets them too.
    Reallocate(false);
    return err;
  }
  struct Scheme {
    const char* key;
    std::uint16_t r, g, b;
  };
  static const Scheme kSchemes[] = {
      {"STYLE=GREY", 0xC000, 0xC000, 0xC000},
      {"STYLE=BLUE", 0xA000, 0xB000, 0xC000},
      {"STYLE=SAND", 0xC000, 0xB000, 0xA000},
  };
  for (const Scheme& k : kSchemes) {
    if (!WholeLine(line, k.key)) continue;
    s.scheme = true;
    s.schemeRed = k.r;
    s.schemeGreen = k.g;
    s.schemeBlue = k.b;
    return kAccepted;
  }
  struct FontSetKey {
    const char* key;
    int pixels;
  };
  static const FontSetKey kWindowManagers[] = {
      {"WMGR=MOTIF13", 13}, {"WMGR=MOTIF16", 16}, {"WMGR=MOTIF20", 20}, {"WMGR=OW13", 13}, {"WMGR=OW16", 16},
  };
  for (const FontSetKey& k : kWindowManagers) {
    if (WholeLine(line, k.key)) return X11_SelectFontSet(k.pixels), kAccepted;
  }
  if (WholeLine(line, "TRANSIENT")) return s.transient = true, kAccepted;
  if (WholeLine(line, "NOINPUTFOCUS")) return s.noInputFocus = true, kAccepted;
  if (WholeLine(line, "MENUCACHE=OFF")) return s.menuCache = false, kAccepted;
  static const char* const kAcceptedOnly[] = {
      "SCROLL=OFF", "SCROLL=SOFT", "GRAB=OFF",        "GRAB=ON",   "CSHAPES=OFF",
      "CSHAPES=RETRY", "WAIT",     "STYLE=MONOGLYPH", "STYLE=WHITEBACKGROUND",
      "DELRIGHT",   "FONT=DEC",
  };
  for (const char* key : kAcceptedOnly)
    if (WholeLine(line, key)) return kAccepted;
  return 0;
}

void X11_ConfigLineReply(DrvRecord reply, int errorPosition) {
  if (errorPosition < 0) {
    DrvReplyEmpty(reply);
    return;
  }
  if (!DrvReplySet(reply, 32)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  StoreU16LE(d, static_cast<std::uint16_t>(errorPosition));
  static const char kText[] = "syntax error";
  std::memcpy(d + 2, kText, sizeof kText);
}
