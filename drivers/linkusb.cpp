// The USB link transport: claiming the box, the frames with the 8-byte
// header, repair by reopening and repeating, the ring of stream reads, and
// the release at the end.  It serves both programs: the device search and
// the transfers are the installed LinkUsbSystem's (usbfs in
// drivers/linkusbfs.cpp, the Windows driver's pipes in kvnview-win).
#include "drivers/linkusb.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drvtorvix.h"
#include "drivers/linkint.h"
#include "core/host/platform.h"
#include "core/host/os.h"

namespace {

// Null until a program or a test installs one: the default then.
LinkUsbSystem* g_installed = nullptr;
LinkUsbSystem& Sys() { return g_installed ? *g_installed : LINK_DefaultUsbSystem(); }

// ---- The transport ------------------------------------------------------------------------------------

constexpr std::uint8_t kRequest = 5;
constexpr std::uint8_t kRequestPadded = 6;
constexpr std::uint8_t kBusy = 1;
constexpr std::uint8_t kReplyData = 3;
constexpr std::uint8_t kRepeatFlag = 0x08;
constexpr std::uint8_t kToggleFlag = 0x10;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kPiece = 4096;
constexpr std::size_t kDefaultReply = 0x3F00;
constexpr std::size_t kReplyExtra = 15;
constexpr int kClaimRetries = 4000;
constexpr int kRingSlots = 16;
constexpr std::size_t kRingBuffer = 8960;
constexpr std::size_t kRingRead = 8832;
constexpr int kReadsUsb2 = 15000;
constexpr int kReadsUsb1 = 2000;
constexpr int kMessagesPerDecision = 11;
constexpr std::uint8_t kAcknowledgeStart = 10;
constexpr std::uint8_t kAcknowledgeSeven = 11;
constexpr std::uint8_t kResynchronise = 13;
constexpr std::uint8_t kResetLink = 0xBB;
constexpr std::uint8_t kEndInstance = 0xAA;

// The buffers of the ring and of the replies are taken when a box is
// started and when its stream is, not by the program's start.
struct RingSlot {
  std::vector<std::uint8_t> buffer;
  bool submitted = false;
};

struct UsbState {
  int device = -1;
  bool toggle = false;
  bool repeat = false;
  std::uint16_t threshold = 0;
  std::uint8_t replyType = 0;
  std::uint8_t capabilities = 0;
  std::array<RingSlot, kRingSlots> ring;
  int outstanding = 0;
  LinkStreamCallback stream = nullptr;
  std::vector<std::uint8_t> transfer;
  std::vector<std::uint8_t> reply;
};
UsbState g;

void CloseDevice() {
  if (g.device >= 0) Sys().Close(g.device);
  g.device = -1;
}

void Reset() {
  CloseDevice();
  g = UsbState{};
}
KvnResetRegistration g_reset(&Reset);

LinkState& L() { return LINK_State(); }
const LinkTimeouts& T() { return DRV_LinkTimeouts(); }

// ---- Bulk transfers in pieces ----

long WriteBulk(LinkUsbSystem& sys, int device, const std::uint8_t* data, std::size_t n, std::uint32_t timeoutMs) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t piece = std::min(kPiece, n - done);
    const long r = sys.Bulk(device, kUsbEndpointOut, const_cast<std::uint8_t*>(data + done), piece, timeoutMs);
    if (r < 0) return done ? static_cast<long>(done) : r;
    done += static_cast<std::size_t>(r);
    if (static_cast<std::size_t>(r) != piece) break;
  }
  return static_cast<long>(done);
}

long ReadBulk(std::uint8_t* data, std::size_t n, std::uint32_t timeoutMs) {
  std::size_t done = 0;
  for (;;) {
    const std::size_t piece = std::min(kPiece, n - done);
    if (piece == 0) break;
    const long r = Sys().Bulk(g.device, kUsbEndpointIn, data + done, piece, timeoutMs);
    if (r < 0) return done ? static_cast<long>(done) : r;
    done += static_cast<std::size_t>(r);
    const bool full = static_cast<std::size_t>(r) == kPiece || (g.threshold && r >= g.threshold);
    if (r == 0 || !full || done >= n) break;
  }
  return static_cast<long>(done);
}

