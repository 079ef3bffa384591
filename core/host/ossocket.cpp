// The BSD-socket form of the platform's sockets (the WinSock form is the
// Windows layer's).
#ifndef _WIN32
#include "core/host/ossocket.h"

#include <fcntl.h>
#include <unistd.h>

int OS_SocketStartup() { return 0; }
// Sockets are never inherited by the programs that the front-end starts.
int OS_SocketOpen(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }
int OS_SocketClose(int socket) { return socket < 0 ? -1 : ::close(socket); }

int OS_SocketSetNonBlocking(int socket, bool on) {
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) return -1;
  return fcntl(socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

int OS_SocketSetOption(int socket, int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(socket, level, name, value, length);
}

int OS_SocketGetOption(int socket, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(socket, level, name, value, length);
}

int OS_SocketBind(int socket, const sockaddr* address, socklen_t length) { return ::bind(socket, address, length); }
int OS_SocketConnect(int socket, const sockaddr* address, socklen_t length) { return ::connect(socket, address, length); }
int OS_SocketListen(int socket, int backlog) { return ::listen(socket, backlog); }

int OS_SocketAccept(int socket, sockaddr* address, socklen_t* length) {
  return ::accept4(socket, address, length, SOCK_CLOEXEC);
}

int OS_SocketName(int socket, sockaddr* address, socklen_t* length) { return ::getsockname(socket, address, length); }
long OS_SocketSend(int socket, const void* data, std::size_t n, int flags) { return ::send(socket, data, n, flags); }
long OS_SocketReceive(int socket, void* data, std::size_t n, int flags) { return ::recv(socket, data, n, flags); }

long OS_SocketSendTo(int socket, const void* data, std::size_t n, int flags, const sockaddr* to, socklen_t length) {
  return ::sendto(socket, data, n, flags, to, length);
}

long OS_SocketReceiveFrom(int socket, void* data, std::size_t n, int flags, sockaddr* from, socklen_t* length) {
  return ::recvfrom(socket, data, n, flags, from, length);
}

long OS_SocketSendPieces(int socket, const iovec* pieces, int count, int flags) {
  msghdr m{};
  m.msg_iov = const_cast<iovec*>(pieces);
  m.msg_iovlen = static_cast<std::size_t>(count);
  return ::sendmsg(socket, &m, flags);
}

long OS_SocketReceivePieces(int socket, iovec* pieces, int count, int flags, bool* truncated) {
  msghdr m{};
  m.msg_iov = pieces;
  m.msg_iovlen = static_cast<std::size_t>(count);
  const long n = ::recvmsg(socket, &m, flags);
  if (truncated) *truncated = n >= 0 && (m.msg_flags & MSG_TRUNC) != 0;
  return n;
}

int OS_SocketPoll(pollfd* entries, std::size_t count, int ms) { return ::poll(entries, static_cast<nfds_t>(count), ms); }
#endif
