// The Goto and List Config dialogs of the PERF list window.
#include "trace/perf/perflistdlg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "trace/perf/perflist.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kGotoId = 0x47494f44u;    // "GIOD"
constexpr std::uint32_t kConfigId = 0x434f4e46u;  // "CONF"
constexpr int kListKind = 31;
constexpr int kStatic = 0, kButton = 3, kField = 5;

enum Element : int { kGotoText = 1, kGotoButton, kGotoCancel, kAvailable, kSelected, kAdd, kRemove };

struct DialogGlobals {
  WindowRecord* gotoList = nullptr;    // the list window of the open Goto dialog
  int trackBefore = 0;
  std::string gotoText;
  WindowRecord* configList = nullptr;  // the list window of the open List Config dialog
  std::string chosenAvailable;
  std::string chosenSelected;
};
DialogGlobals g_dlg;
void DialogReset() { g_dlg = DialogGlobals{}; }
KvnResetRegistration g_dialogReset(DialogReset);

const CommandEntry kRows[] = {
    {kCmdCommand, nullptr, nullptr, "  Goto   ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, " Cancel  ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "  ->  ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "  <-  ", 0, nullptr, nullptr},
};

bool IsOpen(WindowRecord* list) {
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i) == list) return true;
  return false;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(", ", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int CodeOfName(const std::string& name) {
  for (int code = kPerfItemName; code <= kPerfItemBreak; ++code)
    if (const char* n = PERF_ListItemName(code); n && name == n) return code;
  return 0;
}

void CloseDialog(std::uint32_t id) {
  if (WindowRecord* w = WIN_FindByOwner(id)) WIN_Close(*w);
}

void GotoClosed(WindowRecord&) {
  if (g_dlg.gotoList && IsOpen(g_dlg.gotoList)) {
    PERF_SetListTracking(*g_dlg.gotoList, g_dlg.trackBefore);
    g_dlg.gotoList->redraw |= kRedrawFull;
  }
  g_dlg.gotoList = nullptr;
}

void ConfigClosed(WindowRecord&) { g_dlg.configList = nullptr; }

int RunConfig(const std::string& name, bool add) {
  if (!g_dlg.configList || !IsOpen(g_dlg.configList) || name.empty()) return 0;
  return WIN_ExecWindowCommand(PERF_ListConfigCommand(PERF_ListWindowItems(*g_dlg.configList), name, add).c_str());
}

int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Meter: return 0;
    case ElementCall::State: return 0;
    case ElementCall::Text: {
      const std::vector<int> items =
          g_dlg.configList && IsOpen(g_dlg.configList) ? PERF_ListWindowItems(*g_dlg.configList) : std::vector<int>{};
      switch (e.number) {
        case kGotoText: return WIN_PutElementText(args, g_dlg.gotoText);
        case kAvailable: return WIN_PutElementText(args, PERF_AvailableItems(items));
        case kSelected: return WIN_PutElementText(args, PERF_SelectedItems(items));
        default: return WIN_PutElementText(args, WIN_ElementLabel(e));
      }
    }
    case ElementCall::Command: {
      const std::string text = args.text ? args.text : "";
      switch (e.number) {
        case kGotoText: g_dlg.gotoText = text; return 0;
        case kGotoButton:
          if (!g_dlg.gotoText.empty()) WIN_ExecWindowCommand(("D.GOTO " + g_dlg.gotoText).c_str());
          return 0;
        case kGotoCancel: CloseDialog(kGotoId); return 0;
        case kAvailable:
          // A double click adds the item at once.
          if (text.find(',') != std::string::npos) return 0;
          if (g_dlg.chosenAvailable == text) RunConfig(text, true);
          g_dlg.chosenAvailable = text;
          return 0;
        case kSelected:
          if (text.find(',') != std::string::npos) {
            // A reordered selection is taken as a whole.
            std::string line = "PERF.LISTCONFIG";
            for (const std::string& n : Split(text)) line += " " + n;
            WIN_ExecWindowCommand(line.c_str());
            return 0;
          }
          if (g_dlg.chosenSelected == text) RunConfig(text, false);
          g_dlg.chosenSelected = text;
          return 0;
        case kAdd: RunConfig(g_dlg.chosenAvailable, true); return 0;
        case kRemove: RunConfig(g_dlg.chosenSelected, false); return 0;
        default: return 0;
      }
    }
  }
  return 0;
}

ElementEntry Placed(int kind, int number, const char* text, const CommandEntry* row, int r, int column, int width,
                    std::uint32_t word = 0) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(r);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.endRow = static_cast<std::int16_t>(r);
  e.text = text;
  e.entry = row;
  if (kind != kStatic) e.value = &DialogValue;
  e.valueWord = word;
  return e;
}

