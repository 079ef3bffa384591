// GROUP.List and the group dialog.
#include "trace/group.h"

namespace {
GroupListState g_state;
}  // namespace

GroupListState& GROUP_ListState() { return g_state; }
int GROUP_ListCmd(std::uintptr_t) { return 1; }
void GROUP_OpenDialog(const GroupEntry*, const char*, const char*, bool) {}
int GROUP_ListMenuAction(int) { return 1; }
