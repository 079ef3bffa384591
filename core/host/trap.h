// Error unwinding.
//
// Raising an error shows its message and abandons the running command: the
// raiser throws a TrapJump, and the innermost trap catches it.  A trap is a
// try block at the places that set one: CBF_TryCall (the parser trap) and the
// system trap of the main loop (and of a nested loop).  Nothing else catches a
// TrapJump; code between raiser and trap must stay exception-safe (RAII).
#pragma once

#include <cstdint>
#include <string>

struct TrapJump {
  enum class Kind : std::uint8_t {
    Error,  // WIN_Error and relatives: the full unwinding (parse stack, ON ERROR)
    Parse,  // CBF_Error and relatives: straight to the innermost parser trap
  };
  Kind kind = Kind::Error;
  std::string key;  // the message key; empty when the message line was set already
};
