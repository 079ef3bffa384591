#include "core/sys.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "core/sysexit.h"
#include "core/ui.h"
#include "core/winstatus.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/winhost.h"
#include "window/wininput.h"

namespace {

constexpr std::uint32_t kStepBudgetMs = 500;
constexpr std::uint32_t kIdlePollMs = 50;
constexpr std::uint32_t kKeepAliveMs = 2000;
constexpr std::uint32_t kHostTickMs = 1000;
constexpr std::size_t kHostCapsMax = 319;
constexpr std::size_t kDriverListOffset = 66;
constexpr std::size_t kCommandMax = 4200;

struct RemoteChannel {
  std::int32_t pending = -1;  // the reply word of the open request, -1 none
  std::uint32_t deadline = 0; // when the next keep-alive is due
};

struct InterComEntry {
  InterComHandler handler = nullptr;
  SystemDevice* device = nullptr;
};

struct SysState {
  bool runScript = true;
  bool loadMenu = true;
  bool passArguments = false;
  std::uint32_t startState = 0;
  int hostLevel = 0;
  bool hostEnvironment = false;
  std::string driverList;
  std::uint32_t stepStart = 0;
  std::uint32_t lastPoll = 0;
  std::uint32_t stepDeadline = 0;
  std::uint32_t hostTick = 0;
  std::array<IdleHandler, kIdleSlots> idle{};
  std::uint64_t idleDue = kNoIdleDue;  // OS_GetMicros64 time, see SYS_IdleDueAt
  std::uint32_t nesting = 0;
  bool inputHandled = false;
  std::array<RemoteChannel, kRemoteChannels> channels{};
  int servedChannel = -1;
  int currentChannel = 0;
  std::uint32_t notifyMask = 0;
  std::array<InterComEntry, kInterComIndexes> intercom{};
  std::int32_t remoteWait = 0;
  RemoteRequestHandler remoteHandler = nullptr;
  std::uint32_t updateCounter = 0;
  bool lightPass = false;
  bool inLightUpdate = false;  // the device hooks of SYS_LightUpdate are running
  int updateMode = 0;
  bool updateRequest = false;  // the next pass refreshes without waiting for input
  bool startupScript = false;      // the start-up script is running
  bool scriptErrorStop = false;    // a script stopped on an error that it did not handle
  bool scriptRefused = false;      // the start-up script was refused before it ran
};
SysState g_sys;
constexpr int kUnattendedErrorExit = 1;  // exit code of a start-up script that failed unattended

void SysReset() { g_sys = SysState{}; }
KvnResetRegistration g_sysReset(SysReset);

bool TimePassed(std::uint32_t deadline) {
  return static_cast<std::int32_t>(OS_GetTimeMs() - deadline) > 0;
}

void ReportStartState() { HOST_SetStartState(g_sys.startState); }

// What the system trap (and the trap of a nested loop) does when an error
// returns to it: the command line is finished and an open remote request
// is answered as failed.
void RecoverAtSystemTrap() {
  CBF_SetTrapDepth(0);
  CBF_FinishLine(0);
  OS_ClearWaitFlag();
  int ch = g_sys.servedChannel;
  if (ch >= 0 && ch < kRemoteChannels) {
    std::int32_t pending = g_sys.channels[static_cast<std::size_t>(ch)].pending;
    std::uint16_t tag = static_cast<std::uint16_t>(pending >= 0 ? pending & 0xFF00 : 0);
    HOST_SendRemoteReply(ch, static_cast<std::uint16_t>(tag | kRemoteFailed), nullptr, 0);
  }
}

// Runs one piece of work under a system trap.
template <class Fn>
void UnderSystemTrap(Fn&& fn) {
  try {
    fn();
  } catch (const TrapJump&) {
    RecoverAtSystemTrap();
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    RecoverAtSystemTrap();
  }
}

// ---- Start-up steps -----------------------------------------------------------

void ReadHostCapabilities() {
  const std::uint8_t request[] = {2, 0, 0, kDrvOpCapability};
  HOST_SendRequest(request);
  std::uint8_t caps[2 + kHostCapsMax + 1] = {};
  StoreU16LE(caps, static_cast<std::uint16_t>(kHostCapsMax));
  HOST_GetReply(caps);
  std::size_t n = std::min<std::size_t>(LoadU16LE(caps), kHostCapsMax);
  const std::uint8_t* data = caps + 2;
  g_sys.hostLevel = n >= 2 ? data[1] : 0;
  g_sys.driverList.clear();
  if (n > kDriverListOffset) {
    const char* text = reinterpret_cast<const char*>(data + kDriverListOffset);
    g_sys.driverList.assign(text, strnlen(text, n - kDriverListOffset));
  }
  if (g_sys.hostLevel > 18) g_sys.passArguments = true;
  g_sys.hostEnvironment = g_sys.hostLevel > 19;
}

// Start-up input: only window events reach the window system; every other
// event is dropped whole.
void DrainStartupInput() {
  for (;;) {
    SCR_PollUntilIdle();
    if (SYS_InputQueueEmpty()) break;
    std::uint16_t w = SYS_NextInputWord();
    if (w >= 0x6200 && w <= 0x6223 && w != kInputResync) {
      SYS_DispatchInput();
    } else if (SYS_IsRemoteWord(w)) {
      // A dropped request is never answered, so it gets no keep-alives.
      if ((w >> 8) == 'w') {
        if ((w & 0xFF) < kRemoteChannels) g_sys.currentChannel = w & 0xFF;
      } else {
        SYS_ClearPendingReply(g_sys.currentChannel);
        g_sys.currentChannel = 0;
        WIN_ConsumeInput(SYS_EventWords(1) - 1);
      }
    } else {
      WIN_ConsumeInput(SYS_EventWords(1) - 1);
    }
    WIN_RefreshStatus();
  }
}

void CoreStartup() {
  HOST_AllocBuffers();
  ReadHostCapabilities();
  WIN_Init();
  FILE_Init();
  SCR_PollUntilIdle();
  SCR_Start();
  WIN_StatusText(0, "Starting up system...");
  ReportStartState();
  WIN_Service();
  DrainStartupInput();
  WIN_InvalidateAll();
  WIN_RefreshStatus();
  WIN_MarkBusy();
  TOOL_Services().helpInit();
  DEV_InitAll();
  // The command processor starts on the default device: prompt, main
  // softkeys, the start-up banner and the command history.
  CBF_Init();
  g_sys.startState |= kStartCoreReady;
  ReportStartState();
  if (WIN_MessageKind() & (kMsgParseError | kMsgError)) g_sys.runScript = false;
}

void CriticalStartupError() {
  WIN_FatalError("CRITICAL SYSTEM ERROR (check AREA window)");
  CBF_Execute("AREA");
  g_sys.startState |= kStartCritical;
  ReportStartState();
  g_sys.runScript = false;
  g_sys.loadMenu = false;
}

void CheckHostAndTemp() {
  if (HOST_BootMemoryNeedsUpdate()) {
    WIN_FatalError("Warning: XEV Bootprom Update Required (file ./demo/etc/hardware/eprom).");
    g_sys.runScript = false;
  }
  int r = FILE_Stat(FILE_TempDir().c_str(), 0x1000000);
  if (r == -1 || !(r & 1)) {
    WIN_FatalError("KVNTMP directory not accessible");
    g_sys.runScript = false;
  }
}

bool FileExists(const char* path) { return FILE_Stat(path, 0) == 0; }

void LoadDefaultMenu() {
  if (!g_sys.loadMenu) return;
  g_sys.loadMenu = false;
  WIN_Service();
  WIN_StatusText(0, "Loading default menu...");
  char path[kPathBuffer];
  if (FILE_ExpandPath(path, "kvn.men", FILE_SystemDir().c_str())) return;
  if (!FileExists(path)) return;
  DEV_SetCurrent(DEV_CommandLineDevice());
  MENU_Reset();
}

// Appends the text to the command, in double quotes when it holds a blank.
void AppendQuoted(std::string& command, const std::string& text) {
  if (text.find(' ') != std::string::npos) {
    command += '"';
    command += text;
    command += '"';
  } else {
    command += text;
  }
}

void RunStartupScript() {
  if (!g_sys.runScript) return;
  g_sys.runScript = false;
  WIN_Service();
  WIN_StatusText(0, "Executing startup script...");
  char path[kPathBuffer];
  std::string script;
  const std::string& configured = FILE_ConfigScript();
  if (!configured.empty()) {
    script = FILE_ExpandPathDefault(path, configured.c_str()) ? configured : std::string(path);
  } else if (!FILE_ExpandPath(path, "kvn.cmm", FILE_CurrentDir().c_str()) && FileExists(path)) {
    script = path;
  } else if (!FILE_ExpandPath(path, "kvn.cmm", FILE_SystemDir().c_str()) && FileExists(path)) {
    script = path;
  } else {
    return;
  }
  std::string command = "do ";
  AppendQuoted(command, script);
  std::array<char, kCommandMax> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%s", command.c_str());
  if (g_sys.passArguments) SYS_AppendProgramArguments(buffer.data(), buffer.size());
  g_sys.startupScript = true;
  g_sys.scriptErrorStop = false;
  // A script that the script compiler (or the file layer) refused leaves
  // no level behind: it never ran.
  g_sys.scriptRefused = CBF_Execute(buffer.data()) == 0 && !ZEV_HasScriptLevel();
}

// Without a display, with no one at the console and no channel on which a
// client could send a command, nothing can answer a script: an INKEY ends
// at once as a cancelled read, and the program ends with its start-up
// script (the messages are on the console already): with exit code 1 when
// the script was refused or stopped on an error it did not handle, with 0
// when it ended.
bool Unattended() {
  if (!DRV_ScreenOff() || !OS_ConsoleInputEnded() || DRV_RclChannelCount() > 0) return false;
  for (int ch : {kChannelRemote, kChannelAssist, kChannelInterCom, kChannelGdb})
    if (DRV_ChannelSlot(ch) != 0) return false;
  return true;
}

void CheckUnattendedScript() {
  if (!DRV_ScreenOff() || ZEV_IsRunning() || !g_sys.startupScript) return;
  // A time event still to come (GLOBALON TIME) can act on what is left.
  if (ZEV_TimeEventDeadline() != 0) return;
  // A script that stopped keeps its levels, to be continued; one that ended
  // has none.  An error raised, or a line that did not parse, stopped it.
  if (!ZEV_HasScriptLevel()) {
    g_sys.startupScript = false;
    if (Unattended()) SYS_Quit(g_sys.scriptRefused || g_sys.scriptErrorStop ? kUnattendedErrorExit : 0);
    return;
  }
  if (!g_sys.scriptErrorStop && WIN_ParseErrorFlag() == 0) return;
  g_sys.startupScript = false;
  if (Unattended()) SYS_Quit(kUnattendedErrorExit);
}

// ---- Remote requests ------------------------------------------------------------

// The bytes of a request's data from queue position `first` on (two a word,
// low byte first), at most `bytes` and never beyond the request's words,
// which end before queue position `end`.
std::string RequestText(int first, int bytes, int end) {
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    int at = first + i / 2;
    if (at >= end) break;
    std::uint16_t w = SYS_InputWord(at);
    text.push_back(static_cast<char>(i % 2 == 0 ? (w & 0xFF) : (w >> 8)));
  }
  std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

void Reply(int channel, std::uint16_t value, const std::uint8_t* data = nullptr, std::size_t length = 0) {
  HOST_SendRemoteReply(channel, value, data, length);
}

// Serves the request in the current word; sets endBatch when the request ends
// the batch and allowSteps to false when loop passes may no longer run.
void ServeRequest(bool& allowSteps, bool& endBatch) {
  const std::uint16_t w0 = SYS_CurrentInputWord();
  const int op = w0 >> 8;
  const int n = w0 & 0xFF;
  const int ch = g_sys.currentChannel;
  const int pending = SYS_PendingInputWords();
  const int dataWords = (n + 1) / 2;

  if (pending < 1) {
    // Not even a tag word: nothing to read, answered as failed.
    g_sys.servedChannel = ch;
    Reply(ch, kRemoteFailed);
    endBatch = true;
    return;
  }
  const std::uint16_t tagWord = SYS_InputWord(kInputFirstPending);
  const std::uint16_t tag = tagWord & 0xFF00;
  const int sub = tagWord & 0xFF;
  g_sys.servedChannel = ch;
  g_sys.remoteWait = 0;
  if (ch >= 0 && ch < kRemoteChannels) {
    auto& c = g_sys.channels[static_cast<std::size_t>(ch)];
    c.pending = tag;
    c.deadline = OS_GetTimeMs() + kKeepAliveMs;
  }
  // A request whose byte count does not match what it needs, or whose words
  // are not all queued, is dropped and answered as failed.
  auto malformed = [&] {
    WIN_ConsumeInput(std::min(dataWords, pending));
    Reply(ch, static_cast<std::uint16_t>(tag | kRemoteFailed));
  };
  const int first = kInputFirstPending;
  const int end = first + dataWords;

  switch (op) {
    case 'p':
      WIN_ConsumeInput(1);
      Reply(ch, tag);
      break;
    case 'q':
      WIN_ConsumeInput(1);
      if (sub == 0) {
        g_sys.remoteHandler = nullptr;
        Reply(ch, tag);
      } else {
        Reply(ch, static_cast<std::uint16_t>(tag | (DEV_QueryAny(sub) ? kRemoteDone : kRemoteUnknownDevice)));
      }
      break;
    case 'r':
      if (sub == 3) {
        WIN_ConsumeInput(1);
        const std::uint8_t running = ZEV_IsRunning() ? 1 : 0;
        Reply(ch, tag, &running, 1);
        break;
      }
      if (n < 1 || pending < dataWords) {
        malformed();
      } else {
        std::string text = RequestText(first + 1, n - 1, end);
        WIN_ConsumeInput(dataWords);
        SYS_RunRemoteAction(sub, text.c_str());
        Reply(ch, tag);
      }
      endBatch = true;
      break;
    case 's':
      WIN_ConsumeInput(1);
      WIN_Info("remote PING received");
      Reply(ch, tag);
      break;
    case 't':
      if (g_sys.remoteHandler) {
        if (g_sys.remoteHandler(ch) == 1) allowSteps = false;
      } else {
        WIN_ConsumeInput(std::min(dataWords, pending));
        Reply(ch, static_cast<std::uint16_t>(tag | kRemoteNoHandler));
      }
      break;
    case 'u':
      if (n < 5 || pending < dataWords) {
        malformed();
      } else {
        std::uint32_t context =
            SYS_InputWord(first + 1) | (static_cast<std::uint32_t>(SYS_InputWord(first + 2)) << 16);
        std::string text = RequestText(first + 3, n - 5, end);
        WIN_ConsumeInput(dataWords);
        SCR_SetRemoteContext(context);
        SYS_RunRemoteAction(sub, text.c_str());
        SCR_SetRemoteContext(0);
        Reply(ch, tag);
      }
      endBatch = true;
      break;
    case 'v': {
      WIN_ConsumeInput(1);
      std::uint8_t data[4 + kMessageCells + 1];
      StoreU32LE(data, WIN_MessageKind());
      char* text = reinterpret_cast<char*>(data + 4);
      WIN_CopyMessageText(text, kMessageCells + 1);
      Reply(ch, tag, data, 4 + std::strlen(text) + 1);
      break;
    }
    case 'x':
      if (pending < 2) {
        malformed();
        break;
      }
      if (ch >= 0 && ch < kRemoteChannels) {
        if (SYS_InputWord(first + 1) & 1) {
          g_sys.notifyMask |= 1u << ch;
        } else {
          g_sys.notifyMask &= ~(1u << ch);
        }
      }
      WIN_ConsumeInput(2);
      Reply(ch, tag);
      break;
    case 'y':
      WIN_ConsumeInput(1);
      Reply(ch, tag);
      SYS_Quit(n);
    case '~':
    case 0x7F: {
      const bool indexed = op == '~';
      const int header = indexed ? 8 : 6;
      if (n < header || pending < dataWords) {
        malformed();
        break;
      }
      IntercomPeer sender;
      sender.handle = SYS_InputWord(first) | (static_cast<std::uint32_t>(SYS_InputWord(first + 1)) << 16);
      int index = 0;
      if (indexed) {
        const std::uint16_t w3 = SYS_InputWord(first + 2);
        index = w3 & 0xFF;
        sender.flags = static_cast<std::uint8_t>(w3 >> 8);
        sender.port = SYS_InputWord(first + 3);
      } else {
        sender.port = SYS_InputWord(first + 2);
      }
      std::array<std::uint8_t, 256> message{};
      std::size_t length = 0;
      const int from = first + header / 2;
      for (int i = 0; i < n - header; ++i) {
        int at = from + i / 2;
        if (at >= end) break;
        std::uint16_t w = SYS_InputWord(at);
        message[length++] = static_cast<std::uint8_t>(i % 2 == 0 ? (w & 0xFF) : (w >> 8));
      }
      WIN_ConsumeInput(dataWords);
      // InterCom messages are answered to their sender, not on the channel.
      SYS_ClearPendingReply(ch);
      SYS_InterComMessage(message.data(), length, sender, index);
      break;
    }
    default:
      // 'z' to '}': nothing is done and nothing answered; the request's
      // words are dropped so that they are not taken as input.
      WIN_ConsumeInput(std::min(dataWords, pending));
      SYS_ClearPendingReply(ch);
      break;
  }
}

void ServeRemoteBatch(int allowStepsFlag) {
  bool allowSteps = allowStepsFlag != 0;
  for (;;) {
    std::uint16_t w0 = SYS_CurrentInputWord();
    if ((w0 >> 8) == 'w') {
      // Channel prefix: it makes channel cc current for the request that
      // follows and carries no data of its own.
      int cc = w0 & 0xFF;
      if (cc < kRemoteChannels) g_sys.currentChannel = cc;
      if (!SYS_IsRemoteWord(SYS_InputWord(kInputFirstPending))) {
        g_sys.currentChannel = 0;
        break;
      }
      SYS_NextInputWord();
      continue;
    }
    bool endBatch = false;
    ServeRequest(allowSteps, endBatch);
    g_sys.currentChannel = 0;
    if (!SYS_IsRemoteWord(SYS_InputWord(kInputFirstPending)) || endBatch) break;
    if (TimePassed(g_sys.stepDeadline) && g_sys.remoteWait == 0) return;
    if (allowSteps && g_sys.remoteWait == 0) {
      SYS_LightUpdate();
      MEM_FreeTemp();
      FILE_CloseDeferred();
    }
    SYS_NextInputWord();
    SYS_SetUpdateDeadline();
  }
  if (g_sys.remoteWait != 0) {
    SYS_WaitWhileSet(&g_sys.remoteWait, static_cast<std::uint32_t>(g_sys.remoteWait), 0);
    if (g_sys.remoteWait != 0) WIN_Warning("#win_ictimeout");
  }
}

// Brings the first queued remote word, walking the events by their sizes,
// to the front of the queue.
void BringRemoteToFront() {
  int pos = kInputFirstPending;
  const int fill = SYS_InputFill();
  while (pos < fill) {
    if (SYS_IsRemoteWord(SYS_InputWord(pos))) {
      SYS_RotateInputQueue(pos);
      return;
    }
    pos += std::max(1, SYS_EventWords(pos));
  }
}

}  // namespace

