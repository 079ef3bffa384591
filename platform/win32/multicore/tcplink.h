// The multicore link: the connection to the outside multicore server over
// TCP, its blocking socket with the exceptions of its failures, the start
// of the server program and the exchangeable diagnostics.
//
// Frames in both directions: a 32-bit big-endian command, a 32-bit
// big-endian payload length (at most 16383) and the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/win32/multicore/mcframe.h"

namespace OS {

// A failed socket operation; the text names it.
class CSockException : public std::exception {
 public:
  explicit CSockException(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};
class CSockExceptionTimeout : public CSockException {
 public:
  using CSockException::CSockException;
};
class CSockExceptionCommunicationError : public CSockException {
 public:
  using CSockException::CSockException;
};

// A program started by its command line and not watched afterwards.
class CProcess {
 public:
  explicit CProcess(std::string commandLine) : commandLine_(std::move(commandLine)) {}
  virtual ~CProcess() = default;
  // WinExec in the normal window state: true when it started.
  bool Run();
  const std::string& CommandLine() const { return commandLine_; }

 private:
  std::string commandLine_;
};

}  // namespace OS

// A blocking TCP socket of the Internet family (no socket: handle 0).
class CTcpSocket {
 public:
  CTcpSocket() = default;
  ~CTcpSocket() { Close(); }
  CTcpSocket(const CTcpSocket&) = delete;
  CTcpSocket& operator=(const CTcpSocket&) = delete;

  void Create();
  void Connect(std::uint32_t address, std::uint16_t port);  // address in network order
  // One send or receive after the socket became ready within the seconds.
  std::size_t Send(const void* buffer, std::size_t length, int seconds);
  std::size_t Receive(void* buffer, std::size_t size, int seconds);
  void Close();
  bool Open() const { return handle_ != 0; }

 private:
  void WaitReady(bool write, int seconds);
  std::uintptr_t handle_ = 0;
};

namespace TCPPLUG {

// Where the link reports: each text is formatted printf-style (1000 bytes).
class IDiagFunctions {
 public:
  virtual void Attach(void* argument) = 0;  // kept empty by both forms
  virtual void Message(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void Error(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void Warning(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual ~IDiagFunctions() = default;
};

// Collects the texts into the caller's buffer ("\n ", "\n ERROR: ",
// "\n WARNING: " before each, a newline after it); a text whose addition
// does not fit whole is dropped.
class CTCPMultiCoreDriverSimpleDiagFunctions : public IDiagFunctions {
 public:
  CTCPMultiCoreDriverSimpleDiagFunctions(char* buffer, std::size_t size);
  void Attach(void*) override {}
  void Message(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Error(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Warning(const char* format, ...) override __attribute__((format(printf, 2, 3)));

 private:
  void Append(const char* prefix, const char* text);
  char* buffer_;
  std::size_t size_;
};

// Shows the texts: messages as lines of the diagnostic area, errors and
// warnings as literal messages.
class CTCPMultiCoreDriverAreaDiagFunctions : public IDiagFunctions {
 public:
  void Attach(void*) override {}
  void Message(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Error(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Warning(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// The frame commands of the link.
inline constexpr std::uint32_t kFrameMessage = 3;
inline constexpr std::uint32_t kFrameReply = 4;
inline constexpr std::uint32_t kFrameClose = 7;
inline constexpr std::uint32_t kFrameCheck = 10;
inline constexpr std::uint32_t kFrameCheckAnswer = 11;
inline constexpr std::uint32_t kFrameVersionRequest = 0x4B565651;  // "KVVQ"
inline constexpr std::uint32_t kFrameVersionAnswer = 0x4B565641;   // "KVVA"
inline constexpr std::uint32_t kFramePayloadMax = kMcPayloadMax;
inline constexpr int kStepSeconds = 10;
// Results of an exchange.
inline constexpr int kLinkDone = 1;
inline constexpr int kLinkFailure = 147;

class CTCPIPMultiCoreDriver {
 public:
  CTCPIPMultiCoreDriver(const char* serverCommandLine, const char* node, std::uint16_t port,
                        std::uint32_t protocolVersion);
  virtual ~CTCPIPMultiCoreDriver();
  CTCPIPMultiCoreDriver(const CTCPIPMultiCoreDriver&) = delete;
  CTCPIPMultiCoreDriver& operator=(const CTCPIPMultiCoreDriver&) = delete;

  void SetDiagnostics(IDiagFunctions* diag) { diag_ = diag; }
  bool Start();
  bool CheckConnection();
  bool CheckVersion();
  // Sends (command, data) and, when an answer is wanted, receives it into
  // the answer buffer: 1 done, 147 failed or not connected.
  int Transact(std::uint32_t command, const void* data, std::uint32_t length, bool answerWanted,
               std::uint32_t expected, void* answer, std::uint32_t capacity, std::uint32_t* answerLength);
  void Disconnect();
  bool RunServer();
  bool Connected() const { return connected_; }

 private:
  void SendAll(const void* buffer, std::size_t length, int seconds);
  void ReceiveAll(void* buffer, std::size_t length, int seconds);
  void SendHeader(std::uint32_t command, std::uint32_t length);
  void ReceiveHeader(std::uint32_t* command, std::uint32_t* length);
  bool TryConnect(std::string* failure);

  std::uint16_t port_;
  CTcpSocket socket_;
  bool connected_ = false;
  std::string serverCommandLine_;
  std::string node_;
  std::uint32_t protocolVersion_;
  IDiagFunctions* diag_ = nullptr;
  bool winsock_ = false;
};

}  // namespace TCPPLUG

namespace VOJTCPIP {

// The connection object of the HostVOJ driver.
class CVOJTCPMultiCoreDriver : public TCPPLUG::CTCPIPMultiCoreDriver {
 public:
  using TCPPLUG::CTCPIPMultiCoreDriver::CTCPIPMultiCoreDriver;
};

}  // namespace VOJTCPIP
