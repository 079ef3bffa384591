// The frames of the multicore link as they are read from the server.
#include "platform/win32/multicore/mcframe.h"

#include <algorithm>
#include <array>

#include "core/host/bytes.h"

void MC_StoreHeader(std::uint8_t* out, McFrameHeader header) {
  StoreU32BE(out, header.command);
  StoreU32BE(out + 4, header.length);
}

McFrameHeader MC_LoadHeader(const std::uint8_t* in) { return {LoadU32BE(in), LoadU32BE(in + 4)}; }

namespace {

McFrameHeader ReceiveHeader(McByteSource& source) {
  std::array<std::uint8_t, kMcHeaderSize> bytes{};
  source.Receive(bytes.data(), bytes.size());
  return MC_LoadHeader(bytes.data());
}

}  // namespace

McAnswer MC_ReceiveAnswer(McByteSource& source, std::uint32_t expected, std::uint8_t* buffer, std::uint32_t capacity) {
  const McFrameHeader header = ReceiveHeader(source);
  McAnswer answer;
  answer.command = header.command;
  answer.announced = header.length;
  if (header.length > kMcPayloadMax) {
    answer.status = McAnswerStatus::TooLarge;
    return answer;
  }
  answer.stored = std::min(header.length, capacity);
  if (answer.stored > 0) source.Receive(buffer, answer.stored);
  if (header.length > capacity) {
    // The rest is read so that the next frame starts where it should, and
    // dropped.
    std::array<std::uint8_t, kMcPayloadMax> excess{};
    source.Receive(excess.data(), header.length - capacity);
    answer.status = McAnswerStatus::Oversize;
    return answer;
  }
  answer.status = header.command == expected ? McAnswerStatus::Done : McAnswerStatus::WrongCommand;
  return answer;
}

McVersionStatus MC_ReceiveVersionAnswer(McByteSource& source, std::uint32_t answerCommand, std::uint32_t ownVersion) {
  const McFrameHeader header = ReceiveHeader(source);
  if (header.command != answerCommand || header.length != 4) return McVersionStatus::ProtocolFailure;
  std::array<std::uint8_t, 4> version{};
  source.Receive(version.data(), version.size());
  return LoadU32BE(version.data()) == ownVersion ? McVersionStatus::Match : McVersionStatus::Mismatch;
}
