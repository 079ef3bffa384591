// Menus on the screen: the main menu bar and the toolbar (operations 20, 52
// and 53), context menus of windows, window button bars (operation 39), and
// the entries the user picks.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "window/menu.h"
#include "window/menuint.h"
#include "window/scrproto.h"
#include "window/setup.h"
#include "window/win.h"
#include "window/wininput.h"
#include "window/winsel.h"

namespace {

constexpr int kContextMax = 500;
constexpr std::size_t kMenuMargin = 100;
constexpr std::size_t kToolbarMargin = 500;

const char* const kEditNames[] = {"Undo",   "Cut",        "Copy",      "Paste",          "Delete",
                                  "Find...", "Replace...", "Goto Line", "Goto Selection", "Store Position",
                                  "Recall Position"};
const char* const kWindowNames[] = {"Cascade", "Tile Horizontally", "Tile Vertically", "Arrange Icons"};

MenuState& S() { return MenuStateRef(); }

// The text after its icon part ("[name]").
std::string_view SkipIcon(std::string_view t) {
  if (!t.empty() && t.front() == '[') {
    std::size_t close = t.find(']');
    if (close != std::string_view::npos) t.remove_prefix(close + 1);
  }
  return t;
}

bool IconsShown() { return SCR_DriverLevel() > 47 && SETUP_Icons(); }

// The translation lists searched for a text, in order.
struct Translations {
  const MenuEntry* lists[2] = {nullptr, nullptr};
};

// The translated text: the first pair whose from-text matches by the text
// rule gives the replacement; a text's own icon part stays in front of a
// replacement that has none.
std::string Translate(std::string_view text, const Translations& t) {
  const std::string own(text);
  for (const MenuEntry* list : t.lists) {
    for (const MenuEntry* p = list; p; p = p->translation) {
      if (!p->text || !*p->text) continue;
      if (!MENU_TextMatches(p->text, own.c_str())) continue;
      std::string to = MENU_TranslateTo(*p);
      if (!own.empty() && own.front() == '[' && (to.empty() || to.front() != '[')) {
        std::size_t close = own.find(']');
        if (close != std::string::npos) to = own.substr(0, close + 1) + to;
      }
      return to;
    }
  }
  return own;
}

int Role(std::string_view text) {
  if (text == "&File") return 1;
  if (text == "&Edit") return 2;
  if (text == "&Window") return 3;
  if (text == "&Help") return 4;
  return 0;
}

void PutTranslationRecords(const char* const* names, std::size_t count, const Translations& t) {
  for (std::size_t i = 0; i < count; ++i) {
    for (const MenuEntry* list : t.lists) {
      for (const MenuEntry* p = list; p; p = p->translation) {
        if (!p->text || std::strcmp(p->text, names[i]) != 0) continue;
        SCR_CheckMenuSpace(kMenuMargin + std::strlen(p->text) + std::strlen(MENU_TranslateTo(*p)));
        SCR_PutByte(10);
        SCR_PutByte(0);
        SCR_PutByte(0);
        SCR_PutBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p->text), std::strlen(p->text)));
        SCR_PutByte(1);
        SCR_PutText(MENU_TranslateTo(*p));
      }
    }
  }
}

void PutIdentifier(MenuEntry& e) {
  if (e.identifier != kMenuStopId) e.identifier = S().nextId++;
  SCR_PutU16(static_cast<std::uint16_t>(e.identifier));
}

void PutEnd() {
  SCR_PutByte(8);
  SCR_PutByte(0);
  SCR_PutByte(0);
  SCR_PutByte(0);
}

