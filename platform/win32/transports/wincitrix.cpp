// The Citrix virtual-channel transport: the lock between instances, the
// channel of the current session, and the four commands as packets.
#include "platform/win32/transports/wincitrix.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "platform/win32/display/winconsole.h"

namespace {

constexpr std::size_t kShortError = 40;
constexpr std::size_t kLongError = 50;
constexpr DWORD kCurrentSession = 0xFFFFFFFFu;

using ChannelOpen = HANDLE(WINAPI*)(HANDLE server, DWORD session, LPSTR name);
using ChannelWrite = BOOL(WINAPI*)(HANDLE channel, PCHAR buffer, ULONG length, PULONG written);
using ChannelRead = BOOL(WINAPI*)(HANDLE channel, ULONG timeoutMs, PCHAR buffer, ULONG size, PULONG got);

struct CitrixState {
  HMODULE library = nullptr;
  ChannelOpen open = nullptr;
  ChannelWrite write = nullptr;
  ChannelRead read = nullptr;
  HANDLE channel = nullptr;
  std::vector<std::uint8_t> receive = std::vector<std::uint8_t>(kCitrixReceiveBuffer);
  std::size_t received = 0;
  HANDLE deviceMutex = nullptr;
  HANDLE firstMutex = nullptr;
  bool deviceHeld = false;
  int instance = 0;
};
CitrixState g;

// A failure of a step: the text and the length of its error record.
struct Failure {
  std::string text;
  std::size_t code = kLongError;
};

void PutError(std::span<std::uint8_t> reply, const Failure& f) {
  if (reply.empty()) return;
  const std::size_t n = std::min(std::max(f.code, f.text.size() + 1), DrvReplyRoom(reply));
  if (!DrvReplySet(reply, n)) return;
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, n);
  std::memcpy(d, f.text.data(), std::min(f.text.size(), n ? n - 1 : 0));
}

// Copies a client's reply record (length word and data) into the reply;
// one that does not fit is cut to the room there is.
void PutRecord(std::span<std::uint8_t> reply, std::span<const std::uint8_t> record) {
  if (reply.size() < 2) return;
  std::size_t n = record.size() >= 2 ? LoadU16LE(record.data()) : 0;
  n = std::min({n, record.size() >= 2 ? record.size() - 2 : 0, DrvReplyRoom(reply)});
  DrvReplySet(reply, n);
  if (n) std::memcpy(DrvReplyData(reply), record.data() + 2, n);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  StoreU32LE(&out[at], v);
}

HANDLE CreateNamedMutex(const std::string& name, bool* existed) {
  HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
  *existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
  return h;
}

