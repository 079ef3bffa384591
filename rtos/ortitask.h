// ORTI as a source of the task core: the TaskSource answers, the loader of
// TASK.ORTI and the script function TASK.CONFIG under ORTI.
#pragma once

#include <string>

// Registers the ORTI source, the loader of TASK.ORTI, the stack pattern
// that ORTI's FILLPATTERN replaces and the TASK.STacK group; called once at
// start-up, after the task group is registered.
void ORTI_Register();
// What TASK.ORTI runs after the task core's resets: reads the file and
// shows the kind commands under the "  other  " row.
void ORTI_Load(const std::string& path);
// Names the first user-function row "TASK.CONFIG" while ORTI is active.
void ORTI_SetupConfigFunction();
