#include "tools/hostsys.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "drivers/link.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "tools/edit.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anasettings.h"
#include "tools/fileview.h"
#include "tools/log.h"
#include "tools/prt.h"
#include "core/host/fmt.h"
#include "emu/verlist.h"
#include "views/dataimage.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint8_t kHostOpVersion = 14;
constexpr std::uint8_t kHostOpDateTime = 6;
constexpr int kEvDouble = 4;
constexpr int kEvPress = 2;
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct HostSysState {
  void (*zeroRefresh)() = nullptr;
  int osReturn = 0;
  bool softkeys = true;
};
HostSysState g_hs;
void HostSysReset() { g_hs = HostSysState{}; }
KvnResetRegistration g_hostSysReset(HostSysReset);

// ---- Version lists ------------------------------------------------------------------------

int DrawVersionList(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const std::vector<std::string>& lines = COM_ListLines();
  w.contentHeight = static_cast<int>(lines.size());
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - c.firstLine + w.geometry.scrollLine);
    WIN_GoTo(0, y);
    WIN_SetAttribute(kAttrBody);
    if (row < lines.size()) WIN_PutTextView(lines[row]);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

void OpenListWindow() {
  const std::vector<std::string>& lines = COM_ListLines();
  std::size_t widest = 1;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return;
  w->draw = &DrawVersionList;
  w->contentWidth = static_cast<int>(widest);
  w->contentHeight = static_cast<int>(lines.size());
  w->requestedWidth = static_cast<int>(widest);
  w->requestedHeight = std::max<int>(1, static_cast<int>(lines.size()));
  WIN_Open();
}

int VersionList(int code) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  COM_ClearListLines();
  if (code != 0) DEV_CallHookAll(code);
  OpenListWindow();
  return 1;
}

int CmdSoftware(std::uintptr_t) { return VersionList(-4); }
int CmdHardware(std::uintptr_t) { return VersionList(-3); }
int CmdSoftware2(std::uintptr_t) { return VersionList(0); }
int CmdHardware2(std::uintptr_t) { return VersionList(-2); }

// The VERSION window: the product, the build, the devices' version texts,
// the configuration file, the directories and the instance.
std::vector<std::string> VersionViewLines() {
  std::vector<std::string> lines;
  lines.emplace_back("kvnview debugger for NIOS II");
  lines.emplace_back("Build " + std::to_string(kKvnBuildNumber) + " Release");
  for (std::size_t i = 0; i < DEV_Count(); ++i) {
    const SystemDevice* d = DEV_At(i);
    if (!d || !d->version || !*d->version) continue;
    lines.emplace_back(std::string(d->prompt) + " " + d->version);
  }
  lines.emplace_back("config file:  " + FILE_ConfigFile());
  lines.emplace_back("help dir:     " + FILE_HelpDir());
  lines.emplace_back("temp dir:     " + FILE_TempDir());
  lines.emplace_back("system dir:   " + FILE_SystemDir());
  lines.emplace_back("instance:     " + FILE_InstanceId());
  return lines;
}

int DrawVersionView(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const std::vector<std::string> lines = VersionViewLines();
  w.contentHeight = static_cast<int>(lines.size());
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - c.firstLine + w.geometry.scrollLine);
    WIN_GoTo(0, y);
    WIN_SetAttribute(kAttrBody);
    if (row < lines.size()) WIN_PutTextView(lines[row]);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

int CmdVersionView(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  const std::vector<std::string> lines = VersionViewLines();
  std::size_t widest = 1;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  w->draw = &DrawVersionView;
  w->contentWidth = static_cast<int>(widest);
  w->requestedWidth = static_cast<int>(widest);
  w->requestedHeight = static_cast<int>(lines.size());
  WIN_Open();
  return 1;
}

