// Minimal for now: the file commands and the backup setting (SETUP.BAKfile)
// come with the file and directory commands; until then backups are off and
// COM_BackupFile keeps nothing.
#include "tools/filecmd.h"

int COM_BackupFile(const char* name) {
  (void)name;
  return 1;
}
