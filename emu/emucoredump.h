// The core dump of the debug controller: when the link to the controller
// fails in a way that points to the controller itself (an answer that never
// comes, a queue slot never answered, a self test that does not finish, or
// the hidden command CORESCC), the controller's memory, the host's message
// slots and a header that identifies the program run go to "corefcc.kvn" in
// the current directory.  Afterwards the memory image answers every message,
// so that nothing more is sent to the hardware.  At most one core dump is
// made per program run.
//
// File layout: a 256-byte header, controller memory 0x0-0x1FFFF, the slot
// block (slots x 16568 bytes) and, when the controller agreed to go on,
// controller memory 0x8800000-0x97FFFFF.  Writing stops at the first failed
// read or write; what was written stays.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kCoreDumpFile = "corefcc.kvn";
inline constexpr std::size_t kCoreDumpHeaderSize = 256;
inline constexpr std::uint32_t kCoreDumpLowEnd = 0x20000;        // controller memory 0 to here
inline constexpr std::uint32_t kCoreDumpHighStart = 0x8800000;
inline constexpr std::uint32_t kCoreDumpHighSize = 16u << 20;    // 16 MB
inline constexpr std::uint32_t kCoreDumpBlock = 4096;
inline constexpr std::uint32_t kCoreDumpMarker = 0x4014;         // "CORE" when the controller is ready

// Reason codes of the header.
inline constexpr int kCoreDumpSlotInFlight = 1;
inline constexpr int kCoreDumpNoAnswer = 3;
inline constexpr int kCoreDumpSelfTest = 4;

// EMU_SaveCoreDump (reason) is declared with the system state (emu/emusys.h).

// The bytes saved so far of the 16 MB part, and whether a core dump was
// made in this program run.
std::uint32_t EMU_CoreDumpBytesSaved();
bool EMU_CoreDumpDone();

// The hint line that asks the user to send the zipped file to the maker's
// support; at most capacity bytes with the terminating zero.
void EMU_CoredumpHint(char* buffer, std::size_t capacity);
