// A Citrix server library for the channel tests: its virtual channel's
// client end is the test program.  What the host writes is gathered into
// packets; each complete packet goes to the responder the test installed,
// whose answer the following reads hand out, in the pieces it asks for.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
// Gets a whole packet; fills the answer and the sizes of the reads that
// deliver it (what they leave goes in one more read).
using Responder = void (*)(const std::uint8_t* packet, std::size_t n, std::uint8_t* answer, std::size_t* answerLength,
                           std::size_t* firstRead);

namespace {
Responder g_responder = nullptr;
std::string g_channelName;
DWORD g_session = 0;
Bytes g_pending;                  // written bytes not yet a whole packet
std::vector<std::size_t> g_writes;  // the length of every write
std::deque<Bytes> g_reads;
int g_channel = 1;

void Gather() {
  for (;;) {
    if (g_pending.size() < 8) return;
    const std::size_t length = g_pending[4] | (g_pending[5] << 8) | (g_pending[6] << 16) |
                               (static_cast<std::size_t>(g_pending[7]) << 24);
    if (g_pending.size() < length + 8) return;
    Bytes packet(g_pending.begin(), g_pending.begin() + static_cast<std::ptrdiff_t>(length + 8));
    g_pending.erase(g_pending.begin(), g_pending.begin() + static_cast<std::ptrdiff_t>(length + 8));
    if (!g_responder) continue;
    Bytes answer(70000);
    std::size_t n = 0, first = 0;
    g_responder(packet.data(), packet.size(), answer.data(), &n, &first);
    answer.resize(n);
    if (first == 0 || first >= n) {
      g_reads.push_back(answer);
    } else {
      g_reads.emplace_back(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(first));
      g_reads.emplace_back(answer.begin() + static_cast<std::ptrdiff_t>(first), answer.end());
    }
  }
}
}  // namespace

extern "C" {

__declspec(dllexport) HANDLE WINAPI WFVirtualChannelOpen(HANDLE server, DWORD session, LPSTR name) {
  if (server != nullptr) return nullptr;
  g_session = session;
  g_channelName = name ? name : "";
  return &g_channel;
}

__declspec(dllexport) BOOL WINAPI WFVirtualChannelWrite(HANDLE channel, PCHAR buffer, ULONG length, PULONG written) {
  if (channel != &g_channel) return FALSE;
  g_writes.push_back(length);
  g_pending.insert(g_pending.end(), reinterpret_cast<std::uint8_t*>(buffer),
                   reinterpret_cast<std::uint8_t*>(buffer) + length);
  *written = length;
  Gather();
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WFVirtualChannelRead(HANDLE channel, ULONG, PCHAR buffer, ULONG size, PULONG got) {
  if (channel != &g_channel || g_reads.empty()) return FALSE;
  Bytes& next = g_reads.front();
  const std::size_t n = next.size() < size ? next.size() : size;
  std::memcpy(buffer, next.data(), n);
  *got = static_cast<ULONG>(n);
  if (n == next.size()) g_reads.pop_front();
  else next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n));
  return TRUE;
}

// ---- The test's side ----

__declspec(dllexport) void KvnChannelSetResponder(Responder responder) { g_responder = responder; }

// The channel name and session of the last open; the lengths of the writes
// since the last call (their count), then forgotten.
__declspec(dllexport) DWORD KvnChannelOpened(char* name, std::size_t room) {
  std::strncpy(name, g_channelName.c_str(), room - 1);
  name[room - 1] = 0;
  return g_session;
}

__declspec(dllexport) std::size_t KvnChannelTakeWrites(std::size_t* lengths, std::size_t room) {
  const std::size_t n = g_writes.size() < room ? g_writes.size() : room;
  for (std::size_t i = 0; i < n; ++i) lengths[i] = g_writes[i];
  g_writes.clear();
  return n;
}

__declspec(dllexport) void KvnChannelReset() {
  g_pending.clear();
  g_writes.clear();
  g_reads.clear();
}
}
