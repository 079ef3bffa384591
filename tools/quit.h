// Program end and the InterCom receivers of the host commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sysexit.h"

struct IntercomPeer;

// Ends the session (QUIT and closing the main window): the AutoSTOre, then
// the quit script when one is set and was not started yet (the program goes
// on: the script's own QUIT ends it), else every device's notify hook with
// 0 and SYS_Quit with the code.  A file edited and not saved abandons the end
// (the innermost trap) with the question whether to save it; its answer runs
// QUIT again.
void COM_QuitRun(int code = 0);
// QUIT [return value]: ends the program with the value as exit code.
int COM_Quit(std::uintptr_t value);

// Receivers of InterCom messages.
void IC_RunCommand(const char* text);                                   // code 2
void IC_EvaluateAndAnswer(const char* text, const IntercomPeer& sender); // code 4
void IC_RunAndAnswer(const char* text, const IntercomPeer& sender);      // code 8

// Answers to this instance's own InterCom messages.
void IC_PingAnswered();                                           // code 1
void IC_ExecutionAnswered(bool failed);                           // codes 3 and 9
void IC_EvaluationAnswered(const std::uint8_t* data, std::size_t length);  // code 5
void IC_PeerIdle();                                               // code 7
void IC_Acknowledged();                                           // code 10

// The waiting marks of the INTERCOM commands, set when they send a message
// and cleared by the answers above.
struct IntercomWaits {
  std::int32_t ping = 0;
  std::uint32_t pingSent = 0;
  std::uint32_t roundTrip = 0;
  std::int32_t execution = 0;
  bool executionFailed = false;  // also: the peer could not evaluate
  std::int32_t evaluation = 0;
  std::int32_t idle = 0;
  std::int32_t acknowledge = 0;
};
IntercomWaits& IC_Waits();
