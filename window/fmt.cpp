/*
 * Formats an unsigned number as fixed-width decimal text.
 */
#include "window/fmt.h"

int FMT_Dec5Zero(char* buffer, std::uint32_t value) {
  // Remainders yield the lowest digit first, so filling runs backwards: 123456 gives 23456.
  for (int i = 4; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return 5;
}
