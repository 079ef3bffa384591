#include "drivers/linkstats.h"

#include "core/state.h"

namespace {

struct LinkStatsState {
  std::array<std::uint32_t, kLinkCounters> counters{};
};
LinkStatsState g_linkStats;

void LinkStatsReset() { g_linkStats = LinkStatsState{}; }
KvnResetRegistration g_linkStatsReset(LinkStatsReset);

}  // namespace

std::array<std::uint32_t, kLinkCounters>& LINK_Counters() { return g_linkStats.counters; }

int LINK_ReadInterfaceStats() {
  // Without a transport to the debug hardware there is nothing to read.
  return 0;
}
