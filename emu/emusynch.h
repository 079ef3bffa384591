// Synchronised run control between instances (SYnch): an instance that
// starts, steps or breaks its target sends the request to the instances it
// is connected to; an instance that receives a request from one of them
// performs the same action when its settings allow it.
//
// Messages travel over the InterCom channel: 16, 2, then 'M' and a letter
// (request), 'A' and a letter (acknowledgement) or 'C' (ignored).  Requests
// are taken only from the instances named by SYnch.Connect (address and
// port); anything else, and every malformed datagram, is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "window/winhost.h"

struct CommandEntry;

extern CommandEntry EMU_SynchTable[];

inline constexpr std::size_t kSynchPeersMax = 16;
inline constexpr std::size_t kSynchStartDataMax = 1024;
inline constexpr std::uint32_t kSynchTimeoutMs = 2000;

struct SynchPeer {
  IntercomPeer peer;
  bool acknowledged = false;
  bool hasData = false;
  std::uint8_t dataByte = 0;
  std::uint16_t dataWord = 0;
  std::vector<std::uint8_t> data;
};

struct SynchState {
  std::uint8_t masterGo = 0, masterBreak = 0, masterStep = 0;
  std::uint8_t slaveGo = 0, slaveBreak = 0, slaveStep = 0;
  std::uint8_t on = 0;
  bool connected = false;
  std::vector<SynchPeer> peers;
  std::vector<std::string> names;
  // The settings that run control uses (copied while synch is ON).
  std::uint8_t active[6] = {};
  // The pending acknowledgement and the peer that sent the last request.
  std::uint8_t ack[8] = {};
  std::size_t ackLength = 0;
  IntercomPeer ackPeer;
  // Wait flags.
  std::int32_t acksPending = 0;
  std::int32_t releasePending = 0;  // 1 or 2
  std::int32_t startPending = 0;
  // My own start data (method 1).
  std::uint8_t ownDataByte = 0;
  std::uint16_t ownDataWord = 0;
};
SynchState& SYNCH_State();

// The sender of InterCom datagrams (tests replace it).
using SynchSendFn = void (*)(const std::uint8_t* data, std::size_t length, const IntercomPeer& peer);
void SYNCH_SetSender(SynchSendFn send);
// How peer names are resolved (tests replace it): 0 when the text names a
// reachable peer.
using SynchResolveFn = int (*)(const char* text, IntercomPeer& peer);
void SYNCH_SetResolver(SynchResolveFn resolve);

void SYNCH_Apply();
void SYNCH_Reset();
// The synchronisation method of the debug hardware: 0 none, 1 or 2.
int SYNCH_Method();
// Byte 36 of the polling message: the six active settings as bits 0x01-0x20.
std::uint8_t SYNCH_PollingFlags();

// ---- Hooks of run control ----------------------------------------------------------------------------
int SYNCH_NotifyStart(char letter);
void SYNCH_PrepareStart(std::uint32_t startFlags);
void SYNCH_WaitAfterStart();
void SYNCH_ReleaseStart();
void SYNCH_SendPendingAck(int eightBytes);
void SYNCH_HandleMessage(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender);

int SYNCH_Store(std::uintptr_t value);
// The SYnch dialog (emu/emusysdlg.cpp): the switches, the connected
// instances and the local InterCom port.
void SYNCH_OpenWindow();
