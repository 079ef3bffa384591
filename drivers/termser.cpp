// The host serial port of COM terminals: opened, closed and exchanged through
// host operation 17, which the host driver passes to the serial-port service.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "drivers/termint.h"

namespace {

constexpr std::uint8_t kHostSerial = 17;
constexpr std::size_t kReplyMax = 4112;

// Sends the built request (length word first, slot 0, operation 17) and
// gives the reply's data.
std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> record(2 + 2 + body.size());
  const std::size_t length = 2 + body.size();  // slot, operation, body
  record[0] = static_cast<std::uint8_t>(length);
  record[1] = static_cast<std::uint8_t>(length >> 8);
  record[2] = 0;
  record[3] = kHostSerial;
  std::memcpy(record.data() + 4, body.data(), body.size());
  HOST_SendRequest(record.data());
  const DrvRecord reply = HOST_GetReplyRecord();
  const std::size_t n = std::min<std::size_t>(DrvReplyLength(reply), kReplyMax);
  const std::uint8_t* d = DrvReplyData(reply);
  return std::vector<std::uint8_t>(d, d + n);
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}

}  // namespace

bool TERM_HostSerialControl(TerminalRecord& t, int operation) {
  std::vector<std::uint8_t> body;
  body.push_back(static_cast<std::uint8_t>(operation));
  body.push_back(t.channelHandle);
  Put32(body, t.com.baud);
  body.push_back(t.com.bits);
  body.push_back(t.com.stop);
  body.push_back(t.com.parity);
  body.push_back(t.com.handshake);
  body.insert(body.end(), t.com.port.begin(), t.com.port.end());
  body.push_back(0);
  const std::vector<std::uint8_t> reply = Exchange(body);
  if (reply.empty()) return false;
  if (operation == 1) t.channelHandle = reply[0];
  return true;
}

int TERM_HostSerialExchange(TerminalRecord& t, const std::uint8_t* data, int n, std::uint8_t* buffer, int want) {
  std::vector<std::uint8_t> body;
  body.push_back(0);
  body.push_back(t.channelHandle);
  Put32(body, t.method);
  Put16(body, static_cast<std::uint32_t>(n));
  Put16(body, static_cast<std::uint32_t>(want));
  if (n > 0) body.insert(body.end(), data, data + n);
  const std::vector<std::uint8_t> reply = Exchange(body);
  if (reply.size() < 4) {
    t.channelState = 0;
    return 0;
  }
  t.channelState = static_cast<std::uint32_t>(reply[2]) | (static_cast<std::uint32_t>(reply[3]) << 8);
  const int got = std::min<int>(static_cast<int>(reply.size()) - 4, want);
  if (got > 0) std::memcpy(buffer, reply.data() + 4, static_cast<std::size_t>(got));
  return std::max(got, 0);
}
