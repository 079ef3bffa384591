// Profile charts: stacked shares of profile samples and cache-model rates.
#include "trace/display/chartgraphic.h"
#include "trace/display/chartwin.h"

int CHART_DrawProfileRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn,
                         std::int32_t, std::int32_t* completed) {
  *completed = endColumn - firstColumn;
  return 0;
}

int CHART_DrawCacheProfileRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn,
                              std::int32_t, std::int32_t* completed) {
  *completed = endColumn - firstColumn;
  return 0;
}
