#include "tests/support/screen_recorder.h"

#include <algorithm>
#include <deque>

#include "core/host/bytes.h"
#include "core/host/state.h"

namespace ScreenRecorder {
namespace {

struct RecorderState {
  std::vector<std::uint8_t> capabilities;
  std::deque<std::vector<std::uint16_t>> replies;
  std::vector<Request> requests;
  int capabilityQueries = 0;
};
RecorderState g_rec;
void RecorderReset() { g_rec = RecorderState{}; }
KvnResetRegistration g_recReset(RecorderReset);

}  // namespace

std::vector<std::uint8_t> Capabilities(int level, int columns, int lines) {
  std::vector<std::uint8_t> r(113, 0);
  r[0] = 0x20;
  r[1] = static_cast<std::uint8_t>(level);
  r[2] = 113;
  r[3] = 'C';
  r[4] = 'D';
  r[5] = 'E';
  r[64] = static_cast<std::uint8_t>(columns);
  r[65] = static_cast<std::uint8_t>(lines);
  r[66] = 8;
  r[67] = 16;
  r[68] = 20;
  r[77] = 8;
  r[78] = 1;
  r[79] = 8;
  r[80] = 16;
  r[83] = 2;
  r[84] = 0x40;
  r[86] = 0x63;
  r[87] = 1;
  r[88] = 7;
  r[89] = 14;
  r[90] = 10;
  r[91] = 20;
  StoreU16LE(r.data() + 92, static_cast<std::uint16_t>(columns * 8));
  StoreU16LE(r.data() + 94, static_cast<std::uint16_t>(lines * 16));
  for (int i = 97; i < 104; ++i) r[static_cast<std::size_t>(i)] = 1;
  return r;
}

void Install(std::vector<std::uint8_t> capabilities) {
  g_rec.capabilities = std::move(capabilities);
  DRV_SetSlot(kSlotScreen, &Driver, "SCREEN");
}

void SetCapabilities(std::vector<std::uint8_t> capabilities) { g_rec.capabilities = std::move(capabilities); }

void QueueReply(std::vector<std::uint16_t> words) { g_rec.replies.push_back(std::move(words)); }

const std::vector<Request>& Requests() { return g_rec.requests; }
int CapabilityQueries() { return g_rec.capabilityQueries; }
void Clear() { g_rec.requests.clear(); }

void Driver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  (void)state;
  if (request.size() < 2) {
    DrvReplyEmpty(reply);
    return;
  }
  // An empty stream (length 0) only asks the display to flush; it is kept too.
  std::size_t n = std::min<std::size_t>(LoadU16LE(request.data()), request.size() - 2);
  const std::uint8_t* stream = request.data() + 2;
  if (n >= 1 && stream[0] == 3) {
    ++g_rec.capabilityQueries;
    if (DrvReplySet(reply, g_rec.capabilities.size()))
      std::copy(g_rec.capabilities.begin(), g_rec.capabilities.end(), DrvReplyData(reply));
    return;
  }
  g_rec.requests.push_back(Request{std::vector<std::uint8_t>(stream, stream + n)});
  if (g_rec.replies.empty()) {
    DrvReplyEmpty(reply);
    return;
  }
  std::vector<std::uint16_t> words = std::move(g_rec.replies.front());
  g_rec.replies.pop_front();
  if (!DrvReplySet(reply, words.size() * 2)) {
    DrvReplyEmpty(reply);
    return;
  }
  for (std::size_t i = 0; i < words.size(); ++i) StoreU16LE(DrvReplyData(reply) + 2 * i, words[i]);
}

}  // namespace ScreenRecorder
