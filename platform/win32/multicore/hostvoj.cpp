// The HostVOJ driver.
#include "platform/win32/multicore/hostvoj.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "drivers/cfg.h"
#include "emu/emumsg.h"
#include "platform/win32/multicore/tcplink.h"

namespace {

constexpr std::uint32_t kProtocolVersion = 0x00010202;
constexpr std::size_t kStartText = 255;
constexpr std::uint32_t kDefaultCapacity = 15504;
constexpr int kNoConnection = 153;

struct HostVojState {
  bool defaultsSet = false;
  HostVojSettings settings;
  std::unique_ptr<VOJTCPIP::CVOJTCPMultiCoreDriver> link;
  std::unique_ptr<TCPPLUG::CTCPMultiCoreDriverAreaDiagFunctions> areaDiag;
};

HostVojState g_hostVoj;

std::string DirectoryOr(CfgDir which) {
  const std::string& d = CFG_Directory(which);
  return d.empty() ? CFG_Directory(CfgDir::System) : d;
}

void SyntaxError(DrvRecord reply) {
  if (!DrvReplySet(reply, 32)) return;
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 32);
  std::memcpy(d + 2, "syntax error", 12);
}

const DrvSelection kSelection[] = {{8, "HostVOJ", &HOSTVOJ_Driver}};

}  // namespace

const HostVojSettings& HOSTVOJ_Settings() { return g_hostVoj.settings; }
bool HOSTVOJ_Connected() { return g_hostVoj.link != nullptr; }

void HOSTVOJ_SetDefaults() {
  g_hostVoj.defaultsSet = true;
  g_hostVoj.settings = HostVojSettings{};
  g_hostVoj.settings.server = DirectoryOr(CfgDir::Firmware) + "vojtcpipserver.exe";
  g_hostVoj.settings.library = DirectoryOr(CfgDir::CpuFirmware) + "hostvoj.dll";
}

void HOSTVOJ_ConfigLine(const char* line, DrvRecord reply) {
  DrvReplyEmpty(reply);
  if (HOSTVOJ_ApplyLine(g_hostVoj.settings, line) == HostVojLine::SyntaxError) SyntaxError(reply);
}

std::string HOSTVOJ_ServerCommandLine() { return HOSTVOJ_CommandLineOf(g_hostVoj.settings); }

int HOSTVOJ_Start(char* text, std::size_t size) {
  if (g_hostVoj.link) {
    if (g_hostVoj.areaDiag) g_hostVoj.link->SetDiagnostics(g_hostVoj.areaDiag.get());
    return 1;
  }
  const std::string commandLine = HOSTVOJ_ServerCommandLine();
  TCPPLUG::CTCPMultiCoreDriverSimpleDiagFunctions startDiag(text, size);
  g_hostVoj.link = std::make_unique<VOJTCPIP::CVOJTCPMultiCoreDriver>(commandLine.c_str(), g_hostVoj.settings.node.c_str(),
                                                              g_hostVoj.settings.port, kProtocolVersion);
  if (!g_hostVoj.areaDiag) g_hostVoj.areaDiag = std::make_unique<TCPPLUG::CTCPMultiCoreDriverAreaDiagFunctions>();
  g_hostVoj.link->SetDiagnostics(&startDiag);
  if (!g_hostVoj.link->Start()) g_hostVoj.link.reset();
  if (!g_hostVoj.link) return 0;
  g_hostVoj.link->SetDiagnostics(g_hostVoj.areaDiag.get());
  return 1;
}

void HOSTVOJ_Stop() {
  g_hostVoj.link.reset();
  g_hostVoj.areaDiag.reset();
}

int HOSTVOJ_Transact(EmuMessage& message, std::uint32_t requestSize, std::uint32_t capacity,
                     std::uint32_t* replySize) {
  *replySize = 16;
  if (!g_hostVoj.link) return kNoConnection;
  requestSize = std::min<std::uint32_t>(requestSize, sizeof message.bytes);
  capacity = std::min<std::uint32_t>(capacity, sizeof message.bytes);
  std::uint32_t answered = 16;
  const int status = g_hostVoj.link->Transact(TCPPLUG::kFrameMessage, message.bytes, requestSize, true,
                                      TCPPLUG::kFrameReply, message.bytes, capacity, &answered);
  *replySize = answered;
  return status;
}

int HOSTVOJ_ExecuteMessage(EmuMessage& message, std::uint32_t sizeWord, std::int32_t) {
  const std::uint32_t requestSize = sizeWord & 0xFFFF;
  std::uint32_t capacity = sizeWord >> 16;
  if (capacity == 0) capacity = kDefaultCapacity;
  std::uint32_t replySize = 16;
  const int status = HOSTVOJ_Transact(message, requestSize, capacity, &replySize);
  if (status != TCPPLUG::kLinkDone) message.SetStatus(static_cast<std::uint8_t>(status));
  return static_cast<int>(replySize);
}

void HOSTVOJ_Driver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  if (!g_hostVoj.defaultsSet) HOSTVOJ_SetDefaults();
  DrvReplyEmpty(reply);
  if (DrvRequestLength(request) < 1) return;
  switch (request[2]) {
    case kDrvOpStart: {
      char text[kStartText + 1] = {};
      if (HOSTVOJ_Start(text, kStartText)) return;
      const std::size_t n = std::strlen(text) + 1;
      if (DrvReplySet(reply, n)) std::memcpy(DrvReplyData(reply), text, n);
      return;
    }
    case kDrvOpStop:
      HOSTVOJ_Stop();
      return;
    case kDrvOpConfig: {
      const char* line = DrvRequestText(request, 3);
      if (line) HOSTVOJ_ConfigLine(line, reply);
      return;
    }
    default:
      return;
  }
}

void WIN32_RegisterHostVoj() {
  DRV_RegisterSelections(kSelection);
  EMU_RegisterBackEnd(EmuBackEnd::HostVoj, &HOSTVOJ_ExecuteMessage);
}
