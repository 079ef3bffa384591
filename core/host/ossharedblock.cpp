// The shared block of the platform interface.  This build has no block
// shared between instances: without registered operations the block is
// never there, and the lock, the signals and the waits do nothing.
#include "core/host/platform.h"

namespace {

const OsSharedBlockHooks* g_hooks = nullptr;

}  // namespace

void OS_SetSharedBlockHooks(const OsSharedBlockHooks* hooks) { g_hooks = hooks; }

std::uint8_t* SIMUL_SharedBlockOpen(std::uint32_t size, std::uint32_t* mapped) {
  if (mapped) *mapped = 0;
  if (!g_hooks || !g_hooks->open) return nullptr;
  std::uint32_t bytes = 0;
  std::uint8_t* block = g_hooks->open(size, &bytes);
  if (mapped) *mapped = block ? bytes : 0;
  return block;
}

int SIMUL_SharedBlockLock() { return g_hooks && g_hooks->lock ? g_hooks->lock() : 0; }

void SIMUL_SharedBlockUnlock() {
  if (g_hooks && g_hooks->unlock) g_hooks->unlock();
}

void SIMUL_SharedBlockSignal(int instance) {
  if (g_hooks && g_hooks->signal) g_hooks->signal(instance);
}

int SIMUL_SharedBlockWait(int instance) { return g_hooks && g_hooks->wait ? g_hooks->wait(instance) : 1; }
