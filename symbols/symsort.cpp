/*
 * Refills the shared comparison countdown at zero and services the display, or inside a
 * SortBreakScope checks for a user break and throws SortInterrupted.
 */
#include "symbols/symsort.h"

#include "core/host/state.h"
#include "core/winstatus.h"

namespace {
constexpr int kComparisonsPerService = 100;
bool g_breakable = false;
}  // namespace

int symsort_detail::g_comparisonsLeft = kComparisonsPerService;

namespace {
void ResetCount() {
  symsort_detail::g_comparisonsLeft = kComparisonsPerService;
  g_breakable = false;
}
KvnResetRegistration g_sortReset(ResetCount);
}  // namespace

void symsort_detail::ServiceAfterComparisons() {
  g_comparisonsLeft = kComparisonsPerService;
  if (!g_breakable) {
    WIN_Service();
    return;
  }
  if (WIN_CheckBreak()) throw SortInterrupted{};
}

// The earlier value is kept so that leaving a nested scope does not end the outer one.
SortBreakScope::SortBreakScope() : before_(g_breakable) { g_breakable = true; }
SortBreakScope::~SortBreakScope() { g_breakable = before_; }

void SYM_ResetComparisonCount() { symsort_detail::g_comparisonsLeft = kComparisonsPerService; }
