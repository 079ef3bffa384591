// Minimal for now: the PATH commands and their search path come with the host
// commands; the name as given is the only try.
#include "tools/openpath.h"

#include "core/file.h"

BufferedFile* COM_OpenOnPath(const char* name, std::uint32_t mode) { return FILE_Open(name ? name : "", mode); }
