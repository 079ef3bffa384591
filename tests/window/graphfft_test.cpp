// The spectra of the graphic window against FFTW: fixture series read from
// a memory image, transformed by the window and compared bin by bin with
// FFTW's transform of the same samples and weights, and the impulses drawn
// for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/window/draw_fixture.h"
#include "window/chart.h"
#include "window/graph.h"

#if KVN_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr std::uint32_t kBase = 0x2000;
std::vector<std::uint8_t> g_image;

bool ReadImage(const AddressValue& at, std::uint8_t* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t a = static_cast<std::uint64_t>(at.offset) + i;
    out[i] = a >= kBase && a - kBase < g_image.size() ? g_image[a - kBase] : 0;
  }
  return true;
}
bool Little() { return true; }

std::vector<std::int32_t> Series(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/window/fixtures/spectrum_" + name + ".txt");
  std::vector<std::int32_t> v;
  for (std::int32_t x; in >> x;) v.push_back(x);
  return v;
}

double Host(const SoftFloat& f) {
  if (f.cls < 0) return 0;
  const double v = std::ldexp(static_cast<double>(f.Mantissa()), f.exponent);
  return f.sign ? -v : v;
}

// The weights of the window functions by their textbook formulas, sample i
// and its mirror N - 1 - i alike.
double Weight(GraphFftWindow window, int i, int n) {
  const int k = i < n / 2 ? i : n - 1 - i;
  const double c = std::cos(2 * M_PI * k / (n - 1));
  switch (window) {
    case GraphFftWindow::Blackman:
      return 0.42 - 0.5 * c + 0.08 * std::cos(4 * M_PI * k / (n - 1));
    case GraphFftWindow::Hamming:
      return 0.53836 - 0.46164 * c;
    case GraphFftWindow::Hann:
      return 0.5 * (1 - c);
    default:
      return 1;
  }
}

class GraphSpectrumTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    GraphTargetServices s;
    s.read = &ReadImage;
    s.littleEndian = &Little;
    GRAPH_SetTargetServices(s);
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    GRAPH_SetTargetServices(GraphTargetServices{});
    DrawTest::TearDown();
  }
};

#if KVN_HAVE_FFTW
// FFTW's magnitudes of bins 0 to n/2: the real-to-complex transform of
// the weighted samples, or (complex) the complex transform of the samples
// taken as pairs, followed by zeros up to n.
std::vector<double> PeerMagnitudes(const std::vector<double>& x, int n, GraphFftWindow window, bool complex) {
  std::vector<double> m(static_cast<std::size_t>(n / 2 + 1));
  if (!complex) {
    double* in = fftw_alloc_real(static_cast<std::size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) in[i] = x[static_cast<std::size_t>(i)] * Weight(window, i, n);
    fftw_execute(plan);
    for (int k = 0; k <= n / 2; ++k) m[static_cast<std::size_t>(k)] = std::hypot(out[k][0], out[k][1]);
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    return m;
  }
  fftw_complex* in = fftw_alloc_complex(static_cast<std::size_t>(n));
  fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n));
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  for (int i = 0; i < n; ++i) {
    const double w = Weight(window, i, n);
    in[i][0] = i < n / 2 ? x[static_cast<std::size_t>(2 * i)] * w : 0;
    in[i][1] = i < n / 2 ? x[static_cast<std::size_t>(2 * i + 1)] * w : 0;
  }
  fftw_execute(plan);
  for (int k = 0; k <= n / 2; ++k) m[static_cast<std::size_t>(k)] = std::hypot(out[k][0], out[k][1]);
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
  return m;
}
#endif

