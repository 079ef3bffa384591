// Internals of the display back end that need no X headers: screen
// settings, the fixed-font table and layout metrics, the palette and the
// attribute styles, the cell painter and the input records.  The back end's
// units and its tests include this; the X and Motif side is in x11priv.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/drv.h"

// ---- Screen settings ("SCREEN=" section) ----------------------------------------

inline constexpr std::size_t kX11TitleMax = 59;
inline constexpr std::size_t kX11FontNameMax = 99;
inline constexpr std::size_t kX11PatternMax = 127;
inline constexpr std::size_t kX11EditTranslationMax = 2015;

// The proportional font patterns, in the order of their keys' table.
enum class X11Pattern : int { Path, Italic, Bold, Normal, Menu, Large, Small, Tiny };
inline constexpr int kX11PatternCount = 8;

struct X11Settings {
  int columns = 0;  // 0: from the screen width
  int lines = 0;    // 0: from the screen height
  std::uint32_t vcolumns = 0;  // width of the main form in fixed cells; 0: 800 pixels
  std::uint32_t vlines = 0;    // stored, not used
  std::uint32_t dialogSize = 100;  // percentage of the default dialog cell width
  bool iconic = false;       // "VICON"
  bool smallIcons = false;   // "SMALLICONS"
  bool invisible = false;    // "INVISIBLE"
  std::string title = "KORVANE";
  bool colourIcons = true;   // "MONOICON" clears it
  bool frameCorrection = false;  // "XFORCE"
  bool transient = false;    // "TRANSIENT"
  bool noInputFocus = false; // "NOINPUTFOCUS"
  bool menuCache = true;     // "MENUCACHE=OFF" clears it
  bool scheme = false;       // "STYLE=GREY", "STYLE=BLUE", "STYLE=SAND"
  std::uint16_t schemeRed = 0, schemeGreen = 0, schemeBlue = 0;
  std::array<std::string, kX11PatternCount> patterns;
  std::string editTranslation;
  bool firstLine = true;
};

const X11Settings& X11_Settings();
// Applies one line of the "SCREEN=" section.  Returns -1 when the line was
// accepted, else the position of the offending character (0: no key matched).
int X11_ApplyScreenKey(std::string_view line);
// The reply of operation 2: length 0, or the 32-byte syntax-error reply.
void X11_ConfigLineReply(DrvRecord reply, int errorPosition);

// ---- Fixed fonts and layout metrics -----------------------------------------------

inline constexpr int kX11FontSlots = 23;

struct X11FontSlot {
  std::string name;  // empty: use slot 0
  int kind = 0;      // 0, 1 text font (line glyphs), 2 code font
  const std::uint8_t* glyphA = nullptr;
  const std::uint8_t* glyphB = nullptr;
  int ascent = 0;
  std::uint32_t fontId = 0;
  int width = 0, height = 0;  // cell of the loaded font
};

// Selects the built-in set of 13, 16 or 20 pixels: copies the 23 slots and
// sets the default cell to 7 x 13, 8 x 16 or 10 x 20.
void X11_SelectFontSet(int pixels);
int X11_FontSetPixels();
void X11_SetFontSlotName(int slot, std::string_view name);
const X11FontSlot& X11_FontSlot(int slot);
X11FontSlot& X11_MutableFontSlot(int slot);

struct X11Metrics {
  int cellWidth = 8, cellHeight = 16;  // the default fixed-font cell
  int buttonRowHeight = 22;
  int softkeyWidth = 78;
  int dialogCellWidth = 9;  // after the "DIALOGSIZE=" scaling
  int dialogCellHeight = 20;
  int smallCellWidth = 6, smallCellHeight = 9;
  int largeCellWidth = 10, largeCellHeight = 20;
  int splitButton = 8;  // the fixed cell width
  int scrollThickness = 15;
  int hiddenScroll = 3;
  int pagingStrip = 58;
};
// The metrics of the size class of a fixed cell height, with the dialog
// percentage applied (the scaled dialog cell stays at least one pixel wide).
X11Metrics X11_MetricsFor(int cellWidth, int cellHeight, std::uint32_t dialogPercent);
const X11Metrics& X11_Metrics();
void X11_SetMetrics(const X11Metrics& metrics);

