// NAME.LIST, the "Change Name" and the "Define Word/Group" dialogs.
//
// The windows never change a name themselves: every button, click and
// choice builds a NAME command line and runs it as a command of the window,
// so the command history, errors and STOre see what a typed line would give.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/items/listitem.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// ---- Rows ------------------------------------------------------------------------------------

// The hardware flag bit that switches the transient detection off.
constexpr std::uint32_t kNoTransientHardware = 0x400;
// The prefix character of the Jaxtel channels.
constexpr int kJaxtelKind = 0x49;
// The change-word bit of channel names.
constexpr std::uint32_t kChangeNames = 0x10;

// What the NAME commands keep of a channel row (empty settings for rows
// that are no channel); a copy, as the commands reuse theirs.
using ChannelView = NameChannelSettings;
ChannelView ViewOf(const CommandEntry* row, int prefix) {
  const NameChannelSettings* s = row ? NAME_ChannelSettings(row, prefix) : nullptr;
  return s ? *s : ChannelView{};
}

bool NoTransients() { return (EMU_HardwareFlags() & kNoTransientHardware) != 0; }

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The first word of a text, leading blanks skipped (a column name after
// 0x01 ends it too).
std::string FirstWord(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ' ' && text[end] != '\x01' && text[end] != '\0') ++end;
  return std::string(text.substr(0, end));
}

std::string Label(const CommandEntry& row) {
  if (!row.label) return {};
  return std::string(row.label, strnlen(row.label, 12));
}

bool IsWord(const NameRow& r) { return r.prefix == 'w'; }
bool IsGroup(const NameRow& r) { return r.prefix == 'g'; }

// The channel identifier: the lower-case prefix, its dot and the keyword,
// cut at the first blank.
std::string ChannelIdentifier(const NameRow& r) {
  std::string text = NAME_PrefixText(r.prefix) + ViewOf(r.row, r.prefix).keyword;
  return text.substr(0, text.find(' '));
}

// The channel name of an input bit.
std::string BitName(std::int32_t bit) {
  char name[64] = {};
  NAME_FindByBit(bit, name);
  name[sizeof name - 1] = '\0';
  return name;
}

// The members of a definition as the list and the dialog name them: a
// word's bits by their channel names; a group's members by the first word
// of their header text when they are definitions, else by the channel name
// of their bit.
std::vector<std::string> Members(const NameRow& r) {
  std::vector<std::string> out;
  if (IsWord(r)) {
    const auto* item = reinterpret_cast<const ListItem*>(r.row->value);
    const auto* bits = item ? reinterpret_cast<const std::int32_t*>(item->channel) : nullptr;
    for (int k = 0; bits && bits[k] != -1; ++k) out.push_back(BitName(bits[k]));
  } else if (IsGroup(r)) {
    const ListItem* const* items = NAME_GroupItems(r.row);
    for (int k = 0; items && items[k]; ++k) {
      const ListItem& m = *items[k];
      const bool definition = m.column == ItemColumn::kUserWord || m.column == ItemColumn::kUserGroup;
      out.push_back(definition ? FirstWord(std::string_view(m.name, strnlen(m.name, sizeof m.name)))
                               : BitName(static_cast<std::int32_t>(m.channel)));
    }
  }
  return out;
}

// The kind of a channel: the first non-blank character of its label when
// it is a lower-case letter; a two-letter prefix ("jx.") is the Jaxtel's.
int KindOfLabel(const std::string& label) {
  const std::size_t first = label.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  const unsigned char c = static_cast<unsigned char>(label[first]);
  if (!std::islower(c)) return 0;
  if (first + 2 < label.size() && label[first + 2] == '.') return kJaxtelKind;
  return c;
}

// The kinds whose polarity, transient detection and colour can be set.
bool SettableKind(int kind) {
  return kind == 'x' || kind == 's' || kind == kJaxtelKind || kind == 'i' || kind == 'n' || kind == 'p';
}

// Every channel and definition row of the prefix table; deleted and hidden
// rows, and the locked rows of hardware that is not there, are left out
// (as from the channel selection list).
std::vector<NameRow> CollectAll() {
  std::vector<NameRow> rows;
  for (CommandEntry* p = NAME_PrefixRows; p && p->flags != 0; ++p) {
    const int prefix = static_cast<int>(p->value);
    if (CommandEntry* table = NAME_PrefixTable(prefix)) NAME_CollectRows(table, prefix, rows);
  }
  std::erase_if(rows, [](const NameRow& r) { return !r.row || (r.row->flags & (kCmdDisabled | kCmdLocked)); });
  return rows;
}

// The entries of a list where each entry is followed by a comma.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (comma != 0) items.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return items;
}

std::string JoinList(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (const std::string& item : items) {
    text += item;
    text += separator;
  }
  return text;
}