// ---- Start-up and the loop -------------------------------------------------------

void SYS_RunMain() {
  // The host driver's pipe flag has no effect in this program (its "NOPIPE"
  // setting is accepted and ignored), so there is nothing to clear.
  DEV_RenumberDevices();
  OS_StartTimeBase();
  MEM_ResetTempCount();
  SYS_Run();
}

void SYS_Run() {
  SYS_Startup();
  SYS_EnterLoop();
  for (;;) SYS_RunStep();
}

void SYS_Startup() {
  g_sys.runScript = true;
  g_sys.loadMenu = true;
  g_sys.passArguments = false;
  CBF_SetTrapDepth(0);
  DEV_SetCurrent(DEV_Host());
  try {
    CoreStartup();
  } catch (const TrapJump&) {
    CriticalStartupError();
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    CriticalStartupError();
  }
  UnderSystemTrap([] { CheckHostAndTemp(); });
  OS_StartupCheck();
  // Each step clears its flag before it works, so after an error the next
  // round goes on with the step after it.
  while (g_sys.loadMenu || g_sys.runScript) {
    UnderSystemTrap([] {
      LoadDefaultMenu();
      RunStartupScript();
    });
  }
}

void SYS_EnterLoop() {
  g_sys.startState |= kStartLoopEntered;
  ReportStartState();
}

