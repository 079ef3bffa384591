// Remote-API messages as a remote-control client's datagrams bring them into
// the input queue: the first byte is the client, the rest the words of the
// message (request word, command and identifier, arguments), served on the
// debugger with the simulator target, which is brought up when the second
// byte is odd.  Step (command 84) is left out: a step in the high-level mode
// over code without line information goes on until the user breaks, and no
// user is there.
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "drivers/rapi.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/support/slot_recorder.h"
#include "window/wininput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6 || data[4] == 84) return 0;
  fuzz::StartDebugger();
  const int client = data[0] % 8;
  if (data[1] & 1) CBF_Execute("SYStem.Up");
  data += 2;
  size -= 2;
  // The remote request as the host channel hands it over: its length, the
  // request word ('t' and the message's byte count), then the words.
  const std::size_t words = size / 2;
  std::vector<std::uint8_t> record(2 + 2 * words);
  StoreU16LE(record.data(), static_cast<std::uint16_t>(2 * words));
  std::copy(data, data + 2 * words, record.begin() + 2);
  record[3] = 't';
  fuzz::Guarded([&] {
    SCR_QueueEvents(record);
    SYS_NextInputWord();
    RAPI_Server(client);
  });
  return 0;
}
