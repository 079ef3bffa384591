// Host driver (slot 0, "operating system").
#include "drivers/drvhost.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/host/ossocket.h"
#include "core/host/state.h"
#include "drivers/cfg.h"
#include "drivers/drvnet.h"
#include "drivers/drvser.h"
#include "drivers/drvtorvix.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "drivers/rem.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

constexpr std::size_t kCaptureChunk = 4096;
constexpr char kBuildText[] = "Apr 23 2009   Host";

#ifdef _WIN32
// Windows: the command interpreter ("SHELL=", else "COMSPEC" at the start)
// runs the commands; its output is captured by redirection into a file of
// the temporary directory.  A command line longer than this is refused.
constexpr std::size_t kCommandLineMax = 8191;
constexpr char kDefaultShell[] = "";
constexpr char kPlatformName[] = "Windows";
constexpr std::uint8_t kPlatformKind = 2;
#else
constexpr char kDefaultShell[] = "xterm";
constexpr char kPlatformName[] = "LINUX";
constexpr std::uint8_t kPlatformKind = 3;
#endif

struct HostState {
  int captureFd = -1;           // read descriptor of the captured output
  std::string capturePath;      // the capture file while it exists
  std::string shell = kDefaultShell;  // run for an empty command text
#ifdef _WIN32
  std::string captureName;      // temporary directory, instance id, "90000"
#endif
  bool noSelfTest = false;
  bool immediateExit = false;
  bool remoteExit = false;
  std::uint32_t channelOptions = 0;
  // The reply of the last screen request passed by operation 33.
  std::array<std::uint8_t, kHostRecordMax> screenReply{};
};

HostState g;

// Closes the capture file; removed with it when `remove` (always on Linux,
// where each capture has a file of its own; on Windows only once it was read
// to the end, the next capture writes over it).
void CloseCapture(bool remove) {
  if (g.captureFd >= 0) close(g.captureFd);
  g.captureFd = -1;
  if (remove && !g.capturePath.empty()) unlink(g.capturePath.c_str());
  g.capturePath.clear();
}

#ifdef _WIN32
void CloseCapture() { CloseCapture(false); }
#else
void CloseCapture() { CloseCapture(true); }
#endif

// The start: the capture file name is built again; on Windows an empty
// shell takes the command interpreter of the environment.
void StartHost() {
  CloseCapture();
#ifdef _WIN32
  if (g.shell.empty()) {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec) g.shell = comspec;
  }
  g.captureName = CFG_Directory(CfgDir::Temp) + CFG_InstanceId() + "90000";
#endif
}

void Reset() {
  CloseCapture();
  g = HostState{};
}

KvnResetRegistration g_reset(&Reset);

void SyntaxError(DrvRecord reply) {
  // Two zero bytes, the text, zero bytes up to 32 data bytes.
  if (!DrvReplySet(reply, 32)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 32);
  std::memcpy(d + 2, "syntax error", 12);
}

bool Setting(const char* line) {
  auto prefix = [&](const char* key) { return std::strncmp(line, key, std::strlen(key)) == 0; };
  if (std::strcmp(line, "NOPIPE") == 0) return true;
  if (std::strcmp(line, "NOSELFTEST") == 0) {
    g.noSelfTest = true;
    return true;
  }
  if (prefix("SHELL=")) {
    g.shell = line + 6;
    return true;
  }
  if (prefix("ID=")) return CFG_ApplyInstanceId(line + 3);
  // A refused directory falls through to the keys after it, which do not match.
  if (prefix("SYS=") && CFG_SetDirectory(CfgDir::System, line + 4)) return true;
  if (prefix("SYSFCC=") && CFG_SetDirectory(CfgDir::Firmware, line + 7)) return true;
  if (prefix("SYSFCCCPU=") && CFG_SetDirectory(CfgDir::CpuFirmware, line + 10)) return true;
  if (prefix("TMP=") && CFG_SetDirectory(CfgDir::Temp, line + 4)) return true;
  if (prefix("HELP=") && CFG_SetDirectory(CfgDir::Help, line + 5)) return true;
  return false;
}