// Runs a NAME line as a command of the window; 0 when it failed.
int RunIn(WindowRecord* window, const std::string& line) {
  if (window) WIN_SetCurrent(window);
  return WIN_ExecWindowCommand(line.c_str());
}

CommandEntry ButtonLabel(const char* text) { return CommandEntry{kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }

// Element kinds of the dialogs.
constexpr int kKindButton = 3;
constexpr int kKindStateButton = 9;  // a button whose state the value handler gives
constexpr int kKindFrame = 4;
constexpr int kKindField = 5;
// A field that reports every change: the definition dialog's buttons follow
// the name as it is typed.
constexpr int kKindHotField = 40;
constexpr int kKindRadio = 7;
constexpr int kKindDefault = 27;
constexpr int kKindList = 31;
constexpr int kKindChoice = 43;  // an edit field with a list of choices

ElementEntry El(ElementValueFn value, const CommandEntry* label, int kind, int number, int row, int column,
                int width, std::uint32_t word = 0) {
  ElementEntry e = WIN_PlacedElement(kind, number, nullptr, row, column, width, label, value, word);
  e.endRow = -1;
  return e;
}

ElementEntry Frame(const char* title, int row, int lastRow, int column, int width) {
  ElementEntry e = El(nullptr, nullptr, kKindFrame, 0, row, column, width);
  e.text = title;
  e.endRow = static_cast<std::int16_t>(lastRow);
  return e;
}

// ---- The name list ---------------------------------------------------------------------------

constexpr int kListKind = 73;
constexpr int kListRowsMax = 1588;
constexpr int kLeftColumns = 13;
constexpr int kLabelColumns = 12;
constexpr int kOpenWidth = 43;
constexpr int kMinWidth = 25;

constexpr std::uint32_t kAttrLeft = 0xC400;
constexpr std::uint32_t kAttrDefinition = 0xCE00;
constexpr std::uint32_t kAttrLabelRed = 0x2007800;
constexpr std::uint32_t kAttrLabelMark = 0x2000200;
constexpr std::uint32_t kAttrLabel = 0x2000000;
constexpr std::uint32_t kCellHeaderSeparator = 0xCC10;
constexpr std::uint32_t kCellLeftSeparator = 0xC410;

constexpr int kEvSelect = 2;
constexpr int kEvOpen = 4;

struct NameList {
  int selected = -1;
  std::vector<NameRow> rows;
};

struct ListModule {
  std::map<int, NameList> lists;  // by window number
};
ListModule g_list;
void ListReset() { g_list = ListModule{}; }
KvnResetRegistration g_listReset(ListReset);

int ListDraw(WindowRecord& w);

NameList* ListOf(WindowRecord& w) {
  if (w.draw != &ListDraw) return nullptr;
  auto it = g_list.lists.find(w.number);
  return it == g_list.lists.end() ? nullptr : &it->second;
}

#define BUTTON(command, label) {kCmdCommand, command, nullptr, label, 0, nullptr, nullptr}
CommandEntry g_listButtons[] = {
    BUTTON("name.res", "[:removeall]Delete"),
    BUTTON("STOre * NAME", "[:save]Store..."),
    BUTTON("NAME.WORD", "[:namenew]Word..."),
    BUTTON("NAME.GROUP", "[:namenew]Group..."),
    BUTTON("POD", "[:pod]Pods..."),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef BUTTON

// The rows the window holds: at most as many as its table has room for.
void Collect(NameList& list) {
  list.rows = CollectAll();
  if (list.rows.size() > static_cast<std::size_t>(kListRowsMax)) list.rows.resize(kListRowsMax);
  if (list.selected >= static_cast<int>(list.rows.size())) list.selected = -1;
}

const char* TransientText(int transient) {
  switch (transient) {
    case 1: return " Transient";
    case 2: return " Sync";
    case 3: return " NoTransient";
    case 4: return " FallingTransient";
    case 5: return " RisingTransient";
    default: return "";
  }
}

// The text right of the label: the polarity column, its separator, and the
// members or the transient setting.
struct RowTail {
  std::string polarity;
  std::string rest;
};

RowTail TailOf(const NameRow& r) {
  RowTail t;
  if (IsWord(r) || IsGroup(r)) {
    t.polarity = "   ";
    t.rest = " ";
    for (const std::string& m : Members(r)) t.rest += m + ' ';
    return t;
  }
  const ChannelView v = ViewOf(r.row, r.prefix);
  if (!v.configurable) {
    t.polarity = "   ";
    return t;
  }
  t.polarity = v.polarity == 1 ? " - " : " + ";
  if (!NoTransients()) t.rest = TransientText(v.transient);
  return t;
}

void ListUpdate(WindowRecord& w) {
  if (EMU_UpdateFlags() & kChangeNames) w.redraw |= kRedrawFull;
}

void ListClosed(WindowRecord& w) { g_list.lists.erase(w.number); }

void DrawHeader(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("name        ");
  WIN_PutCell(kCellHeaderSeparator);
  WIN_PutString("pol");
  WIN_PutCell(kCellHeaderSeparator);
  WIN_PutString("configuration");
  WIN_ClearToEol(kAttrHeader | ' ');
  // The header of the fixed left part.
  WIN_SelectArea(kAreaRaw);
  WIN_SetAttribute(kAttrHeader);
  WIN_GoTo(w.bufferLeft - kLeftColumns, std::max(w.bufferTop - 1, 0));
  WIN_PutString("         pin");
  WIN_PutCell(kCellHeaderSeparator);
}

void DrawLeft(const NameRow& r, int line) {
  WIN_SelectArea(kAreaLeftHeader);
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrLeft);
  if (IsWord(r) || IsGroup(r)) {
    WIN_SetAttribute(kAttrDefinition);
    WIN_PutString(IsWord(r) ? "        word" : "       group");
    WIN_SetAttribute(kAttrLeft);
  } else {
    std::string id = ChannelIdentifier(r);
    if (id.size() > static_cast<std::size_t>(kLabelColumns)) id.resize(kLabelColumns);
    WIN_PrintRepeated(' ', kLabelColumns - static_cast<int>(id.size()));
    WIN_PutTextView(id);
  }
  WIN_PutCell(kCellLeftSeparator);
}

void DrawBody(const NameRow& r, int line) {
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, line);
  const ChannelView v = IsWord(r) || IsGroup(r) ? ChannelView{} : ViewOf(r.row, r.prefix);
  const int mark = v.configurable ? v.mark : 0;
  WIN_SetAttribute(mark == 1 ? kAttrLabelRed : mark == 2 ? kAttrLabelMark : kAttrLabel);
  std::string label = Label(*r.row);
  label.resize(kLabelColumns, ' ');
  WIN_PutTextView(label);
  WIN_SetAttribute(kAttrPlain);
  WIN_PutCell(kCellSeparator);
  const RowTail t = TailOf(r);
  WIN_PutTextView(t.polarity);
  WIN_PutCell(kCellSeparator);
  WIN_PutTextView(t.rest);
  WIN_ClearToEol(' ');
}

