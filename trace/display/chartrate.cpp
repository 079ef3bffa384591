// RATE, DIStance and DURation charts.
#include "trace/display/chartgraphic.h"
#include "trace/display/chartwin.h"

int CHART_DrawRateRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn, std::int32_t,
                      std::int32_t* completed) {
  *completed = endColumn - firstColumn;
  return 0;
}

int CHART_DrawIntervalRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn,
                          std::int32_t, std::int32_t* completed) {
  *completed = endColumn - firstColumn;
  return 0;
}