// The host's own answer to the software list: the host driver's version
// pairs, the first pair last, then the host device's version text.
void HostVersionLines() {
  const std::uint8_t request[] = {2, 0, 0, kHostOpVersion};
  HOST_SendRequest(request);
  std::vector<std::uint8_t> reply(2 + kHostRecordMax);
  StoreU16LE(reply.data(), static_cast<std::uint16_t>(kHostRecordMax));
  HOST_GetReply(reply.data());
  std::size_t n = LoadU16LE(reply.data());
  n = n == 0xFFFF ? kHostRecordMax : std::min<std::size_t>(n, kHostRecordMax);
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < n;) {
    const char* t = reinterpret_cast<const char*>(reply.data() + 2 + at);
    const std::size_t len = strnlen(t, n - at);
    texts.emplace_back(t, len);
    at += len + 1;
  }
  for (std::size_t pair = texts.size() / 2; pair-- > 0;) {
    COM_AddListLine(texts[2 * pair].c_str());
    COM_AddListLineIndented(texts[2 * pair + 1].c_str());
  }
  COM_AddListLineIndented(DEV_Host()->version);
}

// ---- OS ----------------------------------------------------------------------------------

std::string RestOfLine() {
  CBF_SkipBlanks();
  std::string text = CBF_ParseText() + CBF_ParseCursor();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  CBF_SetParseCursor(CBF_ParseCursor() + text.size());
  return text;
}

void AfterOsCommand(int status) {
  g_hs.osReturn = OS_ReturnCode(status);
  FILE_UpdateCurrentDir();
  // A terminal may have disturbed the screen.
  CBF_NoteStateChange();
  WIN_InvalidateAll();
}

// Reads what the host captured of the last command, in pieces, until it is
// drained; a user break ends with "interrupted".
bool ReadCapture(std::string& out) {
  for (;;) {
    const std::uint8_t request[] = {3, 0, 0, 5, 0};
    HOST_SendRequest(request);
    std::vector<std::uint8_t> reply(2 + kHostRecordMax);
    StoreU16LE(reply.data(), static_cast<std::uint16_t>(kHostRecordMax));
    HOST_GetReply(reply.data());
    std::size_t n = LoadU16LE(reply.data());
    n = n == 0xFFFF ? kHostRecordMax : std::min<std::size_t>(n, kHostRecordMax);
    if (n <= 1) return true;
    if (reply[2] != 0) return false;
    out.append(reinterpret_cast<const char*>(reply.data() + 3), n - 1);
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return false;
    }
  }
}

// The windows of OS.Window: their viewer's own close handler and the file
// they show, removed when the window closes.
struct OsWindow {
  WinCloseHandler close = nullptr;
  std::string file;
};
std::map<int, OsWindow> g_osWindows;

void CloseOsWindow(WindowRecord& w) {
  const auto it = g_osWindows.find(w.number);
  if (it == g_osWindows.end()) return;
  const OsWindow o = it->second;
  g_osWindows.erase(it);
  if (o.close) o.close(w);
  FILE_Delete(o.file.c_str(), 0);
}

int RunOs(int mode) {
  const std::string command = RestOfLine();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  AfterOsCommand(OS_RunShellCommand(command.c_str(), mode));
  return 1;
}

int CmdOsScreen(std::uintptr_t) { return RunOs(0); }
int CmdOsCommand(std::uintptr_t) { return RunOs(1); }

int CmdOsHidden(std::uintptr_t) {
  const std::string command = RestOfLine();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const long pid = OS_StartProgram({"/bin/sh"}, {"sh", "-c", command});
  if (pid <= 0) {
    WIN_SetMessageArg(kFileNameArgSlot, "/bin/sh");
    WIN_Error("#FILE_ERRNFD");
  }
  g_hs.osReturn = 0;
  return 1;
}

