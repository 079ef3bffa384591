// The multicore link over TCP.
#include "platform/win32/multicore/tcplink.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "platform/win32/multicore/mcframe.h"

namespace {

constexpr std::size_t kDiagText = 1000;

// The link's socket as the byte source of the frame reader: every step
// waits at most the link's seconds.
class SocketSource final : public McByteSource {
 public:
  SocketSource(CTcpSocket& socket, int seconds) : socket_(socket), seconds_(seconds) {}
  void Receive(void* buffer, std::size_t length) override {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
      const std::size_t n = socket_.Receive(p, length, seconds_);
      p += n;
      length -= n;
    }
  }

 private:
  CTcpSocket& socket_;
  int seconds_;
};

std::string FormatDiag(const char* format, va_list args) {
  char text[kDiagText];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

// ---- Process -----------------------------------------------------------------------------

bool OS::CProcess::Run() { return WinExec(commandLine_.c_str(), SW_SHOWNORMAL) > 31; }

// ---- Socket ------------------------------------------------------------------------------

void CTcpSocket::Create() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw OS::CSockExceptionCommunicationError("Create");
  // Each frame goes out as it is written: header and payload are separate
  // sends, which must not wait for the peer's delayed acknowledgement.
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  handle_ = static_cast<std::uintptr_t>(s);
}

void CTcpSocket::Connect(std::uint32_t address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  if (connect(static_cast<SOCKET>(handle_), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    throw OS::CSockExceptionCommunicationError("Connect");
}

void CTcpSocket::WaitReady(bool write, int seconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(handle_), &set);
  timeval limit{seconds, 0};
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &limit);
  if (n == 0) throw OS::CSockExceptionTimeout(write ? "Send timeout" : "Receive timeout");
  if (n < 0) throw OS::CSockExceptionCommunicationError(write ? "Send" : "Receive");
}

std::size_t CTcpSocket::Send(const void* buffer, std::size_t length, int seconds) {
  WaitReady(true, seconds);
  const int n = send(static_cast<SOCKET>(handle_), static_cast<const char*>(buffer), static_cast<int>(length), 0);
  if (n <= 0) throw OS::CSockExceptionCommunicationError("Send");
  return static_cast<std::size_t>(n);
}

std::size_t CTcpSocket::Receive(void* buffer, std::size_t size, int seconds) {
  WaitReady(false, seconds);
  const int n = recv(static_cast<SOCKET>(handle_), static_cast<char*>(buffer), static_cast<int>(size), 0);
  // No data after the wait: the server closed the connection, and nothing
  // more can come.
  if (n <= 0) throw OS::CSockExceptionCommunicationError("Receive");
  return static_cast<std::size_t>(n);
}

void CTcpSocket::Close() {
  if (handle_) closesocket(static_cast<SOCKET>(handle_));
  handle_ = 0;
}

// ---- Diagnostics ---------------------------------------------------------------------------

