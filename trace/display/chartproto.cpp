// The protocol charts: the decoder set-up that a chart takes over from the
// PROtocol command, with the events of its chart stage as the samples of
// the protocol Draw chart and its named events (list texts) as the rows of
// the protocol Chart.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "trace/analyzer/protoengine.h"
#include "trace/display/chartwin.h"
#include "trace/display/protofront.h"

struct ChartProtocol final : ChartProtocolSamples {
  TraceProtocolEvents events;

  std::int32_t Count() const override {
    if (events.Failed()) return 0;
    std::int32_t n = 0;
    PROTO_FindEventByTime(events.Setup(), 0, nullptr, &n);
    return n;
  }
  std::int32_t AtTime(std::int64_t time) const override {
    if (events.Failed()) return -1;
    std::int32_t n = 0;
    return PROTO_FindEventByTime(events.Setup(), time, nullptr, &n);
  }
  void Read(std::int32_t index, ChartProtocolSample* sample) const override {
    std::uint64_t values[PROTO_CHART_VALUES] = {};
    // Reading an event's values changes nothing of the set-up; the engine's
    // chart service takes it as the decoder's functions do.
    auto& setup = const_cast<ProtoAnalysisState&>(events.Setup());
    std::int64_t time = 0;
    const std::uint32_t mask = PROTO_GetChartValues(setup, index, &time, values);
    std::int32_t count = 0;
    PROTO_GetValueRange(&setup, &count, nullptr, nullptr);
    count = std::clamp(count, 0, kChartProtocolChannels);
    sample->time = time;
    sample->channels = count >= 32 ? mask : mask & ((1u << count) - 1u);
    for (int i = 0; i < kChartProtocolChannels; ++i) sample->values[static_cast<std::size_t>(i)] = values[i];
  }
};

void CHART_AdoptProtocol(ChartWindowState& s) {
  auto protocol = std::make_shared<ChartProtocol>();
  s.protocolSamples = protocol.get();
  s.protocol = std::move(protocol);
}

int CHART_DecodeProtocol(ChartWindowState& s) {
  return s.protocol ? s.protocol->events.Prepare(s.Object()) : 0;
}

const StatNamedEventSource* CHART_ProtocolNames(ChartWindowState& s) {
  return s.protocol ? s.protocol->events.Source() : nullptr;
}
