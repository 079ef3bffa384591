// Code overlays: pages of code or data that share one address range and are
// told apart by a space id in their access words.  The sections live in the
// overlay table of the symbol database (symbols/symaddinfo.h); this file has
// the lookups that the breakpoint and memory code ask, the detection of the
// loaded pages and the sYmbol.OVERLAY commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/symaddinfo.h"

struct CommandEntry;

// The ID address without an access class gets this one.
inline constexpr std::uint32_t kOverlayIdAccess = 0x11000000u;
// The page of a section as the memory reads name it: the space id with
// these access bits.
inline constexpr std::uint32_t kOverlayPageAccess = 0xE0000u;

// The space id of a section (the low 16 bits of its access word).
inline std::uint32_t SYM_OverlaySpaceId(const OverlaySection& s) { return s.id & 0xFFFFu; }

// The first section in sorted order with that space id whose range holds
// the address; null when none.
const OverlaySection* SYM_FindOverlaySection(std::uint32_t spaceId, std::uint32_t address);
// The space id of the first active section whose range holds the address;
// 0 when none.
std::uint32_t SYM_ActiveOverlayAt(std::uint32_t address);
// Marks the sections whose ID word holds their ID value as active (read
// errors leave a section inactive and are shown, never raised).
void SYM_DetectActiveOverlays();

// The reader of 32-bit target words (target byte order): 1 when done.  The
// debugger's memory layer by default; tests install their own.
using OverlayWordReader = int (*)(const AddressValue& address, std::uint32_t* value);
OverlayWordReader SYM_SetOverlayWordReader(OverlayWordReader reader);

// The lines of the overlay list: a header, then one line per section (with
// modules: one per module name, at least one per section).  Columns are
// separated by the column-separator character 16.
std::vector<std::string> SYM_OverlayListLines(bool modules, bool storage);

// sYmbol.OVERLAY.
extern CommandEntry SYM_OverlayCommandRows[];
