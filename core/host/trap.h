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
#include <string_view>

struct TrapJump {
  enum class Kind : std::uint8_t {
    Error,  // WIN_Error and relatives: the full unwinding (parse stack, ON ERROR)
    Parse,  // CBF_Error and relatives: straight to the innermost parser trap
  };
  Kind kind = Kind::Error;
  std::string key;  // the message key; empty when the message line was set already
};

// ---- Raising below the message line --------------------------------------------
// The host services and the instruction-set core raise their errors and
// warnings through these.  The message layer registers the routines that
// show them on the message line (an error routine shows its message and then
// throws; it never returns).  Until then an error throws a TrapJump that
// carries its key, and warnings, fatal texts and search items are dropped.
struct TrapReporter {
  void (*error)(const char* key) = nullptr;
  void (*warning)(const char* key) = nullptr;
  void (*show)(const char* key) = nullptr;  // shows an error and goes on
  void (*fatal)(std::string_view text) = nullptr;
  void (*searchItem)(std::string_view text) = nullptr;
  void (*messageArg)(int slot, std::string_view text) = nullptr;
};
void TRAP_SetReporter(const TrapReporter& reporter);

[[noreturn]] void TRAP_Error(const char* key);  // key may be null: the message is shown already
void TRAP_Warning(const char* key);
void TRAP_ShowError(const char* key);  // the message of an error, without raising it
void TRAP_FatalError(std::string_view text);
void TRAP_SetSearchItem(std::string_view text);
void TRAP_SetMessageArg(int slot, std::string_view text);  // an argument of the next message
