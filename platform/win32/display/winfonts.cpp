// Fonts and character cells of kvnview-win.
#include "platform/win32/display/winfonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/host/platform.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winrecords.h"

namespace {

// A start-up that cannot go on ends with this code.
constexpr int kFontFailure = 2;
// Looked for in the Windows system directory by WIN32_FontFilePath.
constexpr char kFontFile[] = "kvnfont.fon";

// The one font set, which owns its font handles; WIN32_CreateFonts deletes them before it makes
// new ones.
Win32FontSet g_fonts;

// What Windows really selected for a font. The zeros stand for no font.
struct Metrics {
  std::string face;
  int height = 0, average = 0, maximum = 0, ascent = 0;
};

// A positive height asks for the whole cell, and width 0 leaves the width to Windows. A missing
// face does not fail: Windows substitutes another one, which is why callers measure the result.
HFONT MakeFont(int height, int width, int weight, int charset, const std::string& face, bool italic = false) {
  return CreateFontA(height, width, 0, 0, weight, italic, FALSE, FALSE, static_cast<DWORD>(charset),
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
}

Metrics Measure(HDC dc, HFONT font) {
  Metrics m;
  if (!font) return m;
  const HGDIOBJ old = SelectObject(dc, font);
  char face[LF_FACESIZE] = {};
  GetTextFaceA(dc, sizeof face, face);
  TEXTMETRICA t{};
  GetTextMetricsA(dc, &t);
  // The old font goes back into the device context, since a font must not be deleted while it is
  // selected.
  SelectObject(dc, old);
  m.face = face;
  m.height = t.tmHeight;
  m.average = t.tmAveCharWidth;
  m.maximum = t.tmMaxCharWidth;
  m.ascent = t.tmAscent;
  return m;
}

// Leaves null behind, so a second call does nothing.
void Delete(HFONT& f) {
  if (f) DeleteObject(f);
  f = nullptr;
}

void DeleteAll(Win32FontSet& f) {
  // Slots share fonts: each is deleted once.
  for (std::size_t i = 0; i < f.slots.size(); ++i) {
    HFONT font = f.slots[i];
    if (!font) continue;
    // Every slot with this handle is blanked before the font is deleted, so no later round meets
    // it again.
    for (std::size_t j = i; j < f.slots.size(); ++j)
      if (f.slots[j] == font) f.slots[j] = nullptr;
    DeleteObject(font);
  }
  for (HFONT* p : {&f.smallSys, &f.smallAlternate, &f.largeSys, &f.largeAlternate, &f.otherSize, &f.messageLine,
                   &f.dialogItalic, &f.dialogBold, &f.dialogSerif, &f.dialogLargeBold})
    Delete(*p);
  for (HFONT& h : f.reducedCode) Delete(h);
  for (HFONT& h : f.graphicText) Delete(h);
  for (HFONT& h : f.dialog) Delete(h);
}

// One line of the cell table. Cells are width, height and ascent; the ascent is zero here because
// it is measured later. With keepSmall or keepLarge the current cell stays as it is.
struct CellRow {
  int choice;  // -2 small, -3 medium (or none), -4 large
  bool trueType, japanese;
  Win32Cell small, medium, large, message;
  bool keepSmall, keepLarge;
  bool messageIsLarge;
};

// The requested cells by font choice, TrueType mode and the Japanese set.
constexpr CellRow kCells[] = {
    {-4, true, true, {6, 12, 0}, {10, 20, 0}, {12, 24, 0}, {10, 20, 0}, false, false, false},
    {-4, true, false, {6, 10, 0}, {10, 16, 0}, {12, 20, 0}, {10, 16, 0}, false, false, false},
    {-4, false, true, {6, 12, 0}, {10, 20, 0}, {12, 24, 0}, {10, 20, 0}, false, false, false},
    {-4, false, false, {}, {8, 16, 0}, {}, {8, 16, 0}, true, true, false},
    {-3, true, true, {6, 12, 0}, {8, 16, 0}, {10, 20, 0}, {8, 16, 0}, false, false, false},
    {-3, true, false, {6, 10, 0}, {8, 14, 0}, {10, 16, 0}, {8, 14, 0}, false, false, false},
    {-3, false, true, {6, 12, 0}, {8, 16, 0}, {10, 20, 0}, {8, 16, 0}, false, false, false},
    {-3, false, false, {}, {8, 16, 0}, {}, {8, 16, 0}, true, true, false},
    {-2, true, true, {6, 12, 0}, {7, 14, 0}, {8, 16, 0}, {}, false, false, true},
    {-2, true, false, {6, 10, 0}, {7, 12, 0}, {8, 14, 0}, {}, false, false, true},
    {-2, false, true, {6, 12, 0}, {7, 14, 0}, {8, 16, 0}, {}, false, false, true},
    {-2, false, false, {}, {7, 13, 0}, {}, {}, true, true, true},
};

// Sets the cells the fonts are asked for; WIN32_CreateFonts later replaces them with measured
// ones. Choice -4 with TrueType and no Japanese asks for 6 x 10, 10 x 16 and 12 x 20. A choice
// without a row changes nothing.
void RequestCells(Win32FontSet& f, const Win32DisplaySettings& s, bool japanese) {
  int choice = s.fontSize;
  // -1 is treated as the medium choice.
  if (choice == -1) choice = -3;
  if (choice >= 0) {
    // A cell height of its own: the cell of "FONTSIZE=".
    if (s.cellHeight > 0) f.medium.height = s.cellHeight;
    if (s.cellWidth > 0) f.medium.width = s.cellWidth;
    f.message = f.medium;
    return;
  }
  for (const CellRow& r : kCells) {
    if (r.choice != choice || r.trueType != f.trueType || r.japanese != japanese) continue;
    if (!r.keepSmall) f.small = r.small;
    f.medium = r.medium;
    if (!r.keepLarge) f.large = r.large;
    // Has to follow the large cell's assignment: choice -2 with TrueType and no Japanese makes
    // both 8 x 14.
    f.message = r.messageIsLarge ? f.large : r.message;
    return;
  }
}

// Six dialog fonts side by side: entry i of each array belongs to the same font.
struct DialogRow {
  const char* faces[6];
  int normal[6];
  int small[6];  // -1: unchanged
};

void DialogFaces(Win32FontSet& f, const Win32DisplayState& d, bool japanese, bool russian) {
  static constexpr DialogRow kMeiryo{{"Meiryo", "Meiryo", "Meiryo", "Meiryo", "Meiryo", "Meiryo"},
                                     {17, 15, 15, 15, 13, 11},
                                     {16, 14, 14, 13, 11, -1}};
  static constexpr DialogRow kGothic{{"MS UI Gothic", "MS UI Gothic", "MS UI Gothic", "MS PMincho", "MS PMincho",
                                      "MS UI Gothic"},
                                     {16, 14, 14, 14, 12, 10},
                                     {12, 10, 10, 10, 10, -1}};
  static constexpr DialogRow kTahoma{{"Tahoma", "Tahoma", "Tahoma", "Times", "Times", "Tahoma"},
                                     {16, 14, 16, 14, 13, 12},
                                     {14, 12, 14, 12, 11, 10}};
  static constexpr DialogRow kSans{{"MS Sans Serif", "MS Sans Serif", "MS Sans Serif", "MS Serif", "MS Serif",
                                    "Small Fonts"},
                                   {17, 17, 17, 13, 11, 0},
                                   {13, 13, 13, 11, 11, -1}};
  // Japanese is decided before Russian. Meiryo is used only with TrueType on Vista or later, and
  // Russian gets Tahoma even without TrueType.
  const DialogRow& row = japanese ? (f.trueType && d.isVistaOrLater ? kMeiryo : kGothic)
                                  : (f.trueType || russian ? kTahoma : kSans);
  for (std::size_t i = 0; i < 6; ++i) {
    f.dialogFaces[i] = row.faces[i];
    f.dialogHeights[i] = row.normal[i];
    // With -1 the normal height stays: the last Meiryo font keeps 11 in the small dialog too.
    if (f.smallDialog && row.small[i] >= 0) f.dialogHeights[i] = row.small[i];
  }
}

// The fixed fonts of the slots, each checked for the medium cell.
void FixedFonts(Win32FontSet& f, const Win32DisplaySettings& s, HDC dc, bool japanese) {
  for (std::size_t i = 0; i < f.slots.size(); ++i) {
    const Win32FaceSlot& slot = s.faces[i];
    // A slot without a face is filled from slot 0 at the end.
    if (slot.face.empty()) continue;
    bool shared = false;
    // An earlier slot with the same face, weight and character set lends its handle instead of a
    // second font being made. DeleteAll relies on knowing this.
    for (std::size_t j = 0; j < i && !shared; ++j) {
      const Win32FaceSlot& o = s.faces[j];
      if (o.face == slot.face && o.bold == slot.bold && o.secondCharset == slot.secondCharset && f.slots[j]) {
        f.slots[i] = f.slots[j];
        shared = true;
      }
    }
    if (shared) continue;
    const int charset = slot.secondCharset ? s.charset2 : ANSI_CHARSET;
    Metrics got;
    // A bold face of width 8 is tried bold at 8, bold at 7, since bold can come out wider than
    // asked, and last in normal weight at 8. For a face that is not bold the tries do not differ
    // in weight or width correction.
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const bool boldNow = slot.bold && attempt <= 2;
      const int width = f.medium.width - (slot.bold && attempt == 2 ? 1 : 0);
      HFONT font = MakeFont(f.medium.height, width, boldNow ? FW_BOLD : FW_NORMAL, charset, slot.face);
      got = Measure(dc, font);
      // With no width asked for, the first font measured sets it, and the later slots must match
      // it.
      if (f.medium.width == 0) f.medium.width = got.average;
      if (WIN32_CellFits(got.height, got.average, got.maximum, f.medium.width, f.medium.height, japanese)) {
        f.slots[i] = font;
        break;
      }
      // Measure has already taken the font out of the device context, so it can be deleted before
      // the next try.
      if (font) DeleteObject(font);
    }
    // Still empty here means that all three tries failed. The message then shows the measurements
    // of the last one, which may be a substituted face.
    if (f.slots[i]) continue;
    char text[512];
    std::snprintf(text, sizeof text,
                  "Fixed width font %s not found (got %s size %d/%d x %d),\nCheck font selection or install KVN "
                  "Fonts.",
                  slot.face.c_str(), got.face.c_str(), got.average, got.maximum, got.height);
    OS_ConfigError(text);
    // The font file is taken out first, because the next call ends the process.
    WIN32_RemoveFontFile();
    WIN32_FatalEnd(kFontFailure);
  }
  for (HFONT& font : f.slots)
    if (!font) font = f.slots[0];
}

int CALLBACK FontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero stops the enumeration, as one hit is enough.
  return 0;
}

}  // namespace

