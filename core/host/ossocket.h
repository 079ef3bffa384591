// Sockets of the platform interface: the BSD sockets of POSIX hosts and
// WinSock on Windows behind one set of calls.  A socket is an int (-1: none)
// on both; each call answers as its POSIX namesake does and leaves a
// failure's reason in errno (EAGAIN, EINPROGRESS, EINTR, ECONNREFUSED ...),
// so the channels and links test one set of codes.  The flags MSG_DONTWAIT,
// MSG_TRUNC, MSG_PEEK and MSG_NOSIGNAL and the socket types' SOCK_NONBLOCK
// and SOCK_CLOEXEC mean on Windows what they mean on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

// Pieces of a datagram gathered or scattered by one call.
struct iovec {
  void* iov_base;
  std::size_t iov_len;
};
// Flags of these calls that WinSock lacks (values it does not use).
#define MSG_DONTWAIT 0x40000000
#define MSG_TRUNC 0x20000000
#define MSG_NOSIGNAL 0
#define SOCK_NONBLOCK 0x800
#define SOCK_CLOEXEC 0x80000
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#endif

// Makes the platform's socket library ready (once; nothing on POSIX hosts).
// 0, or -1 when there are no sockets.
int OS_SocketStartup();
// A new socket; SOCK_CLOEXEC is always implied.
int OS_SocketOpen(int family, int type, int protocol);
int OS_SocketClose(int socket);
int OS_SocketSetNonBlocking(int socket, bool on);
int OS_SocketSetOption(int socket, int level, int name, const void* value, socklen_t length);
int OS_SocketGetOption(int socket, int level, int name, void* value, socklen_t* length);
int OS_SocketBind(int socket, const sockaddr* address, socklen_t length);
int OS_SocketConnect(int socket, const sockaddr* address, socklen_t length);
int OS_SocketListen(int socket, int backlog);
int OS_SocketAccept(int socket, sockaddr* address, socklen_t* length);
int OS_SocketName(int socket, sockaddr* address, socklen_t* length);
long OS_SocketSend(int socket, const void* data, std::size_t n, int flags);
long OS_SocketReceive(int socket, void* data, std::size_t n, int flags);
long OS_SocketSendTo(int socket, const void* data, std::size_t n, int flags, const sockaddr* to, socklen_t length);
long OS_SocketReceiveFrom(int socket, void* data, std::size_t n, int flags, sockaddr* from, socklen_t* length);
// One datagram sent from, or received into, the pieces.  A receive gives the
// datagram's length (with MSG_TRUNC its whole length, more than the pieces
// took when *truncated is set).
long OS_SocketSendPieces(int socket, const iovec* pieces, int count, int flags);
long OS_SocketReceivePieces(int socket, iovec* pieces, int count, int flags, bool* truncated);
// The poll() entry of a socket.
inline pollfd OS_SocketPollEntry(int socket, short events) {
  pollfd entry{};
  entry.fd = static_cast<decltype(entry.fd)>(socket);
  entry.events = events;
  return entry;
}
// poll() over sockets: the number of ready entries, 0 at the end of the
// time, -1 on failure.
int OS_SocketPoll(pollfd* entries, std::size_t count, int ms);