void SYS_RunStep() {
  UnderSystemTrap([] { SYS_LoopStep(); });
}

void SYS_LoopStep() {
  CheckUnattendedScript();
  if (ZEV_IsRunning()) ZEV_RunStep();
  CheckUnattendedScript();
  SYS_UpdateWindows(0);
  MEM_FreeTemp();
  FILE_CloseDeferred();
  if (SYS_InputQueueEmpty()) SCR_WaitPendingRequests();

  std::uint32_t now = OS_GetTimeMs();
  g_sys.stepStart = g_sys.lastPoll = now;
  g_sys.stepDeadline = now + kStepBudgetMs;

  if (SYS_InputQueueEmpty() && !g_sys.inputHandled) {
    for (;;) {
      if (!SYS_RunIdle()) break;
      now = OS_GetTimeMs();
      if (now - g_sys.lastPoll > kIdlePollMs) {
        SCR_WaitPendingRequests();
        SCR_PollInput();
        g_sys.lastPoll = OS_GetTimeMs();
        if (g_sys.lastPoll - g_sys.stepStart > kStepBudgetMs) break;
      }
      if (!SYS_InputQueueEmpty() || g_sys.inputHandled) break;
    }
  }
  SCR_WaitPendingRequests();

  if (SYS_InputQueueEmpty() && !g_sys.inputHandled) {
    if (ZEV_RunEventAction("ALWAYS")) return;
    std::uint32_t onTime = ZEV_TimeEventDeadline();
    if (onTime != 0 && TimePassed(onTime) && ZEV_RunEventAction("TIME")) {
      ZEV_RemoveEvent("TIME");
      return;
    }
  }
  SYS_SetUpdateDeadline();
  if (ZEV_IsRunning()) return;

  if (SYS_InputQueueEmpty()) {
    std::int64_t wait = static_cast<std::int64_t>(SCR_UpdatePeriod()) +
                        static_cast<std::int32_t>(SCR_LastUpdateTime() - OS_GetTimeMs());
    if (wait < 0 || WIN_DrawIncomplete() || g_sys.updateRequest) wait = 0;
    g_sys.updateRequest = false;
    OS_WaitEvents(static_cast<std::uint32_t>(wait));
    SYS_SetUpdateDeadline();
  }
  if (ZEV_IsRunning()) return;

  SCR_ClearBusy();
  WIN_SetBreakFlag(false);
  SYS_NextInputWord();
  SYS_DispatchInput();
  if (ZEV_IsRunning()) return;

  SYS_SetUpdateDeadline();
  SYS_SendKeepAlives();
  OS_WaitEvents(0);
}

