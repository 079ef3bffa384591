// The view of a chart window: zooming and scrolling its time axis and the
// value axis of the graphic kinds, the cursor and how it is passed on to
// the other trace windows, and the texts of the cursor distances.
#include <algorithm>
#include <cstdint>

#include "trace/display/chartwin.h"
#include "window/chart.h"
#include "window/win.h"

std::int32_t CHART_TimeToPixel(WindowRecord& window, std::int64_t time) {
  constexpr std::int64_t kLimit = 0xFFFFFF;
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  std::int64_t distance = 0;
  if (__builtin_sub_overflow(time, s->view.left, &distance)) return time < s->view.left ? -kLimit : kLimit;
  return static_cast<std::int32_t>(std::clamp(CHART_UnscaleValue(s->view.scaleCode, distance), -kLimit, kLimit));
}