int ListDraw(WindowRecord& w) {
  NAME_RefreshChannelLists();
  NameList* list = ListOf(w);
  if (!list) return 1;
  if (w.redraw & kRedrawFull) NAME_RebuildTables();
  // The rows are taken afresh on every pass: a rebuild of the channel
  // tables elsewhere leaves no row behind that is gone.
  Collect(*list);
  DrawHeader(w);
  const int count = static_cast<int>(list->rows.size());
  int width = kMinWidth;
  for (const NameRow& r : list->rows) {
    const RowTail t = TailOf(r);
    width = std::max(width, kLabelColumns + 2 + static_cast<int>(t.polarity.size() + t.rest.size()) + 1);
  }
  w.contentWidth = width;
  w.contentHeight = count;
  WIN_SelectArea(kAreaBody);
  const int first = std::max(WIN_Cursor().firstLine, 0);
  const int last = WIN_Cursor().lastLine;
  int line = first;
  for (; line <= last && line < count; ++line) {
    const NameRow& r = list->rows[static_cast<std::size_t>(line)];
    DrawLeft(r, line);
    DrawBody(r, line);
  }
  WIN_SelectArea(kAreaLeftHeader);
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrLeft);
  WIN_ClearRest();
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrPlain);
  WIN_ClearRest();
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  if (list->selected >= 0 && list->selected < count)
    WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), list->selected);
  return count - first > last - first + 1 ? 2 : 1;
}

// The command that opens a row's dialog.
std::string OpenCommand(const NameRow& r) {
  if (IsWord(r)) return "NAME.WORD " + Trimmed(Label(*r.row));
  if (IsGroup(r)) return "NAME.GROUP " + Trimmed(Label(*r.row));
  std::string id = NAME_ChannelCommandText(r.prefix, ViewOf(r.row, r.prefix).keyword);
  return "NAME.S " + id.substr(0, id.find(' '));
}

int ListEvent(WindowRecord& w, int code) {
  NameList* list = ListOf(w);
  if (!list) return 0;
  WIN_SetLastEventWindow(&w);
  const int count = static_cast<int>(list->rows.size());
  switch (code) {
    case kEvSelect: {
      const int line = WIN_Pointer().contentLine;
      if (line >= 0 && line < count) {
        list->selected = line;
        w.redraw |= kRedrawPartial;
      }
      WIN_SetInputFocus(w);
      return 1;
    }
    case kEvOpen: {
      Collect(*list);
      if (list->selected < 0 || list->selected >= static_cast<int>(list->rows.size())) return 0;
      RunIn(&w, OpenCommand(list->rows[static_cast<std::size_t>(list->selected)]));
      return 1;
    }
    default:
      return 0;
  }
}

