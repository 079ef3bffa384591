// The frames of the multicore link as they are read from the server: a
// 32-bit big-endian command, a 32-bit big-endian payload length (at most
// 16383) and the payload.  Plain C++: the bytes come from a source that the
// socket side (platform/win32/multicore/tcplink.cpp) fills from its
// connection; a source that cannot deliver throws, and the reader lets that
// pass to its caller.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kMcHeaderSize = 8;
inline constexpr std::uint32_t kMcPayloadMax = 16383;

struct McFrameHeader {
  std::uint32_t command = 0;
  std::uint32_t length = 0;
};

void MC_StoreHeader(std::uint8_t* out, McFrameHeader header);
McFrameHeader MC_LoadHeader(const std::uint8_t* in);

// Where the reader takes its bytes: exactly the length asked, or an
// exception.
class McByteSource {
 public:
  virtual void Receive(void* buffer, std::size_t length) = 0;

 protected:
  ~McByteSource() = default;
};

enum class McAnswerStatus : std::uint8_t {
  Done,          // the payload is in the buffer, the command the expected one
  WrongCommand,  // read whole, another command
  TooLarge,      // announced 16384 bytes or more: the payload is left unread
  Oversize,      // more than the capacity: the excess read and dropped
};

struct McAnswer {
  McAnswerStatus status = McAnswerStatus::Done;
  std::uint32_t command = 0;    // as the header gave it
  std::uint32_t announced = 0;  // the header's length
  std::uint32_t stored = 0;     // the bytes put into the buffer, never beyond the capacity
};

// Reads one answer frame: its header, then its payload into the buffer up
// to the capacity.
McAnswer MC_ReceiveAnswer(McByteSource& source, std::uint32_t expected, std::uint8_t* buffer, std::uint32_t capacity);

enum class McVersionStatus : std::uint8_t { Match, Mismatch, ProtocolFailure };

// Reads the answer of the version check: a frame of the answer command with
// exactly 4 bytes, the server's version; only such a frame's payload is
// read.
McVersionStatus MC_ReceiveVersionAnswer(McByteSource& source, std::uint32_t answerCommand, std::uint32_t ownVersion);
