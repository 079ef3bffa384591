// The commands, script functions and windows that an RTOS extension adds.
//
// During its initialization an extension registers command descriptors
// (service 257) and function descriptors (service 258).  The commands join
// the EXTension and TASK groups under their "  other  " rows; the functions
// join the debugger's script functions.  A command's routine returns a
// display description: a one-line message (type 2) or a window (types 1 and
// 3) whose content another routine of the extension writes at every redraw,
// with address fields, tree toggles, table columns and a popup menu.
#pragma once

#include <cstdint>

struct CommandEntry;
struct ScriptFunctionEntry;
struct WindowRecord;

// Display types of a display description.
inline constexpr std::uint32_t kExtDisplayWindow = 1;
inline constexpr std::uint32_t kExtDisplayMessage = 2;
inline constexpr std::uint32_t kExtDisplayTable = 3;

// At most this many column headers of a table window are taken.
inline constexpr int kExtMaxColumns = 19;

// Kinds of the fields of a window.
enum class ExtFieldKind : std::uint8_t { Address = 1, HighlightedAddress = 2, Toggle = 3 };

// The handler of every extension command, with its entry address.
int EXT_RunCommand(std::uintptr_t entry);

// The handler of every extension script function.
void EXT_CallFunction(void* result, const void* const* arguments);
// Runs the function of an extension row; false when the routine reported
// a failure (service 1313) or could not run.
bool EXT_InvokeFunction(const ScriptFunctionEntry& row, void* result, const void* const* arguments);

// The extension command table (null before the first registration) and
// the extension script-function table (null before the first function).
CommandEntry* EXT_Commands();
const ScriptFunctionEntry* EXT_Functions();

// Handlers of the extension windows.
int EXT_WindowDraw(WindowRecord& window);
int EXT_WindowEvent(WindowRecord& window, int code);
void EXT_WindowStatus();
void EXT_WindowUpdate(WindowRecord& window);
void EXT_WindowClose(WindowRecord& window);
int EXT_WindowMenuEntry(std::uintptr_t entry);
