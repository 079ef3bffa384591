// The line list of the VERSION-type windows (minimal for now: see
// tools/verlist.h).
#include "tools/verlist.h"

#include "core/host/state.h"

namespace {

std::vector<std::string> g_lines;
void ListReset() { g_lines.clear(); }
KvnResetRegistration g_listReset(ListReset);

}  // namespace

void COM_AddListLine(const char* text) { g_lines.emplace_back(text ? text : ""); }

void COM_AddListLineIndented(const char* text) { g_lines.push_back(std::string("   ") + (text ? text : "")); }

const std::vector<std::string>& COM_ListLines() { return g_lines; }

void COM_ClearListLines() { g_lines.clear(); }
