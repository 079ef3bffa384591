// Records of the built-in protocol decoders as the engine holds them: the
// first 16 bytes are the four configuration words, the rest the level-1 USB
// records (12 bytes each), read again as JTAG and I2C records.  Every name
// is one of the tables' names, and no function reads outside the records.
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "trace/items/proto.h"

namespace {

const std::set<std::string_view> kUsbNames = {"busreset", "gap",  "eop",  "errors", "sync",   "sof",    "#setup",
                                              "#pre",     "#in",  "#out", "#ack",   "#nak",   "#stall", "#data1",
                                              "#data0",   "#other"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  std::int32_t config[4];
  std::memcpy(config, data, sizeof config);
  // Copies of exactly the record bytes, so that the sanitizer sees a read
  // past them.
  const std::vector<std::uint8_t> usb(data + 16, data + 16 + (size - 16) / kUsbRecordSize * kUsbRecordSize);
  ProtoAnalysisState state{};
  PROTO_InitState(state);
  state.levelRecords[1] = usb.data();
  state.levelCount[1] = static_cast<std::int32_t>(usb.size() / kUsbRecordSize);
  for (std::size_t at = 0; at < usb.size(); at += kUsbRecordSize) {
    const std::uint8_t* r = usb.data() + at;
    const char* name = PROTO_UsbPacketName(&state, r, config);
    if (!name || !kUsbNames.count(name)) __builtin_trap();
    const std::int32_t match = PROTO_UsbMatchPacket(&state, r, config);
    if (match != 0 && match != 1) __builtin_trap();
    std::uint32_t values[3] = {};
    const std::uint32_t mask = PROTO_UsbByteValues(&state, r, config, values);
    if (mask != 0 && mask != 1 && mask != 2 && mask != 4) __builtin_trap();
  }
  const std::vector<std::uint8_t> rest(data + 16, data + size);
  for (std::size_t at = 0; at + kJtagRecordSize <= rest.size(); at += kJtagRecordSize) {
    const std::uint8_t* r = rest.data() + at;
    if (!PROTO_JtagStateName(&state, r, config)) __builtin_trap();
    PROTO_JtagMatchState(&state, r, config);
    const int next = PROTO_JtagNextState(r[kJtagStateOffset] & 0x0F, r[kJtagTmsOffset]);
    if (next < 0 || next > 15) __builtin_trap();
  }
  for (std::size_t at = 0; at + kI2cRecordSize <= rest.size(); at += kI2cRecordSize)
    PROTO_I2cMatchByte(&state, rest.data() + at, config);
  return 0;
}
