// Dialog element lists: the build and update requests read into records,
// the kind table and the item and text rules of the dialog controls.
#include "platform/win32/display/windlglist.h"

#include <algorithm>
#include <array>

#include "core/host/bytes.h"

namespace {

using Stream = std::span<const std::uint8_t>;
using Control = Win32DialogControl;

// The text that ends with a zero byte at or after `at`; nothing when the
// zero is missing.  `at` moves past the zero.
std::optional<std::string> DialogText(Stream s, std::size_t& at) {
  // On failure `at` stays where it was. The loop also runs zero times when `at` is already past
  // the end, so such a position gives nothing.
  for (std::size_t i = at; i < s.size(); ++i) {
    if (s[i] == 0) {
      std::string t(reinterpret_cast<const char*>(s.data() + at), i - at);
      at = i + 1;
      return t;
    }
  }
  return std::nullopt;
}

constexpr Win32DialogKindInfo Info(Control c, std::uint16_t base) { return {c, base}; }

// Each Info assignment replaces the whole entry, so flags such as tall or defaultEdit must be set
// after it. Kinds 0 and 255 get no entry because both readers take those bytes as the end of a
// list.
constexpr std::array<Win32DialogKindInfo, 256> MakeKinds() {
  std::array<Win32DialogKindInfo, 256> k{};
  k[1] = Info(Control::CheckBox, 0x6000);
  k[2] = Info(Control::RadioButton, 0x6000);
  k[3] = Info(Control::TwoState, 0x6000);
  k[4] = Info(Control::GroupBox, 0x1000);
  k[5] = Info(Control::Label, 0x1000);
  k[6] = Info(Control::Edit, 0x2000);
  k[7] = Info(Control::DynamicText, 0x1000);
  k[8] = Info(Control::Bar, 0x1000);
  k[9] = Info(Control::PullDown, 0x4000);
  k[10] = Info(Control::Edit, 0x2000);
  k[10].tall = true;
  k[11] = Info(Control::DynamicText, 0x1000);
  k[11].tall = true;
  k[12] = Info(Control::Bar, 0x1000);
  k[13] = Info(Control::DefaultButton, 0x6000);
  k[14] = Info(Control::Edit, 0x2000);
  k[14].defaultEdit = true;
  k[15] = Info(Control::MultiLineEdit, 0x2000);
  k[16] = Info(Control::MultiLineEdit, 0x2000);
  k[16].defaultEdit = true;
  for (int kind : {17, 18, 19}) k[static_cast<std::size_t>(kind)] = Info(Control::ListBox, 0x3000);
  k[18].dragList = true;
  k[19].multiSelect = true;
  k[22] = Info(Control::Picture, 0x1000);
  k[25] = Info(Control::ReportingEdit, 0x7000);
  k[26] = Info(Control::ReportingEdit, 0x7000);
  k[26].defaultEdit = true;
  // The flags add up by kind: 20 has none, 23 reports opening, 27 reports changes, 29 does both,
  // and 21, 24, 28 and 30 are the same four with defaultEdit.
  for (int kind : {20, 21, 23, 24, 27, 28, 29, 30}) {
    Win32DialogKindInfo& i = k[static_cast<std::size_t>(kind)];
    i = Info(Control::Combo, 0x5000);
    if (kind == 23 || kind == 24 || kind == 29 || kind == 30) i.comboFlags |= kWin32ComboReportsOpen;
    if (kind >= 27) i.comboFlags |= kWin32ComboReportsChange;
    i.defaultEdit = kind == 21 || kind == 24 || kind == 28 || kind == 30;
  }
  k[31] = Info(Control::Bar, 0x1000);
  for (int kind = 32; kind <= 254; ++kind) k[static_cast<std::size_t>(kind)] = Info(Control::PushButton, 0x6000);
  return k;
}
constexpr std::array<Win32DialogKindInfo, 256> kKinds = MakeKinds();

// The update layouts: no data, two bytes, or a text.
enum class UpdateData : std::uint8_t { Unknown, None, TwoBytes, Text };

// Kinds not listed stay at Unknown, the zero enumerator. A kind added here must get the layout its
// data really has, since the reader finds the next entry by it.
constexpr std::array<UpdateData, 256> MakeUpdateData() {
  std::array<UpdateData, 256> u{};
  for (int kind : {1, 2, 3}) u[static_cast<std::size_t>(kind)] = UpdateData::None;
  u[8] = UpdateData::TwoBytes;
  for (int kind : {6, 7, 9, 12, 17, 18, 19, 20, 22}) u[static_cast<std::size_t>(kind)] = UpdateData::Text;
  return u;
}
constexpr std::array<UpdateData, 256> kUpdateData = MakeUpdateData();

}  // namespace

