// The command area, the command line and the message line.
#include "platform/win32/display/wincommand.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/os.h"
#include "platform/win32/display/winctlread.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winrequest.h"
#include "window/paintwalk.h"

namespace {

constexpr int kPromptId = 0x10C;
constexpr int kCommandLineId = 0x105;
constexpr int kMessageLineId = 0x10D;
constexpr int kMaxLines = 10;
constexpr int kMaxLine = 4095;

// Set while the layer itself changes the command line, whose change
// notices are then not the user's.
bool g_programmatic = false;
// The last known selection of the command line (-1 none).
long g_lastSelection = -1;

constexpr int kSoftkeyBaseId = 768;
constexpr int kSoftkeyGap = 4;

// The softkey buttons, the flags word of each, how many are shown and how
// many the last request gave.
struct Softkeys {
  HWND buttons[kWin32Softkeys] = {};
  std::uint32_t flags[kWin32Softkeys] = {};
  int visible = 0;
  int count = 0;
} g_softkeys;

// The font of a softkey by its kind and font step.
HFONT SoftkeyFont(std::uint32_t flags) {
  const Win32FontSet& f = WIN32_Fonts();
  const auto or_dialog = [&f](HFONT font) { return font ? font : f.dialog[0]; };
  switch (flags & 0x1F) {
    case 7:
    case 8:
    case 10: return or_dialog(f.dialogBold);
    case 11: return or_dialog(f.dialogItalic);
    case 12:
    case 15: return or_dialog(f.dialogSerif);
    default: break;
  }
  const std::uint32_t step = flags & 0x300;
  if (step >= 0x200) return or_dialog(f.dialog[2]);
  if (step == 0x100) return or_dialog(f.dialog[1]);
  return f.dialog[0];
}

int TextWidth(HDC dc, HFONT font, const std::string& text) {
  if (!font) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

int LineHeight() { return WIN32_Fonts().commandLineHeight; }

int PromptLength(HWND prompt) {
  char text[101] = {};
  return prompt ? GetWindowTextA(prompt, text, sizeof text) : 0;
}

long Caret(HWND edit) {
  DWORD start = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return static_cast<long>(start);
}

void Post(long caret, int subCode, std::string_view line) {
  // The text and its length word travel in one host record.
  line = line.substr(0, std::min(line.size(), kHostRecordMax - 8 - 1));
  const std::size_t n = line.size();
  const std::uint16_t words[] = {0x6202, static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(caret),
                                 static_cast<std::uint16_t>(subCode)};
  WIN32_PostRecord(words, line);
}

void SetText(HWND edit, const char* text) {
  g_programmatic = true;
  SetWindowTextA(edit, text);
  g_programmatic = false;
}

}  // namespace

void WIN32_SendCommandLine(int subCode) {
  HWND edit = WIN32_Display().commandLine;
  if (!edit) return;
  const long caret = Caret(edit);
  int count = static_cast<int>(SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
  if (count > kMaxLines) count = kMaxLines;
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line(kMaxLine + 1, '\0');
    *reinterpret_cast<WORD*>(line.data()) = kMaxLine;
    const LRESULT n = SendMessageA(edit, EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() > 1 && subCode == 0) subCode = 1;
  if (subCode == 1) SetText(edit, "");
  if (lines.empty()) {
    Post(caret, subCode, {});
    return;
  }
  for (const std::string& line : lines) Post(caret, subCode, line);
}

void WIN32_LayoutCommandArea(HWND area) {
  Win32DisplayState& d = WIN32_Display();
  RECT client{};
  GetClientRect(area, &client);
  const int h = LineHeight();
  const int promptWidth = PromptLength(d.prompt) * WIN32_Fonts().message.width + 2;
  if (d.prompt) {
    MoveWindow(d.prompt, 5, 5, promptWidth, h, TRUE);
    InvalidateRect(d.prompt, nullptr, TRUE);
  }
  if (d.commandLine) {
    const int left = promptWidth + 7;
    MoveWindow(d.commandLine, left, 5, client.right - 5 - left, h, TRUE);
    RECT format{0, 0, client.right - 5 - left, h};
    const int fontHeight = WIN32_Fonts().message.height;
    if (h > fontHeight) OffsetRect(&format, 0, (h - fontHeight) / 2);
    SendMessageA(d.commandLine, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&format));
  }
  if (d.messageLine) MoveWindow(d.messageLine, 5, 5 + h, client.right - 10, h, TRUE);
  g_softkeys.visible = WIN32_VisibleSoftkeys(client.right, WIN32_Fonts().buttonWidth, kSoftkeyGap);
  // Keys the core gave no entry stay hidden.
  const int shown = std::min(g_softkeys.visible, g_softkeys.count);
  for (int i = 0; i < kWin32Softkeys; ++i)
    if (HWND key = g_softkeys.buttons[i]) ShowWindow(key, i < shown ? SW_SHOWNA : SW_HIDE);
}

LRESULT CALLBACK WIN32_CommandAreaProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  switch (message) {
    case WM_CREATE: {
      RECT client{};
      GetClientRect(window, &client);
      const int h = LineHeight();
      const auto id = [](int n) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(n)); };
      d.prompt = CreateWindowA("KVNPROMPT", "", WS_CHILD | WS_VISIBLE, 5, 3, 0, h, window, id(kPromptId), d.instance,
                               nullptr);
      d.commandLine = CreateWindowA("EDIT", "",
                                    WS_CHILD | WS_VISIBLE | ES_WANTRETURN | ES_NOHIDESEL | ES_AUTOHSCROLL |
                                        ES_AUTOVSCROLL | ES_MULTILINE,
                                    5, 3, client.right - 10, h, window, id(kCommandLineId), d.instance, nullptr);
      if (d.commandLine) {
        d.commandLinePrevious = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(d.commandLine, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WIN32_CommandLineProc)));
        if (HFONT font = WIN32_Fonts().messageLine) SendMessageA(d.commandLine, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
      }
      d.messageLine = CreateWindowA("KVNMESSAGE", nullptr, WS_CHILD | WS_VISIBLE, 5, h + 5, client.right - 10, h,
                                    window, id(kMessageLineId), d.instance, nullptr);
      const Win32FontSet& f = WIN32_Fonts();
      g_softkeys = Softkeys{};
      for (int i = 0; i < kWin32Softkeys; ++i) {
        HWND key = CreateWindowA("Button", "", WS_CHILD | BS_PUSHBUTTON, 3 + i * (f.buttonWidth + kSoftkeyGap),
                                 2 * h + 11, f.buttonWidth, f.barHeight, window, id(kSoftkeyBaseId + i), d.instance,
                                 nullptr);
        if (key && f.dialog[0]) SendMessageA(key, WM_SETFONT, reinterpret_cast<WPARAM>(f.dialog[0]), 0);
        g_softkeys.buttons[i] = key;
      }
      WIN32_LayoutCommandArea(window);
      return 0;
    }
    case WM_SIZE: WIN32_LayoutCommandArea(window); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      RECT client{};
      GetClientRect(window, &client);
      RECT edge{3, 3, client.right - 3, 2 * LineHeight() + 7};
      DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_SETCURSOR:
      if (d.busy) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        return 1;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(w) == kCommandLineId && HIWORD(w) == EN_CHANGE && !g_programmatic) {
        const LRESULT lines = SendMessageA(d.commandLine, EM_GETLINECOUNT, 0, 0);
        WIN32_SendCommandLine(lines > 1 ? 1 : 0);
      }
      if (LOWORD(w) >= kSoftkeyBaseId && LOWORD(w) < kSoftkeyBaseId + kWin32Softkeys && HIWORD(w) == BN_CLICKED) {
        const int key = LOWORD(w) - kSoftkeyBaseId;
        if (d.pickMode) {
          d.pickMode = false;
          SetCursor(LoadCursor(nullptr, IDC_ARROW));
          WIN32_PostWords({0x621D, 0xFFFF, static_cast<std::uint16_t>(256 + key)});
        } else {
          WIN32_SendCommandLine(256 + key);
          if (d.commandLine) SetFocus(d.commandLine);
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (d.pickMode) {
        d.pickMode = false;
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        WIN32_PostWords({0x621C, 4});
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(reinterpret_cast<HWND>(l) == d.messageLine ? COLOR_BTNFACE
                                                                                                   : COLOR_WINDOW));
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

LRESULT CALLBACK WIN32_CommandLineProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  const auto previous = [&]() {
    return d.commandLinePrevious ? CallWindowProcA(d.commandLinePrevious, window, message, w, l)
                                 : DefWindowProcA(window, message, w, l);
  };
  switch (message) {
    case WM_KEYDOWN:
      switch (w) {
        case VK_TAB:
          g_lastSelection = -1;
          WIN32_SendCommandLine(GetKeyState(VK_SHIFT) < 0 ? 8 : 7);
          return 0;
        case VK_RETURN:
          g_lastSelection = -1;
          WIN32_SendCommandLine(1);
          return 0;
        case VK_ESCAPE:
          g_lastSelection = -1;
          if (d.pickMode) {
            d.pickMode = false;
            return 0;
          }
          SetText(window, "");
          WIN32_SendCommandLine(4);
          return 0;
        case VK_UP: g_lastSelection = -1; WIN32_SendCommandLine(2); return 0;
        case VK_DOWN: g_lastSelection = -1; WIN32_SendCommandLine(3); return 0;
        case VK_LEFT:
        case VK_RIGHT: {
          // A key that does not move the caret (Left at the start) sends
          // nothing.
          if (g_lastSelection < 0) g_lastSelection = Caret(window);
          const LRESULT r = previous();
          const long selection = Caret(window);
          if (selection != g_lastSelection) {
            g_lastSelection = selection;
            WIN32_SendCommandLine(0);
          }
          return r;
        }
        default: break;
      }
      break;
    case WM_CHAR:
      if (d.keyCapture) {
        d.keyCapture = false;
        WIN32_PostWords({0x620F, static_cast<std::uint16_t>(w & 0xFF)});
        return 0;
      }
      if (w == '\t' || w == '\r' || w == '\n') return 0;
      break;
    case WM_LBUTTONDOWN:
      if (d.pickMode) {
        d.pickMode = false;
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        WIN32_PostWords({0x621C, 4});
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      g_lastSelection = -1;
      WIN32_SendCommandLine(0);
      break;
    default: break;
  }
  return previous();
}

LRESULT CALLBACK WIN32_MessageLineProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  switch (message) {
    case WM_CREATE: return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      const Win32Cell& cell = WIN32_Fonts().message;
      RECT client{};
      GetClientRect(window, &client);
      WIN32_BeginPaintRows(dc, cell.width, cell.height, cell.ascent, 0);
      if (!d.messageRows.empty()) WIN32_PaintRows(d.messageRows, 0);
      // The rest of the line is blank.
      const int x = WIN32_PaintState().x;
      if (x < client.right) {
        RECT rest{x, 0, client.right, client.bottom};
        FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (d.pickMode) {
        d.pickMode = false;
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        WIN32_PostWords({0x621C, 3});
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

LRESULT CALLBACK WIN32_PromptProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(window, message, w, l);
      InvalidateRect(window, nullptr, TRUE);
      UpdateWindow(window);
      return r;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      RECT client{};
      GetClientRect(window, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
      char text[257] = {};
      const int n = GetWindowTextA(window, text, sizeof text);
      HGDIOBJ old = SelectObject(dc, WIN32_Fonts().messageLine ? WIN32_Fonts().messageLine : GetStockObject(SYSTEM_FIXED_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, WIN32_PaletteColour(0));
      DrawTextA(dc, text, n, &client, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      SelectObject(dc, old);
      RECT edge = client;
      DrawEdge(dc, &edge, EDGE_ETCHED, BF_RIGHT);
      EndPaint(window, &ps);
      return 0;
    }
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

void WIN32_CommandLineRequest(std::span<const std::uint8_t> s, std::size_t at) {
  Win32DisplayState& d = WIN32_Display();
  if (at >= s.size()) return;
  const std::uint8_t flags = s[at++];
  const auto text = [&](std::string& out) {
    std::size_t end = at;
    while (end < s.size() && s[end] != 0) ++end;
    if (end >= s.size()) return false;
    out.assign(reinterpret_cast<const char*>(s.data() + at), end - at);
    at = end + 1;
    return true;
  };
  std::string prompt, line;
  if ((flags & 1) && !text(prompt)) return;
  if ((flags & 2) && !text(line)) return;
  if ((flags & 4) && at + 2 > s.size()) return;
  if (flags & 1 && d.prompt) {
    SetWindowTextA(d.prompt, prompt.c_str());
    if (d.commandArea) WIN32_LayoutCommandArea(d.commandArea);
  }
  if (flags & 2 && d.commandLine) SetText(d.commandLine, line.c_str());
  if (flags & 4 && d.commandLine) {
    const WPARAM cursor = static_cast<WPARAM>(s[at] | s[at + 1] << 8);
    SendMessageA(d.commandLine, EM_SETSEL, cursor, static_cast<LPARAM>(cursor));
  }
  if (flags & 8 && d.commandLine) SetFocus(d.commandLine);
}

void WIN32_MessageLineRequest(std::span<const std::uint8_t> s, std::size_t at) {
  Win32DisplayState& d = WIN32_Display();
  if (at + 1 > s.size()) return;
  // Only the row data of this request are kept.
  const std::optional<std::size_t> end = WIN32_PaintStreamEnd(s, at + 1);
  if (!end) return;
  d.messageRows.assign(s.begin() + static_cast<std::ptrdiff_t>(at + 1), s.begin() + static_cast<std::ptrdiff_t>(*end));
  if (d.messageLine) {
    InvalidateRect(d.messageLine, nullptr, FALSE);
    UpdateWindow(d.messageLine);
  }
}

void WIN32_FocusCommandLine() {
  Win32DisplayState& d = WIN32_Display();
  if (d.commandLine) SetFocus(d.commandLine);
  d.keyCapture = true;
}

std::optional<int> WIN32_ApplySoftkeyLabels(std::span<const std::uint8_t> s, std::size_t at, std::span<HWND> buttons,
                                            std::span<std::uint32_t> stored, std::size_t* end) {
  const std::optional<Win32SoftkeyRequest> q = WIN32_ReadSoftkeyRequest(s, at);
  if (!q) return std::nullopt;
  if (end) *end = q->end;
  const Win32FontSet& f = WIN32_Fonts();
  HDC dc = GetDC(nullptr);
  for (std::size_t i = 0; i < q->entries.size() && i < buttons.size() && i < stored.size(); ++i) {
    const Win32SoftkeyEntry& e = q->entries[i];
    const std::string label = WIN32_SoftkeyLabel(e.label);
    std::uint32_t flags = e.flags;
    if (e.label.size() > 5 && dc) {
      const int plain = TextWidth(dc, f.dialog[0], e.label);
      const int second = plain > f.buttonWidth - 2 ? TextWidth(dc, f.dialog[1] ? f.dialog[1] : f.dialog[0], e.label) : 0;
      flags |= WIN32_SoftkeyFontStep(e.label.size(), plain, second, f.buttonWidth);
    }
    HWND key = buttons[i];
    if (flags != stored[i]) {
      if (key && ((flags ^ stored[i]) & 0x31F))
        SendMessageA(key, WM_SETFONT, reinterpret_cast<WPARAM>(SoftkeyFont(flags)), FALSE);
      if (key && ((flags ^ stored[i]) & 0x80)) EnableWindow(key, (flags & 0x80) == 0);
      stored[i] = flags;
    }
    if (key) SetWindowTextA(key, label.c_str());
  }
  if (dc) ReleaseDC(nullptr, dc);
  return q->count;
}

void WIN32_SoftkeyRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const std::optional<int> count = WIN32_ApplySoftkeyLabels(s, at, g_softkeys.buttons, g_softkeys.flags);
  if (!count) return;
  if (g_softkeys.count != *count) {
    g_softkeys.count = *count;
    if (HWND area = WIN32_Display().commandArea) WIN32_LayoutCommandArea(area);
  }
}

void WIN32_BlankSoftkeys(int count) {
  if (count < 0) count = g_softkeys.count;
  for (int i = 0; i < count && i < kWin32Softkeys; ++i) {
    g_softkeys.flags[i] |= 0x80;
    if (HWND key = g_softkeys.buttons[i]) {
      SetWindowTextA(key, "");
      if (IsWindowEnabled(key)) EnableWindow(key, FALSE);
    }
  }
}

int WIN32_VisibleSoftkeyCount() { return g_softkeys.visible; }

HWND WIN32_Softkey(int index) {
  return index >= 0 && index < kWin32Softkeys ? g_softkeys.buttons[index] : nullptr;
}
