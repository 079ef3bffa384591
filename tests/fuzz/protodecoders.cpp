// The built-in protocol decoders over recorded samples: the first byte
// selects the mode of the command, the text up to the first line end is
// the command's decoder and arguments ("I2C c0 c1", "ASYNC c2 300. - EVEN",
// ...; channels c0 to c7, read through the decoders' getArgument), the
// rest are samples of three bytes (a signed time step and the levels of
// the eight channels).  What loads is decoded, every event is drawn,
// named, charted, searched and exported.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/analyzer/protoengine.h"

namespace {

constexpr std::int32_t kModes[] = {PROTO_MODE_LIST, PROTO_MODE_CHART, PROTO_MODE_DRAW,
                                   PROTO_MODE_FIND, PROTO_MODE_EXPORT, PROTO_MODE_BUSCYCLE};
constexpr std::size_t kMostSamples = 20000;
// Units of one time step.
constexpr std::int64_t kStepUnits = 64;

struct Sample {
  std::int64_t time;
  std::uint8_t levels;
};
std::vector<Sample> g_samples;

const int kBits[8] = {0, 1, 2, 3, 4, 5, 6, 7};

std::int32_t ParseChannel(ProtoAnalysisState* s, const char*, std::uint32_t kind) {
  if (s->channelCount >= static_cast<std::int32_t>(kProtoMaxChannels)) CBF_Error("##cbf_nomorearg");
  CBF_SkipBlanks();
  const std::string_view text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  const void* bound = nullptr;
  if (at + 1 < text.size() && text[at] == 'c' && text[at + 1] >= '0' && text[at + 1] <= '7') {
    bound = &kBits[text[at + 1] - '0'];
    CBF_SetParseCursor(at + 2);
  } else {
    if (!(kind & PROTO_ARG_OPTIONAL)) CBF_ErrSyntax();
    if (at < text.size() && text[at] == ',') CBF_SetParseCursor(at + 1);
  }
  CBF_SkipBlanks();
  s->channel[static_cast<std::size_t>(s->channelCount++)] = bound;
  return s->channelCount;
}

std::int32_t ReadSample(ProtoAnalysisState* s, std::int64_t n, std::int64_t* time, std::uint32_t* values) {
  if (n < 0 || n >= static_cast<std::int64_t>(g_samples.size())) return -1;
  const Sample& sample = g_samples[static_cast<std::size_t>(n)];
  *time = sample.time;
  if (!values) return 0;
  for (std::int32_t i = 0; i < s->channelCount && i < static_cast<std::int32_t>(kProtoMaxChannels); ++i)
    if (const auto* bit = static_cast<const int*>(s->channel[static_cast<std::size_t>(i)]))
      values[i] = (sample.levels >> *bit) & 1u;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::int32_t mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
  const std::string_view rest = fuzz::Text(data + 1, size - 1);
  const std::size_t end = std::min(rest.find('\n'), rest.size());
  const std::string arguments(rest.substr(0, end));
  g_samples.clear();
  std::int64_t time = 0;
  for (std::size_t at = end + 1; at + 3 <= rest.size() && g_samples.size() < kMostSamples; at += 3) {
    std::int16_t step;
    std::memcpy(&step, rest.data() + at, sizeof step);
    time += step * kStepUnits;
    g_samples.push_back({time, static_cast<std::uint8_t>(rest[at + 2])});
  }
  const int executionMode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  ProtoAnalysisState setup{};
  bool loaded = false;
  fuzz::Guarded([&] {
    CBF_SetParseText(arguments.c_str());
    PROTO_Load(&ParseChannel, &ReadSample, mode);
    PROTO_ResetState(setup);
    loaded = true;
  });
  CBF_SetExecutionMode(executionMode);
  if (loaded && !g_samples.empty()) {
    fuzz::Guarded([&] {
      const auto last = static_cast<std::int32_t>(g_samples.size()) - 1;
      if (PROTO_AllocBuffers(setup, nullptr, 1, std::int64_t{last} + 17, 0, last) != 1) return;
      for (int stage = 1; stage <= setup.stageCount; ++stage) {
        for (std::int32_t i = 0; i < setup.levelCount[static_cast<std::size_t>(stage)]; ++i) {
          PROTO_DrawEventToBuffer(setup, i, stage);
          PROTO_GetListText(setup, i, nullptr);
          std::uint64_t values[PROTO_CHART_VALUES] = {};
          PROTO_GetChartValues(setup, i, nullptr, values);
        }
      }
      std::int64_t at = 0;
      std::int32_t count = 0;
      PROTO_FindEventByTime(setup, g_samples[g_samples.size() / 2].time, &at, &count);
      std::int32_t record = -1;
      PROTO_Search(setup, record, last, false);
      PROTO_Export(setup, 0, 0, (fuzz::TempDir() + "protodecoders.txt").c_str());
    });
  }
  PROTO_Unload(setup);
  PROTO_Unload(PROTO_State());
  return 0;
}
