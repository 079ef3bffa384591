// The Var command group: the default command and the owners' rows.
#include "views/vargroup.h"

#include <cstddef>
#include <cstring>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "views/varout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The rows of the owners; the last slot stays the end row.
constexpr std::size_t kOwnerRows = 96;
CommandEntry g_ownerRows[kOwnerRows] = {};

bool SameRow(const CommandEntry& a, const CommandEntry& b) {
  const auto same = [](const char* x, const char* y) { return x == y || (x && y && std::strcmp(x, y) == 0); };
  return a.flags == b.flags && a.handler == b.handler && a.value == b.value && same(a.shortName, b.shortName) &&
         same(a.longName, b.longName);
}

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

void VAR_RegisterCommandRows(const CommandEntry* rows) {
  CBF_NoteTableChange();
  for (; rows && rows->flags != 0; ++rows) {
    std::size_t n = 0;
    while (n < kOwnerRows - 1 && g_ownerRows[n].flags != 0 && !SameRow(g_ownerRows[n], *rows)) ++n;
    if (n >= kOwnerRows - 1) return;
    g_ownerRows[n] = *rows;
  }
}

void VAR_RegisterGroup() { EMU_RegisterRootRows(g_rootRows); }
