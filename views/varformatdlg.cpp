// The format dialog of the variable views: check boxes for the option bytes
// of a display-format record, choices for the open and the recursive level,
// and Ok, Apply and Cancel.  It edits a copy; Apply puts the copy into the
// record (SETUP.Var: the default format; else the record of the window that
// owns the dialog).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "views/varformat.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// Element kinds of the dialog.
constexpr int kStatic = 0, kCheck = 1, kButton = 3, kFrame = 4, kPullDown = 20;

// Window icons: the configuration dialogs, the SETUP.Var dialog.
constexpr int kIconConfigDialog = 68;
constexpr int kIconSetupVar = 54;

constexpr const char* kOpenItems = "OFF,1,2,3,4,5,";
constexpr const char* kRecursiveItems = "OFF,1,2,3,4,5";

// What an element stands for.
enum Element : int { kElNone, kElOption, kElOpen, kElRecursive, kElOk, kElApply, kElCancel };

struct DialogState {
  VarFormatOptions copy;
  bool openChanged = false;
  // The record that Apply changes, and the window that owns the dialog
  // (null: the SETUP.Var dialog of the default format).
  VarFormat* record = nullptr;
  WindowRecord* owner = nullptr;
  int ownerNumber = -1;
  // The labels and help texts the entries point at, and the list.
  std::deque<CommandEntry> labels;
  std::deque<std::string> helps;
  std::vector<ElementEntry> elements;
};
DialogState g_dlg;
void DialogReset() { g_dlg = DialogState{}; }
KvnResetRegistration g_dlgReset(DialogReset);

int PutText(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string LevelText(int level) { return level <= 0 ? "OFF" : std::string(1, static_cast<char>('0' + std::min(level, 9))); }

// The owning window is still there (it may have closed while the dialog
// was open without closing it).
bool OwnerAlive() {
  if (!g_dlg.owner) return true;
  return WIN_ByNumber(g_dlg.ownerNumber) == g_dlg.owner;
}

void Close() {
  if (WindowRecord* w = VAR_FormatDialogWindow()) WIN_Close(*w);
}

void Apply() {
  if (!g_dlg.record || !OwnerAlive()) return;
  VAR_ApplyFormatDialog(*g_dlg.record);
}

// The open level: "O..." is 0, a digit 0 to 5 its value; anything else
// leaves the level and forgets an earlier change.
void ChooseOpen(std::string_view text) {
  if (!text.empty() && text[0] == 'O') {
    g_dlg.copy.open = 0;
    g_dlg.openChanged = true;
  } else if (!text.empty() && text[0] >= '0' && text[0] <= '5') {
    g_dlg.copy.open = static_cast<std::int8_t>(text[0] - '0');
    g_dlg.openChanged = true;
  } else {
    g_dlg.openChanged = false;
  }
}

void ChooseRecursive(std::string_view text) {
  if (!text.empty() && text[0] == 'O') {
    g_dlg.copy.recursive = 0;
  } else if (!text.empty() && text[0] >= '0' && text[0] <= '5') {
    g_dlg.copy.recursive = static_cast<std::uint8_t>(text[0] - '0');
  }
}

int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      if (e.number == kElOption) return VAR_OptionByte(g_dlg.copy, static_cast<int>(e.reserved)) ? 1 : 0;
      return 0;
    case ElementCall::Text:
      switch (e.number) {
        case kElOpen: return PutText(args, LevelText(g_dlg.copy.open));
        case kElRecursive: return PutText(args, LevelText(g_dlg.copy.recursive));
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      const std::string_view text = args.text ? args.text : "";
      switch (e.number) {
        case kElOption: {
          std::uint8_t& byte = VAR_OptionByte(g_dlg.copy, static_cast<int>(e.reserved));
          byte = byte ? 0 : 1;
          break;
        }
        case kElOpen: ChooseOpen(text); break;
        case kElRecursive: ChooseRecursive(text); break;
        case kElOk:
          Apply();
          Close();
          break;
        case kElApply: Apply(); break;
        case kElCancel: Close(); break;
        default: break;
      }
      // The dialog changes its copy itself: no command runs.
      return 0;
    }
    default: return 0;
  }
}

// ---- The element list ---------------------------------------------------------------------------

ElementEntry& Add(int kind, int number, const char* label, int row, int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);  // exclusive end
  if (kind == kCheck || kind == kButton) {
    g_dlg.labels.push_back(CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, nullptr, nullptr});
    e.entry = &g_dlg.labels.back();
  } else {
    e.text = label;
  }
  if (kind != kStatic && kind != kFrame) e.value = &DialogValue;
  g_dlg.elements.push_back(e);
  return g_dlg.elements.back();
}

void Help(ElementEntry& e, const char* word) {
  g_dlg.helps.push_back(std::string("setup.v %") + word);
  e.help = g_dlg.helps.back().c_str();
}

