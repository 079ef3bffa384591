// The exit paths, QUIT and the InterCom receivers that the main loop calls.
#include "tools/quit.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfunc.h"
#include "drivers/drv.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "core/host/file.h"
#include "core/zev.h"
#include "tools/openpath.h"
#include "window/setup.h"
#include "tools/store.h"
#include "window/scr.h"
#include "window/winhost.h"

namespace {

IntercomWaits g_waits;
bool g_quitScriptStarted = false;
void WaitsReset() {
  g_waits = IntercomWaits{};
  g_quitScriptStarted = false;
}
KvnResetRegistration g_waitsReset(WaitsReset);

constexpr std::uint8_t kHostOpExit = 4;

// The host driver's exit operation stops all drivers and ends the program;
// should a host driver return from it, the program ends here the same way.
[[noreturn]] void HostExit(int code) {
  // Unpacked copies of packed files and the other temporaries go first,
  // while the host driver still serves file requests.
  FILE_DeleteTemporaries();
  std::uint8_t request[8];
  StoreU16LE(request, 6);
  request[2] = 0;
  request[3] = kHostOpExit;
  StoreU32LE(request + 4, static_cast<std::uint32_t>(code));
  HOST_SendRequest(request);
  DRV_ShutdownAll(0);
  OS_Exit(code);
}

}  // namespace

void SYS_Quit(int code) {
  DEV_ExitAll(code);
  HostExit(code);
}

void SYS_ExitByKey() {
  DEV_ExitAll(-1);
  SCR_SetBusy();
  HostExit(0);
}

void COM_QuitRun(int code) {
  // The remembered AutoSTOre is written once.
  COM_WriteAutoStore();
  // A quit script runs first, once; its own QUIT ends the program.  A
  // script that is not there is skipped.
  const std::string& script = SETUP_QuitScript();
  if (!script.empty() && !g_quitScriptStarted) {
    if (BufferedFile* f = COM_OpenOnPath(script.c_str(), kFileRead | kFileText)) {
      std::string path = FILE_GetName(f);
      FILE_Close(f);
      g_quitScriptStarted = true;
      CBF_Execute(("::DO \"" + path + "\"").c_str());
      return;
    }
  }
  // The devices are told about the end (an edited file stops it here with
  // the question whether to save it; the answer runs QUIT again), then the
  // program ends.
  DEV_CallHookAll(0);
  SYS_Quit(code);
}

int COM_Quit(std::uintptr_t) {
  int type = CBF_ValueArg(" <value> ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  if (!ZEV_IsRunning()) g_quitScriptStarted = false;
  int code = type == 0x8000 ? 0 : static_cast<int>(CBF_ArgResult().value);
  COM_QuitRun(code);
  return 1;
}

void IC_RunCommand(const char* text) {
  WIN_ClearErrorShown();
  CBF_Execute(text);
}

void IC_EvaluateAndAnswer(const char* text, const IntercomPeer& sender) {
  WIN_ClearErrorShown();
  const int ok = CBF_Execute((std::string("e ") + text).c_str());
  std::vector<std::uint8_t> answer{5};
  if (!ok || WIN_ErrorShown()) {
    answer.push_back(1);
  } else if (ZEV_EvalType() == kParString) {
    answer.push_back(3);
    const std::string& t = ZEV_EvalText();
    answer.insert(answer.end(), t.begin(), t.end());
    answer.push_back(0);
  } else {
    std::uint64_t value = 0;
    ZEV_GetEvalValue(&value);
    const auto low = static_cast<std::uint32_t>(value);
    const auto high = static_cast<std::uint32_t>(value >> 32);
    // A value whose high word is the sign of its low word goes as 32 bits.
    const bool fits = high == ((low & 0x80000000u) ? 0xFFFFFFFFu : 0u);
    answer.push_back(fits ? 0 : 2);
    std::uint8_t word[4];
    StoreU32LE(word, low);
    answer.insert(answer.end(), word, word + 4);
    if (!fits) {
      StoreU32LE(word, high);
      answer.insert(answer.end(), word, word + 4);
    }
  }
  IC_SendReply(answer.data(), answer.size(), sender);
}

void IC_RunAndAnswer(const char* text, const IntercomPeer& sender) {
  WIN_ClearErrorShown();
  int ok = CBF_Execute(text);
  const std::uint8_t answer[] = {9, static_cast<std::uint8_t>(ok ? 0 : 1)};
  IC_SendReply(answer, sizeof answer, sender);
}

void IC_PingAnswered() {
  if (g_waits.ping) g_waits.roundTrip = OS_GetTimeMs() - g_waits.pingSent;
  g_waits.ping = 0;
}

void IC_ExecutionAnswered(bool failed) {
  g_waits.execution = 0;
  g_waits.acknowledge = 0;
  g_waits.executionFailed = failed;
}

void IC_EvaluationAnswered(const std::uint8_t* data, std::size_t length) {
  g_waits.evaluation = 0;
  g_waits.acknowledge = 0;
  const int kind = data && length > 0 ? data[0] : 1;
  if (kind == 0 && length >= 5) {
    const std::uint32_t low = LoadU32LE(data + 1);
    ZEV_SetEvalResult(low, (low & 0x80000000u) ? 0xFFFFFFFFu : 0u, kParHex);
  } else if (kind == 2 && length >= 9) {
    ZEV_SetEvalResult(LoadU32LE(data + 1), LoadU32LE(data + 5), kParHex);
  } else if (kind == 3) {
    const std::string text(reinterpret_cast<const char*>(data + 1), strnlen(reinterpret_cast<const char*>(data + 1), length - 1));
    ZEV_SetEvalText(text.c_str(), kParString);
  } else {
    g_waits.executionFailed = true;
  }
}

void IC_PeerIdle() { g_waits.idle = 0; }
void IC_Acknowledged() { g_waits.acknowledge = 0; }

IntercomWaits& IC_Waits() { return g_waits; }
