// Remote-control, assistant and inter-instance channels.
//
// Channels 0-7 are RCL channels (remote-control clients), 8 REMOTE (a remote
// front-end), 9 ASSIST (an assistant that watches the display), 10 InterCom
// (messages between instances) and 11 GDB.  Each configured channel owns one
// UDP socket, run by the channel driver DRV_NetAssistDriver (selection name
// "NETASSIST"); the dispatcher services the channels around every driver
// call (REM_BeforeDispatch, REM_AfterDispatch), mirroring selected requests
// to a connected client and merging the client's answers into the reply.
//
// Packets (numbers little-endian; control packets carry "KORVANE\0" at 8):
//   3  connect      client -> channel   4-5 transmit port, 6-7 receive port
//   19 connect ack  channel -> client   the connect packet, byte 0 = 19
//   4  disconnect   client -> channel
//   2  sync         client -> channel   16 bytes, 2-3 client bytes
//   18 sync answer  channel -> client   16 bytes, 2-3 client bytes
//   34 sync done    client -> channel   16 bytes
//   1  data         channel -> client   1 more flag, 2-3 client bytes, payload
//   17 data         client -> channel   1 more flag, 2-3 sequence, payload
//   6  notify       channel -> client   1 value, from 16 optional data
//   "+"             acknowledgement
//   0x44 InterCom   instance -> instance 1 kind | sub-kind << 4, 2-3 port
//
// A mirrored request reaches the client as the payload of a data message:
// one flags byte (bit 4 the toggle bit, bit 3 the repeat marker), then the
// request record without its length field (slot, operation, arguments).
// The client's data message answers with four merge bytes followed by input
// words for the core.
//
// Security: a channel listens on 127.0.0.1 unless its section names another
// address with "BIND=" (announced on the console at start).  While a client
// is connected, packets and connects from any other sender are refused.  A
// section that names peers with "PEER=address" or "PEER=address:port" (the
// port the peer sends from) takes a connect only from them; the others get
// the stranger warning.  The InterCom channel takes datagrams only from
// loopback senders, from peers named with "PEER=" in its section and from
// the instances it sent to.
//
// Load: a channel takes what it does not act on off its socket as soon as it
// looks (strangers' datagrams, and the client's data packets that are out of
// sequence, which are dropped and never count as a lost exchange), so that a
// flood cannot crowd out the client's packets; datagrams queued ahead of a
// connect are drained in one go.  The stranger warning goes to the console
// at most once a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/drv.h"

inline constexpr int kRemChannels = 12;
inline constexpr std::size_t kRemBufferSize = 16660;   // mirror and merge buffers
inline constexpr std::size_t kRemMessageLimit = 16640;  // joined messages, merged replies
inline constexpr std::uint16_t kRemDefaultPort = 20000;
inline constexpr int kRemRetries = 20;
inline constexpr std::uint32_t kRemReceiveTimeoutUs = 500000;
inline constexpr std::uint32_t kRemoteStartWaitUs = 2000000;  // for the REMOTE front-end at start

// Marks a channel started (mode, retry counter, connection) when the drivers
// start; RCL channels above 0 switch on client merging.
void REM_StartChannel(int channel);
void REM_BeforeDispatch(int channel, DrvRecord request);  // dispatcher-form request
int REM_AfterDispatch(int channel, DrvRecord reply, std::uint32_t timeoutUs);
// True when the channel may be read: channel option bit 2 set, the channel
// connected (or the InterCom channel) and data there within the time-out.
bool REM_Readable(int channel, std::uint32_t timeoutUs);
int REM_PollChannels();
void REM_SendNotify(int channel, std::uint8_t value, std::uint32_t length, const std::uint8_t* data);

// The channel services of the dispatcher, callable on their own.
// Receives one packet: its length, 0 when nothing came within the time-out,
// -1 when a control packet was handled (connect, disconnect), -2 on error.
int REM_ReceivePacket(int channel, std::uint32_t timeoutUs, std::uint8_t* buffer, std::size_t max,
                      bool acknowledge);
void REM_AcceptConnect(int channel);
// Waits up to the time-out for the REMOTE front-end's connect (whatever the
// channel option says); true when it is connected.
bool REM_AwaitRemote(std::uint32_t timeoutUs);
void REM_Disconnect(int channel);
void REM_Sync(int channel);
// Direction 1 sends the mirrored request, 2 receives the client's answer
// into the reply record, 0 does both; true when the exchange went through.
bool REM_Exchange(int channel, DrvRecord request, DrvRecord reply, int direction);

// State of a channel.
int REM_ChannelMode(int channel);
bool REM_ClientMerging();
bool REM_Connected(int channel);
int REM_RetryCounter(int channel);
int REM_ExchangeState(int channel);
std::uint16_t REM_LocalPort(int channel);  // 0 when no socket is bound
std::uint32_t REM_PacketLength();
bool REM_GdbBreakRequested();
bool REM_GdbWakeFlag();
// The channel sockets that the display back end watches for input.
const std::vector<int>& REM_ChannelSockets();

// The converters of the GDB channel: the request converter turns a mirrored
// request into a text for the client (result 0: send the text, 1: set the
// wake flag, 2: set the break-request flag); the reply converter turns a
// client packet (or the wake request "?") and the mirrored request into
// reply data (result nonzero: send its four answer bytes).  Nothing installs
// them in this program; without them the GDB channel exchanges nothing.
using RemGdbRequestConverter = int (*)(DrvRecord request, std::vector<std::uint8_t>& text);
using RemGdbReplyConverter = int (*)(const std::uint8_t* packet, std::size_t length, DrvRecord request,
                                     DrvRecord reply, std::uint8_t answer[4]);
void REM_SetGdbConverters(RemGdbRequestConverter request, RemGdbReplyConverter reply);

void DRV_EmptyRclDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_NetAssistDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