int SYS_DispatchInput() {
  const std::uint16_t w = SYS_CurrentInputWord();
  if ((w == 0 || w == kInputIdle) && !g_sys.inputHandled && TimePassed(g_sys.hostTick)) {
    HOST_Tick();
    g_sys.hostTick = OS_GetTimeMs() + kHostTickMs;
  }
  if (SYS_IsRemoteWord(w)) {
    SYS_RemoteApiRequest(1);
    return 0;
  }
  if (int r = WIN_DispatchUiEvent()) return r;
  switch (w) {
    case kInputEnd:  // the end mark of the queue is no input either
    case kInputIdle:
    case kInputHandled:
    case kInputNop:
      return 0;
    case kInputOverflow:
      WIN_Error("#win_queueover");
    case kInputPrintWindow:
      TOOL_Services().printActiveWindow();
      return 0;
    case kInputScriptStep:
      ZEV_SingleStep();
      return 0;
    case kInputBreak:
      ZEV_OnStop();
      return 0;
    case kInputExit:
      SYS_ExitByKey();
    default:
      break;
  }
  if (w >= 0x4180 && w <= 0x41FF) {
    if (int r = HIST_DispatchRecallWord()) return r;
  } else if (w >= 0x4200 && w <= 0x4FFF) {
    if (int r = MENU_DispatchItemWord()) return r;
  }
  char name[16];
  std::snprintf(name, sizeof name, "KEY %04X", static_cast<unsigned>(w));
  if (int r = ZEV_RunEventAction(name)) return r;
  WIN_SetSearchItem(name + 4);
  WIN_Error("#win_illegalchar");
}

