// Editing the symbol database by command: symbols made by hand in the user
// program (sYmbol.NEW, sYmbol.CREATE), changes of loaded symbols
// (sYmbol.Modify), deleting programs (sYmbol.Delete) and the reset of the
// symbol settings and database (sYmbol.RESet).
#pragma once

#include <cstdint>

// The access word of an address given without an access class.
inline constexpr std::uint32_t kSymAllClasses = 0x3F100000u;

// Marker kinds of sYmbol.NEW.MARKER.
inline constexpr std::uint32_t kMarkerKEntry = 0x1, kMarkerKExit = 0x2, kMarkerFEntry = 0x4, kMarkerFExit = 0x8,
                               kMarkerKBackdoor = 0x10, kMarkerFBackdoor = 0x20, kMarkerKBegin = 0x40,
                               kMarkerKEnd = 0x80, kMarkerCleanup = 0x100, kMarkerFExitInt = 0x200,
                               kMarkerIgnore = 0x400;

// True while sYmbol.NEW (not sYmbol.CREATE) is in force: every record is
// merged into the indexes at once.
bool SYM_ImmediateCommit();

// Resets the symbol settings and the whole database.
void SYM_Reset();

// Enters sYmbol.NEW, CREATE, Modify, Delete and RESet in the sYmbol group.
void SYM_RegisterEditCommands();
