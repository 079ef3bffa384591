// What EOF() of the script functions reads of the script interpreter: the
// state of the last READ of a file channel.
#include "core/zevinfo.h"

#include "core/zevint.h"

bool ZEV_LastReadAtEof() { return g_zev.lastReadEof; }
