#include "core/host/osenv.h"

#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"

namespace {

constexpr std::uint8_t kHostOpGetEnv = 11;
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kValueMax = 4095;

}  // namespace

std::string OS_GetEnv(const char* name) {
  if (!name || !*name) return {};
  const std::size_t n = strnlen(name, kNameMax);
  std::vector<std::uint8_t> request(4 + n + 1, 0);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(2 + n + 1));
  request[2] = 0;  // slot 0, the host
  request[3] = kHostOpGetEnv;
  std::memcpy(request.data() + 4, name, n);
  HOST_SendRequest(request.data());
  std::vector<std::uint8_t> reply(2 + kValueMax + 1, 0);
  StoreU16LE(reply.data(), static_cast<std::uint16_t>(kValueMax));
  HOST_GetReply(reply.data());
  std::size_t length = LoadU16LE(reply.data());
  if (length > kValueMax) return {};  // cut: not the whole value
  const char* text = reinterpret_cast<const char*>(reply.data() + 2);
  return std::string(text, strnlen(text, length));
}
