// Hardware breakpoints and FLAG memory.
//
// Breakpoints planned onto the HARD implementation are realised by the debug
// hardware.  With the breakpoint flag memory (mode flag 0x40) they become
// address ranges with flag words, and only the ranges whose flags changed
// since the last planning run go to the hardware (message 21 kind 4).
// Without it they form the comparator plan, which only a hardware-comparator
// back-end could take; none is installed, so they fail with "#emu_nohard".
//
// The FLAG command group sets, clears, saves and loads the FLAG bytes that
// the hardware keeps per target address (bit 0 read, bit 1 write).  The FLAG
// data file: the 32-byte magic "korvane flag data" (blank-padded to 30
// characters, then 0x1A 0x00), then records of a 16-byte header (start
// offset, start access word, length n, kind; little-endian) and n bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/host/address.h"
#include "emu/emubreak.h"

struct CommandEntry;
struct EmuMessage;
struct MarksColumn;

// The range windows that FLAG.List and FLAG.ListModule ... open (see
// views/emurange.h) belong to the views: they register them at start-up;
// until then those commands open nothing.  Kept through resets.
struct FlagRangeWindows {
  int (*open)(const MarksColumn* descriptor, CommandEntry* options, CommandEntry* toolbar, int kind, void (*fill)(),
              std::size_t extraSize) = nullptr;
  int (*openList)(int itemKind, const MarksColumn* descriptor, CommandEntry* options, CommandEntry* toolbar,
                  int kind) = nullptr;
};
void FLAG_RegisterRangeWindows(const FlagRangeWindows& windows);

// ---- Hardware breakpoints -------------------------------------------------------------------------
// Builds the comparator plan: 1, -1 after "#emu_onlyoneadvbp", -2 after "#emu_toomhard".
int EMU_PlanHardComparators(BreakpointTable& main, BreakpointTable& plan);
// Planning step with a hardware-comparator hook; false when the run ends.
bool EMU_AllocateHardComparators(int flags);
// Planning step with flag memory; false when the run ends (key shown).
bool EMU_PlanFlagMemory(int flags);
// The code (0, 1, 2, 4, 8) of a data kind: 0 Read, 1 Write, 2-6 Alpha-Echo.
int EMU_FlagMemoryCode(int kind);
// Whether the last run changed the codes.
bool EMU_FlagMemoryCodesChanged();
void EMU_ResetFlagMemoryCodes();
// Forgets the previous flag-memory plan (the next run sends every range).
void EMU_ForgetFlagMemoryPlan();
bool EMU_FlagMemoryInUse();
// Set by the hardware layer when the flag memory cannot be used.
void EMU_SetFlagMemoryUnavailable(bool unavailable);
const BreakpointTable& EMU_FlagMemoryPlan();
// Sends the records (payload length bytes) of message 21 kind 4; its status.
int EMU_SendFlagMemoryRanges(EmuMessage* message, std::uint32_t payloadLength, std::uint32_t planIndex);

// ---- FLAG memory ------------------------------------------------------------------------------------
inline constexpr char kFlagFileMagic[] = "korvane flag data";
inline constexpr std::size_t kFlagFileMagicSize = 32;
inline constexpr std::size_t kFlagRecordHeader = 16;
inline constexpr std::uint32_t kFlagPiece = 4096;

// Writes the value (under the mask) into the FLAG byte of every byte of the
// range with message 71; the check of the last message.
int FLAG_WriteRange(int kind, std::uint8_t mask, const AddressValue& start, const AddressValue& end,
                    std::uint8_t value);
// FLAG_WriteRange in pieces of at most 4 KB with a user-break poll between them.
int FLAG_SetRange(int kind, std::uint8_t mask, const AddressValue& start, const AddressValue& end, std::uint8_t value);
// Clears the write (mode bit 0) or read FLAG bit over a list of address
// ranges (kind 512); -1 without FLAG memory or for another kind, else 0.
int FLAG_SetRangeList(int mode, int kind, const std::vector<std::pair<AddressValue, AddressValue>>& ranges);
// Over every mapped range of the memory mapper.
int FLAG_WriteMapped(int kind, std::uint8_t mask, std::uint8_t value);
// Reads the FLAG bytes of a range (the overlay-memory read); 1 or the status.
int FLAG_ReadRange(const AddressValue& start, std::uint32_t count, std::uint8_t* out);

// Whether the FLAG group is usable (QORN or a hardware with FLAG memory,
// mode flag 0x40); its group handler refuses it otherwise ("##cbf_lockcomm").
bool FLAG_Available();
// The STOre writer of FLAG: "FLAG.RESET", then one "F.S <range> /FLAG READ
// WRITE" line per run of bytes with equal read and write marks, then an
// empty line; nothing without FLAG memory.
int FLAG_StoreSetup(std::uintptr_t value);
int FLAG_Group(std::uintptr_t table);
extern CommandEntry FLAG_CommandTable[];
// The root rows of the breakpoint groups ("Break" and "FLAG").
extern CommandEntry EMU_BreakpointRootRows[];