int CmdOsArea(std::uintptr_t) {
  const std::string command = RestOfLine();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const int status = OS_RunShellCommand(command.c_str(), 2);
  std::string output;
  const bool read = ReadCapture(output);
  AfterOsCommand(status);
  if (!read) return 0;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t nl = output.find('\n', from);
    if (nl == std::string::npos) nl = output.size();
    std::string line = output.substr(from, nl - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AREA_PrintString(0, line.c_str());
    from = nl + 1;
  }
  return 1;
}

// OS.Window: the output goes into a temporary file shown in a text window,
// which removes the file when it closes.
int CmdOsWindow(std::uintptr_t) {
  const std::string command = RestOfLine();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const int status = OS_RunShellCommand(command.c_str(), 2);
  std::string output;
  const bool read = ReadCapture(output);
  AfterOsCommand(status);
  if (!read) return 0;
  std::string name;
  BufferedFile* f = FILE_CreateTempFile(&name, kFileWrite | kFileCreate | kFileStartEmpty | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  const long n = output.empty() ? 0 : FILE_Write(f, output.data(), static_cast<long>(output.size()));
  FILE_Close(f);
  if (n != static_cast<long>(output.size())) WIN_Error(FILE_LastErrorKey());
  WindowRecord* w = VIEW_OpenTextViewer(name);
  if (!w) {
    FILE_Delete(name.c_str(), 0);
    return 1;
  }
  g_osWindows[w->number] = OsWindow{w->close, name};
  w->close = &CloseOsWindow;
  return 1;
}

// ---- ZERO ---------------------------------------------------------------------------------

bool g_zeroFile = false;
int SetZeroFile(std::uintptr_t) {
  g_zeroFile = true;
  return 1;
}
CommandEntry g_zeroOptions[] = {
    {kCmdKeyword, "FILE", nullptr, "  FILE   ", 0, &SetZeroFile, nullptr},
    kEnd,
};

std::int64_t Now() { return static_cast<std::int64_t>(OS_GetTimebaseTicks()); }

struct ZeroBlock {
  std::uint32_t lastDraw = 0;
  int selected = -1;
};

void ZeroUpdate(WindowRecord& w) {
  ZeroBlock& z = w.PrivateAs<ZeroBlock>();
  const std::uint32_t now = OS_GetTimeMs();
  if (now - z.lastDraw >= 100) {
    z.lastDraw = now;
    w.redraw |= kRedrawFull;
  }
}

int DrawZero(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  const ZeroBlock& z = w.PrivateAs<ZeroBlock>();
  const std::int64_t now = Now();
  const std::int64_t values[4] = {now - TRACE_ZeroTime, now, TRACE_ZeroTime, TRACE_FileZeroTime};
  w.contentHeight = 4;
  for (int line = 0; line < 4; ++line) {
    WIN_GoTo(0, line);
    WIN_SetAttribute(line == z.selected ? kAttrBodyMarked : kAttrBody);
    char text[48] = {};
    const int n = FMT_TimeFull(text, values[line]);
    WIN_PutText(text, std::max(n, 0));
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

int ZeroEvent(WindowRecord& w, int code) {
  const int line = WIN_Pointer().contentLine;
  if (line < 0 || line > 1) return 0;
  ZeroBlock& z = w.PrivateAs<ZeroBlock>();
  if (code == kEvPress) {
    z.selected = line;
    w.redraw |= kRedrawFull;
    return 1;
  }
  if (code == kEvDouble) {
    char text[48] = {};
    const int n = FMT_TimeFullTrim(text, Now() - TRACE_ZeroTime);
    const std::string command = "ZERO " + std::string(text, static_cast<std::size_t>(std::max(n, 0)));
    return WIN_ExecWindowCommand(command.c_str());
  }
  return 0;
}

// ---- CLOCK --------------------------------------------------------------------------------

struct ClockBlock {
  HostClock clock;
  std::uint32_t nextTick = 0;  // ms of the next full second
};

int DaysInMonth(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 1 && leap ? 29 : kDays[month % 12];
}

}  // namespace

void COM_AdvanceClock(HostClock& c, std::uint32_t seconds) {
  c.unixSeconds += seconds;
  std::uint32_t total = static_cast<std::uint32_t>(c.second) + seconds;
  c.second = static_cast<int>(total % 60);
  total = static_cast<std::uint32_t>(c.minute) + total / 60;
  c.minute = static_cast<int>(total % 60);
  total = static_cast<std::uint32_t>(c.hour) + total / 60;
  c.hour = static_cast<int>(total % 24);
  for (std::uint32_t days = total / 24; days > 0; --days) {
    if (++c.day > DaysInMonth(c.month, c.year)) {
      c.day = 1;
      if (++c.month > 11) {
        c.month = 0;
        ++c.year;
      }
    }
  }
}

namespace {

void ClockUpdate(WindowRecord& w) {
  ClockBlock& b = w.PrivateAs<ClockBlock>();
  const std::uint32_t now = OS_GetTimeMs();
  const auto late = static_cast<std::int32_t>(now - b.nextTick);
  if (late < 0) return;
  const std::uint32_t seconds = 1 + static_cast<std::uint32_t>(late) / 1000;
  COM_AdvanceClock(b.clock, seconds);
  b.nextTick += seconds * 1000;
  w.redraw |= kRedrawFull;
}

int DrawClock(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  const ClockBlock& b = w.PrivateAs<ClockBlock>();
  w.contentHeight = 2;
  const std::string lines[2] = {COM_ClockDateText(b.clock), COM_ClockTimeText(b.clock)};
  for (int line = 0; line < 2; ++line) {
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrBody);
    WIN_PutTextView(lines[line]);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

// ---- Flags --------------------------------------------------------------------------------

int OnOffFlag(bool& flag) {
  std::uint8_t value = flag ? 1 : 0;
  if (!CBF_OnOffKeywordArg(&value)) CBF_ErrorAtArg("##cbf_onlyonoff");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 0;
  flag = value != 0;
  return 1;
}

// ---- Script functions ---------------------------------------------------------------------

void FnOsReturn(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(g_hs.osReturn)));
}
void FnOsTimer(void* result, const void* const*) { ZevResult64(result, OS_GetTimeMs()); }
void FnClockSeconds(void* result, const void* const*) {
  const HostClock c = COM_ReadHostClock();
  ZevResult64(result, static_cast<std::uint64_t>(c.hour * 3600 + c.minute * 60 + c.second));
}
void FnClockUnix(void* result, const void* const*) { ZevResult64(result, COM_ReadHostClock().unixSeconds); }
void FnClockTime(void* result, const void* const*) { ZevResultText(result, COM_ClockTimeText(COM_ReadHostClock())); }
void FnClockDate(void* result, const void* const*) { ZevResultText(result, COM_ClockDateText(COM_ReadHostClock())); }
void FnClockDay(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(COM_ReadHostClock().day));
}
void FnClockMonth(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(COM_ReadHostClock().month + 1));
}
void FnClockYear(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(COM_ReadHostClock().year));
}

}  // namespace

