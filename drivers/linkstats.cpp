#include "drivers/linkstats.h"

#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/link.h"
#include "drivers/linkint.h"

namespace {

struct LinkStatsState {
  std::array<std::uint32_t, kLinkCounters> counters{};
};
LinkStatsState g_linkStats;

void LinkStatsReset() { g_linkStats = LinkStatsState{}; }
KvnResetRegistration g_linkStatsReset(LinkStatsReset);

constexpr int kBoxCounters = 7;

}  // namespace

std::array<std::uint32_t, kLinkCounters>& LINK_Counters() { return g_linkStats.counters; }

int LINK_ReadInterfaceStats() {
  if (!LINK_State().networkSelected) return 0;
  std::vector<std::uint8_t> buffer(kLinkRecordSize, 0);
  const int n = LINK_AdapterRequest(LinkAdapter::Statistics, buffer, 1, 0);
  // A short answer leaves the counters as they were.
  if (n < 4 * kBoxCounters || n == kLinkClaimFailed) return 0;
  for (int i = 0; i < kBoxCounters; ++i)
    g_linkStats.counters[static_cast<std::size_t>(i)] = LoadU32LE(&buffer[4 * static_cast<std::size_t>(i)]);
  // The retries include the host's own resynchronisations.
  g_linkStats.counters[1] += LINK_State().resyncCount;
  return 1;
}

LinkType LINK_GetLinkType() {
  switch (LINK_State().transport) {
    case LinkTransportKind::Usb:
      return LinkType::Usb;
    case LinkTransportKind::Citrix:
      return LinkType::RemoteDesktop;
    case LinkTransportKind::Ethernet:
      return LinkType::Ethernet;
    default:
      return LinkType::None;
  }
}
