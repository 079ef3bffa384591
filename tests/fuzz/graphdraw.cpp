// The graphic window over arbitrary target memory and descriptions: the
// first eight bytes choose the element width, the entry step, the value
// kind, the style, the mode (index, XY, YX, FFT), the LOG flag, the number
// of series and the scale; the rest is the memory the series lie in.  The
// window draws to the end without reading outside what it asked for.
#include <algorithm>
#include <vector>

#include "core/wincmd.h"
#include "tests/fuzz/fuzz_env.h"
#include "window/graph.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kBase = 0x2000;
std::vector<std::uint8_t> g_memory;

bool Read(const AddressValue& at, std::uint8_t* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t a = static_cast<std::uint64_t>(at.offset) + i;
    out[i] = a >= kBase && a - kBase < g_memory.size() ? g_memory[a - kBase] : 0;
  }
  return (at.offset & 0xFFF) != 0xF00;  // some reads fail
}

// IEEE single images (other kinds as their first byte).
SoftFloat Convert(std::uint32_t, const std::uint8_t* image) {
  const std::uint32_t bits = image[0] | image[1] << 8 | image[2] << 16 | static_cast<std::uint32_t>(image[3]) << 24;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  const SoftFloat m = MATH_IntToFloat(static_cast<std::int32_t>((bits & 0x7FFFFF) | 0x800000));
  const SoftFloat v = MATH_FloatLdexp(exponent - 150, m);
  return bits >> 31 ? MATH_FloatNegate(v) : v;
}

// The track address that the window follows during a goto.
std::uint32_t g_track = 0;
bool Track(AddressValue& out) {
  out = AddressValue{g_track, 0};
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  fuzz::StartDebugger();
  g_memory.assign(data + 8, data + size);
  GraphTargetServices services;
  services.read = &Read;
  services.convertFloat = &Convert;
  services.trackAddress = &Track;
  GRAPH_SetTargetServices(services);
  g_track = kBase + static_cast<std::uint32_t>(data[6]) * 37 + data[3];
  static constexpr std::uint32_t kKinds[] = {kGraphUnsigned, kGraphSigned, kGraphSignedDecimal, kGraphFloat | 1};
  GraphOpenArgs a;
  const int series = 1 + data[6] % 7;
  for (int i = 0; i < series; ++i) a.starts.push_back(AddressValue{kBase + static_cast<std::uint32_t>(i) * data[1], 0});
  a.end = AddressValue{kBase + static_cast<std::uint32_t>(g_memory.size()) - 1 + (data[5] & 0x80 ? 4096u : 0u), 0};
  a.width = data[0] % 17;
  a.step = data[1] % 40;
  a.kind = kKinds[data[2] % 4];
  a.style = static_cast<GraphStyle>(data[3] % 4);
  switch (data[4] % 4) {
    case 1: a.xy = GraphXY::XY; break;
    case 2: a.xy = GraphXY::YX; break;
    case 3: a.fftLength = 16 << (data[4] / 4 % 7); break;
    default: break;
  }
  a.fftWindow = static_cast<GraphFftWindow>(data[5] % 4);
  a.complex = data[5] & 0x10;
  a.log = data[5] & 0x20;
  if (data[7] & 0x80) a.scale = MATH_FloatLdexp(static_cast<int>(data[7] & 0x7F) - 64, MATH_IntToFloat(1));
  fuzz::Guarded([&] {
    WIN_SetDefiningCommand("FUZZ", "");
    WIN_PendingDefinition().width = 16 + 40;
    WIN_PendingDefinition().height = 2 + 8;
    if (!GRAPH_OpenWindow(a)) return;
    WindowRecord* w = WIN_At(0);
    WIN_SetCurrent(w);
    for (int i = 0; i < 200 && w->draw(*w) != kGraphDrawDone; ++i) {
    }
    GRAPH_ZoomOutX(*w);
    GRAPH_FullY(*w);
    for (int i = 0; i < 200 && w->draw(*w) != kGraphDrawDone; ++i) {
    }
    // Lines up or down (the drawn rows move), and a goto to the track address.
    WIN_ScrollRequest() = WinScrollRequest{0, static_cast<std::int32_t>(data[7] & 0x1F) - 16, kScrollFromStep};
    w->scroll(*w);
    GRAPH_Context(*w).gotoState = 2;
    GRAPH_Refresh(*w);
    WIN_SetCurrent(w);
    for (int i = 0; i < 200 && w->draw(*w) != kGraphDrawDone; ++i) {
    }
    WIN_Close(*w);
  });
  GRAPH_SetTargetServices(GraphTargetServices{});
  return 0;
}
