// GDB back-end: the connection (TCP, UDP or a serial line), the packet layer
// (framing, checksums, run-length decoding, acknowledgements, retries and
// time-outs), the feature probe at connect time, the disconnect and the
// diagnostic function.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/host/ossocket.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/zev.h"
#include "drivers/drvgdbint.h"
#include "drivers/drvser.h"
#include "core/host/os.h"
#include "core/host/diag.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"

namespace {

constexpr std::size_t kTraceKept = 500;
constexpr std::size_t kDatagramBuffer = 8192;
constexpr std::size_t kInputBuffer = 16384;  // what one read of the stream may bring
constexpr int kJunkLimit = 65536;  // characters skipped while waiting for a packet or an ack
constexpr int kDatagramPort = 6443;
constexpr std::size_t kHostMax = 99;

GdbState g;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void CloseSocket(int& fd) {
  if (fd >= 0) OS_SocketClose(fd);
  fd = -1;
}

// A read of the connection: the socket's in socket mode, else the line's.
long ReadStream(int fd, void* buffer, std::size_t n) {
  return g.socketMode ? OS_SocketReceive(fd, buffer, n, 0) : static_cast<long>(::read(fd, buffer, n));
}

void Reset() {
  CloseSocket(g.commandSocket);
  CloseSocket(g.eventSocket);
  CloseFd(g.serial);
  g = GdbState{};
  GDB_ResetSignalTables();
}
KvnResetRegistration g_reset(&Reset);
struct Init {
  Init() { GDB_ResetSignalTables(); }
} g_init;

// Keeps a line of the trace, made of up to three parts; the oldest line's
// storage takes the new one, so that a long packet costs no allocation once
// the trace is full.  The line kept.
const std::string& Keep(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string line;
  if (g.trace.size() >= kTraceKept) {
    line = std::move(g.trace.front());
    g.trace.pop_front();
  }
  line.reserve(a.size() + b.size() + c.size());
  line.assign(a).append(b).append(c);
  g.trace.push_back(std::move(line));
  return g.trace.back();
}

int CommandFd() { return g.socketMode ? g.commandSocket : g.serial; }

// Waits for input on fd for at most ms milliseconds: 1 ready, 0 not, -1 error.
int WaitInput(int fd, int ms) {
  if (fd < 0) return -1;
  pollfd p = OS_SocketPollEntry(fd, POLLIN);
  int r;
  do {
    r = OS_SocketPoll(&p, 1, std::max(ms, 0));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}

// As WaitInput; a long wait keeps the display alive and ends early when the
// user asks for a break (then as a time-out).  Once a script's WAIT is over
// its time, a read waits at most kOverdueMs: the reply of an exchange under
// way still arrives, and a server that stopped answering holds the script
// no longer than that per read.
int WaitBreakable(int fd, int ms) {
  constexpr int kSlice = 200;
  constexpr int kOverdueMs = 50;
  if (ZEV_WaitTimeOver()) return WaitInput(fd, std::min(ms, kOverdueMs));
  while (ms > kSlice) {
    int w = WaitInput(fd, kSlice);
    if (w != 0) return w;
    ms -= kSlice;
    if (WIN_CheckBreak() || ZEV_WaitTimeOver()) return 0;
  }
  return WaitInput(fd, ms);
}

constexpr const char kClosedByServer[] = "server closed connection";

// The cause of a failed transfer: a peer that has gone away is named as
// such however the socket reports it (end of data, reset, broken pipe).
const char* FailureCause(int error) {
  return error == EPIPE || error == ECONNRESET ? kClosedByServer : std::strerror(error);
}

// Notes why a raw transfer failed; -1.
int IoFailure(const char* cause) {
  g.ioCause = cause;
  return -1;
}

// Reads until count bytes are there (or the time-out); each read takes what
// the line has, up to room bytes in all.  The bytes read (fewer on a
// time-out), -2 when a serial read timed out with nothing read, -1 on an
// error.
int ReadRawOn(int fd, bool socket, std::uint8_t* buffer, int count, int room, int timeoutMs) {
  if (fd < 0 || count <= 0) return fd < 0 ? IoFailure("no connection") : 0;
  room = std::max(room, count);
  int got = 0;
  if (socket) {
    int wait = timeoutMs == 0 ? 5 : timeoutMs + (timeoutMs >= 100 ? 1000 : 0);
    const std::uint32_t start = OS_GetTimeMs();
    while (got < count) {
      if (got > 0 && timeoutMs > 0) {
        // The whole-seconds part of the wait shrinks by the seconds spent.
        int spent = static_cast<int>((OS_GetTimeMs() - start) / 1000);
        int seconds = std::max(0, wait / 1000 - spent);
        wait = seconds * 1000 + wait % 1000;
      }
      int w = WaitBreakable(fd, wait);
      if (w < 0) return IoFailure(FailureCause(errno));
      if (w == 0) break;
      ssize_t n = ReadStream(fd, buffer + got, static_cast<std::size_t>(room - got));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n == 0) return IoFailure(kClosedByServer);
      if (n < 0) return IoFailure(FailureCause(errno));
      got += static_cast<int>(n);
    }
    return got;
  }
  // Serial line: a read returns after at most a second without data.
  int waited = 0;
  const std::uint32_t start = OS_GetTimeMs();
  while (got < count) {
    int slice = timeoutMs == 0 ? 0 : 1000;
    int w = WaitBreakable(fd, slice);
    if (w < 0) return IoFailure(FailureCause(errno));
    ssize_t n = 0;
    if (w > 0) {
      n = ReadStream(fd, buffer + got, static_cast<std::size_t>(room - got));
      if (n < 0 && errno != EINTR && errno != EAGAIN) return IoFailure(FailureCause(errno));
      if (n < 0) n = 0;
    }
    if (n == 0) {
      waited += slice;
      int elapsed = static_cast<int>((OS_GetTimeMs() - start) / 1000) * 1000;
      if (std::max(elapsed, waited) >= timeoutMs) return got > 0 ? got : -2;
      continue;
    }
    got += static_cast<int>(n);
  }
  return got;
}

// ---- The input of the command line ----------------------------------------------------
// The stream is read in blocks: each read takes what the line has, and the
// packet layer takes its characters from here.

std::size_t Buffered() { return g.inputEnd - g.inputAt; }

void ClearInput() {
  g.inputAt = 0;
  g.inputEnd = 0;
}

// Takes up to count buffered bytes into out; the number taken.
int TakeInput(std::uint8_t* out, int count) {
  const std::size_t n = std::min(Buffered(), static_cast<std::size_t>(count));
  if (n == 0) return 0;
  std::memcpy(out, g.input.data() + g.inputAt, n);
  g.inputAt += n;
  g.charsRead += static_cast<std::uint32_t>(n);
  return static_cast<int>(n);
}

// Reads into the empty buffer until count bytes are there, with the waits
// of a raw read: the bytes read, or what ReadRawOn answers.
int FillInput(int count, int timeoutMs) {
  ClearInput();
  if (g.input.size() < kInputBuffer) g.input.resize(kInputBuffer);
  const int n = ReadRawOn(CommandFd(), g.socketMode, g.input.data(), count, static_cast<int>(kInputBuffer), timeoutMs);
  if (n > 0) g.inputEnd = static_cast<std::size_t>(n);
  return n;
}

enum class LineState { kQuiet, kInput, kFailed };

// What fd shows without waiting: nothing, input that waits (left there), or
// that the other side closed it or it failed (the cause in cause).
LineState LookAtLine(int fd, bool socket, std::string& cause) {
  if (fd < 0) return LineState::kQuiet;
  pollfd p = OS_SocketPollEntry(fd, POLLIN);
  if (OS_SocketPoll(&p, 1, 0) <= 0) return LineState::kQuiet;
  if (socket && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
    // A closed connection reads as its end; what is waiting stays there.
    std::uint8_t c;
    ssize_t n = OS_SocketReceive(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return LineState::kInput;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return LineState::kQuiet;
    cause = n == 0 ? kClosedByServer : FailureCause(errno);
    return LineState::kFailed;
  }
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    cause = (p.revents & POLLHUP) ? "line hung up" : "error on the line";
    return LineState::kFailed;
  }
  return (p.revents & POLLIN) ? LineState::kInput : LineState::kQuiet;
}

// The value of each character as a hex digit, -1 for the others.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') {
      t[c] = static_cast<std::int8_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    } else {
      t[c] = -1;
    }
  }
  return t;
}();