struct OptionBox {
  const char* label;
  const char* word;  // the option's short word
  int option;
};

constexpr int kBoxWidth = 14;

// A titled group of check boxes (and extraRows rows for more below them);
// answers the first free row of the group.
int Group(const char* title, int column, std::initializer_list<OptionBox> boxes, int extraRows) {
  const int rows = static_cast<int>(boxes.size()) + extraRows;
  // The frame's border takes half a cell beyond its end: a cell stays free
  // to the next group.
  Add(kFrame, kElNone, title, 0, column, kBoxWidth - 1).endRow = static_cast<std::int16_t>(rows + 1);
  int row = 1;
  for (const OptionBox& b : boxes) {
    ElementEntry& e = Add(kCheck, kElOption, b.label, row++, column + 1, kBoxWidth - 2);
    e.reserved = static_cast<std::uint32_t>(b.option);
    Help(e, b.word);
  }
  return row;
}

void Build() {
  g_dlg.labels.clear();
  g_dlg.helps.clear();
  g_dlg.elements.clear();
  Group("  radix", 0,
        {{"Decimal", "d", kVarOptDecimal},
         {"Hex", "h", kVarOptHex},
         {"BINary", "bin", kVarOptBinary},
         {"Ascii", "a", kVarOptAscii},
         {"DUMP", "dump", kVarOptDump},
         {"SCALED", "scaled", kVarOptScaled}},
        0);
  int row = Group("  format", 15,
                  {{"Compact", "c", kVarOptCompact}, {"Fixed", "f", kVarOptFixed}, {"TREE", "tree", kVarOptTree}}, 2);
  Add(kStatic, kElNone, "Open", row, 16, kBoxWidth - 2);
  Help(Add(kPullDown, kElOpen, kOpenItems, row + 1, 16, kBoxWidth - 2), "o");
  row = Group(" pointer", 30,
              {{"String", "s", kVarOptString},
               {"WideString", "ws", kVarOptWideString},
               {"sYmbol", "y", kVarOptSymbol},
               {"PDUMP", "pdump", kVarOptPdump}},
              2);
  Add(kStatic, kElNone, "Recursive", row, 31, kBoxWidth - 2);
  Help(Add(kPullDown, kElRecursive, kRecursiveItems, row + 1, 31, kBoxWidth - 2), "r");
  Group(" display", 45,
        {{"Index", "i", kVarOptIndex},
         {"Type", "t", kVarOptType},
         {"Location", "l", kVarOptLocation},
         {"Name", "n", kVarOptName},
         {"INherited", "in", kVarOptInherited},
         {"HIdden", "hi", kVarOptHidden},
         {"MEthods", "me", kVarOptMethods}},
        0);
  Group("  other", 60, {{"SPaces", "sp", kVarOptSpaces}, {"E", "e", kVarOptE}, {"SpotLight", "sl", kVarOptSpotlight}},
        0);
  Add(kButton, kElOk, "   Ok    ", 10, 0, 13);
  Add(kButton, kElApply, "  Apply  ", 10, 30, 13);
  Add(kButton, kElCancel, " Cancel  ", 10, 60, 13);
  g_dlg.elements.push_back(ElementEntry{});
}

}  // namespace

void VAR_OpenFormatDialog(VarFormat& record, WindowRecord* owner) {
  // There is at most one format dialog.
  Close();
  g_dlg.copy = record.options();
  g_dlg.openChanged = false;
  g_dlg.record = &record;
  g_dlg.owner = owner;
  g_dlg.ownerNumber = owner ? owner->number : -1;
  Build();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kVarFormatDialogId);
  if (!w) return;
  w->ownerTag = kVarFormatDialogId;
  w->geometry.elements = g_dlg.elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = 74;
  w->requestedHeight = 11;
  if (owner) {
    // A child of its window: it closes with it.
    w->title = "Change Variable Format";
    w->icon = kIconConfigDialog;
    if (!owner->child) {
      owner->child = w;
      w->parent = owner;
    }
  } else {
    w->icon = kIconSetupVar;
  }
  WIN_Open();
}

void VAR_ApplyFormatDialog(VarFormat& record) {
  VAR_ApplyFormatOptions(record, g_dlg.copy, g_dlg.openChanged);
  if (g_dlg.owner && &record == g_dlg.record && OwnerAlive()) {
    g_dlg.owner->redraw |= kRedrawFull;
  } else if (!g_dlg.owner) {
    VAR_BuildAllFormat();
  }
}

WindowRecord* VAR_FormatDialogWindow() { return WIN_FindByOwner(kVarFormatDialogId); }
VarFormatOptions& VAR_FormatDialogCopy() { return g_dlg.copy; }
bool VAR_FormatDialogOpenChanged() { return g_dlg.openChanged; }
const ElementEntry* VAR_FormatDialogElements() { return g_dlg.elements.empty() ? nullptr : g_dlg.elements.data(); }
