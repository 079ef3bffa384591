// The WinSock form of the platform's sockets.  WinSock's failures are put
// into errno by their POSIX names, so that the callers see one set of codes.
#include <cerrno>
#include <vector>

#include "core/host/ossocket.h"

namespace {

int Fail() {
  switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK: errno = EAGAIN; break;
    case WSAEINPROGRESS: errno = EINPROGRESS; break;
    case WSAEINTR: errno = EINTR; break;
    case WSAECONNREFUSED: errno = ECONNREFUSED; break;
    case WSAECONNRESET: errno = ECONNRESET; break;
    case WSAETIMEDOUT: errno = ETIMEDOUT; break;
    case WSAEADDRINUSE: errno = EADDRINUSE; break;
    case WSAEMSGSIZE: errno = EMSGSIZE; break;
    case WSAENOTCONN: errno = ENOTCONN; break;
    case WSAEHOSTUNREACH: errno = EHOSTUNREACH; break;
    case WSAENETUNREACH: errno = ENETUNREACH; break;
    default: errno = EIO; break;
  }
  return -1;
}

SOCKET Handle(int socket) { return socket < 0 ? INVALID_SOCKET : static_cast<SOCKET>(socket); }

}  // namespace

int OS_SocketStartup() {
  static const int result = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : -1;
  }();
  return result;
}

int OS_SocketOpen(int family, int type, int protocol) {
  if (OS_SocketStartup() != 0) return -1;
  // WinSock sockets are not inherited unless asked for.
  const SOCKET s = ::socket(family, type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC), protocol);
  if (s == INVALID_SOCKET) return Fail();
  // Socket handles are kernel handles, which fit in 32 bits.
  const int result = static_cast<int>(s);
  if ((type & SOCK_NONBLOCK) && OS_SocketSetNonBlocking(result, true) != 0) {
    ::closesocket(s);
    return -1;
  }
  return result;
}

int OS_SocketClose(int socket) { return socket < 0 ? -1 : (::closesocket(Handle(socket)) == 0 ? 0 : Fail()); }

int OS_SocketSetNonBlocking(int socket, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(Handle(socket), FIONBIO, &mode) == 0 ? 0 : Fail();
}

int OS_SocketSetOption(int socket, int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(Handle(socket), level, name, static_cast<const char*>(value), length) == 0
             ? 0
             : Fail();
}

int OS_SocketGetOption(int socket, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(Handle(socket), level, name, static_cast<char*>(value), length) == 0 ? 0 : Fail();
}

int OS_SocketBind(int socket, const sockaddr* address, socklen_t length) {
  return ::bind(Handle(socket), address, length) == 0 ? 0 : Fail();
}

int OS_SocketConnect(int socket, const sockaddr* address, socklen_t length) {
  if (::connect(Handle(socket), address, length) == 0) return 0;
  // A connect that goes on in the background is EINPROGRESS, as on POSIX.
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    errno = EINPROGRESS;
    return -1;
  }
  return Fail();
}

int OS_SocketListen(int socket, int backlog) { return ::listen(Handle(socket), backlog) == 0 ? 0 : Fail(); }

int OS_SocketAccept(int socket, sockaddr* address, socklen_t* length) {
  const SOCKET s = ::accept(Handle(socket), address, length);
  return s == INVALID_SOCKET ? Fail() : static_cast<int>(s);
}

int OS_SocketName(int socket, sockaddr* address, socklen_t* length) {
  return ::getsockname(Handle(socket), address, length) == 0 ? 0 : Fail();
}

// MSG_DONTWAIT: a receive that would wait fails with EAGAIN instead.
bool WouldWait(int socket, int flags) {
  if (!(flags & MSG_DONTWAIT)) return false;
  WSAPOLLFD p{Handle(socket), POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) > 0) return false;
  errno = EAGAIN;
  return true;
}

constexpr int kOwnFlags = MSG_DONTWAIT | MSG_TRUNC;

long OS_SocketSend(int socket, const void* data, std::size_t n, int flags) {
  const int result = ::send(Handle(socket), static_cast<const char*>(data), static_cast<int>(n), flags & ~kOwnFlags);
  return result == SOCKET_ERROR ? Fail() : result;
}

long OS_SocketReceive(int socket, void* data, std::size_t n, int flags) {
  if (WouldWait(socket, flags)) return -1;
  const int result = ::recv(Handle(socket), static_cast<char*>(data), static_cast<int>(n), flags & ~kOwnFlags);
  if (result == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE && (flags & MSG_TRUNC)) return static_cast<long>(n);
  return result == SOCKET_ERROR ? Fail() : result;
}

long OS_SocketSendTo(int socket, const void* data, std::size_t n, int flags, const sockaddr* to, socklen_t length) {
  const int result =
      ::sendto(Handle(socket), static_cast<const char*>(data), static_cast<int>(n), flags & ~kOwnFlags, to, length);
  return result == SOCKET_ERROR ? Fail() : result;
}

long OS_SocketReceiveFrom(int socket, void* data, std::size_t n, int flags, sockaddr* from, socklen_t* length) {
  if (WouldWait(socket, flags)) return -1;
  const int result =
      ::recvfrom(Handle(socket), static_cast<char*>(data), static_cast<int>(n), flags & ~kOwnFlags, from, length);
  // A datagram longer than the buffer: its first part, as MSG_TRUNC asks.
  if (result == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE && (flags & MSG_TRUNC)) return static_cast<long>(n);
  return result == SOCKET_ERROR ? Fail() : result;
}

long OS_SocketSendPieces(int socket, const iovec* pieces, int count, int flags) {
  std::vector<WSABUF> buffers(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    buffers[static_cast<std::size_t>(i)] = {static_cast<ULONG>(pieces[i].iov_len), static_cast<char*>(pieces[i].iov_base)};
  DWORD sent = 0;
  if (WSASend(Handle(socket), buffers.data(), static_cast<DWORD>(count), &sent, static_cast<DWORD>(flags & ~kOwnFlags),
              nullptr, nullptr) != 0)
    return Fail();
  return static_cast<long>(sent);
}

long OS_SocketReceivePieces(int socket, iovec* pieces, int count, int flags, bool* truncated) {
  if (truncated) *truncated = false;
  if (WouldWait(socket, flags)) return -1;
  std::vector<WSABUF> buffers(static_cast<std::size_t>(count));
  std::size_t room = 0;
  for (int i = 0; i < count; ++i) {
    buffers[static_cast<std::size_t>(i)] = {static_cast<ULONG>(pieces[i].iov_len), static_cast<char*>(pieces[i].iov_base)};
    room += pieces[i].iov_len;
  }
  DWORD got = 0;
  DWORD how = static_cast<DWORD>(flags & ~kOwnFlags);
  if (WSARecv(Handle(socket), buffers.data(), static_cast<DWORD>(count), &got, &how, nullptr, nullptr) != 0) {
    if (WSAGetLastError() == WSAEMSGSIZE) {
      // WinSock does not tell the whole length: one byte more than the room.
      if (truncated) *truncated = true;
      return static_cast<long>(room + 1);
    }
    return Fail();
  }
  return static_cast<long>(got);
}

int OS_SocketPoll(pollfd* entries, std::size_t count, int ms) {
  const int result = WSAPoll(entries, static_cast<ULONG>(count), ms);
  return result == SOCKET_ERROR ? Fail() : result;
}