int HexOrMinus(int c) { return c >= 0 && c < 256 ? kHexValues[static_cast<std::size_t>(c)] : -1; }

// The characters that end a run of plain packet data.
bool EndsRun(int c) { return c == '#' || c == '$' || c == '*'; }

// Takes the plain data characters that the stream already brought, at most
// room of them, into out and the checksum at once; the characters taken.
std::size_t TakeBufferedRun(std::string& out, unsigned& checksum, std::size_t room) {
  if (g.udp || g.linkError || Buffered() == 0) return 0;
  const std::uint8_t* p = g.input.data() + g.inputAt;
  const std::size_t have = std::min(Buffered(), room);
  std::size_t n = 0;
  while (n < have && !EndsRun(p[n] & 0x7F)) ++n;
  if (n == 0) return 0;
  const std::size_t at = out.size();
  out.resize(at + n);
  for (std::size_t i = 0; i < n; ++i) {
    const int c = p[i] & 0x7F;
    out[at + i] = static_cast<char>(c);
    checksum += static_cast<unsigned>(c);
  }
  g.inputAt += n;
  g.charsRead += static_cast<std::uint32_t>(n);
  return n;
}

// Reads a packet body after its "$": 0 good, -1 bad or timed out.
int ReadBody(std::string& out, std::size_t size) {
  out.clear();
  unsigned checksum = 0;
  const int timeout = g.remoteTimeout;
  for (;;) {
    // Plain data that is already there is taken as a whole; the characters
    // that need a decision come one by one.
    if (out.size() < size - 1) TakeBufferedRun(out, checksum, size - 1 - out.size());
    int c = GDBRSP_ReadChar(timeout);
    if (c == -2) {
      GDB_PacketTrace("Timeout in mid-packet, retrying");
      return -1;
    }
    if (c == '$') {
      GDB_PacketTrace("Saw new packet start in middle of old one");
      return -1;
    }
    if (c == '#') {
      int c1 = GDBRSP_ReadChar(timeout);
      int c2 = c1 == -2 ? -2 : GDBRSP_ReadChar(timeout);
      if (c1 == -2 || c2 == -2) {
        GDB_PacketTrace("Timeout in checksum, retrying");
        return -1;
      }
      int h1 = HexOrMinus(c1), h2 = HexOrMinus(c2);
      if (h1 < 0 || h2 < 0) {
        GDB_PacketTrace("Communication error in checksum");
        return -1;
      }
      unsigned sent = static_cast<unsigned>(h1 * 16 + h2);
      checksum &= 0xFF;
      if (sent != checksum) {
        char text[96];
        std::snprintf(text, sizeof text, "Bad checksum, sentsum=0x%x, csum=0x%x, buf=", sent, checksum);
        GDB_PacketTrace(text + out);
        return -1;
      }
      return 0;
    }
    if (c == '*') {
      int r = GDBRSP_ReadChar(timeout);
      if (r == -2) {
        GDB_PacketTrace("Timeout in mid-packet, retrying");
        return -1;
      }
      int repeat = r - 29;
      checksum += static_cast<unsigned>(c + r);
      if (repeat < 1 || repeat > 255 || out.empty() || out.size() + static_cast<std::size_t>(repeat) > size - 1) {
        char text[64];
        std::snprintf(text, sizeof text, "Repeat count %d too large for buffer: ", repeat);
        GDB_PacketTrace(text + out);
        return -1;
      }
      out.append(static_cast<std::size_t>(repeat), out.back());
      continue;
    }
    if (out.size() >= size - 1) {
      GDB_PacketTrace("Remote packet too long: " + out);
      return -1;
    }
    out.push_back(static_cast<char>(c));
    checksum += static_cast<unsigned>(c);
  }
}

