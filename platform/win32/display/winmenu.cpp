// Menus, accelerators and owner-drawn items.
#include "platform/win32/display/winmenu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winicons.h"
#include "platform/win32/display/winmenutext.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpicture.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winstyles.h"

namespace {

// The painter's palette colours of the items: the button face and the
// highlight text.
constexpr int kButtonFace = 2, kHighlightText = 31;

// The records of one menu, filled in order; their addresses are the items'
// data, so the pool never grows past what it reserved.
class RecordPool {
 public:
  RecordPool() { records_.reserve(kWin32MenuPoolRecords); }
  Win32MenuItemRecord* Take() {
    if (records_.size() >= kWin32MenuPoolRecords) return nullptr;
    return &records_.emplace_back();
  }
  bool Holds(const Win32MenuItemRecord* r) const {
    return !records_.empty() && r >= records_.data() && r < records_.data() + records_.size();
  }

 private:
  std::vector<Win32MenuItemRecord> records_;
};

struct MenuState {
  int kind = 0;  // 1 main menu, 3 pop-up
  std::array<HMENU, 10> stack{};
  int depth = 0;
  HMENU fileMenu = nullptr, windowMenu = nullptr;
  HMENU replaced = nullptr, pendingPopup = nullptr;
  std::vector<ACCEL> accelerators;
  HACCEL table = nullptr;
  std::vector<ACCEL> tableEntries;
  std::unique_ptr<RecordPool> building, mainPool, popupPool;
  std::array<Win32MenuItemRecord, kWin32StaticMenuRecords> fixed{};
  std::vector<std::string> recent;
  bool warned = false;  // "too many menu items" shown for this menu
  bool refused = false;  // a pop-up nested deeper than the stack
};

MenuState& Menus() {
  static MenuState m;
  return m;
}

const Win32MenuItemRecord* Record(ULONG_PTR data) {
  return WIN32_IsMenuRecord(data) ? reinterpret_cast<const Win32MenuItemRecord*>(data) : nullptr;
}

Win32MenuItemRecord* FreeFixed() {
  for (Win32MenuItemRecord& r : Menus().fixed)
    if (r.kind == 0) return &r;
  return nullptr;
}

void ClearRecord(Win32MenuItemRecord& r) { r = Win32MenuItemRecord{}; }

void TooMany() {
  MenuState& m = Menus();
  if (m.warned) return;
  m.warned = true;
  WIN32_WarningBox("too many menu items");
}

// A record of the menu being built; null (and the warning once) when full.
Win32MenuItemRecord* TakeRecord() {
  MenuState& m = Menus();
  Win32MenuItemRecord* r = m.building ? m.building->Take() : nullptr;
  if (!r) TooMany();
  return r;
}

void AppendOwnerDrawn(HMENU menu, UINT flags, UINT_PTR identifier, Win32MenuItemRecord* r) {
  AppendMenuA(menu, MF_OWNERDRAW | flags, identifier, reinterpret_cast<LPCSTR>(r));
}

void AppendSeparatorRecord(HMENU menu, Win32MenuItemRecord* r) {
  if (!r) return;
  r->marker = kWin32MenuMarker;
  r->kind = kWin32ItemSeparator;
  AppendOwnerDrawn(menu, MF_SEPARATOR, 0, r);
}

// The built-in items of a table with the translations that follow the
// pop-up; the position after the translations used.
std::size_t AppendBuiltin(const std::vector<Win32MenuEntry>& entries, std::size_t next, const Win32BuiltinItem* table,
                          HMENU menu) {
  for (const Win32BuiltinItem* row = table; row->identifier; ++row) {
    if (row->identifier == 1) {
      WIN32_AppendMenuRecord(nullptr, menu, 0, nullptr, 1);
      continue;
    }
    std::string label = row->label;
    if (next < entries.size() && WIN32_MenuEntryKind(entries[next].entryByte) == Win32MenuEntryKind::Translation) {
      if (const auto translated = WIN32_TranslationFor(entries[next].text, row->name)) {
        const std::size_t tab = label.find('\t');
        label = *translated + (tab == std::string::npos ? std::string() : label.substr(tab));
        ++next;
      }
    }
    WIN32_AppendMenuRecord(label.c_str(), menu, row->identifier, row->icon, 2);
  }
  return next;
}

void StartMenu(std::uint8_t kind) {
  MenuState& m = Menus();
  Win32DisplayState& d = WIN32_Display();
  m.kind = kind;
  m.accelerators.clear();
  m.depth = 0;
  m.warned = false;
  m.refused = false;
  if (kind == 1) {
    m.fileMenu = m.windowMenu = nullptr;
    for (Win32MenuItemRecord& r : m.fixed) ClearRecord(r);
    m.replaced = d.frame ? GetMenu(d.frame) : nullptr;
    m.stack[0] = CreateMenu();
  } else {
    m.stack[0] = CreatePopupMenu();
  }
  m.building = std::make_unique<RecordPool>();
}

void AddAccelerator(const std::string& keyText, UINT identifier) {
  MenuState& m = Menus();
  if (m.accelerators.size() >= static_cast<std::size_t>(kWin32TextAccelerators)) return;
  const Win32AccelEntry e = WIN32_ReadAcceleratorKey(keyText);
  m.accelerators.push_back(ACCEL{e.flags, e.key, static_cast<WORD>(identifier)});
}

void AddEntry(const std::vector<Win32MenuEntry>& entries, std::size_t& i) {
  MenuState& m = Menus();
  Win32DisplayState& d = WIN32_Display();
  const Win32MenuEntry& e = entries[i++];
  const Win32MenuEntryKind kind = WIN32_MenuEntryKind(e.entryByte);
  const bool topOfBar = m.kind == 1 && m.depth == 0;
  const UINT greyed = (e.entryByte & kWin32MenuGreyed) ? MF_GRAYED : 0;
  const UINT identifier = WIN32_MenuCommandId(e.identifier);
  HMENU menu = m.stack[static_cast<std::size_t>(m.depth)];
  if (m.refused && kind != Win32MenuEntryKind::Popup && kind != Win32MenuEntryKind::EndPopup) return;
  switch (kind) {
    case Win32MenuEntryKind::Command: {
      Win32ItemText text = WIN32_ItemText(e.text, m.kind == 1);
      if (text.keyText) AddAccelerator(*text.keyText, identifier);
      Win32MenuItemRecord* r = TakeRecord();
      if (!r) return;
      r->marker = kWin32MenuMarker;
      r->kind = kWin32ItemCommand | ((e.entryByte & kWin32MenuDefault) ? kWin32ItemDefault : 0);
      r->label = std::move(text.label);
      r->icon = std::move(text.icon);
      AppendOwnerDrawn(menu, greyed, identifier, r);
      if (e.entryByte & kWin32MenuChecked) CheckMenuItem(menu, identifier, MF_BYCOMMAND | MF_CHECKED);
      if (e.entryByte & kWin32MenuDefault) SetMenuDefaultItem(menu, identifier, FALSE);
      return;
    }
    case Win32MenuEntryKind::Popup: {
      // Deeper than the stack: the pop-up and what it holds are left out.
      if (m.refused || m.depth + 1 >= static_cast<int>(m.stack.size())) {
        if (!m.refused) m.refused = true;
        ++m.depth;
        return;
      }
      HMENU popup = CreatePopupMenu();
      const Win32ItemText text = WIN32_ItemText(e.text, false);
      if (topOfBar) {
        std::string label = text.label;
        AppendMenuA(menu, MF_POPUP | MF_STRING | greyed, reinterpret_cast<UINT_PTR>(popup), label.c_str());
      } else {
        Win32MenuItemRecord* r = TakeRecord();
        if (!r) {
          DestroyMenu(popup);
          m.refused = true;
          ++m.depth;
          return;
        }
        r->marker = kWin32MenuMarker;
        r->kind = kWin32ItemPopup;
        r->label = text.label;
        r->icon = text.icon;
        AppendOwnerDrawn(menu, MF_POPUP | greyed, reinterpret_cast<UINT_PTR>(popup), r);
      }
      m.stack[static_cast<std::size_t>(++m.depth)] = popup;
      switch (e.special) {
        case 1: m.fileMenu = popup; break;
        case 2:
          i = AppendBuiltin(entries, i, kWin32EditItems, popup);
          SetMenuDefaultItem(popup, 94, FALSE);
          break;
        case 3:
          m.windowMenu = popup;
          if (d.mdiMode) i = AppendBuiltin(entries, i, kWin32WindowItems, popup);
          break;
        default: break;
      }
      return;
    }
    case Win32MenuEntryKind::EndPopup:
      if (m.depth > 0) --m.depth;
      // Back inside the stack: what follows is taken again.
      if (m.refused && m.depth + 1 < static_cast<int>(m.stack.size())) m.refused = false;
      return;
    case Win32MenuEntryKind::Title: {
      Win32MenuItemRecord* r = TakeRecord();
      if (!r) return;
      r->marker = kWin32MenuMarker;
      r->kind = kWin32ItemTitle | kWin32ItemCommand;
      r->label = WIN32_ItemText(e.text, false).label;
      AppendOwnerDrawn(menu, 0, identifier, r);
      if (!WIN32_System().visualStyles) AppendSeparatorRecord(menu, TakeRecord());
      return;
    }
    case Win32MenuEntryKind::Separator:
      if (!topOfBar) AppendSeparatorRecord(menu, TakeRecord());
      return;
    default: return;
  }
}

void FinishMain() {
  MenuState& m = Menus();
  Win32DisplayState& d = WIN32_Display();
  if (m.fileMenu) {
    WIN32_AppendMenuRecord(nullptr, m.fileMenu, 0, nullptr, 1);
    WIN32_AppendRecentItems();
  }
  WIN32_AppendWindowItems();
  if (d.frame) {
    SetMenu(d.frame, m.stack[0]);
    DrawMenuBar(d.frame);
  }
  if (m.replaced) DestroyMenu(m.replaced);
  m.replaced = nullptr;
  m.mainPool = std::move(m.building);
  if (m.table) DestroyAcceleratorTable(m.table);
  m.tableEntries = m.accelerators;
  for (const Win32AccelEntry& f : kWin32FixedAccelerators) m.tableEntries.push_back(ACCEL{f.flags, f.key, f.command});
  m.table = CreateAcceleratorTableA(m.tableEntries.data(), static_cast<int>(m.tableEntries.size()));
}

void FinishPopup() {
  MenuState& m = Menus();
  if (m.pendingPopup) DestroyMenu(m.pendingPopup);
  m.pendingPopup = m.stack[0];
  m.popupPool = std::move(m.building);
}

}  // namespace

