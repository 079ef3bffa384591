// Remote-API message server.
//
// Other programs control a running instance through the remote-control
// channels: a debug-API message arrives as a request of kind "t" in the
// input queue and is handed to RAPI_Server with the client number.  The
// server decodes the message, runs it against the services of the system,
// removes its words from the queue and answers through HOST_SendRemoteReply
// with a reply word (message identifier in the high byte, status in the low
// byte) and the reply data.
//
// Message words, as queue positions: W(1) the request word (its low byte
// the message length n in bytes, counted from word 2), W(2) the command
// code (low byte) and the message identifier (high byte), W(3) on the
// arguments; L(i) is the 32-bit value of W(i) (low) and W(i+1).
//
// A message whose words are not all queued, or whose counts pass them, is
// answered with status 0xFF and only its queued words are taken; replies
// are bounded by the host request buffer.  An operation of run control that
// abandons itself with an error (shown on the message line as for a command)
// answers the error code as the status instead; the message is taken all
// the same.
#pragma once

#include <cstdint>

#include "core/host/address.h"

inline constexpr std::uint8_t kRapiStatusOk = 0x00;
inline constexpr std::uint8_t kRapiStatusUnsupported = 0xFF;

// Handles the message at the head of the input queue; 0, or 1 after the FDX
// receive, send and close commands and the pass-through commands.
int RAPI_Server(int client);

AccessWord RAPI_AccessWord(std::uint32_t code);
AccessWord RAPI_AccessWordOrNone(std::uint32_t code);  // 0 for the code 0xFFFF
// The message words of the request being served (0 beyond what is queued).
std::uint16_t RAPI_Word(int i);
std::uint32_t RAPI_Long(int i);

// Notifications to the registered IDE clients.
void RAPI_NotifyBreakpointsChanged();
void RAPI_NotifyBreakpointTransfer();
void RAPI_NotifyStateChange();

// The stream channels of the streaming analyzer: handles 0xFFFFFF00 to
// 0xFFFFFF0F of the FDX messages.  Open (161) of a name that begins with
// "@kestowrand:" opens one; receive (162, 163) passes W(5) as the flags
// (0x40 framed) and, when the message has it, W(6) as the length of the
// client's buffer (at most 4096); a receive that parks its request is
// answered later with its reply word.  Until the owner registers them (null
// withdraws them) these handles are refused.
struct RapiStreamChannels {
  int (*open)();
  int (*receive)(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t flags, std::uint32_t length, bool noWait,
                 std::int32_t client, std::int32_t replyWord);
  int (*send)(const std::uint8_t* data, std::uint32_t length, bool noWait);
  int (*close)(std::uint32_t handle);
};
void RAPI_SetStreamChannels(const RapiStreamChannels* channels);
// A receive result: the request waits for data and is answered later.
inline constexpr int kRapiReceiveParked = -2;

// Registration state (one bit per client 0 to 7).
std::uint8_t RAPI_StateMask();
std::uint8_t RAPI_BreakpointMask();
bool RAPI_BreakpointTransfer();
void RAPI_SetBreakpointTransfer(bool on);
