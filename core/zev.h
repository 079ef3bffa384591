// The ZEVORANT script interpreter: run state, events and the script stop.
#pragma once

#include <cstdint>

struct CommandEntry;

bool ZEV_IsRunning();
bool ZEV_HasScriptLevel();
void ZEV_Run();
void ZEV_Halt();
void ZEV_EndAll();
void ZEV_RunStep();
void ZEV_SingleStep();

// Events ("ERROR", "STOP", "ALWAYS", "TIME", "KEY xxxx", ...): runs the action
// registered for the name; 1 when one ran.
int ZEV_RunEventAction(const char* name);
void ZEV_RemoveEvent(const char* name);
// The deadline of the ON TIME event of the current frame (0: none).
std::uint32_t ZEV_TimeEventDeadline();

// The script stop on a user break: runs the ON STOP action (0, the script
// goes on there) or halts the script (nonzero).
int ZEV_OnStop();
// The error event of a running script: runs the ON ERROR action (1) or stops
// the script (0).
int ZEV_OnError();

// A command line "&name=expression": assigns the value of the expression to
// the script macro, formatted by its type.
void ZEV_AssignMacroLine(const char* name, const char* expression);

// The script commands of the command language, included in the host
// device's root table.
extern CommandEntry ZEV_CommandTable[];
int ZEV_CmdRepeat(std::uintptr_t value);
