// The data script functions: typed values read from target memory (D.B ...
// D.Q.LE, D.SL), strings (D.S, DATA.WSTRING), jump targets (D.JUMPTARGET)
// and the FLAG memory counts (FLAG, FLAG.READ, FLAG.WRITE).  While an
// expression is only checked they answer 0 or an empty string without
// touching the target.
#pragma once

void DATA_FnByte(void* result, const void* const* arguments);
void DATA_FnWord(void* result, const void* const* arguments);
void DATA_FnLong(void* result, const void* const* arguments);
void DATA_FnSLong(void* result, const void* const* arguments);
void DATA_FnTByte(void* result, const void* const* arguments);
void DATA_FnQuad(void* result, const void* const* arguments);
void DATA_FnWordBE(void* result, const void* const* arguments);
void DATA_FnLongBE(void* result, const void* const* arguments);
void DATA_FnQuadBE(void* result, const void* const* arguments);
void DATA_FnWordLE(void* result, const void* const* arguments);
void DATA_FnLongLE(void* result, const void* const* arguments);
void DATA_FnQuadLE(void* result, const void* const* arguments);
void DATA_FnString(void* result, const void* const* arguments);
void DATA_FnWString(void* result, const void* const* arguments);
void DATA_FnJumpTarget(void* result, const void* const* arguments);
void DATA_FnFlag(void* result, const void* const* arguments);
void DATA_FnFlagRead(void* result, const void* const* arguments);
void DATA_FnFlagWrite(void* result, const void* const* arguments);
