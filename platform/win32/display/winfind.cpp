// The Edit menu's enabling and the Find and Replace dialogs.
#include "platform/win32/display/winfind.h"

#include <array>
#include <cstdint>

#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpump.h"
#include "platform/win32/display/winrecords.h"

namespace {

// Keeps the one open Find or Replace dialog and carries out searches in the active text window.
// The dialog writes its texts and flags into g_find, and its registered message or a menu command
// then leads through ActInActiveWindow to WIN32_FindInWindow. An editor's control is searched or
// changed directly, while other windows get the texts as a posted record. Since g_find outlives
// the dialog, a search can be repeated after it has closed. The Edit menu is enabled from the same
// state, the focus and the selection.
constexpr std::size_t kFindText = 100;

// The dialog is modeless and keeps pointers to the record and both buffers while it is open, so
// they must not live on a stack.
struct FindState {
  HWND dialog = nullptr;
  int kind = 0;
  FINDREPLACEA record{};
  std::array<char, kFindText> find{};
  std::array<char, kFindText> replace{};
} g_find;

// The low word of the window's first extra bytes holds the number plus kWin32WindowWordBase. Zero
// means not numbered and gives -1, as does a null frame.
int NumberOf(HWND frame) {
  const int word = frame ? LOWORD(GetWindowLongA(frame, 0)) : 0;
  return word == 0 ? -1 : word - kWin32WindowWordBase;
}

bool IsEditor(const Win32WindowRecord* r) { return r && (r->flags & 0x10) != 0; }

// What the Edit items act on.
enum class Target { CommandLine, Editor, TextWindow, None };

// If another program has the clipboard open, the answer is no text.
bool ClipboardHasText(HWND owner) {
  if (!OpenClipboard(owner)) return false;
  const bool text = IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_OEMTEXT);
  CloseClipboard();
  return text;
}

// The positions are fetched through pointers because the message's return value has only 16 bits
// for each, too few for a long text.
bool SelectionEmpty(HWND edit) {
  DWORD from = 0, to = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  return from == to;
}

// Both lengths share one word, a byte each, so the texts are cut to 255. "ab" and "xyz" give
// 0x0302 followed by "abxyz", which can only be split by these lengths.
void PostTexts(int number, int kind, const std::string& first, const std::string& second) {
  const std::string a = first.substr(0, 255), b = second.substr(0, 255);
  const std::uint16_t words[] = {0x6213, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(kind),
                                 static_cast<std::uint16_t>(a.size() | b.size() << 8)};
  WIN32_PostRecord(words, a + b);
}

// Case and whole word come from the flags the dialog last left in the record; the direction comes
// from the caller. Nothing happens without a numbered active window.
void ActInActiveWindow(int action, bool down) {
  const int number = NumberOf(WIN32_ActiveTextWindow());
  if (!WIN32_Record(number)) return;
  const DWORD flags = g_find.record.Flags;
  WIN32_FindInWindow((flags & FR_WHOLEWORD) != 0, action, g_find.find.data(), (flags & FR_MATCHCASE) != 0, number,
                     g_find.replace.data(), down);
}

}  // namespace

HWND WIN32_ActiveTextWindow() {
  const Win32DisplayState& d = WIN32_Display();
  if (d.mdiClient) {
    if (HWND child = reinterpret_cast<HWND>(SendMessageA(d.mdiClient, WM_MDIGETACTIVE, 0, 0))) return child;
  }
  // The remembered window may have been destroyed since, so its handle is checked.
  return d.lastActive && IsWindow(d.lastActive) ? d.lastActive : nullptr;
}

