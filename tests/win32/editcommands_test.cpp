// The frame's Edit commands typed with their keys or chosen from the menu
// (Clear, Copy, Cut, Paste, Undo) and what they act on: the focus window,
// or without MDI the active text window; and files and texts dropped on
// the command line, which reach the core through the frame's drop target.
#include <gtest/gtest.h>

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/display/winclip.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winfind.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpump.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winwindow.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

constexpr int kEditor = 7, kList = 8, kDialog = 9;
constexpr std::uint16_t kTopLevel = 0x1000;

// The number goes into a single byte, so it must be below 256. The flags are split low byte first:
// 0x1008 becomes 0x08, 0x10. The title follows the fixed bytes and is closed by two zero bytes.
Bytes CreateRequest(int number, std::uint16_t flags, const std::string& title) {
  Bytes b = {static_cast<std::uint8_t>(number), 0, 0, static_cast<std::uint8_t>(flags),
             static_cast<std::uint8_t>(flags >> 8), 0, 0, 0x0F, 3, 8, 16, 80, 25, 0, 0, 20, 0, 20, 0, 40, 8, 0, 0};
  b.insert(b.end(), title.begin(), title.end());
  b.push_back(0);
  b.push_back(0);
  return b;
}

// Reads without consuming: a second call gives the same words again until ClearPosted empties the
// queue.
Words Posted() {
  Words w;
  for (int i = kInputFirstPending; i < SYS_InputFill(); ++i) w.push_back(SYS_InputWord(i));
  return w;
}

// The front end is put back to Waiting along with the queue, so each case starts from the state
// SetUp left: nothing pending and the core waiting.
void ClearPosted() {
  SYS_InitInputQueue();
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
}

