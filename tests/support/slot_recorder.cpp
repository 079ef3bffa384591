#include "tests/support/slot_recorder.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "core/host/bytes.h"
#include "core/host/state.h"

namespace SlotRecorder {
namespace {

struct SlotSetup {
  DriverEntry forward = nullptr;
  std::map<std::uint8_t, std::vector<std::uint8_t>> answers;
  Handler handler;
};

struct RecorderState {
  std::array<SlotSetup, kDrvSlots> slots;
  std::vector<Call> calls;
};
RecorderState g_rec;
void RecorderReset() { g_rec = RecorderState{}; }
KvnResetRegistration g_recReset(RecorderReset);

void WriteReply(DrvRecord reply, const std::vector<std::uint8_t>& data) {
  if (!DrvReplySet(reply, data.size())) {
    DrvReplyEmpty(reply);
    return;
  }
  std::copy(data.begin(), data.end(), DrvReplyData(reply));
}

void Handle(int slot, DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  int n = DrvRequestLength(request);
  Call call{slot, 0xFF, {}};
  if (n >= 1) {
    call.op = request[2];
    call.args.assign(request.begin() + 3, request.begin() + 2 + n);
  }
  g_rec.calls.push_back(call);
  SlotSetup& s = g_rec.slots[static_cast<std::size_t>(slot)];
  auto fixed = s.answers.find(call.op);
  if (fixed != s.answers.end()) {
    WriteReply(reply, fixed->second);
    return;
  }
  std::vector<std::uint8_t> data;
  if (s.handler && s.handler(call, data)) {
    WriteReply(reply, data);
    return;
  }
  if (s.forward) {
    s.forward(request, reply, state);
    return;
  }
  DrvReplyEmpty(reply);
}

template <int Slot>
void Entry(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  Handle(Slot, request, reply, state);
}

template <std::size_t... I>
constexpr std::array<DriverEntry, sizeof...(I)> MakeEntries(std::index_sequence<I...>) {
  return {&Entry<static_cast<int>(I)>...};
}
constexpr auto kEntries = MakeEntries(std::make_index_sequence<kDrvSlots>{});

}  // namespace

void Install(int slot, DriverEntry forward) {
  g_rec.slots[static_cast<std::size_t>(slot)].forward = forward;
  DRV_SetSlotEntry(slot, kEntries[static_cast<std::size_t>(slot)]);
}

void Answer(int slot, std::uint8_t op, std::vector<std::uint8_t> data) {
  g_rec.slots[static_cast<std::size_t>(slot)].answers[op] = std::move(data);
}

void SetHandler(int slot, Handler handler) {
  g_rec.slots[static_cast<std::size_t>(slot)].handler = std::move(handler);
}

const std::vector<Call>& Calls() { return g_rec.calls; }

std::vector<Call> CallsOf(int slot, int op) {
  std::vector<Call> out;
  for (const Call& c : g_rec.calls) {
    if (c.slot == slot && (op < 0 || c.op == op)) out.push_back(c);
  }
  return out;
}

void Clear() { g_rec.calls.clear(); }

}  // namespace SlotRecorder
