// Minimal for now: the redraw pass with its caches, the row encoder and the
// window requests come with the window system; this is the part of the
// screen-driver client that start-up, polling and the main loop use.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/state.h"
#include "core/zev.h"
#include "drivers/drv.h"
#include "drivers/os.h"
#include "platform/x11/x11console.h"
#include "core/sys.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"

namespace {

constexpr int kProgressNone = -1;
constexpr int kProgressBar = -2;
constexpr std::size_t kCapabilityMax = 512;

struct ScreenState {
  std::uint16_t modeWord = 0;
  int lastMode = -1;
  bool busy = false;
  int pending = 0;
  int progress = kProgressNone;
  int progressShown = kProgressNone;
  std::string progressText;
  int barStart = 0;
  int barStep = 5;
  int beepSetting = 1;
  std::uint16_t mouseValue = 0;
  std::uint32_t updatePeriod = 100;
  std::uint32_t lastUpdate = 0;
  std::uint32_t remoteContext = 0;
};
ScreenState g_scr;

void ScreenReset() { g_scr = ScreenState{}; }
KvnResetRegistration g_screenReset(ScreenReset);

// A request addressed to a display driver directly (without the "#" level).
void SendDirect(const std::uint8_t* record) { HOST_SendRequest(record); }

// Reads the reply of the last request into buffer (at most capacity bytes);
// returns the byte count copied.
std::size_t ReadReply(std::uint8_t* buffer, std::size_t capacity) {
  StoreU16LE(buffer, static_cast<std::uint16_t>(capacity));
  HOST_GetReply(buffer);
  std::uint16_t n = LoadU16LE(buffer);
  return n == 0xFFFF ? capacity : std::min<std::size_t>(n, capacity);
}

[[noreturn]] void RefuseScreenDriver() {
  static const std::uint8_t kClear[] = {2, 0, 4, 0xFE};
  SendDirect(kClear);
  static const char kNotice[] = "SOFTWARE VERSION NOT COMPATIBLE !!!";
  std::uint8_t rec[64] = {0, 0, 4, 5, 2, 5, 14, 1, 0};
  std::size_t pos = 9;
  std::memcpy(rec + pos, kNotice, sizeof kNotice - 1);
  pos += sizeof kNotice - 1;
  rec[pos++] = 4;
  rec[pos++] = 0x0D;
  StoreU16LE(rec, static_cast<std::uint16_t>(pos - 2));
  SendDirect(rec);
  DRV_ShutdownAll(0);
  OS_Exit(2);
}

void WaitEventsBusy() {
  bool saved = g_scr.busy;
  g_scr.busy = true;
  OS_WaitEvents(0);
  g_scr.busy = saved;
}

}  // namespace

// ---- Start and state -------------------------------------------------------------

void SCR_Start() {
  SYS_InitInputQueue();
  g_scr.modeWord = 0;
  g_scr.lastMode = -1;
  static const std::uint8_t kScreenCaps[] = {3, 0, 4, 3, 1};
  SendDirect(kScreenCaps);
  std::uint8_t caps[2 + kCapabilityMax];
  std::size_t n = ReadReply(caps, kCapabilityMax);
  ScrCapabilities display = SCR_ParseCapabilities(std::span<const std::uint8_t>(caps + 2, n));
  if (display.present && display.level < kScrMinLevel) RefuseScreenDriver();
  SCR_SetDisplay(display);
  WIN_SetDisplayMaximum(display.maxColumns, display.maxLines, display.cellWidth, display.cellHeight);
  WIN_SetScreenSize(display.maxColumns, display.maxLines);
  static const std::uint8_t kKeyboardCaps[] = {3, 0, 6, 3, 1};
  static const std::uint8_t kMouseCaps[] = {3, 0, 5, 3, 1};
  static const std::uint8_t kSoundCaps[] = {3, 0, 7, 3, 1};
  SendDirect(kKeyboardCaps);
  SendDirect(kMouseCaps);
  std::size_t m = ReadReply(caps, kCapabilityMax);
  g_scr.mouseValue = m >= 100 ? LoadU16LE(caps + 2 + 98) : 0;
  SendDirect(kSoundCaps);
  g_scr.beepSetting = 1;
  SCR_SendModeWord();
  SCR_SendModeWord();
}

std::uint16_t SCR_ModeWord() { return g_scr.modeWord; }

void WIN_SetBusyMode() {
  g_scr.modeWord = (g_scr.modeWord & 0x4000) ? 0xC010 : 0x8010;
  SCR_SendModeWord();
}

void WIN_RefreshStatus() {
  g_scr.modeWord = static_cast<std::uint16_t>((g_scr.modeWord & 0x4000) | (ZEV_IsRunning() ? 0x10 : 0));
  WIN_RedrawPass();
}