// ---- The "Change Name" dialog --------------------------------------------------------------

constexpr std::uint32_t kNameDialogId = 0x55378729u;
constexpr std::uint32_t kDefineDialogId = 0x5537872Au;
constexpr int kDialogKind = 74;

enum NameElement : int {
  kElChannel = 1,
  kElUp,
  kElDown,
  kElName,
  kElPolarity,
  kElMark,
  kElTransient,
  kElSet,
  kElClear,
  kElCancel,
};

struct NameDialog {
  std::string choices;  // the channel selection list, separated by 0x01
  std::vector<ElementEntry> elements;
};
NameDialog g_name;

struct NameLabels {
  CommandEntry up = ButtonLabel("[:ups]"), down = ButtonLabel("[:downs]");
  CommandEntry set = ButtonLabel("Set"), clear = ButtonLabel("Clear"), cancel = ButtonLabel("Cancel");
};
const NameLabels kNameLabels{};

WindowRecord* NameWindow() { return WIN_FindByOwner(kNameDialogId); }

// Loads the dialog state from a row (the row made current last when null).
void LoadState(CommandEntry* row, int prefix) {
  NameDialogState& d = NAME_DialogState();
  if (row) {
    NAME_SetCurrent(row, prefix);
  } else {
    row = d.current;
    prefix = d.currentPrefix;
  }
  d.kind = row ? KindOfLabel(Label(*row)) : 0;
  const ChannelView v = ViewOf(row, prefix);
  d.userName = v.userName;
  d.nameEdited = false;
  const bool settable = row && d.kind && v.configurable;
  d.polarity = settable ? v.polarity : 255;
  d.transient = settable ? v.transient : 255;
  d.mark = settable ? v.mark : 255;
}

// Keeps the settings, takes the current row's channel text and kind.
void TakeChannel() {
  NameDialogState& d = NAME_DialogState();
  d.kind = d.current ? KindOfLabel(Label(*d.current)) : 0;
}

// The dialog's channel as commands name it (the pattern rows by their long
// prefix; the channel text shows "p." for them as for the port).
std::string CommandChannel() {
  const NameDialogState& d = NAME_DialogState();
  if (!d.current) return d.channelText;
  const std::string shown = NAME_PrefixText(d.currentPrefix);
  if (d.channelText.compare(0, shown.size(), shown) != 0) return d.channelText;
  return NAME_ChannelCommandText(d.currentPrefix, d.channelText.substr(shown.size()));
}

// The entry before or after the channel in the channel selection list, as
// a command names it; empty at either end or when the channel is not in
// the list.
std::string Neighbour(const std::string& text, int step) {
  NAME_RefreshChannelLists();
  const std::vector<std::string>& items = NAME_ChannelCommandTexts();
  const auto at = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
    return item.size() == text.size() &&
           std::equal(item.begin(), item.end(), text.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
  });
  if (at == items.end()) return {};
  const auto index = at - items.begin() + step;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(items.size())) return {};
  return items[static_cast<std::size_t>(index)];
}

// Makes the neighbour entry current with NAME.SEL; false at either end.
bool Step(int step) {
  WindowRecord* w = NameWindow();
  const std::string next = Neighbour(CommandChannel(), step);
  if (next.empty()) return false;
  return RunIn(w, "NAME.SEL " + next) != 0;
}

bool RadioEnabled(int number, std::uint32_t value) {
  const NameDialogState& d = NAME_DialogState();
  const int field = number == kElPolarity ? d.polarity : number == kElMark ? d.mark : d.transient;
  if (field == 255 || !SettableKind(d.kind)) return false;
  if (number != kElTransient) return true;
  if (NoTransients()) return false;
  switch (value) {
    case 2: return d.kind == 'x' && ANA_ItemConfig().probe;
    case 4:
    case 5: return d.kind == 'i' || d.kind == 'n';
    default: return true;
  }
}

int& RadioField(int number) {
  NameDialogState& d = NAME_DialogState();
  return number == kElPolarity ? d.polarity : number == kElMark ? d.mark : d.transient;
}

void MarkNameDialogChanged() {
  if (WindowRecord* w = NameWindow()) w->redraw |= kRedrawFull;
}

void PressSetOrClear(bool clear);

