// The streaming analyzer's state: the set-up, the recording and the decode
// configuration, one instance each for the life of the program.
#include "trace/stream/systrace.h"

WexlantorSetup& SYSTRACE_Setup() {
  static WexlantorSetup setup;
  return setup;
}

WexlantorRecording& SYSTRACE_Recording() {
  static WexlantorRecording recording;
  return recording;
}

WexlantorDecodeConfig& SYSTRACE_DecodeConfig() {
  static WexlantorDecodeConfig config;
  return config;
}

WexlantorState SYSTRACE_State() { return SYSTRACE_Recording().state; }

bool SYSTRACE_Present() { return SYSTRACE_Setup().present; }
