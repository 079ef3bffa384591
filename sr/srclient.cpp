// The shared-resource client (see sr/srclient.h).
#include "sr/srclient.h"

#include "core/host/state.h"

namespace {

struct ClientState {
  bool exists = false;
  std::uint32_t boxWord = 0;
};
ClientState g_client;
void ClientReset() { g_client = ClientState{}; }
KvnResetRegistration g_clientReset(ClientReset);

}  // namespace

// Minimal for now: the client keeps its box word; its components and the
// connection to the peers come with the shared-resource framework.
int SR_CreateClient(void*, std::uint32_t boxWord) {
  g_client.exists = true;
  g_client.boxWord = boxWord;
  return 1;
}

void SR_CloseClient() { g_client = ClientState{}; }

bool SR_ClientExists() { return g_client.exists; }