namespace TCPPLUG {

CTCPMultiCoreDriverSimpleDiagFunctions::CTCPMultiCoreDriverSimpleDiagFunctions(char* buffer, std::size_t size)
    : buffer_(buffer), size_(size) {}

void CTCPMultiCoreDriverSimpleDiagFunctions::Append(const char* prefix, const char* text) {
  if (!buffer_ || size_ == 0) return;
  const std::size_t have = strnlen(buffer_, size_);
  const std::size_t add = std::strlen(prefix) + std::strlen(text) + 1;
  if (have + add + 1 > size_) return;
  std::snprintf(buffer_ + have, size_ - have, "%s%s\n", prefix, text);
}

#define KVN_DIAG_FORWARD(Class, Name, Body)   \
  void Class::Name(const char* format, ...) { \
    va_list args;                             \
    va_start(args, format);                   \
    const std::string text = FormatDiag(format, args); \
    va_end(args);                             \
    Body;                                     \
  }

KVN_DIAG_FORWARD(CTCPMultiCoreDriverSimpleDiagFunctions, Message, Append("\n ", text.c_str()))
KVN_DIAG_FORWARD(CTCPMultiCoreDriverSimpleDiagFunctions, Error, Append("\n ERROR: ", text.c_str()))
KVN_DIAG_FORWARD(CTCPMultiCoreDriverSimpleDiagFunctions, Warning, Append("\n WARNING: ", text.c_str()))
KVN_DIAG_FORWARD(CTCPMultiCoreDriverAreaDiagFunctions, Message, DIAG_PrintAreaLine(text.c_str()))
KVN_DIAG_FORWARD(CTCPMultiCoreDriverAreaDiagFunctions, Error, WIN_ShowError(("!!" + text).c_str()))
KVN_DIAG_FORWARD(CTCPMultiCoreDriverAreaDiagFunctions, Warning, WIN_ShowWarningKey(("!!" + text).c_str()))

#undef KVN_DIAG_FORWARD

// ---- Connection ------------------------------------------------------------------------------

CTCPIPMultiCoreDriver::CTCPIPMultiCoreDriver(const char* serverCommandLine, const char* node, std::uint16_t port,
                                             std::uint32_t protocolVersion)
    : port_(port),
      serverCommandLine_(serverCommandLine ? serverCommandLine : ""),
      node_(node ? node : ""),
      protocolVersion_(protocolVersion) {}

CTCPIPMultiCoreDriver::~CTCPIPMultiCoreDriver() {
  if (connected_) Disconnect();
  socket_.Close();
  if (winsock_) WSACleanup();
}

void CTCPIPMultiCoreDriver::SendAll(const void* buffer, std::size_t length, int seconds) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (length > 0) {
    const std::size_t n = socket_.Send(p, length, seconds);
    p += n;
    length -= n;
  }
}

void CTCPIPMultiCoreDriver::ReceiveAll(void* buffer, std::size_t length, int seconds) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (length > 0) {
    const std::size_t n = socket_.Receive(p, length, seconds);
    p += n;
    length -= n;
  }
}

void CTCPIPMultiCoreDriver::SendHeader(std::uint32_t command, std::uint32_t length) {
  std::uint8_t header[kMcHeaderSize];
  MC_StoreHeader(header, {command, length});
  SendAll(header, sizeof header, kStepSeconds);
}

void CTCPIPMultiCoreDriver::ReceiveHeader(std::uint32_t* command, std::uint32_t* length) {
  std::uint8_t header[kMcHeaderSize];
  ReceiveAll(header, sizeof header, kStepSeconds);
  const McFrameHeader h = MC_LoadHeader(header);
  *command = h.command;
  *length = h.length;
}

bool CTCPIPMultiCoreDriver::TryConnect(std::string* failure) {
  try {
    if (!socket_.Open()) socket_.Create();
    socket_.Connect(inet_addr(node_.c_str()), port_);
    return true;
  } catch (const OS::CSockException& e) {
    *failure = e.what();
    socket_.Close();
    return false;
  }
}

bool CTCPIPMultiCoreDriver::Start() {
  if (!winsock_) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
      if (diag_) diag_->Message("WSAStartup failed");
      return false;
    }
    winsock_ = true;
  }
  try {
    socket_.Close();
    socket_.Create();
  } catch (const OS::CSockException& e) {
    if (diag_) diag_->Message("%s", e.what());
    return false;
  }
  std::string failure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!TryConnect(&failure)) {
      if (serverCommandLine_.empty()) {
        if (diag_) diag_->Error("Could not connect to %s:%d!", node_.c_str(), port_);
        return false;
      }
      if (!RunServer()) return false;
      for (int i = 0; i < 50; ++i) {
        if (TryConnect(&failure)) {
          connected_ = true;
          return CheckVersion();
        }
        Sleep(100);
      }
      if (diag_) diag_->Error("%s", failure.c_str());
      return false;
    }
    connected_ = true;
    if (CheckConnection()) return CheckVersion();
    socket_.Close();
    connected_ = false;
    if (attempt == 0) Sleep(2000);
  }
  if (diag_) diag_->Error("Connection check failed!");
  return false;
}

