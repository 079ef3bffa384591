#include "emu/emupending.h"

std::int32_t& EMU_PendingError() {
  static std::int32_t error = 0;
  return error;
}