// Looks for the run as one unbroken stretch, so other events may stand before or after it. An
// empty run matches any non-empty queue and would prove nothing, which is why the cases without
// words are checked another way.
bool Contains(const Words& all, const Words& run) {
  return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

// This thread's messages through the layer's dispatch, which translates
// the frame's accelerators, until `ready` holds.
template <typename Ready>
bool PumpUntil(Ready ready, DWORD timeoutMs = 5000) {
  // The queue is drained before `ready` is asked, and `ready` is asked before the deadline. A
  // `ready` that is true at once therefore still dispatches what is pending, which Open relies on.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) WIN32_DispatchMessage(m);
    if (ready()) return true;
    if (GetTickCount64() >= deadline) return false;
    // Sleeps until input arrives, but at most 20 ms, so that a condition that changes without a
    // message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// SendInput goes through the system's input and so changes the key state that accelerator
// translation looks at. A posted WM_KEYDOWN would not make Ctrl count as held. The key lands in
// whatever window has the focus when it is handled.
void Key(WORD key, bool up) {
  INPUT i{};
  i.type = INPUT_KEYBOARD;
  i.ki.wVk = key;
  i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &i, sizeof i);
}

void CtrlKey(WORD key) {
  Key(VK_CONTROL, false);
  Key(key, false);
  Key(key, true);
  Key(VK_CONTROL, true);
}

// The pointer is moved first because the two button events carry no position of their own and act
// where the pointer stands.
void ClickAt(POINT p) {
  SetCursorPos(p.x, p.y);
  INPUT i[2] = {};
  i[0].type = i[1].type = INPUT_MOUSE;
  i[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  i[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, i, sizeof(INPUT));
}

POINT Centre(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string ClassName(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

std::string TextOf(HWND w) {
  char text[512] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// The owner must be a real window: after EmptyClipboard with a null owner, SetClipboardData fails.
// Once SetClipboardData has taken the block it belongs to the system, so it is not freed here. The
// extra byte is the terminator CF_TEXT needs.
void SetClipboard(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

// The text is copied out before CloseClipboard, as the handle stays the clipboard's and is only
// unlocked here. The marker text tells a clipboard that could not be opened from one without text,
// which gives an empty string.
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

// The frame as the start-up makes it, with its menu (and so its
// accelerators) and drop target; an editor, a list window and a dialog
// window, all top-level; an edit field in the frame's window area that
// can have the focus; the core waits.
class Win32EditCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // Drop target and drag both need OLE on this thread. A repeated call in a later test returns
    // S_FALSE, which SUCCEEDED accepts.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    Win32DisplayState& d = WIN32_Display();
    d.settings = Win32DisplaySettings{};
    d.instance = GetModuleHandleA(nullptr);
    d.richEditAvailable = false;
    d.pickMode = false;
    d.busy = false;
    d.keyCapture = false;
    // No modifier left held by what ran before.
    for (WORD key : {VK_CONTROL, VK_SHIFT, VK_MENU}) Key(key, true);
    WNDCLASSA known{};
    // Window classes last for the whole process, so they are registered at most once here, and not
    // at all if an earlier test has done it.
    static const bool registered =
        GetClassInfoA(d.instance, "KVNCHILD", &known) != 0 || WIN32_RegisterClasses() != 0;
    ASSERT_TRUE(registered);
    // Cleared so that the asserts further down see windows made for this frame, not handles left
    // by an earlier test.
    d.mdiClient = nullptr;
    d.commandArea = nullptr;
    d.commandLine = nullptr;
    frame_ = CreateWindowA("KVN", "KORVANE", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 800, nullptr, nullptr,
                           d.instance, nullptr);
    ASSERT_NE(frame_, nullptr);
    d.frame = d.owner = frame_;
    WIN32_StopTimers();
    WIN32_ComputePalette();
    WIN32_CreatePaintObjects();
    d.layoutPending = false;
    WIN32_LayoutFrame(frame_);
    ASSERT_NE(d.commandLine, nullptr);
    WIN32_RegisterDropTarget(frame_, -1);
    // The main menu in its two requests: Edit and Window.
    const Bytes first = {1, 4, 0, 0, 2, '&', 'E', 'd', 'i', 't', 0, 8, 0, 0, 0, 255};
    const Bytes second = {255, 4, 0, 0, 3, '&', 'W', 'i', 'n', 'd', 'o', 'w', 0, 8, 0, 0, 0, 0};
    WIN32_BuildMenu(first, 0);
    WIN32_BuildMenu(second, 0);
    ASSERT_NE(WIN32_AcceleratorTable(), nullptr);
    ASSERT_NE(d.mdiClient, nullptr);
    // Made directly and not through Open, so it is not in opened_; as a descendant of the frame it
    // goes when TearDown destroys the frame.
    other_ = CreateWindowA("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 500, 300, 200, 24, d.mdiClient, nullptr,
                           d.instance, nullptr);
    ASSERT_NE(other_, nullptr);
    editor_ = Open(kEditor, 0x10 | kTopLevel, "EDIT t.c");
    list_ = Open(kList, 0x08 | kTopLevel, "B::List");
    dialog_ = Open(kDialog, kTopLevel, "Dialog");
    ASSERT_TRUE(editor_ && list_ && dialog_);
    editText_ = WIN32_Record(kEditor)->contentArea;
    ASSERT_NE(editText_, nullptr);
    SCR_SetBusy(1);
    // Comes last, so that words queued while the windows were being made are not taken for the
    // result of a command.
    ClearPosted();
  }
  // Runs even when an assert in SetUp failed, hence the IsWindow check. The drop target is revoked
  // while its window still exists, and the menu is detached because DestroyWindow would destroy it
  // with the frame. Messages left over are removed without dispatch, so they cannot reach the next
  // test.
  void TearDown() override {
    Win32DisplayState& d = WIN32_Display();
    for (int n : opened_) {
      const std::uint8_t close[] = {static_cast<std::uint8_t>(n)};
      WIN32_CloseWindow(close, 0);
    }
    d.frontEnd = Win32FrontEnd::Running;
    d.mdiMode = true;
    d.richEditAvailable = true;
    SCR_ClearBusy();
    if (IsWindow(frame_)) {
      WIN32_RevokeDropTarget(frame_);
      SetMenu(frame_, nullptr);
      DestroyWindow(frame_);
    }
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    d.frame = d.owner = d.mdiClient = d.commandArea = d.commandLine = d.prompt = d.messageLine = nullptr;
    d.lastActive = nullptr;
  }
  // The number is noted before the result is known, so TearDown sends a close for it even if no
  // record came of it. Returns null without a record, which SetUp asserts against.
  HWND Open(int number, std::uint16_t flags, const std::string& title) {
    WIN32_CreateWindow(CreateRequest(number, flags, title), 0);
    opened_.push_back(number);
    PumpUntil([] { return true; });
    const Win32WindowRecord* r = WIN32_Record(number);
    return r ? r->frame : nullptr;
  }

  HWND frame_ = nullptr, other_ = nullptr, editor_ = nullptr, list_ = nullptr, dialog_ = nullptr,
       editText_ = nullptr;
  std::vector<int> opened_;
};

// Each case gives all three fields a known, fully selected text, issues one command, then checks
// the field that should change, the other fields, the clipboard and the posted words. A command
// that went to the wrong field therefore shows up there.
TEST_F(Win32EditCommands, GoToTheFocusWindowOrWithoutMdiToTheActiveTextWindow) {
  Win32DisplayState& d = WIN32_Display();
  enum Field { CommandLine, Other, EditorText, Nothing };
  struct Case {
    const char* what;
    bool mdi;
    Field focus;
    int active;            // the active text window
    bool takesKeys;        // its flags have 0x2000
    WORD key;              // typed with Ctrl; 0: chosen from the menu
    int id;                // the item when chosen from the menu
    Field changed;         // the field whose text the command changes
    std::string text;      // its text afterwards
    std::string clipboard;  // the clipboard afterwards
    Words words;           // posted to the core
  };
  // The two copy cases with the 0x2000 flag differ just in how the command is given: typed, the
  // list window's event carries 3 + 256 = 259; chosen from the menu, it carries 12, the same as a
  // typed copy without the flag.
  const std::vector<Case> cases = {
      {"cut in the command line", false, CommandLine, kEditor, false, 'X', 0, CommandLine, "", "line", {}},
      {"paste outside MDI goes to the editor", false, Other, kEditor, false, 'V', 0, EditorText, "clip", "clip", {}},
      {"paste in MDI goes to the focus", true, Other, kEditor, false, 'V', 0, Other, "clip", "clip", {}},
      {"clear from the menu in the editor", false, Other, kEditor, false, 0, 87, EditorText, "", "clip", {}},
      {"copy in a list window", false, Other, kList, false, 'C', 0, Nothing, "", "clip", {0x620B, kList, 12, 0, 0}},
      {"copy typed in a window that takes its keys", false, Other, kList, true, 'C', 0, Nothing, "", "clip",
       {0x620B, kList, 3 + 256, 0, 0}},
      {"paste typed in an editor that takes its keys", false, Other, kEditor, true, 'V', 0, Nothing, "", "clip",
       {0x620B, kEditor, 22 + 256, 0, 0}},
      {"copy from the menu in a window that takes its keys", false, Other, kList, true, 0, 88, Nothing, "", "clip",
       {0x620B, kList, 12, 0, 0}},
      {"copy with a dialog window active", false, Other, kDialog, false, 'C', 0, Nothing, "", "clip", {}},
  };
  // Nothing would fall through to the editor's text here, so callers must rule it out first, as
  // the check on c.changed does.
  const auto field = [&](Field f) { return f == CommandLine ? d.commandLine : f == Other ? other_ : editText_; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.mdiMode = c.mdi;
    // Cleared in all three records, since an earlier case may have set it in a window this case
    // does not name.
    for (int n : {kEditor, kList, kDialog}) WIN32_Record(n)->flags &= ~0x2000u;
    if (c.takesKeys) WIN32_Record(c.active)->flags |= 0x2000;
    // Clicked into, as a user does: the frame comes to the front even when
    // another program had it.
    HWND focus = field(c.focus);
    ClickAt(Centre(focus));
    // Keys sent before the focus has arrived would go to another window. On failure the message
    // names the window at the click point, which may be one that covers the field.
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == focus; })) << ClassName(WindowFromPoint(Centre(focus))) << " / "
                                                               << ClassName(GetFocus());
    SetClipboard(frame_, "clip");
    SetWindowTextA(d.commandLine, "line");
    SetWindowTextA(other_, "other");
    SetWindowTextA(editText_, "editor text");
    // With everything selected, a cut or clear empties the field and a paste replaces its text, so
    // "other" becomes "clip" and not "otherclip".
    for (HWND f : {d.commandLine, other_, editText_}) SendMessageA(f, EM_SETSEL, 0, -1);
    // Set after the click, so that the case's own choice stands whatever the click activated. The
    // queue is emptied after that to drop words from the click and the focus change.
    d.lastActive = WIN32_Record(c.active)->frame;
    ClearPosted();
    if (c.key) CtrlKey(c.key);
    else SendMessageA(frame_, WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
    // Typed after the command, into the focus window: once it shows, the
    // command's keys have been handled.
    Key(VK_END, false);
    Key(VK_END, true);
    // End has dropped the selection by now; otherwise the q would replace the whole text. None of
    // the texts or the clipboard contains a q, so its appearance is a sure sign.
    Key('Q', false);
    Key('Q', true);
    ASSERT_TRUE(PumpUntil([&] { return TextOf(focus).find('q') != std::string::npos; })) << TextOf(focus);
    if (c.changed != Nothing) {
      std::string want = c.text;
      // The marker lands in the focus field only. Cut in the command line leaves "" and then "q";
      // paste outside MDI leaves "clip" in the editor and "otherq" in the focus field.
      if (c.changed == c.focus) want += "q";
      EXPECT_EQ(TextOf(field(c.changed)), want);
    }
    const std::vector<std::pair<Field, std::string>> before = {
        {CommandLine, "line"}, {Other, "other"}, {EditorText, "editor text"}};
    for (const auto& [f, text] : before) {
      if (f == c.changed) continue;
      EXPECT_EQ(TextOf(field(f)), f == c.focus ? text + "q" : text) << "field " << f << " untouched";
    }
    EXPECT_EQ(ClipboardText(), c.clipboard);
    const Words posted = Posted();
    // Without expected words no 0x620B may appear at all; other events are allowed.
    if (c.words.empty()) EXPECT_FALSE(Contains(posted, {0x620B})) << ::testing::PrintToString(posted);
    else EXPECT_TRUE(Contains(posted, c.words)) << ::testing::PrintToString(posted);
  }
}

// ---- Dropping on the command line ------------------------------------------------------------

// What another program drags: a text as CF_TEXT, or a file as CF_HDROP.
class Offer final : public IDataObject {
 public:
  // Offers exactly one format, held in global memory; requests for another format or medium are
  // refused.
  Offer(CLIPFORMAT format, std::string data) : format_(format), data_(std::move(data)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is a fixed number because the object lives on the test's stack and must outlast the
  // DoDragDrop call.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (f->cfFormat != format_ || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    const bool files = format_ == CF_HDROP;
    const std::size_t head = files ? sizeof(DROPFILES) : 0;
    // The two spare zero bytes end the file name and then the list of names. The 20-character path
    // needs 20 + 20 + 2 = 42 bytes, and the zeroed header marks the names as ANSI. For a text
    // there is no header, and the first zero ends it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, head + data_.size() + 2);
    auto* p = static_cast<char*>(GlobalLock(block));
    if (files) reinterpret_cast<DROPFILES*>(p)->pFiles = sizeof(DROPFILES);
    std::memcpy(p + head, data_.data(), data_.size());
    GlobalUnlock(block);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = block;
    // With no release object, the receiver owns the block and frees it through ReleaseStgMedium.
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
  // Ignores the Escape and button states, as no button is really held: three calls continue the
  // drag and the fourth drops. The count is not reset, so each drag needs a new object.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override { return ++looks_ < 4 ? S_OK : DRAGDROP_S_DROP; }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int looks_ = 0;
};

// Packs two characters to a word, low byte first, after four head words. "Data.dump 0x100" has 15
// characters: the words start with 0x6144 for "Da", and the eighth holds the last "0" with a zero
// high byte. The casts to unsigned char keep characters from 0x80 up from spreading their sign
// into the other byte.
Words CommandLineEvent(int subCode, const std::string& text) {
  Words w{0x6202, static_cast<std::uint16_t>(text.size()), 0, static_cast<std::uint16_t>(subCode)};
  for (std::size_t i = 0; i < text.size(); i += 2)
    w.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) |
                                           (i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) << 8 : 0)));
  return w;
}