// ---- Commands -----------------------------------------------------------------------------

CommandEntry COM_VersionTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "VIEW", "  view   ", 0, &CmdVersionView, ":version."},
    {kCmdSubCommand, "SOFTWARE", nullptr, "SOFTWARE ", 0, &CmdSoftware, ":version.software"},
    {kCmdSubCommand, "HARDWARE", nullptr, "HARDWARE ", 0, &CmdHardware, ":version.hardware"},
    {kCmdSubCommand | kCmdHidden, "SOFTWARE2", nullptr, nullptr, 0, &CmdSoftware2, ":version.software"},
    {kCmdSubCommand | kCmdHidden, "HARDWARE2", nullptr, nullptr, 0, &CmdHardware2, ":version.hardware"},
    kEnd,
};

CommandEntry COM_OsTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "SCREEN", " screen  ", 0, &CmdOsScreen, ":os."},
    {kCmdSubCommand, "C", "COMMAND", " Command ", 0, &CmdOsCommand, ":os.c"},
    {kCmdSubCommand, "W", "WINDOW", " Window  ", 0, &CmdOsWindow, ":os.w"},
    {kCmdSubCommand, "H", "HIDDEN", " Hidden  ", 0, &CmdOsHidden, ":os.h"},
    {kCmdSubCommand, "A", "AREA", "  Area   ", 0, &CmdOsArea, ":os.a"},
    kEnd,
};

