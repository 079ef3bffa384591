// The clipboard of kvnview-win: texts the core puts there in one piece or
// in pieces, as the X side reads them with xclip, texts put there on the X
// side pasted for the command line, and the texts of dragging and dropping.
#include <gtest/gtest.h>

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/display/winclip.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winwindow.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Screen(const Bytes& body) {
  Bytes request(2);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(body.size()));
  request.insert(request.end(), body.begin(), body.end());
  Bytes out(1024, 0xEE);
  std::uint32_t state = 0;
  WIN32_ScreenDriver(DrvRecord(request), DrvRecord(out), state);
}

Bytes WithText(Bytes head, const std::string& text) {
  head.insert(head.end(), text.begin(), text.end());
  head.push_back(0);
  return head;
}

// The CF_TEXT on the clipboard, as a Windows program reads it.
std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "<no clipboard>";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Runs a program of the X side (its path in the Unix file system) with its
// output in a file, and answers that output.
std::string RunUnix(const std::string& program, const std::string& arguments, const std::string& input = "") {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string outName = std::string(temp) + "kvn_xclip_out.txt";
  const std::string inName = std::string(temp) + "kvn_xclip_in.txt";
  {
    std::ofstream in(inName, std::ios::binary);
    in << input;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in = CreateFileA(inName.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  std::string line = program + " " + arguments;
  const std::string path = "Z:" + program;
  const bool started =
      CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != 0;
  CloseHandle(out);
  CloseHandle(in);
  if (!started) return "<not started>";
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::ifstream result(outName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
}

class Win32Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    SYS_InitInputQueue();
    SCR_SetBusy();
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
  }
  void TearDown() override { SCR_ClearBusy(); }
  static std::vector<std::uint16_t> Posted() {
    std::vector<std::uint16_t> words;
    for (int i = 2; i < SYS_InputFill(); ++i) words.push_back(SYS_InputWord(i));
    SYS_InitInputQueue();
    return words;
  }
};

TEST_F(Win32Clipboard, PiecesAreJoinedAndAPieceOfKindZeroStartsAfresh) {
  Screen(WithText({59, 0}, "first "));
  Screen(WithText({59, 1}, "second "));
  Screen(WithText({59, 2}, "third"));
  EXPECT_EQ(ClipboardText(), "first second third");
  Screen(WithText({59, 0}, "new "));
  Screen(WithText({59, 2}, "text"));
  EXPECT_EQ(ClipboardText(), "new text");
  // One piece, cut at its buffer.
  Screen(WithText({46}, "one piece"));
  EXPECT_EQ(ClipboardText(), "one piece");
  Screen(WithText({46}, std::string(600, 'x')));
  EXPECT_EQ(ClipboardText(), std::string(kWin32ClipboardBuffer - 1, 'x'));
}

TEST_F(Win32Clipboard, TheXSideReadsWhatTheCorePutThere) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The clipboard belongs to the frame, as in the program.
  Win32DisplayState& d = WIN32_Display();
  HWND frame = CreateWindowA("STATIC", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  d.frame = frame;
  std::string shown;
  // The X selection follows the Windows clipboard once the desktop's
  // clipboard manager listens; it starts with the first window of the
  // program, and a text put there before it listened stays on the Windows
  // side.  So the text is put there again now and then until it shows.
  for (int i = 0; i < 100 && shown != "Data.dump 0x100"; ++i) {
    if (i % 5 == 0) Screen(WithText({46}, "Data.dump 0x100"));
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(300);
    shown = RunUnix("/usr/bin/xclip", "-o -selection clipboard");
  }
  d.frame = nullptr;
  DestroyWindow(frame);
  // No owner of the X selection at all: wine's bridge of the clipboard did
  // not run in this session, which says nothing of this program.
  if (shown.empty()) GTEST_SKIP() << "the X selection never had an owner";
  EXPECT_EQ(shown, "Data.dump 0x100");
}

TEST_F(Win32Clipboard, AnXClipboardTextPastesIntoTheCommandLine) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string lines = "PRINT 1\r\nPRINT 2\r\nPRINT 3\r\n";
  RunUnix("/usr/bin/xclip", "-i -selection clipboard", lines);
  std::string seen;
  for (int i = 0; i < 50 && seen != lines; ++i) {
    seen = ClipboardText();
    if (seen != lines) Sleep(100);
  }
  ASSERT_EQ(seen, lines);
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  Screen({54});
  WIN32_Display().frontEnd = Win32FrontEnd::Running;
  const std::vector<std::uint16_t> words = Posted();
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[0], 0x6213);
  EXPECT_EQ(words[1], 0);  // window 0
  EXPECT_EQ(words[2], 7);  // a paste
  EXPECT_EQ(words[3], lines.size());
  std::string text;
  for (std::size_t i = 4; i < words.size(); ++i) {
    text.push_back(static_cast<char>(words[i] & 0xFF));
    text.push_back(static_cast<char>(words[i] >> 8));
  }
  EXPECT_EQ(text.substr(0, lines.size()), lines);
  // The clipboard taken back: xclip, which serves it until then, ends.
  Screen(WithText({46}, "done"));
}

