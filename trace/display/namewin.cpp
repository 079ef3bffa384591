// NAME.LIST, the "Change Name" and the "Define Word/Group" dialogs.
#include "trace/display/names.h"

int NAME_ListCmd(std::uintptr_t) { return 1; }
void NAME_OpenNameDialog(CommandEntry*, int) {}
void NAME_OpenDefineDialog(CommandEntry*, const char*, bool) {}
bool NAME_RefreshDefineDialog(CommandEntry*) { return false; }