bool CTCPIPMultiCoreDriver::CheckConnection() {
  if (!connected_) return false;
  try {
    SendHeader(kFrameCheck, 0);
    std::uint32_t command = 0;
    std::uint32_t length = 0;
    ReceiveHeader(&command, &length);
    return command == kFrameCheckAnswer;
  } catch (const OS::CSockException&) {
    return false;
  }
}

bool CTCPIPMultiCoreDriver::CheckVersion() {
  if (!connected_) return false;
  try {
    SendHeader(kFrameVersionRequest, 4);
    std::uint8_t version[4];
    StoreU32BE(version, protocolVersion_);
    SendAll(version, sizeof version, kStepSeconds);
    SocketSource source(socket_, kStepSeconds);
    switch (MC_ReceiveVersionAnswer(source, kFrameVersionAnswer, protocolVersion_)) {
      case McVersionStatus::Match:
        return true;
      case McVersionStatus::Mismatch:
        if (diag_) diag_->Error("CheckVersion: Korvane executable does not match to Simulation Server executable.");
        return false;
      case McVersionStatus::ProtocolFailure:
        break;
    }
    if (diag_) diag_->Error("CheckVersion: Protocol failure, wrong message received");
    return false;
  } catch (const OS::CSockException& e) {
    if (diag_) diag_->Error("%s", e.what());
    return false;
  }
}

int CTCPIPMultiCoreDriver::Transact(std::uint32_t command, const void* data, std::uint32_t length, bool answerWanted,
                                    std::uint32_t expected, void* answer, std::uint32_t capacity,
                                    std::uint32_t* answerLength) {
  if (!connected_) return kLinkFailure;
  try {
    std::uint32_t sent = length;
    if (length > kFramePayloadMax) {
      if (diag_) diag_->Message("Warning: Send buffer too large");
      sent = kFramePayloadMax;
    }
    // The header announces what follows, so that the server stays in step.
    SendHeader(command, sent);
    if (sent > 0) SendAll(data, sent, kStepSeconds);
    if (!answerWanted) return kLinkDone;
    SocketSource source(socket_, kStepSeconds);
    const McAnswer got = MC_ReceiveAnswer(source, expected, static_cast<std::uint8_t*>(answer), capacity);
    if (answerLength) *answerLength = got.stored;
    switch (got.status) {
      case McAnswerStatus::Done:
        return kLinkDone;
      case McAnswerStatus::TooLarge:
        if (answerLength) *answerLength = std::min<std::uint32_t>(16, capacity);
        if (diag_) diag_->Error("Warning: Receive buffer too large %d (maximum %d)", static_cast<int>(got.announced),
                                static_cast<int>(kFramePayloadMax));
        // The payload that follows is not read: the stream is out of step
        // and the connection is given up.
        socket_.Close();
        connected_ = false;
        return kLinkFailure;
      case McAnswerStatus::Oversize:
        // Read whole, the excess dropped: the caller's buffer holds only
        // its capacity, so the exchange failed.
        if (diag_) diag_->Error("Warning: Receive buffer too large %d (expected %d)", static_cast<int>(got.announced),
                                static_cast<int>(capacity));
        return kLinkFailure;
      case McAnswerStatus::WrongCommand:
        break;
    }
    if (diag_) diag_->Error("Wrong Command Received, expected %d, received %d", static_cast<int>(expected),
                            static_cast<int>(got.command));
    return kLinkFailure;
  } catch (const OS::CSockException& e) {
    if (diag_) diag_->Error("%s", e.what());
    // A frame broken off leaves the stream out of step.
    socket_.Close();
    connected_ = false;
    return kLinkFailure;
  }
}

void CTCPIPMultiCoreDriver::Disconnect() {
  if (!connected_) return;
  try {
    SendHeader(kFrameClose, 0);
  } catch (const OS::CSockException&) {
  }
  socket_.Close();
  connected_ = false;
}

bool CTCPIPMultiCoreDriver::RunServer() {
  if (serverCommandLine_.empty()) return false;
  OS::CProcess process(serverCommandLine_);
  if (process.Run()) return true;
  if (diag_) diag_->Error("Cannot execute %s!", serverCommandLine_.c_str());
  return false;
}

}  // namespace TCPPLUG
