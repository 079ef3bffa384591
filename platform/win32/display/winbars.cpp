// The local button bar.
#include "platform/win32/display/winbars.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "core/host/os.h"
#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/wincontrol.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winrecords.h"

namespace {

constexpr int kFirstButton = 768;
constexpr int kLastButton = 817;
constexpr int kOwnerDrawn = 1023;
constexpr int kLabel = 0x10D;
constexpr int kInlineEdit = 0x105;
constexpr int kElementBase = 32000;
constexpr int kEditorElementBase = 0x7E00;
constexpr int kEditorButtons = 50;

WNDPROC g_barEditPrevious = nullptr;

// Layout slots of the special controls.
enum Slot { NextX = 0, AfterBar = 1, LabelSlot = 2, EditSlot = 3, WideSlot = 4, BarSlot = 5, DrawnSlot = 6 };

int BarNumber(HWND bar) {
  HWND frame = GetParent(bar);
  const int word = frame ? LOWORD(GetWindowLongA(frame, 0)) : 0;
  return word == 0 ? -1 : word - kWin32WindowWordBase;
}

HWND Special(Win32WindowRecord& r, Slot slot) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(r.buttonBarLayout[slot]));
}
void Keep(Win32WindowRecord& r, Slot slot, HWND w) {
  // The layout slots are 32-bit: the handles of this layer's own windows
  // fit (window handles are 32-bit values on 64-bit Windows too).
  r.buttonBarLayout[slot] = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(w));
}

HWND PlaceOrMake(HWND bar, HWND existing, const char* cls, DWORD style, DWORD exStyle, int x, int y, int width,
                 int height, int id, const std::string& text) {
  if (existing && IsWindow(existing)) {
    MoveWindow(existing, x, y, width, height, TRUE);
    SetWindowTextA(existing, text.c_str());
    ShowWindow(existing, SW_SHOW);
    return existing;
  }
  HWND w = CreateWindowExA(exStyle, cls, text.c_str(), style | WS_CHILD | WS_VISIBLE, x, y, width, height, bar,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), WIN32_Display().instance, nullptr);
  if (w) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(WIN32_Fonts().dialog[0]), FALSE);
  return w;
}

// A label without the picture part of "[icon]label".
std::string LabelText(const std::string& text) {
  if (text.size() > 1 && text[0] == '[' && text[1] != '[') {
    const std::size_t close = text.find(']');
    return close == std::string::npos ? std::string() : text.substr(close + 1);
  }
  return text.size() > 1 && text[0] == '[' ? text.substr(1) : text;
}

void PostInlineText(int number, std::string_view text) {
  const std::uint16_t words[] = {0x620E, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(text.size())};
  WIN32_PostRecord(words, text);
}

}  // namespace

