// The Windows entry and start-up of kvnview-win.
#include <windows.h>

#include <ole2.h>

#include "core/host/platform.h"
#include "core/sys.h"
#include "drivers/cfg.h"
#include "platform/win32/display/winbars.h"
#include "platform/win32/display/winclip.h"
#include "platform/win32/display/wincmdline.h"
#include "platform/win32/display/windialog.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/display/winstatus.h"
#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/wincontrol.h"
#include "platform/win32/display/winwindow.h"
#include "platform/win32/win32.h"

namespace {

// Start-up problems that cannot be survived end the program with this code.
constexpr int kStartFailure = 2;

// Asked by RegisterOne before each class; null means that no one is asked.
Win32ClassRegistrar g_registrar = nullptr;

// One window class as RegisterOne reads it: extraBytes becomes the window's extra storage,
// buttonFace selects the background brush and icon the program's icon.
struct ClassRow {
  const char* name;
  UINT style;
  int extraBytes;
  bool buttonFace;
  bool icon;
  WNDPROC procedure = nullptr;  // none: the plain procedure
};

// Every class of the layer; the frame class "KVN" is registered first.
constexpr ClassRow kClasses[] = {
    {"KVN", 0, 0, true, true},
    {"KVNCHILD", 0, 4, true, true, &WIN32_ChildWndProc},
    {"KVNDIALOG", 0, 4, true, true, &WIN32_DialogFrameProc},
    {"KVNEDITCHILD", 0, 4, true, true, &WIN32_EditorFrameProc},
    {"KVNTOOLTIP", 0, 4, true, true, &WIN32_NoticeWndProc},
    {"KVNDATA", CS_DBLCLKS, 0, true, false, &WIN32_DataWndProc},
    {"KVNDIALOG2", 0, 30, true, false, &WIN32_DialogPaneWndProc},
    {"KVNSUBDIALOG", 0, 0, true, false, &WIN32_ElementAreaWndProc},
    {"KVNBOX", 0, 0, false, false, &WIN32_BoxWndProc},
    {"KVNDIALOGTEXT", 0, 0, false, false, &WIN32_DialogTextWndProc},
    {"KVNDIALOGBAR", 0, 8, false, false, &WIN32_DialogBarWndProc},
    {"KVNSCALE", 0, 0, true, false, &WIN32_ScaleWndProc},
    {"KVNSPLIT", 0, 0, true, false, &WIN32_SplitWndProc},
    {"KVNSCROLLDRAG", 0, sizeof(LONG_PTR), true, false, &WIN32_ScrollDragWndProc},
    {"KVNSCROLLBUTTON", 0, sizeof(LONG_PTR), true, false, &WIN32_ScrollButtonWndProc},
    {"KVNTABS", 0, 0, false, false, &WIN32_ColumnMarkerWndProc},
    {"KVNSOFTKEYS", 0, 0, true, false, &WIN32_LocalButtonBarWndProc},
    {"KVNSOFTBUTTON", 0, 0, true, false, &WIN32_EditorButtonBarWndProc},
    {"KVNSTATUSBAR", CS_DBLCLKS, 0, true, false, &WIN32_StatusBarWndProc},
    {"KVNCOMMAND", 0, 0, true, false, &WIN32_CommandAreaProc},
    {"KVNMESSAGE", 0, 0, true, false, &WIN32_MessageLineProc},
    {"KVNPROMPT", 0, 0, true, false, &WIN32_PromptProc},
};

// The class windows that have no procedure of their own yet draw nothing.
LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}

// Fills the extended class record from the row and registers it; the result tells whether Windows
// accepted the class in one of the two forms.
bool RegisterOne(const ClassRow& row, HINSTANCE instance) {
  if (g_registrar && !g_registrar(row.name)) return false;
  // Compares the pointers, not the characters: the row has to come from kClasses itself for the
  // frame class to be recognised.
  const bool frame = row.name == kClasses[0].name;
  WNDCLASSEXA c{};
  c.cbSize = sizeof c;
  c.style = row.style;
  c.lpfnWndProc = frame ? &WIN32_FrameWndProc : (row.procedure ? row.procedure : &PlainProcedure);
  c.cbWndExtra = row.extraBytes;
  c.hInstance = instance;
  c.hIcon = row.icon ? LoadIcon(instance, MAKEINTRESOURCE(200)) : nullptr;
  // Without a class cursor Windows does not restore the arrow over the frame, so the frame has to
  // set its cursor itself.
  c.hCursor = frame ? nullptr : LoadCursor(nullptr, IDC_ARROW);
  // Windows takes a system colour index plus one in place of a brush. With a null brush the
  // background is not erased, and the window paints it itself.
  c.hbrBackground = row.buttonFace ? reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1) : nullptr;
  c.lpszClassName = row.name;
  // The frame class is registered in the plain form only; its cursor and extra bytes are left out
  // because both are zero for this row.
  if (frame) {
    WNDCLASSA plain{};
    plain.style = c.style;
    plain.lpfnWndProc = c.lpfnWndProc;
    plain.hInstance = instance;
    plain.hIcon = c.hIcon;
    plain.hbrBackground = c.hbrBackground;
    plain.lpszClassName = row.name;
    return RegisterClassA(&plain) != 0;
  }
  // If the extended form is refused, the same values are tried once more in the plain form, and
  // that result counts.
  if (RegisterClassExA(&c)) return true;
  WNDCLASSA plain{};
  plain.style = c.style;
  plain.lpfnWndProc = c.lpfnWndProc;
  plain.cbWndExtra = c.cbWndExtra;
  plain.hInstance = instance;
  plain.hIcon = c.hIcon;
  plain.hCursor = c.hCursor;
  plain.hbrBackground = c.hbrBackground;
  plain.lpszClassName = row.name;
  return RegisterClassA(&plain) != 0;
}

