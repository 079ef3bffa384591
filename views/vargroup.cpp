// The Var command group: the default command and the owners' rows.
#include "views/vargroup.h"

#include <cstddef>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "views/varout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The rows of the owners; the last slot stays the end row.
constexpr std::size_t kOwnerRows = 96;
CommandEntry g_ownerRows[kOwnerRows] = {};

CommandEntry g_rootRows[] = {
    {kCmdGroup, "V", "VAR", "   Var   ", CBF_TableValue(VAR_CommandTable), &CBF_SubCommand, "emu:v."},
    kEnd,
};

}  // namespace

CommandEntry VAR_CommandTable[] = {
    // The default command: the expression shown on the message line.
    {kCmdCommand, "", "SET", "   set   ", 0, &VAR_SetCommand, "emu:v."},
    {kCmdNested, nullptr, nullptr, "  more   ", CBF_TableValue(g_ownerRows), nullptr, nullptr},
    kEnd,
};

void VAR_RegisterCommandRows(const CommandEntry* rows) { EMU_AppendOwnerRows(g_ownerRows, rows); }

void VAR_RegisterGroup() { EMU_RegisterRootRows(g_rootRows); }