// The bytes 3, 5, 20, 4, 0, 0, 'O', 'K', 0, 0 read as window 3 with one element of kind 5, right
// 20, bottom 4, left 0, top 0 and text OK; end is then 10. A list cut short gives nothing, not the
// elements read so far.
std::optional<Win32DialogBuild> WIN32_ReadDialogBuild(Stream s, std::size_t at) {
  if (at >= s.size()) return std::nullopt;
  Win32DialogBuild b;
  b.window = s[at++];
  while (at < s.size() && s[at] != 0 && s[at] != 255) {
    // This covers the five fixed bytes only; a missing text is caught by DialogText, which needs
    // its zero byte.
    if (at + 5 > s.size()) return std::nullopt;
    Win32DialogElement e;
    e.kind = s[at];
    e.right = s[at + 1];
    e.bottom = s[at + 2];
    e.left = s[at + 3];
    e.top = s[at + 4];
    at += 5;
    auto text = DialogText(s, at);
    if (!text) return std::nullopt;
    e.text = std::move(*text);
    b.elements.push_back(std::move(e));
  }
  // Running out of bytes is an error, as the list must close with 0 or 255. Only 255 sets
  // continues.
  if (at >= s.size()) return std::nullopt;
  b.continues = s[at] == 255;
  b.end = at + 1;
  return b;
}

bool WIN32_DialogUpdateKindKnown(std::uint8_t kind) { return kUpdateData[kind] != UpdateData::Unknown; }

std::optional<Win32DialogUpdate> WIN32_ReadDialogUpdate(Stream s, std::size_t at) {
  if (at >= s.size()) return std::nullopt;
  Win32DialogUpdate u;
  u.window = s[at++];
  while (at < s.size() && s[at] != 0 && s[at] != 255) {
    const std::uint8_t kind = s[at];
    // The length of an unknown kind's data is not known, so the next entry cannot be found. The
    // entries before it are still returned, and end is not set, so callers must look at
    // unknownKind before they use end.
    if (!WIN32_DialogUpdateKindKnown(kind)) {
      u.unknownKind = kind;
      return u;
    }
    // The head is kind, a little-endian element number and state: number bytes 5 and 1 mean
    // element 261.
    if (at + 4 > s.size()) return std::nullopt;
    Win32DialogUpdateEntry e;
    e.kind = kind;
    e.element = LoadU16LE(&s[at + 1]);
    e.state = s[at + 3];
    at += 4;
    switch (kUpdateData[kind]) {
      case UpdateData::TwoBytes:
        if (at + 2 > s.size()) return std::nullopt;
        e.a = s[at];
        e.b = s[at + 1];
        at += 2;
        break;
      case UpdateData::Text: {
        auto text = DialogText(s, at);
        if (!text) return std::nullopt;
        e.text = std::move(*text);
        break;
      }
      // Kinds 1 to 3 end with the head, so `at` already stands on the next entry.
      default: break;
    }
    u.entries.push_back(std::move(e));
  }
  if (at >= s.size()) return std::nullopt;
  u.end = at + 1;
  return u;
}

Win32DialogKindInfo WIN32_DialogKindInfo(std::uint8_t kind) { return kKinds[kind]; }

// Base and number share one identifier: kind 6 with number 5 gives 0x2005. Zero means no
// identifier, for a kind without a base or a number out of range.
std::uint16_t WIN32_DialogControlId(std::uint8_t kind, int number) {
  const std::uint16_t base = kKinds[kind].base;
  if (!base || number < 0 || number >= kWin32DialogMaxElements) return 0;
  return static_cast<std::uint16_t>(base + number);
}

