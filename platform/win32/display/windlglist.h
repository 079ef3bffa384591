// The element lists of dialog windows as kvnview-win reads them: the build
// request (49) and the update request (50) read into plain records, what
// each element kind becomes (control class base, default edit, reporting
// flags), the grid geometry, the item lists of lists and combo boxes, and
// the texts the controls report back.  Plain C++ over spans, so that it
// runs (and is fuzzed) off Windows too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- Build request --------------------------------------------------------------------------

struct Win32DialogElement {
  std::uint8_t kind = 0;
  // Columns in half characters, rows in quarter lines; right and bottom
  // are inclusive.
  std::uint8_t right = 0, bottom = 0, left = 0, top = 0;
  std::string text;
  bool operator==(const Win32DialogElement&) const = default;
};

struct Win32DialogBuild {
  std::uint8_t window = 0;
  std::vector<Win32DialogElement> elements;
  bool continues = false;  // ended by 255: the next build request goes on
  std::size_t end = 0;     // the position after the end byte
};

// Reads a build request whose window byte is at `at` (after the operation
// byte); nothing when it runs past the end of the stream.
std::optional<Win32DialogBuild> WIN32_ReadDialogBuild(std::span<const std::uint8_t> stream, std::size_t at);

// ---- Update request -------------------------------------------------------------------------

struct Win32DialogUpdateEntry {
  std::uint8_t kind = 0;
  std::uint16_t element = 0;
  std::uint8_t state = 0;
  std::string text;              // the text (kinds 6, 7, 9, 12, 17-20, 22)
  std::uint8_t a = 0, b = 0;     // the two bytes of a bar (kind 8)
  bool operator==(const Win32DialogUpdateEntry&) const = default;
};

struct Win32DialogUpdate {
  std::uint8_t window = 0;
  std::vector<Win32DialogUpdateEntry> entries;
  // An entry of a kind that has no update layout: its length is unknown,
  // so the reading of the request ends before it; `end` is then unknown.
  std::optional<std::uint8_t> unknownKind;
  std::size_t end = 0;
};

// Reads an update request whose window byte is at `at`; nothing when it
// runs past the end of the stream.
std::optional<Win32DialogUpdate> WIN32_ReadDialogUpdate(std::span<const std::uint8_t> stream, std::size_t at);
// Whether an update entry of the kind has a layout this layer knows.
bool WIN32_DialogUpdateKindKnown(std::uint8_t kind);

// ---- Element kinds --------------------------------------------------------------------------

enum class Win32DialogControl : std::uint8_t {
  None,          // kind 0 and kinds without a control
  CheckBox,      // 1
  RadioButton,   // 2
  TwoState,      // 3
  GroupBox,      // 4 (second pass)
  Label,         // 5 (second pass)
  Edit,          // 6, 10, 14
  DynamicText,   // 7, 11
  Bar,           // 8, 12, 31
  PullDown,      // 9
  DefaultButton, // 13
  MultiLineEdit, // 15, 16
  ListBox,       // 17, 18, 19
  Picture,       // 22
  ReportingEdit, // 25, 26
  Combo,         // 20, 21, 23, 24, 27-30
  PushButton,    // 32-254
};

struct Win32DialogKindInfo {
  Win32DialogControl control = Win32DialogControl::None;
  std::uint16_t base = 0;         // class base of the identifier (0: none)
  bool defaultEdit = false;       // becomes the window's default edit
  bool tall = false;              // top 2 pixels higher, bottom ch / 4 lower
  bool dragList = false;          // 18
  bool multiSelect = false;       // 19
  std::uint32_t comboFlags = 0;   // bit 0 reports the opening, bit 1 every change
};

Win32DialogKindInfo WIN32_DialogKindInfo(std::uint8_t kind);

inline constexpr std::uint32_t kWin32ComboReportsOpen = 1;
inline constexpr std::uint32_t kWin32ComboReportsChange = 2;
inline constexpr std::uint32_t kWin32ComboClearingItem = 4;
inline constexpr int kWin32DialogMaxElements = 4096;

// The control identifier of element `number` of the kind (0: no control).
std::uint16_t WIN32_DialogControlId(std::uint8_t kind, int number);
// The class base and the element number of a control identifier; nothing
// outside 0x1000 to 0x7FFE.
struct Win32DialogId {
  std::uint16_t base = 0;
  int element = 0;
};
std::optional<Win32DialogId> WIN32_DecodeDialogId(int identifier);