void PutList(MenuEntry* list, const Translations& t) {
  const int level = SCR_DriverLevel();
  for (MenuEntry* e = list; e; e = e->next) {
    if (MENU_IsMarker(*e)) continue;
    std::string_view text = e->text ? e->text : "";
    if (!text.empty() && text.front() == '[' && !IconsShown()) text = SkipIcon(text);
    const bool submenu = MENU_IsSubmenu(*e);
    const int role = submenu ? Role(text) : 0;
    const std::string translated = Translate(text, t);
    SCR_CheckMenuSpace(kMenuMargin + translated.size());
    SCR_PutByte(static_cast<std::uint8_t>(e->kind & 0xFF));
    PutIdentifier(*e);
    if (role && level > 69) SCR_PutByte(static_cast<std::uint8_t>(role));
    SCR_PutText(translated);
    if (role == 2 || role == 4) PutTranslationRecords(kEditNames, std::size(kEditNames), t);
    if (role == 3) PutTranslationRecords(kWindowNames, std::size(kWindowNames), t);
    if (submenu) {
      PutList(e->child, t);
      SCR_CheckMenuSpace(kMenuMargin);
      PutEnd();
    }
  }
}

void SendMenu(int kind, MenuEntry* entries, const Translations& t, int x, int y) {
  SCR_BeginRequest();
  if (SCR_PutOp(kScrOpMenuBar)) {
    SCR_BeginMenuList(kScrOpMenuBar);
    SCR_PutByte(static_cast<std::uint8_t>(kind));
    if (kind > 1) {
      SCR_PutU16(static_cast<std::uint16_t>(x));
      SCR_PutU16(static_cast<std::uint16_t>(y));
    }
    if (entries) {
      PutList(entries, t);
      SCR_CheckMenuSpace(kMenuMargin);
      PutEnd();
    }
    SCR_PutByte(0);
  }
  SCR_FinishRequest(1);
}

// The last top-level block of the kind with an empty name.
MenuEntry* MainBlock(std::uint32_t kind) {
  MenuEntry* found = nullptr;
  for (MenuEntry* e = MENU_TopList(); e; e = e->next)
    if (e->kind == kind && e->text && !*e->text) found = e;
  return found;
}

// ---- Context menus ------------------------------------------------------------------------

// The placeholder of an empty context menu: one disabled item "?".
MenuEntry Placeholder() {
  MenuEntry placeholder;
  placeholder.kind = kMenuItem | kMenuDisabled;
  placeholder.text = "?";
  placeholder.command = "";
  return placeholder;
}

MenuEntry* LastOf(MenuEntry* list) {
  while (list && list->next) list = list->next;
  return list;
}

// The composition buffer of a context menu (at most 500 entries).
struct Composer {
  std::vector<MenuEntry> buffer = std::vector<MenuEntry>(kContextMax);
  int used = 0;
  MenuEntry* head = nullptr;

  int Room() const { return kContextMax - used; }
  void Take(int n) {
    if (n <= 0) return;
    MenuEntry* first = &buffer[static_cast<std::size_t>(used)];
    if (!head) head = first;
    used += n;
  }
  void AddTable(CommandEntry* table) { Take(MENU_FromCommandTable(table, &buffer[static_cast<std::size_t>(used)], Room(), LastOf(head))); }
  void AddList(const MenuEntry* list) { Take(MENU_CopyEntries(list, &buffer[static_cast<std::size_t>(used)], Room(), LastOf(head))); }
  void AddSlot(const WindowRecord& w, int slot) {
    if (Room() <= 0) return;
    if (w.localMenus[slot])
      AddList(w.localMenus[slot]);
    else if (w.localTables[slot])
      AddTable(w.localTables[slot]);
  }
  void AddSeparator() {
    if (Room() <= 0) return;
    MenuEntry& e = buffer[static_cast<std::size_t>(used)];
    e = MenuEntry{};
    e.kind = kMenuSeparator;
    if (MenuEntry* last = LastOf(head)) last->next = &e;
    Take(1);
  }
};

