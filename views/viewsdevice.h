// The views' part of the debugger device: their command groups, SETUP
// options, script functions, STOre writers and the services that run
// control calls in them.
#pragma once

struct ScriptFunctionEntry;

// The debugger's script-function table (views/emudevfunc.cpp).
extern ScriptFunctionEntry EMU_DebuggerFunctions[];

// Registers the views with run control and the debugger device; called once
// at start-up after EMU_RegisterDevice and TRACE_RegisterDevice.
void VIEWS_RegisterDevice();
