// The Java load commands: Java.LOAD, Java.RELOAD and Java.LOADCLASS.
#include <array>

#include "core/cbf.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "symbols/ldjava.h"
#include "symbols/load.h"
#include "symbols/symlife.h"

namespace {

JavaVmReader g_reader;

int SetDiag(std::uintptr_t) {
  JAVA_SetDiagnostics(true);
  return 1;
}

CommandEntry g_options[] = {
    {kCmdOption, "DIAG", nullptr, "  DIAG   ", 0, &SetDiag, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Runs a load between JAVA_BeginLoad and JAVA_EndLoad (after the
// preparation); a load error gives up the load and abandons the command
// without a further message (what was added before the error stays in the
// program).
template <class P, class F>
void RunLoad(P&& prepare, F&& load) {
  try {
    prepare();
    JAVA_BeginLoad();
    load();
    JAVA_EndLoad();
  } catch (const TrapJump&) {
    JAVA_AbandonLoad();
    WIN_Throw();
  }
}

// The rows of the group; owners of further Java commands add theirs.
std::array<CommandEntry, 16> g_groupRows{};

CommandEntry g_loadRows[] = {
    {kCmdCommand, "LOAD", nullptr, "  LOAD   ", 0, &JAVA_CmdLoad, "emu:j.load"},
    {kCmdCommand, "RELOAD", nullptr, " RELOAD  ", 1, &JAVA_CmdLoad, "emu:j.load"},
    {kCmdCommand, "LOADCLASS", nullptr, "LOADCLASS", 0, &JAVA_CmdLoadClass, "emu:j.loadclass"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_rootRows[] = {
    {kCmdGroup, "J", "JAVA", "  Java   ", 0, nullptr, "emu:j"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int GroupHandler(std::uintptr_t table) { return CBF_SubCommand(table); }

}  // namespace

void JAVA_SetVmReader(const JavaVmReader& reader) { g_reader = reader; }

int JAVA_CmdLoad(std::uintptr_t reload) {
  JAVA_SetDiagnostics(false);
  LOAD_ResetLoadOptions();
  CBF_Options(g_options);
  CBF_EndOfArgs();
  RunLoad([&] {
    if (reload) SYMLOAD_DeleteProgramByName("JAVA");
  }, [] {
    if (g_reader.walkClasses) g_reader.walkClasses();
  });
  return 1;
}

int JAVA_CmdLoadClass(std::uintptr_t) {
  JAVA_SetDiagnostics(false);
  LOAD_ResetLoadOptions();
  AddressValue address = g_reader.currentClass ? g_reader.currentClass() : AddressValue{};
  if (CBF_GetAddressArgument(kParAddress | kAdrEmpty | kAdrOption) == static_cast<int>(kParAddress)) {
    address = EMU_ResultAddress(0);
    EMU_ResolveDataAccess(&address);
  }
  CBF_Options(g_options);
  CBF_EndOfArgs();
  if (address.offset == 0) return 1;
  RunLoad([] {}, [&] {
    if (g_reader.loadClass) g_reader.loadClass(address);
  });
  return 1;
}

// Enters rows into the Java group and the group into the root rows (once,
// whichever owner of Java commands comes first).
void JAVA_AddGroupRows(const CommandEntry* rows) {
  EMU_AppendOwnerRows(g_groupRows, rows);
  g_rootRows[0].value = CBF_TableValue(g_groupRows.data());
  g_rootRows[0].handler = &GroupHandler;
  EMU_RegisterRootRows(g_rootRows);
}

void JAVA_RegisterLoadCommands() { JAVA_AddGroupRows(g_loadRows); }