bool WIN32_IsMenuRecord(ULONG_PTR itemData) {
  if (!itemData) return false;
  const MenuState& m = Menus();
  const auto* r = reinterpret_cast<const Win32MenuItemRecord*>(itemData);
  const bool inFixed = r >= m.fixed.data() && r < m.fixed.data() + m.fixed.size();
  const bool inPools = (m.building && m.building->Holds(r)) || (m.mainPool && m.mainPool->Holds(r)) ||
                       (m.popupPool && m.popupPool->Holds(r));
  return (inFixed || inPools) && r->marker == kWin32MenuMarker;
}

bool WIN32_AppendMenuRecord(const char* label, HMENU menu, UINT identifier, const char* icon, int mode) {
  Win32MenuItemRecord* r = FreeFixed();
  if (!r) {
    TooMany();
    return false;
  }
  r->marker = kWin32MenuMarker;
  if (!label) {
    AppendSeparatorRecord(menu, r);
    return true;
  }
  r->kind = mode == 2 ? kWin32ItemCommand : kWin32ItemCommand | kWin32ItemPlainLabel;
  r->label = label;
  r->icon = icon ? icon : "";
  AppendOwnerDrawn(menu, mode == 0 ? MF_GRAYED : 0, identifier, r);
  return true;
}

void WIN32_RemoveMenuRecord(HMENU menu, UINT identifier) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | MIIM_FTYPE;
  if (GetMenuItemInfoA(menu, identifier, FALSE, &info) && (info.fType & MFT_OWNERDRAW) && WIN32_IsMenuRecord(info.dwItemData))
    ClearRecord(*reinterpret_cast<Win32MenuItemRecord*>(info.dwItemData));
  RemoveMenu(menu, identifier, MF_BYCOMMAND);
}

