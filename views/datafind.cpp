// The "Goto Location" and "Find in Memory" dialogs of the data windows.  Both
// only build command lines (Data.GOTO and Data.Find) and run them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "views/datamem.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// "FIOF" read as a little-endian word.
constexpr std::uint32_t kFindDialogId = 0x464F4946u;

// Numbers start at 1 because 0 is left to the text labels that Item() makes. DialogValue falls
// through to its default case for those.
enum DialogElement : int { kGotoAddress = 1, kGotoRun, kFindData, kFindRange, kFindUp, kFindDown, kFindNext,
                           kFindFirst, kFindClear, kCancel };

// State shared by both dialogs, of which one is open at a time under kFindDialogId. An open window
// holds a bare pointer into one of the element lists, so a list must not grow or move once it has
// been handed to OpenDialog.
struct DialogState {
  std::string gotoText;
  int owner = 0;  // the number of the data window the dialog belongs to
  std::vector<ElementEntry> gotoElements;
  std::vector<ElementEntry> findElements;
};
DialogState g_dlg;
// Drops the built element lists along with the typed address, so the next opening builds them
// again.
void DialogReset() { g_dlg = DialogState{}; }
KvnResetRegistration g_dialogReset(DialogReset);

// Copies at most capacity - 1 characters, terminates them and returns the number copied. With
// capacity 4, "Range" becomes "Ran" and the result is 3. A missing or zero-sized buffer gives 0.
int PutText(ElementValueArgs& args, const std::string& text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

// Both dialogs carry the same owner tag, so this closes whichever one is open and does nothing
// when there is none.
void CloseDialog() {
  if (WindowRecord* w = WIN_FindByOwner(kFindDialogId)) WIN_Close(*w);
}

// " /b" while the search goes backwards.
std::string Back() { return DATA_FindSetup().back ? " /b" : ""; }

// The range of the commands; " ," stands for none.
std::string RangePart() {
  // The text starts with a blank so that it can be appended straight to "Data.Find".
  const std::string range = DATA_FindRangeText();
  return range.empty() ? " ," : " " + range;
}

// The one callback behind the elements of both dialogs. For a command it returns 1 only when it
// has stored a command line in args.command; 0 means that there is nothing to run.
int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      return 0;
    case ElementCall::Text:
      switch (e.number) {
        case kGotoAddress: return PutText(args, g_dlg.gotoText);
        case kFindData: return PutText(args, DATA_FindPatternText());
        case kFindRange: return PutText(args, DATA_FindRangeText());
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      const std::string text = args.text ? args.text : "";
      std::string command;
      switch (e.number) {
        // The typed address is only remembered here; the command line is built when the Goto
        // button is pressed.
        case kGotoAddress: g_dlg.gotoText = text; return 0;
        case kGotoRun: command = "Data.GOTO " + g_dlg.gotoText; break;
        case kFindData: command = DATA_FindDataCommand(text); break;
        case kFindRange: command = DATA_FindRangeCommand(text); break;
        case kFindUp: command = DATA_FindDirectionCommand(true); break;
        case kFindDown: command = DATA_FindDirectionCommand(false); break;
        case kFindNext: command = DATA_FindNextCommand(); break;
        case kFindFirst: command = DATA_FindFirstCommand(); break;
        // Clearing acts on the search setup directly and needs no command line.
        case kFindClear: DATA_ClearFind(); return 0;
        case kCancel: CloseDialog(); return 0;
        default: return 0;
      }
      // An empty command means nothing to do, for instance "Find Next" while no pattern is set.
      if (command.empty() || !args.command) return 0;
      *args.command = command;
      return 1;
    }
    default: return 0;
  }
}

// These entries only carry the button labels: their pointer fields are null, and a press is
// handled by element number in DialogValue.
CommandEntry kLabelGoto{kCmdCommand, nullptr, nullptr, "Goto", 0, nullptr, nullptr};
CommandEntry kLabelCancel{kCmdCommand, nullptr, nullptr, " Cancel  ", 0, nullptr, nullptr};
CommandEntry kLabelUp{kCmdCommand, nullptr, nullptr, "  Up  ", 0, nullptr, nullptr};
CommandEntry kLabelDown{kCmdCommand, nullptr, nullptr, " Down ", 0, nullptr, nullptr};
CommandEntry kLabelNext{kCmdCommand, nullptr, nullptr, "Find Next", 0, nullptr, nullptr};
CommandEntry kLabelFirst{kCmdCommand, nullptr, nullptr, "Find First", 0, nullptr, nullptr};
CommandEntry kLabelClear{kCmdCommand, nullptr, nullptr, "  Clear  ", 0, nullptr, nullptr};

