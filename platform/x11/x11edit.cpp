// Editor windows: the core's requests on a window's text pane (operation
// 40: cursor, line replacement, status message, whole texts in pieces) and
// the reports of the pane's edits, cursor moves, focus and local softkeys.
#include <Xm/Label.h>
#include <Xm/Text.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/host/platform.h"
#include "platform/x11/x11priv.h"

namespace {

// Characters read on each side of the cursor for a line report, so a report copies at most 4096
// characters however long the text is. A line that starts further back is reported from the edge
// of that stretch, and its column counts from there.
constexpr long kReadAround = 2048;
// Limits the reported text only; the column of a cursor further right is still given in full.
constexpr std::size_t kLineMax = 1023;

// One transfer serves all windows: a starting piece, for whichever window, discards what was
// collected before.
struct EditModule {
  std::string transfer;       // the text collected over the pieces of a transfer
  std::size_t room = 0;       // what the first piece announced (plus 10)
  bool programmatic = false;  // the back end itself changes a pane
  // Set before a user's change and cleared by the value callback. Meanwhile PaneMoved stays
  // silent, so one keystroke gives one report, made from the changed text.
  bool pendingModify = false; // the user changed text; the value report follows
};

EditModule g;

void Reset() { g = EditModule{}; }
KvnResetRegistration g_reset(&Reset);

// Motif runs the callbacks inside the call that changes the pane, so a guard around that call
// keeps the core's own changes from being reported back. The destructor clears the flag instead of
// restoring it: guards must not be nested.
struct Programmatic {
  Programmatic() { g.programmatic = true; }
  ~Programmatic() { g.programmatic = false; }
  Programmatic(const Programmatic&) = delete;
  Programmatic& operator=(const Programmatic&) = delete;
};

// The position of the start of a 0-based line; the text's end for a line
// beyond the last one.
XmTextPosition LineStart(Widget pane, std::uint32_t line) {
  char* raw = XmTextGetString(pane);
  std::string_view text = raw ? std::string_view(raw) : std::string_view();
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      pos = text.size();
      break;
    }
    pos = nl + 1;
  }
  if (raw) XtFree(raw);
  return static_cast<XmTextPosition>(pos);
}

void ReplaceCursorLine(Widget pane, const std::string& text) {
  const XmTextPosition cursor = XmTextGetInsertionPosition(pane);
  char* raw = XmTextGetString(pane);
  std::string_view all = raw ? std::string_view(raw) : std::string_view();
  const std::size_t at = std::min(static_cast<std::size_t>(std::max<XmTextPosition>(cursor, 0)), all.size());
  // The search starts one before the cursor, because a newline right at the cursor ends this line
  // and does not start it. At 0 the subtraction would wrap and search the whole text.
  const std::size_t before = at == 0 ? std::string_view::npos : all.rfind('\n', at - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t after = all.find('\n', at);
  const std::size_t end = after == std::string_view::npos ? all.size() : after;
  // The view dies here; only the offsets are used from now on.
  if (raw) XtFree(raw);
  XmTextReplace(pane, static_cast<XmTextPosition>(start), static_cast<XmTextPosition>(end), XmStr(text.c_str()));
  // The cursor keeps its distance from the end of the line: what stood
  // behind it stays behind it.
  const std::size_t behind = std::min(end - at, text.size());
  // With "abcdef" and the cursor after "abcd", 2 characters stand behind it; replaced by "xyz",
  // the cursor lands at 3 - 2 = 1.
  const XmTextPosition cursorAt = static_cast<XmTextPosition>(start + text.size() - behind);
  XmTextSetInsertionPosition(pane, cursorAt);
  XmTextShowPosition(pane, cursorAt);
}

void ShowMessage(XWindowRecord& rec, int mode, const std::string& text) {
  if (!rec.softkeyMessage || !rec.softkeyFrame) return;
  XmString label = XmStringCreateLocalized(XmStr(text.c_str()));
  X11Args a;
  a.Ptr(XmNlabelString, label);
  XtSetValues(rec.softkeyMessage, a.list(), a.count());
  XmStringFree(label);
  // The mode is the operation less 6: 8 gives 2 and the status background, 9 gives 3, 10 gives 4.
  const Pixel background = mode == 3   ? static_cast<Pixel>(X11_PaletteEntry(24).pixel)
                           : mode == 4 ? static_cast<Pixel>(X11_PaletteEntry(49).pixel)
                                       : X11_Session().statusBackground;
  // Recomputes the foreground and shadow colours too, so the text stays readable on the new
  // background.
  XmChangeColor(rec.softkeyMessage, background);
  for (Widget key : rec.softkeys)
    if (key) XtUnmanageChild(key);
  XtManageChild(rec.softkeyFrame);
  rec.softkeyMode = static_cast<std::uint32_t>(mode);
}

// The text of a piece: up to its zero or the end of the request.
std::string PieceText(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return {};
  const void* zero = std::memchr(s.data() + pos, 0, s.size() - pos);
  const std::size_t end = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data()) : s.size();
  return std::string(reinterpret_cast<const char*>(s.data() + pos), end - pos);
}

