// The step recorder (ART): the register history that Register.UNDO and
// Register.REDO step through.
//
// Minimal for now: the register history is kept (a ring of register blocks
// noted before each change) and the HLL steps record their instruction
// sequences into a ring; arming, the trace objects and the commands come
// with the trace methods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/address.h"

// The registers are about to change: the current block is noted.
void ART_NoteRegisterChange(int code);
// Steps back (0) or forward (1) through the history and writes the block
// found to the target; 0 at the end of the history.
int ART_StepRegisterHistory(int direction);
// The number of blocks held.
int ART_HistoryCount();

// One recorded step of the ring.
struct ArtEntry {
  std::uint32_t kind = 0;           // 13: an instruction of an HLL step sequence
  std::uint32_t discontinuity = 0;  // 1: no program flow recorded since the previous entry
  std::uint32_t length = 0;         // bytes used in data
  std::uint8_t data[16] = {};
  std::uint64_t time = 0;
  AddressValue address;
};
inline constexpr std::size_t kArtDefaultCapacity = 256;
// Records one instruction that an HLL step ran over (address, its opcode
// bytes).  With replace, a newest entry of kind 1 at the same address is
// overwritten instead of adding one.  The oldest entries are overwritten when
// the ring is full.
void ART_RecordHllStep(const AddressValue& address, std::uint32_t length, const std::uint8_t* data, bool replace);
// The recorded entries, oldest first.
std::vector<ArtEntry> ART_Entries();

// The ART trace method: the ring above as a trace source (records -n .. -1,
// the newest -1), its state byte and its command group.
struct CommandEntry;
struct TraceSource;
extern CommandEntry ART_CommandTable[];
// Registers ART with the trace methods (at start-up; again after each reset).
void ART_RegisterMethod();
TraceSource& ART_Source();
std::uint8_t& ART_State();