void WIN32_AppendWindowItems() {
  HMENU menu = Menus().windowMenu;
  if (!menu) return;
  WIN32_AppendMenuRecord(nullptr, menu, 0, nullptr, 1);
  for (int n = 0; n < kWin32WindowRecords; ++n) {
    const Win32WindowRecord* r = WIN32_Record(n);
    if (!r || !r->frame) continue;
    std::string title(4200, '\0');
    title.resize(static_cast<std::size_t>(std::max(0, GetWindowTextA(r->frame, title.data(), 4200))));
    WIN32_AppendMenuRecord(title.c_str(), menu, static_cast<UINT>(kWin32WindowWordBase + n), r->iconText,
                           IsWindowVisible(r->frame) ? 1 : 0);
  }
}

void WIN32_AppendRecentItems() {
  MenuState& m = Menus();
  if (!m.fileMenu) return;
  for (std::size_t i = 0; i < m.recent.size(); ++i) {
    const Win32IconLabel split = WIN32_SplitIconName(m.recent[i]);
    WIN32_AppendMenuRecord(split.label.c_str(), m.fileMenu, static_cast<UINT>(384 + i), split.icon.c_str(), 1);
  }
}

void WIN32_RemoveRecentItems() {
  MenuState& m = Menus();
  if (!m.fileMenu) return;
  for (std::size_t i = 0; i < m.recent.size(); ++i) WIN32_RemoveMenuRecord(m.fileMenu, static_cast<UINT>(384 + i));
}