void PaneChanged(Widget, XtPointer client, XtPointer) {
  // Cleared before the test below, so that a programmatic change cannot leave cursor reports
  // blocked.
  g.pendingModify = false;
  if (g.programmatic) return;
  const int window = static_cast<int>(X11_ClientValue(client));
  // FlushEditText sends the pane's text to the core only when this mark is set.
  if (XWindowRecord* rec = X11_LiveWindow(window)) rec->textModified = 1;
  X11_ReportCurrentLine(window, 0x8000, -1);
}

void PaneModifying(Widget, XtPointer, XtPointer) {
  if (!g.programmatic) g.pendingModify = true;
}

void PaneMoved(Widget, XtPointer client, XtPointer call) {
  if (g.programmatic || g.pendingModify) return;
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
  // Motif calls this before the cursor moves; the pane would still give the old position, so the
  // new one is passed along.
  X11_ReportCurrentLine(static_cast<int>(X11_ClientValue(client)), 0x8000, cb ? static_cast<long>(cb->newInsert) : -1);
}

void PaneFocus(Widget, XtPointer client, XtPointer) {
  const int window = static_cast<int>(X11_ClientValue(client));
  X11_PostWindowEvent(window, 6, 0, 0);
  X11_ReportCurrentLine(window, 0x8000, -1);
}

void PaneLeft(Widget, XtPointer client, XtPointer) {
  X11_PostWindowEvent(static_cast<int>(X11_ClientValue(client)), 7, 0, 0);
}

void LocalSoftkey(Widget w, XtPointer client, XtPointer) {
  const int i = static_cast<int>(X11_ClientValue(client));
  XtPointer data = nullptr;
  X11Args a;
  // The client data holds the key's index; the window number comes from the low byte of the
  // parent's user data.
  a.Ptr(XmNuserData, &data);
  XtGetValues(XtParent(w), a.list(), a.count());
  const int window = static_cast<int>(X11_ClientValue(data) & 0xFF);
  // In pick mode the press only names the key, ends the mode and reports no line.
  if (X11_PickMode()) {
    X11_SetPickMode(false);
    X11_UpdatePointerState();
    X11_PostWords({0x621D, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(0x8100 + i)});
    return;
  }
  X11_ReportCurrentLine(window, 0x8100 + i, -1);
}

}  // namespace

// For "one\ntwo\nsix" and cursor 5, the line runs from 4 to 7: text "two", column 1.
X11CurrentLine X11_LineAround(std::string_view text, std::size_t cursor) {
  cursor = std::min(cursor, text.size());
  const std::size_t before = cursor == 0 ? std::string_view::npos : text.rfind('\n', cursor - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t after = text.find('\n', cursor);
  const std::size_t end = after == std::string_view::npos ? text.size() : after;
  X11CurrentLine line;
  line.text = std::string(text.substr(start, std::min(end - start, kLineMax)));
  line.column = static_cast<int>(cursor - start);
  return line;
}

// A cursor of -1 means the insertion position, -2 two characters before it; other values are
// positions in the text. Windows without style bit 0x200 report nothing.
void X11_ReportCurrentLine(int window, int code, long cursor) {
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !rec->pane || !(rec->style & 0x200) || !X11_DisplayOpen() || !XmIsText(rec->pane)) return;
  const long insertion = static_cast<long>(XmTextGetInsertionPosition(rec->pane));
  if (cursor == -1) cursor = insertion;
  else if (cursor == -2) cursor = insertion - 2;
  cursor = std::max(cursor, 0L);
  // Cursor 5000 in a text of 6000 reads 3048 characters from 2952; the cursor is then at 2048 in
  // the buffer.
  const long from = std::max(0L, cursor - kReadAround);
  const long last = static_cast<long>(XmTextGetLastPosition(rec->pane));
  const int length = static_cast<int>(std::min(2 * kReadAround, std::max(0L, last - from)));
  std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
  if (length > 0 && XmTextGetSubstring(rec->pane, static_cast<XmTextPosition>(from), length, length + 1, buffer.data()) !=
                        XmCOPY_SUCCEEDED)
    return;
  buffer.resize(std::strlen(buffer.c_str()));
  const X11CurrentLine line = X11_LineAround(buffer, static_cast<std::size_t>(cursor - from));
  X11_PostFieldValue(window, line.column, code, line.text);
}

