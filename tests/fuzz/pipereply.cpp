// Replies of the streaming analyzer to the exchanges of PIPE mode: the
// debug box answers every message with the next reply of the input (status
// byte, the reply length it claims, the payload: credit, bytes waiting,
// bytes included and the stream bytes, whatever their counts say).  The
// first byte chooses the decode mode and whether WARP is on (its link
// delivers nothing: every poll fails); the exchanges feed what they take
// to the word decoder, the channels and a parked remote request.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/flow/flowview.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"

namespace {

fuzz::Replies g_replies;

// One reply: status, u16 claimed reply length, u16 bytes that follow.
int Answer(EmuMessage& m, std::uint32_t, std::int32_t) {
  const std::uint8_t status = g_replies.Byte();
  const std::uint16_t claimed = static_cast<std::uint16_t>(g_replies.Byte() | (g_replies.Byte() << 8));
  std::size_t n = static_cast<std::size_t>(g_replies.Byte() | (g_replies.Byte() << 8));
  n = std::min({n, kEmuSlotPayload, g_replies.size - std::min(g_replies.at, g_replies.size)});
  m.SetStatus(status ? status : 1);
  m.SetReplyLength(claimed);
  if (n) std::memcpy(m.Payload(), g_replies.data + g_replies.at, n);
  g_replies.at += n;
  return 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartDebugger();
  g_replies = fuzz::Replies{data + 1, size - 1, 0};
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &Answer);
  EMU_SelectMessageEntry(0x20);
  WexlantorSetup& setup = SYSTRACE_Setup();
  setup.present = true;
  setup.mode = kWexlantorPipe;
  setup.warpBlocks = (data[0] & 0x80) ? 16 : 0;
  SYSTRACE_Settings().decodeMode = data[0] & 7;
  PipeContexts& contexts = SYSTRACE_PipeContexts();
  contexts.send = SYSTRACE_NewStreamContext(kSendRingSize);
  contexts.receive = SYSTRACE_NewStreamContext(kReceiveRingSize);
  fuzz::Guarded([&] {
    const int handle = COMEMU_Wexlantor_OpenAPI();
    COMEMU_Wexlantor_OpenAPI();
    std::uint8_t buffer[64];
    COMEMU_Wexlantor_ReceiveAPI(static_cast<std::uint32_t>(handle), buffer, kReceiveFramed, sizeof buffer, false, 0,
                                0x100);
    const std::uint8_t out[] = {1, 2, 3};
    SYSTRACE_RemoteWrite(out, sizeof out, true);
    for (int i = 0; i < 8 && g_replies.at < g_replies.size; ++i) SYSTRACE_Exchange(contexts.send.get(), 2);
    while (COMEMU_Wexlantor_ReceiveAPI(static_cast<std::uint32_t>(handle), buffer, 0, sizeof buffer, true, 0, 0) > 0) {
    }
  });
  SYSTRACE_ClosePipeFiles(nullptr);
  SYSTRACE_FreeStreamContext(std::move(contexts.receive));
  SYSTRACE_FreeStreamContext(std::move(contexts.send));
  SYSTRACE_Settings().decodeMode = -1;
  setup = WexlantorSetup{};
  SYSTRACE_Recording().dataFlowing = false;
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  EMU_SelectMessageEntry(0);
  return 0;
}
