// CPU selection (SYStem.CPU, NEXTCPU), the CPU names that scripts see, the
// CPU record of the shared-resource back-ends, and the interface images of
// the debug interface (SYStem.PLOAD, SYStem.ALOAD and the built-in ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

extern CommandEntry EMU_CpuTable[];

// The current CPU number (0 NiosII, 1 NiosIIE, 2 NiosIIS, 3 NiosIIF).
std::uint16_t EMU_CpuNumber();
void EMU_SetCpuNumber(std::uint16_t cpu);
// The keyword of the current CPU ("NiosIIE").
std::string EMU_CpuKeyword();
// The part of the CPU description after its first word (the family "nios").
std::string EMU_GetCpuName();
const std::string& EMU_CpuList();
// The settings reset of the selection: CPU 0, NEXTCPU from the start.
void EMU_ResetCpuSelection();

void EMU_SelectCpu(int cpu);
int EMU_SetupCpu();
void EMU_SendCpuRecord();
void EMU_BuildCpuList();

int EMU_CmdCpu(std::uintptr_t value);
int EMU_CmdNextCpu(std::uintptr_t value);
// value 0: PLOAD (the debug interface), 1: ALOAD (the analyzer).
int EMU_CmdLoadImage(std::uintptr_t value);

// ---- Intel HEX images ---------------------------------------------------------------------------
// Parses an Intel HEX text into an image of at most capacity bytes.  Returns
// "" on success, else the message of the refusal ("!!illegal file",
// "!!wrong checksum"); a record whose sum is wrong is refused and not used.
std::string EMU_ParseIntelHex(const std::uint8_t* text, std::size_t length, std::size_t capacity,
                              std::vector<std::uint8_t>& image);

// ---- Image downloads ----------------------------------------------------------------------------
int EMU_DownloadImage(const std::vector<std::uint8_t>& image);
int EMU_DownloadPendingImage(int value);
void EMU_DownloadBuiltinImage();
void EMU_ForgetDownloadedImage();
const std::vector<std::uint8_t>& EMU_PendingImage();

// ---- Script functions ------------------------------------------------------------------------------
void EMU_FnCpu(void* result, const void* const* args);
void EMU_FnCpuIs(void* result, const void* const* args);
