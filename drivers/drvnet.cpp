// NET transport-layer driver.
#include "drivers/drvnet.h"

#include "core/state.h"

namespace {

struct NetState {
  std::string lastNode;  // the node name last used to reach a box
};

NetState g;

void Reset() { g = NetState{}; }
KvnResetRegistration g_reset(&Reset);

}  // namespace

// Minimal until the NET transport exists: answers every request empty, and
// no node is ever reached.
void DRV_NetDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

const std::string& NET_LastNodeName() { return g.lastNode; }