void WIN32_BuildMenu(std::span<const std::uint8_t> s, std::size_t at) {
  MenuState& m = Menus();
  if (at >= s.size()) return;
  const std::uint8_t kind = s[at++];
  if (kind == 1 || kind == 3) {
    StartMenu(kind);
    if (kind == 3) at += 4;
  } else if (kind != 255 || !m.building) {
    return;
  }
  const std::optional<Win32MenuEntries> entries = WIN32_ReadMenuEntries(s, at);
  if (!entries) return;
  for (std::size_t i = 0; i < entries->entries.size();) AddEntry(entries->entries, i);
  if (!entries->complete) return;
  if (m.kind == 1) FinishMain();
  else FinishPopup();
}

void WIN32_SetRecentFiles(std::span<const std::uint8_t> s, std::size_t at) {
  MenuState& m = Menus();
  WIN32_RemoveRecentItems();
  m.recent.clear();
  while (at < s.size() && s[at] != 0) {
    std::size_t end = at;
    while (end < s.size() && s[end] != 0) ++end;
    m.recent.emplace_back(reinterpret_cast<const char*>(s.data() + at), end - at);
    at = end + 1;
  }
  WIN32_AppendRecentItems();
}

bool WIN32_PopupPending() { return Menus().pendingPopup != nullptr; }

void WIN32_TrackPendingPopup() {
  MenuState& m = Menus();
  if (!m.pendingPopup) return;
  const Win32DisplayState& d = WIN32_Display();
  HMENU popup = std::exchange(m.pendingPopup, nullptr);
  const POINT at = WIN32_PointerPosition();
  HWND owner = d.owner && IsWindow(d.owner) ? d.owner : d.frame;
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
  DestroyMenu(popup);
  m.popupPool.reset();
}

