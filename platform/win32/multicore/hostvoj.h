// HostVOJ: the module-bus driver that carries the messages to the debug
// hardware over the multicore link to the outside server program
// ("vojtcpipserver.exe" with "hostvoj.dll").  Its section's lines "CORE=",
// "PORT=", "NODE=", "SERVER=" and "LIB=" set it up.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/drvslot.h"
#include "platform/win32/multicore/vojsettings.h"

struct EmuMessage;

void HOSTVOJ_Driver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void HOSTVOJ_SetDefaults();
void HOSTVOJ_ConfigLine(const char* line, DrvRecord reply);
// 1 started; 0 with the reasons in the text.
int HOSTVOJ_Start(char* text, std::size_t size);
void HOSTVOJ_Stop();
// The message execute function of the HostVOJ mode: the size word's low
// half the request size, its high half the reply capacity (0: 15504); the
// reply size.
int HOSTVOJ_ExecuteMessage(EmuMessage& message, std::uint32_t sizeWord, std::int32_t headerParameter);
// 1 done, 147 link failure, 153 no connection.
int HOSTVOJ_Transact(EmuMessage& message, std::uint32_t requestSize, std::uint32_t capacity,
                     std::uint32_t* replySize);

const HostVojSettings& HOSTVOJ_Settings();
// The server command line of a start ("" when this core only connects).
std::string HOSTVOJ_ServerCommandLine();
bool HOSTVOJ_Connected();

// The driver under its name and the back-end of the message layer.
void WIN32_RegisterHostVoj();