void Capabilities(DrvRecord reply) {
  if (!DrvReplySet(reply, 88)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 88);
  d[0] = 0x01;
  d[1] = 0x15;
  d[2] = 0x26;
  std::memcpy(d + 3, kPlatformName, sizeof kPlatformName);
  d[64] = kPlatformKind;
  d[65] = 0;
  std::size_t at = 66;
  for (int slot = 0; slot < kDrvSlots && DRV_SlotEntry(slot); ++slot) d[at++] = DRV_SlotCapability(slot);
  // The zero that ends the string and two more stay from the clearing above.
}

// Nine 16-bit fields of a broken-down time: second, minute, hour, day of
// month, month, years since 1900, day of week, day of year, daylight flag.
void StoreTimeFields(std::uint8_t* d, const std::tm& t) {
  const int fields[9] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon,
                         t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
  for (int i = 0; i < 9; ++i) StoreU16LE(d + 2 * i, static_cast<std::uint16_t>(fields[i]));
}

void DateTime(DrvRecord reply) {
  if (!DrvReplySet(reply, 49)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 49);
  std::time_t now = static_cast<std::time_t>(OS_GetWallMicros64() / 1000000);
  std::tm t{};
  localtime_r(&now, &t);
  StoreU32LE(d, static_cast<std::uint32_t>(now));
  StoreTimeFields(d + 4, t);
  OS_FormatDateText(reinterpret_cast<char*>(d + 22), 27, t);
}

void ProgramArguments(DrvRecord reply) {
  const std::vector<std::string>& args = CFG_ProgramArguments();
  std::size_t room = DrvReplyRoom(reply);
  if (room < 2) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::size_t at = 2;
  std::uint16_t count = 0;
  // Whole arguments only: those that do not fit the reply are left out.
  for (std::size_t i = 1; i < args.size() && count < 0xFFFF; ++i) {
    std::size_t n = args[i].size() + 1;
    if (at + n > room) break;
    std::memcpy(d + at, args[i].c_str(), n);
    at += n;
    ++count;
  }
  StoreU16LE(d, count);
  DrvReplySet(reply, at);
}

void TextReply(DrvRecord reply, const char* text, std::size_t n, bool withZero) {
  std::size_t total = n + (withZero ? 1 : 0);
  if (!DrvReplySet(reply, total)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::memcpy(DrvReplyData(reply), text, n);
  if (withZero) DrvReplyData(reply)[n] = 0;
}

void NetworkAddress(DrvRecord reply) {
  DrvReplyEmpty(reply);
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(name.data(), nullptr, &hints, &result) != 0 || !result) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  std::uint32_t address = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(result);
  if (DrvReplySet(reply, 4)) StoreU32LE(DrvReplyData(reply), address);
}

