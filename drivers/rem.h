// Remote-control, assistant and inter-instance channels.
//
// Channels 0-7 are RCL channels, 8 REMOTE, 9 ASSIST, 10 InterCom, 11 GDB.
// The dispatcher services them around every driver call.
#pragma once

#include <cstdint>

#include "drivers/drv.h"

inline constexpr int kRemChannels = 12;

// Marks a channel started (mode, retry counter, connection) when the drivers
// start; RCL channels above 0 switch on client merging.
void REM_StartChannel(int channel);
void REM_BeforeDispatch(int channel, DrvRecord request);  // dispatcher-form request
int REM_AfterDispatch(int channel, DrvRecord reply, std::uint32_t timeoutUs);
int REM_PollChannels();
void REM_SendNotify(int channel, std::uint8_t value, std::uint32_t length, const std::uint8_t* data);

// State of a channel as the start left it.
int REM_ChannelMode(int channel);
bool REM_ClientMerging();

void DRV_EmptyRclDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_NetAssistDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