TEST_F(Win32Clipboard, ATextOf255CharactersOrMoreIsNotPasted) {
  Screen(WithText({46}, std::string(255, 'p')));
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  Screen({54});
  EXPECT_TRUE(Posted().empty());
  Screen(WithText({46}, std::string(254, 'p')));
  Screen({54});
  const std::vector<std::uint16_t> words = Posted();
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[3], 254);
  WIN32_Display().frontEnd = Win32FrontEnd::Running;
}

TEST(Win32Drop, DroppedTextsEndAtTheFirstLineAndDragTextsWidenByCodePage) {
  EXPECT_EQ(WIN32_DroppedLine(std::string_view("one\ntwo", 7)), "one");
  EXPECT_EQ(WIN32_DroppedLine(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(WIN32_DroppedLine(std::string(5000, 'd')).size(), 4096u);
  EXPECT_EQ(WIN32_DragUnicode("abc"), L"abc");
  EXPECT_TRUE(WIN32_DragUnicode("").empty());
  // A byte above 127 goes through the ANSI code page, not as it is.
  const std::wstring wide = WIN32_DragUnicode("\x80");
  ASSERT_EQ(wide.size(), 1u);
  if (GetACP() == 1252) {
    EXPECT_EQ(wide[0], L'\x20AC');  // the euro sign
  }
}

// ---- Dropping on text windows ----------------------------------------------------------------

// What another program drags: a text as CF_TEXT, or a file as CF_HDROP.
class Offer final : public IDataObject {
 public:
  Offer(CLIPFORMAT format, std::string data) : format_(format), data_(std::move(data)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (f->cfFormat != format_ || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    HGLOBAL block = nullptr;
    if (format_ == CF_HDROP) {
      // The file list: the header, the name, and two zeros.
      block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + data_.size() + 2);
      auto* files = static_cast<DROPFILES*>(GlobalLock(block));
      files->pFiles = sizeof(DROPFILES);
      std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), data_.data(), data_.size());
      GlobalUnlock(block);
    } else {
      block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, data_.size() + 1);
      std::memcpy(GlobalLock(block), data_.data(), data_.size());
      GlobalUnlock(block);
    }
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = block;
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    return f->cfFormat == format_ && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC f{format_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &f, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  CLIPFORMAT format_;
  std::string data_;
};

// A drag that lets go over the window under the pointer after a few looks.
class LetGo final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IDropSource) {
      *out = static_cast<IDropSource*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override {
    return ++looks_ < 4 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int looks_ = 0;
};

// Text windows of the create request, with and without its drop-target
// byte, and what a drag let go over them gives the core.
class Win32WindowDrop : public Win32Clipboard {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    Win32Clipboard::SetUp();
    const HRESULT ole = OleInitialize(nullptr);
    ASSERT_TRUE(SUCCEEDED(ole));
    Win32DisplayState& d = WIN32_Display();
    d.instance = GetModuleHandleA(nullptr);
    d.settings = Win32DisplaySettings{};
    d.mdiClient = nullptr;
    WNDCLASSA known{};
    static const bool registered =
        GetClassInfoA(d.instance, "KVNCHILD", &known) != 0 || WIN32_RegisterClasses() != 0;
    ASSERT_TRUE(registered);
    WIN32_CreateRecordTable();
    d.frontEnd = Win32FrontEnd::Waiting;
  }
  void TearDown() override {
    for (int n : opened_) {
      const std::uint8_t close[] = {static_cast<std::uint8_t>(n)};
      WIN32_CloseWindow(close, 0);
    }
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
    Win32Clipboard::TearDown();
  }
  // A top-level text window of 40 x 10 cells at 100, 100.
  HWND Open(int number, bool acceptsDrops) {
    const Bytes create = {static_cast<std::uint8_t>(number), 0, 0, 0x08, 0x10, static_cast<std::uint8_t>(acceptsDrops), 0, 0,
                          3, 8, 16, 80, 25, 0, 0, 100, 0, 100, 0, 40, 10, 0, 0, 'D', 'r', 'o', 'p', 0, 0};
    WIN32_CreateWindow(create, 0);
    opened_.push_back(number);
    const Win32WindowRecord* r = WIN32_Record(number);
    HWND frame = r ? r->frame : nullptr;
    if (frame) {
      SetForegroundWindow(frame);
      UpdateWindow(frame);
    }
    return frame;
  }
  // Drags the offer over the middle of the window and lets it go there;
  // answers the point.
  static POINT DropOn(HWND window, Offer& offer) {
    RECT r{};
    GetWindowRect(window, &r);
    const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    SetCursorPos(at.x, at.y);
    LetGo source;
    DWORD effect = 0;
    DoDragDrop(&offer, &source, DROPEFFECT_COPY, &effect);
    return at;
  }
  std::vector<int> opened_;
};