void ShowComposed(Composer& c, const Translations& t, WindowRecord* owner, int x, int y) {
  MenuState& s = S();
  s.context.clear();
  s.contextOwner = owner;
  s.contextOwnerNumber = owner ? owner->number : -1;
  MenuEntry* head;
  if (c.head) {
    s.context = std::move(c.buffer);
    head = &s.context[0];
  } else {
    s.context.assign(1, Placeholder());
    head = &s.context[0];
  }
  s.nextId = 0;
  SendMenu(3, head, t, x, y);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// The MENU block of the window's key, else of its second key.
MenuEntry* WindowBlock(const WindowRecord& w, std::uint32_t kind) {
  std::string key = MENU_WindowKey(w);
  MenuEntry* block = key.empty() ? nullptr : MenuFindBlock(kind, key.c_str());
  if (!block && !w.secondKey.empty()) block = MenuFindBlock(kind, Upper(w.secondKey).c_str());
  return block;
}

// The caption of a button row: its help-key column when set, else its label.
std::string Caption(std::string_view text, const Translations& t) {
  if (SCR_DriverLevel() <= 47) text = SkipIcon(text);
  return Translate(text, t);
}

struct HeaderItem {
  int kind;
  std::string text;
};
bool CountedRow(const CommandEntry& row) { return !(row.flags & kCmdDisabled); }
bool RowEnds(const CommandEntry& row) { return row.flags == 0 || row.flags == kCmdKeyword; }

// ---- Conversion ----------------------------------------------------------------------------------

// The number of entries MENU_FromCommandTable writes for the table.
int Convert(CommandEntry* table, MenuEntry* out, int room, MenuEntry* prev, int depth) {
  if (!table || room <= 0) return 0;
  int n = 0;
  for (CommandEntry* row = table; row->flags != 0 && n < room; ++row) {
    const std::uint32_t k = row->flags & ~0xA0u;
    MenuEntry e;
    e.text = row->label ? row->label : "";
    e.helpKey = row->helpKey;
    e.identifier = -1;
    switch (k) {
      case 1:
      case 2:
      case 14:
        e.kind = (row->flags & kCmdLocked) ? 130 : kMenuItem;
        e.handler = &MENU_PressRow;
        e.argument = reinterpret_cast<std::uintptr_t>(row);
        break;
      case 7:
        e.kind = (row->flags & kCmdLocked) ? 132 : kMenuPopup;
        e.helpKey = nullptr;
        break;
      case 12:
        e.kind = (row->flags & kCmdLocked) ? 130 : kMenuItem;
        if (row->handler) {
          e.handler = row->handler;
          e.argument = row->value;
        } else if (row->shortName) {
          e.handler = &MENU_ExecuteCommand;
          e.argument = reinterpret_cast<std::uintptr_t>(row->shortName);
        }
        break;
      case 18:
        e.kind = kMenuSeparator;
        break;
      case 19:
        e.kind = kMenuToolbar;
        e.handler = row->handler;
        e.argument = row->value;
        break;
      default:
        continue;
    }
    if ((row->flags & kCmdChecked) && k != 19) e.kind |= kMenuChecked;
    MenuEntry& slot = out[n];
    slot = e;
    if (prev) prev->next = &slot;
    prev = &slot;
    ++n;
    if (k == 7 && depth < 16) {
      int children = Convert(CBF_ValueTable(row->value), out + n, room - n, nullptr, depth + 1);
      if (children > 0) slot.child = out + n;
      n += children;
    }
  }
  return n;
}

int Copy(const MenuEntry* list, MenuEntry* out, int room, MenuEntry* prev, int depth) {
  int n = 0;
  for (const MenuEntry* e = list; e && n < room; e = e->next) {
    MenuEntry& slot = out[n++];
    slot = *e;
    slot.next = nullptr;
    slot.child = nullptr;
    if (prev) prev->next = &slot;
    prev = &slot;
    if (e->child && MENU_IsSubmenu(*e) && depth < 32) {
      int children = Copy(e->child, out + n, room - n, nullptr, depth + 1);
      if (children > 0) slot.child = out + n;
      n += children;
    }
  }
  return n;
}

MenuEntry* FindIn(MenuEntry* list, int identifier, int depth) {
  for (MenuEntry* e = list; e; e = e->next) {
    if (MENU_IsMarker(*e)) continue;
    if (e->identifier == identifier) return e;
    if (MENU_IsSubmenu(*e) && depth < 32)
      if (MenuEntry* found = FindIn(e->child, identifier, depth + 1)) return found;
  }
  return nullptr;
}

// The device whose prompt a picked command gets: with the automatic device
// switch the device of the window of the last event while the pointer is
// in it (else none), without it the menu device.
SystemDevice* CommandDevice() {
  if (!MENU_AutoDevice()) return MENU_Device();
  WindowRecord* w = WIN_LastEventWindow();
  return w && w->pointerIn ? w->device : nullptr;
}

}  // namespace

