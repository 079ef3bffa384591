// Host driver (slot 0, "operating system"): exit, shell commands with
// optional capture, date and time, program arguments, environment, host
// identity, the collective poll and the remote-channel operations.
#pragma once

#include <cstdint>

#include "drivers/drv.h"

void DRV_HostDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// A screen reply left by operation 33 waits to be collected.
bool HOST_ScreenReplyPending();
// A captured shell output is open for reading (operation 5, mode 2).
bool HOST_CaptureOpen();
// Set by the forwarding host driver for exit requests sent to a remote end.
void HOST_SetRemoteExitFlag();
bool HOST_RemoteExitFlag();
// Channel option word of operation 38; bit 2 lets the channels listen.
std::uint32_t HOST_ChannelOptions();

#ifndef _WIN32
// Runs a command with "/bin/sh -c" and waits for it.  With outputFd >= 0 the
// child's standard output and standard error go to that descriptor; the
// program's own descriptors are never touched.  Returns the wait status, or
// -1 when the shell could not be started.
int HOST_RunShellCommand(const char* command, int outputFd);
#else
// Windows: runs a command line (the platform's); waiting, its exit code,
// else 0 (the program started shown normally); -1 when it could not be
// started.
int HOST_RunCommandLine(const char* commandLine, bool wait);
#endif