int COM_VersionGroup(std::uintptr_t value) { return CBF_SubCommand(value); }
int COM_OsGroup(std::uintptr_t value) { return CBF_SubCommand(value); }

int COM_Zero(std::uintptr_t) {
  CBF_SkipBlanks();
  const bool given = !CBF_AtEnd() && CBF_ParseText()[CBF_ParseCursor()] != '/';
  std::int64_t time = 0;
  if (given) {
    CBF_TypedArg(kParTime | kParBinary | kParHex | kParInteger, " <time>  ");
    time = static_cast<std::int64_t>(CBF_ArgResult().value);
  }
  g_zeroFile = false;
  CBF_Options(g_zeroOptions);
  const bool file = g_zeroFile;
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  if (!given) {
    WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(ZeroBlock));
    if (!w) return 1;
    w->PrivateAs<ZeroBlock>() = ZeroBlock{};
    w->draw = &DrawZero;
    w->update = &ZeroUpdate;
    w->elementCommand = &ZeroEvent;
    w->requestedWidth = 20;
    w->requestedHeight = 4;
    w->contentWidth = 20;
    w->contentHeight = 4;
    WIN_Open();
  } else if (file) {
    // The zero points are those of the trace displays: times shown
    // relative to zero subtract them.
    TRACE_FileZeroTime += time;
    ANA_MarkDisplays();
  } else {
    TRACE_ZeroTime += time;
    ANA_MarkDisplays();
    if (g_hs.zeroRefresh) g_hs.zeroRefresh();
  }
  WIN_InvalidateAll();
  return 1;
}

int COM_Clock(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(ClockBlock));
  if (!w) return 1;
  ClockBlock& b = w->PrivateAs<ClockBlock>();
  b.clock = COM_ReadHostClock();
  b.nextTick = OS_GetTimeMs() + 500;
  w->draw = &DrawClock;
  w->update = &ClockUpdate;
  w->requestedWidth = 12;
  w->requestedHeight = 2;
  w->contentWidth = 12;
  w->contentHeight = 2;
  WIN_Open();
  return 1;
}

int COM_Toolbar(std::uintptr_t) {
  bool on = MENU_ToolbarSwitch();
  if (!OnOffFlag(on)) return 1;
  MENU_SetBarSwitches(on, MENU_StatusBarSwitch());
  return 1;
}

int COM_StatusBar(std::uintptr_t) {
  bool on = MENU_StatusBarSwitch();
  if (!OnOffFlag(on)) return 1;
  MENU_SetBarSwitches(MENU_ToolbarSwitch(), on);
  return 1;
}

int COM_Softkeys(std::uintptr_t) {
  OnOffFlag(g_hs.softkeys);
  return 1;
}

