// The INTERCOM group of the host device: commands sent to other running
// instances over the InterCom channel (ping, execute, evaluate, wait for
// idle) and the five pipes that scripts open, read and write.
#pragma once

#include <cstdint>

struct CommandEntry;

extern CommandEntry IC_CommandTable[];
int IC_CmdGroup(std::uintptr_t value);

// The host's script functions INTERCOM.PING (peer) and INTERCOM.PORT().
void IC_FnPing(void* result, const void* const* args);
void IC_FnPort(void* result, const void* const* args);

// The pipe slots: the number of slots and whether one is open.
inline constexpr int kIntercomPipes = 5;
bool IC_PipeOpen(int pipe);
