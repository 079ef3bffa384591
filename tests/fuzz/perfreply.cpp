// Counter replies of the bus snooper to the performance analyser: a table
// of ranges is loaded, and the debug box answers the counter reads of the
// gate's end with the input's status byte, reply length and payload.  The
// first two bytes give the number of ranges (1 to 5000, so that reads come
// in several blocks).  Counters never land outside the requested block and
// the decoder never gives more counters than asked for.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "emu/emucmd.h"
#include "emu/emufeature.h"
#include "emu/emumsg.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/perf/perf.h"

namespace {

constexpr std::size_t kHead = 2;
const std::uint8_t* g_reply = nullptr;
std::size_t g_replySize = 0;

// Counter reads get the input (status, u16 reply length, payload); every
// other snooper message is done.
int Answer(EmuMessage& m, std::uint32_t, std::int32_t) {
  m.SetStatus(1);
  m.SetReplyLength(0);
  if (m.Code() != 85 || (m.Sub() != 3 && m.Sub() != 19) || g_replySize < 3) return 16;
  m.SetStatus(g_reply[0] ? g_reply[0] : 1);
  m.SetReplyLength(LoadU16LE(g_reply + 1));
  const std::size_t n = std::min(g_replySize - 3, kEmuSlotPayload);
  std::memcpy(m.Payload(), g_reply + 3, n);
  return 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  // The decoder alone, over the whole input, into a block of the size asked.
  const std::size_t asked = LoadU16LE(data) % 2049;
  std::vector<std::uint32_t> out(asked + 1, 0xDEADBEEFu);
  const std::size_t got = PERF_DecodeCounterReply(std::span<const std::uint8_t>(data, size),
                                                  std::span<std::uint32_t>(out.data(), asked));
  if (got > asked || out[asked] != 0xDEADBEEFu) std::abort();

  fuzz::StartDebugger();
  g_reply = data + kHead;
  g_replySize = size - kHead;
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &Answer);
  EMU_SelectMessageEntry(0x20);
  EMU_SetFeatureFlags(kPerfFeatureBusSnooper);
  EMU_Setup().alignment = 1;
  EMU_Setup().prefetch = 0;
  const int ranges = 1 + LoadU16LE(data) % 5000;
  fuzz::Guarded([&] {
    PERF_Settings() = PerfSettings{};
    PERF_SetModeAndMethod(PerfMode::Program, PerfMethod::BusSnoop);
    PerfState& st = *PERF_GetState();
    if (!PERF_GrowEntries(ranges + 1)) return;
    for (int i = 1; i <= ranges; ++i)
      PERF_SetupEntry(i, AddressValue{0x1000u * static_cast<std::uint32_t>(i), kPerfDefaultAccess},
                      AddressValue{0x1000u * static_cast<std::uint32_t>(i) + 0xfff, kPerfDefaultAccess}, "r", "");
    st.count = ranges + 1;
    PERF_CommitRanges();
    // Slots past the table must stay untouched.
    const std::size_t past = static_cast<std::size_t>(st.count);
    if (past < st.counters.size()) st.counters[past] = 12345;
    st.nextDeadline = 0;
    PERF_Settings().lastEvaluationMs = OS_GetTimeMs() - 1000;
    PERF_Evaluate();
    if (st.entries[0].gateSamples != 0) std::abort();  // "(other)" is no range of the snooper
    if (past < st.counters.size() && st.counters[past] != 12345) std::abort();
  });
  PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::StopAndGo);
  EMU_SetFeatureFlags(0);
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  return 0;
}
