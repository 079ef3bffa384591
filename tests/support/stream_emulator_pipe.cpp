// The streaming-analyzer module of the emulated box: the exchange of PIPE
// mode and its WARP packets (see tests/support/stream_emulator.h).
#include <algorithm>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/support/stream_emulator.h"

namespace {

constexpr std::uint8_t kExchange = 108;
constexpr std::uint8_t kSubExchange = 0;
constexpr std::uint8_t kSubWarp = 0x80;
constexpr std::uint8_t kSubRepeat = 0x40;
constexpr std::size_t kReplyHead = 16;
constexpr std::size_t kWarpBlock = 8192;
constexpr std::uint32_t kLastBlock = 1u << 30;
constexpr std::uint32_t kWarpBlocksMax = 16;

}  // namespace

bool StreamEmulator::AnswerPipe(EmuMessage& m, std::uint32_t sendLength) {
  if (m.Code() != kExchange) return false;
  m.SetStatus(exchangeStatus);
  m.SetReplyLength(0);
  // A failing exchange returns an empty reply before any handler runs, so the stream, the credit
  // and the logs stay untouched.
  if (exchangeStatus != 1) return true;
  switch (m.Sub()) {
    case kSubExchange: Exchange(m, sendLength); break;
    case kSubWarp: Warp(m); break;
    case kSubRepeat: WarpRepeat(m); break;
    default: break;
  }
  return true;
}

void StreamEmulator::Exchange(EmuMessage& m, std::uint32_t sendLength) {
  // The host's block: no more than the message carries.
  const std::uint32_t room = sendLength > kEmuHeaderSize ? sendLength - static_cast<std::uint32_t>(kEmuHeaderSize) : 0;
  const std::uint32_t n = std::min<std::uint32_t>(m.Word(kEmuParam0), std::min<std::uint32_t>(room, kEmuSlotPayload));
  if (n > 0) {
    // The host's bytes must be taken out here, since the reply is built in the same payload
    // further down.
    received.insert(received.end(), m.Payload(), m.Payload() + n);
    blockLengths.push_back(n);
    // granted_ is still the credit of the previous answer. With 0x3000 granted, a block of 0x3100
    // bytes adds 0x100.
    if (n > granted_) overCredit += n - granted_;
  }
  asked.push_back(m.Word(kEmuParam1));
  waits.push_back(LoadU16LE(m.bytes + kEmuParam2));
  const std::size_t included =
      std::min<std::size_t>({stream.size(), m.Word(kEmuParam1), kEmuSlotPayload - kReplyHead});
  std::uint8_t* p = m.Payload();
  std::fill(p, p + kReplyHead, 0);
  for (std::size_t i = 0; i < included; ++i) {
    p[kReplyHead + i] = stream.front();
    sent.push_back(stream.front());
    stream.pop_front();
  }
  StoreU32LE(p + 4, credit);
  // The count is taken after the included bytes were removed, so it tells what is still to be
  // fetched.
  StoreU32LE(p + 8, static_cast<std::uint32_t>(stream.size()));
  StoreU32LE(p + 12, static_cast<std::uint32_t>(included));
  // Only now does the new credit count, for the host's next block. A test that changes credit
  // between exchanges does not affect the block sent under the old one.
  granted_ = credit;
  m.SetReplyLength(static_cast<std::uint16_t>(kReplyHead + included));
}

void StreamEmulator::Warp(EmuMessage& m) {
  const std::uint32_t g = std::min(m.Word(kEmuParam1), kWarpBlocksMax);
  // The log keeps the count as asked, before the limit of 16.
  warpCounts.push_back(m.Word(kEmuParam1));
  lastBurst_.clear();
  for (std::uint32_t j = 0; j < g; ++j) {
    const std::size_t n = std::min(stream.size(), kWarpBlock);
    std::uint32_t w = j;
    // Decided before the bytes are popped. With 10000 bytes and three blocks asked, block 0
    // carries 8192 bytes, block 1 carries 1808 with word 0x40000001, and the burst ends. An empty
    // stream still yields one packet, holding the block word alone.
    if (n == stream.size()) w |= kLastBlock;
    std::vector<std::uint8_t> packet(4);
    StoreU32LE(packet.data(), w);
    for (std::size_t i = 0; i < n; ++i) {
      packet.push_back(stream.front());
      sent.push_back(stream.front());
      stream.pop_front();
    }
    // Kept for WarpRepeat, as the packet itself is moved away below.
    lastBurst_.push_back(packet);
    std::vector<std::uint8_t> stray;
    // The stray copy needs a further block behind it, so a burst that ends with block 0 does not
    // use up the count.
    if (j == 0 && g > 1 && !(w & kLastBlock) && strayBlocks > 0) {
      --strayBlocks;
      stray = packet;
      for (std::size_t i = 4; i < stray.size(); ++i) stray[i] = static_cast<std::uint8_t>(~stray[i]);
    }
    Queue(std::move(packet));
    if (!stray.empty()) Queue(std::move(stray));
    if (w & kLastBlock) break;
  }
}

void StreamEmulator::WarpRepeat(EmuMessage& m) {
  const std::uint32_t mask = m.Word(kEmuParam1);
  repeatMasks.push_back(mask);
  // Bit j names block j of the last burst: mask 5 queues blocks 0 and 2. Bits beyond the burst are
  // ignored, and repeats can be lost like first sendings. They are not added to sent again.
  for (std::size_t j = 0; j < lastBurst_.size() && j < 32; ++j)
    if (mask & (1u << j)) Queue(lastBurst_[j]);
}

void StreamEmulator::Queue(std::vector<std::uint8_t> packet) {
  ++warpPackets;
  bool lost = false;
  if (dropWarpPackets > 0) {
    --dropWarpPackets;
    lost = true;
  }
  // Counts over all bursts, lost packets included: a value of 3 loses packets 3, 6, 9 and so on.
  if (dropEveryWarpPacket > 0 && warpPackets % dropEveryWarpPacket == 0) lost = true;
  packets_.push_back({std::move(packet), lost});
}

std::vector<StreamEmulator::StreamPacket> StreamEmulator::TakeStreamPackets() {
  std::vector<StreamPacket> out;
  out.swap(packets_);
  return out;
}
