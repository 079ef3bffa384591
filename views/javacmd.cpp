#include "views/javacmd.h"

#include "core/cbf.h"
#include "cpu/cputarget.h"
#include "symbols/ldjava.h"
#include "views/javaclass.h"
#include "views/javaframe.h"
#include "views/javamap.h"
#include "views/javavm.h"

namespace {

int CmdConfig(std::uintptr_t) {
  CBF_TryKeyword(JAVA_ConfigTable);
  return 1;
}

}  // namespace

CommandEntry JAVA_CommandTable[] = {
    {kCmdCommand, "VMTYPE", "CONFIG", " CONFIG  ", 0, &CmdConfig, "emu:j.config"},
    {kCmdGroup, "MAP", nullptr, "   MAP   ", CBF_TableValue(JAVA_MapTable), &CBF_SubCommand, "emu:j.map"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void JAVA_InstallCommands() {
  JAVA_AddGroupRows(JAVA_CommandTable);
  JAVA_AddGroupRows(JAVA_FrameCommandTable);
  // Java.LOAD and Java.LOADCLASS read the classes of the configured machine.
  JAVA_InstallVmReader();
  // The disassembler decodes byte code where the Java address map says so.
  CpuTargetHooks hooks = CPU_TargetHooks();
  hooks.isByteCode = &JAVA_IsBytecodeAddress;
  CPU_SetTargetHooks(hooks);
}