void WIN32_ButtonBarRequest(std::span<const std::uint8_t> s, std::size_t at) {
  if (at >= s.size()) return;
  Win32WindowRecord* r = WIN32_Record(s[at++]);
  HWND bar = r ? r->buttonBar : nullptr;
  const Win32FontSet& f = WIN32_Fonts();
  RECT client{};
  if (bar) GetClientRect(bar, &client);
  const int height = client.bottom;
  int x = client.left;
  int pushed = 0;
  while (at < s.size() && s[at] != 0) {
    const std::uint8_t kindByte = s[at];
    at += 3;
    std::string text;
    while (at < s.size() && s[at] != 0) text.push_back(static_cast<char>(s[at++]));
    ++at;
    if (!r || !bar) continue;
    const int kind = kindByte & 0x7F;
    const int labelWidth = static_cast<int>(text.size()) * f.dialogCharWidth;
    switch (kind) {
      case 3:
      case 8: {
        HWND label = PlaceOrMake(bar, Special(*r, LabelSlot), "STATIC", SS_CENTER | SS_CENTERIMAGE, 0, x, 2,
                                 labelWidth, height - 4, kLabel, text);
        Keep(*r, LabelSlot, label);
        x += labelWidth;
        if (kind == 3) {
          HWND existing = Special(*r, EditSlot);
          const bool fresh = !existing || !IsWindow(existing);
          HWND edit = PlaceOrMake(bar, existing, "EDIT", ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN,
                                  WS_EX_CLIENTEDGE, x, 0, 10 * f.dialogCharWidth, height, kInlineEdit, "");
          if (fresh && edit) {
            const auto old = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WIN32_BarEditProc)));
            if (g_barEditPrevious && old != g_barEditPrevious) WIN32_WarningBox("wndproc changed");
            g_barEditPrevious = old;
          }
          Keep(*r, EditSlot, edit);
          r->inlineEdit = edit;
          x += 10 * f.dialogCharWidth + 10;
        }
        break;
      }
      case 9: {
        std::string value;
        if (text.size() >= 3) value = {static_cast<char>(text[2] + 47), text[0], text[1]};
        HWND gauge = PlaceOrMake(bar, Special(*r, BarSlot), "KVNDIALOGBAR", 0, 0, x, 2, 10 * f.dialogCharWidth,
                                 height - 4, kOwnerDrawn, value);
        Keep(*r, BarSlot, gauge);
        r->buttonBarLayout[AfterBar] = x + 10 * f.dialogCharWidth + 4;
        break;
      }
      case 10: {
        HWND drawn = PlaceOrMake(bar, Special(*r, DrawnSlot), "BUTTON", BS_OWNERDRAW, 0, r->buttonBarLayout[AfterBar],
                                 0, 10 * f.dialogCharWidth, height, kOwnerDrawn, text);
        Keep(*r, DrawnSlot, drawn);
        break;
      }
      case 4:
      case 5: {
        HWND wide = PlaceOrMake(bar, Special(*r, WideSlot), "BUTTON", BS_OWNERDRAW, 0, x, 0, 500, height, kOwnerDrawn,
                                text);
        if (wide && kind == 5 && f.dialog[1])
          SendMessageA(wide, WM_SETFONT, reinterpret_cast<WPARAM>(f.dialog[1]), FALSE);
        Keep(*r, WideSlot, wide);
        break;
      }
      default: {
        if (pushed >= 50) break;
        const int width = kind == 6 ? f.buttonWidth / 3 : kind == 7 ? f.buttonWidth * 2 / 3 : f.buttonWidth;
        HWND button = PlaceOrMake(bar, r->localButtonWindows[pushed], "BUTTON", BS_PUSHBUTTON, 0, x, 0, width, height,
                                  kFirstButton + pushed, LabelText(text));
        r->localButtonWindows[pushed] = button;
        if (button) EnableWindow(button, (kindByte & 0x80) == 0);
        x += width;
        ++pushed;
        break;
      }
    }
    r->buttonBarLayout[NextX] = x;
  }
  if (!r) return;
  r->localButtonCount = std::max<std::uint32_t>(r->localButtonCount, static_cast<std::uint32_t>(pushed));
  for (std::uint32_t i = static_cast<std::uint32_t>(pushed); i < r->localButtonCount && i < 50; ++i)
    if (r->localButtonWindows[i]) ShowWindow(r->localButtonWindows[i], SW_HIDE);
}

LRESULT CALLBACK WIN32_LocalButtonBarWndProc(HWND bar, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  const int number = BarNumber(bar);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(bar, &ps);
      RECT r{};
      GetClientRect(bar, &r);
      const Win32WindowRecord* rec = WIN32_Record(number);
      const bool scrolled = rec && rec->paneScrollY > 0;
      RECT fill = r;
      fill.bottom -= scrolled ? 2 : 1;
      FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &r, scrolled ? EDGE_ETCHED : BDR_RAISEDOUTER, BF_BOTTOM);
      EndPaint(bar, &ps);
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (!item || item->CtlID != kOwnerDrawn) break;
      WIN32_DrawLabelItem(*item);
      return TRUE;
    }
    case WM_COMMAND: {
      if (number < 0) break;
      const int id = LOWORD(w);
      const int code = HIWORD(w);
      if (id == kInlineEdit && code == EN_CHANGE) {
        HWND edit = reinterpret_cast<HWND>(l);
        char line0[257] = {}, line1[258] = {};
        *reinterpret_cast<WORD*>(line0) = 255;
        *reinterpret_cast<WORD*>(line1) = 256;
        const LRESULT n0 = SendMessageA(edit, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line0));
        std::string text(line0, static_cast<std::size_t>(std::max<LRESULT>(n0, 0)));
        if (SendMessageA(edit, EM_GETLINECOUNT, 0, 0) > 1) {
          const LRESULT n1 = SendMessageA(edit, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line1));
          text.append(line1, static_cast<std::size_t>(std::max<LRESULT>(n1, 0)));
          SetWindowTextA(edit, text.c_str());
          return 0;  // the text set again reports the joined line
        }
        PostInlineText(number, text);
        return 0;
      }
      if (code == BN_CLICKED && ((id >= kFirstButton && id <= kLastButton) || id == kOwnerDrawn)) {
        const std::uint16_t element = static_cast<std::uint16_t>(kElementBase + id);
        if (d.pickMode) {
          WIN32_PostWords({0x621D, static_cast<std::uint16_t>(number), element});
        } else {
          if (HWND frame = GetParent(bar)) SetFocus(frame);
          WIN32_PostWords({0x620A, static_cast<std::uint16_t>(number), element});
        }
        return 0;
      }
      break;
    }
    case WM_PARENTNOTIFY:
      if (LOWORD(w) == WM_LBUTTONDOWN) d.lastActive = GetParent(bar);
      break;
    default: break;
  }
  return DefWindowProcA(bar, message, w, l);
}

