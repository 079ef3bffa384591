#include "drivers/ipc.h"

#include "core/gzip.h"

std::uint32_t IPC_Crc32(const std::uint8_t* message, std::uint32_t length) {
  return ZIP_Crc32(0, message, length & 0xFFFFu);
}