bool SendCommand(std::initializer_list<std::uint8_t> bytes, long* sent = nullptr) {
  std::uint8_t b[2];
  std::size_t n = 0;
  for (std::uint8_t x : bytes) b[n++] = x;
  const long r = WriteBulk(Sys(), g.device, b, n, T().usbShortMs);
  if (sent) *sent = r;
  return r == static_cast<long>(n);
}

// The open device, or -1 with the search's error text.
int FindDevice(std::string& error) {
  const LinkUsbSearch search{L().node, T().usbShortMs};
  return Sys().FindBox(search, &g.threshold, error);
}

bool ClaimWithRetries(int retries) {
  for (int i = 0; i < retries; ++i) {
    if (g.device >= 0 && Sys().ClaimInterface(g.device, kUsbInterface) == 0) return true;
    if (g.device < 0) return false;
    OS_SleepMs(1);
  }
  return false;
}

std::uint8_t ControlByte() {
  const unsigned id = static_cast<unsigned>(L().instance) + 1;
  std::uint8_t c = static_cast<std::uint8_t>((id & 7) | (((id >> 3) & 3) << 5));
  if (g.repeat) c |= kRepeatFlag;
  if (g.toggle) c |= kToggleFlag;
  return c;
}

// ---- Repair ----

constexpr int kDrainMissLimit = 256;
constexpr int kDrainMissTimedOut = 16;
constexpr const char* kDrainAbortQuestion = "Communication with KORVANE failed(2).\n\nAbort Driver anyway ? ";

// The box drained through the open device: two good reads in a row (none,
// or a first byte 12 or 1), then the end of the repair.  False when a
// transfer has not ended: the device is reopened then.
bool DrainInPlace() {
  for (;;) {
    if (!Sys().FinishPending()) return false;
    ++L().resyncCount;
    int misses = 0;
    int good = 0;
    bool again = false;
    while (good < 2 && !again) {
      const long n = ReadBulk(g.reply.data(), kDefaultReply, T().usbShortMs);
      if (n == kUsbTimedOut) {
        misses += kDrainMissTimedOut;
      } else if (n < 0 || (n > 0 && g.reply[0] != 12 && g.reply[0] != kBusy)) {
        ++misses;
        again = true;
      } else {
        ++good;
        misses = 0;
      }
      if (misses <= kDrainMissLimit) continue;
      if (L().mode == LinkConnectionMode::AutoAbort) {
        DRV_LinkError("Communication with KORVANE failed(2), aborting.");
        DRV_ShutdownAll(0);
        OS_Exit(2);
      }
      if (L().mode != LinkConnectionMode::AutoRetry && OS_ConsoleAsk(kDrainAbortQuestion)) {
        DRV_ShutdownAll(0);
        OS_Exit(2);
      }
      misses = 0;
      DRV_LinkError("Communication with KORVANE failed(2), retrying...");
    }
    if (again || !SendCommand({kResynchronise})) continue;
    g.replyType = kResynchronise;
    return true;
  }
}

void Reconnect(bool quiet) {
  g.repeat = true;
  if (g.device >= 0 && DrainInPlace()) return;
  for (;;) {
    ++L().resyncCount;
    if (!quiet) DRV_LinkError(kLinkFailedRetrying);
    if (g.device >= 0) Sys().ReleaseInterface(g.device, kUsbInterface);
    CloseDevice();
    bool again = false;
    for (int pass = 0; pass < 2 && !again; ++pass) {
      if (g.device >= 0) {
        Sys().ReleaseInterface(g.device, kUsbInterface);
        CloseDevice();
      }
      std::string error;
      int failures = 0;
      while ((g.device = FindDevice(error)) < 0) {
        DRV_LinkError(error.c_str());
        if (L().mode == LinkConnectionMode::AutoAbort || ++failures % kMessagesPerDecision == 0)
          LINK_DecideAfterFailures();
        OS_SleepMs(100);
      }
      if (L().instance == 0 && Sys().SetConfiguration(g.device, 1) != 0) {
        DRV_LinkError("KORVANE couldn't set USB configuration, retrying...");
        again = true;
        break;
      }
      if (!ClaimWithRetries(kClaimRetries)) {
        DRV_LinkError("KORVANE couldn't claim USB interface, retrying...");
        again = true;
        break;
      }
      const long n = ReadBulk(g.reply.data(), kDefaultReply, T().usbShortMs);
      if (n == kUsbFailed || (n > 0 && g.reply[0] != 12 && g.reply[0] != 1)) again = true;
    }
    if (again) continue;
    if (!SendCommand({kResynchronise})) continue;
    return;
  }
}

