// The file and directory commands of the host device.
#pragma once

// Keeps an existing file as its backup (the name with the extension ".bak")
// before a command writes the file, when backups are on; failures are
// silent.  Always 1.
int COM_BackupFile(const char* name);
