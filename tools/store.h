// Settings scripts: the STOre writers that every component calls to write
// its settings back as command lines, the STOre, AutoSTOre and ClipSTOre
// commands that collect them into a script, and the settings block that data
// files carry at their end.
//
// Every line a writer produces is one blank followed by the command text.
// The lines go to the open settings script, to the clipboard, or into the
// embedded block of a data file, whichever is being written.
#pragma once

#include <cstdint>
#include <string>

struct BufferedFile;
struct CommandEntry;
struct SystemDevice;

inline constexpr std::size_t kStoreCommandMax = 4200;  // characters of a command text

// ---- Writers -------------------------------------------------------------------------------
void COM_StoreLine(const char* text);
void COM_StoreNewline();
void COM_StoreOnOff(const char* command, int flag);
void COM_StoreEnable(const char* command, int flag);
void COM_StoreCapture(const char* command, int flag);
void COM_StoreBreakBus(const char* command, int flag);
// One ON/OFF line per row (prefix + long name, else short name), the flag
// taken from the byte that the row's value word points to; rows flagged
// 0x40 or 0x80, without softkey label or without value are skipped.
void COM_StoreTable(const char* prefix, const CommandEntry* table);
void COM_StoreDec(const char* command, std::int32_t value);
void COM_StoreTime(const char* command, std::int64_t time);
void COM_StoreSeconds(const char* command, std::int64_t time);
// command + " 0x..." + text (the text brings its own leading blank).
void COM_StoreHexLine(const char* command, std::uint32_t value, const char* text);
void COM_StoreHex64Line(const char* command, std::uint64_t value, const char* text);
// prefix + the name of the first row whose value byte is the code (kinds 1,
// 2, 0x10, 0x11; nested tables searched where they stand; 0x40 rows
// skipped); 0 and nothing written when no row matches.
int COM_StoreArg(const char* prefix, const CommandEntry* table, std::uint32_t code);
// The same comparing the whole value word.
int COM_StoreArgByTable(const char* prefix, const CommandEntry* table, std::uintptr_t word);

// The symbolic flag (addresses written as symbols) and the date flag (the
// script header); both are set by every STOre command.
bool COM_StoreSymbolic();
void COM_SetStoreSymbolic(bool on);
bool COM_StoreDate();

// The first line of a settings script, a log or a history file: "// ", the
// instance identifier, a blank and the date and time.
std::string COM_ScriptHeader();

// ---- Embedded blocks ------------------------------------------------------------------------
// The block at the end of a data file: "((((", the lines (each a blank, the
// command and a line feed), their byte count as 32-bit little-endian, "))))".
using StoreBlockWriter = long (*)(BufferedFile* file, const void* data, long length);
void COM_BeginEmbeddedStore(BufferedFile* file, StoreBlockWriter writer);
void COM_EndEmbeddedStore();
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
// The component table of the current device.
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
