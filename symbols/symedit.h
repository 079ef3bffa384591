// Editing the symbol database by command: symbols made by hand in the user
// program (sYmbol.NEW, sYmbol.CREATE), changes of loaded symbols
// (sYmbol.Modify), deleting programs (sYmbol.Delete) and the reset of the
// symbol settings and database (sYmbol.RESet).
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct SymbolRecord;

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

// The scope argument of the commands that act on a part of the database: a
// symbol path (that symbol and every record below it) or an address range
// (records whose start lies in it, in its space when spaces are in use);
// none: everything.
struct SymScope {
  const SymbolRecord* symbol = nullptr;
  AddressValue from{0, 0};
  std::uint32_t to = 0xFFFFFFFFu;
  bool any = false;
  bool Holds(const SymbolRecord* r) const;
};
SymScope SYM_ParseRangeOrSymbolArg();

// Resets the symbol settings and the whole database.
void SYM_Reset();

// Enters sYmbol.NEW, CREATE, Modify, Delete and RESet in the sYmbol group.
void SYM_RegisterEditCommands();
