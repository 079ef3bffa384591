// Fonts of the display back end: the fixed-font table with its three
// built-in sets, the glyph translation tables, the layout metrics of each
// size class and the loading of the fixed and proportional fonts.
#include <array>
#include <cstring>
#include <fstream>
#include <optional>

#include <strings.h>

#include "core/host/state.h"
#include "drivers/cfg.h"
#include "platform/x11/x11priv.h"

namespace {

// Both tables map a character code to the glyph that is drawn. In dots, only 0x20 to 0x7E keep
// their code, so 0x41 stays 0x41 while 0x1B and 0xE4 both become '.'.
struct GlyphTables {
  std::array<std::uint8_t, 256> identity{};
  std::array<std::uint8_t, 256> dots{};
  GlyphTables() {
    for (int i = 0; i < 256; ++i) {
      identity[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
      dots[static_cast<std::size_t>(i)] = (i >= 0x20 && i <= 0x7E) ? static_cast<std::uint8_t>(i) : '.';
    }
  }
};
// The slots keep raw pointers into these arrays, so the object has to live as long as the slots
// do; a reset leaves it untouched.
const GlyphTables kGlyphs;

// The named slots of the three built-in sets (all other slots are empty).
struct SetRow {
  int slot;
  int kind;
  const char* names[3];  // 13, 16 and 20 pixels
};
// Rows may repeat a name, as slots 0, 2 and 9 do; the loader then opens that font once and shares
// it. Slots 19 and 21 step down or up from the set's size: with the 16 pixel set, slot 21 names
// the 20 pixel font.
const SetRow kSetRows[] = {
    {0, 1, {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"}},
    {1, 2, {"kvn-cod-13", "kvn-lcod-16", "kvn-xcod-20"}},
    {2, 0, {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"}},
    {9, 1, {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"}},
    {10, 1, {"kvn-sysb-13", "kvn-lsyb-16", "kvn-xsyb-20"}},
    {13, 1, {"kvn-hll-13", "kvn-lhll-16", "kvn-xhll-20"}},
    {14, 1, {"kvn-hllb-13", "kvn-lhlb-16", "kvn-xhlb-20"}},
    {15, 2, {"kvn-codb-13", "kvn-lcob-16", "kvn-xcob-20"}},
    {19, 1, {"kvn-ssys-9", "kvn-ssys-9", "kvn-sys-13"}},
    {21, 1, {"kvn-lsys-16", "kvn-xsys-20", "kvn-xsys-20"}},
};

// Several entries of fonts can hold the same XFontStruct pointer, because equal and empty names
// share a font. Code that frees them must not do so slot by slot.
struct FontState {
  std::array<X11FontSlot, kX11FontSlots> slots;
  std::array<XFontStruct*, kX11FontSlots> fonts{};
  int setPixels = 16;
  X11Metrics metrics;
  X11FontLists lists;
};

FontState g;

// The aliases of the system directory, read once.
std::optional<std::vector<X11FontAlias>> g_aliases;

// A size between two sets goes to the next larger one: 14 selects the 16 pixel set. Anything up to
// 13, zero included, takes the first set and anything above 16 the last.
void Select(int pixels) {
  int column = pixels <= 13 ? 0 : pixels <= 16 ? 1 : 2;
  g.setPixels = pixels <= 13 ? 13 : pixels <= 16 ? 16 : 20;
  // Every slot is cleared first, so names given through X11_SetFontSlotName survive only if they
  // are set after the selection.
  for (X11FontSlot& s : g.slots) s = X11FontSlot{};
  for (int i = 0; i < kX11FontSlots; ++i) {
    // Slots without a row get the identity table too, so no slot is left with a null glyph table.
    g.slots[static_cast<std::size_t>(i)].glyphA = kGlyphs.identity.data();
    g.slots[static_cast<std::size_t>(i)].glyphB = kGlyphs.identity.data();
  }
  for (const SetRow& row : kSetRows) {
    X11FontSlot& s = g.slots[static_cast<std::size_t>(row.slot)];
    s.name = row.names[column];
    s.kind = row.kind;
    // The code fonts show control and high bytes as dots at every cell
    // size: the fonts that stand in for them (the shipped aliases map them
    // onto the standard fixed fonts) hold line-drawing glyphs there.
    if (row.slot == 1 || row.slot == 15) s.glyphA = s.glyphB = kGlyphs.dots.data();
  }
  // These are nominal cell sizes. X11_LoadFixedFonts replaces them with the real size of the font
  // in slot 0.
  static const int kCells[3][2] = {{7, 13}, {8, 16}, {10, 20}};
  g.metrics = X11_MetricsFor(kCells[column][0], kCells[column][1], 100);
}

// Dropping the aliases makes the next lookup read the alias file again. Select has to come last,
// since it fills the state that was just cleared.
void Reset() {
  g = FontState{};
  g_aliases.reset();
  Select(16);
}

// Gives the module a usable 16 pixel set before the first call from outside. It must stay below g,
// g_aliases and kGlyphs, because objects of one source file are constructed in the order they are
// defined.
struct Init {
  Init() { Reset(); }
} g_init;
KvnResetRegistration g_reset(&Reset);

// The widest glyph stands for the cell width, which holds only for fixed-spaced fonts; the loader
// rejects others before it calls this.
int CellWidth(const XFontStruct* f) { return f->max_bounds.width; }
int CellHeight(const XFontStruct* f) { return f->ascent + f->descent; }

}  // namespace

void X11_SelectFontSet(int pixels) { Select(pixels); }
int X11_FontSetPixels() { return g.setPixels; }

// Changes the name alone; kind and glyph tables stay, and the font itself changes only with the
// next X11_LoadFixedFonts. An empty name makes any slot but 0 borrow the font of slot 0. Longer
// names are cut, and a slot out of range is ignored.
void X11_SetFontSlotName(int slot, std::string_view name) {
  if (slot < 0 || slot >= kX11FontSlots) return;
  g.slots[static_cast<std::size_t>(slot)].name.assign(name.substr(0, kX11FontNameMax));
}

const X11FontSlot& X11_FontSlot(int slot) {
  return g.slots[static_cast<std::size_t>(slot >= 0 && slot < kX11FontSlots ? slot : 0)];
}
// A number out of range yields slot 0, so a caller that writes through the reference has to check
// the number first.
X11FontSlot& X11_MutableFontSlot(int slot) {
  return g.slots[static_cast<std::size_t>(slot >= 0 && slot < kX11FontSlots ? slot : 0)];
}

// Picks one of three size classes from the cell height alone: up to 13, 14 to 18, and above.
// Fields not assigned here keep the defaults of X11Metrics.
X11Metrics X11_MetricsFor(int cellWidth, int cellHeight, std::uint32_t dialogPercent) {
  X11Metrics m;
  m.cellWidth = cellWidth;
  m.cellHeight = cellHeight;
  int cls = cellHeight <= 13 ? 0 : cellHeight <= 18 ? 1 : 2;
  static const int kButtonRow[3] = {20, 22, 24};
  static const int kSoftkey[3] = {67, 78, 93};
  static const int kDialogW[3] = {8, 9, 10};
  static const int kDialogH[3] = {20, 20, 24};
  static const int kSmallW[3] = {6, 6, 7};
  static const int kSmallH[3] = {9, 9, 13};
  static const int kLargeW[3] = {8, 10, 10};
  static const int kLargeH[3] = {16, 20, 20};
  m.buttonRowHeight = kButtonRow[cls];
  m.softkeyWidth = kSoftkey[cls];
  // A percentage of 0 would leave dialog cells without width, which every
  // dialog size computation divides by: the cell keeps at least one pixel.
  std::uint64_t scaled = static_cast<std::uint64_t>(kDialogW[cls]) * dialogPercent / 100;
  // The upper limit is 255: 3000 percent of 9 would be 270 and is cut.
  m.dialogCellWidth = static_cast<int>(scaled < 1 ? 1 : scaled > 255 ? 255 : scaled);
  m.dialogCellHeight = kDialogH[cls];
  m.smallCellWidth = kSmallW[cls];
  m.smallCellHeight = kSmallH[cls];
  m.largeCellWidth = kLargeW[cls];
  m.largeCellHeight = kLargeH[cls];
  m.splitButton = cellWidth;
  return m;
}

const X11Metrics& X11_Metrics() { return g.metrics; }
void X11_SetMetrics(const X11Metrics& metrics) { g.metrics = metrics; }

// The row follows the cell height and the column the attempt, which is clamped to 0 to 2. Height
// 16 with attempt 1 gives {14, 12, 18, 10}.
X11FontSizes X11_ProportionalSizes(int cellHeight, int attempt) {
  static const X11FontSizes kSizes[3][3] = {
      {{12, 11, 17, 8}, {12, 12, 18, 8}, {13, 11, 17, 9}},
      {{14, 12, 20, 9}, {14, 12, 18, 10}, {13, 11, 19, 9}},
      {{17, 14, 24, 11}, {18, 14, 24, 12}, {17, 13, 23, 11}},
  };
  // The limits must stay the same as in X11_MetricsFor, or the fonts and the layout would come
  // from different size classes.
  int cls = cellHeight <= 13 ? 0 : cellHeight <= 18 ? 1 : 2;
  return kSizes[cls][attempt < 0 ? 0 : attempt > 2 ? 2 : attempt];
}

// Only the first "%s" is replaced and no other percent sign has a meaning. "a-%s-b" with "14"
// becomes "a-14-b"; a pattern without "%s" comes back unchanged.
std::string X11_FillPattern(std::string_view pattern, std::string_view size) {
  std::string out;
  std::size_t at = pattern.find("%s");
  if (at == std::string_view::npos) return std::string(pattern);
  out.reserve(pattern.size() + size.size());
  out.append(pattern.substr(0, at));
  out.append(size);
  out.append(pattern.substr(at + 2));
  return out;
}

const std::uint8_t* X11_IdentityGlyphs() { return kGlyphs.identity.data(); }
const std::uint8_t* X11_DotGlyphs() { return kGlyphs.dots.data(); }

// ---- Font aliases ---------------------------------------------------------------------

namespace {

// The carriage return counts as blank so that lines ending in CR LF do not carry it into the font
// name.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One field of an alias line: a word, or a text in double quotes.
std::string_view Field(std::string_view& line) {
  // The view is passed by reference and shortened past what was read, so a second call on the same
  // line returns the next field. An empty result means that nothing was left or that the quotes
  // were empty.
  std::size_t at = 0;
  while (at < line.size() && Blank(line[at])) ++at;
  line.remove_prefix(at);
  if (line.empty()) return {};
  std::size_t end = 0;
  std::string_view field;
  if (line[0] == '"') {
    end = line.find('"', 1);
    // Without a closing quote the field runs to the end of the line.
    if (end == std::string_view::npos) end = line.size();
    field = line.substr(1, end - 1);
    // Steps over the closing quote. For "a b" in quotes the quote is at 4, the field is the three
    // characters from 1, and reading goes on at 5.
    if (end < line.size()) ++end;
  } else {
    while (end < line.size() && !Blank(line[end])) ++end;
    field = line.substr(0, end);
  }
  line.remove_prefix(end);
  return field;
}

// The first directory whose alias file opens supplies the whole list; the files are not merged.
std::vector<X11FontAlias> ReadAliasFile() {
  std::vector<std::string> dirs;
  const std::string& system = CFG_Directory(CfgDir::System);
  if (!system.empty()) dirs.push_back(system);
  // Without KVNSYS: the build's system directory beside the program.
  dirs.push_back(CFG_Directory(CfgDir::Program) + "sys/");
  for (std::string dir : dirs) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::ifstream in(dir + "fonts/fonts.alias", std::ios::binary);
    if (!in) continue;
    std::string text(kX11FontAliasFileMax, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, and gcount still tells how much arrived.
    // A longer file is cut at the limit.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return X11_ParseFontAliases(text);
  }
  return {};
}

}  // namespace

std::vector<X11FontAlias> X11_ParseFontAliases(std::string_view text) {
  std::vector<X11FontAlias> out;
  text = text.substr(0, std::min(text.size(), kX11FontAliasFileMax));
  while (!text.empty() && out.size() < kX11FontAliasMax) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline empties the text, which ends the loop; otherwise the newline
    // is removed with its line.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::size_t first = 0;
    while (first < line.size() && Blank(line[first])) ++first;
    if (first >= line.size() || line[first] == '!') continue;
    // FILE_NAMES_ALIASES asks the server to alias every file's font name:
    // no font the program could open by itself.
    const std::string_view name = Field(line);
    const std::string_view font = Field(line);
    // A line lacking its second field, or with a name over the limit, is skipped as a whole. A
    // shortened name would stand for a different font.
    if (name.empty() || font.empty() || name.size() > kX11FontNameMax || font.size() > kX11FontNameMax) continue;
    if (name == "FILE_NAMES_ALIASES") continue;
    out.push_back({std::string(name), std::string(font)});
  }
  return out;
}

std::string X11_FontAliasTarget(std::string_view name) {
  // The optional tells "not read yet" from "read and empty", so a missing file is not searched for
  // again on each lookup.
  if (!g_aliases) g_aliases = ReadAliasFile();
  // The first match wins, and its target is not looked up as an alias again. Sizes are compared
  // first because name need not end in a zero byte; case is ignored, as in X font names.
  for (const X11FontAlias& a : *g_aliases)
    if (a.name.size() == name.size() && strncasecmp(a.name.c_str(), name.data(), name.size()) == 0) return a.font;
  return {};
}

std::string X11_FontMissingText(std::string_view name, std::string_view target) {
  std::string text = "font not found: " + std::string(name);
  if (!target.empty()) text += " (the alias of " + std::string(target) + ")";
  text += "; install the X fonts (Debian: xfonts-base, xfonts-75dpi, xfonts-100dpi) or put sys/fonts on the font path";
  return text;
}

// ---- Loading (needs the display) -----------------------------------------------------

X11FontLists& X11_FontLists() { return g.lists; }

XFontStruct* X11_SlotFont(int slot) {
  return g.fonts[static_cast<std::size_t>(slot >= 0 && slot < kX11FontSlots ? slot : 0)];
}

// Works upward from slot 0, which sets the cell size for the others. On failure it stops at that
// slot with the reason in error, and the slots before it stay filled.
bool X11_LoadFixedFonts(std::string& error) {
  Display* d = X11_Session().display;
  for (int i = 0; i < kX11FontSlots; ++i) {
    auto index = static_cast<std::size_t>(i);
    X11FontSlot& s = g.slots[index];
    XFontStruct* font = nullptr;
    if (s.name.empty() && i > 0) {
      font = g.fonts[0];
    } else {
      // Only lower slots are searched, since their fonts are already set in this pass. A font
      // found here has passed the spacing check before.
      for (int j = 0; j < i && !font; ++j)
        if (g.slots[static_cast<std::size_t>(j)].name == s.name) font = g.fonts[static_cast<std::size_t>(j)];
      if (!font) {
        font = XLoadQueryFont(d, s.name.c_str());
        // A server whose font path lacks the program's aliases: the font
        // the alias stands for is opened instead.
        const std::string target = font ? std::string() : X11_FontAliasTarget(s.name);
        if (!font && !target.empty()) font = XLoadQueryFont(d, target.c_str());
        if (!font) {
          error = X11_FontMissingText(s.name, target);
          return false;
        }
        if (font->min_bounds.width != font->max_bounds.width) {
          error = "font not fixed spaced: " + s.name;
          return false;
        }
      }
    }
    g.fonts[index] = font;
    s.ascent = font->ascent;
    s.fontId = static_cast<std::uint32_t>(font->fid);
    s.width = CellWidth(font);
    s.height = CellHeight(font);
    // The real cell size must be in the metrics before slot 1 is reached, because slots 1 to 17
    // are compared with it.
    if (i == 0) {
      g.metrics.cellWidth = s.width;
      g.metrics.cellHeight = s.height;
      XmFontListEntry entry = XmFontListEntryCreate(XmStr("sys"), XmFONT_IS_FONT, font);
      g.lists.fixed = XmFontListAppendEntry(nullptr, entry);
      XmFontListEntryFree(&entry);
    } else if (i <= 17 && (s.width != g.metrics.cellWidth || s.height != g.metrics.cellHeight)) {
      // Slots up to 17 have to match slot 0 exactly: an 8 by 15 font beside an 8 by 16 one fails.
      // Higher slots, such as 19 and 21, may differ.
      error = "font size not equal: " + s.name;
      return false;
    }
  }
  return true;
}

// Returns null if the font cannot be opened and then leaves the given list as it was. A null list
// starts a new one.
XmFontList X11_LoadFontEntry(XmFontList list, const char* tag, const char* pattern, const char* size,
                             std::string& error) {
  // The pattern comes from the configuration: it is filled by hand, never
  // used as a format.
  std::string name = X11_FillPattern(pattern, size);
  XFontStruct* font = XLoadQueryFont(X11_Session().display, name.c_str());
  if (!font) {
    error = "font not found: " + name + "; install the X fonts (Debian: xfonts-75dpi, xfonts-100dpi)";
    return nullptr;
  }
  XmFontListEntry entry = XmFontListEntryCreate(XmStr(tag), XmFONT_IS_FONT, font);
  // Appending consumes the old list, so the caller has to go on with the returned one. The entry
  // is copied and can be freed.
  XmFontList result = XmFontListAppendEntry(list, entry);
  XmFontListEntryFree(&entry);
  return result;
}

// X11_LoadFixedFonts has to run first: the cell height chosen there selects the sizes. Up to three
// size sets are tried, and one counts only if all its fonts open.
bool X11_LoadProportionalFonts(std::string& error) {
  const X11Settings& s = X11_Settings();
  auto pattern = [&](X11Pattern p) { return s.patterns[static_cast<int>(p)].c_str(); };
  for (int attempt = 0; attempt < 3; ++attempt) {
    X11Metrics m = X11_MetricsFor(g.metrics.cellWidth, g.metrics.cellHeight, s.dialogSize);
    g.metrics = m;
    X11FontSizes sizes = X11_ProportionalSizes(m.cellHeight, attempt);
    std::string regular = std::to_string(sizes.regular);
    std::string bold = std::to_string(sizes.bold);
    std::string large = std::to_string(sizes.large);
    std::string tiny = std::to_string(sizes.tiny);
    // Works on a copy, so the fixed list is kept and a failed attempt leaves g.lists unchanged.
    X11FontLists lists = g.lists;
    bool ok = true;
    auto load = [&](XmFontList base, const char* tag, X11Pattern p, const std::string& size) -> XmFontList {
      // After the first failure the other loads of this attempt are skipped, so error names the
      // font that failed first. It may still hold that text when a later attempt succeeds.
      if (!ok) return nullptr;
      XmFontList list = X11_LoadFontEntry(base, tag, pattern(p), size.c_str(), error);
      if (!list) ok = false;
      return list;
    };
    // The four loads chain into one list whose fonts are told apart by tag; each call takes the
    // list the previous one returned.
    XmFontList general = load(nullptr, "normal", X11Pattern::Normal, regular);
    general = load(general, "italic", X11Pattern::Italic, regular);
    general = load(general, "bold", X11Pattern::Bold, bold);
    general = load(general, "path", X11Pattern::Path, regular);
    lists.general = general;
    lists.menu = load(nullptr, XmFONTLIST_DEFAULT_TAG, X11Pattern::Menu, regular);
    lists.large = load(nullptr, XmFONTLIST_DEFAULT_TAG, X11Pattern::Large, large);
    lists.small = load(nullptr, XmFONTLIST_DEFAULT_TAG, X11Pattern::Small, bold);
    lists.tiny = load(nullptr, XmFONTLIST_DEFAULT_TAG, X11Pattern::Tiny, tiny);
    if (ok) {
      g.lists = lists;
      return true;
    }
  }
  return false;
}
