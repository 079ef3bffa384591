/*
 * Forwards progress texts and break polls to the routines last registered and skips one that is
 * null, so callers can run with no reporter; a break poll then answers 0.
 */
#include "core/host/progress.h"

namespace {
ProgressReporter g_reporter;  // registered once; not program state
}  // namespace

void PROGRESS_SetReporter(const ProgressReporter& reporter) { g_reporter = reporter; }

void PROGRESS_StatusText(int percent, const char* text) {
  if (g_reporter.statusText) g_reporter.statusText(percent, text);
}

void PROGRESS_Set(int percent, const char* text) {
  if (g_reporter.setProgress) g_reporter.setProgress(percent, text);
}

int PROGRESS_CheckBreak() { return g_reporter.checkBreak ? g_reporter.checkBreak() : 0; }

void PROGRESS_Interrupted() {
  if (g_reporter.interrupted) g_reporter.interrupted();
}
