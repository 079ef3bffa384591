/*
 * Holds one static record of function pointers for each group of hooks; registering copies the
 * caller's record, so it may be a temporary, and the getters return references to these same
 * objects, so a held reference sees later registrations.
 */
#include "emu/emuhooks.h"

namespace {

// The records are the program's wiring: a reset keeps them.
EmuViewHooks g_views;
EmuTraceHooks g_trace;
EmuToolHooks g_tools;
EmuFlashHooks g_flash;
EmuTaskHooks g_tasks;

}  // namespace

void EMU_RegisterViewHooks(const EmuViewHooks& hooks) { g_views = hooks; }
const EmuViewHooks& EMU_Views() { return g_views; }
void EMU_RegisterTraceHooks(const EmuTraceHooks& hooks) { g_trace = hooks; }
const EmuTraceHooks& EMU_Trace() { return g_trace; }
void EMU_RegisterToolHooks(const EmuToolHooks& hooks) { g_tools = hooks; }
const EmuToolHooks& EMU_Tools() { return g_tools; }
void EMU_RegisterFlashHooks(const EmuFlashHooks& hooks) { g_flash = hooks; }
const EmuFlashHooks& EMU_Flash() { return g_flash; }
void EMU_RegisterTaskHooks(const EmuTaskHooks& hooks) { g_tasks = hooks; }
const EmuTaskHooks& EMU_Tasks() { return g_tasks; }
