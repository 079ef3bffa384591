// The screen-driver client: start-up from the capability record, the screen
// mode word, the busy mark and pending requests, cache invalidation, polling
// and the progress of the status bar.  The redraw pass is in scrredraw.cpp,
// the one-operation requests in scrrequest.cpp.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "window/scr.h"
#include "window/scrint.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/wininput.h"
#include "window/winsel.h"

namespace {

constexpr std::size_t kCapabilityMax = 512;
// The pixel cell of the usual screen font (8 x 16), taken without a display.
constexpr int kHeadlessCellWidth = 8, kHeadlessCellHeight = 16;

ScreenClientState g_scr;

void ScreenReset() { g_scr = ScreenClientState{}; }
KvnResetRegistration g_screenReset(ScreenReset);

// A request addressed to a display driver directly (without the "#" level).
void SendDirect(const std::uint8_t* record) { HOST_SendRequest(record); }

// Reads the reply of the last request into buffer (at most capacity bytes
// after its 16-bit length); returns the byte count copied.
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
  ScrBusyScope busy;
  OS_WaitEvents(0);
}

}  // namespace

ScreenClientState& SCR_ClientState() { return g_scr; }

ScrGlyphSet SCR_GlyphsForLevel(int level) {
  // Below level 48 the element edges are plain characters; from 48 the
  // display font has edge glyphs, and from 57 a second set (the field end
  // changes again from 66).  The mark is the apostrophe below 55.
  ScrGlyphSet g{'[', ']', ']', '>', '>', ' ', 0x27};
  if (level >= 48) g = ScrGlyphSet{0x14, 0x15, 0x13, 0x12, 0x11, 0x19, 0x27};
  if (level >= 57) g = ScrGlyphSet{0x0E, 0x0F, 0x13, 0x12, 0x11, 0x19, 0x27};
  if (level >= 66) g.fieldEnd = 0x1C;
  if (level >= 55) g.mark = level >= 66 ? 0x07 : 0x06;
  return g;
}

void SCR_EnsureSpace(std::size_t n) {
  if (SCR_RequestOpen() && SCR_RequestSpace() < n) SCR_FinishRequest(2);
}

// ---- Start and state -------------------------------------------------------------

void SCR_Start() {
  static const std::uint8_t kScreenCaps[] = {3, 0, 4, 3, 1};
  SendDirect(kScreenCaps);
  g_scr.modeWord = 0;
  g_scr.lastMode = -1;
  SCR_ResetRowState();
  SYS_InitInputQueue();
  std::uint8_t caps[2 + kCapabilityMax];
  std::size_t n = ReadReply(caps, kCapabilityMax);
  ScrCapabilities display = SCR_ParseCapabilities(std::span<const std::uint8_t>(caps + 2, n));
  if (display.present && display.level < kScrMinLevel) RefuseScreenDriver();
  SCR_SetDisplay(display);
  g_scr.glyphs = SCR_GlyphsForLevel(display.level);
  // Without a display the windows are laid out in the cells of the usual
  // screen font, so that graphic windows draw (and print) the picture a
  // screen would show.
  const int cellWidth = display.present ? display.cellWidth : kHeadlessCellWidth;
  const int cellHeight = display.present ? display.cellHeight : kHeadlessCellHeight;
  WIN_SetDisplayMaximum(display.maxColumns, display.maxLines, cellWidth, cellHeight);
  WIN_SetScreenSize(display.maxColumns, display.maxLines);

  static const std::uint8_t kKeyboardCaps[] = {3, 0, 6, 3, 1};
  static const std::uint8_t kMouseCaps[] = {3, 0, 5, 3, 1};
  static const std::uint8_t kSoundCaps[] = {3, 0, 7, 3, 1};
  SendDirect(kKeyboardCaps);
  SendDirect(kMouseCaps);
  std::size_t m = ReadReply(caps, kCapabilityMax);
  g_scr.mouseValue = m >= 100 ? LoadU16LE(caps + 2 + 98) : 0;
  SendDirect(kSoundCaps);

  // Defaults of the settings that the SETUP commands change later.
  g_scr.beepSetting = 1;
  g_scr.displaySetting = display.setupSetting;
  g_scr.setting3 = 2;
  g_scr.setting4 = g_scr.mouseValue == 0 ? 2 : 3;
  WIN_ResetMarkerPriority();
  g_scr.statusValid = g_scr.softkeysValid = g_scr.messageValid = g_scr.buttonsValid = false;
  g_scr.historyValid = false;
  g_scr.buttonsRefresh = true;
  SCR_SendModeWord();
  SCR_SendModeWord();
}

std::uint16_t SCR_ModeWord() { return g_scr.modeWord; }

void WIN_SetBusyMode() {
  g_scr.modeWord = (g_scr.modeWord & 0x4000) ? 0xC010 : 0x8010;
  SCR_SendModeWord();
}