// The posted words must match exactly here, with no other event beside them. A dropped file
// arrives as its bare path, space included, with sub code 5; of a dropped text only the part
// before the line break arrives, with sub code 6.
TEST_F(Win32EditCommands, FilesAndTextsDroppedOnTheCommandLineReachItThroughTheFrame) {
  HWND line = WIN32_Display().commandLine;
  SetForegroundWindow(frame_);
  RECT r{};
  GetWindowRect(line, &r);
  const POINT at{r.left + 20, (r.top + r.bottom) / 2};
  // OLE takes the window under the pointer and looks up through its parents for a registered
  // target, so a window covering this point would receive the drop instead.
  ASSERT_EQ(WindowFromPoint(at), line) << "the drop point is on the command line";
  struct Case {
    CLIPFORMAT format;
    std::string data;
    Words words;
  };
  for (const Case& c : {Case{CF_HDROP, "C:\\work\\start up.cmm", CommandLineEvent(5, "C:\\work\\start up.cmm")},
                        Case{CF_TEXT, "Data.dump 0x100\nGo", CommandLineEvent(6, "Data.dump 0x100")}}) {
    ClearPosted();
    SetCursorPos(at.x, at.y);
    Offer offer(c.format, c.data);
    LetGo source;
    DWORD effect = 0;
    // Runs its own message loop and returns once the drop is done, so the posted words can be read
    // without pumping.
    DoDragDrop(&offer, &source, DROPEFFECT_COPY, &effect);
    EXPECT_EQ(Posted(), c.words) << c.data;
  }
}

}  // namespace