void SYS_DrainInput() {
  while (!SYS_InputQueueEmpty()) {
    OS_WaitEvents(0);
    SYS_NextInputWord();
    SYS_DispatchInput();
    OS_WaitEvents(0);
  }
}

void SYS_RunNestedLoop() {
  const std::uint32_t remembered = g_sys.nesting;
  ++g_sys.nesting;
  // The commands of the nested loop run under its own trap; the traps of the
  // command that started it are outside and count again when it ends.
  const int savedDepth = CBF_TrapDepth();
  CBF_SetTrapDepth(0);
  while (g_sys.nesting > remembered) UnderSystemTrap([] { SYS_LoopStep(); });
  CBF_SetTrapDepth(savedDepth);
}

std::int32_t SYS_WaitWhileSet(std::int32_t* flag, std::uint32_t timeoutMs, int serveAll) {
  if (!flag) return 0;
  const std::uint32_t start = OS_GetTimeMs();
  while (*flag != 0) {
    if (OS_GetTimeMs() - start >= timeoutMs) return *flag;
    SCR_FinishRequest(1);
    if (!serveAll) {
      BringRemoteToFront();
      while (*flag != 0 && !SYS_InputQueueEmpty() && SYS_IsRemoteWord(SYS_InputWord(kInputFirstPending))) {
        SYS_NextInputWord();
        SYS_RemoteApiRequest(0);
      }
    } else {
      while (*flag != 0 && !SYS_InputQueueEmpty()) {
        SYS_NextInputWord();
        SYS_DispatchInput();
      }
    }
    if (*flag != 0 && !DRV_PollChannels()) OS_SleepMs(10);
  }
  return 0;
}