LRESULT CALLBACK WIN32_BarEditProc(HWND edit, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  if (message == WM_KEYDOWN && w == VK_PAUSE) {
    if (d.commandLine) SetFocus(d.commandLine);
    return 0;
  }
  if (message == WM_KEYDOWN && w == VK_ESCAPE) {
    if (d.pickMode) {
      d.pickMode = false;
      return 0;
    }
    HWND bar = GetParent(edit);
    const int number = BarNumber(bar);
    if (number >= 0) {
      SetWindowTextA(edit, "");
      PostInlineText(number, {});
      if (HWND frame = GetParent(bar)) SetFocus(frame);
    }
    return 0;
  }
  if (message == WM_CHAR && w == 27) return 0;
  if (message == WM_LBUTTONDOWN && d.pickMode) {
    WIN32_PostWords({0x621D, static_cast<std::uint16_t>(BarNumber(GetParent(edit))), 128});
    return 0;
  }
  return CallWindowProcA(g_barEditPrevious, edit, message, w, l);
}

namespace {

// The record of an editor bar: its frame's, or while the frame is being
// made, that of the window being created.
Win32WindowRecord* EditorBarRecord(HWND bar) {
  const int number = BarNumber(bar);
  return WIN32_Record(number >= 0 ? number : WIN32_Display().creatingNumber);
}

}  // namespace

LRESULT CALLBACK WIN32_EditorButtonBarWndProc(HWND bar, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  switch (message) {
    case WM_CREATE: {
      Win32WindowRecord* r = EditorBarRecord(bar);
      if (!r) return 0;
      const Win32FontSet& f = WIN32_Fonts();
      for (int i = 0; i < kEditorButtons; ++i) {
        HWND button = CreateWindowA("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, i * f.buttonWidth, 0,
                                    f.buttonWidth, f.barHeight, bar,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstButton + i)), d.instance, nullptr);
        if (!button) continue;
        SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(f.dialog[0]), FALSE);
        ShowWindow(button, SW_HIDE);
        r->editorButtons[i] = button;
      }
      r->editorBarMode = 1;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(bar, &ps);
      RECT c{};
      GetClientRect(bar, &c);
      FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
      const Win32WindowRecord* r = EditorBarRecord(bar);
      const std::uint32_t mode = r ? r->editorBarMode : 1;
      if (mode >= 2 && mode <= 4) {
        c.top += 3;
        DrawEdge(dc, &c, BDR_SUNKENOUTER, BF_RECT);
        if (mode != 2) {
          RECT inside{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
          FillRect(dc, &inside, WIN32_Brush(mode == 3 ? Win32Brush::P24 : Win32Brush::P49));
        }
        char text[257] = {};
        const int n = GetWindowTextA(bar, text, sizeof text);
        const HGDIOBJ old = SelectObject(dc, WIN32_Fonts().dialog[0]);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, WIN32_PaletteColour(mode == 2 ? 0 : 15));
        RECT place{c.left + 4, c.top, c.right - 4, c.bottom};
        DrawTextA(dc, text, n, &place, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(dc, old);
      }
      EndPaint(bar, &ps);
      return 0;
    }
    case WM_COMMAND: {
      const int id = LOWORD(w);
      if (HIWORD(w) != BN_CLICKED || id < kFirstButton || id > kLastButton) break;
      const int number = BarNumber(bar);
      if (number < 0) return 0;
      const int code = kEditorElementBase + id;
      if (d.pickMode) {
        WIN32_PostWords({0x621D, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(code)});
        return 0;
      }
      HWND frame = GetParent(bar);
      WIN32_ReportEditorCaret(frame, code);
      if (frame) SetFocus(frame);
      return 0;
    }
    case WM_PARENTNOTIFY:
      if (LOWORD(w) == WM_LBUTTONDOWN) d.lastActive = GetParent(bar);
      break;
    default: break;
  }
  return DefWindowProcA(bar, message, w, l);
}

void WIN32_SetEditorButtons(std::span<const std::uint8_t> s, std::size_t at) {
  if (at >= s.size()) return;
  Win32WindowRecord* r = WIN32_Record(s[at]);
  if (!r) return;
  const std::optional<int> count = WIN32_ApplySoftkeyLabels(s, at + 1, r->editorButtons, r->editorButtonFlags);
  if (!count) return;
  for (int i = 0; i < kEditorButtons; ++i)
    if (HWND button = r->editorButtons[i]) ShowWindow(button, i < *count ? SW_SHOWNA : SW_HIDE);
  if (r->editorBarMode != 1) {
    r->editorBarMode = 1;
    if (r->editorBar) InvalidateRect(r->editorBar, nullptr, TRUE);
  }
}