int NameValue(const ElementEntry& e, ElementValueArgs& args) {
  NameDialogState& d = NAME_DialogState();
  const bool radio = e.number == kElPolarity || e.number == kElMark || e.number == kElTransient;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      if (radio)
        return (RadioField(e.number) == static_cast<int>(e.valueWord) ? 1 : 0) |
               (RadioEnabled(e.number, e.valueWord) ? 0 : 2);
      return 0;
    case ElementCall::Text:
      if (e.number == kElChannel) return WIN_PutElementText(args, d.channelText);
      if (e.number == kElName) return WIN_PutElementText(args, d.userName);
      return WIN_PutElementText(args, WIN_ElementLabel(e));
    case ElementCall::Command: break;
    default: return 0;
  }
  const std::string text = args.text ? args.text : "";
  WindowRecord* w = NameWindow();
  switch (e.number) {
    case kElChannel:
      if (!text.empty() && RunIn(w, "NAME.SEL " + text)) LoadState(nullptr, 0);
      break;
    case kElUp:
    case kElDown:
      if (RunIn(w, "NAME.SEL " + CommandChannel())) {
        Step(e.number == kElUp ? -1 : 1);
        LoadState(nullptr, 0);
      }
      break;
    case kElName:
      if (text != d.userName) {
        d.userName = text.substr(0, 255);
        d.nameEdited = true;
      }
      break;
    case kElPolarity:
    case kElMark:
    case kElTransient:
      if (RadioEnabled(e.number, e.valueWord)) RadioField(e.number) = static_cast<int>(e.valueWord);
      break;
    case kElSet: PressSetOrClear(false); break;
    case kElClear: PressSetOrClear(true); break;
    case kElCancel:
      if (w) WIN_Close(*w);
      return 0;
    default: break;
  }
  MarkNameDialogChanged();
  // The command has run as a command of the dialog already.
  return 0;
}

ElementEntry NameEl(const CommandEntry* label, int kind, int number, int row, int column, int width,
                    std::uint32_t word = 0) {
  return El(&NameValue, label, kind, number, row, column, width, word);
}

ElementEntry NameRadio(const char* text, int number, std::uint32_t value, int row, int column, int width) {
  ElementEntry e = NameEl(nullptr, kKindRadio, number, row, column, width, value);
  e.text = text;
  return e;
}

constexpr int kNameDialogWidth = 50;

void BuildNameElements() {
  std::vector<ElementEntry>& l = g_name.elements;
  const NameLabels& t = kNameLabels;
  l.clear();
  ElementEntry channel = NameEl(nullptr, kKindChoice, kElChannel, 1, 1, 16, 256);
  channel.text = g_name.choices.c_str();
  l.push_back(channel);
  l.push_back(NameEl(&t.up, kKindButton, kElUp, 1, 17, 4));
  l.push_back(NameEl(&t.down, kKindButton, kElDown, 1, 21, 4));
  l.push_back(NameEl(nullptr, kKindField, kElName, 1, 26, 23, 255));
  l.push_back(Frame("\tchannel       name", 0, 2, 0, kNameDialogWidth));
  l.push_back(NameRadio("[:pulsehigh]+", kElPolarity, 0, 4, 1, 10));
  l.push_back(NameRadio("[:pulselow]-", kElPolarity, 1, 5, 1, 10));
  l.push_back(Frame("polarity", 3, 9, 0, 12));
  l.push_back(NameRadio("[:colorblack]Normal", kElMark, 0, 4, 13, 12));
  l.push_back(NameRadio("[:colorred]Red", kElMark, 1, 5, 13, 12));
  l.push_back(NameRadio("[:coloryellow]Mark", kElMark, 2, 6, 13, 12));
  l.push_back(Frame("color", 3, 9, 12, 14));
  l.push_back(NameRadio("Transient", kElTransient, 1, 4, 27, 22));
  l.push_back(NameRadio("FallingTransient", kElTransient, 4, 5, 27, 22));
  l.push_back(NameRadio("RisingTransient", kElTransient, 5, 6, 27, 22));
  l.push_back(NameRadio("NoTransient", kElTransient, 3, 7, 27, 22));
  l.push_back(NameRadio("Sync", kElTransient, 2, 8, 27, 22));
  l.push_back(Frame("configuration", 3, 9, 26, 24));
  l.push_back(NameEl(&t.set, kKindDefault, kElSet, 10, 1, 15));
  l.push_back(NameEl(&t.clear, kKindButton, kElClear, 10, 17, 15));
  l.push_back(NameEl(&t.cancel, kKindButton, kElCancel, 10, 34, 15));
  l.push_back(ElementEntry{});
}

std::string Choices() {
  std::string list = NAME_ChannelSelectionList();
  if (!list.empty() && list.back() == ',') list.pop_back();
  std::replace(list.begin(), list.end(), ',', '\x01');
  return list;
}