// kind: 5 edit field, 2 radio button, 3 button, 0 a text label.
ElementEntry Item(int number, int kind, const CommandEntry* label, const char* text, std::uint32_t word, int row,
                  int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);  // the end column, not the width
  e.entry = label;
  e.text = text;
  e.valueWord = word;
  e.value = &DialogValue;
  // The direction buttons show the search's direction byte.
  if (kind == 2) e.state = &DATA_FindSetup().back;
  return e;
}

// Built on first use and then returned unchanged. The rows run from 0 to 2, which is the height of
// 3 that DATA_OpenGotoDialog asks for; a new row needs both places changed.
const std::vector<ElementEntry>& GotoElements() {
  std::vector<ElementEntry>& list = g_dlg.gotoElements;
  if (!list.empty()) return list;
  list.push_back(Item(0, 0, nullptr, "Address", 0, 0, 0, 10));
  list.push_back(Item(kGotoAddress, 5, nullptr, nullptr, 256, 1, 0, 40));
  list.push_back(Item(kGotoRun, 3, &kLabelGoto, nullptr, 0, 2, 0, 10));
  list.push_back(Item(kCancel, 3, &kLabelCancel, nullptr, 0, 2, 30, 10));
  // The window gets the list as a pointer without a count, so the empty entry has to stay last.
  list.push_back(ElementEntry{});
  return list;
}

// Same scheme as GotoElements: rows 0 to 6 go with the height of 7 in DATA_OpenFindDialog, and the
// rightmost column used, 40, fits the requested width of 42.
const std::vector<ElementEntry>& FindElements() {
  std::vector<ElementEntry>& list = g_dlg.findElements;
  if (!list.empty()) return list;
  list.push_back(Item(0, 0, nullptr, "Data", 0, 0, 0, 10));
  list.push_back(Item(kFindData, 5, nullptr, nullptr, 256, 1, 0, 40));
  list.push_back(Item(0, 0, nullptr, "Range", 0, 2, 0, 10));
  list.push_back(Item(kFindRange, 5, nullptr, nullptr, 256, 3, 0, 40));
  // The words 1 and 0 are the two values of the direction flag that both radio buttons point to:
  // Up is backwards (/b), Down is forwards.
  list.push_back(Item(kFindUp, 2, &kLabelUp, nullptr, 1, 4, 0, 10));
  list.push_back(Item(kFindDown, 2, &kLabelDown, nullptr, 0, 4, 11, 10));
  list.push_back(Item(kFindNext, 3, &kLabelNext, nullptr, 0, 5, 0, 12));
  list.push_back(Item(kFindFirst, 3, &kLabelFirst, nullptr, 0, 5, 13, 12));
  list.push_back(Item(kFindClear, 3, &kLabelClear, nullptr, 0, 6, 0, 12));
  list.push_back(Item(kCancel, 3, &kLabelCancel, nullptr, 0, 6, 13, 12));
  list.push_back(ElementEntry{});
  return list;
}

// Closing gives the data window back its normal drawing.
void DialogClosed(WindowRecord&) {
  // The owner is remembered by number and looked up again here, so a data window that has been
  // closed meanwhile is simply skipped.
  if (WindowRecord* w = WIN_ByNumber(g_dlg.owner)) w->redraw |= kRedrawFull;
  g_dlg.owner = 0;
}

