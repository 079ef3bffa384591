// The Windows OS services of kvnview-win: clock, sleep, the program's path,
// the memory load, running programs, the version record, the host's hardware
// address, the temporary path and the raw file handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/host/drvslot.h"

// The microsecond clock: the low 32 bits, the high ones in *high.
std::uint32_t WIN32_GetTimeUs(std::uint32_t* high);
int WIN32_Sleep(std::uint32_t ms);
// The program's own path into a 256-byte buffer; its length.
int WIN32_GetProgramPath(char* buffer);
// The larger of the physical and the virtual memory load, per mille.
int WIN32_GetMemoryLoad();
// Runs a command line: without waiting 0; waiting, its exit code; -1 when it
// could not be started.
int WIN32_RunProgram(const char* commandLine, bool wait);
// Starts a program with a command line, shown normally, without waiting:
// 0, or -1 when it could not be started.
int WIN32_RunCommand(const char* commandLine);
// The 5-byte version record (platform, major, minor, service pack major and
// minor) as reply data; the reply.
DrvRecord WIN32_OsVersionRecord(DrvRecord reply);
// Two zero bytes and the six bytes of an Ethernet address: 1, else 0.
// First through the SNMP agent's interface table, then through NetBIOS.
int WIN32_GetHardwareAddress(std::uint8_t* buffer);
// Whether six address bytes are a real Ethernet address: not "DEST", not a
// dial-up (" RAS") pseudo address, not all zero.
bool WIN32_UsableEthernetAddress(const std::uint8_t* address);
// The system's temporary path into a 256-byte buffer; its length.
int WIN32_GetTempPath(char* buffer);
// The file-system error code of the last Windows error (kept as the last
// file error; written to the diagnostic log when one is open).
std::uint16_t WIN32_MapLastError();
std::uint16_t WIN32_MapError(std::uint32_t windowsError);
std::uint16_t WIN32_LastFileError();
// Raw handles: the count or position, or the negated file error code.
long WIN32_FileRead(std::uintptr_t handle, void* buffer, std::size_t count);
long WIN32_FileWrite(std::uintptr_t handle, const void* data, std::size_t count);
long long WIN32_FileSeek(std::uintptr_t handle, std::int64_t position);

// The diagnostic log of the file-system driver ("DIAG"): opened in the
// current directory, an earlier one closed first.
void WIN32_OpenDiagLog();
void WIN32_CloseDiagLog();
bool WIN32_DiagLogOpen();

// The clock's fallback without a performance counter (tests force it).
void WIN32_SetPerformanceCounterUsable(bool usable);