// Shows the text and ends the process with kStartFailure, so callers need no return after it.
[[noreturn]] void FailStart(const std::string& text) {
  WIN32_WarningBox(text);
  WIN32_FatalEnd(kStartFailure);
}

// Sets the version flags from two calls: GetVersion gives the major number and the family,
// GetVersionExA the numbers behind the "or later" flags. Those flags are only raised here, so they
// rely on starting out false.
void VersionFacts(Win32DisplayState& d) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const DWORD version = GetVersion();
  d.majorVersion = LOBYTE(LOWORD(version));
  // The top bit is set on the Windows 95 family and clear on NT.
  d.isWin9x = (version & 0x80000000u) != 0;
  d.isWin95Family = d.majorVersion >= 4 && d.isWin9x;
  d.isNtFamily = !d.isWin9x;
  // The call fails unless the structure's size is filled in first.
  d.version.dwOSVersionInfoSize = sizeof d.version;
  GetVersionExA(&d.version);
#pragma GCC diagnostic pop
  const DWORD major = d.version.dwMajorVersion;
  const DWORD minor = d.version.dwMinorVersion;
  // Windows 98 is 4.10 and passes by its minor number, Windows 2000 is 5.0 and passes by its major
  // number.
  if (major > 4 || minor >= 10) d.isWin98OrLater = true;
  if (major >= 5) {
    d.toolbarIcons16 = false;
    d.isWin2000OrLater = true;
    if (minor >= 1) d.isXpOrLater = true;
  }
  // Vista is 6.0, so the minor number test above would miss it; both flags are set here.
  if (major >= 6) d.isXpOrLater = d.isVistaOrLater = true;
}

}  // namespace

void WIN32_SetClassRegistrar(Win32ClassRegistrar registrar) { g_registrar = registrar; }

// Needs the instance in the display state. It stops at the first failure, and the classes
// registered before it stay registered.
int WIN32_RegisterClasses() {
  const HINSTANCE instance = WIN32_Display().instance;
  for (const ClassRow& row : kClasses)
    if (!RegisterOne(row, instance)) return 0;
  // The same string gives the same message number everywhere, so this matches the one
  // WIN32_OpenFindReplace would register if it found none.
  WIN32_Display().findReplaceMessage = RegisterWindowMessageA("commdlg_FindReplace");
  return 1;
}

void WIN32_EmptyDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

// Runs the start in a fixed order: version, rich edit library, classes, configuration, OLE, frame,
// layout, drivers, main loop. Problems before OLE end the process through FailStart; a frame that
// cannot be created returns 0 before a driver is started.
int WIN32_Main(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand) {
  Win32DisplayState& d = WIN32_Display();
  VersionFacts(d);
  if (d.majorVersion < 4) FailStart("Software cannot be used on Windows 3.x");
  // Loading the library registers the rich edit class. If that fails, the flag goes down so that
  // the control is not counted on.
  if (d.richEditAvailable && !LoadLibraryA("Riched20.dll")) d.richEditAvailable = false;
  d.instance = instance;
  // RegisterOne takes the instance from the display state, so it is stored above. Windows passes a
  // null previous instance to 32-bit programs.
  if (!previous && !WIN32_RegisterClasses()) FailStart("FATAL ERROR: cannot create classes");
  CFG_ReadEnvironment();
  const Win32CommandLine line = WIN32_SplitCommandLine(commandLine ? commandLine : "");
  if (!line.refused.empty()) FailStart(line.refused);
  // The configuration name comes from the command line, so it is handed over before the file is
  // read.
  CFG_SetProgramArguments(line.args, line.configName);
  CFG_ReadConfigFile();
  // A screen slot configured as "OFF" keeps the frame hidden.
  d.displayOff = DRV_ScreenOff();
  if (FAILED(OleInitialize(nullptr))) WIN32_WarningBox("FATAL ERROR: cannot init OLE");
  // A limit of 1 turns off GDI batching, so each drawing call is carried out at once.
  if (d.isVistaOrLater) GdiSetBatchLimit(1);
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (d.startState == 2) style |= WS_MAXIMIZE;
  if (d.startState == 1) style |= WS_MINIMIZE;
  // 80 columns of 8 pixels ask for a width of 640; zero columns leave the width to Windows.
  const int width = d.columns ? d.columns * d.cellWidth : CW_USEDEFAULT;
  const int height = d.lines ? d.lines * d.cellHeight : CW_USEDEFAULT;
  // CreateWindowA already sends messages to the frame procedure before it returns, so the table is
  // made first.
  WIN32_CreateRecordTable();
  d.frame = CreateWindowA("KVN", d.caption.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr,
                          nullptr, instance, nullptr);
  if (!d.frame) {
    WIN32_WarningBox("cannot create window");
    return 0;
  }
  d.owner = d.frame;
  WIN32_RegisterDropTarget(d.frame, -1);
  if (!d.displayOff && !d.invisible) {
    // The caller's show command counts only when the start state is neither maximized (2) nor
    // minimized (1).
    ShowWindow(d.frame, d.startState == 2 ? SW_MAXIMIZE : (d.startState == 1 ? SW_MINIMIZE : showCommand));
    UpdateWindow(d.frame);
  }
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  d.layoutPending = false;
  WIN32_LayoutFrame(d.frame);
  DRV_StartAll();
  SYS_RunMain();
}