// Common part of both dialogs. A null start leaves the stored search range as it is; otherwise
// start and end replace it, for the Goto dialog as well.
void OpenDialog(const char* title, const std::vector<ElementEntry>& elements, int height, const AddressValue* start,
                const AddressValue& end) {
  // The data window it belongs to (an open dialog keeps its owner).
  const WindowRecord* current = WIN_Current();
  // Settled before WIN_Recreate and stored only after it: should the old dialog be closed on the
  // way, DialogClosed sets g_dlg.owner to 0 and the owner would be lost. Number 0 stands for no
  // window.
  const int owner = !current ? 0 : current->ownerTag == kFindDialogId ? g_dlg.owner : current->number;
  if (start) DATA_SetFindRange(*start, end);
  // The search goes on from the data track address.
  const TrackAddress& track = EMU_CoreState().trackData;
  if (track.valid) DATA_SetFindPosition(track.address);
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kFindDialogId);
  if (!w) return;
  g_dlg.owner = owner;
  // CloseDialog and the owner test above recognise the dialog by this tag.
  w->ownerTag = kFindDialogId;
  w->title = title;
  w->close = &DialogClosed;
  w->geometry.elements = elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = 42;  // the rows of its controls
  w->requestedHeight = height;
  WIN_Open();
}

}  // namespace

// Refers to the live dialog state, so the text changes with the next entry in the address field
// and is empty after a reset.
const std::string& DATA_GotoText() { return g_dlg.gotoText; }

void DATA_OpenGotoDialog(const AddressValue* start, const AddressValue& end) {
  OpenDialog("Goto Location", GotoElements(), 3, start, end);
}

void DATA_OpenFindDialog(const AddressValue* start, const AddressValue& end) {
  OpenDialog("Find in Memory", FindElements(), 7, start, end);
}

// Turns the stored pattern bytes back into command arguments: a format word for widths 2 to 4,
// then one hex number per item. Bytes need no format word.
std::string DATA_FindPatternText() {
  const FindSetup& f = DATA_FindSetup();
  if (f.length == 0) return "";
  std::string text;
  switch (f.itemWidth) {
    case 2: text = "%Word "; break;
    case 3: text = "%TByte "; break;
    case 4: text = "%Long "; break;
    default: break;
  }
  // A width below 1 counts as 1, otherwise the loop would not advance.
  const int w = std::max(f.itemWidth, 1);
  const bool little = EMU_IsLittleEndian() != 0;
  // Only whole items are shown: 5 bytes of width 2 give two items.
  for (int i = 0; i + w <= f.length; i += w) {
    std::uint32_t v = 0;
    // Puts the bytes together in target byte order. Bytes 34 12 of width 2 give 0x1234 on a
    // little-endian target (shifts 0, 8) and 0x3412 on a big-endian one (shifts 8, 0).
    for (int k = 0; k < w; ++k) v |= static_cast<std::uint32_t>(f.pattern[i + k]) << (8 * (little ? k : w - 1 - k));
    char hex[12];
    const int n = FMT_HexPrefixed(hex, v);
    if (i > 0) text += ' ';
    text.append(hex, static_cast<std::size_t>(n));
  }
  return text;
}

std::string DATA_FindRangeText() {
  const FindSetup& f = DATA_FindSetup();
  if (!f.hasRange) return "";
  char buffer[128];
  const int n = EMU_FormatAddressRange(buffer, &f.start, &f.end);
  // A negative length from the formatter yields an empty string.
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// New data with the range kept. Without a range and searching backwards, the text "1 2" gives
// "Data.Find , 1 2 /nf /b".
std::string DATA_FindDataCommand(const std::string& text) { return "Data.Find" + RangePart() + " " + text + " /nf" + Back(); }

// New range with the pattern kept, which has to be written out again in the command. An empty
// entry becomes ",", the sign for no range.
std::string DATA_FindRangeCommand(const std::string& text) {
  const std::string range = text.empty() ? "," : text;
  return "Data.Find " + range + " " + DATA_FindPatternText() + " /nf" + Back();
}

// The direction comes from the argument and not from Back(), because the setup still holds the old
// direction when the button is pressed.
std::string DATA_FindDirectionCommand(bool up) { return std::string("Data.Find , /nf") + (up ? " /b" : ""); }

// Names neither range nor pattern. Without a stored pattern it returns an empty string, which
// DialogValue treats as nothing to run.
std::string DATA_FindNextCommand() {
  if (DATA_FindSetup().length == 0) return "";
  return "Data.Find" + Back();
}

// Spells out range and pattern in full, unlike "Find Next", and goes without the /nf of the
// commands that edit the setup.
std::string DATA_FindFirstCommand() { return "Data.Find" + RangePart() + " " + DATA_FindPatternText() + Back(); }