// Update pass of the dialog: new words and groups reach the channel
// field's choices (the controls are described again).
void NameDialogUpdate(WindowRecord& w) {
  NAME_RefreshChannelLists();
  std::string choices = Choices();
  if (choices != g_name.choices && !g_name.elements.empty()) {
    g_name.choices = std::move(choices);
    for (ElementEntry& e : g_name.elements)
      if (e.number == kElChannel && e.enable) e.text = g_name.choices.c_str();
    WIN_MarkElementsChanged(w, g_name.elements.data(), w.elementsVersion + 1);
  }
  WIN_KeepUpdating(w);
}

}  // namespace

// The name field for the next channel: a number at its end counts up.
std::string NAME_AdvanceName(const std::string& name) {
  if (name.empty()) return name;
  std::string s = name;
  const char last = s.back();
  if (!std::isdigit(static_cast<unsigned char>(last))) return {};
  if (last != '9') {
    s.back() = static_cast<char>(last + 1);
    return s;
  }
  if (s.size() >= 2 && s[s.size() - 2] >= '0' && s[s.size() - 2] <= '8') {
    s.back() = '0';
    ++s[s.size() - 2];
    return s;
  }
  s.pop_back();
  return s + "10";
}

std::string NAME_NameDialogLine(bool clear) {
  const NameDialogState& d = NAME_DialogState();
  if (clear) return "NAME.RES " + CommandChannel();
  std::string line = "NAME.S " + CommandChannel() + ' ';
  line += d.nameEdited && !d.userName.empty() ? d.userName : std::string(",");
  if (SettableKind(d.kind)) {
    if (d.polarity == 0 || d.polarity == 1) line += d.polarity == 1 ? " -" : " +";
    static const char* const kTransient[] = {"", " T", " S", " NT", " FT", " RT"};
    if (!NoTransients() && d.transient >= 1 && d.transient <= 5) line += kTransient[d.transient];
  }
  static const char* const kMark[] = {" NORMAL", " RED", " MARK"};
  if (d.mark >= 0 && d.mark <= 2) line += kMark[d.mark];
  return line;
}

namespace {

void PressSetOrClear(bool clear) {
  NameDialogState& d = NAME_DialogState();
  WindowRecord* w = NameWindow();
  // The command makes its channel current again, which loads that
  // channel's settings into the state: the dialog's own come back after it.
  const NameDialogState before = d;
  if (!RunIn(w, NAME_NameDialogLine(clear))) {
    d = before;
    return;
  }
  if (!d.current) return;
  const bool edited = before.nameEdited;
  const int polarity = before.polarity, transient = before.transient, mark = before.mark;
  const std::string name = ViewOf(d.current, d.currentPrefix).userName;
  Step(1);
  if (clear) {
    LoadState(nullptr, 0);
    return;
  }
  // "Set" goes on with the same settings and the next name.
  // A channel that takes no settings (a pattern output) is offered none.
  TakeChannel();
  const bool settable = d.current && ViewOf(d.current, d.currentPrefix).configurable;
  d.polarity = settable ? polarity : 255;
  d.transient = settable ? transient : 255;
  d.mark = settable ? mark : 255;
  d.userName = NAME_AdvanceName(name);
  d.nameEdited = edited;
}

}  // namespace

int NAME_ListCmd(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, kLeftColumns, 2, kLeftColumns, 1, 0);
  if (!w) return 1;
  NAME_RebuildTables();
  NameList& list = g_list.lists[w->number] = NameList{};
  Collect(list);
  w->contentHeight = static_cast<std::int32_t>(list.rows.size());
  w->contentWidth = kOpenWidth;
  w->draw = &ListDraw;
  w->elementCommand = &ListEvent;
  w->update = &ListUpdate;
  w->close = &ListClosed;
  w->buttonTable = g_listButtons;
  w->icon = kListKind;
  WIN_Open();
  return 1;
}

void NAME_OpenNameDialog(CommandEntry* row, int prefix) {
  LoadState(row, prefix);
  while (WindowRecord* w = NameWindow()) WIN_Close(*w);
  NAME_RefreshChannelLists();
  g_name.choices = Choices();
  BuildNameElements();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kNameDialogId);
  if (!w) return;
  w->ownerTag = kNameDialogId;
  w->title = "Change Name";
  w->icon = kDialogKind;
  w->update = &NameDialogUpdate;
  w->geometry.elements = g_name.elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = kNameDialogWidth;
  w->requestedHeight = 11;
  WIN_Open();
}

// ---- The "Define Word/Group" dialog ----------------------------------------------------------