void SYS_ServeRemoteFirst() {
  if (!SYS_InputQueueEmpty() && !TimePassed(g_sys.stepDeadline)) BringRemoteToFront();
  if (!SYS_InputQueueEmpty() && SYS_IsRemoteWord(SYS_InputWord(kInputFirstPending))) {
    SYS_NextInputWord();
    SYS_RemoteApiRequest(0);
  }
}

void SYS_UpdateWindows(int mode) {
  SYS_SetUpdateDeadline();
  ++g_sys.updateCounter;
  g_sys.lightPass = false;
  WIN_SetDrawIncomplete(false);
  g_sys.updateMode = mode & 3;
  DEV_BeforeUpdateAll();
  if (mode & 1) {
    WIN_DrawAll(mode);
  } else {
    WIN_DrawPass();
  }
  WIN_RefreshStatus();
  DEV_AfterUpdateAll(1);
}

void SYS_LightUpdate() {
  ++g_sys.updateCounter;
  g_sys.lightPass = true;
  g_sys.inLightUpdate = true;
  DEV_BeforeUpdateAll();
  DEV_AfterUpdateAll(0);
  g_sys.inLightUpdate = false;
}

std::uint32_t SYS_StartupState() { return g_sys.startState; }
int SYS_HostLevel() { return g_sys.hostLevel; }
bool SYS_HostHasEnvironment() { return g_sys.hostEnvironment; }
const char* SYS_DriverListText() { return g_sys.driverList.c_str(); }
std::uint32_t& SYS_NestingCounter() { return g_sys.nesting; }
void SYS_NoteScriptErrorStop() { g_sys.scriptErrorStop = true; }
void SYS_SetInputHandled(bool on) { g_sys.inputHandled = on; }
bool SYS_InputHandled() { return g_sys.inputHandled; }
std::uint32_t SYS_StepDeadline() { return g_sys.stepDeadline; }
std::uint32_t SYS_UpdateCounter() { return g_sys.updateCounter; }
int SYS_UpdateMode() { return g_sys.updateMode; }
void SYS_RequestUpdate() { g_sys.updateRequest = true; }
bool SYS_LightPass() { return g_sys.lightPass; }
bool SYS_InLightUpdate() { return g_sys.inLightUpdate; }

