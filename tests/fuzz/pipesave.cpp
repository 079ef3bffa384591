// PipeSAVE files replayed in PIPE mode (PipeRePlay): the 48-byte head, then
// the stream bytes through the word decoder, the protocol decoder of the
// decode mode that byte 40 of the head names (a byte the head keeps 0 and
// the reader ignores), and the routing to a channel and a WRITE file.
#include <cstring>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/flow/flowview.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string path = fuzz::WriteTemp("t.psave", data, size);
  const std::string out = fuzz::TempDir() + "t.out";
  WexlantorSetup& setup = SYSTRACE_Setup();
  setup.present = true;
  setup.mode = kWexlantorPipe;
  SYSTRACE_Settings().decodeMode = size > 40 ? data[40] & 7 : kDecodeRaw;
  PipeContexts& contexts = SYSTRACE_PipeContexts();
  contexts.send = SYSTRACE_NewStreamContext(kSendRingSize);
  contexts.receive = SYSTRACE_NewStreamContext(kReceiveRingSize);
  if (contexts.receive) {
    // A channel whose small ring fills up, and a WRITE file.
    ChannelSlot& slot = contexts.receive->slots[0];
    slot.inUse = true;
    slot.ring.Reset(512);
  }
  const auto run = [](CommandHandler handler, std::uintptr_t value, const std::string& text) {
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    fuzz::Guarded([&] {
      CBF_SetParseText(text.c_str());
      handler(value);
    });
    CBF_SetExecutionMode(mode);
  };
  run(&SYSTRACE_PipeFile, 0, "\"" + out + "\"");
  run(&SYSTRACE_PipeReplay, 0, "\"" + path + "\"");
  for (int pass = 0; pass < 64 && SYSTRACE_Replaying(); ++pass) fuzz::Guarded([] { SYSTRACE_IdlePump(0); });
  if (contexts.receive) {
    std::uint8_t block[512];
    while (SYSTRACE_RingRead(contexts.receive->slots[0].ring, block, sizeof block) > 0) {
    }
  }
  SYSTRACE_CloseReplay();
  SYSTRACE_ClosePipeFiles(nullptr);
  SYSTRACE_FreeStreamContext(std::move(contexts.receive));
  SYSTRACE_FreeStreamContext(std::move(contexts.send));
  SYSTRACE_Settings().decodeMode = -1;
  setup = WexlantorSetup{};
  return 0;
}