// The proportional font sizes (normal/italic/path/menu, bold/small, large,
// tiny) of attempt 0..2 of the size class of a fixed cell height.
struct X11FontSizes {
  int regular, bold, large, tiny;
};
X11FontSizes X11_ProportionalSizes(int cellHeight, int attempt);

// An XLFD pattern with the first "%s" replaced by the size; every other "%"
// stays as it is.
std::string X11_FillPattern(std::string_view pattern, std::string_view size);

// The font aliases shipped in the system directory (fonts/fonts.alias, the
// file a font directory of the X server reads): one alias and the font it
// stands for per line, "!" lines are comments.  When the server does not
// know a "kvn-*" name (its font path lacks that directory), the program
// opens the font the alias names itself.
struct X11FontAlias {
  std::string name;
  std::string font;
};
inline constexpr std::size_t kX11FontAliasMax = 256;        // aliases kept from a file
inline constexpr std::size_t kX11FontAliasFileMax = 65536;  // bytes read from it
std::vector<X11FontAlias> X11_ParseFontAliases(std::string_view text);
// The font the alias file of the system directory gives for the name (empty
// when none); the file is read on the first call.
std::string X11_FontAliasTarget(std::string_view name);
// The error text of a fixed font that cannot be opened: its name, the font
// its alias stands for, and the packages that hold the standard fonts.
std::string X11_FontMissingText(std::string_view name, std::string_view target);

// The glyph translation tables: identity, and the code-font table that shows
// control and upper codes as ".".
const std::uint8_t* X11_IdentityGlyphs();
const std::uint8_t* X11_DotGlyphs();

// ---- Capability record ------------------------------------------------------------

inline constexpr std::size_t kX11CapabilitySize = 113;
const std::array<std::uint8_t, kX11CapabilitySize>& X11_CapabilityRecord();
// Fills the display-dependent fields once the toolkit has started.
void X11_FillCapabilities(int screenWidth, int screenHeight, const X11Metrics& metrics);

// ---- Palette and attribute styles ---------------------------------------------------

inline constexpr int kX11PaletteEntries = 96;
inline constexpr int kX11AttributeCodes = 512;

enum class X11PaletteState : std::uint8_t { Derive, Spare, Set };

struct X11Rgb {
  std::uint32_t red = 0, green = 0, blue = 0;  // 16-bit intensities
  bool operator==(const X11Rgb&) const = default;
};

struct X11PaletteEntry {
  std::uint32_t pixel = 0;
  X11Rgb rgb;
  X11PaletteState state = X11PaletteState::Derive;
};

const X11PaletteEntry& X11_PaletteEntry(int index);
void X11_SetPaletteColour(int index, X11Rgb rgb);  // state becomes set
void X11_ResetPaletteStates();
bool X11_ColourMode();
void X11_SetColourMode(bool on);
bool X11_BrightText();
std::uint32_t X11_ImagePixel(int index);  // the ImagePixelTable value

// The colours that seed the derived entries (the widgets' colours).
struct X11PaletteSeeds {
  X11Rgb commandForeground, commandBackground, commandBottomShadow;
  X11Rgb statusBackground, statusBottomShadow;
};
// Step 1-4 of the palette build: sets red, green and blue of every entry in
// state derive that the derivation rules cover and marks it set; returns the
// BrightText flag.  Needs no display.
bool X11_DerivePaletteColours(const X11PaletteSeeds& seeds);
// The entry whose colour is tried next when a colour cannot be allocated.
int X11_FallbackNext(int index);

std::uint32_t X11_StyleWord(int code);  // low 9 bits of the code
void X11_SetStyleWord(int code, std::uint32_t style);
// The chart mode of a style word (0 text, 1-6 plane and pixel, 22-25 timing).
int X11_ChartModeOf(std::uint32_t style);

// ---- Painting cell rows ------------------------------------------------------------