// ---- Idle slots ------------------------------------------------------------------

void SYS_ClearIdle() { g_sys.idle.fill(nullptr); }

int SYS_AddIdle(IdleHandler handler) {
  for (int i = 0; i < kIdleSlots; ++i) {
    if (!g_sys.idle[static_cast<std::size_t>(i)]) {
      g_sys.idle[static_cast<std::size_t>(i)] = handler;
      return i;
    }
  }
  return -1;
}

int SYS_FindIdle(IdleHandler handler) {
  for (int i = 0; i < kIdleSlots; ++i) {
    if (g_sys.idle[static_cast<std::size_t>(i)] == handler) return i;
  }
  return -1;
}

int SYS_RemoveIdle(int slot) {
  if (slot < 0 || slot >= kIdleSlots) return -1;
  g_sys.idle[static_cast<std::size_t>(slot)] = nullptr;
  return slot;
}

int SYS_CallIdleSlot(int slot) {
  if (slot < 0 || slot >= kIdleSlots || !g_sys.idle[static_cast<std::size_t>(slot)]) return -1;
  g_sys.idle[static_cast<std::size_t>(slot)](-1);
  return slot;
}

int SYS_RunIdle() {
  // A waiting INKEY gets its cancelled read here: a running script serves
  // the idle handlers between its statements.
  if (Unattended()) ZEV_DeliverKey(0);
  const bool noInput = SYS_InputQueueEmpty() || SYS_InputWord(kInputFirstPending) == kInputIdle;
  g_sys.idleDue = kNoIdleDue;
  int result = 0;
  for (IdleHandler h : g_sys.idle) {
    if (h) result |= h(noInput ? 1 : 0);
  }
  return result;
}

void SYS_IdleDueAt(std::uint64_t micros) { g_sys.idleDue = std::min(g_sys.idleDue, micros); }

std::uint64_t SYS_NextIdleDue() { return g_sys.idleDue; }

// ---- Remote control ----------------------------------------------------------------

void SYS_RemoteApiRequest(int allowSteps) { ServeRemoteBatch(allowSteps); }

void SYS_NoteRemoteRequest(int queuePosition) {
  std::uint16_t w = SYS_InputWord(queuePosition);
  int channel = g_sys.currentChannel;
  int op = w >> 8;
  if (op == 'w') {
    channel = w & 0xFF;
    if (queuePosition + 1 >= SYS_InputFill()) return;
    op = SYS_InputWord(queuePosition + 1) >> 8;
  }
  if (channel < 0 || channel >= kRemoteChannels) return;
  auto& c = g_sys.channels[static_cast<std::size_t>(channel)];
  c.pending = op << 8;
  c.deadline = OS_GetTimeMs() + kKeepAliveMs;
}

void SYS_SendKeepAlives() {
  for (int ch = 0; ch < kRemoteChannels; ++ch) {
    auto& c = g_sys.channels[static_cast<std::size_t>(ch)];
    if (c.pending < 0 || !TimePassed(c.deadline)) continue;
    const std::int32_t pending = c.pending;
    const int served = g_sys.servedChannel;
    HOST_SendRemoteStatus(ch, static_cast<std::uint16_t>(pending));
    c.pending = pending;  // the request stays open
    c.deadline = OS_GetTimeMs() + kKeepAliveMs;
    g_sys.servedChannel = served;
  }
}

void SYS_NotifyRemoteChannels() {
  for (int ch = 0; ch < kRemoteChannels; ++ch) {
    if (g_sys.notifyMask & (1u << ch)) HOST_SendPluginMessage(ch, 1);
  }
}

void SYS_RunRemoteAction(int action, const char* text) {
  switch (action) {
    case 0:
      ZEV_OnStop();
      break;
    case 1:
      SYS_Quit(0);
    case 2:
      CBF_Execute(text ? text : "");
      break;
    default:
      break;
  }
}

