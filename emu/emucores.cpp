// Core selection and the CORE and FPU command groups and functions.
#include "emu/emucores.h"

#include <string>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "core/zev.h"
#include "core/zevfuncint.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "views/register.h"

namespace {

CoreSelection g_cores;
void CoresReset() { g_cores = CoreSelection{}; }
KvnResetRegistration g_coresReset(CoresReset);

constexpr const char* kPopupLabels[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr int kPopupEntries = 10;

void SetCore(int core) {
  g_cores.currentCore = core;
  EMU_System().currentCore = static_cast<std::uint8_t>(core);
}

// Reads the optional thread argument; false when it is absent.
bool ThreadArg(std::int64_t* value) {
  if (CBF_ValueArg("<thread> ") == static_cast<int>(kParEmpty)) return false;
  *value = static_cast<std::int64_t>(CBF_ArgResult().value);
  return true;
}

int CmdSelect(std::uintptr_t) {
  std::int64_t core = 0;
  if (!ThreadArg(&core)) {
    core = g_cores.coreCount > 0 ? (g_cores.currentCore + 1) % g_cores.coreCount : 0;
  }
  if (core < 0) CBF_ErrValueTooSmall();
  if (core > g_cores.coreCount - 1) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  EMU_SelectCore(static_cast<int>(core));
  return 1;
}

int CmdThreadMask(std::uintptr_t add) {
  std::int64_t thread = 0;
  if (!ThreadArg(&thread)) return 1;
  CBF_EndOfArgs();
  if (thread >= 0 && thread <= 7) {
    const auto bit = static_cast<std::uint8_t>(1u << thread);
    if (add) {
      g_cores.threadMask |= bit;
    } else {
      g_cores.threadMask &= static_cast<std::uint8_t>(~bit);
    }
  }
  // Minimal for now: the SYStem settings carry the thread mask to the
  // hardware once they are sent; nothing else to apply here.
  return 1;
}

int CmdNothing(std::uintptr_t) { return 1; }

}  // namespace

CoreSelection& EMU_CoreSelection() { return g_cores; }

int EMU_SelectCore(int core) {
  if (core == g_cores.currentCore) return 0;
  REG_FlushIfDirty();
  SetCore(core);
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
  g_cores.multicore = true;
  EMU_SetPendingUpdateFlags(kUpdRegisters);
  EMU_CoreState().updateFlags |= kUpdRegisters;
  EMU_PollStatus(2);
  EMU_ReadRegisters();
  if (g_cores.coreCount > 1) EMU_CoreState().updateFlags |= 0x10;
  ZEV_RunEventAction("CORESWITCH");
  return 1;
}

void EMU_SetCurrentCore(int core) {
  if (core == g_cores.currentCore) return;
  SetCore(core);
  g_cores.multicore = true;
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
  if (g_cores.coreCount > 1) EMU_CoreState().updateFlags |= 0x10;
}

void EMU_ResetCores() {
  SetCore(0);
  g_cores.multicore = false;
}

void EMU_SetCoreCount(int count) {
  g_cores.coreCount = count < 1 ? 1 : count;
  // With several cores the groups are usable.
  const int locked = g_cores.coreCount > 1 ? 0 : 1;
  CBF_LockKeyword(EMU_CoreRootRows, "CORE", locked);
  CBF_LockKeyword(EMU_CoreRootRows, "THREAD", locked);
}

int EMU_CorePopup(int kind, EmuPopupList* list) {
  if (kind == 4) return CBF_Execute("CORE.List");
  if (kind != 1 || !list) return 0;
  list->kind = 19;
  list->title = "Cores";
  list->entries.clear();
  for (int i = 0; i < g_cores.coreCount && i < kPopupEntries; ++i) {
    list->entries.push_back({i == g_cores.currentCore ? 44u : 12u, kPopupLabels[i], i, &EMU_CorePopupSelect});
  }
  list->entries.push_back({0, "", 0, nullptr});
  return 1;
}

void EMU_CorePopupSelect(int index) {
  if (index < 0 || index >= g_cores.coreCount) return;
  CBF_Execute(("CORE " + std::to_string(index)).c_str());
}

// ---- Functions -------------------------------------------------------------------------------------

void EMU_FnCore(void* result, const void* const*) { ZevResult64(result, static_cast<std::uint64_t>(g_cores.currentCore)); }
void EMU_FnCoreNumber(void* result, const void* const*) { ZevResult64(result, static_cast<std::uint64_t>(g_cores.coreCount)); }

// The processor has no floating-point unit view: neutral values.
void EMU_FnFpu(void* result, const void* const*) { ZevResultFloat(result, SoftFloat{}); }
void EMU_FnFpuCr(void* result, const void* const*) { ZevResult64(result, 0); }

// ---- Tables ----------------------------------------------------------------------------------------------

CommandEntry EMU_CoreTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "SELECT", " select  ", 0, &CmdSelect, "emu:core"},
    {kCmdSubCommand, "ADD", nullptr, "   ADD   ", 1, &CmdThreadMask, "emu:core.add"},
    {kCmdSubCommand, "RM", "REMOVE", " ReMove  ", 0, &CmdThreadMask, "emu:core.rm"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry EMU_FpuTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "VIEW", nullptr, 0, &CmdNothing, "emu:fpu"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry EMU_CoreRootRows[] = {
    {kCmdGroup | kCmdLocked, "FPU", nullptr, "   FPU   ", CBF_TableValue(EMU_FpuTable), &CBF_SubCommand, "emu:fpu"},
    {kCmdGroup | kCmdLocked, "CORE", nullptr, "  CORE   ", CBF_TableValue(EMU_CoreTable), &CBF_SubCommand, "emu:core"},
    {kCmdGroup | kCmdLocked, "THREAD", nullptr, " THREAD  ", CBF_TableValue(EMU_CoreTable), &CBF_SubCommand, "emu:core"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
