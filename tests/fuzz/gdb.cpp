// A GDB server's bytes as the back-end reads them: one end of a socket pair
// is the back-end's connection, the other holds the input and is closed for
// writing.  The first byte chooses what the back-end does: read packets one
// by one, or perform one debugger request (the next bytes give its
// sub-command, address, length and the start of its payload) whose replies
// come from the input.  With its high bit set, the first packet of the input
// is first taken as the server's qSupported reply, whose packet size the
// memory requests then follow.  A memory read with bit 0 of the signal byte
// set is a read of a TLB entry in the debug space of a core with an MMU.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvgdb.h"
#include "drivers/drvgdbint.h"
#include "emu/emusystem.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

// The requests that work on a connection already open (0: packets only).
constexpr std::array<std::uint8_t, 16> kCommands = {0, 2, 10, 11, 19, 29, 30, 31, 34, 41, 44, 45, 52, 53, 54, 55};
constexpr std::size_t kHead = 24;

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  fuzz::StartCore();
  GDBRSP_SetRemoteTimeout(1);
  GDB_State().currentProcess = 1;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The back-end's acknowledgements and requests stay unread in the pair;
  // its send buffer holds far more than one input makes it write.
  const int bufferSize = 1 << 22;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  GDBRSP_AttachDescriptor(fds[0], true);
  WriteAll(fds[1], data + kHead, size - kHead);
  shutdown(fds[1], SHUT_WR);

  const std::uint8_t command = kCommands[data[0] % kCommands.size()];
  fuzz::Guarded([&] {
    if (data[0] & 0x80) {
      std::string features;
      if (GDBRSP_GetPacket(features, kGdbPacketSize, false) == 0) GDB_ReadFeatures(features);
    }
    if (command == 0) {
      std::string buffer;
      const std::size_t room = 16 + LoadU16LE(data + 1) % 8192;
      while (GDBRSP_GetPacket(buffer, room, data[3] & 1) == 0) {
      }
      return;
    }
    std::vector<std::uint8_t> record(kGdbRecordSize + 256, 0);
    record[kGdbRecCommand] = command;
    record[kGdbRecSub] = data[1];
    record[kGdbRecSignal] = data[2];
    std::memcpy(&record[kGdbRecAddress], data + 3, 4);
    StoreU16LE(&record[kGdbRecLength], static_cast<std::uint16_t>(LoadU16LE(data + 7) % (kGdbMaxTransfer + 1)));
    std::memcpy(&record[kGdbRecPayload], data + 9, kHead - 9);
    const bool tlb = command == 10 && (data[2] & 1);
    const std::uint32_t savedMmu = EMU_SystemConfig().simMmu;
    if (tlb) {
      StoreU32LE(&record[kGdbRecAccess], 0x000C0000u);
      EMU_SystemConfig().simMmu = 0x80000848u;
    }
    GDBRSP_Execute(record);
    EMU_SystemConfig().simMmu = savedMmu;
  });
  GDBRSP_Close();
  close(fds[1]);
  return 0;
}
