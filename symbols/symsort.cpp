#include "symbols/symsort.h"

#include "core/state.h"
#include "core/winstatus.h"

namespace {
constexpr int kComparisonsPerService = 100;
int g_comparisonsLeft = kComparisonsPerService;
void ResetCount() { g_comparisonsLeft = kComparisonsPerService; }
KvnResetRegistration g_sortReset(ResetCount);
}  // namespace

void SYM_CountComparison() {
  if (--g_comparisonsLeft > 0) return;
  g_comparisonsLeft = kComparisonsPerService;
  WIN_Service();
}

void SYM_ResetComparisonCount() { ResetCount(); }
