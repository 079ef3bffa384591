// Value drawings of the DRAW charts.
#include "trace/display/chartgraphic.h"
#include "trace/display/chartwin.h"

int CHART_ItemValue(WindowRecord&, std::int32_t, const ListItem&, TraceRecord&, std::int32_t, SoftFloat* value,
                    std::int32_t* colour) {
  *value = SoftFloat{};
  *colour = 0;
  return 0;
}

void CHART_ProtoValue(WindowRecord&, std::int32_t, std::uint64_t, SoftFloat* value, std::int32_t* colour) {
  *value = SoftFloat{};
  *colour = 0;
}

namespace {
int Complete(std::int32_t endColumn, std::int32_t firstColumn, std::int32_t* completed) {
  *completed = endColumn - firstColumn;
  return 0;
}
}  // namespace

int CHART_DrawMinMaxRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn, std::int32_t,
                        std::int32_t, std::int32_t* completed) {
  return Complete(endColumn, firstColumn, completed);
}
int CHART_DrawLinesRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn, std::int32_t,
                       std::int32_t, std::int32_t* completed) {
  return Complete(endColumn, firstColumn, completed);
}
int CHART_DrawPointsRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn, std::int32_t,
                        std::int32_t, std::int32_t* completed) {
  return Complete(endColumn, firstColumn, completed);
}
int CHART_DrawProtocolRun(WindowRecord&, std::int32_t endColumn, std::int32_t, std::int32_t firstColumn,
                          std::int32_t, std::int32_t, std::int32_t* completed) {
  return Complete(endColumn, firstColumn, completed);
}
