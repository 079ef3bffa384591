// Settings scripts: the STOre, AutoSTOre and ClipSTOre commands that
// collect the components' settings (written through core/storewrite.h) into
// a script, and the settings block that data files carry at their end.
#pragma once

#include <cstdint>
#include <string>

#include "core/storewrite.h"

struct BufferedFile;
struct CommandEntry;
struct SystemDevice;

// The first line of a settings script, a log or a history file: "// ", the
// instance identifier, a blank and the date and time.
std::string COM_ScriptHeader();

// ---- Embedded blocks ------------------------------------------------------------------------
// The block at the end of a data file (see COM_BeginEmbeddedStore).
// Copies the block that ends the source file to the destination's current
// position; 0 on success, non-zero when the source has no block or the
// write failed.
int COM_CopyEmbeddedStore(BufferedFile* destination, BufferedFile* source);
// The length of the data in front of the file's block (the file length when
// it has none).
std::uint64_t FILE_GetTrailerOffset(BufferedFile* file);
// Runs the block's lines as a script; 0 when it ran, non-zero when the file
// has no block.  The lines come from a data file: OS commands are refused
// while they run.
int FILE_RunTrailerScript(BufferedFile* file);

// ---- Commands -----------------------------------------------------------------------------------
// The component tables of the host and the debugger (row 0 "[ok]", row 1 the
// device's default component).
extern CommandEntry COM_HostStoreTable[];
extern CommandEntry COM_DebuggerStoreTable[];
// The writer of the NODATE rows: the keyword itself clears the date flag
// while the keywords are read.
int COM_StoreNoDate(std::uintptr_t value);
// The component table of the device.
CommandEntry* COM_StoreTableOf(const SystemDevice* device);

// The handler behind STOre (kind 0), AutoSTOre (1) and ClipSTOre (2).
int COM_StoreCommand(int kind, CommandEntry* table);
int COM_Store(std::uintptr_t value);
int COM_AutoStore(std::uintptr_t value);
int COM_ClipStore(std::uintptr_t value);
// The command rows of STOre, AutoSTOre and ClipSTOre for a device's table.
extern CommandEntry COM_StoreCommands[];

// Writes one settings script: to the named file, or with an empty name to
// the clipboard; the writers are called with 0 in list order.
using StoreWriter = int (*)(std::uintptr_t value);
void COM_WriteStoreScript(const char* name, const StoreWriter* writers, int count);
// Writes the remembered AutoSTOre script once (QUIT); the remembered name is
// cleared first.
void COM_WriteAutoStore();
// The name remembered by AutoSTOre (empty when none).
const std::string& COM_AutoStoreName();
