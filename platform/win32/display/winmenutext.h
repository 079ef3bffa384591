// The texts and request layouts of kvnview-win's menus, tool bar and status
// bar as plain C++: item texts with their icon names, key texts and
// accelerator key names, the entries of a menu request, the items of a
// tool-bar request, the tool-tip request and the field layout of the status
// bar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- Item texts -----------------------------------------------------------------

// A leading icon name in square brackets split off a label: "[name]label".
// "[[" stands for a literal "[" (no icon); a text without "[" has none.
struct Win32IconLabel {
  std::string icon;
  std::string label;
};
Win32IconLabel WIN32_SplitIconName(std::string_view text);

// The accelerator flags and key codes as Win32 has them.
inline constexpr std::uint8_t kWin32AccelVirtKey = 0x01;
inline constexpr std::uint8_t kWin32AccelShift = 0x04;
inline constexpr std::uint8_t kWin32AccelControl = 0x08;
inline constexpr std::uint8_t kWin32AccelAlt = 0x10;

struct Win32AccelEntry {
  std::uint8_t flags = kWin32AccelVirtKey;
  std::uint16_t key = 0;  // 0: the text could not be read; matches no key
  std::uint16_t command = 0;
  bool operator==(const Win32AccelEntry&) const = default;
};
// Reads a key text such as "CTRL+SHIFT+F5" (any case): "CTRL+", "SHIFT+"
// and "ALT+" add their flags; a digit or letter alone, "F1" to "F9" and
// "F10" to "F19" are the key.
Win32AccelEntry WIN32_ReadAcceleratorKey(std::string_view keyText);

// The most accelerators taken from item texts, and the fixed ones after them.
inline constexpr int kWin32TextAccelerators = 95;
inline constexpr std::array<Win32AccelEntry, 5> kWin32FixedAccelerators = {{
    {kWin32AccelVirtKey | kWin32AccelControl, 'C', 88},
    {kWin32AccelVirtKey | kWin32AccelControl, 'X', 89},
    {kWin32AccelVirtKey | kWin32AccelControl, 'V', 90},
    {kWin32AccelVirtKey | kWin32AccelControl, 'Z', 91},
    {kWin32AccelVirtKey | kWin32AccelControl, 'F', 94},
}};

// An item text as a menu shows it: its icon name, and the label with a tab
// before the right-hand part (after ";") or, for command items of the main
// menu, before the key name (after ","), whose accelerator comes with it.
struct Win32ItemText {
  std::string icon;
  std::string label;
  std::optional<std::string> keyText;  // the key name of an accelerator
};
Win32ItemText WIN32_ItemText(std::string_view text, bool acceleratorAllowed);

// The mnemonic of a label: the character after its first "&" in upper case
// (0: none).
char WIN32_Mnemonic(std::string_view label);

// ---- Menu requests -------------------------------------------------------------

// Entry kinds (the low five bits of the entry byte) and flags.
inline constexpr std::uint8_t kWin32MenuKindMask = 0x1F;
inline constexpr std::uint8_t kWin32MenuDefault = 0x01;
inline constexpr std::uint8_t kWin32MenuChecked = 0x20;
inline constexpr std::uint8_t kWin32MenuGreyed = 0x80;

enum class Win32MenuEntryKind : std::uint8_t { Command, Popup, EndPopup, Title, Separator, Translation, Other };
Win32MenuEntryKind WIN32_MenuEntryKind(std::uint8_t entryByte);

struct Win32MenuEntry {
  std::uint8_t entryByte = 0;
  std::uint16_t identifier = 0xFFFF;
  std::uint8_t special = 0;  // pop-ups: 1 File, 2 Edit, 3 Window, 4 Help
  std::string text;
};

// The entries of a menu request from `at` (after the kind byte and, for a
// pop-up, its two positions).  `complete` tells whether the list ended with
// 0 (the menu is complete) or 255 (a continuation follows); nothing when
// the stream ends first.
struct Win32MenuEntries {
  std::vector<Win32MenuEntry> entries;
  bool complete = true;
};
std::optional<Win32MenuEntries> WIN32_ReadMenuEntries(std::span<const std::uint8_t> stream, std::size_t at);

// A translation entry's text: the built-in item's name, the byte 1 and the
// translated label.  The label when the name is `name`.
std::optional<std::string> WIN32_TranslationFor(std::string_view translationText, std::string_view name);

// The Win32 identifier of a menu-file identifier (0xFFFF: the break item 208).
inline constexpr std::uint16_t WIN32_MenuCommandId(std::uint16_t identifier) {
  return identifier == 0xFFFF ? 208 : static_cast<std::uint16_t>(identifier + 512);
}

// ---- Built-in items --------------------------------------------------------------

struct Win32BuiltinItem {
  std::uint16_t identifier;  // 0 ends a table, 1 a separator
  const char* name;
  const char* label;
  const char* icon;
};
extern const Win32BuiltinItem kWin32EditItems[];
extern const Win32BuiltinItem kWin32WindowItems[];

// ---- Tool bar ---------------------------------------------------------------------

inline constexpr int kWin32ToolBarItemsMax = 500;
struct Win32ToolBarItem {
  std::uint8_t kind = 0;
  std::uint16_t command = 0;  // the Win32 identifier
  std::string tip;
  std::string picture;        // without its square brackets
  bool bracketed = false;     // it came in square brackets
  bool Button() const { return (kind & 0x1F) == 2; }
  bool Separator() const { return (kind & 0x1F) == 16; }
};
struct Win32ToolBarRequest {
  bool add = false;  // mode 255: add to the present tool bar
  std::vector<Win32ToolBarItem> items;
};
// Request 52 from its mode byte; nothing when an item runs past the end.
std::optional<Win32ToolBarRequest> WIN32_ReadToolBarRequest(std::span<const std::uint8_t> stream, std::size_t at);

// ---- Status bar -------------------------------------------------------------------

inline constexpr std::string_view kWin32StatusSample = "WWXXEEeeeeeejjjjjjjjjjjjjiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii";
inline constexpr std::size_t kWin32StatusTextMax = 255;       // fields 1 and up
inline constexpr std::size_t kWin32StatusMessageMax = 4095;   // field 0
inline constexpr int kWin32StatusWidthMax = 60;

struct Win32FieldEdges {
  int left = 0, right = 0;
  bool operator==(const Win32FieldEdges&) const = default;
};
// The edges of the fields of a status bar `clientWidth` pixels wide, from
// their width codes (field 0 first; its code is not used): the last field
// ends 20 pixels before the right edge, each field is the width of the
// sample's first n characters plus 8 pixels, 2 pixels apart, and field 0
// takes the rest.  `measure` gives a text's width (negative: unknown).
std::vector<Win32FieldEdges> WIN32_StatusFieldEdges(std::span<const std::uint8_t> widthCodes, int clientWidth,
                                                    const std::function<int(std::string_view)>& measure);
// A status text cut to what its field holds.
std::string_view WIN32_StatusFieldText(std::string_view text, int field);

// Request 68: a tool tip over character cells of a window.
struct Win32ToolTipRequest {
  std::uint8_t window = 0, flags = 0;
  std::uint8_t right = 0, bottom = 0, left = 0, top = 0;
  std::string text;
};
// The request from its first argument; the position after its text, or
// nothing when the text has no end.
std::optional<std::pair<Win32ToolTipRequest, std::size_t>> WIN32_ReadToolTipRequest(std::span<const std::uint8_t> stream,
                                                                                   std::size_t at);