// ---- Entries and texts ----------------------------------------------------------------------

bool MENU_IsBlock(const char* command) { return command && command[0] == '\x01'; }

int MENU_BlockLines(const char* command) {
  if (!MENU_IsBlock(command)) return 0;
  auto b = reinterpret_cast<const unsigned char*>(command);
  return b[1] | (b[2] << 8);
}

std::uint32_t MENU_BlockLength(const char* command) {
  if (!MENU_IsBlock(command)) return 0;
  auto b = reinterpret_cast<const unsigned char*>(command);
  return static_cast<std::uint32_t>(b[3]) | (static_cast<std::uint32_t>(b[4]) << 8) |
         (static_cast<std::uint32_t>(b[5]) << 16) | (static_cast<std::uint32_t>(b[6]) << 24);
}

const char* MENU_BlockText(const char* command) { return MENU_IsBlock(command) ? command + 7 : ""; }

bool MENU_TextMatches(const char* a, const char* b) {
  std::string_view x = SkipIcon(a ? a : "");
  std::string_view y = SkipIcon(b ? b : "");
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < x.size() && x[i] == '&') ++i;
    while (j < y.size() && y[j] == '&') ++j;
    const bool endX = i >= x.size() || x[i] == ',';
    const bool endY = j >= y.size() || y[j] == ',';
    if (endX || endY) return endX && endY;
    if (std::toupper(static_cast<unsigned char>(x[i])) != std::toupper(static_cast<unsigned char>(y[j]))) return false;
    ++i;
    ++j;
  }
}

int MENU_CountBlockLines(char* text, std::size_t length) {
  int lines = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      text[i] = '\0';
      ++lines;
    }
  }
  return lines;
}

bool STR_ExpandAsterisk(std::string& out, const char* pattern, const char* text, std::size_t limit) {
  std::string result;
  const std::size_t insert = text ? std::strlen(text) : 0;
  for (const char* p = pattern ? pattern : ""; *p; ++p) {
    if (*p == '*') {
      if (result.size() + insert > limit) return false;
      if (insert) result.append(text, insert);
    } else {
      if (result.size() + 1 > limit) return false;
      result.push_back(*p);
    }
  }
  out = std::move(result);
  return true;
}

int MENU_FromCommandTable(CommandEntry* table, MenuEntry* out, int room, MenuEntry* prev) {
  return Convert(table, out, room, prev, 0);
}

int MENU_CopyEntries(const MenuEntry* list, MenuEntry* out, int room, MenuEntry* prev) {
  return Copy(list, out, room, prev, 0);
}

// ---- Sending ----------------------------------------------------------------------------------------

void MENU_SendMenu(int kind, MenuEntry* entries, MenuEntry* translations, int x, int y) {
  Translations t;
  t.lists[0] = translations;
  SendMenu(kind, entries, t, x, y);
}

void MENU_SendToolbar(MenuEntry* entries, MenuEntry* translations) {
  Translations t;
  t.lists[0] = translations;
  SCR_BeginRequest();
  if (SCR_PutOp(kScrOpToolbar)) {
    SCR_BeginMenuList(kScrOpToolbar);
    SCR_PutByte(1);
    for (MenuEntry* e = entries; e; e = e->next) {
      if (MENU_IsMarker(*e)) continue;
      const std::string tooltip = Translate(e->text ? e->text : "", t);
      const char* icon = e->kind == kMenuSeparator || !e->icon ? "" : e->icon;
      SCR_CheckMenuSpace(kToolbarMargin + tooltip.size() + std::strlen(icon));
      SCR_PutByte(static_cast<std::uint8_t>(e->kind & 0xFF));
      PutIdentifier(*e);
      SCR_PutText(tooltip);
      SCR_PutText(icon);
    }
    SCR_PutByte(0);
  }
  SCR_FinishRequest(1);
}

