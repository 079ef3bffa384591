// The reader of ".debug_frame" (DWARF 2/3 call-frame information): CIE
// records and frame rows of the current program, whose contents are the
// frame-program byte code of symbols/framerule.h.  It runs in the loader's
// time slices, one entry at a time.
//
// The section comes from outside: it is read whole into memory (its place
// in the file is checked by the loader) and every field is checked against
// its entry and the section.  A damaged header is "#load_wrongitem"; a frame
// program with an unknown instruction, an operand that runs past its entry
// or more byte code than one row may hold warns "#load_wwrongitem" and
// loses the rest of its entry only.
#pragma once

#include <cstdint>

#include "symbols/dwarf.h"
#include "symbols/symrec.h"

// The ".debug_frame" section of the running load.
struct DwarfFrameSection {
  std::uint32_t fileOffset = 0;
  std::uint32_t size = 0;
  std::uint32_t cieBase = 0;  // subtracted from the CIE pointers of the entries
  bool bigEndian = false;
  AccessWord access = 0;      // of the frame rows: the load's program space
  // Overlay mode: the page entries of the section (offset of an FDE's
  // initial-location field, page), ascending, ended by the offset all ones;
  // null: off.
  const DwarfOverlayEntry* overlays = nullptr;
};

// The smallest byte-code buffer of DWARF_ReadFrameTable; the byte code of
// one row may fill it up to the last kFrameBufferReserve bytes.
inline constexpr std::uint32_t kFrameBufferSize = 180480;
inline constexpr std::uint32_t kFrameBufferReserve = 256;

void DWARF_SetFrameSection(const DwarfFrameSection& section);
// Reads the section from the running job's file and starts at its first
// entry with an empty CIE table.
void DWARF_BeginFrameTable();
// Reads entries until the end of the section: 0 at the end, 1 when it
// stopped early (the time slice of the job passed, or an entry was
// abandoned; the caller calls again).  The buffer holds the byte code under
// construction.
int DWARF_ReadFrameTable(std::uint8_t* buffer, std::uint32_t size);
// The reader as a load step of other object formats: 1 while not finished.
int DWARF_LoadFrameTable(bool bigEndian);
// Grows the CIE table to 2n + 200 slots; an index above the section size is
// "#load_typeov".
void DWARF_GrowCieTable(std::uint32_t n);
// The section offset reached (bytes read so far).
std::uint32_t DWARF_FrameTableOffset();
// Frees the section copy and the CIE table.
void DWARF_EndFrameTable();