void DiscardRing() {
  for (int i = 0; i < kRingSlots; ++i)
    if (g.ring[static_cast<std::size_t>(i)].submitted) Sys().Discard(g.device, i);
  for (int tries = 0; tries < 1000 && g.outstanding > 0; ++tries) {
    int slot = 0;
    long length = 0;
    if (Sys().Reap(g.device, &slot, &length)) {
      if (slot >= 0 && slot < kRingSlots && g.ring[static_cast<std::size_t>(slot)].submitted) {
        g.ring[static_cast<std::size_t>(slot)].submitted = false;
        --g.outstanding;
      }
    } else {
      OS_SleepMs(1);
    }
  }
  for (RingSlot& s : g.ring) s.submitted = false;
  g.outstanding = 0;
}

void EndStream() {
  const LinkStreamCallback callback = g.stream;
  g.stream = nullptr;
  DiscardRing();
  if (callback) callback(nullptr, 0);
}

// The status record at start (instance 0); the error text, empty when the
// box is ready.
std::string ReadStatus() {
  bool reset = false;
  for (;;) {
    long n = ReadBulk(g.reply.data(), kDefaultReply, T().usbStatusMs);
    if (n <= 0) {
      if (reset) return "KORVANE communication error (not responding after reset)";
      if (!SendCommand({kResetLink, kResetLink})) {
        if (!SendCommand({kResetLink, kResetLink})) return "KORVANE communication error (not responding)";
      }
      reset = true;
      continue;
    }
    if (n != 4 && n != 8) {
      n = ReadBulk(g.reply.data(), kDefaultReply, T().usbShortMs);
      if (n != 3 && n != 4 && n != 7 && n != 8) return "KORVANE communication error (receiving garbage)";
    }
    const std::uint8_t state = g.reply[0];
    char text[96];
    switch (state) {
      case 8:
      case 7: {
        if (state == 8 && n >= 4 && g.reply[3] != 0) return "this KORVANE unit cannot work with host resident software";
        long sent = 0;
        if (!SendCommand({state == 8 ? kAcknowledgeStart : kAcknowledgeSeven}, &sent)) {
          std::snprintf(text, sizeof text, "KORVANE communication error (%d,%d,%d)", state == 8 ? 1 : 2,
                        sent < 0 ? -1 : 0, sent < 0 ? 0 : static_cast<int>(sent));
          return text;
        }
        return "";
      }
      case 12:
      case 13:
        Reconnect(true);
        return "";
      case 1:
        return "";
      default:
        return "KORVANE connection error";
    }
  }
}

enum class ReplyOutcome { Complete, NotReceived, Repair };

// Reads until the reply is complete: type 1 records and empty reads count
// and read again, up to the read limit.
ReplyOutcome ReadReply(std::size_t readMax, int maxReads, long* length) {
  for (int reads = 0;;) {
    const long n = ReadBulk(g.reply.data(), readMax, T().usbTransferMs);
    if (n < 0 || ++reads > maxReads) return ReplyOutcome::Repair;
    if (n == 0) continue;
    const long declared = n >= 3 ? LoadU16LE(&g.reply[1]) : -1;
    g.replyType = g.reply[0];
    if (declared == n) {
      if (g.reply[0] == kBusy) continue;
      if (g.reply[0] != kReplyData || n <= 7) return ReplyOutcome::Repair;
      *length = n;
      return ReplyOutcome::Complete;
    }
    // The box did not receive the repeated message.
    if (g.repeat && n == 3 && g.reply[0] == 3 && g.reply[1] == 0 && g.reply[2] == 0) return ReplyOutcome::NotReceived;
    return ReplyOutcome::Repair;
  }
}

}  // namespace

