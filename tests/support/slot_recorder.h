// Recording drivers for any slot.
//
// A recorder keeps every request its slot receives (driver form: operation
// and arguments) and answers it with the fixed answer set for the operation,
// else with what its handler answers, else by forwarding to the driver it
// wraps (a real driver), else with an empty reply.
//
//   SlotRecorder::Install(kSlotHost, &DRV_HostDriver);   // record, forward
//   SlotRecorder::Answer(kSlotHost, 3, caps);             // fixed answer of op 3
//   ... code under test ...
//   auto replies = SlotRecorder::CallsOf(kSlotHost, 0x22);
//
// The state is cleared by KVN_ResetAll (so by every KvnTest).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/host/drvslot.h"

namespace SlotRecorder {

struct Call {
  int slot;
  std::uint8_t op;
  std::vector<std::uint8_t> args;  // the bytes after the operation, as counted
};

// Answers a call: true with the reply data filled, false to fall through.
using Handler = std::function<bool(const Call& call, std::vector<std::uint8_t>& data)>;

void Install(int slot, DriverEntry forward = nullptr);
void Answer(int slot, std::uint8_t op, std::vector<std::uint8_t> data);
void SetHandler(int slot, Handler handler);

const std::vector<Call>& Calls();
std::vector<Call> CallsOf(int slot, int op = -1);
void Clear();

}  // namespace SlotRecorder