Win32FontSet& WIN32_Fonts() { return g_fonts; }

// Text is drawn in a fixed grid, so height and average width must match exactly, and the widest
// character may take one cell or two, as double-byte characters do. For Japanese, two reported
// maximum widths are corrected first: 16 at width 7 counts as 14, and 18 at width 8 as 16.
bool WIN32_CellFits(int height, int average, int maximum, int cellWidth, int cellHeight, bool japanese) {
  if (height != cellHeight || average != cellWidth) return false;
  if (japanese && average == 7 && maximum == 16) maximum = 14;
  if (japanese && average == 8 && maximum == 18) maximum = 16;
  return maximum == cellWidth || maximum == 2 * cellWidth;
}

bool WIN32_DetectClearType() {
  BOOL smoothing = FALSE;
  UINT type = 0;
  // The smoothing type is asked for only when smoothing is on at all; a failed query counts as no
  // ClearType.
  if (!SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &smoothing, 0) || !smoothing) return false;
  return SystemParametersInfoA(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0) && type == FE_FONTSMOOTHINGCLEARTYPE;
}

std::string WIN32_FontFilePath() {
  char directory[MAX_PATH] = {};
  GetSystemDirectoryA(directory, MAX_PATH);
  return std::string(directory) + "\\" + kFontFile;
}