// What the painter draws, for tests that run it without a display.  The
// characters of a text run are already translated.
class X11PaintSink {
 public:
  virtual ~X11PaintSink() = default;
  virtual void TextRun(int x, int y, std::uint32_t style, std::string_view chars) = 0;
  // A sequence of chart cells: the mode, the number of cells and the bytes.
  virtual void ChartCells(int x, int y, int mode, int cells, std::span<const std::uint8_t> bytes) = 0;
};
void X11_SetPaintSink(X11PaintSink* sink);  // null: draw on the display

struct X11PaintState {
  unsigned long drawable = 0;
  int window = -1;  // the window record painted, -1 the main area or the message line
  int x = 0, y = 0;
  int originX = 0;  // where column 0 of a position item lies (the message line's indent)
  int cellWidth = 8, cellHeight = 16;
  std::uint32_t style = 0;      // the current style with the attribute's marker lines
  std::uint32_t baseStyle = 0;  // the style word as selected
  std::uint32_t attribute = 0;
  std::uint32_t highByte = 0;
  int chartMode = 0;
  int fontKind = 0;
  int fontSlot = 0;
  int ascent = 0;
  const std::uint8_t* table = nullptr;
  bool bold = false;
  std::uint32_t chartLineColour = 0;
  // The GC caches of the style selection.
  bool cacheValid = false;
  std::uint32_t cachedForeground = 0, cachedBackground = 0, cachedFont = 0;
  std::uint32_t gcChanges = 0;  // foreground, background and font changes sent for styles
  std::array<std::uint8_t, 256> run{};
  int runLength = 0;
};
X11PaintState& X11_Paint();

// Position value of a stream that ended before its end code.
inline constexpr std::size_t kX11StreamCut = static_cast<std::size_t>(-1);

// Paints a RowStream from pos on; returns the position after its end code,
// or kX11StreamCut when the stream ends first (nothing is read past it).
std::size_t X11_PaintRows(std::span<const std::uint8_t> stream, std::size_t pos);
// Handlers of the three row requests; the position after the request or
// kX11StreamCut.
std::size_t X11_PaintWindowRows(std::span<const std::uint8_t> stream, std::size_t pos);
std::size_t X11_PaintMainRows(std::span<const std::uint8_t> stream, std::size_t pos);
std::size_t X11_SetMessageLine(std::span<const std::uint8_t> stream, std::size_t pos);
void X11_RepaintMainArea();
void X11_MessageLineExpose();
void X11_DrawTextRun(const std::uint8_t* chars, int count);
// Draws the line glyph of chars[0] (codes 0-31) at x, y; returns the cells it
// covered (a run of shading cells counts as one glyph).
int X11_DrawLineGlyph(int x, int y, const std::uint8_t* chars, int available);
void X11_SelectStyle(std::uint32_t style, std::uint32_t attribute);
void X11_ResetStyleCache();
// Sets up the painter for a drawable: default or own cell size, caches reset,
// position 0, 0.
void X11_BeginPaint(unsigned long drawable, int window, int cellWidth, int cellHeight);
// The softkeys-blanked flag: the message line then shows only its background.
void X11_SetSoftkeysBlanked(bool on);
bool X11_SoftkeysBlanked();

// Chart cells: from the position of a chart cell with a count, the position
// after the sequence (kX11StreamCut when cut).
std::size_t X11_PaintPixelCells(std::span<const std::uint8_t> stream, std::size_t pos, int count);
std::size_t X11_PaintPlaneCells(std::span<const std::uint8_t> stream, std::size_t pos, int count);
std::size_t X11_PaintTimingCells(std::span<const std::uint8_t> stream, std::size_t pos, int count);
// Hands a decoded sequence of chart cells at the current position to the
// test sink (the painters call it before they advance x); false when no
// sink is set and the cells are to be drawn.
bool X11_ShowChartCells(int cells, std::span<const std::uint8_t> bytes);

// ---- Chart cells composed into an image ---------------------------------------------