void WIN32_UpdateEditMenu(HWND frame, HMENU menu) {
  const Win32DisplayState& d = WIN32_Display();
  Target target = Target::None;
  HWND edit = nullptr;
  // The focus in the command line wins over any active window.
  if (d.commandLine && GetFocus() == d.commandLine) {
    target = Target::CommandLine;
    edit = d.commandLine;
  } else if (const Win32WindowRecord* r = WIN32_Record(NumberOf(WIN32_ActiveTextWindow()))) {
    if (IsEditor(r) && r->contentArea) {
      target = Target::Editor;
      edit = r->contentArea;
    } else if (r->flags & 0x78) {
      target = Target::TextWindow;
    }
  }
  const bool inEdit = target == Target::CommandLine || target == Target::Editor;
  const bool searched = g_find.find[0] != '\0';
  // The selection is asked for only when there is a control. Elsewhere it counts as not empty,
  // which leaves Cut and Delete enabled.
  const bool empty = inEdit && SelectionEmpty(edit);
  struct Item {
    int id;
    bool enabled;
  };
  const Item items[] = {
      {kWin32Paste, !inEdit || ClipboardHasText(frame)},
      {kWin32Undo, !inEdit || SendMessageA(edit, EM_CANUNDO, 0, 0) != 0},
      {kWin32Cut, !empty},
      {kWin32Delete, !empty},
      {kWin32Find, target != Target::CommandLine},
      {kWin32Replace, target == Target::Editor},
      {kWin32GotoLine, false},
      {kWin32FindNext, target != Target::CommandLine && searched},
      {kWin32ReplaceNext, target != Target::CommandLine && searched},
      {kWin32StorePosition, target != Target::CommandLine && target != Target::None},
      {kWin32RecallPosition, target != Target::CommandLine && target != Target::None},
      {kWin32GotoSelection, target != Target::CommandLine && target != Target::None},
  };
  for (const Item& item : items)
    EnableMenuItem(menu, static_cast<UINT>(item.id), MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
}

HWND WIN32_FindDialog() { return g_find.dialog && IsWindow(g_find.dialog) ? g_find.dialog : nullptr; }
int WIN32_FindDialogKind() { return WIN32_FindDialog() ? g_find.kind : 0; }

// Keeps at most one dialog open. The record is rebuilt each time, so earlier options are dropped,
// but the buffers still hold the last texts and the dialog shows them.
void WIN32_OpenFindReplace(int kind, HWND owner) {
  Win32DisplayState& d = WIN32_Display();
  if (HWND open = WIN32_FindDialog()) {
    if (g_find.kind == kind) {
      BringWindowToTop(open);
      return;
    }
    // Forgotten before it is destroyed, so that messages sent during the destruction find no open
    // dialog.
    g_find.dialog = nullptr;
    WIN32_SetFindDialog(nullptr);
    DestroyWindow(open);
  }
  if (!d.findReplaceMessage) d.findReplaceMessage = RegisterWindowMessageA(FINDMSGSTRINGA);
  FINDREPLACEA& f = g_find.record;
  f = FINDREPLACEA{};
  f.lStructSize = sizeof f;
  f.hwndOwner = owner;
  f.hInstance = d.instance;
  f.Flags = FR_DOWN;
  // The whole-word option only where the layer searches itself.
  if (!IsEditor(WIN32_Record(NumberOf(WIN32_ActiveTextWindow())))) f.Flags |= FR_HIDEWHOLEWORD;
  f.lpstrFindWhat = g_find.find.data();
  // The lengths count the closing zero, so a text has at most 99 characters.
  f.wFindWhatLen = static_cast<WORD>(g_find.find.size());
  f.lpstrReplaceWith = g_find.replace.data();
  f.wReplaceWithLen = static_cast<WORD>(g_find.replace.size());
  g_find.kind = kind;
  // Returns at once with the dialog's window, or null on failure, which WIN32_FindDialog then
  // reports as none.
  g_find.dialog = kind == kWin32Find ? FindTextA(&f) : ReplaceTextA(&f);
  WIN32_SetFindDialog(g_find.dialog);
  WIN32_EnableFindButton();
}

void WIN32_EnableFindButton() {
  HWND dialog = WIN32_FindDialog();
  if (!dialog) return;
  // The dialogs' action button is their default one, "Find Next".
  if (HWND button = GetDlgItem(dialog, IDOK)) EnableWindow(button, !WIN32_Display().busy);
}

// Repeats the find action with the stored texts and flags; 92 searches down, any other identifier
// up.
void WIN32_FindReplaceCommand(int identifier) { ActInActiveWindow(0, identifier == kWin32FindNext); }

void WIN32_FindReplaceMessage(const FINDREPLACEA& record) {
  // Sent when the dialog is closing: the handle is dropped and no search action follows.
  if (record.Flags & FR_DIALOGTERM) {
    g_find.dialog = nullptr;
    g_find.kind = 0;
    WIN32_SetFindDialog(nullptr);
    WIN32_PostWords({0x5000});
    return;
  }
  const bool down = (record.Flags & FR_DOWN) != 0;
  if (record.Flags & FR_FINDNEXT) ActInActiveWindow(0, down);
  else if (record.Flags & FR_REPLACE) ActInActiveWindow(1, down);
  else if (record.Flags & FR_REPLACEALL) ActInActiveWindow(2, down);
}

void WIN32_FindInWindow(bool wholeWord, int action, const std::string& find, bool matchCase, int number,
                        const std::string& replace, bool down) {
  const Win32WindowRecord* r = WIN32_Record(number);
  if (!r) return;
  // Bit 1 is up, 2 match case, 4 whole word; an upward search that matches case gives 3. The
  // posted kind has these in its high byte and the action in its low byte, here 0x0300.
  const int how = (down ? 0 : 1) | (matchCase ? 2 : 0) | (wholeWord ? 4 : 0);
  if (!IsEditor(r) || !r->contentArea) {
    PostTexts(number, action | how << 8, find, action == 0 ? std::string() : replace);
    return;
  }
  HWND edit = r->contentArea;
  switch (action) {
    case 0: {
      const bool found = WIN32_EditorFind(edit, find, down, matchCase, wholeWord, false) != 0;
      // Bit 8 marks a search done in the control and 16 a hit, so the example above becomes 27,
      // posted as 0x1B00. Replacing in an editor posts nothing.
      PostTexts(number, (how | 8 | (found ? 16 : 0)) << 8, find, {});
      break;
    }
    // TRUE lets the user undo the replacement.
    case 1: SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(replace.c_str())); break;
    case 2: WIN32_EditorReplaceAll(wholeWord, edit, find, replace, matchCase); break;
    default: break;
  }
}