int COM_Abort(std::uintptr_t) {
  CBF_ValueArg(" <value> ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  // The editor may keep the program with its question; nothing else runs:
  // no AutoSTOre, no quit script, no exit hooks.
  DEV_CallHookAll(-1);
  OS_Exit(0);
  return 1;
}

// ---- Hooks --------------------------------------------------------------------------------

void COM_HostExit(int) {
  EDIT_ForgetAllSlots();
  // A picture window in the middle of a decode gives its decoder back.
  IMAGE_ReleaseDecoders();
  LOG_CloseLog();
  // The open print file is written and closed; a failure does not stop the
  // exit.
  try {
    PRT_CloseOpenFile();
  } catch (...) {
  }
}

int COM_HostNotify(int code) {
  if (code > 0) return 0;
  if (code == -4) {
    HostVersionLines();
    return 1;
  }
  if (code == -3 || code == -2) {
    LINK_ListHardware();
    return 1;
  }
  // QUIT (0) and ABORT (-1): an edited file keeps the program with the
  // question whether to save it; the answer runs the command again.
  if (SCR_CanShowDialog() && EDIT_AskSaveAll(code == -1)) WIN_Throw();
  return 1;
}

// ---- Times and the clock ------------------------------------------------------------------

std::int64_t COM_LiveZero() { return TRACE_ZeroTime; }
std::int64_t COM_FileZero() { return TRACE_FileZeroTime; }
void COM_SetZeroRefresh(void (*refresh)()) { g_hs.zeroRefresh = refresh; }

int COM_FullYear(int hostYear) {
  const int y = hostYear % 100 + (hostYear >= 100 ? 100 : 0);
  return y <= 50 ? 2000 + y : 1900 + y;
}

HostClock COM_ReadHostClock() {
  const std::uint8_t request[] = {2, 0, 0, kHostOpDateTime};
  HOST_SendRequest(request);
  std::array<std::uint8_t, 2 + 64> reply{};
  StoreU16LE(reply.data(), 64);
  HOST_GetReply(reply.data());
  HostClock c;
  if (LoadU16LE(reply.data()) < 16 || LoadU16LE(reply.data()) == 0xFFFF) return c;
  const std::uint8_t* d = reply.data() + 2;
  c.unixSeconds = LoadU32LE(d);
  c.second = LoadU16LE(d + 4) % 60;
  c.minute = LoadU16LE(d + 6) % 60;
  c.hour = LoadU16LE(d + 8) % 24;
  c.day = std::clamp<int>(LoadU16LE(d + 10), 1, 31);
  c.month = LoadU16LE(d + 12) % 12;
  c.year = COM_FullYear(LoadU16LE(d + 14));
  return c;
}

std::string COM_ClockDateText(const HostClock& c) {
  return std::to_string(c.day) + ". " + kMonths[c.month % 12] + " " + std::to_string(c.year);
}

std::string COM_ClockTimeText(const HostClock& c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour % 100, c.minute % 100, c.second % 100);
  return text;
}

int COM_OsReturnCode() { return g_hs.osReturn; }
bool COM_SoftkeysOn() { return g_hs.softkeys; }

void NET_FormatEthernetAddress(char* buffer, const std::uint8_t* address) {
  if (std::all_of(address, address + 6, [](std::uint8_t b) { return b == 0; })) {
    buffer[0] = '\0';
    return;
  }
  char* out = buffer;
  for (int i = 0; i < 6; ++i) {
    if (i) *out++ = '-';
    const char* pair = FMT_HexPair(address[i]);
    *out++ = pair[0];
    *out++ = pair[1];
  }
  *out = '\0';
}

void COM_ProvideHostFunctions() {
  ZEV_ProvideCommonFunction("OS.RETURN", &FnOsReturn);
  ZEV_ProvideCommonFunction("OS.TIMER", &FnOsTimer);
  ZEV_ProvideCommonFunction("CLOCK.SECONDS", &FnClockSeconds);
  ZEV_ProvideCommonFunction("CLOCK.UNIX", &FnClockUnix);
  ZEV_ProvideCommonFunction("CLOCK.TIME", &FnClockTime);
  ZEV_ProvideCommonFunction("CLOCK.DATE", &FnClockDate);
  ZEV_ProvideCommonFunction("CLOCK.DAY", &FnClockDay);
  ZEV_ProvideCommonFunction("CLOCK.MONTH", &FnClockMonth);
  ZEV_ProvideCommonFunction("CLOCK.YEAR", &FnClockYear);
}
