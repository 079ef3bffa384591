// The DisConfig commands as a script gives them, then the bus-cycle decoder
// over the definitions they made: the first byte picks how many records the
// test trace has (up to 64) and whether the target is big endian (0x80);
// the next 8 bytes per record are its samples; the rest are command lines
// (one per line, each after "DC.").  The Integrator is present, so its
// channel names are there; LOAD, which opens libraries, is locked.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "emu/emucore.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/traceobj.h"
#include "trace/display/protofront.h"
#include "trace/items/channels.h"

namespace {

std::vector<std::array<std::uint8_t, 8>> g_samples;

int Read(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || static_cast<std::size_t>(n) >= g_samples.size()) return 0x55;
  TRACE_ClearRecord(*out);
  std::memcpy(reinterpret_cast<std::uint8_t*>(out) + kDisconfigSampleOffset, g_samples[static_cast<std::size_t>(n)].data(),
              8);
  out->timestamp = 10 * std::int64_t{n};
  return 0;
}

CommandEntry kTable[] = {
    {kCmdNested, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartDebugger();
  const std::size_t records = std::min<std::size_t>(data[0] & 0x3F, (size - 1) / 8);
  EMU_CoreState().targetLittleEndian = (data[0] & 0x80) ? 0 : 1;
  g_samples.assign(records, {});
  for (std::size_t i = 0; i < records; ++i) std::memcpy(g_samples[i].data(), data + 1 + 8 * i, 8);
  ItemConfig& c = ANA_ItemConfig();
  c = ItemConfig{};
  c.integrator = true;
  c.integratorPods = 0x3F3F;
  ANA_BuildIntegratorTable();
  ANA_SetupListColumns();
  kTable[0].value = CBF_TableValue(DISCONFIG_IntegratorRows);
  DEV_Debugger()->rootTable = kTable;
  DEV_InitAll();
  CBF_LockKeyword(PROTO_DisconfigLoadRows, "LOAD", 1);
  DISCONFIG_Reset();
  const std::string_view text = fuzz::Text(data + 1 + 8 * records, size - 1 - 8 * records);
  std::size_t start = 0;
  for (int line = 0; line < 16 && start <= text.size(); ++line) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string command = "DC." + std::string(text.substr(start, end - start));
    fuzz::Guarded([&] { CBF_Execute(command.c_str()); });
    start = end + 1;
  }
  TraceObject object;
  ANA_InitObject(&object);
  object.own.first = 0;
  object.own.last = static_cast<std::int32_t>(records) - 1;
  object.recordCount = static_cast<std::int32_t>(records);
  object.hasTimestamps = 1;
  object.readFn = &Read;
  for (std::int32_t n = 0; n < static_cast<std::int32_t>(records); ++n) {
    TraceRecord r;
    Read(&object, n, &r, 0);
    DISCONFIG_DecodeRecord(&object, n, &r, &Read, kTraceReadAll);
    char label[8];
    DISCONFIG_CycleLabel(label, r);
  }
  DISCONFIG_Reset();
  CBF_LockKeyword(PROTO_DisconfigLoadRows, "LOAD", 0);
  return 0;
}