void CloseMutex(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

bool WaitDevice(std::uint32_t timeoutMs) {
  if (g.deviceHeld) return true;
  const DWORD r = WaitForSingleObject(g.deviceMutex, timeoutMs);
  g.deviceHeld = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  return g.deviceHeld;
}

void ReleaseDevice() {
  if (g.deviceHeld && g.deviceMutex) ReleaseMutex(g.deviceMutex);
  g.deviceHeld = false;
}

bool Lock(const LinkHostSettings& s, Failure* failure) {
  bool existed = false;
  g.instance = 0;
  g.deviceMutex = CreateNamedMutex(WIN32_CitrixMutexName(s.unitNumber, 0), &existed);
  if (!g.deviceMutex) {
    *failure = {"CANNOT ACCESS MUTEX", kShortError};
    return false;
  }
  if (s.unitMask != 0 || s.coreNumber != 0) {
    g.firstMutex = g.deviceMutex;
    while (existed) {
      ++g.instance;
      if (g.deviceMutex != g.firstMutex) CloseHandle(g.deviceMutex);
      g.deviceMutex = CreateNamedMutex(WIN32_CitrixMutexName(s.unitNumber, g.instance), &existed);
      if (!g.deviceMutex) {
        *failure = {"CANNOT ACCESS MUTEX", kShortError};
        return false;
      }
    }
  }
  if (!WaitDevice(s.lockTimeoutMs)) {
    *failure = {"TORVIX not released.", kShortError};
    return false;
  }
  return true;
}

bool Load(Failure* failure) {
  if (!g.library) g.library = LoadLibraryA(kCitrixLibrary);
  if (!g.library) {
    *failure = {"wfapi.dll not found - check your Citrix MetaFrame PS installation"};
    return false;
  }
  g.open = reinterpret_cast<ChannelOpen>(reinterpret_cast<void*>(GetProcAddress(g.library, "WFVirtualChannelOpen")));
  g.write = reinterpret_cast<ChannelWrite>(reinterpret_cast<void*>(GetProcAddress(g.library, "WFVirtualChannelWrite")));
  g.read = reinterpret_cast<ChannelRead>(reinterpret_cast<void*>(GetProcAddress(g.library, "WFVirtualChannelRead")));
  char name[] = "QOHKEZ0";
  g.channel = g.open && g.write && g.read ? g.open(nullptr, kCurrentSession, name) : nullptr;
  if (!g.channel) {
    *failure = {"Can't open Virtual Channel"};
    return false;
  }
  return true;
}

void Unload() {
  if (g.library) FreeLibrary(g.library);
  g.library = nullptr;
  g.open = nullptr;
  g.write = nullptr;
  g.read = nullptr;
  g.channel = nullptr;
}

bool Send(char command, std::span<const std::uint8_t> payload, Failure* failure) {
  std::vector<std::uint8_t> packet = WIN32_CitrixPacket(command, payload);
  for (std::size_t at = 0; at < packet.size();) {
    const ULONG piece = static_cast<ULONG>(std::min(kCitrixWritePiece, packet.size() - at));
    ULONG written = 0;
    if (!g.write(g.channel, reinterpret_cast<PCHAR>(packet.data() + at), piece, &written)) {
      *failure = {"Can't write to Virtual Channel"};
      return false;
    }
    if (written != piece) {
      *failure = {"Virtual Channel did not transmit complete write block"};
      return false;
    }
    at += piece;
  }
  return true;
}

bool ReadMore(Failure* failure) {
  ULONG got = 0;
  const ULONG room = static_cast<ULONG>(g.receive.size() - g.received);
  if (room == 0 || !g.read(g.channel, kCitrixReadMs, reinterpret_cast<PCHAR>(g.receive.data() + g.received), room,
                           &got)) {
    *failure = {"Can't read from Virtual Channel"};
    return false;
  }
  g.received += std::min<std::size_t>(got, room);
  return true;
}

// Receives the expected answer; its payload (within the receive buffer) on
// success.
bool Receive(char expected, std::span<const std::uint8_t>* payload, Failure* failure) {
  g.received = 0;
  if (!ReadMore(failure)) return false;
  if (g.received < kCitrixHeader) {
    *failure = {"Data packet from Virtual Channel too short"};
    return false;
  }
  if (std::memcmp(g.receive.data(), "KEZ", 3) != 0) {
    *failure = {"Unexpected header (not KEZ) received from Virtual Channel"};
    return false;
  }
  const char command = static_cast<char>(g.receive[3]);
  const std::uint32_t length = LoadU32LE(&g.receive[4]);
  if (command == '!') {
    while (g.received < kCitrixHeader + 4)
      if (!ReadMore(failure)) return false;
    WIN32_FatalEnd(static_cast<int>(LoadU32LE(&g.receive[kCitrixHeader])));
  }
  if (command != expected) {
    *failure = {"Unexpected KEZ command received from Virtual Channel"};
    return false;
  }
  // An answer that would not fit the receive buffer is refused before any
  // of it is used.
  if (length > g.receive.size() - kCitrixHeader) {
    *failure = {"Data packet from Virtual Channel too long"};
    return false;
  }
  while (g.received < length + kCitrixHeader)
    if (!ReadMore(failure)) return false;
  *payload = std::span<const std::uint8_t>(g.receive.data() + kCitrixHeader, length);
  return true;
}

int Open(std::span<std::uint8_t> reply, const LinkHostSettings& s) { return WIN32_CitrixOpen(reply, s); }

// The first mutex of multicore use, around the exchanges of the link.  The
// first instance holds it already as its device mutex; a wait on a mutex
// held counts once more, and its release once less.
bool TakeShared(std::uint32_t timeoutMs) {
  if (!g.firstMutex) return true;
  const DWORD r = WaitForSingleObject(g.firstMutex, timeoutMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void ReleaseShared() {
  if (g.firstMutex) ReleaseMutex(g.firstMutex);
}

const LinkHostTransport kTransport{&Open,           &WIN32_CitrixExchange, &WIN32_CitrixQuerySpeed, &WIN32_CitrixClose,
                                   &TakeShared, &ReleaseShared};

struct Registration {
  Registration() { LINK_SetCitrixTransport(&kTransport); }
} g_registration;

std::uint32_t g_unit = 0;

}  // namespace

std::vector<std::uint8_t> WIN32_CitrixPacket(char command, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> packet(kCitrixHeader + payload.size());
  std::memcpy(packet.data(), "KEZ", 3);
  packet[3] = static_cast<std::uint8_t>(command);
  StoreU32LE(&packet[4], static_cast<std::uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), packet.begin() + kCitrixHeader);
  return packet;
}

std::vector<std::uint8_t> WIN32_CitrixOpenPayload(const LinkHostSettings& s) {
  std::vector<std::uint8_t> p;
  PutU32(p, s.unitNumber);
  PutU32(p, static_cast<std::uint32_t>(s.instance));
  PutU32(p, s.unitMask);
  PutU32(p, s.coreNumber);
  if (!s.node.empty()) {
    p.insert(p.end(), s.node.begin(), s.node.end());
    p.push_back(0);
  }
  return p;
}

std::vector<std::uint8_t> WIN32_CitrixExchangePayload(std::uint32_t unit, LinkMode mode, std::uint16_t moduleAddress,
                                                      std::uint8_t channel, std::int32_t replyLimit,
                                                      std::span<const std::uint8_t> buffer, std::size_t length) {
  std::vector<std::uint8_t> p;
  PutU32(p, unit);
  PutU32(p, static_cast<std::uint32_t>(mode));
  PutU32(p, moduleAddress);
  PutU32(p, channel);
  PutU32(p, static_cast<std::uint32_t>(replyLimit));
  PutU32(p, static_cast<std::uint32_t>(length));
  // The request and the 8 bytes after it; what lies beyond the caller's
  // buffer goes as zeros.
  const std::size_t at = p.size();
  p.resize(at + length + 8, 0);
  const std::size_t have = std::min(buffer.size(), length + 8);
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(have), p.begin() + static_cast<std::ptrdiff_t>(at));
  return p;
}