void SCR_SendModeWord() {
  int mode = g_scr.modeWord & 0x3F;
  if (mode == g_scr.lastMode) return;
  g_scr.lastMode = mode;
  if (!SCR_OpAllowed(kScrOpMode)) return;
  SCR_BeginRequest();
  SCR_PutOp(kScrOpMode);
  SCR_PutByte(static_cast<std::uint8_t>(g_scr.modeWord & 0xFF));
  SCR_FinishRequest(1);
}

void WIN_InvalidateAll() {
  // The caches of the redraw pass and the windows' shown cells come with the
  // window system; nothing is cached yet, so everything is sent anew anyway.
}

void WIN_RedrawPass() {
  SCR_BeginRequest();
  if (g_scr.progress != kProgressNone || g_scr.progressShown != kProgressNone) {
    if (SCR_PutOp(kScrOpProgress)) {
      SCR_PutByte(255);
      SCR_PutByte(0);
    }
    g_scr.progress = g_scr.progressShown = kProgressNone;
  }
  int mode = g_scr.modeWord & 0x3F;
  if (mode != g_scr.lastMode) {
    if (SCR_PutOp(kScrOpMode)) SCR_PutByte(static_cast<std::uint8_t>(g_scr.modeWord & 0xFF));
    g_scr.lastMode = mode;
  }
  g_scr.lastUpdate = OS_GetTimeMs();
  SYS_SetInputHandled(false);
  SCR_FinishRequest(1);
}

void SCR_SetBusy(int on) { g_scr.busy = on != 0; }
void SCR_ClearBusy() { g_scr.busy = false; }
bool SCR_IsBusy() { return g_scr.busy; }

int SCR_PendingCount() { return g_scr.pending; }

void SCR_ReplyHandled() {
  if (g_scr.pending > 0) --g_scr.pending;
}

int SCR_SendBuilt(int (*replyHandler)(DrvRecord reply)) {
  ++g_scr.pending;
  return HOST_SendBuiltRequest(replyHandler);
}

// ---- Polling and waiting ------------------------------------------------------------

void SCR_PollInput() {
  SYS_SendKeepAlives();
  if (g_scr.progress == kProgressNone && g_scr.progressShown == kProgressNone) {
    WaitEventsBusy();
    SCR_Flush();
    return;
  }
  SCR_BeginRequest();
  SCR_PutOp(kScrOpProgress);
  if (g_scr.progress == kProgressNone) {
    SCR_PutByte(255);
  } else if (g_scr.progress == kProgressBar) {
    if (SCR_DriverLevel() >= 55) {
      SCR_PutByte(254);
      SCR_PutByte(static_cast<std::uint8_t>(g_scr.barStart + 20));
      SCR_PutByte(static_cast<std::uint8_t>(g_scr.barStart));
      g_scr.barStart += g_scr.barStep;
      if (g_scr.barStart >= 180) g_scr.barStep = -5;
      if (g_scr.barStart <= 0) g_scr.barStep = 5;
    } else {
      SCR_PutByte(0);
    }
  } else {
    SCR_PutByte(static_cast<std::uint8_t>(g_scr.progress));
  }
  if (g_scr.progress != kProgressNone) {
    SCR_PutText(g_scr.progressText);
  } else {
    SCR_PutByte(0);
  }
  SCR_PutByte(kScrOpEndBatch);
  g_scr.progressShown = g_scr.progress;
  SCR_SendCurrentRequest();
  WaitEventsBusy();
}

int SCR_PollUntilIdle() {
  int quiet = 0;
  bool arrived = false;
  for (int i = 0; i < 100; ++i) {
    SCR_SetInputArrived(false);
    SCR_PollInput();
    arrived = SCR_InputArrived();
    if (!arrived && ++quiet == 2) break;
  }
  return arrived ? 1 : 0;
}

void SCR_Flush() {
  bool saved = g_scr.busy;
  g_scr.busy = true;
  SCR_BeginRequest();
  SCR_PutByte(kScrOpEndBatch);
  SCR_SendCurrentRequest();
  g_scr.busy = saved;
}

void SCR_WaitPendingRequests() {
  // Replies arrive inside the driver call on this host, so the count is 0
  // here unless a reply handler never ran; the wait is bounded all the same.
  std::uint32_t pause = 10;
  for (int round = 0; g_scr.pending > 0 && round < 100; ++round) {
    if (OS_Yield() == 0) {
      OS_Pause(pause);
      pause = std::min<std::uint32_t>(pause + 10, 100);
    }
  }
  g_scr.pending = 0;
}

