// Opening files on the script search path.
#pragma once

#include <cstdint>

struct BufferedFile;

// Opens a file: the name as given first, then the same file name in each
// directory of the search path.  The open-mode word's error mask applies to
// the last try only.  Null when no try opened it (or the error is raised).
// FILE_GetName of the file tells which path was used.
BufferedFile* COM_OpenOnPath(const char* name, std::uint32_t mode);