void WIN32_MeasureMenuItem(HWND window, MEASUREITEMSTRUCT& measure) {
  const Win32MenuItemRecord* r = Record(measure.itemData);
  if (!r) return;
  const int menuHeight = GetSystemMetrics(SM_CYMENU);
  if (r->kind & kWin32ItemSeparator) {
    measure.itemWidth = 0;
    measure.itemHeight = static_cast<UINT>(menuHeight / 2);
    return;
  }
  HDC dc = GetDC(window);
  HFONT font = CreateFontIndirectA(&WIN32_NonClientMetrics().lfMenuFont);
  const HGDIOBJ old = SelectObject(dc, font);
  std::string shown = r->label;
  if (const std::size_t tab = shown.find('\t'); tab != std::string::npos) shown.replace(tab, 1, "    ");
  RECT box{0, 0, 0, 0};
  DrawTextA(dc, shown.c_str(), -1, &box, DT_CALCRECT | DT_SINGLELINE | ((r->kind & kWin32ItemPlainLabel) ? DT_NOPREFIX : 0));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(window, dc);
  int width = box.right - box.left;
  if (r->kind & kWin32ItemDefault) width = width * 12 / 10;
  width += 25;
  if (r->kind & kWin32ItemPopup) width += 10;
  int height = box.bottom - box.top;
  if (!(r->kind & kWin32ItemTitle)) height = std::max(height, 20);
  height = std::max(height, menuHeight - 1);
  measure.itemWidth = static_cast<UINT>(width);
  measure.itemHeight = static_cast<UINT>(height);
}