// Undoes WIN32_DialogControlId: 0x2005 gives base 0x2000 and number 5. The base names a group of
// kinds, not one kind, so the kind itself cannot be recovered from it.
std::optional<Win32DialogId> WIN32_DecodeDialogId(int identifier) {
  if (identifier < 0x1000 || identifier > 0x7FFE) return std::nullopt;
  return Win32DialogId{static_cast<std::uint16_t>(identifier & 0xF000), identifier & 0x0FFF};
}

// Columns are half characters and rows quarter lines; right and bottom are inclusive, hence the +
// 1. With margin 4, charWidth 8 and lineHeight 16, left 2 to right 9 gives x 12 and width 32, and
// top 4 to bottom 7 gives y 20 and height 16. Multiplying before dividing keeps odd sizes from
// losing a pixel per cell.
Win32DialogRect WIN32_DialogElementRect(const Win32DialogElement& e, const Win32DialogMetrics& m) {
  const int x = m.margin + e.left * m.charWidth / 2;
  const int right = m.margin + (e.right + 1) * m.charWidth / 2;
  int y = m.margin + e.top * m.lineHeight / 4;
  int bottom = m.margin + (e.bottom + 1) * m.lineHeight / 4;
  const Win32DialogKindInfo info = kKinds[e.kind];
  // In that example a tall kind starts at 18 and ends at 40, so it is 22 high.
  if (info.tall) {
    y -= 2;
    bottom += m.lineHeight / 4;
  }
  int width = right - x;
  if (info.control == Control::CheckBox || info.control == Control::RadioButton) width += m.charWidth / 2 - 1;
  return {x, y, width, bottom - y};
}

// Rounds up so that a partly shown cell counts: 100 pixels with unit 8 and margin 4 leave 92,
// which is 12 cells.
int WIN32_DialogCells(int pixels, int unit, int margin) {
  if (unit <= 0) return 0;
  const int inner = std::max(0, pixels - 2 * margin);
  return (inner + unit - 1) / unit;
}

// The maximum is the last pixel, not the size. With 40 cells of 10, client 150 and offset 300 it
// is 399, and the page shrinks to the 100 pixels left below the offset.
Win32PaneScrollRange WIN32_PaneScrollRange(int cells, int unit, int client, int offset) {
  const int content = std::max(0, cells) * std::max(0, unit);
  Win32PaneScrollRange r;
  r.maximum = std::max(0, content - 1);
  r.page = std::max(0, std::min(client, content - offset));
  return r;
}

std::optional<int> WIN32_PaneScrollTarget(int action, int offset, int thumb, int unit, int client,
                                          const Win32PaneScrollRange& range) {
  if (unit <= 0) return std::nullopt;
  // A page step keeps two units in view: client 150 and unit 10 move 130. Small panes still move
  // one unit.
  const int page = std::max(1, client / unit - 2) * unit;
  int target = offset;
  switch (static_cast<Win32PaneScroll>(action)) {
    case Win32PaneScroll::LineBack: target = offset - unit; break;
    case Win32PaneScroll::LineOn: target = offset + unit; break;
    case Win32PaneScroll::PageBack: target = offset - page; break;
    case Win32PaneScroll::PageOn: target = offset + page; break;
    case Win32PaneScroll::ThumbTrack: target = thumb; break;
    case Win32PaneScroll::Top: target = 0; break;
    case Win32PaneScroll::Bottom: target = range.maximum - client + 1; break;
    default: return std::nullopt;
  }
  // The upper limit comes first and zero last, so content shorter than the pane ends at 0 even
  // when Bottom gave a negative target.
  target = std::min(target, range.maximum - range.page + 1);
  return std::max(0, target);
}

// Empty text gives no items, but empty parts are kept: "a,,b" split at commas gives three, and a
// trailing separator adds an empty last one.
std::vector<std::string> WIN32_SplitDialogItems(std::string_view text, char separator) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    items.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return items;
}