long LinkUsbSystem::WriteFrame(int device, const std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs) {
  return WriteBulk(*this, device, data, length, timeoutMs);
}

void LINK_SetUsbSystem(LinkUsbSystem* system) { g_installed = system; }
LinkUsbSystem& LINK_UsbSystem() { return Sys(); }

// ---- Transport entries -----------------------------------------------------------------------------------

int USB_Start(DrvRecord reply) {
  CloseDevice();
  const int instance = L().instance;
  g = UsbState{};
  g.reply.resize(kDefaultReply + kReplyExtra);
  L().usbKind = 1;
  std::string error;
  g.device = FindDevice(error);
  if (g.device < 0) {
    LINK_StartError(reply, 50, error);
    return -1;
  }
  auto fail = [&](int code, const std::string& text) {
    Sys().ReleaseInterface(g.device, kUsbInterface);
    CloseDevice();
    LINK_StartError(reply, code, text);
    return -1;
  };
  if (instance == 0 && Sys().SetConfiguration(g.device, 1) != 0)
    return fail(50, "KORVANE couldn't set USB configuration");
  if (!ClaimWithRetries(kClaimRetries)) return fail(50, "KORVANE already in use");
  for (;;) {
    if (instance == 0) {
      const std::string status = ReadStatus();
      if (!status.empty()) return fail(40, status);
    }
    long sent = 0;
    if (!SendCommand({kAcknowledgeStart}, &sent)) {
      char text[80];
      std::snprintf(text, sizeof text, "KORVANE communication error (4,%d,%d)", sent < 0 ? -1 : 0,
                    sent < 0 ? 0 : static_cast<int>(sent));
      return fail(40, text);
    }
    const LinkState& l = L();
    std::uint8_t request[64] = {};
    LINK_PutClaimSelection(request);
    const int result = USB_Exchange(LinkMode::Adapter, 0xFFFF, static_cast<std::uint8_t>(LinkAdapter::Claim),
                                    std::span<std::uint8_t>(request, sizeof request), 8, 0,
                                    [](std::size_t n) { return n <= 64; });
    const int granted = request[0] & 0x0F;
    if (result != 1 || (granted != 1 && granted != 2)) {
      char text[80];
      std::snprintf(text, sizeof text, "KORVANE communication error (5,%d,%d)", request[0], result);
      return fail(40, text);
    }
    if (granted == 1) {
      Sys().Identify();
      return 0;
    }
    if (l.mode != LinkConnectionMode::AutoRetry &&
        !OS_ConsoleAsk("KORVANE device already in use.\n\nReset device and connect ? ")) {
      DRV_ShutdownAll(0);
      OS_Exit(2);
    }
    if (!SendCommand({kResetLink, kResetLink})) return fail(40, "KORVANE communication error (not responding)");
  }
}

int USB_Claim() {
  std::uint8_t request[64] = {};
  LINK_PutClaimSelection(request);
  const int result = USB_Exchange(LinkMode::Adapter, 0xFFFF, static_cast<std::uint8_t>(LinkAdapter::Claim),
                                  std::span<std::uint8_t>(request, sizeof request), 8, 0,
                                  [](std::size_t n) { return n <= 64; });
  const int granted = request[0] & 0x0F;
  bool highSpeed = false;
  const bool answered = (result == 1 || result == 8) && (granted == 1 || granted == 2);
  if (answered) {
    g.capabilities = request[0] & 0xF0;
    if (request[0] & 0x20) {
      highSpeed = true;
      L().usbKind = 2;
      if (L().packing == 2) L().packing = 0;
    }
  }
  Sys().SpeedKnown(answered, highSpeed, &g.threshold);
  if (L().claimPerExchange && g.device >= 0) Sys().ReleaseInterface(g.device, kUsbInterface);
  return result;
}