void MENU_SendAll() {
  if (!MENU_TopList() && !MENU_SlotName(0)) return;
  S().nextId = 256;
  MenuEntry* bar = MainBlock(kMenuBar);
  MenuEntry* toolbar = MainBlock(kMenuToolbar);
  MENU_SendMenu(1, bar ? bar->child : nullptr, bar ? bar->translation : nullptr, 0, 0);
  MENU_SendToolbar(toolbar ? toolbar->child : nullptr, toolbar ? toolbar->translation : nullptr);
  // The button bars of open windows follow the BUTTONS blocks now loaded.
  for (int i = 0; i < WIN_Count(); ++i) WIN_At(i)->redraw |= kRedrawLocalMenu;
}

void MENU_SetBarSwitches(bool toolbar, bool statusBar) {
  S().toolbarSwitch = toolbar;
  S().statusBarSwitch = statusBar;
  MENU_SendBarSwitches();
}

bool MENU_ToolbarSwitch() { return S().toolbarSwitch; }
bool MENU_StatusBarSwitch() { return S().statusBarSwitch; }

void MENU_SendBarSwitches() {
  SCR_BeginRequest();
  if (SCR_PutOp(kScrOpShowBars)) {
    SCR_PutByte(S().toolbarSwitch ? 1 : 0);
    SCR_PutByte(S().statusBarSwitch ? 1 : 0);
  }
  SCR_FinishRequest(1);
}

// ---- Context menus -----------------------------------------------------------------------------------

void MENU_RegisterTableBlock(const CommandEntry* table, const char* blockName) {
  auto& blocks = S().tableBlocks;
  for (auto& b : blocks) {
    if (b.first == table) {
      b.second = blockName ? blockName : "";
      return;
    }
  }
  blocks.emplace_back(table, blockName ? blockName : "");
}

void MenuForgetContext() {
  S().context.clear();
  S().contextOwner = nullptr;
  S().contextOwnerNumber = -1;
}

WindowRecord* MenuContextOwner() {
  MenuState& s = S();
  WindowRecord* w = WIN_ByNumber(s.contextOwnerNumber);
  return w && w == s.contextOwner ? w : nullptr;
}

void MENU_ShowWindowMenu(WindowRecord& window, int x, int y) {
  Composer c;
  Translations t;
  c.AddSlot(window, 0);
  // The tables of the dump and variable windows bring their MENU blocks.
  const CommandEntry* first = window.localTables[0];
  for (const auto& [table, name] : S().tableBlocks) {
    if (!first || table != first) continue;
    if (MenuEntry* block = MenuFindBlock(kMenuBar, name.c_str())) {
      c.AddList(block->child);
      t.lists[1] = block->translation;
    }
    break;
  }
  if ((window.localMenus[1] || window.localTables[1]) && c.Room() > 0) {
    if (c.used >= 2) c.AddSeparator();
    c.AddSlot(window, 1);
  }
  if (MenuEntry* block = WindowBlock(window, kMenuBar)) {
    c.AddList(block->child);
    t.lists[0] = block->translation;
  }
  if (!t.lists[0]) std::swap(t.lists[0], t.lists[1]);
  ShowComposed(c, t, &window, x, y);
}

void MENU_ShowTableMenu(CommandEntry* table, const char* name) {
  Composer c;
  c.AddTable(table);
  Translations t;
  if (name)
    if (MenuEntry* block = MenuFindBlock(kMenuBar, name)) t.lists[0] = block->translation;
  ShowComposed(c, t, nullptr, 0, 0);
}

void MENU_ShowEmptyMenu(WindowRecord& window, int x, int y) {
  Composer c;
  ShowComposed(c, Translations{}, &window, x, y);
}

// ---- Button bars ----------------------------------------------------------------------------------------