namespace {

enum DefineElement : int {
  kElDefName = 1,
  kElAvailable,
  kElMembers,
  kElAdd,
  kElRemove,
  kElOk,
  kElCreate,
  kElDelete,
  kElDefCancel,
};

struct DefineDialog {
  std::string name;
  std::string available;  // every name, each followed by a comma
  std::string members;    // the same form
  std::string availableChoice;
  std::string memberChoice;
  std::vector<ElementEntry> elements;
};
DefineDialog g_define;

struct ModuleReset {
  static void Reset() {
    g_name = NameDialog{};
    g_define = DefineDialog{};
  }
};
KvnResetRegistration g_dialogReset(&ModuleReset::Reset);

struct DefineLabels {
  CommandEntry add = ButtonLabel("   ->   "), remove = ButtonLabel("   <-   ");
  CommandEntry ok = ButtonLabel("Ok"), create = ButtonLabel("Create"), del = ButtonLabel("Delete"), cancel = ButtonLabel("Cancel");
};
const DefineLabels kDefineLabels{};

WindowRecord* DefineWindow() { return WIN_FindByOwner(kDefineDialogId); }

bool HasPrefix(const std::string& text) {
  return text.size() >= 2 && text[1] == '.' && (std::toupper(static_cast<unsigned char>(text[0])) == 'W' ||
                                                 std::toupper(static_cast<unsigned char>(text[0])) == 'G');
}

// The name after its prefix is empty: Ok, Create and Delete wait.
bool NameMissing() {
  const std::string& n = g_define.name;
  const std::string rest = HasPrefix(n) ? n.substr(2) : n;
  return rest.find_first_not_of(' ') == std::string::npos;
}

void CollectName(const ListItem*, const char* name, const CommandEntry*, int, void* context) {
  auto& list = *static_cast<std::string*>(context);
  if (name && *name) list += std::string(name) + ',';
}

void RebuildAvailable() {
  g_define.available.clear();
  NAME_EnumerateAll(&CollectName, 3, &g_define.available);
}

// The lists were changed: the controls are described again.
void DefineListsChanged() {
  WindowRecord* w = DefineWindow();
  if (!w) return;
  for (ElementEntry& e : g_define.elements) {
    if (e.number == kElAvailable) e.text = g_define.available.c_str();
    if (e.number == kElMembers) e.text = g_define.members.c_str();
  }
  WIN_MarkElementsChanged(*w, g_define.elements.data(), w->elementsVersion + 1);
  w->redraw |= kRedrawFull;
}

// Adds the entry behind the selected member (at the end without one); the
// available selection moves on to the next entry.
void AddMember(const std::string& entry) {
  if (entry.empty()) return;
  std::vector<std::string> members = SplitList(g_define.members);
  const auto at = std::find(members.begin(), members.end(), g_define.memberChoice);
  members.insert(at == members.end() ? members.end() : at + 1, entry);
  g_define.members = JoinList(members, ',');
  g_define.memberChoice = entry;
  const std::vector<std::string> available = SplitList(g_define.available);
  const auto next = std::find(available.begin(), available.end(), entry);
  g_define.availableChoice = next != available.end() && next + 1 != available.end() ? *(next + 1) : std::string();
  DefineListsChanged();
}

// Removes the entry; the member after it becomes the selection.
void RemoveMember(const std::string& entry) {
  if (entry.empty()) return;
  std::vector<std::string> members = SplitList(g_define.members);
  const auto at = std::find(members.begin(), members.end(), entry);
  if (at == members.end()) return;
  const auto index = at - members.begin();
  members.erase(at);
  g_define.memberChoice = index < static_cast<std::ptrdiff_t>(members.size())
                              ? members[static_cast<std::size_t>(index)]
                              : std::string();
  g_define.members = JoinList(members, ',');
  DefineListsChanged();
}

void CloseDefine() {
  if (WindowRecord* w = DefineWindow()) WIN_Close(*w);
}

void PressDefine(int number) {
  WindowRecord* w = DefineWindow();
  if (number == kElDelete) {
    g_define.members.clear();
    g_define.memberChoice.clear();
    DefineListsChanged();
    RunIn(w, "NAME.DELETE " + g_define.name);
    return;
  }
  const bool group = !g_define.name.empty() && std::tolower(static_cast<unsigned char>(g_define.name[0])) == 'g';
  std::string line = (group ? "NAME.GROUP " : "NAME.WORD ") + g_define.name;
  const std::vector<std::string> members = SplitList(g_define.members);
  if (!members.empty()) line += ' ' + JoinList(members, ' ');
  if (RunIn(w, line) && number == kElOk) CloseDefine();
}

int DefineValue(const ElementEntry& e, ElementValueArgs& args) {
  DefineDialog& d = g_define;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      if (e.number == kElOk || e.number == kElCreate || e.number == kElDelete) return NameMissing() ? 2 : 0;
      return 0;
    case ElementCall::Text:
      if (e.number == kElDefName) return WIN_PutElementText(args, d.name);
      if (e.number == kElAvailable) return WIN_PutElementText(args, d.availableChoice);
      if (e.number == kElMembers) return WIN_PutElementText(args, d.memberChoice);
      return WIN_PutElementText(args, WIN_ElementLabel(e));
    case ElementCall::Command: break;
    default: return 0;
  }
  const std::string text = args.text ? args.text : "";
  switch (e.number) {
    case kElDefName:
      if (HasPrefix(text)) d.name = text.substr(0, 255);
      break;
    case kElAvailable:
      if (!text.empty() && text[0] == ',')
        AddMember(text.size() > 1 ? text.substr(1) : d.availableChoice);
      else
        d.availableChoice = text;
      break;
    case kElMembers:
      if (!text.empty() && text[0] == ',') {
        RemoveMember(text.size() > 1 ? text.substr(1) : d.memberChoice);
      } else if (text.find(',') != std::string::npos) {
        d.members = JoinList(SplitList(text), ',');
        d.memberChoice.clear();
        DefineListsChanged();
      } else {
        d.memberChoice = text;
      }
      break;
    case kElAdd: AddMember(d.availableChoice); break;
    case kElRemove: RemoveMember(d.memberChoice); break;
    case kElOk:
    case kElCreate:
    case kElDelete:
      if (!NameMissing()) PressDefine(e.number);
      break;
    case kElDefCancel: CloseDefine(); return 0;
    default: break;
  }
  if (WindowRecord* w = DefineWindow()) w->redraw |= kRedrawFull;
  return 0;
}

