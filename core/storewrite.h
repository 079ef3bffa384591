// The STOre writers that every component calls to write its settings back
// as command lines (the STOre commands are in tools/store.h).
//
// Every line a writer produces is one blank followed by the command text.
// The lines go to the open settings script, to the clipboard, or into the
// embedded block of a data file, whichever is being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BufferedFile;
struct CommandEntry;

// ---- Writers -------------------------------------------------------------------------------
inline constexpr std::size_t kStoreCommandMax = 4200;  // characters of a command text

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

// A header line as it stands (no leading blank).
void COM_StoreRawLine(const std::string& text);
void COM_SetStoreDate(bool on);

// The output of the writers: a settings script (null: the clipboard) and,
// for an embedded block, its writer.
using StoreBlockWriter = long (*)(BufferedFile* file, const void* data, long length);
void COM_SetStoreSink(BufferedFile* file, StoreBlockWriter writer);
BufferedFile* COM_StoreSinkFile();

// ---- Embedded blocks ------------------------------------------------------------------------
// The block at the end of a data file: "((((", the lines (each a blank, the
// command and a line feed), their byte count as 32-bit little-endian, "))))".
inline constexpr char kStoreBlockStart[4] = {'(', '(', '(', '('};
inline constexpr char kStoreBlockEnd[4] = {')', ')', ')', ')'};
void COM_BeginEmbeddedStore(BufferedFile* file, StoreBlockWriter writer);
void COM_EndEmbeddedStore();

// ---- The event counter's writer --------------------------------------------------------------
// The event counter registers its STOre writer when it starts; the COUNT
// rows of the devices' STOre tables call it.  While none is registered the
// counter writes nothing.
using CountStoreWriter = int (*)(std::uintptr_t value);
void COUNT_RegisterStore(CountStoreWriter writer);
int COUNT_Store(std::uintptr_t value);
