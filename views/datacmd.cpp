#include "views/datacmd.h"

#include "core/cbf.h"
#include "views/datalog.h"
#include "views/dataset.h"
#include "views/dump.h"

namespace {
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

CommandEntry g_perSet[] = {
    kOk,
    // PER.Set without a sub-command sets a peripheral register of a
    // description file; it comes with the peripheral views.
    {kCmdSubCommand | kCmdDisabled, "_PERSET_", nullptr, nullptr, 0, nullptr, "emu:per.set"},
    {kCmdSubCommand, "F", "FIELD", "  Field  ", 0, &PER_SetFieldCommand, "emu:per.set.field"},
    {kCmdSubCommand, "I", "INDEX", "  Index  ", 0, &PER_SetIndexCommand, "emu:per.set.index"},
    {kCmdSubCommand, "SI", "SAVEINDEX", "SaveIndex", 1, &PER_SetIndexCommand, "emu:per.set.saveindex"},
    {kCmdSubCommand, "SHADOW", nullptr, " SHADOW  ", 0, &PER_SetShadowCommand, "emu:per.set.shadow"},
    kEnd,
};
}  // namespace

CommandEntry DATA_CommandTable[] = {
    kOk,
    {kCmdSubCommand, "DUMP", nullptr, "  dump   ", 0, &DATA_Dump, "emu:d."},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &DATA_SetCommand, "emu:d.s"},
    {kCmdSubCommand, "O", "OUT", "   Out   ", 0, &DATA_OutCommand, "emu:d.out"},
    {kCmdSubCommand, "IN", nullptr, "   In    ", 0, &DATA_InCommand, "emu:d.in"},
    {kCmdSubCommand, "STRING", nullptr, " STRING  ", 0, &DATA_StringCommand, "emu:d.string"},
    {kCmdSubCommand, "PATTERN", nullptr, " PATTERN ", 0, &DATA_PatternCommand, "emu:d.pattern"},
    {kCmdSubCommand, "TL", "TESTLIST", "TestList ", 0, &DATA_TestListCommand, "emu:d.testlist"},
    {kCmdSubCommand, "LOG", nullptr, "   LOG   ", 0, &DATA_LogCommand, "emu:d.log"},
    kEnd,
};

CommandEntry PER_CommandTable[] = {
    kOk,
    {kCmdGroup, "S", "SET", "   Set   ", CBF_TableValue(g_perSet), &CBF_SubCommand, "emu:per.set"},
    {kCmdSubCommand, "IN", nullptr, "   In    ", 0, &DATA_InCommand, "emu:per.in"},
    kEnd,
};
