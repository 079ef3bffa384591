// HIPERLOAD: loaded bytes travel as batches of packets on the download
// channel to a download server instead of as memory writes.  Every batch is
// acknowledged by the sequence numbers of its packets and sent again up to
// five times; a batch the channel leaves unanswered counts as not
// acknowledged once its reply time has passed.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emustatus.h"
#include "symbols/load.h"
#include "window/winhost.h"

namespace {

constexpr std::size_t kNameMax = 50;
constexpr std::uint32_t kBatchData = 16384;
constexpr std::size_t kBufferSize = kBatchData + 256;
constexpr std::uint32_t kPacketData = 1012;
constexpr std::uint32_t kHeader = 12;
constexpr int kSends = 5;
constexpr std::uint32_t kWaitSliceUs = 1000;

struct HiperState {
  std::vector<std::uint8_t> buffer;
  std::uint32_t length = 0;
  bool outstanding = false;
  std::uint32_t batchFirst = 0;
  int retries = 0;
  std::uint32_t replyLimitMs = kLoadHiperReplyLimitMs;
};
HiperState g_hiper;
// The sequence number runs on across loads and resets.
std::uint32_t g_sequence = 1;
void HiperReset() { g_hiper = HiperState{}; }
KvnResetRegistration g_hiperReset(HiperReset);

LoadSettings& S() { return LOAD_Settings(); }

void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void NotAcknowledged() {
  if (g_hiper.retries > 0) {
    LOAD_HiperSendBuffer();
    return;
  }
  if (LOAD_State().failed) return;
  LOAD_State().failed = true;
  WIN_Warning("#emu_hiperfail");
}

// Waits for the reply of the outstanding batch; a batch without reply
// within the limit is not acknowledged.
void WaitForReply() {
  std::uint32_t since = OS_GetTimeMs();
  while (g_hiper.outstanding) {
    LOAD_YieldHook();
    if (!g_hiper.outstanding) break;
    if (OS_GetTimeMs() - since >= g_hiper.replyLimitMs) {
      g_hiper.outstanding = false;
      NotAcknowledged();
      since = OS_GetTimeMs();
      continue;
    }
    OS_SleepUs(kWaitSliceUs);
  }
}

}  // namespace

int LOAD_OptHiperload(std::uintptr_t) {
  if (!CBF_NameArg(" <name>  ", static_cast<int>(kNameMax), nullptr)) return 1;
  const std::string name(CBF_KeywordBuffer(), strnlen(CBF_KeywordBuffer(), kNameMax));
  if (name.empty() || !CBF_Executing()) return 1;
  std::uint32_t handle = 0;
  int r = DL_CheckAvailable();
  if (r == 0) r = DL_LoadFile(name.c_str(), &handle, nullptr);
  if (r != 0) WIN_Error(r == -1 ? "#emu_hipernotav" : "#emu_hipernnf");
  S().hiperload = true;
  S().hiperHandle = handle;
  return 1;
}

void LOAD_HiperOpen() {
  LoadJob& job = LOAD_CurrentJob();
  S().accessUnit = 1;
  job.blockSize = kBatchData;
  S().splitPeriod = 0;
  S().swap = false;
  S().verifyMode = 0;
  S().partialVerify = 0;
  g_hiper.outstanding = false;
  if (g_hiper.buffer.empty()) {
    try {
      g_hiper.buffer.assign(kBufferSize, 0);
    } catch (const std::bad_alloc&) {
      LOAD_OutOfMemory();
    }
  }
  if (DL_CheckAvailable() == -1) LOAD_Error("#emu_hiperhost");
  // The opening batch: a packet of length 8 with the last-packet kind, then
  // the ending zero length and two zero bytes.
  std::uint8_t* b = g_hiper.buffer.data();
  std::fill(b, b + 14, std::uint8_t{0});
  b[1] = 8;
  b[2] = 0x80;
  g_hiper.batchFirst = g_sequence;
  Put32(b + 4, g_sequence++);
  g_hiper.retries = kSends;
  g_hiper.length = 14;
  LOAD_HiperSendBuffer();
  LOAD_YieldHook();
  WaitForReply();
  if (LOAD_State().failed) LOAD_Throw();
}

void LOAD_HiperSendBuffer() {
  g_hiper.outstanding = true;
  --g_hiper.retries;
  DL_SendData(g_hiper.buffer.data(), g_hiper.length, S().hiperHandle, &LOAD_HiperReply);
}

int LOAD_HiperWrite(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
  for (std::uint32_t done = 0; done < length;) {
    WaitForReply();
    if (LOAD_State().failed) return -1;
    const std::uint32_t run = std::min(kBatchData, length - done);
    g_hiper.batchFirst = g_sequence;
    std::uint8_t* b = g_hiper.buffer.data();
    std::uint32_t at = 0;
    std::uint8_t* last = b;
    for (std::uint32_t k = 0; k < run;) {
      const std::uint32_t n = std::min(kPacketData, run - k);
      std::uint8_t* p = b + at;
      const std::uint32_t total = n + kHeader;
      p[0] = static_cast<std::uint8_t>(total >> 8);
      p[1] = static_cast<std::uint8_t>(total);
      p[2] = 1;
      p[3] = 0;
      Put32(p + 4, g_sequence++);
      Put32(p + 8, address + done + k);
      std::memcpy(p + kHeader, data + done + k, n);
      last = p;
      at += total;
      k += n;
    }
    last[2] |= 0x80;
    b[at++] = 0;
    b[at++] = 0;
    g_hiper.retries = kSends;
    g_hiper.length = at;
    LOAD_HiperSendBuffer();
    done += run;
    LOAD_State().bytesDone += run;
  }
  return LOAD_State().failed ? -1 : 1;
}

void LOAD_HiperReply(const std::uint8_t* reply, std::size_t length) {
  g_hiper.outstanding = false;
  if (length > 3 && reply[2] == 1) {
    const std::size_t count = (length - 4) / 4;
    bool all = true;
    for (std::uint32_t s = g_hiper.batchFirst; all && s != g_sequence; ++s) {
      bool found = false;
      for (std::size_t i = 0; i < count && !found; ++i) found = Get32(reply + 4 + 4 * i) == s;
      all = found;
    }
    if (all) return;
  } else if (length > 3 && reply[2] != 0) {
    LOAD_State().failed = true;
    EMU_ReportError(reply[2]);
    LOAD_WarnTargetError();
    return;
  }
  NotAcknowledged();
}

void LOAD_HiperFinish() {
  if (!S().hiperload) return;
  WaitForReply();
}

void LOAD_HiperClose() {
  g_hiper.outstanding = false;
  g_hiper.buffer.clear();
  g_hiper.buffer.shrink_to_fit();
}

std::uint32_t LOAD_HiperLength() { return g_hiper.length; }
void LOAD_SetHiperReplyLimit(std::uint32_t ms) { g_hiper.replyLimitMs = ms; }