TEST_F(GraphSpectrumTest, SpectraOfTheFixtureSeriesEqualFftw) {
#if !KVN_HAVE_FFTW
  GTEST_SKIP() << "FFTW is not installed";
#else
  constexpr int kPoints = 256;
  struct Case {
    const char* series;
    GraphFftWindow window;
    bool complex;
    int entries;  // entries in the range; fewer than the length are padded
  };
  const Case cases[] = {
      {"sine", GraphFftWindow::None, false, 256},
      {"square", GraphFftWindow::None, false, 256},
      {"noise", GraphFftWindow::None, false, 256},
      {"sine", GraphFftWindow::Hann, false, 256},
      {"square", GraphFftWindow::Hamming, false, 256},
      {"noise", GraphFftWindow::Blackman, false, 256},
      {"noise", GraphFftWindow::None, true, 256},
      {"sine", GraphFftWindow::Hann, true, 256},
      {"square", GraphFftWindow::None, false, 100},
      {"noise", GraphFftWindow::Hann, true, 77},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.series) + " window " + std::to_string(static_cast<int>(c.window)) +
                             (c.complex ? " complex " : " real ") + std::to_string(c.entries);
    const std::vector<std::int32_t> series = Series(c.series);
    ASSERT_EQ(series.size(), static_cast<std::size_t>(kPoints)) << c.series;
    g_image.clear();
    std::vector<double> samples(kPoints, 0.0);
    for (int i = 0; i < kPoints; ++i) {
      const auto v = static_cast<std::uint32_t>(series[static_cast<std::size_t>(i)]);
      for (int b = 0; b < 4; ++b) g_image.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
      if (i < c.entries) samples[static_cast<std::size_t>(i)] = series[static_cast<std::size_t>(i)];
    }
    // Bin i at pixel column 2i; 1024 per pixel row.
    GraphOpenArgs a;
    a.starts = {AddressValue{kBase, 0}};
    a.end = AddressValue{kBase + 4u * static_cast<std::uint32_t>(c.entries) - 1, 0};
    a.scale = MATH_IntToFloat(1024);
    a.step = a.width = 4;
    a.kind = kGraphSigned;
    a.style = GraphStyle::Impulses;
    a.fftLength = kPoints;
    a.fftWindow = c.window;
    a.complex = c.complex;
    a.samplingFrequency = MATH_IntToFloat(2 * 1024 * kPoints);
    WIN_SetDefiningCommand("SPECTRUM", "");
    WIN_PendingDefinition().width = 16 + 40;
    WIN_PendingDefinition().height = 2 + 16;
    ASSERT_NE(GRAPH_OpenWindow(a), 0) << what;
    WindowRecord* w = WIN_At(0);
    WIN_SetCurrent(w);
    ASSERT_EQ(w->draw(*w), kGraphDrawDone) << what;
    const GraphWindowContext& g = GRAPH_Context(*w);

    const std::vector<double> peer = PeerMagnitudes(samples, kPoints, c.window, c.complex);
    // The window draws bins 0 to n/2 - 1; bin n/2 is checked as well.
    const double peak = *std::max_element(peer.begin(), peer.end() - 1);
    int wrong = 0;
    for (int k = 0; k <= kPoints / 2; ++k) {
      const double re = Host(g.samples[static_cast<std::size_t>(2 * k)]);
      const double im = Host(g.samples[static_cast<std::size_t>(2 * k + 1)]);
      const double ours = std::hypot(re, im), ref = peer[static_cast<std::size_t>(k)];
      // Bins that are zero in exact arithmetic hold the rounding noise of
      // both transforms: they count against a millionth of the peak.
      if (std::fabs(ours - ref) > 1e-6 * std::max(ref, 1e-6 * peak) && ++wrong <= 3)
        ADD_FAILURE() << what << " bin " << k << ": " << ours << " against " << ref;
    }
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_NEAR(Host(g.maxY), peak, 1e-6 * peak) << what;
    if (!c.complex) {
      // The whole transform stays in the samples: the upper bins of a real
      // series are the conjugates of the lower ones.
      for (int k = 1; k < kPoints / 2; ++k) {
        const double re = Host(g.samples[static_cast<std::size_t>(2 * (kPoints - k))]);
        const double im = Host(g.samples[static_cast<std::size_t>(2 * (kPoints - k) + 1)]);
        EXPECT_EQ(re, Host(g.samples[static_cast<std::size_t>(2 * k)])) << what << " bin " << kPoints - k;
        EXPECT_EQ(im, -Host(g.samples[static_cast<std::size_t>(2 * k + 1)])) << what << " bin " << kPoints - k;
      }
    }
    // The impulses drawn: from the bottom row up to the bin's magnitude.
    const int h = CHART_BodyPixelHeight(*w);
    for (int k = 0; k < kPoints / 2; ++k) {
      const int x = 2 * k;
      int top = h;
      for (int y = h - 1; y >= 0 && CHART_PixelSet(*w, x, y, 0); --y) top = y;
      const int expected = std::max(0, static_cast<int>((h - 1) - peer[static_cast<std::size_t>(k)] / 1024));
      EXPECT_NEAR(top, expected, 1) << what << " bin " << k;
      EXPECT_FALSE(CHART_PixelSet(*w, x + 1, h - 1, 0)) << what << " between bins " << k;
    }
    WIN_Close(*w);
  }
#endif
}

}  // namespace
namespace {

TEST(GraphFftTables, TwiddlesAndBitReversalAreExact) {
  const auto g = std::make_unique<GraphWindowContext>();
  GRAPH_InitFFTTables(*g);
  // cos and -sin of 2 pi i / 1024 to the last bits of a double, all round
  // the half circle.
  double worst = 0;
  int at = 0;
  for (int i = 0; i < 512; ++i) {
    const double d = std::max(std::fabs(Host(g->twiddle[static_cast<std::size_t>(2 * i)]) - std::cos(2 * M_PI * i / 1024)),
                              std::fabs(Host(g->twiddle[static_cast<std::size_t>(2 * i + 1)]) + std::sin(2 * M_PI * i / 1024)));
    if (d > worst) {
      worst = d;
      at = i;
    }
  }
  EXPECT_LT(worst, 1e-15) << "at " << at;
  struct Case {
    int index, reversed;
  };
  const Case cases[] = {{0, 0}, {1, 512}, {2, 256}, {3, 768}, {512, 1}, {0x155, 0x2AA}, {1023, 1023}};
  for (const Case& c : cases) EXPECT_EQ(g->bitReverse[static_cast<std::size_t>(c.index)], c.reversed) << c.index;
}

}  // namespace
