// The pending emulator error: the status code of the last failed code read
// of the flow engine (a cached failed code line sets it to the line's kind).
// Readers compare it with the codes of the inaccessible target (4, 6, 13,
// 22, 37, 114).
#pragma once

#include <cstdint>

std::int32_t& EMU_PendingError();