// A client-side image as plain memory: 8 and 32 bits per pixel are written
// straight into the buffer, other formats through put.
struct X11ImageBuffer {
  std::uint8_t* data = nullptr;
  int width = 0, height = 0;
  int bytesPerLine = 0;
  int bitsPerPixel = 32;
  std::function<void(int x, int y, std::uint32_t pixel)> put;
};

// Fills a rectangle of the image, clipped to it.
void X11_FillImageRect(X11ImageBuffer& image, int x, int y, int width, int height, std::uint32_t pixel);

// What the chart painters need of the painting state.
struct X11ChartSetup {
  int mode = 0;  // 1 pixel cells, 2-6 plane cells, 22-25 timing cells
  std::uint32_t style = 0;
  int cellWidth = 8, cellHeight = 16;
  bool colour = true;
  bool bright = false;
  const std::uint32_t* imagePixels = nullptr;   // the image values of the 96 palette entries
  const std::uint32_t* windowPixels = nullptr;  // 256 image values of the window's palette (mode 5)
  std::uint32_t lineColour = 0;                 // the style's chart line colour
  std::uint32_t background = 0;                 // the style's background
};

struct X11ChartResult {
  std::size_t next = 0;  // position after the sequence, or kX11StreamCut
  int cells = 0;         // cells shown (repeats counted)
  int width = 0;         // pixels composed into the image (at most its width)
  bool overlay = false;  // some cell carries an overlay character
  std::string overlayText;  // one character per cell, blanks for cells without
  // Timing cells: per pixel column the layer bits 0x10, 0x20, 0x40, 0x100
  // and 0x200 (empty when no cell carried them).
  std::vector<std::uint16_t> columnLayers;
};

// Decodes the sequence of chart cells at pos (the first shown count times)
// and composes it into the image from its left edge.  Cells beyond the
// image's width are read but not composed.
X11ChartResult X11_ComposeChartCells(std::span<const std::uint8_t> stream, std::size_t pos, int count,
                                     const X11ChartSetup& setup, X11ImageBuffer& image);

// ---- Scroll ranges and progress ----------------------------------------------------------

// The scroll-bar values of a range (total, position, visible lines or
// columns): a visible part past the end is shortened, a position past the
// end becomes the last line with one visible.
struct X11ScrollValues {
  int maximum = 0, value = 0, slider = 0;
  int position = 0, visible = 0;
  bool operator==(const X11ScrollValues&) const = default;
};
X11ScrollValues X11_ScrollRange(int total, int position, int visible);
// The scroll code of a paging button's client data (bits 8 and 9).
int X11_ArrowScrollCode(int clientData);

// The filled part [start, end) of a progress bar of the width for the
// values (0 to 200, -1 off).
struct X11ProgressSpan {
  int start = 0, end = 0;
  bool operator==(const X11ProgressSpan&) const = default;
};
X11ProgressSpan X11_ProgressSpanOf(int startValue, int endValue, int width);

// ---- Pointer actions of drawing panes and gauges ----------------------------------------

// The release-seen flag, the time and the button of the last release that
// turn a press into a double click.
struct X11ClickState {
  bool releaseSeen = false;
  unsigned long releaseTime = 0;
  int releaseAction = 0;
};
// The code posted for a pointer action of a pane (outside pick mode): a
// press (2, or 13 for the second button) within the multi-click interval
// after a release of the same button reports 4 (15); a release (3, 14) is
// remembered.
int X11_ClickCode(X11ClickState& state, int action, unsigned long time, int multiClickMs);

// A drag on a paging strip's drag button: the positions where it began and
// where it was last seen.
struct X11DragScroll {
  int startX = 0, startY = 0, lastX = 0, lastY = 0;
};
struct X11ScrollStep {
  int action = 0, value = 0;
  bool operator==(const X11ScrollStep&) const = default;
};
// The scroll event of a pointer motion to the root position (x, y); the
// horizontal flag is bit 8 of the drag button's "userData".
X11ScrollStep X11_DragScrollStep(X11DragScroll& drag, int x, int y, bool flag);

