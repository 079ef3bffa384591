// The sound driver, the configuration error box, the program's end, pick
// mode, the stored message text and the PDF viewer's DDE request.
#include "platform/win32/display/winbox.h"

#include <windows.h>

#include <ddeml.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/host/file.h"
#include "core/host/platform.h"
#include "drivers/cfg.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/services/winpdf.h"

namespace {

constexpr std::size_t kSoundCapability = 113;
constexpr const char* kManual = "pdf\\installation.pdf";

HDDEDATA CALLBACK NoDdeWork(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

void StartMaximised(const std::string& program) {
  if (program.empty()) return;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMAXIMIZED;
  PROCESS_INFORMATION process{};
  std::string line = "\"" + program + "\"";
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

void WIN32_SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  const int n = DrvRequestLength(request);
  const int op = n >= 1 ? request[2] : -1;
  if (op == 3 && DrvReplySet(reply, kSoundCapability)) {
    std::uint8_t* r = DrvReplyData(reply);
    std::memset(r, 0, kSoundCapability);
    r[0] = 0x20;
    r[1] = 0x10;
    r[2] = 0x11;
    std::memcpy(r + 3, "WINDOWS Bell", 12);
    r[88] = 0x03;
    std::memset(r + 97, 0x01, 7);
    return;
  }
  DrvReplyEmpty(reply);
  if (op == 16) MessageBeep(MB_OK);
}

std::string WIN32_ConfigErrorText(const std::string& text, const std::string& configName,
                                  const std::string& systemDir) {
  return text + "\nCONFIG: " + configName + "\nKVNSYS: " + systemDir +
         "\n\n[OK] to quit\n[Cancel] to open online manual";
}

void WIN32_ConfigError(const std::string& text, const std::string& configName) {
  // The configuration's directory: the file layer learns it only after
  // the start that failed here.
  const std::string& systemDir = CFG_Directory(CfgDir::System);
  if (WIN32_Box(Win32BoxKind::ConfigError, WIN32_ConfigErrorText(text, configName, systemDir)) == 1) return;
  if (systemDir.empty()) return;
  std::string path = systemDir;
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  path += kManual;
  // The viewer's request record: the length of the path plus one, then
  // the path.
  if (path.size() + 1 > 255) return;
  std::vector<std::uint8_t> record;
  record.push_back(static_cast<std::uint8_t>(path.size() + 1));
  record.insert(record.end(), path.begin(), path.end());
  WIN32_StartPdfViewer(record, false);
}

void WIN32_Exit(int code) {
  WIN32_RemoveFontFile();
  std::exit(code);
}

void WIN32_EnterPickMode() {
  WIN32_Display().pickMode = true;
  SetCursor(LoadCursor(nullptr, IDC_HELP));
}

int WIN32_LeavePickMode() {
  Win32DisplayState& d = WIN32_Display();
  if (!d.pickMode) return 0;
  d.pickMode = false;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  return 1;
}

void WIN32_PostMessageText(std::string_view text) {
  Win32Deferred& p = WIN32_Deferred();
  p.message.assign(text.substr(0, std::min(text.size(), kWin32MessageTextMax)));
  p.messagePending = true;
}

void WIN32_PdfDdeRequest(std::span<const std::uint8_t> s, std::size_t at) {
  std::string command;
  for (std::size_t i = at; i < s.size() && s[i] != 0; ++i) command.push_back(static_cast<char>(s[i]));
  const std::optional<std::string> viewer = WIN32_PdfViewerPath();
  if (!viewer) {
    WIN32_BoxWith(Win32BoxKind::Error, "No PDF Viewer installed", "Error", nullptr);
    return;
  }
  StartMaximised(*viewer);
  DWORD instance = 0;
  const UINT status = DdeInitializeA(&instance, &NoDdeWork, APPCLASS_STANDARD | APPCMD_CLIENTONLY, 0);
  if (status != DMLERR_NO_ERROR) {
    if (status == DMLERR_INVALIDPARAMETER)
      WIN32_BoxWith(Win32BoxKind::Error, "DMLERR_INVALIDPARAMETER", "Error", nullptr);
    return;
  }
  HSZ service = DdeCreateStringHandleA(instance, "acroview", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance, "control", CP_WINANSI);
  HCONV conversation = DdeConnect(instance, service, topic, nullptr);
  if (!conversation) {
    WIN32_BoxWith(Win32BoxKind::Error, "Could Not Connect.", "DdeConnect", nullptr);
  } else {
    DdeClientTransaction(reinterpret_cast<LPBYTE>(command.data()), static_cast<DWORD>(command.size()), conversation,
                         nullptr, 0, XTYP_EXECUTE, 1000, nullptr);
    DdeDisconnect(conversation);
  }
  DdeFreeStringHandle(instance, service);
  DdeFreeStringHandle(instance, topic);
  DdeUninitialize(instance);
}

void OS_HostConfigError(const std::string& text, const std::string& configName) {
  WIN32_ConfigError(text, configName);
}

void OS_HostExit(int code) { WIN32_Exit(code); }