void WIN_SetProgress(int percent, const char* text) {
  if (SCR_DriverLevel() < 37) return;
  if (!text) {
    g_scr.progress = kProgressNone;
    return;
  }
  g_scr.progressText = text;
  if (percent == -1) {
    if (g_scr.progress != kProgressBar) {
      g_scr.barStart = 0;
      g_scr.barStep = 5;
    }
    g_scr.progress = kProgressBar;
  } else if (percent >= 0) {
    g_scr.progress = std::min(percent, 100);
  }
}

void WIN_Beep(int level) {
  if (((level >> 8) & 0xFF) > g_scr.beepSetting) return;
  const std::uint8_t beep[] = {4, 0, 7, 0x10, static_cast<std::uint8_t>(level & 0xFF), 0x0D};
  SendDirect(beep);
}

int SCR_QueueInputWords(DrvRecord reply) { return SCR_DeliverPostedInput(reply); }

std::uint32_t SCR_UpdatePeriod() { return g_scr.updatePeriod; }
void SCR_SetUpdatePeriod(std::uint32_t ms) { g_scr.updatePeriod = ms; }
std::uint32_t SCR_LastUpdateTime() { return g_scr.lastUpdate; }

void SCR_SetRemoteContext(std::uint32_t value) { g_scr.remoteContext = value; }
std::uint32_t SCR_RemoteContext() { return g_scr.remoteContext; }

// ---- Window requests ----------------------------------------------------------------------
// Minimal for now: the window requests that opening, closing, raising and
// page switching need; header items and element rows come with the window
// elements and menus.

void WIN_SendShowState(WindowRecord& window, int state) {
  bool saved = g_scr.busy;
  g_scr.busy = true;
  SCR_BeginRequest();
  if (SCR_PutOp(kScrOpShowState)) {
    SCR_PutByte(static_cast<std::uint8_t>(window.number));
    SCR_PutByte(static_cast<std::uint8_t>(state));
  }
  SCR_FinishRequest(1);
  g_scr.busy = saved;
  SCR_PollUntilIdle();
}

void WIN_SendDestroy(WindowRecord& window) {
  window.creating = true;
  bool saved = g_scr.busy;
  g_scr.busy = true;
  SCR_BeginRequest();
  if (SCR_PutOp(kScrOpDestroyWindow)) SCR_PutByte(static_cast<std::uint8_t>(window.number));
  SCR_FinishRequest(1);
  g_scr.busy = saved;
  SCR_PollUntilIdle();
  window.creating = false;
}

void WIN_SendWindowCreate(WindowRecord& window, int placement, bool noWait) {
  window.creating = true;
  if (!noWait) SCR_PollUntilIdle();
  std::uint32_t flags = window.defineFlags & ~0x400u;
  if ((flags & 0x4) && (flags & 0x78) && SCR_DriverLevel() < 48) flags &= ~0x4u;
  int frame;
  if (flags & 0x2) {
    frame = 0;
    if (window.geometry.shownLeft + window.contentWidth != window.geometry.width) frame |= 1;
    if (window.geometry.shownTop + window.contentHeight != window.geometry.height) frame |= 2;
  } else {
    frame = 3;
  }
  if (window.defineFlags & 0x100000) frame |= 4;
  if (window.defineFlags & 0x200000) frame |= 8;
  ScrWindowCreate r;
  r.window = window.number;
  r.state = static_cast<int>(window.visibility & 3);
  r.icon = 0;
  r.defineFlags = flags;
  r.keepClipping = window.keepClipping & 0xFF;
  r.frame = frame;
  r.placement = placement & 3;
  r.cellWidth = window.cellWidth;
  r.cellHeight = window.cellHeight;
  r.contentWidth = window.contentWidth;
  r.contentHeight = window.contentHeight;
  r.leftColumns = window.bufferLeft;
  r.topLines = window.bufferTop;
  r.x = window.pixelX;
  r.y = window.pixelY;
  r.width = window.geometry.width;
  r.height = window.geometry.height;
  r.shownLeft = window.geometry.shownLeft;
  r.shownTop = window.geometry.shownTop;
  r.title = window.title;
  r.headerItems = 0;
  SCR_BeginRequest();
  SCR_PutWindowCreate(r);
  if (noWait) {
    SCR_FinishRequest(1);
  } else {
    bool saved = g_scr.busy;
    g_scr.busy = true;
    SCR_FinishRequest(1);
    g_scr.busy = saved;
    SCR_PollUntilIdle();
  }
  window.creating = false;
}

void SCR_RequestMainGeometry() {
  SCR_BeginRequest();
  SCR_PutOp(kScrOpReportGeometry);
  SCR_FinishRequest(1);
  SCR_PollUntilIdle();
  SYS_DrainInput();
  SYS_DrainInput();
  SCR_PollUntilIdle();
}

void WIN_ResendStatusLine() {
  // Minimal for now: the message line and the softkey buttons are sent anew
  // in every pass until their caches exist.
}
