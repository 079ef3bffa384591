// The reset of the call-stack tracker and the interrupt entries signalled to it.
#include "trace/stat/stattracker.h"

void STAT_TrackerReset(NestTracker& t) {
  if (!t.levels) t.levels = t.ownLevels.data();
  t.depth = 0;
  t.pendingMode = t.jumpToOwnStart = t.pendingCheck = t.interruptPending = 0;
  t.modeToSave = t.markerDepth = t.previousClass = 0;
  t.top = t.levels;
  *t.top = NestLevel{};
}

void STAT_TrackerInterruptEntry(NestTracker& t, int secondKind) {
  t.modeToSave = t.pendingMode;
  t.pendingMode = 0;
  t.pendingCheck = 0;
  t.interruptPending = secondKind ? 2 : 1;
}
