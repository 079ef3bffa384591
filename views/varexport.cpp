// Var.EXPORT: the print layer takes the file name and switches window
// definition to print mode; Var.View then defines its window, which is
// printed into the file when the command has made it.
#include "views/varexport.h"

#include "core/cbf.h"
#include "tools/prt.h"
#include "views/vargroup.h"
#include "views/varwin.h"

namespace {

CommandEntry g_exportRows[] = {
    {kCmdCommand, "EXPORT", "EXPORT", " EXPORT  ", 0, &VAR_ExportCommand, "emu:v.export"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

int VAR_ExportCommand(std::uintptr_t) {
  PrtCommandOutputScope guard;
  // 1: the display prints the output itself and runs the command again.
  if (PRT_ExportToFile()) return 1;
  VAR_ViewCommand(kVarKindView);
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  guard.Release();
  // The command line ends with this command: its window is printed now.
  PRT_FinishCommandOutput();
  return 1;
}

void VAR_InstallExportCommand() {
  VAR_RegisterCommandRows(g_exportRows);
  VAR_RegisterGroup();
}
