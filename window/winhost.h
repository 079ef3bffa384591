// Replies and requests on the host channels: answers to remote-control
// clients, InterCom messages to other instances, plug-in messages and the
// start-up state word.  Each goes through the host request path as a driver
// request; replies that carry input words are queued like screen input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An InterCom peer: the handle of the peer (-1 when its text was invalid),
// its port and flags.  The sender record of a received message has the same
// fields and addresses the reply.
struct IntercomPeer {
  std::uint32_t handle = 0;
  std::uint16_t port = 0;
  std::uint8_t flags = 0;
  std::string text;
};
inline constexpr std::uint32_t kIntercomNoPeer = 0xFFFFFFFFu;

// Host operations of these requests (slot 0).
inline constexpr std::uint8_t kHostOpRemoteReply = 0x22;
inline constexpr std::uint8_t kHostOpPluginMessage = 0x24;
inline constexpr std::uint8_t kHostOpRemoteReplyN = 0x25;
inline constexpr std::uint8_t kHostOpStartState = 0x26;

void HOST_SendRemoteReply(int channel, std::uint16_t value, const std::uint8_t* data, std::size_t length);
void HOST_SendRemoteStatus(int channel, std::uint16_t value);

// The plug-in message block: the data and length that the next plug-in
// message carries (with null data only the length is sent).
void HOST_SetPluginData(const std::uint8_t* data, std::uint32_t length);
void HOST_SendPluginMessage(int kind, int value);

int IC_FindSlot();                 // the InterCom channel's slot, 0 when none
std::uint16_t IC_OwnPort();
void IC_SendReply(const std::uint8_t* data, std::size_t length, const IntercomPeer& peer);
std::uint16_t IC_LastStatusLength();
std::uint32_t IC_LastStatus();

// Fills the peer from its text "name:port[.flags]" (flags in binary digits)
// and looks the name up through the InterCom channel: 0 when the lookup
// answered, -1 for an invalid text (nothing is sent), a missing channel or a
// lookup without answer.
int IC_ParsePeer(const char* text, IntercomPeer& peer);

// The download channel (fast program loading): -1 when there is none.
int DL_FindSlot();         // its slot, 0 when none
int DL_CheckAvailable();   // 0 available, -2 not
// Asks the channel to load a file: 0 with its handle and value, -2 when the
// channel did not load it.
int DL_LoadFile(const char* name, std::uint32_t* handle, std::uint16_t* value);
// The message key that reports a download result (-1 "#emu_hipernotav",
// -2 "#emu_hipernnf"), null for success.
const char* DL_ErrorKey(int result);
// Sends a batch to the server of the handle; the reply goes to the
// callback, which is not called while the channel has not answered.
using DlReplyFn = void (*)(const std::uint8_t* data, std::size_t length);
void DL_SendData(const std::uint8_t* data, std::size_t length, std::uint32_t target, DlReplyFn reply);

void HOST_SetStartState(std::uint32_t state);
std::uint32_t HOST_GetProcessId();
// Five bytes of host version information (zeros when the host gives fewer).
void HOST_GetOsVersion(std::uint8_t* buffer);
int SYS_DeviceInstanceNumber();