std::string MENU_WindowKey(const WindowRecord& window) {
  std::string key = Upper(window.helpKey);
  if (key.size() > 2 && key.ends_with("-W")) key.resize(key.size() - 2);
  return key;
}

MenuEntry* MENU_FindWindowButtons(const WindowRecord& window, MenuEntry** translations) {
  if (translations) *translations = nullptr;
  if (window.helpKey.empty() && window.secondKey.empty()) return nullptr;
  MenuEntry* block = WindowBlock(window, kMenuButtons);
  if (!block) return nullptr;
  if (translations) *translations = block->translation;
  return block->child;
}

void MENU_PutWindowButtons(WindowRecord& window) {
  const int level = SCR_DriverLevel();
  MenuEntry* translations = nullptr;
  MenuEntry* buttons = MENU_FindWindowButtons(window, &translations);
  Translations t;
  t.lists[0] = translations;
  std::vector<HeaderItem> items;
  window.stopButton = -1;
  CommandEntry* row = window.buttonTable;
  for (; row && !RowEnds(*row); ++row) {
    if (!CountedRow(*row)) continue;
    int kind = (row->flags & kCmdLockGroup1) ? 6 : (row->flags & kCmdLockGroup2) ? 7 : 2;
    if (row->flags & kCmdLocked) kind |= 0x80;
    const char* caption = row->helpKey && *row->helpKey ? row->helpKey : (row->label ? row->label : "");
    if (row->shortName && std::strcmp(row->shortName, "STOP") == 0)
      window.stopButton = 0x8000 + static_cast<int>(items.size());
    items.push_back({kind, Caption(caption, t)});
  }
  for (MenuEntry* e = buttons; e; e = e->next) {
    if (MENU_IsMarker(*e)) continue;
    items.push_back({(e->kind & kMenuDisabled) ? 0x82 : 2, Caption(e->text ? e->text : "", t)});
  }
  for (; row && row->flags != 0; ++row) {
    if (row->flags != kCmdKeyword) continue;
    const char* caption = row->label ? row->label : "";
    switch (row->value) {
      case 0: items.push_back({3, caption}); break;
      case 1:
        if (level > 56) items.push_back({4, ""});
        break;
      case 2:
        if (level > 73) items.push_back({8, caption});
        break;
      case 3:
        if (level > 73) items.push_back({9, ""});
        break;
      case 4:
        if (level > 73) items.push_back({10, ""});
        break;
      default:
        break;
    }
  }
  std::size_t size = 16;
  for (const HeaderItem& item : items) size += item.text.size() + 4;
  if (SCR_RequestOpen() && SCR_RequestSpace() < size) SCR_FinishRequest(2);
  if (!SCR_PutOp(kScrOpHeaderItems)) return;
  SCR_PutByte(static_cast<std::uint8_t>(window.number));
  for (const HeaderItem& item : items) {
    SCR_PutByte(static_cast<std::uint8_t>(item.kind));
    SCR_PutByte(0);
    SCR_PutByte(0);
    SCR_PutText(item.text);
  }
  SCR_PutByte(0);
}

int MENU_CountOwnButtons(const WindowRecord& window) {
  int n = 0;
  for (CommandEntry* row = window.buttonTable; row && !RowEnds(*row); ++row)
    if (CountedRow(*row)) ++n;
  return n;
}

int MENU_CountWindowButtons(const WindowRecord& window) {
  int n = MENU_CountOwnButtons(window);
  for (MenuEntry* e = MENU_FindWindowButtons(window, nullptr); e; e = e->next)
    if (!MENU_IsMarker(*e) && e->kind != kMenuSeparator) ++n;
  return n;
}

