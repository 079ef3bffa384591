// Reading the requests of the frame controls and the softkeys.
#include "platform/win32/display/winctlread.h"

#include <algorithm>

#include "platform/win32/display/winreader.h"

// Decodes the control requests into plain records and does the small sums that lay out scroll
// bars, softkeys and buttons. The readers share one pattern: a Win32RequestReader starts at the
// first argument, a failed read returns nullopt at once so that no half-filled record gets out,
// and the position reached goes into end. The layout functions work on their arguments alone.
std::optional<Win32ScrollBarRequest> WIN32_ReadScrollBarRequest(Win32Bytes s, std::size_t at) {
  Win32ScrollBarRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.window) || !in.Byte(r.flags)) return std::nullopt;
  if (r.flags & 0x20) {
    // The low four bits of this first byte are the arrow state, and the real flags follow: 0x23
    // gives state 3, then the next byte replaces it in flags.
    r.arrowGiven = true;
    r.arrowState = r.flags & 0x0F;
    if (!in.Byte(r.flags)) return std::nullopt;
  }
  if (!(r.flags & 0xC0) && (!in.Word(r.total) || !in.Word(r.position) || !in.Word(r.page))) return std::nullopt;
  r.end = in.at();
  return r;
}

Win32ScrollValues WIN32_ScrollValues(const Win32ScrollBarRequest& r) {
  if (r.Reset()) return {0, 999, 1000, 0};
  if (r.Fixed()) return {0, 999, 333, 333};
  // The highest position is one less than the total: 200 gives 0 to 199, and a total of 0 gives 0
  // rather than -1.
  return {0, r.total > 0 ? r.total - 1 : 0, r.page, r.position};
}

std::optional<Win32PaneRequest> WIN32_ReadPaneRequest(Win32Bytes s, std::size_t at) {
  Win32PaneRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.window) || !in.Byte(r.flags)) return std::nullopt;
  if ((r.flags & 1) && !in.Byte(r.leftColumns)) return std::nullopt;
  if ((r.flags & 2) && !in.Byte(r.topLines)) return std::nullopt;
  r.end = in.at();
  return r;
}

std::optional<Win32InlineEditRequest> WIN32_ReadInlineEditRequest(Win32Bytes s, std::size_t at) {
  Win32InlineEditRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.window) || !in.Byte(r.show)) return std::nullopt;
  if (r.show && (!in.Byte(r.column) || !in.Byte(r.line) || !in.Byte(r.width) || !in.Text(r.text)))
    return std::nullopt;
  r.end = in.at();
  return r;
}

std::optional<Win32TitleRequest> WIN32_ReadTitleRequest(Win32Bytes s, std::size_t at) {
  Win32TitleRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.window) || !in.Byte(r.flags)) return std::nullopt;
  if (r.flags & 0x80) {
    std::string title;
    if (!in.Text(title)) return std::nullopt;
    std::replace(title.begin(), title.end(), '\t', ' ');
    r.title = std::move(title);
  }
  r.end = in.at();
  return r;
}

std::string WIN32_BracketTitle(std::string_view title, std::uint8_t flags) {
  // Only the leading bracket decides: with bit 2 set "[abc" stays as it is, without it "[abc" and
  // "[abc]" both become "abc".
  const bool bracketed = !title.empty() && title.front() == '[';
  if (flags & 4) return bracketed ? std::string(title) : "[" + std::string(title) + "]";
  if (!bracketed) return std::string(title);
  title.remove_prefix(1);
  if (!title.empty() && title.back() == ']') title.remove_suffix(1);
  return std::string(title);
}

std::optional<Win32ShowRequest> WIN32_ReadShowRequest(Win32Bytes s, std::size_t at) {
  Win32ShowRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.window) || !in.Byte(r.mode)) return std::nullopt;
  if (r.mode == 3 && (!in.Byte(r.columns) || !in.Byte(r.lines))) return std::nullopt;
  r.end = in.at();
  return r;
}