void SYS_SetRemoteHandler(RemoteRequestHandler handler) { g_sys.remoteHandler = handler; }
RemoteRequestHandler SYS_GetRemoteHandler() { return g_sys.remoteHandler; }
std::int32_t& SYS_RemoteWait() { return g_sys.remoteWait; }
int SYS_CurrentChannel() { return g_sys.currentChannel; }
int SYS_ServedChannel() { return g_sys.servedChannel; }

std::int32_t SYS_PendingReply(int channel) {
  if (channel < 0 || channel >= kRemoteChannels) return -1;
  return g_sys.channels[static_cast<std::size_t>(channel)].pending;
}

void SYS_ClearPendingReply(int channel) {
  if (channel >= 0 && channel < kRemoteChannels) {
    g_sys.channels[static_cast<std::size_t>(channel)].pending = -1;
  }
  g_sys.servedChannel = -1;
}

std::uint32_t SYS_NotifyMask() { return g_sys.notifyMask; }

// ---- InterCom -------------------------------------------------------------------------

void SYS_RegisterInterComHandler(InterComHandler handler) {
  SystemDevice* device = DEV_Current();
  const int index = DEV_InterComIndex(device);
  g_sys.intercom[static_cast<std::size_t>(index)] = {handler, device};
  if (index != 0 && !g_sys.intercom[0].handler) g_sys.intercom[0] = {handler, device};
}

void SYS_InterComMessage(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender,
                         int index) {
  const bool known = index >= 0 && index < kInterComIndexes;
  if (known && index >= 1 && g_sys.intercom[static_cast<std::size_t>(index)].device) {
    SystemDevice* device = g_sys.intercom[static_cast<std::size_t>(index)].device;
    DEV_SetCurrent(device);
    DEV_SetCommandLineDevice(device);
    DEV_SelectServices();
  }
  if (!message || length == 0) return;
  // The text of codes 2, 4 and 8 runs from byte 1 to its zero or the end.
  auto text = [&] {
    std::string t(reinterpret_cast<const char*>(message + 1), length - 1);
    std::size_t zero = t.find('\0');
    if (zero != std::string::npos) t.resize(zero);
    return t;
  };
  auto answer = [&](std::uint8_t code) { IC_SendReply(&code, 1, sender); };
  switch (message[0]) {
    case 0:
      WIN_Info("InterCom PING received");
      answer(1);
      break;
    case 1:
      TOOL_Services().icPingAnswered();
      break;
    case 2:
      answer(10);
      TOOL_Services().icRunCommand(text().c_str());
      break;
    case 3:
    case 9:
      TOOL_Services().icExecutionAnswered(length > 1 && message[1] != 0);
      break;
    case 4:
      answer(10);
      TOOL_Services().icEvaluateAndAnswer(text().c_str(), sender);
      break;
    case 5:
      TOOL_Services().icEvaluationAnswered(message + 1, length - 1);
      break;
    case 6:
      if (!ZEV_IsRunning() && !CBF_Executing()) answer(7);
      break;
    case 7:
      TOOL_Services().icPeerIdle();
      break;
    case 8:
      answer(10);
      TOOL_Services().icRunAndAnswer(text().c_str(), sender);
      break;
    case 10:
      TOOL_Services().icAcknowledged();
      break;
    default:
      if (known && g_sys.intercom[static_cast<std::size_t>(index)].handler) {
        g_sys.intercom[static_cast<std::size_t>(index)].handler(message, length, sender);
      }
      break;
  }
}

// ---- Host services ----------------------------------------------------------------------

void SYS_AppendProgramArguments(char* command, std::size_t capacity) {
  if (!command || capacity == 0) return;
  const std::uint8_t request[] = {2, 0, 0, 10};
  HOST_SendRequest(request);
  std::array<std::uint8_t, 2 + kHostRecordMax> reply{};
  StoreU16LE(reply.data(), static_cast<std::uint16_t>(kHostRecordMax));
  HOST_GetReply(reply.data());
  std::size_t n = LoadU16LE(reply.data());
  n = n == 0xFFFF ? kHostRecordMax : std::min<std::size_t>(n, kHostRecordMax);
  if (n < 2) return;
  const std::uint8_t* data = reply.data() + 2;
  std::size_t count = LoadU16LE(data);
  std::size_t pos = 2;
  std::size_t used = strnlen(command, capacity);
  for (std::size_t i = 0; i < count && pos < n; ++i) {
    const char* arg = reinterpret_cast<const char*>(data + pos);
    std::size_t len = strnlen(arg, n - pos);
    pos += len + 1;
    if (used + 1 + len + 1 > capacity) break;
    command[used++] = ' ';
    std::memcpy(command + used, arg, len);
    used += len;
    command[used] = '\0';
  }
}

void SYS_CopyInstanceId(char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return;
  std::snprintf(buffer, capacity, "%s", FILE_InstanceId().c_str());
}