void HostIdentifier(DrvRecord reply) {
#ifdef _WIN32
  // Two zero bytes and the host's Ethernet address; empty when it has none.
  std::uint8_t address[8] = {};
  if (!OS_HostHardwareAddress(address) || !DrvReplySet(reply, 8)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::memcpy(DrvReplyData(reply), address, 8);
  return;
#endif
  if (!DrvReplySet(reply, 8)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 4);
#ifndef _WIN32
  StoreU32BE(d + 4, static_cast<std::uint32_t>(gethostid()));
#endif
}

void Version(DrvRecord reply) {
  const std::string& path = CFG_ProgramPath();
  std::span<const std::uint8_t> info = DRV_TorvixInfoBlock();
  std::size_t total = path.size() + 1 + sizeof(kBuildText) + info.size();
  if (!DrvReplySet(reply, total)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memcpy(d, path.c_str(), path.size() + 1);
  d += path.size() + 1;
  std::memcpy(d, kBuildText, sizeof(kBuildText));
  d += sizeof(kBuildText);
  if (!info.empty()) std::memcpy(d, info.data(), info.size());
}

// ---- Shell commands ----------------------------------------------------------------

void ShellStatusReply(DrvRecord reply, int status) {
  if (!DrvReplySet(reply, 8)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 8);
  d[0] = 1;
  StoreU32LE(d + 4, static_cast<std::uint32_t>(status));
}

void ReadCapture(DrvRecord reply) {
  if (DrvReplyRoom(reply) < 1) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  d[0] = 0;
  if (g.captureFd < 0) {
    DrvReplySet(reply, 1);
    return;
  }
  std::size_t want = std::min(kCaptureChunk, DrvReplyRoom(reply) - 1);
  ssize_t n;
  do {
    n = read(g.captureFd, d + 1, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    static constexpr char kError[] = "Error in File";
    if (DrvReplySet(reply, 1 + sizeof(kError))) std::memcpy(d + 1, kError, sizeof(kError));
    return;
  }
  if (n == 0) CloseCapture(true);
  DrvReplySet(reply, static_cast<std::size_t>(n) + 1);
}

#ifdef _WIN32
// Modes 1 (and every mode but 0, 2 and 3) run the text as given, mode 3
// through the shell, neither waits; mode 2 waits for the shell with the
// output redirected into the capture file and opens it for reading.
void RunCommand(DrvRecord reply, std::uint8_t mode, const char* command) {
  CloseCapture();
  std::string line;
  if (mode == 2) {
    line = g.shell + " /c " + command + " >" + g.captureName;
  } else if (mode == 3) {
    line = g.shell + " /c " + command;
  } else {
    line = command;
  }
  int status = 0;
  if (!command[0]) {
    if (mode != 2) status = HOST_RunCommandLine(g.shell.c_str(), false);
  } else if (line.size() > kCommandLineMax) {
    status = -1;  // never cut into another command
  } else {
    status = HOST_RunCommandLine(line.c_str(), mode == 2);
  }
  if (mode == 2) {
    // Text mode: CR LF line ends are read as LF.
    const int fd = open(g.captureName.c_str(), O_RDONLY | O_TEXT);
    if (fd >= 0) {
      g.captureFd = fd;
      g.capturePath = g.captureName;
    }
  }
  ShellStatusReply(reply, status);
}
#else
void RunCommand(DrvRecord reply, std::uint8_t mode, const char* command) {
  CloseCapture();
  if (mode != 2) {
    ShellStatusReply(reply, HOST_RunShellCommand(command[0] ? command : g.shell.c_str(), -1));
    return;
  }
  // The capture file: created exclusively with an unpredictable name, readable
  // by this user only.
  std::string pattern = CFG_Directory(CfgDir::Temp) + CFG_InstanceId() + "XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  int fd = mkstemp(path.data());
  if (fd < 0) {
    ShellStatusReply(reply, -1);
    return;
  }
  g.capturePath = path.data();
  int status = command[0] ? HOST_RunShellCommand(command, fd) : 0;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    unlink(g.capturePath.c_str());
    g.capturePath.clear();
    ShellStatusReply(reply, -1);
    return;
  }
  g.captureFd = fd;
  ShellStatusReply(reply, status);
}
#endif

// ---- Polling and the remote channels -----------------------------------------------------

// Collects the poll data of the poll-chain drivers behind `start` data bytes
// of the reply, each driver's data joined to the previous one; returns the
// collected length.
std::size_t CollectPoll(DrvRecord request, DrvRecord reply, std::size_t start) {
  std::size_t total = 0;
  std::uint32_t noState = 0;
  if (reply.size() < 2 + start) return 0;
  for (int i = 0; i < DRV_PollChainLength(); ++i) {
    DriverEntry entry = DRV_PollChainEntry(i);
    std::size_t at = start + total;  // the sub-reply's length field sits here
    if (at + 2 > reply.size()) break;
    DrvRecord sub = reply.subspan(at);
    std::uint8_t saved0 = sub[0], saved1 = sub[1];
    StoreU16LE(sub.data(), 0);
    entry(request, sub, noState);
    std::size_t n = DrvReplyLength(sub);
    sub[0] = saved0;
    sub[1] = saved1;
    total += n;
  }
  return total;
}

void ScreenPoll(DrvRecord request, DrvRecord reply, int length) {
  if (!DrvReplySet(reply, 4)) {
    DrvReplyEmpty(reply);
    return;
  }
  request[2] = 32;
  std::size_t collected = CollectPoll(request, reply, 4);
  std::uint8_t* d = DrvReplyData(reply);
  DrvRecord pending(g.screenReply.data(), g.screenReply.size());
  if (HOST_ScreenReplyPending()) {
    std::memcpy(d, DrvReplyData(pending), 4);
    DrvReplyEmpty(pending);
  } else {
    d[0] = 0xFF;
    d[1] = 0;
    d[2] = 0;
    d[3] = 0;
  }
  DrvReplySet(reply, 4 + collected);
  DRV_ServiceChannels(reply, 0, true);
  OS_HostDriverHook();
  // The rest of the request is a screen request: its length over offsets 3-4,
  // the screen operation at offset 5.
  if (length >= 4) {
    StoreU16LE(request.data() + 3, static_cast<std::uint16_t>(length - 3));
    DrvReplyEmpty(pending);
    DRV_CallSlot(kSlotScreen, request.subspan(3), pending);
    // A reply shorter than four bytes is padded, so the next poll reads
    // only what this reply held.
    std::size_t n = DrvReplyLength(pending);
    if (n > 0 && n < 4) std::memset(DrvReplyData(pending) + n, 0, 4 - n);
  }
  DRV_SetDispatchActivity(true);
}

void WaitChannelReply(DrvRecord reply) {
  if (!DrvReplySet(reply, 4)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 4);
  d[0] = 0xFF;
  DRV_SetLinkErrorFlag(false);
  if (DRV_PollChain() && DrvReplySet(reply, 6)) {
    d[4] = 1;
    d[5] = 'a';
  }
  DRV_ServiceChannels(reply, 20000, true);
}

void ChannelMessage(DrvRecord request, DrvRecord reply, int length) {
  if (DrvReplySet(reply, 4)) {
    std::memset(DrvReplyData(reply), 0, 4);
    DrvReplyData(reply)[0] = 0xFF;
  }
  // channel (3), value (4), 32-bit length (5), data (9)
  std::size_t end = static_cast<std::size_t>(length) + 2;
  if (end >= 9) {
    int channel = request[3];
    std::uint8_t value = request[4];
    std::uint32_t n = LoadU32LE(request.data() + 5);
    if (n <= end - 9) {
      if (DRV_ChannelSlot(kChannelGdb) != 0) channel = kChannelGdb;
      REM_SendNotify(channel, value, n, n ? request.data() + 9 : nullptr);
    }
  }
  DRV_ServiceChannels(reply, 0, false);
}

[[noreturn]] void ExitWith(DrvRecord request, int length) {
  std::uint32_t code = length >= 5 ? LoadU32LE(request.data() + 3) : 0;
  DRV_ShutdownAll(0);
  OS_Exit(static_cast<int>(code));
}

}  // namespace

void DRV_HostDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  int length = DrvRequestLength(request);
  if (length < 1) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t op = request[2];
  switch (op) {
    case 0:
      StartHost();
      DrvReplyEmpty(reply);
      return;
    case 1:
      CloseCapture();
      DrvReplyEmpty(reply);
      return;
    case 2: {
      const char* line = DrvRequestText(request, 3);
      if (line && Setting(line)) {
        DrvReplyEmpty(reply);
      } else {
        SyntaxError(reply);
      }
      return;
    }
    case 3:
      Capabilities(reply);
      return;
    case 4:
      ExitWith(request, length);
    case 5: {
      const char* command = length >= 2 ? DrvRequestText(request, 4) : nullptr;
      std::uint8_t mode = length >= 2 ? request[3] : 0;
      if (mode == 0) {
        ReadCapture(reply);
      } else if (command) {
        RunCommand(reply, mode, command);
      } else {
        DrvReplyEmpty(reply);  // unterminated command text
      }
      return;
    }
    case 6:
      DateTime(reply);
      return;
    case 8:
      g.immediateExit = true;
      DrvReplyEmpty(reply);
      return;
    case 9:
      if (g.immediateExit) ExitWith(request, length);
      DrvReplyEmpty(reply);
      return;
    case 10:
      ProgramArguments(reply);
      return;
    case 11: {
      const char* name = DrvRequestText(request, 3);
      const char* value = name ? std::getenv(name) : nullptr;
      if (value) {
        TextReply(reply, value, std::strlen(value), true);
      } else {
        DrvReplyEmpty(reply);
      }
      return;
    }
    case 12:
      NetworkAddress(reply);
      return;
    case 13:
      HostIdentifier(reply);
      return;
    case 14:
      Version(reply);
      return;
    case 16: {
      const std::string& node = NET_LastNodeName();
      TextReply(reply, node.c_str(), node.size(), false);
      return;
    }
    case 17:
      DrvReplyEmpty(reply);
      SER_Access(request.subspan(3, static_cast<std::size_t>(length) - 1), reply);
      return;
    case 18:
      if (DrvReplySet(reply, 5)) {
        std::uint8_t* d = DrvReplyData(reply);
        d[0] = 16;
        d[1] = d[2] = d[3] = d[4] = 0;
      }
      return;
    case 19:
      if (DrvReplySet(reply, 5)) {
        StoreU32LE(DrvReplyData(reply), static_cast<std::uint32_t>(getpid()));
        DrvReplyData(reply)[4] = 0;
      }
      return;
    case 32: {
      DRV_SetLinkErrorFlag(false);
      std::size_t n = CollectPoll(request, reply, 0);
      if (!DrvReplySet(reply, n)) DrvReplyEmpty(reply);
      return;
    }
    case 33:
      DRV_SetLinkErrorFlag(false);
      ScreenPoll(request, reply, length);
      return;
    case 34:
    case 37:
      WaitChannelReply(reply);
      return;
    case 35:
      DRV_SetLinkErrorFlag(false);
      // The request from offset 1 is a screen request: new length at 1-2.
      StoreU16LE(request.data() + 1, static_cast<std::uint16_t>(length - 1));
      DRV_CallSlot(kSlotScreen, request.subspan(1), reply);
      DRV_ServiceChannels(reply, 0, true);
      return;
    case 36:
      ChannelMessage(request, reply, length);
      return;
    case 38:
      if (length >= 5) g.channelOptions = LoadU32LE(request.data() + 3);
      DrvReplyEmpty(reply);
      return;
    case 255:
      DRV_ShowStatus("selftest in progress, please be patient...");
      if (DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = g.noSelfTest ? 1 : 0;
      return;
    default:
      DrvReplyEmpty(reply);
      return;
  }
}

bool HOST_ScreenReplyPending() {
  // Any reply length counts: a reply of 256 bytes holds input too.
  return LoadU16LE(g.screenReply.data()) != 0;
}

bool HOST_CaptureOpen() { return g.captureFd >= 0; }
void HOST_SetRemoteExitFlag() { g.remoteExit = true; }
bool HOST_RemoteExitFlag() { return g.remoteExit; }
std::uint32_t HOST_ChannelOptions() { return g.channelOptions; }

// The Windows form is the Windows layer's.
#ifndef _WIN32
int HOST_RunShellCommand(const char* command, int outputFd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  }
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  std::string text = command;
  char* argv[] = {shell, dashC, text.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, shell, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}
#endif
