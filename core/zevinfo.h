// What EOF() of the script functions reads of the script interpreter.
#pragma once

// True when the last READ of a script channel reached the end of its file
// (it stays so until the next READ).
bool ZEV_LastReadAtEof();
