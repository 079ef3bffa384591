// A debugger request record for the GDB back-end, as the message layer
// hands it over: command, sub-command, address, length and payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvgdb.h"

namespace gdbtest {

struct Request {
  std::vector<std::uint8_t> r = std::vector<std::uint8_t>(kGdbRecordSize + 256, 0);
  Request(std::uint8_t command, std::uint8_t sub = 0, std::uint32_t address = 0, std::uint16_t length = 0) {
    r[kGdbRecCommand] = command;
    r[kGdbRecSub] = sub;
    StoreU32LE(&r[kGdbRecAddress], address);
    StoreU16LE(&r[kGdbRecLength], length);
  }
  std::uint8_t* payload() { return r.data() + kGdbRecPayload; }
  std::uint8_t status() const { return r[kGdbRecStatus]; }
  std::string text() const { return reinterpret_cast<const char*>(r.data() + kGdbRecPayload); }
  int Run() { return GDBRSP_Execute(r); }
};

}  // namespace gdbtest