// The parts of a gauge of the width: the start and end pixels of the bar
// and the marker column (-1: none).  The record is the gauge state: form
// byte, state byte and two values in units of 1/200.
struct X11GaugeSpan {
  int start = 0, end = 0, marker = -1;
  bool operator==(const X11GaugeSpan&) const = default;
};
X11GaugeSpan X11_GaugeSpanOf(const std::uint8_t* record, int width);

// The percent of a bell volume byte (signed), limited to -100 .. 100.
int X11_BellPercent(std::int8_t volume);
// At most one bell per 400 ms; the driver's start counts as a bell.
class X11BellGate {
 public:
  void Start(std::uint64_t nowMs) { last_ = nowMs; recorded_ = true; }
  // True when a bell may ring now (it is then recorded).
  bool Ring(std::uint64_t nowMs);

 private:
  std::uint64_t last_ = 0;
  bool recorded_ = false;
};

// ---- The hypertext help viewer -------------------------------------------------------------

// What a help command tells the viewer: the option line sent to a running
// viewer and the same option with its arguments for a new one.
struct X11HelpOption {
  std::string line;
  std::vector<std::string> args;
};
// The option of a command (bit 15: training-card mode) with the help file
// and the data text; nothing for a command the viewer does not take.
std::optional<X11HelpOption> X11_HelpOption(int command, std::string_view file, std::string_view data);
// The argument list of a newly started viewer.
std::vector<std::string> X11_HelpViewerArguments(int command, std::string_view file, const X11HelpOption& option,
                                                 long pid, long owner, int viewMode, std::string_view display);

// ---- Control and waveform glyphs --------------------------------------------------------

// The graphics contexts that control glyphs draw with; Palette draws with
// the text context's foreground set to a palette entry, Bar with the bar
// context set to one.
enum class X11GcRole : std::uint8_t {
  Text, Highlight, Outline, Face, FaceSelect, FaceFill, DarkShadow, LightShadow, Shadowed, Error, Green, Yellow,
  Blue, Warning, Palette, Bar,
};

struct X11Shape {
  enum class Kind : std::uint8_t { Line, Fill, Triangle };
  Kind kind = Kind::Line;
  X11GcRole gc = X11GcRole::Text;
  int palette = -1;
  // Line: from (x1, y1) to (x2, y2); Fill: x1, y1, width x2, height y2;
  // Triangle: the corners (x1, y1), (x2, y2), (x3, y3), filled and outlined.
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  bool operator==(const X11Shape&) const = default;
};

// The drawing of one control-glyph cell at (x0, y), W x H, after the run's
// blank background: with face (style bit 3) the raised green face first.
std::vector<X11Shape> X11_ControlGlyph(std::uint8_t code, int x0, int y, int W, int H, bool inverse, bool face);

// ---- Standard dialogs ---------------------------------------------------------------

// Where a file dialog starts: the directory (a relative one below the working
// directory) and the file name pattern after the path's last "/".
struct X11FilePattern {
  std::string directory, pattern;
};
X11FilePattern X11_SplitFilePattern(std::string_view pattern, std::string_view cwd);
// Operation 22: the file selection dialog (kinds 1, 2, 8, 17, 18, 24: title,
// path pattern) or a message or question box (kinds 3, 6, 7, 9: message,
// title); other kinds open nothing.
void X11_OpenStandardDialog(int kind, const std::string& text1, const std::string& text2);

// The search of the Find dialog in an editable text: from the start position
// (an occurrence standing there is skipped) down to the end or up to the
// beginning, then once more from the other end.  The position of the match,
// or -1.
long X11_FindInText(std::string_view text, std::string_view what, std::size_t start, bool up, bool matchCase);

// ---- Menus ----------------------------------------------------------------------------

// A menu item's text taken apart: the label shown, the icon name of a
// "[icon]" label, the key text shown at the right, the accelerator's
// translation (main menu only) and the mnemonic character (0: none).
struct X11MenuText {
  std::string label, icon, acceleratorText, translation;
  char mnemonic = 0;
};
X11MenuText X11_ProcessMenuText(std::string_view text, bool mainMenu, int kind);