std::vector<std::string> WIN32_PullDownItems(std::string_view text) {
  std::vector<std::string> items;
  for (std::string& item : WIN32_SplitDialogItems(text)) {
    // The unsigned cast keeps bytes above 127 from comparing as negative. Zero stands for an empty
    // item, which is kept.
    const unsigned char first = item.empty() ? 0 : static_cast<unsigned char>(item[0]);
    // Dropping an item shifts those after it, so result positions can differ from positions in the
    // text.
    if (first == 2) continue;
    if (first != 0 && (first < 32 || first > 127)) item.erase(0, 1);
    items.push_back(std::move(item));
  }
  return items;
}

// "All", byte 1, byte 8, "None" gives the items All and None with clearing 1. The byte 8 is
// removed from every marked item, even one that is not recorded.
Win32ComboItems WIN32_ComboItems(std::string_view text) {
  Win32ComboItems c;
  c.items = WIN32_SplitDialogItems(text, '\x01');
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    if (!c.items[i].empty() && c.items[i][0] == '\x08') {
      c.items[i].erase(0, 1);
      // The item number travels in 8 bits of the control's user data.
      if (!c.clearing && i < 256) c.clearing = static_cast<int>(i);
    }
  }
  return c;
}

// A comma inside a leading bracket does not split: "[a,b]On,Off" gives "[a,b]On" and "Off".
// Without a comma both states show the whole text.
Win32TwoStateTexts WIN32_SplitTwoState(std::string_view text) {
  std::size_t from = 0;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) from = close + 1;
  }
  const std::size_t comma = text.find(',', from);
  if (comma == std::string_view::npos) return {std::string(text), std::string(text)};
  return {std::string(text.substr(0, comma)), std::string(text.substr(comma + 1))};
}

// `to` is a gap in the old order, counted before the item is taken out: moving 0 to 2 in A, B, C,
// D gives B,A,C,D. Equal positions return just that item, not the list.
std::string WIN32_DragListOrder(const std::vector<std::string>& items, std::size_t from, std::size_t to) {
  if (from >= items.size()) return {};
  if (from == to) return items[from];
  to = std::min(to, items.size());
  std::vector<std::string> order;
  order.reserve(items.size());
  // The loop runs one step past the last item so that a drop at the end is still inserted.
  for (std::size_t i = 0; i <= items.size(); ++i) {
    if (i == to) order.push_back(items[from]);
    if (i < items.size() && i != from) order.push_back(items[i]);
  }
  std::string joined;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i) joined += ',';
    joined += order[i];
  }
  return joined;
}

// Expects bare line feeds, as a carriage return already present would be doubled.
// WIN32_FromEditLineEnds drops all carriage returns on the way back.
std::string WIN32_ToEditLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string WIN32_FromEditLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

std::string WIN32_DynamicTextWindowText(std::uint8_t state, std::string_view text) {
  std::string t(1, static_cast<char>('A' + state));
  t += text;
  return t;
}

// Adding one turns a value of 0 into byte 1, which does not end a zero-terminated window text
// early.
std::string WIN32_BarWindowText(std::uint8_t state, std::uint8_t a, std::uint8_t b) {
  return {static_cast<char>(32 + state), static_cast<char>(a + 1), static_cast<char>(b + 1)};
}

std::string WIN32_SegmentWindowText(std::uint8_t state, std::string_view text) {
  std::string t(1, static_cast<char>(16 + state));
  t += text;
  return t;
}

int WIN32_BarFilled(int w, int b) {
  if (w <= 0) return 0;
  if (b > 200) return w;
  // Rounds up: w 101 and b 51 fill 25 pixels, and b 1 fills none.
  int f = ((w - 1) * (b - 1) + 199) / 200;
  // Matters at w 1, where the product is zero and the division alone would give no fill.
  if (b > 1) f = std::max(f, 1);
  return std::clamp(f, 0, w);
}

// The marker stays inside the filled part: w 101 and a 102 give 50, but with 25 filled it is held
// at 24.
std::optional<int> WIN32_BarMarker(int w, int a, int filled) {
  if (a == 1 || w <= 0) return std::nullopt;
  const int at = (a - 2) * (w - 1) / 200;
  return std::clamp(at, 0, std::max(filled - 1, 0));
}