// ---- Geometry -------------------------------------------------------------------------------

struct Win32DialogMetrics {
  int charWidth = 9;   // cw
  int lineHeight = 22; // ch
  int margin = 2;
};

struct Win32DialogRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Win32DialogRect&) const = default;
};

// The place of an element in the pane, with the adjustments of its kind
// (check boxes and radio buttons wider, tall fields and texts higher).
Win32DialogRect WIN32_DialogElementRect(const Win32DialogElement& e, const Win32DialogMetrics& m);
// A client size in dialog cells, partial cells counting as one.
int WIN32_DialogCells(int pixels, int unit, int margin);

// The scroll range of a dialog pane along one axis: content of `cells`
// units of `unit` pixels, a client size and the scroll offset in pixels.
// The range runs from 0 to `maximum`; the page is the client size, at most
// the content left after the offset.
struct Win32PaneScrollRange {
  int maximum = 0, page = 0;
  bool operator==(const Win32PaneScrollRange&) const = default;
};
Win32PaneScrollRange WIN32_PaneScrollRange(int cells, int unit, int client, int offset);

// The scroll bar actions of a pane (the SB_ codes of the window system).
enum class Win32PaneScroll : int {
  LineBack = 0,
  LineOn = 1,
  PageBack = 2,
  PageOn = 3,
  ThumbPosition = 4,
  ThumbTrack = 5,
  Top = 6,
  Bottom = 7,
};
// The new scroll offset after an action: a line is one unit, a page the
// client size in units less two (at least one unit); the result is clamped
// to 0 and to maximum - page + 1.  Nothing for actions that leave the offset
// (the final thumb position, the end of scrolling).
std::optional<int> WIN32_PaneScrollTarget(int action, int offset, int thumb, int unit, int client,
                                          const Win32PaneScrollRange& range);

// ---- Items ----------------------------------------------------------------------------------

// The items of a list box: the text split at ",".
std::vector<std::string> WIN32_SplitDialogItems(std::string_view text, char separator = ',');
// The items of a pull-down list: an item starting with 0 or 32-127 as it
// is, one starting with 2 left out, any other first character dropped.
std::vector<std::string> WIN32_PullDownItems(std::string_view text);

struct Win32ComboItems {
  std::vector<std::string> items;
  std::optional<int> clearing;  // the item that clears the text (started with 8)
};
// The items of an editable combo box, separated by byte 1; the marker byte
// 8 of the clearing item is not shown.
Win32ComboItems WIN32_ComboItems(std::string_view text);

// The two parts of a two-state button: split at the first "," after a
// leading "[icon]".
struct Win32TwoStateTexts {
  std::string off, on;
  bool operator==(const Win32TwoStateTexts&) const = default;
};
Win32TwoStateTexts WIN32_SplitTwoState(std::string_view text);

// The texts of a drag list in the new order after item `from` was dropped
// on item `to` (to >= count: below the last), joined by ","; dropped on
// itself, only that item's text.
std::string WIN32_DragListOrder(const std::vector<std::string>& items, std::size_t from, std::size_t to);

// ---- Texts ----------------------------------------------------------------------------------

// Line feeds as carriage return and line feed, for multi-line edits.
std::string WIN32_ToEditLineEnds(std::string_view text);
// The text of a multi-line edit as the core reads it: without carriage
// returns.
std::string WIN32_FromEditLineEnds(std::string_view text);
// The window texts that the update request gives drawn controls: dynamic
// text ("A" + state, text), bar (32 + state, a + 1, b + 1), segments
// (16 + state, text).
std::string WIN32_DynamicTextWindowText(std::uint8_t state, std::string_view text);
std::string WIN32_BarWindowText(std::uint8_t state, std::uint8_t a, std::uint8_t b);
std::string WIN32_SegmentWindowText(std::uint8_t state, std::string_view text);

// The filled width of a bar of inner width w whose third window-text
// character is b, and the marker place for its second character a (none
// when a is 1).
int WIN32_BarFilled(int w, int b);
std::optional<int> WIN32_BarMarker(int w, int a, int filled);