int USB_Exchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel, std::span<std::uint8_t> buffer,
                 std::size_t length, std::int32_t replyLimit, const LinkReplyCheck& check) {
  while (g.stream) USB_PollStream();
  if (g.device < 0) return 0;
  length = std::min(length, buffer.size());
  std::size_t total = length + kHeader;
  std::uint8_t type = kRequest;
  if (total % 64 == 0) {
    type = kRequestPadded;
    ++total;
  }
  g.transfer.assign(total, 0);
  g.transfer[0] = type;
  StoreU16LE(&g.transfer[1], static_cast<std::uint16_t>(total));
  g.transfer[3] = static_cast<std::uint8_t>(mode);
  StoreU16LE(&g.transfer[4], moduleAddress);
  g.transfer[6] = channel;
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), g.transfer.begin() + kHeader);
  const std::size_t limit = replyLimit > 0 ? static_cast<std::size_t>(replyLimit) : kDefaultReply;
  const std::size_t readMax = std::min(limit + kReplyExtra, g.reply.size());
  const int maxReads = L().usbKind == 2 ? kReadsUsb2 : kReadsUsb1;
  for (;;) {
    g.transfer[7] = ControlByte();
    if (Sys().WriteFrame(g.device, g.transfer.data(), total, T().usbTransferMs) != static_cast<long>(total)) {
      Reconnect(false);
      continue;
    }
    long n = 0;
    const ReplyOutcome outcome = ReadReply(readMax, maxReads, &n);
    if (outcome == ReplyOutcome::Complete) {
      const std::size_t data = static_cast<std::size_t>(n) - kHeader;
      if (data <= buffer.size() && check(data)) {
        g.toggle = !g.toggle;
        std::copy(g.reply.begin() + kHeader, g.reply.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
        return static_cast<int>(data);
      }
      Reconnect(false);  // a reply that does not fit is dropped
    } else if (outcome == ReplyOutcome::NotReceived) {
      Reconnect(false);
      g.repeat = false;
    } else {
      Reconnect(false);
    }
  }
}

void USB_Stop(DrvRecord reply) {
  if (g.device >= 0) {
    if (L().claimPerExchange) ClaimWithRetries(kClaimRetries);
    SendCommand({kEndInstance, static_cast<std::uint8_t>(L().instance + 1)});
    Sys().ReleaseInterface(g.device, kUsbInterface);
    CloseDevice();
  }
  Sys().End();
  DrvReplyEmpty(reply);
}

bool USB_ClaimInterface(int retries) { return ClaimWithRetries(retries); }

bool USB_ReleaseInterface() { return g.device >= 0 && Sys().ReleaseInterface(g.device, kUsbInterface) == 0; }

void USB_StartStream(LinkStreamCallback callback) {
  if (g.device < 0) return;
  DiscardRing();
  g.stream = callback;
  if (!callback) return;
  for (int i = 0; i < kRingSlots; ++i) {
    RingSlot& s = g.ring[static_cast<std::size_t>(i)];
    s.buffer.resize(kRingBuffer);
    if (Sys().SubmitRead(g.device, i, kUsbEndpointIn, s.buffer.data(), kRingRead)) {
      s.submitted = true;
      ++g.outstanding;
    }
  }
}

int USB_PollStream() {
  if (!g.stream) return -1;
  if (g.outstanding == 0) {
    EndStream();
    return -1;
  }
  for (;;) {
    int slot = -1;
    long length = 0;
    if (!Sys().Reap(g.device, &slot, &length) || slot < 0 || slot >= kRingSlots ||
        !g.ring[static_cast<std::size_t>(slot)].submitted) {
      EndStream();
      return -1;
    }
    RingSlot& s = g.ring[static_cast<std::size_t>(slot)];
    if (length == 0) {
      // An empty read goes out again.
      if (!Sys().SubmitRead(g.device, slot, kUsbEndpointIn, s.buffer.data(), kRingRead)) {
        s.submitted = false;
        --g.outstanding;
        EndStream();
        return -1;
      }
      continue;
    }
    s.submitted = false;
    --g.outstanding;
    if (length < 0) {
      EndStream();
      return -1;
    }
    g.stream(s.buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(length), kRingRead));
    return 1;
  }
}
