#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/state.h"
#include "core/trap.h"

namespace {

struct CbfExecState {
  int trapDepth = 0;
  int executionMode = kCbfPreview;
  int source = kCbfSourceProgram;
  int executing = 0;  // nesting of CBF_Execute calls in progress
};
CbfExecState g_cbf;

void CbfExecReset() { g_cbf = CbfExecState{}; }
KvnResetRegistration g_cbfExecReset(CbfExecReset);

// Restores the trap depth however the call ends.
struct TrapDepthGuard {
  int saved;
  TrapDepthGuard() : saved(g_cbf.trapDepth) { ++g_cbf.trapDepth; }
  ~TrapDepthGuard() { g_cbf.trapDepth = saved; }
};

void RunCommandText(void* argument) {
  const char* text = static_cast<const char*>(argument);
  while (*text == ' ' || *text == '\t') ++text;
  // Minimal for now: the command tables arrive with the command processor;
  // until then an empty line does nothing and every command is unknown.
  if (*text) WIN_Error("##cbf_invcomm");
}

}  // namespace

int CBF_TryCall(CbfTrapFn function, void* argument) {
  TrapDepthGuard guard;
  try {
    function(argument);
  } catch (const TrapJump&) {
    return 0;
  }
  return 1;
}

int CBF_TrapDepth() { return g_cbf.trapDepth; }
void CBF_SetTrapDepth(int depth) { g_cbf.trapDepth = depth; }

int CBF_Execute(const char* text) {
  struct ExecutingGuard {
    int mode;
    int source;
    ExecutingGuard() : mode(g_cbf.executionMode), source(g_cbf.source) {
      ++g_cbf.executing;
      g_cbf.executionMode = kCbfExecute;
      g_cbf.source = kCbfSourceProgram;
    }
    ~ExecutingGuard() {
      --g_cbf.executing;
      g_cbf.executionMode = mode;
      g_cbf.source = source;
    }
  } guard;
  WIN_ClearErrorShown();
  int ok = CBF_TryCall(&RunCommandText, const_cast<char*>(text ? text : ""));
  CBF_FinishLine(ok);
  return ok;
}

void CBF_FinishLine(int mode) {
  // Minimal for now: there is no parse stack or typed line to restore yet;
  // the line's execution ends and later messages are not state output.
  (void)mode;
  if (g_cbf.executionMode == kCbfPreview) return;
  g_cbf.executionMode = kCbfPreview;
  g_cbf.source = kCbfSourceProgram;
}

int CBF_ExecutionMode() { return g_cbf.executionMode; }
int CBF_CommandSource() { return g_cbf.source; }
bool CBF_Executing() { return g_cbf.executing > 0; }
