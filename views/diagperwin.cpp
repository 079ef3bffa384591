// The diagnostic register window (BUSPER), the description file in the
// editor (BUSPERP), the generated BUSSET commands, and the DIAG-table rows of
// the box's bus commands.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/diagcmd.h"
#include "core/filearg.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emubus.h"
#include "emu/emuvalue.h"
#include "tools/edit.h"
#include "views/diagper.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr int kEvMenu = 1;
constexpr int kEvPress = 2;
constexpr int kEvDouble = 4;

// A window's own state: the definition it shows (its own, or the current
// one), its copy of the group items (trees open and close per window) and
// the bytes read for each group.
struct DiagWindow {
  std::unique_ptr<DiagPerDefinition> owned;
  const DiagPerDefinition* shown = nullptr;
  std::vector<DiagPerItem> items;
  int rows = 0;
  int width = 0;
  std::vector<std::vector<std::uint8_t>> data;
};

struct DiagPerWindows {
  std::map<const WindowRecord*, std::unique_ptr<DiagWindow>> windows;
  std::string title;          // BUSPER's tree title argument
  std::unique_ptr<DiagPerDefinition> loaded;
};
DiagPerWindows g_dw;
void DiagPerWindowsReset() { g_dw = DiagPerWindows{}; }
KvnResetRegistration g_diagPerWindowsReset(DiagPerWindowsReset);

DiagWindow* WindowOf(const WindowRecord& w) {
  const auto it = g_dw.windows.find(&w);
  return it == g_dw.windows.end() ? nullptr : it->second.get();
}

const DiagPerDefinition* Definition(DiagWindow& v) {
  if (v.owned) return v.owned.get();
  // A window on the current definition takes a fresh copy when it changed.
  const DiagPerDefinition* current = DIAGPER_Current();
  if (current != v.shown) {
    v.shown = current;
    v.items = current ? current->groupItems : std::vector<DiagPerItem>{};
    v.rows = current ? current->rows : 0;
    v.width = current ? current->width : 0;
  }
  return v.shown;
}

// ---- Values ---------------------------------------------------------------------------------------

std::uint32_t Register(const std::vector<std::uint8_t>& data, std::uint32_t offset, int bytes, bool bigEndian) {
  std::uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) {
    const std::size_t at = offset + static_cast<std::size_t>(bigEndian ? k : bytes - 1 - k);
    v = (v << 8) | (at < data.size() ? data[at] : 0);
  }
  return v;
}

int BytesOfWidthWord(const std::string& word) {
  if (word.size() < 3) return 1;
  switch (word[2]) {
    case 'w': return 2;
    case 'l': return 4;
    case 't': return 3;
    default: return 1;
  }
}