void SCR_SetIdleMode(int mode) { g_scr.idleMode = mode & 0x7F; }

void WIN_RefreshStatus() {
  std::uint16_t state = ZEV_IsRunning() ? 0x10 : static_cast<std::uint16_t>(g_scr.idleMode & 0x7F);
  g_scr.modeWord = static_cast<std::uint16_t>((g_scr.modeWord & 0x4000) | state);
  WIN_RedrawPass();
}

void SCR_SendModeWord() {
  int mode = g_scr.modeWord & 0x3F;
  if (mode == g_scr.lastMode) return;
  g_scr.lastMode = mode;
  if (!SCR_OpAllowed(kScrOpMode)) return;
  SCR_BeginRequest();
  if (SCR_PutOp(kScrOpMode)) SCR_PutByte(static_cast<std::uint8_t>(g_scr.modeWord & 0xFF));
  SCR_FinishRequest(1);
}

void SCR_MarkSync() {
  if (SCR_DriverLevel() >= 37) g_scr.sync = true;
}

void WIN_InvalidateAll() {
  g_scr.statusValid = false;
  g_scr.softkeysValid = false;
  g_scr.messageValid = false;
  g_scr.buttonsValid = false;
  g_scr.historyValid = false;
  g_scr.buttonsRefresh = true;
  for (int i = 0; i < WIN_Count(); ++i) WIN_InvalidateContents(*WIN_At(i));
}

void WIN_InvalidateContents(WindowRecord& window) {
  std::fill(window.shown.begin(), window.shown.end(), kCellUnknown);
  window.screen.softkeyCacheValid = false;
  if (window.defineFlags & 0x4) WIN_ForgetSentControls(window);
  window.screen.frameSent = -1;
  window.screen.progressSent = -3;
  window.barsSent.fill(-3);
  window.screen.headerColourSent = -1;
  window.screen.headerTextSent.clear();
  window.redraw |= 0x6A0800;
}

void WIN_MarkElementsChanged(WindowRecord& window, const ElementEntry* list, int version) {
  if (SCR_DriverLevel() < 51) return;
  if (list) window.openElements = list;
  window.elementsVersion = version;
  window.redraw |= kRedrawElements;
}

void WIN_ResendStatusLine() {
  g_scr.messageValid = false;
  g_scr.buttonsValid = false;
  g_scr.buttonsRefresh = true;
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

void SCR_SetSoftkeyPainter(ScrSoftkeyPainter painter) { g_scr.softkeyPainter = painter; }
void SCR_SetButtonSource(ScrButtonSource source) {
  g_scr.buttonSource = source;
  g_scr.buttonsRefresh = true;
}
void SCR_RefreshButtons() { g_scr.buttonsRefresh = true; }
void SCR_SetSoftkeyHold(std::uint32_t untilMs) {
  g_scr.softkeyHold = untilMs;
  g_scr.softkeyHoldSet = true;
}

const ScrGlyphSet& SCR_Glyphs() { return g_scr.glyphs; }
int SCR_BeepSetting() { return g_scr.beepSetting; }
void SCR_SetBeepSetting(int setting) { g_scr.beepSetting = setting; }

// ---- Polling and waiting ------------------------------------------------------------

void SCR_PollInput() {
  SYS_SendKeepAlives();
  if (g_scr.progress == kScrProgressNone && g_scr.progressShown == kScrProgressNone) {
    WaitEventsBusy();
    SCR_Flush();
    return;
  }
  if (g_scr.progress != kScrProgressNone) {
    // The progress takes the place of the message line and the buttons:
    // both go again with the next redraw pass.
    g_scr.messageValid = false;
    g_scr.buttonsValid = false;
  }
  SCR_BeginRequest();
  SCR_PutOp(kScrOpProgress);
  if (g_scr.progress == kScrProgressNone) {
    SCR_PutByte(255);
  } else if (g_scr.progress == kScrProgressBar) {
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
    // The status bar fills in half-percent steps: 200 is the full width.
    SCR_PutByte(static_cast<std::uint8_t>(g_scr.progress * 2));
  }
  if (g_scr.progress != kScrProgressNone) {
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

void WIN_PollInputNow() {
  g_scr.progress = kScrProgressNone;
  SCR_PollInput();
}

void SCR_Flush() {
  ScrBusyScope busy;
  SCR_BeginRequest();
  SCR_PutByte(kScrOpEndBatch);
  SCR_SendCurrentRequest();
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
    g_scr.progress = kScrProgressNone;
    return;
  }
  g_scr.progressText = text;
  if (percent == -1) {
    if (g_scr.progress != kScrProgressBar) {
      g_scr.barStart = 0;
      g_scr.barStep = 5;
    }
    g_scr.progress = kScrProgressBar;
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
