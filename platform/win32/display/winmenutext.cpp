// Item texts, accelerator key names and the layouts of the menu, tool-bar,
// status and tool-tip requests.
#include "platform/win32/display/winmenutext.h"

#include <algorithm>
#include <cctype>

#include "window/streamread.h"

namespace {

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

Win32IconLabel WIN32_SplitIconName(std::string_view text) {
  Win32IconLabel out;
  if (text.empty() || text.front() != '[') {
    out.label = std::string(text);
  } else if (StartsWith(text, "[[")) {
    out.label = std::string(text.substr(1));
  } else {
    const std::size_t close = text.find(']');
    out.icon = std::string(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (close != std::string_view::npos) out.label = std::string(text.substr(close + 1));
  }
  return out;
}

Win32AccelEntry WIN32_ReadAcceleratorKey(std::string_view keyText) {
  std::string upper;
  for (char c : keyText) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view rest = upper;
  Win32AccelEntry e;
  for (;;) {
    if (StartsWith(rest, "CTRL+")) {
      e.flags |= kWin32AccelControl;
      rest.remove_prefix(5);
    } else if (StartsWith(rest, "SHIFT+")) {
      e.flags |= kWin32AccelShift;
      rest.remove_prefix(6);
    } else if (StartsWith(rest, "ALT+")) {
      e.flags |= kWin32AccelAlt;
      rest.remove_prefix(4);
    } else {
      break;
    }
  }
  if (rest.size() == 1 && ((rest[0] >= '0' && rest[0] <= '9') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
    e.key = static_cast<std::uint8_t>(rest[0]);
  } else if (rest.size() == 2 && rest[0] == 'F' && static_cast<unsigned char>(rest[1]) >= '1') {
    e.key = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[1]) + 0x3F);
  } else if (rest.size() == 3 && rest[0] == 'F' && rest[1] == '1' && rest[2] >= '0' && rest[2] <= '9') {
    e.key = static_cast<std::uint16_t>(rest[2] + 0x49);
  }
  return e;
}

Win32ItemText WIN32_ItemText(std::string_view text, bool acceleratorAllowed) {
  Win32IconLabel split = WIN32_SplitIconName(text);
  Win32ItemText out;
  out.icon = std::move(split.icon);
  std::string label = std::move(split.label);
  if (const std::size_t semi = label.find(';'); semi != std::string::npos) label[semi] = '\t';
  if (acceleratorAllowed) {
    if (const std::size_t comma = label.find(','); comma != std::string::npos) {
      std::size_t key = comma + 1;
      while (key < label.size() && label[key] == ' ') ++key;
      out.keyText = label.substr(key);
      label = label.substr(0, comma) + '\t' + *out.keyText;
    }
  }
  out.label = std::move(label);
  return out;
}

char WIN32_Mnemonic(std::string_view label) {
  const std::size_t amp = label.find('&');
  if (amp == std::string_view::npos || amp + 1 >= label.size()) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(label[amp + 1])));
}

Win32MenuEntryKind WIN32_MenuEntryKind(std::uint8_t entryByte) {
  const int kind = entryByte & kWin32MenuKindMask;
  if (kind == 2 || kind == 3) return Win32MenuEntryKind::Command;
  if (kind >= 4 && kind <= 7) return Win32MenuEntryKind::Popup;
  if (kind == 8) return Win32MenuEntryKind::EndPopup;
  if (kind == 9) return Win32MenuEntryKind::Title;
  if (kind == 10) return Win32MenuEntryKind::Translation;
  if (kind == 16) return Win32MenuEntryKind::Separator;
  return Win32MenuEntryKind::Other;
}

std::optional<Win32MenuEntries> WIN32_ReadMenuEntries(std::span<const std::uint8_t> stream, std::size_t at) {
  ScrStreamReader r{stream, at};
  Win32MenuEntries out;
  for (;;) {
    const std::uint8_t b = r.Byte();
    if (r.cut) return std::nullopt;
    if (b == 0 || b == 255) {
      out.complete = b == 0;
      return out;
    }
    Win32MenuEntry e;
    e.entryByte = b;
    e.identifier = r.U16();
    if (WIN32_MenuEntryKind(b) == Win32MenuEntryKind::Popup && r.pos < stream.size() && stream[r.pos] != 0 &&
        stream[r.pos] < 32)
      e.special = r.Byte();
    e.text = r.Text();
    if (r.cut) return std::nullopt;
    out.entries.push_back(std::move(e));
  }
}

