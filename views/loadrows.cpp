// The load framework's rows in the command groups of the views (Data.LOAD,
// Data.SAVE, Register.RELOAD) and the sYmbol command groups.
#include "views/loadrows.h"

#include "core/cbf.h"
#include "symbols/load.h"
#include "symbols/symbrowse.h"
#include "symbols/symedit.h"
#include "symbols/symsettings.h"
#include "views/datacmd.h"
#include "views/register.h"

namespace {

CommandEntry g_dataRows[] = {
    {kCmdGroup, "LOAD", nullptr, "  LOAD   ", 0, &LOAD_CmdLoad, "emu:d.load"},
    {kCmdGroup, "SAVE", nullptr, "  SAVE   ", 0, &LOAD_CmdSave, "emu:d.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_registerRows[] = {
    {kCmdSubCommand, "RELOAD", nullptr, " RELOAD  ", 0, &LOAD_CmdReloadRegisters, "emu:r.reload"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A whole register of the register view by its name.
int WholeRegister(const char* name) {
  const RegisterName* n = REG_FindName(name);
  return n && n->mask == 0xFFFFFFFFu ? n->number : -1;
}

}  // namespace

void LOAD_RegisterCommands() {
  // Both rows carry the Data.LOAD format table (Data.SAVE does not use it).
  g_dataRows[0].value = CBF_TableValue(LOAD_LoadFormatTable);
  g_dataRows[1].value = CBF_TableValue(LOAD_LoadFormatTable);
  DATA_RegisterRows(g_dataRows);
  REG_RegisterRows(g_registerRows);
  SYM_RegisterCommands();
  SYM_SetRegisterNames(&WholeRegister);
  SYM_RegisterBrowseCommands();
  SYM_RegisterEditCommands();
}
