// The requests that change the controls of a text window and the command
// area (scroll bars, panes, inline edit field, title, show state, column
// markers, palette, scale bar, softkeys) read as plain bytes, and the
// arithmetic of their layout.  Plain C++: no Win32 calls.  Each reader takes
// the position of the first argument and refuses a request that runs past
// the end of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Win32Bytes = std::span<const std::uint8_t>;

inline constexpr int kWin32MaxMarkers = 50;
inline constexpr int kWin32Softkeys = 50;
inline constexpr std::size_t kWin32ScaleText = 63;

// Request 33.
struct Win32ScrollBarRequest {
  std::uint8_t window = 0;
  bool arrowGiven = false;  // the first flags byte had bit 0x20
  std::uint8_t arrowState = 0;
  std::uint8_t flags = 0;
  std::uint16_t total = 0, position = 0, page = 0;
  std::size_t end = 0;

  bool Horizontal() const { return (flags & 1) != 0; }
  bool Reset() const { return (flags & 0x80) != 0; }
  bool Fixed() const { return !Reset() && (flags & 0x40) != 0; }
  // The bar bits that the flags add to (or, reset, take from) a window.
  std::uint8_t BarBits() const { return static_cast<std::uint8_t>(flags & 0x3F); }
};
std::optional<Win32ScrollBarRequest> WIN32_ReadScrollBarRequest(Win32Bytes s, std::size_t at);

// What a scroll bar is set to: its range, page and position.
struct Win32ScrollValues {
  int minimum = 0, maximum = 0, page = 0, position = 0;
};
Win32ScrollValues WIN32_ScrollValues(const Win32ScrollBarRequest& r);

// Request 34.
struct Win32PaneRequest {
  std::uint8_t window = 0, flags = 0, leftColumns = 0, topLines = 0;
  std::size_t end = 0;
};
std::optional<Win32PaneRequest> WIN32_ReadPaneRequest(Win32Bytes s, std::size_t at);

// Request 41: a hidden field has no further bytes.
struct Win32InlineEditRequest {
  std::uint8_t window = 0, show = 0, column = 0, line = 0, width = 0;
  std::string text;
  std::size_t end = 0;
};
std::optional<Win32InlineEditRequest> WIN32_ReadInlineEditRequest(Win32Bytes s, std::size_t at);

// Request 44: with bit 7 a new title follows (tabs turned into blanks).
struct Win32TitleRequest {
  std::uint8_t window = 0, flags = 0;
  std::optional<std::string> title;
  std::size_t end = 0;
};
std::optional<Win32TitleRequest> WIN32_ReadTitleRequest(Win32Bytes s, std::size_t at);
// The title with brackets put on (bit 2 of the flags) or taken off; never a
// second pair.
std::string WIN32_BracketTitle(std::string_view title, std::uint8_t flags);

// Request 47: only mode 3 (show and resize) carries the size.
struct Win32ShowRequest {
  std::uint8_t window = 0, mode = 0, columns = 0, lines = 0;
  std::size_t end = 0;
};
std::optional<Win32ShowRequest> WIN32_ReadShowRequest(Win32Bytes s, std::size_t at);

// Request 62: the columns up to 255; entries past the 50th are read past.
struct Win32MarkerRequest {
  std::uint8_t window = 0;
  std::vector<std::uint8_t> columns;
  std::size_t end = 0;
};
std::optional<Win32MarkerRequest> WIN32_ReadMarkerRequest(Win32Bytes s, std::size_t at);

// Request 67: 256 colours as red, green, blue.
struct Win32PaletteRequest {
  std::uint8_t window = 0;
  Win32Bytes triples;  // 768 bytes of the stream
  std::size_t end = 0;
};
std::optional<Win32PaletteRequest> WIN32_ReadPaletteRequest(Win32Bytes s, std::size_t at);

// Request 77: value 255 none (-1), 254 the text alone (-2), else the filled
// part in half percent; the text is cut to 63 characters.
struct Win32ScaleRequest {
  std::uint8_t window = 0;
  int value = -1;
  std::string text;
  std::size_t end = 0;
};
std::optional<Win32ScaleRequest> WIN32_ReadScaleRequest(Win32Bytes s, std::size_t at);

// Request 32: entries of a flags byte and a label up to a zero flags byte.
struct Win32SoftkeyEntry {
  std::uint8_t flags = 0;
  std::string label;
};
struct Win32SoftkeyRequest {
  std::vector<Win32SoftkeyEntry> entries;  // the first 50
  int count = 0;                           // every entry read
  std::size_t end = 0;
};
std::optional<Win32SoftkeyRequest> WIN32_ReadSoftkeyRequest(Win32Bytes s, std::size_t at);
// A softkey label with every "&" doubled, so that nothing is underlined.
std::string WIN32_SoftkeyLabel(std::string_view label);
// The font step of a label: 0 when it fits the dialog font (labels of 5
// characters or fewer are not measured), 0x100 when the second size fits,
// else 0x300.  The widths are those measured in the two fonts.
std::uint32_t WIN32_SoftkeyFontStep(std::size_t length, int dialogWidth, int secondWidth, int keyWidth);

// The three parts of a button group along a length, each part at most
// `button` long: first, middle and last.
struct Win32GroupShare {
  int first = 0, middle = 0, last = 0;
};
Win32GroupShare WIN32_ShareButtonGroup(int length, int button);

// The softkeys that fit into the command area (0 to 50).
int WIN32_VisibleSoftkeys(int width, int keyWidth, int gap);
// The buttons of a button row that are shown (1 to 50).
int WIN32_VisibleRowButtons(int rowWidth, int buttonWidth);
// The 1-based column under a pixel offset of a drag (0 at 0 or less).
int WIN32_DragColumn(int x, int cellWidth);