// The translation-table text of the main menu's accelerators.
inline constexpr std::size_t kX11AcceleratorTextMax = 1000;
class X11AcceleratorText {
 public:
  void Reset();
  // Appends the line of an item's translation while it still fits.
  bool Add(const std::string& translation, int identifier);
  const std::string& text() const { return text_; }
  bool HasLines() const { return text_.size() > 10; }

 private:
  std::string text_ = "#override\n";
};

// Operation 66: the command-history names, ended by an empty one.
std::size_t X11_SetHistory(std::span<const std::uint8_t> stream, std::size_t pos);

// Ten popup menus kept for reuse: a description identical to a kept one for
// the same anchor reuses its menu; a new one replaces the least recently
// used (empty slots first, the lowest index first).
class X11PopupCache {
 public:
  struct Slot {
    void* menu = nullptr;
    const void* anchor = nullptr;
    std::vector<std::uint8_t> items;
    std::uint64_t stamp = 0;
  };
  Slot* Find(const void* anchor, std::span<const std::uint8_t> items);
  // Keeps the menu; the menu it replaces (null: none).
  void* Store(void* menu, const void* anchor, std::span<const std::uint8_t> items);
  // Forgets the menus of an anchor; the menus to destroy.
  std::vector<void*> Forget(const void* anchor);
  const std::array<Slot, 10>& slots() const { return slots_; }

 private:
  std::array<Slot, 10> slots_{};
  std::uint64_t counter_ = 0;
};

// ---- Screen driver state -------------------------------------------------------------

inline constexpr std::size_t kX11WorkingCopy = 16654;

bool X11_HiddenMain();
void X11_SetHiddenMain(bool on);
// The main-area store: the RowStreams painted into the main area since the
// last layout report.
std::span<const std::uint8_t> X11_MainAreaStore();
void X11_AppendMainAreaStore(std::span<const std::uint8_t> rows);
void X11_ClearMainAreaStore();
bool X11_BusyFlag();
bool X11_PickMode();
// Set by the empty request that acknowledges one auto-repeat step.
bool X11_RepeatAcknowledged();
void X11_SetRepeatAcknowledged(bool on);
void X11_SetPickMode(bool on);

// ---- Input records ------------------------------------------------------------------------

// Hands one record to the core when input is open (link-error flag clear,
// event-wait marker not 0); true when it was delivered.
bool X11_DeliverInput(const std::uint8_t* record, std::size_t length);
// Builds a record of 16-bit words, then an optional text (padded to an even
// length), and delivers it.
bool X11_PostWords(std::initializer_list<std::uint16_t> words, std::string_view text = {});

void X11_PostSize(int window, int columns, int lines);
void X11_PostRedraw(int window, int right, int bottom, int left, int top);
void X11_PostClose(int window);
void X11_PostScroll(int window, int action, int value);
void X11_PostSplit(int window, int axis, int count);
void X11_PostScreenSize(int width, int height, int softkeys);
void X11_PostWindowCommand(int window, int command);
void X11_PostControlEvent(int window, int item);
void X11_PostWindowEvent(int window, int code, int x, int y);
void X11_PostDialogResult(int kind, std::string_view text);
void X11_PostEditText(int window, std::int32_t offset, std::string_view text);
void X11_PostFieldText(int window, std::string_view text);
void X11_PostFieldValue(int window, int cursor, int item, std::string_view text);
void X11_PostTextLine(int cursor, int code, std::string_view text);
void X11_PostPopupRequest(int code);
// The edit or search event 0x6213 of a text window with two texts (each
// up to 255 characters).
void X11_PostEditEvent(int window, std::string_view text1, std::string_view text2, int code);
// In pick mode: pick mode ends and the help request 0x621C with the code is
// posted; true.  Otherwise false.
bool X11_PickIfActive(int code);
// Compound text dropped on a window's pane at (x, y): 0x6218.
void X11_PostDroppedText(int window, int x, int y, std::string_view text);
void X11_PostMessage(const char* text);

// Deferred input, flushed by X11_FlushPendingInput.
void X11_SetStatusShown();       // posts 0x6217 at the next flush
void X11_SetRelayoutPending();   // layout report at the next flush
void X11_SetEditTextRequest(int window);