std::optional<Win32MarkerRequest> WIN32_ReadMarkerRequest(Win32Bytes s, std::size_t at) {
  Win32MarkerRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.window)) return std::nullopt;
  for (;;) {
    std::uint8_t column = 0;
    if (!in.Byte(column)) return std::nullopt;
    if (column == 255) break;
    // Columns over the limit are dropped, but reading goes on to the 255 so that end lies behind
    // the whole list.
    if (r.columns.size() < kWin32MaxMarkers) r.columns.push_back(column);
  }
  r.end = in.at();
  return r;
}

std::optional<Win32PaletteRequest> WIN32_ReadPaletteRequest(Win32Bytes s, std::size_t at) {
  Win32PaletteRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.window) || !in.Span(256 * 3, r.triples)) return std::nullopt;
  r.end = in.at();
  return r;
}

std::optional<Win32ScaleRequest> WIN32_ReadScaleRequest(Win32Bytes s, std::size_t at) {
  Win32ScaleRequest r;
  Win32RequestReader in(s, at);
  std::uint8_t value = 0;
  if (!in.Byte(r.window) || !in.Byte(value) || !in.Text(r.text)) return std::nullopt;
  r.value = value == 255 ? -1 : (value == 254 ? -2 : value);
  if (r.text.size() > kWin32ScaleText) r.text.resize(kWin32ScaleText);
  r.end = in.at();
  return r;
}

std::optional<Win32SoftkeyRequest> WIN32_ReadSoftkeyRequest(Win32Bytes s, std::size_t at) {
  Win32SoftkeyRequest r;
  Win32RequestReader in(s, at);
  for (;;) {
    Win32SoftkeyEntry e;
    if (!in.Byte(e.flags)) return std::nullopt;
    if (e.flags == 0) break;
    if (!in.Text(e.label)) return std::nullopt;
    if (r.entries.size() < kWin32Softkeys) r.entries.push_back(std::move(e));
    ++r.count;
  }
  r.end = in.at();
  return r;
}

std::string WIN32_SoftkeyLabel(std::string_view label) {
  std::string out;
  for (char c : label) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

std::uint32_t WIN32_SoftkeyFontStep(std::size_t length, int dialogWidth, int secondWidth, int keyWidth) {
  // Two units of the key stay free: with a key of 40, a width of 38 keeps step 0, while 39 goes on
  // to the second font.
  if (length <= 5 || dialogWidth <= keyWidth - 2) return 0;
  return secondWidth > keyWidth - 2 ? 0x300 : 0x100;
}

Win32GroupShare WIN32_ShareButtonGroup(int length, int button) {
  if (length < 0) length = 0;
  if (length < 2 * button) {
    // Under two buttons the ends take half each and the middle only the odd unit: 21 with buttons
    // of 16 gives 10, 1, 10.
    const int half = length / 2;
    return {half, length - 2 * half, half};
  }
  if (length < 3 * button) {
    // From two up to three buttons the middle keeps its size and the ends share the rest: 40 with
    // buttons of 16 gives 12, 16, 12.
    const int side = (length - button) / 2;
    return {side, length - 2 * side, side};
  }
  return {button, button, button};
}

int WIN32_VisibleSoftkeys(int width, int keyWidth, int gap) {
  // Keeps the divisor above 0. A width of 802 with keys of 78 and gaps of 2 gives 10.
  if (keyWidth + gap <= 0 || width <= 2) return 0;
  return std::min((width - 2) / (keyWidth + gap), kWin32Softkeys);
}

int WIN32_VisibleRowButtons(int rowWidth, int buttonWidth) {
  const int n = buttonWidth > 0 ? rowWidth / buttonWidth : 1;
  return std::clamp(n, 1, kWin32Softkeys);
}

int WIN32_DragColumn(int x, int cellWidth) {
  if (x <= 0 || cellWidth <= 0) return 0;
  // With cells of 8, offsets 1 to 7 give column 1 and 8 gives column 2.
  return x / cellWidth + 1;
}
