// Editor windows.
#include "platform/win32/display/winedit.h"

#include <windows.h>

#include <richedit.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "platform/win32/display/winclip.h"
#include "platform/win32/display/wincontrol.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/display/wineditbuf.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winwindow.h"

namespace {

// Drives text editor windows: each is a frame window whose content area is replaced by a rich edit
// control, or a plain edit control where that cannot be created. Requests from the byte stream
// move the caret, replace a line, set bar messages or load text in chunks. In the other direction,
// the two window procedures turn keys, clicks and notifications into posted records about the
// caret, the focus and the text. The layer's own changes in a request run under a Changing mark,
// so that the frame procedure does not report them back as the user's. The helpers pick the
// message set by Rich(), which must match the kind of control created.
constexpr int kEditorControl = 0x104;
constexpr int kEditorBar = 0x10E;
constexpr int kEditorScale = 0x10F;
// The longest part of a line that a caret report carries. It must fit a 16-bit word, since
// EM_GETLINE takes the buffer size in one.
constexpr int kLineMax = 4095;

// One state for all editor windows, not one per window: a load that starts for one window discards
// an unfinished load of another.
struct EditorModule {
  std::string loading;
  // Set from the first chunk to the last. It tells an open load that is still empty from no load
  // at all.
  bool loadingOpen = false;
  HWND changing = nullptr;  // the frame whose text the layer itself changes
  // The caret after the last arrow key that was reported; -1 equals no real position, so the next
  // arrow key reports again.
  long lastCaret = -1;
  WNDPROC previous = nullptr;
};
EditorModule g_editor;

// Asked anew at each use, because creating an editor can clear the flag when the rich edit control
// fails.
bool Rich() { return WIN32_Display().richEditAvailable; }

// The window's extra word holds the number plus a base, so 0 means not set yet. That case and a
// null frame give -1.
int FrameNumber(HWND frame) {
  const int word = frame ? LOWORD(GetWindowLongA(frame, 0)) : 0;
  return word == 0 ? -1 : word - kWin32WindowWordBase;
}

// The caret: the end of the selection (rich edit) or its start.
long EditorCaret(HWND edit) {
  if (Rich()) {
    CHARRANGE range{};
    SendMessageA(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range.cpMax;
  }
  DWORD start = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return static_cast<long>(start);
}

// The rich edit message takes the position in the last parameter, the plain one in the first;
// swapping them would ask about the wrong position.
long EditorLineOf(HWND edit, long position) {
  return static_cast<long>(Rich() ? SendMessageA(edit, EM_EXLINEFROMCHAR, 0, position)
                                  : SendMessageA(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(position), 0));
}

void EditorSelect(HWND edit, long from, long to) {
  if (Rich()) {
    CHARRANGE range{from, to};
    SendMessageA(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  } else {
    SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(from), to);
  }
}

// Marks a frame for the length of a scope. Notifications arrive as sent messages while the change
// is still running, so the frame procedure sees the mark and stays silent. The destructor clears
// the mark instead of restoring an earlier one, so scopes must not be nested.
class Changing {
 public:
  explicit Changing(HWND frame) { g_editor.changing = frame; }
  ~Changing() { g_editor.changing = nullptr; }
  Changing(const Changing&) = delete;
  Changing& operator=(const Changing&) = delete;
};

// The whole text, as bytes. With one byte per character its offsets are also selection positions:
// rich edit counts a line end as one character and gets one line feed here, while a plain edit
// counts carriage return and line feed as two and keeps both.
std::string EditorTextOf(HWND edit) {
  if (Rich()) {
    // Rich edit keeps a line end as one carriage return: the text in the
    // system code page, each carriage return then a line feed.
    GETTEXTLENGTHEX length{GTL_NUMBYTES | GTL_PRECISE, CP_ACP};
    const LRESULT n = SendMessageA(edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    std::string text(static_cast<std::size_t>(std::max<LRESULT>(n, 0)) + 10, '\0');
    GETTEXTEX get{static_cast<DWORD>(text.size()), GT_DEFAULT, CP_ACP, nullptr, nullptr};
    const LRESULT got = SendMessageA(edit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
  }
  const int n = GetWindowTextLengthA(edit);
  std::string text(static_cast<std::size_t>(std::max(n, 0)) + 10, '\0');
  // The size passed counts the terminating zero, so n + 1 lets all n characters through.
  const int got = GetWindowTextA(edit, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// Posts one piece of text with its offset split into low and high word: 0x12345 goes out as 0x2345
// and 0x0001. The length has a single word, so a piece must stay below 65536 bytes.
void PostChunk(int number, std::uint32_t offset, std::string_view text) {
  const std::uint16_t words[] = {0x620D, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(offset & 0xFFFF),
                                 static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(text.size())};
  WIN32_PostRecord(words, text);
}

// Shows a text in the bar in place of its buttons. The bar may be missing, but the mode is still
// recorded. The requests use modes 2 to 4, which the focus loss handling leaves alone, as it
// resets mode 1 only.
void BarMessage(Win32WindowRecord& r, int mode, const std::string& text) {
  r.editorBarMode = static_cast<std::uint32_t>(mode);
  for (HWND button : r.editorButtons)
    if (button) ShowWindow(button, SW_HIDE);
  if (r.editorBar) {
    SetWindowTextA(r.editorBar, text.c_str());
    InvalidateRect(r.editorBar, nullptr, TRUE);
  }
}

// The frame's caption drawn active or inactive.
void DrawCaption(HWND frame, Win32WindowRecord* r, bool active) {
  // Stored before the message is sent, so code that runs during the send already sees the new
  // state.
  if (r) r->captionActive = active ? 1 : 0;
  SendMessageA(frame, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
}

// Reads up to a zero byte or the end of the stream, whichever comes first; a start at or past the
// end gives an empty text.
std::string EditorTextAt(std::span<const std::uint8_t> s, std::size_t at) {
  std::string t;
  for (std::size_t i = at; i < s.size() && s[i] != 0; ++i) t.push_back(static_cast<char>(s[i]));
  return t;
}

}  // namespace

void WIN32_EditorRequest(std::span<const std::uint8_t> s, std::size_t at) {
  // Window number and kind must both be present. A request cut short here or in its fixed fields
  // is dropped.
  if (at + 2 > s.size()) return;
  Win32WindowRecord* r = WIN32_Record(s[at]);
  const int number = s[at];
  const std::uint8_t kind = s[at + 1];
  at += 2;
  HWND edit = r ? r->contentArea : nullptr;
  if (!r || !edit) return;
  switch (kind) {
    case 4:
    case 5: {
      if (at + 2 > s.size()) return;
      std::uint32_t line = LoadU16LE(&s[at]);
      at += 2;
      // 0xFFFF announces a 32-bit line number in the next four bytes, for lines that do not fit 16
      // bits.
      if (line == 0xFFFF) {
        if (at + 4 > s.size()) return;
        line = LoadU32LE(&s[at]);
        at += 4;
      }
      if (at + 2 > s.size()) return;
      int column = LoadU16LE(&s[at]);
      if (column == 0) column = 1;
      const Changing mark(r->frame);
      const long target = line == 0 ? EditorLineOf(edit, EditorCaret(edit)) : static_cast<long>(line) - 1;
      const long start = static_cast<long>(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(target), 0));
      // EM_LINEINDEX gives -1 for a line past the end; the caret then stays where it was.
      if (start < 0) return;
      const long position = start + column - 1;
      EditorSelect(edit, position, position);
      SendMessageA(edit, EM_SCROLLCARET, 0, 0);
      break;
    }
    // Replaces the text of the caret's line with the text of the request. The line end lies
    // outside the selected range, so the following line is not joined on.
    case 6: {
      const std::string text = EditorTextAt(s, at);
      const Changing mark(r->frame);
      const long caret = EditorCaret(edit);
      long line = EditorLineOf(edit, caret);
      long start = static_cast<long>(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
      if (Rich()) {
        const long next = static_cast<long>(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0));
        // If the caret already stands at or after the start of the next line, that line is the one
        // to replace.
        if (next >= 0 && caret >= next) start = next;
      }
      // EM_LINELENGTH wants a character position within the line, not a line number, hence start.
      const long length = static_cast<long>(SendMessageA(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
      EditorSelect(edit, start, start + length);
      // TRUE lets the user undo the replacement.
      SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
      break;
    }
    case 8:
    case 9:
    case 10: BarMessage(*r, kind - 6, EditorTextAt(s, at)); break;
    // Nothing is sent here; the request is only noted. With number + 1, window 0 is stored as 1
    // and stays distinct from 0.
    case 16: WIN32_Deferred().editorToSend = number + 1; break;
    default: {
      // For the remaining kinds bit 0 opens a load and bit 1 finishes it: 3 carries a whole text
      // in one request, while 1, 0, 2 make a series of three.
      if (kind & 1) {
        if (at + 8 > s.size()) return;
        const std::uint32_t length = LoadU32LE(&s[at]);
        const std::uint32_t lineFeeds = LoadU32LE(&s[at + 4]);
        at += 8;
        g_editor.loading.clear();
        // The announced counts only size the reservation and are not checked against the text. It
        // is capped at 64 MiB, so a huge count cannot claim memory up front; a longer text still
        // grows the string.
        g_editor.loading.reserve(std::min<std::size_t>(static_cast<std::size_t>(length) + lineFeeds + 10, 1u << 26));
        g_editor.loadingOpen = true;
      }
      // Chunks that follow no opening request are dropped.
      if (!g_editor.loadingOpen) return;
      g_editor.loading += WIN32_EditorLoadChunk(EditorTextAt(s, at));
      if (kind & 2) {
        {
          const Changing mark(r->frame);
          // Leaves room to type 32000 bytes beyond the loaded text: 10000 bytes loaded give a
          // limit of 42000. For the plain edit, 0 selects its largest limit.
          if (Rich()) SendMessageA(edit, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(g_editor.loading.size() + 32000));
          else SendMessageA(edit, EM_LIMITTEXT, 0, 0);
          SetWindowTextA(edit, g_editor.loading.c_str());
        }
        g_editor.loading.clear();
        // clear() alone would keep the memory of a large text reserved.
        g_editor.loading.shrink_to_fit();
        g_editor.loadingOpen = false;
        WIN32_ReportEditorCaret(r->frame, 0x8000);
      }
      break;
    }
  }
}

// Posts the caret's line up to its line end, with the caret's column counted from 0. The code
// tells the occasion: 0x8001 for the Enter key, 0x8000 for the others. Windows without flag 0x200
// report nothing.
void WIN32_ReportEditorCaret(HWND frame, int code) {
  const int number = FrameNumber(frame);
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r || !r->contentArea || !(r->flags & 0x200)) return;
  HWND edit = r->contentArea;
  const long caret = EditorCaret(edit);
  const long line = EditorLineOf(edit, caret);
  const long start = static_cast<long>(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
  std::string text(kLineMax + 2, '\0');
  *reinterpret_cast<WORD*>(text.data()) = kLineMax;
  // EM_GETLINE reads the buffer size from the first word of the buffer, written just before, and
  // adds no terminating zero; the returned count alone gives the length.
  const LRESULT n = SendMessageA(edit, EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t cr = text.find('\r');
  if (cr != std::string::npos) text.resize(cr);
  const std::uint16_t words[] = {0x6211, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(text.size()),
                                 static_cast<std::uint16_t>(caret - start), static_cast<std::uint16_t>(code)};
  WIN32_PostRecord(words, text);
}

std::string WIN32_GetEditorText(int number) {
  Win32WindowRecord* r = WIN32_Record(number);
  return r && r->contentArea ? EditorTextOf(r->contentArea) : std::string();
}

void WIN32_SendEditorText(int number) {
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r || !r->contentArea) return;
  HWND edit = r->contentArea;
  if (!SendMessageA(edit, EM_GETMODIFY, 0, 0)) {
    // An unmodified text is not sent again: an empty piece at offset 0xFFFFFFFF says so.
    PostChunk(number, 0xFFFFFFFFu, {});
    return;
  }
  const std::string text = WIN32_EditorSentText(EditorTextOf(edit));
  // Without this reset, a second send with no edit in between would transfer the whole text again.
  SendMessageA(edit, EM_SETMODIFY, FALSE, 0);
  for (const Win32EditorChunk& c : WIN32_EditorChunks(text)) PostChunk(number, c.offset, c.text);
}

// Copies the text whether modified or not and leaves the modified flag as it is, so a later send
// is not affected.
void WIN32_CopyEditorText(int number) {
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r || !r->contentArea) return;
  const std::string text = WIN32_EditorSentText(EditorTextOf(r->contentArea));
  WIN32_ClipboardPiece(0, WIN32_EditorLoadChunk(text));
  WIN32_ClipboardFlush();
}

// Searches a fresh copy of the text from the current selection and selects the match: found at 120
// with 5 characters, 120 to 125. Returns 1 on a match; on 0 the selection is unchanged.
int WIN32_EditorFind(HWND edit, const std::string& what, bool forward, bool matchCase, bool wholeWord, bool keepView) {
  const std::string text = EditorTextOf(edit);
  DWORD start = 0, end = 0;
  if (Rich()) {
    CHARRANGE range{};
    SendMessageA(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    start = static_cast<DWORD>(range.cpMin);
    end = static_cast<DWORD>(range.cpMax);
  } else {
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  }
  const auto found = WIN32_FindInText(text, what, start, end, {forward, matchCase, wholeWord});
  if (!found) return 0;
  EditorSelect(edit, static_cast<long>(*found), static_cast<long>(*found + what.size()));
  if (!keepView) SendMessageA(edit, EM_SCROLLCARET, 0, 0);
  return 1;
}

void WIN32_EditorReplaceAll(bool wholeWord, HWND edit, const std::string& what, const std::string& replacement,
                            bool matchCase) {
  DWORD start = 0, end = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // The search starts from the selection, so the caret goes to the top first to cover the whole
  // text.
  EditorSelect(edit, 0, 0);
  // Each replacement moves the search on past itself: the next search
  // starts at the end of the replaced text.
  while (WIN32_EditorFind(edit, what, true, matchCase, wholeWord, true)) {
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(replacement.c_str()));
  }
  // The old positions are put back as numbers; they are not shifted by the lengths that the
  // replacements added or removed.
  EditorSelect(edit, static_cast<long>(start), static_cast<long>(end));
}

// Sits in front of the edit control's own procedure. Keys not consumed here must reach that
// procedure, or the control would not act on them.
LRESULT CALLBACK WIN32_EditorEditProc(HWND edit, UINT message, WPARAM w, LPARAM l) {
  HWND frame = GetParent(edit);
  switch (message) {
    case WM_KEYDOWN:
      if (w == VK_RETURN) {
        g_editor.lastCaret = -1;
        // Reported before the control handles the key, so the record holds the line as it was
        // before Enter.
        WIN32_ReportEditorCaret(frame, 0x8001);
        break;
      }
      if (w == VK_PAUSE) {
        if (HWND line = WIN32_Display().commandLine) SetFocus(line);
        return 0;
      }
      if (w == VK_LEFT || w == VK_RIGHT || w == VK_UP || w == VK_DOWN) {
        // Here the control goes first, since the caret has to move before it can be compared.
        const LRESULT result = CallWindowProcA(g_editor.previous, edit, message, w, l);
        // Without pointers EM_GETSEL returns start and end packed in one value. Extending a
        // selection from 5-5 to 5-6 changes it from 0x00050005 to 0x00060005, although the start
        // stays at 5.
        const long caret = Rich() ? EditorCaret(edit) : static_cast<long>(SendMessageA(edit, EM_GETSEL, 0, 0));
        if (caret != g_editor.lastCaret) {
          g_editor.lastCaret = caret;
          WIN32_ReportEditorCaret(frame, 0x8000);
        }
        return result;
      }
      break;
    case WM_LBUTTONUP: WIN32_ReportEditorCaret(frame, 0x8000); break;
    default: break;
  }
  return CallWindowProcA(g_editor.previous, edit, message, w, l);
}

LRESULT CALLBACK WIN32_EditorFrameProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  const int word = LOWORD(GetWindowLongA(window, 0));
  // While the window is being created its word can still be 0; the number then comes from the
  // display state.
  const int number = word ? word - kWin32WindowWordBase : d.creatingNumber;
  Win32WindowRecord* r = WIN32_Record(number);
  switch (message) {
    case WM_CREATE: {
      const LRESULT result = WIN32_ChildWndProc(window, message, w, l);
      if (!r) return result;
      // The edit control takes the place of the content area.
      RECT place{};
      if (r->contentArea) {
        GetWindowRect(r->contentArea, &place);
        // GetWindowRect gives screen coordinates, but a child window is placed in its parent's
        // client coordinates.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        DestroyWindow(r->contentArea);
      } else {
        GetClientRect(window, &place);
      }
      const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_NOHIDESEL | ES_AUTOVSCROLL |
                          ES_AUTOHSCROLL | ES_MULTILINE;
      HWND edit = nullptr;
      if (d.richEditAvailable) {
        edit = CreateWindowExA(0, "RichEdit20A", nullptr, style | ES_DISABLENOSCROLL, place.left, place.top,
                               place.right - place.left, place.bottom - place.top, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditorControl)), d.instance, nullptr);
        if (edit) {
          // Plain text mode can only be set while the control is empty, so it comes before any
          // text.
          SendMessageA(edit, EM_SETTEXTMODE, TM_PLAINTEXT, 0);
          SendMessageA(edit, EM_SETEDITSTYLE, 3, 35);
          // Rich edit sends no change or selection notices until asked; without this, edits and
          // selection changes would not reach the handlers below.
          SendMessageA(edit, EM_SETEVENTMASK, 0, ENM_SELCHANGE | ENM_CHANGE);
        }
      }
      if (!edit) {
        // Must be cleared along with the fallback, as the helpers would otherwise send rich edit
        // messages to a plain edit.
        d.richEditAvailable = false;
        edit = CreateWindowExA(0, "EDIT", nullptr, style, place.left, place.top, place.right - place.left,
                               place.bottom - place.top, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditorControl)), d.instance, nullptr);
      }
      if (edit) {
        // Tab stops are set in dialog units, four to an average character width: a tab width of 8
        // gives 32.
        const int tabs = d.editorTabWidth * 4;
        SendMessageA(edit, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabs));
        HFONT font = WIN32_CellFont(*r);
        if (!font) font = WIN32_Fonts().slots[0];
        if (font) SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        g_editor.previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WIN32_EditorEditProc)));
      }
      // Null if neither control could be created; the request and report functions then do nothing
      // for this window.
      r->contentArea = edit;
      // The button bar along the bottom, the scale box right of it.
      if (r->editorBarPresent && !r->editorBar) {
        const int row = WIN32_Fonts().barHeight;
        const int v = GetSystemMetrics(SM_CXVSCROLL), h = GetSystemMetrics(SM_CYHSCROLL);
        RECT client{};
        GetClientRect(window, &client);
        // For a client area of 640 by 480, a row of 25 and scroll bars of 17, the bar lies at 0,
        // 455 and is 623 wide; the scale box starts at 623 and is 17 by 8.
        r->editorBar = CreateWindowA("KVNSOFTBUTTON", nullptr, WS_CHILD | WS_VISIBLE, 0, client.bottom - row,
                                     client.right - v, row, window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditorBar)), d.instance, nullptr);
        r->editorScale = CreateWindowA("KVNSCALE", nullptr, WS_CHILD | WS_VISIBLE, client.right - v,
                                       client.bottom - row, v, row - h, window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditorScale)), d.instance, nullptr);
      }
      WIN32_LayoutButtonRow(window, number);
      return result;
    }
    case WM_SETFOCUS:
      if (r && r->contentArea) SetFocus(r->contentArea);
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      // Selection notices count only when the user caused them, not during the layer's own change
      // or while focus is being restored to this window.
      if (header && header->code == EN_SELCHANGE && g_editor.changing != window && d.focusRestore != window)
        WIN32_ReportEditorCaret(window, 0x8000);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(w) == kEditorControl && g_editor.changing != window) {
        switch (HIWORD(w)) {
          case EN_SETFOCUS:
            // A focus that the layer gives back itself is swallowed once: clearing the field makes
            // the next focus gain report normally.
            if (d.focusRestore == window) {
              d.focusRestore = nullptr;
            } else {
              WIN32_PostWords({0x620B, static_cast<std::uint16_t>(number), 6, 0, 0});
              WIN32_ReportEditorCaret(window, 0x8000);
              DrawCaption(window, r, true);
            }
            return 0;
          case EN_KILLFOCUS:
            WIN32_PostWords({0x620B, static_cast<std::uint16_t>(number), 7, 0, 0});
            DrawCaption(window, r, false);
            // A press on one of the bar's own buttons takes the focus
            // too: the bar keeps its buttons for it.
            if (r && r->editorBarMode == 1 && !(r->editorBar && IsChild(r->editorBar, GetFocus()))) {
              for (HWND button : r->editorButtons)
                if (button) ShowWindow(button, SW_HIDE);
              if (r->editorBar) InvalidateRect(r->editorBar, nullptr, TRUE);
              r->editorBarMode = 0;
            }
            return 0;
          case EN_CHANGE: WIN32_ReportEditorCaret(window, 0x8000); return 0;
          default: break;
        }
      }
      break;
    default: break;
  }
  return WIN32_ChildWndProc(window, message, w, l);
}