std::optional<std::string> WIN32_TranslationFor(std::string_view translationText, std::string_view name) {
  if (!StartsWith(translationText, name) || translationText.size() <= name.size() ||
      translationText[name.size()] != '\x01')
    return std::nullopt;
  return std::string(translationText.substr(name.size() + 1));
}

const Win32BuiltinItem kWin32EditItems[] = {
    {91, "Undo", "&Undo\tCtrl+Z", ":undo"},
    {1, "", "", ""},
    {89, "Cut", "Cu&t\tCtrl+X", ":cut"},
    {88, "Copy", "&Copy\tCtrl+C", ":copy"},
    {90, "Paste", "&Paste\tCtrl+V", ":paste"},
    {87, "Delete", "&Delete\tDel", ""},
    {1, "", "", ""},
    {94, "Find...", "&Find...\tCtrl+F", ":find"},
    {95, "Replace...", "&Replace...", ""},
    {84, "Goto Line", "Goto &Line", ":jumpto"},
    {83, "Goto Selection", "Goto Selection", ":here"},
    {1, "", "", ""},
    {85, "Store Position", "&Store Position", ""},
    {86, "Recall Position", "R&ecall Position", ""},
    {1, "", "", ""},
    {0, "", "", ""},
};

const Win32BuiltinItem kWin32WindowItems[] = {
    {97, "Cascade", "Cascade", ":wincascade"},
    {98, "Tile Horizontally", "Tile Horizontally", ":wintilehor"},
    {99, "Tile Vertically", "Tile Vertically", ":wintilevert"},
    {100, "Arrange Icons", "Arrange Icons", ":winarrange"},
    {1, "", "", ""},
    {0, "", "", ""},
};

std::optional<Win32ToolBarRequest> WIN32_ReadToolBarRequest(std::span<const std::uint8_t> stream, std::size_t at) {
  ScrStreamReader r{stream, at};
  Win32ToolBarRequest out;
  out.add = r.Byte() == 255;
  for (int n = 0; n < kWin32ToolBarItemsMax; ++n) {
    const std::uint8_t kind = r.Byte();
    if (r.cut) return std::nullopt;
    if (kind == 0 || kind == 255) break;
    Win32ToolBarItem item;
    item.kind = kind;
    item.command = WIN32_MenuCommandId(r.U16());
    item.tip = r.Text();
    item.picture = r.Text();
    if (r.cut) return std::nullopt;
    if (!item.picture.empty() && item.picture.front() == '[') {
      item.bracketed = true;
      item.picture.erase(0, 1);
      if (!item.picture.empty() && item.picture.back() == ']') item.picture.pop_back();
    }
    out.items.push_back(std::move(item));
  }
  return out;
}

std::vector<Win32FieldEdges> WIN32_StatusFieldEdges(std::span<const std::uint8_t> widthCodes, int clientWidth,
                                                    const std::function<int(std::string_view)>& measure) {
  const std::size_t count = std::max<std::size_t>(widthCodes.size(), 1);
  std::vector<Win32FieldEdges> edges(count);
  int position = clientWidth - 20;
  for (std::size_t i = count; i-- > 1;) {
    const std::size_t n = std::min<std::size_t>(widthCodes[i], kWin32StatusWidthMax);
    const int width = measure(kWin32StatusSample.substr(0, n));
    edges[i].right = position;
    if (width < 0) {
      edges[i].left = 0;
      position = 0;
    } else {
      edges[i].left = position - width - 8;
      position = edges[i].left - 2;
    }
  }
  edges[0] = {0, position};
  return edges;
}

std::string_view WIN32_StatusFieldText(std::string_view text, int field) {
  return text.substr(0, field == 0 ? kWin32StatusMessageMax : kWin32StatusTextMax);
}

std::optional<std::pair<Win32ToolTipRequest, std::size_t>> WIN32_ReadToolTipRequest(std::span<const std::uint8_t> stream,
                                                                                   std::size_t at) {
  ScrStreamReader r{stream, at};
  Win32ToolTipRequest t;
  t.window = r.Byte();
  t.flags = r.Byte();
  t.right = r.Byte();
  t.bottom = r.Byte();
  t.left = r.Byte();
  t.top = r.Byte();
  t.text = r.Text();
  if (r.cut) return std::nullopt;
  return std::pair{std::move(t), r.pos};
}
