// Module state.
//
// Every module keeps its globals in one state struct with a reset function
// that puts it back to its start-up value.  The reset is registered once, so
// KVN_ResetAll() can bring the whole program back to a clean start (tests do
// that before each case).
//
//   struct SysState { ... };
//   static SysState g_sys;
//   static void SysReset() { g_sys = SysState{}; }
//   static KvnResetRegistration g_sysReset(SysReset);
#pragma once

using KvnResetFn = void (*)();

void KVN_RegisterReset(KvnResetFn fn);
void KVN_ResetAll();

struct KvnResetRegistration {
  explicit KvnResetRegistration(KvnResetFn fn) { KVN_RegisterReset(fn); }
};
