#include "core/host/state.h"

#include <vector>

namespace {
std::vector<KvnResetFn>& Registry() {
  static std::vector<KvnResetFn> fns;  // filled during static initialisation
  return fns;
}
}  // namespace

void KVN_RegisterReset(KvnResetFn fn) { Registry().push_back(fn); }

void KVN_ResetAll() {
  for (KvnResetFn fn : Registry()) fn();
}
