#include "symbols/symsort.h"

#include "core/host/state.h"
#include "core/winstatus.h"

namespace {
constexpr int kComparisonsPerService = 100;
int g_comparisonsLeft = kComparisonsPerService;
bool g_breakable = false;
void ResetCount() {
  g_comparisonsLeft = kComparisonsPerService;
  g_breakable = false;
}
KvnResetRegistration g_sortReset(ResetCount);
}  // namespace

void SYM_CountComparison() {
  if (--g_comparisonsLeft > 0) return;
  g_comparisonsLeft = kComparisonsPerService;
  if (!g_breakable) {
    WIN_Service();
    return;
  }
  if (WIN_CheckBreak()) throw SortInterrupted{};
}

SortBreakScope::SortBreakScope() : before_(g_breakable) { g_breakable = true; }
SortBreakScope::~SortBreakScope() { g_breakable = before_; }

void SYM_ResetComparisonCount() { g_comparisonsLeft = kComparisonsPerService; }