std::string WIN32_CitrixMutexName(std::uint32_t unit, int instance) {
  char name[80];
  if (instance == 0) std::snprintf(name, sizeof name, "korvane-icd-kez-ctx-0-%u-mutex", unit);
  else std::snprintf(name, sizeof name, "korvane-icd-kez-ctx-0-%u-%d-mutex", unit, instance);
  return name;
}

int WIN32_CitrixInstance() { return g.instance; }

int WIN32_CitrixOpen(std::span<std::uint8_t> reply, const LinkHostSettings& settings) {
  Failure failure;
  g_unit = settings.unitNumber;
  if (!Lock(settings, &failure) || !Load(&failure)) {
    ReleaseDevice();
    if (g.firstMutex == g.deviceMutex) g.firstMutex = nullptr;
    CloseMutex(g.deviceMutex);
    CloseMutex(g.firstMutex);
    PutError(reply, failure);
    return -1;
  }
  LinkHostSettings s = settings;
  s.instance = std::max(settings.instance, g.instance);
  std::span<const std::uint8_t> answer;
  if (!Send('A', WIN32_CitrixOpenPayload(s), &failure) || !Receive('a', &answer, &failure)) {
    PutError(reply, failure);
    return -1;
  }
  PutRecord(reply, answer);
  if (DrvReplyLength(reply) != 0) return -1;
  // The client's identification texts follow the length word.
  if (answer.size() > 2) LINK_AddVersionTexts(answer.subspan(2));
  return 0;
}

int WIN32_CitrixExchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel,
                         std::span<std::uint8_t> buffer, std::size_t length, std::int32_t replyLimit) {
  if (!g.channel) return 0;
  Failure failure;
  std::span<const std::uint8_t> answer;
  length = std::min(length, buffer.size());
  if (!Send('D', WIN32_CitrixExchangePayload(g_unit, mode, moduleAddress, channel, replyLimit, buffer, length),
            &failure) ||
      !Receive('d', &answer, &failure))
    return 0;
  // A reply longer than the caller's buffer is dropped, never written past it.
  if (answer.size() > buffer.size()) return 0;
  std::copy(answer.begin(), answer.end(), buffer.begin());
  return static_cast<int>(answer.size());
}

void WIN32_CitrixQuerySpeed(const LinkHostSettings& settings) {
  if (!g.channel) return;
  std::vector<std::uint8_t> p;
  PutU32(p, settings.unitNumber);
  PutU32(p, settings.unitMask);
  PutU32(p, settings.coreNumber);
  Failure failure;
  std::span<const std::uint8_t> answer;
  if (Send('B', p, &failure)) Receive('b', &answer, &failure);
}

void WIN32_CitrixClose(std::span<std::uint8_t> reply, const LinkHostSettings& settings) {
  DrvReplyEmpty(reply);
  if (!g.deviceMutex || !WaitDevice(settings.lockTimeoutMs)) {
    PutError(reply, {"TORVIX not released.", kShortError});
    return;
  }
  if (g.channel) {
    std::vector<std::uint8_t> p;
    PutU32(p, settings.unitNumber);
    PutU32(p, static_cast<std::uint32_t>(std::max(settings.instance, g.instance)));
    Failure failure;
    std::span<const std::uint8_t> answer;
    if (!Send('C', p, &failure) || !Receive('c', &answer, &failure)) PutError(reply, failure);
    else PutRecord(reply, answer);
  }
  ReleaseDevice();
  if (g.firstMutex == g.deviceMutex) g.firstMutex = nullptr;
  CloseMutex(g.deviceMutex);
  CloseMutex(g.firstMutex);
  Unload();
}