const std::vector<ElementEntry>& GotoElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  list.push_back(Placed(kStatic, 0, " Address", nullptr, 0, 0, 9));
  list.push_back(Placed(kField, kGotoText, nullptr, nullptr, 0, 9, 21, 256));
  list.push_back(Placed(kButton, kGotoButton, nullptr, &kRows[0], 2, 1, 11));
  list.push_back(Placed(kButton, kGotoCancel, nullptr, &kRows[1], 2, 17, 11));
  list.push_back(ElementEntry{});
  return list;
}

const std::vector<ElementEntry>& ConfigElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  list.push_back(Placed(kStatic, 0, "\tavailable             selected", nullptr, 0, 0, 44));
  ElementEntry available = Placed(kListKind, kAvailable, nullptr, nullptr, 1, 0, 18, 512);
  available.endRow = 12;
  list.push_back(available);
  list.push_back(Placed(kButton, kAdd, nullptr, &kRows[2], 4, 19, 8));
  list.push_back(Placed(kButton, kRemove, nullptr, &kRows[3], 7, 19, 8));
  ElementEntry selected = Placed(kListKind, kSelected, nullptr, nullptr, 1, 28, 18, 512);
  selected.endRow = 12;
  list.push_back(selected);
  list.push_back(ElementEntry{});
  return list;
}

WindowRecord* OpenDialog(std::uint32_t id, const char* title, const std::vector<ElementEntry>& elements, int width,
                         int height) {
  CloseDialog(id);
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, id);
  if (!w) return nullptr;
  w->ownerTag = id;
  w->geometry.elements = elements.data();
  w->geometry.elementMask = 1;
  w->title = title;
  WIN_LayoutHeight(*w);
  w->requestedWidth = std::max<int>(width, w->contentWidth);
  w->requestedHeight = std::max<int>(height, w->contentHeight);
  return w;
}

}  // namespace

std::string PERF_SelectedItems(const std::vector<int>& items) {
  std::string text;
  for (int code : items) {
    const char* name = PERF_ListItemName(code);
    if (!name) continue;
    if (!text.empty()) text += ",";
    text += name;
  }
  return text;
}

std::string PERF_AvailableItems(const std::vector<int>& items) {
  std::string text;
  for (int code = kPerfItemName; code <= kPerfItemBreak; ++code) {
    if (std::find(items.begin(), items.end(), code) != items.end()) continue;
    if (!text.empty()) text += ",";
    text += PERF_ListItemName(code);
  }
  return text;
}

std::string PERF_ListConfigCommand(const std::vector<int>& items, const std::string& name, bool add) {
  std::vector<int> next = items;
  const int code = CodeOfName(name);
  if (add) {
    if (code && std::find(next.begin(), next.end(), code) == next.end()) next.push_back(code);
  } else {
    next.erase(std::remove(next.begin(), next.end(), code), next.end());
  }
  std::string line = "PERF.LISTCONFIG";
  for (int c : next) line += std::string(" ") + PERF_ListItemName(c);
  return line;
}

void PERF_OpenGotoDialog(WindowRecord& list) {
  WindowRecord* w = OpenDialog(kGotoId, "Perf Goto", GotoElements(), 31, 5);
  if (!w) return;
  w->close = &GotoClosed;
  g_dlg.gotoList = &list;
  g_dlg.trackBefore = PERF_ListTracking(list);
  PERF_SetListTracking(list, 2);
  WIN_Open();
}

void PERF_OpenListConfig(WindowRecord& list) {
  WindowRecord* w = OpenDialog(kConfigId, "Perf List Config", ConfigElements(), 46, 14);
  if (!w) return;
  w->close = &ConfigClosed;
  g_dlg.configList = &list;
  g_dlg.chosenAvailable.clear();
  g_dlg.chosenSelected.clear();
  WIN_Open();
}

void PERF_CloseListDialogs(WindowRecord& list) {
  if (g_dlg.gotoList == &list) {
    g_dlg.gotoList = nullptr;
    CloseDialog(kGotoId);
  }
  if (g_dlg.configList == &list) {
    g_dlg.configList = nullptr;
    CloseDialog(kConfigId);
  }
}

void PERF_ApplyListConfig(const std::vector<int>& items) {
  if (!g_dlg.configList || !IsOpen(g_dlg.configList)) return;
  PERF_SetListWindowItems(*g_dlg.configList, items);
  if (WindowRecord* dialog = WIN_FindByOwner(kConfigId)) dialog->redraw |= kRedrawFull | kRedrawElements;
}
