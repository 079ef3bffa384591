// Speed of the graphic window's spectrum: the largest transform the window
// makes (1024 points, the limit of its tables), Hann-weighted, of a noisy
// sine, beside FFTW's real-to-complex transform of the same samples with the
// same weights.  The goal is no more than ten times FFTW's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/host/softfloat.h"
#include "window/graph.h"

#if KVN_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr int kPoints = 1024;

// A sine of 37.3 periods with a little pseudo-random noise.
std::vector<double> Series() {
  std::vector<double> v(kPoints);
  std::uint32_t seed = 12345;
  for (int i = 0; i < kPoints; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<double>((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
    v[static_cast<std::size_t>(i)] = 1000.0 * std::sin(2 * M_PI * 37.3 * i / kPoints) + 50.0 * noise;
  }
  return v;
}

SoftFloat ToSoft(double v) { return MATH_FloatLdexp(-20, MATH_Int64ToFloat(std::llround(std::ldexp(v, 20)))); }

void BM_GraphFftHann(benchmark::State& state) {
  const std::vector<double> series = Series();
  const auto c = std::make_unique<GraphWindowContext>();
  GRAPH_InitFFTTables(*c);
  c->fftWindow = GraphFftWindow::Hann;
  std::array<SoftFloat, 2048> input{};
  for (int i = 0; i < kPoints; ++i) input[static_cast<std::size_t>(2 * i)] = ToSoft(series[static_cast<std::size_t>(i)]);
  for (auto _ : state) {
    c->samples = input;
    GRAPH_WindowedFFT(*c, kPoints);
    benchmark::DoNotOptimize(c->samples[2]);
  }
}
BENCHMARK(BM_GraphFftHann)->Unit(benchmark::kMicrosecond);

#if KVN_HAVE_FFTW
void BM_FftwHann(benchmark::State& state) {
  const std::vector<double> series = Series();
  double* in = fftw_alloc_real(kPoints);
  fftw_complex* out = fftw_alloc_complex(kPoints / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kPoints, in, out, FFTW_MEASURE);
  std::vector<double> weights(kPoints);
  for (int i = 0; i < kPoints; ++i) weights[static_cast<std::size_t>(i)] = 0.5 * (1 - std::cos(2 * M_PI * i / (kPoints - 1)));
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) in[i] = series[static_cast<std::size_t>(i)] * weights[static_cast<std::size_t>(i)];
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[1][0]);
  }
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}
BENCHMARK(BM_FftwHann)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
