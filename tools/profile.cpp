#include "tools/profile.h"

#include <algorithm>
#include <vector>

#include "core/state.h"

namespace {

struct ProfileNode {
  std::uint32_t key = 0;
  int kind = 0;
};

struct ProfileState {
  std::vector<ProfileNode> nodes;
  bool sampling = false;
};
ProfileState g_profile;

void ProfileReset() { g_profile = ProfileState{}; }
KvnResetRegistration g_profileReset(ProfileReset);

}  // namespace

void COM_AddProfileNode(std::uint32_t key, int kind) {
  g_profile.nodes.insert(g_profile.nodes.begin(), ProfileNode{key, kind});
  g_profile.sampling = true;
}

bool COM_RemoveProfileNode(std::uint32_t key) {
  auto& nodes = g_profile.nodes;
  auto it = std::find_if(nodes.begin(), nodes.end(), [key](const ProfileNode& n) { return n.key == key; });
  bool removed = it != nodes.end();
  if (removed) nodes.erase(it);
  if (nodes.empty()) g_profile.sampling = false;
  return removed;
}

int COM_ProfileNodeCount() { return static_cast<int>(g_profile.nodes.size()); }
bool COM_LinkProfileOn() { return g_profile.sampling; }
