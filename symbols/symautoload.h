// Autoloading: address ranges whose program is loaded by a command the
// first time a lookup or an event meets them.  Entries are made by hand
// (sYmbol.AutoLOAD.Create), by the process and library events of the
// target's monitor and of the GDB back end (SYM_AutoLoadDefine) and from the
// process list of an RTOS extension (SYM_AutoLoadCheck).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

inline constexpr std::uint32_t kAutoLoadDynamicClass = 0x3F100000u;
inline constexpr std::size_t kAutoLoadProcessNameMax = 256;

// Makes or refreshes the dynamic entry at the address (a process or library
// event).  Nothing happens before sYmbol.AutoLOAD.CHECKLINUX set the prefix.
void SYM_AutoLoadDefine(std::uint32_t kind, std::uint32_t space, std::uint32_t address, std::uint32_t extra,
                        const char* path);
// Brings the dynamic entries in line with the process list; unforced only
// when the list changed.
void SYM_AutoLoadCheck(bool forced);

// One process of an RTOS extension's process list.
struct AutoLoadProcess {
  std::uint32_t space = 0;
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  std::uint32_t kind = 0;
  std::uint32_t extra = 0;
  std::string name;
};
// The reader of the process list: false when there is no list; changed
// tells whether it changed since the last read.
using AutoLoadProcessReader = bool (*)(std::vector<AutoLoadProcess>& out, bool* changed);
void SYM_SetProcessListReader(AutoLoadProcessReader reader);

// The command text of a dynamic entry (prefix, quoted name, numbers); empty
// when the name cannot stand in a command line (a double quote, "&", ";" or
// a control character).
std::string SYM_AutoLoadCommandText(const std::string& name, std::uint32_t kind, std::uint32_t address,
                                    std::uint32_t extra, std::uint32_t space);

// Each stop of the target: the process list is checked while the
// automatic check (sYmbol.AutoLOAD.CHECK ON) is on.
void SYM_AfterTargetStop();

// The database reset: no prefix, no automatic check, no entries.
void SYM_ResetAutoLoadSettings();

extern CommandEntry SYM_AutoLoadCommandRows[];
