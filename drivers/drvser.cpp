// Serial ports of the host: a table of nine open lines served through host
// operation 17, and the line set-up shared with the GDB back-end.
#include "drivers/drvser.h"

#include <fcntl.h>
#include <unistd.h>
#ifndef _WIN32
#include <termios.h>
#endif

#include <array>
#include <cerrno>
#include <string>

#include "core/host/bytes.h"
#include "core/host/state.h"

namespace {

constexpr int kHandles = 9;

#ifdef _WIN32
// Serial lines have no Windows form: the rates are kept, no line opens.
using speed_t = std::uint32_t;
constexpr speed_t B0 = 0;
#define KVN_RATE(n) {n, n}
#else
#define KVN_RATE(n) {n, B##n}
#endif
struct RateRow {
  std::uint32_t rate;
  speed_t speed;
};
constexpr RateRow kRates[] = {
    KVN_RATE(50),    KVN_RATE(75),    KVN_RATE(110),    KVN_RATE(134),    KVN_RATE(150),
    KVN_RATE(200),   KVN_RATE(300),   KVN_RATE(600),    KVN_RATE(1200),   KVN_RATE(1800),
    KVN_RATE(2400),  KVN_RATE(4800),  KVN_RATE(9600),   KVN_RATE(19200),  KVN_RATE(38400),
    KVN_RATE(57600), KVN_RATE(115200), KVN_RATE(230400), KVN_RATE(460800),
};
#undef KVN_RATE

struct SerState {
  std::array<int, kHandles + 1> fds{};  // index 0 unused; 0 free
  ~SerState() {
    for (int& fd : fds)
      if (fd > 0) close(fd);
  }
};
SerState g_ser;
void SerReset() {
  for (int& fd : g_ser.fds) {
    if (fd > 0) close(fd);
    fd = 0;
  }
}
KvnResetRegistration g_serReset(SerReset);

speed_t SpeedOf(std::uint32_t rate) {
  for (const RateRow& r : kRates)
    if (r.rate >= rate) return r.speed;
  return B0;
}

int HandleOf(std::span<const std::uint8_t> request) {
  if (request.size() < 2) return -1;
  const int h = request[1];
  return h >= 1 && h <= kHandles && g_ser.fds[static_cast<std::size_t>(h)] > 0 ? h : -1;
}

void Open(std::span<const std::uint8_t> request, DrvRecord reply) {
  if (request.size() < 11) return;
  int handle = -1;
  for (int h = 1; h <= kHandles && handle < 0; ++h)
    if (g_ser.fds[static_cast<std::size_t>(h)] == 0) handle = h;
  if (handle < 0) return;
  const auto* text = reinterpret_cast<const char*>(request.data() + 10);
  std::size_t n = 0;
  while (10 + n < request.size() && text[n]) ++n;
  const std::string path(text, n);
  SerLineSettings s;
  s.rate = LoadU32LE(request.data() + 2);
  s.dataBits = request[6];
  s.stopBits = request[7];
  s.parity = request[8];
  s.flags = request[9];
  const int fd = SER_OpenLine(path.c_str(), s);
  if (fd < 0 || !DrvReplySet(reply, 2)) {
    if (fd >= 0) close(fd);
    return;
  }
  g_ser.fds[static_cast<std::size_t>(handle)] = fd;
  DrvReplyData(reply)[0] = static_cast<std::uint8_t>(handle);
  DrvReplyData(reply)[1] = 0;
}

void Transfer(std::span<const std::uint8_t> request, DrvRecord reply) {
  const int handle = HandleOf(request);
  if (handle < 0 || request.size() < 10) return;
  const int fd = g_ser.fds[static_cast<std::size_t>(handle)];
  const std::size_t writeCount = LoadU16LE(request.data() + 6);
  const std::size_t readCount = LoadU16LE(request.data() + 8);
  if (10 + writeCount > request.size()) return;
  if (writeCount) {
    const ssize_t w = write(fd, request.data() + 10, writeCount);
    if (w != static_cast<ssize_t>(writeCount)) return;
  }
  if (DrvReplyRoom(reply) < 4) return;
  std::uint8_t* d = DrvReplyData(reply);
  std::size_t got = 0;
  if (readCount) {
    const std::size_t room = std::min(readCount, DrvReplyRoom(reply) - 4);
    const ssize_t r = read(fd, d + 4, room);
    if (r < 0 && errno != EAGAIN) return;
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
  }
  DrvReplySet(reply, 4 + got);
  d[0] = static_cast<std::uint8_t>(handle);
  d[1] = 0;
  d[2] = 0x00;
  d[3] = 0x10;
}

void Close(std::span<const std::uint8_t> request, DrvRecord reply) {
  const int handle = HandleOf(request);
  if (handle < 0 || !DrvReplySet(reply, 2)) return;
  close(g_ser.fds[static_cast<std::size_t>(handle)]);
  g_ser.fds[static_cast<std::size_t>(handle)] = 0;
  DrvReplyData(reply)[0] = static_cast<std::uint8_t>(handle);
  DrvReplyData(reply)[1] = 0;
}

}  // namespace

std::uint32_t SER_StandardRate(std::uint32_t rate) {
  for (const RateRow& r : kRates)
    if (r.rate >= rate) return r.rate;
  return 0;
}

int SER_OpenLine(const char* path, const SerLineSettings& s) {
  // A rate above the highest would open with speed 0, hanging the line up
  // while the open succeeds: it fails instead.
  const speed_t speed = SpeedOf(s.rate);
  if (speed == B0 || !path || !*path) return -1;
#ifdef _WIN32
  return -1;
#else
  const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    close(fd);
    return -1;
  }
  t.c_iflag = (s.flags & 0x4) ? (IXON | IXOFF) : 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  tcflag_t size = CS5;
  if (s.dataBits == 6) size = CS6;
  if (s.dataBits == 7) size = CS7;
  if (s.dataBits == 8) size = CS8;
  t.c_cflag = size | CREAD;
  if (s.stopBits > 1) t.c_cflag |= CSTOPB;
  if (s.parity == 1) t.c_cflag |= PARENB;
  if (s.parity == 2) t.c_cflag |= PARENB | PARODD;
  if (!(s.flags & 0x2)) t.c_cflag |= CLOCAL;
  for (cc_t& cc : t.c_cc) cc = _POSIX_VDISABLE;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = static_cast<cc_t>(s.readTimeoutDs);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    return -1;
  }
  return fd;
#endif
}

void SER_Access(std::span<const std::uint8_t> request, DrvRecord reply) {
  DrvReplyEmpty(reply);
  if (request.empty()) return;
  switch (request[0]) {
    case 0: Transfer(request, reply); return;
    case 1: Open(request, reply); return;
    case 2: Close(request, reply); return;
    default: return;
  }
}
