#include "views/javacmd.h"

#include "core/cbf.h"
#include "cpu/cputarget.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "symbols/ldjava.h"
#include "views/javaframe.h"
#include "views/javamap.h"
#include "views/javavm.h"
#include "views/varunwind.h"

namespace {

// The class reader of Java.LOAD and Java.LOADCLASS for the configured
// machine; only the J2ME_CLDC class structures are read.
void LoadClass(const AddressValue& classAddress) {
  if (JAVA_MachineKind() == JavaVmKind::J2ME_CLDC) JAVA_LoadClassCldc(classAddress);
}

void WalkClasses() {
  const JavaWalkResult r =
      JAVA_WalkClasses([](const JavaClassFound& f) { LoadClass(f.address); }, JAVA_Diagnostics());
  if (r == JavaWalkResult::ReadFailed) EMU_RaiseLastError();
}

// The class of the current frame: the VM register CB.
AddressValue CurrentClass() {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  return AddressValue{regs[kFrameWordVmCb], regs[kFrameWordVmData]};
}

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
  JAVA_SetVmReader({&LoadClass, &WalkClasses, &CurrentClass});
  // The disassembler decodes byte code where the Java address map says so.
  CpuTargetHooks hooks = CPU_TargetHooks();
  hooks.isByteCode = &JAVA_IsBytecodeAddress;
  CPU_SetTargetHooks(hooks);
}
