// The host tools' registrations with the layers below them.
#pragma once

// Registers the host device's commands and hooks, the printer drivers that
// configuration sections select by name, and the tools' services of the
// command language and the window model (the program's start-up calls it
// before the configuration is read).
void COM_RegisterHost();