int MENU_PressWindowButton(WindowRecord& window, int index) {
  MenuEntry* buttons = MENU_FindWindowButtons(window, nullptr);
  if (index == 255) {
    for (MenuEntry* e = buttons; e; e = e->next) {
      if (e->kind == kMenuSeparator && e->command && *e->command) {
        WIN_SetCurrent(&window);
        MENU_RunEntry(*e);
        return 1;
      }
    }
    return 0;
  }
  int i = 0;
  for (CommandEntry* row = window.buttonTable; row && !RowEnds(*row); ++row) {
    if (!CountedRow(*row)) continue;
    if (i++ != index) continue;
    if (row->flags & kCmdLocked) return 0;
    WIN_SetCurrent(&window);
    if (row->handler) {
      row->handler(row->value);
    } else if (row->shortName) {
      WIN_ExecWindowCommand(row->shortName);
    }
    return 1;
  }
  for (MenuEntry* e = buttons; e; e = e->next) {
    if (MENU_IsMarker(*e) || e->kind == kMenuSeparator) continue;
    if (i++ != index) continue;
    if (e->kind & kMenuDisabled) return 0;
    WIN_SetCurrent(&window);
    MENU_RunEntry(*e);
    return 1;
  }
  return 0;
}

// ---- Picked entries --------------------------------------------------------------------------------------

MenuEntry* MENU_FindById(MenuEntry* list, int identifier) { return FindIn(list, identifier, 0); }

MenuEntry* MENU_FindEntry(int identifier) {
  for (MenuEntry* e = MENU_TopList(); e; e = e->next) {
    if ((e->kind != kMenuBar && e->kind != kMenuToolbar) || !e->text || *e->text) continue;
    if (MenuEntry* found = MENU_FindById(e->child, identifier)) {
      WIN_SetCurrent(nullptr);
      return found;
    }
  }
  MenuState& s = S();
  if (!s.context.empty()) {
    if (MenuEntry* found = MENU_FindById(&s.context[0], identifier)) {
      WIN_SetCurrent(MenuContextOwner());
      return found;
    }
  }
  return nullptr;
}

int MENU_DispatchItemWord() {
  const std::uint16_t word = SYS_CurrentInputWord();
  if (word < 0x4200 || word > 0x4FFF) return 0;
  MenuEntry* entry = MENU_FindEntry(word - 0x4200);
  if (!entry) return 0;
  MENU_RunEntry(*entry);
  return 1;
}

int HIST_DispatchRecallWord() {
  const std::uint16_t word = SYS_CurrentInputWord();
  if (word < 0x4180 || word > 0x41FF) return 0;
  // A history entry that does not exist leaves the word untaken.
  return TOOL_Services().historyRunEntry(word - 0x4180) ? 1 : 0;
}

void MENU_RunEntry(MenuEntry& entry) {
  if (!MENU_IsItem(entry)) return;
  if (!entry.command || !*entry.command) {
    if (entry.handler) entry.handler(entry.argument);
    return;
  }
  if (MENU_IsBlock(entry.command)) {
    if (MENU_AutoDevice()) {
      WindowRecord* w = WIN_LastEventWindow();
      if (w && w->pointerIn && w->device) DEV_SetCommandLineDevice(w->device);
      CBF_ResetCommandLine();
    } else if (DEV_CommandLineDevice() != MENU_Device()) {
      DEV_SetCommandLineDevice(MENU_Device());
      CBF_ResetCommandLine();
    }
    ZEV_PushTextBlock(MENU_BlockText(entry.command), MENU_BlockLength(entry.command),
                      MENU_BlockLines(entry.command), nullptr, nullptr);
    return;
  }
  MENU_ExecuteCommand(reinterpret_cast<std::uintptr_t>(entry.command));
}

int MENU_ExecuteCommand(std::uintptr_t argument) {
  const char* text = reinterpret_cast<const char*>(argument);
  WIN_ClearInputFocus();
  SystemDevice* device = CommandDevice();
  SystemDevice* saved = DEV_Current();
  if (device && device != saved) {
    DEV_SetCurrent(device);
    DEV_SelectServices();
  }
  const int result = CBF_Execute(text ? text : "");
  if (DEV_Current() != saved) {
    DEV_SetCurrent(saved);
    DEV_SelectServices();
  }
  return result;
}

int MENU_PressRow(std::uintptr_t row) {
  CBF_InsertSoftkey(reinterpret_cast<const CommandEntry*>(row));
  return 1;
}