void X11_EditWindowOp(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos + 2 > s.size()) return;
  const int window = s[pos];
  const int sub = s[pos + 1];
  pos += 2;
  // The pane stays null for a closed display, a dead window or a pane that is no text widget; the
  // cases below rely on this.
  XWindowRecord* rec = X11_DisplayOpen() ? X11_LiveWindow(window) : nullptr;
  Widget pane = rec && rec->pane && XmIsText(rec->pane) ? rec->pane : nullptr;
  switch (sub) {
    case 4: case 5: {
      if (pos + 2 > s.size()) return;
      std::uint32_t line = LoadU16LE(s.data() + pos);
      pos += 2;
      // 0xFFFF announces a 32-bit line number in the next four bytes.
      if (line == 0xFFFF) {
        if (pos + 4 > s.size()) return;
        line = LoadU32LE(s.data() + pos);
        pos += 4;
      }
      if (pos + 2 > s.size()) return;
      const int column = LoadU16LE(s.data() + pos);
      if (!pane) return;
      Programmatic p;
      // Line and column count from 0, as the core sends them; a position
      // past the text is its end.
      const XmTextPosition last = XmTextGetLastPosition(pane);
      // A column beyond its line runs on into the following lines; only the end of the text stops
      // it.
      const XmTextPosition at = std::min<XmTextPosition>(LineStart(pane, line) + column, last);
      XmTextSetInsertionPosition(pane, at);
      XmTextShowPosition(pane, at);
      return;
    }
    case 6:
      if (pane) {
        Programmatic p;
        ReplaceCursorLine(pane, PieceText(s, pos));
      }
      return;
    case 8: case 9: case 10:
      if (rec) ShowMessage(*rec, sub - 6, PieceText(s, pos));
      return;
    case 16:
      // Only notes the request; X11_FlushPendingInput posts the text later.
      X11_SetEditTextRequest(window);
      return;
    default:
      break;
  }
  // A text transfer: bit 0 starts it with the announced sizes, bit 1 ends
  // it and shows the text.  Without a text pane there is nothing to show.
  if (!pane) {
    g.transfer = std::string();
    g.room = 0;
    return;
  }
  if (sub & 1) {
    if (pos + 8 > s.size()) return;
    // Added in 64 bits, so two large 32-bit sizes cannot wrap to a small room.
    const std::uint64_t size = static_cast<std::uint64_t>(LoadU32LE(s.data() + pos)) + LoadU32LE(s.data() + pos + 4) + 10;
    pos += 8;
    g.transfer.clear();
    g.room = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30));
  }
  const std::string piece = PieceText(s, pos);
  if (g.transfer.size() + piece.size() > g.room) {
    OS_ConsolePrint("editor text beyond its announced size: the rest is dropped");
    // With room 100 and 90 bytes held, a piece of 30 adds its first 10.
    g.transfer.append(piece, 0, g.room > g.transfer.size() ? g.room - g.transfer.size() : 0);
  } else {
    g.transfer += piece;
  }
  // Operation 3 starts and ends at once, for a text in one piece; 0 is a middle piece.
  if (sub & 2) {
    {
      Programmatic p;
      XmTextSetString(pane, XmStr(g.transfer.c_str()));
      // The core already has this text, so a later request for it is answered with offset -1 until
      // the user edits.
      rec->textModified = 0;
    }
    // Needed here because the guard silenced the callbacks that would have reported the line.
    X11_ReportCurrentLine(window, 0x8000, -1);
    g.transfer = std::string();
    g.room = 0;
  }
}

void X11_AddEditPaneCallbacks(Widget pane, int window) {
  XtPointer client = X11_ClientData(window);
  XtAddCallback(pane, XmNvalueChangedCallback, &PaneChanged, client);
  XtAddCallback(pane, XmNmodifyVerifyCallback, &PaneModifying, client);
  XtAddCallback(pane, XmNmotionVerifyCallback, &PaneMoved, client);
  XtAddCallback(pane, XmNfocusCallback, &PaneFocus, client);
  XtAddCallback(pane, XmNlosingFocusCallback, &PaneLeft, client);
}

void X11_AddLocalSoftkeyCallbacks(const XWindowRecord& rec) {
  // The client data is the key's index, not the window as for the pane callbacks; LocalSoftkey
  // adds it to 0x8100.
  for (std::size_t i = 0; i < rec.softkeys.size(); ++i)
    if (Widget key = rec.softkeys[i]) XtAddCallback(key, XmNactivateCallback, &LocalSoftkey, X11_ClientData(static_cast<long>(i)));
}
