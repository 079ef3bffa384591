// The reset of the call-stack tracker.
#include "trace/stat/stattracker.h"

void STAT_TrackerReset(NestTracker& t) {
  if (!t.levels) t.levels = t.ownLevels.data();
  t.depth = 0;
  t.pendingMode = t.jumpToOwnStart = t.pendingCheck = t.interruptPending = 0;
  t.modeToSave = t.markerDepth = t.previousClass = 0;
  t.top = t.levels;
  *t.top = NestLevel{};
}
