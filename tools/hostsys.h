// The system commands of the host device: VERSION, OS, ZERO, CLOCK,
// TOOLBAR, STATUSBAR, SOFTKEYS and ABORT, the host's exit and notify hooks,
// the zero points of live and file times, the host clock and the script
// functions that read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CommandEntry;

extern CommandEntry COM_VersionTable[];
extern CommandEntry COM_OsTable[];
int COM_VersionGroup(std::uintptr_t value);
int COM_OsGroup(std::uintptr_t value);
int COM_Zero(std::uintptr_t value);
int COM_Clock(std::uintptr_t value);
int COM_Toolbar(std::uintptr_t value);
int COM_StatusBar(std::uintptr_t value);
int COM_Softkeys(std::uintptr_t value);
int COM_Abort(std::uintptr_t value);

// The host device's hooks.
void COM_HostExit(int code);
int COM_HostNotify(int code);

// The zero points of times, in timebase ticks: of the live time and of the
// trace file time; the refresh routine runs after the live zero changed.
std::int64_t COM_LiveZero();
std::int64_t COM_FileZero();
void COM_SetZeroRefresh(void (*refresh)());

// The host's clock: read anew on every call.
struct HostClock {
  std::uint32_t unixSeconds = 0;
  int second = 0, minute = 0, hour = 0;
  int day = 1;
  int month = 0;  // 0 to 11
  int year = 1970;
};
HostClock COM_ReadHostClock();
// A two-digit (or years-since-1900) year of the host as a full year.
int COM_FullYear(int hostYear);
// Adds whole seconds, carrying into minutes, hours, the day, the month and
// the year.
void COM_AdvanceClock(HostClock& clock, std::uint32_t seconds);
// "17. Dec 2026" and "09:05:01".
std::string COM_ClockDateText(const HostClock& clock);
std::string COM_ClockTimeText(const HostClock& clock);

// The return code of the last OS command (OS.RETURN).
int COM_OsReturnCode();
bool COM_SoftkeysOn();

// The six bytes of an Ethernet address as two hexadecimal digits each,
// joined by "-"; six zero bytes give the empty text.
void NET_FormatEthernetAddress(char* buffer, const std::uint8_t* address);

// The host's script functions (handed to the common table at start-up).
void COM_ProvideHostFunctions();
