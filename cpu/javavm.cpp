// The selected Java virtual machine.
#include "cpu/javavm.h"

#include "core/host/state.h"

namespace {

struct JavaVmState {
  JavaVmKind kind = JavaVmKind::J2ME_CLDC;
};
JavaVmState g_javaVm;
void JavaVmReset() { g_javaVm = JavaVmState{}; }
KvnResetRegistration g_javaVmReset(JavaVmReset);

}  // namespace

JavaVmKind JAVA_MachineKind() { return g_javaVm.kind; }

void JAVA_SetMachineKind(JavaVmKind kind) { g_javaVm.kind = kind; }