// Waits for the start of a packet; false on a time-out or a peer that only
// sends other characters.
bool SkipToPacketStart(int timeout) {
  for (int junk = 0; junk < kJunkLimit; ++junk) {
    int c = GDBRSP_ReadChar(timeout);
    if (c == -2) return false;
    if (c == '$') return true;
  }
  return false;
}

void SendRaw(const char* text) {
  GDBRSP_WriteRaw(reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

// Acknowledges a good packet.  On a stream the "+" goes out with the next
// bytes sent, in the same write, or before the line is waited on, or at the
// end of the request (GDB_FlushAck): a server that waits for it waits no
// longer than until then, and one that sends the next packet at once saves
// a write of its own.  Datagrams carry it at once.
void Acknowledge() {
  if (g.kvnserver) return;
  if (g.udp) {
    SendRaw("+");
    return;
  }
  g.ackPending = true;
}

// ---- Connecting --------------------------------------------------------------------

int Fail(std::string& text, const char* message) {
  GDB_Trace(message);
  text = message;
  return -1;
}

// One attempt to connect a socket to a: the socket, -1 when the connect
// failed, -2 when no socket could be made.  waited tells that the connect
// was in progress until the waits ran out or the user broke it.
int ConnectOnce(const sockaddr_in& a, bool udp, bool& waited) {
  waited = false;
  int s = OS_SocketOpen(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -2;
  int r = OS_SocketConnect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  if (r != 0 && errno != EINPROGRESS) {
    OS_SocketClose(s);
    return -1;
  }
  if (r == 0) {
    GDB_Trace("connected...");
  } else {
    bool done = false;
    for (int i = 0; i < 31 && !done; ++i) {
      pollfd p = OS_SocketPollEntry(s, POLLOUT);
      int w = OS_SocketPoll(&p, 1, 500);
      if (w < 0 && errno != EINTR) break;
      done = w > 0;
      if (!done && WIN_CheckBreak()) break;
    }
    int error = 0;
    socklen_t elen = sizeof error;
    if (!done || OS_SocketGetOption(s, SOL_SOCKET, SO_ERROR, &error, &elen) != 0 || error != 0) {
      waited = !done;
      OS_SocketClose(s);
      return -1;
    }
  }
  // Blocking from now on; every read waits with poll first.
  OS_SocketSetNonBlocking(s, false);
  if (!udp) {
    int one = 1;
    OS_SocketSetOption(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return s;
}

int OpenSocket(std::string& text, const std::string& host, int port, bool udp, bool event) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return Fail(text, "unknown host");
  sockaddr_in a = *reinterpret_cast<sockaddr_in*>(list->ai_addr);
  freeaddrinfo(list);
  a.sin_port = htons(static_cast<std::uint16_t>(event ? port - 1 : port));
  bool waited = false;
  int s = ConnectOnce(a, udp, waited);
  if (s == -1 && !waited) {
    // A server that is still starting up gets a second of time before the
    // last attempt; one that listens is connected at once.
    OS_SleepMs(1000);
    s = ConnectOnce(a, udp, waited);
  }
  if (s == -2) return Fail(text, "openning socket failed!");
  if (s < 0) return Fail(text, "connection to host failed");
  return s;
}

// Opens the serial line of a connection text "<device> BAUD=n"; the
// descriptor or -1.
int OpenSerial(const std::string& text) {
  std::string device;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  while (at < text.size() && text[at] != ' ') device.push_back(text[at++]);
  if (device.empty()) device = "/dev/ttyb";
  long rate = 115200;
  std::size_t baud = text.find("BAUD=", at);
  if (baud == std::string::npos) baud = text.find("baud=", at);
  if (baud != std::string::npos) rate = std::strtol(text.c_str() + baud + 5, nullptr, 10);
  if (rate <= 0) return -1;
  // Raw, 8 data bits, modem lines ignored; a read waits at most 1 s.
  SerLineSettings line;
  line.rate = static_cast<std::uint32_t>(rate);
  line.readTimeoutDs = 10;
  return SER_OpenLine(device.c_str(), line);
}

bool WholeWord(const std::string& list, const char* word) {
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    if (list.compare(at, end - at, word) == 0) return true;
    at = end + 1;
  }
  return false;
}

struct Feature {
  const char* name;
  int kind;  // -1: the packet size
};
const Feature kFeatures[] = {
    {"PacketSize", -1},           {"qXfer:auxv:read", kPktXferAuxv},         {"qXfer:features:read", kPktXferFeatures},
    {"qXfer:libraries:read", kPktXferLibraries}, {"qXfer:memory-map:read", kPktXferMemoryMap},
    {"qXfer:spu:read", kPktXferSpuRead},        {"qXfer:spu:write", kPktXferSpuWrite},
    {"QPassSignals", kPktQPassSignals},
};

void FeatureState(const Feature& f, std::uint8_t state, const std::string* value) {
  if (f.kind < 0) {
    // The server's packet size is used when it names one (larger memory
    // transfers); otherwise the fixed sizes stay.
    g.packetSize = state == kSupportYes && value ? GDB_ParsePacketSize(*value) : 0;
    return;
  }
  if (g.support[f.kind] == kSupportUnknown) g.support[f.kind] = state;
}

void ReadFeatures(const std::string& reply) {
  std::vector<bool> named(std::size(kFeatures), false);
  std::size_t at = 0;
  while (at < reply.size()) {
    std::size_t end = reply.find(';', at);
    if (end == std::string::npos) end = reply.size();
    std::string item = reply.substr(at, end - at);
    at = end + 1;
    std::string name, value;
    std::uint8_t state;
    std::size_t eq = item.find('=');
    if (eq != std::string::npos) {
      name = item.substr(0, eq);
      value = item.substr(eq + 1);
      state = kSupportYes;
    } else if (!item.empty() && (item.back() == '+' || item.back() == '-' || item.back() == '?')) {
      name = item.substr(0, item.size() - 1);
      state = item.back() == '+' ? kSupportYes : item.back() == '-' ? kSupportNo : kSupportUnknown;
    } else {
      continue;
    }
    for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
      if (name == kFeatures[i].name) {
        FeatureState(kFeatures[i], state, eq != std::string::npos ? &value : nullptr);
        named[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < std::size(kFeatures); ++i)
    if (!named[i]) FeatureState(kFeatures[i], kSupportNo, nullptr);
}

// Memory requests of the message layer in whole packets: with the server's
// packet size, one message carries what a whole number of write packets
// holds, so that no message ends in a short extra packet either way.  The
// limit that was there before comes back when the size is gone.
void FollowPacketSize() {
  if (g.payloadLimitSet != 0 && EMU_PayloadLimit() == g.payloadLimitSet) EMU_SetPayloadLimit(g.payloadLimitBefore);
  g.payloadLimitSet = 0;
  if (g.packetSize == 0) return;
  const std::uint32_t before = EMU_PayloadLimit();
  const std::uint32_t block = std::min(before, GDB_TransferBlock());
  if (block == before) return;
  g.payloadLimitBefore = before;
  EMU_SetPayloadLimit(block);
  g.payloadLimitSet = EMU_PayloadLimit();
}

void DiagnosticCallback(std::uint32_t selector, std::uint32_t, std::uint32_t, std::uint32_t) {
  GDBRSP_Diagnostic(selector);
}

int ConnectFailure(GdbMessage& m, const char* reply, const char* message) {
  m.SetText(reply);
  m.SetStatus(kGdbStatusNotSupported);
  if (message) GDB_Info(message);
  return 200;
}

// The connect's two line waits: the probe's answer and the quiet line.  A
// GDB server answers neither, so each wait is time the connect loses every
// time.  They last 200 ms; on a TCP connection to a loopback address, where
// a server answers within well under a millisecond, 20 ms.  Buffered bytes
// come first; the bytes read until count are there or the time is up, -1
// on an error.  Datagrams read as every raw read does.
constexpr int kLineWaitMs = 200;
constexpr int kLoopbackLineWaitMs = 20;

bool LoopbackPeer(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

int LineWaitMs() {
  return g.socketMode && !g.udp && LoopbackPeer(g.commandSocket) ? kLoopbackLineWaitMs : kLineWaitMs;
}

int ReadWithin(std::uint8_t* buffer, int count, int ms) {
  if (g.udp) return GDBRSP_ReadRaw(buffer, count, ms);
  GDB_FlushAck();
  int got = TakeInput(buffer, count);
  const int fd = CommandFd();
  const std::uint32_t start = OS_GetTimeMs();
  while (got < count) {
    const int left = ms - static_cast<int>(OS_GetTimeMs() - start);
    if (left <= 0) break;
    const int w = WaitInput(fd, left);
    if (w < 0) return got > 0 ? got : IoFailure(FailureCause(errno));
    if (w == 0) break;
    const ssize_t n = ReadStream(fd, buffer + got, static_cast<std::size_t>(count - got));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return got > 0 ? got : IoFailure(n == 0 ? kClosedByServer : FailureCause(errno));
    g.charsRead += static_cast<std::uint32_t>(n);
    got += static_cast<int>(n);
  }
  return got;
}

bool ProbeKvnserver() {
  const std::uint8_t probe = 0x02;
  GDBRSP_WriteRaw(&probe, 1);
  std::uint8_t answer = 0;
  return ReadWithin(&answer, 1, LineWaitMs()) == 1 && answer == 0x04;
}

bool OpenEventConnection() {
  std::string text = "tcp:" + g.connectionHost + ":" + std::to_string(g.connectionPort);
  return GDBRSP_Connect(text, true) == 0;
}

}  // namespace

GdbState& GDB_State() { return g; }

// ---- Messages ------------------------------------------------------------------------

void GDB_Trace(const std::string& text) {
  Keep(text);
  if (g.remoteDebug) WIN_Info(text);
}

// The message-debug trace of the target access layer (shown while the
// message diagnostics are on); the lines are also kept for the diagnostics.
void GDB_PacketTrace(const std::string& text) { GDB_PacketTrace(text, {}, {}); }

void GDB_PacketTrace(std::string_view a, std::string_view b, std::string_view c) {
  const std::string& line = Keep(a, b, c);
  EMU_DebugPrintf("%s", line.c_str());
}

void GDB_Info(const std::string& text) {
  Keep(text);
  WIN_Info(text);
}

void GDB_Warning(const std::string& text) {
  Keep(text);
  WIN_Warning(("!!" + text).c_str());
}

void GDB_Error(const std::string& text) {
  Keep(text);
  WIN_Error(("!!" + text).c_str());
}

void GDB_InternalError(const char* file, int line, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%s:%d: %s", file, line, what);
  Keep(text);
  WIN_Error((std::string("!!gdb-error:") + text).c_str());
}

void GDB_ClearLinkError() {
  g.linkError = false;
  g.linkErrorText.clear();
}

void GDB_LinkError(const std::string& cause) {
  if (g.linkError) return;
  g.linkError = true;
  g.linkErrorText = "Remote communication error: " + cause;
  Keep(g.linkErrorText);
}

bool GDB_CheckLink() {
  if (g.linkError) return false;
  // What was read and not yet taken waits as it would on the line.
  if (Buffered() > 0) return true;
  std::string cause;
  const LineState events = LookAtLine(g.eventSocket, true, cause);
  const LineState command = events == LineState::kFailed ? events : LookAtLine(CommandFd(), g.socketMode, cause);
  if (command == LineState::kFailed) {
    GDB_LinkError(cause);
    return false;
  }
  return command == LineState::kInput || g.datagramAt < g.datagram.size();
}

// ---- Small functions --------------------------------------------------------------------

char GDBRSP_HexDigit(unsigned value) { return "0123456789abcdef"[value & 15]; }

int GDBRSP_HexDigits(std::uint32_t value) {
  int n = 1;
  while (value >>= 4) ++n;
  return n;
}

std::string GDBRSP_Hex(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

int GDBRSP_HexValue(int c) {
  int v = HexOrMinus(c);
  if (v < 0) GDB_Error("Reply contains invalid hex digit");
  return v;
}

std::size_t GDBRSP_DecodeHex(const char* text, std::uint8_t* out, std::size_t max) {
  std::size_t n = 0;
  while (n < max && text[0] && text[1]) {
    const int high = kHexValues[static_cast<unsigned char>(text[0])];
    const int low = kHexValues[static_cast<unsigned char>(text[1])];
    if (high < 0 || low < 0) GDBRSP_HexValue(high < 0 ? text[0] : text[1]);  // the error
    out[n++] = static_cast<std::uint8_t>(high * 16 + low);
    text += 2;
  }
  return n;
}

// ---- Raw transfer ------------------------------------------------------------------------

int GDBRSP_ReadRaw(std::uint8_t* buffer, int count, int timeoutMs) {
  if (count <= 0) return 0;
  if (g.udp) {
    // A datagram socket is read a datagram at a time by its reader.
    const int n = ReadRawOn(CommandFd(), true, buffer, count, count, timeoutMs);
    if (n > 0) g.charsRead += static_cast<std::uint32_t>(n);
    return n;
  }
  int got = TakeInput(buffer, count);
  if (got == count) return got;
  GDB_FlushAck();
  const int rest = count - got;
  int n;
  if (static_cast<std::size_t>(rest) > kInputBuffer) {
    n = ReadRawOn(CommandFd(), g.socketMode, buffer + got, rest, rest, timeoutMs);
    if (n > 0) g.charsRead += static_cast<std::uint32_t>(n);
  } else {
    n = FillInput(rest, timeoutMs);
    if (n > 0) n = TakeInput(buffer + got, rest);
  }
  if (n == -1) return -1;
  if (n < 0) return got > 0 ? got : n;
  return got + n;
}

int GDBRSP_WriteRaw(const std::uint8_t* buffer, int count) {
  int fd = CommandFd();
  if (fd < 0 || g.linkError) return -1;
  // An acknowledgement that waits goes first, in the same write.
  const std::uint8_t plus = '+';
  int ack = g.ackPending ? 1 : 0;
  g.ackPending = false;
  int sent = 0;
  while (ack > 0 || sent < count) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(&plus), 1},
                      {const_cast<std::uint8_t*>(buffer + sent), static_cast<std::size_t>(count - sent)}};
    iovec* from = parts + (ack > 0 ? 0 : 1);
    const int pieces = ack > 0 && sent < count ? 2 : 1;
    ssize_t n;
    if (g.socketMode) {
      n = OS_SocketSendPieces(fd, from, pieces, MSG_NOSIGNAL);
    } else {
#ifdef _WIN32
      // Serial lines have no Windows form.
      errno = EBADF;
      n = -1;
#else
      n = writev(fd, from, pieces);
#endif
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      GDB_LinkError(n == 0 ? kClosedByServer : FailureCause(errno));
      return -1;
    }
    if (ack > 0) {
      ack = 0;
      --n;
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

void GDB_FlushAck() {
  static const std::uint8_t kNothing = 0;
  if (g.ackPending) GDBRSP_WriteRaw(&kNothing, 0);
}

int GDB_ReadEventRaw(std::uint8_t* buffer, int count, int timeoutMs) {
  if (g.linkError) return -1;
  int n = ReadRawOn(g.eventSocket, true, buffer, count, count, timeoutMs);
  if (n == -1 && g.eventSocket >= 0) GDB_LinkError(g.ioCause);
  if (n > 0) g.charsRead += static_cast<std::uint32_t>(n);
  return n;
}

int GDB_WriteEventRaw(const std::uint8_t* buffer, int count) {
  if (g.eventSocket < 0) return -1;
  ssize_t n = OS_SocketSend(g.eventSocket, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

int GDB_WriteText(const std::string& text) {
  return GDBRSP_WriteRaw(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}

int GDBRSP_ReadChar(int timeoutMs) {
  // A failed line is not read again: its error was reported once.
  if (g.linkError) return -2;
  if (g.udp) {
    // A datagram socket is read whole: characters come from the last datagram.
    if (g.datagramAt >= g.datagram.size()) {
      g.datagram.assign(kDatagramBuffer, 0);
      g.datagramAt = 0;
      int wait = timeoutMs == 0 ? 5 : timeoutMs + (timeoutMs >= 100 ? 1000 : 0);
      int w = WaitInput(g.commandSocket, wait);
      ssize_t n = w > 0 ? OS_SocketReceive(g.commandSocket, g.datagram.data(), g.datagram.size(), 0) : -1;
      if (w < 0 || (w > 0 && n < 0)) {
        g.datagram.clear();
        if (g.commandSocket < 0) {
          GDB_Warning("Remote communication error");
        } else {
          GDB_LinkError(FailureCause(errno));
        }
        return -2;
      }
      g.datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (g.datagram.empty()) return -2;
      g.charsRead += static_cast<std::uint32_t>(n);
    }
    return g.datagram[g.datagramAt++] & 0x7F;
  }
  if (g.inputAt < g.inputEnd) {
    ++g.charsRead;
    return g.input[g.inputAt++] & 0x7F;
  }
  std::uint8_t c = 0;
  int n = GDBRSP_ReadRaw(&c, 1, timeoutMs);
  if (n == 1) return c & 0x7F;
  if (n == -1) {
    // Without a connection there is nothing to lose; an open one that fails
    // is lost.
    if (CommandFd() < 0) {
      GDB_Warning("Remote communication error");
    } else {
      GDB_LinkError(g.ioCause);
    }
  }
  return -2;
}

// ---- Packets -------------------------------------------------------------------------------

int GDBRSP_PutPacket(const char* data, std::size_t length) {
  // The packet is framed in a buffer of its own (the body may be the caller's
  // text): "$", the body, "#" and the checksum.
  std::string& packet = g.outPacket;
  packet.resize(length + 4);
  packet[0] = '$';
  std::memcpy(packet.data() + 1, data, length);
  return GDB_PutFramed(packet, length);
}

int GDB_PutFramed(std::string& packet, std::size_t length) {
  packet.resize(length + 4);
  const std::string_view body(packet.data() + 1, length);
  GDB_PacketTrace("putpkt: ", body);
  unsigned checksum = 0;
  for (const char c : body) checksum += static_cast<unsigned char>(c);
  packet[length + 1] = '#';
  packet[length + 2] = GDBRSP_HexDigit((checksum >> 4) & 15);
  packet[length + 3] = GDBRSP_HexDigit(checksum & 15);
  int tries = 0;
  const std::uint32_t readBefore = g.charsRead;
  for (;;) {
    GDB_PacketTrace("Sending packet: ", packet, " ...");
    if (GDBRSP_WriteRaw(reinterpret_cast<const std::uint8_t*>(packet.data()), static_cast<int>(packet.size())) < 0)
      return 0;
    if (g.kvnserver) return 1;
    if (++tries >= 4) {
      // A server that answered, but never with an acknowledgement, speaks
      // something else; one that stayed silent merely timed out.
      if (g.charsRead != readBefore) GDB_LinkError("server does not acknowledge");
      return 0;
    }
    bool resend = false;
    for (int junk = 0; !resend; ++junk) {
      int c = GDBRSP_ReadChar(g.remoteTimeout);
      if (c == '+') return 1;
      if (c == '-' || c == -2 || junk >= kJunkLimit) {
        if (c == '-') GDB_PacketTrace("Nak");
        resend = true;
      } else if (c == '$') {
        std::string other;
        ReadBody(other, kGdbPacketSize);
        GDB_PacketTrace("Packet instead of Ack, ignoring it: " + other);
        // A File-I/O request waits for its answer: it is served at the next poll.
        if (g.pendingFileIo.empty() && GDB_IsFileIoRequest(other)) g.pendingFileIo = other;
        SendRaw("+");
        if (++tries >= 4) {
          GDB_LinkError("server does not acknowledge");
          return 0;
        }
      } else {
        char text[32];
        std::snprintf(text, sizeof text, "putpkt: Junk: %02x ", c);
        GDB_PacketTrace(text);
      }
    }
  }
}

int GDBRSP_PutString(const std::string& text) { return GDBRSP_PutPacket(text.data(), text.size()); }

// Whether a character can be read without waiting.
bool InputWaiting() {
  if (g.inputAt < g.inputEnd) return true;
  if (g.udp && g.datagramAt < g.datagram.size()) return true;
  return WaitInput(CommandFd(), 0) > 0;
}

int GDBRSP_GetPacket(std::string& buffer, std::size_t size, bool polling) {
  buffer = "ETT";
  std::string body;
  if (polling) {
    // A poll only looks: with nothing on the line no report has come yet,
    // and the next poll takes it when it comes.  The acknowledgement of the
    // last packet goes out first: a server sends nothing more before it.
    GDB_FlushAck();
    if (!InputWaiting()) return -1;
    if (!SkipToPacketStart(0) || ReadBody(body, size) != 0) return -1;
    buffer.swap(body);
    GDB_PacketTrace("Packet received: ", buffer);
    Acknowledge();
    GDB_PacketTrace("getpkt: ", buffer);
    return 0;
  }
  const std::uint32_t readBefore = g.charsRead;
  for (int attempt = 1;; ++attempt) {
    if (!SkipToPacketStart(g.remoteTimeout)) {
      GDB_PacketTrace("Timed out.");
    } else if (ReadBody(body, size) == 0) {
      buffer.swap(body);
      GDB_PacketTrace("Packet received: ", buffer);
      Acknowledge();
      GDB_PacketTrace("getpkt: ", buffer);
      return 0;
    }
    if (attempt >= 3) {
      GDB_PacketTrace("Ignoring packet error, continuing...");
      if (!g.kvnserver) SendRaw("+");
      // Characters came, but no packet in three attempts: the line carries
      // garbage (the packet trace tells which).  Silence is a time-out,
      // answered by the request itself; so are the late acknowledgements
      // met by attempts that did not wait (a script's WAIT over its time).
      if (g.charsRead != readBefore && !ZEV_WaitTimeOver()) GDB_LinkError("no valid packet from server");
      return -1;
    }
    if (!g.kvnserver) SendRaw("-");
  }
}

int GDBRSP_Command(std::string& buffer, std::size_t size) {
  if (!GDBRSP_PutString(buffer)) {
    buffer = "ETT";
    return -1;
  }
  if (GDBRSP_GetPacket(buffer, size, false) != 0) return -1;
  return !buffer.empty() && buffer[0] == 'E' ? -1 : 0;
}

std::uint8_t GDB_ReplySupport(const std::string& reply) {
  if (reply.empty()) return kSupportNo;
  if (reply[0] == 'E' && reply.size() >= 2 &&
      (reply[1] == '.' || (reply.size() >= 3 && HexOrMinus(reply[1]) >= 0 && HexOrMinus(reply[2]) >= 0)))
    return kSupportUnknown;
  return kSupportYes;
}

void GDB_ReadFeatures(const std::string& reply) { ReadFeatures(reply); }

std::uint32_t GDB_ParsePacketSize(const std::string& value) {
  if (value.empty()) return 0;
  std::uint32_t size = 0;
  for (char c : value) {
    const int digit = HexOrMinus(c);
    if (digit < 0) return 0;
    // Saturates: any size above the largest is the largest.
    size = std::min<std::uint32_t>(kGdbMaxPacketSize, size * 16 + static_cast<std::uint32_t>(digit));
  }
  return size < kGdbMinPacketSize ? 0 : size;
}

// ---- Connection -------------------------------------------------------------------------------

int GDBRSP_Connect(std::string& text, bool event) {
  std::string rest = text;
  bool udp = false;
  if (rest.compare(0, 4, "udp:") == 0) {
    udp = true;
    rest.erase(0, 4);
  } else if (rest.compare(0, 4, "tcp:") == 0) {
    rest.erase(0, 4);
  }
  std::size_t colon = rest.find(':');
  if (colon == std::string::npos) return Fail(text, "net_open: No colon in host name!");
  std::string host = rest.substr(0, colon);
  if (host.size() > kHostMax) return Fail(text, "unknown host");
  if (host.empty()) host = "localhost";
  int port = std::atoi(rest.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return Fail(text, "connection to host failed");
  if (!event) {
    char trace[160];
    std::snprintf(trace, sizeof trace, "connection to %s over port %i", host.c_str(), port);
    GDB_Trace(trace);
    CloseSocket(g.commandSocket);
  }
  int s = OpenSocket(text, host, port, udp, event);
  if (s < 0) return -1;
  if (event) {
    CloseSocket(g.eventSocket);
    g.eventSocket = s;
    return 0;
  }
  g.commandSocket = s;
  ClearInput();
  GDB_ClearLinkError();
  g.socketMode = true;
  g.udp = udp;
  g.datagramMode = udp && port == kDatagramPort;
  g.datagram.clear();
  g.datagramAt = 0;
  g.connectionHost = host;
  g.connectionPort = port;
  return 0;
}

void GDBRSP_Close() {
  g.ackPending = false;
  CloseSocket(g.commandSocket);
  CloseSocket(g.eventSocket);
  CloseFd(g.serial);
  ClearInput();
  g.connected = false;
}

void GDBRSP_AttachDescriptor(int fd, bool socketMode) {
  GDBRSP_Close();
  GDB_ClearLinkError();
  g.socketMode = socketMode;
  g.udp = false;
  g.datagramMode = false;
  if (socketMode) {
    g.commandSocket = fd;
  } else {
    g.serial = fd;
  }
}

void GDB_ForgetTargetState() {
  g.registerImage.clear();
  g.registerImageDirty = false;
  g.stoppedThreads.clear();
  g.inserted.clear();
  g.events.clear();
  g.eventPending = 0;
  g.generalThread = 0;
  g.running = false;
  g.exited = false;
  g.exitCode = 0;
  g.lastSignal = 0;
  g.stepBreakPending = false;
  g.cacheValid = false;
  g.partialReport.clear();
  g.lastPassSignals.clear();
  g.failedRegisterReads = 0;
  g.resetDone = false;
  g.interruptSent = false;
  g.pendingFileIo.clear();
  GDB_ClearLinkError();
  g.support.fill(kSupportUnknown);
  g.packetSize = 0;
  FollowPacketSize();
}

void GDB_ResetSignalTables() {
  for (int s = 0; s < 256; ++s) {
    g.signalStop[s] = 1;
    g.signalPrint[s] = 1;
    g.signalPass[s] = 1;
  }
  g.signalPass[2] = 0;
  g.signalPass[5] = 0;
  for (int s : {14, 16, 20, 23, 26, 27, 28, 33, 36, 37, 76}) {
    g.signalStop[s] = 0;
    g.signalPrint[s] = 0;
  }
}

int GDB_ConnectCommand(GdbMessage& m) {
  DIAG_AddCallback(&DiagnosticCallback);
  GDB_ForgetTargetState();
  g.processes.clear();
  g.currentProcess = 0;

  std::string text = m.PayloadText(0, 1024);
  if (g.commandSocket >= 0 && g.keepConnection && g.socketMode) {
    if (ProbeKvnserver() && OpenEventConnection()) {
      g.kvnserver = true;
      g.threadLibrary = GDB_LoadThreadSymbols();
      GDB_SendThreadSymbols();
      g.connected = true;
      m.SetStatus(kGdbStatusDone);
      return 16;
    }
  }
  g.kvnserver = false;
  if (text.find(':') != std::string::npos) {
    GDB_Trace("connection using ethernet");
    std::string connection = text;
    if (GDBRSP_Connect(connection, false) != 0)
      return ConnectFailure(m, "Cannot establish ethernet connection", "cannot establish ethernet connection");
  } else {
    GDBRSP_Close();
    int fd = OpenSerial(text);
    if (fd < 0) return ConnectFailure(m, "Cannot open communication port", nullptr);
    g.serial = fd;
    g.socketMode = false;
    g.udp = false;
    g.datagramMode = false;
  }

  std::string reply;
  if (g.datagramMode) {
    SendRaw("+");
    reply = "Hc-1";
    if (GDBRSP_Command(reply, kGdbPacketSize) == 0 || reply != "ETT") {
      reply = "qC";
      GDBRSP_Command(reply, kGdbPacketSize);
      reply = "?";
      GDBRSP_Command(reply, kGdbPacketSize);
    }
  } else if (ProbeKvnserver()) {
    g.kvnserver = true;
    if (!OpenEventConnection()) {
      g.kvnserver = false;
      GDB_Warning("cannot establish connection to the kvnserver");
    }
  }
  if (g.kvnserver) {
    g.threadLibrary = GDB_LoadThreadSymbols();
    GDB_SendThreadSymbols();
  } else {
    // Make the line quiet: whatever the target still sends is taken away.
    const int wait = LineWaitMs();
    int busy = 0;
    for (; busy < 10; ++busy) {
      std::uint8_t junk[512];
      int n = ReadWithin(junk, sizeof junk, wait);
      if (n <= 0) break;
      if (junk[0] == '$') SendRaw("++++++++++");
    }
    if (busy >= 10) {
      m.SetText("Cannot flush input buffer, Target continues to send data");
      m.SetStatus(kGdbStatusNotSupported);
      return 200;
    }
    reply = "?";
    GDBRSP_PutString(reply);
    if (GDBRSP_GetPacket(reply, kGdbPacketSize, false) != 0) reply.clear();
    if (!reply.empty() && (reply[0] == 'S' || reply[0] == 'T')) {
      if (!g.datagramMode && g.support[kPktQSupported] != kSupportNo) {
        std::string features = "qSupported";
        GDBRSP_Command(features, kGdbPacketSize);
        if (features.empty()) g.support[kPktQSupported] = kSupportNo;
        ReadFeatures(features);
      }
      FollowPacketSize();
      GDB_SendPassSignals();
      std::string vcont = "vCont?";
      GDBRSP_Command(vcont, kGdbPacketSize);
      bool all = vcont.compare(0, 5, "vCont") == 0 && WholeWord(vcont, "s") && WholeWord(vcont, "S") &&
                 WholeWord(vcont, "c") && WholeWord(vcont, "C");
      g.support[kPktVCont] = all ? kSupportYes : kSupportNo;
      GDB_ResetSignalTables();
    } else if (!reply.empty() && reply[0] == 'W') {
      g.connected = true;
      m.SetStatus(kGdbStatusDone);
      return 16;
    } else {
      GDB_Trace("no gdbserver detected");
      m.SetStatus(kGdbStatusNoAnswer);
      return 16;
    }
  }
  g.connected = true;
  if (m.Sub() == 2 && !g.running) {
    GDB_ResumeSimple(false);
    g.running = true;
  }
  m.SetStatus(kGdbStatusDone);
  return 16;
}

int GDB_DisconnectCommand(GdbMessage& m) {
  if (!g.resetDone) {
    g.currentProcess = -1;
    if (g.kvnserver) {
      if (!g.linkError) GDB_WriteText("&k");
      g.processes.clear();
      g.stoppedThreads.clear();
      g.kvnserver = false;
    } else if (!g.exited && !g.linkError && CommandFd() >= 0) {
      const std::uint8_t bytes[] = {'+', 0x03, '+', '+'};
      GDBRSP_WriteRaw(bytes, sizeof bytes);
      GDBRSP_PutString("k");
    }
  }
  GDBRSP_Close();
  g.kvnserver = false;
  g.packetSize = 0;
  FollowPacketSize();
  m.SetStatus(kGdbStatusDone);
  return 16;
}

// ---- Diagnostics and state ---------------------------------------------------------------------

void GDBRSP_Diagnostic(std::uint32_t level) {
  switch (level) {
    case 0x6000:
      for (const char* line : {"GDB Monitor Diagnostic Function", "Levels are:", "  0: help",
                               "  0x6001: enable  remote debug", "  0x6002: disable remote debug",
                               "  0x6003: gdbserver supported registers",
                               "  0x6004: enable/disable remote debug on the target side"})
        DIAG_PrintAreaLine(line);
      break;
    case 0x6001:
      g.remoteDebug = true;
      break;
    case 0x6002:
      g.remoteDebug = false;
      break;
    case 0x6003:
      DIAG_PrintAreaLine("gdbserver supports the following registers:");
      break;
    case 0x6004:
      if (g.kvnserver) {
        GDB_WriteText("&d");
      } else if (CommandFd() >= 0) {
        std::string reply = "d";
        GDBRSP_Command(reply, kGdbPacketSize);
      }
      break;
    default:
      break;
  }
}

int GDBRSP_DriverCommand(EmuMessage& message, std::uint32_t, std::int32_t) {
  return GDBRSP_Execute(message.Span());
}

void GDBRSP_RegisterBackEnd() {
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, &GDBRSP_DriverCommand);
  EMU_SetRegisterBlockHook(&GDBRSP_RegisterBlock);
}

void GDBRSP_SetBreakpointList(const std::vector<GdbBreakpointRequest>& list) { g.wanted = list; }
void GDBRSP_SetKeepConnection(bool on) { g.keepConnection = on; }

bool GDBRSP_Connected() { return g.connected; }
bool GDBRSP_KvnserverMode() { return g.kvnserver; }
bool GDBRSP_DatagramMode() { return g.datagramMode; }
int GDBRSP_RemoteTimeout() { return g.remoteTimeout; }
void GDBRSP_SetRemoteTimeout(int milliseconds) { g.remoteTimeout = std::max(0, milliseconds); }
bool GDBRSP_RemoteDebug() { return g.remoteDebug; }
const std::deque<std::string>& GDBRSP_TraceLines() { return g.trace; }
