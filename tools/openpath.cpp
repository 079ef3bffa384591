// Opening files on the search path of the PATH command.
#include "tools/openpath.h"

#include <string>

#include "core/host/file.h"
#include "tools/filecmd.h"

BufferedFile* COM_OpenOnPath(const char* name, std::uint32_t mode) {
  const char* given = name ? name : "";
  const std::uint32_t quiet = mode & ~kFileErrorMask;
  if (COM_PathCount() == 0) return FILE_Open(given, mode);
  if (BufferedFile* f = FILE_Open(given, quiet)) return f;
  const std::string base = STR_BaseName(given);
  for (int i = 0; i < COM_PathCount(); ++i) {
    char path[kPathBuffer];
    if (FILE_ExpandPath(path, base.c_str(), COM_PathEntry(i).c_str())) continue;
    if (BufferedFile* f = FILE_Open(path, quiet)) return f;
  }
  // All failed: the plain open once more, with its error.
  return FILE_Open(given, mode);
}