ElementEntry DefEl(const CommandEntry* label, int kind, int number, int row, int column, int width,
                   std::uint32_t word = 0) {
  return El(&DefineValue, label, kind, number, row, column, width, word);
}

constexpr int kDefineDialogWidth = 52;

void BuildDefineElements() {
  std::vector<ElementEntry>& l = g_define.elements;
  const DefineLabels& t = kDefineLabels;
  l.clear();
  l.push_back(Frame("name", 0, 2, 0, kDefineDialogWidth));
  l.push_back(DefEl(nullptr, kKindHotField, kElDefName, 1, 1, kDefineDialogWidth - 2, 255));
  l.push_back(Frame("\tavailable                selected", 3, 13, 0, kDefineDialogWidth));
  ElementEntry available = DefEl(nullptr, kKindList, kElAvailable, 4, 1, 20);
  available.endRow = 12;
  available.text = g_define.available.c_str();
  l.push_back(available);
  l.push_back(DefEl(&t.add, kKindButton, kElAdd, 6, 22, 8));
  l.push_back(DefEl(&t.remove, kKindButton, kElRemove, 9, 22, 8));
  ElementEntry members = DefEl(nullptr, kKindList, kElMembers, 4, 31, 20);
  members.endRow = 12;
  members.text = g_define.members.c_str();
  l.push_back(members);
  l.push_back(DefEl(&t.ok, kKindDefault, kElOk, 14, 1, 12));
  l.push_back(DefEl(&t.create, kKindStateButton, kElCreate, 14, 14, 12));
  l.push_back(DefEl(&t.del, kKindStateButton, kElDelete, 14, 27, 12));
  l.push_back(DefEl(&t.cancel, kKindButton, kElDefCancel, 14, 40, 12));
  l.push_back(ElementEntry{});
}

// Name field and members from a definition row.
void LoadDefinition(CommandEntry* row, bool isGroup) {
  const NameRow r{row, isGroup ? 'g' : 'w'};
  // The label holds the prefixed name.
  const std::string label = Trimmed(Label(*row));
  const bool prefixed = label.size() >= 2 && label[1] == '.';
  g_define.name = std::string(isGroup ? "g." : "w.") + (prefixed ? label.substr(2) : label);
  g_define.members = JoinList(Members(r), ',');
  g_define.memberChoice.clear();
}

}  // namespace

void NAME_OpenDefineDialog(CommandEntry* row, const char* name, bool isGroup) {
  g_define.availableChoice.clear();
  g_define.memberChoice.clear();
  if (row) {
    LoadDefinition(row, isGroup);
  } else if (name) {
    const char* p = name;
    while (*p == ' ') ++p;
    g_define.name = p;
    g_define.members.clear();
  } else {
    g_define.name = isGroup ? "g." : "w.";
    g_define.members.clear();
  }
  RebuildAvailable();
  CloseDefine();
  BuildDefineElements();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kDefineDialogId);
  if (!w) return;
  w->ownerTag = kDefineDialogId;
  w->title = "Define Word/Group";
  w->icon = kDialogKind;
  w->geometry.elements = g_define.elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = kDefineDialogWidth;
  w->requestedHeight = 15;
  WIN_Open();
}

bool NAME_RefreshDefineDialog(CommandEntry* row) {
  if (!DefineWindow()) return false;
  if (row) {
    bool group = false;
    for (CommandEntry* g = NAME_GroupTable(); g && g->flags != 0; ++g) group = group || g == row;
    LoadDefinition(row, group);
  }
  RebuildAvailable();
  DefineListsChanged();
  return true;
}
