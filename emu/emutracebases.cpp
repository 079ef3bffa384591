// SYStem.CONFIG TISTMBASE, SDTIBASE and TIOCPBASE: the base addresses of the
// trace modules of the target.
#include "emu/emutracebases.h"

#include <array>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emusystem.h"

namespace {

struct TraceBasesState {
  EmuTraceModuleBases bases;
  std::array<EmuTraceBasesHook, 4> hooks{};
};
TraceBasesState g_bases;

// The hooks are registered once at start-up and stay.
void ResetAtStart() { g_bases.bases = EmuTraceModuleBases{}; }
KvnResetRegistration g_basesReset(&ResetAtStart);

void RunHooks() {
  for (EmuTraceBasesHook hook : g_bases.hooks)
    if (hook) hook();
}

}  // namespace

EmuTraceModuleBases& EMU_TraceModuleBases() { return g_bases.bases; }

void EMU_ResetTraceModuleBases() {
  const bool wasSet = g_bases.bases.stm.access || g_bases.bases.sdti.access || g_bases.bases.ocp.access;
  g_bases.bases = EmuTraceModuleBases{};
  if (wasSet) RunHooks();
}

void EMU_AddTraceModuleBasesHook(EmuTraceBasesHook hook) {
  for (EmuTraceBasesHook& slot : g_bases.hooks) {
    if (slot == hook) return;
    if (!slot) {
      slot = hook;
      return;
    }
  }
}

// An address (a data address when it has no class), or nothing for "no
// module".
int EMU_CmdTraceModuleBase(std::uintptr_t which) {
  const int kind = CBF_GetAddressArgument(kParAddress | kAdrEmpty);
  AddressValue a{0, 0};
  if (kind == static_cast<int>(kParAddress)) {
    a = EMU_ResultAddress(0);
    if (a.access == 0) a.access = 0x3F100000u;
    EMU_ResolveDataAccess(&a);
  } else if (kind != static_cast<int>(kParEmpty)) {
    CBF_ErrSyntax();
  }
  CBF_EndOfArgs();
  EmuTraceModuleBases& b = g_bases.bases;
  AddressValue* slot = which == 0 ? &b.stm : which == 1 ? &b.sdti : &b.ocp;
  *slot = a;
  EMU_ApplyConfigChange();
  RunHooks();
  return 1;
}