// Adds the program's font file only when Windows does not already know the face of slot 1 in its
// character set. A file that cannot be added ends the program.
void WIN32_LoadFontResource(HWND) {
  Win32DisplayState& d = WIN32_Display();
  const Win32FaceSlot& slot = d.settings.faces[1];
  LOGFONTA wanted{};
  wanted.lfCharSet = static_cast<BYTE>(slot.secondCharset ? d.settings.charset2 : ANSI_CHARSET);
  // The record starts out zeroed and one byte is left over, so a long face name is cut but still
  // ends in a zero.
  std::strncpy(wanted.lfFaceName, slot.face.c_str(), LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExA(dc, &wanted, &FontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  if (found) return;
  Win32FontSet& f = g_fonts;
  // The broadcast below reaches this program's own top-level windows too, so the flag stays up
  // until it is over.
  f.fontChanging = true;
  const std::string path = WIN32_FontFilePath();
  f.fontFileAdded = AddFontResourceA(path.c_str());
  if (f.fontFileAdded == 0) {
    f.fontChanging = false;
    WIN32_WarningBox("Font file " + path + " not found.");
    WIN32_RemoveFontFile();
    WIN32_FatalEnd(kFontFailure);
  }
  // The timeout keeps a window that does not answer from holding up the start for good.
  SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  f.fontChanging = false;
  // The core's own ways out (QUIT, the end of the drivers) end the process
  // without the frame: the file goes then too.
  static const bool removedAtExit = std::atexit([] { WIN32_RemoveFontFile(); }) == 0;
  (void)removedAtExit;
}

// Can be called from several ways out: once the file is removed, further calls return at once.
void WIN32_RemoveFontFile() {
  Win32FontSet& f = g_fonts;
  if (!f.fontFileAdded) return;
  // Cleared before the removal and set again only if that fails, so that a later call can try once
  // more.
  f.fontFileAdded = 0;
  f.fontChanging = true;
  f.fontFileAdded = RemoveFontResourceA(WIN32_FontFilePath().c_str()) ? 0 : 1;
  SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  f.fontChanging = false;
}

// Builds the whole font set and can be run again, as it first deletes the old one. Cells are
// requested, fonts made from them, and the cells then overwritten with what the fonts measure.
// That order matters: the medium cell keeps its requested size until the last font derived from it
// exists.
void WIN32_CreateFonts(HWND frame) {
  Win32DisplayState& d = WIN32_Display();
  Win32DisplaySettings& s = d.settings;
  Win32FontSet& f = g_fonts;
  DeleteAll(f);
  // 1. The font mode, and the program's own faces unless others replaced them.
  if (!s.clearTypeActive) s.clearTypeActive = [&d] { return d.isXpOrLater && WIN32_DetectClearType(); };
  WIN32_ResolveFontMode(s);
  f.trueType = s.lucida == 1;
  // Has to come before the first font is made, or Windows would substitute another face for the
  // program's own.
  if (!s.facesReplaced) WIN32_LoadFontResource(frame);
  const bool japanese = s.charset == SHIFTJIS_CHARSET;
  const bool russian = s.charset == RUSSIAN_CHARSET;
  // 2. The cells asked for.
  RequestCells(f, s, japanese);
  // A font size of its own counts as small up to 13.
  f.smallDialog = s.fontSize == -2 || (s.fontSize >= 0 && s.fontSize <= 13);
  // 3. The lead bytes of the character set.
  const UINT codePage = japanese ? 932 : (russian ? 1251 : CP_ACP);
  for (int b = 0; b < 256; ++b)
    f.leadBytes[static_cast<std::size_t>(b)] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) ? 1 : 0;
  // Marked in addition to the lead bytes Windows reports for code page 932.
  if (japanese) f.leadBytes[0xA0] = 1;
  // 4. The dialog grid.
  if (f.smallDialog) {
    f.dialogCharWidth = 8, f.dialogLineHeight = 20, f.buttonWidth = 67, f.barHeight = 20, f.statusBarHeight = 19;
  } else {
    f.dialogCharWidth = 9, f.dialogLineHeight = 22, f.buttonWidth = 75, f.barHeight = 22, f.statusBarHeight = 23;
  }
  f.margin = 2;
  // 5. The dialog faces and heights.
  DialogFaces(f, d, japanese, russian);
  HDC dc = GetDC(frame);
  // 6. The fixed fonts of the slots.
  FixedFonts(f, s, dc, japanese);
  // 7. The other text fonts.
  const int main = s.charset, alternate = s.charset2;
  const std::string& smallFace = s.faces[kWin32SmallSysFace].face.empty() ? s.faces[0].face : s.faces[kWin32SmallSysFace].face;
  f.smallSys = MakeFont(f.small.height, f.small.width, FW_NORMAL, main, smallFace);
  const Metrics small = Measure(dc, f.smallSys);
  // The measured size replaces the requested one, which may have been zero and left to Windows.
  // The second small font below is then asked for the real cell.
  f.small = Win32Cell{small.average, small.height, small.ascent};
  f.smallAlternate = MakeFont(f.small.height, f.small.width, FW_NORMAL, alternate, s.faces[0].face);
  const Metrics twin = Measure(dc, f.smallAlternate);
  // Both small fonts must fill the same cell. If the alternate character set gives another size,
  // the main set is used for both.
  if (twin.height != f.small.height || twin.average != f.small.width) {
    DeleteObject(f.smallAlternate);
    f.smallAlternate = MakeFont(f.small.height, f.small.width, FW_NORMAL, main, smallFace);
  }
  const std::string& code = s.faces[1].face;
  // About three fifths of the cell height: 16 gives 54 / 5 = 10, and 20 gives 66 / 5 = 13.
  f.reducedCode[0] = MakeFont((f.medium.height * 3 + 6) / 5, 0, FW_NORMAL, ANSI_CHARSET, code);
  f.reducedCode[1] = MakeFont((f.medium.height * 3 + 6) / 5, 0, FW_BOLD, ANSI_CHARSET, code);
  f.reducedCode[2] = MakeFont((f.small.height * 3 + 6) / 5, 0, FW_NORMAL, ANSI_CHARSET, code);
  f.largeSys = MakeFont(f.large.height, f.large.width, FW_NORMAL, main, s.faces[0].face);
  const Metrics large = Measure(dc, f.largeSys);
  f.large = Win32Cell{large.average, large.height, large.ascent};
  f.largeAlternate = MakeFont(f.large.height, f.large.width, FW_NORMAL, alternate, s.faces[2].face);
  // Replaced faces are asked for four pixels lower in graphic text, so a cell of 16 gives 12.
  const int lower = s.facesReplaced ? 4 : 0;
  f.graphicText[0] = MakeFont(f.medium.height - lower, 0, FW_NORMAL, main, s.faces[0].face);
  f.graphicText[1] = MakeFont(f.small.height - lower, 0, FW_NORMAL, main, s.faces[0].face);
  f.graphicText[2] = MakeFont(f.large.height - lower, 0, FW_NORMAL, main, s.faces[0].face);
  f.otherSize = MakeFont(f.medium.height, 0, FW_NORMAL, main, s.faces[0].face);
  f.messageLine = MakeFont(f.message.height, f.message.width, FW_NORMAL, alternate, s.faces[0].face);
  // 8. The dialog fonts.
  const int dialogSet = japanese ? SHIFTJIS_CHARSET : (russian ? RUSSIAN_CHARSET : ANSI_CHARSET);
  f.dialog[0] = MakeFont(f.dialogHeights[0], 0, FW_NORMAL, dialogSet, f.dialogFaces[0]);
  std::array<int, 3> fallbackHeights = {f.dialogHeights[3], f.dialogHeights[4], f.dialogHeights[5]};
  std::array<int, 3> fallbackWidths{};
  // With TrueType the three further dialog fonts keep the first one's height and only get
  // narrower: an average width of 7 gives 6, 5 and 4.
  if (f.trueType) {
    const Metrics m = Measure(dc, f.dialog[0]);
    fallbackHeights = {m.height, m.height, m.height};
    fallbackWidths = {m.average - 1, m.average - 2, m.average - 3};
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // Without TrueType the last MS Sans Serif row has height 0; that font stays null instead of
    // getting Windows' default size.
    if (i == 2 && fallbackHeights[i] == 0) continue;
    // Heights below 13 take the sixth face. In the normal MS Sans Serif row 13 keeps that face,
    // and 11 changes to "Small Fonts".
    const std::string& face = fallbackHeights[i] < 13 ? f.dialogFaces[5] : f.dialogFaces[0];
    // A negative width is raised to 0, which leaves the width to Windows.
    f.dialog[i + 1] = MakeFont(fallbackHeights[i], std::max(0, fallbackWidths[i]), FW_NORMAL, dialogSet, face);
  }
  f.dialogItalic = MakeFont(f.dialogHeights[0], 0, FW_NORMAL, dialogSet, f.dialogFaces[3], true);
  f.dialogBold = MakeFont(f.dialogHeights[1], 0, FW_BOLD, dialogSet, f.dialogFaces[1]);
  f.dialogSerif = MakeFont(f.dialogHeights[2], 0, FW_NORMAL, dialogSet, f.dialogFaces[4]);
  f.dialogLargeBold = MakeFont(20, 0, FW_BOLD, dialogSet, f.dialogFaces[2]);
  // 9. The cells as the fonts have them.
  const Metrics medium = Measure(dc, f.slots[0]);
  // Slot 0 stands for the other slots here, as FixedFonts checked each font it made against the
  // same cell.
  f.medium = Win32Cell{medium.average, medium.height, medium.ascent};
  const Metrics message = Measure(dc, f.messageLine);
  f.message = Win32Cell{message.average, message.height, message.ascent};
  f.commandLineHeight = f.message.height + 2;
  ReleaseDC(frame, dc);
  // 10. The screen in cells.
  f.fullWidth = GetSystemMetrics(SM_CXFULLSCREEN);
  f.fullHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  // Capped at 255 because WIN32_FontCapabilities reports it in one byte: 1920 pixels at width 6
  // would be 320. The divisor is at least 1 in case no small font could be measured.
  f.screenColumns = s.screenColumns ? s.screenColumns : std::min(255, f.fullWidth / std::max(1, f.small.width));
  f.screenLines = s.screenLines ? s.screenLines : std::min(255, f.fullHeight / std::max(1, f.small.height));
  // Kept in the display state as well, where WIN32_Main reads the cell to size the frame.
  d.cellWidth = f.medium.width;
  d.cellHeight = f.medium.height;
}

// Writes single bytes between 64 and 95, so the record needs at least 96. The values are those of
// the last WIN32_CreateFonts; other bytes are left alone.
void WIN32_FontCapabilities(std::uint8_t* r) {
  const Win32FontSet& f = g_fonts;
  r[64] = static_cast<std::uint8_t>(f.screenColumns);
  r[65] = static_cast<std::uint8_t>(f.screenLines);
  r[66] = static_cast<std::uint8_t>(f.medium.width);
  r[67] = static_cast<std::uint8_t>(f.medium.height);
  // A width above 8 is halved, so 10 gives 5, while 8 stays 8.
  const int half = f.medium.width > 8 ? f.medium.width / 2 : f.medium.width;
  r[77] = r[79] = static_cast<std::uint8_t>(half);
  r[80] = static_cast<std::uint8_t>(f.medium.height);
  r[88] = static_cast<std::uint8_t>(f.small.width);
  r[89] = static_cast<std::uint8_t>(f.small.height);
  r[90] = static_cast<std::uint8_t>(f.large.width);
  r[91] = static_cast<std::uint8_t>(f.large.height);
  // Low byte first: 1920 is stored as 0x80, 0x07.
  r[92] = static_cast<std::uint8_t>(f.fullWidth), r[93] = static_cast<std::uint8_t>(f.fullWidth >> 8);
  r[94] = static_cast<std::uint8_t>(f.fullHeight), r[95] = static_cast<std::uint8_t>(f.fullHeight >> 8);
}
