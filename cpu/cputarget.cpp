#include "cpu/cputarget.h"

#include "core/host/state.h"

namespace {

CpuTargetHooks g_hooks;

// The register image used while no target layer supplies one.
struct CpuTargetState {
  EmuRegisterImage image;
};
CpuTargetState g_state;
void CpuTargetReset() { g_state = CpuTargetState{}; }
KvnResetRegistration g_cpuTargetReset(CpuTargetReset);

}  // namespace

void CPU_SetTargetHooks(const CpuTargetHooks& hooks) { g_hooks = hooks; }
const CpuTargetHooks& CPU_TargetHooks() { return g_hooks; }

int CPU_IsLittleEndian() { return g_hooks.littleEndian ? static_cast<std::int8_t>(*g_hooks.littleEndian) : 1; }

EmuRegisterImage& CPU_RegisterImage() {
  return g_hooks.registerImage ? g_hooks.registerImage() : g_state.image;
}

int CPU_ReadCode(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) {
  return g_hooks.readCode ? g_hooks.readCode(address, destination, count) : kCpuReadNoTarget;
}

int CPU_IsByteCode(const AddressValue& address) {
  return g_hooks.isByteCode ? g_hooks.isByteCode(address) : 0;
}