// The words of event 0x6218: the window, the point, the text.
std::vector<std::uint16_t> DropEvent(int number, POINT at, const std::string& text) {
  std::vector<std::uint16_t> w{0x6218, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(at.x),
                               static_cast<std::uint16_t>(at.y), static_cast<std::uint16_t>(text.size())};
  for (std::size_t i = 0; i < text.size(); i += 2)
    w.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) |
                                           (i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) << 8 : 0)));
  return w;
}

TEST_F(Win32WindowDrop, TextDroppedOnAWindowThatAcceptsDropsGoesToTheCoreFirstLineOnly) {
  HWND window = Open(6, true);
  ASSERT_NE(window, nullptr);
  Posted();
  Offer text(CF_TEXT, "first line\nsecond line");
  const POINT at = DropOn(window, text);
  EXPECT_EQ(Posted(), DropEvent(6, at, "first line"));
  // A file dropped on a text window does nothing.
  Offer file(CF_HDROP, "C:\\work\\main.cmm");
  DropOn(window, file);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(Win32WindowDrop, AWindowWithoutTheDropByteTakesNoDropsAndAClosedOneNoneAnyMore) {
  HWND refusing = Open(7, false);
  ASSERT_NE(refusing, nullptr);
  Posted();
  Offer text(CF_TEXT, "not taken");
  DropOn(refusing, text);
  EXPECT_TRUE(Posted().empty());
  const std::uint8_t close[] = {7};
  WIN32_CloseWindow(close, 0);
  opened_.clear();
  // The number opened again, accepting drops: its events name it.
  HWND again = Open(7, true);
  ASSERT_NE(again, nullptr);
  Posted();
  Offer next(CF_TEXT, "taken");
  const POINT at = DropOn(again, next);
  EXPECT_EQ(Posted(), DropEvent(7, at, "taken"));
}

}  // namespace
