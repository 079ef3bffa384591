// The entry points of the shared-resource client (see sr/srclient.h).
#include "sr/srclient.h"

#include <memory>

#include "core/host/diag.h"
#include "core/host/state.h"
#include "sr/srdiag.h"
#include "sr/srhost.h"
#include "sr/srtypes.h"

namespace {

struct ClientState {
  std::unique_ptr<CSharedResourceClientHost> host;
  std::unique_ptr<CSRComponent> root;  // owns the TargetSystem
};
ClientState g_state;
void ClientReset() {
  g_state.host.reset();
  g_state.root.reset();
}
KvnResetRegistration g_clientReset(ClientReset);

}  // namespace

int SR_Startup(std::uint32_t kind, std::uint32_t core) {
  DIAG_AddCallback(&SR_DiagCallback);
  SR_InitTypeRegistry();
  g_state.host.reset();
  g_state.root.reset();
  auto root = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 1, 0, -1, nullptr, kSRNoNew});
  if (!root->IsValid()) return kSRNoMemory;
  root->m_name = "Root:Host";
  auto system = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 2, 0, -1, root.get(), kSRNoNew});
  if (!system->IsValid()) return kSRNoMemory;
  system.release();  // owned by the root
  g_state.root = std::move(root);
  g_state.host = std::make_unique<CSharedResourceClientHost>(kind, core == 0 ? 0 : core - 1);
  g_state.host->m_pRoot = g_state.root.get();
  return g_state.host->ConnectHost();
}

int SR_Poll() {
  CSharedResourceClientHost* host = g_state.host.get();
  if (!host || !host->m_pHostConnection) return 1;
  return host->m_pHostConnection->PollMessages();
}

int SR_ProcessPackages(CPackageTreeReader& reader) {
  CSharedResourceClient* client = SR_GetClient();
  if (!client) return kSRFailure;
  return client->ProcessEntryList(reader);
}

CSRComponent* SR_GetRoot() { return g_state.root.get(); }

void SR_Shutdown() {
  if (g_state.host) {
    g_state.host->AnnounceLeave();
    g_state.host.reset();
  }
  g_state.root.reset();
  SR_FreeTypeRegistry();
}