void WIN32_DrawMenuItem(const DRAWITEMSTRUCT& draw) {
  const Win32MenuItemRecord* r = Record(draw.itemData);
  if (!r) return;
  HDC dc = draw.hDC;
  const RECT item = draw.rcItem;
  const bool selected = (draw.itemState & ODS_SELECTED) != 0;
  const bool greyed = (draw.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  const bool checked = (draw.itemState & ODS_CHECKED) != 0;
  RECT column{item.left, item.top, item.left + 20, item.bottom};
  RECT text{item.left + 22, item.top, item.right - 2, item.bottom};
  const int saved = SaveDC(dc);
  // 1. The icon.
  Win32Picture picture;
  if (!r->icon.empty() && WIN32_BitmapsEnabled()) picture = WIN32_IconFromText(r->icon, true);
  const COLORREF face = WIN32_PaletteColour(kButtonFace), menu = GetSysColor(COLOR_MENU);
  const HBRUSH faceBrush = WIN32_Brush(Win32Brush::P2), menuBrush = GetSysColorBrush(COLOR_MENU);
  if (r->kind & kWin32ItemSeparator) {
    // 2. A separator: an etched line across the middle of the text part.
    RECT back = item;
    if (face != menu) {
      text.left += 18;
      back.left = column.right;
    }
    WIN32_PaintMenuBackground(dc, back, menuBrush);
    RECT line{text.left + 2, (item.top + item.bottom) / 2 - 1, text.right - 2, (item.top + item.bottom) / 2 + 1};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    if (face != menu) WIN32_PaintMenuBackground(dc, column, faceBrush);
    RestoreDC(dc, saved);
    return;
  }
  const bool title = (r->kind & kWin32ItemTitle) != 0;
  const RECT back{column.right, item.top, item.right, item.bottom};
  if (title) {
    // 3. A title: palette colour 8 on the menu colour.
    WIN32_PaintMenuBackground(dc, back, menuBrush);
    WIN32_PaintMenuBackground(dc, column, menuBrush);
    SetTextColor(dc, WIN32_PaletteColour(8));
  } else if (selected) {
    // 4. A selected item in the highlight colours.
    WIN32_PaintMenuBackground(dc, back, WIN32_Brush(Win32Brush::P30));
    FillRect(dc, &column, WIN32_Brush(Win32Brush::P30));
    SetTextColor(dc, WIN32_PaletteColour(kHighlightText));
  } else {
    WIN32_PaintMenuBackground(dc, back, menuBrush);
    FillRect(dc, &column, faceBrush);
    SetTextColor(dc, GetSysColor(greyed ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
  }
  SetBkMode(dc, TRANSPARENT);
  // 5. The icon square, centred in the column.
  const int x = column.left + (column.right - column.left - kWin32PictureSize) / 2;
  const int y = column.top + (column.bottom - column.top - kWin32PictureSize) / 2;
  if (checked) {
    RECT square{x, y, x + kWin32PictureSize, y + kWin32PictureSize};
    FillRect(dc, &square, GetSysColorBrush(COLOR_3DLIGHT));
    RECT edge{square.left - 1, square.top - 1, square.right + 1, square.bottom + 1};
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  if (picture.icon) {
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(picture.icon), 0, x, y, 0, 0,
               DST_ICON | (greyed ? DSS_DISABLED : DSS_NORMAL));
  } else if (checked) {
    const int cx = GetSystemMetrics(SM_CXMENUCHECK), cy = GetSystemMetrics(SM_CYMENUCHECK);
    RECT mark{column.left + (20 - cx) / 2, column.top + (column.bottom - column.top - cy) / 2, 0, 0};
    mark.right = mark.left + cx;
    mark.bottom = mark.top + cy;
    DrawFrameControl(dc, &mark, DFC_MENU, DFCS_MENUCHECK);
  }
  // 6. The label up to the tab, and the key text right-aligned.
  const std::string& label = r->label;
  const std::size_t tab = label.find('\t');
  const std::string left = label.substr(0, tab);
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
  if (title || (r->kind & kWin32ItemPlainLabel)) format |= DT_NOPREFIX;
  else if (WIN32_Display().isWin2000OrLater && WIN32_Display().keyboardCues && !(draw.itemState & ODS_NOACCEL))
    format |= DT_HIDEPREFIX;
  DrawTextA(dc, left.c_str(), -1, &text, format);
  if (tab != std::string::npos) {
    RECT keys = text;
    keys.right -= GetSystemMetrics(SM_CXMENUCHECK);
    const std::string right = label.substr(tab + 1);
    DrawTextA(dc, right.c_str(), -1, &keys, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  }
  // 7. The colours back; the pictures go with `picture`.
  RestoreDC(dc, saved);
}

LRESULT WIN32_MenuChar(HMENU menu, char character) {
  const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA | MIIM_FTYPE;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    const Win32MenuItemRecord* r = Record(info.dwItemData);
    if (!r) return 0;
    if (!(info.fType & MFT_OWNERDRAW) || r->label.empty()) continue;
    const char m = WIN32_Mnemonic(r->label);
    if (m && m == wanted) return MAKELRESULT(i, MNC_EXECUTE);
  }
  return 0;
}

void WIN32_EditMenuCommand(int identifier) {
  const Win32DisplayState& d = WIN32_Display();
  HWND window = nullptr;
  if (d.mdiClient) window = reinterpret_cast<HWND>(SendMessageA(d.mdiClient, WM_MDIGETACTIVE, 0, 0));
  if (!window) window = d.lastActive;
  const Win32WindowRecord* r = window ? WIN32_RecordOfFrame(window) : nullptr;
  if (!r) return;
  std::array<char, 32> name{};
  GetClassNameA(window, name.data(), static_cast<int>(name.size()));
  if (std::string_view(name.data()) == "KVNEDITCHILD") return;
  const int number = static_cast<int>(r - WIN32_Record(0));
  const std::uint16_t kind = identifier == 83 ? 9 : identifier == 85 ? 4 : 5;
  WIN32_PostWords({0x6213, static_cast<std::uint16_t>(number), kind, 0});
}

HACCEL WIN32_AcceleratorTable() { return Menus().table; }
std::span<const ACCEL> WIN32_Accelerators() { return Menus().tableEntries; }
HMENU WIN32_FileMenu() { return Menus().fileMenu; }
HMENU WIN32_WindowMenu() { return Menus().windowMenu; }