std::string HexText(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

// The text a field shows.
std::string FieldText(const DiagPerDefinition& d, const DiagPerGroup& g, const DiagPerItem& e,
                      const std::vector<std::uint8_t>& data) {
  const bool big = g.order == 2;
  const std::uint32_t offset = e.descriptor & 0xFFFF;
  switch (e.role) {
    case DiagPerRole::Value: {
      std::string t;
      const int bytes = e.digits / 2;
      for (int k = 0; k < bytes; ++k) {
        const std::size_t at = offset + static_cast<std::size_t>(big ? k : bytes - 1 - k);
        t += HexText(at < data.size() ? data[at] : 0, 2);
      }
      return t;
    }
    case DiagPerRole::Hidden:
      return std::string(static_cast<std::size_t>(e.digits), 'X');
    case DiagPerRole::BitField: {
      if (e.choices < 0 || static_cast<std::size_t>(e.choices) >= d.choices.size()) return "?";
      const DiagPerChoices& c = d.choices[static_cast<std::size_t>(e.choices)];
      const std::uint32_t reg = Register(data, offset, BytesOfWidthWord(e.widthWord), big);
      const std::uint32_t value = (reg >> c.first) & c.mask;
      const std::string choice = value < c.texts.size() ? c.texts[value] : std::string();
      if (choice.find_first_not_of(' ') != std::string::npos) return choice;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", value);
      return std::strlen(hex) <= static_cast<std::size_t>(c.width + c.gap) ? std::string(hex) : std::string("?");
    }
    case DiagPerRole::HexMask: {
      const int first = static_cast<int>((e.descriptor >> 16) & 0x7F);
      const int last = static_cast<int>(e.descriptor >> 24);
      const int bits = last - first + 1;
      const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
      const std::uint32_t reg = Register(data, offset, BytesOfWidthWord(e.widthWord), big);
      const std::uint64_t value = std::uint64_t{((reg >> first) & mask)} * e.mult + e.add;
      const std::string t = HexText(value, e.digits);
      return t.substr(t.size() - static_cast<std::size_t>(e.digits));
    }
    case DiagPerRole::Button:
    case DiagPerRole::In:
      return e.text;
    default:
      return e.text;
  }
}

// ---- Reading ----------------------------------------------------------------------------------------

BusAddress Resolve(const DiagPerDefinition& d, bool baseRelative, std::uint32_t base, BusAddress a) {
  if (!baseRelative) return a;
  if (base < d.bases.size()) {
    a.offset += d.bases[base].address.offset;
    a.cycle = d.bases[base].address.cycle;
  }
  return a;
}

void ReadGroup(const DiagPerDefinition& d, const DiagPerGroup& g, std::vector<std::uint8_t>& data) {
  data.assign(g.length, 0);
  if (g.outPresent) {
    BusAddress out = Resolve(d, g.outBaseRelative, g.outBase, g.outAddress);
    BUS_Write(out, g.outData.data(), g.outWidth, g.outWidth);
  }
  if (g.writeOnly) return;
  BUS_Read(DIAGPER_GroupAddress(d, g), data.data(), g.length, static_cast<int>(g.width));
}

// ---- Drawing --------------------------------------------------------------------------------------

void PutAt(std::vector<std::string>& canvas, std::vector<std::vector<std::uint32_t>>& attrs, int row, int column,
           const std::string& text, std::uint32_t attribute) {
  if (row < 0 || column < 0 || row >= static_cast<int>(canvas.size())) return;
  std::string& line = canvas[static_cast<std::size_t>(row)];
  std::vector<std::uint32_t>& a = attrs[static_cast<std::size_t>(row)];
  const std::size_t end = static_cast<std::size_t>(column) + text.size();
  if (line.size() < end) {
    line.resize(end, ' ');
    a.resize(end, kAttrBody);
  }
  for (std::size_t k = 0; k < text.size(); ++k) {
    line[static_cast<std::size_t>(column) + k] = text[k];
    a[static_cast<std::size_t>(column) + k] = attribute;
  }
}

int DrawDiagPer(WindowRecord& w) {
  DiagWindow* v = WindowOf(w);
  const DiagPerDefinition* d = v ? Definition(*v) : nullptr;
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  if (!d) {
    WIN_FillBodyWithText("no definition");
    return 1;
  }
  int rows = 1;
  for (const DiagPerItem& e : v->items)
    if ((e.kind & kDiagPerShown) && !(e.kind & kDiagPerHidden)) rows = std::max<int>(rows, e.row + 1);
  v->rows = rows;
  std::vector<std::string> canvas(static_cast<std::size_t>(rows));
  std::vector<std::vector<std::uint32_t>> attrs(static_cast<std::size_t>(rows));
  v->data.resize(d->groups.size());
  for (const DiagPerItem& e : v->items) {
    if (!(e.kind & kDiagPerShown) || (e.kind & kDiagPerHidden)) continue;
    switch (e.role) {
      case DiagPerRole::Tree:
        PutAt(canvas, attrs, e.row, e.firstColumn, std::string(e.closed ? "[+] " : "[-] ") + e.text, kAttrHeader);
        break;
      case DiagPerRole::Title:
        PutAt(canvas, attrs, e.row, e.firstColumn, e.text, kAttrTitle);
        break;
      case DiagPerRole::Group: {
        if (e.group < 0 || static_cast<std::size_t>(e.group) >= d->groups.size()) break;
        const DiagPerGroup& g = d->groups[static_cast<std::size_t>(e.group)];
        std::vector<std::uint8_t>& data = v->data[static_cast<std::size_t>(e.group)];
        ReadGroup(*d, g, data);
        for (std::size_t k = 0; k < g.fieldCount && g.firstField + k < d->fields.size(); ++k) {
          const DiagPerItem& f = d->fields[g.firstField + k];
          const bool name = f.role == DiagPerRole::Name || f.role == DiagPerRole::Text;
          const std::uint32_t attribute = name ? kAttrBody : f.role == DiagPerRole::Button || f.role == DiagPerRole::In
                                                                ? kAttrHeader
                                                                : kAttrBodyMarked;
          PutAt(canvas, attrs, e.row2 + f.row, e.firstColumn + f.firstColumn, FieldText(*d, g, f, data), attribute);
        }
        break;
      }
      default:
        break;
    }
  }
  w.contentHeight = rows;
  w.contentWidth = std::max(v->width, 1);
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const int row = y - c.firstLine + w.geometry.scrollLine;
    WIN_GoTo(0, y);
    if (row >= 0 && row < rows) {
      const std::string& line = canvas[static_cast<std::size_t>(row)];
      const std::vector<std::uint32_t>& a = attrs[static_cast<std::size_t>(row)];
      for (std::size_t k = static_cast<std::size_t>(std::max(0, w.geometry.scrollColumn)); k < line.size(); ++k)
        WIN_PutCell(WIN_Cell(static_cast<std::uint8_t>(line[k]), a[k]));
    }
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

// ---- Trees -------------------------------------------------------------------------------------------

// Opens or closes the tree whose header is items[at].
void ToggleTree(DiagWindow& v, std::size_t at, bool open) {
  DiagPerItem& h = v.items[at];
  if (h.closed == !open) return;
  const std::size_t inside = std::min<std::size_t>(h.descriptor, v.items.size() - at - 1);
  int last = h.row;
  for (std::size_t k = at + 1; k <= at + inside; ++k) last = std::max<int>(last, v.items[k].row);
  const int span = last - h.row;
  h.closed = !open;
  for (std::size_t k = at + 1; k <= at + inside; ++k) {
    DiagPerItem& e = v.items[k];
    if (!(e.kind & kDiagPerShown)) continue;
    if (!open) {
      e.kind |= kDiagPerHidden;
      continue;
    }
    e.kind &= static_cast<std::uint16_t>(~kDiagPerHidden);
    if (e.role == DiagPerRole::Tree && e.closed) {
      // The items of a closed inner tree stay hidden.
      const std::size_t skip = std::min<std::size_t>(e.descriptor, at + inside - k);
      k += skip;
    }
  }
  const int move = open ? span : -span;
  for (std::size_t k = at + inside + 1; k < v.items.size(); ++k) {
    v.items[k].row = static_cast<std::int16_t>(v.items[k].row + move);
    v.items[k].row2 = static_cast<std::int16_t>(v.items[k].row2 + move);
  }
  v.rows += move;
}

void OpenAllTrees(DiagWindow& v, bool open) {
  for (std::size_t k = 0; k < v.items.size(); ++k)
    if (v.items[k].role == DiagPerRole::Tree) ToggleTree(v, k, open);
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Opens the tree of that title (equal first, else containing it) and scrolls to it.
void OpenTitled(WindowRecord& w, DiagWindow& v, const std::string& title) {
  std::size_t found = v.items.size();
  for (std::size_t k = 0; k < v.items.size() && found == v.items.size(); ++k)
    if (v.items[k].role == DiagPerRole::Tree && v.items[k].text == title) found = k;
  for (std::size_t k = 0; k < v.items.size() && found == v.items.size(); ++k)
    if (v.items[k].role == DiagPerRole::Tree && Upper(v.items[k].text).find(Upper(title)) != std::string::npos)
      found = k;
  if (found == v.items.size()) return;
  ToggleTree(v, found, true);
  w.geometry.scrollLine = v.items[found].row;
}

// ---- Edits ---------------------------------------------------------------------------------------------

// The cycle prefix and the offset in "0x" hex.
std::string Format(BusAddress a) {
  char text[40];
  std::snprintf(text, sizeof text, "%s0x%X", BUS_CyclePrefix(a.cycle), a.offset);
  return text;
}

std::string Format8(BusAddress a) {
  char text[40];
  std::snprintf(text, sizeof text, "%s%08X", BUS_CyclePrefix(a.cycle), a.offset);
  return text;
}

const char* OrderWord(const DiagPerGroup& g) { return g.order == 1 ? "%LE " : g.order == 2 ? "%BE " : ""; }

std::string Hex0x(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, v);
  return text;
}

// The OUT write as a command, run before a change.
void RunOut(const DiagPerDefinition& d, const DiagPerGroup& g) {
  if (!g.outPresent) return;
  const BusAddress out = Resolve(d, g.outBaseRelative, g.outBase, g.outAddress);
  std::string cmd = "BUSSET " + Format(out) + " ";
  if (g.outWidth >= 2) cmd += std::string(g.outWidth == 2 ? "%W " : "%L ") + OrderWord(g);
  else cmd += "%B ";
  const std::size_t element = (g.outFlags & 2) ? 1 : 0;
  std::uint32_t value = 0;
  for (int k = g.outWidth - 1; k >= 0; --k)
    value = (value << 8) | g.outData[std::min<std::size_t>(15, element * g.outWidth + static_cast<std::size_t>(k))];
  WIN_ExecWindowCommand((cmd + Hex0x(value)).c_str());
}

const DiagPerItem* FieldAt(const DiagWindow& v, const DiagPerDefinition& d, int column, int line,
                           const DiagPerGroup** group, const DiagPerItem** groupItem) {
  for (const DiagPerItem& e : v.items) {
    if (!(e.kind & kDiagPerShown) || (e.kind & kDiagPerHidden)) continue;
    if (e.role == DiagPerRole::Tree || e.role == DiagPerRole::Title) {
      if (e.row == line && column >= e.firstColumn) {
        *groupItem = &e;
        return nullptr;
      }
      continue;
    }
    if (e.role != DiagPerRole::Group || e.group < 0 || static_cast<std::size_t>(e.group) >= d.groups.size()) continue;
    const DiagPerGroup& g = d.groups[static_cast<std::size_t>(e.group)];
    for (std::size_t k = 0; k < g.fieldCount && g.firstField + k < d.fields.size(); ++k) {
      const DiagPerItem& f = d.fields[g.firstField + k];
      if (e.row2 + f.row == line && column >= e.firstColumn + f.firstColumn &&
          column <= e.firstColumn + f.lastColumn) {
        *group = &g;
        *groupItem = &e;
        return &f;
      }
    }
  }
  return nullptr;
}

int ContextMenu(WindowRecord& w, DiagWindow& v, const DiagPerDefinition& d);

int DiagPerEvent(WindowRecord& w, int code) {
  if (code != kEvMenu && code != kEvPress && code != kEvDouble) return 0;
  DiagWindow* v = WindowOf(w);
  const DiagPerDefinition* d = v ? Definition(*v) : nullptr;
  if (!d) return 0;
  if (code == kEvMenu) return ContextMenu(w, *v, *d);
  const WinPointer& p = WIN_Pointer();
  const DiagPerGroup* g = nullptr;
  const DiagPerItem* owner = nullptr;
  const DiagPerItem* f = FieldAt(*v, *d, p.contentColumn, p.contentLine, &g, &owner);
  if (!f) {
    if (owner && owner->role == DiagPerRole::Tree) {
      const std::size_t at = static_cast<std::size_t>(owner - v->items.data());
      ToggleTree(*v, at, owner->closed);
      w.redraw |= kRedrawFull;
      return 1;
    }
    return 0;
  }
  const BusAddress base = DIAGPER_GroupAddress(*d, *g);
  BusAddress field = base;
  field.offset += f->descriptor & 0xFFFF;
  switch (f->role) {
    case DiagPerRole::In:
      return WIN_ExecWindowCommand(("D.I " + Format8(field)).c_str());
    case DiagPerRole::Button:
      return WIN_ExecWindowCommand(f->command.c_str());
    case DiagPerRole::Value:
    case DiagPerRole::Hidden:
      if (code != kEvDouble || g->readOnly) return 1;
      RunOut(*d, *g);
      CBF_ExecuteIn("", ("BUSSET " + Format8(field) + " " + f->widthWord + OrderWord(*g)).c_str(), -1);
      return 1;
    case DiagPerRole::BitField: {
      if (code != kEvDouble) return 1;
      const std::string cmd = DIAGPER_BitFieldCommand(*d, *g, *f, -1);
      if (cmd.empty()) return 1;
      RunOut(*d, *g);
      return WIN_ExecWindowCommand(cmd.c_str());
    }
    default:
      return 0;
  }
}

// ---- Context menus ------------------------------------------------------------------------------

constexpr std::size_t kChoiceMenuMax = 64;
constexpr std::size_t kChoiceLabelMax = 48;

// The element of the last context menu and the menus' rows.
struct MenuState {
  const DiagPerDefinition* definition = nullptr;
  const DiagPerGroup* group = nullptr;
  const DiagPerItem* field = nullptr;
  std::array<std::string, kChoiceMenuMax> labels;
  std::array<std::uint32_t, kChoiceMenuMax> values{};
  std::array<CommandEntry, kChoiceMenuMax + 2> choiceRows{};
  std::array<CommandEntry, 3> treeRows{};
};
MenuState g_menu;

int ChoiceChosen(std::uintptr_t row) {
  if (!g_menu.field || row >= kChoiceMenuMax) return 0;
  const std::string cmd = DIAGPER_BitFieldCommand(*g_menu.definition, *g_menu.group, *g_menu.field,
                                                  static_cast<int>(g_menu.values[row]));
  if (cmd.empty()) return 1;
  RunOut(*g_menu.definition, *g_menu.group);
  return WIN_ExecWindowCommand(cmd.c_str());
}

int HideShowChosen(std::uintptr_t show) {
  WindowRecord* w = WIN_LastEventWindow();
  DiagWindow* v = w ? WindowOf(*w) : nullptr;
  if (!v) return 0;
  OpenAllTrees(*v, show != 0);
  w->redraw |= kRedrawFull;
  return 1;
}

// A choice as a menu label: "&" doubled, a leading "[" doubled.
std::string MenuLabel(std::string choice) {
  while (!choice.empty() && choice.back() == ' ') choice.pop_back();
  choice.resize(std::min(choice.size(), kChoiceLabelMax));
  std::string label = choice.rfind('[', 0) == 0 ? "[" : "";
  for (char ch : choice) label += ch == '&' ? std::string("&&") : std::string(1, ch);
  return label;
}

CommandEntry* ChoiceMenu(const DiagPerDefinition& d, const DiagPerGroup& g, const DiagPerItem& f,
                         const std::vector<std::uint8_t>& data) {
  if (f.choices < 0 || static_cast<std::size_t>(f.choices) >= d.choices.size()) return nullptr;
  const DiagPerChoices& c = d.choices[static_cast<std::size_t>(f.choices)];
  const std::uint32_t current =
      (Register(data, f.descriptor & 0xFFFF, BytesOfWidthWord(f.widthWord), g.order == 2) >> c.first) & c.mask;
  std::size_t n = 0;
  for (std::uint32_t value = 0; value < c.texts.size() && n < kChoiceMenuMax; ++value) {
    if (c.texts[value].find_first_not_of(' ') == std::string::npos) continue;
    g_menu.labels[n] = MenuLabel(c.texts[value]);
    g_menu.values[n] = value;
    std::uint32_t flags = kPopupItem;
    if (value == current) flags |= kPopupChecked;
    if (g.readOnly) flags |= kPopupDisabled;
    g_menu.choiceRows[n] = CommandEntry{flags, nullptr, nullptr, g_menu.labels[n].c_str(), n, &ChoiceChosen, nullptr};
    ++n;
  }
  g_menu.choiceRows[n] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  return n > 0 ? g_menu.choiceRows.data() : nullptr;
}

CommandEntry* TreeMenu() {
  g_menu.treeRows[0] = CommandEntry{kPopupItem, nullptr, nullptr, "Hide all", 0, &HideShowChosen, nullptr};
  g_menu.treeRows[1] = CommandEntry{kPopupItem, nullptr, nullptr, "Show all", 1, &HideShowChosen, nullptr};
  g_menu.treeRows[2] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  return g_menu.treeRows.data();
}

int ContextMenu(WindowRecord& w, DiagWindow& v, const DiagPerDefinition& d) {
  w.localTables[0] = w.localTables[1] = nullptr;
  w.localMenus[0] = w.localMenus[1] = nullptr;
  g_menu.field = nullptr;
  const WinPointer& p = WIN_Pointer();
  const DiagPerGroup* g = nullptr;
  const DiagPerItem* owner = nullptr;
  const DiagPerItem* f = FieldAt(v, d, p.contentColumn, p.contentLine, &g, &owner);
  if (!f) {
    if (owner && owner->role == DiagPerRole::Tree) w.localTables[0] = TreeMenu();
    return 1;
  }
  if (f->role != DiagPerRole::BitField || owner->group < 0) return 1;
  const std::size_t index = static_cast<std::size_t>(owner->group);
  static const std::vector<std::uint8_t> kNone;
  const std::vector<std::uint8_t>& data = index < v.data.size() ? v.data[index] : kNone;
  g_menu.definition = &d;
  g_menu.group = g;
  g_menu.field = f;
  w.localTables[0] = ChoiceMenu(d, *g, *f, data);
  return 1;
}

void CloseDiagPer(WindowRecord& w) {
  if (g_menu.definition) g_menu = MenuState{};
  g_dw.windows.erase(&w);
}

// ---- Commands ---------------------------------------------------------------------------------------

int Load(const char*) {
  const int ok = CBF_TryCall([](void*) { DIAGPER_Compile(); }, nullptr);
  std::unique_ptr<DiagPerDefinition> d = DIAGPER_TakeLastCompiled();
  if (!ok || !d) return 0;
  g_dw.loaded = std::move(d);
  return 1;
}

int CompileEdited(const char* name) {
  std::string text, file;
  const int ok = EDIT_GetWindowText(nullptr, text, file) ? FILE_LoadText(file.c_str(), text, &Load) : Load(name);
  if (ok && g_dw.loaded) DIAGPER_SetCurrent(std::move(g_dw.loaded));
  return ok;
}

int CheckEditedLine(const char* line) {
  const std::string l = line ? line : "";
  return DIAGPER_CheckLine((l + " \n").c_str());
}

FileKind g_kind{"PER", 0x50d, DIAGPER_StatementTable, &DIAGPER_CheckLine, &CheckEditedLine, &CompileEdited, nullptr,
                nullptr};

void ReadTitle() {
  g_dw.title.clear();
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return;
  CBF_RangeArg(0x40 | 0x20000);
  g_dw.title = PAR_Result().S();
}

int CmdBusPer(std::uintptr_t) {
  g_dw.loaded.reset();
  const int mode = DIAGPER_Current() ? 1 : 0;
  const int result = FILE_GetFileArgument(mode, "diag.per", g_kind, &Load, false, nullptr, &ReadTitle);
  if (!CBF_Executing()) return 1;
  std::unique_ptr<DiagPerDefinition> owned;
  if (result == kFileArgFailed || result == kFileArgMissing) {
    g_dw.loaded.reset();
    return 1;
  }
  if (result == kFileArgDefault && g_dw.loaded) DIAGPER_SetCurrent(std::move(g_dw.loaded));
  if (result == kFileArgNamed || result == kFileArgInline) owned = std::move(g_dw.loaded);
  if (!owned && !DIAGPER_Current()) return 1;
  WindowRecord* w = WIN_Define(kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  auto v = std::make_unique<DiagWindow>();
  v->owned = std::move(owned);
  if (v->owned) {
    v->items = v->owned->groupItems;
    v->rows = v->owned->rows;
    v->width = v->owned->width;
  } else {
    Definition(*v);
  }
  // Printed, every row is shown.
  if (g_dw.title.empty() && WIN_PrintState() == 1) OpenAllTrees(*v, true);
  if (!g_dw.title.empty()) OpenTitled(*w, *v, g_dw.title);
  w->draw = &DrawDiagPer;
  w->elementCommand = &DiagPerEvent;
  w->close = &CloseDiagPer;
  w->name = ":busper";
  w->contentWidth = std::max(v->width, 1);
  w->contentHeight = std::max(v->rows, 1);
  w->requestedWidth = w->contentWidth;
  g_dw.windows[w] = std::move(v);
  WIN_Open();
  return 1;
}

int CmdBusPerP(std::uintptr_t) {
  EDIT_OpenSourceWindow(g_kind, "diag.per");
  return 1;
}

const CommandEntry kRows[] = {
    {kCmdCommand, "BUS", nullptr, "   BUS   ", 0, &BUS_CmdBus, ":bus"},
    {kCmdCommand, "BUSSET", nullptr, " BUSSET  ", 0, &BUS_CmdSet, ":busset"},
    {kCmdCommand, "BUSGET", nullptr, " BUSGET  ", 0, &BUS_CmdGet, ":busget"},
    {kCmdCommand, "BUSBEGIN", nullptr, "BUSBEGIN ", 0, &BUS_CmdBegin, ":busbegin"},
    {kCmdCommand, "BUSREPEAT", nullptr, "BUSREPEAT", 0, &BUS_CmdRepeat, ":busrepeat"},
    {kCmdCommand, "BUSEND", nullptr, " BUSEND  ", 0, &BUS_CmdEnd, ":busend"},
    {kCmdCommand, "BUSTEST", nullptr, " BUSTEST ", 0, &BUS_CmdTest, ":bustest"},
    {kCmdCommand, "BUSSAVE", nullptr, " BUSSAVE ", 0, &BUS_CmdSave, ":bussave"},
    {kCmdCommand, "BUSPER", nullptr, " BUSPER  ", 0, &CmdBusPer, ":busper"},
    {kCmdCommand, "BUSPERP", nullptr, " BUSPERP ", 0, &CmdBusPerP, ":busperp"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

BusAddress DIAGPER_GroupAddress(const DiagPerDefinition& d, const DiagPerGroup& g) {
  BusAddress a;
  a.offset = g.offset;
  a.cycle = g.baseRelative ? BusCycle::None : static_cast<BusCycle>(g.cycleOrBase);
  return Resolve(d, g.baseRelative, g.cycleOrBase, a);
}

std::string DIAGPER_BitFieldCommand(const DiagPerDefinition& d, const DiagPerGroup& g, const DiagPerItem& f,
                                    int choice) {
  if (g.readOnly || f.role != DiagPerRole::BitField) return {};
  const int first = static_cast<int>((f.descriptor >> 16) & 0x7F);
  const int last = static_cast<int>(f.descriptor >> 24);
  const int bits = last - first + 1;
  const std::uint32_t mask = (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1) << first;
  BusAddress field = DIAGPER_GroupAddress(d, g);
  field.offset += f.descriptor & 0xFFFF;
  const char letter = f.widthWord.size() >= 3 ? f.widthWord[2] : 'b';
  std::string cmd = "BUSSET " + Format(field) + " ";
  if (letter != 'b') cmd += std::string(letter == 'w' ? "%W " : letter == 'l' ? "%L " : "%TB ") + OrderWord(g);
  // The read function of the register: BUS_ and the cycle's two letters.
  std::string prefix = BUS_CyclePrefix(field.cycle);
  prefix.erase(std::remove(prefix.begin(), prefix.end(), ':'), prefix.end());
  prefix.erase(std::remove(prefix.begin(), prefix.end(), ' '), prefix.end());
  // The call without its closing parenthesis, which the text after it gives.
  const std::string read =
      "BUS_" + prefix + (letter == 'w' ? "WORD(" : letter == 'l' ? "DWORD(" : "READ(") + Hex0x(field.offset);
  std::string value = g.writeOnly ? "((" : "(" + read + ")&" + Hex0x(~mask) + ")|((";
  if (choice < 0) {
    // Counts up by one inside the field.
    if (!g.writeOnly) value += read + ")+";
    value += Hex0x(std::uint32_t{1} << first);
  } else {
    value += Hex0x(static_cast<std::uint32_t>(choice) << first);
  }
  value += ")&" + Hex0x(mask) + ")";
  return cmd + value;
}

const FileKind& DIAGPER_FileKind() { return g_kind; }

void DIAGPER_RegisterRows() { DIAG_RegisterRows(kRows); }

int DIAGPER_LoadFile(const char* path) {
  g_dw.loaded.reset();
  BufferedFile* f = FILE_Open(path, kFileRead);
  if (!f) return 0;
  std::string text;
  char buffer[4096];
  long n;
  while ((n = FILE_Read(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  FILE_Close(f);
  const int ok = FILE_LoadText(path, text, &Load);
  if (ok && g_dw.loaded) DIAGPER_SetCurrent(std::move(g_dw.loaded));
  return ok;
}
