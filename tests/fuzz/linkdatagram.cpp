// Datagrams from a debug box as the link reads them: one end of a datagram
// socket pair is the connection of the Ethernet link transport or of the NET
// transport-layer driver, the other holds the input's datagrams.  The first
// byte chooses the reader: a message exchange (with packing when its bit 2
// is set), a stream poll, or a block of the NET driver; the next bytes give
// the packet length and the receive sequence.  Then come the datagrams, each
// behind a 16-bit length.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "core/host/bytes.h"
#include "drivers/drv.h"
#include "drivers/drvnet.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "drivers/linkint.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

constexpr std::size_t kHead = 5;
constexpr int kMaxStreamPolls = 64;

void IgnoreBlock(const std::uint8_t*, std::size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  fuzz::StartCore();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The link's own sends must never wait for the unread side.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  for (std::size_t at = kHead; at + 2 <= size;) {
    const std::size_t n = std::min<std::size_t>(LoadU16LE(data + at), size - at - 2);
    if (send(fds[1], data + at + 2, n, 0) < 0) break;
    at += 2 + n;
  }

  LinkTimeouts& timeouts = DRV_LinkTimeouts();
  timeouts.datagramMs = 0;
  timeouts.blockMs = 0;
  LinkState& l = LINK_State();
  l.transport = LinkTransportKind::Ethernet;
  l.networkSelected = true;
  l.mode = LinkConnectionMode::AutoAbort;  // endless failures end the program
  l.packetLength = 64 + LoadU16LE(data + 1) % 2000;
  l.packing = (data[0] & 4) ? 1 : 0;
  const std::uint16_t sequence = LoadU16LE(data + 3);

  fuzz::Guarded([&] {
    switch (data[0] % 3) {
      case 0: {
        ETH_AttachSocket(fds[0], sequence);
        std::vector<std::uint8_t> record(kLinkPayload + 64 + data[1], 0);
        record[kLinkCommandByte] = 10;
        LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload + 8, static_cast<std::uint32_t>(record.size())), -1);
        break;
      }
      case 1:
        ETH_AttachSocket(fds[0], static_cast<std::uint16_t>(sequence >> 8));
        LINK_StartStream(&IgnoreBlock);
        for (int i = 0; i < kMaxStreamPolls && LINK_PollStream() > 0; ++i) {
        }
        break;
      default: {
        NET_AttachSocket(fds[0], sequence);
        std::uint8_t request[] = {1, 0, 5};
        std::vector<std::uint8_t> reply(2 + 64 + 400 * static_cast<std::size_t>(data[1] % 64), 0);
        std::uint32_t state = 0;
        DRV_NetDriver(request, reply, state);
        break;
      }
    }
  });
  close(fds[1]);
  fuzz::StartCore();  // closes the link's end
  return 0;
}
